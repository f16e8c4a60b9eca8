// The active-set main loop, written as a state machine over the stages of an
// iteration, one function per stage that returns the next. Evaluations are
// synchronous calls.
#include "activeset/as_main.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "core/debug_files.h"
#include "core/newpoint_csv.h"
#include "core/numeric_constants.h"
#include "core/objective_sense.h"
#include "core/option_values.h"
#include "core/print.h"
#include "core/run_report.h"
#include "core/timers.h"
#include "linalg/measures.h"
#include "linalg/projected_cg.h"
#include "linalg/sparse_convert.h"
#include "linalg/vector_kernels.h"
#include "eval/eval_layer.h"
#include "eval/fd_error_control.h"
#include "presolve/presolve.h"
#include "presolve/presolve_record.h"
#include "activeset/activeset_state.h"
#include "activeset/as_aug_system.h"
#include "activeset/as_eqp.h"
#include "activeset/as_eval.h"
#include "activeset/as_init.h"
#include "activeset/as_kkt_system.h"
#include "activeset/as_linesearch.h"
#include "activeset/as_lp_layer.h"
#include "activeset/as_lp_multipliers.h"
#include "activeset/as_lp_solve.h"
#include "activeset/as_lp_step.h"
#include "activeset/as_merit.h"
#include "activeset/as_misqp.h"
#include "activeset/as_multipliers.h"
#include "activeset/as_steps.h"
#include "activeset/as_termination.h"
#include "activeset/as_working_set.h"

namespace {

// Scale of the rounding tests below: a step shorter than 2 kEps is accepted outright, and merit
// changes under 10 kEps count as zero.
constexpr double kEps = kMachineEpsilon;
// Consecutive refused QP steps after which a run takes no more of them.
constexpr int32_t kMaxRefusedQpSteps = 20;

// Stages of an iteration; the comments name the jumps into them.
enum class Stage {
  IterationStart,  // also every restart of the iteration
  Subproblem,      // also another parametric LP
  Factor,
  NormalStep,
  CauchyStep,
  EqpGradient,
  EqpStep,
  TotalStep,
  Predict,         // also an SQP line-search trial
  Project,         // also a new trial (LP step, correction, QP step alone)
  Evaluate,
  Decide,
  Reject,
  EndIteration,
  LoopEnd,
  Exit,            // E1 and E2: slqpFinished with the code left
};

// out = c + A d over the active-set rows.
void linearise(const ActiveSetState* as, const double* c, const double* d, double* out) {
  // The Jacobian comes as triplets with 1-based rows and columns, hence the -1 on both indices.
  // Repeated positions add up, and with no nonzeros the result is c itself.
  std::copy(c, c + as->asNumRows, out);
  for (nnzint k = 0; k < as->asJacNnzUsed; ++k)
    out[as->asJacRow[k] - 1] += as->asJacVal[k] * d[as->asJacCol[k] - 1];
}

bool sqp(const UM_context* ctx) { return ctx->eff.algorithm == opt::algorithm::Sqp; }
bool honourBounds(const UM_context* ctx) { return ctx->eff.honorbnds == opt::honorbnds::Always; }

// The upper bound is applied last, so it wins where the bounds cross. A NaN passes through
// unchanged because both comparisons with it are false.
void clipToBounds(const UM_context* ctx, double* x) {
  for (int j = 0; j < ctx->pre_n; ++j) x[j] = std::min(std::max(x[j], ctx->pre_xLoBnds[j]), ctx->pre_xUpBnds[j]);
}

// Zeroes single bad components instead of dropping the step, so that an infinity or NaN from a
// linear solve does not spread into norms, merit values and the trial point.
void zeroNonFinite(int n, double* v) {
  for (int j = 0; j < n; ++j)
    if (!std::isfinite(v[j])) v[j] = 0.0;
}

// The accepted iterate back into the presolved arrays.
void iterateToPresolved(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  // The objective, rows and multipliers come from the saved copies of the accepted iterate,
  // because trial evaluations may have overwritten pre_c since then.
  ctx->pre_obj = as->reportObj;
  std::copy(ctx->pre_cSaved, ctx->pre_cSaved + ctx->pre_m, ctx->pre_c);
  std::copy(ctx->pre_lambdaSaved, ctx->pre_lambdaSaved + ctx->pre_m + ctx->pre_n, ctx->pre_lambda);
  std::copy(as->asX, as->asX + ctx->pre_n, ctx->pre_x);
}

// Fills pre_m + pre_n multipliers, the rows first and then the variables. The working set,
// violated set and LP duals must still belong to the current step, so it has to run before the
// next subproblem changes them.
void lambdaToPre(UM_context* ctx, double* preOut) {
  ActiveSetState* as = ctx->as;
  slqpLambdaTransformToPre(ctx, as->asX, 1, ctx->pre_n, as->asNumRows, ctx->pre_m, ctx->penaltyParam, preOut,
                           as->conToRow, ctx->pre_cBndTypes, as->violatedSet, as->boundStatus, as->asLambda,
                           as->asLambdaPre, as->lpLambdaPre, as->lpRowDual, as->lpReducedCost);
}

// Stands in for the LP and the working-set selection when an unconstrained problem takes no QP
// step. Zeroing lpSol matters because later stages read it through dLP, and a step left from an
// earlier iteration would otherwise enter the new one.
void emptyWorkingSet(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  as->numWorkingRows = as->numWorkEq = as->numWorkIneq = as->numWorkBnds = 0;
  as->wJacNnz = 0;
  std::fill(as->lpSol, as->lpSol + ctx->pre_n, 0.0);
  std::fill(as->boundStatus, as->boundStatus + ctx->pre_n, 0);
  // Without rows the array is not touched, so it need not exist.
  if (as->asNumRows > 0) std::fill(as->workRowPos, as->workRowPos + as->asNumRows, 0);
  as->lpStepNorm = as->lpStepNormInf = 0.0;
}

// Must follow every change of totalStep: the acceptance tests, the line search and the radius
// update read these norms and do not recompute them.
void setStepNorms(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n;
  as->stepNorm = norm2(n, as->totalStep);
  as->stepNormInf = maxAbs(n, as->totalStep);
  if (as->misqpMode) as->intStepNormInf = misqpGetNormdI(ctx, as->totalStep);
}

// Rounds the MISQP start point; a moved point is evaluated again before it
// may become the incumbent.
int misqpStart(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n;
  // The rounding works in place, so this copy is what shows whether any variable moved. An unmoved
  // start keeps the values it already has and costs no evaluation.
  std::vector<double> x0(as->asX, as->asX + n);
  misqpCheckVars(ctx, 1, n, ctx->pre_xTypes, ctx->pre_xLoBnds, ctx->pre_xUpBnds, as->asX);
  bool moved = false;
  for (int j = 0; j < n; ++j) moved = moved || as->asX[j] != x0[j];
  if (moved) {
    if (slqpComputeFC(ctx, as->asX, &as->asObj, as->asC) != 0) return 1;
    if (ctx->inEvalCallback == 0) return 0;
    if (slqpComputeGA(ctx, as->asX, as->asGrad, &as->gradNormInf, as->asJacVal) != 0) return 1;
    // Later stages read these three as the data of the accepted iterate, so they must follow the
    // moved point together with asObj and asC.
    as->reportObj = as->asObj;
    as->feasL1 = slqpGetFeasErr1(ctx, as->asC);
    std::copy(ctx->pre_c, ctx->pre_c + ctx->pre_m, ctx->pre_cSaved);
  }
  std::copy(as->asX, as->asX + n, ctx->pre_x);
  // The incumbent is kept in the application's space, so the point, rows and objective are all
  // mapped back before the test.
  presolveXPreToApp(ctx, as->asX, ctx->x);
  presolveCPreToApp(ctx, ctx->pre_c, ctx->c);
  misqpCheckIncumbent(ctx, ctx->x, ctx->c, presolveObjPreToApp(ctx, as->asObj));
  misqpPrintIter(ctx);
  return 0;
}

}  // namespace

// Largest violation over the rows whose constraint type is 1. Rows without a constraint behind
// them (negative rowToCon) are passed over, and the result is 0 when there are no types or no such
// rows.
double getLinearFeasErrInf(UM_context* ctx, const double* rowValues) {
  ActiveSetState* as = ctx->as;
  double v = 0.0;
  const int numEq = ctx->pclass.pre_numEqCons;
  for (int i = 0; i < numEq + as->asNumIneqRows; ++i) {
    const int con = as->rowToCon[i];
    if (con < 0 || ctx->pre_cTypes == nullptr || ctx->pre_cTypes[con] != 1) continue;
    // Equalities come first and count on both sides; inequalities read as value >= 0 and count
    // only when negative. An equality at 0.1 and an inequality at -0.3 give 0.3, while an
    // inequality at 0.3 adds nothing.
    v = std::max(v, i < numEq ? std::fabs(rowValues[i]) : std::max(0.0, -rowValues[i]));
  }
  return v;
}

// Finds the rows that the full step dFull would newly violate, and how far one may go along seg
// from the Cauchy values linCC before such an inequality reaches zero. Returns the number of rows
// found, with flags set to 1 for them. out and work are scratch and output arrays of asNumRows
// entries.
int32_t determineNewViolations(UM_context* ctx, const double* /*dC*/, const double* seg, const double* dFull,
                               const double* linCC, double* out, double* work, int32_t* flags, double* maxViol,
                               double* alphaViol) {
  ActiveSetState* as = ctx->as;
  const int numEq = ctx->pclass.pre_numEqCons;
  const int R = as->asNumRows;
  linearise(as, as->asC, dFull, out);
  std::fill(work, work + R, 0.0);
  // Rate of change of each row along seg, used below for the distance to its zero.
  for (nnzint k = 0; k < as->asJacNnzUsed; ++k) work[as->asJacRow[k] - 1] += as->asJacVal[k] * seg[as->asJacCol[k] - 1];
  *maxViol = 0.0;
  *alphaViol = 1.0;
  int32_t count = 0;
  const double tol = as->asFeasTol;
  for (int i = 0; i < R; ++i) {
    flags[i] = 0;
    // Working rows are handled by the step itself, and rows already in the violated set carry a
    // penalty term, so neither can be a new violation.
    if (as->workRowPos[i] != 0 || as->violatedSet[i] != 0) continue;
    if (i < numEq) {
      if (std::fabs(out[i]) > tol) {
        flags[i] = 1;
        *maxViol = std::max(*maxViol, std::fabs(out[i]));
        ++count;
      }
    } else if (out[i] < -tol) {
      flags[i] = 1;
      *maxViol = std::max(*maxViol, -out[i]);
      ++count;
      // A row at 2 in linCC that falls at rate -5 reaches zero at 2/5 = 0.4 of the segment. A row
      // already at or below zero leaves no room, hence 0. New equality violations are counted but
      // do not shorten the fraction.
      if (work[i] < 0.0) *alphaViol = linCC[i] > 0.0 ? std::min(*alphaViol, -linCC[i] / work[i]) : 0.0;
    }
  }
  *alphaViol = std::max(*alphaViol, 0.0);
  return count;
}

// Undoes a QP step whose predicted merit change is an increase. Returns 0 when the iteration
// should restart at the same point and 1 when it should end as a rejection.
int slqpQpNonDescent(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  ctx->penaltyParam = as->iterPenalty;
  // Outside MISQP this flag is what breaks the cycle: with it cleared, stageIterationStart turns
  // the QP step off and takes the active-set step from the same iterate.
  as->stepAccepted = 0;
  if (as->misqpMode == 0) return 0;
  // In MISQP the iteration would restart with the same data and the same
  // step: the step counts as rejected, so the radii shrink.
  as->misqpNonDescent += 1;
  as->trialPending = 0;
  as->qpStepTaken = 0;
  as->ratio = -1.0;
  return 1;
}

// Resets the penalty, the radii and the stall counters to their starting values. The iterate is
// left alone, so the run goes on from the current point with fresh globalisation data.
void restartInitialize(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  const double rootN = std::sqrt(static_cast<double>(ctx->pre_n));
  as->restartPending = 1;
  as->numRestarts += 1;
  if (ctx->outlev > opt::outlev::Summary && ctx->debug == opt::debug::Problem)
    ulm_printf(ctx, "Performing restart %d of %d...\n", as->numRestarts, ctx->eff.restarts);
  as->itersSinceRestart = 0;
  ctx->penaltyParam = ctx->initpenalty;
  as->iterPenalty = ctx->initpenalty;
  as->infeasStallCount = 0;
  // With n = 100 and delta = 1 the trust radius is 10, and the LP radius below is lpRadiusFactor *
  // 10 / 10. The root of n thus cancels, and the LP radius, a per-component size, does not grow
  // with the dimension.
  as->trustRadius = rootN * ctx->delta;
  as->lpTrustRadius = as->lpRadiusFactor * as->trustRadius / rootN;
  as->penaltyIncreaseReq = 0;
  as->penaltyDecreaseCount = 0;
}

// Hands the accepted iterate to the user callback or the new-point file. Returns 1 when the
// callback answers anything but 1, which ends the solve. A callback takes precedence over writing
// files.
int slqpNewpoint(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  UMPresolve* rec = presolveRecord(ctx);
  std::copy(as->asX, as->asX + ctx->pre_n, ctx->pre_x);
  ctx->pre_obj = as->reportObj;
  // The callback and the file work on application arrays, so the presolved problem is unfolded
  // first and must be folded again before returning.
  presolveUntransform(ctx, rec);
  int r = 0;
  if (ctx->newpoint == opt::newpoint::User || ctx->newptCallback != nullptr) {
    if (callbackForNewPoint(ctx, ctx, ctx->x, ctx->lambda, ctx->obj, ctx->c, ctx->objGrad, ctx->jac,
                            ctx->parentUserData) != 1)
      r = 1;
  } else if (ctx->newpoint == opt::newpoint::Saveone || ctx->newpoint == opt::newpoint::Saveall) {
    writeNewPoint(ctx, 0);
  }
  // Runs after a refused callback too, because the caller then writes the last iterate into the
  // presolved arrays.
  presolveTransform(ctx, rec);
  return r;
}

// Closes the solve on every way out of the loop. In MISQP with an incumbent the incumbent is the
// answer, whatever the last iterate was, and the return code is adjusted to it.
void slqpFinished(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  if (as != nullptr && as->misqpMode && ctx->mipResult.incumbentExists) {
    const double f = presolveObjPreToApp(ctx, as->reportObj);
    // The sense matters: objGoal 1 makes a smaller value the worse one. When minimising with f =
    // 99 the margin is 100 * 1e-4 = 0.01, so an incumbent at 98.98 counts as better and one at
    // 98.995 does not. The test decides just the message; the incumbent is restored either way.
    const bool worse = ctx->modelHdr.objGoal == 1 ? f < ctx->mipResult.incumbentObj - (std::fabs(f) + 1.0) * 1e-4
                                                  : f > ctx->mipResult.incumbentObj + (std::fabs(f) + 1.0) * 1e-4;
    if (!ctx->curPointFeasible || worse) ulm_printf(ctx, "MISQP restoring best incumbent point.\n");
    slqpRestoreBest(ctx);
    // The returned point is feasible, so a code that says infeasible would contradict it. Each
    // limit or stall code maps to its feasible twin first; what remains between -200 and -299 then
    // becomes the exhausted-but-feasible code.
    const int rc = ctx->returnCode;
    if (rc == UM_RC_ITER_LIMIT_INFEAS)
      ctx->returnCode = UM_RC_ITER_LIMIT_FEAS;
    else if (rc == UM_RC_FEVAL_LIMIT_INFEAS)
      ctx->returnCode = UM_RC_FEVAL_LIMIT_FEAS;
    else if (rc == UM_RC_TIME_LIMIT_INFEAS)
      ctx->returnCode = UM_RC_TIME_LIMIT_FEAS;
    else if (rc == UM_RC_INFEAS_XTOL)
      ctx->returnCode = UM_RC_FEAS_XTOL;
    else if (rc == UM_RC_INFEAS_NO_IMPROVE)
      ctx->returnCode = UM_RC_FEAS_NO_IMPROVE;
    else if (rc == UM_RC_MIP_EXH_INFEAS || rc == UM_RC_MIP_SOLVE_LIMIT_INFEAS || rc == UM_RC_MIP_NODE_LIMIT_INFEAS ||
             (rc <= -200 && rc >= -299))
      ctx->returnCode = UM_RC_MIP_EXH_FEAS;
  }
  if (as != nullptr && ctx->slqpDebugFiles != nullptr) {
    UMSlqpDebugState& d = ctx->slqpDebugFiles->state;
    d.totalLpSolves = as->numLPSolves;
    d.totalLpIters = static_cast<int32_t>(as->numLPIters);
    d.totalIqpSolves = as->numIQPSolves;
    d.totalIqpIters = static_cast<int32_t>(as->numIQPIters);
    d.extraLpPenalty = as->numExtraLPSolvesPenalty;
    d.extraLpItersPenalty = static_cast<int32_t>(as->numExtraLPItersPenalty);
    d.extraLpCauchy = as->numExtraLPSolvesCauchy;
    d.extraLpItersCauchy = static_cast<int32_t>(as->numExtraLPItersCauchy);
    d.totalEqpSolves = as->numEqpSolves;
    d.analyses = as->numAugAnalyses;
    d.factorizations = as->numAugFactors;
  }
  closeSlqpDebugFiles(ctx);
  ctx->requestCode = ULM_REQ_FINISHED;
}

namespace {

// Far out after feasible iterates: the model has feasible points, and rows
// that read as violated out there only rounded past their bounds.
bool roundingFarOut(const UM_context* ctx) {
  // Near 1e16 neighbouring doubles are 2 apart, so a row residual far above any feasibility
  // tolerance can be pure rounding.
  return ctx->as->wasFeasible && !ctx->isMipNodeSubproblem && ctx->x != nullptr &&
         maxAbs(ctx->n, ctx->x) >= kFarOutEntry;
}

// The loop of one active-set solve: the sizes and work arrays of the solve,
// and one member per stage of an iteration that returns the next stage.
class ActiveSetLoop {
 public:
  // Reads its sizes from the active-set state, so it can be built only after slqpInitialize has
  // succeeded. The extra element in each vector keeps data() valid when n or the row count is
  // zero.
  explicit ActiveSetLoop(UM_context* c)
      : ctx(c),
        as(c->as),
        n(c->pre_n),
        R(as->asNumRows),
        numEq(c->pclass.pre_numEqCons),
        numIneq(as->asNumIneqRows),
        crossover(c->run.inCrossover != 0),
        misqp(as->misqpMode != 0),
        hd(static_cast<size_t>(n) + 1),
        cd(static_cast<size_t>(R) + 1),
        rowWork(static_cast<size_t>(R) + 1),
        rowWork2(static_cast<size_t>(R) + 1),
        dFull(static_cast<size_t>(n) + 1),
        dLP(as->lpSol) {}

  Stage start();
  // Runs one stage and returns the next; Exit leads to itself.
  Stage step(Stage stage);
  void finish();

 private:
  Stage stageIterationStart();
  Stage stageSubproblem();
  Stage stageFactor();
  Stage stageNormalStep();
  Stage stageCauchyStep();
  Stage stageEqpGradient();
  Stage stageEqpStep();
  Stage stageTotalStep();
  Stage stagePredict();
  Stage stageProject();
  Stage stageEvaluate();
  Stage stageDecide();
  Stage stageReject();
  Stage stageEndIteration();
  Stage stageLoopEnd();
  void updateRadiiAndCounts();
  void testAndReport();
  void writeDebugRecord();
  void keepAcceptedPoint();
  bool newPointStops();
  bool restartOrEnd(Stage* next);
  void updatePenaltyAndRestarts();

  // Members are initialised in the order declared here: as has to precede the row counts read
  // through it, and n and R have to precede the vectors they size.
  UM_context* const ctx;
  ActiveSetState* const as;
  const int n;
  const int R;
  const int numEq;
  const int numIneq;
  const bool crossover;
  const bool misqp;
  std::vector<double> hd, cd, rowWork, rowWork2, dFull;
  // An alias of lpSol and not a copy, so it shows the newest LP or QP step at once.
  const double* const dLP;
  // Set in stageSubproblem and cleared at each iteration start. While set, lambdaPre already holds
  // the multipliers of the step, and testAndReport must not compute them again.
  bool lpIteration = false;  // the LP step is the whole step (LP problem)
  // Set by stageLoopEnd. finish() uses it to tell a finished loop from an early Exit, which still
  // has to put the last accepted iterate back.
  bool normalEnd = false;
};

// MISQP rounds the start point and may stop at once at a feasible incumbent.
Stage ActiveSetLoop::start() {
  Stage stage = Stage::IterationStart;
  if (misqp) {
    if (misqpStart(ctx) != 0) stage = Stage::Exit;
    if (ctx->mip_terminate == opt::mip_terminate::Feasible && ctx->mipResult.incumbentExists) {
      ctx->returnCode = UM_RC_MIP_TERM_FEAS;
      stage = Stage::Exit;
    }
  }
  return stage;
}

Stage ActiveSetLoop::step(Stage stage) {
  switch (stage) {
    case Stage::IterationStart:
      return stageIterationStart();
    case Stage::Subproblem:
      return stageSubproblem();
    case Stage::Factor:
      return stageFactor();
    case Stage::NormalStep:
      return stageNormalStep();
    case Stage::CauchyStep:
      return stageCauchyStep();
    case Stage::EqpGradient:
      return stageEqpGradient();
    case Stage::EqpStep:
      return stageEqpStep();
    case Stage::TotalStep:
      return stageTotalStep();
    case Stage::Predict:
      return stagePredict();
    case Stage::Project:
      return stageProject();
    case Stage::Evaluate:
      return stageEvaluate();
    case Stage::Decide:
      return stageDecide();
    case Stage::Reject:
      return stageReject();
    case Stage::EndIteration:
      return stageEndIteration();
    case Stage::LoopEnd:
      return stageLoopEnd();
    case Stage::Exit:
      break;
  }
  return Stage::Exit;
}

Stage ActiveSetLoop::stageIterationStart() {
  // Kept because the subproblems may steer the penalty; a refused or rejected step goes back to
  // this value.
  as->iterPenalty = ctx->penaltyParam;
  as->eqpCalls = 0;
  as->finalLpAllowed = 1;
  as->eqpCGIters = 0;
  // The mark that stays when no conjugate-gradient solve follows; stageTotalStep adds CG counts
  // only when it has changed.
  as->eqpStatus = kCgNotRun;
  as->misqpNonDescent = 0;
  lpIteration = false;
  // QP steps refused over and over (a child QP unbounded or unsolved at
  // every iteration, each at the price of a whole nested solve) end: the
  // run goes on with the steps of the active-set method alone.
  const bool qpSteps = sqp(ctx) && as->sqpEnabled && as->qpRefusedRun < kMaxRefusedQpSteps;
  // A QP step is tried after an accepted step, and in MISQP at every iteration. After a rejection
  // elsewhere the next branch falls back to the active-set step at the same point, since the same
  // QP would give the same step.
  if (qpSteps && (as->stepAccepted || misqp)) {
    as->qpFallback = 0;
    as->qpStepMode = 1;
    as->qpStepTaken = 1;
  } else if (qpSteps) {
    // Reads the mode of the refused attempt, so it has to come before the mode is cleared.
    as->qpFallback = as->qpStepMode;
    // Puts back the LP penalty mode that the QP attempt had switched off further down.
    if (as->qpStepMode == 1 && (ctx->pclass.isLP || as->qpPenalty == 0)) as->lpPenaltyMode = 1;
    as->qpStepMode = 0;
    as->qpStepTaken = 0;
  } else {
    as->qpFallback = 0;
    as->qpStepMode = 0;
    as->qpStepTaken = 0;
  }
  // No rows and no QP step means there is nothing for an LP to decide, so the iteration goes
  // straight to the factorization with an empty working set.
  if (ctx->pclass.isUnconstrained && as->qpStepMode == 0) {
    emptyWorkingSet(ctx);
    return Stage::Factor;
  }
  // Once the linear rows hold within act_lpfeastol, LPnoLinPenaltyInit prepares an LP without
  // penalty terms for them. The order of the tests matters: it has side effects and may run only
  // when all the conditions before it hold.
  if (ctx->act_lppenalty == opt::act_lppenalty::Dynamic && as->lpPenaltyMode == 1 && !crossover &&
      ctx->pclass.pre_numLinEqCons + ctx->pclass.pre_numLinIneqCons > 0 &&
      getLinearFeasErrInf(ctx, as->asC) < ctx->act_lpfeastol && LPnoLinPenaltyInit(ctx) != 0) {
    return Stage::Exit;
  }
  // Only an accepted step moves asX, so after a rejection the QP can use the Hessian already
  // there.
  if (as->qpStepMode == 1 && as->stepAccepted) {
    // Before the first iteration there are no active-set multipliers yet, so the Hessian of the
    // Lagrangian starts from the presolved ones.
    if (ctx->stats.numIters == 0) slqpLambdaTransformFromPre(ctx, ctx->pre_lambda, as->asLambda);
    if (slqpComputeH(ctx, 1, EVALH, as->asX, as->asLambda, ctx->pre_hess) == 1) {
      return Stage::Exit;
    }
    as->qpShiftDivisor = qpShiftDivisor(as);
    // A divisor of 100 gives a shift of 1e-10. It is set for the KKT system formed on the next
    // line and then cleared, because stageEqpStep takes a positive value as the sign that a QP
    // step still needs an EQP solve.
    as->hessRegularization = 1e-8 / as->qpShiftDivisor;
    slqpKKTform(ctx, 1, 1, as->hessRegularization);
    as->hessRegularization = 0.0;
    if (ctx->pclass.isLP || as->qpPenalty == 0) as->lpPenaltyMode = 0;
  }
  // Sets up the LP once per iteration. The parametric repeats re-enter at stageSubproblem and have
  // their own set-up, so they do not pass here.
  LPinitialize(ctx, as->lpPenaltyMode);
  return Stage::Subproblem;
}

Stage ActiveSetLoop::stageSubproblem() {
  // In vertexMode 1 no LP is solved. Its step is set to zero, and stageTotalStep later uses the
  // normal step in place of the Cauchy step.
  if (as->vertexMode != 1) {
    if (LPstepModule(ctx) != 0) {
      return Stage::Exit;
    }
  } else {
    std::fill(as->lpSol, as->lpSol + n, 0.0);
    as->lpStepNorm = as->lpStepNormInf = 0.0;
  }
  // Tested again because stageIterationStart has already sent this case away: arriving here with
  // the mode at 0 means the QP step was given up since then.
  if (ctx->pclass.isUnconstrained && as->qpStepMode == 0) {
    emptyWorkingSet(ctx);
    return Stage::Factor;
  }
  workingset(ctx);
  // For a linear program the LP solution is the whole step, so the factorization, Cauchy and EQP
  // stages are left out and the trial goes directly to projection.
  if (ctx->pclass.isLP && as->vertexMode == 0) {
    lpIteration = true;
    for (int j = 0; j < n; ++j) as->trialX[j] = as->asX[j] + dLP[j];
    // Taken now, while the working set and the LP duals match this step; after acceptance the
    // result is copied to pre_lambda.
    lambdaToPre(ctx, as->lambdaPre);
    std::copy(dLP, dLP + n, as->totalStep);
    as->trialPending = 1;
    as->socAllowed = 0;
    as->stepKind = 2;
    // No model is evaluated for an LP step. A prediction of 1 is positive, so the ratio simply
    // takes the value of the actual reduction.
    as->predRed = 1.0;
    as->stepInfeasPred = 0.0;
    as->stepNorm = as->lpStepNorm;
    as->stepNormInf = as->lpStepNormInf;
    as->cauchyAlpha = 1.0;
    as->lineSearchTrials = 0;
    return Stage::Project;
  }
  if (as->numWorkingRows > 0)
    computeMatrixRowNorms2(ctx, 1, as->numWorkingRows, as->wJacNnz, as->wJacVals, as->wJacRows, as->wJacVars,
                           as->workRowNorms);
  return Stage::Factor;
}

Stage ActiveSetLoop::stageFactor() {
  // The augmented system has one row per variable and one per working row: 5 variables and 3
  // working rows give order 8. The right-hand side in stageNormalStep is sized from it.
  as->sysDim = n + as->numWorkingRows;
  nnzint nnz = 0;
  slqpAUGform(ctx, 0, n, 0, as->numWorkingRows, &nnz);
  slqpAUGfactor(ctx, 0);
  return Stage::NormalStep;
}

// The steps depend on one another in order: the normal step gives the linearised rows, these give
// the violated set, the set gives the l1 gradient, the gradient gives the multipliers, and the
// multipliers enter the Hessian.
Stage ActiveSetLoop::stageNormalStep() {
  if (!ctx->pclass.isUnconstrained || as->qpStepMode) {
    // A QP step already accounts for the rows, so it serves as the normal step and no separate one
    // is computed.
    if (sqp(ctx) && as->qpStepTaken == 1) {
      std::copy(dLP, dLP + n, as->normalStep);
      as->normalStepNorm = norm2(n, as->normalStep);
    } else {
      slqpNormalStep(ctx);
    }
  } else {
    std::fill(as->normalStep, as->normalStep + n, 0.0);
    as->normalStepNorm = 0.0;
  }
  linearise(as, as->asC, as->normalStep, as->linCNormal);
  std::copy(as->linCNormal, as->linCNormal + R, as->linCWork);
  violatedSetCompute(numEq, numIneq, as->workRowPos, as->violatedSet, as->linCNormal, as->asFeasTol);
  slqpForml1G(ctx, n, R, as->asJacNnzUsed, as->asJacVal, ctx->penaltyParam, as->asJacRow, as->asJacCol, as->asGrad,
              as->l1Grad, as->violatedSet, numEq, numIneq, rowWork.data());
  {
    std::vector<double> rhs(static_cast<size_t>(as->sysDim) + 1);
    double norm = 0.0;
    computeLambdaAS(ctx, as->l1Grad, rhs.data(), as->asLambda, &norm);
  }
  // The point is still asX, but the multipliers are new, and the Hessian of the Lagrangian depends
  // on both.
  if (slqpComputeH(ctx, 0, EVALH, as->asX, as->asLambda, ctx->pre_hess) == 1) {
    return Stage::Exit;
  }
  return Stage::CauchyStep;
}

Stage ActiveSetLoop::stageCauchyStep() {
  if (slqpCauchyStep(ctx) != 0) {
    return Stage::Exit;
  }
  // Parametric mode may ask for another LP, which repeats the stages from the subproblem to here.
  // The flag is tested again after LPparametricInit because that call can clear it, and then the
  // iteration goes on with the step it has.
  if (as->parametricLp && as->parametricState == 1 && as->parametricContinue) {
    LPparametricInit(ctx);
    if (as->parametricContinue) {
      return Stage::Subproblem;
    }
  }
  return Stage::EqpGradient;
}

Stage ActiveSetLoop::stageEqpGradient() {
  if (ctx->pclass.isUnconstrained) {
    std::copy(as->asC, as->asC + R, as->linCCauchy);
    as->violatedSetChanges = 0;
    std::copy(as->asGrad, as->asGrad + n, as->l1Grad);
  } else {
    // At the full LP step the linearised rows are those the LP stage left in lpLinC. A shortened
    // Cauchy step needs them computed anew.
    if (as->cauchyAlpha < 1.0)
      linearise(as, as->asC, as->cauchyStep, as->linCCauchy);
    else
      std::copy(as->lpLinC, as->lpLinC + R, as->linCCauchy);
    as->violatedSetChanges = violatedSetDiff(ctx, as->violatedSet, as->linCCauchy);
    // The violated set at the Cauchy point can differ from the one at the normal step, so the
    // gradient is formed again before the EQP gradient is built from it.
    slqpForml1G(ctx, n, R, as->asJacNnzUsed, as->asJacVal, ctx->penaltyParam, as->asJacRow, as->asJacCol, as->asGrad,
                as->l1Grad, as->violatedSet, numEq, numIneq, rowWork.data());
  }
  if (slqpFormGeqp(ctx, n, ctx->pre_nnzH, ctx->pre_hess, ctx->pre_hessIndexVars1, nullptr, ctx->pre_hessIndexVars2,
                   as->normalStep, as->l1Grad, as->eqpGrad) != 0) {
    return Stage::Exit;
  }
  // With degenerate rows in the working set a QP step goes without its EQP refinement.
  as->eqpSkip = (as->qpStepMode == 1 && as->numDegenerate > 0) ? 1 : 0;
  return Stage::EqpStep;
}

Stage ActiveSetLoop::stageEqpStep() {
  const bool qpStep = sqp(ctx) && as->qpStepTaken == 1;
  if (!qpStep) {
    const double d2 = as->trustRadius * as->trustRadius;
    const double n2 = as->normalStepNorm * as->normalStepNorm;
    if (d2 < n2) {
      if (ctx->debug == opt::debug::Problem)
        ulm_printf(ctx, "Error: normdN > Delta. normdN=%e, Delta=%e\n", as->normalStepNorm, as->trustRadius);
    } else {
      // The EQP step gets what the normal step leaves of the trust region, as the other leg of a
      // right triangle: radius 5 and normal step 3 leave sqrt(25 - 9) = 4. A normal step longer
      // than the radius leaves eqpRadius as it was.
      as->eqpRadius = std::sqrt(d2 - n2);
    }
    if (ctx->debug == opt::debug::Problem && ctx->timers != nullptr) startTimer(ctx->timers, 21);
  }
  as->eqpCalls += 1;
  as->eqpStarted = 1;
  as->augIllConditioned = 0;
  // The negated comparison also catches a NaN shift and treats it as no shift. In both cases the
  // refinement is a zero step.
  if ((as->qpStepMode == 1 && !(as->hessRegularization > 0.0)) || as->eqpSkip == 1) {
    // EQPsolve does not run on this branch, so the flag is cleared here; the test below would
    // otherwise read a value from an earlier solve.
    as->eqpSkipped = 0;
    as->eqpStepDone = 0;
    std::fill(as->eqpStep, as->eqpStep + n, 0.0);
    as->eqpStepNorm = 0.0;
  } else {
    as->eqpStepDone = 1;
    if (EQPsolve(ctx) != 0) {
      return Stage::Exit;
    }
    zeroNonFinite(n, as->eqpStep);
  }
  // A QP step is close to the solution of its subproblem already, so a refinement shorter than
  // 1e-6 is dropped instead of costing its own trial.
  if (as->qpStepTaken == 1) {
    if (as->eqpSkipped || as->eqpStepNorm < 1e-6) {
      as->eqpStepDone = 0;
      std::fill(as->eqpStep, as->eqpStep + n, 0.0);
      as->eqpStepNorm = 0.0;
    }
  } else if (as->augIllConditioned) {
    as->augRegCount += 1;
    UMSlqpDebugFiles* files = ctx->slqpDebugFiles;
    if (files != nullptr && ctx->outlev > opt::outlev::None && files->files[ULM_DBG_AS_SUMM] != nullptr &&
        as->augSolver != nullptr)
      std::fprintf(files->files[ULM_DBG_AS_SUMM], "*** Ill-conditioned: pivot = %e, regularize_aug = %d\n",
                   as->augSolver->control.pivotTol, as->augRegCount);
  } else {
    as->augRegCount = 0;
  }
  return Stage::TotalStep;
}

Stage ActiveSetLoop::stageTotalStep() {
  if (as->eqpStatus != kCgNotRun) {
    if (ctx->debug == opt::debug::Problem && ctx->timers != nullptr) stopTimer(ctx->timers, 21);
    // CG iterations spent on refining a QP step are left out of the totals.
    if (as->qpStepTaken == 0) {
      as->iterCGIters += as->eqpCGIters;
      as->cgItersSinceAccept += as->eqpCGIters;
      ctx->stats.numCGiters += as->eqpCGIters;
    }
  }
  // No LP was solved, so the normal step becomes the start of the segment and the EQP step the
  // segment itself.
  if (as->vertexMode == 1) {
    std::copy(as->normalStep, as->normalStep + n, as->cauchyStep);
    std::copy(as->eqpStep, as->eqpStep + n, as->eqpSegment);
  } else if (as->eqpStepDone) {
    // The segment runs from the Cauchy point to the full step, so that Cauchy plus segment equals
    // normal plus EQP. With components 1 (normal), 3 (EQP) and 2 (Cauchy) it is 2, and 2 + 2 = 1 +
    // 3. In QP mode the start is the QP step and the EQP step is the whole segment.
    for (int j = 0; j < n; ++j)
      as->eqpSegment[j] = as->qpStepMode == 1 ? as->eqpStep[j] : as->normalStep[j] + as->eqpStep[j] - as->cauchyStep[j];
  } else {
    std::fill(as->eqpSegment, as->eqpSegment + n, 0.0);
  }
  // Sets eqpTruncAlpha, the usable fraction of the segment, so it must follow the segment and
  // precede every use of that fraction below.
  EQPtruncateStep(ctx);
  double maxViol = 0.0, alphaViol = 1.0;
  // In QP mode a fraction of zero leaves nothing of the refinement, so the step is the QP step
  // alone.
  if (as->qpStepMode == 1 && as->eqpTruncAlpha <= 0.0) {
    as->eqpStepDone = 0;
    as->numNewViolations = 0;
  } else if (as->eqpStepDone && R > 0) {
    for (int j = 0; j < n; ++j) dFull[j] = as->normalStep[j] + as->eqpStep[j];
    as->numNewViolations = determineNewViolations(ctx, as->cauchyStep, as->eqpSegment, dFull.data(), as->linCCauchy,
                                                  rowWork.data(), rowWork2.data(), as->newViolations, &maxViol,
                                                  &alphaViol);
    // A QP step is not traded for a refinement that breaks rows it satisfied: a single new
    // violation discards the whole EQP part. Active-set steps keep theirs and leave the balance to
    // the line search.
    if (as->qpStepMode == 1 && as->numNewViolations > 0) {
      as->eqpStepDone = 0;
      std::fill(as->eqpStep, as->eqpStep + n, 0.0);
      std::fill(as->eqpSegment, as->eqpSegment + n, 0.0);
    }
  } else {
    as->numNewViolations = 0;
  }
  // The truncation enters once: here in the EQP step itself with scale 1, in the other modes
  // through eqpScale with the step unscaled.
  if (as->vertexMode == 1) {
    as->eqpScale = 1.0;
    for (int j = 0; j < n; ++j) as->eqpStep[j] *= as->eqpTruncAlpha;
  } else {
    as->eqpScale = as->eqpTruncAlpha;
  }
  // A QP step takes the truncated refinement in full; other steps let the line search choose
  // eqpAlpha.
  if (sqp(ctx) && as->qpStepTaken == 1) {
    as->eqpAlpha = as->eqpScale;
  } else if (EQPlineSearch(ctx) != 0) {
    return Stage::Exit;
  }
  slqpTotalStep(ctx);
  zeroNonFinite(n, as->totalStep);
  // Keeps x + step inside the bounds: at x = 3 with upper bound 4 a component of 2.5 becomes 1. It
  // comes before the norms, so that they measure the step really tried.
  if (honourBounds(ctx))
    for (int j = 0; j < n; ++j)
      as->totalStep[j] = std::min(std::max(as->totalStep[j], ctx->pre_xLoBnds[j] - as->asX[j]),
                                  ctx->pre_xUpBnds[j] - as->asX[j]);
  setStepNorms(ctx);
  as->trialPending = 1;
  as->lineSearchTrials = 0;
  as->socNorm = 0.0;
  // Second-order correction makes up for constraint curvature, so it is pointless without rows or
  // with linear rows alone. The flag allows one correction per step; stageReject clears it.
  as->socAllowed = (as->socRule != 0 && R > 0 && !ctx->pclass.allConsLinear) ? 1 : 0;
  // 1 is a full EQP step, 2 a step without an EQP part and 4 a partial one. Later trials of the
  // same iteration use 3 for a correction, 5 for the QP step alone and 6 for a line-search point.
  as->stepKind = std::fabs(as->eqpAlpha - 1.0) <= 1e-15 ? 1 : (std::fabs(as->eqpAlpha) <= 1e-15 ? 2 : 4);
  // Keeps the derivatives of the current iterate as the old half of the quasi-Newton pair before
  // an accepted trial replaces them. After a rejection the iterate is the same and the earlier
  // copy still fits.
  if (ctx->useQuasiNewton && as->stepAccepted == 1) {
    if (as->qnGradSaved != nullptr) std::copy(ctx->pre_objGrad, ctx->pre_objGrad + n, as->qnGradSaved);
    if (as->qnJacSaved != nullptr) std::copy(ctx->pre_jac, ctx->pre_jac + ctx->pre_nnzJ, as->qnJacSaved);
  }
  return Stage::Predict;
}

Stage ActiveSetLoop::stagePredict() {
  // The first trial of a QP iteration is judged by the prediction for the QP step alone, even if
  // totalStep has an EQP part. Line-search trials use their own shortened step.
  const double* step = (as->qpStepMode == 1 && as->lineSearchTrials == 0) ? dLP : as->totalStep;
  if (slqpMeritPred(ctx, n, R, ctx->pre_nnzH, as->asJacNnzUsed, ctx->penaltyParam, step, as->asGrad, ctx->pre_hess,
                    ctx->pre_hessIndexVars1, nullptr, ctx->pre_hessIndexVars2, as->asJacVal, as->asJacRow, as->asJacCol,
                    as->asC, numEq, numIneq, &as->predRed, hd.data(), cd.data(), &as->stepLinFeasible) != 0) {
    return Stage::Exit;
  }
  // cd holds the linearised rows at the step: an infeasibility of 3 now and 0.5 there predicts a
  // gain of 2.5.
  as->stepInfeasPred = as->feasL1 - slqpGetFeasErr1(ctx, cd.data());
  // A QP step predicted to raise the merit function is refused before an evaluation is spent on
  // it. The margin of 1e-8 lets rounding pass, so -1e-9 goes on. Crossover limited to one
  // iteration tries the step regardless.
  if (as->predRed < -1e-8 && as->qpStepMode == 1 && !(crossover && ctx->bar_maxcrossit <= 1)) {
    return slqpQpNonDescent(ctx) == 1 ? Stage::EndIteration : Stage::IterationStart;
  }
  for (int j = 0; j < n; ++j) as->trialX[j] = as->asX[j] + as->totalStep[j];
  return Stage::Project;
}

// Full steps, LP steps, corrections, line-search points and MISQP restarts all pass here before
// evaluation, so no route can skip the bounds or the rounding of integer variables.
Stage ActiveSetLoop::stageProject() {
  if (honourBounds(ctx)) clipToBounds(ctx, as->trialX);
  if (misqp) misqpCheckVars(ctx, 1, n, ctx->pre_xTypes, ctx->pre_xLoBnds, ctx->pre_xUpBnds, as->trialX);
  return Stage::Evaluate;
}

Stage ActiveSetLoop::stageEvaluate() {
  if (slqpComputeFC(ctx, as->trialX, &as->trialObj, as->trialC) != 0) {
    return Stage::Exit;
  }
  as->fcEvalsSinceAccept += 1;
  // In MISQP a row at or beyond -bndrange makes the trial unusable, and it is treated like a point
  // where the model could not be evaluated.
  if (misqp)
    for (int i = 0; i < R; ++i)
      if (as->trialC[i] <= -ctx->bndrange) ctx->inEvalCallback = 0;
  const double nu = ctx->penaltyParam;
  // Without usable values there is no merit to compare, and the negative ratio marks the trial as
  // a failure for the radius update.
  if (ctx->inEvalCallback == 0) {
    as->actualRed = -1.0;
    as->ratio = -1.0;
    as->acceptedWithoutDecrease = 0;
  } else {
    as->trialFeasL1 = slqpGetFeasErr1(ctx, as->trialC);
    // The merit is the objective plus penalty times l1 infeasibility: objective 3, infeasibility
    // 0.5 and penalty 10 give 8.
    as->meritX = as->feasL1 * nu + as->asObj;
    as->meritTrial = as->trialFeasL1 * nu + as->trialObj;
    // The slope at the iterate is needed once per iteration. Corrections and line-search trials
    // start from the same point, so they keep the first value.
    if (as->lineSearchTrials == 0 && as->stepKind != 3)
      as->meritSlope0 = meritDirectDeriv(ctx, dLP, rowWork.data(), nu);
    as->actualRed = slqpMeritAred(numEq, numIneq, as->asC, as->trialC, nu, as->asObj, as->trialObj);
    // When both reductions are at rounding level their quotient is noise, and it could reject a
    // step at the solution. It counts as perfect agreement instead, while the counter is at most
    // 4, so that a run cannot go on this way without end.
    if (std::fabs(as->predRed) < 10.0 * kEps && std::fabs(as->actualRed) < 10.0 * kEps && as->numTinyReductions <= 4) {
      as->ratio = 1.0;
      as->numTinyReductions += 1;
    } else {
      // Dividing by a negative prediction would let two increases look like success: -2 / -4 is
      // 0.5. Such trials get -1 instead.
      as->ratio = as->predRed > 0.0 ? as->actualRed / as->predRed : -1.0;
    }
    // Close to a solution a tiny step may fail the ratio test through rounding. It passes if the
    // merit rises by less than a relative 1e-8, which is 1e-6 at a merit of 100, and at most while
    // fewer than 5 such steps are counted.
    const double e = std::max(ctx->absFeasError, ctx->run.absOptError);
    if (as->ratio < 1e-8 && (e < 1e-4 || e < (ctx->run.optErrorScale + 1.0) * 1e-6) &&
        as->stepNorm < (as->xNorm + 1.0) * 1e-4 && as->meritTrial < as->meritX + std::fabs(as->meritX) * 1e-8 &&
        as->numAcceptedWithoutDecrease < 5) {
      as->numAcceptedWithoutDecrease += 1;
      as->acceptedWithoutDecrease = 1;
    } else {
      as->acceptedWithoutDecrease = 0;
    }
  }
  return Stage::Decide;
}

Stage ActiveSetLoop::stageDecide() {
  const bool ok = ctx->inEvalCallback != 0;
  // Apart from the ratio, some steps pass regardless of merit: restarts, whose jump need not lower
  // it, steps below rounding size, pure LP steps, and a crossover limited to a single iteration.
  // None of them passes without a usable evaluation.
  const bool accept = ok && (as->ratio >= 1e-8 || (misqp && as->restartPending) || as->misqpRestartPending ||
                             as->acceptedWithoutDecrease || as->stepNorm < 2.0 * kEps ||
                             (ctx->pclass.isLP && as->vertexMode == 0) || (crossover && ctx->bar_maxcrossit < 2));
  if (!accept) {
    return Stage::Reject;
  }
  // Cleared so that a negative code seen after the derivative evaluation belongs to that
  // evaluation.
  ctx->returnCode = 0;
  forgetFDErrorBounds(ctx);
  // Derivatives are computed after the decision, so rejected trials cost function values alone.
  // Crossover does not stop on a failure here; it falls through to the code test below.
  if (slqpComputeGA(ctx, as->trialX, as->asGrad, &as->gradNormInf, as->asJacVal) != 0 && !crossover) {
    if (ctx->returnCode == 0) ctx->returnCode = UM_RC_EVAL_ERR;
    return Stage::Exit;
  }
  if (ctx->returnCode >= 0) {
    slqpStepAccept(ctx);
    if (ctx->useQuasiNewton) {
      as->qnPairPending = 1;
      // The previous derivatives are handed over from the copies made in stageTotalStep, because
      // the evaluation above has produced those of the new point.
      if (ctx->qnPrevObjGrad != nullptr && as->qnGradSaved != nullptr)
        std::copy(as->qnGradSaved, as->qnGradSaved + n, ctx->qnPrevObjGrad);
      if (ctx->qnPrevJac != nullptr && as->qnJacSaved != nullptr)
        std::copy(as->qnJacSaved, as->qnJacSaved + ctx->pre_nnzJ, ctx->qnPrevJac);
    }
    // Done after slqpStepAccept so that the multipliers of the LP solution stand.
    if (lpIteration) std::copy(as->lambdaPre, as->lambdaPre + ctx->pre_m + n, ctx->pre_lambda);
    return Stage::EndIteration;
  }
  as->actualRed = -1.0;
  as->ratio = -1.0;
  as->acceptedWithoutDecrease = 0;
  // Marks the trial as unusable, which keeps stageReject from trying a correction at it.
  ctx->inEvalCallback = 0;
  if (crossover) {
    // Crossover gives up: the interior-point result and code stand
    // (the evaluations moved the presolved point).
    as->crossoverNoProgress = 1;
    slqpRestoreBest(ctx);
    ctx->returnCode = ctx->run.crossoverBarrierCode;
    return Stage::LoopEnd;
  }
  return Stage::Reject;
}

Stage ActiveSetLoop::stageReject() {
  // Each way on from a rejection costs another evaluation, so the limit is tested here before one
  // is chosen. A maxfevals of 0 or less means no limit.
  if (ctx->maxfevals > 0 && ctx->stats.numFCevals >= ctx->maxfevals) {
    ctx->returnCode = ctx->curPointFeasible ? UM_RC_FEVAL_LIMIT_FEAS : UM_RC_FEVAL_LIMIT_INFEAS;
    iterateToPresolved(ctx);
    return Stage::Exit;
  }
  // First fallback for a QP step: drop the refinement and try the QP step alone. Clearing
  // eqpStepDone lets this happen once. It goes to projection and not to prediction because predRed
  // was already computed for the QP step alone.
  if (as->qpStepMode == 1 && as->eqpStepDone && as->lpStepNorm > 1e-16) {
    as->eqpAlpha = 0.0;
    as->eqpStepDone = 0;
    std::fill(as->eqpStep, as->eqpStep + n, 0.0);
    std::fill(as->eqpSegment, as->eqpSegment + n, 0.0);
    std::copy(dLP, dLP + n, as->totalStep);
    setStepNorms(ctx);
    for (int j = 0; j < n; ++j) as->trialX[j] = as->asX[j] + as->totalStep[j];
    as->stepKind = 5;
    return Stage::Project;
  }
  if (as->socAllowed == 1) {
    const bool ruleOk = as->socRule == 1 || (as->socRule == 2 && std::fabs(as->eqpAlpha - 1.0) <= 1e-15 &&
                                             std::fabs(as->eqpTruncAlpha - 1.0) <= 1e-15);
    // Merit got worse although the objective did not rise, so the loss comes from the rows, which
    // is the case a correction can mend. Rule 2 asks in addition for a full, untruncated EQP step.
    if (ctx->inEvalCallback != 0 && ruleOk && as->actualRed < 0.0 && as->asObj >= as->trialObj) {
      // Cleared before the call, so that the return to this stage after a failed correction goes
      // on to the next fallback.
      as->socAllowed = 0;
      if (slqpSOCstep(ctx) != 0) return Stage::Reject;  // starts over without a correction
      if (honourBounds(ctx))
        for (int j = 0; j < n; ++j)
          as->socStep[j] = std::min(std::max(as->socStep[j], ctx->pre_xLoBnds[j] - as->trialX[j]),
                                    ctx->pre_xUpBnds[j] - as->trialX[j]);
      as->socNorm = norm2(n, as->socStep);
      for (int j = 0; j < n; ++j) as->trialX[j] += as->socStep[j];
      as->stepKind = 3;
      return Stage::Project;
    }
    as->socAllowed = 0;
  }
  // Last fallback for a QP step outside MISQP: shorter multiples of it. slqpLSalpha counts the
  // trials through its argument, which is what ends this cycle at linesearch_maxtrials. The step
  // has changed, so it goes back to prediction.
  if (as->lineSearchTrials < ctx->linesearch_maxtrials && sqp(ctx) && !misqp && as->qpStepTaken == 1) {
    double ratioOut = 0.0;
    double alpha = as->cauchyAlpha;
    slqpLSalpha(ctx, ctx->eff.linesearch, as->lineSearchKind, as->trustRadius, as->stepNorm, as->meritX,
                as->meritSlope0, as->meritTrial, &as->lineSearchTrials, &ratioOut, &alpha);
    as->cauchyAlpha = alpha;
    for (int j = 0; j < n; ++j) as->totalStep[j] = alpha * dLP[j];
    setStepNorms(ctx);
    as->stepKind = 6;
    return Stage::Predict;
  }
  ctx->penaltyParam = as->iterPenalty;
  as->stepAccepted = 0;
  as->trialPending = 0;
  as->qpRegDivisor = 1.0;
  as->qpFlatKnown = 0;
  // The QP step has failed for good: the iteration starts over from the same point with the
  // active-set step. The radii stay, since stageEndIteration is not passed.
  if (as->qpStepMode == 1 && !misqp) {
    return Stage::IterationStart;
  }
  as->qpStepTaken = 0;
  return Stage::EndIteration;
}

// Reached after accepted and rejected steps alike. The order matters: the termination test
// supplies the errors and multipliers stored with the best point, that point is kept before the
// user's new-point step can stop the run, and restarts are decided before the penalty changes.
Stage ActiveSetLoop::stageEndIteration() {
  updateRadiiAndCounts();
  testAndReport();
  if (ctx->debug == opt::debug::Problem && ctx->slqpDebugFiles != nullptr) writeDebugRecord();
  keepAcceptedPoint();
  if (newPointStops()) return Stage::Exit;
  Stage next = Stage::IterationStart;
  if (restartOrEnd(&next)) return next;
  updatePenaltyAndRestarts();
  return Stage::IterationStart;
}

// The trust-region update and the iteration counts.
void ActiveSetLoop::updateRadiiAndCounts() {
  // updatedelta takes the old radii by value and writes the new ones in place, so the old values
  // are put aside first.
  as->savedLpTrustRadius = as->lpTrustRadius;
  as->savedEqpRadius = as->eqpRadius;
  as->savedTrustRadius = as->trustRadius;
  as->savedIntTrustRadius = as->intTrustRadius;
  updatedelta(ctx, n, as->stepAccepted, &as->lpTrustRadius, &as->trustRadius, as->vertexMode, as->ratio, as->stepNorm,
              as->stepNormInf, as->cauchyStepNormInf, as->savedLpTrustRadius, as->savedTrustRadius, as->cauchyAlpha,
              as->intStepNormInf, as->savedIntTrustRadius, &as->intTrustRadius);
  // numIters counts accepted steps alone, while the minor count below also includes rejected ones.
  if (as->stepAccepted) {
    ctx->stats.numIters += 1;
    as->itersSinceRestart += 1;
    if (crossover) as->numCrossoverIters += 1;
    as->misqpRestartPending = 0;
  }
  ctx->stats.numMinorIters += 1;
  if (crossover) as->numCrossoverMinorIters += 1;
}

// The multipliers of the iterate, the termination test and the iteration
// line (in MISQP the incumbent test and its line).
void ActiveSetLoop::testAndReport() {
  // An LP iteration has its multipliers from stageSubproblem; for other steps they are derived
  // here from the current working set.
  if (!lpIteration) lambdaToPre(ctx, as->lambdaPre);
  std::copy(as->lambdaPre, as->lambdaPre + ctx->pre_m + n, ctx->pre_lambda);
  slqpCheckTerminate(ctx);

  if (!misqp) {
    const bool lineDue = ctx->outlev > opt::outlev::Iter10 ||
                         (ctx->outlev == opt::outlev::Iter10 && ctx->stats.numIters % 10 == 0);
    if (lineDue && as->stepAccepted) {
      const int counters[2] = {ctx->stats.numIters, ctx->stats.numFCevals};
      printIter(ctx, ctx->outlev, counters, as->cgItersSinceAccept, 1, as->reportObj, ctx->absFeasError,
                ctx->run.absOptError, as->stepNorm);
    }
  } else {
    std::copy(as->asX, as->asX + n, ctx->pre_x);
    presolveXPreToApp(ctx, as->asX, ctx->x);
    presolveCPreToApp(ctx, ctx->pre_cSaved, ctx->c);
    misqpCheckIncumbent(ctx, ctx->x, ctx->c, presolveObjPreToApp(ctx, as->reportObj));
    misqpPrintIter(ctx);
    if (ctx->mip_terminate == opt::mip_terminate::Feasible && ctx->mipResult.incumbentExists) {
      ctx->returnCode = UM_RC_MIP_TERM_FEAS;
      ctx->requestCode = ULM_REQ_FINISHED;
    }
  }
}

// The iteration's record in the debug files.
void ActiveSetLoop::writeDebugRecord() {
  UMSlqpDebugState& d = ctx->slqpDebugFiles->state;
  d.accepted = as->stepAccepted;
  d.obj = as->reportObj;
  d.primFeas = ctx->absFeasError;
  d.dualFeas = as->optErrDual;
  d.comp = as->optErrCompl;
  d.cgIters = as->iterCGIters;
  d.ared = as->actualRed;
  d.pred = as->predRed;
  d.dNorm = as->stepNorm;
  d.nu = ctx->penaltyParam;
  d.misqpMode = as->misqpMode;
  // The radii in the record are those already updated for the next iteration; the step lengths and
  // norms belong to the step just tried.
  d.deltaLP = as->lpTrustRadius;
  d.alphaLP = as->cauchyAlpha;
  d.dLPNorm = as->lpStepNorm;
  d.dNNorm = as->normalStepNorm;
  d.deltaEQP = as->eqpRadius;
  d.alphaEQP = as->eqpAlpha;
  d.dEQPNorm = as->eqpStepNorm;
  d.delta = as->trustRadius;
  d.dSOCNorm = as->socNorm;
  d.stepType = as->stepKind;
  printDebugIterAS(ctx, ctx->slqpDebugFiles);
}

// An accepted point becomes the best point so far (outside MISQP and
// crossover).
void ActiveSetLoop::keepAcceptedPoint() {
  // Cleared after the debug record has read it, and also after a rejection, since it counts a
  // single iteration.
  as->iterCGIters = 0;
  if (as->stepAccepted) {
    as->cgItersSinceAccept = 0;
    as->fcEvalsSinceAccept = 0;
    if (!misqp && !crossover) {
      std::copy(as->asX, as->asX + n, ctx->pre_x);
      ctx->pre_obj = as->reportObj;
      std::copy(ctx->pre_cSaved, ctx->pre_cSaved + ctx->pre_m, ctx->pre_c);
      std::copy(ctx->pre_lambdaSaved, ctx->pre_lambdaSaved + ctx->pre_m + n, ctx->pre_lambda);
      // The best point is stored in application form, so the solution is unfolded for the two
      // calls below and folded again afterwards. The presolved arrays must hold the iterate before
      // this.
      presolveUntransform(ctx, presolveRecord(ctx));
      storeBestSolution(ctx, ctx->x, ctx->lambda, ctx->c, ctx->objGrad, ctx->jac, ctx->absFeasError,
                        ctx->run.absOptError, presolveObjPreToApp(ctx, as->reportObj));
      slqpHoldBest(ctx);
      presolveTransform(ctx, presolveRecord(ctx));
    }
  }
}

// The new-point step of an accepted iterate; true when it ends the solve.
bool ActiveSetLoop::newPointStops() {
  if ((ctx->newpoint != opt::newpoint::None || ctx->newptCallback != nullptr) && as->stepAccepted) {
    // The request code is lent to the callback and put back afterwards. Without that a finish
    // requested by the termination test would be lost, as restartOrEnd reads it next.
    const int32_t saved = ctx->requestCode;
    ctx->requestCode = NEWPOINT;
    if (slqpNewpoint(ctx) == 1) {
      iterateToPresolved(ctx);
      return true;
    }
    // In a QP subproblem the objective and gradient may be different after the new-point step, so
    // the active-set copies are taken again from the presolved arrays.
    if (ctx->isQpSubproblem) {
      as->asObj = ctx->pre_obj;
      std::copy(ctx->pre_objGrad, ctx->pre_objGrad + n, as->asGrad);
      as->gradNormInf = maxAbs(n, as->asGrad);
    }
    ctx->requestCode = saved;
  }
  return false;
}

// A restart after a failed end or the end of the loop: true with the stage
// in *next; MISQP may restart from its best point.
bool ActiveSetLoop::restartOrEnd(Stage* next) {
  if (misqp) {
    if (ctx->requestCode == ULM_REQ_FINISHED) {
      *next = Stage::LoopEnd;
      return true;
    }
    if (as->misqpRescaled) as->misqpRescaled = 0;
    // The jump to the best point is dressed up as a trial step, so that projection, evaluation and
    // acceptance handle it like any other. The pending restart flag makes stageDecide accept it
    // even if the merit rises.
    if (as->restartPending && as->misqpBestX != nullptr) {
      if (ctx->useQuasiNewton && ctx->pre_hess != nullptr) {
        double factor = 1.0;
        misqpRescaleB(ctx, n, ctx->pre_hess, as->gradNormInf, &factor);
      }
      presolveXAppToPre(ctx, as->misqpBestX, as->trialX);
      for (int j = 0; j < n; ++j) as->totalStep[j] = as->trialX[j] - as->asX[j];
      setStepNorms(ctx);
      as->stepInfeasPred = 0.0;
      as->trialPending = 1;
      misqpRestart(ctx);
      *next = Stage::Project;
      return true;
    }
  } else {
    const int rc = ctx->returnCode;
    const bool restartable = !crossover && as->numRestarts < ctx->eff.restarts;
    if (restartable) as->restartPending = 0;
    // No restart far out after feasible iterates: its trust region falls
    // below the iterate's rounding unit there, and the claim is read below.
    if (restartable && rc <= -200 && rc >= -202 && ctx->absFeasError > 1e-4 &&
        ctx->app_numNonlinEq + ctx->app_numNonlinIneq >= 1 && ctx->pclass.convexity != 1 && !roundingFarOut(ctx)) {
      // Wipes the failed end completely: a finished request left in place would stop the loop at
      // the next check.
      ctx->returnCode = 0;
      as->stopOptimal = 0;
      ctx->requestCode = 1;
      restartInitialize(ctx);
      *next = Stage::IterationStart;
      return true;
    }
    if (ctx->requestCode == ULM_REQ_FINISHED) {
      *next = Stage::LoopEnd;
      return true;
    }
  }
  return false;
}

// Penalty update, the restarts of a stalled infeasible run or of the
// restart interval, and the check whether the next LP may be skipped.
void ActiveSetLoop::updatePenaltyAndRestarts() {
  // A changed penalty means a different merit function, for which the old radii say little. The LP
  // radius keeps the same relation as at a restart: with n = 4 it is half of lpRadiusFactor.
  if (penaltyUpdate(ctx) != 0) {
    as->trustRadius = 1.0;
    as->lpTrustRadius = as->lpRadiusFactor / std::sqrt(static_cast<double>(n));
    as->penaltyIncreaseReq = 0;
  }
  if (!misqp && !crossover && as->stepAccepted && as->numRestarts < ctx->eff.restarts) {
    // Needs a clearly infeasible nonlinear model whose linearised rows cannot be met either, plus
    // a sign that the LP makes no progress. With lpFeasL1 = 9 a best reduction under 10 * 1e-5 =
    // 1e-4 counts as none.
    const bool stuckInfeasible = !ctx->curPointFeasible && as->lpLinFeasible == 0 && ctx->absFeasError > 0.1 &&
                                 ctx->app_numNonlinEq + ctx->app_numNonlinIneq >= 1 &&
                                 (as->lpMaxInfeasReduction < (as->lpFeasL1 + 1.0) * 1e-5 || as->lpTrustRadius < 1e-5);
    if (stuckInfeasible || (ctx->restarts_maxit > 0 && as->itersSinceRestart >= ctx->restarts_maxit))
      restartInitialize(ctx);
  }
  // Comes last, so that it sees the radii and penalty the next iteration will use.
  LPskipCheck(ctx);
}

Stage ActiveSetLoop::stageLoopEnd() {
  // At this level lines appear at multiples of ten, so a run ending at iteration 47 last printed
  // at 40. This prints the final one, and a run ending at 50 is not printed twice.
  if (ctx->stats.numIters > 0 && !misqp && ctx->outlev == opt::outlev::Iter10 && ctx->stats.numIters % 10 != 0) {
    const int counters[2] = {ctx->stats.numIters, ctx->stats.numFCevals};
    printIter(ctx, ctx->outlev, counters, as->cgItersSinceAccept, 1, as->reportObj, ctx->absFeasError,
              ctx->run.absOptError, as->stepNorm);
  }
  normalEnd = true;
  // After a failed crossover the presolved arrays hold the restored interior-point result, and
  // copying the iterate would overwrite it.
  if (!as->crossoverNoProgress) {
    iterateToPresolved(ctx);
  } else if (ctx->outlev > opt::outlev::Summary) {
    if (as->numCrossoverIters < ctx->bar_maxcrossit)
      ulm_printf(ctx, "Crossover mode unable to improve solution.\n");
    else
      ulm_printf(ctx, "Crossover mode unable to improve solution within %d iteration%s", ctx->bar_maxcrossit,
                 ctx->bar_maxcrossit < 2 ? ".\n" : "s.\n");
  }
  return Stage::Exit;
}

// Settles which point is returned and refines the return code. The iterate is left out where
// another point is the answer: the interior-point result after a failed crossover, or the MISQP
// incumbent that slqpFinished restores.
void ActiveSetLoop::finish() {
  const bool iterateReturned = !as->crossoverNoProgress && !(misqp && ctx->mipResult.incumbentExists);
  // An early exit returns the last accepted point, never a rejected trial.
  if (!normalEnd && iterateReturned) iterateToPresolved(ctx);
  // A run that failed at an infeasible point whose objective ran past the
  // range: the penalty function falls without end while the rows stay
  // violated, so the model has no feasible point or is unbounded.
  const int rc = ctx->returnCode;
  // The range test is made on the application's objective, so the presolved value is mapped back
  // first.
  const double f = presolveObjPreToApp(ctx, as->reportObj);
  const bool pastRange = pastObjectiveRange(ctx, f);
  if (!misqp && !ctx->isMipNodeSubproblem && ctx->curPointFeasible == 0 && pastRange &&
      (rc == UM_RC_EVAL_ERR || rc == UM_RC_ITER_LIMIT_INFEAS || rc == UM_RC_INFEAS_XTOL ||
       rc == UM_RC_INFEAS_NO_IMPROVE))
    ctx->returnCode = UM_RC_UNBOUNDED_OR_INFEAS;
  // So for a stall, an infeasibility claim or the iteration limit far out
  // after feasible iterates: the model has feasible points, and out there
  // the rows only rounded past their bounds.
  if (!misqp && ctx->curPointFeasible == 0 && roundingFarOut(ctx) &&
      (rc == UM_RC_INFEAS_XTOL || rc == UM_RC_INFEAS_NO_IMPROVE || rc == UM_RC_INFEASIBLE ||
       rc == UM_RC_ITER_LIMIT_INFEAS))
    ctx->returnCode = UM_RC_UNBOUNDED_OR_INFEAS;
}

}  // namespace

// A failed or already finished set-up returns before the loop is built. Otherwise finish() must
// precede slqpFinished, whose MISQP adjustment of the code and point has the last word.
void slqpMain(UM_context* ctx) {
  if (slqpInitialize(ctx) == 0 || ctx->requestCode == ULM_REQ_FINISHED) return;
  ActiveSetLoop loop(ctx);
  Stage stage = loop.start();
  while (stage != Stage::Exit) stage = loop.step(stage);
  loop.finish();
  slqpFinished(ctx);
}
