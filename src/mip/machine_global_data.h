// The task machine of the parallel mixed-integer search, bound to the user's
// context: the roots of the search, the per-stamp record of what the tasks
// reported and its carry-over, the task queue, the debug log and reference
// solution, and the state of the progress table.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/context.h"
#include "treesearch/abstract_node.h"
#include "treesearch/local_node_manager.h"
#include "treesearch/machine.h"
#include "treesearch/task_manager.h"
#include "mip/cut.h"
#include "mip/node.h"
#include "mip/ulmora_nlp_statistics.h"

struct cJSON;

namespace ulmora {

class Solution;
class MachineGlobalData;

// Counters of one cut family over the search.
struct CutInfo {
  int64_t root_generated = 0;
  int64_t root_added = 0;
  int64_t root_in = 0;
  int64_t root_active = 0;
  int64_t root_active_end = 0;
  int64_t tree_generated = 0;
  int64_t tree_added = 0;
  int64_t tree_in = 0;
  int64_t tree_active = 0;
  double total = 0.0;  // summed, never printed
  CutInfo& operator+=(const CutInfo& other);
  // Adds "RootGenerated", "RootAdded", "RootActive", "RootActiveEnd",
  // "TreeGenerated", "TreeAdded" and "TreeActive" to object.
  void to_json(cJSON* object) const;
};

// Strict order of cut sets: more entries first, then lower bound, upper
// bound, indices and coefficients. A NaN differs from everything and never
// comes first.
struct CutCompare {
  bool operator()(const std::shared_ptr<const Cut>& a, const std::shared_ptr<const Cut>& b) const;
};
using CutSet = std::set<std::shared_ptr<const Cut>, CutCompare>;

// Task queue of the search: one slot each for a pending RENS and RINS task,
// best-first for the rest, and a gate holding restarted roots back.
class MachineTaskManager : public treesearch::AbstractMachineTaskManager {
 public:
  explicit MachineTaskManager(MachineGlobalData& machine);
  ~MachineTaskManager() override;
  int64_t get_number_of_tasks() override;
  void add_task(std::unique_ptr<treesearch::AbstractTask> task) override;
  std::unique_ptr<treesearch::AbstractTask> pop_best_task() override;
  // While set, no task waits for an earlier restart stage.
  void set_gate_open(bool open) { gate_open = open; }

 private:
  // Puts task into a slot. A task released at a later advance replaces the
  // held one; of two released at the same advance, which arrive in no fixed
  // order, the one the best-first order ranks first stays.
  void fill_slot(std::unique_ptr<treesearch::AbstractTask>& slot, int64_t& slot_stamp,
                 std::unique_ptr<treesearch::AbstractTask> task);

  MachineGlobalData& machine;                         // the machine owning the manager
  int64_t pop_count = 0;                              // calls of pop_best_task
  int64_t last_rens_pop = -99999;                     // pop_count when the RENS slot was drawn
  int64_t last_rins_pop = -99999;                     // likewise for RINS
  std::unique_ptr<treesearch::AbstractTask> rens_task;  // pending RENS task, owned
  std::unique_ptr<treesearch::AbstractTask> rins_task;  // pending RINS task, owned
  int64_t rens_stamp = -1;                            // stamp at which rens_task was released
  int64_t rins_stamp = -1;                            // likewise for rins_task
  treesearch::BfsMachineTaskManager queue;            // every other task
  bool gate_open = false;                             // restart gate lifted (stalled machine)
};

class MachineGlobalData : public treesearch::AbstractMachineGlobalData {
 public:
  struct Parameters : treesearch::AbstractMachineGlobalData::Parameters {
    Parameters() {
      maximum_number_of_tasks_per_time_stamp = 8;
      time_limit = std::numeric_limits<double>::infinity();
      number_of_threads = 1;
    }
    int64_t number_of_multistart_threads = 1;  // ms_numthreads of every child
    // Makes the task queued first, at construction; empty: none (a machine
    // whose tasks the caller queues). A solve sets node processing's.
    std::function<std::unique_ptr<treesearch::AbstractTask>(MachineGlobalData& machine)> initial_task;
  };

  // Counters of the tree of one root.
  struct BranchAndBoundInfo {
    int64_t processed_nodes = 0;
    int64_t open_nodes = 0;  // created, not yet processed
    int64_t max_depth = 0;
    int64_t restart_stage = -1;  // -1 before the root exists
  };

  // Time used, calls and successes of one heuristic.
  struct HeuristicStatistics {
    double time = 0.0;
    int64_t calls = 0;
    int64_t successes = 0;
  };

  // Index into heuristic_statistics.
  enum Heuristic : int {
    FeasibilityPump = 0,
    Mpec,
    Misqp,
    Rounding,
    FractionalDiving,
    VectorlengthDiving,
    CoefficientDiving,
    GuidedDiving,
    LineSearchDiving,
    Rens,
    Rins,
    LocalBranching,
    Mutation,
    Crossover,
    LocalSearch,
    NumberOfHeuristics
  };

  // What the tasks reported to one stamp; merge_time_stamp_datas carries it
  // into the next stamp in an order-independent way.
  struct TimeStampData : treesearch::AbstractTimeStampData {
    TimeStampData(MachineGlobalData& machine, size_t number_of_variables);
    ~TimeStampData() override;

    bool out_of_memory = false;
    bool evaluation_failed = false;  // some node relaxation ended in an evaluation error
    std::vector<std::shared_ptr<treesearch::AbstractNode>> finished_nodes;  // reported here; not carried
    // (node, bound) set by the node's tasks, given to the node when the clock
    // reaches this stamp; not carried.
    std::vector<std::pair<std::shared_ptr<treesearch::AbstractNode>, double>> node_bounds;
    // (node, entries of its cut list) when a task of the node ended; given
    // to the node like node_bounds.
    std::vector<std::pair<std::shared_ptr<treesearch::AbstractNode>, int64_t>> node_cut_rounds;
    std::vector<VariablePseudoCostInformation> pseudo_costs;                 // one per variable
    CutSet root_cuts;    // found at roots; offered again to every cut round, applied to no child
    CutSet global_cuts;  // applied to every child context
    CutSet lazy_constraints;  // rows of the user's lazy-constraint callback
    double lazy_constraint_time = 0.0;
    double node_maximum = -1.0;  // work budget of a stamp; -1: none yet
    UlmoraNlpStatistics statistics;  // all sub-solves
    bool has_last_node_value = false;  // a node task reported here; not carried
    double last_node_value = 0.0;
    int64_t root_cut_rounds = 0;
    int64_t root_cut_lp_solves = 0;
    int64_t tree_cut_lp_solves = 0;
    double node_time = 0.0;  // seconds in node tasks
    double child_setup_time = 0.0;  // seconds building and freeing node relaxation contexts
    double cut_round_time = 0.0;    // seconds in cut rounds (heuristics run as tasks of their own)
    double strong_branching_time = 0.0;
    int64_t strong_branching_evaluations = 0;
    std::vector<BranchAndBoundInfo> branch_and_bound_infos;  // one per root index
    std::array<CutInfo, kNumberOfCutTypes> cut_infos;        // by CutType
    std::array<HeuristicStatistics, NumberOfHeuristics> heuristic_statistics;
  };

  // Opens the debug log, reads the reference solutions named in the debug
  // options (throws what their readers throw) and queues the initial task
  // of the parameters when they have one.
  MachineGlobalData(UM_context* ctx, const Parameters& parameters);
  ~MachineGlobalData() override;

  std::unique_ptr<treesearch::AbstractMachineTaskManager> create_task_manager() override;
  std::unique_ptr<treesearch::AbstractTimeStampData> new_time_stamp_data() override;
  void merge_time_stamp_datas() override;
  // Publishes bound, gaps and incumbent, writes the JSON series, calls the
  // user's node callback, decides the end and prints the progress tables.
  void time_stamp_change_callback() override;
  // Draws past the restart gate: the tree a task waits for can no longer
  // move when nothing runs.
  bool draw_when_stalled() override;

  TimeStampData& get_current_time_stamp_data();
  TimeStampData& get_time_stamp_data(int64_t time_stamp);

  // The user's context: sizes, types, bounds, tolerances and goal of the model.
  UM_context* get_context() const { return ctx_; }
  // Held around every evaluation on the user's context. Workers share that
  // context, and its counters and scratch arrays are not safe for concurrent
  // evaluations, whatever concurrent_evals says.
  std::mutex& get_evaluation_mutex() { return evaluation_mutex_; }
  // The machine's mutex, for callers of get_root.
  std::mutex& get_mutex() const { return mutex_; }

  // A new root node at roots[root_index][restart_index]; takes the mutex.
  std::shared_ptr<treesearch::AbstractNode> create_root(long root_index, long restart_index);
  // The node in that slot; the caller holds the mutex.
  std::shared_ptr<treesearch::AbstractNode> get_root(long root_index, long restart_index) const;
  // A depth-first manager holding only node; every node added below it is set aside.
  std::unique_ptr<treesearch::DfsLocalNodeManager> create_node_manager(
      const std::shared_ptr<treesearch::AbstractNode>& node) const;
  // Appends text to the debug log, when it is open.
  void add_debug(const std::stringstream& text);

  // Known solutions from debug files; throw treesearch::FileOpenError for a
  // file that cannot be opened and std::runtime_error naming the file (and
  // line) for one that cannot be read.
  std::shared_ptr<Solution> read_miplib_solution(std::string path);
  std::shared_ptr<Solution> read_ulmora_solution(std::string path);

  Parameters parameters;                        // the solve's machine parameters
  std::shared_ptr<Solution> reference_solution;  // debug reference point; may be empty
  // roots[r][k]: root of root index r at restart index k; empty until made.
  std::vector<std::vector<std::shared_ptr<treesearch::AbstractNode>>> roots;
  int return_code = 0;  // -504 once the user's node callback asked to stop, -500 once it failed
  int64_t debug = 0;    // 1 writes the debug log
  std::ofstream debug_log;
  int64_t bound_record_count = 0;     // "Bound%ld" records written
  int64_t solution_record_count = 0;  // "Solution%ld" records written
  double last_bound = 0.0;            // best bound published by the previous progress call
  int32_t table_section = 0;          // progress table open (0 none)
  int64_t last_cut_count = 0;         // cuts shown in the next cutting-plane line
  std::shared_ptr<treesearch::AbstractSolution> best_solution;  // incumbent of the previous progress call
  int64_t line_interval = 1;          // spacing of the regular progress lines
  int64_t next_line_node_count = 0;
  int64_t next_line_stamp_count = 0;
  int64_t stamp_change_count = 0;     // calls of time_stamp_change_callback
  bool evaluation_warning_checked = false;

 private:
  void print_headers(int32_t section);

  UM_context* ctx_;              // the user's context, not owned
  std::mutex evaluation_mutex_;  // serialises evaluations on ctx_
};

}  // namespace ulmora
