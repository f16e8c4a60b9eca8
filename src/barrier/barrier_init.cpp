// Start of an interior-point run and of each barrier subproblem.
#include "barrier/barrier_init.h"

#include <cfloat>
#include <cmath>

#include "core/alloc.h"
#include "core/array_utils.h"
#include "core/debug_files.h"
#include "core/numeric_constants.h"
#include "core/print.h"
#include "core/run_report.h"
#include "linalg/measures.h"
#include "linalg/solver_kit.h"
#include "linalg/sparse_convert.h"
#include "linalg/vector_kernels.h"
#include "barrier/aug_system.h"
#include "barrier/barrier_rules.h"
#include "barrier/barrier_state.h"
#include "barrier/kkt_system.h"

namespace {

// Prepares an interior-point run step by step: cones, solver codes, system forms, memory, sparsity
// patterns, start point, slacks, then first derivatives and measures. The steps pass results
// through UM_context and its BarrierState, so barrierInitialize must keep their order: the forms
// read counts and solver codes, the patterns read the forms, and the slacks read the start point.
// The same path serves a fresh run and a re-initialisation; barReinit tells them apart, and
// barSwitchMode 4 sets up restoration while 5 returns to the main mode. A separate routine resets
// the state of each subproblem, and another allocates the conjugate-gradient vectors.
constexpr double kEps = kMachineEpsilon;

// Form 3 needs a plain problem and a kit that takes the condensed pattern.
bool form3Allowed(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  // The condensed pattern is tested on the effective linsolver, but the callback on the two stored
  // solver codes, so barrierInitLinsolverCodes must have run before this is asked.
  return bar->barNumPenalty == 0 && bar->barNumRelax == 0 && bar->barNumFixed == 0 && bar->numSOCones == 0 &&
         bar->socqNum == 0 && ctx->eff.hessopt != opt::hessopt::Lbfgs && ctx->pre_numCompCons == 0 &&
         solverKitTraits(ctx->eff.linsolver).condensedForm && !solverKitTraits(bar->augLinsolver).userCallback &&
         !solverKitTraits(bar->kktLinsolver).userCallback;
}

int boundsRule(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  // Form 2 pays only when there are bound slacks, and a rewritten norm (socqNum above 0) forces
  // form 1.
  return (bar->socqNum == 0 && bar->barNumBndSlacks > 0) ? 2 : 1;
}

int form3Fallback(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  if (bar->socqNum > 0) return 1;
  // Stricter than boundsRule: a few bound slacks are not enough here. With 10000 of them the
  // result is 1, with 10001 it is 2.
  return bar->barNumBndSlacks > 10000 ? 2 : 1;
}

int ineqsRule(UM_context* ctx) {
  // Without inequality rows there is nothing for form 3 to condense, so the choice falls to the
  // bound slacks alone.
  if (ctx->bar->barNumIneq <= 0) return boundsRule(ctx);
  return form3Allowed(ctx) ? 3 : form3Fallback(ctx);
}

// A failure at the start point: the run ends before any slack is set.
int startFailure(UM_context* ctx) {
  ctx->inEvalCallback = 0;
  ctx->returnCode = UM_RC_EVAL_ERR;
  ctx->requestCode = ULM_REQ_FINISHED;
  // Only a fresh run opened the debug files on its way here. A re-initialisation leaves them as
  // they are.
  if (!ctx->bar->barReinit) closeBarrierDebugFiles(ctx);
  return -1;
}

}  // namespace

int barrierInitOpenDebug(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  ctx->requestCode = ULM_REQ_START;
  bar->solverRunStarted = 1;
  // A re-initialisation stops here, so barRestarted keeps its value and the debug files are not
  // opened a second time.
  if (bar->barReinit) return 0;
  bar->barRestarted = 0;
  if (!openBarrierDebugFiles(ctx)) {
    // A file that cannot be opened is a file error, not lack of memory.
    ctx->returnCode = UM_RC_OPEN_FILE_ERR;
    ctx->requestCode = ULM_REQ_FINISHED;
    return -1;
  }
  return 0;
}

void barrierInitLinsolverCodes(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  // A user's routine overrides the linsolver option for both systems.
  if (ctx->linsolverCallback != nullptr) {
    bar->augLinsolver = bar->kktLinsolver = SOLVER_KIT_CALLBACK;
  } else {
    bar->kktLinsolver = solverKitForKkt(ctx->eff.linsolver);
    // The cast comes before the addition so that the system size is summed in 64 bits: 1.5e9
    // variables plus 1e9 rows would overflow an int.
    bar->augLinsolver = solverKitForAugmented(ctx->eff.linsolver, static_cast<int64_t>(ctx->pre_n) + ctx->pre_m);
  }
}

void barrierInitChooseForms(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  int form;
  bool restored = false;
  // On the return to the main mode, a saved form 3 is tested again because its conditions depend
  // on the present counts. Other saved forms are taken back as they were, and the two may differ
  // from each other.
  if (bar->barSwitchMode == 5) {
    if (ctx->bar_linsys == opt::bar_linsys::Ineqs) {
      form = ineqsRule(ctx);
    } else if (bar->savedAugForm == 3 || bar->savedKktForm == 3) {
      form = form3Allowed(ctx) ? 3 : form3Fallback(ctx);
    } else {
      bar->augForm = bar->savedAugForm;
      bar->barKktForm = bar->savedKktForm;
      form = bar->augForm;
      // With restored set, the block below neither overwrites the two saved forms with one value
      // nor touches eff.bar_linsys.
      restored = true;
    }
  } else if (ctx->bar_linsys == opt::bar_linsys::Ineqs) {
    form = ineqsRule(ctx);
  } else if (ctx->bar_linsys == opt::bar_linsys::Bounds ||
             (ctx->bar_linsys == opt::bar_linsys::Auto && ctx->eff.algorithm == opt::algorithm::Direct &&
              ((ctx->pre_m == 0) || ctx->pre_numCompCons > 0 || bar->barNumBndSlacks >= 10000 ||
               (bar->barReinit && bar->barSwitchMode == 4 && ctx->eff.hessopt == opt::hessopt::Exact)))) {
    form = boundsRule(ctx);
  } else {
    form = 1;
  }
  if (!restored) {
    bar->augForm = bar->barKktForm = form;
    ctx->eff.bar_linsys = form;
  }
  const int storage = ctx->bar_linsys_storage;
  // Low memory needs both a reason (wanted) and a set-up that supports it (possible). A request by
  // option alone is dropped without a message when the second test fails.
  const bool wanted = storage == opt::bar_linsys_storage::Lowmem ||
                      (storage == opt::bar_linsys_storage::Auto && ctx->pclass.convexity == 1) ||
                      (bar->numSOCones > 0 && ctx->bar_conic_enable == opt::bar_conic_enable::Soc) ||
                      solverKitTraits(bar->augLinsolver).userCallback ||
                      solverKitTraits(bar->kktLinsolver).userCallback;
  const bool possible = ctx->eff.algorithm == opt::algorithm::Direct && ctx->pre_numCompCons == 0 &&
                        ctx->eff.hessopt != opt::hessopt::Lbfgs && !solverKitTraits(ctx->eff.linsolver).denseQr;
  // Form 3 excludes low memory. When the flag is set, initPatterns skips the augmented system and
  // builds only the KKT system.
  ctx->run.barLowMemLinsys = (form != 3 && wanted && possible) ? 1 : 0;
  bar->augViaKKT = 0;
}

void barrierInitHessBookkeeping(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  const int h = ctx->eff.hessopt;
  // The variables a rewritten norm adds carry curvature on their diagonal
  // whatever the Hessian option: their diagonal entries must exist. So must
  // those of the penalty and relaxation variables beyond the dense
  // quasi-Newton pattern, which their folded bound rows write.
  if (ctx->eff.algorithm == opt::algorithm::Direct &&
      (h == opt::hessopt::Exact || h == opt::hessopt::Lbfgs || h == opt::hessopt::GaussNewton ||
       h == opt::hessopt::Bfgs || h == opt::hessopt::Sr1 || bar->socqNum > 0)) {
    ulm_malloc_int(ctx, &bar->barHessMissingDiag, static_cast<uint64_t>(bar->barNumX));
    // Every diagonal starts as missing, and the loop over the Hessian pattern clears those it
    // finds. With 4 variables and entries (0,0), (0,0), (2,2), (1,3), variables 1 and 3 stay
    // missing and the count ends at 2.
    for (int j = 0; j < bar->barNumX; ++j) bar->barHessMissingDiag[j] = 1;
    bar->barNumHessMissingDiag = bar->barNumX;
    for (nnzint k = 0; k < ctx->pre_nnzH; ++k) {
      const int i = ctx->pre_hessIndexVars1[k];
      // Testing the mark as well as the index keeps a repeated diagonal entry from lowering the
      // count twice.
      if (i == ctx->pre_hessIndexVars2[k] && bar->barHessMissingDiag[i]) {
        bar->barHessMissingDiag[i] = 0;
        --bar->barNumHessMissingDiag;
      }
    }
  } else {
    bar->barNumHessMissingDiag = 0;
  }
}

int barrierInitStartPoint(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  bar->curObjValue = ctx->pre_obj;
  // Only the presolved variables are copied. The added ones behind them get their values later, in
  // initSlacks.
  for (int i = 0; i < ctx->pre_n; ++i) ctx->barX[i] = ctx->pre_x[i];
  if (!std::isfinite(ctx->pre_obj)) {
    ulm_printf(ctx, "ERROR: Objective function undefined at the initial point.\n");
    ulm_printf(ctx, "       Please choose an initial point where the objective is defined.\n");
    return startFailure(ctx);
  }
  // The scan stops at the first row whose value is infinite or NaN, so one message is printed even
  // if several rows are undefined.
  for (int i = 0; i < ctx->pre_m; ++i) {
    if (std::isfinite(ctx->pre_c[i])) continue;
    // Presolve may drop or reorder rows: name the user's constraint.
    int* map = nullptr;
    getPreAppConIndex(ctx, &map);
    // The index is read out before the map is freed. Without a map, user stays -1 and the message
    // falls back to the presolved row number.
    const int user = map != nullptr ? map[i] : -1;
    ulm_free_int(&map);
    if (user >= 0 && user < ctx->m && ctx->cNames != nullptr && ctx->cNames[user] != nullptr)
      ulm_printf(ctx, "\nERROR: Constraint %s is undefined at the initial point.\n", ctx->cNames[user]);
    else
      ulm_printf(ctx, "\nERROR: Constraint c[%d] is undefined at the initial point.\n", user >= 0 ? user : i);
    ulm_printf(ctx, "       Please choose an initial point where all functions are defined.\n");
    return startFailure(ctx);
  }
  return 0;
}

namespace {

// Cones of the problem: identified on a fresh exact-Hessian direct run, else
// written as quadratic rows. A negative code ends the run.
int initCones(UM_context* ctx, bool fresh) {
  BarrierState* bar = ctx->bar;
  const bool identify = fresh && ctx->eff.algorithm == opt::algorithm::Direct &&
                        ctx->eff.hessopt == opt::hessopt::Exact;
  if (identify) {
    const int rc = identifySOConeCons(ctx);
    // Only these two codes end the run. Other results of the identification fall through to the
    // tests on numSOCones.
    if (rc == -507 || rc == -204) return rc;
  }
  if (bar->numSOCones > 0 && fresh && ctx->eff.algorithm == opt::algorithm::Direct &&
      ctx->eff.hessopt == opt::hessopt::Exact) {
    // The problem counts as a SOCP when the objective has no Hessian entries and each row is
    // either of type 1 or belongs to a cone. One other row clears the flag and ends the scan.
    bool linear = ctx->pclass.isLP || ctx->pre_nnzH == 0;
    if (ctx->pre_cTypes != nullptr)
      for (int i = 0; i < ctx->pre_m && linear; ++i)
        linear = ctx->pre_cTypes[i] == 1 || (bar->socConeOfCon != nullptr && bar->socConeOfCon[i] >= 0);
    bar->isSOCP = linear ? 1 : 0;
    if (linear) {
      // Must be set before initSwitching and barrierInitChooseForms, which both read convexity.
      ctx->pclass.convexity = 1;
      if (!ctx->quietSubsolve) ulm_printf(ctx, "The problem is identified as a SOCP.\n");
    }
  } else if (!identify) {
    // Identification writes the quadratic form itself when it keeps no cones.
    clearSOConeCnts(ctx);
    const int rc = setConicAsQuadratic(ctx);
    if (rc == -507 || rc == -204) return rc;
  }
  return 0;
}

// Switching between the main and the restoration mode.
void initSwitching(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  const int sw = ctx->eff.bar_switchrule;
  if (sw == opt::bar_switchrule::Moderate || sw == opt::bar_switchrule::Aggressive) {
    bar->barSwitchingOn = 1;
    bar->barPiMax = 1.0;
    bar->barPiMaxNode = 1.0;
    // Convex problems and those without nonlinear constraints get a limit of 3 under the direct
    // algorithm, whichever of the two rules is set. Otherwise Moderate gives 2 and Aggressive 1.
    bar->barSwitchCountLimit = ((ctx->pclass.convexity == 1 ||
                                 ctx->pclass.pre_numNonlinEqCons + ctx->pclass.pre_numNonlinIneqCons == 0) &&
                                ctx->eff.algorithm == opt::algorithm::Direct)
                                   ? 3
                                   : (sw == opt::bar_switchrule::Moderate ? 2 : 1);
  } else {
    bar->barSwitchingOn = 0;
    // With switching off, the penalty cap is wide, so initPenaltyWeights seldom has to scale the
    // objective down, and the count limit is set far out of ordinary reach.
    bar->barPiMax = 1e6;
    bar->barPiMaxNode = 1000.0;
    bar->barSwitchCountLimit = 1000000;
  }
}

// Dimensions, forms of the linear systems, Jacobian counts and the work
// memory of the run.
void initLayout(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  // The set-up and dimension calls come first because barrierInitChooseForms reads the counts of
  // penalty, relaxation and fixed variables and of bound slacks.
  penaltyBarSetup(ctx);
  barrierRelaxSetup(ctx);
  barrierComputeDims(ctx);
  barrierInitChooseForms(ctx);
  barrierInitHessBookkeeping(ctx);
  if (ctx->pre_numCompCons > 0) mpecFormHess(ctx);

  barrierCountJacobian(ctx);
  if (bar->numSOCones > 0) SOConeP2Nnz(ctx);
  const bool lbfgsKkt = ctx->eff.hessopt == opt::hessopt::Lbfgs && ctx->eff.algorithm == opt::algorithm::Direct;
  // With lmsize 10 there are 20 columns, so the sizes passed on are 400 and 20 times lmKktDim.
  // Outside L-BFGS with the direct algorithm both factors are 1, which keeps the sizes at 1
  // instead of 0.
  bar->lmKktCols = lbfgsKkt ? 2 * ctx->lmsize : 1;
  bar->lmKktDim = lbfgsKkt ? ctx->barNumPrimal + bar->barNumSlacks : 1;
  ulmMallocForBarrier(ctx, bar->lmKktCols * bar->lmKktCols, bar->lmKktCols * bar->lmKktDim);
}

// Weights of the objective and of the penalised rows.
void initPenaltyWeights(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  bar->barPiCon = bar->barSwitchingOn ? 1.0 : 10.0;
  bar->barPiObj = 1.0;
  bool skip = false;
  if (bar->barSwitchMode == 1) {
    // A positive user value for mpecPi is final: skip ends the routine before the gradient can
    // raise it.
    if (ctx->bar_initpi_mpec > 0.0) {
      bar->mpecPi = ctx->bar_initpi_mpec;
      skip = true;
    } else {
      bar->mpecPi = 10.0;
    }
  }
  if (skip || (ctx->pre_numCompCons == 0 && !bar->barPenaltyOn)) return;
  double gmax = 0.0;
  for (int i = 0; i < ctx->pre_n; ++i) gmax = std::fmax(gmax, std::fabs(ctx->pre_objGrad[i]));
  // The weight follows the largest objective gradient entry, with barPiCon as floor and 1e10 as
  // ceiling. With barPiCon 10 and a largest entry of 30, p is 150.
  double p = std::fmin(1e10, std::fmax(bar->barPiCon, 5.0 * gmax)), q = p;
  if (bar->barSwitchingOn && bar->barReinit && bar->barSwitchMode == 4) {
    p = q = bar->barPiMax;
    if (bar->inFeasibilityPhase) {
      bar->barPiObj = kEps;
      // Raising p to 1000 triggers the cap below. As barPiMax is 1 with switching on, and without
      // complementarity rows, barPiCon becomes 1 and barPiObj 0.001, replacing the kEps just set.
      // With None, p stays at the cap and kEps remains.
      if (ctx->bar_switchobj != opt::bar_switchobj::None) p = q = 1000.0;
    } else {
      bar->barPiObj = 1e-8;
    }
  }
  // Above the cap the objective is scaled down instead of the rows being scaled up, which keeps
  // the ratio of the two weights. With a cap of 1 and p of 20, the weights are 1 for the rows and
  // 0.05 for the objective.
  if (ctx->pre_numCompCons == 0 && p > bar->barPiMax) {
    bar->barPiCon = bar->barPiMax;
    bar->barPiObj = std::fmax(kEps, bar->barPiMax / p);
    p = bar->barPiMax;
  } else {
    bar->barPiCon = q;
  }
  // The weight is only raised here, so a larger mpecPi already set survives.
  bar->mpecPi = std::fmax(bar->mpecPi, p);
}

bool cholPreconditioned(UM_context* ctx) {
  // One test shared by the pattern set-up and the numeric start of the preconditioner, so that
  // both agree. It reads inFeasibilityPhase, so the answer can change between the phases of a run.
  return ctx->cg_precond == opt::cg_precond::Chol &&
         (ctx->eff.algorithm == opt::algorithm::Direct || ctx->eff.algorithm == opt::algorithm::Cg) &&
         !ctx->bar->inFeasibilityPhase;
}

// Scalar state, bounds and index maps, then the patterns of the Jacobian,
// the Hessian and the linear systems.
void initPatterns(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  initvals(ctx);
  initchar(ctx, ctx->pre_xLoBnds, ctx->pre_xUpBnds, ctx->pre_cLoBnds, ctx->pre_cUpBnds, bar->barFixedVars,
           bar->barFixedVals, bar->barBoundVar, bar->barBoundVal, bar->barBoundIsLower, bar->barRowIsUpper,
           bar->barRowOfCon, ctx->pre_cBndTypes, bar->barRowLoBnds, bar->barRowUpBnds, bar->barXLoBnds,
           bar->barXUpBnds);
  // A step cut by this fraction leaves at least 0.5% of each slack.
  bar->barFracToBoundary = 0.995;
  initmutol(ctx);

  // After initvals: the preconditioner follows the phase of this run, not
  // the one the previous run left in the flag.
  bar->precondReady = 0;
  ulmMallocForPrecond(ctx);
  barrierJacInit(ctx, bar->barJacRowIdx, bar->barJacVarIdx, bar->barJacColCount, bar->barJacColStart);
  if (bar->precondNumEq > 0 && bar->barNnzJEq > 0 && cholPreconditioned(ctx))
    barrierJacInitPrEq(ctx, bar->precondEqRows, bar->precondEqCols, bar->precondEqColCount, bar->precondEqColStart);
  // One of the two systems in form 3 is enough to need this pattern. Otherwise the count is
  // zeroed, so that a re-initialisation does not keep the one from an earlier form.
  if (bar->augForm == 3 || bar->barKktForm == 3)
    barrierAgTAgInit(ctx);
  else
    bar->agtagNnz = 0;
  if (ctx->eff.algorithm == opt::algorithm::Direct)
    barrierHessInit(ctx, ctx->pre_hessIndexVars1, ctx->pre_hessIndexVars2, ctx->pre_indexComps1, ctx->pre_indexComps2,
                    nullptr, bar->barHessMissingDiag, bar->barHessColCount, bar->barHessColStart);
  // The column counts serve the pattern set-up only: not held through the run.
  ulm_free_int(&bar->barJacColCount);
  ulm_free_nnzint(&bar->barJacColStart);
  ulm_free_int(&bar->barHessColCount);
  ulm_free_nnzint(&bar->barHessColStart);

  // A dense QR kit gets neither sparse system. For the others the KKT system depends on the direct
  // algorithm alone, while the augmented one also depends on the low-memory flag.
  if (!solverKitTraits(ctx->eff.linsolver).denseQr) {
    if (!ctx->run.barLowMemLinsys) {
      barrierAUGalloc(ctx);
      barrierAUGinit(ctx);
      // The pattern has just been rebuilt, so an analysis made for an earlier one no longer
      // applies.
      bar->augNeedAnalysis = 1;
    }
    if (ctx->eff.algorithm == opt::algorithm::Direct) {
      barrierKKTalloc(ctx);
      barrierKKTinit(ctx);
      bar->barKktNeedsAnalysis = 1;
    }
  }
}

// Slacks and the added variables at the start point, by kind of run.
void initSlacks(UM_context* ctx, bool fresh) {
  BarrierState* bar = ctx->bar;
  if (fresh) {
    // The added variables get their values before initializeSlacks, which reads them: bound slacks
    // are distances of x-variables from their bounds, and rows of type 6 are computed from the
    // rewritten-norm variables.
    penaltyBarInitVars(ctx);
    barrierRelaxInitVars(ctx);
    if (bar->numSOCones > 0) initSOConeConsStuff(ctx);
    if (bar->socqNum > 0) initSocqVars(ctx, 1);
    initializeSlacks(ctx, ctx->pre_c, ctx->pre_cLoBnds, ctx->pre_cUpBnds, ctx->pre_cBndTypes,
                     ctx->eff.bar_slackboundpush);
  } else if (bar->barSwitchMode == 4) {
    // The two mode switches use their own routines in place of the sequence above. Any other
    // re-initialisation builds the slacks anew but leaves out the relaxation variables and the
    // cone set-up.
    switchRestorationXbarInit(ctx);
  } else if (bar->barSwitchMode == 5) {
    switchMainModeXbarInit(ctx);
  } else {
    penaltyBarInitVars(ctx);
    if (bar->socqNum > 0) initSocqVars(ctx, 0);
    initializeSlacks(ctx, ctx->pre_c, ctx->pre_cLoBnds, ctx->pre_cUpBnds, ctx->pre_cBndTypes,
                     ctx->eff.bar_slackboundpush);
  }

  if (fresh) {
    double varErr = 0.0, conErr = 0.0;
    const double fe = getFeaserr(ctx, ctx->pre_n, ctx->pre_m, ctx->pre_x, ctx->pre_xLoBnds, ctx->pre_xUpBnds,
                                 ctx->pre_c, ctx->pre_cLoBnds, ctx->pre_cUpBnds, &varErr, &conErr);
    // The error at the start also becomes the reference for later. barResetInitPoint reads
    // absFeasError when it has to pick a barrier parameter.
    ctx->absFeasError = bar->barFeasErrStart = bar->barFeasErrRef = fe;
    // The stop test at iteration 0 (fstopval, best point, filter) reads the
    // start objective from here.
    bar->objIter = ctx->pre_obj;
    if (ctx->outlev > opt::outlev::Summary) printIterHead(ctx, ctx->outlev, 0, ctx->pre_obj, fe);
  } else if (bar->barSwitchMode == 4) {
    // Restoration gets its barrier values and residuals at the new point before initRestorationMu
    // is called.
    barrierFormFC(ctx, ctx->barX, ctx->pre_c, &bar->barObjNoBarrier, &bar->barObj, bar->barConsResid, bar->mu,
                  ctx->pre_obj, bar->barRowMinusBnd, &bar->barNumAtBnd);
    initRestorationMu(ctx);
  }
}

// Feasible mode at the start: entered when the point allows it, with the
// slacks reset to the rows.
void initFeasibleMode(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  if (bar->barStayFeasible || bar->anyConHonorBnds) {
    int feasible = 0, bounds = 0;
    checkFeasibility(ctx, ctx->barX, ctx->pre_xLoBnds, ctx->pre_xUpBnds, ctx->pre_c, ctx->pre_cLoBnds, 0.0,
                     ctx->bar_feasmodetol, ctx->pre_cUpBnds, ctx->eff.honorbnds, bar->barInFeasibleMode, &feasible,
                     &bounds);
    bar->barPointFeasible = feasible;
  }
  barrierFormFC(ctx, ctx->barX, ctx->pre_c, &bar->barObjNoBarrier, &bar->barObj, bar->barConsResid, bar->mu,
                ctx->pre_obj, bar->barRowMinusBnd, &bar->barNumAtBnd);
  if (ctx->pre_numCompCons > 0) bar->mpecCompPrev = bar->mpecComp;
  bool enterFeasible = false, reset = false;
  // These cases need a slack reset even when feasible mode is not entered.
  const bool otherReset = ctx->eff.honorbnds == opt::honorbnds::Always || bar->barPenaltyOn || ctx->pre_numCompCons > 0;
  if (bar->barStayFeasible) {
    // A run that must stay feasible enters the mode only if checkFeasibility has just accepted the
    // point. In the other branch the decision rests on barHonorConsInterior.
    enterFeasible = bar->barPointFeasible != 0;
    reset = enterFeasible || otherReset;
  } else {
    enterFeasible = bar->anyConHonorBnds && bar->barHonorConsInterior;
    reset = enterFeasible || otherReset;
  }
  if (enterFeasible) {
    bar->barInFeasibleMode = 1;
    if (bar->barStayFeasible) {
      // From here on the bounds of all presolved variables must hold, whatever the option or the
      // individual marks said before.
      ctx->eff.honorbnds = opt::honorbnds::Always;
      if (ctx->pre_honorBnds != nullptr)
        for (int i = 0; i < ctx->pre_n; ++i) ctx->pre_honorBnds[i] = 1;
    }
    if (ctx->outlev > opt::outlev::Summary && !bar->feasModeMsgShown) {
      ulm_printf(ctx, "Starting feasible mode...\n");
      bar->feasModeMsgShown = 1;
    }
  }
  if (reset) {
    bar->barFreeNormalStep = 0;
    // A bound of 1 allows the full step, so limits left from an earlier step do not carry over to
    // the reset slacks.
    for (int k = 0; k < bar->barNumIneqSlacks; ++k) bar->barSlackStepBound[k] = 1.0;
    resetSlacks(ctx, ctx->barNumPrimal, bar->barNumSlacks, ctx->barX, &bar->barObj, bar->barConsResid, bar->mu,
                bar->barRowMinusBnd, bar->barRowLoBnds, bar->barRowUpBnds, bar->barNumFixed, bar->barNumEq,
                bar->barNumBndSlacks, bar->barBoundIsLower, bar->barNumX, bar->barNumRows, bar->barBoundVal,
                bar->barBoundVar, bar->barStayFeasible, bar->barInFeasibleMode, 0);
  }
}

// Gradient and Jacobian of the barrier problem at the start, the measures
// the first stop test reads and the preconditioner. A negative result ends
// the run.
int initDerivativesAndMeasures(UM_context* ctx, bool fresh) {
  BarrierState* bar = ctx->bar;
  double infeas = 0.0;
  for (int r = 0; r < bar->barNumSlacks; ++r) infeas = std::fmax(infeas, std::fabs(bar->barConsResid[r]));
  bar->barInitInfeas = infeas;
  // The reference can only grow here, up to 1e8. A residual norm of 3 and an old value of 50 give
  // 300.
  if (ctx->bar_penaltyrule == opt::bar_penaltyrule::Flex)
    bar->flexResidRef = std::fmin(1e8, std::fmax(bar->flexResidRef, 100.0 * norm2(bar->barNumSlacks, bar->barConsResid)));

  double gradNorm = 0.0;
  const int rc = barrierFormGA(ctx, ctx->barX, ctx->pre_objGrad, ctx->pre_jac, bar->barObjGrad, bar->barJacVals,
                               bar->mu, &gradNorm);
  ctx->returnCode = rc;
  if (rc < 0) {
    ctx->requestCode = ULM_REQ_FINISHED;
    if (fresh) closeBarrierDebugFiles(ctx);
    return -1;
  }
  bar->barObjGradNormPrev = gradNorm;
  if (ctx->useQuasiNewton) {
    // Quasi-Newton updates work on differences, so the values at the start are kept as the first
    // point to subtract.
    for (int i = 0; i < ctx->pre_n; ++i) ctx->qnPrevObjGrad[i] = ctx->pre_objGrad[i];
    for (nnzint k = 0; k < ctx->pre_nnzJ; ++k) ctx->qnPrevJac[k] = ctx->pre_jac[k];
    if (ctx->pre_numCompCons > 0)
      for (int i = 0; i < ctx->pre_n; ++i) bar->mpecGradTermPrev[i] = bar->mpecGradTerm[i];
  }
  computeMatrixRowNorms2(ctx, 0, bar->barNumSlacks, bar->barNnzJ, bar->barJacVals, bar->barJacRowIdx,
                         bar->barJacVarIdx, bar->barJacRowNorms);
  switchInitialize(ctx);
  bar->barStartXNorm = norm2(bar->barNumX, ctx->barX);
  // No step has been taken yet, so the previous norm is set equal to the current one.
  bar->barConNorm = bar->barConNormPrev = norm2(bar->barNumSlacks, bar->barConsResid);
  double varErr = 0.0, conErr = 0.0;
  bar->feasErr1 = getFeaserr1(ctx, ctx->pre_n, ctx->pre_m, ctx->barX, ctx->pre_xLoBnds, ctx->pre_xUpBnds, ctx->pre_c,
                              ctx->pre_cLoBnds, ctx->pre_cUpBnds, &varErr, &conErr);
  if (bar->barSwitchingOn) switchComputeCbarOrig(ctx, bar->barConsResid, ctx->barX);
  if (ctx->debug == opt::debug::Problem) feasibleDebugCheck(ctx);
  if (cholPreconditioned(ctx)) {
    const int prc = precondInitialize(ctx);
    if (prc != 0) {
      // The sign of the code tells the cause: positive means memory, negative an internal error.
      ctx->returnCode = prc > 0 ? UM_RC_OUT_OF_MEMORY : UM_RC_INTERNAL_ERROR;
      ctx->requestCode = ULM_REQ_FINISHED;
      return -1;
    }
  }
  return 0;
}

}  // namespace

int barrierInitialize(UM_context* ctx) {
  BarrierState* bar = barrierState(ctx);
  const bool fresh = bar->barReinit == 0;
  if (barrierInitOpenDebug(ctx) != 0) return -1;
  const int rc = initCones(ctx, fresh);
  if (rc != 0) return rc;
  // The solver codes must be known before initLayout, since the choice of forms asks for the
  // traits of both.
  barrierInitLinsolverCodes(ctx);
  initSwitching(ctx);
  initLayout(ctx);
  initPenaltyWeights(ctx);
  initPatterns(ctx);
  // The start point is checked before any slack is computed, so the slack formulas are not fed an
  // infinite or NaN row value.
  if (barrierInitStartPoint(ctx) != 0) return -1;
  initSlacks(ctx, fresh);
  initFeasibleMode(ctx);
  return initDerivativesAndMeasures(ctx, fresh);
}

void barrierInitializeSub(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  bar->barNumStepsTried = 0;
  bar->barNumStepsAccepted = 0;
  bar->barStepKind = ctx->eff.algorithm == opt::algorithm::Direct ? 2 : 1;
  // Unlike the update at the start of the run, this sets the reference afresh for the subproblem,
  // with no cap and no memory of the old value.
  bar->flexResidRef = 100.0 * norm2(bar->barNumSlacks, bar->barConsResid);
  if (ctx->eff.bar_murule == opt::bar_murule::Monotone || bar->barMuUpdateDue) {
    const double t = 5.0 * bar->barTrustRadius;
    // The radius grows fivefold and to at least 1: 0.1 becomes 1 and 3 becomes 15. If the product
    // overflows to infinity, the old radius is kept.
    if (t < DBL_MAX) bar->barTrustRadius = std::fmax(t, 1.0);
  }
}

void barrierInitializeCG(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  // Widening before the multiplication below lets 3 * P be computed in 64 bits.
  const uint64_t P = static_cast<uint64_t>(ctx->barNumPrimal), S = static_cast<uint64_t>(bar->barNumSlacks);
  ulm_malloc_double(ctx, &bar->barNormalStep, P);
  ulm_malloc_double(ctx, &bar->barNewtonNormalStep, P);
  ulm_malloc_double(ctx, &bar->barTangStep, P);
  ulm_malloc_double(ctx, &bar->barTangCauchyStep, P);
  ulm_malloc_double(ctx, &bar->barTangKKTStep, P);
  ulm_malloc_double(ctx, &bar->barComplGrad, P);
  ulm_malloc_double(ctx, &bar->barComplNormalStep, P);
  ulm_malloc_double(ctx, &bar->barCGMultipliers, S);
  ulm_malloc_double(ctx, &bar->barCGWork, 3 * P);
  // The routine does not test this flag itself. Callers must, or the vectors are requested again.
  bar->barCGReady = 1;
}
