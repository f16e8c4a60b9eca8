// Rows and columns added to a context that carries the basis statuses of an
// earlier solve (a node copy of the tree search, which then adds its cuts)
// get defined statuses: a new row's slack basic, a new column at its lower
// bound. Left to whatever the grown arrays held, the warm-started simplex
// read them and the search's results depended on heap contents.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/context.h"
#include "api/child_context.h"
#include "ulmora.h"

namespace {

constexpr int kBasic = 3;

// min -x0 - x1 s.t. x0 + x1 <= 3, x0 - x1 <= 1, 0 <= x <= 2.
void build(UM_context* ctx) {
  UM_set_int_param_by_name(ctx, "outlev", 0);
  int idx[2];
  ASSERT_EQ(UM_add_vars(ctx, 2, idx), 0);
  for (int j = 0; j < 2; ++j) {
    UM_set_var_lobnd(ctx, j, 0.0);
    UM_set_var_upbnd(ctx, j, 2.0);
    UM_add_obj_linear_term(ctx, j, -1.0);
  }
  const double a[2][2] = {{1, 1}, {1, -1}};
  const double b[2] = {3, 1};
  for (int r = 0; r < 2; ++r) {
    int row = -1;
    ASSERT_EQ(UM_add_con(ctx, &row), 0);
    for (int j = 0; j < 2; ++j) UM_add_con_linear_term(ctx, row, j, a[r][j]);
    UM_set_con_upbnd(ctx, row, b[r]);
  }
  UM_set_int_param_by_name(ctx, "algorithm", 3);
}

}  // namespace

TEST(CarriedStatusGrowth, AddedItemsGetDefinedStatuses) {
  UM_context* parent = nullptr;
  ASSERT_EQ(UM_new(&parent), 0);
  build(parent);
  ASSERT_EQ(UM_solve(parent), 0);
  struct Case {
    std::string name;
    int rows, cols;
  };
  const std::vector<Case> cases = {{"one row", 1, 0}, {"many rows", 64, 0}, {"rows and columns", 5, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UM_context* child = um_new_puts_subproblem(parent, nullptr, nullptr, nullptr, 1);
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(um_copy_problem(parent, child, 1, 0), 0);
    ASSERT_NE(child->cStatus, nullptr);
    ASSERT_NE(child->xStatus, nullptr);
    const int m0 = child->m, n0 = child->n;
    for (int k = 0; k < c.cols; ++k) {
      int col = -1;
      ASSERT_EQ(UM_add_var(child, &col), 0);
    }
    for (int k = 0; k < c.rows; ++k) {
      int row = -1;
      ASSERT_EQ(UM_add_con(child, &row), 0);
      UM_add_con_linear_term(child, row, 0, 1.0);
      UM_set_con_upbnd(child, row, 10.0 + k);
    }
    ASSERT_EQ(child->m, m0 + c.rows);
    ASSERT_EQ(child->n, n0 + c.cols);
    for (int i = m0; i < child->m; ++i) EXPECT_EQ(child->cStatus[i], kBasic) << "row " << i;
    for (int j = n0; j < child->n; ++j) EXPECT_EQ(child->xStatus[j], 0) << "column " << j;
    UM_free(&child);
  }
  UM_free(&parent);
}
