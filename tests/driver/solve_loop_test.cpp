// Single-solve loop services: objective sense, bound check, work-memory
// release, early stopping rules, crossover set-up, restart and solves.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "barrier/barrier_state.h"
#include "core/alloc.h"
#include "driver/solve_loop.h"
#include "presolve/objective_sense.h"
#include "support/capture.h"
#include "support/solution_check.h"
#include "support/tolerance.h"

namespace {

// ---- objective sense ------------------------------------------------------------

struct SenseVectors {
  // Sizes follow the calls below: grad and hv hold n = 3 entries, hess the 4 passed as its length,
  // lambda m + n = 5. The zeros of both signs matter, because 0.0 == -0.0 and only the sign bit
  // shows whether such an entry was flipped.
  double obj = 3.0;
  std::vector<double> grad{1.0, -2.0, 0.0};
  std::vector<double> hess{4.0, 0.0, -5.0, 0.5};
  std::vector<double> hv{0.0, 7.0, -1.0};
  std::vector<double> lambda{1.0, 0.0, -1.0, 2.0, -0.0};  // m = 2, n = 3
};

// True when each entry changed sign, zeros included. For before = 0.0 and after = 0.0 the value
// test passes, since 0.0 equals -0.0, but the equal sign bits make the result false. The length
// comes from `before`, so `after` must be at least as long; a NaN entry gives false.
bool negatedBits(const std::vector<double>& before, const std::vector<double>& after) {
  for (size_t k = 0; k < before.size(); ++k)
    if (after[k] != -before[k] || std::signbit(after[k]) == std::signbit(before[k])) return false;
  return true;
}

// Counterpart of negatedBits for arrays that must be left alone: 0.0 turned into -0.0 counts as a
// change. The length comes from `a`, and a NaN entry gives false even against itself.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
  for (size_t k = 0; k < a.size(); ++k)
    if (a[k] != b[k] || std::signbit(a[k]) != std::signbit(b[k])) return false;
  return true;
}

// The objective and the multipliers are expected to flip in each row, whatever the request. The
// gradient, Hessian and Hessian-vector product flip only when the request just filled them, which
// depends on requestCode, eval_fcga and hessopt together.
TEST(ObjectiveSense, MaximizeToMinimizeNegatesWhatTheRequestProduced) {
  struct Case {
    const char* name;
    int request, evalFcga, hessopt;
    // Which arrays the call must negate; an array marked false has to come back bit for bit as it
    // was. In the last row, EVALH with hessopt 5, neither hess nor hv may change.
    bool grad, hess, hv;
  } table[] = {
      {"values only", EVALFC, 0, 1, false, false, false},
      {"gradient request", EVALGA, 0, 1, true, false, false},
      {"algorithm start", 4, 0, 1, true, false, false},
      {"values with combined gradient", EVALFC, 1, 1, true, false, false},
      {"exact Hessian", EVALH, 0, 1, false, true, false},
      {"Hessian without objective, hessopt 7", EVALH_NO_F, 0, 7, false, true, false},
      {"Hessian-vector product", EVALHV, 0, 5, false, false, true},
      {"product without objective", EVALHV_NO_F, 0, 5, false, false, true},
      {"Hessian request under products", EVALH, 0, 5, false, false, false},
  };
  UM_context* ctx = ULM_new();
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    ctx->requestCode = c.request;
    ctx->eval_fcga = c.evalFcga;
    // `in` stays untouched as the reference, while `v` is rebuilt for each row so that no sign
    // flip carries over from the previous one.
    const SenseVectors in;
    SenseVectors v;
    transformMaximizeToMinimize(ctx, 2, 3, &v.obj, v.grad.data(), 4, v.hess.data(), v.lambda.data(), c.hessopt,
                                v.hv.data());
    EXPECT_EQ(v.obj, -3.0);
    EXPECT_TRUE(negatedBits(in.lambda, v.lambda));
    EXPECT_TRUE(c.grad ? negatedBits(in.grad, v.grad) : sameBits(in.grad, v.grad));
    EXPECT_TRUE(c.hess ? negatedBits(in.hess, v.hess) : sameBits(in.hess, v.hess));
    EXPECT_TRUE(c.hv ? negatedBits(in.hv, v.hv) : sameBits(in.hv, v.hv));
    // Twice is the identity, bit for bit.
    transformMaximizeToMinimize(ctx, 2, 3, &v.obj, v.grad.data(), 4, v.hess.data(), v.lambda.data(), c.hessopt,
                                v.hv.data());
    EXPECT_EQ(v.obj, 3.0);
    EXPECT_TRUE(sameBits(in.lambda, v.lambda) && sameBits(in.grad, v.grad) && sameBits(in.hess, v.hess) &&
                sameBits(in.hv, v.hv));
  }
  ULM_free(&ctx);
}

// The way back differs from the way in: only the multipliers flip. EVALGA is a request for which
// transformMaximizeToMinimize negates the gradient, so the unchanged gradient shows that this
// direction does not follow the same rule.
TEST(ObjectiveSense, MinimizeToMaximizeOnlyTouchesMultipliers) {
  UM_context* ctx = ULM_new();
  ctx->requestCode = EVALGA;
  const SenseVectors in;
  SenseVectors v;
  transformMinimizeToMaximize(ctx, 2, 3, &v.obj, v.grad.data(), 4, v.hess.data(), v.lambda.data(), 1);
  EXPECT_EQ(v.obj, 3.0);
  EXPECT_TRUE(negatedBits(in.lambda, v.lambda));
  EXPECT_TRUE(sameBits(in.grad, v.grad) && sameBits(in.hess, v.hess));
  ULM_free(&ctx);
}

// The context is filled one array at a time, so the order of the steps is the test: each predicate
// is asked first without its array, then with it, then with marks set.
TEST(ObjectiveSense, VariablePredicates) {
  UM_context* ctx = ULM_new();
  ctx->n = 3;
  EXPECT_EQ(appHasLinearVariables(ctx), 0);
  EXPECT_EQ(appIsIntegerVariable(ctx, 1), 0);
  // An allocated array without marks must still answer 0. Nothing writes zeros here, so this and
  // the later checks on unset entries count on ulm_malloc_int returning cleared memory.
  ulm_malloc_int(ctx, &ctx->linearVars, 3);
  EXPECT_EQ(appHasLinearVariables(ctx), 0);
  ctx->linearVars[2] = 1;
  EXPECT_EQ(appHasLinearVariables(ctx), 1);
  EXPECT_EQ(appIsLinearVariable(ctx, 2), 1);
  EXPECT_EQ(appIsLinearVariable(ctx, 0), 0);
  // A second source of marks: variable 0 has no mark in linearVars and answered 0 just above, so
  // the 1 below can only come from linearVarFlags.
  ulm_malloc_int(ctx, &ctx->linearVarFlags, 3);
  ctx->linearVarFlags[0] = 7;  // any nonzero mark counts
  EXPECT_EQ(appIsLinearVariable(ctx, 0), 1);
  EXPECT_EQ(appIsLinearVariable(ctx, 1), 0);
  ulm_malloc_int(ctx, &ctx->xTypesOrig, 3);
  ctx->xTypesOrig[0] = 1;
  ctx->xTypesOrig[1] = 2;
  // Types 1 and 2 both count as integer and type 0 does not. Without xTypesOrig the answer was 0
  // for variable 1, the same variable that now answers 1.
  EXPECT_EQ(appIsIntegerVariable(ctx, 0), 1);
  EXPECT_EQ(appIsIntegerVariable(ctx, 1), 1);
  EXPECT_EQ(appIsIntegerVariable(ctx, 2), 0);
  ULM_free(&ctx);
}

// ---- bound check -----------------------------------------------------------------

using BoundCheck = CapturedContextTest;

// The limits are inclusive: a lower bound of exactly 1e20 and an upper bound of exactly -1e20 are
// refused. The opposite infinities are fine, as the row with lower bound -1e30 shows: only its
// upper bound is reported.
TEST_F(BoundCheck, RejectsBoundsBeyondBndrange) {
  struct Case {
    const char* name;
    double xLo1, xUp1, cLo0, cUp0;
    // result is 1 for accepted and 0 for refused. code is -514 for a variable and -513 for a
    // constraint. line is the detail printed after the common heading, or null when nothing may be
    // printed.
    int result, code;
    const char* line;
  } table[] = {
      {"acceptable", 0.0, 1.0, -1.0, 1.0, 1, 0, nullptr},
      {"variable lower at bndrange", 1e20, 1e20, -1.0, 1.0, 0, -514,
       "       Lower bound on variable x[1]=1.000000e+20, which is >= bndrange.\n"},
      {"variable upper at -bndrange", -1e30, -1e20, -1.0, 1.0, 0, -514,
       "       Upper bound on variable x[1]=-1.000000e+20, which is <= -bndrange.\n"},
      {"constraint upper below -bndrange", 0.0, 1.0, -1e30, -1e25, 0, -513,
       "       Upper bound on constraint c[0]=-1.000000e+25, which is <= -bndrange.\n"},
      {"constraint lower above bndrange", 0.0, 1.0, 2e20, 3e20, 0, -513,
       "       Lower bound on constraint c[0]=2.000000e+20, which is >= bndrange.\n"},
  };
  ctx->n = 2;
  ctx->m = 1;
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    double xLo[2] = {0.0, c.xLo1};
    const double xUp[2] = {1.0, c.xUp1};
    const double cLo[1] = {c.cLo0};
    const double cUp[1] = {c.cUp0};
    // Code and captured text are reset for each row, since the accepted row must leave 0 and no
    // output, and the others compare the whole text.
    ctx->returnCode = 0;
    cap.text.clear();
    EXPECT_EQ(checkVarConBounds(ctx, xLo, xUp, cLo, cUp), c.result);
    EXPECT_EQ(ctx->returnCode, c.code);
    if (c.line == nullptr) {
      EXPECT_EQ(cap.text, "");
    } else {
      // Comparing the whole text, not searching in it, also proves that one refusal prints one
      // heading and one detail line.
      EXPECT_EQ(cap.text, std::string("ERROR: Infeasible problem specification.\n") + c.line);
    }
  }
}

TEST_F(BoundCheck, NamesTheVariableWhenNamesExist) {
  ctx->n = 1;
  // With no constraints, the null constraint bound arrays passed below must not be read.
  ctx->m = 0;
  void* names = nullptr;
  ulm_malloc(ctx, &names, sizeof(char*));
  ctx->xNames = static_cast<char**>(names);
  // The given name takes the place of the x[0] form in the message.
  ctx->xNames[0] = ulm_strdup(ctx, "flow");
  double xLo[1] = {5e20};
  const double xUp[1] = {6e20};
  EXPECT_EQ(checkVarConBounds(ctx, xLo, xUp, nullptr, nullptr), 0);
  EXPECT_NE(cap.text.find("       Lower bound on variable flow=5.000000e+20, which is >= bndrange.\n"),
            std::string::npos);
  ulm_free_char(&ctx->xNames[0]);
}

// ---- work-memory release ---------------------------------------------------------

int releaseCalls = 0;
int countingLinsolver(UM_context*, UMLINSOLrequest* request, UMLINSOLresult*, void*) {
  // Phase 4 is the request counted as a release; other phases are accepted with 0 and ignored. The
  // counter is shared by the whole file, so a test has to reset it before use.
  if (request->phase == 4) ++releaseCalls;
  return 0;
}

TEST(WorkRelease, ReleasingTwiceIsHarmlessAndClearsEveryField) {
  UM_context* ctx = ULM_new();
  // One sample from each group of work arrays. Only the pointers are checked later, so the lengths
  // carry no meaning for the result.
  ulm_malloc_double(ctx, &ctx->qnPrevObjGrad, 4);
  ulm_malloc_double(ctx, &ctx->lbfgsS, 8);
  ulm_malloc_double(ctx, &ctx->lbfgsSS, 4);
  ulm_malloc_double(ctx, &ctx->fdLagValues, 5);
  ulm_malloc_double(ctx, &ctx->fdSteps, 4);
  BarrierState* bar = barrierState(ctx);
  ulm_malloc_double(ctx, &bar->barStep, 6);
  ulm_malloc_double(ctx, &bar->barXbarMain, 6);
  ulm_malloc_double(ctx, &ctx->barX, 6);
  ctx->barNumPrimal = 6;

  // The interior-point half keeps the record and the arrays of the solve.
  ulm_free_tempwork_barrier(ctx);
  // The second call meets pointers that the first one already cleared; a pointer left dangling
  // would be freed twice here.
  ulm_free_tempwork_barrier(ctx);
  // Fatal on purpose: the next lines read through ctx->bar.
  ASSERT_NE(ctx->bar, nullptr);
  EXPECT_EQ(ctx->bar->barStep, nullptr);
  // barStep goes but barXbarMain stays, so code running after the interior-point release may still
  // read the latter. It disappears with the record in the full release below.
  EXPECT_NE(ctx->bar->barXbarMain, nullptr);
  EXPECT_EQ(ctx->barX, nullptr);

  // The full release also drops the barrier record itself. Its repeat, and the active-set release
  // after it, must therefore cope with a null ctx->bar.
  ulm_free_tempwork_locked(ctx);
  ulm_free_tempwork_locked(ctx);
  ulm_free_tempwork_active(ctx);
  EXPECT_EQ(ctx->bar, nullptr);
  EXPECT_EQ(ctx->qnPrevObjGrad, nullptr);
  EXPECT_EQ(ctx->lbfgsS, nullptr);
  EXPECT_EQ(ctx->lbfgsSS, nullptr);
  EXPECT_EQ(ctx->fdLagValues, nullptr);
  EXPECT_EQ(ctx->fdSteps, nullptr);
  // The final free walks a context whose work memory is already gone and must still report
  // success.
  EXPECT_EQ(ULM_free(&ctx), 0);
}

TEST(WorkRelease, UserLinearSolverIsReleasedOnce) {
  UM_context* ctx = ULM_new();
  ctx->linsolverCallback = &countingLinsolver;
  ctx->eff.algorithm = 1;
  BarrierState* bar = barrierState(ctx);
  // With both fields at -1 the callback is asked to release two systems, hence the count of 2
  // after the first call.
  bar->augLinsolver = -1;
  bar->kktLinsolver = -1;
  releaseCalls = 0;
  ulm_free_tempwork_barrier(ctx);
  EXPECT_EQ(releaseCalls, 2);  // augmented and KKT system
  // The count must stay at 2: releasing has to record that the callback was already told, also for
  // the later full release that removes the record.
  ulm_free_tempwork_barrier(ctx);
  ulm_free_tempwork_locked(ctx);
  EXPECT_EQ(releaseCalls, 2);
  EXPECT_EQ(ULM_free(&ctx), 0);
}

// ---- early stopping rules --------------------------------------------------------

using ObjFuncTermination = CapturedContextTest;

TEST_F(ObjFuncTermination, ObjectiveAndEvaluationLimits) {
  struct Case {
    const char* name;
    // maxfevals = -1 means no limit; otherwise the stop comes once numFCevals >= maxfevals, so 3
    // of 3 stops and 2 of 3 does not. The 1e300 targets lie beyond objrange and are ignored: an
    // objective of 4 would otherwise meet them when minimising and give code 0 instead of -402.
    int objGoal, feasible, maxfevals, numFCevals;
    double fstopval, obj;
    int stop, code;
    const char* text;
  } table[] = {
      {"minimise, target met", 0, 1, -1, 0, 5.0, 4.0, 1, 0,
       "EXIT: Satisfactory solution found.\n"
       "      The solution estimate is feasible with objective <= 5.000000e+00\n"},
      {"maximise, target met", 1, 1, -1, 0, 5.0, 7.0, 1, 0,
       "EXIT: Satisfactory solution found.\n"
       "      The solution estimate is feasible with objective >= 5.000000e+00\n"},
      {"minimise, target missed", 0, 1, -1, 0, 5.0, 7.0, 0, -77, ""},
      {"infeasible point", 0, 0, -1, 0, 5.0, 4.0, 0, -77, ""},
      {"target beyond objrange", 0, 1, -1, 0, 1e25, 4.0, 0, -77, ""},
      {"evaluation limit, feasible", 0, 1, 3, 3, 1e300, 4.0, 1, -402,
       "EXIT: Function evaluation limit reached. Current point is feasible.\n"},
      {"evaluation limit, infeasible", 0, 0, 3, 4, 1e300, 4.0, 1, -412,
       "EXIT: Function evaluation limit reached. Current point is infeasible.\n"},
      {"evaluation limit not reached", 0, 0, 3, 2, 1e300, 4.0, 0, -77, ""},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    ctx->modelHdr.objGoal = c.objGoal;
    ctx->curPointFeasible = c.feasible;
    ctx->maxfevals = c.maxfevals;
    ctx->stats.numFCevals = c.numFCevals;
    ctx->fstopval = c.fstopval;
    ctx->obj = c.obj;
    // -77 is a marker no stop produces. Finding it afterwards proves that a check which does not
    // stop leaves returnCode alone.
    ctx->returnCode = -77;
    ctx->requestCode = 3;
    ctx->fstopvalReached = 0;
    cap.text.clear();
    EXPECT_EQ(checkObjFuncTermination(ctx, 1), c.stop);
    EXPECT_EQ(ctx->returnCode, c.code);
    // A stop moves requestCode to 5; otherwise the 3 set above must survive.
    EXPECT_EQ(ctx->requestCode, c.stop ? 5 : 3);
    // The flag belongs to the objective target alone, so a stop at the evaluation limit leaves it
    // at 0.
    EXPECT_EQ(ctx->fstopvalReached, c.stop && c.code == 0 ? 1 : 0);
    EXPECT_EQ(cap.text, c.text);
  }
}

// ---- crossover set-up ----------------------------------------------------------

TEST(Crossover, PenaltyIsRaisedCappedAndNeverLowered) {
  // The wanted penalty is the larger of the old one and ten times the largest multiplier, the
  // latter capped at 1e10. Multiplier 2 gives 20, which replaces 5 but not 100; 1e12 would give
  // 1e13 and is cut to 1e10.
  struct Case {
    const char* name;
    double penalty, maxLambda, want;
  } table[] = {{"raised to ten times the multipliers", 5.0, 2.0, 20.0},
               {"kept when already larger", 100.0, 2.0, 100.0},
               {"capped", 1.0, 1e12, 1e10}};
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    // A fresh context per row, because starting crossover changes the algorithm, the run flags and
    // the work memory.
    UM_context* ctx = ULM_new();
    ctx->outlev = 0;
    ctx->pre_n = 2;
    ctx->pre_m = 1;
    ulm_malloc_double(ctx, &ctx->pre_lambda, 3);
    // The multiplier is negative, so the penalty can only rise if its absolute value is used.
    ctx->pre_lambda[1] = -c.maxLambda;
    BarrierState* bar = barrierState(ctx);
    ulm_malloc_double(ctx, &bar->barStep, 4);
    bar->barStep[0] = 0.5;
    bar->barStep[1] = -1.5;
    bar->barStep[3] = 9.0;  // a slack component: not part of x
    ctx->penaltyParam = c.penalty;
    bar->solveConverged = 1;
    ctx->returnCode = -100;
    ctx->eff.algorithm = 1;
    ulmStartCrossover(ctx);
    EXPECT_TRUE(near(ctx->penaltyParam, c.want));
    // Largest |step| over the first pre_n = 2 entries: max(0.5, 1.5) = 1.5, with the 9.0 at index
    // 3 left out. barStep is null afterwards, so this must be measured before the work memory is
    // released.
    EXPECT_EQ(ctx->run.crossoverMaxStep, 1.5);
    // The interior-point result is put aside here, so it remains known after the crossover solve
    // sets its own return code.
    EXPECT_EQ(ctx->run.crossoverBarrierCode, -100);
    EXPECT_EQ(ctx->eff.algorithm, 3);
    EXPECT_EQ(ctx->requestCode, 4);
    EXPECT_EQ(ctx->run.inCrossover, 1);
    // The record survives the switch but its converged mark is cleared, so the earlier convergence
    // does not count for the active-set run.
    EXPECT_EQ(ctx->bar->solveConverged, 0);
    EXPECT_EQ(ctx->bar->barStep, nullptr);
    ULM_free(&ctx);
  }
}

// ---- solve entry arguments and restart ----------------------------------------

using SolveInternals = CapturedContextTest;

// The checks run in the order x, lambda, obj. The lambda row passes a null obj as well, yet the
// message must name lambda.
TEST_F(SolveInternals, NullResultArraysAreRefused) {
  double x[1] = {0.0};
  double lambda[1] = {0.0};
  double obj = 0.0;
  struct Case {
    const char* name;
    double* x;
    double* lambda;
    double* obj;
    const char* text;
  } table[] = {
      {"x", nullptr, lambda, &obj, "ERROR: ULM_solve given a null pointer for 'x'.\n"},
      {"lambda", x, nullptr, nullptr, "ERROR: ULM_solve given a null pointer for 'lambda'.\n"},
      {"obj", x, lambda, nullptr, "ERROR: ULM_solve given a null pointer for 'obj'.\n"},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    cap.text.clear();
    EXPECT_EQ(ulmSolveInternals(ctx, c.x, c.lambda, 0, c.obj, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(ctx->returnCode, -517);
    EXPECT_EQ(ctx->requestCode, 5);
    EXPECT_EQ(cap.text, c.text);
  }
}

// Two variables, one linear constraint: min (x0-1)^2 + (x1-2)^2,
// x0 + x1 <= 2, 0 <= x <= 10. Optimum x = (0.5, 1.5), f = 0.5.
UM_context* smallQp() {
  // The caller owns the returned context and frees it with UM_free. Null means creation failed,
  // which is why the tests assert on it first.
  UM_context* ctx = nullptr;
  if (UM_new(&ctx) != 0) return nullptr;
  ctx->outlev = 1;
  int vars[2];
  int cons[1];
  UM_add_vars(ctx, 2, vars);
  UM_add_cons(ctx, 1, cons);
  const double lo[2] = {0.0, 0.0};
  const double up[2] = {10.0, 10.0};
  UM_set_var_lobnds_all(ctx, lo);
  UM_set_var_upbnds_all(ctx, up);
  const double cup[1] = {2.0};
  UM_set_con_upbnds_all(ctx, cup);
  // Triplets of constraint, variable and coefficient: row 0 gets 1*x0 + 1*x1.
  const int ci[2] = {0, 0};
  const int cv[2] = {0, 1};
  const double cc[2] = {1.0, 1.0};
  UM_add_con_linear_struct(ctx, 2, ci, cv, cc);
  // Passing the same index list twice gives the squares x0^2 + x1^2. With the linear part -2 x0 -
  // 4 x1 this is (x0-1)^2 + (x1-2)^2 - 5.
  const int q1[2] = {0, 1};
  const double qc[2] = {1.0, 1.0};
  UM_add_obj_quadratic_struct(ctx, 2, q1, q1, qc);
  const int lv[2] = {0, 1};
  const double lc[2] = {-2.0, -4.0};
  UM_add_obj_linear_struct(ctx, 2, lv, lc);
  return ctx;
}

void expectQpSolution(UM_context* ctx) {
  // The model is written out a second time here, independent of smallQp, so a change to one needs
  // the same change in the other.
  const check::Problem pb = check::fromTerms(2, {0.0, 0.0}, {10.0, 10.0}, {-check::kInf}, {2.0}, 0.0, {-2.0, -4.0},
                                             {{0, 0, 0, 1.0}, {0, 1, 1, 1.0}}, {{0, 0, 1.0}, {0, 1, 1.0}}, {});
  EXPECT_TRUE(check::answerIsOptimal(pb, check::readAnswer(ctx, 2, 1), -4.5, 1e-6));
  // Starts at a value other than the expected 0, so a status that is never written fails the test.
  int status = 1;
  double obj = 0.0;
  double x[2] = {0.0, 0.0};
  double lambda[3] = {0.0, 0.0, 0.0};
  // In a helper, a fatal assertion leaves only the helper; the calling test goes on to its next
  // line.
  ASSERT_EQ(UM_get_solution(ctx, &status, &obj, x, lambda), 0);
  EXPECT_EQ(status, 0);
  // The constant 5 of the objective is not modelled: f = 0.5 - 5.
  EXPECT_TRUE(near(obj, -4.5, 1e-6, 1e-6)) << obj;
  EXPECT_TRUE(near(x[0], 0.5, 1e-5, 1e-5)) << x[0];
  EXPECT_TRUE(near(x[1], 1.5, 1e-5, 1e-5)) << x[1];
}

TEST(Restart, RefusesBadHandlesAndUnloadedContexts) {
  EXPECT_EQ(ULM_restart(nullptr, nullptr, nullptr), -516);
  UM_context* ctx = ULM_new();
  EXPECT_EQ(ULM_restart(ctx, nullptr, nullptr), -515);
  ULM_free(&ctx);
}

TEST(Restart, SetsTheNextStartPointAndMultipliers) {
  UM_context* ctx = ULM_new();
  const double lo[2] = {0.0, 0.0};
  const double up[2] = {10.0, 10.0};
  const int cType[1] = {0};
  const double clo[1] = {-1e20};
  const double cup[1] = {2.0};
  const int jv[2] = {0, 1};
  const int jc[2] = {0, 0};
  ASSERT_EQ(ULM_init_problem(ctx, 2, 0, 0, lo, up, 1, cType, clo, cup, 2, jv, jc, 0, nullptr, nullptr, nullptr,
                             nullptr),
            0);
  // From here to x0EvalState the context is made to look like one whose solve has ended, so that
  // each reset by ULM_restart is visible.
  ctx->lambda[1] = 3.0;
  ctx->requestCode = 5;
  ctx->solving = 1;
  ctx->run.presolveAnalysisDone = 1;
  ctx->run.x0EvalState = 3;  // values of the last solve's final point
  const double x0[2] = {4.0, 5.0};
  ASSERT_EQ(ULM_restart(ctx, x0, nullptr), 0);
  EXPECT_EQ(ctx->x[0], 4.0);
  EXPECT_EQ(ctx->x[1], 5.0);
  EXPECT_EQ(ctx->xInitIsDefault, 0);
  // A null multiplier argument means start from zeros: the 3.0 stored above must not survive. The
  // array covers 1 constraint and 2 variables.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(ctx->lambda[k], 0.0);
  EXPECT_EQ(ctx->requestCode, 0);
  EXPECT_EQ(ctx->solving, 0);
  EXPECT_EQ(ctx->run.presolveAnalysisDone, 0);
  EXPECT_EQ(ctx->warmStart, 1);
  EXPECT_EQ(ctx->run.x0EvalState, 0);

  const double l0[3] = {1.0, 2.0, 3.0};
  // The reverse case: a null start point selects the default one, while the given multipliers are
  // taken over. warmStart = 2 must come back as 1, not be kept.
  ctx->warmStart = 2;
  ASSERT_EQ(ULM_restart(ctx, nullptr, l0), 0);
  EXPECT_EQ(ctx->xInitIsDefault, 1);
  EXPECT_EQ(ctx->lambda[2], 3.0);
  EXPECT_EQ(ctx->warmStart, 1);

  // With the latch set, restart refuses with the same code as for an unloaded context, although a
  // problem is loaded.
  ctx->illegalCallLatch = 1;
  EXPECT_EQ(ULM_restart(ctx, nullptr, nullptr), -515);
  ULM_free(&ctx);
}

// ---- whole solves ---------------------------------------------------------------

TEST(SolveLoop, SolvesAndKeepsTheUsersOptions) {
  UM_context* ctx = smallQp();
  ASSERT_NE(ctx, nullptr);
  PrintCapture cap;
  cap.attach(ctx);
  ASSERT_EQ(UM_solve(ctx), 0) << cap.text;
  expectQpSolution(ctx);
  // Automatic options stay automatic in the user's copy.
  EXPECT_EQ(ctx->algorithm, 0);
  // 0 stands for automatic in these options and -1 in bar_maxcorrectors. If a resolved choice were
  // written back, the next solve would take it for the user's own setting.
  EXPECT_EQ(ctx->bar_murule, 0);
  EXPECT_EQ(ctx->linsolver, 0);
  EXPECT_EQ(ctx->linesearch, 0);
  EXPECT_EQ(ctx->bar_maxcorrectors, -1);
  UM_free(&ctx);
}

TEST(SolveLoop, RequestedCrossoverRunsAndKeepsTheSolution) {
  UM_context* ctx = smallQp();
  ASSERT_NE(ctx, nullptr);
  PrintCapture cap;
  cap.attach(ctx);
  ctx->outlev = 2;
  // A positive iteration limit asks for crossover after the interior-point solve. The printed line
  // is the proof that it ran, as the solution alone would look the same without it.
  ctx->bar_maxcrossit = 3;
  ASSERT_EQ(UM_solve(ctx), 0) << cap.text;
  EXPECT_NE(cap.text.find("Starting crossover mode..."), std::string::npos) << cap.text;
  EXPECT_EQ(cap.text.find("WARNING: Crossover is not available in this build"), std::string::npos);
  expectQpSolution(ctx);
  UM_free(&ctx);
}

TEST(SolveLoop, ActiveSetAlgorithmsSolve) {
  for (const int algorithm : {3, 4}) {
    SCOPED_TRACE(algorithm);
    // Each algorithm gets its own model, so the second cannot profit from the first one's
    // solution.
    UM_context* ctx = smallQp();
    ASSERT_NE(ctx, nullptr);
    PrintCapture cap;
    cap.attach(ctx);
    ctx->algorithm = algorithm;
    ASSERT_EQ(UM_solve(ctx), 0) << cap.text;
    expectQpSolution(ctx);
    UM_free(&ctx);
  }
}

TEST(SolveLoop, ObjectiveLimitAtTheStartPointStopsAtOnce) {
  UM_context* ctx = smallQp();
  ASSERT_NE(ctx, nullptr);
  UM_set_obj_goal(ctx, 1);  // maximise
  const double x0[2] = {1.0, 1.0};  // f = 2 - 6 = -4, feasible
  UM_set_var_primal_init_values_all(ctx, x0);
  // When maximising, the target is met from above: -4 >= -5 holds at the start, and x0 + x1 = 2
  // just satisfies the constraint. Hence no iteration is taken.
  ctx->fstopval = -5.0;
  ctx->honorbnds = 1;
  ASSERT_EQ(UM_solve(ctx), 0);
  EXPECT_EQ(ctx->fstopvalReached, 1);
  EXPECT_EQ(ctx->stats.numIters, 0);
  UM_free(&ctx);
}

// Objective and constraint c1 are undefined everywhere; c0 is linear.
int nanEverywhere(UM_context*, UMCB*, const UMCBrequest* request, UMCBresult* result, void*) {
  if (request->type == EVALFC) {
    *result->obj = std::nan("");
    // Index 0 is the first constraint registered with this callback, which is constraint 1 of the
    // model; the report therefore has to say c[1].
    result->c[0] = std::nan("");
  }
  return 0;
}

TEST(SolveLoop, UndefinedStartPointTriesPerturbedPointsThenReportsWhatIsUndefined) {
  UM_context* ctx = smallQp();
  ASSERT_NE(ctx, nullptr);
  int cons[1];
  UM_add_cons(ctx, 1, cons);  // constraint 1, from the callback
  const int cbCons[1] = {1};
  UMCB* cb = nullptr;
  ASSERT_EQ(UM_add_eval_callback(ctx, 1, 1, cbCons, &nanEverywhere, &cb), 0);
  PrintCapture cap;
  cap.attach(ctx);
  EXPECT_EQ(UM_solve(ctx), UM_RC_EVAL_ERR);
  EXPECT_NE(cap.text.find("         Trying perturbed initial points.\n"), std::string::npos) << cap.text;
  EXPECT_NE(cap.text.find("ERROR: Could not evaluate objective or constraints at the initial point.\n"
                          "       Objective function undefined at the initial point.\n"
                          "       Constraint c[1] is undefined at the initial point.\n"
                          "       Please try a different initial point.\n"),
            std::string::npos)
      << cap.text;
  // The start point and ten perturbed points.
  EXPECT_GE(ctx->stats.numFCevals, 11);
  double obj = 0.0;
  int status = 0;
  double x[2];
  // Two constraints now, plus two variables.
  double lambda[4];
  UM_get_solution(ctx, &status, &obj, x, lambda);
  // The undefined objective is reported as DBL_MAX, not as NaN.
  EXPECT_EQ(obj, DBL_MAX);
  UM_free(&ctx);
}

// The objective limit ends both solves at their start points, so the
// interior-point loop is not needed to see that a restarted context solves.
TEST(SolveLoop, RestartAllowsASecondSolve) {
  UM_context* ctx = smallQp();
  ASSERT_NE(ctx, nullptr);
  ctx->fstopval = 100.0;  // any feasible point of the minimisation meets it
  const double x0[2] = {1.0, 1.0};
  UM_set_var_primal_init_values_all(ctx, x0);
  ASSERT_EQ(UM_solve(ctx), 0);
  // Feasible, since 0.25 + 0.5 <= 2, so the target stops the second solve right here and the point
  // comes back unchanged. That allows the exact comparisons below.
  const double x1[2] = {0.25, 0.5};
  ASSERT_EQ(ULM_restart(ctx, x1, nullptr), 0);
  ASSERT_EQ(UM_solve(ctx), 0);
  double obj = 0.0;
  int status = 1;
  double x[2];
  double lambda[3];
  ASSERT_EQ(UM_get_solution(ctx, &status, &obj, x, lambda), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(x[0], 0.25);
  EXPECT_EQ(x[1], 0.5);
  // (x0-1)^2 + (x1-2)^2 - 5 at the new start point.
  EXPECT_TRUE(near(obj, 0.5625 + 2.25 - 5.0));
  UM_free(&ctx);
}

TEST(SolveLoop, RestartThenASecondSolve) {
  UM_context* ctx = smallQp();
  ASSERT_NE(ctx, nullptr);
  ctx->fstopval = 100.0;  // the first solve stops at its start point
  ASSERT_EQ(UM_solve(ctx), 0);
  ASSERT_EQ(ctx->fstopvalReached, 1);
  // Infeasible on purpose of the run: 3.0 + 0.2 exceeds the constraint limit 2, so the second
  // solve must move to reach the optimum.
  const double x0[2] = {3.0, 0.2};
  ASSERT_EQ(ULM_restart(ctx, x0, nullptr), 0);
  // The objective cannot fall below -5, so -100 never triggers.
  ctx->fstopval = -100.0;  // out of reach: the second solve runs to the optimum
  ASSERT_EQ(UM_solve(ctx), 0);
  expectQpSolution(ctx);
  // The first solve set this flag to 1; the second has to clear it.
  EXPECT_EQ(ctx->fstopvalReached, 0);
  UM_free(&ctx);
}

}  // namespace
