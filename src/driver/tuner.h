// The option tuner: the model solved once per combination of candidate
// values of a few options, each trial on a child context, the fastest
// locally optimal trial kept and its options reported.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "core/context.h"
#include "driver/subsolve_run.h"
#include "options/option_copy.h"

// --- the option list and its combinations ------------------------------------

// Builds the built-in candidate list for the caller's options when no tuner
// file was loaded (continuous or mixed-integer set), and zeroes the
// statistics of every candidate value.
void tunerPrepareList(UM_context* ctx);
// Index of the value that entry i takes in combination k (0-based).
int64_t tunerValueIndex(const UM_context* ctx, int32_t i, int64_t k);
// Product of the value counts, -1 when it no longer fits in 64 bits.
int64_t tunerCheckedProduct(int64_t product, int64_t count);

// --- one run -------------------------------------------------------------------

struct TunerState {
  SubsolveSizes sz{};
  int32_t status = 1;             // 1 running, 2 finished
  int64_t numCombinations = 1;    // combinations to try
  int64_t numCompleted = 0;       // trials recorded
  int32_t optimalFound = 0;       // an optimal trial was recorded
  int32_t feasibleFound = 0;      // a trial of the feasible class was recorded
  int32_t userStopped = 0;        // a trial ended by the user's own stop (-504)
  bool mipBookkeeping = false;    // a mixed-integer model whose method is not mixed-integer SQP
  SubsolveBest best;
  double bestRealTime = -1.0;     // real time of the best trial
  int64_t bestTrial = 0;          // trial number of the best trial, 0 while none
  TunerOptions* bestOptions = nullptr;  // option snapshot of the best trial, owned
  double bestMipRelaxationBnd = 1.7976931348623157e308;
  double bestMipAbsGap = 1.7976931348623157e308;
  double bestMipRelGap = 1.7976931348623157e308;
  int32_t bestMipNumNodes = 0;
  int32_t bestMipNumSolves = 0;
  SubsolveSums sums{};
  FILE* summaryLog = nullptr;     // "ulmora_tuner_summary.log", or null
  FILE* summaryCsv = nullptr;     // "ulmora_tuner_summary.csv", or null
  std::atomic<int> trialLogs{0};  // per-trial logs still wanted (0 after one failed to open)
  std::atomic<int> abort{0};      // 1 once no further trial may start
  std::atomic<int> fatalCode{0};  // first fatal code raised inside a trial
};

// The results a trial leaves for its line and its recording.
struct TunerTrial {
  int64_t number;      // trial number (combination + 1)
  int algorithm;       // the trial's algorithm
  int status;          // its return code
  double obj;
  double absFeas, relFeas, absOpt, relOpt;
  double cpuTime, realTime;
  int32_t fcEvals, iters;
  int32_t mipNodes;
  double mipRelGap, mipRelaxationBnd;
};

// True when the tuner's own time limit has been reached.
bool tunerTimeIsUp(UM_context* ctx);

// Reports (tuner_report.cpp).
void tunerOpenSummaryFiles(UM_context* ctx, TunerState* st);
void tunerCloseSummaryFiles(TunerState* st);
void tunerPrintStart(UM_context* ctx, TunerState* st, int threads);
void tunerPrintTrialLine(UM_context* ctx, TunerState* st, const TunerTrial& tr);
// Completion test: 1 when the run is complete (results copied, final
// report written).
int tunerComplete(UM_context* ctx, TunerState* st);
