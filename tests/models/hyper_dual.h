// Hyper-dual numbers: one evaluation of a function at x + a*e_i + b*e_j
// gives its value, the two first derivatives along e_i and e_j and the mixed
// second derivative, exact to rounding. The model builders write each
// nonlinear function once as a template and get their derivatives from it.
#pragma once

#include <cmath>

namespace models {

struct HD {
  double v = 0.0;   // value
  double a = 0.0;   // derivative along the first seed
  double b = 0.0;   // derivative along the second seed
  double ab = 0.0;  // mixed second derivative
  HD() = default;
  HD(double value) : v(value) {}  // NOLINT: constants mix freely
  HD(double value, double da, double db, double dab) : v(value), a(da), b(db), ab(dab) {}

  // g(x) with g' and g'' at x.v.
  static HD chain(const HD& x, double g0, double g1, double g2) {
    return {g0, g1 * x.a, g1 * x.b, g1 * x.ab + g2 * x.a * x.b};
  }

  friend HD operator+(const HD& x, const HD& y) { return {x.v + y.v, x.a + y.a, x.b + y.b, x.ab + y.ab}; }
  friend HD operator-(const HD& x, const HD& y) { return {x.v - y.v, x.a - y.a, x.b - y.b, x.ab - y.ab}; }
  friend HD operator-(const HD& x) { return {-x.v, -x.a, -x.b, -x.ab}; }
  friend HD operator*(const HD& x, const HD& y) {
    return {x.v * y.v, x.a * y.v + x.v * y.a, x.b * y.v + x.v * y.b,
            x.ab * y.v + x.a * y.b + x.b * y.a + x.v * y.ab};
  }
  friend HD operator/(const HD& x, const HD& y) {
    const double r = 1.0 / y.v;
    return x * chain(y, r, -r * r, 2.0 * r * r * r);
  }
  HD& operator+=(const HD& y) { return *this = *this + y; }
  HD& operator-=(const HD& y) { return *this = *this - y; }
  HD& operator*=(const HD& y) { return *this = *this * y; }

  friend HD sin(const HD& x) { return chain(x, std::sin(x.v), std::cos(x.v), -std::sin(x.v)); }
  friend HD cos(const HD& x) { return chain(x, std::cos(x.v), -std::sin(x.v), -std::cos(x.v)); }
  friend HD exp(const HD& x) {
    const double e = std::exp(x.v);
    return chain(x, e, e, e);
  }
  friend HD log(const HD& x) { return chain(x, std::log(x.v), 1.0 / x.v, -1.0 / (x.v * x.v)); }
  friend HD sqrt(const HD& x) {
    const double s = std::sqrt(x.v);
    return chain(x, s, 0.5 / s, -0.25 / (s * x.v));
  }
  friend HD atan(const HD& x) {
    const double d = 1.0 / (1.0 + x.v * x.v);
    return chain(x, std::atan(x.v), d, -2.0 * x.v * d * d);
  }
  // The normal distribution of problems 68 and 69 is Phi(t) = erfc(-t / sqrt 2) / 2.
  friend HD erfc(const HD& x) {
    const double d = -2.0 / std::sqrt(M_PI) * std::exp(-x.v * x.v);
    return chain(x, std::erfc(x.v), d, -2.0 * x.v * d);
  }
  friend HD pow(const HD& x, double p) {
    return chain(x, std::pow(x.v, p), p * std::pow(x.v, p - 1.0), p * (p - 1.0) * std::pow(x.v, p - 2.0));
  }
};

// The plain value, for branches that pick a formula.
inline double value(double x) { return x; }
inline double value(const HD& x) { return x.v; }

// x^k for a small non-negative integer k, by products (exact derivatives at 0).
template <class T>
T ipow(const T& x, int k) {
  T r = T(1.0);
  for (int i = 0; i < k; ++i) r = r * x;
  return r;
}

template <class T>
T sq(const T& x) {
  return x * x;
}

}  // namespace models
