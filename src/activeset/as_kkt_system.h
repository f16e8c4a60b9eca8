// The KKT matrix of the active-set method's EQP step: the presolved Hessian
// of the Lagrangian shifted by sigma on its diagonal, bordered by the
// working-set Jacobian and the -delta block of the augmented system. The
// same forming gives the shifted Hessian alone in 0-based coordinates for
// the QP subproblem.
#pragma once

#include "core/context.h"

// Forms the matrix (hessianOnly 0) or the shifted Hessian alone
// (hessianOnly 1); zeroBased writes 0-based Hessian rows and columns.
void slqpKKTform(UM_context* ctx, int hessianOnly, int zeroBased, double sigma);

// Analyses and factorises the full KKT matrix with one regularised re-form
// of a singular matrix while fewer than three happened in a row; sets
// kktNegEig. A factorisation that is not singular ends the run of singular
// ones.
void slqpKKTfactor(UM_context* ctx);

// Solves in place (v of length sysDim) as the augmented system does.
void slqpKKTsolve(UM_context* ctx, double* v, int maxRefine);
