// The point records of the user's value and derivative arrays.
#include "core/value_points.h"

#include <algorithm>
#include <cmath>

#include "core/alloc.h"
#include "core/numeric_constants.h"

namespace {

// Both records share one length, so a change of n reallocates the two together and clears both
// flags, the other record's included. record must be the address of the context's pointer, because
// the allocation above the copy can replace the pointer itself.
void note(UM_context* ctx, double** record, int32_t* known, const double* x) {
  const int n = ctx->n;
  if (ctx->evalPointLen != n) {
    ulm_malloc_double(ctx, &ctx->valuesPoint, static_cast<uint64_t>(std::max(n, 1)));
    ulm_malloc_double(ctx, &ctx->derivsPoint, static_cast<uint64_t>(std::max(n, 1)));
    ctx->evalPointLen = n;
    ctx->run.valuesPointKnown = 0;
    ctx->run.derivsPointKnown = 0;
  }
  // A caller may pass the record itself as x, and then there is nothing to copy.
  if (x != *record) std::copy(x, x + n, *record);
  *known = 1;
}

// Points that differ only by the rounding of a map into the presolved and
// scaled space and back are the same point.
bool samePoint(const UM_context* ctx, const double* record, int32_t known, const double* x) {
  if (!known || ctx->evalPointLen != ctx->n || record == nullptr) return false;
  for (int j = 0; j < ctx->n; ++j) {
    const double a = record[j], b = x[j];
    // Equal infinities have to match here, because their difference below is NaN.
    if (a == b) continue;
    // The test is relative, so a 0 matches only a 0. Written as a negated <=, it also makes a NaN
    // entry count as a different point.
    if (!(std::fabs(a - b) <= 8.0 * kMachineEpsilon * std::fmax(std::fabs(a), std::fabs(b)))) return false;
  }
  return true;
}

}  // namespace

void ulm_note_values_at(UM_context* ctx, const double* x) {
  note(ctx, &ctx->valuesPoint, &ctx->run.valuesPointKnown, x);
}

void ulm_note_derivs_at(UM_context* ctx, const double* x) {
  note(ctx, &ctx->derivsPoint, &ctx->run.derivsPointKnown, x);
}

void ulm_forget_values(UM_context* ctx) { ctx->run.valuesPointKnown = 0; }

void ulm_forget_derivs(UM_context* ctx) { ctx->run.derivsPointKnown = 0; }

bool ulm_values_at(const UM_context* ctx, const double* x) {
  return samePoint(ctx, ctx->valuesPoint, ctx->run.valuesPointKnown, x);
}

bool ulm_derivs_at(const UM_context* ctx, const double* x) {
  return samePoint(ctx, ctx->derivsPoint, ctx->run.derivsPointKnown, x);
}
