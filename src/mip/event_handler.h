// The hook of LP children into the simplex engine: each engine event counts
// one unit of the task's work, moves the task's targeted stamp about every
// two mean LP solves' worth of iterations, and stops the engine once the
// search must end.
#pragma once

#include <ClpEventHandler.hpp>

#include "core/context.h"
#include "mip/ulmora_task.h"

namespace ulmora {

class EventHandler : public ClpEventHandler {
 public:
  explicit EventHandler(UlmoraTask::DynamicData& data);
  // -1 lets the engine go on, 0 stops it.
  int event(Event which) override;
  ClpEventHandler* clone() const override;

 private:
  UlmoraTask::DynamicData* dynamic_data;  // the task's data, not owned
  double* work;                           // dynamic_data->work
};

// LP-solve hook of LP children (data: the task's DynamicData): hands an
// EventHandler to the simplex model the active-set driver is about to solve.
void mip_child_lp_hook(UM_context* child, void* x, void* lambda, void* data);

}  // namespace ulmora
