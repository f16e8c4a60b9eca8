#include "mip/feasibility_pump.h"

#include <cstdio>
#include <utility>

#include "mip/improvement_heuristics.h"

namespace ulmora {

FeasibilityPumpTask::FeasibilityPumpTask(const UlmoraTask& parent, std::shared_ptr<treesearch::AbstractNode> node,
                                         int64_t index, const double* point)
    : UlmoraTask(parent, std::move(node), index), string_id(parent.get_string_id() + "_feaspump") {
  if (point != nullptr) relaxation_point.assign(point, point + get_global_data().get_context()->n);
}

std::vector<double> FeasibilityPumpTask::get_priority() const {
  return {static_cast<double>(get_task_info().restart_id), -1.0};
}

std::string FeasibilityPumpTask::get_string_id() const { return string_id; }

std::string FeasibilityPumpTask::get_extra_info(const treesearch::TaskDynamicData& data) const {
  char text[512];
  std::snprintf(text, sizeof(text),
                "{\"ROOT_ID\": %ld, \"RESTART_ID\": %ld, \"SOLUTION_VALUE\": \"%f\", \"TYPE\": \"HEURISTIC\", "
                "\"NAME\": \"FEASIBILITY_PUMP\", \"NUMBER_OF_ITERATIONS\": %ld}",
                static_cast<long>(get_task_info().root_id), static_cast<long>(get_task_info().restart_id),
                static_cast<const DynamicData&>(data).get_best_solution_value(),
                static_cast<long>(number_of_iterations));
  return text;
}

void FeasibilityPumpTask::run() { end_unavailable_task(*this, "The feasibility pump"); }

}  // namespace ulmora
