// LPs whose rows depend on one another, solved by the interior point with
// direct steps and presolve off, so that the dependence reaches its KKT
// matrix. There the own LDL^T calls only exact zeros null, and the pivot a
// dependent row or a free column the rows do not pin down leaves is
// rounding: unless the factorisation reports it and the matrix is
// regularised, the multipliers along the dependence or the free variables
// along the optimal face run off and the run ends with a stall code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "support/terms_model.h"
#include "ulmora.h"

namespace {

constexpr double kInf = check::kInf;

struct Case {
  const char* name;
  terms::Model md;
  std::vector<double> constants;  // row constants (empty: none)
  double fstar;
};

// min 12 x0 - 9 x1 s.t. -4 x0 + 3 x1 <= 1.5, 2 x0 - 1.5 x1 <= -0.25, both
// free: the second row is the first times -1/2, and the optimum -4.5 holds on
// the whole line -4 x0 + 3 x1 = 1.5.
terms::Model parallelRowsFreeVariables() {
  terms::Model md;
  md.n = 2;
  md.xlo = {-kInf, -kInf};
  md.xup = {kInf, kInf};
  md.clo = {-kInf, -kInf};
  md.cup = {1.5, -0.25};
  md.objLin = {12.0, -9.0};
  md.rowLin = {{0, 0, -4.0}, {0, 1, 3.0}, {1, 0, 2.0}, {1, 1, -1.5}};
  return md;
}

// min 0.75 x0 + 4 x1 - 1.5 x2 s.t. -x0 + 2 x2 - 22 = -26,
// 0.5 x0 - x2 + 11 = 13 (the first times -1/2), x0 >= -3 as a row; x3 in no
// row. The objective is constant along the equality: optimum 7 at x1 = 1.
terms::Model negatedEqualityWithConstants() {
  terms::Model md;
  md.n = 4;
  md.xlo = {-kInf, 1.0, -4.0, -8.0};
  md.xup = {4.0, 1.5, kInf, -0.5};
  md.clo = {-26.0, 13.0, -3.0};
  md.cup = {-26.0, 13.0, kInf};
  md.objLin = {0.75, 4.0, -1.5, 0.0};
  md.rowLin = {{0, 0, -1.0}, {0, 2, 2.0}, {1, 0, 0.5}, {1, 2, -1.0}, {2, 0, 1.0}};
  return md;
}

TEST(KktRoundingPivots, DirectInteriorPointSolvesLpsWithDependentRows) {
  const std::vector<Case> cases = {
      {"parallel rows, free variables", parallelRowsFreeVariables(), {}, -4.5},
      {"negated equality with row constants", negatedEqualityWithConstants(), {-22.0, 11.0, 0.0}, 7.0}};
  for (const Case& c : cases)
    for (const int hessopt : {1, 6}) {
      SCOPED_TRACE(std::string(c.name) + ", hessopt " + std::to_string(hessopt));
      ModelFixture f;
      c.md.load(f, false);
      if (!c.constants.empty()) {
        ASSERT_EQ(UM_add_con_constants_all(f, c.constants.data()), 0);
      }
      ASSERT_EQ(UM_set_int_param_by_name(f, "algorithm", 1), 0);
      ASSERT_EQ(UM_set_int_param_by_name(f, "presolve", 0), 0);
      ASSERT_EQ(UM_set_int_param_by_name(f, "hessopt", hessopt), 0);
      ASSERT_EQ(UM_solve(f), 0) << f.out.text;
      check::Problem pb = c.md.problem();
      if (!c.constants.empty()) pb = check::withRowConstants(pb, c.constants);
      EXPECT_TRUE(check::answerIsOptimal(pb, check::readAnswer(f, c.md.n, c.md.m()), c.fstar, 1e-6));
    }
}

}  // namespace
