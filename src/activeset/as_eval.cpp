// Evaluations of the active-set method in its row form.
#include "activeset/as_eval.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/option_values.h"
#include "core/print.h"
#include "core/request_codes.h"
#include "linalg/quasi_newton.h"
#include "linalg/sparse_products.h"
#include "linalg/vector_kernels.h"
#include "eval/eval_layer.h"
#include "eval/finite_diff.h"
#include "eval/full_gradient.h"
#include "presolve/presolve.h"
#include "barrier/barrier_derivs.h"
#include "activeset/activeset_state.h"
#include "activeset/as_multipliers.h"
#include "ulmora.h"

namespace {

// The kind fixes how many rows a constraint takes and their sign: one row each for lower, upper
// and equal, two consecutive rows for ranged. An inequality row is written so that a value of zero
// or more means satisfied, which is why upper sides appear negated below.
enum ConKind { KIND_LOWER = 1, KIND_UPPER = 2, KIND_RANGED = 3, KIND_EQUAL = 4 };

void badConType(UM_context* ctx, int k, int kind) {
  if (ctx->debug == opt::debug::Problem) ulm_printf(ctx, "Bad value for conType[%d]=%d\n", k, kind);
}

void noProgress(UM_context* ctx) { ulm_printf(ctx, "       No further progress can be made.\n"); }

// The point of an evaluation into pre_x, then to the user's problem.
void toUser(UM_context* ctx, const double* x) {
  std::copy(x, x + ctx->pre_n, ctx->pre_x);
  presolveUntransform(ctx, static_cast<UMPresolve*>(ctx->presolveRec));
}

// Runs after an evaluation on the failure paths as well, so the callers below test their error
// flags only once the results are back in presolved form.
void toPresolved(UM_context* ctx) { presolveTransform(ctx, static_cast<UMPresolve*>(ctx->presolveRec)); }

double* userValues(UM_context* ctx) { return (ctx->isLeastSquares && ctx->nR > 0) ? ctx->rsd : ctx->c; }
double* userJacobian(UM_context* ctx) { return ctx->isLeastSquares ? ctx->rsdJac : ctx->jac; }

// First row of the complementarity pairs.
int firstPairRow(const UM_context* ctx) { return ctx->as->asNumRows - (ctx->pclass.isMPEC ? ctx->pre_numCompCons : 0); }

// Places the presolved Jacobian into the columns with the row orientation;
// -1 on a non-finite entry.
int placeJacobian(UM_context* ctx, int n, nnzint nnzJ, const double* jac, const int32_t* jacVars,
                  const int32_t* jacCons, const int32_t* conTypes, const nnzint* colStarts, int32_t* colFill,
                  const int32_t* conToRow, double* val, int32_t* rowIdx, int32_t* colIdx, const double* x) {
  // colFill counts the entries placed so far in each column. It has to restart at zero on every
  // call, because the slot of an entry is the column start plus this count.
  std::fill(colFill, colFill + n, 0);
  auto put = [&](int var, int row, double a) {
    // colStarts and the stored indices are 1-based, the arrays 0-based. With colStarts[var] = 5
    // and one entry already placed, p = 5 - 1 + 1 = 5, and row 3 is stored as 4.
    const nnzint p = colStarts[var] - 1 + colFill[var]++;
    val[p] = a;
    rowIdx[p] = row + 1;
    colIdx[p] = var + 1;
  };
  for (nnzint k = 0; k < nnzJ; ++k) {
    const double a = jac[k];
    // Stops with the arrays partly overwritten. slqpFormGA turns the -1 into UM_RC_EVAL_ERR, so
    // the columns must not be used after that.
    if (!std::isfinite(a)) return -1;
    const int con = jacCons[k];
    const int var = jacVars[k];
    const int row = conToRow[con];
    switch (conTypes[con]) {
      case KIND_EQUAL:
      case KIND_LOWER: put(var, row, a); break;
      case KIND_UPPER: put(var, row, -a); break;
      case KIND_RANGED:
        put(var, row, a);
        put(var, row + 1, -a);
        break;
      default: break;
    }
  }
  // The pair row holds -x[i]*x[j], so its derivative by x[i] is -x[j] and the other way round.
  // These entries go in last and so follow the constraint entries in each column, which keeps the
  // slots of the constraint entries independent of the pairs.
  if (ctx->pclass.isMPEC) {
    const int base = firstPairRow(ctx);
    for (int p = 0; p < ctx->pre_numCompCons; ++p) {
      const int i = ctx->pre_indexComps1[p];
      const int j = ctx->pre_indexComps2[p];
      put(i, base + p, -x[j]);
      put(j, base + p, -x[i]);
    }
  }
  return 0;
}

// Presolved multipliers of the active-set ones, for the user's Hessian.
void multipliersToPre(UM_context* ctx, const double* x, const double* asLambda) {
  ActiveSetState* as = ctx->as;
  slqpLambdaTransformToPre(ctx, x, 0, ctx->pre_n, as->asNumRows, ctx->pre_m, ctx->penaltyParam, ctx->pre_lambda,
                           as->conToRow, ctx->pre_cBndTypes, as->violatedSet, as->boundStatus, asLambda,
                           as->asLambdaPre, as->lpLambdaPre, as->lpRowDual, as->lpReducedCost);
}

// Product with the stored Hessian; complementarity terms for the exact and
// Gauss-Newton Hessians.
void storedHv(UM_context* ctx, int n, nnzint nnzH, const double* hess, const int32_t* hessRows,
              const nnzint* hessRowStarts, const int32_t* hessCols, const int64_t* hessCols64,
              const double* asLambda, const double* v, double* out) {
  // Without row starts the Hessian is in coordinate form. Otherwise it is in row-compressed form,
  // and the 64-bit product is taken only when the Intel option is set and 64-bit column indices
  // were supplied.
  if (hessRowStarts == nullptr)
    multiplyHv(ctx, 0, n, nnzH, hess, hessRows, hessCols, v, out);
  else if (ctx->eff.blasoption == opt::blasoption::Intel && hessCols64 != nullptr)
    multiplyHv_csr64(ctx, 0, 0, n, nullptr, hess, hessRowStarts, hessCols64, v, out);
  else
    multiplyHv_csr(ctx, 0, n, hess, hessRowStarts, hessCols, v, out);
  const int h = ctx->eff.hessopt;
  if (ctx->pclass.isMPEC && (h == opt::hessopt::Exact || h == opt::hessopt::GaussNewton)) {
    const int base = firstPairRow(ctx);
    for (int p = 0; p < ctx->pre_numCompCons; ++p) {
      const int i = ctx->pre_indexComps1[p];
      const int j = ctx->pre_indexComps2[p];
      // The Lagrangian subtracts multiplier times row, and the row is -x[i]*x[j], so the pair adds
      // +lam*x[i]*x[j], with lam at (i,j) and (j,i) of the Hessian. For lam = 2, v[j] = 3 and v[i]
      // = 1, out[i] gains 6 and out[j] gains 2.
      const double lam = asLambda[base + p];
      out[i] += lam * v[j];
      out[j] += lam * v[i];
    }
  }
}

void printHessIndex(UM_context* ctx, nnzint k) {
  const int r = ctx->hessIndexVars1[k];
  const int c = ctx->hessIndexVars2[k];
  if (ctx->xNames != nullptr && ctx->xNames[r] != nullptr)
    ulm_printf(ctx, "       Row Index    %15s,", ctx->xNames[r]);
  else
    ulm_printf(ctx, "       Row Index    %8d,", r);
  if (ctx->xNames != nullptr && ctx->xNames[c] != nullptr)
    ulm_printf(ctx, " Column Index  %15s,\n", ctx->xNames[c]);
  else
    ulm_printf(ctx, " Column Index  %8d,\n", c);
}

}  // namespace

// Gives equalities the rows from 0 and inequalities the rows from numEq, each in constraint order.
// conToRow names the first row of a ranged constraint, whose second row is the next one. For kinds
// lower, equal, ranged and numEq = 1, conToRow becomes 1, 0, 2 and rowToCon 1, 0, 2, 2.
void slqpPermuteC(UM_context* ctx, int m, int numRows, int numEq, const int32_t* conTypes, int32_t* conToRow,
                  int32_t* rowToCon) {
  // A row that no constraint claims keeps -1, so a reader of rowToCon can tell it from a row of
  // constraint 0.
  std::fill(rowToCon, rowToCon + numRows, -1);
  int eq = 0;
  int ineq = numEq;
  for (int k = 0; k < m; ++k) {
    switch (conTypes[k]) {
      case KIND_EQUAL:
        conToRow[k] = eq;
        rowToCon[eq++] = k;
        break;
      case KIND_LOWER:
      case KIND_UPPER:
        conToRow[k] = ineq;
        rowToCon[ineq++] = k;
        break;
      case KIND_RANGED:
        conToRow[k] = ineq;
        rowToCon[ineq++] = k;
        rowToCon[ineq++] = k;
        break;
      // conToRow[k] stays unwritten for an unknown kind. The loops in this file therefore look at
      // the kind before they use the row.
      default: badConType(ctx, k, conTypes[k]); break;
    }
  }
}

// Turns constraint values into row values: with bounds 1 and 4, a ranged constraint at 3 gives 2
// and 1, and at 5 it gives 4 and -1, the negative one being the violated side. Returns the last
// constraint with a non-finite value, or -1. The rows are filled in either case.
int slqpFormC(UM_context* ctx, int numRows, int m, int /*numEq*/, const double* c, const double* cLo,
              const double* cUp, const int32_t* conTypes, double* rowValues, const double* x) {
  const int32_t* conToRow = ctx->as->conToRow;
  int bad = -1;
  for (int k = 0; k < m; ++k) {
    if (!std::isfinite(c[k])) bad = k;
    const int r = conToRow[k];
    switch (conTypes[k]) {
      case KIND_EQUAL:
      case KIND_LOWER: rowValues[r] = c[k] - cLo[k]; break;
      case KIND_UPPER: rowValues[r] = cUp[k] - c[k]; break;
      case KIND_RANGED:
        rowValues[r] = c[k] - cLo[k];
        rowValues[r + 1] = cUp[k] - c[k];
        break;
      default: badConType(ctx, k, conTypes[k]); break;
    }
  }
  if (ctx->pclass.isMPEC) {
    // Pair rows are the last pre_numCompCons rows, the same place firstPairRow gives when numRows
    // equals asNumRows.
    const int base = numRows - ctx->pre_numCompCons;
    for (int p = 0; p < ctx->pre_numCompCons; ++p)
      rowValues[base + p] = -x[ctx->pre_indexComps1[p]] * x[ctx->pre_indexComps2[p]];
  }
  return bad;
}

// Sizes the columns before placeJacobian fills them. Both must count alike, one entry per
// single-sided or equality element, two per ranged element and one for each variable of a pair, or
// columns would run into each other. as->conToRow has to be set beforehand.
void slqpGetAptrs(UM_context* ctx, int n, int m, int numRows, int /*numEq*/, nnzint nnzJ, const int32_t* jacVars,
                  const int32_t* jacCons, const int32_t* conTypes, int32_t* colCount, nnzint* colStarts) {
  ActiveSetState* as = ctx->as;
  int32_t* rowCount = as->asJacRowCount;
  std::fill(colCount, colCount + n, 0);
  std::fill(rowCount, rowCount + numRows, 0);
  for (nnzint k = 0; k < nnzJ; ++k) {
    const int con = jacCons[k];
    if (con < 0 || con >= m) continue;
    const int row = as->conToRow[con];
    switch (conTypes[con]) {
      case KIND_EQUAL:
      case KIND_LOWER:
      case KIND_UPPER:
        ++colCount[jacVars[k]];
        ++rowCount[row];
        break;
      case KIND_RANGED:
        colCount[jacVars[k]] += 2;
        ++rowCount[row];
        ++rowCount[row + 1];
        break;
      default: break;
    }
  }
  if (ctx->pclass.isMPEC) {
    const int base = numRows - ctx->pre_numCompCons;
    for (int p = 0; p < ctx->pre_numCompCons; ++p) {
      ++colCount[ctx->pre_indexComps1[p]];
      ++colCount[ctx->pre_indexComps2[p]];
      // Each pair row has one entry for either variable, so its count is assigned rather than
      // accumulated.
      rowCount[base + p] = 2;
    }
  }
  // Running sum from 1: column counts 2, 1, 3 give starts 1, 3, 4, 7. The last start less one,
  // here 6, is the number of entries in use.
  colStarts[0] = 1;
  for (int i = 0; i < n; ++i) colStarts[i + 1] = colStarts[i] + colCount[i];
  as->asJacNnzUsed = colStarts[n] - 1;
}

// Copies the objective gradient and places the Jacobian, rejecting non-finite entries in either.
// On an error gradNormOut is not written and the outputs may be half filled, so the caller has to
// discard them. colStarts must come from slqpGetAptrs for the same structure.
int slqpFormGA(UM_context* ctx, int n, int /*m*/, int /*numRows*/, nnzint nnzJ, const double* jac,
               const int32_t* jacVars, const int32_t* jacCons, double* asJacVal, int32_t* asJacRow,
               int32_t* asJacCol, double* asGrad, const int32_t* conTypes, const nnzint* colStarts, int32_t* colFill,
               const int32_t* conToRow, double* gradNormOut, int outlev, const double* objGrad, const double* x) {
  for (int i = 0; i < n; ++i) {
    asGrad[i] = objGrad[i];
    if (std::isfinite(objGrad[i])) continue;
    if (outlev > opt::outlev::None) {
      ulm_printf(ctx, "\nERROR: Objective gradient undefined at current point.\n");
      noProgress(ctx);
    }
    return UM_RC_EVAL_ERR;
  }
  if (placeJacobian(ctx, n, nnzJ, jac, jacVars, jacCons, conTypes, colStarts, colFill, conToRow, asJacVal, asJacRow,
                    asJacCol, x) != 0) {
    if (outlev > opt::outlev::None) {
      ulm_printf(ctx, "\nERROR: Jacobian undefined at current point.\n");
      noProgress(ctx);
    }
    return UM_RC_EVAL_ERR;
  }
  *gradNormOut = maxAbs(n, asGrad);
  return 0;
}

// Evaluates objective and constraints at a presolved point and converts the result to row values.
// A non-finite value is not reported by the return code, which stays 0; it shows only through
// inEvalCallback being cleared, so callers need to look at both.
int slqpComputeFC(UM_context* ctx, const double* x, double* objOut, double* rowValuesOut) {
  ActiveSetState* as = ctx->as;
  ctx->inEvalCallback = 1;
  ctx->requestCode = EVALFC;
  toUser(ctx, x);
  const int rc = callbackForFC(ctx, 1, ctx->x, nullptr, &ctx->obj, userValues(ctx), ctx->objGrad, ctx->jac, nullptr,
                               nullptr, ctx->parentUserData);
  toPresolved(ctx);
  // An evaluation error and the two evaluation-limit codes do not end the call here: the values
  // are still passed on and checked for finiteness below. Other nonzero codes return before objOut
  // and rowValuesOut are written.
  if (rc != 0 && rc != UM_RC_EVAL_ERR && rc != UM_RC_FEVAL_LIMIT_FEAS && rc != UM_RC_FEVAL_LIMIT_INFEAS) return 1;
  *objOut = ctx->pre_obj;
  if (!std::isfinite(ctx->pre_obj)) ctx->inEvalCallback = 0;
  if (slqpFormC(ctx, as->asNumRows, ctx->pre_m, ctx->pclass.pre_numEqCons, ctx->pre_c, ctx->pre_cLoBnds,
                ctx->pre_cUpBnds, ctx->pre_cBndTypes, rowValuesOut, x) >= 0)
    ctx->inEvalCallback = 0;
  return 0;
}

// Evaluates the gradients at a presolved point and rebuilds the row-form Jacobian. Returns 0 with
// returnCode reset to 0, or 1 on failure. slqpComputeHv with finite-difference products later
// takes differences against as->asGrad and as->asJacVal, so those must hold the values of the
// current iterate.
int slqpComputeGA(UM_context* ctx, const double* x, double* gradOut, double* gradNormOut, double* jacValOut) {
  ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n;
  const bool verbose = ctx->outlev > opt::outlev::None;
  ctx->requestCode = EVALGA;
  // The derivatives of a linear program are constant, so after one evaluation the presolved copies
  // are reused. The placement below still runs and refills the output arrays.
  if (!(ctx->pclass.isLP && ctx->stats.numGAevals >= 1)) {
    toUser(ctx, x);
    const int rc = evaluateGA(ctx, ctx->x, nullptr, &ctx->obj, userValues(ctx), ctx->objGrad, userJacobian(ctx),
                              nullptr, nullptr, as->misqpBestX, &as->misqpBestObj, as->misqpBestC,
                              ctx->parentUserData);
    // During crossover a failing code is not final; the finiteness checks and the returnCode test
    // below decide instead.
    if (rc != 0 && !ctx->run.inCrossover) {
      toPresolved(ctx);
      return 1;
    }
    bool bad = false;
    // The check runs on the user's arrays before the transform back, so the reported index is the
    // one in the user's problem. It ends at the first bad entry.
    for (int i = 0; i < ctx->n && !bad; ++i) {
      if (std::isfinite(ctx->objGrad[i])) continue;
      ctx->returnCode = UM_RC_EVAL_ERR;
      bad = true;
      if (!verbose) break;
      barrierReportUndefinedGradient(ctx, i);
    }
    if (!bad && ctx->jac != nullptr) {
      for (nnzint k = 0; k < ctx->app_nnzJ; ++k) {
        if (std::isfinite(ctx->jac[k])) continue;
        ctx->returnCode = UM_RC_EVAL_ERR;
        bad = true;
        if (!verbose) break;
        barrierReportUndefinedJacobian(ctx, k);
        break;
      }
    }
    toPresolved(ctx);
    if (bad) return 1;
  }
  // Also reached when the evaluation was skipped, so a negative returnCode already standing ends
  // the call on that path too.
  if (ctx->returnCode < 0) return 1;

  const int rc = slqpFormGA(ctx, n, ctx->pre_m, as->asNumRows, ctx->pre_nnzJ, ctx->pre_jac, ctx->pre_jacIndexVars,
                            ctx->pre_jacIndexCons, jacValOut, as->asJacRow, as->asJacCol, gradOut,
                            ctx->pre_cBndTypes, as->asJacColStarts, as->asJacColFill, as->conToRow, gradNormOut,
                            ctx->outlev, ctx->pre_objGrad, x);
  if (rc != 0) {
    ctx->returnCode = rc;
    return 1;
  }
  ctx->returnCode = 0;
  return 0;
}

// Refreshes the Hessian in pre_hess by a quasi-Newton update or a user callback, or leaves it
// alone where nothing has changed or the option keeps no matrix. Returns 1 only when the callback
// fails.
int slqpComputeH(UM_context* ctx, int initial, int type, const double* x, const double* asLambda, double* hess) {
  ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n;
  const int h = ctx->eff.hessopt;
  ctx->requestCode = type;
  std::copy(x, x + n, ctx->pre_x);
  if (!initial) {
    // Comes before the early return, so pre_lambda follows the current multipliers even when the
    // Hessian is kept. An initial call uses the multipliers already in pre_lambda.
    multipliersToPre(ctx, x, asLambda);
    // A linear program has no curvature. With no rows the Hessian depends on x alone, so a
    // rejected step gives no reason to evaluate it again.
    if (ctx->pclass.isLP || (!as->stepAccepted && as->asNumRows == 0) || as->parametricState > 1 || as->qpStepTaken)
      return 0;
  }
  // With zero multipliers the constraints would drop out of the first Hessian. Default values are
  // moved to at least 1 in size with the sign of their bound: 0 becomes -1 for a lower and 1 for
  // an upper bound, while 3 on an upper bound stays.
  if (initial && ctx->stats.numIters == 0 && ctx->lambdaInitIsDefault) {
    for (int k = 0; k < ctx->pre_m; ++k) {
      if (ctx->pre_cBndTypes[k] == KIND_LOWER) ctx->pre_lambda[k] = std::min(ctx->pre_lambda[k], -1.0);
      if (ctx->pre_cBndTypes[k] == KIND_UPPER) ctx->pre_lambda[k] = std::max(ctx->pre_lambda[k], 1.0);
    }
  }
  const bool fullType = type == EVALH || type == EVALH_NO_F;
  if (fullType && (h == opt::hessopt::Bfgs || h == opt::hessopt::Sr1 || h == opt::hessopt::Lbfgs)) {
    // One update per accepted step: after a rejected trial the step store
    // holds the rejected step, which does not belong to the gradient change.
    if (ctx->stats.numIters > 0 && !as->qnPairPending) return 0;
    // Cleared before the update, so a second call in the same iteration cannot apply the same pair
    // twice.
    as->qnPairPending = 0;
    // Compared after formQN: an unchanged count means that the pair was dropped, which is what
    // noteLimitedMemoryRay has to know.
    const int updates = ctx->lbfgsNumUpdates;
    formQN(ctx, n, ctx->qnGradL, ctx->qnGradLPrev, as->totalStep, ctx->pre_hess, &ctx->stats.numIters, as->asWork1,
           as->asWork3, as->asWork4, ctx->lmsize, ctx->lbfgsS, ctx->lbfgsY, ctx->lbfgsMid, ctx->lbfgsMidOrder, h,
           &ctx->lbfgsSigma, &ctx->lbfgsNumUpdates);
    if (h == opt::hessopt::Lbfgs) noteLimitedMemoryRay(ctx, ctx->lbfgsNumUpdates != updates);
    return 0;
  }
  if (h != opt::hessopt::Exact && h != opt::hessopt::GaussNewton) return 0;
  toUser(ctx, x);
  // The Hessian of a linear program and the Gauss-Newton matrix of a linear least-squares problem
  // are constant, so one evaluation serves the whole solve, except within a QP subproblem.
  if (fullType && !ctx->isQpSubproblem &&
      ((ctx->pclass.isLP && ctx->stats.numHevals > 0) || (ctx->pclass.isLinearLsq && ctx->numGNHevals > 0))) {
    toPresolved(ctx);
    return 0;
  }
  const bool sub = ctx->isQpSubproblem != 0;
  const int ok = callbackForH(ctx, type, ctx->x, ctx->lambda, sub ? &ctx->obj : nullptr, sub ? ctx->c : nullptr,
                              sub ? ctx->objGrad : nullptr, sub ? ctx->jac : nullptr, ctx->hess, nullptr,
                              ctx->parentUserData);
  // callbackForH reports success as 1, unlike the function and gradient evaluations above, where 0
  // is success.
  if (ok != 1) {
    toPresolved(ctx);
    return 1;
  }
  // A non-finite Hessian entry becomes 0 and the solve goes on, whereas a non-finite gradient or
  // Jacobian entry is an error. The replacement has to precede toPresolved, which carries the
  // values into pre_hess.
  for (nnzint k = 0; k < ctx->app_nnzH; ++k) {
    if (std::isfinite(ctx->hess[k])) continue;
    ctx->hess[k] = 0.0;
    if (initial || ctx->outlev <= opt::outlev::Iter) continue;
    ulm_printf(ctx, "\nWARNING: Hessian element hess[%lld] corresponding to\n", static_cast<long long>(k));
    printHessIndex(ctx, k);
    ulm_printf(ctx, "       is undefined at the current point.\n");
    ulm_printf(ctx, "       Setting this Hessian component to 0.\n");
  }
  toPresolved(ctx);
  (void)hess;  // the presolved Hessian is pre_hess, written by the transform
  return 0;
}

// A step along which the Lagrangian's gradient did not change at all is
// a direction without curvature, far out along a ray say: H s = y = 0. The
// limited-memory update drops such a pair and its model keeps the
// curvature it had along s for good, so the same step comes back at every
// iteration. The model takes the pair as P B P + scale c u u', u = s / |s|,
// P = I - u u' and c the curvature along u at which s is the model's
// minimum there, -g'u / |s|: no curvature across u, and along it a share
// that falls to a fifth at every such step (Powell's damping of y = 0),
// which keeps the QP bounded. Beside the pairs, not as one: the products
// of the compact form carry rounding of about eps |B|, past which no
// curvature along u could fall. The record lasts until a pair is stored.
void noteLimitedMemoryRay(UM_context* ctx, bool pairStored) {
  ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n;
  if (pairStored || ctx->stats.numIters == 0) {
    as->lmRayCurv = 0.0;
    as->lmRayScale = 1.0;
    return;
  }
  double yy = 0.0, ss = 0.0;
  for (int j = 0; j < n; ++j) {
    const double y = ctx->qnGradL[j] - ctx->qnGradLPrev[j];
    yy += y * y;
    ss += as->totalStep[j] * as->totalStep[j];
  }
  // The test on yy is exact: the slightest gradient change, or a NaN, leaves the record as it was.
  // A zero step or an overflowing ss has no usable direction and is skipped as well.
  if (yy != 0.0 || !(ss > 0.0) || !std::isfinite(ss)) return;
  const double len = std::sqrt(ss);
  double cosine = 0.0;
  for (int j = 0; j < n; ++j) cosine += as->lmRayDir[j] * as->totalStep[j] / len;
  constexpr double kDamping = 0.2;
  // The absolute value makes a step back along the same line count as the same ray. The scale then
  // goes from 0.2 to 0.04 to 0.008 with each repeat, while direction and curvature stay fixed.
  if (as->lmRayCurv > 0.0 && std::fabs(cosine) >= 1.0 - 1e-12) {
    as->lmRayScale *= kDamping;
    return;
  }
  // u'Bu itself when s was the model's minimum along u, but free of the
  // products' rounding, which may leave u'Bu at zero or below.
  double slope = 0.0;
  // Only one ray is kept, so a step in a new direction replaces the previous record.
  for (int j = 0; j < n; ++j) {
    as->lmRayDir[j] = as->totalStep[j] / len;
    slope += ctx->qnGradL[j] * as->lmRayDir[j];
  }
  // For a slope of -6 along u and a step of length 3, c = 2, and the model -6t + t*t has its
  // minimum at t = 3, the step itself. A slope of zero or more gives no positive curvature, and 0
  // switches the record off.
  const double c = -slope / len;
  as->lmRayCurv = c > 0.0 && std::isfinite(c) ? c : 0.0;
  as->lmRayScale = kDamping;
}

// B v of the stored pairs, with the record of noteLimitedMemoryRay.
void limitedMemoryProduct(UM_context* ctx, const double* v, double* out) {
  const ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n;
  const double* S = ctx->lbfgsS;
  if (as == nullptr || !(as->lmRayCurv > 0.0)) {
    getbv(ctx, n, ctx->lmsize, ctx->lbfgsMidOrder, v, S, ctx->lbfgsY, ctx->lbfgsMid, out, &ctx->lbfgsSigma,
          ctx->lbfgsNumPairs, ctx->lbfgsHead);
    return;
  }
  const double* u = as->lmRayDir;
  // Applies P B P v + scale c (u'v) u. With u = (1,0), v = (3,4), B = 2I and scale times c = 1, pv
  // is (0,4), the pair product (0,8) and the result (3,8). Projecting before and after the product
  // keeps the operator symmetric.
  double uv = 0.0;
  for (int j = 0; j < n; ++j) uv += u[j] * v[j];
  std::vector<double> pv(v, v + n);
  for (int j = 0; j < n; ++j) pv[j] -= uv * u[j];
  getbv(ctx, n, ctx->lmsize, ctx->lbfgsMidOrder, pv.data(), S, ctx->lbfgsY, ctx->lbfgsMid, out, &ctx->lbfgsSigma,
        ctx->lbfgsNumPairs, ctx->lbfgsHead);
  double ub = 0.0;
  for (int j = 0; j < n; ++j) ub += u[j] * out[j];
  const double along = as->lmRayScale * as->lmRayCurv * uv;
  for (int j = 0; j < n; ++j) out[j] += (along - ub) * u[j];
}

// Computes the Hessian-vector product in the way hessopt asks for. The stored and limited-memory
// forms evaluate nothing. The two product forms call the user's functions and overwrite pre_x and
// the evaluation arrays, so values needed later must be held elsewhere.
int slqpComputeHv(UM_context* ctx, int type, int n, nnzint nnzH, const double* hess, const int32_t* hessRows,
                  const nnzint* hessRowStarts, const int32_t* hessCols, const double* x, const double* asLambda,
                  const double* v, double* out) {
  ActiveSetState* as = ctx->as;
  const bool verbose = ctx->outlev > opt::outlev::None;
  switch (ctx->eff.hessopt) {
    case opt::hessopt::Exact:
    case opt::hessopt::Bfgs:
    case opt::hessopt::Sr1:
    case opt::hessopt::GaussNewton:
      if (ctx->eff.hessopt == opt::hessopt::GaussNewton && ctx->isLeastSquares && ctx->lsqHessByProducts) {
        // Forms J'(Jv) in two sparse products, with an intermediate vector of one entry per
        // residual, so J'J itself is never built.
        std::vector<double> Jv(static_cast<size_t>(ctx->pre_nR));
        multiplyAv_csr64(ctx, 0, 0, n, ctx->pre_nR, ctx->pre_rsd_nnzJ, nullptr, ctx->pre_rsdJacCsrVals,
                         ctx->pre_rsdJacCsrRowStart, ctx->pre_rsdJacCsrCols64, v, Jv.data());
        multiplyATv_csr64(ctx, 0, 0, n, ctx->pre_nR, ctx->pre_rsd_nnzJ, nullptr, ctx->pre_rsdJacCsrVals,
                          ctx->pre_rsdJacCsrRowStart, ctx->pre_rsdJacCsrCols64, Jv.data(), out);
      } else {
        storedHv(ctx, n, nnzH, hess, hessRows, hessRowStarts, hessCols, ctx->pre_hessCols64, asLambda, v, out);
      }
      return 0;
    case opt::hessopt::Lbfgs:
      limitedMemoryProduct(ctx, v, out);
      return 0;
    case opt::hessopt::Product: {
      ctx->requestCode = EVALHV;
      // The vector and the multipliers must be in their presolved arrays before toUser maps them
      // to the user's problem. The product comes back through toPresolved, and only then is
      // pre_hessVector read.
      std::copy(v, v + n, ctx->pre_hessVector);
      multipliersToPre(ctx, x, asLambda);
      toUser(ctx, x);
      const bool sub = ctx->isQpSubproblem != 0;
      const int ok = callbackForH(ctx, type, ctx->x, ctx->lambda, sub ? &ctx->obj : nullptr, sub ? ctx->c : nullptr,
                                  sub ? ctx->objGrad : nullptr, sub ? ctx->jac : nullptr, nullptr, ctx->hessVec,
                                  ctx->parentUserData);
      int result = ok == 1 ? 0 : 1;
      if (ok == 1) {
        for (int i = 0; i < ctx->n; ++i) {
          if (std::isfinite(ctx->hessVec[i])) continue;
          ctx->returnCode = UM_RC_EVAL_ERR;
          if (verbose) {
            ulm_printf(ctx, "ERROR: Hessian-vector element Hv[%d] undefined at current point.\n", i);
            noProgress(ctx);
          }
          ctx->requestCode = ULM_REQ_FINISHED;
          result = 1;
          break;
        }
      }
      toPresolved(ctx);
      std::copy(ctx->pre_hessVector, ctx->pre_hessVector + n, out);
      return result;
    }
    case opt::hessopt::ProductFindiff: {
      ctx->requestCode = EVALGA;
      if (ctx->pclass.isLP) {
        std::fill(out, out + n, 0.0);
        return 0;
      }
      double step = 0.0;
      // setxpv writes the perturbed point straight into pre_x, so the untransform is called
      // directly; toUser would copy the unperturbed x over it.
      setxpv(ctx, n, x, v, ctx->pre_x, &step);
      presolveUntransform(ctx, static_cast<UMPresolve*>(ctx->presolveRec));
      const int rc = evaluateGA(ctx, ctx->x, nullptr, &ctx->obj, userValues(ctx), ctx->objGrad, userJacobian(ctx),
                                nullptr, nullptr, as->misqpBestX, &as->misqpBestObj, as->misqpBestC,
                                ctx->parentUserData);
      toPresolved(ctx);
      if (rc != 0 && !ctx->run.inCrossover) return 1;
      bool bad = false;
      for (int i = 0; i < n; ++i) {
        // Start of a forward difference of the Lagrangian gradient. pre_objGrad now belongs to the
        // perturbed point, while asGrad must still be the gradient at x.
        out[i] = ctx->pre_objGrad[i] - as->asGrad[i];
        if (!bad && !std::isfinite(ctx->pre_objGrad[i])) {
          if (verbose) {
            ulm_printf(ctx, "ERROR: Objective gradient element objGrad[%d] undefined at perturbed point.\n", i);
            noProgress(ctx);
          }
          bad = true;
        }
      }
      // Replays the column placement to find the stored entry of each
      // presolved Jacobian entry.
      std::vector<nnzint> fill(static_cast<size_t>(n), 0);
      for (nnzint k = 0; k < ctx->pre_nnzJ && !bad; ++k) {
        const int con = ctx->pre_jacIndexCons[k];
        const int var = ctx->pre_jacIndexVars[k];
        const int kind = ctx->pre_cBndTypes[con];
        // Skips the same kinds as placeJacobian. Any other choice would shift the fill counts and
        // pair new entries with the wrong stored ones.
        if (kind < KIND_LOWER || kind > KIND_EQUAL) continue;
        const double a = ctx->pre_jac[k];
        if (!std::isfinite(a)) {
          if (verbose) {
            ulm_printf(ctx, "ERROR: Jacobian element jac[%lld] undefined at perturbed point.\n",
                       static_cast<long long>(k));
            noProgress(ctx);
          }
          bad = true;
          break;
        }
        const int row = as->conToRow[con];
        const nnzint p = as->asJacColStarts[var] - 1 + fill[var]++;
        const double aRow = kind == KIND_UPPER ? -a : a;
        // Rows enter the Lagrangian with a minus sign, hence the subtraction. For an upper bound
        // with a = 3, stored value -2.9 and multiplier 2, the change is -0.1 and out[var] gains
        // 0.2.
        out[var] -= (aRow - as->asJacVal[p]) * asLambda[row];
        if (kind == KIND_RANGED) {
          const nnzint q = as->asJacColStarts[var] - 1 + fill[var]++;
          out[var] -= (-a - as->asJacVal[q]) * asLambda[row + 1];
        }
      }
      if (bad) {
        ctx->returnCode = UM_RC_EVAL_ERR;
        ctx->requestCode = ULM_REQ_FINISHED;
        return 1;
      }
      // Turns the gradient change into a product with v: a change of 0.006 over a step of 0.001
      // gives 6.
      for (int i = 0; i < n; ++i) out[i] /= step;
      ctx->returnCode = 0;
      return 0;
    }
    default: return 0;
  }
}

// Multiplies by the matrix passed in, whatever hessopt says, and makes no evaluation. hessCols64
// may be null, in which case the 32-bit column indices are used.
void slqpGetHv(UM_context* ctx, int n, nnzint nnzH, const double* hess, const int32_t* hessRows,
               const nnzint* hessRowStarts, const int32_t* hessCols, const int64_t* hessCols64,
               const double* asLambda, const double* v, double* out) {
  storedHv(ctx, n, nnzH, hess, hessRows, hessRowStarts, hessCols, hessCols64, asLambda, v, out);
}

// Gradient of the quadratic model at the step d, H d + l1Grad, with H taken at as->asX and
// as->asLambda. On a failed product it returns 1 before l1Grad is added, so out is not usable.
int slqpFormGeqp(UM_context* ctx, int n, nnzint nnzH, const double* hess, const int32_t* hessRows,
                 const nnzint* hessRowStarts, const int32_t* hessCols, const double* d, const double* l1Grad,
                 double* out) {
  ActiveSetState* as = ctx->as;
  if (slqpComputeHv(ctx, EVALHV, n, nnzH, hess, hessRows, hessRowStarts, hessCols, as->asX, as->asLambda, d, out) !=
      0)
    return 1;
  for (int i = 0; i < n; ++i) out[i] += l1Grad[i];
  return 0;
}

// Gradient of the objective plus nu times the constraint violation. The row weights come from
// violatedSet: with nu = 10, an equality entry of -1 gives -10 and an inequality entry of 1 gives
// -10, since raising a violated row lowers the penalty. A zero entry contributes nothing.
void slqpForml1G(UM_context* ctx, int n, int numRows, nnzint nnz, const double* asJacVal, double nu,
                 const int32_t* asJacRow, const int32_t* asJacCol, const double* asGrad, double* out,
                 const int32_t* violatedSet, int numEq, int numIneqRows, double* work) {
  std::fill(work, work + numRows, 0.0);
  for (int r = 0; r < numEq; ++r) work[r] = violatedSet[r] * nu;
  for (int r = numEq; r < numEq + numIneqRows; ++r) work[r] = -violatedSet[r] * nu;
  multiplyATv(ctx, 1, n, numRows, nnz, asJacVal, asJacRow, asJacCol, work, out);
  for (int i = 0; i < n; ++i) out[i] += asGrad[i];
}
