// Krylov solvers for symmetric, possibly indefinite systems: MINRES on a
// triangle in coordinate form (with a shift, the operator-symmetry test and
// the classical stopping rules) and symmetric QMR on the full matrix in
// compressed rows, restarted after breakdowns. Neither is preconditioned.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/types.h"

// MINRES on (H - shift I) x = b, H the 0-based triangle (values, first,
// second; off-diagonal entries act twice). r1, r2, v, w, w1, w2, y are work
// vectors of n doubles; x receives the solution. The reserved arguments are
// not read. istop: -1 b is an eigenvector of the operator, 0 b = 0,
// 1 residual small relative to rtol, 2 least-squares solution to eps,
// 3 reasonable accuracy given eps, 4 condition estimate reached 0.1/eps,
// 5 iteration limit, 6 the operator failed the symmetry test or the Lanczos
// process broke down. Returns 0; with precon set (not provided) it prints an
// "ERROR: " line and returns -600 without iterating.
int minres_(const int32_t* n, const double* b, double* r1, double* r2, double* v, double* w, double* w1, double* w2,
            double* x, double* y, const nnzint* nnz, const double* values, const int32_t* first,
            const int32_t* second, const void* reserved1, const void* reserved2, const void* reserved3,
            const void* reserved4, const int32_t* checkA, const int32_t* precon, const double* shift,
            const void* reserved5, const int32_t* itnlim, const double* rtol, int32_t* istop, int32_t* itn,
            double* Anorm, double* Acond, double* rnorm, double* ynorm, UM_context* ctx);

// Controls and results of sqmr_solve.
struct SqmrOptions {
  int32_t verbosity;           // print level of the solver's messages
  int32_t maxit;               // iteration limit over all restarts
  double tol;                  // tolerance on the true residual norm, used when positive
  double qtol;                 // tolerance on tnorm, used when tol is not positive
  double sigma_tiny;           // breakdown threshold for |sigma|
  double rho_tiny;             // breakdown threshold for |rho|
  int32_t max_sigma_restarts;  // sigma breakdowns after which no restart follows
  int32_t max_rho_restarts;    // rho breakdowns after which no restart follows
  int32_t iter;                // out: iterations over all passes
  int32_t n_sigma_breakdowns;  // out: sigma breakdowns met
  int32_t n_rho_breakdowns;    // out: rho breakdowns met
  double rnorm;                // out: last true residual norm (0 when tol is not positive)
  double tnorm;                // out: last norm of the updated residual
};

void sqmr_set_defaults(SqmrOptions* opts);

// A x = b with the full symmetric A in 0-based compressed rows; x holds the
// start point and receives the solution. Returns 0 converged, -1 iteration
// limit, -10 sigma breakdown, -11 rho breakdown.
int sqmr_solve(UM_context* ctx, SqmrOptions* opts, int32_t n, const double* values, const int32_t* colIdx,
               const nnzint* rowStart, const double* b, double* x);
