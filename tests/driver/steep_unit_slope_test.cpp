// A steep square beside a unit slope: min 1e10 (x0 - 1.3)^2 - 9e8 - x1 with
// x0 in [-10, 1] (the square's gradient there is -6e9, held by the bound)
// and x1 >= 0, from (-10, 0). Against the largest gradient the unbalanced
// slope along x1 passed for rounding, and so did a multiplier of 1 on the
// bound that x1 lies away from: the continuous methods ended 0 at points
// that are no optimum.
#include <gtest/gtest.h>

#include <vector>

#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace {

constexpr double kInf = check::kInf;
constexpr double kWeight = 1e10, kCentre = 1.3, kConst = -9e8;

double objective(const double* x) { return kWeight * (x[0] - kCentre) * (x[0] - kCentre) + kConst - x[1]; }

int evaluate(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void*) {
  const double* x = rq->x;
  if (rs->obj != nullptr) *rs->obj = objective(x);
  if (rs->objGrad != nullptr) {
    rs->objGrad[0] = 2.0 * kWeight * (x[0] - kCentre);
    rs->objGrad[1] = -1.0;
  }
  if (rs->hess != nullptr) {
    const double sigma = rq->sigma != nullptr ? *rq->sigma : 1.0;
    rs->hess[0] = sigma * 2.0 * kWeight;
    rs->hess[1] = 0.0;
    rs->hess[2] = 0.0;
  }
  return 0;
}

check::Problem problem(double x1up) {
  check::Problem pb;
  pb.n = 2;
  pb.xlo = {-10.0, 0.0};
  pb.xup = {1.0, x1up};
  pb.values = [](const double* x, double* f, double*) { *f = objective(x); };
  pb.derivatives = [](const double* x, double* g, std::vector<check::Entry>*) {
    g[0] = 2.0 * kWeight * (x[0] - kCentre);
    g[1] = -1.0;
  };
  return pb;
}

// Solves from (-10, 0) with x1 <= x1up; returns the code.
int solve(ModelFixture& f, int algorithm, int hessopt, double x1up) {
  EXPECT_EQ(UM_set_var_lobnd(f, 0, -10.0), 0);
  EXPECT_EQ(UM_set_var_upbnd(f, 0, 1.0), 0);
  EXPECT_EQ(UM_set_var_lobnd(f, 1, 0.0), 0);
  if (x1up < kInf) {
    EXPECT_EQ(UM_set_var_upbnd(f, 1, x1up), 0);
  }
  EXPECT_EQ(UM_set_var_primal_init_value(f, 0, -10.0), 0);
  EXPECT_EQ(UM_set_var_primal_init_value(f, 1, 0.0), 0);
  UMCB* cb = nullptr;
  EXPECT_EQ(UM_add_eval_callback_all(f, &evaluate, &cb), 0);
  EXPECT_EQ(UM_set_cb_grad(f, cb, -1, nullptr, -2, nullptr, nullptr, &evaluate), 0);
  EXPECT_EQ(UM_set_cb_hess(f, cb, -2, nullptr, nullptr, &evaluate), 0);
  EXPECT_EQ(UM_set_int_param_by_name(f, "algorithm", algorithm), 0);
  EXPECT_EQ(UM_set_int_param_by_name(f, "hessopt", hessopt), 0);
  EXPECT_EQ(UM_set_int_param_by_name(f, "presolve", 0), 0);
  EXPECT_EQ(UM_set_int_param_by_name(f, "numthreads", 1), 0);
  return UM_solve(f);
}

struct Case {
  const char* name;
  int algorithm;
  int hessopt;
};

TEST(SteepUnitSlope, UnboundedAlongTheSlopeIsNoOptimum) {
  const Case cases[] = {{"interior/direct, exact Hessian", 1, 1},
                        {"interior/CG, exact Hessian", 2, 1},
                        {"active set, BFGS", 3, 2},
                        {"SQP, exact Hessian", 4, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelFixture f(2, 0);
    const int rc = solve(f, c.algorithm, c.hessopt, kInf);
    EXPECT_NE(rc, 0) << f.out.text;
    EXPECT_FALSE(rc <= -200 && rc >= -205) << rc;
    const check::Answer ans = check::readAnswer(f, 2, 0, false);
    EXPECT_TRUE(check::answerIsRight(problem(kInf), ans));
  }
}

// With x1 <= 3 the optimum is (1, 3), f* = -3. A quasi-Newton method may
// stall short of it, but a code 0 must come with it; those that reach it
// must say so.
TEST(SteepUnitSlope, BoundedSlopeEndsAtItsBound) {
  struct Bounded : Case {
    bool mustSolve;
  };
  const Bounded cases[] = {{{"interior/direct, exact Hessian", 1, 1}, true},
                           {{"interior/direct, L-BFGS", 1, 6}, false},
                           {{"active set, exact Hessian", 3, 1}, true},
                           {{"active set, BFGS", 3, 2}, true},
                           {{"SQP, exact Hessian", 4, 1}, true},
                           {{"SQP, BFGS", 4, 2}, false},
                           {{"SQP, L-BFGS", 4, 6}, false}};
  for (const Bounded& c : cases) {
    SCOPED_TRACE(c.name);
    ModelFixture f(2, 0);
    const int rc = solve(f, c.algorithm, c.hessopt, 3.0);
    if (c.mustSolve) {
      EXPECT_EQ(rc, 0) << f.out.text;
    } else {
      // A stall or the iteration limit; no infeasibility or ray.
      EXPECT_FALSE((rc <= -200 && rc >= -205) || rc == -300 || rc == -301) << rc;
    }
    const check::Answer ans = check::readAnswer(f, 2, 0, false);
    if (rc == 0) {
      // The objective's terms of 1e10 round by some 1e-5 wherever it is evaluated.
      EXPECT_TRUE(check::answerIsOptimal(problem(3.0), ans, -3.0, 1e-5));
    } else {
      EXPECT_TRUE(check::answerIsRight(problem(3.0), ans));
    }
  }
}

}  // namespace
