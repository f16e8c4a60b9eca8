// Stop test, multiplier repairs and trust-region update of the active-set
// method.
#include "activeset/as_termination.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "core/debug_files.h"
#include "core/numeric_constants.h"
#include "core/objective_sense.h"
#include "core/option_values.h"
#include "core/print.h"
#include "core/timers.h"
#include "linalg/measures.h"
#include "linalg/vector_kernels.h"
#include "eval/fd_error_control.h"
#include "presolve/presolve.h"
#include "presolve/presolve_record.h"
#include "presolve/user_stationarity.h"
#include "barrier/mpec.h"
#include "activeset/activeset_state.h"
#include "activeset/as_aug_system.h"
#include "activeset/as_lp_multipliers.h"
#include "activeset/as_misqp.h"
#include "activeset/as_multipliers.h"
#include "activeset/as_working_set.h"

namespace {

constexpr double kEps = kMachineEpsilon;

// Objective values in the user's terms: f is worse than ref by more than tol.
bool worseBy(const UM_context* ctx, double f, double ref, double tol) {
  return maximising(ctx) ? f < ref - tol : f > ref + tol;
}

// The optimality error of the presolved problem at asX with multipliers lam
// (adjusted in place); MPEC terms folded in.
double optError(UM_context* ctx, double* lam, const double* c, double* dual, double* comp) {
  ActiveSetState* as = ctx->as;
  std::vector<double> work(static_cast<size_t>(ctx->pre_n) + 1);
  double e = getOpterr(ctx, 0, ctx->pre_n, ctx->pre_m, ctx->pre_nnzJ, lam, ctx->pre_jac, ctx->pre_jacIndexVars,
                       ctx->pre_jacIndexCons, ctx->pre_objGrad, ctx->pre_cBndTypes, ctx->pre_cLoBnds,
                       ctx->pre_cUpBnds, ctx->pre_xBndTypes, ctx->pre_xLoBnds, ctx->pre_xUpBnds, as->asX, c,
                       work.data(), dual, comp);
  if (ctx->pclass.isMPEC) {
    // The pair rows' multipliers come from the Lagrangian gradient left in work.
    std::vector<double> pairLambda(static_cast<size_t>(ctx->pre_numCompCons) + 1, 0.0);
    *dual = mpecDualFeas(ctx, as->asX, pairLambda.data(), work.data());
    *comp = std::max(*comp, mpecCompError(ctx, as->asX, pairLambda.data()));
    e = std::max(*dual, *comp);
  }
  return e;
}

// The largest violation of the user's point, each row and bound against its
// own tolerance: feastol of the row's size (1, its bound, the sum of its
// terms' sizes |a_ij x_j|), at most feastolabs. The method's own test is
// against the start point's infeasibility, which lets a far-off start pass a
// point that violates a small row by many times that row's tolerance.
double userFeasExcess(const UM_context* ctx) {
  if (ctx->x == nullptr || ctx->modelHdr.feasTolsSet) return 0.0;
  const double range = ctx->bndrange;
  std::vector<double> size(static_cast<size_t>(ctx->m), 1.0);
  if (ctx->c != nullptr && ctx->jac != nullptr && ctx->jacIndexCons != nullptr && ctx->jacIndexVars != nullptr) {
    std::vector<double> sum(static_cast<size_t>(ctx->m), 0.0);
    for (nnzint k = 0; k < ctx->app_nnzJ; ++k)
      sum[ctx->jacIndexCons[k]] += std::fabs(ctx->jac[k] * ctx->x[ctx->jacIndexVars[k]]);
    for (int i = 0; i < ctx->m; ++i) size[i] = std::max(1.0, sum[i]);
  }
  double worst = 0.0;
  auto item = [&](double v, double lo, double up, double own) {
    double excess = 0.0;
    if (lo > -range && lo - v > 0.0)
      excess = (lo - v) / std::min(ctx->feastol * std::max(own, std::fabs(lo)), ctx->feastolabs);
    if (up < range && v - up > 0.0)
      excess = (v - up) / std::min(ctx->feastol * std::max(own, std::fabs(up)), ctx->feastolabs);
    worst = std::max(worst, excess);
  };
  if (ctx->c != nullptr)
    for (int i = 0; i < ctx->m; ++i) item(ctx->c[i], ctx->cLoBnds[i], ctx->cUpBnds[i], size[i]);
  for (int j = 0; j < ctx->n; ++j) item(ctx->x[j], ctx->xLoBnds[j], ctx->xUpBnds[j], 1.0);
  return worst;
}

// Stationarity of the point in the user's units: the Lagrangian gradient
// against opttol of max(1, |grad f|inf), or opttolabs if smaller (a ratio
// of 1 or less: met). The method's own measure is that of the scaled
// problem, whose objective factor comes from the start point's gradient:
// near the answer a scaled residual below opttol can stand for many times
// opttol of the user's. A model with neither rows nor bounds is measured as
// the method measures it, relative to the objective's size as well (capped
// by the start point's gradient), per unit of x: a point run out along a
// ray, |f| growing with it, does not pass. An LP has its own test against
// its costs; cone and complementarity terms have their own measures. Its
// second value is the residual over opttol of max(that scale, |f| /
// max(1, |x|)): how near optimal a held point is on the objective's own
// scale, its value per unit of x. Its third is the largest residual over a
// tenth of max(that floor, the sizes of its own variable's terms): above 1
// the terms of that variable cancel by less than a digit, and it is plainly
// unbalanced, whatever the other gradients (a steep square's gradient
// scales its own variable, not the unit slope of another that nothing
// balances).
struct StationarityExcess {
  double toTolerance = 0.0;
  double toObjective = 0.0;
  double unbalanced = 0.0;
};
StationarityExcess userStationarityExcess(const UM_context* ctx, const double* xPre, double f) {
  if (ctx->pclass.isLP || ctx->run.numCones > 0 || ctx->pre_numCompCons > 0 || ctx->pre_objGrad == nullptr ||
      ctx->pre_lambda == nullptr)
    return {};
  for (int i = 0; i < ctx->pre_m; ++i)
    if (ctx->pre_cBndTypes[i] == 5 || ctx->pre_cBndTypes[i] == 6) return {};
  // Presolved objective units per user unit, and each variable's scale.
  const double toUser = std::fabs(presolveObjPreToApp(ctx, 1.0));
  const bool scaledX = ctx->scale != opt::scale::No && ctx->pre_xScaleFactors != nullptr;
  double gradNorm = 0.0, size = 1.0;
  for (int j = 0; j < ctx->pre_n; ++j) {
    const double d = scaledX ? std::fabs(ctx->pre_xScaleFactors[j]) : 1.0;
    gradNorm = std::max(gradNorm, std::fabs(ctx->pre_objGrad[j]) * toUser / d);
    size = std::fmax(size, std::fabs(xPre[j]) * d);
  }
  // Variables presolve removed have a gradient of their own.
  if (ctx->objGrad != nullptr && ctx->xAppToPre != nullptr && ctx->presolveRec != nullptr)
    for (int j = 0; j < ctx->n; ++j)
      if (ctx->xAppToPre[j] < 0) gradNorm = std::max(gradNorm, std::fabs(ctx->objGrad[j]));
  double floor = 1.0;
  bool userUnconstrained = ctx->m == 0 && ctx->xBndTypes != nullptr;
  for (int j = 0; j < ctx->n && userUnconstrained; ++j) userUnconstrained = ctx->xBndTypes[j] == 0;
  if (userUnconstrained) floor = std::max(floor, std::min(std::fabs(f) / size, ctx->as->gradNormInf0 * toUser));
  const double dualScale = std::max(floor, gradNorm);
  const UserStationarity st = presolveUserStationarity(ctx, xPre);
  return {st.residual / std::min(ctx->opttol * dualScale, ctx->opttolabs),
          st.residual / (ctx->opttol * std::max(dualScale, std::fabs(f) / size)),
          userResidualToOwnTerms(st, floor) / kUnbalancedShare};
}

// How far the objective may be from the Lagrangian's value, in the user's
// units: the sum over rows and bounds of |multiplier| times the distance to
// the bound its sign belongs to, against opttol of max(1, |f|) (a ratio of
// 1 or less: met). Feasibility and complementarity met item by item still
// leave f off by that sum: a row violated within feastol but with a large
// multiplier puts f below the optimum by their product, a multiplier on a
// slack item puts it above. The products are the same in the presolved
// problem's units, up to the objective's factor. An LP, cone and
// complementarity terms have their own tests, as for stationarity.
double userObjectiveGapExcess(const UM_context* ctx, const double* xPre, const double* cPre, const double* lam,
                              double f) {
  if (ctx->pclass.isLP || ctx->run.numCones > 0 || ctx->pre_numCompCons > 0 || lam == nullptr || cPre == nullptr)
    return 0.0;
  const int m = ctx->pre_m, n = ctx->pre_n;
  for (int i = 0; i < m; ++i)
    if (ctx->pre_cBndTypes[i] == 5 || ctx->pre_cBndTypes[i] == 6) return 0.0;
  const double range = ctx->bndrange;
  double gap = 0.0;
  auto item = [&](double v, double lo, double up, double g) {
    if (g == 0.0) return;
    // A negative multiplier belongs to the lower bound; a wrong sign is
    // the dual test's to judge.
    const double b = g < 0.0 ? lo : up;
    if (std::fabs(b) >= range) return;
    gap += std::fabs(g) * std::fabs(v - b);
  };
  for (int i = 0; i < m; ++i) item(cPre[i], ctx->pre_cLoBnds[i], ctx->pre_cUpBnds[i], lam[i]);
  for (int j = 0; j < n; ++j) item(xPre[j], ctx->pre_xLoBnds[j], ctx->pre_xUpBnds[j], lam[m + j]);
  const double toUser = std::fabs(presolveObjPreToApp(ctx, 1.0));
  return gap * toUser / std::min(ctx->opttol * std::max(1.0, std::fabs(f)), ctx->opttolabs);
}

// A point held as the answer is replaced by a later one only when that one
// cuts its excess over the user-unit test by a tenth.
constexpr double kHoldProgress = 0.9;

// The objective changed by at most ftol of its own size. An absolute floor
// (ftol (|f| + 1)) would call a change of 1e-15 a stall on an objective of
// 1e-4, whose rounding is some 1e-20: the method is still cutting it, and
// whether such a step counts is left to the last bits of its sums.
bool objectiveStalled(double f, double fPrev, double ftol) {
  return std::fabs(f - fPrev) <= ftol * std::max(std::fabs(f), std::fabs(fPrev));
}

bool timeLimitReached(const UM_context* ctx) {
  if (ctx->timers == nullptr) return false;
  return cpuTimeReached(ctx->timers, ULM_CT_SOLVE, ctx->maxtimecpu) ||
         static_cast<double>(getElapsedTime(ctx->timers, ULM_WT_SOLVE)) >= ctx->maxtime_real;
}

void debugSummary(UM_context* ctx, const char* text) {
  UMSlqpDebugFiles* files = ctx->slqpDebugFiles;
  if (ctx->debug != opt::debug::Problem || ctx->outlev <= opt::outlev::None || files == nullptr) return;
  FILE* f = files->files[ULM_DBG_AS_SUMM];
  if (f != nullptr) std::fputs(text, f);
}

}  // namespace

void slqpRestoreBest(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  double feas = 0.0, opt = 0.0, obj = 0.0;
  restoreBestSolution(ctx, &feas, &opt, &obj, ctx->x, ctx->lambda, ctx->c, ctx->objGrad, ctx->jac);
  ctx->obj = obj;
  // The errors go with the point: the final report describes the point returned.
  ctx->absFeasError = feas;
  ctx->run.absOptError = opt;
  presolveTransform(ctx, presolveRecord(ctx));
  std::copy(ctx->pre_x, ctx->pre_x + ctx->pre_n, as->asX);
  as->reportObj = ctx->pre_obj;
}

namespace {

// One stop test of the active-set method, one member per phase: the error
// measures of the point, its feasibility and history, the MISQP restart
// candidate, infeasibility and small-step detection, the verdict, the
// finite-difference rules, and MISQP's restarts and incumbent.
class StopTest {
 public:
  StopTest(UM_context* c, int p)
      : ctx(c),
        as(c->as),
        pass(p),
        n(c->pre_n),
        accepted(as->stepAccepted == 1),
        usePre(c->presolveRec != nullptr),
        minor(c->stats.numMinorIters >= 1),
        f(presolveObjPreToApp(c, as->reportObj)),
        tolF(std::min(c->run.feasErrorScale * c->feastol, c->feastolabs)),
        cNow(accepted ? c->pre_c : c->pre_cSaved) {}

  void measureErrors();
  void trackFeasibility();
  void noteRestartCandidate();
  void detectInfeasibility();
  void countSmallSteps();
  void decide();
  void finiteDifferenceRules();
  void upgradeNearOptimal();
  bool misqpRetry();
  void misqpKeepIncumbent();

 private:
  bool measureFeasibility();
  void measureOptimality();
  bool smallStep(double tol) const;
  void acceptOptimal();
  void reachFstop();
  void lpVerdict();
  void limitVerdict();
  void generalVerdict();
  int byFeasibility(int feasCode, int infeasCode) const { return feasible ? feasCode : infeasCode; }
  int limitCode() const { return byFeasibility(UM_RC_ITER_LIMIT_FEAS, UM_RC_ITER_LIMIT_INFEAS); }
  bool iterLimit() const {
    return ctx->stats.numIters >= ctx->eff.maxit ||
           (ctx->run.inCrossover && as->numCrossoverIters >= ctx->bar_maxcrossit);
  }
  bool fevalLimit() const { return ctx->maxfevals > 0 && ctx->stats.numFCevals >= ctx->maxfevals; }
  bool unbounded() const { return pastObjectiveRange(ctx, f); }

  UM_context* const ctx;
  ActiveSetState* const as;
  const int pass;                 // 1 for an iteration's first test, more after a multiplier repair
  const int n;                    // variables of the presolved problem
  const bool accepted;            // the trial point was accepted
  const bool usePre;              // a presolve record exists
  const bool minor;               // at least one minor iteration was made
  const double f;                 // objective at the point, user's terms
  const double tolF;              // feasibility tolerance
  const double* const cNow;       // pre_m: row values of the point tested
  double tolO = 0.0;              // optimality tolerance
  bool gradResolved = false;      // the quadratic terms' gradient rounds within tolO
  bool feasible = false;          // the point is feasible
  bool restartCandidate = false;  // MISQP: the point calls for a restart from the best one
  double dNorm = 0.0;             // norm of the total step
  bool infeasible = false;        // the model looks infeasible from here
  double fPrev = 0.0;             // objective of the previous point, user's terms
  bool bothFeasible = false;      // this and the previous point are feasible
};

// Feasibility errors of the point; true when an unconstrained model's
// optimality error is its gradient alone.
bool StopTest::measureFeasibility() {
  if (ctx->pclass.isUnconstrained) {
    ctx->run.optErrorScale = std::max(1.0, std::min(std::fabs(as->asObj), as->gradNormInf0));
    if (!accepted) return false;
    ctx->absFeasError = 0.0;
    as->preFeasError = 0.0;
    as->userFeasExcess = 0.0;
    ctx->run.absOptError = maxAbs(n, as->asGrad);
    as->optErrDual = ctx->run.absOptError;
    as->optErrCompl = 0.0;
    as->multiplierSource = 0;
    return true;
  }
  if (!accepted) return false;
  // ctx->x and ctx->c hold the user's point of the last evaluation, the
  // accepted one (with the values presolve rebuilds).
  ctx->run.optErrorScale = std::max(1.0, as->gradNormInf);
  double ve = 0.0, ce = 0.0;
  ctx->absFeasError = getFeaserr(ctx, ctx->n, ctx->m, ctx->x, ctx->xLoBnds, ctx->xUpBnds, ctx->c, ctx->cLoBnds,
                                 ctx->cUpBnds, &ve, &ce);
  as->userFeasExcess = userFeasExcess(ctx);
  as->preFeasError = usePre ? getFeaserr(ctx, n, ctx->pre_m, as->asX, ctx->pre_xLoBnds, ctx->pre_xUpBnds, ctx->pre_c,
                                         ctx->pre_cLoBnds, ctx->pre_cUpBnds, &ve, &ce)
                            : ctx->absFeasError;
  if (ctx->pclass.isMPEC) {
    const double v = mpecFeasError(ctx, as->asX);
    ctx->absFeasError = std::max(ctx->absFeasError, v);
    as->preFeasError = std::max(as->preFeasError, v);
  }
  return false;
}

// The optimality error with the best of the multiplier estimates: the
// method's own, and after a minor iteration the LP's and the active set's.
void StopTest::measureOptimality() {
  ctx->run.absOptError = optError(ctx, ctx->pre_lambda, cNow, &as->optErrDual, &as->optErrCompl);
  as->multiplierSource = 0;
  if (minor && ctx->pre_m + n > 0) {
    slqpLambdaTransformToPre(ctx, as->asX, 1, n, as->asNumRows, ctx->pre_m, ctx->penaltyParam, as->lambdaPreWork,
                             as->conToRow, ctx->pre_cBndTypes, as->violatedSet, as->boundStatus, as->asLambda,
                             as->asLambdaPre, as->lpLambdaPre, as->lpRowDual, as->lpReducedCost);
    double* sources[2] = {as->lpLambdaPre, as->asLambdaPre};
    for (int k = 0; k < 2; ++k) {
      double d = 0.0, c = 0.0;
      const double e = optError(ctx, sources[k], cNow, &d, &c);
      if (e < ctx->run.absOptError) {
        ctx->run.absOptError = e;
        as->optErrDual = d;
        as->optErrCompl = c;
        std::copy(sources[k], sources[k] + ctx->pre_m + n, ctx->pre_lambda);
        as->multiplierSource = k == 0 ? 3 : 4;
      }
    }
  }
  if (!ctx->pclass.isUnconstrained) std::copy(ctx->pre_lambda, ctx->pre_lambda + ctx->pre_m + n, ctx->pre_lambdaSaved);
}

void StopTest::measureErrors() {
  as->penaltyIncreaseReq = 0;
  if (!measureFeasibility()) measureOptimality();
  tolO = std::min(ctx->run.optErrorScale * ctx->opttol, ctx->opttolabs);
  gradResolved = presolveQuadGradRounding(ctx) < tolO;
}

// The objective history, the point's feasibility and the run of feasible
// iterations; a feasibility problem is optimal at any feasible point.
void StopTest::trackFeasibility() {
  if (accepted) {
    as->objHistoryMax = ctx->stats.numIters > 100 ? maxAbs(100, as->objHistory) : -DBL_MAX;
    for (int i = 99; i > 0; --i) as->objHistory[i] = as->objHistory[i - 1];
    as->objHistory[0] = as->reportObj;
  }

  as->prevPointFeasible = ctx->curPointFeasible;
  if (accepted) {
    ctx->curPointFeasible = ctx->pclass.isUnconstrained
                                ? 1
                                : isFeasible(ctx, ctx->n, ctx->m, ctx->x, ctx->xLoBnds, ctx->xUpBnds, ctx->absFeasError,
                                             tolF, ctx->c, ctx->cLoBnds, ctx->cUpBnds);
  }
  feasible = ctx->curPointFeasible != 0;
  as->numFeasibleIters = feasible ? as->numFeasibleIters + 1 : 0;
  if (feasible && accepted) as->wasFeasible = 1;

  if (ctx->modelHdr.objType == -1 && ctx->pclass.objFnType == -1 && feasible && !ctx->isQpSubproblem &&
      !ctx->isMipNodeSubproblem) {
    std::fill(ctx->pre_lambdaSaved, ctx->pre_lambdaSaved + ctx->pre_m + n, 0.0);
    ctx->run.absOptError = as->optErrDual = as->optErrCompl = 0.0;
    as->multiplierSource = 5;
  }
}

// MISQP: stores the point a pending restart asked for, and marks a point
// worse than the best one (or infeasible after a feasible one) for a restart.
void StopTest::noteRestartCandidate() {
  if (!as->misqpMode) return;
  if (as->restartPending) {
    storeBestSolution(ctx, ctx->x, ctx->lambda, ctx->c, ctx->objGrad, ctx->jac, ctx->absFeasError, ctx->run.absOptError,
                      f);
    as->restartPending = 0;
  }
  if (ctx->mip_relaxable == 0 && as->misqpBestX != nullptr)
    restartCandidate = worseBy(ctx, f, as->misqpBestObj, (std::fabs(f) + 1.0) * 1e-4) ||
                       (!feasible && std::fabs(as->misqpBestObj) < DBL_MAX);
}

// An infeasible point where the LP cannot reduce the infeasibility or the
// step vanishes at the largest penalty; a vanishing step below it asks for
// a larger penalty instead.
void StopTest::detectInfeasibility() {
  dNorm = norm2(n, as->totalStep);
  const double xNorm = norm2(n, as->asX);
  if (ctx->pclass.isUnconstrained || feasible || !minor) return;
  bool stalled = false;
  const double mA = std::max(1, as->asNumRows);
  if (as->lpLinFeasible == 0 && as->lpFeasL1 >= mA * 1e-8)
    stalled = as->lpStatus == 0 &&
              as->lpMaxInfeasReduction < std::max(1.0, as->lpFeasL1) * ctx->infeastol * as->lpTrustRadius &&
              as->lpMaxInfeasReduction < 0.01;
  if (dNorm < (xNorm + 1.0) * 1e-10 && as->vertexMode == 0) {
    if (ctx->penaltyParam < as->maxPenalty)
      as->penaltyIncreaseReq = 1;
    else
      stalled = as->lpStatus == 0 && dNorm < (xNorm + 1.0) * 0.01 * ctx->infeastol && ctx->absFeasError >= 1e-4;
  }
  infeasible = stalled || as->lpInfeasDetected;
}

bool StopTest::smallStep(double tol) const {
  for (int i = 0; i < n; ++i)
    if (!(std::fabs(as->totalStep[i]) < (std::fabs(as->asX[i]) + 1.0) * tol)) return false;
  return true;
}

// The counters of consecutive small steps and small objective changes.
void StopTest::countSmallSteps() {
  fPrev = presolveObjPreToApp(ctx, as->objHistory[1]);
  bothFeasible = feasible && as->prevPointFeasible;
  if (accepted && ctx->stats.numIters >= 1) {
    if (pass == 1) as->xtolCount = smallStep(ctx->xtol) ? as->xtolCount + 1 : 0;
    as->ftolCount = (objectiveStalled(f, fPrev, ctx->ftol) && bothFeasible) ? as->ftolCount + 1 : 0;
  }
}

void StopTest::acceptOptimal() {
  as->stopOptimal = 1;
  ctx->returnCode = 0;
  if (!accepted) {
    std::copy(ctx->pre_cSaved, ctx->pre_cSaved + ctx->pre_m, ctx->pre_c);
    ctx->pre_obj = as->reportObj;
  }
}

void StopTest::reachFstop() {
  ctx->fstopvalReached = 1;
  as->stopOptimal = 1;
  ctx->returnCode = 0;
}

// The ends of an LP model once an LP was solved, from the LP's status.
void StopTest::lpVerdict() {
  if (minor) {
    if (ctx->isMipNodeSubproblem && as->lpStatus == 2)
      ctx->returnCode = limitCode();
    else if (ctx->isMipNodeSubproblem && as->lpStatus == 3)
      ctx->returnCode = UM_RC_LP_SOLVER_ERR;
    else if ((unbounded() && feasible) || as->lpStatus == 5)
      ctx->returnCode = UM_RC_UNBOUNDED;
    else if (feasible)
      ctx->returnCode = (as->lpStatus == 1 && (ctx->absFeasError < 1e-6 || as->lpUnbounded)) ? UM_RC_UNBOUNDED
                                                                                             : UM_RC_FEAS_NO_IMPROVE;
    else
      ctx->returnCode = (as->lpStatus == 1 || as->lpStatus == 4) ? UM_RC_INFEASIBLE : UM_RC_INFEAS_NO_IMPROVE;
  } else {
    limitVerdict();
  }
}

// The iteration, evaluation and time limits.
void StopTest::limitVerdict() {
  if (iterLimit()) {
    ctx->returnCode = limitCode();
  } else if (fevalLimit()) {
    ctx->returnCode = byFeasibility(UM_RC_FEVAL_LIMIT_FEAS, UM_RC_FEVAL_LIMIT_INFEAS);
  } else if (timeLimitReached(ctx)) {
    ctx->returnCode = byFeasibility(UM_RC_TIME_LIMIT_FEAS, UM_RC_TIME_LIMIT_INFEAS);
  }
}

// The ends of every other model, in order of precedence.
void StopTest::generalVerdict() {
  if (minor && infeasible) {
    ctx->returnCode = UM_RC_INFEASIBLE;
  } else if (minor && accepted && feasible && unbounded()) {
    ctx->returnCode = UM_RC_UNBOUNDED;
  } else if (iterLimit()) {
    ctx->returnCode = limitCode();
  } else if (fevalLimit()) {
    ctx->returnCode = byFeasibility(UM_RC_FEVAL_LIMIT_FEAS, UM_RC_FEVAL_LIMIT_INFEAS);
  } else if (minor && ctx->xtol_iters > 0 && as->xtolCount >= ctx->xtol_iters && as->penaltyIncreaseReq == 0 &&
             as->vertexMode == 0) {
    ctx->returnCode = byFeasibility(UM_RC_FEAS_XTOL, UM_RC_INFEAS_XTOL);
  } else if (accepted && ctx->stats.numIters >= 1 && as->ftolCount >= ctx->ftol_iters) {
    ctx->returnCode = UM_RC_FEAS_FTOL;
  } else if (minor && (as->trustRadius < kEps || dNorm < kEps) && as->penaltyIncreaseReq == 0) {
    ctx->returnCode = byFeasibility(UM_RC_FEAS_NO_IMPROVE, UM_RC_INFEAS_NO_IMPROVE);
  } else if (ctx->isMipNodeSubproblem && as->numFeasibleIters >= 100 && as->reportObj > 0.9999 * as->objHistoryMax) {
    ctx->returnCode = UM_RC_FEAS_NO_IMPROVE;
  } else if (timeLimitReached(ctx)) {
    ctx->returnCode = byFeasibility(UM_RC_TIME_LIMIT_FEAS, UM_RC_TIME_LIMIT_INFEAS);
  }
}

// Optimal, the objective stop value reached, or one of the other ends.
void StopTest::decide() {
  as->stopOptimal = 0;
  const bool fstop = feasible && std::fabs(ctx->fstopval) < ctx->objrange &&
                     (maximising(ctx) ? f >= ctx->fstopval : f <= ctx->fstopval);
  const bool lpRules = ctx->pclass.isLP && as->numLPSolves >= 1;
  const bool methodMet = feasible && (as->preFeasError <= tolF || !usePre) && as->userFeasExcess <= 1.0 &&
                         ctx->run.absOptError < tolO && gradResolved && presolveUserStationary(ctx, as->asX, f);
  const bool userTests = methodMet && as->multiplierSource != 5;
  const StationarityExcess stationarity = userTests ? userStationarityExcess(ctx, as->asX, f) : StationarityExcess{};
  const double gap = userTests ? userObjectiveGapExcess(ctx, as->asX, cNow, ctx->pre_lambda, f) : 0.0;
  const double excess = std::max(stationarity.toTolerance, gap);
  as->holdNow = 0;
  if (methodMet && excess > 1.0 && accepted && !as->misqpMode && !ctx->run.inCrossover &&
      (!as->held || excess < kHoldProgress * as->heldExcess)) {
    as->holdNow = 1;
    as->heldExcess = excess;
    as->heldBand = stationarity.unbalanced > 1.0 ? DBL_MAX : std::max(stationarity.toObjective, gap);
  }
  // A crossover of an LP ends at a vertex with a basis only through an LP
  // solve: before the first one (the vertex step from the seeded working set
  // may not move at all) only the limits end it, when it has the iterations
  // to take LP steps.
  const bool lpBeforeFirstSolve = ctx->pclass.isLP && ctx->run.inCrossover && as->numLPSolves == 0 &&
                                  ctx->bar_maxcrossit > 1;
  if (lpBeforeFirstSolve) {
    limitVerdict();
  } else if (methodMet && excess <= 1.0) {
    acceptOptimal();
  } else if (fstop) {
    reachFstop();
  } else if (lpRules) {
    lpVerdict();
  } else {
    generalVerdict();
  }
}

// Finite-difference counters, the noise estimate and the stop on the
// finite-difference error.
void StopTest::finiteDifferenceRules() {
  const bool fdGrad = ctx->gradopt != opt::gradopt::Exact;
  if (accepted && ctx->stats.numIters >= 1 && fdGrad && ctx->fdErrCtrl) {
    if (pass == 1) as->xtolCountStrict = smallStep(std::max(1e-10, ctx->xtol)) ? as->xtolCountStrict + 1 : 0;
    as->ftolCountStrict =
        (std::fabs(f - fPrev) < (std::fabs(f) + 1.0) * std::max(1e-10, ctx->ftol) && bothFeasible)
            ? as->ftolCountStrict + 1
            : 0;
  }
  if (!accepted && ctx->stats.numIters >= as->noiseEstIter + 10 && ctx->findiff_estnoise > opt::findiff_estnoise::No &&
      (ctx->findiffErrBound > kEps || ctx->findiff_estnoise == opt::findiff_estnoise::Withcurv)) {
    presolveXPreToApp(ctx, as->asX, ctx->x);
    estimateNoiseLevel(ctx);
    as->noiseEstIter = ctx->stats.numIters;
  }
  if (as->stopOptimal == 0 && ctx->findiff_terminate == opt::findiff_terminate::Errest && !as->misqpMode && fdGrad &&
      minor && ctx->fdErrCtrl && feasible) {
    ctx->run.findiffErrorStop = terminateOnFDError(ctx, tolO, as->optErrCompl);
    if (ctx->run.findiffErrorStop == 1) {
      ctx->returnCode = 0;
      as->stopOptimal = 1;
    }
  }
}

void StopTest::upgradeNearOptimal() {
  if ((ctx->returnCode == UM_RC_FEAS_XTOL || ctx->returnCode == UM_RC_FEAS_NO_IMPROVE) &&
      ctx->run.absOptError < 100.0 * tolO && gradResolved)
    ctx->returnCode = UM_RC_NEAR_OPT;
}

// MISQP at an end: a restart from the best point, one rescale of the
// quasi-Newton matrix, or a restart from a new point instead of ending.
// True when the solve goes on.
bool StopTest::misqpRetry() {
  if (!as->misqpMode || !((ctx->returnCode >= -300 && ctx->returnCode <= -1) || as->stopOptimal)) return false;
  if (restartCandidate && as->numRestarts < 5) {
    ctx->returnCode = 0;
    as->stopOptimal = 0;
    ctx->requestCode = 1;
    as->restartPending = 1;
    as->numRestarts += 1;
    return true;
  }
  if (ctx->useQuasiNewton && as->misqpNumRescales < 1 && ctx->pre_hess != nullptr) {
    double factor = 1.0;
    if (misqpRescaleB(ctx, n, ctx->pre_hess, as->gradNormInf, &factor) == 1) {
      ctx->returnCode = 0;
      as->stopOptimal = 0;
      as->misqpRescaled = 1;
      as->misqpNumRescales += 1;
      return true;
    }
  }
  if (ctx->returnCode < 0 && as->misqpNumRestarts < 5 &&
      (as->misqpNumRestarts == 0 || (feasible && worseBy(ctx, as->misqpRestartObj, f, (std::fabs(f) + 1.0) * 0.01)))) {
    if (ctx->mipResult.incumbentExists) as->misqpRestartObj = ctx->mipResult.incumbentObj;
    if (ctx->useQuasiNewton && ctx->pre_hess != nullptr) {
      double factor = 1.0;
      misqpRescaleB(ctx, n, ctx->pre_hess, as->gradNormInf, &factor);
    }
    ctx->returnCode = 0;
    as->stopOptimal = 0;
    as->misqpRestartPending = 1;
    as->misqpNumRestarts += 1;
    as->misqpRestartFlag = 1;
    misqpRestart(ctx);
    return true;
  }
  return false;
}

// MISQP ending at a limit on a point no better than the incumbent returns
// the incumbent, with the limit's feasible code.
void StopTest::misqpKeepIncumbent() {
  if (!as->misqpMode || !ctx->mipResult.incumbentExists || ctx->returnCode >= -300) return;
  const bool good = feasible && !worseBy(ctx, f, ctx->mipResult.incumbentObj, (std::fabs(f) + 1.0) * 1e-4);
  if (good) return;
  ulm_printf(ctx, "MISQP restoring best incumbent point.\n");
  slqpRestoreBest(ctx);
  ctx->curPointFeasible = 1;
  switch (ctx->returnCode) {
    case UM_RC_ITER_LIMIT_INFEAS:
      ctx->returnCode = UM_RC_ITER_LIMIT_FEAS;
      break;
    case UM_RC_FEVAL_LIMIT_INFEAS:
      ctx->returnCode = UM_RC_FEVAL_LIMIT_FEAS;
      break;
    case UM_RC_TIME_LIMIT_INFEAS:
      ctx->returnCode = UM_RC_TIME_LIMIT_FEAS;
      break;
    default:
      break;
  }
}

}  // namespace

void slqpTestStop(UM_context* ctx, int pass) {
  StopTest test(ctx, pass);
  test.measureErrors();
  test.trackFeasibility();
  test.noteRestartCandidate();
  test.detectInfeasibility();
  test.countSmallSteps();
  test.decide();
  test.finiteDifferenceRules();
  test.upgradeNearOptimal();
  if (test.misqpRetry()) return;
  test.misqpKeepIncumbent();
}

namespace {

void checkTerminate(UM_context* ctx);

// A stored point's user arrays (x, multipliers, rows, objective gradient,
// Jacobian) from one store to the other.
void copyHeld(const UM_context* ctx, const double* x, const double* lam, const double* c, const double* g,
              const double* jac, double* toX, double* toLam, double* toC, double* toG, double* toJac) {
  auto copy = [](const double* from, nnzint count, double* to) {
    if (from != nullptr && to != nullptr) std::copy(from, from + count, to);
  };
  copy(x, ctx->n, toX);
  copy(lam, static_cast<nnzint>(ctx->m) + ctx->n, toLam);
  copy(c, ctx->m, toC);
  copy(g, ctx->n, toG);
  copy(jac, ctx->app_nnzJ, toJac);
}

}  // namespace

// A point that meets every stop test but those in the user's units
// (stationarity, the objective's gap to the Lagrangian) is held as the
// answer while the run goes on for one that meets them too. A run that then
// stalls (no progress in x, f or the model's reduction) ends with the held
// point as solved: the method cannot improve it from here, and the scaled
// tests alone would have stopped there. A held point past the near-optimal
// band (in its gap or its gradient on the objective's scale), or with a
// variable plainly unbalanced, is no answer, and the stall's code stands:
// a gradient left unbalanced (the scaled test met only through a small
// objective factor), or the objective a hundred times its tolerance from
// the Lagrangian's value (a multiplier paid at a distance from its bound).
void slqpCheckTerminate(UM_context* ctx) {
  checkTerminate(ctx);
  ActiveSetState* as = ctx->as;
  const int rc = ctx->returnCode;
  if (!(rc <= UM_RC_NEAR_OPT && rc >= UM_RC_FEAS_FTOL) || ctx->requestCode != ULM_REQ_FINISHED || as->misqpMode ||
      ctx->run.inCrossover || !(as->holdNow || as->held) || as->heldBand > kNearOptimalBand)
    return;
  if (!as->holdNow) {
    // The held point becomes the best one and is restored with its values.
    copyHeld(ctx, as->heldX, as->heldLambda, as->heldC, as->heldObjGrad, as->heldJac, ctx->bestX, ctx->bestLambda,
             ctx->bestC, ctx->bestObjGrad, ctx->bestJac);
    storeBestScalars(ctx, as->heldFeasError, as->heldOptError, as->heldObj, as->heldAtOnePoint != 0);
    slqpRestoreBest(ctx);
    // The accepted-point bookkeeping that follows reads these.
    std::copy(ctx->pre_c, ctx->pre_c + ctx->pre_m, ctx->pre_cSaved);
    std::copy(ctx->pre_lambda, ctx->pre_lambda + ctx->pre_m + ctx->pre_n, ctx->pre_lambdaSaved);
    as->stepAccepted = 1;
  }
  ctx->returnCode = 0;
  as->stopOptimal = 1;
}

void slqpHoldBest(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  if (!as->holdNow) return;
  as->holdNow = 0;
  as->held = 1;
  copyHeld(ctx, ctx->bestX, ctx->bestLambda, ctx->bestC, ctx->bestObjGrad, ctx->bestJac, as->heldX, as->heldLambda,
           as->heldC, as->heldObjGrad, as->heldJac);
  as->heldObj = ctx->run.bestObj;
  as->heldFeasError = ctx->run.bestFeasError;
  as->heldOptError = ctx->run.bestOptError;
  as->heldAtOnePoint = ctx->run.bestAtOnePoint ? 1 : 0;
}

namespace {

void checkTerminate(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  const bool crossover = ctx->run.inCrossover != 0;
  const bool misqp = as->misqpMode != 0;
  auto countAsAccepted = [&]() {
    as->stepAccepted = 1;
    as->stepNorm = 0.0;
    if (misqp) as->intStepNormInf = 0.0;
    ctx->stats.numIters += 1;
    if (crossover) as->numCrossoverIters += 1;
  };
  for (int pass = 1;; ++pass) {
    slqpTestStop(ctx, pass);
    if (as->stopOptimal) {
      ctx->requestCode = ULM_REQ_FINISHED;
      if (as->stepAccepted == 0) {
        if (!misqp && !crossover && ctx->returnCode < 0) slqpRestoreBest(ctx);
        countAsAccepted();
      }
      return;
    }
    if (ctx->returnCode < 0) {
      ctx->requestCode = ULM_REQ_FINISHED;
      if (misqp) return;
      if (as->stepAccepted == 0 && !crossover) slqpRestoreBest(ctx);
    } else {
      if (ctx->requestCode != ULM_REQ_FINISHED || misqp) return;
    }
    const int rc = ctx->returnCode;
    const bool repairable = (rc == UM_RC_NEAR_OPT || rc == UM_RC_FEAS_XTOL || rc == UM_RC_FEAS_NO_IMPROVE) &&
                            !ctx->pclass.isUnconstrained && !ctx->pclass.isLP && !ctx->isLpRelaxationChild;
    if (repairable && as->gradUpdateAllowed) {
      debugSummary(ctx, "Trying updating gradients to get right multipliers...\n");
      as->gradUpdateAllowed = 0;
      updateAwork(ctx);
      as->sysDim = ctx->pre_n + as->numWorkingRows;
      nnzint nnz = 0;
      slqpAUGform(ctx, 0, ctx->pre_n, 0, as->numWorkingRows, &nnz);
      slqpAUGfactor(ctx, 0);
      double norm = 0.0;
      std::vector<double> rhs(static_cast<size_t>(as->sysDim) + 1);
      computeLambdaAS(ctx, as->asGrad, rhs.data(), as->asLambda, &norm);
    } else if (repairable && as->finalLpAllowed && (!crossover || as->numCrossoverIters > 1)) {
      debugSummary(ctx, "Trying final LP solve to get right multipliers...\n");
      as->finalLpAllowed = 0;
      std::vector<double> work(static_cast<size_t>(ctx->pre_n) + 1);
      LPsolveForMultipliers2(ctx, work.data());
    } else {
      if (crossover && !as->crossoverNoProgress) {
        if (ctx->isMipNodeSubproblem && ctx->run.crossoverBarrierCode <= -200 && ctx->absFeasError < 1e-6) {
          ctx->returnCode = UM_RC_FEAS_NO_IMPROVE;
        } else {
          slqpRestoreBest(ctx);
          ctx->returnCode = ctx->run.crossoverBarrierCode;
        }
        as->crossoverNoProgress = 1;
      }
      return;
    }
    slqpLambdaTransformToPre(ctx, as->asX, 1, ctx->pre_n, as->asNumRows, ctx->pre_m, ctx->penaltyParam,
                             as->lambdaPreWork, as->conToRow, ctx->pre_cBndTypes, as->violatedSet, as->boundStatus,
                             as->asLambda, as->asLambdaPre, as->lpLambdaPre, as->lpRowDual, as->lpReducedCost);
    ctx->returnCode = 0;
    ctx->requestCode = ULM_REQ_START;
  }
}

}  // namespace

void updatedelta(UM_context* ctx, int /*n*/, int accepted, double* lpRadiusOut, double* radiusOut, int vertexMode,
                 double ratio, double stepNorm2, double stepNormInf, double cauchyStepNormInf, double lpRadius,
                 double radius, double cauchyAlpha, double intStepNormInf, double intRadius, double* intRadiusOut) {
  ActiveSetState* as = ctx->as;
  const bool misqp = as->misqpMode != 0;
  const double s = misqp ? stepNormInf : stepNorm2;
  double delta = radius;
  double deltaI = intRadius;
  if (accepted == 0) {
    delta = 0.5 * std::min(delta, s);
    if (misqp) deltaI = std::floor(0.5 * std::min(deltaI, intStepNormInf));
  } else if (accepted == 1) {
    if (as->qpStepMode == 1 && !misqp) {
      delta = 2.0 * stepNorm2;
    } else if (ratio >= 0.9) {
      delta = std::max(delta, 7.0 * s);
      if (misqp) deltaI = std::max(deltaI, 7.0 * intStepNormInf);
    } else if (ratio >= 0.3) {
      delta = std::max(delta, 2.0 * s);
      if (misqp) deltaI = std::max(deltaI, 2.0 * intStepNormInf);
    }
    delta = std::min(delta, DBL_MAX);
    if (misqp) deltaI = std::max(1.0, std::min(std::floor(deltaI), DBL_MAX));
  } else if (ctx->debug == opt::debug::Problem) {
    ulm_printf(ctx, "Bad value for stepAccept\n");
  }
  *radiusOut = delta;
  if (misqp && intRadiusOut != nullptr) *intRadiusOut = deltaI;
  if (accepted == 0) {
    *lpRadiusOut = std::max(std::min(lpRadius, 0.5 * stepNormInf), 0.1 * lpRadius);
  } else if (accepted == 1) {
    const double t = std::max(1.2 * std::max(stepNormInf, cauchyStepNormInf), 0.1 * lpRadius);
    *lpRadiusOut = (cauchyAlpha < 1.0 && vertexMode == 0) ? std::min(t, lpRadius) : std::min(t, 7.0 * lpRadius);
  }
}
