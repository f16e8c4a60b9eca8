// The KKT matrix of the EQP step: inertia against a dense eigen-decomposition,
// the added diagonals, the Hessian-only form and the run of singular
// factorisations.
#include "activeset/as_kkt_system.h"

#include <gtest/gtest.h>

#include <vector>

#include "activeset/activeset_state.h"
#include "activeset/as_linsolver.h"
#include "core/alloc.h"
#include "core/fatal.h"
#include "core/option_values.h"
#include "linalg/solver_kit.h"
#include "ulmora.h"

// LAPACK's symmetric eigenvalue routine, declared by hand with its Fortran calling convention:
// every argument goes by pointer and the matrix is stored by columns. It overwrites the matrix it
// is given, so callers must pass a copy.
extern "C" void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
                       double* work, const int* lwork, int* info);

namespace {

// One Hessian entry, of which a test gives only one triangle. Either order of i and j is allowed:
// one test passes (1,0) and expects it back as (0,1).
struct Entry {
  int i, j;  // 0-based
  double v;
};

// n = 2 variables, up to two working rows of two entries.
struct KktFixture {
  UM_context* ctx = nullptr;
  ActiveSetState* as = nullptr;
  // Fills in the presolved sizes and the Hessian by hand instead of loading a model. The sizes
  // must stand before activeSetDims reads them, and the solver choice and missing-diagonal count
  // before its second call, since the arrays are allocated after that.
  KktFixture(const std::vector<Entry>& hess, int hessopt) {
    ctx = ULM_new();
    ctx->outlev = 0;
    ctx->pre_n = 2;
    ctx->pre_m = 2;
    ctx->pclass.pre_numIneqCons = 2;
    // Room for two full rows of two entries, the most setWorkingRows may be given.
    ctx->pre_nnzJ = 4;
    ctx->pre_nnzH = static_cast<nnzint>(hess.size());
    ctx->eff.algorithm = opt::algorithm::Sqp;
    ctx->eff.linsolver = SOLVER_KIT_MA27;
    ctx->eff.hessopt = hessopt;
    ulm_malloc_double(ctx, &ctx->pre_hess, hess.size());
    ulm_malloc_int(ctx, &ctx->pre_hessIndexVars1, hess.size());
    ulm_malloc_int(ctx, &ctx->pre_hessIndexVars2, hess.size());
    for (size_t k = 0; k < hess.size(); ++k) {
      ctx->pre_hessIndexVars1[k] = hess[k].i;
      ctx->pre_hessIndexVars2[k] = hess[k].j;
      ctx->pre_hess[k] = hess[k].v;
    }
    as = activeSetDims(ctx);
    as->actLinsolver = SOLVER_KIT_MA27;
    // The most diagonals two variables can lack, whatever the Hessian holds; the exact flags per
    // variable are set further down in kktNoDiag.
    as->kktMissingDiag = 2;
    activeSetDims(ctx);
    EXPECT_EQ(ulm_call_unlocked(ctx, [&] {
                ulmMallocForActive(ctx, 2, 2);
                ulm_malloc_int(ctx, &as->kktNoDiag, 2);
                return 0;
              }),
              0);
    // As the initialisation leaves it: 1 where the pattern lacks a diagonal.
    as->kktNoDiag[0] = as->kktNoDiag[1] = 1;
    // With the single entry (0,0) the flags end as {0, 1}: only variable 1 needs a diagonal added.
    for (const Entry& e : hess)
      if (e.i == e.j) as->kktNoDiag[e.i] = 0;
  }
  ~KktFixture() { ULM_free(&ctx); }
  KktFixture(const KktFixture&) = delete;
  KktFixture& operator=(const KktFixture&) = delete;

  // Writes the working rows as 1-based triplets and leaves zeros out. Rows {1,0} and {0,1} give
  // the entries (1,1) and (2,2), wJacNnz = 2 and sysDim = 4. Counts are set afresh, so a later
  // call on the same fixture replaces the earlier rows.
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
  // Forms the full matrix with 1-based indices and factorises it. A singular matrix still returns
  // 0; tests read that from activeSetFactorSingular.
  int formAndFactor(double sigma) {
    return ulm_call_unlocked(ctx, [&] {
      slqpKKTform(ctx, 0, 0, sigma);
      slqpKKTfactor(ctx);
      return 0;
    });
  }
  // Negative eigenvalues of the formed matrix, densely.
  int denseNegativeEigenvalues() const {
    // Expects the 1-based full form, not the 0-based Hessian-only one. Each off-diagonal entry is
    // mirrored, and entries at the same place add up.
    const int d = as->sysDim;
    std::vector<double> a(static_cast<size_t>(d) * d, 0.0);
    for (nnzint k = 0; k < as->kktNnz; ++k) {
      const int i = as->kktIrn[k] - 1, j = as->kktJcn[k] - 1;
      a[static_cast<size_t>(j) * d + i] += as->kktVals[k];
      if (i != j) a[static_cast<size_t>(i) * d + j] += as->kktVals[k];
    }
    std::vector<double> w(d), work(64 * d);
    const int lwork = 64 * d;
    int info = 0;
    dsyev_("N", "U", &d, a.data(), &d, w.data(), work.data(), &lwork, &info);
    EXPECT_EQ(info, 0);
    int neg = 0;
    // The small margin keeps a zero eigenvalue that rounding made slightly negative out of the
    // count.
    for (double x : w) neg += x < -1e-12 ? 1 : 0;
    return neg;
  }
};

// The expected count is the number of independent working rows plus the negative curvatures left
// on their null space. Row (1,0) with Hessian diag(1,-1) leaves the second axis with curvature -1,
// so 1 + 1 = 2. Two independent rows leave no null space, so diag(-1,-1) also gives 2.
TEST(ActiveSetKkt, InertiaMatchesADenseEigenDecomposition) {
  struct Case {
    const char* name;
    std::vector<Entry> hess;
    std::vector<std::vector<double>> rows;
    int negEig;
  } cases[] = {
      {"convex, one row", {{0, 0, 2.0}, {1, 1, 1.0}, {0, 1, 0.5}}, {{1.0, 1.0}}, 1},
      {"nonconvex, one row", {{0, 0, 1.0}, {1, 1, -1.0}}, {{1.0, 0.0}}, 2},
      {"singular Hessian block, one row", {{0, 0, 1.0}}, {{0.0, 1.0}}, 1},
      {"nonconvex, no working rows", {{0, 0, 1.0}, {1, 1, -2.0}}, {}, 1},
      {"two rows, negative curvature", {{0, 0, -1.0}, {1, 1, -1.0}}, {{1.0, 0.0}, {0.0, 1.0}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KktFixture f(c.hess, opt::hessopt::Exact);
    f.setWorkingRows(c.rows);
    // Zero sigma leaves the Hessian unshifted, so the inertia is that of the case's own data.
    ASSERT_EQ(f.formAndFactor(0.0), 0);
    EXPECT_EQ(activeSetFactorSingular(f.as->kktSolver), 0);
    // The dense count confirms the table's number first, so a failure on the next line alone
    // points to the count kept by the factorisation.
    EXPECT_EQ(f.denseNegativeEigenvalues(), c.negEig);
    EXPECT_EQ(f.as->kktNegEig, c.negEig);
  }
}

// Variable 1 has no Hessian entry: sigma on its diagonal under the exact
// Hessian and Gauss-Newton, not under a quasi-Newton option.
TEST(ActiveSetKkt, MissingDiagonalGetsSigma) {
  struct Case {
    const char* name;
    int hessopt;
    bool added;
  } cases[] = {
      {"exact", opt::hessopt::Exact, true},
      {"gauss-newton", opt::hessopt::GaussNewton, true},
      {"bfgs", opt::hessopt::Bfgs, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KktFixture f({{0, 0, 3.0}}, c.hessopt);
    // With no working rows, kktNnz counts Hessian entries alone.
    f.setWorkingRows({});
    ulm_call_unlocked(f.ctx, [&] {
      slqpKKTform(f.ctx, 0, 0, 0.25);
      return 0;
    });
    // A diagonal that is present gets sigma under all three options, 3 + 0.25; the options differ
    // only in the missing one. These values are exact in binary, so they can be compared for
    // equality.
    EXPECT_EQ(f.as->kktVals[0], 3.25);
    ASSERT_EQ(f.as->kktNnz, c.added ? 2 : 1);
    if (c.added) {
      EXPECT_EQ(f.as->kktIrn[1], 2);
      EXPECT_EQ(f.as->kktJcn[1], 2);
      EXPECT_EQ(f.as->kktVals[1], 0.25);
    }
  }
}

// The working row is set to show that it stays out: the total must equal the Hessian count.
// Entries keep the order of the pattern, with the added diagonal last.
TEST(ActiveSetKkt, HessianOnlyFormIsZeroBased) {
  KktFixture f({{1, 0, 0.5}, {1, 1, 2.0}}, opt::hessopt::Exact);
  f.setWorkingRows({{1.0, 1.0}});
  slqpKKTform(f.ctx, 1, 1, 1e-8);
  EXPECT_EQ(f.as->kktNnzH, f.as->kktNnz);
  // (1,0) stored as the upper-triangle (0,1); the missing diagonal of 0 added.
  EXPECT_EQ(std::vector<int32_t>(f.as->kktIrn, f.as->kktIrn + 3), (std::vector<int32_t>{0, 1, 0}));
  EXPECT_EQ(std::vector<int32_t>(f.as->kktJcn, f.as->kktJcn + 3), (std::vector<int32_t>{1, 1, 0}));
  // Sigma goes on diagonals only, so the off-diagonal 0.5 stays as it was.
  EXPECT_EQ(std::vector<double>(f.as->kktVals, f.as->kktVals + 3), (std::vector<double>{0.5, 2.0 + 1e-8, 1e-8}));
}

// Two identical working rows make the matrix singular; a regular matrix
// afterwards ends the run of singular factorisations.
TEST(ActiveSetKkt, RegularFactorisationResetsTheSingularRun) {
  // One fixture serves all three factorisations, because the count under test lives in its state
  // and must go 1, 2, 0. The equal rows make (0, 0, 1, -1) a null vector.
  KktFixture f({{0, 0, 1.0}, {1, 1, 1.0}}, opt::hessopt::Exact);
  f.ctx->stats.numMinorIters = 1;  // zero error measures: delta 0, the retry stays singular
  f.setWorkingRows({{1.0, 1.0}, {1.0, 1.0}});
  ASSERT_EQ(f.formAndFactor(0.0), 0);
  EXPECT_EQ(activeSetFactorSingular(f.as->kktSolver), 1);
  EXPECT_EQ(f.as->kktRegCount, 1);
  ASSERT_EQ(f.formAndFactor(0.0), 0);
  EXPECT_EQ(f.as->kktRegCount, 2);
  f.setWorkingRows({{1.0, 1.0}});
  ASSERT_EQ(f.formAndFactor(0.0), 0);
  EXPECT_EQ(activeSetFactorSingular(f.as->kktSolver), 0);
  EXPECT_EQ(f.as->kktRegCount, 0);
  EXPECT_EQ(f.as->regValue, 0.0);
}

}  // namespace
