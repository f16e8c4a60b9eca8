#include "linalg/symindef_solver.h"

#include <atomic>
#include <cmath>
#include <string>
#include <thread>

#include "core/alloc.h"
#include "core/fatal.h"
#include "core/thread_controls.h"
#include "linalg/sparse_test_helpers.h"

namespace {

using SymIndef = SparseContext;


Inertia inertiaOf(const std::vector<double>& a, int n, double rel) {
  return inertiaOfEigenvalues(denseEigenvalues(a, n), rel, 1.0);
}

// 2-D Laplacian on a g x g grid plus a shift: definite.
Sym laplacian(int g, double shift) {
  Sym s(g * g);
  for (int i = 0; i < g; ++i)
    for (int j = 0; j < g; ++j) {
      const int k = i * g + j;
      s.set(k, k, 4.0 + shift);
      if (j + 1 < g) s.set(k, k + 1, -1.0);
      if (i + 1 < g) s.set(k, k + g, -1.0);
    }
  return s;
}

// [H A^T; A -delta I] with H a g x g grid Laplacian and A m random rows.
Sym kkt(int g, int m, unsigned seed, bool duplicateRow = false, double hshift = 0.5) {
  const Sym h = laplacian(g, hshift);
  const int nx = g * g;
  Sym s(nx + m);
  s.t.r = h.t.r;
  s.t.c = h.t.c;
  s.t.v = h.t.v;
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> val(0.5, 1.5);
  std::vector<std::vector<std::pair<int, double>>> rows(m);
  for (int r = 0; r < m; ++r) {
    rows[r].emplace_back((r * 7) % nx, 2.0 + val(gen));  // keeps A of full row rank
    for (int k = 0; k < 3; ++k) rows[r].emplace_back(static_cast<int>(gen() % nx), val(gen) - 1.0);
  }
  if (duplicateRow && m >= 2) rows[m - 1] = rows[0];
  for (int r = 0; r < m; ++r)
    for (auto& e : rows[r]) s.set(nx + r, e.first, e.second);
  return s;
}

struct Case {
  std::string name;
  Sym a;
  double zeroTol;  // relative null-pivot threshold given to the layer (0: default)
  bool wellConditioned;
};

std::vector<Case> cases() {
  std::vector<Case> cs;
  cs.push_back({"definite", laplacian(6, 0.1), 0.0, true});
  {
    Sym s(20);
    std::mt19937 g(9);
    for (int i = 0; i < 20; ++i) s.set(i, i, (i % 3 == 0 ? -1.0 : 1.0) * (3.0 + i % 4));
    for (int k = 0; k < 30; ++k) {
      const int i = static_cast<int>(g() % 20), j = static_cast<int>(g() % 20);
      if (i != j) s.set(i, j, 0.3);
    }
    cs.push_back({"indefinite", s, 0.0, true});
  }
  cs.push_back({"kkt", kkt(5, 8, 1), 0.0, true});
  {
    Sym s(6);  // zero Hessian block on the multipliers, diagonal primal block
    const double a[2][4] = {{1, 2, 0, 1}, {0, 1, 3, -1}};
    for (int i = 0; i < 4; ++i) s.set(i, i, 1.0 + i);
    for (int r = 0; r < 2; ++r)
      for (int j = 0; j < 4; ++j)
        if (a[r][j] != 0.0) s.set(4 + r, j, a[r][j]);
    cs.push_back({"kkt zero block", s, 0.0, true});
  }
  cs.push_back({"kkt dependent rows", kkt(4, 6, 3, true), 0.0, false});
  {
    // A Gram matrix of rank 12 in order 30: rounding leaves tiny pivots, so
    // the caller gives a null-pivot threshold.
    Sym s(30);
    std::mt19937 g(4);
    std::normal_distribution<double> nd;
    std::vector<double> b(30 * 12);
    for (auto& x : b) x = nd(g);
    for (int i = 0; i < 30; ++i)
      for (int j = i; j < 30; ++j) {
        double v = 0.0;
        for (int k = 0; k < 12; ++k) v += b[i * 12 + k] * b[j * 12 + k];
        s.set(i, j, i < 5 && i == j ? v - 0.0 : v);
      }
    cs.push_back({"rank deficient", s, 1e-10, false});
  }
  {
    Sym s(5);  // rows 1 and 3 hold nothing at all
    s.set(0, 0, 2.0);
    s.set(2, 2, -1.0);
    s.set(4, 4, 3.0);
    s.set(0, 4, 1.0);
    cs.push_back({"singular empty rows", s, 0.0, false});
  }
  {
    Sym s(1);
    s.set(0, 0, -4.0);
    cs.push_back({"1x1", s, 0.0, true});
  }
  {
    Sym s(1);
    s.set(0, 0, 0.0);
    cs.push_back({"1x1 zero", s, 0.0, false});
  }
  cs.push_back({"empty", Sym(0), 0.0, true});
  {
    // The dependency example: x + y = 1, 2x + 2y = 2, x - y = 0 as
    // K = [[0, B^T], [B, 0]] with B = [A | b]; rank 4 of 6.
    Sym s(6);
    const double b[3][3] = {{1, 1, 1}, {2, 2, 2}, {1, -1, 0}};
    for (int r = 0; r < 3; ++r)
      for (int j = 0; j < 3; ++j)
        if (b[r][j] != 0.0) s.set(3 + r, j, b[r][j]);
    cs.push_back({"dependent equalities", s, 0.0, false});
  }
  return cs;
}

struct Factored {
  SymIndefSolver* s = nullptr;
  int analyse = 0, factor = 0;
};

// Analyses and factorises t through the coordinate form, 0-based.
Factored factorCoo(UM_context* ctx, const Coo& t, const SymIndefControl& c) {
  Factored run;
  run.s = symindefConstruct(ctx, &c);
  SymIndefPattern p{};
  p.n = t.n;
  p.nnz = t.nnz();
  p.rows = t.r.data();
  p.cols = t.c.data();
  run.analyse = symindefAnalyse(ctx, run.s, &p);
  run.factor = symindefFactorise(ctx, run.s, t.v.data());
  return run;
}

std::vector<double> matvec(const std::vector<double>& a, int n, const double* x) {
  std::vector<double> y(n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) y[i] += a[static_cast<size_t>(i) * n + j] * x[j];
  return y;
}

double normInf(const std::vector<double>& v) {
  double m = 0.0;
  for (double x : v) m = std::max(m, std::fabs(x));
  return m;
}

// Solves A X = A X* for three right-hand sides; the largest relative
// residual ||b - A x|| / (||A|| ||x|| + ||b||).
double solveResidual(UM_context* ctx, SymIndefSolver* s, const std::vector<double>& a, int n) {
  if (n == 0) return 0.0;
  const int nrhs = 3;
  const int64_t ldb = n + 2;
  std::vector<double> b(ldb * nrhs, 0.0), xs(n);
  std::vector<std::vector<double>> rhs(nrhs);
  for (int k = 0; k < nrhs; ++k) {
    for (int i = 0; i < n; ++i) xs[i] = std::sin(1.0 + i + 3.0 * k);
    rhs[k] = matvec(a, n, xs.data());
    std::copy(rhs[k].begin(), rhs[k].end(), b.begin() + k * ldb);
  }
  EXPECT_EQ(symindefSolve(ctx, s, nrhs, b.data(), ldb), SYMINDEF_OK);
  double anorm = 0.0;
  for (int i = 0; i < n; ++i) {
    double row = 0.0;
    for (int j = 0; j < n; ++j) row += std::fabs(a[static_cast<size_t>(i) * n + j]);
    anorm = std::max(anorm, row);
  }
  double worst = 0.0;
  for (int k = 0; k < nrhs; ++k) {
    const double* x = b.data() + k * ldb;
    std::vector<double> r = matvec(a, n, x);
    for (int i = 0; i < n; ++i) r[i] = rhs[k][i] - r[i];
    const std::vector<double> xv(x, x + n);
    worst = std::max(worst, normInf(r) / (anorm * normInf(xv) + normInf(rhs[k])));
  }
  return worst;
}

}  // namespace

// Every case: the inertia equals the count from a dense eigen-decomposition,
// well-conditioned systems solve to 1e-12, singular ones report rank and
// null pivots whose removal leaves a nonsingular matrix.
TEST_F(SymIndef, InertiaRankAndSolvesMatchDenseReference) {
  for (const int backend : {SYMINDEF_BACKEND_MUMPS, SYMINDEF_BACKEND_LDLT})
  for (const Case& cs : cases()) {
    SCOPED_TRACE(cs.name + (backend == SYMINDEF_BACKEND_LDLT ? " (LDLT)" : " (MUMPS)"));
    const int n = cs.a.t.n;
    const std::vector<double> d = denseSym(cs.a.t);
    const Inertia ref = inertiaOf(d, n, 1e-9);
    SymIndefControl c;
    symindefDefaultControl(&c, 5);
    c.backend = backend;
    c.zeroPivotTol = cs.zeroTol;
    Factored run = factorCoo(ctx, cs.a.t, c);
    EXPECT_EQ(run.analyse, SYMINDEF_OK);
    EXPECT_EQ(run.factor, ref.zero > 0 ? SYMINDEF_WARN_SINGULAR : SYMINDEF_OK);
    const SymIndefInfo& in = run.s->info;
    EXPECT_EQ(in.numNeg, ref.neg);
    EXPECT_EQ(in.numNull, ref.zero);
    EXPECT_EQ(in.numPos, ref.pos);
    EXPECT_EQ(in.rank, n - ref.zero);
    EXPECT_EQ(symindefIsSingular(&in), ref.zero > 0 ? 1 : 0);
    if (cs.wellConditioned) {
      EXPECT_LE(solveResidual(ctx, run.s, d, n), 1e-12);
    } else {
      // A consistent system still solves.
      EXPECT_LE(solveResidual(ctx, run.s, d, n), 1e-9);
      // Without the null pivots the rest is nonsingular.
      std::vector<int> keep;
      for (int i = 0; i < n; ++i) {
        bool isNull = false;
        for (int k = 0; k < in.numNull; ++k) isNull = isNull || run.s->nullPivots[k] == i;
        if (!isNull) keep.push_back(i);
      }
      const int r = static_cast<int>(keep.size());
      std::vector<double> sub(static_cast<size_t>(r) * r);
      for (int i = 0; i < r; ++i)
        for (int j = 0; j < r; ++j) sub[static_cast<size_t>(i) * r + j] = d[static_cast<size_t>(keep[i]) * n + keep[j]];
      EXPECT_EQ(inertiaOf(sub, r, 1e-9).zero, 0);
    }
    symindefDestruct(&run.s);
    EXPECT_EQ(run.s, nullptr);
  }
}

// The pattern forms the callers hold all give the same factorisation:
// coordinate 0- and 1-based, 32- and 64-bit, compressed rows with 64- or
// 32-bit starts, the lower triangle, entries split over both triangles and
// an out-of-range entry (skipped with a warning).
TEST_F(SymIndef, PatternFormsAgree) {
  const Sym a = kkt(4, 5, 7);
  const Coo t = byRow(a.t);
  const int n = t.n;
  const int64_t nz = t.nnz();
  SymIndefControl c;
  symindefDefaultControl(&c, 6);
  Factored ref = factorCoo(ctx, t, c);
  ASSERT_EQ(ref.factor, SYMINDEF_OK);

  std::vector<int32_t> r1(t.r), c1(t.c);
  for (auto& x : r1) ++x;
  for (auto& x : c1) ++x;
  const std::vector<int64_t> r64(r1.begin(), r1.end()), c64(c1.begin(), c1.end());
  std::vector<int64_t> start(n + 1, 0);
  for (int64_t k = 0; k < nz; ++k) ++start[t.r[k] + 1];
  for (int i = 0; i < n; ++i) start[i + 1] += start[i];
  std::vector<int64_t> start1(start);
  for (auto& x : start1) ++x;
  const std::vector<int32_t> start32(start.begin(), start.end());

  // Lower triangle, and a split version: every off-diagonal value halved
  // into (i, j) and (j, i), the diagonal halved into two entries, plus one
  // entry outside the matrix.
  Coo lower, split;
  lower.m = lower.n = split.m = split.n = n;
  for (int64_t k = 0; k < nz; ++k) {
    lower.add(t.c[k], t.r[k], t.v[k]);
    split.add(t.r[k], t.c[k], 0.5 * t.v[k]);
    split.add(t.c[k], t.r[k], 0.5 * t.v[k]);
  }
  split.add(n, 0, 99.0);

  struct Form {
    const char* name;
    SymIndefPattern p;
    const double* values;
    int analyseStatus;
  };
  const Form forms[] = {
      {"coo 1-based 32", {n, nz, 1, r1.data(), nullptr, c1.data(), nullptr, nullptr, nullptr}, t.v.data(), 0},
      {"coo 1-based 64", {n, nz, 1, nullptr, r64.data(), nullptr, c64.data(), nullptr, nullptr}, t.v.data(), 0},
      {"csr 64 starts 1-based", {n, nz, 1, nullptr, nullptr, nullptr, c64.data(), start1.data(), nullptr},
       t.v.data(), 0},
      {"csr 32 starts 0-based", {n, nz, 0, nullptr, nullptr, t.c.data(), nullptr, nullptr, start32.data()},
       t.v.data(), 0},
      {"lower triangle", {n, nz, 0, lower.r.data(), nullptr, lower.c.data(), nullptr, nullptr, nullptr},
       lower.v.data(), 0},
      {"split with out-of-range entry",
       {n, split.nnz(), 0, split.r.data(), nullptr, split.c.data(), nullptr, nullptr, nullptr}, split.v.data(),
       SYMINDEF_WARN_IGNORED},
  };
  const std::vector<double> d = denseSym(t);
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    SymIndefSolver* s = symindefConstruct(ctx, &c);
    EXPECT_EQ(symindefAnalyse(ctx, s, &f.p), f.analyseStatus);
    EXPECT_EQ(symindefFactorise(ctx, s, f.values), SYMINDEF_OK);
    EXPECT_EQ(s->info.numNeg, ref.s->info.numNeg);
    EXPECT_EQ(s->info.numNull, 0);
    EXPECT_LE(solveResidual(ctx, s, d, n), 1e-12);
    if (f.analyseStatus == SYMINDEF_WARN_IGNORED) {
      EXPECT_EQ(s->info.numIgnored, 1);
      EXPECT_EQ(symindefKitStatus(4, &s->info), 0);  // factorisation status is OK again
    }
    symindefDestruct(&s);
  }
  symindefDestruct(&ref.s);
}

// The caller's value array may change once factorised: no back end reads it
// after the factorisation, with or without refinement inside the solves and
// with a pattern that skipped an out-of-range entry.
TEST_F(SymIndef, SolvesDoNotReadTheCallersValues) {
  const Sym a = kkt(5, 8, 1);
  const int n = a.t.n;
  const std::vector<double> d = denseSym(a.t);
  Coo outside = a.t;
  outside.add(n, 0, 7.0);
  for (const int backend : {SYMINDEF_BACKEND_MUMPS, SYMINDEF_BACKEND_LDLT})
    for (const int refine : {0, 2})
      for (const Coo* t : {&a.t, static_cast<const Coo*>(&outside)}) {
        SCOPED_TRACE(std::string(backend == SYMINDEF_BACKEND_LDLT ? "LDLT" : "MUMPS") + " refine " +
                     std::to_string(refine) + (t == &outside ? ", entry skipped" : ""));
        SymIndefControl c;
        symindefDefaultControl(&c, 5);
        c.backend = backend;
        c.refineSteps = refine;
        SymIndefSolver* s = symindefConstruct(ctx, &c);
        SymIndefPattern p{};
        p.n = n;
        p.nnz = t->nnz();
        p.rows = t->r.data();
        p.cols = t->c.data();
        EXPECT_GE(symindefAnalyse(ctx, s, &p), 0);
        std::vector<double> values = t->v;
        EXPECT_EQ(symindefFactorise(ctx, s, values.data()), SYMINDEF_OK);
        std::fill(values.begin(), values.end(), std::nan(""));
        EXPECT_LE(solveResidual(ctx, s, d, n), 1e-12);
        symindefDestruct(&s);
      }
}

// MUMPS runs the BLAS with the record's thread count, not the one the
// process holds (the library's whole processor count), and every call gives
// the held count back.
TEST_F(SymIndef, MumpsCallsGiveTheBlasThreadCountBack) {
  const int held = threadControlsGetBlasLibraryThreads();
  if (held <= 0) GTEST_SKIP() << "the BLAS library has no thread control";
  const Sym a = kkt(6, 10, 3);
  const int n = a.t.n;
  const std::vector<double> d = denseSym(a.t);
  for (const int threads : {1, 2}) {
    SCOPED_TRACE(threads);
    threadControlsSetBlasLibraryThreads(3);
    SymIndefControl c;
    symindefDefaultControl(&c, 6);
    c.backend = SYMINDEF_BACKEND_MUMPS;
    c.numThreads = threads;
    SymIndefSolver* s = symindefConstruct(ctx, &c);
    SymIndefPattern p{};
    p.n = n;
    p.nnz = a.t.nnz();
    p.rows = a.t.r.data();
    p.cols = a.t.c.data();
    EXPECT_EQ(symindefAnalyse(ctx, s, &p), SYMINDEF_OK);
    EXPECT_EQ(threadControlsGetBlasLibraryThreads(), 3);
    EXPECT_EQ(symindefFactorise(ctx, s, a.t.v.data()), SYMINDEF_OK);
    EXPECT_EQ(threadControlsGetBlasLibraryThreads(), 3);
    EXPECT_LE(solveResidual(ctx, s, d, n), 1e-12);
    EXPECT_EQ(threadControlsGetBlasLibraryThreads(), 3);
    symindefDestruct(&s);
  }
  threadControlsSetBlasLibraryThreads(held);
}

// Every ordering gives the same inertia; "best" keeps the cheaper forecast.
TEST_F(SymIndef, OrderingsAgreeAndBestIsCheapest) {
  const Sym a = kkt(12, 40, 5);
  const int orderings[] = {SYMINDEF_ORDERING_AMD, SYMINDEF_ORDERING_METIS, SYMINDEF_ORDERING_AUTO,
                           SYMINDEF_ORDERING_BEST};
  double flops[4] = {};
  int neg = -1;
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE("ordering " + std::to_string(orderings[k]));
    SymIndefControl c;
    symindefDefaultControl(&c, 7);
    c.ordering = orderings[k];
    Factored run = factorCoo(ctx, a.t, c);
    ASSERT_EQ(run.factor, SYMINDEF_OK);
    if (neg < 0) neg = run.s->info.numNeg;
    EXPECT_EQ(run.s->info.numNeg, 40);
    EXPECT_GT(run.s->info.flopsForecast, 0.0);
    EXPECT_GT(run.s->info.factorNnz, 0);
    flops[k] = run.s->info.flopsForecast;
    if (orderings[k] == SYMINDEF_ORDERING_AMD) {
      EXPECT_EQ(run.s->info.orderingUsed, SYMINDEF_ORDERING_AMD);
    } else if (orderings[k] != SYMINDEF_ORDERING_BEST) {
      EXPECT_EQ(run.s->info.orderingUsed, SYMINDEF_ORDERING_METIS);
    }
    symindefDestruct(&run.s);
  }
  EXPECT_EQ(flops[3], std::min(flops[0], flops[1]));
}

// The same pattern analysed again keeps its ordering and symbolic analysis;
// a record whose pattern lies within a donor's takes the donor's ordering.
// Inertia and solutions stay exact either way, on both back ends.
TEST_F(SymIndef, AnalysisIsReusedAndShared) {
  const Sym big = kkt(8, 20, 3);
  const int nx = 64, n = nx + 20;
  // Same order, identity in the Hessian block: a pattern within big's.
  Sym small(n);
  for (int i = 0; i < nx; ++i) small.set(i, i, 1.0);
  for (int64_t q = 0; q < big.t.nnz(); ++q)
    if (big.t.c[q] >= nx || big.t.r[q] >= nx) small.set(big.t.r[q], big.t.c[q], big.t.v[q]);
  for (int backend : {SYMINDEF_BACKEND_LDLT, SYMINDEF_BACKEND_MUMPS}) {
    SCOPED_TRACE("backend " + std::to_string(backend));
    SymIndefControl c;
    symindefDefaultControl(&c, 7);
    c.backend = backend;
    c.ordering = SYMINDEF_ORDERING_AMD;
    Factored donor = factorCoo(ctx, big.t, c);
    ASSERT_EQ(donor.factor, SYMINDEF_OK);
    const std::vector<double> denseBig = denseSym(big.t);

    SymIndefPattern p{};
    p.n = n;
    p.nnz = big.t.nnz();
    p.rows = big.t.r.data();
    p.cols = big.t.c.data();
    EXPECT_EQ(symindefAnalyse(ctx, donor.s, &p), SYMINDEF_OK);
    EXPECT_EQ(donor.s->analysesDone, 1);
    ASSERT_EQ(symindefFactorise(ctx, donor.s, big.t.v.data()), SYMINDEF_OK);
    EXPECT_EQ(donor.s->info.numNeg, 20);
    EXPECT_LE(solveResidual(ctx, donor.s, denseBig, n), 1e-12);

    SymIndefSolver* s = symindefConstruct(ctx, &c);
    s->orderingDonor = donor.s;
    SymIndefPattern q{};
    q.n = n;
    q.nnz = small.t.nnz();
    q.rows = small.t.r.data();
    q.cols = small.t.c.data();
    ASSERT_EQ(symindefAnalyse(ctx, s, &q), SYMINDEF_OK);
    EXPECT_EQ(s->orderingsShared, 1);
    EXPECT_LE(s->info.factorNnzForecast, donor.s->info.factorNnzForecast);
    ASSERT_EQ(symindefFactorise(ctx, s, small.t.v.data()), SYMINDEF_OK);
    EXPECT_EQ(s->info.numNeg, 20);
    EXPECT_LE(solveResidual(ctx, s, denseSym(small.t), n), 1e-12);

    // The donor's pattern is not within the small one: no sharing there.
    donor.s->orderingDonor = s;
    Coo changed = big.t;
    changed.add(0, nx - 1, 0.25);
    p.nnz = changed.nnz();
    p.rows = changed.r.data();
    p.cols = changed.c.data();
    EXPECT_EQ(symindefAnalyse(ctx, donor.s, &p), SYMINDEF_OK);
    EXPECT_EQ(donor.s->analysesDone, 2);
    EXPECT_EQ(donor.s->orderingsShared, 0);
    ASSERT_EQ(symindefFactorise(ctx, donor.s, changed.v.data()), SYMINDEF_OK);
    EXPECT_EQ(donor.s->info.numNeg, 20);
    EXPECT_LE(solveResidual(ctx, donor.s, denseSym(changed), n), 1e-12);
    symindefDestruct(&s);
    symindefDestruct(&donor.s);
  }
}

// New settings for a record whose caller rebuilt its storage: the same back
// end keeps the analysis (no second one for the same pattern) but not the
// factors, and the new settings apply; another back end is refused.
TEST_F(SymIndef, ReconfiguredRecordKeepsItsAnalysis) {
  const Sym a = kkt(8, 20, 3);
  const int n = a.t.n;
  for (int backend : {SYMINDEF_BACKEND_LDLT, SYMINDEF_BACKEND_MUMPS}) {
    SCOPED_TRACE("backend " + std::to_string(backend));
    SymIndefControl c;
    symindefDefaultControl(&c, 7);
    c.backend = backend;
    Factored run = factorCoo(ctx, a.t, c);
    ASSERT_EQ(run.factor, SYMINDEF_OK);
    SymIndefSolver* s = run.s;
    ASSERT_EQ(s->analysesDone, 1);

    SymIndefControl other = c;
    other.backend = backend == SYMINDEF_BACKEND_LDLT ? SYMINDEF_BACKEND_MUMPS : SYMINDEF_BACKEND_LDLT;
    EXPECT_EQ(symindefReconfigure(s, &other), -1);
    EXPECT_EQ(s->factorised, 1);

    SymIndefControl next = c;
    next.refineSteps = 2;
    ASSERT_EQ(symindefReconfigure(s, &next), 0);
    EXPECT_EQ(s->control.refineSteps, 2);
    std::vector<double> b(n, 1.0);
    EXPECT_EQ(symindefSolve(ctx, s, 1, b.data(), n), SYMINDEF_ERR_ARGUMENT);  // no factors survive

    SymIndefPattern p{};
    p.n = n;
    p.nnz = a.t.nnz();
    p.rows = a.t.r.data();
    p.cols = a.t.c.data();
    EXPECT_EQ(symindefAnalyse(ctx, s, &p), SYMINDEF_OK);
    EXPECT_EQ(s->analysesDone, 1);
    ASSERT_EQ(symindefFactorise(ctx, s, a.t.v.data()), SYMINDEF_OK);
    EXPECT_EQ(s->info.numNeg, 20);
    EXPECT_LE(solveResidual(ctx, s, denseSym(a.t), n), 1e-12);
    symindefDestruct(&run.s);
  }
}

// A released record holds no factors and refuses to factorise until it is
// analysed again; it still lends its ordering, and the new analysis and
// factorisation give the same solution bit for bit.
TEST_F(SymIndef, ReleasedRecordRebuildsTheSameFactors) {
  const Sym a = kkt(8, 20, 3);
  const int n = a.t.n;
  for (int backend : {SYMINDEF_BACKEND_LDLT, SYMINDEF_BACKEND_MUMPS}) {
    SCOPED_TRACE("backend " + std::to_string(backend));
    SymIndefControl c;
    symindefDefaultControl(&c, 7);
    c.backend = backend;
    Factored run = factorCoo(ctx, a.t, c);
    ASSERT_EQ(run.factor, SYMINDEF_OK);
    SymIndefSolver* s = run.s;
    std::vector<double> before(n, 1.0);
    ASSERT_EQ(symindefSolve(ctx, s, 1, before.data(), n), SYMINDEF_OK);

    symindefReleaseFactors(ctx, s);
    EXPECT_EQ(symindefReleased(s), 1);
    std::vector<double> b(n, 1.0);
    EXPECT_EQ(symindefSolve(ctx, s, 1, b.data(), n), SYMINDEF_ERR_ARGUMENT);
    EXPECT_EQ(symindefFactorise(ctx, s, a.t.v.data()), SYMINDEF_ERR_ARGUMENT);

    SymIndefSolver* other = symindefConstruct(ctx, &c);
    other->orderingDonor = s;
    SymIndefPattern p{};
    p.n = n;
    p.nnz = a.t.nnz();
    p.rows = a.t.r.data();
    p.cols = a.t.c.data();
    ASSERT_EQ(symindefAnalyse(ctx, other, &p), SYMINDEF_OK);
    EXPECT_EQ(other->orderingsShared, 1);
    symindefDestruct(&other);

    ASSERT_EQ(symindefAnalyse(ctx, s, &p), SYMINDEF_OK);
    EXPECT_EQ(symindefReleased(s), 0);
    EXPECT_EQ(s->analysesDone, 2);
    ASSERT_EQ(symindefFactorise(ctx, s, a.t.v.data()), SYMINDEF_OK);
    EXPECT_EQ(s->info.numNeg, 20);
    ASSERT_EQ(symindefSolve(ctx, s, 1, b.data(), n), SYMINDEF_OK);
    for (int i = 0; i < n; ++i) EXPECT_EQ(b[i], before[i]) << i;
    symindefDestruct(&run.s);
  }
}

// Calls out of order and bad input are refused with ERR_ARGUMENT; nothing
// reads undefined factors.
TEST_F(SymIndef, RefusesBadInputAndCallOrder) {
  const Sym a = laplacian(3, 0.0);
  SymIndefSolver* s = symindefConstruct(ctx, nullptr);
  std::vector<double> b(9, 1.0);
  EXPECT_EQ(symindefFactorise(ctx, s, a.t.v.data()), SYMINDEF_ERR_ARGUMENT);
  EXPECT_EQ(symindefSolve(ctx, s, 1, b.data(), 9), SYMINDEF_ERR_ARGUMENT);

  SymIndefPattern p{};
  p.n = 9;
  p.nnz = a.t.nnz();
  p.rows = a.t.r.data();
  p.cols = a.t.c.data();
  p.base = 2;
  EXPECT_EQ(symindefAnalyse(ctx, s, &p), SYMINDEF_ERR_ARGUMENT);
  EXPECT_EQ(symindefFactorise(ctx, s, a.t.v.data()), SYMINDEF_ERR_ARGUMENT);
  p.base = 0;
  std::vector<int64_t> badStart(10, 0);  // row starts that do not add up to nnz
  SymIndefPattern q = p;
  q.rows = nullptr;
  q.rowStart = badStart.data();
  EXPECT_EQ(symindefAnalyse(ctx, s, &q), SYMINDEF_ERR_ARGUMENT);

  ASSERT_EQ(symindefAnalyse(ctx, s, &p), SYMINDEF_OK);
  std::vector<double> v(a.t.v);
  v[3] = std::nan("");
  EXPECT_EQ(symindefFactorise(ctx, s, v.data()), SYMINDEF_ERR_ARGUMENT);
  EXPECT_EQ(symindefSolve(ctx, s, 1, b.data(), 9), SYMINDEF_ERR_ARGUMENT);
  EXPECT_EQ(symindefKitStatus(6, &s->info), -1);
  ASSERT_EQ(symindefFactorise(ctx, s, a.t.v.data()), SYMINDEF_OK);
  EXPECT_EQ(symindefSolve(ctx, s, 1, b.data(), 8), SYMINDEF_ERR_ARGUMENT);  // ldb below the order
  EXPECT_EQ(symindefSolve(ctx, s, 1, b.data(), 9), SYMINDEF_OK);
  symindefDestruct(&s);
  symindefDestruct(&s);  // NULL is fine
}

TEST_F(SymIndef, KitStatusesFollowTheTable) {
  struct Row {
    int status;
    int ma27, ma57, pardiso, ma97, ma86;
  };
  const Row rows[] = {
      {SYMINDEF_OK, 0, 0, 0, 0, 0},           {SYMINDEF_WARN_IGNORED, 1, 1, 0, 1, 1},
      {SYMINDEF_WARN_SINGULAR, 3, 4, 0, 4, 2}, {SYMINDEF_ERR_ARGUMENT, -1, -1, -1, -1, -2},
      {SYMINDEF_ERR_MEMORY, -8, -8, -2, -16, -1}, {SYMINDEF_ERR_BACKEND, -7, -9, -3, -99, -99},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("status " + std::to_string(r.status));
    SymIndefInfo info{};
    info.status = r.status;
    EXPECT_EQ(symindefKitStatus(1, &info), r.ma27);
    EXPECT_EQ(symindefKitStatus(4, &info), r.ma27);
    EXPECT_EQ(symindefKitStatus(5, &info), r.ma57);
    EXPECT_EQ(symindefKitStatus(6, &info), r.pardiso);
    EXPECT_EQ(symindefKitStatus(7, &info), r.ma97);
    EXPECT_EQ(symindefKitStatus(8, &info), r.ma86);
    EXPECT_EQ(symindefKitStatus(-1, &info), r.status);
  }
}

// An allocation failure inside the layer leaves with -503 and a record that
// can still be released.
TEST_F(SymIndef, AllocationFailureLeavesCleanly) {
  const Sym a = kkt(3, 2, 2);
  SymIndefSolver* s = symindefConstruct(ctx, nullptr);
  SymIndefPattern p{};
  p.n = a.t.n;
  p.nnz = a.t.nnz();
  p.rows = a.t.r.data();
  p.cols = a.t.c.data();
  ulm_test_fail_allocation(ctx, 2);
  EXPECT_EQ(ulm_call_unlocked(ctx, [&] { return symindefAnalyse(ctx, s, &p); }), -503);
  EXPECT_EQ(s->analysed, 0);
  EXPECT_EQ(symindefFactorise(ctx, s, a.t.v.data()), SYMINDEF_ERR_ARGUMENT);
  EXPECT_EQ(symindefAnalyse(ctx, s, &p), SYMINDEF_OK);  // usable again
  EXPECT_EQ(symindefFactorise(ctx, s, a.t.v.data()), SYMINDEF_OK);
  symindefDestruct(&s);
}

// Two threads factorising different matrices at the same time get the
// results each would get alone.
TEST_F(SymIndef, ConcurrentFactorisationsAreCorrect) {
  const Sym a = kkt(14, 50, 11), b = kkt(13, 70, 12);
  std::atomic<int> failures{0};
  auto worker = [&](const Sym& m, int expectNeg) {
    UM_context* c = ULM_new();
    const std::vector<double> d = denseSym(m.t);
    for (int it = 0; it < 8; ++it) {
      SymIndefControl ctl;
      symindefDefaultControl(&ctl, 5);
      ctl.ordering = it % 2 ? SYMINDEF_ORDERING_METIS : SYMINDEF_ORDERING_AMD;
      Factored run = factorCoo(c, m.t, ctl);
      if (run.factor != SYMINDEF_OK || run.s->info.numNeg != expectNeg) ++failures;
      if (solveResidual(c, run.s, d, m.t.n) > 1e-12) ++failures;
      symindefDestruct(&run.s);
    }
    ULM_free(&c);
  };
  std::thread t1(worker, std::cref(a), 50), t2(worker, std::cref(b), 70);
  t1.join();
  t2.join();
  EXPECT_EQ(failures.load(), 0);
}
