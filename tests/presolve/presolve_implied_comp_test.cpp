// Implied complementarities: which bilinear constraints become pairs.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/option_values.h"
#include "presolve/presolve.h"
#include "presolve/presolve_models.h"
#include "presolve/presolve_record.h"
#include "presolve/presolve_shared.h"

namespace {

// Runs the presolve analysis on a three-variable model with one bilinear constraint and checks
// when that constraint is replaced by a complementarity pair. Each case alters a fresh copy of the
// model, loads it through the fixture, analyses it, then inspects the presolve record, the
// presolved arrays and the printed text. A second test analyses one context twice to check that a
// pair found earlier does not persist.
class ImpliedComp : public PreparedModelTest {};

// x, y, z >= 0; minimise x + y + z subject to x * y <= 0 and x + z >= 1.
ApiModel bilinear() {
  ApiModel d;
  d.xLo = {0, 0, 0};
  d.xUp = {kInf, kInf, kInf};
  d.cLo = {-kInf, 1};
  d.cUp = {0, kInf};
  // Constraint 0 holds only 1.0 * x0 * x1; its upper bound of 0 with nonnegative factors forces at
  // least one of them to zero.
  d.conQuad = {{0, 0, 1, 1.0}};
  d.lin = {{1, 0, 1.0}, {1, 2, 1.0}};
  d.obj = {{0, 1.0}, {1, 1.0}, {2, 1.0}};
  return d;
}

TEST_F(ImpliedComp, BilinearConstraintOnNonnegativeVariablesBecomesAPair) {
  struct Case {
    const char* name;
    std::function<void(ApiModel&)> change;
    bool found;
  };
  // Dividing -2 x*y >= 0 by -2 gives x*y <= 0, so that case must be found as well.
  const Case cases[] = {
      {"x*y <= 0", [](ApiModel&) {}, true},
      {"-2 x*y >= 0", [](ApiModel& d) { d.conQuad = {{0, 0, 1, -2.0}}, d.cLo[0] = 0, d.cUp[0] = kInf; }, true},
      {"a lower bound of 1e-12", [](ApiModel& d) { d.xLo[1] = 1e-12; }, false},
      {"x*y <= 1", [](ApiModel& d) { d.cUp[0] = 1; }, false},
      {"wrong side: x*y >= 0", [](ApiModel& d) { d.cLo[0] = 0, d.cUp[0] = kInf; }, false},
      {"x*x <= 0", [](ApiModel& d) { d.conQuad = {{0, 0, 0, 1.0}}; }, false},
      {"a linear term too", [](ApiModel& d) { d.lin.push_back({0, 2, 1.0}); }, false},
      {"x already paired", [](ApiModel& d) { d.pairs = {{0, 2}}; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApiModel d = bilinear();
    c.change(d);
    load(d);
    ASSERT_EQ(presolveAnalyze(ctx), 1);
    const UMPresolve* rec = presolveRecord(ctx);
    ASSERT_NE(rec, nullptr);
    // Nonzero only for the already paired case, where the user's own pair must remain the single
    // one.
    const int userPairs = static_cast<int>(d.pairs.size());
    if (c.found) {
      EXPECT_EQ(rec->nImpliedComps, 1);
      EXPECT_EQ(ctx->cRemovedKind[0], CREM_IMPLIED_COMP);
      // Of the two constraints only x + z >= 1 stays a row.
      EXPECT_EQ(ctx->pre_m, 1);
      ASSERT_EQ(ctx->pre_numCompCons, 1);
      EXPECT_EQ(ctx->pre_indexComps1[0], 0);
      EXPECT_EQ(ctx->pre_indexComps2[0], 1);
      EXPECT_EQ(ctx->pclass.isMPEC, 1);
      EXPECT_NE(out.text.find("Ulmora presolve detected 1 implied complementarity constraint.\n"), std::string::npos)
          << out.text;
    } else {
      EXPECT_EQ(rec->nImpliedComps, 0);
      EXPECT_EQ(ctx->cRemoved[0], 0);
      EXPECT_EQ(ctx->pre_numCompCons, userPairs);
      EXPECT_EQ(out.text.find("implied complementarity"), std::string::npos);
    }
    // The next load overwrites ctx, so this case's context would leak without this.
    UM_free(&ctx);
  }
}

TEST_F(ImpliedComp, PairIsGoneOnceTheAnalysisRunsWithoutPresolve) {
  load(bilinear());
  ASSERT_EQ(presolveAnalyze(ctx), 1);
  ASSERT_EQ(ctx->pre_numCompCons, 1);
  ctx->presolve = opt::presolve::No;
  // Derives eff.presolve_level from the changed option and sets problemReloaded again, so it has
  // to precede the second analysis.
  prepareAnalysis(ctx);
  ASSERT_EQ(presolveAnalyze(ctx), 1);
  EXPECT_EQ(ctx->cRemoved[0], 0);
  EXPECT_EQ(ctx->pre_numCompCons, 0);
  EXPECT_EQ(ctx->pclass.isMPEC, 0);
}

}  // namespace
