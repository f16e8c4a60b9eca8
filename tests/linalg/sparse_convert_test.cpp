/*
 * Checks the conversions from coordinate entries to compressed rows and columns, the expansion of
 * a symmetric triangle to full storage, and the row norms. plainCrs and lowMemCrs each run one
 * conversion and move the values through the map it returns, so tests can compare the resulting
 * arrays directly although the two maps point in opposite directions. Text printed through the
 * shared context gathers in cap.text until a test clears it. Expected results are worked by hand
 * or come from a dense reference.
 */
#include <string>

#include "linalg/sparse_convert.h"
#include "linalg/sparse_test_helpers.h"

namespace {

using SparseConvert = SparseContext;

// Row i holds positions start[i] up to but not including start[i + 1] of idx and val; an empty row
// has two equal starts.
struct Converted {
  std::vector<nnzint> start;
  std::vector<int32_t> idx;
  std::vector<double> val;
};

// Plain and low-memory conversions of one matrix, values moved each by its
// own map convention.
Converted plainCrs(UM_context* ctx, const Coo& a, int* rc = nullptr, int dup = 0) {
  Converted o;
  // The -1 fill makes a start or index that the conversion leaves unwritten show up in the
  // comparisons.
  o.start.assign(a.m + 1, -1);
  o.idx.assign(a.nnz(), -1);
  o.val.assign(a.nnz(), 0.0);
  std::vector<nnzint> map(a.nnz());
  nnzint cnt = -1;
  const int r = coordinateToCRS(ctx, 0, dup, a.m, a.n, a.nnz(), a.r.data(), a.c.data(), &cnt, o.start.data(),
                                o.idx.data(), map.data());
  if (rc) *rc = r;
  EXPECT_EQ(cnt, a.nnz());
  // This map goes from input to output: entry k lands at position map[k].
  for (int64_t k = 0; k < a.nnz(); ++k) o.val[map[k]] = a.v[k];
  return o;
}

Converted lowMemCrs(UM_context* ctx, const Coo& a, int sort, int dup = 0) {
  Converted o;
  o.start.assign(a.m + 1, -1);
  o.idx.assign(a.nnz(), -1);
  o.val.assign(a.nnz(), 0.0);
  std::vector<nnzint> map(a.nnz());
  const std::vector<int64_t> r(a.r.begin(), a.r.end()), c(a.c.begin(), a.c.end());
  nnzint cnt = -1;
  coordinateToCRSLowMem(ctx, sort, dup, a.m, a.n, a.nnz(), r.data(), c.data(), &cnt, o.start.data(), o.idx.data(),
                        map.data());
  EXPECT_EQ(cnt, a.nnz());
  // This map goes the other way: position p takes its value from input entry map[p]. Mixing up the
  // two conventions stays in range but misplaces values.
  for (int64_t p = 0; p < a.nnz(); ++p) o.val[p] = a.v[map[p]];
  return o;
}

// Entries given column by column, no repeated position.
Coo byColumns(int m, int n, unsigned seed) {
  Coo a;
  a.m = m;
  a.n = n;
  // At the sizes used here 1 + i + 0.01 j differs for each position, so a misplaced entry changes
  // the value array. Column order lets a conversion that keeps input order within a row yield
  // ascending rows.
  std::mt19937 g(seed);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i)
      if (g() % 3 == 0) a.add(i, j, 1.0 + i + 0.01 * j);
  return a;
}

}  // namespace

// Plain and low-memory maps give identical compressed rows and value arrays;
// rows come out ascending; compressed columns alike.
TEST_F(SparseConvert, PlainAndLowMemoryAgree) {
  const Coo a = byColumns(9, 11, 4);
  const Converted p = plainCrs(ctx, a), l = lowMemCrs(ctx, a, 1);
  EXPECT_EQ(p.start, l.start);
  EXPECT_EQ(p.idx, l.idx);
  EXPECT_EQ(p.val, l.val);
  for (int i = 0; i < a.m; ++i)
    for (nnzint q = p.start[i] + 1; q < p.start[i + 1]; ++q) EXPECT_LT(p.idx[q - 1], p.idx[q]);

  std::vector<nnzint> cs1(a.n + 1), cs2(a.n + 1), map1(a.nnz()), map2(a.nnz());
  std::vector<int32_t> ri1(a.nnz()), ri2(a.nnz());
  const std::vector<int64_t> r64(a.r.begin(), a.r.end()), c64(a.c.begin(), a.c.end());
  nnzint cnt = 0;
  EXPECT_EQ(coordinateToCCS(ctx, 0, 1, a.m, a.n, a.nnz(), a.r.data(), a.c.data(), &cnt, ri1.data(), cs1.data(),
                            map1.data()), 0);
  coordinateToCCSLowMem(ctx, 1, 1, a.m, a.n, a.nnz(), r64.data(), c64.data(), &cnt, ri2.data(), cs2.data(),
                        map2.data());
  EXPECT_EQ(cs1, cs2);
  EXPECT_EQ(ri1, ri2);
  std::vector<double> v1(a.nnz()), v2(a.nnz());
  for (int64_t k = 0; k < a.nnz(); ++k) v1[map1[k]] = a.v[k];
  for (int64_t q = 0; q < a.nnz(); ++q) v2[q] = a.v[map2[q]];
  EXPECT_EQ(v1, v2);
  EXPECT_TRUE(cap.text.empty());
}

// A row arriving as 1, 3, 2: sorted with sorting on (map permuted alike),
// input order kept with sorting off.
TEST_F(SparseConvert, LowMemorySortsOnlyWhenAsked) {
  Coo a;
  a.m = 2;
  a.n = 4;
  a.add(1, 1, 10.0);
  a.add(0, 0, 5.0);
  a.add(1, 3, 30.0);
  a.add(1, 2, 20.0);
  // Row 1 receives input entries 0, 2 and 3 with columns 1, 3, 2. The whole map is 1, 0, 3, 2 when
  // sorted and 1, 0, 2, 3 when not, which gives the value arrays below.
  const Converted s = lowMemCrs(ctx, a, 1), u = lowMemCrs(ctx, a, 0);
  EXPECT_EQ(s.start, (std::vector<nnzint>{0, 1, 4}));
  EXPECT_EQ(s.idx, (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(s.val, (std::vector<double>{5.0, 10.0, 20.0, 30.0}));
  EXPECT_EQ(u.idx, (std::vector<int32_t>{0, 1, 3, 2}));
  EXPECT_EQ(u.val, (std::vector<double>{5.0, 10.0, 30.0, 20.0}));
}

// A repeated position: the plain variant used to end the process; it now
// prints its line and returns -1 with a complete conversion. The low-memory
// variant prints one line per neighbouring pair and completes.
TEST_F(SparseConvert, DuplicatesAreReportedNotFatal) {
  Coo a;
  a.m = a.n = 3;
  a.add(0, 1, 1.0);
  a.add(2, 2, 2.0);
  a.add(0, 1, 3.0);
  a.add(0, 1, 4.0);
  int rc = 0;
  // Position (0, 1) occurs three times. All copies stay, in input order with values 1, 3, 4, and
  // row 1 is empty, hence the starts 0, 3, 3, 4.
  const Converted p = plainCrs(ctx, a, &rc, 1);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(cap.text, "TBD: Add handling for duplicate entries (0/1)\n");
  EXPECT_EQ(p.start, (std::vector<nnzint>{0, 3, 3, 4}));
  EXPECT_EQ(p.val, (std::vector<double>{1.0, 3.0, 4.0, 2.0}));
  cap.text.clear();
  lowMemCrs(ctx, a, 1, 1);
  // Three equal entries side by side form two neighbouring pairs, hence two lines.
  EXPECT_EQ(cap.text, "TBD: Handle Duplicate entry!\nTBD: Handle Duplicate entry!\n");
}

TEST_F(SparseConvert, EmptyMatrixGivesZeroStarts) {
  Coo a;
  a.m = 3;
  a.n = 2;
  // Both helpers prefill the starts with -1, so the m + 1 = 4 zeros must be written by the
  // conversion.
  EXPECT_EQ(plainCrs(ctx, a).start, std::vector<nnzint>(4, 0));
  EXPECT_EQ(lowMemCrs(ctx, a, 1).start, std::vector<nnzint>(4, 0));
}

// Triangle expansion: the worked example, a diagonal matrix, a random upper
// triangle against the dense matrix, and a row without its diagonal.
TEST_F(SparseConvert, TriangleExpansion) {
  struct Case {
    const char* name;
    int n;
    std::vector<nnzint> start;
    std::vector<int32_t> col;
  };
  std::vector<Case> cases = {
      {"worked example", 2, {0, 2, 3}, {0, 1, 1}},
      {"diagonal", 3, {0, 1, 2, 3}, {0, 1, 2}},
      {"missing diagonal", 3, {0, 2, 3, 4}, {1, 2, 2, 2}},
  };
  {
    // Random upper triangle with every diagonal present, rows ascending.
    Case r{"random", 7, {0}, {}};
    std::mt19937 g(3);
    for (int i = 0; i < 7; ++i) {
      for (int j = i; j < 7; ++j)
        if (j == i || g() % 3 == 0) r.col.push_back(j);
      r.start.push_back(static_cast<nnzint>(r.col.size()));
    }
    cases.push_back(r);
  }
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    const int n = cs.n;
    std::vector<int32_t> len(n);
    for (int i = 0; i < n; ++i) len[i] = static_cast<int32_t>(cs.start[i + 1] - cs.start[i]);
    std::vector<double> tv(cs.col.size());
    for (size_t k = 0; k < tv.size(); ++k) tv[k] = 1.0 + k;
    Coo t;
    t.m = t.n = n;
    for (int i = 0; i < n; ++i)
      for (nnzint p = cs.start[i]; p < cs.start[i + 1]; ++p) t.add(i, cs.col[p], tv[p]);
    const std::vector<double> full = denseSym(t);
    // An off-diagonal entry appears twice in full storage and a diagonal one once, so twice the
    // triangle's count is enough room. The worked example uses 4 of its 6 slots: values 1, 2, 3
    // become the rows (1, 2) and (2, 3).
    std::vector<int32_t> flen(n), fcol(2 * cs.col.size());
    std::vector<nnzint> fstart(n + 1);
    triToFullStructure(ctx, n, len.data(), cs.start.data(), cs.col.data(), flen.data(), fstart.data(), fcol.data());
    std::vector<double> fval(fcol.size());
    // The values pass reads the fstart written by the structure pass, so it has to come second.
    triToFullValues(ctx, n, cs.start.data(), cs.col.data(), tv.data(), fstart.data(), fval.data());
    Coo f;
    f.m = f.n = n;
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(flen[i], fstart[i + 1] - fstart[i]);
      for (nnzint p = fstart[i]; p < fstart[i + 1]; ++p) {
        f.add(i, fcol[p], fval[p]);
        if (p > fstart[i]) {
          EXPECT_LT(fcol[p - 1], fcol[p]);  // ascending rows
        }
      }
    }
    // The result stores both triangles, so it is read as a general matrix, while the input
    // triangle was mirrored by denseSym.
    EXPECT_EQ(dense(f), full);
  }
}

TEST_F(SparseConvert, RowNorms) {
  const Coo a = randomCoo(5, 4, 14, 6);
  std::vector<double> n1(5), n2a(5), n2b(5);
  std::vector<int32_t> r1(a.r);
  for (auto& r : r1) r += 1;
  // The 1-norm call gets one-based rows and no base argument; the 2-norm calls name their base and
  // must agree exactly.
  computeMatrixRowNorms1(ctx, 5, a.nnz(), a.v.data(), r1.data(), nullptr, n1.data());
  computeMatrixRowNorms2(ctx, 0, 5, a.nnz(), a.v.data(), a.r.data(), nullptr, n2a.data());
  computeMatrixRowNorms2(ctx, 1, 5, a.nnz(), a.v.data(), r1.data(), nullptr, n2b.data());
  EXPECT_EQ(n2a, n2b);
  for (int i = 0; i < 5; ++i) {
    double s1 = 0.0, s2 = 0.0;  // per entry, as stored: repeated positions count separately
    // Values 3 and -4 stored at one position give norms 7 and 5 here, where a merged entry would
    // give 1 for both.
    for (int64_t k = 0; k < a.nnz(); ++k) {
      if (a.r[k] != i) continue;
      s1 += std::fabs(a.v[k]);
      s2 += a.v[k] * a.v[k];
    }
    EXPECT_TRUE(near(n1[i], s1));
    EXPECT_TRUE(near(n2a[i], std::sqrt(s2)));
  }
}
