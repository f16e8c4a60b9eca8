// Tangential step of the CG variant: projected conjugate gradients on the
// quadratic model in the null space of the Jacobian, inside what the normal
// step left of the trust region; or, when a refused direct step left its
// factored KKT matrix, the step from that matrix pulled back into the region.
// Slack entries of the composite step are kept above -tau afterwards.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/fatal.h"
#include "core/print.h"
#include "core/timers.h"
#include "linalg/projected_cg.h"
#include "linalg/qr_solver.h"
#include "linalg/solver_kit.h"
#include "linalg/sparse_products.h"
#include "linalg/vector_kernels.h"
#include "barrier/aug_system.h"
#include "barrier/barrier_main.h"
#include "barrier/barrier_state.h"
#include "barrier/cg_precond.h"
#include "barrier/cg_steps.h"
#include "barrier/kkt_system.h"
#include "barrier/mode_switch.h"

namespace {

// Leaves the tangential step, its cut kind and the CG status in BarrierState, working from the
// normal step and model gradient already held there. tangentialStep drives the work: it sets the
// remaining radius, tries the KKT path when barDualsFromStep is set, and falls back to the CG path
// at most once. Both paths can reach projectedCG, which hands TangentialCgOps to the shared
// iteration; projections come from Projector or from the preconditioner. The slack cut runs last
// and judges the sum of both steps, so barNormalStep must be in place first.
constexpr int kTangentialTimer = ULM_WT_TANGENTIAL_STEP;

// Projections onto the null space of A through the factored augmented
// system (or the QR factor of A^T), with the orthogonality refinement.
struct Projector {
  UM_context* ctx;
  BarrierState* bar;
  int n, m;
  nnzint nnz;
  const double* vals;
  const int* rows;
  const int* cols;
  const double* rowNorms;
  int* needAnalysis;
  // As carries state between calls: omega writes A s there and the refinement reads it, so a
  // refinement corrects whatever step omega measured last. The rest is scratch, allocated once for
  // all projections made through this object.
  std::vector<double> As, a, b, ds, dy, w1, w2, w3, w4;

  Projector(UM_context* c, int n_, int m_, nnzint nnz_, const double* v, const int* r, const int* co, const double* rn,
            int* na)
      : ctx(c), bar(c->bar), n(n_), m(m_), nnz(nnz_), vals(v), rows(r), cols(co), rowNorms(rn), needAnalysis(na) {
    // augDim may differ from n + m, so the work arrays take the larger of the two.
    const size_t len = static_cast<size_t>(std::max(bar->augDim, n + m));
    As.resize(static_cast<size_t>(m));
    a.resize(static_cast<size_t>(n));
    b.resize(static_cast<size_t>(m));
    ds.resize(static_cast<size_t>(n));
    dy.resize(static_cast<size_t>(m));
    w1.resize(len);
    w2.resize(len);
    w3.resize(len);
    w4.resize(len);
  }

  // [I A^T; A 0] (d, y) = (rp, rd).
  void augSolve(const double* rp, const double* rd, double* d, double* y) {
    // With a dense QR factor the system is solved in pieces: the null-space part of rp, plus the
    // least-norm d with A d = rd, then y by least squares from the first block row.
    if (solverKitTraits(ctx->eff.linsolver).denseQr) {
      const int P = n, S = m;
      QRprojection(ctx, P, S, bar->barJacRank, bar->barJacDense, bar->barQrQ, P, bar->barQrInvPerm, bar->barQrTau,
                   bar->barQrWork, bar->barQrWorkLen, rp, d);
      QRminNormSolve(ctx, P, S, bar->barJacRank, bar->barJacDense, bar->barQrQ, P, bar->barQrInvPerm, bar->barQrTau,
                     bar->barQrWork, bar->barQrWorkLen, rd, w1.data());
      for (int i = 0; i < P; ++i) {
        d[i] += w1[static_cast<size_t>(i)];
        // rp - d is what A^T y has to match. It goes into scratch because the QR solve overwrites
        // its right-hand side and rp belongs to the caller.
        w2[static_cast<size_t>(i)] = rp[i] - d[i];
      }
      QRleastSquaresSolve(ctx, P, S, bar->barJacRank, bar->barJacDense, P, bar->barQrPivot, bar->barQrTau,
                          bar->barQrWork, bar->barQrWorkLen, w2.data(), y);
      return;
    }
    barrierAUGsolve(ctx, d, y, rp, rd, w1.data(), w2.data(), w3.data(), w4.data(), 0);
  }

  // max_i |(A s)_i| / ||a_i|| over ||s||; As receives A s.
  double omega(const double* s) {
    multiplyAv(ctx, 0, n, m, nnz, vals, rows, cols, s, As.data());
    const double sNorm = std::sqrt(dot(n, s, s));
    // A zero step lies in the null space, and returning here avoids 0/0.
    if (sNorm == 0.0) return 0.0;
    double worst = 0.0;
    for (int i = 0; i < m; ++i) {
      // A row whose norm is at or below kProjectionZeroRow scores 1e16 whatever A s holds there,
      // instead of being divided by almost nothing.
      const double ratio = rowNorms[i] <= kProjectionZeroRow ? 1e16
                                                             : std::fabs(As[static_cast<size_t>(i)]) / rowNorms[i];
      worst = std::max(worst, ratio);
    }
    return worst / sNorm;
  }

  // s = P r, y the multipliers with s = r - A^T y.
  void project(const double* r, double* s, double* y) {
    // Without rows the null space is the whole space, so s = r; y is not touched.
    if (m == 0) {
      std::copy(r, r + n, s);
      return;
    }
    // The previous projection may have left -A s in b. The second block must be zero here, since
    // it asks for A s = 0.
    std::fill(b.begin(), b.end(), 0.0);
    augSolve(r, b.data(), s, y);
    // One step of iterative refinement: the residuals of both block rows, r - s - A^T y and -A s,
    // become the right-hand side, and the solution is added to s and y. The first product uses the
    // current y, so it has to come before y is updated.
    const auto refine = [&] {
      multiplyATv(ctx, 0, n, m, nnz, vals, rows, cols, y, a.data());
      for (int i = 0; i < n; ++i) a[static_cast<size_t>(i)] = r[i] - s[i] - a[static_cast<size_t>(i)];
      for (int i = 0; i < m; ++i) b[static_cast<size_t>(i)] = -As[static_cast<size_t>(i)];
      augSolve(a.data(), b.data(), ds.data(), dy.data());
      for (int i = 0; i < n; ++i) s[i] += ds[static_cast<size_t>(i)];
      for (int i = 0; i < m; ++i) y[i] += dy[static_cast<size_t>(i)];
    };
    const auto residual = [&] { return omega(s); };
    // A failed refinement does not stop the caller: s is kept as it stands, and the two flags
    // record that the projection was poor and that the factorisation should be analysed again.
    if (!refineProjection(n, r, s, residual, refine)) {
      bar->projInaccurate = 1;
      *needAnalysis = 1;
    }
  }
};

bool timeLimitReached(const UM_context* ctx) {
  // Without timers nothing is measured and no limit applies. Otherwise either the CPU limit or the
  // wall-clock limit is enough.
  if (ctx->timers == nullptr) return false;
  return cpuTimeReached(ctx->timers, ULM_CT_SOLVE, ctx->maxtimecpu) ||
         static_cast<double>(getElapsedTime(ctx->timers, ULM_WT_SOLVE)) >= ctx->maxtime_real;
}

// Largest fraction of u in [0, 1] that keeps every slack entry of v + u above -tau.
double compositeFraction(const UM_context* ctx, const double* v, const double* u, double tau) {
  double frac = 1.0;
  forEachSlack(ctx, [&](int i) {
    if (v[i] + u[i] >= -tau) return;
    // With v = -0.5, u = -0.8 and tau = 0.9 the fraction is 0.4 / 0.8 = 0.5, which lands on -0.9.
    // If u does not decrease the entry, v alone is already below -tau and no fraction helps, hence
    // 0.
    frac = std::min(frac, u[i] < 0.0 ? -(v[i] + tau) / u[i] : 0.0);
  });
  // When v is already below -tau and u decreases it further, the ratio is negative; the clamp
  // turns that into no step.
  return std::max(0.0, frac);
}

// g.u + 0.5 u.Hu; nonzero when the Hessian product failed.
int modelValue(UM_context* ctx, const double* g, const double* u, double* Hu, double* value) {
  const int P = ctx->barNumPrimal;
  // On failure value is not written, so callers must test the return code before using it.
  if (barrierModelHv(ctx, u, Hu) != 0) return 1;
  *value = dot(P, g, u) + 0.5 * dot(P, u, Hu);
  return 0;
}

// Keeps the slack entries of v + t above -tau. Returns nonzero when a
// Hessian product failed.
int cutToSlackBound(UM_context* ctx, bool kktPath) {
  BarrierState* bar = ctx->bar;
  const int P = ctx->barNumPrimal;
  const double tau = bar->barFracToBoundary;
  const double* v = bar->barNormalStep;
  double* t = bar->barTangStep;
  const double* p = bar->barTangCauchyStep;
  // 0 stays when t is not cut, or when a Hessian product fails after the cut. 1 marks a scaled
  // Cauchy step, or t scaled without a comparison; 2 is scaled t after the comparison; 3 is a
  // point between the Cauchy step and t.
  bar->barTangCutKind = 0;
  // The KKT path goes on regardless, because with barKeepNormalStep it runs no CG and the status
  // is left from an earlier call.
  if (bar->barCGStatus == kCgNoStep && !kktPath) return 0;
  // Comparing two candidates costs two Hessian products. After at most one CG iteration, or a
  // residual blow-up, t is just scaled at the end of this function.
  if (kktPath || (bar->barCGIters > 1 && bar->barCGStatus != kCgResidualBlowUp)) {
    const double aT = compositeFraction(ctx, v, t, tau);
    if (aT >= 1.0) return 0;
    std::vector<double> cand(static_cast<size_t>(P)), cut(static_cast<size_t>(P)), Hu(static_cast<size_t>(P));
    const double aC = compositeFraction(ctx, v, p, tau);
    int kind;
    if (aC < 1.0) {
      for (int i = 0; i < P; ++i) cand[static_cast<size_t>(i)] = aC * p[i];
      kind = 1;
    } else {
      double s = 1.0;
      forEachSlack(ctx, [&](int i) {
        // Here v + p respects the bound and v + t does not, so t - p is negative and the division
        // is sound. With v = -0.3, p = -0.2, t = -1 and tau = 0.9, s = -0.4 / -0.8 = 0.5, and the
        // composite entry is -0.9.
        if (v[i] + t[i] < -tau) s = std::min(s, (-tau - v[i] - p[i]) / (t[i] - p[i]));
      });
      s = std::max(0.0, std::min(1.0, s));
      for (int i = 0; i < P; ++i) cand[static_cast<size_t>(i)] = p[i] + s * (t[i] - p[i]);
      kind = 3;
    }
    for (int i = 0; i < P; ++i) cut[static_cast<size_t>(i)] = aT * t[i];
    double candModel = 0.0, cutModel = 0.0;
    const double* g = bar->barModelGrad;
    const int failed = modelValue(ctx, g, cand.data(), Hu.data(), &candModel) ||
                       modelValue(ctx, g, cut.data(), Hu.data(), &cutModel);
    // The scaled step is stored before the failure test, so t has been cut back even when the
    // model values could not be computed.
    std::copy(cut.begin(), cut.end(), t);
    if (failed) return 1;
    // The lower model value wins; on a tie the scaled t stays.
    if (candModel < cutModel) {
      std::copy(cand.begin(), cand.end(), t);
      bar->barTangCutKind = kind;
    } else {
      bar->barTangCutKind = 2;
    }
    return 0;
  }
  const double f = compositeFraction(ctx, v, t, tau);
  if (f < 1.0) {
    for (int i = 0; i < P; ++i) t[i] *= f;
    bar->barTangCutKind = 1;
  }
  return 0;
}

// Predicted reduction of the linearised residual by the composite step.
double compositePrediction(UM_context* ctx, bool compl_) {
  BarrierState* bar = ctx->bar;
  const BarrierDims dims = barrierDims(ctx, bar);
  std::vector<double> d(static_cast<size_t>(dims.P)), y(static_cast<size_t>(dims.S));
  for (int i = 0; i < dims.P; ++i) d[static_cast<size_t>(i)] = bar->barNormalStep[i] + bar->barTangStep[i];
  multiplyAv(ctx, 0, dims.P, dims.S, bar->barNnzJ, bar->barJacVals, bar->barJacRowIdx, bar->barJacVarIdx, d.data(),
             y.data());
  double s = 0.0;
  for (int i = 0; i < dims.S; ++i) {
    // Entry of the linearised residual J d + c after the full composite step.
    const double r = y[static_cast<size_t>(i)] + bar->barConsResid[i];
    s += r * r;
  }
  // A negative result means the step makes the linearised residual larger: a norm of 2 before and
  // residuals 3 and 4 after give 2 - 5 = -3. With complementarity switched on, its linearised
  // value joins the norm as one more residual.
  if (!compl_) return bar->barConNorm - std::sqrt(s);
  const double e = dot(dims.P, bar->barComplGrad, d.data()) + bar->mpecComp;
  return bar->barComplConNorm - std::sqrt(s + e * e);
}

// Keeps the inequality duals positive along the dual step.
void cutDualStep(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  const int S = bar->barNumSlacks;
  double* dz = bar->barDualStep;
  const double* z = bar->barLambda;
  for (int i = 0; i < S; ++i) {
    // This must precede the ratio test: a NaN compares false and would pass unlimited, and a
    // negative infinity would drive beta to zero.
    if (std::isfinite(dz[i])) continue;
    dz[i] = 0.0;
    if (ctx->debug == opt::debug::Problem) ulm_printf(ctx, "WARNING: dlambda[%d] undefined\n", i);
  }
  const double tau = bar->barFracToBoundary;
  double beta = 1.0;
  auto limit = [&](int i) {
    // Each limited dual keeps at least the fraction 1 - tau of its value, provided it starts
    // positive. With z = 1, dz = -3 and tau = 0.9, beta is 0.3 and z ends at 0.1.
    if (dz[i] < 0.0) beta = std::min(beta, -tau * z[i] / dz[i]);
  };
  for (int i = bar->barNumEq; i < bar->barNumEq + bar->barNumIneq; ++i) limit(i);
  for (int i = bar->barNumRows + bar->barNumFixed; i < S; ++i) limit(i);
  // One factor scales the whole dual step, including entries outside the two limited ranges, so
  // its direction is kept.
  if (beta < 1.0)
    for (int i = 0; i < S; ++i) dz[i] *= beta;
}

// Step from the factored KKT matrix of the refused direct step; false when
// the KKT factorisation or solve failed.
bool kktTangentialStep(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  const BarrierDims dims = barrierDims(ctx, bar);
  const double radSq = bar->barTangRadiusSq;
  double* t = bar->barTangStep;
  double* p = bar->barTangCauchyStep;
  double* dz = bar->barDualStep;
  // Set before projectedCG runs, because under the Direct algorithm it makes the iteration stop
  // after its first step. The iteration count of that run is not stored, so barCGIters stays 0 on
  // this path.
  bar->barCGFirstIterOnly = 1;
  bar->barCGIters = 0;
  // The earlier Cauchy and KKT steps are reused for a new radius without another solve. The Cauchy
  // step is only shrunk: with a squared length of 4 and radSq = 1 it is halved.
  if (bar->barKeepNormalStep) {
    const double pSq = dot(dims.P, p, p);
    if (pSq > radSq) {
      const double f = std::min(1.0, std::max(0.0, std::sqrt(radSq / pSq)));
      for (int i = 0; i < dims.P; ++i) p[i] *= f;
    }
    for (int i = 0; i < dims.P; ++i) t[i] = bar->barTangKKTStep[i];
  } else {
    std::vector<double> y(static_cast<size_t>(dims.S));
    int status = 0, count = 0, needAnalysis = 0;
    // This supplies the Cauchy step p. The t it returns is replaced below, by the KKT solution or
    // by zero.
    projectedCG(ctx, dims.P, dims.S, bar->barNnzJ, bar->barJacVals, bar->barJacRowIdx, bar->barJacVarIdx,
                bar->barJacRowNorms, radSq, bar->barModelGrad, bar->barLambda, t, p, &status, &count,
                bar->barCGMultipliers, &needAnalysis);
    bar->barCGStatus = status;
    if (needAnalysis) bar->augNeedAnalysis = 1;
    if (status == kCgNoStep) {
      std::fill(t, t + dims.P, 0.0);
      std::fill(dz, dz + dims.S, 0.0);
    } else {
      // The low-memory storage holds one system at a time. The projections above needed the
      // augmented one, so the KKT matrix is formed and factored again only now.
      if (bar->barLowMemForm) {
        bar->barLowMemForm = 0;
        barrierKKTform(ctx, 1);
        if (barrierKKTfactor(ctx, bar->barKktDim + 1) < 0) return false;
      }
      double* rhs = bar->barKktRhs;
      // The zero constraint part asks for J t = 0, up to regularisation, so t leaves the
      // linearised constraints where the normal step put them.
      for (int i = 0; i < dims.P; ++i) rhs[i] = -(bar->barModelGrad[i] - bar->barJacTLambda[i]);
      for (int i = 0; i < dims.S; ++i) rhs[dims.P + i] = 0.0;
      if (barrierKKTsolve(ctx, t, dz, rhs, bar->barKktWork, bar->barKktWork2, bar->barKktWork3, 0, 0) < 0)
        return false;
      // Saved before the pull-back below, so that a later call can fit the same step to another
      // radius.
      std::copy(t, t + dims.P, bar->barTangKKTStep);
    }
    // Needed before the radius test, which a NaN length would pass unnoticed.
    zeroNonFinite(dims.P, t);
    zeroNonFinite(dims.P, p);
    zeroNonFinite(dims.S, dz);
  }
  // Back onto the boundary along the segment from the Cauchy point, never past t.
  if (dot(dims.P, t, t) > radSq) {
    double pw = 0.0, ww = 0.0;
    for (int i = 0; i < dims.P; ++i) {
      const double w = t[i] - p[i];
      pw += p[i] * w;
      ww += w * w;
    }
    double s = 0.0;
    if (ww > 0.0) {
      // Positive root of ||p + s (t - p)||^2 = radSq. In one dimension, p = 1, t = 3 and radSq = 4
      // give pw = 2 and ww = 4, so s = (4 - 2) / 4 = 0.5 and the new t is 2, on the boundary.
      s = (std::sqrt(std::max(0.0, (radSq - dot(dims.P, p, p)) * ww + pw * pw)) - pw) / ww;
      if (!std::isfinite(s)) s = 0.0;
    }
    if (s < 1.0)
      for (int i = 0; i < dims.P; ++i) t[i] = p[i] + s * (t[i] - p[i]);
  }
  return true;
}

// CG step; 0, or 1 when the step failed (returnCode set at the time limit).
int cgTangentialStep(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  const BarrierDims dims = barrierDims(ctx, bar);
  // The projections need a factor that belongs to this iterate. In low-memory mode the augmented
  // system is built in the KKT storage, and barLowMemForm records that for later users.
  if (!bar->barFactorCurrent) {
    int status;
    if (ctx->run.barLowMemLinsys) {
      bar->barLowMemForm = 1;
      bar->augViaKKT = 1;
      barrierKKTform(ctx, 1);
      status = barrierKKTfactor(ctx, bar->barKktDim + 1);
    } else {
      status = barrierAUGformAndFactor(ctx);
    }
    if (barrierLinsolverFailed(ctx, status)) return 1;
    bar->barFactorCurrent = 1;
  }
  int status = 0, count = 0, needAnalysis = 0;
  const int rc =
      projectedCG(ctx, dims.P, dims.S, bar->barNnzJ, bar->barJacVals, bar->barJacRowIdx, bar->barJacVarIdx,
                  bar->barJacRowNorms, bar->barTangRadiusSq, bar->barModelGrad, bar->barLambda, bar->barTangStep,
                  bar->barTangCauchyStep, &status, &count, bar->barCGMultipliers, &needAnalysis);
  bar->barCGStatus = status;
  bar->barCGIters = count;
  if (needAnalysis) bar->augNeedAnalysis = 1;
  // A negative code is the time limit, and the return code tells whether the current point is
  // feasible. Other failures return 1 without setting a return code.
  if (rc < 0) {
    ctx->returnCode = ctx->curPointFeasible ? -401 : -411;
    return 1;
  }
  if (rc > 0) return 1;
  // With a shift pending, barLambda + barDualStep becomes -barCGMultipliers. Otherwise this path
  // leaves the dual step alone.
  if (barrierShiftPending(ctx))
    for (int i = 0; i < dims.S; ++i) bar->barDualStep[i] = -(bar->barLambda[i] + bar->barCGMultipliers[i]);
  return 0;
}

}  // namespace

void project_r(UM_context* ctx, int n, int m, nnzint nnzJ, const double* jacVals, const int* jacRows,
               const int* jacCols, const double* rowNorms, const double* r, double* s, double* y, int* needAnalysis) {
  // The preconditioner path writes neither y nor needAnalysis, so the caller must have given both
  // a value.
  if (precondInUse(ctx)) {
    precondProject(ctx, r, s);
    return;
  }
  Projector proj(ctx, n, m, nnzJ, jacVals, jacRows, jacCols, rowNorms, needAnalysis);
  proj.project(r, s, y);
}

namespace {

// The interior point's side of the projected-CG iteration.
struct TangentialCgOps {
  UM_context* ctx;
  BarrierState* bar;
  // The projector, the vectors and needAnalysis are borrowed from projectedCG and its caller, and
  // must outlive the iteration.
  Projector& proj;
  int n, m;
  bool precond, shift;
  double* r;
  double* v;
  double* y;
  int* needAnalysis;

  int hessianTimes(const double* w, double* Hw) { return barrierModelHv(ctx, w, Hw); }
  void project() {
    if (m > 0 || precond) {
      if (precond)
        precondProject(ctx, r, v);
      else
        proj.project(r, v, y);
    } else {
      std::copy(r, r + n, v);
    }
    // Dropping the range part of r does not change later projections but keeps it from swamping
    // them with rounding error. With a shift r stays whole, because y is read afterwards as its
    // multipliers.
    if (!shift && !precond) std::copy(v, v + n, r);
    if (!shift && precond) {
      // Multipliers of the slack rows: v_s = r_s + s y on those rows.
      for (int t = 0; t < bar->precondNumIneq; ++t) {
        const int at = precondSlackPos(ctx, t);
        // precondProject returns no multipliers, so they are recovered from the slack entries: v =
        // 0.5, r = 0.1 and s = 0.2 give y = 2. The slack must be nonzero.
        y[precondJacRow(ctx, t)] = (v[at] - r[at]) / ctx->barX[at];
      }
    }
  }
  void inaccurate() { bar->projInaccurate = 1; }
  void startResidual(double rho) {
    // rho acts as a squared length, so a clearly negative or huge value points to a poor
    // factorisation; -1e-8 leaves room for rounding.
    if (rho < -1e-8 || rho >= kCgResidualUnusable) *needAnalysis = 1;
  }
  double stopTolerance(double rho) {
    // With a shift, rho = 1e-4 gives 1e-8, while rho = 1e-10 would give 1e-11 and is raised to the
    // floor 1e-10. Otherwise the test is purely relative to the starting residual.
    bar->cgStopTolAbs = shift ? std::max(1e-10, 1e-6 * std::sqrt(rho)) : ctx->cg_stoptol * std::sqrt(rho);
    return bar->cgStopTolAbs;
  }
  void negativeCurvature() { bar->barNegCurvatureSeen = 1; }
  void negativeDiscriminant() {
    if (ctx->debug == opt::debug::Problem) ulm_printf(ctx, "ERROR: negative square root!\n");
  }
  bool stopAfterStep() { return ctx->eff.algorithm == opt::algorithm::Direct && bar->barCGFirstIterOnly; }
  bool timeUp() { return timeLimitReached(ctx); }
};

}  // namespace

int projectedCG(UM_context* ctx, int n, int m, nnzint nnzJ, const double* jacVals, const int* jacRows,
                const int* jacCols, const double* rowNorms, double radiusSq, const double* g, const double* lambda,
                double* x, double* x1, int* status, int* count, double* y, int* needAnalysis) {
  BarrierState* bar = ctx->bar;
  const bool precond = precondInUse(ctx);
  // The factor must belong to this iterate.
  if (precond && !bar->barPrecondCurrent) formAndFactorPrecond(ctx);
  const bool shift = barrierShiftPending(ctx);
  // The null space of A has dimension n - rank(A), at least n - m. With as
  // many rows as columns a CG step can exist only when rows are dependent,
  // and their count then bounds nothing: the iteration would stop after its
  // first step on every iterate. (Interior/Direct keeps its first step only.)
  const bool cgVariant = ctx->eff.algorithm != opt::algorithm::Direct;
  // n = 5 and m = 3 give d = 2. For n = m = 5 the CG variant takes d = 5, while Direct keeps 0.
  const int d = n - m >= 1 || !cgVariant ? n - m : n;
  // With d = 50 and cg_maxit below 1, the limit is 100 for the CG variant and 50 under Direct, or
  // 10 there when convexity is 1. A cg_maxit of 30 gives 29 in both.
  int limit;
  if (ctx->cg_maxit < 1)
    limit = ctx->eff.algorithm == opt::algorithm::Direct ? std::min(d, ctx->pclass.convexity == 1 ? 10 : 100) : 2 * d;
  else
    limit = std::min(ctx->eff.algorithm == opt::algorithm::Direct ? d : 2 * d, ctx->cg_maxit - 1);

  Projector proj(ctx, n, m, nnzJ, jacVals, jacRows, jacCols, rowNorms, needAnalysis);
  std::vector<double> r(static_cast<size_t>(n)), v(static_cast<size_t>(n));

  *count = 0;
  *status = kCgRunning;
  bar->cgUseMultTerm = shift || precond ? 0 : 1;
  std::fill(x, x + n, 0.0);
  std::fill(x1, x1 + n, 0.0);
  for (int i = 0; i < n; ++i) r[static_cast<size_t>(i)] = -g[i];
  // A^T lambda vanishes under the exact projection, so it does not alter the step; it can make r
  // smaller and the projection more accurate.
  if (bar->cgUseMultTerm && m > 0) {
    std::vector<double> ATlambda(static_cast<size_t>(n));
    multiplyATv(ctx, 0, n, m, nnzJ, jacVals, jacRows, jacCols, lambda, ATlambda.data());
    for (int i = 0; i < n; ++i) r[static_cast<size_t>(i)] += ATlambda[static_cast<size_t>(i)];
  }
  if (m > 0) std::fill(y, y + m, 0.0);
  // The first projection leaves r whole, unlike the later ones made through ops.project.
  project_r(ctx, n, m, nnzJ, jacVals, jacRows, jacCols, rowNorms, r.data(), v.data(), y, needAnalysis);

  TangentialCgOps ops{ctx, bar, proj, n, m, precond, shift, r.data(), v.data(), y, needAnalysis};
  const ProjectedCgParams params{n, d, limit, radiusSq, !shift, !precond};
  return projectedCgIterate(ops, params, r.data(), v.data(), x, x1, &bar->cgRho, &bar->cgRhoPrev, status, count);
}

int tangentialStep(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  const int P = ctx->barNumPrimal;
  if (ctx->debug == opt::debug::Problem) startTimer(ctx->timers, kTangentialTimer);
  const bool compl_ = ctx->pclass.isMPEC && bar->barSwitchingOn && !bar->inFeasibilityPhase;
  const double Delta = bar->barTrustRadius;
  // The two steps are treated as orthogonal, so squared lengths subtract: Delta = 2 and a squared
  // normal step of 1 leave 3. A negative remainder is clamped to zero, as square roots are taken
  // of it later.
  double radSq = Delta * Delta - bar->barNormalStepSq;
  if (radSq < 0.0) {
    if (ctx->debug == opt::debug::Problem)
      ulm_printf(ctx, "ERROR: negative trust region radius for tangential step!\n");
    radSq = 0.0;
  }
  bar->barTangRadiusSq = radSq;

  int result = 0;
  bool kktPath = bar->barDualsFromStep != 0;
  for (;;) {
    if (kktPath && !kktTangentialStep(ctx)) {
      // Without a usable KKT solve the CG step is the only one left.
      bar->barDualsFromStep = 0;
      // kktTangentialStep set this flag; left on, it would stop the replacement CG run after one
      // step under the Direct algorithm.
      bar->barCGFirstIterOnly = 0;
      kktPath = false;
      continue;
    }
    if (!kktPath && cgTangentialStep(ctx) != 0) {
      result = 1;
      break;
    }
    const int bad = zeroNonFinite(P, bar->barTangStep);
    if (bad > 0 && ctx->debug == opt::debug::Problem)
      ulm_printf(ctx, "WARNING: Zustep undefined (%d components)\n", bad);

    int hvFailed = 0;
    if (!bar->barFreeNormalStep && bar->barNumIneqSlacks > 0) hvFailed = cutToSlackBound(ctx, kktPath);
    if (!kktPath) {
      result = hvFailed;
      break;
    }
    // Without regularisation the KKT step satisfies J t = 0 and cannot worsen the linearised
    // residual, so the prediction is checked only when the regularisation is noticeable. It uses t
    // after the slack cut.
    if (bar->barKktReg > 1e-15) {
      bar->barConPred = compositePrediction(ctx, compl_);
      if (bar->barConPred < 0.0) {
        // A regularised KKT step that worsens the linearised infeasibility
        // gives way to the CG step.
        bar->barDualsFromStep = 0;
        bar->barCGFirstIterOnly = 0;
        kktPath = false;
        continue;
      }
    }
    // With barKeepNormalStep the KKT path did not recompute the dual step, and cutting it again
    // would shorten it twice.
    if (!bar->barKeepNormalStep) cutDualStep(ctx);
    result = hvFailed;
    break;
  }
  if (ctx->debug == opt::debug::Problem) stopTimer(ctx->timers, kTangentialTimer);
  return result;
}
