/*
 * Runs one continuous SQP solve inside the user's own context on behalf of the mixed-integer
 * driver. The solve overwrites options of that context, resets its solving and request state,
 * enters the locked solve and then puts the saved option values back. The pointers in the record
 * are borrowed, so freeing it releases only the record itself.
 */
#include "minlp/mip_misqp.h"

#include "core/alloc.h"
#include "options/option_copy.h"
#include "driver/continuous_solve.h"
#include "ulmora.h"

MinlpMISQPType* MISQPconstruct(UM_context* ctx, int mipDebug, FILE* debugFile, MinlpType* rec, double* varLoBnds,
                               double* varUpBnds) {
  void* block = nullptr;
  ulm_malloc(ctx, &block, sizeof(MinlpMISQPType));
  auto* misqp = static_cast<MinlpMISQPType*>(block);
  misqp->context = ctx;
  misqp->minlp = rec;
  misqp->mipDebug = mipDebug;
  misqp->debugFile = debugFile;
  misqp->varLoBnds = varLoBnds;
  misqp->varUpBnds = varUpBnds;
  return misqp;
}

int MISQPsolve(MinlpMISQPType* misqp, const UmEvalBundle& a) {
  double* const x = a.x;
  double* const lambda = a.lambda;
  double* const obj = a.obj;
  double* const c = a.c;
  void* const userParams = a.userParams;
  UM_context* ctx = misqp->context;
  // Copied before the stores below overwrite them: the nested solve reads its options from this
  // same context, and the user's values must survive it.
  const int32_t algorithm = ctx->algorithm, datacheck = ctx->datacheck, derivcheck = ctx->derivcheck,
                presolve = ctx->presolve;
  ulmStoreIntOption(ctx, ULM_ROW_algorithm, opt::algorithm::Sqp);
  ulmStoreIntOption(ctx, ULM_ROW_datacheck, opt::datacheck::No);
  ulmStoreIntOption(ctx, ULM_ROW_derivcheck, opt::derivcheck::None);
  ulmStoreDoubleOption(ctx, ULM_ROW_maxtimecpu, ctx->mip_maxtimecpu);
  ulmStoreDoubleOption(ctx, ULM_ROW_maxtime_real, ctx->mip_maxtimereal);
  // A fresh continuous solve: not solving, no request pending, and quiet
  // (no option listing or problem description of its own).
  ctx->solving = 0;
  ctx->quietSubsolve = 1;
  ctx->requestCode = 0;
  // The front end holds the mutex: the nested solve runs under it, with its
  // own boundary, so its failures come back as its code.
  const int rc = ulmSolveLockHeld(ctx, x, lambda, 0, obj, nullptr, nullptr, nullptr, nullptr, nullptr, userParams);
  ulmStoreIntOption(ctx, ULM_ROW_algorithm, algorithm);
  ulmStoreIntOption(ctx, ULM_ROW_datacheck, datacheck);
  ulmStoreIntOption(ctx, ULM_ROW_derivcheck, derivcheck);
  ulmStoreIntOption(ctx, ULM_ROW_presolve, presolve);
  // The nested solve is not handed c, so the constraint values are fetched from the context
  // afterwards.
  if (c != nullptr) ULM_get_constraint_values(ctx, c);
  return rc;
}

int MISQPsolve(MinlpMISQPType* misqp, double* x, double* lambda, int evalStatus, double* obj, double* c,
               double* objGrad, double* jac, double* hess, double* hessVector, void* userParams) {
  // The braces fill the bundle by position, so this list must follow the order of its members.
  return MISQPsolve(misqp, UmEvalBundle{x, lambda, evalStatus, obj, c, objGrad, jac, hess, hessVector, userParams});
}

void MISQPdestruct(MinlpMISQPType* misqp) {
  if (misqp == nullptr) return;
  // Only the local copy of the pointer is passed on; the caller's own pointer must not be used
  // afterwards.
  ulm_free_any(&misqp);
}
