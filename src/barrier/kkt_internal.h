// Dimensions and index helpers shared by the KKT files.
#pragma once

#include "barrier/barrier_state.h"
#include "core/context.h"
#include "core/types.h"

// Counts of the interior-point problem and of the current KKT form.
struct KktDims {
  int nx, nE, nI, nC, nK, nF, nB, nS, np, nR, nz, nQ;
  nnzint nJ;
  int form;         // barKktForm
  int dim;          // order of the matrix of the form
  int code;         // linear-solver code of the KKT system (hybrid read as MA57)
  bool lbfgs;       // the Hessian block is the L-BFGS diagonal
  bool sparseCone;  // cones enter forms 1 and 2 with two extra rows each
};

KktDims kktDims(UM_context* ctx);
int kktCode(const BarrierState* bar);
// A KKT matrix is stored (not the null-space solver, algorithm Interior/Direct).
bool kktMatrixKept(UM_context* ctx);
// Rows with the equality regularisation: equalities and norm-definition rows.
bool kktIsEqRow(const KktDims& d, int r);
// 0-based matrix row of dual row r, -1 when the form eliminates it.
int kktDualRowPos(UM_context* ctx, const KktDims& d, int r);
// Whether matrix row k holds no curvature of its own on its diagonal, so
// that a pivot of it the kit found zero to rounding is the zero of a
// singular matrix (a row that depends on others, a free column the rows do
// not pin down): a dual row without a slack term (an equality, a fixed
// variable's row, every dual row of the form with explicit slacks) or a
// free column without a Hessian entry. Elsewhere the barrier's s/z or z/s
// is there however small, and a pivot that lost it to rounding is a ray's,
// the direction to follow.
bool kktPivotWithoutCurvature(UM_context* ctx, const KktDims& d, int k);
// Jacobian triplet of the slack of row r (inequality or cone row), of bound
// slack k, and of the x entry of bound row k.
nnzint kktSlackEntry(const KktDims& d, int r);
nnzint kktBoundSlackEntry(const KktDims& d, int k);
nnzint kktBoundXEntry(const KktDims& d, int k);
// L-BFGS diagonal of x row j (aug 1: the augmented system).
double kktLbfgsDiag(UM_context* ctx, const KktDims& d, int j, int aug);
