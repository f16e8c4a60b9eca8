// The older one-call problem loader, its per-item setters and the calls the
// library's own components use to adjust a loaded problem between solves.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/types.h"

// The common loader, run with the context mutex held. isMip 1 takes the
// objective function type, the variable types and the constraint function
// types (each may be null in the continuous form). Returns 0 or the code it
// stored; every failure after the first-load test latches the context.
int ulm_init_problem(UM_context* ctx, int isMip, int n, int objGoal, int objType, int objFnType, const int* xType,
                     const double* xLoBnds, const double* xUpBnds, int m, const int* cType, const int* cFnType,
                     const double* cLoBnds, const double* cUpBnds, nnzint nnzJ, const int* jacIndexVars,
                     const int* jacIndexCons, nnzint nnzH, const int* hessIndexRows, const int* hessIndexCols,
                     const double* xInitial, const double* lambdaInitial);

// Least-squares form: n variables and nR residuals with a residual-Jacobian
// pattern (dense when nnzJ is not positive or an index array is missing).
// reserved is not read. Run with the context mutex held.
int ulm_lsq_init_problem(UM_context* ctx, int n, const double* xLoBnds, const double* xUpBnds, int nR,
                         const void* reserved, nnzint nnzJ, const int* jacIndexVars, const int* jacIndexRsds,
                         const double* xInitial, const double* lambdaInitial);

// Warm-start setting of the next solve (takes the mutex).
int ULM_setWarmStart(UM_context* ctx, int value);
// Bounds that finite differences must honour (n values each; a null array
// is skipped). No lock: the caller owns the context.
int ULM_setFinDiffBnds(UM_context* ctx, const double* lo, const double* up);
// Marks a continuous variable as a complementarity slack (flag non-zero) or
// not; other indices and types are ignored.
int ULM_set_mpecslackvar(UM_context* ctx, int index, int flag);
