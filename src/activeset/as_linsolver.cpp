// Layer records and settings of the active-set systems.
#include "activeset/as_linsolver.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "activeset/activeset_state.h"
#include "core/debug_files.h"
#include "core/fatal.h"
#include "core/option_values.h"
#include "core/threading.h"
#include "linalg/solver_kit.h"
#include "linalg/sparse_products.h"

// Builds, factorises and solves the augmented and KKT systems of the active-set step through the
// symmetric indefinite solver layer. activeSetAnalyseAndFactor obtains the system's record from
// activeSetLinsolver, which creates it on first use, and leaves the factors there for
// activeSetSolveRefined and the singularity and inertia queries. Factorisation therefore has to
// come before those calls. activeSetRegularisation supplies the shift for a system that keeps
// turning out singular and records it in the shared state.
void activeSetLinsolverControl(const UM_context* ctx, int code, SymIndefControl* control) {
  solverKitControl(ctx, code, control);
  // These callers never run a kit without pivoting.
  control->pivotControl = SYMINDEF_PIVOTING_ON;
}

SymIndefSolver* activeSetLinsolver(UM_context* ctx, ActiveSetSystem system) {
  ActiveSetState* as = ctx->as;
  SymIndefSolver** slot = system == AS_SYSTEM_AUG ? &as->augSolver : &as->kktSolver;
  // The settings are fixed when the record is built; a later change of actLinsolver does not alter
  // an existing record here.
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

void activeSetSolveRefined(UM_context* ctx, SymIndefSolver* solver, int dim, nnzint nnz, const double* vals,
                           const int32_t* irn, const int32_t* jcn, double* v, int maxRefine) {
  ActiveSetState* as = ctx->as;
  const size_t bytes = sizeof(double) * static_cast<size_t>(dim);
  double rho = 1.0;
  if (maxRefine > 0) {
    double norm = 0.0;
    for (int i = 0; i < dim; ++i) norm += v[i] * v[i];
    rho = std::max(1.0, std::sqrt(norm));
    // The solve overwrites v, so the right-hand side is saved for the residuals.
    std::memcpy(as->lpExtWork, v, bytes);
  }
  const auto solveInPlace = [&](double* x) {
    if (symindefSolve(ctx, solver, 1, x, dim) == SYMINDEF_ERR_MEMORY) throwAllocError(ctx);
    // A single NaN or infinity would spread through the matrix product and the residual norm.
    for (int i = 0; i < dim; ++i)
      if (!std::isfinite(x[i])) x[i] = 0.0;
  };
  solveInPlace(v);
  if (maxRefine <= 0) return;
  double bestErr = 1e20;
  for (int i = 1;; ++i) {
    if (i == 1) {
      std::memcpy(as->refineSol, v, bytes);
    } else {
      // From the second pass on, v holds the correction solved from the last residual, not a
      // solution.
      for (int j = 0; j < dim; ++j) as->refineSol[j] += v[j];
    }
    // Residual b - K x, into v.
    multiplyHv(ctx, 1, dim, nnz, vals, irn, jcn, as->refineSol, v);
    double rnorm = 0.0;
    for (int j = 0; j < dim; ++j) {
      v[j] = as->lpExtWork[j] - v[j];
      rnorm += v[j] * v[j];
    }
    const double err = std::sqrt(rnorm) / rho;
    if (err <= 1e-6) {
      std::memcpy(v, as->refineSol, bytes);
      return;
    }
    // The first pass is stored whatever its error, so refineBest is filled even if no comparison
    // succeeds.
    if (i == 1 || err < bestErr) {
      bestErr = err;
      std::memcpy(as->refineBest, as->refineSol, bytes);
    }
    // With maxRefine 2 the passes i = 1 and 2 each end in a correction solve and i = 3 only judges
    // the result. Refinement can diverge, hence the best iterate is returned and not the last.
    if (i > maxRefine) {
      std::memcpy(v, as->refineBest, bytes);
      return;
    }
    solveInPlace(v);
  }
}

void activeSetSummLine(UM_context* ctx, const char* fmt, ...) {
  if (ctx->debug != opt::debug::Problem || ctx->outlev <= 0 || ctx->slqpDebugFiles == nullptr) return;
  FILE* f = ctx->slqpDebugFiles->files[ULM_DBG_AS_SUMM];
  if (f == nullptr) return;
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(f, fmt, ap);
  va_end(ap);
}

double activeSetRegularisation(UM_context* ctx, ActiveSetSystem system, int32_t regCount, int32_t regNow) {
  double delta = 0.0;
  if (regCount >= 3 || regNow == 1) {
    // Errors of 1e-3 and 1e-2 give 1e-10; errors above 1 are capped at 1e-8. Before the first
    // minor iteration, errors of at most 1e-7 would give almost no shift, so 1e-8 is used.
    double v = 1e-8 * std::max(ctx->absFeasError, ctx->run.absOptError);
    if (ctx->stats.numMinorIters == 0 && v <= 1e-15) v = 1e-8;
    delta = std::min(v, 1e-8);
  }
  ctx->as->regValue = delta;
  activeSetSummLine(ctx, system == AS_SYSTEM_AUG ? "*** AUG regvalue = %e\n" : "*** KKT regvalue = %e\n", delta);
  return delta;
}

int activeSetAnalyseAndFactor(UM_context* ctx, ActiveSetSystem system, nnzint nnz, const int32_t* rows, const int32_t* cols,
                              const double* vals, int32_t* numAnalyses, int32_t* numFactors) {
  ActiveSetState* as = ctx->as;
  SymIndefSolver* solver = activeSetLinsolver(ctx, system);
  SymIndefPattern p{};
  // The order comes from the state, so sysDim must already match the system passed in.
  p.n = as->sysDim;
  p.nnz = nnz;
  p.base = 1;
  p.rows = rows;
  p.cols = cols;
  const bool counting = ctx->debug == opt::debug::Problem;
  if (counting) ++*numAnalyses;
  int status = symindefAnalyse(ctx, solver, &p);
  if (status >= 0) {
    if (counting) ++*numFactors;
    status = symindefFactorise(ctx, solver, vals);
  }
  // This test covers both phases, since a failed analysis skips the factorisation and keeps its
  // status.
  if (status == SYMINDEF_ERR_MEMORY) throwAllocError(ctx);
  if (status < 0 && solverKitTraits(as->actLinsolver).messages == SOLVER_KIT_MESSAGES_PARDISO)
    handlePardisoError(ctx, symindefKitStatus(as->actLinsolver, &solver->info));
  return status;
}
