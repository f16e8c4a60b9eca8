// Whole searches through UM_solve for the construction heuristics: the
// fixtures they run on, an observer of every incumbent the search publishes,
// and the heuristic statistics lines of the final report.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/context.h"
#include "mip/machine_global_data.h"
#include "mip/initial_task_registration.h"
#include "mip/solution.h"
#include "models/mip_fixtures.h"
#include "support/capture.h"
#include "ulmora.h"

namespace heuristic_run {

using mip_test::InitialTaskRegistration;

// max x + y, x, y integer in [0, 3]; the lazy-constraint callback adds
// x + y <= 4 whenever the point violates it: optimum 4 (6 without it).
inline int lazy_row(UM_context* child, const double* x, const double*, void*) {
  if (x[0] + x[1] <= 4.0 + 1e-9) return 0;
  int index = -1;
  UM_add_con(child, &index);
  UM_add_con_linear_term(child, index, 0, 1.0);
  UM_add_con_linear_term(child, index, 1, 1.0);
  UM_set_con_upbnd(child, index, 4.0);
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
          [](const std::vector<double>& x, double tol) {
            for (double v : x)
              if (!models::mip_detail::integral(v, tol) || v < -tol || v > 3 + tol) return false;
            return x[0] + x[1] <= 4 + tol;
          }};
}

// Twenty items, two capacity rows (binaries only); the optimum by
// enumerating all 2^20 points.
inline models::MipFixture knapsack20() {
  const int n = 20;
  std::vector<double> value(n), w1(n), w2(n);
  for (int j = 0; j < n; ++j) {
    value[j] = 10 + (7 * j) % 13;
    w1[j] = 3 + (5 * j) % 11;
    w2[j] = 2 + (3 * j + 4) % 9;
  }
  const double c1 = 60, c2 = 45;
  static double best = -1.0;
  if (best < 0.0) {
    for (uint32_t mask = 0; mask < (1u << n); ++mask) {
      double v = 0, a = 0, b = 0;
      for (int j = 0; j < n; ++j) {
        if (mask & (1u << j)) {
          v += value[j];
          a += w1[j];
          b += w2[j];
        }
      }
      if (a <= c1 && b <= c2 && v > best) best = v;
    }
  }
  return {"20-item knapsack",
          [=](UM_context* c) {
            int rc = models::mip_detail::add_vars(c, std::vector<double>(n, 0.0), std::vector<double>(n, 1.0),
                                                  std::vector<int>(n, 2));
            if (rc == 0) rc = models::mip_detail::add_row(c, w1, c1);
            if (rc == 0) rc = models::mip_detail::add_row(c, w2, c2);
            if (rc == 0) rc = UM_set_obj_goal(c, 1);
            for (int j = 0; rc == 0 && j < n; ++j) rc = UM_add_obj_linear_term(c, j, value[j]);
            return rc;
          },
          true,
          best,
          {},
          [=](const std::vector<double>& x, double tol) {
            for (double v : x)
              if (!models::mip_detail::integral(v, tol) || v < -tol || v > 1 + tol) return false;
            return models::mip_detail::dot(w1, x) <= c1 + tol && models::mip_detail::dot(w2, x) <= c2 + tol;
          }};
}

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

struct Observed {
  std::string name;  // the source tag
  std::vector<double> x;
  double objective;
};

struct Run {
  int rc = 0;
  std::vector<double> x;
  double objective = 0.0;
  int nodes = -1;
  std::string out;
  UM_context* user = nullptr;       // while the solve runs
  std::vector<Observed> solutions;  // every solution the search's tasks recorded
};

// Sees every solution a task of the user's search hands to a pool (those
// of nested searches on other contexts are not the fixture's).
inline void observe(const ulmora::Solution& s, void* data) {
  auto& run = *static_cast<Run*>(data);
  if (s.global_data.get_context() != run.user) return;
  run.solutions.push_back({s.name, s.x, s.objective});
}

struct ObserverRegistration {
  explicit ObserverRegistration(Run* run) { ulmora::MachineGlobalData::register_solution_observer(observe, run); }
  ~ObserverRegistration() { ulmora::MachineGlobalData::register_solution_observer(nullptr, nullptr); }
};

inline int count_tag(const Run& run, const std::string& tag) {
  int k = 0;
  for (const Observed& s : run.solutions) k += s.name == tag ? 1 : 0;
  return k;
}

// Tree search on f with threads, every heuristic, cut and rounding off,
// most-fractional branching; setup switches on what the test needs.
inline Run solve(const models::MipFixture& f, int threads, const std::function<void(UM_context*)>& setup = nullptr) {
  InitialTaskRegistration registration;
  Run run;
  PrintCapture out;
  UM_context* ctx = nullptr;
  EXPECT_EQ(UM_new(&ctx), 0);
  UM_set_puts_callback(ctx, &PrintCapture::callback, &out);
  EXPECT_EQ(f.build(ctx), 0);
  UM_set_int_param_by_name(ctx, "mip_method", 1);
  UM_set_int_param_by_name(ctx, "mip_branchrule", 1);
  UM_set_int_param_by_name(ctx, "mip_cut_strategy", 0);
  UM_set_int_param_by_name(ctx, "mip_heuristic_strategy", 0);
  UM_set_int_param_by_name(ctx, "mip_heuristic_feaspump", 0);
  UM_set_int_param_by_name(ctx, "mip_heuristic_mpec", 0);
  UM_set_int_param_by_name(ctx, "mip_heuristic_misqp", 0);
  UM_set_int_param_by_name(ctx, "mip_heuristic_diving", 0);
  UM_set_int_param_by_name(ctx, "mip_heuristic_lns", 0);
  UM_set_int_param_by_name(ctx, "mip_heuristic_localsearch", 0);
  UM_set_int_param_by_name(ctx, "mip_rounding", 0);
  UM_set_int_param_by_name(ctx, "mip_numthreads", threads);
  if (setup) setup(ctx);
  run.user = ctx;
  {
    ObserverRegistration observer(&run);
    run.rc = UM_solve(ctx);
  }
  run.user = nullptr;
  int n = 0;
  UM_get_number_vars(ctx, &n);
  run.x.assign(static_cast<size_t>(n), NAN);
  UM_get_mip_incumbent_x(ctx, run.x.data());
  UM_get_mip_incumbent_obj(ctx, &run.objective);
  UM_get_mip_number_nodes(ctx, &run.nodes);
  run.out = out.text;
  EXPECT_EQ(UM_free(&ctx), 0);
  return run;
}

struct Line {
  int calls = -1;  // -1: the line is absent
  int successes = -1;
};

// "<name> = calls / successes / time" of the heuristics statistics.
inline Line heuristic_line(const std::string& out, const std::string& name) {
  Line line;
  const size_t at = out.find("\n" + name + " ");
  if (at == std::string::npos) return line;
  const size_t eq = out.find("=", at);
  std::sscanf(out.c_str() + eq + 1, " %d / %d", &line.calls, &line.successes);
  return line;
}

// The run ends at the fixture's optimum, and every recorded solution is
// feasible by the fixture's own check and never better than the optimum.
inline void expect_optimum_and_sound_solutions(const models::MipFixture& f, const Run& run, bool maximise) {
  ASSERT_EQ(run.rc, 0) << run.out;
  const double tol = 1e-6 * std::max(1.0, std::fabs(f.optimum));
  EXPECT_NEAR(run.objective, f.optimum, tol) << run.out;
  EXPECT_TRUE(f.check(run.x, 1e-6));
  EXPECT_FALSE(run.solutions.empty());
  for (const Observed& s : run.solutions) {
    SCOPED_TRACE(s.name);
    EXPECT_TRUE(f.check(s.x, 1e-6));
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
  const int goal = ctx->objGoal;
  UM_free(&ctx);
  return goal == 1;
}

}  // namespace heuristic_run
