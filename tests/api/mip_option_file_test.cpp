// The options of the mixed-integer search over their whole documented range,
// from an options file and by name: the whole-search diving rules (branching
// rules 4-8) and every set of large-neighbourhood searches (-1..31).
#include <gtest/gtest.h>

#include <string>

#include "mip/mip_models.h"
#include "options/temp_files.h"
#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace {

struct Range {
  const char* name;
  int lo, hi;  // the option table's range
};
const Range kRanges[] = {{"mip_branchrule", 0, 8}, {"mip_heuristic_lns", -1, 31}};

int read(UM_context* ctx, const char* name) {
  int value = -99;
  EXPECT_EQ(UM_get_int_param_by_name(ctx, name, &value), 0);
  return value;
}

TEST(MipOptionFile, EveryValueOfTheRangeLoadsFromAFileAndByName) {
  TempDir dir;
  for (const Range& r : kRanges) {
    for (int v = r.lo; v <= r.hi; ++v) {
      SCOPED_TRACE(std::string(r.name) + " " + std::to_string(v));
      ModelFixture f;
      const std::string path = dir.write("opts.txt", std::string(r.name) + " " + std::to_string(v) + "\n");
      EXPECT_EQ(UM_load_param_file(f, path.c_str()), 0) << f.out.text;
      EXPECT_EQ(read(f, r.name), v);
      ModelFixture g;
      EXPECT_EQ(UM_set_int_param_by_name(g, r.name, v), 0) << g.out.text;
      EXPECT_EQ(read(g, r.name), v);
    }
    // One past the top is refused, naming the table's maximum.
    SCOPED_TRACE(r.name);
    ModelFixture f;
    const std::string path = dir.write("opts.txt", std::string(r.name) + " " + std::to_string(r.hi + 1) + "\n");
    EXPECT_NE(UM_load_param_file(f, path.c_str()), 0);
    EXPECT_NE(f.out.text.find("ULM_load_param_file finds value " + std::to_string(r.hi + 1) + " for '" + r.name +
                              "' out of range (maximum is " + std::to_string(r.hi) + "), line 1"),
              std::string::npos)
        << f.out.text;
  }
}

TEST(MipOptionFile, ADivingRuleAndEveryNeighbourhoodSearchFromAFileSolve) {
  // Rule 4 dives over the whole search; lns 31 runs every neighbourhood
  // search. The answer is the knapsack's enumerated optimum.
  TempDir dir;
  ModelFixture f;
  mip_models::build_binary_milp(f);
  const std::string path = dir.write("opts.txt", "mip_branchrule 4\nmip_heuristic_lns 31\nmip_numthreads 1\n");
  ASSERT_EQ(UM_load_param_file(f, path.c_str()), 0) << f.out.text;
  ASSERT_EQ(UM_solve(f), 0) << f.out.text;
  std::vector<check::Entry> rows;
  const double a[3][3] = {{2, 3, 1}, {4, 1, 2}, {3, 4, 2}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) rows.push_back({i, j, a[i][j]});
  check::Problem pb = check::fromTerms(3, {0, 0, 0}, {1, 1, 1}, {-check::kInf, -check::kInf, -check::kInf},
                                       {5, 11, 8}, 0.0, {5, 4, 3}, {}, rows, {}, true);
  pb.types = {2, 2, 2};
  EXPECT_TRUE(check::answerIsOptimal(pb, check::readAnswer(f, 3, 3, false), mip_models::kKnapsackOptimum, 1e-9));
}

}  // namespace
