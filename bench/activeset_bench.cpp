// The active-set and SQP algorithms against the interior point, with and
// without crossover: per problem and size the return code, iterations,
// function evaluations, wall time, time per iteration and peak memory.
// Problems: transportation LPs of growing size, the chained Rosenbrock
// problem with bounds, the convex QP and the banded equality problem of
// ip_bench.cpp, and every model of the test table. Reported, not asserted.
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include <ClpSimplex.hpp>
#include <CoinPackedMatrix.hpp>

#include "activeset/activeset_state.h"
#include "bench_problems.h"
#include "models/model_table.h"
#include "ulmora.h"

namespace {

struct Setting {
  const char* name;
  int algorithm;
  int crossover;
};
constexpr Setting kSettings[] = {{"ip", 1, 0}, {"ip+cross", 1, 20}, {"activeset", 3, 0}, {"sqp", 4, 0}};

// Transportation problem with s sources and d = s destinations (s*d
// columns): supply at most 1.5 per source, demand at least 1 per
// destination, cost (7 i + 13 j) mod 17 + 1.
double transportCost(int i, int j) { return (i * 7 + j * 13) % 17 + 1; }

int buildTransport(UM_context* ctx, int& n, std::vector<int>&, std::vector<int>&) {
  const int s = static_cast<int>(std::lround(std::sqrt(static_cast<double>(n))));
  n = s * s;
  UM_add_vars(ctx, n, nullptr);
  std::vector<double> lo(n, 0.0);
  UM_set_var_lobnds_all(ctx, lo.data());
  UM_add_cons(ctx, 2 * s, nullptr);
  std::vector<int> jc, jv, all(n);
  std::vector<double> jx, cost(n);
  for (int i = 0; i < s; ++i)
    for (int j = 0; j < s; ++j) {
      const int v = i * s + j;
      all[v] = v;
      cost[v] = transportCost(i, j);
      jc.push_back(i), jv.push_back(v), jx.push_back(1.0);
      jc.push_back(s + j), jv.push_back(v), jx.push_back(1.0);
    }
  for (int i = 0; i < s; ++i) {
    UM_set_con_upbnd(ctx, i, 1.5);  // supply
    UM_set_con_lobnd(ctx, s + i, 1.0);  // demand
  }
  int rc = UM_add_obj_linear_struct(ctx, n, all.data(), cost.data());
  if (rc == 0) rc = UM_add_con_linear_struct(ctx, static_cast<int64_t>(jc.size()), jc.data(), jv.data(), jx.data());
  return rc;
}

int buildBoundedRosenbrock(UM_context* ctx, int& n, std::vector<int>& h1, std::vector<int>& h2) {
  const int rc = buildRosenbrock(ctx, n, h1, h2);
  std::vector<double> lo(n, -1.0), up(n, 0.8);  // the upper bound cuts off (1, ..., 1)
  UM_set_var_lobnds_all(ctx, lo.data());
  UM_set_var_upbnds_all(ctx, up.data());
  std::vector<double> x0(n, 0.0);
  UM_set_var_primal_init_values_all(ctx, x0.data());
  return rc;
}

// The same transportation LP straight through Clp's dual simplex.
void clpReference(int n) {
  const int s = static_cast<int>(std::lround(std::sqrt(static_cast<double>(n))));
  n = s * s;
  std::vector<int> rows, cols;
  std::vector<double> vals, cost(n), colLo(n, 0.0), colUp(n, COIN_DBL_MAX), rowLo(2 * s), rowUp(2 * s);
  for (int i = 0; i < s; ++i)
    for (int j = 0; j < s; ++j) {
      const int v = i * s + j;
      cost[v] = transportCost(i, j);
      rows.push_back(i), cols.push_back(v), vals.push_back(1.0);
      rows.push_back(s + j), cols.push_back(v), vals.push_back(1.0);
    }
  for (int i = 0; i < s; ++i) {
    rowLo[i] = -COIN_DBL_MAX, rowUp[i] = 1.5;
    rowLo[s + i] = 1.0, rowUp[s + i] = COIN_DBL_MAX;
  }
  const auto t0 = std::chrono::steady_clock::now();
  const CoinPackedMatrix matrix(true, rows.data(), cols.data(), vals.data(), static_cast<int>(vals.size()));
  ClpSimplex clp;
  clp.setLogLevel(0);
  clp.loadProblem(matrix, colLo.data(), colUp.data(), cost.data(), rowLo.data(), rowUp.data());
  clp.dual();
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%-12s %8d %-10s st %5d  obj %.10g  LP it %8d  %10.4f s\n", "transport", n, "clp-dual", clp.status(),
              clp.objectiveValue(), clp.numberIterations(), secs);
  std::fflush(stdout);
}

long peakKb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

void report(const char* problem, int n, const Setting& st, UM_context* ctx) {
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = UM_solve(ctx);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  int it = 0, fc = 0, ga = 0;
  UM_get_number_iters(ctx, &it);
  UM_get_number_FC_evals(ctx, &fc);
  UM_get_number_GA_evals(ctx, &ga);
  // The active-set counters stay in the solve's work until the next solve.
  const ActiveSetState* as = ctx->as;
  const long lp = as != nullptr ? as->numLPSolves : 0, qp = as != nullptr ? as->numIQPSolves : 0;
  const long long lpIt = as != nullptr ? static_cast<long long>(as->numLPIters) : 0;
  std::printf("%-12s %8d %-10s rc %5d  it %6d  fc %6d  ga %6d  lp %6ld  lp it %8lld  qp %5ld  %10.4f s  %10.6f s/it  "
              "peak %8ld kB\n",
              problem, n, st.name, rc, it, fc, ga, lp, lpIt, qp, secs, it > 0 ? secs / it : 0.0, peakKb());
  std::fflush(stdout);
}

}  // namespace

int main() {
  struct Family {
    const char* name;
    Builder build;
    std::vector<int> sizes;
  } families[] = {{"transport", buildTransport, {100, 1000, 10000, 100489}},
                  {"rosenbrock", buildBoundedRosenbrock, {100, 1000, 10000}},
                  {"qp", buildQp, {100, 1000, 10000}},
                  {"banded", buildBanded, {100, 1000, 10000}}};
  for (const Family& fam : families)
    for (int size : fam.sizes) {
      if (fam.build == buildTransport) clpReference(size);
      for (const Setting& st : kSettings) {
        UM_context* ctx = nullptr;
        if (UM_new(&ctx) != 0) return 1;
        int n = size;
        std::vector<int> h1, h2;
        int rc = fam.build(ctx, n, h1, h2);
        rc |= UM_set_int_param_by_name(ctx, "outlev", 0);
        rc |= UM_set_int_param_by_name(ctx, "algorithm", st.algorithm);
        rc |= UM_set_int_param_by_name(ctx, "bar_maxcrossit", st.crossover);
        if (rc != 0) return 1;
        report(fam.name, n, st, ctx);
        UM_free(&ctx);
      }
    }

  for (const models::Model& md : models::modelTable())
    for (const Setting& st : kSettings) {
      UM_context* ctx = nullptr;
      if (UM_new(&ctx) != 0) return 1;
      models::CallbackData data;
      int rc = models::buildModel(ctx, md, false, &data);
      rc |= UM_set_int_param_by_name(ctx, "outlev", 0);
      rc |= UM_set_int_param_by_name(ctx, "algorithm", st.algorithm);
      rc |= UM_set_int_param_by_name(ctx, "bar_maxcrossit", st.crossover);
      if (rc != 0) return 1;
      report(md.name.c_str(), md.n, st, ctx);
      UM_free(&ctx);
    }
  return 0;
}
