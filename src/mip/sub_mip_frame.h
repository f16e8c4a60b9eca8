// What the heuristic tasks that search a neighbourhood on a child context
// share: priority, JSON description, option ids, the cutoff rule and the
// run itself (build the child, restrict it, solve, recheck lazy rows,
// record the incumbent, count the call).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "mip/heuristic_schedule.h"
#include "mip/machine_global_data.h"
#include "mip/solution.h"
#include "mip/ulmora_task.h"
#include "treesearch/abstract_task.h"
#include "treesearch/solution_pool.h"

namespace ulmora {

// Ids of the options the sub-MIPs set.
enum SubMipOptionId : int {
  kOptMipBranchrule = 2002,
  kOptMipSelectrule = 2003,
  kOptMipKnapsack = 2016,
  kOptMipRounding = 2017,
  kOptMipRootalg = 2018,
  kOptMipTerminate = 2020,
  kOptMipMaxnodes = 2021,
  kOptMipZerohalf = 2036,
  kOptMipMir = 2037,
  kOptMipClique = 2038,
  kOptMipHeuristicFeaspump = 2040,
  kOptMipHeuristicMpec = 2041,
  kOptMipHeuristicDiving = 2042,
  kOptMipCutoff = 2044,
  kOptMipHeuristicLns = 2045,
  kOptMipHeuristicMisqp = 2049,
  kOptMipRestart = 2050,
  kOptMipGomory = 2051,
};

// {restart id, -1}: heuristic tasks come after the node tasks of their tree.
std::vector<double> sub_mip_priority(const UlmoraTask& task);

// Sets the child's mip_cutoff to the best solution's objective when the
// child has no finite cutoff yet or the solution beats it; nothing without
// a best solution. set_double_param is the setter (UM_set_double_param
// outside tests); a failure throws std::runtime_error(message).
void apply_sub_mip_cutoff(UM_context* child, const Solution* best, const char* message,
                          int (*set_double_param)(UM_context*, int, double) = nullptr);

// One kind of neighbourhood search.
struct SubMipSearch {
  std::string tag;                                 // solution tag
  const char* cutoff_message = "";                 // thrown when the cutoff cannot be set
  MachineGlobalData::Heuristic statistic{};        // statistics entry of the kind
  bool best_every_pass = false;                    // take the pool's best again in every pass
  std::function<void(UM_context*)> neighbourhood;  // restricts a new child
  std::function<const double*()> initial_point;    // start of the sub-MIP
  std::function<void(UM_context*)> options;        // options of the sub-MIP
};

// Runs search on new children until the user's lazy-constraint callback
// adds no row, records the child's incumbent and merges the results into
// the targeted stamp. Throws std::runtime_error on failure; the child still
// held is freed on the way out.
void run_sub_mip(UlmoraTask& task, const SubMipSearch& search);

}  // namespace ulmora
