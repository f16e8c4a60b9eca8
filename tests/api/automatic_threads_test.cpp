// The automatic thread choice gives the factorisation only the processors
// the machine's load leaves free, so its count changes from run to run: the
// answer must not. An optimal control problem large enough for the
// parallel factorisation is solved with one thread, fixed counts and the
// automatic choice, and every run gives the one-thread answer bit for bit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/thread_controls.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace {

// min sum (y - t)^2 + 0.01 u^2 over a g x g grid, L y - u = 0 with the
// five-point Laplacian L, 0 <= u <= 5.
struct Control {
  int g = 0, n = 0, m = 0;
  std::vector<double> xlo, xup, clo, cup;
  std::vector<int> jr, jc;
  std::vector<double> jv;
  std::vector<int> q;
  std::vector<double> qv, lin;
  double target(int k) const { return 1.0 + 0.5 * static_cast<double>((k * 7) % 11) / 11.0; }
  explicit Control(int grid) : g(grid), n(2 * grid * grid), m(grid * grid) {
    const int ng = g * g;
    xlo.assign(n, -1e20);
    xup.assign(n, 1e20);
    for (int k = 0; k < ng; ++k) {
      xlo[ng + k] = 0.0;
      xup[ng + k] = 5.0;
    }
    clo.assign(m, 0.0);
    cup.assign(m, 0.0);
    for (int k = 0; k < ng; ++k) {
      const int i = k / g, j = k % g;
      auto add = [&](int col, double v) {
        jr.push_back(k);
        jc.push_back(col);
        jv.push_back(v);
      };
      add(k, 4.0 * (g + 1) * (g + 1));
      const double off = -1.0 * (g + 1) * (g + 1);
      if (j + 1 < g) add(k + 1, off);
      if (j > 0) add(k - 1, off);
      if (i + 1 < g) add(k + g, off);
      if (i > 0) add(k - g, off);
      add(ng + k, -1.0);
    }
    lin.assign(n, 0.0);
    for (int k = 0; k < ng; ++k) {
      q.push_back(k);
      qv.push_back(1.0);
      lin[k] = -2.0 * target(k);
      q.push_back(ng + k);
      qv.push_back(0.01);
    }
  }
  double constant() const {
    double c = 0.0;
    for (int k = 0; k < g * g; ++k) c += target(k) * target(k);
    return c;
  }
};

struct SolveRun {
  int rc = -1;
  std::vector<double> x, lambda;
  check::Answer ans;
};

// processors > 0 fixes the processor count the context's automatic choice sees.
SolveRun solve(const Control& pb, int numthreads, int processors = 0) {
  SolveRun r;
  UM_context* ctx = nullptr;
  EXPECT_EQ(UM_new(&ctx), 0);
  ulm_test_set_processor_count(ctx, processors);
  EXPECT_EQ(UM_add_vars(ctx, pb.n, nullptr), 0);
  EXPECT_EQ(UM_set_var_lobnds_all(ctx, pb.xlo.data()), 0);
  EXPECT_EQ(UM_set_var_upbnds_all(ctx, pb.xup.data()), 0);
  EXPECT_EQ(UM_add_cons(ctx, pb.m, nullptr), 0);
  EXPECT_EQ(UM_set_con_lobnds_all(ctx, pb.clo.data()), 0);
  EXPECT_EQ(UM_set_con_upbnds_all(ctx, pb.cup.data()), 0);
  EXPECT_EQ(UM_add_con_linear_struct(ctx, static_cast<int64_t>(pb.jr.size()), pb.jr.data(), pb.jc.data(), pb.jv.data()),
            0);
  std::vector<int> all(pb.n);
  for (int i = 0; i < pb.n; ++i) all[i] = i;
  EXPECT_EQ(UM_add_obj_linear_struct(ctx, pb.n, all.data(), pb.lin.data()), 0);
  EXPECT_EQ(UM_add_obj_quadratic_struct(ctx, static_cast<int64_t>(pb.q.size()), pb.q.data(), pb.q.data(), pb.qv.data()),
            0);
  EXPECT_EQ(UM_add_obj_constant(ctx, pb.constant()), 0);
  EXPECT_EQ(UM_set_int_param_by_name(ctx, "outlev", 0), 0);
  EXPECT_EQ(UM_set_int_param_by_name(ctx, "algorithm", 1), 0);
  EXPECT_EQ(UM_set_int_param_by_name(ctx, "numthreads", numthreads), 0);
  r.rc = UM_solve(ctx);
  r.x.assign(pb.n, 0.0);
  r.lambda.assign(pb.n + pb.m, 0.0);
  int status = 0;
  double obj = 0.0;
  EXPECT_EQ(UM_get_solution(ctx, &status, &obj, r.x.data(), r.lambda.data()), 0);
  r.ans = check::readAnswer(ctx, pb.n, pb.m);
  EXPECT_EQ(UM_free(&ctx), 0);
  return r;
}

}  // namespace

TEST(AutomaticThreads, EveryCountGivesTheOneThreadAnswer) {
  const Control pb(110);
  const SolveRun one = solve(pb, 1);
  ASSERT_EQ(one.rc, 0);
  // The independent check: feasible with multipliers that certify the
  // convex problem's optimum.
  std::vector<check::QuadTerm> quad;
  for (size_t t = 0; t < pb.q.size(); ++t) quad.push_back({0, pb.q[t], pb.q[t], pb.qv[t]});
  std::vector<check::Entry> rows;
  for (size_t t = 0; t < pb.jr.size(); ++t) rows.push_back({pb.jr[t], pb.jc[t], pb.jv[t]});
  const check::Problem model = check::fromTerms(pb.n, pb.xlo, pb.xup, pb.clo, pb.cup, pb.constant(), pb.lin, quad, rows,
                                                {});
  EXPECT_TRUE(check::answerIsRight(model, one.ans));
  const struct {
    const char* name;
    int numthreads;
    int processors;  // a fixed processor count for the automatic choice, 0 the machine's
  } cases[] = {{"three threads", 3, 0}, {"automatic, the machine's load", -1, 0}, {"automatic, 8 processors", -1, 8}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const SolveRun r = solve(pb, tc.numthreads, tc.processors);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(std::memcmp(r.x.data(), one.x.data(), r.x.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(r.lambda.data(), one.lambda.data(), r.lambda.size() * sizeof(double)), 0);
  }
}
