// The interior point with CG steps stopped where each item's complementarity
// met the tolerance on the scaled problem only: the objective factor, taken
// from the start point's large gradient, let a bound 4e-3 away still carry a
// multiplier of 2e-2, the objective 2.5e-5 above its optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/solution_check.h"
#include "ulmora.h"

namespace {

// min 1.5 x0 - 1.5 x1 - 2 x2 + 1.5 exp(x1 - x0 + 4) + 0.5 (x2 - 2)^4,
// x2 <= 3: f* = 2 on the line x1 - x0 = -4 with x2 = 3, where the bound is
// active with a multiplier of zero.
double expTerm(const double* x) { return 1.5 * std::exp(x[1] - x[0] + 4.0); }

double objective(const double* x) {
  const double d = x[2] - 2.0;
  return 1.5 * x[0] - 1.5 * x[1] - 2.0 * x[2] + expTerm(x) + 0.5 * d * d * d * d;
}

void gradient(const double* x, double* g) {
  const double e = expTerm(x), d = x[2] - 2.0;
  g[0] = 1.5 - e;
  g[1] = -1.5 + e;
  g[2] = -2.0 + 2.0 * d * d * d;
}

int routine(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void*) {
  const double* x = rq->x;
  switch (rq->type) {
    case EVALFC:
      *rs->obj = objective(x);
      return 0;
    case EVALGA:
      gradient(x, rs->objGrad);
      return 0;
    case EVALH: {
      // Upper triangle by rows: (0,0) (0,1) (0,2) (1,1) (1,2) (2,2).
      const double s = *rq->sigma, e = expTerm(x), d = x[2] - 2.0;
      const double h[6] = {e, -e, 0.0, e, 0.0, 6.0 * d * d};
      for (int k = 0; k < 6; ++k) rs->hess[k] = s * h[k];
      return 0;
    }
    default:
      return -1;
  }
}

check::Problem problem() {
  check::Problem pb;
  pb.n = 3;
  pb.xlo = {-check::kInf, -check::kInf, -check::kInf};
  pb.xup = {check::kInf, check::kInf, 3.0};
  pb.values = [](const double* x, double* f, double*) { *f = objective(x); };
  pb.derivatives = [](const double* x, double* g, std::vector<check::Entry>*) { gradient(x, g); };
  return pb;
}

TEST(IpUserComplementarity, CgStepsStopOnlyWhereTheUsersProductsMeetTheTolerance) {
  struct Case {
    const char* name;
    int presolve;
    int hessopt;
  };
  const Case cases[] = {
      {"presolve, exact Hessian", 1, 1},
      {"no presolve, exact Hessian", 0, 1},
      {"presolve, BFGS", 1, 2},
  };
  const double x0[3] = {-2.75, 2.25, 2.5};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UM_context* ctx = nullptr;
    ASSERT_EQ(UM_new(&ctx), 0);
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "outlev", 0), 0);
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "algorithm", 2), 0);
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "presolve", c.presolve), 0);
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "hessopt", c.hessopt), 0);
    ASSERT_EQ(UM_add_vars(ctx, 3, nullptr), 0);
    ASSERT_EQ(UM_set_var_upbnd(ctx, 2, 3.0), 0);
    ASSERT_EQ(UM_set_var_primal_init_values_all(ctx, x0), 0);
    UMCB* cb = nullptr;
    ASSERT_EQ(UM_add_eval_callback(ctx, 1, 0, nullptr, routine, &cb), 0);
    ASSERT_EQ(UM_set_cb_grad(ctx, cb, -1, nullptr, 0, nullptr, nullptr, routine), 0);
    ASSERT_EQ(UM_set_cb_hess(ctx, cb, -2, nullptr, nullptr, routine), 0);
    ASSERT_EQ(UM_solve(ctx), 0);
    EXPECT_TRUE(check::answerIsOptimal(problem(), check::readAnswer(ctx, 3, 0), 2.0, 1e-6));
    UM_free(&ctx);
  }
}

}  // namespace
