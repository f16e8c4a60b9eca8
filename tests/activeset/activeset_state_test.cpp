// The active-set record: dimensions of a small presolved problem, the work
// allocation under injected failures, the release and the context copy of
// the internal simplex model.
#include "activeset/activeset_state.h"

#include <gtest/gtest.h>

#include <vector>

#include "activeset/clp_adapter.h"
#include "api/child_context.h"
#include "core/alloc.h"
#include "core/fatal.h"
#include "core/option_values.h"
#include "linalg/solver_kit.h"
#include "support/tolerance.h"
#include "ulmora.h"

namespace {

// A presolved problem written by hand: 3 variables; constraints 0 (equality,
// 2 entries), 1 (ranged, bound kind 3, 3 entries), 2 (lower, 1 entry).
struct StateFixture {
  UM_context* ctx = nullptr;
  StateFixture() {
    ctx = ULM_new();
    ctx->outlev = 0;
    ctx->n = 3;
    ctx->m = 3;
    ctx->pre_n = 3;
    ctx->pre_m = 3;
    ctx->pclass.pre_numEqCons = 1;
    ctx->pclass.pre_numIneqCons = 2;
    ctx->pclass.pre_numRangedCons = 1;
    ctx->pre_nnzJ = 6;
    ctx->pre_nnzH = 2;
    ctx->eff.algorithm = opt::algorithm::Active;
    ctx->eff.linsolver = SOLVER_KIT_MA27;
    fill(&ctx->pre_cBndTypes, std::vector<int32_t>{4, 3, 1});
    fill(&ctx->pre_jacIndexCons, std::vector<int32_t>{0, 0, 1, 1, 1, 2});
  }
  ~StateFixture() { ULM_free(&ctx); }
  StateFixture(const StateFixture&) = delete;
  StateFixture& operator=(const StateFixture&) = delete;

  void fill(int32_t** field, const std::vector<int32_t>& v) {
    ulm_malloc_int(ctx, field, v.size());
    for (size_t i = 0; i < v.size(); ++i) (*field)[i] = v[i];
  }
};

TEST(ActiveSetState, DimensionsOfASmallProblem) {
  struct Case {
    const char* name;
    int32_t penaltyMode, elasticEq, elasticIneq, linsolver;
    int32_t lpNumCols;
    int64_t lpNnz, augLkeep;
  } cases[] = {
      // S = 2n + R = 10, A = J + 3n = 18: MA27 keep 3S, MA57 keep 2A + 6S + 42.
      {"no elastic variables, MA27", 0, 0, 0, SOLVER_KIT_MA27, 3, 9, 30},
      {"elastic on all rows, MA57", 1, 1, 3, SOLVER_KIT_MA57, 8, 14, 138},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StateFixture f;
    ActiveSetState* as = activeSetDims(f.ctx);
    as->lpPenaltyMode = c.penaltyMode;
    as->lpNumElasticEq = c.elasticEq;
    as->lpNumElasticIneq = c.elasticIneq;
    as->actLinsolver = c.linsolver;
    activeSetDims(f.ctx);
    EXPECT_EQ(as->asNumRows, 4);       // the ranged constraint gives two rows
    EXPECT_EQ(as->asNumIneqRows, 3);
    EXPECT_EQ(as->asNumRangedNz, 3);
    EXPECT_EQ(as->asJacNnz, 9);
    EXPECT_EQ(as->wJacNnzCap, 12);
    EXPECT_EQ(as->augNnzCap, 18);
    EXPECT_EQ(as->kktNnzCap, 9 + 2 + 6);
    EXPECT_EQ(as->qrDim, 4);
    EXPECT_EQ(as->qrWorkLen, 66 * 4 + 64);
    EXPECT_EQ(as->lambdaWorkLen, 10);
    EXPECT_EQ(as->lpNumCols, c.lpNumCols);
    EXPECT_EQ(as->lpNnz, c.lpNnz);
    EXPECT_EQ(as->augLkeep, c.augLkeep);
    EXPECT_EQ(as->augLa, 100000);
  }
}

TEST(ActiveSetState, AllocationSizesAndCases) {
  StateFixture f;
  f.ctx->eff.linsolver = SOLVER_KIT_QR;
  ActiveSetState* as = activeSetDims(f.ctx);
  ASSERT_EQ(ulm_call_unlocked(f.ctx, [&] {
              ulmMallocForActive(f.ctx, 3, 3);
              return 0;
            }),
            0);
  // Dense QR: its arrays exist, the sparse ones do not.
  EXPECT_NE(as->qrQ, nullptr);
  EXPECT_EQ(as->augVals, nullptr);
  EXPECT_EQ(as->augFactor, nullptr);
  EXPECT_EQ(as->kktVals, nullptr);
  // Zero-filled, with the lengths of the table: the last entry is reachable.
  EXPECT_EQ(as->workRowPos[as->asNumRows - 1], 0);
  EXPECT_EQ(as->asLambda[3 + as->asNumRows - 1], 0.0);
  EXPECT_EQ(as->conToRow[2], 0);
}

// Each allocation fails in turn: -503, a context UM_free takes, and a
// release that leaves nothing behind, run twice.
TEST(ActiveSetState, EveryAllocationFailureIsRecoverable) {
  int failures = 0;
  for (int k = 1;; ++k) {
    SCOPED_TRACE(k);
    StateFixture f;
    f.ctx->eff.algorithm = opt::algorithm::Sqp;
    f.ctx->useQuasiNewton = 1;
    ActiveSetState* as = activeSetDims(f.ctx);
    as->actLinsolver = SOLVER_KIT_MA27;
    activeSetDims(f.ctx);
    ulm_test_fail_allocation(f.ctx, k);
    const int rc = ulm_call_unlocked(f.ctx, [&] {
      ulmMallocForActive(f.ctx, 3, 3);
      return 0;
    });
    ulm_test_fail_allocation(f.ctx, 0);
    if (rc == 0) {
      EXPECT_NE(f.ctx->as->kktFactor, nullptr);
      EXPECT_NE(f.ctx->as->qnJacSaved, nullptr);
      break;
    }
    ASSERT_EQ(rc, UM_RC_OUT_OF_MEMORY);
    ++failures;
    activeSetFreeWork(f.ctx);
    EXPECT_EQ(f.ctx->as, nullptr);
    activeSetFreeWork(f.ctx);
    ASSERT_LT(k, 1000);
  }
  EXPECT_GT(failures, 100);
}

TEST(ActiveSetState, ReleaseDeletesTheSimplexModelsAndIsIdempotent) {
  StateFixture f;
  ActiveSetState* as = activeSetDims(f.ctx);
  ASSERT_EQ(ulm_call_unlocked(f.ctx, [&] {
              ulmMallocForActive(f.ctx, 3, 3);
              return 0;
            }),
            0);
  as->clpModel = ulmClp_newModel();
  as->clpModel2 = ulmClp_newModel();
  activeSetFreeWork(f.ctx);
  EXPECT_EQ(f.ctx->as, nullptr);
  activeSetFreeWork(f.ctx);
  // A solve that ends after the allocation: UM_free releases the rest.
  activeSetDims(f.ctx)->clpModel = ulmClp_newModel();
}

TEST(ActiveSetState, ContextCopyCopiesTheSimplexModel) {
  StateFixture parent;
  StateFixture child;
  ActiveSetState* as = activeSetDims(parent.ctx);
  as->clpModel = ulmClp_newModel();
  // min -x - y s.t. x + 2y <= 4, 3x + y <= 6, x, y >= 0: objective -2.8.
  std::vector<int> start{0, 2, 4}, index{0, 1, 0, 1};
  std::vector<double> value{1, 3, 2, 1}, lo{0, 0}, up{1e30, 1e30}, obj{-1, -1}, rlo{-1e30, -1e30}, rup{4, 6};
  ulmClp_setLogLevel(as->clpModel, 0);
  ASSERT_EQ(ulmClp_loadProblem(as->clpModel, 2, 2, start.data(), index.data(), value.data(), lo.data(), up.data(),
                               obj.data(), rlo.data(), rup.data()),
            0);
  ASSERT_EQ(um_init_copy(parent.ctx, child.ctx, 0, 1), 0);
  ASSERT_NE(child.ctx->as, nullptr);
  ASSERT_NE(child.ctx->as->clpModel, nullptr);
  EXPECT_NE(child.ctx->as->clpModel, as->clpModel);
  activeSetFreeWork(parent.ctx);
  ulmClp_Simplex* copy = child.ctx->as->clpModel;
  ASSERT_EQ(ulmClp_initialDualSolve(copy), 0);
  EXPECT_PRED_FORMAT4(isNear, ulmClp_objectiveValue(copy), -2.8, 1e-9, 1e-9);
}

}  // namespace
