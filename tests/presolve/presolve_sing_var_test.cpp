// Re-initialisation of complementarity slack variables marked by presolve:
// the slack takes the value its constraint gives it at the start point.
#include <gtest/gtest.h>

#include <functional>

#include "core/option_values.h"
#include "presolve/presolve_fixture.h"
#include "presolve/presolve_record.h"
#include "presolve/presolve_shared.h"
#include "presolve/presolve_sing_var.h"

namespace {

// Slack v (x0) of the row 2 v + w >= 3, marked as a complementarity
// singleton; w (x1) is the other variable of the row.
class MpecSlackReset : public PresolveContext {
 protected:
  void build(double vLo, double vUp) {
    HandModel h;
    h.n = 2;
    h.m = 1;
    h.xLo = {vLo, 0.0};
    h.xUp = {vUp, 10.0};
    h.x = {5.0, 1.0};
    h.cLo = {3.0};
    h.cUp = {DBL_MAX};
    h.jac = {{0, 0, 2.0}, {0, 1, 1.0}};
    loadHandModel(ctx, h);
    ctx->appJacRowVals = ctx->jac;
    ctx->appJacRowVars = ctx->jacIndexVars;
    ctx->appJacRowStarts = ctx->jacRowStarts;
    handCopy(ctx, &ctx->xRemoved, std::vector<int32_t>{0, 0});
    handCopy(ctx, &ctx->xRemovedKind, std::vector<int32_t>{XREM_COMP_SINGLETON, 0});
    handCopy(ctx, &ctx->mpecSlackVars, std::vector<int32_t>{1, 0});
    ctx->presolve = opt::presolve::Yes;
    rec = PresolveConstruct(ctx);
    // The record made its own list; this one replaces it.
    PSVSingVarDestruct(rec, &rec->singVars);
    rec->singVars = PSVSingVarConstruct(ctx, 2);
    rec->singVars[0] = PSVSingVar{0, 0, 0.0, 2.0, 3.0, 0, 0, nullptr};
    rec->nSingVars = 1;
  }
  void TearDown() override {
    PresolveDestructRecord(ctx, &rec);
    PresolveContext::TearDown();
  }
  UMPresolve* rec = nullptr;
};

TEST_F(MpecSlackReset, SlackTakesItsRowValueInsideItsBounds) {
  struct Case {
    const char* name;
    double lo, up;
    std::function<void(UM_context*)> change;
    int apply;
    int count;
    double value;  // of v afterwards
  };
  const double margin = 1e-12;
  const Case cases[] = {
      {"from the row: (3 - 1) / 2", 0.0, 10.0, [](UM_context*) {}, 1, 1, 1.0},
      {"raised to its lower bound plus the margin", 2.0, 10.0, [](UM_context*) {}, 1, 1, 2.0 + margin},
      {"lowered below its upper bound", 0.0, 0.5, [](UM_context*) {}, 1, 1, 0.5 - margin},
      {"midpoint of a gap within the margin", 0.25, 0.25 + 0.5 * margin, [](UM_context*) {}, 1, 1,
       0.25 + 0.25 * margin},
      {"apply 0 leaves it", 0.0, 10.0, [](UM_context*) {}, 0, 0, 5.0},
      {"not a complementarity slack", 0.0, 10.0, [](UM_context* c) { c->mpecSlackVars[0] = 0; }, 1, 0, 5.0},
      {"another removal kind", 0.0, 10.0, [](UM_context* c) { c->xRemovedKind[0] = XREM_SINGLETON; }, 1, 0, 5.0},
      {"already right", 0.0, 10.0, [](UM_context* c) { c->x[0] = 1.0; }, 1, 0, 1.0},
      {"presolve off and no pairs", 0.0, 10.0, [](UM_context* c) { c->presolve = opt::presolve::No; }, 1, 0, 5.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    build(c.lo, c.up);
    c.change(ctx);
    EXPECT_EQ(presolveResetMPECSingletonVar(ctx, rec, c.apply, 1, margin, ctx->x), c.count);
    EXPECT_DOUBLE_EQ(ctx->x[0], c.value);
    EXPECT_EQ(ctx->x[1], 1.0);
    PresolveDestructRecord(ctx, &rec);
  }
}

}  // namespace
