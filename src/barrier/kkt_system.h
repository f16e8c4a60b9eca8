// The KKT matrix of the direct step: its forms, storage, pattern and
// assembly; its factorisation with the sparse kits or the user's routine; its
// solve with iterative refinement; and the compact right-hand side of the
// reduced forms.
//
// Forms (barKktForm): 0 full (x, slacks, dual rows); 1 slack rows eliminated;
// 2 bound rows also folded into the Hessian diagonal; 3 marked inequality and
// bound rows folded into the Hessian block as J_E^T D J_E. One triangle is
// stored in compressed rows, 1-based, each entry in the row of its smaller
// index; the 64-bit sorted columns or 32-bit row starts are kept for the
// codes that take them (the coordinate codes get the compressed rows).
//
// Rows of the record's row order that are neither equalities, inequalities,
// cones, fixed nor bound rows (the rows defining the norm-structure
// variables) are handled as equality rows.
#pragma once

#include <cstdint>

#include "barrier/cones.h"
#include "barrier/mpec.h"
#include "core/context.h"
#include "core/types.h"

// ---- forms, storage and assembly (kkt_system.cpp) -----------------------------
// Dimension, entry count and storage of the current form; nothing when the
// KKT system uses the null-space solver or the algorithm is not
// Interior/Direct.
void barrierKKTalloc(UM_context* ctx);
// Pattern of the current form and the kit set-up.
void barrierKKTinit(UM_context* ctx);
// Values at the current iterate; recompute 1 recomputes the regularisation.
// barLowMemForm says which system the storage holds.
void barrierKKTform(UM_context* ctx, int recompute);
// Releases the current form and builds the pattern of another.
void barrierKKTswitchForm(UM_context* ctx, int form);
// Releases the storage and the kit data.
void barrierKKTfree(UM_context* ctx);
// J_E^T D J_E of form 3 into agtagVals; D into barKktElimDiag.
void getAgDAg(UM_context* ctx);
// Number of dual rows of the current form: the negative eigenvalues a
// correct KKT matrix has.
int barrierKKTexpectedNegEig(UM_context* ctx);

// ---- linear-solver interface and factorisation (kkt_factor.cpp) --------------
// Controls of the kit in kktLinsolver (the user's routine: phase 0).
void barrierKKTsetupSolver(UM_context* ctx);
// Regularisation values of an assembly.
void barrierKKTregularization(UM_context* ctx, int recompute);
// Analyses when the pattern is new and factors, regularising a singular
// matrix. Sets barKktNegEig. Returns 0, or the kit's negative status of a
// failed analysis or factorisation (barKktNegEig is then -1, which no
// caller's inertia test accepts). Fatal failures leave through the fatal
// path.
int barrierKKTfactor(UM_context* ctx, int expectedNegEig);
// Releases the kit's factor data.
void barrierKKTreleaseSolver(UM_context* ctx);

// ---- solve, residual and refinement (kkt_solve.cpp) ---------------------------
// rhs: full right-hand side (barNumPrimal + barNumSlacks), the full solution
// on return; dxOut primal part, dzOut the dual part negated; compactRhs,
// bestWork, solWork: barKktDim work each. Returns 0 or the kit's negative
// status of a failed solve.
int barrierKKTsolve(UM_context* ctx, double* dxOut, double* dzOut, double* rhs, double* compactRhs,
                    double* bestWork, double* solWork, int minRefine, int rawSolve);
// r := b - K x for the stored matrix (mode 0).
void computeResidual(UM_context* ctx, int mode, int n, const double* b, const double* x, double* r);
// Dense null-space solve with the QR factors of the transposed Jacobian (Y,
// Z: columns of Q; R leading dimension np) and the Cholesky factor L of the
// reduced Hessian (upper, order np - r).
void solveKKTnullSpace(UM_context* ctx, int np, int nz, int r, double* work1, double* work2, const double* Y,
                       const double* Z, const double* R, const double* L, const double* rhsX,
                       const double* rhsLambda, double* dxOut, double* dzOut);

// ---- compact right-hand side and recovery (kkt_compact.cpp) ---------------------
// c (barKktDim) from the full right-hand side r.
void formCompactRHS(UM_context* ctx, const double* r, double* c);
// The full solution in d from the compact one in d; p (np) scratch; rSlack
// the slack entries (np - nx, from entry nx) of the full right-hand side.
void recoverFullSolution(UM_context* ctx, double* p, const double* rSlack, double* d);

// ---- limited-memory correction (kkt_lm_correction.cpp) ---------------------------
// Interior-point KKT correction: U := K0^-1 W~, V := -W M^-1 (first n rows),
// C := I + V^T U LU-factored (pivots in the barrier record's lmKktPivots).
// rhs: d work entries. c (columns) and d (rows) are the row strides.
void lmKKTupdate(UM_context* ctx, const int* n, const int* m, int* midOrder, int* c, int* d, const double* S,
                 const double* Y, const double* Mid, double* C, double* U, double* V, double* rhs, const double* sigma,
                 int F, int head);
// x (d, a solution of the base system) := the solution of the corrected one.
void lmKKTsolve(UM_context* ctx, int* c, int* d, const double* C, const double* U, const double* V, double* x,
                int F);

// ---- services of other parts of the method used here ----------------------------
// Adds the proximal terms of the restoration mode to the assembled values.
void proximalityUpdateKKT(UM_context* ctx);
