// Gradient and Jacobian of the interior-point problem, their patterns, and
// the structures of the linear systems that depend on the Jacobian pattern.
#include "barrier/barrier_derivs.h"

#include <cmath>
#include <vector>

#include "barrier/cones.h"
#include "barrier/mode_switch.h"
#include "barrier/barrier_state.h"
#include "core/alloc.h"
#include "core/fatal.h"
#include "core/print.h"
#include "eval/full_gradient.h"
#include "linalg/qr_solver.h"
#include "linalg/solver_kit.h"
#include "linalg/sparse_convert.h"
#include "linalg/sparse_sums.h"
#include "presolve/presolve.h"

namespace {

// Evaluates first derivatives at an iterate and lays them out as the gradient and sparse Jacobian
// of the barrier problem, whose unknowns are the variables, their penalty and relaxation
// additions, and the slacks. barrierJacInit fixes the slot order and barrierFormGA writes values
// by a running position in that same order, so a block changed in one must change in the other.
// barrierAgTAgInit reads the finished pattern to choose the rows to eliminate. barrierComputeGA
// drives an evaluation: it calls the user's functions in the original space, transforms back to
// the presolved one and passes the result to barrierFormGA.
[[noreturn]] void patternMismatch(UM_context* ctx) {
  ulm_printf(ctx, "ERROR: Interior-point Jacobian pattern does not match its size.\n");
  ulm_raise_fatal(ctx, UM_RC_INTERNAL_ERROR);
}

// Penalty variables a penalised constraint of this kind takes.
int penaltyVarsOfKind(int kind) {
  // An equality can be missed in either direction, so it takes a pair of variables, which
  // barrierFormGA gives the coefficients -1 and 1.
  if (kind == 4) return 2;
  if (kind == 1 || kind == 2 || kind == 3 || kind == 6) return 1;
  return 0;
}

// Writes one pattern entry and counts it in its column.
struct PatternWriter {
  int* rowIdx;
  int* varIdx;
  int* colCount;
  // Next slot for add. put does not move it, so after direct calls to put the position has to be
  // set by hand.
  nnzint pos;
  nnzint size;
  UM_context* ctx;
  void put(nnzint at, int row, int col) {
    // Checked before the write, so a wrong entry count stops the run instead of overrunning the
    // arrays.
    if (at >= size) patternMismatch(ctx);
    rowIdx[at] = row;
    varIdx[at] = col;
    ++colCount[col];
  }
  void add(int row, int col) { put(pos++, row, col); }
};

}  // namespace

void barrierReportUndefinedGradient(UM_context* ctx, int i) {
  ulm_printf(ctx, "\nERROR: Objective gradient element objGrad[%d]\n", i);
  if (ctx->xNames != nullptr && ctx->xNames[i] != nullptr)
    ulm_printf(ctx, "       (corresponding to named variable %s)\n", ctx->xNames[i]);
  ulm_printf(ctx, "       is undefined at the current point.\n");
  ulm_printf(ctx, "       No further progress can be made.\n");
}

void barrierReportUndefinedJacobian(UM_context* ctx, nnzint k) {
  // k and the indices found through it refer to the user's own Jacobian, not the presolved one, so
  // the message names rows and columns the user knows.
  const int32_t con = ctx->jacIndexCons[k];
  const int32_t var = ctx->jacIndexVars[k];
  ulm_printf(ctx, "\nERROR: Jacobian element jac[%lld] corresponding to\n", static_cast<long long>(k));
  if (ctx->cNames != nullptr && ctx->cNames[con] != nullptr)
    ulm_printf(ctx, "       Row Index    %15s,", ctx->cNames[con]);
  else
    ulm_printf(ctx, "       Row Index    %8d,", con);
  if (ctx->xNames != nullptr && ctx->xNames[var] != nullptr)
    ulm_printf(ctx, " Column Index  %15s,\n", ctx->xNames[var]);
  else
    ulm_printf(ctx, " Column Index  %8d,\n", var);
  ulm_printf(ctx, "       is undefined at the current point.\n");
  ulm_printf(ctx, "       No further progress can be made.\n");
}

// Fills the first pre_n entries of out. Without penalties this is the plain gradient, and outside
// the feasibility phase it is scaled by barPiObj. Inside that phase the objective is replaced by a
// proximity term or by zero.
void barrierObjGradPart(UM_context* ctx, const double* x, const double* objGrad, double* out) {
  BarrierState* bar = barrierState(ctx);
  const int32_t n = ctx->pre_n;
  for (int32_t i = 0; i < n; ++i) out[i] = objGrad[i];
  if (!bar->barPenaltyOn) return;
  if (!bar->inFeasibilityPhase) {
    for (int32_t i = 0; i < n; ++i) out[i] *= bar->barPiObj;
  } else if (bar->barSwitchMode == 3) {
    if (ctx->bar_switchobj != opt::bar_switchobj::None) {
      for (int32_t i = 0; i < n; ++i) {
        // The difference is the gradient of half the squared distance to barXbarRestoration.
        // barProxWork keeps it unscaled, while out is weighted below.
        bar->barProxWork[i] = x[i] - bar->barXbarRestoration[i];
        out[i] = bar->barProxWork[i];
      }
    } else {
      for (int32_t i = 0; i < n; ++i) out[i] = 0.0;
    }
    if (ctx->bar_switchobj == opt::bar_switchobj::Scalarprox) {
      // The scalar weight enters squared: barProxWeight = 2 and a scalar weight of 0.5 give w =
      // 0.5, so a difference of 2 becomes 1.
      const double w = bar->barProxWeight * bar->barProxScalarWeight * bar->barProxScalarWeight;
      for (int32_t i = 0; i < n; ++i) out[i] *= w;
    } else if (ctx->bar_switchobj == opt::bar_switchobj::Diagprox) {
      proximalityDiagScale(ctx, n, bar->barProxDiagWeights, out, bar->barPrimalWork, bar->barProxWeight, 0.0);
      // The scaled vector is delivered in barPrimalWork and has to be copied back to out.
      for (int32_t i = 0; i < n; ++i) out[i] = bar->barPrimalWork[i];
    }
  } else {
    for (int32_t i = 0; i < n; ++i) out[i] = 0.0;
  }
}

// Lays down the blocks in the order barrierFormGA fills them. Row indices run through equalities,
// inequalities, cone rows, norm-structure rows, fixed variables and bounds; columns through x and
// then the slacks. barNnzJ and its block counts must be set beforehand.
void barrierJacInit(UM_context* ctx, int* rowIdx, int* varIdx, int* colCount, nnzint* colStart) {
  BarrierState* bar = barrierState(ctx);
  const BarrierDims dims = barrierDims(ctx, bar);
  const int32_t n = ctx->pre_n;
  for (int32_t j = 0; j < dims.P; ++j) colCount[j] = 0;
  PatternWriter w{rowIdx, varIdx, colCount, 0, bar->barNnzJ, ctx};

  // Blocks 1 and 2 in one pass: equality entries from 0, the others after
  // all equality entries. Rows without a finite bound keep their entries.
  nnzint p1 = 0;
  nnzint p2 = bar->barNnzJEq;
  for (nnzint k = 0; k < ctx->pre_nnzJ; ++k) {
    const int32_t con = ctx->pre_jacIndexCons[k];
    const int32_t kind = ctx->pre_cBndTypes[con];
    if (kind == 4) {
      // Without this test a surplus equality entry would run on into the inequality block, where
      // the size check in put would not notice it.
      if (p1 >= bar->barNnzJEq) patternMismatch(ctx);
      w.put(p1++, bar->barRowOfCon[con], ctx->pre_jacIndexVars[k]);
    } else if (kind >= 0 && kind <= 3) {
      if (p2 >= bar->barNnzJEq + bar->barNnzJIneq) patternMismatch(ctx);
      w.put(p2++, bar->barRowOfCon[con], ctx->pre_jacIndexVars[k]);
    }
  }
  if (p1 != bar->barNnzJEq || p2 != bar->barNnzJEq + bar->barNnzJIneq) patternMismatch(ctx);
  // put left the running position at 0, so it is moved past both constraint blocks before add
  // takes over.
  w.pos = p2;

  // The cone rows are M x + c - s = 0: their entries are those of the cone map.
  for (nnzint e = 0; e < bar->socNnz; ++e) w.add(dims.nEq + dims.nIneq + bar->socEntryRow[e], bar->socEntryVar[e]);
  for (int32_t k = 0; k < bar->socqNum; ++k) {
    const int32_t row = bar->barRowOfCon[bar->socqCon[k]];
    // The variables of the norm structures occupy the last nQ columns of the x block, and
    // socqStart is an offset within them.
    for (int32_t j = 0; j < bar->socqDim[k]; ++j) w.add(row, dims.nX - dims.nQ + bar->socqStart[k] + j);
  }
  for (nnzint e = 0; e < bar->socqNnz; ++e) w.add(dims.nR - dims.nQ + bar->socqEntryRow[e], bar->socqEntryVar[e]);
  // Penalty columns start right after the presolved variables and are handed out in barPenConList
  // order. barrierJacInitPrEq counts through the same sequence.
  int32_t pcol = n;
  for (int32_t j = 0; j < bar->barNumPenCons; ++j) {
    const int32_t con = bar->barPenConList[j];
    const int32_t row = bar->barRowOfCon[con];
    const int vars = penaltyVarsOfKind(ctx->pre_cBndTypes[con]);
    for (int v = 0; v < vars; ++v) w.add(row, pcol++);
  }
  if (bar->barRelaxOn)
    for (int32_t i = 0; i < bar->barNumRelax; ++i) w.add(i, bar->barRelaxStart + i);
  for (int32_t j = 0; j < dims.nQ; ++j) w.add(dims.nR - dims.nQ + j, dims.nX - dims.nQ + j);
  for (int32_t k = 0; k < dims.nF; ++k) w.add(dims.nR + k, bar->barFixedVars[k]);
  for (int32_t k = 0; k < dims.nBnd; ++k) w.add(dims.nR + dims.nF + k, bar->barBoundVar[k]);
  // Inequality and cone rows take their slack columns in row order: with nEq = 2 and nX = 5, row 3
  // uses column 6. The nQ norm-structure rows are left out, as they have no slack.
  for (int32_t r = dims.nEq; r < dims.nR - dims.nQ; ++r) w.add(r, dims.nX + r - dims.nEq);
  for (int32_t k = 0; k < dims.nBnd; ++k) w.add(dims.nR + dims.nF + k, dims.nX + dims.nIneq + dims.nC + k);
  if (w.pos != bar->barNnzJ) patternMismatch(ctx);

  colStart[0] = 0;
  // A running sum of the counts gives P + 1 column starts, the last one equal to the entry total.
  for (int32_t j = 0; j < dims.P; ++j) colStart[j + 1] = colStart[j] + colCount[j];
}

// Counts entries per x column for the equality and fixed-variable rows alone. The index arrays are
// not touched, and colStart receives nX + 1 values.
void barrierJacInitPrEq(UM_context* ctx, int* /*rowIdx*/, int* /*varIdx*/, int* colCount, int* colStart) {
  BarrierState* bar = barrierState(ctx);
  const int32_t nX = bar->barNumX;
  for (int32_t j = 0; j < nX; ++j) colCount[j] = 0;
  for (nnzint k = 0; k < ctx->pre_nnzJ; ++k)
    if (ctx->pre_cBndTypes[ctx->pre_jacIndexCons[k]] == 4) ++colCount[ctx->pre_jacIndexVars[k]];
  int32_t pcol = ctx->pre_n;
  for (int32_t j = 0; j < bar->barNumPenCons; ++j) {
    const int vars = penaltyVarsOfKind(ctx->pre_cBndTypes[bar->barPenConList[j]]);
    if (vars == 2) {
      ++colCount[pcol];
      ++colCount[pcol + 1];
    }
    // The column advances past penalty variables of inequalities as well; otherwise the pairs of
    // later equalities would be counted in the wrong columns.
    pcol += vars;
  }
  if (bar->barRelaxOn)
    for (int32_t i = 0; i < ctx->pclass.pre_numEqCons; ++i) ++colCount[bar->barRelaxStart + i];
  for (int32_t k = 0; k < bar->barNumFixed; ++k) ++colCount[bar->barFixedVars[k]];
  colStart[0] = 0;
  for (int32_t j = 0; j < nX; ++j) colStart[j + 1] = colStart[j] + colCount[j];
}

// Chooses the rows that form 3 of the augmented system folds into the x block and builds the
// compressed matrix A_g and the pattern of its product. It reads barJacRowIdx and barJacVarIdx, so
// barrierJacInit must have filled them.
void barrierAgTAgInit(UM_context* ctx) {
  BarrierState* bar = barrierState(ctx);
  const BarrierDims dims = barrierDims(ctx, bar);
  const nnzint ineqEnd = bar->barNnzJEq + bar->barNnzJIneq;

  // Entries of each inequality row (block 2) and the elimination threshold.
  std::vector<nnzint> rowCount(static_cast<size_t>(dims.nIneq), 0);
  for (nnzint k = bar->barNnzJEq; k < ineqEnd; ++k) ++rowCount[bar->barJacRowIdx[k] - dims.nEq];
  const double avg = dims.nIneq > 0 ? static_cast<double>(bar->barNnzJIneq) / dims.nIneq : 0.0;
  // A row with m entries can fill an m by m block of the product, so long rows stay out. With nX =
  // 5000 and an average of 200 the limit is min(500, 240) = 240; with nX = 500 the first term is
  // 50 and the floor of 100.1 applies.
  const double h = std::fmax(100.1, std::fmin(0.1 * dims.nX, 1.2 * avg));

  ulm_malloc_int(ctx, &bar->agElimRow, dims.S);
  ulm_malloc_int(ctx, &bar->agElimPos, dims.S);
  int32_t numRows = 0;
  nnzint nnz = 0;
  for (int32_t r = 0; r < dims.S; ++r) {
    // Stored before the count goes up, so it serves two purposes: for a marked row it is the row's
    // index in A_g, for an unmarked one the number of marked rows to skip.
    bar->agElimPos[r] = numRows;
    int elim = 0;
    if (r >= dims.nEq && r < dims.nEq + dims.nIneq && static_cast<double>(rowCount[r - dims.nEq]) <= h) {
      elim = 1;
      // Bound rows are marked regardless of the limit, with one x entry apiece. Equality, cone,
      // norm-structure and fixed-variable rows stay unmarked.
      nnz += rowCount[r - dims.nEq];
    } else if (r >= dims.S - dims.nBnd) {
      elim = 1;
      nnz += 1;
    }
    bar->agElimRow[r] = elim;
    numRows += elim;
  }
  bar->agNumRows = numRows;
  bar->agNnz = nnz;

  // Entries of blocks 2 and 10 in eliminated rows, renumbered in the
  // eliminated set, to compressed rows.
  std::vector<int64_t> rows, cols;
  std::vector<nnzint> pos;
  rows.reserve(static_cast<size_t>(nnz));
  cols.reserve(static_cast<size_t>(nnz));
  pos.reserve(static_cast<size_t>(nnz));
  auto take = [&](nnzint k) {
    const int32_t r = bar->barJacRowIdx[k];
    if (!bar->agElimRow[r]) return;
    rows.push_back(bar->agElimPos[r]);
    cols.push_back(bar->barJacVarIdx[k]);
    // Remembers the Jacobian slot so that values can be fetched again after the entries are
    // reordered.
    pos.push_back(k);
  };
  for (nnzint k = bar->barNnzJEq; k < ineqEnd; ++k) take(k);
  // Block 10 sits just before the slack blocks 11 and 12.
  const nnzint bndStart = bar->barNnzJ - (dims.nIneq + bar->socTotalDim) - dims.nBnd - dims.nBnd;
  for (nnzint k = bndStart; k < bndStart + dims.nBnd; ++k) take(k);

  ulm_malloc_nnzint(ctx, &bar->agRowStart, static_cast<int64_t>(numRows) + 1);
  ulm_malloc_long(ctx, &bar->agColIdx, nnz);
  ulm_malloc_nnzint(ctx, &bar->agPerm, nnz);
  ulm_malloc_double(ctx, &bar->agVals, nnz);
  std::vector<int32_t> cols32(static_cast<size_t>(nnz));
  std::vector<nnzint> map(static_cast<size_t>(nnz));
  nnzint outCount = 0;
  coordinateToCRSLowMem(ctx, 1, 0, numRows, dims.nX, nnz, rows.data(), cols.data(), &outCount, bar->agRowStart,
                        cols32.data(), map.data());
  for (nnzint p = 0; p < nnz; ++p) {
    bar->agColIdx[p] = cols32[p];
    // Joins the two mappings, compressed position to collected entry to Jacobian slot, so a
    // refresh of agVals is a single lookup per entry.
    bar->agPerm[p] = pos[map[p]];
  }

  nnzint prod = 0;
  // The product is counted first because the arrays that receive it need its size.
  getNnzATA_CSR(ctx, numRows, dims.nX, nnz, bar->agRowStart, nullptr, bar->agColIdx, &prod);
  bar->agtagNnz = prod;
  ulm_malloc_double(ctx, &bar->agtagVals, prod);
  ulm_malloc_int(ctx, &bar->agtagRowIdx, prod);
  ulm_malloc_int(ctx, &bar->agtagColIdx, prod);
  // agVals has not been filled at this point, so the result that counts here is the index pattern;
  // walk computes the values with the slack weights.
  multiplyATA_CSR(ctx, 0, numRows, dims.nX, nnz, bar->agVals, bar->agRowStart, nullptr, bar->agColIdx, nullptr, prod,
                  bar->agtagRowIdx, bar->agtagColIdx, bar->agtagVals);
}

// Writes the gradient and, when jacOut is given, the Jacobian in the slack-scaled space. On
// undefined input it returns UM_RC_EVAL_ERR, and the outputs may then be partly written.
int barrierFormGA(UM_context* ctx, const double* x, const double* objGrad, const double* jac, double* grad,
                  double* jacOut, double mu, double* gradNormOut) {
  BarrierState* bar = barrierState(ctx);
  const BarrierDims dims = barrierDims(ctx, bar);
  const int32_t n = ctx->pre_n;

  for (int32_t i = 0; i < n; ++i) {
    if (!std::isfinite(objGrad[i])) {
      ulm_printf(ctx, "\nERROR: Objective gradient undefined at current point.\n");
      ulm_printf(ctx, "       No further progress can be made.\n");
      return UM_RC_EVAL_ERR;
    }
  }
  barrierObjGradPart(ctx, x, objGrad, grad);

  if (ctx->pclass.isMPEC) {
    // The pair loop touches just the complementarity variables, so the remaining entries are
    // cleared here.
    if (bar->barSwitchingOn && bar->mpecGradTermRaw != nullptr)
      for (int32_t i = 0; i < dims.P; ++i) bar->mpecGradTermRaw[i] = 0.0;
    // The term is w * x_i * x_j, whose derivative for one factor is w times the other. With w =
    // 10, x_i = 2 and x_j = 0.5, entry i gains 5 and entry j gains 20.
    const double w = bar->inFeasibilityPhase ? 1.0 : bar->mpecPi;
    for (int32_t k = 0; k < ctx->pre_numCompCons; ++k) {
      const int32_t i = ctx->pre_indexComps1[k];
      const int32_t j = ctx->pre_indexComps2[k];
      bar->mpecGradTerm[i] = w * x[j];
      bar->mpecGradTerm[j] = w * x[i];
      grad[i] += bar->mpecGradTerm[i];
      grad[j] += bar->mpecGradTerm[j];
      if (bar->barSwitchingOn && bar->mpecGradTermRaw != nullptr) {
        bar->mpecGradTermRaw[i] = x[j];
        bar->mpecGradTermRaw[j] = x[i];
      }
    }
  }
  // Penalty variables lie between the presolved variables and barRelaxStart and cost barPiCon per
  // unit. Later entries start at zero, and the slack ones are set further down.
  for (int32_t i = n; i < bar->barRelaxStart; ++i) grad[i] = bar->barPiCon;
  for (int32_t i = bar->barRelaxStart; i < dims.P; ++i) grad[i] = 0.0;

  nnzint p = 0;
  if (jacOut != nullptr) {
    nnzint p1 = 0;
    nnzint p2 = bar->barNnzJEq;
    for (nnzint k = 0; k < ctx->pre_nnzJ; ++k) {
      const int32_t con = ctx->pre_jacIndexCons[k];
      const int32_t kind = ctx->pre_cBndTypes[con];
      // Other kinds have no slot in the pattern; skipping them here keeps p1 and p2 in step with
      // barrierJacInit.
      if (kind < 0 || kind > 4) continue;
      const double v = jac[k];
      if (!std::isfinite(v)) {
        ulm_printf(ctx, "\nERROR: Jacobian undefined at current point.\n");
        ulm_printf(ctx, "       No further progress can be made.\n");
        return UM_RC_EVAL_ERR;
      }
      if (kind == 4)
        jacOut[p1++] = v;
      else if (kind == 0)
        jacOut[p2++] = 0.0;  // the row must not constrain x
      else
        jacOut[p2++] = bar->barRowIsUpper[bar->barRowOfCon[con]] ? -v : v;
    }
    p = p2;
    for (nnzint e = 0; e < bar->socNnz; ++e) jacOut[p++] = bar->socEntryCoef[e];
    for (int32_t k = 0; k < bar->socqNum; ++k) {
      const double* v = x + dims.nX - dims.nQ + bar->socqStart[k];
      // Derivatives of v0^2 minus the squares of the other components: v = (5, 3, 4) gives 10, -6,
      // -8.
      for (int32_t j = 0; j < bar->socqDim[k]; ++j) jacOut[p++] = j == 0 ? 2.0 * v[0] : -2.0 * v[j];
    }
    for (nnzint e = 0; e < bar->socqNnz; ++e) jacOut[p++] = bar->socqEntryCoef[e];
    for (int32_t j = 0; j < bar->barNumPenCons; ++j) {
      const int kind = ctx->pre_cBndTypes[bar->barPenConList[j]];
      if (kind == 4) {
        jacOut[p++] = -1.0;
        jacOut[p++] = 1.0;
      } else if (penaltyVarsOfKind(kind) == 1) {
        jacOut[p++] = 1.0;
      }
    }
    if (bar->barRelaxOn)
      for (int32_t i = 0; i < bar->barNumRelax; ++i) jacOut[p++] = -1.0;
    for (int32_t j = 0; j < dims.nQ; ++j) jacOut[p++] = -1.0;
    for (int32_t k = 0; k < bar->barNumFixed; ++k) jacOut[p++] = 1.0;
    // A lower bound enters as x - l and an upper one as u - x, hence the signs.
    for (int32_t k = 0; k < dims.nBnd; ++k) jacOut[p++] = bar->barBoundIsLower[k] ? 1.0 : -1.0;
  }

  for (int32_t i = 0; i < dims.nIneq; ++i) {
    // The barrier term -mu*log(s) has derivative -mu/s, and scaling by s leaves -mu. The same
    // scaling turns the slack's Jacobian coefficient -1 into -s.
    grad[dims.nX + i] = -mu;
    if (jacOut != nullptr) jacOut[p++] = -x[dims.nX + i];
  }
  if (bar->numSOCones > 0) {
    std::vector<double> inv(static_cast<size_t>(dims.nC));
    SOConeInv(ctx, x + dims.nX + dims.nIneq, inv.data());
    for (int32_t j = 0; j < dims.nC; ++j) {
      // Cone slacks are not scaled here, so the gradient carries the cone inverse itself and the
      // coefficient stays -1.
      grad[dims.nX + dims.nIneq + j] = -mu * inv[j];
      if (jacOut != nullptr) jacOut[p++] = -1.0;
    }
  }
  for (int32_t k = 0; k < dims.nBnd; ++k) {
    grad[dims.nX + dims.nIneq + dims.nC + k] = -mu;
    if (jacOut != nullptr) jacOut[p++] = -x[dims.nX + dims.nIneq + dims.nC + k];
  }

  double norm = 0.0;
  // Taken from the objective gradient as passed in, before penalty weights or proximity terms, as
  // the largest absolute entry.
  for (int32_t i = 0; i < n; ++i) norm = std::fmax(norm, std::fabs(objGrad[i]));
  *gradNormOut = norm;

  if (jacOut != nullptr && solverKitTraits(ctx->eff.linsolver).denseQr && dims.S > 0) {
    double* dense = bar->barJacDense;
    for (int64_t k = 0; k < static_cast<int64_t>(dims.P) * dims.S; ++k) dense[k] = 0.0;
    for (nnzint k = 0; k < bar->barNnzJ; ++k)
      dense[bar->barJacVarIdx[k] + static_cast<int64_t>(bar->barJacRowIdx[k]) * dims.P] = jacOut[k];
    const double err = std::fmax(ctx->absFeasError, ctx->run.absOptError);
    const double t = mu > 0.0 ? std::fmin(err, mu) : err;
    // The rank tolerance tightens as the iterates converge: an error of 1e-3 with mu = 1e-5 gives
    // 1e-13, and it cannot exceed 1e-8.
    bar->barQrRankTol = std::fmin(1e-8, 1e-8 * t);
    QRfactor(ctx, dims.P, dims.S, dense, bar->barQrQ, dims.P, bar->barQrRankTol, bar->barQrPivot, bar->barQrInvPerm,
             bar->barQrTau, &bar->barJacRank, bar->barQrWork, bar->barQrWorkLen);
  }
  return 0;
}

int barrierComputeGA(UM_context* ctx, const double* x, double* grad, double* gradNormOut, double* jacOut,
                     double* rowNormsOut) {
  BarrierState* bar = barrierState(ctx);
  UMPresolve* rec = static_cast<UMPresolve*>(ctx->presolveRec);
  ctx->requestCode = EVALGA;

  // The derivatives of a linear program are constant, so once one evaluation is counted the stored
  // ones are reused.
  if (!(ctx->stats.numGAevals > 0 && ctx->pclass.isLP)) {
    for (int32_t i = 0; i < ctx->pre_n; ++i) ctx->pre_x[i] = x[i];
    presolveUntransform(ctx, rec);
    const int rc = evaluateGA(ctx, ctx->x, nullptr, &ctx->obj, ctx->isLeastSquares ? ctx->rsd : ctx->c,
                              ctx->objGrad, ctx->isLeastSquares ? ctx->rsdJac : ctx->jac, nullptr, nullptr, nullptr,
                              nullptr, nullptr, ctx->parentUserData);
    if (rc != 0) {
      ctx->requestCode = EVALGA;
      // The transform back runs on the failure path too, so the problem does not stay in the
      // user's space.
      presolveTransform(ctx, rec);
      return 1;
    }

    // The user's derivatives, in index order.
    bool bad = false;
    for (int32_t i = 0; i < ctx->n; ++i) {
      if (std::isfinite(ctx->objGrad[i])) continue;
      ctx->returnCode = UM_RC_EVAL_ERR;
      barrierReportUndefinedGradient(ctx, i);
      bad = true;
      // One bad entry is enough to report. The Jacobian is still checked afterwards, so a single
      // call can name one element of both.
      break;
    }
    if (ctx->jac != nullptr) {
      for (nnzint k = 0; k < ctx->app_nnzJ; ++k) {
        if (std::isfinite(ctx->jac[k])) continue;
        ctx->returnCode = UM_RC_EVAL_ERR;
        barrierReportUndefinedJacobian(ctx, k);
        bad = true;
        break;
      }
    }
    presolveTransform(ctx, rec);
    if (bad) return 1;
  }

  // The negative return is turned into returnCode for the caller, who sees just 0 or 1 from this
  // function.
  if (barrierFormGA(ctx, x, ctx->pre_objGrad, ctx->pre_jac, grad, jacOut, bar->mu, gradNormOut) < 0) {
    ctx->returnCode = UM_RC_EVAL_ERR;
    return 1;
  }
  if (jacOut != nullptr) {
    ctx->returnCode = 0;
    if (rowNormsOut != nullptr && bar->barNumSlacks > 0)
      computeMatrixRowNorms2(ctx, 0, bar->barNumSlacks, bar->barNnzJ, jacOut, bar->barJacRowIdx, bar->barJacVarIdx,
                             rowNormsOut);
  }
  return 0;
}
