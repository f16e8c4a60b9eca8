// Incomplete-Cholesky preconditioner of the projected CG of the tangential
// step. The slack components are eliminated through the inequality and
// bound rows, and the cone slacks through the cone rows s_c = M_c x, so the
// preconditioner works on x alone:
//   M = H + A_I^T Z S^-1 A_I + M_c^T P(w^-1) M_c ~ L L^T,
// with P(w^-1) the cone blocks of the model Hessian. With equality rows (and
// the rows y = M x + c that define the added variables of rewritten norm
// structures, whose curvature H carries) the preconditioned residual is
// further projected onto the null space of A_E through
// C = A_E (L L^T)^-1 A_E^T, factored by a dense QR. Variables held by
// fixed-variable rows are left out of M (their step entries stay zero). precondInitialize (barrier_init.h) builds the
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
// slack-scaled space: s_x = (L L^T)^-1 (r_x + W^T r_s + M_c^T r_c),
// corrected onto A_E s_x = 0 with equality rows, s_s = W s_x with
// W = S^-1 A_I, and s_c = M_c s_x.
void precondProject(UM_context* ctx, const double* r, double* s);

// Primal position of the slack of preconditioner row t (inequality rows,
// then bound rows) and the interior-point row it stands for.
int precondSlackPos(const UM_context* ctx, int t);
int precondJacRow(const UM_context* ctx, int t);
