// The own LDL^T under an LP's barrier settings calls only exact zeros null
// and names the pivots it cannot tell from zero for the rounding of their
// elimination: a row that depends on others is named, genuine pivots are
// not, however small (a ray's curvature far below the constraint entries).
#include <gtest/gtest.h>

#include <vector>

#include "core/context.h"
#include "linalg/solver_kit.h"
#include "ulmora.h"

namespace {

struct Case {
  const char* name;
  int n;
  std::vector<int32_t> rows, cols;
  std::vector<double> vals;
  bool dependent;  // the matrix is singular through its dual rows (3 and 4)
};

// Primal diagonal h on columns 0..2, rows a1 (matrix row 3) and a2 (row 4).
Case kkt(const char* name, const double (&h)[3], const double (&a1)[3], const double (&a2)[3], bool dependent) {
  Case c{name, 5, {}, {}, {}, dependent};
  for (int j = 0; j < 3; ++j) {
    c.rows.push_back(j), c.cols.push_back(j), c.vals.push_back(h[j]);
    c.rows.push_back(j), c.cols.push_back(3), c.vals.push_back(a1[j]);
    c.rows.push_back(j), c.cols.push_back(4), c.vals.push_back(a2[j]);
  }
  return c;
}

TEST(LdltRoundingPivots, LpSettingsNameTheRowsThatDependOnOthers) {
  const std::vector<Case> cases = {
      kkt("second row 3 times the first", {0.3, 1.7, 2.9}, {0.1, 0.3, 0.7}, {0.3, 0.9, 2.1}, true),
      kkt("second row -1/7 times the first", {1e-6, 3.0, 1e6}, {0.7, -1.1, 0.3}, {-0.1, 1.1 / 7.0, -0.3 / 7.0}, true),
      kkt("independent rows", {0.3, 1.7, 2.9}, {0.1, 0.3, 0.7}, {0.3, 0.9, 2.0}, false),
      kkt("independent rows, wide barrier terms", {1e-12, 1.0, 1e12}, {1.0, 1.0, 1.0}, {1.0, -1.0, 2.0}, false),
      {"a ray's curvature", 3, {0, 1, 0, 1}, {0, 1, 2, 2}, {1e-32, 1e-32, 1.0, -1.0}, false}};
  UM_context* ctx = ULM_new();
  ctx->pclass.isLP = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SymIndefControl control;
    solverKitControlBarrier(ctx, SOLVER_KIT_MA27, &control);
    SymIndefSolver* s = symindefConstruct(ctx, &control);
    SymIndefPattern p{};
    p.n = c.n;
    p.nnz = static_cast<int64_t>(c.vals.size());
    p.rows = c.rows.data();
    p.cols = c.cols.data();
    ASSERT_EQ(symindefAnalyse(ctx, s, &p), SYMINDEF_OK);
    ASSERT_GE(symindefFactorise(ctx, s, c.vals.data()), 0);
    if (c.dependent) {
      // The entries are not exact in binary: the pivot left is rounding,
      // not zero, and it is one of the dual rows.
      EXPECT_EQ(s->info.numNull, 0);
      ASSERT_EQ(s->info.numRounding, 1);
      EXPECT_GE(s->roundingPivots[0], 3);
      EXPECT_GT(s->roundingLevels[0], 0.0);
    } else {
      EXPECT_EQ(s->info.numRounding, 0);
      EXPECT_EQ(s->info.numNull, 0);
    }
    symindefDestruct(&s);
  }
  ULM_free(&ctx);
}

}  // namespace
