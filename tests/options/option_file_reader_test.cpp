/*
 * Loads small option files into a context and checks the outcome in three places: the return code,
 * the context's fields and the captured output in cap.text. Most tests go through the fixture's
 * load(), which writes the text to a temporary file and hands its path to ULM_load_param_file. The
 * context and the captured text live on between the reads of one test, so a test that loads
 * repeatedly has to reset or clear what it compares. The line splitter and the FILE* entry point
 * are also called directly, the latter with random input.
 */
#include "options/option_file_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/context.h"
#include "options/temp_files.h"
#include "support/capture.h"

namespace {

struct OptionsFile : CapturedContextTest {
  TempDir dir;

  // Each call uses the same file name, so a test that needs a second file at the same time writes
  // it under a name of its own, as the tuner test does.
  int load(const std::string& text) { return ULM_load_param_file(ctx, dir.write("opts.txt", text).c_str()); }
  // Finds the text anywhere in the output, so other lines around it go unnoticed; a test that must
  // rule those out compares cap.text as a whole.
  bool printed(const std::string& line) const { return cap.text.find(line) != std::string::npos; }
};

}  // namespace

// A rejected line does not end the read: outlev 7 fails, yet the two lines after it are stored,
// and the return code still reports the failure.
TEST_F(OptionsFile, FixtureWithOneRejectedLine) {
  const std::string text =
      "# Ulmora options\n"
      "\n"
      "maxit        12abc   # a comment after the value\n"
      "hessopt 0x2\n"
      "FEASTOL\t1e-5\r\n"
      "ALGORITHM\t\tACTIVE\r\n"
      "outlev 7\n"
      "Bar_SwitchRule never\n"
      "opttol 2e-7#comment\n";
  EXPECT_EQ(load(text), UM_RC_BAD_PARAMINPUT);
  // Digits at the start are enough: "12abc" is read as 12 and the letters are dropped.
  EXPECT_EQ(ctx->maxit, 12);
  EXPECT_EQ(ctx->hessopt, 2);
  EXPECT_EQ(ctx->feastol, 1e-5);
  EXPECT_EQ(ctx->algorithm, 3);
  // The rejected 7 leaves the default of 2 in place.
  EXPECT_EQ(ctx->outlev, 2);
  EXPECT_EQ(ctx->bar_switchrule, 0);
  // A '#' that touches the value starts no comment. The token is "2e-7#comment", and the number
  // ends where the '#' begins.
  EXPECT_EQ(ctx->opttol, 2e-7);
  // Comparing the whole text also shows that the accepted lines print nothing.
  EXPECT_EQ(cap.text,
            "ULM_load_param_file finds value 7 for 'outlev' out of range (maximum is 6), line 7\n"
            "ERROR: Ulmora option 'outlev', was not set correctly.\n"
            "       This option will be ignored if the optimization continues.\n");
}

TEST_F(OptionsFile, OneLineCases) {
  struct Case {
    const char* name;
    const char* line;
    int rc;
    const char* message;  // a line the read prints, or null
    // Run on the context after the read. For a rejected line it checks that the option still has
    // its default.
    std::function<bool(const UM_context*)> holds;
  };
  // Value names and numbers have separate limits: "act_qpalg multi" stores 5, while the number 5
  // is refused because numbers end at 3. Integers follow C notation, so "010" is octal and gives
  // 8. The words of a string value are joined by single blanks, until the line reaches its
  // eleventh token: that one keeps the rest of the line as it stands, so the two blanks in "k  l"
  // survive and only the line ending is cut.
  const Case cases[] = {
      {"extra tokens", "maxit 100 200", UM_RC_BAD_PARAMINPUT,
       "ULM_load_param_file found extra tokens for 'maxit', line 1\n", [](auto c) { return c->maxit == 0; }},
      {"'#' inside a token", "maxit 100#x", 0, nullptr, [](auto c) { return c->maxit == 100; }},
      {"missing value", "hessopt", UM_RC_BAD_PARAMINPUT, "ULM_load_param_file missing argument for 'hessopt', line 1\n",
       [](auto c) { return c->hessopt == 0; }},
      {"unknown value name", "hessopt sr2", UM_RC_BAD_PARAMINPUT,
       "ULM_load_param_file detects syntax error for 'hessopt', line 1\n", [](auto c) { return c->hessopt == 0; }},
      {"not a number", "maxit abc", UM_RC_BAD_PARAMINPUT,
       "ULM_load_param_file detects bad option value 'abc' for option 'maxit'.\n"
       "The value for this option setting should be a simple number.\n",
       [](auto c) { return c->maxit == 0; }},
      {"double not a number", "feastol abc", UM_RC_BAD_PARAMINPUT,
       "Required numerical parameter not understood for feastol, line 1\n", [](auto c) { return c->feastol == 1e-6; }},
      {"name above the number maximum", "act_qpalg multi", 0, nullptr, [](auto c) { return c->act_qpalg == 5; }},
      {"number above the maximum", "act_qpalg 5", UM_RC_BAD_PARAMINPUT,
       "ULM_load_param_file finds value 5 for 'act_qpalg' out of range (maximum is 3), line 1\n",
       [](auto c) { return c->act_qpalg == 0; }},
      {"outmode up to 90", "outmode 90", 0, nullptr, [](auto c) { return c->outmode == 90; }},
      {"unknown name", "bogus 1", UM_RC_BAD_PARAMINPUT, "UM_load_param_file found unknown token 'bogus', line 1\n",
       [](auto c) { return c->maxit == 0; }},
      {"table name that files do not know", "maxtimecpu 5", UM_RC_BAD_PARAMINPUT,
       "UM_load_param_file found unknown token 'maxtimecpu', line 1\n", [](auto c) { return c->maxtimecpu == 1e8; }},
      {"file name of maxtimecpu", "maxtime_cpu 5", 0, nullptr, [](auto c) { return c->maxtimecpu == 5.0; }},
      {"retired name", "direct 1", 0, "WARNING:  Option 'direct' deprecated, please use 'algorithm'.\n",
       [](auto c) { return c->algorithm == 0; }},
      {"deprecated alias", "maxcgit 7", 0, "WARNING:  Option 'maxcgit' deprecated, please use 'cg_maxit'.\n",
       [](auto c) { return c->cg_maxit == 7; }},
      {"par_ name", "par_numthreads 3", 0, "WARNING:  Option 'par_numthreads' deprecated, please use 'numthreads'.\n",
       [](auto c) { return c->numthreads == 3; }},
      {"alias with its own names", "feasible yes", 0, nullptr, [](auto c) { return c->bar_feasible == 1; }},
      {"alias maximum", "feasible 2", UM_RC_BAD_PARAMINPUT,
       "ULM_load_param_file finds value 2 for 'feasible' out of range (maximum is 1), line 1\n",
       [](auto c) { return c->bar_feasible == 0; }},
      {"double alias", "feastolabs 0.5", 0, nullptr, [](auto c) { return c->feastolabs == 0.5; }},
      {"cpuplatform avx512 is AVX-512", "cpuplatform avx512", 0, nullptr, [](auto c) { return c->cpuplatform == 5; }},
      {"cpuplatform avx is AVX", "cpuplatform avx", 0, nullptr, [](auto c) { return c->cpuplatform == 3; }},
      {"cpuplatform sse2", "cpuplatform sse2", 0, nullptr, [](auto c) { return c->cpuplatform == 2; }},
      {"presolve second list", "presolve basic", 0, nullptr, [](auto c) { return c->presolve == 1; }},
      {"presolve expanded", "presolve expanded", 0, nullptr, [](auto c) { return c->presolve == 2; }},
      {"octal number", "maxit 010", 0, nullptr, [](auto c) { return c->maxit == 8; }},
      {"string joined by one blank", "out_csvname my  \t summary.csv", 0, nullptr,
       [](auto c) { return std::strcmp(c->out_csvname, "my summary.csv") == 0; }},
      {"string without value", "outname", UM_RC_BAD_PARAMINPUT, "Argument for outname missing, line 1\n",
       [](auto c) { return c->outname == nullptr; }},
      {"eleventh token takes the rest", "out_csvname a b c d e f g h i j k  l\r\n", 0, nullptr,
       [](auto c) { return std::strcmp(c->out_csvname, "a b c d e f g h i j k  l") == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ULM_reset_params_to_defaults(ctx);
    // The reset leaves act_qpalg alone. Without this line the 5 stored by the "multi" case would
    // still be there when the next case expects 0.
    ctx->act_qpalg = 0;
    cap.text.clear();
    EXPECT_EQ(load(std::string(c.line) + "\n"), c.rc);
    if (c.message != nullptr) {
      EXPECT_TRUE(printed(c.message)) << cap.text;
    }
    // Return code 0 together with a message means a deprecation warning, so silence is demanded
    // just of the cases that list no message.
    if (c.rc == 0 && c.message == nullptr) {
      EXPECT_EQ(cap.text, "");
    }
    EXPECT_TRUE(c.holds(ctx));
  }
}

// The '#' is the last character of the first piece. If the line were read whole, "hessopt 3" would
// belong to that comment and be ignored; because the line is cut after 1023 characters, it starts
// a line of its own and is stored.
TEST_F(OptionsFile, LongLinesAreReadInPieces) {
  // 1100 characters: the first 1023 are one line, the rest the next.
  std::string text = "maxit 5" + std::string(1016 - 1, ' ') + "#";
  // 7 characters of "maxit 5", 1015 blanks and the '#' make 1023. One blank fewer and the first
  // piece would swallow the 'h' of hessopt.
  ASSERT_EQ(text.size(), 1023u);
  text += "hessopt 3\n";
  EXPECT_EQ(load(text), 0);
  EXPECT_EQ(ctx->maxit, 5);
  EXPECT_EQ(ctx->hessopt, 3);
}

TEST_F(OptionsFile, FailuresOfTheCall) {
  const std::string missing = dir.file("none.txt");
  EXPECT_EQ(ULM_load_param_file(ctx, missing.c_str()), UM_RC_OPEN_FILE_ERR);
  EXPECT_EQ(cap.text, "ERROR: Ulmora could not open file '" + missing + "' for input.\n");
  EXPECT_EQ(ULM_load_param_file(ctx, nullptr), UM_RC_NULL_POINTER);
  EXPECT_EQ(ULM_load_param_file(nullptr, missing.c_str()), UM_RC_BAD_KCPTR);

  const std::string good = dir.write("good.txt", "maxit 3\n");
  cap.text.clear();
  ctx->solving = 1;
  EXPECT_EQ(ULM_load_param_file(ctx, good.c_str()), UM_RC_ILLEGAL_CALL);
  EXPECT_EQ(cap.text, "ERROR: Cannot call ULM_load_param_file while solving.\n");
  ctx->solving = 0;
  // A latched context gets the same return code as a solving one, but without any message.
  ctx->illegalCallLatch = 1;
  cap.text.clear();
  EXPECT_EQ(ULM_load_param_file(ctx, good.c_str()), UM_RC_ILLEGAL_CALL);
  EXPECT_EQ(cap.text, "");
  ctx->illegalCallLatch = 0;
  // Neither refused call read the file, or maxit would be 3.
  EXPECT_EQ(ctx->maxit, 0);

  // Makes an allocation fail during the next load, which has to end with the option unset rather
  // than half written.
  ulm_test_fail_allocation(ctx, 1);
  EXPECT_EQ(load("outname x.log\n"), UM_RC_OUT_OF_MEMORY);
  EXPECT_EQ(ctx->outname, nullptr);
  // A result of 0 means the lock was obtained, so the load must not keep the mutex on its way out
  // through the error path.
  EXPECT_EQ(pthread_mutex_trylock(&ctx->mutex), 0);
  pthread_mutex_unlock(&ctx->mutex);
}

// The named file comes before the tuner line in the first two texts, and tuner is still 0 from the
// first load when the second begins. Whether to read the file therefore cannot be settled at the
// line that names it.
TEST_F(OptionsFile, NamedTunerFileIsReadOnlyWithTunerOn) {
  const std::string tuner = dir.write("tuner.txt", "bar_murule 1 2\n");
  EXPECT_EQ(load("tuner_optionsfile " + tuner + "\ntuner 0\n"), 0);
  EXPECT_EQ(ctx->tunerFileLoaded, 0);
  EXPECT_EQ(load("tuner_optionsfile " + tuner + "\ntuner on\n"), 0);
  EXPECT_EQ(ctx->tunerFileLoaded, 1);
  // One line is one option, however many values it lists.
  EXPECT_EQ(ctx->tunerNumOptions, 1);

  const std::string missing = dir.file("missing_tuner.txt");
  // A tuner file that cannot be opened counts as a bad option value here, unlike a missing main
  // file, which gives UM_RC_OPEN_FILE_ERR.
  EXPECT_EQ(load("tuner 1\ntuner_optionsfile " + missing + "\n"), UM_RC_BAD_PARAMINPUT);
}

TEST_F(OptionsFile, SplittingLines) {
  struct Case {
    const char* line;
    std::vector<std::string> tokens;
  };
  // A '#' opens a comment only at the start of a token, so "b#c" stays whole while "# d" is
  // dropped. Thirteen words give ten single tokens and an eleventh, "11 12 13", without the blank
  // and newline at its end.
  const Case cases[] = {
      {"", {}},
      {"   \t\r\n", {}},
      {"# only a comment", {}},
      {"  a  b#c  # d", {"a", "b#c"}},
      {"a\tb\rc\nd", {"a", "b", "c", "d"}},
      {"1 2 3 4 5 6 7 8 9 10 11 12 13 \n", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11 12 13"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The splitter takes a writable char*, so it gets a copy instead of the string literal.
    std::string buffer = c.line;
    char* tokens[11];
    const int n = ulmSplitOptionLine(&buffer[0], tokens);
    // Has to stop the test on a mismatch, because the loop below uses n as an index into the
    // expected tokens.
    ASSERT_EQ(n, static_cast<int>(c.tokens.size()));
    for (int i = 0; i < n; ++i) EXPECT_EQ(tokens[i], c.tokens[i]);
  }
}

// Outside input never crashes the reader or runs past its buffers: random
// bytes, long lines, many tokens and random mixtures of real names and
// values.
TEST_F(OptionsFile, RandomInputIsSafe) {
  // The fixed seed repeats the same generator sequence in each run, so a failing round can be
  // reproduced.
  std::mt19937 rng(20261217);
  std::vector<std::string> words;
  for (int32_t r : ulmOptionsInFileOrder()) words.push_back(ulmOptionFileName(r));
  // Values at the edges of parsing: too wide for 32 or 64 bits, too small for a double, a "0x"
  // without digits, an empty word.
  const char* extra[] = {"auto", "yes", "no", "-1", "0x7fffffffff", "1e308", "nan", "#", "direct", "never", "",
                         "99999999999999999999", "tuner_optionsfile", "-", "0x", "1.5e-400"};
  for (const char* w : extra) words.push_back(w);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 200; ++round) {
    std::string text;
    const int lines = 1 + static_cast<int>(rng() % 20);
    for (int l = 0; l < lines; ++l) {
      // About a third of the lines are raw bytes, up to 2999 of them, which is well beyond one
      // 1023-character piece.
      if (rng() % 3 == 0) {
        const size_t len = rng() % 3000;
        for (size_t i = 0; i < len; ++i) text += static_cast<char>(byte(rng));
      } else {
        // Up to 13 words, so some lines exceed the splitter's eleven tokens.
        const int n = static_cast<int>(rng() % 14);
        for (int t = 0; t < n; ++t) text += words[rng() % words.size()] + (rng() % 2 ? " " : "\t");
      }
      text += rng() % 4 == 0 ? "\r\n" : "\n";
    }
    ULM_reset_params_to_defaults(ctx);
    ctx->outlev = 1;
    ctx->tuner = 0;
    const std::string path = dir.write("random.txt", text);
    FILE* fp = std::fopen(path.c_str(), "r");
    ASSERT_NE(fp, nullptr);
    const int rc = ULM_load_param_filep(ctx, fp, static_cast<int>(round % 2), nullptr);
    // The stream belongs to the caller, so the reader has to leave it open.
    std::fclose(fp);
    EXPECT_TRUE(rc == 0 || rc == -1) << rc;
    // The text setter takes any bytes as one value.
    const std::string name = words[rng() % words.size()];
    // The setter gets a C string, so the value ends at the first zero byte if the random text has
    // one.
    const std::string value = text.substr(0, std::min<size_t>(text.size(), 200));
    const int byName = ULM_set_char_param_by_name(ctx, name.c_str(), value.c_str());
    EXPECT_TRUE(byName == 0 || byName == 1 || byName == UM_RC_OPEN_FILE_ERR || byName == UM_RC_BAD_PARAMINPUT)
        << byName;
    cap.text.clear();
  }
}
