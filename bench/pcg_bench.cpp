// Conjugate-gradient iterations of Interior/CG on an ill-conditioned elliptic
// problem, without and with the incomplete-Cholesky preconditioner
// (cg_precond 0 and 1); prints per run the return code, objective, outer and
// CG iterations and wall time, then the ratio of the CG iteration counts.
//
//   ulmora_pcg_bench [grid points per side, default 100] [cg_pmem, default 10]
//
// Problem: the 2-D obstacle problem on the unit square with k x k interior
// points (n = k^2 variables, h = 1 / (k + 1)):
//   minimise 1/2 y^T L y - h^2 sum y   subject to y >= psi,
// L the five-point Laplacian (4 on the diagonal, -1 to each neighbour,
// condition number about 8 / (2 pi^2 h^2)), psi a bump that touches the
// free solution in the middle of the square, so that many bounds are active.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ulmora.h"

namespace {

struct Run {
  int rc = 0, iters = 0, cgIters = 0;
  double obj = 0.0, secs = 0.0;
};

int build(UM_context* ctx, int k) {
  const int n = k * k;
  const double h = 1.0 / (k + 1);
  int rc = UM_add_vars(ctx, n, nullptr);
  std::vector<double> lo(n);
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) {
      const double x = (i + 1) * h - 0.5, y = (j + 1) * h - 0.5;
      lo[i * k + j] = 0.06 - 0.5 * (x * x + y * y);
    }
  if (rc == 0) rc = UM_set_var_lobnds_all(ctx, lo.data());
  std::vector<int> all(n), q1, q2;
  std::vector<double> lin(n, -h * h), qc;
  for (int r = 0; r < n; ++r) {
    all[r] = r;
    q1.push_back(r);
    q2.push_back(r);
    qc.push_back(2.0);  // 1/2 * 4 y_r^2
    const int i = r / k, j = r % k;
    if (j + 1 < k) {
      q1.push_back(r);
      q2.push_back(r + 1);
      qc.push_back(-1.0);
    }
    if (i + 1 < k) {
      q1.push_back(r);
      q2.push_back(r + k);
      qc.push_back(-1.0);
    }
  }
  if (rc == 0) rc = UM_add_obj_linear_struct(ctx, n, all.data(), lin.data());
  if (rc == 0) rc = UM_add_obj_quadratic_struct(ctx, static_cast<int64_t>(qc.size()), q1.data(), q2.data(), qc.data());
  return rc;
}

Run solve(int k, int precond, int pmem) {
  Run out;
  UM_context* ctx = nullptr;
  if (UM_new(&ctx) != 0) {
    out.rc = -1;
    return out;
  }
  out.rc = build(ctx, k);
  if (out.rc == 0) {
    UM_set_int_param_by_name(ctx, "outlev", 0);
    UM_set_int_param_by_name(ctx, "algorithm", 2);
    UM_set_int_param_by_name(ctx, "cg_precond", precond);
    UM_set_int_param_by_name(ctx, "cg_pmem", pmem);
    UM_set_int_param_by_name(ctx, "maxit", 1000);
    const auto t0 = std::chrono::steady_clock::now();
    out.rc = UM_solve(ctx);
    out.secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    UM_get_number_iters(ctx, &out.iters);
    UM_get_number_cg_iters(ctx, &out.cgIters);
    UM_get_obj_value(ctx, &out.obj);
  }
  UM_free(&ctx);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int k = argc > 1 ? std::atoi(argv[1]) : 100;
  const int pmem = argc > 2 ? std::atoi(argv[2]) : 10;
  std::printf("obstacle problem, %d x %d grid, n = %d, cg_pmem = %d\n", k, k, k * k, pmem);
  std::printf("%-10s %6s %16s %7s %9s %10s\n", "cg_precond", "rc", "objective", "iters", "CG iters", "time [s]");
  Run runs[2];
  for (int p = 0; p <= 1; ++p) {
    runs[p] = solve(k, p, pmem);
    std::printf("%-10d %6d %16.9e %7d %9d %10.3f\n", p, runs[p].rc, runs[p].obj, runs[p].iters, runs[p].cgIters,
                runs[p].secs);
    std::fflush(stdout);
  }
  if (runs[0].cgIters > 0) {
    const double ratio = static_cast<double>(runs[1].cgIters) / runs[0].cgIters;
    std::printf("CG iterations preconditioned / plain = %.3f (%s half)\n", ratio, ratio <= 0.5 ? "at most" : "above");
  }
  return 0;
}
