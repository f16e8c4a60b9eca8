// The mixed-integer solve entry through the model API: the automatic MIP
// options, the method checks, the start point, the early ends and the final
// report.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "options/temp_files.h"
#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace {

// These three options are set and read by id, the others by name. Reading mip_method and
// mip_gomory back after a solve shows whether its temporary choices leaked into the user's
// settings.
constexpr int kIdNewpoint = 1001;
constexpr int kIdMipMethod = 2001;
constexpr int kIdMipGomory = 2051;

// Lines that must appear in this order (other lines may come between).
::testing::AssertionResult inOrder(const std::string& text, const std::vector<std::string>& lines) {
  // Search position: each line is looked for only after the end of the previous match. Lines in
  // reversed order therefore fail, and a line listed twice must be printed twice.
  size_t at = 0;
  for (const std::string& line : lines) {
    const size_t found = text.find(line, at);
    if (found == std::string::npos)
      return ::testing::AssertionFailure() << "missing or out of order: \"" << line << "\" in\n" << text;
    at = found + line.size();
  }
  return ::testing::AssertionSuccess();
}

bool has(const std::string& text, const std::string& line) { return text.find(line) != std::string::npos; }

// The closing period and newline are part of the match, so a choice of 1 is not mistaken for one
// of 10 and up.
std::string autoLine(const char* option, int value) {
  return "Ulmora changing " + std::string(option) + " from AUTO to " + std::to_string(value) + ".\n";
}

// Selects the objective in build(), in the reference copy made by problem() and in optimum(). The
// three must change together, or correct answers are judged wrong.
enum class Kind { ConvexMiqp, NonconvexMiqp, Milp };

// x0 integer in [0, 10], x1 continuous in [0, 10], x0 + x1 >= 1; objective
// x0^2 + x1^2 (convex), -x0^2 + x1^2 (non-convex) or x0 + x1 (linear).
void build(ModelFixture& m, Kind kind) {
  // An ASSERT here leaves only build(), not the calling test, which then runs on with a half-built
  // model. The first failure reported is the one to look at.
  ASSERT_EQ(UM_add_vars(m, 2, nullptr), 0);
  const double lo[2] = {0, 0}, up[2] = {10, 10};
  ASSERT_EQ(UM_set_var_lobnds_all(m, lo), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(m, up), 0);
  ASSERT_EQ(UM_set_var_type(m, 0, 1), 0);
  // The row x0 + x1 >= 1 has no upper limit: 1e20 says so to the solver, check::kInf in problem()
  // says the same to the checker.
  const int c = m.addCon(1.0, 1e20);
  ASSERT_EQ(UM_add_con_linear_term(m, c, 0, 1.0), 0);
  ASSERT_EQ(UM_add_con_linear_term(m, c, 1, 1.0), 0);
  if (kind == Kind::Milp) {
    ASSERT_EQ(UM_add_obj_linear_term(m, 0, 1.0), 0);
    ASSERT_EQ(UM_add_obj_linear_term(m, 1, 1.0), 0);
  } else {
    // The coefficient multiplies the plain square, with no factor of one half: -1 at x0 = 10 gives
    // -100, the value optimum() expects.
    ASSERT_EQ(UM_add_obj_quadratic_term(m, 0, 0, kind == Kind::ConvexMiqp ? 1.0 : -1.0), 0);
    ASSERT_EQ(UM_add_obj_quadratic_term(m, 1, 1, 1.0), 0);
  }
  // Drops whatever was printed while building, so that later text checks see only output from
  // after this point.
  m.out.text.clear();
}

// The same model for the check, and its optimum: 1 at x0 = 0 or 1 for the
// convex MIQP and the MILP, -100 at x0 = 10 for the non-convex one.
check::Problem problem(Kind kind) {
  // The model is written out a second time instead of being read back from the context, so an
  // error in how the solver stored it cannot hide in the check.
  const std::vector<double> lin = kind == Kind::Milp ? std::vector<double>{1.0, 1.0} : std::vector<double>{};
  std::vector<check::QuadTerm> quad;
  if (kind != Kind::Milp) quad = {{0, 0, 0, kind == Kind::ConvexMiqp ? 1.0 : -1.0}, {0, 1, 1, 1.0}};
  // Row entries are row, variable, coefficient. The empty last argument is the maximise flag at
  // its default of false, so this reference always minimises.
  check::Problem pb =
      check::fromTerms(2, {0, 0}, {10, 10}, {1.0}, {check::kInf}, 0.0, lin, quad, {{0, 0, 1.0}, {0, 1, 1.0}}, {});
  pb.types = {1, 0};
  return pb;
}
double optimum(Kind kind) { return kind == Kind::NonconvexMiqp ? -100.0 : 1.0; }

::testing::AssertionResult optimal(UM_context* ctx, Kind kind) {
  return check::answerIsOptimal(problem(kind), check::readAnswer(ctx, 2, 1, false), optimum(kind), 1e-6);
}

// The start value -99 is neither the automatic -1 nor a value these tests set, so a failed read
// cannot pass as a kept setting. EXPECT is used because ASSERT cannot return from a function with
// a result.
int intParam(UM_context* ctx, int id) {
  int32_t v = -99;
  EXPECT_EQ(UM_get_int_param(ctx, id, &v), 0);
  return v;
}

TEST(MipEntry, AutomaticOptionsFollowTheModelAndTheMethod) {
  // Listed in the order in which the solver prints them, because inOrder() accepts no other. A
  // choice added or moved in the solver's output order needs the same change here.
  const std::string convexChoices[] = {
      autoLine("mip_method", 1),      autoLine("mip_rootalg", 1),
      autoLine("mip_lpalg", 3),       autoLine("mip_branchrule", 2),
      autoLine("mip_selectrule", 2),  autoLine("mip_mir", 2),
      autoLine("mip_clique", 0),      autoLine("mip_zerohalf", 0),
      autoLine("mip_liftproject", 0), autoLine("mip_knapsack", 2),
      autoLine("mip_gomory", 1),      autoLine("mip_cut_flowcover", 2),
      autoLine("mip_cut_probing", 1), autoLine("mip_rounding", 3),
      autoLine("mip_heuristic_strategy", 1), autoLine("mip_heuristic_feaspump", 1),
      autoLine("mip_heuristic_misqp", 0),    autoLine("mip_heuristic_mpec", 1),
      autoLine("mip_heuristic_diving", 0),   autoLine("mip_heuristic_lns", 0),
      autoLine("mip_heuristic_localsearch", 1), autoLine("mip_pseudoinit", 1),
  };
  const struct {
    const char* name;
    Kind kind;
    int method;  // set by the user; 0 automatic
    std::vector<std::string> lines;
    // inOrder() tolerates extra lines in between, so output that must not appear has to be listed
    // here. For example, a mip_nodealg choice is expected for the MILP but must be missing for the
    // convex MIQP.
    std::vector<std::string> absent;
  } cases[] = {
      {"convex MIQP, everything automatic", Kind::ConvexMiqp, 0,
       [&] {
         // The class line goes before the choices: the problem type must be reported before any
         // automatic option is resolved.
         std::vector<std::string> l{"The problem is identified as a convex MIQP.\n"};
         l.insert(l.end(), std::begin(convexChoices), std::end(convexChoices));
         return l;
       }(),
       {"from AUTO to 0.\nUlmora changing mip_nodealg", "Ulmora changing mip_nodealg", "WARNING: Problem"}},
      // Presolve proves convexity or says nothing: no "non-convex" class here.
      {"non-convex MIQP", Kind::NonconvexMiqp, 0,
       {"The problem is identified as a MIQP.\n", autoLine("mip_gomory", 0)},
       {autoLine("mip_gomory", 1)}},
      {"MILP", Kind::Milp, 0,
       {"The problem is identified as a MILP.\n", autoLine("mip_nodealg", 3), autoLine("mip_gomory", 1),
        autoLine("mip_heuristic_feaspump", 0), autoLine("mip_heuristic_mpec", 0)},
       {}},
      {"classic branch and bound, cut strategy automatic", Kind::ConvexMiqp, 4,
       {autoLine("mip_branchrule", 2), autoLine("mip_mir", 0)},
       {autoLine("mip_method", 1)}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    ModelFixture m;
    build(m, tc.kind);
    // With 0 the option is left untouched, and the check after the solve then also shows that its
    // default reads back as 0.
    if (tc.method != 0) {
      ASSERT_EQ(UM_set_int_param(m, kIdMipMethod, tc.method), 0);
    }
    // The tree search either ends or stops loudly at a piece not built yet.
    const int rc = UM_solve(m);
    EXPECT_TRUE(rc == 0 || rc == -600) << rc;
    if (rc == 0) {
      EXPECT_TRUE(optimal(m, tc.kind));
    }
    // Checked for both accepted return codes, since the choices must have been printed even when
    // the search stops at -600. The answer itself is judged only when the solve returns 0.
    EXPECT_TRUE(inOrder(m.out.text, tc.lines));
    for (const std::string& line : tc.absent) EXPECT_FALSE(has(m.out.text, line)) << line;
    // The choices were made for this solve only.
    EXPECT_EQ(intParam(m, kIdMipMethod), tc.method);
    // The log shows mip_gomory resolved to 0 or 1 in the first three cases, yet the option must
    // still read -1, the automatic value. Otherwise a second solve would take the choice for a
    // user setting.
    EXPECT_EQ(intParam(m, kIdMipGomory), -1);
  }
}

TEST(MipEntry, MethodChecksSwitchOrWarn) {
  const struct {
    const char* name;
    // relaxable also decides which result is expected below: 0 leads to MISQP and its exit codes,
    // 1 to a branch and bound solve that must return 0.
    int method, relaxable, newpoint;
    bool pairs;
    std::vector<std::string> lines;
    std::vector<std::string> absent;
  } cases[] = {
      {"integers that cannot be relaxed under method 4", 4, 0, 0, false,
       {"WARNING: Option mip_method=4 not valid for problems with\n",
        "         non-relaxable integer variables.\n",
        "         Switching to mixed-integer SQP (MISQP) method.\n",
        "Ulmora using Mixed-Integer Sequential Quadratic Programming (MISQP) method.\n", "EXIT: MISQP"},
       {}},
      {"hybrid method with complementarity pairs", 2, 1, 0, true,
       {"WARNING: Option mip_method=2 not valid for problems with\n", "         complementarity constraints.\n",
        "         Switching to branch and bound method.\n", "EXIT: Optimal solution found (assuming convexity).\n"},
       {"not intended for nonconvex problem"}},
      {"new-point file under method 4", 4, 1, 1, false,
       {"WARNING: Option newpoint=1 not valid for MIP problem.\n", "         Resetting to newpoint=0.\n"},
       {}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    ModelFixture m;
    build(m, Kind::ConvexMiqp);
    if (tc.pairs) {
      // Pairs x0 with x1, so one of them must be zero. The optima (1, 0) and (0, 1) satisfy this
      // already, so the optimum stays 1 and problem() can serve without knowing about the pair.
      const int types[1] = {UM_CCTYPE_VAR}, first[1] = {0}, second[1] = {1};
      ASSERT_EQ(UM_set_compcons(m, 1, types, first, second), 0);
    }
    ASSERT_EQ(UM_set_int_param(m, kIdMipMethod, tc.method), 0);
    ASSERT_EQ(UM_set_int_param_by_name(m, "mip_relaxable", tc.relaxable), 0);
    ASSERT_EQ(UM_set_int_param(m, kIdNewpoint, tc.newpoint), 0);
    // The branch and bound roads solve; MISQP, a heuristic, ends with one of
    // its feasible-point codes.
    const int rc = UM_solve(m);
    if (tc.relaxable == 0) {
      // Accepts -403 and the range -101 to -103. The exact code is left open because a heuristic
      // may stop at a feasible point for different reasons.
      EXPECT_TRUE(rc == -403 || (rc <= -101 && rc >= -103)) << rc;
      // No optimal value is passed here: the answer has to hold up against the model, but need not
      // reach the optimum of 1.
      EXPECT_TRUE(check::answerIsRight(problem(Kind::ConvexMiqp), check::readAnswer(m, 2, 1, false)));
    } else {
      EXPECT_EQ(rc, 0);
      EXPECT_TRUE(optimal(m, Kind::ConvexMiqp));
    }
    EXPECT_TRUE(inOrder(m.out.text, tc.lines));
    for (const std::string& line : tc.absent) EXPECT_FALSE(has(m.out.text, line)) << line;
    // The user's settings survive the solve.
    EXPECT_EQ(intParam(m, kIdMipMethod), tc.method);
    EXPECT_EQ(intParam(m, kIdNewpoint), tc.newpoint);
  }
}

TEST(MipEntry, SecondSolveResolvesAfresh) {
  // The model API takes no new nonlinear structure after a solve; a new
  // method between two solves shows the same: the first solve's choices
  // (mip_mir 2 for the tree search) must not carry over.
  ModelFixture m;
  build(m, Kind::Milp);
  // Set before the first solve, but its warning is expected only in the second, under method 4.
  // The final read shows that the reset to 0 was temporary.
  ASSERT_EQ(UM_set_int_param(m, kIdNewpoint, 1), 0);
  EXPECT_EQ(UM_solve(m), 0);
  EXPECT_TRUE(optimal(m, Kind::Milp));
  EXPECT_TRUE(inOrder(m.out.text, {autoLine("mip_mir", 2), autoLine("mip_gomory", 1)}));
  ASSERT_EQ(UM_set_int_param(m, kIdMipMethod, 4), 0);
  // One sub-solve ends the search after the entry's work.
  ASSERT_EQ(UM_set_int_param_by_name(m, "mip_maxsolves", 1), 0);
  // Both solves print the same mip_gomory line, so without clearing, the first solve's copy could
  // satisfy the second check.
  m.out.text.clear();
  EXPECT_EQ(UM_solve(m), -415);
  // A line "from AUTO to 0" for mip_mir can appear only if the option was automatic again. A
  // leftover 2 from the first solve would have no such line.
  EXPECT_TRUE(inOrder(m.out.text, {autoLine("mip_mir", 0), autoLine("mip_gomory", 1),
                                   "WARNING: Option newpoint=1 not valid for MIP problem.\n"}));
  EXPECT_EQ(intParam(m, kIdNewpoint), 1);
}

TEST(MipEntry, StartPointOfIntegersThatCannotBeRelaxed) {
  ModelFixture m(3);
  // 2.5 and 2.6 are fractional but within bounds, while 12.4 also lies above its upper bound of
  // 10. That one value accounts for the "1 variable" in the message checked below.
  const double lo[3] = {0, 0, 0}, up[3] = {10, 10, 10}, x0[3] = {2.5, 2.6, 12.4};
  const int types[3] = {1, 1, 1};
  ASSERT_EQ(UM_set_var_lobnds_all(m, lo), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(m, up), 0);
  ASSERT_EQ(UM_set_var_types_all(m, types), 0);
  ASSERT_EQ(UM_set_var_primal_init_values_all(m, x0), 0);
  // Only x0 has a cost, so the optimum fixes x0 = 0 and leaves the other two open. They are
  // therefore tested for integrality and range, not for particular values.
  ASSERT_EQ(UM_add_obj_linear_term(m, 0, 1.0), 0);
  ASSERT_EQ(UM_set_int_param_by_name(m, "mip_relaxable", 0), 0);
  ASSERT_EQ(UM_set_int_param(m, kIdMipMethod, 3), 0);
  // Bounds not honoured: only the MISQP start-point rule moves values.
  ASSERT_EQ(UM_set_int_param_by_name(m, "honorbnds", 0), 0);
  m.out.text.clear();
  // The method runs on from the moved point to the optimum x0 = 0.
  EXPECT_EQ(UM_solve(m), -403);
  check::Problem pb = check::fromTerms(3, {0, 0, 0}, {10, 10, 10}, {}, {}, 0.0, {1.0, 0.0, 0.0}, {}, {}, {});
  pb.types = {1, 1, 1};
  EXPECT_TRUE(check::answerIsOptimal(pb, check::readAnswer(m, 3, 0, false), 0.0, 1e-9));
  double x[3] = {};
  ASSERT_EQ(UM_get_var_primal_values_all(m, x), 0);
  EXPECT_EQ(x[0], 0.0);
  for (double v : x) {
    // Compared exactly, without a tolerance: integers that cannot be relaxed must come back as
    // whole numbers, not as values close to them.
    EXPECT_EQ(v, std::round(v));
    EXPECT_TRUE(v >= 0.0 && v <= 10.0) << v;
  }
  // Only the bound move is counted.
  EXPECT_TRUE(has(m.out.text, "MISQP solver shifted start point to satisfy bounds (1 variable).\n")) << m.out.text;
  // The message would mean that the user's start point was discarded and another one computed.
  EXPECT_FALSE(has(m.out.text, "No start point provided"));
}

// The error is returned before anything is written to rs->obj, so the solver gets no objective
// value to go on with. Other requests are answered with the gradient of the single variable.
int failingObjective(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void*) {
  if (rq->type == EVALFC) return UM_RC_EVAL_ERR;  // undefined at every point
  rs->objGrad[0] = 1.0;
  return 0;
}

TEST(MipEntry, StartPointWhereTheObjectiveFails) {
  // The start point is judged alike for all three methods: each must end with the same code and
  // the same text.
  for (const int method : {1, 2, 4}) {
    SCOPED_TRACE(method);
    ModelFixture m(1);
    ASSERT_EQ(UM_set_var_type(m, 0, 1), 0);
    ASSERT_EQ(UM_set_var_lobnd(m, 0, 0.0), 0);
    ASSERT_EQ(UM_set_var_upbnd(m, 0, 5.0), 0);
    UMCB* cb = nullptr;
    ASSERT_EQ(UM_add_eval_callback(m, 1, 0, nullptr, failingObjective, &cb), 0);
    ASSERT_EQ(UM_set_int_param(m, kIdMipMethod, method), 0);
    m.out.text.clear();
    EXPECT_EQ(UM_solve(m), -502);
    EXPECT_TRUE(inOrder(m.out.text, {"No start point provided -- Ulmora computing one.\n",
                                     "ERROR: Could not evaluate objective or constraints at the initial point.\n",
                                     "       Please choose an initial point where all functions are defined.\n"}));
  }
}

TEST(MipEntry, DerivativeCheckWithoutCallbacksEndsWhenAsked) {
  ModelFixture m;
  build(m, Kind::Milp);
  ASSERT_EQ(UM_set_int_param_by_name(m, "derivcheck", 1), 0);
  // The check is skipped for lack of a callback, but the request to stop after it still counts:
  // the solve ends with -524 instead of going on.
  ASSERT_EQ(UM_set_int_param_by_name(m, "derivcheck_terminate", 2), 0);
  EXPECT_EQ(UM_solve(m), -524);
  EXPECT_TRUE(inOrder(m.out.text, {"WARNING: Ulmora derivative checker enabled, but no callback routine\n",
                                   "         was provided for function evaluations.\n",
                                   "         Skipping the derivative check.\n", "EXIT: Derivative check finished.\n"}));
  // No automatic choice was printed, so the solve ended before the options were resolved.
  EXPECT_FALSE(has(m.out.text, "Ulmora changing"));
}

TEST(MipEntry, ClassicMethodReportsTheDiveAndItsStatistics) {
  ModelFixture m;
  build(m, Kind::ConvexMiqp);
  ASSERT_EQ(UM_set_int_param(m, kIdMipMethod, 4), 0);
  // Switched on explicitly, because the test waits for the line that announces the dive.
  ASSERT_EQ(UM_set_int_param_by_name(m, "mip_heuristic_diving", 1), 0);
  EXPECT_EQ(UM_solve(m), 0);
  EXPECT_TRUE(optimal(m, Kind::ConvexMiqp));
  // min x0^2 + x1^2 with x0 + x1 >= 1: 1 at x0 = 0 or x0 = 1.
  EXPECT_TRUE(inOrder(m.out.text, {"Ulmora detected 0 GUB constraints\n", "Ulmora running diving heuristic\n",
                                   "Ulmora using Branch and Bound method.\n", "EXIT: Optimal solution found.\n",
                                   "Final Statistics for MIP\n", "------------------------\n",
                                   "Final objective value               =   1.00000000000000e+00\n",
                                   "# of nodes processed                =  "}))
      << m.out.text;
  // Starts at 1 so that the expected 0 can only come from the call. The null pointers skip the
  // point and the multipliers, which are not needed here.
  int status = 1;
  double obj = 0.0;
  ASSERT_EQ(UM_get_solution(m, &status, &obj, nullptr, nullptr), 0);
  EXPECT_EQ(status, 0);
  EXPECT_NEAR(obj, 1.0, 1e-9);
}

// Fails the first allocation of a solve, then the second, and so on, with a fresh model each time,
// until a solve gets through. Each failure must surface as out of memory and leave the context as
// it was before the solve.
TEST(MipEntry, EveryAllocationFailureEndsTheSolveCleanly) {
  int failures = 0;
  for (int k = 1;; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    // Ends the otherwise unbounded loop if the solve never returns 0, for instance because an
    // error persists for every k.
    ASSERT_LT(k, 5000) << "the sweep does not end";
    ModelFixture m;
    build(m, Kind::ConvexMiqp);
    ASSERT_EQ(UM_set_int_param(m, kIdMipMethod, 4), 0);
    // Set after build(), so that the count starts with the solve and a failure cannot hit the
    // model's construction.
    ulm_test_fail_allocation(m.ctx, k);
    const int rc = UM_solve(m);
    // Cleared before the checks, so that a count not yet used up cannot fail an allocation made by
    // them or by the fixture's cleanup.
    ulm_test_fail_allocation(m.ctx, 0);
    if (rc == 0) break;  // every allocation of the whole search succeeded
    ++failures;
    EXPECT_EQ(rc, UM_RC_OUT_OF_MEMORY);
    // The solving mark and the search record exist only during a solve. Left behind on an error
    // path, they would make the context look busy or keep a stale record.
    EXPECT_EQ(m.ctx->solving, 0);
    EXPECT_EQ(m.ctx->minlpRecord, nullptr);
    EXPECT_EQ(intParam(m, kIdMipMethod), 4);
    EXPECT_EQ(intParam(m, kIdMipGomory), -1);
  }
  // Guards against an empty sweep: if the injected failure never reached the solve, k = 1 would
  // return 0 at once and none of the checks above would have run.
  EXPECT_GT(failures, 5);
}

// A file that cannot be opened gives an empty string, so a missing record shows up as a failed
// text check in the caller.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(MipEntry, JsonAndCsvRecordsOfASolveWithoutIncumbent) {
  const struct {
    const char* name;
    int goal;
    // The bound is that of x0 + x1 over the relaxed box: 1 when minimising, from the row x0 + x1
    // >= 1, and 10 + 10 = 20 when maximising. Without an incumbent, the solution value is the
    // infinity that is worst for the goal.
    const char* bound;
    const char* solution;
  } cases[] = {
      // The bound is the root relaxation's.
      {"minimise", 0, "\"Bound\":{\"Value\":1,", "\"Solution\":{\"Value\":\"+inf\""},
      {"maximise", 1, "\"Bound\":{\"Value\":20,", "\"Solution\":{\"Value\":\"-inf\""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // A new directory for each case, so the CSV file starts empty and the row count below covers
    // one solve only.
    TempDir dir;
    ModelFixture m;
    build(m, Kind::Milp);
    ASSERT_EQ(UM_set_obj_goal(m, tc.goal), 0);
    ASSERT_EQ(UM_set_int_param(m, kIdMipMethod, 4), 0);
    ASSERT_EQ(UM_set_int_param_by_name(m, "out_jsoninfo", 1), 0);
    ASSERT_EQ(UM_set_char_param_by_name(m, "out_jsonname", dir.file("s.json").c_str()), 0);
    ASSERT_EQ(UM_set_int_param_by_name(m, "out_csvinfo", 1), 0);
    ASSERT_EQ(UM_set_char_param_by_name(m, "outdir", dir.path.c_str()), 0);
    // One sub-solve ends the search before any incumbent.
    ASSERT_EQ(UM_set_int_param_by_name(m, "mip_maxsolves", 1), 0);
    EXPECT_EQ(UM_solve(m), -415);
    std::string json = readFile(dir.file("s.json"));
    // Blanks, tabs and newlines are removed so that the expected fragments do not depend on how
    // the JSON is indented.
    std::string compact;
    for (char ch : json)
      if (ch != ' ' && ch != '\n' && ch != '\t') compact += ch;
    EXPECT_TRUE(has(compact, tc.bound)) << json;
    EXPECT_TRUE(has(compact, tc.solution)) << json;
    const std::string csv = readFile(dir.file("ulmora_solve.csv"));
    size_t rows = 0;
    for (char ch : csv) rows += ch == '\n' ? 1 : 0;
    EXPECT_EQ(rows, 2u) << csv;  // the header and the row of this solve
    // The separators on both sides make sure that -415 is a whole field and not part of a longer
    // number.
    EXPECT_TRUE(has(csv, ";-415;")) << csv;
  }
}

}  // namespace

// The front end's presolve under the tree search reads the linear rows'
// coefficients: x0 + x1 + x2 = 1 and 2x0 + 2x1 + 5x2 <= 4 over binaries is
// feasible (x2 = 0 and one of x0, x1 at 1), never "infeasible".
TEST(MipEntry, PresolveOfTheTreeSearchSeesTheLinearRows) {
  for (int level : {-1, 1, 2}) {
    SCOPED_TRACE("presolve_level " + std::to_string(level));
    ModelFixture m;
    ASSERT_EQ(UM_add_vars(m, 3, nullptr), 0);
    // Type 2 makes the variables binary. No bounds are set here, while the reference problem below
    // states the range 0 to 1 explicitly.
    const int types[3] = {2, 2, 2};
    ASSERT_EQ(UM_set_var_types_all(m, types), 0);
    const int eq = m.addCon(1.0, 1.0), knap = m.addCon(-1e20, 4.0);
    // x2 is the cheapest at cost 1, but its weight of 5 exceeds the limit of 4. A presolve that
    // lost the second row's coefficients could pick x2 and report 1, so the optimum of 2 depends
    // on them.
    const double a[3] = {2, 2, 5}, cost[3] = {3, 2, 1};
    for (int j = 0; j < 3; ++j) {
      ASSERT_EQ(UM_add_con_linear_term(m, eq, j, 1.0), 0);
      ASSERT_EQ(UM_add_con_linear_term(m, knap, j, a[j]), 0);
      ASSERT_EQ(UM_add_obj_linear_term(m, j, cost[j]), 0);
    }
    ASSERT_EQ(UM_set_int_param_by_name(m, "mip_method", 1), 0);
    ASSERT_EQ(UM_set_int_param_by_name(m, "presolve_level", level), 0);
    ASSERT_EQ(UM_set_int_param_by_name(m, "mip_branchrule", 1), 0);
    // Rounding, cuts and heuristics are held at 0 instead of automatic, so the three presolve
    // levels are compared under the same fixed settings.
    ASSERT_EQ(UM_set_int_param_by_name(m, "mip_rounding", 0), 0);
    ASSERT_EQ(UM_set_int_param_by_name(m, "mip_cut_strategy", 0), 0);
    ASSERT_EQ(UM_set_int_param_by_name(m, "mip_heuristic_strategy", 0), 0);
    ASSERT_EQ(UM_solve(m), 0) << m.out.text;
    const double I = check::kInf;
    check::Problem pb = check::fromTerms(3, {0, 0, 0}, {1, 1, 1}, {1.0, -I}, {1.0, 4.0}, 0.0, {3, 2, 1}, {},
                                         {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {1, 0, 2}, {1, 1, 2}, {1, 2, 5}}, {});
    pb.types = {2, 2, 2};
    EXPECT_TRUE(check::answerIsOptimal(pb, check::readAnswer(m, 3, 2, false), 2.0, 1e-6));
    // A start value of 0 proves nothing about status, which is not checked here; the return code
    // of UM_solve() above already stands for it.
    int status = 0;
    double obj = 0.0, x[3] = {0, 0, 0};
    ASSERT_EQ(UM_get_solution(m, &status, &obj, x, nullptr), 0);
    EXPECT_NEAR(obj, 2.0, 1e-6);  // x1 = 1: the cheaper of x0, x1
    EXPECT_NEAR(x[1], 1.0, 1e-6);
    // The equality row leaves nothing for x0 and x2 once x1 is 1. Both are non-negative, so a sum
    // near zero puts each of them near zero.
    EXPECT_NEAR(x[0] + x[2], 0.0, 1e-6);
  }
}
