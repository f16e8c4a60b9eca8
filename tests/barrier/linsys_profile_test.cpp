// The run report's profile times and counts the analyses, factorisations
// and solves of the interior-point linear systems.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "barrier/linsys_profile.h"
#include "core/context.h"
#include "models/model_table.h"
#include "options/temp_files.h"
#include "support/model_fixture.h"
#include "ulmora.h"

namespace {

// Negative defaults cannot come from a real profile, so the checks for values of at least 0 also
// show that a line was parsed.
struct PhaseLine {
  double seconds = -1.0;
  int count = -1;
};

// "<name> time/count .... %12.5f / %6d" lines of a profile, by name.
std::map<std::string, PhaseLine> phases(const std::string& text) {
  std::map<std::string, PhaseLine> out;
  // The text is cut at newlines by hand. A last line without a newline is still read, and at is
  // then set to the text's length, which ends the loop.
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    const size_t tc = line.find(" time/count ");
    if (tc == std::string::npos) continue;
    PhaseLine p;
    // The marker with its two spaces is 12 characters long. The loop then skips the dotted leader
    // and the padding. For "KKT Form time/count ....  0.01234 / 7" the key is "KKT Form", the time
    // 0.01234 and the count 7.
    size_t v = tc + 12;
    while (v < line.size() && (line[v] == '.' || line[v] == ' ')) ++v;
    // A line counts only if both numbers are read. If a name occurs twice, the later line replaces
    // the earlier one.
    if (std::sscanf(line.c_str() + v, "%lf / %d", &p.seconds, &p.count) == 2)
      out[line.substr(0, tc)] = p;
  }
  return out;
}

}  // namespace

TEST(LinsysProfile, AnalysesFactorisationsAndSolvesAreCounted) {
  for (const char* name : {"HS71", "LPTransport"}) {
    for (const int linsolver : {0, 7}) {
      SCOPED_TRACE(std::string(name) + " linsolver " + std::to_string(linsolver));
      // Declared before the fixture, the directory is destroyed after it and so outlives the
      // context that writes into it.
      TempDir dir;
      ModelFixture fixture;
      UM_context* ctx = fixture.ctx;
      const models::Model md = models::findModel(name);  // the callbacks read it during the solve
      models::CallbackData data;
      ASSERT_EQ(models::buildModel(ctx, md, false, &data), 0);
      ASSERT_EQ(UM_set_int_param_by_name(ctx, "algorithm", 1), 0);
      ASSERT_EQ(UM_set_int_param_by_name(ctx, "linsolver", linsolver), 0);
      ASSERT_EQ(UM_set_int_param_by_name(ctx, "debug", 1), 0);
      ASSERT_EQ(UM_set_int_param_by_name(ctx, "outlev", 1), 0);
      // The trailing slash is added by hand. The profile is read back from this directory, so the
      // option must be set before the solve.
      ASSERT_EQ(UM_set_char_param_by_name(ctx, "outdir", (dir.path + "/").c_str()), 0);
      ASSERT_EQ(UM_solve(ctx), 0);
      const std::string text = TempDir::read(dir.file("udbg_profileIP.log"));
      const std::map<std::string, PhaseLine> p = phases(text);
      // The lookups below throw on a missing name. This check comes first, so that a profile
      // without factorisation lines fails with its text shown.
      ASSERT_EQ(p.count("KKT Factorization"), 1u) << text;
      const PhaseLine& form = p.at("KKT Form");
      const PhaseLine& analyse = p.at("KKT Analyze");
      const PhaseLine& factor = p.at("KKT Factorization");
      const PhaseLine& solve = p.at("KKT Backsolve");
      EXPECT_GE(analyse.count, 1);
      // Exact counts depend on the course of the run, so only their order is checked: every
      // analysis is followed by a factorisation, and there are at least as many solves as
      // factorisations.
      EXPECT_GE(factor.count, analyse.count);
      EXPECT_GE(form.count, 1);
      EXPECT_GE(solve.count, factor.count);
      // The AUG phases may have a count of 0 in these runs. The test is that each line exists and
      // carries two numbers.
      for (const char* phase : {"KKT Form", "KKT Analyze", "KKT Factorization", "KKT Backsolve", "AUG Form",
                                "AUG Analyze", "AUG Factorization", "AUG Backsolve"}) {
        EXPECT_GE(p.at(phase).seconds, 0.0) << phase;
        EXPECT_GE(p.at(phase).count, 0) << phase;
      }
      for (const char* work : {"Barrier set-up time ....", "Direct step work time ....", "Line search work time ....",
                               "Other iteration work time ...."})
        EXPECT_NE(text.find(work), std::string::npos) << work;
    }
  }
}

// A stretch of barrier work is timed less the timed parts inside it: a
// nested part that took longer than the whole stretch leaves it nothing.
TEST(LinsysProfile, BarrierWorkExcludesTheTimedPartsInsideIt) {
  UM_context* ctx = ULM_new();
  ASSERT_NE(ctx, nullptr);
  ctx->debug = opt::debug::Problem;
  {
    // The phase is charged when the object goes out of scope, so the inner braces are needed: the
    // total can only be read after them.
    const BarrierPhase outer(ctx, ULM_WT_BAR_ITERATION);
    // This stands for a nested factorisation of 1000 seconds without waiting for it. The stretch
    // itself lasts far less, so the plain difference would be negative and the expected total is
    // exactly 0.
    ctx->timers->wallTotal[ULM_WT_KKT_FACTOR] += 1000.0f;
  }
  EXPECT_EQ(ctx->timers->wallTotal[ULM_WT_BAR_ITERATION], 0.0f);
  {
    const BarrierPhase outer(ctx, ULM_WT_BAR_ITERATION);
    // The inner phase is destroyed first, then the outer one. The 1000 seconds belong to an
    // evaluation inside both, so neither total may go below or above 0.
    const BarrierPhase inner(ctx, ULM_WT_BAR_LINE_SEARCH);
    ctx->timers->wallTotal[ULM_WT_EVAL_FC] += 1000.0f;
  }
  EXPECT_EQ(ctx->timers->wallTotal[ULM_WT_BAR_LINE_SEARCH], 0.0f);
  EXPECT_EQ(ctx->timers->wallTotal[ULM_WT_BAR_ITERATION], 0.0f);
  ULM_free(&ctx);
}
