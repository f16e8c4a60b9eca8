// The choice of the variable a substitution removes, on records built from
// models loaded through the public API before any reduction ran.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/alloc.h"
#include "presolve/presolve.h"
#include "presolve/presolve_activity.h"
#include "presolve/presolve_common.h"
#include "presolve/presolve_models.h"
#include "presolve/presolve_record.h"

namespace {

class SubstitutionChoice : public PreparedModelTest {
 protected:
  // The record the analysis would start its reductions from.
  UMPresolve* record(const ApiModel& d) {
    load(d);
    ulm_malloc_int(ctx, &ctx->xRemovedBefore, static_cast<uint64_t>(ctx->n));
    ulm_malloc_int(ctx, &ctx->cRemovedBefore, static_cast<uint64_t>(ctx->m));
    initializePresolveArrays(ctx);
    presolveInitialize(ctx, 0);
    presolveFreeConstraints(ctx);
    UMPresolve* rec = PresolveConstruct(ctx);
    ctx->presolveRec = rec;
    presolveComputeAllActivities(ctx, rec);
    return rec;
  }
  // Variable chosen out of constraint e, or -1.
  int choose(UMPresolve* rec, int e, bool impliedFree, bool fillIn) {
    SparseVector row = presolveGetRow(ctx, rec->rowStorage, e, -1);
    const int pos = chooseSubstitutedVar(ctx, rec, e, &row, rec->colStorage, impliedFree, fillIn, nullptr);
    const int var = pos < 0 ? -1 : row.indices[pos];
    destructSparseVector(&row);
    return var;
  }
};

// x + y + z = 3 over [0, 10]^3: the equality implies no variable's lower
// bound, so nothing is implied free.
TEST_F(SubstitutionChoice, NoImpliedFreeCandidate) {
  ApiModel d;
  d.xLo = {0, 0, 0};
  d.xUp = {10, 10, 10};
  d.cLo = {3, -kInf};
  d.cUp = {3, 100};
  d.lin = {{0, 0, 1.0}, {0, 1, 1.0}, {0, 2, 1.0}, {1, 0, 1.0}, {1, 1, 1.0}, {1, 2, 1.0}};
  UMPresolve* rec = record(d);
  EXPECT_EQ(choose(rec, 0, true, true), -1);
  EXPECT_EQ(rec->nSubstNoImpliedFree, 1);
  EXPECT_EQ(rec->nSubstTooLargeFillin, 0);
}

// s + v1 + ... + vk = 0 with s free and s + w >= 0: substituting s adds the
// k variables to the second row; 10 new nonzeros pass, 11 do not.
TEST_F(SubstitutionChoice, FillInLimitIsTenNewNonzeros) {
  for (const int k : {10, 11}) {
    SCOPED_TRACE(k);
    ApiModel d;
    const int n = k + 2;  // s, v1..vk, w
    d.xLo.assign(n, 0.0);
    d.xUp.assign(n, 1.0);
    d.xLo[0] = -kInf;
    d.xUp[0] = kInf;
    d.cLo = {0, 0};
    d.cUp = {0, kInf};
    for (int j = 0; j <= k; ++j) d.lin.emplace_back(0, j, 1.0);
    d.lin.emplace_back(1, 0, 1.0);
    d.lin.emplace_back(1, n - 1, 1.0);
    UMPresolve* rec = record(d);
    EXPECT_EQ(choose(rec, 0, true, true), k == 10 ? 0 : -1);
    EXPECT_EQ(rec->nSubstTooLargeFillin, k == 10 ? 0 : 1);
    UM_free(&ctx);
  }
}

// Without the two tests: a continuous candidate beats an integer one; of two
// continuous ones the one in fewer constraints wins, and on equal counts a
// zero objective coefficient wins over a non-zero one, never the reverse.
TEST_F(SubstitutionChoice, ContinuousThenShorterColumnThenZeroObjective) {
  struct Case {
    const char* name;
    std::vector<std::tuple<int, int, double>> extraRows;  // rows 1.. besides x + y = 1
    std::vector<std::pair<int, double>> obj;
    int integerVar;  // -1 for none
    int expected;
  };
  const std::vector<Case> cases = {
      {"x integer", {}, {}, 0, 1},
      {"y integer", {}, {}, 1, 0},
      {"x in one more row", {{1, 0, 1.0}, {1, 1, 1.0}, {2, 0, 1.0}}, {}, -1, 1},
      {"y in one more row", {{1, 0, 1.0}, {1, 1, 1.0}, {2, 1, 1.0}}, {}, -1, 0},
      {"x costs, y does not", {}, {{0, 1.0}}, -1, 1},
      {"y costs, x does not", {}, {{1, 1.0}}, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApiModel d;
    d.xLo = {0, 0};
    d.xUp = {10, 10};
    d.lin = {{0, 0, 1.0}, {0, 1, 1.0}};
    int rows = 1;
    for (const auto& t : c.extraRows) {
      d.lin.push_back(t);
      rows = std::max(rows, std::get<0>(t) + 1);
    }
    d.cLo.assign(rows, -kInf);
    d.cUp.assign(rows, 20.0);
    d.cLo[0] = d.cUp[0] = 1.0;
    d.obj = c.obj;
    UMPresolve* rec = record(d);
    if (c.integerVar >= 0) {
      ulm_malloc_int(ctx, &ctx->xTypesOrig, 2);
      ctx->xTypesOrig[c.integerVar] = 1;
    }
    EXPECT_EQ(choose(rec, 0, false, false), c.expected);
    UM_free(&ctx);
  }
}

// x + 1e9 y = 1: a pivot above 1e8 is never stable, nor is x's pivot 1
// against 1e9. With x + 1e4 y = 1 and 1000 x <= 20: the pivot 1 of x is
// below 1% of both 1e4 and 1000, so unstable, until the relative tolerance is
// 0 and only the 1e8 limits count.
TEST_F(SubstitutionChoice, PivotStability) {
  ApiModel d;
  d.xLo = {0, 0};
  d.xUp = {10, 10};
  d.cLo = {1, -kInf};
  d.cUp = {1, 20};
  d.lin = {{0, 0, 1.0}, {0, 1, 1e9}, {1, 0, 1000.0}};
  UMPresolve* rec = record(d);
  SparseVector row = presolveGetRow(ctx, rec->rowStorage, 0, -1);
  EXPECT_EQ(checkNumericalStabilityCondition(ctx, 0, &row, 1, 1e9, rec->colStorage), 0);
  EXPECT_EQ(checkNumericalStabilityCondition(ctx, 0, &row, 0, 1.0, rec->colStorage), 0);
  row.values[1] = 1e4;
  EXPECT_EQ(checkNumericalStabilityCondition(ctx, 0, &row, 0, 1.0, rec->colStorage), 0);
  ctx->presolveop_substitution_tol = 0.0;
  EXPECT_EQ(checkNumericalStabilityCondition(ctx, 0, &row, 0, 1.0, rec->colStorage), 1);
  destructSparseVector(&row);
}

}  // namespace
