// Reduced-cost fixing at a node cuts away only points no better than the
// incumbent. A child whose relaxation is then infeasible holds no better
// point, which bounds it by that cutoff, not by infinity: a tree closed so
// proves the incumbent optimal, where it had ended -1 ("nothing proved").
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "mip/node.h"
#include "support/linear_mip_case.h"
#include "support/solution_check.h"

namespace {

constexpr double kInf = 1e30;

TEST(ClosedNodeBound, TreeClosedUnderReducedCostFixingsProvesTheIncumbent) {
  // min 4 x0 - 3 x1 + 3 x2 + 3 x3 s.t. 2 x1 + 4 x2 = 0,
  // 2 x0 + 3 x1 + 3 x2 + 3 x3 >= -0.5; x0 in [2, 4], x1 in [-3, -1] integer,
  // x2 binary, x3 in [-1, 0]: optimum 15.5 at (2, -2, 1, -0.5). The root fixes
  // x1 at -1 against the incumbent, and both children are infeasible.
  const linmip::Case k{"fixed at the root",
                       {2, -3, 0, -1},
                       {4, -1, 1, 0},
                       {1, 1, 2, 0},
                       {4, -3, 3, 3},
                       {0, -0.5},
                       {0, kInf},
                       {{0, 1, 2}, {0, 2, 4}, {1, 0, 2}, {1, 1, 3}, {1, 2, 3}, {1, 3, 3}},
                       {},
                       15.5,
                       0,
                       0,
                       1,
                       1};
  check::Answer ans;
  EXPECT_EQ(linmip::solve(k, &ans), 0);
  EXPECT_TRUE(check::answerIsOptimal(linmip::problem(k), ans, k.fstar, 1e-6));
}

TEST(ClosedNodeBound, WeakestCutoffOfTheFixingsOnThePath) {
  const double inf = std::numeric_limits<double>::infinity();
  auto root = std::make_shared<ulmora::NodeNLPBB>();
  auto child = std::make_shared<ulmora::NodeNLPBB>();
  child->father = root;
  // Without fixings an infeasible node holds nothing at all.
  EXPECT_EQ(ulmora::closed_node_bound(child.get(), 0, true), inf);
  EXPECT_EQ(ulmora::closed_node_bound(child.get(), 0, false), -inf);
  root->append_reduced_cost_fixings({{0, 1.0}}, 7.0);
  child->append_reduced_cost_fixings({{1, 2.0}}, 5.0);
  child->append_reduced_cost_fixings({{2, 0.0}}, 3.0);
  // Minimising, the fixings cut away points above 7, 5 and 3: the weakest is
  // 3, and only the fixings the task applied count (the root's 7 and the
  // child's first, 5).
  EXPECT_EQ(ulmora::closed_node_bound(child.get(), 2, true), 3.0);
  EXPECT_EQ(ulmora::closed_node_bound(child.get(), 1, true), 5.0);
  EXPECT_EQ(ulmora::closed_node_bound(child.get(), 0, true), 7.0);
  // Maximising, the weakest cutoff is the largest.
  EXPECT_EQ(ulmora::closed_node_bound(child.get(), 2, false), 7.0);
}

}  // namespace
