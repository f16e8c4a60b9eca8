// Stand-ins for the run time limits until the solve driver owns them.
//
// Answering 0 ("no limit reached") is the true answer here, not a made-up
// one: without the driver no tuner run exists,
// so no run's clock can have run out. Replace this file with the driver's
// tests, which compare the run's CPU and wall time with its limits.
#include "driver/time_limits.h"

int checkTimeLimitTuner(UM_context* /*run*/) { return 0; }
