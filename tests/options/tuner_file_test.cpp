/*
 * Checks how a tuner options file becomes the set of option combinations to try. Each test writes
 * a small file, loads it with ULM_load_tuner_file and inspects the tuner arrays on the context,
 * where index j stands for the same option in the name, type, count, value and stride arrays.
 * Messages are compared as whole text in cap.text, which grows until it is cleared, so tests that
 * load more than once clear it before checking a new message.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/context.h"
#include "options/option_copy.h"
#include "options/option_table.h"
#include "options/temp_files.h"
#include "support/capture.h"

namespace {

struct TunerFile : CapturedContextTest {
  TempDir dir;

  // Rewrites the same file on each call, so a test can load several texts in turn.
  int load(const std::string& text) { return ULM_load_tuner_file(ctx, dir.write("tuner.txt", text).c_str()); }

  // Integer candidates are also read as doubles, so one helper serves both kinds of option.
  std::vector<double> values(int32_t j) const {
    std::vector<double> v;
    for (int64_t k = 0; k < ctx->tunerNumValues[j]; ++k) v.push_back(ctx->tunerValues[j][k].value);
    return v;
  }
};

}  // namespace

TEST_F(TunerFile, CombinationCountAndStrides) {
  EXPECT_EQ(load("bar_murule 1 2 3\nlinsolver 4 5\n"), 0);
  EXPECT_EQ(ctx->tunerFileLoaded, 1);
  ASSERT_EQ(ctx->tunerNumOptions, 2);
  // Three values times two values.
  EXPECT_EQ(ctx->tunerNumCombinations, 6);
  EXPECT_STREQ(ctx->tunerOptionName[0], "bar_murule");
  EXPECT_EQ(ctx->tunerStride[0], 1);
  // A stride is the product of the value counts of the options before it: 1 for the first, 3 for
  // the second.
  EXPECT_EQ(ctx->tunerStride[1], 3);
  EXPECT_EQ(ctx->tunerValueType[1], 1);
  EXPECT_EQ(values(0), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(values(1), (std::vector<double>{4, 5}));
  EXPECT_EQ(ctx->tunerAlgorithmTuned, 0);
}

TEST_F(TunerFile, OptionsStayAsTheyWere) {
  // Values set before the load, so a read that assigned or reset options would show in the
  // comparison.
  ctx->maxit = 55;
  ctx->outname = strdup("mine.log");
  ctx->tuner_optionsfile = strdup("named.txt");  // a name already set is kept
  TunerOptions* before = nullptr;
  // Snapshots the options; the test owns the block and frees it at the end.
  storeOptions(ctx, &before);
  const int32_t actQpalg = ctx->act_qpalg;
  // Of these six lines only hessopt, feastol and blasoption become tuned options. The lines for
  // outname, outmode and maxit must neither be tuned nor change the context.
  EXPECT_EQ(load("hessopt bfgs sr1\n"
                 "feastol 1e-4 1e-5\n"
                 "outname other.log\n"
                 "outmode 1\n"
                 "maxit 7\n"
                 "blasoption 2\n"),
            0);
  TunerOptions* after = nullptr;
  storeOptions(ctx, &after);
  // Compares raw bytes, so any padding or pointers in the struct count too.
  EXPECT_EQ(std::memcmp(before, after, sizeof(TunerOptions)), 0);
  EXPECT_EQ(ctx->act_qpalg, actQpalg);
  EXPECT_STREQ(ctx->outname, "mine.log");
  // Integer candidates may be given by name.
  ASSERT_EQ(ctx->tunerNumOptions, 3);
  // The names bfgs and sr1 are stored as their numbers, 2 and 3.
  EXPECT_EQ(values(0), (std::vector<double>{2, 3}));
  EXPECT_EQ(ctx->tunerValueType[1], 2);
  EXPECT_EQ(values(1), (std::vector<double>{1e-4, 1e-5}));
  // Skipped lines take up no index, so the sixth line lands at index 2.
  EXPECT_STREQ(ctx->tunerOptionName[2], "blasoption");
  ulm_free_any(&before);
  ulm_free_any(&after);
}

TEST_F(TunerFile, Messages) {
  // Ignored lines only produce messages and the call still returns 0. HESSOPT counts as a repeat
  // of hessopt, so names match in any case.
  EXPECT_EQ(load("hessopt 2 3\n"
                 "HESSOPT 4\n"
                 "maxit 5 6\n"
                 "outdir /tmp\n"
                 "lmsize 5 10\n"
                 "feastol\n"),
            0);
  EXPECT_EQ(cap.text,
            "Tuning option 'HESSOPT' has been set multiple times in the Tuner options file.\n"
            "Only the first setting will be used.\n"
            "Ulmora Tuner ignoring option 'maxit', which is not a valid tuning option.\n"
            "Character type option 'outdir' defined in Tuner options file will be ignored.\n"
            "Ulmora Tuner ignoring option 'lmsize', which is only valid for the LBFGS Hessian option.\n"
            "Ulmora Tuner ignoring option 'feastol', which has no tuning value settings.\n");
  ASSERT_EQ(ctx->tunerNumOptions, 1);
  // The repeated line with 4 neither replaces nor extends the first setting.
  EXPECT_EQ(values(0), (std::vector<double>{2, 3}));

  // With lbfgs in force when the read begins, lmsize is tuned.
  ctx->hessopt = 6;
  cap.text.clear();
  EXPECT_EQ(load("lmsize 5 10\n"), 0);
  EXPECT_EQ(cap.text, "");
  // Each load starts over: hessopt from the load before is gone and only lmsize remains.
  EXPECT_EQ(ctx->tunerNumOptions, 1);
}

TEST_F(TunerFile, RejectedLines) {
  EXPECT_EQ(load("bogus 1\nhessopt 2 sr2\nbar_murule 1 2\nfeastol 1e-3 x\n"), UM_RC_BAD_PARAMINPUT);
  // The first line of each message depends on the cause: unknown name, bad integer value or bad
  // floating-point value. The two lines after it have the same form each time.
  EXPECT_EQ(cap.text,
            "UM_load_param_file found unknown token 'bogus', line 1\n"
            "ERROR: Ulmora option 'bogus', was not set correctly.\n"
            "       This option will be ignored if the optimization continues.\n"
            "ULM_load_tuner_file detects syntax error for 'hessopt', line 2\n"
            "ERROR: Ulmora option 'hessopt', was not set correctly.\n"
            "       This option will be ignored if the optimization continues.\n"
            "Required numerical parameter not understood for feastol, line 4\n"
            "ERROR: Ulmora option 'feastol', was not set correctly.\n"
            "       This option will be ignored if the optimization continues.\n");
  EXPECT_EQ(ctx->tunerFileLoaded, 1);
  ASSERT_EQ(ctx->tunerNumOptions, 1);
  EXPECT_STREQ(ctx->tunerOptionName[0], "bar_murule");
}

TEST_F(TunerFile, AlgorithmIsAlwaysLast) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<double> algorithm;
    int64_t combinations;
  };
  // The bar_murule line has two values, so the combinations are twice the algorithm count: 4, 1
  // and 10 values give 8, 2 and 20. Unlike other options, a repeated algorithm line wins over the
  // first, and repeated values within a line are kept.
  const Case cases[] = {
      {"no values: its tuning range", "algorithm\nbar_murule 1 2\n", {1, 2, 3, 4}, 8},
      {"a later line replaces the values", "algorithm 1 2\nbar_murule 1 2\nalgorithm 3\n", {3}, 2},
      {"as many values as a line carries", "algorithm 1 2 3 4 1 2 3 4 1 2\nbar_murule 1 2\n",
       {1, 2, 3, 4, 1, 2, 3, 4, 1, 2}, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(load(c.text), 0);
    ASSERT_EQ(ctx->tunerNumOptions, 2);
    // Holds wherever the algorithm line stands in the file; the first case has it before
    // bar_murule.
    EXPECT_STREQ(ctx->tunerOptionName[1], "algorithm");
    EXPECT_EQ(ctx->tunerAlgorithmTuned, 1);
    // As the last option its stride is the count of the one before it, which is 2 in each case.
    EXPECT_EQ(ctx->tunerStride[1], 2);
    EXPECT_EQ(values(1), c.algorithm);
    EXPECT_EQ(ctx->tunerNumCombinations, c.combinations);
  }
}

TEST_F(TunerFile, RangeValuesAndLimits) {
  // lmsize over its whole range keeps 100 values; the product of many
  // entries that no longer fits is marked -1.
  ctx->hessopt = 6;
  std::string text = "lmsize\n";
  // Thirty more options, given without values so that each brings its own tuning range into the
  // product.
  const char* many[] = {"bar_murule", "linsolver", "cpuplatform", "mip_nodealg", "hessopt", "bar_initpt",
                        "bar_penaltycons", "bar_switchrule", "act_lppenalty", "act_lpsolver", "act_qpalg",
                        "mip_branchrule", "mip_lpalg", "mip_selectrule", "bar_linsys", "bar_feasible",
                        "bar_relaxcons", "act_lpalg", "linesearch", "mip_heuristic_strategy", "mip_heuristic_lns",
                        "presolveop_tighten", "blasoption", "mip_heuristic", "mip_rounding", "ncvx_qcqp_init",
                        "mip_rootalg", "findiff_estnoise", "bar_switchobj", "act_parametric"};
  for (const char* name : many) text += std::string(name) + "\n";
  EXPECT_EQ(load(text), 0);
  EXPECT_EQ(ctx->tunerNumValues[0], 100);
  EXPECT_EQ(values(0).front(), 1);
  // The range is cut at its upper end: the values kept run from 1 to 100.
  EXPECT_EQ(values(0).back(), 100);
  EXPECT_EQ(ctx->tunerNumCombinations, -1);
  // The first stride has no earlier counts to multiply, so it stays 1 even when the total does not
  // fit.
  EXPECT_EQ(ctx->tunerStride[0], 1);
}

TEST_F(TunerFile, KeepsItsNameAndFailures) {
  // Named differently from the file load() writes, so the two paths can be told apart below.
  const std::string path = dir.write("named.txt", "bar_murule 1\n");
  EXPECT_EQ(ULM_load_tuner_file(ctx, path.c_str()), 0);
  EXPECT_STREQ(ctx->tuner_optionsfile, path.c_str());
  // A name already set is kept.
  EXPECT_EQ(load("bar_murule 2\n"), 0);
  EXPECT_STREQ(ctx->tuner_optionsfile, path.c_str());

  const std::string missing = dir.file("none.txt");
  cap.text.clear();
  EXPECT_EQ(ULM_load_tuner_file(ctx, missing.c_str()), UM_RC_OPEN_FILE_ERR);
  EXPECT_EQ(cap.text, "WARNING: Ulmora could not open file '" + missing + "' for input.\n");
  ctx->solving = 1;
  cap.text.clear();
  // The file exists and loaded before, so only the solving flag can cause this refusal.
  EXPECT_EQ(ULM_load_tuner_file(ctx, path.c_str()), UM_RC_ILLEGAL_CALL);
  EXPECT_EQ(cap.text, "WARNING: Cannot call ULM_load_tuner_file while solving.\n");
  // Cleared so that the two results below come from the null arguments and not from the solving
  // state.
  ctx->solving = 0;
  EXPECT_EQ(ULM_load_tuner_file(ctx, nullptr), UM_RC_NULL_POINTER);
  EXPECT_EQ(ULM_load_tuner_file(nullptr, path.c_str()), UM_RC_BAD_KCPTR);
}
