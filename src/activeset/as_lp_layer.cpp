// The LP subproblem of an active-set iteration.
#include "activeset/as_lp_layer.h"

#include <algorithm>
#include <cfloat>

#include "activeset/activeset_state.h"
#include "activeset/as_working_set.h"
#include "barrier/barrier_state.h"
#include "core/fatal.h"
#include "core/option_values.h"

namespace {

// Lays out the LP that gives an active-set iteration its step: bounds, costs and a column-ordered
// matrix, all kept in the active-set state. LPinitialize drives the work, fixing the elastic
// column counts first because the bound and matrix routines read them. The column bounds also set
// lpBoxScale, which the row bounds then use, and the matrix structure must exist before its values
// are filled in. forEachElastic gives the structure and value routines one common order of elastic
// columns.
bool internalEngine(const UM_context* ctx) { return ctx->act_lpsolver == opt::act_lpsolver::Internal; }

}  // namespace

double lpEngineDivisor(double scale) { return scale > 1.0 ? scale : 1.0; }

double lpInfinity(const UM_context* ctx) { return internalEngine(ctx) ? DBL_MAX : 1e20; }

double& lpPenaltyParam(UM_context* ctx) { return ctx->penaltyParam; }

// A row with no constraint behind it, or a problem without constraint types, counts as not linear,
// so mode 2 gives such a row elastic columns.
bool lpRowIsLinear(const UM_context* ctx, int i) {
  const int32_t con = ctx->as->rowToCon[i];
  return con >= 0 && ctx->pre_cTypes != nullptr && ctx->pre_cTypes[con] == 1;
}

// These counts size the LP, while forEachElastic decides which columns are written; a change to
// one needs the matching change to the other.
void lpElasticCounts(const UM_context* ctx, int mode, int32_t* E, int32_t* I) {
  *E = 0;
  *I = 0;
  if (mode == 1) {
    *E = ctx->pclass.pre_numEqCons;
    *I = ctx->pclass.pre_numIneqCons + ctx->pclass.pre_numRangedCons + ctx->pre_numCompCons;
  } else if (mode == 2) {
    *E = ctx->pclass.pre_numNonlinEqCons;
    *I = ctx->pclass.pre_numNonlinIneqCons + ctx->pclass.pre_numRangedCons + ctx->pre_numCompCons;
  }
}

int LPinitialize(UM_context* ctx, int mode) {
  ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n;
  as->lpPenaltyMode = mode;
  lpElasticCounts(ctx, mode, &as->lpNumElasticEq, &as->lpNumElasticIneq);
  const int32_t E = as->lpNumElasticEq;
  const int32_t I = as->lpNumElasticIneq;
  // An elastic equality takes two columns and an elastic inequality one, each with a single matrix
  // entry. With n 4, E 2 and I 3 there are 11 columns and 7 entries beyond the Jacobian.
  as->lpNumCols = as->lpNumColsNoPla = n + 2 * E + I;
  as->lpNnz = as->asJacNnz + 2 * E + I;

  as->lpStepSolves = 0;
  as->lpIterCount = 0;
  as->lpSolveCount = 0;
  as->qpSolveCount = 0;
  as->parametricState = 1;
  as->parametricRatio = 1.0;
  as->lpMaxInfeasReduction = 1e20;
  as->lpPenaltyCase = 0;
  as->lpObjMode = 1;
  as->lpInfeasDetected = 0;
  as->lpFeasL1 = as->feasL1;
  as->multipleLpActive = 1;
  as->multipleLpCount = 1;
  as->qpReturnCode = 0;
  // In vertex mode the counters and sizes are fresh, but bounds, costs and matrix keep their
  // earlier contents.
  if (as->vertexMode) return mode;

  LPsetColBounds(ctx, n, as->asNumRows, ctx->pclass.pre_numEqCons, as->asNumIneqRows, as->asX, as->lpTrustRadius,
                 ctx->pre_xLoBnds, ctx->pre_xUpBnds, as->asC, as->lpColLo, as->lpColUp, ctx->act_lpsolver, mode,
                 as->qpStepMode);
  LPsetRowBounds(ctx, as->asC, nullptr, 0, as->lpRowLo, as->lpRowUp, 0.0);

  // Each unit of elastic violation costs the penalty parameter, which makes the LP minimise the
  // linear model plus the l1 penalty.
  std::copy(as->asGrad, as->asGrad + n, as->lpObj);
  if (mode != 0) std::fill(as->lpObj + n, as->lpObj + as->lpNumColsNoPla, lpPenaltyParam(ctx));

  LPsetJacStructure(ctx, as->asJacNnz, as->asJacRow, as->asJacCol, as->asJacColCount, mode, 0, as->lpColFill,
                    as->lpMatRow, as->lpMatCol, as->lpColCount, as->lpColStart);
  LPsetJacVals(ctx, as->asJacNnz, as->asJacVal, as->asJacCol, mode, nullptr, 0.0, 0, as->lpColStart,
               as->lpColFill, as->lpMatVal);

  // The crossover basis is only wanted for the first LP; later solves must not be reset to it.
  if (ctx->run.inCrossover && as->numLPSolves == 0) warmStartBasisCrossover(ctx);
  as->parametricContinue = as->parametricLp ? 1 : 0;
  return mode;
}

void LPsetColBounds(UM_context* ctx, int n, int /*asNumRows*/, int /*numEqCons*/, int /*asNumIneqRows*/,
                    const double* x, double radius, const double* xLo, const double* xUp, const double* /*c*/,
                    double* colLo, double* colUp, int lpSolver, int mode, int qpStep) {
  ActiveSetState* as = ctx->as;
  const bool internal = lpSolver == opt::act_lpsolver::Internal;
  const double big = internal ? DBL_MAX : 1e20;
  // Far out along a ray the box outgrows the engine's range: clipped there,
  // it would cap every step at about 1e15 however far the run has to go, so
  // the driver hands the engine the LP in units of lpBoxScale instead.
  // Crossover and SQP's nested QP keep the clip: the one polishes an
  // interior-point answer, and SQP takes the other's far answers as rays.
  const bool unscaled = ctx->pclass.isLP || (qpStep && !as->misqpMode) || ctx->run.inCrossover ||
                        ctx->isQpSubproblem != 0;
  const double boxRadius = qpStep ? std::max(as->trustRadius, as->intTrustRadius) : radius;
  // A radius of 1e16 gives a scale of 1e8, and one of 1e30 stops at 1e17. The bounds stored below
  // stay in unscaled units; only the clip grows with the scale.
  as->lpBoxScale = internal && !unscaled && boxRadius > kLpBoundClip
                       ? std::min(boxRadius / kLpScaledBox, kMaxLpBoxScale)
                       : 1.0;
  const double clip = kLpBoundClip * as->lpBoxScale;
  for (int j = 0; j < n; ++j) {
    double lo = 0.0;
    double up = 0.0;
    bool trustBox = false;
    if (ctx->pclass.isLP || (qpStep && !as->misqpMode)) {
      // The LP runs on the variables themselves; a QP step has no box.
      const double shift = ctx->pclass.isLP ? 0.0 : x[j];
      // Types 1 and 2 have one bound, 3 and 4 have both, and the rest are free. The missing side
      // gets the engine's infinity and is not clipped, as no trust box applies.
      switch (ctx->pre_xBndTypes[j]) {
        case 1: lo = xLo[j] - shift; up = big; break;
        case 2: lo = -big; up = xUp[j] - shift; break;
        case 3:
        case 4: lo = xLo[j] - shift; up = xUp[j] - shift; break;
        default: lo = -big; up = big; break;
      }
    } else if (qpStep) {
      // Variables of type 1 or 2 have their own radius; without a type array all use trustRadius.
      const int32_t type = ctx->pre_xTypes != nullptr ? ctx->pre_xTypes[j] : 0;
      const double r = type == 1 || type == 2 ? as->intTrustRadius : as->trustRadius;
      lo = std::max(xLo[j] - x[j], -r);
      up = std::min(r, xUp[j] - x[j]);
      trustBox = true;
    } else {
      lo = std::max(-radius, xLo[j] - x[j]);
      up = std::min(radius, xUp[j] - x[j]);
      trustBox = true;
    }
    if (trustBox && internal) {
      lo = std::max(lo, -clip);
      up = std::min(up, clip);
    }
    // With x 5, bounds 0 and 2 and radius 1, lo is -1 and up is -3; both become -1, a full step
    // towards the bound.
    if (up < lo) up = lo;  // a box beside the bounds fixes the column
    colLo[j] = lo;
    colUp[j] = up;
  }
  if (mode != 0)
    for (int j = n; j < as->lpNumColsNoPla; ++j) {
      colLo[j] = 0.0;
      // Elastic columns measure violation, so they start at zero and have no upper limit.
      colUp[j] = big;
    }
}

void LPsetRowBounds(UM_context* ctx, const double* c, const double* /*plaHessDiag*/, int /*plaPieces*/,
                    double* rowLo, double* rowUp, double /*plaInterval*/) {
  ActiveSetState* as = ctx->as;
  const int R = as->asNumRows;
  const bool internal = internalEngine(ctx);
  const double big = lpInfinity(ctx);
  for (int i = 0; i < R; ++i) rowLo[i] = -c[i];
  // The columns of a pure LP are the variables and not a step, so the row value at the current
  // point is added back. For a row x - 2 >= 0 at x = 5, c is 3 and the bound becomes -3 + 5 = 2.
  if (ctx->pclass.isLP)
    for (nnzint k = 0; k < as->asJacNnz; ++k)
      rowLo[as->asJacRow[k] - 1] += as->asJacVal[k] * as->asX[as->asJacCol[k] - 1];
  for (int i = 0; i < R; ++i) {
    // Clipping comes before the copy into rowUp, so an equality row keeps two identical bounds.
    // The divisor reads an unset scale as 1.
    if (internal) rowLo[i] = std::max(rowLo[i], -kLpBoundClip * lpEngineDivisor(as->lpBoxScale));
    rowUp[i] = i < ctx->pclass.pre_numEqCons ? rowLo[i] : big;
  }
}

namespace {

// Visits the elastic columns of mode in the layout order: f(column, row).
template <class F>
void forEachElastic(const UM_context* ctx, int mode, F f) {
  const ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n;
  const int nE = ctx->pclass.pre_numEqCons;
  // With n 2, one equality and one inequality, columns 2 and 3 belong to the equality and column 4
  // to the inequality.
  if (mode == 1) {
    const int E = as->lpNumElasticEq;
    for (int k = 0; k < nE; ++k) f(n + k, k);
    for (int k = 0; k < nE; ++k) f(n + E + k, k);
    for (int k = 0; k < as->asNumIneqRows; ++k) f(n + 2 * E + k, nE + k);
  } else if (mode == 2) {
    // Linear rows get no column, so positions come from a running counter. The first equality pass
    // must end at n + E, because LPsetJacVals picks the sign from that boundary.
    int col = n;
    for (int k = 0; k < nE; ++k)
      if (!lpRowIsLinear(ctx, k)) f(col++, k);
    for (int k = 0; k < nE; ++k)
      if (!lpRowIsLinear(ctx, k)) f(col++, k);
    for (int k = 0; k < as->asNumIneqRows; ++k)
      if (!lpRowIsLinear(ctx, nE + k)) f(col++, nE + k);
  }
}

}  // namespace

void LPsetJacStructure(UM_context* ctx, nnzint nnz, const int32_t* rows, const int32_t* cols,
                       const int32_t* colCountSrc, int mode, int /*pieces*/, nnzint* colFill, int32_t* matRow,
                       int32_t* matCol, int32_t* colCount, nnzint* colStart) {
  ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n;
  const int numCols = as->lpNumColsNoPla;
  // The source counts must agree with the triplets, since they alone decide how much room each
  // column gets.
  for (int j = 0; j < n; ++j) colCount[j] = colCountSrc[j];
  for (int j = n; j < numCols; ++j) colCount[j] = 0;
  forEachElastic(ctx, mode, [&](int col, int) { colCount[col] = 1; });
  colStart[0] = 0;
  // Counts of 2, 0 and 1 give starts 0, 2, 2, 3; the last start is the total number of entries, so
  // colStart needs one more element than there are columns.
  for (int j = 0; j < numCols; ++j) {
    colStart[j + 1] = colStart[j] + colCount[j];
    colFill[j] = 0;
  }
  // Triplets are 1-based and the LP arrays 0-based. Entries keep their triplet order within a
  // column, and LPsetJacVals relies on the same order to put each value beside its row.
  for (nnzint k = 0; k < nnz; ++k) {
    const int j = cols[k] - 1;
    const nnzint at = colStart[j] + colFill[j]++;
    matRow[at] = rows[k] - 1;
    matCol[at] = j;
  }
  forEachElastic(ctx, mode, [&](int col, int row) {
    matRow[colStart[col]] = row;
    matCol[colStart[col]] = col;
  });
}

void LPsetJacVals(UM_context* ctx, nnzint nnz, const double* jacVal, const int32_t* cols, int mode,
                  const double* /*plaHessDiag*/, double /*plaInterval*/, int /*pieces*/, const nnzint* colStart,
                  nnzint* colFill, double* matVal) {
  const ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n;
  const int E = as->lpNumElasticEq;
  // The structure pass leaves these fill counts at the column lengths, so they must return to zero
  // before the values are placed.
  for (int j = 0; j < n; ++j) colFill[j] = 0;
  for (nnzint k = 0; k < nnz; ++k) {
    const int j = cols[k] - 1;
    matVal[colStart[j] + colFill[j]++] = jacVal[k];
  }
  // An equality row reads A d - p + q = -c, so p takes a positive residual and q a negative one.
  // The inequality column adds what a row lacks to reach its lower bound.
  forEachElastic(ctx, mode, [&](int col, int) { matVal[colStart[col]] = col < n + E ? -1.0 : 1.0; });
}

// Clears lpNumCols + asNumRows statuses and asNumRows + 1 duals, so the arrays must be at least
// that long; sol is left alone.
void LPparms(UM_context* /*ctx*/, int asNumRows, int lpNumCols, int32_t* basisStatus, double* /*sol*/,
             double* rowDual) {
  std::fill(basisStatus, basisStatus + lpNumCols + asNumRows, 0);
  std::fill(rowDual, rowDual + asNumRows + 1, 0.0);
}
