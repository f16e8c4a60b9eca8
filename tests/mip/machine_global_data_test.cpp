// The global data of the parallel search: carry-over between stamps, bound
// propagation, the cut order, the root table, the progress spacing and the
// task queue's gate.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "hs71_fixture.h"
#include "mip/cut.h"
#include "mip/node.h"
#include "mip/ulmora_task.h"

using ulmora::Cut;
using ulmora::CutCompare;
using ulmora::MachineGlobalData;
using ulmora::NodeNLPBB;

namespace {

const double kInf = std::numeric_limits<double>::infinity();

// The machine with two stamps, 0 current and 1 next, as run() would make them.
class StampedMachine : public QuietMachine {
 public:
  using QuietMachine::QuietMachine;
  void make_stamps() {
    time_stamp_datas_[0] = new_time_stamp_data();
    time_stamp_datas_[1] = new_time_stamp_data();
    current_time_stamp_ = 0;
  }
  TimeStampData& current() { return get_time_stamp_data(0); }
  TimeStampData& next() { return get_time_stamp_data(1); }
};

std::shared_ptr<NodeNLPBB> child_of(const std::shared_ptr<NodeNLPBB>& father, double bound) {
  auto node = std::make_shared<NodeNLPBB>();
  node->father = father;
  node->depth = father->depth + 1;
  node->child_index = static_cast<int64_t>(father->children_bounds.size());
  node->bound = bound;
  father->children_bounds.push_back(father->bound);
  return node;
}

std::shared_ptr<const Cut> cut(std::vector<int> indices, std::vector<double> values, double lo, double up) {
  return std::make_shared<const Cut>(ulmora::Gomory, lo, up, indices, values);
}

}  // namespace

TEST(MipGlobalData, BoundsPropagateToTheRootOnlyWhenEveryChildAllows) {
  Hs71Fixture f;
  StampedMachine machine(f.ctx, f.parameters());
  auto root = std::static_pointer_cast<NodeNLPBB>(machine.create_root(0, 0));
  EXPECT_EQ(root->bound, -kInf);  // minimising
  root->bound = 1.0;
  auto left = child_of(root, 3.0);
  auto right = child_of(root, 5.0);

  machine.make_stamps();
  machine.next().finished_nodes = {left, right};
  machine.merge_time_stamp_datas();
  EXPECT_EQ(root->bound, 3.0);

  // A grandchild raises the left child to 4; the root follows to 4 since the
  // right child is at 5.
  auto grandchild_a = child_of(left, 4.0);
  auto grandchild_b = child_of(left, 4.5);
  machine.make_stamps();
  machine.next().finished_nodes = {grandchild_a, grandchild_b};
  machine.merge_time_stamp_datas();
  EXPECT_EQ(left->bound, 4.0);
  EXPECT_EQ(root->bound, 4.0);

  // The right child raised to 6 while its sibling stays at 4: no change above.
  auto right_child = child_of(right, 6.0);
  machine.make_stamps();
  machine.next().finished_nodes = {right_child};
  machine.merge_time_stamp_datas();
  EXPECT_EQ(right->bound, 6.0);
  EXPECT_EQ(root->bound, 4.0);
}

TEST(MipGlobalData, ReportedNodeBoundsReachTheirNodesAtTheAdvanceThenPropagate) {
  struct Case {
    const char* name;
    int goal;
    std::vector<double> reported;  // bounds reported for the left child, in report order
    double left_after;
    double root_after;
  };
  // The right child ends at 5 (minimising) or -5 (maximising).
  const std::vector<Case> cases = {
      {"minimising, one report", 0, {3.0}, 3.0, 3.0},
      {"minimising, closed child", 0, {kInf}, kInf, 5.0},
      {"minimising, two reports, better first", 0, {7.0, 4.0}, 7.0, 5.0},
      {"minimising, two reports, better last", 0, {4.0, 7.0}, 7.0, 5.0},
      {"maximising, two reports", 1, {-2.0, -8.0}, -8.0, -5.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hs71Fixture f;
    f.ctx->modelHdr.objGoal = c.goal;
    const double sign = c.goal == 0 ? 1.0 : -1.0;
    StampedMachine machine(f.ctx, f.parameters());
    auto root = std::static_pointer_cast<NodeNLPBB>(machine.create_root(0, 0));
    root->bound = sign * 1.0;
    auto left = child_of(root, sign * 1.0);
    auto right = child_of(root, sign * 5.0);
    machine.make_stamps();
    for (double b : c.reported) machine.next().node_bounds.emplace_back(left, b);
    // Nothing moves before the clock reaches the stamp.
    EXPECT_EQ(left->bound, sign * 1.0);
    machine.next().finished_nodes = {left, right};
    // Cut-list lengths reported by two rounds' tasks: the longer one stays.
    machine.next().node_cut_rounds = {{left, 2}, {left, 1}};
    machine.merge_time_stamp_datas();
    EXPECT_EQ(left->reached_cut_rounds, 2);
    EXPECT_EQ(left->bound, c.left_after);
    EXPECT_EQ(right->bound, sign * 5.0);
    EXPECT_EQ(root->bound, c.root_after);
  }
}

TEST(MipGlobalData, CarryOverOfEveryField) {
  Hs71Fixture f;
  f.ctx->xTypes[0] = 1;  // integer
  f.ctx->xTypes[1] = 0;  // continuous: its pseudo-costs are not carried
  StampedMachine machine(f.ctx, f.parameters());
  machine.make_stamps();
  MachineGlobalData::TimeStampData& c = machine.current();
  MachineGlobalData::TimeStampData& n = machine.next();
  ASSERT_EQ(c.pseudo_costs.size(), 4u);
  c.out_of_memory = true;
  c.pseudo_costs[0] = {1, 2, 0.5, 1.5};
  c.pseudo_costs[1] = {7, 7, 7.0, 7.0};
  n.pseudo_costs[0] = {1, 0, 1.0, 0.0};
  c.global_cuts.insert(cut({0, 1}, {1.0, 2.0}, -kInf, 3.0));
  n.global_cuts.insert(cut({0, 1}, {1.0, 2.0}, -kInf, 3.0));  // the same rows, another object
  c.lazy_constraints.insert(cut({2}, {1.0}, 0.0, 1.0));
  c.lazy_constraint_time = 0.25;
  n.lazy_constraint_time = 0.5;
  c.node_maximum = 40.0;
  c.last_node_value = 7.5;
  c.root_cut_rounds = 2;
  c.root_cut_lp_solves = 3;
  c.tree_cut_lp_solves = 4;
  c.node_time = 1.0;
  c.strong_branching_time = 2.0;
  c.strong_branching_evaluations = 5;
  c.statistics.number_of_nlp_solves = 6;
  n.statistics.number_of_nlp_solves = 1;
  c.branch_and_bound_infos = {{3, 2, 4, 0}, {1, 1, 1, 1}};
  n.branch_and_bound_infos = {{1, -1, 2, 1}};
  c.cut_infos[ulmora::Gomory].tree_added = 3;
  n.cut_infos[ulmora::Gomory].tree_added = 1;
  c.heuristic_statistics[MachineGlobalData::Rounding] = {0.5, 2, 1};

  machine.merge_time_stamp_datas();

  EXPECT_TRUE(n.out_of_memory);
  EXPECT_EQ(n.pseudo_costs[0].down_count, 2);
  EXPECT_EQ(n.pseudo_costs[0].up_count, 2);
  EXPECT_EQ(n.pseudo_costs[0].down_sum, 1.5);
  EXPECT_EQ(n.pseudo_costs[0].up_sum, 1.5);
  EXPECT_EQ(n.pseudo_costs[1].down_count, 0);
  EXPECT_EQ(n.global_cuts.size(), 1u);
  EXPECT_EQ(n.lazy_constraints.size(), 1u);
  EXPECT_EQ(n.lazy_constraint_time, 0.75);
  EXPECT_EQ(n.node_maximum, 40.0);
  EXPECT_EQ(n.last_node_value, 7.5);
  EXPECT_EQ(n.root_cut_rounds, 2);
  EXPECT_EQ(n.root_cut_lp_solves, 3);
  EXPECT_EQ(n.tree_cut_lp_solves, 4);
  EXPECT_EQ(n.node_time, 1.0);
  EXPECT_EQ(n.strong_branching_time, 2.0);
  EXPECT_EQ(n.strong_branching_evaluations, 5);
  EXPECT_EQ(n.statistics.number_of_nlp_solves, 7);
  ASSERT_EQ(n.branch_and_bound_infos.size(), 2u);
  EXPECT_EQ(n.branch_and_bound_infos[0].processed_nodes, 4);
  EXPECT_EQ(n.branch_and_bound_infos[0].open_nodes, 1);
  EXPECT_EQ(n.branch_and_bound_infos[0].max_depth, 4);
  EXPECT_EQ(n.branch_and_bound_infos[0].restart_stage, 1);
  EXPECT_EQ(n.branch_and_bound_infos[1].processed_nodes, 1);
  EXPECT_EQ(n.branch_and_bound_infos[1].restart_stage, 1);
  EXPECT_EQ(n.cut_infos[ulmora::Gomory].tree_added, 4);
  EXPECT_EQ(n.heuristic_statistics[MachineGlobalData::Rounding].calls, 2);
  EXPECT_EQ(n.heuristic_statistics[MachineGlobalData::Rounding].successes, 1);

  // A stamp that had a node report keeps its own last node value.
  machine.make_stamps();
  machine.current().last_node_value = 1.0;
  machine.next().has_last_node_value = true;
  machine.next().last_node_value = 2.0;
  machine.merge_time_stamp_datas();
  EXPECT_EQ(machine.next().last_node_value, 2.0);
}

TEST(MipGlobalData, CutOrder) {
  const CutCompare less;
  struct Case {
    const char* name;
    std::shared_ptr<const Cut> a, b;
    bool a_first, b_first;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {"more entries first", cut({0, 1}, {1, 1}, 0, 1), cut({0}, {1}, 0, 1), true, false},
      {"smaller lower bound", cut({0}, {1}, -1, 1), cut({0}, {1}, 0, 1), true, false},
      {"smaller upper bound", cut({0}, {1}, 0, 1), cut({0}, {1}, 0, 2), true, false},
      {"smaller index", cut({0, 2}, {1, 1}, 0, 1), cut({0, 3}, {1, 1}, 0, 1), true, false},
      {"smaller coefficient", cut({0, 2}, {1, 1}, 0, 1), cut({0, 2}, {1, 2}, 0, 1), true, false},
      {"equal rows are one element", cut({0, 2}, {1, 1}, 0, 1), cut({0, 2}, {1, 1}, 0, 1), false, false},
      {"a NaN bound never comes first", cut({0}, {1}, nan, 1), cut({0}, {1}, 0, 1), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(less(c.a, c.b), c.a_first);
    EXPECT_EQ(less(c.b, c.a), c.b_first);
  }
}

TEST(MipGlobalData, RootTableAndNodeManager) {
  Hs71Fixture f;
  f.ctx->modelHdr.objGoal = 1;  // maximising: roots start at +infinity
  QuietMachine machine(f.ctx, f.parameters());
  auto node = machine.create_root(2, 1);
  ASSERT_EQ(machine.roots.size(), 3u);
  EXPECT_TRUE(machine.roots[0].empty());
  EXPECT_TRUE(machine.roots[1].empty());
  ASSERT_EQ(machine.roots[2].size(), 2u);
  EXPECT_EQ(machine.roots[2][0], nullptr);
  EXPECT_EQ(machine.get_root(2, 1), node);
  EXPECT_EQ(std::static_pointer_cast<NodeNLPBB>(node)->bound, kInf);
  EXPECT_EQ(machine.last_bound, kInf);

  auto manager = machine.create_node_manager(node);
  EXPECT_EQ(manager->get_number_of_nodes(), 1);
  auto child = std::make_shared<NodeNLPBB>();
  child->father = node;
  child->depth = 1;
  manager->add_node(child);  // set aside: only the given node is stacked
  EXPECT_EQ(manager->pop_best_node(), node);
  EXPECT_EQ(manager->pop_best_node(), child);
}

TEST(MipGlobalData, ProgressLineSpacingFollowsTheModelSize) {
  Hs71Fixture f;
  struct Case {
    int n;
    int interval_option;
    int64_t expected;
  };
  for (const Case& c : {Case{50, 0, 1000}, Case{100, 0, 1000}, Case{101, 0, 100}, Case{1000, 0, 100},
                        Case{5000, 0, 10}, Case{20000, 0, 1}, Case{20000, 7, 7}}) {
    SCOPED_TRACE(c.n);
    const int32_t n = f.ctx->n;
    f.ctx->n = c.n;
    f.ctx->mip_outinterval = c.interval_option;
    // Only the size is read here; the arrays stay those of HS71.
    QuietMachine machine(f.ctx, f.parameters());
    f.ctx->n = n;
    EXPECT_EQ(machine.line_interval, c.expected);
  }
}

namespace {

class QueuedTask : public ulmora::UlmoraTask {
 public:
  QueuedTask(MachineGlobalData& machine, int label, double priority)
      : UlmoraTask(machine), label(label), priority(priority) {}
  int64_t get_targeted_time_stamp() const override { return 1; }
  std::vector<double> get_priority() const override { return {priority}; }
  void run() override {}
  int label;
  double priority;
};

// Tasks registered and released as the machine would, straight into its queue.
class QueueMachine : public StampedMachine {
 public:
  using StampedMachine::StampedMachine;
  ulmora::MachineTaskManager& queue() {
    if (!task_manager_) task_manager_ = create_task_manager();
    return static_cast<ulmora::MachineTaskManager&>(*task_manager_);
  }
  void add(int label, double priority, bool rens = false, int64_t root = -1, int64_t restart = -1) {
    auto task = std::make_unique<QueuedTask>(*this, label, priority);
    task->get_ulmora_task_info().is_rens_task = rens;
    task->get_ulmora_task_info().root_id = root;
    task->get_ulmora_task_info().restart_id = restart;
    auto task_node = std::make_shared<treesearch::AbstractTask::TaskNode>();
    task_node->id = next_id++;
    task->set_node(task_node);
    queue().add_task(std::move(task));
  }
  int pop() {
    auto task = queue().pop_best_task();
    return task ? static_cast<QueuedTask&>(*task).label : -1;
  }
  std::vector<int> drawn() const {
    std::vector<int> labels;
    for (const auto& t : current_time_stamp_tasks_) labels.push_back(static_cast<const QueuedTask&>(*t).label);
    return labels;
  }
  // The clock moves on, as between two releases.
  void advance() { ++current_time_stamp_; }
  int64_t next_id = 0;
};

}  // namespace

TEST(MipTaskManager, RensSlotIsDrawnAtOnceThenOnlyEvery513Pops) {
  Hs71Fixture f;
  QueueMachine machine(f.ctx, f.parameters());
  machine.make_stamps();
  for (int k = 0; k < 4; ++k) machine.add(k, k);
  machine.add(100, 0.0, true);
  EXPECT_EQ(machine.queue().get_number_of_tasks(), 5);
  EXPECT_EQ(machine.pop(), 100);
  machine.add(101, 0.0, true);  // waits while other work is queued
  machine.advance();
  machine.add(102, 0.0, true);  // released later: replaces the waiting one
  EXPECT_EQ(machine.queue().get_number_of_tasks(), 5);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(machine.pop(), k);
  EXPECT_EQ(machine.pop(), 102);  // the queue is empty: drawn at once
  EXPECT_EQ(machine.pop(), -1);

  // With ordinary work always waiting, the slot is drawn at the 513th pop after the last.
  machine.add(103, 0.0, true);
  int pops = 0;
  int drawn_at = -1;
  for (int k = 0; k < 600 && drawn_at < 0; ++k) {
    machine.add(1000 + k, 1.0);
    ++pops;
    if (machine.pop() == 103) drawn_at = pops;
  }
  // Drawn last at pop 6, so next at pop 6 + 513 = 519: pops 1 to 7 came before the loop.
  EXPECT_EQ(7 + drawn_at, 6 + 513);
}

TEST(MipTaskManager, OfTwoSlotTasksReleasedTogetherTheBestStaysWhateverTheOrder) {
  for (bool better_first : {true, false}) {
    SCOPED_TRACE(better_first ? "better first" : "better last");
    Hs71Fixture f;
    QueueMachine machine(f.ctx, f.parameters());
    machine.make_stamps();
    // A smaller priority is drawn first.
    if (better_first) {
      machine.add(200, 1.0, true);
      machine.add(201, 2.0, true);
    } else {
      machine.add(201, 2.0, true);
      machine.add(200, 1.0, true);
    }
    EXPECT_EQ(machine.queue().get_number_of_tasks(), 1);
    EXPECT_EQ(machine.pop(), 200);
    EXPECT_EQ(machine.pop(), -1);
  }
}

TEST(MipTaskManager, RestartedTreeWaitsUnlessTheMachineIsStalled) {
  Hs71Fixture f;
  QueueMachine machine(f.ctx, f.parameters());
  machine.make_stamps();
  machine.queue();
  machine.current().branch_and_bound_infos = {{1, 3, 1, 0}};  // root 0 at stage 0 with open nodes
  machine.add(7, 0.0, false, 0, 1);                            // a task of the restarted tree
  EXPECT_EQ(machine.pop(), -1);                                // waits for the earlier tree
  // Nothing runs: the stalled machine draws past the gate.
  EXPECT_TRUE(machine.draw_when_stalled());
  EXPECT_EQ(machine.drawn(), std::vector<int>{7});
  // The gate holds again afterwards, and opens once the earlier tree is done.
  machine.add(9, 0.0, false, 0, 1);
  EXPECT_EQ(machine.pop(), -1);
  machine.current().branch_and_bound_infos[0].open_nodes = 0;
  EXPECT_EQ(machine.pop(), 9);
}
