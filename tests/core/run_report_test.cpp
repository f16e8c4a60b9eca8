// The run report: EXIT lines, banner, problem summary, iteration log, final
// report and profile sections, on contexts filled by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "core/alloc.h"
#include "core/context.h"
#include "core/cpu_info.h"
#include "core/run_report.h"
#include "core/timers.h"
#include "options/temp_files.h"
#include "support/capture.h"

namespace {

// Gives each test a new context whose printed text is collected in out. Hints are switched off so
// that whole reports can be compared exactly; the hint test turns them on again. As a member, out
// outlives the context that TearDown frees, so the callback target stays valid until then.
struct Report : testing::Test {
  UM_context* ctx = nullptr;
  PrintCapture out;

  void SetUp() override {
    ctx = ULM_new();
    ASSERT_NE(ctx, nullptr);
    out.attach(ctx);
    ctx->out_hints = 0;
  }
  void TearDown() override { ULM_free(&ctx); }

  // A problem of n variables and m constraints with owned, default arrays.
  void problem(int n, int m) {
    ctx->n = n;
    ctx->m = m;
    ulm_malloc_double(ctx, &ctx->xLoBnds, n);
    ulm_malloc_double(ctx, &ctx->xUpBnds, n);
    ulm_malloc_double(ctx, &ctx->x, n);
    ulm_malloc_int(ctx, &ctx->xTypes, n);
    ulm_malloc_double(ctx, &ctx->cLoBnds, m);
    ulm_malloc_double(ctx, &ctx->cUpBnds, m);
    ulm_malloc_double(ctx, &ctx->c, m);
    ulm_malloc_int(ctx, &ctx->cTypes, m);
    // The multipliers of the m constraints come first and those of the n variables follow, so
    // variable j uses lambda[m + j]. Widening n before the addition makes the sum 64-bit, so it
    // cannot overflow int.
    ulm_malloc_double(ctx, &ctx->lambda, static_cast<uint64_t>(n) + m);
  }
};

const std::string kRule79 = std::string(79, '=');
const std::string kEmail = "support@ulmora.example";

// Runs printExitLines for one row per code and condition. A row gives the code, a function that
// sets the context fields the wording depends on, and the full text expected. The later rows mark
// the edge of the fatal range: -521 still gets the fatal message, while -522 falls through to the
// unknown-code message, as do -403 and the positive code 7.
TEST_F(Report, ExitLinesOfEveryCodeAndCondition) {
  struct Case {
    const char* name;
    int rc;
    std::function<void(UM_context*)> setup;
    std::string lines;
  };
  auto none = [](UM_context*) {};
  const Case cases[] = {
      {"0 multistart with objrange above |fstopval|", 0,
       [](UM_context* c) {
         // An fstopval of 0.0 lies within objrange in magnitude, which picks the "or satisfactory"
         // wording. The multistart test below shows ULM_INFINITY giving "locally optimal" instead.
         c->ms_enable = 1;
         c->fstopval = 0.0;
       },
       "EXIT: Optimal or satisfactory solution found.\n"},
      {"0 fstopval reached, minimising", 0,
       [](UM_context* c) {
         // The limit 5.0 is printed as an upper one, objective <= 5.000000e+00, because a new
         // context minimises.
         c->fstopvalReached = 1;
         c->fstopval = 5.0;
       },
       "EXIT: Satisfactory solution found.\n"
       "      The solution estimate is feasible with objective <= 5.000000e+00\n"},
      {"0 fstopval reached, maximising", 0,
       [](UM_context* c) {
         c->fstopvalReached = 1;
         c->fstopval = -2.5;
         // A goal of 1 means maximise and turns the comparison round: -2.5 becomes a lower limit,
         // objective >= -2.500000e+00.
         c->modelHdr.objGoal = 1;
       },
       "EXIT: Satisfactory solution found.\n"
       "      The solution estimate is feasible with objective >= -2.500000e+00\n"},
      {"0 after presolve only", 0, [](UM_context* c) { c->algorithm = -1; }, "EXIT: Termination after presolve.\n"},
      {"0 convex", 0, [](UM_context* c) { c->pclass.convexity = 1; }, "EXIT: Optimal solution found.\n"},
      {"0 otherwise", 0, none, "EXIT: Locally optimal solution found.\n"},
      {"-100", -100, none,
       "EXIT: Primal feasible solution estimate cannot be improved. It appears to be\n"
       "      optimal, but desired accuracy in dual feasibility could not be achieved.\n"},
      {"-101 xtol_iters 1", -101, [](UM_context* c) { c->xtol_iters = 1; },
       "EXIT: Primal feasible solution; terminate because the relative change in\n"
       "      solution estimate < xtol.\n"},
      {"-101 xtol_iters 3", -101, [](UM_context* c) { c->xtol_iters = 3; },
       "EXIT: Primal feasible solution; terminate because the relative change in\n"
       "      solution estimate < xtol for 3 consecutive iterations.\n"},
      {"-102", -102, none,
       "EXIT: Primal feasible solution estimate cannot be improved; desired accuracy\n"
       "      in dual feasibility could not be achieved.\n"},
      {"-103", -103,
       [](UM_context* c) {
         // Both settings appear in the message: 1e-6 prints as 1.000000e-06, and 5 as the number
         // of consecutive feasible iterations.
         c->ftol = 1e-6;
         c->ftol_iters = 5;
       },
       "EXIT: Primal feasible solution; terminate because the relative change in\n"
       "      the objective function < 1.000000e-06 for 5 consecutive feasible iterations.\n"
       "      Decrease ftol or increase ftol_iters to try for more accuracy.\n"},
      {"-200 not analysed", -200, none, "EXIT: The problem is determined to be infeasible.\n"},
      {"-200 convex", -200,
       [](UM_context* c) {
         // This flag separates the case from the row above, which gets the short message.
         // Convexity then picks between the firm wording here and the "locally infeasible" one in
         // the next row.
         c->problemAnalyzed = 1;
         c->pclass.convexity = 1;
       },
       "EXIT: Convergence to an infeasible point. The problem is determined\n"
       "      to be infeasible.\n"},
      {"-200 otherwise", -200, [](UM_context* c) { c->problemAnalyzed = 1; },
       "EXIT: Convergence to an infeasible point. Problem appears to be locally\n"
       "      infeasible. If problem is believed to be feasible, try multistart \n"
       "      to search for feasible points, or decrease infeastol.\n"},
      {"-201 xtol_iters 1", -201, [](UM_context* c) { c->xtol_iters = 1; },
       "EXIT: Terminate at infeasible point because the relative change in solution\n"
       "      estimate < xtol.\n"},
      {"-201 xtol_iters 4", -201, [](UM_context* c) { c->xtol_iters = 4; },
       "EXIT: Terminate at infeasible point because the relative change in solution\n"
       "      estimate < xtol for 4 consecutive iterations.\n"},
      {"-202 convex", -202, [](UM_context* c) { c->pclass.convexity = 1; },
       "EXIT: Current infeasible solution estimate cannot be improved.\n"},
      {"-202 otherwise", -202, none,
       "EXIT: Current infeasible solution estimate cannot be improved. Problem may\n"
       "      be locally infeasible. If problem is believed to be feasible, try\n"
       "      multistart to search for feasible points.\n"},
      {"-203", -203, none, "MULTISTART: No primal feasible point found.\n"},
      {"-204", -204, none, "EXIT: Problem determined to be infeasible with respect to constraint bounds.\n"},
      {"-205", -205, none, "EXIT: Problem determined to be infeasible with respect to variable bounds.\n"},
      {"-300 LP by active set", -300,
       [](UM_context* c) {
         // For an LP the algorithm in eff decides the wording. Values 3 and 4 give the one-line
         // message, while 1 in a row below, and 2 in the next test, add the text about a feasible
         // iterate and objrange.
         c->pclass.isLP = 1;
         c->eff.algorithm = 3;
       },
       "EXIT: Problem appears to be unbounded.\n"},
      {"-300 LP by SQP", -300,
       [](UM_context* c) {
         c->pclass.isLP = 1;
         c->eff.algorithm = 4;
       },
       "EXIT: Problem appears to be unbounded.\n"},
      {"-300 LP by interior point", -300,
       [](UM_context* c) {
         c->pclass.isLP = 1;
         c->eff.algorithm = 1;
       },
       "EXIT: Problem appears to be unbounded. Iterate is feasible and objective\n"
       "      magnitude > objrange.\n"},
      {"-301", -301, none, "EXIT: Problem is unbounded or infeasible.\n"},
      {"-400", -400, none, "EXIT: Iteration limit reached. Current point is feasible.\n"},
      {"-401", -401, none, "EXIT: Time limit reached. Current point is feasible.\n"},
      {"-402", -402, none, "EXIT: Function evaluation limit reached. Current point is feasible.\n"},
      {"-410", -410, none, "EXIT: Iteration limit reached. Current point is infeasible.\n"},
      {"-411", -411, none, "EXIT: Time limit reached. Current point is infeasible.\n"},
      {"-412", -412, none, "EXIT: Function evaluation limit reached. Current point is infeasible.\n"},
      {"-500", -500, none, "EXIT: Callback function error.\n"},
      {"-501", -501, none, "EXIT: LP solver error.\n"},
      {"-502", -502, none, "EXIT: Evaluation error.\n"},
      {"-503", -503, none, "EXIT: Not enough memory available to solve problem.\n"},
      {"-504", -504, none, "EXIT: Termination by user.\n"},
      {"-505", -505, none, "EXIT: Fatal Error, ULM_RC = -505.  Please check the User Manual.\n"},
      {"-515", -515, none, "EXIT: Fatal Error, ULM_RC = -515.  Please check the User Manual.\n"},
      {"-521", -521, none, "EXIT: Fatal Error, ULM_RC = -521.  Please check the User Manual.\n"},
      {"-600", -600, none, "EXIT: Internal Error.  Please notify " + kEmail + ".\n"},
      {"-522 is not in the fatal range", -522, none,
       "EXIT: Unknown termination code -522.\n      Please notify " + kEmail + ".\n"},
      {"-523", -523, none, "EXIT: Unknown termination code -523.\n      Please notify " + kEmail + ".\n"},
      {"-403 (mixed-integer code)", -403, none,
       "EXIT: Unknown termination code -403.\n      Please notify " + kEmail + ".\n"},
      {"positive code", 7, none, "EXIT: Unknown termination code 7.\n      Please notify " + kEmail + ".\n"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Each row has its own context and capture, so a field set by one setup cannot change the
    // message of the next row.
    UM_context* c = ULM_new();
    ASSERT_NE(c, nullptr);
    PrintCapture cap;
    cap.attach(c);
    tc.setup(c);
    printExitLines(c, tc.rc);
    EXPECT_EQ(cap.text, tc.lines);
    ULM_free(&c);
  }
}

TEST_F(Report, FinalReportWithoutStatistics) {
  problem(1, 0);
  // The last argument, 0, leaves out statistics and vectors: only the exit lines remain, with a
  // blank line before them and the 79-character rule after. The two 1.0 arguments are the divisors
  // of the relative errors, which this text does not show.
  printFinal(ctx, 0, -523, 1, 0, ctx->x, 0.0, 0.0, 1.0, 0.0, 1.0, ctx->c, ctx->lambda, 0);
  EXPECT_EQ(out.text, "\nEXIT: Unknown termination code -523.\n      Please notify " + kEmail + ".\n\n" + kRule79 +
                          "\n\n");

  out.text.clear();
  ctx->pclass.isLP = 1;
  ctx->eff.algorithm = 2;
  printFinal(ctx, 0, -300, 1, 0, ctx->x, 0.0, 0.0, 1.0, 0.0, 1.0, ctx->c, ctx->lambda, 0);
  EXPECT_EQ(out.text,
            "\nEXIT: Problem appears to be unbounded. Iterate is feasible and objective\n"
            "      magnitude > objrange.\n\n" +
                kRule79 + "\n\n");
}

TEST_F(Report, MultistartLineAndMixedIntegerContext) {
  problem(1, 0);
  struct Case {
    const char* name;
    int rc;
    double fstopval;
    int feasibleFound;
    const char* line;
  };
  // The two rows with code 0 differ only in fstopval: 0.0 gives the "optimal or satisfactory"
  // line, ULM_INFINITY the "locally optimal" one. The other two tell a feasible point from a least
  // infeasible one.
  const Case cases[] = {
      {"optimal, objrange above |fstopval|", 0, 0.0, 0, "MULTISTART: Best optimal or satisfactory solution is returned.\n"},
      {"optimal, default fstopval", 0, ULM_INFINITY, 0, "MULTISTART: Best locally optimal solution is returned.\n"},
      {"feasible point found", -400, 0.0, 1, "MULTISTART: Best feasible solution estimate is returned.\n"},
      {"no feasible point", -410, 0.0, 0, "MULTISTART: Least infeasible point is returned.\n"},
  };
  ctx->ms_enable = 1;
  // isMip cuts the report short, so each case compares a single line even though the last
  // printFinal argument is 1 and asks for statistics.
  ctx->isMip = 1;
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    out.text.clear();
    ctx->fstopval = tc.fstopval;
    ctx->msFeasibleFound = tc.feasibleFound;
    printFinal(ctx, 0, tc.rc, 1, 0, ctx->x, 0.0, 0.0, 1.0, 0.0, 1.0, ctx->c, ctx->lambda, 1);
    // A mixed-integer context stops after the multistart line.
    EXPECT_EQ(out.text, std::string("\n") + tc.line);
  }
}

TEST_F(Report, StatisticsAndVectors) {
  problem(2, 1);
  ctx->x[0] = 1.5;
  ctx->x[1] = -2.0;
  ctx->c[0] = 3.0;
  // Gives 0.5, 1.0 and 1.5, all different, so the expected text shows which slot goes where: c[0]
  // takes lambda[0], x[0] takes lambda[1] and x[1] takes lambda[2].
  for (int k = 0; k < 3; ++k) ctx->lambda[k] = 0.5 * (k + 1);
  ctx->stats.numIters = 7;
  ctx->stats.numCGiters = 2;
  ctx->stats.numFCevals = 9;
  ctx->stats.numGAevals = 8;
  ctx->stats.numHevals = 4;
  ctx->eff.hessopt = 1;
  // At level 6 the solution lines carry their multipliers; the level 5 test below gets the
  // solution vector without them.
  ctx->outlev = 6;
  startTimer(ctx->timers, 0);
  startTimerCPU(ctx->timers, 0);
  // The relative errors are the absolute ones divided by the arguments that follow them: 1e-8 /
  // 2.0 gives 5.00e-09 and 4e-7 / 4.0 gives 1.00e-07.
  printFinal(ctx, 0, 0, 2, 1, ctx->x, 12.5, 1e-8, 2.0, 4e-7, 4.0, ctx->c, ctx->lambda, 1);
  const std::string& t = out.text;
  // The head stops at the total program time because the measured value changes from run to run.
  // What follows is checked by a search and by comparing the tail.
  const std::string expectedHead =
      "\nEXIT: Locally optimal solution found.\n"
      "\nFinal Statistics\n"
      "----------------\n"
      "Final objective value               =   1.25000000000000e+01\n"
      "Final feasibility error (abs / rel) =   1.00e-08 / 5.00e-09\n"
      "Final optimality error  (abs / rel) =   4.00e-07 / 1.00e-07\n"
      "# of iterations                     =          7 \n"
      "# of CG iterations                  =          2 \n"
      "# of function evaluations           =          9\n"
      "# of gradient evaluations           =          8\n"
      "# of Hessian evaluations            =          4\n"
      "Total program time (secs)           =  ";
  EXPECT_EQ(t.substr(0, expectedHead.size()), expectedHead);
  // No evaluation timer was started, so this time is exactly zero and can be matched as text.
  EXPECT_NE(t.find("Time spent in evaluations (secs)    =       0.00000\n"), std::string::npos);
  const std::string vectors =
      "\nConstraint Vector \t\t     Lagrange Multipliers\n"
      "----------------- \t\t     ---------------------\n"
      "c[       0] =   3.00000000000e+00,   lambda[       0] =   5.00000000000e-01\n"
      "\nSolution Vector\n"
      "---------------\n"
      "x[       0] =   1.50000000000e+00,   lambda[       1] =   1.00000000000e+00\n"
      "x[       1] =  -2.00000000000e+00,   lambda[       2] =   1.50000000000e+00\n"
      "\n" +
      kRule79 + "\n\n";
  // Guards the subtraction below: with a shorter text the unsigned difference would wrap round and
  // substr would throw.
  ASSERT_GE(t.size(), vectors.size());
  EXPECT_EQ(t.substr(t.size() - vectors.size()), vectors);
}

TEST_F(Report, SolutionVectorAtLevelFiveWithNames) {
  problem(2, 0);
  char** names = nullptr;
  void* block = nullptr;
  ulm_malloc(ctx, &block, 2 * sizeof(char*));
  names = static_cast<char**>(block);
  ctx->xNames = names;
  // Just the first variable gets a name. names[1] stays as allocated, and the expected text falls
  // back to the indexed label for it, which relies on ulm_malloc handing out zeroed memory.
  names[0] = ulm_strdup(ctx, "alpha");
  ctx->x[0] = 1.0;
  ctx->x[1] = 2.0;
  ctx->outlev = 5;
  // Least squares changes the labels: the counters are reported as residual and Jacobian
  // evaluations.
  ctx->isLeastSquares = 1;
  printFinal(ctx, 0, 0, 2, 0, ctx->x, 0.0, 0.0, 1.0, 0.0, 1.0, ctx->c, ctx->lambda, 1);
  EXPECT_NE(out.text.find("# of residual evaluations           =          0\n"
                          "# of Jacobian evaluations           =          0\n"),
            std::string::npos);
  EXPECT_NE(out.text.find("\nSolution Vector\n---------------\n"
                          "          alpha =   1.00000000000e+00\n"
                          "x[       1] =   2.00000000000e+00\n"),
            std::string::npos);
  // The name string is released here by hand, while the pointer array stays attached to the
  // context.
  ulm_free_char(&names[0]);
}

TEST_F(Report, Banner) {
  printBanner(ctx);
  EXPECT_EQ(out.text,
            "\n=======================================\n"
            "         Brovell Ulmora 14.0.0\n"
            "=======================================\n\n");
}

// Every bound kind and every constraint kind; a variable whose bounds differ
// by less than 2^-51 relatively is fixed, a two-sided inequality counts
// both as an inequality and as two-sided.
struct SummaryModel {
  static constexpr double inf = ULM_INFINITY;
  static void fill(UM_context* ctx) {
    // By index, 0 has only a lower bound, 1 only an upper one, 2 has both, 3 and 4 are fixed, 5
    // and 6 are free. Index 6 shows that bounds of magnitude 1e20 count as infinite.
    const double xLo[] = {0.0, -inf, 1.0, 2.0, 1.0, -inf, -1e20};
    // 1 + 2^-52 is the next double above 1.0, so the bounds of variable 4 are different numbers
    // but closer than the tolerance, and it is counted as fixed along with variable 3.
    const double xUp[] = {inf, 5.0, 3.0, 2.0, 1.0 + std::ldexp(1.0, -52), inf, 1e20};
    for (int j = 0; j < 7; ++j) {
      ctx->xLoBnds[j] = xLo[j];
      ctx->xUpBnds[j] = xUp[j];
    }
    // linear: eq, lower, two-sided, constant free; quadratic: eq, upper,
    // two-sided; general: eq, free, two-sided.
    const int types[] = {1, 1, 1, -1, 2, 2, 2, 0, 0, 0};
    // Rows 3 and 8 have no finite bound on either side and are still counted as one-sided
    // inequalities. That makes the linear one-sided count 2 (rows 1 and 3) and the general one 1
    // (row 8).
    const double cLo[] = {1.0, 0.0, -1.0, -inf, 4.0, -inf, 0.0, 0.0, -inf, 1.0};
    const double cUp[] = {1.0, inf, 1.0, inf, 4.0, 3.0, 1.0, 0.0, inf, 2.0};
    for (int i = 0; i < 10; ++i) {
      ctx->cTypes[i] = types[i];
      ctx->cLoBnds[i] = cLo[i];
      ctx->cUpBnds[i] = cUp[i];
    }
    ctx->app_nnzJ = 17;
    ctx->app_nnzH = 4;
    ctx->pre_nnzH = 4;
    // Type 2 prints as quadratic; the other summary tests use 1 for linear and 0 for general.
    ctx->modelHdr.objType = 2;
  }
};

TEST_F(Report, ProblemSummaryCountsEveryKind) {
  problem(7, 10);
  SummaryModel::fill(ctx);
  // With presolve off the summary has a single column of numbers; the presolved test below gets a
  // second one in brackets.
  ctx->presolve = 0;
  printHead(ctx);
  EXPECT_EQ(out.text,
            "\n"
            "Problem Characteristics\n"
            "-----------------------\n"
            "Objective goal:  Minimize\n"
            "Objective type:  quadratic\n"
            "Number of variables:                                  7\n"
            "    bounded below only:                               1\n"
            "    bounded above only:                               1\n"
            "    bounded below and above:                          1\n"
            "    fixed:                                            2\n"
            "    free:                                             2\n"
            "Number of constraints:                               10\n"
            "    linear equalities:                                1\n"
            "    quadratic equalities:                             1\n"
            "    gen. nonlinear equalities:                        1\n"
            "    linear one-sided inequalities:                    2\n"
            "    quadratic one-sided inequalities:                 1\n"
            "    gen. nonlinear one-sided inequalities:            1\n"
            "    linear two-sided inequalities:                    1\n"
            "    quadratic two-sided inequalities:                 1\n"
            "    gen. nonlinear two-sided inequalities:            1\n"
            "Number of nonzeros in Jacobian:                      17\n"
            "Number of nonzeros in Hessian:                        4\n");
  // printHead also stores its counts. The inequality totals include the two-sided rows: linear 2 +
  // 1 = 3, quadratic 1 + 1 = 2, general 1 + 1 = 2. With the 3 equalities that already makes 10
  // constraints, so numTwoSided must not be added on top.
  EXPECT_EQ(ctx->app_numLinIneq, 3);
  EXPECT_EQ(ctx->numQuadIneq, 2);
  EXPECT_EQ(ctx->numGenIneq, 2);
  EXPECT_EQ(ctx->app_numEq, 3);
  EXPECT_EQ(ctx->app_numNonlinEq, 2);
  EXPECT_EQ(ctx->app_numNonlinIneq, 4);
  EXPECT_EQ(ctx->numTwoSided, 3);
  EXPECT_EQ(ctx->numNonlinTwoSided, 2);
  EXPECT_EQ(ctx->app_numVarsFixed, 2);
  EXPECT_EQ(ctx->app_numIntVars, 0);
}

TEST_F(Report, ProblemSummaryCountsWithoutOutput) {
  problem(7, 10);
  SummaryModel::fill(ctx);
  // Counting in printHead does not depend on printing: at level 0 no text appears, yet the count
  // fields are filled.
  ctx->outlev = 0;
  printHead(ctx);
  EXPECT_EQ(out.text, "");
  EXPECT_EQ(ctx->numVarsLowerOnly, 1);
  EXPECT_EQ(ctx->numTwoSided, 3);
}

TEST_F(Report, ProblemSummaryPresolvedColumnAndIntegers) {
  problem(3, 1);
  const double inf = ULM_INFINITY;
  ctx->xLoBnds[0] = 0.0;
  ctx->xUpBnds[0] = 1.0;
  ctx->xLoBnds[1] = 0.0;
  ctx->xUpBnds[1] = 9.0;
  ctx->xLoBnds[2] = 2.0;
  ctx->xUpBnds[2] = 2.0;
  // Type 2 is binary and 1 is integer. Binary variables are counted apart from integers, so this
  // model has 1 binary and 2 integers, and the integer with equal bounds is in the fixed count as
  // well.
  ctx->xTypes[0] = 2;
  ctx->xTypes[1] = 1;
  ctx->xTypes[2] = 1;
  ctx->cTypes[0] = 1;
  ctx->cLoBnds[0] = -inf;
  ctx->cUpBnds[0] = 4.0;
  ctx->isMip = 1;
  ctx->mip_method = 1;
  ctx->presolve = 1;
  ctx->pclass.isLP = 1;
  ctx->modelHdr.objType = 1;
  ctx->modelHdr.objGoal = 1;
  ulm_malloc_int(ctx, &ctx->xRemoved, 3);
  // The result of presolve is set up by hand: variable 2, fixed at 2.0, is marked as removed and
  // pre_n drops to 2. The presolved column then has no fixed variable and one integer instead of
  // two.
  ctx->xRemoved[2] = 1;
  ctx->pre_n = 2;
  ctx->pre_m = 1;
  ulm_malloc_double(ctx, &ctx->pre_xLoBnds, 2);
  ulm_malloc_double(ctx, &ctx->pre_xUpBnds, 2);
  // Only the upper bounds are written. The lower ones stay as allocated, and the expected count of
  // 2 variables bounded on both sides needs them to be finite, which zero-filled arrays provide.
  ctx->pre_xUpBnds[0] = 1.0;
  ctx->pre_xUpBnds[1] = 9.0;
  ulm_malloc_int(ctx, &ctx->pre_cTypes, 1);
  ulm_malloc_double(ctx, &ctx->pre_cLoBnds, 1);
  ulm_malloc_double(ctx, &ctx->pre_cUpBnds, 1);
  ctx->pre_cTypes[0] = 1;
  ctx->pre_cLoBnds[0] = -inf;
  ctx->pre_cUpBnds[0] = 4.0;
  // The two Jacobian counts differ, 3 and 2, so a swap of the columns would show in the text.
  ctx->app_nnzJ = 3;
  ctx->pre_nnzJ = 2;
  printHead(ctx);
  EXPECT_EQ(out.text,
            "\n"
            "Problem Characteristics                                 (   Presolved)\n"
            "-----------------------\n"
            "Objective goal:  Maximize\n"
            "Objective type:  linear\n"
            "Number of variables:                                  3 (           2)\n"
            "    bounded below only:                               0 (           0)\n"
            "    bounded above only:                               0 (           0)\n"
            "    bounded below and above:                          2 (           2)\n"
            "    fixed:                                            1 (           0)\n"
            "    free:                                             0 (           0)\n"
            "Number of binary variables:                           1 (           1)\n"
            "Number of integer variables:                          2 (           1)\n"
            "Number of constraints:                                1 (           1)\n"
            "    linear equalities:                                0 (           0)\n"
            "    quadratic equalities:                             0 (           0)\n"
            "    gen. nonlinear equalities:                        0 (           0)\n"
            "    linear one-sided inequalities:                    1 (           1)\n"
            "    quadratic one-sided inequalities:                 0 (           0)\n"
            "    gen. nonlinear one-sided inequalities:            0 (           0)\n"
            "    linear two-sided inequalities:                    0 (           0)\n"
            "    quadratic two-sided inequalities:                 0 (           0)\n"
            "    gen. nonlinear two-sided inequalities:            0 (           0)\n"
            "Number of nonzeros in Jacobian:                       3 (           2)\n"
            "Number of nonzeros in Hessian:                        0 (           0)\n");
  EXPECT_EQ(ctx->app_numBinVars, 1);
  EXPECT_EQ(ctx->app_numIntVars, 2);
}

TEST_F(Report, ProblemSummaryLeastSquaresAndEqualityWarning) {
  problem(1, 0);
  // Equal bounds make the single variable fixed, and fixed variables count towards the equality
  // warning. Here 1 fixed variable and no constraint is not more than 1 variable, so no warning is
  // expected.
  ctx->xLoBnds[0] = 1.0;
  ctx->xUpBnds[0] = 1.0;
  ctx->presolve = 0;
  ctx->isLeastSquares = 1;
  ctx->nR = 4;
  // For least squares the summary prints this value, 6, as the number of nonzeros in the Jacobian.
  ctx->rsd_nnzJ = 6;
  ctx->modelHdr.objType = 0;
  printHead(ctx);
  EXPECT_NE(out.text.find("Objective type:  general\n"), std::string::npos);
  EXPECT_NE(out.text.find("Number of residuals:                                  4\n"
                          "Number of nonzeros in Jacobian:                       6\n"
                          "Number of nonzeros in Hessian:                        0\n"),
            std::string::npos);
  EXPECT_EQ(out.text.find("Number of constraints"), std::string::npos);
  EXPECT_EQ(out.text.find("WARNING"), std::string::npos);

  // One fixed variable and one equality on one variable.
  out.text.clear();
  // The arrays and least-squares settings of the first part go with the old context. The new one
  // needs the capture attached again, and storing it in ctx lets TearDown free it.
  ULM_free(&ctx);
  ctx = ULM_new();
  out.attach(ctx);
  problem(1, 1);
  ctx->xLoBnds[0] = 1.0;
  ctx->xUpBnds[0] = 1.0;
  // Both bounds of this linear row keep their zero from allocation, so it is an equality. One
  // fixed variable plus one equality makes 2, more than the 1 variable, and that triggers the
  // warning.
  ctx->cTypes[0] = 1;
  ctx->presolve = 0;
  printHead(ctx);
  const std::string warning = "\nWARNING: Problem has more equality constraints than variables.\n";
  ASSERT_GE(out.text.size(), warning.size());
  EXPECT_EQ(out.text.substr(out.text.size() - warning.size()), warning);
}

TEST_F(Report, IterationLogColumnsAndUserObjective) {
  problem(1, 1);
  ctx->stats.numFCevals = 3;
  ctx->modelHdr.objGoal = 1;
  ctx->scale = 1;
  ctx->pre_m = 1;
  // One slot more than there are constraints: index pre_m, here 1, holds the factor of the
  // objective. The log shows the objective in the user's terms, so 4.0 is divided by 2.0 and, for
  // a maximisation, negated to -2.0.
  ulm_malloc_double(ctx, &ctx->pre_cScaleFactors, 2);
  ctx->pre_cScaleFactors[1] = 2.0;

  printIterHead(ctx, 3, 0, 4.0, 1e-3);
  EXPECT_EQ(out.text,
            "\n"
            "  Iter      Objective      FeasError   OptError    ||Step||    CGits \n"
            "--------  --------------  ----------  ----------  ----------  -------\n"
            "       0   -2.000000e+00   1.000e-03\n");
  out.text.clear();
  // The level argument picks the layout. Level 4 adds the fCount column, filled here from
  // numFCevals with 3; level 3 above leaves it out.
  printIterHead(ctx, 4, 0, 4.0, 1e-3);
  EXPECT_EQ(out.text,
            "\n"
            "  Iter     fCount     Objective      FeasError   OptError    ||Step||    CGits \n"
            "--------  --------  --------------  ----------  ----------  ----------  -------\n"
            "       0         3   -2.000000e+00   1.000e-03\n");

  // First the iteration number, then the function count. printIter takes fCount from here, so its
  // row shows 40 and not the 3 kept in stats.
  const int counters[2] = {12, 40};
  out.text.clear();
  printIter(ctx, 4, counters, 5, 1, 4.0, 1e-3, 2e-4, 0.5);
  EXPECT_EQ(out.text, "      12        40   -2.000000e+00   1.000e-03   2.000e-04   5.000e-01        5\n");
  out.text.clear();
  printIter(ctx, 3, counters, 5, 4, 4.0, 1e-3, 2e-4, 0.5);
  EXPECT_EQ(out.text, "      12   -2.000000e+00   1.000e-03   2.000e-04   5.000e-01        5\n");

  // Other kinds: only at level 2 once the solve is over.
  out.text.clear();
  ctx->outlev = 2;
  // Kind 2 prints nothing here because requestCode has not been set. Once it is 5, the same call
  // gives one row in the layout without fCount.
  printIter(ctx, 2, counters, 5, 2, 4.0, 1e-3, 2e-4, 0.5);
  EXPECT_EQ(out.text, "");
  ctx->requestCode = 5;
  printIter(ctx, 2, counters, 5, 2, 4.0, 1e-3, 2e-4, 0.5);
  EXPECT_EQ(out.text, "      12   -2.000000e+00   1.000e-03   2.000e-04   5.000e-01        5\n");
  out.text.clear();
  // requestCode is still 5, so the raised level alone keeps this row out.
  ctx->outlev = 3;
  printIter(ctx, 3, counters, 5, 2, 4.0, 1e-3, 2e-4, 0.5);
  EXPECT_EQ(out.text, "");
}

TEST_F(Report, HintsGuardAZeroElapsedTime) {
  problem(1, 0);
  // Turns hints back on after SetUp disabled them, so that the hint code can run for a QP classed
  // as convex while convex is -1.
  ctx->out_hints = 1;
  ctx->pclass.isQP = 1;
  ctx->convex = -1;
  ctx->pclass.convexity = 1;
  // The total timer has just started: its elapsed time may be 0.
  startTimer(ctx->timers, 0);
  // A zero time divided by a zero total would be 0/0, which is nan in floating point. The report
  // must contain neither a hint nor the text nan.
  ctx->timers->wallTotal[47] = 0.0f;
  printFinal(ctx, 0, 0, 1, 0, ctx->x, 0.0, 0.0, 1.0, 0.0, 1.0, ctx->c, ctx->lambda, 0);
  EXPECT_EQ(out.text.find("HINT"), std::string::npos);
  EXPECT_EQ(out.text.find("nan"), std::string::npos);
}

TEST_F(Report, ProfileSections) {
  TempDir dir;
  const std::string path = dir.file("profile.txt");
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  // Value initialisation zeroes the flags, so those not set below, such as the ones for SSE41 and
  // AVX, print as 0.
  CpuInfo info{};
  // Passing the size of the target array makes snprintf cut longer text and still end it with a
  // terminator.
  std::snprintf(info.vendor, sizeof info.vendor, "%s", "GenuineIntel");
  std::snprintf(info.brand, sizeof info.brand, "%s", "Test CPU");
  info.isIntel = 1;
  info.numProcs = 8;
  info.hyperThreaded = 1;
  info.sse = info.sse2 = info.sse3 = 1;
  info.avx2 = 1;
  // Branch 10 is printed with its name, as AVX2 (10); the second call below uses 0, which prints
  // as the bare number.
  info.autoBranch = 10;
  printProfileCPUinfo(ctx, &info, f);
  // The same file gets a second section for a CPU that is not Intel, which must leave out the
  // isIntel line.
  info.isIntel = 0;
  info.autoBranch = 0;
  printProfileCPUinfo(ctx, &info, f);
  ctx->stats.numFCevals = 11;
  ctx->lapackCallCount = 6;
  // Only the total timer is started, so the evaluation, LAPACK and setup times stay at 0.00000.
  // Their shares are taken of an elapsed total that may itself be close to zero, hence the search
  // for nan at the end.
  startTimer(ctx->timers, 0);
  printProfileCommonTimes(ctx, f);
  // Closing flushes the buffered text, so it has to come before the file is read back.
  std::fclose(f);

  const std::string text = TempDir::read(path);
  const std::string cpu =
      "CPU information\n"
      "---------------------------------------\n"
      "vendor: GenuineIntel\n"
      "model:  Test CPU\n"
      "isIntel: 1\n"
      "Number of processors = 8\n"
      "Hyper threaded: 1\n"
      "SSE:    1\n"
      "SSE2:   1\n"
      "SSE3:   1\n"
      "SSE41:  0\n"
      "SSE42:  0\n"
      "AVX:    0\n"
      "AVX2:   1\n"
      "branch: AVX2 (10)\n"
      "\n";
  EXPECT_EQ(text.substr(0, cpu.size()), cpu);
  EXPECT_NE(text.find("AVX2:   1\nbranch: 0\n\n"), std::string::npos);
  // The search starts behind the first section, whose own isIntel line would otherwise be found.
  EXPECT_EQ(text.find("isIntel", cpu.size()), std::string::npos);
  EXPECT_NE(text.find("Total solution time (real) ............ "), std::string::npos);
  // The count 11 comes from numFCevals and, further down, the 6 from lapackCallCount. The pattern
  // stops at the bracket and leaves the percentage open.
  EXPECT_NE(text.find("  Function/constraint eval time/count .      0.00000 /     11  ("), std::string::npos);
  EXPECT_NE(text.find("  Hessian evaluation time/count .......      0.00000 /      0  ( 0.0% )\n"),
            std::string::npos);
  EXPECT_NE(text.find("Total LAPACK calls time/count . .......      0.00000 /      6  ("), std::string::npos);
  EXPECT_NE(text.find("Setup time ............................      0.00000\n"), std::string::npos);
  EXPECT_EQ(text.find("nan"), std::string::npos);
}

}  // namespace
