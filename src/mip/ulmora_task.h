// Base of every task of the mixed-integer search: its node, its scheduling
// record and its results record, and the check of the user's lazy
// constraints after a sub-solve.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <vector>

#include "core/context.h"
#include "mip/cut.h"
#include "mip/machine_global_data.h"
#include "mip/node.h"
#include "mip/ulmora_nlp_statistics.h"
#include "treesearch/abstract_task.h"
#include "treesearch/solution_pool.h"

namespace ulmora {

class UlmoraTask : public treesearch::AbstractTask {
 public:
  class TaskInfo : public treesearch::AbstractTask::AbstractTaskInfo {
   public:
    int64_t root_id = -1;       // root the task descends from
    int64_t restart_id = -1;    // restart index of that root
    bool is_rens_task = false;  // kept in the task manager's RENS slot
    bool is_rins_task = false;  // kept in the RINS slot
    std::ofstream log;          // log of the task's sub-solves; closed with the task
  };

  // Results of one run, merged into the targeted stamp when the task ends.
  class DynamicData : public treesearch::TaskDynamicData {
   public:
    explicit DynamicData(UlmoraTask& task);
    ~DynamicData() override = default;

    // Adds the statistics of the last solve of a child context; a child
    // that ran out of memory throws std::bad_alloc, and one that a user
    // routine stopped (-504) or failed in (-500) ends the search with that
    // code (UlmFatal).
    void update_from(UM_context* child);
    // The user's new-point routine returned rc: a negative value stops the
    // task's sub-solves and, through update_from, the search. Any thread.
    void note_new_point_result(int rc);
    // The code a user routine ended the task with, 0 while none did.
    int routine_stop() const { return routine_stop_.code.load(); }
    // Folds the results into a stamp's data; order-independent.
    void merge_into(MachineGlobalData::TimeStampData& data) const;
    // Best objective of solutions by the goal; +inf (minimising) or -inf
    // (maximising) without any.
    double get_best_solution_value() const;
    // Whether a solution beats the best one of the start stamp's pool (any
    // does when that pool is empty).
    bool has_improved_best_solution() const;
    double get_elapsed_time() const;
    // The start stamp's data and the machine.
    const MachineGlobalData::TimeStampData& start_data() const;
    MachineGlobalData& machine() const;

    UlmoraTask* task;                 // the task, not owned
    UlmoraNlpStatistics statistics;   // summed over the task's sub-solves
    std::vector<std::shared_ptr<const Cut>> lazy_cuts;  // rows of the lazy-constraint callback
    double lazy_constraint_time = 0.0;                  // seconds in that callback
    std::chrono::system_clock::time_point start_time;   // origin of get_elapsed_time
    double work = 0.0;                // work counted against the stamp's budget
    bool print_iterations = false;    // children print a progress row per iterate
    bool ignore_work_budget = false;  // children never move the task's target
    bool is_root = false;             // the task's node is a root
    std::vector<std::shared_ptr<treesearch::AbstractSolution>> solutions;  // found by the task

   private:
    // Set from the threads of a sub-solve; a copy of the record keeps it.
    struct StopCode {
      std::atomic<int> code{0};
      StopCode() = default;
      StopCode(const StopCode& o) : code(o.code.load()) {}
      StopCode& operator=(const StopCode& o) {
        code.store(o.code.load());
        return *this;
      }
    };
    StopCode routine_stop_;
  };

  // A child task of parent on node (may be empty) for a cutting-plane round
  // (-2 unset, -1 the father's last round); inherits root and restart ids.
  UlmoraTask(const UlmoraTask& parent, std::shared_ptr<treesearch::AbstractNode> node, int64_t cutting_plane_round);
  // A task without parent task (the initial task).
  explicit UlmoraTask(MachineGlobalData& machine);
  ~UlmoraTask() override = default;

  std::unique_ptr<treesearch::TaskDynamicData> new_dynamic_data() override;
  std::unique_ptr<treesearch::AbstractTask::AbstractTaskInfo> new_task_info() override;

  // The search-tree node (null without one); hides the task-tree accessor
  // of the base, reachable as AbstractTask::get_node.
  NodeNLPBB* get_node() const { return static_cast<NodeNLPBB*>(node_.get()); }
  const std::shared_ptr<treesearch::AbstractNode>& get_abstract_node() const { return node_; }
  TaskInfo& get_task_info() const { return static_cast<TaskInfo&>(*task_info); }
  TaskInfo& get_ulmora_task_info() const { return get_task_info(); }
  MachineGlobalData& get_global_data() const { return static_cast<MachineGlobalData&>(machine); }
  int64_t get_cutting_plane_round() const { return cutting_plane_round; }
  // Reduced-cost fixings the node had when this task was made: the only
  // ones of its own node that the task applies.
  size_t get_node_fixings_seen() const { return node_fixings_seen; }
  // Bound tightenings of its own node likewise.
  size_t get_node_tightenings_seen() const { return node_tightenings_seen; }

 protected:
  std::shared_ptr<treesearch::AbstractNode> node_;  // search-tree node; may be empty
  int64_t cutting_plane_round = -2;                 // round of the node's cuts a child receives
  size_t node_fixings_seen = 0;                     // entries of the node's reduced-cost fixings at construction
  size_t node_tightenings_seen = 0;                 // entries of the node's bound tightenings at construction
};

// What a user routine of the search (lazy constraints, cuts) returned: -504
// ends the search as the user's stop, another negative value as the
// routine's failure (-500, with an "ERROR: " line naming the routine).
void end_on_routine_result(UM_context* user, const char* routine, int rc);

// Row i that the lazy-constraint callback added to child, as a lazy cut;
// null for a row without entries. A row that is not linear ends the task
// with -500 and an "ERROR: " line.
std::shared_ptr<const Cut> lazy_row_cut(UM_context* user, UM_context* child, int i);

// Runs the user's lazy-constraint callback on a solved child. True when the
// child's result stands (not feasible, no callback, or no row added); false
// after turning every added row into a lazy cut of data, when the caller
// must solve again. A callback that removes rows, adds only rows that the
// point already satisfies (the same point would come back for ever), adds
// a row that is not linear or makes a call the solved child refuses ends
// the task with -500 and an "ERROR: " line. Throws std::runtime_error when
// the child cannot be reloaded.
bool check_lazy_constraints(UM_context* user, UM_context* child, int return_code, UlmoraTask::DynamicData& data);

}  // namespace ulmora
