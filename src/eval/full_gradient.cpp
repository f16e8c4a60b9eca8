// The full first-derivative evaluation.
#include "eval/full_gradient.h"

#include <algorithm>

#include "model/model_store.h"
#include "core/alloc.h"
#include "core/value_points.h"
#include "eval/eval_internal.h"
#include "eval/eval_layer.h"
#include "eval/finite_diff.h"
#include "linalg/sparse_products.h"

// Builds the first derivatives at x in layers over the same arrays. The user callback runs first
// and writes its part, the finite-difference blocks then add theirs, and for least squares the
// finished residual Jacobian is multiplied with the residuals in c to give objGrad. That order
// matters: the product would miss any column a block had not yet filled. A failing callback or
// block ends the evaluation with -1.
int evaluateGA(UM_context* ctx, const double* x, const double* /*lambda*/, double* obj, double* c, double* objGrad,
               double* jac, double* /*hess*/, double* /*hessVec*/, double* bestX, double* bestObj, double* bestC,
               void* userData) {
  if (callbackForGA(ctx, x, nullptr, obj, c, objGrad, jac, nullptr, nullptr, userData) == 0) return -1;

  if (ctx->fdErrCtrl != 0) {
    // The error control re-evaluates around the point of the last gradient.
    ulm_malloc_double(ctx, &ctx->fdX, static_cast<uint64_t>(ctx->n));
    std::copy(x, x + ctx->n, ctx->fdX);
    if (ctx->m > 0) {
      ulm_malloc_double(ctx, &ctx->fdLambda, static_cast<uint64_t>(ctx->m));
      if (ctx->lambda != nullptr) std::copy(ctx->lambda, ctx->lambda + ctx->m, ctx->fdLambda);
    }
  }

  const UMMOD* model = ctx->model;
  if (model->fdMode != 0) {
    // With 3 blocks and a counter going from 10 to 46, the 36 partial evaluations become 12,
    // leaving 22.
    const int32_t before = ctx->stats.numFCevals;
    int32_t blocks = 0;
    for (int32_t b = 0; b < model->numCallbacks; ++b) {
      const UMCB* cb = model->callbacks[b];
      if (cb->gradopt != opt::gradopt::Forward && cb->gradopt != opt::gradopt::Central) continue;
      ++blocks;
      if (computeFinDiffGACallback(ctx, cb, x, objGrad, jac, bestX, bestObj, bestC, userData) == 0) {
        // The context's own gradient is now only partly filled, so it must not pass for
        // derivatives at a known point.
        if (objGrad == ctx->objGrad) ulm_forget_derivs(ctx);
        return -1;
      }
    }
    // Each block evaluates only its own part: count whole-model evaluations.
    if (blocks > 1) ctx->stats.numFCevals = before + (ctx->stats.numFCevals - before) / blocks;
  }

  if (evalLeastSquares(ctx))
    multiplyATv64(ctx, 0, evalResidualColumns(ctx), ctx->nR, ctx->rsd_nnzJ, jac, ctx->rsdJacIndexRsds,
                  ctx->rsdJacIndexVars, c, objGrad);
  if (objGrad == ctx->objGrad && jac == (evalLeastSquares(ctx) ? ctx->rsdJac : ctx->jac))
    ulm_note_derivs_at(ctx, x);
  return 0;
}
