// Row activities.
#include "presolve/presolve_activity.h"

#include <cfloat>

#include "core/alloc.h"

namespace {

// One side of the activity: lowSide true for the minimum. The sum stays at
// the infinite value once it got there; the scan still counts infinite
// contributions and sets the marks.
double activity(const UM_context* ctx, int32_t con, int32_t skipVar, const double* lo, const double* up,
                const SparseStorage* rows, int32_t* marks, int32_t* infVar, bool lowSide) {
  const double B = ctx->bndrange;
  const double inf = lowSide ? -DBL_MAX : DBL_MAX;
  double s = ctx->cConstants != nullptr ? ctx->cConstants[con] : 0.0;
  int32_t count = 0;
  // A second infinite contribution resets this to -1, because leaving out one variable would then
  // no longer make the sum finite.
  int32_t single = -1;
  for (int64_t p = rows->rows[con].begin; p < rows->rows[con].end; ++p) {
    const int32_t v = rows->columns[p];
    if (v < 0) continue;
    // Cleared before the skip test, so skipVar and zero coefficients also end with mark 0;
    // variables outside the row keep their old mark.
    if (marks != nullptr) marks[v] = 0;
    const double a = rows->values[p];
    if (v == skipVar || a == 0.0) continue;
    // The bound that gives this side: the lower one for a positive
    // coefficient of the minimum or a negative one of the maximum.
    const bool useLower = lowSide == (a > 0.0);
    // For 2x - 3y with x in [0,4] and y in [1,5], the minimum takes x at 0 and y at 5, giving -15;
    // the maximum is 8 - 3 = 5.
    const double b = useLower ? lo[v] : up[v];
    const bool infinite = useLower ? b <= -B : b >= B;
    if (infinite) {
      ++count;
      single = count == 1 ? v : -1;
      s = inf;
      continue;
    }
    // Also false when finite terms alone reached the bndrange limit: the next nonzero entry then
    // makes the result infinite and gets no mark. A limit crossed on the last entry is returned as
    // it is, so compare results with bndrange, not with DBL_MAX.
    const bool finiteSum = lowSide ? s > -B : s < B;
    if (finiteSum) {
      s += a * b;
      if (marks != nullptr) marks[v] = useLower ? 1 : 2;
    } else {
      s = inf;
    }
  }
  if (skipVar < 0 && infVar != nullptr) *infVar = single;
  return s;
}

void fillRecord(UM_context* ctx, UMPresolve* presolve, int32_t con) {
  PSVRowActivity* r = &presolve->activities[con];
  // Rows of another type than 1 get the unbounded range and no single infinite variable.
  if (ctx->cTypes[con] != 1) {
    r->minActivity = -DBL_MAX;
    r->maxActivity = DBL_MAX;
    r->minInfVar = -1;
    r->maxInfVar = -1;
    return;
  }
  const SparseStorage* rows = presolve->rowStorage;
  r->minActivity = activity(ctx, con, -1, ctx->xLoBndsTight, ctx->xUpBndsTight, rows, nullptr, &r->minInfVar, true);
  r->maxActivity = activity(ctx, con, -1, ctx->xLoBndsTight, ctx->xUpBndsTight, rows, nullptr, &r->maxInfVar, false);
}

}  // namespace

double presolveComputeMinActivity(const UM_context* ctx, int32_t con, int32_t skipVar, const double* lo,
                                  const double* up, const SparseStorage* rows, int32_t* marks, int32_t* infVar) {
  return activity(ctx, con, skipVar, lo, up, rows, marks, infVar, true);
}

double presolveComputeMaxActivity(const UM_context* ctx, int32_t con, int32_t skipVar, const double* lo,
                                  const double* up, const SparseStorage* rows, int32_t* marks, int32_t* infVar) {
  return activity(ctx, con, skipVar, lo, up, rows, marks, infVar, false);
}

void presolveComputeAllActivities(UM_context* ctx, UMPresolve* presolve) {
  if (presolve->activities == nullptr) {
    void* p = nullptr;
    ulm_malloc_sized(ctx, &p, static_cast<uint64_t>(ctx->m), sizeof(PSVRowActivity));
    presolve->activities = static_cast<PSVRowActivity*>(p);
  }
  for (int32_t i = 0; i < ctx->m; ++i) fillRecord(ctx, presolve, i);
}

void presolveComputeRowActivities(UM_context* ctx, UMPresolve* presolve, int32_t con) {
  // With no array yet, the full computation already covers con; otherwise only this one record is
  // recomputed from the current tight bounds.
  if (presolve->activities == nullptr) {
    presolveComputeAllActivities(ctx, presolve);
    return;
  }
  fillRecord(ctx, presolve, con);
}
