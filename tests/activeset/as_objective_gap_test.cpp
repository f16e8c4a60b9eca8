// The active-set and SQP methods stop only where the objective is within
// opttol of the Lagrangian's value: feasibility and stationarity met at
// their tolerances still leave f off by a multiplier times a row's
// violation.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace {

constexpr double kInf = check::kInf;
constexpr int kN = 3, kM = 3;

// min 1.5 x0 + c1 x1 + 2 x2 + 0.5 exp(x1 - 3.5)
// s.t. -2 x1 + 0.5 s^2 <= -2.96875,                    s = 1.5 x0 + 2 x1 + 0.5 x2 + 0.5
//      -x0 + t^2 + 2 u^2 <= 760.625,                   t = x0 - 3 x2 - 1.5, u = -0.5 x0 + 3 x1 + 3 x2 + 1.5
//      0.5 x0 + 4 x1 + 2 x2 - 2 exp(w) - v^2 + 2 >= r, w = -x0 - 0.5 x1 - 3.25, v = 3 x0 + x1 - x2 - 0.5
//      x0 >= -4, 1 <= x1 <= 4, 3 <= x2 <= 7.
// The minimiser is (-3.5, 1.5, 3) with multiplier 4 on the first row and
// -1.5 on x2's lower bound; c1 is chosen for that. Started at
// (-1.25, 2.75, -1.75), SQP used to stop where the first row was violated
// by some 4e-6, f below the optimum by 1.7e-5.
constexpr double kC1 = 9.9323323583816929;
constexpr double kR = -145.21306131942526;
constexpr double kFstar = 15.716166179190846;

const double kA[kN] = {1.5, 2.0, 0.5};    // s's coefficients
const double kB[kN] = {1.0, 0.0, -3.0};   // t's
const double kD[kN] = {-0.5, 3.0, 3.0};   // u's
const double kG[kN] = {-1.0, -0.5, 0.0};  // w's
const double kH[kN] = {3.0, 1.0, -1.0};   // v's

struct Parts {
  double s, t, u, ew, v;
};
Parts parts(const double* x) {
  return {1.5 * x[0] + 2.0 * x[1] + 0.5 * x[2] + 0.5, x[0] - 3.0 * x[2] - 1.5,
          -0.5 * x[0] + 3.0 * x[1] + 3.0 * x[2] + 1.5, std::exp(-x[0] - 0.5 * x[1] - 3.25),
          3.0 * x[0] + x[1] - x[2] - 0.5};
}

void values(const double* x, double* f, double* c) {
  const Parts p = parts(x);
  *f = 1.5 * x[0] + kC1 * x[1] + 2.0 * x[2] + 0.5 * std::exp(x[1] - 3.5);
  c[0] = -2.0 * x[1] + 0.5 * p.s * p.s;
  c[1] = -x[0] + p.t * p.t + 2.0 * p.u * p.u;
  c[2] = 0.5 * x[0] + 4.0 * x[1] + 2.0 * x[2] - 2.0 * p.ew - p.v * p.v + 2.0;
}

// Objective gradient and the dense Jacobian, by rows.
void derivatives(const double* x, double* g, double* jac) {
  const Parts p = parts(x);
  g[0] = 1.5;
  g[1] = kC1 + 0.5 * std::exp(x[1] - 3.5);
  g[2] = 2.0;
  for (int j = 0; j < kN; ++j) {
    jac[j] = kA[j] * p.s + (j == 1 ? -2.0 : 0.0);
    jac[kN + j] = 2.0 * kB[j] * p.t + 4.0 * kD[j] * p.u + (j == 0 ? -1.0 : 0.0);
    jac[2 * kN + j] = -2.0 * kG[j] * p.ew - 2.0 * kH[j] * p.v + (j == 0 ? 0.5 : j == 1 ? 4.0 : 2.0);
  }
}

int evaluate(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void*) {
  const double* x = rq->x;
  if (rs->obj != nullptr && rs->c != nullptr) values(x, rs->obj, rs->c);
  if (rs->objGrad != nullptr && rs->jac != nullptr) derivatives(x, rs->objGrad, rs->jac);
  if (rs->hess != nullptr) {
    const Parts p = parts(x);
    const double sigma = rq->sigma != nullptr ? *rq->sigma : 1.0;
    const double* l = rq->lambda;
    int k = 0;
    for (int i = 0; i < kN; ++i)
      for (int j = i; j < kN; ++j) {
        double h = i == 1 && j == 1 ? sigma * 0.5 * std::exp(x[1] - 3.5) : 0.0;
        h += l[0] * kA[i] * kA[j];
        h += l[1] * (2.0 * kB[i] * kB[j] + 4.0 * kD[i] * kD[j]);
        h += l[2] * (-2.0 * p.ew * kG[i] * kG[j] - 2.0 * kH[i] * kH[j]);
        rs->hess[k++] = h;
      }
  }
  return 0;
}

check::Problem problem() {
  check::Problem pb;
  pb.n = kN;
  pb.m = kM;
  pb.xlo = {-4.0, 1.0, 3.0};
  pb.xup = {kInf, 4.0, 7.0};
  pb.clo = {-kInf, -kInf, kR};
  pb.cup = {-2.96875, 760.625, kInf};
  pb.values = values;
  pb.derivatives = [](const double* x, double* g, std::vector<check::Entry>* jac) {
    double dense[kM * kN];
    derivatives(x, g, dense);
    jac->clear();
    for (int i = 0; i < kM; ++i)
      for (int j = 0; j < kN; ++j) jac->push_back({i, j, dense[i * kN + j]});
  };
  return pb;
}

struct Setting {
  const char* name;
  int presolve;
};

TEST(ActiveSetObjectiveGap, ObjectiveWithinOpttolOfTheLagrangian) {
  const Setting settings[] = {{"SQP, presolve", 1}, {"SQP, no presolve", 0}};
  const check::Problem pb = problem();
  for (const Setting& s : settings) {
    SCOPED_TRACE(s.name);
    ModelFixture f(kN, kM);
    for (int j = 0; j < kN; ++j) {
      ASSERT_EQ(UM_set_var_lobnd(f, j, pb.xlo[j]), 0);
      ASSERT_EQ(UM_set_var_upbnd(f, j, pb.xup[j]), 0);
    }
    for (int i = 0; i < kM; ++i) {
      ASSERT_EQ(UM_set_con_lobnd(f, i, pb.clo[i]), 0);
      ASSERT_EQ(UM_set_con_upbnd(f, i, pb.cup[i]), 0);
    }
    const double x0[kN] = {-1.25, 2.75, -1.75};
    for (int j = 0; j < kN; ++j) ASSERT_EQ(UM_set_var_primal_init_value(f, j, x0[j]), 0);
    UMCB* cb = nullptr;
    ASSERT_EQ(UM_add_eval_callback_all(f, &evaluate, &cb), 0);
    ASSERT_EQ(UM_set_cb_grad(f, cb, -1, nullptr, -2, nullptr, nullptr, &evaluate), 0);
    ASSERT_EQ(UM_set_cb_hess(f, cb, -2, nullptr, nullptr, &evaluate), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f, "algorithm", 4), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f, "hessopt", 1), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f, "presolve", s.presolve), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f, "numthreads", 1), 0);
    ASSERT_EQ(UM_solve(f), 0) << f.out.text;
    EXPECT_TRUE(check::answerIsOptimal(pb, check::readAnswer(f, kN, kM), kFstar, 1e-6));
  }
}

}  // namespace
