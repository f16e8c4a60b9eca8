// The older mixed-integer interface: its loader, the per-variable settings
// with their refusals, and the result getters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eval/hs71_hand.h"
#include "support/capture.h"
#include "support/solution_check.h"
#include "support/tolerance.h"
#include "ulmora.h"

namespace {

// Holds one solve from start to finish. The constructor attaches the print capture before anything
// else is called, so messages from the load are caught too. A test then calls load, optionally
// sets strategies, calls solve, and reads the result through answer, which takes its point,
// objective and multipliers from the buffers that solve filled. The destructor frees the context,
// so each instance is good for one case.
struct OlderMip {
  UM_context* ctx = ULM_new();
  PrintCapture cap;
  hs71::Problem p{hs71::kNone, hs71::kNone};
  double x[4] = {};
  // Six entries: one multiplier for each of the 2 rows and 4 variables that load declares.
  double lambda[6] = {};
  double obj = 0.0;
  OlderMip() {
    EXPECT_NE(ctx, nullptr);
    cap.attach(ctx);
    // One routine serves values, gradient and Hessian. It works on the hs71::Problem that solve
    // passes as its last argument.
    EXPECT_EQ(ULM_set_func_callback(ctx, hs71::Problem::olderRoutine), 0);
    EXPECT_EQ(ULM_set_grad_callback(ctx, hs71::Problem::olderRoutine), 0);
    EXPECT_EQ(ULM_set_hess_callback(ctx, hs71::Problem::olderRoutine), 0);
  }
  ~OlderMip() { EXPECT_EQ(ULM_free(&ctx), 0); }
  // HS71 with the given variable types (null: none given).
  int load(const int* xType) {
    const double lo[4] = {1, 1, 1, 1}, up[4] = {5, 5, 5, 5}, x0[4] = {1, 5, 5, 1};
    const int cType[2] = {0, 0}, cFnType[2] = {0, 0};
    // The first row is one-sided, at least 25. The second has 40 on both sides, which makes it an
    // equality.
    const double cLo[2] = {25.0, 40.0}, cUp[2] = {1e20, 40.0};
    return ULM_mip_init_problem(ctx, 4, 0, 0, 0, xType, lo, up, 2, cType, cFnType, cLo, cUp,
                                static_cast<int>(p.jacCons.size()), p.jacVars.data(), p.jacCons.data(),
                                static_cast<int>(p.hessRows.size()), p.hessRows.data(), p.hessCols.data(), x0,
                                nullptr);
  }
  // The return code goes back unchecked, because the tests expect both 0 and 5 from it.
  int solve() { return ULM_mip_solve(ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &p); }
  // What the solve handed back, with the row values; multipliers only for
  // a continuous answer.
  check::Answer answer(bool withDuals) {
    // The row values need their two slots up front, since the getter writes straight into
    // a.c.data(). The multipliers stay empty unless withDuals asks for them.
    check::Answer a{obj, {x, x + 4}, {}, std::vector<double>(2, 0.0)};
    if (withDuals) a.lambda.assign(lambda, lambda + 6);
    EXPECT_EQ(ULM_get_constraint_values(ctx, a.c.data()), 0);
    return a;
  }
  bool printed(const char* line) const { return cap.text.find(line) != std::string::npos; }
};

// Two ways to have no integer variable, an all-zero type array and a null one, differ only in the
// message that the load prints. Both must then reach the HS71 optimum with multipliers that
// satisfy the KKT conditions.
TEST(OlderMipInterface, ContinuousModelsGoToTheContinuousSolver) {
  const int allContinuous[4] = {0, 0, 0, 0};
  const struct {
    const char* name;
    const int* xType;
    const char* line;
  } cases[] = {
      {"all continuous", allContinuous,
       "WARNING: There are no integer variables.  Switching to continuous solver.\n"},
      {"no types", nullptr, "xType is set to NULL.  Solving the relaxed continuous problem.\n"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // A fresh context per case is needed, because a context that has finished a solve answers the
    // next one with 5.
    OlderMip o;
    ASSERT_EQ(o.load(tc.xType), 0);
    EXPECT_TRUE(o.printed(tc.line)) << o.cap.text;
    ASSERT_EQ(o.solve(), 0) << o.cap.text;
    EXPECT_TRUE(check::answerIsOptimal(hs71::checkProblem(), o.answer(true), hs71::kFstar, 1e-6));
    EXPECT_TRUE(near(o.obj, hs71::kFstar, 0.0, 1e-6)) << o.obj;
    EXPECT_LE(hs71::kktResidual(o.x, o.lambda), 1e-6);
    // A continuous solve leaves no incumbent behind.
    double xi[4] = {7, 7, 7, 7};
    // The getter reports success yet writes nothing, so the 7 filled in beforehand must survive.
    EXPECT_EQ(ULM_get_mip_incumbent_x(o.ctx, xi), 0);
    EXPECT_EQ(xi[0], 7.0);
  }
}

// A second solve on the same context, without a new load, must return 5 and print nothing,
// whichever road the first solve took.
TEST(OlderMipInterface, FinishedContextAnswersFive) {
  const int types[4] = {1, 0, 0, 0};
  const struct {
    const char* name;
    bool strategy;  // the modified-model road of the integer-variable strategy
    int rc;            // of the first solve
    const char* line;  // a line it prints
  } cases[] = {
      {"tree search", false, 0, "EXIT: "},
      {"modified model", true, 0, "Relaxing 1 integer variable.\n"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    OlderMip o;
    ASSERT_EQ(o.load(types), 0);
    if (tc.strategy) {
      ASSERT_EQ(ULM_mip_set_intvar_strategy(o.ctx, 0, 1), 0);
    }
    EXPECT_EQ(o.solve(), tc.rc);
    EXPECT_TRUE(o.printed(tc.line)) << o.cap.text;
    // HS71's minimiser has x0 = 1: the integer optimum is the continuous one.
    check::Problem pb = hs71::checkProblem();
    // With x0 marked as integer, the check also demands an integral value there. Multipliers are
    // left out, as the answer is not a continuous one.
    pb.types = {1, 0, 0, 0};
    EXPECT_TRUE(check::answerIsOptimal(pb, o.answer(false), hs71::kFstar, 1e-6));
    // Emptied so that the comparison below sees only what the second solve prints.
    o.cap.text.clear();
    EXPECT_EQ(o.solve(), 5);
    EXPECT_EQ(o.cap.text, "");
  }
}

// The relax strategy solves a child with x1 continuous: the user data of the
// solve reaches the routines, and the continuous optimum comes back.
TEST(OlderMipInterface, RelaxStrategySolvesTheContinuousModel) {
  const int types[4] = {1, 0, 0, 0};
  OlderMip o;
  ASSERT_EQ(o.load(types), 0);
  ASSERT_EQ(ULM_mip_set_intvar_strategy(o.ctx, 0, 1), 0);
  ASSERT_EQ(o.solve(), 0) << o.cap.text;
  // checkProblem is used without integer types here, so the answer is judged as a continuous
  // optimum, multipliers included.
  EXPECT_TRUE(check::answerIsOptimal(hs71::checkProblem(), o.answer(true), hs71::kFstar, 1e-6));
  EXPECT_TRUE(near(o.obj, hs71::kFstar, 0.0, 1e-6)) << o.obj;
  EXPECT_LE(hs71::kktResidual(o.x, o.lambda), 1e-6);
  // The count is read from the context the caller holds, although a child did the solving.
  EXPECT_EQ(ULM_get_number_FC_evals(o.ctx) > 0, true);
}

TEST(OlderMipInterface, GettersRefuseBadHandlesAndNullArrays) {
  // Getters that return a double hand back the error code as that double, so callers must compare
  // with -516.0.
  EXPECT_EQ(ULM_get_mip_abs_gap(nullptr), -516.0);
  EXPECT_EQ(ULM_get_mip_rel_gap(nullptr), -516.0);
  EXPECT_EQ(ULM_get_mip_incumbent_obj(nullptr), -516.0);
  EXPECT_EQ(ULM_get_mip_relaxation_bnd(nullptr), -516.0);
  EXPECT_EQ(ULM_get_mip_lastnode_obj(nullptr), -516.0);
  EXPECT_EQ(ULM_get_mip_num_nodes(nullptr), -516);
  EXPECT_EQ(ULM_get_mip_num_solves(nullptr), -516);
  double x[4] = {};
  EXPECT_EQ(ULM_get_mip_incumbent_x(nullptr, x), -516);
  // One array can stand for the point, the multipliers and the objective, because the null handle
  // is refused.
  EXPECT_EQ(ULM_mip_solve(nullptr, x, x, 0, x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -516);
  OlderMip o;
  const int types[4] = {1, 0, 0, 0};
  ASSERT_EQ(o.load(types), 0);
  EXPECT_EQ(ULM_get_mip_incumbent_x(o.ctx, nullptr), -517);
  double xi[4] = {3, 3, 3, 3};
  // Loaded but not yet solved, there is no incumbent: the call returns 0 and the 3s stay in place.
  EXPECT_EQ(ULM_get_mip_incumbent_x(o.ctx, xi), 0);
  EXPECT_EQ(xi[0], 3.0);
  EXPECT_EQ(xi[3], 3.0);
}

// Every refusal returns -515, prints its lines and leaves the relax count at 0.
TEST(OlderMipInterface, IntvarStrategyRefusals) {
  const int types[4] = {1, 2, 0, 0};
  const struct {
    const char* name;
    int index, strategy;
    bool load, solving;
    std::vector<const char*> lines;
  } cases[] = {
      {"index n", 4, 1, true, false,
       {"ERROR: Variable index passed to ULM_mip_set_intvar_strategy is out of bounds\n",
        "       xIndex=4 (must be less than 4).\n"}},
      {"negative index", -1, 1, true, false,
       {"ERROR: A negative variable index was passed to ULM_mip_set_intvar_strategy.\n", "       xIndex=-1.\n"}},
      {"strategy 3", 0, 3, true, false,
       {"ERROR: Invalid strategy value passed to ULM_mip_set_intvar_strategy.\n", "       xStrategy=3.\n"}},
      {"before the load", 0, 1, false, false,
       {"ERROR: Cannot call ULM_mip_set_intvar_strategy before ULM_mip_init_problem.\n"}},
      {"while solving", 0, 1, true, true, {"ERROR: Cannot call ULM_mip_set_intvar_strategy while solving.\n"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    OlderMip o;
    if (tc.load) {
      ASSERT_EQ(o.load(types), 0);
    }
    // The flag is set by hand to imitate a call made during a solve. It is cleared again before
    // the destructor frees the context.
    o.ctx->solving = tc.solving ? 1 : 0;
    EXPECT_EQ(ULM_mip_set_intvar_strategy(o.ctx, tc.index, tc.strategy), -515);
    o.ctx->solving = 0;
    for (const char* line : tc.lines) EXPECT_TRUE(o.printed(line)) << o.cap.text;
    EXPECT_EQ(o.ctx->modelHdr.xStrategyRelaxCount, 0);
  }
  // Accepted settings count per call; a continuous variable is ignored.
  OlderMip o;
  ASSERT_EQ(o.load(types), 0);
  EXPECT_EQ(ULM_mip_set_intvar_strategy(o.ctx, 0, 1), 0);
  EXPECT_EQ(ULM_mip_set_intvar_strategy(o.ctx, 1, 2), 0);
  // Variable 2 has type 0, so the call succeeds with a warning but records nothing: the relax
  // count stays at 1 from the first call instead of reaching 2, and the entry stays -1.
  EXPECT_EQ(ULM_mip_set_intvar_strategy(o.ctx, 2, 1), 0);
  EXPECT_TRUE(o.printed("WARNING: Index 2 passed to ULM_mip_set_intvar_strategy does not\n")) << o.cap.text;
  EXPECT_EQ(o.ctx->modelHdr.xStrategyRelaxCount, 1);
  EXPECT_EQ(o.ctx->modelHdr.xStrategyMpecCount, 1);
  EXPECT_EQ(o.ctx->xStrategies[2], -1);
}

// Before the load even a null array is refused; after it, null clears the priorities and their
// flag.
TEST(OlderMipInterface, PrioritiesCountOnlyPositiveIntegerEntries) {
  const int types[4] = {1, 2, 0, 1};
  OlderMip o;
  EXPECT_EQ(ULM_mip_set_branching_priorities(o.ctx, nullptr), -515);
  EXPECT_TRUE(o.printed("ERROR: Cannot call ULM_mip_set_branching_priorities before ULM_mip_init_problem.\n"));
  ASSERT_EQ(o.load(types), 0);
  const int prio[4] = {3, 0, 5, -2};
  ASSERT_EQ(ULM_mip_set_branching_priorities(o.ctx, prio), 0);
  EXPECT_EQ(o.ctx->modelHdr.xPrioritiesSet, 1);
  // From {3, 0, 5, -2} only the 3 survives: the 5 belongs to a continuous variable, and the -2 is
  // not positive although variable 3 is integer.
  const int want[4] = {3, 0, 0, 0};
  for (int j = 0; j < 4; ++j) EXPECT_EQ(o.ctx->xPriorities[j], want[j]) << j;
  ASSERT_EQ(ULM_mip_set_branching_priorities(o.ctx, nullptr), 0);
  EXPECT_EQ(o.ctx->modelHdr.xPrioritiesSet, 0);
  EXPECT_EQ(o.ctx->xPriorities, nullptr);
}

}  // namespace
