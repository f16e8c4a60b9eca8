// The l1 merit function, its models and the penalty parameter.
#include "activeset/as_merit.h"

#include <algorithm>
#include <cmath>

#include "core/numeric_constants.h"
#include "linalg/sparse_products.h"
#include "linalg/vector_kernels.h"
#include "activeset/activeset_state.h"
#include "activeset/as_eval.h"
#include "ulmora.h"

namespace {

constexpr double kPredFloor = kMachineEpsilon;

// Accepted steps in a row that move nu: down at feasible points, up while
// the infeasibility stalls.
constexpr int32_t kPenaltySteps = 5;

double infeas(const double* r, int mE, int mI) {
  double eq = 0.0;
  for (int i = 0; i < mE; ++i) eq += std::fabs(r[i]);
  double ineq = 0.0;
  for (int i = mE; i < mE + mI; ++i) ineq += std::max(0.0, -r[i]);
  return eq + ineq;
}

// cdWork := c + A d over mA rows.
void linearizedRows(UM_context* ctx, int n, int mA, nnzint nnzA, const double* aVal, const int32_t* aRow,
                    const int32_t* aCol, const double* c, const double* d, double* cdWork) {
  if (mA <= 0) return;
  multiplyAv(ctx, 1, n, mA, nnzA, aVal, aRow, aCol, d, cdWork);
  for (int i = 0; i < mA; ++i) cdWork[i] += c[i];
}

// Before any feasible iterate, an accepted step that the model said would
// lower h but that leaves h no lower than its least value so far was paid
// for by the objective: the merit function falls while the rows stay
// violated, as it does without end along a free variable of an infeasible
// model. Five in a row ask for a larger nu; a nu that already grew in this
// iteration starts the count again.
bool infeasibilityStalls(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  if (as->wasFeasible) return false;
  if (ctx->penaltyParam > as->iterPenalty) as->infeasStallCount = 0;
  const bool lower = as->infeasLeast - as->feasL1 > (as->infeasLeast + 1.0) * 1e-8;
  if (lower)
    as->infeasStallCount = 0;
  else if (as->stepInfeasPred > 0.0)
    as->infeasStallCount += 1;
  as->infeasLeast = std::min(as->infeasLeast, as->feasL1);
  return as->infeasStallCount >= kPenaltySteps;
}

}  // namespace

double slqpGetFeasErr1(UM_context* ctx, const double* rowValues) {
  return infeas(rowValues, ctx->pclass.pre_numEqCons, ctx->as->asNumIneqRows);
}

int slqpMeritPred(UM_context* ctx, int n, int mA, nnzint nnzH, nnzint nnzA, double nu, const double* d,
                  const double* g, const double* hess, const int32_t* hessRows, const nnzint* hessRowStarts,
                  const int32_t* hessCols, const double* aVal, const int32_t* aRow, const int32_t* aCol,
                  const double* c, int mE, int mI, double* predOut, double* HdWork, double* cdWork,
                  int32_t* linFeasOut) {
  ActiveSetState* as = ctx->as;
  if (slqpComputeHv(ctx, EVALHV, n, nnzH, hess, hessRows, hessRowStarts, hessCols, as->asX, as->asLambda, d,
                    HdWork) != 0)
    return 1;
  const double q1 = dot(n, d, HdWork);
  const double q0 = dot(n, g, d);
  linearizedRows(ctx, n, mA, nnzA, aVal, aRow, aCol, c, d, cdWork);
  double dh = 0.0;
  for (int i = 0; i < mE; ++i) dh += std::fabs(c[i]) - std::fabs(cdWork[i]);
  for (int i = mE; i < mE + mI; ++i) dh += std::max(0.0, -c[i]) - std::max(0.0, -cdWork[i]);
  const double u = -q0 - 0.5 * q1;
  if (as->vertexMode == 1)
    *predOut = u + nu * dh;
  else
    *predOut = std::max(kPredFloor, u + nu * std::max(0.0, dh));
  *linFeasOut = infeas(cdWork, mE, mI) <= 1e-6 ? 1 : 0;
  return 0;
}

double slqpMeritAred(int mE, int mI, const double* c, const double* cTrial, double nu, double f, double fTrial) {
  double eq = 0.0;
  for (int i = 0; i < mE; ++i) eq += std::fabs(c[i]) - std::fabs(cTrial[i]);
  double ineq = 0.0;
  for (int i = mE; i < mE + mI; ++i) ineq += std::max(0.0, -c[i]) - std::max(0.0, -cTrial[i]);
  return nu * eq + nu * ineq + (f - fTrial);
}

double meritDirectDeriv(UM_context* ctx, const double* d, double* Ad, double nu) {
  ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n;
  const int mE = ctx->pclass.pre_numEqCons;
  const int mI = as->asNumIneqRows;
  const int R = as->asNumRows;
  if (R > 0) multiplyAv(ctx, 1, n, R, as->asJacNnzUsed, as->asJacVal, as->asJacRow, as->asJacCol, d, Ad);
  double D = dot(n, as->asGrad, d);
  const double* c = as->asC;
  for (int i = 0; i < mE; ++i) {
    if (c[i] > 0.0)
      D += nu * Ad[i];
    else if (c[i] < 0.0)
      D -= nu * Ad[i];
    else
      D += nu * std::fabs(Ad[i]);
  }
  for (int i = mE; i < mE + mI; ++i) {
    if (c[i] < 0.0)
      D -= nu * Ad[i];
    else if (c[i] == 0.0)
      D += nu * std::max(0.0, -Ad[i]);
  }
  return D;
}

int quadl1(UM_context* ctx, int n, int mA, nnzint nnzA, nnzint nnzH, double nu, const double* d, const double* g,
           const double* hess, const int32_t* hessRows, const nnzint* hessRowStarts, const int32_t* hessCols,
           const double* aVal, const int32_t* aRow, const int32_t* aCol, const double* c, double* lpModelOut,
           double* quadModelOut, int mE, int mI, double* HdWork, double* cdWork, double* violOut) {
  ActiveSetState* as = ctx->as;
  if (slqpComputeHv(ctx, EVALHV, n, nnzH, hess, hessRows, hessRowStarts, hessCols, as->asX, as->asLambda, d,
                    HdWork) != 0)
    return 1;
  linearizedRows(ctx, n, mA, nnzA, aVal, aRow, aCol, c, d, cdWork);
  const double v = infeas(cdWork, mE, mI);
  *violOut = v;
  *lpModelOut = dot(n, g, d) + nu * v;
  *quadModelOut = *lpModelOut + 0.5 * dot(n, d, HdWork);
  return 0;
}

void slqpStepAccept(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n;
  std::copy(as->trialX, as->trialX + n, as->asX);
  std::copy(as->trialC, as->trialC + as->asNumRows, as->asC);
  if (ctx->pre_cSaved != nullptr) std::copy(ctx->pre_c, ctx->pre_c + ctx->pre_m, ctx->pre_cSaved);
  as->asObj = as->trialObj;
  as->reportObj = as->trialObj;
  as->feasL1 = as->trialFeasL1;
  as->xNorm = norm2(n, as->asX);

  int32_t count = as->penaltyDecreaseCount;
  if (ctx->penaltyParam > as->iterPenalty) {
    as->penaltyIncreaseReq = 0;
    count = 0;
  }
  const bool high = ctx->penaltyParam > 100.0 * (as->penaltyEstimate + 1e-8);
  as->penaltyDecreaseCount = (high && as->penaltyDecreases < as->maxPenaltyDecreases) ? count + 1 : 0;

  if (as->stepKind == 3) {
    for (int i = 0; i < n; ++i) as->totalStep[i] += as->socStep[i];
    as->stepNorm = norm2(n, as->totalStep);
    as->stepNormInf = maxAbs(n, as->totalStep);
  }
  // A repeated QP step taken whole that did as well as its model predicted
  // doubles the next step along a direction without curvature (the next
  // QP's regularization halved, or its flat part taken twice as often), as
  // a very successful step widens a trust region; any other step brings
  // the first length back.
  const bool widen = as->qpStepMode == 1 && as->lineSearchTrials == 0 && as->stepKind != 3 && as->ratio >= 0.9 &&
                     as->qpStepRepeated != 0;
  as->qpRegDivisor = widen ? 2.0 * std::max(1.0, as->qpRegDivisor) : 1.0;
  if (!widen) as->qpFlatKnown = 0;
  if (as->qpStepMode == 1) as->qpRefusedRun = 0;
  as->lineSearchKind = as->qpStepMode == 1 ? 2 : 1;
  as->stepAccepted = 1;
  as->trialPending = 0;
  as->misqpRestartFlag = 0;
}

int penaltyUpdate(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  int32_t r = as->penaltyIncreaseReq;
  int32_t k = as->penaltyDecreaseCount;
  if (as->stepAccepted && !ctx->curPointFeasible) {
    k = 0;
    as->penaltyDecreaseCount = 0;
    if (infeasibilityStalls(ctx)) r = 1;
  }
  double nuNew = 0.0;
  if (r == 1) {
    nuNew = 10.0 * ctx->penaltyParam;
  } else if (k >= kPenaltySteps) {
    as->penaltyDecreases += 1;
    nuNew = 1.2 * (as->penaltyEstimate + 1e-8);
  } else {
    return 0;
  }
  as->penaltyDecreaseCount = 0;
  as->infeasStallCount = 0;
  ctx->penaltyParam = std::min(nuNew, as->maxPenalty);
  return 1;
}
