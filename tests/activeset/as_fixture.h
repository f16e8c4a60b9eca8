// A model built with the public calls, loaded, presolved and evaluated at
// its start point, with the active-set rows and Jacobian formed on it by the
// solver's own routines. The model is given by a builder; the fixture owns
// the context.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "activeset/activeset_state.h"
#include "activeset/as_eval.h"
#include "core/fatal.h"
#include "core/option_values.h"
#include "eval/start_point.h"
#include "linalg/lsq_setup.h"
#include "linalg/solver_kit.h"
#include "presolve/presolve.h"
#include "support/capture.h"
#include "ulmora.h"

struct ActiveSetFixture {
  UM_context* ctx = nullptr;
  ActiveSetState* as = nullptr;
  PrintCapture out;
  bool ready = false;

  // build adds the model and its start point; tune sets options before the
  // load.
  explicit ActiveSetFixture(const std::function<void(UM_context*)>& build,
                            const std::function<void(UM_context*)>& tune = nullptr) {
    init(build, tune);
  }
  ~ActiveSetFixture() { EXPECT_EQ(UM_free(&ctx), 0); }
  ActiveSetFixture(const ActiveSetFixture&) = delete;
  ActiveSetFixture& operator=(const ActiveSetFixture&) = delete;

  void init(const std::function<void(UM_context*)>& build, const std::function<void(UM_context*)>& tune) {
    EXPECT_EQ(UM_new(&ctx), 0);
    EXPECT_EQ(UM_set_puts_callback(ctx, &PrintCapture::callback, &out), 0);
    build(ctx);
    ctx->outlev = 0;
    if (tune) tune(ctx);
    EXPECT_EQ(UM_update(ctx), 0);
    ctx->returnCode = 0;
    ctx->eff.algorithm = opt::algorithm::Active;
    if (ctx->eff.hessopt == opt::hessopt::Auto) ctx->eff.hessopt = opt::hessopt::Exact;
    ctx->eff.linsolver = SOLVER_KIT_MA27;
    if (ctx->isLeastSquares) {
      ASSERT_EQ(ulm_call_unlocked(ctx, [&] { return LSQinitialize(ctx, &ctx->lsqHessByProducts); }), 0);
    }
    ASSERT_EQ(presolveAnalyze(ctx), 1);
    ASSERT_EQ(callbackEvalFCGAatX0(ctx, &ctx->requestCode, 1), 0);
    presolveTransform(ctx, static_cast<UMPresolve*>(ctx->presolveRec));
    as = activeSetDims(ctx);
    as->actLinsolver = SOLVER_KIT_MA27;
    activeSetDims(ctx);
    ASSERT_EQ(ulm_call_unlocked(ctx, [&] {
                ulmMallocForActive(ctx, ctx->pre_n, ctx->pre_m);
                return 0;
              }),
              0);
    formRows();
    ready = true;
  }

  // Rows, row values, column layout, gradient and Jacobian at pre_x.
  void formRows() {
    const int n = ctx->pre_n;
    const int m = ctx->pre_m;
    const int R = as->asNumRows;
    std::copy(ctx->pre_x, ctx->pre_x + n, as->asX);
    slqpPermuteC(ctx, m, R, ctx->pclass.pre_numEqCons, ctx->pre_cBndTypes, as->conToRow, as->rowToCon);
    slqpFormC(ctx, R, m, ctx->pclass.pre_numEqCons, ctx->pre_c, ctx->pre_cLoBnds, ctx->pre_cUpBnds, ctx->pre_cBndTypes,
              as->asC, as->asX);
    as->asObj = ctx->pre_obj;
    slqpGetAptrs(ctx, n, m, R, ctx->pclass.pre_numEqCons, ctx->pre_nnzJ, ctx->pre_jacIndexVars, ctx->pre_jacIndexCons,
                 ctx->pre_cBndTypes, as->asJacColCount, as->asJacColStarts);
    EXPECT_EQ(slqpFormGA(ctx, n, m, R, ctx->pre_nnzJ, ctx->pre_jac, ctx->pre_jacIndexVars, ctx->pre_jacIndexCons,
                         as->asJacVal, as->asJacRow, as->asJacCol, as->asGrad, ctx->pre_cBndTypes,
                         as->asJacColStarts, as->asJacColFill, as->conToRow, &as->gradNormInf, ctx->outlev,
                         ctx->pre_objGrad, as->asX),
              0);
  }

  // The active-set Jacobian as dense rows.
  std::vector<std::vector<double>> denseJacobian() const {
    std::vector<std::vector<double>> a(static_cast<size_t>(as->asNumRows),
                                       std::vector<double>(static_cast<size_t>(ctx->pre_n), 0.0));
    for (nnzint k = 0; k < as->asJacNnzUsed; ++k) a[as->asJacRow[k] - 1][as->asJacCol[k] - 1] += as->asJacVal[k];
    return a;
  }

  // A user's point in the presolved (scaled) numbering.
  std::vector<double> presolvedPoint(const std::vector<double>& xApp) {
    std::vector<double> x(static_cast<size_t>(ctx->pre_n));
    presolveXAppToPre(ctx, xApp.data(), x.data());
    return x;
  }
};
