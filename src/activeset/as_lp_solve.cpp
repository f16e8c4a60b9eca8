// One solve of the step subproblem and the LP modes.
#include "activeset/as_lp_solve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/debug_files.h"
#include "core/fatal.h"
#include "core/option_values.h"
#include "core/timers.h"
#include "activeset/activeset_state.h"
#include "activeset/as_eval.h"
#include "activeset/as_lp_layer.h"
#include "activeset/as_merit.h"
#include "activeset/as_qp_subsolver.h"
#include "activeset/as_simplex_driver.h"
#include "activeset/clp_adapter.h"
#include "activeset/ext_lp_drivers.h"
#include "activeset/ext_lp_library.h"

namespace {

bool exactOrStoredHessian(int hessopt) {
  return hessopt == opt::hessopt::Exact || hessopt == opt::hessopt::Bfgs || hessopt == opt::hessopt::Sr1 ||
         hessopt == opt::hessopt::GaussNewton;
}

// Warm-start statuses are exchanged with the user's arrays only where an
// item exists in both numberings: the presolve may remove variables and
// constraints, and complementarity rows belong to no constraint.
void exchangeColumnStatuses(UM_context* ctx, bool toLp) {
  const ActiveSetState* as = ctx->as;
  if (ctx->xStatus == nullptr || ctx->xAppToPre == nullptr) return;
  for (int i = 0; i < ctx->n; ++i) {
    const int p = ctx->xAppToPre[i];
    if (p < 0 || p >= ctx->pre_n || p >= as->lpNumCols) continue;
    if (toLp)
      as->lpBasisStatus[p] = ctx->xStatus[i];
    else
      ctx->xStatus[i] = as->lpBasisStatus[p];
  }
}

// The LP rows of constraint i: one, or for a ranged constraint the row of
// its lower side and the row of its upper side (next to each other, or a
// pair the presolve split); first -1 when the constraint has none.
struct ConstraintRows {
  int first = -1;
  int second = -1;
};

ConstraintRows rowsOfConstraint(const UM_context* ctx, int i) {
  const ActiveSetState* as = ctx->as;
  const int p = ctx->cAppToPre[i];
  if (p < 0 || p >= ctx->pre_m) return {};
  const int r = as->conToRow[p];
  if (r < 0 || r >= as->asNumRows) return {};
  if (ctx->pre_cBndTypes != nullptr && ctx->pre_cBndTypes[p] == 3)
    return r + 1 < as->asNumRows ? ConstraintRows{r, r + 1} : ConstraintRows{};
  if (ctx->pre_rangedPartner != nullptr && ctx->pre_rangedPartner[p] >= 0) {
    const int d = ctx->pre_rangedPartner[p];
    const int other = d < ctx->pre_m ? as->conToRow[d] : -1;
    return other >= 0 && other < as->asNumRows ? ConstraintRows{r, other} : ConstraintRows{};
  }
  return {r, -1};
}

// A ranged constraint's status (0 at its lower bound, 1 at its upper, 3
// between) is that of its two rows, each with a one-sided bound: the row
// of the side it is at nonbasic, the other's slack basic.
void exchangeRowStatuses(UM_context* ctx, bool toLp) {
  const ActiveSetState* as = ctx->as;
  if (ctx->cStatus == nullptr || ctx->cAppToPre == nullptr || as->conToRow == nullptr) return;
  int32_t* lp = as->lpBasisStatus + as->lpNumCols;
  for (int i = 0; i < ctx->m; ++i) {
    const ConstraintRows rows = rowsOfConstraint(ctx, i);
    if (rows.first < 0) continue;
    int32_t& user = ctx->cStatus[i];
    if (rows.second < 0) {
      if (toLp)
        lp[rows.first] = user;
      else
        user = lp[rows.first];
    } else if (toLp) {
      lp[rows.first] = user == 0 ? 0 : 3;
      lp[rows.second] = user == 1 ? 0 : 3;
    } else {
      user = lp[rows.first] != 3 ? 0 : (lp[rows.second] != 3 ? 1 : 3);
    }
  }
}

void exchangeStatuses(UM_context* ctx, bool toLp) {
  exchangeColumnStatuses(ctx, toLp);
  exchangeRowStatuses(ctx, toLp);
}

// The QP step is refused: the iteration goes on with an LP step.
void refuseQpStep(UM_context* ctx, int* u) {
  ActiveSetState* as = ctx->as;
  if (!as->misqpMode) ++as->qpRefusedRun;
  lpPenaltyParam(ctx) = as->iterPenalty;
  as->qpStepMode = 0;
  as->qpStepTaken = 0;
  as->lpRepeat = 1;
  LPinitialize(ctx, (ctx->pclass.isLP || as->qpPenalty) ? as->lpPenaltyMode : 1);
  if (!as->lpReload) *u = 3;
  as->lpStepSolves = 1;
}

void solveQp(UM_context* ctx, int* u) {
  ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n;
  const int cols = as->lpNumCols;
  const bool debugTimers = ctx->debug == opt::debug::Problem;
  if (debugTimers) startTimer(ctx->timers, ULM_WT_IQP_SOLVE);
  std::vector<double> lo(as->lpColLo, as->lpColLo + cols), up(as->lpColUp, as->lpColUp + cols);
  std::vector<int32_t> hr, hc;
  std::vector<double> hv;
  int64_t hessNnz = 0;
  if (as->lpObjMode == 2) {
    for (int j = 0; j < n; ++j) {
      lo[j] = std::max(lo[j], -1000.0);
      up[j] = std::min(up[j], 1000.0);
    }
  } else if (exactOrStoredHessian(ctx->eff.hessopt)) {
    as->kktNnzSaved = as->kktNnzH;
    as->qpHessNnz = as->kktNnzH + (cols - n);
    hr.resize(static_cast<size_t>(as->qpHessNnz));
    hc.resize(hr.size());
    hv.resize(hr.size());
    hessNnz = QPformHess(ctx, 1, n, as->kktNnzH, as->kktIrn, as->kktJcn, as->kktCols, as->kktVals, cols,
                         as->qpHessNnz, hr.data(), hc.data(), nullptr, hv.data());
  } else {
    as->kktNnzSaved = 0;
    as->qpHessNnz = 0;
  }
  int32_t iterations = 0;
  as->qpReturnCode = QPsolve(ctx, 1, *u, cols, as->lpObj, lo.data(), up.data(), as->lpNumRows, as->lpRowLo,
                             as->lpRowUp, as->lpNnz, as->lpMatCol, as->lpMatRow, as->lpColStart, as->lpMatVal,
                             hessNnz, hr.data(), hc.data(), nullptr, hv.data(), as->lpBasisStatus, &iterations,
                             as->lpSol, as->lpRowDual, as->lpReducedCost);
  ++as->numIQPSolves;
  as->numIQPIters += iterations;
  ++as->qpSolveCount;
  if (debugTimers) stopTimer(ctx->timers, ULM_WT_IQP_SOLVE);

  const int code = as->qpReturnCode;
  // Out of memory and a stop request end the whole solve.
  if (code == UM_RC_OUT_OF_MEMORY || code == UM_RC_USER_TERMINATION) ulm_raise_fatal(ctx, code);
  if (!qpResultUsable(code)) {
    refuseQpStep(ctx, u);
    return;
  }
  const double delta =
      as->lpObjMode == 2 ? -1.0 : meritDirectDeriv(ctx, as->lpSol, as->linCWork, lpPenaltyParam(ctx));
  if (delta >= 0.0 && !as->misqpMode) refuseQpStep(ctx, u);
}

}  // namespace

bool qpResultUsable(int code) {
  switch (code) {
    case UM_RC_OPTIMAL_OR_SATISFACTORY:
    case UM_RC_NEAR_OPT:
    case UM_RC_FEAS_XTOL:
    case UM_RC_FEAS_NO_IMPROVE:
    case UM_RC_FEAS_FTOL:
    case UM_RC_ITER_LIMIT_FEAS:
    case UM_RC_TIME_LIMIT_FEAS:
    case UM_RC_FEVAL_LIMIT_FEAS:
      return true;
    default:
      return false;
  }
}

int LPsolve(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n;
  int u = LP_UPDATE_ALL;
  if (as->lpReload) {
    u = LP_UPDATE_LOAD;
  } else if (as->qpFallback) {
    u = LP_UPDATE_ALL;
  } else {
    const int k = as->lpStepSolves, P = as->parametricState, M = as->multipleLpCount;
    if (k == 1)
      u = ((as->stepAccepted == 0 && M <= 1) || P > 1) ? LP_UPDATE_OBJ_COLS : (M > 1 ? LP_UPDATE_OBJ : LP_UPDATE_ALL);
    else
      u = P > 1 ? LP_UPDATE_OBJ_COLS : ((k > 1 || M > 1) ? LP_UPDATE_OBJ : LP_UPDATE_ALL);
  }
  const bool exchange = as->lpPenaltyMode == 0 && !as->qpStepMode;
  if (exchange) exchangeStatuses(ctx, true);

  const int cols = as->lpNumColsNoPla;
  if (as->lpObjMode == 2) {
    std::fill(as->lpObj, as->lpObj + n, 0.0);
    std::fill(as->lpObj + n, as->lpObj + cols, 1.0);
  } else {
    if (as->multipleLpCount <= 1) std::copy(as->asGrad, as->asGrad + n, as->lpObj);
    std::fill(as->lpObj + n, as->lpObj + cols, lpPenaltyParam(ctx));
  }

  if (as->qpStepMode) {
    solveQp(ctx, &u);
    if (as->qpStepMode) return 0;
  }
  if (ctx->pclass.isUnconstrained) return 0;

  for (;;) {
    if (ctx->act_lpdumpmps == opt::act_lpdumpmps::Yes) dumpMPS(ctx);
    int32_t iterations = 0;
    if (ctx->act_lpsolver == opt::act_lpsolver::Internal) {
      // A switch of the penalty mode changes the LP's shape: an update of
      // the loaded model would solve the old LP.
      if (u != LP_UPDATE_LOAD && (ulmClp_getNumCols(as->clpModel) != as->lpNumCols ||
                                  ulmClp_getNumRows(as->clpModel) != as->lpNumRows))
        u = LP_UPDATE_LOAD;
      clpdriver(ctx, as->lpNumCols, as->lpNumRows, ctx->pclass.pre_numEqCons, &as->lpStatus, &as->lpObjValue, as->lpSol,
                as->lpRowDual, as->lpReducedCost, u, as->lpRowLo, as->lpObj, as->lpColStart, as->lpMatRow, as->lpMatVal,
                as->lpColLo, as->lpColUp, as->lpRowUp, as->lpNnz, as->lpBasisStatus, &iterations);
    } else {
      const bool cplex = ctx->act_lpsolver == opt::act_lpsolver::Cplex;
      if (cplex) std::fill(as->lpExtWork, as->lpExtWork + as->lpNumRows, 0.0);
      (cplex ? cplexdriver : gorvatdriver)(ctx, as->lpNumCols, as->lpNumRows, ctx->pclass.pre_numEqCons, &as->lpStatus,
                                           &as->lpObjValue, as->lpSol, as->lpRowDual, as->lpReducedCost, u, as->lpRowLo,
                                           as->lpObj, as->lpColStart, as->lpColCount, as->lpMatRow, as->lpMatVal,
                                           as->lpColLo, as->lpColUp, as->lpExtWork, as->lpNnz, as->lpBasisStatus,
                                           &iterations, as->lpMatCol, ctx->pre_n, as->linCWork);
    }
    if (ctx->pclass.isLP)
      for (int j = 0; j < n; ++j) as->lpSol[j] -= as->asX[j];
    if (exchange) exchangeStatuses(ctx, false);

    as->lpIterCount += iterations;
    as->numLPIters += iterations;
    ctx->stats.numLPIters += iterations;  // the solve's count, read by the mixed-integer searches
    ++as->lpSolveCount;
    ++as->numLPSolves;
    as->lpSolved = 1;
    if (as->lpStepSolves > 1) {
      ++as->numExtraLPSolvesPenalty;
      as->numExtraLPItersPenalty += iterations;
    }
    if (as->parametricState > 1) {
      ++as->numExtraLPSolvesCauchy;
      as->numExtraLPItersCauchy += iterations;
    }
    // The linear rows are hard in mode 2: an infeasible LP means the trust
    // box cannot reach them yet.
    if (as->lpPenaltyMode == 2 && as->lpStatus == 4 &&
        ctx->pclass.pre_numLinEqCons + ctx->pclass.pre_numLinIneqCons > 0 && as->lpTrustRadius < 1e12) {
      as->lpTrustRadius = std::max(1.0, 1000.0 * as->lpTrustRadius);
      LPsetColBounds(ctx, n, as->asNumRows, ctx->pclass.pre_numEqCons, as->asNumIneqRows, as->asX, as->lpTrustRadius,
                     ctx->pre_xLoBnds, ctx->pre_xUpBnds, as->asC, as->lpColLo, as->lpColUp, ctx->act_lpsolver, 2,
                     as->qpStepMode);
      as->lpObjMode = 1;
      u = LP_UPDATE_OBJ_COLS;
      continue;
    }
    return 0;
  }
}

int LPnoLinPenaltyInit(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  as->lpPenaltyMode = 2;
  if (FILE* f = asDebugFile(ctx, ULM_DBG_AS_SUMM)) std::fprintf(f, "Switch to no longer penalize linear constraints!\n");
  lpElasticCounts(ctx, 2, &as->lpNumElasticEq, &as->lpNumElasticIneq);
  as->lpNumCols = as->lpNumColsNoPla = ctx->pre_n + 2 * as->lpNumElasticEq + as->lpNumElasticIneq;
  as->lpNnz = as->asJacNnz + 2 * as->lpNumElasticEq + as->lpNumElasticIneq;
  LPsetJacStructure(ctx, as->asJacNnz, as->asJacRow, as->asJacCol, as->asJacColCount, 2, 0, as->lpColFill,
                    as->lpMatRow, as->lpMatCol, as->lpColCount, as->lpColStart);
  if (as->lpReload) return 0;
  switch (ctx->act_lpsolver) {
    case opt::act_lpsolver::Internal:
      as->lpReload = 1;
      ulmClp_deleteModel(as->clpModel);
      as->clpModel = ulmClp_newModel();
      if (as->clpModel == nullptr) {
        if (ctx->outlev > 0)
          if (FILE* f = asDebugFile(ctx, ULM_DBG_AS_SUMM)) std::fprintf(f, "\nCould not create CLP model.\n");
        // An empty engine model fails only for want of memory.
        asLpOutOfMemory(ctx);
      }
      return 0;
    case opt::act_lpsolver::Cplex:
    case opt::act_lpsolver::Gorvat: {
      // The library's problem keeps the mode-1 columns: drop the elastic
      // columns of the linear rows (both of an equality row, the one of an
      // inequality row).
      const int n = ctx->pre_n;
      const int nE = ctx->pclass.pre_numEqCons;
      std::vector<int> drop(static_cast<size_t>(n + 2 * nE + as->asNumIneqRows), 0);
      for (int k = 0; k < nE; ++k)
        if (lpRowIsLinear(ctx, k)) drop[n + k] = drop[n + nE + k] = 1;
      for (int k = 0; k < as->asNumIneqRows; ++k)
        if (lpRowIsLinear(ctx, nE + k)) drop[n + 2 * nE + k] = 1;
      return extLpDeleteColumns(ctx, static_cast<int>(drop.size()), drop.data());
    }
    default:
      return 0;
  }
}

void LPparametricInit(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n;
  double& radius = as->lpTrustRadius;
  const double m0 = as->lpModel0;
  const bool sufficient = as->cauchyModel <= m0 - as->parametricAccept * std::max(0.0, m0 - as->lpModelLp);
  if ((sufficient && radius >= as->trustRadius) || (!sufficient && radius <= as->lpTrustRadiusMin)) {
    as->parametricContinue = 0;
    return;
  }
  if (!sufficient) {
    as->parametricDir = -1;
    radius *= 0.5;
    as->parametricRatio = 0.5;
  } else {
    as->parametricDir = 1;
    const double grown = std::min(2.0 * radius, as->trustRadius);
    as->parametricRatio = grown / radius;
    radius = grown;
    std::copy(as->lpSol, as->lpSol + n, as->lpStepSaved);
    std::copy(as->lpBasisStatus, as->lpBasisStatus + as->lpNumCols + as->asNumRows, as->lpBasisSaved);
    as->parametricBestModel = as->cauchyModel;
    as->parametricBestRatio = as->parametricRatio;
    as->parametricBestRadius = radius;
  }
  ++as->parametricState;
  LPsetColBounds(ctx, n, as->asNumRows, ctx->pclass.pre_numEqCons, as->asNumIneqRows, as->asX, radius, ctx->pre_xLoBnds,
                 ctx->pre_xUpBnds, as->asC, as->lpColLo, as->lpColUp, ctx->act_lpsolver, as->lpPenaltyMode,
                 as->qpStepMode);
  as->lpPenaltyCase = 0;
  as->lpObjMode = 1;
  as->lpStepSolves = 0;
}

int LPmultipleSolveInit(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n;
  std::vector<double> hd(static_cast<size_t>(n), 0.0);
  if (slqpComputeHv(ctx, EVALHV, n, ctx->pre_nnzH, ctx->pre_hess, ctx->pre_hessIndexVars1, nullptr,
                    ctx->pre_hessIndexVars2, as->asX, as->asLambda, as->cauchyStep, hd.data()) != 0)
    return 1;
  for (int j = 0; j < n; ++j) as->lpObj[j] = hd[j] + as->asGrad[j];
  ++as->multipleLpCount;
  as->lpPenaltyCase = 0;
  as->lpObjMode = 1;
  as->lpStepSolves = 0;
  return 0;
}

namespace {

// The flat part of a step (its components above the accuracy to which a
// repeat fixes it) is a ray of the model, linearised here, when no bound
// and no row is ahead of it (each row moves away from its bound or keeps
// its value) and the objective falls along it.
bool flatPartIsRay(const UM_context* ctx, double* flat) {
  const ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n, rows = as->asNumRows, mE = ctx->pclass.pre_numEqCons;
  constexpr double kRayTol = 1e-12;
  double dd = 0.0;
  for (int j = 0; j < n; ++j) dd += flat[j] * flat[j];
  const double cut = std::sqrt(kQpChildFeasTol * dd);
  double slope = 0.0;
  for (int j = 0; j < n; ++j) {
    if (!(std::fabs(flat[j]) > cut)) {
      flat[j] = 0.0;
      continue;
    }
    const int32_t kind = ctx->pre_xBndTypes[j];
    if (flat[j] > 0.0 ? kind >= 2 : (kind == 1 || kind >= 3)) return false;
    slope += as->asGrad[j] * flat[j];
  }
  if (!(slope < 0.0)) return false;
  std::vector<double> ad(static_cast<size_t>(rows), 0.0), size(static_cast<size_t>(rows), 0.0);
  for (nnzint k = 0; k < as->asJacNnzUsed; ++k) {
    // One-based coordinates.
    const int i = as->asJacRow[k] - 1, j = as->asJacCol[k] - 1;
    if (i < 0 || i >= rows || j < 0 || j >= n) continue;
    const double t = as->asJacVal[k] * flat[j];
    ad[i] += t;
    size[i] += std::fabs(t);
  }
  for (int i = 0; i < rows; ++i) {
    const double tol = kRayTol * size[i];
    if (i < mE ? std::fabs(ad[i]) > tol : ad[i] < -tol) return false;
  }
  return true;
}

}  // namespace

// Under limited memory the child's Hessian product is the model's own.
// Warm-started far out along a ray, the child ends on its relative change
// after a few short steps from its start and hands back about the last
// step, short of the model's minimum ahead: along the part of the step
// that is a ray of the linearisation the step is taken to that minimum.
void extendShortQpStep(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  if (ctx->eff.hessopt != opt::hessopt::Lbfgs || !as->lpLinFeasible) return;
  const int n = ctx->pre_n;
  std::vector<double> flat(as->lpSol, as->lpSol + n);
  if (!flatPartIsRay(ctx, flat.data())) return;
  std::vector<double> bd(static_cast<size_t>(n), 0.0), bf(static_cast<size_t>(n), 0.0);
  if (slqpComputeHv(ctx, EVALHV, n, ctx->pre_nnzH, ctx->pre_hess, ctx->pre_hessIndexVars1, nullptr,
                    ctx->pre_hessIndexVars2, as->asX, as->asLambda, as->lpSol, bd.data()) != 0 ||
      slqpComputeHv(ctx, EVALHV, n, ctx->pre_nnzH, ctx->pre_hess, ctx->pre_hessIndexVars1, nullptr,
                    ctx->pre_hessIndexVars2, as->asX, as->asLambda, flat.data(), bf.data()) != 0)
    return;
  double slope = 0.0, curv = 0.0;
  for (int j = 0; j < n; ++j) {
    slope += flat[j] * (as->asGrad[j] + bd[j]);
    curv += flat[j] * bf[j];
  }
  if (!(curv > 0.0)) return;
  // A child solved to its tolerance leaves the minimum only about
  // sqrt(tol) of the step away.
  const double ahead = -slope / curv;
  if (!(ahead > std::sqrt(kQpChildFeasTol)) || !std::isfinite(ahead)) return;
  for (int j = 0; j < n; ++j) as->lpSol[j] += ahead * flat[j];
}

double qpShiftDivisor(const ActiveSetState* as) { return as->qpFlatKnown != 0 ? 1.0 : std::max(1.0, as->qpRegDivisor); }

// Along a direction without curvature the QP's minimiser lies where the
// Hessian's regularization puts it, |g|/1e-8 away, and the same step comes
// back at every iteration. The step is compared with the last one, each
// taken back to the regularization of the first: the same step to the
// accuracy of the child's solve (a QP solved to a tolerance eps fixes its
// minimiser to about sqrt(eps)) has its length from the regularization.
// A QP at an ever smaller regularization is solved ever less accurately
// and the repeats break off after a few doublings: the two steps of the
// first doubling, at consecutive regularizations, give the flat part, and
// when that is a ray of the model the next QPs keep the first
// regularization and only the flat part is lengthened.
void noteRepeatedQpStep(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n;
  const double lengthen = std::max(1.0, as->qpRegDivisor);
  const double shift = as->qpShiftDivisor;
  const bool regularized = exactOrStoredHessian(ctx->eff.hessopt);
  if (regularized && as->qpFlatKnown != 0)
    for (int j = 0; j < n; ++j) as->lpSol[j] += (lengthen - shift) * as->qpFlatStep[j];
  const double scale = 1.0 / lengthen;
  const double lastShift = as->qpLastShiftDivisor;
  // A BFGS matrix stays positive definite and keeps curvature of its own
  // along the ray: there the difference of two steps is no flat part.
  const bool flatFromShifts = regularized && ctx->eff.hessopt != opt::hessopt::Bfgs;
  const bool firstDoubling = flatFromShifts && as->qpFlatKnown == 0 && shift > lastShift;
  double dd = 0.0, diff = 0.0;
  for (int j = 0; j < n; ++j) {
    const double d = scale * as->lpSol[j];
    dd += d * d;
    diff += (d - as->qpLastStep[j]) * (d - as->qpLastStep[j]);
    if (firstDoubling) as->qpFlatStep[j] = (as->lpSol[j] - lastShift * as->qpLastStep[j]) / (shift - lastShift);
    as->qpLastStep[j] = d;
  }
  as->qpLastShiftDivisor = shift;
  as->qpStepRepeated = dd > 0.0 && diff <= kQpChildFeasTol * dd ? 1 : 0;
  if (firstDoubling && as->qpStepRepeated != 0 && flatPartIsRay(ctx, as->qpFlatStep)) as->qpFlatKnown = 1;
}
