// Base of every task of the mixed-integer search, with the solver's
// scheduling record.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>

#include "treesearch/abstract_task.h"

namespace ulmora {

class UlmoraTask : public treesearch::AbstractTask {
 public:
  class TaskInfo : public treesearch::AbstractTask::AbstractTaskInfo {
   public:
    int64_t root_id = -1;       // root the task descends from
    int64_t restart_id = -1;    // restart index of that root
    bool is_rens_task = false;  // kept in the task manager's RENS slot
    bool is_rins_task = false;  // kept in the RINS slot
    std::ofstream log;          // log of the task's sub-solves
  };

  explicit UlmoraTask(treesearch::AbstractMachineGlobalData& machine);
  std::unique_ptr<treesearch::AbstractTask::AbstractTaskInfo> new_task_info() override {
    return std::make_unique<TaskInfo>();
  }
  TaskInfo& get_ulmora_task_info() const { return static_cast<TaskInfo&>(*task_info); }
};

}  // namespace ulmora
