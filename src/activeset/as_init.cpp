// Initialisation of an active-set solve and the crossover seeding.
#include "activeset/as_init.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "core/alloc.h"
#include "core/debug_files.h"
#include "core/fatal.h"
#include "core/option_values.h"
#include "core/print.h"
#include "core/run_report.h"
#include "core/run_totals.h"
#include "linalg/measures.h"
#include "linalg/solver_kit.h"
#include "linalg/vector_kernels.h"
#include "presolve/presolve.h"
#include "activeset/activeset_state.h"
#include "activeset/as_eval.h"
#include "activeset/as_lp_layer.h"
#include "activeset/as_merit.h"
#include "activeset/as_simplex_driver.h"
#include "activeset/as_termination.h"
#include "activeset/clp_adapter.h"
#include "activeset/ext_lp_library.h"

namespace {

// mip_method value of the tree search's node re-solves (no name of its own).
constexpr int32_t kMipMethodNodeResolve = opt::mip_method::Misqp + 1;

void endNow(UM_context* ctx, int code) {
  if (code != 0) ctx->returnCode = code;
  ctx->requestCode = ULM_REQ_FINISHED;
  closeSlqpDebugFiles(ctx);
}

// Elastic variables, the linear-solver choice and the dimensions.
void setDimensions(UM_context* ctx) {
  ActiveSetState* as = activeSetDims(ctx);
  const bool sqp = ctx->eff.algorithm == opt::algorithm::Sqp;
  as->qpPenalty = 1;
  if (sqp && !as->misqpMode &&
      (ctx->act_qppenalty == opt::act_qppenalty::None ||
       (ctx->act_qppenalty == opt::act_qppenalty::Auto && ctx->pre_m >= 1000)))
    as->qpPenalty = 0;
  int mode = 1;
  if (ctx->pclass.isLP || as->qpPenalty == 0)
    mode = 0;
  else if (!ctx->run.inCrossover && ctx->act_lppenalty == opt::act_lppenalty::Nonlinear)
    mode = 2;
  as->lpPenaltyMode = mode;
  lpElasticCounts(ctx, mode, &as->lpNumElasticEq, &as->lpNumElasticIneq);

  int missing = 0;
  const int n = ctx->pre_n;
  ulm_free_any(&as->kktNoDiag);
  if (sqp && (ctx->eff.hessopt == opt::hessopt::Exact || ctx->eff.hessopt == opt::hessopt::Lbfgs ||
              ctx->eff.hessopt == opt::hessopt::GaussNewton)) {
    void* block = nullptr;
    ulm_malloc(ctx, &block, sizeof(int32_t) * static_cast<size_t>(std::max(1, n)));
    as->kktNoDiag = static_cast<int32_t*>(block);
    std::fill(as->kktNoDiag, as->kktNoDiag + n, 1);
    for (nnzint k = 0; k < ctx->pre_nnzH; ++k)
      if (ctx->pre_hessIndexVars1[k] == ctx->pre_hessIndexVars2[k]) as->kktNoDiag[ctx->pre_hessIndexVars1[k]] = 0;
    for (int j = 0; j < n; ++j) missing += as->kktNoDiag[j];
  }
  as->kktMissingDiag = missing;
  activeSetDims(ctx);
}

// The LP engine objects of the engine in use.
int createEngines(UM_context* ctx, bool warmKeep) {
  ActiveSetState* as = ctx->as;
  if (ctx->pclass.isUnconstrained) return 1;
  if (ctx->act_lpsolver != opt::act_lpsolver::Internal) {
    if (extLpInitialize(ctx, ctx->warmStart) != 0) return 1;
    closeSlqpDebugFiles(ctx);
    return 0;
  }
  if (!(warmKeep && as->clpModel != nullptr)) {
    ulmClp_deleteModel(as->clpModel);
    as->clpModel = ulmClp_newModel();
  }
  // The multiplier LP's model is made when that LP is first solved: most
  // solves (every nested QP of SQP among them) never solve it.
  ulmClp_deleteModel(as->clpModel2);
  as->clpModel2 = nullptr;
  if (as->clpModel == nullptr) {
    UMSlqpDebugFiles* files = ctx->slqpDebugFiles;
    if (files != nullptr && ctx->outlev > opt::outlev::None && files->files[ULM_DBG_AS_SUMM] != nullptr)
      std::fputs("\nCould not create CLP model.\n", files->files[ULM_DBG_AS_SUMM]);
    // An empty engine model fails only for want of memory.
    asLpOutOfMemory(ctx);
  }
  return 1;
}

void setStartValues(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n;
  const bool crossover = ctx->run.inCrossover != 0;
  as->maxPenalty = 1e20;
  as->asFeasTol = 1e-8;
  as->cauchyBacktrack = 0.1;
  as->maxPenaltyDecreases = 3;
  as->socRule = 1;
  as->lpInfeasDetected = 0;
  as->penaltyIncreaseReq = 0;
  as->penaltyIncreaseCount = 0;
  as->stepInfeasPred = 0.0;
  as->infeasStallCount = 0;
  as->penaltyDecreaseCount = 0;
  as->penaltyDecreases = 0;
  as->xNorm = norm2(n, ctx->pre_x);
  as->stepNorm = crossover ? ctx->run.crossoverMaxStep : 0.0;
  as->socNorm = 0.0;
  if (!crossover) {
    ctx->absFeasError = DBL_MAX;
    ctx->run.absOptError = DBL_MAX;
  }
  as->optErrDual = as->optErrCompl = DBL_MAX;
  as->gradUpdateAllowed = 1;
  as->finalLpAllowed = 1;
  as->parametricState = 1;
  as->parametricLp = (ctx->act_parametric == opt::act_parametric::Yes ||
                      (ctx->act_parametric == opt::act_parametric::Maybe && !ctx->pclass.isUnconstrained &&
                       ctx->pclass.isBndConstrained))
                         ? 1
                         : 0;
  as->sqpEnabled = ctx->eff.algorithm == opt::algorithm::Sqp && !ctx->pclass.isLP && !ctx->isQpSubproblem ? 1 : 0;
  as->multipleLpEnabled = 0;
  as->multipleLpActive = 0;
  as->multipleLpCount = 0;
  as->multipleLpMax = 10;
  as->parametricContinue = 0;
  as->parametricDir = -1;
  as->parametricMax = 5;
  as->parametricRatio = 1.0;
  as->lpSteering = 1;
  as->lpSkipCount = 0;
  as->lpSkipEnabled = 0;
  as->eqpShift = as->eqpLastShift = 0.0;
  as->lsModelReady = 0;
  as->eqpLsFlag = 0;
  as->eqpProjectAllowed = 1;
  as->eqpAddFactor = 0.9;
  as->lpTrustRadiusMin = 1e-6;
  as->lpBoxScale = as->lpEngineScale = 1.0;
  as->stepAccepted = 1;
  as->trustRadius = ctx->pclass.isLP ? 1e100 : std::sqrt(static_cast<double>(n)) * ctx->delta;
  as->lpRadiusFactor = 0.8;
  as->cauchyMaxAlpha = as->eqpScale = as->eqpAlpha = 1.0;
  as->vertexMode = 0;
  as->stepLinFeasible = 0;
  as->violatedSetChanges = 0;
  as->lpUnbounded = 0;
  as->qpStepTaken = 0;
  as->lineSearchKind = 1;
  as->intStepNormInf = 0.0;
  as->intTrustRadius = as->savedIntTrustRadius = std::floor(std::min(as->trustRadius, 1e300));
  as->misqpRestartPending = as->misqpNumRestarts = as->misqpRestartFlag = 0;
  as->restartPending = as->numRestarts = as->misqpRescaled = as->misqpNumRescales = 0;
  as->augRegCount = as->augRegNow = 0;
  if (!ctx->pclass.isUnconstrained) as->lpTrustRadius = 0.8 * as->trustRadius / std::sqrt(static_cast<double>(n));
  as->penaltyEstimate = 0.0;
  as->asObj = ctx->pre_obj;
  // Counters of the loop and the stop test.
  as->numTinyReductions = as->numAcceptedWithoutDecrease = as->acceptedWithoutDecrease = 0;
  as->itersSinceRestart = as->numCrossoverIters = as->crossoverNoProgress = 0;
  as->iterCGIters = as->cgItersSinceAccept = as->fcEvalsSinceAccept = 0;
  as->numFeasibleIters = as->ftolCount = as->xtolCount = as->ftolCountStrict = as->xtolCountStrict = 0;
  as->holdNow = as->held = 0;
  as->noiseEstIter = 0;
  as->stopOptimal = 0;
  as->prevPointFeasible = 0;
  as->wasFeasible = 0;
  as->objHistoryMax = -DBL_MAX;
  std::fill(as->objHistory, as->objHistory + 100, 0.0);
  as->numEqpSolves = 0;
  as->initialStationary = 0;
  as->misqpNonDescent = 0;
  as->numLPSolves = 0;
  as->numCrossoverMinorIters = 0;
  as->iterPenalty = ctx->penaltyParam;
  std::fill(as->totalStep, as->totalStep + n, 0.0);
  as->qpRefusedRun = 0;
  as->qpShiftDivisor = as->qpLastShiftDivisor = 1.0;
  as->qpFlatKnown = 0;
  as->lmRayCurv = 0.0;
  as->lmRayScale = 1.0;

  if (ctx->warmStart != 2 || ctx->act_lpsolver == opt::act_lpsolver::Cplex) {
    as->lpSolved = 0;
    ctx->warmStart = std::min(ctx->warmStart, 1);
    as->lpReload = 1;
  } else if (as->lpSolved == 0) {
    ctx->warmStart = 1;
    as->lpReload = 1;
  }
}

void recordDimensions(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  as->keptN = ctx->pre_n;
  as->keptM = ctx->pre_m;
  as->keptRows = ctx->pre_m + ctx->pclass.pre_numRangedCons + ctx->pre_numCompCons;
  as->keptCols = ctx->pclass.pre_numEqCons;
  as->keptJacNnz = ctx->pre_nnzJ;
  as->keptNnzH = ctx->pre_nnzH;
}

}  // namespace

int slqpKeepPreviousWork(UM_context* ctx) {
  const ActiveSetState* as = ctx->as;
  if (as == nullptr || as->asX == nullptr) return 0;
  return as->keptN == ctx->pre_n && as->keptM == ctx->pre_m &&
                 as->keptRows == ctx->pre_m + ctx->pclass.pre_numRangedCons + ctx->pre_numCompCons &&
                 as->keptCols == ctx->pclass.pre_numEqCons && as->keptJacNnz == ctx->pre_nnzJ &&
                 as->keptNnzH == ctx->pre_nnzH
             ? 1
             : 0;
}

int slqpInitialize(UM_context* ctx) {
  ctx->requestCode = ULM_REQ_START;
  if (openSlqpDebugFiles(ctx) == 0) {
    ctx->requestCode = ULM_REQ_FINISHED;
    return 0;
  }
  const bool crossover = ctx->run.inCrossover != 0;
  const bool warmRequest = ctx->warmStart == 2 && ctx->mip_method == kMipMethodNodeResolve;
  // A re-solve keeps the previous work only when nothing changed size; after
  // added rows the arrays are rebuilt (the engine model stays and takes the
  // rows at its next load).
  const bool keep = warmRequest && slqpKeepPreviousWork(ctx);
  ActiveSetState* as = ctx->as;
  if (!keep && as != nullptr) {
    // A kept Gorvat problem takes the new rows at its next load; CPLEX
    // environments are opened anew.
    if (!warmRequest || ctx->act_lpsolver == opt::act_lpsolver::Cplex) extLpRelease(ctx);
    activeSetFreeArrays(ctx);
  }
  as = activeSetDims(ctx);
  as->solverInitialized = 1;
  as->misqpMode = ctx->isMip && ctx->eff.algorithm == opt::algorithm::Sqp ? 1 : 0;

  int32_t kit = ctx->eff.linsolver;
  if (kit == SOLVER_KIT_MA97 || kit == SOLVER_KIT_MA86) kit = ctx->eff.linsolver = SOLVER_KIT_HYBRID;
  if (kit == SOLVER_KIT_HYBRID) kit = ctx->pre_n >= 10000 ? SOLVER_KIT_MA57 : SOLVER_KIT_MA27;
  as->actLinsolver = kit;

  const int n = ctx->pre_n;
  const int m = ctx->pre_m;
  if (!keep) {
    setDimensions(ctx);
    if (createEngines(ctx, warmRequest) == 0) return 0;
    ulmMallocForActive(ctx, n, m);
    recordDimensions(ctx);
  }
  setStartValues(ctx);
  if (!ctx->pclass.isUnconstrained) {
    LPparms(ctx, as->asNumRows, as->lpNumCols, as->lpBasisStatus, as->lpSol, as->lpRowDual);
    as->lpTrustRadius = 0.8 * as->trustRadius / std::sqrt(static_cast<double>(n));
  }

  std::copy(ctx->pre_x, ctx->pre_x + n, as->asX);
  std::copy(ctx->pre_x, ctx->pre_x + n, as->prevX);
  std::copy(ctx->pre_c, ctx->pre_c + m, ctx->pre_cSaved);
  std::copy(ctx->pre_lambda, ctx->pre_lambda + m + n, ctx->pre_lambdaSaved);
  as->reportObj = as->asObj = ctx->pre_obj;

  ctx->inEvalCallback = 1;
  if (!std::isfinite(ctx->pre_obj)) {
    ctx->inEvalCallback = 0;
    ulm_printf(ctx, "ERROR: Objective function undefined at the initial point.\n");
    ulm_printf(ctx, "       Please choose an initial point where the objective is defined.\n");
  }
  slqpPermuteC(ctx, m, as->asNumRows, ctx->pclass.pre_numEqCons, ctx->pre_cBndTypes, as->conToRow, as->rowToCon);
  const int bad = slqpFormC(ctx, as->asNumRows, m, ctx->pclass.pre_numEqCons, ctx->pre_c, ctx->pre_cLoBnds,
                            ctx->pre_cUpBnds, ctx->pre_cBndTypes, as->asC, as->asX);
  if (bad >= 0) {
    ctx->inEvalCallback = 0;
    if (ctx->cNames != nullptr && bad < ctx->m && ctx->cNames[bad] != nullptr)
      ulm_printf(ctx, "\nERROR: Constraint %s is undefined at the initial point.\n", ctx->cNames[bad]);
    else
      ulm_printf(ctx, "\nERROR: Constraint c[%d] is undefined at the initial point.\n", bad);
    ulm_printf(ctx, "       Please choose an initial point where all functions are defined.\n");
  }
  if (ctx->inEvalCallback == 0) {
    endNow(ctx, UM_RC_EVAL_ERR);
    return 0;
  }
  slqpGetAptrs(ctx, n, m, as->asNumRows, ctx->pclass.pre_numEqCons, ctx->pre_nnzJ, ctx->pre_jacIndexVars,
               ctx->pre_jacIndexCons, ctx->pre_cBndTypes, as->asJacColCount, as->asJacColStarts);
  const int rc = slqpFormGA(ctx, n, m, as->asNumRows, ctx->pre_nnzJ, ctx->pre_jac, ctx->pre_jacIndexVars,
                            ctx->pre_jacIndexCons, as->asJacVal, as->asJacRow, as->asJacCol, as->asGrad,
                            ctx->pre_cBndTypes, as->asJacColStarts, as->asJacColFill, as->conToRow, &as->gradNormInf,
                            ctx->outlev, ctx->pre_objGrad, as->asX);
  ctx->returnCode = rc;
  if (rc < 0) {
    endNow(ctx, 0);
    return 0;
  }
  as->gradNormInf0 = as->gradNormInf;
  if (ctx->useQuasiNewton) {
    if (ctx->qnPrevObjGrad != nullptr) std::copy(ctx->pre_objGrad, ctx->pre_objGrad + n, ctx->qnPrevObjGrad);
    if (ctx->qnPrevJac != nullptr) std::copy(ctx->pre_jac, ctx->pre_jac + ctx->pre_nnzJ, ctx->qnPrevJac);
  }
  if (!ctx->pclass.isUnconstrained)
    LPsetJacStructure(ctx, as->asJacNnz, as->asJacRow, as->asJacCol, as->asJacColCount, as->lpPenaltyMode, 0,
                      as->lpColFill, as->lpMatRow, as->lpMatCol, as->lpColCount, as->lpColStart);

  as->feasL1 = slqpGetFeasErr1(ctx, as->asC);
  as->infeasLeast = as->feasL1;
  double ve = 0.0, ce = 0.0;
  ctx->absFeasError =
      getFeaserr(ctx, ctx->n, ctx->m, ctx->x, ctx->xLoBnds, ctx->xUpBnds, ctx->c, ctx->cLoBnds, ctx->cUpBnds, &ve, &ce);
  if (!crossover) ctx->run.feasErrorScale = std::max(1.0, ctx->absFeasError);

  if (as->misqpMode) {
    // The incumbent waits for the rounded start point (main loop).
    as->misqpBestObj = as->misqpRestartObj = ctx->modelHdr.objGoal == 1 ? -DBL_MAX : DBL_MAX;
    UmMipTotals mip;
    mip.incumbentExists = 0;
    ulm_store_mip_totals(ctx, mip);
    if (as->misqpBestX != nullptr) std::copy(ctx->x, ctx->x + ctx->n, as->misqpBestX);
    if (as->misqpBestC != nullptr) std::copy(ctx->c, ctx->c + ctx->m, as->misqpBestC);
  }

  if (ctx->outlev > opt::outlev::Summary && !crossover && !as->misqpMode)
    printIterHead(ctx, ctx->outlev, 0, as->reportObj, ctx->absFeasError);
  if (ctx->debug == opt::debug::Problem && ctx->slqpDebugFiles != nullptr)
    printDebugHeadAS(ctx, ctx->slqpDebugFiles, 0, as->reportObj, ctx->absFeasError, ctx->penaltyParam);

  if (!crossover) {
    checkLambdaSign(ctx, m, ctx->pre_cBndTypes, ctx->pre_cLoBnds, ctx->pre_cUpBnds, ctx->pre_c, n,
                    ctx->pre_xBndTypes, ctx->pre_xLoBnds, ctx->pre_xUpBnds, as->asX, ctx->pre_lambda);
    slqpTestStop(ctx, 1);
    if (as->stopOptimal == 0 && ctx->returnCode >= 0) return 1;
    if (!ctx->pclass.isLP && as->stopOptimal) {
      ulm_printf(ctx, "\nWARNING: The initial point is a stationary point and only the first order\n");
      ulm_printf(ctx, "         optimality conditions have been verified.\n");
    }
    as->initialStationary = 1;
    endNow(ctx, 0);
    return 1;
  }

  double objApp = presolveObjPreToApp(ctx, ctx->pre_obj);
  storeBestSolution(ctx, ctx->x, ctx->lambda, ctx->c, ctx->objGrad, ctx->jac, ctx->absFeasError,
                    ctx->run.absOptError, objApp);
  crossoverActiveSet(ctx);
  const double r = crossoverDeltaLP(ctx);
  if ((ctx->isMipNodeSubproblem && ctx->run.crossoverBarrierCode <= -200) || ctx->isLpRelaxationChild) {
    as->vertexMode = 0;
    as->lpTrustRadius = std::max(r, 1e-5);
  } else {
    // A working set with fewer than n members starts in vertex mode as well.
    as->lpTrustRadius = r;
    as->vertexMode = 1;
  }
  as->trustRadius = std::sqrt(static_cast<double>(n)) * as->lpTrustRadius / as->lpRadiusFactor;
  return 1;
}

void crossoverActiveSet(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n;
  const int R = as->asNumRows;
  std::fill(as->asJacRowNorms, as->asJacRowNorms + R, 0.0);
  for (nnzint k = 0; k < as->asJacNnzUsed; ++k) as->asJacRowNorms[as->asJacRow[k] - 1] += std::fabs(as->asJacVal[k]);
  as->numWorkingRows = as->numWorkEq = as->numWorkIneq = as->numWorkBnds = 0;
  std::fill(as->workRowPos, as->workRowPos + R, 0);
  std::fill(as->boundStatus, as->boundStatus + n, 0);
  auto w = [&]() { return as->numWorkEq + as->numWorkIneq + as->numWorkBnds; };
  const int numEq = ctx->pclass.pre_numEqCons;
  for (int i = 0; i < numEq && w() < n; ++i) as->workRowPos[i] = ++as->numWorkEq;
  auto inactive = [&](int row, int con) {
    return as->asJacRowNorms[row] > 0.0 && as->asC[row] > 1e-4 && std::fabs(ctx->pre_lambda[con]) <= 1e-3;
  };
  const int32_t* partner = ctx->pre_rangedPartner;
  for (int con = 0; con < ctx->pre_m && w() < n; ++con) {
    if (ctx->pre_cBndTypes[con] == 4) continue;
    const int row = as->conToRow[con];
    if (row < 0) continue;
    if (partner != nullptr && partner[con] >= 0) {
      // A ranged constraint split by presolve into two rows: as for a ranged
      // row, only the side nearer its bound counts, judged by the
      // constraint's multiplier (kept on one of the two rows).
      const int other = partner[con];
      if (other < con) continue;
      const int rowOther = as->conToRow[other];
      const bool first = !(as->asC[rowOther] < as->asC[row]);
      const int pick = first ? row : rowOther;
      const double lam = std::fabs(ctx->pre_lambda[con] + ctx->pre_lambda[other]);
      as->workRowPos[first ? rowOther : row] = 0;
      if (!(as->asJacRowNorms[pick] > 0.0 && as->asC[pick] > 1e-4 && lam <= 1e-3)) {
        ++as->numWorkIneq;
        as->workRowPos[pick] = as->numWorkEq + as->numWorkIneq;
      }
      continue;
    }
    if (ctx->pre_cBndTypes[con] == 3) {
      const int pick = as->asC[row + 1] < as->asC[row] ? row + 1 : row;
      const int other = pick == row ? row + 1 : row;
      as->workRowPos[other] = 0;
      if (!inactive(pick, con)) {
        ++as->numWorkIneq;
        as->workRowPos[pick] = as->numWorkEq + as->numWorkIneq;
      }
    } else if (!inactive(row, con)) {
      ++as->numWorkIneq;
      as->workRowPos[row] = as->numWorkEq + as->numWorkIneq;
    }
  }
  for (int j = 0; j < n && w() < n; ++j) {
    const int32_t kind = ctx->pre_xBndTypes[j];
    const double x = as->asX[j], lo = ctx->pre_xLoBnds[j], up = ctx->pre_xUpBnds[j];
    if (kind == 0) continue;
    if (kind == 4) {
      as->boundStatus[j] = -1;
      ++as->numWorkBnds;
      continue;
    }
    const double dLo = x - lo, dUp = up - x;
    double dist = kind == 1 ? dLo : kind == 2 ? dUp : std::min(dLo, dUp);
    if (dist > 1e-4 && std::fabs(ctx->pre_lambda[ctx->pre_m + j]) <= 1e-3) continue;
    const bool lower = kind == 1 || (kind == 3 && !(dLo > dUp));
    as->boundStatus[j] = lower ? -1 : 1;
    ++as->numWorkBnds;
  }
  as->numWorkingRows = w();
}

double crossoverDeltaLP(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  double r = DBL_MAX;
  for (int i = 0; i < as->asNumRows; ++i)
    if (as->workRowPos[i] == 0 && as->asJacRowNorms[i] > 0.0) r = std::min(r, 0.9 * as->asC[i] / as->asJacRowNorms[i]);
  for (int j = 0; j < ctx->pre_n; ++j) {
    if (as->boundStatus[j] != 0) continue;
    const int32_t kind = ctx->pre_xBndTypes[j];
    const double x = as->asX[j];
    if (kind == 1 || kind == 3) r = std::min(r, 0.9 * (x - ctx->pre_xLoBnds[j]));
    if (kind == 2 || kind == 3) r = std::min(r, 0.9 * (ctx->pre_xUpBnds[j] - x));
  }
  r = std::min(std::max(r, 1e-10), 1e12);
  return std::max(1.2 * as->stepNorm, r);
}
