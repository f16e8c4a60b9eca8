// The root's cut rounds of a public MILP: presolve proves integer bounds from
// the cuts, and those cuts then lose their multipliers to the bounds. A
// round that dropped them without keeping the bounds solved a weaker LP
// than the one before and ended the loop far below the optimum.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "support/gzip_file.h"
#include "support/model_fixture.h"
#include "support/mps_lp.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace {

// Columns between the integer markers of an MPS file.
std::set<std::string> markedColumns(const std::string& path) {
  std::set<std::string> out;
  std::ifstream in(path);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    std::string a, b, c;
    f >> a >> b >> c;
    if (b == "'MARKER'") {
      inside = c == "'INTORG'";
    } else if (inside && line[0] == ' ') {
      out.insert(a);
    }
  }
  return out;
}

struct P0548 {
  std::string dir = (std::filesystem::temp_directory_path() / ("ulmora_p0548_" + std::to_string(getpid()))).string();
  std::string path = check::gunzipOnce(std::string(ULMORA_MIPLIB_DIR) + "/p0548.mps.gz", dir, "p0548.mps");
  ~P0548() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

constexpr double kOptimum = 8691.0;  // the collection's catalogue

}  // namespace

TEST(RootCutLoop, P0548RootBoundKeepsWhatItsCutsProvedAndTheOptimumIsRight) {
  P0548 file;
  ASSERT_FALSE(file.path.empty());
  {
    // The root alone: its rounds climbed 430, 2853, 5862 and then fell.
    ModelFixture mf;
    ASSERT_EQ(UM_load_mps_file(mf, file.path.c_str()), 0);
    ASSERT_EQ(UM_set_int_param_by_name(mf, "outlev", 0), 0);
    ASSERT_EQ(UM_set_int_param_by_name(mf, "mip_numthreads", 1), 0);
    ASSERT_EQ(UM_set_int_param_by_name(mf, "mip_maxnodes", 1), 0);
    UM_solve(mf);
    double bound = 0.0;
    ASSERT_EQ(UM_get_mip_relaxation_bnd(mf, &bound), 0);
    EXPECT_GT(bound, 8200.0);
    EXPECT_LE(bound, kOptimum * (1.0 + 1e-9));
  }
  // The whole search, its bounds carried into the subtree, on four threads.
  ModelFixture mf;
  ASSERT_EQ(UM_load_mps_file(mf, file.path.c_str()), 0);
  ASSERT_EQ(UM_set_int_param_by_name(mf, "outlev", 0), 0);
  ASSERT_EQ(UM_set_int_param_by_name(mf, "mip_numthreads", 4), 0);
  ASSERT_EQ(UM_solve(mf), 0);
  const check::MpsLp lp = check::readMpsLp(file.path);
  ASSERT_EQ(lp.error, "");
  check::Problem pb = check::problemOf(lp);
  const std::set<std::string> integer = markedColumns(file.path);
  ASSERT_EQ(integer.size(), 548u);
  pb.types.assign(static_cast<size_t>(lp.n), 0);
  for (int j = 0; j < lp.n; ++j) pb.types[static_cast<size_t>(j)] = integer.count(lp.colNames[static_cast<size_t>(j)]);
  EXPECT_TRUE(check::answerIsOptimal(pb, check::readIncumbent(mf, lp.n, 0), kOptimum, 1e-9));
}
