// Presolve as the rest of the library sees it: the analysis that builds the
// presolved problem, its classification, the maps between the user's
// numbering and the presolved one, and post-solve.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/types.h"
#include "presolve/presolve_record.h"

// ---- the analysis -------------------------------------------------------------
// 1 on success; otherwise the code a reduction deduced (-204, -205, -300, -301).
int presolveAnalyze(UM_context* ctx);
void presolveAnalyzeClean(UMPresolve* rec);
void resetPresolvePassStats(UMPresolve* rec);
void initializePresolveArrays(UM_context* ctx);
// Narrows the tightest constraint bounds (cLoBndsTight, cUpBndsTight) to the
// presolve bounds and to the activities that the constraints' variables
// imply (actLo, actUp: m entries each, infinite where nothing is implied).
void presolveMergeImpliedActivities(UM_context* ctx, const double* actLo, const double* actUp);
// The statistics lines: after a pass only the positive counts, else all.
void printPresolveStats(UM_context* ctx, int perPass);

// ---- the presolved problem -----------------------------------------------------
void presolveInitialize(UM_context* ctx, int nNewCons);
void presolveFreeConstraints(UM_context* ctx);
int presolveUpdateVarInfo(UM_context* ctx);
void presolveSetStructure(UM_context* ctx, int32_t* xRemovedBefore, int32_t* cRemovedBefore, const double* cLo,
                          const double* cUp);
void initPreJacFromPresolvingJac(UM_context* ctx, const int32_t* xRemovedBefore, const int32_t* cRemovedBefore);
void initPreJacFromAppJac(UM_context* ctx, const int32_t* xRemovedBefore, const int32_t* cRemovedBefore);
void initPreJacRangeIndexMapping(UM_context* ctx, nnzint count);
nnzint countNbJacobianNNZ(const UM_context* ctx, const SparseStorage* storage);
void presolveHess(UM_context* ctx);
void presolveLSQ(UM_context* ctx);
int checkUnbounded(UM_context* ctx, UMPresolve* rec);
void add_var_apptightbounds(UM_context* ctx);
void set_var_apptightbounds_conicRHS(UM_context* ctx);
void updateTightFromPresolveBounds(UM_context* ctx);

// ---- classification ------------------------------------------------------------
void presolveSetProblemInfo(UM_context* ctx);
void presolveSetBndInfo(UM_context* ctx);

// ---- between the numberings ----------------------------------------------------
// rec may be null in every map.
void presolveTransform(UM_context* ctx, UMPresolve* rec);
void presolveUntransform(UM_context* ctx, UMPresolve* rec);
int presolveRepairAppXC(UM_context* ctx, UMPresolve* rec);
double presolveObjPreToApp(const UM_context* ctx, double f);
// Rounding error of the objective gradient's quadratic-term part at the
// user's point ctx->x, in the presolved problem's units (largest entry).
double presolveQuadGradRounding(const UM_context* ctx);
double presolveObjAppToPre(const UM_context* ctx, double f);
void presolveXPreToApp(UM_context* ctx, const double* xPre, double* xApp);
void presolveXAppToPre(UM_context* ctx, const double* xApp, double* xPre);
void presolveCPreToApp(UM_context* ctx, const double* cPre, double* cApp);
void presolveCAppToPre(UM_context* ctx, const double* cApp, double* cPre);
void presolveLambdaPreToApp();
void presolveHessAppToPre(UM_context* ctx);

// ---- post-solve ------------------------------------------------------------------
void presolvePostProcess(UM_context* ctx, UMPresolve* rec);
