// Thread set-up of a solve and the fatal exits of the linear solvers.
#pragma once

#include <cstdint>

#include "core/context.h"

struct CpuInfo;

// The once-per-model thread set-up: OpenMP team size, nesting and dynamic
// adjustment, the math library's thread and reproducibility controls and the
// context's threadCount and mipThreadCount. done points to the context's
// threadingDone. Once done, a later call only applies the OpenMP settings
// chosen then (a guard put the host's back after the previous solve). May
// raise -503 (the processor description).
void initThreading(UM_context* ctx, int32_t* done);

// Saves the calling thread's OpenMP settings and the BLAS library's thread
// count, and puts them back when it goes: a solve sets its own and the host
// must find its own again after the call.
class HostThreadSettingsGuard {
 public:
  HostThreadSettingsGuard();
  ~HostThreadSettingsGuard();
  HostThreadSettingsGuard(const HostThreadSettingsGuard&) = delete;
  HostThreadSettingsGuard& operator=(const HostThreadSettingsGuard&) = delete;

 private:
  int maxThreads_;
  int dynamic_;
  int maxActiveLevels_;
  int blasThreads_;
};

// Threads a parallel region gets now, at least 1.
int getNumThreads();

// A thread count the user asked for (option named by option), at most the
// machine's processors: more threads than processors only wait for each
// other and a team of thousands takes long to start. With tell, a reduced
// count is told with a "WARNING: " line (the thread set-up tells it once
// per model; later readers of the same option pass false).
int threadingUsableCount(UM_context* ctx, const char* option, int requested, bool tell);

// Reproducibility branch for the cpuplatform option, given the capped
// automatic branch and the processor.
int threadingChooseBranch(int cpuplatform, int autoBranch, const CpuInfo& info);

// Prints the callback failure, stores -522 and ends the call. Never returns.
[[noreturn]] void handleLinSolverCBError(UM_context* ctx, int linsysID);

// Returns for codes >= 0 and for -4 and -7 (singular matrix, zero pivot,
// which the caller handles); any other code prints its message and ends the
// call with -503 (out of memory) or -522.
void handlePardisoError(UM_context* ctx, int error);
