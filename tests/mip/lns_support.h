// Shared by the tests of the neighbourhood, dive and multistart tasks: a
// context holding only typed and bounded variables, a task that does
// nothing (a parent for the tasks under test), and a solve of a fixture
// through the public interface with the output captured.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <functional>
#include <string>
#include <vector>

#include "core/context.h"
#include "mip/search_run.h"
#include "mip/ulmora_task.h"
#include "models/mip_fixtures.h"
#include "support/capture.h"
#include "ulmora.h"

namespace lns_test {

using IdleTask = mip_test::ParentTask;

// A context with variables only (types 0 continuous, 1 integer, 2 binary).
struct VarContext {
  UM_context* ctx = nullptr;
  VarContext(const std::vector<double>& lo, const std::vector<double>& up, const std::vector<int>& types) {
    EXPECT_EQ(UM_new(&ctx), 0);
    EXPECT_EQ(models::mip_detail::add_vars(ctx, lo, up, types), 0);
    // A binary type resets the bounds to [0, 1]: set them again.
    for (int i = 0; i < static_cast<int>(lo.size()); ++i) {
      EXPECT_EQ(UM_set_var_lobnd(ctx, i, lo[static_cast<size_t>(i)]), 0);
      EXPECT_EQ(UM_set_var_upbnd(ctx, i, up[static_cast<size_t>(i)]), 0);
    }
  }
  ~VarContext() { UM_free(&ctx); }
  VarContext(const VarContext&) = delete;
  VarContext& operator=(const VarContext&) = delete;
  double lo(int i) const { return ctx->xLoBnds[i]; }
  double up(int i) const { return ctx->xUpBnds[i]; }
};

using SolveRun = mip_test::SearchRun;

// Solves fixture f by the tree search with its pieces not built yet off
// (cuts, rounding, local search); setup sets the options under test.
inline SolveRun solve(const models::MipFixture& f, int threads, const std::function<void(UM_context*)>& setup) {
  SolveRun run = mip_test::run_search(f, [&](UM_context* ctx) {
    mip_test::set_int_options(ctx, {{"mip_method", 1},
                                    {"mip_branchrule", 1},
                                    {"mip_cut_strategy", 0},
                                    {"mip_heuristic_strategy", 0},
                                    {"mip_rounding", 0},
                                    {"mip_heuristic_localsearch", 0},
                                    {"mip_numthreads", threads}});
    if (setup) setup(ctx);
  });
  // These tests judge the incumbent by its own objective.
  run.objective = run.incumbent_objective;
  return run;
}

inline const models::MipFixture& fixture(char letter) {
  static const std::vector<models::MipFixture> all = models::mip_fixtures();
  for (const auto& f : all) {
    if (f.name[0] == letter) return f;
  }
  throw std::logic_error("no such fixture");
}

// Lines of text that start with prefix.
inline int count_lines_starting(const std::string& text, const std::string& prefix) {
  int count = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = text.find('\n', pos);
    const std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (line.compare(0, prefix.size(), prefix) == 0) ++count;
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return count;
}

// Calls and successes of a line of the heuristics statistics; {-1, -1}
// without the line.
inline std::pair<int, int> heuristic_counts(const std::string& out, const std::string& name) {
  const mip_test::HeuristicLine line = mip_test::heuristic_line(out, name);
  return {line.calls, line.successes};
}

}  // namespace lns_test
