/*
 * Counts the live guards of all threads under one mutex: the first saves the process's SIGINT
 * disposition and the last puts it back. The free functions read or replace that saved copy
 * meanwhile.
 */
#include "core/sigint_keep.h"

#include <pthread.h>

#include <mutex>

namespace {
std::mutex keep_mutex;         // guards the two below
int active_keeps = 0;          // engine calls running, in all threads
struct sigaction wanted {};    // disposition to put back after them
}  // namespace

UlmSigintKeep::UlmSigintKeep() {
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  masked_ = pthread_sigmask(SIG_BLOCK, &block, &mask_) == 0;
  std::lock_guard<std::mutex> lock(keep_mutex);
  if (active_keeps++ == 0) sigaction(SIGINT, nullptr, &wanted);
}

UlmSigintKeep::~UlmSigintKeep() {
  {
    std::lock_guard<std::mutex> lock(keep_mutex);
    if (--active_keeps == 0) sigaction(SIGINT, &wanted, nullptr);
  }
  // Comes after the restore above, so a SIGINT pending on this thread meets the restored
  // disposition when it is unblocked.
  if (masked_) pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
}

void ulmSigintCurrent(struct sigaction* out) {
  std::lock_guard<std::mutex> lock(keep_mutex);
  if (active_keeps > 0)
    *out = wanted;
  else
    sigaction(SIGINT, nullptr, out);
}

void ulmSigintSet(const struct sigaction& action) {
  std::lock_guard<std::mutex> lock(keep_mutex);
  sigaction(SIGINT, &action, nullptr);
  if (active_keeps > 0) wanted = action;
}
