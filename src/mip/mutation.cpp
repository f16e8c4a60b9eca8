/*
 * Builds a sub-MIP in which about half of the integer variables are fixed at a known solution's
 * rounded values, and passes it to run_sub_mip. MutationTask::run describes that search through
 * callbacks. The task's position seeds the draws, so an equal position repeats the same choice of
 * variables.
 */
#include "mip/mutation.h"

#include <cmath>
#include <limits>

#include "mip/local_branching.h"
#include "mip/node.h"
#include "mip/solution.h"
#include "mip/sub_mip_frame.h"

namespace ulmora {

MutationTask::MutationTask(const UlmoraTask& parent, std::shared_ptr<treesearch::AbstractSolution> solution_in)
    : UlmoraTask(parent, nullptr, -1),
      string_id(parent.get_string_id() + "_mutation"),
      solution(std::move(solution_in)) {}

std::vector<double> MutationTask::get_priority() const { return sub_mip_priority(*this); }

std::string MutationTask::get_extra_info(const treesearch::TaskDynamicData& data) const {
  return heuristic_extra_info(*this, data, "MUTATION");
}

int mutation_draw(std::mt19937_64& generator) {
  // Rejecting the top two outputs leaves 2 * (2^63 - 1) equally likely ones.
  constexpr uint64_t kLimit = std::numeric_limits<uint64_t>::max() - 1;
  constexpr uint64_t kHalf = (uint64_t{1} << 63) - 1;
  uint64_t g = generator();
  while (g >= kLimit) g = generator();
  // g is at most 2^64 - 3 here, which is 2 * kHalf - 1, so the quotient is 0 or 1; g = 2^64 - 2
  // would give 2.
  return static_cast<int>(g / kHalf);
}

void mutation_fix_variables(const UM_context* user, UM_context* child, int64_t position, const double* x) {
  std::mt19937_64 generator(static_cast<uint64_t>(position));
  for (int i = 0; i < child->n; ++i) {
    // Continuous variables take no draw; index i must mean the same variable in user, child and x.
    if (!is_binary_or_integer(user, i)) continue;
    if (mutation_draw(generator) == 0) child->xLoBnds[i] = child->xUpBnds[i] = std::round(x[i]);
  }
}

void MutationTask::run() {
  const UM_context* user = get_global_data().get_context();
  const auto& s = static_cast<const Solution&>(*solution);
  const int64_t position = get_global_data().get_task_position(*this);
  SubMipSearch search;
  search.tag = "MUT";
  search.cutoff_message = "Failed to set cutoff in Mutation.";
  search.statistic = MachineGlobalData::Mutation;
  // The callbacks hold references to locals of run, so they must not outlive it.
  search.neighbourhood = [&](UM_context* child) { mutation_fix_variables(user, child, position, s.x.data()); };
  search.initial_point = [&]() -> const double* { return s.x.data(); };
  search.options = [&](UM_context* child) { set_improvement_sub_mip_options(child, maximum_number_of_nodes); };
  run_sub_mip(*this, search);
}

}  // namespace ulmora
