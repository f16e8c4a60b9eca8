// Infeasible models whose objective falls without end along a variable no
// row holds back. With the penalty parameter left at its start the merit
// function fell through the objective alone while the rows' violation went
// up and down around the same value, each step accepted, to the iteration
// limit (-410). Before any feasible iterate, a run of steps that bring the
// violation no lower must raise the penalty, and the solve then proves
// local infeasibility (-200) at a point of least violation.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "differential/dt_model.h"
#include "differential/generators.h"
#include "differential/judge.h"
#include "differential/runner.h"
#include "ulmora.h"

namespace {

// min 1.5 x0 - 0.5 x1 - 2 x2 - x3 - 2 x4 s.t. -3 x0 + x2 >= -1.5,
// 1.5 (x0 - 1)^2 + 1.5 (x2 + 2)^2 <= 1; x2 in [-4, -1], x3 <= 6. The least
// l1 violation, 5/6, is at x0 = 0, x2 = -5/3, where the ball's gradient
// opposes the half-space's.
const char* const kBallAndHalfSpace =
    "kind infeasible\n"
    "var -inf inf 0 1.5 1.75\n"
    "var -inf inf 0 -0.5 -2.25\n"
    "var -4 -1 0 -2 -1\n"
    "var -inf 6 0 -1 -1.75\n"
    "var -inf inf 0 -2 2.75\n"
    "row -1.5 inf 0 1 0:-3 2:1\n"
    "row -inf 1 0 1\n"
    "rowatom 1 sq 1.5 | -1 0:1\n"
    "rowatom 1 sq 1.5 | 2 2:1\n"
    "lamstar -1 1.2909944487358056 0 0 0 0 0\n";

// min -0.5 x0 - 1.5 x1 + 0.5 x3 + 1.5 exp(-x0 - x3 + 1.5) s.t. -3 x0 >= 1,
// (x0 - 1.5)^2 <= 2; x0 >= -0.5, x1 >= -3.5, x2 >= -2. Between the rows the
// violation is 1.25 + x0^2: least, 1.25, at x0 = 0.
const char* const kTwoIntervals =
    "kind infeasible\n"
    "var -0.5 inf 0 -0.5 3.25\n"
    "var -3.5 inf 0 -1.5 -1.25\n"
    "var -2 inf 0 0 -2\n"
    "var -inf inf 0 0.5 2.75\n"
    "objatom exp 1.5 | 1.5 0:-1 3:-1\n"
    "row 1 inf 0 1 0:-3\n"
    "row -inf 2 0 1\n"
    "rowatom 1 sq 1 | -1.5 0:1\n"
    "lamstar -1 1.0606601717798212 0 0 0 0\n";

// min x0 + 0.5 x1 + x2 + 0.5 exp(x0 - x1 - 3) s.t.
// 0.5 (x1 + 0.5)^2 + 0.5 (x2 + 1)^2 <= 3, 3 x1 + 2 x2 >= 7; x1 <= 1.5,
// x2 >= -5. The violation falls as x1 grows, so it is least on x1 = 1.5:
// 1.5, at x2 = 1.
const char* const kDiscAndHalfPlane =
    "kind infeasible\n"
    "var -inf inf 0 1 -1.25\n"
    "var -inf 1.5 0 0.5 1.25\n"
    "var -5 inf 0 1 -1.75\n"
    "objatom exp 0.5 | -3 0:1 1:-1\n"
    "row -inf 3 0 1\n"
    "rowatom 0 sq 0.5 | 0.5 1:1\n"
    "rowatom 0 sq 0.5 | 1 2:1\n"
    "row 7 inf 0 1 1:3 2:2\n"
    "lamstar 1.4719601443879744 -1 0 0 0\n";

// Sum of the rows' violations at x, from the model's data.
double rowViolation(const dt::Model& md, const double* x) {
  double v = 0.0;
  for (const dt::Row& r : md.rows) {
    const double c = dt::rowValue(r, x);
    v += std::max(0.0, r.lo - c) + std::max(0.0, c - r.up);
  }
  return v;
}

struct Case {
  const char* model;
  const char* setting;
  double leastViolation;
};

TEST(AsInfeasibleStall, FreeObjectiveRayEndsInALocalInfeasibilityProof) {
  const Case cases[] = {
      {kBallAndHalfSpace, "alg=3 presolve=0 start=0 form=struct hessopt=1 threads=1 goal=max", 5.0 / 6.0},
      {kTwoIntervals, "alg=3 presolve=1 start=1 form=cb pattern=sparse hessopt=4 threads=1 goal=max", 1.25},
      {kDiscAndHalfPlane, "alg=4 presolve=0 start=1 form=cb pattern=sparse hessopt=1 threads=1 goal=min", 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    dt::Model md;
    std::string err;
    ASSERT_TRUE(dt::parse(c.model, &md, &err)) << err;
    // lamstar proves from the model's data that no point meets the rows.
    ASSERT_EQ(dt::verifyAnswer(md), "");
    dt::Setting st;
    ASSERT_TRUE(dt::parseSetting(c.setting, &st, &err)) << err;
    const dt::Outcome o = dt::solveHere(md, st, false);
    EXPECT_EQ(o.rc, UM_RC_INFEASIBLE) << o.exitLine;
    ASSERT_EQ(o.x.size(), md.vars.size());
    for (size_t j = 0; j < md.vars.size(); ++j) {
      EXPECT_GE(o.x[j], md.vars[j].lo - 1e-9) << j;
      EXPECT_LE(o.x[j], md.vars[j].up + 1e-9) << j;
    }
    // The claim stands at a point of least violation, give or take the
    // last step's drift, not anywhere the objective ran to.
    EXPECT_NEAR(rowViolation(md, o.x.data()), c.leastViolation, 1e-3 * c.leastViolation);
    EXPECT_EQ(dt::judge(md, st, o).verdict, dt::Verdict::Right);
  }
}

}  // namespace
