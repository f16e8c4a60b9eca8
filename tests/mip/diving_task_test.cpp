// The diving task: the options of its sub-search.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lns_support.h"
#include "mip/diving_task.h"

TEST(DivingTask, SubSearchOptions) {
  for (int kind = 4; kind <= 8; ++kind) {
    SCOPED_TRACE(kind);
    UM_context* user = nullptr;
    UM_context* child = nullptr;
    ASSERT_EQ(UM_new(&user), 0);
    ASSERT_EQ(UM_new(&child), 0);
    user->mip_nodealg = 3;
    ulmora::set_diving_options(user, child, kind);
    struct Case {
      const char* name;
      int value, want;
    };
    const std::vector<Case> cases = {
        {"mip_maxnodes", child->mip_maxnodes, 10000},
        {"mip_restart", child->mip_restart, 0},
        {"mip_clique", child->mip_clique, 0},
        {"mip_knapsack", child->mip_knapsack, 0},
        {"mip_mir", child->mip_mir, 0},
        {"mip_zerohalf", child->mip_zerohalf, 0},
        {"mip_gomory", child->mip_gomory, 0},
        {"mip_heuristic_feaspump", child->mip_heuristic_feaspump, 0},
        {"mip_heuristic_mpec", child->mip_heuristic_mpec, 0},
        {"mip_heuristic_misqp", child->mip_heuristic_misqp, 0},
        {"mip_heuristic_lns", child->mip_heuristic_lns, 0},
        {"mip_heuristic_diving", child->mip_heuristic_diving, 0},
        {"mip_rounding", child->mip_rounding, 4},
        {"mip_branchrule", child->mip_branchrule, kind},
        {"mip_selectrule", child->mip_selectrule, 1},
        {"mip_terminate", child->mip_terminate, 2},
        {"mip_rootalg", child->mip_rootalg, 3},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(c.value, c.want);
    }
    UM_free(&child);
    UM_free(&user);
  }
}

TEST(DivingTask, GuidePointBelongsToTheChild) {
  lns_test::VarContext child({0, 0, 0}, {5, 5, 5}, {1, 1, 0});
  const double first[3] = {1, 2, 3.5}, second[3] = {4, 0, 0.25};
  ulmora::set_diving_guide(child.ctx, first);
  // A pass that rebuilds sets it again: still one point, the new one.
  ulmora::set_diving_guide(child.ctx, second);
  ASSERT_EQ(child.ctx->numDivingGuides, 1);
  ASSERT_NE(child.ctx->divingGuides, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(child.ctx->divingGuides[0][i], second[i]);
}
