// A column singleton that presolve substituted out of its row takes its value
// from that row at the very point being mapped back to the user, not from
// the constraint values of whatever point was evaluated last: a method may
// accept, keep or return a point other than its last trial.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/value_points.h"
#include "presolve/presolve.h"
#include "presolve/presolve_models.h"
#include "presolve/presolve_shared.h"
#include "differential/dt_model.h"
#include "differential/generators.h"
#include "differential/judge.h"
#include "differential/runner.h"
#include "support/solution_check.h"

namespace {

// min x0 + x1 s.t. x0 + 2 x1 >= 4, x0 in [0, 1], x1 >= 0: the row implies
// x1 >= 1.5, so x1 and the row leave the presolved problem.
ApiModel singletonModel() {
  ApiModel d;
  d.xLo = {0, 0};
  d.xUp = {1, kInf};
  d.cLo = {4};
  d.cUp = {kInf};
  d.lin = {{0, 0, 1.0}, {0, 1, 2.0}};
  d.obj = {{0, 1.0}, {1, 1.0}};
  return d;
}

class SingletonAtMappedPoint : public PreparedModelTest {
 protected:
  // What an evaluation leaves: the user's values at the context's point.
  void evaluate() {
    const double* x = ctx->x;
    ctx->obj = x[0] + x[1];
    ctx->c[0] = x[0] + 2.0 * x[1];
    ctx->objGrad[0] = ctx->objGrad[1] = 1.0;
    ulm_note_values_at(ctx, ctx->x);
  }
  // The solver's point x0 = v crossing to the user's problem.
  void untransformAt(double v) {
    ctx->pre_x[0] = v;
    presolveUntransform(ctx, presolveRecord(ctx));
  }
};

TEST_F(SingletonAtMappedPoint, RebuiltFromItsRowAtThePointItself) {
  load(singletonModel());
  ctx->scale = 0;
  ASSERT_EQ(presolveAnalyze(ctx), 1);
  ASSERT_TRUE(ctx->xRemoved[1] && ctx->xRemovedKind[1] == XREM_SINGLETON);
  ASSERT_TRUE(ctx->cRemoved[0]);
  ASSERT_EQ(ctx->pre_n, 1);

  // A trial at x0 = 0.25, evaluated.
  ctx->requestCode = EVALFC;
  untransformAt(0.25);
  evaluate();
  presolveTransform(ctx, presolveRecord(ctx));
  EXPECT_DOUBLE_EQ(ctx->x[1], 1.875);
  EXPECT_DOUBLE_EQ(ctx->pre_obj, 0.25 + 1.875);

  // Another point (the one the method keeps) is mapped without an
  // evaluation there: x1 puts the row at its bound for this x0.
  untransformAt(0.75);
  EXPECT_DOUBLE_EQ(ctx->x[1], 1.625);
  // The row's multiplier is the one x1's objective term gives it, x1's own
  // bound carries none.
  EXPECT_DOUBLE_EQ(ctx->lambda[0], -0.5);
  EXPECT_DOUBLE_EQ(ctx->lambda[ctx->m + 1], 0.0);
  // Mapping the presolved values back without an evaluation at this point
  // keeps it (the constraint values still belong to the trial).
  presolveTransform(ctx, presolveRecord(ctx));
  EXPECT_DOUBLE_EQ(ctx->x[1], 1.625);
  EXPECT_DOUBLE_EQ(ctx->pre_x[0], 0.75);

  // The single-vector converter rebuilds it alike.
  const double xPre[1] = {0.5};
  std::vector<double> xApp(2, -7.0);
  presolveXPreToApp(ctx, xPre, xApp.data());
  EXPECT_DOUBLE_EQ(xApp[0], 0.5);
  EXPECT_DOUBLE_EQ(xApp[1], 1.75);

  // A start point of the user's, evaluated as given: the repair moves x1
  // onto its row and the values along with it.
  ctx->x[0] = 0.5;
  ctx->x[1] = 5.0;
  evaluate();
  EXPECT_EQ(presolveRepairAppXC(ctx, presolveRecord(ctx)), 1);
  EXPECT_DOUBLE_EQ(ctx->x[1], 1.75);
  EXPECT_DOUBLE_EQ(ctx->obj, 2.25);
  EXPECT_DOUBLE_EQ(ctx->c[0], 4.0);
}

// A convex QP on which the SQP method with presolve accepted a point other
// than its last trial and returned the trial's value of the substituted
// free column x2 (row 3) with its own values of the rest: row 3 was
// violated by 3.5e-3 with code 0.
const char* const kAcceptedPointModel =
    "kind optimal\n"
    "var -inf inf 0 -145.5 0.75\nvar -inf inf 0 -93 1.75\nvar -inf inf 0 7 -1.25\nvar -inf 1.5 0 -45.75 1.5\n"
    "var 0.5 inf 0 -111 1.25\nvar 1 4 0 -14 1\nvar -inf inf 0 -13 -2.25\nvar -3 1 0 7 -0.25\n"
    "var -5.5 -1.5 0 113 -1.5\nvar 2 3.5 0 3.5 2.75\nvar -inf inf 0 2 1.25\nvar 1.5 inf 0 -0 1.5\n"
    "var -2.5 -1.5 0 3 0.25\nvar -inf -4 0 5.5 -4\nvar -inf 5.5 0 0 -0.25\nvar -2 4.5 0 -23 2.25\n"
    "var -inf 2.5 0 -0 2.5\nvar -5.5 -2 0 -11 -2\nvar -4 inf 0 -3 0.75\nvar -inf inf 0 -5 -2.75\n"
    "var -inf inf 0 0 0.75\nvar -inf inf 0 -0 0.75\nvar -2.5 inf 0 1 1.75\nvar -4 inf 0 4.75 -2.25\n"
    "var -inf 4.5 0 -21 -2.25\nvar -inf inf 0 9 1.25\nvar -inf -1 0 -0 -1\nvar -4 inf 0 26.5 3.25\n"
    "objatom sq 0.5 | 1.5 4:-1.5\nobjatom sq 1 | 4.5 8:1\nobjatom sq 2 | -3.5 6:-1 9:2\n"
    "objatom sq 2 | -1 4:-2 8:3\nobjatom sq 1 | -4.5 23:1 25:2\nobjatom sq 1 | 2 13:1 15:-1 24:-1\n"
    "objatom sq 2 | 5.25 6:1 8:1.5\nobjatom sq 2 | -3 1:1.5\nobjatom sq 2 | -1 15:-1 18:-0.5\n"
    "objatom sq 1.5 | 0 6:3\nobjatom sq 0.5 | 6.5 3:0.5 23:1.5\nobjatom sq 2 | 1 0:3\n"
    "objatom sq 2 | -1.5 1:3 9:-3 17:2\nobjatom sq 1 | -0.5 13:-1 27:2\nobjatom sq 1.5 | -12 7:-2 12:-2 19:3\n"
    "objatom sq 0.5 | 1 1:3 24:2\nobjatom sq 1 | -4 10:1 19:2\nobjatom sq 1 | -13 3:-3\n"
    "objatom sq 1.5 | 3 4:-3\nobjatom sq 1 | 1.5 4:3 6:1\n"
    "row -17 inf 0 1 15:-2 23:4\nrow -inf 3 0 1 15:2\nrow 12 inf -0 1 5:-4 13:2 17:-2 24:8\n"
    "row 20.5 inf 0 1 0:3 2:2 19:-3 25:2\nrow 6.5 inf 0 1 3:-2 22:-1\n"
    "row -10.5 -10.5 0 1 1:-4 10:-1 23:-3 27:1.5\n"
    "fstar -568.25\n"
    "xstar 4 4 1 -2 1 2 0 -3 -2.5 2 0.5 1.5 -2.5 -4 4 0.5 -0.5 -2 0 0.5 0.5 2 -2.5 -4 3 4 -2.5 -4\n"
    "lamstar -3 0 -3.5 -3.5 -2 -3 0 0 0 0 0 0 0 -4 0 -1.5 0 -0 -0 3.5 0 0 0 0 0 0 0 0 -3 -0 0 0 0 -4\n";

TEST(SingletonAtAcceptedPoint, ReturnedPointSatisfiesTheDefiningRow) {
  dt::Model md;
  std::string err;
  ASSERT_TRUE(dt::parse(kAcceptedPointModel, &md, &err)) << err;
  ASSERT_EQ(dt::verifyAnswer(md), "");
  for (const char* setting : {"alg=4 presolve=1 start=1 form=struct hessopt=6 threads=1 goal=min",
                              "alg=4 presolve=1 start=1 form=struct hessopt=6 threads=1 goal=max"}) {
    SCOPED_TRACE(setting);
    dt::Setting st;
    ASSERT_TRUE(dt::parseSetting(setting, &st, &err)) << err;
    const dt::Outcome o = dt::solveHere(md, st, false);
    ASSERT_EQ(o.rc, 0) << o.exitLine;
    const double fstar = st.maximise ? -md.fstar : md.fstar;
    EXPECT_TRUE(check::answerIsOptimal(dt::toProblem(md, st.maximise != 0), dt::answerOf(o), fstar, 1e-6));
  }
}

}  // namespace
