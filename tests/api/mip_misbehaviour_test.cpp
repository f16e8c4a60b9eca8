// The mixed-integer road on a bad day: an evaluation, new-point, node,
// lazy-constraint or cut routine that fails or asks to stop, a time limit on
// a long knapsack row, a thread count far beyond the machine, a heuristic
// method that finds no point. Every case must end with the documented code
// within a bounded time, never with a claim about the model that it did not
// prove ("infeasible", "exhausted") and never by enumerating the integer
// lattice.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "models/model_table_minlp.h"
#include "models/test_model.h"
#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace {

using Clock = std::chrono::steady_clock;

// Twelve integers in [0, 5]: min sum (x_j - t_j)^2 + exp(0.05 sum x_j)
// s.t. sum x_j <= 25 and sum x_j^2 <= 90, objective and the second row
// through the callback. Convex; the lattice has 6^12 points.
constexpr double kTargets[12] = {1.2, 2.8, 0.3, 3.9, 2.1, 1.7, 4.2, 0.8, 3.3, 2.4, 1.1, 3.6};

template <class T>
void convex12Fn(const T* x, T* f, T* c) {
  using std::exp;
  T s = x[0] * 0.0, q = x[0] * 0.0;
  *f = x[0] * 0.0;
  for (int j = 0; j < 12; ++j) {
    *f = *f + (x[j] - kTargets[j]) * (x[j] - kTargets[j]);
    s = s + x[j];
    q = q + x[j] * x[j];
  }
  *f = *f + exp(s * 0.05);
  c[0] = q;
}

models::Model convex12() {
  models::Model md("convex12", "a convex MINLP through callbacks", 0.0, 12);
  md.xlo.assign(12, 0.0);
  md.xup.assign(12, 5.0);
  md.types.assign(12, 1);
  md.x0.assign(12, 0.0);
  const int lin = md.addCon(-models::kInf, 25.0);
  for (int j = 0; j < 12; ++j) md.conLin.push_back({lin, j, 1.0});
  const int quad = md.addCon(-models::kInf, 90.0);
  md.cbObj = true;
  md.cbCons = {quad};
  md.evalD = &convex12Fn<double>;
  md.evalHD = &convex12Fn<models::HD>;
  return md;
}

// One row of 20,000 binaries: max sum c_j x_j s.t. sum w_j x_j <= W, with
// profits close to the weights (a hard knapsack), as a minimisation.
models::Model knapsack20000() {
  const int n = 20000;
  models::Model md("knapsack20000", "a long knapsack row", 0.0, n);
  md.xlo.assign(n, 0.0);
  md.xup.assign(n, 1.0);
  md.types.assign(n, 2);
  const int row = md.addCon(-models::kInf, 0.0);
  double total = 0.0;
  for (int j = 0; j < n; ++j) {
    const double w = 1000.0 + (j * 7919 % 9000);
    total += w;
    md.conLin.push_back({row, j, w});
    md.objLin.push_back({0, j, -(w + (j * 104729 % 500))});
  }
  md.cup[row] = std::floor(total / 2.0);
  return md;
}

// Three integers in [0, 4], no rows and no objective: every integer point
// is optimal.
models::Model threeIntegers() {
  models::Model md("three integers", "any integer point", 0.0, 3);
  md.xlo.assign(3, 0.0);
  md.xup.assign(3, 4.0);
  md.types.assign(3, 1);
  md.x0 = {1.0, 2.0, 3.0};
  return md;
}

// max 5x0 + 4x1 + 3x2 + 6x3 + 2x4 + 7x5 s.t. 3x0 + 2x1 + 2x2 + 4x3 + x4 +
// 5x5 <= 17, integers in [0, 3] except x0 >= 0 without upper bound (the row
// bounds it), as a minimisation. No start point: the library picks one.
models::Model knapsackOpenBound() {
  models::Model md("knapsack with an open bound", "a small knapsack", 0.0, 6);
  md.xlo.assign(6, 0.0);
  md.xup.assign(6, 3.0);
  md.xup[0] = models::kInf;
  md.types.assign(6, 1);
  const double profit[6] = {5, 4, 3, 6, 2, 7}, weight[6] = {3, 2, 2, 4, 1, 5};
  const int row = md.addCon(-models::kInf, 17.0);
  for (int j = 0; j < 6; ++j) {
    md.conLin.push_back({row, j, weight[j]});
    md.objLin.push_back({0, j, -profit[j]});
  }
  return md;
}

enum class Model { Synthes1, Convex12, Knapsack20000, ThreeIntegers, KnapsackOpenBound };

// What a case must end with.
enum class Expect {
  Code,        // exactly `expected`
  Optimal,     // 0 at the model's optimum (fstar), checked against the model
  Point,        // a feasible integer point, which the start point already is
  PointOrNone,  // a feasible integer point, or -413: no integer feasible point found
  TimeLimit,   // -401 (with a feasible point) or -411, or 0 at a feasible point when solved in time
};

enum class Routine { None, Eval, Newpt, Node, Lazy, Usercuts };

struct Case {
  const char* name;
  Model model;
  Routine routine;
  int code;        // what the routine returns once it misbehaves
  int method;      // mip_method
  int threads;     // numthreads
  Expect expect;
  int expected;    // the documented code of the solve (Expect::Code)
  double seconds;  // the solve must end within this time
  double maxtime = 0.0;            // mip_maxtime_real, 0: the default
  const char* message = nullptr;   // text the solve must print
};

// What the routines share: the model's own callback data, the call count,
// and from which call on the misbehaving routine returns `code`.
struct Routines {
  models::CallbackData model;
  Routine routine = Routine::None;
  int code = 0;
  long from = 1;
  std::atomic<long> evalCalls{0};
  std::atomic<long> calls{0};  // of the misbehaving routine other than evaluations

  int misbehave() {
    const long k = ++calls;
    return k >= from ? code : 0;
  }
};

int evaluate(UM_context* ctx, UMCB* cb, const UMCBrequest* rq, UMCBresult* rs, void* user) {
  auto* r = static_cast<Routines*>(user);
  const long k = ++r->evalCalls;
  if (r->routine == Routine::Eval && k >= r->from) return r->code;
  return models::modelCallback(ctx, cb, rq, rs, &r->model);
}

int newpt(UM_context*, const double*, const double*, void* user) { return static_cast<Routines*>(user)->misbehave(); }
int nodeRoutine(UM_context*, const double*, const double*, void* user) {
  return static_cast<Routines*>(user)->misbehave();
}
int lazy(UM_context*, const double*, const double*, void* user) { return static_cast<Routines*>(user)->misbehave(); }
int usercuts(UM_context*, const double*, const double*, void* user) {
  return static_cast<Routines*>(user)->misbehave();
}

// The model with its callback block going through `evaluate`.
void build(UM_context* ctx, const models::Model& md, Routines* r) {
  if (!md.hasCallback()) {
    ASSERT_EQ(models::buildModel(ctx, md, false, &r->model), 0);
    return;
  }
  models::Model plain = md;
  plain.cbObj = false;
  plain.cbCons.clear();
  plain.evalD = nullptr;
  plain.evalHD = nullptr;
  models::CallbackData unused;
  ASSERT_EQ(models::buildModel(ctx, plain, false, &unused), 0);
  r->model.model = &md;
  r->model.objSign = 1.0;
  const int n = md.n;
  UMCB* cb = nullptr;
  ASSERT_EQ(UM_add_eval_callback(ctx, md.cbObj ? 1 : 0, static_cast<int>(md.cbCons.size()), md.cbCons.data(),
                                 evaluate, &cb),
            0);
  std::vector<int> rows, vars, h1, h2;
  for (int row : md.cbCons)
    for (int j = 0; j < n; ++j) {
      rows.push_back(row);
      vars.push_back(j);
    }
  ASSERT_EQ(UM_set_cb_grad(ctx, cb, md.cbObj ? -1 : 0, nullptr, static_cast<int64_t>(rows.size()), rows.data(),
                           vars.data(), evaluate),
            0);
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j) {
      h1.push_back(i);
      h2.push_back(j);
    }
  ASSERT_EQ(UM_set_cb_hess(ctx, cb, static_cast<int64_t>(h1.size()), h1.data(), h2.data(), evaluate), 0);
  ASSERT_EQ(UM_set_cb_user_params(ctx, cb, r), 0);
}

models::Model modelOf(Model m) {
  switch (m) {
    case Model::Synthes1: return models::synthes1();
    case Model::Convex12: return convex12();
    case Model::Knapsack20000: return knapsack20000();
    case Model::ThreeIntegers: return threeIntegers();
    case Model::KnapsackOpenBound: return knapsackOpenBound();
  }
  return convex12();
}

void prepare(ModelFixture& mf, const models::Model& md, const Case& c, Routines* r) {
  build(mf.ctx, md, r);
  ASSERT_EQ(UM_set_int_param_by_name(mf.ctx, "mip_method", c.method), 0);
  ASSERT_EQ(UM_set_int_param_by_name(mf.ctx, "numthreads", c.threads), 0);
  if (c.message == nullptr) {
    ASSERT_EQ(UM_set_int_param_by_name(mf.ctx, "outlev", 0), 0);
  }
  if (c.maxtime > 0.0) {
    ASSERT_EQ(UM_set_double_param_by_name(mf.ctx, "mip_maxtime_real", c.maxtime), 0);
  }
  switch (c.routine) {
    case Routine::Newpt: ASSERT_EQ(UM_set_newpt_callback(mf.ctx, newpt, r), 0); break;
    case Routine::Node: ASSERT_EQ(UM_set_mip_node_callback(mf.ctx, nodeRoutine, r), 0); break;
    case Routine::Lazy: ASSERT_EQ(UM_set_mip_lazyconstraints_callback(mf.ctx, lazy, r), 0); break;
    case Routine::Usercuts: ASSERT_EQ(UM_set_mip_usercuts_callback(mf.ctx, usercuts, r), 0); break;
    default: break;
  }
}

// Evaluations of a solve with well-behaved routines.
long normalEvaluations(const models::Model& md, const Case& c) {
  ModelFixture mf;
  Routines r;
  Case plain = c;
  plain.routine = Routine::None;
  prepare(mf, md, plain, &r);
  const int rc = UM_solve(mf.ctx);
  EXPECT_TRUE(rc == 0 || (rc <= -100 && rc >= -103)) << rc;  // the mixed-integer SQP stops at -10x
  return r.evalCalls.load();
}

constexpr int kStop = UM_RC_USER_TERMINATION;
constexpr int kCallbackErr = UM_RC_CALLBACK_ERR;
constexpr int kEvalErr = UM_RC_EVAL_ERR;

const Case kCases[] = {
    // An evaluation routine that fails from the middle of the search on.
    {"synthes1 eval -1 tree", Model::Synthes1, Routine::Eval, -1, 1, 1, Expect::Code, kCallbackErr, 30},
    {"synthes1 eval -1 tree 3 threads", Model::Synthes1, Routine::Eval, -1, 1, 3, Expect::Code, kCallbackErr, 30},
    {"synthes1 eval -1 hybrid", Model::Synthes1, Routine::Eval, -1, 2, 1, Expect::Code, kCallbackErr, 30},
    {"synthes1 eval -1 classic", Model::Synthes1, Routine::Eval, -1, 4, 1, Expect::Code, kCallbackErr, 30},
    {"convex12 eval -1 tree", Model::Convex12, Routine::Eval, -1, 1, 1, Expect::Code, kCallbackErr, 30},
    {"convex12 eval -1 classic", Model::Convex12, Routine::Eval, -1, 4, 1, Expect::Code, kCallbackErr, 30},
    {"convex12 eval -1 misqp", Model::Convex12, Routine::Eval, -1, 3, 1, Expect::Code, kCallbackErr, 30},
    {"convex12 eval -502 tree", Model::Convex12, Routine::Eval, kEvalErr, 1, 1, Expect::Code, kEvalErr, 30},
    {"convex12 eval -502 tree 3 threads", Model::Convex12, Routine::Eval, kEvalErr, 1, 3, Expect::Code, kEvalErr, 30},
    {"convex12 eval -502 classic", Model::Convex12, Routine::Eval, kEvalErr, 4, 1, Expect::Code, kEvalErr, 30},
    {"synthes1 eval -502 hybrid", Model::Synthes1, Routine::Eval, kEvalErr, 2, 1, Expect::Code, kEvalErr, 30},
    {"synthes1 eval -504 tree", Model::Synthes1, Routine::Eval, kStop, 1, 1, Expect::Code, kStop, 30},
    {"synthes1 eval -504 hybrid", Model::Synthes1, Routine::Eval, kStop, 2, 1, Expect::Code, kStop, 30},
    {"synthes1 eval -504 misqp", Model::Synthes1, Routine::Eval, kStop, 3, 1, Expect::Code, kStop, 30},
    {"synthes1 eval -504 classic", Model::Synthes1, Routine::Eval, kStop, 4, 1, Expect::Code, kStop, 30},
    // The new-point routine: -504 stops the solve, other negatives fail it.
    {"synthes1 newpt -504 tree", Model::Synthes1, Routine::Newpt, kStop, 1, 1, Expect::Code, kStop, 30},
    {"synthes1 newpt -504 tree 3 threads", Model::Synthes1, Routine::Newpt, kStop, 1, 3, Expect::Code, kStop, 30},
    {"synthes1 newpt -1 tree", Model::Synthes1, Routine::Newpt, -1, 1, 1, Expect::Code, kCallbackErr, 30},
    {"synthes1 newpt -504 hybrid", Model::Synthes1, Routine::Newpt, kStop, 2, 1, Expect::Code, kStop, 30},
    {"synthes1 newpt -504 misqp", Model::Synthes1, Routine::Newpt, kStop, 3, 1, Expect::Code, kStop, 30},
    {"synthes1 newpt -504 classic", Model::Synthes1, Routine::Newpt, kStop, 4, 1, Expect::Code, kStop, 30},
    {"synthes1 newpt -1 classic", Model::Synthes1, Routine::Newpt, -1, 4, 1, Expect::Code, kCallbackErr, 30},
    // The node routine.
    {"synthes1 node -1 tree", Model::Synthes1, Routine::Node, -1, 1, 1, Expect::Code, kCallbackErr, 30},
    {"synthes1 node -504 tree", Model::Synthes1, Routine::Node, kStop, 1, 1, Expect::Code, kStop, 30},
    {"synthes1 node -1 hybrid", Model::Synthes1, Routine::Node, -1, 2, 1, Expect::Code, kCallbackErr, 30},
    {"synthes1 node -1 classic", Model::Synthes1, Routine::Node, -1, 4, 1, Expect::Code, kCallbackErr, 30},
    // The lazy-constraint routine.
    {"synthes1 lazy -1 tree", Model::Synthes1, Routine::Lazy, -1, 1, 1, Expect::Code, kCallbackErr, 30},
    {"synthes1 lazy -504 tree", Model::Synthes1, Routine::Lazy, kStop, 1, 1, Expect::Code, kStop, 30},
    {"synthes1 lazy -1 hybrid", Model::Synthes1, Routine::Lazy, -1, 2, 1, Expect::Code, kCallbackErr, 30},
    {"synthes1 lazy -1 classic", Model::Synthes1, Routine::Lazy, -1, 4, 1, Expect::Code, kCallbackErr, 30},
    {"synthes1 lazy -504 classic", Model::Synthes1, Routine::Lazy, kStop, 4, 1, Expect::Code, kStop, 30},
    // The user-cut routine (the tree search's cut rounds call it).
    {"synthes1 usercuts -1 tree", Model::Synthes1, Routine::Usercuts, -1, 1, 1, Expect::Code, kCallbackErr, 30},
    {"synthes1 usercuts -504 tree", Model::Synthes1, Routine::Usercuts, kStop, 1, 1, Expect::Code, kStop, 30},
    // A time limit is honoured within a fraction of itself, whatever the
    // separators and heuristics are doing on a row of 20,000 binaries.
    {"knapsack20000 time limit tree", Model::Knapsack20000, Routine::None, 0, 1, 1, Expect::TimeLimit, 0, 6, 4},
    {"knapsack20000 time limit tree 3 threads", Model::Knapsack20000, Routine::None, 0, 1, 3, Expect::TimeLimit, 0, 6,
     4},
    {"knapsack20000 time limit hybrid", Model::Knapsack20000, Routine::None, 0, 2, 1, Expect::TimeLimit, 0, 6, 4},
    {"knapsack20000 time limit classic", Model::Knapsack20000, Routine::None, 0, 4, 1, Expect::TimeLimit, 0, 6, 4},
    // The mixed-integer SQP ends on its own long before the limit, with a point.
    {"knapsack20000 time limit misqp", Model::Knapsack20000, Routine::None, 0, 3, 1, Expect::Point, 0, 6, 4},
    // Thread counts beyond the machine are cut to it, with a message.
    {"synthes1 10000 threads tree", Model::Synthes1, Routine::None, 0, 1, 10000, Expect::Optimal, 0, 30, 0,
     "WARNING: numthreads = 10000 is more than the"},
    {"synthes1 10000 threads classic", Model::Synthes1, Routine::None, 0, 4, 10000, Expect::Optimal, 0, 30, 0,
     "WARNING: numthreads = 10000 is more than the"},
    // The mixed-integer SQP is a heuristic that may find no point and must
    // then say so (-413), never claim the model infeasible; from a feasible
    // start point it always has one.
    {"convex12 misqp", Model::Convex12, Routine::None, 0, 3, 1, Expect::Point, 0, 30},
    {"three integers misqp", Model::ThreeIntegers, Routine::None, 0, 3, 1, Expect::Point, 0, 30},
    {"knapsack open bound misqp", Model::KnapsackOpenBound, Routine::None, 0, 3, 1, Expect::PointOrNone, 0, 30},
    {"synthes1 misqp", Model::Synthes1, Routine::None, 0, 3, 1, Expect::Point, 0, 30},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class MipMisbehaviour : public testing::TestWithParam<Case> {};

// The returned point is an integer feasible point of the model.
void expectFeasiblePoint(UM_context* ctx, const models::Model& md) {
  const check::Problem pb = check::fromModel(md);
  const check::Report report = check::checkAnswer(pb, check::readAnswer(ctx, pb.n, pb.m, false));
  EXPECT_TRUE(report.ok()) << report.summary();
}

TEST_P(MipMisbehaviour, EndsWithItsDocumentedCodeInBoundedTime) {
  const Case& c = GetParam();
  const models::Model md = modelOf(c.model);
  ModelFixture mf;
  Routines r;
  r.routine = c.routine;
  r.code = c.code;
  // An evaluation routine starts failing halfway through what a normal
  // solve needs; the other routines misbehave at once.
  if (c.routine == Routine::Eval) r.from = std::max(2L, normalEvaluations(md, c) / 2);
  prepare(mf, md, c, &r);
  const auto t0 = Clock::now();
  const int rc = UM_solve(mf.ctx);
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  EXPECT_LT(seconds, c.seconds);
  switch (c.expect) {
    case Expect::Code:
      EXPECT_EQ(rc, c.expected);
      break;
    case Expect::Optimal: {
      EXPECT_EQ(rc, 0);
      const check::Problem pb = check::fromModel(md);
      EXPECT_TRUE(check::answerIsOptimal(pb, check::readAnswer(mf.ctx, pb.n, pb.m, false), md.fstar, 1e-5));
      break;
    }
    case Expect::PointOrNone:
      if (rc == UM_RC_MIP_EXH_INFEAS) break;
      [[fallthrough]];
    case Expect::Point:
      EXPECT_TRUE(rc == 0 || rc == UM_RC_MIP_EXH_FEAS || (rc <= -100 && rc >= -103)) << rc;
      expectFeasiblePoint(mf.ctx, md);
      break;
    case Expect::TimeLimit:
      EXPECT_TRUE(rc == 0 || rc == UM_RC_TIME_LIMIT_FEAS || rc == UM_RC_TIME_LIMIT_INFEAS) << rc;
      if (rc != UM_RC_TIME_LIMIT_INFEAS) expectFeasiblePoint(mf.ctx, md);
      break;
  }
  if (c.message != nullptr) {
    EXPECT_NE(mf.out.text.find(c.message), std::string::npos) << mf.out.text;
  }
  if (c.routine != Routine::None && c.routine != Routine::Eval) {
    EXPECT_GT(r.calls.load(), 0) << "the routine was never called";
  }
}

std::string caseName(const testing::TestParamInfo<Case>& info) {
  std::string s = info.param.name;
  for (char& ch : s)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(Cases, MipMisbehaviour, testing::ValuesIn(kCases), caseName);

// A solve by the mixed-integer SQP leaves the context as it found it: the
// classic branch and bound after it answers as on a fresh context.
TEST(MipMisbehaviour, TheMixedIntegerSqpLeavesTheContextAsItFoundIt) {
  for (Model m : {Model::Convex12, Model::ThreeIntegers, Model::KnapsackOpenBound, Model::Synthes1}) {
    const models::Model md = modelOf(m);
    SCOPED_TRACE(md.name);
    const Case misqp{"", m, Routine::None, 0, 3, 1, Expect::Point, 0, 30};
    Case classic = misqp;
    classic.method = 4;
    ModelFixture fresh;
    Routines freshRoutines;
    prepare(fresh, md, classic, &freshRoutines);
    const int freshRc = UM_solve(fresh.ctx);
    double freshObj = 0.0;
    ASSERT_EQ(UM_get_obj_value(fresh.ctx, &freshObj), 0);

    ModelFixture used;
    Routines usedRoutines;
    prepare(used, md, misqp, &usedRoutines);
    const char* const intOptions[] = {"xtol_iters", "bar_conic_enable", "algorithm", "ms_enable"};
    const char* const doubleOptions[] = {"maxtime_real", "maxtime_cpu"};
    std::vector<int> ints;
    std::vector<double> doubles;
    for (const char* name : intOptions) {
      int v = 0;
      ASSERT_EQ(UM_get_int_param_by_name(used.ctx, name, &v), 0) << name;
      ints.push_back(v);
    }
    for (const char* name : doubleOptions) {
      double v = 0.0;
      ASSERT_EQ(UM_get_double_param_by_name(used.ctx, name, &v), 0) << name;
      doubles.push_back(v);
    }
    UM_solve(used.ctx);
    for (size_t k = 0; k < ints.size(); ++k) {
      int v = 0;
      ASSERT_EQ(UM_get_int_param_by_name(used.ctx, intOptions[k], &v), 0);
      EXPECT_EQ(v, ints[k]) << intOptions[k];
    }
    for (size_t k = 0; k < doubles.size(); ++k) {
      double v = 0.0;
      ASSERT_EQ(UM_get_double_param_by_name(used.ctx, doubleOptions[k], &v), 0);
      EXPECT_EQ(v, doubles[k]) << doubleOptions[k];
    }
    ASSERT_EQ(UM_set_int_param_by_name(used.ctx, "mip_method", 4), 0);
    EXPECT_EQ(UM_solve(used.ctx), freshRc);
    double obj = 0.0;
    ASSERT_EQ(UM_get_obj_value(used.ctx, &obj), 0);
    EXPECT_NEAR(obj, freshObj, 1e-7 * std::max(1.0, std::fabs(freshObj)));
  }
}

}  // namespace
