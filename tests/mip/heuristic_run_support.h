// Whole searches through UM_solve for the construction heuristics: the
// fixtures they run on, an observer of every incumbent the search publishes,
// and the heuristic statistics lines of the final report.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/context.h"
#include "mip/machine_global_data.h"
#include "mip/search_run.h"
#include "mip/solution.h"
#include "mip/solution_log.h"
#include "models/mip_fixtures.h"
#include "support/capture.h"
#include "ulmora.h"

namespace heuristic_run {


// max x + y, x, y integer in [0, 3]; the lazy-constraint callback adds
// x + y <= 4 whenever the point violates it: optimum 4 (6 without it).
inline int lazy_row(UM_context* child, const double* x, const double*, void*) {
  if (x[0] + x[1] <= 4.0 + 1e-9) return 0;
  mip_test::add_sum_at_most_four(child);
  return 0;
}

inline models::MipFixture lazy_fixture() {
  return {"d: lazy constraint",
          [](UM_context* c) {
            int rc = models::mip_detail::add_vars(c, {0, 0}, {3, 3}, {1, 1});
            if (rc == 0) rc = UM_set_obj_goal(c, 1);
            if (rc == 0) rc = UM_add_obj_linear_term(c, 0, 1.0);
            if (rc == 0) rc = UM_add_obj_linear_term(c, 1, 1.0);
            if (rc == 0) rc = UM_set_mip_lazyconstraints_callback(c, lazy_row, nullptr);
            return rc;
          },
          true,
          4.0,
          {},
          models::mip_record({0, 0}, {3, 3}, {1, 1}, {{1, 1}}, {-models::kInf}, {4}, {1, 1}, true)};
}

using mip_test::knapsack20;

// The solvable fixtures: (a), (b), (d), (e), (f) and the 20-item knapsack.
inline std::vector<models::MipFixture> solvable_fixtures() {
  std::vector<models::MipFixture> all;
  for (const models::MipFixture& f : models::mip_fixtures()) {
    if (f.solvable) all.push_back(f);
  }
  all.insert(all.begin() + 2, lazy_fixture());
  all.push_back(knapsack20());
  return all;
}

using Observed = SeenSolution;

struct Run : mip_test::SearchRun {
  std::vector<Observed> solutions;  // every solution the search's tasks recorded
};

inline int count_tag(const Run& run, const std::string& tag) {
  int k = 0;
  for (const Observed& s : run.solutions) k += s.tag == tag ? 1 : 0;
  return k;
}

// Tree search on f with threads, every heuristic, cut and rounding off,
// most-fractional branching; setup switches on what the test needs.
inline Run solve(const models::MipFixture& f, int threads, const std::function<void(UM_context*)>& setup = nullptr) {
  SolutionLog log;
  Run run;
  static_cast<mip_test::SearchRun&>(run) = mip_test::run_search(
      f,
      [&](UM_context* ctx) {
        mip_test::set_int_options(ctx, {{"mip_method", 1},
                                        {"mip_branchrule", 1},
                                        {"mip_cut_strategy", 0},
                                        {"mip_heuristic_strategy", 0},
                                        {"mip_heuristic_feaspump", 0},
                                        {"mip_heuristic_mpec", 0},
                                        {"mip_heuristic_misqp", 0},
                                        {"mip_heuristic_diving", 0},
                                        {"mip_heuristic_lns", 0},
                                        {"mip_heuristic_localsearch", 0},
                                        {"mip_rounding", 0},
                                        {"mip_numthreads", threads}});
        if (setup) setup(ctx);
      },
      &log);
  // These tests judge the incumbent by its own objective.
  run.objective = run.incumbent_objective;
  run.solutions = std::move(log.seen);
  return run;
}

using Line = mip_test::HeuristicLine;
using mip_test::heuristic_line;

// The run ends at the fixture's optimum, and every recorded solution is a
// point of the model and never better than the optimum, by the
// independent check.
inline void expect_optimum_and_sound_solutions(const models::MipFixture& f, const Run& run, bool maximise) {
  ASSERT_EQ(run.rc, 0) << run.out;
  const double tol = 1e-6 * std::max(1.0, std::fabs(f.optimum));
  EXPECT_NEAR(run.objective, f.optimum, tol) << run.out;
  EXPECT_TRUE(mip_test::answer_is_optimal(f, run));
  EXPECT_FALSE(run.solutions.empty());
  for (const Observed& s : run.solutions) {
    SCOPED_TRACE(s.tag);
    EXPECT_TRUE(mip_test::point_is_feasible(f, s.x, s.objective));
    if (maximise)
      EXPECT_LE(s.objective, f.optimum + tol);
    else
      EXPECT_GE(s.objective, f.optimum - tol);
  }
}

inline bool maximises(const models::MipFixture& f) {
  UM_context* ctx = nullptr;
  UM_new(&ctx);
  f.build(ctx);
  const int goal = ctx->modelHdr.objGoal;
  UM_free(&ctx);
  return goal == 1;
}

}  // namespace heuristic_run
