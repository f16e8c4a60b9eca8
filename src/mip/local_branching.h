// Local-branching sub-MIP task: searches the points whose integer part lies
// at a weighted distance between 1 and 10 from a reference point.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "mip/ulmora_task.h"

namespace ulmora {

class LocalBranchingTask : public UlmoraTask {
 public:
  // point: at least one value per variable of the user's problem; the first
  // n are kept.
  LocalBranchingTask(const UlmoraTask& parent, std::shared_ptr<treesearch::AbstractNode> node, int64_t index,
                     const std::vector<double>& point);
  LocalBranchingTask(const UlmoraTask& parent, std::shared_ptr<treesearch::AbstractNode> node, int64_t index,
                     const double* point);
  ~LocalBranchingTask() override = default;

  std::vector<double> get_priority() const override;
  int64_t get_targeted_time_stamp() const override { return 2; }
  std::string get_string_id() const override { return string_id; }
  std::string get_extra_info(const treesearch::TaskDynamicData& data) const override;
  void run() override;

  std::string string_id;                 // parent's id + "_localbranching"
  std::vector<double> reference_point;   // centre; grows by one 0 per auxiliary variable added
  int64_t maximum_number_of_nodes = 50;  // node limit of the sub-MIP
  int64_t neighbourhood_size = 10;       // largest distance allowed
  bool include_integer_variables = true;  // general integers take part, not only binaries
};

// The model calls that build the local-branching row; tests replace one to
// see its failure.
struct LocalBranchingCalls {
  int (*add_con)(UM_context*, int*);
  int (*add_con_linear_term)(UM_context*, int, int, double);
  int (*add_var)(UM_context*, int*);
  int (*set_var_lobnd)(UM_context*, int, double);
  int (*set_var_upbnd)(UM_context*, int, double);
  int (*set_con_lobnd)(UM_context*, int, double);
  int (*set_con_upbnd)(UM_context*, int, double);
};
LocalBranchingCalls default_local_branching_calls();

// Adds to child the row 1 <= D <= k, D the weighted distance of the integer
// and binary variables to reference: w*(x - l) for a reference at the lower
// bound, w*(u - x) at the upper bound, and w*(d+ + d-) with x = ref + d+ - d-
// strictly inside, w = 1 for binaries and 1/(u - l) for general integers
// (when include_integer). Variables fixed by their bounds cannot move and
// are left out. One 0 is appended to reference per auxiliary variable.
// Returns the index of the row; a failing call throws std::runtime_error.
int add_local_branching_constraint(const UM_context* user, UM_context* child, std::vector<double>& reference,
                                   int64_t k, bool include_integer,
                                   const LocalBranchingCalls& calls = default_local_branching_calls());

// The ten options of the local-branching and mutation sub-MIPs.
void set_improvement_sub_mip_options(UM_context* child, int64_t maximum_number_of_nodes);

}  // namespace ulmora
