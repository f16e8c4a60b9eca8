// Barrier-parameter rules, step lengths, trial points and the merit function
// of the interior-point method. The step-rule services that the direct step
// calls (getDualityGap, adaptivemu, barrierUpdateRho, barrierStepLengths) are
// declared in direct_step.h.
#pragma once

#include "barrier/cones.h"
#include "barrier/direct_step.h"
#include "barrier/mpec.h"
#include "core/context.h"

// ---- barrier parameter ----------------------------------------------------------------
// Complementarity statistics of (x, z); capFlag 0 caps each product by its slack.
double getDualityGapAt(UM_context* ctx, const double* x, const double* z, int capFlag, double* minOut, double* maxOut,
                       double* avgOut);
// Error-dependent lower bound of a candidate mu.
double enforceMinMu(UM_context* ctx, double mu);
double enforceMaxMu(UM_context* ctx, double mu);
// enforceMinMu, then the cap bar_maxmu, then the floor barMuMin.
double barrierMuBounds(UM_context* ctx, double mu);
// Clamp of a free rule's value relative to the previous mu.
double barrierMuSafeguard(double mu, double muPrev);
// Predictor value of the probing rules from the direct step (dx, dz) and the
// total gap G of the iterate; xWork (P) and zWork (S) hold the affine point.
void computeDynamicMu(UM_context* ctx, double gap, const double* dx, const double* dz, double* result, double* xWork,
                      double* zWork, double* alphaP, double* alphaD);
void initmutol(UM_context* ctx);
void initRestorationMu(UM_context* ctx);
void initpt_mu_tol(UM_context* ctx);
void updatemutol(UM_context* ctx);

// ---- step lengths and trial points ------------------------------------------------------
// As barrierStepLengths, with the per-multiplier limits as well (either array may be null).
void barrierStepLengthsEx(UM_context* ctx, const double* x, const double* dx, const double* z, const double* dz,
                          double* alphaMin, double frac, double* alphaP, double* alphaD, double* slackBound,
                          double* dualBound);
// trial := trial moved by step (x absolute, scalar slacks relative).
void updateIterate(UM_context* ctx, int nX, int nPrimal, const double* step, double* trial);
double getMaxSlackVal(UM_context* ctx, const double* slacks);
double getMinSlackVal(UM_context* ctx, const double* slacks);


// ---- merit function ---------------------------------------------------------------------
// One-norm merit of the quality rules in force for the current step.
bool meritOneNormMode(UM_context* ctx);
void compute_nu_pred(UM_context* ctx);
// Objective-model reduction alone; writes q, sets barDirDeriv.
void compute_objred(UM_context* ctx, int n, int np, const double* g, const double* Hd, const double* d, double alpha,
                    double b, double c, double v, double* q, int direct, int barrierRule, int globalizeActive,
                    int globalizeCount);
int meritComputeAred(UM_context* ctx);
void meritComputeRatio(UM_context* ctx);
void meritFlexUpdate(UM_context* ctx);

// ---- multipliers ------------------------------------------------------------------------
// Negative inequality multipliers := 0; cone multiplier blocks outside their cone := 0.
void replaceNegByZero(UM_context* ctx, double* z);


// ---- initial point ----------------------------------------------------------------------
// Every slack of the primal vector barX from the presolved row values c.
void initializeSlacks(UM_context* ctx, const double* c, const double* cLo, const double* cUp, const int* cBndTypes,
                      double push);
// Shifted initial point of the convex start: primal into xOut, multipliers
// into zOut (zWork receives z + dz); mode 1 slacks, 2 multipliers, 3 both.
void computeshift(UM_context* ctx, double* xOut, const double* dx, const double* dz, double* zWork, double* zOut,
                  const double* x, const double* z, int mode);

// ---- line searches ------------------------------------------------------------------------
// Resets the trial slacks and computes the actual reduction.
void trialStepSlackResetAndAred(UM_context* ctx);
// 0, or -1 when an evaluation failed (the return code is set).
int barrierLineSearch(UM_context* ctx);
int backtrackingLineSearch(UM_context* ctx);
int weakWolfeLineSearch(UM_context* ctx);

// Services of the watchdog and the second-order correction.
int barrierWatchdogCheck(UM_context* ctx);
void barrierTestForSOC(UM_context* ctx);
void barrierComputeSOC(UM_context* ctx);
// Inequality entries below their threshold take the primal value mu/s.
void replaceNegByPrimal(UM_context* ctx, double mu, const double* slacks, double* z);
// Inequality entries clamped into [lo, 1e10].
void initializeLambdaIneq(UM_context* ctx, double* z, double push);
// Raises bound multipliers towards stationarity; barLagGradWork holds grad - J^T z afterwards.
void resetBndMultipliers(UM_context* ctx, double* z);
// Items whose x-part is one variable alone (its bounds, its fixed-variable
// row, the rows that hold it alone) are parallel: only the sum of their
// shares of the gradient is fixed. Where they hold the variable from both
// sides at one value (a bound and a singleton row, or a duplicated item), the
// least-squares estimate may split that sum into shares of opposite sign, and
// the sign repair that zeroes the wrong-signed share leaves the others' sum
// in the dual residual. Such a group's sum goes to the item it has the sign
// for that lies nearest its bound; the others get none, and J^T z stays.
void mergeParallelShares(UM_context* ctx, double* z);
double barLambdaMaxViol(UM_context* ctx, const double* z);
// Blend of the primal values mu/s and the estimate zLS into zOut.
void barLambdaPrimalToLS(UM_context* ctx, double mu, double tau, const double* slacks, const double* zLS, double* zOut,
                         int strict);
double getMaxLambdaVal(UM_context* ctx, const double* z);
double getMinIneqLambdaVal(UM_context* ctx, const double* z);
void barrierLambdaScaleWeak(UM_context* ctx, const double* slacks, const double* zRef, double* z, double mu);
// Multipliers of the presolved problem (pre_m constraint, then pre_n bound
// multipliers) from the interior-point multipliers z.
void barrierLambdaTransformToPre(UM_context* ctx, const double* z, double* preLambda, const int* rowSign,
                                 const double* xLo, const double* xUp, const int* conRow, double* work,
                                 const int* varBndKind);
// Least-squares multipliers from the factored system, repaired, into barZTrial.
void computeLambdaBar(UM_context* ctx);
// Re-initialises mu, the slack push, the slacks and the inequality multipliers.
void barResetInitPoint(UM_context* ctx);
