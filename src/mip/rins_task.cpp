#include "mip/rins_task.h"

#include "mip/improvement_heuristics.h"
#include "mip/sub_mip_frame.h"
#include "mip/utils.h"

namespace ulmora {

RinsTask::RinsTask(const UlmoraTask& parent, std::shared_ptr<treesearch::AbstractNode> node, int64_t index,
                   UM_context* relaxation, const double* incumbent)
    : UlmoraTask(parent, std::move(node), index),
      string_id(parent.get_string_id() + "_rins"),
      incumbent_point(ulmora::copy(relaxation, incumbent)),
      relaxation_point(ulmora::copy(relaxation, relaxation->x)) {
  get_task_info().is_rins_task = true;
}

std::vector<double> RinsTask::get_priority() const { return sub_mip_priority(*this); }

std::string RinsTask::get_extra_info(const treesearch::TaskDynamicData& data) const {
  return heuristic_extra_info(*this, data, "RINS");
}

void RinsTask::run() { end_unavailable_task(*this, "The RINS heuristic"); }

}  // namespace ulmora
