// The active-set and SQP methods stop only at a point that is stationary in
// the user's units: the objective's scaling from the start point's gradient
// must not let a larger Lagrangian gradient pass for the tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace {

constexpr double kInf = check::kInf;

// max -(4 x + (x - 4.5)^4 - 4) s.t. the free row -3 x: the maximiser is
// x = 3.5 (4 (x - 4.5)^3 = -4), f* = -11. Near x = 0 the gradient is some
// 400, so the scaled objective carries a factor near 0.25 and a scaled
// residual of 1e-6 stands for some 4e-6 at the answer.
double objective(double x) { return -(4.0 * x + std::pow(x - 4.5, 4) - 4.0); }
double gradient(double x) { return -(4.0 + 4.0 * std::pow(x - 4.5, 3)); }
double curvature(double x) { return -12.0 * std::pow(x - 4.5, 2); }

int evaluate(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void*) {
  const double x = rq->x[0];
  if (rs->obj != nullptr) *rs->obj = objective(x);
  if (rs->c != nullptr) rs->c[0] = -3.0 * x;
  if (rs->objGrad != nullptr) rs->objGrad[0] = gradient(x);
  if (rs->jac != nullptr) rs->jac[0] = -3.0;
  if (rs->hess != nullptr) rs->hess[0] = (rq->sigma != nullptr ? *rq->sigma : 1.0) * curvature(x);
  return 0;
}

check::Problem problem() {
  check::Problem pb;
  pb.n = 1;
  pb.m = 1;
  pb.xlo = {-kInf};
  pb.xup = {kInf};
  pb.clo = {-kInf};
  pb.cup = {kInf};
  pb.maximise = true;
  pb.values = [](const double* x, double* f, double* c) {
    *f = objective(x[0]);
    c[0] = -3.0 * x[0];
  };
  pb.derivatives = [](const double* x, double* g, std::vector<check::Entry>* jac) {
    g[0] = gradient(x[0]);
    *jac = {{0, 0, -3.0}};
  };
  return pb;
}

struct Setting {
  const char* name;
  int algorithm;
  int hessopt;
  bool start;  // x = -0.25, else none
};

TEST(ActiveSetUserStationarity, StationaryInTheUsersUnits) {
  const Setting settings[] = {{"active set, BFGS, no start", 3, 2, false},
                              {"SQP, exact Hessian, start", 4, 1, true},
                              {"SQP, BFGS, no start", 4, 2, false}};
  for (const Setting& s : settings) {
    SCOPED_TRACE(s.name);
    ModelFixture f(1, 1);
    ASSERT_EQ(UM_set_obj_goal(f, 1), 0);
    UMCB* cb = nullptr;
    ASSERT_EQ(UM_add_eval_callback_all(f, &evaluate, &cb), 0);
    ASSERT_EQ(UM_set_cb_grad(f, cb, -1, nullptr, -2, nullptr, nullptr, &evaluate), 0);
    ASSERT_EQ(UM_set_cb_hess(f, cb, -2, nullptr, nullptr, &evaluate), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f, "algorithm", s.algorithm), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f, "hessopt", s.hessopt), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f, "presolve", 0), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f, "numthreads", 1), 0);
    if (s.start) {
      ASSERT_EQ(UM_set_var_primal_init_value(f, 0, -0.25), 0);
    }
    ASSERT_EQ(UM_solve(f), 0) << f.out.text;
    EXPECT_TRUE(check::answerIsOptimal(problem(), check::readAnswer(f, 1, 1), -11.0, 1e-9));
  }
}

// min 1e8 (x0 - 1)^2 - x1, x1 >= 0, from x0 = -10: unbounded along x1. The
// start point's gradient of some 2e9 gives the scaled objective a factor that
// hides the unit gradient along x1, so a point far out meets the scaled test
// and is held. The run then stalls, and its held point was taken for an
// optimum: the residual of 1 is small against |f| there, but not against |f|
// per unit of x.
constexpr double kSteep = 1e8;

int steepEvaluate(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void*) {
  const double* x = rq->x;
  if (rs->obj != nullptr) *rs->obj = kSteep * (x[0] - 1.0) * (x[0] - 1.0) - x[1];
  if (rs->objGrad != nullptr) {
    rs->objGrad[0] = 2.0 * kSteep * (x[0] - 1.0);
    rs->objGrad[1] = -1.0;
  }
  if (rs->hess != nullptr) {
    const double sigma = rq->sigma != nullptr ? *rq->sigma : 1.0;
    rs->hess[0] = sigma * 2.0 * kSteep;
    rs->hess[1] = 0.0;
    rs->hess[2] = 0.0;
  }
  return 0;
}

TEST(ActiveSetUserStationarity, HeldPointFarOutAlongARayIsNoOptimum) {
  for (const int presolve : {0, 1}) {
    SCOPED_TRACE(presolve);
    ModelFixture f(2, 0);
    ASSERT_EQ(UM_set_var_lobnd(f, 1, 0.0), 0);
    ASSERT_EQ(UM_set_var_primal_init_value(f, 0, -10.0), 0);
    UMCB* cb = nullptr;
    ASSERT_EQ(UM_add_eval_callback_all(f, &steepEvaluate, &cb), 0);
    ASSERT_EQ(UM_set_cb_grad(f, cb, -1, nullptr, -2, nullptr, nullptr, &steepEvaluate), 0);
    ASSERT_EQ(UM_set_cb_hess(f, cb, -2, nullptr, nullptr, &steepEvaluate), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f, "algorithm", 3), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f, "hessopt", 2), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f, "presolve", presolve), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f, "numthreads", 1), 0);
    const int rc = UM_solve(f);
    // Unbounded, or a stall along the ray: no optimum, and no infeasibility.
    EXPECT_NE(rc, 0);
    EXPECT_FALSE(rc <= -200 && rc >= -205) << rc;
    double x[2] = {0.0, 0.0};
    ASSERT_EQ(UM_get_var_primal_values_all(f, x), 0);
    // The point it ends at is one of the model's, on the way out.
    EXPECT_GE(x[1], 0.0);
    EXPECT_LT(kSteep * (x[0] - 1.0) * (x[0] - 1.0) - x[1], -1e3);
  }
}

}  // namespace
