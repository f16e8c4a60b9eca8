// Thread set-up of a solve and the fatal exits of the linear solvers.
#pragma once

#include <cstdint>

#include "core/context.h"

struct CpuInfo;

// The once-per-model thread set-up: OpenMP team size, nesting and dynamic
// adjustment, the math library's thread and reproducibility controls and the
// context's threadCount and mipThreadCount. done points to the context's
// threadingDone. May raise -503 (the processor description).
void initThreading(UM_context* ctx, int32_t* done);

// Threads a parallel region gets now, at least 1.
int getNumThreads();

// Reproducibility branch for the cpuplatform option, given the capped
// automatic branch and the processor.
int threadingChooseBranch(int cpuplatform, int autoBranch, const CpuInfo& info);

// Prints the callback failure, stores -522 and ends the call. Never returns.
[[noreturn]] void handleLinSolverCBError(UM_context* ctx, int linsysID);

// Returns for codes >= 0 and for -4 and -7 (singular matrix, zero pivot,
// which the caller handles); any other code prints its message and ends the
// call with -503 (out of memory) or -522.
void handlePardisoError(UM_context* ctx, int error);
