// Numbers of the floating-point format that the methods' rules build on.
#pragma once

#include <limits>

// The gap between 1 and the next double, 2^-52.
constexpr double kMachineEpsilon = std::numeric_limits<double>::epsilon();
