// Noise estimation of the objective and error control of forward-difference
// gradients.
#include "eval/fd_error_control.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "core/alloc.h"
#include "core/array_utils.h"
#include "core/numeric_constants.h"
#include "core/print.h"
#include "linalg/blas.h"
#include "linalg/measures.h"
#include "model/eval_callbacks.h"
#include "model/model_store.h"
#include "eval/eval_layer.h"
#include "eval/finite_diff.h"

namespace {

constexpr double kMachEps = kMachineEpsilon;
constexpr double kTinyChange = 2.0 * kMachineEpsilon;
constexpr double kStartStep = 1.4901161193847656e-08;   // 2^-26
constexpr double kSqrt3 = 1.7320508075688772;
constexpr int kMaxPoints = 20;
// Entry F(d, k) sits at 19 * d + k, while k can reach 19, so F(0, 19) shares its slot with F(1,
// 0). That is harmless because the table is used only for k >= d, and a column 0 entry below row 0
// is never touched. The last slot is 19 * 19 + 19 = 380, inside the 400 allocated.
constexpr int kLevelStride = 19;  // row stride of the difference table

// At least 1, also without a model or blocks, so it can size arrays and bound loops; block() then
// returns null for index 0 and callers have to skip it.
int blockCount(const UM_context* ctx) {
  return ctx->model != nullptr ? std::max(1, static_cast<int>(ctx->model->numCallbacks)) : 1;
}

const UMCB* block(const UM_context* ctx, int k) {
  if (ctx->model == nullptr || k >= ctx->model->numCallbacks) return nullptr;
  return ctx->model->callbacks[k];
}

// Multiplier of values of the user's objective into the solver's scaled ones.
double objectiveScale(const UM_context* ctx) {
  if (ctx->pre_cScaleFactors == nullptr) return 1.0;
  // The objective's factor is stored behind the pre_m constraint factors, at index pre_m. A factor
  // within machine precision of 1 is treated as exactly 1.
  const double s = ctx->pre_cScaleFactors[ctx->pre_m];
  return std::fabs(s - 1.0) >= kMachEps ? s : 1.0;
}

// Evaluations made for the separate blocks count as whole-model evaluations.
void countPerModel(UM_context* ctx, int32_t saved, int32_t* spent) {
  // With several blocks the counter has advanced once per block call, so the rise since saved is
  // divided by the block count: 12 calls over 3 blocks are booked as 4 evaluations. The division
  // truncates, so a partly finished round is rounded down.
  int32_t d = ctx->stats.numFCevals - saved;
  const int nBlocks = blockCount(ctx);
  if (nBlocks > 1) {
    d /= nBlocks;
    ctx->stats.numFCevals = saved + d;
  }
  if (spent != nullptr) *spent = d;
}

// The stall counters of the running solver's stop test.
struct StallCounters {
  int32_t* step;
  int32_t* obj;
};

// Returns pointers, not values, so that terminateOnFDError can reset the counters where the
// running solver keeps them. During crossover, or without a barrier link, the context's own pair
// is used.
StallCounters stallCounters(UM_context* ctx) {
  const bool barrier = (ctx->eff.algorithm == opt::algorithm::Direct || ctx->eff.algorithm == opt::algorithm::Cg) &&
                       ctx->run.inCrossover == 0;
  if (barrier && ctx->barrierLink != nullptr) {
    StallCounters counters{};
    ctx->barrierLink->fdStallCounters(ctx, &counters.step, &counters.obj);
    return counters;
  }
  return {&ctx->run.fdSmallStepIters, &ctx->run.fdSmallObjChangeIters};
}

// Lagrangian of block cb at x: 0 and the value in *L, or the failed result.
int blockLagrangianAt(UM_context* ctx, const UMCB* cb, const double* x, const double* lambda, double* c,
                      double* L) {
  // Must stay the same formula as blockLagrangian in finite_diff.cpp: with forward gradients the
  // base and plus values come from there and are combined with values from here. c is indexed by
  // the constraint's number in the whole problem, so it needs room for all m constraints even if
  // the block has few. On failure *L keeps its old value.
  double f = 0.0;
  const int rc = callbackForFinDiffFC(ctx, cb, 0, x, lambda, &f, c, nullptr, nullptr, nullptr, nullptr,
                                      ctx->parentUserData);
  if (rc != 0) return rc;
  double value = cb->evalObj != 0 ? f : 0.0;
  if (lambda != nullptr)
    for (int32_t i = 0; i < cb->nC; ++i) value += lambda[cb->indexCons[i]] * c[cb->indexCons[i]];
  *L = value;
  return 0;
}

// Tightened bounds take precedence over the plain ones; without either array the variable counts
// as unbounded on that side.
double boundOr(const double* bounds, const double* fallback, int j, double dflt) {
  if (bounds != nullptr) return bounds[j];
  return fallback != nullptr ? fallback[j] : dflt;
}

// Direction of the samples, turned away from near bounds; false when the
// point does not leave room for the samples.
bool sampleDirection(const UM_context* ctx, const double* x, double h, std::vector<double>& p) {
  const int n = ctx->n;
  int state = 0;
  double norm = 0.0;
  for (int j = 0; j < n; ++j) {
    p[j] = genRanNum(&state);
    norm += p[j] * p[j];
  }
  norm = std::sqrt(norm);
  for (int j = 0; j < n; ++j) p[j] *= norm;
  for (int j = 0; j < n; ++j) {
    const double lo = boundOr(ctx->xLoBndsTight, ctx->xLoBnds, j, -ULM_INFINITY);
    const double up = boundOr(ctx->xUpBndsTight, ctx->xUpBnds, j, ULM_INFINITY);
    // The room is tested at 10 steps because the sampling loop never goes past index 10. A
    // component is flipped when only its mirrored reach fits. A variable with equal bounds fits
    // neither way, so one fixed variable makes the whole estimate give up.
    const double fwd = x[j] + 10.0 * h * p[j];
    const double bwd = x[j] - 10.0 * h * p[j];
    if (x[j] <= up && fwd > up && bwd >= lo)
      p[j] = -p[j];
    else if (x[j] >= lo && fwd < lo && bwd < up)
      p[j] = -p[j];
    else if (!(lo < x[j] && x[j] < up && lo <= fwd && fwd <= up))
      return false;
  }
  return true;
}

}  // namespace

int estimateNoiseLevel(UM_context* ctx, const double* x, int32_t* count) {
  if (evalLeastSquares(ctx) || ctx->isLeastSquares != 0) return 0;
  // Without sampling, the bound becomes machine precision and success is reported. The curvature
  // factor keeps its earlier value on this path.
  if (ctx->modelHdr.objType != 0) {
    ctx->findiffErrBound = kMachEps;
    if (count != nullptr) *count = 0;
    return 1;
  }

  const int n = ctx->n;
  const int nBlocks = blockCount(ctx);
  double h = kStartStep;
  // Kept apart from h because a restart changes h before new samples exist. If the loop then ends
  // at once, the table still holds samples of the old step, and the curvature below must divide by
  // that one.
  double hTable = h;  // the step the stored samples were taken with
  int P = kMaxPoints;
  int i = 0;
  int last = -1;  // index of the last sample in the table
  double sigma = kMachEps;
  int result = 0;
  std::vector<double> T(400, 0.0);
  std::vector<double> p(static_cast<size_t>(n)), xt(static_cast<size_t>(n));
  std::vector<double> c(static_cast<size_t>(std::max(ctx->m, 1)));
  const int32_t saved = ctx->stats.numFCevals;
  auto F = [&](int d, int k) -> double& { return T[static_cast<size_t>(kLevelStride * d + k)]; };

  bool restart = true;
  for (;;) {
    if (restart) {
      restart = false;
      if (!sampleDirection(ctx, x, h, p)) break;
    }
    // P shrinks at each restart, so this test also ends a search whose step keeps being raised and
    // lowered.
    if (i >= P) break;

    for (int j = 0; j < n; ++j) xt[j] = x[j] + (i * h) * p[j];
    double value = 0.0;
    bool failed = false;
    for (int k = 0; k < nBlocks && !failed; ++k) {
      const UMCB* cb = block(ctx, k);
      if (cb == nullptr || cb->evalObj == 0) continue;
      double f = 0.0;
      if (callbackForFinDiffFC(ctx, cb, 0, xt.data(), nullptr, &f, c.data(), nullptr, nullptr, nullptr, nullptr,
                               ctx->parentUserData) != 0)
        failed = true;
      value = f;
    }
    if (failed) break;
    F(0, i) = value;
    // Column i of the table needs only column i - 1. Values 1, 4, 9 give first differences 3 and 5
    // and the second difference 2.
    for (int d = 1; d <= i; ++d) F(d, i) = F(d - 1, i) - F(d - 1, i - 1);
    last = i;
    hTable = h;

    // The first move did not change the objective measurably, so the step is enlarged and sample 1
    // is taken again; i stays at 1. From the start step, five such raises go 7.5e-7, 3.7e-5,
    // 1.9e-3, 0.093, 4.7, and the last exceeds 1 and ends the search.
    if (i == 1 && std::fabs(F(1, 1)) < kTinyChange) {
      h *= 50.0;
      if (h > 1.0) break;
      P -= 1;
      restart = true;
      continue;
    }

    // From the fifth sample on, the table is tested after every new sample. High-order differences
    // of a smooth function die out while those of noise do not, so levels that settle at a common
    // size reveal the noise.
    if (i >= 4) {
      result = 0;
      std::vector<double> s(static_cast<size_t>(i) + 1);
      std::vector<int> signChanges(static_cast<size_t>(i) + 1);
      double gamma = 1.0;
      for (int k = 0; k <= i; ++k) {
        // gamma becomes (k!)^2 / (2k)!, that is 1, 1/2, 1/6 for k = 0, 1, 2. Differencing
        // independent noise k times multiplies its variance by the inverse of this, so the factor
        // makes the s[k] of all levels comparable estimates of one standard deviation.
        if (k > 0) gamma *= 0.5 * k / (2.0 * k - 1.0);
        double sum = 0.0, lo = F(k, k), hi = F(k, k);
        int changes = 0;
        for (int e = k; e <= i; ++e) {
          sum += F(k, e) * F(k, e);
          lo = std::min(lo, F(k, e));
          hi = std::max(hi, F(k, e));
          if (e > k && F(k, e) * F(k, e - 1) < 0.0) ++changes;
        }
        s[k] = std::sqrt(gamma * sum / (i - k + 1));
        signChanges[k] = changes;
        const double mag = std::max(std::fabs(hi), std::fabs(lo));
        // Samples that differ by more than a tenth of their largest magnitude show the function's
        // own variation rather than noise; -1 asks for a smaller step.
        if (k == 0 && mag > 0.0 && std::fabs(hi - lo) / mag > 0.1) {
          result = -1;
          break;
        }
      }
      if (result == 0) {
        for (int k = 1; k <= i - 3; ++k) {
          const double a = std::min({s[k], s[k + 1], s[k + 2]});
          const double b = std::max({s[k], s[k + 1], s[k + 2]});
          // Three successive levels must agree within a factor of 1.5: 2.0, 2.5, 2.9 pass since
          // 1.0 > 0.9, while 2.0, 2.5, 3.1 fail. The differences must also change sign at least
          // three times, as noise does and a trend does not. With i = 4 only level 1 is tried, and
          // its four entries must alternate throughout.
          if (0.5 * a > b - a && signChanges[k] >= 3) {
            sigma = s[k];
            result = 1;
            break;
          }
        }
      }
      if (result == 1) break;
      if (result == -1 || i >= 10) {
        // From the start step the fourth reduction gives 1.5e-16 and ends the search, with result
        // still telling which test failed last.
        h /= 100.0;
        if (h < 1e-15) break;
        P -= i;
        // Sample 0 is x itself whatever the step or direction, so it is kept and sampling resumes
        // at 1. Columns from 1 on are overwritten before they are read again.
        i = 1;
        restart = true;
        continue;
      }
    }
    ++i;
  }

  const double f0 = last >= 0 ? F(0, 0) : 0.0;
  if (result == 1) {
    sigma *= kSqrt3;
    // Turns the noise into a relative figure, but only for an objective value above 1; at 1 or
    // below it stays absolute.
    if (f0 > 1.0) sigma /= f0;
    ctx->findiffErrBound = std::max(kMachEps, sigma);
  } else {
    ctx->findiffErrBound = kMachEps;
  }
  countPerModel(ctx, saved, count);

  double mu = 1.0;
  if (ctx->findiff_estnoise == opt::findiff_estnoise::Withcurv && last > 2) {
    const double floor = 100.0 * std::max(kMachEps, sigma);
    double sum = 0.0;
    int used = 0;
    for (int s = 0; s + 2 <= last; ++s) {
      const double d2 = std::fabs(F(2, s + 2));
      // A second difference counts only if it stands clear of the noise floor and both first
      // differences stay below a tenth of the neighbouring values. The mean of d2 / hTable^2 over
      // the accepted ones estimates the curvature along p, and the factor is never less than 1.
      if (d2 > floor && 0.1 * std::max(std::fabs(F(0, s)), std::fabs(F(0, s + 1))) > std::fabs(F(1, s + 1)) &&
          0.1 * std::max(std::fabs(F(0, s + 1)), std::fabs(F(0, s + 2))) > std::fabs(F(1, s + 2))) {
        sum += d2 / (hTable * hTable);
        ++used;
      }
    }
    if (used > 0) mu = std::max(1.0, (f0 > 1.0 ? sum / f0 : sum) / used);
  }
  ctx->findiffCurvFactor = mu;
  // Called last, once both the error bound and the curvature factor are stored in the context.
  if (ctx->barrierLink != nullptr) ctx->barrierLink->noteFdNoise(ctx);

  if (ctx->debug == opt::debug::Problem && ctx->outlev > opt::outlev::None && ctx->stats.numIters == 0) {
    if (result == 1) {
      ulm_printf(ctx, "Relative error bound estimation successful for the objective.\n");
      ulm_printf(ctx, "Relative error <= %10.4e (curvature factor=%10.4e).\n", ctx->findiffErrBound, mu);
    } else {
      ulm_printf(ctx, "Relative error bound estimation failed.\n");
    }
  }
  return result;
}

void estimateNoiseLevel(UM_context* ctx) {
  if (ctx->x == nullptr) return;
  int32_t spent = 0;
  estimateNoiseLevel(ctx, ctx->x, &spent);
}

int computeFDErrorBoundOne(UM_context* ctx, const double* x, const double* lambda, const double* baseL, int j,
                           int nBlocks) {
  const int n = ctx->n;
  const double epsF = ctx->findiff_estnoise == opt::findiff_estnoise::Yes ? ctx->findiffErrBound : kMachEps;
  const double cap = 0.01 * std::sqrt(epsF);
  const bool forward = ctx->gradopt == opt::gradopt::Forward;
  // Calls for different j may run at the same time, so the point and the constraint values are
  // private copies. The only shared write is to fdErrBounds[j], which belongs to this call alone.
  std::vector<double> xw(x, x + n);
  std::vector<double> c(static_cast<size_t>(std::max(ctx->m, 1)));
  for (int k = 0; k < nBlocks; ++k) {
    const UMCB* cb = block(ctx, k);
    if (cb == nullptr) continue;
    auto evalAt = [&](double xj, double* L) {
      const double old = xw[j];
      xw[j] = xj;
      const int rc = blockLagrangianAt(ctx, cb, xw.data(), lambda, c.data(), L);
      xw[j] = old;
      return rc;
    };
    const double base = baseL[k];
    double h = 0.0, hh = 0.0, Lp = 0.0;
    if (forward) {
      h = ctx->fdSteps[static_cast<size_t>(n) * k + j];
      // A variable the block does not depend on was never stepped: its
      // Lagrangian adds no differencing error.
      if (h == 0.0) continue;
      // Each block owns n + 1 entries: the Lagrangian after stepping variable j at index j, and
      // the unperturbed one at index n. Steps have no base entry, hence the stride n above.
      Lp = ctx->fdLagValues[static_cast<size_t>(n + 1) * k + j];
      if (std::fabs(Lp - base) < 10.0 * std::max(std::fabs(base), std::fabs(Lp))) {
        hh = h;
      } else {
        hh = h > 0.0 ? std::min(0.1 * h, cap) : std::max(0.1 * h, -cap);
        const int rc = evalAt(x[j] + hh, &Lp);
        if (rc != 0) return rc;
      }
    } else {
      h = getFinDiffDelta(ctx, cb, j, x, 1, 1);
      if (h == 0.0) continue;
      // Shortens the step to the cap but keeps its sign, so the side chosen by getFinDiffDelta is
      // still the one evaluated first.
      hh = h > 0.0 ? std::min(h, cap) : std::max(h, -cap);
      const int rc = evalAt(x[j] + hh, &Lp);
      if (rc != 0) return rc;
    }
    if (std::fabs(Lp - base) > 10.0 * std::max(std::fabs(base), std::fabs(Lp))) return 1;
    double Lm = 0.0;
    const int rc = evalAt(x[j] - hh, &Lm);
    if (rc != 0) return rc;
    if (std::fabs(Lm - base) > 10.0 * std::max(std::fabs(base), std::fabs(Lm))) return 1;
    // Second difference quotient of the block's Lagrangian, an estimate of its curvature in
    // variable j.
    const double mu = std::fabs(Lp - 2.0 * base + Lm) / (hh * hh) * objectiveScale(ctx);
    // The gradient may have stepped backwards; its error is no smaller.
    const double step = std::fabs(h);
    // Rounding error plus truncation error of a one-sided quotient. With epsF = 2.2e-16, step =
    // 1.5e-8 and mu = 2 this adds 3.0e-8 + 1.5e-8 = 4.5e-8. Blocks accumulate, so the entry has to
    // be zero before the first one.
    ctx->fdErrBounds[j] += 2.0 * epsF / step + 0.5 * step * mu;
  }
  return 0;
}

int computeFDErrorBounds(UM_context* ctx, const double* x, const double* lambda) {
  const StallCounters counters = stallCounters(ctx);
  // These exits return 0 without setting fdBoundsReady, so a caller has to check that flag and not
  // rely on the return value.
  if ((*counters.step == 0 && *counters.obj == 0) || evalLeastSquares(ctx) || ctx->isLeastSquares != 0 ||
      ctx->returnCode == UM_RC_EVAL_ERR)
    return 0;
  const int n = ctx->n;
  const int nBlocks = blockCount(ctx);
  const bool forward = ctx->gradopt == opt::gradopt::Forward;
  if (forward && (ctx->fdLagValues == nullptr || ctx->fdSteps == nullptr)) {
    // No forward-difference gradient was taken: nothing to bound against.
    ctx->fdErrCtrl = 0;
    return 1;
  }
  ulm_malloc_double(ctx, &ctx->fdErrBounds, static_cast<uint64_t>(std::max(n, 1)));
  std::fill(ctx->fdErrBounds, ctx->fdErrBounds + n, 0.0);
  const int32_t saved = ctx->stats.numFCevals;

  int failure = 0;
  std::vector<double> baseL(static_cast<size_t>(nBlocks), 0.0);
  std::vector<double> c(static_cast<size_t>(std::max(ctx->m, 1)));
  for (int k = 0; k < nBlocks && failure == 0; ++k) {
    const UMCB* cb = block(ctx, k);
    if (forward)
      baseL[k] = ctx->fdLagValues[static_cast<size_t>(n + 1) * k + n];
    else if (cb != nullptr)
      failure = blockLagrangianAt(ctx, cb, x, lambda, c.data(), &baseL[k]);
  }

  if (failure == 0) {
    if (ctx->concurrent_evals != opt::concurrent_evals::No && n > 1) {
      std::vector<int> results(static_cast<size_t>(n), 0);
      std::exception_ptr thrown;
      const int threads = std::max(1, ctx->threadCount);
#pragma omp parallel for schedule(static) num_threads(threads)
      for (int j = 0; j < n; ++j) {
        try {
          results[j] = computeFDErrorBoundOne(ctx, x, lambda, baseL.data(), j, nBlocks);
        } catch (...) {
#pragma omp critical(fd_error_bounds)
          if (!thrown) thrown = std::current_exception();
        }
      }
      if (thrown) std::rethrow_exception(thrown);
      // The threads do not stop at a failure, so the results are scanned by variable index; the
      // code returned is then the lowest failing variable's, as in the serial loop, whichever
      // thread finished first.
      for (int j = 0; j < n && failure == 0; ++j) failure = results[j];
    } else {
      for (int j = 0; j < n && failure == 0; ++j)
        failure = computeFDErrorBoundOne(ctx, x, lambda, baseL.data(), j, nBlocks);
    }
  }

  if (failure == 0)
    ctx->run.fdBoundsReady = 1;
  else
    ctx->fdErrCtrl = 0;
  // Reached after failures too, so evaluations already spent are still converted to whole-model
  // counts.
  countPerModel(ctx, saved, nullptr);
  return failure;
}

void forgetFDErrorBounds(UM_context* ctx) { ctx->run.fdBoundsReady = 0; }

void resetFDErrorControl(UM_context* ctx) {
  ctx->fdErrCtrl = 0;
  ctx->findiffErrBound = kMachEps;
  ctx->findiffCurvFactor = 1.0;
}

int terminateOnFDError(UM_context* ctx, double tol, double errRef) {
  // A failed bound computation switched the control off for this solve.
  if (ctx->fdErrCtrl != 1) return 0;
  if (ctx->x == nullptr || ctx->objGrad == nullptr || ctx->lambda == nullptr) return 0;
  const double D = getAppDualFeas(ctx) * objectiveScale(ctx);
  if (ctx->run.fdBoundsReady == 0) {
    const StallCounters counters = stallCounters(ctx);
    // New bounds cost extra evaluations, so they are computed only when a stall counter stands at
    // exactly 2 and D has reached errRef. Bounds that are already present skip these conditions.
    if (*counters.step != 2 && *counters.obj != 2) return 0;
    if (D < errRef) return 0;
    if (ctx->fdX == nullptr) return 0;
    // A failed evaluation only ends the error control; it is no failure of
    // the solve.
    const int32_t returnCode = ctx->returnCode;
    const int32_t requestCode = ctx->requestCode;
    // Uses the stored point and multipliers fdX and fdLambda rather than the current ones: the
    // bounds describe the gradient taken there, and its saved steps and Lagrangian values fit no
    // other point.
    if (computeFDErrorBounds(ctx, ctx->fdX, ctx->fdLambda) != 0) {
      ctx->returnCode = returnCode;
      ctx->requestCode = requestCode;
    }
    *counters.step = 0;
    *counters.obj = 0;
    if (ctx->run.fdBoundsReady != 1) return 0;
  }
  const double E = cdnrminf(ctx, ctx->n, ctx->fdErrBounds, 1);
  // The error must be large enough to matter and must account for what D exceeds half the
  // tolerance by. With tol = errRef = 1e-6 and E = 8e-7, D = 1.2e-6 is accepted, being at most
  // 1.3e-6; with E = 4e-7 nothing is accepted.
  return E >= 0.5 * tol && D <= 0.5 * tol + E && D >= errRef ? 1 : 0;
}
