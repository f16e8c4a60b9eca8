// Between the two numberings: every solver point crosses to the user's
// problem before an evaluation (untransform) and every evaluated value
// crosses back into the presolved, minimisation-form, scaled problem
// (transform). The small converters are the only other way across.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "core/fatal.h"
#include "core/print.h"
#include "core/value_points.h"
#include "model/model_store.h"
#include "model/quadratic_structure.h"
#include "eval/scaling.h"
#include "presolve/objective_sense.h"
#include "presolve/presolve.h"
#include "presolve/presolve_shared.h"
#include "presolve/presolve_simple_subst.h"
#include "presolve/presolve_sing_var.h"
#include "presolve/presolve_streng_var_coef.h"
#include "presolve/presolve_subst.h"
#include "presolve/user_stationarity.h"
#include "ulmora.h"

namespace {

bool firstDerivativesWanted(const UM_context* ctx) {
  const int r = ctx->requestCode;
  return r == EVALGA || r == ULM_REQ_START || ctx->eval_fcga != opt::eval_fcga::No;
}

bool hessVectorRequest(const UM_context* ctx) {
  return ctx->eff.hessopt == opt::hessopt::Product && (ctx->requestCode == EVALHV || ctx->requestCode == EVALHV_NO_F);
}

bool replayApplies(const UM_context* ctx) {
  return ctx->presolve != opt::presolve::No || (ctx->modelHdr.numCompCons > 0 && ctx->numLinearCons > 0);
}

bool rebuiltAtEvaluation(int32_t kind) {
  return kind == XREM_SINGLETON || kind == XREM_SIMPLE_SUBST || kind == XREM_SUBST;
}

bool rebuiltSingleton(const UM_context* ctx, const PSVSingVar* r) {
  return ctx->xRemoved[r->varIndex] && ctx->xRemovedKind[r->varIndex] == XREM_SINGLETON;
}

// Rebuilds, in the user's point x, every variable that a substitution or a
// singleton with a linear row removed, last operation first: an earlier row
// may hold a variable that a later operation removed, never the reverse.
void rebuildEliminatedVariables(const UM_context* ctx, const UMPresolve* rec, double* x) {
  if (rec == nullptr || (rec->nSimpleSubsts == 0 && rec->nSubsts == 0 && rec->nSingVars == 0)) return;
  const PSVStack* stack = rec->stack;
  for (int32_t k = stack->top; k >= 0; --k) {
    const PSVOperation* op = stack->entries[k];
    if (op->type == PSV_OP_SING_VAR) {
      const auto* r = static_cast<const PSVSingVar*>(op->record);
      if (rebuiltSingleton(ctx, r) && presolveSingVarRowIsLinear(ctx, r))
        x[r->varIndex] = presolveSingVarRowValue(ctx, r, x);
    } else if (op->type == PSV_OP_SIMPLE_SUBST) {
      presolveSimpleSubstitutionRebuild(static_cast<const PSVSimpleSubstitution*>(op->record), x);
    } else if (op->type == PSV_OP_SUBST) {
      presolveSubstitutionRebuild(static_cast<const PSVSubstitution*>(op->record), x);
    }
  }
}

bool substitutedKind(int32_t kind) { return kind == XREM_SIMPLE_SUBST || kind == XREM_SUBST; }

// Every substituted variable has the operation that rebuilds it; one
// without means the record is corrupt, and no value is invented for it.
void requireRebuildableVariables(UM_context* ctx, const UMPresolve* rec) {
  if (ctx->xRemoved == nullptr) return;
  std::vector<char> covered(static_cast<size_t>(std::max(ctx->n, 1)), 0);
  if (rec != nullptr) {
    for (int32_t k = 0; k < rec->nSimpleSubsts; ++k) covered[rec->simpleSubsts[k].substVar] = 1;
    for (int32_t k = 0; k < rec->nSubsts; ++k) covered[rec->substs[k].row.indices[rec->substs[k].pivotPos]] = 1;
  }
  for (int32_t j = 0; j < ctx->n; ++j) {
    if (ctx->xRemoved[j] && substitutedKind(ctx->xRemovedKind[j]) && !covered[j]) {
      ulm_printf(ctx, "ERROR: Presolve cannot rebuild the value of eliminated variable %d.\n", j);
      ulm_raise_fatal(ctx, UM_RC_INTERNAL_ERROR);
    }
  }
}

bool replayed(int32_t type) { return type == PSV_OP_SING_VAR || type == PSV_OP_SIMPLE_SUBST || type == PSV_OP_SUBST; }

bool scaling(const UM_context* ctx) { return ctx->scale != opt::scale::No && ctx->pre_cScaleFactors != nullptr; }

// Rebuilds the user's values of the variables that singleton and
// substitution operations removed: their contributions leave the objective
// and constraint values (first pushed first), then each is recomputed from
// its constraint and its contributions added back (last pushed first, so that
// a variable also met in an earlier operation's row has its value before
// that row is read). A singleton of a linear row moves to its row's value
// at the point and its contributions with it. One of a nonlinear row is
// recomputed from its row's value, so only when the values belong to the
// user's point: another point's value would give the variable a value
// foreign to this one. The number of values changed.
int replaySingletonOperations(UM_context* ctx, UMPresolve* rec) {
  if (rec == nullptr || !replayApplies(ctx)) return 0;
  if (rec->nSingVars == 0 && rec->nSimpleSubsts == 0 && rec->nSubsts == 0) return 0;
  const bool valuesHere = ulm_values_at(ctx, ctx->x);
  auto replays = [&](const PSVSingVar* r) { return valuesHere && !presolveSingVarRowIsLinear(ctx, r); };
  const PSVStack* stack = rec->stack;
  for (int32_t k = 0; k <= stack->top; ++k) {
    const PSVOperation* op = stack->entries[k];
    if (op->type == PSV_OP_SING_VAR) {
      const auto* r = static_cast<const PSVSingVar*>(op->record);
      if (replays(r)) presolveSingletonVarResetConObjValues(ctx, r, 1);
    } else if (op->type == PSV_OP_SIMPLE_SUBST) {
      presolveSimpleSubstitutionResetConObjValues(ctx, static_cast<const PSVSimpleSubstitution*>(op->record), 1);
    } else if (op->type == PSV_OP_SUBST) {
      presolveSubstitutionResetConObjValues(ctx, static_cast<const PSVSubstitution*>(op->record), 1);
    }
  }
  int changed = 0;
  for (int32_t k = stack->top; k >= 0; --k) {
    const PSVOperation* op = stack->entries[k];
    if (!replayed(op->type)) continue;
    if (op->type == PSV_OP_SING_VAR) {
      const auto* r = static_cast<const PSVSingVar*>(op->record);
      if (presolveSingVarRowIsLinear(ctx, r)) {
        if (rebuiltSingleton(ctx, r)) changed += presolveSingVarMoveToRow(ctx, r);
      } else if (replays(r)) {
        changed += presolveSingVarUpdateApp(ctx, rec, r, 0, 1, 0.0);
      }
    } else if (op->type == PSV_OP_SIMPLE_SUBST) {
      changed += presolveSimpleSubstitutionUpdateApp(ctx, static_cast<const PSVSimpleSubstitution*>(op->record), 1);
    } else {
      changed += presolveSubstitutionUpdateApp(ctx, static_cast<const PSVSubstitution*>(op->record), 1);
    }
  }
  return changed;
}

}  // namespace

void presolveHessAppToPre(UM_context* ctx) {
  const int hessopt = ctx->eff.hessopt;
  // Only the exact and Gauss-Newton patterns follow the user's Hessian; the
  // dense quasi-Newton pattern holds the approximation instead.
  if (hessopt != opt::hessopt::Exact && hessopt != opt::hessopt::GaussNewton) return;
  if (ctx->hess == nullptr || ctx->pre_hess == nullptr || ctx->pre_hessRowStarts == nullptr) return;
  std::vector<nnzint> fill(ctx->pre_hessRowStarts, ctx->pre_hessRowStarts + ctx->pre_n);
  for (nnzint k = 0; k < ctx->app_nnzH; ++k) {
    const int32_t a = ctx->hessIndexVars1[k];
    const int32_t b = ctx->hessIndexVars2[k];
    if (ctx->xRemoved[a] || ctx->xRemoved[b]) continue;
    ctx->pre_hess[fill[ctx->xAppToPre[a]]++] = ctx->hess[k];
  }
}

void presolveTransform(UM_context* ctx, UMPresolve* rec) {
  const int32_t n = ctx->n;
  const int32_t m = ctx->m;
  const bool derivs = firstDerivativesWanted(ctx);

  if (derivs) {
    nnzint next = ctx->pre_nnzJKept;  // copies in order when no copy map exists
    for (nnzint k = 0; k < ctx->app_nnzJ; ++k) {
      const nnzint p = ctx->jacAppToPre[k];
      if (p < 0 || ctx->xRemoved[ctx->jacIndexVars[k]] || ctx->cRemoved[ctx->jacIndexCons[k]]) continue;
      ctx->pre_jac[p] = ctx->jac[k];
      if (ctx->pre_rangedPartner[ctx->pre_jacIndexCons[p]] < 0) continue;
      const nnzint copy = ctx->jacRangedCopy != nullptr ? ctx->jacRangedCopy[p] : next++;
      if (copy >= 0) ctx->pre_jac[copy] = ctx->jac[k];
    }
  }

  // The operations that rebuild removed variables may change the user's
  // values; the objective is read after them.
  replaySingletonOperations(ctx, rec);
  ctx->pre_obj = ctx->obj;
  // The presolved objective's gradient: the substituted variables'
  // objective terms move onto the other variables of their rows.
  std::vector<double> grad;
  if (derivs && ctx->objGrad != nullptr) {
    grad.assign(ctx->objGrad, ctx->objGrad + n);
    if (rec != nullptr && rec->singVars != nullptr) {
      for (int32_t k = 0; k < rec->nSingVars; ++k) {
        const PSVSingVar& r = rec->singVars[k];
        if (!ctx->xRemoved[r.varIndex] || ctx->xRemovedKind[r.varIndex] != XREM_SINGLETON) continue;
        presolveSingVarUpdatePreObjGrad(ctx, rec, r.varIndex, r.conIndex, grad.data(), r.objCoef, r.jacCoef);
      }
    }
  }
  // A substitution shifted the bounds of the rows it entered, so their
  // values shift alike; the shift is needed at every request, not only with
  // derivatives, hence the scratch gradient when none is wanted.
  std::vector<double> conValues;
  const bool substituted = rec != nullptr && (rec->nSimpleSubsts > 0 || rec->nSubsts > 0);
  if (substituted) {
    conValues.assign(ctx->c, ctx->c + m);
    std::vector<double> scratch;
    double* g = grad.data();
    if (grad.empty()) {
      scratch.assign(static_cast<size_t>(std::max(n, 1)), 0.0);
      g = scratch.data();
    }
    for (int32_t k = 0; k < rec->nSimpleSubsts; ++k)
      presolveSimpleSubstitutionUpdatePre(ctx, &rec->simpleSubsts[k], g, conValues.data());
    for (int32_t k = 0; k < rec->nSubsts; ++k) presolveSubstitutionUpdatePre(ctx, &rec->substs[k], g, conValues.data());
  }
  const double* cUser = substituted ? conValues.data() : ctx->c;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t i = ctx->xAppToPre[j];
    if (i < 0) continue;
    ctx->pre_x[i] = ctx->x[j];
    if (derivs && !grad.empty()) ctx->pre_objGrad[i] = grad[j];
    if (hessVectorRequest(ctx)) ctx->pre_hessVector[i] = ctx->hessVec[j];
    ctx->pre_lambda[ctx->pre_m + i] = ctx->lambda[m + j];
  }
  for (int32_t j = 0; j < m; ++j) {
    const int32_t i = ctx->cAppToPre[j];
    if (i < 0) continue;
    ctx->pre_c[i] = cUser[j];
    ctx->pre_lambda[i] = ctx->lambda[j];
    const int32_t d = ctx->pre_rangedPartner[i];
    if (d >= 0) {
      ctx->pre_c[d] = cUser[j];
      ctx->pre_lambda[d] = 0.0;
    }
  }

  if (rec != nullptr && ctx->presolveop_bigm == opt::presolveop_bigm::Yes) {
    presolveApplyCoefStrengthenings(ctx, rec, ctx->pre_x, ctx->pre_c);
  }

  const int hessopt = ctx->eff.hessopt;
  const int r = ctx->requestCode;
  if ((hessopt == opt::hessopt::Exact || hessopt == opt::hessopt::GaussNewton) && (r == EVALH || r == EVALH_NO_F))
    presolveHessAppToPre(ctx);

  if (ctx->isLeastSquares && hessopt == opt::hessopt::GaussNewton && derivs && ctx->rsdJac != nullptr &&
      ctx->pre_rsdJacCsrVals != nullptr && ctx->lsqHessByProducts) {
    std::vector<nnzint> fill(ctx->pre_rsdJacCsrRowStart, ctx->pre_rsdJacCsrRowStart + ctx->nR);
    for (nnzint k = 0; k < ctx->rsd_nnzJ; ++k) {
      if (ctx->xRemoved[ctx->rsdJacIndexVars[k]]) continue;
      ctx->pre_rsdJacCsrVals[fill[ctx->rsdJacIndexRsds[k]]++] = ctx->rsdJac[k];
    }
  }

  if (ctx->modelHdr.objGoal == 1) {
    transformMaximizeToMinimize(ctx, ctx->pre_m, ctx->pre_n, &ctx->pre_obj, ctx->pre_objGrad, ctx->pre_nnzH,
                                ctx->pre_hess, ctx->pre_lambda, hessopt, ctx->pre_hessVector);
  }
  if (scaling(ctx)) {
    scaleAll(ctx, ctx->pre_cScaleFactors, ctx->pre_m, ctx->pre_n, &ctx->pre_obj, ctx->pre_x, ctx->pre_c,
             ctx->pre_cLoBnds, ctx->pre_cUpBnds, ctx->pre_nnzJ, ctx->pre_jac, ctx->pre_jacIndexCons, ctx->pre_nnzH,
             ctx->pre_hess, ctx->pre_lambda, ctx->pre_hessVector, hessopt, ctx->pre_objGrad);
  }
}

void presolveUntransform(UM_context* ctx, UMPresolve* rec) {
  const int32_t n = ctx->n;
  const int32_t m = ctx->m;
  if (scaling(ctx)) unscaleAll(ctx, ctx->pre_cScaleFactors, ctx->pre_m, ctx->pre_n, ctx->pre_x, ctx->pre_lambda);
  if (ctx->modelHdr.objGoal == 1) {
    transformMinimizeToMaximize(ctx, ctx->pre_m, ctx->pre_n, &ctx->pre_obj, ctx->pre_objGrad, ctx->pre_nnzH,
                                ctx->pre_hess, ctx->pre_lambda, ctx->eff.hessopt);
  }
  presolveSingVarGetLambda(ctx, rec, ctx->requestCode, ctx->lambda);
  const bool hv = hessVectorRequest(ctx);
  if (hv && rec != nullptr) {
    for (int32_t j = 0; j < n; ++j) {
      if (ctx->xRemoved[j] && ctx->xRemovedKind[j] == XREM_SINGLETON) ctx->hessVec[j] = 0.0;
    }
  }
  for (int32_t j = 0; j < n; ++j) {
    const int32_t i = ctx->xAppToPre[j];
    if (i >= 0) {
      ctx->x[j] = ctx->pre_x[i];
      ctx->lambda[m + j] = ctx->pre_lambda[ctx->pre_m + i];
      if (hv) ctx->hessVec[j] = ctx->pre_hessVector[i];
    } else if (!rebuiltAtEvaluation(ctx->xRemovedKind[j])) {
      ctx->x[j] = ctx->xLoBndsPresolve[j];
      ctx->lambda[m + j] = 0.0;
      if (hv) ctx->hessVec[j] = 0.0;
    }
  }
  // The removed variables take their values at this point; a singleton of a
  // nonlinear row keeps its last one until the row is evaluated here.
  if (rec != nullptr) {
    const PSVStack* stack = rec->stack;
    for (int32_t k = stack->top; k >= 0; --k) {
      const PSVOperation* op = stack->entries[k];
      if (op->type == PSV_OP_SING_VAR) {
        const auto* r = static_cast<const PSVSingVar*>(op->record);
        if (rebuiltSingleton(ctx, r) && presolveSingVarRowIsLinear(ctx, r))
          ctx->x[r->varIndex] = presolveSingVarRowValue(ctx, r, ctx->x);
      } else if (op->type == PSV_OP_SIMPLE_SUBST) {
        presolveSimpleSubstitutionUpdateApp(ctx, static_cast<const PSVSimpleSubstitution*>(op->record), 0);
      } else if (op->type == PSV_OP_SUBST) {
        presolveSubstitutionUpdateApp(ctx, static_cast<const PSVSubstitution*>(op->record), 0);
      }
    }
  }
  for (int32_t j = 0; j < m; ++j) {
    const int32_t i = ctx->cAppToPre[j];
    if (i >= 0) {
      const int32_t d = ctx->pre_rangedPartner[i];
      ctx->lambda[j] = ctx->pre_lambda[i] + (d >= 0 ? ctx->pre_lambda[d] : 0.0);
      continue;
    }
    const int32_t kind = ctx->cRemovedKind[j];
    if (kind != CREM_DEFINING && kind != CREM_SIMPLE_SUBST && kind != CREM_SUBST) ctx->lambda[j] = 0.0;
  }
}

int presolveRepairAppXC(UM_context* ctx, UMPresolve* rec) {
  if (rec == nullptr || !replayApplies(ctx)) return 0;
  return replaySingletonOperations(ctx, rec);
}

double presolveObjPreToApp(const UM_context* ctx, double f) {
  if (scaling(ctx)) f /= ctx->pre_cScaleFactors[ctx->pre_m];
  return ctx->modelHdr.objGoal == 1 ? -f : f;
}

// Rounding in the objective gradient of the model's quadratic terms at the
// user's point, in the presolved problem's units: each product q x_k is
// rounded, so far out (|x| near 1e15) the gradient read carries an error of
// about eps sum_k |q x_k|. A measured optimality error below that says
// nothing: an unbounded model there looks stationary to its own gradient.
double presolveQuadGradRounding(const UM_context* ctx) {
  const UMQUAD* quad = ctx->model != nullptr ? ctx->model->quad : nullptr;
  if (quad == nullptr || ctx->x == nullptr || ctx->xAppToPre == nullptr ||
      quad->objTermRange[1] <= quad->objTermRange[0])
    return 0.0;
  std::vector<double> sum(static_cast<size_t>(ctx->n), 0.0);
  for (int64_t t = quad->objTermRange[0]; t < quad->objTermRange[1]; ++t) {
    const int32_t i = quad->termIndexVars1[t], j = quad->termIndexVars2[t];
    const double q = std::fabs(quad->termCoefs[t]);
    if (i == j) {
      sum[i] += 2.0 * q * std::fabs(ctx->x[i]);
    } else {
      sum[i] += q * std::fabs(ctx->x[j]);
      sum[j] += q * std::fabs(ctx->x[i]);
    }
  }
  const bool scaled = scaling(ctx);
  const double sf = scaled ? std::fabs(ctx->pre_cScaleFactors[ctx->pre_m]) : 1.0;
  double worst = 0.0;
  for (int32_t j = 0; j < ctx->n; ++j) {
    const int32_t p = ctx->xAppToPre[j];
    if (p < 0) continue;
    const double d = scaled && ctx->pre_xScaleFactors != nullptr ? std::fabs(ctx->pre_xScaleFactors[p]) : 1.0;
    worst = std::max(worst, sf * d * sum[j]);
  }
  return DBL_EPSILON * worst;
}

// Rounding of x to doubles alone leaves the gradient wrong by about
// eps sum_k |H_jk x_k|, and each term of the sum by eps times its size;
// a residual within a few times that is as stationary as the point can be.
constexpr double kRoundingAllowance = 10.0;

// A multiplier no bound of its item can carry: any on a free item, one
// above zero on an item with only a lower bound, below zero with only an
// upper one. Tiny in the scaled problem's units, such a multiplier can
// stand for a unit slope in the user's and cancel it; it balances nothing.
bool unbackedMultiplier(int kind, double lam) {
  return (kind == 0 && lam != 0.0) || (kind == 1 && lam > 0.0) || (kind == 2 && lam < 0.0);
}

// Nor does a multiplier whose item (value v) lies away from the bound its
// sign belongs to (at the other end of its range, say), by more than
// sqrt(opttol) of max(1, the bound, size).
bool unbackedItemMultiplier(const UM_context* ctx, int kind, double v, double lo, double up, double lam, double size) {
  if (unbackedMultiplier(kind, lam)) return true;
  if (lam == 0.0 || kind == 0 || kind == 4) return false;
  const double b = lam < 0.0 ? lo : up;
  return std::fabs(v - b) > std::sqrt(ctx->opttol) * std::fmax(1.0, std::fmax(std::fabs(b), size));
}

bool unbackedBoundMultiplier(const UM_context* ctx, int j, double v, double lam) {
  return unbackedItemMultiplier(ctx, ctx->pre_xBndTypes[j], v, ctx->pre_xLoBnds[j], ctx->pre_xUpBnds[j], lam, 0.0);
}

// A row by its value at the point, on the size of its terms there (a row of
// terms of 1e9 holds its bound to their rounding, not to 1e-3); termSize
// below 0 (no point): by its sign alone.
bool unbackedRowMultiplier(const UM_context* ctx, int i, double termSize) {
  const int kind = ctx->pre_cBndTypes[i];
  const double lam = ctx->pre_lambda[i];
  if (ctx->pre_c == nullptr || termSize < 0.0) return unbackedMultiplier(kind, lam);
  return unbackedItemMultiplier(ctx, kind, ctx->pre_c[i], ctx->pre_cLoBnds[i], ctx->pre_cUpBnds[i], lam, termSize);
}

UserStationarity presolveUserStationarity(const UM_context* ctx, const double* xPre) {
  UserStationarity st;
  if (ctx->pre_objGrad == nullptr || ctx->pre_lambda == nullptr) return st;
  const int n = ctx->pre_n, m = ctx->pre_m;
  std::vector<double> r(ctx->pre_objGrad, ctx->pre_objGrad + n), size(static_cast<size_t>(n));
  // An unbacked multiplier balances nothing, but the user is handed it: it
  // counts as an error of its own, never as part of the balance.
  std::vector<double> unbacked(static_cast<size_t>(n), 0.0);
  for (int j = 0; j < n; ++j) size[j] = std::fabs(r[j]);
  // Each row's linear terms at the point; without the point no row's
  // distance from its bound is judged.
  std::vector<double> rowTerms(static_cast<size_t>(ctx->pre_m), xPre != nullptr ? 0.0 : -1.0);
  if (xPre != nullptr)
    for (nnzint k = 0; k < ctx->pre_nnzJ; ++k)
      rowTerms[ctx->pre_jacIndexCons[k]] += std::fabs(ctx->pre_jac[k] * xPre[ctx->pre_jacIndexVars[k]]);
  for (nnzint k = 0; k < ctx->pre_nnzJ; ++k) {
    const int i = ctx->pre_jacIndexCons[k];
    if (ctx->pre_cBndTypes[i] == 5 || ctx->pre_cBndTypes[i] == 6) continue;
    if (unbackedRowMultiplier(ctx, i, rowTerms[i])) {
      unbacked[ctx->pre_jacIndexVars[k]] += std::fabs(ctx->pre_lambda[i] * ctx->pre_jac[k]);
      continue;
    }
    const double t = ctx->pre_lambda[i] * ctx->pre_jac[k];
    r[ctx->pre_jacIndexVars[k]] += t;
    size[ctx->pre_jacIndexVars[k]] += std::fabs(t);
  }
  // The model's own curvature, where the method holds it. A quasi-Newton
  // matrix is no measure of how the user's gradient rounds: along a ray its
  // entries are whatever the updates left, and times an x of 1e16 they would
  // pass off a gradient of 1 that the rows do not balance as rounding.
  std::vector<double> curv(static_cast<size_t>(n), 0.0);
  if (xPre != nullptr && ctx->useQuasiNewton == 0 && ctx->pre_hess != nullptr && ctx->pre_hessIndexVars1 != nullptr)
    for (nnzint k = 0; k < ctx->pre_nnzH; ++k) {
      const int a = ctx->pre_hessIndexVars1[k], b = ctx->pre_hessIndexVars2[k];
      const double h = std::fabs(ctx->pre_hess[k]);
      curv[a] += h * std::fabs(xPre[b]);
      if (a != b) curv[b] += h * std::fabs(xPre[a]);
    }
  const bool scaled = scaling(ctx);
  const double sf = scaled ? std::fabs(ctx->pre_cScaleFactors[m]) : 1.0;
  st.residuals.assign(static_cast<size_t>(n), 0.0);
  st.sizes.assign(static_cast<size_t>(n), 0.0);
  for (int j = 0; j < n; ++j) {
    const double lam = ctx->pre_lambda[m + j];
    const double z = xPre != nullptr && unbackedBoundMultiplier(ctx, j, xPre[j], lam) ? 0.0 : lam;
    const double d = scaled && ctx->pre_xScaleFactors != nullptr ? std::fabs(ctx->pre_xScaleFactors[j]) : 1.0;
    const double toUser = 1.0 / (sf * d);
    const double terms = size[j] + std::fabs(z);
    const double rounding = kRoundingAllowance * DBL_EPSILON * (curv[j] + terms);
    st.residuals[j] = (std::fmax(0.0, std::fabs(r[j] + z) - rounding) + unbacked[j] + std::fabs(lam - z)) * toUser;
    st.sizes[j] = terms * toUser;
    st.residual = std::max(st.residual, st.residuals[j]);
    st.terms = std::max(st.terms, st.sizes[j]);
  }
  return st;
}

double userResidualToOwnTerms(const UserStationarity& st, double floor) {
  double worst = 0.0;
  for (size_t j = 0; j < st.residuals.size(); ++j)
    worst = std::max(worst, st.residuals[j] / std::fmax(floor, st.sizes[j]));
  return worst;
}

bool presolveUserStationary(const UM_context* ctx, const double* xPre, double objApp) {
  // Cone and complementarity terms enter the residual through their own
  // measures, which this sum does not carry.
  if (ctx->pclass.isLP || ctx->run.numCones > 0 || ctx->pre_numCompCons > 0) return true;
  for (int i = 0; i < ctx->pre_m; ++i)
    if (ctx->pre_cBndTypes[i] == 5 || ctx->pre_cBndTypes[i] == 6) return true;
  const UserStationarity st = presolveUserStationarity(ctx, xPre);
  const double scale = std::fmax(1.0, std::fmax(std::fabs(objApp), st.terms));
  return st.residual <= std::sqrt(ctx->opttol) * scale;
}

double presolveObjAppToPre(const UM_context* ctx, double f) {
  if (ctx->modelHdr.objGoal == 1) f = -f;
  if (scaling(ctx)) f *= ctx->pre_cScaleFactors[ctx->pre_m];
  return f;
}

void presolveXPreToApp(UM_context* ctx, const double* xPre, double* xApp) {
  std::vector<double> v(xPre, xPre + ctx->pre_n);
  if (ctx->scale != opt::scale::No) unscaleX(ctx, ctx->pre_n, ctx->pre_xScaleFactors, ctx->pre_xScaleCenters, v.data());
  for (int32_t j = 0; j < ctx->n; ++j) {
    const int32_t i = ctx->xAppToPre[j];
    if (i >= 0) {
      xApp[j] = v[i];
    } else if (ctx->xRemovedKind[j] != XREM_SINGLETON && !substitutedKind(ctx->xRemovedKind[j])) {
      xApp[j] = ctx->xLoBndsPresolve[j];
    }
  }
  // A substituted variable has no value of its own: it is never read off its
  // presolve bound but rebuilt from its equality.
  requireRebuildableVariables(ctx, presolveRecord(ctx));
  rebuildEliminatedVariables(ctx, presolveRecord(ctx), xApp);
}

void presolveXAppToPre(UM_context* ctx, const double* xApp, double* xPre) {
  for (int32_t j = 0; j < ctx->n; ++j) {
    const int32_t i = ctx->xAppToPre[j];
    if (i >= 0) xPre[i] = xApp[j];
  }
  if (ctx->scale != opt::scale::No) scaleX(ctx, ctx->pre_n, ctx->pre_xScaleFactors, ctx->pre_xScaleCenters, xPre);
}

void presolveCPreToApp(UM_context* ctx, const double* cPre, double* cApp) {
  std::vector<double> v(cPre, cPre + ctx->pre_m);
  if (scaling(ctx)) {
    for (int32_t i = 0; i < ctx->pre_m; ++i) v[i] /= ctx->pre_cScaleFactors[i];
  }
  for (int32_t j = 0; j < ctx->m; ++j) {
    const int32_t i = ctx->cAppToPre[j];
    cApp[j] = i >= 0 ? v[i] : ctx->c[j];
  }
}

void presolveCAppToPre(UM_context* ctx, const double* cApp, double* cPre) {
  for (int32_t j = 0; j < ctx->m; ++j) {
    const int32_t i = ctx->cAppToPre[j];
    if (i < 0) continue;
    cPre[i] = cApp[j];
    if (ctx->pre_rangedPartner[i] >= 0) cPre[ctx->pre_rangedPartner[i]] = cApp[j];
  }
  if (scaling(ctx)) {
    for (int32_t i = 0; i < ctx->pre_m; ++i) cPre[i] *= ctx->pre_cScaleFactors[i];
  }
}

void presolveLambdaPreToApp() {}
