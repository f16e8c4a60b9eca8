/*
 * Keeps waiting tasks in a binary heap whose comparator means "ranks below", so the standard
 * max-heap functions bring the task with the smallest priority vector to the front.
 */
#include "treesearch/task_manager.h"

#include <algorithm>
#include <utility>

namespace treesearch {

namespace {

bool ranks_below(const std::vector<double>& pa, const AbstractTask& a, const std::vector<double>& pb,
                 const AbstractTask& b) {
  if (pa == pb) {
    return AbstractTask::compare(*a.get_node(), *b.get_node());
  }
  // The ranges are swapped on purpose: pa = {3} against pb = {2} tests {2} < {3}, which is true,
  // so a ranks below b and pops later.
  return std::lexicographical_compare(pb.begin(), pb.end(), pa.begin(), pa.end());
}

}  // namespace

bool PriorityTaskComparator::operator()(const std::unique_ptr<AbstractTask>& a,
                                        const std::unique_ptr<AbstractTask>& b) const {
  return ranks_below(a->get_priority(), *a, b->get_priority(), *b);
}

bool BfsMachineTaskManager::EntryComparator::operator()(const Entry& a, const Entry& b) const {
  return ranks_below(a.priority, *a.task, b.priority, *b.task);
}

void BfsMachineTaskManager::add_task(std::unique_ptr<AbstractTask> task) {
  std::vector<double> priority = task->get_priority();
  heap_.push_back(Entry{std::move(priority), std::move(task)});
  std::push_heap(heap_.begin(), heap_.end(), EntryComparator());
}

std::unique_ptr<AbstractTask> BfsMachineTaskManager::pop_best_task() {
  if (heap_.empty()) {
    return nullptr;
  }
  // Moves the best entry to the back and restores the heap over the rest, so pop_back drops only
  // the emptied entry.
  std::pop_heap(heap_.begin(), heap_.end(), EntryComparator());
  std::unique_ptr<AbstractTask> best = std::move(heap_.back().task);
  heap_.pop_back();
  return best;
}

}  // namespace treesearch
