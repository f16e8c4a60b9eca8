// Mixed-integer models with quadratic rows, unbounded along a variable that
// none of those rows holds. The root relaxation's interior point runs out
// along the ray until its rows round past their bounds and it stops as
// infeasible; the search took that for an infeasible model. Along such a
// direction a quadratic row is linear, so the ray is provable.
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

// min x0 - 2 x1 + 3 x2 + (-x1 - 1.5)^2 + 2 (-x0 - x1 - 2)^2, two quadratic
// rows in x0 and x1, x2 <= -1 continuous: unbounded along x2 = -t.
const char* const kThreeVars =
    "kind unbounded\n"
    "var 0 1 2 1 1\n"
    "var 2 6 1 -2 2.25\n"
    "var -inf -1 0 3 -2\n"
    "objatom sq 1 | -1.5 1:-1\n"
    "objatom sq 2 | -2 0:-1 1:-1\n"
    "row -inf -3 0 1 0:3 1:-3 2:1\n"
    "row -inf 15.5 0 1 0:-1 1:-3\n"
    "rowatom 1 sq 0.5 | 0 0:-2 1:-2\n"
    "row -15 inf 0 -1 0:2\n"
    "rowatom 2 sq 1 | 0 0:-2 1:-1\n"
    "row 1 4 0 1 0:-1 1:1\n"
    "xstar 0 2 -1\n"
    "dir 0 0 -1\n";

// Seven variables, six of them integer, one quadratic row in x0 and x3:
// unbounded along the integer x6 = t.
const char* const kSevenVars =
    "kind unbounded\n"
    "var 2 5 1 -3 2\n"
    "var 0 4 1 5 -2.25\n"
    "var 2 4 1 -2 -0.25\n"
    "var 1 5 1 0 1\n"
    "var 0 1 2 -1 0\n"
    "var -2 0 0 -1.5 0\n"
    "var -2 inf 1 -2 -1\n"
    "objatom sq 1 | -0.5 5:1 0:2 3:-2\n"
    "objatom sq 2 | 2 0:2 4:-1\n"
    "row -10 inf 0 1 1:-2 2:1 3:1 5:2 6:3\n"
    "row -inf 22 0 1 3:-2\n"
    "rowatom 1 sq 1 | -1 0:-2\n"
    "row -8 inf 0 1 1:-1 5:-0.5 6:3\n"
    "xstar 2 0 4 2 1 0 -2\n"
    "dir 0 0 0 0 0 0 1\n";

TEST(MipQuadraticRowRay, NoInfeasibilityClaimedAlongARay) {
  const std::vector<Case> cases = {
      {"three variables, hybrid search", kThreeVars,
       "alg=0 presolve=0 start=1 form=struct hessopt=1 mip=2 threads=1 goal=min"},
      {"seven variables, presolved, mip=4", kSevenVars,
       "alg=0 presolve=1 start=1 form=struct hessopt=1 mip=4 threads=1 goal=min"},
      {"seven variables, four threads, maximising", kSevenVars,
       "alg=0 presolve=0 start=1 form=struct hessopt=1 mip=4 threads=4 goal=max"},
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
    EXPECT_NE(o.rc, UM_RC_INFEASIBLE) << o.exitLine;
    EXPECT_NE(o.rc, UM_RC_INFEAS_XTOL) << o.exitLine;
    const dt::Judgement j = dt::judge(md, st, o);
    EXPECT_EQ(j.verdict, dt::Verdict::Right) << o.rc << " " << j.message << "\n" << j.detail;
  }
}

}  // namespace
