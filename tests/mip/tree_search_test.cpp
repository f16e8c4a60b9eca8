// Whole solves through UM_solve with mip_method 1, driven by a test-only
// initial task that runs a small branch and bound: one task per node, each
// solving its relaxation on a child made by build_context, branching on the
// most fractional integer variable and pruning against the incumbent of its
// start stamp.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "mip/branching.h"
#include "mip/build_context.h"
#include "mip/machine_global_data.h"
#include "mip/node.h"
#include "mip/solution.h"
#include "mip/ulmora_task.h"
#include "mip/utils.h"
#include "mip_models.h"
#include "support/tolerance.h"
#include "ulmora.h"

using ulmora::MachineGlobalData;
using ulmora::NodeNLPBB;
using ulmora::UlmoraTask;

namespace {

// Stands in as the worst possible bound: used as it is when minimising and negated when
// maximising.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Takes one node from relaxation to finished record. It can leave three things behind: a new bound
// on its node, a solution in the task's dynamic data, or two child tasks. Shared counters are
// touched only inside the stamp update at the end of run.
class NodeTask : public UlmoraTask {
 public:
  NodeTask(const UlmoraTask& parent, std::shared_ptr<NodeNLPBB> node) : UlmoraTask(parent, std::move(node), -1) {}
  int64_t get_targeted_time_stamp() const override { return 1; }
  // Best bound first.
  std::vector<double> get_priority() const override {
    // The bound is negated for maximisation so that a better bound gives a smaller key in both
    // directions: maximising with bounds 12 and 10 yields -12 and -10, which puts 12 first. A new
    // child carries its father's bound until it is solved itself.
    const double b = get_node()->bound;
    return {get_global_data().get_context()->modelHdr.objGoal == 0 ? b : -b};
  }

  void run() override {
    auto& data = static_cast<DynamicData&>(machine.get_task_dynamic_data(*this));
    UM_context* user = get_global_data().get_context();
    const bool minimise = user->modelHdr.objGoal == 0;
    NodeNLPBB* node = get_node();

    auto child = ulmora::build_context(data, ulmora::BuildContextOptionalParameters{});
    // This changes only the child. The types are put back after the last solve, and the
    // integrality test below reads them from the user's context, which keeps them throughout.
    ulmora::set_variables_type_continuous(child.get());  // the relaxation
    int rc = UM_solve(child.get());
    data.update_from(child.get());
    // A false result means the point was not accepted, so the child is solved again and its
    // results are taken into data before the next check. Everything below therefore uses the rc
    // and the point of the last solve.
    while (!ulmora::check_lazy_constraints(user, child.get(), rc, data)) {
      rc = UM_solve(child.get());
      data.update_from(child.get());
    }

    // Must follow the last relaxation solve and precede the Solution built from this child further
    // down.
    ulmora::set_variables_type_orig(child.get());
    std::vector<std::shared_ptr<NodeNLPBB>> children;
    // Codes from -299 to -200 close the node: it gets the worst bound for its direction, no
    // solution and no children, but it still counts as processed below.
    if (rc <= -200 && rc >= -299) {
      node->bound = minimise ? kInf : -kInf;
    } else if (ulmora::is_valid(rc)) {
      double obj = 0.0;
      UM_get_obj_value(child.get(), &obj);
      // The bound may only tighten along a path. When minimising, a father's bound of 10 and a
      // relaxation value of 9.9999 leave the child at 10, so solver noise cannot loosen what was
      // inherited.
      node->bound = minimise ? std::max(node->bound, obj) : std::min(node->bound, obj);
      const int n = user->n;
      // Sized by the user's variable count, so the child must keep the same variables in the same
      // order; index j is used for both contexts in the loop below.
      std::vector<double> x(static_cast<size_t>(n));
      UM_get_var_primal_values_all(child.get(), x.data());
      int branch = -1;
      double worst = 0.0;
      for (int j = 0; j < n; ++j) {
        const double f = ulmora::integrality_distance(x[j]);
        // The strict comparison with worst keeps the lowest index on a tie: distances 0.3, 0.5,
        // 0.5 select index 1. If no distance exceeds the tolerance, branch stays -1 and the point
        // counts as integral.
        if ((user->xTypes[j] == 1 || user->xTypes[j] == 2) && f > user->mip_integer_tol && f > worst) {
          worst = f;
          branch = j;
        }
      }
      // There may be no incumbent yet; best is then null and nothing is pruned. A tie is pruned
      // too: when minimising with an incumbent of 10, a relaxation value of 10 passes the test
      // against 10 - 1e-9, as the subtree could not improve on it.
      const auto best = data.start_data().solution_pool->get_best_solution();
      const bool pruned = best && (minimise ? obj >= static_cast<const ulmora::Solution&>(*best).objective - 1e-9
                                            : obj <= static_cast<const ulmora::Solution&>(*best).objective + 1e-9);
      // Integrality is tested before pruning, so an integral point is recorded even when it does
      // not beat the incumbent.
      if (branch < 0) {
        data.solutions.push_back(std::make_shared<ulmora::Solution>(get_global_data(), child.get(), "NODE"));
      } else if (!pruned) {
        double lo = 0.0;
        double up = 0.0;
        UM_get_var_lobnd(child.get(), branch, &lo);
        UM_get_var_upbnd(child.get(), branch, &up);
        const double v = x[static_cast<size_t>(branch)];
        // Splits the variable's range around its fractional value without losing an integer point:
        // v = 2.4 in [0, 5] gives [0, 2] and [3, 5]. The limits come from the child, so bounds
        // already tightened there carry over.
        const double ranges[2][2] = {{lo, std::floor(v)}, {std::ceil(v), up}};
        const std::shared_ptr<NodeNLPBB> self = std::static_pointer_cast<NodeNLPBB>(get_abstract_node());
        for (int k = 0; k < 2; ++k) {
          auto c = std::make_shared<NodeNLPBB>();
          c->father = self;
          c->depth = node->depth + 1;
          c->child_index = k;
          // Counts the siblings still to come, not all of them: 1 for the first child, 0 for the
          // second.
          c->number_of_siblings = 1 - k;
          c->bound = node->bound;
          c->decision = std::make_unique<ulmora::BranchingDecisionVariable>(branch, v, ranges[k][0], ranges[k][1]);
          // One entry per child, in child order; an unsolved child has no better bound than its
          // father's.
          node->children_bounds.push_back(node->bound);
          children.push_back(c);
        }
      }
    } else {
      // Any other code ends the task before the stamp is updated or a child is queued.
      throw std::runtime_error("node solve failed with code " + std::to_string(rc));
    }

    const std::shared_ptr<treesearch::AbstractNode> finished = get_abstract_node();
    const int64_t created = static_cast<int64_t>(children.size());
    const int64_t depth = node->depth;
    // The lambda captures locals by reference, so it has to run before run returns.
    machine.update_next_targeted_time_stamp_data(*this, [&](treesearch::AbstractTimeStampData& d) {
      auto& t = static_cast<MachineGlobalData::TimeStampData&>(d);
      data.merge_into(t);
      // Makes sure entry 0 exists before it is referenced, in case this stamp does not hold the
      // one the initial task pushes.
      if (t.branch_and_bound_infos.empty()) t.branch_and_bound_infos.push_back({0, 0, 0, -1});
      auto& info = t.branch_and_bound_infos[0];
      info.processed_nodes += 1;
      // The node leaves the open set and its children enter it. Starting from one open node, a
      // branching gives 1 + 2 - 1 = 2, and two leaves then bring it to 0.
      info.open_nodes += created - 1;
      info.max_depth = std::max(info.max_depth, depth);
      t.maximum_statistic = std::max(t.maximum_statistic, depth);
      t.finished_nodes.push_back(finished);
      t.has_last_node_value = true;
    });
    for (auto& c : children) add_task(std::make_unique<NodeTask>(*this, c));
  }
};

// Seeds the search: it creates the root, queues the single task that solves it and opens the
// statistics entry that node tasks later update.
class InitialTask : public UlmoraTask {
 public:
  explicit InitialTask(MachineGlobalData& data) : UlmoraTask(data) {}
  int64_t get_targeted_time_stamp() const override { return 1; }
  void run() override {
    auto root = std::static_pointer_cast<NodeNLPBB>(get_global_data().create_root(0, 1));
    auto task = std::make_unique<NodeTask>(*this, root);
    // These match the two arguments of create_root, and must be set before the task is moved into
    // add_task.
    task->get_task_info().root_id = 0;
    task->get_task_info().restart_id = 1;
    add_task(std::move(task));
    machine.update_next_targeted_time_stamp_data(*this, [](treesearch::AbstractTimeStampData& d) {
      static_cast<MachineGlobalData::TimeStampData&>(d).branch_and_bound_infos.push_back({0, 1, 0, 1});
    });
  }
};

// The test's initial task in place of node processing's, as a context's hook.
std::unique_ptr<treesearch::AbstractTask> make_initial_task(MachineGlobalData& data, void*) {
  return std::make_unique<InitialTask>(data);
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Holds copies of all that the tests compare, since the model fixture ends with the call to solve.
struct SearchRun {
  int code = 0;
  std::string out;
  std::vector<double> x;
  double obj = 0.0;
  int nodes = 0;
  // From the "Tree search" line up to, but not including, the next line starting with EXIT.
  std::vector<std::string> tree_lines;
  std::vector<std::string> gantt;  // "POSITION;TASK"
  check::Answer answer, incumbent;  // UM_get_solution and the incumbent getters
};

enum class Model { Milp, Miqp };

// The run's answer, both ways, at the optimum of pb.
void expectOptimal(const SearchRun& r, const check::Problem& pb, double fstar) {
  EXPECT_TRUE(check::answerIsOptimal(pb, r.answer, fstar, 1e-6)) << "UM_get_solution";
  EXPECT_TRUE(check::answerIsOptimal(pb, r.incumbent, fstar, 1e-6)) << "the incumbent getters";
}

// A non-empty outdir turns on debug output and must end with a slash, because the file name is
// appended directly. Without it, gantt stays empty.
SearchRun solve(Model model, int threads, const std::function<void(UM_context*)>& options = nullptr,
                const std::string& outdir = "") {
  ModelFixture m;
  if (model == Model::Milp)
    mip_models::build_binary_milp(m);
  else
    mip_models::build_miqp(m);
  static_cast<UM_context*>(m)->mipInitialTask = &make_initial_task;
  EXPECT_EQ(UM_set_int_param_by_name(m, "mip_method", 1), 0);
  EXPECT_EQ(UM_set_int_param_by_name(m, "mip_numthreads", threads), 0);
  EXPECT_EQ(UM_set_int_param_by_name(m, "mip_restart", 0), 0);
  EXPECT_EQ(UM_set_int_param_by_name(m, "mip_outlevel", 1), 0);
  if (!outdir.empty()) {
    ::mkdir(outdir.c_str(), 0755);
    EXPECT_EQ(UM_set_int_param_by_name(m, "mip_debug", 1), 0);
    EXPECT_EQ(UM_set_char_param_by_name(m, "outdir", outdir.c_str()), 0);
  }
  // Runs after the defaults, so a test can override any of them, and before the solve.
  if (options) options(m);
  SearchRun r;
  r.code = UM_solve(m);
  r.out = m.out.text;
  int n = 0;
  UM_get_number_vars(m, &n);
  r.x.assign(static_cast<size_t>(n), 0.0);
  UM_get_mip_incumbent_x(m, r.x.data());
  UM_get_mip_incumbent_obj(m, &r.obj);
  UM_get_mip_number_nodes(m, &r.nodes);
  int rows = 0;
  UM_get_number_cons(m, &rows);
  r.answer = check::readAnswer(m, n, rows, false);
  r.incumbent = check::readIncumbent(m, n, rows);
  std::istringstream lines(r.out);
  std::string line;
  bool in_tree = false;
  while (std::getline(lines, line)) {
    if (line == "Tree search") in_tree = true;
    if (in_tree && line.rfind("EXIT", 0) == 0) break;
    if (in_tree) r.tree_lines.push_back(line);
  }
  if (!outdir.empty()) {
    std::ifstream gantt(outdir + "udbg_mip_gantt_tasks.csv");
    // If the file cannot be opened, both reads fail and gantt stays empty, which the repeat test
    // checks for.
    std::getline(gantt, line);  // header
    while (std::getline(gantt, line)) {
      const auto first = line.find(';');
      const auto second = line.find(';', first + 1);
      // Swaps the first two fields and drops the rest: "A;3;0.5" becomes "3;A", so later columns
      // cannot make two runs differ.
      r.gantt.push_back(line.substr(first + 1, second - first - 1) + ";" + line.substr(0, first));
    }
  }
  return r;
}

}  // namespace

TEST(TreeSearch, SolvesTheBinaryMilpAndTheMiqpToTheirOptima) {
  struct Case {
    const char* name;
    Model model;
    double optimum;
    std::vector<double> x;
  };
  const Case cases[] = {
      {"binary MILP", Model::Milp, mip_models::kKnapsackOptimum, {1.0, 1.0, 0.0}},
      {"MIQP", Model::Miqp, mip_models::kMiqpOptimum, {2.0, 1.3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SearchRun r = solve(c.model, 4);
    EXPECT_EQ(r.code, 0) << r.out;
    expectOptimal(r, c.model == Model::Milp ? mip_models::binary_milp_problem() : mip_models::miqp_problem(),
                  c.optimum);
    EXPECT_TRUE(near(r.obj, c.optimum, 1e-6, 1e-6)) << r.obj;
    // An assertion, because the loop below indexes r.x by the expected size.
    ASSERT_EQ(r.x.size(), c.x.size());
    for (size_t j = 0; j < c.x.size(); ++j) EXPECT_TRUE(near(r.x[j], c.x[j], 1e-6, 1e-6)) << j << ": " << r.x[j];
    for (const char* text : {"Ulmora using Branch and Bound method with 4 threads.", "Final bound value",
                             "# of nodes processed", "Cuts statistics (gen / add)",
                             "Heuristics statistics (calls / successes / time)"}) {
      EXPECT_TRUE(has(r.out, text)) << text;
    }
    EXPECT_GE(r.nodes, 1);
  }
}

namespace {

// Heartbeats (calls without a point) of the user's new-point callback, from any worker.
int count_heartbeat(UM_context*, const double* x, const double*, void* user) {
  // The counter is atomic because several workers may call this at once.
  if (x == nullptr) static_cast<std::atomic<int>*>(user)->fetch_add(1);
  return 0;
}

}  // namespace

TEST(TreeSearch, LpChildrenOnTheActiveSetMethodRunUnderTheEngineHook) {
  // LP children on the active-set method get no new-point callback: every
  // heartbeat comes from an event of the simplex engine.
  std::atomic<int> heartbeats{0};
  // The callback keeps a raw pointer to heartbeats, so the counter is declared outside and
  // outlives the solve.
  const SearchRun r = solve(Model::Milp, 2, [&](UM_context* m) {
    EXPECT_EQ(UM_set_int_param_by_name(m, "mip_lpalg", 3), 0);
    EXPECT_EQ(UM_set_int_param_by_name(m, "mip_nodealg", 3), 0);
    EXPECT_EQ(UM_set_int_param_by_name(m, "mip_rootalg", 3), 0);
    EXPECT_EQ(UM_set_newpt_callback(m, count_heartbeat, &heartbeats), 0);
  });
  EXPECT_EQ(r.code, 0) << r.out;
  expectOptimal(r, mip_models::binary_milp_problem(), mip_models::kKnapsackOptimum);
  EXPECT_TRUE(near(r.obj, mip_models::kKnapsackOptimum, 1e-6, 1e-6)) << r.obj;
  const std::vector<double> x = {1.0, 1.0, 0.0};
  ASSERT_EQ(r.x.size(), x.size());
  for (size_t j = 0; j < x.size(); ++j) EXPECT_TRUE(near(r.x[j], x[j], 1e-6, 1e-6)) << j << ": " << r.x[j];
  EXPECT_GT(heartbeats.load(), 0);
}

TEST(TreeSearch, RunsRepeatForAThreadCount) {
  // Each run gets its own directory, so the second cannot overwrite the task file of the first.
  const std::string base = ::testing::TempDir() + "ulmora_tree_repeat_";
  const SearchRun first = solve(Model::Milp, 4, nullptr, base + "a/");
  const SearchRun second = solve(Model::Milp, 4, nullptr, base + "b/");
  EXPECT_EQ(first.code, 0);
  expectOptimal(first, mip_models::binary_milp_problem(), mip_models::kKnapsackOptimum);
  EXPECT_EQ(first.tree_lines, second.tree_lines);
  // Guards the comparison above, which two empty logs would also pass.
  EXPECT_FALSE(first.tree_lines.empty()) << first.out;
  EXPECT_EQ(first.nodes, second.nodes);
  EXPECT_EQ(first.gantt, second.gantt);
  EXPECT_FALSE(first.gantt.empty());
  EXPECT_EQ(first.x, second.x);  // bit for bit
  EXPECT_EQ(first.obj, second.obj);

  // One thread may explore the tree differently, so only the optimum is compared, not the path to
  // it.
  const SearchRun one = solve(Model::Milp, 1);
  EXPECT_EQ(one.code, 0);
  expectOptimal(one, mip_models::binary_milp_problem(), mip_models::kKnapsackOptimum);
  EXPECT_TRUE(near(one.obj, mip_models::kKnapsackOptimum, 1e-6, 1e-6));
}

TEST(TreeSearch, LazyConstraintCutsOffTheOptimum) {
  const SearchRun r = solve(Model::Milp, 4, [](UM_context* ctx) {
    UM_set_mip_lazyconstraints_callback(
        ctx,
        [](UM_context* child, const double* x, const double*, void*) {
          // The optimum without this row, (1, 1, 0), has a sum of 2 and is cut off. The slack of
          // 1e-6 keeps a point that meets the row within solver tolerance from adding it again.
          if (x[0] + x[1] > 1.0 + 1e-6) {
            int row = -1;
            // The row goes into the child being checked, and its index comes back in row, which
            // the next calls need.
            UM_add_con(child, &row);
            const int vars[2] = {0, 1};
            const double ones[2] = {1.0, 1.0};
            UM_add_con_linear_struct_one(child, 2, row, vars, ones);
            UM_set_con_upbnd(child, row, 1.0);
          }
          return 0;
        },
        nullptr);
  });
  EXPECT_EQ(r.code, 0) << r.out;
  // The lazy row is the callback's: no value of it in the context.
  check::Answer answer = r.answer, incumbent = r.incumbent;
  answer.c.clear();
  incumbent.c.clear();
  EXPECT_TRUE(check::answerIsOptimal(mip_models::binary_milp_problem(true), answer, 8.0, 1e-6));
  EXPECT_TRUE(check::answerIsOptimal(mip_models::binary_milp_problem(true), incumbent, 8.0, 1e-6));
  EXPECT_TRUE(near(r.obj, 8.0, 1e-6, 1e-6)) << r.obj;
  ASSERT_EQ(r.x.size(), 3u);
  EXPECT_TRUE(near(r.x[0], 1.0, 1e-6, 1e-6) && near(r.x[1], 0.0, 1e-6, 1e-6) && near(r.x[2], 1.0, 1e-6, 1e-6));
  const auto at = r.out.find("# of lazy constraints               =  ");
  ASSERT_NE(at, std::string::npos) << r.out;
  // 39 is the length of the label searched for above, so parsing starts right at the number.
  // Changing the label means changing both.
  EXPECT_GE(std::stoi(r.out.substr(at + 39)), 1);
}
