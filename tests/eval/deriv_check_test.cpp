// The derivative checker on HS71: correct derivatives pass and the solve
// goes on; wrong entries are reported one by one and end the solve; a
// Hessian that cannot be evaluated is a failure, not a pass.
#include "eval/deriv_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "eval/hs71_hand.h"
#include "support/capture.h"
#include "support/solution_check.h"
#include "support/tolerance.h"
#include "ulmora.h"

namespace {

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa". Text without the string gives 0.
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// What one solve leaves behind once its context is freed. The arrays have fixed sizes for HS71:
// four variables, and six multipliers for its two constraints and four variable bounds.
struct SolveRun {
  int rc = 1;
  double obj = 0.0;
  double x[4] = {};
  double lambda[6] = {};
  std::string out;
  check::Answer ans;  // the same with the row values, for the check
};

// Builds the problem in a fresh context, solves it with the given checker options and copies the
// results out before the context goes. The set-up steps use EXPECT because gtest's ASSERT macros
// cannot be used in a function that returns a value; a failed step is recorded and the run goes
// on.
SolveRun solveHs71(hs71::Problem& p, int derivcheck, int type, int terminate, bool names = false) {
  SolveRun r;
  PrintCapture cap;
  UM_context* ctx = nullptr;
  EXPECT_EQ(UM_new(&ctx), 0);
  EXPECT_EQ(UM_set_puts_callback(ctx, PrintCapture::callback, &cap), 0);
  EXPECT_EQ(p.build(ctx), 0);
  // With names set, the report shows them in place of the zero-based indices: "Constraint c[0],
  // Variable x[2]" becomes "Constraint prod, Variable x3".
  if (names) {
    const char* xn[4] = {"x1", "x2", "x3", "x4"};
    const char* cn[2] = {"prod", "sumsq"};
    EXPECT_EQ(UM_set_var_names_all(ctx, xn), 0);
    EXPECT_EQ(UM_set_con_names_all(ctx, cn), 0);
  }
  EXPECT_EQ(UM_set_int_param_by_name(ctx, "derivcheck", derivcheck), 0);
  EXPECT_EQ(UM_set_int_param_by_name(ctx, "derivcheck_type", type), 0);
  EXPECT_EQ(UM_set_int_param_by_name(ctx, "derivcheck_terminate", terminate), 0);
  r.rc = UM_solve(ctx);
  int status = 0;
  // The return value is not tested here. Tests whose solve ends in the derivative check look at rc
  // and out alone, so the numbers need not be meaningful for them.
  UM_get_solution(ctx, &status, &r.obj, r.x, r.lambda);
  r.ans = check::readAnswer(ctx, 4, 2);
  EXPECT_EQ(UM_free(&ctx), 0);
  // Copied after the free, so anything printed while the context is torn down is part of the text
  // as well.
  r.out = cap.text;
  return r;
}

TEST(DerivCheck, CorrectDerivativesPassAndTheSolveGoesOn) {
  // Value 1 checks first derivatives, 2 second derivatives and 3 both; type 1 takes forward and
  // type 2 central differences.
  for (int which = 1; which <= 3; ++which)
    for (int type = 1; type <= 2; ++type) {
      SCOPED_TRACE("derivcheck " + std::to_string(which) + " type " + std::to_string(type));
      hs71::Problem p(hs71::kNone, hs71::kNone);
      const SolveRun r = solveHs71(p, which, type, 1);
      // One pass message is expected per solve, also for value 3, where two checks run.
      EXPECT_EQ(count(r.out, "Derivative check passed.\n"), 1u) << r.out;
      EXPECT_EQ(count(r.out, "WARNING: "), 0u) << r.out;
      // The optimum is compared only if the solve succeeded; otherwise the assertion leaves the
      // test with the solver's output.
      ASSERT_EQ(r.rc, 0) << r.out;
      EXPECT_TRUE(near(r.obj, hs71::kFstar, 0.0, 1e-6)) << r.obj;
      EXPECT_LE(hs71::kktResidual(r.x, r.lambda), 1e-6);
      EXPECT_TRUE(check::answerIsOptimal(hs71::checkProblem(), r.ans, hs71::kFstar, 1e-6));
    }
}

TEST(DerivCheck, TerminateAlwaysStopsAfterAPassedCheck) {
  hs71::Problem p(hs71::kNone, hs71::kNone);
  // Setting 2 ends the run after the check even when it passed, whereas setting 1, used in the
  // test above, lets a passed check continue into the solve.
  const SolveRun r = solveHs71(p, 3, 1, 2);
  EXPECT_EQ(r.rc, UM_RC_DERIV_CHECK_TERMINATE);
  EXPECT_NE(r.out.find("Derivative check passed.\n"), std::string::npos);
  EXPECT_NE(r.out.find("EXIT: Derivative check finished.\n"), std::string::npos) << r.out;
}

TEST(DerivCheck, ReportsExactlyTheWrongEntries) {
  // The fault kind also decides which entry is wrong. Among the first derivatives, kSign spoils
  // the objective gradient at x[1], kValue the Jacobian at (0,2), and kMissing drops (1,3) from
  // the pattern; the Hessian has its own entry for each kind.
  const struct {
    const char* name;
    hs71::Fault grad, hess;
    int derivcheck;
    bool names;
    std::vector<std::string> expected;  // the lines naming each wrong entry
  } cases[] = {
      {"gradient sign", hs71::kSign, hs71::kNone, 1, false, {"     corresponding to variable x[1],\n"}},
      {"Jacobian value", hs71::kValue, hs71::kNone, 1, false, {"     Constraint c[0], Variable x[2],\n"}},
      {"Jacobian value, named", hs71::kValue, hs71::kNone, 1, true, {"     Constraint prod, Variable x3,\n"}},
      {"Jacobian pattern", hs71::kMissing, hs71::kNone, 1, false,
       {"WARNING: Nonzero constraint derivative found with no Jacobian element.\n", "         @c[1]/@x[3] = "}},
      {"Hessian sign", hs71::kNone, hs71::kSign, 2, false,
       {"     corresponding to     Var1 Index           0, Var2 Index         3,\n"}},
      {"Hessian value", hs71::kNone, hs71::kValue, 2, false,
       {"     corresponding to     Var1 Index           1, Var2 Index         2,\n"}},
      {"Hessian pattern", hs71::kNone, hs71::kMissing, 2, false,
       {"WARNING: Nonzero second derivative found with no Hessian element.\n", "         Hess[2,3] = "}},
      {"both", hs71::kValue, hs71::kSign, 3, false,
       {"     Constraint c[0], Variable x[2],\n",
        "     corresponding to     Var1 Index           0, Var2 Index         3,\n"}},
  };
  // Each fault must be found by both difference formulas, with the same report lines.
  for (const auto& tc : cases)
    for (int type = 1; type <= 2; ++type) {
      SCOPED_TRACE(std::string(tc.name) + (type == 1 ? " forward" : " central"));
      hs71::Problem p(tc.grad, tc.hess);
      const SolveRun r = solveHs71(p, tc.derivcheck, type, 1, tc.names);
      EXPECT_EQ(r.rc, UM_RC_DERIV_CHECK_FAILED);
      // A count of exactly one also catches an entry that is reported twice.
      for (const std::string& line : tc.expected) EXPECT_EQ(count(r.out, line), 1u) << line << "\n" << r.out;
      // One report per wrong entry and nothing else.
      const size_t reports = count(r.out, "WARNING: The discrepancy") + count(r.out, "WARNING: Nonzero");
      // Value and sign errors are reported as a discrepancy, pattern errors as a nonzero. With
      // both checks on, two reports are expected, so a failure in the first derivatives must not
      // keep the second check from running.
      EXPECT_EQ(reports, tc.derivcheck == 3 ? 2u : 1u) << r.out;
      EXPECT_NE(r.out.find("Derivative check failed.\n"), std::string::npos);
      EXPECT_NE(r.out.find("EXIT: Derivative check failed.\n"), std::string::npos);
      // This also rules out a pass message for one half of a run in which both checks were
      // requested.
      EXPECT_EQ(r.out.find("passed"), std::string::npos);
    }
}

TEST(DerivCheck, AFailedHessianEvaluationIsAFailureWithoutStaleCodes) {
  // An ordinary negative return such as -1 is turned into the general callback error, while the
  // evaluation error keeps its own code.
  const struct {
    int routine;     // what the Hessian routine returns
    int evaluation;  // the evaluation's code the check reports
  } cases[] = {{-1, UM_RC_CALLBACK_ERR}, {UM_RC_EVAL_ERR, UM_RC_EVAL_ERR}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.routine);
    hs71::Problem p(hs71::kNone, hs71::kNone);
    p.hessFailsWith = tc.routine;
    const SolveRun r = solveHs71(p, 2, 1, 1);
    // The solve returns the checker's failure code; the evaluation's code appears only in the
    // printed message.
    EXPECT_EQ(r.rc, UM_RC_DERIV_CHECK_FAILED);
    EXPECT_EQ(r.out.find("Derivative check passed."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ERROR: Evaluation of second derivatives failed in derivative check (code " +
                         std::to_string(tc.evaluation) + ").\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("EXIT: Derivative check failed.\n"), std::string::npos);
  }

  // The check itself reports the evaluation's code and leaves the context's
  // codes as they were.
  hs71::Problem p(hs71::kNone, hs71::kNone);
  p.hessFailsWith = UM_RC_EVAL_ERR;
  PrintCapture cap;
  UM_context* ctx = nullptr;
  ASSERT_EQ(UM_new(&ctx), 0);
  cap.attach(ctx);
  ASSERT_EQ(p.build(ctx), 0);
  ASSERT_EQ(UM_set_int_param_by_name(ctx, "derivcheck", 2), 0);
  ASSERT_EQ(UM_set_int_param_by_name(ctx, "derivcheck_terminate", 2), 0);
  ASSERT_EQ(UM_solve(ctx), UM_RC_DERIV_CHECK_FAILED);  // loads the arrays the check reads
  // Both codes are cleared after the failed solve, so any value found after the direct call below
  // must come from that call.
  ctx->returnCode = 0;
  ctx->requestCode = 0;
  const double x[4] = {1, 5, 5, 1};
  // Called directly, the check returns the evaluation's own code rather than
  // UM_RC_DERIV_CHECK_FAILED, which the solve returned for the same failure.
  EXPECT_EQ(checkDerivsByCallback(ctx, x, ctx->lambda, 1, nullptr, 1e-6, 1e-6), UM_RC_EVAL_ERR);
  EXPECT_EQ(ctx->returnCode, 0);
  EXPECT_EQ(ctx->requestCode, 0);
  EXPECT_EQ(UM_free(&ctx), 0);
}

// Only the second check is requested, and hessopt 2 supplies no exact Hessian to compare. Skipping
// it counts as a pass, and setting 2 then ends the run with the terminate code.
TEST(DerivCheck, WithoutAnExactHessianTheSecondCheckIsSkipped) {
  hs71::Problem p(hs71::kNone, hs71::kNone);
  PrintCapture cap;
  UM_context* ctx = nullptr;
  ASSERT_EQ(UM_new(&ctx), 0);
  cap.attach(ctx);
  ASSERT_EQ(p.build(ctx), 0);
  ASSERT_EQ(UM_set_int_param_by_name(ctx, "hessopt", 2), 0);
  ASSERT_EQ(UM_set_int_param_by_name(ctx, "derivcheck", 2), 0);
  ASSERT_EQ(UM_set_int_param_by_name(ctx, "derivcheck_terminate", 2), 0);
  EXPECT_EQ(UM_solve(ctx), UM_RC_DERIV_CHECK_TERMINATE);
  // The expected text is a single string, so the warning must come directly before the pass
  // message.
  EXPECT_NE(cap.text.find("\nWARNING: Hessian derivative check requires user-supplied Hessian option.\n"
                          "         Skipping the Hessian derivative check.\n"
                          "Derivative check passed.\n"),
            std::string::npos)
      << cap.text;
  EXPECT_EQ(UM_free(&ctx), 0);
}

// computeAndCompareDer1 on one variable without constraints: the relative
// test alone in the option-driven check, the absolute one as well for the
// older interface.
TEST(DerivCheck, ToleranceRules) {
  // The limit is 1e-6 and the relative difference is divided by max(1, |analytic|). An error of 1
  // in 1e8 gives 1e-8 and passes; 2e-6 against zero is divided by 1 and fails. An error of 1e-3 in
  // 1e4 gives 1e-7 and passes, but fails once the absolute difference 1e-3 is tested too.
  const struct {
    const char* name;
    double analytic, quotient;
    int useAbsTol;
    int fails;
  } cases[] = {
      {"large entry off by 1", 1e8, 1e8 + 1.0, 0, 0},
      {"zero entry, quotient 2e-6", 0.0, 2e-6, 0, 1},
      {"1e4 entry off by 1e-3, relative", 1e4, 1e4 + 1e-3, 0, 0},
      {"1e4 entry off by 1e-3, absolute too", 1e4, 1e4 + 1e-3, 1, 1},
  };
  UM_context* ctx = ULM_new();
  ASSERT_NE(ctx, nullptr);
  PrintCapture cap;
  cap.attach(ctx);
  // The size is set by hand on a bare context, before the pattern is derived from it.
  ctx->n = 1;
  DerivCheckPattern pattern;
  derivCheckPattern(ctx, &pattern);
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    cap.text.clear();
    double maxGrad = 0.0, maxJac = 0.0;
    const double grad[1] = {tc.analytic};
    EXPECT_EQ(computeAndCompareDer1(ctx, pattern, 0, tc.useAbsTol, grad, nullptr, nullptr, 1e-6, 1e-6, 1.0, 0.0,
                                    tc.quotient, nullptr, &maxGrad, &maxJac),
              tc.fails);
    // A line is printed exactly when the entry fails, so a passing entry must leave the text
    // empty.
    EXPECT_EQ(cap.text.empty(), tc.fails == 0) << cap.text;
    // The largest difference is recorded in its scaled form, also for entries that pass: the first
    // case must give 1e-8, not 1.
    EXPECT_TRUE(near(maxGrad, std::fabs(tc.quotient - tc.analytic) / std::max(1.0, std::fabs(tc.analytic)), 0.0,
                     1e-6));
  }
  // The hand-set size is taken back before the context is freed, since no model was loaded behind
  // it.
  ctx->n = 0;
  EXPECT_EQ(ULM_free(&ctx), 0);
}

}  // namespace
