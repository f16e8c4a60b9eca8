/*
 * Screens candidate cuts against the point held in the context and buckets the survivors by index
 * vector. Each add() reads the point and tolerances afresh, so they must stay those of the
 * finished solve. The hash fixes the bucketing and so influences the order of get_cuts().
 */
#include "mip/cut_pool.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ulmora {

std::size_t VectorHasher::operator()(const std::vector<int>& v) const {
  // Unsigned arithmetic wraps as the 32-bit signed form would.
  uint32_t seed = static_cast<uint32_t>(v.size());
  for (int x : v) {
    const int32_t s = static_cast<int32_t>(seed);
    const uint32_t shifted_right = static_cast<uint32_t>(s >> 2);  // arithmetic shift
    // For {0} the seed 1 becomes 1 ^ (0x9e3779b9 + 64 + 0) = 0x9e3779f8.
    seed ^= static_cast<uint32_t>(x) + 0x9e3779b9u + (seed << 6) + shifted_right;
  }
  return static_cast<std::size_t>(static_cast<int64_t>(static_cast<int32_t>(seed)));
}

CutPool::CutPool(UM_context* context_in) : context(context_in), cuts(10) { cuts.max_load_factor(1.0f); }

int CutPool::add(const std::shared_ptr<const Cut>& cut) {
  const double v = std::fabs(cut->compute_absolute_violation(context->x));
  const double tol = std::min(context->feastolabs, context->feastol * context->run.feasErrorScale);
  // A violation equal to the tolerance is rejected.
  if (tol >= v) return -1;
  cuts[cut->variable_indices].push_back(cut);
  return 0;
}

std::vector<std::shared_ptr<const Cut>> CutPool::get_cuts() const {
  std::vector<std::shared_ptr<const Cut>> all;
  for (const auto& group : cuts) all.insert(all.end(), group.second.begin(), group.second.end());
  return all;
}

}  // namespace ulmora
