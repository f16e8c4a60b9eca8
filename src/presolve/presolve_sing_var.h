// Singleton variables: a linear variable in no live constraint is fixed at
// the bound its objective prefers (or proves the problem unbounded); a
// linear variable in exactly one live constraint whose bounds that
// constraint implies is substituted out together with the constraint, and
// rebuilt from it at every point mapped back to the user (from a nonlinear
// row, at every evaluation). The record is shared with doubleton
// equalities and complementarity singletons, whose slack variables are
// re-initialised before a solve.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/types.h"
#include "presolve/presolve_record.h"

struct PSVSingVar {
  int32_t conIndex;        // the constraint the variable was substituted from
  int32_t varIndex;        // the substituted variable
  double objCoef;          // its working objective coefficient at the time
  double jacCoef;          // its coefficient in the constraint
  double rhs;              // the constraint's presolve upper bound (upper-only rows), else its lower bound
  int32_t doubletonIndex;  // -1 for a plain column singleton, else the doubleton record
  int32_t numJacPos;       // entries of jacPos
  nnzint* jacPos;          // the variable's positions in the user's Jacobian; owned or null
};

// Store of count zeroed records.
PSVSingVar* PSVSingVarConstruct(UM_context* ctx, int32_t count);
// Frees each used record's position list, then the store.
void PSVSingVarDestruct(UMPresolve* rec, PSVSingVar** store);

// Re-initialises the complementarity slack variables that the doubleton
// step marked (removal kind 7) from their constraint at the point x, last
// record first: x_v := (lower bound of k - constant - the other terms) / jacCoef,
// moved inside the user's bounds of v by margin when shift is 1. Runs only
// with apply 1. Returns the number of values changed.
int presolveResetMPECSingletonVar(UM_context* ctx, UMPresolve* rec, int apply, int shift, double margin, double* x);

int presolveCountSingletonVars(UM_context* ctx);
// 0, -301 (unbounded) or the failure of the doubleton step.
int presolveSingletonVars(UM_context* ctx, UMPresolve* presolve, int passNumber, const int32_t* coneMarks,
                          int32_t* colCount);
// The column data and the doubleton step alone, for its complementarity
// singletons when the singleton pass does not run. 0 or -205.
int detectMpecSingletonVars(UM_context* ctx, UMPresolve* presolve, int passNumber, const int32_t* coneMarks,
                            int32_t* colCount);
void singletonVarImpliedLoBnd(UM_context* ctx, UMPresolve* presolve, int32_t var, int32_t con, int32_t* marks,
                              double* out, double a);
void singletonVarImpliedUpBnd(UM_context* ctx, UMPresolve* presolve, int32_t var, int32_t con, int32_t* marks,
                              double* out, double a);
int presolveFinalizeSingletonVars(UM_context* ctx, UMPresolve* presolve);

// A singleton whose defining row is linear is rebuilt from that row at any
// point: the value that puts the row at the record's right-hand side given
// the row's other variables in x. Other rows need their value at the point.
bool presolveSingVarRowIsLinear(const UM_context* ctx, const PSVSingVar* record);
double presolveSingVarRowValue(const UM_context* ctx, const PSVSingVar* record, const double* x);
// Moves the user's x_v to that value and the objective and constraint values
// along with it by the change alone (none when x_v is already there, so far
// out values keep every digit). 1 when x_v changed.
int presolveSingVarMoveToRow(UM_context* ctx, const PSVSingVar* record);

// Evaluation-time replay.
void presolveSingletonVarResetConObjValues(UM_context* ctx, const PSVSingVar* record, int subtract);
int presolveSingVarUpdateApp(UM_context* ctx, UMPresolve* presolve, const PSVSingVar* record, int shift, int addBack,
                             double margin);
int presolveSingVarUpdatePreObjGrad(UM_context* ctx, UMPresolve* presolve, int32_t var, int32_t con, double* grad,
                                    double objCoef, double jacCoef);
// Multipliers of the substituted constraints during the solve.
void presolveSingVarGetLambda(UM_context* ctx, UMPresolve* presolve, int requestCode, double* lambda);

// Post-solve of operation type 5 (and of the doubleton it refers to).
void postProcessSingVar(UM_context* ctx, UMPresolve* presolve, const PSVOperation* op, double* dualResidual,
                        double* lambda);
