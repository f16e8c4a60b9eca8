// Small models with L2-norm rows (a^T x + ||A x + b|| <= u, added with
// UM_add_con_L2norm) and linear rows, built through the UM_ model API, with
// the same data evaluated by the test for the independent solution check.
#pragma once

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "support/solution_check.h"
#include "ulmora.h"

namespace models {

// sum_k lin[k] x[linVar[k]] + || A x[cols] + b ||  <= up
struct NormRow {
  // Parallel to lin: build() walks linVar and reads lin at the same positions, so both need the
  // same length. Both empty means a pure norm row.
  std::vector<int> linVar;
  std::vector<double> lin;
  // Each inner vector holds one coordinate of the norm and needs cols.size() entries; column j
  // multiplies x[cols[j]].
  std::vector<std::vector<double>> A;  // coordinates x cols
  std::vector<int> cols;
  // One entry per row of A. It is added to A x, so a row written as ||A x - b|| must store -b.
  std::vector<double> b;
  double up;
};

// lo <= sum coef x[var] <= up
struct LinRow {
  double lo, up;
  std::vector<std::pair<int, double>> terms;
};

struct NormModel {
  std::string name;
  int n = 0;
  // xlo, xup and obj are indexed up to n - 1 without a size check, so each needs n entries.
  std::vector<double> xlo, xup;  // beyond +-check::kInf: none
  std::vector<double> obj;       // linear objective
  bool maximise = false;
  std::vector<LinRow> lin;       // rows 0 .. lin.size() - 1
  std::vector<NormRow> norms;    // the rows after them
  double closedForm = std::nan("");  // known optimum, NaN when none

  // Adds the model to an empty context.
  void build(UM_context* ctx) const {
    // No indices are asked for. The loop below addresses the variables as 0 .. n - 1, which is why
    // the context must be empty.
    UM_add_vars(ctx, n, nullptr);
    for (int j = 0; j < n; ++j) {
      // The two sides mark a missing bound differently: check::kInf in this data, DBL_MAX in the
      // library.
      UM_set_var_lobnd(ctx, j, xlo[j] <= -check::kInf ? -DBL_MAX : xlo[j]);
      UM_set_var_upbnd(ctx, j, xup[j] >= check::kInf ? DBL_MAX : xup[j]);
      if (obj[j] != 0.0) UM_add_obj_linear_term(ctx, j, obj[j]);
    }
    if (maximise) UM_set_obj_goal(ctx, 1);
    for (const LinRow& r : lin) {
      int c = -1;
      UM_add_cons(ctx, 1, &c);
      if (r.lo > -check::kInf) UM_set_con_lobnd(ctx, c, r.lo);
      if (r.up < check::kInf) UM_set_con_upbnd(ctx, c, r.up);
      for (const auto& t : r.terms) UM_add_con_linear_term(ctx, c, t.first, t.second);
    }
    // Norm rows go in after the linear ones because problem() numbers its rows in that order;
    // changing one side alone would pair values and multipliers with the wrong rows.
    for (const NormRow& r : norms) {
      int c = -1;
      UM_add_cons(ctx, 1, &c);
      UM_set_con_upbnd(ctx, c, r.up);
      for (size_t k = 0; k < r.linVar.size(); ++k) UM_add_con_linear_term(ctx, c, r.linVar[k], r.lin[k]);
      std::vector<int> coords, vars;
      std::vector<double> coefs;
      // Flattens A into triplets and drops zeros. A row of A that is all zero still counts,
      // because the call below passes A.size() and the whole of b.
      for (size_t i = 0; i < r.A.size(); ++i)
        for (size_t j = 0; j < r.cols.size(); ++j)
          if (r.A[i][j] != 0.0) {
            coords.push_back(static_cast<int>(i));
            vars.push_back(r.cols[j]);
            coefs.push_back(r.A[i][j]);
          }
      UM_add_con_L2norm(ctx, c, static_cast<int>(r.A.size()), static_cast<int64_t>(coefs.size()), coords.data(),
                        vars.data(), coefs.data(), r.b.data());
    }
  }

  // The same model for check::answerIsOptimal.
  check::Problem problem() const {
    check::Problem pb;
    pb.n = n;
    pb.m = static_cast<int>(lin.size() + norms.size());
    pb.xlo = xlo;
    pb.xup = xup;
    for (const LinRow& r : lin) {
      pb.clo.push_back(r.lo);
      pb.cup.push_back(r.up);
    }
    for (const NormRow& r : norms) {
      pb.clo.push_back(-check::kInf);
      pb.cup.push_back(r.up);
    }
    pb.maximise = maximise;
    // The callbacks capture this copy by value, so the returned Problem stays usable after the
    // model itself is gone.
    const NormModel md = *this;
    auto residual = [](const NormRow& r, const double* x) {
      // Starts from b and adds A x on top, giving v = A x + b.
      std::vector<double> v(r.b);
      for (size_t i = 0; i < r.A.size(); ++i)
        for (size_t j = 0; j < r.cols.size(); ++j) v[i] += r.A[i][j] * x[r.cols[j]];
      return v;
    };
    pb.values = [md, residual](const double* x, double* f, double* c) {
      *f = 0.0;
      for (int j = 0; j < md.n; ++j) *f += md.obj[j] * x[j];
      int row = 0;
      for (const LinRow& r : md.lin) {
        c[row] = 0.0;
        for (const auto& t : r.terms) c[row] += t.second * x[t.first];
        ++row;
      }
      for (const NormRow& r : md.norms) {
        double s = 0.0;
        for (double e : residual(r, x)) s += e * e;
        c[row] = std::sqrt(s);
        for (size_t k = 0; k < r.linVar.size(); ++k) c[row] += r.lin[k] * x[r.linVar[k]];
        ++row;
      }
    };
    pb.derivatives = [md, residual](const double* x, double* g, std::vector<check::Entry>* jac) {
      for (int j = 0; j < md.n; ++j) g[j] = md.obj[j];
      int row = 0;
      for (const LinRow& r : md.lin) {
        for (const auto& t : r.terms) jac->push_back({row, t.first, t.second});
        ++row;
      }
      for (const NormRow& r : md.norms) {
        const std::vector<double> v = residual(r, x);
        double s = 0.0;
        for (double e : v) s += e * e;
        const double nrm = std::sqrt(s);
        // A variable in both the linear part and the norm, as in robustLp(), gets several entries
        // at the same row and column; the derivative is their sum.
        for (size_t k = 0; k < r.linVar.size(); ++k) jac->push_back({row, r.linVar[k], r.lin[k]});
        // The norm's derivative in x[cols[j]] is the sum over i of A[i][j] v[i] / ||v||. At v = 0
        // it does not exist, so the norm part adds no entries, which avoids 0 / 0 and amounts to
        // the subgradient 0.
        if (nrm > 0.0)
          for (size_t i = 0; i < r.A.size(); ++i)
            for (size_t j = 0; j < r.cols.size(); ++j)
              if (r.A[i][j] != 0.0) jac->push_back({row, r.cols[j], r.A[i][j] * v[i] / nrm});
        ++row;
      }
    };
    return pb;
  }
};

// min t  s.t.  ||A x - b|| <= t: the least-squares residual, from the normal
// equations.
inline NormModel normOfResidual() {
  const std::vector<std::vector<double>> A = {{1.0, 2.0}, {3.0, 4.0}, {5.0, 7.0}};
  const std::vector<double> b = {1.0, 2.0, 2.0};
  // g becomes A'A = (35, 49; 49, 69) and r becomes A'b = (17, 24).
  double g[2][2] = {}, r[2] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) {
      r[j] += A[i][j] * b[i];
      for (int k = 0; k < 2; ++k) g[j][k] += A[i][j] * A[i][k];
    }
  const double det = g[0][0] * g[1][1] - g[0][1] * g[1][0];
  // Cramer's rule with det = 35 * 69 - 49 * 49 = 14 gives x = (-3/14, 1/2). The residuals are then
  // -3/14, -9/14 and 6/14, so res2 = 9/14 and the optimum is about 0.8018.
  const double xs[2] = {(r[0] * g[1][1] - g[0][1] * r[1]) / det, (g[0][0] * r[1] - g[1][0] * r[0]) / det};
  double res2 = 0.0;
  for (int i = 0; i < 3; ++i) {
    const double e = A[i][0] * xs[0] + A[i][1] * xs[1] - b[i];
    res2 += e * e;
  }
  NormModel md;
  md.name = "least-squares residual";
  md.n = 3;  // x0, x1, t
  // t needs no bound of its own: the norm row already forces t >= 0.
  md.xlo.assign(3, -check::kInf);
  md.xup.assign(3, check::kInf);
  md.obj = {0.0, 0.0, 1.0};
  // The bound t is a variable, so it moves to the left with coefficient -1 and up = 0: ||A x - b||
  // - t <= 0.
  md.norms = {{{2}, {-1.0}, A, {0, 1}, {-b[0], -b[1], -b[2]}, 0.0}};
  md.closedForm = std::sqrt(res2);
  return md;
}

// min t  s.t.  ||(x0, x1)|| <= t, x0 + 2 x1 >= 5: the distance from the
// origin to the line, sqrt(5), at (1, 2).
inline NormModel distanceToHalfPlane() {
  NormModel md;
  md.name = "distance to a half-plane";
  md.n = 3;
  md.xlo.assign(3, -check::kInf);
  md.xup.assign(3, check::kInf);
  md.obj = {0.0, 0.0, 1.0};
  md.lin = {{5.0, check::kInf, {{0, 1.0}, {1, 2.0}}}};
  md.norms = {{{2}, {-1.0}, {{1.0, 0.0}, {0.0, 1.0}}, {0, 1}, {0.0, 0.0}, 0.0}};
  md.closedForm = std::sqrt(5.0);
  return md;
}

// max mu'w  s.t.  ||L'w|| <= sigma, sum w = 1, w >= 0 (5 assets).
inline NormModel markowitzPortfolio() {
  const double mu[5] = {0.05, 0.10, 0.12, 0.02, 0.15};
  const double L[5][5] = {{0.10, 0, 0, 0, 0},
                          {0.02, 0.12, 0, 0, 0},
                          {0.01, 0.03, 0.15, 0, 0},
                          {0.00, 0.01, 0.02, 0.08, 0},
                          {0.03, 0.02, 0.04, 0.01, 0.25}};
  NormModel md;
  md.name = "portfolio with a risk norm";
  md.n = 5;
  md.xlo.assign(5, 0.0);
  md.xup.assign(5, check::kInf);
  md.obj.assign(mu, mu + 5);
  md.maximise = true;
  // Equal lower and upper bounds make this row the equation sum w = 1.
  LinRow budget{1.0, 1.0, {}};
  for (int j = 0; j < 5; ++j) budget.terms.push_back({j, 1.0});
  md.lin = {budget};
  std::vector<std::vector<double>> Lt(5, std::vector<double>(5));
  // L is stored by asset, while the norm needs L'w, hence the transpose: Lt[0] is L's first
  // column, (0.10, 0.02, 0.01, 0.00, 0.03).
  for (int r = 0; r < 5; ++r)
    for (int j = 0; j < 5; ++j) Lt[r][j] = L[j][r];
  // The limit 0.09 leaves feasible points: all weight on asset 3 gives a norm of sqrt(0.0069),
  // about 0.083. closedForm stays NaN for this model.
  md.norms = {{{}, {}, Lt, {0, 1, 2, 3, 4}, std::vector<double>(5, 0.0), 0.09}};
  return md;
}

// min -3 x0 - 2 x1  s.t.  a_i'x + rho_i ||P_i x|| <= b_i (i = 0, 1), x >= 0.
inline NormModel robustLp() {
  NormModel md;
  md.name = "robust LP with two norm rows";
  md.n = 2;
  md.xlo.assign(2, 0.0);
  md.xup.assign(2, check::kInf);
  md.obj = {-3.0, -2.0};
  // rho_i is already multiplied into the matrix, so the first row reads x0 + x1 + 0.5 ||(x0, x1)||
  // <= 4. Both norms vanish at x = 0, the point where problem() leaves out the norm's derivative.
  md.norms = {{{0, 1}, {1.0, 1.0}, {{0.5, 0.0}, {0.0, 0.5}}, {0, 1}, {0.0, 0.0}, 4.0},
              {{0, 1}, {2.0, 0.5}, {{0.3, 0.0}, {0.0, 0.6}}, {0, 1}, {0.0, 0.0}, 5.0}};
  return md;
}

inline std::vector<NormModel> normModels() {
  return {normOfResidual(), distanceToHalfPlane(), markowitzPortfolio(), robustLp()};
}

}  // namespace models
