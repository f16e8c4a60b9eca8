// Interior-point solves of scalable sparse problems of growing size, built
// through the UM_ model API; prints per size the return code, iterations,
// function evaluations, wall time, time per iteration and the process's peak
// resident size so far.
//
//   ulmora_ip_bench [largest n, default 1000000] [problem name: only that one, or "all"]
//                   [linsolver value, default 0] [profile directory: the run report's profile
//                   of each solve is written there, and the listed phases' share of the time printed,
//                   or "-" for none] [name=value ...: further integer options, e.g. bar_linsys=2]
//
// Each solve stops after 3000 iterations (return code -400 or -410): from
// its standard start the chained Rosenbrock problem walks down its valley a
// few variables per iteration, so its iteration count grows with n.
//
// Problems:
//   rosenbrock  chained Rosenbrock, sum 100 (x[i+1] - x[i]^2)^2 + (1 - x[i])^2,
//               start (-1.2, 1, -1.2, ...); tridiagonal Hessian
//   banded      sum (x[i] - 0.5)^2 + 0.1 x[i]^4 subject to the nonlinear
//               banded equalities x[k] + 2 x[k+1] + x[k+2] + 0.1 (x[k]^2 + x[k+2]^2) = 1
//               for every other k
//   qp          convex QP by structure: sum x[i]^2 - x[i] x[i+1] - x[i],
//               x[i] + x[i+1] + x[i+2] >= 1 for every third i, 0 <= x <= 10
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/memory_usage.h"
#include "ulmora.h"

namespace {

// ---- chained Rosenbrock ------------------------------------------------------

int rosenbrockCb(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void* user) {
  const int n = *static_cast<const int*>(user);
  const double* x = rq->x;
  switch (rq->type) {
    case EVALFC: {
      double f = 0.0;
      for (int i = 0; i + 1 < n; ++i) {
        const double a = x[i + 1] - x[i] * x[i], b = 1.0 - x[i];
        f += 100.0 * a * a + b * b;
      }
      *rs->obj = f;
      return 0;
    }
    case EVALGA: {
      double* g = rs->objGrad;
      for (int i = 0; i + 1 < n; ++i) {
        const double a = x[i + 1] - x[i] * x[i];
        g[i] += -400.0 * a * x[i] - 2.0 * (1.0 - x[i]);
        g[i + 1] += 200.0 * a;
      }
      return 0;
    }
    case EVALH:
    case EVALH_NO_F: {
      // Pattern: (i, i) and (i, i+1) alternating, (n-1, n-1) last.
      const double s = rq->type == EVALH ? *rq->sigma : 0.0;
      double* h = rs->hess;
      for (int i = 0; i < n; ++i) {
        double d = 0.0;
        if (i + 1 < n) d += 1200.0 * x[i] * x[i] - 400.0 * x[i + 1] + 2.0;
        if (i > 0) d += 200.0;
        h[2 * i] = s * d;
        if (i + 1 < n) h[2 * i + 1] = s * -400.0 * x[i];
      }
      return 0;
    }
    default:
      return -1;
  }
}

int buildRosenbrock(UM_context* ctx, int& n, std::vector<int>& h1, std::vector<int>& h2) {
  UM_add_vars(ctx, n, nullptr);
  std::vector<double> x0(n);
  for (int i = 0; i < n; ++i) x0[i] = i % 2 == 0 ? -1.2 : 1.0;
  UM_set_var_primal_init_values_all(ctx, x0.data());
  for (int i = 0; i < n; ++i) {
    h1.push_back(i);
    h2.push_back(i);
    if (i + 1 < n) {
      h1.push_back(i);
      h2.push_back(i + 1);
    }
  }
  UMCB* cb = nullptr;
  int rc = UM_add_eval_callback(ctx, 1, 0, nullptr, rosenbrockCb, &cb);
  if (rc == 0) rc = UM_set_cb_grad(ctx, cb, -1, nullptr, 0, nullptr, nullptr, rosenbrockCb);
  if (rc == 0) rc = UM_set_cb_hess(ctx, cb, static_cast<int64_t>(h1.size()), h1.data(), h2.data(), rosenbrockCb);
  if (rc == 0) rc = UM_set_cb_user_params(ctx, cb, &n);
  return rc;
}

// ---- banded equalities ---------------------------------------------------------

int numBandedCons(int n) { return (n - 2 + 1) / 2; }  // k = 0, 2, 4, ... <= n - 3

int bandedCb(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void* user) {
  const int n = *static_cast<const int*>(user);
  const int m = numBandedCons(n);
  const double* x = rq->x;
  switch (rq->type) {
    case EVALFC: {
      double f = 0.0;
      for (int i = 0; i < n; ++i) f += (x[i] - 0.5) * (x[i] - 0.5) + 0.1 * x[i] * x[i] * x[i] * x[i];
      *rs->obj = f;
      for (int r = 0; r < m; ++r) {
        const int k = 2 * r;
        rs->c[r] = x[k] + 2.0 * x[k + 1] + x[k + 2] + 0.1 * (x[k] * x[k] + x[k + 2] * x[k + 2]);
      }
      return 0;
    }
    case EVALGA: {
      for (int i = 0; i < n; ++i) rs->objGrad[i] = 2.0 * (x[i] - 0.5) + 0.4 * x[i] * x[i] * x[i];
      for (int r = 0; r < m; ++r) {
        const int k = 2 * r;
        rs->jac[3 * r] = 1.0 + 0.2 * x[k];
        rs->jac[3 * r + 1] = 2.0;
        rs->jac[3 * r + 2] = 1.0 + 0.2 * x[k + 2];
      }
      return 0;
    }
    case EVALH:
    case EVALH_NO_F: {
      // Diagonal pattern.
      const double s = rq->type == EVALH ? *rq->sigma : 0.0;
      for (int i = 0; i < n; ++i) rs->hess[i] = s * (2.0 + 1.2 * x[i] * x[i]);
      for (int r = 0; r < m; ++r) {
        rs->hess[2 * r] += 0.2 * rq->lambda[r];
        rs->hess[2 * r + 2] += 0.2 * rq->lambda[r];
      }
      return 0;
    }
    default:
      return -1;
  }
}

int buildBanded(UM_context* ctx, int& n, std::vector<int>& h1, std::vector<int>& h2) {
  const int m = numBandedCons(n);
  UM_add_vars(ctx, n, nullptr);
  UM_add_cons(ctx, m, nullptr);
  std::vector<double> one(m, 1.0);
  UM_set_con_eqbnds_all(ctx, one.data());
  std::vector<int> cons(m), jc, jv;
  for (int r = 0; r < m; ++r) {
    cons[r] = r;
    for (int d = 0; d < 3; ++d) {
      jc.push_back(r);
      jv.push_back(2 * r + d);
    }
  }
  for (int i = 0; i < n; ++i) {
    h1.push_back(i);
    h2.push_back(i);
  }
  UMCB* cb = nullptr;
  int rc = UM_add_eval_callback(ctx, 1, m, cons.data(), bandedCb, &cb);
  if (rc == 0)
    rc = UM_set_cb_grad(ctx, cb, -1, nullptr, static_cast<int64_t>(jc.size()), jc.data(), jv.data(), bandedCb);
  if (rc == 0) rc = UM_set_cb_hess(ctx, cb, n, h1.data(), h2.data(), bandedCb);
  if (rc == 0) rc = UM_set_cb_user_params(ctx, cb, &n);
  return rc;
}

// ---- convex QP by structure --------------------------------------------------------

int buildQp(UM_context* ctx, int& n, std::vector<int>&, std::vector<int>&) {
  UM_add_vars(ctx, n, nullptr);
  std::vector<double> lo(n, 0.0), up(n, 10.0), lin(n, -1.0);
  UM_set_var_lobnds_all(ctx, lo.data());
  UM_set_var_upbnds_all(ctx, up.data());
  std::vector<int> all(n), q1, q2;
  std::vector<double> qc;
  for (int i = 0; i < n; ++i) {
    all[i] = i;
    q1.push_back(i);
    q2.push_back(i);
    qc.push_back(1.0);
    if (i + 1 < n) {
      q1.push_back(i);
      q2.push_back(i + 1);
      qc.push_back(-1.0);
    }
  }
  int rc = UM_add_obj_linear_struct(ctx, n, all.data(), lin.data());
  if (rc == 0) rc = UM_add_obj_quadratic_struct(ctx, static_cast<int64_t>(qc.size()), q1.data(), q2.data(), qc.data());
  const int m = n / 3;
  if (m > 0 && rc == 0) {
    UM_add_cons(ctx, m, nullptr);
    std::vector<double> rowLo(m, 1.0);
    UM_set_con_lobnds_all(ctx, rowLo.data());
    std::vector<int> jc, jv;
    std::vector<double> jx;
    for (int r = 0; r < m; ++r)
      for (int d = 0; d < 3; ++d) {
        jc.push_back(r);
        jv.push_back(3 * r + d);
        jx.push_back(1.0);
      }
    rc = UM_add_con_linear_struct(ctx, static_cast<int64_t>(jc.size()), jc.data(), jv.data(), jx.data());
  }
  return rc;
}

// ---- driver -------------------------------------------------------------------------

using Builder = int (*)(UM_context*, int&, std::vector<int>&, std::vector<int>&);

int linsolver = 0;
const char* profileDir = nullptr;
std::vector<std::pair<std::string, int>> extraOptions;

// Sum of the seconds of the profile's timing lines after the common ones
// (the interior-point phases), against its total solution time.
void printPhaseShare(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return;
  char line[256];
  double total = 0.0, phases = 0.0;
  bool inPhases = false;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    const std::string l(line);
    if (l.rfind("Total solution time (real)", 0) == 0) {
      size_t v = 26;
      while (v < l.size() && (l[v] == '.' || l[v] == ' ')) ++v;
      std::sscanf(l.c_str() + v, "%lf", &total);
    }
    if (l.rfind("Time solving Normal subproblem", 0) == 0) inPhases = true;
    if (l.rfind("Counters", 0) == 0) inPhases = false;
    if (!inPhases) continue;
    size_t v = l.find(" time/count ");
    v = v == std::string::npos ? l.find(" ....") : v + 12;
    while (v < l.size() && (l[v] == '.' || l[v] == ' ')) ++v;
    double sec = 0.0;
    if (std::sscanf(l.c_str() + v, "%lf", &sec) == 1) phases += sec;
  }
  std::fclose(f);
  std::printf("            profile: phases %.3f s of %.3f s (%.1f%%)\n", phases, total,
              total > 0.0 ? 100.0 * phases / total : 0.0);
}

void run(const char* name, Builder build, int n) {
  UM_context* ctx = nullptr;
  if (UM_new(&ctx) != 0) return;
  int size = n;
  std::vector<int> h1, h2;  // Hessian pattern, alive for the solve
  int rc = build(ctx, size, h1, h2);
  if (rc == 0) {
    UM_set_int_param_by_name(ctx, "algorithm", 1);
    UM_set_int_param_by_name(ctx, "outlev", 0);
    UM_set_int_param_by_name(ctx, "maxit", 3000);
    UM_set_int_param_by_name(ctx, "linsolver", linsolver);
    for (const auto& o : extraOptions) UM_set_int_param_by_name(ctx, o.first.c_str(), o.second);
    if (profileDir != nullptr) {
      UM_set_int_param_by_name(ctx, "debug", 1);
      UM_set_int_param_by_name(ctx, "outlev", 1);
      UM_set_char_param_by_name(ctx, "outdir", (std::string(profileDir) + "/").c_str());
    }
    const auto t0 = std::chrono::steady_clock::now();
    rc = UM_solve(ctx);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    int iters = 0, fevals = 0;
    UM_get_number_iters(ctx, &iters);
    UM_get_number_FC_evals(ctx, &fevals);
    std::printf("%-11s %9d %6d %6d %7d %10.3f %12.3e %8llu\n", name, n, rc, iters, fevals, secs,
                iters > 0 ? secs / iters : 0.0, static_cast<unsigned long long>(MemoryUsageGetPeakRSS_Mb()));
    std::fflush(stdout);
    if (profileDir != nullptr) {
      UM_free(&ctx);  // closes the profile
      printPhaseShare(std::string(profileDir) + "/udbg_profileIP.log");
      return;
    }
  } else {
    std::printf("%-11s %9d build failed with %d\n", name, n, rc);
  }
  std::fflush(stdout);
  UM_free(&ctx);
}

}  // namespace

int main(int argc, char** argv) {
  const long maxN = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000000L;
  linsolver = argc > 3 ? std::atoi(argv[3]) : 0;
  profileDir = argc > 4 && std::strcmp(argv[4], "-") != 0 ? argv[4] : nullptr;
  for (int a = 5; a < argc; ++a) {
    const char* eq = std::strchr(argv[a], '=');
    if (eq != nullptr) extraOptions.emplace_back(std::string(argv[a], static_cast<size_t>(eq - argv[a])), std::atoi(eq + 1));
  }
  std::printf("%-11s %9s %6s %6s %7s %10s %12s %8s\n", "problem", "n", "rc", "iters", "fevals", "time [s]",
              "s / iter", "peak MB");
  const struct {
    const char* name;
    Builder build;
  } problems[] = {{"rosenbrock", buildRosenbrock}, {"banded", buildBanded}, {"qp", buildQp}};
  for (const auto& p : problems) {
    if (argc > 2 && std::strcmp(argv[2], "all") != 0 && std::strcmp(argv[2], p.name) != 0) continue;
    for (long n = 1000; n <= maxN; n *= 10) run(p.name, p.build, static_cast<int>(n));
  }
  return 0;
}
