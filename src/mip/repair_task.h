// Heuristic task that repairs the user's MIP start point: the point
// rounded, the integers fixed there and the continuous rest solved.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mip/ulmora_task.h"

namespace ulmora {

class RepairTask : public UlmoraTask {
 public:
  // point: one value per variable of the user's model; copied.
  RepairTask(const UlmoraTask& parent, const double* point);
  int64_t get_targeted_time_stamp() const override { return 2; }
  std::vector<double> get_priority() const override;
  std::string get_string_id() const override { return "repair"; }
  std::string get_extra_info(const treesearch::TaskDynamicData& data) const override;
  void run() override;

  std::vector<double> point_to_repair;  // the user's MIP start point
};

}  // namespace ulmora
