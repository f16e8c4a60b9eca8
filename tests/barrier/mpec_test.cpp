// Complementarity pairs in the solvers: the error measures on hand-computed
// points and the rule that raises the penalty parameter.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/option_values.h"
#include "barrier/barrier_state.h"
#include "barrier/mpec.h"
#include "core/alloc.h"
#include "support/tolerance.h"
#include "ulmora.h"

namespace {

class MpecTerms : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(UM_new(&ctx), 0);
    bar = barrierState(ctx);
  }
  void TearDown() override { UM_free(&ctx); }
  void pairs(const std::vector<int32_t>& a, const std::vector<int32_t>& b, int32_t n) {
    ctx->pre_n = n;
    ctx->pre_numCompCons = static_cast<int32_t>(a.size());
    ulm_malloc_int(ctx, &ctx->pre_indexComps1, a.size());
    ulm_malloc_int(ctx, &ctx->pre_indexComps2, b.size());
    std::copy(a.begin(), a.end(), ctx->pre_indexComps1);
    std::copy(b.begin(), b.end(), ctx->pre_indexComps2);
  }
  UM_context* ctx = nullptr;
  BarrierState* bar = nullptr;
};

TEST_F(MpecTerms, MeasuresAtAPoint) {
  pairs({0, 2, 4}, {1, 3, 5}, 6);
  const std::vector<double> x = {0.5, 2.0, 3.0, 1e-3, 0.0, 0.0};
  EXPECT_TRUE(near(mpecDotProduct(ctx, x.data()), 1.003));
  EXPECT_TRUE(near(mpecFeasError(ctx, x.data()), 0.5));
  EXPECT_TRUE(near(mpecFeasError2(ctx, x.data()), 1.0));
  // min(|l x_a x_b|, |x_a x_b|, |l|) per pair: min(4, 1, 4), min(3e-4, 3e-3, 0.1), 0.
  const std::vector<double> lam = {4.0, 0.1, 5.0};
  EXPECT_TRUE(near(mpecCompError(ctx, x.data(), lam.data()), 1.0));

  // Pair multipliers from the residual of the member at 0: l0 = -r0 / x1,
  // l1 = -r3 / x2; a pair with both members at 0 keeps its (clamped) value.
  std::vector<double> r = {-1.0, -2.0, 0.3, -0.6, 0.0, 0.0};
  std::vector<double> pl = {7.0, 7.0, -3.0};
  EXPECT_TRUE(near(mpecDualFeas(ctx, x.data(), pl.data(), r.data()), 1.75));
  EXPECT_TRUE(near(pl[0], 0.5));
  EXPECT_TRUE(near(pl[1], 0.2));
  EXPECT_EQ(pl[2], 0.0);
  EXPECT_TRUE(near(r[0], 0.0));
  EXPECT_TRUE(near(r[1], -1.75));
  EXPECT_TRUE(near(r[2], 0.3002));
  EXPECT_TRUE(near(r[3], 0.0));

  // The penalty term and its gradient come and go exactly.
  bar->mpecPi = 10.0;
  double obj = 1.0;
  std::vector<double> g(6, 0.0);
  mpecPreProcess(ctx, x.data(), &obj, g.data());
  EXPECT_TRUE(near(obj, 1.0 + 10.0 * 1.003));
  EXPECT_TRUE(near(g[0], 20.0));
  EXPECT_TRUE(near(g[3], 30.0));
  mpecPostProcess(ctx, x.data(), &obj, g.data());
  EXPECT_TRUE(near(obj, 1.0));
  for (double v : g) EXPECT_TRUE(near(v, 0.0));

  // Hessian-vector part: pi times the partner's entry.
  std::vector<double> v = {1, 2, 3, 4, 5, 6}, hv(6, 0.0);
  ctx->eff.hessopt = opt::hessopt::Exact;
  mpecUpdateWv(ctx, v.data(), hv.data());
  EXPECT_EQ(hv, (std::vector<double>{20, 10, 40, 30, 60, 50}));
  ctx->eff.hessopt = opt::hessopt::ProductFindiff;  // products by differences carry the term already
  mpecUpdateWv(ctx, v.data(), hv.data());
  EXPECT_EQ(hv, (std::vector<double>{20, 10, 40, 30, 60, 50}));
}

TEST_F(MpecTerms, PenaltyGrowsTenfoldWhileComplementarityLags) {
  pairs({0}, {1}, 2);
  const std::vector<double> x = {1.0, 2.0};  // product 2
  struct Case {
    const char* name;
    std::function<void(UM_context*, BarrierState*)> set;
    double pi;
    int hold;
  };
  const Case cases[] = {
      {"subproblem solved, violation above mu^0.4", [](UM_context*, BarrierState*) {}, 100.0, 0},
      {"complementarity keeps up", [](UM_context*, BarrierState* b) { b->mpecFeasErr = 1e-4; }, 10.0, 4},
      {"feasible without it but not marked feasible",
       [](UM_context* c, BarrierState* b) {
         b->mpecFeasErr = 1e-4;
         c->curPointFeasible = 0;
       },
       100.0, 0},
      {"at the cap", [](UM_context*, BarrierState* b) { b->mpecPi = 1e20; }, 1e20, 4},
      {"near the cap", [](UM_context*, BarrierState* b) { b->mpecPi = 5e19; }, 1e20, 0},
      {"no iteration yet", [](UM_context* c, BarrierState*) { c->stats.numIters = 0; }, 10.0, 4},
      {"constant objective", [](UM_context* c, BarrierState*) { c->pclass.objFnType = -1; }, 10.0, 3},
      {"unsolved, product stalls, error no worse", [](UM_context*, BarrierState* b) { b->barMuDecreaseOK = 0; }, 100.0,
       0},
      {"unsolved, product stalls, error worse",
       [](UM_context*, BarrierState* b) {
         b->barMuDecreaseOK = 0;
         b->mpecPiErrRef = 1e-3;
       },
       10.0, 4},
      {"unsolved, product falls",
       [](UM_context*, BarrierState* b) {
         b->barMuDecreaseOK = 0;
         b->mpecCompPrev = 3.0;
       },
       10.0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctx->pclass.objFnType = 2;
    ctx->stats.numIters = 2;
    ctx->run.feasErrorScale = 1.0;
    ctx->curPointFeasible = 1;
    bar->barMuPow = 1e-3;
    bar->mpecFeasErr = 1.0;
    bar->barFeasTol = 1e-6;
    bar->barFeasErrNoMpec = 0.0;
    bar->barMuDecreaseOK = 1;
    bar->barDualErr = 1e-2;
    bar->mpecPi = 10.0;
    bar->mpecPiHoldCount = 3;
    bar->mpecPiErrRef = 1e300;
    bar->mpecPiErrMin = 1e-7;
    bar->mpecCompPrev = 1.0;
    c.set(ctx, bar);
    const bool constant = ctx->pclass.objFnType == -1;
    mpecUpdatePi(ctx, x.data());
    EXPECT_EQ(bar->mpecPi, c.pi);
    EXPECT_EQ(bar->mpecPiHoldCount, c.hold);
    if (c.hold == 0) {
      EXPECT_EQ(bar->mpecPiErrRef, 1e-2);
    }
    if (!constant) {
      EXPECT_EQ(bar->mpecCompPrev, 2.0);
    }
  }
}

TEST_F(MpecTerms, PairTermsFindTheirPlaceInTheHessianPattern) {
  // Pairs (2, 0) and (1, 3) on four variables; the exact pattern holds
  // (0, 0), (0, 2), (3, 3): the first pair is found at entry 1, the second
  // is appended after the pattern and the diagonals added for 1 and 2.
  pairs({2, 1}, {0, 3}, 4);
  ctx->pre_nnzH = 3;
  ulm_malloc_int(ctx, &ctx->pre_hessIndexVars1, 3);
  ulm_malloc_int(ctx, &ctx->pre_hessIndexVars2, 3);
  const int32_t r[] = {0, 0, 3}, c[] = {0, 2, 3};
  std::copy(r, r + 3, ctx->pre_hessIndexVars1);
  std::copy(c, c + 3, ctx->pre_hessIndexVars2);
  bar->barNumHessMissingDiag = 2;
  ctx->eff.hessopt = opt::hessopt::Exact;
  mpecFormHess(ctx);
  EXPECT_EQ(bar->barMpecHessPos[0], 1);
  EXPECT_EQ(bar->barMpecHessPos[1], 3 + 2);
  EXPECT_EQ(bar->barMpecKktNnz, 1);
  EXPECT_EQ(bar->barHessPairOf[0], -1);
  EXPECT_EQ(bar->barHessPairOf[1], 0);
  EXPECT_EQ(bar->barHessPairOf[2], -1);

  // Dense approximations: the packed upper triangle by rows of 4 x 4, where
  // (0, 2) is entry 2 and (1, 3) entry 6.
  ctx->pre_nnzH = 10;
  ctx->eff.hessopt = opt::hessopt::Bfgs;
  mpecFormHess(ctx);
  EXPECT_EQ(bar->barMpecHessPos[0], 2);
  EXPECT_EQ(bar->barMpecHessPos[1], 6);
  EXPECT_EQ(bar->barMpecKktNnz, 0);
  EXPECT_EQ(bar->barHessPairOf[2], 0);
  EXPECT_EQ(bar->barHessPairOf[6], 1);

  // Limited-memory BFGS: every pair appended after the diagonal.
  ctx->pre_nnzH = 0;
  bar->barNumHessMissingDiag = 4;
  ctx->eff.hessopt = opt::hessopt::Lbfgs;
  mpecFormHess(ctx);
  EXPECT_EQ(bar->barMpecHessPos[0], 4);
  EXPECT_EQ(bar->barMpecHessPos[1], 5);
  EXPECT_EQ(bar->barMpecKktNnz, 2);
}

}  // namespace
