// The active-set record: dimensions, work arrays and their release.
#include "activeset/activeset_state.h"

#include <algorithm>

#include "activeset/clp_adapter.h"
#include "activeset/ext_lp_library.h"
#include "core/alloc.h"
#include "core/fatal.h"
#include "core/option_values.h"
#include "linalg/solver_kit.h"

namespace {

inline int64_t maxOf(int64_t a, int64_t b) { return a > b ? a : b; }

// Typed allocation through the context's allocator, zero-filled unless
// cleared is false.
template <class T>
void allocArray(UM_context* ctx, T** p, int64_t count, bool cleared) {
  *p = nullptr;  // every field is taken fresh, never resized
  // A negative count is clamped to 0 before the cast, because as an unsigned value -1 would turn
  // into an enormous request.
  const uint64_t n = static_cast<uint64_t>(count > 0 ? count : 0);
  if (cleared)
    ulm_malloc_typed(ctx, p, n);
  else
    ulm_malloc_typed_uncleared(ctx, p, n);
}

// The HSL-kind factor workspaces: the symmetric-indefinite solver keeps its
// own, so nothing here reads them. With their floor of 100000 entries,
// clearing them made up much of a nested QP child's work.
bool clearedOnAllocation(const ActiveSetState* as, const void* field) {
  // The test compares addresses of the record's fields, not the pointers stored in them, so it
  // works before anything is allocated. Fields outside this list, hslSolveWork among them, are
  // cleared.
  return field != &as->augKeep && field != &as->augIw && field != &as->augIwork && field != &as->augFactor &&
         field != &as->kktKeep && field != &as->kktIw && field != &as->kktIwork && field != &as->kktFactor;
}

bool isSqp(const UM_context* ctx) { return ctx->eff.algorithm == opt::algorithm::Sqp; }

ActiveSetArrayCases arrayCases(const UM_context* ctx, const ActiveSetState* as) {
  const int32_t kit = ctx->eff.linsolver;
  const bool sqp = isSqp(ctx);
  ActiveSetArrayCases c{};
  c.always = true;
  c.qn = ctx->useQuasiNewton != 0;
  c.qr = solverKitTraits(kit).denseQr != 0;
  // Exactly one of qr and sparse holds. PARDISO counts as sparse too, so it gets the triplet
  // arrays as well as its own row-start arrays.
  c.sparse = !c.qr;
  c.sparseSqp = c.sparse && sqp;
  c.hsl = kit == SOLVER_KIT_INTERNAL || kit == SOLVER_KIT_HYBRID || kit == SOLVER_KIT_MA27 || kit == SOLVER_KIT_MA57;
  c.hslSqp = c.hsl && sqp;
  c.pardiso = kit == SOLVER_KIT_PARDISO;
  c.pardisoSqp = c.pardiso && sqp;
  c.kktIrnCase = c.hslSqp || c.pardisoSqp;
  c.pla = as->plaEnabled != 0;
  c.misqp = ctx->isMip != 0 && sqp;
  c.never = false;
  return c;
}

}  // namespace

ActiveSetSizes activeSetSizes(const UM_context* ctx, const ActiveSetState* as) {
  ActiveSetSizes s{};
  s.n = ctx->pre_n;
  s.m = ctx->pre_m;
  s.R = as->asNumRows;
  s.J = as->asJacNnz;
  s.L = as->lpNumRows;
  s.C = as->wJacNnzCap;
  s.E = ctx->pclass.pre_numEqCons;
  // Each equality row can take two elastic columns and each inequality row one. With n = 10, E = 2
  // and 5 inequality rows this gives 10 + 4 + 5 = 19.
  s.lpColsMax = s.n + 2 * s.E + as->asNumIneqRows;
  s.lpNnzMax = s.J + s.R + s.E;
  s.lpColsCap = maxOf(s.R + 3 * s.n + 3, s.n + s.E + s.R);
  s.lpRowsCap = maxOf(s.n, s.R);
  if (as->plaEnabled != 0) {
    s.lpColsMax += s.n;
    s.lpColsCap += s.n;
    s.lpNnzMax += 4 * s.n * as->plaPieces;
    s.lpRowsCap += 2 * s.n * as->plaPieces;
  }
  return s;
}

ActiveSetState* activeSetDims(UM_context* ctx) {
  if (ctx->as == nullptr) {
    void* block = nullptr;
    ulm_malloc(ctx, &block, sizeof(ActiveSetState));
    ctx->as = static_cast<ActiveSetState*>(block);
  }
  ActiveSetState* as = ctx->as;
  const int64_t n = ctx->pre_n;
  const int32_t ranged = ctx->pclass.pre_numRangedCons;
  // A ranged constraint is already counted once in pre_m and is added again for its second row:
  // pre_m = 5 with 2 ranged and 1 complementarity constraint gives 8 rows.
  as->asNumRows = ctx->pre_m + ranged + ctx->pre_numCompCons;
  as->asNumIneqRows = ctx->pclass.pre_numIneqCons + ranged + ctx->pre_numCompCons;
  as->lpNumRows = as->asNumRows;
  const bool elastic = as->lpPenaltyMode != 0;
  as->lpNumCols = ctx->pre_n + (elastic ? 2 * as->lpNumElasticEq + as->lpNumElasticIneq : 0);
  as->lpNumColsNoPla = as->lpNumCols;
  as->plaEnabled = 0;
  as->plaPieces = 0;
  as->asNumRangedNz = 0;
  // Entries of constraints of kind 3 are counted because both of their rows need them. Without the
  // type or index array the count stays 0.
  if (ctx->pre_cBndTypes != nullptr && ctx->pre_jacIndexCons != nullptr)
    for (nnzint k = 0; k < ctx->pre_nnzJ; ++k)
      if (ctx->pre_cBndTypes[ctx->pre_jacIndexCons[k]] == 3) ++as->asNumRangedNz;
  as->asJacNnz = ctx->pre_nnzJ + 2 * static_cast<nnzint>(ctx->pre_numCompCons) + as->asNumRangedNz;
  as->asJacNnzUsed = as->asJacNnz;
  // Every elastic column adds one matrix entry, so the term matches the one in lpNumCols.
  as->lpNnz = as->asJacNnz + (elastic ? 2 * as->lpNumElasticEq + as->lpNumElasticIneq : 0);
  // Each active bound adds a single entry to the working matrix, hence at most n beyond the
  // Jacobian.
  as->wJacNnzCap = as->asJacNnz + n;
  as->augNnzCap = as->asJacNnz + 3 * n;
  as->kktNnzCap = as->asJacNnz + as->kktMissingDiag + ctx->pre_nnzH + 2 * n;
  as->lambdaWorkLen = static_cast<int32_t>(2 * n + as->asNumRows);
  as->qrDim = std::max(ctx->pre_n, as->asNumRows);
  as->qrWorkLen = 66 * as->qrDim + 64;
  const int64_t S = 2 * n + as->asNumRows;
  as->hslSolveWorkLen = S;
  const int64_t A = as->augNnzCap;
  const int64_t K = as->kktNnzCap;
  if (as->actLinsolver == SOLVER_KIT_MA57) {
    as->augLkeep = 2 * A + 6 * S + 42;
    as->kktLkeep = 2 * K + 6 * S + 42;
    as->augIworkLen = as->kktIworkLen = 5 * S;
  } else {
    as->augLkeep = as->kktLkeep = 3 * S;
    as->augIworkLen = as->kktIworkLen = 2 * S;
  }
  const int64_t a = 3 * S + 2 * A + 1;
  const int64_t k = 3 * S + 2 * K + 1;
  // With S = 10000 and A = 25000, a is 80001: augLiw becomes 120001, while augLa is raised to the
  // floor of 100000.
  as->augLiw = maxOf(a + a / 2, 100000);
  as->augLa = maxOf(a, 100000);
  as->kktLiw = maxOf(k + k / 2, 100000);
  as->kktLa = maxOf(k, 100000);
  return as;
}

// An existing record is used with the dimensions it holds; they are computed here only when there
// is none. Arrays from an earlier solve must be freed first, since allocArray overwrites their
// pointers.
void ulmMallocForActive(UM_context* ctx, int /*n*/, int /*m*/) {
  ActiveSetState* as = ctx->as;
  if (as == nullptr) as = activeSetDims(ctx);
  const ActiveSetSizes s = activeSetSizes(ctx, as);
  const ActiveSetArrayCases c = arrayCases(ctx, as);
  // The count expressions of the array table use these locals by name, as they do s and as, so
  // renaming one breaks the expansion.
  const int64_t ctxPreNnzJ = ctx->pre_nnzJ;
  const int64_t ctxAppN = ctx->n;
  const int64_t ctxAppM = ctx->m;
  const int64_t ctxAppNnzJ = ctx->app_nnzJ;
  (void)ctxAppNnzJ;
  (void)ctxPreNnzJ;
  (void)ctxAppN;
  (void)ctxAppM;
#define ACTIVESET_ALLOC_ARRAY(type, field, count, when) \
  if (c.when) allocArray(ctx, &as->field, static_cast<int64_t>(count), clearedOnAllocation(as, &as->field));
  ACTIVESET_ARRAYS(ACTIVESET_ALLOC_ARRAY)
#undef ACTIVESET_ALLOC_ARRAY
}

void activeSetFreeArrays(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  if (as == nullptr) return;
// The case is ignored here, so the fields marked never, which ulmMallocForActive skips, are
// released too. A field that was not allocated must therefore hold null, not a stale pointer.
#define ACTIVESET_FREE_ARRAY(type, field, count, when) ulm_free_any(&as->field);
  ACTIVESET_ARRAYS(ACTIVESET_FREE_ARRAY)
#undef ACTIVESET_FREE_ARRAY
  symindefDestruct(&as->kktSolver);
  symindefDestruct(&as->augSolver);
}

// The record goes last because the arrays, solvers and models are reached through it.
void activeSetFreeWork(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  if (as == nullptr) return;
  extLpRelease(ctx);
  activeSetFreeArrays(ctx);
  // The engine does not undo what a failed allocation left half done.
  auto release = ctx->returnCode == UM_RC_OUT_OF_MEMORY ? ulmClp_deleteModelAfterOutOfMemory : ulmClp_deleteModel;
  release(as->clpModel2);
  as->clpModel2 = nullptr;
  release(as->clpModel);
  as->clpModel = nullptr;
  ulm_free_any(&ctx->as);
}

// The external LP problem is copied even when there is no internal model. Of the internal models
// only clpModel is copied, and a record created here gets no dimensions.
void activeSetCopyModel(UM_context* from, UM_context* to) {
  extLpCopyProblem(from, to);
  if (from->as == nullptr || from->as->clpModel == nullptr) return;
  if (to->as == nullptr) {
    void* block = nullptr;
    ulm_malloc(to, &block, sizeof(ActiveSetState));
    to->as = static_cast<ActiveSetState*>(block);
  }
  // The target's old model is deleted first, as its only pointer here is about to be overwritten.
  ulmClp_deleteModel(to->as->clpModel);
  to->as->clpModel = ulmClp_copyModel(from->as->clpModel);
  // A null copy is treated as running out of memory and raised on the target context, not the
  // source.
  if (to->as->clpModel == nullptr) ulm_raise_fatal(to, UM_RC_OUT_OF_MEMORY);
}
