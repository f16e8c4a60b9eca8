// Stand-ins for services that presolve calls and whose owners are not in
// the library yet. The constraint printer and the bound record of the
// bound-strengthening reduction refuse loudly.
#include <cmath>

#include "core/fatal.h"
#include "core/print.h"
#include "presolve/presolve_shared.h"
#include "ulmora.h"

void printPresolvingConstraint(UM_context* ctx, int con, int /*types*/) {
  ulm_printf(ctx, "(constraint %d: the problem printer is not available)\n", con);
}

void applyStrengthenVarBound(UM_context* ctx, UMPresolve* /*rec*/, int /*var*/, int /*con*/, int /*side*/,
                             double /*value*/, double /*coef*/) {
  ulm_printf(ctx, "ERROR: Variable-bound strengthening records are not available.\n");
  ulm_raise_fatal(ctx, UM_RC_INTERNAL_ERROR);
}
