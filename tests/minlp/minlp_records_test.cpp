// The MINLP record's shared operations and the final MIP report, on records
// filled by hand: states no solve can reach yet.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "minlp/minlp_record.h"
#include "minlp/mip_final_stats.h"
#include "options/temp_files.h"
#include "support/model_fixture.h"
#include "ulmora.h"

namespace {

// x0 integer and x1 binary in [0, 10] and [0, 1], x0 + x1 >= 1, objective
// x0 + x1, loaded by a solve under the classic method stopped by its budget.
struct LoadedMip {
  ModelFixture m;
  // Null until record() runs. The destructor hands whatever this holds to MINLPdestruct, so the
  // record belongs to this struct and a test must not destroy it.
  MinlpType* rec = nullptr;
  explicit LoadedMip(const char* outdir = nullptr) {
    // These are EXPECT checks because the ASSERT forms return from the enclosing function and
    // cannot be used in a constructor. A failed step is reported and the setup carries on.
    EXPECT_EQ(UM_add_vars(m, 2, nullptr), 0);
    const double lo[2] = {0, 0}, up[2] = {10, 1};
    const int types[2] = {1, 2};
    EXPECT_EQ(UM_set_var_lobnds_all(m, lo), 0);
    EXPECT_EQ(UM_set_var_upbnds_all(m, up), 0);
    EXPECT_EQ(UM_set_var_types_all(m, types), 0);
    const int c = m.addCon(1.0, 1e20);
    EXPECT_EQ(UM_add_con_linear_term(m, c, 0, 1.0), 0);
    EXPECT_EQ(UM_add_con_linear_term(m, c, 1, 1.0), 0);
    EXPECT_EQ(UM_add_obj_linear_term(m, 0, 1.0), 0);
    EXPECT_EQ(UM_add_obj_linear_term(m, 1, 1.0), 0);
    const char* names[2] = {"count", "switch"};
    EXPECT_EQ(UM_set_var_names_all(m, names), 0);
    EXPECT_EQ(UM_set_int_param_by_name(m, "mip_method", 4), 0);
    // One sub-solve stops the search once the model is loaded.
    EXPECT_EQ(UM_set_int_param_by_name(m, "mip_maxsolves", 1), 0);
    // -415 is the code for a spent budget without an incumbent, as SubSolveBudget below also
    // shows. Any other result would mean that the search did not stop where these tests need it.
    EXPECT_EQ(UM_solve(m), -415);
    // The limit of 1 is taken back before a test builds its record. SubSolveBudget writes its own
    // limit into the context.
    EXPECT_EQ(UM_set_int_param_by_name(m, "mip_maxsolves", 0), 0);
    // Set only after the solve, so it can affect only what the test itself writes later.
    if (outdir != nullptr) {
      EXPECT_EQ(UM_set_char_param_by_name(m, "outdir", outdir), 0);
    }
    // The solve prints too. Without this, the searches for missing or ordered lines would run over
    // its output as well as the report under test.
    m.out.text.clear();
  }
  // A fresh record on the loaded context, as the entry builds it.
  MinlpType* record(int isMilp = 1) {
    // Call this once per LoadedMip: a second call overwrites rec, and the destructor releases only
    // the last record. Fields that must be in the context when the record is built have to be set
    // before it, as mip_debug is in the log test.
    rec = MINLPconstruct(m.ctx, isMilp, 1);
    return rec;
  }
  // The body of a destructor runs before the members are destroyed, so the record goes while the
  // context in m still exists.
  ~LoadedMip() { MINLPdestruct(rec); }
  UM_context* ctx() { return m.ctx; }
};

// Plain substring search: it says nothing about order or about where a line starts.
// FinalStatisticsByCode does its own search where order matters.
bool has(const std::string& text, const std::string& line) { return text.find(line) != std::string::npos; }

// Each case stores one incumbent and then offers a second point, first to the pure check and then
// to the update. Both must come to the same decision.
TEST(MinlpRecords, IncumbentNeedsImprovementByTheTolerance) {
  const struct {
    const char* name;
    int goal;
    double incumbent, offered;
    bool accepted;
  } cases[] = {
      {"minimise, within the absolute tolerance", 0, 100.0, 99.9995, false},
      {"minimise, better by more", 0, 100.0, 99.99, true},
      {"maximise, within the absolute tolerance", 1, 100.0, 100.0005, false},
      {"maximise, better by more", 1, 100.0, 100.01, true},
      {"large values: the relative part counts", 0, 1e6, 1e6 - 0.5, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    LoadedMip lm;
    UM_context* ctx = lm.ctx();
    ctx->modelHdr.objGoal = tc.goal;
    // With 100 as incumbent, a gain of 0.0005 stays below 1e-3 and is refused, while 0.01 is
    // accepted. At 1e6 the relative part is 1e-6 * 1e6 = 1, so a gain of 0.5 is refused although
    // it is far above the absolute tolerance.
    ctx->mipImproveTolAbs = 1e-3;
    ctx->mipImproveTolRel = 1e-6;
    MinlpType* rec = lm.record();
    // Three multipliers: one for the constraint and one for each of the two variables.
    const double x[2] = {1, 0}, lambda[3] = {}, c[1] = {1};
    EXPECT_EQ(MINLPBisBetterThanIncumbent(rec, tc.offered), 1);  // no incumbent yet
    // With no incumbent stored, the first point is taken whatever its objective, which gives the
    // later comparisons their reference.
    MINLPBupdateIncumbentAndTree(rec, x, lambda, c, tc.incumbent, 0, 0, 0, 0);
    ASSERT_EQ(rec->incumbentObj, tc.incumbent);
    EXPECT_EQ(MINLPBisBetterThanIncumbent(rec, tc.offered), tc.accepted ? 1 : 0);
    const double x2[2] = {2, 1};
    // The update is called for refused offers too: it has to apply the tolerance itself and leave
    // the stored point and objective alone.
    MINLPBupdateIncumbentAndTree(rec, x2, lambda, c, tc.offered, 0, 0, 0, 0);
    EXPECT_EQ(rec->incumbentObj, tc.accepted ? tc.offered : tc.incumbent);
    double obj = 0, xOut[2] = {};
    EXPECT_EQ(MINLPBgetIncumbent(rec, &obj, xOut, nullptr, nullptr), 1);
    // The two points differ in x0 (1 against 2), so this shows that the point was replaced or kept
    // together with its objective.
    EXPECT_EQ(xOut[0], tc.accepted ? 2.0 : 1.0);
  }
}

TEST(MinlpRecords, SubSolveBudget) {
  for (const bool incumbent : {false, true}) {
    SCOPED_TRACE(incumbent ? "with incumbent" : "without incumbent");
    LoadedMip lm;
    lm.ctx()->mip_maxsolves = 3;
    MinlpType* rec = lm.record();
    rec->haveIncumbent = incumbent ? 1 : 0;
    // Each permitted call uses up one sub-solve, so k = 0, 1 and 2 spend the budget of 3 and the
    // next call is refused.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(MINLPBcheckBeforeNewUlmora(rec, "Root MINLP-R"), 0);
    // The incumbent flag alone decides the code: -405 when there is a point to return, -415 when
    // there is none. The refused call is not counted, so the counter stays at 3.
    EXPECT_EQ(MINLPBcheckBeforeNewUlmora(rec, "Root MINLP-R"), incumbent ? -405 : -415);
    EXPECT_EQ(rec->numSubSolves, 3);
    EXPECT_EQ(MINLPgetNumberUlmoras(rec), 3);
  }
}

TEST(MinlpRecords, IntegralityOfPointsAndStartPoints) {
  LoadedMip lm;
  MinlpType* rec = lm.record();
  const struct {
    const char* name;
    double x0, x1, c;
    // The expected return value needs both integral variables and a satisfied constraint. The
    // row's lower limit is 1, so c = 1 - 2e-8 fails the 1e-8 tolerance and c = 1 - 5e-9 passes.
    int integerFeasible;
    // Expected rounding of x alone. The constraint plays no part: the point that violates the row
    // by 2e-8 still gives {1, 0}. A fractional entry is marked without affecting its neighbour.
    int32_t values[2];
  } cases[] = {
      {"integral, constraint met exactly", 1.0, 0.0, 1.0, 1, {1, 0}},
      {"integral within the tolerance", 1.0 + 5e-9, 0.0, 1.0 + 5e-9, 1, {1, 0}},
      {"fractional integer variable", 2.5, 0.0, 2.5, 0, {MINLP_FRACTIONAL_VALUE, 0}},
      {"integral, constraint violated by 2e-8", 1.0, 0.0, 1.0 - 2e-8, 0, {1, 0}},
      {"integral, constraint violated by 5e-9", 1.0, 0.0, 1.0 - 5e-9, 1, {1, 0}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const double x[2] = {tc.x0, tc.x1};
    const double c[1] = {tc.c};
    double errs[4] = {-1, -1, -1, -1};
    EXPECT_EQ(isInitPtFeasible(rec, x, 0.0, c, &errs[0], &errs[1], &errs[2], &errs[3]), tc.integerFeasible);
    if (tc.integerFeasible == 1) {
      EXPECT_LE(errs[0], 1e-8);
      // The entry started at -1, so DBL_MAX here proves that the call wrote it for a feasible
      // point.
      EXPECT_EQ(errs[2], DBL_MAX);
    }
    // 7 is neither an expected value nor the fractional marker, so an entry left unwritten fails
    // the comparison.
    int32_t values[2] = {7, 7};
    MINLPBgetIntegerValues(lm.ctx(), x, values);
    EXPECT_EQ(values[0], tc.values[0]);
    EXPECT_EQ(values[1], tc.values[1]);
  }
  // The marker fits in int32_t and lies far outside the bounds [0, 10] and [0, 1], so it cannot be
  // mistaken for a rounded value of this model.
  EXPECT_EQ(MINLP_FRACTIONAL_VALUE, -1000000000);
}

TEST(MinlpRecords, BoundRecordsOnlyForAKnownConvexModel) {
  for (const int convexity : {1, 0}) {
    SCOPED_TRACE(convexity);
    LoadedMip lm;
    UM_context* ctx = lm.ctx();
    ctx->out_jsoninfo = 1;
    // No solve is running to create the document, so the test supplies the root object to which
    // the records are added.
    ctx->jsonRoot = cJSON_CreateObject();
    ctx->pclass.convexity = convexity;
    ctx->mipResult.relaxationBnd = 1.5;
    MinlpType* rec = lm.record();
    // Adds an entry only when convexity is 1. The first one is numbered 1 and takes its value from
    // relaxationBnd, here 1.5.
    MINLPBupdateBoundJSON(rec);
    const double x[2] = {1, 0}, lambda[3] = {}, c[1] = {1};
    // Storing an incumbent writes its Solution entry by itself, whatever the convexity, so
    // Solution1 is expected in both rounds.
    MINLPBupdateIncumbentAndTree(rec, x, lambda, c, 2.0, 0, 0, 0, 0);
    auto* root = static_cast<cJSON*>(ctx->jsonRoot);
    const cJSON* bound = cJSON_GetObjectItem(root, "Bound1");
    EXPECT_EQ(bound != nullptr, convexity == 1);
    if (bound != nullptr) {
      EXPECT_EQ(cJSON_GetObjectItem(bound, "Value")->valuedouble, 1.5);
    }
    const cJSON* solution = cJSON_GetObjectItem(root, "Solution1");
    // Kept as EXPECT with a null test below: an ASSERT would leave the test before the document is
    // deleted and the context's pointer cleared.
    EXPECT_NE(solution, nullptr);
    if (solution != nullptr) {
      EXPECT_EQ(cJSON_GetObjectItem(solution, "Value")->valuedouble, 2.0);
      EXPECT_NE(cJSON_GetObjectItem(solution, "Time"), nullptr);
    }
    // The document belongs to a solve, which releases it; here the test does.
    cJSON_Delete(root);
    // lm is destroyed at the end of this round, and its context must not still point to the
    // deleted document.
    ctx->jsonRoot = nullptr;
  }
}

TEST(MinlpRecords, DriverRefusesFinishedAndUnknownStates) {
  const struct {
    int state;
    const char* line;
  } cases[] = {{10, "*** ERROR Cannot call MINLPrun when state is 10\n"},
               {11, "*** ERROR Cannot call MINLPrun when state is 11\n"},
               {42, "*** Reached unknown state 42  <MINLPrun>.\n"}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.state);
    LoadedMip lm;
    UM_context* ctx = lm.ctx();
    MinlpType* rec = lm.record();
    rec->state = tc.state;
    // All three cases return -600 and leave the record in state 11, so a refused call also ends a
    // record that was in state 10 or in an unknown state. The arrays are the context's own, left
    // from the loading solve.
    EXPECT_EQ(MINLPrun(rec, ctx->x, ctx->lambda, 0, &ctx->obj, ctx->c, ctx->objGrad, ctx->jac, nullptr, nullptr,
                       nullptr),
              -600);
    EXPECT_EQ(rec->state, 11);
    EXPECT_TRUE(has(lm.m.out.text, tc.line)) << lm.m.out.text;
  }
}

TEST(MinlpRecords, FinalStatisticsByCode) {
  struct Case {
    const char* name;
    int code, method;
    bool incumbent;
    // These go to three places: the context's relaxation bound, the record's incumbent and the
    // argument of printFinalStats. In the gap cases, 0.5 / 100 gives 5.00e-03, and 1000 / 1 gives
    // 1.00e+05%. The divisor that fits both is obj, since the second case has an incumbent of
    // 1000.
    double bound, incumbentObj, obj;
    // Expected in this order, with other text allowed between them; the strings in absent may not
    // occur anywhere.
    std::vector<std::string> lines;
    std::vector<std::string> absent;
    void (*setup)(UM_context*);
  };
  const Case cases[] = {
      {"explored, classic method",
       -413,
       4,
       false,
       0,
       0,
       0,
       {"EXIT: All nodes have been explored. No integer feasible point found.\n",
        "Final optimality gap (abs / rel)   =   Infinity\n", "# of nodes processed                =        0\n",
        "# of LP iterations                  =        0\n"},
       {"Final feasibility error"},
       nullptr},
      {"completed, mixed-integer SQP",
       -413,
       3,
       false,
       0,
       0,
       0,
       {"EXIT: MISQP algorithm completed. No integer feasible point found.\n",
        "Final feasibility error (abs / rel) =   ", "# of iterations                     =          0\n"},
       {"Final optimality gap", "# of nodes processed"},
       nullptr},
      {"found, mixed-integer SQP",
       -403,
       3,
       false,
       0,
       0,
       0,
       {"EXIT: MISQP algorithm completed. Integer feasible point found.\n"},
       {},
       nullptr},
      {"infeasible, mixed-integer SQP",
       -201,
       3,
       false,
       0,
       0,
       0,
       {"EXIT: MISQP algorithm completed. No integer feasible point found.\n"},
       {"appears to be infeasible"},
       nullptr},
      {"infeasible, hybrid method",
       -201,
       2,
       false,
       0,
       0,
       0,
       {"EXIT: Problem appears to be infeasible.\n"},
       {},
       nullptr},
      {"-100 has no line of its own",
       -100,
       4,
       false,
       0,
       0,
       0,
       {"EXIT: Termination code -100.\n", "      Ulmora could not solve the problem.\n"},
       {},
       nullptr},
      {"optimal, known convex",
       0,
       4,
       true,
       99.5,
       100.0,
       100.0,
       {"EXIT: Optimal solution found.\n", "Final optimality gap (abs / rel)   =  5.00e-01 /   5.00e-03 ( 0.50%)\n"},
       {},
       [](UM_context* c) { c->pclass.convexity = 1; }},
      {"satisfactory, mixed-integer SQP",
       0,
       3,
       false,
       0,
       0,
       0,
       {"EXIT: Satisfactory solution found.\n",
        "      The solution estimate is feasible with objective <= 1.000000e+00\n"},
       {},
       [](UM_context* c) { c->fstopval = 1.0; }},
      {"gap above 10000 percent",
       -405,
       4,
       true,
       0.0,
       1000.0,
       1.0,
       {"EXIT: Subproblem solve limit reached. Integer feasible point found.\n", " (  1.00e+05%)\n"},
       {},
       nullptr},
      {"solution estimate unchanged for 3 iterations",
       -101,
       3,
       false,
       0,
       0,
       0,
       {"EXIT: MISQP converged to a feasible solution estimate; terminate because the\n",
        "      relative change in solution estimate < xtol for 3 consecutive iterations.\n"},
       {},
       [](UM_context* c) { c->xtol_iters = 3; }},
      {"zero-half at the root only is counted without a line",
       -415,
       4,
       false,
       0,
       0,
       0,
       {"# of cuts                           =       14\n", "  # of knapsack cuts                =        5\n",
        "  # of gomory mixed-integer cuts        =        5\n"},
       {"zerohalf cuts"},
       [](UM_context* c) {
         c->mip_knapsack = 2;
         c->mip_zerohalf = 1;
         c->mip_gomory = 1;
         // Entry 0 gives 2 + 3 = 5, entry 1 gives 4 and entry 5 gives 5, which makes the total of
         // 14. The two printed lines show 5 each, so the remaining 4 are the zero-half cuts that
         // have no line.
         c->cutSeparationData[0].rootCuts = 2;
         c->cutSeparationData[0].treeCuts = 3;
         c->cutSeparationData[1].rootCuts = 4;
         c->cutSeparationData[5].treeCuts = 5;
       }},
      {"outlev 5 lists the variables by name with their kind",
       -415,
       4,
       false,
       0,
       0,
       0,
       {"Solution Vector\n", "---------------\n",
        "                    count =   2.00000000000e+00  (integer variable)\n",
        "                   switch =   1.00000000000e+00  (binary variable)\n"},
       {"Constraint Vector"},
       [](UM_context* c) { c->outlev = 5; }},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    LoadedMip lm;
    UM_context* ctx = lm.ctx();
    ctx->mip_method = tc.method;
    ctx->mip_knapsack = ctx->mip_zerohalf = ctx->mip_clique = ctx->mip_mir = 0;
    ctx->mip_gomory = ctx->mip_liftproject = 0;
    ctx->mipResult.relaxationBnd = tc.bound;
    // Runs after the cut options are cleared, or its settings would be lost, and before the record
    // is built.
    if (tc.setup != nullptr) tc.setup(ctx);
    MinlpType* rec = lm.record();
    // printFinalStats receives only the context, yet the gap it prints comes from these fields, so
    // it reaches the record through the context.
    rec->haveIncumbent = tc.incumbent ? 1 : 0;
    rec->incumbentObj = tc.incumbentObj;
    const double x[2] = {2.0, 1.0}, c[1] = {3.0};
    printFinalStats(ctx, tc.code, x, nullptr, c, tc.obj);
    const std::string& text = lm.m.out.text;
    size_t at = 0;
    for (const std::string& line : tc.lines) {
      const size_t found = text.find(line, at);
      EXPECT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << text;
      // The next search starts behind this match, which enforces the order. After a miss the
      // position stays, so the remaining lines are still checked from the last match.
      if (found != std::string::npos) at = found + line.size();
    }
    for (const std::string& line : tc.absent) EXPECT_FALSE(has(text, line)) << line << "\n" << text;
    EXPECT_TRUE(has(text, "===========================================================================\n"));
  }
}

TEST(MinlpRecords, TimingBlockGoesToTheMipLog) {
  TempDir dir;
  {
    // The inner block destroys the record and the context before the log is opened, so anything
    // they still write or close on the way out is done by then.
    LoadedMip lm(dir.path.c_str());
    UM_context* ctx = lm.ctx();
    // Must be set before record(), because the record carries its own mipDebug, checked below.
    ctx->mip_debug = 1;
    ctx->mip_method = 4;
    MinlpType* rec = lm.record();
    ASSERT_EQ(rec->mipDebug, 1);
    const double x[2] = {1, 0}, c[1] = {1};
    printFinalStats(ctx, -415, x, nullptr, c, 0.0);
    EXPECT_FALSE(has(lm.m.out.text, "Timing information for MINLP"));
  }
  std::ifstream in(dir.file("udbg_mip.log"));
  std::stringstream s;
  s << in.rdbuf();
  const std::string log = s.str();
  for (const char* line :
       {"Timing information for MINLP\n", "----------------------------\n", "Time spent in all node subproblems  =  ",
        "  Relaxed subproblems               =  ", "Time spent in strong branching      =  "})
    EXPECT_TRUE(has(log, line)) << line << "\n" << log;
  // This run uses method 4, and the line about master subproblems must not appear for it.
  EXPECT_FALSE(has(log, "HQG master subproblems"));
}

}  // namespace
