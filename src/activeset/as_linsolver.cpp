// Layer records and settings of the active-set systems.
#include "activeset/as_linsolver.h"

#include "activeset/activeset_state.h"
#include "linalg/solver_kit.h"

void activeSetLinsolverControl(const UM_context* ctx, int code, SymIndefControl* control) {
  solverKitControl(ctx, code, control);
  // These callers never run a kit without pivoting.
  control->pivotControl = SYMINDEF_PIVOTING_ON;
}

SymIndefSolver* activeSetLinsolver(UM_context* ctx, ActiveSetSystem system) {
  ActiveSetState* as = ctx->as;
  SymIndefSolver** slot = system == AS_SYSTEM_AUG ? &as->augSolver : &as->kktSolver;
  if (*slot == nullptr) {
    SymIndefControl control{};
    activeSetLinsolverControl(ctx, as->actLinsolver, &control);
    *slot = symindefConstruct(ctx, &control);
  }
  return *slot;
}

int activeSetFactorSingular(const SymIndefSolver* solver) {
  const SymIndefInfo& info = solver->info;
  return info.status == SYMINDEF_WARN_SINGULAR || info.rank < solver->n ? 1 : 0;
}

int activeSetNegEig(const SymIndefSolver* solver) { return solver->info.numNeg; }
