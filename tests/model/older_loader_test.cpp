// The older one-call loader: what it stores, its refusals with their
// messages, the shared checks and classifications, the per-item setters and
// the older result getters.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/array_utils.h"
#include "core/context.h"
#include "core/fatal.h"
#include "model/older_loader.h"
#include "core/older_results.h"
#include "core/problem_checks.h"
#include "support/capture.h"
#include "ulmora.h"

namespace {

// Parameter numbers used below. The gradient option at 2 is what lets a dense Jacobian be
// requested.
constexpr int kGradopt = 1007;
constexpr int kHessopt = 1008;
constexpr int kDatacheck = 1087;

// Owns one context of the older interface. The destructor body runs before the members are
// destroyed, so `out` is still there while the context is freed, and freeing must succeed even
// after a refused load.
struct Older {
  UM_context* ctx = ULM_new();
  PrintCapture out;
  Older() { out.attach(ctx); }
  ~Older() { EXPECT_EQ(ULM_free(&ctx), 0); }
  // A copy would hold the same context pointer and free it a second time.
  Older(const Older&) = delete;
  Older& operator=(const Older&) = delete;
};

// min x0^2 + x0 x1 s.t. c0: x0 + x1 in [1, 1], c1: x1 >= 0.5 (x0 in [0, 4]).
int loadSmall(UM_context* ctx, int nnzH, const int* hRows, const int* hCols) {
  // 1e20 stands for infinity, so x1 has no bounds and x0 lies in [0, 4].
  const double xLo[] = {0.0, -1e20};
  const double xUp[] = {4.0, 1e20};
  const int cType[] = {1, 1};
  const double cLo[] = {1.0, 0.5};
  const double cUp[] = {1.0, 1e20};
  // Entry k pairs jVars[k] with jCons[k]: x0 and x1 in c0, then x1 in c1.
  const int jVars[] = {0, 1, 1};
  const int jCons[] = {0, 0, 1};
  // The return code is passed on unchecked, because the refusal cases need to see it.
  return ULM_init_problem(ctx, 2, 0, 2, xLo, xUp, 2, cType, cLo, cUp, 3, jVars, jCons, nnzH, hRows, hCols, nullptr,
                          nullptr);
}

TEST(OlderLoader, LoadsTheProblemAsGiven) {
  Older o;
  const int rows[] = {0, 0};
  const int cols[] = {0, 1};
  ASSERT_EQ(loadSmall(o.ctx, 2, rows, cols), 0);
  UM_context* c = o.ctx;
  EXPECT_EQ(c->n, 2);
  EXPECT_EQ(c->m, 2);
  EXPECT_EQ(c->app_nnzJ, 3);
  EXPECT_EQ(c->eff.hessopt, 1);
  EXPECT_EQ(c->app_nnzH, 2);
  EXPECT_EQ(std::vector<int>(c->hessIndexVars2, c->hessIndexVars2 + 2), (std::vector<int>{0, 1}));
  // x0 has both bounds, kind 3, and x1 has none, kind 0. c0 has equal bounds, kind 4, and c1 a
  // lower bound alone, kind 1.
  EXPECT_EQ(std::vector<int>(c->xBndTypes, c->xBndTypes + 2), (std::vector<int>{3, 0}));
  EXPECT_EQ(std::vector<int>(c->cBndTypes, c->cBndTypes + 2), (std::vector<int>{4, 1}));
  EXPECT_EQ(c->numLinearCons, 2);
  EXPECT_EQ(c->numRangedCons, 0);
  // The loader was given null start arrays, so both starting points are marked as defaults.
  EXPECT_EQ(c->xInitIsDefault, 1);
  EXPECT_EQ(c->lambdaInitIsDefault, 1);
  EXPECT_EQ(c->xUpBndsSaved[0], 4.0);
  EXPECT_EQ(o.out.text, "");
}

// Each case breaks a single rule on an otherwise small problem, and the code, the whole message
// and the latch are all checked.
TEST(OlderLoader, Refusals) {
  struct Case {
    const char* name;
    int (*load)(UM_context*);
    int code;
    std::string message;
  };
  const Case cases[] = {
      {"second load",
       [](UM_context* c) {
         // Row and column are both 0, a valid diagonal entry, so the first load goes through and
         // the second is refused for being the second.
         const int r[] = {0};
         loadSmall(c, 1, r, r);
         return loadSmall(c, 1, r, r);
       },
       -515, "ERROR: ULM_init_problem has already been called.\n"},
      {"lower triangle",
       [](UM_context* c) {
         // Row 1 with column 0 lies below the diagonal. The message prints the column first, hence
         // (0,1).
         const int r[] = {1}, k[] = {0};
         return loadSmall(c, 1, r, k);
       },
       -512,
       "ERROR: Illegal value for Hessian index.\n       hessIndexCols,Rows[0] = (0,1) is in the lower triangle.\n"},
      {"repeated Hessian entry",
       [](UM_context* c) {
         // Entry (1,2) is in range and in the upper triangle for three variables, so its
         // repetition is the one thing wrong.
         const double lo[] = {0, 0, 0};
         const int r[] = {1, 1}, k[] = {2, 2};
         return ULM_init_problem(c, 3, 0, 0, lo, nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 2, r, k,
                                 nullptr, nullptr);
       },
       -509, "ERROR: Hessian index [1, 2] defined multiple times.\n"},
      {"Hessian row out of range",
       [](UM_context* c) {
         // Entry 0 is fine, so the message must name position 1. Row 2 with column 1 is also below
         // the diagonal, but the range is what gets reported.
         const int r[] = {0, 2}, k[] = {0, 1};
         return loadSmall(c, 2, r, k);
       },
       -512, "ERROR: Illegal value for Hessian index.\n       hessIndexRows[1] = 2 is out of range.\n"},
      {"repeated Jacobian entry",
       [](UM_context* c) {
         const int v[] = {0, 0}, k[] = {0, 0};
         const int t[] = {0};
         const double b[] = {0.0};
         return ULM_init_problem(c, 1, 0, 0, nullptr, nullptr, 1, t, b, b, 2, v, k, 0, nullptr, nullptr, nullptr,
                                 nullptr);
       },
       -508, "ERROR: Jacobian index [0, 0] defined multiple times.\n"},
      {"Jacobian constraint out of range",
       [](UM_context* c) {
         // With one constraint, 0 is the one valid index and 1 is just past the end.
         const int v[] = {0}, k[] = {1};
         const int t[] = {0};
         const double b[] = {0.0};
         return ULM_init_problem(c, 1, 0, 0, nullptr, nullptr, 1, t, b, b, 1, v, k, 0, nullptr, nullptr, nullptr,
                                 nullptr);
       },
       -511, "ERROR: Illegal value for Jacobian index.\n       jacIndexCons[0] = 1 is out of range.\n"},
      {"no variables",
       [](UM_context* c) {
         return ULM_init_problem(c, 0, 0, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0,
                                 nullptr, nullptr, nullptr, nullptr);
       },
       -506, "ERROR: ULM_init_problem given a bad problem size.\n"},
      {"dense Jacobian with exact gradients",
       [](UM_context* c) {
         // A count of -1 asks for a dense Jacobian. With the gradient option left at its default
         // this is refused, with the same text as a bad size but with code -508.
         const int t[] = {0};
         const double b[] = {0.0};
         return ULM_init_problem(c, 2, 0, 0, nullptr, nullptr, 1, t, b, b, -1, nullptr, nullptr, 0, nullptr, nullptr,
                                 nullptr, nullptr);
       },
       -508, "ERROR: ULM_init_problem given a bad problem size.\n"},
      {"missing constraint types",
       [](UM_context* c) {
         // Null variable bounds are accepted as infinite, but constraints cannot be loaded without
         // their types.
         const double b[] = {0.0};
         return ULM_init_problem(c, 1, 0, 0, nullptr, nullptr, 1, nullptr, b, b, 0, nullptr, nullptr, 0, nullptr,
                                 nullptr, nullptr, nullptr);
       },
       -507, "ERROR: ULM_init_problem given a NULL pointer.\n"},
      {"bad objective goal",
       [](UM_context* c) {
         // Goal 2 is neither 0 nor 1. The code is the one used for a bad size, so the message is
         // what tells the two apart.
         return ULM_init_problem(c, 1, 2, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0,
                                 nullptr, nullptr, nullptr, nullptr);
       },
       -506, "ERROR: Bad value for objective type or goal.\n"},
      {"crossed variable bounds",
       [](UM_context* c) {
         const double lo[] = {2.0}, up[] = {1.0};
         return ULM_init_problem(c, 1, 0, 0, lo, up, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr,
                                 nullptr, nullptr, nullptr);
       },
       -205,
       "ERROR: Infeasible variable bound specified.\n       Variable: x[0]\n"
       "       upper bound =     1.00000000000000e+00 is less than\n"
       "       lower bound =     2.00000000000000e+00\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new context for each case, since the latch left by one refusal would hide the next.
    Older o;
    EXPECT_EQ(c.load(o.ctx), c.code);
    EXPECT_EQ(o.out.text, c.message);
    // Every loader failure latches the context.
    EXPECT_EQ(o.ctx->illegalCallLatch, 1);
    // The effect of the latch: a setter with an ordinary argument is refused afterwards.
    EXPECT_EQ(ULM_set_obj_scaling(o.ctx, 2.0), -515);
  }
}

TEST(OlderLoader, DenseJacobianAndDefaultBounds) {
  Older o;
  ASSERT_EQ(ULM_set_int_param(o.ctx, kGradopt, 2), 0);
  const int t[] = {0, 0};
  const double b[] = {0.0, 0.0};
  ASSERT_EQ(ULM_init_problem(o.ctx, 3, 0, 0, nullptr, nullptr, 2, t, b, b, -1, nullptr, nullptr, 0, nullptr, nullptr,
                             nullptr, nullptr),
            0);
  // 3 variables times 2 constraints.
  ASSERT_EQ(o.ctx->app_nnzJ, 6);
  // Variable by variable.
  EXPECT_EQ(std::vector<int>(o.ctx->jacIndexVars, o.ctx->jacIndexVars + 6), (std::vector<int>{0, 0, 1, 1, 2, 2}));
  // Entry k belongs to variable k / 2 and constraint k % 2, so entry 3 is x1 in constraint 1.
  EXPECT_EQ(std::vector<int>(o.ctx->jacIndexCons, o.ctx->jacIndexCons + 6), (std::vector<int>{0, 1, 0, 1, 0, 1}));
  // Null bound arrays leave every variable unbounded, stored as -1e20 and 1e20.
  EXPECT_EQ(o.ctx->xLoBnds[0], -1e20);
  EXPECT_EQ(o.ctx->xUpBnds[2], 1e20);
  EXPECT_NE(o.ctx->fdConValues, nullptr);
}

TEST(OlderLoader, DenseJacobianTooLargeToAddress) {
  // m*n overflows 32 bits and its byte size overflows 64 bits.
  Older o;
  ASSERT_EQ(ULM_set_int_param(o.ctx, kGradopt, 2), 0);
  // Squared, this is about 4.6e18, which still fits a signed 64-bit count. At eight bytes per
  // value it becomes about 3.7e19, beyond 2^64, which is about 1.8e19.
  const int big = 2147483647;
  std::vector<int> t(1, 0);
  std::vector<double> b(1, 0.0);
  // The size check runs before any constraint array is read.
  EXPECT_EQ(ULM_init_problem(o.ctx, big, 0, 0, nullptr, nullptr, big, t.data(), b.data(), b.data(), -1, nullptr,
                             nullptr, 0, nullptr, nullptr, nullptr, nullptr),
            -508);
  EXPECT_EQ(o.out.text, "ERROR: ULM_init_problem given a bad problem size.\n");
}

TEST(OlderLoader, DatacheckOffSkipsTheIndexChecks) {
  Older o;
  ASSERT_EQ(ULM_set_int_param(o.ctx, kDatacheck, 0), 0);
  // The pair (1,2) twice, which the default setting refuses with -509. With the check off the load
  // accepts it, so unique indices become the caller's duty.
  const int r[] = {1, 1}, k[] = {2, 2};
  EXPECT_EQ(ULM_init_problem(o.ctx, 3, 0, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 2, r,
                             k, nullptr, nullptr),
            0);
}

TEST(OlderLoader, MixedIntegerBoundsAndTypes) {
  Older o;
  // x0 has fractional bounds, x1 is called binary but reaches 2, and x2 is called integer with
  // bounds 0 and 1. Each one triggers a different correction.
  const int types[] = {1, 2, 1};
  const double lo[] = {0.5, 0.0, 0.0};
  const double up[] = {3.7, 2.0, 1.0};
  // The mixed-integer loaders run the common loader under the mutex.
  const int rc = ulm_call_locked(o.ctx, [&] {
    return ulm_init_problem(o.ctx, 1, 3, 0, 0, 0, types, lo, up, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                            nullptr, 0, nullptr, nullptr, nullptr, nullptr);
  });
  ASSERT_EQ(rc, 0);
  // Integer bounds are rounded inwards: 0.5 goes up to 1 and 3.7 goes down to 3.
  EXPECT_EQ(o.ctx->xLoBnds[0], 1.0);
  EXPECT_EQ(o.ctx->xUpBnds[0], 3.0);
  // x1 turns from binary to integer because of its upper bound 2. x2 turns from integer to binary
  // because its bounds are 0 and 1, and this change prints no warning.
  EXPECT_EQ(std::vector<int>(o.ctx->xTypes, o.ctx->xTypes + 3), (std::vector<int>{1, 1, 2}));
  EXPECT_EQ(o.out.text,
            "WARNING: Variable x[0] lower bound is not an integer.\n"
            "         Tightening from   5.0000000000000000e-01 to   1.0000000000000000e+00\n"
            "WARNING: Variable x[0] upper bound is not an integer.\n"
            "         Tightening from   3.7000000000000002e+00 to   3.0000000000000000e+00\n"
            "WARNING: Variable x[1] passed with the wrong type.\n"
            "         Changing from ULM_VARTYPE_BINARY to ULM_VARTYPE_INTEGER\n");
  EXPECT_EQ(o.ctx->isMip, 1);
  // The gap starts at infinity, before any search has run.
  EXPECT_EQ(o.ctx->mipResult.absGap, 1e20);
}

TEST(OlderLoader, LeastSquaresLoader) {
  {
    Older o;
    const int rsds[] = {0, 1, 1};
    const int vars[] = {0, 0, 1};
    ASSERT_EQ(ULM_lsq_init_problem(o.ctx, 2, nullptr, nullptr, 2, nullptr, 3, vars, rsds, nullptr, nullptr), 0);
    // No option was set by the test, so the 7 comes from the loader for least squares itself.
    EXPECT_EQ(o.ctx->eff.hessopt, 7);
    EXPECT_EQ(o.ctx->rsd_nnzJ, 3);
    EXPECT_EQ(o.ctx->rsdJacIndexRsds[2], 1);
    // The caller passed no coefficients, and the entry holds 1.0.
    EXPECT_EQ(o.ctx->rsdJac[1], 1.0);
  }
  {
    // Dense: entry k is residual k / n, variable k % n.
    Older o;
    // Here a count of 0 with null index arrays means dense, whereas ULM_init_problem uses -1 for
    // that. 2 residuals times 2 variables make 4 entries.
    ASSERT_EQ(ULM_lsq_init_problem(o.ctx, 2, nullptr, nullptr, 2, nullptr, 0, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(o.ctx->rsd_nnzJ, 4);
    EXPECT_EQ(o.ctx->rsdJacIndexRsds[2], 1);
    EXPECT_EQ(o.ctx->rsdJacIndexVars[2], 0);
  }
  struct Case {
    const char* name;
    int n, nR, code;
    // Pairs are read across the two lists: {0, 2} with {0, 1} gives residual 2, which is out of
    // range, and {1, 1} with {0, 0} gives the pair (1,0) twice.
    std::vector<int> rsds, vars;
  } cases[] = {
      {"residual out of range", 2, 2, -511, {0, 2}, {0, 1}},
      {"repeated pair", 2, 2, -508, {1, 1}, {0, 0}},
      {"no variables", 0, 2, -506, {0}, {0}},
  };
  for (const Case& c : cases) {
    // The loader stops at the failing check and reports its code.
    SCOPED_TRACE(c.name);
    Older o;
    // The loader takes the variables before the residuals, the reverse of the order in the case
    // table.
    EXPECT_EQ(ULM_lsq_init_problem(o.ctx, c.n, nullptr, nullptr, c.nR, nullptr, static_cast<int>(c.rsds.size()),
                                   c.vars.data(), c.rsds.data(), nullptr, nullptr),
              c.code);
    EXPECT_EQ(o.ctx->returnCode, c.code);
    EXPECT_EQ(o.ctx->illegalCallLatch, 1);
  }
}

TEST(OlderLoader, BoundKinds) {
  struct Case {
    // Kinds are 0 for no bound, 1 for lower, 2 for upper, 3 for both and 4 for equal bounds. 1 +
    // 1e-17 rounds to exactly 1 in double precision and gives kind 4, while 1 + 1e-12 stays
    // distinct and gives 3. In the last case the bounds equal the limit 5, which already counts as
    // infinite.
    double lo, up, limit;
    int kind;
  } cases[] = {
      {-1e20, 1e20, 1e20, 0},  {0.0, 1e20, 1e20, 1},     {-1e20, 0.0, 1e20, 2},
      {0.0, 1.0, 1e20, 3},     {1.0, 1.0, 1e20, 4},      {1.0, 1.0 + 1e-17, 1e20, 4},
      {1.0, 1.0 + 1e-12, 1e20, 3}, {-5.0, 5.0, 5.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(boundKind(c.lo, c.up, c.limit), c.kind);
  }
}

TEST(OlderLoader, DuplicateDetection) {
  Older o;
  // Row 2 and column 1 both occur more than once here, but no pair does. Sharing a row or a column
  // alone must not be reported.
  const int rows[] = {2, 0, 2, 0, 1};
  const int cols[] = {1, 3, 0, 1, 1};
  int work[5];
  // Starts at 9 so that the -1 for no duplicate must have been written by the function.
  int r = 9, c = 9;
  EXPECT_EQ(checkForDuplicateEntries(o.ctx, 4, 3, 5, rows, cols, work, &r, &c), 0);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(c, -1);
  // Changing the last row from 1 to 2 repeats the pair (2,1) at positions 0 and 4. The two are not
  // neighbours, so the search has to look beyond adjacent entries.
  const int rows2[] = {2, 0, 2, 0, 2};
  const int cols2[] = {1, 3, 0, 1, 1};
  EXPECT_EQ(checkForDuplicateEntries(o.ctx, 4, 3, 5, rows2, cols2, work, &r, &c), -1);
  EXPECT_EQ(r, 2);
  EXPECT_EQ(c, 1);
}

TEST(OlderLoader, InitialPointInsideTheBounds) {
  Older o;
  ASSERT_EQ(ULM_init_problem(o.ctx, 2, 0, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0,
                             nullptr, nullptr, nullptr, nullptr),
            0);
  // These bounds are passed straight to the function and differ from those of the loaded problem,
  // which has none.
  const double lo[] = {0.0, 0.0};
  const double up[] = {4.0, 1.0};
  double x[2] = {0, 0};
  int seed = 12345;
  // A copy of the seed replays the same random numbers, so the expected point can be worked out
  // here.
  int copy = seed;
  const double r0 = genRanNum(&copy);
  const double r1 = genRanNum(&copy);
  chooseInitialX(o.ctx, &seed, 1, 0, 0, lo, up, x);
  // The point is the middle of the bounds plus a random shift. With draws between 0 and 1, x0 lies
  // between 1 and 3 inside [0, 4], and x1 between 0.125 and 0.875 inside [0, 1].
  EXPECT_DOUBLE_EQ(x[0], 2.0 + (r0 - 0.5) * 2.0);
  EXPECT_DOUBLE_EQ(x[1], 0.5 + (r1 - 0.5) * 0.75);
  // Equal seeds at the end show that exactly one number was drawn per variable.
  EXPECT_EQ(seed, copy);
}

TEST(OlderLoader, PerItemSetters) {
  {
    Older o;
    EXPECT_EQ(ULM_set_feastols(o.ctx, nullptr, nullptr, nullptr), -515);
    EXPECT_EQ(o.out.text, "ERROR: Cannot call ULM_set_feastols before ULM_init_problem/ULM_mip_init_problem.\n");
    // Calling a setter too early is refused but does not latch, unlike a failed load, so the
    // caller can still load the problem afterwards.
    EXPECT_EQ(o.ctx->illegalCallLatch, 0);
  }
  Older o;
  const int r[] = {0};
  ASSERT_EQ(loadSmall(o.ctx, 1, r, r), 0);
  // The factor 0.0 is replaced by 1.0, while 3.0 is kept.
  const double factors[] = {0.0, 3.0};
  ASSERT_EQ(ULM_set_var_scalings(o.ctx, factors, nullptr), 0);
  EXPECT_EQ(o.ctx->xScaleFactors[0], 1.0);
  EXPECT_EQ(o.ctx->xScaleFactors[1], 3.0);
  // 7 is not a valid mark. The call still returns 0, prints a message and stores 0 for that
  // variable.
  const int linear[] = {1, 7};
  ASSERT_EQ(ULM_set_linearvars(o.ctx, linear), 0);
  EXPECT_EQ(o.ctx->linearVars[1], 0);
  EXPECT_NE(o.out.text.find("ERROR: A bad variable type value was specified for variable 1.\n"
                            "       This variable will be marked as ULM_LINEARVAR_NO.\n"),
            std::string::npos);
  const char* names[] = {"a", "longer"};
  ASSERT_EQ(ULM_set_names(o.ctx, "f", names, nullptr), 0);
  EXPECT_EQ(std::string(o.ctx->xNames[1]), "longer");
  EXPECT_EQ(o.ctx->modelHdr.namesSet, 1);
  // Pretends that a solve is running, during which the setters are refused.
  o.ctx->solving = 1;
  EXPECT_EQ(ULM_set_honorbnds(o.ctx, nullptr), -515);
  // Cleared again before the context is used further and finally freed.
  o.ctx->solving = 0;

  Older lsq;
  ASSERT_EQ(ULM_lsq_init_problem(lsq.ctx, 2, nullptr, nullptr, 1, nullptr, 0, nullptr, nullptr, nullptr, nullptr), 0);
  const int ones[] = {1, 1};
  // For a least-squares problem the call succeeds, but the marks are dropped and both stay 0.
  ASSERT_EQ(ULM_set_linearvars(lsq.ctx, ones), 0);
  EXPECT_EQ(lsq.ctx->linearVars[0], 0);
  EXPECT_EQ(lsq.ctx->linearVars[1], 0);
}

TEST(OlderLoader, ChangedVariableBounds) {
  Older o;
  const int r[] = {0};
  ASSERT_EQ(loadSmall(o.ctx, 1, r, r), 0);
  // x0 gets [0, infinity), and x1 gets the crossed pair 3 and 2.
  const double lo[] = {0.0, 3.0};
  const double up[] = {1e20, 2.0};
  EXPECT_EQ(ULM_chgvarbnds(o.ctx, lo, up), -205);
  EXPECT_NE(o.out.text.find("       Variable: x[1]\n"), std::string::npos);
  // The new bounds are stored although the call reports -205, and the kind of x0 is updated too.
  // The caller has to supply valid bounds before going on.
  EXPECT_EQ(o.ctx->xLoBnds[1], 3.0);
  EXPECT_EQ(o.ctx->xBndTypes[0], 1);
  EXPECT_EQ(o.ctx->warmStart, 1);
  // Null arrays reset every bound to infinity, which also clears the crossed pair left by the call
  // above.
  ASSERT_EQ(ULM_chgvarbnds(o.ctx, nullptr, nullptr), 0);
  EXPECT_EQ(o.ctx->xLoBnds[0], -1e20);
  EXPECT_EQ(o.ctx->xBndTypes[0], 0);
}

TEST(OlderResults, GettersByReturnValue) {
  Older o;
  const int r[] = {0};
  ASSERT_EQ(loadSmall(o.ctx, 1, r, r), 0);
  // No solve runs: the fields the getters read are filled in by hand with values that are easy to
  // recognise.
  o.ctx->stats.numIters = 12;
  o.ctx->returnCode = -400;
  o.ctx->obj = 2.5;
  o.ctx->absFeasError = 3.0;
  o.ctx->run.feasErrorScale = 4.0;
  EXPECT_EQ(ULM_get_number_iters(o.ctx), 12);
  EXPECT_EQ(ULM_get_number_major_iters(o.ctx), 12);
  // The absolute error divided by its scale, 3 / 4 = 0.75.
  EXPECT_EQ(ULM_get_rel_feas_error(o.ctx), 0.75);
  int status = 0;
  double obj = 0;
  // The solution and multiplier arrays may be null when just the status and objective are wanted.
  EXPECT_EQ(ULM_get_solution(o.ctx, &status, &obj, nullptr, nullptr), 0);
  EXPECT_EQ(status, -400);
  EXPECT_EQ(obj, 2.5);
  // Null is an error here because the problem has constraints to report.
  EXPECT_EQ(ULM_get_constraint_values(o.ctx, nullptr), -517);
  // Filled with -1 so that the 0.0 checked below shows that the third and last entry was written.
  double jac[3] = {-1, -1, -1};
  EXPECT_EQ(ULM_get_jacobian_values(o.ctx, jac), 0);
  EXPECT_EQ(jac[2], 0.0);
  EXPECT_EQ(ULM_getVarStatus(o.ctx, 1), 0);
  EXPECT_EQ(ULM_setVarStatus(o.ctx, 1, 3), 0);
  EXPECT_EQ(ULM_getVarStatus(o.ctx, 1), 3);
  // With two constraints the valid indices are 0 and 1, so 2 is just past the end.
  EXPECT_EQ(ULM_getConStatus(o.ctx, 2), -510);

  Older noCons;
  ASSERT_EQ(ULM_init_problem(noCons.ctx, 1, 0, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                             0, nullptr, nullptr, nullptr, nullptr),
            0);
  // With no constraints there is nothing to copy: the call succeeds and the 7 stays in place.
  double c = 7;
  EXPECT_EQ(ULM_get_constraint_values(noCons.ctx, &c), 0);
  EXPECT_EQ(c, 7.0);

  Older lbfgs;
  ASSERT_EQ(ULM_set_int_param(lbfgs.ctx, kHessopt, 6), 0);
  ASSERT_EQ(loadSmall(lbfgs.ctx, 0, nullptr, nullptr), 0);
  double h = 0;
  // With Hessian option 6 no matrix is handed out, and the getter answers 1 instead of a negative
  // error code.
  EXPECT_EQ(ULM_get_hessian_values(lbfgs.ctx, &h), 1);
}

}  // namespace
