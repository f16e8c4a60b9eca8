// A test problem with a known optimum, built through the UM_ model API.
//
// A model is bounds and start values, linear and quadratic structure given
// as data, and optionally one callback block whose functions are written
// once as a template (instantiated for double and for hyper-dual numbers,
// which give exact first and second derivatives). The same record evaluates
// the whole model independently of the library, so a test can check the
// KKT conditions of a returned point on its own.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "models/hyper_dual.h"
#include "ulmora.h"

namespace models {

// Bounds at or beyond this magnitude are infinite and are never passed to
// the library (its defaults are infinite).
constexpr double kInf = 1e20;

using EvalD = void (*)(const double* x, double* obj, double* c);
using EvalHD = void (*)(const HD* x, HD* obj, HD* c);

struct LinTerm {
  int row;  // constraint or residual index; unused for the objective
  int var;
  double coef;
};

struct QuadTerm {
  int row;  // constraint index; unused for the objective
  int var1;
  int var2;
  double coef;  // coef * x[var1] * x[var2]
};

struct Model {
  std::string name;
  std::string source;  // where the optimum comes from
  double fstar = 0.0;  // optimal objective of the minimisation
  int n = 0;
  std::vector<double> xlo, xup, x0, xstar;  // xstar: a published minimiser
  std::vector<double> clo, cup;             // one pair per constraint
  // Where the derivative check probes the callback; empty: between x0 and
  // xstar. Set where that midpoint lies next to a singularity.
  std::vector<double> xprobe;
  // Variable types (0 continuous, 1 integer, 2 binary); empty: all continuous.
  std::vector<int> types;

  double objConst = 0.0;
  std::vector<LinTerm> objLin;
  std::vector<QuadTerm> objQuad;
  std::vector<LinTerm> conLin;
  std::vector<QuadTerm> conQuad;

  // Callback block: the objective when cbObj, and the constraints in cbCons
  // (model indices; the template writes them in this order).
  bool cbObj = false;
  std::vector<int> cbCons;
  EvalD evalD = nullptr;
  EvalHD evalHD = nullptr;

  // Least-squares form: objective 0.5 * sum r_k^2, with residuals from
  // linear structure plus constants, or from the callback (all residuals).
  int nR = 0;
  std::vector<double> rsdConst;
  std::vector<LinTerm> rsdLin;
  bool cbRsd = false;

  // A documented other local minimum that a local method may reach from the
  // published start (otherFstar, NaN when none), and which one it is and why
  // it counts: the suite accepts it in place of fstar, KKT checks included.
  double otherFstar = std::nan("");
  std::string otherMinimum;

  // Known failures of the end-to-end suite, by variant name: the return code
  // observed, why, and the other codes the same run ends with under other
  // BLAS kernels (their rounding takes it along another path). The suite
  // holds each to a contract: one of these codes or 0, a finite point, the
  // reported values those of the point, and a 0 whose answer passes the
  // independent check unless rc itself is 0 (a documented wrong success). A
  // row that passes is reported, so a fix shows up without failing the run.
  struct KnownFailure {
    std::string variant;
    int rc;
    std::string why;
    std::vector<int> otherCodes = {};
  };
  std::vector<KnownFailure> knownFailures;

  int m() const { return static_cast<int>(clo.size()); }
  bool hasCallback() const { return evalD != nullptr; }
  bool isLsq() const { return nR > 0; }

  Model(std::string nm, std::string src, double f, int nv)
      : name(std::move(nm)), source(std::move(src)), fstar(f), n(nv), xlo(nv, -kInf), xup(nv, kInf) {}

  int addCon(double lo, double up) {
    clo.push_back(lo);
    cup.push_back(up);
    return m() - 1;
  }
};

#define UM_MODEL_EVAL(fn) &fn<double>, &fn<models::HD>

// ---- independent evaluation ------------------------------------------------

// Values of the callback block at x: obj and the block's constraints (or
// residuals) in block order.
inline void callbackValues(const Model& md, const double* x, double* obj, std::vector<double>& cb) {
  cb.assign(md.cbRsd ? md.nR : md.cbCons.size(), 0.0);
  *obj = 0.0;
  md.evalD(x, obj, cb.data());
}

// First derivatives of the callback block: grad (n) and jac (block rows x n).
inline void callbackGradient(const Model& md, const double* x, std::vector<double>& grad, std::vector<double>& jac) {
  const int n = md.n;
  const size_t rows = md.cbRsd ? md.nR : md.cbCons.size();
  grad.assign(n, 0.0);
  jac.assign(rows * n, 0.0);
  std::vector<HD> xh(n), ch(rows);
  for (int j = 0; j < n; ++j) {
    for (int k = 0; k < n; ++k) xh[k] = HD(x[k], k == j ? 1.0 : 0.0, 0.0, 0.0);
    HD obj;
    md.evalHD(xh.data(), &obj, ch.data());
    grad[j] = obj.a;
    for (size_t r = 0; r < rows; ++r) jac[r * n + j] = ch[r].a;
  }
}

// Upper triangle by rows of sigma * obj'' + sum lambda[cbCons[r]] * c_r''.
inline void callbackHessian(const Model& md, const double* x, double sigma, const double* lambda,
                            std::vector<double>& hess) {
  const int n = md.n;
  const size_t rows = md.cbCons.size();
  hess.clear();
  std::vector<HD> xh(n), ch(rows);
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j) {
      for (int k = 0; k < n; ++k) xh[k] = HD(x[k], k == i ? 1.0 : 0.0, k == j ? 1.0 : 0.0, 0.0);
      HD obj;
      md.evalHD(xh.data(), &obj, ch.data());
      double h = md.cbObj ? sigma * obj.ab : 0.0;
      for (size_t r = 0; r < rows; ++r) h += lambda[md.cbCons[r]] * ch[r].ab;
      hess.push_back(h);
    }
}

// Residuals of a least-squares model.
inline std::vector<double> residuals(const Model& md, const double* x) {
  std::vector<double> r(md.rsdConst);
  r.resize(md.nR, 0.0);
  for (const LinTerm& t : md.rsdLin) r[t.row] += t.coef * x[t.var];
  if (md.cbRsd) {
    std::vector<double> cb;
    double dummy;
    callbackValues(md, x, &dummy, cb);
    for (int k = 0; k < md.nR; ++k) r[k] += cb[k];
  }
  return r;
}

// Objective and constraint values of the whole model (minimisation form).
inline void evalModel(const Model& md, const double* x, double* f, std::vector<double>& c) {
  c.assign(md.m(), 0.0);
  if (md.isLsq()) {
    const std::vector<double> r = residuals(md, x);
    double s = 0.0;
    for (double v : r) s += v * v;
    *f = 0.5 * s;
    return;
  }
  double obj = md.objConst;
  for (const LinTerm& t : md.objLin) obj += t.coef * x[t.var];
  for (const QuadTerm& t : md.objQuad) obj += t.coef * x[t.var1] * x[t.var2];
  for (const LinTerm& t : md.conLin) c[t.row] += t.coef * x[t.var];
  for (const QuadTerm& t : md.conQuad) c[t.row] += t.coef * x[t.var1] * x[t.var2];
  if (md.hasCallback()) {
    double cbObj;
    std::vector<double> cb;
    callbackValues(md, x, &cbObj, cb);
    if (md.cbObj) obj += cbObj;
    for (size_t r = 0; r < md.cbCons.size(); ++r) c[md.cbCons[r]] += cb[r];
  }
  *f = obj;
}

// Objective gradient (n) and dense Jacobian (m x n) of the whole model.
inline void evalModelGradient(const Model& md, const double* x, std::vector<double>& g, std::vector<double>& J) {
  const int n = md.n;
  g.assign(n, 0.0);
  J.assign(static_cast<size_t>(md.m()) * n, 0.0);
  if (md.isLsq()) {
    // J_r^T r, with J_r from the linear terms and the callback.
    const std::vector<double> r = residuals(md, x);
    std::vector<double> Jr(static_cast<size_t>(md.nR) * n, 0.0);
    for (const LinTerm& t : md.rsdLin) Jr[static_cast<size_t>(t.row) * n + t.var] += t.coef;
    if (md.cbRsd) {
      std::vector<double> dummy, jac;
      callbackGradient(md, x, dummy, jac);
      for (size_t k = 0; k < jac.size(); ++k) Jr[k] += jac[k];
    }
    for (int k = 0; k < md.nR; ++k)
      for (int j = 0; j < n; ++j) g[j] += Jr[static_cast<size_t>(k) * n + j] * r[k];
    return;
  }
  for (const LinTerm& t : md.objLin) g[t.var] += t.coef;
  for (const QuadTerm& t : md.objQuad) {
    g[t.var1] += t.coef * x[t.var2];
    g[t.var2] += t.coef * x[t.var1];
  }
  for (const LinTerm& t : md.conLin) J[static_cast<size_t>(t.row) * n + t.var] += t.coef;
  for (const QuadTerm& t : md.conQuad) {
    J[static_cast<size_t>(t.row) * n + t.var1] += t.coef * x[t.var2];
    J[static_cast<size_t>(t.row) * n + t.var2] += t.coef * x[t.var1];
  }
  if (md.hasCallback()) {
    std::vector<double> cg, cj;
    callbackGradient(md, x, cg, cj);
    if (md.cbObj)
      for (int j = 0; j < n; ++j) g[j] += cg[j];
    for (size_t r = 0; r < md.cbCons.size(); ++r)
      for (int j = 0; j < n; ++j) J[static_cast<size_t>(md.cbCons[r]) * n + j] += cj[r * n + j];
  }
}

// How far the gradient of the Lagrangian can move when x is rounded to
// double precision: eps * sum_k |H_jk| |x_k| per variable, with |H| bounded
// by |f''| + sum_i |lambda_i| |c_i''| (for a least-squares model |J_r^T J_r|
// + sum_k |r_k| |r_k''|). On a badly scaled model no double x is more
// stationary than this, whatever the solver does.
inline std::vector<double> stationarityFloor(const Model& md, const double* x, const double* lambda) {
  const int n = md.n;
  std::vector<double> H(static_cast<size_t>(n) * n, 0.0);
  const auto add = [&](int i, int j, double v) {
    H[static_cast<size_t>(i) * n + j] += std::fabs(v);
    if (i != j) H[static_cast<size_t>(j) * n + i] += std::fabs(v);
  };
  for (const QuadTerm& t : md.objQuad) add(t.var1, t.var2, t.var1 == t.var2 ? 2.0 * t.coef : t.coef);
  for (const QuadTerm& t : md.conQuad)
    add(t.var1, t.var2, lambda[t.row] * (t.var1 == t.var2 ? 2.0 * t.coef : t.coef));
  std::vector<double> r, Jr;
  if (md.isLsq()) {
    r = residuals(md, x);
    Jr.assign(static_cast<size_t>(md.nR) * n, 0.0);
    for (const LinTerm& t : md.rsdLin) Jr[static_cast<size_t>(t.row) * n + t.var] += t.coef;
    if (md.cbRsd) {
      std::vector<double> dummy, jac;
      callbackGradient(md, x, dummy, jac);
      for (size_t k = 0; k < jac.size(); ++k) Jr[k] += jac[k];
    }
  }
  const size_t rows = md.cbRsd ? md.nR : md.cbCons.size();
  std::vector<HD> xh(n), ch(rows);
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j) {
      double h = 0.0;
      for (int k = 0; k < md.nR; ++k) h += std::fabs(Jr[static_cast<size_t>(k) * n + i] * Jr[static_cast<size_t>(k) * n + j]);
      if (md.hasCallback()) {
        for (int k = 0; k < n; ++k) xh[k] = HD(x[k], k == i ? 1.0 : 0.0, k == j ? 1.0 : 0.0, 0.0);
        HD obj;
        md.evalHD(xh.data(), &obj, ch.data());
        if (md.cbRsd) {
          for (size_t k = 0; k < rows; ++k) h += std::fabs(r[k] * ch[k].ab);
        } else {
          if (md.cbObj) h += std::fabs(obj.ab);
          for (size_t k = 0; k < rows; ++k) h += std::fabs(lambda[md.cbCons[k]] * ch[k].ab);
        }
      }
      add(i, j, h);
    }
  std::vector<double> floor(n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int k = 0; k < n; ++k) floor[j] += H[static_cast<size_t>(j) * n + k] * std::fabs(x[k]);
  for (double& v : floor) v *= 0x1p-52;
  return floor;
}

// ---- building through the UM_ API -----------------------------------------

// What the library's callback sees: the model and the objective sign of a
// maximisation twin.
struct CallbackData {
  const Model* model = nullptr;
  double objSign = 1.0;
};

inline int modelCallback(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void* user) {
  const auto* d = static_cast<const CallbackData*>(user);
  const Model& md = *d->model;
  const int n = md.n;
  switch (rq->type) {
    case EVALFC:
    case EVALR:
    case EVALFCGA: {
      double obj;
      std::vector<double> cb;
      callbackValues(md, rq->x, &obj, cb);
      if (rs->obj != nullptr && md.cbObj) *rs->obj = d->objSign * obj;
      double* out = rq->type == EVALR ? rs->rsd : rs->c;
      for (size_t r = 0; r < cb.size(); ++r) out[r] = cb[r];
      if (rq->type != EVALFCGA) return 0;
    }
      [[fallthrough]];
    case EVALGA:
    case EVALRJ: {
      std::vector<double> g, jac;
      callbackGradient(md, rq->x, g, jac);
      if (rs->objGrad != nullptr && md.cbObj)
        for (int j = 0; j < n; ++j) rs->objGrad[j] = d->objSign * g[j];
      double* out = rq->type == EVALRJ ? rs->rsdJac : rs->jac;
      if (out != nullptr)
        for (size_t k = 0; k < jac.size(); ++k) out[k] = jac[k];
      return 0;
    }
    case EVALH:
    case EVALH_NO_F:
    case EVALHV:
    case EVALHV_NO_F: {
      const double sigma = (rq->type == EVALH || rq->type == EVALHV) && rq->sigma != nullptr ? *rq->sigma : 0.0;
      std::vector<double> h;
      callbackHessian(md, rq->x, d->objSign * sigma, rq->lambda, h);
      if (rq->type == EVALH || rq->type == EVALH_NO_F) {
        for (size_t k = 0; k < h.size(); ++k) rs->hess[k] = h[k];
        return 0;
      }
      size_t k = 0;
      for (int i = 0; i < n; ++i)
        for (int j = i; j < n; ++j, ++k) {
          rs->hessVec[i] += h[k] * rq->vec[j];
          if (j != i) rs->hessVec[j] += h[k] * rq->vec[i];
        }
      return 0;
    }
    default:
      return -1;
  }
}

// Builds md into an empty context; maximise builds the twin max -f.
// data must outlive every solve of ctx. Returns 0 or the first failed code.
inline int buildModel(UM_context* ctx, const Model& md, bool maximise, CallbackData* data) {
  const double s = maximise ? -1.0 : 1.0;
  data->model = &md;
  data->objSign = s;
  const int n = md.n;
  int rc;
#define UM_TRY(call)            \
  do {                          \
    if ((rc = (call)) != 0) return rc; \
  } while (0)
  UM_TRY(UM_add_vars(ctx, n, nullptr));
  for (int j = 0; j < n; ++j) {
    if (md.xlo[j] > -kInf) UM_TRY(UM_set_var_lobnd(ctx, j, md.xlo[j]));
    if (md.xup[j] < kInf) UM_TRY(UM_set_var_upbnd(ctx, j, md.xup[j]));
    if (!md.types.empty() && md.types[j] != 0) UM_TRY(UM_set_var_type(ctx, j, md.types[j]));
  }
  if (!md.x0.empty()) UM_TRY(UM_set_var_primal_init_values_all(ctx, md.x0.data()));
  if (md.m() > 0) {
    UM_TRY(UM_add_cons(ctx, md.m(), nullptr));
    for (int i = 0; i < md.m(); ++i) {
      if (md.clo[i] == md.cup[i]) {
        UM_TRY(UM_set_con_eqbnd(ctx, i, md.clo[i]));
        continue;
      }
      if (md.clo[i] > -kInf) UM_TRY(UM_set_con_lobnd(ctx, i, md.clo[i]));
      if (md.cup[i] < kInf) UM_TRY(UM_set_con_upbnd(ctx, i, md.cup[i]));
    }
  }
  if (maximise) UM_TRY(UM_set_obj_goal(ctx, 1));
  if (md.objConst != 0.0) UM_TRY(UM_add_obj_constant(ctx, s * md.objConst));
  for (const LinTerm& t : md.objLin) UM_TRY(UM_add_obj_linear_term(ctx, t.var, s * t.coef));
  for (const QuadTerm& t : md.objQuad) UM_TRY(UM_add_obj_quadratic_term(ctx, t.var1, t.var2, s * t.coef));
  for (const LinTerm& t : md.conLin) UM_TRY(UM_add_con_linear_term(ctx, t.row, t.var, t.coef));
  for (const QuadTerm& t : md.conQuad) UM_TRY(UM_add_con_quadratic_term(ctx, t.row, t.var1, t.var2, t.coef));

  if (md.isLsq()) {
    UM_TRY(UM_add_rsds(ctx, md.nR, nullptr));
    if (!md.rsdConst.empty()) UM_TRY(UM_add_rsd_constants_all(ctx, md.rsdConst.data()));
    for (const LinTerm& t : md.rsdLin) UM_TRY(UM_add_rsd_linear_term(ctx, t.row, t.var, t.coef));
  }
  if (!md.hasCallback()) return 0;

  UMCB* cb = nullptr;
  std::vector<int> rows, vars;
  if (md.cbRsd) {
    UM_TRY(UM_add_lsq_eval_callback_all(ctx, modelCallback, &cb));
    for (int k = 0; k < md.nR; ++k)
      for (int j = 0; j < n; ++j) {
        rows.push_back(k);
        vars.push_back(j);
      }
    UM_TRY(UM_set_cb_rsd_jac(ctx, cb, static_cast<int64_t>(rows.size()), rows.data(), vars.data(), modelCallback));
    UM_TRY(UM_set_cb_user_params(ctx, cb, data));
    return 0;
  }
  UM_TRY(UM_add_eval_callback(ctx, md.cbObj ? 1 : 0, static_cast<int>(md.cbCons.size()),
                              md.cbCons.empty() ? nullptr : md.cbCons.data(), modelCallback, &cb));
  // Dense patterns: every variable in the gradient and in each block row,
  // the whole upper triangle of the Hessian by rows.
  for (int r : md.cbCons)
    for (int j = 0; j < n; ++j) {
      rows.push_back(r);
      vars.push_back(j);
    }
  UM_TRY(UM_set_cb_grad(ctx, cb, md.cbObj ? -1 : 0, nullptr, static_cast<int64_t>(rows.size()),
                        rows.empty() ? nullptr : rows.data(), vars.empty() ? nullptr : vars.data(),
                        modelCallback));
  std::vector<int> h1, h2;
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j) {
      h1.push_back(i);
      h2.push_back(j);
    }
  UM_TRY(UM_set_cb_hess(ctx, cb, static_cast<int64_t>(h1.size()), h1.data(), h2.data(), modelCallback));
  UM_TRY(UM_set_cb_user_params(ctx, cb, data));
#undef UM_TRY
  return 0;
}

}  // namespace models
