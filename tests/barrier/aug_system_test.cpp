// Augmented system: each form against its definition expanded to dense, the
// compact forms against the full solution, regularisation of singular
// matrices, and failures reported to the caller.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "barrier/aug_internal.h"
#include "barrier/aug_system.h"
#include "barrier/kkt_fixture.h"

namespace {

using Mat = std::vector<std::vector<double>>;

// Rebuilds the augmented system of a KktFixture problem in a chosen form and solver, and gives two
// dense views to compare: denseForm0 from the Jacobian triplets and assembled from the compressed
// rows. Call buildAug, then refreshDims, before denseForm0 or kept, because both take their sizes
// from d_.
struct AugFixture : KktFixture {
  explicit AugFixture(unsigned seed) : KktFixture(seed) {}

  // The old arrays go first, since their layout depends on form and solver; the code is set in
  // both places so that context and barrier state agree.
  void buildAug(int form, int code) {
    barrierAUGfree(ctx);
    ctx->eff.linsolver = code;
    bar->augLinsolver = code;
    bar->augForm = form;
    // Form 3 needs the flags of the eliminated rows before its arrays are set up, and kept reads
    // them too.
    if (form == 3 && bar->agElimRow == nullptr) barrierAgTAgInit(ctx);
    barrierAUGalloc(ctx);
    barrierAUGinit(ctx);
    bar->augNeedAnalysis = 1;
  }

  // Full matrix of form 0 from its definition: [I A^T; A -D].
  Mat denseForm0(double dE, double d) const {
    const int P = d_.nP, S = d_.nS, N = P + S;
    Mat K(N, std::vector<double>(N, 0.0));
    for (int i = 0; i < P; ++i) K[i][i] = 1.0;
    for (nnzint k = 0; k < bar->barNnzJ; ++k) {
      const int r = P + bar->barJacRowIdx[k], v = bar->barJacVarIdx[k];
      K[r][v] += bar->barJacVals[k];
      K[v][r] += bar->barJacVals[k];
    }
    // Equality rows come first, so r < nE takes dE and the remaining rows take d.
    for (int r = 0; r < S; ++r) K[P + r][P + r] = r < d_.nE ? -dE : -d;
    return K;
  }

  // Index in the full matrix of each index of the form's matrix.
  std::vector<int> kept(int form) const {
    // Forms 1 to 3 drop the slack columns, so just the first nX primal indices stay; form 2 also
    // drops the rows from nR + nF on, and form 3 those flagged in agElimRow. Rows keep the offset
    // P, because the list indexes the full matrix.
    std::vector<int> idx;
    const int P = d_.nP;
    for (int i = 0; i < (form == 0 ? P : d_.nX); ++i) idx.push_back(i);
    for (int r = 0; r < d_.nS; ++r) {
      if (form == 2 && r >= d_.nR + d_.nF) continue;
      if (form == 3 && bar->agElimRow[r]) continue;
      idx.push_back(P + r);
    }
    return idx;
  }

  // The assembled matrix expanded to dense.
  Mat assembled() const {
    // Row starts and columns count from 1, hence the shifts. Only the upper triangle is stored, so
    // off-diagonal entries are mirrored.
    const int n = bar->augDim;
    Mat K(n, std::vector<double>(n, 0.0));
    for (int i = 0; i < n; ++i)
      for (nnzint p = bar->augRowStart[i] - 1; p < bar->augRowStart[i + 1] - 1; ++p) {
        const int j = static_cast<int>(bar->augLinsolver == 6 ? bar->augColIdx64[p] : bar->augColIdx[p]) - 1;
        K[i][j] += bar->augValues[p];
        if (i != j) K[j][i] += bar->augValues[p];
      }
    return K;
  }

  AugDims d_{};
  void refreshDims() { d_ = augDims(ctx); }
};

// Gauss-Jordan solve of A X = B with partial pivoting (small dense systems).
Mat solveDense(Mat A, Mat B) {
  // Both arguments are copies used as workspace. A must be nonsingular, and each column of B is
  // one right-hand side.
  const int n = static_cast<int>(A.size()), m = B.empty() ? 0 : static_cast<int>(B[0].size());
  for (int c = 0; c < n; ++c) {
    int p = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(A[r][c]) > std::fabs(A[p][c])) p = r;
    std::swap(A[c], A[p]);
    std::swap(B[c], B[p]);
    // Clearing above the pivot as well as below leaves A diagonal, so a final division replaces
    // back substitution.
    for (int r = 0; r < n; ++r) {
      if (r == c) continue;
      const double f = A[r][c] / A[c][c];
      for (int k = 0; k < n; ++k) A[r][k] -= f * A[c][k];
      for (int k = 0; k < m; ++k) B[r][k] -= f * B[c][k];
    }
  }
  for (int r = 0; r < n; ++r)
    for (int k = 0; k < m; ++k) B[r][k] /= A[r][r];
  return B;
}

// Schur complement of the full matrix on the kept indices.
Mat schur(const Mat& K, const std::vector<int>& keep) {
  // Computes Kkk - Kke inv(Kee) Kek, with k the kept and e the eliminated indices; Kee must be
  // nonsingular. For one eliminated slack with diagonal 1 and coefficient -2 in row r, entry (r,
  // r) drops by (-2)(-2)/1 = 4.
  const int N = static_cast<int>(K.size());
  std::vector<int> isKept(N, 0), elim;
  for (int i : keep) isKept[i] = 1;
  for (int i = 0; i < N; ++i)
    if (!isKept[i]) elim.push_back(i);
  const int nk = static_cast<int>(keep.size()), ne = static_cast<int>(elim.size());
  Mat S(nk, std::vector<double>(nk));
  for (int a = 0; a < nk; ++a)
    for (int b = 0; b < nk; ++b) S[a][b] = K[keep[a]][keep[b]];
  if (ne == 0) return S;
  Mat Kee(ne, std::vector<double>(ne)), Kek(ne, std::vector<double>(nk));
  for (int a = 0; a < ne; ++a) {
    for (int b = 0; b < ne; ++b) Kee[a][b] = K[elim[a]][elim[b]];
    for (int b = 0; b < nk; ++b) Kek[a][b] = K[elim[a]][keep[b]];
  }
  const Mat X = solveDense(Kee, Kek);
  for (int a = 0; a < nk; ++a)
    for (int b = 0; b < nk; ++b)
      for (int e = 0; e < ne; ++e) S[a][b] -= K[keep[a]][elim[e]] * X[e][b];
  return S;
}

struct FormCase {
  const char* name;
  int form;
  int code;
};

// Each form runs with two solvers. Code 6 is the one whose columns are read from the 64-bit array.
const FormCase kForms[] = {{"form 0 full, MA57", 0, 5},       {"form 1 slacks, MA57", 1, 5},
                           {"form 2 bounds, MA27", 2, 4},     {"form 3 ineqs, MA57", 3, 5},
                           {"form 1 slacks, PARDISO", 1, 6},  {"form 2 bounds, MA97", 2, 7},
                           {"form 3 ineqs, PARDISO", 3, 6},   {"form 0 full, MA86", 0, 8}};

TEST(AugSystem, AssembledMatrixEqualsItsDefinition) {
  for (const FormCase& c : kForms) {
    SCOPED_TRACE(c.name);
    AugFixture f(31);
    f.buildAug(c.form, c.code);
    f.refreshDims();
    barrierAUGform(f.ctx, 1);
    // The expected matrix is built with zero regularisation, so the assembly must have added none.
    EXPECT_EQ(f.bar->augDeltaEq, 0.0);
    const std::vector<int> keep = f.kept(c.form);
    if (c.form == 3) { EXPECT_GT(f.bar->agNumRows, 0); }
    EXPECT_GT(f.d_.nB, 0);
    EXPECT_GT(f.d_.nI, 0);
    ASSERT_EQ(f.bar->augDim, static_cast<int>(keep.size()));
    // Every stored entry sits in the upper triangle, diagonal first.
    for (int i = 0; i < f.bar->augDim; ++i) {
      const nnzint s = f.bar->augRowStart[i] - 1, e = f.bar->augRowStart[i + 1] - 1;
      for (nnzint p = s; p < e; ++p) {
        const int64_t j = c.code == 6 ? f.bar->augColIdx64[p] : f.bar->augColIdx[p];
        EXPECT_GE(j, i + 1);
        // PARDISO requires ascending columns within a row; for the other codes the test asks just
        // for the diagonal in front.
        if (c.code == 6 && p > s) {
          EXPECT_LT(f.bar->augColIdx64[p - 1], j);
        }
      }
      if (c.code != 6 && e > s) {
        EXPECT_EQ(f.bar->augColIdx[s], i + 1);
      }
    }
    EXPECT_EQ(f.bar->augRowStart[f.bar->augDim] - 1, f.bar->augNnz);
    const Mat expected = schur(f.denseForm0(0.0, 0.0), keep);
    const Mat got = f.assembled();
    for (int i = 0; i < f.bar->augDim; ++i)
      for (int j = 0; j < f.bar->augDim; ++j)
        EXPECT_TRUE(near(got[i][j], expected[i][j], 1e-12, 1e-12)) << i << "," << j << ": " << got[i][j] << " vs "
                                                                   << expected[i][j];
  }
}

// Solves the same random system through each form and through the dense full matrix. All P + S
// unknowns are compared, so barrierAUGsolve has to recover the slacks and rows that a compact form
// leaves out.
TEST(AugSystem, CompactFormsRecoverTheFullSolution) {
  for (const FormCase& c : kForms) {
    for (int refine : {0, 5}) {
      SCOPED_TRACE(std::string(c.name) + (refine ? ", refined" : ""));
      AugFixture f(32);
      f.buildAug(c.form, c.code);
      f.refreshDims();
      ASSERT_EQ(barrierAUGformAndFactor(f.ctx), 0);
      const int P = f.d_.nP, S = f.d_.nS;
      std::mt19937 gen(7);
      std::uniform_real_distribution<double> u(-1.0, 1.0);
      std::vector<double> rp(P), rd(S);
      for (double& v : rp) v = u(gen);
      for (double& v : rd) v = u(gen);
      Mat b(P + S, std::vector<double>(1));
      for (int i = 0; i < P; ++i) b[i][0] = rp[i];
      for (int r = 0; r < S; ++r) b[P + r][0] = rd[r];
      const Mat ref = solveDense(f.denseForm0(0.0, 0.0), b);

      std::vector<double> dx(P), y(S), work(P + S), save(P + S), best(P + S), resid(P + S);
      ASSERT_EQ(barrierAUGsolve(f.ctx, dx.data(), y.data(), rp.data(), rd.data(), work.data(), save.data(),
                                best.data(), resid.data(), refine),
                0);
      // Looser than the assembly check, because rounding in the factorisation and the solve now
      // counts too.
      for (int i = 0; i < P; ++i) EXPECT_TRUE(near(dx[i], ref[i][0], 1e-9, 1e-9)) << "primal " << i;
      for (int r = 0; r < S; ++r) EXPECT_TRUE(near(y[r], ref[P + r][0], 1e-9, 1e-9)) << "dual " << r;
    }
  }
}

// Calls 1 to 3 each raise the counter through a regularised retry; call 4 leaves it at 3, since
// regularisation is by then applied from the start.
TEST(AugSystem, SingularMatrixGetsOneRegularisedRetryPerCallUntilPermanent) {
  AugFixture f(33);
  // The equality row loses its entries: the matrix is singular without
  // regularisation.
  for (nnzint k = 0; k < f.bar->barNnzJ; ++k)
    if (f.bar->barJacRowIdx[k] == 0) f.bar->barJacVals[k] = 0.0;
  // These values fix delta: max(1, 0.5) = 1, min(1, 0.1) = 0.1, and 1e-8 * 0.1 = 1e-9 is below the
  // cap of 1e-8.
  f.ctx->absFeasError = 1.0;
  f.ctx->run.absOptError = 0.5;
  f.bar->mu = 0.1;
  const double delta = 1e-9;  // min(1e-8, 1e-8 * min(max(1, 0.5), 0.1))
  f.buildAug(1, 5);
  for (int call = 1; call <= 4; ++call) {
    SCOPED_TRACE(call);
    ASSERT_EQ(barrierAUGformAndFactor(f.ctx), 0);
    EXPECT_EQ(f.bar->augRegCount, std::min(call, 3));
    // The request for a retry is cleared on return, while the deltas still describe the factored
    // matrix.
    EXPECT_EQ(f.bar->augRegNow, 0);
    EXPECT_EQ(f.bar->augDeltaEq, delta);
    EXPECT_EQ(f.bar->augDelta, delta);
    EXPECT_FALSE(symindefIsSingular(&f.bar->augSolver->info));
    // The equality row of the factored matrix carries -delta.
    const int row = f.bar->barNumX;
    EXPECT_EQ(f.bar->augValues[f.bar->augRowStart[row] - 1], -delta);
  }
}

TEST(AugSystem, RegularisationFloorAndFeasibleMode) {
  struct Case {
    const char* name;
    double pivtol;
    int feasibleMode;
    double dE, d;
  } cases[] = {{"default pivot tolerance: none", 1e-8, 0, 0.0, 0.0},
               {"pivot tolerance 0: floor 1e-15", 0.0, 0, 1e-15, 1e-15},
               {"feasible mode keeps rows unregularised", 0.0, 1, 1e-15, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AugFixture f(34);
    f.ctx->linsolver_pivottol = c.pivtol;
    f.bar->barInFeasibleMode = c.feasibleMode;
    f.bar->barStayFeasible = c.feasibleMode;
    f.buildAug(0, 5);
    // Nothing is factored here, so the deltas come from the options alone and not from a singular
    // matrix.
    barrierAUGform(f.ctx, 1);
    EXPECT_EQ(f.bar->augDeltaEq, c.dE);
    EXPECT_EQ(f.bar->augDelta, c.d);
  }
}

TEST(AugSystem, NothingIsKeptForQrOrLowMemory) {
  struct Case {
    const char* name;
    int linsolver;
    int lowMem;
  } cases[] = {{"qr", 3, 0}, {"low memory", 5, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AugFixture f(35);
    f.ctx->run.barLowMemLinsys = c.lowMem;
    f.buildAug(1, c.linsolver);
    EXPECT_EQ(f.bar->augDim, 0);
    EXPECT_EQ(f.bar->augNnz, 0);
    EXPECT_EQ(f.bar->augValues, nullptr);
    // Having nothing to factor counts as success, and no solver object is created.
    EXPECT_EQ(barrierAUGformAndFactor(f.ctx), 0);
    EXPECT_EQ(f.bar->augSolver, nullptr);
  }
}

TEST(AugSystem, Form2LeavesForForm1WhenAsked) {
  AugFixture f(36);
  f.buildAug(2, 5);
  // The form 2 arrays already exist at this point, so the next factorisation has to replace them,
  // bringing the dropped bound rows back.
  f.bar->augSwitchToSlacks = 1;
  ASSERT_EQ(barrierAUGformAndFactor(f.ctx), 0);
  EXPECT_EQ(f.bar->augForm, 1);
  EXPECT_EQ(f.bar->augSwitchToSlacks, 0);
  EXPECT_EQ(f.bar->augDim, f.bar->barNumX + f.bar->barNumSlacks);
}

TEST(AugSystem, BoundRowWithZeroSlackCoefficientGetsLargeWeight) {
  AugFixture f(37);
  // The eliminated bound row has weight 1/s^2, which has no finite value for a zero coefficient;
  // 1e20 takes its place.
  f.bar->barJacVals[kktBoundSlackEntry(f.d, 0)] = 0.0;
  f.buildAug(2, 5);
  barrierAUGform(f.ctx, 1);
  EXPECT_EQ(f.bar->augInvSlackSq[0], 1e20);
  const int v = f.bar->barBoundVar[0];
  // Eliminating the bound row adds its weight to the variable's diagonal. The other contributions
  // are not negative, hence a lower limit.
  EXPECT_GE(f.bar->augValues[f.bar->augRowStart[v] - 1], 1e20);
}

TEST(AugSystem, FailuresAreReportedToTheCaller) {
  {
    SCOPED_TRACE("failed analysis: the factorisation and every solve fail");
    AugFixture f(38);
    f.buildAug(1, 5);
    const nnzint nnz = f.bar->augNnz;
    f.bar->augNnz = -1;  // a pattern the kit refuses
    EXPECT_LT(barrierAUGformAndFactor(f.ctx), 0);
    // With the count restored, the solve below has to fail on the recorded status and not on the
    // bad pattern.
    f.bar->augNnz = nnz;
    EXPECT_LT(f.bar->augFactorStatus, 0);
    const int P = f.ctx->barNumPrimal, S = f.bar->barNumSlacks;
    // The fill of 7.0 shows that a failed solve overwrites both outputs with zeros.
    std::vector<double> rp(P, 1.0), rd(S, 1.0), dx(P, 7.0), y(S, 7.0), w(P + S), a(P + S), b(P + S), c(P + S);
    EXPECT_EQ(barrierAUGsolve(f.ctx, dx.data(), y.data(), rp.data(), rd.data(), w.data(), a.data(), b.data(),
                              c.data(), 0),
              -1);
    for (double v : dx) EXPECT_EQ(v, 0.0);
    for (double v : y) EXPECT_EQ(v, 0.0);
  }
  {
    SCOPED_TRACE("non-finite solution entries");
    AugFixture f(39);
    f.buildAug(0, 5);
    ASSERT_EQ(barrierAUGformAndFactor(f.ctx), 0);
    const int P = f.ctx->barNumPrimal, S = f.bar->barNumSlacks;
    std::vector<double> rp(P, 1.0), rd(S, 1.0), dx(P), y(S), w(P + S), a(P + S), b(P + S), c(P + S);
    // The factorisation has succeeded, so the failure stems from this NaN passing through the
    // solve; the outputs must still come back finite.
    rp[0] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_LT(barrierAUGsolve(f.ctx, dx.data(), y.data(), rp.data(), rd.data(), w.data(), a.data(), b.data(),
                              c.data(), 0),
              0);
    for (double v : dx) EXPECT_TRUE(std::isfinite(v));
    for (double v : y) EXPECT_TRUE(std::isfinite(v));
  }
}

}  // namespace
