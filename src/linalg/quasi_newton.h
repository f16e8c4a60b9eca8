// Quasi-Newton approximations of the Hessian of the Lagrangian over the
// presolved variables: a dense BFGS or SR1 matrix (packed upper triangle by
// rows in pre_hess) and a limited-memory BFGS matrix in compact form
// B = sigma I - W M^-1 W^T, W = [Y, sigma S], with its product and the
// low-rank correction of a factored KKT system whose Hessian block is sigma I.
//
// Limited-memory slots are 1-based and circular; pair k of slot j is column
// j - 1 of S and Y (entry (i, j) at i*m + j - 1). Mid holds, with row stride
// midOrder, the lower factor Lf of M = Lf diag(-I, I) Lf^T.
#pragma once

#include "core/context.h"

// One update of the approximation in force (hessopt 2 bfgs, 3 sr1, 6 lbfgs):
// fills gradL and gradLPrev, starts afresh on the first iteration of a run or
// of a mode, otherwise updates from the step s. yWork, BsWork, rWork: n
// scratch each. The pair count, head, tail and tables come from the context.
void formQN(UM_context* ctx, int n, double* gradL, double* gradLPrev, const double* s, double* H, const int* numIters,
            double* yWork, double* BsWork, double* rWork, int m, double* S, double* Y, double* Mid, int midOrder,
            int hessopt, double* sigma, int* numUpdates);

// Limited-memory update with the pair (s, y); 0 on success, else the
// Cholesky status, and then every part of the state is as before the call.
int updateb(UM_context* ctx, int n, int m, int midOrder, const double* s, double sTy, double yTy, double sTs,
            const double* y, double* S, double* Y, double* Mid, double* sigma, int* numUpdates, int* numPairs,
            int* head, int* tail, double* D, double* SS, double* SY);

// p (2F) := M^-1 p with the stored factor (left unchanged).
void mmv(UM_context* ctx, const double* Mid, int midOrder, double* p, int F);

// Bv := B v over n entries with the F pairs stored from slot head.
void getbv(UM_context* ctx, int n, int m, int midOrder, const double* v, const double* S, const double* Y,
           const double* Mid, double* Bv, const double* sigma, int F, int head);

