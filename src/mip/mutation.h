// Mutation sub-MIP task: fixes a random half of the integer variables at a
// solution's rounded values and searches the rest.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/context.h"
#include "mip/ulmora_task.h"
#include "treesearch/solution_pool.h"

namespace ulmora {

class MutationTask : public UlmoraTask {
 public:
  MutationTask(const UlmoraTask& parent, std::shared_ptr<treesearch::AbstractSolution> solution);
  ~MutationTask() override = default;

  std::vector<double> get_priority() const override;
  int64_t get_targeted_time_stamp() const override { return 2; }
  std::string get_string_id() const override { return string_id; }
  std::string get_extra_info(const treesearch::TaskDynamicData& data) const override;
  void run() override;

  std::string string_id;                                   // parent's id + "_mutation"
  std::shared_ptr<treesearch::AbstractSolution> solution;  // the solution to mutate (a Solution)
  int64_t maximum_number_of_nodes = 256;                   // node limit of the sub-MIP
};

// 0 or 1 with equal chances from the generator's next outputs.
int mutation_draw(std::mt19937_64& generator);

// Fixes the integer and binary variables of child whose draw (a generator
// seeded with position, one draw per such variable in index order) is 0 at
// x rounded to the nearest integer.
void mutation_fix_variables(const UM_context* user, UM_context* child, int64_t position, const double* x);

}  // namespace ulmora
