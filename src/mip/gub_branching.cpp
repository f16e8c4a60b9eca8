/*
 * Picks one equality row from gub and turns its free variables into two branching decisions. A
 * first pass scores the eligible rows on priority, then free count, then fractional count, all
 * read from the bounds and point of ctx. A second pass deals the winner's free variables into two
 * disjoint sides, which together hold every free variable of the row.
 */
#include "mip/gub_branching.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "mip/node.h"

namespace ulmora {

BranchingDecisions branching_gub(UM_context* ctx, MinlpGubType* gub) {
  if (gub == nullptr) return {};
  const double tol = ctx->mip_integer_tol;
  // The tightest bounds of the relaxation solve; the plain ones when the
  // context has none.
  const double* lo = ctx->xLoBndsTight != nullptr ? ctx->xLoBndsTight : ctx->xLoBnds;
  const double* up = ctx->xUpBndsTight != nullptr ? ctx->xUpBndsTight : ctx->xUpBnds;
  // The bounds of a binary are 0 or 1 apart, so half a unit separates fixed from free despite
  // rounding noise.
  auto fixed = [lo, up](int v) { return up[v] - lo[v] < 0.5; };
  auto fractional = [ctx, tol](int v) { return std::fabs(ctx->x[v] - um_round(ctx->x[v])) > tol; };
  const bool priorities = ctx->modelHdr.xPrioritiesSet > 0 && ctx->xPriorities != nullptr;

  int best = -1;
  int best_priority = 0, best_free = 0, best_fractional = 0;
  int gpos = -1;
  for (int g = GUBiterNextGub(gub, &gpos); g >= 0; g = GUBiterNextGub(gub, &gpos)) {
    if (!GUBisEquality(gub, g)) continue;
    int priority = 0, free = 0, frac = 0;
    int vpos = -1;
    for (int v = GUBiterNextVar(gub, g, &vpos); v >= 0; v = GUBiterNextVar(gub, g, &vpos)) {
      if (fixed(v)) continue;
      ++free;
      if (!fractional(v)) continue;
      ++frac;
      if (priorities) priority = std::max(priority, static_cast<int>(ctx->xPriorities[v]));
    }
    if (frac < 2 || free < 4) continue;
    // The comparison is strict at the last level, so on a full tie the row met first stays.
    const bool better = best < 0 || priority > best_priority ||
                        (priority == best_priority &&
                         (free > best_free || (free == best_free && frac > best_fractional)));
    if (!better) continue;
    best = g;
    best_priority = priority;
    best_free = free;
    best_fractional = frac;
  }
  if (best < 0) return {};

  std::vector<long> a, b;
  int fractional_seen = 0;
  int vpos = -1;
  // Example: of five free variables only the second and fourth are fractional. A gets the first
  // and second, B the third and fourth, and the fifth goes to A on equal sizes.
  for (int v = GUBiterNextVar(gub, best, &vpos); v >= 0; v = GUBiterNextVar(gub, best, &vpos)) {
    if (fixed(v)) continue;
    // The first fractional variable opens A, the second B; every other one
    // goes to the smaller side.
    if (fractional_seen < 2 && fractional(v)) {
      (fractional_seen++ == 0 ? a : b).push_back(v);
      continue;
    }
    (a.size() <= b.size() ? a : b).push_back(v);
  }
  BranchingDecisions out;
  for (std::vector<long>* side : {&a, &b}) {
    auto d = std::make_unique<BranchingDecisionGub>();
    d->variables = *side;
    d->priority = 0.0;
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace ulmora
