// Penalty-barrier formulation and constraint relaxation, second-order
// correction, trust-region updates, watchdog and restarts of the
// interior-point method.
#pragma once

#include <cstdint>

#include "core/context.h"

// ---- penalty-barrier formulation and relaxation ----------------------------------------
// Chooses the penalised constraints; sets the counts and barPenaltyOn.
void penaltyBarSetup(UM_context* ctx);
// Every penalty variable of barX := 0.1.
void penaltyBarInitVars(UM_context* ctx);
// Resets the penalty variables of x and the slacks of their rows from the
// presolved row values c and the primal vector saved at restoration entry;
// nu is the value the equality split is centred on.
void penaltyBarResetVars(UM_context* ctx, const double* c, const double* cLo, const double* cUp, double* x, double nu);
// Weight update after an accepted iterate (or a forced update).
void penaltyBarUpdatePi(UM_context* ctx, const double* x, double* piCon, double* piObj);
// max(0, largest penalty variable of x).
double penaltyErrorInfNorm(UM_context* ctx, const double* x);
// Sum of max(0, p) (positivePart 1) or of p over the penalty variables of x.
double penaltyErrorOneNorm(UM_context* ctx, const double* x, int positivePart);
// barNumRelax and barRelaxOn from bar_relaxcons and the algorithm.
void barrierRelaxSetup(UM_context* ctx);
// Relaxation variables of barX := 0.
void barrierRelaxInitVars(UM_context* ctx);

// ---- second-order correction --------------------------------------------------------------
// Sets barSOCTaken when a correction is to be tried. (Declared with the line
// searches in barrier_rules.h as well.)
void barrierTestForSOC(UM_context* ctx);
// Corrected trial point into barXTrial/barZTrial; barSOCFailed on rejection.
void barrierComputeSOC(UM_context* ctx);

// ---- trust region ---------------------------------------------------------------------------
// Radius after an accepted step of length stepLength.
void barrierUpdateTRaccept(const double* ratio, double* trustRadius, int32_t* radiusKept, const int32_t* directStep,
                           double stepLength);
// Radius after a rejected step; numRejects counts the consecutive rejections.
void barrierUpdateTRreject(double* trustRadius, int32_t* radiusKept, int32_t stepKind, int32_t numRejects,
                           double trustRadiusUsed, double stepLength);

// ---- watchdog and restarts ---------------------------------------------------------------
// 1 when a watchdog step is taken (the point is saved), else 0.
int barrierWatchdogCheck(UM_context* ctx);
// Saves the point unconditionally.
void barrierWatchdogStore(UM_context* ctx);
// Puts the saved point back and sets up a full direct step along the saved step.
void barrierWatchdogRestore(UM_context* ctx);
// 1 when the run is to end with a restart request (barRerun set).
int barrierRestartCheck(UM_context* ctx);
