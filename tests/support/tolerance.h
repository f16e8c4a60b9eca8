// The suite's one closeness test: |a - e| <= atol + rtol * max(1, |e|).
// An infinite or NaN expectation is met only by the same value.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iomanip>
#include <vector>

inline bool near(double a, double e, double atol = 1e-12, double rtol = 1e-12) {
  if (std::isnan(e)) return std::isnan(a);
  if (std::isinf(e)) return a == e;
  return std::fabs(a - e) <= atol + rtol * std::max(1.0, std::fabs(e));
}

// For EXPECT_PRED_FORMAT4(isNear, a, e, atol, rtol): names both values when
// they are not near.
inline ::testing::AssertionResult isNear(const char* aText, const char* eText, const char*, const char*, double a,
                                         double e, double atol, double rtol) {
  if (near(a, e, atol, rtol)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << std::setprecision(17) << aText << " = " << a << " is not near " << eText
                                       << " = " << e << " (atol " << atol << ", rtol " << rtol << ")";
}

// Element by element; reports the first entry that is not near.
inline void expectAllNear(const std::vector<double>& got, const std::vector<double>& want, double atol,
                          double rtol) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (!near(got[i], want[i], atol, rtol)) {
      ADD_FAILURE() << "entry " << i << ": got " << got[i] << ", want " << want[i];
      return;
    }
  }
}
