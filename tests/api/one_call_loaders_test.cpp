// One-call loaders against the same model built call by call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/linear_structure.h"
#include "model/model_store.h"
#include "core/context.h"
#include "support/capture.h"

namespace {

// Feeds one small model with three variables and two constraints to the one-call loaders and to
// the single building calls, then compares what each route leaves inside the context. The
// constants below are the shared input: every loader case and byCalls() read the same arrays, so a
// difference can only come from the route taken. Arrays::of() copies a context's state and
// expectSame() compares two such copies. The later tests call UM_load_lp() alone and look at
// absent bounds, refusals and failures part way through.
constexpr double inf = UM_INFBOUND;

// The model's arrays and term lists as the loaders and the single calls
// leave them.
struct Arrays {
  std::vector<double> xLo, xUp, cLo, cUp;
  std::vector<int> cTypes;
  std::vector<int> jacCons, jacVars, hessCons, hessVars1, hessVars2;
  std::vector<double> jacValues, hessValues, objCoefs;
  std::vector<int> objVars;
  int objGoal = -1, objType = -9;

  // Copies everything into vectors, so the result stays valid after the context is freed. The
  // context must still hold its model during the call, because n, m and the term counts give the
  // lengths to copy.
  static Arrays of(const UM_context* ctx) {
    Arrays a;
    a.xLo.assign(ctx->xLoBnds, ctx->xLoBnds + ctx->n);
    a.xUp.assign(ctx->xUpBnds, ctx->xUpBnds + ctx->n);
    a.cLo.assign(ctx->cLoBnds, ctx->cLoBnds + ctx->m);
    a.cUp.assign(ctx->cUpBnds, ctx->cUpBnds + ctx->m);
    a.cTypes.assign(ctx->cTypes, ctx->cTypes + ctx->m);
    const UMMOD* mod = ctx->model;
    // Terms are taken in stored order, so two models holding the same terms in a different order
    // do not compare equal.
    for (int64_t k = 0; k < mod->jacTermCount; ++k) {
      a.jacCons.push_back(mod->jacTermCons[k]);
      a.jacVars.push_back(mod->jacTermVars[k]);
      a.jacValues.push_back(mod->jacTermValues[k]);
    }
    for (int64_t k = 0; k < mod->hessTermCount; ++k) {
      a.hessCons.push_back(mod->hessTermCons[k]);
      a.hessVars1.push_back(mod->hessTermVars1[k]);
      a.hessVars2.push_back(mod->hessTermVars2[k]);
      a.hessValues.push_back(mod->hessTermValues[k]);
    }
    const UMLIN* lin = mod->lin;
    a.objVars.assign(lin->objIndexVars, lin->objIndexVars + lin->objNnz);
    a.objCoefs.assign(lin->objCoefs, lin->objCoefs + lin->objNnz);
    a.objGoal = ctx->modelHdr.objGoal;
    a.objType = ctx->modelHdr.objType;
    return a;
  }
};

// Doubles are compared exactly, which works because both routes store the same constants and
// compute nothing. EXPECT keeps going after a mismatch, so one run reports every array that
// differs.
void expectSame(const Arrays& a, const Arrays& b) {
  EXPECT_EQ(a.xLo, b.xLo);
  EXPECT_EQ(a.xUp, b.xUp);
  EXPECT_EQ(a.cLo, b.cLo);
  EXPECT_EQ(a.cUp, b.cUp);
  EXPECT_EQ(a.cTypes, b.cTypes);
  EXPECT_EQ(a.jacCons, b.jacCons);
  EXPECT_EQ(a.jacVars, b.jacVars);
  EXPECT_EQ(a.jacValues, b.jacValues);
  EXPECT_EQ(a.hessCons, b.hessCons);
  EXPECT_EQ(a.hessVars1, b.hessVars1);
  EXPECT_EQ(a.hessVars2, b.hessVars2);
  EXPECT_EQ(a.hessValues, b.hessValues);
  EXPECT_EQ(a.objVars, b.objVars);
  EXPECT_EQ(a.objCoefs, b.objCoefs);
  EXPECT_EQ(a.objGoal, b.objGoal);
  EXPECT_EQ(a.objType, b.objType);
}

// min x0 - 2 x1 + (x0^2 + x0 x2) s.t. x0 + x1 <= 4, 1 <= x1 - x2 + x2^2 <= 3.
const int n = 3, m = 2;
const double objCoefs[] = {1.0, -2.0, 0.0};
const double xLo[] = {0.0, -1.0, -inf};
const double xUp[] = {10.0, inf, 5.0};
const double cLo[] = {-inf, 1.0};
const double cUp[] = {4.0, 3.0};
// Three parallel arrays describe the terms: entries 2 and 3 put 1.0 on x1 and -1.0 on x2 in row 1,
// the x1 - x2 part.
const int jacCons[] = {0, 0, 1, 1};
const int jacVars[] = {0, 1, 1, 2};
const double jacCoefs[] = {1.0, 1.0, 1.0, -1.0};
// The pairs (0,0) and (0,2) stand for x0^2 and x0 x2, each with coefficient 1.
const int hessVars1[] = {0, 0};
const int hessVars2[] = {0, 2};
const double hessCoefs[] = {1.0, 1.0};
const int qCons[] = {1};
const int qVars1[] = {2};
const int qVars2[] = {2};
const double qCoefs[] = {1.0};

// Uses EXPECT because the ASSERT macros need a function returning void. The caller owns the
// context and must free it.
UM_context* newModel() {
  UM_context* ctx = nullptr;
  EXPECT_EQ(UM_new(&ctx), 0);
  return ctx;
}

// The model call by call, up to the QP (level 1) or QCQP (level 2) terms.
UM_context* byCalls(int level) {
  UM_context* ctx = newModel();
  EXPECT_EQ(UM_add_vars(ctx, n, nullptr), 0);
  EXPECT_EQ(UM_add_cons(ctx, m, nullptr), 0);
  // The loaders take no goal argument, so comparing objGoal with this explicit 0 checks the goal
  // they leave behind.
  EXPECT_EQ(UM_set_obj_goal(ctx, 0), 0);
  EXPECT_EQ(UM_set_var_lobnds_all(ctx, xLo), 0);
  EXPECT_EQ(UM_set_var_upbnds_all(ctx, xUp), 0);
  EXPECT_EQ(UM_set_con_lobnds_all(ctx, cLo), 0);
  EXPECT_EQ(UM_set_con_upbnds_all(ctx, cUp), 0);
  // The single call wants an index list beside the coefficients, while the loaders take one
  // coefficient per variable. The zero for x2 is passed on both routes, so it has to be treated
  // alike.
  const int all[] = {0, 1, 2};
  EXPECT_EQ(UM_add_obj_linear_struct(ctx, n, all, objCoefs), 0);
  EXPECT_EQ(UM_add_con_linear_struct(ctx, 4, jacCons, jacVars, jacCoefs), 0);
  if (level >= 1) {
    EXPECT_EQ(UM_add_obj_quadratic_struct(ctx, 2, hessVars1, hessVars2, hessCoefs), 0);
  }
  if (level >= 2) {
    EXPECT_EQ(UM_add_con_quadratic_struct(ctx, 1, qCons, qVars1, qVars2, qCoefs), 0);
  }
  return ctx;
}

TEST(OneCallLoaders, SameArraysAsCallByCall) {
  struct Case {
    const char* name;
    int level;
    // A plain function pointer is enough because the lambdas capture nothing; the model arrays are
    // at namespace scope.
    int (*load)(UM_context*);
  };
  const Case cases[] = {
      {"UM_load_lp", 0,
       [](UM_context* c) {
         return UM_load_lp(c, n, objCoefs, xLo, xUp, m, cLo, cUp, 4, jacCons, jacVars, jacCoefs);
       }},
      {"UM_load_qp", 1,
       [](UM_context* c) {
         return UM_load_qp(c, n, objCoefs, xLo, xUp, m, cLo, cUp, 4, jacCons, jacVars, jacCoefs, 2, hessVars1,
                           hessVars2, hessCoefs);
       }},
      {"UM_load_qp without quadratic terms", 0,
       [](UM_context* c) {
         // Zero quadratic terms with null arrays must give the plain linear model, objective type
         // included, hence level 0.
         return UM_load_qp(c, n, objCoefs, xLo, xUp, m, cLo, cUp, 4, jacCons, jacVars, jacCoefs, 0, nullptr,
                           nullptr, nullptr);
       }},
      {"UM_load_qcqp", 2,
       [](UM_context* c) {
         return UM_load_qcqp(c, n, objCoefs, xLo, xUp, m, cLo, cUp, 4, jacCons, jacVars, jacCoefs, 2, hessVars1,
                             hessVars2, hessCoefs, 1, qCons, qVars1, qVars2, qCoefs);
       }},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    UM_context* loaded = newModel();
    ASSERT_EQ(tc.load(loaded), 0);
    UM_context* built = byCalls(tc.level);
    expectSame(Arrays::of(loaded), Arrays::of(built));
    UM_free(&loaded);
    UM_free(&built);
  }
}

// Index 1 is telling for the lower bounds: xLo[1] would be -1 if given, and cLo[1] = 1 differs
// from the default -inf. One constraint bound array is enough for the load to succeed.
TEST(OneCallLoaders, NullBoundArraysLeaveTheDefaults) {
  UM_context* loaded = newModel();
  ASSERT_EQ(UM_load_lp(loaded, n, objCoefs, nullptr, nullptr, m, cLo, nullptr, 0, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(loaded->xLoBnds[1], -inf);
  EXPECT_EQ(loaded->xUpBnds[1], inf);
  EXPECT_EQ(loaded->cLoBnds[1], 1.0);
  EXPECT_EQ(loaded->cUpBnds[1], inf);
  UM_free(&loaded);
}

TEST(OneCallLoaders, ContextWithVariablesIsRefusedWithoutLatching) {
  UM_context* ctx = newModel();
  PrintCapture out;
  out.attach(ctx);
  ASSERT_EQ(UM_add_vars(ctx, 1, nullptr), 0);
  EXPECT_EQ(UM_load_lp(ctx, n, objCoefs, xLo, xUp, m, cLo, cUp, 4, jacCons, jacVars, jacCoefs), UM_RC_ILLEGAL_CALL);
  EXPECT_EQ(out.text,
            "ERROR: The function UM_load_lp() can only be called on a newly created model.\n"
            "       This model already has variables or constraints.\n");
  // The refusal is returned and printed but not latched, so the context goes on accepting calls.
  EXPECT_EQ(ctx->illegalCallLatch, 0);
  EXPECT_EQ(UM_add_vars(ctx, 1, nullptr), 0);  // still usable
  UM_free(&ctx);
}

// With two constraints and both bound arrays null the load fails silently, and the latch makes the
// next call return UM_RC_ILLEGAL_CALL.
TEST(OneCallLoaders, ConstraintsWithoutBoundsLatch) {
  UM_context* ctx = newModel();
  PrintCapture out;
  out.attach(ctx);
  EXPECT_EQ(UM_load_lp(ctx, n, objCoefs, xLo, xUp, m, nullptr, nullptr, 4, jacCons, jacVars, jacCoefs),
            UM_RC_BAD_CONSTRAINT);
  EXPECT_EQ(out.text, "");
  EXPECT_EQ(ctx->illegalCallLatch, 1);
  EXPECT_EQ(ctx->returnCode, UM_RC_BAD_CONSTRAINT);
  EXPECT_EQ(UM_add_vars(ctx, 1, nullptr), UM_RC_ILLEGAL_CALL);
  UM_free(&ctx);
}

TEST(OneCallLoaders, FirstFailingCallStopsTheLoad) {
  UM_context* ctx = newModel();
  PrintCapture out;
  out.attach(ctx);
  // Index 7 is out of range for three variables. The terms come after the variables and their
  // bounds, so those are already in place when the load stops.
  const int badVars[] = {0, 7, 1, 2};
  EXPECT_EQ(UM_load_lp(ctx, n, objCoefs, xLo, xUp, m, cLo, cUp, 4, jacCons, badVars, jacCoefs),
            UM_RC_BAD_VAR_INDEX);
  // What the earlier calls added stays.
  EXPECT_EQ(ctx->n, n);
  EXPECT_EQ(ctx->xUpBnds[0], 10.0);
  UM_free(&ctx);
  EXPECT_EQ(UM_load_lp(nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr),
            UM_RC_BAD_KCPTR);
}

}  // namespace
