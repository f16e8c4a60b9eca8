/*
 * Stores linear rows as bounds plus row, variable and value entries, and beside them a pool of
 * records saying which row and which run of entries each cut occupies. Records are chained by
 * identifier rather than by pointer, so the chain survives a move of the pool. A new cut is
 * recorded first, while the row and entry counts still name the place it will take, and its row is
 * appended afterwards. Copying a single cut into a node problem moves its record from unapplied to
 * applied; the sum of those two counters is the next free identifier, so they must stay in step.
 */
#include "cuts/lincons_list.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/alloc.h"
#include "core/array_utils.h"
#include "core/owner.h"

namespace {

template <class T>
void allocArray(UM_context* ctx, T** p, uint64_t count) {
  ulm_malloc_typed(ctx, p, count);
}

// Grows the entry and bound arrays to m + k rows and nnz + L entries.
void reserveRows(MinlpLinConsType* list, int k, int64_t L) {
  // Both sums are widened to 64 bits before adding, so a large row count cannot overflow an int
  // here. The append functions rely on the old contents surviving the growth.
  UM_context* ctx = list->context;
  const auto rows = static_cast<uint64_t>(list->m) + static_cast<uint64_t>(k);
  const auto entries = static_cast<uint64_t>(list->nnz + L);
  allocArray(ctx, &list->cLoBnds, rows);
  allocArray(ctx, &list->cUpBnds, rows);
  allocArray(ctx, &list->jacRows, entries);
  allocArray(ctx, &list->jacVars, entries);
  allocArray(ctx, &list->jacValues, entries);
}

}  // namespace

// The struct is cleared first, so rows, entries and counters start at zero and the row arrays stay
// null until the first rows arrive; only the record pool is allocated here. The owner holds the
// struct until release() hands it to the caller, who must end it with MIPLCdestruct.
MinlpLinConsType* MIPLCconstruct(int n, int numConsOrig, UM_context* ctx) {
  UmOwner owner(static_cast<MinlpLinConsType*>(nullptr), &ulm_free_any<MinlpLinConsType>);
  allocArray(ctx, owner.slot(), 1);
  MinlpLinConsType* list = owner.get();
  *list = MinlpLinConsType{};
  list->context = ctx;
  list->n = n;
  list->numConsOrig = numConsOrig;
  list->cutCapacity = 100;
  list->cutGrowth = 100;
  allocArray(ctx, &list->cuts, static_cast<uint64_t>(list->cutCapacity));
  return owner.release();
}

void MIPLCfreeCutPool(MinlpLinConsType* list) {
  ulm_free_any(&list->cuts);
  // The head points into the freed pool, so it has to go with it. With capacity and growth both
  // zero, MIPreallocCutsManager can make no more room, so no record may be added after this.
  list->unapplied = nullptr;
  list->cutCapacity = list->cutGrowth = 0;
  list->numApplied = list->numUnapplied = list->numRemoved = 0;
}

void MIPLCdestruct(MinlpLinConsType** list, UM_context*) {
  if (list == nullptr || *list == nullptr) return;
  MinlpLinConsType* l = *list;
  MIPLCfreeCutPool(l);
  ulm_free_any(&l->jacValues);
  ulm_free_any(&l->jacVars);
  ulm_free_any(&l->jacRows);
  ulm_free_any(&l->cUpBnds);
  ulm_free_any(&l->cLoBnds);
  // The struct goes last because the array pointers above are read from it.
  ulm_free_any(list);
}

// The current m and nnz serve as offsets throughout and advance only after both loops. With 3 rows
// held, entries given for rows 0 and 1 are stored for rows 3 and 4.
void MIPLCaddConstraints(int k, const double* lbs, const double* ubs, int64_t L, const int32_t* rows,
                         const int32_t* vars, const double* values, MinlpLinConsType* list) {
  reserveRows(list, k, L);
  for (int i = 0; i < k; ++i) {
    list->cLoBnds[list->m + i] = lbs[i];
    list->cUpBnds[list->m + i] = ubs[i];
  }
  for (int64_t j = 0; j < L; ++j) {
    list->jacRows[list->nnz + j] = list->m + rows[j];
    list->jacVars[list->nnz + j] = vars[j];
    list->jacValues[list->nnz + j] = values[j];
  }
  list->m += k;
  list->nnz += L;
}

void MIPLCupdateConstraints(int k, int shift, const double* lbs, const double* ubs, int64_t L, const int32_t* rows,
                            const int32_t* vars, const double* values, MinlpLinConsType* list) {
  // Zeroing the counts first makes reserveRows size the arrays for k rows and L entries alone.
  // With shift 5, rows 5 and 6 become 0 and 1. The cut records are not touched, so they keep the
  // rows and entry starts they had.
  list->m = 0;
  list->nnz = 0;
  reserveRows(list, k, L);
  for (int i = 0; i < k; ++i) {
    list->cLoBnds[i] = lbs[i];
    list->cUpBnds[i] = ubs[i];
  }
  for (int64_t j = 0; j < L; ++j) {
    list->jacRows[j] = rows[j] - shift;
    list->jacVars[j] = vars[j];
    list->jacValues[j] = values[j];
  }
  list->m = k;
  list->nnz = L;
}

void buildMinlpCut(MinlpCutType* cut, int64_t conStart, int64_t varStart, int64_t coefStart, int64_t rowId,
                   int length, int family) {
  cut->rowId = rowId;
  cut->conStart = conStart;
  cut->varStart = varStart;
  cut->coefStart = coefStart;
  cut->length = length;
  cut->family = family;
  cut->applied = 0;
  // Placeholders: addNewCutToLlist fills in the link and the identifier, MIPsetHashKeyVal the hash
  // key.
  cut->nextId = -1;
  cut->id = -1;
  cut->hashKey = -1;
}

// Must run before the counters are raised, since their sum is the slot the record sits in and so
// its identifier. The first record gets identifier 0 and link -1.
void addNewCutToLlist(MinlpLinConsType* list, MinlpCutType** head, MinlpCutType* cut) {
  cut->nextId = *head != nullptr ? (*head)->id : -1;
  cut->id = list->numApplied + list->numUnapplied;
  *head = cut;
}

void MIPreallocCutsManager(MinlpLinConsType* list) {
  // Grows one record early: with capacity 100 the pool is enlarged once 99 records exist, so a
  // free slot is left on return.
  if (list->numApplied + list->numUnapplied < list->cutCapacity - 1) return;
  // The allocation may move the pool, so the head is remembered as an identifier and turned back
  // into a pointer afterwards. Other record pointers obtained earlier may be stale by then.
  const int headId = list->unapplied != nullptr ? list->unapplied->id : -1;
  const int64_t capacity = static_cast<int64_t>(list->cutCapacity) + list->cutGrowth;
  allocArray(list->context, &list->cuts, static_cast<uint64_t>(capacity));
  list->cutCapacity = static_cast<int32_t>(capacity);
  list->unapplied = headId >= 0 ? &list->cuts[headId] : nullptr;
}

// Call this before MIPLCaddConstraints: the record takes the present counts as its position. With
// 3 rows and 10 entries held, a cut of length 4 is recorded at row 3 with entries 10 to 13.
int MIPupdateCutsManager(MinlpLinConsType* list, int family, int length) {
  MIPreallocCutsManager(list);
  const int c = list->numApplied + list->numUnapplied;
  MinlpCutType* cut = &list->cuts[c];
  buildMinlpCut(cut, list->nnz, list->nnz, list->nnz, list->m, length, family);
  addNewCutToLlist(list, &list->unapplied, cut);
  ++list->numUnapplied;
  return c;
}

// Unlike MIPupdateCutsManager this does not grow the pool, so a free slot must already exist.
// Length -1 means the loops over a cut's entries copy nothing until a length is set.
int MIPaddCutImpl(MinlpLinConsType* list) {
  const int c = list->numApplied + list->numUnapplied;
  MinlpCutType* cut = &list->cuts[c];
  buildMinlpCut(cut, list->nnz, list->nnz, list->nnz, list->m, -1, 0);
  addNewCutToLlist(list, &list->unapplied, cut);
  ++list->numUnapplied;
  return c;
}

void MIPsetHashKeyVal(MinlpLinConsType* list, int id, int L, const int* vars, const double* coefs) {
  uint64_t key = ~uint64_t{0};
  // On failure the key returns to all ones, which is -1 once signed, the same value as a key not
  // yet set.
  if (!computeConstrHashKeyVal(list->context, L, vars, coefs, &key)) key = ~uint64_t{0};
  list->cuts[id].hashKey = static_cast<int64_t>(key);
}

// Only the links change; the applied mark and the counters are left to the caller, as
// removeCutFromCID does.
int swapCutLlist(MinlpLinConsType* list, MinlpCutType* cut) {
  MinlpCutType* prev = nullptr;
  for (MinlpCutType* c = list->unapplied; c != nullptr; c = c->nextId >= 0 ? &list->cuts[c->nextId] : nullptr) {
    if (c == cut) {
      if (prev == nullptr)
        list->unapplied = c->nextId >= 0 ? &list->cuts[c->nextId] : nullptr;
      else
        prev->nextId = c->nextId;
      // Cutting the link means a walk cannot continue from this record, so callers must stop or
      // save the next one beforehand.
      c->nextId = -1;
      return 1;
    }
    prev = c;
  }
  return 0;
}

int computeNumUnappliedCuts(const MinlpLinConsType* list, const MinlpCutType* head) {
  int k = 0;
  for (const MinlpCutType* c = head; c != nullptr; c = c->nextId >= 0 ? &list->cuts[c->nextId] : nullptr) ++k;
  return k;
}

// Takes the newest unapplied record with this row. One counter rises as the other falls, so their
// sum, the next identifier, is unchanged. If no record matches, nothing happens.
void removeCutFromCID(MinlpLinConsType* list, int64_t rowId) {
  for (MinlpCutType* c = list->unapplied; c != nullptr; c = c->nextId >= 0 ? &list->cuts[c->nextId] : nullptr) {
    if (c->rowId != rowId) continue;
    swapCutLlist(list, c);
    c->applied = 1;
    ++list->numApplied;
    --list->numUnapplied;
    ++list->numRemoved;
    return;
  }
}

// Rows and entries are shifted by r0 and e0: with r0 = 5, list row 2 becomes row 7.
// MIPLCappendJacValues must get the same e0 so that values line up with this pattern.
void MIPLCappendConstraints(const MinlpLinConsType* list, int r0, int64_t e0, int32_t* rowTypes, double* lbs,
                            double* ubs, int32_t* jacRows, int32_t* jacVars) {
  for (int i = 0; i < list->m; ++i) {
    rowTypes[r0 + i] = 1;
    lbs[r0 + i] = list->cLoBnds[i];
    ubs[r0 + i] = list->cUpBnds[i];
  }
  for (int64_t j = 0; j < list->nnz; ++j) {
    jacRows[e0 + j] = r0 + list->jacRows[j];
    jacVars[e0 + j] = list->jacVars[j];
  }
}

void MIPLCappendJacValues(const MinlpLinConsType* list, int64_t e0, double* values) {
  if (list->nnz > 0)
    std::memcpy(values + e0, list->jacValues, static_cast<size_t>(list->nnz) * sizeof(double));
}

// Copies the row and pattern only; MIPLCappendCutJacValues supplies the values and needs the same
// e0. The cut then leaves the unapplied list, so a walk over that list must fetch the next record
// before calling this.
void MIPLCappendOneCut(MinlpLinConsType* list, int id, int r, int64_t e0, int32_t* rowTypes, double* lbs,
                       double* ubs, int32_t* jacRows, int32_t* jacVars) {
  const MinlpCutType& cut = list->cuts[id];
  rowTypes[r] = 1;
  lbs[r] = list->cLoBnds[cut.rowId];
  ubs[r] = list->cUpBnds[cut.rowId];
  for (int k = 0; k < cut.length; ++k) {
    jacRows[e0 + k] = r;
    jacVars[e0 + k] = list->jacVars[cut.varStart + k];
  }
  removeCutFromCID(list, cut.rowId);
}

void MIPLCappendCutJacValues(const MinlpLinConsType* list, int id, int64_t e0, double* values) {
  const MinlpCutType& cut = list->cuts[id];
  for (int k = 0; k < cut.length; ++k) values[e0 + k] = list->jacValues[cut.coefStart + k];
}

namespace {

// Moves a[first .. first+len-1] to the end of a[0 .. count-1].
template <class T>
void moveBlockToEnd(T* a, int64_t first, int64_t len, int64_t count) {
  if (a == nullptr || len <= 0) return;
  // For example, moving 2 elements from position 1 turns 1 2 3 4 5 into 1 4 5 2 3. The block must
  // lie within the first count elements.
  std::rotate(a + first, a + first + len, a + count);
}

}  // namespace

void MIPLCeraseCutJacValues(UM_context* ctx, const MinlpLinConsType* list, int id, int64_t e0) {
  // Relies on app_nnzJ still including this cut, so it has to run before MIPLCeraseOneCut lowers
  // it.
  moveBlockToEnd(ctx->jac, e0, list->cuts[id].length, ctx->app_nnzJ);
}

void MIPLCeraseOneCut(UM_context* ctx, const MinlpLinConsType* list, int id, int r, int64_t e0) {
  const int64_t len = list->cuts[id].length;
  const int64_t count = ctx->app_nnzJ;
  moveBlockToEnd(ctx->jacIndexCons, e0, len, count);
  moveBlockToEnd(ctx->jacIndexVars, e0, len, count);
  // Rows after the erased one move up a place; left alone, the last would
  // point one past the shortened row count.
  if (ctx->jacIndexCons != nullptr)
    for (int64_t k = 0; k < count - len; ++k)
      if (ctx->jacIndexCons[k] > r) --ctx->jacIndexCons[k];
  // Starts 0 2 5 7 with r = 1 and len = 3 become 0 2 4 7: the later row closes the gap and the
  // erased row comes last, holding entries 4 to 6. ctx->m is still the old row count here, as
  // MIPLCeraseBounds lowers it afterwards.
  if (ctx->jacRowStarts != nullptr) {
    for (int i = r + 1; i <= ctx->m; ++i) ctx->jacRowStarts[i - 1] = ctx->jacRowStarts[i] - len;
    ctx->jacRowStarts[ctx->m] = count;
  }
  if (ctx->jacRowCounts != nullptr) moveBlockToEnd(ctx->jacRowCounts, r, 1, ctx->m);
  ctx->app_nnzJ = count - len;
}

void MIPLCeraseBounds(UM_context* ctx, const MinlpLinConsType* list, int id, int r) {
  (void)list;
  (void)id;
  moveBlockToEnd(ctx->cTypes, r, 1, ctx->m);
  moveBlockToEnd(ctx->cLoBnds, r, 1, ctx->m);
  moveBlockToEnd(ctx->cUpBnds, r, 1, ctx->m);
  --ctx->m;
}

// Entries are summed in any order, so repeated ones for the same row and variable add up, and a
// row without entries gives 0.
void MIPLCevalC(const MinlpLinConsType* list, const double* x, double* c) {
  for (int i = 0; i < list->m; ++i) c[i] = 0.0;
  for (int64_t j = 0; j < list->nnz; ++j) c[list->jacRows[j]] += list->jacValues[j] * x[list->jacVars[j]];
}

// Distance of the row's value from its lower side, or from the upper side if there is no finite
// lower one; DBL_MAX if neither is finite. The sign is lost: values 1 and 5 against a lower side
// of 3 both give 2.
double MIPLCevalCutActivity(const MinlpLinConsType* list, const MinlpCutType* cut, const double* x,
                            double infBound) {
  double v = 0.0;
  for (int k = 0; k < cut->length; ++k) v += list->jacValues[cut->coefStart + k] * x[list->jacVars[cut->varStart + k]];
  const double lb = list->cLoBnds[cut->rowId], ub = list->cUpBnds[cut->rowId];
  if (lb > -infBound) return std::fabs(v - lb);
  if (ub < infBound) return std::fabs(v - ub);
  return DBL_MAX;
}

void MIPLCdump(FILE* file, const MinlpLinConsType* list, const char* message) {
  const double B = list->context->bndrange;
  std::fprintf(file, "--- BEGIN DUMP of MINLP linear constraints -----------\n");
  if (message != nullptr && message[0] != '\0') std::fprintf(file, "%s\n", message);
  std::fprintf(file, "  Number of variables   = %d\n", list->n);
  std::fprintf(file, "  Number of constraints = %d\n", list->m);
  for (int i = 0; i < list->m; ++i) {
    const double lb = list->cLoBnds[i], ub = list->cUpBnds[i];
    const long long r = i;
    if (lb > -B && ub < B)
      std::fprintf(file, "  %24.16e <= c[%lld] <= %24.16e\n", lb, r, ub);
    else if (lb > -B)
      std::fprintf(file, "  %24.16e <= c[%lld]\n", lb, r);
    else
      std::fprintf(file, "                              c[%lld] <= %24.16e\n", r, ub);
  }
  std::fprintf(file, "  Number of nonzeroes = %lld\n", static_cast<long long>(list->nnz));
  for (int64_t j = 0; j < list->nnz; ++j)
    std::fprintf(file, "  jac[%4d,%4d] = %24.16e\n", list->jacRows[j], list->jacVars[j], list->jacValues[j]);
  std::fprintf(file, "---   END DUMP of MINLP linear constraints -----------\n");
  std::fflush(file);
}

int MIPLCgetM(const MinlpLinConsType* list) { return list->m; }
int64_t MIPLCgetNNZ(const MinlpLinConsType* list) { return list->nnz; }
int MINLPLCgetNumConsOrig(const MinlpLinConsType* list) { return list->numConsOrig; }
// The array getters return the list's own storage, so writes change the list, and the pointers may
// go stale when rows are added or replaced.
double* MINLPLCgetCLoBnds(MinlpLinConsType* list) { return list->cLoBnds; }
double* MINLPLCgetCUpBnds(MinlpLinConsType* list) { return list->cUpBnds; }
int32_t* MINLPLCgetJacRows(MinlpLinConsType* list) { return list->jacRows; }
int32_t* MINLPLCgetJacVars(MinlpLinConsType* list) { return list->jacVars; }
double* MINLPLCgetJacValues(MinlpLinConsType* list) { return list->jacValues; }
// Points into the pool without a range check, and may go stale once MIPreallocCutsManager grows
// it.
MinlpCutType* MINLPLCgetCutFromId(MinlpLinConsType* list, int id) { return &list->cuts[id]; }
MinlpCutType* MINLPLCgetUnappliedCuts(MinlpLinConsType* list) { return list->unapplied; }
MinlpCutType* MINLPLCgetAppliedCuts(MinlpLinConsType* list) { return list->appliedHead; }
int MINLPLCgetNumCuts(const MinlpLinConsType* list) { return list->numApplied + list->numUnapplied; }
int MINLPLCgetNumAppliedCuts(const MinlpLinConsType* list) { return list->numApplied; }
int MINLPLCgetNumUnAppliedCuts(const MinlpLinConsType* list) { return list->numUnapplied; }
int MINLPLCgetNumRemovedCuts(const MinlpLinConsType* list) { return list->numRemoved; }
int MINLPLCgetCutCapacity(const MinlpLinConsType* list) { return list->cutCapacity; }
// Changing either counter directly also shifts the identifier and slot the next record receives.
void MINLPLCsetNumAppliedCuts(MinlpLinConsType* list, int value) { list->numApplied = value; }
void MINLPLCincrNumUnAppliedCuts(MinlpLinConsType* list) { ++list->numUnapplied; }

int64_t MINLPCutGetIdc(const MinlpCutType* cut) { return cut->rowId; }
int64_t MINLPCutGetStrConId(const MinlpCutType* cut) { return cut->conStart; }
int64_t MINLPCutGetStrVarId(const MinlpCutType* cut) { return cut->varStart; }
int64_t MINLPCutGetStrCoefId(const MinlpCutType* cut) { return cut->coefStart; }
int MINLPCutGetNnz(const MinlpCutType* cut) { return cut->length; }
int MINLPCutGetFamily(const MinlpCutType* cut) { return cut->family; }
int64_t MINLPCutGetHashKey(const MinlpCutType* cut) { return cut->hashKey; }
int MINLPCutToApply(const MinlpCutType* cut) { return cut->applied; }
int MINLPCutIdNext(const MinlpCutType* cut) { return cut->nextId; }
int MINLPCutIdPool(const MinlpCutType* cut) { return cut->id; }
// Only the row number changes; the record's entry starts and length stay as they were.
void MINLPCutSetConId(MinlpLinConsType* list, int id, int64_t rowId) { list->cuts[id].rowId = rowId; }
int64_t MINLPPoolGetIdc(const MinlpLinConsType* list, int id) { return list->cuts[id].rowId; }
