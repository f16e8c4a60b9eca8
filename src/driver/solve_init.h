// Per-solve initialisation of one single solve: state reset, option checks,
// effective option copies, problem-class messages, automatic values, option
// repairs, honour-bounds settings, quasi-Newton storage and the start point.
#pragma once

#include "core/context.h"

// Prepares a single solve after the entry's presolve analysis. Always 0;
// allocation failures leave through the fatal path.
int ulmInitialize(UM_context* ctx);

// Moves the eligible variables of x (n values, changed in place) away from
// the bounds lo/up they are too close to; fixed variables go to their bound.
// honor holds the per-variable honour-bounds values. Returns the number of
// variables moved.
int startInsideBounds(UM_context* ctx, int n, double* x, const double* lo, const double* up, const int32_t* honor);

// Zeroes the solve's counters and statistics; keepStartEvals keeps the
// function and gradient counts of the start-point evaluations.
void zeroSolveStatistics(UM_context* ctx, bool keepStartEvals);

// Prints the problem class found by presolve (nothing in a quiet sub-solve).
void printContinuousProbType(UM_context* ctx);

// ---- the current point x, shared with the solve entry ----

// Evaluates objective, constraints (residuals for least squares) and first
// derivatives at x; returns the callback's code.
int evaluateAtX(UM_context* ctx);
// Feasibility error of x against the variable and constraint bounds.
double currentFeasError(UM_context* ctx);
// Feasibility of x within the barrier's feasibility tolerance.
int currentPointFeasible(UM_context* ctx);
// From absFeasError: the feasibility scale, the stop tests' feasibility
// tolerance and the feasibility flag of x.
void settleFeasibility(UM_context* ctx);
// Saves x, its multipliers, values and errors as the best point, or brings
// the saved best point back.
void storeBestPoint(UM_context* ctx);
void restoreBestPoint(UM_context* ctx);

// Resets the effective option copies.
void reset_nonuser_params_to_defaults(UM_context* ctx);
