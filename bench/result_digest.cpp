// Prints the results of a fixed set of solves to 17 digits, so that two
// builds can be compared bit for bit (diff the outputs) after a change that
// must not alter any result, such as a memory saving: per run the return
// code, iterations, objective and a digest of the final x and multipliers,
// then one digest over everything.
//
//   ulmora_result_digest [sizes of the scalable families, default 1000 30000]
//
// Runs: the classic model table under the auto, direct, CG, direct with
// L-BFGS, active-set and SQP algorithms, then under the direct algorithm
// with each barrier-parameter rule and with the warm-start strategy, and the
// scalable families of the benchmarks (bench_problems.h) under the interior
// point.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_problems.h"
#include "models/model_table.h"
#include "table_solve.h"
#include "ulmora.h"

namespace {

// FNV-1a over bytes.
uint64_t digest(const void* p, size_t bytes, uint64_t h = 1469598103934665603ULL) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < bytes; ++i) h = (h ^ b[i]) * 1099511628211ULL;
  return h;
}
uint64_t digest(const std::vector<double>& v) { return digest(v.data(), v.size() * sizeof(double)); }

uint64_t total = 1469598103934665603ULL;

void report(const std::string& name, int rc, int iters, double obj, const std::vector<double>& x,
            const std::vector<double>& lambda) {
  const uint64_t hx = digest(x), hl = digest(lambda);
  std::printf("%-36s rc %5d iters %5d obj %.17g x %016llx lambda %016llx\n", name.c_str(), rc, iters, obj,
              static_cast<unsigned long long>(hx), static_cast<unsigned long long>(hl));
  const int64_t words[] = {rc, iters, 0, static_cast<int64_t>(hx), static_cast<int64_t>(hl)};
  total = digest(words, sizeof words, total);
  total = digest(&obj, sizeof obj, total);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int a = 1; a < argc; ++a) sizes.push_back(std::atoi(argv[a]));
  if (sizes.empty()) sizes = {1000, 30000};
  const struct {
    const char* name;
    int algorithm;
    int hessopt;
  } settings[] = {{"auto", 0, 0}, {"direct", 1, 0}, {"cg", 2, 0}, {"lbfgs", 1, 6}, {"active", 3, 0}, {"sqp", 4, 0}};
  const std::vector<models::Model> table = models::modelTable();
  for (const auto& st : settings)
    for (const models::Model& md : table) {
      if (st.hessopt != 0 && (!md.hasCallback() || md.isLsq())) continue;
      TableSolve r;
      if (!solveTableModel(md, st.algorithm, st.hessopt, r)) return 1;
      report(std::string(st.name) + " " + md.name, r.code, r.iters, r.obj, r.x, r.lambda);
    }
  // The direct step under each barrier-parameter rule, and with the
  // warm-start strategy: the correctors and the centring search.
  for (int rule = 1; rule <= 8; ++rule)
    for (const models::Model& md : table) {
      TableSolve r;
      const std::vector<std::pair<const char*, int>> more =
          rule <= 7 ? std::vector<std::pair<const char*, int>>{{"bar_murule", rule}}
                    : std::vector<std::pair<const char*, int>>{{"strat_warm_start", 1}};
      if (!solveTableModel(md, 1, 0, r, more)) return 1;
      report((rule <= 7 ? "murule" + std::to_string(rule) : std::string("warmstart")) + " " + md.name, r.code, r.iters,
             r.obj, r.x, r.lambda);
    }
  const struct {
    const char* name;
    Builder build;
  } families[] = {{"banded", buildBanded}, {"qp", buildQp}, {"pde", buildPde}, {"transp", buildTransportLp}};
  for (const auto& fam : families)
    for (const int n0 : sizes) {
      UM_context* ctx = nullptr;
      if (UM_new(&ctx) != 0) return 1;
      int n = n0;
      std::vector<int> h1, h2;
      int rc = fam.build(ctx, n, h1, h2);
      rc |= UM_set_int_param_by_name(ctx, "outlev", 0);
      rc |= UM_set_int_param_by_name(ctx, "algorithm", 1);
      if (rc != 0) return 1;
      const int code = UM_solve(ctx);
      int status = 0, it = 0, m = 0;
      UM_get_number_cons(ctx, &m);
      double obj = 0.0;
      std::vector<double> x(n), lambda(n + m);
      UM_get_solution(ctx, &status, &obj, x.data(), lambda.data());
      UM_get_number_iters(ctx, &it);
      UM_free(&ctx);
      report(std::string(fam.name) + " " + std::to_string(n), code, it, obj, x, lambda);
    }
  std::printf("digest %016llx\n", static_cast<unsigned long long>(total));
  return 0;
}
