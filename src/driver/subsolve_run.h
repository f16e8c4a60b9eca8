// What the multi-algorithm mode and the tuner share: the print record of a
// child, the sizes of the results they copy back, the per-thread child with
// its buffers, and the child's set-up before each of its solves.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/context.h"
#include "core/owner.h"

// Print record of a child, also its parentUserData: the parent must come
// first, since the child's evaluation layer reaches the run through it.
struct SubsolvePutsRecord {
  UM_context* parent;  // the caller's context
  FILE* logFile;       // the open per-solve log, or null
};

// Sizes of a run's results: a least-squares model returns n multipliers and
// its residuals in place of constraint values.
struct SubsolveSizes {
  int32_t n;          // variables
  int32_t m;          // constraint values (residuals of a least-squares model)
  int32_t numLambda;  // multipliers
  bool leastSquares;  // residuals go to rsd
};
SubsolveSizes subsolveSizes(const UM_context* ctx);

// One thread's child context and buffers for the whole run.
struct SubsolveThread {
  SubsolvePutsRecord record{};
  std::vector<double> x, lambda, c;  // n, numLambda, m values (at least 1 each)
  UmChildContext child;              // last: freed before the record it prints through
  bool solvedBefore = false;         // the child has run a solve: its start data must be restored
};

// Makes count threads' children (kind, printing through puts) on the calling
// thread, so that no model copy runs inside a parallel region. False when a
// child could not be made.
bool makeSubsolveThreads(UM_context* ctx, int count, int (*puts)(const char*, void*), int kind, int copyTypes,
                         const SubsolveSizes& sz, std::vector<std::unique_ptr<SubsolveThread>>& out);

// Child options for its next solve: defaults, the caller's non-default
// options, the thread options, time limits capped by what is left of the
// run's (limit minus the elapsed time of the run's timers), and no
// multistart, data or derivative check and CSV line.
void setSubsolveOptions(UM_context* ctx, UM_context* child, double cpuLimit, double realLimit, int cpuTimer,
                        int realTimer);

// Puts the caller's start data back into a child that has solved before.
void restoreSubsolveStart(UM_context* ctx, UM_context* child);

// Closes the per-solve log and releases the child's work memory.
void finishSubsolve(SubsolveThread* t);

// The sums a run keeps over all its solves.
struct SubsolveSums {
  int32_t iters, minorIters, cgIters, fcEvals, gaEvals, hEvals, hvEvals;
  float evalTime;
};
void addSubsolveCounts(SubsolveSums* sums, UM_context* child);
// Writes the sums into the caller's statistics block and evaluation timer.
void storeSubsolveCounts(UM_context* ctx, const SubsolveSums& sums);

// The best result of a run and its copy into the caller's context.
struct SubsolveBest {
  double obj;
  std::vector<double> x, lambda, c, objGrad;  // n, numLambda, m, n values
  double absFeasError, feasErrorScale, absOptError, optErrorScale;
  int32_t status;
};
void initSubsolveBest(UM_context* ctx, const SubsolveSizes& sz, SubsolveBest* best);
void takeSubsolveBest(SubsolveBest* best, const SubsolveSizes& sz, UM_context* child, const SubsolveThread& t,
                      double obj, double absFeas, double feasScale, double absOpt, double optScale, int status);
void copySubsolveBest(UM_context* ctx, const SubsolveSizes& sz, const SubsolveBest& best);

// Feasible class of a finished solve: a code of the feasible groups, or a
// feasibility error within the child's tolerances (when errorCounts).
bool subsolveFeasibleClass(int status, double absFeas, double feasScale, const UM_context* child, bool errorCounts);

// A result whose values were read while the run went on; with one that
// ended by the user's own stop (-504) the run stops as well.
inline bool isUserStop(int status) { return status == -504; }
