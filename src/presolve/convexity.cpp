// Convexity detection for QPs and QCQPs. A quadratic form is convex when its
// matrix is positive semidefinite; that is read from the inertia of a
// symmetric indefinite factorisation of the matrix shifted by 1e-8 I, so a
// singular semidefinite matrix still passes.
#include "presolve/convexity.h"

#include <algorithm>

#include "model/model_store.h"
#include "model/quadratic_structure.h"
#include "core/alloc.h"
#include "core/print.h"
#include "eval/eval_layer.h"
#include "linalg/solver_kit.h"
#include "linalg/symindef_solver.h"
#include "presolve/presolve.h"
#include "presolve/presolve_sing_var.h"
#include "ulmora.h"

namespace {

constexpr double kShift = 1e-8;

// Context-allocated scratch released on every way out, the fatal path included.
template <typename T>
struct Scratch {
  T* p = nullptr;
  ~Scratch() {
    void* v = p;
    ulm_free(&v);
  }
};

struct SolverGuard {
  SymIndefSolver* s = nullptr;
  ~SolverGuard() { symindefDestruct(&s); }
};

bool diagonalOnly(int negate, int64_t nnz, const double* vals, const int32_t* idx1, const int32_t* idx2) {
  for (int64_t k = 0; k < nnz; ++k) {
    if (idx1[k] != idx2[k]) return false;
    if (negate ? vals[k] > 0.0 : vals[k] < 0.0) return false;
  }
  return true;
}

void printDetectionFailure(UM_context* ctx) {
  ulm_printf(ctx, "WARNING: Error in automatic convexity detection.\n");
  ulm_printf(ctx, "         The model will be treated as non-convex.\n");
  ulm_printf(ctx, "         If your model is convex, set option 'convex=1'.\n");
}

}  // namespace

int isPosSemiDef(UM_context* ctx, int negate, int32_t n, int64_t nnz, const double* vals,
                 const int64_t* rowStarts, const int32_t* idx1, const int32_t* idx2, int32_t* work1,
                 int32_t* work2) {
  if (nnz <= 0 || diagonalOnly(negate, nnz, vals, idx1, idx2)) return 1;

  const int linsolver = (ctx->pclass.isQP && solverKitTraits(ctx->eff.linsolver).parallel && rowStarts != nullptr)
                            ? SOLVER_KIT_PARDISO
                            : SOLVER_KIT_MA57;

  // Outside a QP only the variables that occur in an entry take part, so a
  // constraint over a few variables factors a small system.
  int32_t order = n;
  const bool compact = ctx->pclass.isQP == 0;
  if (compact) {
    std::fill(work1, work1 + n, 0);
    for (int64_t k = 0; k < nnz; ++k) {
      if (idx1[k] >= 0 && idx1[k] < n) work1[idx1[k]] = 1;
      if (idx2[k] >= 0 && idx2[k] < n) work1[idx2[k]] = 1;
    }
    int32_t absent = 0;
    for (int32_t v = 0; v < n; ++v) {
      if (work1[v] == 0) ++absent;
      work2[v] = absent;
    }
    order = n - absent;
  }

  // +-A followed by one 1e-8 entry per diagonal position: the factorisation
  // adds repeated positions, so every row carries its shift, also a row
  // whose diagonal entry is absent.
  const int64_t total = nnz + order;
  Scratch<int32_t> rows, cols;
  Scratch<double> values;
  ulm_malloc_int(ctx, &rows.p, static_cast<uint64_t>(total));
  ulm_malloc_int(ctx, &cols.p, static_cast<uint64_t>(total));
  ulm_malloc_double(ctx, &values.p, static_cast<uint64_t>(total));
  for (int64_t k = 0; k < nnz; ++k) {
    const int32_t a = idx1[k];
    const int32_t b = idx2[k];
    const bool inRange = a >= 0 && a < n && b >= 0 && b < n;
    rows.p[k] = compact && inRange ? a - work2[a] : a;
    cols.p[k] = compact && inRange ? b - work2[b] : b;
    values.p[k] = negate ? -vals[k] : vals[k];
  }
  for (int32_t v = 0; v < order; ++v) {
    rows.p[nnz + v] = v;
    cols.p[nnz + v] = v;
    values.p[nnz + v] = kShift;
  }

  SymIndefControl control;
  symindefDefaultControl(&control, linsolver);
  control.pivotTol = ctx->linsolver_pivottol;
  control.negPivotLimit = 0;  // one negative pivot settles the answer
  // The factorisation the solve's kit runs on (the automatic choices all
  // resolve to kits of the own LDL^T).
  const SolverKitTraits& kit = solverKitTraits(ctx->eff.linsolver);
  control.backend = kit.ownLdlt || kit.autoLabel != nullptr ? SYMINDEF_BACKEND_LDLT : SYMINDEF_BACKEND_MUMPS;
  SolverGuard solver;
  solver.s = symindefConstruct(ctx, &control);

  SymIndefPattern pattern{};
  pattern.n = order;
  pattern.nnz = total;
  pattern.base = 0;
  pattern.rows = rows.p;
  pattern.cols = cols.p;
  int status = symindefAnalyse(ctx, solver.s, &pattern);
  if (status >= 0) status = symindefFactorise(ctx, solver.s, values.p);
  // A factorisation that failed counts no pivots; taking that as "no
  // negative pivot" would certify any matrix.
  if (status < 0) {
    printDetectionFailure(ctx);
    return 0;
  }
  return solver.s->info.numNeg == 0 ? 1 : 0;
}

int convexCheck(UM_context* ctx, int /*checkAll*/, int32_t* consConvexOut) {
  int32_t unused = 0;
  int32_t* consConvex = consConvexOut != nullptr ? consConvexOut : &unused;
  *consConvex = 1;

  const int32_t n = ctx->n;
  const int32_t m = ctx->m;
  const int negate = ctx->modelHdr.objGoal == 1 ? 1 : 0;
  const UMQUAD* quad = ctx->model != nullptr ? ctx->model->quad : nullptr;
  Scratch<int32_t> work1, work2;
  ulm_malloc_int(ctx, &work1.p, static_cast<uint64_t>(std::max(n, 1)));
  ulm_malloc_int(ctx, &work2.p, static_cast<uint64_t>(std::max(n, 1)));

  // A form declared quadratic whose terms are not in the store (a model
  // loaded through the older interface, whose callbacks hold the quadratic
  // parts) cannot be judged from the store: an empty store would read as
  // convex.
  const bool objTerms = quad != nullptr && quad->objTermRange[1] > quad->objTermRange[0];
  const bool conTerms = quad != nullptr && quad->conTermNnz > 0;
  if (!ctx->isQpSubproblem && ((ctx->pclass.objFnType == 2 && !objTerms) || (ctx->pclass.isQCQP && !conTerms))) {
    *consConvex = 0;
    return 0;
  }

  if (ctx->pclass.isQP && ctx->eff.hessopt == opt::hessopt::Exact) {
    if (ctx->app_nnzH > 0 && ctx->hess == nullptr) return 0;
    if (ctx->isQpSubproblem) {
      // Constraints removed with a substituted singleton carry their
      // multipliers into the Hessian.
      presolveSingVarGetLambda(ctx, presolveRecord(ctx), EVALH, ctx->lambda);
      if (callbackForH(ctx, EVALH, ctx->x, ctx->lambda, nullptr, nullptr, nullptr, nullptr, ctx->hess, ctx->hessVec,
                       ctx->parentUserData) == 0)
        return 0;
    } else {
      // The constraints of a QP are linear; multipliers of zero keep terms of
      // constraints presolve took out of the problem from entering.
      std::fill(ctx->hess, ctx->hess + ctx->app_nnzH, 0.0);
      if (quad != nullptr) {
        Scratch<double> zeroLambda;
        ulm_malloc_double(ctx, &zeroLambda.p, static_cast<uint64_t>(std::max(m, 1)));
        UMQUADevalH(quad, EVALH, nullptr, zeroLambda.p, 1.0, nullptr, ctx->hess, nullptr);
      }
    }
    presolveHessAppToPre(ctx);
    return isPosSemiDef(ctx, negate, ctx->pre_n, ctx->pre_nnzH, ctx->pre_hess, ctx->pre_hessRowStarts,
                        ctx->pre_hessIndexVars1, ctx->pre_hessIndexVars2, work1.p, work2.p) > 0
               ? 1
               : 0;
  }

  if (!ctx->pclass.isQP && !ctx->pclass.isQCQP) {
    *consConvex = 0;
    return 0;
  }

  const int objType = ctx->pclass.objFnType;
  if (objType != -1 && objType != 1 && objType != 2) {
    *consConvex = 0;
    return 0;
  }
  if (objType == 2 && objTerms) {
    const int64_t first = quad->objTermRange[0];
    const int r = isPosSemiDef(ctx, negate, n, quad->objTermRange[1] - first, quad->termCoefs + first, nullptr,
                               quad->termIndexVars1 + first, quad->termIndexVars2 + first, work1.p, work2.p);
    ctx->pclass.objConvexResult = r;
    if (r == 0) {
      *consConvex = 0;
      return 0;
    }
  }

  if (m <= 0) return 1;
  if (ctx->conConvexResults == nullptr) ulm_malloc_int(ctx, &ctx->conConvexResults, static_cast<uint64_t>(m));
  std::fill(ctx->conConvexResults, ctx->conConvexResults + m, -1);
  const double inf = ctx->bndrange;
  for (int32_t i = 0; i < m; ++i) {
    if (ctx->cTypes[i] != 2) continue;
    const bool loFinite = ctx->cLoBnds[i] > -inf;
    const bool upFinite = ctx->cUpBnds[i] < inf;
    if (!loFinite && !upFinite) continue;
    if (ctx->cRemoved != nullptr && ctx->cRemoved[i] != 0) {
      *consConvex = 0;
      return 0;
    }
    // A quadratic equality or ranged row bounds the form from both sides:
    // its feasible set is not convex (unless the form is linear), so the
    // constraints are not certified either.
    if (loFinite && upFinite) {
      *consConvex = 0;
      return 0;
    }
    const int64_t first = conTerms ? quad->conTermStarts[i] : 0;
    const int64_t count = conTerms ? quad->conTermStarts[i + 1] - first : 0;
    if (count <= 0) {
      // Declared quadratic with its terms elsewhere.
      *consConvex = 0;
      return 0;
    }
    // A finite lower bound asks for a concave form.
    const int r = isPosSemiDef(ctx, loFinite ? 1 : 0, n, count, quad->termCoefs + first, nullptr,
                               quad->termIndexVars1 + first, quad->termIndexVars2 + first, work1.p, work2.p);
    ctx->conConvexResults[i] = r;
    if (r == 0) {
      *consConvex = 0;
      return 0;
    }
  }
  return 1;
}
