// Post-solve: undoes the recorded operations from the last to the first so
// that the user receives multipliers for what presolve removed.
#include <algorithm>
#include <vector>

#include "core/alloc.h"
#include "core/fatal.h"
#include "core/owner.h"
#include "core/print.h"
#include "linalg/measures.h"
#include "presolve/presolve.h"
#include "presolve/presolve_duplicate_rows.h"
#include "presolve/presolve_fixed_var.h"
#include "presolve/presolve_forcing.h"
#include "presolve/presolve_implied_comp.h"
#include "presolve/presolve_shared.h"
#include "presolve/presolve_simple_subst.h"
#include "presolve/presolve_sing_con.h"
#include "presolve/presolve_sing_var.h"
#include "presolve/presolve_streng_var_bnd.h"
#include "presolve/presolve_subst.h"
#include "ulmora.h"

namespace {

// Works in the user's numbering from ctx->jac, ctx->objGrad and ctx->lambda as they stand at the
// call, so the results before and after the undo loop differ by what the handlers changed.
double userDualFeas(UM_context* ctx, double* work) {
  return getDualFeas(ctx, ctx->n, ctx->m, ctx->app_nnzJ, ctx->jacIndexCons, ctx->jacIndexVars, ctx->jac,
                     ctx->objGrad, ctx->lambda, ctx->cBndTypes, work);
}

}  // namespace

// Walks rec->stack from the top down and hands each known operation to the handler for its type,
// together with ctx->lambda. The order matters: a late operation acted on a problem the earlier
// ones had already reduced, so its multipliers must be in place before theirs are worked out. With
// a null rec only the first measurement is made.
void presolvePostProcess(UM_context* ctx, UMPresolve* rec) {
  // For these two kinds of subproblem the multipliers and the stack stay untouched.
  if (ctx->isLpRelaxationChild || ctx->isMipNodeSubproblem) return;
  const int32_t n = ctx->n;
  const int32_t m = ctx->m;
  // The handlers clear removal flags as they go; the flags are put back at
  // the end so that the maps stay valid for the caller.
  std::vector<int32_t> xRemovedSaved;
  std::vector<int32_t> cRemovedSaved;
  if (ctx->xRemoved != nullptr) xRemovedSaved.assign(ctx->xRemoved, ctx->xRemoved + n);
  if (ctx->cRemoved != nullptr) cRemovedSaved.assign(ctx->cRemoved, ctx->cRemoved + m);
  {
    UmOwner workOwner(static_cast<double*>(nullptr), &ulm_free_double);
    // One buffer of n doubles, at least one, serves both measurements and each handler in turn, so
    // nothing may be kept in it between calls.
    ulm_malloc_double(ctx, workOwner.slot(), static_cast<uint64_t>(std::max(n, 1)));
    double* work = workOwner.get();
    if (ctx->presolve_debug > 0) ulm_printf(ctx, "Enter Presolve Post-Process phase...\n");
    const double before = userDualFeas(ctx, work);
    if (ctx->presolve_debug > 0) ulm_printf(ctx, "->BEFORE: dualFeas=%e\n", before);
    int processed = 0;
    if (rec != nullptr) {
      PSVStack* stack = rec->stack;
      while (stack->top >= 0) {
        const PSVOperation* op = stack->entries[stack->top];
        // Popping before the dispatch lets the continue in the default case move on instead of
        // meeting the same entry again. After the loop top is -1, so a second call on the same
        // record undoes nothing.
        --stack->top;
        if (ctx->presolve_debug >= 2) {
          ulm_printf(ctx, "  PSV ID=%d: type=%d; type_index=%d\n", op->id, op->type, op->typeIndex);
        }
        switch (op->type) {
          case PSV_OP_FIXED_VAR:
            postProcessFixedVars(ctx, rec, op, work, ctx->lambda);
            break;
          case PSV_OP_SING_CON:
            postProcessSingCon(ctx, op, work, ctx->lambda);
            break;
          case PSV_OP_IMPLIED_COMP:
            postProcessImpliedComps(ctx, rec, op, work, ctx->lambda);
            break;
          case PSV_OP_FORCING:
            postProcessForcing(ctx, rec, op, work, ctx->lambda);
            break;
          case PSV_OP_SING_VAR:
            postProcessSingVar(ctx, rec, op, work, ctx->lambda);
            break;
          case PSV_OP_VAR_BND:
            postProcessStrengthenVarBnd(ctx, rec, op, work, ctx->lambda);
            break;
          case PSV_OP_SIMPLE_SUBST:
            // op->type alone picks the cast of op->record here and in the next two cases, so type
            // and record must be set as a matching pair when an operation is pushed.
            postProcessSimpleSubstitution(ctx, static_cast<const PSVSimpleSubstitution*>(op->record), work,
                                          ctx->lambda);
            break;
          case PSV_OP_SUBST:
            postProcessSubstitution(ctx, static_cast<const PSVSubstitution*>(op->record), work, ctx->lambda);
            break;
          case PSV_OP_IMPLIED_EQS:
            postProcessImpliedEqs(ctx, static_cast<const PSVImpliedEq*>(op->record), work, ctx->lambda);
            break;
          default:
            continue;
        }
        ++processed;
      }
    }
    if (processed > 0) {
      const double after = userDualFeas(ctx, work);
      const double compErr = getAppCompErr(ctx);
      const int signErr = getAppNbViolatedDualsSigns(ctx);
      if (ctx->presolve_debug > 0) {
        ulm_printf(ctx, "->AFTER POST-SOLVE UPDATES: dualFeas=%e compErr=%e dualSignErr=%d\n", after, compErr,
                   signErr);
      }
    }
  }
  // A copy is empty when its flag array was null or its count zero, and then there is nothing to
  // put back.
  if (!xRemovedSaved.empty()) std::copy(xRemovedSaved.begin(), xRemovedSaved.end(), ctx->xRemoved);
  if (!cRemovedSaved.empty()) std::copy(cRemovedSaved.begin(), cRemovedSaved.end(), ctx->cRemoved);
}
