/*
 * Exercises setting and reading options by their text names, through the character, integer,
 * double and generic numeric setters and the integer and double getters. The tests call these on
 * the fixture's ctx, then compare return codes, the context fields the names lead to, and the text
 * collected in cap. That text grows from call to call, so a test clears it before it compares the
 * output of a later call. Some state, such as the solving flag, is written straight into ctx to
 * put it in the condition under test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "core/context.h"
#include "options/temp_files.h"
#include "support/capture.h"

namespace {

struct ByName : CapturedContextTest {
};

}  // namespace

TEST_F(ByName, TextSetter) {
  EXPECT_EQ(ULM_set_char_param_by_name(ctx, "maxit", "100"), 0);
  EXPECT_EQ(ctx->maxit, 100);
  EXPECT_EQ(cap.text, "");

  // Text that doesn't begin with a number is refused with 1, and the field keeps the 100 stored by
  // the call above.
  EXPECT_EQ(ULM_set_char_param_by_name(ctx, "maxit", "abc"), 1);
  EXPECT_EQ(cap.text,
            "ULM_set_param detects bad option value 'abc' for option 'maxit'.\n"
            "The value for this option setting should be a simple number.\n");
  EXPECT_EQ(ctx->maxit, 100);

  // The value is one token: a string takes it whole, a number its start.
  EXPECT_EQ(ULM_set_char_param_by_name(ctx, "OUT_CSVNAME", "my  summary.csv"), 0);
  // The two blanks survive, so the value isn't split and joined again. The upper-case name also
  // shows that letter case doesn't matter.
  EXPECT_STREQ(ctx->out_csvname, "my  summary.csv");
  // The leading blank is skipped, 42 is read, and the rest of the text is ignored without an
  // error.
  EXPECT_EQ(ULM_set_char_param_by_name(ctx, "maxit", " 42 and more"), 0);
  EXPECT_EQ(ctx->maxit, 42);
  // Some integer options also take words: lbfgs is stored as 6.
  EXPECT_EQ(ULM_set_char_param_by_name(ctx, "hessopt", "lbfgs"), 0);
  EXPECT_EQ(ctx->hessopt, 6);

  cap.text.clear();
  EXPECT_EQ(ULM_set_char_param_by_name(ctx, "bogus", "1"), 1);
  EXPECT_EQ(cap.text, "UM_set_param found unknown token 'bogus'\n");
  cap.text.clear();
  // A double option reports a bad value in other words than the integer option above, and the line
  // number in the text is -1 for a call by name.
  EXPECT_EQ(ULM_set_char_param_by_name(ctx, "feastol", "x"), 1);
  EXPECT_EQ(cap.text, "Required numerical parameter not understood for feastol, line -1\n");
}

TEST_F(ByName, IntSetter) {
  // An out-of-range value is refused, not clamped: 7 is above the maximum of 6, so outlev stays at
  // 2 instead of becoming 6.
  EXPECT_EQ(ULM_set_int_param_by_name(ctx, "outlev", 7), 1);
  EXPECT_EQ(cap.text, "ULM_set_param finds value 7 for 'outlev' out of range (maximum is 6)\n");
  EXPECT_EQ(ctx->outlev, 2);
  // Double names take the number too.
  EXPECT_EQ(ULM_set_int_param_by_name(ctx, "feastol", 1), 0);
  EXPECT_EQ(ctx->feastol, 1.0);
  EXPECT_EQ(ULM_set_int_param_by_name(ctx, "bar_murule", 3), 0);
  EXPECT_EQ(ctx->bar_murule, 3);
}

TEST_F(ByName, NumericSetters) {
  // For an integer option the generic setter drops the fraction: 2.9 is stored as 2, not rounded
  // to 3.
  EXPECT_EQ(ULM_set_param_by_name(ctx, "algorithm", 2.9), 0);
  EXPECT_EQ(ctx->algorithm, 2);
  EXPECT_EQ(ULM_set_param_by_name(ctx, "opttol", 2.5e-7), 0);
  EXPECT_EQ(ctx->opttol, 2.5e-7);
  // 1e12 doesn't fit in 32 bits. Casting such a double straight to int32_t is undefined in C++, so
  // the value has to be limited before the conversion.
  EXPECT_EQ(ULM_set_param_by_name(ctx, "maxit", 1e12), 0);  // saturates
  EXPECT_EQ(ctx->maxit, 2147483647);

  cap.text.clear();
  // A deprecated name still works here: the value lands in numthreads, and the warning tells the
  // user which name to use.
  EXPECT_EQ(ULM_set_param_by_name(ctx, "par_numthreads", 4.0), 0);
  EXPECT_EQ(ctx->numthreads, 4);
  EXPECT_EQ(cap.text, "WARNING:  Option 'par_numthreads' deprecated, please use 'numthreads'.\n");

  cap.text.clear();
  EXPECT_EQ(ULM_set_double_param_by_name(ctx, "mip_integral_gap_abs", 0.25), 0);
  EXPECT_EQ(ctx->mip_opt_gap_abs, 0.25);
  EXPECT_EQ(cap.text, "WARNING:  Option 'mip_integral_gap_abs' deprecated, please use 'mip_opt_gap_abs'.\n");

  // No range check when set: the check before the solve reports it.
  EXPECT_EQ(ULM_set_double_param_by_name(ctx, "Feastol_Abs", -3.0), 0);
  // The negative tolerance is stored as given, and the mixed-case name finds the same option.
  EXPECT_EQ(ctx->feastolabs, -3.0);
  EXPECT_EQ(ULM_set_double_param_by_name(ctx, "pivot", 0.25), 0);
  EXPECT_EQ(ctx->linsolver_pivottol, 0.25);
}

TEST_F(ByName, Getters) {
  // Writing the field directly tests the getter apart from the setters; the option name maxcgit
  // leads to the field cg_maxit.
  ctx->cg_maxit = 17;
  int32_t i = -1;
  EXPECT_EQ(ULM_get_int_param_by_name(ctx, "maxcgit", &i), 0);
  EXPECT_EQ(i, 17);
  EXPECT_EQ(cap.text, "");
  ctx->numthreads = 5;
  EXPECT_EQ(ULM_get_int_param_by_name(ctx, "par_numthreads", &i), 0);
  EXPECT_EQ(i, 5);
  EXPECT_EQ(cap.text, "WARNING:  Option 'par_numthreads' deprecated, please use 'numthreads'.\n");
  // The start value differs from the expected 0.001, so the check passes only if the getter writes
  // its output.
  double d = -1.0;
  EXPECT_EQ(ULM_get_double_param_by_name(ctx, "opttolabs", &d), 0);
  EXPECT_EQ(d, 0.001);
}

// Goes through the refusals row by row and compares the whole printed text, so a call that should
// fail silently must leave it empty. The retired names direct and iprint are refused after their
// warning, unlike par_numthreads, which warns and succeeds.
TEST_F(ByName, NamesEachCallRefuses) {
  struct Case {
    const char* name;
    std::function<int(UM_context*)> call;
    int rc;
    const char* message;  // everything the call prints
  };
  // The getter rows capture these by reference, so they must be declared before the table and
  // outlive it.
  int32_t i = 0;
  double d = 0.0;
  const Case cases[] = {
      {"set_param: a string option", [](UM_context* c) { return ULM_set_param_by_name(c, "outdir", 1.0); },
       UM_RC_BAD_PARAMINPUT, ""},
      {"set_param: unknown", [](UM_context* c) { return ULM_set_param_by_name(c, "bogus", 1.0); },
       UM_RC_BAD_PARAMINPUT, ""},
      {"set_param: retired", [](UM_context* c) { return ULM_set_param_by_name(c, "direct", 1.0); }, UM_RC_BAD_PARAMINPUT,
       "WARNING:  Option 'direct' deprecated, please use 'algorithm'.\n"},
      {"set_param: outside its table", [](UM_context* c) { return ULM_set_param_by_name(c, "lpsolver", 2.0); },
       UM_RC_BAD_PARAMINPUT, ""},
      {"set_double: an integer option", [](UM_context* c) { return ULM_set_double_param_by_name(c, "maxit", 1.0); },
       UM_RC_BAD_PARAMINPUT, ""},
      {"set_double: unknown", [](UM_context* c) { return ULM_set_double_param_by_name(c, "bogus", 1.0); },
       UM_RC_BAD_PARAMINPUT, ""},
      {"get_int: unknown", [&](UM_context* c) { return ULM_get_int_param_by_name(c, "bogus", &i); },
       UM_RC_BAD_PARAMINPUT, ""},
      {"get_int: retired", [&](UM_context* c) { return ULM_get_int_param_by_name(c, "iprint", &i); },
       UM_RC_BAD_PARAMINPUT, "WARNING:  Option 'iprint' deprecated, please use 'outlev'.\n"},
      {"get_int: a double option", [&](UM_context* c) { return ULM_get_int_param_by_name(c, "feastol", &i); },
       UM_RC_BAD_PARAMINPUT, ""},
      {"get_double: unknown", [&](UM_context* c) { return ULM_get_double_param_by_name(c, "bogus", &d); },
       UM_RC_BAD_PARAMINPUT, ""},
      {"null name", [](UM_context* c) { return ULM_set_char_param_by_name(c, nullptr, "1"); }, UM_RC_NULL_POINTER,
       "ERROR: Parameter name passed to ULM_set_char_param_by_name() is NULL.\n"},
      {"null value", [](UM_context* c) { return ULM_set_char_param_by_name(c, "maxit", nullptr); }, UM_RC_NULL_POINTER,
       "ERROR: Parameter value passed to ULM_set_char_param_by_name() is NULL.\n"},
      {"null name of int", [](UM_context* c) { return ULM_set_int_param_by_name(c, nullptr, 1); }, UM_RC_NULL_POINTER,
       "ERROR: Parameter name passed to ULM_set_int_param_by_name() is NULL.\n"},
      {"null name of double", [](UM_context* c) { return ULM_set_double_param_by_name(c, nullptr, 1); },
       UM_RC_NULL_POINTER, "ERROR: Parameter name passed to ULM_set_double_param_by_name() is NULL.\n"},
      {"null name of set_param", [](UM_context* c) { return ULM_set_param_by_name(c, nullptr, 1); }, UM_RC_NULL_POINTER,
       "ERROR: Parameter name passed to ULM_set_param_by_name() is NULL.\n"},
      {"null output of get_int", [](UM_context* c) { return ULM_get_int_param_by_name(c, "maxit", nullptr); },
       UM_RC_NULL_POINTER, "ERROR: Parameter value passed to ULM_get_int_param_by_name() is NULL.\n"},
      {"null output of get_double", [](UM_context* c) { return ULM_get_double_param_by_name(c, "opttol", nullptr); },
       UM_RC_NULL_POINTER, "ERROR: Parameter value passed to ULM_get_double_param_by_name() is NULL.\n"},
      {"null handle", [](UM_context*) { return ULM_set_param_by_name(nullptr, "maxit", 1); }, UM_RC_BAD_KCPTR, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    i = 77;
    d = 77.0;
    // Without this, the text of earlier rows would be compared too.
    cap.text.clear();
    EXPECT_EQ(c.call(ctx), c.rc);
    EXPECT_EQ(cap.text, c.message);
  }
  // The getters clear their output first.
  i = 77;
  // 77 is neither output's expected value, so finding 0 below proves that a failing getter still
  // writes.
  d = 77.0;
  EXPECT_EQ(ULM_get_int_param_by_name(ctx, "bogus", &i), UM_RC_BAD_PARAMINPUT);
  EXPECT_EQ(ULM_get_double_param_by_name(ctx, "bogus", &d), UM_RC_BAD_PARAMINPUT);
  EXPECT_EQ(i, 0);
  EXPECT_EQ(d, 0.0);
  // Refused calls must not store anything: the rows that passed 1.0 for maxit and direct would
  // show up here.
  EXPECT_EQ(ctx->maxit, 0);
  EXPECT_EQ(ctx->algorithm, 0);
}

TEST_F(ByName, RefusedWhileSolvingButGettersAnswer) {
  // Stands in for a running solve, during which setters must not change options.
  ctx->solving = 1;
  EXPECT_EQ(ULM_set_char_param_by_name(ctx, "maxit", "5"), UM_RC_ILLEGAL_CALL);
  EXPECT_EQ(ULM_set_int_param_by_name(ctx, "maxit", 5), UM_RC_ILLEGAL_CALL);
  EXPECT_EQ(ULM_set_double_param_by_name(ctx, "opttol", 5), UM_RC_ILLEGAL_CALL);
  EXPECT_EQ(ULM_set_param_by_name(ctx, "maxit", 5), UM_RC_ILLEGAL_CALL);
  // The last line names the integer setter although the generic one was called: for an integer
  // option such as maxit, the refusal is reported under that name.
  EXPECT_EQ(cap.text,
            "WARNING: Cannot call ULM_set_char_param_by_name while solving.\n"
            "WARNING: Cannot call ULM_set_int_param_by_name while solving.\n"
            "WARNING: Cannot call ULM_set_double_param_by_name while solving.\n"
            "WARNING: Cannot call ULM_set_int_param_by_name while solving.\n");
  int32_t i = -1;
  double d = -1.0;
  EXPECT_EQ(ULM_get_int_param_by_name(ctx, "maxit", &i), 0);
  EXPECT_EQ(ULM_get_double_param_by_name(ctx, "opttol", &d), 0);
  EXPECT_EQ(i, 0);
  EXPECT_EQ(d, 1e-6);
  // Cleared so that the latch below is tested by itself.
  ctx->solving = 0;

  // The latch gives the same return code as a running solve but prints nothing.
  ctx->illegalCallLatch = 1;
  cap.text.clear();
  EXPECT_EQ(ULM_set_char_param_by_name(ctx, "maxit", "5"), UM_RC_ILLEGAL_CALL);
  EXPECT_EQ(ULM_set_param_by_name(ctx, "maxit", 5), UM_RC_ILLEGAL_CALL);
  EXPECT_EQ(cap.text, "");
  ctx->illegalCallLatch = 0;
}

// Setting this option reads the named file at once, so a missing file fails in the setter and not
// later.
TEST_F(ByName, TunerOptionsFileLoadsTheFile) {
  TempDir dir;
  const std::string missing = dir.file("none.txt");
  EXPECT_EQ(ULM_set_char_param_by_name(ctx, "tuner_optionsfile", missing.c_str()), UM_RC_OPEN_FILE_ERR);
  // The name is kept only after the file was opened; a failed call leaves the field null.
  EXPECT_EQ(ctx->tuner_optionsfile, nullptr);
  // One option with two values counts as one entry, so tunerNumOptions is 1 and not 2.
  const std::string tuner = dir.write("tuner.txt", "bar_murule 1 2\n");
  EXPECT_EQ(ULM_set_char_param_by_name(ctx, "TUNER_OPTIONSFILE", tuner.c_str()), 0);
  EXPECT_STREQ(ctx->tuner_optionsfile, tuner.c_str());
  EXPECT_EQ(ctx->tunerNumOptions, 1);
}
