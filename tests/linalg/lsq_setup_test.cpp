// Least-squares set-up (compressed residual Jacobian and the J^T J pattern)
// and the J^T r product, on linear residual models loaded through the API.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "core/alloc.h"
#include "core/context.h"
#include "core/fatal.h"
#include "linalg/lsq_setup.h"
#include "linalg/sparse_products.h"
#include "linalg/sparse_sums.h"
#include "linalg/sparse_test_helpers.h"
#include "support/capture.h"
#include "support/model_fixture.h"
#include "ulmora.h"

namespace {

using Pair = std::pair<int, int>;

// r0 = 2 x0 + x2,  r1 = -x1 + 3 x2,  r2 = 4 x0 (as residual x variable x value).
// Columns 0 and 1 share no residual, so (0, 1) is not in J^T J.
constexpr int kN = 3;
constexpr int kR = 3;
// Entry k is the triplet (kRsds[k], kVars[k], kCoefs[k]). The last one goes back to residual 0, so
// the triplets are not in row order and a compressed row form needs a real permutation: row 0
// holds entries 0 and 4, row 1 entries 1 and 2, row 2 entry 3.
const std::vector<int> kRsds = {0, 1, 1, 2, 0};
const std::vector<int> kVars = {0, 1, 2, 0, 2};
const std::vector<double> kCoefs = {2.0, -1.0, 3.0, 4.0, 1.0};
const std::set<Pair> kUpperJtJ = {{0, 0}, {0, 2}, {1, 1}, {1, 2}, {2, 2}};

// Looks the value up in the triplets themselves, giving 0 for a pair that is absent, so expected
// values do not depend on the storage order inside the context.
double coef(int r, int v) {
  double sum = 0.0;
  for (size_t k = 0; k < kRsds.size(); ++k)
    if (kRsds[k] == r && kVars[k] == v) sum += kCoefs[k];
  return sum;
}

// Loads the triplets and updates the model in its constructor, so a test body starts with the
// residual Jacobian in place. The checks there are EXPECT because ASSERT returns from the function
// and cannot be used in a constructor.
struct LsqModel : ModelFixture {
  LsqModel() : ModelFixture(kN, 0, kR) {
    EXPECT_EQ(UM_add_rsd_linear_struct(ctx, static_cast<int64_t>(kRsds.size()), kRsds.data(), kVars.data(),
                                       kCoefs.data()),
              0);
    EXPECT_EQ(UM_update(ctx), 0) << out.text;
  }

  int initialize() { return LSQinitialize(ctx, &ctx->lsqHessByProducts); }

  // One array left allocated makes this false, so a false result shows that something is held, not
  // that all five arrays are.
  bool compressedArraysFree() const {
    return ctx->rsdJacCsrRowStart == nullptr && ctx->rsdJacCsrCols == nullptr && ctx->rsdJacCsrCols64 == nullptr &&
           ctx->rsdJacCsrVals == nullptr && ctx->rsdJacCsrPerm == nullptr;
  }

  // The set drops duplicates and order. Tests therefore compare app_nnzH with the set's size as
  // well, since a pair stored twice would not show here.
  std::set<Pair> hessianPattern() const {
    std::set<Pair> pattern;
    for (nnzint k = 0; k < ctx->app_nnzH; ++k) pattern.insert({ctx->hessIndexVars1[k], ctx->hessIndexVars2[k]});
    return pattern;
  }
};

TEST(LsqSetup, ModelLoadsAsGaussNewtonLeastSquares) {
  LsqModel model;
  UM_context* ctx = model.ctx;
  EXPECT_EQ(ctx->isLeastSquares, 1);
  EXPECT_EQ(ctx->eff.hessopt, 7);
  EXPECT_EQ(ctx->rsd_nnzJ, static_cast<nnzint>(kRsds.size()));
}

TEST(LsqSetup, AlgorithmChoosesFormedHessianOrProducts) {
  struct Case {
    const char* name;
    int algorithm;
    int hessopt;
    int byProducts;  // expected flag
    bool formed;     // J^T J pattern expected
  };
  // With hessopt 7, algorithms 0, 1 and 4 form J^T J while 2 and 3 raise the products flag. With
  // hessopt 1 or 2 neither happens: the flag is 0 and no pattern is built.
  const Case cases[] = {
      {"auto", 0, 7, 0, true},   {"direct", 1, 7, 0, true},       {"cg", 2, 7, 1, false},
      {"active", 3, 7, 1, false}, {"sqp", 4, 7, 0, true},         {"exact hessian", 1, 1, 0, false},
      {"cg without gauss-newton", 2, 2, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LsqModel model;
    UM_context* ctx = model.ctx;
    ctx->algorithm = c.algorithm;
    ctx->eff.hessopt = c.hessopt;
    ctx->lsqHessByProducts = 1 - c.byProducts;  // must be overwritten
    const nnzint nnzHBefore = ctx->app_nnzH;
    // Kept as an address: if it is equal afterwards, the Hessian index array was not replaced.
    const int32_t* hessRowsBefore = ctx->hessIndexVars1;
    const std::vector<double> jacBefore(ctx->rsdJac, ctx->rsdJac + ctx->rsd_nnzJ);

    ASSERT_EQ(model.initialize(), 0);
    EXPECT_EQ(ctx->lsqHessByProducts, c.byProducts);
    // Without a formed J^T J the set-up must leave the model as it was, including the Jacobian
    // values, which the forming path overwrites with ones.
    if (!c.formed) {
      EXPECT_TRUE(model.compressedArraysFree());
      EXPECT_EQ(ctx->app_nnzH, nnzHBefore);
      EXPECT_EQ(ctx->hessIndexVars1, hessRowsBefore);
      EXPECT_EQ(std::vector<double>(ctx->rsdJac, ctx->rsdJac + ctx->rsd_nnzJ), jacBefore);
      continue;
    }
    EXPECT_FALSE(model.compressedArraysFree());
    // Five of the six upper-triangle positions of a 3 x 3 matrix; (0, 1) is the absent one.
    ASSERT_EQ(ctx->app_nnzH, static_cast<nnzint>(kUpperJtJ.size()));
    EXPECT_EQ(model.hessianPattern(), kUpperJtJ);
    // Every residual-Jacobian value is reset to 1 for the pattern.
    for (nnzint k = 0; k < ctx->rsd_nnzJ; ++k) EXPECT_EQ(ctx->rsdJac[k], 1.0);
  }
}

TEST(LsqSetup, CompressedCopyRefreshesTheGaussNewtonValues) {
  LsqModel model;
  UM_context* ctx = model.ctx;
  ctx->algorithm = 1;
  ASSERT_EQ(model.initialize(), 0);
  ASSERT_EQ(ctx->rsdJacCsrRowStart[kR], ctx->rsd_nnzJ);
  // The coordinate values the evaluation layer would hold at a point.
  for (nnzint k = 0; k < ctx->rsd_nnzJ; ++k)
    ctx->rsdJac[k] = coef(static_cast<int>(ctx->rsdJacIndexRsds[k]), static_cast<int>(ctx->rsdJacIndexVars[k]));
  // Slot p of the compressed form takes its value from coordinate entry Perm[p]. Row and column
  // are checked against that entry before the value is copied, and both column arrays, of
  // different integer widths, must agree.
  for (int i = 0; i < kR; ++i)
    for (nnzint p = ctx->rsdJacCsrRowStart[i]; p < ctx->rsdJacCsrRowStart[i + 1]; ++p) {
      const nnzint k = ctx->rsdJacCsrPerm[p];
      EXPECT_EQ(ctx->rsdJacIndexRsds[k], i);
      EXPECT_EQ(ctx->rsdJacIndexVars[k], ctx->rsdJacCsrCols[p]);
      EXPECT_EQ(ctx->rsdJacCsrCols64[p], ctx->rsdJacCsrCols[p]);
      ctx->rsdJacCsrVals[p] = ctx->rsdJac[k];
    }
  // The product writes into hess at the positions the set-up stored, so the pattern and the
  // compressed arrays must come from the same set-up.
  ASSERT_EQ(multiplyATA_CSR(ctx, 1, kR, kN, ctx->rsd_nnzJ, ctx->rsdJacCsrVals, ctx->rsdJacCsrRowStart,
                            ctx->rsdJacCsrCols, ctx->rsdJacCsrCols64, nullptr, ctx->app_nnzH, ctx->hessIndexVars1,
                            ctx->hessIndexVars2, ctx->hess),
            0);
  for (nnzint k = 0; k < ctx->app_nnzH; ++k) {
    const int a = ctx->hessIndexVars1[k];
    const int b = ctx->hessIndexVars2[k];
    // By hand: (0,0) is 2*2 + 4*4 = 20, (0,2) is 2*1 = 2, (1,1) is 1, (1,2) is -1*3 = -3 and (2,2)
    // is 1 + 9 = 10.
    double expected = 0.0;
    for (int r = 0; r < kR; ++r) expected += coef(r, a) * coef(r, b);
    EXPECT_TRUE(near(ctx->hess[k], expected, 1e-12, 1e-12)) << a << "," << b;
  }
}

TEST(LsqSetup, RepeatedSetUpAndFreeAreHarmless) {
  LsqModel model;
  UM_context* ctx = model.ctx;
  ctx->algorithm = 1;
  ASSERT_EQ(model.initialize(), 0);
  ASSERT_EQ(model.initialize(), 0);  // replaces the first set-up
  EXPECT_EQ(model.hessianPattern(), kUpperJtJ);
  EXPECT_EQ(ctx->app_nnzH, static_cast<nnzint>(kUpperJtJ.size()));
  LSQfree(ctx);
  EXPECT_TRUE(model.compressedArraysFree());
  // A second free finds null pointers and must accept them.
  LSQfree(ctx);
  EXPECT_TRUE(model.compressedArraysFree());
  // A later switch to products drops a formed set-up.
  ASSERT_EQ(model.initialize(), 0);
  ctx->algorithm = 2;
  ASSERT_EQ(model.initialize(), 0);
  EXPECT_TRUE(model.compressedArraysFree());
}

TEST(LsqSetup, OutOfMemoryAtEveryAllocationLeavesNothingHalfBuilt) {
  LsqModel model;
  UM_context* ctx = model.ctx;
  ctx->algorithm = 1;
  int failures = 0;
  // Raises the failing allocation from the first onwards. The bound of 100 ends the loop even if
  // no attempt succeeds.
  for (int64_t k = 1; k <= 100; ++k) {
    SCOPED_TRACE(k);
    ulm_test_fail_allocation(ctx, k);
    const int rc = ulm_call_unlocked(ctx, [&] { return model.initialize(); });
    // Disarmed before the checks, so that a failure still pending cannot hit a later allocation.
    ulm_test_fail_allocation(ctx, 0);
    // Success means that k lies beyond the last allocation of a set-up, so the earlier ones have
    // all been made to fail once.
    if (rc == 0) break;
    ++failures;
    EXPECT_EQ(rc, UM_RC_OUT_OF_MEMORY);
    EXPECT_EQ(ctx->returnCode, UM_RC_OUT_OF_MEMORY);
    EXPECT_TRUE(model.compressedArraysFree());
    // Count and arrays must agree after a failure: a non-zero app_nnzH with null index arrays
    // would be read through by the next user.
    EXPECT_EQ(ctx->app_nnzH, 0);
    EXPECT_EQ(ctx->hessIndexVars1, nullptr);
    EXPECT_EQ(ctx->hessIndexVars2, nullptr);
    EXPECT_EQ(ctx->hess, nullptr);
    // Cleared so that the next round's code is its own and not left over from this one.
    ctx->returnCode = 0;
  }
  // Five compressed arrays and three Hessian arrays at least.
  EXPECT_GE(failures, 8);
  // The context recovers: a set-up without injected failures succeeds.
  ASSERT_EQ(model.initialize(), 0);
  EXPECT_EQ(model.hessianPattern(), kUpperJtJ);
}

TEST(LsqSetup, GradientIsJacobianTransposeTimesResiduals) {
  LsqModel model;
  UM_context* ctx = model.ctx;
  // After the load the residual Jacobian holds the linear coefficients.
  for (nnzint k = 0; k < ctx->rsd_nnzJ; ++k)
    ASSERT_EQ(ctx->rsdJac[k],
              coef(static_cast<int>(ctx->rsdJacIndexRsds[k]), static_cast<int>(ctx->rsdJacIndexVars[k])));
  const double r[kR] = {1.0, -2.0, 0.5};
  std::copy(r, r + kR, ctx->rsd);
  struct Case {
    const char* name;
    int nR;  // residual rows taken
    std::vector<double> expected;
  };
  // J = [2 0 1; 0 -1 3; 4 0 0]
  const Case cases[] = {
      {"all residuals", kR, {2.0 * 1.0 + 4.0 * 0.5, -1.0 * -2.0, 1.0 * 1.0 + 3.0 * -2.0}},
      {"rows outside nR skipped", 2, {2.0, 2.0, -5.0}},
      {"no residual rows", 0, {0.0, 0.0, 0.0}},
  };
  // The product counter is compared with debug switched on; it must rise by one per call, also for
  // the call without residual rows.
  ctx->debug = 1;
  const int32_t countBefore = ctx->atvProductCount;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctx->nR = c.nR;
    std::vector<double> g(kN, 99.0);  // cleared by the product
    computeGradLSQ(ctx, g.data());
    for (int j = 0; j < kN; ++j) EXPECT_TRUE(near(g[j], c.expected[j], 1e-14, 1e-14)) << j;
  }
  ctx->nR = kR;
  ctx->debug = 0;
  EXPECT_EQ(ctx->atvProductCount, countBefore + 3);
}

}  // namespace
