// Creation, release and the guard order of the model API, through the public
// header only.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ulmora.h"

namespace {

// Shared by all tests here, so it must be emptied before each exact comparison.
std::string printed;

// Appends because one message may arrive in several pieces.
int capture(const char* text, void*) {
  printed += text;
  return 0;
}

// A fresh model-API context whose messages land in `printed`.
UM_context* newModel() {
  // Uses EXPECT because the ASSERT macros can only be used in functions returning void. The older
  // interface's setter is used on purpose: it accepts a model context too.
  UM_context* ctx = nullptr;
  EXPECT_EQ(UM_new(&ctx), 0);
  EXPECT_EQ(ULM_set_puts_callback(ctx, capture), 0);
  // Drops whatever earlier contexts printed, so the caller starts from an empty text.
  printed.clear();
  return ctx;
}

TEST(ApiFrame, NewAndFree) {
  UM_context* ctx = nullptr;
  ASSERT_EQ(UM_new(&ctx), 0);
  ASSERT_NE(ctx, nullptr);
  // Starts at -1 so that the 0 read back must have been written by the getter.
  int n = -1;
  EXPECT_EQ(UM_get_number_vars(ctx, &n), 0);
  EXPECT_EQ(n, 0);
  // Takes the address of the handle and sets it to null. That is why a second release sees a null
  // handle and not a dangling one.
  EXPECT_EQ(UM_free(&ctx), 0);
  EXPECT_EQ(ctx, nullptr);
  // A released handle is refused without a word.
  testing::internal::CaptureStderr();
  EXPECT_EQ(UM_free(&ctx), UM_RC_BAD_KCPTR);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ApiFrame, NullHandleAddresses) {
  // Without a context there is no message routine to call, so the warning goes to stdout and has
  // to be captured there.
  testing::internal::CaptureStdout();
  EXPECT_EQ(UM_free(nullptr), UM_RC_BAD_KCPTR);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "WARNING: UM_free() was passed a NULL handle (pointer to pointer).\n");
  testing::internal::CaptureStdout();
  // Only the code is checked; the captured output is discarded.
  EXPECT_EQ(UM_new(nullptr), UM_RC_NULL_POINTER);
  testing::internal::GetCapturedStdout();
}

// A null handle is reported on stderr. The single-variable call reports the name of the list form,
// UM_set_var_lobnds.
TEST(ApiFrame, HandleCheckComesFirst) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(UM_set_var_lobnd(nullptr, 0, 1.0), UM_RC_BAD_KCPTR);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Fatal: UM_set_var_lobnds() passed NULL for ulmora context pointer.\n");
}

// Each case uses a part of the model that has not been added yet. The message names the missing
// step, and the refusal then blocks the context.
TEST(ApiFrame, CallOrderMessagesAndLatch) {
  struct Case {
    const char* name;
    std::function<int(UM_context*)> call;
    const char* message;
  };
  const Case cases[] = {
      {"variables", [](UM_context* c) { return UM_set_var_lobnd(c, 0, 1.0); },
       "ERROR: UM_add_var*() must be called before UM_set_var_lobnds().\n"},
      {"all form names itself", [](UM_context* c) { return UM_set_var_lobnds_all(c, nullptr); },
       "ERROR: UM_add_var*() must be called before UM_set_var_lobnds_all().\n"},
      {"constraints", [](UM_context* c) { return UM_set_con_upbnd(c, 0, 1.0); },
       "ERROR: UM_add_con*() must be called before UM_set_con_upbnds().\n"},
      {"residuals", [](UM_context* c) { return UM_add_rsd_constant(c, 0, 1.0); },
       "ERROR: UM_add_rsd*() must be called before UM_add_rsd_constants().\n"},
      {"pairs need variables",
       [](UM_context* c) {
         // Refers to variables 0 and 1, which do not exist; the missing variables are reported
         // rather than the bad indices.
         const int t = 0, a = 0, b = 1;
         return UM_set_compcons(c, 1, &t, &a, &b);
       },
       "ERROR: UM_add_var*() must be called before UM_set_compcons().\n"},
      {"getters check the order too",
       [](UM_context* c) {
         double v;
         return UM_get_var_lobnd(c, 0, &v);
       },
       "ERROR: UM_add_var*() must be called before UM_get_var_lobnds().\n"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Each case needs its own context, since the refusal it provokes latches it.
    UM_context* ctx = newModel();
    EXPECT_EQ(tc.call(ctx), UM_RC_ILLEGAL_CALL);
    // Compares the whole text, so an extra or repeated message fails as well.
    EXPECT_EQ(printed, tc.message);
    // Latched: every later call answers -515 and prints nothing.
    printed.clear();
    // Both of these calls would be valid on a new context; only the latch makes them fail.
    EXPECT_EQ(UM_add_vars(ctx, 2, nullptr), UM_RC_ILLEGAL_CALL);
    EXPECT_EQ(UM_set_obj_goal(ctx, 1), UM_RC_ILLEGAL_CALL);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(UM_free(&ctx), 0);
  }
}

// A context made by ULM_new takes a message routine but no model calls, and UM_free can still
// release it.
TEST(ApiFrame, OlderContextIsNoModel) {
  UM_context* ctx = ULM_new();
  ASSERT_NE(ctx, nullptr);
  ASSERT_EQ(ULM_set_puts_callback(ctx, capture), 0);
  printed.clear();
  EXPECT_EQ(UM_add_vars(ctx, 1, nullptr), UM_RC_ILLEGAL_CALL);
  EXPECT_EQ(printed, "ERROR: UM_new*() must be called before calling UM_add_vars().\n");
  EXPECT_EQ(UM_free(&ctx), 0);
}

TEST(ApiFrame, LatchComesBeforeCallOrder) {
  UM_context* ctx = newModel();
  // The first failure returns its own code and sets the latch that the next call runs into.
  EXPECT_EQ(UM_set_obj_goal(ctx, 7), UM_RC_BAD_OBJECTIVE);
  printed.clear();
  // Would fail the call-order check, but the latch answers first.
  EXPECT_EQ(UM_set_var_lobnd(ctx, 0, 1.0), UM_RC_ILLEGAL_CALL);
  EXPECT_EQ(printed, "");
  EXPECT_EQ(UM_free(&ctx), 0);
}

TEST(ApiFrame, CountsBeforeArrays) {
  UM_context* ctx = newModel();
  ASSERT_EQ(UM_add_vars(ctx, 2, nullptr), 0);
  // An empty list returns at once, whatever its arrays.
  EXPECT_EQ(UM_set_var_lobnds(ctx, 0, nullptr, nullptr), 0);
  EXPECT_EQ(printed, "");
  // The arrays are null here too, so BAD_SIZE shows that the count is checked first. Getting a
  // fresh message also shows that the empty list before it did not latch the context.
  EXPECT_EQ(UM_set_var_lobnds(ctx, -1, nullptr, nullptr), UM_RC_BAD_SIZE);
  EXPECT_EQ(printed, "ERROR: The number of variables passed to UM_set_var_lobnds() must be non-negative.\n");
  EXPECT_EQ(UM_free(&ctx), 0);
}

// Pointers are checked in argument order: a null index list is reported even when the values are
// null as well.
TEST(ApiFrame, NullArraysInOrder) {
  struct Case {
    const char* name;
    std::function<int(UM_context*)> call;
    const char* message;
  };
  const int idx[] = {0};
  const Case cases[] = {
      {"index list", [](UM_context* c) { return UM_set_var_upbnds(c, 1, nullptr, nullptr); },
       "ERROR: Parameter indexVars passed to UM_set_var_upbnds() is NULL.\n"},
      {"values", [&](UM_context* c) { return UM_set_var_upbnds(c, 1, idx, nullptr); },
       "ERROR: Parameter xUpBnds passed to UM_set_var_upbnds() is NULL.\n"},
      {"fixed bounds", [&](UM_context* c) { return UM_set_var_fxbnds(c, 1, idx, nullptr); },
       "ERROR: Parameter xFxBnds passed to UM_set_var_fxbnds() is NULL.\n"},
      {"both scalings", [&](UM_context* c) { return UM_set_var_scalings(c, 1, idx, nullptr, nullptr); },
       "ERROR: Both parameters xScaleFactors and xScaleCenters passed to UM_set_var_scalings() are NULL.\n"},
      {"all form", [](UM_context* c) { return UM_set_var_types_all(c, nullptr); },
       "ERROR: Parameter xTypes passed to UM_set_var_types() is NULL.\n"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    UM_context* ctx = newModel();
    // Needed to get past the call-order check, which would otherwise answer before the pointers
    // are looked at.
    ASSERT_EQ(UM_add_vars(ctx, 1, nullptr), 0);
    EXPECT_EQ(tc.call(ctx), UM_RC_NULL_POINTER);
    EXPECT_EQ(printed, tc.message);
    // A null array latches the context just as a call-order mistake does.
    EXPECT_EQ(UM_add_vars(ctx, 1, nullptr), UM_RC_ILLEGAL_CALL);
    EXPECT_EQ(UM_free(&ctx), 0);
  }
}

// Release is exempt from the latch; otherwise a failed context could not be given back.
TEST(ApiFrame, LatchedContextIsStillReleased) {
  UM_context* ctx = newModel();
  EXPECT_EQ(UM_add_vars(ctx, -3, nullptr), UM_RC_BAD_SIZE);
  EXPECT_EQ(printed, "ERROR: UM_add_vars given a bad problem size.\n");
  EXPECT_EQ(UM_free(&ctx), 0);
  EXPECT_EQ(ctx, nullptr);
}

}  // namespace
