// The layer's copy of an analysed pattern: the own LDL^T gives the pattern
// back from its analysis, so the layer drops its copy there; what it gives
// back must be the pattern the layer normalised, entry for entry, or the
// reuse of an analysis, the sharing of an ordering and refinement would
// read a wrong matrix.
#include <string>
#include <utility>

#include "linalg/sparse_test_helpers.h"
#include "linalg/symindef_solver.h"

namespace {

using SymIndefPatternCopy = SparseContext;

struct PatternCase {
  std::string name;
  int n;
  std::vector<std::pair<int, int>> entries;  // 0-based, as the caller gives them
};

std::vector<PatternCase> patternCases() {
  std::vector<PatternCase> cs;
  cs.push_back({"upper triangle", 4, {{0, 0}, {0, 2}, {1, 1}, {1, 3}, {2, 2}, {3, 3}}});
  cs.push_back({"lower and mixed", 5, {{4, 0}, {0, 0}, {2, 1}, {1, 1}, {3, 3}, {2, 2}, {4, 4}, {1, 4}}});
  cs.push_back({"repeats and mirrors", 3, {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 1}, {2, 2}, {2, 2}}});
  cs.push_back({"out of range skipped", 4, {{0, 0}, {5, 1}, {1, 1}, {2, -1}, {2, 2}, {3, 0}, {3, 3}, {4, 4}}});
  {
    PatternCase grid{"grid", 36, {}};
    for (int i = 0; i < 36; ++i) {
      grid.entries.emplace_back(i, i);
      if (i % 6 != 5) grid.entries.emplace_back(i + 1, i);
      if (i + 6 < 36) grid.entries.emplace_back(i, i + 6);
    }
    cs.push_back(grid);
  }
  return cs;
}

// A diagonally dominant matrix on the pattern (repeats add up).
std::vector<double> valuesOn(const PatternCase& pc) {
  std::vector<double> v;
  for (const auto& e : pc.entries) v.push_back(e.first == e.second ? 10.0 + e.first : 0.5 + 0.1 * e.second);
  return v;
}

SymIndefControl control(int backend, int refine) {
  SymIndefControl c;
  symindefDefaultControl(&c, 7);
  c.backend = backend;
  c.refineSteps = refine;
  return c;
}

}  // namespace

// Every back end and refinement setting ends with the same pattern in the
// record (given back where it was dropped), the in-range entries as
// (min + 1, max + 1) in the caller's order; only the own LDL^T without
// refinement holds none between the analysis and the release.
TEST_F(SymIndefPatternCopy, PatternGivenBackIsTheNormalisedOne) {
  const struct {
    const char* name;
    int backend, refine;
    bool copyKept;
  } settings[] = {{"ldlt", SYMINDEF_BACKEND_LDLT, 0, false},
                  {"ldlt refining", SYMINDEF_BACKEND_LDLT, 2, true},
                  {"mumps", SYMINDEF_BACKEND_MUMPS, 0, true}};
  for (const PatternCase& pc : patternCases()) {
    SCOPED_TRACE(pc.name);
    std::vector<int32_t> rows, cols, wantI, wantJ;
    for (const auto& e : pc.entries) {
      rows.push_back(e.first);
      cols.push_back(e.second);
      if (e.first < 0 || e.first >= pc.n || e.second < 0 || e.second >= pc.n) continue;
      wantI.push_back(std::min(e.first, e.second) + 1);
      wantJ.push_back(std::max(e.first, e.second) + 1);
    }
    SymIndefPattern p{};
    p.n = pc.n;
    p.nnz = static_cast<int64_t>(rows.size());
    p.rows = rows.data();
    p.cols = cols.data();
    for (const auto& st : settings) {
      SCOPED_TRACE(st.name);
      SymIndefControl c = control(st.backend, st.refine);
      SymIndefSolver* s = symindefConstruct(ctx, &c);
      ASSERT_GE(symindefAnalyse(ctx, s, &p), 0);
      ASSERT_EQ(s->nnz, static_cast<int64_t>(wantI.size()));
      EXPECT_EQ(s->irn != nullptr, st.copyKept);
      const std::vector<double> v = valuesOn(pc);
      ASSERT_GE(symindefFactorise(ctx, s, v.data()), 0);
      symindefReleaseFactors(ctx, s);
      ASSERT_NE(s->irn, nullptr);
      ASSERT_NE(s->jcn, nullptr);
      for (size_t q = 0; q < wantI.size(); ++q) {
        EXPECT_EQ(s->irn[q], wantI[q]) << q;
        EXPECT_EQ(s->jcn[q], wantJ[q]) << q;
      }
      symindefDestruct(&s);
    }
  }
}

// Without its copy the record still tells its own pattern from another of
// the same size: the same one keeps the analysis, one with an entry moved
// is analysed again, and the factors of each solve their own matrix.
TEST_F(SymIndefPatternCopy, SamePatternTestWithoutTheCopy) {
  const PatternCase grid = patternCases().back();
  std::vector<int32_t> rows, cols;
  for (const auto& e : grid.entries) {
    rows.push_back(e.first);
    cols.push_back(e.second);
  }
  SymIndefPattern p{};
  p.n = grid.n;
  p.nnz = static_cast<int64_t>(rows.size());
  p.rows = rows.data();
  p.cols = cols.data();
  SymIndefControl c = control(SYMINDEF_BACKEND_LDLT, 0);
  SymIndefSolver* s = symindefConstruct(ctx, &c);
  ASSERT_EQ(symindefAnalyse(ctx, s, &p), SYMINDEF_OK);
  ASSERT_EQ(s->irn, nullptr);
  ASSERT_EQ(symindefAnalyse(ctx, s, &p), SYMINDEF_OK);
  EXPECT_EQ(s->analysesDone, 1);

  // The last off-diagonal entry moves to another column: same count.
  std::vector<int32_t> moved = cols;
  size_t last = moved.size() - 1;
  while (rows[last] == cols[last]) --last;
  moved[last] = rows[last] == 0 ? 2 : 0;
  PatternCase changed = grid;
  changed.entries[last].second = moved[last];
  p.cols = moved.data();
  ASSERT_EQ(symindefAnalyse(ctx, s, &p), SYMINDEF_OK);
  EXPECT_EQ(s->analysesDone, 2);

  Coo t;
  t.n = t.m = grid.n;
  const std::vector<double> v = valuesOn(changed);
  for (size_t k = 0; k < changed.entries.size(); ++k) t.add(changed.entries[k].first, changed.entries[k].second, v[k]);
  ASSERT_EQ(symindefFactorise(ctx, s, v.data()), SYMINDEF_OK);
  EXPECT_EQ(s->info.numNeg, 0);
  const std::vector<double> a = denseSym(t);
  std::vector<double> x(grid.n), b(grid.n, 0.0);
  for (int i = 0; i < grid.n; ++i) x[i] = std::cos(1.0 + i);
  for (int i = 0; i < grid.n; ++i)
    for (int j = 0; j < grid.n; ++j) b[i] += a[static_cast<size_t>(i) * grid.n + j] * x[j];
  ASSERT_EQ(symindefSolve(ctx, s, 1, b.data(), grid.n), SYMINDEF_OK);
  for (int i = 0; i < grid.n; ++i) EXPECT_NEAR(b[i], x[i], 1e-12) << i;
  symindefDestruct(&s);
}
