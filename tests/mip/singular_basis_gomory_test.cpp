// A convex MIQP whose root, in its second cut round, holds an earlier
// Gomory cut active beside the equality it nearly repeats: the interior
// point's Gomory cuts from that basis once read x3 >= 2 on a binary x3 and
// the search claimed the model infeasible. Judged by the differential
// tester's judge, which reads the answer through the independent check.
#include <gtest/gtest.h>

#include <string>

#include "differential/dt_model.h"
#include "differential/generators.h"
#include "differential/judge.h"
#include "differential/runner.h"

namespace {

// min 2 x0 - 3 x1 - 5 x3 - 3 x4 - 0.5 x5 + 2.5 x6 + 0.5 (x5 - 2 x4 + 1.5)^2
// over six linear rows, x0..x4 integer; maximised, optimum 22.375.
const char* const kModel =
    "kind optimal\n"
    "var -3 -2 1 2 -2.25\n"
    "var -2 -1 1 -3 -1\n"
    "var -3 1 1 0 1\n"
    "var 0 1 2 -5 0\n"
    "var 2 3 1 -3 2\n"
    "var -inf 3 0 -0.5 0.25\n"
    "var -4 -2 0 2.5 0.75\n"
    "objatom sq 0.5 | 1.5 5:1 4:-2\n"
    "row 3 inf 0 1 0:-1 2:-1\n"
    "row -17 -15 0 1 1:3 3:-2 4:-4\n"
    "row -inf -0.5 0 1 0:4 1:-4 2:4 5:2\n"
    "row -14 -11 0 1 0:4 1:1 3:3\n"
    "row 0 0 0 1 2:-1 3:-1\n"
    "row -inf -6 0 1 3:-2 4:-3\n"
    "fstar -22.375\n"
    "xstar -3 -2 -1 1 2 3 -4\n";

}  // namespace

TEST(SingularBasisGomory, BranchAndBoundFindsTheOptimum) {
  dt::Model md;
  std::string err;
  ASSERT_TRUE(dt::parse(kModel, &md, &err)) << err;
  ASSERT_EQ(dt::verifyAnswer(md), "");
  dt::Setting st;
  ASSERT_TRUE(dt::parseSetting("alg=0 presolve=0 start=0 form=struct hessopt=1 mip=1 threads=1 goal=max", &st, &err))
      << err;
  const dt::Outcome o = dt::solveHere(md, st, false);
  EXPECT_EQ(o.rc, 0) << o.exitLine;
  const dt::Judgement j = dt::judge(md, st, o);
  EXPECT_EQ(j.verdict, dt::Verdict::Right) << j.message << "\n" << j.detail;
}
