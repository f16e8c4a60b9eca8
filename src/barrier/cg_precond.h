// Incomplete-Cholesky preconditioner of the projected CG of the tangential
// step. The slack components are eliminated through the inequality and
// bound rows, so the preconditioner works on x alone:
//   M = H + A_I^T Z S^-1 A_I ~ L L^T,
// and with equality rows the preconditioned residual is further projected
// onto the null space of A_E through C = A_E (L L^T)^-1 A_E^T, factored by a
// dense QR. Variables held by fixed-variable rows are left out of M (their
// step entries stay zero). precondInitialize (barrier_init.h) builds the
// patterns once per run; formAndFactorPrecond (cg_steps.h) the
// values and factors once per iterate.
#pragma once

#include "core/context.h"

// The CG runs preconditioned: cg_precond 1, an interior-point algorithm, not
// in restoration, and the patterns built for this run.
bool precondInUse(const UM_context* ctx);

// Solves C y = b in place with the QR factor of C (minimum-norm solution on
// the numerical rank). Returns 0.
int barrierAWsolveQR(UM_context* ctx, double* vector);

// s = P r for primal vectors r, s of barNumPrimal entries in the
// slack-scaled space: s_x = (L L^T)^-1 (r_x + W^T r_s), corrected onto
// A_E s_x = 0 with equality rows, and s_s = W s_x, W = S^-1 A_I.
void precondProject(UM_context* ctx, const double* r, double* s);

// Primal position of the slack of preconditioner row t (inequality rows,
// then bound rows) and the interior-point row it stands for.
int precondSlackPos(const UM_context* ctx, int t);
int precondJacRow(const UM_context* ctx, int t);
