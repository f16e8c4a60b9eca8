// Dependent linear equalities by a symmetric indefinite factorisation.
#include "presolve/presolve_lin_dependency.h"

#include <algorithm>
#include <vector>

#include "core/array_utils.h"
#include "core/numeric_constants.h"
#include "linalg/solver_kit.h"
#include "linalg/symindef_solver.h"
#include "presolve/presolve_duplicate_rows.h"

namespace {

// Finds linear equalities that depend on others by factorising a symmetric matrix built from their
// rows and right-hand sides, then marks them removed. The live equalities are collected and their
// variables numbered compactly before the triplets are written. A singular factorisation reports
// null pivots, and those that fall on equality positions are mapped back to constraints. Any other
// outcome leaves the problem unchanged.
constexpr double kZeroRhs = kMachineEpsilon;

// Releases the solver record on every way out.
struct SolverGuard {
  SymIndefSolver* solver = nullptr;
  ~SolverGuard() { symindefDestruct(&solver); }
};

}  // namespace

int presolveLinDependencyKitUsable(const UM_context* ctx) {
  // The parallel kits have no pivot sequence to read the dependencies from.
  return solverKitTraits(ctx->linsolver).parallel ? 0 : 1;
}

int detectLinearDependenciesViaLDL(UM_context* ctx, UMPresolve* presolve, int32_t* removedOut, int /*ignored*/) {
  const int32_t m = ctx->m;
  // The flags are cleared before any early return, so the caller can read them even when nothing
  // was found.
  if (removedOut != nullptr) std::fill(removedOut, removedOut + m, 0);
  const SparseStorage* rows = presolve->rowStorage;
  std::vector<int32_t> conOfRow;
  for (int32_t i = 0; i < m; ++i) {
    if (ctx->cTypes[i] == 1 && !ctx->cRemoved[i] && ctx->cBndTypes[i] == 4) conOfRow.push_back(i);
  }
  const int32_t E = static_cast<int32_t>(conOfRow.size());
  std::vector<double> upper(static_cast<size_t>(m)), lower(static_cast<size_t>(m));
  std::vector<int32_t> kind(static_cast<size_t>(m));
  updateBounds(ctx, presolve, upper.data(), lower.data(), kind.data());

  // Triplets of the lower triangle, 1-based: variables 1..V, the right-hand
  // side V+1, equality r at V+2+r.
  std::vector<int32_t> colOfVar(static_cast<size_t>(ctx->n), -1);
  int32_t V = 0;
  for (const int32_t i : conOfRow) {
    for (int64_t p = rows->rows[i].begin; p < rows->rows[i].end; ++p) {
      const int32_t v = rows->columns[p];
      // Columns are numbered at first use, so variables outside the equalities add no empty
      // columns to the matrix.
      if (v >= 0 && !ctx->xRemoved[v] && colOfVar[v] < 0) colOfVar[v] = V++;
    }
  }
  std::vector<int32_t> irn, jcn;
  std::vector<double> val;
  for (int32_t r = 0; r < E; ++r) {
    const int32_t i = conOfRow[r];
    for (int64_t p = rows->rows[i].begin; p < rows->rows[i].end; ++p) {
      const int32_t v = rows->columns[p];
      if (v < 0 || ctx->xRemoved[v]) continue;
      // Equality rows come after all columns, so every entry lies below the diagonal: with V = 3,
      // equality r = 2 is row 7, while columns end at 4.
      irn.push_back(V + 2 + r);
      jcn.push_back(colOfVar[v] + 1);
      val.push_back(rows->values[p]);
    }
    const double b = lower[i];
    // Including b keeps contradictory rows apart: x + y = 1 and x + y = 2 give (1, 1, 1) and (1,
    // 1, 2), which are independent, so neither is dropped.
    if (!equalFloats(b, 0.0, kZeroRhs)) {
      irn.push_back(V + 2 + r);
      jcn.push_back(V + 1);
      val.push_back(b);
    }
  }
  if (!presolveLinDependencyKitUsable(ctx)) return 0;
  const int32_t N = V + 1 + E;

  SymIndefControl control;
  symindefDefaultControl(&control, SOLVER_KIT_MA57);
  control.ordering = SYMINDEF_ORDERING_AMD;
  control.pivotTol = ctx->linsolver_pivottol;
  control.scaling = 0;
  control.backend = solverKitTraits(SOLVER_KIT_MA57).ownLdlt ? SYMINDEF_BACKEND_LDLT : SYMINDEF_BACKEND_MUMPS;
  SolverGuard guard;
  guard.solver = symindefConstruct(ctx, &control);
  SymIndefPattern pattern{};
  pattern.n = N;
  pattern.nnz = static_cast<int64_t>(val.size());
  pattern.base = 1;
  pattern.rows = irn.data();
  pattern.cols = jcn.data();
  // A failed analysis or factorisation leaves the constraints alone.
  if (symindefAnalyse(ctx, guard.solver, &pattern) < 0) return 0;
  if (symindefFactorise(ctx, guard.solver, val.data()) != SYMINDEF_WARN_SINGULAR) return 0;
  int removed = 0;
  const SymIndefInfo& info = guard.solver->info;
  for (int32_t k = 0; k < info.numNull; ++k) {
    const int32_t index = guard.solver->nullPivots[k];  // 0-based
    // Null pivots on variables or the right-hand side say nothing about a constraint; if all b are
    // zero, column V + 1 is empty and gives such a pivot.
    if (index < V + 1) continue;
    // With V = 3, the 0-based index 5 gives conOfRow[1], the second equality.
    const int32_t i = conOfRow[index - V - 1];
    if (ctx->cRemoved[i]) continue;
    ctx->cRemoved[i] = 1;
    if (removedOut != nullptr) removedOut[i] = 1;
    ++removed;
  }
  return removed;
}

void detectLinearDependenciesViaSparseQR_MKL() {}
