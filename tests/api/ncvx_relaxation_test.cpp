// Start points from the convex relaxation of a nonconvex QP: a concave
// quadratic on a box, whose global minimum lies at a vertex the test finds
// by enumeration.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "api/child_context.h"
#include "api/ncvx_relaxation.h"
#include "support/capture.h"
#include "support/solution_check.h"
#include "support/tolerance.h"
#include "ulmora.h"

namespace {

// f(x) = 0.5 x^T Q x + c^T x on [-1, 2]^3 with Q negative definite.
constexpr int kN = 3;
const double kQ[kN][kN] = {{-2.0, 1.0, 0.0}, {1.0, -2.0, 0.5}, {0.0, 0.5, -2.0}};
const double kC[kN] = {0.3, -0.2, 0.1};
constexpr double kLo = -1.0, kUp = 2.0;

double f(const double* x) {
  double v = 0.0;
  for (int i = 0; i < kN; ++i) {
    v += kC[i] * x[i];
    for (int j = 0; j < kN; ++j) v += 0.5 * kQ[i][j] * x[i] * x[j];
  }
  return v;
}

double globalMinimum() {
  double best = std::numeric_limits<double>::infinity();
  for (int mask = 0; mask < (1 << kN); ++mask) {
    double x[kN];
    for (int i = 0; i < kN; ++i) x[i] = (mask >> i) & 1 ? kUp : kLo;
    best = std::min(best, f(x));
  }
  return best;
}

// The same for the independent check.
check::Problem concaveProblem() {
  std::vector<check::QuadTerm> quad;
  for (int j = 0; j < kN; ++j)
    for (int i = 0; i <= j; ++i)
      if (kQ[i][j] != 0.0) quad.push_back({0, i, j, i == j ? 0.5 * kQ[i][i] : kQ[i][j]});
  return check::fromTerms(kN, std::vector<double>(kN, kLo), std::vector<double>(kN, kUp), {}, {}, 0.0,
                          std::vector<double>(kC, kC + kN), quad, {}, {});
}

struct Result {
  int rc = 1;
  double obj = 0.0;
  double x[kN] = {};
  double lambda[kN] = {};
  std::string out;
  check::Answer ans;
};

Result solve(int mode) {
  Result r;
  PrintCapture cap;
  UM_context* ctx = nullptr;
  EXPECT_EQ(UM_new(&ctx), 0);
  EXPECT_EQ(UM_set_puts_callback(ctx, PrintCapture::callback, &cap), 0);
  EXPECT_EQ(UM_add_vars(ctx, kN, nullptr), 0);
  for (int j = 0; j < kN; ++j) {
    EXPECT_EQ(UM_set_var_lobnd(ctx, j, kLo), 0);
    EXPECT_EQ(UM_set_var_upbnd(ctx, j, kUp), 0);
    EXPECT_EQ(UM_add_obj_linear_term(ctx, j, kC[j]), 0);
    for (int i = 0; i <= j; ++i)
      if (kQ[i][j] != 0.0) {
        EXPECT_EQ(UM_add_obj_quadratic_term(ctx, i, j, i == j ? 0.5 * kQ[i][i] : kQ[i][j]), 0);
      }
  }
  EXPECT_EQ(UM_set_int_param_by_name(ctx, "ncvx_qcqp_init", mode), 0);
  r.rc = UM_solve(ctx);
  int status = 0;
  UM_get_solution(ctx, &status, &r.obj, r.x, r.lambda);
  r.ans = check::readAnswer(ctx, kN, 0);
  EXPECT_EQ(UM_free(&ctx), 0);
  r.out = cap.text;
  return r;
}

// A KKT point of the nonconvex model (a local minimum is all a local
// method promises): the independent check, and by hand stationarity
// g + lambda = 0 with complementarity, and feasibility.
void expectKkt(const Result& r) {
  EXPECT_TRUE(check::answerIsRight(concaveProblem(), r.ans));
  for (int j = 0; j < kN; ++j) {
    double g = kC[j];
    for (int i = 0; i < kN; ++i) g += kQ[j][i] * r.x[i];
    EXPECT_TRUE(near(g + r.lambda[j], 0.0, 1e-6, 0.0)) << "x" << j;
    EXPECT_GE(r.x[j], kLo - 1e-8);
    EXPECT_LE(r.x[j], kUp + 1e-8);
    const double slack = std::min(r.x[j] - kLo, kUp - r.x[j]);
    EXPECT_LE(std::fabs(r.lambda[j]) * slack, 1e-5) << "x" << j;
  }
}

TEST(NcvxRelaxation, StartsFromTheRelaxationAndDoesNoWorseThanTheDefaultStart) {
  const Result plain = solve(0);
  ASSERT_EQ(plain.rc, 0) << plain.out;
  expectKkt(plain);
  EXPECT_EQ(plain.out.find("Ulmora set start point"), std::string::npos);
  const double fstar = globalMinimum();
  const struct {
    const char* name;
    int mode;
    bool relaxed;
  } cases[] = {{"linear", 1, true}, {"hybrid", 2, true}, {"penalty", 3, true}, {"cvxquad", 4, true}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const Result r = solve(tc.mode);
    ASSERT_EQ(r.rc, 0) << r.out;
    EXPECT_EQ(r.out.find("Ulmora set start point with the strategy specified by ncvx_qcqp_init.\n") !=
                  std::string::npos,
              tc.relaxed)
        << r.out;
    expectKkt(r);
    EXPECT_TRUE(near(r.obj, f(r.x), 1e-9, 1e-9));
    EXPECT_LE(r.obj, plain.obj + 1e-6);
    EXPECT_GE(r.obj, fstar - 1e-6);
  }
  // Here the bound-product relaxation leads to a better vertex than the
  // default start.
  EXPECT_LT(solve(1).obj, plain.obj - 0.1);
}

// max x0 x1 on the disc x0^2 + x1^2 <= 2 in [0, 2]^2 (minimising -x0 x1):
// the optimum is x = (1, 1), f = -1, whatever the relaxation keeps of the
// convex constraint.
TEST(NcvxRelaxation, QuadraticConstraintKeptOrReplaced) {
  for (const int mode : {1, 2, 3}) {
    SCOPED_TRACE(mode);
    PrintCapture cap;
    UM_context* ctx = nullptr;
    ASSERT_EQ(UM_new(&ctx), 0);
    ASSERT_EQ(UM_set_puts_callback(ctx, PrintCapture::callback, &cap), 0);
    ASSERT_EQ(UM_add_vars(ctx, 2, nullptr), 0);
    for (int j = 0; j < 2; ++j) {
      ASSERT_EQ(UM_set_var_lobnd(ctx, j, 0.0), 0);
      ASSERT_EQ(UM_set_var_upbnd(ctx, j, 2.0), 0);
    }
    ASSERT_EQ(UM_add_obj_quadratic_term(ctx, 0, 1, -1.0), 0);
    ASSERT_EQ(UM_add_cons(ctx, 1, nullptr), 0);
    ASSERT_EQ(UM_set_con_upbnd(ctx, 0, 2.0), 0);
    ASSERT_EQ(UM_add_con_quadratic_term(ctx, 0, 0, 0, 1.0), 0);
    ASSERT_EQ(UM_add_con_quadratic_term(ctx, 0, 1, 1, 1.0), 0);
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "ncvx_qcqp_init", mode), 0);
    ASSERT_EQ(UM_solve(ctx), 0) << cap.text;
    int status = 1;
    double obj = 0.0, x[2] = {}, lambda[3] = {};
    ASSERT_EQ(UM_get_solution(ctx, &status, &obj, x, lambda), 0);
    EXPECT_NE(cap.text.find("Ulmora set start point with the strategy specified by ncvx_qcqp_init.\n"),
              std::string::npos);
    const check::Problem pb = check::fromTerms(2, {0.0, 0.0}, {2.0, 2.0}, {-check::kInf}, {2.0}, 0.0, {},
                                               {{0, 0, 1, -1.0}}, {}, {{0, 0, 0, 1.0}, {0, 1, 1, 1.0}});
    EXPECT_TRUE(check::answerIsOptimal(pb, check::readAnswer(ctx, 2, 1), -1.0, 1e-6));
    EXPECT_TRUE(near(obj, -1.0, 1e-6, 1e-6)) << obj;
    // Stationarity: (-x1, -x0) + lambda_c (2 x0, 2 x1) = 0 with the bounds inactive.
    EXPECT_TRUE(near(-x[1] + 2.0 * lambda[0] * x[0], 0.0, 1e-6, 0.0));
    EXPECT_TRUE(near(-x[0] + 2.0 * lambda[0] * x[1], 0.0, 1e-6, 0.0));
    EXPECT_TRUE(near(x[0] * x[0] + x[1] * x[1], 2.0, 1e-6, 0.0));
    EXPECT_EQ(UM_free(&ctx), 0);
  }
}

// A cone relaxation of 4000 variables would need a dense 4000 x 4000
// eigen-decomposition: refused with a message, the block is relaxed term by
// term and the solve still starts from the relaxation.
TEST(NcvxRelaxation, OversizedSpectralBlockFallsBackToTerms) {
  constexpr int n = 4000;
  PrintCapture cap;
  UM_context* ctx = nullptr;
  ASSERT_EQ(UM_new(&ctx), 0);
  ASSERT_EQ(UM_set_puts_callback(ctx, PrintCapture::callback, &cap), 0);
  ASSERT_EQ(UM_add_vars(ctx, n, nullptr), 0);
  std::vector<double> lo(n, 0.0), up(n, 1.0);
  ASSERT_EQ(UM_set_var_lobnds_all(ctx, lo.data()), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(ctx, up.data()), 0);
  std::vector<int> v1, v2;
  std::vector<double> q;
  for (int k = 0; k < n / 2; ++k) {
    v1.push_back(2 * k);
    v2.push_back(2 * k + 1);
    q.push_back(-1.0);
  }
  ASSERT_EQ(UM_add_obj_quadratic_struct(ctx, n / 2, v1.data(), v2.data(), q.data()), 0);
  ASSERT_EQ(UM_set_int_param_by_name(ctx, "ncvx_qcqp_init", 4), 0);
  // The optimum is checked to 1e-7 relative over 2000 products: the solve
  // must reach it, whatever start its relaxation hands over.
  ASSERT_EQ(UM_set_double_param_by_name(ctx, "opttol", 1e-10), 0);
  ASSERT_EQ(UM_solve(ctx), 0);
  EXPECT_NE(cap.text.find("WARNING: The objective's spectral relaxation needs a dense eigen-decomposition of order "
                          "4000 (366 MB);\n"),
            std::string::npos)
      << cap.text.substr(0, 3000);
  EXPECT_NE(cap.text.find("Ulmora set start point with the strategy specified by ncvx_qcqp_init.\n"),
            std::string::npos);
  int status = 1;
  double obj = 0.0;
  std::vector<double> x(n);
  ASSERT_EQ(UM_get_solution(ctx, &status, &obj, x.data(), nullptr), 0);
  EXPECT_TRUE(near(obj, -n / 2.0, 0.0, 1e-7)) << obj;  // the global optimum: every variable at 1
  std::vector<check::QuadTerm> quad;
  for (int k = 0; k < n / 2; ++k) quad.push_back({0, 2 * k, 2 * k + 1, -1.0});
  const check::Problem pb = check::fromTerms(n, lo, up, {}, {}, 0.0, {}, quad, {}, {});
  EXPECT_TRUE(check::answerIsOptimal(pb, check::readAnswer(ctx, n, 0), -n / 2.0, 1e-7));
  EXPECT_EQ(UM_free(&ctx), 0);
}

// What the relaxation of one objective term looks like: the bounds of its
// new variable and the bound-product rows (linear mode).
struct Built {
  UM_context* parent = nullptr;
  UM_context* child = nullptr;
  int n = 0, m = 0;
  std::vector<std::vector<double>> J;  // child Jacobian, dense by rows
  std::vector<double> g;               // child objective gradient at 0 (linear terms)

  Built(double lo0, double up0, double lo1, double up1, int i, int j, int mode) {
    EXPECT_EQ(UM_new(&parent), 0);
    EXPECT_EQ(UM_set_int_param_by_name(parent, "outlev", 0), 0);
    EXPECT_EQ(UM_add_vars(parent, 2, nullptr), 0);
    const double lo[2] = {lo0, lo1}, up[2] = {up0, up1};
    for (int k = 0; k < 2; ++k) {
      if (lo[k] > -1e20) {
        EXPECT_EQ(UM_set_var_lobnd(parent, k, lo[k]), 0);
      }
      if (up[k] < 1e20) {
        EXPECT_EQ(UM_set_var_upbnd(parent, k, up[k]), 0);
      }
    }
    EXPECT_EQ(UM_add_obj_quadratic_term(parent, i, j, 1.0), 0);
    EXPECT_EQ(UM_update(parent), 0);  // loads the arrays the relaxation reads
    parent->eff.ncvx_qcqp_init = mode;
    child = um_new_puts_subproblem(parent, nullptr, nullptr, nullptr, 7);
    EXPECT_NE(child, nullptr);
    ncvxqp_buildRelaxation(parent, child);
    EXPECT_EQ(UM_update(child), 0);
    EXPECT_EQ(UM_get_number_vars(child, &n), 0);
    EXPECT_EQ(UM_get_number_cons(child, &m), 0);
    int64_t nnz = 0;
    EXPECT_EQ(UM_get_jacobian_nnz(child, &nnz), 0);
    std::vector<int> cons(static_cast<size_t>(nnz)), vars(static_cast<size_t>(nnz));
    std::vector<double> vals(static_cast<size_t>(nnz));
    if (nnz > 0) {
      EXPECT_EQ(UM_get_jacobian_values(child, cons.data(), vars.data(), vals.data()), 0);
    }
    J.assign(static_cast<size_t>(m), std::vector<double>(static_cast<size_t>(n), 0.0));
    for (int64_t k = 0; k < nnz; ++k) J[cons[k]][vars[k]] += vals[k];
    g.assign(static_cast<size_t>(n), 0.0);
    EXPECT_EQ(UM_get_objgrad_values_all(child, g.data()), 0);
  }
  ~Built() {
    EXPECT_EQ(UM_free(&child), 0);
    EXPECT_EQ(UM_free(&parent), 0);
  }
  double lo(int k) const {
    double v = 0.0;
    UM_get_var_lobnd(child, k, &v);
    return v;
  }
  double up(int k) const {
    double v = 0.0;
    UM_get_var_upbnd(child, k, &v);
    return v;
  }
  double clo(int k) const {
    double v = 0.0;
    UM_get_con_lobnd(child, k, &v);
    return v;
  }
  double cup(int k) const {
    double v = 0.0;
    UM_get_con_upbnd(child, k, &v);
    return v;
  }
};

TEST(NcvxRelaxation, BilinearTermBecomesAVariableWithBoundProducts) {
  Built b(0.0, 10.0, 0.0, 10.0, 0, 1, 1);
  ASSERT_EQ(b.n, 3);
  ASSERT_EQ(b.m, 3);
  EXPECT_EQ(b.lo(2), 0.0);  // the (lower, lower) pair with both bounds 0
  EXPECT_GE(b.up(2), 1e20);
  EXPECT_EQ(b.g[2], 1.0);   // w stands for x0 x1 in the objective
  // w - 10 x0 - 10 x1 >= -100, w - 10 x0 <= 0, w - 10 x1 <= 0.
  const double rows[3][3] = {{-10.0, -10.0, 1.0}, {-10.0, 0.0, 1.0}, {0.0, -10.0, 1.0}};
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(b.J[r][k], rows[r][k]) << r << "," << k;
  EXPECT_EQ(b.clo(0), -100.0);
  EXPECT_GE(b.cup(0), 1e20);
  EXPECT_LE(b.clo(1), -1e20);
  EXPECT_EQ(b.cup(1), 0.0);
  EXPECT_LE(b.clo(2), -1e20);
  EXPECT_EQ(b.cup(2), 0.0);
}

TEST(NcvxRelaxation, SquareTermBoundsItsVariable) {
  const struct {
    const char* name;
    double lo, up, wLo, wUp;
  } cases[] = {{"[-3, 2]", -3.0, 2.0, 0.0, 9.0},
               {"[1, 4]", 1.0, 4.0, 1.0, 16.0},
               {"[-5, -2]", -5.0, -2.0, 0.0, 25.0},
               {"[1, inf)", 1.0, 1e30, 1.0, 1e30}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Linear mode replaces every quadratic term, convex or not.
    Built b(tc.lo, tc.up, 0.0, 1.0, 0, 0, 1);
    ASSERT_EQ(b.n, 3);
    EXPECT_EQ(b.m, 0);
    EXPECT_EQ(b.lo(2), tc.wLo);
    if (tc.wUp < 1e20)
      EXPECT_EQ(b.up(2), tc.wUp);
    else
      EXPECT_GE(b.up(2), 1e20);
    EXPECT_EQ(b.g[2], 1.0);  // x0^2 as w
  }
}

}  // namespace
