// Dense BFGS and SR1 updates, the limited-memory BFGS update in compact form
// and its product with a vector.
#include "linalg/quasi_newton.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/alloc.h"
#include "core/numeric_constants.h"
#include "core/print.h"
#include "linalg/blas.h"
#include "linalg/lapack.h"
#include "linalg/measures.h"

namespace {

constexpr double kEps = kMachineEpsilon;

// Offset of (i, j), i <= j, in the upper triangle packed by rows.
inline int64_t packedAt(int n, int i, int j) {
  // Rows before i hold n, n - 1, ... entries, so with n = 4 entry (2, 3) lands at 8 - 1 + 1 = 8. A
  // caller must pass i <= j; the 64-bit products keep large n from overflowing int.
  return static_cast<int64_t>(i) * n - static_cast<int64_t>(i) * (i - 1) / 2 + (j - i);
}

inline bool isLinearVar(const UM_context* ctx, int i) {
  return ctx->pre_linearVarFlags != nullptr && ctx->pre_linearVarFlags[i] != 0;
}

// 0-based column of the k-th pair in age order.
inline int slotColumn(int head, int k, int m) { return (head - 1 + k) % m; }

// A linear variable carries no curvature: 1e-15 on its diagonal, 0 in its
// row and column.
void resetLinearVars(UM_context* ctx, int n, double* H) {
  if (ctx->pre_linearVarFlags == nullptr) return;
  for (int i = 0; i < n; ++i) {
    const bool li = isLinearVar(ctx, i);
    for (int j = i; j < n; ++j) {
      // Entries between two nonlinear variables are left alone, so this can run after each dense
      // update without losing curvature.
      if (!li && !isLinearVar(ctx, j)) continue;
      H[packedAt(n, i, j)] = i == j ? 1e-15 : 0.0;
    }
  }
}

void setScaledIdentity(int n, double* H, double gamma) {
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j) H[packedAt(n, i, j)] = i == j ? gamma : 0.0;
}

// Lagrangian gradient g + J^T lambda_c + lambda_x with the objective part
// weighted as the interior-point objective currently is.
void lagrangianGradient(UM_context* ctx, int n, const double* objGrad, const double* jac, double* g, double* out) {
  double w = 1.0;
  if (ctx->barrierLink != nullptr) w = ctx->barrierLink->objectiveWeight(ctx);
  // A zero weight writes exact zeros, because 0 times an infinite or NaN gradient entry would give
  // NaN.
  for (int i = 0; i < n; ++i) g[i] = w == 0.0 ? 0.0 : w * objGrad[i];
  // Both gradients of a pair go through here with the current multipliers, so their difference
  // reflects changes in the derivatives, not in lambda.
  getDualFeas(ctx, n, ctx->pre_m, ctx->pre_nnzJ, ctx->pre_jacIndexCons, ctx->pre_jacIndexVars, jac, g,
              ctx->pre_lambda, nullptr, out);
}

// Scratch n-vector released on every exit path.
struct Scratch {
  double* p = nullptr;
  Scratch(UM_context* ctx, int n) { ulm_malloc_double(ctx, &p, static_cast<uint64_t>(std::max(n, 1))); }
  ~Scratch() { ulm_free_double(&p); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
};

double ratioOrOne(double num, double den) { return std::fabs(den) < 1e-15 ? 1.0 : num / den; }

}  // namespace

// Control runs in three stages: rebuild both Lagrangian gradients, reset and leave if this is a
// start, otherwise form y and hand the pair (s, y) to the method in force. The dense methods write
// H; the limited-memory one changes S, Y, Mid, sigma and the tables held in the context.
void formQN(UM_context* ctx, int n, double* gradL, double* gradLPrev, const double* s, double* H, const int* numIters,
            double* yWork, double* BsWork, double* rWork, int m, double* S, double* Y, double* Mid, int midOrder,
            int hessopt, double* sigma, int* numUpdates) {
  if (*numIters > 0) {
    Scratch g(ctx, n);
    lagrangianGradient(ctx, n, ctx->pre_objGrad, ctx->pre_jac, g.p, gradL);
    lagrangianGradient(ctx, n, ctx->qnPrevObjGrad, ctx->qnPrevJac, g.p, gradLPrev);
  }

  bool start = *numIters == 0;
  if (ctx->barrierLink != nullptr) start = start || ctx->barrierLink->modeJustSwitched(ctx);
  if (start) {
    if (hessopt == opt::hessopt::Lbfgs) {
      *numUpdates = 0;
      // Head and tail need no reset: with the update count back at zero, the next updateb call
      // sets both to slot 1.
      ctx->lbfgsNumPairs = 0;
      *sigma = 1.0;
      const size_t len = static_cast<size_t>(n) * static_cast<size_t>(m);
      if (len > 0) {
        std::memset(S, 0, len * sizeof(double));
        std::memset(Y, 0, len * sizeof(double));
      }
    } else if (hessopt == opt::hessopt::Bfgs || hessopt == opt::hessopt::Sr1) {
      setScaledIdentity(n, H, 1.0);
      for (int i = 0; i < n; ++i)
        if (isLinearVar(ctx, i)) H[packedAt(n, i, i)] = 1e-15;
    }
    // A start leaves before y is formed, so s is not read and no pair is stored from it.
    return;
  }

  double* y = yWork;
  for (int i = 0; i < n; ++i) y[i] = gradL[i] - gradLPrev[i];
  const double sTy = cddot(ctx, n, s, 1, y, 1);
  const double yTy = cddot(ctx, n, y, 1, y, 1);
  const double sTs = cddot(ctx, n, s, 1, s, 1);
  const double normY = std::sqrt(yTy);
  const double normS = std::sqrt(sTs);
  const int one = 1;
  const double dOne = 1.0;
  const double dZero = 0.0;

  // Before the first BFGS update the unit matrix is rescaled to the observed curvature, capped at
  // 1: with s'y = 2 and s's = 4 the non-Invhess choice gives gamma = 0.5. Too small or negative
  // s'y keeps the identity.
  if (*numIters == 1 && hessopt == opt::hessopt::Bfgs) {
    if (sTy > 1e-8 * cdnrm2(ctx, n, s, 1) * cdnrm2(ctx, n, y, 1)) {
      const double gamma =
          ctx->bfgs_scaling == opt::bfgs_scaling::Invhess ? std::min(1.0, yTy / sTy) : std::min(1.0, sTy / sTs);
      setScaledIdentity(n, H, gamma);
    }
  }

  switch (hessopt) {
    case opt::hessopt::Bfgs: {
      double* Bs = BsWork;
      // The upper triangle packed by rows has the same memory layout as the lower triangle packed
      // by columns, hence the LOWER flag.
      cdspmv(ctx, ULM_BLAS_LOWER, &n, &dOne, H, s, &one, &dZero, Bs, &one);
      const double sBs = std::max(cddot(ctx, n, s, 1, Bs, 1), kEps);
      if (sBs > 0.0 && normY > 0.0 && normS > 0.0) {
        // With too little curvature along s the y term is scaled by y'y,
        // which keeps the matrix positive semi-definite.
        const double q = sTy > kEps * normY * normS ? sTy : yTy;
        // In one variable with H = 1, s = 2, y = 1: Bs = 2, sBs = 4 and the entry becomes 1 - 4/4
        // + 1/2 = 0.5, which is y/s. An entry whose new value is not finite keeps its old one.
        for (int i = 0; i < n; ++i)
          for (int j = i; j < n; ++j) {
            const int64_t at = packedAt(n, i, j);
            const double t = H[at] - Bs[i] * Bs[j] / sBs + y[i] * y[j] / q;
            if (std::isfinite(t)) H[at] = t;
          }
      }
      // The update also fills rows and columns of linear variables, and the rescaling above puts
      // gamma on their diagonals, so their fixed values are restored last.
      resetLinearVars(ctx, n, H);
      break;
    }
    case opt::hessopt::Lbfgs:
      if (normY > 0.0 && normS > 0.0) {
        const int status = updateb(ctx, n, m, midOrder, s, sTy, yTy, sTs, y, S, Y, Mid, sigma, numUpdates,
                                   &ctx->lbfgsNumPairs, &ctx->lbfgsHead, &ctx->lbfgsTail, ctx->lbfgsD, ctx->lbfgsSS,
                                   ctx->lbfgsSY);
        // The status serves just the message; updateb has already put its state back, so the
        // previous approximation stays in force.
        if (status != 0 && ctx->debug == opt::debug::Problem)
          ulm_printf(ctx, "Skipping L-BFGS update: Cholesky=%d\n", status);
      }
      break;
    case opt::hessopt::Sr1: {
      double* Bs = BsWork;
      double* r = rWork;
      cdspmv(ctx, ULM_BLAS_LOWER, &n, &dOne, H, s, &one, &dZero, Bs, &one);
      for (int i = 0; i < n; ++i) r[i] = y[i] - Bs[i];
      const double t = cddot(ctx, n, r, 1, s, 1);
      // The relative test skips steps nearly orthogonal to r. It passes for r = 0, since 0 >= 0,
      // so the absolute test is what prevents a division by zero there. Unlike BFGS, t may be
      // negative and H may become indefinite.
      if (std::fabs(t) >= 1e-4 * cdnrm2(ctx, n, r, 1) * cdnrm2(ctx, n, s, 1) && std::fabs(t) >= 1e-15) {
        for (int i = 0; i < n; ++i)
          for (int j = i; j < n; ++j) {
            const int64_t at = packedAt(n, i, j);
            const double v = H[at] + r[i] * r[j] / t;
            if (std::isfinite(v)) H[at] = v;
          }
      }
      resetLinearVars(ctx, n, H);
      break;
    }
    default:
      if (ctx->debug == opt::debug::Problem) ulm_printf(ctx, "ERROR: undefined Quasi-Newton method!\n");
      break;
  }
}

int updateb(UM_context* ctx, int n, int m, int midOrder, const double* s, double sTy, double yTy, double sTs,
            const double* y, double* S, double* Y, double* Mid, double* sigma, int* numUpdates, int* numPairs,
            int* head, int* tail, double* D, double* SS, double* SY) {
  // Everything the update touches is kept so that a failed factorisation
  // leaves the approximation exactly as it was.
  const size_t midLen = static_cast<size_t>(midOrder) * static_cast<size_t>(midOrder);
  const std::vector<double> midKeep(Mid, Mid + midLen);
  // The tables have m entries and m x m entries with row stride m.
  const size_t tableLen = static_cast<size_t>(m) * static_cast<size_t>(m);
  const std::vector<double> dKeep(D, D + m);
  const std::vector<double> ssKeep(SS, SS + tableLen);
  const std::vector<double> syKeep(SY, SY + tableLen);
  const int updatesKeep = *numUpdates;
  const int pairsKeep = *numPairs;
  const int headKeep = *head;
  const int tailKeep = *tail;
  const double sigmaKeep = *sigma;

  *numUpdates += 1;
  // Once m pairs are stored the ring advances: with m = 5 the sixth update moves tail from 5 to 1
  // and head from 1 to 2, so the new pair takes the oldest one's column.
  const bool dropped = *numUpdates > m;
  if (!dropped) {
    *numPairs = *numUpdates;
    *head = 1;
    *tail = *numUpdates;
  } else {
    *numPairs = m;
    *tail = *tail % m + 1;
    *head = *head % m + 1;
  }
  const int F = *numPairs;
  const int col = *tail - 1;

  std::vector<double> sKeep(static_cast<size_t>(n)), yKeep(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const int64_t at = static_cast<int64_t>(i) * m + col;
    // The column about to be overwritten may hold the oldest live pair, so it is saved for the
    // rollback.
    sKeep[i] = S[at];
    yKeep[i] = Y[at];
    const bool lin = isLinearVar(ctx, i);
    // Zeros for linear variables keep them out of every later product with S and Y, and out of the
    // correction in getbv.
    S[at] = lin ? 0.0 : s[i];
    Y[at] = lin ? 0.0 : y[i];
  }

  // S and Y stay in place as a ring, but D, SS and SY are kept in age order, so dropping the
  // oldest pair shifts them up and left by one. Ascending loops read each source before it is
  // overwritten. SS uses its upper triangle, SY its strictly lower one.
  if (dropped && F > 1) {
    for (int j = 0; j < F - 1; ++j) D[j] = D[j + 1];
    for (int i = 0; i < F - 1; ++i)
      for (int j = i; j < F - 1; ++j) SS[i * m + j] = SS[(i + 1) * m + j + 1];
    for (int i = 1; i < F - 1; ++i)
      for (int j = 0; j < i; ++j) SY[i * m + j] = SY[(i + 1) * m + j + 1];
  }

  // Just the newest column of SS and newest row of SY need computing. SY entry (i, j) is s_i'y_j
  // for i > j; the diagonal products live in D.
  for (int k = 0; k < F; ++k) {
    const int c = slotColumn(*head, k, m);
    SS[k * m + F - 1] = cddot(ctx, n, s, 1, S + c, m);
    if (k < F - 1) SY[(F - 1) * m + k] = cddot(ctx, n, s, 1, Y + c, m);
  }
  const double* yNew = Y + col;
  // The same curvature test as in the dense update picks s'y or y'y, and the floor keeps D
  // positive so that its square root and reciprocal exist.
  D[F - 1] = sTy > kEps * std::sqrt(yTy) * std::sqrt(sTs) ? std::max(kEps, cddot(ctx, n, s, 1, yNew, m))
                                                          : std::max(kEps, cddot(ctx, n, y, 1, yNew, m));

  for (int i = 0; i < 2 * F; ++i)
    for (int j = 0; j < 2 * F; ++j) Mid[i * midOrder + j] = 0.0;

  if (sTy <= 0.0) {
    *sigma = 1.0;
  } else if (ctx->stats.numIters <= m) {
    *sigma = ctx->bfgs_scaling == opt::bfgs_scaling::Invhess ? std::min(1.0, yTy / sTy) : std::min(1.0, sTy / sTs);
  } else {
    const double a = ratioOrOne(sTy, sTs);
    const double b = ratioOrOne(yTy, sTy);
    switch (ctx->bfgs_scaling) {
      case opt::bfgs_scaling::Invhess:
        *sigma = b;
        break;
      case opt::bfgs_scaling::Hess:
        *sigma = a;
        break;
      // Between multiples of ten sigma is held up by its previous value but capped by b: with a =
      // 2, b = 3 and an old sigma of 2.5 it stays 2.5, while every tenth iteration lets it drop to
      // 2.
      default:
        *sigma = ctx->stats.numIters % 10 == 0 ? std::min(a, b) : std::min(b, std::max(std::min(a, b), sigmaKeep));
        break;
    }
  }
  const double sg = *sigma;

  // T = sigma S'S + L D^-1 L' on the upper triangle of the leading block.
  for (int j = 0; j < F; ++j) Mid[j] = sg * SS[j];
  // L is strictly lower, so its first row is empty and row 0 above needs no sum; for i <= j the
  // sum ends at k = i - 1.
  for (int i = 1; i < F; ++i)
    for (int j = i; j < F; ++j) {
      double t = sg * SS[i * m + j];
      for (int k = 0; k < i; ++k)
        if (std::fabs(D[k]) >= 1e-15) t += SY[i * m + k] * SY[j * m + k] / D[k];
      Mid[i * midOrder + j] = t;
    }

  int info = 0;
  int order = F;
  int lda = midOrder;
  // LOWER in column-major order addresses the upper triangle just filled by rows. The
  // factorisation fails if T is not numerically positive definite.
  cdpotrf(ctx, ULM_BLAS_LOWER, &order, Mid, &lda, &info);
  if (info != 0) {
    if (ctx->debug == opt::debug::Problem) ulm_printf(ctx, "Cholesky info = %d\n", info);
    for (int i = 0; i < n; ++i) {
      const int64_t at = static_cast<int64_t>(i) * m + col;
      S[at] = sKeep[i];
      Y[at] = yKeep[i];
    }
    std::copy(midKeep.begin(), midKeep.end(), Mid);
    std::copy(dKeep.begin(), dKeep.end(), D);
    std::copy(ssKeep.begin(), ssKeep.end(), SS);
    std::copy(syKeep.begin(), syKeep.end(), SY);
    *numUpdates = updatesKeep;
    *numPairs = pairsKeep;
    *head = headKeep;
    *tail = tailKeep;
    *sigma = sigmaKeep;
    return info;
  }

  // Lf = [[D^1/2, 0], [-L D^-1/2, J]]: J moves to the trailing block.
  for (int k = 0; k < F; ++k)
    for (int j = k; j < F; ++j) {
      // The factor is transposed into row-wise lower form as it moves, and its old place is
      // cleared for D^1/2.
      Mid[(F + j) * midOrder + F + k] = Mid[k * midOrder + j];
      Mid[k * midOrder + j] = 0.0;
    }
  for (int k = 0; k < F; ++k) Mid[k * midOrder + k] = D[k] > 0.0 ? std::sqrt(D[k]) : kEps;
  for (int q = 0; q < F; ++q) {
    const double piv = Mid[q * midOrder + q];
    if (std::fabs(piv) < 1e-15) continue;
    // This uses the pivots already in the leading block. Multiplying out Lf diag(-I, I) Lf^T
    // cancels L D^-1 L' from T and leaves M = [[-D, L'], [L, sigma S'S]].
    for (int r = q + 1; r < F; ++r) Mid[(F + r) * midOrder + q] = -SY[r * m + q] / piv;
  }
  return 0;
}

void mmv(UM_context* ctx, const double* Mid, int midOrder, double* p, int F) {
  if (F <= 0) return;
  int order = 2 * F;
  const int nrhs = 1;
  const double alpha = 1.0;
  int lda = midOrder;
  // Column-major, the stored lower factor Lf reads as Lf^T: solve Lf x = p.
  cdtrsm(ctx, ULM_BLAS_LEFT, ULM_BLAS_UPPER, ULM_BLAS_TRANS, ULM_BLAS_NONUNIT, &order, &nrhs, &alpha, Mid, &lda, p,
         &lda);
  // Lf' = Lf diag(-I, I), held compactly with stride 2F.
  std::vector<double> copy(static_cast<size_t>(order) * static_cast<size_t>(order));
  for (int i = 0; i < order; ++i)
    for (int j = 0; j < order; ++j) copy[static_cast<size_t>(i) * order + j] = Mid[i * midOrder + j];
  // Negating the first F columns takes the diagonal here and the lower-left block below. The
  // second solve then uses Lf'^T, completing M^-1 without a separate sign step and without
  // touching Mid.
  for (int k = 0; k < F; ++k) copy[static_cast<size_t>(k) * order + k] = -copy[static_cast<size_t>(k) * order + k];
  for (int i = 0; i < F; ++i)
    for (int j = 0; j <= i; ++j) {
      double& e = copy[static_cast<size_t>(F + i) * order + j];
      e = -e;
    }
  cdtrsm(ctx, ULM_BLAS_LEFT, ULM_BLAS_UPPER, ULM_BLAS_NOTRANS, ULM_BLAS_NONUNIT, &order, &nrhs, &alpha, copy.data(),
         &order, p, &order);
}

void getbv(UM_context* ctx, int n, int m, int midOrder, const double* v, const double* S, const double* Y,
           const double* Mid, double* Bv, const double* sigma, int F, int head) {
  // With no pairs B is the identity; sigma and the linear-variable flags are not consulted.
  if (F <= 0) {
    for (int i = 0; i < n; ++i) Bv[i] = v[i];
    return;
  }
  const double sg = *sigma;
  double p[2 * m];
  // p collects W^T v, the Y products first and the sigma S products second, in age order from
  // head, matching the order of Mid's rows.
  for (int k = 0; k < F; ++k) {
    const int c = slotColumn(head, k, m);
    p[k] = cddot(ctx, n, Y + c, m, v, 1);
    p[F + k] = sg * cddot(ctx, n, S + c, m, v, 1);
  }
  // For one pair s = 2, y = 1 with sigma = 0.5, D = 2 and M = diag(-2, 2). Taking v = s gives p =
  // (2, 2), then (-1, 1), and Bv = 1 + 1 - 1 = 1, which is y as the secant condition demands.
  mmv(ctx, Mid, midOrder, p, F);
  for (int i = 0; i < n; ++i) Bv[i] = isLinearVar(ctx, i) ? 0.0 : sg * v[i];
  for (int k = 0; k < F; ++k) {
    const int c = slotColumn(head, k, m);
    cdaxpy(ctx, n, Y + c, m, Bv, 1, -p[k]);
    cdaxpy(ctx, n, S + c, m, Bv, 1, -sg * p[F + k]);
  }
}
