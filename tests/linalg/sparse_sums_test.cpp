/*
 * Checks the kernels that form A + B on upper triangles, A^T A with optional row weights, and
 * triangle extraction, against slow references built straight from coordinate lists. The sum and
 * product tests first ask a kernel for the entry count, size the output arrays by it, then fill
 * them. Mode 0 delivers the pattern and mode 1 the values for a pattern already made, while the
 * sums also use mode 2, which delivers both in one call. Values are then compared through dense
 * matrices, and patterns entry by entry where the output order is part of the contract.
 */
#include <set>
#include <string>
#include <utility>

#include "linalg/sparse_sums.h"
#include "linalg/sparse_test_helpers.h"

namespace {

using SparseSums = SparseContext;

// An upper triangle of order n, grouped by row, with repeated positions.
Coo upperTriangle(int n, int nnz, unsigned seed) {
  Coo raw = randomCoo(n, n, nnz, seed), t;
  t.m = t.n = n;
  for (int64_t k = 0; k < raw.nnz(); ++k) {
    // Folding an entry below the diagonal onto its mirror, such as (3, 1) to (1, 3), can make
    // further repeats beyond those randomCoo plants, so the merging of duplicates gets exercised.
    t.add(std::min(raw.r[k], raw.c[k]), std::max(raw.r[k], raw.c[k]), raw.v[k]);
  }
  // The sort is stable, so entries of one row keep their input order; the first-occurrence order
  // that expectedPattern derives depends on that.
  return byRow(t);
}

// The pattern the order rule asks for: per row A's columns (first
// occurrence), then B's new ones, in input order.
std::vector<std::pair<int, int>> expectedPattern(const Coo& a, const Coo& b) {
  std::vector<std::pair<int, int>> out;
  for (int i = 0; i < a.n; ++i) {
    // One set serves both matrices within a row, so a column of B is appended only if A did not
    // already bring it, and repeats inside either matrix drop out too.
    std::set<int> seen;
    for (const Coo* t : {&a, &b}) {
      for (int64_t k = 0; k < t->nnz(); ++k) {
        if (t->r[k] == i && seen.insert(t->c[k]).second) out.emplace_back(i, t->c[k]);
      }
    }
  }
  return out;
}

// Upper-triangle positions where some row of A holds both columns.
std::set<std::pair<int, int>> ataPattern(const Coo& a) {
  std::set<std::pair<int, int>> s;
  // The pair p == q is included, so every column that holds an entry gets its diagonal position.
  // The set removes repeats and iterates by row, then column, which lets the tests walk it in step
  // with the kernel's output.
  for (int64_t p = 0; p < a.nnz(); ++p)
    for (int64_t q = 0; q < a.nnz(); ++q)
      if (a.r[p] == a.r[q] && a.c[p] <= a.c[q]) s.emplace(a.c[p], a.c[q]);
  return s;
}

// Sums d[r][i] * d[r][j] * w[r] over the rows r, with weight 1 when w is null. The result is the
// full square matrix, of which the callers read only upper positions; dense() has already added up
// repeated entries.
std::vector<double> denseAtDa(const Coo& a, const std::vector<double>* w) {
  const std::vector<double> d = dense(a);
  std::vector<double> p(static_cast<size_t>(a.n) * a.n, 0.0);
  for (int r = 0; r < a.m; ++r)
    for (int i = 0; i < a.n; ++i)
      for (int j = 0; j < a.n; ++j)
        p[static_cast<size_t>(i) * a.n + j] +=
            d[static_cast<size_t>(r) * a.n + i] * d[static_cast<size_t>(r) * a.n + j] * (w ? (*w)[r] : 1.0);
  return p;
}

}  // namespace

// The worked order rule: A's row 0 holds columns 2, 0, 2 and B's row 0
// holds 1, 0 -> row 0 of the sum is 2, 0, 1 with merged values.
TEST_F(SparseSums, SumFollowsOrderRuleAndMergesDuplicates) {
  Coo a, b;
  a.m = a.n = b.m = b.n = 3;
  a.add(0, 2, 1.0);
  a.add(0, 0, 2.0);
  a.add(0, 2, 4.0);
  a.add(2, 2, 8.0);
  b.add(0, 1, 16.0);
  b.add(0, 0, 32.0);
  b.add(1, 1, 64.0);  // a row only B holds
  // Five positions are expected: three in row 0, the one that only B has in row 1, and the one
  // that only A has in row 2.
  nnzint cnt = 0;
  getNnzAplusBsym(ctx, 3, a.nnz(), a.r.data(), a.c.data(), b.nnz(), b.r.data(), b.c.data(), &cnt);
  ASSERT_EQ(cnt, 5);
  std::vector<int32_t> r(5), c(5);
  std::vector<double> v(5);
  addAplusBsym(ctx, 2, 3, a.nnz(), a.r.data(), a.c.data(), a.v.data(), b.nnz(), b.r.data(), b.c.data(),
               b.v.data(), 5, r.data(), c.data(), v.data());
  EXPECT_EQ(r, (std::vector<int32_t>{0, 0, 0, 1, 2}));
  EXPECT_EQ(c, (std::vector<int32_t>{2, 0, 1, 1, 2}));
  // Column 2 of row 0 merges 1 + 4 = 5 and column 0 merges 2 + 32 = 34. The inputs are distinct
  // powers of two, so a sum shows exactly which terms went into it and can be compared without
  // tolerance.
  EXPECT_EQ(v, (std::vector<double>{5.0, 34.0, 16.0, 64.0, 8.0}));
}

// Random triangles: count, pattern (order rule), values against the dense
// sum; mode 0 leaves values alone, mode 1 leaves the pattern alone and
// writes each value where mode 0 put it; the PARDISO form agrees.
TEST_F(SparseSums, ModesAndFormsAgreeWithDenseSum) {
  const Coo a = upperTriangle(12, 40, 3), b = upperTriangle(12, 35, 4);
  nnzint cnt = 0;
  getNnzAplusBsym(ctx, 12, a.nnz(), a.r.data(), a.c.data(), b.nnz(), b.r.data(), b.c.data(), &cnt);
  const auto expect = expectedPattern(a, b);
  ASSERT_EQ(cnt, static_cast<nnzint>(expect.size()));
  const int nz = static_cast<int>(cnt);
  // The fills -7 and 123.0 are markers: -7 cannot be a valid index, and an untouched 123.0 shows
  // that mode 0 wrote no values.
  std::vector<int32_t> r(nz, -7), c(nz, -7);
  std::vector<double> v(nz, 123.0);
  addAplusBsym(ctx, 0, 12, a.nnz(), a.r.data(), a.c.data(), nullptr, b.nnz(), b.r.data(), b.c.data(), nullptr, nz,
               r.data(), c.data(), v.data());
  EXPECT_EQ(v, std::vector<double>(nz, 123.0));
  for (int k = 0; k < nz; ++k) EXPECT_EQ(std::make_pair(r[k], c[k]), expect[k]) << "position " << k;
  // Mode 1 gets fresh marker arrays for the pattern, while its values go into v and are paired
  // below with r and c from mode 0. That pairing holds only if both modes use the same positions.
  std::vector<int32_t> r1(nz, -7), c1(nz, -7);
  addAplusBsym(ctx, 1, 12, a.nnz(), a.r.data(), a.c.data(), a.v.data(), b.nnz(), b.r.data(), b.c.data(),
               b.v.data(), nz, r1.data(), c1.data(), v.data());
  EXPECT_EQ(r1, std::vector<int32_t>(nz, -7));
  Coo sum;
  sum.m = sum.n = 12;
  for (int k = 0; k < nz; ++k) sum.add(r[k], c[k], v[k]);
  // Appending B's entries to A's is enough for a reference, because dense() sums repeated
  // positions.
  Coo both = a;
  for (int64_t k = 0; k < b.nnz(); ++k) both.add(b.r[k], b.c[k], b.v[k]);
  expectVecNear(dense(sum), dense(both));

  std::vector<nnzint> start(13, -1);
  std::vector<int64_t> col(nz, -1);
  std::vector<double> pv(nz, 0.0);
  addAplusBsymPARD(ctx, 2, 12, a.nnz(), a.r.data(), a.c.data(), a.v.data(), b.nnz(), b.r.data(), b.c.data(),
                   b.v.data(), nz, start.data(), col.data(), pv.data());
  EXPECT_EQ(start[12], cnt);
  // The flat index p can address expect directly because that list is grouped by ascending row,
  // just like the compressed rows.
  for (int i = 0; i < 12; ++i)
    for (nnzint p = start[i]; p < start[i + 1]; ++p) EXPECT_EQ(std::make_pair(i, static_cast<int>(col[p])), expect[p]);
  EXPECT_EQ(pv, v);
}

// With B equal to A, B brings no new column, so the pattern is that of A with repeats merged and
// each value doubles.
TEST_F(SparseSums, EqualTrianglesDoubleAndEmptySumHasZeroStarts) {
  const Coo a = upperTriangle(6, 15, 9);
  nnzint cnt = 0;
  getNnzAplusBsym(ctx, 6, a.nnz(), a.r.data(), a.c.data(), a.nnz(), a.r.data(), a.c.data(), &cnt);
  std::vector<int32_t> r(cnt), c(cnt);
  std::vector<double> v(cnt);
  addAplusBsym(ctx, 2, 6, a.nnz(), a.r.data(), a.c.data(), a.v.data(), a.nnz(), a.r.data(), a.c.data(),
               a.v.data(), static_cast<int>(cnt), r.data(), c.data(), v.data());
  Coo s;
  s.m = s.n = 6;
  for (nnzint k = 0; k < cnt; ++k) s.add(r[k], c[k], v[k]);
  std::vector<double> twice = dense(a);
  for (auto& x : twice) x *= 2.0;
  expectVecNear(dense(s), twice);

  // With no entries at all and null arrays, the n + 1 = 5 row starts must still be written, which
  // the -1 fill makes visible.
  std::vector<nnzint> start(5, -1);
  addAplusBsymPARD(ctx, 2, 4, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, start.data(), nullptr,
                   nullptr);
  EXPECT_EQ(start, std::vector<nnzint>(5, 0));
}

// A^T A and A^T D A over compressed rows: the upper pattern equals the dense
// one, rows and columns ascending; mode-1 values land at mode-0 positions.
TEST_F(SparseSums, AtaOverRowsMatchesDense) {
  const Coo a = byRow(randomCoo(10, 7, 30, 21));
  std::vector<nnzint> start(a.m + 1, 0);
  // Counts go one slot late so that the running sum turns them into row starts: rows of 2, 0 and 3
  // entries give 0, 2, 2, 5.
  for (int64_t k = 0; k < a.nnz(); ++k) ++start[a.r[k] + 1];
  for (int i = 0; i < a.m; ++i) start[i + 1] += start[i];
  const std::vector<int64_t> col64(a.c.begin(), a.c.end());
  nnzint cnt = -1;
  ASSERT_EQ(getNnzATA_CSR(ctx, a.m, a.n, a.nnz(), start.data(), nullptr, col64.data(), &cnt), 0);
  const auto pattern = ataPattern(a);
  ASSERT_EQ(cnt, static_cast<nnzint>(pattern.size()));
  std::vector<int32_t> r(cnt), c(cnt);
  std::vector<double> v(cnt, 0.0);
  ASSERT_EQ(multiplyATA_CSR(ctx, 0, a.m, a.n, a.nnz(), a.v.data(), start.data(), nullptr, col64.data(), nullptr,
                            cnt, r.data(), c.data(), v.data()), 0);
  auto it = pattern.begin();
  for (nnzint k = 0; k < cnt; ++k, ++it) EXPECT_EQ(std::make_pair(r[k], c[k]), *it);
  std::vector<double> w(a.m);
  // Different weights per row make a weight applied to the wrong row show up in the values.
  for (int i = 0; i < a.m; ++i) w[i] = 0.5 + i;
  const std::vector<double>* choices[] = {nullptr, &w};
  for (const std::vector<double>* weights : choices) {
    SCOPED_TRACE(weights ? "A^T D A" : "A^T A");
    // On the second pass v still holds the unweighted product, so the comparison succeeds only if
    // mode 1 overwrites old values instead of adding to them.
    multiplyATA_CSR(ctx, 1, a.m, a.n, a.nnz(), a.v.data(), start.data(), nullptr, col64.data(),
                    weights ? weights->data() : nullptr, cnt, r.data(), c.data(), v.data());
    const std::vector<double> ref = denseAtDa(a, weights);
    for (nnzint k = 0; k < cnt; ++k)
      EXPECT_TRUE(near(v[k], ref[static_cast<size_t>(r[k]) * a.n + c[k]])) << "position " << k;
  }
  // Zero rows are valid input: the call returns 0 and replaces the -1 with a count of 0.
  nnzint zero = -1;
  EXPECT_EQ(getNnzATA_CSR(ctx, 0, a.n, 0, start.data(), nullptr, col64.data(), &zero), 0);
  EXPECT_EQ(zero, 0);
}

// The internal compressed-column route: same counts, an empty column keeps
// its diagonal (value 0), values at the positions of its own mode 0.
TEST_F(SparseSums, AtaOverColumnsMatchesDense) {
  Coo a = randomCoo(8, 6, 20, 8);
  for (int64_t k = 0; k < a.nnz(); ++k)
    if (a.c[k] == 4) a.c[k] = 5;  // column 4 stays empty
  // Compressed columns with ascending rows and no repeated position.
  std::set<std::pair<int, int>> seen;
  Coo cc;
  cc.m = a.m;
  cc.n = a.n;
  // Looping over column, then row, gives the order compressed columns need. Of a repeated position
  // only the first value is kept, not the sum; the reference below is built from cc as well, so
  // both sides see the same matrix.
  for (int j = 0; j < a.n; ++j)
    for (int i = 0; i < a.m; ++i)
      for (int64_t k = 0; k < a.nnz(); ++k)
        if (a.c[k] == j && a.r[k] == i && seen.emplace(i, j).second) cc.add(i, j, a.v[k]);
  std::vector<nnzint> cstart(a.n + 1, 0);
  for (int64_t k = 0; k < cc.nnz(); ++k) ++cstart[cc.c[k] + 1];
  for (int j = 0; j < a.n; ++j) cstart[j + 1] += cstart[j];
  auto pattern = ataPattern(cc);
  // ataPattern finds no row holding column 4, so the diagonal entry the kernel keeps for an empty
  // column is added by hand.
  pattern.emplace(4, 4);
  nnzint cnt = 0;
  getNnzATA_CSC(ctx, cc.m, cc.n, cc.nnz(), cc.r.data(), cstart.data(), &cnt);
  ASSERT_EQ(cnt, static_cast<nnzint>(pattern.size()));
  std::vector<int32_t> r(cnt), c(cnt);
  nnzint cnt2 = 0;
  getATAstructure_CSC(ctx, cc.m, cc.n, cc.nnz(), cc.r.data(), cstart.data(), &cnt2, r.data(), c.data());
  ASSERT_EQ(cnt2, cnt);
  auto it = pattern.begin();
  for (nnzint k = 0; k < cnt; ++k, ++it) EXPECT_EQ(std::make_pair(r[k], c[k]), *it);

  std::vector<int32_t> r0(cnt), c0(cnt);
  std::vector<double> v(cnt, 5.0);
  multiplyATA_CSC(ctx, 0, cc.m, cc.n, cc.nnz(), cc.v.data(), cc.r.data(), cstart.data(), cnt, r0.data(), c0.data(),
                  v.data());
  EXPECT_EQ(v, std::vector<double>(cnt, 0.0));  // cleared in every mode
  // Mode 0 is held here to the right set of positions but not to an order, so the values below are
  // looked up through r0 and c0 rather than through r and c.
  std::set<std::pair<int, int>> got;
  for (nnzint k = 0; k < cnt; ++k) got.emplace(r0[k], c0[k]);
  EXPECT_EQ(got, pattern);
  multiplyATA_CSC(ctx, 1, cc.m, cc.n, cc.nnz(), cc.v.data(), cc.r.data(), cstart.data(), cnt, r0.data(), c0.data(),
                  v.data());
  const std::vector<double> ref = denseAtDa(cc, nullptr);
  for (nnzint k = 0; k < cnt; ++k) EXPECT_TRUE(near(v[k], ref[static_cast<size_t>(r0[k]) * cc.n + c0[k]]));
}

// Coordinates with row <= column stay, in input order: (0,1), (1,1) and (1,3) with values 1, 3 and
// 4, while (2,0) and (3,2) go. The outputs have room for all five entries, and only the first kept
// ones are compared.
TEST_F(SparseSums, TriangleExtraction) {
  const std::vector<int64_t> rows{0, 2, 1, 1, 3}, cols{1, 0, 1, 3, 2};
  const std::vector<double> vals{1, 2, 3, 4, 5};
  std::vector<double> ov(5);
  std::vector<int32_t> orow(5), ocol(5);
  nnzint kept = 0;
  extractUpperTriangleCoo(ctx, vals.data(), rows.data(), cols.data(), ov.data(), orow.data(), ocol.data(), 5, &kept);
  ASSERT_EQ(kept, 3);
  EXPECT_EQ(std::vector<double>(ov.begin(), ov.begin() + 3), (std::vector<double>{1, 3, 4}));
  EXPECT_EQ(std::vector<int32_t>(ocol.begin(), ocol.begin() + 3), (std::vector<int32_t>{1, 1, 3}));

  // 1-based 3x3 compressed columns: col 0 rows {1,2,3}, col 1 rows {1,3}, col 2 rows {2}.
  const std::vector<int64_t> cs{1, 4, 6, 7}, ri{1, 2, 3, 1, 3, 2};
  const std::vector<double> cv{10, 20, 30, 40, 50, 60};
  std::vector<nnzint> ocs(4);
  std::vector<int32_t> ori(6);
  // Rows on or below the diagonal stay, and the output remains 1-based. The first column keeps
  // rows 1, 2, 3, the second only row 3 and the last nothing, so the starts are 1, 4, 5, 5, with
  // the repeated 5 marking an empty column.
  extractLowerTriangleCcsPattern(ctx, 3, 6, cs.data(), ri.data(), ocs.data(), ori.data(), &kept);
  ASSERT_EQ(kept, 4);
  EXPECT_EQ(ocs, (std::vector<nnzint>{1, 4, 5, 5}));
  EXPECT_EQ(std::vector<int32_t>(ori.begin(), ori.begin() + 4), (std::vector<int32_t>{1, 2, 3, 3}));
  std::vector<double> olv(6, 0.0);
  // The values come from a separate call that must apply the same selection as the pattern call:
  // 40 (row 1, second column) and 60 (row 2, third column) lie above the diagonal and drop out.
  extractLowerTriangleCcsValues(ctx, 3, 6, cs.data(), ri.data(), cv.data(), olv.data());
  EXPECT_EQ(std::vector<double>(olv.begin(), olv.begin() + 4), (std::vector<double>{10, 20, 30, 50}));
}
