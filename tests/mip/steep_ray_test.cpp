// The tree search on the steep ray model (support/steep_ray_model.h): root
// relaxations that ended near-optimal (-100) or stalled (-102, -103) far out
// along x1, or stalled at x1 = 8,296 with the slope of 1 along it hidden by
// the scaled objective's factor, were taken as bounds, and the search ended
// 0 "optimal" at f = -1.8e16, -4.3e18 and -8,395. The bounded variants
// must still solve to their optimum, under the classic search too.
#include <gtest/gtest.h>

#include <string>

#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "support/steep_ray_model.h"
#include "ulmora.h"

namespace {

void solveWith(ModelFixture& mf, int method, int hessopt, int threads) {
  ASSERT_EQ(UM_set_int_param_by_name(mf, "mip_method", method), 0);
  ASSERT_EQ(UM_set_int_param_by_name(mf, "hessopt", hessopt), 0);
  ASSERT_EQ(UM_set_int_param_by_name(mf, "numthreads", threads), 0);
}

TEST(TreeSearchSteepRay, RelaxationsFarOutOrStalledAlongTheRayProveNoBound) {
  struct Case {
    const char* name;
    double w, s;
    int hessopt;
  };
  const Case cases[] = {{"-100 at x1 = 1.8e16, exact Hessian", 1e8, 1.0, 1},
                        {"-102 at x1 = 8,296, L-BFGS", 1e8, 1.0, 6},
                        {"0 and -103 at x1 = 4e18, BFGS", 1e10, 1.3, 2}};
  for (const Case& c : cases)
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      const steepray::Shape shape{c.w, c.s};
      ModelFixture mf;
      steepray::build(mf, shape);
      solveWith(mf, 1, c.hessopt, threads);
      const int rc = UM_solve(mf);
      // Unbounded, or undecided: never optimal, exhausted or infeasible.
      EXPECT_TRUE(rc == -1 || rc == UM_RC_UNBOUNDED || rc == -301) << rc;
      double incumbentObj = 0.0;
      if (UM_get_mip_incumbent_obj(mf, &incumbentObj) == 0) {
        EXPECT_TRUE(check::answerIsRight(steepray::problem(shape), check::readIncumbent(mf, 2, 0)));
      }
    }
}

// x0 at the integer nearest s, x1 at the bound its slope pushes it to (5e8
// in the last case: far out, but held there).
TEST(TreeSearchSteepRay, BoundedSteepVariantsSolveToTheirOptimum) {
  struct Case {
    const char* name;
    steepray::Shape shape;
    double fstar;
  };
  const Case cases[] = {{"+ x1, w = 1e8, s = 1", {1e8, 1.0, 1.0, UM_INFBOUND}, 0.0},
                        {"- x1, x1 <= 5, w = 1e8, s = 1", {1e8, 1.0, -1.0, 5.0}, -5.0},
                        {"+ x1, w = 1e10, s = 1.3", {1e10, 1.3, 1.0, UM_INFBOUND}, 0.09e10},
                        {"- x1, x1 <= 5e8, w = 1, s = 1.3", {1.0, 1.3, -1.0, 5e8}, 0.09 - 5e8}};
  for (const int method : {1, 4})
    for (const int hessopt : {1, 2, 6})
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", mip_method " + std::to_string(method) + ", hessopt " +
                     std::to_string(hessopt));
        ModelFixture mf;
        steepray::build(mf, c.shape);
        solveWith(mf, method, hessopt, 1);
        EXPECT_EQ(UM_solve(mf), 0);
        EXPECT_TRUE(
            check::answerIsOptimal(steepray::problem(c.shape), check::readAnswer(mf, 2, 0, false), c.fstar, 1e-6));
      }
}

}  // namespace
