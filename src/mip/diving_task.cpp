#include "mip/diving_task.h"

#include "mip/improvement_heuristics.h"
#include "mip/sub_mip_frame.h"
#include "mip/utils.h"

namespace ulmora {

namespace {

const char* diving_tag(int kind) {
  switch (kind) {
    case 4: return "FDIV";
    case 5: return "VDIV";
    case 6: return "CDIV";
    case 7: return "GDIV";
    case 8: return "LDIV";
    default: return "";
  }
}

}  // namespace

DivingTask::DivingTask(const UlmoraTask& parent, const std::shared_ptr<treesearch::AbstractNode>& node, long index,
                       UM_context* C, int kind, const double* guide)
    : UlmoraTask(parent, node, index),
      tag(diving_tag(kind)),
      start_point(ulmora::copy(C, C->x)),
      guide_point(ulmora::copy(C, guide)),
      kind(kind) {}

std::vector<double> DivingTask::get_priority() const { return sub_mip_priority(*this); }

std::string DivingTask::get_string_id() const {
  return std::to_string(get_task_info().root_id) + "_" + std::to_string(get_task_info().restart_id) + "_" +
         get_abstract_node()->get_string_id() + "_" + std::to_string(cutting_plane_round) + "_" + tag;
}

std::string DivingTask::get_extra_info(const treesearch::TaskDynamicData& data) const {
  return heuristic_extra_info(*this, data, tag);
}

void DivingTask::run() { end_unavailable_task(*this, "The diving heuristic"); }

}  // namespace ulmora
