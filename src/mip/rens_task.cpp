#include "mip/rens_task.h"

#include "mip/improvement_heuristics.h"
#include "mip/sub_mip_frame.h"
#include "mip/utils.h"

namespace ulmora {

RensTask::RensTask(const UlmoraTask& parent, std::shared_ptr<treesearch::AbstractNode> node, int64_t index,
                   UM_context* relaxation)
    : UlmoraTask(parent, std::move(node), index),
      string_id(parent.get_string_id() + "_rens"),
      relaxation_point(ulmora::copy(relaxation, relaxation->x)) {
  get_task_info().is_rens_task = true;
}

std::vector<double> RensTask::get_priority() const { return sub_mip_priority(*this); }

std::string RensTask::get_extra_info(const treesearch::TaskDynamicData& data) const {
  return heuristic_extra_info(*this, data, "RENS");
}

void RensTask::run() { end_unavailable_task(*this, "The RENS heuristic"); }

}  // namespace ulmora
