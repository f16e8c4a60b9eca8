// Exact-penalty merit function of the barrier problem: barrier objective plus
// nu times the constraint norm. Predicted and actual reductions, their ratio
// and the penalty parameter under the single and the flexible rule.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/numeric_constants.h"
#include "core/print.h"
#include "linalg/measures.h"
#include "linalg/vector_kernels.h"
#include "barrier/barrier_rules.h"
#include "barrier/barrier_state.h"

namespace {

constexpr double kEps = kMachineEpsilon;

bool flexRule(UM_context* ctx) { return ctx->eff.bar_penaltyrule == opt::bar_penaltyrule::Flex; }

void debugWarn(UM_context* ctx, const char* text, double pred) {
  if (ctx->debug == opt::debug::Problem && ctx->outlev > opt::outlev::None) ulm_printf(ctx, text, pred);
}

// Objective-model reduction q of a step of length alpha; safeguard is the
// bound of the quadratic term when the linear term is negligible.
double objectiveModel(UM_context* ctx, int n, int np, const double* g, const double* Hd, const double* d,
                      double alpha, double safeguardBase, bool direct, bool oneNorm, double sigma) {
  // Y is the linear term g'd scaled by alpha. In the one-norm branch both products run over n
  // entries instead of np, and negative curvature is dropped: g'd = -2, alpha = 1 and curvature 1
  // give q = 1.5, while curvature -1 gives q = 2.
  double q, Y;
  if (direct && oneNorm) {
    Y = alpha * dot(n, g, d);
    const double curv = dot(n, Hd, d);
    q = curv >= 0.0 ? -Y - 0.5 * alpha * alpha * curv : -Y;
  } else {
    Y = alpha * dot(np, g, d);
    const double J = alpha * alpha * dot(np, Hd, d);
    // A step that is not direct keeps its curvature with its sign, so negative curvature adds to
    // q. For a direct step half of J is capped, so a huge quadratic term cannot swamp the
    // prediction: Y = -2, J = 6 and safeguardBase 0 subtract 2 instead of 3, and q ends at 0
    // rather than -1.
    if (!direct)
      q = -Y - 0.5 * J;
    else if (J >= 0.0)
      q = Y >= kEps ? -Y - std::min(0.5 * J, 1000.0 * Y) : -Y - std::min(0.5 * J, std::max(0.0, safeguardBase - Y));
    else
      q = -Y;
  }
  // Side effect for both callers: this stores g'd / sigma, the objective part of the slope. alpha
  // and sigma must be nonzero. compute_nu_pred later subtracts the constraint part from the same
  // field.
  ctx->bar->barDirDeriv = Y / (alpha * sigma);
  return q;
}

// Rule 7 selects the one-norm for a direct step whatever the variant, rule 6 unless the variant is
// 1 or 2. Active globalisation with a count above 1 switches it off for both.
bool oneNormFor(UM_context* ctx, bool direct, int rule, int globalizeActive, int globalizeCount) {
  if (!direct) return false;
  if (globalizeActive && globalizeCount > 1) return false;
  const int phase = ctx->bar->barQualityVariant;
  return (rule == 6 && phase != 1 && phase != 2) || rule == 7;
}

}  // namespace

// compute_nu_pred and meritComputeAred both ask here, so the prediction and the actual reduction
// of one step choose their mode from the same state.
bool meritOneNormMode(UM_context* ctx) {
  const BarrierState* bar = ctx->bar;
  return oneNormFor(ctx, bar->barDirectStep != 0, ctx->eff.bar_murule, bar->barGlobalizeActive, bar->barGlobalizeCount);
}

// Here the rule and globalisation values come from the caller, not from the context. The safeguard
// divides by c, so c must be nonzero; the call also overwrites barDirDeriv.
void compute_objred(UM_context* ctx, int n, int np, const double* g, const double* Hd, const double* d, double alpha,
                    double b, double c, double v, double* q, int direct, int barrierRule, int globalizeActive,
                    int globalizeCount) {
  const bool oneNorm = oneNormFor(ctx, direct != 0, barrierRule, globalizeActive, globalizeCount);
  *q = objectiveModel(ctx, n, np, g, Hd, d, alpha, 1000.0 * b * v / c, direct != 0, oneNorm,
                      ctx->bar->barHonorStepMax);
}

// Sets barNu, barPred and barDirDeriv for the current step. It must run before meritComputeAred,
// which reads barNu and barPred. ctx->penaltyParam is read but not changed here.
void compute_nu_pred(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  // In watchdog state 2 the earlier penalty and prediction stay in force.
  if (bar->barWatchdogState == 2) return;
  const double alpha = bar->barAlphaLS, sigma = bar->barHonorStepMax;
  const bool direct = bar->barDirectStep != 0;
  const bool flex = flexRule(ctx);
  const bool oneNorm = meritOneNormMode(ctx);
  const int S = bar->barNumSlacks;
  const double conNorm2 = norm2(S, bar->barConsResid);

  // For a step that is not direct, barConPred must already hold the predicted constraint
  // reduction. A direct step computes it as sigma * alpha * norm: 0.995 * 0.5 * 2 gives 0.995.
  double vpred = bar->barConPred;
  if (direct) {
    const bool useOne = (ctx->eff.bar_murule == opt::bar_murule::Quality ||
                         ctx->eff.bar_murule == opt::bar_murule::Unnamed7) &&
                        bar->barQualityVariant == 3;
    vpred = sigma * alpha * (useOne ? bar->feasErr1 : conNorm2);
    bar->barConPred = vpred;
  }
  const double q = objectiveModel(ctx, bar->barNumX, ctx->barNumPrimal, bar->barObjGrad, bar->barHStep, bar->barStep,
                                  alpha, 1000.0 * ctx->penaltyParam * vpred / 1.5, direct, oneNorm, sigma);
  bar->barObjPred = q;

  // Without slacks the merit is the objective alone. The prediction is kept at least kEps away
  // from zero with its sign preserved, so a negative q still shows up as a bad step in the ratio.
  if (S == 0) {
    bar->barNu = 0.0;
    bar->barPred = std::fabs(q) < kEps ? (q < 0.0 ? -kEps : kEps) : q;
    return;
  }
  // When no constraint reduction is predicted, a larger penalty cannot improve the prediction, and
  // the division by vpred below would be invalid. The current penalty is kept and q alone is the
  // prediction.
  if (vpred <= 0.0) {
    bar->barConPred = 0.0;
    bar->barNu = ctx->penaltyParam;
    bar->barPred = q;
    if (q < 0.0) {
      bar->barMeritDescent = 0;
      debugWarn(ctx,
                direct ? "WARNING: increase direction for merit! pred = %e\n"
                       : "WARNING: negative predicted reduction! pred = %e\n",
                q);
    }
    return;
  }
  // With q < 0 this penalty leaves a third of nu * vpred as predicted reduction: q = -2 and vpred
  // = 1 give nu = 3 and a prediction of 1. With q > 0 the value is negative and the maxima below
  // ignore it.
  double nuTrial = -1.5 * q / vpred;
  if (direct && bar->barNumCorrectors > 0 && nuTrial >= std::max(ctx->penaltyParam, 1e10)) bar->barMeritDescent = 0;
  // Lifts the trial penalty towards one percent of barPiCon, by at most a factor of 1000: nuTrial
  // = 3 and barPiCon = 10000 give min(3000, 100) = 100.
  if (bar->barPenaltyOn && !bar->barSwitchingOn) {
    bar->barNu = nuTrial;
    nuTrial = std::max(nuTrial, std::min(1000.0 * nuTrial, 0.01 * bar->barPiCon));
  }
  if (flex) {
    bar->barNu = nuTrial;
    bar->barNuHigh = std::max(bar->barNuLow, nuTrial);
  }
  bool fromFloor;
  // Without inequalities or cones mu stays 0 and no new barrier subproblem
  // ever starts: every direct step starts from the floor, or the penalty
  // would keep for good what the wildest early step needed.
  const bool noSubproblems = bar->barNumIneqSlacks + bar->socTotalDim == 0;
  if (direct)
    fromFloor = !oneNorm && (bar->barNumStepsTried == 0 || noSubproblems);
  else
    fromFloor = bar->barNumStepsTried == 0 && bar->barNormalStepSq < 0.08 * bar->barTrustRadius &&
                bar->barPrimErr < 1000.0 * bar->barSubTol && ctx->penaltyParam > bar->barNuFloor;
  // This is the one way the penalty can drop below ctx->penaltyParam. With penaltyParam 500, floor
  // 10 and nuTrial 3, it becomes 10 here but stays 500 in the other branch. The low end is pulled
  // down too, so that it does not exceed barNu.
  if (fromFloor) {
    bar->barNu = std::max(bar->barNuFloor, nuTrial);
    if (flex) bar->barNuLow = std::min(bar->barNuLow, bar->barNu);
  } else {
    bar->barNu = std::max(ctx->penaltyParam, nuTrial);
  }
  const double nuUsed = flex ? bar->barNuHigh : bar->barNu;
  const double pred = nuUsed * vpred + q;
  // The stored prediction is clipped to kEps so that the ratio has a positive divisor; the
  // unclipped pred still decides below whether the descent flag is cleared.
  bar->barPred = std::max(kEps, pred);
  bar->barDirDeriv -= bar->barNu * conNorm2;
  if (!flex) bar->barNuLow = bar->barNu;
  if (pred < 0.0) {
    bar->barMeritDescent = 0;
    debugWarn(ctx,
              direct ? "WARNING: increase direction for merit! pred = %e\n"
                     : "WARNING: negative predicted reduction! pred = %e\n",
              pred);
  }
}

namespace {

// Raise of the lower penalty end that makes the trial's reduction acceptable
// when feasibility worsened; cap is the largest growth factor of nuLow.
void raiseForFeasibility(UM_context* ctx, double g, double f, bool capGrowth) {
  // g and f are the objective and constraint reductions. With g = 1, f = -0.5 and a negligible
  // prediction, R is 2.2 and the reduction at the low end becomes 1 - 1.1 = -0.1. Nothing changes
  // if f is zero or the low end already reaches R.
  BarrierState* bar = ctx->bar;
  if (f == 0.0) return;
  double R = 1.1 * (1e-8 * bar->barPred - g) / f;
  if (!(bar->barNuLow < R)) return;
  R = capGrowth ? std::min({R, 1e5 * bar->barNuLow, 1e16}) : std::min(R, 1e16);
  bar->barNuLow = R;
  bar->barNuHigh = std::max(bar->barNu, R);
  // compute_nu_pred starts from penaltyParam when it does not restart from the floor, so the raise
  // carries over to later steps. The reductions are then recomputed to match the new penalties.
  ctx->penaltyParam = std::max(ctx->penaltyParam, R);
  bar->barNu = std::max(bar->barNu, ctx->penaltyParam);
  bar->barAredLow = g + R * f;
  bar->barAredHigh = g + bar->barNuHigh * f;
  bar->barAred = g + bar->barNu * f;
}

}  // namespace

// Fills the actual reductions that meritComputeRatio divides by barPred. The trial values in
// pre_x, pre_c, barConsTrial and barObjTrial must be in place. Returns 0 only when the feasible
// mode finds the trial infeasible.
int meritComputeAred(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  const int S = bar->barNumSlacks;
  const int n = ctx->pre_n, m = ctx->pre_m;
  const bool flex = flexRule(ctx);
  const double pred = bar->barPred;
  const double nu0 = bar->barNu;
  double vs, cs;
  bar->barConNormTrial = norm2(S, bar->barConsTrial);
  bar->feasErr1Trial = getFeaserr1(ctx, n, m, ctx->pre_x, ctx->pre_xLoBnds, ctx->pre_xUpBnds, ctx->pre_c,
                                   ctx->pre_cLoBnds, ctx->pre_cUpBnds, &vs, &cs);
  // During a watchdog phase the reference is the saved point rather than the current one.
  const bool watchdog = bar->barWatchdogState != 0;
  bar->barMerit = watchdog ? bar->barSavedObj + nu0 * bar->barSavedConNorm : bar->barObj + nu0 * bar->barConNorm;
  bar->barMeritTrial = bar->barObjTrial + nu0 * bar->barConNormTrial;

  double g, f;
  if (meritOneNormMode(ctx)) {
    g = bar->objIter - ctx->pre_obj;
    f = bar->feasErr1 - bar->feasErr1Trial;
  } else if (watchdog) {
    g = bar->barSavedObj - bar->barObjTrial;
    f = bar->barSavedConNorm - bar->barConNormTrial;
  } else {
    g = bar->barObj - bar->barObjTrial;
    f = bar->barConNorm - bar->barConNormTrial;
  }
  bar->barAredObj = g;
  bar->barAredCon = f;
  const bool slacks = S > 0;
  const double a = slacks ? g + bar->barNu * f : g;
  if (flex) {
    bar->barAredLow = slacks ? g + bar->barNuLow * f : g;
    bar->barAredHigh = slacks ? g + bar->barNuHigh * f : g;
  }
  // Under the single rule barNu can lie below penaltyParam after a restart from the floor. With g
  // = -1, f = 0.5 and nu = 1 the reduction is -0.5; a penaltyParam of 4 turns it into 1, so that
  // penalty is used.
  if (!flex && a < 0.0 && bar->barNu < ctx->penaltyParam && g + ctx->penaltyParam * f > 0.0) {
    bar->barAred = g + ctx->penaltyParam * f;
    bar->barNu = ctx->penaltyParam;
  } else {
    bar->barAred = a;
  }

  double vErr, cErr;
  double L = getFeaserr(ctx, n, m, ctx->pre_x, ctx->pre_xLoBnds, ctx->pre_xUpBnds, ctx->pre_c, ctx->pre_cLoBnds,
                        ctx->pre_cUpBnds, &vErr, &cErr);
  if (ctx->pclass.isMPEC) L = std::max(L, mpecFeasError(ctx, ctx->pre_x));

  const bool restoration = bar->barSwitchMode == 3;
  const bool noPenalty = bar->barNumPenalty == 0;
  const double best = [&] { return std::max(bar->barAred, flex ? bar->barAredLow : bar->barAred); }();
  // Rescues a trial that misses the 1e-8 * pred threshold although it improves feasibility.
  if ((flex || restoration) && noPenalty && slacks && 1e-8 * pred > best && bar->barConNorm > 10 * kEps &&
      ctx->absFeasError > 10 * kEps) {
    const double fs = ctx->run.feasErrorScale > 0.0 ? ctx->run.feasErrorScale : 1.0;
    const double os = ctx->run.optErrorScale > 0.0 ? ctx->run.optErrorScale : 1.0;
    const double Sm = 1e-5 * std::min(1.0, std::max(ctx->absFeasError / fs, ctx->run.absOptError / os));
    // Both measures must drop noticeably. Sm is positive here, so f is too, and the division below
    // is valid.
    if (f >= (bar->barConNorm + 1.0) * Sm && ctx->absFeasError - L >= Sm * (1.0 + ctx->absFeasError)) {
      // With g = -1, f = 0.5 and a negligible pred, Q is 2.2 and the reduction becomes 0.1. The
      // raise is limited to 1e5 times barNu and to 1e16, and penaltyParam stays as it was.
      const double Q = 1.1 * (1e-8 * pred - g) / f;
      if (bar->barNu < Q && Q <= std::min(1e16, 1e5 * bar->barNu)) {
        bar->barNu = Q;
        bar->barAred = g + Q * f;
      }
    }
  }

  const bool afterRestoration = bar->barNumRestorations > 0 && bar->barMainModeIters == 0 && bar->barSwitchMode == 2;
  const double best2 = std::max(bar->barAred, flex ? bar->barAredLow : bar->barAred);
  // The opposite case: the merit would pass the trial, but feasibility got much worse.
  if ((flex || restoration || afterRestoration) && noPenalty && slacks && best2 >= 1e-8 * pred) {
    bool worse;
    if (restoration) {
      worse = bar->barConNormTrial >= std::max(10.0 * bar->barConNorm, 1e-4);
    } else {
      const double base = bar->barFeasScaleBase, abs = ctx->absFeasError;
      // For example, abs = 1e-6 counts as worse from L = 0.1 on, and directly after a restoration
      // already from 0.001.
      worse = (base < 0.001 && L >= std::max(1e5 * base, 1.0)) || (abs < 0.001 && L >= std::max(1e5 * abs, 0.001)) ||
              (afterRestoration && L >= std::max(1000.0 * abs, 0.001));
    }
    if (worse) raiseForFeasibility(ctx, g, f, true);
  }

  int feasible = 1;
  const double best3 = std::max(bar->barAred, flex ? bar->barAredLow : bar->barAred);
  if (ctx->eff.bar_feasible == opt::bar_feasible::Unnamed4 && noPenalty && slacks && best3 >= 1e-8 * pred) {
    feasible = isFeasible(ctx, n, m, ctx->pre_x, ctx->pre_xLoBnds, ctx->pre_xUpBnds, L, bar->barFeasTol, ctx->pre_c,
                          ctx->pre_cLoBnds, ctx->pre_cUpBnds);
    // Only the loss of feasibility raises the penalty, here without the growth cap. A trial that
    // was infeasible before still makes the function return 0.
    if (bar->wasFeasible && !feasible) raiseForFeasibility(ctx, g, f, false);
  }
  // The reduction at barNu is kept for barRatioSaved, because barAred now takes the better of the
  // two.
  if (flex) {
    bar->barAredSaved = bar->barAred;
    bar->barAred = std::max(bar->barAred, bar->barAredLow);
  }
  return feasible;
}

namespace {

double ratioOf(UM_context* ctx, double ared) {
  BarrierState* bar = ctx->bar;
  return bar->barPred > 0.0 ? (kEps + ared) / bar->barPred : 0.0;
}

}  // namespace

void meritComputeRatio(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  // A watchdog retry with no step length has no reduction to compare, so it counts as full
  // success.
  if (bar->barWatchdogRetry && bar->barAlphaLS <= 0.0) {
    bar->barRatio = 1.0;
    return;
  }
  // Reductions at rounding level carry no information: count them as full
  // success, but only a few times.
  const bool tiny = std::fabs(bar->barAred) < 10 * kEps && std::fabs(bar->barPred) < 10 * kEps &&
                    bar->barTinyRatioCount < 5;
  if (tiny) ++bar->barTinyRatioCount;
  auto ratio = [&](double ared) { return tiny ? 1.0 : ratioOf(ctx, ared); };
  const double r = ratio(bar->barAred);
  if (!flexRule(ctx)) {
    bar->barRatio = r;
    return;
  }
  bar->barRatioSaved = ratio(bar->barAredSaved);
  bar->barRatioHigh = ratio(bar->barAredHigh);
  const double rLow = ratio(bar->barAredLow);
  bar->barRatio = r;
  if (!(r >= 1e-8 || bar->barTinyStepAccepted)) return;
  // The step passes only through the low penalty end while the constraint norm grew. barAredCon is
  // negative, so the subtraction adds up the growth.
  if (bar->barRatioSaved < 1e-8 && rLow >= 1e-8 && bar->barAredCon < 0.0) {
    ++bar->barFlexCount;
    bar->barFlexConSum -= bar->barAredCon;
    // From the third such step in a row, with a norm of 0.01, a total growth above 10 triggers the
    // correction.
    if (bar->barFlexCount >= 3 && bar->barFlexConSum > 1000.0 * std::max(bar->barConNorm, 1e-6) &&
        ctx->absFeasError > 0.001) {
      bar->barRatio = 1e-8;
      // Raises the low end to where the reduction equals 1e-8 * barPred, but not above barNu. The
      // ratio is set to the same threshold.
      bar->barNuLow = std::min(bar->barNu, std::max(bar->barNuLow, (1e-8 * bar->barPred - bar->barAredObj) /
                                                                        bar->barAredCon));
      bar->barAredLow = bar->barAredObj + bar->barNuLow * bar->barAredCon;
      bar->barRatioLow = (kEps + bar->barAredLow) / bar->barPred;
      bar->barAred = 1e-8 * bar->barPred;
      bar->barFlexCount = 0;
      bar->barFlexConSum = 0.0;
    } else {
      bar->barRatioLow = rLow;
    }
  } else {
    bar->barRatioLow = rLow;
    bar->barFlexCount = 0;
    bar->barFlexConSum = 0.0;
  }
}

// Needs the ratios from meritComputeRatio. It records the reduction at the high end, held at the
// acceptance threshold or above, and may then raise the low end.
void meritFlexUpdate(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  bar->barAred = std::max(bar->barAredHigh, 1e-8 * bar->barPred);
  bar->barRatio = std::max(bar->barRatioHigh, 1e-8);
  // The low end moves only if barNu itself gave an acceptable ratio and the low end did not.
  if (!(bar->barRatioSaved >= 1e-8 && bar->barRatioLow < 1e-8)) return;
  const double nu = bar->barNu;
  // t is the penalty at which the reduction just reaches the threshold, capped at barNu.
  const double t =
      bar->barAredCon == 0.0 ? nu : std::min(nu, (1e-8 * bar->barPred - bar->barAredObj) / bar->barAredCon);
  const double m = std::max(kEps, bar->barNuLow);
  // The low end moves a fifth of the way to t on a logarithmic scale, and by at least 1e-4: from 1
  // with t = 32 it goes to about 2. The last line keeps it at or below barNu.
  double target = bar->barNuLow + 1e-4;
  // With a rising constraint norm t can be zero or negative; its logarithm
  // would poison the penalty, so only the minimal move is made then.
  if (t > 0.0 && std::isfinite(t)) target = std::max(std::pow(2.7182812, std::log(m) + 0.2 * std::log(t / m)), target);
  bar->barNuLow = std::min(nu, target);
}
