// Candidate cuts of one cutting-plane round at one node: admitted when the
// node's relaxation point violates them beyond its feasibility tolerance,
// grouped by their index vectors (duplicates are kept).
#pragma once

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/context.h"
#include "mip/cut.h"

namespace ulmora {

// Hash of an index vector in wrapping 32-bit signed arithmetic,
// sign-extended to size_t.
struct VectorHasher {
  std::size_t operator()(const std::vector<int>& v) const;
};

class CutPool {
 public:
  explicit CutPool(UM_context* context);
  virtual ~CutPool() = default;

  // 0 when the cut was admitted, -1 when the point violates it by no more
  // than the tolerance of the node solve.
  int add(const std::shared_ptr<const Cut>& cut);
  // Every admitted cut, group after group, each group in insertion order.
  std::vector<std::shared_ptr<const Cut>> get_cuts() const;

 private:
  UM_context* context;  // the node's solved child context, not owned
  std::unordered_map<std::vector<int>, std::vector<std::shared_ptr<const Cut>>, VectorHasher> cuts;  // by indices
};

}  // namespace ulmora
