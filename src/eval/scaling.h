// Scaling of the presolved problem: a factor s_i per constraint, s_f for
// the objective, and optionally a factor d_j and centre e_j per variable
// with the scaled variable (x_j - e_j) / d_j.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/types.h"

// Computes the factors: conScale (m + 1: constraints, then the objective)
// from the largest Jacobian and gradient magnitudes and the user's
// scalings; creates or updates pre_xScaleFactors and pre_xScaleCenters when
// variables are scaled by their bounds. Nothing with scale 0.
void computeScalingMatrix(UM_context* ctx, double* conScale, int m, nnzint nnzJ, const double* jacVals,
                          const int32_t* jacCons, double objScaleUser, int nGrad, const double* gradVals,
                          const double* userConScale);

// Scales in place what the presolve transform has just produced; the first
// call of a solve computes (or adopts) the factors and scales the bounds.
// Null arrays are skipped. hessopt is not read (the effective option is).
void scaleAll(UM_context* ctx, double* conScale, int m, int n, double* obj, double* x, double* c, double* cLo,
              double* cUp, nnzint nnzJ, double* jac, const int32_t* jacCons, nnzint nnzH, double* hess,
              double* lambda, double* hessVec, int hessopt, double* objGrad);

// Removes the factors from the iterate x and the multipliers lambda (m + n).
void unscaleAll(UM_context* ctx, const double* conScale, int m, int n, double* x, double* lambda);

// x_j := (x_j - centres_j) / factors_j and back; a null array is skipped.
void scaleX(UM_context* ctx, int n, const double* factors, const double* centres, double* x);

// True when scaling [lo, up] by x -> (x - centre) / factor keeps its shape:
// finite bounds stay finite and two distinct bounds stay apart.
bool scalingKeepsBounds(double lo, double up, double factor, double centre, double range);
void unscaleX(UM_context* ctx, int n, const double* factors, const double* centres, double* x);

// Finite bounds move by the centre and are divided by the factor.
void scaleVariableBounds(UM_context* ctx, int n, const double* factors, const double* centres, double* lo,
                         double* up);

// Gives a kept Hessian the scale that scaleAll gives an evaluated one.
void scaleH(UM_context* ctx, const double* varFactors, int objIndex, const double* conScale, nnzint nnzH,
            double* hess, const int32_t* idx1, const int32_t* idx2);

// Checksum of the context for the corruption check under debug 2.
int computeDebugCheckSum(UM_context* ctx);
