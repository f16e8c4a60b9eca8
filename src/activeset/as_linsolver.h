// The active-set systems' sparse symmetric indefinite factorisations: one
// layer record per system (augmented, KKT) per context, with the settings of
// these callers, and the reading of the results they rely on.
#pragma once

#include "core/context.h"
#include "linalg/symindef_solver.h"

enum ActiveSetSystem { AS_SYSTEM_AUG = 0, AS_SYSTEM_KKT = 1 };

// Settings for linear-solver code `code`: the kit's pivot tolerance (at
// least machine epsilon where the kit needs it) and pivoting always on.
void activeSetLinsolverControl(const UM_context* ctx, int code, SymIndefControl* control);

// The record of a system, built on first use for actLinsolver of the
// active-set state (which must exist).
SymIndefSolver* activeSetLinsolver(UM_context* ctx, ActiveSetSystem system);

// 1 when the last factorisation was singular: the layer's singular status or
// a rank below the order.
int activeSetFactorSingular(const SymIndefSolver* solver);

// Negative eigenvalues of the last factorisation.
int activeSetNegEig(const SymIndefSolver* solver);

// Solves with the factors of solver in place (v of length dim), non-finite
// solution entries set to 0. With maxRefine > 0, refines against the matrix
// given in 1-based upper-triangle coordinates until the residual is below
// 1e-6 relative to max(1, |b|), returning the best solution after
// maxRefine refinement solves.
void activeSetSolveRefined(UM_context* ctx, SymIndefSolver* solver, int dim, nnzint nnz, const double* vals,
                           const int32_t* irn, const int32_t* jcn, double* v, int maxRefine);

// A line of the active-set summary debug file (debug 1, outlev > 0).
void activeSetSummLine(UM_context* ctx, const char* fmt, ...);

// The regularisation delta of a system: 0 unless it was singular three
// factorisations in a row (regCount) or a regularised re-form is under way
// (regNow). Stored as the state's regValue and written to the summary file.
// Analyses and factorises one system's formed matrix (1-based pattern of
// order sysDim); counts both under debug, raises -503 on memory, reports the
// kit's errors. Returns the layer status.
int activeSetAnalyseAndFactor(UM_context* ctx, ActiveSetSystem system, nnzint nnz, const int32_t* rows, const int32_t* cols,
                              const double* vals, int32_t* numAnalyses, int32_t* numFactors);

double activeSetRegularisation(UM_context* ctx, ActiveSetSystem system, int32_t regCount, int32_t regNow);
