// Complementarity pairs in the solvers: bound check, measures, the penalty
// parameter and the pair terms of the Hessian and the KKT matrix.
#include "barrier/mpec.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/alloc.h"
#include "core/numeric_constants.h"
#include "core/option_values.h"
#include "core/print.h"
#include "barrier/barrier_state.h"

namespace {

// Ceiling of mpecPi: the tenfold raises in mpecUpdatePi are clipped to it, and raising stops once
// it is reached.
constexpr double kPiMax = 1e20;
constexpr double kTinyValue = kMachineEpsilon;

// Weight of the pair terms: pi, or 1 while the method only seeks feasibility.
double pairWeight(UM_context* ctx) {
  const BarrierState* bar = ctx->bar;
  if (bar == nullptr) return 1.0;
  return bar->inFeasibilityPhase ? 1.0 : bar->mpecPi;
}

// Gate shared by mpecFormHess and mpecUpdateKKT. Both must use the same test, since one reserves
// the entries that the other fills.
bool pairTermsInHessian(int hessopt) {
  namespace h = opt::hessopt;
  return hessopt == h::Exact || hessopt == h::Bfgs || hessopt == h::Sr1 || hessopt == h::Lbfgs ||
         hessopt == h::GaussNewton;
}

// "name" or "x[j]" of a variable of the user's problem.
std::string variableLabel(const UM_context* ctx, int32_t j) {
  if (ctx->modelHdr.namesSet && ctx->xNames != nullptr && ctx->xNames[j] != nullptr) return ctx->xNames[j];
  return "x[" + std::to_string(j) + "]";
}

// Offset in barKktValues of the first entry (row, col), row <= col, in the
// order the assembly placed the values; -1 when the pattern has none.
nnzint kktEntryOffset(const BarrierState* bar, int32_t row, int32_t col) {
  // Row starts and column indices are 1-based, hence the -1 here and the col + 1 in the
  // comparisons. Only one triangle is stored, so a call with row > col would miss the entry.
  const nnzint b = bar->barKktRowStart[row] - 1;
  const nnzint e = bar->barKktRowStart[row + 1] - 1;
  if (bar->barKktColIndex64 != nullptr && bar->barKktSortPos != nullptr) {
    // 64-bit columns are sorted per row; the sort keeps the placement order
    // of equal columns, so the first match is the first placed.
    for (nnzint k = b; k < e; ++k)
      if (bar->barKktColIndex64[k] == col + 1) return b + bar->barKktSortPos[k];
    return -1;
  }
  for (nnzint k = b; k < e; ++k)
    if (bar->barKktColIndex[k] == col + 1) return k;
  return -1;
}

// Adds sign * w * x[a] * x[b] per pair and its gradient; obj or grad may be null. The weight is
// read afresh at each call, so a +1 call is undone by a -1 call, up to rounding, only if x, mpecPi
// and the feasibility phase are unchanged in between.
void addPenaltyTerm(UM_context* ctx, const double* x, double* obj, double* grad, double sign) {
  const double w = sign * pairWeight(ctx);
  for (int32_t k = 0; k < ctx->pre_numCompCons; ++k) {
    const int32_t a = ctx->pre_indexComps1[k];
    const int32_t b = ctx->pre_indexComps2[k];
    if (obj != nullptr) *obj += w * x[a] * x[b];
    if (grad != nullptr) {
      grad[a] += w * x[b];
      grad[b] += w * x[a];
    }
  }
}

}  // namespace

// Works on the user's variable indices, not the presolved ones. Returns -1 for a negative upper
// bound, 0 when both lower bounds of a pair are positive, and 1 otherwise; the first failing pair
// ends the check.
int mpecCheckBounds(UM_context* ctx, const double* xLo, const double* xUp) {
  bool raised = false;
  for (int32_t k = 0; k < ctx->modelHdr.numCompCons; ++k) {
    const int32_t a = ctx->ccIndexVars1[k];
    const int32_t b = ctx->ccIndexVars2[k];
    for (int32_t j : {a, b}) {
      if (xUp[j] < 0.0) {
        ulm_printf(ctx, "ERROR: Infeasible problem specification.\n");
        ulm_printf(ctx, "       Variable %s is complementary but has the negative\n", variableLabel(ctx, j).c_str());
        ulm_printf(ctx, "       upper bound %g.  Complementary variables must be nonnegative.\n", xUp[j]);
        return -1;
      }
    }
    // A negative lower bound is no error; it only triggers the notice printed once every pair has
    // passed.
    if (xLo[a] < 0.0 || xLo[b] < 0.0) raised = true;
    if (xLo[a] > 0.0 && xLo[b] > 0.0) {
      ulm_printf(ctx, "ERROR: Infeasible problem specification.\n");
      ulm_printf(ctx, "       Variables %s and %s are complementary but\n", variableLabel(ctx, a).c_str(),
                 variableLabel(ctx, b).c_str());
      ulm_printf(ctx, "       constrained to be strictly positive.  At least one\n");
      ulm_printf(ctx, "       of these variables must be 0 at the solution.\n");
      return 0;
    }
  }
  if (raised) ulm_printf(ctx, "Ulmora modified bounds for complementarity constraints.\n");
  return 1;
}

double mpecDotProduct(UM_context* ctx, const double* x) {
  double sum = 0.0;
  for (int32_t k = 0; k < ctx->pre_numCompCons; ++k) sum += x[ctx->pre_indexComps1[k]] * x[ctx->pre_indexComps2[k]];
  return sum;
}

// The smaller entry of a pair measures its violation: (3, 0.5) gives 0.5. Starting from 0 makes a
// pair with a negative entry count as satisfied.
double mpecFeasError(UM_context* ctx, const double* x) {
  double err = 0.0;
  for (int32_t k = 0; k < ctx->pre_numCompCons; ++k)
    err = std::max(err, std::min(x[ctx->pre_indexComps1[k]], x[ctx->pre_indexComps2[k]]));
  return err;
}

// Uses the product instead of the smaller entry, which is far more lenient near zero: (1e-4, 1e-4)
// gives 1e-8 here but 1e-4 in mpecFeasError.
double mpecFeasError2(UM_context* ctx, const double* x) {
  double err = 0.0;
  for (int32_t k = 0; k < ctx->pre_numCompCons; ++k)
    err = std::max(err, x[ctx->pre_indexComps1[k]] * x[ctx->pre_indexComps2[k]]);
  return err;
}

double mpecCompError(UM_context* ctx, const double* x, const double* pairLambda) {
  double err = 0.0;
  for (int32_t k = 0; k < ctx->pre_numCompCons; ++k) {
    const double prod = std::fabs(x[ctx->pre_indexComps1[k]] * x[ctx->pre_indexComps2[k]]);
    const double lam = std::fabs(pairLambda[k]);
    // The product lam * prod is the smallest only while both factors are at most 1. With lam = 1e6
    // and prod = 1e-8 the error is 1e-8, not 1e-2, so a huge multiplier does not inflate it.
    err = std::max(err, std::min({lam * prod, prod, lam}));
  }
  return err;
}

// Picks each multiplier so that the residual of the pair's smaller variable vanishes, dividing by
// the larger one. With x[a] = 2, x[b] = 0 and r[b] = -6 it becomes 3 and r[b] goes to 0. For equal
// entries, or a larger one that is negligible, the incoming value is kept.
double mpecDualFeas(UM_context* ctx, const double* x, double* pairLambda, double* r) {
  for (int32_t k = 0; k < ctx->pre_numCompCons; ++k) {
    const int32_t a = ctx->pre_indexComps1[k];
    const int32_t b = ctx->pre_indexComps2[k];
    double d = pairLambda[k];
    if (x[a] > x[b] && x[a] > kTinyValue)
      d = -r[b] / x[a];
    else if (x[a] < x[b] && x[b] > kTinyValue)
      d = -r[a] / x[b];
    // The sign is restricted: with r[b] = +6 above, the -3 is clipped to 0 and the 6 stays in the
    // residual. Since r changes in place, later pairs sharing a variable see the update.
    pairLambda[k] = std::max(d, 0.0);
    r[a] += x[b] * pairLambda[k];
    r[b] += x[a] * pairLambda[k];
  }
  double norm = 0.0;
  for (int32_t j = 0; j < ctx->pre_n; ++j) norm = std::max(norm, std::fabs(r[j]));
  return norm;
}

void mpecUpdatePi(UM_context* ctx, const double* x) {
  if (ctx->pclass.objFnType == -1) return;
  BarrierState* bar = ctx->bar;
  const double c = mpecDotProduct(ctx, x);
  bar->mpecCompLast = c;
  const bool behind = ctx->run.feasErrorScale * bar->barMuPow < bar->mpecFeasErr ||
                      (ctx->curPointFeasible == 0 && bar->barFeasTol >= bar->barFeasErrNoMpec);
  const bool solved = bar->barMuDecreaseOK == 1;
  // Unless barMuDecreaseOK is set, a raise also needs the pair sum to have stalled: after 0.5, a
  // value of 0.46 exceeds 0.45 and counts as stalled.
  const bool raise = behind && bar->mpecPi < kPiMax && ctx->stats.numIters > 0 &&
                     (solved || (ctx->stats.numIters > 1 && c > 0.9 * std::fabs(bar->mpecCompPrev)));
  if (raise) {
    // A dual error above the reference of the last raise postpones the next one, so pi does not
    // climb while that error is still large.
    if (!solved && bar->barDualErr > bar->mpecPiErrRef) {
      bar->mpecPiHoldCount += 1;
    } else {
      bar->mpecPi = std::min(10.0 * bar->mpecPi, kPiMax);
      bar->mpecPiHoldCount = 0;
      bar->mpecPiErrRef = std::max(bar->barDualErr, bar->mpecPiErrMin);
    }
  } else {
    bar->mpecPiHoldCount += 1;
  }
  // Stored last, because the stall test above needs the value of the previous call.
  bar->mpecCompPrev = c;
}

void mpecFormHess(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  const int h = ctx->eff.hessopt;
  // Cleared before the early return, so that no count of an earlier set-up survives when the pair
  // terms are not used.
  bar->barMpecKktNnz = 0;
  if (!pairTermsInHessian(h) || ctx->pre_numCompCons <= 0) return;
  const int32_t pairs = ctx->pre_numCompCons;
  const nnzint nnzH = ctx->pre_nnzH;
  ulm_malloc_nnzint(ctx, &bar->barMpecHessPos, static_cast<uint64_t>(pairs));
  ulm_malloc_int(ctx, &bar->barHessPairOf, static_cast<uint64_t>(std::max<nnzint>(nnzH, 1)));
  std::fill(bar->barMpecHessPos, bar->barMpecHessPos + pairs, -1);
  std::fill(bar->barHessPairOf, bar->barHessPairOf + std::max<nnzint>(nnzH, 1), -1);
  const nnzint n = ctx->pre_n;
  const nnzint missing = bar->barNumHessMissingDiag;
  for (int32_t i = 0; i < pairs; ++i) {
    const int32_t a = ctx->pre_indexComps1[i];
    const int32_t b = ctx->pre_indexComps2[i];
    const nnzint p = std::min(a, b);
    const nnzint q = std::max(a, b);
    nnzint pos = -1;
    // Row p starts after the p shorter rows above it. For n = 4, p = 1, q = 3 the offset is 4 - 0
    // + 2 = 6.
    if (h == opt::hessopt::Bfgs || h == opt::hessopt::Sr1) {
      // The dense approximations hold the packed upper triangle by rows.
      pos = p * n - p * (p - 1) / 2 + (q - p);
      if (pos < nnzH) bar->barHessPairOf[pos] = i;
    } else if (h == opt::hessopt::Lbfgs) {
      // Here the pair entries directly follow the missing diagonal ones, without the nnzH offset
      // used below.
      pos = missing + bar->barMpecKktNnz;
      ++bar->barMpecKktNnz;
    } else {
      // A pair may already be in the Hessian pattern in either orientation; it then shares that
      // entry instead of getting a new one.
      for (nnzint k = 0; k < nnzH && pos < 0; ++k) {
        const int32_t r = ctx->pre_hessIndexVars1[k];
        const int32_t c = ctx->pre_hessIndexVars2[k];
        if ((r == a && c == b) || (r == b && c == a)) pos = k;
      }
      if (pos >= 0) {
        bar->barHessPairOf[pos] = i;
      } else {
        // New entries go behind the pattern and the missing diagonal: with nnzH = 10 and missing =
        // 2 the first gets 12, the next 13.
        pos = nnzH + missing + bar->barMpecKktNnz;
        ++bar->barMpecKktNnz;
      }
    }
    bar->barMpecHessPos[i] = pos;
  }
}

// Adds to the values in place, so it must run once per assembly; a second call would count the
// weight twice.
void mpecUpdateKKT(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  if (!pairTermsInHessian(ctx->eff.hessopt) || ctx->pre_numCompCons <= 0 || bar->barKktValues == nullptr) return;
  const double w = pairWeight(ctx);
  for (int32_t i = 0; i < ctx->pre_numCompCons; ++i) {
    const int32_t a = ctx->pre_indexComps1[i];
    const int32_t b = ctx->pre_indexComps2[i];
    const nnzint at = kktEntryOffset(bar, std::min(a, b), std::max(a, b));
    if (at >= 0) bar->barKktValues[at] += w;
  }
}

void mpecUpdateWv(UM_context* ctx, const double* v, double* Hv) {
  if (ctx->eff.hessopt == opt::hessopt::ProductFindiff) return;
  const double w = pairWeight(ctx);
  for (int32_t k = 0; k < ctx->pre_numCompCons; ++k) {
    const int32_t a = ctx->pre_indexComps1[k];
    const int32_t b = ctx->pre_indexComps2[k];
    // The full symmetric product needs both off-diagonal contributions, whereas the KKT matrix
    // stores just one of them.
    Hv[a] += w * v[b];
    Hv[b] += w * v[a];
  }
}

void mpecPreProcess(UM_context* ctx, const double* x, double* obj, double* grad) {
  addPenaltyTerm(ctx, x, obj, grad, 1.0);
}

void mpecPostProcess(UM_context* ctx, const double* x, double* obj, double* grad) {
  addPenaltyTerm(ctx, x, obj, grad, -1.0);
}
