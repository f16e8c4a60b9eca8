// Small dense vector kernels, inline. Each sums in index order with plain
// multiply and add, so a result never depends on the BLAS back end in use.
#pragma once

#include <algorithm>
#include <cmath>

// sum a[i] b[i] over i < n.
inline double dot(int n, const double* a, const double* b) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}

// Euclidean norm of v[0..n), without scaling (no guard against overflow).
inline double norm2(int n, const double* v) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += v[i] * v[i];
  return std::sqrt(s);
}

// max |v[i]| over i < n; 0 for n <= 0. NaN entries are passed over.
inline double maxAbs(int n, const double* v) {
  double r = 0.0;
  for (int i = 0; i < n; ++i) r = std::max(r, std::fabs(v[i]));
  return r;
}
