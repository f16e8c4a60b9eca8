// Presolve on sparse LP and QP families full of forcing rows, singleton
// columns and doubleton equalities, and on an LP family of duplicate rows and
// substitutable variables: per size the analysis time, the number of
// variables and constraints presolve removed, and the solve time with
// presolve on and off.
//
//   ulmora_presolve_bench [largest n, default 1000000] [lp | qp | sub: only that family]
//
// Each block of six variables a, b, c, d, e, f holds
//   a + b >= 2            a, b in [0, 1]      forcing: both fixed at 1
//   c + 2 d >= 4          c in [0, 1], d >= 0 d a singleton column, substituted out
//   2 e + f = 4           e in [0, 1]         a doubleton: e substituted, f in [2, 4]
//   f[k] + f[k+1] >= 5    between neighbouring blocks (the part left to solve)
// with objective a + b + c + d + e + 3 f, plus sum (f - 3)^2 in the QP family.
//
// The sub family's blocks of five variables a, b, c, d in [0, 10], e free:
//   a + b = 3             a doubleton equality, b substituted by a
//   a + c >= 1, 2a + 2c >= 2   duplicate inequalities: one stays
//   b + c + d >= 2
//   c + d + e = 4         e free: substituted out by the n-ary reduction
//   d + e <= 5
//   c[k] + c[k+1] >= 1    between neighbouring blocks
// with objective a + 2b + 3c + d + e.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ulmora.h"

namespace {

struct Run {
  int rc = 1;
  double obj = 0.0;
  double seconds = 0.0;
  double presolveSeconds = -1.0;
  int preN = -1;
  int preM = -1;
};

int collect(const char* text, void* user) {
  static_cast<std::string*>(user)->append(text);
  return 0;
}

double presolveTime(const std::string& out) {
  const char* key = "Presolve time: ";
  const size_t at = out.find(key);
  return at == std::string::npos ? -1.0 : std::atof(out.c_str() + at + std::strlen(key));
}

// Counts from "Ulmora presolve eliminated %d variables and %d constraints."
void eliminated(const std::string& out, int* vars, int* cons) {
  const size_t at = out.find("Ulmora presolve eliminated ");
  if (at == std::string::npos) return;
  std::sscanf(out.c_str() + at, "Ulmora presolve eliminated %d variable%*[s ]and %d", vars, cons);
}

// A linear model under construction: bounds, constraint triplets and the
// linear objective.
struct LinearModel {
  std::vector<double> lo, up, cLo, cUp;
  std::vector<int> ci, vi;
  std::vector<double> a;
  std::vector<int> ov;
  std::vector<double> oc;
  void term(int i, int j, double v) {
    ci.push_back(i);
    vi.push_back(j);
    a.push_back(v);
  }
};

int load(UM_context* ctx, const LinearModel& lm) {
  const int n = static_cast<int>(lm.lo.size());
  const int m = static_cast<int>(lm.cLo.size());
  int rc = UM_add_vars(ctx, n, nullptr);
  if (rc == 0) rc = UM_set_var_lobnds_all(ctx, lm.lo.data());
  if (rc == 0) rc = UM_set_var_upbnds_all(ctx, lm.up.data());
  if (rc == 0) rc = UM_add_cons(ctx, m, nullptr);
  if (rc == 0) rc = UM_set_con_lobnds_all(ctx, lm.cLo.data());
  if (rc == 0) rc = UM_set_con_upbnds_all(ctx, lm.cUp.data());
  if (rc == 0)
    rc = UM_add_con_linear_struct(ctx, static_cast<int64_t>(lm.a.size()), lm.ci.data(), lm.vi.data(), lm.a.data());
  if (rc == 0) rc = UM_add_obj_linear_struct(ctx, static_cast<int>(lm.ov.size()), lm.ov.data(), lm.oc.data());
  return rc;
}

int build(UM_context* ctx, int blocks, bool qp) {
  const int n = 6 * blocks;
  const int m = 3 * blocks + (blocks - 1);
  LinearModel lm;
  lm.lo.assign(n, 0.0);
  lm.up.assign(n, 1.0);
  for (int k = 0; k < blocks; ++k) {
    lm.up[6 * k + 3] = UM_INFBOUND;  // d
    lm.up[6 * k + 5] = 10.0;         // f
  }
  lm.cLo.assign(m, 0.0);
  lm.cUp.assign(m, UM_INFBOUND);
  for (int k = 0; k < blocks; ++k) {
    const int x = 6 * k;
    const int r = 3 * k;
    lm.cLo[r] = 2.0;
    lm.term(r, x, 1.0);
    lm.term(r, x + 1, 1.0);
    lm.cLo[r + 1] = 4.0;
    lm.term(r + 1, x + 2, 1.0);
    lm.term(r + 1, x + 3, 2.0);
    lm.cLo[r + 2] = 4.0;
    lm.cUp[r + 2] = 4.0;
    lm.term(r + 2, x + 4, 2.0);
    lm.term(r + 2, x + 5, 1.0);
  }
  for (int k = 0; k + 1 < blocks; ++k) {
    const int r = 3 * blocks + k;
    lm.cLo[r] = 5.0;
    lm.term(r, 6 * k + 5, 1.0);
    lm.term(r, 6 * (k + 1) + 5, 1.0);
  }
  lm.ov.resize(n);
  lm.oc.assign(n, 1.0);
  for (int j = 0; j < n; ++j) lm.ov[j] = j;
  for (int k = 0; k < blocks; ++k) lm.oc[6 * k + 5] = qp ? -3.0 : 3.0;
  int rc = load(ctx, lm);
  if (rc == 0 && qp) {
    // (f - 3)^2 = f^2 - 6 f + 9: the linear part is folded into oc above
    // (3 - 6), the constant left out.
    std::vector<int> q;
    std::vector<double> qv(blocks, 1.0);
    for (int k = 0; k < blocks; ++k) q.push_back(6 * k + 5);
    rc = UM_add_obj_quadratic_struct(ctx, blocks, q.data(), q.data(), qv.data());
  }
  return rc;
}

int buildSubstitutions(UM_context* ctx, int blocks) {
  const int n = 5 * blocks;
  const int m = 6 * blocks + (blocks - 1);
  LinearModel lm;
  lm.lo.assign(n, 0.0);
  lm.up.assign(n, 10.0);
  for (int k = 0; k < blocks; ++k) {
    lm.lo[5 * k + 4] = -UM_INFBOUND;
    lm.up[5 * k + 4] = UM_INFBOUND;
  }
  lm.cLo.assign(m, -UM_INFBOUND);
  lm.cUp.assign(m, UM_INFBOUND);
  for (int k = 0; k < blocks; ++k) {
    const int x = 5 * k;
    const int r = 6 * k;
    lm.cLo[r] = lm.cUp[r] = 3.0;
    lm.term(r, x, 1.0);
    lm.term(r, x + 1, 1.0);
    lm.cLo[r + 1] = 1.0;
    lm.term(r + 1, x, 1.0);
    lm.term(r + 1, x + 2, 1.0);
    lm.cLo[r + 2] = 2.0;
    lm.term(r + 2, x, 2.0);
    lm.term(r + 2, x + 2, 2.0);
    lm.cLo[r + 3] = 2.0;
    lm.term(r + 3, x + 1, 1.0);
    lm.term(r + 3, x + 2, 1.0);
    lm.term(r + 3, x + 3, 1.0);
    lm.cLo[r + 4] = lm.cUp[r + 4] = 4.0;
    lm.term(r + 4, x + 2, 1.0);
    lm.term(r + 4, x + 3, 1.0);
    lm.term(r + 4, x + 4, 1.0);
    lm.cUp[r + 5] = 5.0;
    lm.term(r + 5, x + 3, 1.0);
    lm.term(r + 5, x + 4, 1.0);
  }
  for (int k = 0; k + 1 < blocks; ++k) {
    const int r = 6 * blocks + k;
    lm.cLo[r] = 1.0;
    lm.term(r, 5 * k + 2, 1.0);
    lm.term(r, 5 * (k + 1) + 2, 1.0);
  }
  lm.ov.resize(n);
  lm.oc.resize(n);
  const double c[5] = {1.0, 2.0, 3.0, 1.0, 1.0};
  for (int j = 0; j < n; ++j) {
    lm.ov[j] = j;
    lm.oc[j] = c[j % 5];
  }
  return load(ctx, lm);
}

// Variables and constraints of a family's model of the given blocks.
int familyN(char family, int blocks) { return family == 's' ? 5 * blocks : 6 * blocks; }
int familyM(char family, int blocks) { return family == 's' ? 7 * blocks - 1 : 4 * blocks - 1; }
int blockSize(char family) { return family == 's' ? 5 : 6; }

Run solveOnce(int blocks, char family, int presolve) {
  Run r;
  UM_context* ctx = nullptr;
  if (UM_new(&ctx) != 0) return r;
  std::string out;
  UM_set_puts_callback(ctx, collect, &out);
  r.rc = family == 's' ? buildSubstitutions(ctx, blocks) : build(ctx, blocks, family == 'q');
  if (r.rc == 0) {
    UM_set_int_param_by_name(ctx, "algorithm", 1);
    UM_set_int_param_by_name(ctx, "outlev", 1);
    UM_set_int_param_by_name(ctx, "presolve", presolve);
    UM_set_int_param(ctx, 1053, 1);  // presolve_debug: the analysis time
    const auto t0 = std::chrono::steady_clock::now();
    r.rc = UM_solve(ctx);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    int status = 0;
    const int n = familyN(family, blocks);
    const int m = familyM(family, blocks);
    std::vector<double> x(n), lambda(static_cast<size_t>(n) + m);
    UM_get_solution(ctx, &status, &r.obj, x.data(), lambda.data());
    r.presolveSeconds = presolveTime(out);
    int vars = 0, cons = 0;
    eliminated(out, &vars, &cons);
    r.preN = n - vars;
    r.preM = m - cons;
  }
  UM_free(&ctx);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const int largest = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const char* only = argc > 2 ? argv[2] : nullptr;
  std::printf("%-4s %9s %9s %9s %10s %4s %12s %10s %4s %12s %10s %12s\n", "fam", "n", "pre_n", "pre_m",
              "presolve", "rc", "obj (on)", "solve on", "rc", "obj (off)", "solve off", "on / off");
  for (const char* family : {"lp", "qp", "sub"}) {
    if (only != nullptr && std::strcmp(only, family) != 0) continue;
    const char f = family[0] == 'l' ? 'l' : family[0];
    for (int n = 10000; n <= largest; n *= 10) {
      const int blocks = n / blockSize(f);
      const Run on = solveOnce(blocks, f, 1);
      const Run off = solveOnce(blocks, f, 0);
      std::printf("%-4s %9d %9d %9d %9.3fs %4d %12.6e %9.3fs %4d %12.6e %9.3fs %12.3f\n", family, familyN(f, blocks),
                  on.preN, on.preM, on.presolveSeconds, on.rc, on.obj, on.seconds, off.rc, off.obj, off.seconds,
                  off.seconds > 0 ? on.seconds / off.seconds : 0.0);
      std::fflush(stdout);
    }
  }
  return 0;
}
