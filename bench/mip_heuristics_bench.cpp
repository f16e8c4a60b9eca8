// Heuristics of the tree search on a 30-binary multi-row knapsack with
// mip_heuristic_strategy 3 (dives, neighbourhood searches and rounding):
// wall time, nodes, sub-solves, and calls, successes and time of every
// heuristic kind, on 1 and 4 threads. Nested searches inside the sub-MIPs
// show in the sub-solve count and in each kind's time.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "ulmora.h"

namespace {

int capture(const char* text, void* data) {
  static_cast<std::string*>(data)->append(text);
  return 0;
}

// max sum v_j x_j subject to three capacity rows, x binary.
void build(UM_context* ctx) {
  const int n = 30;
  std::vector<int> idx(n);
  UM_add_vars(ctx, n, idx.data());
  for (int j = 0; j < n; ++j) {
    UM_set_var_lobnd(ctx, j, 0.0);
    UM_set_var_upbnd(ctx, j, 1.0);
    UM_set_var_type(ctx, j, 2);
    UM_add_obj_linear_term(ctx, j, 10.0 + (7 * j) % 17);
  }
  UM_set_obj_goal(ctx, 1);
  const double capacity[3] = {90, 70, 80};
  for (int r = 0; r < 3; ++r) {
    int row = -1;
    UM_add_con(ctx, &row);
    for (int j = 0; j < n; ++j) UM_add_con_linear_term(ctx, row, j, 3.0 + (5 * j + 3 * r) % (11 + r));
    UM_set_con_upbnd(ctx, row, capacity[r]);
  }
}

void run(int threads) {
  std::string out;
  UM_context* ctx = nullptr;
  UM_new(&ctx);
  UM_set_puts_callback(ctx, capture, &out);
  build(ctx);
  UM_set_int_param_by_name(ctx, "mip_method", 1);
  UM_set_int_param_by_name(ctx, "mip_heuristic_strategy", 3);
  UM_set_int_param_by_name(ctx, "mip_heuristic_localsearch", 0);
  UM_set_int_param_by_name(ctx, "mip_cut_strategy", 0);  // heuristics alone
  UM_set_int_param_by_name(ctx, "mip_numthreads", threads);
  const auto start = std::chrono::steady_clock::now();
  const int rc = UM_solve(ctx);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double objective = 0.0;
  int nodes = 0, solves = 0;
  UM_get_mip_incumbent_obj(ctx, &objective);
  UM_get_mip_number_nodes(ctx, &nodes);
  UM_get_mip_number_solves(ctx, &solves);
  UM_free(&ctx);
  std::printf("threads %d: rc %d, objective %.6g, %.3f s, %d nodes, %d sub-solves\n", threads, rc, objective,
              seconds, nodes, solves);
  const size_t error = out.find("ERROR");
  if (error != std::string::npos) std::printf("%s\n", out.substr(error, out.find('\n', error) - error).c_str());
  const size_t from = out.find("Heuristics statistics");
  const size_t to = out.find("=====", from);
  if (from != std::string::npos) std::printf("%s\n", out.substr(from, to - from).c_str());
}

}  // namespace

int main() {
  run(1);
  run(4);
  return 0;
}
