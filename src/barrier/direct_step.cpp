// Direct primal-dual step: inertia-correcting factorisation of the KKT
// matrix, predictor step, step lengths and acceptance.
#include "barrier/direct_step.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <vector>

#include "core/array_utils.h"
#include "core/debug_files.h"
#include "linalg/quasi_newton.h"
#include "linalg/solver_kit.h"
#include "linalg/sparse_products.h"
#include "linalg/vector_kernels.h"
#include "barrier/aug_system.h"
#include "barrier/barrier_rules.h"
#include "barrier/barrier_state.h"
#include "barrier/corrector.h"
#include "barrier/kkt_system.h"
#include "ulmora.h"

namespace {

// Returns null unless problem debugging is on, output is enabled and the file table exists.
// debugLine turns that null into a no-op, so callers can log without a test of their own.
FILE* debugFile(UM_context* ctx, int slot) {
  if (ctx->debug != opt::debug::Problem || ctx->outlev <= opt::outlev::None || ctx->barrierDebugFiles == nullptr)
    return nullptr;
  return ctx->barrierDebugFiles->files[slot];
}

void debugLine(UM_context* ctx, int slot, const char* fmt, ...) {
  FILE* f = debugFile(ctx, slot);
  if (f == nullptr) return;
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(f, fmt, ap);
  va_end(ap);
}

bool cgLimitReached(UM_context* ctx) {
  // A negative limit switches the test off, while a limit of 0 is met before a single CG step has
  // been counted.
  const int limit = ctx->eff.bar_directinterval;
  return limit >= 0 && ctx->bar->barNumCGSteps >= limit;
}

// Fixed variables whose bounds must hold take no step.
void zeroHonouredFixed(UM_context* ctx, double* dx) {
  BarrierState* bar = ctx->bar;
  if (ctx->pre_honorBnds == nullptr) return;
  for (int k = 0; k < bar->barNumFixed; ++k) {
    const int v = bar->barFixedVars[k];
    // The index test comes first because barFixedVars may name entries at or past pre_n, for which
    // pre_honorBnds is not read.
    if (v < ctx->pre_n && ctx->pre_honorBnds[v] == 1) dx[v] = 0.0;
  }
}

}  // namespace

// Gives the number of retries after the first, unperturbed factorisation. A setting of 0 or more
// in bar_maxrefactor is the base, and a negative one selects the automatic choice. The conditions
// at the end can only raise the result, even above an explicit setting.
int directStepMaxRefactor(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  int m;
  if (ctx->bar_maxrefactor >= 0) {
    m = ctx->bar_maxrefactor;
    if (cgLimitReached(ctx)) m = std::max(m, 5);
  } else {
    // After a very large perturbation further retries are not worth their cost, so the automatic
    // base drops to 0 unless one of the later conditions raises it.
    m = bar->barLastPertH <= 1e6 ? 3 : 0;
    if (cgLimitReached(ctx)) m = 5;
    if (ctx->pclass.convexity == 1) m = 5;
  }
  if (bar->augDeltaEq > 0.0 || bar->projInaccurate) m = std::max(m, 2);
  if (bar->barRefinePhase > 0) m = std::max(m, 5);
  if (bar->barWatchdogState == 2) m = std::max(m, 5);
  return m;
}

// Try 0 is unperturbed. Without a useful last value the series runs 0, 1e-4, 1e-2, 1, growing by
// 100; after a last value of 0.01 it runs 0, 0.004, 0.032, 0.256, growing by 8. prevPertH is read
// from try 2 on, so a stale value passed earlier does no harm.
double directStepPerturbation(UM_context* ctx, int k, double lastPertH, double prevPertH) {
  BarrierState* bar = ctx->bar;
  double d = 0.0;
  if (k == 1) {
    d = lastPertH <= 1e-15 ? 1e-4 : std::fmax(1e-15, 0.4 * lastPertH);
    // Near a solution the first perturbation is held to the KKT error, so that it does not spoil
    // fast local convergence.
    if (bar->barLastFactorOk && bar->barKKTError < 1e-3 && !ctx->isQpSubproblem)
      d = std::fmax(1e-15, std::fmin(d, bar->barKKTError));
  } else if (k >= 2) {
    d = (lastPertH <= 1e-15 ? 100.0 : 8.0) * prevPertH;
  }
  return std::fmin(d, 1e20);
}

// Factorises with growing perturbation until the inertia is right or the retries run out. Returns
// 1 when the factors may be used, which the exceptions at the end also allow after a failure;
// barLastFactorOk records the true outcome.
int directStepFactorize(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  const bool qr = solverKitTraits(ctx->eff.linsolver).denseQr;
  // The low-memory storage may still hold the augmented system of the
  // multiplier estimates.
  bar->barLowMemForm = 0;
  int expNeg = barrierKKTexpectedNegEig(ctx);
  bar->barKktNegEig = 0;
  const int maxRefactor = directStepMaxRefactor(ctx);
  // Saved before the loop because barDeltaW changes with each try, while the growth factor has to
  // depend on the value left by the previous call.
  const double lastPertH = bar->barLastPertH;
  const int redDim = std::max(0, ctx->barNumPrimal - bar->barJacRank);
  bool ok = false;
  int k = 0;
  for (;;) {
    bar->barDeltaW = directStepPerturbation(ctx, k, lastPertH, bar->barDeltaW);
    if (qr) {
      double* R = bar->barRedHess;
      if (k == 0)
        formReducedHess(ctx, bar->barQrQ + static_cast<size_t>(ctx->barNumPrimal) * bar->barJacRank, &R);
      else
        updateReducedHess(ctx, redDim, R, bar->barDeltaW);
      // The factorisation gets a copy, so that the reduced Hessian itself is still there for
      // updateReducedHess on the next try.
      for (int i = 0; i < redDim * redDim; ++i) bar->barRedHessFactor[i] = R[i];
      ok = factorReducedHess(ctx, redDim, bar->barRedHessFactor) == 0;
    } else {
      // Form 2 is given up on request, or for a convex model as soon as one try has failed. The
      // expected count of negative eigenvalues depends on the form and must be computed again
      // before the next factorisation is judged.
      if (bar->barKktForm == 2 && (bar->barKktSwitchAsked || (k > 0 && ctx->pclass.convexity == 1))) {
        ctx->eff.bar_linsys = opt::bar_linsys::Slacks;
        if (!ctx->run.barLowMemLinsys) barrierAUGswitchForm(ctx, 1);
        barrierKKTswitchForm(ctx, 1);
        expNeg = barrierKKTexpectedNegEig(ctx);
        debugLine(ctx, ULM_DBG_BAR_SUMM, "***Updated KKT linear system...\n");
      }
      bar->augViaKKT = 0;
      barrierKKTform(ctx, 1);
      const int rc = barrierKKTfactor(ctx, expNeg);
      // A failed factorisation reports -1 negative eigenvalues: never a success.
      ok = rc == 0 && bar->barKktNegEig >= 0 && bar->barKktNegEig <= expNeg;
      // A convex model should have the right inertia without perturbation, so a miss is recorded
      // for later decisions as well as logged.
      if (!ok && ctx->pclass.convexity == 1) {
        bar->barWrongInertiaSeen = 1;
        debugLine(ctx, ULM_DBG_BAR_SUMM, "WARNING: Model marked as CONVEX has wrong inertia!\n");
      }
    }
    if (ok) break;
    ++k;
    // k has already been advanced, so maxRefactor = 3 allows four factorisations: one unperturbed
    // and three perturbed. Reaching the cap of 1e20 also ends the loop, since the perturbation can
    // grow no further.
    if (k > maxRefactor || bar->barDeltaW >= 1e20) break;
  }
  bar->barLastPertH = bar->barDeltaW;
  bar->barLastFactorOk = ok ? 1 : 0;
  // Counts perturbed factorisations only. Success at try k means k of them; after a failure k is
  // one past the last try, hence k - 1.
  bar->barNumPertFactors += ok ? k : k - 1;
  bar->barSocAllowed = 0;
  bar->barStepFlag3 = 0;
  if (ok) return 1;
  // In these cases the step is tried despite the failed test, and the step-length rules in
  // directStepAccepts decide whether it is kept. The dense QR path has no such exception.
  if (!qr && (ctx->eff.hessopt == opt::hessopt::Bfgs || ctx->pclass.isLP ||
              (ctx->pclass.isQP && ctx->pclass.convexity == 1 && ctx->stats.numIters == 0)))
    return 1;
  return 0;
}

namespace {

// Binds the current point and the slack step bound, so that the lengths of different directions
// are comparable. frac is the share of the way to the boundary that may be used: the correctors
// compare with 1.0, the final step uses barFracToBoundary.
void stepLengths(UM_context* ctx, const double* dx, const double* dz, double frac, double* aP, double* aD,
                 double* aMin) {
  BarrierState* bar = ctx->bar;
  barrierStepLengths(ctx, ctx->barX, dx, bar->barLambda, dz, aMin, frac, aP, aD, bar->barSlackStepBound);
}

// Corrector limit when short steps pile up.
void shortStepRule(UM_context* ctx, int* maxCorr) {
  BarrierState* bar = ctx->bar;
  if (bar->barNumShortSteps < 3) return;
  *maxCorr = std::max(*maxCorr, 5);
  // An explicit bar_maxcorrectors still caps the raised limit, but at least one corrector remains.
  if (ctx->bar_maxcorrectors >= 0) *maxCorr = std::max(1, std::min(*maxCorr, ctx->bar_maxcorrectors));
  // The reset makes the higher limit a one-time response; three more short steps must be counted
  // before it applies again.
  bar->barNumShortSteps = 0;
}

// Hessian or J^T products of the predictor and the centring direction.
void qualityProducts(UM_context* ctx) {
  // The trial direction is aff + sigma * cent and the products are linear in it, so two products
  // here serve every sigma and qualityFunction only combines them. For an LP nothing is formed,
  // and qualityFunction reads neither array in that case.
  BarrierState* bar = ctx->bar;
  const BarrierDims dims = barrierDims(ctx, bar);
  if (ctx->pclass.isLP) return;
  if (bar->meritKind == 2) {
    multiplyATv(ctx, 0, dims.P, dims.S, bar->barNnzJ, bar->barJacVals, bar->barJacRowIdx, bar->barJacVarIdx,
                bar->barAffStepLambda, bar->barQualAff);
    multiplyATv(ctx, 0, dims.P, dims.S, bar->barNnzJ, bar->barJacVals, bar->barJacRowIdx, bar->barJacVarIdx,
                bar->barCorrStepLambda, bar->barQualCent);
  } else if (bar->meritKind == 3) {
    const int h = ctx->eff.hessopt;
    // The Hessian products cover pre_n variables, so the remaining entries are cleared rather than
    // left with values from an earlier step.
    for (int i = 0; i < dims.P; ++i) bar->barQualAff[i] = bar->barQualCent[i] = 0.0;
    if (h == opt::hessopt::Exact || h == opt::hessopt::Bfgs || h == opt::hessopt::Sr1 ||
        h == opt::hessopt::GaussNewton) {
      multiplyHv(ctx, 0, ctx->pre_n, ctx->pre_nnzH, ctx->pre_hess, ctx->pre_hessIndexVars1, ctx->pre_hessIndexVars2,
                 bar->barAffStepX, bar->barQualAff);
      multiplyHv(ctx, 0, ctx->pre_n, ctx->pre_nnzH, ctx->pre_hess, ctx->pre_hessIndexVars1, ctx->pre_hessIndexVars2,
                 bar->barCorrStepX, bar->barQualCent);
    } else {
      getbv(ctx, ctx->pre_n, ctx->lmsize, ctx->lbfgsMidOrder, bar->barAffStepX, ctx->lbfgsS, ctx->lbfgsY,
            ctx->lbfgsMid, bar->barQualAff, &ctx->lbfgsSigma, ctx->lbfgsNumPairs, ctx->lbfgsHead);
      getbv(ctx, ctx->pre_n, ctx->lmsize, ctx->lbfgsMidOrder, bar->barCorrStepX, ctx->lbfgsS, ctx->lbfgsY,
            ctx->lbfgsMid, bar->barQualCent, &ctx->lbfgsSigma, ctx->lbfgsNumPairs, ctx->lbfgsHead);
    }
    (void)dims.nX;
  }
}

// What the correctors aim at and may take: the barrier parameter, the step
// lengths of the current combined step, and the number of correctors.
struct CorrectorTarget {
  // For the quality-function rules this is the average complementarity, used only to scale the
  // centring solve; the search then picks the real target.
  double muT;
  // Both lengths stay 1 unless a branch of correctorTarget measures the predictor.
  double aP;
  double aD;
  int maxCorr;
};

// The barrier parameter before the correctors, by the rule: forced
// correctors keep mu; the predictor-corrector rules choose it from the
// predictor and the recent step lengths; the quality-function rules start
// from the average complementarity.
CorrectorTarget correctorTarget(UM_context* ctx, bool force, bool predictorCorrector, double avgCompl, double ratio,
                                double gap) {
  BarrierState* bar = ctx->bar;
  CorrectorTarget t{bar->mu, 1.0, 1.0, std::max(1, ctx->eff.bar_maxcorrectors)};
  if (force) {
    t.maxCorr = std::max(t.maxCorr, 5);
    if (ctx->bar_maxcorrectors >= 0) t.maxCorr = std::max(1, std::min(t.maxCorr, ctx->bar_maxcorrectors));
    double aMin = 0.0;
    // Measured all the way to the boundary (fraction 1.0), as in runCorrectors, so that the first
    // comparison there is like with like.
    stepLengths(ctx, bar->barStep, bar->barDualStep, 1.0, &t.aP, &t.aD, &aMin);
    t.muT = bar->mu;
  } else if (predictorCorrector) {
    computeDynamicMu(ctx, gap, bar->barStep, bar->barDualStep, &t.muT, bar->barPrimalWork, bar->barLambdaWork, &t.aP,
                     &t.aD);
    // The predictor already goes far, so there is no reason for a larger parameter than the
    // previous one. If the smallest product is also below 1% of the average, more correctors are
    // allowed to even the products out.
    if (t.aP > 0.8 && t.muT > bar->barMuPrev) {
      t.muT = bar->barMuPrev;
      if (ratio < 0.01 && ctx->bar_maxcorrectors < 0) t.maxCorr = std::max(t.maxCorr, 5);
      shortStepRule(ctx, &t.maxCorr);
    } else if (t.muT < 0.001 && ctx->stats.numIters > 25 &&
               (bar->barMainModeIters >= 10 || bar->barRestorationIters >= 10)) {
      // Averages of the first 3 and of all 10 entries of the step-length history. The branch
      // condition asks for enough iterations first, so that the averages rest on real steps.
      double a3 = 0.0, a10 = 0.0;
      for (int i = 0; i < 10; ++i) {
        if (i < 3) a3 += bar->barStepLenHist[i] / 3.0;
        a10 += bar->barStepLenHist[i] / 10.0;
      }
      if (bar->barNumShortSteps >= 3) {
        // Short recent steps raise the parameter to move away from the boundary. An average of
        // 0.02 gives the divisor 0.2 and so five times muT; from 0.1 upward it is unchanged. The
        // floor of 0.001 limits the factor to 1000, and bar_maxmu caps the result.
        t.muT = std::fmin(ctx->bar_maxmu, t.muT / std::fmax(0.001, std::fmin(1.0, 10.0 * a3)));
        // Called only after barNumShortSteps has been tested, because it resets that counter.
        shortStepRule(ctx, &t.maxCorr);
      } else if (a10 > 0.99) {
        // A long run of nearly full steps permits a faster decrease: a factor of 100 for ten such
        // steps, 10 for three. The floor keeps the parameter positive.
        t.muT = std::fmax(3e-16, 0.01 * t.muT);
      } else if (a3 > 0.99) {
        t.muT = std::fmax(3e-16, 0.1 * t.muT);
      }
    } else {
      shortStepRule(ctx, &t.maxCorr);
    }
    // Published here because directStepCorrectors takes its final step lengths with this fraction,
    // and computeDirectStep copies barMuTarget into mu when the step is accepted.
    bar->barMuTarget = t.muT;
    bar->barFracToBoundary = barrierUpdateRho(ctx, t.muT);
  } else {
    t.muT = avgCompl;  // quality-function rules (6 and up)
  }
  return t;
}

// The correctors, each added to the step while it lengthens it; returns the
// count taken from corrCount on. With warm starts a second corrector that
// shortens the step is replaced by a centring solve for the search
// (*warmRetry).
int runCorrectors(UM_context* ctx, const BarrierDims& dims, bool force, bool predictorCorrector, double avgCompl,
                  CorrectorTarget t, int corrCount, bool* warmRetry) {
  BarrierState* bar = ctx->bar;
  const int rule = ctx->eff.bar_murule;
  double muT = t.muT, aP = t.aP, aD = t.aD;
  const int maxCorr = t.maxCorr;
  // Candidates are built in these copies. barStep and barDualStep keep the last accepted step,
  // from which rhs2ndsystem forms the next right-hand side, so a refused corrector needs no
  // undoing.
  std::vector<double> d(bar->barStep, bar->barStep + dims.P), dl(bar->barDualStep, bar->barDualStep + dims.S);
  double nd = norm2(dims.P, d.data()), ndl = norm2(dims.S, dl.data());
  double aMin = std::fmin(aP, aD);
  int corrIndex = 1;
  for (;;) {
    int stop = 0;
    rhs2ndsystem(ctx, corrIndex, force, dims.nX, dims.nR, dims.P, dims.S, dims.nIS, dims.nF, dims.nEq, ctx->barX,
                 bar->barLambda, bar->barStep, bar->barDualStep, bar->barKktRhs, rule, &stop, muT, aP, aD);
    // Nothing is solved or counted when all products already lie in the band.
    if (stop) break;
    barrierKKTsolve(ctx, bar->barCorrStepX, bar->barCorrStepLambda, bar->barKktRhs,
                    bar->barKktWork, bar->barKktWork2, bar->barKktWork3, 0, 0);
    ++corrCount;
    // Advanced before the tests below, so corrIndex == 2 there means that the first corrector has
    // just been solved.
    ++corrIndex;
    if (!(predictorCorrector || force)) break;  // quality-function rules: one centring solve
    debugLine(ctx, ULM_DBG_BAR_DIRECT, "%s%6d %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e",
              corrIndex > 2 ? "\n" : "", ctx->stats.numIters + 1, bar->mu, muT, aP, aD, nd, ndl,
              norm2(dims.P, bar->barCorrStepX), norm2(dims.S, bar->barCorrStepLambda));
    // The old lengths and norms are needed to judge the candidate, since the next lines overwrite
    // them.
    const double oP = aP, oD = aD, oMin = aMin, ond = nd, ondl = ndl;
    for (int i = 0; i < dims.P; ++i) d[i] += bar->barCorrStepX[i];
    for (int r = 0; r < dims.S; ++r) dl[r] += bar->barCorrStepLambda[r];
    zeroHonouredFixed(ctx, d.data());
    stepLengths(ctx, d.data(), dl.data(), 1.0, &aP, &aD, &aMin);
    nd = norm2(dims.P, d.data());
    ndl = norm2(dims.S, dl.data());
    bool goOn;
    if (corrIndex == 2) {
      // The first corrector cost more than a tenth of the step. barStep still holds the predictor,
      // so only the lengths go back; the corrector arrays are then refilled by a rule 6 solve,
      // which gives the pure centring direction that centringSearch needs.
      if (ctx->strat_warm_start == opt::strat_warm_start::Yes && aMin < 0.9 * oMin) {
        aP = oP;
        aD = oD;
        aMin = oMin;
        muT = avgCompl;
        rhs2ndsystem(ctx, corrIndex, force, dims.nX, dims.nR, dims.P, dims.S, dims.nIS, dims.nF, dims.nEq, ctx->barX,
                     bar->barLambda, bar->barStep, bar->barDualStep, bar->barKktRhs, 6, &stop, muT, aP, aD);
        barrierKKTsolve(ctx, bar->barCorrStepX, bar->barCorrStepLambda, bar->barKktRhs,
                        bar->barKktWork, bar->barKktWork2, bar->barKktWork3, 0, 0);
        *warmRetry = true;
        break;
      }
      for (int i = 0; i < dims.P; ++i) bar->barStep[i] = d[i];
      for (int r = 0; r < dims.S; ++r) bar->barDualStep[r] = dl[r];
      // The first corrector is taken even if it shortens the step; a primal length below a tenth
      // of the old one merely ends the series.
      goOn = aP >= 0.1 * oP;
    } else {
      // Later correctors must not cost much: a loss of over 10% in the shorter length, a collapse
      // of the primal length or, for a QCQP, a hundredfold growth of either norm rejects them.
      const bool refuse = aP < 0.1 * oP || (aMin < 1.01 * oMin && aMin < 0.9 * oMin) ||
                          (ctx->pclass.isQCQP && (nd > 100.0 * ond || ndl > 100.0 * ondl));
      if (refuse) {
        // Takes back the count made right after the solve, because this corrector does not enter
        // the step.
        --corrCount;
        break;
      }
      for (int i = 0; i < dims.P; ++i) bar->barStep[i] = d[i];
      for (int r = 0; r < dims.S; ++r) bar->barDualStep[r] = dl[r];
      // Another corrector is worth its solve only if this one gained at least 1%: from 0.5 the
      // shorter length has to reach 0.505.
      goOn = aMin >= 1.01 * oMin;
    }
    // Probing stops after one corrector whatever the limit says.
    if (!goOn || (predictorCorrector || force ? corrCount >= maxCorr : false) ||
        rule == opt::bar_murule::Probing)
      break;
  }
  return corrCount;
}

// Centring search over sigma on aff + sigma * cent: a golden-section search
// for the best quality function, which sets the step, its lengths and the
// barrier target.
void centringSearch(UM_context* ctx, const BarrierDims& dims, double avgCompl, bool warm) {
  BarrierState* bar = ctx->bar;
  debugLine(ctx, ULM_DBG_BAR_DIRECT, "%6d \t\t\t\t\t\t\t\t\t\t     ", ctx->stats.numIters + 1);
  // The centring direction is kept apart from the work arrays of the solves. qualityProducts still
  // reads barCorrStepX and barCorrStepLambda, so they must not change before that call.
  for (int i = 0; i < dims.P; ++i) bar->barCentStepX[i] = bar->barCorrStepX[i];
  for (int r = 0; r < dims.S; ++r) bar->barCentStepLambda[r] = bar->barCorrStepLambda[r];
  qualityProducts(ctx);
  // sigma is the target parameter divided by avgCompl, so limits on mu become limits on sigma by
  // the same division. Forced correctors pass avgCompl = 1, where sigma is the parameter itself.
  double smin = std::fmax(enforceMinMu(ctx, 3e-16), bar->barTinyTol1) / avgCompl;
  double smax = ctx->bar_maxmu / avgCompl;
  if (warm) smax = std::fmin(std::fmin(smax, 1.0), bar->barMuTarget / avgCompl);
  // The outer minimum comes last, so smin is at most a tenth of smax and the bracket cannot be
  // empty: smax = 0.5 limits smin to 0.05.
  smin = std::fmin(std::fmin(0.1, 0.1 * smax), std::fmax(1e-8, smin));
  smax = std::fmin(smax, 1000.0);
  const int maxSearch = (bar->meritKind == 1 || bar->meritKind == 2) ? 12 : 25;

  auto trial = [&](double sigma, double* tP, double* tD) {
    // Each trial overwrites barStep and barDualStep, which after the loop hold the last trial and
    // not the best.
    for (int i = 0; i < dims.P; ++i) bar->barStep[i] = bar->barAffStepX[i] + sigma * bar->barCentStepX[i];
    for (int r = 0; r < dims.S; ++r) bar->barDualStep[r] = bar->barAffStepLambda[r] + sigma * bar->barCentStepLambda[r];
    zeroHonouredFixed(ctx, bar->barStep);
    double tMin = 0.0;
    stepLengths(ctx, bar->barStep, bar->barDualStep, bar->barFracToBoundary, tP, tD, &tMin);
    double u = 0.0, v = 0.0, avgT = 0.0, ratioT = 0.0;
    return qualityFunction(ctx, warm ? 1 : 0, &u, &v, &avgT, bar->barQualWork, sigma, *tP, *tD, bar->barGradResid,
                           bar->barQualAff, bar->barQualCent, &ratioT);
  };
  // Probing on both sides of 1 makes sense only if sigma may exceed 1. Otherwise the counter
  // starts at 2 and the first pass sets up the bracket directly.
  const bool skipTwo = warm || smax <= 1.0;
  double a = std::fmin(smin, 1.0), dd = a, c = 1.0, b = 1.0;
  // These start values make qc > qd, so that the lower bracket, ending at smax, is chosen when the
  // two probes are skipped.
  double qc = std::numeric_limits<double>::max(), qd = -qc;
  double cP = 1.0, cD = 1.0, dP = 1.0, dD = 1.0;
  bool dProbed = false, upper = true;
  double sBest = smin, qBest = 1e100, bP = 1.0, bD = 1.0;
  int it = skipTwo ? 2 : 0;
  for (;;) {
    ++it;
    double sigma;
    if (it == 1) {
      sigma = 1.0;
    } else if (it == 2) {
      sigma = 0.99;
    } else if (it == 3) {
      // A quality that is worse at 1 than at 0.99 puts the minimum below, and the bracket becomes
      // smin to 0.99; otherwise it is 1 to smax. In the second case b must be set before a is
      // overwritten.
      if (qc > qd) {
        b = skipTwo ? smax : 0.99;
        a = std::fmin(smin, b);
      } else {
        b = std::fmax(smax, a);
        a = 1.0;
      }
      const double w = std::fmax(0.0, b - a);
      // Golden-section points: a bracket from 1 to 11 gives dd = 4.82 and c = 7.18.
      dd = a + 0.382 * w;
      c = a + 0.618 * w;
      sigma = c;
    } else if (it == 4) {
      sigma = dd;
    } else if (qd > qc) {
      // The minimum lies above dd, so the lower part is dropped and the old c serves as the new dd
      // with its quality and lengths. From 1 to 11 this leaves 4.82 to 11, dd = 7.18, and one new
      // trial at c = 8.64.
      a = dd;
      dd = c;
      qd = qc;
      dP = cP;
      dD = cD;
      c = a + 0.618 * std::fmax(0.0, b - a);
      sigma = c;
      upper = true;
    } else {
      // The mirror case: the upper part is dropped, the old dd becomes c, and only the new dd has
      // to be tried. Equal qualities also come here and so favour the smaller sigma.
      b = c;
      c = dd;
      qc = qd;
      cP = dP;
      cD = dD;
      dd = a + 0.382 * (b - a);
      sigma = dd;
      upper = false;
    }
    double tP = 1.0, tD = 1.0;
    const double q = trial(sigma, &tP, &tD);
    // Tells which of the two points this pass tried: passes 1 and 3 try c, 2 and 4 try dd, and
    // from 5 on it is the one moved above.
    const bool atC = it == 1 || it == 3 || (it >= 5 && upper);
    if (atC) {
      qc = q;
      cP = tP;
      cD = tD;
    } else {
      qd = q;
      dP = tP;
      dD = tD;
      dProbed = true;
    }
    // A point never probed has no step lengths: it cannot be the choice.
    if (qd > qc || (warm && it == 3) || !dProbed) {
      sBest = c;
      qBest = qc;
      bP = cP;
      bD = cD;
    } else {
      sBest = dd;
      qBest = qd;
      bP = dP;
      bD = dD;
    }
    if (it <= 2) continue;
    const double w = b - a;
    // While the bracket is wider than 1% of its upper end the search runs to maxSearch. A best
    // quality still above zero extends it, but the counter never passes 25.
    const bool more = w > 0.01 * b ? (it < maxSearch || (qBest > 0.0 && it < 25))
                                   : (qBest > 0.0 && it >= maxSearch && it < 25);
    if (!more) break;
  }
  // The lengths recorded with the chosen sigma are used as they are, without measuring again. They
  // belong to the fraction in force during the search, which is replaced two lines further down.
  bar->barAlphaP = bP;
  bar->barAlphaD = bD;
  bar->barMuTarget = sBest * avgCompl;
  bar->barFracToBoundary = barrierUpdateRho(ctx, bar->barMuTarget);
  bar->barAlphaMin = std::fmin(bP, bD);
  // Rebuilds the chosen step, because the arrays hold whichever trial came last. The fixed
  // variables then have to be zeroed again, as in the trials.
  for (int i = 0; i < dims.P; ++i) bar->barStep[i] = bar->barAffStepX[i] + sBest * bar->barCentStepX[i];
  for (int r = 0; r < dims.S; ++r) bar->barDualStep[r] = bar->barAffStepLambda[r] + sBest * bar->barCentStepLambda[r];
  zeroHonouredFixed(ctx, bar->barStep);
}

// True when the correctors of this step may end in the centring search over
// sigma: a quality rule with the dynamic mu, or the warm-start retry.
bool centringPossible(UM_context* ctx, bool pc, bool force) {
  // Decides whether the predictor and the dual residual are saved, so it must hold in every case
  // where directStepCorrectors can start the search. It may be true without a search following, as
  // a warm retry depends on how the first corrector turns out.
  const int rule = ctx->eff.bar_murule;
  if (!pc && !force) return false;
  return (pc && (rule == opt::bar_murule::Quality || rule == opt::bar_murule::Unnamed7)) ||
         ctx->strat_warm_start == opt::strat_warm_start::Yes;
}

}  // namespace

// Expects the predictor in barStep and barDualStep and leaves there the combined, still unscaled
// step, with its lengths in barAlphaP, barAlphaD and barAlphaMin. Returns the corrector count.
int directStepCorrectors(UM_context* ctx, bool force, double avgCompl, double ratio, double gap, bool* warmRetry) {
  BarrierState* bar = ctx->bar;
  const BarrierDims dims = barrierDims(ctx, bar);
  const int rule = ctx->eff.bar_murule;
  const bool pc = bar->barDynMuActive != 0;
  // probing, dampmpc and fullmpc: predictor-corrector rules with several correctors
  const bool predictorCorrector = rule >= opt::bar_murule::Probing && rule <= opt::bar_murule::Fullmpc;
  *warmRetry = false;
  // The predictor is kept for the centring search, which the warm-start
  // retry of forced correctors also runs.
  if (centringPossible(ctx, pc, force)) {
    for (int i = 0; i < dims.P; ++i) bar->barAffStepX[i] = bar->barStep[i];
    for (int r = 0; r < dims.S; ++r) bar->barAffStepLambda[r] = bar->barDualStep[r];
  }

  // Starting at -1 keeps the first solve of these rules out of the count: the single centring
  // solve of a quality rule ends at 0.
  int corrCount = (rule == opt::bar_murule::Probing || rule == opt::bar_murule::Quality ||
                   rule == opt::bar_murule::Unnamed7)
                      ? -1
                      : 0;
  const CorrectorTarget target = correctorTarget(ctx, force, predictorCorrector, avgCompl, ratio, gap);
  corrCount = runCorrectors(ctx, dims, force, predictorCorrector, avgCompl, target, corrCount, warmRetry);

  const bool search = (pc && (rule == opt::bar_murule::Quality || rule == opt::bar_murule::Unnamed7)) || *warmRetry;
  if (!search) {
    debugLine(ctx, ULM_DBG_BAR_DIRECT, "%6d \t\t\t\t\t\t\t\t\t\t      ", ctx->stats.numIters + 1);
    zeroHonouredFixed(ctx, bar->barStep);
    // The correctors were compared with fraction 1.0; the step to be taken has to stay off the
    // boundary, so its lengths are measured afresh.
    stepLengths(ctx, bar->barStep, bar->barDualStep, bar->barFracToBoundary, &bar->barAlphaP, &bar->barAlphaD,
                &bar->barAlphaMin);
    return corrCount;
  }
  centringSearch(ctx, dims, avgCompl, *warmRetry);
  return corrCount;
}

// The answer depends on the shorter length and on how much the matrix was perturbed. In the
// automatic mode a length of 0.005 is enough after a perturbation of 1e-8 but not after 1e-4,
// where 0.01 is required. An explicit bar_maxrefactor or a reached CG limit accepts from 1e-10 on.
bool directStepAccepts(UM_context* ctx, double alphaMin) {
  BarrierState* bar = ctx->bar;
  if (ctx->bar_maxrefactor >= 0 && alphaMin >= 1e-10) return true;
  // A negative interval disables the forced direct step.
  if (cgLimitReached(ctx) && alphaMin >= 1e-10) return true;
  if (ctx->bar_maxrefactor < 0)
    return (alphaMin >= 1e-10 && bar->barLastPertH <= 1e-6) || (alphaMin >= 0.01 && bar->barLastPertH > 1e-6);
  return false;
}

// Runs factorisation, predictor, correctors and acceptance, and leaves the scaled step in barStep
// and barDualStep with the verdict in barDirectStepTaken. A nonzero retry reuses the existing
// factors and turns the dynamic barrier parameter off.
void computeDirectStep(UM_context* ctx, int retry) {
  BarrierState* bar = ctx->bar;
  const BarrierDims dims = barrierDims(ctx, bar);
  const int rule = ctx->eff.bar_murule;
  if (debugFile(ctx, ULM_DBG_BAR_DIRECT) != nullptr && ctx->stats.numIters == 0 && ctx->stats.numMinorIters == 0) {
    char release[15] = {0};
    ULM_get_release(14, release);
    debugLine(ctx, ULM_DBG_BAR_DIRECT, "%s (Barrier Algorithm)\nDirect Step information\n\n", release);
    debugLine(ctx, ULM_DBG_BAR_DIRECT, "  Iter     mu      muDYN     cutAS_P   cutAS_D   ||dAS||  ||dlAS||");
    debugLine(ctx, ULM_DBG_BAR_DIRECT, "  ||dCC||  ||dlCC||  |    ||d||    ||dl||    alpha_P   alpha_D   Result");
    debugLine(ctx, ULM_DBG_BAR_DIRECT, "    pertH   regKKT\n");
    // A rule as wide as the column heads: 72 + 72 + 12 dashes.
    for (int k = 0; k < 144; ++k) debugLine(ctx, ULM_DBG_BAR_DIRECT, "-");
    debugLine(ctx, ULM_DBG_BAR_DIRECT, "------------\n");
  }
  bar->barMultiCorrector = 0;
  // The dynamic parameter needs complementarity products to work with, so at least one inequality
  // slack or cone entry is required.
  const bool pc = rule >= 3 && rule <= 7 && !bar->barGlobalizeActive && retry == 0 && bar->barWatchdogState == 0 &&
                  bar->barNumIneqSlacks + bar->socTotalDim > 0;
  bar->barDynMuActive = pc ? 1 : 0;
  double avgCompl = 1.0, ratio = 1.0, gap = 0.0;
  bool force = false;
  if (pc) {
    double mn = 0.0, mx = 0.0, avg = 0.0;
    gap = getDualityGap(ctx, 1, &mn, &mx, &avg);
    avgCompl = avg;
    // An average near zero would make the quotient meaningless, so the products then count as
    // perfectly uniform.
    ratio = avg >= 1e-15 ? mn / avg : 1.0;
  } else if ((ctx->bar_murule == opt::bar_murule::Monotone || bar->barGlobalizeActive) &&
             ctx->eff.bar_maxcorrectors > 0 && bar->barNumShortSteps >= 3) {
    force = true;
    bar->barNumShortSteps = 0;
  }
  bar->barDirectStepFlag2 = 0;

  if (retry == 0 && !directStepFactorize(ctx)) {
    bar->barDirectStepTaken = 0;
    if (ctx->eff.bar_initpt == opt::bar_initpt::Convex) bar->barInitPtStep = 0;
    debugLine(ctx, ULM_DBG_BAR_DIRECT, "%6d \t\t\t\t\t\t\t\t\t\t       | \t\t\t\t\t %9s\n", ctx->stats.numIters + 1,
              "REJ_INERT");
    // The rejected step yields no new barrier parameter, yet the dynamic rule still needs one, so
    // adaptivemu supplies it. The values derived from mu have to follow in the same place, or they
    // would belong to the old parameter.
    if (pc) {
      adaptivemu(ctx, ctx->barX, bar->barLambda, &bar->mu, &bar->barMuPrev);
      bar->barMuStep = bar->mu;
      bar->barMuPow = std::pow(bar->mu, 0.4);
      bar->barFracToBoundary = barrierUpdateRho(ctx, bar->mu);
      barrierUpdateFG(ctx);
      bar->barNumStepsTried = 0;
    }
    bar->barNumCorrectors = 0;
    return;
  }

  // Predictor.
  bar->barSocAllowed = (bar->socTotalDim == 0 && !ctx->run.barLowMemLinsys) ? 1 : 0;
  double* rhs = bar->barKktRhs;
  const bool initPt = bar->barInitPtStep && ctx->eff.bar_initpt == opt::bar_initpt::Convex;
  // With the dynamic rule the slack entries of the gradient are left out, so the predictor aims at
  // zero complementarity; centring comes in later through the correctors.
  for (int i = 0; i < dims.P; ++i) rhs[i] = (pc || initPt) && i >= bar->barNumX ? 0.0 : bar->barObjGrad[i];
  if (dims.S > 0) {
    multiplyATv(ctx, 0, dims.P, dims.S, bar->barNnzJ, bar->barJacVals, bar->barJacRowIdx, bar->barJacVarIdx,
                bar->barLambda, bar->barJacTLambda);
    for (int i = 0; i < dims.P; ++i) rhs[i] -= bar->barJacTLambda[i];
    for (int r = 0; r < dims.S; ++r) rhs[dims.P + r] = bar->barConsResid[r];
  }
  // Saved before the sign change, since qualityFunction expects the residual itself and not the
  // right-hand side. barrierCentringArrays has to run before barGradResid is written.
  if (!initPt && centringPossible(ctx, pc, force)) {
    barrierCentringArrays(ctx);
    for (int i = 0; i < dims.P; ++i) bar->barGradResid[i] = rhs[i];
  }
  for (int i = 0; i < dims.P + dims.S; ++i) rhs[i] = -rhs[i];
  barrierKKTsolve(ctx, bar->barStep, bar->barDualStep, rhs, bar->barKktWork, bar->barKktWork2,
                  bar->barKktWork3, 0, 0);
  // An initial-point step is handed back in full: no step lengths, no acceptance test and no
  // change of mu.
  if (initPt) {
    bar->barDirectStepTaken = 1;
    return;
  }
  int corrCount = 0;
  bool warmRetry = false;
  if (pc || force) {
    corrCount = directStepCorrectors(ctx, force, avgCompl, ratio, gap, &warmRetry);
  } else {
    debugLine(ctx, ULM_DBG_BAR_DIRECT, "%6d \t\t\t\t\t\t\t\t\t\t      ", ctx->stats.numIters + 1);
    zeroHonouredFixed(ctx, bar->barStep);
    barrierStepLengths(ctx, ctx->barX, bar->barStep, bar->barLambda, bar->barDualStep, &bar->barAlphaMin,
                       bar->barFracToBoundary, &bar->barAlphaP, &bar->barAlphaD, bar->barSlackStepBound);
  }

  const double aMin = bar->barAlphaMin;
  const bool accepted = directStepAccepts(ctx, aMin);
  // The label names the side whose length equals the shorter one; when both do, the slack side is
  // reported.
  const bool cutS = equalFloats(aMin, bar->barAlphaP, 1e-15), cutL = equalFloats(aMin, bar->barAlphaD, 1e-15);
  const char* label;
  if (accepted) {
    bar->barDirectStepTaken = 1;
    label = aMin >= 1.0 ? "TRY_FULL " : (cutS ? "TRY_CUT_S" : (cutL ? "TRY_CUT_L" : "TRY_FULL "));
  } else {
    bar->barDirectStepTaken = 0;
    bar->barDirectStepFlag2 = 0;
    label = cutS ? "REJ_CUT_S" : (cutL ? "REJ_CUT_L" : "REJ_CUT");
  }
  debugLine(ctx, ULM_DBG_BAR_DIRECT, " | %9.2e %9.2e %9.2e %9.2e %9s %8.1e %8.1e\n", norm2(dims.P, bar->barStep),
            norm2(dims.S, bar->barDualStep), bar->barAlphaP, bar->barAlphaD, label, bar->barDeltaW, bar->barKktReg);
  if (accepted) {
    // Scaling comes after the log line, which therefore shows the norms of the full step. From
    // here on the arrays hold the move actually proposed.
    if (bar->barAlphaP < 1.0)
      for (int i = 0; i < dims.P; ++i) bar->barStep[i] *= bar->barAlphaP;
    zeroHonouredFixed(ctx, bar->barStep);
    if (bar->barAlphaD < 1.0)
      for (int r = 0; r < dims.S; ++r) bar->barDualStep[r] *= bar->barAlphaD;
  }
  if (pc) {
    // Only an accepted step may bring in the target chosen along with it; after a rejection the
    // parameter comes from adaptivemu, as when the factorisation fails.
    if (accepted)
      bar->mu = bar->barMuTarget;
    else
      adaptivemu(ctx, ctx->barX, bar->barLambda, &bar->mu, &bar->barMuPrev);
    bar->barMuStep = bar->mu;
    bar->barMuPow = std::pow(bar->mu, 0.4);
    bar->barFracToBoundary = barrierUpdateRho(ctx, bar->mu);
    barrierUpdateFG(ctx);
    bar->barNumStepsTried = 0;
  }
  bar->barNumCorrectors = corrCount;
  // Set only for the predictor-corrector rules with more than one counted corrector; a warm retry
  // ends in the centring search and does not qualify.
  bar->barMultiCorrector = (accepted && pc && rule >= 3 && rule <= 5 && !warmRetry && corrCount > 1) ? 1 : 0;
  FILE* f = debugFile(ctx, ULM_DBG_BAR_DIRECT);
  if (f != nullptr) std::fflush(f);
}
