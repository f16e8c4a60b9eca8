// Draw order of the best-first task manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "toy_tasks.h"
#include "treesearch/task_manager.h"

namespace {

using Node = treesearch::AbstractTask::TaskNode;

// Checks the order in which the best-first manager hands out tasks, without running any.
// make_node() builds a family of task nodes by hand, make_task() wraps a node in a toy task with a
// chosen priority, and drain() empties a manager into a list of ids. One test pins each ordering
// rule with a pair of tasks, the other compares whole sequences over shuffled insertions. Nodes
// are shared between managers, while tasks are made anew for each.
std::shared_ptr<Node> make_node(int64_t id, const std::shared_ptr<Node>& father = nullptr) {
  auto node = std::make_shared<Node>();
  node->id = id;
  if (father) {
    node->father = father;
    node->depth = father->depth + 1;
    // The father's counter is raised as the index is taken, so siblings are numbered in creation
    // order, and calling make_node() in another order changes their ids.
    node->child_index = father->number_of_children++;
  }
  return node;
}

std::unique_ptr<toy::ToyTask> make_task(toy::ToyMachine& machine, std::shared_ptr<Node> node,
                                        std::vector<double> priority = {}) {
  auto task = std::make_unique<toy::ToyTask>(machine, 1, toy::Body{}, std::move(priority));
  // The node is set by hand because the task is never added to a machine, and the comparison needs
  // its depth, father and index.
  task->set_node(std::move(node));
  return task;
}

std::vector<std::string> drain(treesearch::BfsMachineTaskManager& manager) {
  std::vector<std::string> order;
  // Ends on the null pointer that an empty manager returns. Each task is destroyed once its id is
  // read; its node lives on through the shared pointers of the test.
  while (auto task = manager.pop_best_task()) {
    order.push_back(task->get_string_id());
  }
  return order;
}

}  // namespace

TEST(BfsMachineTaskManager, DrawOrder) {
  toy::ToyMachine machine(toy::parameters(1, 1));
  auto r0 = make_node(0);
  auto r1 = make_node(1);
  auto c0 = make_node(2, r0);  // 0_0
  auto c1 = make_node(3, r0);  // 0_1
  auto g1 = make_node(4, c1);  // 0_1_0
  auto g0 = make_node(5, c0);  // 0_0_0
  struct Case {
    std::string name;
    std::shared_ptr<Node> a, b;
    std::vector<double> pa, pb;
    std::string first;
  };
  // In each case the expected winner is b, the task added second, so insertion order alone cannot
  // pass. For the cousins, g1 has the smaller id 4 but descends from 0_1, and g0 with id 5 from
  // 0_0, so the branch decides and not the id.
  const std::vector<Case> cases = {
      {"smaller priority first", r0, r1, {2.0}, {1.0}, "1"},
      {"a proper prefix is smaller", r0, r1, {1.0, 0.0}, {1.0}, "1"},
      {"deeper first at equal priority", c0, g1, {3.0}, {3.0}, "0_1_0"},
      {"siblings in creation order", c1, c0, {}, {}, "0_0"},
      {"cousins by the branch where their lines meet", g1, g0, {}, {}, "0_0_0"},
      {"tasks without father by id", r1, r0, {}, {}, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    treesearch::BfsMachineTaskManager manager(machine);
    EXPECT_EQ(manager.pop_best_task(), nullptr);
    manager.add_task(make_task(machine, c.a, c.pa));
    manager.add_task(make_task(machine, c.b, c.pb));
    // get_best_task() only looks: the drain below still finds the same task at the front.
    ASSERT_NE(manager.get_best_task(), nullptr);
    EXPECT_EQ(manager.get_best_task()->get_string_id(), c.first);
    EXPECT_EQ(drain(manager).front(), c.first);
  }
}

TEST(BfsMachineTaskManager, PopSequenceDoesNotDependOnInsertionOrder) {
  toy::ToyMachine machine(toy::parameters(1, 1));
  // A small tree of task nodes with a few priority classes.
  std::vector<std::shared_ptr<Node>> nodes;
  int64_t id = 0;
  for (int r = 0; r < 3; ++r) nodes.push_back(make_node(id++));
  // Node k + 3 becomes the child of node k, which gives three chains of five nodes, one under each
  // root.
  for (int k = 0; k < 12; ++k) nodes.push_back(make_node(id++, nodes[static_cast<size_t>(k)]));
  std::vector<std::vector<double>> priorities;
  for (size_t k = 0; k < nodes.size(); ++k) {
    // Indices 0, 3, 6, 9 and 12 are exactly the chain under root 0, so its deepest node, 12, must
    // be drawn first.
    if (k % 3 == 0) {
      priorities.push_back({});
    } else {
      priorities.push_back({static_cast<double>(k % 4), static_cast<double>(k % 2)});
    }
  }
  std::vector<size_t> order(nodes.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  auto sequence = [&](const std::vector<size_t>& insertion) {
    treesearch::BfsMachineTaskManager manager(machine);
    for (size_t k : insertion) manager.add_task(make_task(machine, nodes[k], priorities[k]));
    return drain(manager);
  };
  const std::vector<std::string> reference = sequence(order);
  ASSERT_EQ(reference.size(), nodes.size());
  // The empty priority vector is the smallest: those tasks come first, deepest first.
  EXPECT_EQ(reference.front(), "0_0_0_0_0");
  // The fixed seed makes a failing trial repeatable. Each shuffle starts from the previous order.
  std::mt19937 generator(12345);
  for (int trial = 0; trial < 100; ++trial) {
    std::shuffle(order.begin(), order.end(), generator);
    ASSERT_EQ(sequence(order), reference) << "insertion order " << trial;
  }
}
