// HS71 with hand-written derivatives (f* = 17.0140173) whose first- and
// second-derivative routines can be made wrong on purpose, for the UM_
// callbacks and for the routines of the older interface.
#pragma once

#include <cstdint>
#include <vector>

#include "support/solution_check.h"
#include "ulmora.h"

namespace hs71 {

// Rounded to seven decimals, so a comparison needs a tolerance no tighter than about 1e-7.
constexpr double kFstar = 17.0140173;

// Deliberate faults: none, a sign flipped, a value off by 1, an entry left
// out of the pattern (and out of the values).
enum Fault { kNone = 0, kSign, kValue, kMissing };

// The constructor turns kMissing into shorter patterns, while kSign and kValue are applied at each
// evaluation. Changing grad or hess to or from kMissing later would therefore leave the patterns
// as they were.
struct Problem {
  Fault grad = kNone;  // sign: objective gradient x[1]; value: Jacobian (c[0], x[2]); missing: (c[1], x[3])
  Fault hess = kNone;  // sign: Hessian (0, 3); value: (1, 2); missing: (2, 3)
  // Read by umRoutine only; the routine for the older interface does not look at it.
  int hessFailsWith = 0;  // nonzero: the Hessian routine returns this
  int newPoints = 0;      // calls of the older new-point routine

  // Jacobian pattern, by constraint, and upper-triangle Hessian pattern by rows.
  std::vector<int> jacCons, jacVars, hessRows, hessCols;

  Problem(Fault g, Fault h) : grad(g), hess(h) {
    // Row by row, giving 8 Jacobian entries, or 7 with kMissing. This order also fixes the order
    // in which gradient() writes its values.
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 4; ++j)
        if (!(grad == kMissing && i == 1 && j == 3)) {
          jacCons.push_back(i);
          jacVars.push_back(j);
        }
    // Starting j at i keeps the upper triangle: 10 entries, or 9 with kMissing. hessian() gathers
    // its values in this order.
    for (int i = 0; i < 4; ++i)
      for (int j = i; j < 4; ++j)
        if (!(hess == kMissing && i == 2 && j == 3)) {
          hessRows.push_back(i);
          hessCols.push_back(j);
        }
  }

  static void values(const double* x, double* f, double* c) {
    // Either output may be null and is then skipped; kktResidual asks for the constraints alone.
    // No fault touches the values, so differences of them expose a faulty derivative.
    if (f != nullptr) *f = x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2];
    if (c != nullptr) {
      c[0] = x[0] * x[1] * x[2] * x[3];
      c[1] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3];
    }
  }

  // True first derivatives: g (4) and the dense Jacobian J[i][j].
  static void exactGradient(const double* x, double* g, double J[2][4]) {
    // Static and free of faults, so checkProblem and kktResidual can judge a solution by it even
    // when the solver was given wrong derivatives.
    g[0] = x[3] * (2.0 * x[0] + x[1] + x[2]);
    g[1] = x[0] * x[3];
    g[2] = x[0] * x[3] + 1.0;
    g[3] = x[0] * (x[0] + x[1] + x[2]);
    J[0][0] = x[1] * x[2] * x[3];
    J[0][1] = x[0] * x[2] * x[3];
    J[0][2] = x[0] * x[1] * x[3];
    J[0][3] = x[0] * x[1] * x[2];
    for (int j = 0; j < 4; ++j) J[1][j] = 2.0 * x[j];
  }

  void gradient(const double* x, double* g, double* jac) const {
    double gg[4], J[2][4];
    exactGradient(x, gg, J);
    // The fault is put into the dense copy before gathering. At the start point (1, 5, 5, 1) the
    // sign fault turns gg[1] from 1 into -1, and the value fault turns J[0][2] from 5 into 6.
    if (grad == kSign) gg[1] = -gg[1];
    if (grad == kValue) J[0][2] += 1.0;
    if (g != nullptr)
      for (int j = 0; j < 4; ++j) g[j] = gg[j];
    if (jac != nullptr)
      for (size_t k = 0; k < jacCons.size(); ++k) jac[k] = J[jacCons[k]][jacVars[k]];
  }

  // sigma f'' + lambda_0 c_0'' + lambda_1 c_1'' in the pattern's order.
  void hessian(const double* x, double sigma, const double* lambda, double* h) const {
    // Zeroed first because the lines below add to entries, some of which have no objective term,
    // and fill only the upper triangle.
    double H[4][4] = {};
    H[0][0] = sigma * 2.0 * x[3];
    H[0][1] = sigma * x[3];
    H[0][2] = sigma * x[3];
    H[0][3] = sigma * (2.0 * x[0] + x[1] + x[2]);
    H[1][3] = sigma * x[0];
    H[2][3] = sigma * x[0];
    H[0][1] += lambda[0] * x[2] * x[3];
    H[0][2] += lambda[0] * x[1] * x[3];
    H[0][3] += lambda[0] * x[1] * x[2];
    H[1][2] += lambda[0] * x[0] * x[3];
    H[1][3] += lambda[0] * x[0] * x[2];
    H[2][3] += lambda[0] * x[0] * x[1];
    for (int j = 0; j < 4; ++j) H[j][j] += 2.0 * lambda[1];
    // Flips the finished sum, objective and constraint parts together, so the entry is wrong for
    // any sigma unless the sum is zero.
    if (hess == kSign) H[0][3] = -H[0][3];
    if (hess == kValue) H[1][2] += 1.0;
    for (size_t k = 0; k < hessRows.size(); ++k) h[k] = H[hessRows[k]][hessCols[k]];
  }

  void hessianTimes(const double* x, double sigma, const double* lambda, const double* v, double* hv) const {
    std::vector<double> h(hessRows.size());
    // Going through hessian() makes products carry the same fault as the matrix, including a
    // missing entry.
    hessian(x, sigma, lambda, h.data());
    // The output is cleared before v is read, so hv and v must not be the same array.
    for (int i = 0; i < 4; ++i) hv[i] = 0.0;
    for (size_t k = 0; k < h.size(); ++k) {
      const int i = hessRows[k], j = hessCols[k];
      hv[i] += h[k] * v[j];
      // An off-diagonal entry stands for its mirror image too: entry (0, 3) adds h * v[3] to hv[0]
      // and h * v[0] to hv[3]. A diagonal entry must count only once.
      if (i != j) hv[j] += h[k] * v[i];
    }
  }

  // ---- the UM_ road --------------------------------------------------------
  static int umRoutine(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void* user) {
    const auto* p = static_cast<const Problem*>(user);
    switch (rq->type) {
      case EVALFC:
        values(rq->x, rs->obj, rs->c);
        return 0;
      case EVALGA:
        p->gradient(rq->x, rs->objGrad, rs->jac);
        return 0;
      case EVALH:
      case EVALH_NO_F:
      case EVALHV:
      case EVALHV_NO_F: {
        if (p->hessFailsWith != 0) return p->hessFailsWith;
        // A request without sigma is taken as 0, which drops the objective part and leaves the
        // constraints' curvature.
        const double sigma = rq->sigma != nullptr ? *rq->sigma : 0.0;
        if (rq->type == EVALH || rq->type == EVALH_NO_F)
          p->hessian(rq->x, sigma, rq->lambda, rs->hess);
        else
          p->hessianTimes(rq->x, sigma, rq->lambda, rq->vec, rs->hessVec);
        return 0;
      }
      default:
        return -1;
    }
  }

  // Builds the model on ctx; this record must outlive its solves.
  int build(UM_context* ctx) {
    const double lo[4] = {1, 1, 1, 1}, up[4] = {5, 5, 5, 5}, x0[4] = {1, 5, 5, 1};
    const int cons[2] = {0, 1}, vars[4] = {0, 1, 2, 3};
    UMCB* cb = nullptr;
    // Each later step runs only while rc is 0, so the first failing call's code is returned and
    // ctx may be left partly built.
    int rc = UM_add_vars(ctx, 4, nullptr);
    if (rc == 0) rc = UM_set_var_lobnds_all(ctx, lo);
    if (rc == 0) rc = UM_set_var_upbnds_all(ctx, up);
    if (rc == 0) rc = UM_set_var_primal_init_values_all(ctx, x0);
    if (rc == 0) rc = UM_add_cons(ctx, 2, nullptr);
    if (rc == 0) rc = UM_set_con_lobnd(ctx, 0, 25.0);
    if (rc == 0) rc = UM_set_con_eqbnd(ctx, 1, 40.0);
    if (rc == 0) rc = UM_add_eval_callback(ctx, 1, 2, cons, umRoutine, &cb);
    if (rc == 0)
      rc = UM_set_cb_grad(ctx, cb, 4, vars, static_cast<int64_t>(jacCons.size()), jacCons.data(), jacVars.data(),
                          umRoutine);
    if (rc == 0)
      rc = UM_set_cb_hess(ctx, cb, static_cast<int64_t>(hessRows.size()), hessRows.data(), hessCols.data(),
                          umRoutine);
    // The callbacks receive the address of this object, so it must also not be moved or replaced
    // by a copy while ctx still uses it.
    if (rc == 0) rc = UM_set_cb_user_params(ctx, cb, this);
    return rc;
  }

  // ---- the older road ------------------------------------------------------
  static int olderRoutine(const int request, const int, const int, const int, const int, const double* x,
                          const double* lambda, double* obj, double* c, double* objGrad, double* jac, double* hessian,
                          double* hessVector, void* user) {
    auto* p = static_cast<Problem*>(user);
    switch (request) {
      case EVALFC:
        values(x, obj, c);
        return 0;
      case EVALGA:
        p->gradient(x, objGrad, jac);
        return 0;
      case EVALH:
        // This interface passes no sigma; the request code implies it: 1 with the objective, 0 for
        // the variants without it.
        p->hessian(x, 1.0, lambda, hessian);
        return 0;
      case EVALH_NO_F:
        p->hessian(x, 0.0, lambda, hessian);
        return 0;
      case EVALHV:
      case EVALHV_NO_F: {
        // hessVector brings the vector in and takes the product out. Without the copy,
        // hessianTimes would zero its own input.
        const std::vector<double> v(hessVector, hessVector + 4);
        p->hessianTimes(x, request == EVALHV ? 1.0 : 0.0, lambda, v.data(), hessVector);
        return 0;
      }
      default:
        return -1;
    }
  }
  static int olderRoutine64(const int request, const int n, const int m, const int64_t nnzJ, const int64_t nnzH,
                            const double* x, const double* lambda, double* obj, double* c, double* objGrad,
                            double* jac, double* hessian, double* hessVector, void* user) {
    // The narrowing cannot lose anything here: the counts are at most 8 and 10, and olderRoutine
    // ignores them.
    return olderRoutine(request, n, m, static_cast<int>(nnzJ), static_cast<int>(nnzH), x, lambda, obj, c, objGrad,
                        jac, hessian, hessVector, user);
  }
  static int olderNewPoint(UM_context*, const int, const int, const int, const double*, const double*, const double,
                           const double*, const double*, const double*, void* user) {
    ++static_cast<Problem*>(user)->newPoints;
    return 0;
  }

  // Loads the problem through the older one-call loader.
  int load(UM_context* ctx) const {
    const double lo[4] = {1, 1, 1, 1}, up[4] = {5, 5, 5, 5}, x0[4] = {1, 5, 5, 1};
    const int cType[2] = {0, 0};
    // The 1e20 leaves the first constraint without an upper limit, and equal limits of 40 make the
    // second an equality. The loader below takes the Jacobian's variables before its constraints,
    // the reverse of UM_set_cb_grad.
    const double cLo[2] = {25.0, 40.0}, cUp[2] = {1e20, 40.0};
    return ULM_init_problem(ctx, 4, 0, 0, lo, up, 2, cType, cLo, cUp, static_cast<int>(jacCons.size()),
                            jacVars.data(), jacCons.data(), static_cast<int>(hessRows.size()), hessRows.data(),
                            hessCols.data(), x0, nullptr);
  }
};

// HS71 as the independent check sees it, from the true functions above.
inline check::Problem checkProblem() {
  check::Problem pb;
  pb.n = 4;
  pb.m = 2;
  pb.xlo = {1, 1, 1, 1};
  pb.xup = {5, 5, 5, 5};
  pb.clo = {25.0, 40.0};
  pb.cup = {check::kInf, 40.0};
  pb.values = [](const double* x, double* f, double* c) { Problem::values(x, f, c); };
  pb.derivatives = [](const double* x, double* g, std::vector<check::Entry>* jac) {
    double J[2][4];
    Problem::exactGradient(x, g, J);
    // The vector may still hold entries from an earlier call. All eight entries are then pushed,
    // whatever pattern a Problem declares.
    jac->clear();
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 4; ++j) jac->push_back({i, j, J[i][j]});
  };
  return pb;
}

// Largest KKT residual of (x, lambda) for HS71 in the library's convention
// grad f + J^T lambda_c + lambda_x = 0, with the feasibility of c.
inline double kktResidual(const double* x, const double* lambda) {
  double g[4], J[2][4], c[2];
  Problem::exactGradient(x, g, J);
  Problem::values(x, nullptr, c);
  double worst = 0.0;
  for (int j = 0; j < 4; ++j) {
    // lambda holds six values: the two constraint multipliers first, then one for each variable's
    // bounds.
    const double r = g[j] + J[0][j] * lambda[0] + J[1][j] * lambda[1] + lambda[2 + j];
    worst = r < 0 ? (-r > worst ? -r : worst) : (r > worst ? r : worst);
  }
  // The first constraint counts only a shortfall below 25, the second a deviation from 40 on
  // either side. At the start point c = (25, 52), which gives 0 and 12.
  const double infeas0 = c[0] < 25.0 ? 25.0 - c[0] : 0.0;
  const double infeas1 = c[1] > 40.0 ? c[1] - 40.0 : 40.0 - c[1];
  if (infeas0 > worst) worst = infeas0;
  if (infeas1 > worst) worst = infeas1;
  return worst;
}

}  // namespace hs71
