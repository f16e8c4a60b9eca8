// Infeasible models on which Interior/Direct drives the inequality slacks to
// their floor with huge multipliers: from there the direct steps move x by
// regularisation-sized amounts and hardly change the infeasibility. Such steps
// must hand the run to the restoration mode, which ends in the infeasible
// family, instead of creeping until the iteration limit.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "support/terms_model.h"
#include "ulmora.h"

namespace {

constexpr double kInf = check::kInf;

// min -x0 s.t. 2 (x0 + 1)^2 <= 1; 3 x0 >= 0; x0 <= 1. The ball ends at
// -1 + 1/sqrt(2), the half-line begins at 0.
terms::Model ballAndHalfLine() {
  terms::Model md;
  md.n = 1;
  md.xlo = {-kInf};
  md.xup = {1.0};
  md.objLin = {-1.0};
  md.clo = {-kInf, 0.0};
  md.cup = {-1.0, kInf};
  md.rowLin = {{0, 0, 4.0}, {1, 0, 3.0}};
  md.rowQuad = {{0, 0, 0, 2.0}};
  return md;
}

// min 2 x0 + x1 s.t. (x0 - 1)^2 + (x1 + 2)^2 <= 3; 3 x0 - 3 x1 >= 18;
// -2.5 <= x0 <= 2.5, x1 <= -1. Along (1, -1) the disc reaches x0 - x1 =
// 3 + sqrt(6), the half-plane begins at x0 - x1 = 6.
terms::Model discAndHalfPlane() {
  terms::Model md;
  md.n = 2;
  md.xlo = {-2.5, -kInf};
  md.xup = {2.5, -1.0};
  md.objLin = {2.0, 1.0};
  md.clo = {-kInf, 18.0};
  md.cup = {-2.0, kInf};
  md.rowLin = {{0, 0, -2.0}, {0, 1, 4.0}, {1, 0, 3.0}, {1, 1, -3.0}};
  md.rowQuad = {{0, 0, 0, 1.0}, {0, 1, 1, 1.0}};
  return md;
}

struct Case {
  const char* name;
  terms::Model md;
  std::vector<double> start;
  // The returned point must lie between the two sets that miss each other:
  // w.x in [lo, hi].
  std::vector<double> w;
  double lo, hi;
};

TEST(RestorationDirectSteps, InfeasibleModelEndsInTheInfeasibleFamily) {
  const Case cases[] = {
      {"ball and half-line", ballAndHalfLine(), {-0.25}, {1.0}, -1.0 - 1.0 / std::sqrt(2.0), 0.0},
      {"disc and half-plane", discAndHalfPlane(), {-0.25, -2.25}, {1.0, -1.0}, 3.0 + std::sqrt(6.0), 6.0},
  };
  for (const Case& c : cases) {
    for (const int presolve : {0, 1}) {
      for (const bool byCallbacks : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (presolve ? ", presolve" : ", no presolve") +
                     (byCallbacks ? ", callbacks" : ", structure"));
        ModelFixture f;
        c.md.load(f, byCallbacks);
        ASSERT_EQ(UM_set_var_primal_init_values_all(f, c.start.data()), 0);
        ASSERT_EQ(UM_set_int_param_by_name(f, "algorithm", 1), 0);
        ASSERT_EQ(UM_set_int_param_by_name(f, "presolve", presolve), 0);
        ASSERT_EQ(UM_set_int_param_by_name(f, "outlev", 0), 0);
        const int rc = UM_solve(f);
        EXPECT_LE(rc, -200) << f.out.text;
        EXPECT_GE(rc, -205) << f.out.text;
        const check::Answer ans = check::readAnswer(f, c.md.n, c.md.m(), false);
        ASSERT_EQ(static_cast<int>(ans.x.size()), c.md.n);
        double wx = 0.0;
        for (int j = 0; j < c.md.n; ++j) wx += c.w[static_cast<size_t>(j)] * ans.x[static_cast<size_t>(j)];
        EXPECT_GE(wx, c.lo - 1e-6);
        EXPECT_LE(wx, c.hi + 1e-6);
      }
    }
  }
}

}  // namespace
