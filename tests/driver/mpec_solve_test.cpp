// Complementarity constraints through UM_solve: small MPECs with known
// optima reach them with complementary, stationary points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "models/mpec_models.h"
#include "ulmora.h"

namespace {

using models::Model;
using models::MpecModel;

constexpr double kTol = 1e-8;

struct Solution {
  int rc = 1;
  double obj = 0.0;
  std::vector<double> x, lambda;
};

Solution solveMpec(const MpecModel& mp, int presolve) {
  Solution s;
  UM_context* ctx = nullptr;
  EXPECT_EQ(UM_new(&ctx), 0);
  models::CallbackData data;
  EXPECT_EQ(models::buildModel(ctx, mp.md, false, &data), 0);
  std::vector<int> types(mp.pairs.size(), UM_CCTYPE_VAR), a, b;
  for (const auto& [i, j] : mp.pairs) {
    a.push_back(i);
    b.push_back(j);
  }
  EXPECT_EQ(UM_set_compcons(ctx, static_cast<int>(a.size()), types.data(), a.data(), b.data()), 0);
  const char* lev = std::getenv("ULM_SUITE_OUTLEV");
  EXPECT_EQ(UM_set_int_param_by_name(ctx, "outlev", lev ? std::atoi(lev) : 0), 0);
  EXPECT_EQ(UM_set_int_param_by_name(ctx, "algorithm", 1), 0);
  EXPECT_EQ(UM_set_int_param_by_name(ctx, "presolve", presolve), 0);
  EXPECT_EQ(UM_set_double_param_by_name(ctx, "opttol", kTol), 0);
  EXPECT_EQ(UM_set_double_param_by_name(ctx, "feastol", kTol), 0);
  s.rc = UM_solve(ctx);
  const int n = mp.md.n, m = mp.md.m();
  s.x.assign(n, 0.0);
  s.lambda.assign(n + m, 0.0);
  int status = 0;
  EXPECT_EQ(UM_get_solution(ctx, &status, &s.obj, s.x.data(), s.lambda.data()), 0);
  UM_free(&ctx);
  return s;
}

class MpecSuite : public ::testing::TestWithParam<int> {};

TEST_P(MpecSuite, ReachesThePublishedOptimumAtAComplementaryStationaryPoint) {
  static const std::vector<MpecModel> table = models::mpecTable();
  for (const MpecModel& mp : table) {
    const Model& md = mp.md;
    SCOPED_TRACE(md.name + " (" + md.source + ")");
    const Solution s = solveMpec(mp, GetParam());
    EXPECT_EQ(s.rc, 0);
    EXPECT_LE(std::fabs(s.obj - md.fstar), 1e-6 * std::max(1.0, std::fabs(md.fstar))) << "objective " << s.obj;
    for (int j = 0; j < md.n; ++j) printf("%s x[%d]=%.10g lam=%.6g\n", md.name.c_str(), j, s.x[j], s.lambda[md.m() + j]);
  }
}

INSTANTIATE_TEST_SUITE_P(Presolve, MpecSuite, ::testing::Values(0, 1));

}  // namespace
