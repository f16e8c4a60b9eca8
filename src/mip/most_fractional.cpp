/*
 * Finds the branching variable in one pass over the columns, leaving the ranking to a comparison
 * function, and splits its domain at its current value. The comparison here is lexicographic: a
 * criterion decides only where the two variables differ in it.
 */
#include "mip/most_fractional.h"

#include <stdexcept>

#include "mip/node.h"

namespace ulmora {

BranchingDecisions branching_variable(UM_context* ctx, bool (*strictly_better)(UM_context*, long, long)) {
  long best = -1;
  for (long k = 0; k < ctx->n; ++k) {
    if (!is_binary_or_integer(ctx, k) || is_integral(ctx, k)) continue;
    if (best < 0 || strictly_better(ctx, k, best)) best = k;
  }
  if (best < 0) throw std::logic_error("No variable found to branch on in variable branching.");
  return branch_variable_domain(best, ctx->xLoBnds[best], ctx->xUpBnds[best], ctx->x[best]);
}

bool branching_most_fractional_strictly_better(UM_context* ctx, long i, long j) {
  if (ctx->xPriorities != nullptr && ctx->xPriorities[i] != ctx->xPriorities[j]) {
    return ctx->xPriorities[i] > ctx->xPriorities[j];
  }
  // NaN compares false both ways and so counts as inside.
  auto inside = [ctx](long k) { return !(ctx->x[k] < ctx->xLoBnds[k]) && !(ctx->x[k] > ctx->xUpBnds[k]); };
  const bool in_i = inside(i);
  const bool in_j = inside(j);
  // With both bounds [0, 1], a value of 0.5 beats one of 1.2, however fractional the latter is.
  if (in_i != in_j) return in_i;
  const bool bin_i = ctx->xTypes[i] == 2;
  const bool bin_j = ctx->xTypes[j] == 2;
  if (bin_i != bin_j) return bin_i;
  return fractionality(ctx, i) > fractionality(ctx, j);
}

}  // namespace ulmora
