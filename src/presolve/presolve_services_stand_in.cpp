// Stand-ins for services that presolve calls and whose owners are not in
// the library yet: the constraint printer.
#include "core/print.h"
#include "presolve/presolve_shared.h"

void printPresolvingConstraint(UM_context* ctx, int con, int /*types*/) {
  ulm_printf(ctx, "(constraint %d: the problem printer is not available)\n", con);
}
