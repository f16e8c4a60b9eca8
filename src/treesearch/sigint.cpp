#include "treesearch/sigint.h"

#include <csignal>
#include <mutex>

#include <signal.h>

#include "core/sigint_keep.h"

namespace treesearch {

std::atomic<int> sigint_flag{0};
static_assert(std::atomic<int>::is_always_lock_free, "the SIGINT flag is written by a signal handler");

namespace {
std::mutex scope_mutex;             // guards the three below
int active_runs = 0;                // runs holding a scope, nested or concurrent
bool installed = false;             // sigint_handler is in place for the active runs
struct sigaction previous_action;   // disposition before the first active run, whole

bool is_ours(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == sigint_handler;
}

bool ignores(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}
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

void clear_sigint_flag_of_earlier_runs() {
  std::lock_guard<std::mutex> lock(scope_mutex);
  if (active_runs == 0) sigint_flag.store(0);
}

SigintScope::SigintScope() {
  std::lock_guard<std::mutex> lock(scope_mutex);
  if (active_runs++ > 0) return;
  // Only the first run starts afresh: a SIGINT that came for a run still
  // going (the one that started this nested search, say) must stop it.
  sigint_flag.store(0);
  struct sigaction current {};
  ulmSigintCurrent(&current);
  // A host that ignores SIGINT keeps it ignored: the run is not stopped by it.
  if (ignores(current)) return;
  struct sigaction action {};
  action.sa_handler = sigint_handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  previous_action = current;
  ulmSigintSet(action);
  installed = true;
}

SigintScope::~SigintScope() {
  std::lock_guard<std::mutex> lock(scope_mutex);
  if (--active_runs > 0 || !installed) return;
  installed = false;
  // The handler went already when a SIGINT came, and a handler the host
  // installed meanwhile is the host's choice: only our own is taken back.
  struct sigaction current {};
  ulmSigintCurrent(&current);
  if (is_ours(current)) ulmSigintSet(previous_action);
}

}  // namespace treesearch
