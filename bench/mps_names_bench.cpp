// MPS reading with 2^16 row and column names: ordinary names against names
// made to collide in the multiply-by-33 string hash. With a keyed hash the
// two take about the same time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ulmora.h"

namespace {

constexpr int kCount = 1 << 16;

// Name k, 33 characters either way: "Az"/"BY" blocks (equal hashes) or the
// index in digits, padded.
std::string name(char prefix, int k, bool colliding) {
  std::string s(1, prefix);
  if (!colliding) return (s + std::to_string(k)).append(32 - std::to_string(k).size(), 'x');
  for (int b = 0; b < 16; ++b) s += (k >> b) & 1 ? "BY" : "Az";
  return s;
}

std::string writeModel(bool colliding) {
  char tmpl[] = "/tmp/ulmora_bench_mps_XXXXXX";
  const int fd = mkstemp(tmpl);
  if (fd >= 0) close(fd);
  FILE* f = std::fopen(tmpl, "w");
  if (f == nullptr) std::abort();
  std::fprintf(f, "NAME BENCH\nROWS\n N  COST\n");
  for (int k = 0; k < kCount; ++k) std::fprintf(f, " L  %s\n", name('R', k, colliding).c_str());
  std::fprintf(f, "COLUMNS\n");
  for (int k = 0; k < kCount; ++k)
    std::fprintf(f, "    %s  COST  -1  %s  1\n", name('C', k, colliding).c_str(), name('R', k, colliding).c_str());
  std::fprintf(f, "RHS\n");
  for (int k = 0; k < kCount; ++k) std::fprintf(f, "    RHS  %s  %d\n", name('R', k, colliding).c_str(), k);
  std::fprintf(f, "BOUNDS\n");
  for (int k = 0; k < kCount; ++k) std::fprintf(f, " UP BND  %s  %d\n", name('C', k, colliding).c_str(), k);
  std::fprintf(f, "ENDATA\n");
  std::fclose(f);
  return tmpl;
}

void loadNames(benchmark::State& state) {
  const bool colliding = state.range(0) != 0;
  const std::string path = writeModel(colliding);
  for (auto _ : state) {
    UM_context* ctx = nullptr;
    if (UM_new(&ctx) != 0) std::abort();
    if (UM_load_mps_file(ctx, path.c_str()) != 0) std::abort();
    UM_free(&ctx);
  }
  std::remove(path.c_str());
  state.SetLabel(colliding ? "colliding names" : "ordinary names");
}

}  // namespace

BENCHMARK(loadNames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
