// Tasks of the deterministic machine: the task-creation tree, the
// predecessor graph and the per-task records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace treesearch {

class AbstractMachineGlobalData;
struct AbstractTimeStampData;

// Result record of one run of a task; lives from the task's start to its end.
class TaskDynamicData {
 public:
  virtual ~TaskDynamicData() = default;
  AbstractTimeStampData* time_stamp_data = nullptr;  // data of the start stamp (read-only), not owned
};

class AbstractTask {
 public:
  // Place of a task in the creation tree; made by the machine's add_task.
  struct TaskNode {
    int64_t id = 0;                    // registration rank over the whole run
    std::shared_ptr<TaskNode> father;  // node of the registering task; empty without father
    int64_t depth = 0;                 // father's depth + 1; 0 without father
    int64_t child_index = 0;           // father's number_of_children at registration
    int64_t number_of_children = 0;    // children registered so far
    // The id without father, else the father's string id, "_" and the child index.
    std::string get_string_id() const;
  };

  // Scheduling information that lives as long as the task.
  class AbstractTaskInfo {
   public:
    virtual ~AbstractTaskInfo() = default;
  };

  explicit AbstractTask(AbstractMachineGlobalData& machine);
  AbstractTask(const AbstractTask&) = delete;
  AbstractTask& operator=(const AbstractTask&) = delete;

  virtual std::unique_ptr<TaskDynamicData> new_dynamic_data();
  virtual ~AbstractTask() = default;
  virtual std::unique_ptr<AbstractTaskInfo> new_task_info();
  virtual std::vector<double> get_priority() const { return {}; }
  virtual double get_depth() const { return -1.0; }
  // How many stamps after its start the task's results are due (at least 1).
  virtual int64_t get_targeted_time_stamp() const = 0;
  virtual std::string get_string_id() const;
  // Written into the Gantt column EXTRA when the task ends.
  virtual std::string get_extra_info(const TaskDynamicData& dynamic_data) const;
  virtual void run() = 0;

  // This task is released only after other has ended; call before add_task.
  void add_predecessor(AbstractTask& other);
  // Registers task with this (running) task as father.
  void add_task(std::unique_ptr<AbstractTask> task);

  // Tie-break of equal priorities: true when a ranks below b.
  static bool compare(const TaskNode& a, const TaskNode& b);

  AbstractMachineGlobalData& get_machine() const { return machine; }
  const std::shared_ptr<TaskNode>& get_node() const { return node; }
  void set_node(std::shared_ptr<TaskNode> task_node) { node = std::move(task_node); }
  int64_t get_number_of_predecessors() const { return number_of_predecessors; }
  const std::vector<AbstractTask*>& get_successors() const { return successors; }
  AbstractTaskInfo* get_task_info() const { return task_info.get(); }

 protected:
  AbstractMachineGlobalData& machine;          // machine the task belongs to
  std::shared_ptr<TaskNode> node;              // empty until registered
  std::unique_ptr<AbstractTaskInfo> task_info;  // set by the derived constructor
  int64_t number_of_predecessors = 0;          // declared with add_predecessor
  std::vector<AbstractTask*> successors;       // tasks waiting for this one, not owned
};

}  // namespace treesearch
