// Switching between the main mode and the feasibility-restoration mode of the
// interior-point method, and the proximal term that restoration minimises.
//
// A switch never happens inside a run: the entry (or return) routine saves
// what it changes, marks the run for a rerun and leaves the new mode pending;
// the next run's initialisation makes it the running mode and builds its
// start point with the two XbarInit routines.
#pragma once

#include "core/context.h"

// ---- mode switching ------------------------------------------------------------
// Start of every run: clears the per-run counters and turns a pending mode
// (4 or 5) or the first start (1) into a running one.
void switchInitialize(UM_context* ctx);
// Start point of a restoration run from the point saved at its request.
void switchRestorationXbarInit(UM_context* ctx);
// Start point of a main-mode run from the point where restoration ended.
void switchMainModeXbarInit(UM_context* ctx);
// barCbarOrig := residuals of the unrelaxed rows from the row residuals resid
// (barConsResid) at the primal vector x: the penalty variables are taken out.
void switchComputeCbarOrig(UM_context* ctx, const double* resid, const double* x);
// barLinCbarOrigNorm := two-norm of barCbarOrig plus the Jacobian of the
// unrelaxed rows times step (the linear model of the step on those rows).
void switchComputeLinCbarOrig(UM_context* ctx, const double* step);
// 1 when the main mode should hand over to restoration now, else 0.
int switchToRestorationCheck(UM_context* ctx);
// Saves the point and the settings restoration changes, requests it.
void switchRestorationInit(UM_context* ctx);
// 1 when restoration has done its job and the main mode should return.
int switchToMainModeCheck(UM_context* ctx);
// Saves the restoration point, puts the main-mode settings back, requests
// the main mode.
void switchMainModeInit(UM_context* ctx);

// ---- proximal term of restoration ----------------------------------------------
// rho: min(sqrt(mu), 0.01) / pre_n while the proximal term is on, else 0.
// The main loop refreshes barProxWeight with it after each mu update.
double proximalityWeight(const UM_context* ctx);
// y := alpha diag(w) x + beta y over n entries.
void proximalityDiagScale(UM_context* ctx, int n, const double* w, const double* x, double* y, double alpha,
                          double beta);
// Adds the proximal curvature times v (x part, pre_n entries) to Hv.
void proximalityUpdateWv(UM_context* ctx, const double* v, double* Hv);
// Adds the proximal curvature to the x diagonal of the assembled KKT values.
void proximalityUpdateKKT(UM_context* ctx);
