// KKT forms, storage, pattern and assembly.
//
// Counting, placing and valuing the entries all run through one walk over
// the blocks, so the three passes cannot disagree about the order of the
// entries in a row or about their number.
#include "barrier/kkt_system.h"
#include "barrier/linsys_profile.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "barrier/barrier_state.h"
#include "barrier/kkt_internal.h"
#include "core/alloc.h"
#include "core/fatal.h"
#include "core/print.h"
#include "linalg/solver_kit.h"
#include "linalg/sparse_sums.h"

namespace {

// Builds the symmetric KKT matrix of the barrier solve in one of four layouts, form 0 to 3, and
// refreshes its values for each factorisation. A single walk emits the upper triangle entry by
// entry into a sink that counts, places or values it, with the arrays and row cursors shared
// through BarrierState. Allocation counts, initialisation counts again and places, and each
// assembly values, so the calls must come in that order; a form switch frees the storage and
// repeats the first two. Assembly then corrects single entries after the walk, and only afterwards
// reorders rows for storage with sorted columns.
enum class Pass { Count, Place, Value };

// Receives the entries of the walk: (row, col) 0-based with row <= col.
struct Sink {
  Pass pass;
  BarrierState* bar;
  SolverKitStorage storage;
  // Rows below this bound record their diagonal. Placement passes kktDiagRows here instead of
  // d.np, because barKktDiagPos has only that length and the primal vector can be longer than the
  // matrix.
  int np;

  void put(int row, int col, double v, bool diag = false) {
    // The cursor counts what the current pass has already put in the row. It must be zero for
    // every row before a walk starts, or entries would land in the rows that follow.
    int32_t& fill = bar->barKktRowFill[row];
    if (pass == Pass::Count) {
      ++fill;
      return;
    }
    // Row starts are 0-based while placing and 1-based afterwards. A row that starts at 4 with its
    // cursor at 2 gets its column at index 6; in the value pass the start reads 5, pos is 7, and
    // the value goes to pos - 1, again index 6.
    const nnzint pos = bar->barKktRowStart[row] + fill;
    ++fill;
    if (pass == Pass::Place) {
      if (storage == SOLVER_KIT_STORAGE_SORTED64)
        bar->barKktColIndex64[pos] = col + 1;
      else
        bar->barKktColIndex[pos] = col + 1;
      // Kept 0-based and in walk order, so it indexes barKktValues directly, but only until the
      // rows are reordered by column.
      if (diag && row < np) bar->barKktDiagPos[row] = pos;
    } else {
      bar->barKktValues[pos - 1] = v;  // row starts are 1-based once placed
    }
  }
};

// Hessian block of form 3: the union of the Hessian (or the L-BFGS diagonal)
// with the J_E^T D J_E pattern, rows grouped.
struct UnionBlock {
  std::vector<int32_t> rows, cols;
  std::vector<double> vals;
};

// The merged pattern must not depend on the values flag: counting and placing feed zeros for the
// Hessian and ignore the sums, yet need the same rows and columns as the value pass. For that pass
// getAgDAg must already have filled agtagVals.
void formUnion(UM_context* ctx, const KktDims& d, bool values, UnionBlock* u) {
  BarrierState* bar = ctx->bar;
  std::vector<int32_t> hr, hc;
  std::vector<double> hv;
  if (d.lbfgs) {
    for (int j = 0; j < d.nx; ++j) {
      hr.push_back(j);
      hc.push_back(j);
      hv.push_back(values ? kktLbfgsDiag(ctx, d, j, 0) : 0.0);
    }
  } else {
    // Grouped by (smaller) row, stable inside a row.
    const nnzint nH = ctx->pre_nnzH;
    std::vector<nnzint> order(static_cast<size_t>(nH));
    std::iota(order.begin(), order.end(), 0);
    auto lo = [&](nnzint k) { return std::min(ctx->pre_hessIndexVars1[k], ctx->pre_hessIndexVars2[k]); };
    std::stable_sort(order.begin(), order.end(), [&](nnzint a, nnzint b) { return lo(a) < lo(b); });
    for (nnzint k : order) {
      const int32_t a = ctx->pre_hessIndexVars1[k], b = ctx->pre_hessIndexVars2[k];
      hr.push_back(std::min(a, b));
      hc.push_back(std::max(a, b));
      hv.push_back(values ? ctx->pre_hess[k] : 0.0);
    }
  }
  // The first call only finds the size of the merged pattern; the output arrays must have that
  // length before the second call fills them.
  nnzint total = 0;
  getNnzAplusBsym(ctx, d.nx, static_cast<nnzint>(hr.size()), hr.data(), hc.data(), bar->agtagNnz, bar->agtagRowIdx,
                  bar->agtagColIdx, &total);
  u->rows.assign(static_cast<size_t>(total), 0);
  u->cols.assign(static_cast<size_t>(total), 0);
  u->vals.assign(static_cast<size_t>(total), 0.0);
  addAplusBsym(ctx, 2, d.nx, static_cast<nnzint>(hr.size()), hr.data(), hc.data(), hv.data(), bar->agtagNnz,
               bar->agtagRowIdx, bar->agtagColIdx, bar->agtagVals, static_cast<int>(total), u->rows.data(),
               u->cols.data(), u->vals.data());
  bar->barKktUnionNnz = total;
}

// An exempt bound row gets no barDeltaC on its diagonal. Variable bounds come first, then the
// penalty rows: with 5 variable bounds and 2 penalty rows, k = 5 and 6 are exempt while
// barPenaltyOn is set, and k = 7 is not. The test against pre_n keeps the pre_honorBnds lookup to
// indices below pre_n.
bool boundRowExempt(UM_context* ctx, int k) {
  BarrierState* bar = ctx->bar;
  if (k < ctx->pclass.pre_numVarBnds) {
    const int v = bar->barBoundVar[k];
    return ctx->pre_honorBnds != nullptr && v < ctx->pre_n && ctx->pre_honorBnds[v] == 1;
  }
  return bar->barPenaltyOn && k < ctx->pclass.pre_numVarBnds + bar->barNumPenalty;
}

// The walk over every entry of the current form in placement order.
void walk(UM_context* ctx, const KktDims& d, Sink& s) {
  BarrierState* bar = ctx->bar;
  // Counting and placing need the pattern alone, so iteration values are read only in the value
  // pass. Conditions that decide whether an entry exists must not depend on this flag, or the
  // passes would disagree.
  const bool values = s.pass == Pass::Value;
  const bool aug = bar->barLowMemForm == 1;
  const double dw = bar->barDeltaW;
  const double dc = bar->barDeltaC;
  const double reg = aug ? bar->barAugReg : bar->barKktReg;
  const int hessopt = ctx->eff.hessopt;

  // 1. Hessian block.
  if (d.form == 3) {
    UnionBlock u;
    formUnion(ctx, d, values, &u);
    std::vector<char> hasDiag(static_cast<size_t>(d.nx), 0);
    for (size_t e = 0; e < u.rows.size(); ++e) {
      const bool diag = u.rows[e] == u.cols[e];
      if (diag) hasDiag[static_cast<size_t>(u.rows[e])] = 1;
      const double v = aug ? (diag ? 1.0 : 0.0) : u.vals[e] + (diag ? dw : 0.0);
      s.put(u.rows[e], u.cols[e], v, diag);
    }
    // The union can lack some diagonals. Adding them gives each x row a place for barDeltaW and a
    // valid barKktDiagPos. They come after the other entries of their row, so columns within a row
    // need not ascend here.
    for (int j = 0; j < d.nx; ++j)
      if (!hasDiag[static_cast<size_t>(j)]) s.put(j, j, aug ? 1.0 : dw, true);
  } else if (d.lbfgs) {
    for (int j = 0; j < d.nx; ++j) s.put(j, j, values ? kktLbfgsDiag(ctx, d, j, aug) : 0.0, true);
  } else {
    for (nnzint k = 0; k < ctx->pre_nnzH; ++k) {
      const int32_t a = ctx->pre_hessIndexVars1[k], b = ctx->pre_hessIndexVars2[k];
      const int32_t i = std::min(a, b), j = std::max(a, b);
      // The augmented variant keeps the Hessian's pattern but puts the identity in its place: 1 on
      // the diagonal and 0 elsewhere. Both variants therefore fit the same storage.
      const double v = aug ? (i == j ? 1.0 : 0.0) : (values ? ctx->pre_hess[k] : 0.0) + (i == j ? dw : 0.0);
      s.put(i, j, v, i == j);
    }
    if (bar->barHessMissingDiag != nullptr)
      for (int j = 0; j < d.nx; ++j)
        if (bar->barHessMissingDiag[j]) s.put(j, j, aug ? 1.0 : dw, true);
  }

  // 2. Complementarity pairs beyond the Hessian pattern; their values come
  // from the complementarity terms after the walk.
  if (ctx->pclass.isMPEC &&
      (hessopt == opt::hessopt::Exact || hessopt == opt::hessopt::Lbfgs || hessopt == opt::hessopt::GaussNewton) &&
      bar->barMpecHessPos != nullptr)
    for (int32_t k = 0; k < ctx->pre_numCompCons; ++k) {
      // A position below pre_nnzH means the pair already has a Hessian entry, and putting it again
      // would duplicate it. With 10 Hessian entries, a pair at position 9 is skipped and one at
      // position 10 is put.
      if (bar->barMpecHessPos[k] < ctx->pre_nnzH) continue;
      const int32_t a = ctx->pre_indexComps1[k], b = ctx->pre_indexComps2[k];
      s.put(std::min(a, b), std::max(a, b), 0.0);
    }

  // 3. Slack rows of the full form.
  if (d.form == 0)
    for (int k = 0; k < d.nS; ++k) {
      // The slack rows are not contiguous: the first d.nI follow the x rows and the others start
      // d.nC rows later. With nx = 10, nI = 2 and nC = 3, k = 1 is row 11 and k = 2 is row 15.
      const int row = k < d.nI ? d.nx + k : d.nx + d.nC + k;
      s.put(row, row, aug ? 1.0 : (values ? bar->barSlackLambda[k] : 0.0), true);
    }

  // 4. Jacobian.
  nnzint take = d.nJ;
  // The slack columns sit at the tail of the Jacobian triplets, so cutting the tail drops them;
  // form 2 also cuts the d.nB bound entries on x just before it. With nJ = 20, nS = 5, nB = 3 and
  // nC = 0, forms 1 and 3 take 15 entries and form 2 takes 12.
  if (d.form == 1 || d.form == 3) take = d.nJ - d.nS - d.nC;
  if (d.form == 2) take = d.nJ - d.nS - d.nB - d.nC;
  for (nnzint k = 0; k < take; ++k) {
    const int pos = kktDualRowPos(ctx, d, bar->barJacRowIdx[k]);
    // The row was eliminated from the matrix, so it has no column to put the entry in; its effect
    // comes in through the Hessian block instead.
    if (pos < 0) continue;
    s.put(bar->barJacVarIdx[k], pos, values ? bar->barJacVals[k] : 0.0);
  }

  // 5. Dual diagonals.
  if (d.form == 0) {
    // Form 0 keeps the slacks as rows of their own, so the dual diagonal holds nothing but
    // regularisation.
    for (int r = 0; r < d.nz; ++r) s.put(d.np + r, d.np + r, kktIsEqRow(d, r) ? -reg : -dc);
    return;
  }
  for (int i = 0; i < d.nI; ++i) {
    const int r = d.nE + i;
    const int pos = kktDualRowPos(ctx, d, r);
    if (pos < 0) continue;
    double v = 0.0;
    if (values) {
      // Eliminating a slack leaves minus its squared Jacobian entry over its own diagonal. That
      // diagonal is 1 in the augmented variant, so js = -1 with dc = 0.01 gives -1.01; otherwise
      // the ratio in barSlackOverLambda stands in its place.
      const double js = bar->barJacVals[kktSlackEntry(d, r)];
      v = aug ? -js * js - dc : -bar->barSlackOverLambda[i] - dc;
    }
    s.put(pos, pos, v);
  }
  if (d.form == 1)
    for (int k = 0; k < d.nB; ++k) {
      const int pos = kktDualRowPos(ctx, d, d.nR + d.nF + k);
      double v = 0.0;
      if (values) {
        const double js = bar->barJacVals[kktBoundSlackEntry(d, k)];
        v = aug ? -js * js : -bar->barSlackOverLambda[d.nI + k];
        if (!boundRowExempt(ctx, k)) v -= dc;
      }
      s.put(pos, pos, v);
    }
  if (d.form == 1 || d.form == 2) {
    for (int c = 0; c < d.nK; ++c) {
      const int P = bar->socDim[c];
      const int base = d.nx + d.nE + d.nI + bar->socStart[c];
      const double* w = values ? bar->socScaling + bar->socStart[c] : nullptr;
      const double t = values ? bar->socScalingDet[c] : 0.0;
      if (!d.sparseCone) {
        // Upper triangle of -(2ww' + tD + dc I), where D is diagonal with -1 first and 1 after it.
        // For P = 2, w = (1, 0), t = 1 and dc = 0 the entries are -1, 0 and -1, the negative
        // identity. A cone of size P costs P(P+1)/2 entries, 5050 for P = 100.
        for (int l = 0; l < P; ++l)
          for (int m = l; m < P; ++m) {
            double v = 0.0;
            if (values) {
              v = 2.0 * w[l] * w[m];
              if (l == m) v += (l == 0 ? -t : t) + dc;
              v = -v;
            }
            s.put(base + l, base + m, v);
          }
      } else {
        // Two extra rows per cone at the end of the matrix replace the dense block, for 2P + 3
        // entries, 203 for P = 100. With dc = 0, eliminating the pivot 2 yields -2ww', and
        // eliminating the pivot -2t adds 2t to the first diagonal, turning -t into t. The result
        // is the dense block above, so the two branches must change together.
        const int extra = d.dim - 2 * d.nK + 2 * c;
        for (int l = 0; l < P; ++l) {
          s.put(base + l, base + l, -t - dc);
          s.put(base + l, extra, values ? -2.0 * w[l] : 0.0);
          if (l == 0) s.put(base, extra + 1, 2.0 * t);
        }
        s.put(extra, extra, 2.0 - dc);
        s.put(extra + 1, extra + 1, -2.0 * t - dc);
      }
    }
  }
  for (int r = 0; r < d.nR; ++r)
    if (kktIsEqRow(d, r)) {
      const int pos = kktDualRowPos(ctx, d, r);
      s.put(pos, pos, -reg);
    }
  for (int k = 0; k < d.nF; ++k) {
    const int pos = kktDualRowPos(ctx, d, d.nR + k);
    s.put(pos, pos, -dc);
  }
}

// Rows whose diagonal position is kept: the x and slack rows present in
// the matrix.
int kktDiagRows(const KktDims& d) { return std::min(d.np, d.dim); }

void zeroCursors(BarrierState* bar, int dim) {
  for (int i = 0; i < dim; ++i) bar->barKktRowFill[i] = 0;
}

void freeStorage(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  ulm_free_long(&bar->barKktColIndex64);
  ulm_free_long(&bar->barKktSortPos);
  ulm_free_int(&bar->barKktColIndex);
  ulm_free_int(&bar->barKktRowStart32);
  ulm_free_int(&bar->barKktOrder);
  ulm_free_int(&bar->barKktRowFill);
  ulm_free_nnzint(&bar->barKktRowStart);
  ulm_free_int(&bar->barKktUnionRowStart);
  ulm_free_int(&bar->barKktUnionMissingDiag);
  ulm_free_nnzint(&bar->barKktDiagPos);
  ulm_free_double(&bar->barKktValues);
  ulm_free_double(&bar->barKktElimDiag);
  ulm_free_double(&bar->barKktElimRhs);
  // A zero dimension makes barrierKKTinit and barrierKKTform return at once, so neither touches
  // the released arrays.
  bar->barKktDim = 0;
  bar->barKktNnz = 0;
}

}  // namespace

// ---- shared helpers -------------------------------------------------------------

KktDims kktDims(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  const BarrierDims dims = barrierDims(ctx, bar);
  KktDims d{};
  d.nx = dims.nX;
  d.nE = dims.nEq;
  d.nI = dims.nIneq;
  d.nC = dims.nC;
  d.nK = dims.nK;
  d.nF = dims.nF;
  d.nB = dims.nBnd;
  d.nS = dims.nIS;
  d.np = dims.P;
  d.nR = dims.nR;
  d.nz = dims.S;
  d.nQ = dims.nQ;
  d.nJ = bar->barNnzJ;
  d.form = bar->barKktForm;
  d.lbfgs = ctx->eff.hessopt == opt::hessopt::Lbfgs;
  d.sparseCone = bar->socSparseP2 != 0 && d.nK > 0;
  d.code = kktCode(bar);
  const int cones = d.sparseCone ? 2 * d.nK : 0;
  // Form 0 keeps the slack rows and all dual rows, form 1 drops the slacks, form 2 also drops the
  // d.nB bound rows, and form 3 drops the agNumRows eliminated rows. Only forms 1 and 2 make room
  // for the extra cone rows. These sizes must match what the walk emits, since the row arrays are
  // allocated from them.
  switch (d.form) {
    case 0: d.dim = d.np + d.nz; break;
    case 1: d.dim = d.nx + d.nz + cones; break;
    case 2: d.dim = d.nx + d.nR + d.nF + cones; break;
    default: d.dim = d.nx + d.nz - bar->agNumRows; break;
  }
  return d;
}

int kktCode(const BarrierState* bar) { return solverKitForKkt(bar->kktLinsolver); }

// Dense QR kits and algorithms other than Direct do without this matrix. The dimension then stays
// 0, and the storage, pattern and assembly functions do nothing.
bool kktMatrixKept(UM_context* ctx) {
  return !solverKitTraits(kktCode(ctx->bar)).denseQr && ctx->eff.algorithm == opt::algorithm::Direct;
}

// Equality rows form two separate ranges. With nE = 2, nI = 3, nC = 4 and nR = 11 they are rows 0
// and 1 and rows 9 and 10.
bool kktIsEqRow(const KktDims& d, int r) { return r < d.nE || (r >= d.nE + d.nI + d.nC && r < d.nR); }

// Returns -1 for a row that is not in the matrix, which callers must test wherever the form can
// drop rows. In form 3, agElimPos of a kept row is the number of eliminated rows before it: if
// only row 1 of four is eliminated, row 2 has the value 1 and lands at nx + 1.
int kktDualRowPos(UM_context* ctx, const KktDims& d, int r) {
  switch (d.form) {
    case 0: return d.np + r;
    case 1: return d.nx + r;
    case 2: return r >= d.nR + d.nF ? -1 : d.nx + r;
    default: {
      const BarrierState* bar = ctx->bar;
      return bar->agElimRow[r] ? -1 : d.nx + r - bar->agElimPos[r];
    }
  }
}

// Judges by structure, not by current values. Among the x rows before the last d.nQ, only a free
// variable without a Hessian diagonal qualifies. Form 0 accepts each row from d.np on; the other
// forms look for an equality or d.nF row that lands on k, so rows holding a slack term or a cone
// block give false.
bool kktPivotWithoutCurvature(UM_context* ctx, const KktDims& d, int k) {
  const BarrierState* bar = ctx->bar;
  if (k < d.nx - d.nQ)
    return k < ctx->pre_n && ctx->pre_xBndTypes[k] == 0 && bar->barHessMissingDiag != nullptr &&
           bar->barHessMissingDiag[k] != 0;
  if (d.form == 0) return k >= d.np;
  for (int r = 0; r < d.nR + d.nF; ++r)
    if ((r >= d.nR || kktIsEqRow(d, r)) && kktDualRowPos(ctx, d, r) == k) return true;
  return false;
}

// These three positions rely on the fixed tail order of the Jacobian triplets: bound entries on x,
// inequality slacks, d.nC entries, bound slacks. With nJ = 20, nI = 2, nB = 3, nC = 0 and nS = 5
// they cover 12 to 14, 15 to 16 and 17 to 19. Changing that order also breaks the cut in the walk.
nnzint kktSlackEntry(const KktDims& d, int r) { return d.nJ - d.nB - d.nI - d.nC + (r - d.nE); }
nnzint kktBoundSlackEntry(const KktDims& d, int k) { return d.nJ - d.nB + k; }
nnzint kktBoundXEntry(const KktDims& d, int k) { return d.nJ - d.nS - d.nC - d.nB + k; }

// The aug flag only replaces the scale by 1. Linear variables keep the tiny 1e-15 either way, and
// columns between pre_n and the last d.nQ get 0.
double kktLbfgsDiag(UM_context* ctx, const KktDims& d, int j, int aug) {
  const double sigma = aug ? 1.0 : ctx->lbfgsSigma;
  if (j < ctx->pre_n) {
    if (ctx->pre_linearVarFlags != nullptr && ctx->pre_linearVarFlags[j]) return 1e-15;
    return sigma;
  }
  return j >= d.nx - d.nQ ? sigma : 0.0;
}

int barrierKKTexpectedNegEig(UM_context* ctx) {
  const KktDims d = kktDims(ctx);
  int n = d.nz;
  if (d.form == 2) n -= d.nB;
  if (d.form == 3) n -= ctx->bar->agNumRows;
  if (d.sparseCone && (d.form == 1 || d.form == 2)) n += 2 * d.nK;
  return n;
}

// ---- storage ---------------------------------------------------------------------

void barrierKKTalloc(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  if (!kktMatrixKept(ctx)) {
    bar->barKktDim = 0;
    bar->barKktNnz = 0;
    return;
  }
  const KktDims d = kktDims(ctx);
  bar->barKktDim = d.dim;
  // Comes before the other arrays because the counting walk writes into it, and the count then
  // sizes the index and value arrays.
  ulm_malloc_int(ctx, &bar->barKktRowFill, static_cast<uint64_t>(d.dim));
  zeroCursors(bar, d.dim);
  Sink count{Pass::Count, bar, solverKitTraits(d.code).storage, d.np};
  walk(ctx, d, count);
  nnzint nnz = 0;
  for (int i = 0; i < d.dim; ++i) nnz += bar->barKktRowFill[i];
  bar->barKktNnz = nnz;

  const SolverKitStorage storage = solverKitTraits(d.code).storage;
  if (storage == SOLVER_KIT_STORAGE_SORTED64) {
    ulm_malloc_long(ctx, &bar->barKktColIndex64, static_cast<uint64_t>(nnz));
    ulm_malloc_long(ctx, &bar->barKktSortPos, static_cast<uint64_t>(nnz));
  } else {
    ulm_malloc_int(ctx, &bar->barKktColIndex, static_cast<uint64_t>(nnz));
  }
  if (storage == SOLVER_KIT_STORAGE_ROWS32) {
    ulm_malloc_int(ctx, &bar->barKktRowStart32, static_cast<uint64_t>(d.dim) + 1);
    ulm_malloc_int(ctx, &bar->barKktOrder, static_cast<uint64_t>(d.dim));
  }
  ulm_malloc_nnzint(ctx, &bar->barKktRowStart, static_cast<uint64_t>(d.dim) + 1);
  // Only rows of the matrix have a diagonal: with bound rows folded or
  // rows eliminated the matrix is shorter than the primal vector.
  ulm_malloc_nnzint(ctx, &bar->barKktDiagPos, static_cast<uint64_t>(kktDiagRows(d)));
  ulm_malloc_double(ctx, &bar->barKktValues, static_cast<uint64_t>(nnz));
  if (d.form == 2) {
    ulm_malloc_double(ctx, &bar->barKktElimDiag, static_cast<uint64_t>(d.nB));
    ulm_malloc_double(ctx, &bar->barKktElimRhs, static_cast<uint64_t>(d.nB));
  } else if (d.form == 3) {
    // One slot for each row from d.nE on, kept rows included, so the index is simply r - d.nE;
    // getAgDAg stores 0 for the kept ones.
    ulm_malloc_double(ctx, &bar->barKktElimDiag, static_cast<uint64_t>(d.nz - d.nE));
    ulm_malloc_double(ctx, &bar->barKktElimRhs, static_cast<uint64_t>(d.nz - d.nE));
  }
}

void barrierKKTinit(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  if (!kktMatrixKept(ctx) || bar->barKktDim == 0) return;
  const KktDims d = kktDims(ctx);
  zeroCursors(bar, d.dim);
  Sink count{Pass::Count, bar, solverKitTraits(d.code).storage, d.np};
  walk(ctx, d, count);
  bar->barKktRowStart[0] = 0;
  // Running sum of the counts: rows with 3, 2 and 1 entries start at 0, 3 and 5 and end at 6.
  // After placement the same array is raised to 1, 4, 6 and 7.
  for (int i = 0; i < d.dim; ++i) bar->barKktRowStart[i + 1] = bar->barKktRowStart[i] + bar->barKktRowFill[i];
  // The column array was sized by the count in barrierKKTalloc. If the pattern has changed since,
  // placing it could run past the end, so a mismatch is fatal.
  if (bar->barKktRowStart[d.dim] != bar->barKktNnz) {
    ulm_printf(ctx, "ERROR: KKT pattern holds %lld entries, %lld expected.\n",
               static_cast<long long>(bar->barKktRowStart[d.dim]), static_cast<long long>(bar->barKktNnz));
    ulm_raise_fatal(ctx, UM_RC_INTERNAL_ERROR);
  }
  // The mark survives in rows where the walk puts no diagonal, and floorFreeColumns tests for it.
  for (int j = 0; j < kktDiagRows(d); ++j) bar->barKktDiagPos[j] = -1;
  // The counting walk left each cursor at the length of its row; placement has to start from 0
  // again.
  zeroCursors(bar, d.dim);
  Sink place{Pass::Place, bar, solverKitTraits(d.code).storage, kktDiagRows(d)};
  walk(ctx, d, place);
  for (int i = 0; i <= d.dim; ++i) ++bar->barKktRowStart[i];

  const SolverKitStorage storage = solverKitTraits(d.code).storage;
  if (storage == SOLVER_KIT_STORAGE_SORTED64) {
    // Ascending columns per row; the sort positions let each assembly
    // reorder its values.
    std::vector<int64_t> idx;
    // Sort positions are relative to the start of the row. Columns 3, 7, 5 become 3, 5, 7 with
    // positions 0, 2, 1, meaning the second value in sorted order is the third one the walk wrote.
    for (int i = 0; i < d.dim; ++i) {
      const nnzint b = bar->barKktRowStart[i] - 1, e = bar->barKktRowStart[i + 1] - 1;
      idx.resize(static_cast<size_t>(e - b));
      std::iota(idx.begin(), idx.end(), 0);
      int64_t* cols = bar->barKktColIndex64 + b;
      std::stable_sort(idx.begin(), idx.end(), [&](int64_t x, int64_t y) { return cols[x] < cols[y]; });
      std::vector<int64_t> sorted(idx.size());
      for (size_t k = 0; k < idx.size(); ++k) sorted[k] = cols[idx[k]];
      for (size_t k = 0; k < idx.size(); ++k) {
        cols[k] = sorted[k];
        bar->barKktSortPos[b + static_cast<nnzint>(k)] = idx[k];
      }
    }
  }
  if (storage == SOLVER_KIT_STORAGE_ROWS32)
    for (int i = 0; i <= d.dim; ++i) bar->barKktRowStart32[i] = static_cast<int32_t>(bar->barKktRowStart[i]);
  barrierKKTsetupSolver(ctx);
}

// ---- assembly ----------------------------------------------------------------------

void getAgDAg(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  const KktDims d = kktDims(ctx);
  std::vector<double> D(static_cast<size_t>(bar->agNumRows), 0.0);
  for (int r = d.nE; r < d.nz; ++r) {
    double v = 0.0;
    if (bar->agElimRow[r]) {
      double s = 0.0;
      if (r < d.nE + d.nI)
        s = ctx->barX[d.nx + (r - d.nE)];
      else if (r >= d.nR + d.nF)
        s = ctx->barX[d.nx + d.nI + d.nC + (r - d.nR - d.nF)];
      // A multiplier of 2 with slack 0.5 gives weight 4. A slack of exactly zero gives weight 0
      // instead of a division by zero.
      v = s != 0.0 ? bar->barLambda[r] / s : 0.0;
      D[static_cast<size_t>(bar->agElimPos[r])] = v;
    }
    bar->barKktElimDiag[r - d.nE] = v;
  }
  // The copy of the eliminated rows follows the current Jacobian.
  for (nnzint e = 0; e < bar->agNnz; ++e) bar->agVals[e] = bar->barJacVals[bar->agPerm[e]];
  multiplyATA_CSR(ctx, 1, bar->agNumRows, d.nx, bar->agNnz, bar->agVals, bar->agRowStart, nullptr, bar->agColIdx,
                  D.data(), bar->agtagNnz, bar->agtagRowIdx, bar->agtagColIdx, bar->agtagVals);
}

namespace {

// A free variable without curvature whose columns the rows do not pin down
// (a free variable of an LP on an unbounded optimal face) makes the matrix
// singular, and the regularisation of a singular matrix, 1e-15 on the
// Hessian diagonal, lets the step run along the face without bound. Once
// the matrix was found singular, the pivot floor keeps such steps of the
// size of the right-hand side, as PARDISO's rows have it above. A kit that
// calls only exact zeros null names the pivots it found zero to rounding:
// there the floor goes to those free columns alone, since late in a run
// the rounding of other pivots also reports the matrix singular. Cone
// variables take their curvature from the cone blocks. Along a ray the
// floor is halved (see noteRepeatedDirectStep). Returns whether a column
// took it.
bool floorFreeColumns(UM_context* ctx, const KktDims& d, const SolverKitTraits& kit, double* vals) {
  BarrierState* bar = ctx->bar;
  const SymIndefSolver* ks = bar->kktSolver;
  const bool namesPivots = ks != nullptr && ks->control.exactNullPivots != 0;
  const bool singularSeen = bar->regularizeKKT > 0 || bar->barKktSingularRounds > 0;
  // Sorted storage has to stay out: its values are already reordered at this point, while
  // barKktDiagPos still refers to walk order.
  if (!singularSeen || kit.storage == SOLVER_KIT_STORAGE_SORTED64 || d.lbfgs || bar->barHessMissingDiag == nullptr ||
      bar->socTotalDim != 0 || bar->socqNum != 0)
    return false;
  std::vector<int8_t> named;
  if (namesPivots) {
    named.assign(static_cast<size_t>(d.nx), 0);
    const auto mark = [&](const int32_t* list, int32_t count) {
      for (int32_t k = 0; list != nullptr && k < count; ++k)
        if (list[k] >= 0 && list[k] < d.nx) named[static_cast<size_t>(list[k])] = 1;
    };
    mark(ks->nullPivots, ks->info.numNull);
    mark(ks->roundingPivots, ks->info.numRounding);
  }
  // Each halving lowers the exponent by one, so three halvings leave an eighth of barPivotFloor.
  const double floor = std::ldexp(bar->barPivotFloor, -bar->barFreeFloorHalvings);
  bool used = false;
  for (int i = 0; i < d.nx - d.nQ; ++i) {
    const nnzint pos = bar->barKktDiagPos[i];
    const bool free = i < ctx->pre_n && ctx->pre_xBndTypes[i] == 0;
    // The comparison is by magnitude, so a small negative diagonal is also replaced by the
    // positive floor.
    if (free && bar->barHessMissingDiag[i] && pos >= 0 && std::fabs(vals[pos]) < floor &&
        (!namesPivots || named[static_cast<size_t>(i)])) {
      vals[pos] = floor;
      used = true;
    }
  }
  return used;
}

}  // namespace

void barrierKKTform(UM_context* ctx, int recompute) {
  BarrierState* bar = ctx->bar;
  if (!kktMatrixKept(ctx) || bar->barKktDim == 0) return;
  const LinsysProfile profile(ctx, ULM_WT_KKT_FORM, &UMBarDebugState::kktForms);
  const KktDims d = kktDims(ctx);
  const bool aug = bar->barLowMemForm == 1;
  // Goes first because the walk and the corrections below read barDeltaW and barDeltaC.
  barrierKKTregularization(ctx, recompute);
  zeroCursors(bar, d.dim);
  if (ctx->run.barLowMemLinsys && bar->barLowMemForm == 0) bar->barFactorCurrent = 0;
  if (aug)
    for (int c = 0; c < d.nK; ++c) {
      bar->socScalingDet[c] = 1.0;
      for (int l = 0; l < bar->socDim[c]; ++l)
        bar->socScaling[bar->socStart[c] + l] = bar->socIdentity[bar->socStart[c] + l];
    }
  if (d.form == 3) getAgDAg(ctx);

  Sink value{Pass::Value, bar, solverKitTraits(d.code).storage, d.np};
  walk(ctx, d, value);
  double* vals = bar->barKktValues;
  const double dw = bar->barDeltaW;

  // Diagonals of the rewritten norm structures.
  if (!aug && bar->socqNum > 0)
    for (int k = 0; k < bar->socqNum; ++k) {
      const double z = bar->barLambda[bar->barRowOfCon[bar->socqCon[k]]];
      for (int l = 0; l < bar->socqDim[k]; ++l) {
        // The last d.nQ x columns belong to these structures. Their diagonal is assigned, not
        // added to, which discards what the walk wrote there; that is why dw is added again.
        const nnzint pos = bar->barKktDiagPos[d.nx - d.nQ + bar->socqStart[k] + l];
        vals[pos] = (l == 0 ? -2.0 * z : 2.0 * z) + dw;
      }
    }

  // Bound rows folded into the Hessian diagonal.
  if (d.form == 2)
    for (int k = 0; k < d.nB; ++k) {
      double v;
      if (aug) {
        const double js = bar->barJacVals[kktBoundSlackEntry(d, k)];
        v = js * js;
      } else {
        v = bar->barSlackOverLambda[d.nI + k];
      }
      if (!boundRowExempt(ctx, k)) v += bar->barDeltaC;
      // The eliminated bound row adds the inverse of its diagonal to x: a slack ratio of 0.25 with
      // no regularisation adds 4. A value that is not positive is treated as an extremely stiff
      // bound, 1e20. The addition accumulates, so several bounds on one variable all count, and e
      // is kept in barKktElimDiag.
      const double e = v > 0.0 ? 1.0 / v : 1e20;
      bar->barKktElimDiag[k] = e;
      const int var = bar->barJacVarIdx[kktBoundXEntry(d, k)];
      vals[bar->barKktDiagPos[var]] += e;
    }

  if (!aug) {
    const int h = ctx->eff.hessopt;
    if (ctx->pclass.isMPEC && (h == opt::hessopt::Exact || h == opt::hessopt::Bfgs || h == opt::hessopt::Sr1 ||
                               h == opt::hessopt::Lbfgs || h == opt::hessopt::GaussNewton))
      mpecUpdateKKT(ctx);
    if (ctx->bar_switchobj != opt::bar_switchobj::None && bar->inFeasibilityPhase && bar->barSwitchMode == 3)
      proximalityUpdateKKT(ctx);
  }

  const SolverKitTraits& kit = solverKitTraits(d.code);
  // Corrections that go through barKktDiagPos must be finished before this reordering. The row is
  // copied first because values would otherwise be overwritten before they are read.
  if (kit.storage == SOLVER_KIT_STORAGE_SORTED64) {
    std::vector<double> row;
    for (int i = 0; i < d.dim; ++i) {
      const nnzint b = bar->barKktRowStart[i] - 1, e = bar->barKktRowStart[i + 1] - 1;
      row.assign(vals + b, vals + e);
      for (nnzint k = b; k < e; ++k) vals[k] = row[static_cast<size_t>(bar->barKktSortPos[k])];
      // Columns are never smaller than the row index, so after sorting the diagonal is the first
      // entry of its row.
      if (kit.perturbsSmallPivots && i < d.nx - d.nQ && e > b && std::fabs(vals[b]) < bar->barPivotFloor)
        vals[b] = bar->barPivotFloor;
    }
  }
  // The augmented variant leaves barFreeFloorUsed as the last ordinary assembly set it.
  if (!aug) bar->barFreeFloorUsed = floorFreeColumns(ctx, d, kit, vals) ? 1 : 0;
  if (kit.storage == SOLVER_KIT_STORAGE_ROWS32)
    for (int i = 0; i <= d.dim; ++i) bar->barKktRowStart32[i] = static_cast<int32_t>(bar->barKktRowStart[i]);
}

// ---- form switch and release ----------------------------------------------------------

void barrierKKTswitchForm(UM_context* ctx, int form) {
  BarrierState* bar = ctx->bar;
  // The solver record stays: set up again with the storage, it keeps its
  // analysis where the new pattern is the old one.
  if (kktMatrixKept(ctx)) freeStorage(ctx);
  // Must be set before the allocation, since kktDims reads the form from here to size everything.
  bar->barKktForm = form;
  barrierKKTalloc(ctx);
  barrierKKTinit(ctx);
  symindefPivotingOn(bar->kktSolver);
  bar->barKktNeedsAnalysis = 1;
  bar->barKktCompactInaccurate = 0;
}

void barrierKKTfree(UM_context* ctx) {
  // Without a barrier state there is nothing to release, and freeStorage would dereference the
  // null pointer.
  if (ctx->bar == nullptr) return;
  barrierKKTreleaseSolver(ctx);
  freeStorage(ctx);
}
