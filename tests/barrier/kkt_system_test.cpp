// Forms, storage and assembly of the KKT matrix: every form and every kit
// reproduces the dense solution of the full system; the entry count equals
// the entries placed.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "barrier/kkt_fixture.h"
#include "linalg/sparse_sums.h"

namespace {

// Entry count of a form by its closed formula (no cones, no complementarity).
nnzint formulaCount(KktFixture& f, int form) {
  // Form 0 returns at once, because the d.nE + d.nF of the last line belongs to forms 1 to 3 only.
  // A new form must set n before it reaches that line.
  const KktDims& d = f.d;
  const nnzint nH = f.ctx->pre_nnzH;
  const nnzint nL = f.bar->barNumHessMissingDiag;
  nnzint n = 0;
  if (form == 0) return nH + nL + d.nS + d.nJ + d.nz;
  if (form == 1) n = nH + nL + d.nJ - d.nC;
  if (form == 2) n = nH + nL + d.nJ - d.nC - 2 * d.nB;
  if (form == 3) {
    BarrierState* bar = f.bar;
    nnzint u = 0;
    // Form 3 merges the Hessian pattern with that of the eliminated product, so entries present in
    // both are counted once. The loop below counts the product's own diagonals, so that d.nx -
    // diag adds just the ones it lacks.
    getNnzAplusBsym(f.ctx, d.nx, nH, f.ctx->pre_hessIndexVars1, f.ctx->pre_hessIndexVars2, bar->agtagNnz,
                    bar->agtagRowIdx, bar->agtagColIdx, &u);
    nnzint diag = 0;
    for (nnzint k = 0; k < bar->agtagNnz; ++k) diag += bar->agtagRowIdx[k] == bar->agtagColIdx[k];
    n = u + d.nx + d.nJ - diag - bar->agNumRows - bar->agNnz;
  }
  return n + d.nE + d.nF;
}

struct FormCase {
  const char* name;
  int form;
  int code;
};

TEST(KktSystem, EveryFormAndKitReproducesTheFullSolution) {
  // Each case pairs a form with a solver code. The forms differ in what is eliminated before the
  // factorisation, the codes in how the matrix is stored, so both the assembly and the recovery of
  // eliminated parts are exercised.
  const FormCase cases[] = {
      {"full MA57", 0, 5},  {"slacks MA57", 1, 5},  {"bounds MA57", 2, 5},  {"ineqs MA57", 3, 5},
      {"full MA27", 0, 4},  {"slacks MA27", 1, 4},  {"bounds MA27", 2, 4},  {"ineqs MA27", 3, 4},
      {"full PARDISO", 0, 6}, {"slacks PARDISO", 1, 6}, {"bounds PARDISO", 2, 6}, {"ineqs PARDISO", 3, 6},
      {"full MA97", 0, 7},  {"bounds MA97", 2, 7},  {"ineqs MA86", 3, 8},   {"slacks MA86", 1, 8},
      {"hybrid as MA57", 2, 2},
  };
  for (unsigned seed = 1; seed <= 3; ++seed) {
    // One fixture serves all the cases of a seed, so each build must fully replace the storage of
    // the form and solver before it.
    KktFixture f(seed);
    f.bar->barNumHessMissingDiag = 1;
    for (const FormCase& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(seed);
      f.build(c.form, c.code);
      barrierKKTform(f.ctx, 1);
      // The dense reference contains no regularisation, so a nonzero shift here would make the
      // comparison below meaningless.
      ASSERT_EQ(f.bar->barDeltaC, 0.0);  // nothing asks for regularisation
      const std::vector<double> rhs = f.randomRhs(100 + seed);
      // The reference solves the full system whatever the form is, so the parts that f.solve
      // recovers after elimination are compared too.
      const std::vector<double> ref = f.denseSolve(f.denseFull(), rhs);

      ASSERT_EQ(barrierKKTfactor(f.ctx, barrierKKTexpectedNegEig(f.ctx)), 0);
      EXPECT_EQ(f.bar->barKktNegEig, barrierKKTexpectedNegEig(f.ctx));
      const std::vector<double> sol = f.solve(rhs);
      for (size_t i = 0; i < ref.size(); ++i) ASSERT_TRUE(near(sol[i], ref[i], 1e-10, 1e-10)) << i;

      // Storage invariants: entry count, cursors, diagonals.
      const BarrierState* bar = f.bar;
      EXPECT_EQ(bar->barKktNnz, formulaCount(f, c.form));
      // Row starts count from 1, so a matrix with 10 entries ends with a row start of 11.
      EXPECT_EQ(bar->barKktRowStart[bar->barKktDim], bar->barKktNnz + 1);
      // The fill cursor of a row must have reached the row's length. A smaller value would mean
      // that an entry was counted but never placed.
      for (int i = 0; i < bar->barKktDim; ++i)
        ASSERT_EQ(bar->barKktRowFill[i], bar->barKktRowStart[i + 1] - bar->barKktRowStart[i]) << i;
      // The hybrid code 2 is stored as MA57 would be. Code 6 is the one that keeps its columns in
      // the 64-bit array.
      const int code = c.code == 2 ? 5 : c.code;
      for (int i = 0; i < f.d.nx; ++i) {
        // The stored position counts from 0 while column numbers count from 1, hence the i + 1
        // below.
        const nnzint p = bar->barKktDiagPos[i];
        ASSERT_GE(p, 0);
        const int64_t col = code == 6 ? bar->barKktColIndex64[p] : bar->barKktColIndex[p];
        EXPECT_EQ(col, i + 1);
      }
      if (code == 6) {
        // Here p is a position counted from 1, so p - 1 and p are neighbours in the array. With
        // row starts 1 and 4, entries 0, 1 and 2 are compared pairwise, and equal columns fail as
        // well.
        for (int i = 0; i < bar->barKktDim; ++i)
          for (nnzint p = bar->barKktRowStart[i]; p + 1 < bar->barKktRowStart[i + 1]; ++p)
            ASSERT_LT(bar->barKktColIndex64[p - 1], bar->barKktColIndex64[p]);
      }
    }
  }
}

TEST(KktSystem, DimensionsOfTheForms) {
  KktFixture f(7);
  const KktDims& d = f.d;
  ASSERT_EQ(d.nE, 1);
  ASSERT_EQ(d.nI, 3);
  ASSERT_EQ(d.nB, 4);
  ASSERT_EQ(d.nF, 1);
  // The 0 for form 3 is never read: its dimension depends on agNumRows, which is taken after the
  // build below.
  const int expected[] = {d.np + d.nz, d.nx + d.nz, d.nx + d.nR + d.nF, 0};
  for (int form = 0; form < 3; ++form) {
    SCOPED_TRACE(form);
    f.build(form, 5);
    EXPECT_EQ(f.bar->barKktDim, expected[form]);
  }
  f.build(3, 5);
  EXPECT_EQ(f.bar->barKktDim, d.nx + d.nz - f.bar->agNumRows);
  // No matrix is kept for the null-space solver or outside Interior/Direct.
  f.build(0, 3);
  EXPECT_EQ(f.bar->barKktDim, 0);
  EXPECT_EQ(f.bar->barKktNnz, 0);
  f.ctx->eff.algorithm = 2;
  f.build(1, 5);
  EXPECT_EQ(f.bar->barKktDim, 0);
}

TEST(KktSystem, BoundSlackWithoutPositiveDiagonalGrowsItsVariableBy1e20) {
  KktFixture f(11);
  f.build(2, 5);
  f.bar->barSlackOverLambda[f.d.nI] = 0.0;  // first bound slack
  barrierKKTform(f.ctx, 0);
  EXPECT_EQ(f.bar->barKktElimDiag[0], 1e20);
  // The variable is found through the Jacobian entry of the first bound. Its diagonal also
  // collects other terms, so only a lower bound is asked for.
  const int var = f.bar->barJacVarIdx[kktBoundXEntry(f.d, 0)];
  EXPECT_GE(f.bar->barKktValues[f.bar->barKktDiagPos[var]], 1e20);
}

TEST(KktSystem, AugmentedSystemHasIdentityHessianAndSquaredSlackEntries) {
  KktFixture f(5);
  f.build(1, 5);
  // The flag is set after the build, so the storage is that of form 1 and only the values differ.
  f.bar->barLowMemForm = 1;
  barrierKKTform(f.ctx, 0);
  const BarrierState* bar = f.bar;
  for (int i = 0; i < f.d.nx; ++i) EXPECT_EQ(bar->barKktValues[bar->barKktDiagPos[i]], 1.0);
  // The diagonal of the first inequality row is the last entry of its row.
  const int row = f.d.nx + f.d.nE;
  const double js = bar->barJacVals[kktSlackEntry(f.d, f.d.nE)];
  // Row starts count from 1, so the last entry of a row sits two below the next row's start: a
  // next start of 8 gives array index 6.
  EXPECT_DOUBLE_EQ(bar->barKktValues[bar->barKktRowStart[row + 1] - 2], -js * js);
}

TEST(KktSystem, PardisoDiagonalIsFirstAndRaisedToThePivotFloor) {
  KktFixture f(3);
  f.build(1, 6);
  // The value 1e-12 lies below the floor of 1e-8, so the stored entry must be the floor itself and
  // not a sum of the two.
  f.ctx->pre_hess[0] = 1e-12;  // diagonal of x0
  f.ctx->absFeasError = 1.0;    // pivot floor min(0.01, mu, 1e-8)
  barrierKKTform(f.ctx, 0);
  EXPECT_EQ(f.bar->barPivotFloor, 1e-8);
  EXPECT_EQ(f.bar->barKktColIndex64[0], 1);
  EXPECT_EQ(f.bar->barKktValues[0], 1e-8);
}

TEST(KktSystem, CompactRightHandSideStaysInsideTheCompactVector) {
  for (int form = 1; form <= 3; ++form) {
    SCOPED_TRACE(form);
    KktFixture f(13);
    f.build(form, 5);
    barrierKKTform(f.ctx, 1);
    const int n = f.bar->barKktDim;
    // The vector is four longer than form 1 needs and filled with a marker. Forms 2 and 3 are
    // shorter still, so a write beyond their own dimension also hits the marker.
    std::vector<double> c(static_cast<size_t>(f.d.nx + f.d.nz + 4), 12345.0);
    const std::vector<double> rhs = f.randomRhs(14);
    formCompactRHS(f.ctx, rhs.data(), c.data());
    for (size_t i = static_cast<size_t>(n); i < c.size(); ++i) EXPECT_EQ(c[i], 12345.0) << i;
  }
}

TEST(KktSystem, IneqFormCountsHessianDiagonalsOutsideTheEliminatedProduct) {
  // x3 (fixed, in no eliminated row) gets a Hessian diagonal that J_E^T J_E lacks.
  TestProblem p = kktProblem();
  // The entry has to be added before the fixture is made, since the fixture takes its structure
  // from the problem.
  p.hess.push_back({3, 3, 1.0});
  KktFixture f(15, p);
  f.build(3, 5);
  barrierKKTform(f.ctx, 1);
  EXPECT_EQ(f.bar->barKktRowStart[f.bar->barKktDim], f.bar->barKktNnz + 1);
  ASSERT_EQ(barrierKKTfactor(f.ctx, barrierKKTexpectedNegEig(f.ctx)), 0);
  const std::vector<double> rhs = f.randomRhs(16);
  const std::vector<double> ref = f.denseSolve(f.denseFull(), rhs);
  const std::vector<double> sol = f.solve(rhs);
  for (size_t i = 0; i < ref.size(); ++i) ASSERT_TRUE(near(sol[i], ref[i], 1e-10, 1e-10)) << i;
}

}  // namespace
