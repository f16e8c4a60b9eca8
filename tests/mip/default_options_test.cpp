// Whole tree searches with every option automatic: the front end switches
// on rounding, cuts, the pump, MPEC, local search and the other heuristics
// as it resolves them, and the search still ends at each fixture's optimum.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>

#include "mip/heuristic_run_support.h"

namespace {

using SearchRun = heuristic_run::Run;

// The thread count is set after the reset, because the reset would put back whatever default it
// has. An ASSERT that fails here returns from the lambda alone, so the failure is reported but
// control goes back to heuristic_run::solve.
SearchRun solve_with_defaults(const models::MipFixture& f, int threads) {
  return heuristic_run::solve(f, threads, [threads](UM_context* ctx) {
    ASSERT_EQ(UM_reset_params_to_defaults(ctx), 0);
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "mip_numthreads", threads), 0);
  });
}

// Calls and successes of every "<name> = calls / successes / time" line.
std::map<std::string, std::pair<int, int>> heuristic_counts(const std::string& out) {
  // A name that appears on two lines keeps the counts of the later one.
  std::map<std::string, std::pair<int, int>> counts;
  // The name group has to start and end with a non-space, which drops the padding before the
  // equals sign. A line "Some name   = 12 / 3 / 0.01" gives "Some name" with {12, 3}; the time is
  // left out because it differs between runs.
  const std::regex line(R"(^(\S.*\S)\s+=\s+(\d+) / (\d+) /)");
  std::istringstream in(out);
  std::string text;
  std::smatch m;
  while (std::getline(in, text)) {
    if (std::regex_search(text, m, line)) counts[m[1]] = {std::stoi(m[2]), std::stoi(m[3])};
  }
  return counts;
}

// Compares bytes, so 0.0 and -0.0 count as different. The sizes are compared first, which keeps
// memcmp from reading past the shorter vector.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

}  // namespace

TEST(DefaultOptions, EveryFixtureReachesItsOptimumAndRepeats) {
  for (const models::MipFixture& f : heuristic_run::solvable_fixtures()) {
    for (int threads : {1, 4}) {
      SCOPED_TRACE(std::string(f.name) + ", threads " + std::to_string(threads));
      const SearchRun first = solve_with_defaults(f, threads);
      heuristic_run::expect_optimum_and_sound_solutions(f, first, heuristic_run::maximises(f));
      // Without this check the comparison of counts below could pass on two empty maps.
      EXPECT_FALSE(heuristic_counts(first.out).empty()) << first.out;
      const SearchRun second = solve_with_defaults(f, threads);
      EXPECT_EQ(second.rc, first.rc);
      EXPECT_TRUE(same_bits(second.x, first.x));
      EXPECT_EQ(std::memcmp(&second.objective, &first.objective, sizeof(double)), 0);
      EXPECT_EQ(second.nodes, first.nodes);
      EXPECT_EQ(heuristic_counts(second.out), heuristic_counts(first.out)) << first.out << "\n---\n" << second.out;
    }
  }
}

TEST(DefaultOptions, InfeasibleFixtureEndsWithoutIncumbent) {
  for (const models::MipFixture& f : models::mip_fixtures()) {
    if (f.solvable) continue;
    for (int threads : {1, 4}) {
      SCOPED_TRACE(std::string(f.name) + ", threads " + std::to_string(threads));
      const SearchRun run = solve_with_defaults(f, threads);
      // The exact code is left open; a code from -205 to -200 is accepted for the infeasible
      // fixture.
      EXPECT_LE(run.rc, -200) << run.out;
      EXPECT_GE(run.rc, -205) << run.out;
      EXPECT_TRUE(run.solutions.empty());
    }
  }
}
