// The one lock of the process around the sparse solver libraries.
//
// Neither METIS nor MUMPS may be entered from two threads at once: METIS
// keeps its random-number state in globals, so two orderings at the same
// time disturb each other's (and differ from a serial run), and MUMPS calls
// METIS inside its own analysis. Every call into either holds this lock.
#pragma once

#include <mutex>

std::mutex& solverLibraryLock();
