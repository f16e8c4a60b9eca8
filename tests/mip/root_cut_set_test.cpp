// The root cut set of the tree search: cuts found at roots are offered again
// to later cut rounds and kept apart from the global cut set, so a node's
// relaxation carries its own cut list and no more.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mip/build_context.h"
#include "mip/node.h"
#include "mip/search_run.h"
#include "mip/ulmora_task.h"
#include "hs71_fixture.h"
#include "support/capture.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace {

using CutList = std::vector<std::shared_ptr<const ulmora::Cut>>;

// max sum v_j x_j over three capacity rows, 30 binaries: a model whose
// root relaxation yields many more knapsack and rounding cuts than a round
// selects.
constexpr int kItems = 30;
constexpr int kRows = 3;
const double kCapacity[kRows] = {90, 70, 80};
double value(int j) { return 10.0 + (7 * j) % 17; }
int weight(int r, int j) { return 3 + (5 * j + 3 * r) % (11 + r); }

void build_knapsack(UM_context* ctx) {
  std::vector<int> idx(kItems);
  ASSERT_EQ(UM_add_vars(ctx, kItems, idx.data()), 0);
  for (int j = 0; j < kItems; ++j) {
    UM_set_var_lobnd(ctx, j, 0.0);
    UM_set_var_upbnd(ctx, j, 1.0);
    UM_set_var_type(ctx, j, 2);
    UM_add_obj_linear_term(ctx, j, value(j));
  }
  UM_set_obj_goal(ctx, 1);
  for (int r = 0; r < kRows; ++r) {
    int row = -1;
    ASSERT_EQ(UM_add_con(ctx, &row), 0);
    for (int j = 0; j < kItems; ++j) UM_add_con_linear_term(ctx, row, j, weight(r, j));
    UM_set_con_upbnd(ctx, row, kCapacity[r]);
  }
}

check::Problem knapsack_problem() {
  std::vector<check::Entry> rows;
  for (int r = 0; r < kRows; ++r)
    for (int j = 0; j < kItems; ++j) rows.push_back({r, j, static_cast<double>(weight(r, j))});
  std::vector<double> v(kItems);
  for (int j = 0; j < kItems; ++j) v[j] = value(j);
  check::Problem pb = check::fromTerms(kItems, std::vector<double>(kItems, 0.0), std::vector<double>(kItems, 1.0),
                                       std::vector<double>(kRows, -check::kInf),
                                       std::vector<double>(kCapacity, kCapacity + kRows), 0.0, v, {}, rows, {}, true);
  pb.types.assign(kItems, 2);
  return pb;
}

// The optimum by dynamic programming over the three capacities.
double knapsack_optimum() {
  const int c0 = static_cast<int>(kCapacity[0]) + 1, c1 = static_cast<int>(kCapacity[1]) + 1,
            c2 = static_cast<int>(kCapacity[2]) + 1;
  std::vector<double> best(static_cast<size_t>(c0) * c1 * c2, 0.0);
  auto at = [&](int a, int b, int c) -> double& { return best[(static_cast<size_t>(a) * c1 + b) * c2 + c]; };
  for (int j = 0; j < kItems; ++j) {
    const int w0 = weight(0, j), w1 = weight(1, j), w2 = weight(2, j);
    for (int a = c0 - 1; a >= w0; --a)
      for (int b = c1 - 1; b >= w1; --b)
        for (int c = c2 - 1; c >= w2; --c) at(a, b, c) = std::max(at(a, b, c), at(a - w0, b - w1, c - w2) + value(j));
  }
  return at(c0 - 1, c1 - 1, c2 - 1);
}

// What the user-cut routine sees of one cut round: the node's depth, the
// rows its relaxation carries beyond the model's, the cut list the round
// started from, the cuts the node's root kept in its lists, and the size of
// the start stamp's root cut set.
struct RoundSeen {
  int64_t depth = 0;
  int extra_rows = 0;
  size_t list = 0;
  size_t root_kept = 0;
  size_t root_cut_set = 0;
};

struct Probe {
  int model_rows = 0;
  std::mutex mutex;
  std::vector<RoundSeen> rounds;
};

// Adds no row: it only looks at the node relaxation it is handed.
int look_at_round(UM_context* k, const double*, const double*, void* data) {
  auto& probe = *static_cast<Probe*>(data);
  if (k->putsCallback != &ulmora::mipPuts || k->putsUserData == nullptr) return 0;
  auto& d = *static_cast<ulmora::UlmoraTask::DynamicData*>(k->putsUserData);
  const ulmora::NodeNLPBB* node = d.task->get_node();
  if (node == nullptr) return 0;
  RoundSeen seen;
  seen.depth = node->depth;
  seen.extra_rows = k->m - probe.model_rows;
  CutList list;
  const int64_t round = d.task->get_cutting_plane_round();
  if (round >= 0) {
    node->get_cut_round(static_cast<size_t>(round), &list);
  } else if (node->father) {
    static_cast<const ulmora::NodeNLPBB*>(node->father.get())->get_last_cut_round(&list);
  }
  seen.list = list.size();
  const ulmora::NodeNLPBB* root = node;
  while (root->father) root = static_cast<const ulmora::NodeNLPBB*>(root->father.get());
  ulmora::CutSet kept;
  for (size_t r = 0; r < root->number_of_cut_rounds(); ++r) {
    CutList entry;
    root->get_cut_round(r, &entry);
    kept.insert(entry.begin(), entry.end());
  }
  seen.root_kept = kept.size();
  seen.root_cut_set = d.start_data().root_cuts.size();
  std::lock_guard<std::mutex> lock(probe.mutex);
  probe.rounds.push_back(seen);
  return 0;
}

}  // namespace

TEST(RootCutSet, LaterNodesCarryTheirCutListAndNotEveryRootCut) {
  const double optimum = knapsack_optimum();
  for (int threads : {1, 4}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    PrintCapture out;
    UM_context* ctx = nullptr;
    ASSERT_EQ(UM_new(&ctx), 0);
    UM_set_puts_callback(ctx, &PrintCapture::callback, &out);
    build_knapsack(ctx);
    Probe probe;
    probe.model_rows = kRows;
    ASSERT_EQ(UM_set_mip_usercuts_callback(ctx, look_at_round, &probe), 0);
    // The active-set root ends at a vertex, where the generators find cuts.
    ASSERT_EQ(mip_test::set_int_options(ctx, {{"mip_method", 1}, {"mip_numthreads", threads}, {"mip_rootalg", 3}}),
              0);
    ASSERT_EQ(UM_solve(ctx), 0) << out.text;
    const check::Answer ans = check::readAnswer(ctx, kItems, kRows, false);
    EXPECT_TRUE(check::answerIsOptimal(knapsack_problem(), ans, optimum, 1e-9));
    EXPECT_EQ(UM_free(&ctx), 0);

    bool below_root = false;
    bool root_found_more = false;
    for (const RoundSeen& seen : probe.rounds) {
      SCOPED_TRACE("a round at depth " + std::to_string(seen.depth));
      // Only the node's own cut list: no lazy rows, no global cuts here.
      EXPECT_EQ(seen.extra_rows, static_cast<int>(seen.list));
      if (seen.depth == 1) {
        below_root = true;
        EXPECT_LE(seen.list, seen.root_kept);
        if (seen.root_cut_set > seen.root_kept) root_found_more = true;
      }
    }
    EXPECT_TRUE(below_root) << "no cut round ran below the root";
    EXPECT_TRUE(root_found_more) << "the roots kept every cut they found: nothing to tell apart";
  }
}

namespace {

std::shared_ptr<const ulmora::Cut> bound_cut(int i, double up) {
  return std::make_shared<const ulmora::Cut>(ulmora::Knapsack, -DBL_MAX, up, std::vector<int>{i},
                                             std::vector<double>{1.0});
}

// The machine with its stamps 0 (current) and 1 (next).
class TwoStampMachine : public QuietMachine {
 public:
  using QuietMachine::QuietMachine;
  void make_stamps() {
    time_stamp_datas_[0] = new_time_stamp_data();
    time_stamp_datas_[1] = new_time_stamp_data();
    current_time_stamp_ = 0;
  }
};

}  // namespace

TEST(RootCutSet, RootCutsReachNoChildContext) {
  Hs71Fixture f;
  QuietMachine machine(f.ctx, f.parameters());
  mip_test::IdleTask parent(machine);
  auto stamp = machine.new_time_stamp_data();
  auto& start = static_cast<ulmora::MachineGlobalData::TimeStampData&>(*stamp);
  start.root_cuts.insert(bound_cut(0, 4.5));
  start.root_cuts.insert(bound_cut(1, 4.5));
  start.global_cuts.insert(bound_cut(2, 4.5));
  ulmora::UlmoraTask::DynamicData data(parent);
  data.time_stamp_data = stamp.get();
  ulmora::UcPtr child = ulmora::build_context(data);
  int m = 0, child_m = 0;
  ASSERT_EQ(UM_get_number_cons(f.ctx, &m), 0);
  ASSERT_EQ(UM_get_number_cons(child.get(), &child_m), 0);
  EXPECT_EQ(child_m, m + 1);  // the global cut only
}

TEST(RootCutSet, CarriedIntoTheNextStampApartFromTheGlobalCuts) {
  Hs71Fixture f;
  TwoStampMachine machine(f.ctx, f.parameters());
  machine.make_stamps();
  auto& c = machine.get_time_stamp_data(0);
  auto& n = machine.get_time_stamp_data(1);
  c.root_cuts.insert(bound_cut(0, 4.5));
  c.root_cuts.insert(bound_cut(1, 4.5));
  n.root_cuts.insert(bound_cut(1, 4.5));  // the same row, another object
  c.global_cuts.insert(bound_cut(2, 4.5));
  machine.merge_time_stamp_datas();
  EXPECT_EQ(n.root_cuts.size(), 2u);
  EXPECT_EQ(n.global_cuts.size(), 1u);
  EXPECT_EQ(n.global_cuts.count(bound_cut(2, 4.5)), 1u);
}
