// Sign changes that let every algorithm minimise, and the predicates over the
// user's variables that presolve asks.
#include "core/context.h"
#include "presolve/objective_sense.h"
#include "ulmora.h"

namespace {

// Flips the sign bit, so a zero becomes a negative zero and back: the
// transform twice restores every value bit for bit.
void negate(nnzint count, double* v) {
  if (v == nullptr) return;
  for (nnzint k = 0; k < count; ++k) v[k] = -v[k];
}

}  // namespace

void transformMaximizeToMinimize(UM_context* ctx, int m, int n, double* obj, double* objGrad, nnzint nnzH,
                                 double* hess, double* lambda, int hessopt, double* hessVector) {
  const int r = ctx->requestCode;
  *obj = -*obj;
  // The gradient is only fresh after a gradient request, at the algorithm
  // start, or when every evaluation brings it along.
  if (r == EVALGA || r == ULM_REQ_START || ctx->eval_fcga != opt::eval_fcga::No) negate(n, objGrad);
  if ((hessopt == opt::hessopt::Exact || hessopt == opt::hessopt::GaussNewton) && (r == EVALH || r == EVALH_NO_F)) {
    negate(nnzH, hess);
  } else if (hessopt == opt::hessopt::Product && (r == EVALHV || r == EVALHV_NO_F)) {
    negate(n, hessVector);
  }
  negate(static_cast<nnzint>(m) + n, lambda);
}

void transformMinimizeToMaximize(UM_context* /*ctx*/, int m, int n, double* /*obj*/, double* /*objGrad*/,
                                 nnzint /*nnzH*/, double* /*hess*/, double* lambda, int /*hessopt*/) {
  // An evaluation only needs the multipliers back in the user's sign.
  negate(static_cast<nnzint>(m) + n, lambda);
}

int appIsLinearVariable(const UM_context* ctx, int j) {
  if (ctx->linearVarFlags != nullptr && ctx->linearVarFlags[j] != 0) return 1;
  return ctx->linearVars != nullptr && ctx->linearVars[j] == 1 ? 1 : 0;
}

int appHasLinearVariables(const UM_context* ctx) {
  if (ctx->linearVarFlags != nullptr) {
    for (int j = 0; j < ctx->n; ++j)
      if (ctx->linearVarFlags[j] != 0) return 1;
  }
  if (ctx->linearVars != nullptr) {
    for (int j = 0; j < ctx->n; ++j)
      if (ctx->linearVars[j] == 1) return 1;
  }
  return 0;
}

int appIsIntegerVariable(const UM_context* ctx, int j) {
  return ctx->xTypesOrig != nullptr && (ctx->xTypesOrig[j] == 1 || ctx->xTypesOrig[j] == 2) ? 1 : 0;
}
