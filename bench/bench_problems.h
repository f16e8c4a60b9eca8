// Scalable sparse test problems of the interior-point benchmarks, built
// through the UM_ model API (see ip_bench.cpp for what each one is).
#pragma once

#include <vector>

#include "ulmora.h"

namespace {

// ---- chained Rosenbrock ------------------------------------------------------

int rosenbrockCb(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void* user) {
  const int n = *static_cast<const int*>(user);
  const double* x = rq->x;
  switch (rq->type) {
    case EVALFC: {
      double f = 0.0;
      for (int i = 0; i + 1 < n; ++i) {
        const double a = x[i + 1] - x[i] * x[i], b = 1.0 - x[i];
        f += 100.0 * a * a + b * b;
      }
      *rs->obj = f;
      return 0;
    }
    case EVALGA: {
      double* g = rs->objGrad;
      for (int i = 0; i + 1 < n; ++i) {
        const double a = x[i + 1] - x[i] * x[i];
        g[i] += -400.0 * a * x[i] - 2.0 * (1.0 - x[i]);
        g[i + 1] += 200.0 * a;
      }
      return 0;
    }
    case EVALH:
    case EVALH_NO_F: {
      // Pattern: (i, i) and (i, i+1) alternating, (n-1, n-1) last.
      const double s = rq->type == EVALH ? *rq->sigma : 0.0;
      double* h = rs->hess;
      for (int i = 0; i < n; ++i) {
        double d = 0.0;
        if (i + 1 < n) d += 1200.0 * x[i] * x[i] - 400.0 * x[i + 1] + 2.0;
        if (i > 0) d += 200.0;
        h[2 * i] = s * d;
        if (i + 1 < n) h[2 * i + 1] = s * -400.0 * x[i];
      }
      return 0;
    }
    default:
      return -1;
  }
}

[[maybe_unused]] int buildRosenbrock(UM_context* ctx, int& n, std::vector<int>& h1, std::vector<int>& h2) {
  UM_add_vars(ctx, n, nullptr);
  std::vector<double> x0(n);
  for (int i = 0; i < n; ++i) x0[i] = i % 2 == 0 ? -1.2 : 1.0;
  UM_set_var_primal_init_values_all(ctx, x0.data());
  for (int i = 0; i < n; ++i) {
    h1.push_back(i);
    h2.push_back(i);
    if (i + 1 < n) {
      h1.push_back(i);
      h2.push_back(i + 1);
    }
  }
  UMCB* cb = nullptr;
  int rc = UM_add_eval_callback(ctx, 1, 0, nullptr, rosenbrockCb, &cb);
  if (rc == 0) rc = UM_set_cb_grad(ctx, cb, -1, nullptr, 0, nullptr, nullptr, rosenbrockCb);
  if (rc == 0) rc = UM_set_cb_hess(ctx, cb, static_cast<int64_t>(h1.size()), h1.data(), h2.data(), rosenbrockCb);
  if (rc == 0) rc = UM_set_cb_user_params(ctx, cb, &n);
  return rc;
}

// ---- banded equalities ---------------------------------------------------------

int numBandedCons(int n) { return (n - 2 + 1) / 2; }  // k = 0, 2, 4, ... <= n - 3

int bandedCb(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void* user) {
  const int n = *static_cast<const int*>(user);
  const int m = numBandedCons(n);
  const double* x = rq->x;
  switch (rq->type) {
    case EVALFC: {
      double f = 0.0;
      for (int i = 0; i < n; ++i) f += (x[i] - 0.5) * (x[i] - 0.5) + 0.1 * x[i] * x[i] * x[i] * x[i];
      *rs->obj = f;
      for (int r = 0; r < m; ++r) {
        const int k = 2 * r;
        rs->c[r] = x[k] + 2.0 * x[k + 1] + x[k + 2] + 0.1 * (x[k] * x[k] + x[k + 2] * x[k + 2]);
      }
      return 0;
    }
    case EVALGA: {
      for (int i = 0; i < n; ++i) rs->objGrad[i] = 2.0 * (x[i] - 0.5) + 0.4 * x[i] * x[i] * x[i];
      for (int r = 0; r < m; ++r) {
        const int k = 2 * r;
        rs->jac[3 * r] = 1.0 + 0.2 * x[k];
        rs->jac[3 * r + 1] = 2.0;
        rs->jac[3 * r + 2] = 1.0 + 0.2 * x[k + 2];
      }
      return 0;
    }
    case EVALH:
    case EVALH_NO_F: {
      // Diagonal pattern.
      const double s = rq->type == EVALH ? *rq->sigma : 0.0;
      for (int i = 0; i < n; ++i) rs->hess[i] = s * (2.0 + 1.2 * x[i] * x[i]);
      for (int r = 0; r < m; ++r) {
        rs->hess[2 * r] += 0.2 * rq->lambda[r];
        rs->hess[2 * r + 2] += 0.2 * rq->lambda[r];
      }
      return 0;
    }
    default:
      return -1;
  }
}

int buildBanded(UM_context* ctx, int& n, std::vector<int>& h1, std::vector<int>& h2) {
  const int m = numBandedCons(n);
  UM_add_vars(ctx, n, nullptr);
  UM_add_cons(ctx, m, nullptr);
  std::vector<double> one(m, 1.0);
  UM_set_con_eqbnds_all(ctx, one.data());
  std::vector<int> cons(m), jc, jv;
  for (int r = 0; r < m; ++r) {
    cons[r] = r;
    for (int d = 0; d < 3; ++d) {
      jc.push_back(r);
      jv.push_back(2 * r + d);
    }
  }
  for (int i = 0; i < n; ++i) {
    h1.push_back(i);
    h2.push_back(i);
  }
  UMCB* cb = nullptr;
  int rc = UM_add_eval_callback(ctx, 1, m, cons.data(), bandedCb, &cb);
  if (rc == 0)
    rc = UM_set_cb_grad(ctx, cb, -1, nullptr, static_cast<int64_t>(jc.size()), jc.data(), jv.data(), bandedCb);
  if (rc == 0) rc = UM_set_cb_hess(ctx, cb, n, h1.data(), h2.data(), bandedCb);
  if (rc == 0) rc = UM_set_cb_user_params(ctx, cb, &n);
  return rc;
}

// ---- convex QP by structure --------------------------------------------------------

int buildQp(UM_context* ctx, int& n, std::vector<int>&, std::vector<int>&) {
  UM_add_vars(ctx, n, nullptr);
  std::vector<double> lo(n, 0.0), up(n, 10.0), lin(n, -1.0);
  UM_set_var_lobnds_all(ctx, lo.data());
  UM_set_var_upbnds_all(ctx, up.data());
  std::vector<int> all(n), q1, q2;
  std::vector<double> qc;
  for (int i = 0; i < n; ++i) {
    all[i] = i;
    q1.push_back(i);
    q2.push_back(i);
    qc.push_back(1.0);
    if (i + 1 < n) {
      q1.push_back(i);
      q2.push_back(i + 1);
      qc.push_back(-1.0);
    }
  }
  int rc = UM_add_obj_linear_struct(ctx, n, all.data(), lin.data());
  if (rc == 0) rc = UM_add_obj_quadratic_struct(ctx, static_cast<int64_t>(qc.size()), q1.data(), q2.data(), qc.data());
  const int m = n / 3;
  if (m > 0 && rc == 0) {
    UM_add_cons(ctx, m, nullptr);
    std::vector<double> rowLo(m, 1.0);
    UM_set_con_lobnds_all(ctx, rowLo.data());
    std::vector<int> jc, jv;
    std::vector<double> jx;
    for (int r = 0; r < m; ++r)
      for (int d = 0; d < 3; ++d) {
        jc.push_back(r);
        jv.push_back(3 * r + d);
        jx.push_back(1.0);
      }
    rc = UM_add_con_linear_struct(ctx, static_cast<int64_t>(jc.size()), jc.data(), jv.data(), jx.data());
  }
  return rc;
}

using Builder = int (*)(UM_context*, int&, std::vector<int>&, std::vector<int>&);

}  // namespace
