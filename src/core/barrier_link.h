// What code below the interior point reads of the interior point's running
// state: the quasi-Newton update, the optimality measure and the
// finite-difference error control. The interior point hands its record down
// through UM_context::barrierLink for as long as its state exists, so these
// services are not part of the context's upward calls.
#pragma once

#include <cstdint>

struct UM_context;

struct UmBarrierLink {
  // Weight of the objective in the Lagrangian: 0 in the feasibility phase,
  // the penalty weight while the penalty is on, else 1.
  double (*objectiveWeight)(const UM_context* ctx);
  // True in the first iteration after a switch to the main or the
  // restoration mode: the quasi-Newton update starts afresh.
  bool (*modeJustSwitched)(const UM_context* ctx);
  // Cone terms of the Lagrangian gradient, subtracted from work (n entries).
  void (*subtractConeTerms)(UM_context* ctx, int n, int m, const double* lambda, double* work);
  // The stop test's counters of small steps and small objective changes.
  void (*fdStallCounters)(UM_context* ctx, int32_t** step, int32_t** obj);
  // Records the finite-difference noise level of the current iteration.
  void (*noteFdNoise)(UM_context* ctx);
};
