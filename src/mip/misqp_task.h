// Heuristic task that runs the mixed-integer SQP method once on a child of
// the whole model and records the incumbent it finds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "mip/ulmora_task.h"

namespace ulmora {

class MisqpTask : public UlmoraTask {
 public:
  // context: its primal values start the method; null keeps the start point
  // of the user's model. Only read here.
  MisqpTask(const UlmoraTask& parent, std::shared_ptr<treesearch::AbstractNode> node, int64_t index,
            UM_context* context);
  int64_t get_targeted_time_stamp() const override { return 2; }
  std::string get_string_id() const override { return string_id; }
  std::string get_extra_info(const treesearch::TaskDynamicData& data) const override;
  void run() override;

  std::string string_id;              // parent's id + "_misqp"
  std::vector<double> initial_point;  // start point, one value per variable; empty without context
};

}  // namespace ulmora
