#include "treesearch/sigint.h"

#include <csignal>
#include <mutex>

#include <signal.h>

namespace treesearch {

std::atomic<int> sigint_flag{0};
static_assert(std::atomic<int>::is_always_lock_free, "the SIGINT flag is written by a signal handler");

namespace {
std::mutex scope_mutex;             // guards the two below
int active_runs = 0;                // runs holding the handler
struct sigaction previous_action;   // handler in place before the first active run
}  // namespace

void sigint_handler(int) {
  const int was_set = sigint_flag.exchange(1);
  // sigaction and raise are async-signal-safe.
  sigaction(SIGINT, &previous_action, nullptr);
  if (was_set != 0) {
    // Delivered once this handler returns, to the previous handler.
    raise(SIGINT);
  }
}

SigintScope::SigintScope() {
  std::lock_guard<std::mutex> lock(scope_mutex);
  sigint_flag.store(0);
  if (active_runs++ == 0) {
    struct sigaction action {};
    action.sa_handler = sigint_handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, &previous_action);
  }
}

SigintScope::~SigintScope() {
  std::lock_guard<std::mutex> lock(scope_mutex);
  if (--active_runs == 0) {
    sigaction(SIGINT, &previous_action, nullptr);
  }
}

}  // namespace treesearch
