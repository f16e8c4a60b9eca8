// Results and statistics of the model API: the getters read what the last
// solve (or load) left in the context and take no lock.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "api/api_frame.h"
#include "model/model_store.h"
#include "api/presolve_access.h"
#include "linalg/measures.h"
#include "core/older_results.h"
#include "core/print.h"
#include "core/timers.h"

namespace {

using Arrays = std::initializer_list<std::pair<const void*, const char*>>;

// Guard H: the handle only.
int guardH(UM_context* ctx, const char* name) {
  // Any nonzero result of the handle check is turned into the one code UM_RC_BAD_KCPTR.
  return ulm_magic_check(ctx, 0, name) != 0 ? UM_RC_BAD_KCPTR : 0;
}

// Guard HL: the handle and the error latch.
int guardHL(UM_context* ctx, const char* name) {
  // The handle must be verified before the latch is read, because reading the latch already
  // dereferences ctx.
  if (ulm_magic_check(ctx, 0, name) != 0) return UM_RC_BAD_KCPTR;
  return ctx->illegalCallLatch == 1 ? UM_RC_ILLEGAL_CALL : 0;
}

// Guard HL, then the call-order check of needs (which latches on failure).
int guardHLC(UM_context* ctx, const char* name, unsigned needs) {
  // Without needs there is no call order to check, so the plain guard is enough.
  if (needs == UM_NEED_NONE) return guardHL(ctx, name);
  return um_guard(ctx, umGetter(name, needs));
}

// Null checks of a getter's outputs, in order: UM_GO or -517 (message,
// code stored, no latch).
int checkOutputs(UM_context* ctx, const char* name, Arrays arrays) {
  const UmCall call = umGetter(name, UM_NEED_NONE);
  // The first null pointer ends the loop, so at most one parameter is reported per call.
  for (const auto& array : arrays) {
    const int rc = um_check_null(ctx, call, array.first, array.second);
    if (rc != UM_GO) return rc;
  }
  return UM_GO;
}

// A list form: guard, count, index list and value arrays, then copy(k, i)
// for each listed index i, checked as it is reached.
template <class Copy>
int listGetter(UM_context* ctx, const char* name, unsigned needs, const UmItems& items, int count, const int* index,
               Arrays arrays, bool (*sourceExists)(const UM_context*), Copy&& copy) {
  // The checks run in a fixed order: guard, sign and upper limit of the count, index list, then
  // value arrays. When several arguments are bad, the earliest check decides the code returned.
  int rc = guardHLC(ctx, name, needs);
  if (rc != 0) return rc;
  const UmCall call = umGetter(name, needs);
  rc = um_check_count(ctx, call, count, items.plural);
  if (rc != UM_GO) return rc;
  const int32_t limit = items.count(ctx);
  rc = um_check_count_max(ctx, call, count, limit, items.plural);
  if (rc != UM_GO) return rc;
  rc = um_check_null(ctx, call, index, items.indexParam);
  if (rc != UM_GO) return rc;
  for (const auto& array : arrays) {
    rc = um_check_null(ctx, call, array.first, array.second);
    if (rc != UM_GO) return rc;
  }
  // If the solver arrays do not exist yet, the call succeeds with the outputs untouched. The
  // listed indices are not examined in that case.
  if (!sourceExists(ctx)) return 0;
  for (int k = 0; k < count; ++k) {
    // A bad index stops the copy midway. With limit 5 and indices {0, 9, 1}, the first output is
    // already written when 9 is refused, and the third is never reached.
    if (!um_index_ok(ctx, index[k], limit, items.label)) return um_fail(ctx, call, items.indexCode);
    copy(k, index[k]);
  }
  return 0;
}

template <class List>
int allGetter(UM_context* ctx, const char* name, unsigned needs, const UmItems& items, List&& list) {
  // The list callback receives a count and an index array and calls the matching list getter, so
  // the copying and its checks live in one place.
  return um_all_call(ctx, umForwardGetter(name, needs), items, std::forward<List>(list));
}

bool hasX(const UM_context* ctx) { return ctx->x != nullptr; }
bool hasLambda(const UM_context* ctx) { return ctx->lambda != nullptr; }
bool hasC(const UM_context* ctx) { return ctx->c != nullptr; }
bool hasRsd(const UM_context* ctx) { return ctx->rsd != nullptr; }
// Both bounds and the point must exist, because the violation getters read all three for each
// index.
bool hasVarBounds(const UM_context* ctx) {
  return ctx->x != nullptr && ctx->xLoBnds != nullptr && ctx->xUpBnds != nullptr;
}
bool hasConBounds(const UM_context* ctx) {
  return ctx->c != nullptr && ctx->cLoBnds != nullptr && ctx->cUpBnds != nullptr;
}
// Used when the caller passes no output at all: the arguments before the index loop are still
// checked, then listGetter returns 0 without computing anything.
bool never(const UM_context*) { return false; }

// Bound violation of one item: the flag (-1 lower, 1 upper, 0 within tol)
// and the raw amount.
void boundViolation(const UM_context* ctx, double v, double lo, double up, double tol, int* flag, double* amount) {
  // A bound at or beyond bndrange counts as absent and gives no violation. With bounds 0 and 10
  // and tol 1e-6, v = 12 gives flag 1 and amount 2, while v = -1e-8 gives flag 0 but still reports
  // the amount 1e-8.
  const double range = ctx->bndrange;
  const double below = lo > -range ? std::max(0.0, lo - v) : 0.0;
  const double above = up < range ? std::max(0.0, v - up) : 0.0;
  *flag = below > tol ? -1 : (above > tol ? 1 : 0);
  *amount = std::max(below, above);
}

// Forwarders to the older getters: a negative result is the code.
int forwardInt(UM_context* ctx, int (*older)(UM_context*), int* out) {
  const int value = older(ctx);
  // The code is returned before the output pointer is looked at, so an error from the older getter
  // wins over a null out.
  if (value < 0) return value;
  if (out == nullptr) return UM_RC_NULL_POINTER;
  *out = value;
  return 0;
}

// A value that is not a finite number (a relative error before any solve)
// is not available: 1, nothing written, and never cast to an integer.
int forwardDouble(UM_context* ctx, double (*older)(UM_context*), double* out) {
  const double value = older(ctx);
  if (!std::isfinite(value)) return 1;
  // Codes come back as doubles here, so -517.0 becomes -517. A value between -1 and 0 is not taken
  // for a code and is written out as a result.
  if (value <= -1.0) return static_cast<int>(value);
  if (out == nullptr) return UM_RC_NULL_POINTER;
  *out = value;
  return 0;
}

// A scalar getter of guard H or HL writing one value.
template <class T>
int scalarGetter(UM_context* ctx, const char* name, bool latch, const char* param, T* out, T value) {
  // The value was computed by the caller before this guard runs. Callers therefore test ctx for
  // null themselves and pass a dummy 0, which is not written when the guard refuses the handle.
  const int rc = latch ? guardHL(ctx, name) : guardH(ctx, name);
  if (rc != 0) return rc;
  if (checkOutputs(ctx, name, {{out, param}}) != UM_GO) return UM_RC_NULL_POINTER;
  *out = value;
  return 0;
}

// Rows of the Jacobian row starts: the constraints of the last load (rows
// added since have no entries yet).
int32_t loadedRows(const UM_context* ctx) {
  // With 5 constraints now and 3 at the last load, the result is 3, so the row starts are not read
  // past the loaded part. Without row starts there are no rows at all.
  return ctx->jacRowStarts != nullptr ? std::min(ctx->m, ctx->loadedM) : 0;
}

}  // namespace

// --- counters, times and error measures ------------------------------------------

int UM_get_number_FC_evals(UM_context* ctx, int* numFCevals) {
  // This and the other counter getters differ only in the older function they name; forwardInt
  // separates codes from counts.
  return forwardInt(ctx, ULM_get_number_FC_evals, numFCevals);
}
int UM_get_number_GA_evals(UM_context* ctx, int* numGAevals) {
  return forwardInt(ctx, ULM_get_number_GA_evals, numGAevals);
}
int UM_get_number_H_evals(UM_context* ctx, int* numHevals) { return forwardInt(ctx, ULM_get_number_H_evals, numHevals); }
int UM_get_number_HV_evals(UM_context* ctx, int* numHVevals) {
  return forwardInt(ctx, ULM_get_number_HV_evals, numHVevals);
}
int UM_get_number_iters(UM_context* ctx, int* numIters) { return forwardInt(ctx, ULM_get_number_iters, numIters); }
int UM_get_number_cg_iters(UM_context* ctx, int* numCGiters) {
  return forwardInt(ctx, ULM_get_number_cg_iters, numCGiters);
}
// The error measures and gaps go through forwardDouble, so each can return 1 for a value that is
// not available.
int UM_get_abs_feas_error(UM_context* ctx, double* absFeasError) {
  return forwardDouble(ctx, ULM_get_abs_feas_error, absFeasError);
}
int UM_get_rel_feas_error(UM_context* ctx, double* relFeasError) {
  return forwardDouble(ctx, ULM_get_rel_feas_error, relFeasError);
}
int UM_get_abs_opt_error(UM_context* ctx, double* absOptError) {
  return forwardDouble(ctx, ULM_get_abs_opt_error, absOptError);
}
int UM_get_rel_opt_error(UM_context* ctx, double* relOptError) {
  return forwardDouble(ctx, ULM_get_rel_opt_error, relOptError);
}
int UM_get_mip_number_nodes(UM_context* ctx, int* numNodes) {
  return forwardInt(ctx, ULM_get_mip_num_nodes, numNodes);
}
int UM_get_mip_number_solves(UM_context* ctx, int* numSolves) {
  return forwardInt(ctx, ULM_get_mip_num_solves, numSolves);
}
int UM_get_mip_abs_gap(UM_context* ctx, double* absGap) { return forwardDouble(ctx, ULM_get_mip_abs_gap, absGap); }
int UM_get_mip_rel_gap(UM_context* ctx, double* relGap) { return forwardDouble(ctx, ULM_get_mip_rel_gap, relGap); }

int UM_get_solve_time_cpu(UM_context* ctx, double* time) {
  const char* name = "UM_get_solve_time_cpu";
  // The guard has to come first because the timers are read through ctx before scalarGetter is
  // called. scalarGetter then repeats it and checks the output pointer.
  if (guardH(ctx, name) != 0) return UM_RC_BAD_KCPTR;
  // A model solved as a MIP has its own timer; the isMip flag picks which total is reported.
  const float total = ctx->timers->cpuTotal[ctx->isMip ? ULM_CT_MIP : ULM_CT_SOLVE];
  return scalarGetter(ctx, name, false, "time", time, static_cast<double>(total));
}

int UM_get_solve_time_real(UM_context* ctx, double* time) {
  const char* name = "UM_get_solve_time_real";
  if (guardH(ctx, name) != 0) return UM_RC_BAD_KCPTR;
  const float total = ctx->timers->wallTotal[ctx->isMip ? ULM_WT_MIP : ULM_WT_SOLVE];
  return scalarGetter(ctx, name, false, "time", time, static_cast<double>(total));
}

int UM_get_obj_value(UM_context* ctx, double* obj) {
  // The true argument adds the latch test, so this getter is refused after an illegal call.
  // Getters that pass false still answer then.
  return scalarGetter(ctx, "UM_get_obj_value", true, "obj", obj, ctx != nullptr ? ctx->obj : 0.0);
}

int UM_get_obj_type(UM_context* ctx, int* objType) {
  return scalarGetter(ctx, "UM_get_obj_type", false, "objType", objType, ctx != nullptr ? ctx->modelHdr.objType : 0);
}

int UM_get_mip_incumbent_obj(UM_context* ctx, double* obj) {
  const int rc = scalarGetter(ctx, "UM_get_mip_incumbent_obj", false, "obj", obj,
                              ctx != nullptr ? ctx->mipResult.incumbentObj : 0.0);
  if (rc != 0) return rc;
  // Here the value is written even when there is no incumbent, and the return code 1 tells the
  // caller not to use it.
  return ctx->mipResult.incumbentExists == 0 ? 1 : 0;
}

int UM_get_mip_relaxation_bnd(UM_context* ctx, double* bound) {
  return scalarGetter(ctx, "UM_get_mip_relaxation_bnd", false, "relaxBound", bound,
                      ctx != nullptr ? ctx->mipResult.relaxationBnd : 0.0);
}

int UM_get_mip_lastnode_obj(UM_context* ctx, double* obj) {
  return scalarGetter(ctx, "UM_get_mip_lastnode_obj", false, "lastNodeObj", obj,
                      ctx != nullptr ? ctx->mipResult.lastNodeObj : 0.0);
}

int UM_get_mip_incumbent_x(UM_context* ctx, double* x) {
  if (guardH(ctx, "UM_get_mip_incumbent_x") != 0) return UM_RC_BAD_KCPTR;
  if (x == nullptr) return UM_RC_NULL_POINTER;
  // Unlike the incumbent objective, nothing is written to x when no incumbent exists.
  if (ctx->mipResult.incumbentExists == 0) return 1;
  // When the stored array is missing or there are no variables, the call returns 0 and leaves x as
  // it was.
  if (ctx->mipIncumbentX != nullptr && ctx->n > 0)
    std::memcpy(x, ctx->mipIncumbentX, static_cast<size_t>(ctx->n) * sizeof(double));
  return 0;
}

int UM_get_solution(UM_context* ctx, int* status, double* obj, double* x, double* lambda) {
  return ULM_get_solution(ctx, status, obj, x, lambda);
}

int UM_get_presolve_error(UM_context* ctx, int* component, int* index, int* error, double* viol) {
  const char* name = "UM_get_presolve_error";
  if (guardH(ctx, name) != 0) return UM_RC_BAD_KCPTR;
  // All four outputs are required, and they are set to neutral values right after this test,
  // before the record is read.
  if (checkOutputs(ctx, name, {{component, "component"}, {index, "index"}, {error, "error"}, {viol, "viol"}}) !=
      UM_GO)
    return UM_RC_NULL_POINTER;
  *component = 0;
  *index = -1;
  *error = 0;
  *viol = 0.0;
  // Without a presolve record the neutral values stand and the call succeeds.
  if (ctx->presolveRec == nullptr) return 0;
  // The record is read into locals, so a failed read leaves the neutral values in the outputs
  // rather than half of a result.
  int c = 0, i = -1, e = 0;
  double v = 0.0;
  const int rc = presolveRecordedError(ctx->presolveRec, &c, &i, &e, &v);
  if (rc != 0) {
    ulm_printf(ctx, "ERROR: The presolve record cannot be read by %s().\n", name);
    return rc;
  }
  *component = c;
  *index = i;
  *error = e;
  *viol = v;
  // A negative error gives return code 1, though the four outputs have been filled from the record
  // by then.
  return e < 0 ? 1 : 0;
}

// --- primal and dual values, constraint and residual values -------------------------

int UM_get_var_primal_values(UM_context* ctx, int nV, const int* indexVars, double* values) {
  // Outputs follow the order of the list: values[k] belongs to variable indexVars[k], so a
  // repeated index is simply copied twice.
  return listGetter(ctx, "UM_get_var_primal_values", UM_NEED_VARS, umVariables, nV, indexVars, {{values, "values"}},
                    hasX, [&](int k, int i) { values[k] = ctx->x[i]; });
}
int UM_get_var_primal_values_all(UM_context* ctx, double* values) {
  return allGetter(ctx, "UM_get_var_primal_values_all", UM_NEED_VARS, umVariables,
                   [&](int32_t n, const int32_t* idx) { return UM_get_var_primal_values(ctx, n, idx, values); });
}
// The address of the by-value index serves as a list of length one, so the single form keeps the
// checks of the list form.
int UM_get_var_primal_value(UM_context* ctx, int indexVar, double* value) {
  return UM_get_var_primal_values(ctx, 1, &indexVar, value);
}

int UM_get_var_dual_values(UM_context* ctx, int nV, const int* indexVars, double* values) {
  // The multiplier array holds the constraints first and the variables after them. With 3
  // constraints, the dual value of variable 2 is lambda[5].
  return listGetter(ctx, "UM_get_var_dual_values", UM_NEED_VARS, umVariables, nV, indexVars, {{values, "values"}},
                    hasLambda, [&](int k, int i) { values[k] = ctx->lambda[ctx->m + i]; });
}
int UM_get_var_dual_values_all(UM_context* ctx, double* values) {
  return allGetter(ctx, "UM_get_var_dual_values_all", UM_NEED_VARS, umVariables,
                   [&](int32_t n, const int32_t* idx) { return UM_get_var_dual_values(ctx, n, idx, values); });
}
int UM_get_var_dual_value(UM_context* ctx, int indexVar, double* value) {
  return UM_get_var_dual_values(ctx, 1, &indexVar, value);
}

int UM_get_con_values(UM_context* ctx, int nC, const int* indexCons, double* c) {
  return listGetter(ctx, "UM_get_con_values", UM_NEED_NONE, umConstraints, nC, indexCons, {{c, "c"}}, hasC,
                    [&](int k, int i) { c[k] = ctx->c[i]; });
}
int UM_get_con_values_all(UM_context* ctx, double* c) {
  return allGetter(ctx, "UM_get_con_values_all", UM_NEED_CONS, umConstraints,
                   [&](int32_t m, const int32_t* idx) { return UM_get_con_values(ctx, m, idx, c); });
}
int UM_get_con_value(UM_context* ctx, int indexCon, double* c) { return UM_get_con_values(ctx, 1, &indexCon, c); }

int UM_get_con_dual_values(UM_context* ctx, int nC, const int* indexCons, double* values) {
  // Constraint multipliers are at the front of lambda, so no offset is needed here.
  return listGetter(ctx, "UM_get_con_dual_values", UM_NEED_CONS, umConstraints, nC, indexCons, {{values, "values"}},
                    hasLambda, [&](int k, int i) { values[k] = ctx->lambda[i]; });
}
int UM_get_con_dual_values_all(UM_context* ctx, double* values) {
  return allGetter(ctx, "UM_get_con_dual_values_all", UM_NEED_CONS, umConstraints,
                   [&](int32_t m, const int32_t* idx) { return UM_get_con_dual_values(ctx, m, idx, values); });
}
int UM_get_con_dual_value(UM_context* ctx, int indexCon, double* value) {
  return UM_get_con_dual_values(ctx, 1, &indexCon, value);
}

int UM_get_rsd_values(UM_context* ctx, int nR, const int* indexRsds, double* r) {
  // Residual values exist once residuals have been added, since that call creates the array and
  // fills it with 0.
  return listGetter(ctx, "UM_get_rsd_values", UM_NEED_RSDS, umResiduals, nR, indexRsds, {{r, "r"}}, hasRsd,
                    [&](int k, int i) { r[k] = ctx->rsd[i]; });
}
int UM_get_rsd_values_all(UM_context* ctx, double* r) {
  return allGetter(ctx, "UM_get_rsd_values_all", UM_NEED_RSDS, umResiduals,
                   [&](int32_t nR, const int32_t* idx) { return UM_get_rsd_values(ctx, nR, idx, r); });
}
int UM_get_rsd_value(UM_context* ctx, int indexRsd, double* r) { return UM_get_rsd_values(ctx, 1, &indexRsd, r); }

// --- violations ----------------------------------------------------------------------

int UM_get_var_viols(UM_context* ctx, int nV, const int* indexVars, int* bndInfeas, int* intInfeas, double* viols) {
  // Each output may be null on its own, so the list of required arrays below is empty and each
  // write tests its pointer.
  const bool anyOutput = bndInfeas != nullptr || intInfeas != nullptr || viols != nullptr;
  return listGetter(ctx, "UM_get_var_viols", UM_NEED_VARS, umVariables, nV, indexVars, {},
                    anyOutput ? hasVarBounds : never,
                    [&](int k, int i) {
                      const double xi = ctx->x[i];
                      int flag = 0;
                      double amount = 0.0;
                      // The bound part sets flag and amount first; the integrality part may then
                      // raise the amount but leaves the bound flag alone.
                      boundViolation(ctx, xi, ctx->xLoBnds[i], ctx->xUpBnds[i], getVarFeasTol(ctx, i), &flag,
                                     &amount);
                      int integrality = 0;
                      // Type 0 is exempt from the integrality test; variables of any other type go
                      // through it.
                      if (ctx->xTypes != nullptr && ctx->xTypes[i] != 0) {
                        // For 2.7 the distances are 0.7 down and 0.3 up, so off is 0.3 and the
                        // flag is 1. For 2.2 off is 0.2 and the flag is -1. A tie such as 2.5
                        // gives 1, and a whole number gives 0 for both distances.
                        const double down = xi - std::floor(xi);
                        const double up = std::ceil(xi) - xi;
                        const double off = std::min(down, up);
                        // The reported amount is the larger of the bound and integrality
                        // violations. It includes off even when off is within the tolerance and no
                        // flag is set.
                        amount = std::max(amount, off);
                        if (off > ctx->mip_integer_tol) integrality = up > down ? -1 : 1;
                      }
                      if (bndInfeas != nullptr) bndInfeas[k] = flag;
                      if (intInfeas != nullptr) intInfeas[k] = integrality;
                      if (viols != nullptr) viols[k] = amount;
                    });
}
int UM_get_var_viols_all(UM_context* ctx, int* bndInfeas, int* intInfeas, double* viols) {
  return allGetter(ctx, "UM_get_var_viols_all", UM_NEED_VARS, umVariables, [&](int32_t n, const int32_t* idx) {
    return UM_get_var_viols(ctx, n, idx, bndInfeas, intInfeas, viols);
  });
}
int UM_get_var_viol(UM_context* ctx, int indexVar, int* bndInfeas, int* intInfeas, double* viol) {
  return UM_get_var_viols(ctx, 1, &indexVar, bndInfeas, intInfeas, viol);
}

int UM_get_con_viols(UM_context* ctx, int nC, const int* indexCons, int* bndInfeas, double* viols) {
  // As with the variables, each output is optional, and with none given the never predicate skips
  // the computation.
  const bool anyOutput = bndInfeas != nullptr || viols != nullptr;
  return listGetter(ctx, "UM_get_con_viols", UM_NEED_CONS, umConstraints, nC, indexCons, {},
                    anyOutput ? hasConBounds : never,
                    [&](int k, int i) {
                      int flag = 0;
                      double amount = 0.0;
                      // The constraint values stored in ctx are compared with the constraint
                      // bounds, using a tolerance looked up for each constraint.
                      boundViolation(ctx, ctx->c[i], ctx->cLoBnds[i], ctx->cUpBnds[i], getConFeasTol(ctx, i), &flag,
                                     &amount);
                      if (bndInfeas != nullptr) bndInfeas[k] = flag;
                      if (viols != nullptr) viols[k] = amount;
                    });
}
int UM_get_con_viols_all(UM_context* ctx, int* bndInfeas, double* viols) {
  return allGetter(ctx, "UM_get_con_viols_all", UM_NEED_CONS, umConstraints, [&](int32_t m, const int32_t* idx) {
    return UM_get_con_viols(ctx, m, idx, bndInfeas, viols);
  });
}
int UM_get_con_viol(UM_context* ctx, int indexCon, int* bndInfeas, double* viol) {
  return UM_get_con_viols(ctx, 1, &indexCon, bndInfeas, viol);
}

// --- objective gradient, Jacobians and Hessian -----------------------------------------

int UM_get_objgrad_nnz(UM_context* ctx, int* nnz) {
  const char* name = "UM_get_objgrad_nnz";
  const int rc = guardHL(ctx, name);
  if (rc != 0) return rc;
  // The count lives in the model rather than in the context, so a context without a model is
  // answered as an illegal call.
  if (ctx->model == nullptr) return UM_RC_ILLEGAL_CALL;
  if (checkOutputs(ctx, name, {{nnz, "nnz"}}) != UM_GO) return UM_RC_NULL_POINTER;
  *nnz = static_cast<int>(ctx->model->objGradNnz);
  return 0;
}

int UM_get_objgrad_values(UM_context* ctx, int* indexVars, double* objGrad) {
  const char* name = "UM_get_objgrad_values";
  const int rc = guardHL(ctx, name);
  if (rc != 0) return rc;
  const UMMOD* mod = ctx->model;
  if (mod == nullptr) return UM_RC_ILLEGAL_CALL;
  if (checkOutputs(ctx, name, {{indexVars, "indexVars"}, {objGrad, "objGrad"}}) != UM_GO) return UM_RC_NULL_POINTER;
  // With no nonzeros, or before the gradient arrays exist, the call succeeds and writes nothing.
  if (mod->objGradNnz == 0 || ctx->objGrad == nullptr || mod->objGradKinds == nullptr) return 0;
  int k = 0;
  // The dense gradient is packed into pairs. Kinds {0, 1, 1} with a count of 2 give indices 1 and
  // 2. The bound on k keeps the writes within the count that UM_get_objgrad_nnz reports, even if
  // more kinds are set.
  for (int32_t j = 0; j < ctx->n && k < mod->objGradNnz; ++j) {
    if (mod->objGradKinds[j] == 0) continue;
    indexVars[k] = j;
    objGrad[k] = ctx->objGrad[j];
    ++k;
  }
  return 0;
}

int UM_get_objgrad_values_all(UM_context* ctx, double* objGrad) {
  const char* name = "UM_get_objgrad_values_all";
  const int rc = guardHL(ctx, name);
  if (rc != 0) return rc;
  if (checkOutputs(ctx, name, {{objGrad, "objGrad"}}) != UM_GO) return UM_RC_NULL_POINTER;
  // This is the dense form: objGrad needs room for n values, and the entry at j belongs to
  // variable j, without index output.
  if (ctx->objGrad != nullptr && ctx->n > 0)
    std::memcpy(objGrad, ctx->objGrad, static_cast<size_t>(ctx->n) * sizeof(double));
  return 0;
}

int UM_get_jacobian_nnz(UM_context* ctx, int64_t* nnz) {
  // The type is given explicitly because T would otherwise be deduced from both nnz and the value,
  // which must agree.
  return scalarGetter<int64_t>(ctx, "UM_get_jacobian_nnz", true, "nnz", nnz, ctx != nullptr ? ctx->app_nnzJ : 0);
}

int UM_get_jacobian_values(UM_context* ctx, int* indexCons, int* indexVars, double* jac) {
  const char* name = "UM_get_jacobian_values";
  const int rc = guardHL(ctx, name);
  if (rc != 0) return rc;
  if (checkOutputs(ctx, name, {{indexCons, "indexCons"}, {indexVars, "indexVars"}, {jac, "jac"}}) != UM_GO)
    return UM_RC_NULL_POINTER;
  // The entries are copied as triplets, so all three arrays must be present; if one is missing,
  // nothing is written and the result is 0.
  if (ctx->jac == nullptr || ctx->jacIndexCons == nullptr || ctx->jacIndexVars == nullptr) return 0;
  // Each output needs room for as many entries as UM_get_jacobian_nnz reports.
  const size_t count = static_cast<size_t>(ctx->app_nnzJ);
  std::memcpy(indexCons, ctx->jacIndexCons, count * sizeof(int));
  std::memcpy(indexVars, ctx->jacIndexVars, count * sizeof(int));
  std::memcpy(jac, ctx->jac, count * sizeof(double));
  return 0;
}

int UM_get_jacobian_nnz_one(UM_context* ctx, int indexCon, int64_t* nnz) {
  const char* name = "UM_get_jacobian_nnz_one";
  int rc = guardHLC(ctx, name, UM_NEED_CONS);
  if (rc != 0) return rc;
  if (checkOutputs(ctx, name, {{nnz, "nnz"}}) != UM_GO) return UM_RC_NULL_POINTER;
  // A bad index still sets the count to 0, so a caller who ignores the code does not go on with an
  // old number.
  if (!um_index_ok(ctx, indexCon, ctx->m, "Constraint")) {
    *nnz = 0;
    return um_fail(ctx, umGetter(name, UM_NEED_CONS), UM_RC_BAD_CON_INDEX);
  }
  *nnz = indexCon < loadedRows(ctx) ? ctx->jacRowStarts[indexCon + 1] - ctx->jacRowStarts[indexCon] : 0;
  // The count is the difference of neighbouring row starts: starts {0, 2, 5} give 3 entries for
  // row 1. Constraints beyond the loaded rows report 0.
  return 0;
}

int UM_get_jacobian_values_one(UM_context* ctx, int indexCon, int* indexVars, double* jac) {
  const char* name = "UM_get_jacobian_values_one";
  const int rc = guardHL(ctx, name);
  if (rc != 0) return rc;
  // In this call the index is judged before the output pointers, so a bad index is reported even
  // when the outputs are null as well.
  if (!um_index_ok(ctx, indexCon, ctx->m, "Constraint"))
    return um_fail(ctx, umGetter(name, UM_NEED_NONE), UM_RC_BAD_CON_INDEX);
  if (checkOutputs(ctx, name, {{indexVars, "indexVars"}, {jac, "jac"}}) != UM_GO) return UM_RC_NULL_POINTER;
  // A constraint added since the last load passes the index check but has no entries, so the
  // outputs stay untouched.
  if (indexCon >= loadedRows(ctx) || ctx->jac == nullptr) return 0;
  const nnzint first = ctx->jacRowStarts[indexCon];
  const nnzint last = ctx->jacRowStarts[indexCon + 1];
  // k runs over the positions in the whole matrix, and subtracting first makes the outputs start
  // at 0. The caller needs room for the count from UM_get_jacobian_nnz_one.
  for (nnzint k = first; k < last; ++k) {
    indexVars[k - first] = ctx->jacIndexVars[k];
    jac[k - first] = ctx->jac[k];
  }
  return 0;
}

int UM_get_rsd_jacobian_nnz(UM_context* ctx, int64_t* nnz) {
  return scalarGetter<int64_t>(ctx, "UM_get_rsd_jacobian_nnz", true, "nnz", nnz, ctx != nullptr ? ctx->rsd_nnzJ : 0);
}

int UM_get_rsd_jacobian_values(UM_context* ctx, int* indexRsds, int* indexVars, double* rsdJac) {
  const char* name = "UM_get_rsd_jacobian_values";
  const int rc = guardHL(ctx, name);
  if (rc != 0) return rc;
  if (checkOutputs(ctx, name, {{indexRsds, "indexRsds"}, {indexVars, "indexVars"}, {rsdJac, "rsdJac"}}) != UM_GO)
    return UM_RC_NULL_POINTER;
  if (ctx->rsdJac == nullptr || ctx->rsdJacIndexRsds == nullptr || ctx->rsdJacIndexVars == nullptr) return 0;
  // Entries are copied one at a time because both index arrays are converted to int on the way.
  for (nnzint k = 0; k < ctx->rsd_nnzJ; ++k) {
    rsdJac[k] = ctx->rsdJac[k];
    indexRsds[k] = static_cast<int>(ctx->rsdJacIndexRsds[k]);
    indexVars[k] = static_cast<int>(ctx->rsdJacIndexVars[k]);
  }
  return 0;
}

int UM_get_hessian_nnz(UM_context* ctx, int64_t* nnz) {
  const char* name = "UM_get_hessian_nnz";
  const int rc = guardHL(ctx, name);
  if (rc != 0) return rc;
  if (checkOutputs(ctx, name, {{nnz, "nnz"}}) != UM_GO) return UM_RC_NULL_POINTER;
  // The count of exactly what UM_get_hessian_values copies.
  *nnz = ulmHessianView(ctx).count;
  return 0;
}

int UM_get_hessian_values(UM_context* ctx, int* indexVars1, int* indexVars2, double* hess) {
  const char* name = "UM_get_hessian_values";
  const int rc = guardHL(ctx, name);
  if (rc != 0) return rc;
  if (checkOutputs(ctx, name, {{indexVars1, "indexVars1"}, {indexVars2, "indexVars2"}, {hess, "hess"}}) != UM_GO)
    return UM_RC_NULL_POINTER;
  // The count and the arrays come from one view, so they belong together for all three copies.
  const HessianView view = ulmHessianView(ctx);
  // Return code 1 says that the Hessian is not available; the outputs are not written.
  if (view.unavailable) return 1;
  const size_t count = static_cast<size_t>(view.count);
  // Returning here for an empty Hessian keeps the view's pointers out of memcpy, which must not be
  // given null even for zero bytes.
  if (count == 0) return 0;
  std::memcpy(indexVars1, view.vars1, count * sizeof(int));
  std::memcpy(indexVars2, view.vars2, count * sizeof(int));
  std::memcpy(hess, view.values, count * sizeof(double));
  return 0;
}
