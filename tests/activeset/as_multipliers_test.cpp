// Least-squares multipliers with known answers (g = A_W^T y*) by the sparse
// and the dense QR routes, and the multiplier transforms.
#include "activeset/as_multipliers.h"

#include <gtest/gtest.h>

#include <vector>

#include "activeset/activeset_state.h"
#include "activeset/as_aug_system.h"
#include "core/alloc.h"
#include "core/fatal.h"
#include "core/option_values.h"
#include "linalg/solver_kit.h"
#include "support/tolerance.h"
#include "ulmora.h"

namespace {

// n = 2; row 0 the equality row a0 = (1, 1), row 1 the inequality row
// a1 = (1, -1).
struct LambdaFixture {
  UM_context* ctx = nullptr;
  ActiveSetState* as = nullptr;
  explicit LambdaFixture(int kit) {
    ctx = ULM_new();
    ctx->outlev = 0;
    ctx->pre_n = 2;
    ctx->pre_m = 2;
    ctx->pclass.pre_numEqCons = 1;
    ctx->pclass.pre_numIneqCons = 1;
    ctx->pre_nnzJ = 4;
    ctx->opttol = 1e-6;
    ctx->absFeasError = 1.0;  // QR rank tolerance 1e-8
    ctx->eff.algorithm = opt::algorithm::Active;
    ctx->eff.linsolver = kit;
    as = activeSetDims(ctx);
    // The QR kit still needs a sparse solver for the augmented system that setWorkingSet factors,
    // so MA27 stands in there while eff.linsolver keeps the QR choice. The dimensions are computed
    // again after this change and before the arrays are allocated.
    as->actLinsolver = kit == SOLVER_KIT_QR ? SOLVER_KIT_MA27 : kit;
    activeSetDims(ctx);
    EXPECT_EQ(ulm_call_unlocked(ctx, [&] {
                ulmMallocForActive(ctx, 2, 2);
                return 0;
              }),
              0);
  }
  ~LambdaFixture() { ULM_free(&ctx); }
  // The destructor frees ctx, so a copy would free the same context a second time.
  LambdaFixture(const LambdaFixture&) = delete;
  LambdaFixture& operator=(const LambdaFixture&) = delete;

  // Working set: the rows flagged in rows, then the bounds of boundStatus
  // (+1 entry for a lower bound, -1 for an upper one).
  void setWorkingSet(std::vector<int> rows, std::vector<int32_t> bounds) {
    const std::vector<std::vector<double>> a{{1.0, 1.0}, {1.0, -1.0}};
    nnzint k = 0;
    int w = 0;
    for (int r = 0; r < 2; ++r) {
      // Positions count from 1 in the order rows are added; 0 marks a row outside the working set.
      as->workRowPos[r] = rows[r] ? ++w : 0;
      if (!rows[r]) continue;
      for (int j = 0; j < 2; ++j) {
        as->wJacRows[k] = w;
        as->wJacVars[k] = j + 1;
        as->wJacVals[k] = a[r][j];
        ++k;
      }
    }
    for (int j = 0; j < 2; ++j) {
      as->boundStatus[j] = bounds[j];
      if (bounds[j] == 0) continue;
      // Bound rows continue the numbering after the constraint rows and have a single entry in
      // their variable's column. Its sign is opposite to the status: 1 gives -1, while -1 and -2
      // give +1.
      as->wJacRows[k] = ++w;
      as->wJacVars[k] = j + 1;
      as->wJacVals[k] = bounds[j] < 0 ? 1.0 : -1.0;
      ++k;
    }
    as->wJacNnz = k;
    as->numWorkingRows = w;
    as->sysDim = 2 + w;
    // The system has to be formed and factored again after each change of the working set, once
    // the triplets, numWorkingRows and sysDim agree. An empty set leaves a system of dimension 2.
    ASSERT_EQ(ulm_call_unlocked(ctx, [&] {
                slqpAUGform(ctx, 0, 2, 0, w, nullptr);
                slqpAUGfactor(ctx, 0);
                return 0;
              }),
              0);
  }
};

// The result has two constraint slots, then two variable slots, with 0 where nothing is active.
// Negative multipliers of inequalities and ordinary bounds become 0 without a new fit for the
// rest: g = (1, -2) equals 1 * (1, 1) - 3 * (0, 1), so status -1 yields 1 and 0, though a fit on
// the equality row alone would give -0.5. A fixed variable, status -2, keeps its -3.
TEST(ActiveSetMultipliers, LeastSquaresEstimateRecoversKnownMultipliers) {
  struct Case {
    const char* name;
    std::vector<int> rows;
    std::vector<int32_t> bounds;
    std::vector<double> g;     // A_W^T y*
    std::vector<double> want;  // rows, then bounds
  } cases[] = {
      {"equality and inequality rows", {1, 1}, {0, 0}, {2.5, -1.5}, {0.5, 2.0, 0.0, 0.0}},
      {"negative inequality multiplier dropped", {1, 1}, {0, 0}, {-1.5, 2.5}, {0.5, 0.0, 0.0, 0.0}},
      {"negative bound multiplier dropped", {1, 0}, {0, -1}, {1.0, -2.0}, {1.0, 0.0, 0.0, 0.0}},
      {"fixed variable keeps a negative multiplier", {1, 0}, {0, -2}, {1.0, -2.0}, {1.0, 0.0, 0.0, -3.0}},
      {"upper bound", {0, 1}, {1, 0}, {-1.0, -2.0}, {0.0, 2.0, 3.0, 0.0}},
      {"empty working set", {0, 0}, {0, 0}, {1.0, 2.0}, {0.0, 0.0, 0.0, 0.0}},
  };
  for (int kit : {static_cast<int>(SOLVER_KIT_MA27), static_cast<int>(SOLVER_KIT_QR)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (kit == SOLVER_KIT_QR ? " (dense QR)" : " (sparse)"));
      LambdaFixture f(kit);
      f.setWorkingSet(c.rows, c.bounds);
      // The filler 7 exposes any slot the routine fails to write, including those of inactive rows
      // and bounds.
      std::vector<double> rhs(4), lambda(4, 7.0);
      double norm = -1.0;
      computeLambdaAS(f.ctx, c.g.data(), rhs.data(), lambda.data(), &norm);
      expectAllNear(lambda, c.want, 1e-10, 1e-10);
      // The norm is the largest absolute value after negative multipliers are dropped, so a
      // discarded -3 does not count.
      double wantNorm = 0.0;
      for (double v : c.want) wantNorm = std::max(wantNorm, std::fabs(v));
      EXPECT_PRED_FORMAT4(isNear, norm, wantNorm, 1e-10, 1e-10);
    }
  }
}

// An equality constraint and a ranged one (rows 0; 1 lower, 2 upper).
TEST(ActiveSetMultipliers, TransformsRoundTripAndReportViolations) {
  UM_context* ctx = ULM_new();
  ctx->pre_m = 2;
  ctx->pclass.pre_numEqCons = 1;
  ulm_malloc_int(ctx, &ctx->pre_cBndTypes, 2);
  ctx->pre_cBndTypes[0] = 4;
  ctx->pre_cBndTypes[1] = 3;
  const std::vector<double> pre{1.5, 4.0};
  std::vector<double> asRows(3, 0.0);
  EXPECT_EQ(slqpLambdaTransformFromPre(ctx, pre.data(), asRows.data()), 2);
  // The equality multiplier changes sign. The ranged one is split evenly over its two rows, 4 into
  // -2 and 2, and the way back takes upper minus lower: 2 - (-2) = 4.
  EXPECT_EQ(asRows, (std::vector<double>{-1.5, -2.0, 2.0}));

  // Each constraint maps to its first row; the ranged constraint's upper row follows directly at
  // 2.
  const std::vector<int32_t> conToRow{0, 1};
  const std::vector<double> lpRow{0.0, 0.0, 0.0};
  struct Case {
    const char* name;
    std::vector<int32_t> violated;
    std::vector<double> wantPre;
  } cases[] = {
      {"nothing violated: the multipliers come back", {0, 0, 0}, {1.5, 4.0}},
      {"equality violated above", {1, 0, 0}, {10.0, 4.0}},
      {"equality violated below", {-1, 0, 0}, {-10.0, 4.0}},
      {"ranged violated at its lower row", {0, 1, 0}, {1.5, -10.0}},
      {"ranged violated at its upper row", {0, 0, 1}, {1.5, 10.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> preOut(2), asOut(2), lpOut(2);
    // A violated row replaces its multiplier by the 10.0 passed here, positive when the upper side
    // is violated and negative for the lower. For the equality the sign of the flag tells the
    // side; for the ranged constraint the flagged row does.
    slqpLambdaTransformToPre(ctx, nullptr, 1, 0, 3, 2, 10.0, preOut.data(), conToRow.data(),
                             ctx->pre_cBndTypes, c.violated.data(), nullptr, asRows.data(), asOut.data(),
                             lpOut.data(), lpRow.data(), nullptr);
    EXPECT_EQ(preOut, c.wantPre);
    EXPECT_EQ(asOut, pre);  // the least-squares form ignores violations
  }
  ULM_free(&ctx);
}

}  // namespace
