// Constraints and complementarity pairs through the public header.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "ulmora.h"

namespace {

// Text the library has printed since the last clear, shared by the tests. A test that compares it
// exactly has to clear it after any earlier call that may have printed, because capture only ever
// adds to it.
std::string printed;

// Appends instead of assigning, so a message delivered in several pieces still compares as one
// string.
int capture(const char* text, void*) {
  printed += text;
  return 0;
}

// Builds a context with nV variables and nC constraints; a zero count skips the matching add call.
// The checks are EXPECT because gtest's ASSERT macros need a function returning void, so a failed
// setup is reported but the test carries on. The caller owns the result and must free it.
UM_context* newModel(int nV, int nC) {
  UM_context* ctx = nullptr;
  EXPECT_EQ(UM_new(&ctx), 0);
  EXPECT_EQ(ULM_set_puts_callback(ctx, capture), 0);
  if (nV > 0) {
    EXPECT_EQ(UM_add_vars(ctx, nV, nullptr), 0);
  }
  if (nC > 0) {
    EXPECT_EQ(UM_add_cons(ctx, nC, nullptr), 0);
  }
  // Clearing comes last so that anything printed during setup cannot leak into the message a test
  // compares.
  printed.clear();
  return ctx;
}

// Tells a refused call from one that latched an error: once latched, the context rejects this
// otherwise valid setter too. The probe is a real call that sets the goal and may print, so
// compare printed before using it.
bool usable(UM_context* ctx) { return UM_set_obj_goal(ctx, 0) == 0; }

// New indices continue after the existing ones: with 0 to 2 taken, adding two constraints yields 3
// and 4, and the count becomes 5.
TEST(ApiConstraints, AppendedConstraintsAndDefaults) {
  UM_context* ctx = newModel(2, 3);
  int idx[2] = {-1, -1};
  ASSERT_EQ(UM_add_cons(ctx, 2, idx), 0);
  EXPECT_EQ(idx[0], 3);
  EXPECT_EQ(idx[1], 4);
  int m = 0;
  EXPECT_EQ(UM_get_number_cons(ctx, &m), 0);
  EXPECT_EQ(m, 5);
  double lo[5], up[5];
  int types[5];
  ASSERT_EQ(UM_get_con_lobnds_all(ctx, lo), 0);
  ASSERT_EQ(UM_get_con_upbnds_all(ctx, up), 0);
  ASSERT_EQ(UM_get_con_types_all(ctx, types), 0);
  for (int i = 0; i < 5; ++i) {
    // An unset bound reads back as the largest finite double with the matching sign, not as
    // infinity, so exact comparison works here.
    EXPECT_EQ(lo[i], -1.7976931348623157e308);
    EXPECT_EQ(up[i], 1.7976931348623157e308);
    EXPECT_EQ(types[i], -1);
  }
  EXPECT_EQ(UM_free(&ctx), 0);
}

// One equality value must be readable through the lower, upper and equality getters alike. The
// outputs start at 0 so that a getter that writes nothing fails the check.
TEST(ApiConstraints, EqualityBoundSetsBoth) {
  UM_context* ctx = newModel(1, 1);
  ASSERT_EQ(UM_set_con_eqbnd(ctx, 0, 5.0), 0);
  double lo = 0, up = 0, eq = 0;
  ASSERT_EQ(UM_get_con_lobnd(ctx, 0, &lo), 0);
  ASSERT_EQ(UM_get_con_upbnd(ctx, 0, &up), 0);
  ASSERT_EQ(UM_get_con_eqbnd(ctx, 0, &eq), 0);
  EXPECT_EQ(lo, 5.0);
  EXPECT_EQ(up, 5.0);
  EXPECT_EQ(eq, 5.0);
  EXPECT_EQ(UM_free(&ctx), 0);
}

// Errors that return a code, print an exact message and leave the context latched. The index
// limits in the messages depend on the two constraints that the loop creates.
TEST(ApiConstraints, FatalArgumentErrors) {
  struct Case {
    const char* name;
    std::function<int(UM_context*)> call;
    int rc;
    const char* message;
  };
  const Case cases[] = {
      {"undefined lower bound", [](UM_context* c) { return UM_set_con_lobnd(c, 1, std::nan("")); },
       UM_RC_BAD_CON_BOUNDS, "ERROR: The lower bound specified for constraint index 1 is undefined.\n"},
      {"undefined equality bound", [](UM_context* c) { return UM_set_con_eqbnd(c, 0, HUGE_VAL); },
       UM_RC_BAD_CON_BOUNDS, "ERROR: The equality bound specified for constraint index 0 is undefined.\n"},
      {"property 128", [](UM_context* c) { return UM_set_con_property(c, 0, 128); }, UM_RC_BAD_CONSTRAINT,
       "ERROR: Bad value for parameter cProperties passed to UM_set_con_properties().\n"
       "       The value of cProperties[0] should be less than 127 and non-negative.\n"},
      {"negative property", [](UM_context* c) { return UM_set_con_property(c, 1, -1); }, UM_RC_BAD_CONSTRAINT,
       "ERROR: Bad value for parameter cProperties passed to UM_set_con_properties().\n"
       "       The value of cProperties[0] should be less than 127 and non-negative.\n"},
      {"index out of range", [](UM_context* c) { return UM_set_con_upbnd(c, 2, 1.0); }, UM_RC_BAD_CON_INDEX,
       "ERROR: Constraint index 2 outside of range.\n"
       "       The index should be less than 2 and non-negative.\n"},
      {"negative index", [](UM_context* c) { return UM_set_con_feastol(c, -1, 1e-6); }, UM_RC_BAD_CON_INDEX,
       "ERROR: Constraint index -1 outside of range.\n"
       "       The index should be less than 2 and non-negative.\n"},
      {"undefined constant", [](UM_context* c) { return UM_add_con_constant(c, 1, std::nan("")); },
       UM_RC_BAD_CONSTRAINT, "ERROR: constants[0] corresponding to constraint 1 is undefined.\n"},
      {"bad count", [](UM_context* c) { return UM_add_cons(c, -1, nullptr); }, UM_RC_BAD_SIZE,
       "ERROR: UM_add_cons given a bad problem size.\n"},
      {"deleting constants before a solve", [](UM_context* c) { return UM_del_con_constant(c, 0); },
       UM_RC_ILLEGAL_CALL,
       "ERROR: UM_del_con_constants() can only be called to modify the existing problem\n"
       "       after an initial solve has been performed.\n"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Each case needs its own context, since the latch left by one error would make the next call
    // fail for the wrong reason.
    UM_context* ctx = newModel(2, 2);
    EXPECT_EQ(tc.call(ctx), tc.rc);
    // Bracketed numbers in these messages are positions in the passed array, not constraint
    // indices. A single-item setter therefore reports [0] even when it was called for constraint
    // 1.
    EXPECT_EQ(printed, tc.message);
    EXPECT_FALSE(usable(ctx));
    EXPECT_EQ(UM_free(&ctx), 0);
  }
}

// Questionable values that are reported yet tolerated: the call returns 0 and the context stays
// usable. The bad honorbnds text starts with ERROR all the same, so the return code decides, not
// the prefix.
TEST(ApiConstraints, SoftValuesWarnAndContinue) {
  struct Case {
    const char* name;
    std::function<int(UM_context*)> call;
    const char* message;
  };
  const Case cases[] = {
      {"negative scale factor", [](UM_context* c) { return UM_set_con_scaling(c, 1, -1.0); },
       "WARNING: cScaleFactors[0] corresponding to constraint 1\n"
       "         is non-positive.  The default scaling will be used.\n"},
      {"bad honorbnds", [](UM_context* c) { return UM_set_con_honorbnd(c, 0, 7); },
       "ERROR: A bad honorbnds value was specified for honorBnds[0] corresponding to constraint 0.\n"
       "       This constraint will be marked as UM_HONORBNDS_NO.\n"},
      {"undefined dual value", [](UM_context* c) { return UM_set_con_dual_init_value(c, 1, std::nan("")); },
       "WARNING: Initial dual value corresponding to constraint c[1] is undefined.\n"
       "         Skip initializing this dual variable.\n"},
      {"property 127 is accepted", [](UM_context* c) { return UM_set_con_property(c, 0, 127); }, ""},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    UM_context* ctx = newModel(2, 2);
    EXPECT_EQ(tc.call(ctx), 0);
    EXPECT_EQ(printed, tc.message);
    EXPECT_TRUE(usable(ctx));
    EXPECT_EQ(UM_free(&ctx), 0);
  }
}

TEST(ApiConstraints, TypesAnswerOnALatchedContext) {
  UM_context* ctx = newModel(1, 2);
  // A refused goal is used here just to latch the context before the getters are tried.
  ASSERT_EQ(UM_set_obj_goal(ctx, 5), UM_RC_BAD_OBJECTIVE);
  // Starting from 0 proves that the -1 values below were really written by the call.
  int types[2] = {0, 0};
  EXPECT_EQ(UM_get_con_types_all(ctx, types), 0);
  EXPECT_EQ(types[0], -1);
  EXPECT_EQ(types[1], -1);
  double lo;
  // The contrast to the type getter: reading a bound is refused once the context is latched. lo
  // stays unset and is never read.
  EXPECT_EQ(UM_get_con_lobnd(ctx, 0, &lo), UM_RC_ILLEGAL_CALL);
  EXPECT_EQ(UM_free(&ctx), 0);
}

TEST(ApiConstraints, NamesOfEachKindAnswerFromTheirOwnList) {
  UM_context* ctx = newModel(2, 2);
  ASSERT_EQ(UM_set_var_name(ctx, 0, "flow"), 0);
  // The "keep" text reveals whether a buffer was written. With only a variable named, the
  // constraint getter must succeed and touch neither buffer.
  char b0[8] = "keep", b1[8] = "keep";
  char* out[] = {b0, b1};
  EXPECT_EQ(UM_get_con_names_all(ctx, 8, out), 0);
  EXPECT_STREQ(b0, "keep");
  ASSERT_EQ(UM_set_con_name(ctx, 1, "limit"), 0);
  EXPECT_EQ(UM_get_con_names_all(ctx, 8, out), 0);
  // Constraint 0 still has no name, so its buffer stays untouched even though constraint 1 now has
  // one.
  EXPECT_STREQ(b0, "keep");
  EXPECT_STREQ(b1, "limit");
  printed.clear();
  // "limit" has five characters and needs a sixth for the terminator, so a stated size of 5 is one
  // too small. This refusal does not latch, although UM_add_cons returns the same code for a bad
  // count and does.
  EXPECT_EQ(UM_get_con_name(ctx, 1, 5, b1), UM_RC_BAD_SIZE);
  EXPECT_EQ(printed, "ERROR: Length of constraint name limit is greater than buffer size 5\n");
  EXPECT_TRUE(usable(ctx));
  EXPECT_EQ(UM_free(&ctx), 0);
}

// --- complementarity --------------------------------------------------------

TEST(ApiCompCons, RepeatedVariableIsRefusedAndLeavesNoTrace) {
  UM_context* ctx = newModel(4, 0);
  const int types[] = {0, 0};
  const int first[] = {0, 2};
  // The pairs are (0,1) and (2,0): the first is fine alone, and the second repeats variable 0.
  const int second[] = {1, 0};
  EXPECT_EQ(UM_set_compcons(ctx, 2, types, first, second), UM_RC_BAD_CON_INDEX);
  EXPECT_EQ(printed,
            "ERROR: Ulmora only allows a variable to appear once in a complementarity constraint.\n"
            "Variable 0 appears more than once.  Please reformulate.\n");
  int nCC = -1;
  EXPECT_EQ(UM_get_number_compcons(ctx, &nCC), 0);
  EXPECT_EQ(nCC, 0);

  // The refusal neither latched nor left variables 0 and 1 paired.
  const int fixedSecond[] = {1, 3};
  EXPECT_EQ(UM_set_compcons(ctx, 2, types, first, fixedSecond), 0);
  EXPECT_EQ(UM_get_number_compcons(ctx, &nCC), 0);
  EXPECT_EQ(nCC, 2);

  printed.clear();
  // The same valid arrays are refused now because pairs already exist. The earlier refused call
  // did not use up the single permitted set.
  EXPECT_EQ(UM_set_compcons(ctx, 2, types, first, fixedSecond), UM_RC_ILLEGAL_CALL);
  EXPECT_EQ(printed, "ERROR: Can only call UM_set_compcons once to set all complementarities.\n");
  EXPECT_TRUE(usable(ctx));
  EXPECT_EQ(UM_free(&ctx), 0);
}

// Bad pair contents are refused without latching, unlike the argument errors above. Each case
// breaks one rule in a model of three variables, so valid indices run from 0 to 2.
TEST(ApiCompCons, PairRefusals) {
  struct Case {
    const char* name;
    int type, a, b;
    int rc;
    const char* message;
  };
  const Case cases[] = {
      {"pair of one variable", 0, 2, 2, UM_RC_BAD_CON_INDEX,
       "ERROR: Ulmora only allows a variable to appear once in a complementarity constraint.\n"
       "Variable 2 appears more than once.  Please reformulate.\n"},
      {"unknown type", 1, 0, 1, UM_RC_ILLEGAL_CALL,
       "ERROR: The current version of Ulmora only supports complementarity constraints\n"
       "       of type UM_CCTYPE_VAR (two non-negative variables). ccTypes[0] is\n"
       "       marked as an invalid type.\n"},
      {"negative second index", 0, 0, -4, UM_RC_BAD_CON_INDEX,
       "ERROR: A negative variable index was passed to UM_set_compcons().\n"
       "       indexComps2[0]=-4.\n"},
      {"first index too large", 0, 3, 0, UM_RC_BAD_CON_INDEX,
       "ERROR: Variable index passed to UM_set_compcons() is out of bounds.\n"
       "       indexComps1[0]=3 (must be less than 3).\n"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    UM_context* ctx = newModel(3, 0);
    // The single values are passed by address as arrays of length one, which is why the messages
    // speak of position 0.
    EXPECT_EQ(UM_set_compcons(ctx, 1, &tc.type, &tc.a, &tc.b), tc.rc);
    EXPECT_EQ(printed, tc.message);
    EXPECT_TRUE(usable(ctx));
    EXPECT_EQ(UM_free(&ctx), 0);
  }
}

// A missing array latches the context, whereas a bad value inside an array does not.
TEST(ApiCompCons, ArgumentErrorsLatch) {
  UM_context* ctx = newModel(3, 0);
  const int t = 0, a = 0;
  EXPECT_EQ(UM_set_compcons(ctx, 1, &t, &a, nullptr), UM_RC_NULL_POINTER);
  EXPECT_EQ(printed, "ERROR: Parameter indexComps2 passed to UM_set_compcons() is NULL.\n");
  EXPECT_FALSE(usable(ctx));
  EXPECT_EQ(UM_free(&ctx), 0);
}

TEST(ApiCompCons, PairSettersNeedPairs) {
  UM_context* ctx = newModel(3, 0);
  // Without pairs, a null array for all of them is accepted silently; the exact comparison below
  // would show any text printed here. Setting one pair's tolerance is an error that latches.
  EXPECT_EQ(UM_set_compcon_feastols_all(ctx, nullptr), 0);
  EXPECT_EQ(UM_set_compcon_feastol(ctx, 0, 1e-6), UM_RC_BAD_SIZE);
  EXPECT_EQ(printed,
            "ERROR: There are currently no complementarity constraints in the model.\n"
            "       First call UM_set_compcons() before calling UM_set_compcon_feastols().\n");
  EXPECT_FALSE(usable(ctx));
  EXPECT_EQ(UM_free(&ctx), 0);
}

TEST(ApiCompCons, PairSettersAfterPairs) {
  UM_context* ctx = newModel(4, 0);
  const int types[] = {0, 0};
  const int first[] = {0, 1};
  const int second[] = {2, 3};
  ASSERT_EQ(UM_set_compcons(ctx, 2, types, first, second), 0);
  // Every index is in range, but three entries exceed the two pairs in the model. The count alone
  // causes the refusal, even though pair 0 is listed twice.
  const int idx[] = {0, 1, 0};
  const double tols[] = {1e-6, 1e-6, 1e-6};
  EXPECT_EQ(UM_set_compcon_feastols(ctx, 3, idx, tols), UM_RC_BAD_SIZE);
  EXPECT_EQ(printed,
            "ERROR: The number of complementarity constraints passed to UM_set_compcon_feastols()\n"
            "       exceeds the number of complementarity constraints in the model.\n");
  EXPECT_EQ(UM_free(&ctx), 0);

  // A fresh context keeps the remaining checks independent of what the refusal above left behind.
  ctx = newModel(4, 0);
  ASSERT_EQ(UM_set_compcons(ctx, 2, types, first, second), 0);
  // Zero counts as non-positive, so it draws the warning but still returns 0.
  EXPECT_EQ(UM_set_compcon_scaling(ctx, 1, 0.0), 0);
  EXPECT_EQ(printed,
            "WARNING: ccScaleFactors[0] corresponding to complementarity constraint 1\n"
            "         is non-positive.  The default scaling will be used.\n");
  const char* names[] = {"c0", "c1"};
  EXPECT_EQ(UM_set_compcon_names_all(ctx, names), 0);
  printed.clear();
  EXPECT_EQ(UM_set_compcon_name(ctx, 2, "c2"), UM_RC_BAD_CON_INDEX);
  EXPECT_EQ(printed,
            "ERROR: Complementarity constraint index 2 outside of range.\n"
            "       The index should be less than 2 and non-negative.\n");
  EXPECT_EQ(UM_free(&ctx), 0);
}

TEST(ApiCompCons, OlderCallNeedsADefinedProblem) {
  // newModel would add variables and thereby define a problem, so this context is created and
  // given its callback by hand.
  UM_context* ctx = ULM_new();
  ASSERT_EQ(ULM_set_puts_callback(ctx, capture), 0);
  printed.clear();
  const int a = 0, b = 1;
  EXPECT_EQ(ULM_addcompcons(ctx, 1, &a, &b), UM_RC_ILLEGAL_CALL);
  EXPECT_EQ(printed, "ERROR: Cannot call ULM_addcompcons before ULM_init_problem.\n");
  EXPECT_EQ(ULM_free(&ctx), 0);

  ctx = newModel(2, 0);
  // Three pairs are too many for two variables. The arguments point at single ints, so the count
  // has to be rejected before the arrays are read.
  EXPECT_EQ(ULM_addcompcons(ctx, 3, &a, &b), UM_RC_BAD_CONSTRAINT);
  // With a count of zero, null arrays are accepted.
  EXPECT_EQ(ULM_addcompcons(ctx, 0, nullptr, nullptr), 0);
  EXPECT_EQ(ULM_addcompcons(ctx, 1, &a, &b), 0);
  // A variable already paired cannot join a later pair either.
  printed.clear();
  // The pair is given in reverse, so variable 1 is met first and is the one named in the message.
  EXPECT_EQ(ULM_addcompcons(ctx, 1, &b, &a), UM_RC_BAD_CON_INDEX);
  EXPECT_EQ(printed,
            "ERROR: Ulmora only allows a variable to appear once in a complementarity constraint.\n"
            "Variable 1 appears more than once.  Please reformulate.\n");
  int nCC = 0;
  EXPECT_EQ(UM_get_number_compcons(ctx, &nCC), 0);
  EXPECT_EQ(nCC, 1);
  EXPECT_EQ(UM_free(&ctx), 0);
}

TEST(ApiCompCons, OlderSetCallOnlyWhileThereAreNoPairs) {
  UM_context* ctx = newModel(4, 0);
  const int first[] = {0, 2};
  const int second[] = {1, 3};
  EXPECT_EQ(ULM_set_compcons(ctx, 1, first, second), 0);
  printed.clear();
  // Advancing both arrays by one selects the pair (2,3), whose variables are still free. The
  // refusal can therefore only come from the pair already set.
  EXPECT_EQ(ULM_set_compcons(ctx, 1, first + 1, second + 1), UM_RC_ILLEGAL_CALL);
  EXPECT_EQ(printed, "ERROR: Can only call ULM_set_compcons once to set all complementarities.\n");
  EXPECT_EQ(ULM_set_compcons(nullptr, 1, first, second), UM_RC_BAD_KCPTR);
  int nCC = 0;
  EXPECT_EQ(UM_get_number_compcons(ctx, &nCC), 0);
  EXPECT_EQ(nCC, 1);
  // Adding the very pair that the set call refused works, which shows that the refusal neither
  // latched nor claimed variables 2 and 3.
  EXPECT_EQ(ULM_addcompcons(ctx, 1, first + 1, second + 1), 0);
  EXPECT_EQ(UM_free(&ctx), 0);
}

TEST(ApiCompCons, FailedAdditionIsUndoneWhole) {
  UM_context* ctx = newModel(6, 0);
  const int a0 = 0, b0 = 1;
  ASSERT_EQ(ULM_addcompcons(ctx, 1, &a0, &b0), 0);
  // The second pair of the call is refused after the first was checked:
  // nothing of the call may stay behind.
  const int first[] = {2, 4};
  // The call offers (2,3), which is valid, and then (4,4), which pairs a variable with itself.
  const int bad[] = {3, 4};
  printed.clear();
  EXPECT_EQ(ULM_addcompcons(ctx, 2, first, bad), UM_RC_BAD_CON_INDEX);
  EXPECT_EQ(printed,
            "ERROR: Ulmora only allows a variable to appear once in a complementarity constraint.\n"
            "Variable 4 appears more than once.  Please reformulate.\n");
  const int good[] = {3, 5};
  // Succeeds only if the failed call released variables 2 and 3 again.
  EXPECT_EQ(ULM_addcompcons(ctx, 2, first, good), 0);
  int nCC = 0;
  EXPECT_EQ(UM_get_number_compcons(ctx, &nCC), 0);
  // One pair from the start plus two from the accepted call; a leftover from the failed one would
  // raise the count.
  EXPECT_EQ(nCC, 3);
  // The accepted call paired 2 with 3.
  const int again = 2, other = 4;
  EXPECT_EQ(ULM_addcompcons(ctx, 1, &again, &other), UM_RC_BAD_CON_INDEX);
  EXPECT_EQ(UM_free(&ctx), 0);
}

}  // namespace
