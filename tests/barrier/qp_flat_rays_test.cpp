// Flat rays of a quadratic program: x3 >= 0 and a free x4 enter only
// through -78 x3 - 26 x4 + 2 (3 x3 + x4)^2 (their rows, Hessian columns and
// costs in the ratio 3), so moving x3 up by t and x4 down by 3t changes
// nothing. The barrier drives x3's slack out along that ray; far out the
// quadratic terms cancel at their rounding and the objective read there is
// no longer f(x). The answer must stay where its objective has its digits.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "support/terms_model.h"
#include "ulmora.h"

namespace {

constexpr double kInf = check::kInf;

// min 198 x0 + 2 x1 - 67 x2 - 78 x3 - 26 x4 + 39 x0^2 + 0.5 x1^2 + 8.375 x2^2
//     + 18 x3^2 + 12 x3 x4 + 2 x4^2, x0 >= -2.5, x3 >= 0, the rest free;
// f* = -471.75 at x0 = -2.5, x1 = -2, x2 = 4 and 3 x3 + x4 = 6.5. A row
// version adds 3 x3 + x4 + x5 <= 20 with x5 >= 0 and a cost on x5 of 0.
terms::Model flatRayQp(bool withRow) {
  terms::Model md;
  md.n = withRow ? 6 : 5;
  md.xlo = {-2.5, -kInf, -kInf, 0.0, -kInf};
  md.xup = {kInf, kInf, kInf, kInf, kInf};
  md.objLin = {198.0, 2.0, -67.0, -78.0, -26.0};
  md.objQuad = {{0, 0, 0, 39.0}, {0, 1, 1, 0.5}, {0, 2, 2, 8.375}, {0, 3, 3, 18.0}, {0, 3, 4, 12.0}, {0, 4, 4, 2.0}};
  if (withRow) {
    md.xlo.push_back(0.0);
    md.xup.push_back(kInf);
    md.objLin.push_back(0.0);
    md.clo = {-kInf};
    md.cup = {20.0};
    md.rowLin = {{0, 3, 3.0}, {0, 4, 1.0}, {0, 5, 1.0}};
  }
  return md;
}

TEST(QpFlatRays, TheAnswerStaysWhereItsObjectiveIsExact) {
  struct Case {
    const char* name;
    bool withRow;
    int presolve;
    int maximise;  // 1: the same model as max -f
  };
  for (const Case& c : {Case{"bounds only", false, 1, 0}, Case{"bounds only, presolve off", false, 0, 0},
                        Case{"bounds only, as max -f", false, 1, 1}, Case{"with a row", true, 1, 0},
                        Case{"with a row, presolve off", true, 0, 0}}) {
    SCOPED_TRACE(c.name);
    terms::Model md = flatRayQp(c.withRow);
    // As max -f the data are negated and the check maximises them.
    const double sign = c.maximise ? -1.0 : 1.0;
    for (double& v : md.objLin) v *= sign;
    for (check::QuadTerm& q : md.objQuad) q.coef *= sign;
    ModelFixture f;
    md.load(f, false);
    ASSERT_EQ(UM_set_obj_goal(f, c.maximise), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f, "algorithm", 1), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f, "presolve", c.presolve), 0);
    ASSERT_EQ(UM_solve(f), 0) << f.out.text;
    const check::Answer ans = check::readAnswer(f, md.n, md.m());
    const check::Problem pb = check::fromTerms(md.n, md.xlo, md.xup, md.clo, md.cup, 0.0, md.objLin, md.objQuad,
                                               md.rowLin, md.rowQuad, c.maximise != 0);
    // The reported objective is held to f(x) within 1e-8 with the rest.
    EXPECT_TRUE(check::answerIsOptimal(pb, ans, sign * -471.75, 1e-7));
    EXPECT_NEAR(3.0 * ans.x[3] + ans.x[4], 6.5, 1e-5);
  }
}

}  // namespace
