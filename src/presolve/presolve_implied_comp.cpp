// Implied complementarities.
#include "presolve/presolve_implied_comp.h"

#include <algorithm>
#include <vector>

#include "model/linear_structure.h"
#include "model/quadratic_structure.h"
#include "core/alloc.h"
#include "core/array_utils.h"
#include "core/print.h"
#include "core/timers.h"
#include "presolve/presolve_shared.h"

namespace {

// Turns a constraint made of one bilinear term into a complementarity pair when its bound and the
// variables' zero lower bounds leave only a zero product. Detection takes the constraint out and
// records its variables and coefficient. Once the numbering of the presolved problem is known, the
// recorded pairs are appended behind the user's pairs. Post-solve uses the coefficient to turn the
// dual residual of the variable at zero into the constraint's multiplier.
constexpr int kImpliedCompTimer = 56;
// Above this a variable of a replaced constraint counts as away from 0.
constexpr double kAtZero = 1e-8;

bool paired(const UM_context* ctx, int32_t j) {
  return ctx->modelHdr.numCompCons > 0 && ctx->ccPartner != nullptr && ctx->ccPartner[j] >= 0;
}

template <class T>
void resizeKeep(UM_context* ctx, T** field, int64_t count) {
  void* p = *field;
  // At least one element is requested, so an empty problem does not ask for a block of size zero.
  ulm_malloc_sized(ctx, &p, static_cast<uint64_t>(std::max<int64_t>(count, 1)), sizeof(T));
  *field = static_cast<T*>(p);
}

}  // namespace

PSVImpliedComp* PSVImpliedCompConstruct(UM_context* ctx, int32_t count) {
  void* p = nullptr;
  ulm_malloc_sized(ctx, &p, static_cast<uint64_t>(std::max(count, 1)), sizeof(PSVImpliedComp));
  return static_cast<PSVImpliedComp*>(p);
}

void PSVImpliedCompDestruct(PSVImpliedComp** store) { ulm_free_any(store); }

int presolveImpliedComps(UM_context* ctx, UMPresolve* rec, const UMQUAD* quad, const UMLIN* lin) {
  const int32_t m = ctx->m;
  if (quad == nullptr || quad->conTermStarts == nullptr || ctx->cTypes == nullptr) return 0;
  // These exits come before startTimer, so the timer is never left running.
  if (std::none_of(ctx->cTypes, ctx->cTypes + m, [](int32_t t) { return t == 2; })) return 0;
  startTimer(ctx->timers, kImpliedCompTimer);

  // A constraint with any linear entry is no pure product, so its entries are counted up front
  // instead of searching the list for each constraint.
  std::vector<int32_t> linearTerms(static_cast<size_t>(m), 0);
  if (lin != nullptr)
    for (int64_t e = 0; e < lin->conNnz; ++e) ++linearTerms[static_cast<size_t>(lin->conIndexCons[e])];

  for (int32_t k = 0; k < m; ++k) {
    if (ctx->cRemoved[k] || ctx->cTypes[k] != 2 || linearTerms[static_cast<size_t>(k)] != 0) continue;
    const nnzint first = quad->conTermStarts[k];
    if (quad->conTermStarts[k + 1] - first != 1) continue;
    const int32_t i = quad->termIndexVars1[first];
    const int32_t j = quad->termIndexVars2[first];
    const double q = quad->termCoefs[first];
    // A square is not a pair of two variables, and a variable of a user pair already has its
    // partner.
    if (i == j || paired(ctx, i) || paired(ctx, j) || ctx->xRemoved[i] || ctx->xRemoved[j]) continue;
    const double constant = ctx->cConstants != nullptr ? ctx->cConstants[k] : 0.0;
    // The test reads the user's bounds and wants exactly 0: with a lower bound of -1 the product
    // could be negative and the constraint would not force it to 0.
    const bool atZeroBelow = ctx->xLoBnds[i] == 0.0 && ctx->xLoBnds[j] == 0.0;
    int32_t sign = 0;
    // The constant moves to the bound first: 2xy + 3 <= 3 becomes 2xy <= 0, which with x, y >= 0
    // means xy = 0.
    if (q > 0.0 && equalFloats(ctx->cUpBnds[k] - constant, 0.0, PSV_EXACT_TOL) && atZeroBelow)
      sign = 1;
    else if (q < 0.0 && equalFloats(ctx->cLoBnds[k] - constant, 0.0, PSV_EXACT_TOL) && atZeroBelow)
      sign = -1;
    if (sign == 0) continue;

    // The running constraint count is left as is: the presolved problem
    // recounts its rows when it is built.
    ctx->cRemoved[k] = 1;
    // presolveAppendImpliedComps looks for this kind to tell these removals from others.
    ctx->cRemovedKind[k] = CREM_IMPLIED_COMP;
    if (rec->impliedComps == nullptr) rec->impliedComps = PSVImpliedCompConstruct(ctx, m);
    PSVImpliedComp* r = &rec->impliedComps[rec->nImpliedComps];
    *r = PSVImpliedComp{k, i, j, sign, q};
    if (ctx->presolve_debug >= 2) {
      ulm_printf(ctx, "    Implied complementarity %s: %s * %s\n", presolveConName(ctx, k).text,
                 presolveVarName(ctx, i).text, presolveVarName(ctx, j).text);
    }
    if (PSVStackAddOperation(rec->stack, PSV_OP_IMPLIED_COMP, rec->nImpliedComps, r) == 0) ++rec->nImpliedComps;
  }
  stopTimer(ctx->timers, kImpliedCompTimer);
  return 0;
}

void presolveAppendImpliedComps(UM_context* ctx, const UMPresolve* rec, const int32_t* xRemovedBefore) {
  if (rec == nullptr || rec->nImpliedComps == 0) return;
  const int32_t userPairs = ctx->pre_numCompCons;
  // An upper limit for the arrays, as records skipped below add no pair; the real count is set at
  // the end.
  const int64_t total = static_cast<int64_t>(userPairs) + rec->nImpliedComps;
  resizeKeep(ctx, &ctx->pre_indexComps1, total);
  resizeKeep(ctx, &ctx->pre_indexComps2, total);
  resizeKeep(ctx, &ctx->pre_xCompPartner, ctx->pre_n);
  // Without user pairs the partner array has no content yet, so every variable starts unpaired.
  // With user pairs their entries are kept.
  if (userPairs == 0) std::fill(ctx->pre_xCompPartner, ctx->pre_xCompPartner + ctx->pre_n, -1);
  int32_t pairs = userPairs;
  for (int32_t r = 0; r < rec->nImpliedComps; ++r) {
    const int32_t a = rec->impliedComps[r].firstVar;
    const int32_t b = rec->impliedComps[r].secondVar;
    // A pair stands only while its constraint is out (a record may be left
    // from an earlier analysis); a variable fixed after the detection
    // leaves nothing to pair.
    const int32_t k = rec->impliedComps[r].conIndex;
    if (k >= ctx->m || !ctx->cRemoved[k] || ctx->cRemovedKind[k] != CREM_IMPLIED_COMP) continue;
    if (ctx->xRemoved[a] || ctx->xRemoved[b]) continue;
    // xRemovedBefore counts the removed variables in front of an index: variable 7 with two
    // removed before it becomes 5.
    const int32_t pa = a - xRemovedBefore[a];
    const int32_t pb = b - xRemovedBefore[b];
    ctx->pre_indexComps1[pairs] = pa;
    ctx->pre_indexComps2[pairs] = pb;
    ctx->pre_xCompPartner[pa] = pb;
    ctx->pre_xCompPartner[pb] = pa;
    ++pairs;
  }
  ctx->pre_numCompCons = pairs;
  if (pairs > 0) ctx->pclass.isMPEC = 1;
}

void postProcessImpliedComps(UM_context* ctx, UMPresolve* /*rec*/, const PSVOperation* op, double* dualResidual,
                             double* lambda) {
  const auto* r = static_cast<const PSVImpliedComp*>(op->record);
  const double a = ctx->x[r->firstVar];
  const double b = ctx->x[r->secondVar];
  // With both variables at zero the slope vanishes, so the residual determines no multiplier and
  // nothing is changed.
  if (std::max({a, b, 0.0}) <= kAtZero) return;
  const int32_t zeroSide = a < b ? r->firstVar : r->secondVar;
  const double v = a < b ? b : a;
  // d(q x_i x_j)/dx_zero = q * v; without q the multiplier would be off by
  // that factor (and of the wrong sign for q < 0).
  const double slope = r->coef * v;
  if (slope == 0.0) return;
  // With coef 2, v = 3 and residual 12 the slope is 6 and the multiplier -2, and the next line
  // brings the residual to 12 - 12 = 0.
  lambda[r->conIndex] = -dualResidual[zeroSide] / slope;
  dualResidual[zeroSide] += lambda[r->conIndex] * slope;
}
