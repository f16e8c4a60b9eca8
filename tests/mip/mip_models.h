// Two small mixed-integer models with optima known by hand.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace mip_models {

// max 5x1 + 4x2 + 3x3  s.t.  2x1 + 3x2 + x3 <= 5, 4x1 + x2 + 2x3 <= 11,
// 3x1 + 4x2 + 2x3 <= 8, x binary. Enumerating the eight points: optimum 9 at
// (1, 1, 0). With x1 + x2 <= 1 added: 8 at (1, 0, 1).
constexpr double kKnapsackOptimum = 9.0;
inline void build_binary_milp(UM_context* ctx, int type = 2) {
  const int vars[3] = {0, 1, 2};
  const double obj[3] = {5.0, 4.0, 3.0};
  const int types[3] = {type, type, type};
  const double lo[3] = {0.0, 0.0, 0.0};
  const double up[3] = {1.0, 1.0, 1.0};
  const char* const names[3] = {"x1", "x2", "x3"};
  ASSERT_EQ(UM_add_vars(ctx, 3, nullptr), 0);
  ASSERT_EQ(UM_set_var_lobnds_all(ctx, lo), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(ctx, up), 0);
  ASSERT_EQ(UM_set_var_types_all(ctx, types), 0);
  ASSERT_EQ(UM_set_var_names_all(ctx, names), 0);
  ASSERT_EQ(UM_set_obj_goal(ctx, 1), 0);
  ASSERT_EQ(UM_add_obj_linear_struct(ctx, 3, vars, obj), 0);
  ASSERT_EQ(UM_add_cons(ctx, 3, nullptr), 0);
  const double rows[3][3] = {{2, 3, 1}, {4, 1, 2}, {3, 4, 2}};
  const double rhs[3] = {5.0, 11.0, 8.0};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(UM_add_con_linear_struct_one(ctx, 3, i, vars, rows[i]), 0);
  }
  ASSERT_EQ(UM_set_con_upbnds_all(ctx, rhs), 0);
}

// The same for the independent check; with pairRow the row x1 + x2 <= 1
// last (given as a lazy row by the tests).
inline check::Problem binary_milp_problem(bool pairRow = false) {
  const double I = check::kInf;
  std::vector<check::Entry> rows = {{0, 0, 2}, {0, 1, 3}, {0, 2, 1}, {1, 0, 4}, {1, 1, 1},
                                    {1, 2, 2}, {2, 0, 3}, {2, 1, 4}, {2, 2, 2}};
  std::vector<double> lo = {-I, -I, -I}, up = {5, 11, 8};
  if (pairRow) {
    rows.push_back({3, 0, 1});
    rows.push_back({3, 1, 1});
    lo.push_back(-I);
    up.push_back(1);
  }
  check::Problem pb = check::fromTerms(3, {0, 0, 0}, {1, 1, 1}, lo, up, 0.0, {5, 4, 3}, {}, rows, {}, true);
  pb.types = {2, 2, 2};
  return pb;
}

// min (x - 2.6)^2 + (y - 1.3)^2  s.t.  x + y <= 3.5, x integer in [0, 5],
// y in [0, 5]: optimum 0.36 at (2, 1.3).
constexpr double kMiqpOptimum = 0.36;
inline void build_miqp(UM_context* ctx) {
  const int vars[2] = {0, 1};
  const int types[2] = {1, 0};
  const double lo[2] = {0.0, 0.0};
  const double up[2] = {5.0, 5.0};
  ASSERT_EQ(UM_add_vars(ctx, 2, nullptr), 0);
  ASSERT_EQ(UM_set_var_lobnds_all(ctx, lo), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(ctx, up), 0);
  ASSERT_EQ(UM_set_var_types_all(ctx, types), 0);
  ASSERT_EQ(UM_set_obj_goal(ctx, 0), 0);
  const double linear[2] = {-5.2, -2.6};
  const double squares[2] = {1.0, 1.0};
  ASSERT_EQ(UM_add_obj_linear_struct(ctx, 2, vars, linear), 0);
  ASSERT_EQ(UM_add_obj_quadratic_struct(ctx, 2, vars, vars, squares), 0);
  ASSERT_EQ(UM_add_obj_constant(ctx, 2.6 * 2.6 + 1.3 * 1.3), 0);
  ASSERT_EQ(UM_add_cons(ctx, 1, nullptr), 0);
  const double ones[2] = {1.0, 1.0};
  ASSERT_EQ(UM_add_con_linear_struct_one(ctx, 2, 0, vars, ones), 0);
  ASSERT_EQ(UM_set_con_upbnd(ctx, 0, 3.5), 0);
}
inline check::Problem miqp_problem() {
  check::Problem pb = check::fromTerms(2, {0, 0}, {5, 5}, {-check::kInf}, {3.5}, 2.6 * 2.6 + 1.3 * 1.3, {-5.2, -2.6},
                                       {{0, 0, 0, 1.0}, {0, 1, 1, 1.0}}, {{0, 0, 1.0}, {0, 1, 1.0}}, {});
  pb.types = {1, 0};
  return pb;
}

}  // namespace mip_models
