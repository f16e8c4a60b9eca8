#include "mip/machine_global_data.h"

namespace ulmora {

MachineGlobalData::MachineGlobalData(UM_context* ctx, const Parameters& parameters)
    : AbstractMachineGlobalData(parameters), ctx_(ctx) {}

}  // namespace ulmora
