/*
 * Searches the neighbourhood of a node's relaxation point as a small sub-MIP. The constructor
 * copies the point, so the task does not depend on the relaxation context afterwards. run() only
 * describes the search in a SubMipSearch, with callbacks for the fixings, the start point and the
 * options, and run_sub_mip carries it out. The option set is shared with the RINS task.
 */
#include "mip/rens_task.h"

#include <algorithm>
#include <cmath>

#include "core/option_values.h"
#include "mip/node.h"
#include "mip/sub_mip_frame.h"
#include "mip/utils.h"
#include "ulmora.h"

namespace ulmora {

RensTask::RensTask(const UlmoraTask& parent, std::shared_ptr<treesearch::AbstractNode> node_in, int64_t index,
                   UM_context* relaxation)
    : UlmoraTask(parent, std::move(node_in), index),
      string_id(parent.get_string_id() + "_rens"),
      relaxation_point(ulmora::copy(relaxation, relaxation->x)) {
  get_task_info().is_rens_task = true;
}

std::vector<double> RensTask::get_priority() const { return sub_mip_priority(*this); }

std::string RensTask::get_extra_info(const treesearch::TaskDynamicData& data) const {
  return heuristic_extra_info(*this, data, "RENS");
}

// An integer is near when both roundings meet: 2.995 gives floor(3.005) = 3 and ceil(2.985) = 3
// and is fixed at 3, while 2.5 gives 2 and 3 and stays free. max and min let the bounds only
// tighten. Types are read from user, so its variables must be numbered like the child's.
void rens_fix_variables(const UM_context* user, UM_context* child, const double* relaxation) {
  for (int i = 0; i < child->n; ++i) {
    if (!is_binary_or_integer(user, i)) continue;
    const double a = std::floor(relaxation[i] + 0.01);
    const double b = std::ceil(relaxation[i] - 0.01);
    if (a != b) continue;
    child->xLoBnds[i] = std::max(a, child->xLoBnds[i]);
    child->xUpBnds[i] = std::min(b, child->xUpBnds[i]);
  }
}

void set_rens_rins_options(const UM_context* user, UM_context* child, int64_t maximum_number_of_nodes) {
  UM_set_int_param(child, kOptMipBranchrule, opt::mip_branchrule::MostFrac);
  UM_set_int_param(child, kOptMipRestart, opt::mip_restart::Off);
  UM_set_int_param(child, kOptMipHeuristicFeaspump, opt::mip_heuristic_feaspump::Off);
  UM_set_int_param(child, kOptMipHeuristicMisqp, opt::mip_heuristic_misqp::Off);
  UM_set_int_param(child, kOptMipMaxnodes, static_cast<int>(maximum_number_of_nodes));
  UM_set_int_param(child, kOptMipTerminate, opt::mip_terminate::Feasible);
  // The sub-MIP's root is solved with the algorithm the user chose for nodes, not with the one
  // chosen for the root.
  UM_set_int_param(child, kOptMipRootalg, user->mip_nodealg);
  // No RENS or RINS inside: the sub-MIP inherits the user's MIP start, which
  // agrees with its root as much as with the node's, so a RINS around it
  // would start another one at every level without end.
  UM_set_int_param(child, kOptMipHeuristicLns, 0);
}

void RensTask::run() {
  const UM_context* user = get_global_data().get_context();
  SubMipSearch search;
  search.tag = "RENS";
  search.cutoff_message = "Failed to set cutoff in RENS.";
  search.statistic = MachineGlobalData::Rens;
  // The callbacks capture locals and this by reference, so they must not be used after run()
  // returns.
  search.neighbourhood = [&](UM_context* child) { rens_fix_variables(user, child, relaxation_point.get()); };
  search.initial_point = [&]() -> const double* { return relaxation_point.get(); };
  search.options = [&](UM_context* child) { set_rens_rins_options(user, child, maximum_number_of_nodes); };
  run_sub_mip(*this, search);
}

}  // namespace ulmora
