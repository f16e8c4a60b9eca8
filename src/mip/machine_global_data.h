// The task machine of the parallel mixed-integer search, bound to the user's
// context.
#pragma once

#include <mutex>

#include "core/context.h"
#include "treesearch/machine.h"

namespace ulmora {

class MachineGlobalData : public treesearch::AbstractMachineGlobalData {
 public:
  MachineGlobalData(UM_context* ctx, const Parameters& parameters);

  // The user's context: sizes, types, bounds, tolerances and goal of the model.
  UM_context* get_context() const { return ctx_; }
  // Held around every evaluation on the user's context. Workers share that
  // context, and its counters and scratch arrays are not safe for concurrent
  // evaluations, whatever concurrent_evals says.
  std::mutex& get_evaluation_mutex() { return evaluation_mutex_; }

 private:
  UM_context* ctx_;             // the user's context, not owned
  std::mutex evaluation_mutex_;  // serialises evaluations on ctx_
};

}  // namespace ulmora
