// The barrier forms through the evaluation layer and the presolve maps: a
// model built with the public calls, loaded and presolved (presolve and
// scaling off, so the presolved problem is the model itself).
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "barrier/barrier_fixture.h"
#include "presolve/presolve.h"
#include "ulmora.h"

namespace {

// f = exp(x0) + x0 x1^2; c0 = x0^2 + sin(x1) >= 0.5; c1 = x0 x1 <= 3;
// -1 <= x0 <= 2, x1 free. Dense first derivatives; the Jacobian by rows.
struct Routines {
  int nanGradient = -1;  // objective-gradient entry returned as NaN
  int nanJacobian = -1;  // Jacobian entry returned as NaN
  bool failValues = false;  // values end with an evaluation error
};

int routines(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void* user) {
  const Routines* r = static_cast<const Routines*>(user);
  const double x0 = rq->x[0], x1 = rq->x[1];
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (rq->type == EVALFC) {
    if (r->failValues) return UM_RC_EVAL_ERR;
    *rs->obj = std::exp(x0) + x0 * x1 * x1;
    rs->c[0] = x0 * x0 + std::sin(x1);
    rs->c[1] = x0 * x1;
    return 0;
  }
  if (rq->type == EVALGA) {
    rs->objGrad[0] = std::exp(x0) + x1 * x1;
    rs->objGrad[1] = 2.0 * x0 * x1;
    rs->jac[0] = 2.0 * x0;
    rs->jac[1] = std::cos(x1);
    rs->jac[2] = x1;
    rs->jac[3] = x0;
    if (r->nanGradient >= 0) rs->objGrad[r->nanGradient] = nan;
    if (r->nanJacobian >= 0) rs->jac[r->nanJacobian] = nan;
    return 0;
  }
  return -1;
}

// A loaded, presolved model with the interior-point layout on it.
struct EvalFixture {
  Routines r;
  std::unique_ptr<BarrierFixture> fx;

  explicit EvalFixture(int hessopt, bool named = false) {
    UM_context* ctx = nullptr;
    EXPECT_EQ(UM_new(&ctx), 0);
    EXPECT_EQ(UM_add_vars(ctx, 2, nullptr), 0);
    EXPECT_EQ(UM_add_cons(ctx, 2, nullptr), 0);
    EXPECT_EQ(UM_set_var_lobnd(ctx, 0, -1.0), 0);
    EXPECT_EQ(UM_set_var_upbnd(ctx, 0, 2.0), 0);
    EXPECT_EQ(UM_set_con_lobnd(ctx, 0, 0.5), 0);
    EXPECT_EQ(UM_set_con_upbnd(ctx, 1, 3.0), 0);
    if (named) {
      const char* xn[] = {"speed", "angle"};
      const char* cn[] = {"energy", "budget"};
      EXPECT_EQ(UM_set_var_names_all(ctx, xn), 0);
      EXPECT_EQ(UM_set_con_names_all(ctx, cn), 0);
    }
    const int cons[] = {0, 1};
    UMCB* cb = nullptr;
    EXPECT_EQ(UM_add_eval_callback(ctx, 1, 2, cons, routines, &cb), 0);
    EXPECT_EQ(UM_set_cb_grad(ctx, cb, -1, nullptr, -2, nullptr, nullptr, routines), 0);
    EXPECT_EQ(UM_set_cb_user_params(ctx, cb, &r), 0);
    ctx->presolve = 0;
    ctx->scale = 0;
    ctx->eff.hessopt = hessopt;
    EXPECT_EQ(UM_update(ctx), 0);
    ctx->findiffErrBound = 2.220446049250313e-16;
    ctx->findiffCurvFactor = 1.0;
    ctx->returnCode = 0;
    EXPECT_EQ(presolveAnalyze(ctx), 1);
    TestProblem options;
    options.hessopt = hessopt;
    fx = std::make_unique<BarrierFixture>(ctx, options);
    fx->ctx->outlev = 1;
  }
  UM_context* ctx() { return fx->ctx; }
  BarrierState* bar() { return fx->bar; }
};

TEST(BarrierEval, LayoutOfTheLoadedModel) {
  EvalFixture e(1);
  // x0, x1; slacks of c0 and c1; bound slacks of x0 >= -1 and x0 <= 2.
  EXPECT_EQ(e.fx->P(), 6);
  EXPECT_EQ(e.fx->S(), 4);
  EXPECT_EQ(e.bar()->barRowIsUpper[1], 1);
}

// Values at a point: the model's functions, through the evaluation layer.
TEST(BarrierEval, ValuesAtAPoint) {
  EvalFixture e(1);
  UM_context* ctx = e.ctx();
  const std::vector<double> x = {0.5, 1.0, 0.25, 1.5, 1.0, 1.0};
  for (int i = 0; i < 6; ++i) ctx->barX[i] = x[i];
  e.bar()->mu = 0.5;
  std::vector<double> c(4);
  double obj = 0;
  ASSERT_EQ(barrierComputeFC(ctx, x.data(), &obj, c.data()), 0);
  const double c0 = 0.25 + std::sin(1.0);
  EXPECT_TRUE(near(c[0], (c0 - 0.5) - 0.25, 1e-15, 1e-14));
  EXPECT_TRUE(near(c[1], (3.0 - 0.5) - 1.5, 1e-15, 1e-14));
  EXPECT_TRUE(near(c[2], (0.5 + 1.0) - 1.0, 1e-15, 1e-14));
  EXPECT_TRUE(near(c[3], (2.0 - 0.5) - 1.0, 1e-15, 1e-14));
  const double f = std::exp(0.5) + 0.5;
  EXPECT_TRUE(near(obj, f - 0.5 * (std::log(0.25) + std::log(1.5)), 1e-14, 1e-14)) << obj;
}

// An evaluation limit leaves the values incomplete: the step ends with the
// limit's code.
TEST(BarrierEval, EvaluationLimitEndsTheStep) {
  EvalFixture e(1);
  UM_context* ctx = e.ctx();
  ctx->maxfevals = 1;
  const std::vector<double> x = {0.5, 1.0, 0.25, 1.5, 1.0, 1.0};
  for (int i = 0; i < 6; ++i) ctx->barX[i] = x[i];
  std::vector<double> c(4);
  double obj = 0;
  EXPECT_EQ(barrierComputeFC(ctx, x.data(), &obj, c.data()), 1);
  EXPECT_TRUE(ctx->returnCode == UM_RC_FEVAL_LIMIT_FEAS || ctx->returnCode == UM_RC_FEVAL_LIMIT_INFEAS)
      << ctx->returnCode;
}

// After an evaluation error the variables that the iterate keeps well
// inside their bounds must stay inside from then on.
TEST(BarrierEval, EvaluationErrorMarksVariablesToHonourTheirBounds) {
  struct Case {
    std::string name;
    double x0;
    int marked;
  };
  for (const Case& c : {Case{"well inside", 0.5, 1}, Case{"within 1e-4 of a bound", 2.0 - 5e-5, 0}}) {
    SCOPED_TRACE(c.name);
    EvalFixture e(1);
    UM_context* ctx = e.ctx();
    e.r.failValues = true;
    const std::vector<double> x = {0.5, 1.0, 0.25, 1.5, 1.0, 1.0};
    for (int i = 0; i < 6; ++i) ctx->barX[i] = x[i];
    ctx->barX[0] = c.x0;
    std::vector<double> cOut(4);
    double obj = 0;
    EXPECT_EQ(barrierComputeFC(ctx, x.data(), &obj, cOut.data()), 0);
    EXPECT_EQ(ctx->inEvalCallback, 0);
    EXPECT_EQ(ctx->pre_honorBnds[0], c.marked);
    EXPECT_EQ(ctx->pre_honorBnds[1], 1);  // free: inside its infinite bounds
    EXPECT_EQ(ctx->eff.honorbnds, 1);
  }
}

TEST(BarrierEval, UndefinedDerivativesAreReported) {
  struct Case {
    std::string name;
    bool named;
    int nanGradient, nanJacobian;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"gradient entry", false, 1, -1,
       {"\nERROR: Objective gradient element objGrad[1]\n", "       is undefined at the current point.\n",
        "       No further progress can be made.\n"}},
      {"gradient entry of a named variable", true, 0, -1,
       {"\nERROR: Objective gradient element objGrad[0]\n", "       (corresponding to named variable speed)\n"}},
      {"Jacobian entry", false, -1, 2,
       {"\nERROR: Jacobian element jac[2] corresponding to\n", "       Row Index           1,",
        " Column Index         0,\n", "       is undefined at the current point.\n"}},
      {"Jacobian entry of a named problem", true, -1, 1,
       {"\nERROR: Jacobian element jac[1] corresponding to\n", "       Row Index             energy,",
        " Column Index            angle,\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EvalFixture e(1, c.named);
    e.r.nanGradient = c.nanGradient;
    e.r.nanJacobian = c.nanJacobian;
    UM_context* ctx = e.ctx();
    const std::vector<double> x = {0.5, 1.0, 0.25, 1.5, 1.0, 1.0};
    std::vector<double> grad(6), jac(e.bar()->barNnzJ), norms(4);
    double norm;
    EXPECT_EQ(barrierComputeGA(ctx, x.data(), grad.data(), &norm, jac.data(), norms.data()), 1);
    EXPECT_EQ(ctx->returnCode, UM_RC_EVAL_ERR);
    for (const std::string& line : c.lines) EXPECT_NE(e.fx->cap.text.find(line), std::string::npos) << line;
  }
}

// Finite-difference products of the gradient of the Lagrangian against the
// Hessian of w f - sum lambda_r row_r written out by hand.
TEST(BarrierEval, FiniteDifferenceProductsMatchTheLagrangianHessian) {
  struct Case {
    std::string name;
    std::vector<double> x;
    std::vector<double> lambda;  // rows: c0, c1, bounds of x0
    std::vector<double> v;
  };
  const std::vector<Case> cases = {
      {"interior point", {0.5, 1.0, 0.25, 1.5, 1.0, 1.0}, {0.7, 0.2, 0.1, 0.3}, {1.0, -2.0, 0.5, 0.25, 1.0, -1.0}},
      {"other point and multipliers", {-0.3, 2.5, 0.4, 2.0, 0.5, 2.0}, {1.5, 3.0, 0.0, 0.0}, {0.3, 0.7, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EvalFixture e(4);
    UM_context* ctx = e.ctx();
    BarrierState* b = e.bar();
    for (int i = 0; i < 6; ++i) ctx->barX[i] = c.x[i];
    for (int i = 0; i < 4; ++i) b->barLambda[i] = c.lambda[i];
    b->mu = 0.1;
    double norm;
    ASSERT_EQ(barrierComputeGA(ctx, c.x.data(), b->barObjGrad, &norm, b->barJacVals, b->barJacRowNorms), 0);
    std::vector<double> D = {0.5, 2.0, 1.5, 0.75};
    std::vector<double> Hv(6);
    ASSERT_EQ(barrierComputeHv(ctx, 2, 4, 0, nullptr, nullptr, nullptr, nullptr, D.data(), c.x.data(), b->barLambda,
                               c.v.data(), Hv.data()),
              0);
    EXPECT_EQ(ctx->returnCode, 0);
    const double x0 = c.x[0], x1 = c.x[1];
    const double l0 = c.lambda[0], l1 = c.lambda[1];
    // Row 0: c0 - 0.5 - s (lower); row 1: 3 - c1 - s (upper).
    const double H[2][2] = {{std::exp(x0) - 2.0 * l0, 2.0 * x1 + l1},
                            {2.0 * x1 + l1, 2.0 * x0 + l0 * std::sin(x1)}};
    for (int i = 0; i < 2; ++i) {
      const double e2 = H[i][0] * c.v[0] + H[i][1] * c.v[1];
      EXPECT_TRUE(near(Hv[i], e2, 1e-6, 1e-6)) << i << ": " << Hv[i] << " vs " << e2;
    }
    for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(Hv[2 + k], D[k] * c.v[2 + k]);
    // The presolved gradient is the one of the iterate again.
    EXPECT_TRUE(near(ctx->pre_objGrad[0], std::exp(x0) + x1 * x1, 1e-14, 1e-14));
  }
}

}  // namespace
