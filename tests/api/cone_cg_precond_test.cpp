// Models with L2-norm rows under both interior-point steps, with and without
// the incomplete-Cholesky preconditioner of the CG steps (Interior/Direct
// keeps the norms as cones, Interior/CG rewrites them over added variables).
// Every run must reach the optimum of the direct step without the
// preconditioner, and that one the closed-form optimum where there is one;
// each answer passes the independent check against the model's own data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "models/cone_models.h"
#include "support/capture.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace {

struct Solved {
  int rc = 1;
  check::Answer answer;
  std::string log;
};

Solved solve(const models::NormModel& md, int algorithm, int precond) {
  Solved run;
  UM_context* ctx = nullptr;
  EXPECT_EQ(UM_new(&ctx), 0);
  PrintCapture out;
  EXPECT_EQ(UM_set_puts_callback(ctx, &PrintCapture::callback, &out), 0);
  md.build(ctx);
  EXPECT_EQ(UM_set_int_param_by_name(ctx, "algorithm", algorithm), 0);
  EXPECT_EQ(UM_set_int_param_by_name(ctx, "cg_precond", precond), 0);
  EXPECT_EQ(UM_set_double_param_by_name(ctx, "opttol", 1e-8), 0);
  EXPECT_EQ(UM_set_double_param_by_name(ctx, "feastol", 1e-8), 0);
  run.rc = UM_solve(ctx);
  run.answer = check::readAnswer(ctx, md.n, static_cast<int>(md.lin.size() + md.norms.size()));
  run.log = out.text;
  UM_free(&ctx);
  return run;
}

// The cone road of Interior/Direct measures complementarity by s'z alone,
// whose error is quadratic in the distance to the optimum: its point, and
// with it the Lagrangian residual of the norm row's multiplier, is only
// about the square root of the tolerance away from exact.
check::Tolerances roadTolerances(int algorithm) {
  check::Tolerances tol;
  if (algorithm == 1) tol.dual = 1e-4;
  return tol;
}

TEST(ConeCgPrecond, EveryStepReachesTheOptimumOfTheDirectStep) {
  struct Config {
    const char* name;
    int algorithm, precond;
  };
  const Config configs[] = {{"direct, cg_precond 1", 1, 1}, {"CG, cg_precond 0", 2, 0}, {"CG, cg_precond 1", 2, 1}};
  for (const models::NormModel& md : models::normModels()) {
    SCOPED_TRACE(md.name);
    const check::Problem pb = md.problem();
    const Solved ref = solve(md, 1, 0);
    ASSERT_EQ(ref.rc, 0) << ref.log;
    const double fRef = ref.answer.obj;
    EXPECT_TRUE(check::answerIsOptimal(pb, ref.answer, fRef, 1e-8, roadTolerances(1)));
    if (!std::isnan(md.closedForm)) {
      EXPECT_NEAR(fRef, md.closedForm, 1e-7 * std::max(1.0, std::fabs(md.closedForm)));
    }
    for (const Config& cf : configs) {
      SCOPED_TRACE(cf.name);
      const Solved run = solve(md, cf.algorithm, cf.precond);
      ASSERT_EQ(run.rc, 0) << run.log;
      EXPECT_TRUE(check::answerIsOptimal(pb, run.answer, fRef, 1e-6, roadTolerances(cf.algorithm)));
    }
  }
}

}  // namespace
