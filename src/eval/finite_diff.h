// Finite-difference first derivatives of the callback blocks whose gradopt
// asks for forward (2) or central (3) differences, and the step rule they
// share with the derivative checker and the error control.
#pragma once

#include "model/eval_callbacks.h"
#include "core/context.h"

// Step for variable j at x: forward when oneSided is 1 (then kept inside
// the finite-difference bounds when the variable honours its bounds),
// central otherwise (dir 1 positive, else negative). cb may be null (no
// per-block step sizes).
double getFinDiffDelta(UM_context* ctx, const UMCB* cb, int j, const double* x, int dir, int oneSided);

// Adds the block's finite-difference objective-gradient and Jacobian
// entries (residual Jacobian for least squares) into objGrad and jac, which
// already hold the other parts. Variables run in parallel; the result does
// not depend on the thread count. bestX, bestObj, bestC: best-point record
// of the integer steps, null bestX for none. 1 success, 0 failure (codes in
// the context; values already added stay).
int computeFinDiffGACallback(UM_context* ctx, const UMCB* cb, const double* x, double* objGrad, double* jac,
                             double* bestX, double* bestObj, double* bestC, void* userParams);

// Perturbed point of a finite-difference Hessian-vector product: xpv = x +
// eps * v with *eps = 1e-7 / ||w||_2, w_i = v_i / max(1, |x_i|), so no
// component moves by more than 1e-7 of its own scale (*eps = 1e-7 for v = 0).
void setxpv(UM_context* ctx, int n, const double* x, const double* v, double* xpv, double* eps);
