// Quadratic terms of the objective and the constraints: the store, the
// Jacobian entries of quadratic constraints and the evaluation of values and
// first and second derivatives.
#include "model/quadratic_structure.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "model/linear_structure.h"
#include "model/model_store.h"
#include "model/term_lists.h"
#include "core/alloc.h"
#include "core/fatal.h"
#include "core/print.h"

namespace {

// A zero-filled work vector of n values from the context's allocator.
struct WorkVector {
  // Owned by this object, which is why copying is deleted: two copies would free the same block.
  double* p = nullptr;
  WorkVector(UM_context* ctx, int32_t n) { ulm_malloc_double(ctx, &p, static_cast<uint64_t>(n)); }
  ~WorkVector() { ulm_free_double(&p); }
  WorkVector(const WorkVector&) = delete;
  WorkVector& operator=(const WorkVector&) = delete;
};

// The term's value: the stored coefficient is the Hessian entry, so a
// diagonal term counts half of it.
inline double termValue(int32_t i, int32_t j, double w, const double* x) {
  // With w = 4 and x[i] = 3 a diagonal term gives 0.5 * 4 * 9 = 18, whose derivative 4 * 3 = 12 is
  // what addTermProduct adds. An off-diagonal term is stored once and counts in full.
  return i == j ? 0.5 * w * x[i] * x[i] : w * x[i] * x[j];
}

// Adds H t * v into out for one stored term (an off-diagonal entry acts on
// both rows).
inline void addTermProduct(int32_t i, int32_t j, double w, const double* v, double* out) {
  // For i != j, w = 2, v[i] = 3 and v[j] = 5, row i gains 10 and row j gains 6. The test below
  // keeps a diagonal term from being added twice.
  out[i] += w * v[j];
  if (i != j) out[j] += w * v[i];
}

// Adds, for every constraint k with terms, weight(k) times H_k * v at the
// constraint's Jacobian-entry variables: into out[pos(e)] per entry. Only
// the constraint's own variables of the work vector are touched.
template <class Weight, class Sink>
void addConstraintProducts(const UMQUAD* quad, const double* v, Weight&& weight, Sink&& sink) {
  if (quad->conTermNnz == 0) return;
  UM_context* ctx = quad->ctx;
  WorkVector work(ctx, ctx->n);
  for (int32_t k = 0; k < ctx->m; ++k) {
    const nnzint first = quad->conTermStarts[k];
    const nnzint last = quad->conTermStarts[k + 1];
    if (first == last) continue;
    const nnzint e0 = quad->jacEntryStarts[k];
    const nnzint e1 = quad->jacEntryStarts[k + 1];
    // One work vector serves all constraints, so values left by an earlier one must be cleared.
    // Clearing just the entry variables is enough because UMQUADprocessJac creates an entry for
    // every variable in the constraint's terms.
    for (nnzint e = e0; e < e1; ++e) work.p[quad->jacEntryVars[e]] = 0.0;
    for (nnzint t = first; t < last; ++t)
      addTermProduct(quad->termIndexVars1[t], quad->termIndexVars2[t], quad->termCoefs[t], v, work.p);
    const double wk = weight(k);
    // The sink runs before the next constraint reads v, so v must not be the array the sink writes
    // to.
    for (nnzint e = e0; e < e1; ++e) sink(e, wk * work.p[quad->jacEntryVars[e]]);
  }
}

}  // namespace

// --- record ------------------------------------------------------------------

UMQUAD* UMQUADconstruct(UM_context* ctx, UMMOD* model) {
  // Zeroed memory gives null array pointers and zero counts, the state that growing from length 0
  // starts from.
  auto* quad = static_cast<UMQUAD*>(std::calloc(1, sizeof(UMQUAD)));
  if (quad == nullptr) return nullptr;
  quad->ctx = ctx;
  quad->model = model;
  // Linked before the arrays are allocated, so the record stays reachable through the model when
  // an allocation failure makes this function return null.
  model->quad = quad;
  try {
    // The constraints present now have no terms.
    um_grow<nnzint>(ctx, &quad->conTermStarts, 0, static_cast<int64_t>(ctx->m) + 1, 0);
    um_grow(ctx, &quad->conHasQuad, 0, ctx->m, 0);
  } catch (const UlmFatal&) {
    return nullptr;
  }
  return quad;
}

// Releases the three per-constraint arrays and the record itself; the term and entry arrays it
// reads through are not freed here. The handle is cleared, so a second call does nothing.
void UMQUADdestruct(UMQUAD** handle) {
  UMQUAD* quad = *handle;
  if (quad == nullptr) return;
  ulm_free_int(&quad->conHasQuad);
  ulm_free_nnzint(&quad->jacEntryStarts);
  ulm_free_nnzint(&quad->conTermStarts);
  std::free(quad);
  *handle = nullptr;
}

// Copies counts and per-constraint arrays, sized by the source model's own constraint count. The
// term pointers are not taken from src; they are set at the end from the destination model.
void UMQUADcopy(UM_context* ctx, UMMOD* dstModel, const UMQUAD* src, UMQUAD* dst) {
  const int64_t m = src->model->numCons;
  dst->termNnz = src->termNnz;
  dst->objTermNnz = src->objTermNnz;
  dst->conTermNnz = src->conTermNnz;
  dst->objTermRange[0] = src->objTermRange[0];
  dst->objTermRange[1] = src->objTermRange[1];
  dst->jacEntryNnz = src->jacEntryNnz;
  um_copy_array(ctx, &dst->conTermStarts, src->conTermStarts, m + 1);
  // Null until UMQUADinitJacRowPtrs has run, in which case there is nothing to copy.
  if (src->jacEntryStarts != nullptr) um_copy_array(ctx, &dst->jacEntryStarts, src->jacEntryStarts, m + 1);
  um_copy_array(ctx, &dst->conHasQuad, src->conHasQuad, m);
  um_point_term_views(dstModel);
}

// Must run while ctx->m is still the old constraint count, since both old lengths are derived from
// it.
void UMQUADupdate(UMQUAD* quad, int32_t nNewCons) {
  UM_context* ctx = quad->ctx;
  const int64_t m = ctx->m;
  um_grow(ctx, &quad->conHasQuad, m, m + nNewCons, 0);
  // Each new start repeats the old end, so every added constraint has an empty term range.
  um_grow(ctx, &quad->conTermStarts, m + 1, m + 1 + nNewCons, quad->conTermStarts[m]);
}

// Closes the gap left by constraint i. The loop reads up to flag m - 1, so ctx->m must still
// include the constraint being removed.
void UMQUADupdateRem(UMQUAD* quad, int32_t i) {
  const int32_t m = quad->ctx->m;
  for (int32_t k = i; k + 1 < m; ++k) quad->conHasQuad[k] = quad->conHasQuad[k + 1];
}

int64_t UMQUADtermCount(const UMQUAD* quad) { return quad->termNnz; }
int64_t UMQUADjacEntryCount(const UMQUAD* quad) { return quad->jacEntryNnz; }

// --- loading ---------------------------------------------------------------------

void UMQUADinitTermRanges(UMQUAD* quad) {
  const int32_t m = quad->ctx->m;
  int64_t objEnd = 0;
  while (objEnd < quad->termNnz && quad->termIndexCons[objEnd] < 0) ++objEnd;
  quad->objTermRange[0] = 0;
  quad->objTermRange[1] = objEnd;
  for (int32_t k = 0; k <= m; ++k) quad->conTermStarts[k] = 0;
  // Counts go one slot up, so that the running sum turns slot k into the start of constraint k and
  // slot k + 1 into its end.
  for (int64_t t = objEnd; t < quad->termNnz; ++t) ++quad->conTermStarts[quad->termIndexCons[t] + 1];
  quad->conTermStarts[0] = objEnd;
  for (int32_t k = 0; k < m; ++k) quad->conTermStarts[k + 1] += quad->conTermStarts[k];
}

// Makes two identical passes, one to count the entries and one to write them, so the model's
// arrays grow once to their exact size. Terms x0*x0 and x0*x2 of constraint 1 yield the entries
// (1, 0) and (1, 2).
void UMQUADprocessJac(UMQUAD* quad) {
  if (quad->conTermNnz == 0) return;
  UM_context* ctx = quad->ctx;
  UMMOD* mod = quad->model;
  const int32_t m = ctx->m;
  std::vector<int32_t> seenBy(static_cast<size_t>(ctx->n), -1);

  // Each distinct variable of a constraint's terms, first variable of a term
  // before the second, in order of first occurrence.
  auto forEachEntry = [&](auto&& emit) {
    // The marks of the counting pass would otherwise make the writing pass skip variables. Between
    // constraints no reset is needed, because a mark holds the constraint's own index.
    std::fill(seenBy.begin(), seenBy.end(), -1);
    for (int32_t k = 0; k < m; ++k) {
      for (nnzint t = quad->conTermStarts[k]; t < quad->conTermStarts[k + 1]; ++t) {
        for (const int32_t v : {quad->termIndexVars1[t], quad->termIndexVars2[t]}) {
          if (seenBy[v] == k) continue;
          seenBy[v] = k;
          emit(k, v);
        }
      }
    }
  };
  int64_t count = 0;
  forEachEntry([&](int32_t, int32_t) { ++count; });

  const int64_t base = mod->jacTermCount;
  um_grow_jac_terms(ctx, mod, base + count);
  int64_t at = base;
  forEachEntry([&](int32_t k, int32_t v) {
    mod->jacTermCons[at] = k;
    mod->jacTermVars[at] = v;
    mod->jacTermValues[at] = 0.0;
    mod->jacTermKinds[at] = 2;
    ++at;
  });
  mod->jacTermCount = base + count;
  quad->jacEntryNnz += count;
  // Growing may have moved the model's arrays, so the record's pointers into them are set again.
  um_point_term_views(mod);
}

// Entries are counted per constraint and summed into starts from 0, which is valid only if they
// lie grouped by ascending constraint, the order UMQUADprocessJac writes. A constraint without
// quadratic terms gets an empty range.
void UMQUADinitJacRowPtrs(UM_context* ctx, UMQUAD* quad) {
  const int32_t m = ctx->m;
  um_resize(ctx, &quad->jacEntryStarts, static_cast<int64_t>(m) + 1);
  for (int32_t k = 0; k <= m; ++k) quad->jacEntryStarts[k] = 0;
  for (int64_t e = 0; e < quad->jacEntryNnz; ++e) ++quad->jacEntryStarts[quad->jacEntryCons[e] + 1];
  for (int32_t k = 0; k < m; ++k) quad->jacEntryStarts[k + 1] += quad->jacEntryStarts[k];
}

// --- evaluation ----------------------------------------------------------------------

void UMQUADevalFC(const UMQUAD* quad, const double* x, double* obj, double* c) {
  // Values are added to what obj and c already hold, so the caller must initialise them. Either
  // pointer may be null to skip that part.
  if (quad->termNnz == 0) return;
  if (obj != nullptr) {
    double sum = 0.0;
    for (int64_t t = quad->objTermRange[0]; t < quad->objTermRange[1]; ++t)
      sum += termValue(quad->termIndexVars1[t], quad->termIndexVars2[t], quad->termCoefs[t], x);
    *obj += sum;
  }
  if (c == nullptr || quad->conTermNnz == 0) return;
  for (int32_t k = 0; k < quad->ctx->m; ++k) {
    double sum = 0.0;
    for (nnzint t = quad->conTermStarts[k]; t < quad->conTermStarts[k + 1]; ++t)
      sum += termValue(quad->termIndexVars1[t], quad->termIndexVars2[t], quad->termCoefs[t], x);
    c[k] += sum;
  }
}

// The gradient of a quadratic form is its Hessian times x, so x itself serves as the vector of the
// product. Results are added to objGrad and jac, not assigned.
void UMQUADevalGA(const UMQUAD* quad, const double* x, double* objGrad, double* jac) {
  if (quad->termNnz == 0) return;
  if (objGrad != nullptr)
    for (int64_t t = quad->objTermRange[0]; t < quad->objTermRange[1]; ++t)
      addTermProduct(quad->termIndexVars1[t], quad->termIndexVars2[t], quad->termCoefs[t], x, objGrad);
  if (jac == nullptr) return;
  addConstraintProducts(
      quad, x, [](int32_t) { return 1.0; }, [&](nnzint e, double value) { jac[quad->jacEntryPos[e]] += value; });
}

// Second derivatives of quadratic terms are constant, so x is not needed. The matrix types add
// coefficients to hess, the vector types add the product with vec to hessVec, and the NO_F types
// leave the objective out.
void UMQUADevalH(const UMQUAD* quad, int type, const double* /*x*/, const double* lambda, double /*sigma*/,
                 const double* vec, double* hess, double* hessVec) {
  if (quad->termNnz == 0) return;
  const bool withObjective = type == EVALH || type == EVALHV;
  if (type == EVALH || type == EVALH_NO_F) {
    if (withObjective)
      for (int64_t t = quad->objTermRange[0]; t < quad->objTermRange[1]; ++t)
        hess[quad->termHessPos[t]] += quad->termCoefs[t];
    for (int32_t k = 0; k < quad->ctx->m && quad->conTermNnz > 0; ++k)
      for (nnzint t = quad->conTermStarts[k]; t < quad->conTermStarts[k + 1]; ++t)
        hess[quad->termHessPos[t]] += lambda[k] * quad->termCoefs[t];
  } else if (type == EVALHV || type == EVALHV_NO_F) {
    if (withObjective)
      for (int64_t t = quad->objTermRange[0]; t < quad->objTermRange[1]; ++t)
        addTermProduct(quad->termIndexVars1[t], quad->termIndexVars2[t], quad->termCoefs[t], vec, hessVec);
    // Each constraint's product is formed separately and then scaled by its multiplier, and the
    // entry's variable gives the row of hessVec.
    addConstraintProducts(
        quad, vec, [&](int32_t k) { return lambda[k]; },
        [&](nnzint e, double value) { hessVec[quad->jacEntryVars[e]] += value; });
  }
}
