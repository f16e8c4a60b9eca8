#include "mip/ulmora_task.h"

namespace ulmora {

UlmoraTask::UlmoraTask(treesearch::AbstractMachineGlobalData& machine) : AbstractTask(machine) {
  task_info = new_task_info();
}

}  // namespace ulmora
