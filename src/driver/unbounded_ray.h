// Unboundedness certificate of an LP or QP, its rows linear or quadratic, at the end of
// a continuous solve that found no optimum, or whose "optimum" lies very far
// out. Along a direction d with Q d = 0 that the constraints and bounds allow
// without end, the objective is linear; when it falls along d, the model is
// unbounded if it is feasible at all. The interior point meets such a ray only
// as iterates too large for double precision (the steps then vanish, or the
// rows round past their bounds), and the active set may even stop there as
// optimal, so the direction is looked for directly, by one LP over d.
#pragma once

#include "core/context.h"

// Run after the algorithm, on the user's problem: the model store's terms
// and bounds, and the returned x for the far-out test. When the run ended
// without an optimum (codes -100 to -103, -201, -202, -400, -410), with -200
// at a point whose largest entry reaches 1e8, or with code 0 at such a point
// on a problem known to be convex, and such a direction is found and
// checked, returnCode becomes -301
// ("unbounded or infeasible": the direction proves the first when the model
// has a feasible point). 1 then, else 0 with nothing changed. MIP node
// solves below the root relaxation, models with general nonlinear or conic rows,
// complementarity pairs or residuals are left alone.
int driverCertifyUnboundedRay(UM_context* ctx);
