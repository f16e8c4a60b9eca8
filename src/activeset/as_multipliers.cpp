// Multiplier estimates and transforms of the active-set method.
#include "activeset/as_multipliers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "activeset/activeset_state.h"
#include "activeset/as_aug_system.h"
#include "core/option_values.h"
#include "core/print.h"
#include "linalg/qr_solver.h"
#include "linalg/solver_kit.h"

namespace {

// Estimates multipliers for the working set and converts them between the active-set and presolved
// layouts. In the active-set layout equality rows come first, and a ranged constraint takes two
// neighbouring rows, lower side before upper. computeLambdaAS produces an array laid out as
// slqpLambdaTransformToPre expects in asIn. slqpLambdaTransformFromPre goes the other way for
// constraints, and its split of ranged values is the inverse of the difference taken there.
enum ConKind { KIND_FREE = 0, KIND_LOWER = 1, KIND_UPPER = 2, KIND_RANGED = 3, KIND_EQUAL = 4 };

}  // namespace

void computeLambdaAS(UM_context* ctx, const double* g, double* rhs, double* lambdaOut, double* normOut) {
  ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n;
  const int R = as->asNumRows;
  const int mW = as->numWorkingRows;
  std::fill(lambdaOut, lambdaOut + R + n, 0.0);
  std::fill(rhs, rhs + as->sysDim, 0.0);
  std::memcpy(rhs, g, sizeof(double) * static_cast<size_t>(n));
  // y points into rhs behind the gradient part. The QR branch writes its solution there and the
  // augmented solve leaves its own there, so the loops below can unpack either one.
  double* y = rhs + n;
  if (solverKitTraits(ctx->eff.linsolver).denseQr) {
    if (mW > 0)
      QRleastSquaresSolve(ctx, n, mW, as->qrRank, as->qrMat, n, as->qrPivots, as->qrTau, as->qrWork,
                          as->qrWorkLen, g, y);
  } else {
    slqpAUGsolve(ctx, rhs, 5);
  }
  // y is packed: working rows in row order, then working bounds in variable order. The counter
  // runs on across both loops, so their order must not change.
  int next = 0;
  for (int r = 0; r < R; ++r)
    if (as->workRowPos[r] != 0) lambdaOut[r] = y[next++];
  for (int j = 0; j < n; ++j)
    if (as->boundStatus[j] != 0) lambdaOut[R + j] = y[next++];
  const double tol = ctx->opttol;
  const int numEq = ctx->pclass.pre_numEqCons;
  // Equality rows lie before numEq and keep their sign. With opttol 1e-6, -0.2 becomes 0 while
  // -3e-7 is kept.
  for (int r = numEq; r < numEq + as->asNumIneqRows; ++r)
    if (lambdaOut[r] < -tol) lambdaOut[r] = 0.0;
  for (int j = 0; j < n; ++j) {
    const int32_t s = as->boundStatus[j];
    if (lambdaOut[R + j] < -tol && s != 2 && s != -2) lambdaOut[R + j] = 0.0;
  }
  double norm = 0.0;
  for (int i = 0; i < R + n; ++i) norm = std::max(norm, std::fabs(lambdaOut[i]));
  *normOut = norm;
}

void slqpLambdaTransformToPre(UM_context* ctx, const double* x, int /*withPenalty*/, int n, int numRows, int m,
                              double nu, double* preOut, const int32_t* conToRow, const int32_t* conTypes,
                              const int32_t* violatedSet, const int32_t* boundStatus, const double* asIn,
                              double* asOut, double* lpOut, const double* lpRowIn, const double* lpColIn) {
  for (int k = 0; k < m; ++k) {
    const int r = conToRow[k];
    const double lam = asIn[r];
    const double mu = lpRowIn[r];
    const int32_t v = violatedSet[r];
    switch (conTypes[k]) {
      // Violated rows report nu with the sign of the violated side in preOut; asOut and lpOut
      // still carry the estimates.
      case KIND_EQUAL:
        preOut[k] = v == 1 ? nu : (v == -1 ? -nu : -lam);
        asOut[k] = -lam;
        lpOut[k] = -mu;
        break;
      case KIND_LOWER:
        preOut[k] = v == 1 ? -nu : -lam;
        asOut[k] = -lam;
        // A lower row may not show a positive LP multiplier: mu = -0.3 would give 0.3 and is cut
        // to 0. Upper rows are cut the opposite way.
        lpOut[k] = std::min(0.0, -mu);
        break;
      case KIND_UPPER:
        preOut[k] = v == 1 ? nu : lam;
        asOut[k] = lam;
        lpOut[k] = std::max(0.0, mu);
        break;
      case KIND_RANGED: {
        // r must be the lower row of the pair. Row values 3 and 0 give -3, lower side active; 0
        // and 2 give 2, upper side active.
        const double diff = asIn[r + 1] - lam;
        preOut[k] = v == 1 ? -nu : (violatedSet[r + 1] == 1 ? nu : diff);
        asOut[k] = diff;
        lpOut[k] = lpRowIn[r + 1] - mu;
        break;
      }
      default:
        if (ctx->debug == opt::debug::Problem) ulm_printf(ctx, "Bad value for conType\n");
        break;
    }
  }
  for (int i = 0; i < n; ++i) {
    const double beta = asIn[numRows + i];
    const double rho = lpColIn[i];
    const int32_t s = boundStatus[i];
    // A variable well inside its bounds carries no bound multiplier: what a
    // working-set entry or the LP's reduced cost holds there is round-off, a
    // stale estimate or a trust-region multiplier.
    int kind = ctx->pre_xBndTypes[i];
    const double lo = ctx->pre_xLoBnds[i], up = ctx->pre_xUpBnds[i], margin = ctx->feastol;
    const bool hasLo = kind == 1 || kind == 3, hasUp = kind == 2 || kind == 3;
    // The margin grows with the bound: feastol 1e-6 allows 1e-6 at a bound of 0 but 1e-3 at 1000.
    // A variable without bounds counts as inside, a fixed one does not.
    const bool inside = kind != 4 && (!hasLo || x[i] - lo > margin * std::max(1.0, std::fabs(lo))) &&
                        (!hasUp || up - x[i] > margin * std::max(1.0, std::fabs(up)));
    double pre = 0.0, ls = 0.0, lp = 0.0;
    if (inside) {
      // all three stay 0
    } else if (s < 0) {
      pre = ls = -beta;
      // Only status -1 has its sign restricted; other negative statuses pass -rho through. The
      // positive side mirrors this.
      lp = s == -1 ? std::min(0.0, -rho) : -rho;
    } else if (s > 0) {
      pre = ls = beta;
      lp = s == 1 ? std::max(0.0, -rho) : -rho;
    } else {
      // With two bounds and no working-set entry, the nearer bound decides which sign is allowed,
      // a tie going to the lower one. Near the upper bound rho = -0.5 gives 0.5, and rho = 0.5
      // gives 0.
      if (kind == 3) kind = std::fabs(x[i] - lo) <= std::fabs(up - x[i]) ? 1 : 2;
      switch (kind) {
        case 1: lp = rho < 0.0 ? 0.0 : -rho; break;
        case 2: lp = rho > 0.0 ? 0.0 : -rho; break;
        case 4: lp = -rho; break;
        default: lp = 0.0; break;
      }
    }
    preOut[m + i] = pre;
    asOut[m + i] = ls;
    lpOut[m + i] = lp;
  }
}

int slqpLambdaTransformFromPre(UM_context* ctx, const double* preIn, double* asOut) {
  const int m = ctx->pre_m;
  // Two counters fill separate blocks. Equal, lower and ranged constraints in that order, with one
  // equality, go to rows 0, 1 and 2 to 3.
  int eqRow = 0;
  int ineqRow = ctx->pclass.pre_numEqCons;
  for (int k = 0; k < m; ++k) {
    const int32_t kind = ctx->pre_cBndTypes[k];
    switch (kind) {
      case KIND_EQUAL: asOut[eqRow++] = -preIn[k]; break;
      case KIND_LOWER: asOut[ineqRow++] = -preIn[k]; break;
      case KIND_UPPER: asOut[ineqRow++] = preIn[k]; break;
      case KIND_RANGED:
        // Split evenly so that upper minus lower restores the value: 6 becomes -3 and 3, and 3 -
        // (-3) = 6.
        asOut[ineqRow++] = -preIn[k] / 2.0;
        asOut[ineqRow++] = preIn[k] / 2.0;
        break;
      default:
        if (ctx->debug == opt::debug::Problem) ulm_printf(ctx, "Bad value for uc->conType[%d]=%d\n", k, kind);
        break;
    }
  }
  return m;
}
