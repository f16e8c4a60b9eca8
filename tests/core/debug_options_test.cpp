// The debug-options file and its getters.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>

#include "core/context.h"
#include "core/debug_options.h"
#include "options/temp_files.h"

namespace {

// Starts each test without a debug-options document; the tests load their own. The document is
// released before the context that holds it, and since some tests never get one,
// freeDebugOptionsDoc must accept a null document.
struct DebugOptions : testing::Test {
  UM_context* ctx = nullptr;
  TempDir dir;

  void SetUp() override {
    ctx = ULM_new();
    ASSERT_NE(ctx, nullptr);
    ctx->outlev = 0;
  }
  void TearDown() override {
    freeDebugOptionsDoc(ctx);
    ULM_free(&ctx);
  }

  // Takes the same way as a user: write the file, name it in the debugoptionsname option, then
  // load it. A failing ASSERT leaves only this helper and not the test that called it.
  void load(const std::string& text) {
    const std::string path = dir.write("debug.json", text);
    ASSERT_EQ(ULM_set_char_param_by_name(ctx, "debugoptionsname", path.c_str()), 0);
    loadDebugOptionsDoc(ctx);
  }
};

// The case without the option has to stay first, because load sets the option in the shared
// context and later cases would still find it there. Whatever the reason for the missing document,
// sections are null and values are the caller's defaults.
TEST_F(DebugOptions, DefaultsWithoutADocument) {
  struct Case {
    const char* name;
    const char* text;  // null: the option is not set
  };
  const Case cases[] = {
      {"option not set", nullptr},
      {"invalid JSON", "{\"MIP\": {\"SolutionPathMiplib\": \"a\""},
      {"empty file", ""},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    if (tc.text != nullptr) load(tc.text);
    EXPECT_EQ(ctx->debugOptionsDoc, nullptr);
    EXPECT_EQ(getJsonSection1(ctx, "MIP"), nullptr);
    EXPECT_EQ(getJsonSection2(ctx, "MIP", "SolutionPathMiplib"), nullptr);
    EXPECT_STREQ(getDebugOptionStringValue2(ctx, "MIP", "SolutionPathMiplib", ""), "");
    EXPECT_EQ(getDebugOptionIntValue1(ctx, "Level", 7), 7);
    EXPECT_EQ(getDebugOptionDoubleValue3(ctx, "a", "b", "c", 2.5), 2.5);
  }
}

// Setting the option succeeds even though the file does not exist; the absence shows only at
// loading, which leaves the document null.
TEST_F(DebugOptions, MissingFileGivesNoDocument) {
  ASSERT_EQ(ULM_set_char_param_by_name(ctx, "debugoptionsname", dir.file("absent.json").c_str()), 0);
  loadDebugOptionsDoc(ctx);
  EXPECT_EQ(ctx->debugOptionsDoc, nullptr);
  EXPECT_STREQ(getDebugOptionStringValue2(ctx, "MIP", "SolutionPathUlmora", "none"), "none");
}

// Both sections match "MIP" without regard to case. The first one in the file is taken, so the
// result is ref.sol and not b, although the second is spelled exactly as asked.
TEST_F(DebugOptions, NamesMatchWithoutCaseAndTheFirstSectionWins) {
  load("{\"mip\": {\"solutionpathmiplib\": \"ref.sol\", \"SolutionPathUlmora\": \"own.sol\"},"
       " \"MIP\": {\"SolutionPathMiplib\": \"b\"}}");
  ASSERT_NE(ctx->debugOptionsDoc, nullptr);
  EXPECT_STREQ(getDebugOptionStringValue2(ctx, "MIP", "SolutionPathMiplib", ""), "ref.sol");
  EXPECT_STREQ(getDebugOptionStringValue2(ctx, "Mip", "solutionpathULMORA", ""), "own.sol");
  EXPECT_NE(getJsonSection1(ctx, "MIP"), nullptr);
  EXPECT_EQ(getJsonSection2(ctx, "MIP", "Absent"), nullptr);
}

TEST_F(DebugOptions, ValuesOfEachKind) {
  load("{\"n\": 2.9, \"neg\": -2.9, \"big\": 1e12, \"small\": -1e12, \"yes\": true, \"no\": false,"
       " \"text\": \"abc\", \"list\": [1, 2], \"Deep\": {\"Er\": {\"Est\": 4}}}");
  ASSERT_NE(ctx->debugOptionsDoc, nullptr);
  // Numbers are cut towards zero for int (2.9 gives 2, -2.9 gives -2) and limited to the int
  // range. A present entry of the wrong kind reads 0 for the numeric getters, while the string
  // getter returns the default for anything but text. The numeric default -5 differs from 0, so
  // the two outcomes can be told apart.
  struct Case {
    const char* name;
    int intValue;
    double doubleValue;
    const char* text;
  };
  const Case cases[] = {
      {"n", 2, 2.9, "dflt"},           {"neg", -2, -2.9, "dflt"},          {"big", INT_MAX, 1e12, "dflt"},
      {"small", INT_MIN, -1e12, "dflt"}, {"yes", 1, 0.0, "dflt"},          {"no", 0, 0.0, "dflt"},
      {"text", 0, 0.0, "abc"},         {"list", 0, 0.0, "dflt"},          {"absent", -5, -5.0, "dflt"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(getDebugOptionIntValue1(ctx, tc.name, -5), tc.intValue);
    EXPECT_EQ(getDebugOptionDoubleValue1(ctx, tc.name, -5.0), tc.doubleValue);
    EXPECT_STREQ(getDebugOptionStringValue1(ctx, tc.name, "dflt"), tc.text);
  }
  EXPECT_EQ(getDebugOptionIntValue3(ctx, "deep", "er", "est", 0), 4);
  EXPECT_EQ(getDebugOptionDoubleValue2(ctx, "Deep", "Er", 1.0), 0.0);  // a section reads 0
  // The section getters return the entry at the path even when it is a plain number, here the 4.
  EXPECT_NE(getJsonSection3(ctx, "Deep", "Er", "Est"), nullptr);
  // A path through an entry that is not a section finds nothing.
  EXPECT_EQ(getDebugOptionIntValue2(ctx, "n", "x", 9), 9);
  EXPECT_EQ(getDebugOptionIntValue2(ctx, "list", "x", 9), 9);
  EXPECT_STREQ(getDebugOptionStringValue3(ctx, "text", "a", "b", "dflt"), "dflt");
}

// Outside input never crashes the parser or the getters.
TEST_F(DebugOptions, RandomInputIsSafe) {
  // A fixed seed makes each run produce the same texts, so a failing round can be repeated.
  std::mt19937 rng(20261217);
  // Fragments of JSON get further into the parser than random bytes would. Among them are a number
  // too large for a double, an escaped null character, an unclosed string and a lone backslash.
  const std::string pieces[] = {"{", "}", "[", "]", "\"MIP\"", ":", ",", "\"SolutionPathMiplib\"", "1e999",
                                "-0", "true", "null", "\"\\u0000\"", "\"x", "\\", " ", "\n", "{\"a\":"};
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const int length = static_cast<int>(rng() % 60);
    for (int k = 0; k < length; ++k) {
      if (rng() % 4 == 0)
        text += static_cast<char>(rng() % 256);
      else
        text += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
    }
    // Every fiftieth round, from round 0 on, tests deep nesting with 2000 open brackets.
    if (round % 50 == 0) text = std::string(2000, '[');
    load(text);
    EXPECT_NE(getDebugOptionStringValue2(ctx, "MIP", "SolutionPathMiplib", ""), nullptr);
    (void)getDebugOptionIntValue3(ctx, "MIP", "a", "b", 0);
    (void)getDebugOptionDoubleValue1(ctx, "a", 0.0);
    // Each round must end without a document, so that the next one cannot read values left from
    // this one.
    freeDebugOptionsDoc(ctx);
    EXPECT_EQ(ctx->debugOptionsDoc, nullptr);
  }
}

}  // namespace
