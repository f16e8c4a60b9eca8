// Shared pieces of the sparse kernel and solver tests: a context with
// captured output, seeded random coordinate matrices and dense references.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/context.h"
#include "support/capture.h"
#include "support/tolerance.h"

struct SparseContext : testing::Test {
  UM_context* ctx = nullptr;
  PrintCapture cap;
  void SetUp() override {
    ctx = ULM_new();
    ASSERT_NE(ctx, nullptr);
    cap.attach(ctx);
  }
  void TearDown() override { EXPECT_EQ(ULM_free(&ctx), 0); }
};

// Coordinate matrix, 0-based.
struct Coo {
  int m = 0, n = 0;
  std::vector<int32_t> r, c;
  std::vector<double> v;
  void add(int i, int j, double x) {
    r.push_back(i);
    c.push_back(j);
    v.push_back(x);
  }
  int64_t nnz() const { return static_cast<int64_t>(v.size()); }
};

// nnz random entries in random order, with a few repeated positions.
inline Coo randomCoo(int m, int n, int nnz, unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_int_distribution<int> ri(0, m - 1), ci(0, n - 1);
  std::uniform_real_distribution<double> val(-2.0, 2.0);
  Coo a;
  a.m = m;
  a.n = n;
  for (int k = 0; k < nnz; ++k) {
    if (k > 2 && k % 7 == 0) {
      a.add(a.r[k / 2], a.c[k / 2], val(g));  // a repeated position
    } else {
      a.add(ri(g), ci(g), val(g));
    }
  }
  return a;
}

// Dense row-major copy, repeated positions summed.
inline std::vector<double> dense(const Coo& a) {
  std::vector<double> d(static_cast<size_t>(a.m) * a.n, 0.0);
  for (int64_t k = 0; k < a.nnz(); ++k) d[static_cast<size_t>(a.r[k]) * a.n + a.c[k]] += a.v[k];
  return d;
}

// Dense symmetric matrix that a triangle stands for.
inline std::vector<double> denseSym(const Coo& t) {
  std::vector<double> d(static_cast<size_t>(t.n) * t.n, 0.0);
  for (int64_t k = 0; k < t.nnz(); ++k) {
    d[static_cast<size_t>(t.r[k]) * t.n + t.c[k]] += t.v[k];
    if (t.r[k] != t.c[k]) d[static_cast<size_t>(t.c[k]) * t.n + t.r[k]] += t.v[k];
  }
  return d;
}

// Entries sorted by row (stable), as the row-grouped kernels want them.
inline Coo byRow(const Coo& a) {
  std::vector<int64_t> p(a.v.size());
  for (size_t k = 0; k < p.size(); ++k) p[k] = static_cast<int64_t>(k);
  std::stable_sort(p.begin(), p.end(), [&](int64_t x, int64_t y) { return a.r[x] < a.r[y]; });
  Coo b;
  b.m = a.m;
  b.n = a.n;
  for (int64_t k : p) b.add(a.r[k], a.c[k], a.v[k]);
  return b;
}


inline void expectVecNear(const std::vector<double>& a, const std::vector<double>& e, double tol = 1e-12) {
  ASSERT_EQ(a.size(), e.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(near(a[i], e[i], tol, tol)) << "entry " << i << ": " << a[i]
                                                                                 << " vs " << e[i];
}

extern "C" void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
                       double* work, const int* lwork, int* info);

// Eigenvalues of a dense symmetric matrix (n x n, either triangle order).
inline std::vector<double> denseEigenvalues(std::vector<double> a, int n) {
  std::vector<double> w(n);
  if (n == 0) return w;
  int lwork = -1, info = 0;
  double q = 0.0;
  dsyev_("N", "U", &n, a.data(), &n, w.data(), &q, &lwork, &info);
  lwork = static_cast<int>(q);
  std::vector<double> work(lwork);
  dsyev_("N", "U", &n, a.data(), &n, w.data(), work.data(), &lwork, &info);
  EXPECT_EQ(info, 0);
  return w;
}

struct Inertia {
  int neg = 0, zero = 0, pos = 0;
};

// Signs of eigenvalues w, counting |x| <= rel * max(floor, max |w|) as zero.
inline Inertia inertiaOfEigenvalues(const std::vector<double>& w, double rel, double floor) {
  double big = floor;
  for (double x : w) big = std::max(big, std::fabs(x));
  Inertia in;
  for (double x : w) {
    if (x < -rel * big) ++in.neg; else if (x > rel * big) ++in.pos; else ++in.zero;
  }
  return in;
}

// Upper triangle of a symmetric matrix given entry by entry.
struct Sym {
  Coo t;
  explicit Sym(int n) { t.m = t.n = n; }
  void set(int i, int j, double v) { t.add(std::min(i, j), std::max(i, j), v); }
};
