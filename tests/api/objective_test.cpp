// Objective settings, residuals and MIP settings through the public header.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "ulmora.h"

namespace {

// Each test drives a fresh context from newModel() through calls of the public header and compares
// both the return code and the exact text gathered in one shared string. newModel() empties that
// string, capture() appends to it, and usable() afterwards probes whether the context still takes
// calls. The refusal table expects an error to leave the context unusable, while the table of
// accepted settings expects it to stay usable even when a warning was printed. Because the string
// is shared, one context must be finished before the output of the next is judged.
std::string printed;

// Appends rather than assigns, so a message that arrives in several pieces is still compared as
// one text.
int capture(const char* text, void*) {
  printed += text;
  return 0;
}

// Uses EXPECT because the ASSERT macros need a void function. The caller owns the context and
// releases it with UM_free(). Clearing comes last, so nothing printed during the setup counts
// against a test.
UM_context* newModel() {
  UM_context* ctx = nullptr;
  EXPECT_EQ(UM_new(&ctx), 0);
  EXPECT_EQ(ULM_set_puts_callback(ctx, capture), 0);
  printed.clear();
  return ctx;
}

// Adding zero variables asks for no change to the model, so the return code alone tells whether
// the context still accepts calls.
bool usable(UM_context* ctx) { return UM_add_vars(ctx, 0, nullptr) == 0; }

TEST(ApiObjective, Refusals) {
  struct Case {
    const char* name;
    std::function<int(UM_context*)> call;
    int rc;
    const char* message;
  };
  const Case cases[] = {
      {"goal 2", [](UM_context* c) { return UM_set_obj_goal(c, 2); }, UM_RC_BAD_OBJECTIVE,
       "ERROR: Bad value for objective goal.\n"},
      {"property 128", [](UM_context* c) { return UM_set_obj_property(c, 128); }, UM_RC_BAD_OBJECTIVE,
       "ERROR: Bad value for parameter objProperty passed to UM_set_obj_property().\n"
       "       The value of objProperty should be less than 127 and non-negative.\n"},
      {"property -1", [](UM_context* c) { return UM_set_obj_property(c, -1); }, UM_RC_BAD_OBJECTIVE,
       "ERROR: Bad value for parameter objProperty passed to UM_set_obj_property().\n"
       "       The value of objProperty should be less than 127 and non-negative.\n"},
      {"undefined constant", [](UM_context* c) { return UM_add_obj_constant(c, std::nan("")); },
       UM_RC_BAD_OBJECTIVE, "ERROR: Objective constant passed to UM_add_obj_constant() is undefined.\n"},
      {"undefined scale factor", [](UM_context* c) { return UM_set_obj_scaling(c, HUGE_VAL); },
       UM_RC_BAD_OBJECTIVE, "ERROR: objScaleFactor is undefined.\n"},
      {"deleting the constant before a solve", [](UM_context* c) { return UM_del_obj_constant(c); },
       UM_RC_ILLEGAL_CALL,
       "ERROR: UM_del_obj_constant() can only be called to modify the existing problem\n"
       "       after an initial solve has been performed.\n"},
      {"changing the constant before a solve", [](UM_context* c) { return UM_chg_obj_constant(c, 1.0); },
       UM_RC_ILLEGAL_CALL,
       "ERROR: UM_chg_obj_constant() can only be called to modify the existing problem\n"
       "       after an initial solve has been performed.\n"},
      {"negative residual count", [](UM_context* c) { return UM_add_rsds(c, -1, nullptr); }, UM_RC_BAD_SIZE,
       "ERROR: UM_add_rsds given a bad problem size.\n"},
  };
  // Every case needs its own context, since a refused call spoils the one it was made on.
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    UM_context* ctx = newModel();
    EXPECT_EQ(tc.call(ctx), tc.rc);
    EXPECT_EQ(printed, tc.message);
    // The error sticks to the context: even an empty request fails after it, yet UM_free() must
    // still succeed.
    EXPECT_FALSE(usable(ctx));
    EXPECT_EQ(UM_free(&ctx), 0);
  }
}

TEST(ApiObjective, AcceptedSettings) {
  struct Case {
    const char* name;
    std::function<int(UM_context*)> call;
    const char* message;
  };
  // Property 127 is the accepted side of the boundary whose refused side, 128, stands in the table
  // above.
  const Case cases[] = {
      {"minimise", [](UM_context* c) { return UM_set_obj_goal(c, 0); }, ""},
      {"maximise", [](UM_context* c) { return UM_set_obj_goal(c, 1); }, ""},
      {"property 127", [](UM_context* c) { return UM_set_obj_property(c, 127); }, ""},
      {"zero scale factor", [](UM_context* c) { return UM_set_obj_scaling(c, 0.0); },
       "WARNING: objScaleFactor is non-positive.  The default scaling will be used.\n"},
      {"null name is ignored", [](UM_context* c) { return UM_set_obj_name(c, nullptr); }, ""},
      {"name", [](UM_context* c) { return UM_set_obj_name(c, "cost"); }, ""},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    UM_context* ctx = newModel();
    EXPECT_EQ(tc.call(ctx), 0);
    EXPECT_EQ(printed, tc.message);
    EXPECT_TRUE(usable(ctx));
    EXPECT_EQ(UM_free(&ctx), 0);
  }
}

TEST(ApiResiduals, AppendAndConstants) {
  UM_context* ctx = newModel();
  // The start value -1 is no valid index, so the checks below show that the calls really wrote
  // them: the pair gets 0 and 1, the single residual 2.
  int idx[3] = {-1, -1, -1};
  ASSERT_EQ(UM_add_rsds(ctx, 2, idx), 0);
  ASSERT_EQ(UM_add_rsd(ctx, &idx[2]), 0);
  EXPECT_EQ(idx[0], 0);
  EXPECT_EQ(idx[2], 2);
  int nR = 0;
  EXPECT_EQ(UM_get_number_rsds(ctx, &nR), 0);
  EXPECT_EQ(nR, 3);
  const double c[] = {1.0, 2.0, 3.0};
  EXPECT_EQ(UM_add_rsd_constants_all(ctx, c), 0);
  // With three residuals, 3 is the first index past the end. The failure spoils this context, so
  // the undefined constant below is tried on a new one.
  EXPECT_EQ(UM_add_rsd_constant(ctx, 3, 1.0), UM_RC_BAD_RSD_INDEX);
  EXPECT_EQ(printed,
            "ERROR: Residual index 3 outside of range.\n"
            "       The index should be less than 3 and non-negative.\n");
  EXPECT_FALSE(usable(ctx));
  EXPECT_EQ(UM_free(&ctx), 0);

  ctx = newModel();
  ASSERT_EQ(UM_add_rsds(ctx, 1, nullptr), 0);
  EXPECT_EQ(UM_add_rsd_constant(ctx, 0, std::nan("")), UM_RC_BAD_RSD);
  EXPECT_EQ(printed, "ERROR: constants[0] corresponding to residual 0 is undefined.\n");
  EXPECT_EQ(UM_free(&ctx), 0);
}

TEST(ApiMipSettings, StrategiesOnlyForIntegerVariables) {
  UM_context* ctx = newModel();
  // Variable 0 keeps its default type and only variable 1 is made integer, so the same call can be
  // seen both ignored and accepted.
  ASSERT_EQ(UM_add_vars(ctx, 2, nullptr), 0);
  ASSERT_EQ(UM_set_var_type(ctx, 1, 1), 0);
  EXPECT_EQ(UM_set_mip_intvar_strategy(ctx, 0, 1), 0);
  EXPECT_EQ(printed,
            "WARNING: Variable index 0 passed to UM_set_mip_intvar_strategies() does not\n"
            "         correspond to an integer variable, ignoring.\n");
  // From here to the next comparison only the undefined start value may print; the strategy for
  // variable 1 and the priorities must stay silent.
  printed.clear();
  EXPECT_EQ(UM_set_mip_intvar_strategy(ctx, 1, 2), 0);
  const int prio[] = {5, 5};
  EXPECT_EQ(UM_set_mip_branching_priorities_all(ctx, prio), 0);
  EXPECT_EQ(UM_set_mip_var_primal_init_value(ctx, 1, std::nan("")), 0);
  EXPECT_EQ(printed,
            "WARNING: Initial primal value x[1] is undefined.\n"
            "         Skip initializing this variable.\n");
  printed.clear();
  // Unlike the ignored settings above, an index equal to the number of variables is an error and
  // not a warning.
  EXPECT_EQ(UM_set_mip_branching_priority(ctx, 2, 1), UM_RC_BAD_VAR_INDEX);
  EXPECT_EQ(printed,
            "ERROR: Variable index 2 outside of range.\n"
            "       The index should be less than 2 and non-negative.\n");
  EXPECT_EQ(UM_free(&ctx), 0);
}

}  // namespace
