// Branching rules of the tree search compared: the mixed-integer fixture
// table, two-row 0-1 knapsacks of 30 to 70 items, odd-cycle packings and
// set-partitioning models, under most-fractional (1), reliability (2) and
// strong (3) branching, GUB branching off and on, on 1 and 4 threads, with
// no restart, cuts and heuristics off. Prints nodes, sub-solves and
// strong-branching evaluations per run and the totals per rule; exits
// non-zero when two runs that proved optimality disagree on the optimum.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <tuple>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "mip/initial_task.h"
#include "mip/machine_global_data.h"
#include "models/branching_fixtures.h"
#include "models/mip_fixtures.h"
#include "ulmora.h"

namespace {

// A field that solve() cannot fill keeps its default, so an evaluations value of 0 can also mean
// that the report had no such line.
struct Run {
  int rc = 0;
  double objective = 0.0;
  int nodes = 0;
  int solves = 0;
  long evaluations = 0;
  double seconds = 0.0;
};

int collect(const char* s, void* user) {
  *static_cast<std::string*>(user) += s;
  return 0;
}

// Each call builds its own context, so no setting or result carries over between runs. The string
// out collects the report through the callback and has to outlive the context that holds its
// address.
Run solve(const models::MipFixture& f, int rule, int gub, int threads) {
  Run run;
  std::string out;
  UM_context* ctx = nullptr;
  UM_new(&ctx);
  UM_set_puts_callback(ctx, collect, &out);
  f.build(ctx);
  UM_set_int_param_by_name(ctx, "mip_method", 1);
  UM_set_int_param(ctx, 2002, rule);  // mip_branchrule
  UM_set_int_param_by_name(ctx, "mip_gub_branch", gub);
  UM_set_int_param_by_name(ctx, "mip_restart", 0);
  UM_set_int_param_by_name(ctx, "mip_cut_strategy", 0);
  UM_set_int_param_by_name(ctx, "mip_heuristic_strategy", 0);
  UM_set_int_param_by_name(ctx, "mip_rounding", 0);
  UM_set_int_param_by_name(ctx, "mip_numthreads", threads);
  // The clock starts after the model is built and the parameters are set, so seconds covers
  // UM_solve alone.
  const auto start = std::chrono::steady_clock::now();
  run.rc = UM_solve(ctx);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  UM_get_obj_value(ctx, &run.objective);
  UM_get_mip_number_nodes(ctx, &run.nodes);
  UM_get_mip_number_solves(ctx, &run.solves);
  // The report's own line is the only place the count is published.
  const char* key = "# of strong branching evaluations   =";
  const size_t at = out.find(key);
  // strtol starts right after the key, skips the blanks and stops at the first non-digit: a line
  // ending in "=   42" gives 42.
  if (at != std::string::npos) run.evaluations = std::strtol(out.c_str() + at + std::string(key).size(), nullptr, 10);
  UM_free(&ctx);
  return run;
}

// Only the family "partitioning" is tested later, for the separate node subtotal.
struct Instance {
  models::MipFixture fixture;
  std::string family;
};

}  // namespace

int main() {
  std::vector<Instance> instances;
  for (const models::MipFixture& f : models::mip_fixtures()) instances.push_back({f, "table"});
  for (int n : {30, 40, 50, 60, 70}) {
    models::MipFixture f = models::two_row_knapsack(n, static_cast<uint32_t>(n));
    // The fixture keeps only a pointer to its name, so the string must live until the last printf.
    // A deque leaves its elements in place on push_back; a growing vector could move them and
    // leave earlier names dangling.
    static std::deque<std::string> names;
    names.push_back("knapsack " + std::to_string(n));
    f.name = names.back().c_str();
    instances.push_back({f, "knapsack"});
  }
  for (int n : {9, 15, 21}) {
    models::MipFixture f = models::odd_cycle(n);
    static std::deque<std::string> names;
    names.push_back("odd cycle " + std::to_string(n));
    f.name = names.back().c_str();
    instances.push_back({f, "cycle"});
  }
  for (const auto& [rows, size, seed] : std::vector<std::tuple<int, int, uint32_t>>{
           {2, 6, 11}, {3, 8, 5}, {4, 7, 23}, {4, 20, 3}, {6, 15, 17}, {8, 12, 29}, {10, 10, 31}, {12, 16, 37}}) {
    instances.push_back({models::set_partitioning(rows, size, seed), "partitioning"});
  }

  struct Setting {
    int rule, gub;
  };
  const std::vector<Setting> settings = {{1, 0}, {2, 0}, {3, 0}, {1, 1}, {2, 1}, {3, 1}};
  std::map<std::string, long> nodes_by_setting;          // "rule/gub" -> nodes over every instance, 1 thread
  std::map<std::string, long> partitioning_nodes;        // the same over the set-partitioning instances
  bool disagree = false;
  std::printf("%-28s %4s %3s %3s %6s %14s %8s %8s %8s %8s\n", "instance", "rule", "gub", "thr", "rc", "objective",
              "nodes", "solves", "sb-evals", "seconds");
  for (const Instance& inst : instances) {
    // NAN means that no run of this instance has returned 0 yet. The first one that does sets the
    // reference for the later runs.
    double reference = NAN;
    for (const Setting& s : settings) {
      for (int threads : {1, 4}) {
        const Run r = solve(inst.fixture, s.rule, s.gub, threads);
        std::printf("%-28s %4d %3d %3d %6d %14.6f %8d %8d %8ld %8.3f\n", inst.fixture.name, s.rule, s.gub, threads, r.rc,
                    r.objective, r.nodes, r.solves, r.evaluations, r.seconds);
        // The sums are taken before the return code is tested, so runs that stopped early count
        // with the nodes they reached.
        if (threads == 1) {
          const std::string key = std::to_string(s.rule) + "/" + std::to_string(s.gub);
          nodes_by_setting[key] += r.nodes;
          if (inst.family == "partitioning") partitioning_nodes[key] += r.nodes;
        }
        if (r.rc != 0) continue;
        if (std::isnan(reference)) {
          reference = r.objective;
        } else if (std::fabs(r.objective - reference) > 1e-6 * std::max(1.0, std::fabs(reference))) {
          std::printf("DISAGREEMENT on %s: %.9g against %.9g\n", inst.fixture.name, r.objective, reference);
          disagree = true;
        }
      }
    }
    // A known optimum is compared with the reference only, since the other finished runs were
    // already held against it. A NAN optimum or an instance without a finished run skips the test.
    if (!std::isnan(inst.fixture.optimum) && inst.fixture.solvable && !std::isnan(reference) &&
        std::fabs(reference - inst.fixture.optimum) > 1e-6 * std::max(1.0, std::fabs(inst.fixture.optimum))) {
      std::printf("WRONG OPTIMUM on %s: %.9g, known %.9g\n", inst.fixture.name, reference, inst.fixture.optimum);
      disagree = true;
    }
  }
  std::printf("\nnodes on 1 thread, summed (rule/gub):\n");
  // The map yields its keys in text order, 1/0, 1/1, 2/0 and so on, not in the order of the runs.
  for (const auto& [key, n] : nodes_by_setting) {
    std::printf("  %s  all %8ld  set partitioning %8ld\n", key.c_str(), n, partitioning_nodes[key]);
  }
  return disagree ? 1 : 0;
}
