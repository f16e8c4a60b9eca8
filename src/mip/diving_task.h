// Diving task: a depth-first sub-search from a node with one of the diving
// branching rules, without cuts or other heuristics.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "mip/ulmora_task.h"

namespace ulmora {

class DivingTask : public UlmoraTask {
 public:
  // C: the node's relaxation context (its point starts the dive); kind: the
  // diving rule, 4 to 8; guide: one value per variable, or null.
  DivingTask(const UlmoraTask& parent, const std::shared_ptr<treesearch::AbstractNode>& node, long index,
             UM_context* C, int kind, const double* guide);
  ~DivingTask() override = default;

  std::vector<double> get_priority() const override;
  int64_t get_targeted_time_stamp() const override { return 2; }
  std::string get_string_id() const override;
  std::string get_extra_info(const treesearch::TaskDynamicData& data) const override;
  void run() override;

  std::string tag;                         // source tag of the kind; empty for another kind
  std::unique_ptr<double[]> start_point;  // relaxation point, one per variable; owned
  std::unique_ptr<double[]> guide_point;  // guide point, one per variable; null without
  int kind = 0;                            // diving rule, 4 to 8
};

// The seventeen options of a dive's sub-search, kind its branching rule.
void set_diving_options(const UM_context* user, UM_context* child, int kind);

// Makes guide, one value per variable of child, the child's only guide
// point, in arrays of the child's own allocator.
void set_diving_guide(UM_context* child, const double* guide);

}  // namespace ulmora
