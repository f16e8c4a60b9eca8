// Models with L2-norm constraints solved end to end through UM_solve, once
// with cone handling on (the conic barrier) and once off (the norm written as
// a smooth quadratic constraint); both roads must reach the optimum that the
// test computes by its own means, and agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/tolerance.h"
#include "ulmora.h"

namespace {

const double kInf = 1e30;

struct Printed {
  std::string text;
  static int callback(const char* s, void* user) {
    static_cast<Printed*>(user)->text += s;
    return 0;
  }
  bool has(const std::string& s) const { return text.find(s) != std::string::npos; }
};

struct Solved {
  int rc = 1;
  double obj = 0.0;
  double optError = 1.0;
  std::vector<double> x, lambdaCon, lambdaVar;
};

// A context with output captured; build() adds the model.
struct ConeModel {
  UM_context* ctx = nullptr;
  Printed out;
  explicit ConeModel(const std::function<void(UM_context*)>& build) {
    EXPECT_EQ(UM_new(&ctx), 0);
    EXPECT_EQ(UM_set_puts_callback(ctx, &Printed::callback, &out), 0);
    build(ctx);
  }
  ~ConeModel() { UM_free(&ctx); }
  ConeModel(const ConeModel&) = delete;
  ConeModel& operator=(const ConeModel&) = delete;

  Solved solve(int conic) {
    Solved s;
    EXPECT_EQ(UM_set_int_param_by_name(ctx, "bar_conic_enable", conic), 0);
    // Tight enough that both roads pin the point, not only the objective.
    EXPECT_EQ(UM_set_double_param_by_name(ctx, "opttol", 1e-9), 0);
    s.rc = UM_solve(ctx);
    int n = 0, m = 0;
    UM_get_number_vars(ctx, &n);
    UM_get_number_cons(ctx, &m);
    s.x.assign(static_cast<size_t>(n), 0.0);
    s.lambdaCon.assign(static_cast<size_t>(m), 0.0);
    s.lambdaVar.assign(static_cast<size_t>(n), 0.0);
    UM_get_obj_value(ctx, &s.obj);
    UM_get_abs_opt_error(ctx, &s.optError);
    UM_get_var_primal_values_all(ctx, s.x.data());
    if (m > 0) UM_get_con_dual_values_all(ctx, s.lambdaCon.data());
    UM_get_var_dual_values_all(ctx, s.lambdaVar.data());
    return s;
  }
};

// Adds  sum_k lin[k] x[linVar[k]] + || A x + b ||  <= up  as a new constraint.
int addNormCon(UM_context* ctx, const std::vector<int>& linVar, const std::vector<double>& lin,
               const std::vector<std::vector<double>>& A, const std::vector<int>& cols, const std::vector<double>& b,
               double up) {
  int c = -1;
  EXPECT_EQ(UM_add_cons(ctx, 1, &c), 0);
  EXPECT_EQ(UM_set_con_upbnd(ctx, c, up), 0);
  for (size_t k = 0; k < linVar.size(); ++k) EXPECT_EQ(UM_add_con_linear_term(ctx, c, linVar[k], lin[k]), 0);
  std::vector<int> rows, vars;
  std::vector<double> coefs;
  for (size_t r = 0; r < A.size(); ++r)
    for (size_t j = 0; j < A[r].size(); ++j)
      if (A[r][j] != 0.0) {
        rows.push_back(static_cast<int>(r));
        vars.push_back(cols[j]);
        coefs.push_back(A[r][j]);
      }
  EXPECT_EQ(UM_add_con_L2norm(ctx, c, static_cast<int>(A.size()), static_cast<int64_t>(coefs.size()), rows.data(),
                              vars.data(), coefs.data(), b.data()),
            0);
  return c;
}

void expectAgree(const Solved& on, const Solved& off, double tol) {
  EXPECT_TRUE(near(on.obj, off.obj, tol, tol)) << on.obj << " vs " << off.obj;
  for (size_t j = 0; j < on.x.size(); ++j) EXPECT_TRUE(near(on.x[j], off.x[j], 1e-4, 1e-4)) << "x" << j;
}

// ---- least-squares residual --------------------------------------------------------

// min t  s.t.  ||A x - b|| <= t: the optimum is the least-squares residual.
TEST(ConeSolve, NormOfResidualReachesTheLeastSquaresResidual) {
  const std::vector<std::vector<double>> A = {{1.0, 2.0}, {3.0, 4.0}, {5.0, 7.0}};
  const std::vector<double> b = {1.0, 2.0, 2.0};
  // Independent answer: normal equations A'A x = A'b by Cramer's rule.
  double g[2][2] = {}, r[2] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) {
      r[j] += A[i][j] * b[i];
      for (int k = 0; k < 2; ++k) g[j][k] += A[i][j] * A[i][k];
    }
  const double det = g[0][0] * g[1][1] - g[0][1] * g[1][0];
  const double xs[2] = {(r[0] * g[1][1] - g[0][1] * r[1]) / det, (g[0][0] * r[1] - g[1][0] * r[0]) / det};
  double res2 = 0.0;
  for (int i = 0; i < 3; ++i) {
    const double e = A[i][0] * xs[0] + A[i][1] * xs[1] - b[i];
    res2 += e * e;
  }
  const double tStar = std::sqrt(res2);
  ASSERT_GT(tStar, 0.1);  // a residual away from the cone's apex

  auto build = [&](UM_context* ctx) {
    EXPECT_EQ(UM_add_vars(ctx, 3, nullptr), 0);  // x0, x1, t
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(UM_set_var_lobnd(ctx, j, -kInf), 0);
      EXPECT_EQ(UM_set_var_upbnd(ctx, j, kInf), 0);
    }
    EXPECT_EQ(UM_add_obj_linear_term(ctx, 2, 1.0), 0);
    const std::vector<double> minusB = {-b[0], -b[1], -b[2]};
    addNormCon(ctx, {2}, {-1.0}, A, {0, 1}, minusB, 0.0);
  };
  Solved res[2];
  for (int conic : {1, 0}) {
    SCOPED_TRACE(conic == 1 ? "cones on" : "cones off");
    ConeModel m(build);
    Solved s = m.solve(conic);
    ASSERT_EQ(s.rc, 0) << m.out.text;
    EXPECT_TRUE(near(s.obj, tStar, 1e-6, 1e-6)) << s.obj << " vs " << tStar;
    EXPECT_TRUE(near(s.x[0], xs[0], 1e-5, 1e-5));
    EXPECT_TRUE(near(s.x[1], xs[1], 1e-5, 1e-5));
    EXPECT_LE(s.optError, 1e-6);
    // Stationarity in t: 1 - lambda = 0 (the norm row is active).
    EXPECT_TRUE(near(s.lambdaCon[0], 1.0, 1e-5, 0.0)) << s.lambdaCon[0];
    res[conic] = s;
  }
  expectAgree(res[1], res[0], 1e-6);
}

}  // namespace
