#include "mip/sub_mip_frame.h"

#include <cstdio>

namespace ulmora {

std::vector<double> sub_mip_priority(const UlmoraTask& task) {
  return {static_cast<double>(task.get_task_info().restart_id), -1.0};
}

std::string heuristic_extra_info(const UlmoraTask& task, const treesearch::TaskDynamicData& data,
                                 const std::string& name) {
  char value[64];
  std::snprintf(value, sizeof(value), "%f",
                static_cast<const UlmoraTask::DynamicData&>(data).get_best_solution_value());
  return "{\"ROOT_ID\": " + std::to_string(task.get_task_info().root_id) +
         ", \"RESTART_ID\": " + std::to_string(task.get_task_info().restart_id) + ", \"SOLUTION_VALUE\": \"" +
         value + "\", \"TYPE\": \"HEURISTIC\", \"NAME\": \"" + name + "\"}";
}

}  // namespace ulmora
