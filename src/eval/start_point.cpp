// Values and first derivatives at the start point.
#include "eval/start_point.h"

#include "eval/eval_layer.h"
#include "eval/full_gradient.h"

int callbackEvalFCGAatX0(UM_context* ctx, int32_t* requestCodeOut, int withFunctions) {
  const bool lsq = evalLeastSquares(ctx);
  double* c = lsq ? ctx->rsd : ctx->c;
  double* jac = lsq ? ctx->rsdJac : ctx->jac;
  if (withFunctions == 1) {
    const int rc = callbackForFC(ctx, 1, ctx->x, nullptr, &ctx->obj, c, nullptr, nullptr, nullptr, nullptr,
                                 ctx->parentUserData);
    // An evaluation error leaves the codes alone: the caller retries
    // elsewhere. Anything else (limits included) has stored its code.
    if (rc == UM_RC_EVAL_ERR) return -2;
    if (rc < 0) return -1;
  }
  if (evaluateGA(ctx, ctx->x, nullptr, &ctx->obj, c, ctx->objGrad, jac, nullptr, nullptr, nullptr, nullptr, nullptr,
                 ctx->parentUserData) != 0)
    return -1;
  *requestCodeOut = EVALGA;
  return 0;
}
