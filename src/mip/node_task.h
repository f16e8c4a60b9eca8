// The task that processes one node of the nonlinear branch and bound for one
// cutting-plane round, its results record, and the point check shared by
// every task that records a solution built from a bare point.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/context.h"
#include "mip/branching.h"
#include "mip/cut.h"
#include "mip/machine_global_data.h"
#include "mip/node.h"
#include "mip/rounding.h"
#include "mip/solution.h"
#include "mip/ulmora_task.h"

class OsiSolverInterface;

namespace ulmora {

// What one node task found and counted, merged at its targeted stamp.
class NodeTaskDynamicData : public UlmoraTask::DynamicData {
 public:
  explicit NodeTaskDynamicData(UlmoraTask& task_in) : DynamicData(task_in) {}
  NodeTaskDynamicData(const NodeTaskDynamicData&) = default;
  ~NodeTaskDynamicData() override = default;

  bool out_of_memory = false;         // the relaxation solve ran out of memory
  bool evaluation_failed = false;     // the relaxation ended in an evaluation error
  double root_relaxation_work = -1.0;  // work of the first root relaxation solve; becomes the stamp budget
  int64_t root_cut_rounds = 0;
  int64_t root_cut_countings = 0;
  int64_t cut_countings = 0;
  double relaxation_time = 0.0;  // seconds of the node's relaxation solves
  double child_setup_time = 0.0;  // seconds building and freeing the node's relaxation contexts
  double cut_round_time = 0.0;    // seconds in cut rounds (heuristics run as tasks of their own)
  int64_t rounding_calls = 0;
  int64_t rounding_successes = 0;
  double rounding_time = 0.0;
  int64_t number_of_children = 0;  // children created by the task
  bool node_processed = true;      // the task ends the processing of its node
  bool restart_triggered = false;  // the task asks its root's tree to restart
  bool domain_partly_unsearched = false;  // the decisions cover only part of the node's domain
  bool node_bound_set = false;  // the task moved its node's bound to node_bound
  double node_bound = 0.0;      // the node's bound after the task; the node takes it at the targeted stamp
  int64_t cut_rounds = 0;       // entries of the node's cut list when the task ended
  std::array<CutInfo, kNumberOfCutTypes> cut_infos{};                 // per cut family
  std::vector<std::shared_ptr<const Cut>> root_cuts;                  // cuts found at the root
  std::vector<std::shared_ptr<const Cut>> global_cuts;                // cuts for the stamp's global set
  double lazy_callback_time = 0.0;                                    // the task's own lazy callback calls
  std::vector<VariablePseudoCostInformation> pseudo_costs;            // one per user variable
};

// User data of the multistart process callback of a root relaxation.
struct MsProcessCallbackUserParams {
  MsProcessCallbackUserParams(MachineGlobalData& global_data_in, NodeTaskDynamicData& data_in)
      : global_data(global_data_in), data(data_in) {}
  MachineGlobalData& global_data;
  NodeTaskDynamicData& data;
  bool print = false;  // one progress row per local solve
  std::mutex mutex;    // guards data.solutions and the fields below
  int failure_code = 0;         // first failure inside the callback, 0 without
  std::string failure_message;  // its text
};

// Multistart process callback of a root relaxation: records the local
// solution as "MS", stops the multistart when the search ends.
int ms_process_callback(UM_context* local, const double* x, const double* lambda, void* user_params);

// Whether a point given from outside the search (start points, multistart
// points) may be recorded: with a lazy-constraint callback set, the callback
// sees the point on a child context and must add no row the point violates.
bool accept_point_with_lazy_constraints(UlmoraTask::DynamicData& data, const std::vector<double>& x);

// Whether a first-stage tree asks for a restart: more than 100 open nodes
// and fewer fractional integer variables at its root than a quarter of the
// processed nodes.
bool restart_is_triggered(int64_t restart_id, int64_t open_nodes, int64_t processed_nodes, int64_t fractional);

class NodeTask : public UlmoraTask {
 public:
  NodeTask(const UlmoraTask& parent, const std::shared_ptr<treesearch::AbstractNode>& node, long cutting_plane_round,
           const double* warm_start);
  ~NodeTask() override = default;

  std::unique_ptr<treesearch::TaskDynamicData> new_dynamic_data() override;
  std::vector<double> get_priority() const override;
  int64_t get_targeted_time_stamp() const override;
  std::string get_string_id() const override;
  std::string get_extra_info(const treesearch::TaskDynamicData& data) const override;
  void run() override;

  // The node's bound as this task leaves it. A new value stays in data
  // until the clock reaches the task's targeted stamp: a bound written while
  // the task runs would reach the search's end test at a stamp chosen by
  // timing.
  void set_node_bound(NodeTaskDynamicData& data, double bound) const;
  double get_node_bound(const NodeTaskDynamicData& data) const;

  const NodeNLPBB* get_root_node() const;
  bool is_root() const { return !get_node()->father; }
  // Objective value that a node's bound must beat (+inf minimising without
  // incumbent or cutoff).
  double compute_cutoff(UM_context* user, const Solution* incumbent) const;
  // Integer values of a feasible relaxation point outside K's bounds: within
  // the sub-problem's feastolabs they are clamped to the bound, beyond it a
  // std::logic_error is thrown.
  void check_feasible_solution_bounds(UM_context* k) const;
  bool is_relaxation_solution_integral(UM_context* k) const;
  // Records on the node the integer variables of the solved linear context
  // that the reduced costs fix at their bound against cutoff.
  void reduced_costs_fixing_lp(UM_context* context, double cutoff);
  BranchingDecisions compute_branching_decisions(NodeTaskDynamicData& data, UM_context* k);
  void create_children(NodeTaskDynamicData& data, BranchingDecisions& decisions);
  // One cutting-plane round on the solved relaxation k with its linear
  // relaxation o (may be null); c is the node's current cut list. True when
  // the node's processing by this task ends here (a follow-up round was
  // queued, or probing proved the node infeasible).
  bool run_cutting_planes(NodeTaskDynamicData& data, UM_context* k, OsiSolverInterface* o, bool two_step_mir,
                          std::vector<std::shared_ptr<const Cut>>& c, Solution*& best);
  // Cut upkeep of the node's relaxation k, whose last constraints are c.
  void count_cuts(NodeTaskDynamicData& data, UM_context* k, const std::vector<std::shared_ptr<const Cut>>& c);
  void remove_inactive_cuts(UM_context* k, std::vector<std::shared_ptr<const Cut>>& c);
  // Debug stop: std::logic_error when the reference solution violates cut.
  void check_cut(const Cut& cut);
  // Rounds the relaxation point of node_context (the node's solved
  // relaxation) by rule and checks the candidate as mip_rounding says: by
  // its own feasibility, or by a solve with the integer variables fixed.
  // The solution recorded in results, or empty.
  std::shared_ptr<treesearch::AbstractSolution> heuristic_rounding(NodeTaskDynamicData& results,
                                                                   UM_context* node_context, RoundingRule rule);
  // Launches the primal heuristic tasks of the node from its solved
  // relaxation c, with incumbent the task's current best solution (may be
  // null); flag: true from the node's main processing, false after an
  // accepted cutting-plane round.
  void run_heuristics(NodeTaskDynamicData& data, UM_context* c, Solution*& incumbent, bool flag);
  // Merges the results at the targeted stamp; called once per run.
  void finish(const NodeTaskDynamicData& data);
  void update_targeted_time_stamp_data(const NodeTaskDynamicData& data,
                                       treesearch::AbstractTimeStampData& stamp) const;

  std::vector<double> warm_start;  // start point of the relaxation, one per user variable; may be empty
};

}  // namespace ulmora
