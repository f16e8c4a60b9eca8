// RENS sub-MIP task: fixes the integer variables whose node relaxation value
// is within 0.01 of an integer and searches the rest as a small sub-MIP.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "mip/ulmora_task.h"

namespace ulmora {

class RensTask : public UlmoraTask {
 public:
  // relaxation: the node's solved relaxation context; read only here.
  RensTask(const UlmoraTask& parent, std::shared_ptr<treesearch::AbstractNode> node, int64_t index,
           UM_context* relaxation);
  ~RensTask() override = default;

  std::vector<double> get_priority() const override;
  int64_t get_targeted_time_stamp() const override { return 2; }
  std::string get_string_id() const override { return string_id; }
  std::string get_extra_info(const treesearch::TaskDynamicData& data) const override;
  void run() override;

  std::string string_id;                        // parent's id + "_rens"
  std::unique_ptr<double[]> relaxation_point;  // relaxation values, one per variable; owned
  int64_t maximum_number_of_nodes = 2;          // node limit of the sub-MIP
};

// Fixes every integer or binary variable of child whose relaxation value
// lies within 0.01 of an integer at that integer, intersected with its bounds.
void rens_fix_variables(const UM_context* user, UM_context* child, const double* relaxation);

// The options of the small RENS and RINS sub-MIPs: most-fractional
// branching, no restart, pump, MISQP or neighbourhood searches, two nodes,
// stop at the first integer-feasible point.
void set_rens_rins_options(const UM_context* user, UM_context* child, int64_t maximum_number_of_nodes);

}  // namespace ulmora
