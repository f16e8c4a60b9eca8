// The active-set method on a convex QP whose LP trust region shrinks onto a
// variable bound: the engine may name the far side of the narrow box for a
// column sitting at the bound, and the bound must still enter the working set
// (else the EQP step pushes across it and every step is cut to nothing).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "differential/dt_model.h"
#include "differential/judge.h"
#include "differential/runner.h"
#include "support/solution_check.h"

namespace {

// A generated QP (45 variables, 23 rows) with a known optimum.
const char* const kModel =
    "family qp-large\n"
    "seed 2452\n"
    "kind optimal\n"
    "var -0.5 3 0 0.5 2.25\n"
    "var -1 -0.5 0 -2 -1\n"
    "var -inf inf 0 -8 1.75\n"
    "var -5.5 -3.5 0 -6.5 -3.5\n"
    "var 4 4 0 -0 4\n"
    "var -inf 6 0 8.5 1.75\n"
    "var 1 3 0 -164 1\n"
    "var -inf 7.5 0 -10 -1.75\n"
    "var -inf -3.5 0 -6 -3.5\n"
    "var -2 -1 0 2.5 -1\n"
    "var -2 0.5 0 -14.5 -2\n"
    "var 2 2 0 3.5 2\n"
    "var -3 inf 0 1.5 -2.75\n"
    "var -inf inf 0 -17 -0.25\n"
    "var 0 inf 0 -0 0\n"
    "var -1.5 -1 0 -2.5 -1\n"
    "var -inf -4 0 -0 -4\n"
    "var 0.5 inf 0 -40 0.5\n"
    "var 0 inf 0 14 0.25\n"
    "var -inf inf 0 -0 -0.75\n"
    "var -2 inf 0 -12.5 -1.75\n"
    "var 1.5 7 0 -8 -0.25\n"
    "var -0.5 1 0 0.25 1\n"
    "var -3.5 -2.5 0 -3 -2.5\n"
    "var -inf inf 0 -8 0.75\n"
    "var -inf inf 0 7.5 1.25\n"
    "var -inf 0 0 -0 -0.25\n"
    "var 0 2 0 39.5 2\n"
    "var -3.5 -2 0 9 -2\n"
    "var -0.5 5.5 0 0 2.75\n"
    "var -inf inf 0 -7 2.75\n"
    "var -inf inf 0 -0 1.75\n"
    "var -1.5 2.5 0 -18 -0.25\n"
    "var -inf 2 0 10 2\n"
    "var -3 inf 0 2 0.75\n"
    "var -inf inf 0 -1 -2.25\n"
    "var -3.5 -1 0 1 -1\n"
    "var 0 1 0 31.5 0\n"
    "var 1 inf 0 -7 1.75\n"
    "var -inf inf 0 15 -2.25\n"
    "var -0.5 3.5 0 -0.5 0.75\n"
    "var 0 7.5 0 2 2.25\n"
    "var 1 inf 0 -19.25 1.25\n"
    "var 0.5 2.5 0 -17.5 0.5\n"
    "var 0 5.5 0 -11 0\n"
    "var -0.5 inf 0 16.25 2.75\n"
    "objconst -76.5\n"
    "objatom sq 0.5 | -1 34:1\n"
    "objatom sq 1 | 1 38:-2 42:2\n"
    "objatom sq 0.5 | -2 36:-3 42:-1\n"
    "objatom sq 0.5 | 7.25 10:-3 22:-0.5 41:-2\n"
    "objatom sq 2 | 6.5 32:3 37:-3 44:1\n"
    "objatom sq 1 | -0.5 13:-1 28:1 42:-3\n"
    "objatom sq 1 | 0 6:-1.5 17:-2 21:-1\n"
    "objatom sq 1 | -1.5 40:-2\n"
    "objatom sq 2 | -0.5 20:-1.5 24:-1\n"
    "objatom sq 1 | 5 28:1\n"
    "objatom sq 2 | -2 6:-3\n"
    "objatom sq 1 | -1 35:-1\n"
    "objatom sq 0.5 | -2 3:1 25:3\n"
    "objatom sq 1.5 | -2.5 39:-2\n"
    "objatom sq 2 | 1.5 2:1 10:2 45:-2\n"
    "objatom sq 0.5 | 4.5 8:1\n"
    "objatom sq 0.5 | 0.25 44:-1.5\n"
    "objatom sq 1.5 | 2 42:-0.5 43:-2\n"
    "objatom sq 0.5 | -2 6:1 40:2\n"
    "row -inf 17.5 0 1 6:-1 7:4 21:2 37:-3 43:1\n"
    "row -7.5 inf -12 1 21:1 27:4 39:3\n"
    "row 6 6 0 1 39:-4\n"
    "row 23 25.5 3 1 13:-2 18:4\n"
    "row -7 inf -2 1 5:-1 32:1\n"
    "row -inf -17.75 0 1 1:2 8:1.5 41:-3\n"
    "row -7.5 inf -12 1 21:1 27:4 39:3\n"
    "row -2 inf 0 1 33:4\n"
    "row 10 11 0 1 27:1 33:-3 38:1 40:2 41:2\n"
    "row -inf 9 0 1 7:-4 20:-2 41:4 44:1\n"
    "row -1.5 inf 0 1 27:-1\n"
    "row -3.25 -3.25 -1.5 1 17:1.5 20:1 28:-1 36:2\n"
    "row -10 -6 0 1 1:4 20:2\n"
    "row -inf -12 0 1 7:-2 29:-1 30:1.5\n"
    "row -13 -12.5 0 1 5:-3 6:2 30:2\n"
    "row 1.25 inf 0 1 22:-1 45:-1.5\n"
    "row 12.5 12.5 0 1 3:-4 13:-1 24:-1 35:-1 38:-1\n"
    "row -4.75 2.75 -0 1 22:1 45:1.5\n"
    "row -15 inf -24 1 21:2 27:8 39:6\n"
    "row 15 18.5 0 1 15:-1 21:2 27:4 33:-3\n"
    "row -0.25 5.25 0 1 2:2 26:-2 41:-0.5\n"
    "row 19 inf 0 1 6:4 18:2\n"
    "row -inf 22.5 0 1 9:-3 20:1 22:-3 24:2 38:4\n"
    "fstar -99.75\n"
    "xstar -0.5 -1 -0.5 -3.5 4 3.5 3 3.5 -3.5 -2 0 2 -3 -3 0.5 -1.5 -4 0.5 3.5 -1 -2 3 -0.5 -2.5 4 1 -3 1.5 -3.5 1.5 -4 4 -1.5 -0.5 -1 -1.5 -2 0.5 2 -1.5 -0.5 3.5 1 2 1.5 -0.5\n"
    "lamstar 2.5 -0.5 -3 -3.5 -2 1 -3.5 -4 1 0 -3.5 4 0 0 3.5 -1.5 -2 0 -2 -3 0 -0 0 -0.5 -0 0 1 0 0 2 0 3.5 -2.5 0 -3.5 -1.5 0 0 -0.5 0 -0 0 0 -0.5 0 -1.5 3 0 0 0 0 -0 0 0 0 -4 0 0 0 0 0 0 0 -3.5 0 -1.5 0 0 -2.5\n";

// Solves the same QP as a minimisation and as a maximisation, then judges each answer from the
// model's data as well as by the return code. The model is parsed once and shared, while setting,
// outcome and report are made anew for each run.
TEST(AsLpBoundSide, QpWithTrustRegionOnABoundReachesItsOptimum) {
  dt::Model md;
  std::string error;
  // Everything below reads md, so a model that does not parse ends the test here with the parser's
  // message.
  ASSERT_TRUE(dt::parse(kModel, &md, &error)) << error;
  // The two settings differ only in the goal, so a failure in just one of them points to the
  // handling of the objective's sense.
  const char* settings[] = {
      "alg=3 presolve=1 start=1 form=cb pattern=sparse hessopt=1 threads=1 goal=min",
      "alg=3 presolve=1 start=1 form=cb pattern=sparse hessopt=1 threads=1 goal=max",
  };
  for (const char* text : settings) {
    SCOPED_TRACE(text);
    dt::Setting st;
    ASSERT_TRUE(dt::parseSetting(text, &st, &error)) << error;
    const dt::Outcome o = dt::solveHere(md, st, false);
    // The return code and the point are worth reading only from a run that finished, so this check
    // stops the test while the later ones let it go on.
    ASSERT_EQ(o.status, dt::Outcome::Finished);
    // Steps cut to nothing would keep the run from its optimum; ending with any other code fails
    // here, with the solver's exit line shown.
    EXPECT_EQ(o.rc, 0) << o.exitLine;
    const check::Answer ans = dt::answerOf(o);
    // The problem must be built with the same sense as the run, or the answer would be checked
    // against an objective of the wrong sign.
    const check::Report rep = check::checkAnswer(dt::toProblem(md, st.maximise != 0), ans);
    // The answer is checked on its own merits and not against the model's xstar and lamstar. Some
    // rows are repeated, one of them also at twice its scale, so multipliers can be split between
    // them in more than one way.
    EXPECT_TRUE(rep.ok()) << rep.summary();
    // The stored optimum, -99.75, is for minimising. The maximising run has the negated objective,
    // so its target is 99.75.
    const double fstar = st.maximise ? -md.fstar : md.fstar;
    // A convex QP has a single optimal value even where several points reach it, so the value can
    // be compared directly. The tolerance is relative, here 1e-6 * 99.75, or about 1e-4; the floor
    // of 1 would keep it from vanishing for an optimum near zero.
    EXPECT_NEAR(rep.f, fstar, 1e-6 * std::max(1.0, std::fabs(fstar)));
  }
}

}  // namespace
