/*
 * Checks the sparse matrix-vector products against plain dense loops, along with the call counters
 * and the matrix printers. A random coordinate matrix is turned into a dense reference and,
 * through toCsr, into compressed rows; each product form then runs on its own storage of the same
 * entries and is compared with denseAv or denseATv. Output vectors are filled with 99 or NaN
 * before the overwriting products, so leftovers from an earlier call cannot pass as a result. Both
 * index bases go through the same checks.
 */
#include <cmath>
#include <limits>
#include <string>

#include "linalg/sparse_products.h"
#include "linalg/sparse_test_helpers.h"

namespace {

using SparseProducts = SparseContext;

// Compressed rows of a coordinate matrix in the given base.
struct Csr {
  std::vector<nnzint> start;
  std::vector<int32_t> col;
  std::vector<int64_t> col64;
  std::vector<double> val;
};

// Counts the entries of each row one slot ahead, sums the counts, then adds the base. Rows 0, 0, 2
// with m = 3 give counts 0, 2, 0, 1, sums 0, 2, 2, 3 and, in base 1, starts 1, 3, 3, 4. The
// columns and values are appended in byRow's order, which has to match these starts; repeated
// positions stay separate entries.
Csr toCsr(const Coo& a, int base) {
  const Coo s = byRow(a);
  Csr c;
  c.start.assign(a.m + 1, 0);
  for (int64_t k = 0; k < s.nnz(); ++k) ++c.start[s.r[k] + 1];
  for (int i = 0; i < a.m; ++i) c.start[i + 1] += c.start[i];
  for (auto& x : c.start) x += base;
  for (int64_t k = 0; k < s.nnz(); ++k) {
    c.col.push_back(s.c[k] + base);
    c.col64.push_back(s.c[k] + base);
    c.val.push_back(s.v[k]);
  }
  return c;
}

// The dense matrix is row-major, with entry (i, j) at i * n + j; x needs n entries and the result
// has m.
std::vector<double> denseAv(const std::vector<double>& d, int m, int n, const std::vector<double>& x) {
  std::vector<double> y(m, 0.0);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) y[i] += d[static_cast<size_t>(i) * n + j] * x[j];
  return y;
}

// Walks the same row-major storage as denseAv but scatters row i, weighted by x[i], into y, so x
// needs m entries and the result has n.
std::vector<double> denseATv(const std::vector<double>& d, int m, int n, const std::vector<double>& x) {
  std::vector<double> y(n, 0.0);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) y[j] += d[static_cast<size_t>(i) * n + j] * x[i];
  return y;
}

// Signs alternate and sizes grow, as in 1, -1.37, 1.74 for s = 1, so a product that reads the
// wrong element gives a different sum.
std::vector<double> ramp(int n, double s) {
  std::vector<double> x(n);
  for (int i = 0; i < n; ++i) x[i] = s * (1.0 + 0.37 * i) * (i % 2 ? -1.0 : 1.0);
  return x;
}

std::vector<int32_t> shifted(const std::vector<int32_t>& v, int b) {
  std::vector<int32_t> w(v);
  for (auto& x : w) x += b;
  return w;
}

std::vector<int64_t> wide(const std::vector<int32_t>& v) { return std::vector<int64_t>(v.begin(), v.end()); }

}  // namespace

// Every general product equals the dense reference, in base 0 and 1, with
// repeated positions added and, for the coordinate forms, a row filter.
TEST_F(SparseProducts, GeneralProductsMatchDense) {
  const Coo a = randomCoo(9, 7, 40, 11);
  const std::vector<double> d = dense(a);
  const std::vector<double> x = ramp(a.n, 1.0), u = ramp(a.m, 0.5);
  for (int base : {0, 1}) {
    SCOPED_TRACE("base " + std::to_string(base));
    const auto rows = shifted(a.r, base), cols = shifted(a.c, base);
    const auto rows64 = wide(rows), cols64 = wide(cols);
    // A product that added to its output instead of overwriting it would be off by 99, which is
    // why the fill is repeated before later calls.
    std::vector<double> y(a.m, 99.0), z(a.n, 99.0);
    multiplyAv(ctx, base, a.n, a.m, a.nnz(), a.v.data(), rows.data(), cols.data(), x.data(), y.data());
    expectVecNear(y, denseAv(d, a.m, a.n, x));
    multiplyATv(ctx, base, a.n, a.m, a.nnz(), a.v.data(), rows.data(), cols.data(), u.data(), z.data());
    expectVecNear(z, denseATv(d, a.m, a.n, u));
    std::fill(z.begin(), z.end(), 99.0);
    multiplyATv64(ctx, base, a.n, a.m, a.nnz(), a.v.data(), rows64.data(), cols64.data(), u.data(), z.data());
    expectVecNear(z, denseATv(d, a.m, a.n, u));

    const Csr c = toCsr(a, base);
    std::fill(y.begin(), y.end(), 99.0);
    multiplyAv_csr(ctx, base, a.n, a.m, a.nnz(), c.val.data(), c.start.data(), c.col.data(), x.data(), y.data());
    expectVecNear(y, denseAv(d, a.m, a.n, x));
    std::fill(z.begin(), z.end(), 99.0);
    multiplyATv_csr(ctx, base, a.n, a.m, a.nnz(), c.val.data(), c.start.data(), c.col.data(), u.data(), z.data());
    expectVecNear(z, denseATv(d, a.m, a.n, u));
    std::fill(y.begin(), y.end(), 99.0);
    multiplyAv_csr64(ctx, base, 1, a.n, a.m, a.nnz(), nullptr, c.val.data(), c.start.data(), c.col64.data(),
                     x.data(), y.data());
    expectVecNear(y, denseAv(d, a.m, a.n, x));
    std::fill(z.begin(), z.end(), 99.0);
    multiplyATv_csr64(ctx, base, 1, a.n, a.m, a.nnz(), nullptr, c.val.data(), c.start.data(), c.col64.data(),
                      u.data(), z.data());
    expectVecNear(z, denseATv(d, a.m, a.n, u));

    // Row filter: with m = 4 only rows 0..3 (1..4 in base 1) take part.
    const int mf = 4;
    // In row-major storage the first mf rows are the leading 4 * 7 = 28 values, which form the
    // reference for the filtered products. yf has only 4 slots, so entries of later rows must be
    // skipped before anything is written.
    std::vector<double> df(d.begin(), d.begin() + static_cast<long>(mf) * a.n);
    std::vector<double> yf(mf, 99.0), zf(a.n, 99.0);
    multiplyAv(ctx, base, a.n, mf, a.nnz(), a.v.data(), rows.data(), cols.data(), x.data(), yf.data());
    expectVecNear(yf, denseAv(df, mf, a.n, x));
    // Here the filter acts on the input side: u still has 9 entries, but rows 4 to 8 must add
    // nothing to zf.
    multiplyATv(ctx, base, a.n, mf, a.nnz(), a.v.data(), rows.data(), cols.data(), u.data(), zf.data());
    expectVecNear(zf, denseATv(df, mf, a.n, u));
  }
}

// Symmetric products over a triangle: an off-diagonal entry counts twice, a
// diagonal entry once; upper, lower and mixed triangles all work, in
// coordinate and compressed-row forms.
TEST_F(SparseProducts, SymmetricProductsMatchDense) {
  const Coo raw = randomCoo(8, 8, 30, 5);
  Coo upper, lower, mixed;
  upper.m = upper.n = lower.m = lower.n = mixed.m = mixed.n = 8;
  // Each raw entry is folded to i <= j and stored once in each form, so all three describe one
  // symmetric matrix. A raw (5, 2) becomes (2, 5) in upper and (5, 2) in lower, while mixed takes
  // the upper place for odd k and the lower one for even k.
  for (int64_t k = 0; k < raw.nnz(); ++k) {
    const int i = std::min(raw.r[k], raw.c[k]), j = std::max(raw.r[k], raw.c[k]);
    upper.add(i, j, raw.v[k]);
    lower.add(j, i, raw.v[k]);
    if (k % 2) mixed.add(i, j, raw.v[k]); else mixed.add(j, i, raw.v[k]);
  }
  upper.add(3, 3, 2.5);  // a diagonal entry stands once
  lower.add(3, 3, 2.5);
  mixed.add(3, 3, 2.5);
  const std::vector<double> h = denseSym(upper);
  const std::vector<double> x = ramp(8, 1.0), expect = denseAv(h, 8, 8, x);
  struct Case { const char* name; const Coo* t; };
  const Case cases[] = {{"upper", &upper}, {"lower", &lower}, {"mixed", &mixed}};
  for (const Case& cs : cases) {
    for (int base : {0, 1}) {
      SCOPED_TRACE(std::string(cs.name) + " base " + std::to_string(base));
      const auto a = shifted(cs.t->r, base), b = shifted(cs.t->c, base);
      // NaN plus a number stays NaN, so a single use of the old contents would spoil the
      // comparison.
      std::vector<double> y(8, std::nan(""));  // previous contents never matter
      multiplyHv(ctx, base, 8, cs.t->nnz(), cs.t->v.data(), a.data(), b.data(), x.data(), y.data());
      expectVecNear(y, expect);
      const Csr c = toCsr(*cs.t, base);
      std::fill(y.begin(), y.end(), std::nan(""));
      multiplyHv_csr(ctx, base, 8, c.val.data(), c.start.data(), c.col.data(), x.data(), y.data());
      expectVecNear(y, expect);
      std::fill(y.begin(), y.end(), std::nan(""));
      multiplyHv_csr64(ctx, base, 1, 8, nullptr, c.val.data(), c.start.data(), c.col64.data(), x.data(), y.data());
      expectVecNear(y, expect);
      // Over compressed rows with the coordinate form's operations: the
      // very result of the coordinate form on the same entries in row order.
      std::fill(y.begin(), y.end(), std::nan(""));
      multiplyHv_rows(ctx, base, 8, c.val.data(), c.start.data(), c.col.data(), x.data(), y.data());
      expectVecNear(y, expect);
      // Floating-point sums depend on the order of additions. Exact equality therefore needs the
      // coordinate form to run over the byRow order that toCsr used, not over the entries as cs.t
      // lists them.
      const Coo s = byRow(*cs.t);
      const auto sr = shifted(s.r, base), sc = shifted(s.c, base);
      std::vector<double> coo(8);
      multiplyHv(ctx, base, 8, s.nnz(), s.v.data(), sr.data(), sc.data(), x.data(), coo.data());
      EXPECT_EQ(y, coo);
    }
  }
  // The accumulate form adds: twice onto zero is twice the product.
  std::vector<double> y(8, 0.0), twice(expect);
  for (auto& t : twice) t *= 2.0;
  // y has to start at zero and is not reset between the two calls, since this form keeps what is
  // already there.
  multiplyHvAdd(ctx, 0, 8, upper.nnz(), upper.v.data(), upper.r.data(), upper.c.data(), x.data(), y.data());
  multiplyHvAdd(ctx, 0, 8, upper.nnz(), upper.v.data(), upper.r.data(), upper.c.data(), x.data(), y.data());
  expectVecNear(y, twice);
}

// Wide compressed-row products of an empty matrix, or with no rows or
// columns, return zeros.
TEST_F(SparseProducts, EmptyWideProductsGiveZero) {
  // All starts are equal, so no row covers the single entry in col and val; using it anyway would
  // give a nonzero result.
  const std::vector<nnzint> start{0, 0, 0};
  const std::vector<int64_t> col{0};
  const std::vector<double> val{1.0}, x{1.0, 2.0};
  std::vector<double> y(2, std::nan(""));
  multiplyAv_csr64(ctx, 0, 1, 2, 2, 0, nullptr, val.data(), start.data(), col.data(), x.data(), y.data());
  EXPECT_EQ(y, std::vector<double>(2, 0.0));
  std::fill(y.begin(), y.end(), std::nan(""));
  multiplyATv_csr64(ctx, 0, 1, 2, 2, 0, nullptr, val.data(), start.data(), col.data(), x.data(), y.data());
  EXPECT_EQ(y, std::vector<double>(2, 0.0));
  std::fill(y.begin(), y.end(), std::nan(""));
  // This form takes no entry count, so only the starts tell it that the matrix is empty.
  multiplyHv_csr64(ctx, 0, 1, 2, nullptr, val.data(), start.data(), col.data(), x.data(), y.data());
  EXPECT_EQ(y, std::vector<double>(2, 0.0));
}

// In debug mode every family counts its calls; otherwise nothing is counted.
TEST_F(SparseProducts, DebugModeCountsCalls) {
  const Coo a = randomCoo(3, 3, 5, 2);
  const std::vector<double> x(3, 1.0);
  std::vector<double> y(3);
  multiplyAv(ctx, 0, 3, 3, a.nnz(), a.v.data(), a.r.data(), a.c.data(), x.data(), y.data());
  EXPECT_EQ(ctx->avProductCount, 0);
  ctx->debug = 1;
  multiplyAv(ctx, 0, 3, 3, a.nnz(), a.v.data(), a.r.data(), a.c.data(), x.data(), y.data());
  multiplyATv(ctx, 0, 3, 3, a.nnz(), a.v.data(), a.r.data(), a.c.data(), x.data(), y.data());
  multiplyHv(ctx, 0, 3, a.nnz(), a.v.data(), a.r.data(), a.c.data(), x.data(), y.data());
  multiplyHvAdd(ctx, 0, 3, a.nnz(), a.v.data(), a.r.data(), a.c.data(), x.data(), y.data());
  // The call made before debug was set is not counted, hence 1 and not 2.
  EXPECT_EQ(ctx->avProductCount, 1);
  EXPECT_EQ(ctx->atvProductCount, 1);
  // multiplyHv and multiplyHvAdd share this counter, so one call of each makes 2.
  EXPECT_EQ(ctx->hvProductCount, 2);
}

TEST_F(SparseProducts, PrintersWriteEntriesAndRows) {
  const std::vector<int32_t> r{0, 2}, c{1, 0};
  const std::vector<double> v{1.5, -2.0};
  displayCooMat(ctx, 2, v.data(), r.data(), c.data());
  const std::string sep = "========================================\n";
  EXPECT_EQ(cap.text, sep + "row=0, col=1, val=1.500000\nrow=2, col=0, val=-2.000000\n" + sep);
  cap.text.clear();
  const std::vector<double> d{1, 2, 3, 4};
  // The 4 is the number of values and the 2 the number per line, which gives two lines. A space
  // follows each value, the last of a line included, and the expected text depends on it.
  displayCooMatBis(ctx, 4, 2, d.data());
  EXPECT_EQ(cap.text, sep + "1.000000 2.000000 \n3.000000 4.000000 \n" + sep);
}
