// Stand-ins for services that presolve calls and whose owners are not in
// the library yet. The queries and sign changes are small and complete; the
// convexity check answers "undecided", the constraint printer and the bound
// record of the bound-strengthening reduction refuse loudly.
#include <cmath>

#include "core/fatal.h"
#include "core/print.h"
#include "presolve/presolve_services.h"
#include "ulmora.h"

int convexCheck(UM_context* /*ctx*/, int /*checkAll*/, int32_t* consConvexOut) {
  // No convexity detection yet: nothing is certified.
  if (consConvexOut != nullptr) *consConvexOut = 0;
  return 0;
}

int appIsLinearVariable(const UM_context* ctx, int j) {
  if (ctx->linearVarFlags != nullptr && ctx->linearVarFlags[j] != 0) return 1;
  return ctx->linearVars != nullptr && ctx->linearVars[j] == 1 ? 1 : 0;
}

int appHasLinearVariables(const UM_context* ctx) {
  for (int j = 0; j < ctx->n; ++j) {
    if (appIsLinearVariable(ctx, j)) return 1;
  }
  return 0;
}

int appIsIntegerVariable(const UM_context* ctx, int j) {
  return ctx->xTypesOrig != nullptr && (ctx->xTypesOrig[j] == 1 || ctx->xTypesOrig[j] == 2) ? 1 : 0;
}

static void negate(nnzint count, double* v) {
  if (v == nullptr) return;
  for (nnzint k = 0; k < count; ++k) v[k] = -v[k];
}

void transformMaximizeToMinimize(UM_context* ctx, int m, int n, double* obj, double* objGrad, nnzint nnzH,
                                 double* hess, double* lambda, int hessopt, double* hessVector) {
  const int r = ctx->requestCode;
  *obj = -*obj;
  if (r == EVALGA || r == 4 || ctx->eval_fcga != 0) negate(n, objGrad);
  if ((hessopt == 1 || hessopt == 7) && (r == EVALH || r == EVALH_NO_F)) {
    negate(nnzH, hess);
  } else if (hessopt == 5 && (r == EVALHV || r == EVALHV_NO_F)) {
    negate(n, hessVector);
  }
  negate(static_cast<nnzint>(m) + n, lambda);
}

void transformMinimizeToMaximize(UM_context* /*ctx*/, int m, int n, double* /*obj*/, double* /*objGrad*/,
                                 nnzint /*nnzH*/, double* /*hess*/, double* lambda, int /*hessopt*/) {
  // An evaluation only needs the multipliers back in the user's sign.
  negate(static_cast<nnzint>(m) + n, lambda);
}

void printPresolvingConstraint(UM_context* ctx, int con, int /*types*/) {
  ulm_printf(ctx, "(constraint %d: the problem printer is not available)\n", con);
}

void applyStrengthenVarBound(UM_context* ctx, UMPresolve* /*rec*/, int /*var*/, int /*con*/, int /*side*/,
                             double /*value*/, double /*coef*/) {
  ulm_printf(ctx, "ERROR: Variable-bound strengthening records are not available.\n");
  ulm_raise_fatal(ctx, UM_RC_INTERNAL_ERROR);
}
