// Variables through the public header: appending, bounds, types, settings and
// names.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "ulmora.h"

namespace {

// Shared by the whole file: capture appends to it and newModel empties it. A test that compares it
// right after newModel sees only the output of its own calls; one that compares it twice has to
// clear it in between.
std::string printed;

// Appends instead of assigning, so text passed in more than one call is still compared as a whole.
int capture(const char* text, void*) {
  printed += text;
  return 0;
}

// The caller owns the returned context and releases it with UM_free. The checks in here are EXPECT
// because gtest's ASSERT macros return without a value, which a function returning a pointer
// cannot do. With nV of 0, UM_add_vars is not called at all.
UM_context* newModel(int nV) {
  UM_context* ctx = nullptr;
  EXPECT_EQ(UM_new(&ctx), 0);
  EXPECT_EQ(ULM_set_puts_callback(ctx, capture), 0);
  if (nV > 0) {
    EXPECT_EQ(UM_add_vars(ctx, nV, nullptr), 0);
  }
  // Drops whatever the setup printed, so that tests can compare the text exactly.
  printed.clear();
  return ctx;
}

// True when ctx still accepts calls (is not latched).
bool usable(UM_context* ctx) { return UM_set_obj_goal(ctx, 0) == 0; }

// Indices run on from one call to the next: three variables take 0 to 2, the next two take 3 and
// 4, and the single one added at the end takes 5.
TEST(ApiVariables, IndicesAcrossCallsAndDefaults) {
  UM_context* ctx = newModel(0);
  int first[3] = {-1, -1, -1};
  int second[2] = {-1, -1};
  ASSERT_EQ(UM_add_vars(ctx, 3, first), 0);
  ASSERT_EQ(UM_add_vars(ctx, 2, second), 0);
  EXPECT_EQ(first[0], 0);
  EXPECT_EQ(first[2], 2);
  EXPECT_EQ(second[0], 3);
  EXPECT_EQ(second[1], 4);
  int n = 0;
  EXPECT_EQ(UM_get_number_vars(ctx, &n), 0);
  EXPECT_EQ(n, 5);

  double lo[5], up[5];
  // 9 is not the expected default, so each entry must have been written by the getter for the loop
  // below to pass.
  int types[5] = {9, 9, 9, 9, 9};
  ASSERT_EQ(UM_get_var_lobnds_all(ctx, lo), 0);
  ASSERT_EQ(UM_get_var_upbnds_all(ctx, up), 0);
  ASSERT_EQ(UM_get_var_types_all(ctx, types), 0);
  for (int j = 0; j < 5; ++j) {
    // An unset bound reads back as the largest finite double with its sign, not as IEEE infinity.
    // The setters refuse infinity, as UndefinedBoundsAreRefused shows.
    EXPECT_EQ(lo[j], -1.7976931348623157e308);
    EXPECT_EQ(up[j], 1.7976931348623157e308);
    EXPECT_EQ(types[j], 0);
  }
  int single = -1;
  EXPECT_EQ(UM_add_var(ctx, &single), 0);
  EXPECT_EQ(single, 5);
  EXPECT_EQ(UM_free(&ctx), 0);
}

TEST(ApiVariables, ZeroVariablesStillCount) {
  // newModel(0) adds nothing, so the call with a count of 0 below is the first UM_add_vars on this
  // context.
  UM_context* ctx = newModel(0);
  EXPECT_EQ(UM_add_vars(ctx, 0, nullptr), 0);
  // The call-order requirement is met: an empty list is accepted.
  EXPECT_EQ(UM_set_var_lobnds(ctx, 0, nullptr, nullptr), 0);
  EXPECT_EQ(printed, "");
  EXPECT_EQ(UM_free(&ctx), 0);
}

// Setting type 2 overwrites the bounds given earlier: -5 and 5 become 0 and 1.
TEST(ApiVariables, BinaryTypeSetsUnitBounds) {
  UM_context* ctx = newModel(1);
  ASSERT_EQ(UM_set_var_lobnd(ctx, 0, -5.0), 0);
  ASSERT_EQ(UM_set_var_upbnd(ctx, 0, 5.0), 0);
  ASSERT_EQ(UM_set_var_type(ctx, 0, 2), 0);
  double lo = 0, up = 0;
  ASSERT_EQ(UM_get_var_lobnd(ctx, 0, &lo), 0);
  ASSERT_EQ(UM_get_var_upbnd(ctx, 0, &up), 0);
  EXPECT_EQ(lo, 0.0);
  EXPECT_EQ(up, 1.0);
  // Leaving type 2 does not bring the earlier bounds back: the upper bound stays 1 and does not
  // return to 5.
  ASSERT_EQ(UM_set_var_type(ctx, 0, 1), 0);
  ASSERT_EQ(UM_get_var_upbnd(ctx, 0, &up), 0);
  EXPECT_EQ(up, 1.0);
  int type = -1;
  ASSERT_EQ(UM_get_var_type(ctx, 0, &type), 0);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(UM_free(&ctx), 0);
}

TEST(ApiVariables, FixedBoundSetsBothAndReadsLower) {
  UM_context* ctx = newModel(2);
  ASSERT_EQ(UM_set_var_fxbnd(ctx, 1, 3.5), 0);
  // All three start away from 3.5, so a getter that wrote nothing would fail the checks.
  double lo = 0, up = 0, fx = 0;
  ASSERT_EQ(UM_get_var_lobnd(ctx, 1, &lo), 0);
  ASSERT_EQ(UM_get_var_upbnd(ctx, 1, &up), 0);
  ASSERT_EQ(UM_get_var_fxbnd(ctx, 1, &fx), 0);
  EXPECT_EQ(lo, 3.5);
  EXPECT_EQ(up, 3.5);
  EXPECT_EQ(fx, 3.5);
  EXPECT_EQ(UM_free(&ctx), 0);
}

TEST(ApiVariables, UndefinedBoundsAreRefused) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::function<int(UM_context*)> call;
    // Also decides the check on the context: 0 means it must stay usable, any other code that it
    // must be latched.
    int rc;
    const char* message;
  };
  const Case cases[] = {
      {"lower NaN", [](UM_context* c) { return UM_set_var_lobnd(c, 1, std::nan("")); }, UM_RC_BAD_VAR_BOUNDS,
       "ERROR: The lower bound specified for variable index 1 is undefined.\n"},
      {"lower -inf", [&](UM_context* c) { return UM_set_var_lobnd(c, 0, -inf); }, UM_RC_BAD_VAR_BOUNDS,
       "ERROR: The lower bound specified for variable index 0 is undefined.\n"},
      {"upper +inf", [&](UM_context* c) { return UM_set_var_upbnd(c, 1, inf); }, UM_RC_BAD_VAR_BOUNDS,
       "ERROR: The upper bound specified for variable index 1 is undefined.\n"},
      {"fixed NaN", [](UM_context* c) { return UM_set_var_fxbnd(c, 0, std::nan("")); }, UM_RC_BAD_VAR_BOUNDS,
       "ERROR: The fixed bound specified for variable index 0 is undefined.\n"},
      {"largest double is no bound", [](UM_context* c) { return UM_set_var_lobnd(c, 0, -1.7976931348623157e308); },
       0, ""},
      {"bad type", [](UM_context* c) { return UM_set_var_type(c, 1, 3); }, UM_RC_BAD_VARIABLE,
       "ERROR: Bad value 3 for variable type (x[1]).\n"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Each case needs its own context, because a refusal latches it and later cases would then
    // fail for that reason instead of their own.
    UM_context* ctx = newModel(2);
    EXPECT_EQ(tc.call(ctx), tc.rc);
    EXPECT_EQ(printed, tc.message);
    EXPECT_EQ(usable(ctx), tc.rc == 0);
    EXPECT_EQ(UM_free(&ctx), 0);
  }
}

// The list 0, 7, 1 on five variables has its bad entry in the middle. The call returns the index
// error and latches the context.
TEST(ApiVariables, IndexOutOfRangeStopsTheList) {
  UM_context* ctx = newModel(5);
  const int idx[] = {0, 7, 1};
  const double lo[] = {-1.0, -2.0, -3.0};
  EXPECT_EQ(UM_set_var_lobnds(ctx, 3, idx, lo), UM_RC_BAD_VAR_INDEX);
  EXPECT_EQ(printed,
            "ERROR: Variable index 7 outside of range.\n"
            "       The index should be less than 5 and non-negative.\n");
  printed.clear();
  // Index and value are both valid here, so the refusal comes from the latched state alone. It
  // prints nothing.
  EXPECT_EQ(UM_set_var_lobnd(ctx, 0, 1.0), UM_RC_ILLEGAL_CALL);
  EXPECT_EQ(printed, "");
  EXPECT_EQ(UM_free(&ctx), 0);
}

// Bad values that do not stop the caller: the setter prints its message, returns 0 and leaves the
// context usable, even where the text starts with ERROR.
TEST(ApiVariables, SoftValuesWarnAndContinue) {
  struct Case {
    const char* name;
    std::function<int(UM_context*)> call;
    const char* message;
  };
  // Reversed on purpose, so that position in the list and variable index differ. A bad second
  // entry must be reported as [1] and as variable 0.
  const int two[] = {1, 0};
  const Case cases[] = {
      {"zero scale factor", [](UM_context* c) { return UM_set_var_scaling(c, 1, 0.0, 2.0); },
       "WARNING: xScaleFactors[0] corresponding to variable 1\n"
       "         is non-positive.  The default scaling will be used.\n"},
      {"negative factor in a list",
       [&](UM_context* c) {
         // The first factor is valid, so just the second one may be reported.
         const double f[] = {2.0, -2.0};
         return UM_set_var_scalings(c, 2, two, f, nullptr);
       },
       "WARNING: xScaleFactors[1] corresponding to variable 0\n"
       "         is non-positive.  The default scaling will be used.\n"},
      {"centres only", [&](UM_context* c) {
         const double ctr[] = {1.0, 2.0};
         return UM_set_var_scalings(c, 2, two, nullptr, ctr);
       },
       ""},
      {"infinite centre", [&](UM_context* c) {
         const double ctr[] = {1.0, HUGE_VAL};
         return UM_set_var_scalings(c, 2, two, nullptr, ctr);
       },
       "WARNING: xScaleCenters[1] corresponding to variable 0\n"
       "         is undefined.  The default scaling will be used.\n"},
      {"bad property", [](UM_context* c) { return UM_set_var_property(c, 1, 5); },
       "ERROR: A bad varProperties value was specified for variable 1.\n"
       "       This variable will use default properties.\n"},
      {"bad honorbnds", [&](UM_context* c) {
         // 1 is accepted for variable 1; 3 is the bad value, at position 1 and so for variable 0.
         const int h[] = {1, 3};
         return UM_set_var_honorbnds(c, 2, two, h);
       },
       "ERROR: A bad honorbnds value was specified for honorBnds[1] corresponding to variable 0.\n"
       "       This variable will be marked as UM_HONORBNDS_NO.\n"},
      {"undefined primal value", [](UM_context* c) { return UM_set_var_primal_init_value(c, 0, std::nan("")); },
       "WARNING: Initial primal value x[0] is undefined.\n"
       "         Skip initializing this variable.\n"},
      {"undefined dual value", [](UM_context* c) { return UM_set_var_dual_init_value(c, 1, std::nan("")); },
       "WARNING: Initial dual value corresponding to variable x[1] is undefined.\n"
       "         Skip initializing this dual variable.\n"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    UM_context* ctx = newModel(2);
    EXPECT_EQ(tc.call(ctx), 0);
    EXPECT_EQ(printed, tc.message);
    EXPECT_TRUE(usable(ctx));
    EXPECT_EQ(UM_free(&ctx), 0);
  }
}

TEST(ApiVariables, NamesAreCopiedAndFitTheirBuffer) {
  UM_context* ctx = newModel(3);
  std::string owned = "position";  // 8 characters
  // Variable 1 is left out so that the read of all names below meets one without a name.
  const int idx[] = {0, 2};
  const char* names[] = {owned.c_str(), "v"};
  ASSERT_EQ(UM_set_var_names(ctx, 2, idx, names), 0);
  // The new text has the same length and normally overwrites the same buffer, so a library that
  // had kept the pointer would answer with the x characters.
  owned.assign("xxxxxxxx");  // the library keeps its own copy

  // Eight characters and the terminator: the smallest buffer that fits. The next one is a byte
  // shorter and must be refused with its content untouched.
  char exact[9] = "";
  EXPECT_EQ(UM_get_var_name(ctx, 0, 9, exact), 0);
  EXPECT_STREQ(exact, "position");

  char small[8] = "unset";
  printed.clear();
  EXPECT_EQ(UM_get_var_name(ctx, 0, 8, small), UM_RC_BAD_SIZE);
  EXPECT_EQ(printed, "ERROR: Length of variable name position is greater than buffer size 8\n");
  EXPECT_STREQ(small, "unset");
  // A getter's refusal does not latch.
  EXPECT_TRUE(usable(ctx));

  // Variable 1 has no name: it answers with its generated one.
  char b0[16] = "", b1[16] = "keep", b2[16] = "";
  char* all[] = {b0, b1, b2};
  EXPECT_EQ(UM_get_var_names_all(ctx, 16, all), 0);
  EXPECT_STREQ(b0, "position");
  EXPECT_STREQ(b1, "X1");
  EXPECT_STREQ(b2, "v");
  EXPECT_EQ(UM_free(&ctx), 0);
}

// A variable without a name answers with X and its index. The second case shows that naming a
// constraint does not change this.
TEST(ApiVariables, NameGetterWithoutNames) {
  struct Case {
    const char* name;
    bool setConstraintName;
  };
  const Case cases[] = {{"no name at all", false}, {"only a constraint name", true}};
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    UM_context* ctx = newModel(2);
    if (tc.setConstraintName) {
      // The constraint has to exist before index 0 can be named.
      ASSERT_EQ(UM_add_cons(ctx, 1, nullptr), 0);
      ASSERT_EQ(UM_set_con_name(ctx, 0, "balance"), 0);
    }
    char b0[8] = "keep", b1[8] = "keep";
    char* out[] = {b0, b1};
    EXPECT_EQ(UM_get_var_names_all(ctx, 8, out), 0);
    EXPECT_STREQ(b0, "X0");
    EXPECT_STREQ(b1, "X1");
    EXPECT_EQ(UM_free(&ctx), 0);
  }
}

// A name survives the adding of more variables, and the added ones can be named afterwards.
TEST(ApiVariables, NamesFollowLaterVariables) {
  UM_context* ctx = newModel(1);
  ASSERT_EQ(UM_set_var_name(ctx, 0, "old"), 0);
  ASSERT_EQ(UM_add_vars(ctx, 2, nullptr), 0);
  char b0[8] = "", b1[8] = "keep", b2[8] = "keep";
  char* out[] = {b0, b1, b2};
  EXPECT_EQ(UM_get_var_names_all(ctx, 8, out), 0);
  EXPECT_STREQ(b0, "old");
  EXPECT_STREQ(b1, "X1");
  ASSERT_EQ(UM_set_var_name(ctx, 2, "new"), 0);
  EXPECT_EQ(UM_get_var_name(ctx, 2, 8, b2), 0);
  EXPECT_STREQ(b2, "new");
  EXPECT_EQ(UM_free(&ctx), 0);
}

// The first name is valid, so the message has to point at position 1 of the list.
TEST(ApiVariables, NullNameInAListIsRefused) {
  UM_context* ctx = newModel(2);
  const int idx[] = {0, 1};
  const char* names[] = {"a", nullptr};
  EXPECT_EQ(UM_set_var_names(ctx, 2, idx, names), UM_RC_NULL_POINTER);
  EXPECT_EQ(printed, "ERROR: Parameter xNames[1] passed to UM_set_var_names() is NULL.\n");
  EXPECT_EQ(UM_free(&ctx), 0);
}

TEST(ApiVariables, GetterCountAboveNIsRefusedWithoutLatch) {
  UM_context* ctx = newModel(2);
  // Every index is valid on its own; the repeated 0 makes the list longer than the two variables,
  // and the count alone causes the refusal.
  const int idx[] = {0, 1, 0};
  int types[3];
  EXPECT_EQ(UM_get_var_types(ctx, 3, idx, types), UM_RC_BAD_SIZE);
  EXPECT_EQ(printed, "ERROR: The number of variables passed to UM_get_var_types() must not exceed 2.\n");
  EXPECT_TRUE(usable(ctx));
  double lo;
  // The refused getter above left its message in the shared text.
  printed.clear();
  // Index 2 is the first one past the end. The setter latches on this same error code, while the
  // getter leaves the context usable.
  EXPECT_EQ(UM_get_var_lobnd(ctx, 2, &lo), UM_RC_BAD_VAR_INDEX);
  EXPECT_EQ(printed,
            "ERROR: Variable index 2 outside of range.\n"
            "       The index should be less than 2 and non-negative.\n");
  EXPECT_TRUE(usable(ctx));
  EXPECT_EQ(UM_free(&ctx), 0);
}

}  // namespace
