// The first task of every search by the parallel tree search.
#pragma once

#include <string>

#include "mip/machine_global_data.h"
#include "mip/ulmora_task.h"

namespace ulmora {

// The first task of a search: reports the user's start points and creates
// the root node tasks.
class InitialTask : public UlmoraTask {
 public:
  explicit InitialTask(MachineGlobalData& global_data) : UlmoraTask(global_data) {}
  int64_t get_targeted_time_stamp() const override { return 1; }
  std::string get_string_id() const override { return "initial"; }
  std::string get_extra_info(const treesearch::TaskDynamicData& data) const override;
  void run() override;
};

// Makes the initial task; the global data's registration point.
std::unique_ptr<treesearch::AbstractTask> make_initial_task(MachineGlobalData& global_data);

}  // namespace ulmora
