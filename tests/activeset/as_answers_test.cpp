// Answers of the active-set and SQP methods judged by the independent check:
// the values a caller reads belong to the point returned, and an unbounded LP
// is not called infeasible.
#include <gtest/gtest.h>

#include <string>

#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "support/terms_model.h"
#include "ulmora.h"

namespace {

constexpr double kInf = check::kInf;

// min -13 (x0 + x1 + x2) + 2 x0^2 + 2 x0 x1 + 2 x0 x2 + 2 x1^2 + 4 x1 x2 + 2 x2^2
// s.t. -15.5 <= -3 x0 - 2 x2 <= -11.5, x0 = 2.5, x1 free, x2 <= 5. With
// t = x1 + x2 the objective is -20 - 8 t + 2 t^2: the optimum -28 holds on the
// segment t = 2, x2 in [2, 4], so the method may stop anywhere on it.
terms::Model faceQp() {
  terms::Model md;
  md.n = 3;
  md.xlo = {2.5, -kInf, -kInf};
  md.xup = {2.5, kInf, 5.0};
  md.clo = {-15.5};
  md.cup = {-11.5};
  md.objLin = {-13.0, -13.0, -13.0};
  md.objQuad = {{0, 0, 0, 2.0}, {0, 0, 1, 2.0}, {0, 0, 2, 2.0}, {0, 1, 1, 2.0}, {0, 1, 2, 4.0}, {0, 2, 2, 2.0}};
  md.rowLin = {{0, 0, -3.0}, {0, 2, -2.0}};
  return md;
}

// min 5 x0 - x1 s.t. -4.5 <= 3 x0 <= -2.5, x0 free, x1 >= 0: unbounded in x1,
// and x0 = -1 is feasible.
terms::Model unboundedLp() {
  terms::Model md;
  md.n = 2;
  md.xlo = {-kInf, 0.0};
  md.xup = {kInf, kInf};
  md.clo = {-4.5};
  md.cup = {-2.5};
  md.objLin = {5.0, -1.0};
  md.rowLin = {{0, 0, 3.0}};
  return md;
}

struct Setting {
  const char* name;
  int algorithm;
  int presolve;
  bool byCallbacks;
};

TEST(ActiveSetAnswers, ValuesBelongToTheReturnedPoint) {
  const terms::Model md = faceQp();
  for (const Setting& s : {Setting{"active set, callbacks", 3, 0, true}, Setting{"active set, structure", 3, 0, false},
                           Setting{"SQP, callbacks", 4, 0, true}, Setting{"SQP, callbacks, presolve", 4, 1, true}}) {
    SCOPED_TRACE(s.name);
    ModelFixture f;
    md.load(f, s.byCallbacks);
    ASSERT_EQ(UM_set_int_param_by_name(f, "algorithm", s.algorithm), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f, "presolve", s.presolve), 0);
    ASSERT_EQ(UM_solve(f), 0) << f.out.text;
    EXPECT_TRUE(check::answerIsOptimal(md.problem(), check::readAnswer(f, md.n, md.m()), -28.0, 1e-6));
  }
}

TEST(ActiveSetAnswers, UnboundedLpIsNotInfeasible) {
  const terms::Model md = unboundedLp();
  for (const Setting& s : {Setting{"active set", 3, 0, false}, Setting{"SQP", 4, 0, false}}) {
    SCOPED_TRACE(s.name);
    ModelFixture f;
    md.load(f, s.byCallbacks);
    ASSERT_EQ(UM_set_int_param_by_name(f, "algorithm", s.algorithm), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f, "presolve", s.presolve), 0);
    EXPECT_EQ(UM_solve(f), UM_RC_UNBOUNDED) << f.out.text;
  }
}

}  // namespace
