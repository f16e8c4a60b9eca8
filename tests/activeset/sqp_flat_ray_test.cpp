// SQP on a model that decreases without end along a direction of no
// curvature. The QP step along it is as long as the Hessian's
// regularization lets it be, and the same step came back at every
// iteration: the method must widen it, as it widens a trust region after
// very successful steps, and prove the ray within the iteration limit.
#include <gtest/gtest.h>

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

}  // namespace
