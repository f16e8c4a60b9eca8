// The interior point stopped where the scaled problem met its tolerances but
// the user's did not: with the objective factor taken from a start gradient
// far above the gradients near the answer, the bound products together held
// the objective above its optimum by more than the tolerance, or the user's
// Lagrangian gradient stayed above it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/solution_check.h"
#include "ulmora.h"

namespace {

// min 5 x0 - 5.5 x1 + 0.5 (x1 + 0.5)^2 - 1.5 s.t. -x0 + 4 x1 <= -4,
// x0 in [-2, -0.5], x1 in [-4.5, -1.5]: f* = -2.75 at (-2, -1.5), the row
// and both lower bounds active.
double boxObjective(const double* x) {
  const double d = x[1] + 0.5;
  return 5.0 * x[0] - 5.5 * x[1] + 0.5 * d * d - 1.5;
}

int boxRoutine(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void*) {
  const double* x = rq->x;
  switch (rq->type) {
    case EVALFC:
      *rs->obj = boxObjective(x);
      rs->c[0] = -x[0] + 4.0 * x[1];
      return 0;
    case EVALGA:
      rs->objGrad[0] = 5.0;
      rs->objGrad[1] = -5.5 + (x[1] + 0.5);
      rs->jac[0] = -1.0;
      rs->jac[1] = 4.0;
      return 0;
    case EVALH:
      // Upper triangle by rows: (0,0) (0,1) (1,1).
      rs->hess[0] = 0.0;
      rs->hess[1] = 0.0;
      rs->hess[2] = *rq->sigma;
      return 0;
    default:
      return -1;
  }
}

check::Problem boxProblem() {
  check::Problem pb;
  pb.n = 2;
  pb.m = 1;
  pb.xlo = {-2.0, -4.5};
  pb.xup = {-0.5, -1.5};
  pb.clo = {-check::kInf};
  pb.cup = {-4.0};
  pb.values = [](const double* x, double* f, double* c) {
    *f = boxObjective(x);
    c[0] = -x[0] + 4.0 * x[1];
  };
  pb.derivatives = [](const double* x, double* g, std::vector<check::Entry>* jac) {
    g[0] = 5.0;
    g[1] = -5.5 + (x[1] + 0.5);
    *jac = {{0, 0, -1.0}, {0, 1, 4.0}};
  };
  return pb;
}

// min 0.375 x0 + 0.75 (x0 - 3.5)^4, x0 free: f* = 1.171875 at x0 = 3, where
// the gradient is 0 and the curvature 2.25, from a start whose gradient is
// about 800.
double quarticObjective(const double* x) {
  const double d = x[0] - 3.5;
  return 0.375 * x[0] + 0.75 * d * d * d * d;
}

double quarticGradient(const double* x) {
  const double d = x[0] - 3.5;
  return 0.375 + 3.0 * d * d * d;
}

int quarticRoutine(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void*) {
  const double* x = rq->x;
  switch (rq->type) {
    case EVALFC:
      *rs->obj = quarticObjective(x);
      return 0;
    case EVALGA:
      rs->objGrad[0] = quarticGradient(x);
      return 0;
    case EVALH: {
      const double d = x[0] - 3.5;
      rs->hess[0] = *rq->sigma * 9.0 * d * d;
      return 0;
    }
    default:
      return -1;
  }
}

check::Problem quarticProblem() {
  check::Problem pb;
  pb.n = 1;
  pb.values = [](const double* x, double* f, double*) { *f = quarticObjective(x); };
  pb.derivatives = [](const double* x, double* g, std::vector<check::Entry>*) { g[0] = quarticGradient(x); };
  return pb;
}

struct Case {
  const char* name;
  bool box;  // the bounded QP, else the free quartic
  int algorithm;
  int presolve;
};

TEST(IpUserTolerances, AnswerMeetsTheTolerancesInTheUsersUnits) {
  const Case cases[] = {
      {"summed products, CG steps, presolve", true, 2, 1},
      {"summed products, CG steps", true, 2, 0},
      {"stationarity, direct steps", false, 1, 0},
      {"stationarity, direct steps, presolve", false, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UM_context* ctx = nullptr;
    ASSERT_EQ(UM_new(&ctx), 0);
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "outlev", 0), 0);
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "algorithm", c.algorithm), 0);
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "presolve", c.presolve), 0);
    const int n = c.box ? 2 : 1, m = c.box ? 1 : 0;
    ASSERT_EQ(UM_add_vars(ctx, n, nullptr), 0);
    UMCB* cb = nullptr;
    if (c.box) {
      const double lo[2] = {-2.0, -4.5}, up[2] = {-0.5, -1.5}, x0[2] = {-0.5, -2.25};
      ASSERT_EQ(UM_set_var_lobnds_all(ctx, lo), 0);
      ASSERT_EQ(UM_set_var_upbnds_all(ctx, up), 0);
      ASSERT_EQ(UM_set_var_primal_init_values_all(ctx, x0), 0);
      ASSERT_EQ(UM_add_cons(ctx, 1, nullptr), 0);
      ASSERT_EQ(UM_set_con_upbnd(ctx, 0, -4.0), 0);
      const int cons[1] = {0};
      ASSERT_EQ(UM_add_eval_callback(ctx, 1, 1, cons, boxRoutine, &cb), 0);
      const int jacCons[2] = {0, 0}, jacVars[2] = {0, 1};
      ASSERT_EQ(UM_set_cb_grad(ctx, cb, -1, nullptr, 2, jacCons, jacVars, boxRoutine), 0);
      const int h1[3] = {0, 0, 1}, h2[3] = {0, 1, 1};
      ASSERT_EQ(UM_set_cb_hess(ctx, cb, 3, h1, h2, boxRoutine), 0);
    } else {
      const double x0[1] = {-2.75};
      ASSERT_EQ(UM_set_var_primal_init_values_all(ctx, x0), 0);
      ASSERT_EQ(UM_add_eval_callback(ctx, 1, 0, nullptr, quarticRoutine, &cb), 0);
      ASSERT_EQ(UM_set_cb_grad(ctx, cb, -1, nullptr, 0, nullptr, nullptr, quarticRoutine), 0);
      const int h1[1] = {0}, h2[1] = {0};
      ASSERT_EQ(UM_set_cb_hess(ctx, cb, 1, h1, h2, quarticRoutine), 0);
    }
    ASSERT_EQ(UM_solve(ctx), 0);
    const check::Problem pb = c.box ? boxProblem() : quarticProblem();
    const double fstar = c.box ? -2.75 : 1.171875;
    EXPECT_TRUE(check::answerIsOptimal(pb, check::readAnswer(ctx, n, m), fstar, 1e-6));
    UM_free(&ctx);
  }
}

}  // namespace
