// Unbounded models whose iterates run so far out that their rows round past
// the bounds: the solver then sees an infeasible point and may call it
// infeasible. Each model is unbounded (its `dir` is a ray along which the
// rows hold and the objective falls), so the right ends are -300 and -301
// (or a stall the library documents for such runs), never an infeasibility code.
#include <gtest/gtest.h>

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

struct Case {
  const char* name;
  const char* model;  // the differential tester's text form
  const char* setting;
};

// min x1 + 1.5 x2 - x3 - 3 x4 + 2 (3 - x0 - x1 - x2)^2 + (1 - 2 x0 - 2 x2)^2
// with eight linear rows: unbounded along x0 = -x2 = t.
const char* const kQpRowsRound =
    "kind unbounded\n"
    "var 2 inf 0 0 2.25\nvar 0.5 inf 0 1 0.5\nvar -inf inf 0 1.5 -2.75\nvar -inf 1.5 0 -1 -2.25\n"
    "var -inf inf 0 -3 2.75\n"
    "objatom sq 2 | 3 0:-1 1:-1 2:-1\nobjatom sq 1 | 1 0:-2 2:-2\n"
    "row 10 inf 0 1 2:-4\nrow -inf -2 0 1 3:2 4:-1\nrow 0 0 0 1 2:-1 4:-1 0:-1\nrow -inf 1.5 0 1 4:4\n"
    "row 7.5 inf 0 1 2:-4 4:2\nrow -inf inf 0 1 2:-4 0:-4\nrow -inf -11.5 0 1 0:-3 3:1\n"
    "row 5.75 inf 0 1 0:2 3:-0.5 4:3\n"
    "xstar 3 0.5 -2.5 -2.5 -0.5\ndir 1 0 -1 0 0\n";

// min -0.5 x0 - 3 x1 - x2 + 0.5 x3 - 2.5 x5 + 0.5 (2 x4 - 1.5 x1 - 3.25)^2 + 1.5 x4^2 with six
// linear rows, solved as max -f: unbounded along x0 = t.
const char* const kQpMaxRowsRound =
    "kind unbounded\n"
    "var -inf inf 0 -0.5 -2.75\nvar -inf inf 0 -3 -2.75\nvar -inf inf 0 -1 3.25\nvar -inf inf 0 0.5 -0.75\n"
    "var -inf 4 0 0 -2.75\nvar -2 -2 0 -2.5 -2\n"
    "objatom sq 0.5 | -3.25 1:-1.5 4:2\nobjatom sq 1.5 | 0 4:-1\n"
    "row -inf -3.5 0 1 0:-4 3:0.5 4:-4\nrow -12 -12 0 1 1:-4 4:-3\nrow -7 inf 0 1 2:-2 4:-4 5:-3\n"
    "row -inf inf 0 1 2:-4 5:3\nrow 7 inf 0 1 1:-2 4:1 5:-4\nrow -inf inf 0 1 5:-1\n"
    "xstar -1 1.5 2 -2 2 -2\ndir 1 0 0 0 0 0\n";

TEST(UnboundedFarOut, RowsRoundedPastTheirBoundsAreNoProofOfInfeasibility) {
  const std::vector<Case> cases = {
      {"active set, presolved QP", kQpRowsRound,
       "alg=3 presolve=1 start=1 form=struct hessopt=1 threads=1 goal=min"},
      {"SQP with limited-memory BFGS, maximising", kQpMaxRowsRound,
       "alg=4 presolve=0 start=1 form=struct hessopt=6 threads=1 goal=max"},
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
    EXPECT_TRUE(o.rc == UM_RC_UNBOUNDED || o.rc == UM_RC_UNBOUNDED_OR_INFEAS) << o.rc << " " << o.exitLine;
  }
}

// min 0.5 x0 + 2.5 x1 + 0.5 x2 with bounds only, through callbacks:
// unbounded along x0 -> -inf.
const char* const kBoundsOnly =
    "kind unbounded\n"
    "var -inf -2 0 0.5 -2\nvar 2.5 inf 0 2.5 2.5\nvar 2 3.5 0 0.5 2.25\n"
    "xstar -2.5 2.5 2\ndir -1 0 0\n";

// min -4.5 x0 - 3 x1 + 0.5 (0.5 - 0.5 x0 - 0.5 x1)^2 + 1.5 exp(x0 + 2 x1 - 0.5)
// with four rows, one with an exp term: unbounded along x0 = -x1 = t.
const char* const kNlpCancellingRow =
    "kind unbounded\n"
    "var -inf inf 0 -4.5 -2.25\nvar -inf inf 0 -3 -1.75\nvar 0.5 0.5 0 0 0.75\n"
    "objatom sq 0.5 | 0.5 0:-0.5 1:-0.5\nobjatom exp 1.5 | -0.5 0:1 1:2\n"
    "row -inf 2.25 0 1 2:1.5\nrow -4.5 inf 0 1 1:-4\nrow -inf 0.5 0 1 0:1 1:3 2:-4\n"
    "row -inf 4.2130613194252664 0 1 0:2 1:2\nrowatom 3 exp 2 | -0.5 2:-1 1:1\n"
    "xstar 0 0.5 0.5\ndir 1 -1 0\n";

// min -1.5 x0 - 0.5 x1 + 2 x2 - 3 x4 + two squares + exp(x1 - 0.5 x4 + x2 + 0.5)
// with six rows, one with an exp term: unbounded along x0 = x2 = -t.
const char* const kNlpEqualityAlongRay =
    "kind unbounded\n"
    "var -inf 3.5 0 -1.5 -1.25\nvar 2 4.5 0 -0.5 2\nvar -inf -2.5 0 2 -2.5\nvar -inf inf 0 0 1.75\n"
    "var 2 4 0 -3 2\n"
    "objatom sq 1 | -2 1:-1.5 3:1\nobjatom sq 2 | 1 1:-1.5 3:1.5\nobjatom exp 1 | 0.5 1:1 4:-0.5 2:1\n"
    "row -inf 5.9730819060501918 0 1 3:1\nrowatom 0 exp 1.5 | 3 1:-1\nrow -inf 19.5 0 1 0:2 1:4 3:2\n"
    "row 17 17 0 1 0:4 2:-4 4:-1.5\nrow 0.75 0.75 0 1 1:1.5 3:-2\nrow -inf inf 0 1 4:-3\n"
    "row -inf -11.5 0 1 0:-3 2:3\n"
    "xstar 2.5 2.5 -2.5 1.5 2\ndir -1 0 -1 0 0\n";

// Runs that met feasible iterates and then stalled far out, where the steps
// or the rows rounded to a violation: a stall there proves no infeasibility.
TEST(UnboundedFarOut, StallFarOutAfterFeasibleIteratesClaimsNoInfeasibility) {
  const std::vector<Case> cases = {
      {"Interior/Direct, SR1, bounds only", kBoundsOnly,
       "alg=1 presolve=0 start=0 form=cb pattern=dense hessopt=3 threads=1 goal=min"},
      {"SQP, BFGS, a row whose terms cancel along the ray", kNlpCancellingRow,
       "alg=4 presolve=0 start=0 form=cb pattern=sparse hessopt=2 threads=4 goal=min"},
      {"Interior/Direct, presolved, an equality along the ray", kNlpEqualityAlongRay,
       "alg=1 presolve=1 start=1 form=struct hessopt=1 threads=1 goal=min"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dt::Model md;
    std::string err;
    ASSERT_TRUE(dt::parse(c.model, &md, &err)) << err;
    // From the model's data: xstar is feasible and dir a ray along which the
    // rows hold and the objective falls.
    ASSERT_EQ(dt::verifyAnswer(md), "");
    dt::Setting st;
    ASSERT_TRUE(dt::parseSetting(c.setting, &st, &err)) << err;
    const dt::Outcome o = dt::solveHere(md, st, false);
    // Under some BLAS kernels a run stalls at a feasible far-out point
    // instead (a documented end on unbounded models); never a claim.
    EXPECT_FALSE(o.rc <= -200 && o.rc >= -205) << o.rc << " " << o.exitLine;
    const dt::Judgement j = dt::judge(md, st, o);
    EXPECT_TRUE(j.verdict == dt::Verdict::Right || (j.verdict == dt::Verdict::FalseFailure && !j.documented.empty()))
        << o.rc << " " << o.exitLine << " " << j.message;
  }
}

// min -4 x0 - 3 x1 + 1.5 exp(-2 x0 - x1) s.t. 4 x0 + 4 x1 = 4 and two more
// rows: unbounded along x0 = -x1 = t, with the equality along the ray.
const char* const kNlpEqualityRounds =
    "kind unbounded\n"
    "var -3 inf 0 -4 2.25\nvar -inf inf 0 -3 2.25\n"
    "objatom exp 1.5 | 0 0:-2 1:-1\n"
    "row 4 4 0 1 1:4 0:4\nrow -inf 3 0 1 1:1\nrow -2 inf 0 1 0:4 1:2\n"
    "xstar -2 3\ndir 1 -1\n";

// min 5 x0 + 3 x1 + three squares s.t. 3 x0 + 3 x1 = 1.5 and three more
// rows: unbounded along x0 = -x1 = -t, with the equality along the ray.
const char* const kQpEqualityRounds =
    "kind unbounded\n"
    "var -inf inf 0 5 0.75\nvar -3 inf 0 3 -0.25\nvar 0 inf 0 0 0\n"
    "objatom sq 0.5 | 0.5 0:-3 1:-3 2:-3\nobjatom sq 2 | -3.5 0:1 1:1 2:2\nobjatom sq 1.5 | -2 0:-3 1:-3\n"
    "row 1.5 1.5 0 1 1:3 0:3\nrow -inf 7.5 0 1 0:2\nrow -inf 8 0 1 1:-4\nrow -5.5 -1.5 0 1 0:-3 1:-3 2:-1\n"
    "xstar 2.5 -2 0\ndir -1 1 0\n";

// The active set and SQP met feasible iterates, ran out along the ray and
// claimed infeasibility (-200) where the equality rounded past its bound.
TEST(UnboundedFarOut, ActiveSetClaimFarOutAfterFeasibleIteratesIsNoInfeasibility) {
  const std::vector<Case> cases = {
      {"active set, exact Hessian", kNlpEqualityRounds,
       "alg=3 presolve=0 start=1 form=struct hessopt=1 threads=1 goal=min"},
      {"SQP, exact Hessian, maximising", kNlpEqualityRounds,
       "alg=4 presolve=1 start=0 form=cb pattern=dense hessopt=1 threads=1 goal=max"},
      {"SQP, limited-memory BFGS", kQpEqualityRounds,
       "alg=4 presolve=0 start=0 form=cb pattern=sparse hessopt=6 threads=1 goal=min"},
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
    EXPECT_FALSE(o.rc <= -200 && o.rc >= -205) << o.rc << " " << o.exitLine;
    EXPECT_TRUE(o.rc == UM_RC_UNBOUNDED || o.rc == UM_RC_UNBOUNDED_OR_INFEAS) << o.rc << " " << o.exitLine;
    EXPECT_EQ(dt::judge(md, st, o).verdict, dt::Verdict::Right);
  }
}

// min -2 x0 - x2 s.t. 3 x0 + 3 x2 + 3 x4 = 19.5, x0 and x4 free, x1 and x3
// in no row, through callbacks: no column has curvature, and the objective
// falls without end along x0 = -x4 = t.
const char* const kLpFreePair =
    "kind unbounded\n"
    "var -inf inf 0 -2 1.25\nvar 0.5 4 0 0 0.5\nvar -inf 2.5 0 -1 -0.25\nvar -4.5 0.5 0 0 0.5\n"
    "var -inf inf 0 0 0.25\n"
    "row 19.5 19.5 0 1 0:3 4:3 2:3\n"
    "xstar 1 1 2.5 -3 3\ndir 1 0 -1 0 0\n";

// Interior/Direct gives a free column without curvature the pivot floor as
// its curvature once its KKT matrix was singular. Along the ray the steps
// then double instead of staying at |g| over the floor, and the run ends
// "unbounded or infeasible" far out where the row still holds to its
// rounding, rather than at the iteration limit with the row rounded past it.
TEST(UnboundedFarOut, FreeColumnsWithoutCurvatureFollowTheRay) {
  const std::vector<Case> cases = {
      {"maximised, exact Hessian", kLpFreePair,
       "alg=1 presolve=0 start=1 form=cb pattern=sparse hessopt=1 threads=1 goal=max"},
      {"presolved, automatic Hessian", kLpFreePair,
       "alg=1 presolve=1 start=0 form=cb pattern=sparse hessopt=0 threads=1 goal=min"},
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
    EXPECT_TRUE(o.rc == UM_RC_UNBOUNDED || o.rc == UM_RC_UNBOUNDED_OR_INFEAS) << o.rc << " " << o.exitLine;
    EXPECT_EQ(dt::judge(md, st, o).verdict, dt::Verdict::Right);
    // From the model's data: far along a direction of descent, with the row
    // held to the rounding of its terms there.
    ASSERT_EQ(o.x.size(), 5u);
    double xMax = 0.0;
    for (double v : o.x) xMax = std::fmax(xMax, std::fabs(v));
    EXPECT_LE(dt::objValue(md, o.x.data()), -1e8);
    EXPECT_LE(std::fabs(dt::rowValue(md.rows[0], o.x.data()) - 19.5), 1e-13 * 3.0 * xMax);
  }
}

// min x0 s.t. x0 + x1 - x2 = 1, x0 >= 0, x1 and x2 free, through callbacks:
// the optimal face x0 = 0, x1 - x2 = 1 runs without end, and the objective
// does not fall along it.
const char* const kLpFreeFace =
    "kind optimal\n"
    "var 0 inf 0 1 0.5\nvar -inf inf 0 0 -0.5\nvar -inf inf 0 0 1.5\n"
    "row 1 1 0 1 0:1 1:1 2:-1\n"
    "fstar 0\nxstar 0 1 0\nlamstar 0 -1 0 0\n";

// The free columns of an optimal face keep the floor: the steps along the
// face do not grow, and the run ends at an optimum.
TEST(UnboundedFarOut, FreeColumnsOnAnOptimalFaceEndOptimal) {
  const std::vector<Case> cases = {
      {"exact Hessian", kLpFreeFace, "alg=1 presolve=0 start=1 form=cb pattern=sparse hessopt=1 threads=1 goal=min"},
      {"maximised, presolved", kLpFreeFace,
       "alg=1 presolve=1 start=0 form=cb pattern=dense hessopt=1 threads=1 goal=max"},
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
    const double fstar = st.maximise ? -md.fstar : md.fstar;
    EXPECT_TRUE(check::answerIsOptimal(dt::toProblem(md, st.maximise != 0), dt::answerOf(o), fstar, 1e-6));
  }
}

}  // namespace
