// The augmented system on small working sets with known answers.
#include "activeset/as_aug_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "activeset/activeset_state.h"
#include "activeset/as_linsolver.h"
#include "core/fatal.h"
#include "core/option_values.h"
#include "linalg/solver_kit.h"
#include "support/tolerance.h"
#include "ulmora.h"

namespace {

// n = 2 variables, room for two working rows of two entries each.
struct AugFixture {
  UM_context* ctx = nullptr;
  ActiveSetState* as = nullptr;
  explicit AugFixture(int kit) {
    ctx = ULM_new();
    ctx->outlev = 0;
    ctx->pre_n = 2;
    ctx->pre_m = 2;
    ctx->pclass.pre_numIneqCons = 2;
    ctx->pre_nnzJ = 4;
    ctx->eff.algorithm = opt::algorithm::Active;
    ctx->eff.linsolver = kit;
    as = activeSetDims(ctx);
    as->actLinsolver = kit == SOLVER_KIT_QR ? SOLVER_KIT_MA27 : kit;
    activeSetDims(ctx);
    EXPECT_EQ(ulm_call_unlocked(ctx, [&] {
                ulmMallocForActive(ctx, 2, 2);
                return 0;
              }),
              0);
  }
  ~AugFixture() { ULM_free(&ctx); }
  AugFixture(const AugFixture&) = delete;
  AugFixture& operator=(const AugFixture&) = delete;

  // Working rows given densely, one vector of n entries per row.
  void setWorkingRows(const std::vector<std::vector<double>>& rows) {
    nnzint k = 0;
    for (size_t r = 0; r < rows.size(); ++r)
      for (int j = 0; j < 2; ++j)
        if (rows[r][j] != 0.0) {
          as->wJacRows[k] = static_cast<int32_t>(r) + 1;
          as->wJacVars[k] = j + 1;
          as->wJacVals[k] = rows[r][j];
          ++k;
        }
    as->wJacNnz = k;
    as->numWorkingRows = static_cast<int32_t>(rows.size());
    as->sysDim = 2 + as->numWorkingRows;
  }
  int formAndFactor() {
    return ulm_call_unlocked(ctx, [&] {
      nnzint nnz = 0;
      slqpAUGform(ctx, 0, 2, 0, as->numWorkingRows, &nnz);
      EXPECT_EQ(nnz, as->augNnz);
      slqpAUGfactor(ctx, 0);
      return 0;
    });
  }
};

TEST(ActiveSetAug, NoWorkingRowsGivesTheRightHandSideBack) {
  AugFixture f(SOLVER_KIT_MA27);
  f.setWorkingRows({});
  ASSERT_EQ(f.formAndFactor(), 0);
  std::vector<double> v{3.0, -4.0};
  slqpAUGsolve(f.ctx, v.data(), 0);
  EXPECT_EQ(v, (std::vector<double>{3.0, -4.0}));
}

TEST(ActiveSetAug, NonFiniteSolutionEntriesComeBackAsZero) {
  AugFixture f(SOLVER_KIT_MA27);
  f.setWorkingRows({});
  ASSERT_EQ(f.formAndFactor(), 0);
  std::vector<double> v{std::numeric_limits<double>::quiet_NaN(), 2.0};
  slqpAUGsolve(f.ctx, v.data(), 0);
  EXPECT_EQ(v[0], 0.0);
  EXPECT_EQ(v[1], 2.0);
}

// Projection of g onto the null space of one row a: the solve of
// [I a; a^T 0][p; y] = [g; 0] gives p = g - a (a^T g)/(a^T a).
TEST(ActiveSetAug, ProjectionWithRefinementHasASmallResidual) {
  AugFixture f(SOLVER_KIT_MA27);
  f.setWorkingRows({{1.0, 1.0 + 1e-6}});
  ASSERT_EQ(f.formAndFactor(), 0);
  EXPECT_EQ(f.as->regValue, 0.0);
  const std::vector<double> a{1.0, 1.0 + 1e-6};
  const std::vector<double> g{2.0, -1.0};
  std::vector<double> v{g[0], g[1], 0.0};
  slqpAUGsolve(f.ctx, v.data(), 5);
  const double ag = a[0] * g[0] + a[1] * g[1];
  const double aa = a[0] * a[0] + a[1] * a[1];
  EXPECT_PRED_FORMAT4(isNear, v[0], g[0] - a[0] * ag / aa, 1e-10, 1e-10);
  EXPECT_PRED_FORMAT4(isNear, v[1], g[1] - a[1] * ag / aa, 1e-10, 1e-10);
  EXPECT_PRED_FORMAT4(isNear, v[2], ag / aa, 1e-10, 1e-10);
}

// Two identical working rows: singular. With error measures giving a
// positive delta, each factor call re-forms once with delta and counts a
// regularisation; with delta 0 the count reaches 3, after which a singular
// result is accepted without a retry.
TEST(ActiveSetAug, SingularMatrixIsRegularisedOncePerCall) {
  struct Case {
    const char* name;
    double feas, opt;
    int minorIters;
    double delta;
  } cases[] = {
      {"delta from the error measures", 1e-3, 1e-4, 5, 1e-8 * 1e-3},
      {"delta capped at 1e-8", 5.0, 1.0, 5, 1e-8},
      {"zero errors after a minor iteration: delta 0", 0.0, 0.0, 1, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AugFixture f(SOLVER_KIT_MA27);
    f.ctx->debug = opt::debug::Problem;  // counts analyses
    f.ctx->absFeasError = c.feas;
    f.ctx->run.absOptError = c.opt;
    f.ctx->stats.numMinorIters = c.minorIters;
    f.setWorkingRows({{1.0, 1.0}, {1.0, 1.0}});
    for (int call = 1; call <= 4; ++call) {
      SCOPED_TRACE(call);
      const int before = f.as->numAugAnalyses;
      ASSERT_EQ(f.formAndFactor(), 0);
      const int analyses = f.as->numAugAnalyses - before;
      if (call <= 3) {
        EXPECT_EQ(f.as->augRegCount, call);
        EXPECT_EQ(analyses, 2);  // the first form and exactly one re-form
      } else {
        EXPECT_EQ(f.as->augRegCount, 3);
        EXPECT_EQ(analyses, 1);  // regularised from the start, no retry
      }
      EXPECT_EQ(f.as->regValue, c.delta);
      EXPECT_EQ(f.as->augVals[f.as->augNnz - 1], -c.delta);
      EXPECT_EQ(f.as->augRegNow, 0);
    }
    if (c.delta == 0.0) {
      EXPECT_EQ(activeSetFactorSingular(f.as->augSolver), 1);
    }
  }
}

TEST(ActiveSetAug, DenseQrRankOfTheWorkingRows) {
  struct Case {
    const char* name;
    std::vector<std::vector<double>> rows;
    int rank;
  } cases[] = {
      {"no working rows", {}, 0},
      {"two independent rows", {{1.0, 2.0}, {3.0, 1.0}}, 2},
      {"two identical rows", {{1.0, 1.0}, {1.0, 1.0}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AugFixture f(SOLVER_KIT_QR);
    f.ctx->absFeasError = 1.0;  // rank tolerance 1e-8
    f.as->qrRank = -1;
    f.setWorkingRows(c.rows);
    ASSERT_EQ(f.formAndFactor(), 0);
    EXPECT_EQ(f.as->qrRank, c.rank);
    EXPECT_EQ(f.as->augSolver, nullptr);
  }
}

}  // namespace

namespace {

// The continuous-only form of a mixed-integer SQP solve: the integer
// variable 1 (0-based) drops out of the identity block and of the rows.
TEST(ActiveSetAug, ContinuousOnlyFormSkipsIntegerVariables) {
  AugFixture f(SOLVER_KIT_MA27);
  f.as->misqpMode = 1;
  f.ctx->pre_numIntVars = 1;
  f.ctx->pre_numContVars = 1;
  int32_t types[2] = {1, 0};  // variable 0 integer, variable 1 continuous
  f.ctx->pre_xTypes = types;
  f.setWorkingRows({{2.0, 3.0}});
  f.as->sysDim = 2;
  nnzint nnz = 0;
  slqpAUGform(f.ctx, 1, 2, 0, 1, &nnz);
  f.ctx->pre_xTypes = nullptr;
  ASSERT_EQ(nnz, 3);
  // (1,1,1), the continuous variable renumbered 1 in working row 1, -delta.
  EXPECT_EQ(std::vector<int32_t>(f.as->augIrn, f.as->augIrn + 3), (std::vector<int32_t>{1, 1, 2}));
  EXPECT_EQ(std::vector<int32_t>(f.as->augJcn, f.as->augJcn + 3), (std::vector<int32_t>{1, 2, 2}));
  EXPECT_EQ(std::vector<double>(f.as->augVals, f.as->augVals + 3), (std::vector<double>{1.0, 3.0, -0.0}));
  // Without the flag every variable stays.
  slqpAUGform(f.ctx, 0, 2, 0, 1, &nnz);
  EXPECT_EQ(nnz, 5);
}

}  // namespace
