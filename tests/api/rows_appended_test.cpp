// Rows appended one call at a time, before and between solves (as the tree
// search adds its cuts to a node's child): every appended row takes part in
// the next solve with its own coefficients.
#include <gtest/gtest.h>

#include <vector>

#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace {

// min x0 + 2 x1, 0 <= x <= 10, x0 + x1 >= 1, and appended rows
// x0 - x1 <= 0.5 - k / 400 (k = 1 .. count): with c = 0.5 - count / 400 the
// optimum is x1 = (1 - c) / 2, x0 = x1 + c, f = 1.5 - c / 2.
TEST(ApiRowsAppended, EveryRowAppendedOneByOneTakesPart) {
  ModelFixture m(2);
  const int vars[] = {0, 1};
  const double cost[] = {1.0, 2.0};
  ASSERT_EQ(UM_add_obj_linear_struct(m, 2, vars, cost), 0);
  for (int j = 0; j < 2; ++j) {
    ASSERT_EQ(UM_set_var_lobnd(m, j, 0.0), 0);
    ASSERT_EQ(UM_set_var_upbnd(m, j, 10.0), 0);
  }
  std::vector<check::Entry> rows;
  std::vector<double> clo, cup;
  auto append = [&](const double *coefs, double lo, double up) {
    const int i = m.addCon(lo, up);
    ASSERT_EQ(UM_add_con_linear_struct_one(m, 2, i, vars, coefs), 0);
    rows.push_back({i, 0, coefs[0]});
    rows.push_back({i, 1, coefs[1]});
    clo.push_back(lo);
    cup.push_back(up);
  };
  const double sum[] = {1.0, 1.0}, diff[] = {1.0, -1.0};
  append(sum, 1.0, 1e30);
  int appended = 0;
  for (const int count : {60, 200, 300}) {
    SCOPED_TRACE(count);
    for (; appended < count; ++appended) append(diff, -1e30, 0.5 - (appended + 1) / 400.0);
    ASSERT_EQ(UM_solve(m), 0);
    const double c = 0.5 - count / 400.0;
    const double fstar = 1.5 - 0.5 * c;  // x0 + 2 x1 at the vertex
    const check::Problem pb = check::fromTerms(2, {0.0, 0.0}, {10.0, 10.0}, clo, cup, 0.0, {1.0, 2.0}, {}, rows, {});
    const int rowsNow = static_cast<int>(clo.size());
    EXPECT_TRUE(check::answerIsOptimal(pb, check::readAnswer(m, 2, rowsNow), fstar, 1e-7));
  }
}

}  // namespace
