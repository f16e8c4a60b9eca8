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
  std::vector<double> start = {};  // start point (empty: none)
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

// min -3 x0 - 3.5 x2 + 4.5 x4 + 4 x5 + x9 - 1.5 x11 - 6.5 x12 + 2 x13 s.t.
// -22 <= -4 x5 + x11 - 2 x13 - 16 <= -19.5, 13 <= 2 x2 - x4 + 2 x11 + 13 <=
// 18.5, 4 x8 <= -8.5, 12 <= -2 x1 + 2 x2 - 1.5 x4 + 3 x6 + x8 <= 14.5,
// -2 x12 - 12 = -16, -3 x4 <= 3, 3 x3 + x4 + 2 x11 + 4 = -9; x1, x4, x6, x13
// free. x1 and x6, free and without cost, share one row and nothing else:
// the matrix is singular along -2 x1 + 3 x6 = 0, and the factorisation's
// 2x2 pivot of one of them with that row holds the other's zero. Optimum
// -43 from the given start (x3 and x10, bounded on one side only, are in no
// row and have no cost).
terms::Model freeZeroCostPairInOneRow() {
  terms::Model md;
  md.n = 14;
  md.xlo = {-kInf, -kInf, -kInf, -kInf, -kInf, 1.0, -kInf, -1.0, -4.0, 2.0, -5.5, -kInf, -1.0, -kInf};
  md.xup = {0.5, kInf, 2.5, 0.0, kInf, 3.5, kInf, 2.0, 1.0, 3.0, kInf, -1.5, 2.0, kInf};
  md.clo = {-22.0, 13.0, -kInf, 12.0, -16.0, -kInf, -9.0};
  md.cup = {-19.5, 18.5, -8.5, 14.5, -16.0, 3.0, -9.0};
  md.objLin = {-3.0, 0.0, -3.5, 0.0, 4.5, 4.0, 0.0, 0.0, 0.0, 1.0, 0.0, -1.5, -6.5, 2.0};
  md.rowLin = {{0, 5, -4.0},  {0, 11, 1.0}, {0, 13, -2.0}, {1, 2, 2.0},  {1, 4, -1.0}, {1, 11, 2.0},
               {2, 8, 4.0},   {3, 1, -2.0}, {3, 2, 2.0},   {3, 4, -1.5}, {3, 6, 3.0},  {3, 8, 1.0},
               {4, 12, -2.0}, {5, 4, -3.0}, {6, 3, 3.0},   {6, 4, 1.0},  {6, 11, 2.0}};
  return md;
}

TEST(KktRoundingPivots, DirectInteriorPointSolvesLpsWithDependentRows) {
  const std::vector<Case> cases = {
      {"parallel rows, free variables", parallelRowsFreeVariables(), {}, -4.5},
      {"negated equality with row constants", negatedEqualityWithConstants(), {-22.0, 11.0, 0.0}, 7.0},
      {"free zero-cost pair in one row",
       freeZeroCostPairInOneRow(),
       {-16.0, 13.0, 0.0, 0.0, -12.0, 0.0, 4.0},
       -43.0 + 21.5,
       {-2.25, 0.25, 2.5, -1.25, -0.75, 1.0, -1.75, 0.25, 0.25, 2.75, 0.25, -1.5, -1.0, 0.25}}};
  for (const Case& c : cases)
    for (const int hessopt : {1, 6}) {
      SCOPED_TRACE(std::string(c.name) + ", hessopt " + std::to_string(hessopt));
      ModelFixture f;
      c.md.load(f, false);
      if (!c.constants.empty()) {
        ASSERT_EQ(UM_add_con_constants_all(f, c.constants.data()), 0);
      }
      if (!c.start.empty()) {
        ASSERT_EQ(UM_set_var_primal_init_values_all(f, c.start.data()), 0);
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
