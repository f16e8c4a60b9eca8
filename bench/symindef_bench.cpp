// Factorises KKT matrices [H A^T; A 0] of growing size through the sparse
// symmetric indefinite solver layer, with each back end in turn (MUMPS and
// the own LDL^T), and prints analyse, factorise and solve times with the
// fill of the factors.
//
//   ulmora_symindef_bench [max rows] [ordering: -1 auto, 0 best, 1 amd, 2 metis] [threads of the LDL^T]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/context.h"
#include "linalg/symindef_solver.h"

namespace {

struct Triangle {
  int n = 0;
  int m = 0;  // constraint rows (the expected number of negative pivots)
  std::vector<int32_t> r, c;
  std::vector<double> v;
  void add(int i, int j, double x) {
    r.push_back(i < j ? i : j);
    c.push_back(i < j ? j : i);
    v.push_back(x);
  }
};

// H banded (half bandwidth 3, diagonally dominant), A with rows coupling
// three neighbouring variables, a third of the rows.
Triangle banded(int rows) {
  Triangle t;
  const int m = rows / 3, nx = rows - m;
  t.n = nx + m;
  t.m = m;
  for (int i = 0; i < nx; ++i) {
    t.add(i, i, 8.0);
    for (int k = 1; k <= 3 && i + k < nx; ++k) t.add(i, i + k, -1.0 / k);
  }
  for (int r = 0; r < m; ++r) {
    const int j = 2 * r;
    t.add(nx + r, j, 1.0);
    t.add(nx + r, j + 1, -2.0);
    t.add(nx + r, j + 2, 1.5);
  }
  return t;
}

// H the 5-point Laplacian of a g x g grid (shifted), A one row per 2 x 2
// cell of every other cell row and column.
Triangle grid(int rows) {
  Triangle t;
  int g = static_cast<int>(std::sqrt(rows / 1.25));
  if (g < 2) g = 2;
  const int nx = g * g;
  std::vector<int> cells;
  for (int i = 0; i + 1 < g; i += 2)
    for (int j = 0; j + 1 < g; j += 2) cells.push_back(i * g + j);
  const int m = static_cast<int>(cells.size());
  t.n = nx + m;
  t.m = m;
  for (int i = 0; i < g; ++i)
    for (int j = 0; j < g; ++j) {
      const int k = i * g + j;
      t.add(k, k, 4.1);
      if (j + 1 < g) t.add(k, k + 1, -1.0);
      if (i + 1 < g) t.add(k, k + g, -1.0);
    }
  for (int r = 0; r < m; ++r) {
    const int k = cells[r];
    t.add(nx + r, k, 1.0);
    t.add(nx + r, k + 1, 1.0);
    t.add(nx + r, k + g, -1.0);
    t.add(nx + r, k + g + 1, 0.5);
  }
  return t;
}

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

int threads = 1;

void run(UM_context* ctx, const char* kind, const Triangle& t, int ordering, int backend) {
  SymIndefControl c;
  symindefDefaultControl(&c, 6);
  c.ordering = ordering;
  c.backend = backend;
  c.numThreads = threads;
  SymIndefSolver* s = symindefConstruct(ctx, &c);
  SymIndefPattern p{};
  p.n = t.n;
  p.nnz = static_cast<int64_t>(t.v.size());
  p.rows = t.r.data();
  p.cols = t.c.data();
  const auto t0 = std::chrono::steady_clock::now();
  const int sa = symindefAnalyse(ctx, s, &p);
  const auto t1 = std::chrono::steady_clock::now();
  const int sf = sa >= 0 ? symindefFactorise(ctx, s, t.v.data()) : sa;
  const auto t2 = std::chrono::steady_clock::now();
  std::vector<double> b(t.n, 1.0);
  const int ss = sf >= 0 ? symindefSolve(ctx, s, 1, b.data(), t.n) : sf;
  const auto t3 = std::chrono::steady_clock::now();
  const double fill = static_cast<double>(s->info.factorNnz) / static_cast<double>(p.nnz);
  std::printf("%-6s %-7s %9d %10lld %8.3f %8.3f %8.3f %12lld %7.1f %10.3e %8.1f %8d %s\n", symindefBackendName(&c),
              kind, t.n, static_cast<long long>(p.nnz), seconds(t0, t1), seconds(t1, t2), seconds(t2, t3),
              static_cast<long long>(s->info.factorNnz), fill, s->info.flops,
              static_cast<double>(s->info.memoryBytes) / 1e6, s->info.numNeg,
              (ss == 0 && s->info.numNeg == t.m && s->info.numNull == 0) ? "ok" : "WRONG");
  std::fflush(stdout);
  symindefDestruct(&s);
}

}  // namespace

int main(int argc, char** argv) {
  const int maxRows = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const int ordering = argc > 2 ? std::atoi(argv[2]) : SYMINDEF_ORDERING_AUTO;
  threads = argc > 3 ? std::atoi(argv[3]) : 1;
  UM_context* ctx = ULM_new();
  if (ctx == nullptr) return 1;
  std::printf("ordering %d, LDL^T threads %d\n", ordering, threads);
  std::printf("%-6s %-7s %9s %10s %8s %8s %8s %12s %7s %10s %8s %8s\n", "solver", "kind", "rows", "nnz", "analyse", "factor",
              "solve", "factor nnz", "fill", "flops", "MB", "neg");
  const int backends[] = {SYMINDEF_BACKEND_MUMPS, SYMINDEF_BACKEND_LDLT};
  for (int rows = 1000; rows <= maxRows; rows *= 10) {
    const Triangle b = banded(rows), g = grid(rows);
    for (int be : backends) run(ctx, "banded", b, ordering, be);
    for (int be : backends) run(ctx, "grid", g, ordering, be);
  }
  ULM_free(&ctx);
  return 0;
}
