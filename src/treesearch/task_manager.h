// Queues of released tasks waiting to be drawn at a time stamp.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "treesearch/abstract_task.h"

namespace treesearch {

class AbstractMachineTaskManager {
 public:
  virtual ~AbstractMachineTaskManager() = default;
  virtual int64_t get_number_of_tasks() = 0;
  virtual void add_task(std::unique_ptr<AbstractTask> task) = 0;
  // The best task, empty when none is left.
  virtual std::unique_ptr<AbstractTask> pop_best_task() = 0;
};

// True when a ranks below b: a larger priority vector (lexicographically),
// then the creation-tree order of AbstractTask::compare.
struct PriorityTaskComparator {
  bool operator()(const std::unique_ptr<AbstractTask>& a, const std::unique_ptr<AbstractTask>& b) const;
};

// Best-first queue: smallest priority vector first, then deepest, then
// creation order under a common father, then id. A total order, so the pop
// sequence does not depend on the insertion order.
class BfsMachineTaskManager : public AbstractMachineTaskManager {
 public:
  explicit BfsMachineTaskManager(AbstractMachineGlobalData& machine) : machine_(machine) {}
  ~BfsMachineTaskManager() override = default;
  int64_t get_number_of_tasks() override { return static_cast<int64_t>(heap_.size()); }
  void add_task(std::unique_ptr<AbstractTask> task) override;
  std::unique_ptr<AbstractTask> pop_best_task() override;
  virtual AbstractTask* get_best_task() const { return heap_.empty() ? nullptr : heap_.front().task.get(); }

 private:
  // A queued task with its priority, read once when it is queued: a task's
  // priority does not change while it waits, and each heap step compares
  // several entries.
  struct Entry {
    std::vector<double> priority;
    std::unique_ptr<AbstractTask> task;
  };
  struct EntryComparator {
    bool operator()(const Entry& a, const Entry& b) const;
  };

  [[maybe_unused]] AbstractMachineGlobalData& machine_;  // machine that owns the manager
  std::vector<Entry> heap_;                              // binary heap, best on top
};

}  // namespace treesearch
