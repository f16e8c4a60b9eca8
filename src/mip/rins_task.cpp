/*
 * Searches a small sub-MIP in which the integers that agree between relaxation and incumbent are
 * fixed. The constructor copies both points, so neither source is needed later. At run time the
 * incumbent drives the fixings and the relaxation point is the start, while run_sub_mip does the
 * search.
 */
#include "mip/rins_task.h"

#include <cmath>

#include "mip/node.h"
#include "mip/rens_task.h"
#include "mip/sub_mip_frame.h"
#include "mip/utils.h"

namespace ulmora {

RinsTask::RinsTask(const UlmoraTask& parent, std::shared_ptr<treesearch::AbstractNode> node_in, int64_t index,
                   UM_context* relaxation, const double* incumbent)
    : UlmoraTask(parent, std::move(node_in), index),
      string_id(parent.get_string_id() + "_rins"),
      incumbent_point(ulmora::copy(relaxation, incumbent)),
      relaxation_point(ulmora::copy(relaxation, relaxation->x)) {
  get_task_info().is_rins_task = true;
}

std::vector<double> RinsTask::get_priority() const { return sub_mip_priority(*this); }

std::string RinsTask::get_extra_info(const treesearch::TaskDynamicData& data) const {
  return heuristic_extra_info(*this, data, "RINS");
}

void rins_fix_variables(const UM_context* user, UM_context* child, const double* incumbent) {
  for (int i = 0; i < child->n; ++i) {
    if (!is_binary_or_integer(user, i)) continue;
    // The child's own values: those of the context it was copied from.
    const double v = child->x[i];
    const double r = std::round(v);
    const double s = std::round(incumbent[i]);
    // Rounding the incumbent absorbs its tolerance: v = 2.996 with incumbent 3.0000001 gives r = s
    // = 3 and a fixing, with incumbent 2 the variable stays free. Both bounds are overwritten, not
    // intersected as in rens_fix_variables.
    if (std::fabs(v - r) <= 0.01 && r == s) child->xLoBnds[i] = child->xUpBnds[i] = s;
  }
}

void RinsTask::run() {
  const UM_context* user = get_global_data().get_context();
  SubMipSearch search;
  search.tag = "RINS";
  search.cutoff_message = "Failed to set cutoff in RINS.";
  search.statistic = MachineGlobalData::Rins;
  search.best_every_pass = true;
  search.neighbourhood = [&](UM_context* child) { rins_fix_variables(user, child, incumbent_point.get()); };
  search.initial_point = [&]() -> const double* { return relaxation_point.get(); };
  // Same options as RENS; only the node limit comes from this task's own member.
  search.options = [&](UM_context* child) { set_rens_rins_options(user, child, maximum_number_of_nodes); };
  run_sub_mip(*this, search);
}

}  // namespace ulmora
