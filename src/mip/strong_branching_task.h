// The tasks of strong branching at one node: one evaluation task per
// candidate solves its two children, and the strong-branching task, which
// runs once every evaluation has ended, branches the node from the results.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "mip/machine_global_data.h"
#include "mip/node.h"
#include "mip/strong_branching.h"
#include "mip/ulmora_task.h"

namespace ulmora {

class StrongBranchingTask : public UlmoraTask {
 public:
  // Copies the bounds and the relaxation point of ctx (the node's solved
  // context); one result slot per variable of the user's context.
  StrongBranchingTask(const UlmoraTask& parent, const std::shared_ptr<treesearch::AbstractNode>& node,
                      long cutting_plane_round, UM_context* ctx, const std::vector<long>& candidates);
  ~StrongBranchingTask() override = default;

  std::vector<double> get_priority() const override;
  int64_t get_targeted_time_stamp() const override;
  std::string get_string_id() const override;
  std::string get_extra_info(const treesearch::TaskDynamicData& data) const override;
  void run() override;

  StrongBranchingEvaluationResult* get_strong_branching_evaluation_result(long variable);
  // One pseudo-cost sample per direction for each evaluated candidate whose
  // children are both feasible; one record per user variable.
  std::vector<VariablePseudoCostInformation> compute_pseudo_cost_samples() const;
  // The merge at the targeted stamp: results, the node as finished (closed
  // first when it has no decisions, under the machine's lock), the node's
  // new open children and the pseudo-cost samples.
  void update_targeted_time_stamp_data(const DynamicData& data, int64_t number_of_decisions,
                                       const std::vector<VariablePseudoCostInformation>& samples,
                                       treesearch::AbstractTimeStampData& stamp) const;

  std::vector<long> candidates;                          // from reliability branching, in its order
  std::unique_ptr<double[]> lower_bounds;                // node's lower bounds, owned
  std::unique_ptr<double[]> upper_bounds;                // node's upper bounds, owned
  std::unique_ptr<double[]> point;                       // node's relaxation point, owned
  std::shared_ptr<const NodeBasis> basis;                // node's final LP basis for the evaluations, may be null
  std::vector<StrongBranchingEvaluationResult> results;  // one per user variable
};

class StrongBranchingEvaluationTask : public UlmoraTask {
 public:
  StrongBranchingEvaluationTask(const UlmoraTask& parent, const std::shared_ptr<treesearch::AbstractNode>& node,
                                long cutting_plane_round, long variable, StrongBranchingTask& strong_branching_task);
  ~StrongBranchingEvaluationTask() override = default;

  std::vector<double> get_priority() const override;
  int64_t get_targeted_time_stamp() const override;
  std::string get_string_id() const override;
  std::string get_extra_info(const treesearch::TaskDynamicData& data) const override;
  void run() override;

  long variable;                               // the candidate
  StrongBranchingTask& strong_branching_task;  // owner of the result slot; runs after this task
};

}  // namespace ulmora
