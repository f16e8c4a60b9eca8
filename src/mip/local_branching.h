// Local-branching sub-MIP task around a solution's point. Not built yet:
// the task ends the search with -600.
#pragma once

#include <memory>
#include <vector>

#include "mip/ulmora_task.h"

namespace ulmora {

class LocalBranchingTask : public UlmoraTask {
 public:
  LocalBranchingTask(const UlmoraTask& parent, std::shared_ptr<treesearch::AbstractNode> node,
                     int64_t cutting_plane_round, std::vector<double> point);
  int64_t get_targeted_time_stamp() const override { return 2; }
  void run() override;

  std::vector<double> point;  // centre of the neighbourhood, one value per variable
};

}  // namespace ulmora
