// A small model of linear and quadratic terms that a test loads either by
// structure or through one callback block (exact first and second
// derivatives, dense patterns), and hands to the independent check as the
// same data.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/solution_check.h"
#include "ulmora.h"

namespace terms {

// Holds one set of term lists and turns it into two things that must agree: a problem for the
// checker and a loaded solver context. On the callback route, load registers one function for
// values, gradient and Hessian and passes the model itself as user data, so each evaluation reads
// the live lists. On the other route the terms are handed over one by one. The vectors are indexed
// without size checks, so the bounds and objLin need full length before any use.
struct Model {
  int n = 0;
  std::vector<double> xlo, xup, clo, cup;  // infinite: beyond check::kInf
  std::vector<double> objLin;              // n
  std::vector<check::QuadTerm> objQuad;    // coef * x_a * x_b
  std::vector<check::Entry> rowLin;
  std::vector<check::QuadTerm> rowQuad;

  // The row count comes from clo alone: a row without a lower bound still needs an infinite entry
  // there, and cup must be as long.
  int m() const { return static_cast<int>(clo.size()); }

  check::Problem problem() const {
    return check::fromTerms(n, xlo, xup, clo, cup, 0.0, objLin, objQuad, rowLin, rowQuad);
  }

  // Terms accumulate, so duplicate entries for one row and variable add up, as they do in the
  // derivatives below.
  void values(const double* x, double* f, double* c) const {
    *f = 0.0;
    for (int j = 0; j < n; ++j) *f += objLin[j] * x[j];
    for (const check::QuadTerm& q : objQuad) *f += q.coef * x[q.var1] * x[q.var2];
    std::fill(c, c + m(), 0.0);
    for (const check::Entry& e : rowLin) c[e.row] += e.val * x[e.var];
    for (const check::QuadTerm& q : rowQuad) c[q.row] += q.coef * x[q.var1] * x[q.var2];
  }

  static int callback(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void* user) {
    const Model& md = *static_cast<const Model*>(user);
    const int n = md.n, m = md.m();
    const double* x = rq->x;
    // Work is chosen by which result arrays are non-null, not by request type, which lets one
    // function serve all three registrations.
    if (rs->obj != nullptr || rs->c != nullptr) {
      double f = 0.0;
      // The spare element keeps the buffer non-empty when there are no rows.
      std::vector<double> c(static_cast<size_t>(m) + 1, 0.0);
      md.values(x, &f, c.data());
      if (rs->obj != nullptr) *rs->obj = f;
      if (rs->c != nullptr) std::copy(c.begin(), c.begin() + m, rs->c);
    }
    if (rs->objGrad != nullptr) {
      for (int j = 0; j < n; ++j) rs->objGrad[j] = md.objLin[j];
      // Product rule: a square hits the same entry twice, so 3 * x0 * x0 at x0 = 2 gives 6 + 6 =
      // 12.
      for (const check::QuadTerm& q : md.objQuad) {
        rs->objGrad[q.var1] += q.coef * x[q.var2];
        rs->objGrad[q.var2] += q.coef * x[q.var1];
      }
    }
    if (rs->jac != nullptr) {  // dense by rows
      std::fill(rs->jac, rs->jac + static_cast<size_t>(n) * m, 0.0);
      for (const check::Entry& e : md.rowLin) rs->jac[e.row * n + e.var] += e.val;
      for (const check::QuadTerm& q : md.rowQuad) {
        rs->jac[q.row * n + q.var1] += q.coef * x[q.var2];
        rs->jac[q.row * n + q.var2] += q.coef * x[q.var1];
      }
    }
    if (rs->hess != nullptr) {  // upper triangle by rows
      const double sigma = rq->sigma != nullptr ? *rq->sigma : 1.0;
      // Row a starts after the n, n - 1, ... entries of the rows above it; with n = 3, (1, 2)
      // lands at 3 - 0 + 1 = 4. The swap folds a pair given in either order into the upper
      // triangle.
      const auto at = [n](int a, int b) {
        if (a > b) std::swap(a, b);
        return a * n - a * (a - 1) / 2 + (b - a);
      };
      std::fill(rs->hess, rs->hess + static_cast<size_t>(n) * (n + 1) / 2, 0.0);
      // A square has second derivative 2 * coef; a mixed product has coef, stored once. Sigma
      // weights only the objective, lambda the rows.
      for (const check::QuadTerm& q : md.objQuad)
        rs->hess[at(q.var1, q.var2)] += (q.var1 == q.var2 ? 2.0 : 1.0) * sigma * q.coef;
      for (const check::QuadTerm& q : md.rowQuad)
        rs->hess[at(q.var1, q.var2)] += (q.var1 == q.var2 ? 2.0 : 1.0) * rq->lambda[q.row] * q.coef;
    }
    return 0;
  }

  // Loads the model into an empty context. The model must outlive the solve.
  void load(UM_context* ctx, bool byCallbacks) const {
    // A failed ASSERT returns from this function only, so the calling test carries on with a
    // half-loaded context unless it checks for fatal failures.
    const int m = this->m();
    ASSERT_EQ(UM_add_vars(ctx, n, nullptr), 0);
    if (m > 0) {
      ASSERT_EQ(UM_add_cons(ctx, m, nullptr), 0);
    }
    for (int j = 0; j < n; ++j) {
      if (xlo[j] > -check::kInf) {
        ASSERT_EQ(UM_set_var_lobnd(ctx, j, xlo[j]), 0);
      }
      if (xup[j] < check::kInf) {
        ASSERT_EQ(UM_set_var_upbnd(ctx, j, xup[j]), 0);
      }
    }
    for (int i = 0; i < m; ++i) {
      if (clo[i] > -check::kInf) {
        ASSERT_EQ(UM_set_con_lobnd(ctx, i, clo[i]), 0);
      }
      if (cup[i] < check::kInf) {
        ASSERT_EQ(UM_set_con_upbnd(ctx, i, cup[i]), 0);
      }
    }
    if (byCallbacks) {
      UMCB* cb = nullptr;
      ASSERT_EQ(UM_add_eval_callback_all(ctx, &Model::callback, &cb), 0);
      ASSERT_EQ(UM_set_cb_grad(ctx, cb, -1, nullptr, -2, nullptr, nullptr, &Model::callback), 0);
      ASSERT_EQ(UM_set_cb_hess(ctx, cb, -2, nullptr, nullptr, &Model::callback), 0);
      // The cast only fits the parameter type; the callback reads the model as const.
      ASSERT_EQ(UM_set_cb_user_params(ctx, cb, const_cast<Model*>(this)), 0);
      return;
    }
    for (int j = 0; j < n; ++j)
      if (objLin[j] != 0.0) {
        ASSERT_EQ(UM_add_obj_linear_term(ctx, j, objLin[j]), 0);
      }
    for (const check::QuadTerm& q : objQuad) ASSERT_EQ(UM_add_obj_quadratic_term(ctx, q.var1, q.var2, q.coef), 0);
    for (const check::Entry& e : rowLin) ASSERT_EQ(UM_add_con_linear_term(ctx, e.row, e.var, e.val), 0);
    for (const check::QuadTerm& q : rowQuad)
      ASSERT_EQ(UM_add_con_quadratic_term(ctx, q.row, q.var1, q.var2, q.coef), 0);
  }
};

}  // namespace terms
