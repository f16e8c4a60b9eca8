// The library's own sparse LDL^T as a back end of the symmetric indefinite
// solver layer: symmetric scaling, tolerances relative to the scaled
// matrix, iterative refinement against the unscaled one. No state outside
// the record, so no lock.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "core/alloc.h"
#include "core/memory_usage.h"
#include "linalg/ldlt.h"
#include "linalg/symindef_backend.h"

namespace {

constexpr int kScalingRounds = 6;
// Order from which a factorisation first hands freed pages back.
constexpr int kReleaseFreePagesOrder = 100000;
// A column whose entries are all at most this, relative to the largest
// entry of the scaled matrix, is a null pivot...
constexpr double kDefaultNullTol = 2.220446049250313e-21;  // eps * 1e-5
// ... and so is one that cancelled down to a few rounding errors of its
// largest original entry: what an exactly dependent row leaves.
constexpr double kNullCancellation = 1e-14;
// Static pivoting with a threshold of 0 takes this one.
constexpr double kDefaultStaticTol = 1.4901161193847656e-08;  // sqrt(eps)
// Every worker of a factorisation needs about this many forecast operations
// to repay its start and its waits: a smaller factorisation takes fewer of
// the threads it is offered, and one below two workers' worth none.
constexpr double kFlopsPerWorker = 1.0e8;

struct LdltState {
  LdltFactor factor;
  std::vector<double> scale;   // n, or empty when scaling is off
  std::vector<double> work;    // refinement: residual and correction
};

// Calls f(q, a, b) for every entry q of the analysed pattern with the
// pivot positions of its row (a) and column (b), read from the factor's
// assembly map: the layer keeps no copy of the pattern for the
// factorisations.
template <class F>
void forEachAnalysedEntry(const LdltFactor& fac, F f) {
  const int64_t nnz = static_cast<int64_t>(fac.asmEntry.size());
  for (int64_t t = 0; t < nnz; ++t) f(fac.asmEntry[t], fac.asmRow[t], fac.asmCol[t]);
}

// Symmetric equilibration: every row's largest scaled entry near 1. Worked
// out by pivot position, which the map gives; maxima do not depend on the
// order the entries come in. absVal: the entries' magnitudes in the map's
// order, gathered once for all the rounds.
void computeScaling(const SymIndefSolver* s, const LdltFactor& fac, const std::vector<double>& absVal,
                    std::vector<double>& scale, std::vector<double>& rowMax) {
  const int n = s->n;
  scale.assign(n, 1.0);  // by pivot position until the end
  rowMax.resize(n);
  const int64_t nnz = static_cast<int64_t>(absVal.size());
  const int32_t* rowOf = fac.asmRow.data();
  const int32_t* colOf = fac.asmCol.data();
  for (int round = 0; round < kScalingRounds; ++round) {
    std::fill(rowMax.begin(), rowMax.end(), 0.0);
    for (int64_t t = 0; t < nnz; ++t) {
      const int a = rowOf[t], b = colOf[t];
      const double v = absVal[static_cast<size_t>(t)] * scale[a] * scale[b];
      rowMax[a] = std::max(rowMax[a], v);
      rowMax[b] = std::max(rowMax[b], v);
    }
    for (int p = 0; p < n; ++p)
      if (rowMax[p] > 0.0) scale[p] /= std::sqrt(rowMax[p]);
  }
  for (int i = 0; i < n; ++i) rowMax[i] = scale[fac.position[i]];
  scale.swap(rowMax);
}

// r = b - A x with the unscaled matrix (the record's copy of the values).
void residual(const SymIndefSolver* s, const double* b, const double* x, double* r) {
  std::copy(b, b + s->n, r);
  for (int64_t q = 0; q < s->nnz; ++q) {
    const int i = s->irn[q] - 1, j = s->jcn[q] - 1;
    const double v = s->values[q];
    r[i] -= v * x[j];
    if (i != j) r[j] -= v * x[i];
  }
}

void scaledSolve(LdltState* st, double* x) {
  const bool scaled = !st->scale.empty();
  const int n = st->factor.n;
  if (scaled)
    for (int i = 0; i < n; ++i) x[i] *= st->scale[i];
  ldltSolve(st->factor, x);
  if (scaled)
    for (int i = 0; i < n; ++i) x[i] *= st->scale[i];
}

int ldltCreate(UM_context* /*ctx*/, void** state) {
  auto* st = new (std::nothrow) LdltState;
  if (st == nullptr) return SYMINDEF_ERR_MEMORY;
  *state = st;
  return SYMINDEF_OK;
}

void ldltRelease(void** state) {
  if (state == nullptr || *state == nullptr) return;
  delete static_cast<LdltState*>(*state);
  *state = nullptr;
}

int ldltAnalyseOp(UM_context* /*ctx*/, SymIndefSolver* s, void* state, const int32_t* perm) {
  auto* st = static_cast<LdltState*>(state);
  try {
    st->factor = LdltFactor{};
    ldltAnalyse(st->factor, s->n, s->nnz, s->irn, s->jcn, perm);
  } catch (const std::bad_alloc&) {
    st->factor = LdltFactor{};
    return SYMINDEF_ERR_MEMORY;
  }
  s->info.flopsForecast = st->factor.flopsForecast;
  s->info.factorNnzForecast = st->factor.nnzForecast;
  for (int i = 0; i < s->n; ++i) s->perm[i] = st->factor.position[i] + 1;
  return SYMINDEF_OK;
}

int ldltFactoriseOp(UM_context* ctx, SymIndefSolver* s, void* state) {
  auto* st = static_cast<LdltState*>(state);
  const SymIndefControl& c = s->control;
  LdltStats stats{};
  // The solves' work is taken again at their size by the next solve: it is
  // not held while the new factors grow, and neither are the whole pages
  // the caller's work, freed since the last factorisation, left with the
  // allocator. Small systems skip the walk over the heap.
  std::vector<double>().swap(st->work);
  std::vector<double>().swap(st->factor.solveWork);
  if (s->n >= kReleaseFreePagesOrder) MemoryUsageReleaseFreePages();
  try {
    double big = 0.0;
    const std::vector<int32_t>& order = st->factor.order;
    if (c.scaling != 0) {
      // Work of the scaling only: not held beside the factors.
      std::vector<double> absVal(st->factor.asmEntry.size()), rowMax;
      forEachAnalysedEntry(
          st->factor, [&, t = size_t{0}](int64_t q, int, int) mutable { absVal[t++] = std::fabs(s->factorValues[q]); });
      computeScaling(s, st->factor, absVal, st->scale, rowMax);
      const int32_t* rowOf = st->factor.asmRow.data();
      const int32_t* colOf = st->factor.asmCol.data();
      for (size_t t = 0; t < absVal.size(); ++t)
        big = std::max(big, absVal[t] * (st->scale[order[rowOf[t]]] * st->scale[order[colOf[t]]]));
    } else {
      st->scale.clear();
      forEachAnalysedEntry(st->factor,
                           [&](int64_t q, int, int) { big = std::max(big, std::fabs(s->factorValues[q])); });
    }
    if (big == 0.0) big = 1.0;
    LdltControl ctl;
    ctl.pivotTol = c.pivotTol < 0.0 ? 0.01 : std::min(c.pivotTol, 0.5);
    ctl.nullTol = (c.zeroPivotTol > 0.0 ? c.zeroPivotTol : kDefaultNullTol) * big;
    ctl.nullRel = kNullCancellation;
    if (c.exactNullPivots) ctl.nullTol = ctl.nullRel = 0.0;
    ctl.countRounding = c.exactNullPivots != 0;
    const double workers = std::floor(st->factor.flopsForecast / kFlopsPerWorker);
    ctl.threads = c.numThreads > 1 && workers >= 2.0 ? static_cast<int>(std::min<double>(c.numThreads, workers)) : 1;
    ctl.staticTol = c.staticPivotTol < 0.0 ? 0.0 : (c.staticPivotTol > 0.0 ? c.staticPivotTol : kDefaultStaticTol) * big;
    ldltFactorise(st->factor, s->factorValues, st->scale.empty() ? nullptr : st->scale.data(), ctl, stats);
  } catch (const std::bad_alloc&) {
    return SYMINDEF_ERR_MEMORY;
  }
  s->info.backendStatus = 0;
  s->info.backendDetail = stats.numDelayed;
  s->info.numNeg = stats.numNeg;
  s->info.numNull = stats.numNull;
  s->info.numPerturbed = stats.numPerturbed;
  s->info.numRounding = stats.numRounding;
  s->info.flops = stats.flops;
  s->info.factorNnz = stats.factorNnz;
  s->info.memoryBytes = ldltMemoryBytes(st->factor) +
                        static_cast<int64_t>(st->scale.capacity() * sizeof(double));
  if (stats.numNull > 0) {
    ulm_malloc_int(ctx, &s->nullPivots, stats.numNull);
    std::copy(st->factor.nullPivots.begin(), st->factor.nullPivots.end(), s->nullPivots);
  }
  if (stats.numRounding > 0) {
    ulm_malloc_int(ctx, &s->roundingPivots, stats.numRounding);
    ulm_malloc_double(ctx, &s->roundingLevels, stats.numRounding);
    for (int32_t k = 0; k < stats.numRounding; ++k) {
      const int32_t v = st->factor.roundingPivots[k];
      s->roundingPivots[k] = v;
      // The factors are of the scaled matrix: the level in the caller's units.
      const double sc = st->scale.empty() ? 1.0 : st->scale[v];
      s->roundingLevels[k] = st->factor.roundingLevels[k] / (sc * sc);
    }
  }
  return SYMINDEF_OK;
}

int ldltSolveOp(UM_context* /*ctx*/, SymIndefSolver* s, void* state, int nrhs, double* rhs, int64_t ldb) {
  auto* st = static_cast<LdltState*>(state);
  const int n = s->n;
  // Refinement reads the record's copy, held when refineSteps was set at the
  // factorisation.
  const int steps = s->control.refineSteps > 0 && s->values != nullptr ? s->control.refineSteps : 0;
  try {
    if (steps > 0) st->work.resize(3 * static_cast<size_t>(n));
    for (int k = 0; k < nrhs; ++k) {
      double* x = rhs + k * ldb;
      if (steps == 0) {
        scaledSolve(st, x);
        continue;
      }
      double* b = st->work.data();
      double* r = b + n;
      double* best = r + n;
      std::copy(x, x + n, b);
      scaledSolve(st, x);
      residual(s, b, x, r);
      double rnorm = 0.0;
      for (int i = 0; i < n; ++i) rnorm = std::max(rnorm, std::fabs(r[i]));
      for (int it = 0; it < steps && rnorm > 0.0; ++it) {
        std::copy(x, x + n, best);
        scaledSolve(st, r);
        for (int i = 0; i < n; ++i) x[i] += r[i];
        residual(s, b, x, r);
        double next = 0.0;
        for (int i = 0; i < n; ++i) next = std::max(next, std::fabs(r[i]));
        if (!(next < rnorm)) {  // no gain: keep the better solution
          std::copy(best, best + n, x);
          break;
        }
        rnorm = next;
      }
    }
  } catch (const std::bad_alloc&) {
    return SYMINDEF_ERR_MEMORY;
  }
  return SYMINDEF_OK;
}

void ldltPatternEntriesOp(const void* state, int32_t* irn, int32_t* jcn) {
  ldltPatternEntries(static_cast<const LdltState*>(state)->factor, irn, jcn);
}

void ldltInversePivotsOp(const SymIndefSolver* /*s*/, const void* state, double* invPivot, int8_t* nullMark) {
  ldltInversePivots(static_cast<const LdltState*>(state)->factor, invPivot, nullMark);
}

}  // namespace

const SymIndefBackendOps symindefLdltOps = {"LDLT",      ldltCreate,  ldltAnalyseOp,       ldltFactoriseOp,
                                            ldltSolveOp, ldltRelease, ldltInversePivotsOp, ldltPatternEntriesOp};
