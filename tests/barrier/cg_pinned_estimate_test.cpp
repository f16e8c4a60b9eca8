// The interior point with CG steps lost its way near the optimum of a QP
// whose variables are held at one value from both sides: x0 by its upper
// bound, a singleton equality and two singleton rows from below, x2 by its
// upper bound and a singleton row from below. The least-squares multipliers
// split each variable's share of the gradient into shares of opposite sign;
// the sign repair zeroed the wrong-signed shares and left the rest in the
// dual residual, the steps followed it and the run ended -103 far from
// stationary. The answer must be optimal by the model data.
#include <gtest/gtest.h>

#include <vector>

#include "support/solution_check.h"
#include "ulmora.h"

namespace {

// min 17 x0 - 67.5 x1 + 54.5 x2 - 8 x3 + 0.5 (2 x0 + 3)^2 + 0.5 (3 x1 - 2 x2 + 6.5)^2
// s.t. -4 x2 <= 8, x0 = -2.5, 2 x0 >= -5, an empty row >= 0, 2 x0 >= -5,
// -2 x1 <= -6.5, 3 x2 - 2 x3 >= -2; x0 <= -2.5, x2 <= -2, x3 = -2, x1 and
// x4 free: f* = -150.375 at (-2.5, 4, -2, -2, 0).
constexpr int kN = 5, kM = 7, kNnz = 7;
constexpr double kFstar = -150.375;
const int kJacCons[kNnz] = {0, 1, 2, 4, 5, 6, 6};
const int kJacVars[kNnz] = {2, 0, 0, 0, 1, 2, 3};
const double kJacVals[kNnz] = {-4.0, 1.0, 2.0, 2.0, -2.0, 3.0, -2.0};

void values(const double* x, double* f, double* c) {
  const double p = 2.0 * x[0] + 3.0, q = 3.0 * x[1] - 2.0 * x[2] + 6.5;
  *f = 17.0 * x[0] - 67.5 * x[1] + 54.5 * x[2] - 8.0 * x[3] + 0.5 * p * p + 0.5 * q * q;
  for (int i = 0; i < kM; ++i) c[i] = 0.0;
  for (int k = 0; k < kNnz; ++k) c[kJacCons[k]] += kJacVals[k] * x[kJacVars[k]];
}

void gradient(const double* x, double* g) {
  const double p = 2.0 * x[0] + 3.0, q = 3.0 * x[1] - 2.0 * x[2] + 6.5;
  g[0] = 17.0 + 2.0 * p;
  g[1] = -67.5 + 3.0 * q;
  g[2] = 54.5 - 2.0 * q;
  g[3] = -8.0;
  g[4] = 0.0;
}

int routine(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void*) {
  switch (rq->type) {
    case EVALFC:
      values(rq->x, rs->obj, rs->c);
      return 0;
    case EVALGA:
      gradient(rq->x, rs->objGrad);
      for (int k = 0; k < kNnz; ++k) rs->jac[k] = kJacVals[k];
      return 0;
    default:
      return -1;
  }
}

const double kInfUser = UM_INFBOUND;
const double kXlo[kN] = {-kInfUser, -kInfUser, -kInfUser, -2.0, -kInfUser};
const double kXup[kN] = {-2.5, kInfUser, -2.0, -2.0, kInfUser};
const double kClo[kM] = {-kInfUser, -2.5, -5.0, 0.0, -5.0, -kInfUser, -2.0};
const double kCup[kM] = {8.0, -2.5, kInfUser, kInfUser, kInfUser, -6.5, kInfUser};

check::Problem problem() {
  auto bound = [](double v) { return v >= kInfUser ? check::kInf : v <= -kInfUser ? -check::kInf : v; };
  check::Problem pb;
  pb.n = kN;
  pb.m = kM;
  for (int j = 0; j < kN; ++j) {
    pb.xlo.push_back(bound(kXlo[j]));
    pb.xup.push_back(bound(kXup[j]));
  }
  for (int i = 0; i < kM; ++i) {
    pb.clo.push_back(bound(kClo[i]));
    pb.cup.push_back(bound(kCup[i]));
  }
  pb.values = values;
  pb.derivatives = [](const double* x, double* g, std::vector<check::Entry>* jac) {
    gradient(x, g);
    jac->clear();
    for (int k = 0; k < kNnz; ++k) jac->push_back({kJacCons[k], kJacVars[k], kJacVals[k]});
  };
  return pb;
}

struct Case {
  const char* name;
  int hessopt;
  int threads;
};

TEST(CgPinnedEstimate, VariablesHeldFromBothSidesEndOptimal) {
  const Case cases[] = {
      {"limited-memory quasi-Newton", 6, 1},
      {"limited-memory quasi-Newton, 4 threads", 6, 4},
      {"quasi-Newton", 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UM_context* ctx = nullptr;
    ASSERT_EQ(UM_new(&ctx), 0);
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "outlev", 0), 0);
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "algorithm", 2), 0);
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "presolve", 0), 0);
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "hessopt", c.hessopt), 0);
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "numthreads", c.threads), 0);
    ASSERT_EQ(UM_add_vars(ctx, kN, nullptr), 0);
    ASSERT_EQ(UM_set_var_lobnds_all(ctx, kXlo), 0);
    ASSERT_EQ(UM_set_var_upbnds_all(ctx, kXup), 0);
    ASSERT_EQ(UM_add_cons(ctx, kM, nullptr), 0);
    ASSERT_EQ(UM_set_con_lobnds_all(ctx, kClo), 0);
    ASSERT_EQ(UM_set_con_upbnds_all(ctx, kCup), 0);
    const int cons[kM] = {0, 1, 2, 3, 4, 5, 6};
    UMCB* cb = nullptr;
    ASSERT_EQ(UM_add_eval_callback(ctx, 1, kM, cons, routine, &cb), 0);
    ASSERT_EQ(UM_set_cb_grad(ctx, cb, -1, nullptr, kNnz, kJacCons, kJacVars, routine), 0);
    EXPECT_EQ(UM_solve(ctx), 0);
    EXPECT_TRUE(check::answerIsOptimal(problem(), check::readAnswer(ctx, kN, kM), kFstar, 1e-6));
    UM_free(&ctx);
  }
}

}  // namespace
