// LPs whose equality rows are linearly dependent (a row repeated with its
// sign or a factor changed), solved with presolve off so that the rows reach
// the interior point. Its augmented system is singular on them: unless that
// is seen and the rows regularised at least at the level of their rounding,
// the least-squares multipliers of the dependent rows grow without bound and
// the run ends without an answer.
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
  std::vector<double> start;  // empty: none
  double fstar;
};

// min 2 x0 - 6 x3 + 15.5 x4; row 3 and row 5 are the same equality with
// opposite signs.
terms::Model negatedEquality() {
  terms::Model md;
  md.n = 5;
  md.xlo = {-kInf, -2.5, -kInf, -kInf, -3.0};
  md.xup = {kInf, -2.5, 1.0, 6.0, kInf};
  md.clo = {-kInf, -kInf, -kInf, -6.5, -kInf, 6.5};
  md.cup = {4.5, -3.0, 4.5, -6.5, 5.0, 6.5};
  md.objLin = {2.0, 0.0, 0.0, -6.0, 15.5};
  md.rowLin = {{0, 4, -3.0}, {1, 1, 3.0},  {1, 4, -3.0}, {2, 4, -3.0}, {3, 0, 1.0}, {3, 3, -3.0},
               {3, 4, 1.0},  {4, 2, -2.0}, {4, 4, 1.0},  {5, 0, -1.0}, {5, 3, 3.0}, {5, 4, -1.0}};
  return md;
}

// Rows 3 and 5 are the same equality, the second twice the first; three free
// variables.
terms::Model doubledEquality() {
  terms::Model md;
  md.n = 9;
  md.xlo = {-kInf, -kInf, -3.0, -0.5, -kInf, 3.5, -kInf, -8.0, 3.5};
  md.xup = {kInf, kInf, -3.0, 0.0, kInf, kInf, 5.0, 0.0, 4.0};
  md.clo = {-kInf, -kInf, -1.0, 0.5, 12.5, 1.0, -kInf, -2.0, -8.5, 3.0, -kInf, -kInf};
  md.cup = {1.5, 5.75, 3.0, 0.5, 12.5, 1.0, kInf, -2.0, -8.5, kInf, kInf, -8.0};
  md.objLin = {2.0, 0.0, 0.0, -16.5, -15.5, 3.5, 0.5, 7.0, 16.0};
  md.rowLin = {{0, 0, 1.0},  {0, 6, 3.0},  {1, 3, -1.0}, {1, 4, 1.5},  {2, 2, -1.0},  {3, 3, 2.0},
               {3, 7, -3.0}, {3, 8, -3.0}, {4, 0, -4.0}, {4, 4, 3.0},  {4, 6, -1.0},  {5, 3, 4.0},
               {5, 7, -6.0}, {5, 8, -6.0}, {6, 3, -2.0}, {6, 6, 4.0},  {6, 7, -2.0},  {7, 4, 4.0},
               {7, 7, 3.0},  {8, 3, -3.0}, {8, 4, -4.0}, {9, 1, -1.5}, {10, 7, -4.0}, {11, 7, 2.0}};
  return md;
}

TEST(AugDependentRows, InteriorPointSolvesLpWithDependentEqualities) {
  const std::vector<Case> cases = {
      {"negated equality, start point", negatedEquality(), {1.25, -2.5, -1.25, -1.25, 1.25}, -33.25},
      {"negated equality", negatedEquality(), {}, -33.25},
      {"doubled equality", doubledEquality(), {}, 7.25},
      {"doubled equality, start point", doubledEquality(), {1.75, 2.75, -3.0, 0.0, 2.75, 3.5, 0.25, 1.75, 3.5}, 7.25}};
  struct Setting {
    const char* name;
    int algorithm;  // 0: the default choice
  };
  for (const Case& c : cases)
    for (const Setting& s : {Setting{"interior/CG", 2}, Setting{"default", 0}}) {
      SCOPED_TRACE(std::string(c.name) + ", " + s.name);
      ModelFixture f;
      c.md.load(f, false);
      ASSERT_EQ(UM_set_int_param_by_name(f, "presolve", 0), 0);
      if (s.algorithm != 0) {
        ASSERT_EQ(UM_set_int_param_by_name(f, "algorithm", s.algorithm), 0);
      }
      if (!c.start.empty()) {
        ASSERT_EQ(UM_set_var_primal_init_values_all(f, c.start.data()), 0);
      }
      ASSERT_EQ(UM_solve(f), 0) << f.out.text;
      EXPECT_TRUE(check::answerIsOptimal(c.md.problem(), check::readAnswer(f, c.md.n, c.md.m()), c.fstar, 1e-6));
    }
}

}  // namespace
