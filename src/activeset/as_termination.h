// Termination of the active-set method: the stop test with its error
// measures and stagnation counters, the check that repairs the multipliers
// before a "cannot improve" end, and the trust-region update.
#pragma once

#include "core/context.h"

// One stop test; pass 1 for the first test of an iteration (and at the start
// point), 2, 3, ... after a multiplier repair. Sets stopOptimal or a
// negative returnCode when the solve is to end.
void slqpTestStop(UM_context* ctx, int pass);
// The per-iteration check with the multiplier repairs; requestCode 5 when
// the solve ends.
void slqpCheckTerminate(UM_context* ctx);
// After the best point was stored: keeps it as the held answer when the
// stop test asked for that.
void slqpHoldBest(UM_context* ctx);
// Radii after a trial: accepted 1 or 0; writes the LP radius, the trust
// radius and (MISQP) the integer radius through the out pointers.
void updatedelta(UM_context* ctx, int n, int accepted, double* lpRadiusOut, double* radiusOut, int vertexMode,
                 double ratio, double stepNorm2, double stepNormInf, double cauchyStepNormInf, double lpRadius,
                 double radius, double cauchyAlpha, double intStepNormInf, double intRadius, double* intRadiusOut);

// The best stored point back into the iterate (user's arrays, presolved
// arrays, asX and reportObj).
void slqpRestoreBest(UM_context* ctx);
