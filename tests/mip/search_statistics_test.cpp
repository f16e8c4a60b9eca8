// Statistics of the mixed-integer searches that the sub-solves feed: the LP
// iterations of the node LPs (tree search and classic search) and the
// highest node depth of the tree search's JSON record.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "mip/build_context.h"
#include "mip/node.h"
#include "mip/search_run.h"
#include "mip/ulmora_task.h"
#include "models/mip_fixtures.h"
#include "support/capture.h"
#include "ulmora.h"

namespace {

// A two-row knapsack of the fixtures; searched without heuristics and cuts
// it needs a real tree.
models::MipFixture knapsack() { return mip_test::knapsack20(); }

void tree_only(UM_context* ctx) {
  mip_test::set_int_options(ctx, {{"mip_heuristic_strategy", 0}, {"mip_cut_strategy", 0}, {"mip_rounding", 0}});
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The number after "<label> =" in the report, or -1.
long report_number(const std::string& out, const std::string& label) {
  const size_t at = out.find("\n" + label);
  if (at == std::string::npos) return -1;
  const size_t eq = out.find('=', at);
  long value = -1;
  if (eq == std::string::npos || std::sscanf(out.c_str() + eq + 1, " %ld", &value) != 1) return -1;
  return value;
}

}  // namespace

TEST(SearchStatistics, ClassicSearchReportsTheLpIterationsOfItsNodes) {
  const models::MipFixture f = knapsack();
  const mip_test::SearchRun run = mip_test::run_search(f, [](UM_context* ctx) {
    mip_test::set_int_options(ctx, {{"mip_method", 4}, {"mip_lpalg", 3}});
  });
  ASSERT_EQ(run.rc, 0) << run.out;
  EXPECT_TRUE(mip_test::answer_is_optimal(f, run));
  EXPECT_GT(run.nodes, 1);
  EXPECT_GT(report_number(run.out, "# of LP iterations"), 0) << run.out;
}

TEST(SearchStatistics, TreeSearchCountsTheLpIterationsOfItsNodeLps) {
  const models::MipFixture f = knapsack();
  PrintCapture out;
  UM_context* ctx = nullptr;
  ASSERT_EQ(UM_new(&ctx), 0);
  UM_set_puts_callback(ctx, &PrintCapture::callback, &out);
  ASSERT_EQ(f.build(ctx), 0);
  ASSERT_EQ(mip_test::set_int_options(ctx, {{"mip_method", 1}, {"mip_lpalg", 3}, {"mip_numthreads", 1}}), 0);
  tree_only(ctx);
  ASSERT_EQ(UM_solve(ctx), 0) << out.text;
  int nodes = 0;
  UM_get_mip_number_nodes(ctx, &nodes);
  EXPECT_GT(nodes, 1);
  EXPECT_GT(ctx->stats.numLPSubproblems, 0);
  // Every LP sub-solve takes at least one simplex iteration on this model.
  EXPECT_GE(ctx->stats.numLPIters, ctx->stats.numLPSubproblems);
  EXPECT_EQ(UM_free(&ctx), 0);
}

TEST(SearchStatistics, LpIterationsAreThoseOfTheLastSolve) {
  // min -x0 - x1 s.t. x0 + 2 x1 <= 4, 3 x0 + x1 <= 6, x >= 0: the active set
  // solves it by the simplex engine.
  UM_context* ctx = nullptr;
  ASSERT_EQ(UM_new(&ctx), 0);
  UM_set_int_param_by_name(ctx, "outlev", 0);
  int idx[2];
  ASSERT_EQ(UM_add_vars(ctx, 2, idx), 0);
  for (int j = 0; j < 2; ++j) {
    UM_set_var_lobnd(ctx, j, 0.0);
    UM_add_obj_linear_term(ctx, j, -1.0);
  }
  const double a[2][2] = {{1, 2}, {3, 1}};
  const double b[2] = {4, 6};
  for (int r = 0; r < 2; ++r) {
    int row = -1;
    ASSERT_EQ(UM_add_con(ctx, &row), 0);
    for (int j = 0; j < 2; ++j) UM_add_con_linear_term(ctx, row, j, a[r][j]);
    UM_set_con_upbnd(ctx, row, b[r]);
  }
  UM_set_int_param_by_name(ctx, "algorithm", 3);
  ASSERT_EQ(UM_solve(ctx), 0);
  const int first = ctx->stats.numLPIters;
  EXPECT_GT(first, 0);
  ASSERT_EQ(UM_solve(ctx), 0);
  EXPECT_EQ(ctx->stats.numLPIters, first);  // counted afresh, not added to the last solve's
  EXPECT_EQ(UM_free(&ctx), 0);
}

namespace {

// Deepest node whose relaxation the lazy-constraint routine was shown.
struct DepthProbe {
  std::mutex mutex;
  int64_t deepest = -1;
};

int note_depth(UM_context* k, const double*, const double*, void* data) {
  auto& probe = *static_cast<DepthProbe*>(data);
  if (k->putsCallback != &ulmora::mipPuts || k->putsUserData == nullptr) return 0;
  const auto& d = *static_cast<ulmora::UlmoraTask::DynamicData*>(k->putsUserData);
  const ulmora::NodeNLPBB* node = d.task->get_node();
  if (node == nullptr) return 0;
  std::lock_guard<std::mutex> lock(probe.mutex);
  probe.deepest = std::max(probe.deepest, node->depth);
  return 0;
}

}  // namespace

TEST(SearchStatistics, HighestNodeDepthOfTheJsonRecord) {
  const models::MipFixture f = knapsack();
  for (int threads : {1, 4}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    const std::string json = ::testing::TempDir() + "ulmora_depth_" + std::to_string(threads) + ".json";
    std::remove(json.c_str());
    DepthProbe probe;
    const mip_test::SearchRun run = mip_test::run_search(f, [&](UM_context* ctx) {
      mip_test::set_int_options(ctx, {{"mip_method", 1}, {"mip_numthreads", threads}, {"out_jsoninfo", 1}});
      tree_only(ctx);
      UM_set_char_param_by_name(ctx, "out_jsonname", json.c_str());
      UM_set_mip_lazyconstraints_callback(ctx, note_depth, &probe);
    });
    ASSERT_EQ(run.rc, 0) << run.out;
    EXPECT_TRUE(mip_test::answer_is_optimal(f, run));
    cJSON* root = cJSON_Parse(read_file(json).c_str());
    ASSERT_NE(root, nullptr);
    const cJSON* nlpbb = cJSON_GetObjectItemCaseSensitive(root, "NLPBB");
    ASSERT_NE(nlpbb, nullptr);
    const cJSON* depth = cJSON_GetObjectItemCaseSensitive(nlpbb, "HighestNodeDepth");
    ASSERT_NE(depth, nullptr);
    // Every node solved is as deep as the record says at most; the record
    // may also count the children of the deepest solved node, which were
    // dropped or proved infeasible without a feasible relaxation.
    ASSERT_GE(probe.deepest, 1);
    EXPECT_GE(depth->valuedouble, static_cast<double>(probe.deepest));
    EXPECT_LE(depth->valuedouble, static_cast<double>(probe.deepest + 1));
    cJSON_Delete(root);
    std::remove(json.c_str());
  }
}
