// An interior-point run whose objective passes objrange while its far-out
// iterates round past the rows ends "unbounded or infeasible", never with an
// infeasibility claim on a model that has feasible points.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace {

constexpr double kInf = check::kInf;

// The objective's nonlinear term -1.5 exp(x2 - x4 - 2.5), with exact
// derivatives over the variables 2 and 4.
int expTerm(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void*) {
  const double* x = rq->x;
  const double e = 1.5 * std::exp(x[2] - x[4] - 2.5);
  if (rq->type == EVALFC || rq->type == EVALFCGA) {
    if (rs->obj != nullptr) *rs->obj = -e;
    if (rq->type == EVALFC) return 0;
  }
  if (rq->type == EVALGA || rq->type == EVALFCGA) {
    if (rs->objGrad != nullptr) {
      rs->objGrad[0] = -e;
      rs->objGrad[1] = e;
    }
    return 0;
  }
  const double s = (rq->type == EVALH || rq->type == EVALHV) && rq->sigma != nullptr ? *rq->sigma : 0.0;
  rs->hess[0] = -s * e;
  rs->hess[1] = s * e;
  rs->hess[2] = -s * e;
  return 0;
}

// max -2.5 x0 + 2 x1 - 3 x2 + 2.5 x4 + x6 + 0.5 x7 - 1.5 exp(x2 - x4 - 2.5)
// s.t. -8 <= -4 x1 + 4 x6 - 0.5 x7 <= -5.5, 1 <= -x7 <= 3, -x1 - 3 x2 >= -6,
// two free rows, x0 free, x1 in [-2.5, 0], x2 <= 2, x3 >= 2, x4 in [-3.5, -1],
// x5 >= -2.5, x6 >= -6, x7 >= -1. Unbounded along x2 -> -inf (and x0 -> -inf);
// xs is feasible.
struct RayModel {
  std::vector<double> xlo{-kInf, -2.5, -kInf, 2.0, -3.5, -2.5, -6.0, -1.0};
  std::vector<double> xup{kInf, 0.0, 2.0, kInf, -1.0, kInf, kInf, kInf};
  std::vector<double> clo{-8.0, 1.0, -kInf, -6.0, -kInf};
  std::vector<double> cup{-5.5, 3.0, kInf, kInf, kInf};
  std::vector<double> objLin{-2.5, 2.0, -3.0, 0.0, 2.5, 0.0, 1.0, 0.5};
  std::vector<check::Entry> rows{{0, 1, -4.0}, {0, 6, 4.0},  {0, 7, -0.5}, {1, 7, -1.0}, {2, 0, 2.0}, {2, 3, 3.0},
                                 {2, 7, -1.0}, {3, 1, -1.0}, {3, 2, -3.0}, {4, 0, -1.0}, {4, 1, 1.5}, {4, 7, -2.0}};
  std::vector<double> xs{2.5, 0.0, 2.0, 2.0, -1.0, -2.5, -2.0, -1.0};

  void load(UM_context* ctx) const {
    ASSERT_EQ(UM_add_vars(ctx, 8, nullptr), 0);
    ASSERT_EQ(UM_add_cons(ctx, 5, nullptr), 0);
    for (int j = 0; j < 8; ++j) {
      if (xlo[j] > -kInf) {
        ASSERT_EQ(UM_set_var_lobnd(ctx, j, xlo[j]), 0);
      }
      if (xup[j] < kInf) {
        ASSERT_EQ(UM_set_var_upbnd(ctx, j, xup[j]), 0);
      }
      if (objLin[j] != 0.0) {
        ASSERT_EQ(UM_add_obj_linear_term(ctx, j, objLin[j]), 0);
      }
    }
    for (int i = 0; i < 5; ++i) {
      if (clo[i] > -kInf) {
        ASSERT_EQ(UM_set_con_lobnd(ctx, i, clo[i]), 0);
      }
      if (cup[i] < kInf) {
        ASSERT_EQ(UM_set_con_upbnd(ctx, i, cup[i]), 0);
      }
    }
    for (const check::Entry& e : rows) ASSERT_EQ(UM_add_con_linear_term(ctx, e.row, e.var, e.val), 0);
    const double x0[] = {-1.75, -0.25, 2.0, 2.0, -1.0, -0.25, -2.75, -1.0};
    ASSERT_EQ(UM_set_var_primal_init_values_all(ctx, x0), 0);
    ASSERT_EQ(UM_set_obj_goal(ctx, 1), 0);
    UMCB* cb = nullptr;
    const int gradVars[] = {2, 4};
    const int hessI[] = {2, 2, 4}, hessJ[] = {2, 4, 4};
    ASSERT_EQ(UM_add_eval_callback(ctx, 1, 0, nullptr, &expTerm, &cb), 0);
    ASSERT_EQ(UM_set_cb_grad(ctx, cb, 2, gradVars, 0, nullptr, nullptr, &expTerm), 0);
    ASSERT_EQ(UM_set_cb_hess(ctx, cb, 3, hessI, hessJ, &expTerm), 0);
  }
};

TEST(IpObjectivePastRange, FarOutRunOnAFeasibleModelClaimsNoInfeasibility) {
  const RayModel md;
  // The model has feasible points: its linear rows and bounds hold at xs.
  const check::Problem p = check::fromTerms(8, md.xlo, md.xup, md.clo, md.cup, 0.0, md.objLin, {}, md.rows, {});
  check::Answer at;
  at.x = md.xs;
  EXPECT_LE(check::checkAnswer(p, at).primal, 1e-12);

  ModelFixture f;
  md.load(f);
  ASSERT_EQ(UM_set_int_param_by_name(f, "algorithm", 1), 0);
  ASSERT_EQ(UM_set_int_param_by_name(f, "presolve", 0), 0);
  const int rc = UM_solve(f);
  EXPECT_TRUE(rc == UM_RC_UNBOUNDED || rc == UM_RC_UNBOUNDED_OR_INFEAS) << rc << "\n" << f.out.text;
  double obj = 0.0;
  ASSERT_EQ(UM_get_obj_value(f, &obj), 0);
  EXPECT_GT(obj, 1e20);
}

}  // namespace
