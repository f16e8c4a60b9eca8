// Fixed variables.
#include "presolve/presolve_fixed_var.h"

#include <algorithm>

#include "core/alloc.h"
#include "core/array_utils.h"
#include "core/print.h"
#include "core/timers.h"
#include "presolve/presolve_shared.h"

namespace {

// Takes variables whose bounds meet out of the problem and rebuilds their bound multipliers in
// post-solve. A sweep picks the candidates and hands each to fixOne, which removes the variable,
// closes its storage operation and pushes a record on the stack. Post-solve reads that record back
// to find the stored column, so removal, storage and record must stay in this order.
constexpr int kFixedVarTimer = ULM_WT_PSV_FIXED_VARS;

// The template record of a partner fixing.
constexpr PSVFixed fixedStruct = {0, 0.0, -1};

bool integerInRelaxationChild(const UM_context* ctx, int32_t i) {
  return ctx->xTypesOrig != nullptr && (ctx->xTypesOrig[i] == 1 || ctx->xTypesOrig[i] == 2) &&
         ctx->isLpRelaxationChild && !ctx->nodeAlgorithmSet;
}

// Whether the start-point setting lets presolve move variable i to its
// fixed value.
bool startPointAllowsFixing(const UM_context* ctx, int32_t i) {
  switch (ctx->eff.presolve_initpt) {
    case opt::presolve_initpt::Anyshift:
      return true;
    case opt::presolve_initpt::Linshift:
      if (ctx->xConsFnType[i] == -1 || ctx->xConsFnType[i] == 1) return true;
      break;
    default:
      break;
  }
  // A start value the user gave blocks the fixing unless it already sits at the tight lower bound,
  // so presolve does not move it.
  return ctx->xInitGiven == nullptr || ctx->xInitGiven[i] == 0 ||
         equalFloats(ctx->xLoBndsTight[i], ctx->x[i], PSV_EXACT_TOL);
}

// Removes variable i at value (kept when it is the last one), then fixes
// the partner of a pair at 0 when i sits clearly above 0.
int fixOne(UM_context* ctx, UMPresolve* rec, int32_t i, double value) {
  // The last variable stays in the problem with all four bounds pinned to value, and no record is
  // pushed for it.
  if (ctx->pre_n > 1) {
    const int rc = presolveFixVariable(ctx, rec, i, XREM_FIXED, value);
    if (rc != 0) return rc;
    const int storage = postSolveFinalizeOp(ctx, rec->postsolve);
    PSVFixed* r = &rec->fixedVars[rec->nFixedVars];
    r->varIndex = i;
    r->value = value;
    r->storageIndex = storage;
    // The slot is claimed only when the stack accepts the operation; otherwise the next fixing
    // overwrites it.
    if (PSVStackAddOperation(rec->stack, PSV_OP_FIXED_VAR, rec->nFixedVars, r) == 0) ++rec->nFixedVars;
  } else {
    ctx->xLoBndsPresolve[i] = value;
    ctx->xUpBndsPresolve[i] = value;
    ctx->xLoBndsTight[i] = value;
    ctx->xUpBndsTight[i] = value;
  }
  if (ctx->modelHdr.numCompCons > 0 && ctx->ccPartner != nullptr) {
    const int32_t p = ctx->ccPartner[i];
    // With feastol 1e-6, scale 100 and feastolabs 1e-3 the threshold is 1e-4; it never drops below
    // 1e-6.
    const double threshold = std::max(1e-6, std::min(ctx->feastol * ctx->run.feasErrorScale, ctx->feastolabs));
    if (p >= 0 && !ctx->xRemoved[p] && ctx->xLoBndsPresolve[i] > threshold) {
      PSVFixed partner = fixedStruct;
      partner.varIndex = p;
      return presolveApplyFixedVars(ctx, rec, partner);
    }
  }
  return 0;
}

}  // namespace

PSVFixed* PSVFixedConstruct(UM_context* ctx, int32_t count) {
  void* p = nullptr;
  ulm_malloc_sized(ctx, &p, static_cast<uint64_t>(std::max(count, 0)), sizeof(PSVFixed));
  return static_cast<PSVFixed*>(p);
}

void PSVFixedDestruct(PSVFixed** store) { ulm_free_any(store); }

int presolveApplyFixedVars(UM_context* ctx, UMPresolve* rec, PSVFixed record) {
  // The record's storageIndex is not read; fixOne stores the index it gets from
  // postSolveFinalizeOp.
  return fixOne(ctx, rec, record.varIndex, record.value);
}

int presolveFixedVars(UM_context* ctx, UMPresolve* rec, int mode, const int32_t* coneMarks) {
  if (ctx->presolve_debug >= 2) ulm_printf(ctx, "  ->Entering presolveFixedVars...\n");
  startTimer(ctx->timers, kFixedVarTimer);
  const double tol = presolveEqualityTol(ctx);
  const double inf = ctx->bndrange;
  int rc = 0;
  for (int32_t i = 0; i < ctx->n && rc == 0; ++i) {
    const double lo = ctx->xLoBndsTight[i];
    const double up = ctx->xUpBndsTight[i];
    // The negated comparisons also skip a NaN bound. The xRemoved test skips partners that fixOne
    // removed earlier in this sweep.
    if (!(lo > -inf) || !(up < inf) || ctx->xRemoved[i]) continue;
    if (coneMarks != nullptr && coneMarks[i]) continue;
    if (integerInRelaxationChild(ctx, i)) continue;
    const bool equal = mode == -1 ? equalFloats(lo, up, PSV_EXACT_TOL) != 0 : equalFloatsLarge(lo, up, tol) != 0;
    if (!equal || !startPointAllowsFixing(ctx, i)) continue;
    if (ctx->presolve_debug >= 2) {
      ulm_printf(ctx, "    Removing fixed variable %s=%g\n", presolveVarName(ctx, i).text, lo);
    }
    rc = fixOne(ctx, rec, i, lo);
  }
  // Pairs are marked after the sweep, because a fixing can also take out a partner with a smaller
  // index.
  if (rc == 0 && ctx->modelHdr.numCompCons > 0 && ctx->compRemoved != nullptr) {
    for (int32_t k = 0; k < ctx->modelHdr.numCompCons; ++k) {
      if (ctx->xRemoved[ctx->ccIndexVars1[k]] || ctx->xRemoved[ctx->ccIndexVars2[k]]) ctx->compRemoved[k] = 1;
    }
  }
  stopTimer(ctx->timers, kFixedVarTimer);
  return rc;
}

void postProcessFixedVars(UM_context* ctx, UMPresolve* rec, const PSVOperation* op, double* dualResidual,
                          double* lambda) {
  const auto* r = static_cast<const PSVFixed*>(op->record);
  const int32_t i = r->varIndex;
  if (ctx->presolve_debug >= 2) {
    ulm_printf(ctx, "  ->pFixed: %s, val=%e, removed=%d\n", presolveVarName(ctx, i).text, r->value, ctx->xRemoved[i]);
  }
  if (!ctx->xRemoved[i]) return;
  // The start is copied to a local because the column reader takes the position by pointer.
  int64_t pos = rec->postsolve->opStarts->data[r->storageIndex];
  const double g = postsolveGetStoredColGradLag(ctx, rec, i, &pos, lambda);
  // The multiplier cancels the stored column's derivative: g = 3 gives -3.
  postsolveSetBoundMultiplier(ctx, dualResidual, lambda, i, -g);
  ctx->xRemoved[i] = 0;
}
