// Whole active-set, SQP and crossover solves through UM_solve on
// hand-solvable and classic problems with known optima: return code, point,
// objective and the KKT residuals of the returned point and multipliers
// (the model's own derivatives), and the run's files and callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/older_results.h"
#include "models/model_table.h"
#include "options/temp_files.h"
#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "support/tolerance.h"
#include "ulmora.h"

namespace {

using models::Model;

// What one run leaves behind, copied out because solve() destroys its context on return. lambda
// holds the constraints' multipliers first, then the variables'.
struct Result {
  // Starts at 1 so that a result that was never filled in fails the checks for 0.
  int rc = 1;
  double obj = 0.0;
  std::vector<double> x, lambda;
  int iters = 0;
  std::string out;
  check::Answer ans;  // the same with the row values, for the check
};

using Tune = std::function<void(UM_context*)>;

// Largest KKT residual of (x, lambda) in the user's problem: stationarity,
// and complementarity and multiplier signs of every bound.
double kktResidual(const Model& md, const std::vector<double>& x, const std::vector<double>& lambda) {
  // Returns one number, the worst violation over the conditions. A violated bound is not counted
  // by itself, only weighted with its multiplier; expectAt compares the point separately.
  const int n = md.n, m = md.m();
  double f = 0.0;
  std::vector<double> c, g, J;
  models::evalModel(md, x.data(), &f, c);
  models::evalModelGradient(md, x.data(), g, J);
  double worst = 0.0;
  for (int j = 0; j < n; ++j) {
    // Stationarity with plus signs: g + J^T * lambda + the variable's own multiplier = 0. For the
    // small LP's x this is -1 + 1 * 0.4 + 3 * 0.2 = 0. J is dense and stored by rows, hence i * n
    // + j.
    double r = g[j] + lambda[m + j];
    for (int i = 0; i < m; ++i) r += J[static_cast<size_t>(i) * n + j] * lambda[i];
    worst = std::max(worst, std::fabs(r));
  }
  // The sign names the side: negative multipliers belong to the lower bound, positive ones to the
  // upper. The residual is multiplier times distance to that bound; if the bound does not exist,
  // the multiplier's whole size counts as error.
  auto item = [&](double v, double lo, double up, double l) {
    const bool hasLo = lo > -models::kInf, hasUp = up < models::kInf;
    // An equality or a fixed variable may have a multiplier of either sign and has no
    // complementarity to check.
    if (hasLo && hasUp && lo == up) return;
    if (l < 0.0) worst = std::max(worst, hasLo ? -l * std::fabs(v - lo) : -l);
    if (l > 0.0) worst = std::max(worst, hasUp ? l * std::fabs(up - v) : l);
  };
  for (int i = 0; i < m; ++i) item(c[i], md.clo[i], md.cup[i], lambda[i]);
  for (int j = 0; j < n; ++j) {
    // An empty bound vector stands for free variables.
    const double lo = md.xlo.empty() ? -models::kInf : md.xlo[j];
    const double up = md.xup.empty() ? models::kInf : md.xup[j];
    item(x[j], lo, up, lambda[m + j]);
  }
  return worst;
}

// Each call builds its own context, so runs share nothing. Algorithm 1 is the interior point, 3
// the active set and 4 SQP.
Result solve(const Model& md, int algorithm, const Tune& tune = nullptr) {
  Result r;
  ModelFixture fixture;
  UM_context* ctx = fixture.ctx;
  // Holds what the model's callbacks use, so it must stay alive until UM_solve has returned.
  models::CallbackData data;
  EXPECT_EQ(models::buildModel(ctx, md, false, &data), 0);
  EXPECT_EQ(UM_set_int_param_by_name(ctx, "outlev", 0), 0);
  EXPECT_EQ(UM_set_int_param_by_name(ctx, "algorithm", algorithm), 0);
  // Runs last, so a test can override the output level and algorithm set above.
  if (tune) tune(ctx);
  r.rc = UM_solve(ctx);
  int status = 0;
  r.x.assign(static_cast<size_t>(md.n), 0.0);
  r.lambda.assign(static_cast<size_t>(md.n + md.m()), 0.0);
  // Checked whatever r.rc is: a run stopped by a limit or a callback must still hand out a point.
  EXPECT_EQ(UM_get_solution(ctx, &status, &r.obj, r.x.data(), r.lambda.data()), 0);
  r.ans = check::readAnswer(ctx, md.n, md.m());
  UM_get_number_iters(ctx, &r.iters);
  r.out = fixture.out.text;
  return r;
}

Model hs71() { return models::findModel("HS71"); }
Model rosenbrock() { return models::findModel("Rosenbrock"); }

// min -x - y s.t. x + 2y <= 4, 3x + y <= 6, x, y >= 0: (1.6, 1.2), -2.8.
Model smallLp() {
  Model md("SmallLp", "hand-solved", -2.8, 2);
  md.addCon(-models::kInf, 4.0);
  md.addCon(-models::kInf, 6.0);
  // Triples of row, column and coefficient. The rows are upper-bounded here, so their multipliers
  // come out positive.
  md.conLin = {{0, 0, 1.0}, {0, 1, 2.0}, {1, 0, 3.0}, {1, 1, 1.0}};
  md.objLin = {{0, 0, -1.0}, {0, 1, -1.0}};
  md.xlo = {0.0, 0.0};
  md.xup = {models::kInf, models::kInf};
  md.x0 = {0.0, 0.0};
  md.xstar = {1.6, 1.2};
  return md;
}

// Nocedal & Wright, Example 16.4: (1.4, 1.7), f = 0.8 (the constant 7.25 of
// (x1 - 1)^2 + (x2 - 2.5)^2 kept in the objective).
Model nocedalWright164() {
  Model md("NW16.4", "Nocedal & Wright, Numerical Optimization, Example 16.4", 0.8, 2);
  // The constants move to the right-hand side: x1 - 2x2 + 2 >= 0 becomes x1 - 2x2 >= -2.
  md.addCon(-2.0, models::kInf);
  md.addCon(-6.0, models::kInf);
  md.addCon(-2.0, models::kInf);
  md.conLin = {{0, 0, 1.0}, {0, 1, -2.0}, {1, 0, -1.0}, {1, 1, -2.0}, {2, 0, -1.0}, {2, 1, 2.0}};
  md.objConst = 7.25;
  md.objLin = {{0, 0, -2.0}, {0, 1, -5.0}};
  // The coefficients multiply x1^2 and x2^2 directly, without a factor of one half. With the other
  // terms, f(1.4, 1.7) = 0.16 + 0.64 = 0.8.
  md.objQuad = {{0, 0, 0, 1.0}, {0, 1, 1, 1.0}};
  md.xlo = {0.0, 0.0};
  md.xup = {models::kInf, models::kInf};
  md.x0 = {2.0, 0.0};
  md.xstar = {1.4, 1.7};
  return md;
}

void expectAt(const Result& r, const Model& md, double xTol) {
  // A fatal check in a helper leaves only the helper, so the calling test goes on, for instance to
  // its next case.
  ASSERT_EQ(r.rc, 0) << r.out;
  EXPECT_PRED_FORMAT4(isNear, r.obj, md.fstar, 0.0, 1e-6);
  for (int j = 0; j < md.n; ++j) EXPECT_PRED_FORMAT4(isNear, r.x[j], md.xstar[j], xTol, 0.0) << "x" << j;
  // The bound scales with the objective: about 1.7e-5 for HS71 with its optimum near 17, and 1e-6
  // for optima below 1 in size.
  EXPECT_LE(kktResidual(md, r.x, r.lambda), 1e-6 * std::max(1.0, std::fabs(md.fstar))) << r.out;
  EXPECT_TRUE(check::answerIsOptimal(check::fromModel(md), r.ans, md.fstar, 1e-6));
}

// The LP's files in dir whose names start with "LP_" and end with ".mps".
std::vector<std::string> lpDumps(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    // The length test comes before substr on purpose: for the bare name "LP_" the unsigned size()
    // - 4 would wrap round.
    if (name.rfind("LP_", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".mps") names.push_back(name);
  }
  return names;
}

// min f over two free variables by a callback without Hessian; the test
// decides the values.
struct FreeModel {
  std::function<double(const double*)> f;
  std::function<void(const double*, double*)> grad;
  int gradCalls = 0;

  // One routine serves both the value and the gradient and tells them apart by the request type;
  // the object arrives as the user pointer.
  static int routine(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void* user) {
    auto* m = static_cast<FreeModel*>(user);
    if (rq->type == EVALFC) {
      *rs->obj = m->f(rq->x);
      return 0;
    }
    if (rq->type == EVALGA) {
      // Counted before grad runs, so a gradient function that looks at gradCalls sees 1 during its
      // first call.
      ++m->gradCalls;
      m->grad(rq->x, rs->objGrad);
      return 0;
    }
    return -1;
  }
  void build(UM_context* ctx, int n, const double* x0) {
    EXPECT_EQ(UM_add_vars(ctx, n, nullptr), 0);
    EXPECT_EQ(UM_set_var_primal_init_values_all(ctx, x0), 0);
    UMCB* cb = nullptr;
    EXPECT_EQ(UM_add_eval_callback(ctx, 1, 0, nullptr, routine, &cb), 0);
    EXPECT_EQ(UM_set_cb_grad(ctx, cb, -1, nullptr, 0, nullptr, nullptr, routine), 0);
    // The solver keeps the address of this object, so it must neither move nor die before UM_solve
    // returns.
    EXPECT_EQ(UM_set_cb_user_params(ctx, cb, this), 0);
    // With no Hessian callback the solver has to approximate it: value 2 is the BFGS choice.
    EXPECT_EQ(UM_set_int_param_by_name(ctx, "hessopt", 2), 0);
  }
};

TEST(ActiveSetSolve, ClassicProblemsReachTheirOptima) {
  struct Case {
    const char* name;
    Model md;
    int algorithm;
    int hessopt;
    double xTol;
  };
  const std::vector<Case> cases{
      {"HS71 active set", hs71(), 3, 1, 1e-5},      {"HS71 SQP", hs71(), 4, 1, 1e-5},
      {"HS71 SQP BFGS", hs71(), 4, 2, 1e-5},         {"LP active set", smallLp(), 3, 1, 1e-9},
      {"Rosenbrock active set", rosenbrock(), 3, 1, 1e-5}, {"Rosenbrock SQP", rosenbrock(), 4, 1, 1e-5},
      {"NW16.4 active set", nocedalWright164(), 3, 1, 1e-8}, {"NW16.4 SQP", nocedalWright164(), 4, 1, 1e-8},
  };
  // The tolerance on x follows the problem: 1e-9 for the LP and 1e-8 for the QP, whose solutions
  // lie where constraints meet, and 1e-5 for the nonlinear models.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = solve(c.md, c.algorithm, [&](UM_context* ctx) {
      UM_set_int_param_by_name(ctx, "hessopt", c.hessopt);
    });
    expectAt(r, c.md, c.xTol);
  }
}


TEST(ActiveSetSolve, LpHasItsVertexMultipliersStatusesAndDump) {
  TempDir dir;
  const Model md = smallLp();
  ModelFixture fixture;
  UM_context* ctx = fixture.ctx;
  models::CallbackData data;
  ASSERT_EQ(models::buildModel(ctx, md, false, &data), 0);
  ASSERT_EQ(UM_set_int_param_by_name(ctx, "outlev", 0), 0);
  ASSERT_EQ(UM_set_int_param_by_name(ctx, "algorithm", 3), 0);
  // Turns on the MPS dump, so the file checked at the end also shows that an LP was really built.
  ASSERT_EQ(UM_set_int_param_by_name(ctx, "act_lpdumpmps", 1), 0);
  ASSERT_EQ(UM_set_char_param_by_name(ctx, "outdir", (dir.path + "/").c_str()), 0);
  ASSERT_EQ(UM_solve(ctx), 0) << fixture.out.text;
  EXPECT_TRUE(check::answerIsOptimal(check::fromModel(md), check::readAnswer(ctx, 2, 2), -2.8, 1e-12));
  int status = 0;
  double obj = 0.0;
  std::vector<double> x(2), lambda(4);
  ASSERT_EQ(UM_get_solution(ctx, &status, &obj, x.data(), lambda.data()), 0);
  EXPECT_PRED_FORMAT4(isNear, obj, -2.8, 1e-12, 1e-12);
  EXPECT_PRED_FORMAT4(isNear, x[0], 1.6, 1e-12, 0.0);
  EXPECT_PRED_FORMAT4(isNear, x[1], 1.2, 1e-12, 0.0);
  // The same 0.4 and 0.2 as the simplex driver reports: for these upper-bounded rows the user's
  // multipliers have the LP's sign.
  EXPECT_PRED_FORMAT4(isNear, lambda[0], 0.4, 1e-12, 0.0);
  EXPECT_PRED_FORMAT4(isNear, lambda[1], 0.2, 1e-12, 0.0);
  // Basic variables (3) and rows at their limits (0), the same pattern as in the driver's basis.
  EXPECT_EQ(ULM_getVarStatus(ctx, 0), 3);
  EXPECT_EQ(ULM_getVarStatus(ctx, 1), 3);
  EXPECT_EQ(ULM_getConStatus(ctx, 0), 0);
  EXPECT_EQ(ULM_getConStatus(ctx, 1), 0);
  EXPECT_TRUE(std::filesystem::exists(dir.file("LP_1_1_1.mps")));
}

TEST(ActiveSetSolve, NocedalWrightExampleHasTheFirstRowMultiplier) {
  for (const int algorithm : {3, 4}) {
    SCOPED_TRACE(algorithm);
    const Model md = nocedalWright164();
    const Result r = solve(md, algorithm);
    ASSERT_EQ(r.rc, 0) << r.out;
    EXPECT_TRUE(check::answerIsOptimal(check::fromModel(md), r.ans, md.fstar, 1e-6));
    // Negative because the row is bounded from below. The nested QP reports the same multiplier as
    // +0.8 in its own convention.
    EXPECT_PRED_FORMAT4(isNear, r.lambda[0], -0.8, 1e-8, 0.0);
  }
}

TEST(ActiveSetSolve, UnconstrainedProblemSolvesNoLp) {
  for (const int algorithm : {3, 4}) {
    SCOPED_TRACE(algorithm);
    TempDir dir;
    const Result r = solve(rosenbrock(), algorithm, [&](UM_context* ctx) {
      // Asking for dumps turns "no LP was solved" into something visible: a solved LP would leave
      // a file in the directory.
      UM_set_int_param_by_name(ctx, "act_lpdumpmps", 1);
      UM_set_char_param_by_name(ctx, "outdir", (dir.path + "/").c_str());
    });
    expectAt(r, rosenbrock(), 1e-5);
    EXPECT_TRUE(lpDumps(dir.path).empty());
  }
}

TEST(ActiveSetSolve, CrossoverLandsOnTheVertex) {
  {
    const Result r = solve(smallLp(), 1, [](UM_context* ctx) {
      UM_set_int_param_by_name(ctx, "bar_maxcrossit", 10);
      UM_set_int_param_by_name(ctx, "outlev", 2);
    });
    // Far tighter than the 1e-9 asked of the active-set run on this LP; the point has to be the
    // vertex itself.
    expectAt(r, smallLp(), 1e-13);
    EXPECT_NE(r.out.find("Starting crossover mode..."), std::string::npos);
    EXPECT_EQ(r.out.find("Crossover is not available"), std::string::npos);
  }
  {
    // A ranged row, split in two by presolve, active at its upper side.
    const Model md = models::findModel("LPRange");
    const Result r = solve(md, 1, [](UM_context* ctx) { UM_set_int_param_by_name(ctx, "bar_maxcrossit", 10); });
    expectAt(r, md, 1e-13);
  }
  {
    const Model md = hs71();
    const Result r = solve(md, 1, [](UM_context* ctx) { UM_set_int_param_by_name(ctx, "bar_maxcrossit", 10); });
    expectAt(r, md, 1e-5);
    // x0 ends on its lower bound 1, and the others lie strictly between theirs. Crossover
    // therefore has to return multipliers of exactly 0 for them, not the small leftovers of an
    // interior point.
    EXPECT_PRED_FORMAT4(isNear, r.x[0], 1.0, 1e-14, 0.0);
    const int m = md.m();
    for (int j = 1; j < 4; ++j) EXPECT_EQ(r.lambda[m + j], 0.0) << "x" << j;
  }
}

// min -x - y s.t. x + y <= 1, 0 <= x, y <= 1: the optimum is the whole
// edge, and the interior point ends near its middle, where the working set
// has one row and the vertex step cannot move. Crossover still has to reach
// an end of the edge through an LP solve.
TEST(ActiveSetSolve, CrossoverOfAnOptimalEdgeEndsAtAVertex) {
  // No xstar is given, since the optimum is not unique; the test checks the objective and the kind
  // of point instead of using expectAt.
  Model md("LpEdge", "hand-solved", -1.0, 2);
  md.addCon(-models::kInf, 1.0);
  md.conLin = {{0, 0, 1.0}, {0, 1, 1.0}};
  md.objLin = {{0, 0, -1.0}, {0, 1, -1.0}};
  md.xlo = {0.0, 0.0};
  md.xup = {1.0, 1.0};
  md.x0 = {0.0, 0.0};
  const Result r = solve(md, 1, [](UM_context* ctx) { UM_set_int_param_by_name(ctx, "bar_maxcrossit", 5); });
  ASSERT_EQ(r.rc, 0) << r.out;
  EXPECT_PRED_FORMAT4(isNear, r.obj, -1.0, 0.0, 1e-9);
  EXPECT_TRUE(check::answerIsOptimal(check::fromModel(md), r.ans, -1.0, 1e-9));
  // A vertex of the edge: one of the variables at a bound.
  const double distance = std::min({r.x[0], 1.0 - r.x[0], r.x[1], 1.0 - r.x[1]});
  EXPECT_LE(distance, 1e-9) << r.x[0] << " " << r.x[1];
}

TEST(ActiveSetSolve, ReturnCodes) {
  // min -x s.t. x - y <= 1, x, y >= 0: unbounded along (1, 1).
  Model unbounded("Unbounded", "by hand", 0.0, 2);
  unbounded.addCon(-models::kInf, 1.0);
  unbounded.conLin = {{0, 0, 1.0}, {0, 1, -1.0}};
  // Along (1, 1) the row's value x - y stays the same while the objective -x falls without end.
  unbounded.objLin = {{0, 0, -1.0}};
  unbounded.xlo = {0.0, 0.0};
  unbounded.xup = {models::kInf, models::kInf};
  unbounded.x0 = {0.0, 0.0};
  // x^2 + y^2 <= -1 has no point.
  Model infeasible("Infeasible", "by hand", 0.0, 2);
  infeasible.addCon(-models::kInf, -1.0);
  infeasible.conQuad = {{0, 0, 0, 1.0}, {0, 1, 1, 1.0}};
  infeasible.objLin = {{0, 0, 1.0}};
  infeasible.x0 = {1.0, 1.0};
  struct Case {
    const char* name;
    Model md;
    Tune tune;
    // A case may end in more than one acceptable way, so a match with any listed code passes.
    std::vector<int> codes;
  };
  const std::vector<Case> cases{
      {"unbounded LP", unbounded, [](UM_context* c) { UM_set_int_param_by_name(c, "presolve", 0); }, {-300}},
      {"infeasible", infeasible, nullptr, {-200, -201, -202}},
      {"maxit", hs71(), [](UM_context* c) { UM_set_int_param_by_name(c, "maxit", 1); }, {-400, -410}},
      {"maxtime_real", hs71(), [](UM_context* c) { UM_set_double_param_by_name(c, "maxtime_real", 1e-9); },
       {-401, -411}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = solve(c.md, 3, c.tune);
    EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), r.rc), c.codes.end()) << r.rc << "\n" << r.out;
  }
}

// The new-point callback's record: calls and the last point it saw.
struct NewPoints {
  int calls = 0;
  // The count is raised before the comparison, so it is at least 1 and a stopAt of 0 cannot match.
  int stopAt = 0;  // call that answers stopCode, 0 never
  int stopCode = 0;
  std::vector<double> last;
  static int callback(UM_context*, const double* x, const double*, void* user) {
    auto* p = static_cast<NewPoints*>(user);
    ++p->calls;
    // Copies four values, so this callback fits only models with four variables, such as HS71.
    p->last.assign(x, x + 4);
    return p->calls == p->stopAt ? p->stopCode : 0;
  }
};

TEST(ActiveSetSolve, EvaluationLimitReturnsTheLastAcceptedPoint) {
  const Model md = hs71();
  NewPoints np;
  const Result r = solve(md, 3, [&](UM_context* ctx) {
    UM_set_int_param_by_name(ctx, "maxfevals", 5);
    UM_set_newpt_callback(ctx, &NewPoints::callback, &np);
  });
  ASSERT_TRUE(r.rc == -402 || r.rc == -412) << r.rc << r.out;
  // If the limit strikes before any iteration is accepted, the start point is what must come back.
  const std::vector<double> expect = np.calls > 0 ? np.last : md.x0;
  // Exact comparison: the returned point has to be the very one the callback saw, not a rejected
  // trial point close to it.
  for (int j = 0; j < 4; ++j) EXPECT_EQ(r.x[j], expect[j]) << "x" << j;
}

TEST(ActiveSetSolve, NewPointCallbackOncePerAcceptedIterationAndItsStops) {
  {
    NewPoints np;
    const Result r = solve(hs71(), 3, [&](UM_context* ctx) { UM_set_newpt_callback(ctx, &NewPoints::callback, &np); });
    ASSERT_EQ(r.rc, 0);
    // The start point is not announced; if it were, the calls would outnumber the iterations by
    // one.
    EXPECT_EQ(np.calls, r.iters);
  }
  struct Stop {
    int code;
    int rc;
    const char* line;
  };
  // -504 is the user's regular way to stop and is returned unchanged. Another nonzero code such as
  // -7 counts as a callback error, becomes -500 and is named in the output.
  for (const Stop& s : {Stop{-504, -504, nullptr}, Stop{-7, -500, "ERROR: User routine for newptCallback returned -7."}}) {
    SCOPED_TRACE(s.rc);
    NewPoints np;
    np.stopAt = 1;
    np.stopCode = s.code;
    const Result r = solve(hs71(), 3, [&](UM_context* ctx) {
      // Raises the silent level set in solve(), so that the error line reaches the captured
      // output.
      UM_set_int_param_by_name(ctx, "outlev", 1);
      UM_set_newpt_callback(ctx, &NewPoints::callback, &np);
    });
    EXPECT_EQ(r.rc, s.rc);
    // The stop takes effect at once: no further point is announced after the first answer.
    EXPECT_EQ(np.calls, 1);
    if (s.line != nullptr) {
      EXPECT_NE(r.out.find(s.line), std::string::npos) << r.out;
    }
  }
}

TEST(ActiveSetSolve, NewPointFileAndDebugFiles) {
  // Both settings write to the same file name, so each gets a directory of its own.
  for (const int newpoint : {1, 2}) {
    SCOPED_TRACE(newpoint);
    TempDir dir;
    const Result r = solve(hs71(), 3, [&](UM_context* ctx) {
      UM_set_int_param_by_name(ctx, "newpoint", newpoint);
      UM_set_char_param_by_name(ctx, "outdir", (dir.path + "/").c_str());
    });
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(std::filesystem::exists(dir.file("ulmora_newpoint.log")));
  }
  {
    TempDir dir;
    const Result r = solve(hs71(), 3, [&](UM_context* ctx) {
      UM_set_int_param_by_name(ctx, "debug", 1);
      UM_set_int_param_by_name(ctx, "outlev", 1);
      UM_set_char_param_by_name(ctx, "outdir", (dir.path + "/").c_str());
    });
    EXPECT_EQ(r.rc, 0) << r.out;
    for (const char* name : {"udbg_summAS.log", "udbg_stepAS.log", "udbg_lpAS.log", "udbg_eqpAS.log",
                             "udbg_actsetAS.log", "udbg_profileAS.log"})
      EXPECT_TRUE(std::filesystem::exists(dir.file(name))) << name;
    EXPECT_NE(TempDir::read(dir.file("udbg_profileAS.log")).find("LP solve time/count"), std::string::npos);
    const std::string lp = TempDir::read(dir.file("udbg_lpAS.log"));
    const size_t at = lp.find("Total LP subproblems");
    ASSERT_NE(at, std::string::npos) << lp;
    // atoi skips blanks but no other text, so the count must follow its label directly. Anything
    // else reads as 0 and fails the check.
    EXPECT_GE(std::atoi(lp.c_str() + at + std::string("Total LP subproblems").size()), 1) << lp.substr(at);
  }
  {
    // A directory in the way of the first debug file makes it unopenable.
    TempDir dir;
    std::filesystem::create_directory(dir.file("udbg_summAS.log"));
    const Result r = solve(hs71(), 3, [&](UM_context* ctx) {
      UM_set_int_param_by_name(ctx, "debug", 1);
      UM_set_int_param_by_name(ctx, "outlev", 1);
      UM_set_char_param_by_name(ctx, "outdir", (dir.path + "/").c_str());
    });
    std::filesystem::remove(dir.file("udbg_summAS.log"));
    // Unlike the MPS dump, a debug file that cannot be opened ends the solve with an error code.
    EXPECT_EQ(r.rc, -505) << r.out;
  }
}

TEST(ActiveSetSolve, NanGradientAndStationaryStart) {
  {
    FreeModel fm;
    fm.f = [](const double* x) { return (x[0] - 1.0) * (x[0] - 1.0) + (x[1] - 2.0) * (x[1] - 2.0); };
    // Captures fm by reference to read its call counter. The first gradient is clean; from the
    // second call on g[1] is NaN, so the failure strikes after the start has been evaluated.
    fm.grad = [&](const double* x, double* g) {
      g[0] = 2.0 * (x[0] - 1.0);
      g[1] = fm.gradCalls >= 2 ? std::nan("") : 2.0 * (x[1] - 2.0);
    };
    ModelFixture fixture;
    const double x0[2] = {0.0, 0.0};
    fm.build(fixture.ctx, 2, x0);
    const char* names[] = {"alpha", "beta"};
    ASSERT_EQ(UM_set_var_names_all(fixture.ctx, names), 0);
    ASSERT_EQ(UM_set_int_param_by_name(fixture.ctx, "algorithm", 3), 0);
    ASSERT_EQ(UM_set_int_param_by_name(fixture.ctx, "outlev", 1), 0);
    EXPECT_EQ(UM_solve(fixture.ctx), -502);
    EXPECT_NE(fixture.out.text.find("ERROR: Objective gradient element objGrad[1]"), std::string::npos)
        << fixture.out.text;
    // Index 1 in the message above belongs to the second name, so the lookup of user names is
    // checked too.
    EXPECT_NE(fixture.out.text.find("(corresponding to named variable beta)"), std::string::npos);
  }
  {
    FreeModel fm;
    fm.f = [](const double* x) { return (x[0] - 1.0) * (x[0] - 1.0); };
    fm.grad = [](const double* x, double* g) { g[0] = 2.0 * (x[0] - 1.0); };
    ModelFixture fixture;
    // The start is the minimiser itself, where the gradient 2 * (1 - 1) is 0. The solve ends with
    // success, but has to warn that only first-order conditions were checked.
    const double x0[1] = {1.0};
    fm.build(fixture.ctx, 1, x0);
    ASSERT_EQ(UM_set_int_param_by_name(fixture.ctx, "algorithm", 3), 0);
    ASSERT_EQ(UM_set_int_param_by_name(fixture.ctx, "outlev", 1), 0);
    EXPECT_EQ(UM_solve(fixture.ctx), 0);
    EXPECT_NE(fixture.out.text.find("WARNING: The initial point is a stationary point and only the first order\n"
                                    "         optimality conditions have been verified.\n"),
              std::string::npos)
        << fixture.out.text;
  }
}

// The crossover's first point lies on the bound x0 <= 0.5, where the
// gradient is undefined: crossover gives up and the interior-point result
// and code stand.
TEST(ActiveSetSolve, CrossoverGradientFailureKeepsTheInteriorPointResult) {
  Result runs[2];
  // The run with 0 has crossover off and serves as the reference for the run with 10.
  for (const int crossit : {0, 10}) {
    FreeModel fm;
    fm.f = [](const double* x) { return (x[0] - 1.0) * (x[0] - 1.0) + (x[1] - 2.0) * (x[1] - 2.0); };
    fm.grad = [](const double* x, double* g) {
      // The objective pulls x0 towards 1, so the interior point approaches the bound 0.5 from
      // below and still gets finite gradients; a point placed on the bound gets NaN. The 1e-13
      // margin allows for rounding.
      g[0] = x[0] >= 0.5 - 1e-13 ? std::nan("") : 2.0 * (x[0] - 1.0);
      g[1] = 2.0 * (x[1] - 2.0);
    };
    ModelFixture fixture;
    const double x0[2] = {0.0, 0.0};
    fm.build(fixture.ctx, 2, x0);
    ASSERT_EQ(UM_set_var_upbnd(fixture.ctx, 0, 0.5), 0);
    ASSERT_EQ(UM_set_int_param_by_name(fixture.ctx, "algorithm", 1), 0);
    ASSERT_EQ(UM_set_int_param_by_name(fixture.ctx, "bar_maxcrossit", crossit), 0);
    ASSERT_EQ(UM_set_int_param_by_name(fixture.ctx, "outlev", 2), 0);
    Result& r = runs[crossit == 0 ? 0 : 1];
    r.rc = UM_solve(fixture.ctx);
    int status = 0;
    r.x.assign(2, 0.0);
    r.lambda.assign(2, 0.0);
    EXPECT_EQ(UM_get_solution(fixture.ctx, &status, &r.obj, r.x.data(), r.lambda.data()), 0);
    r.out = fixture.out.text;
  }
  ASSERT_EQ(runs[0].rc, 0) << runs[0].out;
  // Confirms the set-up: the reference point is strictly inside, so the NaN could not have come
  // from the interior-point phase.
  EXPECT_LT(runs[0].x[0], 0.5);
  EXPECT_NE(runs[1].out.find("Starting crossover mode..."), std::string::npos) << runs[1].out;
  EXPECT_NE(runs[1].out.find("ERROR: Objective gradient element objGrad[0]"), std::string::npos) << runs[1].out;
  EXPECT_EQ(runs[1].rc, 0) << runs[1].out;
  // Equality of the whole vectors: the point from before crossover must be restored bit for bit.
  EXPECT_EQ(runs[1].x, runs[0].x);
}

// Neither external LP library is present here: the initialisation ends the
// solve with -501 and says so.
TEST(ActiveSetSolve, MissingExternalLpLibraryEndsTheSolve) {
  for (const int engine : {2, 3}) {
    SCOPED_TRACE(engine);
    const Result r = solve(hs71(), 3, [&](UM_context* ctx) {
      UM_set_int_param_by_name(ctx, "act_lpsolver", engine);
      // The explicit path to a file that does not exist keeps the outcome independent of what is
      // installed on the machine.
      UM_set_char_param_by_name(ctx, engine == 2 ? "cplexlibname" : "gorvatlibname", "/nonexistent/libnone.so");
      UM_set_int_param_by_name(ctx, "outlev", 1);
    });
    EXPECT_EQ(r.rc, -501) << r.out;
  }
}

TEST(ActiveSetSolve, TwoContextsOnTwoThreadsMatchTheSerialRuns) {
  // Both serial runs finish before a thread starts, so they are undisturbed references.
  const Result a = solve(hs71(), 3), b = solve(hs71(), 3);
  Result p, q;
  std::thread t1([&] { p = solve(hs71(), 3); });
  std::thread t2([&] { q = solve(hs71(), 3); });
  // Both joins must come before p and q are read, since the threads write them.
  t1.join();
  t2.join();
  for (const Result* r : std::vector<const Result*>{&a, &b, &p, &q}) {
    ASSERT_EQ(r->rc, 0);
    EXPECT_TRUE(check::answerIsOptimal(check::fromModel(hs71()), r->ans, hs71().fstar, 1e-6));
  }
  // Iteration counts and points must match exactly; state shared between the contexts could show
  // up as a different path.
  EXPECT_EQ(p.iters, a.iters);
  EXPECT_EQ(q.iters, b.iters);
  EXPECT_EQ(p.x, a.x);
  EXPECT_EQ(q.x, b.x);
}

TEST(ActiveSetSolve, AlternatingSolvesInOneContextFollowABoundChange) {
  Model md = hs71();
  ModelFixture fixture;
  UM_context* ctx = fixture.ctx;
  models::CallbackData data;
  ASSERT_EQ(models::buildModel(ctx, md, false, &data), 0);
  ASSERT_EQ(UM_set_int_param_by_name(ctx, "outlev", 0), 0);
  // The optimum with x4 >= 1.5 (computed with the interior point below).
  const int algorithms[] = {1, 3, 4, 1};
  for (int k = 0; k < 50; ++k) {
    SCOPED_TRACE(k);
    const bool tight = k % 2 == 1;
    // The bound is changed between solves in the same context, so a solve that reused old bounds
    // would return the other problem's answer.
    ASSERT_EQ(UM_set_var_lobnd(ctx, 3, tight ? 1.5 : 1.0), 0);
    const int alg = algorithms[k % 4];
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "algorithm", alg), 0);
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "bar_maxcrossit", k % 4 == 3 ? 10 : 0), 0);
    ASSERT_EQ(UM_solve(ctx), 0) << fixture.out.text;
    int status = 0;
    double obj = 0.0;
    // Two constraint multipliers followed by four for the variables.
    std::vector<double> x(4), lambda(6);
    ASSERT_EQ(UM_get_solution(ctx, &status, &obj, x.data(), lambda.data()), 0);
    // The changed model's bounds for the check; its optimum is known only
    // without the tighter bound.
    md.xlo[3] = tight ? 1.5 : 1.0;
    const check::Answer ans = check::readAnswer(ctx, 4, 2);
    if (!tight) {
      EXPECT_TRUE(check::answerIsOptimal(check::fromModel(md), ans, 17.0140173, 1e-6));
      EXPECT_PRED_FORMAT4(isNear, obj, 17.0140173, 0.0, 1e-6);
    } else {
      EXPECT_TRUE(check::answerIsRight(check::fromModel(md), ans));
      EXPECT_GE(x[3], 1.5 - 1e-8);
      // The tighter bound cuts off the old optimum, whose x4 is about 1.38, so the objective has
      // to rise noticeably.
      EXPECT_GT(obj, 17.0140173 + 1e-3);
    }
  }
}

}  // namespace
