// An infeasible LP-like model whose least l1 infeasibility is reached on a
// whole face. Restoration reaches that face; the user's objective and largest
// violation then drift along it while restoration's own objective stays put.
// Judged by the user's pair, the barrier parameter's filter refused every
// such point and held mu fixed, and the run crept along the face in steps of
// about 1e-6 until the iteration limit instead of claiming infeasibility.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "support/terms_model.h"
#include "ulmora.h"

namespace {

constexpr double kInf = check::kInf;

// max -4 x0^2 + 2 x0 - 2 x1 s.t. x1 <= -2; 3 x0 - 3 x1 = 7.5;
// x0 - 3 x1 >= 4.375; -3 x0 + x1 >= -1.5; 1.5 x0 - 3 x1 <= 0;
// 0.5 <= x0 <= 5.5, x1 >= -3. The least sum of row violations over the box
// is 8.75, taken on the segment x0 = 0.5, -2 <= x1 <= -31/24.
terms::Model faceInfeasible() {
  terms::Model md;
  md.n = 2;
  md.xlo = {0.5, -3.0};
  md.xup = {5.5, kInf};
  md.objLin = {2.0, -2.0};
  md.objQuad = {{0, 0, 0, -4.0}};
  md.clo = {-kInf, 7.5, 4.375, -1.5, -kInf};
  md.cup = {-2.0, 7.5, kInf, kInf, 0.0};
  md.rowLin = {{0, 1, 1.0},  {1, 0, 3.0}, {1, 1, -3.0}, {2, 0, 1.0}, {2, 1, -3.0},
               {3, 0, -3.0}, {3, 1, 1.0}, {4, 0, 1.5},  {4, 1, -3.0}};
  return md;
}

// Sum of the row violations at x, from the model data.
double rowViolationSum(const terms::Model& md, const std::vector<double>& x) {
  double f = 0.0;
  std::vector<double> c(static_cast<size_t>(md.m()), 0.0);
  md.values(x.data(), &f, c.data());
  double sum = 0.0;
  for (int i = 0; i < md.m(); ++i) sum += std::max({0.0, md.clo[i] - c[i], c[i] - md.cup[i]});
  return sum;
}

TEST(RestorationFace, InfeasibleModelEndsWithTheClaimAtLeastInfeasibility) {
  const terms::Model md = faceInfeasible();
  for (const int hessopt : {1, 2}) {
    SCOPED_TRACE(hessopt == 1 ? "exact Hessian" : "BFGS");
    ModelFixture f;
    md.load(f, true);
    ASSERT_EQ(UM_set_obj_goal(f, 1), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f, "algorithm", 1), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f, "hessopt", hessopt), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f, "outlev", 0), 0);
    const int rc = UM_solve(f);
    EXPECT_TRUE(rc >= -202 && rc <= -200) << "code " << rc << "\n" << f.out.text;
    const check::Answer ans = check::readAnswer(f, md.n, md.m(), false);
    ASSERT_EQ(static_cast<int>(ans.x.size()), md.n);
    for (int j = 0; j < md.n; ++j) {
      EXPECT_GE(ans.x[j], md.xlo[j] - 1e-9);
      EXPECT_LE(ans.x[j], md.xup[j] + 1e-9);
    }
    EXPECT_NEAR(rowViolationSum(md, ans.x), 8.75, 1e-6);
  }
}

}  // namespace
