// Small mixed-integer models built through the model API, with their optima.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace mipmodels {

// max 5x1 + 4x2 + 3x3 s.t. 2x1 + 3x2 + x3 <= 5, 4x1 + x2 + 2x3 <= 11,
// 3x1 + 4x2 + 2x3 <= 8, x binary. By enumeration of the 8 points: 9 at (1, 1, 0).
constexpr double kMilpOpt = 9.0;
inline void buildBinaryMilp(ModelFixture& m) {
  ASSERT_EQ(UM_add_vars(m, 3, nullptr), 0);
  const int types[3] = {2, 2, 2};
  ASSERT_EQ(UM_set_var_types_all(m, types), 0);
  const double lo[3] = {0, 0, 0}, up[3] = {1, 1, 1};
  ASSERT_EQ(UM_set_var_lobnds_all(m, lo), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(m, up), 0);
  const double rows[3][4] = {{2, 3, 1, 5}, {4, 1, 2, 11}, {3, 4, 2, 8}};
  for (const auto& r : rows) {
    const int c = m.addCon(-1e20, r[3]);
    for (int j = 0; j < 3; ++j) ASSERT_EQ(UM_add_con_linear_term(m, c, j, r[j]), 0);
  }
  const double obj[3] = {5, 4, 3};
  for (int j = 0; j < 3; ++j) ASSERT_EQ(UM_add_obj_linear_term(m, j, obj[j]), 0);
  ASSERT_EQ(UM_set_obj_goal(m, 1), 0);  // maximise
  m.out.text.clear();
}
// The same for the independent check.
inline check::Problem binaryMilpProblem() {
  const double I = check::kInf;
  check::Problem pb = check::fromTerms(3, {0, 0, 0}, {1, 1, 1}, {-I, -I, -I}, {5, 11, 8}, 0.0, {5, 4, 3}, {},
                                       {{0, 0, 2}, {0, 1, 3}, {0, 2, 1}, {1, 0, 4}, {1, 1, 1}, {1, 2, 2},
                                        {2, 0, 3}, {2, 1, 4}, {2, 2, 2}},
                                       {}, true);
  pb.types = {2, 2, 2};
  return pb;
}

// min (x - 2.6)^2 + (y - 1.3)^2 s.t. x + y <= 3.5, x integer in [0, 5], y in
// [0, 5]. Integer optimum 0.36 at (2, 1.3) (x = 3 gives at best 0.8);
// relaxed: the projection of (2.6, 1.3) onto x + y = 3.5, 0.08 at (2.4, 1.1).
constexpr double kMiqpOpt = 0.36, kMiqpRelaxedOpt = 0.08;
inline void buildMiqp(ModelFixture& m) {
  ASSERT_EQ(UM_add_vars(m, 2, nullptr), 0);
  ASSERT_EQ(UM_set_var_type(m, 0, 1), 0);
  const double lo[2] = {0, 0}, up[2] = {5, 5};
  ASSERT_EQ(UM_set_var_lobnds_all(m, lo), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(m, up), 0);
  const int c = m.addCon(-1e20, 3.5);
  ASSERT_EQ(UM_add_con_linear_term(m, c, 0, 1.0), 0);
  ASSERT_EQ(UM_add_con_linear_term(m, c, 1, 1.0), 0);
  ASSERT_EQ(UM_add_obj_quadratic_term(m, 0, 0, 1.0), 0);
  ASSERT_EQ(UM_add_obj_quadratic_term(m, 1, 1, 1.0), 0);
  ASSERT_EQ(UM_add_obj_linear_term(m, 0, -5.2), 0);
  ASSERT_EQ(UM_add_obj_linear_term(m, 1, -2.6), 0);
  ASSERT_EQ(UM_add_obj_constant(m, 2.6 * 2.6 + 1.3 * 1.3), 0);
  m.out.text.clear();
}
// The same for the independent check; objConst 0 drops the constant.
inline check::Problem miqpProblem(double objConst = 2.6 * 2.6 + 1.3 * 1.3) {
  check::Problem pb = check::fromTerms(2, {0, 0}, {5, 5}, {-check::kInf}, {3.5}, objConst, {-5.2, -2.6},
                                       {{0, 0, 0, 1.0}, {0, 1, 1, 1.0}}, {{0, 0, 1.0}, {0, 1, 1.0}}, {});
  pb.types = {1, 0};
  return pb;
}

}  // namespace mipmodels

namespace mipmodels {

// min (x - 0.7)^2 + (y - 1.3)^2 s.t. x + y <= 1.5, x binary, y in [0, 5].
// Binary optima by hand: x = 0 gives 0.49 at y = 1.3, x = 1 gives 0.73 at
// y = 0.5. Relaxed: the projection onto x + y = 1.5, 0.125 at (0.45, 1.05).
constexpr double kOneBinaryOpt = 0.49, kOneBinaryOther = 0.73, kOneBinaryRelaxedOpt = 0.125;
inline void buildOneBinaryQp(ModelFixture& m) {
  ASSERT_EQ(UM_add_vars(m, 2, nullptr), 0);
  ASSERT_EQ(UM_set_var_type(m, 0, 2), 0);
  const double lo[2] = {0, 0}, up[2] = {1, 5};
  ASSERT_EQ(UM_set_var_lobnds_all(m, lo), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(m, up), 0);
  const int c = m.addCon(-1e20, 1.5);
  ASSERT_EQ(UM_add_con_linear_term(m, c, 0, 1.0), 0);
  ASSERT_EQ(UM_add_con_linear_term(m, c, 1, 1.0), 0);
  ASSERT_EQ(UM_add_obj_quadratic_term(m, 0, 0, 1.0), 0);
  ASSERT_EQ(UM_add_obj_quadratic_term(m, 1, 1, 1.0), 0);
  ASSERT_EQ(UM_add_obj_linear_term(m, 0, -1.4), 0);
  ASSERT_EQ(UM_add_obj_linear_term(m, 1, -2.6), 0);
  ASSERT_EQ(UM_add_obj_constant(m, 0.7 * 0.7 + 1.3 * 1.3), 0);
  m.out.text.clear();
}
inline check::Problem oneBinaryQpProblem() {
  check::Problem pb = check::fromTerms(2, {0, 0}, {1, 5}, {-check::kInf}, {1.5}, 0.7 * 0.7 + 1.3 * 1.3, {-1.4, -2.6},
                                       {{0, 0, 0, 1.0}, {0, 1, 1, 1.0}}, {{0, 0, 1.0}, {0, 1, 1.0}}, {});
  pb.types = {2, 0};
  return pb;
}

}  // namespace mipmodels

namespace mipmodels {

// min x0^2 - x0 - x1 s.t. x0 + 2 x1 + 1 <= 7, x0^2 + x1^2 <= 9, x0 integer
// in [0, 5], x1 in [0, 5]. By hand: x0 = 0 gives -3 at x1 = 3 (both rows
// active), x0 = 1 gives -2.5, x0 = 2 gives 0. Relaxed: x0 = 0.25.
constexpr double kConvexRowOpt = -3.0;
inline void buildConvexRow(ModelFixture& m) {
  ASSERT_EQ(UM_add_vars(m, 2, nullptr), 0);
  const double lo[2] = {0, 0}, up[2] = {5, 5};
  const int types[2] = {1, 0};
  ASSERT_EQ(UM_set_var_lobnds_all(m, lo), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(m, up), 0);
  ASSERT_EQ(UM_set_var_types_all(m, types), 0);
  const int r0 = m.addCon(-1e20, 7.0);
  ASSERT_EQ(UM_add_con_linear_term(m, r0, 0, 1.0), 0);
  ASSERT_EQ(UM_add_con_linear_term(m, r0, 1, 2.0), 0);
  ASSERT_EQ(UM_add_con_constant(m, r0, 1.0), 0);
  const int r1 = m.addCon(-1e20, 9.0);
  ASSERT_EQ(UM_add_con_quadratic_term(m, r1, 0, 0, 1.0), 0);
  ASSERT_EQ(UM_add_con_quadratic_term(m, r1, 1, 1, 1.0), 0);
  ASSERT_EQ(UM_add_obj_quadratic_term(m, 0, 0, 1.0), 0);
  ASSERT_EQ(UM_add_obj_linear_term(m, 0, -1.0), 0);
  ASSERT_EQ(UM_add_obj_linear_term(m, 1, -1.0), 0);
  m.out.text.clear();
}
inline check::Problem convexRowProblem() {
  const double I = check::kInf;
  check::Problem pb = check::withRowConstants(
      check::fromTerms(2, {0, 0}, {5, 5}, {-I, -I}, {7.0, 9.0}, 0.0, {-1.0, -1.0}, {{0, 0, 0, 1.0}},
                       {{0, 0, 1.0}, {0, 1, 2.0}}, {{1, 0, 0, 1.0}, {1, 1, 1, 1.0}}),
      {1.0, 0.0});
  pb.types = {1, 0};
  return pb;
}

// Four integers in [0, 3]: min sum (x_j - t_j)^2 + 0.5 (x0 x1 + x2 x3)
// (constant left out) s.t. x0 + x1 + x2 + x3 <= 5 and x0 - x2 >= -1; the
// optimum is found by enumerating the 256 points.
constexpr double kFourVarTargets[4] = {1.6, 2.3, 0.7, 2.8};
inline void buildFourVar(ModelFixture& m) {
  ASSERT_EQ(UM_add_vars(m, 4, nullptr), 0);
  const double lo[4] = {0, 0, 0, 0}, up[4] = {3, 3, 3, 3};
  const int types[4] = {1, 1, 1, 1};
  ASSERT_EQ(UM_set_var_lobnds_all(m, lo), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(m, up), 0);
  ASSERT_EQ(UM_set_var_types_all(m, types), 0);
  const int s = m.addCon(-1e20, 5.0);
  for (int j = 0; j < 4; ++j) ASSERT_EQ(UM_add_con_linear_term(m, s, j, 1.0), 0);
  const int d = m.addCon(-1.0, 1e20);
  ASSERT_EQ(UM_add_con_linear_term(m, d, 0, 1.0), 0);
  ASSERT_EQ(UM_add_con_linear_term(m, d, 2, -1.0), 0);
  for (int j = 0; j < 4; ++j) {
    ASSERT_EQ(UM_add_obj_quadratic_term(m, j, j, 1.0), 0);
    ASSERT_EQ(UM_add_obj_linear_term(m, j, -2.0 * kFourVarTargets[j]), 0);
  }
  ASSERT_EQ(UM_add_obj_quadratic_term(m, 0, 1, 0.5), 0);
  ASSERT_EQ(UM_add_obj_quadratic_term(m, 2, 3, 0.5), 0);
  m.out.text.clear();
}
inline check::Problem fourVarProblem() {
  std::vector<double> lin(4);
  std::vector<check::QuadTerm> quad = {{0, 0, 1, 0.5}, {0, 2, 3, 0.5}};
  for (int j = 0; j < 4; ++j) {
    lin[j] = -2.0 * kFourVarTargets[j];
    quad.push_back({0, j, j, 1.0});
  }
  check::Problem pb = check::fromTerms(4, {0, 0, 0, 0}, {3, 3, 3, 3}, {-check::kInf, -1.0}, {5.0, check::kInf}, 0.0,
                                       lin, quad, {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {1, 0, 1}, {1, 2, -1}},
                                       {});
  pb.types = {1, 1, 1, 1};
  return pb;
}
inline double fourVarObjective(const int* x) {
  double f = 0.5 * (x[0] * x[1] + x[2] * x[3]);
  for (int j = 0; j < 4; ++j) f += x[j] * x[j] - 2.0 * kFourVarTargets[j] * x[j];
  return f;
}
inline double fourVarOptimum() {
  double best = 1e300;
  int x[4];
  for (x[0] = 0; x[0] <= 3; ++x[0])
    for (x[1] = 0; x[1] <= 3; ++x[1])
      for (x[2] = 0; x[2] <= 3; ++x[2])
        for (x[3] = 0; x[3] <= 3; ++x[3])
          if (x[0] + x[1] + x[2] + x[3] <= 5 && x[0] - x[2] >= -1) best = std::fmin(best, fourVarObjective(x));
  return best;
}

}  // namespace mipmodels
