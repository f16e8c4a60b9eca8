// Which primal heuristic tasks a node task launches from its solved
// relaxation (NodeTask::run_heuristics), and the factories of the heuristic
// tasks whose classes live elsewhere.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "mip/build_context.h"
#include "mip/machine_global_data.h"
#include "mip/ulmora_task.h"

namespace ulmora {

// Counts over the variables of a relaxation context that are integer or
// binary in the user's context.
struct ScheduleCounts {
  int64_t integers = 0;     // all of them
  int64_t free = 0;         // not fixed in the relaxation context
  int64_t near = 0;         // free ones within 0.01 of an integer
  int64_t agree = 0;        // near ones whose rounding matches the incumbent's (0 without incumbent)
  int64_t start_agree = 0;  // within mip_integer_tol and rounding like the MIP start (0 without start)
  bool general = false;     // one of them has type 1 (integer, not binary)
};

// Counts of relaxation context c (its point and bounds; types of user);
// incumbent and start are points of user->n values, or null.
ScheduleCounts count_schedule_variables(const UM_context* user, const UM_context* c, const double* incumbent,
                                        const double* start);

// What the schedule decides from, besides the counts.
struct ScheduleInput {
  int64_t position = 0;    // the node task's position in the global start order
  int64_t round = 0;       // the node task's cutting-plane round + 1
  int64_t restart_id = 1;  // of the node task
  bool has_parent = false;  // the node is not a root
  bool flag = true;         // true from the node's main processing, false after a cut round
  bool has_incumbent = false;
  bool has_mip_start = false;
  bool is_lp = false;  // the user's model is linear
  int rounding = 0;    // the user's resolved options
  int feaspump = 0;
  int mpec = 0;
  int localsearch = 0;
  int diving = 0;
  int lns = 0;
  int restart = 0;
  ScheduleCounts counts;
};

enum class HeuristicTaskKind {
  DichotomicUp,    // created only when its check accepts
  DichotomicDown,  // likewise
  FeasibilityPump,
  Mpec,
  LocalSearch,
  Dive,           // with a diver kind
  Rens,
  RinsIncumbent,  // around the incumbent's point
  RinsStart,      // around the user's MIP start
};

// Diver kinds of the dives the schedule launches.
enum DiverKind : int {
  FractionalDiver = 4,
  VectorLengthDiver = 5,
  CoefficientDiver = 6,
  GuidedDiver = 7,
  LineSearchDiver = 8,
};

struct ScheduledTask {
  HeuristicTaskKind kind;
  int diver = 0;  // DiverKind of a dive, 0 otherwise
  bool operator==(const ScheduledTask& o) const { return kind == o.kind && diver == o.diver; }
};

// The tasks, in creation order, that a node task with input launches.
std::vector<ScheduledTask> plan_heuristics(const ScheduleInput& input);

// Factories of the heuristic tasks built in other modules, each called only
// when its option asks for the task.
std::unique_ptr<UlmoraTask> make_feasibility_pump_task(const UlmoraTask& parent,
                                                       const std::shared_ptr<treesearch::AbstractNode>& node,
                                                       int64_t index, const double* point);
// The node's local search, started from the nearest-integer rounding of
// relaxation's point.
std::unique_ptr<UlmoraTask> make_local_search_task(const UlmoraTask& parent, UM_context* relaxation);
// guide: one value per variable, or null.
std::unique_ptr<UlmoraTask> make_diving_task(const UlmoraTask& parent,
                                             const std::shared_ptr<treesearch::AbstractNode>& node, int64_t index,
                                             UM_context* relaxation, int diver, const double* guide);
std::unique_ptr<UlmoraTask> make_rens_task(const UlmoraTask& parent,
                                           const std::shared_ptr<treesearch::AbstractNode>& node, int64_t index,
                                           UM_context* relaxation);
std::unique_ptr<UlmoraTask> make_rins_task(const UlmoraTask& parent,
                                           const std::shared_ptr<treesearch::AbstractNode>& node, int64_t index,
                                           UM_context* relaxation, const double* point);

// What the construction heuristic tasks share.
//
// Frees a child context; throws std::runtime_error "Failed in UM_free" when
// UM_free fails. An empty pointer is left alone.
void free_child(UcPtr& child);
// Builds a child context, lets prepare set it up and solves it; while the
// lazy-constraint callback adds rows, again with a fresh child (the previous
// one freed once its successor is built). judge, when given, turns the
// child and its solve code into the code the callback's check reads.
// Returns that code; child holds the last child.
int solve_child_with_lazy_rows(UM_context* user, UlmoraTask::DynamicData& data, UcPtr& child,
                               const std::function<void(UM_context*)>& prepare,
                               const std::function<int(UM_context*, int)>& judge = nullptr);
// Merges data at task's targeted stamp; unless heuristic is
// NumberOfHeuristics, also counts one call, the elapsed time and a success
// (a solution better than the start pool's best) on that statistics line.
void finish_heuristic_task(const UlmoraTask& task, UlmoraTask::DynamicData& data,
                           MachineGlobalData::Heuristic heuristic);
// {"ROOT_ID": r, "RESTART_ID": s, "SOLUTION_VALUE": "<best, %f>", "TYPE":
// "HEURISTIC", "NAME": "<name>"}
std::string heuristic_extra_info(const UlmoraTask& task, const treesearch::TaskDynamicData& data,
                                 const std::string& name);

}  // namespace ulmora
