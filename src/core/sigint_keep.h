// SIGINT around a call into a library that puts a SIGINT handler of its own
// in place while it works (the simplex engine does, and puts the old one
// back without its mask and flags).
#pragma once

#include <signal.h>

// While it lives, SIGINT is held back from the calling thread; its end puts
// the disposition back exactly as it was (handler, mask, flags) when the
// library left the same handler in place, then lets a held SIGINT through
// to it. A host that ignores SIGINT thus keeps ignoring it.
class UlmSigintKeep {
 public:
  UlmSigintKeep() {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    masked_ = pthread_sigmask(SIG_BLOCK, &block, &mask_) == 0;
    saved_ok_ = sigaction(SIGINT, nullptr, &saved_) == 0;
  }
  ~UlmSigintKeep() {
    struct sigaction now {};
    // A different handler now was put there by someone else meanwhile.
    if (saved_ok_ && sigaction(SIGINT, nullptr, &now) == 0 && sameHandler(now)) sigaction(SIGINT, &saved_, nullptr);
    if (masked_) pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
  }
  UlmSigintKeep(const UlmSigintKeep&) = delete;
  UlmSigintKeep& operator=(const UlmSigintKeep&) = delete;

 private:
  bool sameHandler(const struct sigaction& now) const {
    if ((now.sa_flags & SA_SIGINFO) != (saved_.sa_flags & SA_SIGINFO)) return false;
    return (now.sa_flags & SA_SIGINFO) != 0 ? now.sa_sigaction == saved_.sa_sigaction
                                            : now.sa_handler == saved_.sa_handler;
  }

  struct sigaction saved_ {};  // disposition on entry
  sigset_t mask_{};            // the thread's signal mask on entry
  bool masked_ = false;        // SIGINT was held back
  bool saved_ok_ = false;      // saved_ holds the disposition
};
