// The process-wide SIGINT flag of the task machine and its handler.
#pragma once

#include <atomic>

namespace treesearch {

// 1 once SIGINT arrived during a run; reset when a run starts.
extern std::atomic<int> sigint_flag;

// First SIGINT: sets the flag and puts back the handler that was installed
// before the run, so that a second SIGINT goes to it (or to the default
// action). The library never ends its host by itself.
void sigint_handler(int signal_number);

// Holds the handler installed for one run: the constructor resets the flag
// and installs the handler (the first of nested runs saves the previous
// handler), the destructor of the last run puts the previous one back.
class SigintScope {
 public:
  SigintScope();
  ~SigintScope();
  SigintScope(const SigintScope&) = delete;
  SigintScope& operator=(const SigintScope&) = delete;
};

}  // namespace treesearch
