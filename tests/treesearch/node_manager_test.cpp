// Depth-first local node manager and the bounded solution pool.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "toy_tasks.h"
#include "treesearch/local_node_manager.h"
#include "treesearch/solution_pool.h"

using treesearch::AbstractNode;
using treesearch::DfsLocalNodeManager;

namespace {

// Drives the depth-first node manager through small hand-built trees, and the solution pool
// through toy solutions. The node tests build children with child(), hand them to the manager, and
// compare the ids that come out with the expected order, while stop() is asked at chosen points. A
// node is added after its father was popped, as a real search would do. PriorityNode lets a test
// choose the priority that decides between nodes of one depth. The pool tests need a ToyMachine
// only to construct the pool and never run it.
class PriorityNode : public AbstractNode {
 public:
  PriorityNode(std::shared_ptr<AbstractNode> father, int64_t index, int64_t siblings, double priority)
      : AbstractNode(std::move(father), index, siblings), priority_(priority) {}
  double get_priority() const override { return priority_; }

 private:
  double priority_;
};

// siblings counts the other children of the father, not the node itself, so the default of 1 fits
// a father with two children. The node is only linked to its father here; the test still has to
// add it to a manager.
std::shared_ptr<AbstractNode> child(const std::shared_ptr<AbstractNode>& father, int64_t index,
                                    int64_t siblings = 1, double priority = 0.0) {
  return std::make_shared<PriorityNode>(father, index, siblings, priority);
}

// Loops on the node count and not on stop(), so it also drains nodes that were set aside, which
// are in the count although stop() is already true.
std::vector<std::string> pop_all(DfsLocalNodeManager& manager) {
  std::vector<std::string> order;
  while (manager.get_number_of_nodes() > 0) {
    order.push_back(manager.pop_best_node()->get_string_id());
  }
  return order;
}

}  // namespace

TEST(DfsLocalNodeManager, StringIdsFollowTheBranchPath) {
  auto root = std::make_shared<AbstractNode>();
  auto second_of_first = child(child(root, 0), 1);
  EXPECT_EQ(root->get_string_id(), "0");
  // The id is the root's "0" followed by the child index at each level: 0, then 1.
  EXPECT_EQ(second_of_first->get_string_id(), "0,0,1");
  EXPECT_EQ(second_of_first->depth, 2);
}

TEST(DfsLocalNodeManager, ZeroRelativeDepthSetsEveryChildAsideLastInFirstOut) {
  auto root = std::make_shared<AbstractNode>();
  DfsLocalNodeManager::Parameters limits;
  // The limit is relative to the manager's root: the root itself, at distance 0, may still be
  // stacked, while its children at distance 1 may not.
  limits.maximum_relative_depth = 0;
  DfsLocalNodeManager manager(root, limits);
  manager.add_node(root);
  EXPECT_FALSE(manager.stop());
  ASSERT_EQ(manager.pop_best_node(), root);
  for (int64_t i = 0; i < 3; ++i) {
    manager.add_node(child(root, i, 2));
  }
  // stop() looks at the stack alone, so it is true here with three nodes left.
  EXPECT_TRUE(manager.stop());
  EXPECT_EQ(manager.get_number_of_nodes(), 3);
  EXPECT_EQ(pop_all(manager), (std::vector<std::string>{"0,2", "0,1", "0,0"}));
  // Set-aside pops are not counted.
  EXPECT_EQ(manager.get_number_of_popped_nodes(), 1);
}

TEST(DfsLocalNodeManager, StackOrderAndLimits) {
  struct Case {
    std::string name;
    DfsLocalNodeManager::Parameters limits;
    std::vector<double> child_priorities;  // children of the root, added in this order
    std::vector<std::string> expected_pops;
  };
  DfsLocalNodeManager::Parameters siblings_limit;
  // With three children each node is created with n - 1 = 2 siblings, which exceeds the limit of
  // 1.
  siblings_limit.maximum_number_of_siblings = 1;  // three children: two siblings each
  const std::vector<Case> cases = {
      {"equal priorities are last-in first-out", treesearch::parameters_dfs, {0, 0, 0}, {"0,2", "0,1", "0,0"}},
      {"larger priorities of one depth pop first", treesearch::parameters_dfs, {5, 1, 3},
       {"0,0", "0,2", "0,1"}},
      {"too many siblings sets children aside", siblings_limit, {0, 0, 0}, {"0,2", "0,1", "0,0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto root = std::make_shared<AbstractNode>();
    DfsLocalNodeManager manager(root, c.limits);
    manager.add_node(root);
    ASSERT_EQ(manager.pop_best_node(), root);
    const int64_t n = static_cast<int64_t>(c.child_priorities.size());
    for (int64_t i = 0; i < n; ++i) {
      manager.add_node(child(root, i, n - 1, c.child_priorities[i]));
    }
    // A limit of -1 means none. Only the case with a limit has all its children set aside, and
    // they still come out last-in first-out.
    if (c.limits.maximum_number_of_siblings != -1) {
      EXPECT_TRUE(manager.stop());  // nothing stacked
    }
    EXPECT_EQ(pop_all(manager), c.expected_pops);
  }
}

TEST(DfsLocalNodeManager, StopRules) {
  // Root, two children; the first child gets two children of its own.
  struct Case {
    std::string name;
    DfsLocalNodeManager::Parameters limits;
    std::vector<bool> stop_before_pop;  // stop() before each of the pops 2, 3, 4
  };
  DfsLocalNodeManager::Parameters max_popped;
  max_popped.maximum_number_of_popped_nodes = 2;
  DfsLocalNodeManager::Parameters max_backtracks;
  max_backtracks.maximum_number_of_backtracks = 1;
  DfsLocalNodeManager::Parameters backtrack_depth;
  backtrack_depth.maximum_backtrack_depth = 0;
  // Copied from the backtrack case so that the minimum is the only difference. At the last stop()
  // four nodes are popped, fewer than 5, so the backtrack rule does not apply yet.
  DfsLocalNodeManager::Parameters min_popped = max_backtracks;
  min_popped.minimum_number_of_popped_nodes = 5;
  const std::vector<Case> cases = {
      {"no limit", treesearch::parameters_dfs, {false, false, false}},
      {"at most two pops", max_popped, {false, true, true}},
      // Pops: root (1), 0,1 (2), 0,1,1 (3), 0,1,0 (4: backtrack 1), 0,0 (5).
      {"one backtrack", max_backtracks, {false, false, true}},
      {"backtrack no higher than the deepest level", backtrack_depth, {false, false, true}},
      {"a minimum of pops overrides the backtrack rule", min_popped, {false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto root = std::make_shared<AbstractNode>();
    DfsLocalNodeManager manager(root, c.limits);
    manager.add_node(root);
    manager.pop_best_node();
    manager.add_node(child(root, 0));
    auto first = child(root, 1);
    manager.add_node(first);
    // stop() is asked after one, two and four pops. With a maximum of two pops this gives false,
    // true, true. The test goes on popping after a true, since stop() only advises and does not
    // block pop_best_node().
    std::vector<bool> stops;
    stops.push_back(manager.stop());
    ASSERT_EQ(manager.pop_best_node(), first);
    manager.add_node(child(first, 0));
    manager.add_node(child(first, 1));
    stops.push_back(manager.stop());
    EXPECT_EQ(manager.pop_best_node()->get_string_id(), "0,1,1");
    // Next top 0,1,0 lies at the last popped depth: popping it is a backtrack.
    manager.pop_best_node();
    // The next node is 0,0 at depth 1, above the deepest level 2. That goes beyond a backtrack
    // depth of 0, and the one allowed backtrack has been used by the pop before.
    stops.push_back(manager.stop());
    EXPECT_EQ(stops, c.stop_before_pop);
  }
}

TEST(SolutionPool, KeepsTheBestTenOnceEach) {
  toy::ToyMachine machine(toy::parameters(1, 1));
  treesearch::SolutionPool pool(machine, 10);
  EXPECT_EQ(pool.get_best_solution(), nullptr);
  // A null solution is ignored: the ten additions that follow still all fit.
  pool.add(nullptr);
  for (int v = 1; v <= 10; ++v) {
    pool.add(std::make_shared<toy::ToySolution>(v, 0));
  }
  // Lists the values in the pool's own order, best first. The cast is valid because this test adds
  // only ToySolution objects.
  auto values = [&pool] {
    std::vector<int> out;
    for (const auto& s : pool.get_solutions()) out.push_back(static_cast<const toy::ToySolution&>(*s).value);
    return out;
  };
  pool.add(std::make_shared<toy::ToySolution>(11, 0));  // not better than the worst
  pool.add(std::make_shared<toy::ToySolution>(10, 0));  // equivalent to the worst
  EXPECT_EQ(values(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  pool.add(std::make_shared<toy::ToySolution>(0, 0));  // better: the worst goes
  EXPECT_EQ(values(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // 4 with tag 0 is already in the pool, so this new object is refused as equivalent, both times
  // it is added. Equality is by value and tag, not by address.
  auto duplicate = std::make_shared<toy::ToySolution>(4, 0);
  pool.add(duplicate);
  pool.add(duplicate);
  EXPECT_EQ(pool.get_solutions().size(), 10u);
  EXPECT_EQ(static_cast<const toy::ToySolution&>(*pool.get_best_solution()).value, 0);
}

TEST(SolutionPool, ContentDoesNotDependOnTheOrderOfAdditions) {
  toy::ToyMachine machine(toy::parameters(1, 1));
  std::vector<std::pair<int, int>> entries;
  // Since 7 and 13 share no factor, the pair repeats only after 39 steps, so these 30 entries are
  // all distinct. Values do repeat with other tags: i = 0, 13 and 26 give (0, 0), (0, 1) and (0,
  // 2), which makes the tie-break by tag matter.
  for (int i = 0; i < 30; ++i) entries.emplace_back((i * 7) % 13, i % 3);
  // Each call fills a fresh pool, so the two orders share no state. Thirty entries for ten places
  // force evictions in both.
  auto content = [&machine](const std::vector<std::pair<int, int>>& order) {
    treesearch::SolutionPool pool(machine, 10);
    for (const auto& e : order) pool.add(std::make_shared<toy::ToySolution>(e.first, e.second));
    std::vector<std::pair<int, int>> out;
    for (const auto& s : pool.get_solutions()) {
      const auto& t = static_cast<const toy::ToySolution&>(*s);
      out.emplace_back(t.value, t.tag);
    }
    return out;
  };
  const auto forward = content(entries);
  std::reverse(entries.begin(), entries.end());
  EXPECT_EQ(content(entries), forward);
  ASSERT_EQ(forward.size(), 10u);
  EXPECT_EQ(forward.front(), std::make_pair(0, 0));
}
