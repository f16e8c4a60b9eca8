// Stand-ins for services of the interior-point method that are not built
// yet. Each one stops the call with an internal error and says so; none of
// them pretends to compute anything.
#include "barrier/mpec.h"
#include "barrier/cones.h"

#include "core/fatal.h"

double mpecDotProduct(UM_context* ctx, const double*) { ulm_unavailable(ctx, "The complementarity term"); }
void mpecUpdateWv(UM_context* ctx, const double*, double*) { ulm_unavailable(ctx, "The complementarity curvature"); }
