// Slack reset and the strict-feasibility tests of the interior-point method.
#include <cmath>

#include "barrier/barrier_state.h"
#include "core/print.h"
#include "linalg/sparse_products.h"

namespace {

// Running state of a slack reset: the barrier objective and the residual
// norm, kept in step with every slack that moves.
struct ResetState {
  UM_context* ctx;
  BarrierState* bar;
  double* barrierObj;
  double* resid;
  double mu;
  double nu;
  double F;  // Euclidean norm of the residuals

  // Sets the residual of row i and keeps the squared norms current.
  void setResid(int32_t i, double value) {
    const double sq = value * value;
    bar->barResidNormSq += sq - bar->barResidSq[i];
    if (bar->barResidNormSq < 0.0) bar->barResidNormSq = 0.0;
    bar->barResidSq[i] = sq;
    resid[i] = value;
    F = std::sqrt(bar->barResidNormSq);
  }
  // The merit function does not rise when the slack goes from s to sNew and
  // the row's squared residual becomes newSq.
  bool meritAccepts(int32_t i, double s, double sNew, double newSq) const {
    const double rest = bar->barResidNormSq - bar->barResidSq[i] + newSq;
    return nu * F - mu * std::log(s) >= -mu * std::log(sNew) + nu * std::sqrt(rest > 0.0 ? rest : 0.0);
  }
  // Log terms of a slack moving from s to sNew; a non-positive new slack
  // keeps no term of its own.
  void moveLog(double s, double sNew) {
    if (s > 0.0) *barrierObj += mu * std::log(s);
    if (sNew > 0.0) *barrierObj -= mu * std::log(sNew);
  }

  // The slack at point[pos] of row i (slack slot k) against its target t:
  // raised to a larger target, lowered onto a smaller one on the second pass
  // when that keeps the merit function, or enlarged after it blocked a step.
  void threeWay(double* point, int32_t pos, int32_t k, int32_t i, double t, bool secondPass, bool enlargeOK) {
    const double s = point[pos];
    const double sCur = ctx->barX[pos];
    const double stepBound = bar->barSlackStepBound[k];
    bool move = s < t;
    if (!move && secondPass && s > t && t >= std::fmax(5e-16, (1.0 - bar->barFracToBoundary) * sCur) &&
        stepBound >= 1.0)
      move = meritAccepts(i, s, t, 0.0);
    if (move) {
      moveLog(s, t);
      point[pos] = t;
      setResid(i, 0.0);
      return;
    }
    if (!enlargeOK || !(s > t) || !(stepBound < 0.01)) return;
    for (double M = std::fmin(1.0 / stepBound, 1e6); M > 1.0; M /= 10.0) {
      const double sNew = M * s;
      const double newSq = (t - sNew) * (t - sNew);
      if (!meritAccepts(i, s, sNew, newSq)) continue;
      moveLog(s, sNew);
      point[pos] = sNew;
      setResid(i, t - sNew);
      return;
    }
  }
};

inline bool mustHold(const BarrierState* bar, const int32_t* flags, int32_t i) {
  return (flags != nullptr && flags[i] == 1) || (bar->barStayFeasible && bar->barInFeasibleMode);
}

}  // namespace

int resetSlacks(UM_context* ctx, int /*nPrimal*/, int /*nRows*/, double* point, double* barrierObj, double* resid,
                double mu, double* conVals, const double* conLo, const double* conUp, int nFixed, int nEq, int nBnd,
                const int* boundIsLower, int nX, int nGenRows, const double* boundVal, const int* boundVar,
                int stayFeasible, int inFeasibleMode, int secondPass) {
  BarrierState* bar = barrierState(ctx);
  const BarrierDims dims = barrierDims(ctx, bar);
  if (bar->barNumIneqSlacks + dims.nC == 0) return 0;

  ResetState st{ctx, bar, barrierObj, resid, mu, bar->barNu, std::sqrt(bar->barResidNormSq)};
  // An enlargement trades residual for barrier terms, judged by the merit
  // function. With a zero penalty the merit function has no residual term
  // and takes every trade. Where all rows are linear the step itself only
  // ever shrinks the residual, so the enlargements alone made it grow, by
  // orders of magnitude per iteration, and the iterates diverged: there an
  // enlargement needs a positive penalty.
  const bool enlargeOK = ctx->curPointFeasible == 0 && bar->inFeasibilityPhase == 0 && bar->barNumRestorations == 0 &&
                         (bar->barNu > 0.0 || !ctx->pclass.allConsLinear);
  const bool allForced = stayFeasible && inFeasibleMode;
  const double bndrange = ctx->bndrange;

  // Inequality rows.
  for (int32_t i = nEq; i < nGenRows - dims.nC - dims.nQ; ++i) {
    const int32_t k = i - nEq;
    const int32_t pos = nX + k;
    const bool hasLo = conLo[i] > -bndrange;
    const bool hasUp = conUp[i] < bndrange;
    const int32_t con = bar->barConOfRow[i];
    const bool honored = con >= 0 && ctx->pre_cHonorBnds != nullptr && ctx->pre_cHonorBnds[con] == 1;
    const bool forced = allForced || (honored && inFeasibleMode);
    if (forced) {
      if (hasLo || hasUp) {
        const double s = point[pos];
        const double sNew = hasLo ? conVals[i] : -conVals[i];
        st.moveLog(s, sNew);
        point[pos] = sNew;
        if (sNew <= 0.0 && ctx->debug == opt::debug::Problem)
          ulm_printf(ctx, "ERROR: non-positive slack! %e <resetSlacks>\n", sNew);
      }
      st.setResid(i, 0.0);
      continue;
    }
    if (!hasLo && !hasUp) continue;
    st.threeWay(point, pos, k, i, hasLo ? conVals[i] : -conVals[i], secondPass != 0, enlargeOK);
  }

  // Cone rows: a slack block moves onto the constraint values when these lie
  // deeper inside the cone.
  for (int32_t c = 0; c < bar->numSOCones; ++c) {
    const int32_t start = bar->socStart[c];
    const int32_t dim = bar->socDim[c];
    const int32_t row = nEq + dims.nIneq + start;
    const int32_t pos = nX + dims.nIneq + start;
    const double h = conVals[row];
    double wSq = 0.0, uSq = 0.0;
    for (int32_t j = 1; j < dim; ++j) {
      wSq += conVals[row + j] * conVals[row + j];
      uSq += point[pos + j] * point[pos + j];
    }
    const double t = point[pos];
    const double detNew = h * h - wSq;
    const double detOld = t * t - uSq;
    if (!(h > std::sqrt(wSq)) || !(detNew > detOld)) continue;
    for (int32_t j = 0; j < dim; ++j) point[pos + j] = conVals[row + j];
    if (detOld > 0.0) *barrierObj += 0.5 * mu * std::log(detOld);
    *barrierObj -= 0.5 * mu * std::log(detNew);
    for (int32_t j = 0; j < dim; ++j) st.setResid(row + j, 0.0);
  }

  // Variable-bound rows, then the bound rows of the penalty variables, which
  // are always put on their values.
  const int32_t numVarRows = nBnd - 2 * bar->barNumRelax - bar->barNumPenalty - bar->socqNum;
  const int32_t firstBndRow = nGenRows + nFixed;
  for (int32_t k = 0; k < numVarRows + bar->barNumPenalty; ++k) {
    const int32_t row = firstBndRow + k;
    const int32_t pos = nX + dims.nIneq + dims.nC + k;
    const int32_t j = boundVar[k];
    const bool penaltyRow = k >= numVarRows;
    const bool forced = penaltyRow || allForced ||
                        (j < ctx->pre_n && ctx->pre_honorBnds != nullptr && ctx->pre_honorBnds[j] == 1);
    if (forced) {
      const double d = point[j] - boundVal[k];
      conVals[row] = d;
      const double s = point[pos];
      const double sNew = boundIsLower[k] ? d : -d;
      st.moveLog(s, sNew);
      point[pos] = sNew;
      if (sNew <= 0.0 && ctx->debug == opt::debug::Problem)
        ulm_printf(ctx, "ERROR: non-positive slack! x[%d]=%e <resetSlacks>\n", pos, sNew);
      st.setResid(row, 0.0);
      continue;
    }
    st.threeWay(point, pos, dims.nIneq + k, row, boundIsLower[k] ? conVals[row] : -conVals[row], secondPass != 0,
                enlargeOK);
  }
  return 0;
}

void checkFeasibility(UM_context* ctx, const double* x, const double* xLo, const double* xUp, const double* conVals,
                      const double* conLo, double bndTol, double conTol, const double* conUp, int /*honorbnds*/,
                      int inFeasibleMode, int* outFeasible, int* outBounds) {
  BarrierState* bar = barrierState(ctx);
  *outFeasible = 1;
  *outBounds = 1;
  bar->barHonorBndsInterior = 1;
  bar->barHonorConsInterior = 1;

  if (!(bar->barStayFeasible && inFeasibleMode)) {
    for (int32_t i = 0; i < ctx->pre_n; ++i) {
      if (ctx->pre_xBndTypes[i] == 4) continue;
      if (x[i] - xLo[i] <= bndTol || xUp[i] - x[i] <= bndTol) {
        *outFeasible = 0;
        *outBounds = 0;
        if (mustHold(bar, ctx->pre_honorBnds, i)) bar->barHonorBndsInterior = 0;
      }
    }
    for (int32_t i = ctx->pre_n; i < bar->barRelaxStart; ++i) {
      if (x[i] <= 0.0) {
        *outFeasible = 0;
        *outBounds = 0;
        bar->barHonorBndsInterior = 0;
      }
    }
  }

  // Constraints: the scan stops at the first violation unless constraints
  // whose bounds must hold are still to be checked.
  auto keepScanning = [&]() { return bar->anyConHonorBnds && bar->barHonorConsInterior == 1; };
  for (int32_t i = 0; i < ctx->pre_m; ++i) {
    const int32_t kind = ctx->pre_cBndTypes[i];
    if ((kind == 1 || kind == 3) && conVals[i] - conLo[i] <= conTol) {
      *outFeasible = 0;
      if (mustHold(bar, ctx->pre_cHonorBnds, i)) bar->barHonorConsInterior = 0;
      if (!keepScanning()) return;
    }
    if ((kind == 2 || kind == 3) && conUp[i] - conVals[i] <= conTol) {
      *outFeasible = 0;
      if (mustHold(bar, ctx->pre_cHonorBnds, i)) bar->barHonorConsInterior = 0;
      if (!keepScanning()) return;
    }
  }
}

void checkBounds(UM_context* ctx, int n, int nEnd, const double* x, const double* xLo, const double* xUp, double tol,
                 const int* xBndTypes, int* outInterior, int* outBounds) {
  BarrierState* bar = barrierState(ctx);
  *outInterior = 1;
  *outBounds = 1;
  bar->barHonorBndsInterior = 1;
  for (int32_t i = 0; i < n; ++i) {
    if (xBndTypes[i] == 4) continue;
    if (x[i] - xLo[i] <= tol || xUp[i] - x[i] <= tol) {
      *outInterior = 0;
      *outBounds = 0;
      if (mustHold(bar, ctx->pre_honorBnds, i)) bar->barHonorBndsInterior = 0;
    }
  }
  for (int32_t i = n; i < nEnd; ++i) {
    if (x[i] <= 0.0) {
      *outInterior = 0;
      *outBounds = 0;
      bar->barHonorBndsInterior = 0;
    }
  }
}

void formCauchyRHS(UM_context* ctx, int nGenRows, int nPrimal, int nRows, const double* r, double* rowOut,
                   double* primalOut, nnzint nnz, const double* jacVals, const int* jacRows, const int* jacVars,
                   int firstIneqRow, int nFixed, int /*honorbnds*/, int stayFeasible, int inFeasibleMode) {
  BarrierState* bar = barrierState(ctx);
  multiplyATv(ctx, 0, nPrimal, nRows, nnz, jacVals, jacRows, jacVars, r, primalOut);
  multiplyAv(ctx, 0, nPrimal, nRows, nnz, jacVals, jacRows, jacVars, primalOut, rowOut);

  const bool allFrozen = stayFeasible && inFeasibleMode;
  const int32_t* honorX = ctx->pre_honorBnds;
  const int32_t* honorC = ctx->pre_cHonorBnds;
  for (int32_t i = firstIneqRow; i < nGenRows - bar->socTotalDim - bar->socqTotalDim; ++i) {
    const int32_t con = bar->barConOfRow[i];
    const bool honored = con >= 0 && honorC != nullptr && honorC[con] == 1;
    if (allFrozen || (honored && inFeasibleMode)) rowOut[i] = 0.0;
  }
  for (int32_t k = 0; k < nFixed; ++k)
    if (honorX != nullptr && honorX[bar->barFixedVars[k]] == 1) rowOut[nGenRows + k] = 0.0;
  const int32_t numVarRows = bar->barNumBndSlacks - 2 * bar->barNumRelax - bar->barNumPenalty - bar->socqNum;
  const int32_t firstBndRow = nGenRows + nFixed;
  for (int32_t k = 0; k < numVarRows; ++k) {
    const int32_t j = bar->barBoundVar[k];
    if (allFrozen || (honorX != nullptr && honorX[j] == 1)) rowOut[firstBndRow + k] = 0.0;
  }
  for (int32_t k = numVarRows; k < numVarRows + bar->barNumPenalty; ++k) rowOut[firstBndRow + k] = 0.0;
  for (int32_t i = 0; i < nRows; ++i) rowOut[i] = -rowOut[i];
}

void feasibleDebugCheck(UM_context* /*ctx*/) {}
