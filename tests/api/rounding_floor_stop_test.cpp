// Stop tests whose measured residual is below its own rounding. Far out
// (|x| near 1e15) each product of an expanded quadratic objective's gradient
// rounds by more than the optimality tolerance, so the gradient read may
// vanish in rounding alone; and multipliers grown huge on a duplicated
// equality cancel in rounding to a dual residual of nothing. Both were taken
// for an optimum. The answers are judged by the differential tester's judge,
// which reads them through the independent check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "differential/dt_model.h"
#include "differential/generators.h"
#include "differential/judge.h"
#include "differential/runner.h"
#include "ulmora.h"

namespace {

struct Case {
  const char* name;
  const char* model;  // the differential tester's text form
  const char* setting;
};

// max -f, f = -1.5 x0 - 2 x1 - 2 x2 + 0.5 (-3 x1 - 12)^2 + 2 (-x0 - x2 - 2)^2 with a
// linear and an exp row: unbounded along x0 = -x2 = -t.
const char* const kQuadObjExpRow =
    "kind unbounded\n"
    "var -inf inf 0 -1.5 1.75\n"
    "var -inf inf 0 -2 -0.25\n"
    "var -inf inf 0 -2 1.75\n"
    "objatom sq 0.5 | -12 1:-3\n"
    "objatom sq 2 | -2 0:-1 2:-1\n"
    "row 6 inf 0 1 2:2\n"
    "row -inf 6.2130613194252664 4 1 1:-1\n"
    "rowatom 1 exp 2 | -1 1:-1\n"
    "xstar 2.5 -0.5 3\n"
    "dir -1 0 1\n";

// Twelve variables, eleven squares and an exp in the objective, six rows
// (three with exp terms): unbounded along x3 = -x10 = -t.
const char* const kTwelveSquares =
    "kind unbounded\n"
    "var -1.5 1.5 0 -3 -0.25\n"
    "var -inf inf 0 0 -1.25\n"
    "var -3 1 0 2.5 1\n"
    "var -inf inf 0 -1 -1.25\n"
    "var -inf -1.5 0 -2.5 -0.25\n"
    "var 2.5 inf 0 -1.5 -1.75\n"
    "var -inf inf 0 -1 0.25\n"
    "var -inf 5 0 0.5 -1.25\n"
    "var 1 inf 0 1.5 2\n"
    "var -inf inf 0 0 0.25\n"
    "var -inf inf 0 -3 2.75\n"
    "var -inf -2.5 0 -2 -2.5\n"
    "objatom sq 1.5 | -1 5:-1 6:2 8:2\n"
    "objatom sq 1.5 | 1 7:2\n"
    "objatom sq 1 | -6.5 3:-3 10:-3\n"
    "objatom sq 1 | -1.5 2:-0.5 5:2 9:-1\n"
    "objatom sq 2 | 8 8:-1 11:3\n"
    "objatom sq 1 | 0.5 6:2\n"
    "objatom sq 1 | -2 2:2 6:1.5\n"
    "objatom sq 0.5 | -1.5 3:1 5:2 8:3 10:1\n"
    "objatom sq 1 | 0 8:2\n"
    "objatom sq 1.5 | 0.5 5:1 6:-1 11:2\n"
    "objatom sq 1.5 | 0.5 5:3 11:1\n"
    "objatom exp 1.5 | 1.25 0:-0.5 2:1 10:-1\n"
    "row -inf -6.5 0 1 1:0.5 4:4 7:-1\n"
    "rowatom 0 exp 2 | 1.5 4:1\n"
    "row -inf 7.7974425414002564 0 1 7:1\n"
    "rowatom 1 exp 2 | -1.5 7:1 10:-1\n"
    "row 11.25 14.25 0 1 0:-1.5 6:-4 9:3\n"
    "row -inf 6 0 1 4:-4\n"
    "row -inf 1.4857588823428847 0 1 0:-1.5 8:-2\n"
    "rowatom 4 exp 2 | -2.5 11:-0.5\n"
    "row -inf -2.5 0 1 3:2 10:-1\n"
    "xstar -1.5 -1 -3 -2 -1.5 2.5 -2 2.5 1 1 0.5 -3\n"
    "dir 0 0 0 -1 0 0 0 0 0 0 1 0\n";

TEST(RoundingFloorStop, NoOptimumWhereTheGradientRoundsAway) {
  const std::vector<Case> cases = {
      {"interior point, limited-memory BFGS, presolved, maximising", kQuadObjExpRow,
       "alg=1 presolve=1 start=1 form=struct hessopt=6 threads=1 goal=max"},
      {"active set, exact Hessian, maximising", kQuadObjExpRow,
       "alg=3 presolve=0 start=1 form=struct hessopt=1 threads=1 goal=max"},
      {"several algorithms, limited-memory BFGS", kQuadObjExpRow,
       "alg=5 presolve=1 start=1 form=struct hessopt=6 threads=1 goal=max"},
      {"active set, twelve variables", kTwelveSquares,
       "alg=3 presolve=0 start=1 form=struct hessopt=1 threads=1 goal=min"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dt::Model md;
    std::string err;
    ASSERT_TRUE(dt::parse(c.model, &md, &err)) << err;
    ASSERT_EQ(dt::verifyAnswer(md), "");
    dt::Setting st;
    ASSERT_TRUE(dt::parseSetting(c.setting, &st, &err)) << err;
    const dt::Outcome o = dt::solveHere(md, st, false);
    EXPECT_NE(o.rc, 0) << o.exitLine;
    const dt::Judgement j = dt::judge(md, st, o);
    EXPECT_NE(j.verdict, dt::Verdict::Wrong) << j.message << "\n" << j.detail;
  }
}

// An LP with an equality row and its double (3 x3 - 4 x13 = -2, 6 x3 - 8 x13 = -4):
// Interior/CG's multipliers of the pair grew to 1e17 and cancelled, and it
// returned code 0 at f = -20.19 against the optimum -26.75.
const char* const kDuplicatedEquality =
    "kind optimal\n"
    "var -6 inf 0 -5 2.75\n"
    "var -inf inf 0 0 2.75\n"
    "var 1 1 0 -2 1\n"
    "var -0.5 6 0 -14.5 2.75\n"
    "var -inf inf 0 0 0.25\n"
    "var -inf inf 0 -0 -2.75\n"
    "var -inf 1 0 0 0.75\n"
    "var 1.5 inf 0 0.5 1.5\n"
    "var -inf 7.5 0 0.5 -2.25\n"
    "var -2 inf 0 1.5 -1.75\n"
    "var 4 7.5 0 2 -0.25\n"
    "var -inf 3.5 0 -1 0.25\n"
    "var 0.5 3.5 0 -3 2.75\n"
    "var -1 2 0 7 0.25\n"
    "var -2.5 0.5 0 2.5 1.75\n"
    "var -4 -4 0 3 -4\n"
    "var -4.5 0 0 0 0\n"
    "row -inf -2.5 -3 1 3:2 8:-1\n"
    "row -inf -6 0 1 7:-4\n"
    "row -2 -2 0 1 3:3 13:-4\n"
    "row 0 0 0 1 0:-2 13:-3\n"
    "row -1 -1 3 1 3:6 13:-8\n"
    "fstar -26.75\n"
    "xstar -3 -1 1 2 4 1.5 1 1.5 3.5 -2 4 3.5 3.5 2 -2.5 -4 -1.5\n"
    "lamstar 0.5 0 0.5 -2.5 2 0 0 2 0 0 0 0 -0.5 0 -1.5 -2 1 3 3.5 -2.5 -3 0\n";

TEST(RoundingFloorStop, NoOptimumFromMultipliersThatCancelInRounding) {
  for (const char* goal : {"min", "max"}) {
    SCOPED_TRACE(goal);
    dt::Model md;
    std::string err;
    ASSERT_TRUE(dt::parse(kDuplicatedEquality, &md, &err)) << err;
    ASSERT_EQ(dt::verifyAnswer(md), "");
    dt::Setting st;
    const std::string setting = std::string("alg=2 presolve=0 start=0 form=struct hessopt=0 threads=1 goal=") + goal;
    ASSERT_TRUE(dt::parseSetting(setting, &st, &err)) << err;
    const dt::Outcome o = dt::solveHere(md, st, false);
    const dt::Judgement j = dt::judge(md, st, o);
    EXPECT_NE(j.verdict, dt::Verdict::Wrong) << o.rc << " " << j.message << "\n" << j.detail;
  }
}

}  // namespace
