// Zero-half cuts at the root (one row at a time, into the root list) and in
// the tree (the 0-1/2 separator on the gathered rows, into the node pool).
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "cuts/cut_separation.h"
#include "cuts/cut_test_context.h"
#include "cuts/lincons_list.h"
#include "cuts/separators.h"

namespace {

// The rows below pass -B or B for a side they do not have.
constexpr double B = 1e20;

struct ListCut {
  std::vector<int> vars;
  std::vector<double> coefs;
  double ub;
  bool operator==(const ListCut& o) const { return vars == o.vars && coefs == o.coefs && ub == o.ub; }
};

// Rebuilds the cuts from the list's flat entries of row, variable and value. Terms keep the order
// in which the list stores them and ListCut compares element by element, so the expected cuts must
// follow that same order.
std::vector<ListCut> listCuts(MinlpLinConsType* list) {
  std::vector<ListCut> out(static_cast<size_t>(MIPLCgetM(list)));
  for (int64_t e = 0; e < MIPLCgetNNZ(list); ++e) {
    ListCut& c = out[static_cast<size_t>(MINLPLCgetJacRows(list)[e])];
    c.vars.push_back(MINLPLCgetJacVars(list)[e]);
    c.coefs.push_back(MINLPLCgetJacValues(list)[e]);
  }
  // ListCut has no field for the lower side, so it is checked here: a zero-half cut must be
  // one-sided, with -DBL_MAX below.
  for (size_t r = 0; r < out.size(); ++r) {
    out[r].ub = MINLPLCgetCUpBnds(list)[r];
    EXPECT_EQ(MINLPLCgetCLoBnds(list)[r], -DBL_MAX);
  }
  return out;
}

TEST(ZeroHalfRoot, SingleRowCuts) {
  struct Case {
    const char* name;
    std::vector<int> types;
    std::vector<CutTestRow> rows;
    std::vector<ListCut> want;
    const char* line;
  };
  // Halving a row and rounding its right side down gives the cut: 2x + 4y <= 3 becomes x + 2y <=
  // floor(1.5) = 1, while 2x + 2y <= 4 gives exactly 2 and gains nothing. A >= row is negated
  // first, so -4x - 6y <= 3 becomes -2x - 3y <= 1. The equality yields a cut from each side, the
  // lower one being -x - 2y <= floor(-1.5) = -2. The rows of the last case drop out before they
  // count as examined, hence 0 constraints.
  const std::vector<Case> cases = {
      {"2x + 4y <= 3", {1, 1}, {{{0, 1}, {2, 4}, -B, 3}}, {{{0, 1}, {1, 2}, 1}},
       "Ulmora derived 1 zero-half cut after examining 1 constraint\n"},
      {"2x + 2y <= 4: even after division", {1, 1}, {{{0, 1}, {2, 2}, -B, 4}}, {},
       "Ulmora derived 0 zero-half cuts after examining 1 constraint\n"},
      {"4x + 6y >= -3", {1, 1}, {{{0, 1}, {4, 6}, -3, B}}, {{{0, 1}, {-2, -3}, 1}},
       "Ulmora derived 1 zero-half cut after examining 1 constraint\n"},
      {"2x + 4y = 3: one cut per side", {1, 2}, {{{0, 1}, {2, 4}, 3, 3}},
       {{{0, 1}, {-1, -2}, -2}, {{0, 1}, {1, 2}, 1}},
       "Ulmora derived 2 zero-half cuts after examining 1 constraint\n"},
      {"continuous variable, coefficient 0.5, coefficient 1e12", {1, 1, 0},
       {{{0, 2}, {2, 4}, -B, 3}, {{0, 1}, {0.5, 4}, -B, 3}, {{0, 1}, {1e12, 4}, -B, 3}}, {},
       "Ulmora derived 0 zero-half cuts after examining 0 constraints\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const size_t n = k.types.size();
    CutTestContext t(k.types, std::vector<double>(n, -10), std::vector<double>(n, 10), k.rows);
    // The other separators stay off so that the printed text and the list hold zero-half output
    // alone.
    allSeparatorsOff(t.ctx);
    t.ctx->mip_zerohalf = opt::mip_zerohalf::Root;
    MinlpLinConsType* list = MIPLCconstruct(t.ctx->n, t.ctx->m, t.ctx);
    int flag = 0;
    EXPECT_EQ(minlpCallRootCutSeparation(t.ctx->n, t.ctx->m, t.ctx, t.ctx->x, list, 0, nullptr, &flag), 0);
    EXPECT_EQ(t.out.text, k.line);
    EXPECT_EQ(listCuts(list), k.want);
    EXPECT_EQ(t.ctx->cutSeparationData[ULM_SEP_ZEROHALF].rootCuts, static_cast<int>(k.want.size()));
    // The cuts are linked by id, and a negative next id ends the walk.
    for (MinlpCutType* c = MINLPLCgetUnappliedCuts(list); c != nullptr;
         c = MINLPCutIdNext(c) < 0 ? nullptr : MINLPLCgetCutFromId(list, MINLPCutIdNext(c)))
      EXPECT_EQ(MINLPCutGetFamily(c), ULM_CUT_ZEROHALF);
    MIPLCdestruct(&list, t.ctx);
  }
}

// The rows on x come first, so a cut on y would show that a row past the limit was used. Equal
// rows are not merged: each of the 10000 counts as a derived cut.
TEST(ZeroHalfRoot, AtMostTenThousandRowsAreExamined) {
  // 12000 rows 2x <= 3 over x (first 10000) and 2y <= 3 (last 2000).
  std::vector<CutTestRow> rows;
  for (int r = 0; r < 12000; ++r) rows.push_back({{r < 10000 ? 0 : 1}, {2}, -B, 3});
  CutTestContext t({1, 1}, {0, 0}, {5, 5}, rows);
  MinlpLinConsType* list = MIPLCconstruct(2, 12000, t.ctx);
  int examined = 0, derived = 0;
  CUTSaddZeroHalf(t.ctx, t.ctx->jac, 0, nullptr, list, &examined, &derived);
  EXPECT_EQ(examined, 10000);
  EXPECT_EQ(derived, 10000);
  int onY = 0;
  for (int64_t e = 0; e < MIPLCgetNNZ(list); ++e) onY += MINLPLCgetJacVars(list)[e] == 1;
  EXPECT_EQ(onY, 0);
  MIPLCdestruct(&list, t.ctx);
}

// Gathers the rows once, in the constructor, at the point (0.5, 0.5, 0.5); each call() then
// separates on that same matrix and pool.
struct TreeFixture {
  CutTestContext main;
  MinlpCutPoolType* pool;
  MinlpConstraintsMatrixType rows;

  explicit TreeFixture(const std::vector<CutTestRow>& r)
      : main({2, 2, 2}, {0, 0, 0}, {1, 1, 1}, r) {
    allSeparatorsOff(main.ctx);
    main.ctx->mip_zerohalf = opt::mip_zerohalf::Tree;
    main.setPoint({0.5, 0.5, 0.5});
    pool = poolInit(main.ctx, nullptr, ULM_POOL_GENERATED, 1024);
    initConstraintsMatrixPointers(&rows);
    EXPECT_EQ(getConstraintsAndCuts(main.ctx, main.ctx, &rows, nullptr, main.ctx->x, 1), 0);
  }
  // This body runs before main is destroyed, so the context still exists while the rows and the
  // pool are released. poolFree must come before ulm_free_any, which gives back the pool block
  // itself.
  ~TreeFixture() {
    freeConstraintsMatrixPointers(&rows);
    poolFree(pool);
    ulm_free_any(&pool);
  }
  int call(int force) {
    return UM_cuts_callback_zero_half(main.ctx, main.ctx, main.ctx->x, nullptr, nullptr, pool, 0, &rows, force);
  }
  MinlpSeparationDataType& rec() { return main.ctx->cutSeparationData[ULM_SEP_ZEROHALF]; }
};

// The three rows add up to 2x + 2y + 2z <= 3. Halved and rounded down this is x + y + z <= 1,
// which the fixture's point violates by 0.5.
const std::vector<CutTestRow> kTriangle = {{{0, 1}, {1, 1}, -B, 1}, {{1, 2}, {1, 1}, -B, 1}, {{0, 2}, {1, 1}, -B, 1}};

TEST(ZeroHalfTree, TriangleCutReachesThePoolAsLocal) {
  TreeFixture f(kTriangle);
  f.main.ctx->mip_skipfactor = -1;
  EXPECT_EQ(f.call(1), 0);
  ASSERT_EQ(poolGetNumCuts(f.pool), 1);
  EXPECT_EQ(poolGetCutFamily(f.pool, 0), ULM_CUT_ZEROHALF);
  EXPECT_EQ(poolGetCutScope(f.pool, 0), ULM_CUT_LOCAL);
  EXPECT_EQ(poolGetCutUb(f.pool, 0), 1.0);
  EXPECT_EQ(poolGetCutLb(f.pool, 0), -DBL_MAX);
  const int64_t* ptr = poolGetCutPtrs(f.pool);
  ASSERT_EQ(ptr[1] - ptr[0], 3);
  for (int64_t e = ptr[0]; e < ptr[1]; ++e) EXPECT_EQ(poolGetCutValues(f.pool)[e], 1.0);
  EXPECT_EQ(f.rec().calls, 1);
  EXPECT_EQ(f.rec().treeCuts, 1);
}

// With factor 3 and no force, three calls only raise the counter. The fourth separates, adds the
// cut and sets the counter back to 0.
TEST(ZeroHalfTree, SkipFactorThinsOutCalls) {
  TreeFixture f(kTriangle);
  f.main.ctx->mip_skipfactor = 3;
  f.rec().skipFactor = 3;
  for (int k = 0; k < 3; ++k) f.call(0);
  EXPECT_EQ(f.rec().calls, 0);
  EXPECT_EQ(f.rec().skipCounter, 3);
  EXPECT_EQ(poolGetNumCuts(f.pool), 0);
  f.call(0);
  EXPECT_EQ(f.rec().calls, 1);
  EXPECT_EQ(f.rec().skipCounter, 0);
  EXPECT_EQ(poolGetNumCuts(f.pool), 1);
}

// An empty matrix is not an error: the call returns 0 and is not counted, and only the factor
// changes.
TEST(ZeroHalfTree, EmptyRowListSetsTheFactorTo32) {
  TreeFixture f({});
  f.main.ctx->mip_skipfactor = -1;
  EXPECT_EQ(f.call(1), 0);
  EXPECT_EQ(f.rec().skipFactor, 32);
  EXPECT_EQ(f.rec().calls, 0);
}

}  // namespace
