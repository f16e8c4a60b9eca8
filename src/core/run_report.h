// The run report a solve prints: banner, problem summary, iteration log and
// final report with its EXIT lines, and the profile sections that end the
// algorithm debug files.
#pragma once

#include <cstdio>

#include "core/context.h"

struct CpuInfo;

// Address printed in the internal-error and unknown-code lines.
extern const char* const ulmSupportEmail;

void printBanner(UM_context* ctx);

// The user's objective from an objective of the presolved, scaled problem:
// unscaled when scaling is on, sign changed back for a maximisation.
double reportUserObjective(const UM_context* ctx, double obj);

// Computes the problem-characteristic counts (also when nothing is printed)
// and prints the summary.
void printHead(UM_context* ctx);

// Header of the iteration log and its first line; obj is the objective of
// the presolved, scaled problem.
void printIterHead(UM_context* ctx, int outlev, int iter, double obj, double feasError);

// One iteration line; counters holds the iteration number and the number of
// function evaluations; kind 1 and 4 are the solver's regular lines.
void printIter(UM_context* ctx, int outlev, const int* counters, int cgIters, int kind, double obj, double feasError,
               double optError, double stepNorm);

// The final report of a continuous solve; lambda holds m constraint
// multipliers followed by n bound multipliers.
void printFinal(UM_context* ctx, int writeCsv, int rc, int n, int m, const double* x, double obj, double feasError,
                double feasScale, double optError, double optScale, const double* c, const double* lambda,
                int printStatistics);

// The EXIT lines of return code rc (one to three lines).
void printExitLines(UM_context* ctx, int rc);

// Profile sections written straight to an open file.
void printProfileCPUinfo(UM_context* ctx, const CpuInfo* cpuInfo, FILE* file);
void printProfileCommonTimes(UM_context* ctx, FILE* file);
