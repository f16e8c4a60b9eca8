// Second-order-cone algebra of the interior-point method.
#pragma once

#include "core/context.h"

// Cone rows := M in (cleared first).
void SOConeMultiplyToM(UM_context* ctx, const double* in, double* out);
// det of each cone block of in, one value per cone.
void SOConeDet(UM_context* ctx, const double* in, double* out);
// Jordan inverse of each cone block of in.
void SOConeInv(UM_context* ctx, const double* in, double* out);
// Cone block of the primal-dual matrix times the cone-slack part v.
void SOConeMultiplyToP2(UM_context* ctx, const double* v, double* out);
// Cone multipliers and the scaling point at the iterate.
void SOConeScalingPoint(UM_context* ctx);
// Applies the inverse of the cone scaling product P(w)^2 to each cone block.
void SOConeMultiplyToP2Inv(UM_context* ctx, const double* in, double* out);
// Largest step fraction along ds that keeps each cone block of s inside its cone.
double SOConeMaxSteplength(UM_context* ctx, const double* s, const double* ds);
void SOConeP2Nnz(UM_context* ctx);
// Cone rows: out := P in, out := P^-1 in (the cone scaling), out := a o b.
void SOConeMultiplyToP(UM_context* ctx, const double* in, double* out);
void SOConeMultiplyToPInv(UM_context* ctx, const double* in, double* out);
void SOConeProduct(UM_context* ctx, const double* a, const double* b, double* out);
// Raises the head of every cone block whose determinant is below margin^2.
void SOConeShiftByMargin(UM_context* ctx, double* s, double margin);
// Puts every cone block outside its cone on the boundary.
void SOConeSetInfeasibleToZero(UM_context* ctx, double* s);
// Interior-point cone terms of the Lagrangian gradient: subtracts each cone
// entry's coefficient times its row multiplier from work (the error measures
// reach it through the context's layer calls).
void barSubtractConeTerms(UM_context* ctx, int n, int m, const double* lambda, double* work);
