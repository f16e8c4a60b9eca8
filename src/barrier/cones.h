// Second-order cones of the interior-point method: the Jordan algebra of
// K = { (x0, xt) : x0 >= ||xt|| }, the Nesterov-Todd scaling, the step rules
// and error measures of the cone blocks and the per-run cone set-up. The
// per-cone kernels work on one block of dimension d (head first); the SOCone*
// routines apply them to whole cone blocks of socTotalDim entries.
#pragma once

#include "core/context.h"

// ---- one cone ------------------------------------------------------------------
// det(x) = x0^2 - ||xt||^2.
double coneDet(const double* x, int d);
// x o y = (x'y, y0 xt + x0 yt).
void coneJordanProduct(const double* x, const double* y, int d, double* out);
// x^-1 = (x0, -xt) / det(x).
void coneInverse(const double* x, int d, double* out);
// Quadratic representation P(u) v = 2 (u'v) u - det(u) R v, R v = (v0, -vt).
void coneQuadRep(const double* u, const double* v, int d, double* out);
// x^(1/2), or x^(-1/2) with inverse, from the spectral decomposition; a
// tail of norm at most 2^-52 takes the direction (1, 0, ..., 0).
void coneSqrt(const double* x, int d, bool inverse, double* out);
// Nesterov-Todd point w = P(s^(1/2)) (P(s^(1/2)) z)^(-1/2) with P(w) z = s,
// and s^(1/2), w^(1/2) and det(w) on the way; work holds 2d doubles.
void coneScalingPoint(const double* s, const double* z, int d, double* sqrtS, double* w, double* wSqrt,
                      double* detW, double* work);
// Largest alpha in (0, 1] with x + alpha dx kept inside the cone by the
// fraction tau (x strictly inside); work holds 2d doubles.
double coneMaxStep(const double* x, const double* dx, int d, double tau, double* work);

// ---- whole cone blocks ---------------------------------------------------------
// det of each cone block of in, one value per cone.
void SOConeDet(UM_context* ctx, const double* in, double* out);
// Jordan inverse of each cone block of in (out cleared first).
void SOConeInv(UM_context* ctx, const double* in, double* out);
// out := a o b blockwise.
void SOConeProduct(UM_context* ctx, const double* a, const double* b, double* out);
// out := P(u) v blockwise.
void SOConeQuadXv(UM_context* ctx, const double* u, const double* v, double* out);
// y := x^(1/2) blockwise, or x^(-1/2) when inverse is nonzero.
void SOConeSqrt(UM_context* ctx, const double* x, double* y, int inverse);
// Scaling state (socSqrtSlack, socScaling, socScalingDet, socScalingSqrt)
// from the cone slacks and duals at the iterate.
void SOConeScalingPoint(UM_context* ctx);
// out := P(w) v, P(w^-1) v, P(w^(1/2)) v and P(w^(-1/2)) v at the scaling
// point: the cone blocks of the primal-dual matrix are P^2 = P(w^-1).
void SOConeMultiplyToP2Inv(UM_context* ctx, const double* in, double* out);
void SOConeMultiplyToP2(UM_context* ctx, const double* v, double* out);
void SOConeMultiplyToPInv(UM_context* ctx, const double* in, double* out);
void SOConeMultiplyToP(UM_context* ctx, const double* in, double* out);
// Cone rows := M in (cleared first; constants left out).
void SOConeMultiplyToM(UM_context* ctx, const double* in, double* out);
// KKT entries of the scaling blocks into socP2Nnz.
void SOConeP2Nnz(UM_context* ctx);

// ---- per-run set-up -----------------------------------------------------------
// Effective options for a run with cones; the user's options stay as set.
void adjustOptionsSOConeCons(UM_context* ctx);
// Multipliers of the presolved cone rows and rewritten norm rows (first
// pre_m entries of preLambda) from the iterate's cone duals and the
// multipliers of the rows that define the added variables.
void SOConeRowMultipliers(UM_context* ctx, double* preLambda);
// Interior-point cone terms of the Lagrangian gradient: subtracts each cone
// entry's coefficient times its row multiplier from work (the error measures
// reach it through the context's layer calls).
void barSubtractConeTerms(UM_context* ctx, int n, int m, const double* lambda, double* work);

// ---- steps, repairs and errors ------------------------------------------------
// Largest step fraction along ds that keeps each cone block of s inside its cone.
double SOConeMaxSteplength(UM_context* ctx, const double* s, const double* ds);
// Shortens both step lengths by 1, 0.5 or 0.25 so that the cone blocks of the
// trial point keep away from the boundary relative to mu.
void SOConeSteplengthCenterCut(UM_context* ctx, const double* s, const double* ds, double* alphaP, const double* z,
                               const double* dz, double* alphaD);
// Puts every cone block outside its cone on the boundary.
void SOConeSetInfeasibleToZero(UM_context* ctx, double* s);
// Raises the head of every cone block whose determinant is below margin^2.
void SOConeShiftByMargin(UM_context* ctx, double* s, double margin);
// err = max(err, max over cones |s_i'z_i - mu|), s and z from whole
// interior-point primal and dual vectors.
void updateSOConeCompErrBarr(UM_context* ctx, const double* dual, const double* primal, double* err, double mu);
// err = max(err, max over cones |s_i'z_i|) at the current cone slacks and duals.
void updateSOConeCompErr(UM_context* ctx, double* err);
// grad -= M'z with z the cone duals of dual; returns the largest |grad_j|
// over the presolved variables (previous when there are no cones).
double updateSOConeDualFeas(UM_context* ctx, const double* dual, double* grad, double* out, double previous);
