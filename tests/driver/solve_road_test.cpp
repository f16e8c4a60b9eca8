// The continuous solve road end to end through UM_solve and ULM_solve:
// HS71 and its maximisation twin with KKT checks, start-point failures and
// early stops seen by the user's callback, the automatic-option report of a
// whole solve, the older entry with restart, re-solves after model changes
// and undefined functions at the presolved start point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "driver/continuous_solve.h"
#include "models/model_table.h"
#include "models/test_model.h"
#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "support/tolerance.h"
#include "ulmora.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Printed {
  std::string text;
  static int callback(const char* s, void* user) {
    static_cast<Printed*>(user)->text += s;
    return 0;
  }
  bool has(const std::string& s) const { return text.find(s) != std::string::npos; }
};

// ---- HS71 -------------------------------------------------------------------

struct Hs71Result {
  int rc = 1, status = 1;
  double obj = 0.0;
  double x[4] = {};
  double lambda[6] = {};  // c0, c1, then the four bounds
};

TEST(SolveRoad, Hs71AndItsMaximisationTwinAgreeWithKktPoints) {
  const struct {
    const char* name;
    double sign;
  } cases[] = {{"minimise", 1.0}, {"maximise -f", -1.0}};
  const models::Model hs71 = models::findModel("HS71");
  Hs71Result res[2];
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(cases[k].name);
    models::CallbackData data;
    ModelFixture fixture;
    UM_context* ctx = fixture.ctx;
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "outlev", 0), 0);
    ASSERT_EQ(models::buildModel(ctx, hs71, cases[k].sign < 0, &data), 0);
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "algorithm", 1), 0);
    Hs71Result& r = res[k];
    r.rc = UM_solve(ctx);
    EXPECT_EQ(UM_get_solution(ctx, &r.status, &r.obj, r.x, r.lambda), 0);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(check::answerIsOptimal(check::fromModel(hs71, cases[k].sign < 0), check::readAnswer(ctx, 4, 2),
                                       cases[k].sign * hs71.fstar, 1e-6));
    EXPECT_TRUE(near(r.obj, cases[k].sign * hs71.fstar, 0.0, 1e-6)) << r.obj;

    // KKT in the user's problem: grad f_user + J^T lambda_c + lambda_x = 0.
    std::vector<double> g, jac;
    models::evalModelGradient(hs71, r.x, g, jac);
    for (int j = 0; j < 4; ++j) {
      const double res_j = cases[k].sign * g[j] + jac[j] * r.lambda[0] + jac[4 + j] * r.lambda[1] + r.lambda[2 + j];
      EXPECT_TRUE(near(res_j, 0.0, 1e-6, 0.0)) << "stationarity of x" << j << ": " << res_j;
    }
    const double c0 = r.x[0] * r.x[1] * r.x[2] * r.x[3];
    const double c1 = r.x[0] * r.x[0] + r.x[1] * r.x[1] + r.x[2] * r.x[2] + r.x[3] * r.x[3];
    EXPECT_GE(c0, 25.0 - 1e-6);
    EXPECT_TRUE(near(c1, 40.0, 1e-6, 1e-8));
    // The product constraint is active at its lower bound: its multiplier
    // is <= 0 in a minimisation, >= 0 in a maximisation.
    EXPECT_TRUE(near(c0, 25.0, 1e-6, 1e-8));
    EXPECT_LT(cases[k].sign * r.lambda[0], 0.0);
    // x0 sits at its lower bound 1; the others are inside with zero multipliers.
    EXPECT_TRUE(near(r.x[0], 1.0, 1e-6, 0.0));
    EXPECT_LE(cases[k].sign * r.lambda[2], 1e-8);
    for (int j = 1; j < 4; ++j) EXPECT_TRUE(near(r.lambda[2 + j], 0.0, 1e-6, 0.0)) << j;
  }
  // The twin: same point, negated objective, negated multipliers.
  for (int j = 0; j < 4; ++j) EXPECT_TRUE(near(res[1].x[j], res[0].x[j], 1e-6, 1e-6)) << j;
  EXPECT_TRUE(near(res[1].obj, -res[0].obj, 0.0, 1e-9));
  for (int k = 0; k < 6; ++k) EXPECT_TRUE(near(res[1].lambda[k], -res[0].lambda[k], 1e-6, 1e-5)) << k;
}

// ---- start point: the objective callback's view -----------------------------

// One variable, objective by callback; every point it sees is recorded.
struct Watched {
  UM_context* ctx = nullptr;
  Printed out;
  std::vector<double> seen;
  double (*objective)(double) = nullptr;

  static int func(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void* user) {
    auto* self = static_cast<Watched*>(user);
    self->seen.push_back(rq->x[0]);
    *rs->obj = self->objective(rq->x[0]);
    return 0;
  }
  explicit Watched(double (*f)(double), double lo, double up, double x0) : objective(f) {
    EXPECT_EQ(UM_new(&ctx), 0);
    EXPECT_EQ(UM_set_puts_callback(ctx, Printed::callback, &out), 0);
    EXPECT_EQ(UM_add_vars(ctx, 1, nullptr), 0);
    UMCB* cb = nullptr;
    EXPECT_EQ(UM_add_eval_callback(ctx, 1, 0, nullptr, func, &cb), 0);
    EXPECT_EQ(UM_set_cb_user_params(ctx, cb, this), 0);
    EXPECT_EQ(UM_set_var_lobnd(ctx, 0, lo), 0);
    EXPECT_EQ(UM_set_var_upbnd(ctx, 0, up), 0);
    EXPECT_EQ(UM_set_var_primal_init_value(ctx, 0, x0), 0);
  }
  ~Watched() { EXPECT_EQ(UM_free(&ctx), 0); }
  Watched(const Watched&) = delete;
  Watched& operator=(const Watched&) = delete;
};

TEST(SolveRoad, UndefinedObjectiveTriesTenFurtherDistinctPoints) {
  Watched w([](double) { return kNaN; }, -10.0, 10.0, 1.0);
  EXPECT_EQ(UM_solve(w.ctx), UM_RC_EVAL_ERR);
  EXPECT_TRUE(w.out.has("WARNING: Could not evaluate objective or constraints at the initial point.\n"
                        "         Trying perturbed initial points.\n"))
      << w.out.text;
  EXPECT_TRUE(w.out.has("ERROR: Could not evaluate objective or constraints at the initial point.\n"
                        "       Objective function undefined at the initial point.\n"))
      << w.out.text;
  // The user's point (tried by each stage that evaluates it), then ten
  // further points, all different, inside the bounds.
  ASSERT_GE(w.seen.size(), 11u);
  const size_t firstRetry = w.seen.size() - 10;
  for (size_t k = 0; k < firstRetry; ++k) EXPECT_EQ(w.seen[k], 1.0) << k;
  const std::set<double> retries(w.seen.begin() + static_cast<std::ptrdiff_t>(firstRetry), w.seen.end());
  EXPECT_EQ(retries.size(), 10u);
  EXPECT_EQ(retries.count(1.0), 0u);
  for (double x : retries) {
    EXPECT_GE(x, -10.0);
    EXPECT_LE(x, 10.0);
  }
}

TEST(SolveRoad, HonouredBoundsHoldAtEveryPointTheCallbackSees) {
  Watched w([](double x) { return (x - 0.7) * (x - 0.7); }, 0.0, 1.0, 0.0);
  ASSERT_EQ(UM_set_int_param_by_name(w.ctx, "honorbnds", 1), 0);
  ASSERT_EQ(UM_solve(w.ctx), 0) << w.out.text;
  ASSERT_GE(w.seen.size(), 1u);
  // The first evaluation is already inside: mid - 0.1 (up - mid).
  EXPECT_TRUE(near(w.seen[0], 0.45)) << w.seen[0];
  for (double x : w.seen) {
    EXPECT_GT(x, 0.0);
    EXPECT_LT(x, 1.0);
  }
  double x = -1.0;
  ASSERT_EQ(UM_get_var_primal_value(w.ctx, 0, &x), 0);
  EXPECT_TRUE(near(x, 0.7, 1e-6, 1e-6)) << x;
  const check::Problem pb = check::fromTerms(1, {0.0}, {1.0}, {}, {}, 0.49, {-1.4}, {{0, 0, 0, 1.0}}, {}, {});
  EXPECT_TRUE(check::answerIsOptimal(pb, check::readAnswer(w.ctx, 1, 0), 0.0, 1e-9));
}

TEST(SolveRoad, EarlyStopsAtTheStartPoint) {
  const struct {
    const char* name;
    int goal;
    double fstopval;
    int maxfevals;
    int code;
    const char* text;
  } cases[] = {
      {"maximise, fstopval 5 met by 7", 1, 5.0, -1, 0,
       "EXIT: Satisfactory solution found.\n"
       "      The solution estimate is feasible with objective >= 5.000000e+00\n"},
      {"maxfevals 1", 0, 1e100, 1, UM_RC_FEVAL_LIMIT_FEAS,
       "EXIT: Function evaluation limit reached. Current point is feasible.\n"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // f(x) = 7 - (x - 3)^2: 7 at the start 3.
    Watched w([](double x) { return 7.0 - (x - 3.0) * (x - 3.0); }, 0.0, 10.0, 3.0);
    ASSERT_EQ(UM_set_obj_goal(w.ctx, tc.goal), 0);
    ASSERT_EQ(UM_set_double_param_by_name(w.ctx, "fstopval", tc.fstopval), 0);
    ASSERT_EQ(UM_set_int_param_by_name(w.ctx, "maxfevals", tc.maxfevals), 0);
    EXPECT_EQ(UM_solve(w.ctx), tc.code);
    EXPECT_TRUE(w.out.has(tc.text)) << w.out.text;
    EXPECT_EQ(w.seen, std::vector<double>{3.0});
    int evals = -1;
    ASSERT_EQ(UM_get_number_FC_evals(w.ctx, &evals), 0);
    EXPECT_EQ(evals, 1);
    int status = 1;
    double obj = 0.0;
    double x = 0.0;
    double lambda = 0.0;
    ASSERT_EQ(UM_get_solution(w.ctx, &status, &obj, &x, &lambda), 0);
    EXPECT_EQ(status, tc.code);
    EXPECT_EQ(obj, 7.0);
    EXPECT_EQ(x, 3.0);
  }
}

// ---- small QP / LP fixtures -------------------------------------------------

// min (x0-1)^2 + (x1-2)^2 - 5 = x0^2 + x1^2 - 2 x0 - 4 x1, x0 + x1 <= 2,
// 0 <= x <= 10: x = (0.5, 1.5), objective -4.5.
void buildQp(UM_context* ctx) {
  ASSERT_EQ(UM_add_vars(ctx, 2, nullptr), 0);
  ASSERT_EQ(UM_add_cons(ctx, 1, nullptr), 0);
  const double lo[2] = {0.0, 0.0};
  const double up[2] = {10.0, 10.0};
  ASSERT_EQ(UM_set_var_lobnds_all(ctx, lo), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(ctx, up), 0);
  ASSERT_EQ(UM_set_con_upbnd(ctx, 0, 2.0), 0);
  const int vars[2] = {0, 1};
  const double ones[2] = {1.0, 1.0};
  ASSERT_EQ(UM_add_con_linear_struct_one(ctx, 2, 0, vars, ones), 0);
  ASSERT_EQ(UM_add_obj_quadratic_struct(ctx, 2, vars, vars, ones), 0);
  const double lin[2] = {-2.0, -4.0};
  ASSERT_EQ(UM_add_obj_linear_struct(ctx, 2, vars, lin), 0);
}

// buildQp for the check, with the changes of the re-solves: x0's upper
// bound, the row's constant and its coefficient of x1.
check::Problem qpProblem(double up0 = 10.0, double constant = 0.0, double coef1 = 1.0) {
  return check::withRowConstants(check::fromTerms(2, {0.0, 0.0}, {up0, 10.0}, {-check::kInf}, {2.0}, 0.0,
                                                  {-2.0, -4.0}, {{0, 0, 0, 1.0}, {0, 1, 1, 1.0}},
                                                  {{0, 0, 1.0}, {0, 1, coef1}}, {}),
                                 {constant});
}

void expectSolution(UM_context* ctx, double x0, double x1, double obj, const check::Problem& pb = qpProblem()) {
  EXPECT_TRUE(check::answerIsOptimal(pb, check::readAnswer(ctx, 2, 1), obj, 1e-7));
  int status = 1;
  double f = 0.0;
  double x[2] = {};
  double lambda[3] = {};
  ASSERT_EQ(UM_get_solution(ctx, &status, &f, x, lambda), 0);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(near(f, obj, 1e-7, 1e-7)) << f;
  EXPECT_TRUE(near(x[0], x0, 1e-6, 1e-6)) << x[0];
  EXPECT_TRUE(near(x[1], x1, 1e-6, 1e-6)) << x[1];
}

TEST(SolveRoad, AutomaticOptionsOfAConvexQpAreReportedInOrder) {
  ModelFixture fixture;
  UM_context* ctx = fixture.ctx;
  Printed out;
  ASSERT_EQ(UM_set_puts_callback(ctx, Printed::callback, &out), 0);
  buildQp(ctx);
  ASSERT_EQ(UM_set_int_param_by_name(ctx, "outlev", 4), 0);
  // Declared convex: the class the automatic rules key on.
  ASSERT_EQ(UM_set_int_param_by_name(ctx, "convex", 1), 0);
  ASSERT_EQ(UM_solve(ctx), 0) << out.text;
  expectSolution(ctx, 0.5, 1.5, -4.5);
  // The automatic choices of a convex QP with an inequality, each once and
  // in this order. Bound honouring is resolved after the report, so only
  // its line's place is checked.
  const char* const lines[] = {
      "Ulmora changing algorithm from AUTO to 1.\n",
      "Ulmora changing blasoption from AUTO to ",
      "Ulmora changing bar_initpt from AUTO to 1.\n",
      "Ulmora changing bar_murule from AUTO to 4.\n",
      "Ulmora changing bar_penaltycons from AUTO to 0.\n",
      "Ulmora changing bar_penaltyrule from AUTO to 2.\n",
      "Ulmora changing bar_switchrule from AUTO to 2.\n",
      "Ulmora changing hessopt from AUTO to 1.\n",
      "Ulmora changing honorbnds from AUTO to ",
      "Ulmora changing linesearch from AUTO to 1.\n",
      "Ulmora changing linsolver from AUTO to 2.\n",
  };
  size_t pos = 0;
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    const size_t at = out.text.find(line, pos);
    ASSERT_NE(at, std::string::npos) << out.text;
    EXPECT_EQ(out.text.find(line, at + 1), std::string::npos);
    pos = at;
  }
}

// A user scaling so extreme that a finite bound of x0 in [0, 10] would leave
// the finite range, or both bounds would meet, is dropped for that variable.
TEST(SolveRoad, ExtremeVariableScalingIsDroppedRatherThanFatal) {
  const struct {
    const char* name;
    double factor, centre;
  } cases[] = {{"huge centre", 1.0, 1e300}, {"centre beyond bndrange", 1.0, 1e20}, {"tiny factor", 1e-300, 0.0}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    ModelFixture fixture;
    UM_context* ctx = fixture.ctx;
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "outlev", 0), 0);
    // Presolve would drop x0 <= 10 as implied by the constraint; the case
    // is about a finite bound, so it stays.
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "presolveop_varbnd_drop_redundant", opt::presolveop_varbnd_drop_redundant::None), 0);
    buildQp(ctx);
    ASSERT_EQ(UM_set_var_scaling(ctx, 0, tc.factor, tc.centre), 0);
    // Twice: the second solve maps its start point with the same scaling.
    for (int solve = 0; solve < 2; ++solve) {
      EXPECT_EQ(UM_solve(ctx), 0) << "solve " << solve;
      EXPECT_TRUE(check::answerIsOptimal(qpProblem(), check::readAnswer(ctx, 2, 1), -4.5, 1e-7));
      double x[2] = {};
      ASSERT_EQ(UM_get_var_primal_values_all(ctx, x), 0);
      EXPECT_TRUE(near(x[0], 0.5, 1e-6, 1e-6) && near(x[1], 1.5, 1e-6, 1e-6)) << x[0] << " " << x[1];
    }
  }
}

// ---- older entry and restart -------------------------------------------------

TEST(SolveRoad, OlderEntrySolvesOnceThenNeedsARestart) {
  ModelFixture fixture;
  UM_context* ctx = fixture.ctx;
  ASSERT_EQ(UM_set_int_param_by_name(ctx, "outlev", 0), 0);
  buildQp(ctx);
  ASSERT_EQ(UM_update(ctx), 0);
  double x[2] = {};
  double lambda[3] = {};
  double obj = 0.0;
  ASSERT_EQ(ULM_solve(ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(check::answerIsOptimal(qpProblem(), {obj, {x, x + 2}, {lambda, lambda + 3}, {}}, -4.5, 1e-7));
  EXPECT_TRUE(near(obj, -4.5, 1e-7, 1e-7)) << obj;
  EXPECT_TRUE(near(x[0], 0.5, 1e-6, 1e-6) && near(x[1], 1.5, 1e-6, 1e-6)) << x[0] << " " << x[1];

  double obj2 = 123.0;
  EXPECT_EQ(ULM_solve(ctx, x, lambda, 0, &obj2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            UM_RC_ILLEGAL_CALL);
  EXPECT_EQ(obj2, 123.0);

  const double start[2] = {3.0, 0.2};
  ASSERT_EQ(ULM_restart(ctx, start, nullptr), 0);
  double x2[2] = {};
  ASSERT_EQ(ULM_solve(ctx, x2, lambda, 0, &obj2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(check::answerIsOptimal(qpProblem(), {obj2, {x2, x2 + 2}, {lambda, lambda + 3}, {}}, -4.5, 1e-7));
  EXPECT_TRUE(near(obj2, -4.5, 1e-7, 1e-7)) << obj2;
  EXPECT_TRUE(near(x2[0], 0.5, 1e-6, 1e-6) && near(x2[1], 1.5, 1e-6, 1e-6)) << x2[0] << " " << x2[1];
  // The constraint x0 + x1 <= 2 is active with multiplier 1 (upper bound: >= 0).
  EXPECT_TRUE(near(lambda[0], 1.0, 1e-6, 1e-6)) << lambda[0];
}

// ---- re-solves after model changes -------------------------------------------

TEST(SolveRoad, ResolveAfterAModelChangeFindsTheNewOptimum) {
  const struct {
    const char* name;
    void (*change)(UM_context*);
    double x0, x1, obj;
    check::Problem changed;
  } cases[] = {
      // x0 <= 0.2: x0 at its bound, x1 = 1.8 on the constraint;
      // 0.64 + 0.04 - 5.
      {"variable upper bound", [](UM_context* c) { ASSERT_EQ(UM_set_var_upbnd(c, 0, 0.2), 0); }, 0.2, 1.8, -4.32,
       qpProblem(0.2)},
      // x0 + x1 + 0.5 <= 2: projection of (1, 2) onto x0 + x1 = 1.5.
      {"constraint constant", [](UM_context* c) { ASSERT_EQ(UM_chg_con_constant(c, 0, 0.5), 0); }, 0.25, 1.25,
       -3.875, qpProblem(10.0, 0.5)},
      // x0 + 2 x1 <= 2: projection of (1, 2) onto x0 + 2 x1 = 2.
      {"linear coefficient", [](UM_context* c) { ASSERT_EQ(UM_chg_con_linear_term(c, 0, 1, 2.0), 0); }, 0.4, 0.8,
       -3.2, qpProblem(10.0, 0.0, 2.0)},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    ModelFixture fixture;
    UM_context* ctx = fixture.ctx;
    Printed out;
    ASSERT_EQ(UM_set_puts_callback(ctx, Printed::callback, &out), 0);
    buildQp(ctx);
    ASSERT_EQ(UM_solve(ctx), 0) << out.text;
    expectSolution(ctx, 0.5, 1.5, -4.5);
    tc.change(ctx);
    out.text.clear();
    EXPECT_EQ(UM_solve(ctx), 0) << out.text;
    expectSolution(ctx, tc.x0, tc.x1, tc.obj, tc.changed);
  }
}

// ---- undefined functions at the presolved start point --------------------------

// Two variables in [0, 1], start (0, 0), honoured bounds: the solve starts
// at the shifted point (0.45, 0.45). The callback's functions are defined
// at the user's start only (x0 = 0), so the shifted point and every
// perturbed retry fail. Constraint 0 is a linear singleton x0 <= 0.9 that
// presolve removes; constraint 1 comes from the callback.
struct ShiftedStart {
  bool objUndefined = false;
  static int func(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void* user) {
    const bool objBad = static_cast<ShiftedStart*>(user)->objUndefined;
    const double x0 = rq->x[0];
    const double undefinedHere = x0 > 0.0 ? kNaN : 0.0;
    *rs->obj = (x0 - 0.2) * (x0 - 0.2) + rq->x[1] + (objBad ? undefinedHere : 0.0);
    rs->c[0] = rq->x[1] + (objBad ? 0.0 : undefinedHere);
    return 0;
  }
  // Exact derivatives: finite differences would step off the defined point.
  static int grad(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void*) {
    rs->objGrad[0] = 2.0 * (rq->x[0] - 0.2);
    rs->objGrad[1] = 1.0;
    rs->jac[0] = 1.0;
    return 0;
  }
};

TEST(SolveRoad, UndefinedFunctionsAtThePresolvedStartPoint) {
  const struct {
    const char* name;
    bool objUndefined;
    const char* text;
  } cases[] = {
      {"objective", true,
       "ERROR: Could not evaluate objective or constraints at the initial point.\n"
       "       Objective function undefined at the initial point.\n"
       "       Please try a different initial point.\n"},
      {"constraint after a removed row", false,
       "ERROR: Could not evaluate objective or constraints at the initial point.\n"
       "       Constraint c[1] is undefined at the initial point.\n"
       "       Please try a different initial point.\n"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    ModelFixture fixture;
    UM_context* ctx = fixture.ctx;
    Printed out;
    ASSERT_EQ(UM_set_puts_callback(ctx, Printed::callback, &out), 0);
    ASSERT_EQ(UM_add_vars(ctx, 2, nullptr), 0);
    ASSERT_EQ(UM_add_cons(ctx, 2, nullptr), 0);
    const double lo[2] = {0.0, 0.0};
    const double up[2] = {1.0, 1.0};
    const double x0[2] = {0.0, 0.0};
    ASSERT_EQ(UM_set_var_lobnds_all(ctx, lo), 0);
    ASSERT_EQ(UM_set_var_upbnds_all(ctx, up), 0);
    ASSERT_EQ(UM_set_var_primal_init_values_all(ctx, x0), 0);
    ASSERT_EQ(UM_add_con_linear_term(ctx, 0, 0, 1.0), 0);
    ASSERT_EQ(UM_set_con_upbnd(ctx, 0, 0.9), 0);
    ASSERT_EQ(UM_set_con_upbnd(ctx, 1, 0.5), 0);
    ShiftedStart model;
    model.objUndefined = tc.objUndefined;
    const int cbCons[1] = {1};
    UMCB* cb = nullptr;
    ASSERT_EQ(UM_add_eval_callback(ctx, 1, 1, cbCons, ShiftedStart::func, &cb), 0);
    ASSERT_EQ(UM_set_cb_user_params(ctx, cb, &model), 0);
    const int jc[1] = {1};
    const int jv[1] = {1};
    ASSERT_EQ(UM_set_cb_grad(ctx, cb, -1, nullptr, 1, jc, jv, ShiftedStart::grad), 0);
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "honorbnds", 1), 0);
    EXPECT_EQ(UM_solve(ctx), UM_RC_EVAL_ERR) << out.text;
    // The retries come first and their report is what the user sees.
    EXPECT_TRUE(out.has("         Trying perturbed initial points.\n")) << out.text;
    EXPECT_TRUE(out.has(tc.text)) << out.text;
    // The singleton row really was removed before the reported one.
    EXPECT_TRUE(out.has("Ulmora presolve eliminated 0 variables and 1 constraint.\n")) << out.text;
  }
}

}  // namespace
