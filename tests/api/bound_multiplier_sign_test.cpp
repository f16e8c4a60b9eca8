// The optimality error reads the sign of a bound multiplier: a multiplier of
// the far bound of a two-sided item is no multiplier of the active one. Read
// against the nearer bound, such a multiplier once let the interior point
// return the far bound's sign at an active bound, and let the active set with
// quasi-Newton Hessians stop at a bound it should have released.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "differential/dt_model.h"
#include "differential/generators.h"
#include "differential/judge.h"
#include "differential/runner.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace {

struct Case {
  const char* name;
  const char* model;  // the differential tester's text form
  const char* setting;
};

// min 4 x0 s.t. the row x0 = 1.5, x0 in [-1.5, 1.5]: the row and the upper
// bound share the multiplier; the lower bound, 3 away, takes none.
const char* const kRowOnABound =
    "kind optimal\n"
    "var -1.5 1.5 0 4 -2.75\n"
    "row 1.5 1.5 0 1 0:1\n"
    "fstar 6\nxstar 1.5\nlamstar -4 0\n";

// A convex QP whose start point lies on the lower bound 1.5 of x6 in
// [1.5, 5.5]; at the optimum x6 = 2 is inside its bounds.
const char* const kBoundToRelease =
    "kind optimal\n"
    "var 3 inf 0 7 3\nvar -inf -4 0 -9.5 -4\nvar -inf inf 0 6 -1.25\nvar -inf inf 0 -71.25 -1.75\n"
    "var -inf 5 0 12 -1.75\nvar -0.5 inf 0 -9.5 1.25\nvar 1.5 5.5 0 -42 1.5\nvar -inf inf 0 -0 2.75\n"
    "objatom sq 1.5 | -1.5 3:-2\nobjatom sq 1 | -14 0:1.5 2:2\nobjatom sq 0.5 | -2 3:-3 6:-3\n"
    "row -7 -7 0 1 2:-1 4:-2\nrow -7.5 -6 0 1 4:-3 5:3\nrow 15 15 0 1 1:-3 3:1.5\nrow -11 -11 0 1 1:2 4:-2\n"
    "fstar 24.875\nxstar 3 -4 4 2 1.5 -0.5 2 2\nlamstar 0 4 -2.5 0 -2.5 2 0 0 0 -2.5 0 0\n";

TEST(BoundMultiplierSign, AMultiplierOfTheFarBoundIsNoOptimum) {
  const std::vector<Case> cases = {
      {"Interior/Direct, callbacks", kRowOnABound,
       "alg=1 presolve=0 start=0 form=cb pattern=sparse hessopt=4 threads=1 goal=min"},
      {"Interior/CG, structure", kRowOnABound, "alg=2 presolve=0 start=1 form=struct hessopt=1 threads=1 goal=min"},
      {"Interior/CG, callbacks, maximised", kRowOnABound,
       "alg=2 presolve=1 start=0 form=cb pattern=sparse hessopt=4 threads=1 goal=max"},
      {"active set, BFGS", kBoundToRelease, "alg=3 presolve=1 start=1 form=struct hessopt=2 threads=1 goal=min"},
      {"active set, SR1, no presolve", kBoundToRelease,
       "alg=3 presolve=0 start=1 form=struct hessopt=3 threads=1 goal=min"},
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
    ASSERT_EQ(o.rc, 0) << o.exitLine;
    const check::Answer ans = dt::answerOf(o);
    const double fstar = st.maximise ? -md.fstar : md.fstar;
    EXPECT_TRUE(check::answerIsOptimal(dt::toProblem(md, st.maximise != 0), ans, fstar, 1e-6));
  }
}

}  // namespace
