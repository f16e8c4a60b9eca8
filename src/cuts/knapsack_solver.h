// Exact 0-1 knapsack solver over real profits and weights: dynamic
// programming over a core of items around the break item, with bounds
// through the break item's ratio, a one-time heuristic merge and an
// optional surrogate bound for long state lists. Used by the knapsack cover
// separator for the most violated cover of a row and for lifting
// coefficients.
#pragma once

#include <cstdint>

#include "core/context.h"

struct KnapsackItemType {
  double profit;  // profit of taking the item, >= 0
  double weight;  // weight of the item, >= 0
  int32_t chosen; // 1 taken, 0 not; callers set -1 before the call
  int32_t tag;    // caller's identifier, carried unchanged
};

struct KnapsackStateType {
  double profitSum;       // profit of the partial solution
  double weightSum;       // weight of the partial solution
  uint64_t decisionBits;  // bit k: item k of the decision table decided against the break solution
};

// States and intervals of the solver, allocated once and reused by every
// call that is handed it (a separation call solves many small knapsacks).
struct KnapsackWorkspace {
  KnapsackStateType* states;  // ULM_KNAP_MAX_STATES states, not zero-filled; owned
  int32_t* intervals;         // 2 * ULM_KNAP_MAX_INTERVALS item positions; owned
};

constexpr int64_t ULM_KNAP_MAX_STATES = 1500000;
constexpr int32_t ULM_KNAP_MAX_INTERVALS = 200;

// Thrown when an instance outgrows the state or interval block: the caller
// gives up on that instance only.
struct KnapsackCapacityFailure {
  const char* what;
};

// Allocates the blocks on first use; throws the context's allocation failure.
void knapsackWorkspaceReserve(UM_context* ctx, KnapsackWorkspace* ws);
void knapsackWorkspaceRelease(KnapsackWorkspace* ws);

int definitelyGreaterThan(double a, double b);
int definitelyLessThan(double a, double b);

// Best total profit of a subset within the capacity, truncated towards zero,
// counting the kept items only; -1 for no usable answer (capacity <= 0, a
// negative weight or profit, a defined solution heavier than the capacity);
// -2 when the instance outgrew the solver's blocks (chosen fields undefined).
// ws may be null: the blocks are then allocated for this call.
int64_t combo_wrapped(UM_context* ctx, KnapsackItemType* items, int n, int defineSolution, int relaxed,
                      double capacity, double lowerBound, double upperBound, KnapsackWorkspace* ws = nullptr);

// The solver on items[first..last] (every weight and profit positive, total
// weight above the capacity): the best profit when definitely above
// lowerBound, else lowerBound. upperBound 0: the Dantzig bound is used.
// relaxed 0 lets a long state list be bounded once by a surrogate
// relaxation with a cardinality constraint (solved on blocks of its own).
// Throws KnapsackCapacityFailure; raises -600 on an internal inconsistency.
double combo(UM_context* ctx, KnapsackItemType* items, int first, int last, int defineSolution, int relaxed,
             double capacity, double lowerBound, double upperBound, KnapsackWorkspace* ws);
