// The suite's one closeness test: |a - e| <= atol + rtol * max(1, |e|).
#pragma once

#include <algorithm>
#include <cmath>

inline bool near(double a, double e, double atol = 1e-12, double rtol = 1e-12) {
  return std::fabs(a - e) <= atol + rtol * std::max(1.0, std::fabs(e));
}
