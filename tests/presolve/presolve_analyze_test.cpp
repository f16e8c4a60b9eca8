// The presolve analysis on models loaded through the public API: reductions,
// deductions with their messages, the trace and summary lines, presolve off,
// and post-solve of the multipliers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "api/presolve_access.h"
#include "core/alloc.h"
#include "core/array_utils.h"
#include "core/fatal.h"
#include "presolve/presolve.h"
#include "presolve/presolve_fixed_var.h"
#include "presolve/presolve_models.h"
#include "presolve/presolve_record.h"
#include "presolve/presolve_shared.h"
#include "presolve/presolve_sing_con.h"
#include "support/tolerance.h"

namespace {

class PresolveAnalyze : public PreparedModelTest {};


TEST_F(PresolveAnalyze, FixedVariableAndSingletonConstraint) {
  load(fixedAndSingleton());
  ASSERT_EQ(presolveAnalyze(ctx), 1);
  EXPECT_EQ(out.text, "Ulmora presolve eliminated 1 variable and 1 constraint.\n\n");
  EXPECT_EQ(ctx->pre_n, 1);
  EXPECT_EQ(ctx->pre_m, 0);
  EXPECT_EQ(ctx->pre_nnzJ, 0);
  EXPECT_EQ(ctx->xAppToPre[0], -1);
  EXPECT_EQ(ctx->xAppToPre[1], 0);
  EXPECT_EQ(ctx->xRemovedKind[0], XREM_FIXED);
  EXPECT_EQ(ctx->cRemovedKind[0], CREM_SINGLETON);
  // 3 - x; y then sits in no constraint and the objective fixes it there
  // (the last variable stays in the problem).
  EXPECT_EQ(ctx->pre_xLoBnds[0], 1.0);
  EXPECT_EQ(ctx->pre_xUpBnds[0], 1.0);
  EXPECT_EQ(ctx->presolveDone, 1);
  EXPECT_EQ(ctx->pclass.isBndConstrained, 1);
  EXPECT_EQ(ctx->pclass.isLP, 1);
  int64_t counts[UM_PRESOLVE_NUM_COUNTERS] = {};
  ASSERT_EQ(presolveReductionCounts(ctx->presolveRec, counts), 0);
  EXPECT_GE(counts[0], 1);  // passes
  EXPECT_EQ(counts[1], 1);  // fixed variables
  EXPECT_EQ(counts[2], 1);  // singleton constraints

  // Stores that hold records stay for post-solve; empty ones are gone.
  UMPresolve* rec = presolveRecord(ctx);
  EXPECT_NE(rec->fixedVars, nullptr);
  EXPECT_NE(rec->singCons, nullptr);
  EXPECT_EQ(rec->simpleSubsts, nullptr);
  EXPECT_EQ(rec->substs, nullptr);
  EXPECT_EQ(rec->redundantCons, nullptr);
  EXPECT_EQ(rec->redundantCapacity, 0);

  // The solver's answer: y = 1 on its lower bound with multiplier -1.
  ctx->pre_x[0] = 1.0;
  ctx->pre_lambda[0] = -1.0;
  presolveUntransform(ctx, rec);
  EXPECT_EQ(ctx->x[0], 2.0);
  EXPECT_EQ(ctx->x[1], 1.0);
  presolvePostProcess(ctx, rec);
  EXPECT_EQ(rec->stack->top, -1);
  const double* lambda = ctx->lambda;  // constraint, then x and y bounds
  EXPECT_TRUE(near(lambda[0], -1.0)) << lambda[0];
  EXPECT_TRUE(near(lambda[1], 1.0)) << lambda[1];
  EXPECT_TRUE(near(lambda[2], 0.0)) << lambda[2];
  // The Lagrangian gradient vanishes in both variables.
  EXPECT_TRUE(near(ctx->objGrad[0] + ctx->jac[0] * lambda[0] + lambda[1], 0.0));
  EXPECT_TRUE(near(ctx->objGrad[1] + ctx->jac[1] * lambda[0] + lambda[2], 0.0));
  // The removal flags stand again for the caller.
  EXPECT_EQ(ctx->xRemoved[0], 1);
  EXPECT_EQ(ctx->cRemoved[0], 1);
}

TEST_F(PresolveAnalyze, SecondCallWithoutReloadKeepsThePresolvedProblem) {
  load(fixedAndSingleton());
  ASSERT_EQ(presolveAnalyze(ctx), 1);
  ctx->pre_xLoBnds[0] = 42.0;
  out.text.clear();
  EXPECT_EQ(presolveAnalyze(ctx), 1);
  EXPECT_EQ(ctx->pre_xLoBnds[0], 42.0);
  EXPECT_EQ(out.text, "");
  ctx->problemReloaded = 1;
  EXPECT_EQ(presolveAnalyze(ctx), 1);
  EXPECT_EQ(ctx->pre_xLoBnds[0], 1.0);
}

TEST_F(PresolveAnalyze, DebugOneTraceAndSummary) {
  load(fixedAndSingleton());
  ctx->presolve_debug = 1;
  ASSERT_EQ(presolveAnalyze(ctx), 1);
  const std::string summary =
      "Presolve Summary:\n"
      "  Fixed variables:         1 (T)\n"
      "  Singleton constraints:   1 (T)\n"
      "  Forcing:                 0 (T)\n"
      "  Singleton variables:     0 (T) (doubleton: 0)\n"
      "  Var bound strengthening: 0 (T) (Redundant: 0 / Tightened: 0)\n"
      "  Var coeff strengthening: 0 (T)\n"
      "  Implied comp:            0 (T)\n"
      "  Simple substitution:     0 (T)\n"
      "  N-ary substitution:      0 (T) (No implied-free: 0 / Too large fillin: 0)\n"
      "  Duplicate constraints:   0 (T)\n"
      "  Implied equalities:      0 (T)\n";
  EXPECT_EQ(withoutSeconds(out.text),
            "Removed 0 free constraints."
            "Presolve starting operations:\n"
            "Presolve pass 0/10 starting (n=1, m=1)\n"
            "Presolve pass 0/10: Total Ops = 2 / Pass Ops = 2\n"
            "  Fixed variables:         1 (T)\n"
            "  Singleton constraints:   1 (T)\n"
            "Presolve pass 1/10 starting (n=1, m=0)\n"
            "Presolve pass 1/10: Total Ops = 2 / Pass Ops = 0\n"
            "  Fixed variables:         1 (T)\n"
            "  Singleton constraints:   1 (T)\n"
            "Presolve final operations:\n" +
                summary + "Ulmora presolve eliminated 1 variable and 1 constraint.\n\n");
  // Reductions that never ran have spent no time.
  EXPECT_NE(out.text.find("  Forcing:                 0 (0.00s)\n"), std::string::npos);
  EXPECT_NE(out.text.find("  Implied equalities:      0 (0.00s)\n"), std::string::npos);
}

TEST_F(PresolveAnalyze, NoPassesRunsStartingAndFinalOperationsOnly) {
  load(fixedAndSingleton());
  ctx->presolve_passes = 0;
  ASSERT_EQ(presolveAnalyze(ctx), 1);
  EXPECT_EQ(out.text, "Ulmora presolve eliminated 1 variable and 0 constraints.\n\n");
  EXPECT_EQ(ctx->pre_m, 1);
}

// Presolve off: no record and no summary, but free constraints still go and
// ranged constraints are still split.
TEST_F(PresolveAnalyze, PresolveOffStillDropsFreeRowsAndSplitsRanges) {
  ApiModel d = fixedAndSingleton();
  d.cLo = {3, -kInf, 1};
  d.cUp = {kInf, kInf, 5};
  d.lin = {{0, 0, 1.0}, {0, 1, 1.0}, {1, 1, 4.0}, {2, 0, 1.0}, {2, 1, -1.0}};
  load(d);
  ctx->presolve = 0;
  prepareAnalysis(ctx);
  ASSERT_EQ(presolveAnalyze(ctx), 1);
  EXPECT_EQ(out.text, "");
  EXPECT_EQ(ctx->presolveRec, nullptr);
  EXPECT_EQ(ctx->presolveDone, 1);
  EXPECT_EQ(ctx->pre_n, 2);
  EXPECT_EQ(ctx->pre_m, 3);  // row 0, row 2 and the upper half of row 2
  EXPECT_EQ(ctx->cAppToPre[1], -1);
  EXPECT_EQ(ctx->cAppToPre[2], 1);
  EXPECT_EQ(ctx->pre_firstSplitRow, 2);
  EXPECT_EQ(ctx->pre_rangedPartner[1], 2);
  EXPECT_EQ(ctx->pre_rangedPartner[2], 1);
  EXPECT_EQ(ctx->pre_cLoBnds[1], 1.0);
  EXPECT_EQ(ctx->pre_cUpBnds[1], DBL_MAX);
  EXPECT_EQ(ctx->pre_cLoBnds[2], -DBL_MAX);
  EXPECT_EQ(ctx->pre_cUpBnds[2], 5.0);
  ASSERT_EQ(ctx->pre_nnzJ, 6);
  EXPECT_EQ(ctx->pre_nnzJKept, 4);
  EXPECT_EQ(ctx->pre_jacIndexCons[4], 2);
  EXPECT_EQ(ctx->pre_jacIndexCons[5], 2);
  EXPECT_EQ(ctx->pre_jac[5], -1.0);
  EXPECT_EQ(ctx->jacRangedCopy[2], 4);
  EXPECT_EQ(ctx->pre_xLoBnds[0], 2.0);  // the fixed variable stays

  // Each presolved row maps back to its user constraint, both halves of the split one included.
  int* map = nullptr;
  getPreAppConIndex(ctx, &map);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map[0], 0);
  EXPECT_EQ(map[1], 2);
  EXPECT_EQ(map[2], 2);
  ulm_free_int(&map);
}

// Eliminated constraints are counted as constraints, not as missing rows: a
// ranged singleton constraint is one constraint though it was two rows.
TEST_F(PresolveAnalyze, SummaryCountsEliminatedConstraints) {
  ApiModel d;
  d.xLo = {0, 0};
  d.xUp = {10, 10};
  d.cLo = {1, 0};
  d.cUp = {3, 8};
  d.lin = {{0, 0, 1.0}, {1, 0, 1.0}, {1, 1, 1.0}};
  d.obj = {{0, 1.0}, {1, 1.0}};
  load(d);
  ASSERT_EQ(presolveAnalyze(ctx), 1);
  EXPECT_EQ(out.text, "Ulmora presolve eliminated 0 variables and 1 constraint.\n\n");
  // x + y >= 0 is implied by the bounds: that side is dropped, one row left.
  EXPECT_EQ(ctx->pre_m, 1);
  EXPECT_EQ(ctx->pre_xLoBnds[0], 1.0);
  EXPECT_EQ(ctx->pre_xUpBnds[0], 3.0);
}

TEST_F(PresolveAnalyze, DeductionsStopWithTheirCodeAndMessage) {
  struct Case {
    const char* name;
    ApiModel model;
    int rc;
    std::string message;
    int kind;
    int index;
    double violation;
  };
  ApiModel crossing;  // x >= 5 and x <= 3 from two singleton rows
  crossing.xLo = {0, 0};
  crossing.xUp = {10, 10};
  crossing.cLo = {5, -kInf};
  crossing.cUp = {kInf, 3};
  crossing.lin = {{0, 0, 1.0}, {1, 0, 1.0}};
  crossing.obj = {{1, 1.0}};
  ApiModel crossingNamed = crossing;
  crossingNamed.xNames = {"speed", "y"};
  ApiModel empty;  // x + y <= 2 with x = 1 and y = 2 fixed
  empty.xLo = {1, 2, 0};
  empty.xUp = {1, 2, 1};
  empty.cLo = {-kInf};
  empty.cUp = {2};
  empty.lin = {{0, 0, 1.0}, {0, 1, 1.0}};
  empty.obj = {{2, 1.0}};
  ApiModel free;  // minimise a free variable
  free.xLo = {-kInf};
  free.xUp = {kInf};
  free.obj = {{0, 1.0}};
  ApiModel freeMax = free;  // maximise one bounded below only
  freeMax.goal = 1;
  freeMax.xLo = {0};
  ApiModel freePaired = free;  // the same beside a complementarity pair
  freePaired.xLo = {-kInf, 0, 0};
  freePaired.xUp = {kInf, kInf, kInf};
  freePaired.pairs = {{1, 2}};
  const Case cases[] = {
      {"crossing bounds", crossing, UM_RC_INFEAS_VAR_BOUNDS,
       "ERROR: Infeasible variable bound deduced from presolve.\n"
       "       Variable: x[0]\n"
       "       deduced upper bound =     3.00000000000000e+00 is less than\n"
       "       deduced lower bound =     5.00000000000000e+00\n",
       1, 0, 2.0},
      {"crossing bounds, named", crossingNamed, UM_RC_INFEAS_VAR_BOUNDS,
       "ERROR: Infeasible variable bound deduced from presolve.\n"
       "       Variable: speed\n"
       "       deduced upper bound =     3.00000000000000e+00 is less than\n"
       "       deduced lower bound =     5.00000000000000e+00\n",
       1, 0, 2.0},
      {"empty row above its bound", empty, UM_RC_INFEAS_CON_BOUNDS,
       "ERROR: Infeasible constraint deduced from presolve.\n"
       "       Deduced constraint value: c[0] =     3.00000000000000e+00\n"
       "       violates the constraint upper bound =     2.00000000000000e+00\n",
       3, 0, 1.0},
      {"free linear variable", free, UM_RC_UNBOUNDED,
       "ERROR: Unbounded variable deduced from presolve.\n"
       "       Variable x[0] appearing linearly in the objective is unbounded.\n",
       1, 0, 0.0},
      {"maximised upward", freeMax, UM_RC_UNBOUNDED,
       "ERROR: Unbounded variable deduced from presolve.\n"
       "       Variable x[0] appearing linearly in the objective is unbounded.\n",
       1, 0, 0.0},
      {"free linear variable beside a pair", freePaired, UM_RC_UNBOUNDED_OR_INFEAS,
       "ERROR: Unbounded variable deduced from presolve.\n"
       "       Variable x[0] appearing linearly in the objective is unbounded.\n"
       "       Problem is unbounded if feasible.\n",
       1, 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.model);
    EXPECT_EQ(presolveAnalyze(ctx), c.rc);
    EXPECT_EQ(out.text, c.message);
    const UMPresolve* rec = presolveRecord(ctx);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->deducedKind, c.kind);
    EXPECT_EQ(rec->deducedIndex, c.index);
    EXPECT_EQ(rec->deducedCode, c.rc);
    EXPECT_DOUBLE_EQ(rec->deducedViolation, c.violation);
    // The public getter reports the same deduction.
    int component = 0, index = -1, error = 0;
    double viol = 0.0;
    EXPECT_EQ(UM_get_presolve_error(ctx, &component, &index, &error, &viol), 1);
    EXPECT_EQ(component, c.kind);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(error, c.rc);
    EXPECT_DOUBLE_EQ(viol, c.violation);
    EXPECT_EQ(ctx->presolveDone, 0);
    UM_free(&ctx);
  }
}

// A bounded linear objective, or a variable that is not linear, proves nothing.
TEST_F(PresolveAnalyze, BoundedLinearVariableIsNotUnbounded) {
  ApiModel d;
  d.xLo = {-kInf, 0};
  d.xUp = {4, kInf};
  d.obj = {{0, -1.0}, {1, 1.0}};
  load(d);
  EXPECT_EQ(presolveAnalyze(ctx), 1);
}

// Post-solve of a singleton constraint on an integer variable: 2x >= 3 gives
// x >= 2, and at x = 2 the constraint takes the bound multiplier over.
TEST_F(PresolveAnalyze, SingletonOnIntegerRoundsAndHandsOverTheMultiplier) {
  ApiModel d;
  d.xLo = {0, 0};
  d.xUp = {10, 10};
  d.types = {1, 0};
  d.cLo = {3, 0};
  d.cUp = {kInf, 20};
  d.lin = {{0, 0, 2.0}, {1, 0, 1.0}, {1, 1, 1.0}};
  d.obj = {{0, 1.0}, {1, 1.0}};
  load(d);
  ulm_malloc_int(ctx, &ctx->xTypesOrig, 2);  // as the mixed-integer entry keeps them
  ctx->xTypesOrig[0] = 1;
  ASSERT_EQ(presolveAnalyze(ctx), 1);
  EXPECT_EQ(ctx->pre_xLoBnds[0], 2.0);
  UMPresolve* rec = presolveRecord(ctx);
  ASSERT_EQ(rec->nSingCons, 1);
  EXPECT_EQ(rec->singCons[0].useLo, 1);
  EXPECT_EQ(rec->singCons[0].useUp, 0);
  ctx->pre_x[0] = 2.0;
  ctx->pre_lambda[ctx->pre_m + 0] = -1.0;
  presolveUntransform(ctx, rec);
  presolvePostProcess(ctx, rec);
  EXPECT_TRUE(near(ctx->lambda[0], -0.5));
  EXPECT_TRUE(near(ctx->lambda[ctx->m + 0], 0.0));
}

// 3 <= x <= 3 as a singleton row fixes x in the same step.
TEST_F(PresolveAnalyze, SingletonEqualityFixesItsVariable) {
  ApiModel d;
  d.xLo = {0, 0};
  d.xUp = {10, 10};
  d.cLo = {3};
  d.cUp = {3};
  d.lin = {{0, 0, 1.0}};
  d.obj = {{1, 1.0}};
  load(d);
  ASSERT_EQ(presolveAnalyze(ctx), 1);
  const UMPresolve* rec = presolveRecord(ctx);
  EXPECT_EQ(rec->nSingCons, 1);
  EXPECT_EQ(rec->nFixedVars, 1);
  EXPECT_EQ(ctx->xRemoved[0], 1);
  EXPECT_EQ(ctx->xLoBndsPresolve[0], 3.0);
  EXPECT_EQ(ctx->pre_n, 1);
  EXPECT_EQ(rec->stack->entries[0]->type, PSV_OP_SING_CON);
  EXPECT_EQ(rec->stack->entries[1]->type, PSV_OP_FIXED_VAR);
}

TEST_F(PresolveAnalyze, PostSolveOnAnEmptyStackOnlyReports) {
  ApiModel d;
  d.xLo = {0, 0};
  d.xUp = {10, 10};
  d.cLo = {1};
  d.cUp = {kInf};
  d.lin = {{0, 0, 1.0}, {0, 1, 1.0}};
  d.obj = {{0, 1.0}};
  load(d);
  ASSERT_EQ(presolveAnalyze(ctx), 1);
  ctx->presolve_debug = 1;
  ctx->lambda[0] = -1.0;
  out.text.clear();
  presolvePostProcess(ctx, presolveRecord(ctx));
  EXPECT_EQ(out.text, "Enter Presolve Post-Process phase...\n->BEFORE: dualFeas=1.000000e+00\n");
  EXPECT_EQ(ctx->lambda[0], -1.0);
}

}  // namespace

namespace {

// Out of memory anywhere in the analysis returns -503 and leaves a context
// that can still be freed.
TEST(PresolveAnalyzeMemory, EveryAllocationFailureIsReported) {
  ApiModel d = fixedAndSingleton();
  d.cLo.push_back(1);
  d.cUp.push_back(4);
  d.lin.push_back({1, 1, 2.0});
  int failures = 0;
  for (int k = 1; k < 400; ++k) {
    SCOPED_TRACE(k);
    PrintCapture out;
    UM_context* ctx = loadApiModel(d, &out);
    prepareAnalysis(ctx);
    ulm_test_fail_allocation(ctx, k);
    const int rc = ulm_call_unlocked(ctx, [&] { return presolveAnalyze(ctx); });
    ulm_test_fail_allocation(ctx, 0);
    if (rc == 1) {
      UM_free(&ctx);
      break;
    }
    EXPECT_EQ(rc, UM_RC_OUT_OF_MEMORY);
    ++failures;
    UM_free(&ctx);
    EXPECT_EQ(ctx, nullptr);
  }
  EXPECT_GT(failures, 20);
}

}  // namespace
