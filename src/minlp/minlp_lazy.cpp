// The user's lazy-constraint routine in the classic searches: a point is
// shown to it on a copy of the model, and the linear rows it adds there
// become rows of every later subproblem.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/fatal.h"
#include "core/owner.h"
#include "core/print.h"
#include "cuts/lincons_list.h"
#include "minlp/minlp_record.h"
#include "ulmora.h"

namespace {

int quiet(const char*, void*) { return 0; }

[[noreturn]] void routineFailed(UM_context* ctx, const char* text) {
  ulm_printf(ctx, "ERROR: %s\n", text);
  ulm_raise_fatal(ctx, UM_RC_CALLBACK_ERR);
}

// Rows read back from the scratch copy, in the form MIPLCaddConstraints takes.
struct NewRows {
  std::vector<double> lo, up, vals;
  std::vector<int32_t> rows, vars;
  int count = 0;
};

// Appends row i of the copy to out and notes whether x violates it; a row
// without entries bounds nothing and is left out.
void readRow(UM_context* ctx, UM_context* copy, int i, NewRows* out, bool* violated, const double* x) {
  int64_t nnz = 0;
  if (UM_get_jacobian_nnz_one(copy, i, &nnz) != 0 || nnz <= 0) return;
  // Only the linear coefficients can be read back: any other term would be
  // lost from the row.
  const int32_t type = copy->cTypes != nullptr ? copy->cTypes[i] : 1;
  if (type != 1 && type != -1)
    routineFailed(ctx, "The lazy-constraint callback added a constraint that is not linear.");
  std::vector<int> vars(static_cast<size_t>(nnz));
  std::vector<double> vals(static_cast<size_t>(nnz));
  double lo = -DBL_MAX, up = DBL_MAX;
  if (UM_get_jacobian_values_one(copy, i, vars.data(), vals.data()) != 0 || UM_get_con_lobnd(copy, i, &lo) != 0 ||
      UM_get_con_upbnd(copy, i, &up) != 0)
    routineFailed(ctx, "The rows of the lazy-constraint callback could not be read.");
  // The body's constant term moves into the bounds.
  const double constant = copy->cConstants != nullptr ? copy->cConstants[i] : 0.0;
  lo = lo <= -ctx->bndrange ? -DBL_MAX : lo - constant;
  up = up >= ctx->bndrange ? DBL_MAX : up - constant;
  double activity = 0.0;
  for (size_t k = 0; k < vars.size(); ++k) {
    activity += vals[k] * x[vars[k]];
    out->rows.push_back(out->count);
    out->vars.push_back(vars[k]);
    out->vals.push_back(vals[k]);
  }
  out->lo.push_back(lo);
  out->up.push_back(up);
  ++out->count;
  if (std::fmax(lo - activity, activity - up) > ctx->feastolabs) *violated = true;
}

}  // namespace

int MINLPBacceptCandidate(MinlpType* rec, const double* x, const double* lambda) {
  UM_context* ctx = rec->context;
  if (ctx->lazyCallback == nullptr) return 1;
  // The routine adds its rows to a context of its own, never to the user's.
  UmChildContext copy(ctx->layerCalls.newPutsSubproblem(ctx, quiet, nullptr, nullptr, 1));
  if (!copy) throwAllocError(ctx);
  int rc = ctx->layerCalls.copyProblem(ctx, copy.get(), 1, 0);
  if (rc == 0) rc = UM_set_var_primal_init_values_all(copy.get(), x);
  if (rc != 0) {
    if (rc == UM_RC_OUT_OF_MEMORY) throwAllocError(ctx);
    ulm_raise_fatal(ctx, UM_RC_INTERNAL_ERROR);
  }
  const int m0 = copy->m;
  const UlmRoutineHold hold(copy.get());
  const int result = ctx->lazyCallback(copy.get(), x, lambda, ctx->lazyUserData);
  if (result < 0) {
    // The point is not accepted; the search ends at its next step.
    if (result != UM_RC_USER_TERMINATION) ulm_printf(ctx, "\nERROR: User routine for lazyconstraints_callback returned %d.\n", result);
    if (rec->routineStop == 0) rec->routineStop = result == UM_RC_USER_TERMINATION ? UM_RC_USER_TERMINATION : UM_RC_CALLBACK_ERR;
    return 0;
  }
  rc = UM_update(copy.get());
  if (rc == UM_RC_OUT_OF_MEMORY) throwAllocError(ctx);
  if (rc != 0) routineFailed(ctx, "The rows of the lazy-constraint callback could not be loaded.");
  const int m1 = copy->m;
  if (m1 < m0) routineFailed(ctx, "The lazy-constraint callback removed constraints from a sub-problem.");
  NewRows rows;
  bool violated = false;
  for (int i = m0; i < m1; ++i) readRow(ctx, copy.get(), i, &rows, &violated, x);
  if (rows.count == 0) return 1;
  // Rows that the point satisfies would let the same point come back.
  if (!violated) routineFailed(ctx, "The lazy-constraint callback added only constraints that the point satisfies.");
  const int64_t entries = static_cast<int64_t>(rows.vals.size());
  if (rec->lazyRows == nullptr) rec->lazyRows = MIPLCconstruct(ctx->n, ctx->m, ctx);
  for (MinlpLinConsType* list : {rec->rootCuts, rec->lazyRows})
    if (list != nullptr)
      MIPLCaddConstraints(rows.count, rows.lo.data(), rows.up.data(), entries, rows.rows.data(), rows.vars.data(),
                          rows.vals.data(), list);
  if (rec->mipDebug == 1 && rec->debugFile != nullptr)
    std::fprintf(rec->debugFile, "The lazy-constraint callback added %d rows: the point is not integer feasible.\n",
                 rows.count);
  return 0;
}
