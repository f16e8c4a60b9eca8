// Shared by the tests of the neighbourhood, dive and multistart tasks: a
// context holding only typed and bounded variables, a task that does
// nothing (a parent for the tasks under test), and a solve of a fixture
// through the public interface with the output captured.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <utility>
#include <functional>
#include <string>
#include <vector>

#include "core/context.h"
#include "mip/ulmora_task.h"
#include "models/mip_fixtures.h"
#include "support/capture.h"
#include "ulmora.h"

namespace lns_test {

class IdleTask : public ulmora::UlmoraTask {
 public:
  using UlmoraTask::UlmoraTask;
  int64_t get_targeted_time_stamp() const override { return 1; }
  std::string get_string_id() const override { return "parent"; }
  void run() override {}
};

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

struct SolveRun {
  int rc = 0;
  bool incumbent = false;
  std::vector<double> x;
  double objective = NAN;
  int nodes = -1;
  int solves = -1;
  std::string out;
};

// Solves fixture f by the tree search with its pieces not built yet off
// (cuts, rounding, local search); setup sets the options under test.
inline SolveRun solve(const models::MipFixture& f, int threads, const std::function<void(UM_context*)>& setup) {
  SolveRun run;
  PrintCapture out;
  UM_context* ctx = nullptr;
  EXPECT_EQ(UM_new(&ctx), 0);
  UM_set_puts_callback(ctx, &PrintCapture::callback, &out);
  EXPECT_EQ(f.build(ctx), 0);
  UM_set_int_param_by_name(ctx, "mip_method", 1);
  UM_set_int_param_by_name(ctx, "mip_branchrule", 1);
  UM_set_int_param_by_name(ctx, "mip_cut_strategy", 0);
  UM_set_int_param_by_name(ctx, "mip_heuristic_strategy", 0);
  UM_set_int_param_by_name(ctx, "mip_rounding", 0);
  UM_set_int_param_by_name(ctx, "mip_heuristic_localsearch", 0);
  UM_set_int_param_by_name(ctx, "mip_numthreads", threads);
  if (setup) setup(ctx);
  run.rc = UM_solve(ctx);
  int n = 0;
  UM_get_number_vars(ctx, &n);
  run.x.assign(static_cast<size_t>(n), NAN);
  run.incumbent = UM_get_mip_incumbent_x(ctx, run.x.data()) == 0;
  UM_get_mip_incumbent_obj(ctx, &run.objective);
  UM_get_mip_number_nodes(ctx, &run.nodes);
  UM_get_mip_number_solves(ctx, &run.solves);
  run.out = out.text;
  EXPECT_EQ(UM_free(&ctx), 0);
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

// Calls and successes of a line of the heuristics statistics ("NAME  =  c /
// s / t"); {-1, -1} without the line.
inline std::pair<int, int> heuristic_counts(const std::string& out, const std::string& name) {
  const size_t at = out.find("\n" + name + " ");
  if (at == std::string::npos) return {-1, -1};
  const size_t eq = out.find("=  ", at);
  int calls = -1, successes = -1;
  if (std::sscanf(out.c_str() + eq, "=  %d / %d", &calls, &successes) != 2) return {-1, -1};
  return {calls, successes};
}

}  // namespace lns_test
