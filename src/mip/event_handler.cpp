/*
 * Connects a child's running LP solve to the tree search. mip_child_lp_hook installs a handler in
 * the Clp model, whose events then reach event. Clones share the task's data through plain
 * pointers, so that data must outlive the solve.
 */
#include "mip/event_handler.h"

#include <cstdint>

#include "activeset/activeset_state.h"
#include "activeset/clp_adapter.h"
#include "core/fatal.h"
#include "mip/machine_global_data.h"

namespace ulmora {

EventHandler::EventHandler(UlmoraTask::DynamicData& data)
    : ClpEventHandler(nullptr), dynamic_data(&data), work(&data.work) {}

ClpEventHandler* EventHandler::clone() const { return new EventHandler(*this); }

int EventHandler::event(Event) {
  MachineGlobalData& machine = dynamic_data->machine();
  if (machine.needs_to_end() || treesearch::AbstractMachineGlobalData::terminated_by_sigint()) return 0;
  *work += 1.0;
  const UlmoraNlpStatistics& s = dynamic_data->start_data().statistics;
  if (s.number_of_lp_solves > 0) {
    // Mean LP iterations per LP sub-solve so far.
    const int32_t q = static_cast<int32_t>(s.number_of_lp_iterations / s.number_of_lp_solves);
    // With 300 iterations over 10 solves q is 30, so the stamp moves every 60 events. A mean below
    // one truncates to 0 and is tested first, as the remainder by zero is undefined.
    if (q == 0 || static_cast<int64_t>(*work) % (2 * static_cast<int64_t>(q)) == 0)
      machine.change_targeted_time_stamp(*dynamic_data->task, 1);
  }
  UM_context* user = machine.get_context();
  if (user->newptCallback != nullptr)
    dynamic_data->note_new_point_result(user->newptCallback(user, nullptr, nullptr, user->newptUserData));
  return dynamic_data->routine_stop() != 0 ? 0 : -1;
}

void mip_child_lp_hook(UM_context* child, void*, void*, void* data) {
  if (child->as == nullptr || child->as->clpModel == nullptr) return;
  // Clp keeps a clone of the handler it is given, so a local one is enough.
  const EventHandler handler(*static_cast<UlmoraTask::DynamicData*>(data));
  if (ulmClp_passInEventHandler(child->as->clpModel, &handler) != 0) throwAllocError(child);
}

}  // namespace ulmora
