// The automatic ordering of the own LDL^T: minimum degree, and nested
// dissection weighed as well only where minimum degree's forecast is so far
// above the entries that the saving may repay its cost; the choice is made
// once and followed by later analyses of the record and of the other
// system's record. Every factorisation keeps the exact inertia.
#include <string>

#include "linalg/sparse_test_helpers.h"
#include "linalg/symindef_solver.h"

namespace {

using OrderingChoice = SparseContext;

// Shifted Laplacian of a g1 x g2 x g3 grid (g3 = 1: a 2-D grid): definite.
Sym grid(int g1, int g2, int g3) {
  Sym s(g1 * g2 * g3);
  auto at = [&](int i, int j, int k) { return (k * g2 + j) * g1 + i; };
  for (int k = 0; k < g3; ++k)
    for (int j = 0; j < g2; ++j)
      for (int i = 0; i < g1; ++i) {
        const int p = at(i, j, k);
        s.set(p, p, 6.5);
        if (i + 1 < g1) s.set(p, at(i + 1, j, k), -1.0);
        if (j + 1 < g2) s.set(p, at(i, j + 1, k), -1.0);
        if (k + 1 < g3) s.set(p, at(i, j, k + 1), -1.0);
      }
  return s;
}

// Tridiagonal Hessian and rows over three consecutive variables each: a
// banded KKT matrix with one negative eigenvalue per row.
Sym banded(int nx) {
  const int m = nx / 3;
  Sym s(nx + m);
  for (int i = 0; i < nx; ++i) {
    s.set(i, i, 2.0);
    if (i + 1 < nx) s.set(i, i + 1, -0.5);
  }
  for (int r = 0; r < m; ++r)
    for (int d = 0; d < 3; ++d) s.set(nx + r, 3 * r + d, 1.0);
  return s;
}

SymIndefPattern patternOf(const Coo& t) {
  SymIndefPattern p{};
  p.n = t.n;
  p.nnz = t.nnz();
  p.rows = t.r.data();
  p.cols = t.c.data();
  return p;
}

SymIndefControl ownControl(int ordering) {
  SymIndefControl c;
  symindefDefaultControl(&c, 5);
  c.backend = SYMINDEF_BACKEND_LDLT;
  c.ordering = ordering;
  return c;
}

// Forecast of one explicit ordering.
double forecastWith(UM_context* ctx, const Coo& t, int ordering) {
  const SymIndefControl c = ownControl(ordering);
  SymIndefSolver* s = symindefConstruct(ctx, &c);
  const SymIndefPattern p = patternOf(t);
  EXPECT_EQ(symindefAnalyse(ctx, s, &p), SYMINDEF_OK);
  const double flops = s->info.flopsForecast;
  symindefDestruct(&s);
  return flops;
}

}  // namespace

TEST_F(OrderingChoice, DissectionIsWeighedOnlyWhereItMayPay) {
  struct Case {
    std::string name;
    Sym a;
    int numNeg;
    bool weighed;  // nested dissection computed and compared
  };
  const Case cases[] = {
      // Banded: minimum degree's forecast is a few operations per entry.
      {"banded KKT, order 16000", banded(12000), 4000, false},
      // A 2-D mesh of this size: nested dissection would save a little at
      // each factorisation, never as much as it costs.
      {"2-D grid 110 x 110", grid(110, 110, 1), 0, false},
      // A 3-D mesh: minimum degree's fill is that of a dense separator.
      {"3-D grid 30 x 30 x 30", grid(30, 30, 30), 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double amd = forecastWith(ctx, c.a.t, SYMINDEF_ORDERING_AMD);
    const double nd = forecastWith(ctx, c.a.t, SYMINDEF_ORDERING_METIS);
    const SymIndefControl control = ownControl(SYMINDEF_ORDERING_AUTO);
    SymIndefSolver* s = symindefConstruct(ctx, &control);
    const SymIndefPattern p = patternOf(c.a.t);
    ASSERT_EQ(symindefAnalyse(ctx, s, &p), SYMINDEF_OK);
    if (c.weighed) {
      EXPECT_EQ(s->info.flopsForecast, std::min(amd, nd));
      EXPECT_EQ(s->info.orderingUsed, nd <= amd ? SYMINDEF_ORDERING_METIS : SYMINDEF_ORDERING_AMD);
    } else {
      EXPECT_EQ(s->info.orderingUsed, SYMINDEF_ORDERING_AMD);
      EXPECT_EQ(s->info.flopsForecast, amd);
    }
    EXPECT_EQ(s->autoOrderingChosen, s->info.orderingUsed);
    ASSERT_EQ(symindefFactorise(ctx, s, c.a.t.v.data()), SYMINDEF_OK);
    EXPECT_EQ(s->info.numNeg, c.numNeg);
    EXPECT_EQ(s->info.numNull, 0);
    symindefDestruct(&s);
  }
}

// The 3-D grid's choice (nested dissection, far cheaper there) is followed
// without weighing by a re-analysis of a changed pattern and by another
// record that names the first as its donor although its pattern is not
// within the donor's.
TEST_F(OrderingChoice, TheChoiceIsMadeOncePerSolve) {
  const Sym a = grid(30, 30, 30);
  const SymIndefControl control = ownControl(SYMINDEF_ORDERING_AUTO);
  SymIndefSolver* first = symindefConstruct(ctx, &control);
  SymIndefPattern p = patternOf(a.t);
  ASSERT_EQ(symindefAnalyse(ctx, first, &p), SYMINDEF_OK);
  ASSERT_EQ(first->autoOrderingChosen, SYMINDEF_ORDERING_METIS);

  Sym changed = a;
  changed.set(0, a.t.n - 1, -0.5);  // not within the first pattern
  const double nd = forecastWith(ctx, changed.t, SYMINDEF_ORDERING_METIS);

  SymIndefSolver* second = symindefConstruct(ctx, &control);
  second->orderingDonor = first;
  p = patternOf(changed.t);
  ASSERT_EQ(symindefAnalyse(ctx, second, &p), SYMINDEF_OK);
  EXPECT_EQ(second->orderingsShared, 0);
  EXPECT_EQ(second->info.orderingUsed, SYMINDEF_ORDERING_METIS);
  EXPECT_EQ(second->info.flopsForecast, nd);
  EXPECT_EQ(second->autoOrderingChosen, SYMINDEF_ORDERING_METIS);

  ASSERT_EQ(symindefAnalyse(ctx, first, &p), SYMINDEF_OK);
  EXPECT_EQ(first->analysesDone, 2);
  EXPECT_EQ(first->info.orderingUsed, SYMINDEF_ORDERING_METIS);
  EXPECT_EQ(first->info.flopsForecast, nd);
  for (SymIndefSolver* s : {first, second}) {
    ASSERT_EQ(symindefFactorise(ctx, s, changed.t.v.data()), SYMINDEF_OK);
    EXPECT_EQ(s->info.numNeg, 0);
  }
  symindefDestruct(&second);
  symindefDestruct(&first);
}
