// SIGINT around calls into a library that puts a SIGINT handler of its own
// in place while it works (the simplex engine does, puts the old one back
// without its mask and flags, not at all when the call fails, and, from
// calls running at once on several threads, in any order).
#pragma once

#include <signal.h>

// While one or more of them live, in any threads, SIGINT is held back from
// each calling thread, and when the last one ends the disposition the
// library wants is put back exactly (handler, mask, flags): the one found
// when the first began, or the one the tree search set meanwhile through
// ulmSigintSet. A SIGINT held back then reaches it; a host that ignores
// SIGINT thus keeps ignoring it.
class UlmSigintKeep {
 public:
  UlmSigintKeep();
  ~UlmSigintKeep();
  UlmSigintKeep(const UlmSigintKeep&) = delete;
  UlmSigintKeep& operator=(const UlmSigintKeep&) = delete;

 private:
  sigset_t mask_{};      // the thread's signal mask on entry
  bool masked_ = false;  // SIGINT was held back
};

// The disposition in force for the library: while engine calls run, the one
// that will be put back after them.
void ulmSigintCurrent(struct sigaction* out);
// Sets the disposition now and for after the engine calls running.
void ulmSigintSet(const struct sigaction& action);
