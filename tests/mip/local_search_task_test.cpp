// The local-search task: its ids and description, its start points, and the
// runs the initial task starts in whole searches.
#include "mip/local_search/local_search_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hs71_fixture.h"
#include "mip/initial_task.h"
#include "mip/local_search/parameter_sets.h"
#include "models/mip_fixtures.h"
#include "search_run.h"
#include "solution_log.h"
#include "support/capture.h"
#include "support/model_fixture.h"
#include "ulmora.h"

namespace {

using IdleTask = mip_test::ParentTask;

struct SearchResult : mip_test::SearchRun {
  int calls = -1, successes = -1;  // of the "Local search heuristic" line; -1 without it
};

SearchResult search(const models::MipFixture& f, int threads, const std::function<void(UM_context*)>& setup = nullptr) {
  SearchResult r;
  static_cast<mip_test::SearchRun&>(r) = mip_test::run_search(f, [&](UM_context* ctx) {
    mip_test::set_int_options(ctx, {{"mip_method", 1},
                                    {"mip_branchrule", 1},
                                    {"mip_cut_strategy", 0},
                                    {"mip_heuristic_strategy", 0},
                                    {"mip_rounding", 0},
                                    {"mip_heuristic_localsearch", 1},
                                    {"mip_numthreads", threads}});
    if (setup) setup(ctx);
  });
  const mip_test::HeuristicLine line = mip_test::heuristic_line(r.out, "Local search heuristic");
  if (line.present) {
    EXPECT_GE(line.calls, 0) << r.out;
  }
  r.calls = line.calls;
  r.successes = line.successes;
  return r;
}

// Cover the elements 0..5 with the sets {0,1,2} 3, {2,3} 2, {3,4,5} 3,
// {0,5} 2, {1,4} 2 and {0..5} 7 (set: cost): 6 by enumerating the 64
// choices, reached by {0,1,2} + {3,4,5} and by {2,3} + {0,5} + {1,4}.
const std::vector<std::vector<int>> kCoverSets = {{0, 1, 2}, {2, 3}, {3, 4, 5}, {0, 5}, {1, 4}, {0, 1, 2, 3, 4, 5}};
const std::vector<double> kCoverCosts = {3, 2, 3, 2, 2, 7};

models::MipFixture set_covering() {
  return {"set covering",
          [](UM_context* c) {
            const size_t sets = kCoverSets.size();
            int rc = models::mip_detail::add_vars(c, std::vector<double>(sets, 0.0), std::vector<double>(sets, 1.0),
                                                  std::vector<int>(sets, 2));
            for (int e = 0; rc == 0 && e < 6; ++e) {
              // The sets holding e sum to at least 1.
              int row = -1;
              rc = UM_add_con(c, &row);
              for (size_t s = 0; rc == 0 && s < sets; ++s) {
                for (int member : kCoverSets[s]) {
                  if (rc == 0 && member == e) rc = UM_add_con_linear_term(c, row, static_cast<int>(s), 1.0);
                }
              }
              if (rc == 0) rc = UM_set_con_lobnd(c, row, 1.0);
            }
            for (size_t s = 0; rc == 0 && s < sets; ++s) {
              rc = UM_add_obj_linear_term(c, static_cast<int>(s), kCoverCosts[s]);
            }
            // Presolve wrongly declares this cover infeasible (-204): the
            // searches here run on the model as given.
            if (rc == 0) rc = UM_set_int_param_by_name(c, "presolve", 0);
            return rc;
          },
          true,
          6.0,
          {1, 0, 1, 0, 0, 0},
          [] {
            const size_t sets = kCoverSets.size();
            std::vector<std::vector<double>> rows(6, std::vector<double>(sets, 0.0));
            for (size_t s = 0; s < sets; ++s)
              for (int member : kCoverSets[s]) rows[member][s] = 1.0;
            return models::mip_record(std::vector<double>(sets, 0.0), std::vector<double>(sets, 1.0),
                                      std::vector<int>(sets, 2), rows, std::vector<double>(6, 1.0),
                                      std::vector<double>(6, models::kInf), kCoverCosts, false);
          }()};
}

const models::MipFixture* find(const std::vector<models::MipFixture>& all, const std::string& prefix) {
  for (const auto& f : all) {
    if (std::string(f.name).rfind(prefix, 0) == 0) return &f;
  }
  return nullptr;
}

}  // namespace

TEST(LocalSearchTask, IdsPriorityAndDescription) {
  Hs71Fixture f;
  QuietMachine machine(f.ctx, f.parameters());
  IdleTask parent(machine);
  parent.get_task_info().root_id = 0;
  parent.get_task_info().restart_id = 1;
  // The initial task's runs, one per named set.
  ulmora::InitialTask initial(machine);
  const std::vector<ulmora::LocalSearchParameters> sets = ulmora::get_local_search_parameters_all(f.ctx);
  const std::vector<std::string> ids = {"initial_local_search_lb", "initial_local_search_ub",
                                        "initial_local_search_random1", "initial_local_search_random2"};
  ASSERT_EQ(sets.size(), ids.size());
  for (size_t i = 0; i < sets.size(); ++i) {
    EXPECT_EQ(ulmora::LocalSearchTask(initial, sets[i]).get_string_id(), ids[i]);
  }
  // A default-set run below another task.
  ulmora::LocalSearchTask task(parent, ulmora::LocalSearchParameters{});
  EXPECT_EQ(task.get_string_id(), "parent_local_search_");
  EXPECT_EQ(task.get_priority(), (std::vector<double>{1.0, -1.0}));
  EXPECT_EQ(task.get_targeted_time_stamp(), 1);
  for (int goal : {0, 1}) {
    SCOPED_TRACE(goal);
    f.ctx->modelHdr.objGoal = goal;
    ulmora::UlmoraTask::DynamicData data(task);
    EXPECT_EQ(task.get_extra_info(data), std::string("{\"ROOT_ID\": 0, \"RESTART_ID\": 1, \"SOLUTION_VALUE\": \"") +
                                             (goal == 0 ? "inf" : "-inf") +
                                             "\", \"TYPE\": \"HEURISTIC\", \"NAME\": \"LOCAL_SEARCH\"}");
  }
}

// Start points of the four sets on integer variables in [-3, 4] and
// [2, 9], a binary, and integers in (-inf, -2], [3, +inf) and free: the
// "lb" run starts at the lower bounds (at 0, or the upper bound when it is
// negative, without one), the "ub" run at the upper bounds (at 0, or the
// lower bound when it is positive, without one); the random runs repeat
// from run to run and differ from each other.
TEST(LocalSearchTask, StartPointsOfTheNamedSets) {
  ModelFixture fx(6, 0);
  const double lo[6] = {-3, 2, 0, -1e30, 3, -1e30}, up[6] = {4, 9, 1, -2, 1e30, 1e30};
  const int types[6] = {1, 1, 2, 1, 1, 1};
  for (int j = 0; j < 6; ++j) {
    if (lo[j] > -1e20) {
      ASSERT_EQ(UM_set_var_lobnd(fx, j, lo[j]), 0);
    }
    if (up[j] < 1e20) {
      ASSERT_EQ(UM_set_var_upbnd(fx, j, up[j]), 0);
    }
  }
  ASSERT_EQ(UM_set_var_types_all(fx, types), 0);
  ASSERT_EQ(UM_update(fx), 0);
  auto start = [&](const ulmora::LocalSearchParameters& set) {
    ulmora::Problem p(set);
    ulmora::copy_view(p, fx);
    return p.values;
  };
  const std::vector<ulmora::LocalSearchParameters> sets = ulmora::get_local_search_parameters_all(fx);
  EXPECT_EQ(start(sets[0]), (std::vector<double>{-3, 2, 0, -2, 3, 0}));
  EXPECT_EQ(start(sets[1]), (std::vector<double>{4, 9, 1, -2, 3, 0}));
  const std::vector<double> random1 = start(sets[2]);
  const std::vector<double> random2 = start(sets[3]);
  EXPECT_EQ(start(sets[2]), random1);
  EXPECT_EQ(start(sets[3]), random2);
  EXPECT_NE(random1, random2);
  for (const auto& point : {random1, random2}) {
    for (size_t j = 0; j < 6; ++j) {
      EXPECT_GE(point[j], std::max(lo[j], -1e7));
      EXPECT_LE(point[j], std::min(up[j], 1e7));
      EXPECT_EQ(point[j], std::round(point[j]));
    }
  }
}

// The initial task's four runs on the linear fixtures, none on the
// nonlinear ones; every "LS" point passes the fixture's check and never
// beats the optimum; optima and trees repeat.
TEST(LocalSearchTask, RunsOfTheInitialTask) {
  const std::vector<models::MipFixture> table = models::mip_fixtures();
  std::vector<models::MipFixture> fixtures = {*find(table, "a:"), *find(table, "f:"), mip_test::knapsack20(),
                                              set_covering(),     *find(table, "b:"), *find(table, "e:")};
  for (const models::MipFixture& f : fixtures) {
    const bool linear = std::string(f.name).rfind("b:", 0) != 0 && std::string(f.name).rfind("e:", 0) != 0;
    for (int threads : {1, 4}) {
      SCOPED_TRACE(std::string(f.name) + " threads " + std::to_string(threads));
      SolutionLog log;
      const SearchResult r = search(f, threads, [&](UM_context* ctx) { log.watch(ctx); });
      ASSERT_EQ(r.rc, 0) << r.out;
      EXPECT_NEAR(r.objective, f.optimum, 1e-6 * std::max(1.0, std::fabs(f.optimum)));
      EXPECT_TRUE(mip_test::answer_is_optimal(f, r));
      ASSERT_GE(r.calls, 0) << r.out;
      if (linear) {
        EXPECT_GE(r.calls, 4);
      } else {
        EXPECT_EQ(r.calls, 0);
      }
      EXPECT_LE(r.successes, r.calls);
      for (const SeenSolution& s : log.seen) {
        if (s.tag != "LS") continue;
        EXPECT_TRUE(mip_test::point_is_feasible(f, s.x, s.objective));
        if (r.maximising) {
          EXPECT_LE(s.objective, f.optimum + 1e-6);
        } else {
          EXPECT_GE(s.objective, f.optimum - 1e-6);
        }
      }
      const SearchResult again = search(f, threads);
      EXPECT_EQ(again.x, r.x);
      EXPECT_EQ(again.nodes, r.nodes);
      EXPECT_EQ(again.calls, r.calls);
      EXPECT_EQ(again.successes, r.successes);
    }
  }
}

TEST(LocalSearchTask, FindsACoverFromTheBounds) {
  const models::MipFixture cover = set_covering();
  const SearchResult r = search(cover, 1);
  ASSERT_EQ(r.rc, 0) << r.out;
  EXPECT_TRUE(mip_test::answer_is_optimal(cover, r));
  EXPECT_NEAR(r.objective, 6.0, 1e-9);
  EXPECT_GE(r.successes, 1) << r.out;
}

namespace {

// Integral points violating x + y <= 4 get that row (data: std::atomic<int>
// counting the calls).
int lazy_row(UM_context* child, const double* x, const double*, void* data) {
  ++*static_cast<std::atomic<int>*>(data);
  if (x[0] + x[1] <= 4.0 + 1e-9) return 0;
  mip_test::add_sum_at_most_four(child);
  return 0;
}

}  // namespace

// max x + y over integers in [0, 3] with the lazy row x + y <= 4: the "ub"
// run starts at (3, 3), which satisfies every explicit row, and the lazy
// callback must refuse it.
TEST(LocalSearchTask, LazyCallbackSeesTheRunsPoints) {
  const models::MipFixture lazy{"d: lazy constraint",
                                [](UM_context* c) {
                                  int rc = models::mip_detail::add_vars(c, {0, 0}, {3, 3}, {1, 1});
                                  if (rc == 0) rc = UM_set_obj_goal(c, 1);
                                  if (rc == 0) rc = UM_add_obj_linear_term(c, 0, 1.0);
                                  if (rc == 0) rc = UM_add_obj_linear_term(c, 1, 1.0);
                                  return rc;
                                },
                                true,
                                4.0,
                                {},
                                models::mip_record({0, 0}, {3, 3}, {1, 1}, {{1, 1}}, {-models::kInf}, {4}, {1, 1}, true)};
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    std::atomic<int> calls{0};
    SolutionLog log;
    const SearchResult r = search(lazy, threads, [&](UM_context* ctx) {
      ASSERT_EQ(UM_set_mip_lazyconstraints_callback(ctx, lazy_row, &calls), 0);
      log.watch(ctx);
    });
    ASSERT_EQ(r.rc, 0) << r.out;
    EXPECT_TRUE(mip_test::answer_is_optimal(lazy, r));
    EXPECT_NEAR(r.objective, 4.0, 1e-6);
    EXPECT_GE(r.calls, 4);
    EXPECT_GE(calls.load(), 1);
    for (const SeenSolution& s : log.seen) {
      EXPECT_LE(s.x[0] + s.x[1], 4.0 + 1e-6) << s.tag;
    }
  }
}

// One task run by a machine on min x0 + x1, x0 + x1 >= 1, x binary: a run
// that finds a point records it as "LS" and counts a success; one that
// finds none (no iteration allowed) records nothing; both count one run.
TEST(LocalSearchTask, RunCountsItselfWithOrWithoutAPoint) {
  struct Case {
    const char* name;
    int32_t max_iterations;
    bool point;
  };
  const std::vector<Case> cases = {{"point found", 2147483647, true}, {"no iteration", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelFixture fx(2, 0);
    const double up[2] = {1, 1};
    const int types[2] = {2, 2};
    ASSERT_EQ(UM_set_var_upbnds_all(fx, up), 0);
    ASSERT_EQ(UM_set_var_types_all(fx, types), 0);
    const int cons[2] = {0, 0}, vars[2] = {0, 1};
    const double ones[2] = {1, 1};
    ASSERT_EQ(UM_add_con(fx, nullptr), 0);
    ASSERT_EQ(UM_add_con_linear_struct(fx, 2, cons, vars, ones), 0);
    ASSERT_EQ(UM_set_con_lobnd(fx, 0, 1.0), 0);
    ASSERT_EQ(UM_add_obj_linear_struct(fx, 2, vars, ones), 0);
    ASSERT_EQ(UM_update(fx), 0) << fx.out.text;
    UM_context* u = fx.ctx;
    u->pclass.isLP = 1;
    if (u->xTypesOrig == nullptr) ulm_malloc_int(u, &u->xTypesOrig, 2);
    if (u->mipIncumbentX == nullptr) ulm_malloc_double(u, &u->mipIncumbentX, 2);
    for (int j = 0; j < 2; ++j) u->xTypesOrig[j] = 2;

    SolutionLog log;
    log.watch(u);
    QuietMachine machine(u, ulmora::MachineGlobalData::Parameters{});
    IdleTask parent(machine);
    ulmora::LocalSearchParameters parameters;
    parameters.maxIterations = c.max_iterations;
    machine.add_task(nullptr, std::make_unique<ulmora::LocalSearchTask>(parent, parameters));
    machine.run();
    const auto& stamp = machine.get_current_time_stamp_data();
    const auto& statistics = stamp.heuristic_statistics[ulmora::MachineGlobalData::LocalSearch];
    EXPECT_EQ(statistics.calls, 1);
    EXPECT_EQ(statistics.successes, c.point ? 1 : 0);
    EXPECT_GE(statistics.time, 0.0);
    EXPECT_EQ(log.seen.size(), c.point ? 1u : 0u);
    for (const SeenSolution& s : log.seen) {
      EXPECT_EQ(s.tag, "LS");
      EXPECT_GE(s.x[0] + s.x[1], 1.0);
      EXPECT_EQ(s.objective, s.x[0] + s.x[1]);
    }
  }
}
