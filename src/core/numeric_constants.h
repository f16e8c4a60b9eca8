// Numbers that the methods' rules build on: the floating-point format and
// the bands shared by more than one method.
#pragma once

#include <limits>

// The gap between 1 and the next double, 2^-52.
constexpr double kMachineEpsilon = std::numeric_limits<double>::epsilon();

// Multiple of the optimality tolerance, on the objective's scale, by which a
// stalled run's point may miss it and still count as near optimal.
constexpr double kNearOptimalBand = 100.0;

// Share of the sizes of a variable's own terms (at least 1) that its
// Lagrangian gradient must cancel to: a residual above it is no rounding or
// inaccuracy but a slope nothing balances, whatever the other gradients.
constexpr double kUnbalancedShare = 0.1;

// Size of an entry past which iterates have run out along a direction and
// the rows' terms have lost the digits of their bounds.
constexpr double kFarOutEntry = 1e8;
