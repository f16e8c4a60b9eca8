// The work memory of a solve and its release.
#include "model/other_callbacks.h"
#include "activeset/activeset_state.h"
#include "barrier/barrier_state.h"
#include "barrier/cone_gate.h"
#include "core/alloc.h"
#include "core/print.h"
#include "core/newpoint_csv.h"
#include "driver/solve_loop.h"
#include "linalg/solver_kit.h"

// The release functions run under the caller's mutex, may run at any time
// and any number of times: every released field is null afterwards, and a
// release of a null field does nothing.

void ulm_free_tempwork_barrier(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  const bool augCallback = bar != nullptr && solverKitTraits(bar->augLinsolver).userCallback;
  const bool kktCallback = bar != nullptr && solverKitTraits(bar->kktLinsolver).userCallback;
  if (ctx->linsolverCallback != nullptr && (augCallback || kktCallback)) {
    // The user's solver holds factors of its own; the codes are cleared so a
    // second release does not call it again (each run sets them anew).
    UMCBlinsolver(ctx, 0, 4, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (ctx->eff.algorithm == opt::algorithm::Direct && ctx->run.barLowMemLinsys == 0 && kktCallback)
      UMCBlinsolver(ctx, 1, 4, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    bar->augLinsolver = SOLVER_KIT_AUTO;
    bar->kktLinsolver = SOLVER_KIT_AUTO;
  }
  // The cone set-up and the quadratic form of norm rows changed the presolved
  // row codes and head bounds: they are put back before their tables go, so
  // that a re-run or crossover sees the presolved problem as it was.
  if (bar != nullptr && bar->numSOCones > 0) freeSOConeConsStuff(ctx);
  if (bar != nullptr && bar->socqNum > 0) freeConicAsQuadratic(ctx);
  // Run arrays, the factorisations of both systems (their kits release their
  // own memory), the preconditioner and the cone data; the arrays that live
  // for the whole solve stay for a re-run.
  barrierFreeRunWork(ctx);
}

void ulm_free_tempwork_active(UM_context* ctx) {
  // Whatever an active-set solve left, whatever the problem: the work
  // arrays, the linear-solver records and both internal simplex models.
  activeSetFreeWork(ctx);
}

void ulm_free_tempwork_locked(UM_context* ctx) {
  // Quasi-Newton storage and the finite-difference error records are sized
  // by the solve that made them; they go unconditionally, since the next
  // solve may differ in size or in options.
  ulm_free_double(&ctx->qnPrevObjGrad);
  ulm_free_double(&ctx->qnPrevJac);
  ulm_free_double(&ctx->qnGradL);
  ulm_free_double(&ctx->qnGradLPrev);
  ulm_free_double(&ctx->lbfgsS);
  ulm_free_double(&ctx->lbfgsY);
  ulm_free_double(&ctx->lbfgsMid);
  ulm_free_double(&ctx->lbfgsD);
  ulm_free_double(&ctx->lbfgsSS);
  ulm_free_double(&ctx->lbfgsSY);
  ulm_free_double(&ctx->fdX);
  ulm_free_double(&ctx->fdLambda);
  ulm_free_double(&ctx->fdLagValues);
  ulm_free_double(&ctx->fdSteps);

  ulm_free_tempwork_barrier(ctx);
  ulm_free_tempwork_active(ctx);
  // The points saved by the mode switching and the proximal work go with the
  // record itself.
  barrierFreeWork(ctx);

  // A warm re-solve and a running multistart keep writing to the same files.
  if (ctx->warmStart != 1 && !(ctx->ms_enable == opt::ms_enable::Yes && ctx->msMemory != nullptr)) {
    closeCSVfile(ctx);
    closePrintFile(ctx);
  }
}
