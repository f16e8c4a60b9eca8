// Child contexts of the search's tasks: source of the problem, replayed
// decisions, cuts and fixings, sub-solve options, and the new-point
// callback's stop and work accounting.
#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "hs71_fixture.h"
#include "mip/build_context.h"
#include "mip/event_handler.h"
#include "mip/search_run.h"
#include "support/tolerance.h"
#include "ulmora.h"

namespace {

using mip_test::IdleTask;

class EndableMachine : public QuietMachine {
 public:
  using QuietMachine::QuietMachine;
  void end_now() { end_.store(true); }
};

using NodePtr = std::shared_ptr<ulmora::NodeNLPBB>;

NodePtr child_node(const NodePtr& father, long i, double lo, double up) {
  auto node = std::make_shared<ulmora::NodeNLPBB>();
  node->father = father;
  node->depth = father->depth + 1;
  node->decision = std::make_unique<ulmora::BranchingDecisionVariable>(i, 2.5, lo, up);
  return node;
}

std::shared_ptr<const ulmora::Cut> row(int i, double up) {
  return std::make_shared<const ulmora::Cut>(ulmora::LazyConstraint, -DBL_MAX, up, std::vector<int>{i},
                                             std::vector<double>{1.0});
}

// HS71 (variables in [1, 5], two rows) as the user's context of a machine,
// and one task on a node of it with its results record.
struct BuildFixture {
  Hs71Fixture f;
  EndableMachine machine{f.ctx, f.parameters()};
  IdleTask parent{machine};
  std::unique_ptr<IdleTask> task;
  std::unique_ptr<treesearch::AbstractTimeStampData> stamp = machine.new_time_stamp_data();
  std::unique_ptr<ulmora::UlmoraTask::DynamicData> data;

  void on(const NodePtr& node, int64_t round) {
    task = std::make_unique<IdleTask>(parent, node, round);
    data = std::make_unique<ulmora::UlmoraTask::DynamicData>(*task);
    data->time_stamp_data = stamp.get();
  }
  ulmora::MachineGlobalData::TimeStampData& start() {
    return static_cast<ulmora::MachineGlobalData::TimeStampData&>(*stamp);
  }
  // A copy of the user's model, as a root keeps its solved relaxation.
  UM_context* saved_copy() {
    UM_context* s = f.ctx->layerCalls.newPutsSubproblem(f.ctx, ulmora::mipPuts, nullptr, nullptr, 1);
    EXPECT_EQ(f.ctx->layerCalls.copyProblem(f.ctx, s, 1, 0), 0);
    return s;
  }
};

double lo(UM_context* c, int i) {
  double v = 0.0;
  EXPECT_EQ(UM_get_var_lobnd(c, i, &v), 0);
  return v;
}
double up(UM_context* c, int i) {
  double v = 0.0;
  EXPECT_EQ(UM_get_var_upbnd(c, i, &v), 0);
  return v;
}
int cons(UM_context* c) {
  int m = 0;
  EXPECT_EQ(UM_get_number_cons(c, &m), 0);
  return m;
}

}  // namespace

TEST(BuildContext, TaskWithoutNodeCopiesTheUserModelWithTheStampsLazyRows) {
  BuildFixture b;
  b.on(nullptr, -2);
  b.start().lazy_constraints.insert(row(0, 4.0));
  b.start().lazy_constraints.insert(row(1, 4.9));
  b.data->lazy_cuts.push_back(row(2, 4.8));
  ulmora::UcPtr child = ulmora::build_context(*b.data);
  ASSERT_TRUE(child);
  EXPECT_EQ(cons(child.get()), cons(b.f.ctx) + 3);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(lo(child.get(), i), 1.0);
    EXPECT_EQ(up(child.get(), i), 5.0);
  }
  int32_t threads = -1;
  EXPECT_EQ(UM_get_int_param(child.get(), 2048, &threads), 0);
  EXPECT_EQ(threads, 1);
  EXPECT_EQ(child->isMipNodeSubproblem, 1);
  EXPECT_EQ(child->parentUserData, nullptr);
  // The child solves: HS71 with x1 <= 4, x2 <= 4.9, x3 <= 4.8 still has
  // its optimum 17.0140173 at (1, 4.743, 3.821, 1.379).
  ASSERT_EQ(UM_solve(child.get()), 0);
  EXPECT_PRED_FORMAT4(isNear, child->obj, 17.0140173, 1e-6, 1e-6);
  EXPECT_GT(b.data->work, 0.0);  // the new-point callback counted the iterates
}

TEST(BuildContext, DecisionsBelowTheSavedNodeAreReplayedTopmostFirst) {
  for (bool saved_at_root : {true, false}) {
    SCOPED_TRACE(saved_at_root ? "root keeps a context" : "no saved context above the node");
    BuildFixture b;
    auto root = std::make_shared<ulmora::NodeNLPBB>();
    if (saved_at_root) root->saved_context = b.saved_copy();
    // Each decision tightens the one above it: a wrong order loosens a bound and throws.
    auto a = child_node(root, 0, 2, 5);
    auto c = child_node(a, 0, 2, 3);
    auto d = child_node(c, 0, 3, 3);
    d->reduced_cost_fixings.push_back({2, 4.0});
    a->reduced_cost_fixings.push_back({3, 2.0});
    b.on(d, -1);
    ulmora::UcPtr child = ulmora::build_context(*b.data);
    EXPECT_EQ(lo(child.get(), 0), 3.0);
    EXPECT_EQ(up(child.get(), 0), 3.0);
    EXPECT_EQ(lo(child.get(), 2), 4.0);
    EXPECT_EQ(up(child.get(), 2), 4.0);
    EXPECT_EQ(lo(child.get(), 3), 2.0);
    EXPECT_EQ(up(child.get(), 3), 2.0);
    EXPECT_EQ(lo(child.get(), 1), 1.0);
  }
}

TEST(BuildContext, OwnNodeFixingsOnlyAsFarAsTheTaskSawThem) {
  BuildFixture b;
  auto root = std::make_shared<ulmora::NodeNLPBB>();
  root->saved_context = b.saved_copy();
  auto node = child_node(root, 0, 2, 5);
  root->append_reduced_cost_fixings({{3, 2.0}}, 0.0);
  node->append_reduced_cost_fixings({{2, 4.0}}, 0.0);
  b.on(node, -1);  // a task made by the node's first round
  // A later round of the node fixes one more variable while the task runs.
  node->append_reduced_cost_fixings({{1, 3.0}}, 0.0);
  ulmora::UcPtr child = ulmora::build_context(*b.data);
  EXPECT_EQ(lo(child.get(), 2), 4.0);
  EXPECT_EQ(up(child.get(), 2), 4.0);
  EXPECT_EQ(lo(child.get(), 3), 2.0);
  EXPECT_EQ(up(child.get(), 3), 2.0);
  EXPECT_EQ(lo(child.get(), 1), 1.0);
  EXPECT_EQ(up(child.get(), 1), 5.0);
  // A task made afterwards takes it, and a child node takes all of them.
  for (bool on_child : {false, true}) {
    SCOPED_TRACE(on_child ? "child node" : "same node");
    b.on(on_child ? child_node(node, 0, 3, 4) : node, -1);
    child = ulmora::build_context(*b.data);
    EXPECT_EQ(lo(child.get(), 1), 3.0);
    EXPECT_EQ(up(child.get(), 1), 3.0);
  }
}

TEST(BuildContext, ProvedBoundsReachTheNodesLaterRoundsAndItsSubtreeAndNeverLoosen) {
  BuildFixture b;
  auto root = std::make_shared<ulmora::NodeNLPBB>();
  root->saved_context = b.saved_copy();
  auto node = child_node(root, 0, 2, 5);
  root->append_bound_tightenings({{3, 2.0, 4.0}});
  // x1 <= 5 and x2 >= 1 are no news; a decision's x1 >= 2 stays tighter than 1.5.
  node->append_bound_tightenings({{2, 1.0, 3.0}, {0, 1.5, 5.0}});
  node->append_cut_round({});
  b.on(node, 0);  // the task of the node's next round
  // A later round's, which that task has not seen.
  node->append_bound_tightenings({{1, 4.0, 4.0}});
  ulmora::UcPtr child = ulmora::build_context(*b.data);
  EXPECT_EQ(lo(child.get(), 3), 2.0);
  EXPECT_EQ(up(child.get(), 3), 4.0);
  EXPECT_EQ(lo(child.get(), 2), 1.0);
  EXPECT_EQ(up(child.get(), 2), 3.0);
  EXPECT_EQ(lo(child.get(), 0), 2.0);
  EXPECT_EQ(up(child.get(), 0), 5.0);
  EXPECT_EQ(lo(child.get(), 1), 1.0);
  EXPECT_EQ(up(child.get(), 1), 5.0);
  // A child of the node takes all of them, inside its own decision.
  b.on(child_node(node, 0, 3, 4), -1);
  child = ulmora::build_context(*b.data);
  EXPECT_EQ(lo(child.get(), 1), 4.0);
  EXPECT_EQ(up(child.get(), 1), 4.0);
  EXPECT_EQ(lo(child.get(), 0), 3.0);
  EXPECT_EQ(up(child.get(), 0), 4.0);
  EXPECT_EQ(up(child.get(), 2), 3.0);
  EXPECT_EQ(lo(child.get(), 3), 2.0);
}

TEST(BuildContext, RoundCuts) {
  BuildFixture b;
  auto root = std::make_shared<ulmora::NodeNLPBB>();
  root->saved_context = b.saved_copy();
  root->cuts.push_back({row(0, 4.0)});
  root->cuts.push_back({row(1, 4.5), row(2, 4.8)});
  auto node = child_node(root, 0, 2, 5);
  b.on(node, -1);
  std::vector<std::shared_ptr<const ulmora::Cut>> applied;
  ulmora::BuildContextOptionalParameters p;
  p.applied_cuts = &applied;
  ulmora::UcPtr child = ulmora::build_context(*b.data, p);
  EXPECT_EQ(applied, root->cuts[1]);
  EXPECT_EQ(cons(child.get()), cons(b.f.ctx) + 2);

  // Round 1 of the root itself, then a round it does not have.
  b.on(root, 1);
  applied.clear();
  child = ulmora::build_context(*b.data, p);
  EXPECT_EQ(applied, root->cuts[1]);
  b.on(root, 2);
  try {
    ulmora::build_context(*b.data);
    ADD_FAILURE() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_EQ(std::string(e.what()), b.task->get_string_id() + ": cutting_plane_round 2 >= (Counter)node->cuts.size() 2.");
  }
  b.on(root, -2);
  EXPECT_THROW(ulmora::build_context(*b.data), std::runtime_error);
}

TEST(BuildContext, TimeLimitsOfTheSubSolve) {
  BuildFixture b;
  b.on(nullptr, -2);
  struct Case {
    double mip_limit;
    double child_limit;
  };
  // Without timers the elapsed time counts as 0; a limit never drops below 0.001.
  UMTimerSet* timers = b.f.ctx->timers;
  b.f.ctx->timers = nullptr;
  for (const Case& c : {Case{10.0, 10.0}, Case{1e-6, 0.001}}) {
    SCOPED_TRACE(c.mip_limit);
    b.f.ctx->mip_maxtimereal = c.mip_limit;
    b.f.ctx->mip_maxtimecpu = c.mip_limit;
    ulmora::UcPtr child = ulmora::build_context(*b.data);
    double real = 0.0, cpu = 0.0;
    EXPECT_EQ(UM_get_double_param(child.get(), 1040, &real), 0);
    EXPECT_EQ(UM_get_double_param(child.get(), 1024, &cpu), 0);
    EXPECT_DOUBLE_EQ(real, c.child_limit);
    EXPECT_DOUBLE_EQ(cpu, c.child_limit);
  }
  b.f.ctx->timers = timers;
}

namespace {

int count_heartbeats(UM_context*, const double* x, const double*, void* user) {
  EXPECT_EQ(x, nullptr);
  ++*static_cast<int*>(user);
  return 0;
}

}  // namespace

TEST(BuildContext, NewPointCallbackCountsWorkAndStopsWhenTheSearchEnds) {
  BuildFixture b;
  b.on(nullptr, -2);
  int heartbeats = 0;
  ASSERT_EQ(UM_set_newpt_callback(b.f.ctx, count_heartbeats, &heartbeats), 0);
  ulmora::UcPtr child = ulmora::build_context(*b.data);
  child->pre_nnzJ = 8;
  child->pre_numCompCons = 1;
  b.start().node_maximum = 4.0;  // one thread: the target never moves
  EXPECT_EQ(ulmora::mip_child_newpoint(child.get(), nullptr, nullptr, b.data.get()), 0);
  EXPECT_EQ(heartbeats, 1);
  EXPECT_EQ(b.data->work, 2.0);  // 10 counted, two budgets of 4 passed
  b.machine.end_now();
  EXPECT_EQ(ulmora::mip_child_newpoint(child.get(), nullptr, nullptr, b.data.get()), UM_RC_USER_TERMINATION);
  EXPECT_EQ(heartbeats, 1);
}

TEST(BuildContext, CallbacksOfTheSubSolve) {
  // A model with only linear parts is an LP to the search; HS71 is not.
  struct Case {
    const char* name;
    bool lp;
    int lpalg;
    bool hook;
  };
  for (const Case& c : {Case{"LP on the active-set method", true, 3, true},
                        Case{"LP on the interior-point method", true, 1, false},
                        Case{"nonlinear model", false, 3, false}}) {
    SCOPED_TRACE(c.name);
    BuildFixture b;
    b.on(nullptr, -2);
    b.f.ctx->pclass.isLP = c.lp ? 1 : 0;
    b.f.ctx->mip_lpalg = c.lpalg;
    b.f.ctx->mip_nodealg = c.lpalg;
    b.f.ctx->mip_rootalg = c.lpalg;
    ulmora::UcPtr child = ulmora::build_context(*b.data);
    EXPECT_EQ(child->algorithm, c.lpalg);
    EXPECT_EQ(child->lpSolveHook == ulmora::mip_child_lp_hook, c.hook);
    EXPECT_EQ(child->lpSolveHookUserData, c.hook ? b.data.get() : nullptr);
    EXPECT_EQ(child->newptCallback == ulmora::mip_child_newpoint, !c.hook);
    EXPECT_EQ(child->newptUserData, c.hook ? nullptr : b.data.get());
  }
}

TEST(BuildContext, EngineEventsCountWorkAndStopTheEngineWhenTheSearchEnds) {
  BuildFixture b;
  b.on(nullptr, -2);
  int heartbeats = 0;
  ASSERT_EQ(UM_set_newpt_callback(b.f.ctx, count_heartbeats, &heartbeats), 0);
  b.start().statistics.number_of_lp_solves = 2;
  b.start().statistics.number_of_lp_iterations = 7;  // mean 3: events 6, 12, ... move the target
  ulmora::EventHandler handler(*b.data);
  std::unique_ptr<ClpEventHandler> copy(handler.clone());
  for (int k = 0; k < 6; ++k) EXPECT_EQ(copy->event(ClpEventHandler::endOfIteration), -1);
  EXPECT_EQ(b.data->work, 6.0);  // the copy counts into the task's figure
  EXPECT_EQ(heartbeats, 6);
  b.machine.end_now();
  EXPECT_EQ(handler.event(ClpEventHandler::endOfIteration), 0);
  EXPECT_EQ(b.data->work, 6.0);
  EXPECT_EQ(heartbeats, 6);
}
