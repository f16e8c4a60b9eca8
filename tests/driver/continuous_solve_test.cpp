// The continuous solve entry through UM_solve and ULM_solve: refusals,
// bound errors, start-point rules seen by the user's callback, evaluation
// failures at the start, presolve-only runs and the interior shift of the
// start point.
#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "core/context.h"
#include "driver/continuous_solve.h"
#include "driver/solve_init.h"
#include "support/capture.h"
#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "support/tolerance.h"
#include "ulmora.h"

namespace {

// Drives the solve entry on very small models and judges it by return codes, captured text and the
// points its callbacks were given. Most tests build a OneVar, change its bounds, start or failure
// flags, call UM_solve or ULM_solve, and then read the record the callback left in it. Two kinds
// of failure are told apart: refused bounds block later solves of the same context, while
// evaluation failures leave it usable. The closing test changes process-wide OpenMP settings, so
// it saves them first and puts them back at the end.
constexpr int kHonorbnds = 1002;
constexpr int kAlgorithm = 1003;
constexpr int kDerivcheck = 1080;
constexpr int kDerivcheckTerminate = 1088;

const char* const kInfeasibleProblem = "ERROR: Infeasible problem specification.\n";

// One variable, objective (x - 0.7)^2 by callback with its gradient; every
// point the objective routine sees is recorded.
struct OneVar {
  UM_context* ctx = nullptr;
  std::string out;
  // Filled by func alone; gradient calls leave no entry. An empty list therefore proves only that
  // the objective was not evaluated.
  std::vector<double> seen;
  // The callback still returns 0 in this case, so the solver has to notice the undefined value
  // itself. failGradient below reports its failure through the return code instead.
  bool nanObjective = false;
  bool failGradient = false;
  UMCB* cb = nullptr;

  static int capture(const char* text, void* user) {
    static_cast<OneVar*>(user)->out += text;
    return 0;
  }
  // The user pointer is the OneVar registered in the constructor, which is how a static function
  // reaches the record and the flags.
  static int func(UM_context*, UMCB*, const UMCBrequest* req, UMCBresult* res, void* user) {
    auto* self = static_cast<OneVar*>(user);
    const double x = req->x[0];
    self->seen.push_back(x);
    *res->obj = self->nanObjective ? std::numeric_limits<double>::quiet_NaN() : (x - 0.7) * (x - 0.7);
    return 0;
  }
  static int grad(UM_context*, UMCB*, const UMCBrequest* req, UMCBresult* res, void* user) {
    if (static_cast<OneVar*>(user)->failGradient) return UM_RC_EVAL_ERR;
    res->objGrad[0] = 2.0 * (req->x[0] - 0.7);
    return 0;
  }

  // The library receives this object's address twice, for printed text and as the callback's user
  // data, so the object must stay where it is. The checks are EXPECT because googletest's ASSERT
  // macros cannot be used in a constructor. Without the gradient, the model counts as having
  // derivatives that are not user provided.
  explicit OneVar(bool withGradient = true) {
    EXPECT_EQ(UM_new(&ctx), 0);
    EXPECT_EQ(UM_set_puts_callback(ctx, capture, this), 0);
    EXPECT_EQ(UM_add_vars(ctx, 1, nullptr), 0);
    EXPECT_EQ(UM_add_eval_callback(ctx, 1, 0, nullptr, func, &cb), 0);
    EXPECT_EQ(UM_set_cb_user_params(ctx, cb, this), 0);
    if (withGradient) {
      EXPECT_EQ(UM_set_cb_grad(ctx, cb, -1, nullptr, 0, nullptr, nullptr, grad), 0);
    }
  }
  // Members are destroyed after this body, so text printed while the context is freed still finds
  // a living string in out.
  ~OneVar() { EXPECT_EQ(UM_free(&ctx), 0); }
  // A copy would hold the same context and free it a second time, and the registered address would
  // still point to the first object.
  OneVar(const OneVar&) = delete;
  OneVar& operator=(const OneVar&) = delete;

  void bounds(double lo, double up) {
    EXPECT_EQ(UM_set_var_lobnds_all(ctx, &lo), 0);
    EXPECT_EQ(UM_set_var_upbnds_all(ctx, &up), 0);
  }
  void start(double x0) { EXPECT_EQ(UM_set_var_primal_init_values_all(ctx, &x0), 0); }
  bool printed(const std::string& s) const { return out.find(s) != std::string::npos; }
  // The answer against (x - 0.7)^2 on [lo, up] at its optimum fstar.
  ::testing::AssertionResult optimal(std::vector<double> lo, std::vector<double> up, double fstar) const {
    // The objective is written out as terms, x*x - 1.4 x + 0.49, so the answer is judged
    // independently of the callback. At x = 0.7 this is 0.49 - 0.98 + 0.49 = 0.
    const check::Problem pb =
        check::fromTerms(1, std::move(lo), std::move(up), {}, {}, 0.49, {-1.4}, {{0, 0, 0, 1.0}}, {}, {});
    return check::answerIsOptimal(pb, check::readAnswer(ctx, 1, 0), fstar, 1e-9);
  }
};

TEST(DriverSolveEntry, BoundsBeyondRangeAreRefusedAndLatch) {
  const struct {
    const char* name;
    bool variable;
    double value;
    int code;
    const char* detail;
  } cases[] = {
      {"variable lower bound 1e20", true, 1e20, UM_RC_BAD_VAR_BOUNDS,
       "       Lower bound on variable x[0]=1.000000e+20, which is >= bndrange.\n"},
      {"constraint upper bound -1e25", false, -1e25, UM_RC_BAD_CON_BOUNDS,
       "       Upper bound on constraint c[0]=-1.000000e+25, which is <= -bndrange.\n"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    OneVar m;
    if (tc.variable) {
      // Set above the tested lower bound of 1e20, so the two bounds do not cross and the refusal
      // can only come from the range rule.
      double up = 1e30;
      ASSERT_EQ(UM_set_var_upbnds_all(m.ctx, &up), 0);
      ASSERT_EQ(UM_set_var_lobnds_all(m.ctx, &tc.value), 0);
    } else {
      ASSERT_EQ(UM_add_cons(m.ctx, 1, nullptr), 0);
      const int con = 0;
      const int var = 0;
      const double coef = 1.0;
      ASSERT_EQ(UM_add_con_linear_struct(m.ctx, 1, &con, &var, &coef), 0);
      // Placed below -1e25 for the same reason: the row's bounds stay in order, and only the size
      // of the upper one is wrong.
      double lo = -1e30;
      ASSERT_EQ(UM_set_con_lobnds_all(m.ctx, &lo), 0);
      ASSERT_EQ(UM_set_con_upbnds_all(m.ctx, &tc.value), 0);
    }
    EXPECT_EQ(UM_solve(m.ctx), tc.code);
    // The two lines are searched as one string, so the detail must directly follow the general
    // error.
    EXPECT_NE(m.out.find(std::string(kInfeasibleProblem) + tc.detail), std::string::npos) << m.out;
    // The refusal comes before the first evaluation of the objective.
    EXPECT_TRUE(m.seen.empty());
    // The first refusal latches: the second call gets the code for an illegal call, not the bound
    // error again.
    EXPECT_EQ(UM_solve(m.ctx), UM_RC_ILLEGAL_CALL);
  }
}

TEST(DriverSolveEntry, NullArgumentsAreRefusedBeforeAnythingIsWritten) {
  const struct {
    const char* name;
    bool nullLambda;
    bool nullObj;
    const char* message;
  } cases[] = {
      {"lambda", true, false, "ERROR: ULM_solve given a null pointer for 'lambda'.\n"},
      {"obj", false, true, "ERROR: ULM_solve given a null pointer for 'obj'.\n"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    OneVar m;
    m.start(0.25);
    // ULM_solve is called directly below, so the pending model changes are applied first.
    ASSERT_EQ(UM_update(m.ctx), 0);
    // 99 is a marker: x and obj must still hold it after the refusal, even though their own
    // pointers are valid.
    double x = 99.0;
    double lambda = 99.0;
    double obj = 99.0;
    const int rc = ULM_solve(m.ctx, &x, tc.nullLambda ? nullptr : &lambda, 0, tc.nullObj ? nullptr : &obj, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(rc, UM_RC_NULL_POINTER);
    // The code is also stored in the context, which is possible here because the handle itself is
    // good.
    EXPECT_EQ(m.ctx->returnCode, UM_RC_NULL_POINTER);
    EXPECT_NE(m.out.find(tc.message), std::string::npos) << m.out;
    EXPECT_EQ(x, 99.0);
    EXPECT_EQ(obj, 99.0);
    EXPECT_TRUE(m.seen.empty());
  }
}

TEST(DriverSolveEntry, OlderLoaderProblemWithoutModelStoreIsRefused) {
  UM_context* ctx = ULM_new();
  ASSERT_NE(ctx, nullptr);
  std::string out;
  // The lambda's comma expression appends the text and then yields 0, the return value of the
  // callback.
  ASSERT_EQ(UM_set_puts_callback(
                ctx, [](const char* s, void* u) { return *static_cast<std::string*>(u) += s, 0; }, &out),
            0);
  const double lo[2] = {0.0, 0.0}, up[2] = {1.0, 1.0};
  // The problem is set up by this one call, with no callback registered, and that is what the
  // solve must refuse with a callback error.
  ASSERT_EQ(ULM_init_problem(ctx, 2, 0, 1, lo, up, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr,
                             nullptr, nullptr, nullptr),
            0);
  double x[2] = {}, lambda[2] = {}, obj = 0.0;
  EXPECT_EQ(ULM_solve(ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            UM_RC_CALLBACK_ERR);
  EXPECT_NE(out.find("ERROR: Callback structure undefined.\n"), std::string::npos) << out;
  EXPECT_EQ(ULM_free(&ctx), 0);
}

TEST(DriverSolveEntry, InvalidHandleIsNeverWrittenInto) {
  // The other pointers are null as well, yet the answer is the bad handle code, so the handle is
  // judged before the arguments.
  EXPECT_EQ(ULM_solve(nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            UM_RC_BAD_KCPTR);
  // A zero-filled block is a foreign handle: its bytes must stay as they are.
  auto* foreign = static_cast<UM_context*>(std::calloc(1, sizeof(UM_context)));
  ASSERT_NE(foreign, nullptr);
  // A recognisable value: the other refusals in these tests store their code in this field, and
  // for a foreign block that write must not happen.
  foreign->returnCode = 12345;
  double x = 0.0;
  double lambda = 0.0;
  double obj = 7.0;
  EXPECT_EQ(ULM_solve(foreign, &x, &lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            UM_RC_BAD_KCPTR);
  EXPECT_EQ(foreign->returnCode, 12345);
  EXPECT_EQ(obj, 7.0);
  // The block came from calloc and was never a real context, so it goes back through free and not
  // through ULM_free.
  std::free(foreign);
}

TEST(DriverSolveEntry, SecondEntryWithoutResetIsRefused) {
  OneVar m;
  m.bounds(0.0, 1.0);
  // Algorithm -1 stops after presolve and returns 1, which reaches the finished state without any
  // iterations.
  ASSERT_EQ(UM_set_int_param(m.ctx, kAlgorithm, -1), 0);
  ASSERT_EQ(UM_solve(m.ctx), 1);
  // The finished solve left request code 5: a direct re-entry is refused
  // and changes nothing but the return code.
  const size_t evals = m.seen.size();
  double x = m.ctx->x[0];
  double lambda[1] = {0.0};
  // A value the objective cannot take, since a square is never negative; finding it unchanged
  // shows that obj was not written.
  double obj = -3.0;
  EXPECT_EQ(ULM_solve(m.ctx, &x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            UM_RC_ILLEGAL_CALL);
  EXPECT_EQ(m.ctx->returnCode, UM_RC_ILLEGAL_CALL);
  EXPECT_EQ(obj, -3.0);
  EXPECT_EQ(m.seen.size(), evals);
}

TEST(DriverSolveEntry, PresolveOnlyReturnsTheAnalysisWithoutIterating) {
  OneVar m;
  m.bounds(0.0, 1.0);
  m.start(0.25);
  ASSERT_EQ(UM_set_int_param(m.ctx, kAlgorithm, -1), 0);
  EXPECT_EQ(UM_solve(m.ctx), 1);
  // Starts at -1, so the 0 expected below must have been written by the getter.
  int iters = -1;
  ASSERT_EQ(UM_get_number_iters(m.ctx, &iters), 0);
  EXPECT_EQ(iters, 0);
  // Only the entry's start-point evaluation ran, at the user's point.
  ASSERT_FALSE(m.seen.empty());
  // The box [0, 1] contains 0.25 well inside, so the start is not shifted and each recorded point
  // equals it.
  for (double x : m.seen) EXPECT_EQ(x, 0.25);
  EXPECT_EQ(m.ctx->algorithm, -1);
  // (0.25 - 0.7)^2 = 0.2025, the objective at the start, since no iteration moved the point.
  EXPECT_TRUE(near(m.ctx->obj, 0.2025));
}

TEST(DriverSolveEntry, HonouredBoundsMoveTheStartInside) {
  OneVar m;
  m.bounds(0.0, 1.0);
  // The start lies exactly on the lower bound. With mid = 0.5 and up - mid = 0.5, the shifted
  // start is 0.5 - 0.1 * 0.5 = 0.45.
  m.start(0.0);
  ASSERT_EQ(UM_set_int_param(m.ctx, kHonorbnds, 1), 0);
  ASSERT_EQ(UM_solve(m.ctx), 0) << m.out;
  // Must be an ASSERT: the next check reads seen[0], which does not exist in an empty list.
  ASSERT_GE(m.seen.size(), 1u);
  // Honoured bounds hold strictly from the first evaluation on: the start
  // moves to mid - 0.1 (up - mid) for a box of width 1.
  EXPECT_TRUE(near(m.seen[0], 0.45)) << m.seen[0];
  for (double v : m.seen) EXPECT_TRUE(v > 0.0 && v < 1.0) << v;
  // The user's option stays as given.
  EXPECT_EQ(m.ctx->honorbnds, 1);
  EXPECT_TRUE(near(m.ctx->x[0], 0.7, 1e-6, 1e-6));
  EXPECT_TRUE(m.optimal({0.0}, {1.0}, 0.0));
}

TEST(DriverSolveEntry, UndefinedObjectiveTriesPerturbedPointsAndDoesNotLatch) {
  OneVar m;
  m.nanObjective = true;
  m.bounds(-10.0, 10.0);
  // The start is well inside a wide box, so bounds play no part in the failure: the objective is
  // undefined at every point tried.
  m.start(1.0);
  EXPECT_EQ(UM_solve(m.ctx), UM_RC_EVAL_ERR);
  EXPECT_NE(m.out.find("WARNING: Could not evaluate objective or constraints at the initial point.\n"
                       "         Trying perturbed initial points.\n"),
            std::string::npos)
      << m.out;
  EXPECT_NE(m.out.find("ERROR: Could not evaluate objective or constraints at the initial point.\n"),
            std::string::npos);
  EXPECT_EQ(m.ctx->illegalCallLatch, 0);
  // An evaluation failure is not fatal: the model can be solved again.
  m.out.clear();
  EXPECT_EQ(UM_solve(m.ctx), UM_RC_EVAL_ERR);
}

TEST(DriverSolveEntry, GradientFailureSwitchesPresolveOffAndDoesNotLatch) {
  OneVar m;
  m.failGradient = true;
  m.bounds(-10.0, 10.0);
  m.start(1.0);
  EXPECT_EQ(UM_solve(m.ctx), UM_RC_EVAL_ERR);
  EXPECT_TRUE(m.printed("WARNING: Evaluation error in Ulmora presolver.\n"
                        "         No presolve will be applied.\n"))
      << m.out;
  // This repair changes the option itself.
  EXPECT_EQ(m.ctx->presolve, 0);
  EXPECT_EQ(m.ctx->illegalCallLatch, 0);
  // presolve is already 0 when this second solve begins, and it still ends with the evaluation
  // error, so the failure does not depend on the presolver.
  EXPECT_EQ(UM_solve(m.ctx), UM_RC_EVAL_ERR);
}

// min x0 + 2 x1 + x2 with x0 + x1 = 1 and x1 + x2 >= 0.5, x0 fixed at 1 and
// x1 at 0: presolve removes both, which empties the equality (value 1, kept
// as satisfied). The optimum is x = (1, 0, 0.5), objective 1.5, at every
// presolve level: the rows' coefficients are known to each analysis, and the
// bound multipliers rebuilt for the fixed variables close the stationarity
// g + J'lambda_c + lambda_b = 0.
TEST(DriverSolveEntry, FixedVariablesEmptyingARowAtEveryPresolveLevel) {
  struct Case {
    const char* name;
    int presolve, level;
  };
  // Every row must give the same answer; the levels only change which analysis removes the fixed
  // variables.
  const Case cases[] = {{"level 0", 1, 0}, {"level 1", 1, 1}, {"level 2", 1, 2}, {"presolve off", 0, -1}};
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    ModelFixture m(3);
    // The order is x0, x1, x2. Equal bounds fix the first two, and 1 + 0 = 1 already satisfies the
    // equality. What remains is x2 >= 0.5 at cost 1, so the objective is 1 + 0 + 0.5 = 1.5.
    const double lo[3] = {1.0, 0.0, 0.0}, up[3] = {1.0, 0.0, 10.0}, cost[3] = {1.0, 2.0, 1.0};
    ASSERT_EQ(UM_set_var_lobnds_all(m, lo), 0);
    ASSERT_EQ(UM_set_var_upbnds_all(m, up), 0);
    const int eq = m.addCon(1.0, 1.0), cover = m.addCon(0.5, 1e20);
    ASSERT_EQ(UM_add_con_linear_term(m, eq, 0, 1.0), 0);
    ASSERT_EQ(UM_add_con_linear_term(m, eq, 1, 1.0), 0);
    ASSERT_EQ(UM_add_con_linear_term(m, cover, 1, 1.0), 0);
    ASSERT_EQ(UM_add_con_linear_term(m, cover, 2, 1.0), 0);
    for (int j = 0; j < 3; ++j) ASSERT_EQ(UM_add_obj_linear_term(m, j, cost[j]), 0);
    ASSERT_EQ(UM_set_int_param_by_name(m, "presolve", tc.presolve), 0);
    ASSERT_EQ(UM_set_int_param_by_name(m, "presolve_level", tc.level), 0);
    EXPECT_EQ(UM_solve(m), 0) << m.out.text;
    int status = 0;
    // lambda holds two row multipliers followed by three bound multipliers, five in all.
    double obj = 0.0, x[3] = {0, 0, 0}, lambda[5] = {0, 0, 0, 0, 0};
    ASSERT_EQ(UM_get_solution(m, &status, &obj, x, lambda), 0);
    EXPECT_PRED_FORMAT4(isNear, obj, 1.5, 1e-6, 1e-6);
    expectAllNear({x[0], x[1], x[2]}, {1.0, 0.0, 0.5}, 1e-6, 1e-6);
    const check::Problem pb =
        check::fromTerms(3, {lo[0], lo[1], lo[2]}, {up[0], up[1], up[2]}, {1.0, 0.5}, {1.0, check::kInf}, 0.0,
                         {cost[0], cost[1], cost[2]}, {}, {{0, 0, 1.0}, {0, 1, 1.0}, {1, 1, 1.0}, {1, 2, 1.0}}, {});
    EXPECT_TRUE(check::answerIsOptimal(pb, check::readAnswer(m, 3, 2), 1.5, 1e-6));
    // Rows: eq (x0, x1), cover (x1, x2); then one bound multiplier per variable.
    const double stationarity[3] = {cost[0] + lambda[0] + lambda[2], cost[1] + lambda[0] + lambda[1] + lambda[3],
                                    cost[2] + lambda[1] + lambda[4]};
    // Only the sums are checked, because the multipliers are not unique. x2 = 0.5 is off its
    // bounds, so lambda[4] is 0 and lambda[1] is -1. With lambda[0] = 0, lambda[2] = -1 and
    // lambda[3] = -1 close the other two sums, and another lambda[0] just shifts both.
    for (double r : stationarity) EXPECT_PRED_FORMAT4(isNear, r, 0.0, 1e-6, 0.0);
  }
}

TEST(DriverSolveEntry, DerivativeCheckRequests) {
  {
    SCOPED_TRACE("skipped for finite differences, then finished");
    OneVar m(false);
    ASSERT_EQ(UM_set_int_param(m.ctx, kDerivcheck, 1), 0);
    // The request to stop after the check holds even when the check was skipped: the solve ends
    // with the terminate code and never evaluates the objective.
    ASSERT_EQ(UM_set_int_param(m.ctx, kDerivcheckTerminate, 2), 0);
    EXPECT_EQ(UM_solve(m.ctx), UM_RC_DERIV_CHECK_TERMINATE);
    EXPECT_TRUE(m.printed("WARNING: Ulmora derivative checker currently only works when ALL derivatives\n"
                          "         are user provided. Some derivatives are not user provided.\n"
                          "         Skipping the derivative check.\n"))
        << m.out;
    EXPECT_TRUE(m.printed("EXIT: Derivative check finished.\n"));
    EXPECT_TRUE(m.seen.empty());
  }
  {
    SCOPED_TRACE("checked at a generated point, then solved");
    // No start is given, so the check has to generate its own point, as the message below says.
    OneVar m;
    ASSERT_EQ(UM_set_int_param(m.ctx, kDerivcheck, 1), 0);
    EXPECT_EQ(UM_solve(m.ctx), 0);
    // Empty bound lists describe a free variable, so the minimum is the unconstrained one with
    // value 0.
    EXPECT_TRUE(m.optimal({}, {}, 0.0));
    EXPECT_TRUE(m.printed("Derivative check performed at randomly generated 'x' point.\n")) << m.out;
    EXPECT_TRUE(m.printed("Derivative check passed.\n")) << m.out;
  }
  {
    SCOPED_TRACE("a failed gradient evaluation ends the check and the solve");
    OneVar m;
    m.failGradient = true;
    ASSERT_EQ(UM_set_int_param(m.ctx, kDerivcheck, 1), 0);
    // The same failing gradient gives UM_RC_EVAL_ERR when no check is requested. Here the check
    // meets it first and its own code is returned.
    EXPECT_EQ(UM_solve(m.ctx), UM_RC_DERIV_CHECK_FAILED);
    EXPECT_TRUE(m.printed("WARNING: Evaluation error in derivative check.\n"
                          "         Terminating derivative check.\n"))
        << m.out;
    EXPECT_FALSE(m.printed("Derivative check passed.\n"));
  }
}

struct DriverStartInsideBounds : CapturedContextTest {};

TEST_F(DriverStartInsideBounds, KnownShifts) {
  // A bound start in the unit box goes to 0.5 - 0.05 = 0.45 or 0.5 + 0.05 = 0.55. In the wide box
  // that rule would give 4.5, but the point moves only 0.99 from its bound: 0.99, 9.01, and 3.99
  // above a bound of 3. Without honoured bounds the start may stay on a bound, but a fixed
  // variable is still set to its value, 5 to 2.
  const struct {
    const char* name;
    double lo, up, x;
    int honor;
    double expected;
    int moved;
  } cases[] = {
      {"unit box at lower bound", 0.0, 1.0, 0.0, 1, 0.45, 1},
      {"unit box at upper bound", 0.0, 1.0, 1.0, 2, 0.55, 1},
      {"wide box at lower bound", 0.0, 10.0, 0.0, 1, 0.99, 1},
      {"wide box at upper bound", 0.0, 10.0, 10.0, 1, 9.01, 1},
      {"lower bound only", 3.0, 1e30, 3.0, 1, 3.99, 1},
      {"not honoured", 0.0, 1.0, 0.0, 0, 0.0, 0},
      {"fixed variable, not honoured", 2.0, 2.0, 5.0, 0, 2.0, 1},
      {"already inside", 0.0, 10.0, 5.0, 1, 5.0, 0},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // The function changes the point in place, so it works on a copy of the constant table entry.
    double x = tc.x;
    const int32_t honor = tc.honor;
    // The return value is compared as well: 1 when the point was changed, 0 when it was left
    // alone.
    EXPECT_EQ(startInsideBounds(ctx, 1, &x, &tc.lo, &tc.up, &honor), tc.moved);
    EXPECT_TRUE(near(x, tc.expected)) << x;
  }
}

}  // namespace

namespace {

struct TeamSeen {
  std::vector<int> teams;
  static int func(UM_context*, UMCB*, const UMCBrequest* req, UMCBresult* res, void* user) {
    // Asks OpenMP from inside the callback, so the entry is the team size in force during the
    // solve, not before or after it.
    static_cast<TeamSeen*>(user)->teams.push_back(omp_get_max_threads());
    *res->obj = (req->x[0] - 0.7) * (req->x[0] - 0.7);
    return 0;
  }
};

}  // namespace

// The solve runs with the team size it chose, on its second solve too, and
// the host finds its own OpenMP and BLAS settings after each call.
TEST(DriverSolveEntry, HostThreadSettingsArePutBackAfterEachSolve) {
  // These settings outlive the test within the process, so the originals are kept and restored at
  // the end.
  const int hostTeam = omp_get_max_threads();
  const int hostDynamic = omp_get_dynamic();
  const int hostLevels = omp_get_max_active_levels();
  // The three values stand for a host's own choice. 5 differs from the 2 requested for the solve
  // below, so a team size left behind by the solve would show.
  omp_set_num_threads(5);
  omp_set_dynamic(1);
  omp_set_max_active_levels(3);

  OneVar m(/*withGradient=*/true);
  TeamSeen seen;
  UMCB* cb = nullptr;
  UM_context* ctx = nullptr;
  ASSERT_EQ(UM_new(&ctx), 0);
  ASSERT_EQ(UM_add_vars(ctx, 1, nullptr), 0);
  ASSERT_EQ(UM_add_eval_callback(ctx, 1, 0, nullptr, TeamSeen::func, &cb), 0);
  ASSERT_EQ(UM_set_cb_user_params(ctx, cb, &seen), 0);
  ASSERT_EQ(UM_set_int_param_by_name(ctx, "outlev", 0), 0);
  ASSERT_EQ(UM_set_int_param_by_name(ctx, "numthreads", 2), 0);
  for (int solve = 0; solve < 2; ++solve) {
    SCOPED_TRACE(solve);
    // Emptied before each solve, so the second pass cannot succeed on the entries of the first.
    seen.teams.clear();
    if (solve == 1) {
      double x0 = 3.0;
      ASSERT_EQ(UM_set_var_primal_init_values_all(ctx, &x0), 0);
    }
    ASSERT_EQ(UM_solve(ctx), 0);
    ASSERT_FALSE(seen.teams.empty());
    // Each call must see the requested 2 and not the host's 5, in the second solve as in the
    // first.
    for (int t : seen.teams) EXPECT_EQ(t, 2);
    // The host's settings must be back as soon as UM_solve returns, before the context is freed.
    EXPECT_EQ(omp_get_max_threads(), 5);
    EXPECT_EQ(omp_get_dynamic(), 1);
    EXPECT_EQ(omp_get_max_active_levels(), 3);
  }
  EXPECT_EQ(UM_free(&ctx), 0);
  omp_set_num_threads(hostTeam);
  omp_set_dynamic(hostDynamic);
  omp_set_max_active_levels(hostLevels);
}
