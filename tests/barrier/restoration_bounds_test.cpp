// A feasible convex model on which the interior point with CG steps leaves a
// variable bound it was asked to keep only at the start point, then enters
// restoration there: the restoration's trials must be free to bring the
// variable back, not be refused one after the other until the run ends
// "infeasible".
#include <gtest/gtest.h>

#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "support/terms_model.h"
#include "ulmora.h"

namespace {

constexpr double kInf = check::kInf;

// min 3 (3 x0 + 3 x1 + 4)^2 + 1.5 (1.5 x1 + 6.25)^2 + 2.5 (-2 x0 - x1 + 1.5 x2
// - 1)^2 + 1.25 (-2 x1 - x5 - 1.5)^2 + 199 x0 + 235.25 x1 + 31.125 x2 + 45.75 x5
// s.t. -4 x5 <= -16; 3 x0 - 4 x1 + (x1 + x3 + 5.5)^2 <= 11.25; -4 x2 + 3 x3 -
// 3 x5 - 1.5 (x2 + x3 + 8)^2 >= -11.5; 2 x1 = -7; -28 x5 - 30 x1 + 0.5 (-3 x2 -
// 0.5)^2 <= 43; -2 x1 - x5 + (2 x0 + 2 x5 - 4)^2 <= 4; x0 <= -1.5,
// -3.5 <= x2 <= 0.5, x3 >= -5.5, x1, x4, x5 free; expanded below. Optimum
// -680.34375 at (-1.5, -3.5, -3.5, -2.5, x4, 4), that is -792.25 without the
// constant 111.90625 of the squares.
terms::Model convexQcqp() {
  terms::Model md;
  md.n = 6;
  md.xlo = {-kInf, -kInf, -3.5, -5.5, -kInf, -kInf};
  md.xup = {-1.5, kInf, 0.5, kInf, kInf, kInf};
  md.objLin = {281.0, 347.875, 23.625, 0.0, 0.0, 49.5};
  md.objQuad = {{0, 0, 0, 37.0}, {0, 0, 1, 64.0}, {0, 0, 2, -15.0}, {0, 1, 1, 37.875},
                {0, 1, 2, -7.5}, {0, 1, 5, 5.0},  {0, 2, 2, 5.625}, {0, 5, 5, 1.25}};
  md.clo = {-kInf, -kInf, 84.5, -7.0, -kInf, -kInf};
  md.cup = {-16.0, -19.0, kInf, -7.0, 42.875, -12.0};
  md.rowLin = {{0, 5, -4.0}, {1, 0, 3.0},   {1, 1, 7.0}, {1, 3, 11.0},  {2, 2, -28.0}, {2, 3, -21.0}, {2, 5, -3.0},
               {3, 1, 2.0},  {4, 1, -30.0}, {4, 2, 1.5}, {4, 5, -28.0}, {5, 0, -16.0}, {5, 1, -2.0},  {5, 5, -17.0}};
  md.rowQuad = {{1, 1, 1, 1.0},  {1, 1, 3, 2.0}, {1, 3, 3, 1.0}, {2, 2, 2, -1.5}, {2, 2, 3, -3.0},
                {2, 3, 3, -1.5}, {4, 2, 2, 4.5}, {5, 0, 0, 4.0}, {5, 0, 5, 8.0},  {5, 5, 5, 4.0}};
  return md;
}

TEST(RestorationBounds, RestorationBegunOutsideABoundReachesTheOptimum) {
  const terms::Model md = convexQcqp();
  for (const bool byCallbacks : {false, true}) {
    SCOPED_TRACE(byCallbacks ? "callbacks" : "structure");
    ModelFixture f;
    md.load(f, byCallbacks);
    ASSERT_EQ(UM_set_int_param_by_name(f, "algorithm", 2), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f, "presolve", 0), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f, "outlev", 0), 0);
    ASSERT_EQ(UM_solve(f), 0) << f.out.text;
    EXPECT_TRUE(check::answerIsOptimal(md.problem(), check::readAnswer(f, md.n, md.m()), -792.25, 1e-6));
  }
}

}  // namespace
