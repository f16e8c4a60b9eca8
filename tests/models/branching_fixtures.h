// Generated mixed-integer models for comparing branching rules: two-row
// knapsacks, set-partitioning models with a knapsack side row and odd-cycle
// packings, each with its optimum found by enumeration, dynamic programming or
// by hand.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "models/mip_fixtures.h"
#include "ulmora.h"

namespace models {

namespace branching_detail {

// Deterministic values in [lo, hi] from a small linear congruential stream.
struct Stream {
  uint32_t state;
  int next(int lo, int hi) {
    state = state * 1664525u + 1013904223u;
    return lo + static_cast<int>((state >> 8) % static_cast<uint32_t>(hi - lo + 1));
  }
};

}  // namespace branching_detail

// max value.x, w1.x <= c1, w2.x <= c2, x binary. Up to 24 items the optimum
// is found over all 2^n points; beyond that it is left unknown (NaN).
inline MipFixture two_row_knapsack(int n, uint32_t seed, bool maximise = true) {
  std::vector<double> value(n), w1(n), w2(n);
  branching_detail::Stream s{seed};
  double sum1 = 0, sum2 = 0;
  for (int j = 0; j < n; ++j) {
    value[j] = s.next(10, 22);
    w1[j] = s.next(3, 13);
    w2[j] = s.next(2, 10);
    sum1 += w1[j];
    sum2 += w2[j];
  }
  const double c1 = std::floor(0.4 * sum1), c2 = std::floor(0.45 * sum2);
  double best = n <= 24 ? 0.0 : NAN;
  for (uint64_t mask = 0; n <= 24 && mask < (uint64_t{1} << n); ++mask) {
    double v = 0, a = 0, b = 0;
    for (int j = 0; j < n; ++j) {
      if (mask & (uint64_t{1} << j)) {
        v += value[j];
        a += w1[j];
        b += w2[j];
      }
    }
    if (a <= c1 && b <= c2 && v > best) best = v;
  }
  const double sign = maximise ? 1.0 : -1.0;
  MipFixture f{maximise ? "two-row knapsack, max" : "two-row knapsack, min",
               [=](UM_context* c) {
                 int rc = mip_detail::add_vars(c, std::vector<double>(n, 0.0), std::vector<double>(n, 1.0),
                                               std::vector<int>(n, 2));
                 if (rc == 0) rc = mip_detail::add_row(c, w1, c1);
                 if (rc == 0) rc = mip_detail::add_row(c, w2, c2);
                 if (rc == 0) rc = UM_set_obj_goal(c, maximise ? 1 : 0);
                 for (int j = 0; rc == 0 && j < n; ++j) rc = UM_add_obj_linear_term(c, j, sign * value[j]);
                 return rc;
               },
               true, sign * best, {},
               mip_record(std::vector<double>(n, 0.0), std::vector<double>(n, 1.0), std::vector<int>(n, 2), {w1, w2},
                          {-kInf, -kInf}, {c1, c2}, [&] {
                            std::vector<double> obj(value);
                            for (double& v : obj) v *= sign;
                            return obj;
                          }(), maximise)};
  return f;
}

// rows equality rows, each "exactly one of its size binaries", and a side
// row weight.x <= capacity that makes the relaxation fractional; max
// value.x with values close to twice the weights. The weights and the
// capacity are integers, so the optimum comes from a dynamic programme over
// the capacity used: best[w], the largest value of one choice per row so far
// with total weight exactly w (-1: none).
inline MipFixture set_partitioning(int rows, int size, uint32_t seed) {
  const int n = rows * size;
  std::vector<double> value(n), weight(n);
  branching_detail::Stream s{seed};
  double heaviest = 0.0;
  for (int j = 0; j < n; ++j) {
    weight[j] = s.next(2, 20);
    value[j] = 2 * weight[j] + s.next(0, 12);
  }
  for (int r = 0; r < rows; ++r) {
    double h = 0.0;
    for (int k = 0; k < size; ++k) h = std::max(h, weight[r * size + k]);
    heaviest += h;
  }
  const double capacity = std::floor(0.55 * heaviest);
  const int cap = static_cast<int>(capacity);
  std::vector<double> best(static_cast<size_t>(cap) + 1, -1.0);
  best[0] = 0.0;
  for (int r = 0; r < rows; ++r) {
    std::vector<double> next(best.size(), -1.0);
    for (int w = 0; w <= cap; ++w) {
      if (best[w] < 0.0) continue;
      for (int k = 0; k < size; ++k) {
        const int to = w + static_cast<int>(weight[r * size + k]);
        if (to <= cap) next[to] = std::max(next[to], best[w] + value[r * size + k]);
      }
    }
    best.swap(next);
  }
  const double optimum = *std::max_element(best.begin(), best.end());
  const std::string name = "set partitioning " + std::to_string(rows) + "x" + std::to_string(size);
  MipFixture f{nullptr,
               [=](UM_context* c) {
                 int rc = mip_detail::add_vars(c, std::vector<double>(n, 0.0), std::vector<double>(n, 1.0),
                                               std::vector<int>(n, 2));
                 for (int r = 0; rc == 0 && r < rows; ++r) {
                   int index = -1;
                   rc = UM_add_con(c, &index);
                   for (int k = 0; rc == 0 && k < size; ++k) rc = UM_add_con_linear_term(c, index, r * size + k, 1.0);
                   if (rc == 0) rc = UM_set_con_lobnd(c, index, 1.0);
                   if (rc == 0) rc = UM_set_con_upbnd(c, index, 1.0);
                 }
                 if (rc == 0) rc = mip_detail::add_row(c, weight, capacity);
                 if (rc == 0) rc = UM_set_obj_goal(c, 1);
                 for (int j = 0; rc == 0 && j < n; ++j) rc = UM_add_obj_linear_term(c, j, value[j]);
                 return rc;
               },
               optimum >= 0.0, optimum, {}, nullptr};
  std::vector<std::vector<double>> a(rows, std::vector<double>(n, 0.0));
  for (int r = 0; r < rows; ++r)
    for (int k = 0; k < size; ++k) a[r][r * size + k] = 1.0;
  a.push_back(weight);
  std::vector<double> alo(rows, 1.0), aup(rows, 1.0);
  alo.push_back(-kInf);
  aup.push_back(capacity);
  f.record = mip_record(std::vector<double>(n, 0.0), std::vector<double>(n, 1.0), std::vector<int>(n, 2), a, alo,
                        aup, value, true);
  // The name outlives the fixture through a small static store.
  static std::deque<std::string> names;
  names.push_back(name);
  f.name = names.back().c_str();
  return f;
}

// max sum x_i with x_i + x_{i+1} <= 1 around a cycle of n binaries (n odd):
// the relaxation is all 0.5 with value n/2, the optimum (n - 1)/2.
inline MipFixture odd_cycle(int n) {
  MipFixture f{"odd cycle",
               [=](UM_context* c) {
                 int rc = mip_detail::add_vars(c, std::vector<double>(n, 0.0), std::vector<double>(n, 1.0),
                                               std::vector<int>(n, 2));
                 for (int i = 0; rc == 0 && i < n; ++i) {
                   std::vector<double> row(n, 0.0);
                   row[i] = 1.0;
                   row[(i + 1) % n] = 1.0;
                   rc = mip_detail::add_row(c, row, 1.0);
                 }
                 if (rc == 0) rc = UM_set_obj_goal(c, 1);
                 for (int j = 0; rc == 0 && j < n; ++j) rc = UM_add_obj_linear_term(c, j, 1.0);
                 return rc;
               },
               true, static_cast<double>((n - 1) / 2), {}, nullptr};
  std::vector<std::vector<double>> a(n, std::vector<double>(n, 0.0));
  for (int i = 0; i < n; ++i) a[i][i] = a[i][(i + 1) % n] = 1.0;
  f.record = mip_record(std::vector<double>(n, 0.0), std::vector<double>(n, 1.0), std::vector<int>(n, 2), a,
                        std::vector<double>(n, -kInf), std::vector<double>(n, 1.0), std::vector<double>(n, 1.0), true);
  return f;
}

}  // namespace models
