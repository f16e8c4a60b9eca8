// Second-order-cone models of growing cone dimension solved with cone handling
// on (the conic barrier) and off (the norm written as a quadratic constraint);
// prints per size and road the return code, iterations, objective and wall time.
//
//   ulmora_cone_bench [largest cone dimension, default 10000]
//
// Model: the residual norm  min t  s.t.  ||A x - b||_2 <= t,  A of d rows and
// d/2 columns with three entries per row (a banded least-squares fit), b
// deterministic; the optimum is the least-squares residual norm.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ulmora.h"

namespace {

int silent(const char*, void*) { return 0; }

struct Run {
  int rc = 0;
  int iters = 0;
  double obj = 0.0;
  double seconds = 0.0;
};

Run solveResidualNorm(int d, int conic) {
  const int n = d / 2;
  UM_context* ctx = nullptr;
  UM_new(&ctx);
  UM_set_puts_callback(ctx, &silent, nullptr);
  UM_add_vars(ctx, n + 1, nullptr);  // x, then t
  for (int j = 0; j <= n; ++j) UM_set_var_lobnd(ctx, j, -1e30);
  UM_add_obj_linear_term(ctx, n, 1.0);
  int c = -1;
  UM_add_cons(ctx, 1, &c);
  UM_set_con_upbnd(ctx, c, 0.0);
  UM_add_con_linear_term(ctx, c, n, -1.0);
  std::vector<int> rows, vars;
  std::vector<double> coefs, minusB(static_cast<size_t>(d));
  for (int r = 0; r < d; ++r) {
    const int j0 = (r / 2) % n;
    for (int k = 0; k < 3; ++k) {
      rows.push_back(r);
      vars.push_back((j0 + k) % n);
      coefs.push_back(1.0 + 0.5 * k + 0.01 * (r % 7));
    }
    minusB[static_cast<size_t>(r)] = -std::sin(0.1 * r) - 1.0;
  }
  UM_add_con_L2norm(ctx, c, d, static_cast<int64_t>(coefs.size()), rows.data(), vars.data(), coefs.data(),
                    minusB.data());
  UM_set_int_param_by_name(ctx, "bar_conic_enable", conic);
  UM_set_int_param_by_name(ctx, "maxit", 500);
  Run run;
  const auto start = std::chrono::steady_clock::now();
  run.rc = UM_solve(ctx);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  UM_get_number_iters(ctx, &run.iters);
  UM_get_obj_value(ctx, &run.obj);
  UM_free(&ctx);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const int largest = argc > 1 ? std::atoi(argv[1]) : 10000;
  std::printf("%10s  %-10s  %6s  %6s  %22s  %10s\n", "cone dim", "road", "rc", "iters", "objective", "seconds");
  for (int d = 100; d <= largest; d *= 10) {
    for (int conic : {1, 0}) {
      const Run r = solveResidualNorm(d, conic);
      std::printf("%10d  %-10s  %6d  %6d  %22.15e  %10.4f\n", d + 1, conic ? "cones on" : "cones off", r.rc, r.iters,
                  r.obj, r.seconds);
    }
  }
  return 0;
}
