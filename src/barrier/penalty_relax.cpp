// Penalty-barrier formulation: which constraints get penalty variables, their
// start and reset values, and the update of the weights piCon and piObj with
// the feasibility phase; and the set-up of the equality relaxation.
#include "barrier/penalty_relax.h"

#include <algorithm>
#include <cmath>

#include "core/alloc.h"
#include "core/numeric_constants.h"
#include "barrier/barrier_state.h"
#include "barrier/direct_step.h"

namespace {

constexpr double kEps = kMachineEpsilon;
constexpr double kViolTol = 1e-6;
// Least distance from zero given to a penalty variable of an inequality at a reset.
constexpr double kResetMargin = 1e-8;
// Last guard that keeps slacks and penalty variables strictly positive at a reset.
constexpr double kFloor = 5e-16;
// barPenHistory must have room for this many entries.
constexpr int kHistory = 100;

bool barrierAlgorithm(const UM_context* ctx) {
  return ctx->eff.algorithm == opt::algorithm::Direct || ctx->eff.algorithm == opt::algorithm::Cg;
}

// Penalty variables of a constraint of this bound kind when bar_penaltycons is
// 2 (all), 3 (equalities) or 4 (violated at the start point); 0 when not penalised.
int penaltyVarsFor(int rule, int kind, double c, double lo, double up) {
  // Kinds 1 and 3 are measured against the lower bound, 2 and 6 against the upper. Kind 4 takes
  // two variables, as c can miss its value on either side.
  switch (kind) {
    case 1:
    case 3:
      if (rule == 2) return 1;
      // The tolerance grows with the bound only above 1: lo = 100 allows a violation of 1e-4, lo =
      // -50 still 1e-6.
      if (rule == 4) return lo - c > kViolTol * std::max(1.0, lo) ? 1 : 0;
      return 0;
    case 2:
    case 6:
      if (rule == 2) return 1;
      if (rule == 4) return c - up > kViolTol * std::max(1.0, up) ? 1 : 0;
      return 0;
    case 4:
      if (rule == 2 || rule == 3) return 2;
      return std::fabs(c - lo) > kViolTol * std::max(1.0, lo) ? 2 : 0;
    default:
      return 0;
  }
}

double historyMax(const double* h, int k) {
  double m = 0.0;
  for (int i = 0; i < k; ++i) m = std::max(m, h[i]);
  return m;
}

}  // namespace

void penaltyBarSetup(UM_context* ctx) {
  BarrierState* bar = barrierState(ctx);
  // The counts are cleared before the rule is tested, so a run without penalties leaves them at
  // zero.
  bar->barPenaltyOn = 0;
  bar->barNumPenCons = 0;
  bar->barNumPenEq = 0;
  bar->barNumPenIneq = 0;
  bar->barNumPenaltyVars = 0;
  bar->barNumPenalty = 0;
  bar->barPenaltyVarsHonored = 1;
  const int rule = ctx->eff.bar_penaltycons;
  if ((rule == opt::bar_penaltycons::All || rule == opt::bar_penaltycons::Equalities ||
       rule == opt::bar_penaltycons::Unnamed4) &&
      barrierAlgorithm(ctx) && ctx->pre_m > 0) {
    // Sized for all constraints but filled only up to barNumPenCons. Its order fixes the order of
    // the penalty variables behind the pre_n variables in x.
    ulm_malloc_int(ctx, &bar->barPenConList, static_cast<uint64_t>(ctx->pre_m));
    for (int j = 0; j < ctx->pre_m; ++j) {
      const int vars = penaltyVarsFor(rule, ctx->pre_cBndTypes[j], ctx->pre_c[j], ctx->pre_cLoBnds[j],
                                      ctx->pre_cUpBnds[j]);
      if (vars == 0) continue;
      bar->barPenConList[bar->barNumPenCons++] = j;
      if (vars == 2)
        ++bar->barNumPenEq;
      else
        ++bar->barNumPenIneq;
    }
    // Three inequalities and two equalities give 3 + 2 * 2 = 7 variables.
    bar->barNumPenaltyVars = bar->barNumPenIneq + 2 * bar->barNumPenEq;
    bar->barNumPenalty = bar->barNumPenaltyVars;
    bar->barPenaltyOn = bar->barNumPenaltyVars > 0 ? 1 : 0;
  }
}

void penaltyBarInitVars(UM_context* ctx) {
  BarrierState* bar = barrierState(ctx);
  for (int i = ctx->pre_n; i < ctx->pre_n + bar->barNumPenalty; ++i) ctx->barX[i] = 0.1;
}

void penaltyBarResetVars(UM_context* ctx, const double* c, const double* cLo, const double* cUp, double* x,
                         double nu) {
  BarrierState* bar = barrierState(ctx);
  const BarrierDims dims = barrierDims(ctx, bar);
  const double* saved = bar->barXbarRestoration;
  // The saved point has the layout of the run that asked for restoration.
  const int savedNX = ctx->pre_n + bar->barXbarRestorationPen + bar->barXbarRestorationRelax + bar->socqTotalDim;
  int p = ctx->pre_n;
  for (int j = 0; j < bar->barNumPenCons; ++j) {
    const int con = bar->barPenConList[j];
    const int kind = ctx->pre_cBndTypes[con];
    if (kind == 4) {
      // The two values differ by exactly d, so they absorb the constraint error, and nu > 0 keeps
      // both positive. With d = 3 and nu = 4 the root is 2.5 and the values are 6 and 3.
      const double d = c[con] - cLo[con];
      const double root = 0.5 * std::sqrt(d * d + nu * nu);
      x[p] = std::max(kFloor, 0.5 * (nu + d) + root);
      x[p + 1] = std::max(kFloor, 0.5 * (nu - d) + root);
      p += 2;
      continue;
    }
    const bool lowerType = kind == 1 || kind == 3;
    const double d = lowerType ? c[con] - cLo[con] : cUp[con] - c[con];
    // Slacks start at dims.nX and belong to the rows after the equalities, hence the shift by nEq.
    const int slackAt = dims.nX + bar->barRowOfCon[con] - dims.nEq;
    const int savedAt = savedNX + bar->barRowOfCon[con] - dims.nEq;
    const double s0 = (saved != nullptr && savedAt < bar->barXbarRestorationLen) ? saved[savedAt] : x[slackAt];
    // Each of the three cases keeps s - pv = d, up to the floor applied at the end. With s0 = 2, d
    // = -1 gives pv = 3 and keeps the slack; d = 5 gives -3, so the slack moves to just above 5
    // and pv becomes 1e-8.
    double pv = s0 - d, s;
    if (pv >= kResetMargin) {
      s = s0;
    } else if (pv >= 0.0) {
      s = s0 + kResetMargin;
      pv += kResetMargin;
    } else {
      s = d + kResetMargin;
      pv = kResetMargin;
    }
    x[slackAt] = std::max(kFloor, s);
    x[p++] = std::max(kFloor, pv);
  }
}

double penaltyErrorInfNorm(UM_context* ctx, const double* x) {
  const BarrierState* bar = barrierState(ctx);
  double t = 0.0;
  for (int i = ctx->pre_n; i < ctx->pre_n + bar->barNumPenalty; ++i) t = std::max(t, x[i]);
  return t;
}

// With positivePart 0, negative entries count with their sign; without penalty variables the sum
// is 0.
double penaltyErrorOneNorm(UM_context* ctx, const double* x, int positivePart) {
  const BarrierState* bar = barrierState(ctx);
  double s = 0.0;
  for (int i = ctx->pre_n; i < ctx->pre_n + bar->barNumPenalty; ++i) s += positivePart ? std::max(0.0, x[i]) : x[i];
  return s;
}

// First decides whether the weights must move, then applies the limit, records the violation sum,
// changes the weights, and last enters or leaves the feasibility phase from the new weights.
void penaltyBarUpdatePi(UM_context* ctx, const double* x, double* piCon, double* piObj) {
  BarrierState* bar = barrierState(ctx);
  const bool restoration = bar->barSwitchMode == 3;
  double piMax = bar->barPiMax;
  if (ctx->isMipNodeSubproblem && !bar->barSwitchingOn)
    piMax = std::min(1e20, std::max(bar->barPiMaxNode, 1e10 * bar->mu));
  const double tol = ctx->run.feasErrorScale * bar->barSubTol;
  const double t = penaltyErrorInfNorm(ctx, x);
  const double S = penaltyErrorOneNorm(ctx, x, 1);
  const bool feasible = ctx->curPointFeasible != 0;
  const int count = restoration ? bar->barRestorationIters : ctx->stats.numIters;
  double* hist = bar->barPenHistory;
  // Sums recorded before restoration began must not take part in its progress tests.
  if (restoration && bar->barRestorationIters == 0) std::fill(hist, hist + kHistory, 0.0);

  bool increase = false, restoreObj = false;
  // Progress counts as too slow when the sum is above 90% of the largest of the last three. After
  // 1.0, 0.8 and 0.7, a sum of 0.95 triggers and 0.85 does not.
  auto countTest = [&]() { return count > 3 && S > 0.9 * historyMax(hist, 3); };
  auto feasibleCase = [&]() {
    // The objective weight was cut and the point is now feasible, so the cut can be partly undone.
    if (!restoration && *piObj < 1.0 && *piCon >= piMax && *piCon > 1e6 * *piObj) restoreObj = true;
  };

  if ((ctx->stats.numIters == 0 || bar->itersSinceRestart == 0) && bar->barGetFeasible) {
    if (feasible)
      feasibleCase();
    else
      bar->barForceParamUpdate = 1;
  } else if (!feasible) {
    // No increase is needed when the penalty variables are within tolerance, and none is possible
    // when both weights are at their ends.
    if (!(t <= tol || (*piCon >= piMax && *piObj <= kEps))) {
      if (ctx->stats.numIters == 0)
        increase = restoration && countTest();
      else
        increase = bar->barMuDecreaseOK || countTest();
    }
  } else {
    feasibleCase();
  }

  // A weight far above its limit (the limit was lowered) comes back to it
  // with the ratio of the two weights kept.
  if (*piCon > 10.0 * piMax) {
    // The ratio has to be read before piCon is overwritten. With piMax = 1e4, weights of 1e6 and 1
    // become 1e4 and 0.01.
    const double r = *piCon / *piObj;
    *piCon = piMax;
    if (*piObj > kEps) *piObj = std::max(kEps, piMax / r);
  }

  double m = 0.0;
  if (count > kHistory) {
    m = historyMax(hist, kHistory);
    // Catches slow stagnation that the shorter test missed: practically no gain against the
    // largest of the last 100 sums.
    if (!feasible && !bar->inFeasibilityPhase && !increase && S > 0.999999 * m) increase = true;
  }

  // Shifted only after the tests above, which would otherwise compare S with itself.
  for (int i = kHistory - 1; i > 0; --i) hist[i] = hist[i - 1];
  hist[0] = S;

  const bool forced = bar->barForceParamUpdate != 0;
  if (restoreObj || forced || increase) {
    enum { kRestore, kForced, kIncrease } action = restoreObj ? kRestore : (forced ? kForced : kIncrease);
    if (*piCon < piMax || forced) {
      if (action == kForced)
        *piCon = std::max(*piCon, piMax);
      else if (action == kIncrease)
        *piCon *= 10.0;
    }
    // Tested after the increase, so one call can do both: with piMax = 1e6, piCon goes from 1e5 to
    // 1e6 and piObj at once from 1 to 0.1. A forced update sets both weights to their ends and so
    // starts the feasibility phase below.
    if (*piCon >= piMax || forced) {
      if (action == kRestore)
        *piObj = std::min(1.0, *piCon / 1e6);
      else if (action == kForced)
        *piObj = std::min(*piObj, kEps);
      else
        *piObj *= 0.1;
    }
    // The signal is used up; the next increase needs a new one or a failed progress test.
    bar->barMuDecreaseOK = 0;
    // A monotone rule would otherwise decrease mu right after the weights moved.
    if (ctx->eff.bar_murule == opt::bar_murule::Monotone || bar->barGlobalizeActive) bar->barMuUpdateDue = 0;
  }

  if (*piCon >= piMax && *piObj <= kEps) {
    // Saved on entry only; later calls within the phase would store the phase's own values.
    if (!bar->inFeasibilityPhase) {
      bar->barSavedPenaltyParam = ctx->penaltyParam;
      bar->barSavedMuFeas = bar->mu;
      if (ctx->eff.bar_feasible != opt::bar_feasible::Get && ctx->eff.bar_feasible != opt::bar_feasible::GetStay)
        ctx->eff.bar_murule = opt::bar_murule::Monotone;
    }
    bar->inFeasibilityPhase = 1;
    bar->barFeasPhaseCount += 1;
    // Leaving the phase resets the count, so this needs more than 100 calls in the phase without a
    // break, at an infeasible point.
    if (ctx->isMipNodeSubproblem && !ctx->isMipRootSubproblem && !feasible && S > 0.999999 * m &&
        bar->barFeasPhaseCount > kHistory) {
      ctx->returnCode = -200;
      bar->barIterResult = 3;
    }
  } else {
    if (bar->inFeasibilityPhase && !bar->barSwitchingOn) {
      ctx->penaltyParam = bar->barSavedPenaltyParam;
      // The values derived from mu follow it back; a subproblem tolerance
      // left at the phase's far smaller mu would never count the restored
      // subproblem as solved, so mu would stay put and the penalty weights
      // would keep rising.
      bar->mu = bar->barSavedMuFeas;
      bar->barSubTol = bar->mu;
      bar->barMuPow = std::pow(bar->mu, 0.4);
      bar->barFracToBoundary = barrierUpdateRho(ctx, bar->mu);
    }
    bar->inFeasibilityPhase = 0;
    bar->barFeasPhaseCount = 0;
  }
  // A forced update holds for one call only.
  bar->barForceParamUpdate = 0;
}

void barrierRelaxSetup(UM_context* ctx) {
  BarrierState* bar = barrierState(ctx);
  const int rc = ctx->bar_relaxcons;
  if ((rc == opt::bar_relaxcons::Eqs || rc == opt::bar_relaxcons::All) && barrierAlgorithm(ctx)) {
    // One relaxation variable for each equality of the presolved problem, also when only All was
    // asked for.
    bar->barNumRelax = ctx->pclass.pre_numEqCons;
    bar->barRelaxOn = 1;
  } else {
    bar->barNumRelax = 0;
    bar->barRelaxOn = 0;
  }
}

void barrierRelaxInitVars(UM_context* ctx) {
  BarrierState* bar = barrierState(ctx);
  // Relaxation variables follow the penalty variables, so barNumPenalty and barNumX must be final
  // before this runs.
  for (int i = ctx->pre_n + bar->barNumPenalty; i < bar->barNumX; ++i) ctx->barX[i] = 0.0;
}
