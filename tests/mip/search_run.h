// What the tests of whole searches share: an idle parent task, integer
// options set by name, a solve through UM_solve that reads the incumbent
// back, the heuristic statistics lines of the report, and a twenty-item
// knapsack whose optimum is found by enumeration.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/context.h"
#include "mip/solution_log.h"
#include "mip/ulmora_task.h"
#include "models/mip_fixtures.h"
#include "support/capture.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace mip_test {

// A task that does nothing: a parent for the tasks under test.
class IdleTask : public ulmora::UlmoraTask {
 public:
  using UlmoraTask::UlmoraTask;
  int64_t get_targeted_time_stamp() const override { return 1; }
  void run() override {}
};

// An idle parent whose id starts the ids of the tasks below it.
class ParentTask : public IdleTask {
 public:
  explicit ParentTask(ulmora::MachineGlobalData& machine, std::string id = "parent")
      : IdleTask(machine), id_(std::move(id)) {}
  std::string get_string_id() const override { return id_; }

 private:
  std::string id_;
};

// Sets every (name, value); returns the first failing return code, or 0.
inline int set_int_options(UM_context* ctx, std::initializer_list<std::pair<const char*, int>> options) {
  int first = 0;
  for (const auto& option : options) {
    const int rc = UM_set_int_param_by_name(ctx, option.first, option.second);
    if (first == 0) first = rc;
  }
  return first;
}

struct SearchRun {
  int rc = 0;
  bool incumbent = false;            // the search ended with an incumbent
  std::vector<double> x;             // the incumbent; NaN without one
  double objective = 0.0;            // UM_get_obj_value
  double incumbent_objective = 0.0;  // UM_get_mip_incumbent_obj
  int nodes = -1;
  int solves = -1;
  bool maximising = false;
  std::string out;  // everything the solve printed
  check::Answer answer;     // the final answer (UM_get_solution, row values)
  check::Answer incumbent_answer;  // the incumbent getters, with the row values
};

// Builds f on a new context with its output captured, lets configure set
// the options, solves and reads the results back. With a log, every
// solution the search's tasks record is logged.
inline SearchRun run_search(const models::MipFixture& f, const std::function<void(UM_context*)>& configure,
                            SolutionLog* log = nullptr) {
  SearchRun run;
  PrintCapture out;
  UM_context* ctx = nullptr;
  EXPECT_EQ(UM_new(&ctx), 0);
  UM_set_puts_callback(ctx, &PrintCapture::callback, &out);
  EXPECT_EQ(f.build(ctx), 0);
  if (configure) configure(ctx);
  run.maximising = ctx->modelHdr.objGoal == 1;
  if (log != nullptr) log->watch(ctx);
  run.rc = UM_solve(ctx);
  int n = 0;
  UM_get_number_vars(ctx, &n);
  run.x.assign(static_cast<size_t>(n), NAN);
  run.incumbent = UM_get_mip_incumbent_x(ctx, run.x.data()) == 0;
  UM_get_obj_value(ctx, &run.objective);
  UM_get_mip_incumbent_obj(ctx, &run.incumbent_objective);
  UM_get_mip_number_nodes(ctx, &run.nodes);
  UM_get_mip_number_solves(ctx, &run.solves);
  int m = 0;
  UM_get_number_cons(ctx, &m);
  run.answer = check::readAnswer(ctx, n, m, false);
  run.incumbent_answer = check::readIncumbent(ctx, n, m);
  run.out = out.text;
  EXPECT_EQ(UM_free(&ctx), 0);
  return run;
}

// The fixture's model for the independent check.
inline check::Problem problem(const models::MipFixture& f) {
  EXPECT_NE(f.record, nullptr) << f.name << " keeps no record of its model";
  return f.record == nullptr ? check::Problem() : check::fromModel(f.record->md, f.record->maximise);
}

// The run's answer, by UM_get_solution and by the incumbent getters, at
// the fixture's optimum.
inline ::testing::AssertionResult answer_is_optimal(const models::MipFixture& f, const SearchRun& run) {
  const check::Problem pb = problem(f);
  const std::pair<const check::Answer*, const char*> answers[] = {{&run.answer, "(UM_get_solution)"},
                                                                  {&run.incumbent_answer, "(the incumbent getters)"}};
  for (const auto& [given, source] : answers) {
    check::Answer ans = *given;
    // A record's lazy rows are no rows of the context: no values to compare.
    if (static_cast<int>(ans.c.size()) != pb.m) ans.c.clear();
    ::testing::AssertionResult r = check::answerIsOptimal(pb, ans, f.optimum, 1e-6);
    if (!r) return r << source;
  }
  return ::testing::AssertionSuccess();
}

// A point of the model (bounds, rows, integrality) and, when given, its
// reported objective.
inline ::testing::AssertionResult point_is_feasible(const models::MipFixture& f, const std::vector<double>& x,
                                                    double objective = NAN) {
  const check::Problem pb = problem(f);
  if (std::isnan(objective) && pb.n == static_cast<int>(x.size())) {
    std::vector<double> c(static_cast<size_t>(pb.m));
    pb.values(x.data(), &objective, c.data());
  }
  return check::answerIsRight(pb, {objective, x, {}, {}});
}

// The incumbent a run ended with is a point of the model.
inline ::testing::AssertionResult incumbent_is_feasible(const models::MipFixture& f, const SearchRun& run) {
  const check::Problem pb = problem(f);
  check::Answer ans = run.incumbent_answer;
  if (static_cast<int>(ans.c.size()) != pb.m) ans.c.clear();
  return check::answerIsRight(pb, ans);
}

// Adds the row x0 + x1 <= 4 to child: what the lazy-constraint callbacks
// of the tests add to a point that breaks it.
inline void add_sum_at_most_four(UM_context* child) {
  int index = -1;
  UM_add_con(child, &index);
  UM_add_con_linear_term(child, index, 0, 1.0);
  UM_add_con_linear_term(child, index, 1, 1.0);
  UM_set_con_upbnd(child, index, 4.0);
}

struct HeuristicLine {
  bool present = false;  // the report has the line
  int calls = -1;        // -1: the line is absent or unreadable
  int successes = -1;
};

// "<name> = calls / successes / time" of the heuristic statistics.
inline HeuristicLine heuristic_line(const std::string& out, const std::string& name) {
  HeuristicLine line;
  const size_t at = out.find("\n" + name + " ");
  if (at == std::string::npos) return line;
  line.present = true;
  const size_t eq = out.find('=', at);
  if (eq == std::string::npos || std::sscanf(out.c_str() + eq + 1, " %d / %d", &line.calls, &line.successes) != 2) {
    line.calls = line.successes = -1;
  }
  return line;
}

// Twenty binary items, two capacity rows; the optimum and an optimal point
// by enumerating all 2^20 points.
struct Knapsack20 {
  models::MipFixture fixture;  // without its optimal point
  std::vector<double> point;   // an optimal point
};

inline const Knapsack20& knapsack20_made() {
  static const Knapsack20 made = [] {
    const int n = 20;
    std::vector<double> value(n), w1(n), w2(n);
    for (int j = 0; j < n; ++j) {
      value[j] = 10 + (7 * j) % 13;
      w1[j] = 3 + (5 * j) % 11;
      w2[j] = 2 + (3 * j + 4) % 9;
    }
    const double c1 = 60, c2 = 45;
    double best = 0.0;
    uint32_t best_mask = 0;
    for (uint32_t mask = 0; mask < (1u << n); ++mask) {
      double v = 0, a = 0, b = 0;
      for (int j = 0; j < n; ++j) {
        if (mask & (1u << j)) {
          v += value[j];
          a += w1[j];
          b += w2[j];
        }
      }
      if (a <= c1 && b <= c2 && v > best) {
        best = v;
        best_mask = mask;
      }
    }
    std::vector<double> point(n);
    for (int j = 0; j < n; ++j) point[j] = (best_mask & (1u << j)) ? 1.0 : 0.0;
    models::MipFixture f{
        "20-item knapsack",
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
        models::mip_record(std::vector<double>(n, 0.0), std::vector<double>(n, 1.0), std::vector<int>(n, 2), {w1, w2},
                           {-models::kInf, -models::kInf}, {c1, c2}, value, true)};
    return Knapsack20{f, point};
  }();
  return made;
}

inline models::MipFixture knapsack20() { return knapsack20_made().fixture; }
inline std::vector<double> knapsack20_optimal_point() { return knapsack20_made().point; }

}  // namespace mip_test
