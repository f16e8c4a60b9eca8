// Row activities, the multiplier of a forcing equality that kept no live
// entry, and the refusal of a coefficient-strengthening store too large for
// its counter.
#include "presolve/presolve_activity.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <vector>

#include "core/alloc.h"
#include "core/fatal.h"
#include "presolve/presolve_fixture.h"
#include "presolve/presolve_forcing.h"
#include "presolve/presolve_record.h"
#include "presolve/presolve_streng_var_coef.h"
#include "ulmora.h"

namespace {

using PresolveActivity = PresolveContext;

void removalFlags(UM_context* ctx) {
  handCopy(ctx, &ctx->xRemoved, std::vector<int32_t>(ctx->n, 0));
  handCopy(ctx, &ctx->cRemoved, std::vector<int32_t>(ctx->m, 0));
  handCopy(ctx, &ctx->xRemovedKind, std::vector<int32_t>(ctx->n, 0));
  handCopy(ctx, &ctx->cRemovedKind, std::vector<int32_t>(ctx->m, 0));
}

TEST_F(PresolveActivity, EdgeCasesOfTheActivityBounds) {
  HandModel h;
  h.n = 4;
  h.m = 6;
  // x0 unbounded below, x1 too, x2 with its upper bound exactly at bndrange,
  // x3 with one just inside it.
  h.xLo = {-1e20, -1e20, 0, 0};
  h.xUp = {1, 2, 1e20, 9.9e19};
  h.cLo = std::vector<double>(6, -1e20);
  h.cUp = std::vector<double>(6, 1e20);
  h.cTypes = {1, 1, 1, 1, 1, 0};
  h.jac = {{1, 0, 2.0}, {1, 3, 1.0}, {2, 0, 1.0}, {2, 1, 1.0}, {3, 0, 0.0}, {3, 3, 1.0}, {4, 2, 1.0}, {5, 3, 1.0}};
  loadHandModel(ctx, h);
  ctx->cConstants[0] = 3.0;
  handCopy(ctx, &ctx->xLoBndsTight, h.xLo);
  handCopy(ctx, &ctx->xUpBndsTight, h.xUp);
  UMPresolve* rec = PresolveConstruct(ctx);
  presolveComputeAllActivities(ctx, rec);
  const struct {
    const char* name;
    double minAct, maxAct;
    int minInf, maxInf;
  } want[] = {
      {"an empty row is its constant", 3.0, 3.0, -1, -1},
      {"one unbounded contribution names its variable", -DBL_MAX, 2.0 + 9.9e19, 0, -1},
      {"two unbounded contributions name none", -DBL_MAX, 3.0, -1, -1},
      {"a zero coefficient neither adds nor counts", 0.0, 9.9e19, -1, -1},
      {"a bound at bndrange is infinite", 0.0, DBL_MAX, -1, 2},
      {"a nonlinear row is unbounded both ways", -DBL_MAX, DBL_MAX, -1, -1},
  };
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(want[i].name);
    const PSVRowActivity& a = rec->activities[i];
    EXPECT_EQ(a.minActivity, want[i].minAct);
    EXPECT_EQ(a.maxActivity, want[i].maxAct);
    EXPECT_EQ(a.minInfVar, want[i].minInf);
    EXPECT_EQ(a.maxInfVar, want[i].maxInf);
  }
  // Leaving out the unbounded variable of row 1 gives a finite minimum; the
  // marks say which bound each variable gave.
  std::vector<int32_t> marks(4, 7);
  EXPECT_EQ(presolveComputeMinActivity(ctx, 1, 0, h.xLo.data(), h.xUp.data(), rec->rowStorage, marks.data(), nullptr),
            0.0);
  EXPECT_EQ(marks[0], 0);
  EXPECT_EQ(marks[3], 1);
  int32_t inf = 5;
  presolveComputeMaxActivity(ctx, 1, -1, h.xLo.data(), h.xUp.data(), rec->rowStorage, marks.data(), &inf);
  EXPECT_EQ(marks[0], 2);
  EXPECT_EQ(marks[3], 2);
  EXPECT_EQ(inf, -1);
  PresolveDestructRecord(ctx, &rec);
}

// x + y = 2 whose variables other reductions already removed at 1: the
// stored live row is empty, and the multiplier comes from the full row,
// finite; a row without any entry gets 0.
TEST_F(PresolveActivity, ForcingEqualityWithoutLiveEntriesGetsAFiniteMultiplier) {
  HandModel h;
  h.n = 3;
  h.m = 2;
  h.xLo = {1, 1, 0};
  h.xUp = {1, 1, 5};
  h.cLo = {2, 0};
  h.cUp = {2, 0};
  h.objGrad = {1.0, -1.0, 0.0};
  h.jac = {{0, 0, 1.0}, {0, 1, 1.0}};
  loadHandModel(ctx, h);
  removalFlags(ctx);
  ctx->appJacRowVals = ctx->jac;
  ctx->appJacRowVars = ctx->jacIndexVars;
  ctx->appJacRowStarts = ctx->jacRowStarts;
  ctx->pre_n = 3;
  ctx->pre_m = 2;
  UMPresolve* rec = PresolveConstruct(ctx);
  ctx->presolveRec = rec;
  ctx->xRemoved[0] = ctx->xRemoved[1] = 1;
  ASSERT_EQ(presolveApplyForcingCons(ctx, rec, {0, PSV_FORCING_LO}), 0);
  ASSERT_EQ(presolveApplyForcingCons(ctx, rec, {1, PSV_FORCING_UP}), 0);
  std::vector<double> lambda(5, 0.0);
  std::vector<double> residual = {1.0, -1.0, 0.0};  // gradient alone: no multiplier yet
  postProcessForcing(ctx, rec, rec->stack->entries[1], residual.data(), lambda.data());
  EXPECT_EQ(lambda[1], 0.0);
  postProcessForcing(ctx, rec, rec->stack->entries[0], residual.data(), lambda.data());
  // The extreme (least, for a minimisation at the lower side) of -1 and +1.
  EXPECT_EQ(lambda[0], -1.0);
  EXPECT_EQ(residual[0], 0.0);
  EXPECT_EQ(residual[1], -2.0);
}

TEST_F(PresolveActivity, CoefficientStoreBeyondItsCounterIsRefused) {
  PSVStrengthenVarCoeff* store = PSVstrengthenVarCoeffConstruct(ctx, 3);
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store[2].position, 0);
  PSVStrengthenVarCoeffDestruct(nullptr, &store);
  EXPECT_EQ(store, nullptr);
  const int64_t tooMany = int64_t{1} << 31;
  try {
    PSVstrengthenVarCoeffConstruct(ctx, tooMany);
    ADD_FAILURE() << "no refusal";
  } catch (const UlmFatal& f) {
    EXPECT_EQ(f.code, UM_RC_BAD_JACOBIAN);
  }
  EXPECT_EQ(ctx->returnCode, UM_RC_BAD_JACOBIAN);
}

}  // namespace
