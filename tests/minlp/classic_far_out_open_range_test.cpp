// The classic search distrusts an infeasibility its relaxation claims far
// out along a ray and splits the node instead; split at that far point, an
// integer range open on one side gives a child just as far out, and the
// chain never ended. Such a node stays unresolved, and the search ends
// without claiming an optimum or infeasibility.
#include <gtest/gtest.h>

#include <string>

#include "differential/dt_model.h"
#include "differential/generators.h"
#include "differential/judge.h"
#include "differential/runner.h"

namespace {

// min -2 x1 - x3 + squares, x0, x1 binary, x2 in [0, 4], x3 >= -2 integer:
// unbounded along x3.
const char* const kOpenIntegerRay =
    "kind unbounded\n"
    "var 0 1 2 0 1\n"
    "var 0 1 2 -2 0\n"
    "var 0 4 0 0 3.25\n"
    "var -2 inf 1 -1 -1\n"
    "objatom sq 1 | -1.5 2:1 0:-2 1:-2\n"
    "objatom sq 1.5 | -1 0:1\n"
    "objatom sq 0.5 | 1 0:-1 1:-2\n"
    "row -inf 8 0 1 0:-1 2:2\n"
    "row -inf 3.5 0 1 0:-1 2:1\n"
    "rowatom 1 sq 1.5 | -1 1:2\n"
    "row -6.625 inf 0 -1 0:-1 1:-1\n"
    "rowatom 2 sq 1 | 0.5 0:2 1:-0.5\n"
    "xstar 0 0 1.5 -2\n"
    "dir 0 0 0 1\n";

TEST(ClassicFarOut, AnOpenIntegerRangeEndsTheChain) {
  dt::Model md;
  std::string err;
  ASSERT_TRUE(dt::parse(kOpenIntegerRay, &md, &err)) << err;
  ASSERT_EQ(dt::verifyAnswer(md), "");
  dt::Setting st;
  ASSERT_TRUE(
      dt::parseSetting("alg=0 presolve=1 start=0 form=cb pattern=dense hessopt=1 mip=4 threads=1 goal=min", &st, &err))
      << err;
  const dt::Outcome o = dt::solveHere(md, st, false);
  ASSERT_EQ(o.status, dt::Outcome::Finished);
  EXPECT_NE(o.rc, 0);
  EXPECT_FALSE(o.rc <= -200 && o.rc >= -299) << o.rc;  // no infeasibility claim
  EXPECT_NE(o.rc, -413);
  const dt::Judgement j = dt::judge(md, st, o);
  EXPECT_NE(j.verdict, dt::Verdict::Wrong) << j.message << "\n" << j.detail;
}

}  // namespace
