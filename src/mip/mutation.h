// Mutation sub-MIP task around a solution. Not built yet: the task ends the
// search with -600.
#pragma once

#include <memory>

#include "mip/ulmora_task.h"
#include "treesearch/solution_pool.h"

namespace ulmora {

class MutationTask : public UlmoraTask {
 public:
  MutationTask(const UlmoraTask& parent, std::shared_ptr<treesearch::AbstractSolution> solution);
  int64_t get_targeted_time_stamp() const override { return 2; }
  void run() override;

  std::shared_ptr<treesearch::AbstractSolution> solution;  // the solution to mutate
};

}  // namespace ulmora
