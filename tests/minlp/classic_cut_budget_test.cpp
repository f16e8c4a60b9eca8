// Node problems of the classic branch and bound on models whose knapsack
// rows are long: the root covers of such a row are about as long as the row
// and as many as its cover size, so taking them all made every node problem
// many times the model (MIPLIB's cap6000: 6.9 million Jacobian entries for a
// model of 48 thousand, and gigabytes of memory). The cuts of a node problem
// carry at most about the model's own entries.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "core/context.h"
#include "support/gzip_file.h"
#include "support/model_fixture.h"
#include "ulmora.h"

namespace {

// The largest node problem the node routine was shown.
struct Sizes {
  int maxRows = 0;
  int64_t maxEntries = 0;
  int nodes = 0;
};

int recordSize(UM_context* node, const double*, const double*, void* user) {
  auto* s = static_cast<Sizes*>(user);
  ++s->nodes;
  if (node != nullptr) {
    s->maxRows = std::max(s->maxRows, node->m);
    s->maxEntries = std::max<int64_t>(s->maxEntries, node->app_nnzJ);
  }
  return 0;
}

// Node problems hold the model, at most about the model's entries of cuts
// and one cut more (a cut has at most n entries).
void expectBounded(const Sizes& s, int n, int m, int64_t nnzJ) {
  ASSERT_GT(s.nodes, 0);
  EXPECT_LE(s.maxEntries, 2 * nnzJ + n) << "model: " << m << " rows, " << nnzJ << " entries";
}

// 150 binaries in four dense knapsack rows with different weights:
// max sum c_j x_j s.t. sum_j w_ij x_j <= 0.4 sum_j w_ij, and the short rows
// x_j + x_(j+1) <= 2 that let a node problem take as many cuts as rows.
void buildDenseKnapsacks(ModelFixture& mf, int n, int rows) {
  ASSERT_EQ(UM_add_vars(mf, n, nullptr), 0);
  for (int j = 0; j < n; ++j) {
    ASSERT_EQ(UM_set_var_type(mf, j, 2), 0);
    ASSERT_EQ(UM_add_obj_linear_term(mf, j, 20.0 + (j * 37 % 61)), 0);
  }
  ASSERT_EQ(UM_set_obj_goal(mf, 1), 0);
  for (int i = 0; i < rows; ++i) {
    double total = 0.0;
    const int r = mf.addCon(-UM_INFBOUND, 0.0);
    for (int j = 0; j < n; ++j) {
      const double w = 10.0 + ((j + 1) * (i + 3) * 53 % 101);
      total += w;
      ASSERT_EQ(UM_add_con_linear_term(mf, r, j, w), 0);
    }
    ASSERT_EQ(UM_set_con_upbnd(mf, r, std::floor(0.4 * total)), 0);
  }
  for (int j = 0; j + 1 < n; ++j) {
    const int r = mf.addCon(-UM_INFBOUND, 2.0);
    ASSERT_EQ(UM_add_con_linear_term(mf, r, j, 1.0), 0);
    ASSERT_EQ(UM_add_con_linear_term(mf, r, j + 1, 1.0), 0);
  }
}

TEST(ClassicCutBudget, NodeProblemsOfLongKnapsackRowsStayNearTheModelsSize) {
  const int n = 150, dense = 4, m = dense + n - 1;
  ModelFixture mf;
  buildDenseKnapsacks(mf, n, dense);
  Sizes s;
  ASSERT_EQ(UM_set_mip_node_callback(mf, recordSize, &s), 0);
  ASSERT_EQ(UM_set_int_param_by_name(mf, "mip_method", 4), 0);
  ASSERT_EQ(UM_set_int_param_by_name(mf, "mip_knapsack", 2), 0);
  ASSERT_EQ(UM_set_int_param_by_name(mf, "mip_maxnodes", 40), 0);
  ASSERT_EQ(UM_set_int_param_by_name(mf, "outlev", 0), 0);
  const int rc = UM_solve(mf);
  EXPECT_TRUE(rc == 0 || rc == UM_RC_MIP_NODE_LIMIT_FEAS) << rc;
  expectBounded(s, n, m, static_cast<int64_t>(n) * dense + 2 * (n - 1));
  // The covers still reach the node problems.
  EXPECT_GT(s.maxRows, m);
}

// cap6000 under the classic search: its first nodes, with the size of each
// node problem and the memory of the process.
TEST(MiplibLong, Cap6000UnderTheClassicSearchKeepsNodeProblemsAndMemorySmall) {
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("ulmora_miplib_" + std::to_string(getpid()))).string();
  const std::string path = check::gunzipOnce(std::string(ULMORA_MIPLIB_DIR) + "/cap6000.mps.gz", dir, "cap6000.mps");
  ASSERT_FALSE(path.empty());
  ModelFixture mf;
  ASSERT_EQ(UM_load_mps_file(mf, path.c_str()), 0);
  int n = 0, m = 0;
  ASSERT_EQ(UM_get_number_vars(mf, &n), 0);
  ASSERT_EQ(UM_get_number_cons(mf, &m), 0);
  Sizes s;
  ASSERT_EQ(UM_set_mip_node_callback(mf, recordSize, &s), 0);
  ASSERT_EQ(UM_set_int_param_by_name(mf, "mip_method", 4), 0);
  ASSERT_EQ(UM_set_int_param_by_name(mf, "mip_maxnodes", 10), 0);
  ASSERT_EQ(UM_set_int_param_by_name(mf, "outlev", 0), 0);
  const int rc = UM_solve(mf);
  EXPECT_TRUE(rc == 0 || rc == UM_RC_MIP_NODE_LIMIT_FEAS || rc == UM_RC_MIP_NODE_LIMIT_INFEAS) << rc;
  expectBounded(s, n, m, 48243);
  rusage usage{};
  ASSERT_EQ(getrusage(RUSAGE_SELF, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 1024L * 1024L) << "peak resident kilobytes";
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
