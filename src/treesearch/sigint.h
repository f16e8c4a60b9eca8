// The process-wide SIGINT flag of the task machine and its handler.
#pragma once

#include <atomic>

namespace treesearch {

// 1 once SIGINT arrived during a run; reset when a run starts while no
// other run is active.
extern std::atomic<int> sigint_flag;

// First SIGINT: sets the flag and puts back the handler that was installed
// before the run, so that a second SIGINT goes to it (or to the default
// action). The library never ends its host by itself.
void sigint_handler(int signal_number);

// Clears the flag of an earlier run, unless a run is active: a SIGINT that
// came for a run still going must stop it.
void clear_sigint_flag_of_earlier_runs();

// Holds the handler installed for one run. The first of nested or
// concurrent runs resets the flag and installs the handler, saving the whole
// previous disposition, unless SIGINT is ignored (then nothing is
// installed). The last run puts the previous disposition back, if the
// handler in place is still ours.
class SigintScope {
 public:
  SigintScope();
  ~SigintScope();
  SigintScope(const SigintScope&) = delete;
  SigintScope& operator=(const SigintScope&) = delete;
};

}  // namespace treesearch
