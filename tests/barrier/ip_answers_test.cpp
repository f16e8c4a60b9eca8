// Answers of the interior-point methods judged by the independent check: a
// free variable on an unbounded optimal face stays where the digits are, and
// the values a caller reads belong to the point returned.
#include <gtest/gtest.h>

#include <string>

#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "support/terms_model.h"
#include "ulmora.h"

namespace {

constexpr double kInf = check::kInf;

struct Setting {
  const char* name;
  int algorithm;
  int presolve;
  bool byCallbacks;
};

// min -3 x0 + x1 + 5 x2 + x3 - 9 x4 s.t. 0.5 <= -x0 + x2 - 3 x4 <= 1.5, x0 and
// x4 free, 0 <= x1 <= 2, x2 >= 1.5, x3 >= 0. The objective is 3 r + 2 x2 + x1
// + x3 with r the row: f* = 4.5, on the whole line x0 + 3 x4 = -1.
terms::Model unboundedFaceLp() {
  terms::Model md;
  md.n = 5;
  md.xlo = {-kInf, 0.0, 1.5, 0.0, -kInf};
  md.xup = {kInf, 2.0, kInf, kInf, kInf};
  md.clo = {0.5};
  md.cup = {1.5};
  md.objLin = {-3.0, 1.0, 5.0, 1.0, -9.0};
  md.rowLin = {{0, 0, -1.0}, {0, 2, 1.0}, {0, 4, -3.0}};
  return md;
}

TEST(InteriorPointAnswers, FreeVariablesOnAnUnboundedOptimalFace) {
  const terms::Model md = unboundedFaceLp();
  for (const Setting& s : {Setting{"direct", 1, 1, false}, Setting{"direct, presolve off", 1, 0, false},
                           Setting{"multi-algorithm", 5, 1, false}, Setting{"multi-algorithm, presolve off", 5, 0, false},
                           Setting{"direct, callbacks", 1, 1, true}}) {
    SCOPED_TRACE(s.name);
    ModelFixture f;
    md.load(f, s.byCallbacks);
    ASSERT_EQ(UM_set_int_param_by_name(f, "algorithm", s.algorithm), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f, "presolve", s.presolve), 0);
    ASSERT_EQ(UM_solve(f), 0) << f.out.text;
    EXPECT_TRUE(check::answerIsOptimal(md.problem(), check::readAnswer(f, md.n, md.m()), 4.5, 1e-6));
  }
}

}  // namespace
