// Time limits of the runs that solve child problems (multistart, the
// multi-algorithm mode, the tuner). The evaluation layer of every child asks
// its run through these tests before each function evaluation.
#pragma once

#include "core/context.h"

// 0 while the run may go on; otherwise sets run->stopChildSolves and returns
// -401 when the run has found a feasible point, else -411.
int checkTimeLimitTuner(UM_context* run);
int checkTimeLimitMS(UM_context* run);
int checkTimeLimitMA(UM_context* run);
