// Helpers shared by the files of the evaluation layer.
#pragma once

#include <exception>

#include "core/context.h"

// Columns of the residual Jacobian (the variables of a least-squares model).
int evalResidualColumns(const UM_context* ctx);

// True when the user's routines must not run concurrently: concurrent_evals
// is 0 and the top-level context may use several threads or is a
// mixed-integer problem.
bool evalsLockNeeded(const UM_context* ctx);

// Runs blocks() (a call of the callback blocks), inside the process-wide
// critical section "evals" when evalsLockNeeded. A failure thrown inside the
// section is carried out of it and thrown again.
template <class Blocks>
int evalUnderEvalsRule(const UM_context* ctx, Blocks&& blocks) {
  if (!evalsLockNeeded(ctx)) return blocks();
  int rc = 0;
  std::exception_ptr failure;
#pragma omp critical(evals)
  {
    try {
      rc = blocks();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
  return rc;
}
