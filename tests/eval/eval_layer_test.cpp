// The evaluation layer: model parts, counting and the evaluation limit, the
// failure codes and messages, least squares, the one-call mode, Hessian
// requests, the feasibility-pump distance and the time limits of runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/alloc.h"
#include "core/timers.h"
#include "eval/eval_internal.h"
#include "eval/eval_layer.h"
#include "eval/eval_model.h"
#include "eval/full_gradient.h"
#include "linalg/sparse_convert.h"
#include "linalg/sparse_sums.h"

namespace {

using evaltest::EvalModel;
using evaltest::Routines;

using Dense = std::map<std::pair<int, int>, double>;

// Sums the coordinate entries into a map, so duplicate positions add up. Keys keep the stored
// order of the pair, and reading a position that is not in the pattern gives 0.
Dense hessian(const UM_context* ctx, const double* hess) {
  Dense dense;
  for (nnzint k = 0; k < ctx->app_nnzH; ++k) dense[{ctx->hessIndexVars1[k], ctx->hessIndexVars2[k]}] += hess[k];
  return dense;
}

// objective  2 x0 - x2 + 3 x1^2 + 1.5 x0 x2 + 4
// c0         x0 + 4 x1 + 2 x0 x1 - x2^2 - 1
// c1         || (x0 - 1, 2 x1 + x2 + 0.5) || + 0.25
void buildStructuredModel(UM_context* ctx) {
  // Each part is added through its own call, so the evaluation has to combine linear, quadratic,
  // constant and norm terms. The ASSERT macros leave only this function on failure, not the test
  // that called it.
  const int objVars[] = {0, 2};
  const double objCoefs[] = {2.0, -1.0};
  ASSERT_EQ(UM_add_obj_linear_struct(ctx, 2, objVars, objCoefs), 0);
  const int q1[] = {1, 0};
  const int q2[] = {1, 2};
  const double qCoefs[] = {3.0, 1.5};
  ASSERT_EQ(UM_add_obj_quadratic_struct(ctx, 2, q1, q2, qCoefs), 0);
  ASSERT_EQ(UM_add_obj_constant(ctx, 4.0), 0);
  const int vars[] = {0, 1};
  const double coefs[] = {1.0, 4.0};
  ASSERT_EQ(UM_add_con_linear_struct_one(ctx, 2, 0, vars, coefs), 0);
  const int c1[] = {0, 2};
  const int c2[] = {1, 2};
  const double cCoefs[] = {2.0, -1.0};
  ASSERT_EQ(UM_add_con_quadratic_struct_one(ctx, 2, 0, c1, c2, cCoefs), 0);
  // Entry k adds normCoefs[k] times variable normVars[k] to component coords[k] of the norm.
  // Component 1 occurs twice and becomes 2 x1 + x2, and b then adds 0.5.
  const int coords[] = {0, 1, 1};
  const int normVars[] = {0, 1, 2};
  const double normCoefs[] = {1.0, 2.0, 1.0};
  const double b[] = {-1.0, 0.5};
  ASSERT_EQ(UM_add_con_L2norm(ctx, 1, 2, 3, coords, normVars, normCoefs, b), 0);
  // One call sets the constants of both constraints: -1 for c0 and 0.25 for the norm constraint
  // c1.
  const double constants[] = {-1.0, 0.25};
  ASSERT_EQ(UM_add_con_constants_all(ctx, constants), 0);
}

// The model has no callback block, so no user routine runs. Values, first derivatives and all four
// Hessian requests are computed from the stored parts, while the counters and the function timer
// must stay at zero.
TEST(EvalLayer, ModelPartsAloneAreNeitherCountedNorTimedNorLimited) {
  EvalModel model(3, 2);
  buildStructuredModel(model.ctx);
  model.load();
  UM_context* ctx = model.ctx;
  // With a limit of 1, the three calls below would run into it if model parts counted as
  // evaluations.
  ctx->maxfevals = 1;
  model.setX({1.0, 2.0, 3.0});
  for (int call = 0; call < 3; ++call) {
    SCOPED_TRACE(call);
    // The start value -7 shows that the objective is set afresh by each call and not added to what
    // was there.
    double obj = -7.0;
    ASSERT_EQ(callbackForFC(ctx, 1, ctx->x, nullptr, &obj, ctx->c, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    // At (1, 2, 3) the objective is 2 - 3 + 12 + 4.5 + 4 = 19.5. c0 is 1 + 8 + 4 - 9 - 1 = 3, and
    // c1 is the norm of (0, 7.5) plus 0.25, which is 7.75.
    EXPECT_TRUE(near(obj, 19.5, 1e-12, 1e-12));
    EXPECT_TRUE(near(ctx->c[0], 3.0, 1e-12, 1e-12));
    EXPECT_TRUE(near(ctx->c[1], 7.75, 1e-12, 1e-12));
  }
  EXPECT_EQ(ctx->stats.numFCevals, 0);
  EXPECT_EQ(ctx->timers->wallTotal[2], 0.0f);
  EXPECT_EQ(ctx->inEvalCallback, 1);

  // The derivative calls return 1 on success, unlike callbackForFC, which returns 0.
  ASSERT_EQ(callbackForGA(ctx, ctx->x, nullptr, nullptr, nullptr, ctx->objGrad, ctx->jac, nullptr, nullptr, nullptr),
            1);
  // From the derivatives at (1, 2, 3): 2 + 1.5 * 3 = 6.5, 6 * 2 = 12 and -1 + 1.5 * 1 = 0.5. The
  // Jacobian row of c0 below is 1 + 2 * 2, 4 + 2 * 1 and -2 * 3.
  const double grad[] = {6.5, 12.0, 0.5};
  for (int j = 0; j < 3; ++j) EXPECT_TRUE(near(ctx->objGrad[j], grad[j], 1e-12, 1e-12));
  Dense jac = model.jacobian(ctx->jac);
  EXPECT_TRUE(near((jac[{0, 0}]), 5.0, 1e-12, 1e-12));
  EXPECT_TRUE(near((jac[{0, 1}]), 6.0, 1e-12, 1e-12));
  EXPECT_TRUE(near((jac[{0, 2}]), -6.0, 1e-12, 1e-12));
  EXPECT_EQ(ctx->stats.numGAevals, 0);

  // The full Hessian [[0, 4, 1.5], [4, 6, 0], [1.5, 0, -4]] at lambda0 = 2;
  // without the objective [[0, 4, 0], [4, 0, 0], [0, 0, -4]].
  struct Case {
    const char* name;
    int type;
    int hessopt;
    std::vector<double> expected;  // H(0,0) H(0,1) H(0,2) H(1,1) H(1,2) H(2,2), or H v
  };
  // The products use v = (1, -1, 2). The first row of the full Hessian gives 0 - 4 + 3 = -1;
  // without the objective it gives -4.
  const Case cases[] = {
      {"EVALH", EVALH, 1, {0, 4, 1.5, 6, 0, -4}},
      {"EVALH_NO_F", EVALH_NO_F, 1, {0, 4, 0, 0, 0, -4}},
      {"EVALHV", EVALHV, 5, {-1, -2, -6.5}},
      {"EVALHV_NO_F", EVALHV_NO_F, 5, {-4, 4, -8}},
  };
  // Two constraint multipliers come first, then three for the bounds. The zero for c1 keeps the
  // curvature of the norm out of the expected values.
  const double lambda[] = {2.0, 0.0, 0.0, 0.0, 0.0};
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    ctx->eff.hessopt = tc.hessopt;
    // The vector is both input and output: the product overwrites v, so each case starts from a
    // new copy.
    std::vector<double> hv = {1.0, -1.0, 2.0};
    ASSERT_EQ(callbackForH(ctx, tc.type, ctx->x, lambda, nullptr, nullptr, nullptr, nullptr, ctx->hess, hv.data(),
                           nullptr),
              1);
    // The length of the expected list tells the two kinds apart: three numbers for a product, six
    // for the upper triangle.
    if (tc.expected.size() == 3) {
      for (int j = 0; j < 3; ++j) EXPECT_TRUE(near(hv[j], tc.expected[j], 1e-12, 1e-12));
    } else {
      Dense h = hessian(ctx, ctx->hess);
      // Position (1,2) is 0 in every matrix case, and a position that is not stored also reads as
      // 0, so the test does not depend on explicit zeros in the pattern.
      const std::pair<int, int> at[] = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}};
      for (int k = 0; k < 6; ++k) EXPECT_TRUE(near(h[at[k]], tc.expected[static_cast<size_t>(k)], 1e-12, 1e-12));
    }
  }
  EXPECT_EQ(ctx->stats.numHevals, 0);
  EXPECT_EQ(ctx->stats.numHVevals, 0);
}

// One block with the objective x0 + x1 and the constraint c0 = x0 * x1, on
// top of an objective constant 100.
struct CountedModel {
  EvalModel model{2, 1};
  // Initialised after the model because members are built in declaration order, and newRoutines
  // needs the model to exist.
  Routines* r = model.newRoutines();
  CountedModel() {
    // At the point (2, 3) used here the block gives the objective 5 and c0 = 6; with the constant
    // the full objective is 105. A result of 5 therefore shows that the model parts were left out.
    r->values = [](const double* x, double* obj, double* c) {
      *obj = x[0] + x[1];
      c[0] = x[0] * x[1];
      return 0;
    };
    r->grad = [](const double* x, double* g, double* j) {
      g[0] = g[1] = 1.0;
      j[0] = x[1];
      j[1] = x[0];
      return 0;
    };
    UMCB* cb = model.block(1, {0}, r);
    const int cons[] = {0, 0};
    const int vars[] = {0, 1};
    // The count -1 with no index list stands for a dense objective gradient, so the routine fills
    // g for both variables. The two Jacobian entries follow the order of cons and vars.
    EXPECT_EQ(UM_set_cb_grad(model.ctx, cb, -1, nullptr, 2, cons, vars, evaltest::requestLogger), 0);
    EXPECT_EQ(UM_add_obj_constant(model.ctx, 100.0), 0);
    model.load();
    model.setX({2.0, 3.0});
  }
  // Passes on the context's own parentUserData, so a test can turn the model into a child of a run
  // by setting that field before the call.
  int fc(double* obj) {
    UM_context* ctx = model.ctx;
    return callbackForFC(ctx, 1, ctx->x, nullptr, obj, ctx->c, nullptr, nullptr, nullptr, nullptr,
                         ctx->parentUserData);
  }
};

TEST(EvalLayer, CallbackEvaluationsAreCountedAndLimited) {
  struct Case {
    const char* name;
    void (*setup)(UM_context*);
    int maxfevals;
    int limitCode;  // code of the third call, 0 when no limit applies
  };
  // The limit holds for a context that evaluates for itself. The top of a multistart,
  // multi-algorithm or tuner run and of branch and bound is exempt, while mixed-integer method 3
  // is still limited. A feasible current point changes only the code that is returned.
  const Case cases[] = {
      {"continuous, infeasible point", [](UM_context*) {}, 3, UM_RC_FEVAL_LIMIT_INFEAS},
      {"continuous, feasible point", [](UM_context* c) { c->curPointFeasible = 1; }, 3, UM_RC_FEVAL_LIMIT_FEAS},
      {"maxfevals 0 is no limit", [](UM_context*) {}, 0, 0},
      {"top of a multistart run", [](UM_context* c) { c->ms_enable = 1; }, 3, 0},
      {"top of the multi-algorithm mode", [](UM_context* c) { c->algorithm = 5; }, 3, 0},
      {"top of the tuner", [](UM_context* c) { c->tuner = 1; }, 3, 0},
      {"mixed-integer branch and bound", [](UM_context* c) { c->isMip = 1; c->mip_method = 1; }, 3, 0},
      {"mixed-integer method 3", [](UM_context* c) { c->isMip = 1; c->mip_method = 3; }, 3,
       UM_RC_FEVAL_LIMIT_INFEAS},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    CountedModel cm;
    UM_context* ctx = cm.model.ctx;
    tc.setup(ctx);
    ctx->maxfevals = tc.maxfevals;
    ctx->returnCode = 7;
    for (int call = 1; call <= 3; ++call) {
      double obj = 0.0;
      const int rc = cm.fc(&obj);
      EXPECT_EQ(ctx->stats.numFCevals, call);
      // The limit is met when the count reaches maxfevals: with 3, the first two calls succeed and
      // the third returns the limit code.
      if (call < 3 || tc.limitCode == 0) {
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(obj, 105.0);
        continue;
      }
      EXPECT_EQ(rc, tc.limitCode);
      EXPECT_EQ(ctx->returnCode, tc.limitCode);
      // Request code 4 goes with the limit, whereas user stops and routine failures in the tests
      // below give 5.
      EXPECT_EQ(ctx->requestCode, 4);
      // The values are the block's only: no constant was added.
      EXPECT_EQ(obj, 5.0);
      EXPECT_EQ(ctx->c[0], 6.0);
    }
    // The call that meets the limit still runs the user's routine, so its values are written
    // before the code is returned.
    EXPECT_EQ(cm.r->valueCalls.load(), 3);
    const float* t = ctx->timers->wallTotal;
    // The comparison is exact: slot 5 must hold the very sum of the three evaluation timers.
    EXPECT_EQ(t[5], t[2] + t[3] + t[4]);
  }
}

// A run's time limits run from the start of its solve.
void startRunClock(UM_context* run) {
  // Wall and CPU clocks are both started, because a child measures its run's time limits on the
  // run's context, where the tests below otherwise solve nothing.
  startTimer(run->timers, 1);
  startTimerCPU(run->timers, 1);
}

TEST(EvalLayer, MultistartChildAppliesTheLimitToItself) {
  CountedModel cm;
  UM_context* ctx = cm.model.ctx;
  EvalModel runModel(1, 0);
  UM_context* run = runModel.ctx;
  startRunClock(run);
  // The child also carries ms_enable, which exempts a top-level context from the limit. Being
  // marked as a subproblem must outweigh it, so with maxfevals 2 the second call stops.
  ctx->isMultistartSubproblem = 1;
  ctx->parentUserData = &run;  // the record's first member is the run's context
  ctx->ms_enable = 1;
  ctx->maxfevals = 2;
  double obj = 0.0;
  EXPECT_EQ(cm.fc(&obj), 0);
  EXPECT_EQ(cm.fc(&obj), UM_RC_FEVAL_LIMIT_INFEAS);
}

TEST(EvalLayer, ChildOfARunStopsWithItsRun) {
  struct Case {
    const char* name;
    // A pointer to member lets one loop set a different child flag for each case.
    int32_t UM_context::*kind;
    bool record;
    int stopLatched;
    int code;
  };
  // A child whose record is absent fails with the callback error. With a record, the stop flag of
  // the run ends the child as a user termination, and without that flag the evaluation goes
  // through.
  const Case cases[] = {
      {"tuner child without record", &UM_context::isTunerSubproblem, false, 0, UM_RC_CALLBACK_ERR},
      {"multistart child without record", &UM_context::isMultistartSubproblem, false, 0, UM_RC_CALLBACK_ERR},
      {"multi-algorithm child without record", &UM_context::isMultiAlgSubproblem, false, 0, UM_RC_CALLBACK_ERR},
      {"tuner child, run stopped", &UM_context::isTunerSubproblem, true, 1, UM_RC_USER_TERMINATION},
      {"multistart child, run stopped", &UM_context::isMultistartSubproblem, true, 1, UM_RC_USER_TERMINATION},
      {"multi-algorithm child, run stopped", &UM_context::isMultiAlgSubproblem, true, 1, UM_RC_USER_TERMINATION},
      {"multistart child, run going on", &UM_context::isMultistartSubproblem, true, 0, 0},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    CountedModel cm;
    EvalModel runModel(1, 0);
    UM_context* ctx = cm.model.ctx;
    UM_context* run = runModel.ctx;
    startRunClock(run);
    // The flag is set on the run, not on the child; the child has to reach it through the record
    // in parentUserData.
    run->stopChildSolves = tc.stopLatched;
    ctx->*tc.kind = 1;
    ctx->parentUserData = tc.record ? &run : nullptr;
    double obj = 0.0;
    EXPECT_EQ(cm.fc(&obj), tc.code);
    // The run is consulted before the user's routine: a stopped child makes no call and counts no
    // evaluation.
    EXPECT_EQ(cm.r->valueCalls.load(), tc.code == 0 ? 1 : 0);
    if (tc.code != 0) {
      EXPECT_EQ(ctx->returnCode, tc.code);
      EXPECT_EQ(ctx->requestCode, 5);
      EXPECT_EQ(ctx->stats.numFCevals, 0);
    }
  }
}

// The message shows the mapped code -500 and not the routine's own return value, which is -3 in
// the failure case. The two texts differ only in the spelling of the callback's name, which
// depends on the entry point used.
const char* const kFuncError =
    "ERROR: User routine for func_callback returned -500.\n"
    "       Could not evaluate objective or constraints at the current point.\n";
const char* const kFuncErrorFd =
    "ERROR: User routine for funcCallback returned -500.\n"
    "       Could not evaluate objective or constraints at the current point.\n";

TEST(EvalLayer, FunctionFailuresFollowTheTable) {
  struct Case {
    const char* name;
    int blockRc;
    bool nanValue;
    int debug;
    int result;
    int returnCode;  // 7: unchanged
    int requestCode;
    int inEval;
    const char* text;
    const char* textFd;
  };
  // An evaluation error is recoverable: returnCode stays as it was, requestCode is 4, and a
  // warning appears only with debug 1. A NaN counts as one even though the routine returned 0. A
  // user stop or a failure sets returnCode and gives request code 5.
  const Case cases[] = {
      {"evaluation error", UM_RC_EVAL_ERR, false, 0, UM_RC_EVAL_ERR, 7, 4, 0, "", ""},
      {"evaluation error, debug 1", UM_RC_EVAL_ERR, false, 1, UM_RC_EVAL_ERR, 7, 4, 0,
       "WARNING: Evaluation error occurred in user routine for func_callback.\n",
       "WARNING: Evaluation error occurred in user routine for funcCallback.\n"},
      {"non-finite value", 0, true, 1, UM_RC_EVAL_ERR, 7, 4, 0,
       "WARNING: Evaluation error occurred in user routine for func_callback.\n",
       "WARNING: Evaluation error occurred in user routine for funcCallback.\n"},
      {"user stop", UM_RC_USER_TERMINATION, false, 0, UM_RC_USER_TERMINATION, UM_RC_USER_TERMINATION, 5, 0, "", ""},
      {"failure", -3, false, 0, UM_RC_CALLBACK_ERR, UM_RC_CALLBACK_ERR, 5, 0, kFuncError, kFuncErrorFd},
  };
  for (const Case& tc : cases) {
    // The evaluation of all blocks and the one-block form used for finite differences must agree
    // in everything but the wording of the message.
    for (const bool oneBlock : {false, true}) {
      SCOPED_TRACE(std::string(tc.name) + (oneBlock ? " (one block)" : " (all blocks)"));
      CountedModel cm;
      UM_context* ctx = cm.model.ctx;
      // The routine writes its values before it returns the error, so the last check of the loop
      // can see what was left in the objective.
      cm.r->values = [&](const double*, double* obj, double* c) {
        *obj = 1.0;
        c[0] = tc.nanValue ? std::numeric_limits<double>::quiet_NaN() : 2.0;
        return tc.blockRc;
      };
      ctx->debug = tc.debug;
      // The 7 is a marker that no evaluation returns; finding it afterwards proves the field was
      // not written.
      ctx->returnCode = 7;
      cm.model.out.text.clear();
      double obj = 0.0;
      const int rc = oneBlock ? callbackForFinDiffFC(ctx, ctx->model->callbacks[0], 0, ctx->x, nullptr, &obj, ctx->c,
                                                     nullptr, nullptr, nullptr, nullptr, nullptr)
                              : cm.fc(&obj);
      EXPECT_EQ(rc, tc.result);
      EXPECT_EQ(ctx->returnCode, tc.returnCode);
      EXPECT_EQ(ctx->requestCode, tc.requestCode);
      EXPECT_EQ(ctx->inEvalCallback, tc.inEval);
      EXPECT_EQ(cm.model.out.text, oneBlock ? tc.textFd : tc.text);
      // The model parts are left out after any failure.
      EXPECT_EQ(obj, 1.0);
    }
  }
}

TEST(EvalLayer, OneBlockEvaluationRefusesAMissingBlockOrRoutine) {
  CountedModel cm;
  UM_context* ctx = cm.model.ctx;
  UMCB* cb = ctx->model->callbacks[0];
  double obj = 0.0;
  // The first call passes no block at all, the second a block without a function routine. Both
  // give the callback error, each with its own message.
  EXPECT_EQ(callbackForFinDiffFC(ctx, nullptr, 0, ctx->x, nullptr, &obj, ctx->c, nullptr, nullptr, nullptr, nullptr,
                                 nullptr),
            UM_RC_CALLBACK_ERR);
  EXPECT_EQ(cm.model.out.text, "ERROR: Callback structure undefined.\n");
  EXPECT_EQ(ctx->returnCode, UM_RC_CALLBACK_ERR);
  EXPECT_EQ(ctx->requestCode, 5);
  cm.model.out.text.clear();
  const UM_eval_callback routine = cb->funcCallback;
  cb->funcCallback = nullptr;
  EXPECT_EQ(
      callbackForFinDiffFC(ctx, cb, 0, ctx->x, nullptr, &obj, ctx->c, nullptr, nullptr, nullptr, nullptr, nullptr),
      UM_RC_CALLBACK_ERR);
  // The routine is put back before the checks, so the model is whole again when it is torn down.
  cb->funcCallback = routine;
  EXPECT_EQ(cm.model.out.text, "ERROR: User routine for funcCallback undefined.\n");
  // Neither refused call reaches a user routine, so neither is counted.
  EXPECT_EQ(ctx->stats.numFCevals, 0);
}

TEST(EvalLayer, DerivativeAndNewPointFailuresFollowTheTable) {
  enum Path { kGrad, kHess, kNewPoint };
  struct Case {
    const char* name;
    Path path;
    int userRc;
    int debug;
    int result;
    int returnCode;
    const char* text;
  };
  // In contrast to function values, an evaluation error in a derivative routine is final:
  // returnCode is set and the error is printed even with debug 0. A new point message shows the
  // routine's raw return value, such as -2, while the gradient message shows the mapped code. The
  // positive return 3 of a new point routine is accepted.
  const Case cases[] = {
      {"gradient evaluation error", kGrad, UM_RC_EVAL_ERR, 0, 0, UM_RC_EVAL_ERR,
       "ERROR: User routine for grad_callback returned -502.\n"
       "       Could not evaluate first derivatives at the current point.\n"},
      {"gradient user stop ends with -504", kGrad, UM_RC_USER_TERMINATION, 0, 0, UM_RC_USER_TERMINATION, ""},
      {"gradient failure", kGrad, -1, 0, 0, UM_RC_CALLBACK_ERR,
       "ERROR: User routine for grad_callback returned -500.\n"
       "       Could not evaluate first derivatives at the current point.\n"},
      {"Hessian evaluation error", kHess, UM_RC_EVAL_ERR, 0, 0, UM_RC_EVAL_ERR,
       "ERROR: User routine for hess_callback returned -502.\n"
       "       Could not evaluate second derivatives at the current point.\n"
       "       No further progress can be made.\n"},
      {"Hessian user stop ends with -504", kHess, UM_RC_USER_TERMINATION, 0, 0, UM_RC_USER_TERMINATION, ""},
      {"new point stop", kNewPoint, UM_RC_USER_TERMINATION, 1, 0, UM_RC_USER_TERMINATION,
       "\nEXIT: User routine for newptCallback returned -504.\n"},
      {"new point stop, quiet", kNewPoint, UM_RC_USER_TERMINATION, 0, 0, UM_RC_USER_TERMINATION, ""},
      {"new point failure", kNewPoint, -2, 0, 0, UM_RC_CALLBACK_ERR,
       "ERROR: User routine for newptCallback returned -2.\n"
       "       User's newpoint operation failed.\n"},
      {"new point accepted", kNewPoint, 3, 0, 1, 7, ""},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    CountedModel cm;
    UM_context* ctx = cm.model.ctx;
    // Both routines return the case's code without writing values; which of them runs depends on
    // the path chosen below.
    cm.r->grad = [&](const double*, double*, double*) { return tc.userRc; };
    cm.r->hess = [&](const UMCBrequest*, UMCBresult*) { return tc.userRc; };
    ctx->debug = tc.debug;
    ctx->returnCode = 7;
    cm.model.out.text.clear();
    int result = -99;
    if (tc.path == kGrad) {
      result = callbackForGA(ctx, ctx->x, nullptr, nullptr, nullptr, ctx->objGrad, ctx->jac, nullptr, nullptr,
                             nullptr);
    } else if (tc.path == kHess) {
      // A Hessian routine set after the load: the block now has one.
      ctx->model->callbacks[0]->hessCallback = evaltest::requestLogger;
      // hessopt 5 goes with Hessian-vector products, so the request is EVALHV and no matrix array
      // is passed.
      ctx->eff.hessopt = 5;
      std::vector<double> v = {1.0, 1.0};
      const double lambda[] = {1.0, 0.0, 0.0};
      result = callbackForH(ctx, EVALHV, ctx->x, lambda, nullptr, nullptr, nullptr, nullptr, nullptr, v.data(),
                            nullptr);
    } else {
      // A lambda without captures is needed to convert to the C callback type, so the return code
      // and the context it sees travel through the user pointer. The probe lives until the call
      // has returned.
      struct Probe {
        int rc;
        UM_context* seen;
      } probe{tc.userRc, nullptr};
      ctx->newptUserData = &probe;
      ctx->newptCallback = [](UM_context* c, const double*, const double*, void* user) {
        auto* p = static_cast<Probe*>(user);
        p->seen = c;
        return p->rc;
      };
      result = callbackForNewPoint(ctx, ctx, ctx->x, ctx->lambda, 0.0, nullptr, nullptr, nullptr, nullptr);
      EXPECT_EQ(probe.seen, ctx);
    }
    EXPECT_EQ(result, tc.result);
    EXPECT_EQ(ctx->returnCode, tc.returnCode);
    // Success leaves request code 4; a stop or failure gives 5, whichever of the three routines
    // caused it.
    EXPECT_EQ(ctx->requestCode, tc.result == 1 ? 4 : 5);
    // Values of a failed derivative evaluation are never marked usable.
    if (tc.path != kNewPoint) {
      EXPECT_EQ(ctx->inEvalCallback, 0);
    }
    EXPECT_EQ(cm.model.out.text, tc.text);
  }
}

TEST(EvalLayer, HessianRequestsPassTheirObjectiveWeight) {
  struct Case {
    const char* name;
    int type;
    int hessopt;
    double sigma;  // -1: no call expected
  };
  // Requests for the full Lagrangian pass the weight 1 and the NO_F forms pass 0, so the routine
  // itself leaves out the objective. The four approximating modes must return success without
  // calling it.
  const Case cases[] = {
      {"EVALH", EVALH, 1, 1.0},           {"EVALH_NO_F", EVALH_NO_F, 1, 0.0},
      {"EVALHV", EVALHV, 5, 1.0},         {"EVALHV_NO_F", EVALHV_NO_F, 5, 0.0},
      {"hessopt bfgs", EVALH, 2, -1.0},   {"hessopt sr1", EVALH, 3, -1.0},
      {"hessopt product_findiff", EVALHV, 4, -1.0}, {"hessopt lbfgs", EVALH, 6, -1.0},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    CountedModel cm;
    UM_context* ctx = cm.model.ctx;
    double sigmaSeen = -1.0;
    cm.r->hess = [&](const UMCBrequest* rq, UMCBresult*) {
      sigmaSeen = *rq->sigma;
      return 0;
    };
    ctx->model->callbacks[0]->hessCallback = evaltest::requestLogger;
    ctx->eff.hessopt = tc.hessopt;
    // The additional element keeps data() a valid pointer even when the Hessian pattern is empty.
    // The value 9 marks entries that were not touched.
    std::vector<double> hess(static_cast<size_t>(ctx->app_nnzH) + 1, 9.0);
    std::vector<double> v = {9.0, 9.0};
    const double lambda[] = {1.0, 0.0, 0.0};
    ASSERT_EQ(callbackForH(ctx, tc.type, ctx->x, lambda, nullptr, nullptr, nullptr, nullptr, hess.data(), v.data(),
                           nullptr),
              1);
    // The start value -1 survives only if the routine was not called, so one comparison covers
    // both kinds of cases.
    EXPECT_EQ(sigmaSeen, tc.sigma);
    if (tc.sigma < 0.0) {
      // Quasi-Newton modes: nothing evaluated, nothing changed.
      for (double h : hess) EXPECT_EQ(h, 9.0);
      EXPECT_EQ(v[0], 9.0);
      EXPECT_EQ(ctx->stats.numHevals + ctx->stats.numHVevals, 0);
    }
  }
}

// r0 = x0^2 + 2 x1 + 0.5, r1 = x0 sin(x1) from a block; r2 = 3 x0 - x1 - 1
// from linear terms and a constant.
TEST(EvalLayer, LeastSquaresObjectiveGradientAndGaussNewtonHessian) {
  // Two variables, no constraints and three residuals. The user's block supplies only the
  // nonlinear part of r0 and r1, and the layer has to add the linear terms and constants.
  EvalModel model(2, 0, 3);
  UM_context* ctx = model.ctx;
  Routines* r = model.newRoutines();
  r->values = [](const double* x, double*, double* res) {
    res[0] = x[0] * x[0];
    res[1] = x[0] * std::sin(x[1]);
    return 0;
  };
  r->rsdJac = [](const double* x, double* rj) {
    rj[0] = 2.0 * x[0];
    rj[1] = std::sin(x[1]);
    rj[2] = x[0] * std::cos(x[1]);
    return 0;
  };
  UMCB* cb = model.block(0, {0, 1}, r, 0, true);
  // The pattern holds (0,0), (1,0) and (1,1), in the order in which the routine above fills rj.
  // The derivative 2 of r0 with respect to x1 is absent here because it comes from the linear
  // term.
  const int rsds[] = {0, 1, 1};
  const int vars[] = {0, 0, 1};
  ASSERT_EQ(UM_set_cb_rsd_jac(ctx, cb, 3, rsds, vars, evaltest::requestLogger), 0);
  const int linR[] = {0, 2, 2};
  const int linV[] = {1, 0, 1};
  const double linC[] = {2.0, 3.0, -1.0};
  ASSERT_EQ(UM_add_rsd_linear_struct(ctx, 3, linR, linV, linC), 0);
  ASSERT_EQ(UM_add_rsd_constant(ctx, 0, 0.5), 0);
  ASSERT_EQ(UM_add_rsd_constant(ctx, 2, -1.0), 0);
  model.load();
  // Loading a least-squares model settles on mode 7, the Gauss-Newton Hessian that is tested
  // below.
  ASSERT_EQ(ctx->eff.hessopt, 7);

  const double x0 = 1.5;
  const double x1 = 0.4;
  model.setX({x0, x1});
  // Reference values written out by hand, with the linear terms and constants included. The
  // objective is half the sum of their squares, its gradient J^T r and its approximate Hessian J^T
  // J.
  const double res[] = {x0 * x0 + 2 * x1 + 0.5, x0 * std::sin(x1), 3 * x0 - x1 - 1};
  const double J[3][2] = {{2 * x0, 2.0}, {std::sin(x1), x0 * std::cos(x1)}, {3.0, -1.0}};
  double obj = 0.0;
  std::vector<double> objGrad(2, 9.0);
  // The combined call returns 1 on success. The gradient starts at 9, so a result that was added
  // to the old contents would show.
  ASSERT_EQ(callbackForFCGA(ctx, ctx->x, nullptr, &obj, ctx->rsd, objGrad.data(), ctx->rsdJac, nullptr, nullptr,
                            nullptr),
            1);
  double half = 0.0;
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(near(ctx->rsd[i], res[i], 1e-14, 1e-14));
    half += 0.5 * res[i] * res[i];
  }
  EXPECT_TRUE(near(obj, half, 1e-14, 1e-14));
  Dense rj = model.rsdJacobian(ctx->rsdJac);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) EXPECT_TRUE(near((rj[{i, j}]), J[i][j], 1e-14, 1e-14));
  for (int j = 0; j < 2; ++j) {
    const double expected = J[0][j] * res[0] + J[1][j] * res[1] + J[2][j] * res[2];
    EXPECT_TRUE(near(objGrad[static_cast<size_t>(j)], expected, 1e-13, 1e-13));
  }
  // evaluateGA forms the same J^T r.
  std::vector<double> grad(2, 0.0);
  // Unlike the callback form, evaluateGA returns 0 on success. Its gradient is compared for exact
  // equality, not within a tolerance.
  ASSERT_EQ(evaluateGA(ctx, ctx->x, nullptr, &obj, ctx->rsd, grad.data(), ctx->rsdJac, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(grad, objGrad);

  // What the least-squares set-up of a solve prepares: the residual Jacobian
  // in compressed rows and the J^T J pattern.
  const nnzint nnz = ctx->rsd_nnzJ;
  nnzint count = 0;
  // Compressed rows need one start more than there are residuals: 3 + 1 = 4.
  ulm_malloc_nnzint(ctx, &ctx->rsdJacCsrRowStart, 4);
  ulm_malloc_int(ctx, &ctx->rsdJacCsrCols, static_cast<uint64_t>(nnz));
  ulm_malloc_long(ctx, &ctx->rsdJacCsrCols64, static_cast<uint64_t>(nnz));
  ulm_malloc_nnzint(ctx, &ctx->rsdJacCsrPerm, static_cast<uint64_t>(nnz));
  ulm_malloc_double(ctx, &ctx->rsdJacCsrVals, static_cast<uint64_t>(nnz));
  coordinateToCRSLowMem(ctx, 1, 0, 3, 2, nnz, ctx->rsdJacIndexRsds, ctx->rsdJacIndexVars, &count,
                        ctx->rsdJacCsrRowStart, ctx->rsdJacCsrCols, ctx->rsdJacCsrPerm);
  // The column indices are kept in two widths because the product routines take both arrays, so
  // the copies must agree.
  for (nnzint k = 0; k < nnz; ++k) ctx->rsdJacCsrCols64[k] = ctx->rsdJacCsrCols[k];
  nnzint nnzH = 0;
  // The nonzeros of J^T J are counted first, since that number sizes the three Hessian arrays
  // allocated next.
  ASSERT_EQ(getNnzATA_CSR(ctx, 3, 2, nnz, ctx->rsdJacCsrRowStart, ctx->rsdJacCsrCols, ctx->rsdJacCsrCols64, &nnzH),
            0);
  ctx->app_nnzH = nnzH;
  ulm_malloc_int(ctx, &ctx->hessIndexVars1, static_cast<uint64_t>(nnzH));
  ulm_malloc_int(ctx, &ctx->hessIndexVars2, static_cast<uint64_t>(nnzH));
  ulm_malloc_double(ctx, &ctx->hess, static_cast<uint64_t>(nnzH));
  ASSERT_EQ(multiplyATA_CSR(ctx, 0, 3, 2, nnz, ctx->rsdJacCsrVals, ctx->rsdJacCsrRowStart, ctx->rsdJacCsrCols,
                            ctx->rsdJacCsrCols64, nullptr, nnzH, ctx->hessIndexVars1, ctx->hessIndexVars2, ctx->hess),
            0);

  // The expected J^T J has no multiplier in it, so with nonzero values any that found its way into
  // the result would be noticed.
  const double lambda[] = {5.0, 5.0, 5.0};
  ASSERT_EQ(callbackForH(ctx, EVALH, ctx->x, lambda, nullptr, nullptr, nullptr, nullptr, ctx->hess, nullptr, nullptr),
            1);
  // The Gauss-Newton form has its own counter, and the user's Hessian routine is not called for
  // it.
  EXPECT_EQ(ctx->numGNHevals, 1);
  EXPECT_EQ(r->hessCalls.load(), 0);
  Dense h = hessian(ctx, ctx->hess);
  EXPECT_EQ(h.size(), 3u);  // the upper triangle only
  // Both variables occur together in r1 and r2, so the triangle is full: (0,0), (0,1) and (1,1).
  for (int a = 0; a < 2; ++a)
    for (int b = a; b < 2; ++b) {
      const double expected = J[0][a] * J[0][b] + J[1][a] * J[1][b] + J[2][a] * J[2][b];
      EXPECT_TRUE(near((h[{a, b}]), expected, 1e-13, 1e-13)) << a << "," << b;
    }

  // Applied as products elsewhere: nothing is formed here.
  ctx->lsqHessByProducts = 1;
  // A copy taken before the call shows that it succeeds without writing to the matrix, and the
  // counter stays at 1.
  std::vector<double> before(ctx->hess, ctx->hess + nnzH);
  ASSERT_EQ(callbackForH(ctx, EVALH, ctx->x, lambda, nullptr, nullptr, nullptr, nullptr, ctx->hess, nullptr, nullptr),
            1);
  EXPECT_EQ(ctx->numGNHevals, 1);
  EXPECT_EQ(std::vector<double>(ctx->hess, ctx->hess + nnzH), before);
}

TEST(EvalLayer, OneCallModeReturnsTheDerivativesOfTheLastValues) {
  EvalModel model(2, 1);
  UM_context* ctx = model.ctx;
  // In this mode the function routine delivers values and derivatives in one call, so the block is
  // given a gradient pattern but a null gradient routine.
  ctx->eval_fcga = 1;
  Routines* r = model.newRoutines();
  r->values = [](const double* x, double* obj, double* c) {
    *obj = x[0] * x[1];
    c[0] = x[0] * x[0];
    return 0;
  };
  r->grad = [](const double* x, double* g, double* j) {
    g[0] = x[1];
    g[1] = x[0];
    j[0] = 2.0 * x[0];
    return 0;
  };
  UMCB* cb = model.block(1, {0}, r);
  const int cons[] = {0};
  const int vars[] = {0};
  ASSERT_EQ(UM_set_cb_grad(ctx, cb, -1, nullptr, 1, cons, vars, nullptr), 0);
  // The linear terms, 2 x1 in the objective and 5 x0 in c0, must be added to the values and to the
  // derivatives kept for later.
  ASSERT_EQ(UM_add_obj_linear_term(ctx, 1, 2.0), 0);
  ASSERT_EQ(UM_add_con_linear_term(ctx, 0, 0, 5.0), 0);
  model.load();
  model.setX({3.0, 4.0});
  double obj = 0.0;
  ASSERT_EQ(callbackForFC(ctx, 1, ctx->x, nullptr, &obj, ctx->c, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  // One call of the routine raises both counters, because it has also produced the first
  // derivatives.
  EXPECT_EQ(ctx->stats.numFCevals, 1);
  EXPECT_EQ(ctx->stats.numGAevals, 1);
  // At (3, 4) the block gives 12 and 9, and the linear terms add 2 * 4 = 8 and 5 * 3 = 15.
  EXPECT_EQ(obj, 12.0 + 8.0);
  EXPECT_EQ(ctx->c[0], 9.0 + 15.0);
  // Another point: the gradient still belongs to the point of the values.
  model.setX({10.0, 10.0});
  // A fresh evaluation at (10, 10) would give the gradient (10, 12) and the Jacobian entry 25. The
  // expected 4, 5 and 11 belong to (3, 4), so the caller has to evaluate the values at a point
  // before asking for its derivatives.
  ASSERT_EQ(callbackForGA(ctx, ctx->x, nullptr, nullptr, nullptr, ctx->objGrad, ctx->jac, nullptr, nullptr, nullptr),
            1);
  EXPECT_EQ(ctx->objGrad[0], 4.0);
  EXPECT_EQ(ctx->objGrad[1], 3.0 + 2.0);
  EXPECT_EQ((model.jacobian(ctx->jac)[{0, 0}]), 6.0 + 5.0);
  // The log holds a single combined request, so the gradient call did not reach the user's routine
  // again.
  EXPECT_EQ(r->requests, std::vector<int>{EVALFCGA});
  EXPECT_EQ(ctx->stats.numGAevals, 1);
}

// A feasibility sub-problem: variables x0 and x1 of the mixed-integer model
// (both binary, rounded to 0 and 1) and one auxiliary distance variable x2.
// The block has f = x0^2 and c0 = x0 x1 with Hessian pattern (0,0), (0,1).
struct DistanceModel {
  EvalModel model{3, 1};
  Routines* r = model.newRoutines();
  // The context keeps pointers to this record and to the rounded point, and the Hessian routine
  // captures this object, so it must stay in place while the model is in use.
  EvalWrapperType rec{};
  double rounded[2] = {0.0, 1.0};
  std::vector<double> lambdaSeen;

  explicit DistanceModel(int feasProblem) {
    UM_context* ctx = model.ctx;
    r->values = [](const double* x, double* obj, double* c) {
      *obj = x[0] * x[0];
      c[0] = x[0] * x[1];
      return 0;
    };
    r->grad = [](const double* x, double* g, double* j) {
      g[0] = 2.0 * x[0];
      j[0] = x[1];
      j[1] = x[0];
      return 0;
    };
    // Records the multiplier it is given, then fills the pattern in order: 2 sigma at (0,0) and
    // lambda0 at (0,1). The test of the Hessian uses the record to see the scaling applied before
    // the call.
    r->hess = [this](const UMCBrequest* rq, UMCBresult* rs) {
      lambdaSeen.assign(rq->lambda, rq->lambda + 1);
      rs->hess[0] = 2.0 * *rq->sigma;
      rs->hess[1] = rq->lambda[0];
      return 0;
    };
    UMCB* cb = model.block(1, {0}, r);
    const int gv[] = {0};
    const int cons[] = {0, 0};
    const int vars[] = {0, 1};
    EXPECT_EQ(UM_set_cb_grad(ctx, cb, 1, gv, 2, cons, vars, evaltest::requestLogger), 0);
    const int h1[] = {0, 0};
    const int h2[] = {0, 1};
    EXPECT_EQ(UM_set_cb_hess(ctx, cb, 2, h1, h2, evaltest::requestLogger), 0);
    model.load();
    ulm_malloc_int(ctx, &ctx->xTypesOrig, 3);
    ctx->xTypesOrig[0] = ctx->xTypesOrig[1] = 2;
    ctx->isMipNodeSubproblem = 1;
    ctx->subproblemType = 8;
    ctx->eff.hessopt = 1;
    rec.isFeasPump = 1;
    rec.isFeasProblem = feasProblem;
    // The original model has two variables and the sub-problem three; the difference is the
    // auxiliary distance variable.
    rec.appN = 2;
    rec.appM = 1;
    rec.subN = 3;
    rec.subNnzH = ctx->app_nnzH;
    rec.parentUc = ctx;  // a general objective and a general constraint
    rec.feasPumpTarget = rounded;
    ctx->parentUserData = &rec;
    model.setX({0.25, 0.5, 2.0});
  }
};

TEST(EvalLayer, FeasibilityPumpDistanceReplacesTheObjective) {
  struct Case {
    const char* name;
    int feasProblem;
    double obj;
    double grad[3];
  };
  // At (0.25, 0.5, 2) a variable rounded to 0 adds its value and one rounded to 1 adds one minus
  // its value, so the distance is 2.75 with the gradient (1, -1, 1). With isFeasProblem set, x2
  // alone remains.
  const Case cases[] = {
      // x2 + x0 (rounded 0) + (1 - x1) (rounded 1)
      {"binary distance", 0, 2.0 + 0.25 + 0.5, {1.0, -1.0, 1.0}},
      {"auxiliary distance", 1, 2.0, {0.0, 0.0, 1.0}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    DistanceModel dm(tc.feasProblem);
    UM_context* ctx = dm.model.ctx;
    double obj = 0.0;
    ASSERT_EQ(callbackForFC(ctx, 1, ctx->x, nullptr, &obj, ctx->c, nullptr, nullptr, nullptr, nullptr, &dm.rec), 0);
    // The block's own objective, 0.0625 here, must not show in the result. All the numbers are
    // sums of powers of two, so exact comparison is sound.
    EXPECT_EQ(obj, tc.obj);
    // Only the objective is replaced: the constraint keeps its value 0.25 * 0.5.
    EXPECT_EQ(ctx->c[0], 0.125);
    ASSERT_EQ(callbackForGA(ctx, ctx->x, nullptr, nullptr, nullptr, ctx->objGrad, ctx->jac, nullptr, nullptr, &dm.rec),
              1);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(ctx->objGrad[j], tc.grad[j]);
  }
}

TEST(EvalLayer, DistanceHessianNeverChangesTheCallersMultipliers) {
  struct Case {
    const char* name;
    double lambda0;
    int userRc;
    int result;
    double h00;  // objective part, 1e20 times smaller (or zero)
    double h01;  // constraint part
  };
  // The multiplier is raised by 1e20 for the routine and the result is scaled back, so lambda0 =
  // 0.3 returns as 0.3 at (0,1), while the objective's 2 shrinks to 2e-20. Without a multiplier on
  // the nonlinear constraint both entries are 0.
  const Case cases[] = {
      {"nonlinear constraint with a multiplier", 0.3, 0, 1, 2.0 / 1e20, 0.3},
      {"no multiplier on a nonlinear constraint", 0.0, 0, 1, 0.0, 0.0},
      {"failed Hessian routine", 0.3, -1, 0, 0.0, 0.0},
      {"evaluation error in the Hessian routine", 0.3, UM_RC_EVAL_ERR, 0, 0.0, 0.0},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    DistanceModel dm(0);
    UM_context* ctx = dm.model.ctx;
    // The original routine is copied first; calling it through dm.r->hess inside the replacement
    // would make the replacement call itself. It also runs in the failing cases, so the multiplier
    // is recorded there too.
    const auto hessRoutine = dm.r->hess;
    dm.r->hess = [&](const UMCBrequest* rq, UMCBresult* rs) {
      const int rc = hessRoutine(rq, rs);
      return tc.userRc != 0 ? tc.userRc : rc;
    };
    // Constraint multipliers then bound multipliers, with values whose
    // bits a multiply-and-divide by 1e20 would not keep.
    std::vector<double> lambda = {tc.lambda0, 0.1, 0.7, 1.0 / 3.0};
    // In double precision 0.1 + 0.2 is not the same number as 0.3, but it is close enough for the
    // tolerance of the (0,1) comparison.
    if (tc.lambda0 != 0.0) lambda[0] = 0.1 + 0.2;
    const std::vector<double> original = lambda;
    ASSERT_EQ(ctx->app_nnzH, 2);
    const int rc = callbackForH(ctx, EVALH, ctx->x, lambda.data(), nullptr, nullptr, nullptr, nullptr, ctx->hess,
                                nullptr, &dm.rec);
    EXPECT_EQ(rc, tc.result);
    // The bytes are compared, so even a change in the last bit counts. This holds for the failing
    // cases as well: an error return must leave the multipliers intact too.
    EXPECT_EQ(std::memcmp(lambda.data(), original.data(), lambda.size() * sizeof(double)), 0);
    if (tc.lambda0 != 0.0) {
      // The routine saw the raised multiplier.
      ASSERT_EQ(dm.lambdaSeen.size(), 1u);
      EXPECT_EQ(dm.lambdaSeen[0], original[0] * 1e20);
    }
    if (tc.result == 1) {
      Dense h = hessian(ctx, ctx->hess);
      EXPECT_TRUE(near((h[{0, 0}]), tc.h00, 0.0, 1e-15));
      EXPECT_TRUE(near((h[{0, 1}]), tc.h01, 1e-16, 1e-15));
    } else {
      EXPECT_EQ(ctx->requestCode, 5);
    }
  }
}

TEST(EvalLayer, EvalsSectionIsTakenOnlyWhenRoutinesMustNotOverlap) {
  struct Case {
    const char* name;
    int concurrentEvals;
    int rootThreads;
    int rootIsMip;
    bool locked;
  };
  // Without permission for concurrent evaluations the lock is needed as soon as the root has
  // several threads or is mixed-integer, even with one thread. With permission, eight threads and
  // a mixed-integer root still need none.
  const Case cases[] = {
      {"concurrent evaluations allowed", 1, 8, 1, false},
      {"one thread, continuous", 0, 1, 0, false},
      {"several threads", 0, 4, 0, true},
      {"one thread, mixed-integer", 0, 1, 1, true},
  };
  // Declared before the child, so it is destroyed after it and the child's pointer to the root
  // stays valid throughout.
  EvalModel root(1, 0);
  EvalModel child(1, 0);
  child.ctx->rootContext = root.ctx;
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // The permission is read from the child's context, while the thread count and the
    // mixed-integer flag are taken from the root.
    child.ctx->concurrent_evals = tc.concurrentEvals;
    child.ctx->threadCount = 1;  // the child's own count does not decide
    child.ctx->isMip = 0;
    root.ctx->threadCount = tc.rootThreads;
    root.ctx->isMip = tc.rootIsMip;
    EXPECT_EQ(evalsLockNeeded(child.ctx), tc.locked);
  }
}

}  // namespace
