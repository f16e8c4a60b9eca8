// Redundant linear constraints on the presolve record of a loaded context:
// the exact, ratio and LP tests with the constraint each removes, the side
// rule of equalities and ranged rows, a record list that outgrows its first
// room, and the host's random sequence left alone.
#include "presolve/presolve_redundant.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <string>
#include <vector>

#include "presolve/presolve_fixture.h"
#include "presolve/presolve_record.h"
#include "presolve/presolve_shared.h"

namespace {

class RedundantCons : public PresolveContext {
 protected:
  // Two variables, linear rows given as (lo, up, a_x, a_y).
  struct LinRow {
    double lo, up, ax, ay;
  };
  void build(const std::vector<LinRow>& rows, double xLo, double xUp, int level,
             std::vector<std::string> names = {}) {
    HandModel h;
    h.n = 2;
    h.m = static_cast<int>(rows.size());
    h.xLo = {xLo, xLo};
    h.xUp = {xUp, xUp};
    for (int i = 0; i < h.m; ++i) {
      h.cLo.push_back(rows[i].lo);
      h.cUp.push_back(rows[i].up);
      h.jac.emplace_back(i, 0, rows[i].ax);
      h.jac.emplace_back(i, 1, rows[i].ay);
    }
    h.cNames = names;
    loadHandModel(ctx, h);
    ctx->appJacRowVals = ctx->jac;
    ctx->appJacRowVars = ctx->jacIndexVars;
    ctx->appJacRowStarts = ctx->jacRowStarts;
    handCopy(ctx, &ctx->cRemoved, std::vector<int32_t>(h.m, 0));
    handCopy(ctx, &ctx->cRemovedKind, std::vector<int32_t>(h.m, 0));
    ctx->pre_m = h.m;
    ctx->presolveop_redundant = level;
    rec = PresolveConstruct(ctx);
  }
  void TearDown() override {
    PresolveDestructRecord(ctx, &rec);
    PresolveContext::TearDown();
  }
  std::vector<int> removed() const {
    std::vector<int> r;
    for (int i = 0; i < ctx->m; ++i)
      if (ctx->cRemoved[i] != 0) r.push_back(i);
    return r;
  }
  UMPresolve* rec = nullptr;
};

constexpr double kInf = DBL_MAX;

TEST_F(RedundantCons, EachTestRemovesTheImpliedRow) {
  struct Case {
    const char* name;
    std::vector<LinRow> rows;
    double xLo, xUp;
    int level;
    std::vector<int> removed;
  } cases[] = {
      {"parallel rows: x + y <= 4 follows from 2x + 2y <= 6", {{-kInf, 4, 1, 1}, {-kInf, 6, 2, 2}}, 0, kInf, 1, {0}},
      {"ratios: x + 2y <= 10 follows from x + y <= 4 over x, y >= 0", {{-kInf, 4, 1, 1}, {-kInf, 10, 1, 2}}, 0, kInf,
       1, {1}},
      {"parallel ranges: [0, 4] contains [0.5, 3]", {{0, 4, 1, 1}, {1, 6, 2, 2}}, -kInf, kInf, 1, {0}},
      {"an equality needs both sides: x + y = 1 stays, x + y <= 1 goes", {{1, 1, 1, 1}, {-kInf, 1, 1, 1}}, 0, kInf, 1,
       {1}},
      {"LP: x + y <= 10 holds on the box [0, 3]^2 with x - y <= 1", {{-kInf, 10, 1, 1}, {-kInf, 1, 1, -1}}, 0, 3, 2,
       {0}},
      {"the same at level 1 runs no LP", {{-kInf, 10, 1, 1}, {-kInf, 1, 1, -1}}, 0, 3, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    build(c.rows, c.xLo, c.xUp, c.level);
    out.text.clear();
    presolveRemoveRedundantConstraints(ctx, rec);
    EXPECT_EQ(removed(), c.removed);
    std::string expect;
    for (int i : c.removed) {
      expect += "Ulmora presolve detected redundant constraint c[" + std::to_string(i) + "].\n";
      EXPECT_EQ(ctx->cRemovedKind[i], CREM_REDUNDANT);
    }
    EXPECT_EQ(out.text, expect);
    EXPECT_EQ(ctx->pre_m, ctx->m - static_cast<int>(c.removed.size()));
  }
}

TEST_F(RedundantCons, MessageNamesTheConstraint) {
  build({{-kInf, 4, 1, 1}, {-kInf, 6, 2, 2}}, 0, kInf, 1, {"loose", "tight"});
  presolveRemoveRedundantConstraints(ctx, rec);
  EXPECT_EQ(out.text, "Ulmora presolve detected redundant constraint loose.\n");
}

// Three parallel equalities: each later one gets a record for each side, four
// records for three constraints; none goes, since no record covers both sides.
TEST_F(RedundantCons, RecordListGrowsPastOneRecordPerConstraint) {
  build({{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}}, 0, kInf, 1);
  EXPECT_EQ(presolveRemoveRedundantConstraints(ctx, rec), 4);
  EXPECT_EQ(rec->nRedundantCons, 4);
  EXPECT_GE(rec->redundantCapacity, 4);
  EXPECT_EQ(removed(), std::vector<int>{});
}

TEST_F(RedundantCons, HostRandomSequenceIsLeftAlone) {
  build({{-kInf, 4, 1, 1}, {-kInf, 6, 2, 2}}, 0, kInf, 2);
  std::srand(12345);
  const int expected = std::rand();
  std::srand(12345);
  presolveRemoveRedundantConstraints(ctx, rec);
  EXPECT_EQ(std::rand(), expected);
}

}  // namespace
