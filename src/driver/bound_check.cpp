// The bound check at the start of a solve: a bound beyond bndrange on the
// wrong side makes the problem infeasible as stated.
#include "core/context.h"
#include "core/print.h"
#include "driver/loop_placeholders.h"
#include "driver/solve_loop.h"

namespace {

const char* nameOf(char* const* names, int i) {
  return names != nullptr && names[i] != nullptr ? names[i] : nullptr;
}

}  // namespace

int checkVarConBounds(UM_context* ctx, double* xLo, const double* xUp, const double* cLo, const double* cUp) {
  if (mpecCheckBounds(ctx, xLo) == 0) {
    ctx->returnCode = UM_RC_BAD_VAR_BOUNDS;
    return 0;
  }
  const double range = ctx->bndrange;
  for (int i = 0; i < ctx->n; ++i) {
    const char* name = nameOf(ctx->xNames, i);
    if (xLo[i] >= range) {
      ulm_printf(ctx, "ERROR: Infeasible problem specification.\n");
      if (name != nullptr)
        ulm_printf(ctx, "       Lower bound on variable %s=%e, which is >= bndrange.\n", name, xLo[i]);
      else
        ulm_printf(ctx, "       Lower bound on variable x[%d]=%e, which is >= bndrange.\n", i, xLo[i]);
      ctx->returnCode = UM_RC_BAD_VAR_BOUNDS;
      return 0;
    }
    if (xUp[i] <= -range) {
      ulm_printf(ctx, "ERROR: Infeasible problem specification.\n");
      if (name != nullptr)
        ulm_printf(ctx, "       Upper bound on variable %s=%e, which is <= -bndrange.\n", name, xUp[i]);
      else
        ulm_printf(ctx, "       Upper bound on variable x[%d]=%e, which is <= -bndrange.\n", i, xUp[i]);
      ctx->returnCode = UM_RC_BAD_VAR_BOUNDS;
      return 0;
    }
  }
  for (int i = 0; i < ctx->m; ++i) {
    const char* name = nameOf(ctx->cNames, i);
    if (cLo[i] >= range) {
      ulm_printf(ctx, "ERROR: Infeasible problem specification.\n");
      if (name != nullptr)
        ulm_printf(ctx, "       Lower bound on constraint %s=%e, which is >= bndrange.\n", name, cLo[i]);
      else
        ulm_printf(ctx, "       Lower bound on constraint c[%d]=%e, which is >= bndrange.\n", i, cLo[i]);
      ctx->returnCode = UM_RC_BAD_CON_BOUNDS;
      return 0;
    }
    if (cUp[i] <= -range) {
      ulm_printf(ctx, "ERROR: Infeasible problem specification.\n");
      if (name != nullptr)
        ulm_printf(ctx, "       Upper bound on constraint %s=%e, which is <= -bndrange.\n", name, cUp[i]);
      else
        ulm_printf(ctx, "       Upper bound on constraint c[%d]=%e, which is <= -bndrange.\n", i, cUp[i]);
      ctx->returnCode = UM_RC_BAD_CON_BOUNDS;
      return 0;
    }
  }
  return 1;
}
