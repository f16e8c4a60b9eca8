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
//   pde         elliptic optimal control on an N x N grid with bounded control
//               (n = 2 N^2, the nearest to the size asked)
//   transp      sparse capacitated transportation LP, 8 arcs per sink
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench_problems.h"
#include "core/memory_usage.h"
#include "ulmora.h"

namespace {

// ---- driver -------------------------------------------------------------------------

int linsolver = 0;
const char* profileDir = nullptr;
std::vector<std::pair<std::string, int>> extraOptions;

// Sum of the seconds of the profile's disjoint timing lines (evaluations,
// presolve, load, set-up and the interior-point phases), against its total
// solution time.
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
    // The common lines that do not overlap the others.
    const bool common = l.rfind("Total evaluation time", 0) == 0 || l.rfind("Internal evaluation time", 0) == 0 ||
                        l.rfind("Presolve time", 0) == 0 || l.rfind("Load time", 0) == 0 ||
                        l.rfind("Setup time", 0) == 0;
    if (!inPhases && !common) continue;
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
    std::printf("%-11s %9d %6d %6d %7d %10.3f %12.3e %8llu\n", name, size, rc, iters, fevals, secs,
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
  } problems[] = {{"rosenbrock", buildRosenbrock}, {"banded", buildBanded}, {"qp", buildQp},
                  {"pde", buildPde},           {"transp", buildTransportLp}};
  for (const auto& p : problems) {
    if (argc > 2 && std::strcmp(argv[2], "all") != 0 && std::strcmp(argv[2], p.name) != 0) continue;
    for (long n = 1000; n <= maxN; n *= 10) run(p.name, p.build, static_cast<int>(n));
  }
  return 0;
}
