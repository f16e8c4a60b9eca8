// Post-solve of variables that presolve fixed. A column singleton whose
// bound its row implies can end fixed where that implied bound meets one of
// its own: the multiplier the fixing leaves on the variable then belongs to
// the row, not to the variable's own, inactive bound. And a variable of the
// nonlinear objective fixed after a column singleton was substituted out of
// one of its rows: its derivative must keep the part that row's multiplier
// carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "differential/dt_model.h"
#include "differential/generators.h"
#include "differential/judge.h"
#include "differential/runner.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace {

// min -7.5 x0 - 4 x1 + 4.5 x2 s.t. -3 x0 + 3 x2 >= -4.5, -4 x0 - 4 x1 = -6,
// x0 free, x1 <= 2, x2 in [-3.5, -2]. The equality gives x0 >= -0.5, the
// first row then x2 >= -2, so x2 is fixed at -2 with its lower bound implied.
const char* const kImpliedLower =
    "kind optimal\n"
    "var -inf inf 0 -7.5 0\nvar -inf 2 0 -4 0\nvar -3.5 -2 0 4.5 -2\n"
    "row -4.5 inf 0 1 0:-3 2:3\nrow -6 -6 0 1 0:-4 1:-4\n"
    "fstar -13.25\nxstar -0.5 2 -2\nlamstar -2.5 0 0 4 3\n";

// The same with x2 negated: the row implies an upper bound.
const char* const kImpliedUpper =
    "kind optimal\n"
    "var -inf inf 0 -7.5 0\nvar -inf 2 0 -4 0\nvar 2 3.5 0 -4.5 2\n"
    "row -4.5 inf 0 1 0:-3 2:-3\nrow -6 -6 0 1 0:-4 1:-4\n"
    "fstar -13.25\nxstar -0.5 2 2\nlamstar -2.5 0 0 4 -3\n";

// min (x0 - 3)^2 + 2 x1 + x2 + (x3 - 1)^2 s.t. x1 - x0 = -1, x0 + x2 = 1,
// x2 = 0, all free: x1 is substituted out of the first row, x0 fixed later
// by the second.
const char* const kFixedAfterSubstitution =
    "kind optimal\n"
    "var -inf inf 0 0 0\nvar -inf inf 0 2 0\nvar -inf inf 0 1 0\nvar -inf inf 0 0 0\n"
    "objatom sq 1 | -3 0:1\nobjatom sq 1 | -1 3:1\n"
    "row -1 -1 0 1 0:-1 1:1\nrow 1 1 0 1 0:1 2:1\nrow 0 0 0 1 2:1\n"
    "fstar 4\nxstar 1 0 0 1\nlamstar -2 2 -3 0 0 0 0\n";

struct Case {
  const char* name;
  const char* model;
  const char* setting;
};

// Solves each case and checks the answer, multipliers included, against
// the model data.
void expectRightAnswers(const std::vector<Case>& cases) {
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
    ASSERT_EQ(ans.lambda.size(), md.vars.size() + md.rows.size());
    const check::Report rep = check::checkAnswer(dt::toProblem(md, st.maximise != 0), ans);
    EXPECT_TRUE(rep.ok()) << rep.summary();
    EXPECT_NEAR(rep.f, st.maximise ? -md.fstar : md.fstar, 1e-6 * std::max(1.0, std::fabs(md.fstar)));
  }
}

TEST(PostsolveFixedColumn, TheRowThatImpliedAFixingBoundTakesItsMultiplier) {
  const std::vector<Case> cases = {
      {"interior direct", kImpliedLower, "alg=1 presolve=1 start=0 form=struct hessopt=1 threads=1 goal=min"},
      {"interior CG", kImpliedLower, "alg=2 presolve=1 start=0 form=struct hessopt=1 threads=1 goal=min"},
      {"active set", kImpliedLower, "alg=3 presolve=1 start=0 form=struct hessopt=1 threads=1 goal=min"},
      {"SQP", kImpliedLower, "alg=4 presolve=1 start=0 form=struct hessopt=1 threads=1 goal=min"},
      {"implied upper, interior direct", kImpliedUpper,
       "alg=1 presolve=1 start=0 form=struct hessopt=1 threads=1 goal=min"},
      {"implied upper, active set", kImpliedUpper, "alg=3 presolve=1 start=0 form=struct hessopt=1 threads=1 goal=min"},
      {"maximised, SQP", kImpliedLower, "alg=4 presolve=1 start=1 form=struct hessopt=1 threads=1 goal=max"},
  };
  expectRightAnswers(cases);
}

TEST(PostsolveFixedColumn, AFixedVariableOfTheObjectiveKeepsTheSubstitutedRowsPart) {
  expectRightAnswers({
      {"interior direct", kFixedAfterSubstitution, "alg=1 presolve=1 start=0 form=struct hessopt=1 threads=1 goal=min"},
      {"active set", kFixedAfterSubstitution, "alg=3 presolve=1 start=0 form=struct hessopt=1 threads=1 goal=min"},
      {"interior CG, maximised", kFixedAfterSubstitution,
       "alg=2 presolve=1 start=1 form=struct hessopt=1 threads=1 goal=max"},
  });
}

}  // namespace
