// Whole tree searches in tests need the library's initial task registered.
#pragma once

#include "mip/initial_task.h"
#include "mip/machine_global_data.h"

namespace mip_test {

// Registers the library's initial task while it lives, then puts back what
// was registered before.
struct InitialTaskRegistration {
  InitialTaskRegistration() : previous(ulmora::MachineGlobalData::get_initial_task_factory()) {
    ulmora::MachineGlobalData::register_initial_task(&ulmora::make_initial_task);
  }
  ~InitialTaskRegistration() { ulmora::MachineGlobalData::register_initial_task(previous); }
  ulmora::MachineGlobalData::InitialTaskFactory previous;
};

}  // namespace mip_test
