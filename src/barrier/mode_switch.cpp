// Switching between the main mode and the feasibility-restoration mode.
//
// Layout reminder (see barrier_state.h): x holds the presolved variables, the
// penalty variables, the relaxation variables and the norm-structure
// variables; then come the inequality slacks, the cone slacks and the bound
// slacks (variable bounds, penalty bounds, relaxation bounds, norm-structure
// heads). Between the main mode and restoration only the penalty and
// relaxation counts change, so the saved vectors carry those two counts.
#include "barrier/mode_switch.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/alloc.h"
#include "core/numeric_constants.h"
#include "options/option_copy.h"
#include "barrier/barrier_state.h"
#include "barrier/penalty_relax.h"

namespace {

constexpr int kMaxRestorations = 10;

bool accepted(const BarrierState* bar) { return bar->barIterResult == 1 || bar->barIterResult == 4; }

// The saved vectors must hold a whole primal vector of the current run; a
// restoration run is longer than the main-mode run that allocated them.
void ensureXbarCapacity(UM_context* ctx, int32_t len) {
  BarrierState* bar = ctx->bar;
  if (len <= bar->barXbarLength && bar->barXbarRestoration != nullptr && bar->barXbarMain != nullptr) return;
  bar->barXbarLength = std::max(bar->barXbarLength, len);
  ulm_malloc_double(ctx, &bar->barXbarRestoration, bar->barXbarLength);
  ulm_malloc_double(ctx, &bar->barXbarMain, bar->barXbarLength);
}

// Counts of one primal-vector layout.
struct Layout {
  int32_t penalty;
  int32_t relax;
  int32_t numX;      // x block
  int32_t numBnd;    // bound slacks
  int32_t primal;    // whole vector
};

Layout currentLayout(const UM_context* ctx) {
  const BarrierState* bar = ctx->bar;
  return {bar->barNumPenalty, bar->barNumRelax, bar->barNumX, bar->barNumBndSlacks, ctx->barNumPrimal};
}

Layout savedLayout(const UM_context* ctx, int32_t penalty, int32_t relax) {
  const BarrierState* bar = ctx->bar;
  Layout l;
  l.penalty = penalty;
  l.relax = relax;
  l.numX = ctx->pre_n + penalty + relax + bar->socqTotalDim;
  l.numBnd = ctx->pclass.pre_numVarBnds + penalty + bar->socqNum + 2 * relax;
  l.primal = l.numX + bar->barNumIneq + bar->socTotalDim + l.numBnd;
  return l;
}

// Copies the blocks that do not depend on the penalty and relaxation counts:
// variable-bound slacks and the cone entries (cone slacks, norm-structure
// variables and the bound slacks of their heads); the inequality slacks when
// asked.
void copyCommonBlocks(UM_context* ctx, const double* saved, const Layout& from, const Layout& to, bool ineqSlacks) {
  const BarrierState* bar = ctx->bar;
  double* x = ctx->barX;
  const BarrierDims dims = barrierDims(ctx, bar);
  if (ineqSlacks)
    for (int32_t i = 0; i < dims.nIneq; ++i) x[to.numX + i] = saved[from.numX + i];
  for (int32_t i = 0; i < dims.nC; ++i) x[to.numX + dims.nIneq + i] = saved[from.numX + dims.nIneq + i];
  for (int32_t i = 0; i < ctx->pclass.pre_numVarBnds; ++i)
    x[to.numX + dims.nIneq + dims.nC + i] = saved[from.numX + dims.nIneq + dims.nC + i];
  for (int32_t i = 0; i < dims.nQ; ++i) x[to.numX - dims.nQ + i] = saved[from.numX - dims.nQ + i];
  for (int32_t i = 0; i < bar->socqNum; ++i)
    x[to.primal - bar->socqNum + i] = saved[from.primal - bar->socqNum + i];
}

// Relaxation variables at 0 and the slacks of their two bound rows.
void startRelaxation(UM_context* ctx, const Layout& to) {
  const BarrierState* bar = ctx->bar;
  double* x = ctx->barX;
  for (int32_t i = 0; i < to.relax; ++i) x[bar->barRelaxStart + i] = 0.0;
  // Same rule as the initial slacks of a fresh run at r = 0.
  const double push = ctx->eff.bar_slackboundpush > 0.0 ? ctx->eff.bar_slackboundpush : ctx->bar_slackboundpush;
  const double s = std::max(kMachineEpsilon, std::max(push, bar->relaxAmountEq));
  const int32_t first = to.numX + bar->barNumIneq + bar->socTotalDim + ctx->pclass.pre_numVarBnds + to.penalty;
  for (int32_t i = 0; i < 2 * to.relax; ++i) x[first + i] = s;
}

// ||(v, s)|| of a vector norm and a scalar.
double pairNorm(double vnorm, double s) { return std::sqrt(vnorm * vnorm + s * s); }

// Linearisation of the complementarity row along scale * step: mpecComp +
// t.(scale * step) over the pair entries.
double complLinearised(const UM_context* ctx, const double* step, double scale = 1.0) {
  const BarrierState* bar = ctx->bar;
  double v = bar->mpecComp;
  if (bar->barComplGrad == nullptr) return v;
  for (int32_t k = 0; k < ctx->pre_numCompCons; ++k) {
    const int32_t i = ctx->pre_indexComps1[k];
    const int32_t j = ctx->pre_indexComps2[k];
    v += scale * (step[i] * bar->barComplGrad[i] + step[j] * bar->barComplGrad[j]);
  }
  return v;
}

// ||scale A d + c|| over every row of the interior-point problem.
double linearisedResidualNorm(UM_context* ctx, const double* step, double scale = 1.0) {
  BarrierState* bar = ctx->bar;
  const int32_t S = bar->barNumSlacks;
  double* r = nullptr;
  ulm_malloc_double(ctx, &r, S);
  for (int32_t i = 0; i < S; ++i) r[i] = bar->barConsResid[i];
  for (nnzint k = 0; k < bar->barNnzJ; ++k)
    r[bar->barJacRowIdx[k]] += scale * bar->barJacVals[k] * step[bar->barJacVarIdx[k]];
  double sum = 0.0;
  for (int32_t i = 0; i < S; ++i) sum += r[i] * r[i];
  ulm_free_double(&r);
  return std::sqrt(sum);
}

// Position of row r in barCbarOrig, or -1 for a penalty or relaxation bound
// row. The leading rows keep their index; the norm-structure head rows, the
// last rows of the problem, go to the last entries.
int32_t origRowOf(const UM_context* ctx, int32_t r) {
  const BarrierState* bar = ctx->bar;
  const int32_t N = bar->barNumOrigRows;
  const int32_t T = bar->socqNum;
  const int32_t S = bar->barNumSlacks;
  const int32_t lead = std::min(bar->barNumRows + bar->barNumFixed + ctx->pclass.pre_numVarBnds, N - T);
  if (r < lead) return r;
  if (r >= S - T) return N - (S - r);
  return -1;
}

// Whether primal column j belongs to the unrelaxed problem.
bool origColumn(const UM_context* ctx, int32_t j) {
  const BarrierState* bar = ctx->bar;
  const int32_t nX = bar->barNumX;
  if (j < ctx->pre_n) return true;
  if (j < nX) return j >= nX - bar->socqTotalDim;  // penalty and relaxation variables are out
  const int32_t k = j - (nX + bar->barNumIneq + bar->socTotalDim);
  if (k < 0) return true;  // inequality and cone slacks
  return k < ctx->pclass.pre_numVarBnds || k >= bar->barNumBndSlacks - bar->socqNum;
}

}  // namespace

void switchInitialize(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  bar->barRerun = 0;
  bar->barSwitchBack = 0;
  bar->barMainModeIters = 0;
  bar->barRestorationIters = 0;
  bar->barSwitchStallCount = 0;
  if (bar->barSwitchMode == 4) {
    bar->barSwitchMode = 3;
    ++bar->barNumRestorations;
  } else if (bar->barSwitchMode == 1 || bar->barSwitchMode == 5) {
    bar->barSwitchMode = 2;
    bar->barSwitchCount = 0;
  }
}

void switchRestorationXbarInit(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  const Layout to = currentLayout(ctx);
  double* x = ctx->barX;

  // Straight back into restoration: go on from where the last one ended.
  if (bar->barMainModeIters == 0 && bar->barNumRestorations > 0 && bar->barXbarMain != nullptr &&
      bar->barXbarMainLen == to.primal) {
    for (int32_t i = 0; i < to.primal; ++i) x[i] = bar->barXbarMain[i];
    return;
  }

  const Layout from = savedLayout(ctx, bar->barXbarRestorationPen, bar->barXbarRestorationRelax);
  const double* saved = bar->barXbarRestoration;
  // The inequality slacks come from the saved point first, so that rows the
  // penalty reset does not touch (rows without a finite bound) keep a
  // positive slack; the reset then sets those of the penalised rows.
  for (int32_t i = 0; i < bar->barNumIneq; ++i) x[to.numX + i] = saved[from.numX + i];
  penaltyBarResetVars(ctx, ctx->pre_c, ctx->pre_cLoBnds, ctx->pre_cUpBnds, x, bar->barSavedMu);
  copyCommonBlocks(ctx, saved, from, to, false);
  const int32_t penBnd = to.numX + bar->barNumIneq + bar->socTotalDim + ctx->pclass.pre_numVarBnds;
  for (int32_t i = 0; i < to.penalty; ++i) x[penBnd + i] = x[ctx->pre_n + i];
  startRelaxation(ctx, to);
}

void switchMainModeXbarInit(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  const Layout to = currentLayout(ctx);
  const Layout from = savedLayout(ctx, bar->barXbarMainPen, bar->barXbarMainRelax);
  copyCommonBlocks(ctx, bar->barXbarMain, from, to, true);
  startRelaxation(ctx, to);
}

void switchComputeCbarOrig(UM_context* ctx, const double* resid, const double* x) {
  BarrierState* bar = ctx->bar;
  double* out = bar->barCbarOrig;
  if (out == nullptr) return;
  const int32_t N = bar->barNumOrigRows;
  const int32_t S = bar->barNumSlacks;
  for (int32_t i = 0; i < N; ++i) out[i] = 0.0;
  for (int32_t r = 0; r < S; ++r) {
    const int32_t o = origRowOf(ctx, r);
    if (o >= 0) out[o] = resid[r];
  }

  // Take the penalty variables out. Each enters its row's residual with the
  // sign of its Jacobian entry: +1 for inequality rows (upper rows are stored
  // as up - c, so the variable adds there too), -1/+1 for the pair of an
  // equality.
  int32_t p = ctx->pre_n;
  for (int32_t j = 0; j < bar->barNumPenCons; ++j) {
    const int32_t con = bar->barPenConList[j];
    const int32_t r = bar->barRowOfCon[con];
    switch (ctx->pre_cBndTypes[con]) {
      case 1:
      case 2:
      case 3:
      case 6:
        out[r] -= x[p++];
        break;
      case 4:
        out[r] += x[p] - x[p + 1];
        p += 2;
        break;
      default:
        break;
    }
  }
  // The same for the relaxation variables of the equality rows.
  if (bar->barRelaxOn)
    for (int32_t i = 0; i < bar->barNumRelax; ++i) out[i] += x[bar->barRelaxStart + i];
  if (ctx->pclass.isMPEC) bar->barComplResidualOrig = bar->mpecComp;
}

void switchComputeLinCbarOrig(UM_context* ctx, const double* step) {
  BarrierState* bar = ctx->bar;
  const int32_t N = bar->barNumOrigRows;
  double* work = nullptr;
  ulm_malloc_double(ctx, &work, N);
  for (nnzint k = 0; k < bar->barNnzJ; ++k) {
    const int32_t o = origRowOf(ctx, bar->barJacRowIdx[k]);
    const int32_t j = bar->barJacVarIdx[k];
    if (o < 0 || !origColumn(ctx, j)) continue;
    work[o] += bar->barJacVals[k] * step[j];
  }
  double sum = 0.0;
  for (int32_t i = 0; i < N; ++i) {
    const double v = work[i] + (bar->barCbarOrig != nullptr ? bar->barCbarOrig[i] : 0.0);
    sum += v * v;
  }
  ulm_free_double(&work);
  bar->barLinCbarOrigNorm = std::sqrt(sum);
  if (ctx->pclass.isMPEC) bar->barComplLinResOrig = complLinearised(ctx, step);
}

int switchToRestorationCheck(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  if (bar->barSwitchMode == 3 || bar->barNumRestorations >= kMaxRestorations) return 0;
  if (ctx->stats.numIters <= 3) return 0;

  double a;
  double b = bar->barConNorm;
  const double t = bar->barConNormTrial;
  if (bar->barDirectStep) {
    // The moderate rule judges a direct step on nonlinear rows by the linear
    // model of its whole direction, before the cut at the boundary: a
    // direction that itself keeps the residual (the slacks of violated rows at
    // their floor, x moving by amounts of the regularisation's size) cannot
    // lead the main mode out, while a good direction cut short still may.
    // With linear rows only the model is the rows themselves, and the main
    // mode is left to go on.
    const bool moderate = ctx->eff.bar_switchrule == opt::bar_switchrule::Moderate;
    if (moderate && ctx->pclass.pre_numNonlinEqCons + ctx->pclass.pre_numNonlinIneqCons == 0) {
      if (accepted(bar)) bar->barSwitchCount = 0;
      return 0;
    }
    const double scale = moderate && bar->barAlphaP > 0.0 && bar->barAlphaP < 1.0 ? 1.0 / bar->barAlphaP : 1.0;
    a = linearisedResidualNorm(ctx, bar->barStep, scale);
    bar->barLinResNorm = a;
    if (ctx->pclass.isMPEC) {
      a = pairNorm(a, complLinearised(ctx, bar->barStep, scale));
      b = pairNorm(b, bar->mpecComp);
    }
  } else if (ctx->pclass.isMPEC) {
    a = bar->barComplLinRes;
    b = bar->barComplConNorm;
  } else {
    a = bar->barLinResNorm;
  }

  if (!bar->barSwitchingOn || ctx->pre_m == 0 || bar->barNumPenalty != 0) {
    bar->barSwitchCount = 0;
    return 0;
  }

  const double fe = ctx->absFeasError;
  const bool infeasible = fe > 1e-4 || (fe > 1e-8 && ctx->curPointFeasible == 0);
  const bool noModelProgress = a >= 0.9 * b;
  const bool trialInfeasible = t > 1e-8;
  const bool noActualProgress = t > 0.99 * b || (bar->barIterResult == 2 && bar->barAredCon < 0.0);
  int result = 0;
  if (infeasible && noModelProgress && trialInfeasible && noActualProgress && bar->barMainModeIters >= 3) {
    ++bar->barSwitchCount;
    result = bar->barSwitchCount >= bar->barSwitchCountLimit ? 1 : 0;
  } else {
    bar->barSwitchCount = 0;
  }

  // A node sub-problem that stays infeasible goes to restoration in the end.
  if (ctx->isMipNodeSubproblem && !ctx->isMipRootSubproblem && ctx->curPointFeasible == 0 &&
      bar->barNumRestorations == 0 && ctx->stats.numIters >= 100)
    result = 1;
  return result;
}

void switchRestorationInit(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  const int32_t P = ctx->barNumPrimal;
  const int32_t n = ctx->pre_n;

  ensureXbarCapacity(ctx, P);
  if (!bar->barSwitchArraysAllocated) {
    if (ctx->bar_switchobj != opt::bar_switchobj::None && n > 0) {
      ulm_malloc_double(ctx, &bar->barProxWork, n);
      for (int32_t i = 0; i < n; ++i) bar->barProxWork[i] = 0.0;
      if (ctx->bar_switchobj == opt::bar_switchobj::Diagprox) ulm_malloc_double(ctx, &bar->barProxDiagWeights, n);
    }
    bar->barSwitchArraysAllocated = 1;
  }

  double* xbar = bar->barXbarRestoration;
  for (int32_t i = 0; i < P; ++i) xbar[i] = ctx->barX[i];
  bar->barXbarRestorationLen = P;
  bar->barXbarRestorationPen = bar->barNumPenalty;
  bar->barXbarRestorationRelax = bar->barNumRelax;

  // What restoration changes, to be put back on return.
  bar->barSavedFeasible = ctx->eff.bar_feasible;
  bar->barSavedPenaltyCons = ctx->eff.bar_penaltycons;
  bar->barSavedHonorBnds = ctx->eff.honorbnds;
  bar->barSavedMuRule = ctx->eff.bar_murule;
  bar->barSavedRelaxCons = ctx->bar_relaxcons;
  bar->barSavedMu = bar->mu;
  bar->savedAugForm = bar->augForm;
  bar->savedKktForm = bar->barKktForm;
  bar->barSavedMerit1 = ctx->penaltyParam;
  bar->barSavedMerit2 = bar->barNuLow;
  bar->barRerun = 1;
  bar->barSwitchMode = 4;
  bar->barSwitchStallCount = 0;

  const int feasible = ctx->eff.bar_feasible;
  ctx->eff.bar_feasible = (feasible == opt::bar_feasible::Stay || feasible == opt::bar_feasible::GetStay)
                              ? opt::bar_feasible::GetStay
                              : opt::bar_feasible::Get;
  ulmStoreIntOption(ctx, ULM_ROW_bar_relaxcons, opt::bar_relaxcons::None);
  ctx->eff.bar_penaltycons = opt::bar_penaltycons::All;
  if ((ctx->eff.bar_murule == opt::bar_murule::Quality || ctx->eff.bar_murule == opt::bar_murule::Unnamed7) &&
      bar->barQualityVariant == 3)
    ctx->eff.bar_murule = opt::bar_murule::Dampmpc;
  bar->inFeasibilityPhase = 1;
  bar->barForceParamUpdate = 1;
  bar->barIterResult = 2;
  ctx->requestCode = ULM_REQ_FINISHED;
  bar->barRestorationStartFeasError = ctx->absFeasError;

  if (ctx->bar_switchobj != opt::bar_switchobj::None) {
    bar->barProxWeight = proximalityWeight(ctx);
    if (ctx->bar_switchobj == opt::bar_switchobj::Scalarprox) {
      double big = 0.0;
      for (int32_t i = 0; i < n; ++i) big = std::max(big, std::fabs(xbar[i]));
      bar->barProxScalarWeight = 1.0 / std::max(1.0, big);
    } else if (ctx->bar_switchobj == opt::bar_switchobj::Diagprox) {
      for (int32_t i = 0; i < n; ++i) bar->barProxDiagWeights[i] = 1.0 / std::max(1.0, xbar[i] * xbar[i]);
    }
  }
}

int switchToMainModeCheck(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  if (bar->barSwitchMode != 3) return 0;

  double a = 0.0;
  if (bar->barCbarOrig != nullptr)
    for (int32_t i = 0; i < bar->barNumOrigRows; ++i) a += bar->barCbarOrig[i] * bar->barCbarOrig[i];
  a = std::sqrt(a);
  if (bar->barDirectStep &&
      (ctx->eff.bar_murule == opt::bar_murule::Quality || ctx->eff.bar_murule == opt::bar_murule::Unnamed7) &&
      bar->barQualityVariant == 3)
    a = bar->feasErr1;
  double b = bar->barLinCbarOrigNorm;
  if (ctx->pclass.isMPEC) {
    a = pairNorm(a, bar->barComplResidualOrig);
    b = pairNorm(b, bar->barComplLinResOrig);
  }
  bar->barCbarOrigNorm = a;

  const double fe = ctx->absFeasError;
  int result = (b <= 0.1 * a && fe <= 0.1 * bar->barRestorationStartFeasError) ? 1 : 0;
  if (ctx->curPointFeasible || a <= 1e-8 || fe <= 1e-8 || fe <= 0.1 * ctx->run.bestFeasError) result = 1;

  // Restoration that stalls with a barrier term still dominating: ask the
  // stop test for a smaller mu.
  if (result == 0 && bar->barRestorationIters > 1) {
    if (a >= 0.999999 * bar->barPrevCbarOrigNorm && fe >= 0.999999 * bar->prevFeasError) {
      ++bar->barSwitchStallCount;
      if (bar->barSwitchStallCount >= 5 && bar->mu > std::max(1e-12, bar->barMuMin) &&
          std::fabs(bar->barObj - bar->barObjNoBarrier) > std::fabs(bar->barObjNoBarrier)) {
        bar->barMuDecreaseOK = 1;
        bar->barMuUpdateDue = 1;
      }
    } else {
      bar->barSwitchStallCount = 0;
    }
  }
  bar->barPrevCbarOrigNorm = a;
  return result;
}

void switchMainModeInit(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  const int32_t P = ctx->barNumPrimal;
  // The restoration vector is longer than the main-mode one the arrays were
  // sized for.
  ensureXbarCapacity(ctx, P);
  for (int32_t i = 0; i < P; ++i) bar->barXbarMain[i] = ctx->barX[i];
  bar->barXbarMainLen = P;
  bar->barXbarMainPen = bar->barNumPenalty;
  bar->barXbarMainRelax = bar->barNumRelax;
  bar->barMuAtMainSwitch = bar->mu;
  bar->barRerun = 1;
  bar->barSwitchMode = 5;
  ctx->eff.bar_penaltycons = bar->barSavedPenaltyCons;
  ctx->eff.bar_feasible = bar->barSavedFeasible;
  ctx->eff.bar_murule = bar->barSavedMuRule;
  ulmStoreIntOption(ctx, ULM_ROW_bar_relaxcons, bar->barSavedRelaxCons);
  bar->barPiObj = 1.0;
  bar->barPiCon = 1.0;
  bar->inFeasibilityPhase = 0;
  bar->barSwitchCount = 0;
}
