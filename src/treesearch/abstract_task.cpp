/*
 * Gives tasks their default records and empty texts, their ids and their place in the creation
 * tree. Registration goes through the machine, while predecessor links are kept as a count here
 * and a pointer in the other task.
 */
#include "treesearch/abstract_task.h"

#include <utility>

#include "treesearch/machine.h"

namespace treesearch {

std::string AbstractTask::TaskNode::get_string_id() const {
  if (!father) {
    return std::to_string(id);
  }
  return father->get_string_id() + "_" + std::to_string(child_index);
}

AbstractTask::AbstractTask(AbstractMachineGlobalData& owner) : machine(owner) {}

std::unique_ptr<TaskDynamicData> AbstractTask::new_dynamic_data() {
  return std::make_unique<TaskDynamicData>();
}

std::unique_ptr<AbstractTask::AbstractTaskInfo> AbstractTask::new_task_info() {
  return std::make_unique<AbstractTaskInfo>();
}

std::string AbstractTask::get_string_id() const { return node ? node->get_string_id() : std::string(); }

std::string AbstractTask::get_extra_info(const TaskDynamicData&) const { return std::string(); }

void AbstractTask::add_predecessor(AbstractTask& other) {
  ++number_of_predecessors;
  other.successors.push_back(this);
}

void AbstractTask::add_task(std::unique_ptr<AbstractTask> task) { machine.add_task(this, std::move(task)); }

// A shallower node ranks below a deeper one. At equal depth the fathers decide, up to a shared
// father, where the larger child index ranks below, or up to fatherless nodes, where the larger id
// does.
bool AbstractTask::compare(const TaskNode& a, const TaskNode& b) {
  if (a.depth != b.depth) {
    return a.depth < b.depth;
  }
  if (a.father != b.father) {
    // Equal depths: both have fathers, or neither has.
    if (a.father && b.father) {
      return compare(*a.father, *b.father);
    }
  } else if (a.father) {
    return a.child_index > b.child_index;
  }
  return a.id > b.id;
}

}  // namespace treesearch
