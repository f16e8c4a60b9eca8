// Gomory mixed-integer cuts from tableau rows of a node relaxation. A node
// solve prepares them in the node context (gomoryCutCount rows of
// gomoryCutCoefs over the variables as given, coefficients . x <= rhs); the
// separation manager then screens them into the node's pool.
#pragma once

#include <cstdint>
#include <vector>

#include "activeset/clp_adapter.h"
#include "core/context.h"
#include "cuts/cut_pool.h"

// Post-processing of a linear node problem solved by the simplex engine lp,
// whose first numEqCons rows are equalities and whose other rows have a
// finite lower side: 0 processed, 2 not available, -1 nothing to cut.
int simplexPostprocessLp_GGMI(UM_context* ctx, ulmClp_Simplex* lp, int numEqCons);

// The same for the LP driver, which hands its engine model down untyped.
int simplexPostprocess_GGMI(UM_context* ctx, void* lpModel, int numEqCons);

// Mixed-integer rounding of a tableau row alpha (N structural, then M slack
// columns; types over the N) with value beta, each structural column
// complemented by a finite bound (bounds beyond bndrange are infinite).
// Fills the rounded coefficients c (N + M; alpha is overwritten) and the
// cut d.x <= rhs over the structural columns before the slacks are
// substituted. 0 ok, 1 no cut (a free column, or no integer column).
int gomoryRoundRow(double bndrange, int N, int M, const int32_t* types, const double* xLo, const double* xUp,
                   double* alpha, double beta, double* c, double* d, double* rhs);
// Derives the cut d.x <= rhs (over the N structural columns) from a tableau
// row alpha over N structural and M slack columns with value beta; slacks
// are s_r = a_r.x - L_r of the rows of lp. 0 ok, 1 no cut.
int generateCutPre_GGMI(UM_context* ctx, const double* alpha, int N, int M, const int32_t* types, const double* xLo,
                        const double* xUp, double beta, double* d, double* rhs, ulmClp_Simplex* lp, int numEqCons);
// Drops tiny coefficients a bound can absorb: 0 kept, 1 rejected.
int sparsify_GGMI(UM_context* ctx, int N, double* d, double* rhs, const double* xLo, const double* xUp);
// Presolved values into the positions of the variables presolve kept.
void preToApp_GGMI(UM_context* ctx, const double* pre, double* app);
// Cut screening: 1 safe, 0 unsafe. Level 1 violation, 2 also dynamism, 3
// also density.
int isCutSafe(int n, const double* coefs, const double* x, int* nz, int level, double rhs, double tol);

// Moves the prepared cuts of a node context that pass isCutSafe into the
// pool as global cuts of the family; returns the number added.
int addPreparedCuts(UM_context* nodeCtx, MinlpCutPoolType* pool, int count, const double* rhs, const double* coefs,
                    int family);
