// SQP on a model that decreases without end along a direction of no
// curvature. The QP step along it is as long as the Hessian's
// regularization lets it be, and the same step came back at every
// iteration: the method must widen it, as it widens a trust region after
// very successful steps, and prove the ray within the iteration limit.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "support/terms_model.h"
#include "ulmora.h"

namespace {

constexpr double kInf = check::kInf;

// min -x1 + x0^2 s.t. x0 + x1 >= -1, x free: along x1 the objective falls
// linearly and the Hessian has no curvature.
terms::Model flatRay() {
  terms::Model md;
  md.n = 2;
  md.xlo = {-kInf, -kInf};
  md.xup = {kInf, kInf};
  md.clo = {-1.0};
  md.cup = {kInf};
  md.objLin = {0.0, -1.0};
  md.objQuad = {{0, 0, 0, 1.0}};
  md.rowLin = {{0, 0, 1.0}, {0, 1, 1.0}};
  return md;
}

struct Case {
  const char* name;
  int hessopt;
  int presolve;
};

TEST(SqpFlatRay, RepeatedRegularizedStepsProveTheRay) {
  const terms::Model md = flatRay();
  // With the exact Hessian the QP has no curvature along x1 but the
  // regularization's; quasi-Newton matrices may keep some of their own.
  for (const Case& c : {Case{"exact Hessian", 1, 0}, Case{"exact Hessian, presolve", 1, 1}}) {
    SCOPED_TRACE(c.name);
    ModelFixture f;
    // Through callbacks: no ray test of the model's terms can prove it.
    md.load(f, true);
    const double x0[] = {0.5, 0.0};
    ASSERT_EQ(UM_set_var_primal_init_values_all(f, x0), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f, "algorithm", 4), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f, "hessopt", c.hessopt), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f, "presolve", c.presolve), 0);
    // Steps of |g|/1e-8 would need about 1e12 iterations to pass objrange.
    ASSERT_EQ(UM_set_int_param_by_name(f, "maxit", 1000), 0);
    EXPECT_EQ(UM_solve(f), UM_RC_UNBOUNDED) << f.out.text;
    const check::Report r = check::checkAnswer(md.problem(), check::readAnswer(f, md.n, md.m(), false));
    EXPECT_LE(r.primal, 1e-6) << r.summary();
    EXPECT_LT(r.f, -1e20);
  }
}

// min 2.5 x0 - 2 x1 + 2 x3 + 1.5 x4 + 0.5 (3 x3 + 1)^2 + (-x0 + 2 x2 - 3 x3 + 1.5)^2
//     + 2 exp(-x0 - x1 + 3), eight rows, four with exp terms in x1 that
// vanish as x1 grows: along x1 the objective falls linearly and neither the
// gradient of the Lagrangian nor the rows change.
struct ExpRay {
  static constexpr int n = 5, m = 8;
  static double e(double t) { return std::exp(t); }
  static void values(const double* x, double* f, double* c) {
    const double q = -x[0] + 2 * x[2] - 3 * x[3] + 1.5;
    *f = 2.5 * x[0] - 2 * x[1] + 2 * x[3] + 1.5 * x[4] + 0.5 * (3 * x[3] + 1) * (3 * x[3] + 1) + q * q +
         2 * e(-x[0] - x[1] + 3);
    c[0] = -2 * x[1];
    c[1] = 3 * x[2] - 3 * x[3] + 3 * x[4];
    c[2] = -x[0] + 3 * x[3] + 1.5 * x[4] + 0.5 * e(x[3] + x[4] - x[1] - 3);
    c[3] = -4 * x[1] + 2 * e(x[0] + 0.5 * x[3] - 2.25);
    c[4] = 3 * x[2] + 1.5 * e(-0.5 * x[2] + 0.5 * x[3] - 1.75);
    c[5] = -4 * x[2] - 2 * x[4];
    c[6] = 3 * x[0] + 2 * x[2] + x[4];
    c[7] = -x[0] - 2 * x[2] + 1.5 * e(x[3] - x[1] - 1.5);
  }
  // Dense gradient and Jacobian (by rows).
  static void derivatives(const double* x, double* g, double* jac) {
    const double q = -x[0] + 2 * x[2] - 3 * x[3] + 1.5;
    const double eo = 2 * e(-x[0] - x[1] + 3);
    g[0] = 2.5 - 2 * q - eo;
    g[1] = -2 - eo;
    g[2] = 4 * q;
    g[3] = 2 + 3 * (3 * x[3] + 1) - 6 * q;
    g[4] = 1.5;
    std::fill(jac, jac + n * m, 0.0);
    auto J = [jac](int i, int j) -> double& { return jac[i * n + j]; };
    J(0, 1) = -2;
    J(1, 2) = 3, J(1, 3) = -3, J(1, 4) = 3;
    const double e2 = 0.5 * e(x[3] + x[4] - x[1] - 3);
    J(2, 0) = -1, J(2, 1) = -e2, J(2, 3) = 3 + e2, J(2, 4) = 1.5 + e2;
    const double e3 = 2 * e(x[0] + 0.5 * x[3] - 2.25);
    J(3, 0) = e3, J(3, 1) = -4, J(3, 3) = 0.5 * e3;
    const double e4 = 1.5 * e(-0.5 * x[2] + 0.5 * x[3] - 1.75);
    J(4, 2) = 3 - 0.5 * e4, J(4, 3) = 0.5 * e4;
    J(5, 2) = -4, J(5, 4) = -2;
    J(6, 0) = 3, J(6, 2) = 2, J(6, 4) = 1;
    const double e7 = 1.5 * e(x[3] - x[1] - 1.5);
    J(7, 0) = -1, J(7, 1) = -e7, J(7, 2) = -2, J(7, 3) = e7;
  }
  static int callback(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void*) {
    std::vector<double> c(m), g(n), jac(n * m);
    double f = 0.0;
    values(rq->x, &f, c.data());
    derivatives(rq->x, g.data(), jac.data());
    if (rs->obj != nullptr) *rs->obj = f;
    if (rs->c != nullptr) std::copy(c.begin(), c.end(), rs->c);
    if (rs->objGrad != nullptr) std::copy(g.begin(), g.end(), rs->objGrad);
    if (rs->jac != nullptr) std::copy(jac.begin(), jac.end(), rs->jac);
    return 0;
  }
  static check::Problem problem() {
    check::Problem pb;
    pb.n = n;
    pb.m = m;
    pb.xlo = {-kInf, -kInf, 0.0, 1.5, -3.5};
    pb.xup = {kInf, kInf, 2.0, kInf, 3.5};
    pb.clo = {-kInf, 0.5, -kInf, -kInf, -kInf, -kInf, 7.0, -kInf};
    pb.cup = {-0.5, 2.0, 4.0676676416183062, 2.0, 7.2030029248549194, -8.0, kInf, -3.5902040104310498};
    pb.values = values;
    return pb;
  }
};

TEST(SqpFlatRay, LimitedMemoryRepeatsAreLengthened) {
  // The limited-memory matrix gets no pair from a step along which the
  // gradient of the Lagrangian stays the same, so its QP, which has no
  // regularization to lower, gave the same step back: 10,000 iterations
  // at 1e8 each, ending at the iteration limit.
  const check::Problem pb = ExpRay::problem();
  ModelFixture f;
  ASSERT_EQ(UM_add_vars(f, pb.n, nullptr), 0);
  ASSERT_EQ(UM_add_cons(f, pb.m, nullptr), 0);
  for (int j = 0; j < pb.n; ++j) {
    if (pb.xlo[j] > -kInf) ASSERT_EQ(UM_set_var_lobnd(f, j, pb.xlo[j]), 0);
    if (pb.xup[j] < kInf) ASSERT_EQ(UM_set_var_upbnd(f, j, pb.xup[j]), 0);
  }
  for (int i = 0; i < pb.m; ++i) {
    if (pb.clo[i] > -kInf) ASSERT_EQ(UM_set_con_lobnd(f, i, pb.clo[i]), 0);
    if (pb.cup[i] < kInf) ASSERT_EQ(UM_set_con_upbnd(f, i, pb.cup[i]), 0);
  }
  UMCB* cb = nullptr;
  ASSERT_EQ(UM_add_eval_callback_all(f, &ExpRay::callback, &cb), 0);
  ASSERT_EQ(UM_set_cb_grad(f, cb, -1, nullptr, -2, nullptr, nullptr, &ExpRay::callback), 0);
  const double x0[] = {0.75, -2.25, 1.75, 1.5, -1.25};
  ASSERT_EQ(UM_set_var_primal_init_values_all(f, x0), 0);
  ASSERT_EQ(UM_set_int_param_by_name(f, "algorithm", 4), 0);
  ASSERT_EQ(UM_set_int_param_by_name(f, "hessopt", 6), 0);
  EXPECT_EQ(UM_solve(f), UM_RC_UNBOUNDED) << f.out.text;
  const check::Report r = check::checkAnswer(pb, check::readAnswer(f, pb.n, pb.m, false));
  EXPECT_LE(r.primal, 1e-6) << r.summary();
  EXPECT_LT(r.f, -1e20);
}

}  // namespace
