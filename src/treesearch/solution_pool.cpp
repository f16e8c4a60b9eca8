/*
 * Fills a set ordered best first by inserting and then trimming, so the first element is the best
 * solution and the last is the one evicted.
 */
#include "treesearch/solution_pool.h"

#include <utility>

namespace treesearch {

SolutionPool::SolutionPool(AbstractMachineGlobalData& machine, int64_t capacity)
    : machine_(machine), capacity_(capacity) {}

void SolutionPool::add(std::shared_ptr<AbstractSolution> solution) {
  if (!solution) {
    return;
  }
  // With capacity 0 the empty check keeps rbegin from being dereferenced; the solution is then
  // inserted and erased again below.
  if (static_cast<int64_t>(solutions_.size()) >= capacity_ && !solutions_.empty() &&
      !(*solution < **solutions_.rbegin())) {
    return;
  }
  const bool inserted = solutions_.insert(std::move(solution)).second;
  if (inserted && static_cast<int64_t>(solutions_.size()) > capacity_) {
    solutions_.erase(std::prev(solutions_.end()));
  }
}

std::shared_ptr<AbstractSolution> SolutionPool::get_best_solution() const {
  if (solutions_.empty()) {
    return nullptr;
  }
  return *solutions_.begin();
}

}  // namespace treesearch
