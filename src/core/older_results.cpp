/*
 * Hands results held in the context to the caller, one quantity per call, and reads or writes
 * basis statuses by index. The ULM_ calls check the handle through badHandle, and a bad one gives
 * UM_RC_BAD_KCPTR, converted to double where the result is a double. Most scalars go through
 * intGetter and dblGetter, plain arrays through copyOut, and Jacobian and Hessian values through
 * copyInLoadedOrder, which restores the entry order of the caller's pattern. Array lengths come
 * from the context, so the caller's arrays must have at least that much room.
 */
#include "core/older_results.h"

#include <cstring>
#include <limits>

#include "ulmora.h"

namespace {

bool badHandle(UM_context* ctx, const char* name) { return ulm_magic_check(ctx, 0, name) != 0; }

// n values of from into the caller's array: -517 for a null destination, 0
// without writing when the context has no such array.
int copyOut(UM_context* ctx, const char* name, double* to, const double* from, nnzint count) {
  // The handle is tested before the destination, so a call with both bad reports the handle. The
  // callers have already read from and count out of ctx by now, which is why they guard against a
  // null ctx themselves.
  if (badHandle(ctx, name)) return UM_RC_BAD_KCPTR;
  if (to == nullptr) return UM_RC_NULL_POINTER;
  if (from == nullptr || count <= 0) return 0;
  std::memcpy(to, from, static_cast<size_t>(count) * sizeof(double));
  return 0;
}

// count values into the caller's array in the order of the pattern it
// loaded: entry k is from[loadedPos[k]] when the pattern was reordered for
// the solver (loadedPos not null).
void copyInLoadedOrder(double* to, const double* from, nnzint count, const nnzint* loadedPos) {
  // Without a reordering the two orders agree and one block copy does. Otherwise, with loadedPos
  // {2, 0, 1} and from {10, 20, 30}, the caller receives {30, 10, 20}. The two arrays must not
  // overlap.
  if (loadedPos == nullptr) {
    std::memcpy(to, from, static_cast<size_t>(count) * sizeof(double));
    return;
  }
  for (nnzint k = 0; k < count; ++k) to[k] = from[loadedPos[k]];
}

// Takes the field as a member pointer, so that ctx is not dereferenced until the handle has passed
// its check.
double dblGetter(UM_context* ctx, const char* name, const double UM_context::*field) {
  if (badHandle(ctx, name)) return static_cast<double>(UM_RC_BAD_KCPTR);
  return ctx->*field;
}

// A field of one of the context's sub-records.
template <class Record>
int intGetter(UM_context* ctx, const char* name, const Record UM_context::*record, const int32_t Record::*field) {
  if (badHandle(ctx, name)) return UM_RC_BAD_KCPTR;
  // Both operators group from the left, so this reads (ctx->*record).*field.
  return ctx->*record.*field;
}

template <class Record>
double dblGetter(UM_context* ctx, const char* name, const Record UM_context::*record, const double Record::*field) {
  if (badHandle(ctx, name)) return static_cast<double>(UM_RC_BAD_KCPTR);
  return ctx->*record.*field;
}

}  // namespace

// Works down from no explicit matrix, through no stored values, to the matrix as given and then
// the presolved one. The count stays 0 until the three arrays are known to exist, so a positive
// count implies usable pointers. They are borrowed from ctx and must not be freed by the reader.
HessianView ulmHessianView(const UM_context* ctx) {
  HessianView view{0, 0, nullptr, nullptr, nullptr};
  const int mode = ctx->eff.hessopt;
  const bool quasiNewton = mode == opt::hessopt::Bfgs || mode == opt::hessopt::Sr1;
  // Bfgs and Sr1 are refused while presolve is on because their matrix is in the presolved
  // numbering, whose indices need not be the caller's variables. GaussNewton is refused when its
  // Hessian is applied by products.
  if (mode == opt::hessopt::ProductFindiff || mode == opt::hessopt::Product || mode == opt::hessopt::Lbfgs ||
      (mode == opt::hessopt::GaussNewton && ctx->lsqHessByProducts == 1) ||
      (quasiNewton && ctx->presolve != opt::presolve::No)) {
    view.unavailable = 1;
    return view;
  }
  // Nothing to hand out while the problem as given has no Hessian values.
  if (ctx->hess == nullptr) return view;
  // Missing index arrays leave the view empty but not unavailable, so the value getter answers 0
  // here and not 1.
  if (mode == opt::hessopt::Exact || mode == opt::hessopt::GaussNewton) {
    if (ctx->hessIndexVars1 == nullptr || ctx->hessIndexVars2 == nullptr) return view;
    view.count = ctx->app_nnzH;
    view.vars1 = ctx->hessIndexVars1;
    view.vars2 = ctx->hessIndexVars2;
    view.values = ctx->hess;
    return view;
  }
  // The quasi-Newton matrix lives in the presolved numbering.
  if (ctx->pre_hess == nullptr || ctx->pre_hessIndexVars1 == nullptr || ctx->pre_hessIndexVars2 == nullptr)
    return view;
  view.count = ctx->pre_nnzH;
  view.vars1 = ctx->pre_hessIndexVars1;
  view.vars2 = ctx->pre_hessIndexVars2;
  view.values = ctx->pre_hess;
  return view;
}

int ULM_get_number_FC_evals(UM_context* ctx) {
  return intGetter(ctx, "ULM_get_number_FC_evals", &UM_context::stats, &UMRunStats::numFCevals);
}
int ULM_get_number_GA_evals(UM_context* ctx) {
  return intGetter(ctx, "ULM_get_number_GA_evals", &UM_context::stats, &UMRunStats::numGAevals);
}
int ULM_get_number_H_evals(UM_context* ctx) {
  return intGetter(ctx, "ULM_get_number_H_evals", &UM_context::stats, &UMRunStats::numHevals);
}
int ULM_get_number_HV_evals(UM_context* ctx) {
  return intGetter(ctx, "ULM_get_number_HV_evals", &UM_context::stats, &UMRunStats::numHVevals);
}
int ULM_get_number_iters(UM_context* ctx) {
  return intGetter(ctx, "ULM_get_number_iters", &UM_context::stats, &UMRunStats::numIters);
}
// Reads the same counter as ULM_get_number_iters, so the two agree.
int ULM_get_number_major_iters(UM_context* ctx) {
  return intGetter(ctx, "ULM_get_number_major_iters", &UM_context::stats, &UMRunStats::numIters);
}
int ULM_get_number_minor_iters(UM_context* ctx) {
  return intGetter(ctx, "ULM_get_number_minor_iters", &UM_context::stats, &UMRunStats::numMinorIters);
}
int ULM_get_number_cg_iters(UM_context* ctx) {
  return intGetter(ctx, "ULM_get_number_cg_iters", &UM_context::stats, &UMRunStats::numCGiters);
}
int ULM_get_mip_num_nodes(UM_context* ctx) {
  return intGetter(ctx, "ULM_get_mip_num_nodes", &UM_context::stats, &UMRunStats::mipNumNodes);
}
int ULM_get_mip_num_solves(UM_context* ctx) {
  return intGetter(ctx, "ULM_get_mip_num_solves", &UM_context::stats, &UMRunStats::mipNumSolves);
}

double ULM_get_abs_feas_error(UM_context* ctx) {
  return dblGetter(ctx, "ULM_get_abs_feas_error", &UM_context::absFeasError);
}
// Divides the absolute error by the run's scale: 1e-4 with a scale of 100 gives 1e-6. The negated
// comparison also catches a NaN scale, which a test for <= 0 would let through.
double ULM_get_rel_feas_error(UM_context* ctx) {
  if (badHandle(ctx, "ULM_get_rel_feas_error")) return static_cast<double>(UM_RC_BAD_KCPTR);
  // No scale before the first solve: no relative error either.
  if (!(ctx->run.feasErrorScale > 0.0)) return std::numeric_limits<double>::quiet_NaN();
  return ctx->absFeasError / ctx->run.feasErrorScale;
}
double ULM_get_abs_opt_error(UM_context* ctx) {
  if (badHandle(ctx, "ULM_get_abs_opt_error")) return static_cast<double>(UM_RC_BAD_KCPTR);
  return ctx->run.absOptError;
}
// Follows the rule of the relative feasibility error with a scale of its own, so one of the two
// can be NaN while the other is a number.
double ULM_get_rel_opt_error(UM_context* ctx) {
  if (badHandle(ctx, "ULM_get_rel_opt_error")) return static_cast<double>(UM_RC_BAD_KCPTR);
  if (!(ctx->run.optErrorScale > 0.0)) return std::numeric_limits<double>::quiet_NaN();
  return ctx->run.absOptError / ctx->run.optErrorScale;
}
double ULM_get_mip_abs_gap(UM_context* ctx) {
  return dblGetter(ctx, "ULM_get_mip_abs_gap", &UM_context::mipResult, &UMMipResult::absGap);
}
double ULM_get_mip_rel_gap(UM_context* ctx) {
  return dblGetter(ctx, "ULM_get_mip_rel_gap", &UM_context::mipResult, &UMMipResult::relGap);
}
double ULM_get_mip_incumbent_obj(UM_context* ctx) {
  return dblGetter(ctx, "ULM_get_mip_incumbent_obj", &UM_context::mipResult, &UMMipResult::incumbentObj);
}
double ULM_get_mip_relaxation_bnd(UM_context* ctx) {
  return dblGetter(ctx, "ULM_get_mip_relaxation_bnd", &UM_context::mipResult, &UMMipResult::relaxationBnd);
}
double ULM_get_mip_lastnode_obj(UM_context* ctx) {
  return dblGetter(ctx, "ULM_get_mip_lastnode_obj", &UM_context::mipResult, &UMMipResult::lastNodeObj);
}

// Gives 1 when an incumbent exists and 0, with x untouched, when there is none. Callers must
// compare with 1, since the error codes are nonzero too. x needs room for n values.
int ULM_get_mip_incumbent_x(UM_context* ctx, double* x) {
  if (badHandle(ctx, "ULM_get_mip_incumbent_x")) return UM_RC_BAD_KCPTR;
  if (x == nullptr) return UM_RC_NULL_POINTER;
  if (ctx->mipResult.incumbentExists == 0) return 0;
  if (ctx->mipIncumbentX != nullptr && ctx->n > 0)
    std::memcpy(x, ctx->mipIncumbentX, static_cast<size_t>(ctx->n) * sizeof(double));
  return 1;
}

// status and obj are required and tested before anything is written; x and lambda may be null when
// the caller does not want them. x needs room for n values and lambda for n + m.
int ULM_get_solution(UM_context* ctx, int* status, double* obj, double* x, double* lambda) {
  if (badHandle(ctx, "ULM_get_solution")) return UM_RC_BAD_KCPTR;
  if (status == nullptr || obj == nullptr) return UM_RC_NULL_POINTER;
  *status = ctx->returnCode;
  *obj = ctx->obj;
  if (x != nullptr && ctx->x != nullptr && ctx->n > 0)
    std::memcpy(x, ctx->x, static_cast<size_t>(ctx->n) * sizeof(double));
  // Widened before the addition, since two large 32-bit counts such as 1.5e9 and 1e9 would
  // overflow a 32-bit sum.
  const int64_t nm = static_cast<int64_t>(ctx->n) + ctx->m;
  if (lambda != nullptr && ctx->lambda != nullptr && nm > 0)
    std::memcpy(lambda, ctx->lambda, static_cast<size_t>(nm) * sizeof(double));
  return 0;
}

int ULM_get_constraint_values(UM_context* ctx, double* c) {
  // The arguments are evaluated before copyOut can check the handle, so a null ctx must not be
  // dereferenced here. It becomes a null array with count 0, and copyOut then reports the bad
  // handle.
  return copyOut(ctx, "ULM_get_constraint_values", c, ctx != nullptr ? ctx->c : nullptr,
                 ctx != nullptr ? ctx->m : 0);
}

int ULM_get_objgrad_values(UM_context* ctx, double* objGrad) {
  return copyOut(ctx, "ULM_get_objgrad_values", objGrad, ctx != nullptr ? ctx->objGrad : nullptr,
                 ctx != nullptr ? ctx->n : 0);
}

// Cannot use copyOut, because the stored Jacobian may be ordered differently from the pattern the
// caller loaded.
int ULM_get_jacobian_values(UM_context* ctx, double* jac) {
  if (badHandle(ctx, "ULM_get_jacobian_values")) return UM_RC_BAD_KCPTR;
  if (jac == nullptr) return UM_RC_NULL_POINTER;
  if (ctx->jac == nullptr || ctx->app_nnzJ <= 0) return 0;
  copyInLoadedOrder(jac, ctx->jac, ctx->app_nnzJ, ctx->jacLoadedPos);
  return 0;
}

int ULM_lsq_get_jacobian_values(UM_context* ctx, double* rsdJac) {
  return copyOut(ctx, "ULM_lsq_get_jacobian_values", rsdJac, ctx != nullptr ? ctx->rsdJac : nullptr,
                 ctx != nullptr ? ctx->rsd_nnzJ : 0);
}

int ULM_get_hessian_values(UM_context* ctx, double* hess) {
  if (badHandle(ctx, "ULM_get_hessian_values")) return UM_RC_BAD_KCPTR;
  if (hess == nullptr) return UM_RC_NULL_POINTER;
  const HessianView view = ulmHessianView(ctx);
  // Unavailable and empty are told apart: 1 for a mode without an explicit matrix, 0 with hess
  // untouched when there are no entries.
  if (view.unavailable) return 1;
  if (view.count <= 0) return 0;
  // Only the Hessian of the problem as given has a loaded pattern.
  copyInLoadedOrder(hess, view.values, view.count, view.values == ctx->hess ? ctx->hessLoadedPos : nullptr);
  return 0;
}

// The index is tested before the array, so one out of range is an error even when no statuses are
// stored.
int ULM_getConStatus(UM_context* ctx, int index) {
  if (badHandle(ctx, "ULM_getConStatus")) return UM_RC_BAD_KCPTR;
  if (index < 0 || index >= ctx->m) return UM_RC_BAD_CON_INDEX;
  return ctx->cStatus != nullptr ? ctx->cStatus[index] : 0;
}

// Variables are numbered from 0 on their own here, not after the constraints.
int ULM_getVarStatus(UM_context* ctx, int index) {
  if (badHandle(ctx, "ULM_getVarStatus")) return UM_RC_BAD_KCPTR;
  if (index < 0 || index >= ctx->n) return UM_RC_BAD_VAR_INDEX;
  return ctx->xStatus != nullptr ? ctx->xStatus[index] : 0;
}

// value is stored as given. A result of 0 says that the index was valid, not that a status was
// kept.
int ULM_setConStatus(UM_context* ctx, int index, int value) {
  if (badHandle(ctx, "ULM_setConStatus")) return UM_RC_BAD_KCPTR;
  if (index < 0 || index >= ctx->m) return UM_RC_BAD_CON_INDEX;
  if (ctx->cStatus != nullptr) ctx->cStatus[index] = value;
  return 0;
}

int ULM_setVarStatus(UM_context* ctx, int index, int value) {
  if (badHandle(ctx, "ULM_setVarStatus")) return UM_RC_BAD_KCPTR;
  if (index < 0 || index >= ctx->n) return UM_RC_BAD_VAR_INDEX;
  if (ctx->xStatus != nullptr) ctx->xStatus[index] = value;
  return 0;
}
