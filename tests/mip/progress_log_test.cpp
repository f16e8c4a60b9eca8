// The progress callback of the parallel search: published bound and gaps,
// the table lines, the JSON series and the user's node callback.
#include <gtest/gtest.h>

#include <cfloat>
#include <cjson/cJSON.h>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/timers.h"
#include "hs71_fixture.h"
#include "mip/cut.h"
#include "mip/node.h"
#include "mip/solution.h"

using ulmora::MachineGlobalData;
using ulmora::NodeNLPBB;

namespace {

// The machine at stamp 0 with one root (restart stage 1, as without
// restarts), as the node tasks would leave it.
class ProgressMachine : public MachineGlobalData {
 public:
  ProgressMachine(UM_context* ctx, const Parameters& p) : MachineGlobalData(ctx, p) {
    time_stamp_datas_[0] = new_time_stamp_data();
    current_time_stamp_ = 0;
    root = std::static_pointer_cast<NodeNLPBB>(create_root(0, 1));
  }
  TimeStampData& data() { return get_current_time_stamp_data(); }
  bool ended() const { return needs_to_end(); }
  std::shared_ptr<NodeNLPBB> root;
};

struct ProgressFixture : Hs71Fixture {
  ProgressFixture() {
    ctx->mip_outlevel = 1;
    ctx->mip_restart = 0;
    ctx->mip_multistart = 0;
    ctx->mip_opt_gap_abs = 0.0;
    ctx->mip_opt_gap_rel = 0.0;
    ctx->out_jsoninfo = 1;
    ctx->jsonRoot = cJSON_CreateObject();
    // The clocks of a mixed-integer solve, as its entry starts them.
    startTimer(ctx->timers, ULM_WT_MIP);
    startTimerCPU(ctx->timers, ULM_CT_MIP);
    out.text.clear();
  }
  ~ProgressFixture() { cJSON_Delete(static_cast<cJSON*>(ctx->jsonRoot)), ctx->jsonRoot = nullptr; }
  const cJSON* record(const char* name) const {
    return cJSON_GetObjectItemCaseSensitive(static_cast<const cJSON*>(ctx->jsonRoot), name);
  }
  double value_of(const char* name) const {
    const cJSON* r = record(name);
    return r != nullptr ? cJSON_GetObjectItemCaseSensitive(r, "Value")->valuedouble : -1.0;
  }
};

std::shared_ptr<ulmora::Solution> solution(MachineGlobalData& machine, double objective) {
  const double x[4] = {1.0, 5.0, 5.0, 1.0};
  const double c[2] = {25.0, 52.0};
  return std::make_shared<ulmora::Solution>(machine, x, c, objective, 0.0, 0.0, "RND");
}

}  // namespace

TEST(MipProgress, BoundGapsLinesAndJsonSeries) {
  ProgressFixture f;
  ProgressMachine machine(f.ctx, f.parameters());
  machine.data().branch_and_bound_infos = {{0, 1, 0, 1}};  // the root alone
  machine.root->bound = 10.5;
  machine.time_stamp_change_callback();
  EXPECT_EQ(f.value_of("Bound1"), 10.5);

  // Past the root, no incumbent yet: the tree table starts with a line.
  f.out.text.clear();
  machine.data().branch_and_bound_infos = {{1, 2, 1, 1}};
  machine.time_stamp_change_callback();
  EXPECT_EQ(f.ctx->mipResult.relaxationBnd, 10.5);
  EXPECT_EQ(f.ctx->mipResult.absGap, DBL_MAX);
  EXPECT_EQ(f.ctx->stats.mipNumNodes, 1);
  EXPECT_NE(f.out.text.find("\nTree search\n-----------\n\n"), std::string::npos) << f.out.text;
  EXPECT_NE(f.out.text.find("      1       2                        10.5000           \n"), std::string::npos)
      << f.out.text;
  EXPECT_EQ(f.record("Bound2"), nullptr);
  EXPECT_EQ(f.record("Solution1"), nullptr);

  // An incumbent of 12: gaps 1.5 and 12.50 %, one "Solution1" record, no new bound record.
  f.out.text.clear();
  machine.data().solution_pool->add(solution(machine, 12.0));
  machine.time_stamp_change_callback();
  EXPECT_EQ(f.ctx->mipResult.absGap, 1.5);
  EXPECT_EQ(f.ctx->mipResult.relGap, 0.125);
  EXPECT_EQ(f.ctx->mipResult.incumbentExists, 1);
  EXPECT_EQ(f.ctx->mipResult.incumbentObj, 12.0);
  EXPECT_NE(f.out.text.find("      12.0000  RND      10.5000     12.50%\n"), std::string::npos) << f.out.text;
  EXPECT_EQ(f.value_of("Solution1"), 12.0);
  EXPECT_EQ(f.record("Bound2"), nullptr);

  // A weaker root bound is not published: the bound never decreases.
  machine.root->bound = 9.0;
  machine.time_stamp_change_callback();
  EXPECT_EQ(f.ctx->mipResult.relaxationBnd, 10.5);
  EXPECT_EQ(f.record("Bound2"), nullptr);
  machine.root->bound = 11.0;
  machine.time_stamp_change_callback();
  EXPECT_EQ(f.ctx->mipResult.relaxationBnd, 11.0);
  EXPECT_EQ(f.value_of("Bound2"), 11.0);
  EXPECT_FALSE(machine.ended());

  // Closing the gap ends the search.
  machine.root->bound = 12.0;
  machine.time_stamp_change_callback();
  EXPECT_EQ(f.ctx->mipResult.relGap, 0.0);
  EXPECT_TRUE(machine.ended());
}

TEST(MipProgress, RootRelaxationHeaderWithoutLineAndInfiniteBoundRecord) {
  ProgressFixture f;
  f.ctx->mip_outlevel = 2;
  ProgressMachine machine(f.ctx, f.parameters());
  machine.data().branch_and_bound_infos = {{0, 1, 0, 1}};  // the root alone, no cut round yet
  machine.time_stamp_change_callback();
  EXPECT_EQ(f.ctx->mipResult.relaxationBnd, -DBL_MAX);
  EXPECT_EQ(f.record("Bound1"), nullptr);  // -inf is where the bound starts
  EXPECT_NE(f.out.text.find("\nRoot node relaxation\n--------------------\n\n"
                            " Iter      Objective      Feasibility        Optimality       Time \n"),
            std::string::npos)
      << f.out.text;
  EXPECT_EQ(f.out.text.find("Tree search"), std::string::npos);

  // The root proved infeasible: +inf as text.
  machine.root->bound = std::numeric_limits<double>::infinity();
  machine.time_stamp_change_callback();
  EXPECT_EQ(f.ctx->mipResult.relaxationBnd, DBL_MAX);
  const cJSON* bound = cJSON_GetObjectItemCaseSensitive(f.record("Bound1"), "Value");
  ASSERT_NE(bound, nullptr);
  EXPECT_STREQ(bound->valuestring, "+inf");
}

TEST(MipProgress, NodeCallbackCanStopTheSearch) {
  ProgressFixture f;
  struct Calls {
    int count = 0;
    bool null_point = false;
  } calls;
  f.ctx->nodeCallback = [](UM_context*, const double* x, const double* lambda, void* user) {
    auto* c = static_cast<Calls*>(user);
    ++c->count;
    c->null_point = x == nullptr && lambda == nullptr;
    return c->count == 2 ? -504 : 0;
  };
  f.ctx->nodeUserData = &calls;
  ProgressMachine machine(f.ctx, f.parameters());
  machine.data().branch_and_bound_infos = {{0, 1, 0, 1}};
  machine.time_stamp_change_callback();
  EXPECT_EQ(machine.return_code, 0);
  EXPECT_FALSE(machine.ended());
  machine.time_stamp_change_callback();
  EXPECT_EQ(calls.count, 2);
  EXPECT_TRUE(calls.null_point);
  EXPECT_EQ(machine.return_code, -504);
  EXPECT_TRUE(machine.ended());
}

TEST(MipProgress, CutColumnCountsTheLastRoundWhoseTaskTheClockReached) {
  ProgressFixture f;
  ProgressMachine machine(f.ctx, f.parameters());
  auto cut = [](int j) { return std::make_shared<const ulmora::Cut>(ulmora::Gomory, 0.0, 1.0, std::vector<int>{j},
                                                                     std::vector<double>{1.0}); };
  machine.root->append_cut_round({cut(0), cut(1), cut(2)});
  machine.root->reached_cut_rounds = 1;
  // A running round task has appended its list already.
  machine.root->append_cut_round({cut(0), cut(1), cut(2), cut(3), cut(4)});
  machine.data().branch_and_bound_infos = {{0, 1, 0, 1}};
  machine.data().root_cut_rounds = 1;
  // The first cutting-plane line shows 0 cuts and takes the reached round's count for the next.
  machine.time_stamp_change_callback();
  machine.time_stamp_change_callback();
  machine.data().root_cut_rounds = 2;
  machine.root->reached_cut_rounds = 2;
  machine.time_stamp_change_callback();
  machine.time_stamp_change_callback();
  const std::string lines = "\n" + f.out.text;
  for (const char* line : {"\n    0        0 ", "\n    0        3 ", "\n    1        3 ", "\n    1        5 "}) {
    EXPECT_NE(lines.find(line), std::string::npos) << line << "\n" << f.out.text;
  }
}
