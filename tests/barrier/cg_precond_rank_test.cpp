// The equality projection of the incomplete-Cholesky preconditioner when the
// model Hessian has directions of almost no curvature: the rows of
// L^-1 A_E^T that meet such a direction are huge, the others are not. They
// are still independent rows, and the preconditioned residual must satisfy
// every equality, not only the rows whose size dominates C = D D^T.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "barrier/barrier_state.h"
#include "barrier/cg_precond.h"
#include "barrier/cg_steps.h"
#include "models/test_model.h"
#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace {

struct Probe {
  int probes = 0;
  double worstRow = 0.0;  // largest |a_i s| / (|a_i| |s|) over the probes
};

// At an iterate: factor the preconditioner with its values and project
// random residuals; every equality row must hold for the result.
int probeAtIterate(UM_context* ctx, const double*, const double*, void* user) {
  auto* probe = static_cast<Probe*>(user);
  BarrierState* bar = ctx->bar;
  if (!precondInUse(ctx) || bar->barNumEq == 0) return 1;
  const int keep = bar->barPrecondCurrent;
  formAndFactorPrecond(ctx);
  bar->barPrecondCurrent = keep;
  ++probe->probes;
  const int P = ctx->barNumPrimal;
  std::mt19937 gen(static_cast<unsigned>(ctx->stats.numIters) + 1u);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int t = 0; t < 3; ++t) {
    std::vector<double> r(static_cast<size_t>(P)), s(static_cast<size_t>(P));
    for (double& e : r) e = u(gen);
    precondProject(ctx, r.data(), s.data());
    double sNorm = 0.0;
    for (double e : s) sNorm = std::max(sNorm, std::fabs(e));
    if (sNorm == 0.0) continue;
    std::vector<double> As(static_cast<size_t>(bar->barNumEq), 0.0), rowNorm(As.size(), 0.0);
    for (nnzint k = 0; k < bar->barNnzJ; ++k) {
      const int row = bar->barJacRowIdx[k];
      if (row >= bar->barNumEq) continue;
      As[row] += bar->barJacVals[k] * s[bar->barJacVarIdx[k]];
      rowNorm[row] = std::max(rowNorm[row], std::fabs(bar->barJacVals[k]));
    }
    for (size_t i = 0; i < As.size(); ++i)
      probe->worstRow = std::max(probe->worstRow, std::fabs(As[i]) / (rowNorm[i] * sNorm));
  }
  return 1;
}

TEST(CgPrecondRank, EveryEqualityHoldsWhenTheHessianHasAlmostFlatDirections) {
  // min (x1 - 1)^2 + 1e-30 (x2 - 1)^2 + (x3 - 1)^2 + 1e-8 (x4 - 1)^2 with
  // x1 + x2 = 2 and x3 + x4 = 2: C is diagonal with entries near 1/1e-30 and
  // 1/1e-8, which a rank test relative to the largest entry takes for rank 1.
  models::Model md("flat directions", "constructed", 0.0, 4);
  const double curv[4] = {1.0, 1e-30, 1.0, 1e-8};
  md.objConst = curv[0] + curv[1] + curv[2] + curv[3];
  for (int j = 0; j < 4; ++j) {
    md.objQuad.push_back({0, j, j, curv[j]});
    md.objLin.push_back({0, j, -2.0 * curv[j]});
  }
  md.addCon(2.0, 2.0);
  md.addCon(2.0, 2.0);
  md.conLin = {{0, 0, 1.0}, {0, 1, 1.0}, {1, 2, 1.0}, {1, 3, 1.0}};
  md.x0 = {3.0, -1.0, 0.5, 1.5};
  md.xstar = {1.0, 1.0, 1.0, 1.0};

  ModelFixture fixture;
  models::CallbackData data;
  ASSERT_EQ(models::buildModel(fixture.ctx, md, false, &data), 0);
  Probe probe;
  ASSERT_EQ(UM_set_newpt_callback(fixture.ctx, probeAtIterate, &probe), 0);
  ASSERT_EQ(UM_set_int_param_by_name(fixture.ctx, "algorithm", 2), 0);
  ASSERT_EQ(UM_set_int_param_by_name(fixture.ctx, "cg_precond", 1), 0);
  ASSERT_EQ(UM_set_int_param_by_name(fixture.ctx, "presolve", 0), 0);
  ASSERT_EQ(UM_set_double_param_by_name(fixture.ctx, "opttol", 1e-8), 0);
  EXPECT_EQ(UM_solve(fixture.ctx), 0) << fixture.out.text;
  EXPECT_GT(probe.probes, 0);
  EXPECT_LE(probe.worstRow, 1e-10);
  EXPECT_TRUE(check::answerIsOptimal(check::fromModel(md), check::readAnswer(fixture.ctx, md.n, md.m()), 0.0, 1e-6));
}

}  // namespace
