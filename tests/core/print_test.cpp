/*
 * Checks where printed text ends up, be it a user callback, the screen or a log file, and how
 * output files and the output directory are opened and checked. The fixture gives a test its own
 * context and its own directory under /tmp; the test sets fields on the context directly, opens
 * the log and prints. The fields that choose the log are set before openPrintFile, since a log
 * that is already open is kept. Results are read back from a PrintCapture, from gtest's stream
 * capture or from the file itself.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "core/alloc.h"
#include "core/context.h"
#include "core/print.h"
#include "options/temp_files.h"
#include "support/capture.h"

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

struct Print : testing::Test {
  UM_context* ctx = nullptr;
  std::string dir;
  void SetUp() override {
    ctx = ULM_new();
    ASSERT_NE(ctx, nullptr);
    // mkdtemp replaces the X characters in place, so the template has to be a writable array, and
    // its final content is the path copied into dir.
    char tmpl[] = "/tmp/ulmora_print_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    EXPECT_EQ(ULM_free(&ctx), 0);
    std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  // The old string is released before its pointer is overwritten. validateOutDir may then rewrite
  // the field: it adds a closing slash to a good path and leaves null for a bad one or for the
  // current directory.
  void setOutdir(const std::string& d) {
    ulm_free_char(&ctx->outdir);
    ctx->outdir = ulm_strdup(ctx, d.c_str());
    validateOutDir(ctx);
  }
};

}  // namespace

TEST_F(Print, OutlevZeroPrintsNothingEvenToCallback) {
  PrintCapture cap;
  cap.attach(ctx);
  ctx->outlev = 0;
  EXPECT_EQ(ulm_printf(ctx, "hello %d\n", 1), 0);
  EXPECT_EQ(cap.calls, 0);
}

TEST_F(Print, CallbackGetsTextCutAt1024) {
  PrintCapture cap;
  cap.attach(ctx);
  std::string longText(2000, 'x');
  ulm_printf(ctx, "%s", longText.c_str());
  EXPECT_EQ(cap.calls, 1);
  EXPECT_EQ(cap.text, std::string(1024, 'x'));

  // Written to the screen the same text is complete.
  ctx->putsCallback = nullptr;
  CaptureStdout();
  int n = ulm_printf(ctx, "%s", longText.c_str());
  EXPECT_EQ(GetCapturedStdout(), longText);
  EXPECT_EQ(n, 0);  // the log file was not written: it counts as 0
}

TEST_F(Print, CallbackResultIsReturned) {
  ctx->putsCallback = [](const char*, void*) { return 42; };
  EXPECT_EQ(ulm_printf(ctx, "x"), 42);
}

TEST_F(Print, OutmodeRouting) {
  struct Case {
    const char* name;
    int outmode;
    bool toFile;
    bool toScreen;
  };
  const Case cases[] = {
      {"screen", 0, false, true},
      {"file", 1, true, false},
      {"both", 2, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one context, and openPrintFile does nothing while a log is open, so the
    // previous log is closed first.
    closePrintFile(ctx);
    setOutdir(dir);
    ctx->outmode = c.outmode;
    openPrintFile(ctx);
    EXPECT_EQ(ctx->logFile != nullptr, c.outmode != 0);
    CaptureStdout();
    ulm_printf(ctx, "line %s\n", c.name);
    std::string screen = GetCapturedStdout();
    std::string file = TempDir::read(dir + "/ulmora.log");
    // Comparing the equality with a flag checks both presence and absence. The case name tells a
    // new line from one left in the file by an earlier case; for "both", reopening must have
    // replaced the "file" line.
    EXPECT_EQ(screen == std::string("line ") + c.name + "\n", c.toScreen);
    EXPECT_EQ(file == std::string("line ") + c.name + "\n", c.toFile);
  }
}

TEST_F(Print, CallbackWinsOverLogFile) {
  PrintCapture cap;
  cap.attach(ctx);
  setOutdir(dir);
  ctx->outmode = 1;
  openPrintFile(ctx);
  EXPECT_EQ(ctx->logFile, nullptr);
  ulm_printf(ctx, "only to the callback\n");
  EXPECT_EQ(cap.text, "only to the callback\n");
  EXPECT_NE(access((dir + "/ulmora.log").c_str(), F_OK), 0);
}

TEST_F(Print, LogFileThatCannotBeOpenedFallsBackToScreen) {
  // Assigned directly because setOutdir would turn an unreachable directory into null. The closing
  // slash is written by hand, as the error text shows directory and file name simply joined.
  ctx->outdir = ulm_strdup(ctx, (dir + "/missing/").c_str());  // not validated: open fails
  ctx->outmode = 1;
  CaptureStderr();
  openPrintFile(ctx);
  std::string err = GetCapturedStderr();
  EXPECT_EQ(err, "Error opening " + dir + "/missing/ulmora.log.\n" +
                     "WARNING: Could not open file ulmora.log.\n"
                     "         Output will be sent to the screen (outmode=0).\n");
  EXPECT_EQ(ctx->outmode, 0);
  EXPECT_EQ(ctx->logFile, nullptr);
  CaptureStdout();
  ulm_printf(ctx, "after\n");
  EXPECT_EQ(GetCapturedStdout(), "after\n");
}

TEST_F(Print, OutnameChangeAfterOpenKeepsFirstFile) {
  setOutdir(dir);
  ctx->outname = ulm_strdup(ctx, "first.log");
  ctx->outmode = 1;
  openPrintFile(ctx);
  ulm_free_char(&ctx->outname);
  ctx->outname = ulm_strdup(ctx, "second.log");
  openPrintFile(ctx);  // already open: nothing happens
  ulm_printf(ctx, "kept\n");
  // The log is still open here, so the text must already have been flushed for this read to see
  // it.
  EXPECT_EQ(TempDir::read(dir + "/first.log"), "kept\n");
  EXPECT_NE(access((dir + "/second.log").c_str(), F_OK), 0);
}

TEST_F(Print, DebugLogGetsRuleLineOnlyWhenAppending) {
  const std::string rule = "\n" + std::string(70, '=') + "\n";
  struct Case {
    const char* name;
    int outappend;
    std::string expected;
  };
  const Case cases[] = {
      {"append", 1, rule + "run\n"},
      {"truncate", 0, "run\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    closePrintFile(ctx);
    // Each case starts without the file, so the rule line in the append case comes from append
    // mode itself and not from older content.
    unlink((dir + "/udbg_log.txt").c_str());
    setOutdir(dir);
    ulm_free_char(&ctx->outname);
    ctx->outname = ulm_strdup(ctx, "udbg_log.txt");
    ctx->outappend = c.outappend;
    ctx->outmode = 1;
    openPrintFile(ctx);
    ulm_printf(ctx, "run\n");
    closePrintFile(ctx);
    EXPECT_EQ(TempDir::read(dir + "/udbg_log.txt"), c.expected);
  }
}

TEST_F(Print, OpenOutputFileModes) {
  setOutdir(dir);
  const std::string rule = "\n" + std::string(70, '=') + "\n";
  FILE* f = openOutputFile(ctx, "udbg_x.log", 0, 0);
  ASSERT_NE(f, nullptr);
  fputs("a", f);
  fclose(f);
  f = openOutputFile(ctx, "udbg_x.log", 0, 1);
  fputs("b", f);
  fclose(f);
  EXPECT_EQ(TempDir::read(dir + "/udbg_x.log"), "a" + rule + "b");
  // With -1 as the last argument the mode comes from outappend, so the second open keeps the first
  // byte and the file reads 12.
  ctx->outappend = 1;
  f = openOutputFile(ctx, "plain.csv", 1, -1);
  fputs("1", f);
  fclose(f);
  f = openOutputFile(ctx, "plain.csv", 1, -1);
  fputs("2", f);
  fclose(f);
  EXPECT_EQ(TempDir::read(dir + "/plain.csv"), "12");  // no rule line outside udbg_ files

  CaptureStderr();
  EXPECT_EQ(openOutputFile(ctx, "no/such/dir.txt", 0, 0), nullptr);
  EXPECT_EQ(GetCapturedStderr(), "Error opening " + dir + "/no/such/dir.txt.\n");
}

TEST_F(Print, OutdirValidation) {
  PrintCapture cap;
  cap.attach(ctx);
  struct Case {
    const char* name;
    std::string given;
    std::string message;
  };
  const std::string missing = dir + "/nope";
  const std::string file = dir + "/afile";
  std::ofstream(file) << "x";
  const Case cases[] = {
      {"no slash", dir, ""},
      {"dot", ".", ""},
      {"dot slash", "./", ""},
      {"missing", missing,
       "WARNING: Could not find outdir '" + missing + "'.\n" +
           "         Unix error = ENOENT (no such entry).\n"
           "         Output files will be in the current directory.\n"},
      {"not a directory", file,
       "WARNING: Could not find outdir '" + file + "'.\n" +
           "         Unix error = ENOTDIR (not a directory).\n"
           "         Output files will be in the current directory.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cap.text.clear();
    setOutdir(c.given);
    if (std::string(c.name) == "no slash") {
      ASSERT_NE(ctx->outdir, nullptr);
      EXPECT_EQ(std::string(ctx->outdir), dir + "/");
      // A path that already ends in a slash must not gain a second one. cap.text is compared after
      // both calls, so neither may print.
      setOutdir(dir + "/");
      EXPECT_EQ(std::string(ctx->outdir), dir + "/");
    } else {
      EXPECT_EQ(ctx->outdir, nullptr);
    }
    EXPECT_EQ(cap.text, c.message);
  }
}
