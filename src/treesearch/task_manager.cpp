#include "treesearch/task_manager.h"

#include <algorithm>
#include <utility>

namespace treesearch {

bool PriorityTaskComparator::operator()(const std::unique_ptr<AbstractTask>& a,
                                        const std::unique_ptr<AbstractTask>& b) const {
  const std::vector<double> pa = a->get_priority();
  const std::vector<double> pb = b->get_priority();
  if (pa == pb) {
    return AbstractTask::compare(*a->get_node(), *b->get_node());
  }
  return std::lexicographical_compare(pb.begin(), pb.end(), pa.begin(), pa.end());
}

void BfsMachineTaskManager::add_task(std::unique_ptr<AbstractTask> task) {
  heap_.push_back(std::move(task));
  std::push_heap(heap_.begin(), heap_.end(), PriorityTaskComparator());
}

std::unique_ptr<AbstractTask> BfsMachineTaskManager::pop_best_task() {
  if (heap_.empty()) {
    return nullptr;
  }
  std::pop_heap(heap_.begin(), heap_.end(), PriorityTaskComparator());
  std::unique_ptr<AbstractTask> best = std::move(heap_.back());
  heap_.pop_back();
  return best;
}

}  // namespace treesearch
