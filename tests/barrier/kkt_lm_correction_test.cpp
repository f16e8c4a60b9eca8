// Limited-memory correction of a factored constrained KKT system: the
// corrected solution x must satisfy K0 x + (B - sigma I) x_n = r, checked as
// x = K0^-1 (r - [(B - sigma I) x_n; 0]) with an uncorrected solve.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "barrier/kkt_fixture.h"
#include "core/alloc.h"
#include "linalg/quasi_newton.h"

namespace {

using Vec = std::vector<double>;

struct LmCase {
  const char* name;
  int lmsize;
  int updates;
  int form;
  int code;
};

// Allocates the limited-memory tables of f for lmsize m and stores
// `updates` pairs from a positive definite curvature.
void storePairs(KktFixture& f, int m, int updates) {
  UM_context* ctx = f.ctx;
  BarrierState* bar = f.bar;
  const int n = ctx->pre_n;
  ctx->lmsize = m;
  ctx->lbfgsMidOrder = 2 * m;
  ulm_malloc_double(ctx, &ctx->lbfgsS, static_cast<uint64_t>(n) * m);
  ulm_malloc_double(ctx, &ctx->lbfgsY, static_cast<uint64_t>(n) * m);
  ulm_malloc_double(ctx, &ctx->lbfgsMid, static_cast<uint64_t>(4) * m * m);
  ulm_malloc_double(ctx, &ctx->lbfgsD, m);
  ulm_malloc_double(ctx, &ctx->lbfgsSS, static_cast<uint64_t>(m) * m);
  ulm_malloc_double(ctx, &ctx->lbfgsSY, static_cast<uint64_t>(m) * m);
  bar->lmKktCols = 2 * m;
  bar->lmKktDim = ctx->barNumPrimal + bar->barNumSlacks;
  const uint64_t cd = static_cast<uint64_t>(bar->lmKktCols) * bar->lmKktDim;
  ulm_malloc_double(ctx, &bar->lmKktMat, static_cast<uint64_t>(bar->lmKktCols) * bar->lmKktCols);
  ulm_malloc_double(ctx, &bar->lmKktU, cd);
  ulm_malloc_double(ctx, &bar->lmKktV, cd);
  ulm_malloc_int(ctx, &bar->lmKktPivots, bar->lmKktCols);

  std::mt19937 gen(17);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  ctx->lbfgsSigma = 1.0;
  for (int k = 1; k <= updates; ++k) {
    ctx->stats.numIters = k;
    Vec s(n), y(n);
    for (double& v : s) v = u(gen);
    for (int i = 0; i < n; ++i) y[i] = (2.0 + i) * s[i] + 0.3 * s[(i + 1) % n];
    double sTy = 0, yTy = 0, sTs = 0;
    for (int i = 0; i < n; ++i) {
      sTy += s[i] * y[i];
      yTy += y[i] * y[i];
      sTs += s[i] * s[i];
    }
    ASSERT_EQ(updateb(ctx, n, m, 2 * m, s.data(), sTy, yTy, sTs, y.data(), ctx->lbfgsS, ctx->lbfgsY, ctx->lbfgsMid,
                      &ctx->lbfgsSigma, &ctx->lbfgsNumUpdates, &ctx->lbfgsNumPairs, &ctx->lbfgsHead, &ctx->lbfgsTail,
                      ctx->lbfgsD, ctx->lbfgsSS, ctx->lbfgsSY),
              0);
  }
}

TEST(KktLmCorrection, CorrectedSolveMatchesTheLimitedMemorySystem) {
  const LmCase cases[] = {
      {"few pairs, dot products", 10, 2, 1, 5},
      {"full slots, one product", 3, 3, 1, 5},
      {"wrapped, full form", 2, 5, 0, 5},
  };
  for (const LmCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestProblem problem = kktProblem();
    problem.hessopt = 6;
    KktFixture f(51, problem);
    UM_context* ctx = f.ctx;
    BarrierState* bar = f.bar;
    const int n = ctx->pre_n;
    const int m = c.lmsize;
    storePairs(f, m, c.updates);

    f.build(c.form, c.code);
    barrierKKTform(ctx, 1);
    ASSERT_EQ(barrierKKTfactor(ctx, barrierKKTexpectedNegEig(ctx)), 0);
    const Vec r = f.randomRhs(23);
    const Vec x = f.solve(r);

    // r - (B - sigma I) x_n, solved without the correction.
    Vec bx(n);
    getbv(ctx, n, m, ctx->lbfgsMidOrder, x.data(), ctx->lbfgsS, ctx->lbfgsY, ctx->lbfgsMid, bx.data(),
          &ctx->lbfgsSigma, ctx->lbfgsNumPairs, ctx->lbfgsHead);
    Vec rr = r;
    for (int i = 0; i < n; ++i) rr[i] -= bx[i] - ctx->lbfgsSigma * x[i];
    const int kd = bar->barKktDim;
    Vec dx(static_cast<size_t>(f.d.np)), dz(static_cast<size_t>(f.d.nz)), w1(kd), w2(kd), w3(kd);
    ASSERT_EQ(barrierKKTsolve(ctx, dx.data(), dz.data(), rr.data(), w1.data(), w2.data(), w3.data(), 0, 1), 0);
    for (size_t i = 0; i < x.size(); ++i) EXPECT_TRUE(near(rr[i], x[i], 1e-10, 1e-10)) << i;

    // The correction changed the solution: B differs from sigma I.
    double change = 0.0;
    Vec x0 = r;
    ASSERT_EQ(barrierKKTsolve(ctx, dx.data(), dz.data(), x0.data(), w1.data(), w2.data(), w3.data(), 0, 1), 0);
    for (size_t i = 0; i < x.size(); ++i) change = std::fmax(change, std::fabs(x0[i] - x[i]));
    EXPECT_GT(change, 1e-6);
  }
}

// Pairs with a NaN or a 1e300 entry make the correction non-finite (C = I +
// V^T U overflows). The correction must then drop out: every corrected solve
// equals the solve with the factored base matrix and stays finite.
TEST(KktLmCorrection, NonFiniteCorrectionFallsBackToTheBaseMatrix) {
  const struct {
    const char* name;
    double value;
  } cases[] = {{"NaN in y", std::nan("")}, {"1e300 in y", 1e300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestProblem problem = kktProblem();
    problem.hessopt = 6;
    KktFixture f(51, problem);
    UM_context* ctx = f.ctx;
    BarrierState* bar = f.bar;
    storePairs(f, 4, 2);
    const int n = ctx->pre_n;
    for (int i = 0; i < n; ++i) ctx->lbfgsY[static_cast<size_t>(i) * ctx->lmsize] *= c.value;

    f.build(1, 5);
    barrierKKTform(ctx, 1);
    ASSERT_EQ(barrierKKTfactor(ctx, barrierKKTexpectedNegEig(ctx)), 0);
    const Vec r = f.randomRhs(23);
    const Vec x = f.solve(r);
    const int kd = bar->barKktDim;
    Vec dx(static_cast<size_t>(f.d.np)), dz(static_cast<size_t>(f.d.nz)), w1(kd), w2(kd), w3(kd);
    Vec x0 = r;
    ASSERT_EQ(barrierKKTsolve(ctx, dx.data(), dz.data(), x0.data(), w1.data(), w2.data(), w3.data(), 0, 1), 0);
    for (size_t i = 0; i < x.size(); ++i) {
      ASSERT_TRUE(std::isfinite(x[i])) << i;
      EXPECT_TRUE(near(x[i], x0[i], 1e-12, 1e-12)) << i;
    }
  }
}

}  // namespace
