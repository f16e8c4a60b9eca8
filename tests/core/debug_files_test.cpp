// Algorithm debug files: opening and closing the two sets, their profiles
// and the header and iteration printers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <string>

#include "core/alloc.h"
#include "core/context.h"
#include "core/debug_files.h"
#include "options/temp_files.h"
#include "support/capture.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// stat gives 0 for whatever it finds at the path and a nonzero value when the lookup fails, so a
// missing file reads as false. The details it fills into st are not used.
bool exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// The rule line with its leading and trailing newline, 72 characters in all. The appending test
// uses this size as an offset, so both newlines have to stay part of it.
const std::string kRule70 = "\n" + std::string(70, '=') + "\n";

// Gives each test a context with debug output switched on and its output directory inside a
// temporary one. The sets are opened by the tests themselves, since algorithm, output level and
// appending have to be chosen before that.
struct DebugFiles : testing::Test {
  UM_context* ctx = nullptr;
  PrintCapture out;
  TempDir dir;

  void SetUp() override {
    ctx = ULM_new();
    ASSERT_NE(ctx, nullptr);
    out.attach(ctx);
    // The slash at the end is needed because the file name is joined to outdir as it stands, as
    // the error text in UnopenablePathGivesMinus505 shows.
    ctx->outdir = ulm_strdup(ctx, (dir.path + "/").c_str());
    ctx->debug = 1;
    ctx->outlev = 1;
  }
  // Runs after a failed ASSERT too, so a set that a test left open is still closed while its
  // context exists. Most tests have closed their sets by then, so both close functions must accept
  // a null set.
  void TearDown() override {
    closeBarrierDebugFiles(ctx);
    closeSlqpDebugFiles(ctx);
    ULM_free(&ctx);
  }
};

// Opens one set per algorithm number and checks which files appear. Algorithms 1 and 2 share the
// barrier set and differ only in udbg_directIP.log, which must be missing for 2.
TEST_F(DebugFiles, FileNamesOfEachSet) {
  struct Case {
    const char* name;
    int algorithm;
    // Chooses the pair of open and close functions, and with it the profile name.
    bool barrier;
    std::vector<std::string> files;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"direct interior point", 1, true,
       {"udbg_summIP.log", "udbg_stepIP.log", "udbg_barrierIP.log", "udbg_normalIP.log", "udbg_tangIP.log",
        "udbg_directIP.log", "udbg_profileIP.log"},
       {}},
      {"CG interior point", 2, true,
       {"udbg_summIP.log", "udbg_stepIP.log", "udbg_barrierIP.log", "udbg_normalIP.log", "udbg_tangIP.log",
        "udbg_profileIP.log"},
       {"udbg_directIP.log"}},
      {"active set", 3, false,
       {"udbg_summAS.log", "udbg_stepAS.log", "udbg_lpAS.log", "udbg_eqpAS.log", "udbg_actsetAS.log",
        "udbg_profileAS.log"},
       {}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // A new directory for each case, so that files made by the case before cannot satisfy or break
    // the checks on existence.
    TempDir d;
    // The context owns this string, so the old one is released before the pointer is overwritten.
    ulm_free_char(&ctx->outdir);
    ctx->outdir = ulm_strdup(ctx, (d.path + "/").c_str());
    ctx->eff.algorithm = tc.algorithm;
    EXPECT_EQ(tc.barrier ? openBarrierDebugFiles(ctx) : openSlqpDebugFiles(ctx), 1);
    for (const std::string& f : tc.files) EXPECT_TRUE(exists(d.file(f))) << f;
    for (const std::string& f : tc.absent) EXPECT_FALSE(exists(d.file(f))) << f;
    // Read while the set is still open, so the build line must have reached the disk by the time
    // the open function returns. regex_match covers the whole text, so nothing else may be in the
    // profile yet.
    const std::string profile = TempDir::read(d.file(tc.barrier ? "udbg_profileIP.log" : "udbg_profileAS.log"));
    // This build's date and compiler, not fixed ones.
    EXPECT_TRUE(std::regex_match(profile, std::regex("Built [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} for Linux "
                                                     "\\(x86_64 64-bit\\), (gcc|clang) [0-9]+\\.[0-9]+\n")))
        << profile;
    EXPECT_EQ(profile.find("Dec 18 2023"), std::string::npos);
#if defined(__GNUC__) && !defined(__clang__)
    // The macros are those of the compiler building this test, so the check holds only when the
    // library was built with the same gcc version.
    EXPECT_NE(profile.find(", gcc " + std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__) + "\n"),
              std::string::npos);
#endif
    if (tc.barrier) {
      closeBarrierDebugFiles(ctx);
      // Closing must also reset the pointer in the context, because TearDown closes the sets once
      // more.
      EXPECT_EQ(ctx->barrierDebugFiles, nullptr);
    } else {
      closeSlqpDebugFiles(ctx);
      EXPECT_EQ(ctx->slqpDebugFiles, nullptr);
    }
  }
}

// Two runs with outappend set must leave both their outputs in the files, each run starting with
// the rule line. No printer is called in between, so the summary holds the two rule lines and
// nothing more.
TEST_F(DebugFiles, AppendingStartsWithTheRuleLine) {
  ctx->outappend = 1;
  ctx->eff.algorithm = 3;
  ASSERT_EQ(openSlqpDebugFiles(ctx), 1);
  closeSlqpDebugFiles(ctx);
  ASSERT_EQ(openSlqpDebugFiles(ctx), 1);
  closeSlqpDebugFiles(ctx);
  const std::string summ = TempDir::read(dir.file("udbg_summAS.log"));
  EXPECT_EQ(summ, kRule70 + kRule70);
  const std::string profile = TempDir::read(dir.file("udbg_profileAS.log"));
  EXPECT_EQ(profile.substr(0, kRule70.size()), kRule70);
  EXPECT_NE(profile.find("Ulmora 14.0.0 (Active-Set Algorithm)\n\n"), std::string::npos);
  // The search starts at offset 72, just behind the first rule line, so it can only succeed on a
  // later one, which shows that the second run did not overwrite the first.
  EXPECT_NE(profile.find(kRule70, kRule70.size()), std::string::npos);

  // Without appending each run starts new files.
  ctx->outappend = 0;
  // This third run has to empty the file that already holds two rule lines, and without appending
  // it writes no rule line of its own.
  ASSERT_EQ(openSlqpDebugFiles(ctx), 1);
  closeSlqpDebugFiles(ctx);
  EXPECT_EQ(TempDir::read(dir.file("udbg_summAS.log")), "");
}

// The barrier set stops at its first file: one line on stderr, a return value of 0 and the error
// code in the context.
TEST_F(DebugFiles, UnopenablePathGivesMinus505) {
  ulm_free_char(&ctx->outdir);
  ctx->outdir = ulm_strdup(ctx, "/nonexistent-ulmora-dir/");
  ctx->eff.algorithm = 2;
  CaptureStderr();
  EXPECT_EQ(openBarrierDebugFiles(ctx), 0);
  EXPECT_EQ(GetCapturedStderr(), "Error opening /nonexistent-ulmora-dir/udbg_summIP.log.\n");
  EXPECT_EQ(ctx->returnCode, UM_RC_OPEN_FILE_ERR);
  // The set stays allocated after the failure although its files were never opened, so the caller
  // still has to close it, and closing must cope with the files that are missing.
  ASSERT_NE(ctx->barrierDebugFiles, nullptr);
  closeBarrierDebugFiles(ctx);
  EXPECT_EQ(ctx->barrierDebugFiles, nullptr);
}

// A return value of 1 means no error, not that files exist: both ways of switching the output off
// give 1. The pointers and files are checked once at the end, which covers both settings, since
// anything opened earlier would still be there.
TEST_F(DebugFiles, NothingAtOutputLevelZeroOrWithoutDebug) {
  ctx->outlev = 0;
  EXPECT_EQ(openBarrierDebugFiles(ctx), 1);
  EXPECT_EQ(openSlqpDebugFiles(ctx), 1);
  ctx->outlev = 1;
  ctx->debug = 0;
  EXPECT_EQ(openBarrierDebugFiles(ctx), 1);
  EXPECT_EQ(ctx->barrierDebugFiles, nullptr);
  EXPECT_EQ(ctx->slqpDebugFiles, nullptr);
  EXPECT_FALSE(exists(dir.file("udbg_summIP.log")));
  EXPECT_FALSE(exists(dir.file("udbg_summAS.log")));
}

// Closing has to go by the set pointers in the context and not by the debug flag, which may have
// changed since the opening.
TEST_F(DebugFiles, ClosedAndFreedWhenDebugWasSwitchedOff) {
  ASSERT_EQ(openBarrierDebugFiles(ctx), 1);
  ASSERT_EQ(openSlqpDebugFiles(ctx), 1);
  ASSERT_NE(ctx->barrierDebugFiles, nullptr);
  ctx->debug = 0;  // changed between opening and closing: the sets must not leak
  closeBarrierDebugFiles(ctx);
  closeSlqpDebugFiles(ctx);
  EXPECT_EQ(ctx->barrierDebugFiles, nullptr);
  EXPECT_EQ(ctx->slqpDebugFiles, nullptr);
}

// Prints the starting line, a rejected and an accepted step, then compares the tangential file as
// a whole and the other files by typical pieces. Output level 3 is needed for the headers to be
// repeated at minor iteration 20.
TEST_F(DebugFiles, InteriorPointHeaderAndLines) {
  ctx->eff.algorithm = 2;
  ctx->outlev = 3;
  ASSERT_EQ(openBarrierDebugFiles(ctx), 1);
  UMBarDebugFiles* files = ctx->barrierDebugFiles;
  const double residual[2] = {0.5, -2.0};
  printDebugHeadBar(ctx, files, 2, 0, residual, 3.0, 1e-2, 0.1, 1.0, 10.0, 7.0);

  // A rejected step at minor iteration 20: headers again, ten blanks, "Rej".
  ctx->stats.numMinorIters = 20;
  ctx->stats.numIters = 5;
  // Kind 2 prints Rej with a blank iteration column, kind 1 below prints Acc with numIters. That
  // is why the accepted line shows 5 and not the minor iteration 21.
  files->state.stepKind = 2;
  files->state.barrierObj = 1.0;
  files->state.barrierPrimalInf = 2.0;
  files->state.cgIters = 4;
  // Code 3 prints NCRV and normal step type 4 prints Ccut. The second step uses 7 and 11, which
  // have no text of their own and print UNKN.
  files->state.cgTermType = 3;
  files->state.normalStepType = 4;
  printDebugIterBar(ctx, files);
  // An accepted step at minor iteration 21: no headers, the iteration number.
  ctx->stats.numMinorIters = 21;
  files->state.stepKind = 1;
  files->state.cgTermType = 7;
  files->state.normalStepType = 11;
  printDebugIterBar(ctx, files);
  // The files are read only after closing, when all buffered lines have been written out.
  closeBarrierDebugFiles(ctx);

  const std::string tang = TempDir::read(dir.file("udbg_tangIP.log"));
  const std::string headers =
      "                 Barrier      Barrier\n"
      "  Iter    Res   Objective    PrimFeas    CGits type\n"
      "--------  --- ------------- --------- -------- ----\n";
  EXPECT_EQ(tang, "Ulmora 14.0.0 (Barrier Algorithm)\nTangential subproblem information\n\n" + headers +
                      "       0  ---   7.00000e+00  2.00e+00\n" + headers +
                      "          Rej   1.00000e+00  2.00e+00        4 NCRV\n"
                      "       5  Acc   1.00000e+00  2.00e+00        4 UNKN\n");
  const std::string normal = TempDir::read(dir.file("udbg_normalIP.log"));
  EXPECT_NE(normal.find("       0  ---\n"), std::string::npos);
  EXPECT_NE(normal.find(" Ccut\n"), std::string::npos);
  EXPECT_NE(normal.find(" UNKN\n"), std::string::npos);
  const std::string barrier = TempDir::read(dir.file("udbg_barrierIP.log"));
  EXPECT_NE(barrier.find("       0  ---   7.00000e+00  2.00e+00  \t\t\t\t\t\t         1.00e+01 \t\t\t\t"
                         "               1.00e-01  0.00e+00\n"),
            std::string::npos);
  const std::string profile = TempDir::read(dir.file("udbg_profileIP.log"));
  EXPECT_NE(profile.find("Ulmora 14.0.0 (Barrier Algorithm)\n\n"), std::string::npos);
  EXPECT_NE(profile.find("Timing information\n---------------------------------------\n"), std::string::npos);
  EXPECT_NE(profile.find("# Major Iterations (barrier) ...........         5\n"), std::string::npos);
  EXPECT_NE(profile.find("% Restoration Iterations (barrier) .....  0.00\n"), std::string::npos);
  EXPECT_NE(profile.find("# Hessian Perturbations (barrier) ......         0\n"
                         "---------------------------------------\n"),
            std::string::npos);
}

// Follows one accepted step through the active-set files and then checks the totals in the LP
// file. Output level 2 at minor iteration 20 is the counterpart to the level 3 of the interior
// point test.
TEST_F(DebugFiles, ActiveSetLinesAndTotals) {
  ctx->eff.algorithm = 3;
  ctx->outlev = 2;
  ASSERT_EQ(openSlqpDebugFiles(ctx), 1);
  UMSlqpDebugFiles* files = ctx->slqpDebugFiles;
  printDebugHeadAS(ctx, files, 0, 2.0, 0.5, 1.0);
  ctx->stats.numIters = 1;
  ctx->stats.numMinorIters = 20;  // outlev 2: no repeated headers
  files->state.accepted = 1;
  files->state.stepType = 4;
  // With directStep 0 the step type 4 is looked up among the CG texts, which gives CGLS.
  files->state.directStep = 0;
  files->state.stepFlag = 1;
  // Twelve entries with the values 0 to 11 show the grouping in the actset file: after the
  // iteration number 1 come seven entries (0 to 6), a bar, and the remaining five (7 to 11).
  for (int k = 0; k < 12; ++k) files->state.workingSet[k] = k;
  printDebugIterAS(ctx, files);
  // With no LP iterations at all the percentages would divide by zero, so the totals must print
  // 0.00 there.
  files->state.totalLpIters = 0;
  files->state.extraLpItersPenalty = 0;
  closeSlqpDebugFiles(ctx);

  const std::string step = TempDir::read(dir.file("udbg_stepAS.log"));
  EXPECT_NE(step.find("       0  ---   2.00000e+00  5.00e-01\n"), std::string::npos);
  EXPECT_NE(step.find("CGLS  F\n"), std::string::npos);
  const std::string actset = TempDir::read(dir.file("udbg_actsetAS.log"));
  EXPECT_NE(actset.find("       1       0       1       2       3       4       5       6 |      7       8       9"
                        "      10      11\n"),
            std::string::npos);
  const std::string lp = TempDir::read(dir.file("udbg_lpAS.log"));
  EXPECT_NE(lp.find("\n-----------------------------------------------------\n"
                    "Total IQP subproblems                      0\n"),
            std::string::npos);
  EXPECT_NE(lp.find("Extra LP iters  (penalty) / percent        0 /   0.00\n"), std::string::npos);
  EXPECT_NE(lp.find("Extra LP iters  (cauchy)  / percent        0 /   0.00\n"), std::string::npos);
}

// The texts fill fixed columns, four characters for the normal and CG markers and five for the
// active-set steps, so the trailing blanks are part of what is compared. Codes without a text give
// UNKN or UNK. CG code 7 is such a gap between 6 and 8, and step type 5 has a text only for direct
// steps.
TEST(DebugMarkers, Texts) {
  struct Case {
    const char* name;
    const char* got;
    const char* want;
  };
  const Case cases[] = {
      {"normal 1", ulmDebugNormalStepType(1), "ZERO"}, {"normal 2", ulmDebugNormalStepType(2), "Z-  "},
      {"normal 7", ulmDebugNormalStepType(7), "Icut"}, {"normal 10", ulmDebugNormalStepType(10), "Ntr "},
      {"normal 0", ulmDebugNormalStepType(0), "UNKN"}, {"cg 2", ulmDebugCgTermType(2), "EXCT"},
      {"cg 6", ulmDebugCgTermType(6), "ILCD"},         {"cg 7", ulmDebugCgTermType(7), "UNKN"},
      {"cg 8", ulmDebugCgTermType(8), "MXTM"},         {"direct 1", ulmDebugASStepType(1, 1), "DNWT "},
      {"direct 6", ulmDebugASStepType(6, 1), "DLS  "}, {"direct 5", ulmDebugASStepType(5, 1), "DIQP "},
      {"cg 5", ulmDebugASStepType(5, 0), "UNK  "},     {"cg 3", ulmDebugASStepType(3, 0), "CGSOC"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_STREQ(tc.got, tc.want);
  }
}

}  // namespace
