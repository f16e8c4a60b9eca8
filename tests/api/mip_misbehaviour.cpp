// The mixed-integer road on an embedding application's bad day: routines that
// call the library back or free what they were handed, an operator new that
// fails inside the search (in the LP and cut libraries too), settings out of
// range and a host's own SIGINT disposition. One table: a case is a model, a
// misbehaviour, the method, the documented codes the solve may end with and
// a bound on its time. Every case must also free its context cleanly and
// leave the host's SIGINT disposition exactly as it was.
//
// This program replaces the global operator new (failing_new.cpp), so it is
// a test program of its own.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <stdexcept>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "failing_new.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace {

// ---- what a misbehaviour saw -----------------------------------------------

struct Probe {
  UM_context* main = nullptr;  // the context being solved
  int method = 0;              // its mip_method
  int mainEvaluations = 0;     // evaluations made on main
  // Run at each evaluation made inside the search (on a context other than
  // main, or on main after its first three evaluations for a method that
  // evaluates there only); ctx is the context the routine was handed.
  std::function<void(UM_context* ctx)> inSearch;
  int calls = 0;           // misbehaving calls made
  std::vector<int> codes;  // what each of them returned
  // The SIGINT disposition the host expects after the solve; set by the
  // runner, changed by a misbehaviour that installs another one.
  struct sigaction host {};
};

Probe* probe = nullptr;  // of the running case

void record(int code) {
  ++probe->calls;
  probe->codes.push_back(code);
}

void atEvaluation(UM_context* ctx) {
  if (probe == nullptr || !probe->inSearch) return;
  if (ctx == probe->main && ++probe->mainEvaluations <= 3) return;
  probe->inSearch(ctx);
}

// ---- models ----------------------------------------------------------------

struct MipModel {
  const char* name;
  void (*build)(UM_context* ctx);
  check::Problem (*problem)();
  double optimum;
  int (*solve)(UM_context* ctx);  // the solve call of the model's interface
  bool older;                     // on a context of the older interface (ULM_new)
};

int modelApiSolve(UM_context* ctx) { return UM_solve(ctx); }
int quietPuts(const char*, void*) { return 0; }

// (a) min (x0 - 1.4)^2 + (x1 - 2.6)^2 + y, x0 + x1 + y >= 3.2, x0, x1 integer
// in [0, 3], y in [0, 5], the objective by an evaluation routine: 0.32 at
// (1, 3, 0), each integer nearest its target, the row then holding with y = 0;
// the relaxation's point (1.4, 2.6, 0) is fractional.
int convexFC(UM_context* ctx, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void*) {
  const double* x = rq->x;
  *rs->obj = (x[0] - 1.4) * (x[0] - 1.4) + (x[1] - 2.6) * (x[1] - 2.6) + x[2];
  atEvaluation(ctx);
  return 0;
}
int convexGA(UM_context* ctx, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void*) {
  const double* x = rq->x;
  rs->objGrad[0] = 2.0 * (x[0] - 1.4);
  rs->objGrad[1] = 2.0 * (x[1] - 2.6);
  rs->objGrad[2] = 1.0;
  atEvaluation(ctx);
  return 0;
}
int convexH(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void*) {
  const double s = rq->type == EVALH ? *rq->sigma : 0.0;
  rs->hess[0] = 2.0 * s;
  rs->hess[1] = 2.0 * s;
  return 0;
}
void buildConvex(UM_context* ctx) {
  const double lo[3] = {0, 0, 0}, up[3] = {3, 3, 5};
  const int types[3] = {1, 1, 0}, vars[3] = {0, 1, 2}, diag[2] = {0, 1};
  const double ones[3] = {1, 1, 1};
  ASSERT_EQ(UM_add_vars(ctx, 3, nullptr), 0);
  ASSERT_EQ(UM_set_var_lobnds_all(ctx, lo), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(ctx, up), 0);
  ASSERT_EQ(UM_set_var_types_all(ctx, types), 0);
  ASSERT_EQ(UM_add_con(ctx, nullptr), 0);
  ASSERT_EQ(UM_add_con_linear_struct_one(ctx, 3, 0, vars, ones), 0);
  ASSERT_EQ(UM_set_con_lobnd(ctx, 0, 3.2), 0);
  UMCB* cb = nullptr;
  ASSERT_EQ(UM_add_eval_callback(ctx, 1, 0, nullptr, convexFC, &cb), 0);
  ASSERT_EQ(UM_set_cb_grad(ctx, cb, -1, nullptr, 0, nullptr, nullptr, convexGA), 0);
  ASSERT_EQ(UM_set_cb_hess(ctx, cb, 2, diag, diag, convexH), 0);
}
check::Problem convexProblem() {
  check::Problem pb;
  pb.n = 3;
  pb.m = 1;
  pb.xlo = {0, 0, 0};
  pb.xup = {3, 3, 5};
  pb.clo = {3.2};
  pb.cup = {check::kInf};
  pb.types = {1, 1, 0};
  pb.values = [](const double* x, double* f, double* c) {
    *f = (x[0] - 1.4) * (x[0] - 1.4) + (x[1] - 2.6) * (x[1] - 2.6) + x[2];
    c[0] = x[0] + x[1] + x[2];
  };
  return pb;
}

// (b) max sum c_j x_j over 12 binaries under three knapsack rows, all given
// as structure (so the tree search runs its cut rounds on the LP); the
// optimum by enumerating the 4096 points.
constexpr int kBinaries = 12;
double knapCost(int j) { return 10 + (j * 7) % 13; }
double knapCoef(int i, int j) { return 3 + (j * (i + 3) + i) % 11; }
double knapRhs(int i) { return 5.0 * kBinaries / 2 + i; }
void buildKnapsack(UM_context* ctx) {
  ASSERT_EQ(UM_add_vars(ctx, kBinaries, nullptr), 0);
  for (int j = 0; j < kBinaries; ++j) {
    ASSERT_EQ(UM_set_var_type(ctx, j, 2), 0);
    ASSERT_EQ(UM_set_var_lobnd(ctx, j, 0.0), 0);
    ASSERT_EQ(UM_set_var_upbnd(ctx, j, 1.0), 0);
    ASSERT_EQ(UM_add_obj_linear_term(ctx, j, knapCost(j)), 0);
  }
  ASSERT_EQ(UM_set_obj_goal(ctx, 1), 0);
  for (int i = 0; i < 3; ++i) {
    int row = -1;
    ASSERT_EQ(UM_add_con(ctx, &row), 0);
    for (int j = 0; j < kBinaries; ++j) ASSERT_EQ(UM_add_con_linear_term(ctx, row, j, knapCoef(i, j)), 0);
    ASSERT_EQ(UM_set_con_upbnd(ctx, row, knapRhs(i)), 0);
  }
}
check::Problem knapsackProblem() {
  std::vector<check::Entry> rows;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < kBinaries; ++j) rows.push_back({i, j, knapCoef(i, j)});
  std::vector<double> cost(kBinaries);
  for (int j = 0; j < kBinaries; ++j) cost[j] = knapCost(j);
  check::Problem pb = check::fromTerms(kBinaries, std::vector<double>(kBinaries, 0.0),
                                       std::vector<double>(kBinaries, 1.0), {-check::kInf, -check::kInf, -check::kInf},
                                       {knapRhs(0), knapRhs(1), knapRhs(2)}, 0.0, cost, {}, rows, {}, true);
  pb.types.assign(kBinaries, 2);
  return pb;
}
double knapsackOptimum() {
  double best = -1.0;
  for (int mask = 0; mask < (1 << kBinaries); ++mask) {
    bool fits = true;
    for (int i = 0; i < 3 && fits; ++i) {
      double lhs = 0.0;
      for (int j = 0; j < kBinaries; ++j)
        if ((mask >> j) & 1) lhs += knapCoef(i, j);
      fits = lhs <= knapRhs(i);
    }
    if (!fits) continue;
    double value = 0.0;
    for (int j = 0; j < kBinaries; ++j)
      if ((mask >> j) & 1) value += knapCost(j);
    if (value > best) best = value;
  }
  return best;
}

// (c) max 5x1 + 4x2 + 3x3 under 2x1 + 3x2 + x3 <= 5, 4x1 + x2 + 2x3 <= 11,
// 3x1 + 4x2 + 2x3 <= 8, x binary, loaded in one call through the older
// interface and solved with ULM_mip_solve: 9 at (1, 1, 0) by enumeration.
const double kSmallA[3][3] = {{2, 3, 1}, {4, 1, 2}, {3, 4, 2}};
const double kSmallCost[3] = {5, 4, 3};
int olderEvaluate(const int request, const int, const int, const int, const int, const double* x, const double*,
                  double* obj, double* c, double* objGrad, double* jac, double*, double*, void*) {
  if (request == EVALFC) {
    *obj = 0.0;
    for (int j = 0; j < 3; ++j) *obj += kSmallCost[j] * x[j];
    for (int i = 0; i < 3; ++i) {
      c[i] = 0.0;
      for (int j = 0; j < 3; ++j) c[i] += kSmallA[i][j] * x[j];
    }
    return 0;
  }
  if (request == EVALGA) {
    for (int j = 0; j < 3; ++j) objGrad[j] = kSmallCost[j];
    for (int k = 0; k < 9; ++k) jac[k] = kSmallA[k / 3][k % 3];
    return 0;
  }
  return -1;
}
void buildOlder(UM_context* ctx) {
  const int xType[3] = {2, 2, 2}, cType[3] = {1, 1, 1}, cFnType[3] = {0, 0, 0};
  const double xLo[3] = {0, 0, 0}, xUp[3] = {1, 1, 1};
  const double cLo[3] = {-1e20, -1e20, -1e20}, cUp[3] = {5, 11, 8};
  int jacVars[9], jacCons[9];
  for (int k = 0; k < 9; ++k) {
    jacCons[k] = k / 3;
    jacVars[k] = k % 3;
  }
  ASSERT_EQ(ULM_set_func_callback(ctx, olderEvaluate), 0);
  ASSERT_EQ(ULM_set_grad_callback(ctx, olderEvaluate), 0);
  ASSERT_EQ(ULM_mip_init_problem(ctx, 3, 1, 1, 0, xType, xLo, xUp, 3, cType, cFnType, cLo, cUp, 9, jacVars, jacCons,
                                 0, nullptr, nullptr, nullptr, nullptr),
            0);
}
check::Problem olderProblem() {
  std::vector<check::Entry> rows;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) rows.push_back({i, j, kSmallA[i][j]});
  check::Problem pb = check::fromTerms(3, {0, 0, 0}, {1, 1, 1}, {-check::kInf, -check::kInf, -check::kInf}, {5, 11, 8},
                                       0.0, {5, 4, 3}, {}, rows, {}, true);
  pb.types = {2, 2, 2};
  return pb;
}
int olderSolve(UM_context* ctx) {
  double x[3] = {0, 0, 0}, lambda[6] = {0}, obj = 0.0;
  return ULM_mip_solve(ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

const std::vector<MipModel>& models() {
  static const std::vector<MipModel> table = {
      {"convex MINLP by routines", buildConvex, convexProblem, 0.32, modelApiSolve, false},
      {"12-binary knapsack", buildKnapsack, knapsackProblem, knapsackOptimum(), modelApiSolve, false},
      {"older-loader binary program", buildOlder, olderProblem, 9.0, olderSolve, true},
  };
  return table;
}

const MipModel& modelNamed(const std::string& name) {
  for (const MipModel& m : models())
    if (name == m.name) return m;
  throw std::logic_error("no model " + name);
}

// ---- misbehaviours -----------------------------------------------------------

struct Case;

struct Misbehaviour {
  const char* name;
  // Sets up the misbehaving routines, options or hooks on ctx before the solve.
  void (*arm)(UM_context* ctx, const Case& c);
  // Checks beyond the case's codes, after the solve returned rc; null: none.
  void (*check)(const Case& c, int rc);
};

constexpr int kNoInner = 1;  // a case without a code for the misbehaving calls

struct Case {
  const char* model;
  const char* misbehaviour;
  int method;              // mip_method
  std::vector<int> codes;  // documented codes the solve may end with
  int seconds;             // bound on the time of the solve
  int inner = kNoInner;    // what every misbehaving call must return
  bool runs = true;        // the misbehaving routine is reached by this method
  int64_t allocation = 0;  // the failing allocation, for the operator new cases
};

// Every misbehaving call got the case's code, and there was one when the
// method reaches the routine.
void expectInner(const Case& c) {
  if (c.runs) {
    EXPECT_GT(probe->calls, 0) << "the misbehaving routine never ran";
  }
  if (c.inner == kNoInner) return;
  for (int code : probe->codes) EXPECT_EQ(code, c.inner);
}

// Calls back into the solve from an evaluation routine.
void reenterUmSolve(UM_context*, const Case&) {
  probe->inSearch = [](UM_context* ctx) {
    record(UM_solve(ctx));
    record(UM_solve(probe->main));
  };
}
void reenterMipSolve(UM_context*, const Case&) {
  probe->inSearch = [](UM_context* ctx) {
    double x[3] = {0}, lambda[4] = {0}, obj = 0.0;
    record(ULM_mip_solve(ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    record(ULM_mip_solve(probe->main, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  };
}
void reenterContinuousSolve(UM_context*, const Case&) {
  probe->inSearch = [](UM_context* ctx) {
    double x[3] = {0}, lambda[4] = {0}, obj = 0.0;
    record(ULM_solve(ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    record(ULM_solve(probe->main, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  };
}

// Frees the context a routine of the search was handed.
int freeHanded(UM_context* ctx, const double*, const double*, void*) {
  UM_context* handle = ctx;
  record(UM_free(&handle));
  return 0;
}
void freeInLazyRoutine(UM_context* ctx, const Case&) {
  ASSERT_EQ(UM_set_mip_lazyconstraints_callback(ctx, freeHanded, nullptr), 0);
}
void freeInCutRoutine(UM_context* ctx, const Case&) {
  ASSERT_EQ(UM_set_mip_usercuts_callback(ctx, freeHanded, nullptr), 0);
}
void freeInNodeRoutine(UM_context* ctx, const Case&) {
  ASSERT_EQ(UM_set_mip_node_callback(ctx, freeHanded, nullptr), 0);
}

// The runner arms the allocation right before the solve.
void failOperatorNew(UM_context*, const Case&) {}
void checkOperatorNew(const Case& c, int rc) {
  if (failing_new::fired()) {
    EXPECT_EQ(rc, UM_RC_OUT_OF_MEMORY);
  } else {
    EXPECT_NE(rc, UM_RC_OUT_OF_MEMORY);
  }
  (void)c;
}

// Settings.
void integerTolOne(UM_context* ctx, const Case&) {
  EXPECT_EQ(ULM_set_double_param_by_name(ctx, "mip_integer_tol", 1.0), 0);
}
void strategyNine(UM_context* ctx, const Case&) { record(UM_set_mip_intvar_strategy(ctx, 0, 9)); }
void negativeLimits(UM_context* ctx, const Case&) {
  // Stored as given; the solve must put each back before it runs.
  EXPECT_EQ(ULM_set_int_param_by_name(ctx, "mip_maxnodes", -5), 0);
  EXPECT_EQ(ULM_set_int_param_by_name(ctx, "mip_maxsolves", -2), 0);
  EXPECT_EQ(ULM_set_double_param_by_name(ctx, "mip_maxtime_real", -1.0), 0);
  EXPECT_EQ(ULM_set_double_param_by_name(ctx, "mip_maxtime_cpu", -1.0), 0);
  EXPECT_EQ(ULM_set_int_param_by_name(ctx, "numthreads", -7), 0);
  EXPECT_EQ(ULM_set_int_param_by_name(ctx, "mip_numthreads", -3), 0);
}

// SIGINT.
std::atomic<int> hostSigints{0};
void hostHandler(int) { hostSigints.fetch_add(1); }
void otherHostHandler(int) { hostSigints.fetch_add(100); }

// The tree search takes SIGINT only once its machine runs; the other
// methods leave it to the host all along.
bool searchHoldsSigint() {
  if (probe->method != 1) return true;
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  return now.sa_handler != hostHandler;
}

void ignoredSigint(UM_context*, const Case&) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(sigaction(SIGINT, &ignore, nullptr), 0);
  ASSERT_EQ(sigaction(SIGINT, nullptr, &probe->host), 0);
  // At every evaluation of the search: some come while the tree search's
  // machine runs.
  probe->inSearch = [](UM_context*) {
    ++probe->calls;
    raise(SIGINT);
  };
}
void newHostHandlerMeanwhile(UM_context*, const Case&) {
  probe->inSearch = [](UM_context*) {
    if (probe->calls > 0 || !searchHoldsSigint()) return;
    ++probe->calls;
    struct sigaction other {};
    other.sa_handler = otherHostHandler;
    sigemptyset(&other.sa_mask);
    sigaddset(&other.sa_mask, SIGTERM);
    other.sa_flags = SA_NODEFER;
    sigaction(SIGINT, &other, nullptr);
    sigaction(SIGINT, nullptr, &probe->host);
  };
}
void sigintThenSecondSolve(UM_context*, const Case&) {
  probe->inSearch = [](UM_context*) {
    if (probe->calls > 0 || !searchHoldsSigint()) return;
    raise(SIGINT);
    // A second, independent tree search starts while the first goes on.
    UM_context* second = nullptr;
    UM_new(&second);
    UM_set_puts_callback(second, quietPuts, nullptr);
    buildKnapsack(second);
    UM_set_int_param_by_name(second, "mip_method", 1);
    UM_set_int_param_by_name(second, "mip_numthreads", 1);
    record(UM_solve(second));
    UM_free(&second);
  };
}

const std::vector<Misbehaviour>& misbehaviours() {
  static const std::vector<Misbehaviour> table = {
      {"UM_solve from an evaluation routine", reenterUmSolve, nullptr},
      {"ULM_mip_solve from an evaluation routine", reenterMipSolve, nullptr},
      {"ULM_solve from an evaluation routine", reenterContinuousSolve, nullptr},
      {"UM_free of the lazy-constraint routine's context", freeInLazyRoutine, nullptr},
      {"UM_free of the user-cut routine's context", freeInCutRoutine, nullptr},
      {"UM_free of the node routine's context", freeInNodeRoutine, nullptr},
      {"operator new fails inside the search", failOperatorNew, checkOperatorNew},
      {"mip_integer_tol 1.0", integerTolOne, nullptr},
      {"integer-variable strategy 9", strategyNine, nullptr},
      {"negative limits and thread counts by name", negativeLimits, nullptr},
      {"the host ignores SIGINT and one comes", ignoredSigint, nullptr},
      {"the host installs another SIGINT handler meanwhile", newHostHandlerMeanwhile, nullptr},
      {"a SIGINT, then a second solve starts", sigintThenSecondSolve, nullptr},
  };
  return table;
}

const Misbehaviour& misbehaviourNamed(const std::string& name) {
  for (const Misbehaviour& m : misbehaviours())
    if (name == m.name) return m;
  throw std::logic_error("no misbehaviour " + name);
}

// ---- the table -------------------------------------------------------------

// The codes of a solve that did its work: the optimum, or for the
// mixed-integer SQP, a heuristic, the integer point it kept.
std::vector<int> solved(int method) {
  if (method == 3) return {UM_RC_FEAS_XTOL, UM_RC_FEAS_NO_IMPROVE, UM_RC_MIP_EXH_FEAS};
  return {0};
}
bool isSolved(int method, int rc) {
  for (int code : solved(method))
    if (rc == code) return true;
  return false;
}

// Allocations to fail: spread over a whole solve, denser at its start.
std::vector<int64_t> failingAllocations() {
  std::vector<int64_t> k;
  for (double v = 1.0; v < 30000.0; v *= 1.3) {
    const int64_t next = static_cast<int64_t>(v);
    if (k.empty() || next > k.back()) k.push_back(next);
  }
  return k;
}

std::vector<Case> cases() {
  const char* const convex = "convex MINLP by routines";
  const char* const knapsack = "12-binary knapsack";
  const char* const older = "older-loader binary program";
  std::vector<Case> t;
  for (int m = 1; m <= 4; ++m) {
    const std::vector<int> ok = solved(m);
    // Re-entry from an evaluation routine: refused at once, the solve goes on.
    t.push_back({convex, "UM_solve from an evaluation routine", m, ok, 60, UM_RC_ILLEGAL_CALL});
    t.push_back({convex, "ULM_mip_solve from an evaluation routine", m, ok, 60, UM_RC_ILLEGAL_CALL});
    t.push_back({convex, "ULM_solve from an evaluation routine", m, ok, 60, UM_RC_ILLEGAL_CALL});
    // Freeing a context handed to a routine: refused; the mixed-integer SQP
    // calls none of these routines, the user-cut routine is the tree
    // search's alone, and the tree search hands its node routine the user's
    // own context.
    t.push_back({convex, "UM_free of the lazy-constraint routine's context", m, ok, 60, UM_RC_ILLEGAL_CALL, m != 3});
    t.push_back({knapsack, "UM_free of the user-cut routine's context", m, ok, 60, UM_RC_ILLEGAL_CALL, m == 1});
    t.push_back({convex, "UM_free of the node routine's context", m, ok, 60, UM_RC_ILLEGAL_CALL, m != 3});
    // Settings out of range never reach a search.
    for (const char* model : {knapsack, older}) {
      t.push_back({model, "mip_integer_tol 1.0", m, ok, 60, kNoInner, false});
      t.push_back({model, "negative limits and thread counts by name", m, ok, 60, kNoInner, false});
    }
    t.push_back({knapsack, "integer-variable strategy 9", m, {UM_RC_ILLEGAL_CALL}, 60, UM_RC_ILLEGAL_CALL});
    // SIGINT: what the host set stays; only the tree search stops on SIGINT.
    t.push_back({convex, "the host ignores SIGINT and one comes", m, ok, 60});
    t.push_back({convex, "the host installs another SIGINT handler meanwhile", m, ok, 60});
    t.push_back({convex, "a SIGINT, then a second solve starts", m,
                 m == 1 ? std::vector<int>{UM_RC_USER_TERMINATION} : ok, 60});
    // operator new failing at the k-th allocation of the solve.
    for (const char* model : {convex, knapsack}) {
      for (int64_t k : failingAllocations()) {
        Case c{model, "operator new fails inside the search", m, ok, 60};
        c.codes.push_back(UM_RC_OUT_OF_MEMORY);
        c.runs = false;
        c.allocation = k;
        t.push_back(c);
      }
    }
  }
  return t;
}

std::string caseName(const Case& c) {
  std::string name = std::string(c.model) + " / " + c.misbehaviour + " / mip_method " + std::to_string(c.method);
  if (c.allocation > 0) name += " / allocation " + std::to_string(c.allocation);
  return name;
}

bool sameDisposition(const struct sigaction& a, const struct sigaction& b) {
  if (a.sa_flags != b.sa_flags) return false;
  if ((a.sa_flags & SA_SIGINFO) != 0 ? a.sa_sigaction != b.sa_sigaction : a.sa_handler != b.sa_handler) return false;
  for (int s = 1; s < NSIG; ++s)
    if (sigismember(&a.sa_mask, s) != sigismember(&b.sa_mask, s)) return false;
  return true;
}

// Aborts the program when the solve has not returned in time: a deadlock
// would otherwise hang the suite.
class Watchdog {
 public:
  Watchdog(int seconds, std::string what) : thread_([this, seconds, what] {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
      while (!done_ && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (!done_) {
        std::fprintf(stderr, "%s: no return within %d s\n", what.c_str(), seconds);
        std::abort();
      }
    }) {}
  ~Watchdog() {
    done_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

void runCase(const Case& c) {
  const MipModel& model = modelNamed(c.model);
  const Misbehaviour& misbehaviour = misbehaviourNamed(c.misbehaviour);
  // The host's SIGINT disposition: a handler with a mask and flags of its own.
  struct sigaction host {}, saved {};
  host.sa_handler = hostHandler;
  sigemptyset(&host.sa_mask);
  sigaddset(&host.sa_mask, SIGUSR2);
  host.sa_flags = SA_RESTART;
  ASSERT_EQ(sigaction(SIGINT, &host, &saved), 0);
  Probe p;
  ASSERT_EQ(sigaction(SIGINT, nullptr, &p.host), 0);
  probe = &p;

  int rc = 0;
  UM_context* f = nullptr;
  if (model.older)
    f = ULM_new();
  else
    ASSERT_EQ(UM_new(&f), 0);
  ASSERT_NE(f, nullptr);
  {
    // Printing takes no memory of the test's own.
    ASSERT_EQ(model.older ? ULM_set_puts_callback(f, quietPuts) : UM_set_puts_callback(f, quietPuts, nullptr), 0);
    p.main = f;
    p.method = c.method;
    model.build(f);
    ASSERT_EQ(UM_set_int_param_by_name(f, "mip_method", c.method), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f, "mip_numthreads", 1), 0);
    misbehaviour.arm(f, c);
    {
      Watchdog watchdog(c.seconds, caseName(c));
      failing_new::arm(c.allocation);
      rc = model.solve(f);
      failing_new::arm(0);
    }
    p.inSearch = nullptr;
    EXPECT_TRUE(std::find(c.codes.begin(), c.codes.end(), rc) != c.codes.end()) << "return code " << rc;
    if (misbehaviour.check != nullptr) misbehaviour.check(c, rc);
    expectInner(c);
    // A search that did its work answers for the user's model.
    if (isSolved(c.method, rc)) {
      const check::Problem pb = model.problem();
      check::Answer answer;
      if (model.older) {
        // The model API's row getters do not serve a context of the older interface.
        int status = 0;
        answer.x.assign(static_cast<size_t>(pb.n), 0.0);
        std::vector<double> lambda(static_cast<size_t>(pb.n + pb.m), 0.0);
        EXPECT_EQ(ULM_get_solution(f, &status, &answer.obj, answer.x.data(), lambda.data()), 0);
      } else {
        answer = check::readAnswer(f, pb.n, pb.m, false);
      }
      if (rc == 0) {
        EXPECT_TRUE(check::answerIsOptimal(pb, answer, model.optimum, 1e-6));
      } else {
        EXPECT_TRUE(check::answerIsRight(pb, answer));
      }
    }
  }
  EXPECT_EQ(model.older ? ULM_free(&f) : UM_free(&f), 0);

  struct sigaction now {};
  ASSERT_EQ(sigaction(SIGINT, nullptr, &now), 0);
  EXPECT_TRUE(sameDisposition(now, p.host)) << "the solve changed the host's SIGINT disposition";
  probe = nullptr;
  sigaction(SIGINT, &saved, nullptr);
}

TEST(MipMisbehaviour, EveryCaseEndsWithADocumentedCodeAndLeavesTheHostAsItWas) {
  // MIP_MISBEHAVIOUR_ONLY=text runs only the cases whose name holds text.
  const char* only = std::getenv("MIP_MISBEHAVIOUR_ONLY");
  for (const Case& c : cases()) {
    if (only != nullptr && caseName(c).find(only) == std::string::npos) continue;
    SCOPED_TRACE(caseName(c));
    runCase(c);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
