// The mixed-integer benchmark set under the parallel tree search at 1, 2, 4,
// 8 and 16 threads and under the classic branch and bound: per model and
// run the return code, objective, bound, gap, nodes, sub-solves and wall
// time, each run repeated once to tell whether the repeat was bit-identical
// (point, objective and node count), and the speed-up over one thread.
// The tree search runs with most-fractional branching and without rounding,
// cuts and node heuristics, so that the runs measure the search itself.
//
// Usage: ulmora_mip_thread_bench [time limit per run in seconds, default 60]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "models/branching_fixtures.h"
#include "models/model_table_minlp.h"
#include "ulmora.h"

namespace {

struct Result {
  int rc = 0;
  double objective = NAN, bound = NAN, gap = NAN;
  int nodes = 0, solves = 0;
  double seconds = 0.0;
  std::vector<double> x;
};

struct Entry {
  std::string name;
  std::function<int(UM_context*, models::CallbackData*)> build;
};

int silent(const char*, void*) { return 0; }

Result solve(const Entry& e, int method, int threads, double limit) {
  Result r;
  UM_context* ctx = nullptr;
  if (UM_new(&ctx) != 0) return r;
  UM_set_puts_callback(ctx, silent, nullptr);
  models::CallbackData data;
  r.rc = e.build(ctx, &data);
  if (r.rc == 0) {
    UM_set_int_param_by_name(ctx, "mip_method", method);
    UM_set_int_param_by_name(ctx, "numthreads", threads);
    UM_set_int_param_by_name(ctx, "mip_numthreads", threads);
    UM_set_double_param_by_name(ctx, "mip_maxtime_real", limit);
    if (method == 1) {
      UM_set_int_param_by_name(ctx, "mip_branchrule", 1);
      UM_set_int_param_by_name(ctx, "mip_rounding", 0);
      UM_set_int_param_by_name(ctx, "mip_cut_strategy", 0);
      UM_set_int_param_by_name(ctx, "mip_heuristic_strategy", 0);
    }
    const auto start = std::chrono::steady_clock::now();
    r.rc = UM_solve(ctx);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int n = 0;
    UM_get_number_vars(ctx, &n);
    r.x.assign(static_cast<size_t>(n), 0.0);
    UM_get_mip_incumbent_obj(ctx, &r.objective);
    UM_get_mip_incumbent_x(ctx, r.x.data());
    UM_get_mip_relaxation_bnd(ctx, &r.bound);
    UM_get_mip_rel_gap(ctx, &r.gap);
    UM_get_mip_number_nodes(ctx, &r.nodes);
    UM_get_mip_number_solves(ctx, &r.solves);
  }
  UM_free(&ctx);
  return r;
}

bool identical(const Result& a, const Result& b) {
  return a.rc == b.rc && a.nodes == b.nodes && std::memcmp(&a.objective, &b.objective, sizeof(double)) == 0 &&
         a.x.size() == b.x.size() && std::memcmp(a.x.data(), b.x.data(), a.x.size() * sizeof(double)) == 0;
}

Entry fromModel(models::Model (*make)()) {
  const models::Model md = make();
  return {md.name, [make](UM_context* ctx, models::CallbackData* d) {
            // The record must outlive the solve: one per context in a small store.
            static std::vector<std::unique_ptr<models::Model>> keep;
            keep.push_back(std::make_unique<models::Model>(make()));
            return models::buildModel(ctx, *keep.back(), false, d);
          }};
}

Entry fromFixture(const models::MipFixture& f, const std::string& name) {
  return {name, [f](UM_context* ctx, models::CallbackData*) { return f.build(ctx); }};
}

}  // namespace

int main(int argc, char** argv) {
  const double limit = argc > 1 ? std::atof(argv[1]) : 60.0;
  std::vector<Entry> set = {fromModel(&models::synthes1), fromModel(&models::ex1221), fromModel(&models::tenIntQp),
                            fromModel(&models::fourIntQp)};
  for (int n : {20, 40, 60, 80})
    set.push_back(fromFixture(models::two_row_knapsack(n, 11u), "two-row knapsack " + std::to_string(n)));
  set.push_back(fromFixture(models::set_partitioning(6, 5, 3u), "set partitioning 6x5"));
  set.push_back(fromFixture(models::set_partitioning(12, 8, 5u), "set partitioning 12x8"));
  set.push_back(fromFixture(models::two_row_knapsack(150, 17u), "two-row knapsack 150"));
  // Over a thousand nodes on one thread: the size where workers should pay.
  set.push_back(fromFixture(models::two_row_knapsack(60, 60u), "knapsack 60, seed 60"));

  std::printf("%-22s %-12s %6s %14s %14s %10s %8s %8s %9s %7s %s\n", "model", "run", "code", "objective",
              "bound", "rel gap", "nodes", "solves", "wall s", "speedup", "repeat");
  for (const Entry& e : set) {
    double oneThread = 0.0;
    struct Config {
      int method, threads;
    };
    const Config configs[] = {{1, 1}, {1, 2}, {1, 4}, {1, 8}, {1, 16}, {4, 1}};
    for (const Config& c : configs) {
      const Result a = solve(e, c.method, c.threads, limit);
      const Result b = solve(e, c.method, c.threads, limit);
      if (c.method == 1 && c.threads == 1) oneThread = a.seconds;
      char run[32];
      std::snprintf(run, sizeof run, c.method == 1 ? "tree %2d thr" : "classic", c.threads);
      char speedup[16] = "-";
      if (c.method == 1 && a.seconds > 0.0) std::snprintf(speedup, sizeof speedup, "%.2f", oneThread / a.seconds);
      std::printf("%-22s %-12s %6d %14.8g %14.8g %10.2e %8d %8d %9.3f %7s %s\n", e.name.c_str(), run, a.rc,
                  a.objective, a.bound, a.gap, a.nodes, a.solves, a.seconds, speedup,
                  identical(a, b) ? "identical" : "DIFFERS");
      std::fflush(stdout);
    }
  }
  return 0;
}
