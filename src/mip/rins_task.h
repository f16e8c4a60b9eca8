// RINS sub-MIP task: fixes the integer variables on which the relaxation
// and an incumbent agree and searches the rest as a small sub-MIP.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "mip/ulmora_task.h"

namespace ulmora {

class RinsTask : public UlmoraTask {
 public:
  // relaxation: the node's solved relaxation context; incumbent: one value
  // per variable of it. Neither is kept.
  RinsTask(const UlmoraTask& parent, std::shared_ptr<treesearch::AbstractNode> node, int64_t index,
           UM_context* relaxation, const double* incumbent);
  ~RinsTask() override = default;

  std::vector<double> get_priority() const override;
  int64_t get_targeted_time_stamp() const override { return 2; }
  std::string get_string_id() const override { return string_id; }
  std::string get_extra_info(const treesearch::TaskDynamicData& data) const override;
  void run() override;

  std::string string_id;                        // parent's id + "_rins"
  std::unique_ptr<double[]> incumbent_point;   // one value per variable; owned
  std::unique_ptr<double[]> relaxation_point;  // the sub-MIP's start, one per variable; owned
  int64_t maximum_number_of_nodes = 2;          // node limit of the sub-MIP
};

// Fixes every integer or binary variable of child whose own value lies
// within 0.01 of an integer that the rounded incumbent value equals.
void rins_fix_variables(const UM_context* user, UM_context* child, const double* incumbent);

}  // namespace ulmora
