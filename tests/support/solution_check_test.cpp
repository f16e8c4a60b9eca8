// The independent check itself: a table of small answers, right and wrong,
// each with the fault the check must name (or none).
#include "support/solution_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double kInf = check::kInf;

struct Case {
  const char* name;
  check::Problem pb;
  check::Answer ans;
  const char* fault;  // a piece of the expected fault line; nullptr: right
};

// min -x0 s.t. row x0 >= 0, bound x0 <= 0; the bound binds (multiplier +1).
check::Problem rowAndBound(bool maximise) {
  return check::fromTerms(1, {-kInf}, {0.0}, {0.0}, {kInf}, 0.0, {maximise ? 1.0 : -1.0}, {}, {{0, 0, 1.0}}, {},
                          maximise);
}

// min (x0 - 1)^2 + x1^2 s.t. x0 + x1 <= 0.5, x1 >= 0, x0 integer.
check::Problem smallQp(bool integer) {
  check::Problem pb = check::fromTerms(2, {-kInf, 0.0}, {kInf, kInf}, {-kInf}, {0.5}, 1.0, {-2.0, 0.0},
                                       {{0, 0, 0, 1.0}, {0, 1, 1, 1.0}}, {{0, 0, 1.0}, {0, 1, 1.0}}, {});
  if (integer) pb.types = {1, 0};
  return pb;
}

std::vector<Case> cases() {
  std::vector<Case> t;
  t.push_back({"bound binds", rowAndBound(false), {0.0, {0.0}, {0.0, 1.0}, {0.0}}, nullptr});
  t.push_back({"row multiplier of the wrong sign", rowAndBound(false), {0.0, {0.0}, {1.0, 0.0}, {0.0}},
               "sign of a missing upper bound"});
  t.push_back({"maximisation reverses the signs", rowAndBound(true), {0.0, {0.0}, {0.0, -1.0}, {0.0}}, nullptr});
  t.push_back({"maximisation with minimisation signs", rowAndBound(true), {0.0, {0.0}, {0.0, 1.0}, {0.0}},
               "Lagrangian gradient"});
  // x = (0.75, -0.25)? infeasible in x1; the optimum is (0.5, 0) with row
  // multiplier +1 and bound multiplier of x1 -1.
  t.push_back({"QP optimum", smallQp(false), {0.25, {0.5, 0.0}, {1.0, 0.0, -1.0}, {0.5}}, nullptr});
  t.push_back({"bound violated", smallQp(false), {0.625, {0.75, -0.25}, {}, {}}, "violates"});
  t.push_back({"row violated", smallQp(false), {0.0, {1.0, 0.0}, {}, {}}, "row 0: value 1 violates"});
  t.push_back({"reported objective not f(x)", smallQp(false), {0.2, {0.5, 0.0}, {1.0, 0.0, -1.0}, {}},
               "reported objective"});
  t.push_back({"reported row value not c(x)", smallQp(false), {0.25, {0.5, 0.0}, {1.0, 0.0, -1.0}, {0.4}},
               "reported value"});
  t.push_back({"without reported rows", smallQp(false), {0.25, {0.5, 0.0}, {1.0, 0.0, -1.0}, {}}, nullptr});
  t.push_back({"stale multipliers", smallQp(false), {0.25, {0.5, 0.0}, {-1.0, 0.0, 1.0}, {}}, "Lagrangian"});
  t.push_back({"complementarity", smallQp(false), {1.0, {0.0, 0.0}, {2.0, 0.0, -2.0}, {}}, "from it"});
  t.push_back({"integer variable fractional", smallQp(true), {0.25, {0.5, 0.0}, {}, {}}, "not integral"});
  t.push_back({"integer answer", smallQp(true), {1.0, {0.0, 0.0}, {}, {}}, nullptr});
  t.push_back({"no value", smallQp(false), {0.0, {std::nan(""), 0.0}, {}, {}}, "variable 0: value nan"});
  return t;
}

TEST(SolutionCheck, NamesEachFaultOfATableOfAnswers) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const check::Report rep = check::checkAnswer(c.pb, c.ans);
    if (c.fault == nullptr) {
      EXPECT_TRUE(rep.ok()) << rep.summary();
    } else {
      EXPECT_NE(rep.summary().find(c.fault), std::string::npos) << rep.summary();
    }
  }
}

TEST(SolutionCheck, RelativeTolerancesFollowTheRowsSize) {
  // A row of activity 1e8 may be off by 1e-6 relative; a small one may not.
  check::Problem pb = check::fromTerms(2, {-kInf, -kInf}, {kInf, kInf}, {0.0}, {0.0}, 0.0, {0.0, 0.0}, {},
                                       {{0, 0, 1e4}, {0, 1, -1e4}}, {});
  check::Answer big{0.0, {1e4, 1e4 - 1e-3}, {}, {}};  // c = 10, activity 2e8
  EXPECT_TRUE(check::checkAnswer(pb, big).ok());
  check::Answer small{0.0, {1.0, 1.0 - 1e-3}, {}, {}};  // c = 10, activity 2e4
  EXPECT_FALSE(check::checkAnswer(pb, small).ok());
}

TEST(SolutionCheck, EachSideIsMeasuredAgainstItsOwnBound) {
  // x0 in [0, 1e4] at -5e-3: far below its lower bound, whatever the upper.
  const check::Problem box = check::fromTerms(1, {0.0}, {1e4}, {}, {}, 0.0, {0.0}, {}, {}, {});
  EXPECT_NE(check::checkAnswer(box, {0.0, {-5e-3}, {}, {}}).summary().find("violates"), std::string::npos);
  EXPECT_TRUE(check::checkAnswer(box, {0.0, {1e4 + 5e-3}, {}, {}}).ok());
  // min 2e-6 x0 over x0 >= 10, answered at x0 = 14 with the multiplier
  // -2e-6: complementarity 8e-6 is within 1e-6 of the bound's size, not of
  // the distance itself.
  const check::Problem far = check::fromTerms(1, {10.0}, {kInf}, {}, {}, 0.0, {2e-6}, {}, {}, {});
  const check::Answer ans{2.8e-5, {14.0}, {-2e-6}, {}};
  check::Tolerances tol;
  EXPECT_TRUE(check::checkAnswer(far, ans, tol).ok()) << check::checkAnswer(far, ans, tol).summary();
  tol.compAbsoluteDistance = true;
  EXPECT_NE(check::checkAnswer(far, ans, tol).summary().find("from it"), std::string::npos);
}

TEST(SolutionCheck, ComplementarityCountsOnlyWhereNeitherSideGivesWay) {
  // min x0 + x1 s.t. x0 + x1 >= 1, x in [0, 10]^2, at x = (1, 0): the row
  // binds with multiplier -1.
  const check::Problem pb = check::fromTerms(2, {0.0, 0.0}, {10.0, 10.0}, {1.0}, {kInf}, 0.0, {1.0, 1.0}, {},
                                             {{0, 0, 1.0}, {0, 1, 1.0}}, {});
  // A multiplier below the dual tolerance on x0's upper bound, 9 away.
  EXPECT_TRUE(check::checkAnswer(pb, {1.0, {1.0, 0.0}, {-1.0, 5e-7, -5e-7}, {}}).ok());
  // Large multipliers on two rows met within the feasibility tolerance:
  // x0 + x1 in [1, 1 + 2e-9] written as two rows, at x0 + x1 = 1 + 1e-9.
  const check::Problem pair =
      check::fromTerms(2, {0.0, 0.0}, {10.0, 10.0}, {1.0, -kInf}, {kInf, 1.0 + 2e-9}, 0.0, {1.0, 1.0}, {},
                       {{0, 0, 1.0}, {0, 1, 1.0}, {1, 0, 1.0}, {1, 1, 1.0}}, {});
  EXPECT_TRUE(check::checkAnswer(pair, {1.0 + 1e-9, {1.0, 1e-9}, {-1001.0, 1000.0, 0.0, 0.0}, {}}).ok());
  // Both above their tolerances: a fault.
  EXPECT_NE(check::checkAnswer(pb, {1.0, {1.0, 0.0}, {-1.0, 1e-3, -1e-3}, {}}).summary().find("from it"),
            std::string::npos);
}

TEST(SolutionCheck, KnownWrongMultipliersHoldUntilMended) {
  const check::Problem pb = rowAndBound(false);
  // The bound binds: (0, 1) is right, (1, 0) has the row's sign wrong.
  EXPECT_TRUE(check::multipliersKnownWrong(pb, {0.0, {0.0}, {1.0, 0.0}, {0.0}}, 0.0, 1e-9));
  EXPECT_FALSE(check::multipliersKnownWrong(pb, {0.0, {0.0}, {0.0, 1.0}, {0.0}}, 0.0, 1e-9));
  // A wrong point is no fault of the multipliers alone.
  EXPECT_FALSE(check::multipliersKnownWrong(pb, {-1.0, {1.0}, {1.0, 0.0}, {1.0}}, 0.0, 1e-9));
}

TEST(SolutionCheck, DualScaleTakesTheObjectiveWhenAsked) {
  // min 1e7 + x0 over x0 >= 0, answered without the bound multiplier: the
  // residual 1 is far off against |grad f| = 1, within 1e-6 of |f| = 1e7.
  const check::Problem pb = check::fromTerms(1, {0.0}, {kInf}, {}, {}, 1e7, {1.0}, {}, {}, {});
  const check::Answer ans{1e7, {0.0}, {0.0}, {}};
  check::Tolerances tol;
  EXPECT_NE(check::checkAnswer(pb, ans, tol).summary().find("Lagrangian gradient"), std::string::npos);
  tol.dualScaleWithObjective = true;
  EXPECT_TRUE(check::checkAnswer(pb, ans, tol).ok()) << check::checkAnswer(pb, ans, tol).summary();
}

}  // namespace
