// Start of an interior-point run: linear-solver codes and system forms, work
// memory, the start point, slacks and the barrier values and derivatives at
// it. The same routine re-initialises after a restart or a mode switch.
#pragma once

#include "barrier/cones.h"
#include "barrier/mpec.h"
#include "core/context.h"

// 0 when the run can start; -1 after a failure with returnCode set (and
// requestCode 5 except after a gradient failure); -507 or -204 from the cone
// routines unchanged.
int barrierInitialize(UM_context* ctx);
// Counters of a new barrier subproblem.
void barrierInitializeSub(UM_context* ctx);
// Vectors of the conjugate-gradient step, the first time it is needed.
void barrierInitializeCG(UM_context* ctx);

// ---- steps of the initialisation, also used by the tests -------------------------------
// Request code, run flag and, on a fresh run, the debug files: 0, or -1 with
// returnCode -505 when a debug file cannot be opened.
int barrierInitOpenDebug(UM_context* ctx);
// augLinsolver and kktLinsolver from the user's routine or the effective linsolver.
void barrierInitLinsolverCodes(UM_context* ctx);
// augForm, barKktForm, eff.bar_linsys, barLowMemLinsys and augViaKKT.
void barrierInitChooseForms(UM_context* ctx);
// Missing Hessian diagonals of the x-variables.
void barrierInitHessBookkeeping(UM_context* ctx);
// Copies the start point and checks the presolved values there: 0, or -1
// with returnCode -502 and the message naming the first undefined function.
int barrierInitStartPoint(UM_context* ctx);

// ---- services of other parts of the method used here ---------------------------------------
int identifySOConeCons(UM_context* ctx);
void clearSOConeCnts(UM_context* ctx);
int setConicAsQuadratic(UM_context* ctx);
void penaltyBarSetup(UM_context* ctx);
void barrierRelaxSetup(UM_context* ctx);
void penaltyBarInitVars(UM_context* ctx);
void barrierRelaxInitVars(UM_context* ctx);
void initSOConeConsStuff(UM_context* ctx);
void initSocqVars(UM_context* ctx, int fresh);
void switchRestorationXbarInit(UM_context* ctx);
void switchMainModeXbarInit(UM_context* ctx);
void switchInitialize(UM_context* ctx);
void switchComputeCbarOrig(UM_context* ctx, const double* resid, const double* x);
int precondInitialize(UM_context* ctx);
