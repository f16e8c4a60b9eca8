// Multistart of the root relaxation inside the tree search: one evaluation
// task per start point solves the continuous relaxation from it, and the
// multistart task turns the best distinct feasible results into roots.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "mip/ulmora_task.h"

namespace ulmora {

// Outcome of one start's relaxation solve.
struct MultiStartEvaluationResult {
  int return_code = 0;        // code of the solve; 0 before it ran
  double objective = 0.0;     // objective of its final point
  std::vector<double> point;  // its final point, one value per user variable; empty before
};

class MultiStartTask : public UlmoraTask {
 public:
  // count: number of start points, one result slot each.
  MultiStartTask(const UlmoraTask& parent, long count);
  ~MultiStartTask() override = default;

  int64_t get_targeted_time_stamp() const override { return 1; }
  std::string get_string_id() const override { return "multi_start"; }
  std::string get_extra_info(const treesearch::TaskDynamicData& data) const override;
  void run() override;

  std::vector<MultiStartEvaluationResult> results;  // slot k written by evaluation k only
};

class MultiStartEvaluationTask : public UlmoraTask {
 public:
  MultiStartEvaluationTask(const UlmoraTask& parent, long start_index, const double* point,
                           MultiStartTask& multistart_task);
  ~MultiStartEvaluationTask() override = default;

  int64_t get_targeted_time_stamp() const override { return 4; }
  std::string get_string_id() const override { return "multi_start_" + std::to_string(start_index); }
  std::string get_extra_info(const treesearch::TaskDynamicData& data) const override;
  void run() override;

  std::unique_ptr<double[]> start_point;  // one value per user variable; owned
  int64_t start_index = 0;                 // slot of the result table
  MultiStartTask& multistart_task;         // collects the result; not owned
};

// The results worth a root: valid and feasible, no duplicate of an earlier
// one within ms_savetol (point and objective), and, when ms_num_to_save is
// set and exceeded, only that many of the best. Start order otherwise.
std::vector<MultiStartEvaluationResult> select_multistart_results(
    const UM_context* user, const std::vector<MultiStartEvaluationResult>& results);

// Whether every start's solve proved its relaxation infeasible (then no
// root is worth searching).
bool all_multistart_results_infeasible(const std::vector<MultiStartEvaluationResult>& results);

// Queues, under parent, the multistart of the root relaxation: one
// evaluation task per start point drawn from the user's ms_seed, and the
// multistart task after them.
void add_multistart_tasks(UlmoraTask& parent);

}  // namespace ulmora
