/*
 * Exercises the typed setters and getters, which address an option by number, together with the
 * reset to defaults. A setter call is followed by a look at the return code, at the field or its
 * getter, and often at the printed text. The rules that depend on state get most of the room: what
 * a solving or latched context refuses, how the old outlev affects the new one, and which defaults
 * differ by kind of context. Tests that need a context of their own create it with ULM_new or
 * ULM_new_puts_subproblem and free it themselves.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "api/context_lifecycle.h"
#include "core/alloc.h"
#include "core/context.h"
#include "support/capture.h"

namespace {

struct OptionParams : CapturedContextTest {

  // Reads through the public getter, not the field, and reports the id when the call fails. The
  // odd starting value would show a getter that returns 0 without writing.
  int getInt(int id) {
    int32_t v = -99999;
    EXPECT_EQ(ULM_get_int_param(ctx, id, &v), 0) << id;
    return v;
  }
};

}  // namespace

// Outlev is limited by its previous value as well as by its range: 9 becomes 6 when the old level
// is 2, but is stored as 9 when the old level is 0.
TEST_F(OptionParams, IntSetterStoresAndClamps) {
  struct Case {
    const char* name;
    int id;
    // Applied to ids 1015 and 1016 alone; the other cases start from the state after the reset.
    int before;  // value set first (by field), or INT32_MIN for the default
    int value;
    int stored;  // read back through the getter
    // Differs from id where two ids lead to one option: a value set through 3001 is read back
    // through 1133, and one set through 1137 through 3005.
    int readId;
  };
  const Case cases[] = {
      {"outlev -3 stores 0", 1015, 2, -3, 0, 1015},
      {"outlev 2 to 9 stores 6", 1015, 2, 9, 6, 1015},
      {"outlev 0 to 9 stores 9", 1015, 0, 9, 9, 1015},
      {"outlev 0 to 4 stores 4", 1015, 0, 4, 4, 1015},
      {"outmode 5 stores 2", 1016, 0, 5, 2, 1016},
      {"outmode -1 stores 0", 1016, 1, -1, 0, 1016},
      {"3001 sets numthreads", 3001, -1, 4, 4, 1133},
      {"1137 reads as 3005", 1137, 0, 3, 3, 3005},
      {"4007 sets mip_cut_strategy", 4007, -1, 2, 2, 4007},
      {"out of range values are stored as given", 1038, 10, 500, 500, 1038},
      {"act_qpalg", 1092, 0, 5, 5, 1092},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ULM_reset_params_to_defaults(ctx);
    // Set the starting value through its own id without the outlev rules.
    if (c.id == 1015) ctx->outlev = c.before;
    if (c.id == 1016) ctx->outmode = c.before;
    cap.text.clear();
    EXPECT_EQ(ULM_set_int_param(ctx, c.id, c.value), 0);
    EXPECT_EQ(getInt(c.readId), c.stored);
    // Even a changed or out-of-range value, such as 9 for outlev or 500 for 1038, is taken without
    // a message. The file reader, by contrast, rejects out-of-range numbers and prints why.
    EXPECT_EQ(cap.text, "");
  }
  // 4007 is the field the table lists as mip_cut_strategy.
  EXPECT_EQ(ULM_set_int_param(ctx, 4007, 1), 0);
  EXPECT_EQ(ctx->mip_cut_strategy, 1);
}

// Table ids and typed ids are different numbers for some options: 3007 names mip_cut_strategy in
// the table, but the typed calls know it as 4007. An id also has to match the type of the call, so
// the int setter does not know a double option.
TEST_F(OptionParams, UnknownAndSpecialIds) {
  struct Case {
    const char* name;
    int (*call)(UM_context*);
    int rc;
    const char* printed;
  };
  // Retired and deprecated differ in effect. Setting the retired 1018 prints a warning and fails,
  // while the deprecated 2022 prints a similar warning and still stores its value.
  const Case cases[] = {
      {"int setter, table id 3007", [](UM_context* c) { return ULM_set_int_param(c, 3007, 1); }, UM_RC_BAD_PARAMINPUT,
       "ULM_set_int_param() Unknown parameter 3007\n"},
      {"double setter on an int option", [](UM_context* c) { return ULM_set_double_param(c, 1015, 1.0); },
       UM_RC_BAD_PARAMINPUT, "ULM_set_double_param() Unknown parameter 1015\n"},
      {"int setter on a double option", [](UM_context* c) { return ULM_set_int_param(c, 1022, 1); },
       UM_RC_BAD_PARAMINPUT, "ULM_set_int_param() Unknown parameter 1022\n"},
      {"field-less table row", [](UM_context* c) { return ULM_set_double_param(c, 2024, 5.0); }, UM_RC_BAD_PARAMINPUT,
       "ULM_set_double_param() Unknown parameter 2024\n"},
      {"int getter of 999",
       [](UM_context* c) {
         int32_t v = 0;
         return ULM_get_int_param(c, 999, &v);
       },
       UM_RC_BAD_PARAMINPUT, "ULM_get_int_param() Unknown parameter 999\n"},
      {"double getter of a string option",
       [](UM_context* c) {
         double v = 0;
         return ULM_get_double_param(c, 1105, &v);
       },
       UM_RC_BAD_PARAMINPUT, "ULM_get_double_param() Unknown parameter 1105\n"},
      {"retired shiftinit", [](UM_context* c) { return ULM_set_int_param(c, 1018, 1); }, UM_RC_BAD_PARAMINPUT,
       "WARNING:  Option 'shiftinit' deprecated, please use 'honorbnds'.\n"},
      {"deprecated mip_heuristic is stored", [](UM_context* c) { return ULM_set_int_param(c, 2022, 3); }, 0,
       "WARNING:  Option 'mip_heuristic' deprecated, please use 'mip_heuristic_strategy'.\n"},
      {"999 is set by id", [](UM_context* c) { return ULM_set_int_param(c, 999, 1); }, 0, ""},
  };
  // There is no reset between the cases, because the values stored by the last two are checked
  // after the loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cap.text.clear();
    EXPECT_EQ(c.call(ctx), c.rc);
    EXPECT_EQ(cap.text, c.printed);
  }
  EXPECT_EQ(ctx->mip_heuristic, 3);
  EXPECT_EQ(ctx->ms_complete_after_two, 1);

  int32_t v = 7;
  EXPECT_EQ(ULM_get_int_param(ctx, 1018, &v), UM_RC_BAD_PARAMINPUT);
  // The getter overwrites the 7 with -1 although it fails, so a caller cannot count on its
  // variable being left alone.
  EXPECT_EQ(v, -1);
  EXPECT_EQ(ULM_get_int_param(ctx, 1015, nullptr), UM_RC_NULL_POINTER);
  double d = 0;
  EXPECT_EQ(ULM_get_double_param(ctx, 1022, nullptr), UM_RC_NULL_POINTER);
  EXPECT_EQ(ULM_set_double_param(ctx, 1022, 1e-4), 0);
  EXPECT_EQ(ULM_get_double_param(ctx, 1022, &d), 0);
  EXPECT_EQ(d, 1e-4);
}

TEST_F(OptionParams, SettersRefuseWhileSolving) {
  ctx->solving = 1;
  cap.text.clear();
  EXPECT_EQ(ULM_set_int_param(ctx, 1015, 3), UM_RC_ILLEGAL_CALL);
  EXPECT_EQ(ULM_set_double_param(ctx, 1022, 0.5), UM_RC_ILLEGAL_CALL);
  EXPECT_EQ(ULM_set_char_param(ctx, 1105, "x.log"), UM_RC_ILLEGAL_CALL);
  // The refusals appear in call order, one line per setter, each naming the function that was
  // called.
  EXPECT_EQ(cap.text,
            "WARNING: Cannot call ULM_set_int_param while solving.\n"
            "WARNING: Cannot call ULM_set_double_param while solving.\n"
            "WARNING: Cannot call ULM_set_char_param while solving.\n");
  // The three fields still hold their defaults, so the refusal comes before anything is stored.
  EXPECT_EQ(ctx->outlev, 2);
  EXPECT_EQ(ctx->feastol, 1e-6);
  EXPECT_EQ(ctx->outname, nullptr);
  // Getters still answer.
  EXPECT_EQ(getInt(1015), 2);

  // A multistart sub-solve context is set up by its parent while solving.
  ctx->isMultistartSubproblem = 1;
  // Solving is still 1 here; the sub-problem flag alone lifts the refusal.
  EXPECT_EQ(ULM_set_int_param(ctx, 1015, 3), 0);
  EXPECT_EQ(ctx->outlev, 3);
  ctx->solving = 0;
}

// The latch refuses like a running solve does but prints nothing, and getters go on answering.
TEST_F(OptionParams, LatchedContextRefusesSilently) {
  ctx->illegalCallLatch = 1;
  cap.text.clear();
  EXPECT_EQ(ULM_set_int_param(ctx, 1015, 3), UM_RC_ILLEGAL_CALL);
  EXPECT_EQ(ULM_set_double_param(ctx, 1022, 0.5), UM_RC_ILLEGAL_CALL);
  EXPECT_EQ(ULM_set_char_param(ctx, 1105, "x.log"), UM_RC_ILLEGAL_CALL);
  EXPECT_EQ(cap.text, "");
  EXPECT_EQ(getInt(1015), 2);
}

TEST_F(OptionParams, BadHandles) {
  int32_t v = 0;
  double d = 0;
  EXPECT_EQ(ULM_set_int_param(nullptr, 1015, 1), UM_RC_BAD_KCPTR);
  EXPECT_EQ(ULM_set_double_param(nullptr, 1022, 1.0), UM_RC_BAD_KCPTR);
  EXPECT_EQ(ULM_get_int_param(nullptr, 1015, &v), UM_RC_BAD_KCPTR);
  EXPECT_EQ(ULM_get_double_param(nullptr, 1022, &d), UM_RC_BAD_KCPTR);
  // The string setter checks its handle like its twins instead of crashing.
  EXPECT_EQ(ULM_set_char_param(nullptr, 1105, "x.log"), UM_RC_BAD_KCPTR);
  EXPECT_EQ(ULM_reset_params_to_defaults(nullptr), UM_RC_BAD_KCPTR);
  // Not null, but 256 zero bytes that are no context. The handle check has to judge by the content
  // it finds there, not just by the pointer.
  int32_t notAContext[64] = {0};
  EXPECT_EQ(ULM_set_char_param(reinterpret_cast<UM_context*>(notAContext), 1105, "x.log"), UM_RC_BAD_KCPTR);
}

TEST_F(OptionParams, StringSetter) {
  EXPECT_EQ(ULM_set_char_param(ctx, 1105, "first.log"), 0);
  EXPECT_STREQ(ctx->outname, "first.log");
  EXPECT_EQ(ULM_set_char_param(ctx, 1105, "second.log"), 0);
  EXPECT_STREQ(ctx->outname, "second.log");
  // An empty or null value is refused with -1 and the earlier name stays, as the check two lines
  // down shows.
  EXPECT_EQ(ULM_set_char_param(ctx, 1105, ""), -1);
  EXPECT_EQ(ULM_set_char_param(ctx, 1105, nullptr), -1);
  EXPECT_STREQ(ctx->outname, "second.log");

  // An id that is no string option for the typed setter gives -2, whether it is a table id like
  // 3009 or an int option like 1015.
  EXPECT_EQ(ULM_set_char_param(ctx, 3009, "s.json"), -2);  // table id, not a typed id
  EXPECT_EQ(ULM_set_char_param(ctx, 1015, "2"), -2);
  EXPECT_EQ(ULM_set_char_param(ctx, 4009, "s.json"), 0);
  EXPECT_STREQ(ctx->out_jsonname, "s.json");

  // Set by hand to stand for a library already in use; naming another one has to clear the mark.
  ctx->blasLoaded = 1;
  EXPECT_EQ(ULM_set_char_param(ctx, 1045, "libmyblas.so"), 0);
  EXPECT_STREQ(ctx->blasoptionlib, "libmyblas.so");
  EXPECT_EQ(ctx->blasLoaded, 0);

  // A failed copy leaves the option unset and the context usable.
  ulm_test_fail_allocation(ctx, 1);
  EXPECT_EQ(ULM_set_char_param(ctx, 1105, "third.log"), UM_RC_OUT_OF_MEMORY);
  // The old "second.log" is gone too: the option ends up unset, not back at its earlier value.
  EXPECT_EQ(ctx->outname, nullptr);
  EXPECT_EQ(ULM_set_char_param(ctx, 1105, "fourth.log"), 0);
  EXPECT_STREQ(ctx->outname, "fourth.log");
}

TEST_F(OptionParams, OutdirIsValidated) {
  // A writable array, since mkdtemp replaces the X characters in place.
  char dir[] = "/tmp/ulmora_outdir_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  EXPECT_EQ(ULM_set_char_param(ctx, 1047, dir), 0);
  // The stored directory gets a closing slash that the caller did not pass.
  EXPECT_EQ(std::string(ctx->outdir), std::string(dir) + "/");

  cap.text.clear();
  // An unknown directory is no error for the caller: the call returns 0, prints a warning and
  // leaves outdir unset instead of keeping the previous one.
  EXPECT_EQ(ULM_set_char_param(ctx, 1047, "/nonexistent/ulmora/dir"), 0);
  EXPECT_EQ(ctx->outdir, nullptr);
  EXPECT_NE(cap.text.find("WARNING: Could not find outdir '/nonexistent/ulmora/dir'."), std::string::npos);
  rmdir(dir);
}

TEST(OptionParamsLog, SwitchingOutputOnOpensTheLog) {
  char dir[] = "/tmp/ulmora_log_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  UM_context* ctx = ULM_new();
  ASSERT_NE(ctx, nullptr);
  // Comes first so that the log lands in the temporary directory.
  ASSERT_EQ(ULM_set_char_param(ctx, 1047, dir), 0);
  // With outlev at 0, the later switch of outmode opens no log; the file appears once outlev rises
  // to 4.
  ASSERT_EQ(ULM_set_int_param(ctx, 1015, 0), 0);
  ASSERT_EQ(ULM_set_int_param(ctx, 1016, 1), 0);
  EXPECT_EQ(ctx->logFile, nullptr);  // nothing is printed at outlev 0
  ASSERT_EQ(ULM_set_int_param(ctx, 1015, 4), 0);
  EXPECT_NE(ctx->logFile, nullptr);
  EXPECT_EQ(ctx->outlev, 4);
  EXPECT_EQ(ULM_free(&ctx), 0);
  const std::string log = std::string(dir) + "/ulmora.log";
  EXPECT_EQ(access(log.c_str(), F_OK), 0);
  // The log has to go before the directory, because rmdir removes only an empty one.
  unlink(log.c_str());
  rmdir(dir);
}

// Sets options of all three types, plus the two fields that a reset passes over.
TEST_F(OptionParams, ResetRestoresDefaults) {
  ULM_set_int_param(ctx, 1015, 5);
  ULM_set_double_param(ctx, 1022, 0.5);
  ULM_set_char_param(ctx, 1106, "s.csv");
  ULM_set_int_param(ctx, 1092, 3);  // act_qpalg
  ULM_set_int_param(ctx, 999, 1);
  EXPECT_EQ(ULM_reset_params_to_defaults(ctx), 0);
  EXPECT_EQ(ctx->outlev, 2);
  EXPECT_EQ(ctx->feastol, 1e-6);
  EXPECT_EQ(ctx->out_csvname, nullptr);
  // Two fields keep their values.
  EXPECT_EQ(ctx->act_qpalg, 3);
  EXPECT_EQ(ctx->ms_complete_after_two, 1);

  ctx->solving = 1;
  cap.text.clear();
  EXPECT_EQ(ULM_reset_params_to_defaults(ctx), UM_RC_ILLEGAL_CALL);
  EXPECT_EQ(cap.text, "WARNING: Cannot call ULM_reset_params_to_defaults while solving.\n");
  ctx->solving = 0;
}

TEST(OptionDefaults, FeastolabsDependsOnTheContext) {
  UM_context* app = ULM_new();
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->feastolabs, 1e-3);
  EXPECT_EQ(app->act_qpalg, 0);
  EXPECT_EQ(ULM_free(&app), 0);
  // These kinds start with the tighter 1e-6, while kind 2 gets the 1e-3 of a context made by
  // ULM_new.
  for (int kind : {1, 8, 9}) {
    SCOPED_TRACE(kind);
    UM_context* node = ULM_new_puts_subproblem(nullptr, nullptr, kind);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->feastolabs, 1e-6);
    EXPECT_EQ(ULM_free(&node), 0);
  }
  UM_context* ms = ULM_new_puts_subproblem(nullptr, nullptr, 2);
  ASSERT_NE(ms, nullptr);
  EXPECT_EQ(ms->feastolabs, 1e-3);
  EXPECT_EQ(ULM_free(&ms), 0);
}
