/*
 * Hands out one mutex, constructed on the first call, to every caller.
 */
#include "linalg/solver_library_lock.h"

std::mutex& solverLibraryLock() {
  static std::mutex lock;
  return lock;
}
