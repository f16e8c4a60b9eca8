// The active-set evaluations on models loaded through the public calls:
// row values and Jacobian orientation, the LP's single gradient, undefined
// derivatives, Hessian-vector products against dense references, the
// Hessian of every new iterate and one quasi-Newton update per accepted step.
#include "activeset/as_eval.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "activeset/as_fixture.h"
#include "core/alloc.h"
#include "support/tolerance.h"

namespace {

// f = x0^2 + 3 x1 + x0 x1, -1 <= x0 <= 2, x1 free;
// c0 = x0^2 + x1 = 1, c1 = x0 + 2 x1 >= 0.5, c2 = x0 x1 <= 3,
// 1 <= c3 = x0 + x1^2 <= 4. Lagrangian Hessian sigma f + sum lambda_k c_k.
struct Routines {
  // Index of the objGrad entry to overwrite with NaN, or -1 for none.
  int nanGradient = -1;
  // Index into the flat jac array, or -1 for none. With two entries per constraint, index 5 is 2 *
  // 2 + 1, that is constraint 2 and variable 1.
  int nanJacobian = -1;
  bool nanObjective = false;
  // Spoils hess[1], the off-diagonal entry (0, 1); Hessian-vector requests ignore this flag.
  bool nanHessian = false;
  std::vector<double> lastLambda;  // multipliers of the last Hessian request
};

// Start point of the model. Here c = (1.75, 3.5, 0.75, 2.75) and the objective gradient is (2.5,
// 3.5), values the tests below can be traced with.
const std::vector<double> kX0 = {0.5, 1.5};

std::vector<double> userC(const double* x) {
  return {x[0] * x[0] + x[1], x[0] + 2.0 * x[1], x[0] * x[1], x[0] + x[1] * x[1]};
}
// One row per constraint, one column per variable. The callback flattens these rows in order, so
// the rows must stay in the same order as the values of userC.
std::vector<std::vector<double>> userJ(const double* x) {
  return {{2.0 * x[0], 1.0}, {1.0, 2.0}, {x[1], x[0]}, {1.0, 2.0 * x[1]}};
}
std::vector<double> userGrad(const double* x) { return {2.0 * x[0] + x[1], 3.0 + x[0]}; }
// Upper triangle (0,0), (0,1), (1,1).
std::vector<double> userHess(double sigma, const double* lam) {
  // The objective contributes [2 1; 1 0] times sigma. c0 adds 2 at (0,0), c2 adds 1 at (0,1) and
  // c3 adds 2 at (1,1); c1 is linear, so lam[1] does not appear.
  return {2.0 * sigma + 2.0 * lam[0], sigma + lam[2], 2.0 * lam[3]};
}

// One routine is registered for values, first derivatives and second derivatives alike and tells
// them apart by the request type. The user pointer carries the switches, so a test can change what
// the next evaluation returns without rebuilding the model.
int routines(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void* user) {
  Routines* r = static_cast<Routines*>(user);
  const double* x = rq->x;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  switch (rq->type) {
    case EVALFC: {
      *rs->obj = r->nanObjective ? nan : x[0] * x[0] + 3.0 * x[1] + x[0] * x[1];
      const std::vector<double> c = userC(x);
      std::copy(c.begin(), c.end(), rs->c);
      return 0;
    }
    case EVALGA: {
      const std::vector<double> g = userGrad(x);
      std::copy(g.begin(), g.end(), rs->objGrad);
      int k = 0;
      for (const auto& row : userJ(x))
        for (double a : row) rs->jac[k++] = a;
      // The NaN is written after the regular values, so that a single entry is undefined and the
      // others stay correct.
      if (r->nanGradient >= 0) rs->objGrad[r->nanGradient] = nan;
      if (r->nanJacobian >= 0) rs->jac[r->nanJacobian] = nan;
      return 0;
    }
    case EVALH:
    case EVALH_NO_F: {
      // The NO_F form leaves the objective out, so sigma is taken as 0 there and rq->sigma is not
      // read.
      const double sigma = rq->type == EVALH ? *rq->sigma : 0.0;
      const std::vector<double> h = userHess(sigma, rq->lambda);
      std::copy(h.begin(), h.end(), rs->hess);
      if (r->nanHessian) rs->hess[1] = std::numeric_limits<double>::quiet_NaN();
      // Recorded for full Hessian requests and not for products. An empty vector therefore means
      // that no Hessian has been asked for yet.
      r->lastLambda.assign(rq->lambda, rq->lambda + 4);
      return 0;
    }
    case EVALHV:
    case EVALHV_NO_F: {
      const double sigma = rq->type == EVALHV ? *rq->sigma : 0.0;
      const std::vector<double> h = userHess(sigma, rq->lambda);
      // The matrix is held as its upper triangle, so h[1] serves both (0,1) and (1,0).
      rs->hessVec[0] = h[0] * rq->vec[0] + h[1] * rq->vec[1];
      rs->hessVec[1] = h[1] * rq->vec[0] + h[2] * rq->vec[1];
      return 0;
    }
    default: return -1;
  }
}

// Adds the variables, constraints, bounds, start point and callbacks of the model described above.
// The bounds give one constraint of each kind: equality, lower only, upper only and ranged. Names
// are optional because the error messages differ with and without them.
void buildModel(UM_context* ctx, Routines* r, bool named) {
  EXPECT_EQ(UM_add_vars(ctx, 2, nullptr), 0);
  EXPECT_EQ(UM_add_cons(ctx, 4, nullptr), 0);
  EXPECT_EQ(UM_set_var_lobnd(ctx, 0, -1.0), 0);
  EXPECT_EQ(UM_set_var_upbnd(ctx, 0, 2.0), 0);
  EXPECT_EQ(UM_set_con_eqbnd(ctx, 0, 1.0), 0);
  EXPECT_EQ(UM_set_con_lobnd(ctx, 1, 0.5), 0);
  EXPECT_EQ(UM_set_con_upbnd(ctx, 2, 3.0), 0);
  EXPECT_EQ(UM_set_con_lobnd(ctx, 3, 1.0), 0);
  EXPECT_EQ(UM_set_con_upbnd(ctx, 3, 4.0), 0);
  EXPECT_EQ(UM_set_var_primal_init_values_all(ctx, kX0.data()), 0);
  if (named) {
    const char* xn[] = {"speed", "angle"};
    const char* cn[] = {"circle", "line", "budget", "band"};
    EXPECT_EQ(UM_set_var_names_all(ctx, xn), 0);
    EXPECT_EQ(UM_set_con_names_all(ctx, cn), 0);
  }
  // The order of this list is the order in which the callback fills rs->c and the Jacobian rows.
  const int cons[] = {0, 1, 2, 3};
  UMCB* cb = nullptr;
  EXPECT_EQ(UM_add_eval_callback(ctx, 1, 4, cons, routines, &cb), 0);
  EXPECT_EQ(UM_set_cb_grad(ctx, cb, -1, nullptr, -2, nullptr, nullptr, routines), 0);
  EXPECT_EQ(UM_set_cb_hess(ctx, cb, -2, nullptr, nullptr, routines), 0);
  // The pointer is handed over, not a copy of the struct: tests set fields of r after the model is
  // built and the callback sees them. Each test therefore declares r before the fixture, so that
  // it outlives the fixture.
  EXPECT_EQ(UM_set_cb_user_params(ctx, cb, r), 0);
}

struct ModelSetup {
  const char* name;
  int goal;      // 0 minimise, 1 maximise
  int scale;     // option scale
  int presolve;  // option presolve
};

// A row: its value and dense gradient, in the user's units.
struct Row {
  double value;
  double a0, a1;
  // Orders by value, then by gradient. It lets two sets of rows be compared without assuming where
  // the active-set code puts each inequality.
  bool operator<(const Row& o) const {
    return std::tie(value, a0, a1) < std::tie(o.value, o.a0, o.a1);
  }
};

// Brings every active-set row back to the user's units and compares it with the hand-derived rows.
// The same expected rows serve all setups, since presolve, scaling and the sense of the objective
// must not change what a row means.
TEST(ActiveSetEval, RowValuesAndJacobianOrientation) {
  const double* x = kX0.data();
  const std::vector<double> c = userC(x);
  const auto J = userJ(x);
  // Equality c0 - 1; lower c1 - 0.5; upper 3 - c2; ranged c3 - 1 and 4 - c3.
  const Row eqRow{c[0] - 1.0, J[0][0], J[0][1]};
  std::vector<Row> ineqRows = {{c[1] - 0.5, J[1][0], J[1][1]},
                               {3.0 - c[2], -J[2][0], -J[2][1]},
                               {c[3] - 1.0, J[3][0], J[3][1]},
                               {4.0 - c[3], -J[3][0], -J[3][1]}};
  // At the start point the sorted values are 1.25, 1.75, 2.25 and 3.0. They lie far apart, so
  // rounding in the computed rows cannot change the order and pair the wrong rows.
  std::sort(ineqRows.begin(), ineqRows.end());
  for (const ModelSetup& s : {ModelSetup{"plain", 0, 0, 0}, ModelSetup{"presolved", 0, 0, 1}, ModelSetup{"maximised", 1, 0, 1},
                         ModelSetup{"scaled", 0, 1, 1}}) {
    SCOPED_TRACE(s.name);
    Routines r;
    ActiveSetFixture f([&](UM_context* ctx) { buildModel(ctx, &r, false); },
                       [&](UM_context* ctx) {
                         EXPECT_EQ(UM_set_obj_goal(ctx, s.goal), 0);
                         ctx->scale = s.scale;
                         ctx->presolve = s.presolve;
                         if (s.scale != 0) {
                           // The factors differ from each other, so that one applied to the wrong
                           // row or column shows up. The checks below read the factors actually
                           // stored in the context instead of these numbers.
                           const double cs[] = {2.0, 0.5, 4.0, 3.0};
                           const double xs[] = {2.0, 0.25};
                           const double xc[] = {0.0, 0.0};
                           EXPECT_EQ(UM_set_con_scalings_all(ctx, cs), 0);
                           EXPECT_EQ(UM_set_var_scalings_all(ctx, xs, xc), 0);
                           EXPECT_EQ(UM_set_obj_scaling(ctx, 10.0), 0);
                         }
                       });
    ASSERT_TRUE(f.ready);
    UM_context* ctx = f.ctx;
    // One equality row, one lower row, one upper row and two rows for the ranged constraint make
    // five.
    ASSERT_EQ(f.as->asNumRows, 5);
    ASSERT_EQ(ctx->pclass.pre_numEqCons, 1);
    EXPECT_EQ(f.as->asNumIneqRows, 4);
    const auto A = f.denseJacobian();
    const bool scaled = ctx->scale != 0 && ctx->pre_cScaleFactors != nullptr;
    // A scaled entry is the user's entry times the row factor and, by the chain rule, the column
    // factor of its variable. Without variable scaling the column factor is 1.
    auto colFactor = [&](int j) { return ctx->pre_xScaleFactors != nullptr ? ctx->pre_xScaleFactors[j] : 1.0; };
    auto userRow = [&](int row) {
      // Scale factors are indexed by constraint, not by row, so the row has to be mapped back
      // first.
      const int k = f.as->rowToCon[row];
      EXPECT_GE(k, 0);
      const double sk = scaled ? ctx->pre_cScaleFactors[k] : 1.0;
      // The value carries the row factor alone, while the gradient entries carry the row and the
      // column factor.
      return Row{f.as->asC[row] / sk, A[row][0] / (sk * colFactor(0)), A[row][1] / (sk * colFactor(1))};
    };
    // The equality row is row 0 and is checked by position; the inequality rows follow it in an
    // order the test leaves open.
    const Row e = userRow(0);
    EXPECT_PRED_FORMAT4(isNear, e.value, eqRow.value, 1e-13, 1e-13);
    EXPECT_PRED_FORMAT4(isNear, e.a0, eqRow.a0, 1e-13, 1e-13);
    EXPECT_PRED_FORMAT4(isNear, e.a1, eqRow.a1, 1e-13, 1e-13);
    std::vector<Row> got;
    for (int row = 1; row < 5; ++row) got.push_back(userRow(row));
    std::sort(got.begin(), got.end());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_PRED_FORMAT4(isNear, got[i].value, ineqRows[i].value, 1e-13, 1e-13);
      EXPECT_PRED_FORMAT4(isNear, got[i].a0, ineqRows[i].a0, 1e-13, 1e-13);
      EXPECT_PRED_FORMAT4(isNear, got[i].a1, ineqRows[i].a1, 1e-13, 1e-13);
    }
    // The objective gradient of the minimised, scaled objective.
    const double sf = scaled ? ctx->pre_cScaleFactors[ctx->pre_m] : 1.0;
    // Maximising f is handled as minimising -f, so the gradient changes sign while the constraint
    // rows stay as they are.
    const double sign = s.goal == 1 ? -1.0 : 1.0;
    const std::vector<double> g = userGrad(x);
    for (int j = 0; j < 2; ++j)
      EXPECT_PRED_FORMAT4(isNear, f.as->asGrad[j] / (sf * colFactor(j)), sign * g[j], 1e-13, 1e-13);
    // The evaluation at the same point gives the same rows.
    std::vector<double> rows(5);
    double obj = 0.0;
    ASSERT_EQ(slqpComputeFC(ctx, f.as->asX, &obj, rows.data()), 0);
    // The flag is 1 after an evaluation with usable values; the test of invalid points further
    // down expects 0.
    EXPECT_EQ(ctx->inEvalCallback, 1);
    for (int row = 0; row < 5; ++row) EXPECT_PRED_FORMAT4(isNear, rows[row], f.as->asC[row], 1e-14, 1e-14);
  }
}

// A constraint of bound kind 3 written straight into a presolved problem:
// two rows, entries a and -a, and conToRow at the lower row.
TEST(ActiveSetEval, RangedConstraintGivesTwoRows) {
  // The context is filled by hand, without the public model calls, so every count must agree with
  // the arrays below: two constraints, three Jacobian entries, one equality and one ranged
  // constraint.
  UM_context* ctx = ULM_new();
  ctx->outlev = 0;
  ctx->pre_n = 2;
  ctx->pre_m = 2;
  ctx->pclass.pre_numEqCons = 1;
  ctx->pclass.pre_numIneqCons = 1;
  ctx->pclass.pre_numRangedCons = 1;
  ctx->pre_nnzJ = 3;
  ctx->eff.algorithm = opt::algorithm::Active;
  ctx->eff.linsolver = SOLVER_KIT_MA27;
  auto fillInt = [&](int32_t** p, std::vector<int32_t> v) {
    ulm_malloc_int(ctx, p, v.size());
    std::copy(v.begin(), v.end(), *p);
  };
  // Constraint 0 is the ranged one and constraint 1 the equality, so the equality has to move to
  // the front when the rows are ordered.
  fillInt(&ctx->pre_cBndTypes, {3, 4});
  // Together with the next array this gives the entries (0,0), (0,1) and (1,1), the order in which
  // jac is listed further down.
  fillInt(&ctx->pre_jacIndexCons, {0, 0, 1});
  fillInt(&ctx->pre_jacIndexVars, {0, 1, 1});
  // The first call yields the state on which actLinsolver is set; the second runs with that choice
  // in place, before the arrays are allocated.
  ActiveSetState* as = activeSetDims(ctx);
  as->actLinsolver = SOLVER_KIT_MA27;
  activeSetDims(ctx);
  ASSERT_EQ(ulm_call_unlocked(ctx, [&] {
              ulmMallocForActive(ctx, 2, 2);
              return 0;
            }),
            0);
  ASSERT_EQ(as->asNumRows, 3);
  // Fills conToRow and rowToCon. This comes before slqpFormGA, which takes conToRow to place the
  // entries.
  slqpPermuteC(ctx, 2, 3, 1, ctx->pre_cBndTypes, as->conToRow, as->rowToCon);
  EXPECT_EQ(as->conToRow[1], 0);  // the equality row comes first
  EXPECT_EQ(as->conToRow[0], 1);  // the lower row of the ranged constraint
  EXPECT_EQ(std::vector<int32_t>(as->rowToCon, as->rowToCon + 3), (std::vector<int32_t>{1, 0, 0}));
  const std::vector<double> c{2.0, 5.0}, lo{1.0, 5.0}, up{4.0, 5.0}, x{0.0, 0.0};
  std::vector<double> rows(3);
  EXPECT_EQ(slqpFormC(ctx, 3, 2, 1, c.data(), lo.data(), up.data(), ctx->pre_cBndTypes, rows.data(), x.data()), -1);
  // The equality gives 5 - 5 = 0, the lower row 2 - 1 = 1 and the upper row 4 - 2 = 2.
  EXPECT_EQ(rows, (std::vector<double>{0.0, 1.0, 2.0}));
  slqpGetAptrs(ctx, 2, 2, 3, 1, 3, ctx->pre_jacIndexVars, ctx->pre_jacIndexCons, ctx->pre_cBndTypes,
               as->asJacColCount, as->asJacColStarts);
  // The two entries of the ranged constraint appear twice and the single one of the equality once:
  // 2 * 2 + 1 = 5. This step also prepares the column starts that slqpFormGA is given.
  EXPECT_EQ(as->asJacNnzUsed, 5);
  EXPECT_EQ(std::vector<int32_t>(as->asJacRowCount, as->asJacRowCount + 3), (std::vector<int32_t>{1, 2, 2}));
  const std::vector<double> jac{7.0, -3.0, 1.0}, grad{1.0, -2.0};
  double gnorm = 0.0;
  ASSERT_EQ(slqpFormGA(ctx, 2, 2, 3, 3, jac.data(), ctx->pre_jacIndexVars, ctx->pre_jacIndexCons, as->asJacVal,
                       as->asJacRow, as->asJacCol, as->asGrad, ctx->pre_cBndTypes, as->asJacColStarts,
                       as->asJacColFill, as->conToRow, &gnorm, 0, grad.data(), x.data()),
            0);
  // The norm is the largest absolute entry: for (1, -2) that is 2, where the Euclidean norm would
  // be about 2.24.
  EXPECT_EQ(gnorm, 2.0);
  // Dense rows: equality (0, 1); ranged lower (7, -3); ranged upper (-7, 3).
  std::vector<std::vector<double>> A(3, std::vector<double>(2, 0.0));
  // The stored rows and columns count from 1. Adding instead of assigning means that an entry
  // stored twice would show as a wrong sum.
  for (nnzint k = 0; k < 5; ++k) A[as->asJacRow[k] - 1][as->asJacCol[k] - 1] += as->asJacVal[k];
  EXPECT_EQ(A, (std::vector<std::vector<double>>{{0.0, 1.0}, {7.0, -3.0}, {-7.0, 3.0}}));
  ULM_free(&ctx);
}

// An LP (f = -x0 - x1, c0 = x0 + 2 x1 <= 4, x >= 0, given by routines): the
// derivatives are constant and evaluated once.
int lpRoutines(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void*) {
  // Values and first derivatives are all that is served; any other request returns -1.
  if (rq->type == EVALFC) {
    *rs->obj = -rq->x[0] - rq->x[1];
    rs->c[0] = rq->x[0] + 2.0 * rq->x[1];
    return 0;
  }
  if (rq->type == EVALGA) {
    rs->objGrad[0] = rs->objGrad[1] = -1.0;
    rs->jac[0] = 1.0;
    rs->jac[1] = 2.0;
    return 0;
  }
  return -1;
}

TEST(ActiveSetEval, LinearProgramGradientIsEvaluatedOnce) {
  ActiveSetFixture f(
      [](UM_context* ctx) {
        EXPECT_EQ(UM_add_vars(ctx, 2, nullptr), 0);
        EXPECT_EQ(UM_add_cons(ctx, 1, nullptr), 0);
        EXPECT_EQ(UM_set_con_upbnd(ctx, 0, 4.0), 0);
        EXPECT_EQ(UM_set_var_lobnd(ctx, 0, 0.0), 0);
        EXPECT_EQ(UM_set_var_lobnd(ctx, 1, 0.0), 0);
        const int cons[] = {0};
        UMCB* cb = nullptr;
        EXPECT_EQ(UM_add_eval_callback(ctx, 1, 1, cons, lpRoutines, &cb), 0);
        EXPECT_EQ(UM_set_cb_grad(ctx, cb, -1, nullptr, -2, nullptr, nullptr, lpRoutines), 0);
      },
      [](UM_context* ctx) {
        ctx->scale = 0;
        ctx->presolve = 0;
      });
  ASSERT_TRUE(f.ready);
  UM_context* ctx = f.ctx;
  ctx->pclass.isLP = 1;  // the class the driver gives a model of linear functions
  // Setting up the fixture has already made the one gradient evaluation.
  EXPECT_EQ(ctx->stats.numGAevals, 1);
  for (int rep = 0; rep < 3; ++rep) {
    double gnorm = 0.0;
    // The gradient is cleared before each call, so the values checked below must have been put
    // back by the call itself, although the evaluation count stays at 1.
    std::fill(f.as->asGrad, f.as->asGrad + 2, 0.0);
    ASSERT_EQ(slqpComputeGA(ctx, f.as->asX, f.as->asGrad, &gnorm, f.as->asJacVal), 0);
    EXPECT_EQ(ctx->stats.numGAevals, 1);
    EXPECT_EQ(f.as->asGrad[0], -1.0);
    EXPECT_EQ(f.as->asGrad[1], -1.0);
    EXPECT_EQ(gnorm, 1.0);
    // The upper-only row enters with the negated coefficients.
    const auto A = f.denseJacobian();
    EXPECT_EQ(A[0], (std::vector<double>{-1.0, -2.0}));
  }
}

// A NaN in a first derivative ends the solve with an error, unlike an undefined function value or
// Hessian entry. The cases cover a gradient and a Jacobian entry, each with and without names, and
// compare the whole message.
TEST(ActiveSetEval, UndefinedDerivativesStopWithTheirMessages) {
  struct Case {
    const char* name;
    int nanGradient, nanJacobian;
    bool named;
    std::string text;
  } cases[] = {
      {"gradient, unnamed", 1, -1, false,
       "\nERROR: Objective gradient element objGrad[1]\n"
       "       is undefined at the current point.\n"
       "       No further progress can be made.\n"},
      {"gradient, named", 1, -1, true,
       "\nERROR: Objective gradient element objGrad[1]\n"
       "       (corresponding to named variable angle)\n"
       "       is undefined at the current point.\n"
       "       No further progress can be made.\n"},
      {"Jacobian, unnamed", -1, 5, false,
       "\nERROR: Jacobian element jac[5] corresponding to\n"
       "       Row Index           2, Column Index         1,\n"
       "       is undefined at the current point.\n"
       "       No further progress can be made.\n"},
      {"Jacobian, named", -1, 5, true,
       "\nERROR: Jacobian element jac[5] corresponding to\n"
       "       Row Index             budget, Column Index            angle,\n"
       "       is undefined at the current point.\n"
       "       No further progress can be made.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Routines r;
    ActiveSetFixture f([&](UM_context* ctx) { buildModel(ctx, &r, c.named); },
                       [](UM_context* ctx) { ctx->presolve = 0; });
    ASSERT_TRUE(f.ready);
    // The entries are spoiled only now because the fixture evaluates the derivatives itself during
    // its setup and has to become ready first.
    r.nanGradient = c.nanGradient;
    r.nanJacobian = c.nanJacobian;
    f.ctx->outlev = 1;
    // Drops whatever the setup printed, so that the comparison sees the output of this one call.
    f.out.text.clear();
    double gnorm = 0.0;
    EXPECT_EQ(slqpComputeGA(f.ctx, f.as->asX, f.as->asGrad, &gnorm, f.as->asJacVal), 1);
    EXPECT_EQ(f.ctx->returnCode, UM_RC_EVAL_ERR);
    EXPECT_EQ(f.out.text, c.text);
  }
}

// H v against the dense Hessian of the Lagrangian with the multipliers the
// active-set ones stand for: lambda = (-y0, -y1, y2, y4 - y3) over the rows
// equality, lower, upper, ranged lower, ranged upper.
TEST(ActiveSetEval, HessianVectorProductsMatchTheDenseHessian) {
  struct Case {
    const char* name;
    int hessopt;
    // Differences of gradients carry truncation and rounding errors, hence the looser tolerance in
    // the last case.
    double rtol;
  } cases[] = {
      {"exact", opt::hessopt::Exact, 1e-12},
      {"user product", opt::hessopt::Product, 1e-12},
      {"finite differences", opt::hessopt::ProductFindiff, 1e-6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Routines r;
    ActiveSetFixture f([&](UM_context* ctx) { buildModel(ctx, &r, false); },
                       [&](UM_context* ctx) {
                         ctx->presolve = 0;
                         ctx->scale = 0;
                         ctx->hessopt = c.hessopt;
                         ctx->eff.hessopt = c.hessopt;
                       });
    ASSERT_TRUE(f.ready);
    UM_context* ctx = f.ctx;
    ActiveSetState* as = f.as;
    as->stepAccepted = 1;
    // Rows: 0 equality, then lower, upper, ranged lower, ranged upper.
    ASSERT_EQ(std::vector<int32_t>(as->rowToCon, as->rowToCon + 5), (std::vector<int32_t>{0, 1, 2, 3, 4}));
    // All values differ, so a swapped row or a wrong sign changes the product.
    const std::vector<double> y = {0.7, 0.4, 1.3, 0.25, 2.0};
    // The array holds the row multipliers followed by n more entries; these are zeroed too, so
    // nothing is left over from the setup.
    std::fill(as->asLambda, as->asLambda + as->asNumRows + ctx->pre_n, 0.0);
    std::copy(y.begin(), y.end(), as->asLambda);
    // The ranged constraint is presolved into two rows of its own.
    const int k3 = as->rowToCon[3];
    const int k4 = as->rowToCon[4];
    ASSERT_NE(k3, k4);
    // Lower rows are c - lo and upper rows up - c, so their multipliers enter with opposite signs.
    // This gives lam = (-0.7, -0.4, 1.3, 1.75), the packed Hessian (0.6, 2.3, 3.5) and, for the v
    // below, the product (-2.35, -3.16).
    const double lam[] = {-y[0], -y[1], y[2], y[4] - y[3]};
    const std::vector<double> h = userHess(1.0, lam);
    const std::vector<double> v = {0.3, -1.1};
    const std::vector<double> want = {h[0] * v[0] + h[1] * v[1], h[1] * v[0] + h[2] * v[1]};
    // The product of the exact case is taken from the stored matrix, which must be filled first.
    // The other two cases run without this step.
    if (c.hessopt == opt::hessopt::Exact) {
      ASSERT_EQ(slqpComputeH(ctx, 0, EVALH, as->asX, as->asLambda, ctx->pre_hess), 0);
    }
    std::vector<double> got(2, 0.0);
    ASSERT_EQ(slqpComputeHv(ctx, EVALHV, 2, ctx->pre_nnzH, ctx->pre_hess, ctx->pre_hessIndexVars1, nullptr,
                            ctx->pre_hessIndexVars2, as->asX, as->asLambda, v.data(), got.data()),
              0);
    for (int j = 0; j < 2; ++j) EXPECT_PRED_FORMAT4(isNear, got[j], want[j], c.rtol, c.rtol);
  }
}

// The steering of the penalty may solve several LPs in one iteration; the
// Hessian must still be that of the new iterate, not of an earlier one.
TEST(ActiveSetEval, HessianIsEvaluatedAfterSeveralLpSolvesInOneIteration) {
  Routines r;
  ActiveSetFixture f([&](UM_context* ctx) { buildModel(ctx, &r, false); }, [](UM_context* ctx) {
    ctx->presolve = 0;
    ctx->scale = 0;
  });
  ASSERT_TRUE(f.ready);
  ActiveSetState* as = f.as;
  as->stepAccepted = 1;
  as->parametricState = 1;
  as->qpStepTaken = 0;
  // Stands for an iteration in which three LPs were solved before the step was accepted.
  as->lpStepSolves = 3;
  // Makes the final check meaningful: the setup has made no Hessian request, so any recorded
  // multipliers come from the call below.
  ASSERT_TRUE(r.lastLambda.empty());
  ASSERT_EQ(slqpComputeH(f.ctx, 0, EVALH, as->asX, as->asLambda, f.ctx->pre_hess), 0);
  EXPECT_EQ(r.lastLambda.size(), 4u) << "the Hessian was not evaluated";
}

// A quasi-Newton pair is the accepted step and the gradient change it
// made: after a rejected trial the step store holds the rejected step, so
// the matrix stays; the next accepted step updates it once, to the secant
// condition B s = y.
TEST(ActiveSetEval, QuasiNewtonMatrixUpdatesOncePerAcceptedStep) {
  Routines r;
  ActiveSetFixture f([&](UM_context* ctx) { buildModel(ctx, &r, false); }, [](UM_context* ctx) {
    ctx->presolve = 0;
    ctx->scale = 0;
  });
  ASSERT_TRUE(f.ready);
  UM_context* ctx = f.ctx;
  ActiveSetState* as = f.as;
  const int n = ctx->pre_n;
  ASSERT_EQ(n, 2);
  ASSERT_EQ(ctx->pre_nnzH, 3);  // the packed upper triangle of a 2 x 2 matrix
  // The previous gradient starts as a copy of the current one and is then shifted, which fixes y.
  // The previous Jacobian is left equal to the current one, so the multipliers have no influence
  // on y.
  std::vector<double> gradL(2), gradLPrev(2), prevGrad(ctx->pre_objGrad, ctx->pre_objGrad + 2),
      prevJac(ctx->pre_jac, ctx->pre_jac + ctx->pre_nnzJ);
  prevGrad[0] -= 1.0;  // y = (1, 2): the Jacobian terms cancel
  prevGrad[1] -= 2.0;
  // The context borrows these local vectors. They are destroyed before the fixture, so the
  // pointers must be reset at the end of the test. From here on the checks are EXPECT and not
  // ASSERT, because an early return would skip that reset.
  ctx->qnGradL = gradL.data();
  ctx->qnGradLPrev = gradLPrev.data();
  ctx->qnPrevObjGrad = prevGrad.data();
  ctx->qnPrevJac = prevJac.data();
  ctx->eff.hessopt = opt::hessopt::Bfgs;
  ctx->stats.numIters = 1;
  // The step is s = (0.5, 0.25). With y = (1, 2) the product s'y is 0.5 + 0.5 = 1, positive as a
  // BFGS update needs to keep the matrix positive definite.
  as->totalStep[0] = 0.5;
  as->totalStep[1] = 0.25;
  as->parametricState = 1;
  as->qpStepTaken = 0;
  const std::vector<double> identity = {1.0, 0.0, 1.0};
  std::copy(identity.begin(), identity.end(), ctx->pre_hess);

  // A rejected trial: the step store is filled, but no pair is pending, so the matrix has to
  // remain the identity.
  as->stepAccepted = 0;
  as->qnPairPending = 0;
  EXPECT_EQ(slqpComputeH(ctx, 0, EVALH, as->asX, as->asLambda, ctx->pre_hess), 0);
  EXPECT_EQ(std::vector<double>(ctx->pre_hess, ctx->pre_hess + 3), identity) << "updated after a rejected trial";

  as->stepAccepted = 1;
  as->qnPairPending = 1;
  EXPECT_EQ(slqpComputeH(ctx, 0, EVALH, as->asX, as->asLambda, ctx->pre_hess), 0);
  // The call uses up the pending pair, so the same step is not applied a second time.
  EXPECT_EQ(as->qnPairPending, 0);
  const double* B = ctx->pre_hess;
  // The two checks are the rows of B s = y, with B[1] used in both. For example, the plain BFGS
  // formula started from the identity gives B = (1.2, 1.6, 4.8): 0.6 + 0.4 = 1 and 0.8 + 1.2 = 2.
  EXPECT_PRED_FORMAT4(isNear, B[0] * 0.5 + B[1] * 0.25, 1.0, 1e-12, 1e-12);
  EXPECT_PRED_FORMAT4(isNear, B[1] * 0.5 + B[2] * 0.25, 2.0, 1e-12, 1e-12);
  ctx->qnGradL = ctx->qnGradLPrev = ctx->qnPrevObjGrad = ctx->qnPrevJac = nullptr;
}

// An undefined value is no error: the point is marked invalid and the
// loop goes on to reject it. An evaluation limit takes the same road.
TEST(ActiveSetEval, InvalidValuesAndTheEvaluationLimitMarkThePoint) {
  struct Case {
    const char* name;
    bool nanObjective;
    int maxfevals;
  } cases[] = {
      {"undefined objective", true, 0},
      {"evaluation limit", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Routines r;
    ActiveSetFixture f([&](UM_context* ctx) { buildModel(ctx, &r, false); },
                       [](UM_context* ctx) { ctx->presolve = 0; });
    ASSERT_TRUE(f.ready);
    r.nanObjective = c.nanObjective;
    // Set after the setup, which has already evaluated the functions, so a limit of 1 is reached
    // when the next evaluation is asked for.
    f.ctx->maxfevals = c.maxfevals;
    std::vector<double> rows(5);
    double obj = 0.0;
    // The call still returns 0; the cleared flag checked next is what tells the caller that the
    // point is unusable.
    EXPECT_EQ(slqpComputeFC(f.ctx, f.as->asX, &obj, rows.data()), 0);
    EXPECT_EQ(f.ctx->inEvalCallback, 0);
  }
}

// At the first Hessian of a solve without a user dual start, a lower-only
// constraint's multiplier is at most -1 and an upper-only one's at least 1.
TEST(ActiveSetEval, FirstHessianStartsFromNonzeroInequalityMultipliers) {
  Routines r;
  ActiveSetFixture f([&](UM_context* ctx) { buildModel(ctx, &r, false); }, [](UM_context* ctx) {
    ctx->presolve = 0;
    ctx->scale = 0;
  });
  ASSERT_TRUE(f.ready);
  UM_context* ctx = f.ctx;
  // Iteration 0 together with a default dual start is the situation in which the multipliers are
  // moved away from zero.
  ctx->stats.numIters = 0;
  ctx->lambdaInitIsDefault = 1;
  std::fill(ctx->pre_lambda, ctx->pre_lambda + ctx->pre_m + ctx->pre_n, 0.0);
  // A nonzero value for the equality shows that it is passed on unchanged, and that the
  // multipliers are taken from pre_lambda here.
  ctx->pre_lambda[0] = 0.5;
  ASSERT_EQ(slqpComputeH(ctx, 1, EVALH, f.as->asX, f.as->asLambda, ctx->pre_hess), 0);
  ASSERT_EQ(r.lastLambda.size(), 4u);
  EXPECT_EQ(r.lastLambda[0], 0.5);   // equality: as it was
  EXPECT_EQ(r.lastLambda[1], -1.0);  // lower only
  EXPECT_EQ(r.lastLambda[2], 1.0);   // upper only
  EXPECT_EQ(r.lastLambda[3], 0.0);   // ranged: two rows of opposite kinds, -1 + 1
}

// An undefined Hessian entry becomes 0, with a warning at outlev 4 and above.
TEST(ActiveSetEval, UndefinedHessianEntryIsZeroed) {
  for (int outlev : {3, 4}) {
    SCOPED_TRACE(outlev);
    Routines r;
    ActiveSetFixture f([&](UM_context* ctx) { buildModel(ctx, &r, true); }, [](UM_context* ctx) {
      ctx->presolve = 0;
      ctx->scale = 0;
    });
    ASSERT_TRUE(f.ready);
    UM_context* ctx = f.ctx;
    // Switched on after the setup, so the fixture is built with a regular Hessian routine.
    r.nanHessian = true;
    ctx->outlev = outlev;
    f.as->stepAccepted = 1;
    f.out.text.clear();
    // With zero multipliers the Hessian is that of the objective, [2 1; 1 0]. Losing the
    // off-diagonal entry leaves a single 2 at (0,0), as expected below.
    std::fill(f.as->asLambda, f.as->asLambda + f.as->asNumRows + ctx->pre_n, 0.0);
    ASSERT_EQ(slqpComputeH(ctx, 0, EVALH, f.as->asX, f.as->asLambda, ctx->pre_hess), 0);
    // Entry (0, 1) of the pattern is 0; the others hold sigma f''.
    std::vector<double> dense(4, 0.0);
    for (nnzint k = 0; k < ctx->pre_nnzH; ++k)
      dense[2 * ctx->pre_hessIndexVars1[k] + ctx->pre_hessIndexVars2[k]] += ctx->pre_hess[k];
    EXPECT_EQ(dense, (std::vector<double>{2.0, 0.0, 0.0, 0.0}));
    const std::string warning =
        "\nWARNING: Hessian element hess[1] corresponding to\n"
        "       Row Index              speed, Column Index            angle,\n"
        "       is undefined at the current point.\n"
        "       Setting this Hessian component to 0.\n";
    EXPECT_EQ(f.out.text, outlev >= 4 ? warning : "");
  }
}

// Complementarity pair (0, 1): the row -x0 x1 with entries -x1 and -x0.
TEST(ActiveSetEval, ComplementarityRowsAndEntries) {
  UM_context* ctx = ULM_new();
  ctx->outlev = 0;
  ctx->pre_n = 2;
  // There are no ordinary constraints, so the one row comes from the complementarity pair alone
  // and the bound and Jacobian arrays can be passed as null.
  ctx->pre_m = 0;
  ctx->pclass.isMPEC = 1;
  ctx->pre_numCompCons = 1;
  ctx->eff.algorithm = opt::algorithm::Active;
  ctx->eff.linsolver = SOLVER_KIT_MA27;
  ulm_malloc_int(ctx, &ctx->pre_indexComps1, 1);
  ulm_malloc_int(ctx, &ctx->pre_indexComps2, 1);
  ctx->pre_indexComps1[0] = 0;
  ctx->pre_indexComps2[0] = 1;
  ActiveSetState* as = activeSetDims(ctx);
  as->actLinsolver = SOLVER_KIT_MA27;
  activeSetDims(ctx);
  ASSERT_EQ(ulm_call_unlocked(ctx, [&] {
              ulmMallocForActive(ctx, 2, 0);
              return 0;
            }),
            0);
  ASSERT_EQ(as->asNumRows, 1);
  const std::vector<double> x{3.0, 0.5}, grad{0.0, 0.0};
  std::vector<double> rows(1);
  EXPECT_EQ(slqpFormC(ctx, 1, 0, 0, nullptr, nullptr, nullptr, nullptr, rows.data(), x.data()), -1);
  // The row value is -(3 * 0.5).
  EXPECT_EQ(rows[0], -1.5);
  slqpGetAptrs(ctx, 2, 0, 1, 0, 0, nullptr, nullptr, nullptr, as->asJacColCount, as->asJacColStarts);
  EXPECT_EQ(as->asJacRowCount[0], 2);
  double gnorm = 0.0;
  ASSERT_EQ(slqpFormGA(ctx, 2, 0, 1, 0, nullptr, nullptr, nullptr, as->asJacVal, as->asJacRow, as->asJacCol,
                       as->asGrad, nullptr, as->asJacColStarts, as->asJacColFill, as->conToRow, &gnorm, 0,
                       grad.data(), x.data()),
            0);
  ASSERT_EQ(as->asJacNnzUsed, 2);
  // Columns count from 1. The derivative of -x0 x1 by x0 is -x1 = -0.5 and by x1 is -x0 = -3.
  EXPECT_EQ(as->asJacCol[0], 1);
  EXPECT_EQ(as->asJacVal[0], -0.5);
  EXPECT_EQ(as->asJacCol[1], 2);
  EXPECT_EQ(as->asJacVal[1], -3.0);
  ULM_free(&ctx);
}

// r0 = x0 - 1, r1 = x0 x1 - 2: the Gauss-Newton Hessian J'J with
// J = [1 0; x1 x0].
int lsqRoutines(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void*) {
  const double* x = rq->x;
  if (rq->type == EVALR) {
    rs->rsd[0] = x[0] - 1.0;
    rs->rsd[1] = x[0] * x[1] - 2.0;
    return 0;
  }
  if (rq->type == EVALRJ) {
    // The residual Jacobian is written in full, row by row, including its zero entry.
    rs->rsdJac[0] = 1.0;
    rs->rsdJac[1] = 0.0;
    rs->rsdJac[2] = x[1];
    rs->rsdJac[3] = x[0];
    return 0;
  }
  return -1;
}

TEST(ActiveSetEval, GaussNewtonProductIsJtJv) {
  ActiveSetFixture f(
      [](UM_context* ctx) {
        EXPECT_EQ(UM_add_vars(ctx, 2, nullptr), 0);
        EXPECT_EQ(UM_add_rsds(ctx, 2, nullptr), 0);
        const double x0[] = {0.5, 1.5};
        EXPECT_EQ(UM_set_var_primal_init_values_all(ctx, x0), 0);
        UMCB* cb = nullptr;
        EXPECT_EQ(UM_add_lsq_eval_callback_all(ctx, lsqRoutines, &cb), 0);
        EXPECT_EQ(UM_set_cb_rsd_jac(ctx, cb, -2, nullptr, nullptr, lsqRoutines), 0);
      },
      [](UM_context* ctx) {
        ctx->presolve = 0;
        ctx->scale = 0;
        ctx->hessopt = opt::hessopt::GaussNewton;
        ctx->eff.hessopt = opt::hessopt::GaussNewton;
      });
  ASSERT_TRUE(f.ready);
  UM_context* ctx = f.ctx;
  // Forms the Gauss-Newton matrix that the product below multiplies; at the start point it is
  // [3.25 0.75; 0.75 0.25].
  ASSERT_EQ(slqpComputeH(ctx, 1, EVALH, f.as->asX, f.as->asLambda, ctx->pre_hess), 0);
  const std::vector<double> v = {0.3, -1.1};
  // J v = (0.3, 1.5 * 0.3 + 0.5 * (-1.1)) = (0.3, -0.1); J'(J v).
  const std::vector<double> want = {0.3 + 1.5 * -0.1, 0.5 * -0.1};
  std::vector<double> got(2, 0.0);
  ASSERT_EQ(slqpComputeHv(ctx, EVALHV, 2, ctx->pre_nnzH, ctx->pre_hess, ctx->pre_hessIndexVars1, nullptr,
                          ctx->pre_hessIndexVars2, f.as->asX, f.as->asLambda, v.data(), got.data()),
            0);
  for (int j = 0; j < 2; ++j) EXPECT_PRED_FORMAT4(isNear, got[j], want[j], 1e-12, 1e-12);
}

}  // namespace
