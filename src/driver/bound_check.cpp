// The bound check at the start of a solve: a bound beyond bndrange on the
// wrong side makes the problem infeasible as stated.
#include "barrier/mpec.h"
#include "core/context.h"
#include "core/print.h"
#include "driver/solve_loop.h"

namespace {

const char* nameOf(char* const* names, int i) {
  return names != nullptr && names[i] != nullptr ? names[i] : nullptr;
}

// The refusal of one bound beyond bndrange; kind is "variable" or
// "constraint", sym the letter of unnamed entries.
void reportBound(UM_context* ctx, bool lower, const char* kind, char sym, char* const* names, int i, double value) {
  const char* side = lower ? "Lower" : "Upper";
  const char* limit = lower ? ">= bndrange" : "<= -bndrange";
  const char* name = nameOf(names, i);
  ulm_printf(ctx, "ERROR: Infeasible problem specification.\n");
  if (name != nullptr)
    ulm_printf(ctx, "       %s bound on %s %s=%e, which is %s.\n", side, kind, name, value, limit);
  else
    ulm_printf(ctx, "       %s bound on %s %c[%d]=%e, which is %s.\n", side, kind, sym, i, value, limit);
}

}  // namespace

int checkVarConBounds(UM_context* ctx, double* xLo, const double* xUp, const double* cLo, const double* cUp) {
  const int pairs = mpecCheckBounds(ctx, xLo, xUp);
  if (pairs != 1) {
    ctx->returnCode = pairs == 0 ? UM_RC_BAD_VAR_BOUNDS : UM_RC_INFEAS_VAR_BOUNDS;
    return 0;
  }
  const double range = ctx->bndrange;
  for (int i = 0; i < ctx->n; ++i) {
    if (xLo[i] >= range || xUp[i] <= -range) {
      const bool lower = xLo[i] >= range;
      reportBound(ctx, lower, "variable", 'x', ctx->xNames, i, lower ? xLo[i] : xUp[i]);
      ctx->returnCode = UM_RC_BAD_VAR_BOUNDS;
      return 0;
    }
  }
  for (int i = 0; i < ctx->m; ++i) {
    if (cLo[i] >= range || cUp[i] <= -range) {
      const bool lower = cLo[i] >= range;
      reportBound(ctx, lower, "constraint", 'c', ctx->cNames, i, lower ? cLo[i] : cUp[i]);
      ctx->returnCode = UM_RC_BAD_CON_BOUNDS;
      return 0;
    }
  }
  return 1;
}
