// Front end of the symmetric indefinite solver layer: pattern
// normalisation, ordering choice, call order and status bookkeeping.
#include "linalg/symindef_solver.h"

#include <cmath>
#include <cstring>
#include <optional>

#include "core/alloc.h"
#include "linalg/sparse_work.h"
#include "linalg/symindef_backend.h"
#include "linalg/symindef_ordering.h"

namespace {

// The own LDL^T orders by minimum degree and tries nested dissection as well
// only where that can pay for itself. Computing it (the partitioning and a
// second symbolic analysis) costs about as much as kDissectionCostPerEntry
// operations of a factorisation per matrix entry; on the meshes where it
// wins it saves up to kDissectionGain of minimum degree's forecast, at each
// of the about kFactorisationsPerAnalysis factorisations an interior-point
// analysis serves. So it is tried where minimum degree's forecast is far
// above the entries: on large 3-D and 2-D meshes, never on banded, tree-like
// or LP patterns, nor on meshes whose few factorisations it cannot repay.
constexpr int32_t kDissectionMinOrder = 10000;
constexpr double kDissectionCostPerEntry = 1.0e4;
constexpr double kDissectionGain = 0.3;
constexpr double kFactorisationsPerAnalysis = 10.0;

bool dissectionMayPay(int32_t n, int64_t nnz, double flopsMinDegree) {
  return n >= kDissectionMinOrder && kFactorisationsPerAnalysis * kDissectionGain * flopsMinDegree >
                                         kDissectionCostPerEntry * static_cast<double>(nnz);
}

int finish(SymIndefSolver* s, int status) {
  s->info.status = status;
  return status;
}

void clearFactorResults(SymIndefInfo* info) {
  info->flops = 0.0;
  info->factorNnz = 0;
  info->numNeg = 0;
  info->numPos = 0;
  info->numNull = 0;
  info->rank = 0;
  info->numPerturbed = 0;
  info->numRounding = 0;
  info->memoryBytes = 0;
}

// Whether the values are read after a factorisation: MUMPS binds them to
// its record, the own LDL^T reads them only to refine its solves. A pattern
// that skipped entries leaves no array of its order to read in place.
bool valuesReadAfterFactorise(const SymIndefSolver* s) {
  return s->ops != &symindefLdltOps || s->control.refineSteps > 0 || s->keep != nullptr;
}

// The values one factorisation reads, cleared when it ends however it ends.
class FactorValues {
 public:
  FactorValues(SymIndefSolver* s, const double* values) : s_(s) { s_->factorValues = values; }
  ~FactorValues() { s_->factorValues = nullptr; }
  FactorValues(const FactorValues&) = delete;
  FactorValues& operator=(const FactorValues&) = delete;

 private:
  SymIndefSolver* s_;
};

// The layer's copy of the pattern is read by the analysis, and after it
// only by refinement's residuals and by back ends that keep no pattern of
// their own; elsewhere the back end gives it back when it is compared.
bool patternCopyNeeded(const SymIndefSolver* s) {
  return s->ops->patternEntries == nullptr || s->backend == nullptr || s->control.refineSteps > 0;
}

void dropPatternCopy(SymIndefSolver* s) {
  if (!s->analysed || patternCopyNeeded(s)) return;
  ulm_free_int(&s->irn);
  ulm_free_int(&s->jcn);
}

// The copy again, from the back end, before something that reads it.
void restorePatternCopy(UM_context* ctx, SymIndefSolver* s) {
  if (s->irn != nullptr || s->nnz == 0 || s->backend == nullptr || s->ops->patternEntries == nullptr) return;
  ulm_malloc_int(ctx, &s->irn, s->nnz);
  ulm_malloc_int(ctx, &s->jcn, s->nnz);
  s->ops->patternEntries(s->backend, s->irn, s->jcn);
}

// A record's pattern to read: its copy, or one from its back end for as
// long as the reader lives.
class PatternEntries {
 public:
  PatternEntries(UM_context* ctx, const SymIndefSolver* s) : irn(s->irn), jcn(s->jcn) {
    if (irn != nullptr || s->nnz == 0 || s->backend == nullptr || s->ops->patternEntries == nullptr) return;
    rows_.emplace(ctx, static_cast<uint64_t>(s->nnz));
    cols_.emplace(ctx, static_cast<uint64_t>(s->nnz));
    s->ops->patternEntries(s->backend, rows_->get(), cols_->get());
    irn = rows_->get();
    jcn = cols_->get();
  }
  const int32_t* irn;
  const int32_t* jcn;

 private:
  std::optional<SparseWork<int32_t>> rows_, cols_;
};

void freePattern(SymIndefSolver* s) {
  ulm_free_int(&s->perm);
  ulm_free_int(&s->nullPivots);
  ulm_free_int(&s->roundingPivots);
  ulm_free_double(&s->roundingLevels);
  ulm_free_double(&s->values);
  ulm_free_long(&s->keep);
  ulm_free_int(&s->jcn);
  ulm_free_int(&s->irn);
  s->nnz = 0;
  s->nnzGiven = 0;
  s->n = 0;
}

bool validPattern(const SymIndefPattern* p) {
  if (p == nullptr || p->n < 0 || p->nnz < 0 || (p->base != 0 && p->base != 1)) return false;
  const bool haveCols = p->cols != nullptr || p->cols64 != nullptr;
  const bool csr = p->rowStart != nullptr || p->rowStart32 != nullptr;
  const bool coo = p->rows != nullptr || p->rows64 != nullptr;
  if (p->nnz > 0 && !haveCols) return false;
  if (p->nnz > 0 && !csr && !coo) return false;
  if (csr && p->n > 0) {
    const int64_t first = p->rowStart != nullptr ? p->rowStart[0] : p->rowStart32[0];
    const int64_t last = p->rowStart != nullptr ? p->rowStart[p->n] : p->rowStart32[p->n];
    if (first != p->base || last - p->base != p->nnz) return false;
  }
  return true;
}

// Calls f(k, i, j) for every caller entry k with 0-based indices.
template <class F>
void forEachEntry(const SymIndefPattern* p, F f) {
  const int64_t b = p->base;
  auto col = [&](int64_t k) { return p->cols != nullptr ? static_cast<int64_t>(p->cols[k]) : p->cols64[k]; };
  if (p->rowStart != nullptr || p->rowStart32 != nullptr) {
    for (int32_t i = 0; i < p->n; ++i) {
      const int64_t s = (p->rowStart != nullptr ? p->rowStart[i] : p->rowStart32[i]) - b;
      const int64_t e = (p->rowStart != nullptr ? p->rowStart[i + 1] : p->rowStart32[i + 1]) - b;
      for (int64_t k = s; k < e; ++k) f(k, static_cast<int64_t>(i), col(k) - b);
    }
  } else {
    for (int64_t k = 0; k < p->nnz; ++k) {
      const int64_t r = p->rows != nullptr ? static_cast<int64_t>(p->rows[k]) : p->rows64[k];
      f(k, r - b, col(k) - b);
    }
  }
}

int analyseWith(UM_context* ctx, SymIndefSolver* s, void* state, int ordering, double* flops) {
  int status;
  if (ordering == SYMINDEF_ORDERING_METIS) {
    SparseWork<int32_t> perm(ctx, s->n);
    if (symindefMetisOrder(ctx, s->n, s->nnz, s->irn, s->jcn, perm.get()) == 0) {
      status = s->ops->analyse(ctx, s, state, perm.get());
      if (status >= 0) {
        s->info.orderingUsed = SYMINDEF_ORDERING_METIS;
        *flops = s->info.flopsForecast;
        return status;
      }
      if (status == SYMINDEF_ERR_MEMORY) return status;
    }
    // A failed nested dissection falls back to minimum degree, as a kit
    // flips its ordering after a failed analysis; out of memory does not.
  }
  status = s->ops->analyse(ctx, s, state, nullptr);
  s->info.orderingUsed = SYMINDEF_ORDERING_AMD;
  *flops = s->info.flopsForecast;
  return status;
}

// Whether the caller's pattern, normalised, is the one already kept.
bool samePattern(UM_context* ctx, const SymIndefSolver* s, const SymIndefPattern* p) {
  if (p->n != s->n || p->nnz != s->nnzGiven) return false;
  const int32_t n = p->n;
  const PatternEntries e(ctx, s);
  int64_t q = 0;
  bool same = true;
  forEachEntry(p, [&](int64_t k, int64_t i, int64_t j) {
    if (!same || i < 0 || i >= n || j < 0 || j >= n) return;
    if (q >= s->nnz || e.irn[q] != (i < j ? i : j) + 1 || e.jcn[q] != (i < j ? j : i) + 1 ||
        (s->keep != nullptr ? s->keep[q] != k : k != q)) {
      same = false;
      return;
    }
    ++q;
  });
  return same && q == s->nnz;
}

// Whether every entry of s's pattern is an entry of the donor's (same order):
// the donor's ordering then serves s as well as its own would.
bool patternWithin(UM_context* ctx, const SymIndefSolver* s, const SymIndefSolver* d) {
  if (d == nullptr || d == s || !d->analysed || d->perm == nullptr || d->n != s->n || s->n == 0) return false;
  const int32_t n = s->n;
  const PatternEntries e(ctx, d);
  // The donor's entries by column, then a stamp per column.
  SparseWork<int64_t> start(ctx, static_cast<uint64_t>(n) + 1);
  for (int64_t q = 0; q < d->nnz; ++q) ++start[e.jcn[q]];
  for (int32_t j = 0; j < n; ++j) start[j + 1] += start[j];
  SparseWork<int32_t> rows(ctx, d->nnz > 0 ? d->nnz : 1);
  {
    SparseWork<int64_t> fill(ctx, n);
    for (int64_t q = 0; q < d->nnz; ++q) {
      const int32_t j = e.jcn[q] - 1;
      rows[start[j] + fill[j]++] = e.irn[q] - 1;
    }
  }
  SparseWork<int64_t> sStart(ctx, static_cast<uint64_t>(n) + 1);
  for (int64_t q = 0; q < s->nnz; ++q) ++sStart[s->jcn[q]];
  for (int32_t j = 0; j < n; ++j) sStart[j + 1] += sStart[j];
  SparseWork<int32_t> sRows(ctx, s->nnz > 0 ? s->nnz : 1);
  {
    SparseWork<int64_t> fill(ctx, n);
    for (int64_t q = 0; q < s->nnz; ++q) {
      const int32_t j = s->jcn[q] - 1;
      sRows[sStart[j] + fill[j]++] = s->irn[q] - 1;
    }
  }
  SparseWork<int32_t> mark(ctx, n);
  for (int32_t j = 0; j < n; ++j) {
    for (int64_t p = start[j]; p < start[j + 1]; ++p) mark[rows[p]] = j + 1;
    for (int64_t p = sStart[j]; p < sStart[j + 1]; ++p)
      if (mark[sRows[p]] != j + 1) return false;
  }
  return true;
}

}  // namespace

int symindefPivotingOff(const SymIndefSolver* s) {
  return s != nullptr && s->control.pivotControl != SYMINDEF_PIVOTING_ON ? 1 : 0;
}

void symindefPivotingOn(SymIndefSolver* s) {
  if (s != nullptr) s->control.pivotControl = SYMINDEF_PIVOTING_ON;
}

void symindefDefaultControl(SymIndefControl* c, int linsolver) {
  c->linsolver = linsolver;
  c->ordering = SYMINDEF_ORDERING_AUTO;
  c->pivotTol = 0.01;
  c->zeroPivotTol = 0.0;
  c->staticPivotTol = -1.0;
  c->exactNullPivots = 0;
  c->scaling = 1;
  c->refineSteps = 0;
  c->negPivotLimit = -1;
  c->pivotControl = SYMINDEF_PIVOTING_ON;
  c->inexact = 0;
  c->backend = SYMINDEF_BACKEND_MUMPS;
  c->numThreads = 1;
}

static const SymIndefBackendOps* backendOps(const SymIndefControl& c) {
  return c.backend == SYMINDEF_BACKEND_LDLT ? &symindefLdltOps : &symindefMumpsOps;
}

SymIndefSolver* symindefConstruct(UM_context* ctx, const SymIndefControl* control) {
  void* rec = nullptr;
  ulm_malloc(ctx, &rec, sizeof(SymIndefSolver));
  auto* s = static_cast<SymIndefSolver*>(rec);
  if (control != nullptr) {
    s->control = *control;
  } else {
    symindefDefaultControl(&s->control, 5);
  }
  s->ops = backendOps(s->control);
  return s;
}

void symindefDestruct(SymIndefSolver** solver) {
  if (solver == nullptr || *solver == nullptr) return;
  SymIndefSolver* s = *solver;
  if (s->ops != nullptr) s->ops->release(&s->backend);
  freePattern(s);
  ulm_free_any(solver);
}

void symindefReleaseFactors(UM_context* ctx, SymIndefSolver* s) {
  if (s == nullptr || !s->analysed || s->backend == nullptr) return;
  // The pattern outlives the back end: a donor's is read at the next analysis.
  restorePatternCopy(ctx, s);
  s->ops->release(&s->backend);
  s->factorised = 0;
  clearFactorResults(&s->info);
  ulm_free_int(&s->nullPivots);
  ulm_free_int(&s->roundingPivots);
  ulm_free_double(&s->roundingLevels);
  ulm_free_double(&s->values);
}

int symindefReleased(const SymIndefSolver* s) {
  return s != nullptr && s->analysed && s->n > 0 && s->backend == nullptr ? 1 : 0;
}

int symindefReconfigure(SymIndefSolver* s, const SymIndefControl* control) {
  if (s == nullptr || control == nullptr || backendOps(*control) != s->ops) return -1;
  s->control = *control;
  s->factorised = 0;
  clearFactorResults(&s->info);
  ulm_free_int(&s->nullPivots);
  ulm_free_int(&s->roundingPivots);
  ulm_free_double(&s->roundingLevels);
  return 0;
}

int symindefAnalyse(UM_context* ctx, SymIndefSolver* s, const SymIndefPattern* p) {
  if (!validPattern(p)) {
    s->analysed = 0;
    s->factorised = 0;
    std::memset(&s->info, 0, sizeof s->info);
    freePattern(s);
    return finish(s, SYMINDEF_ERR_ARGUMENT);
  }
  // The pattern analysed already: ordering and symbolic analysis stand.
  if (s->analysed && s->backend != nullptr && s->analysedOrdering == s->control.ordering && samePattern(ctx, s, p)) {
    s->factorised = 0;
    clearFactorResults(&s->info);
    ulm_free_int(&s->nullPivots);
    ulm_free_int(&s->roundingPivots);
    ulm_free_double(&s->roundingLevels);
    ulm_free_double(&s->roundingLevels);
    ulm_free_int(&s->roundingPivots);
    ulm_free_double(&s->roundingLevels);
    return finish(s, s->info.numIgnored > 0 ? SYMINDEF_WARN_IGNORED : SYMINDEF_OK);
  }
  s->analysed = 0;
  s->factorised = 0;
  std::memset(&s->info, 0, sizeof s->info);
  freePattern(s);
  const int32_t n = p->n;

  // Keep the in-range entries as the upper triangle, 1-based.
  int64_t kept = 0;
  forEachEntry(p, [&](int64_t, int64_t i, int64_t j) {
    if (i >= 0 && i < n && j >= 0 && j < n) ++kept;
  });
  ulm_malloc_int(ctx, &s->irn, kept);
  ulm_malloc_int(ctx, &s->jcn, kept);
  // MUMPS binds the value array at its analysis already.
  if (s->ops != &symindefLdltOps) ulm_malloc_double(ctx, &s->values, kept);
  if (kept < p->nnz) ulm_malloc_long(ctx, &s->keep, kept);
  int64_t q = 0;
  forEachEntry(p, [&](int64_t k, int64_t i, int64_t j) {
    if (i < 0 || i >= n || j < 0 || j >= n) return;
    s->irn[q] = static_cast<int32_t>((i < j ? i : j) + 1);
    s->jcn[q] = static_cast<int32_t>((i < j ? j : i) + 1);
    if (s->keep != nullptr) s->keep[q] = k;
    ++q;
  });
  s->n = n;
  s->nnz = kept;
  s->nnzGiven = p->nnz;
  s->info.numIgnored = p->nnz - kept;
  ulm_malloc_int(ctx, &s->perm, n);
  s->analysedOrdering = s->control.ordering;

  int status = SYMINDEF_OK;
  if (n > 0) {
    if (s->backend == nullptr) {
      status = s->ops->create(ctx, &s->backend) ;
      if (status < 0) return finish(s, status);
    }
    ++s->analysesDone;
    if (patternWithin(ctx, s, s->orderingDonor)) {
      // The donor's ordering: no second ordering of one system per solve.
      SparseWork<int32_t> perm(ctx, n);
      for (int32_t i = 0; i < n; ++i) perm[i] = s->orderingDonor->perm[i];
      status = s->ops->analyse(ctx, s, s->backend, perm.get());
      // Out of memory ends the analysis: ordering afresh would hide it.
      if (status == SYMINDEF_ERR_MEMORY) return finish(s, status);
      if (status >= 0) {
        ++s->orderingsShared;
        s->info.orderingUsed = s->orderingDonor->info.orderingUsed;
        s->info.numIgnored = p->nnz - kept;
        s->analysed = 1;
        dropPatternCopy(s);
        return finish(s, s->info.numIgnored > 0 ? SYMINDEF_WARN_IGNORED : SYMINDEF_OK);
      }
    }
    double flopsA = 0.0;
    const int ordering = s->control.ordering;
    // The own LDL^T orders by minimum degree by default, and tries nested
    // dissection only where the minimum-degree forecast says the fill is that
    // of a 2-D or 3-D mesh.
    const bool autoOwn = ordering == SYMINDEF_ORDERING_AUTO && s->control.backend == SYMINDEF_BACKEND_LDLT;
    bool both = ordering == SYMINDEF_ORDERING_BEST;
    // An automatic choice made once in this solve, by this record or by the
    // other system's (a re-analysis after the storage was rebuilt, or the
    // augmented and KKT systems of one problem), is not weighed again.
    int32_t decided = s->autoOrderingChosen;
    if (decided == 0 && s->orderingDonor != nullptr && s->orderingDonor->n == n)
      decided = s->orderingDonor->autoOrderingChosen;
    if (autoOwn && decided != 0) {
      status = analyseWith(ctx, s, s->backend, decided, &flopsA);
      if (status >= 0) s->autoOrderingChosen = decided;
    } else if (autoOwn) {
      status = analyseWith(ctx, s, s->backend, SYMINDEF_ORDERING_AMD, &flopsA);
      both = status >= 0 && dissectionMayPay(n, s->nnz, flopsA);
      if (!both && status >= 0) s->autoOrderingChosen = SYMINDEF_ORDERING_AMD;
    }
    if (both) {
      // Analyse with both orderings on separate states and keep the one
      // whose factorisation is forecast cheaper (minimum degree on a tie
      // only when strictly cheaper, as the kits decide).
      if (!autoOwn) status = analyseWith(ctx, s, s->backend, SYMINDEF_ORDERING_AMD, &flopsA);
      if (status == SYMINDEF_ERR_MEMORY) return finish(s, status);
      const SymIndefInfo infoA = s->info;
      void* other = nullptr;
      int statusB = s->ops->create(ctx, &other);
      double flopsB = 0.0;
      if (statusB >= 0) statusB = analyseWith(ctx, s, other, SYMINDEF_ORDERING_METIS, &flopsB);
      if (statusB == SYMINDEF_ERR_MEMORY) {
        s->ops->release(&other);
        return finish(s, statusB);
      }
      const bool keepA = statusB < 0 || s->info.orderingUsed != SYMINDEF_ORDERING_METIS ||
                         (status >= 0 && flopsA < flopsB);
      if (keepA) {
        s->info = infoA;
        s->ops->release(&other);
      } else {
        s->ops->release(&s->backend);
        s->backend = other;
        status = statusB;
      }
      if (autoOwn && status >= 0) s->autoOrderingChosen = s->info.orderingUsed;
    } else if (!autoOwn) {
      const int use = ordering == SYMINDEF_ORDERING_AMD ? SYMINDEF_ORDERING_AMD : SYMINDEF_ORDERING_METIS;
      status = analyseWith(ctx, s, s->backend, use, &flopsA);
    }
    s->info.numIgnored = p->nnz - kept;
    if (status < 0) return finish(s, status);
  }
  s->analysed = 1;
  dropPatternCopy(s);
  return finish(s, s->info.numIgnored > 0 ? SYMINDEF_WARN_IGNORED : SYMINDEF_OK);
}

int symindefFactorise(UM_context* ctx, SymIndefSolver* s, const double* values) {
  s->factorised = 0;
  clearFactorResults(&s->info);
  ulm_free_int(&s->nullPivots);
  ulm_free_int(&s->roundingPivots);
  ulm_free_double(&s->roundingLevels);
  if (!s->analysed || (values == nullptr && s->nnz > 0) || symindefReleased(s))
    return finish(s, SYMINDEF_ERR_ARGUMENT);
  // Refinement switched on after the analysis reads the pattern in its residuals.
  if (s->control.refineSteps > 0) restorePatternCopy(ctx, s);
  // A copy beside the caller's matrix only where something reads it after
  // this call: the values are the largest array of the record.
  const bool copy = valuesReadAfterFactorise(s);
  if (!copy) ulm_free_double(&s->values);
  if (copy && s->values == nullptr) ulm_malloc_double(ctx, &s->values, s->nnz);
  for (int64_t q = 0; q < s->nnz; ++q) {
    const double v = values[s->keep != nullptr ? s->keep[q] : q];
    if (!std::isfinite(v)) return finish(s, SYMINDEF_ERR_ARGUMENT);
    if (copy) s->values[q] = v;
  }
  int status = SYMINDEF_OK;
  if (s->n > 0) {
    const FactorValues bound(s, copy ? s->values : values);
    status = s->ops->factorise(ctx, s, s->backend);
    if (status < 0) return finish(s, status);
  }
  s->info.rank = s->n - s->info.numNull;
  s->info.numPos = s->n - s->info.numNeg - s->info.numNull;
  s->factorised = 1;
  return finish(s, s->info.numNull > 0 ? SYMINDEF_WARN_SINGULAR : status);
}

int symindefSolve(UM_context* ctx, SymIndefSolver* s, int nrhs, double* rhs, int64_t ldb) {
  if (!s->factorised || nrhs < 0 || (nrhs > 0 && rhs == nullptr) || ldb < (s->n > 0 ? s->n : 1)) {
    return SYMINDEF_ERR_ARGUMENT;
  }
  if (s->n == 0 || nrhs == 0) return SYMINDEF_OK;
  return s->ops->solve(ctx, s, s->backend, nrhs, rhs, ldb);
}

int symindefInversePivots(const SymIndefSolver* solver, double* invPivot, int8_t* nullMark) {
  if (solver == nullptr || solver->factorised == 0 || solver->ops == nullptr || solver->ops->inversePivots == nullptr)
    return -1;
  solver->ops->inversePivots(solver, solver->backend, invPivot, nullMark);
  return 0;
}

int symindefIsSingular(const SymIndefInfo* info) {
  return info->status == SYMINDEF_WARN_SINGULAR || info->numNull > 0 ? 1 : 0;
}

int symindefKitStatus(int linsolver, const SymIndefInfo* info) {
  //                 OK IGN SING  ARG  MEM  BACKEND
  static const int ma27[6] = {0, 1, 3, -1, -8, -7};
  static const int ma57[6] = {0, 1, 4, -1, -8, -9};
  static const int pard[6] = {0, 0, 0, -1, -2, -3};
  static const int ma97[6] = {0, 1, 4, -1, -16, -99};
  static const int ma86[6] = {0, 1, 2, -2, -1, -99};
  int slot;
  switch (info->status) {
    case SYMINDEF_OK: slot = 0; break;
    case SYMINDEF_WARN_IGNORED: slot = 1; break;
    case SYMINDEF_WARN_SINGULAR: slot = 2; break;
    case SYMINDEF_ERR_ARGUMENT: slot = 3; break;
    case SYMINDEF_ERR_MEMORY: slot = 4; break;
    default: slot = 5; break;
  }
  switch (linsolver) {
    case 1:
    case 4: return ma27[slot];
    case 5: return ma57[slot];
    case 6: return pard[slot];
    case 7: return ma97[slot];
    case 8: return ma86[slot];
    default: return info->status;
  }
}

const char* symindefBackendName(const SymIndefControl* control) {
  if (control == nullptr) return symindefMumpsOps.name;
  return backendOps(*control)->name;
}
