// Mixed-integer models unbounded along a variable, given through callbacks,
// under the tree search (mip_method 1) and the classic search (4). Node
// relaxations there cannot prove the ray: they stop at a limit, or claim
// infeasibility far out along it. The tree search took such a claim as proof
// and ended "infeasible"; both searches split a node without a bound of its
// own on an integer range open on one side, and the child on the open side
// ran as far again, without end. Each run must end without a claim of
// infeasibility or an optimum: unbounded, or undecided as documented.
#include <gtest/gtest.h>

#include <string>

#include "differential/dt_model.h"
#include "differential/generators.h"
#include "differential/judge.h"
#include "differential/runner.h"

namespace {

// min -x0 - x1 - 2 x2 s.t. -x1 + 2 x2 >= -1 | x0 in [-3, -2], x1 binary,
// x2 >= 0 integer: unbounded along the integer x2.
const char* const kIntegerRayUp =
    "kind unbounded\n"
    "var -3 -2 1 -1 -2\n"
    "var 0 1 2 -1 0\n"
    "var 0 inf 1 -2 1\n"
    "row -1 inf 0 1 1:-1 2:2\n"
    "xstar -2 1 0\n"
    "dir 0 0 1\n";

// min 2 x0 + 4 x1 + x2 s.t. -4 x0 <= -4; x0 - 3 x2 >= 6 | x0 in [-3, 1]
// integer, x1 binary, x2 <= -2 integer: unbounded along the integer -x2.
const char* const kIntegerRayDown =
    "kind unbounded\n"
    "var -3 1 1 2 0.25\n"
    "var 0 1 2 4 1\n"
    "var -inf -2 1 1 -3\n"
    "row -inf -4 0 1 0:-4\n"
    "row 6 inf 0 1 0:1 2:-3\n"
    "xstar 1 0 -2\n"
    "dir 0 0 -1\n";

// min 5 x0 + x1 - 2.5 x2 - x3 + x5 + 1.5 (x3 + 2 x0 + 2 x1 + 0.5)^2 s.t.
// -x0 - 4 x1 = -7; -3.5 <= -2 x0 + x2 <= 0.5; 4 x0 - 2 x1 >= -11;
// -3 x0 + 2 x1 >= 6 | x0 in [-1, 0], x1 in [2, 4] integer, x5 <= 2:
// unbounded along the continuous -x5; the root relaxation claims
// infeasibility at x5 near -1e17.
const char* const kContinuousRay =
    "kind unbounded\n"
    "var -1 0 1 5 0\n"
    "var 2 4 1 1 2\n"
    "var -4 -1.5 0 -2.5 -1.5\n"
    "var -2.5 -1 0 -1 -2.5\n"
    "var -1 2 0 0 2\n"
    "var -inf 2 0 1 1\n"
    "objatom sq 1.5 | 0.5 3:1 0:2 1:2\n"
    "row -7 -7 0 1 0:-1 1:-4\n"
    "row -3.5 0.5 0 1 0:-2 2:1\n"
    "row -11 inf 0 1 0:4 1:-2\n"
    "row 6 inf 0 1 0:-3 1:2\n"
    "xstar -1 2 -1.5 -2.1666666666666665 -1 2\n"
    "dir 0 0 0 0 0 -1\n";

struct Case {
  const char* name;
  const char* model;
  const char* setting;
};

const Case kCases[] = {
    {"integer ray up, tree search", kIntegerRayUp,
     "alg=0 presolve=1 start=0 form=cb pattern=sparse hessopt=6 mip=1 threads=1 goal=min"},
    {"integer ray up, classic search", kIntegerRayUp,
     "alg=0 presolve=1 start=0 form=cb pattern=sparse hessopt=6 mip=4 threads=1 goal=min"},
    {"integer ray down, tree search, 4 threads", kIntegerRayDown,
     "alg=0 presolve=0 start=1 form=cb pattern=sparse hessopt=2 mip=1 threads=4 goal=max"},
    {"integer ray down, classic search", kIntegerRayDown,
     "alg=0 presolve=0 start=1 form=cb pattern=sparse hessopt=2 mip=4 threads=1 goal=max"},
    {"infeasible far out, tree search", kContinuousRay,
     "alg=1 presolve=0 start=1 form=cb pattern=sparse hessopt=1 mip=1 threads=1 goal=min"},
    {"infeasible far out, classic search", kContinuousRay,
     "alg=1 presolve=0 start=1 form=cb pattern=sparse hessopt=1 mip=4 threads=1 goal=min"},
};

TEST(OpenRangeChain, UnboundedCallbackMipEndsWithoutAFalseClaim) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    dt::Model md;
    std::string err;
    ASSERT_TRUE(dt::parse(c.model, &md, &err)) << err;
    ASSERT_EQ(dt::verifyAnswer(md), "");
    dt::Setting st;
    ASSERT_TRUE(dt::parseSetting(c.setting, &st, &err)) << err;
    const dt::Outcome o = dt::solveHere(md, st, false);
    ASSERT_EQ(o.status, dt::Outcome::Finished);
    EXPECT_FALSE(o.rc <= -200 && o.rc >= -299) << o.rc;  // no infeasibility claim
    EXPECT_NE(o.rc, 0);
    EXPECT_NE(o.rc, -413);
    const dt::Judgement j = dt::judge(md, st, o);
    EXPECT_TRUE(j.verdict == dt::Verdict::Right || (j.verdict == dt::Verdict::FalseFailure && !j.documented.empty()))
        << dt::verdictName(j.verdict) << " rc " << o.rc << ": " << j.message << "\n"
        << j.detail;
  }
}

}  // namespace
