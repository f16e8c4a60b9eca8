// Scalable sparse test problems of the interior-point benchmarks, built
// through the UM_ model API (see ip_bench.cpp for what each one is).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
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

// ---- problems with linear rows and a quadratic objective, held as data ----------------
// The peer bench feeds the same arrays to the other solver, so both solve the
// very same problem.

struct LinQp {
  int n = 0, m = 0;
  std::vector<double> c;                 // n: linear objective
  std::vector<int> q1, q2;               // objective terms qv * x[q1] * x[q2], q1 >= q2
  std::vector<double> qv;
  std::vector<int> ar, ac;               // row terms av * x[ac] in row ar
  std::vector<double> av;
  std::vector<double> xl, xu, gl, gu;    // bounds; +-UM_INFBOUND where absent
};

// Deterministic hash for generated data (splitmix64 finaliser).
[[maybe_unused]] uint64_t benchHash(uint64_t z) {
  z += 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Elliptic optimal control on the unit square, N x N interior grid, h = 1/(N+1):
//   min 1/2 sum (y - yd)^2 + alpha/2 sum u^2   s.t.  -Laplace_h(y) = u (zero on the
//   boundary), -ubnd <= u <= ubnd, yd = sin(2 pi x1) sin(2 pi x2). Rows are scaled by
//   h^2 so their entries are O(1); y comes first, then u; n = 2 N^2.
[[maybe_unused]] LinQp makePdeControl(int nWanted) {
  const int N = std::max(2, static_cast<int>(std::lround(std::sqrt(nWanted / 2.0))));
  const double h = 1.0 / (N + 1), alpha = 1e-4, ubnd = 40.0, pi = std::acos(-1.0);
  const int ny = N * N;
  LinQp p;
  p.n = 2 * ny;
  p.m = ny;
  p.c.assign(p.n, 0.0);
  p.xl.assign(p.n, -UM_INFBOUND);
  p.xu.assign(p.n, UM_INFBOUND);
  for (int k = ny; k < p.n; ++k) {
    p.xl[k] = -ubnd;
    p.xu[k] = ubnd;
  }
  p.gl.assign(p.m, 0.0);
  p.gu.assign(p.m, 0.0);
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) {
      const int k = i * N + j;
      p.c[k] = -std::sin(2.0 * pi * (i + 1) * h) * std::sin(2.0 * pi * (j + 1) * h);
      p.q1.push_back(k);
      p.q2.push_back(k);
      p.qv.push_back(0.5);
      p.ar.push_back(k);
      p.ac.push_back(k);
      p.av.push_back(4.0);
      const int nb[4][2] = {{i - 1, j}, {i, j - 1}, {i, j + 1}, {i + 1, j}};
      for (const auto& ab : nb) {
        if (ab[0] < 0 || ab[0] >= N || ab[1] < 0 || ab[1] >= N) continue;
        p.ar.push_back(k);
        p.ac.push_back(ab[0] * N + ab[1]);
        p.av.push_back(-1.0);
      }
      p.ar.push_back(k);
      p.ac.push_back(ny + k);
      p.av.push_back(-h * h);
    }
  for (int k = ny; k < p.n; ++k) {
    p.q1.push_back(k);
    p.q2.push_back(k);
    p.qv.push_back(0.5 * alpha);
  }
  return p;
}

// Sparse capacitated transportation LP: D sinks, each joined to k = 8 of S = D/4
// sources by arcs with costs in [1, 11) and capacities 0.6 d_j;
//   min c'x  s.t.  sum of arcs into sink j = d_j, sum of arcs out of source s <= supply_s,
//   0 <= x <= capacity. Splitting every demand evenly over its arcs uses 80% of each
//   supply, so the LP is feasible; the bounds make it bounded. Arcs are the variables.
[[maybe_unused]] LinQp makeTransportLp(int nWanted) {
  const int k = 8;
  const int D = std::max(8, nWanted / k), S = std::max(k, D / 4), step = S / k;
  LinQp p;
  p.n = D * k;
  p.m = S + D;  // supply rows first
  p.c.resize(p.n);
  p.xl.assign(p.n, 0.0);
  p.xu.resize(p.n);
  p.gl.assign(p.m, 0.0);
  p.gu.assign(p.m, 0.0);
  std::vector<double> even(S, 0.0);
  for (int j = 0; j < D; ++j) {
    const double demand = 1.0 + static_cast<double>(benchHash(2 * j) % 10);
    const int first = static_cast<int>(benchHash(2 * j + 1) % static_cast<uint64_t>(S));
    p.gl[S + j] = p.gu[S + j] = demand;
    for (int t = 0; t < k; ++t) {
      const int a = j * k + t, s = (first + t * step) % S;
      p.c[a] = 1.0 + static_cast<double>(benchHash(1000003ULL * a + 7) % 1000) / 100.0;
      p.xu[a] = 0.6 * demand;
      even[s] += demand / k;
      p.ar.push_back(s);
      p.ac.push_back(a);
      p.av.push_back(1.0);
      p.ar.push_back(S + j);
      p.ac.push_back(a);
      p.av.push_back(1.0);
    }
  }
  for (int s = 0; s < S; ++s) {
    p.gl[s] = -UM_INFBOUND;
    p.gu[s] = even[s] / 0.8;
  }
  return p;
}

// Random sparse LP with a manufactured optimum: n columns, m = 3n/5 rows,
// 4 entries per column (values in [-1, 1)) in random rows, anywhere when
// band is 0, else within band rows of the column's place (j m / n): rows
// scattered over the whole matrix give a factor of dense order m, which no
// direct method carries beyond a few 10^4; 0 <= x <= u.
// The optimum x* puts 40% of the columns at 0, 20% at u and the rest inside;
// half the rows are equalities, the others <= rows, half of them active.
// Duals y* (of sign fitting their row) and reduced costs z* (>= 0 at 0, <= 0
// at u, 0 inside) give c = A'y* + z*, so x* is optimal with objective c'x*
// (returned in *optimum when asked); the bounds make the LP bounded.
[[maybe_unused]] LinQp makeRandomLp(int nWanted, int band, double* optimum = nullptr) {
  const int n = std::max(10, nWanted), m = std::max(1, 3 * n / 5), perCol = 4;
  auto unit = [](uint64_t k) { return static_cast<double>(benchHash(k) >> 11) * 0x1.0p-53; };
  LinQp p;
  p.n = n;
  p.m = m;
  std::vector<double> x(n), z(n, 0.0), y(m), ax(m, 0.0);
  p.xl.assign(n, 0.0);
  p.xu.resize(n);
  for (int j = 0; j < n; ++j) {
    p.xu[j] = 1.0 + 9.0 * unit(7ULL * j + 1);
    const double r = unit(7ULL * j + 2);
    if (r < 0.4) {
      x[j] = 0.0;
      z[j] = 0.1 + unit(7ULL * j + 3);
    } else if (r < 0.6) {
      x[j] = p.xu[j];
      z[j] = -(0.1 + unit(7ULL * j + 3));
    } else {
      x[j] = p.xu[j] * (0.1 + 0.8 * unit(7ULL * j + 4));
    }
    for (int t = 0; t < perCol; ++t) {
      const uint64_t h = benchHash(1000003ULL * j + 11ULL * t + 5);
      const int64_t centre = static_cast<int64_t>(j) * m / n;
      const int row = band <= 0 ? static_cast<int>(h % static_cast<uint64_t>(m))
                                : static_cast<int>((centre + static_cast<int64_t>(h % (2ULL * band + 1)) - band + m) % m);
      p.ar.push_back(row);
      p.ac.push_back(j);
      p.av.push_back(2.0 * unit(1000003ULL * j + 11ULL * t + 6) - 1.0);
    }
  }
  for (size_t t = 0; t < p.av.size(); ++t) ax[p.ar[t]] += p.av[t] * x[p.ac[t]];
  p.gl.resize(m);
  p.gu.resize(m);
  for (int i = 0; i < m; ++i) {
    const double r = unit(5000011ULL * i + 1);
    if (r < 0.5) {  // equality, dual of either sign
      p.gl[i] = p.gu[i] = ax[i];
      y[i] = 2.0 * unit(5000011ULL * i + 2) - 1.0;
    } else if (r < 0.75) {  // active <= row: y <= 0 for a minimisation
      p.gl[i] = -UM_INFBOUND;
      p.gu[i] = ax[i];
      y[i] = -(0.1 + unit(5000011ULL * i + 2));
    } else {  // inactive <= row
      p.gl[i] = -UM_INFBOUND;
      p.gu[i] = ax[i] + 0.5 + unit(5000011ULL * i + 3);
      y[i] = 0.0;
    }
  }
  p.c = z;
  for (size_t t = 0; t < p.av.size(); ++t) p.c[p.ac[t]] += p.av[t] * y[p.ar[t]];
  if (optimum != nullptr) {
    double f = 0.0;
    for (int j = 0; j < n; ++j) f += p.c[j] * x[j];
    *optimum = f;
  }
  return p;
}

[[maybe_unused]] int loadLinQp(UM_context* ctx, const LinQp& p) {
  int rc = UM_add_vars(ctx, p.n, nullptr);
  if (rc == 0) rc = UM_set_var_lobnds_all(ctx, p.xl.data());
  if (rc == 0) rc = UM_set_var_upbnds_all(ctx, p.xu.data());
  std::vector<int> all(p.n);
  for (int i = 0; i < p.n; ++i) all[i] = i;
  if (rc == 0) rc = UM_add_obj_linear_struct(ctx, p.n, all.data(), p.c.data());
  if (rc == 0 && !p.qv.empty())
    rc = UM_add_obj_quadratic_struct(ctx, static_cast<int64_t>(p.qv.size()), p.q1.data(), p.q2.data(), p.qv.data());
  if (rc == 0) rc = UM_add_cons(ctx, p.m, nullptr);
  if (rc == 0) rc = UM_set_con_lobnds_all(ctx, p.gl.data());
  if (rc == 0) rc = UM_set_con_upbnds_all(ctx, p.gu.data());
  if (rc == 0)
    rc = UM_add_con_linear_struct(ctx, static_cast<int64_t>(p.av.size()), p.ar.data(), p.ac.data(), p.av.data());
  return rc;
}

// The data lives only while it is loaded: the model keeps its own copy.
[[maybe_unused]] int buildPde(UM_context* ctx, int& n, std::vector<int>&, std::vector<int>&) {
  const LinQp p = makePdeControl(n);
  n = p.n;
  return loadLinQp(ctx, p);
}

[[maybe_unused]] int buildTransportLp(UM_context* ctx, int& n, std::vector<int>&, std::vector<int>&) {
  const LinQp p = makeTransportLp(n);
  n = p.n;
  return loadLinQp(ctx, p);
}

// The scalable LP family: rows within 40 of the column's place.
constexpr int kLpBand = 40;

[[maybe_unused]] int buildRandomLp(UM_context* ctx, int& n, std::vector<int>&, std::vector<int>&) {
  const LinQp p = makeRandomLp(n, kLpBand);
  n = p.n;
  return loadLinQp(ctx, p);
}

// The same with rows anywhere.
[[maybe_unused]] int buildScatteredLp(UM_context* ctx, int& n, std::vector<int>&, std::vector<int>&) {
  const LinQp p = makeRandomLp(n, 0);
  n = p.n;
  return loadLinQp(ctx, p);
}

using Builder = int (*)(UM_context*, int&, std::vector<int>&, std::vector<int>&);

}  // namespace
