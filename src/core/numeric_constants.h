// Numbers that the methods' rules build on: the floating-point format and
// the bands shared by more than one method.
#pragma once

#include <limits>

// The gap between 1 and the next double, 2^-52.
constexpr double kMachineEpsilon = std::numeric_limits<double>::epsilon();

// Multiple of the optimality tolerance, on the objective's scale, by which a
// stalled run's point may miss it and still count as near optimal.
constexpr double kNearOptimalBand = 100.0;

// Size of an entry past which iterates have run out along a direction and
// the rows' terms have lost the digits of their bounds.
constexpr double kFarOutEntry = 1e8;
