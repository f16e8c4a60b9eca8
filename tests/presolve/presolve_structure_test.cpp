// The presolved problem and its classification: the variable kept when all
// were removed, empty rows, fixed-variable rules, the merge of implied
// activities and the problem class.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/alloc.h"
#include "presolve/presolve.h"
#include "presolve/presolve_fixture.h"
#include "presolve/presolve_models.h"
#include "presolve/presolve_record.h"
#include "presolve/presolve_shared.h"

namespace {

class PresolveStructure : public PreparedModelTest {};

// When presolve removed every variable, the one put back must be one whose
// value the solver alone owns, not one an operation rebuilds.
TEST_F(PresolveStructure, AllVariablesRemovedPutsBackAnOwnedOne) {
  struct Case {
    const char* name;
    int kind0;
    int kind1;
    int kept;
  };
  const Case cases[] = {
      {"first removed is fixed", XREM_FIXED, XREM_FIXED, 0},
      {"first removed is an eliminated singleton", XREM_SINGLETON, XREM_FIXED, 1},
      {"first removed is substituted", XREM_SUBST, XREM_FORCING, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApiModel d;
    d.xLo = {-1, -1};
    d.xUp = {1, 1};
    load(d);
    ASSERT_EQ(presolveAnalyze(ctx), 1);
    ctx->xRemoved[0] = ctx->xRemoved[1] = 1;
    ctx->xRemovedKind[0] = c.kind0;
    ctx->xRemovedKind[1] = c.kind1;
    ctx->xLoBndsPresolve[c.kept] = ctx->xUpBndsPresolve[c.kept] = 0.5;
    presolveSetStructure(ctx, ctx->xRemovedBefore, ctx->cRemovedBefore, ctx->cLoBndsPresolve, ctx->cUpBndsPresolve);
    EXPECT_EQ(ctx->pre_n, 1);
    EXPECT_EQ(ctx->xAppToPre[c.kept], 0);
    EXPECT_EQ(ctx->xAppToPre[1 - c.kept], -1);
    EXPECT_EQ(ctx->xRemoved[c.kept], 0);
    EXPECT_EQ(ctx->xRemoved[1 - c.kept], 1);
    EXPECT_EQ(ctx->pre_xLoBnds[0], 0.5);
    EXPECT_EQ(ctx->pre_xUpBnds[0], 0.5);
    UM_free(&ctx);
  }
}

// 2x + 3y = 5 with x and y fixed: the emptied row is checked against its
// bounds with the presolve tolerance.
TEST_F(PresolveStructure, EmptiedRowIsRemovedOrProvedInfeasible) {
  struct Case {
    const char* name;
    double y;
    int rc;
    std::string message;
  };
  const Case cases[] = {
      {"value on the bound", 1.0, 1, ""},
      {"value within the tolerance", 1.0 + 1e-7, 1, ""},
      {"value above the bound", 2.0, UM_RC_INFEAS_CON_BOUNDS,
       "ERROR: Infeasible constraint deduced from presolve.\n"
       "       Deduced constraint value: c[0] =     8.00000000000000e+00\n"
       "       violates the constraint upper bound =     5.00000000000000e+00\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApiModel d;
    d.xLo = {1, c.y, 0};
    d.xUp = {1, c.y, 1};
    d.cLo = {5};
    d.cUp = {5};
    d.lin = {{0, 0, 2.0}, {0, 1, 3.0}};
    d.obj = {{2, 1.0}};
    load(d);
    ctx->presolve_passes = 0;
    EXPECT_EQ(presolveAnalyze(ctx), c.rc);
    if (c.rc == 1) {
      EXPECT_EQ(ctx->cRemovedKind[0], CREM_EMPTY);
      EXPECT_EQ(ctx->pre_m, 0);
      EXPECT_EQ(out.text, "Ulmora presolve eliminated 2 variables and 1 constraint.\n\n");
    } else {
      EXPECT_EQ(out.text, c.message);
      EXPECT_DOUBLE_EQ(presolveRecord(ctx)->deducedViolation, 3.0);
    }
    UM_free(&ctx);
  }
}

// Before the passes bounds must be exactly equal; inside them a relative
// 1e-6 is enough. The pass header shows which of them fixed x0.
TEST_F(PresolveStructure, FixedVariableToleranceBeforeAndInsideThePasses) {
  struct Case {
    const char* name;
    double up;
    const char* firstPass;
  };
  const Case cases[] = {
      {"equal bounds", 1.0, "Presolve pass 0/10 starting (n=1, m=1)\n"},
      {"bounds 1e-12 apart", 1.0 + 1e-12, "Presolve pass 0/10 starting (n=2, m=1)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApiModel d;
    d.xLo = {1, 0};
    d.xUp = {c.up, 10};
    d.cLo = {0};
    d.cUp = {kInf};
    d.lin = {{0, 0, 1.0}, {0, 1, 1.0}};
    d.obj = {{1, 1.0}};
    load(d);
    ctx->presolve_debug = 1;
    ASSERT_EQ(presolveAnalyze(ctx), 1);
    EXPECT_NE(out.text.find(c.firstPass), std::string::npos) << out.text;
    EXPECT_EQ(ctx->xRemoved[0], 1);
    EXPECT_EQ(ctx->xLoBndsPresolve[0], 1.0);
    UM_free(&ctx);
  }
}

TEST_F(PresolveStructure, FixedVariableRules) {
  struct Case {
    const char* name;
    ApiModel model;
    int initpt;      // presolve_initpt option
    int removed0;    // expected removal of x0
    int removed1;    // expected removal of x1
    double value1;   // expected presolve lower bound of x1
  };
  ApiModel single;  // one variable with equal bounds stays
  single.xLo = {1};
  single.xUp = {1};
  ApiModel given;  // x0 fixed at 1, started at 5
  given.xLo = {1, 0};
  given.xUp = {1, 10};
  given.xInit = {5, 0};
  ApiModel givenAtValue = given;
  givenAtValue.xInit = {1, 0};
  ApiModel paired;  // x0 fixed at 2 in a pair with x1: x1 goes to 0
  paired.xLo = {2, 0, 0};
  paired.xUp = {2, 10, 10};
  paired.pairs = {{0, 1}};
  paired.obj = {{2, 1.0}};
  ApiModel pairedTiny = paired;  // x0 fixed at 1e-9 fixes nothing else
  pairedTiny.xLo[0] = pairedTiny.xUp[0] = 1e-9;
  const Case cases[] = {
      {"a single variable is kept", single, -1, 0, -1, 0.0},
      {"noshift keeps a variable started elsewhere", given, 0, 0, 0, 0.0},
      {"noshift fixes a variable started at its value", givenAtValue, 0, 1, 0, 0.0},
      {"anyshift fixes it anyway", given, 2, 1, 0, 0.0},
      {"a fixed pair member fixes its partner at 0", paired, -1, 1, 1, 0.0},
      {"a member at 1e-9 does not", pairedTiny, -1, 1, 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.model);
    ctx->presolve_initpt = c.initpt;
    prepareAnalysis(ctx);
    ASSERT_EQ(presolveAnalyze(ctx), 1);
    EXPECT_EQ(ctx->xRemoved[0], c.removed0);
    EXPECT_EQ(ctx->xLoBndsPresolve[0], c.model.xLo[0]);
    EXPECT_EQ(ctx->xUpBndsPresolve[0], c.model.xLo[0]);
    if (c.removed1 >= 0) {
      EXPECT_EQ(ctx->xRemoved[1], c.removed1);
      if (c.removed1 == 1) {
        EXPECT_EQ(ctx->xLoBndsPresolve[1], c.value1);
      }
    }
    if (!c.model.pairs.empty()) {
      EXPECT_EQ(ctx->compRemoved[0], 1);
    }
    UM_free(&ctx);
  }
}

// What a constraint's variables imply about its body narrows the tightest
// constraint bounds, also where presolve dropped a bound.
TEST_F(PresolveStructure, ImpliedActivitiesMergeIntoTightestConstraintBounds) {
  ApiModel d;
  d.xLo = {0, 0};
  d.xUp = {1, 1};
  d.cLo = {-kInf, 0.5, -3};
  d.cUp = {4, kInf, 3};
  d.lin = {{0, 0, 1.0}, {0, 1, 1.0}, {1, 0, 1.0}, {1, 1, 2.0}, {2, 0, 1.0}, {2, 1, -1.0}};
  d.obj = {{0, 1.0}};
  load(d);
  ASSERT_EQ(presolveAnalyze(ctx), 1);
  // The analysis merged the activities x + y in [0, 2], x + 2y in [0, 3]
  // and x - y in [-1, 1], though rows 0 and 2 lost both their bounds to
  // them and were removed as implied free.
  const double lo[3] = {0.0, 0.5, -1.0};
  const double up[3] = {2.0, 3.0, 1.0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ctx->cLoBndsTight[i], lo[i]) << i;
    EXPECT_EQ(ctx->cUpBndsTight[i], up[i]) << i;
  }
  EXPECT_EQ(ctx->cRemovedKind[0], CREM_IMPLIED_FREE);
  EXPECT_EQ(ctx->cRemovedKind[2], CREM_IMPLIED_FREE);
  EXPECT_EQ(ctx->cUpBndsPresolve[2], DBL_MAX);  // a dropped side stays known through the activity
  const double actLo[3] = {0.0, 0.0, -1.0};
  const double actUp[3] = {2.0, 3.0, 1.0};
  presolveMergeImpliedActivities(ctx, actLo, actUp);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ctx->cLoBndsTight[i], lo[i]) << i;
    EXPECT_EQ(ctx->cUpBndsTight[i], up[i]) << i;
  }
  const double none[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
  const double noneUp[3] = {DBL_MAX, DBL_MAX, DBL_MAX};
  presolveMergeImpliedActivities(ctx, none, noneUp);
  EXPECT_EQ(ctx->cUpBndsTight[2], 1.0);
}

using PresolveClass = PresolveContext;

// The classification reads only the presolved arrays: fill them by hand.
TEST_F(PresolveClass, ProblemClasses) {
  struct Case {
    const char* name;
    std::vector<double> xLo, xUp, cLo, cUp;
    std::vector<int32_t> cTypes;
    int objFnType;
    int pairs;
    int convex;                 // the option
    std::vector<int32_t> xKinds;
    std::vector<int32_t> cKinds;
    int isLP, isQP, isQCQP, isMPEC, isUnconstrained, isBndConstrained, convexity;
  };
  const double B = DBL_MAX;
  const Case cases[] = {
      {"fixed within 2^-51", {1, 1}, {1 + 1e-17, 1 + 1e-12}, {}, {}, {}, 1, 0, -1, {4, 3}, {}, 1, 0, 0, 0, 0, 1, 1},
      {"all free, no rows", {-B}, {B}, {}, {}, {}, 2, 0, -1, {0}, {}, 0, 0, 0, 0, 1, 0, 0},
      {"free row counts as inequality", {0}, {B}, {-B}, {B}, {1}, 1, 0, -1, {1}, {0}, 1, 0, 0, 0, 0, 0, 1},
      {"quadratic objective, linear rows, auto", {0}, {1}, {1}, {1}, {1}, 2, 0, -1, {3}, {4}, 0, 1, 0, 0, 0, 0, 0},
      {"declared convex", {0}, {1}, {1}, {1}, {1}, 2, 0, 1, {3}, {4}, 0, 1, 0, 0, 0, 0, 1},
      {"declared not convex", {0}, {1}, {1}, {1}, {1}, 2, 0, 0, {3}, {4}, 0, 1, 0, 0, 0, 0, 0},
      {"quadratic row", {-B}, {0}, {0}, {B}, {2}, 1, 0, -1, {2}, {1}, 0, 0, 1, 0, 0, 0, 0},
      {"general row", {-B}, {B}, {0}, {1}, {0}, 1, 0, 1, {0}, {3}, 0, 0, 0, 0, 0, 0, 1},
      {"pair makes it an MPEC", {0, 0}, {B, B}, {1}, {1}, {1}, 2, 1, 1, {1, 1}, {4}, 0, 0, 0, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.xLo.size());
    const int m = static_cast<int>(c.cLo.size());
    ctx->pre_n = n;
    ctx->pre_m = m;
    handCopy(ctx, &ctx->pre_xLoBnds, c.xLo);
    handCopy(ctx, &ctx->pre_xUpBnds, c.xUp);
    handCopy(ctx, &ctx->pre_cLoBnds, c.cLo);
    handCopy(ctx, &ctx->pre_cUpBnds, c.cUp);
    handCopy(ctx, &ctx->pre_cTypes, c.cTypes);
    handCopy(ctx, &ctx->pre_xBndTypes, std::vector<int32_t>(n, -1));
    handCopy(ctx, &ctx->pre_cBndTypes, std::vector<int32_t>(m, -1));
    ctx->pre_nnzJ = 0;
    ctx->pclass.objFnType = c.objFnType;
    ctx->pre_numCompCons = c.pairs;
    ctx->convex = c.convex;
    presolveSetProblemInfo(ctx);
    EXPECT_EQ(std::vector<int32_t>(ctx->pre_xBndTypes, ctx->pre_xBndTypes + n), c.xKinds);
    EXPECT_EQ(std::vector<int32_t>(ctx->pre_cBndTypes, ctx->pre_cBndTypes + m), c.cKinds);
    EXPECT_EQ(ctx->pclass.isLP, c.isLP);
    EXPECT_EQ(ctx->pclass.isQP, c.isQP);
    EXPECT_EQ(ctx->pclass.isQCQP, c.isQCQP);
    EXPECT_EQ(ctx->pclass.isMPEC, c.isMPEC);
    EXPECT_EQ(ctx->pclass.isUnconstrained, c.isUnconstrained);
    EXPECT_EQ(ctx->pclass.isBndConstrained, c.isBndConstrained);
    EXPECT_EQ(ctx->pclass.convexity, c.convexity);
    EXPECT_EQ(ctx->pclass.objConvexResult, -1);
    EXPECT_EQ(ctx->pclass.pre_numEqCons + ctx->pclass.pre_numIneqCons, m);
  }
}

// A linear objective that took a quadratic defining constraint along
// becomes quadratic.
TEST_F(PresolveClass, DefiningConstraintRaisesTheObjectiveType) {
  HandModel h;
  h.n = 1;
  h.m = 2;
  h.xLo = {0};
  h.xUp = {1};
  h.cLo = {0, 0};
  h.cUp = {1, 1};
  h.cTypes = {1, 2};
  loadHandModel(ctx, h);
  handCopy(ctx, &ctx->cRemoved, std::vector<int32_t>{0, 1});
  handCopy(ctx, &ctx->cRemovedKind, std::vector<int32_t>{0, CREM_DEFINING});
  ctx->pre_n = 1;
  ctx->pre_m = 1;
  handCopy(ctx, &ctx->pre_xLoBnds, std::vector<double>{0});
  handCopy(ctx, &ctx->pre_xUpBnds, std::vector<double>{1});
  handCopy(ctx, &ctx->pre_cLoBnds, std::vector<double>{0});
  handCopy(ctx, &ctx->pre_cUpBnds, std::vector<double>{1});
  handCopy(ctx, &ctx->pre_cTypes, std::vector<int32_t>{1});
  handCopy(ctx, &ctx->pre_xBndTypes, std::vector<int32_t>{0});
  handCopy(ctx, &ctx->pre_cBndTypes, std::vector<int32_t>{0});
  ctx->pclass.objFnType = 1;
  presolveSetProblemInfo(ctx);
  EXPECT_EQ(ctx->pclass.objFnType, 2);
  EXPECT_EQ(ctx->pclass.isQP, 1);
}

}  // namespace
