// Prints the results of the classic mixed-integer methods (branch and bound,
// the hybrid search, mixed-integer SQP) over the mixed-integer fixtures to
// 17 digits, so that two builds can be compared bit for bit (diff the
// outputs) after a change that must not alter any result: per run the
// return code, nodes, sub-solves, objective and a digest of the final x,
// then one digest over everything.
//
//   ulmora_minlp_digest
//
// Runs: the fixture table and a few knapsack and set-partitioning models
// under branch and bound with the most-fractional, pseudo-cost and strong
// rules (rounding on and off, cuts on and off, the feasibility pump and
// diving), the hybrid search with cuts on and off, and mixed-integer SQP.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "models/branching_fixtures.h"
#include "models/mip_fixtures.h"
#include "ulmora.h"

namespace {

// FNV-1a over bytes.
uint64_t digest(const void* p, size_t bytes, uint64_t h = 1469598103934665603ULL) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < bytes; ++i) h = (h ^ b[i]) * 1099511628211ULL;
  return h;
}

uint64_t total = 1469598103934665603ULL;

int quiet(const char*, void*) { return 0; }

struct Setting {
  const char* name;
  int method;  // mip_method
  int rule;    // mip_branchrule
  int rounding;
  int cuts;  // mip_cut_strategy
  int feaspump;
  int diving;
};

void run(const models::MipFixture& f, const Setting& s) {
  UM_context* ctx = nullptr;
  if (UM_new(&ctx) != 0) return;
  UM_set_puts_callback(ctx, quiet, nullptr);
  f.build(ctx);
  UM_set_int_param_by_name(ctx, "mip_method", s.method);
  UM_set_int_param_by_name(ctx, "mip_branchrule", s.rule);
  UM_set_int_param_by_name(ctx, "mip_rounding", s.rounding);
  UM_set_int_param_by_name(ctx, "mip_cut_strategy", s.cuts);
  UM_set_int_param_by_name(ctx, "mip_heuristic_feaspump", s.feaspump);
  UM_set_int_param_by_name(ctx, "mip_heuristic_diving", s.diving);
  const int rc = UM_solve(ctx);
  int n = 0, nodes = 0, solves = 0, status = 0;
  double obj = 0.0;
  UM_get_number_vars(ctx, &n);
  std::vector<double> x(static_cast<size_t>(n));
  UM_get_solution(ctx, &status, &obj, x.data(), nullptr);
  UM_get_mip_number_nodes(ctx, &nodes);
  UM_get_mip_number_solves(ctx, &solves);
  UM_free(&ctx);
  const uint64_t hx = digest(x.data(), x.size() * sizeof(double));
  std::printf("%-28s %-22s rc %5d nodes %6d solves %6d obj %.17g x %016llx\n", f.name, s.name, rc, nodes, solves, obj,
              static_cast<unsigned long long>(hx));
  const int64_t words[] = {rc, nodes, solves, static_cast<int64_t>(hx)};
  total = digest(words, sizeof words, total);
  total = digest(&obj, sizeof obj, total);
}

}  // namespace

int main() {
  std::vector<models::MipFixture> fixtures = models::mip_fixtures();
  for (int n : {30, 50}) fixtures.push_back(models::two_row_knapsack(n, static_cast<uint32_t>(n)));
  fixtures.push_back(models::set_partitioning(4, 7, 23));
  fixtures.push_back(models::set_partitioning(6, 15, 17));
  fixtures.push_back(models::set_partitioning(8, 12, 29));
  fixtures.push_back(models::odd_cycle(9));
  fixtures.push_back(models::odd_cycle(15));
  // mip_method: 2 hybrid, 3 MISQP, 4 classic branch and bound; mip_branchrule:
  // 1 most fractional, 2 pseudo-cost, 3 strong.
  const Setting settings[] = {
      {"bb most-frac", 4, 1, -1, -1, -1, -1},     {"bb pseudocost", 4, 2, -1, -1, -1, -1},
      {"bb strong", 4, 3, -1, -1, -1, -1},        {"bb no rounding no cuts", 4, 1, 0, 0, -1, -1},
      {"bb pump and diving", 4, 2, -1, -1, 1, 1}, {"hybrid", 2, 0, -1, -1, -1, -1},
      {"hybrid no cuts", 2, 0, -1, 0, -1, -1},    {"misqp", 3, 0, -1, -1, -1, -1},
  };
  for (const models::MipFixture& f : fixtures)
    for (const Setting& s : settings) run(f, s);
  std::printf("total %016llx\n", static_cast<unsigned long long>(total));
  return 0;
}
