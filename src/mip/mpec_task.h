// Heuristic task that solves a node's model once more with its binaries
// turned into complementarity constraints, from the node's relaxation point.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "mip/ulmora_task.h"

namespace ulmora {

class MpecTask : public UlmoraTask {
 public:
  // relaxation: a solved context of the same model; only read here.
  MpecTask(const UlmoraTask& parent, std::shared_ptr<treesearch::AbstractNode> node, int64_t index,
           UM_context* relaxation);
  int64_t get_targeted_time_stamp() const override { return 2; }
  std::vector<double> get_priority() const override;
  std::string get_string_id() const override { return string_id; }
  std::string get_extra_info(const treesearch::TaskDynamicData& data) const override;
  void run() override;

  std::string string_id;              // parent's id + "_mpec"
  std::vector<double> initial_point;  // the relaxation point, one value per variable
};

}  // namespace ulmora
