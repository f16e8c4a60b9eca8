// The library's own sparse LDL^T against dense references: inertia from an
// eigen-decomposition, solves to a relative residual of 1e-12 after
// refinement, the pivoting paths (2x2 pivots, delayed pivots, null pivots,
// static pivoting) taken where a case needs them, and concurrent
// factorisations identical to serial ones.
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "linalg/ldlt.h"
#include "linalg/sparse_test_helpers.h"
#include "linalg/symindef_solver.h"

namespace {

using Ldlt = SparseContext;

Inertia denseInertia(std::vector<double> a, int n, double rel) {
  return inertiaOfEigenvalues(denseEigenvalues(std::move(a), n), rel, 0.0);
}

Sym grid(int g, double diag) {
  Sym s(g * g);
  for (int i = 0; i < g; ++i)
    for (int j = 0; j < g; ++j) {
      const int k = i * g + j;
      s.set(k, k, diag);
      if (j + 1 < g) s.set(k, k + 1, -1.0);
      if (i + 1 < g) s.set(k, k + g, -1.0);
    }
  return s;
}

// [H A^T; A -delta I]: H a grid Laplacian plus hshift, A m sparse rows.
Sym kkt(int g, int m, unsigned seed, double delta, bool dependent = false) {
  Sym s = grid(g, 4.0 + 0.3);
  const int nx = g * g;
  s.t.n = s.t.m = nx + m;
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> val(0.5, 1.5);
  std::vector<std::vector<std::pair<int, double>>> rows(m);
  for (int r = 0; r < m; ++r) {
    rows[r].emplace_back((r * 7) % nx, 2.0 + val(gen));
    for (int k = 0; k < 3; ++k) rows[r].emplace_back(static_cast<int>(gen() % nx), val(gen) - 1.0);
  }
  if (dependent) rows[m - 1] = rows[0];
  for (int r = 0; r < m; ++r) {
    for (auto& e : rows[r]) s.set(nx + r, e.first, e.second);
    if (delta != 0.0) s.set(nx + r, nx + r, -delta);
  }
  return s;
}

struct Case {
  std::string name;
  Sym a;
  bool amd;             // approximate minimum degree, else METIS
  int scaling;
  double zeroTol;       // relative null-pivot threshold (0: default)
  bool wants2x2;        // the case cannot be factorised with 1x1 pivots alone
  int knownNeg = -1;    // >= 0: nonsingular with this many negative eigenvalues
};

std::vector<Case> cases() {
  std::vector<Case> cs;
  cs.push_back({"definite grid", grid(8, 4.1), true, 1, 0.0, false});
  cs.push_back({"indefinite grid", grid(7, 0.35), true, 0, 0.0, false});
  cs.push_back({"kkt zero block", kkt(7, 20, 2, 0.0), true, 0, 0.0, true});
  cs.push_back({"kkt zero block metis", kkt(7, 25, 3, 0.0), false, 1, 0.0, true});
  cs.push_back({"kkt regularised", kkt(8, 20, 4, 1e-8), true, 0, 0.0, true});
  {
    Sym s(40);  // zero diagonal, tridiagonal: every pivot is a 2x2
    for (int i = 0; i + 1 < 40; ++i) s.set(i, i + 1, 1.0 + 0.01 * i);
    for (int i = 0; i < 40; ++i) s.set(i, i, 0.0);
    cs.push_back({"zero diagonal", s, true, 0, 0.0, true});
  }
  {
    // Small diagonal next to large off-diagonals: 1x1 pivots on the diagonal
    // fail the threshold test.
    Sym s(30);
    std::mt19937 g(5);
    for (int i = 0; i < 30; ++i) s.set(i, i, 1e-6 * (1 + i % 3));
    for (int k = 0; k < 60; ++k) {
      const int i = static_cast<int>(g() % 30), j = static_cast<int>(g() % 30);
      if (i != j) s.set(i, j, 1.0 + (g() % 10));
    }
    for (int i = 0; i + 1 < 30; i += 2) s.set(i, i + 1, 5.0);
    cs.push_back({"weak diagonal", s, true, 0, 0.0, true});
  }
  // Blocks with a huge and a tiny eigenvalue each, inertia known by hand
  // (four positive, two negative): beyond what a dense eigensolver
  // resolves, so the count is given.
  for (const double big : {1e6, 1e9}) {
    Sym s(6);
    s.set(0, 0, big);
    s.set(0, 1, 1.0);
    s.set(1, 1, 2.0 / big);  // det 1
    s.set(2, 2, -3.0);
    s.set(3, 3, 1.0 / big);
    s.set(3, 4, 2.0 / big);
    s.set(4, 4, big);        // det 1 - 4/big^2
    s.set(5, 5, -1.0 / big);
    // Unscaled up to 1e6; beyond, only scaling keeps the tiny pivots apart
    // from the null-pivot threshold.
    cs.push_back({"huge and tiny pivots " + std::to_string(static_cast<int>(std::log10(big))), s, true,
                  big > 1e6 ? 1 : 0, 0.0, false, 2});
  }
  cs.push_back({"kkt dependent rows", kkt(6, 12, 6, 0.0, true), true, 0, 0.0, true});
  {
    Sym s(40);  // Gram matrix of rank 15: null pivots from rounding
    std::mt19937 g(4);
    std::normal_distribution<double> nd;
    std::vector<double> b(40 * 15);
    for (auto& x : b) x = nd(g);
    for (int i = 0; i < 40; ++i)
      for (int j = i; j < 40; ++j) {
        double v = 0.0;
        for (int k = 0; k < 15; ++k) v += b[i * 15 + k] * b[j * 15 + k];
        s.set(i, j, v);
      }
    cs.push_back({"rank deficient", s, true, 1, 1e-10, false});
  }
  {
    Sym s(7);  // a variable with no entry at all, and an exactly singular 2x2
    s.set(0, 0, 1.0);
    s.set(0, 1, 1.0);
    s.set(1, 1, 1.0);
    s.set(2, 2, -2.0);
    s.set(4, 4, 3.0);
    s.set(4, 5, 1.0);
    s.set(6, 6, 0.5);
    s.set(5, 6, 0.25);
    cs.push_back({"singular", s, true, 0, 0.0, false});
  }
  return cs;
}

struct Factored {
  SymIndefSolver* s = nullptr;
  int factor = 0;
};

Factored factorise(UM_context* ctx, const Case& cs, const std::vector<double>& values) {
  SymIndefControl c;
  symindefDefaultControl(&c, 7);
  c.backend = SYMINDEF_BACKEND_LDLT;
  c.ordering = cs.amd ? SYMINDEF_ORDERING_AMD : SYMINDEF_ORDERING_METIS;
  c.scaling = cs.scaling;
  c.zeroPivotTol = cs.zeroTol;
  c.refineSteps = 3;
  Factored run;
  run.s = symindefConstruct(ctx, &c);
  SymIndefPattern p{};
  p.n = cs.a.t.n;
  p.nnz = cs.a.t.nnz();
  p.rows = cs.a.t.r.data();
  p.cols = cs.a.t.c.data();
  EXPECT_EQ(symindefAnalyse(ctx, run.s, &p), SYMINDEF_OK);
  run.factor = symindefFactorise(ctx, run.s, values.data());
  return run;
}

std::vector<double> matvec(const std::vector<double>& a, int n, const double* x) {
  std::vector<double> y(n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) y[i] += a[static_cast<size_t>(i) * n + j] * x[j];
  return y;
}

double normInf(const double* v, int n) {
  double m = 0.0;
  for (int i = 0; i < n; ++i) m = std::max(m, std::fabs(v[i]));
  return m;
}

// Largest ||b - A x|| / (||A|| ||x|| + ||b||) over two consistent
// right-hand sides solved together.
double residual(UM_context* ctx, SymIndefSolver* s, const std::vector<double>& a, int n) {
  std::vector<double> xs(n), b(2 * static_cast<size_t>(n)), rhs;
  for (int k = 0; k < 2; ++k) {
    for (int i = 0; i < n; ++i) xs[i] = std::cos(0.3 * i + k);
    const std::vector<double> bk = matvec(a, n, xs.data());
    std::copy(bk.begin(), bk.end(), b.begin() + k * n);
  }
  rhs = b;
  EXPECT_EQ(symindefSolve(ctx, s, 2, b.data(), n), SYMINDEF_OK);
  double anorm = 0.0;
  for (int i = 0; i < n; ++i) {
    double row = 0.0;
    for (int j = 0; j < n; ++j) row += std::fabs(a[static_cast<size_t>(i) * n + j]);
    anorm = std::max(anorm, row);
  }
  double worst = 0.0;
  for (int k = 0; k < 2; ++k) {
    const double* x = b.data() + k * n;
    std::vector<double> r = matvec(a, n, x);
    for (int i = 0; i < n; ++i) r[i] = rhs[k * n + i] - r[i];
    worst = std::max(worst, normInf(r.data(), n) / (anorm * normInf(x, n) + normInf(rhs.data() + k * n, n)));
  }
  return worst;
}

}  // namespace

// Every case, factorised, then refactorised with the values negated (same
// pattern, storage reused): inertia exact both times, null pivots whose
// removal leaves a nonsingular matrix, and solves to 1e-12.
TEST_F(Ldlt, InertiaAndSolvesMatchDenseReference) {
  for (const Case& cs : cases()) {
    for (const double sign : {1.0, -1.0}) {
      SCOPED_TRACE(cs.name + (sign < 0 ? " negated" : ""));
      const int n = cs.a.t.n;
      Coo t = cs.a.t;
      for (double& v : t.v) v *= sign;
      const std::vector<double> d = denseSym(t);
      Inertia ref = denseInertia(d, n, 1e-13);
      if (cs.knownNeg >= 0) {
        ref.zero = 0;
        ref.neg = sign > 0 ? cs.knownNeg : n - cs.knownNeg;
        ref.pos = n - ref.neg;
      }
      Factored run = factorise(ctx, cs, t.v);
      const SymIndefInfo& in = run.s->info;
      EXPECT_EQ(run.factor, ref.zero > 0 ? SYMINDEF_WARN_SINGULAR : SYMINDEF_OK);
      EXPECT_EQ(in.numNeg, ref.neg);
      EXPECT_EQ(in.numPos, ref.pos);
      EXPECT_EQ(in.numNull, ref.zero);
      EXPECT_EQ(in.rank, n - ref.zero);
      EXPECT_LE(residual(ctx, run.s, d, n), 1e-12);
      if (ref.zero > 0) {
        std::vector<int> keep;
        for (int i = 0; i < n; ++i)
          if (std::find(run.s->nullPivots, run.s->nullPivots + in.numNull, i) == run.s->nullPivots + in.numNull)
            keep.push_back(i);
        const int r = static_cast<int>(keep.size());
        std::vector<double> sub(static_cast<size_t>(r) * r);
        for (int i = 0; i < r; ++i)
          for (int j = 0; j < r; ++j) sub[static_cast<size_t>(i) * r + j] = d[static_cast<size_t>(keep[i]) * n + keep[j]];
        EXPECT_EQ(denseInertia(sub, r, 1e-13).zero, 0);
      }
      symindefDestruct(&run.s);
    }
  }
}

// The pivoting paths the cases are meant to take are taken: 2x2 pivots
// where 1x1 pivots fail, delayed pivots when a front's fully summed columns
// have no stable pivot (multipliers ordered first), and static pivoting
// that perturbs instead of delaying.
TEST_F(Ldlt, PivotingPathsAreTaken) {
  for (const Case& cs : cases()) {
    if (!cs.wants2x2) continue;
    SCOPED_TRACE(cs.name);
    LdltFactor f;
    const Coo& t = cs.a.t;
    std::vector<int32_t> irn(t.r), jcn(t.c);
    for (auto& x : irn) ++x;
    for (auto& x : jcn) ++x;
    ldltAnalyse(f, t.n, t.nnz(), irn.data(), jcn.data(), nullptr);
    LdltStats st{};
    ldltFactorise(f, t.v.data(), nullptr, LdltControl{0.1, 1e-14, 1e-14, 0.0, 1}, st);
    EXPECT_GT(st.num2x2, 0);
  }
  // Multipliers first: each sits alone in a leaf front with a zero diagonal.
  const Sym a = kkt(6, 10, 8, 0.0);
  const int n = a.t.n, nx = 36;
  std::vector<int32_t> irn(a.t.r), jcn(a.t.c), perm(n);
  for (auto& x : irn) ++x;
  for (auto& x : jcn) ++x;
  for (int i = 0; i < n; ++i) perm[i] = i >= nx ? i - nx + 1 : i + 10 + 1;
  LdltFactor f;
  ldltAnalyse(f, n, a.t.nnz(), irn.data(), jcn.data(), perm.data());
  LdltStats st{};
  ldltFactorise(f, a.t.v.data(), nullptr, LdltControl{0.1, 1e-14, 1e-14, 0.0, 1}, st);
  EXPECT_GT(st.numDelayed, 0);
  EXPECT_EQ(st.numNeg, 10);
  EXPECT_EQ(st.numNull, 0);
  const std::vector<double> d = denseSym(a.t);
  std::vector<double> xs(n), b;
  for (int i = 0; i < n; ++i) xs[i] = 1.0 + i % 5;
  b = matvec(d, n, xs.data());
  ldltSolve(f, b.data());
  for (int i = 0; i < n; ++i) EXPECT_PRED_FORMAT4(isNear, b[i], xs[i], 1e-10, 1e-10);

  // Static pivoting: no delays, the tiny pivots raised and counted.
  LdltStats sp{};
  ldltFactorise(f, a.t.v.data(), nullptr, LdltControl{0.1, 1e-14, 1e-14, 1e-8, 1}, sp);
  EXPECT_EQ(sp.numDelayed, 0);
  EXPECT_GT(sp.numPerturbed, 0);
}

// Eight threads factorising different matrices at once give results
// bit-identical to a serial run.
TEST_F(Ldlt, ConcurrentFactorisationsMatchSerialBitForBit) {
  constexpr int kThreads = 8;
  std::vector<Sym> mats;
  for (int k = 0; k < kThreads; ++k) mats.push_back(kkt(9 + k % 3, 25 + 3 * k, 20 + k, k % 2 ? 1e-9 : 0.0));
  struct Out {
    std::vector<double> x;
    int neg = -1, nul = -1;
  };
  auto work = [&](int k, Out& out) {
    UM_context* c = ULM_new();
    Case cs{"", mats[k], true, k % 3 == 0 ? 1 : 0, 0.0, false};
    Factored run = factorise(c, cs, mats[k].t.v);
    const int n = mats[k].t.n;
    out.x.assign(n, 0.0);
    for (int i = 0; i < n; ++i) out.x[i] = std::sin(1.0 + i);
    symindefSolve(c, run.s, 1, out.x.data(), n);
    out.neg = run.s->info.numNeg;
    out.nul = run.s->info.numNull;
    symindefDestruct(&run.s);
    ULM_free(&c);
  };
  std::vector<Out> serial(kThreads), parallel(kThreads);
  for (int k = 0; k < kThreads; ++k) work(k, serial[k]);
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k) threads.emplace_back(work, k, std::ref(parallel[k]));
  for (auto& th : threads) th.join();
  for (int k = 0; k < kThreads; ++k) {
    SCOPED_TRACE("matrix " + std::to_string(k));
    EXPECT_EQ(serial[k].neg, 25 + 3 * k);
    EXPECT_EQ(parallel[k].neg, serial[k].neg);
    EXPECT_EQ(parallel[k].nul, serial[k].nul);
    ASSERT_EQ(parallel[k].x.size(), serial[k].x.size());
    EXPECT_EQ(std::memcmp(parallel[k].x.data(), serial[k].x.data(), serial[k].x.size() * sizeof(double)), 0);
  }
}

// Independent subtrees factorised by several workers give the serial
// factorisation bit for bit, delayed pivots included.
TEST_F(Ldlt, ParallelSubtreesMatchSerialBitForBit) {
  const Sym a = kkt(45, 250, 31, 0.0);
  const int n = a.t.n;
  std::vector<int32_t> irn(a.t.r), jcn(a.t.c);
  for (auto& x : irn) ++x;
  for (auto& x : jcn) ++x;
  struct Out {
    std::vector<double> x;
    LdltStats st{};
    bool parallel = false;
  };
  auto run = [&](int threads) {
    Out o;
    LdltFactor f;
    ldltAnalyse(f, n, a.t.nnz(), irn.data(), jcn.data(), nullptr);
    ldltFactorise(f, a.t.v.data(), nullptr, LdltControl{0.1, 1e-14, 1e-14, 0.0, threads}, o.st);
    o.parallel = !f.subRoot.empty();
    o.x.assign(n, 0.0);
    for (int i = 0; i < n; ++i) o.x[i] = std::sin(0.5 + i);
    ldltSolve(f, o.x.data());
    return o;
  };
  const Out serial = run(1), par = run(4);
  EXPECT_FALSE(serial.parallel);
  EXPECT_TRUE(par.parallel);
  EXPECT_EQ(serial.st.numNeg, 250);
  EXPECT_GT(serial.st.numDelayed + serial.st.num2x2, 0);
  EXPECT_EQ(par.st.numNeg, serial.st.numNeg);
  EXPECT_EQ(par.st.numDelayed, serial.st.numDelayed);
  EXPECT_EQ(par.st.num2x2, serial.st.num2x2);
  EXPECT_EQ(par.st.factorNnz, serial.st.factorNnz);
  EXPECT_EQ(std::memcmp(par.x.data(), serial.x.data(), n * sizeof(double)), 0);
}

// The contribution blocks of the fronts above the parallel subtrees share
// storage where they never live at once (holding every one of them took
// several times the factor on large control problems), and the factors
// stay those of a serial run.
TEST_F(Ldlt, BlocksAboveTheSubtreesShareStorage) {
  // Optimal control on a g x g grid: states, controls, then the rows
  // L y - u = 0 with their zero block.
  const int g = 120, ng = g * g;
  Sym a(3 * ng);
  for (int k = 0; k < ng; ++k) {
    a.set(k, k, 1.0);
    a.set(ng + k, ng + k, 1e-2);
    a.set(2 * ng + k, ng + k, -1.0);
    a.set(2 * ng + k, k, 4.0);
    const int i = k / g, j = k % g;
    if (j + 1 < g) a.set(2 * ng + k, k + 1, -1.0);
    if (j > 0) a.set(2 * ng + k, k - 1, -1.0);
    if (i + 1 < g) a.set(2 * ng + k, k + g, -1.0);
    if (i > 0) a.set(2 * ng + k, k - g, -1.0);
  }
  const int n = a.t.n;
  std::vector<int32_t> irn(a.t.r), jcn(a.t.c);
  for (auto& x : irn) ++x;
  for (auto& x : jcn) ++x;
  std::vector<double> xs(n), x1, x8;
  for (int i = 0; i < n; ++i) xs[i] = std::cos(0.3 * i);
  for (const int threads : {1, 8}) {
    LdltFactor f;
    ldltAnalyse(f, n, a.t.nnz(), irn.data(), jcn.data(), nullptr);
    LdltStats st{};
    ldltFactorise(f, a.t.v.data(), nullptr, LdltControl{0.1, 1e-14, 1e-14, 0.0, threads}, st);
    EXPECT_EQ(st.numNeg, ng);
    std::vector<double>& x = threads == 1 ? x1 : x8;
    x = xs;
    ldltSolve(f, x.data());
    if (threads == 1) continue;
    size_t blocks = 0;
    for (const int32_t s : f.topOrder) blocks += f.parent[s] >= 0 ? 1 : 0;
    ASSERT_GT(blocks, 10u);
    EXPECT_LT(2 * f.slotVal.size(), blocks) << f.slotVal.size() << " slots for " << blocks << " blocks";
  }
  EXPECT_EQ(std::memcmp(x1.data(), x8.data(), n * sizeof(double)), 0);
}

// Fronts large enough that a team shares their dense updates (two dense
// blocks of 300 coupled through a dense block of 150, in that order, so
// two leaf fronts of 450 rows with contribution blocks and a root of 150)
// give the serial factorisation bit for bit, with the dense reference's
// inertia and a small backward error.
TEST_F(Ldlt, SharedFrontUpdatesMatchSerialBitForBit) {
  const int nb = 300, nc = 150, n = 2 * nb + nc;
  Sym a(n);
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> val(-1.0, 1.0);
  auto block = [&](int lo, int hi) {
    for (int i = lo; i < hi; ++i)
      for (int j = i + 1; j < hi; ++j) a.set(i, j, val(gen));
  };
  block(0, nb);
  block(nb, 2 * nb);
  block(2 * nb, n);
  for (int i = 0; i < 2 * nb; ++i)
    for (int j = 2 * nb; j < n; ++j) a.set(i, j, val(gen));
  // Small diagonals every few columns: 2x2 pivots and delays inside the fronts.
  for (int i = 0; i < n; ++i) a.set(i, i, i % 5 == 0 ? 1e-3 * val(gen) : 20.0 * val(gen));
  std::vector<int32_t> irn(a.t.r), jcn(a.t.c), perm(n);
  for (auto& x : irn) ++x;
  for (auto& x : jcn) ++x;
  for (int i = 0; i < n; ++i) perm[i] = i + 1;
  const std::vector<double> d = denseSym(a.t);
  std::vector<double> xs(n), b(n, 0.0);
  for (int i = 0; i < n; ++i) xs[i] = std::cos(0.3 * i);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) b[i] += d[static_cast<size_t>(i) * n + j] * xs[j];
  struct Out {
    std::vector<double> x;
    LdltStats st{};
  };
  auto run = [&](int threads) {
    Out o;
    LdltFactor f;
    ldltAnalyse(f, n, a.t.nnz(), irn.data(), jcn.data(), perm.data());
    ldltFactorise(f, a.t.v.data(), nullptr, LdltControl{0.1, 1e-14, 1e-14, 0.0, threads}, o.st);
    o.x = b;
    ldltSolve(f, o.x.data());
    return o;
  };
  const Out serial = run(1), par = run(8);
  const Inertia ref = denseInertia(d, n, 1e-13);
  EXPECT_EQ(ref.zero, 0);
  EXPECT_EQ(serial.st.numNeg, ref.neg);
  EXPECT_GT(serial.st.num2x2, 0);
  EXPECT_EQ(par.st.numNeg, serial.st.numNeg);
  EXPECT_EQ(par.st.numDelayed, serial.st.numDelayed);
  EXPECT_EQ(par.st.num2x2, serial.st.num2x2);
  EXPECT_EQ(std::memcmp(par.x.data(), serial.x.data(), n * sizeof(double)), 0);
  // Normwise backward error of the solve without refinement.
  double anorm = 0.0, xnorm = 0.0, bnorm = 0.0, rnorm = 0.0;
  for (int i = 0; i < n; ++i) {
    double row = 0.0, r = b[i];
    for (int j = 0; j < n; ++j) {
      row += std::fabs(d[static_cast<size_t>(i) * n + j]);
      r -= d[static_cast<size_t>(i) * n + j] * serial.x[j];
    }
    anorm = std::max(anorm, row);
    xnorm = std::max(xnorm, std::fabs(serial.x[i]));
    bnorm = std::max(bnorm, std::fabs(b[i]));
    rnorm = std::max(rnorm, std::fabs(r));
  }
  EXPECT_LE(rnorm, 1e-12 * (anorm * xnorm + bnorm));
}

// The factor's storage is the factor's size, taken once per pattern: a
// definite matrix (no delays) fills exactly its forecast, and later
// factorisations of the pattern, delays or not, work in the same arrays. With
// several workers each store holds the same subtrees every time, so this
// holds for every store.
TEST_F(Ldlt, RefactorisationReusesTheFactorStorage) {
  struct Pair {
    const char* name;
    Sym a;
    bool definite;
    int threads;
  };
  const Pair pairs[] = {{"definite grid", grid(30, 4.1), true, 1},
                        {"kkt with delays", kkt(30, 200, 17, 0.0), false, 1},
                        {"definite grid, 4 workers", grid(140, 4.1), true, 4},
                        {"kkt with delays, 4 workers", kkt(45, 250, 31, 0.0), false, 4}};
  for (const Pair& pc : pairs) {
    SCOPED_TRACE(pc.name);
    const Coo& t = pc.a.t;
    std::vector<int32_t> irn(t.r), jcn(t.c);
    for (auto& x : irn) ++x;
    for (auto& x : jcn) ++x;
    LdltFactor f;
    ldltAnalyse(f, t.n, t.nnz(), irn.data(), jcn.data(), nullptr);
    const LdltControl ctl{0.1, 1e-14, 1e-14, 0.0, pc.threads};
    LdltStats first{};
    ldltFactorise(f, t.v.data(), nullptr, ctl, first);
    ASSERT_EQ(f.stores.size(), pc.threads > 1 ? static_cast<size_t>(pc.threads) + 1 : 1u);
    int64_t lvalCapacity = 0;
    for (const LdltFactor::Store& S : f.stores) lvalCapacity += static_cast<int64_t>(S.lval.capacity());
    if (pc.definite) {
      EXPECT_EQ(first.numDelayed, 0);
      // Strictly lower parts of the pivot columns: the factor less its diagonal.
      EXPECT_EQ(lvalCapacity, first.factorNnz - t.n);
    } else {
      EXPECT_GT(first.numDelayed, 0);
    }
    const int64_t bytes = ldltMemoryBytes(f);
    std::vector<const double*> lval;
    std::vector<const int32_t*> idx;
    for (const LdltFactor::Store& S : f.stores) {
      lval.push_back(S.lval.data());
      idx.push_back(S.idx.data());
    }
    std::vector<double> v(t.v);
    for (double& x : v) x *= 1.5;
    for (int round = 0; round < 3; ++round) {
      LdltStats again{};
      ldltFactorise(f, v.data(), nullptr, ctl, again);
      EXPECT_EQ(again.numNeg, first.numNeg);
      EXPECT_EQ(ldltMemoryBytes(f), bytes);
      for (size_t k = 0; k < f.stores.size(); ++k) {
        EXPECT_EQ(f.stores[k].lval.data(), lval[k]);
        EXPECT_EQ(f.stores[k].idx.data(), idx[k]);
      }
    }
  }
}

// The automatic ordering of the own LDL^T: minimum degree for a banded
// pattern (nested dissection not even tried), nested dissection for a 3-D
// mesh, where minimum degree's forecast is far above the entries and nested
// dissection forecasts less work.
TEST_F(Ldlt, AutomaticOrderingTriesDissectionOnlyForMeshes) {
  Sym band(12000);
  for (int i = 0; i < 12000; ++i) {
    band.set(i, i, 4.0);
    for (int k = 1; k <= 2 && i + k < 12000; ++k) band.set(i, i + k, -1.0);
  }
  const int g = 30;
  Sym mesh(g * g * g);
  for (int p = 0; p < g * g * g; ++p) {
    mesh.set(p, p, 6.5);
    if (p % g + 1 < g) mesh.set(p, p + 1, -1.0);
    if (p / g % g + 1 < g) mesh.set(p, p + g, -1.0);
    if (p / (g * g) + 1 < g) mesh.set(p, p + g * g, -1.0);
  }
  struct Row {
    const char* name;
    const Sym* a;
    int expected;
  };
  for (const Row& r : {Row{"band", &band, SYMINDEF_ORDERING_AMD}, Row{"mesh", &mesh, SYMINDEF_ORDERING_METIS}}) {
    SCOPED_TRACE(r.name);
    double flops[2] = {0.0, 0.0};
    for (const int ordering : {SYMINDEF_ORDERING_AUTO, SYMINDEF_ORDERING_AMD}) {
      SymIndefControl c;
      symindefDefaultControl(&c, 7);
      c.backend = SYMINDEF_BACKEND_LDLT;
      c.ordering = ordering;
      SymIndefSolver* s = symindefConstruct(ctx, &c);
      SymIndefPattern p{};
      p.n = r.a->t.n;
      p.nnz = r.a->t.nnz();
      p.rows = r.a->t.r.data();
      p.cols = r.a->t.c.data();
      ASSERT_EQ(symindefAnalyse(ctx, s, &p), SYMINDEF_OK);
      if (ordering == SYMINDEF_ORDERING_AUTO) {
        EXPECT_EQ(s->info.orderingUsed, r.expected);
      }
      flops[ordering == SYMINDEF_ORDERING_AUTO ? 0 : 1] = s->info.flopsForecast;
      ASSERT_EQ(symindefFactorise(ctx, s, r.a->t.v.data()), SYMINDEF_OK);
      EXPECT_EQ(s->info.numNeg, 0);
      symindefDestruct(&s);
    }
    EXPECT_LE(flops[0], flops[1]);
  }
}

// A dense row (an arrow matrix around a tridiagonal one) is ordered last,
// so the fill stays linear, and the factorisation is still exact.
TEST_F(Ldlt, DenseRowIsOrderedLast) {
  const int n = 5000, hub = 1234;
  Sym a(n);
  for (int i = 0; i < n; ++i) a.set(i, i, i == hub ? 1e-3 : 4.0);
  for (int i = 0; i + 1 < n; ++i) a.set(i, i + 1, -1.0);
  for (int i = 0; i < n; ++i)
    if (i != hub && i != hub - 1 && i != hub + 1) a.set(i, hub, 0.01);
  std::vector<int32_t> irn(a.t.r), jcn(a.t.c);
  for (auto& x : irn) ++x;
  for (auto& x : jcn) ++x;
  LdltFactor f;
  ldltAnalyse(f, n, a.t.nnz(), irn.data(), jcn.data(), nullptr);
  EXPECT_EQ(f.position[hub], n - 1);
  LdltStats st{};
  ldltFactorise(f, a.t.v.data(), nullptr, LdltControl{0.01, 1e-20, 1e-14, 0.0, 1}, st);
  EXPECT_LE(st.factorNnz, 20 * static_cast<int64_t>(n));  // linear fill (small supernodes padded), not n^2 / 2
  // The hub's Schur complement 1e-3 - sum 0.01^2 / (about 3.7) is negative.
  EXPECT_EQ(st.numNeg, 1);
  EXPECT_EQ(st.numNull, 0);
  std::vector<double> xs(n), b(n, 0.0);
  for (int i = 0; i < n; ++i) xs[i] = std::cos(0.01 * i);
  for (int64_t k = 0; k < a.t.nnz(); ++k) {
    const int i = a.t.r[k], j = a.t.c[k];
    b[i] += a.t.v[k] * xs[j];
    if (i != j) b[j] += a.t.v[k] * xs[i];
  }
  ldltSolve(f, b.data());
  for (int i = 0; i < n; ++i) ASSERT_PRED_FORMAT4(isNear, b[i], xs[i], 1e-9, 1e-9) << i;
}
