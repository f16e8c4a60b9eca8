// Models with L2-norm constraints solved end to end through UM_solve, once
// with cone handling on (the conic barrier) and once off (the norm written as
// a smooth quadratic constraint); both roads must reach the optimum that the
// test computes by its own means, and agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/solution_check.h"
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
  check::Answer ans;  // the same answer for the independent check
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
    // Tight enough that both roads pin the point, not only the objective: the
    // cone road measures complementarity by s'z, which fixes the point only
    // to about sqrt(opttol) where the optimum is not unique to first order.
    EXPECT_EQ(UM_set_double_param_by_name(ctx, "opttol", 1e-8), 0);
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
    s.ans = check::readAnswer(ctx, n, m);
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

// A norm row  sum_k lin[k] x[linVar[k]] + || A x[cols] + b ||  <= up.
struct NormRow {
  std::vector<int> linVar;
  std::vector<double> lin;
  std::vector<std::vector<double>> A;
  std::vector<int> cols;
  std::vector<double> b;
  double up;
};

int addNormCon(UM_context* ctx, const NormRow& r) { return addNormCon(ctx, r.linVar, r.lin, r.A, r.cols, r.b, r.up); }

// The model for the independent check: pb (its linear and quadratic data)
// with the norm rows after its own rows. At the apex the norm takes the
// subgradient 0.
check::Problem withNormRows(check::Problem pb, std::vector<NormRow> rows) {
  const int m0 = pb.m;
  for (const NormRow& r : rows) {
    pb.clo.push_back(-check::kInf);
    pb.cup.push_back(r.up);
  }
  pb.m += static_cast<int>(rows.size());
  const auto norm = std::make_shared<std::vector<NormRow>>(std::move(rows));
  const auto residual = [](const NormRow& r, const double* x) {
    std::vector<double> v(r.b);
    for (size_t i = 0; i < r.A.size(); ++i)
      for (size_t j = 0; j < r.cols.size(); ++j) v[i] += r.A[i][j] * x[r.cols[j]];
    return v;
  };
  const auto values = pb.values;
  pb.values = [values, norm, residual, m0](const double* x, double* f, double* c) {
    values(x, f, c);
    for (size_t k = 0; k < norm->size(); ++k) {
      const NormRow& r = (*norm)[k];
      double v = 0.0;
      for (double e : residual(r, x)) v += e * e;
      v = std::sqrt(v);
      for (size_t l = 0; l < r.linVar.size(); ++l) v += r.lin[l] * x[r.linVar[l]];
      c[m0 + k] = v;
    }
  };
  const auto derivatives = pb.derivatives;
  pb.derivatives = [derivatives, norm, residual, m0](const double* x, double* g, std::vector<check::Entry>* jac) {
    derivatives(x, g, jac);
    for (size_t k = 0; k < norm->size(); ++k) {
      const NormRow& r = (*norm)[k];
      const int row = m0 + static_cast<int>(k);
      const std::vector<double> v = residual(r, x);
      double nrm = 0.0;
      for (double e : v) nrm += e * e;
      nrm = std::sqrt(nrm);
      for (size_t l = 0; l < r.linVar.size(); ++l) jac->push_back({row, r.linVar[l], r.lin[l]});
      if (nrm == 0.0) continue;
      for (size_t j = 0; j < r.cols.size(); ++j) {
        double d = 0.0;
        for (size_t i = 0; i < r.A.size(); ++i) d += r.A[i][j] * v[i];
        jac->push_back({row, r.cols[j], d / nrm});
      }
    }
  };
  return pb;
}

// Variables [lo, up] (beyond 1e20: none) and a linear objective, no rows.
check::Problem linearObjective(std::vector<double> lo, std::vector<double> up, std::vector<double> cost,
                               bool maximise = false) {
  const int n = static_cast<int>(cost.size());
  return check::fromTerms(n, std::move(lo), std::move(up), {}, {}, 0.0, std::move(cost), {}, {}, {}, maximise);
}

// Known fault of the cone road (bar_conic_enable 1): its stop test holds on
// the conic form, but the point it returns meets the user's stationarity only
// to about sqrt(opttol): at opttol 1e-8 the Lagrangian gradient of the norm
// rows' variables is 2e-6 to 4e-4 (the quadratic road's is below 1e-6). The
// point, the values and the objective pass; the full check must fail until
// the cause is mended, so that the fix shows.
const char* const kConeRoadStationarity =
    "the cone road's point meets the user's stationarity only to about sqrt(opttol)";

// The answer against pb at fstar by the independent check, or a known
// fault of its multipliers.
void expectOptimal(const check::Problem& pb, const Solved& s, double fstar, double rtol,
                   const char* knownFault = nullptr) {
  if (knownFault == nullptr) {
    EXPECT_TRUE(check::answerIsOptimal(pb, s.ans, fstar, rtol));
  } else {
    EXPECT_TRUE(check::multipliersKnownWrong(pb, s.ans, fstar, rtol)) << "known fault: " << knownFault;
  }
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

  const NormRow fit{{2}, {-1.0}, A, {0, 1}, {-b[0], -b[1], -b[2]}, 0.0};
  auto build = [&](UM_context* ctx) {
    EXPECT_EQ(UM_add_vars(ctx, 3, nullptr), 0);  // x0, x1, t
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(UM_set_var_lobnd(ctx, j, -kInf), 0);
      EXPECT_EQ(UM_set_var_upbnd(ctx, j, kInf), 0);
    }
    EXPECT_EQ(UM_add_obj_linear_term(ctx, 2, 1.0), 0);
    addNormCon(ctx, fit);
  };
  const check::Problem pb = withNormRows(linearObjective({}, {}, {0.0, 0.0, 1.0}), {fit});
  Solved res[2];
  for (int conic : {1, 0}) {
    SCOPED_TRACE(conic == 1 ? "cones on" : "cones off");
    ConeModel m(build);
    Solved s = m.solve(conic);
    ASSERT_EQ(s.rc, 0) << m.out.text;
    expectOptimal(pb, s, tStar, 1e-6, conic == 1 ? kConeRoadStationarity : nullptr);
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

// min t s.t. ||(x0 + x1 - 1, x0 - x1 - 1, x0 - 2)|| <= t: A'A = diag(3, 2),
// A'b = (4, 0), so x = (4/3, 0) and the residual (1, 1, -2)/3 has norm
// sqrt(6)/3.
const NormRow kSmallFit{{2}, {-1.0}, {{1.0, 1.0}, {1.0, -1.0}, {1.0, 0.0}}, {0, 1}, {-1.0, -1.0, -2.0}, 0.0};
void buildSmallFit(UM_context* ctx) {
  EXPECT_EQ(UM_add_vars(ctx, 3, nullptr), 0);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(UM_set_var_lobnd(ctx, j, -kInf), 0);
  EXPECT_EQ(UM_add_obj_linear_term(ctx, 2, 1.0), 0);
  addNormCon(ctx, kSmallFit);
}
check::Problem smallFit() { return withNormRows(linearObjective({}, {}, {0.0, 0.0, 1.0}), {kSmallFit}); }

// Without the direct method and exact Hessians the norm always goes the
// quadratic road, whatever bar_conic_enable says; its added variables need
// their own Hessian diagonal under every Hessian option.
TEST(ConeSolve, NormRowSolvesUnderOtherAlgorithmsAndHessianOptions) {
  struct Case {
    const char* name;
    int algorithm, hessopt;
  } cases[] = {{"BFGS", 1, 2}, {"SR1", 1, 3}, {"finite-difference products", 1, 4}, {"L-BFGS", 1, 6}, {"CG", 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConeModel m(buildSmallFit);
    EXPECT_EQ(UM_set_int_param_by_name(m.ctx, "algorithm", c.algorithm), 0);
    EXPECT_EQ(UM_set_int_param_by_name(m.ctx, "hessopt", c.hessopt), 0);
    Solved s = m.solve(1);
    ASSERT_EQ(s.rc, 0) << m.out.text;
    expectOptimal(smallFit(), s, std::sqrt(6.0) / 3.0, 1e-6);
    EXPECT_TRUE(near(s.obj, std::sqrt(6.0) / 3.0, 1e-6, 1e-6)) << s.obj;
    EXPECT_TRUE(near(s.x[0], 4.0 / 3.0, 1e-5, 0.0)) << s.x[0];
    EXPECT_TRUE(near(s.x[1], 0.0, 1e-5, 0.0)) << s.x[1];
  }
}

// One context solved on alternating roads: each run releases its cone tables
// or added variables and restores the row codes, so the next one starts clean.
TEST(ConeSolve, AlternatingRoadsOnOneContext) {
  ConeModel m(buildSmallFit);
  for (int conic : {1, 0, 1, 0}) {
    SCOPED_TRACE(conic == 1 ? "cones on" : "cones off");
    const Solved s = m.solve(conic);
    ASSERT_EQ(s.rc, 0) << m.out.text;
    expectOptimal(smallFit(), s, std::sqrt(6.0) / 3.0, 1e-7, conic == 1 ? kConeRoadStationarity : nullptr);
    EXPECT_TRUE(near(s.obj, std::sqrt(6.0) / 3.0, 1e-7, 1e-7)) << s.obj;
  }
}

// ---- robust LP with ellipsoidal uncertainty -------------------------------------------

// min -3 x0 - 2 x1  s.t.  a_i'x + rho_i ||P_i x|| <= b_i (i = 0, 1), x >= 0.
struct RobustRow {
  double a[2];
  double rho;
  double P[2][2];
  double b;
};
const RobustRow kRobust[2] = {{{1.0, 1.0}, 0.5, {{1.0, 0.0}, {0.0, 1.0}}, 4.0},
                              {{2.0, 0.5}, 0.3, {{1.0, 0.0}, {0.0, 2.0}}, 5.0}};
const double kRobustCost[2] = {-3.0, -2.0};

// Along a direction d >= 0 of the quadrant the feasible set ends where the
// first robust row binds; the optimum lies on that frontier, so a search
// over the angle finds it.
double robustFrontierObjective(double theta, double* x) {
  const double d[2] = {std::cos(theta), std::sin(theta)};
  double r = 1e300;
  for (const RobustRow& row : kRobust) {
    const double pd0 = row.P[0][0] * d[0] + row.P[0][1] * d[1], pd1 = row.P[1][0] * d[0] + row.P[1][1] * d[1];
    const double denom = row.a[0] * d[0] + row.a[1] * d[1] + row.rho * std::hypot(pd0, pd1);
    r = std::min(r, row.b / denom);
  }
  x[0] = r * d[0];
  x[1] = r * d[1];
  return kRobustCost[0] * x[0] + kRobustCost[1] * x[1];
}

TEST(ConeSolve, RobustLpReachesTheOptimumOfAnAngleSearch) {
  // Independent answer: a grid over the angle, then golden-section search.
  const double pi = std::acos(-1.0);
  double x[2];
  double bestT = 0.0, bestF = 1e300;
  for (int k = 0; k <= 2000; ++k) {
    const double t = 0.5 * pi * k / 2000.0;
    const double f = robustFrontierObjective(t, x);
    if (f < bestF) bestF = f, bestT = t;
  }
  double lo = std::max(0.0, bestT - 0.5 * pi / 2000.0), hi = std::min(0.5 * pi, bestT + 0.5 * pi / 2000.0);
  const double g = 0.5 * (std::sqrt(5.0) - 1.0);
  for (int it = 0; it < 200; ++it) {
    const double t1 = hi - g * (hi - lo), t2 = lo + g * (hi - lo);
    if (robustFrontierObjective(t1, x) < robustFrontierObjective(t2, x))
      hi = t2;
    else
      lo = t1;
  }
  double xStar[2];
  const double fStar = robustFrontierObjective(0.5 * (lo + hi), xStar);

  std::vector<NormRow> rows;
  for (const RobustRow& row : kRobust)
    rows.push_back({{0, 1},
                    {row.a[0], row.a[1]},
                    {{row.rho * row.P[0][0], row.rho * row.P[0][1]}, {row.rho * row.P[1][0], row.rho * row.P[1][1]}},
                    {0, 1},
                    {0.0, 0.0},
                    row.b});
  auto build = [&](UM_context* ctx) {
    EXPECT_EQ(UM_add_vars(ctx, 2, nullptr), 0);
    for (int j = 0; j < 2; ++j) {
      EXPECT_EQ(UM_set_var_lobnd(ctx, j, 0.0), 0);
      EXPECT_EQ(UM_add_obj_linear_term(ctx, j, kRobustCost[j]), 0);
    }
    for (const NormRow& row : rows) addNormCon(ctx, row);
  };
  const check::Problem pb = withNormRows(linearObjective({0.0, 0.0}, {}, {kRobustCost[0], kRobustCost[1]}), rows);
  Solved res[2];
  for (int conic : {1, 0}) {
    SCOPED_TRACE(conic == 1 ? "cones on" : "cones off");
    ConeModel m(build);
    Solved s = m.solve(conic);
    ASSERT_EQ(s.rc, 0) << m.out.text;
    expectOptimal(pb, s, fStar, 1e-6);
    EXPECT_TRUE(near(s.obj, fStar, 1e-6, 1e-6)) << s.obj << " vs " << fStar;
    EXPECT_LE(s.optError, 1e-6);
    // KKT in the user's problem: c + sum_i lambda_i grad g_i + lambda_x = 0,
    // with the multipliers of active upper-bounded rows >= 0.
    for (int j = 0; j < 2; ++j) {
      double r = kRobustCost[j] + s.lambdaVar[j];
      for (int i = 0; i < 2; ++i) {
        const RobustRow& row = kRobust[i];
        const double q0 = row.P[0][0] * s.x[0] + row.P[0][1] * s.x[1], q1 = row.P[1][0] * s.x[0] + row.P[1][1] * s.x[1];
        const double nrm = std::hypot(q0, q1);
        r += s.lambdaCon[i] * (row.a[j] + row.rho * (row.P[0][j] * q0 + row.P[1][j] * q1) / nrm);
      }
      EXPECT_TRUE(near(r, 0.0, 1e-5, 0.0)) << "stationarity of x" << j << ": " << r;
    }
    for (int i = 0; i < 2; ++i) EXPECT_GE(s.lambdaCon[i], -1e-8);
    res[conic] = s;
  }
  expectAgree(res[1], res[0], 1e-6);
}

// ---- Markowitz portfolio with a risk cone ----------------------------------------------

// max mu'w  s.t.  ||L'w|| <= sigma, sum w = 1, w >= 0 (5 assets).
const double kMu[5] = {0.05, 0.10, 0.12, 0.02, 0.15};
const double kL[5][5] = {{0.10, 0, 0, 0, 0},
                         {0.02, 0.12, 0, 0, 0},
                         {0.01, 0.03, 0.15, 0, 0},
                         {0.00, 0.01, 0.02, 0.08, 0},
                         {0.03, 0.02, 0.04, 0.01, 0.25}};
const double kSigma = 0.09;

// Solves the small dense system A y = b by Gaussian elimination with
// partial pivoting; false when singular.
bool denseSolve(std::vector<std::vector<double>> A, std::vector<double> b, std::vector<double>& y) {
  const size_t n = b.size();
  for (size_t k = 0; k < n; ++k) {
    size_t p = k;
    for (size_t i = k + 1; i < n; ++i)
      if (std::fabs(A[i][k]) > std::fabs(A[p][k])) p = i;
    if (std::fabs(A[p][k]) < 1e-14) return false;
    std::swap(A[k], A[p]);
    std::swap(b[k], b[p]);
    for (size_t i = k + 1; i < n; ++i) {
      const double f = A[i][k] / A[k][k];
      for (size_t j = k; j < n; ++j) A[i][j] -= f * A[k][j];
      b[i] -= f * b[k];
    }
  }
  y.assign(n, 0.0);
  for (size_t k = n; k-- > 0;) {
    double t = b[k];
    for (size_t j = k + 1; j < n; ++j) t -= A[k][j] * y[j];
    y[k] = t / A[k][k];
  }
  return true;
}

// The KKT point by enumeration of supports: on a support S with the risk
// row active, w_S = Sigma_SS^-1 (mu_S - nu 1) / (2 eta) with nu from a
// quadratic; the point is kept when w >= 0 and the assets off S have
// nonpositive reduced returns. Returns the best such mu'w.
double markowitzByKkt(std::vector<double>& wStar) {
  double Sigma[5][5];
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) {
      Sigma[i][j] = 0.0;
      for (int k = 0; k < 5; ++k) Sigma[i][j] += kL[i][k] * kL[j][k];
    }
  double best = -1e300;
  for (int mask = 1; mask < 32; ++mask) {
    std::vector<int> S;
    for (int j = 0; j < 5; ++j)
      if (mask & (1 << j)) S.push_back(j);
    const size_t k = S.size();
    std::vector<std::vector<double>> A(k, std::vector<double>(k));
    for (size_t i = 0; i < k; ++i)
      for (size_t j = 0; j < k; ++j) A[i][j] = Sigma[S[i]][S[j]];
    std::vector<double> one(k, 1.0), mu(k), s1, sm;
    for (size_t i = 0; i < k; ++i) mu[i] = kMu[S[i]];
    if (!denseSolve(A, one, s1) || !denseSolve(A, mu, sm)) continue;
    double a = 0, b = 0, c = 0;
    for (size_t i = 0; i < k; ++i) a += s1[i], b += sm[i], c += mu[i] * sm[i];
    // c - 2 nu b + nu^2 a = sigma^2 (b - nu a)^2.
    const double s2 = kSigma * kSigma;
    const double qa = a - s2 * a * a, qb = -2.0 * b + 2.0 * s2 * a * b, qc = c - s2 * b * b;
    std::vector<double> roots;
    if (std::fabs(qa) < 1e-14) {
      roots.push_back(-qc / qb);
    } else {
      const double disc = qb * qb - 4.0 * qa * qc;
      if (disc < 0.0) continue;
      roots.push_back((-qb + std::sqrt(disc)) / (2.0 * qa));
      roots.push_back((-qb - std::sqrt(disc)) / (2.0 * qa));
    }
    for (double nu : roots) {
      const double twoEta = b - nu * a;
      if (!(twoEta > 0.0)) continue;
      std::vector<double> w(5, 0.0);
      bool ok = true;
      for (size_t i = 0; i < k; ++i) {
        w[S[i]] = (sm[i] - nu * s1[i]) / twoEta;
        ok = ok && w[S[i]] >= -1e-12;
      }
      for (int j = 0; j < 5 && ok; ++j) {
        if (mask & (1 << j)) continue;
        double sw = 0.0;
        for (int l = 0; l < 5; ++l) sw += Sigma[j][l] * w[l];
        ok = kMu[j] - twoEta * sw - nu <= 1e-12;
      }
      // A support too small to meet both rows gives a spurious root.
      double risk = 0.0, sum = 0.0;
      for (int i = 0; i < 5; ++i) {
        sum += w[i];
        for (int j = 0; j < 5; ++j) risk += w[i] * Sigma[i][j] * w[j];
      }
      ok = ok && std::fabs(risk - kSigma * kSigma) < 1e-12 && std::fabs(sum - 1.0) < 1e-12;
      double ret = 0.0;
      for (int j = 0; j < 5; ++j) ret += kMu[j] * w[j];
      if (ok && ret > best) {
        best = ret;
        wStar = w;
      }
    }
  }
  return best;
}

TEST(ConeSolve, MarkowitzPortfolioReachesTheKktOptimum) {
  std::vector<double> wStar;
  const double retStar = markowitzByKkt(wStar);
  ASSERT_GT(retStar, 0.0);
  int zeros = 0;  // the risk limit must bind and some assets stay out
  for (double w : wStar) zeros += w < 1e-9;
  ASSERT_GT(zeros, 0);

  // Row r of L'w is sum_j L[j][r] w_j.
  std::vector<std::vector<double>> Lt(5, std::vector<double>(5));
  for (int r = 0; r < 5; ++r)
    for (int j = 0; j < 5; ++j) Lt[r][j] = kL[j][r];
  const NormRow risk{{}, {}, Lt, {0, 1, 2, 3, 4}, std::vector<double>(5, 0.0), kSigma};
  auto build = [&](UM_context* ctx) {
    EXPECT_EQ(UM_add_vars(ctx, 5, nullptr), 0);
    EXPECT_EQ(UM_set_obj_goal(ctx, 1), 0);
    int budget = -1;
    EXPECT_EQ(UM_add_cons(ctx, 1, &budget), 0);
    EXPECT_EQ(UM_set_con_eqbnd(ctx, budget, 1.0), 0);
    for (int j = 0; j < 5; ++j) {
      EXPECT_EQ(UM_set_var_lobnd(ctx, j, 0.0), 0);
      EXPECT_EQ(UM_add_obj_linear_term(ctx, j, kMu[j]), 0);
      EXPECT_EQ(UM_add_con_linear_term(ctx, budget, j, 1.0), 0);
    }
    addNormCon(ctx, risk);
  };
  const check::Problem pb =
      withNormRows(check::fromTerms(5, std::vector<double>(5, 0.0), {}, {1.0}, {1.0}, 0.0,
                                    std::vector<double>(kMu, kMu + 5), {},
                                    {{0, 0, 1.0}, {0, 1, 1.0}, {0, 2, 1.0}, {0, 3, 1.0}, {0, 4, 1.0}}, {}, true),
                   {risk});
  Solved res[2];
  for (int conic : {1, 0}) {
    SCOPED_TRACE(conic == 1 ? "cones on" : "cones off");
    ConeModel m(build);
    Solved s = m.solve(conic);
    ASSERT_EQ(s.rc, 0) << m.out.text;
    expectOptimal(pb, s, retStar, 1e-6);
    EXPECT_TRUE(near(s.obj, retStar, 1e-7, 1e-6)) << s.obj << " vs " << retStar;
    for (int j = 0; j < 5; ++j) EXPECT_TRUE(near(s.x[j], wStar[j], 1e-4, 0.0)) << "w" << j;
    EXPECT_LE(s.optError, 1e-6);
    // KKT in the user's problem (gradient of the objective as posed):
    // mu + lambda_budget 1 + lambda_risk L L'w / ||L'w|| + lambda_w = 0.
    double Ltw[5] = {};
    for (int r = 0; r < 5; ++r)
      for (int j = 0; j < 5; ++j) Ltw[r] += kL[j][r] * s.x[j];
    double nrm2 = 0.0;
    for (double v : Ltw) nrm2 += v * v;
    const double nrm = std::sqrt(nrm2);
    EXPECT_TRUE(near(nrm, kSigma, 1e-7, 0.0));
    for (int j = 0; j < 5; ++j) {
      double grad = 0.0;
      for (int r = 0; r < 5; ++r) grad += kL[j][r] * Ltw[r] / nrm;
      const double r = kMu[j] + s.lambdaCon[0] + s.lambdaCon[1] * grad + s.lambdaVar[j];
      EXPECT_TRUE(near(r, 0.0, 1e-5, 0.0)) << "stationarity of w" << j << ": " << r;
    }
    res[conic] = s;
  }
  expectAgree(res[1], res[0], 1e-6);
}

// ---- quadratic rows of the cone pattern ----------------------------------------------

// min t  s.t.  x0^2 + x1^2 - t^2 <= 0, x0 + 2 x1 >= 5, t >= 0: the distance
// from the origin to the line, sqrt(5), at x = (1, 2).
TEST(ConeSolve, QuadraticConeRowSolvesOnBothRoads) {
  const check::Problem pb = check::fromTerms(3, {-kInf, -kInf, 0.0}, {}, {-kInf, 5.0}, {0.0, kInf}, 0.0,
                                             {0.0, 0.0, 1.0}, {}, {{1, 0, 1.0}, {1, 1, 2.0}},
                                             {{0, 0, 0, 1.0}, {0, 1, 1, 1.0}, {0, 2, 2, -1.0}});
  auto build = [](UM_context* ctx) {
    EXPECT_EQ(UM_add_vars(ctx, 3, nullptr), 0);
    EXPECT_EQ(UM_set_var_lobnd(ctx, 0, -kInf), 0);
    EXPECT_EQ(UM_set_var_lobnd(ctx, 1, -kInf), 0);
    EXPECT_EQ(UM_set_var_lobnd(ctx, 2, 0.0), 0);
    EXPECT_EQ(UM_add_obj_linear_term(ctx, 2, 1.0), 0);
    int c[2];
    EXPECT_EQ(UM_add_cons(ctx, 2, c), 0);
    EXPECT_EQ(UM_set_con_upbnd(ctx, c[0], 0.0), 0);
    EXPECT_EQ(UM_add_con_quadratic_term(ctx, c[0], 0, 0, 1.0), 0);
    EXPECT_EQ(UM_add_con_quadratic_term(ctx, c[0], 1, 1, 1.0), 0);
    EXPECT_EQ(UM_add_con_quadratic_term(ctx, c[0], 2, 2, -1.0), 0);
    EXPECT_EQ(UM_set_con_lobnd(ctx, c[1], 5.0), 0);
    EXPECT_EQ(UM_add_con_linear_term(ctx, c[1], 0, 1.0), 0);
    EXPECT_EQ(UM_add_con_linear_term(ctx, c[1], 1, 2.0), 0);
    const double x0[3] = {1.0, 1.0, 3.0};
    EXPECT_EQ(UM_set_var_primal_init_values_all(ctx, x0), 0);
  };
  Solved res[2];
  for (int conic : {1, 0}) {
    SCOPED_TRACE(conic == 1 ? "cones on" : "cones off");
    ConeModel m(build);
    Solved s = m.solve(conic);
    ASSERT_EQ(s.rc, 0) << m.out.text;
    EXPECT_TRUE(m.out.has("\nUlmora identified 1 second order cone constraint (after the presolve).\n"));
    expectOptimal(pb, s, std::sqrt(5.0), 1e-6, conic == 1 ? kConeRoadStationarity : nullptr);
    EXPECT_TRUE(near(s.obj, std::sqrt(5.0), 1e-6, 1e-6)) << s.obj;
    EXPECT_TRUE(near(s.x[0], 1.0, 1e-4, 0.0)) << s.x[0];
    EXPECT_TRUE(near(s.x[1], 2.0, 1e-4, 0.0)) << s.x[1];
    EXPECT_LE(s.optError, 1e-6);
    // Stationarity: grad t + l0 (2x0, 2x1, -2t) + l1 (1, 2, 0) + lx = 0.
    const double r[3] = {2.0 * s.x[0] * s.lambdaCon[0] + s.lambdaCon[1] + s.lambdaVar[0],
                         2.0 * s.x[1] * s.lambdaCon[0] + 2.0 * s.lambdaCon[1] + s.lambdaVar[1],
                         1.0 - 2.0 * s.x[2] * s.lambdaCon[0] + s.lambdaVar[2]};
    for (int j = 0; j < 3; ++j) EXPECT_TRUE(near(r[j], 0.0, 1e-4, 0.0)) << "stationarity of x" << j << ": " << r[j];
    res[conic] = s;
  }
  expectAgree(res[1], res[0], 1e-6);
}

// A rotated cone x0^2 <= x1 x2 (x1, x2 >= 0): min x1 + 4 x2 with x0 >= 2
// has x1 x2 = 4 at the optimum and, by AM-GM, x1 = 4, x2 = 1, objective 8.
TEST(ConeSolve, RotatedConeRowSolvesOnBothRoads) {
  const check::Problem pb = check::fromTerms(3, {2.0, 0.0, 0.0}, {}, {-kInf}, {0.0}, 0.0, {0.0, 1.0, 4.0}, {}, {},
                                             {{0, 0, 0, 1.0}, {0, 1, 2, -1.0}});
  auto build = [](UM_context* ctx) {
    EXPECT_EQ(UM_add_vars(ctx, 3, nullptr), 0);
    EXPECT_EQ(UM_set_var_lobnd(ctx, 0, 2.0), 0);
    EXPECT_EQ(UM_set_var_lobnd(ctx, 1, 0.0), 0);
    EXPECT_EQ(UM_set_var_lobnd(ctx, 2, 0.0), 0);
    EXPECT_EQ(UM_add_obj_linear_term(ctx, 1, 1.0), 0);
    EXPECT_EQ(UM_add_obj_linear_term(ctx, 2, 4.0), 0);
    int c = -1;
    EXPECT_EQ(UM_add_cons(ctx, 1, &c), 0);
    EXPECT_EQ(UM_set_con_upbnd(ctx, c, 0.0), 0);
    EXPECT_EQ(UM_add_con_quadratic_term(ctx, c, 0, 0, 1.0), 0);
    EXPECT_EQ(UM_add_con_quadratic_term(ctx, c, 1, 2, -1.0), 0);
    const double x0[3] = {2.5, 5.0, 5.0};
    EXPECT_EQ(UM_set_var_primal_init_values_all(ctx, x0), 0);
  };
  Solved res[2];
  for (int conic : {1, 0}) {
    SCOPED_TRACE(conic == 1 ? "cones on" : "cones off");
    ConeModel m(build);
    Solved s = m.solve(conic);
    ASSERT_EQ(s.rc, 0) << m.out.text;
    EXPECT_TRUE(m.out.has("\nUlmora identified 1 second order cone constraint (after the presolve).\n"));
    expectOptimal(pb, s, 8.0, 1e-6);
    EXPECT_TRUE(near(s.obj, 8.0, 1e-6, 1e-6)) << s.obj;
    EXPECT_TRUE(near(s.x[0], 2.0, 1e-6, 0.0)) << s.x[0];
    EXPECT_TRUE(near(s.x[1], 4.0, 1e-4, 0.0)) << s.x[1];
    EXPECT_TRUE(near(s.x[2], 1.0, 1e-4, 0.0)) << s.x[2];
    EXPECT_LE(s.optError, 1e-6);
    res[conic] = s;
  }
  expectAgree(res[1], res[0], 1e-6);
}

// Cones from both sources in one model, the quadratic row first: the norm
// structure becomes cone 0 and the quadratic row cone 1, so rows and cones
// are numbered differently. min ||x|| + ||x - (4, 0)|| s.t. x1 >= 1 has its
// optimum 2 sqrt(5) at x = (2, 1), by the reflection argument.
TEST(ConeSolve, QuadraticAndNormConesInOneModel) {
  const NormRow second{{3}, {-1.0}, {{1.0, 0.0}, {0.0, 1.0}}, {0, 1}, {-4.0, 0.0}, 0.0};
  const check::Problem pb =
      withNormRows(check::fromTerms(4, {-kInf, 1.0, 0.0, -kInf}, {}, {-kInf}, {0.0}, 0.0, {0.0, 0.0, 1.0, 1.0}, {},
                                    {}, {{0, 0, 0, 1.0}, {0, 1, 1, 1.0}, {0, 2, 2, -1.0}}),
                   {second});
  auto build = [&](UM_context* ctx) {
    EXPECT_EQ(UM_add_vars(ctx, 4, nullptr), 0);  // x0, x1, t1, t2
    EXPECT_EQ(UM_set_var_lobnd(ctx, 0, -kInf), 0);
    EXPECT_EQ(UM_set_var_lobnd(ctx, 1, 1.0), 0);
    EXPECT_EQ(UM_set_var_lobnd(ctx, 2, 0.0), 0);
    EXPECT_EQ(UM_set_var_lobnd(ctx, 3, -kInf), 0);
    EXPECT_EQ(UM_add_obj_linear_term(ctx, 2, 1.0), 0);
    EXPECT_EQ(UM_add_obj_linear_term(ctx, 3, 1.0), 0);
    int q = -1;
    EXPECT_EQ(UM_add_cons(ctx, 1, &q), 0);
    EXPECT_EQ(UM_set_con_upbnd(ctx, q, 0.0), 0);
    EXPECT_EQ(UM_add_con_quadratic_term(ctx, q, 0, 0, 1.0), 0);
    EXPECT_EQ(UM_add_con_quadratic_term(ctx, q, 1, 1, 1.0), 0);
    EXPECT_EQ(UM_add_con_quadratic_term(ctx, q, 2, 2, -1.0), 0);
    addNormCon(ctx, second);
    const double x0[4] = {1.0, 2.0, 5.0, 5.0};
    EXPECT_EQ(UM_set_var_primal_init_values_all(ctx, x0), 0);
  };
  Solved res[2];
  for (int conic : {1, 0}) {
    SCOPED_TRACE(conic == 1 ? "cones on" : "cones off");
    ConeModel m(build);
    Solved s = m.solve(conic);
    ASSERT_EQ(s.rc, 0) << m.out.text;
    EXPECT_TRUE(m.out.has("\nUlmora identified 2 second order cone constraints (after the presolve).\n"));
    expectOptimal(pb, s, 2.0 * std::sqrt(5.0), 1e-6);
    EXPECT_TRUE(near(s.obj, 2.0 * std::sqrt(5.0), 1e-6, 1e-6)) << s.obj;
    EXPECT_TRUE(near(s.x[0], 2.0, 1e-5, 0.0)) << s.x[0];
    EXPECT_TRUE(near(s.x[1], 1.0, 1e-5, 0.0)) << s.x[1];
    EXPECT_LE(s.optError, 1e-6);
    res[conic] = s;
  }
  expectAgree(res[1], res[0], 1e-6);
}

// ---- presolve ---------------------------------------------------------------------------

// The residual model with a third, fixed column inside the norm and a fixed
// variable among the linear terms: presolve must keep the one inside the
// norm (it may fold the other into the constant), and the optimum is the
// same either way.
TEST(ConeSolve, PresolveKeepsAFixedVariableInsideTheCone) {
  const std::vector<std::vector<double>> A = {{1.0, 2.0, 1.0}, {3.0, 4.0, -1.0}, {5.0, 7.0, 2.0}};
  const std::vector<double> minusB = {-1.0, -2.0, -2.0};
  const double fixedValue = 0.5;
  const NormRow fit{{2, 4}, {-1.0, -1.0}, A, {0, 1, 3}, minusB, 0.0};
  const check::Problem pb = withNormRows(
      linearObjective({-kInf, -kInf, -kInf, fixedValue, 0.25}, {kInf, kInf, kInf, fixedValue, 0.25}, {0, 0, 1, 0, 0}),
      {fit});
  auto build = [&](UM_context* ctx) {
    EXPECT_EQ(UM_add_vars(ctx, 5, nullptr), 0);  // x0, x1, t, fixed x3, fixed slack x4
    for (int j = 0; j < 3; ++j) EXPECT_EQ(UM_set_var_lobnd(ctx, j, -kInf), 0);
    EXPECT_EQ(UM_set_var_fxbnd(ctx, 3, fixedValue), 0);
    EXPECT_EQ(UM_set_var_fxbnd(ctx, 4, 0.25), 0);
    EXPECT_EQ(UM_add_obj_linear_term(ctx, 2, 1.0), 0);
    addNormCon(ctx, fit);
  };
  // Independent answer: least squares in (x0, x1) with b' = b - A[:,2] x3.
  double g[2][2] = {}, r[2] = {}, bb[3];
  for (int i = 0; i < 3; ++i) bb[i] = -minusB[i] - A[i][2] * fixedValue;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) {
      r[j] += A[i][j] * bb[i];
      for (int k = 0; k < 2; ++k) g[j][k] += A[i][j] * A[i][k];
    }
  const double det = g[0][0] * g[1][1] - g[0][1] * g[1][0];
  const double xs[2] = {(r[0] * g[1][1] - g[0][1] * r[1]) / det, (g[0][0] * r[1] - g[1][0] * r[0]) / det};
  double res2 = 0.0;
  for (int i = 0; i < 3; ++i) res2 += std::pow(A[i][0] * xs[0] + A[i][1] * xs[1] - bb[i], 2);
  const double tStar = std::sqrt(res2) - 0.25;  // ||.|| <= t + x4

  for (int conic : {1, 0})
    for (int presolve : {1, 0}) {
      SCOPED_TRACE(std::string(conic ? "cones on" : "cones off") + (presolve ? ", presolve on" : ", presolve off"));
      ConeModel m(build);
      EXPECT_EQ(UM_set_int_param_by_name(m.ctx, "presolve", presolve), 0);
      Solved s = m.solve(conic);
      ASSERT_EQ(s.rc, 0) << m.out.text;
      expectOptimal(pb, s, tStar, 1e-6, conic == 1 ? kConeRoadStationarity : nullptr);
      EXPECT_TRUE(near(s.obj, tStar, 1e-6, 1e-6)) << s.obj << " vs " << tStar;
      EXPECT_TRUE(near(s.x[0], xs[0], 1e-4, 1e-4)) << s.x[0];
      EXPECT_TRUE(near(s.x[1], xs[1], 1e-4, 1e-4)) << s.x[1];
      EXPECT_EQ(s.x[3], fixedValue);
    }
}

// ---- infeasible models -------------------------------------------------

TEST(ConeSolve, NormBelowANegativeBoundIsInfeasible) {
  for (int conic : {1, 0}) {
    SCOPED_TRACE(conic == 1 ? "cones on" : "cones off");
    ConeModel m([](UM_context* ctx) {
      EXPECT_EQ(UM_add_vars(ctx, 2, nullptr), 0);
      EXPECT_EQ(UM_add_obj_linear_term(ctx, 0, 1.0), 0);
      addNormCon(ctx, {}, {}, {{1.0, 0.0}, {0.0, 1.0}}, {0, 1}, {0.0, 0.0}, -1.0);
      EXPECT_EQ(UM_set_con_name(ctx, 0, "budget"), 0);
    });
    const Solved s = m.solve(conic);
    EXPECT_LE(s.rc, -200);
    EXPECT_GT(s.rc, -300);
    EXPECT_TRUE(m.out.has("\nERROR: Constraint budget contains an L2 norm term with\n"
                          "       a negative induced upper bound.\n"));
  }
}

// ---- unbounded model ---------------------------------------------------------------

// min x1 s.t. ||(x1, x2)||_2 <= t: x1 falls without end along (t, x1, x2) = (1, -1, 0).
void buildUnboundedCone(UM_context* ctx) {
  EXPECT_EQ(UM_add_vars(ctx, 3, nullptr), 0);
  EXPECT_EQ(UM_add_obj_linear_term(ctx, 1, 1.0), 0);
  addNormCon(ctx, {0}, {-1.0}, {{1.0, 0.0}, {0.0, 1.0}}, {1, 2}, {0.0, 0.0}, 0.0);
}

TEST(ConeSolve, LinearObjectiveUnboundedBelow) {
  for (int conic : {1, 0}) {
    SCOPED_TRACE(conic == 1 ? "cones on" : "cones off");
    {
      ConeModel m(buildUnboundedCone);
      // Known failure, should be -300: the ray's curvature is lost in the KKT
      // solve once the iterates reach 1e6..1e9 (unlike an LP's, it sits among
      // the norm's own second derivatives); the run then stops on short steps
      // (cones off: after ftol_iters steps with a negligible objective change).
      EXPECT_EQ(m.solve(conic).rc, conic == 1 ? UM_RC_FEAS_NO_IMPROVE : UM_RC_FEAS_FTOL);
    }
    // The rule itself holds on both roads: a feasible point past -objrange.
    ConeModel m(buildUnboundedCone);
    EXPECT_EQ(UM_set_double_param_by_name(m.ctx, "objrange", 1e6), 0);
    const Solved s = m.solve(conic);
    ASSERT_EQ(s.rc, UM_RC_UNBOUNDED) << m.out.text;
    EXPECT_LT(s.obj, -1e6);
    EXPECT_EQ(s.obj, s.x[1]);
    EXPECT_LE(std::hypot(s.x[1], s.x[2]), s.x[0] * (1.0 + 1e-8));
  }
}

// ---- modelling errors ---------------------------------------------------------------------

// Each error is said, and the model solves once the user mends it.
TEST(ConeSolve, ModellingErrorsAreReportedAndTheModelStaysUsable) {
  struct Case {
    const char* name;
    std::function<void(UM_context*)> spoil, mend;
    const char* message;
  } cases[] = {
      {"finite lower bound",
       [](UM_context* ctx) { EXPECT_EQ(UM_set_con_lobnd(ctx, 0, -5.0), 0); },
       [](UM_context* ctx) { EXPECT_EQ(UM_set_con_lobnd(ctx, 0, -kInf), 0); },
       "ERROR: Currently L2 norm structure may only be added to one-sided\n"
       "       inequality constraints with a finite upper bound.\n"},
      {"two norms on one row",
       [](UM_context* ctx) {
         const int row = 0, var = 0;
         const double coef = 1.0;
         EXPECT_EQ(UM_add_con_L2norm(ctx, 0, 1, 1, &row, &var, &coef, nullptr), 0);
       },
       nullptr, "\nERROR: Constraint fit carries more than one L2 norm term.\n"},
  };
  // ||(x0 - 3, x1 - 4, 1)|| <= t: optimum 1 at x = (3, 4), off the apex.
  const NormRow fit{{2}, {-1.0}, {{1.0, 0.0}, {0.0, 1.0}, {0.0, 0.0}}, {0, 1}, {-3.0, -4.0, 1.0}, 0.0};
  const check::Problem pb = withNormRows(linearObjective({}, {}, {0.0, 0.0, 1.0}), {fit});
  auto build = [&](UM_context* ctx) {
    EXPECT_EQ(UM_add_vars(ctx, 3, nullptr), 0);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(UM_set_var_lobnd(ctx, j, -kInf), 0);
    EXPECT_EQ(UM_add_obj_linear_term(ctx, 2, 1.0), 0);
    addNormCon(ctx, fit);
    EXPECT_EQ(UM_set_con_name(ctx, 0, "fit"), 0);
  };
  for (const Case& c : cases)
    for (int conic : {1, 0}) {
      SCOPED_TRACE(std::string(c.name) + (conic ? ", cones on" : ", cones off"));
      ConeModel m(build);
      c.spoil(m.ctx);
      EXPECT_EQ(m.solve(conic).rc, UM_RC_BAD_CONSTRAINT);
      EXPECT_TRUE(m.out.has(c.message)) << m.out.text;
      if (c.mend == nullptr) continue;
      c.mend(m.ctx);
      const Solved s = m.solve(conic);
      EXPECT_EQ(s.rc, 0) << m.out.text;
      expectOptimal(pb, s, 1.0, 1e-6);
      EXPECT_TRUE(near(s.obj, 1.0, 1e-6, 1e-6)) << s.obj;
    }
}

// The run with cones switches the second-order correction off for itself;
// the user's option keeps the value the user gave it.
TEST(ConeSolve, UserOptionsStayAsSetAfterAConeSolve) {
  const NormRow fit{{2}, {-1.0}, {{1.0, 0.0}, {0.0, 1.0}}, {0, 1}, {-3.0, -4.0}, 0.0};
  ConeModel m([&](UM_context* ctx) {
    EXPECT_EQ(UM_add_vars(ctx, 3, nullptr), 0);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(UM_set_var_lobnd(ctx, j, -kInf), 0);
    EXPECT_EQ(UM_add_obj_linear_term(ctx, 2, 1.0), 0);
    addNormCon(ctx, fit);
  });
  EXPECT_EQ(UM_set_int_param_by_name(m.ctx, "soc", 1), 0);
  Solved s = m.solve(1);
  EXPECT_EQ(s.rc, 0);
  // The optimum 0 is the apex (3, 4, 0), where the norm's gradient is any
  // unit vector: the point and the values, not the multipliers.
  s.ans.lambda.clear();
  EXPECT_TRUE(check::answerIsOptimal(withNormRows(linearObjective({}, {}, {0.0, 0.0, 1.0}), {fit}), s.ans, 0.0, 1e-6));
  int soc = -1;
  EXPECT_EQ(UM_get_int_param_by_name(m.ctx, "soc", &soc), 0);
  EXPECT_EQ(soc, 1);
}

}  // namespace
