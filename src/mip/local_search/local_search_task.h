// The Feasibility Jump local search as a task of the tree search: one run on
// a child context per task, its point handed to the search as "LS".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "mip/local_search/problem.h"
#include "mip/solution.h"
#include "mip/ulmora_task.h"

namespace ulmora {

// Fills an empty view from ctx, its start points drawn in variable order;
// random starts come from the set's initialPointSeed.
void copy_view(Problem& problem, UM_context* ctx);

// One complete run on ctx (a loaded child of the task that owns data): the
// view with the objective cutoff of the start stamp's best solution, the
// solver, and the point it found as a solution tagged "LS". Empty when the
// run found nothing, or its point is infeasible, or the lazy-constraint
// callback cuts it off.
std::shared_ptr<Solution> local_search(UlmoraTask::DynamicData& data, UM_context* ctx,
                                       LocalSearchParameters parameters);

class LocalSearchTask : public UlmoraTask {
 public:
  // A task without node under parent; its id is the parent's followed by
  // "_local_search_" and the set's name.
  LocalSearchTask(const UlmoraTask& parent, LocalSearchParameters parameters);
  ~LocalSearchTask() override = default;

  std::vector<double> get_priority() const override;
  int64_t get_targeted_time_stamp() const override { return 1; }
  std::string get_string_id() const override { return string_id_; }
  std::string get_extra_info(const treesearch::TaskDynamicData& data) const override;
  void run() override;

  const LocalSearchParameters& parameters() const { return parameters_; }

 private:
  std::string string_id_;             // parent's id + "_local_search_" + set name
  LocalSearchParameters parameters_;  // the run's parameters, copied
};

}  // namespace ulmora
