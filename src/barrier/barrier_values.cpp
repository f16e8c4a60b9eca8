// Barrier objective and row values of the interior-point problem.
#include <cmath>

#include "barrier/mpec.h"
#include "barrier/cones.h"
#include "barrier/mode_switch.h"
#include "barrier/barrier_state.h"
#include "core/alloc.h"
#include "core/print.h"
#include "eval/eval_layer.h"
#include "linalg/blas.h"
#include "presolve/presolve.h"

namespace {

// The slack's log term, or the debug report of a slack that has left the
// interior (its term is then left out).
void addSlackLog(UM_context* ctx, double mu, double s, int index, double* obj) {
  // The log of a zero or negative slack would turn the whole objective into infinity or NaN, so
  // such a slack adds nothing.
  if (s > 0.0) {
    *obj -= mu * std::log(s);
  } else if (ctx->debug == opt::debug::Problem && ctx->pclass.isQCQP == 0) {
    ulm_printf(ctx, "ERROR: non-positive slack: %d, %g <formfc>\n", index, s);
  }
}

}  // namespace

// Works from values already evaluated at x: f and cPre come in, and no callback runs here. c is
// filled block by block in interior-point order: equalities, inequalities, cones, norm-structure
// links, fixed variables, variable bounds. *objNoBarrier is taken after the penalty and
// complementarity terms but before the log terms, which only *obj carries.
void barrierFormFC(UM_context* ctx, const double* x, const double* cPre, double* objNoBarrier, double* obj, double* c,
                   double mu, double f, double* rowMinusBnd, int* numAtBnd) {
  BarrierState* bar = barrierState(ctx);
  const int32_t n = ctx->pre_n;
  const BarrierDims dims = barrierDims(ctx, bar);
  const double bndrange = ctx->bndrange;

  double o = f;
  for (int32_t i = 0; i < ctx->pre_m; ++i) c[bar->barRowOfCon[i]] = cPre[i];

  // Norm structures: sum of the squared tail variables minus the head squared.
  for (int32_t k = 0; k < bar->socqNum; ++k) {
    const double* v = x + dims.nX - dims.nQ + bar->socqStart[k];
    double value = -v[0] * v[0];
    for (int32_t j = 1; j < bar->socqDim[k]; ++j) value += v[j] * v[j];
    // Replaces the value copied from cPre, so the row follows the added variables held in x. With
    // v = (5, 3, 4) it is -25 + 9 + 16 = 0.
    c[bar->barRowOfCon[bar->socqCon[k]]] = value;
  }

  if (bar->barPenaltyOn) {
    if (!bar->inFeasibilityPhase) {
      // Outside the feasibility phase the objective is only weighted; inside it, every branch
      // below overwrites o, so f drops out.
      o *= bar->barPiObj;
    } else if (bar->barSwitchMode == 3) {
      if (ctx->bar_switchobj == opt::bar_switchobj::None) {
        o = 0.0;
      } else {
        double* diff = bar->barProxWork;
        for (int32_t i = 0; i < n; ++i) diff[i] = x[i] - bar->barXbarRestoration[i];
        if (ctx->bar_switchobj == opt::bar_switchobj::Scalarprox) {
          // The weight scales diff itself, hence its square: diff = (3, 4) with weight 2 gives 25
          // * 4 = 100, before the common factor 0.5 * barProxWeight.
          o = cddot(ctx, n, diff, 1, diff, 1) * bar->barProxScalarWeight * bar->barProxScalarWeight;
        } else {
          proximalityDiagScale(ctx, n, bar->barProxDiagWeights, diff, bar->barPrimalWork, 1.0, 0.0);
          o = cddot(ctx, n, bar->barPrimalWork, 1, diff, 1);
        }
        o *= 0.5 * bar->barProxWeight;
      }
    } else {
      o = 0.0;
    }
  }
  // Linear cost of the penalty variables, which lie between the problem variables and
  // barRelaxStart; the relaxation variables from there on are not charged.
  for (int32_t i = n; i < bar->barRelaxStart; ++i) o += bar->barPiCon * x[i];
  if (ctx->pclass.isMPEC) {
    double v = mpecDotProduct(ctx, x);
    // mpecComp keeps the unweighted product, while mpecCompTerm holds what really enters the
    // objective.
    bar->mpecComp = v;
    if (!bar->inFeasibilityPhase) v *= bar->mpecPi;
    bar->mpecCompTerm = v;
    o += v;
  }
  *objNoBarrier = o;

  // Penalty variables in their rows, taken in the order of the list.
  int32_t p = n;
  // p moves in step with the list, so each type must consume exactly as many variables as were
  // laid out for it: two for type 4, one for types 1, 2, 3 and 6. A mismatch would shift the
  // variables of all later rows.
  for (int32_t j = 0; j < bar->barNumPenCons; ++j) {
    const int32_t con = bar->barPenConList[j];
    const int32_t r = bar->barRowOfCon[con];
    switch (ctx->pre_cBndTypes[con]) {
      case 1:
      case 3:
        c[r] += x[p++];
        break;
      case 2:
      case 6:
        c[r] -= x[p++];
        break;
      case 4:
        c[r] = c[r] - x[p] + x[p + 1];
        p += 2;
        break;
      default:
        break;
    }
  }
  if (bar->barRelaxOn)
    for (int32_t i = 0; i < ctx->pclass.pre_numEqCons; ++i) c[i] -= x[bar->barRelaxStart + i];
  for (int32_t i = 0; i < dims.nEq; ++i) c[i] -= bar->barRowLoBnds[i];

  // Counts inequality rows and variable bounds whose value lies on or beyond the bound; the slacks
  // play no part in it.
  int count = 0;
  for (int32_t r = dims.nEq; r < dims.nEq + dims.nIneq; ++r) {
    const double s = x[dims.nX + r - dims.nEq];
    const double lo = bar->barRowLoBnds[r];
    const double up = bar->barRowUpBnds[r];
    if (lo > -bndrange) {
      if (lo >= c[r]) ++count;
      // Must be stored before c[r] is overwritten. With c = 7, lo = 5, s = 1.5 it keeps 2 and the
      // residual becomes 0.5.
      rowMinusBnd[r] = c[r] - lo;
      c[r] = (c[r] - lo) - s;
    } else if (up < bndrange) {
      if (c[r] >= up) ++count;
      rowMinusBnd[r] = c[r] - up;
      // Turned round so that the slack is positive inside the bound, whereas rowMinusBnd keeps its
      // sign: c = 3, up = 5, s = 1.5 gives -2 there and a residual of 0.5.
      c[r] = (up - c[r]) - s;
    } else {
      // A row without a finite bound must not constrain: its residual is 0
      // whatever the point (its Jacobian row holds only the slack entry).
      rowMinusBnd[r] = 0.0;
      c[r] = 0.0;
    }
    addSlackLog(ctx, mu, s, dims.nX + r - dims.nEq, &o);
  }

  if (bar->numSOCones > 0) {
    // t points into rowMinusBnd, so the cone row values stay there after the slacks are subtracted
    // into c.
    double* t = rowMinusBnd + dims.nEq + dims.nIneq;
    SOConeMultiplyToM(ctx, x, t);
    for (int32_t j = 0; j < dims.nC; ++j) {
      t[j] += bar->socConst[j];
      c[dims.nEq + dims.nIneq + j] = t[j] - x[dims.nX + dims.nIneq + j];
    }
    double* det = nullptr;
    ulm_malloc_double(ctx, &det, bar->numSOCones);
    SOConeDet(ctx, x + dims.nX + dims.nIneq, det);
    double sum = 0.0;
    // The cone slacks must be strictly interior: a determinant of zero makes the sum infinite, a
    // negative one NaN.
    for (int32_t k = 0; k < bar->numSOCones; ++k) sum += std::log(det[k]);
    ulm_free_double(&det);
    o -= 0.5 * mu * sum;
  }

  if (bar->socqNum > 0) {
    // These are the last nQ of the nR rows. They tie the added variables to their linear
    // expressions and have no slack, hence no log term.
    double* t = rowMinusBnd + dims.nR - dims.nQ;
    for (int32_t j = 0; j < dims.nQ; ++j) t[j] = 0.0;
    for (nnzint e = 0; e < bar->socqNnz; ++e) t[bar->socqEntryRow[e]] += x[bar->socqEntryVar[e]] * bar->socqEntryCoef[e];
    for (int32_t j = 0; j < dims.nQ; ++j) {
      t[j] += bar->socqConst[j];
      c[dims.nR - dims.nQ + j] = t[j] - x[dims.nX - dims.nQ + j];
    }
  }

  for (int32_t i = 0; i < dims.nF; ++i) c[dims.nR + i] = x[bar->barFixedVars[i]] - bar->barFixedVals[i];

  for (int32_t k = 0; k < dims.nBnd; ++k) {
    const int32_t j = bar->barBoundVar[k];
    const double b = bar->barBoundVal[k];
    const int32_t r = dims.nR + dims.nF + k;
    const double s = x[dims.nX + dims.nIneq + dims.nC + k];
    rowMinusBnd[r] = x[j] - b;
    if (bar->barBoundIsLower[k]) {
      if (b >= x[j]) ++count;
      c[r] = (x[j] - b) - s;
    } else {
      if (x[j] >= b) ++count;
      c[r] = (b - x[j]) - s;
    }
    addSlackLog(ctx, mu, s, dims.nX + dims.nIneq + dims.nC + k, &o);
  }

  *numAtBnd = count;
  *obj = o;
}

// Returns 1 without writing obj or c when the evaluation fails for good. After an evaluation error
// it still returns 0, so the caller must look at inEvalCallback before using the values.
int barrierComputeFC(UM_context* ctx, const double* x, double* obj, double* c) {
  BarrierState* bar = barrierState(ctx);
  UMPresolve* rec = static_cast<UMPresolve*>(ctx->presolveRec);
  const int32_t n = ctx->pre_n;

  double* out = (ctx->isLeastSquares && ctx->nR > 0) ? ctx->rsd : ctx->c;
  ctx->inEvalCallback = 1;
  ctx->requestCode = EVALFC;
  for (int32_t i = 0; i < n; ++i) ctx->pre_x[i] = x[i];
  // The callback reads ctx->x, so the point has to be mapped back from presolved space first, and
  // the results mapped forward before pre_c and pre_obj are read below.
  presolveUntransform(ctx, rec);
  const int rc = callbackForFC(ctx, 1, ctx->x, nullptr, &ctx->obj, out, ctx->objGrad, ctx->jac, nullptr, nullptr,
                               ctx->parentUserData);
  presolveTransform(ctx, rec);
  // An evaluation limit leaves the values incomplete: the run stops with the
  // limit's code like any other failure. Only an evaluation error (-502) is
  // handed on, marked through inEvalCallback.
  if (rc != 0 && rc != UM_RC_EVAL_ERR) {
    if (rc == UM_RC_FEVAL_LIMIT_FEAS || rc == UM_RC_FEVAL_LIMIT_INFEAS) ctx->returnCode = rc;
    return 1;
  }

  if (ctx->inEvalCallback == 0 && ctx->pclass.pre_numVarBnds > 0) {
    // Variables the iterate keeps well inside their bounds stay inside from
    // now on.
    for (int32_t i = 0; i < n; ++i) {
      if (ctx->pre_xBndTypes[i] == 4) continue;
      const double xi = ctx->barX[i];
      // Tests the current iterate barX, not the x being evaluated. Both margins must exceed 1e-4:
      // with bounds 0 and 1, a value of 0.00005 does not qualify. The flags are only set here, not
      // cleared.
      if (bar->barXUpBnds[i] - xi > 1e-4 && xi - bar->barXLoBnds[i] > 1e-4) {
        ctx->pre_honorBnds[i] = 1;
        ctx->eff.honorbnds = opt::honorbnds::Always;
      }
    }
  }
  if (bar->barStayFeasible || bar->anyConHonorBnds) {
    const double tol = bar->barInFeasibleMode ? 0.0 : ctx->bar_feasmodetol;
    // Uses pre_c, the row values before penalty variables and slacks enter, so relaxed rows cannot
    // pass as feasible.
    checkFeasibility(ctx, x, ctx->pre_xLoBnds, ctx->pre_xUpBnds, ctx->pre_c, ctx->pre_cLoBnds, 0.0, tol,
                     ctx->pre_cUpBnds, ctx->eff.honorbnds, bar->barInFeasibleMode, &bar->barPointFeasible,
                     &bar->barPointFeasible2);
  }
  barrierFormFC(ctx, x, ctx->pre_c, &bar->barObjNoBarrier, obj, c, bar->mu, ctx->pre_obj, bar->barRowMinusBnd,
                &bar->barNumAtBnd);
  return 0;
}
