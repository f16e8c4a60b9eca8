// A multiplier left at a bound its variable or row is far from balances
// nothing, but it is handed to the user with the answer: the stop test in
// the user's units must count it as an error, not leave it out.
#include <gtest/gtest.h>

#include <string>

#include "differential/dt_model.h"
#include "differential/generators.h"
#include "differential/judge.h"
#include "differential/runner.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace {

// min -56 x0 - 84 x1 + 2 (-2 x0 - 3 x1 + 0.5)^2, x0 in [-3.5, 1], x1 free:
// the objective depends on 2 x0 + 3 x1 only, so a whole segment is optimal
// (f* = -112) and no bound is active; every bound multiplier is 0 there.
const char* const kFlatSegment =
    "family qp\n"
    "seed 9685\n"
    "kind optimal\n"
    "var -3.5 1 0 -56 1\n"
    "var -inf inf 0 -84 -0.25\n"
    "objatom sq 2 | 0.5 0:-2 1:-3\n"
    "fstar -112\n"
    "xstar -1.5 3.5\n"
    "lamstar 0 0\n";

// min x0^2 - 4 x0 - 5 s.t. 2 x0 >= 1.5, x0 >= -2: the optimum x0 = 2 is
// 2.5 away from the row's bound and 4 from the variable's.
const char* const kInteriorOptimum =
    "family qcqp\n"
    "seed 9175\n"
    "kind optimal\n"
    "var -2 inf 0 -4 0.75\n"
    "objconst -5\n"
    "objatom sq 1 | 0 0:1\n"
    "row 1.5 inf 0 1 0:2\n"
    "fstar -9\n"
    "xstar 2\n"
    "lamstar 0 0\n";

struct Case {
  const char* model;
  double fstar;
  const char* setting;
};

TEST(FarBoundMultiplier, AnOptimumAwayFromEveryBoundCarriesNoMultiplierOfAnInactiveItem) {
  const Case cases[] = {
      {kFlatSegment, -112.0, "alg=1 presolve=0 start=0 form=cb pattern=dense hessopt=1 threads=1 goal=min"},
      {kFlatSegment, -112.0, "alg=1 presolve=1 start=0 form=cb pattern=dense hessopt=1 threads=1 goal=min"},
      {kInteriorOptimum, -9.0, "alg=2 presolve=0 start=0 form=cb pattern=sparse hessopt=1 threads=1 goal=min"},
      {kInteriorOptimum, -9.0, "alg=2 presolve=1 start=0 form=cb pattern=sparse hessopt=2 threads=1 goal=min"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.setting);
    dt::Model md;
    std::string err;
    ASSERT_TRUE(dt::parse(k.model, &md, &err)) << err;
    ASSERT_EQ(dt::verifyAnswer(md), "");
    dt::Setting st;
    ASSERT_TRUE(dt::parseSetting(k.setting, &st, &err)) << err;
    const dt::Outcome o = dt::solveHere(md, st, false);
    ASSERT_EQ(o.rc, 0) << o.exitLine;
    // The whole answer, multipliers included, from the model's data.
    EXPECT_TRUE(check::answerIsOptimal(dt::toProblem(md, false), dt::answerOf(o), k.fstar, 1e-6));
    EXPECT_EQ(dt::judge(md, st, o).verdict, dt::Verdict::Right);
  }
}

}  // namespace
