// Start of an active-set solve: dimensions, engines, work arrays, start
// values, the evaluation of the start point in active-set form, and either
// the stop test at the start point or, in crossover, the working set seeded
// from the interior-point solution.
#pragma once

#include "core/context.h"

// 1 when the main loop is to run (or the start point already ended the solve
// with requestCode 5 and a return code); 0 when the solve must end now.
int slqpInitialize(UM_context* ctx);
// The crossover's first working set from the interior-point solution.
void crossoverActiveSet(UM_context* ctx);
// The crossover's first LP trust radius.
double crossoverDeltaLP(UM_context* ctx);
// 1 when the work of the previous solve may serve a warm-started re-solve:
// the record exists with its arrays and every dimension is unchanged.
int slqpKeepPreviousWork(UM_context* ctx);
