// Dense kernels on each BLAS back end: the own loops (blasoption 0), the
// linked OpenBLAS (1) and a library loaded at run time (2).
//   ./ulmora_bench_dense --benchmark_filter=dgemm
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/context.h"
#include "linalg/blas.h"
#include "linalg/lapack.h"
#include "linalg/qr_solver.h"

namespace {

struct BackendInfo {
  const char* name;
  int option;
};
// The option value travels from this table through registerAll into makeContext; the name becomes
// the middle part of the benchmark name, as in dgemm/own/100.
const BackendInfo kBackends[] = {{"own", 0}, {"openblas", 1}, {"dynamic", 2}};

// Swallows the text a context prints, so that it does not break up the benchmark table.
int quiet(const char*, void*) { return 0; }

// A context with its back end set up.
UM_context* makeContext(int option) {
  UM_context* ctx = ULM_new();
  ctx->putsCallback = &quiet;
  ctx->eff.blasoption = option;
  // Only option 2 needs a library to load. The option and the library name must both be in place
  // before initBlasLapack, which receives them.
  if (option == 2) ctx->blasoptionlib = ulm_strdup(ctx, ULMORA_BENCH_BLAS);
  initBlasLapack(ctx, &ctx->eff.blasoption, ctx->blasoptionlib, &ctx->blasLoaded, &ctx->blasRoutineTable);
  return ctx;
}

// The fixed seed makes the data repeatable: the same size and seed give the same entries in [-1,
// 1), so the back ends are timed on equal input.
std::vector<double> randomMatrix(int rows, int cols, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  std::vector<double> a(static_cast<size_t>(rows) * cols);
  for (double& v : a) v = d(gen);
  return a;
}

std::vector<double> spdMatrix(int n) {
  std::vector<double> a = randomMatrix(n, n, 7);
  std::vector<double> s(static_cast<size_t>(n) * n);
  const double one = 1.0, zero = 0.0;
  // The input is built with back end 1 whichever one is being measured, in a context of its own
  // that is released before returning.
  UM_context* ctx = makeContext(1);
  cdgemm(ctx, 1, 2, &n, &n, &n, &one, a.data(), &n, a.data(), &n, &zero, s.data(), &n);
  // A matrix times its own transpose is sure to be only semidefinite. Adding n to the diagonal
  // lifts its eigenvalues by n, for n = 100 to at least about 100, so the Cholesky factorisation
  // has no pivot near zero.
  for (int i = 0; i < n; ++i) s[i + static_cast<size_t>(i) * n] += n;
  ULM_free(&ctx);
  return s;
}

void benchDgemm(benchmark::State& state, int option) {
  const int n = static_cast<int>(state.range(0));
  // The context is set up ahead of the timed loop, so loading a library does not count towards the
  // kernel's time.
  UM_context* ctx = makeContext(option);
  const auto a = randomMatrix(n, n, 1), b = randomMatrix(n, n, 2);
  std::vector<double> c(static_cast<size_t>(n) * n, 0.0);
  const double one = 1.0, zero = 0.0;
  for (auto _ : state) {
    // With beta zero the product overwrites c, so c needs no reset between passes.
    cdgemm(ctx, 1, 1, &n, &n, &n, &one, a.data(), &n, b.data(), &n, &zero, c.data(), &n);
    benchmark::DoNotOptimize(c.data());
  }
  // A product of two n x n matrices takes about 2 n^3 operations: 2e6 for n = 100, so a pass of 1
  // ms shows as 2G. The flag multiplies by the number of iterations and divides by the time.
  state.counters["GFlop/s"] = benchmark::Counter(2.0 * n * n * n, benchmark::Counter::kIsIterationInvariantRate,
                                                 benchmark::Counter::kIs1000);
  ULM_free(&ctx);
}

void benchDgemv(benchmark::State& state, int option) {
  const int n = static_cast<int>(state.range(0)), one = 1;
  UM_context* ctx = makeContext(option);
  const auto a = randomMatrix(n, n, 3), x = randomMatrix(n, 1, 4);
  std::vector<double> y(n, 0.0);
  const double alpha = 1.0, beta = 0.0;
  for (auto _ : state) {
    cdgemv(ctx, 2, &n, &n, &alpha, a.data(), &n, x.data(), &one, &beta, y.data(), &one);
    benchmark::DoNotOptimize(y.data());
  }
  ULM_free(&ctx);
}

void benchDtrsm(benchmark::State& state, int option) {
  const int n = static_cast<int>(state.range(0));
  UM_context* ctx = makeContext(option);
  auto a = randomMatrix(n, n, 5);
  // The other entries of a row sum to less than n in size, so a diagonal of n makes the triangle
  // dominant. A purely random triangle is usually so ill-conditioned that the solution would grow
  // enormously with n.
  for (int i = 0; i < n; ++i) a[i + static_cast<size_t>(i) * n] = n;
  const auto b0 = randomMatrix(n, n, 6);
  std::vector<double> b = b0;
  const double one = 1.0;
  for (auto _ : state) {
    state.PauseTiming();
    // The solve writes its result over b. Without the untimed restore, later passes would solve
    // for an ever smaller right-hand side and drift into denormal numbers, which distort the time.
    b = b0;
    state.ResumeTiming();
    cdtrsm(ctx, 1, 1, 1, 2, &n, &n, &one, a.data(), &n, b.data(), &n);
    benchmark::DoNotOptimize(b.data());
  }
  ULM_free(&ctx);
}

void benchDpotrf(benchmark::State& state, int option) {
  const int n = static_cast<int>(state.range(0));
  UM_context* ctx = makeContext(option);
  const auto s = spdMatrix(n);
  std::vector<double> f;
  int info = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // dpotrf replaces the matrix by its factor, which is no valid input for the next pass. The
    // first copy also allocates f, outside the timed part.
    f = s;
    state.ResumeTiming();
    cdpotrf(ctx, 2, &n, f.data(), &n, &info);
    benchmark::DoNotOptimize(f.data());
  }
  // All passes factor the same matrix, so the info left by the last one is checked once, outside
  // the timing.
  if (info != 0) state.SkipWithError("factorisation failed");
  ULM_free(&ctx);
}

void benchQRfactor(benchmark::State& state, int option) {
  const int n = static_cast<int>(state.range(0));
  UM_context* ctx = makeContext(option);
  const auto a0 = randomMatrix(n, n, 8);
  std::vector<double> a, q(static_cast<size_t>(n) * n), tau(n), work(66 * n + 64);
  std::vector<int> jpvt(n), inv(n);
  int rank = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Starts the pass from the same matrix, whatever the previous factorisation left in a.
    a = a0;
    state.ResumeTiming();
    QRfactor(ctx, n, n, a.data(), q.data(), n, 1e-8, jpvt.data(), inv.data(), tau.data(), &rank,
             work.data(), static_cast<int>(work.size()));
    benchmark::DoNotOptimize(q.data());
  }
  ULM_free(&ctx);
}

void registerAll() {
  const struct {
    const char* kernel;
    void (*fn)(benchmark::State&, int);
  } kernels[] = {{"dgemm", benchDgemm},
                 {"dgemv", benchDgemv},
                 {"dtrsm", benchDtrsm},
                 {"dpotrf", benchDpotrf},
                 {"QRfactor", benchQRfactor}};
  for (const auto& k : kernels) {
    for (const auto& be : kBackends) {
      const std::string name = std::string(k.kernel) + "/" + be.name;
      // The option is bound here as the extra argument of the kernel function, while the sizes
      // below arrive through state.range(0). Five kernels, three back ends and three sizes give 45
      // runs.
      auto* b = benchmark::RegisterBenchmark(name.c_str(), k.fn, be.option);
      b->Arg(100)->Arg(250)->Arg(500)->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Registration has to come before the run, which picks from the registered names by the filter.
  registerAll();
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows from argv, so anything left over is a mistyped
  // option and ends the program with 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
