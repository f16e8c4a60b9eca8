// Incomplete-Cholesky preconditioner of the projected CG: patterns once per
// run, values and factors once per iterate, and the projection the CG
// applies with them.
#include "barrier/cg_precond.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/alloc.h"
#include "core/fatal.h"
#include "core/option_values.h"
#include "core/print.h"
#include "linalg/blas.h"
#include "linalg/incomplete_cholesky.h"
#include "linalg/projected_cg.h"
#include "linalg/qr_solver.h"
#include "barrier/barrier_init.h"
#include "barrier/barrier_state.h"
#include "barrier/cg_steps.h"

namespace {

// The Hessian values of the presolved problem are at hand (not only products).
bool explicitHessian(const UM_context* ctx) {
  const int h = ctx->eff.hessopt;
  if (h == opt::hessopt::GaussNewton) return !(ctx->isLeastSquares && ctx->lsqHessByProducts);
  return h == opt::hessopt::Exact || h == opt::hessopt::Bfgs || h == opt::hessopt::Sr1;
}

int32_t qrWorkLen(int32_t mE) { return 66 * mE + 64; }

// Interior-point row of row i of A_E: the equalities, then the rows that
// define the added variables of the rewritten norm structures.
int32_t eqJacRow(const BarrierState* bar, int32_t i) {
  return i < bar->barNumEq ? i : bar->barNumRows - bar->socqTotalDim + (i - bar->barNumEq);
}

// Position of row i in column j of M's strict lower triangle, or -1.
nnzint findInColumn(const BarrierState* bar, int32_t j, int32_t i) {
  const int32_t* begin = bar->precondMRowIdx + bar->precondMColStart[j];
  const int32_t* end = bar->precondMRowIdx + bar->precondMColStart[j + 1];
  const int32_t* at = std::lower_bound(begin, end, i);
  if (at == end || *at != i) return -1;
  return bar->precondMColStart[j] + (at - begin);
}

// The residual the projection starts from keeps its range part, which can
// be far larger than the projected vector: its rounding then stays in
// A_E s. Up to two corrections s -= (L L^T)^-1 A_E^T C^-1 A_E s, while a row
// residual relative to the row norm and ||s|| is above kProjectionAccurate.
void refineEqualityRows(UM_context* ctx, double* sx) {
  BarrierState* bar = ctx->bar;
  const int32_t nX = bar->barNumX, mE = bar->precondNumEq;
  double* y = bar->precondEqVec1;
  double* corr = bar->precondXVec2;
  for (int round = 0; round < 2; ++round) {
    std::fill(y, y + mE, 0.0);
    for (nnzint e = 0; e < bar->precondNnzEq; ++e)
      y[bar->precondEqRows[e]] += bar->barJacVals[bar->precondEqJacPos[e]] * sx[bar->precondEqCols[e]];
    double sNorm = 0.0, worst = 0.0;
    for (int32_t j = 0; j < nX; ++j) sNorm += sx[j] * sx[j];
    sNorm = std::sqrt(sNorm);
    if (sNorm == 0.0) return;
    for (int32_t i = 0; i < mE; ++i) {
      const double rn = bar->barJacRowNorms[eqJacRow(bar, i)];
      worst = std::max(worst, rn <= kProjectionZeroRow ? 1e16 : std::fabs(y[i]) / rn);
    }
    if (worst / sNorm <= kProjectionAccurate) return;
    barrierAWsolveQR(ctx, y);
    const double one = 1.0, zero = 0.0;
    const int inc = 1;
    cdgemv(ctx, ULM_BLAS_NOTRANS, &nX, &mE, &one, bar->precondEqDense, &nX, y, &inc, &zero, corr, &inc);
    icholSolve(nX, bar->precondLColStart, bar->precondLRowIdx, bar->precondLVals, bar->precondLDiag, corr, 2);
    for (int32_t j = 0; j < nX; ++j) sx[j] -= corr[j];
  }
}

// M += M_i^T P(w_i^-1) M_i for every cone i: the cone slack s_i = M_i x
// is eliminated through its row as the inequality slacks are, and its block
// of the model Hessian is P(w^-1) = 2 g^2 u u^T + g diag(-1, 1, ..., 1) with
// g = 1 / det(w), u = (w0, -wt).
void addConeBlocks(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  const int32_t nK = bar->numSOCones;
  if (nK == 0) return;
  const double* jac = bar->barJacVals;
  const nnzint* coordStart = bar->precondConeCoordStart;
  double* diag = bar->precondMDiag;
  double* vals = bar->precondMVals;
  auto addTo = [&](int32_t a, int32_t b, double v) {
    if (a == b) {
      diag[a] += v;
      return;
    }
    const nnzint at = findInColumn(bar, std::min(a, b), std::max(a, b));
    if (at >= 0) vals[at] += v;
  };
  std::vector<int32_t> local(static_cast<size_t>(bar->barNumX), -1);
  std::vector<double> a;
  for (int32_t i = 0; i < nK; ++i) {
    const int32_t st = bar->socStart[i], d = bar->socDim[i];
    const int32_t* vars = bar->precondConeVars + bar->precondConeVarStart[i];
    const int32_t nv = static_cast<int32_t>(bar->precondConeVarStart[i + 1] - bar->precondConeVarStart[i]);
    const double g = 1.0 / bar->socScalingDet[i];
    const double* w = bar->socScaling + st;
    for (int32_t t = 0; t < nv; ++t) local[static_cast<size_t>(vars[t])] = t;
    a.assign(static_cast<size_t>(nv), 0.0);
    // a = M_i^T u; each coordinate row adds g sigma m_r m_r^T.
    for (int32_t r = 0; r < d; ++r) {
      const double ur = r == 0 ? w[0] : -w[r];
      const double sigma = r == 0 ? -g : g;
      const nnzint b = coordStart[st + r], e = coordStart[st + r + 1];
      for (nnzint p = b; p < e; ++p) {
        const int32_t c1 = bar->precondConeCols[p];
        const double j1 = jac[bar->precondConeJacPos[p]];
        a[static_cast<size_t>(local[static_cast<size_t>(c1)])] += ur * j1;
        for (nnzint q = b; q < e; ++q) {
          const int32_t c2 = bar->precondConeCols[q];
          if (c2 >= c1) addTo(c1, c2, sigma * j1 * jac[bar->precondConeJacPos[q]]);
        }
      }
    }
    const double f = 2.0 * g * g;
    for (int32_t p = 0; p < nv; ++p)
      for (int32_t q = p; q < nv; ++q)
        addTo(vars[p], vars[q], f * a[static_cast<size_t>(p)] * a[static_cast<size_t>(q)]);
    for (int32_t t = 0; t < nv; ++t) local[static_cast<size_t>(vars[t])] = -1;
  }
}

}  // namespace

bool precondInUse(const UM_context* ctx) {
  return ctx->cg_precond == opt::cg_precond::Chol &&
         (ctx->eff.algorithm == opt::algorithm::Direct || ctx->eff.algorithm == opt::algorithm::Cg) &&
         ctx->bar != nullptr && !ctx->bar->inFeasibilityPhase && ctx->bar->precondReady;
}

int precondSlackPos(const UM_context* ctx, int t) {
  const BarrierState* bar = ctx->bar;
  const int nI = bar->barNumIneq;
  return t < nI ? bar->barNumX + t : bar->barNumX + nI + bar->socTotalDim + (t - nI);
}

int precondJacRow(const UM_context* ctx, int t) {
  const BarrierState* bar = ctx->bar;
  const int nI = bar->barNumIneq;
  return t < nI ? bar->barNumEq + t : bar->barNumRows + bar->barNumFixed + (t - nI);
}

int precondInitialize(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  const BarrierDims dims = barrierDims(ctx, bar);
  const int32_t numIneq = dims.nIneq + dims.nBnd;
  const int32_t mE = dims.nEq + dims.nQ;

  ulm_malloc_int(ctx, &bar->precondFixed, static_cast<uint64_t>(dims.nX));
  std::fill(bar->precondFixed, bar->precondFixed + dims.nX, 0);
  for (int32_t k = 0; k < dims.nF; ++k) bar->precondFixed[bar->barFixedVars[k]] = 1;

  // Split the x-entries of the Jacobian by row kind; slack columns and the
  // fixed-variable rows stay out, and so do the columns of fixed variables.
  // A cone row M x + c - s = 0 has its slack eliminated like an inequality
  // row; a row M x + c - y = 0 that defines added variables has no slack
  // and is projected with the equalities.
  nnzint nnzI = 0, nnzE = 0, nnzC = 0;
  const int32_t coneRows = dims.nEq + dims.nIneq, linkRows = dims.nEq + dims.nIneq + dims.nC;
  auto rowKind = [&](int32_t r, int32_t c) {  // 1 inequality or bound, 2 equality, 3 cone, 0 none
    if (c >= dims.nX || bar->precondFixed[c]) return 0;
    if (r < dims.nEq) return 2;
    if (r < coneRows) return 1;
    if (r < linkRows) return 3;
    if (r < dims.nR) return 2;
    return r >= dims.nR + dims.nF ? 1 : 0;
  };
  for (nnzint k = 0; k < bar->barNnzJ; ++k) {
    const int kind = rowKind(bar->barJacRowIdx[k], bar->barJacVarIdx[k]);
    if (kind == 1) ++nnzI;
    if (kind == 2) ++nnzE;
    if (kind == 3) ++nnzC;
  }
  bar->precondNumIneq = numIneq;
  bar->precondNumEq = mE;
  bar->precondNnzIneq = nnzI;
  bar->precondNnzEq = nnzE;
  bar->precondNnzCone = nnzC;
  ulm_malloc_int(ctx, &bar->precondIneqRows, static_cast<uint64_t>(nnzI));
  ulm_malloc_int(ctx, &bar->precondIneqCols, static_cast<uint64_t>(nnzI));
  ulm_malloc_nnzint(ctx, &bar->precondIneqJacPos, static_cast<uint64_t>(nnzI));
  ulm_malloc_double(ctx, &bar->precondIneqWeights, static_cast<uint64_t>(nnzI));
  ulm_malloc_int(ctx, &bar->precondEqRows, static_cast<uint64_t>(nnzE));
  ulm_malloc_int(ctx, &bar->precondEqCols, static_cast<uint64_t>(nnzE));
  ulm_malloc_nnzint(ctx, &bar->precondEqJacPos, static_cast<uint64_t>(nnzE));
  nnzint pI = 0, pE = 0;
  for (nnzint k = 0; k < bar->barNnzJ; ++k) {
    const int32_t r = bar->barJacRowIdx[k], c = bar->barJacVarIdx[k];
    const int kind = rowKind(r, c);
    if (kind == 1) {
      bar->precondIneqRows[pI] = r < dims.nEq + dims.nIneq ? r - dims.nEq : dims.nIneq + (r - dims.nR - dims.nF);
      bar->precondIneqCols[pI] = c;
      bar->precondIneqJacPos[pI++] = k;
    } else if (kind == 2) {
      bar->precondEqRows[pE] = r < dims.nEq ? r : dims.nEq + (r - (dims.nR - dims.nQ));
      bar->precondEqCols[pE] = c;
      bar->precondEqJacPos[pE++] = k;
    }
  }

  // Cone-row entries by coordinate (so by cone), and each cone's variables.
  ulm_malloc_nnzint(ctx, &bar->precondConeCoordStart, static_cast<uint64_t>(dims.nC) + 1);
  ulm_malloc_nnzint(ctx, &bar->precondConeJacPos, static_cast<uint64_t>(nnzC));
  ulm_malloc_int(ctx, &bar->precondConeCols, static_cast<uint64_t>(nnzC));
  ulm_malloc_nnzint(ctx, &bar->precondConeVarStart, static_cast<uint64_t>(dims.nK) + 1);
  std::fill(bar->precondConeCoordStart, bar->precondConeCoordStart + dims.nC + 1, 0);
  for (nnzint k = 0; k < bar->barNnzJ; ++k)
    if (rowKind(bar->barJacRowIdx[k], bar->barJacVarIdx[k]) == 3)
      ++bar->precondConeCoordStart[bar->barJacRowIdx[k] - coneRows + 1];
  for (int32_t r = 0; r < dims.nC; ++r) bar->precondConeCoordStart[r + 1] += bar->precondConeCoordStart[r];
  {
    std::vector<nnzint> next(bar->precondConeCoordStart, bar->precondConeCoordStart + dims.nC);
    for (nnzint k = 0; k < bar->barNnzJ; ++k) {
      if (rowKind(bar->barJacRowIdx[k], bar->barJacVarIdx[k]) != 3) continue;
      const nnzint at = next[static_cast<size_t>(bar->barJacRowIdx[k] - coneRows)]++;
      bar->precondConeJacPos[at] = k;
      bar->precondConeCols[at] = bar->barJacVarIdx[k];
    }
  }
  std::vector<int32_t> coneVars;
  std::vector<std::vector<int32_t>> conesOfVar(static_cast<size_t>(dims.nK > 0 ? dims.nX : 0));
  bar->precondConeVarStart[0] = 0;
  for (int32_t i = 0; i < dims.nK; ++i) {
    const size_t first = coneVars.size();
    const nnzint b = bar->precondConeCoordStart[bar->socStart[i]], e = bar->precondConeCoordStart[bar->socStart[i + 1]];
    coneVars.insert(coneVars.end(), bar->precondConeCols + b, bar->precondConeCols + e);
    std::sort(coneVars.begin() + static_cast<std::ptrdiff_t>(first), coneVars.end());
    coneVars.erase(std::unique(coneVars.begin() + static_cast<std::ptrdiff_t>(first), coneVars.end()), coneVars.end());
    for (size_t t = first; t < coneVars.size(); ++t) conesOfVar[static_cast<size_t>(coneVars[t])].push_back(i);
    bar->precondConeVarStart[i + 1] = static_cast<nnzint>(coneVars.size());
  }
  ulm_malloc_int(ctx, &bar->precondConeVars, static_cast<uint64_t>(coneVars.size()));
  std::copy(coneVars.begin(), coneVars.end(), bar->precondConeVars);

  // A_I by rows and by columns (positions of the triplets).
  ulm_malloc_nnzint(ctx, &bar->precondCsrRowStart, static_cast<uint64_t>(numIneq) + 1);
  ulm_malloc_nnzint(ctx, &bar->precondCsrPerm, static_cast<uint64_t>(nnzI));
  ulm_malloc_nnzint(ctx, &bar->precondCscStart, static_cast<uint64_t>(dims.nX) + 1);
  ulm_malloc_nnzint(ctx, &bar->precondCscPerm, static_cast<uint64_t>(nnzI));
  auto bucket = [&](int32_t count, const int32_t* key, nnzint* start, nnzint* perm) {
    std::fill(start, start + count + 1, 0);
    for (nnzint e = 0; e < nnzI; ++e) ++start[key[e] + 1];
    for (int32_t i = 0; i < count; ++i) start[i + 1] += start[i];
    std::vector<nnzint> next(start, start + count);
    for (nnzint e = 0; e < nnzI; ++e) perm[next[static_cast<size_t>(key[e])]++] = e;
  };
  bucket(numIneq, bar->precondIneqRows, bar->precondCsrRowStart, bar->precondCsrPerm);
  bucket(dims.nX, bar->precondIneqCols, bar->precondCscStart, bar->precondCscPerm);

  // Strict lower pattern of M = H + A_I^T A_I + sum over cones M_i^T M_i
  // (a cone couples all its variables), by columns, rows ascending.
  std::vector<std::vector<int32_t>> hRows(static_cast<size_t>(dims.nX));
  if (explicitHessian(ctx)) {
    for (nnzint k = 0; k < ctx->pre_nnzH; ++k) {
      const int32_t a = ctx->pre_hessIndexVars1[k], b = ctx->pre_hessIndexVars2[k];
      if (a == b || bar->precondFixed[a] || bar->precondFixed[b]) continue;
      hRows[static_cast<size_t>(std::min(a, b))].push_back(std::max(a, b));
    }
  }
  std::vector<int32_t> mark(static_cast<size_t>(dims.nX), -1), colRows;
  std::vector<int32_t> allRows;
  ulm_malloc_nnzint(ctx, &bar->precondMColStart, static_cast<uint64_t>(dims.nX) + 1);
  bar->precondMColStart[0] = 0;
  for (int32_t j = 0; j < dims.nX; ++j) {
    colRows.clear();
    auto add = [&](int32_t i) {
      if (i <= j || mark[static_cast<size_t>(i)] == j) return;
      mark[static_cast<size_t>(i)] = j;
      colRows.push_back(i);
    };
    for (int32_t i : hRows[static_cast<size_t>(j)]) add(i);
    for (nnzint p = bar->precondCscStart[j]; p < bar->precondCscStart[j + 1]; ++p) {
      const int32_t t = bar->precondIneqRows[bar->precondCscPerm[p]];
      for (nnzint q = bar->precondCsrRowStart[t]; q < bar->precondCsrRowStart[t + 1]; ++q)
        add(bar->precondIneqCols[bar->precondCsrPerm[q]]);
    }
    if (dims.nK > 0)
      for (int32_t i : conesOfVar[static_cast<size_t>(j)])
        for (nnzint p = bar->precondConeVarStart[i]; p < bar->precondConeVarStart[i + 1]; ++p)
          add(bar->precondConeVars[p]);
    std::sort(colRows.begin(), colRows.end());
    allRows.insert(allRows.end(), colRows.begin(), colRows.end());
    bar->precondMColStart[j + 1] = static_cast<nnzint>(allRows.size());
  }
  const nnzint nnzM = static_cast<nnzint>(allRows.size());
  bar->precondMNnz = nnzM;
  ulm_malloc_int(ctx, &bar->precondMRowIdx, static_cast<uint64_t>(nnzM));
  std::copy(allRows.begin(), allRows.end(), bar->precondMRowIdx);
  ulm_malloc_double(ctx, &bar->precondMVals, static_cast<uint64_t>(nnzM));
  ulm_malloc_double(ctx, &bar->precondMDiag, static_cast<uint64_t>(dims.nX));
  ulm_malloc_double(ctx, &bar->precondRowWeight, static_cast<uint64_t>(numIneq));

  // Factor room: the entries of M plus cg_pmem per column.
  const uint64_t room = static_cast<uint64_t>(nnzM) +
                        static_cast<uint64_t>(dims.nX) * static_cast<uint64_t>(std::max(0, ctx->eff.cg_pmem));
  ulm_malloc_nnzint(ctx, &bar->precondLColStart, static_cast<uint64_t>(dims.nX) + 1);
  ulm_malloc_int(ctx, &bar->precondLRowIdx, room);
  ulm_malloc_double(ctx, &bar->precondLVals, room);
  ulm_malloc_double(ctx, &bar->precondLDiag, static_cast<uint64_t>(dims.nX));
  ulm_malloc_double(ctx, &bar->precondXVec1, static_cast<uint64_t>(dims.nX));
  ulm_malloc_double(ctx, &bar->precondXVec2, static_cast<uint64_t>(dims.nX));

  bar->precondEqProject = mE >= 1 && nnzE >= 1 ? 1 : 0;
  if (bar->precondEqProject) {
    const uint64_t e = static_cast<uint64_t>(mE);
    ulm_malloc_double(ctx, &bar->precondEqDense, e * static_cast<uint64_t>(dims.nX));
    ulm_malloc_double(ctx, &bar->precondCMat, e * e);
    ulm_malloc_double(ctx, &bar->precondQrQ, e * e);
    ulm_malloc_double(ctx, &bar->precondQrTau, e);
    ulm_malloc_int(ctx, &bar->precondQrPivot, e);
    ulm_malloc_int(ctx, &bar->precondQrInvPerm, e);
    ulm_malloc_double(ctx, &bar->precondQrWork, static_cast<uint64_t>(qrWorkLen(mE)));
    ulm_malloc_double(ctx, &bar->precondEqVec1, e);
    ulm_malloc_double(ctx, &bar->precondEqVec2, e);
    ulm_malloc_double(ctx, &bar->precondCScale, e);
  }
  bar->barPrecondCurrent = 0;
  bar->precondReady = 1;
  return 0;
}

void formAndFactorPrecond(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  // A run that began in restoration has no patterns (those left in the
  // record belong to another run's dimensions): its CG stays plain even
  // when the phase ends during the run.
  if (!bar->precondReady) return;
  const int32_t nX = bar->barNumX, numIneq = bar->precondNumIneq;
  const nnzint nnzI = bar->precondNnzIneq;
  const double* x = ctx->barX;
  const double* jac = bar->barJacVals;

  // W = S^-1 A_I and the row weights z/s.
  for (int32_t t = 0; t < numIneq; ++t) {
    const double s = x[precondSlackPos(ctx, t)];
    const double z = bar->barLambda[precondJacRow(ctx, t)];
    bar->precondRowWeight[t] = z > 0.0 && s > 0.0 ? z / s : 0.0;
  }
  for (nnzint e = 0; e < nnzI; ++e)
    bar->precondIneqWeights[e] = jac[bar->precondIneqJacPos[e]] / x[precondSlackPos(ctx, bar->precondIneqRows[e])];

  // M = H + A_I^T diag(z/s) A_I, one column at a time through a dense
  // accumulator.
  std::vector<double> acc(static_cast<size_t>(nX), 0.0);
  double* diag = bar->precondMDiag;
  double* vals = bar->precondMVals;
  for (int32_t j = 0; j < nX; ++j) {
    double d = 0.0;
    for (nnzint p = bar->precondCscStart[j]; p < bar->precondCscStart[j + 1]; ++p) {
      const nnzint e = bar->precondCscPerm[p];
      const int32_t t = bar->precondIneqRows[e];
      const double f = bar->precondRowWeight[t] * jac[bar->precondIneqJacPos[e]];
      for (nnzint q = bar->precondCsrRowStart[t]; q < bar->precondCsrRowStart[t + 1]; ++q) {
        const nnzint g = bar->precondCsrPerm[q];
        const int32_t c = bar->precondIneqCols[g];
        const double v = f * jac[bar->precondIneqJacPos[g]];
        if (c == j)
          d += v;
        else if (c > j)
          acc[static_cast<size_t>(c)] += v;
      }
    }
    diag[j] = bar->precondFixed[j] ? 1.0 : d;
    for (nnzint p = bar->precondMColStart[j]; p < bar->precondMColStart[j + 1]; ++p) {
      const size_t i = static_cast<size_t>(bar->precondMRowIdx[p]);
      vals[p] = acc[i];
      acc[i] = 0.0;
    }
  }
  if (explicitHessian(ctx)) {
    for (nnzint k = 0; k < ctx->pre_nnzH; ++k) {
      const int32_t a = ctx->pre_hessIndexVars1[k], b = ctx->pre_hessIndexVars2[k];
      if (bar->precondFixed[a] || bar->precondFixed[b]) continue;
      if (a == b) {
        diag[a] += ctx->pre_hess[k];
      } else {
        const nnzint at = findInColumn(bar, std::min(a, b), std::max(a, b));
        if (at >= 0) vals[at] += ctx->pre_hess[k];
      }
    }
  }

  // The added variables of rewritten norm structures carry the curvature of
  // their rows, 2 z (-y0^2 + ||yt||^2), whatever the Hessian option.
  for (int32_t k = 0; k < bar->socqNum; ++k) {
    const double z = bar->barLambda[bar->barRowOfCon[bar->socqCon[k]]];
    const int32_t t = nX - bar->socqTotalDim + bar->socqStart[k];
    diag[t] -= 2.0 * z;
    for (int32_t j = 1; j < bar->socqDim[k]; ++j) diag[t + j] += 2.0 * z;
  }
  addConeBlocks(ctx);

  bar->precondShift = 0.0;
  const int rc = icholFactor(nX, bar->precondMColStart, bar->precondMRowIdx, vals, diag, ctx->eff.cg_pmem,
                             icholDefaultShift(), bar->precondLColStart, bar->precondLRowIdx, bar->precondLVals,
                             bar->precondLDiag, &bar->precondShift);
  if (rc != 0) {
    ulm_printf(ctx, "ERROR: Incomplete Cholesky factorisation of the CG preconditioner failed.\n");
    ulm_raise_fatal(ctx, UM_RC_INTERNAL_ERROR);
  }
  bar->barPrecondCurrent = 1;
  if (!bar->precondEqProject) return;

  // D = rows L^-1 a_i of the equality rows, C = D D^T, QR of C.
  const int32_t mE = bar->precondNumEq;
  double* D = bar->precondEqDense;
  std::fill(D, D + static_cast<int64_t>(mE) * nX, 0.0);
  for (nnzint e = 0; e < bar->precondNnzEq; ++e)
    D[static_cast<int64_t>(bar->precondEqRows[e]) * nX + bar->precondEqCols[e]] += jac[bar->precondEqJacPos[e]];
  for (int32_t i = 0; i < mE; ++i)
    icholSolve(nX, bar->precondLColStart, bar->precondLRowIdx, bar->precondLVals, bar->precondLDiag,
               D + static_cast<int64_t>(i) * nX, 1);
  // Column-major, D is nX x mE with leading dimension nX: C = D^T D.
  const double one = 1.0, zero = 0.0;
  cdgemm(ctx, ULM_BLAS_TRANS, ULM_BLAS_NOTRANS, &mE, &mE, &nX, &one, D, &nX, D, &nX, &zero, bar->precondCMat, &mE);
  // C is scaled to a unit diagonal before its rank is judged: rows of very
  // different size (a nearly singular M makes some huge) are not dependent
  // rows, and the rank test relative to the largest entry would drop the
  // small ones, so that the projection no longer keeps A_E s = 0.
  double* cs = bar->precondCScale;
  for (int32_t i = 0; i < mE; ++i) {
    const double cii = bar->precondCMat[static_cast<int64_t>(i) * mE + i];
    cs[i] = cii > 0.0 && std::isfinite(cii) ? 1.0 / std::sqrt(cii) : 1.0;
  }
  for (int32_t j = 0; j < mE; ++j)
    for (int32_t i = 0; i < mE; ++i) bar->precondCMat[static_cast<int64_t>(j) * mE + i] *= cs[i] * cs[j];
  double cMax = 0.0;
  for (int32_t i = 0; i < mE; ++i) cMax = std::max(cMax, std::fabs(bar->precondCMat[static_cast<int64_t>(i) * mE + i]));
  const double rankTol = 1e-12 * std::max(cMax, 1e-300);
  const int status = QRfactor(ctx, mE, mE, bar->precondCMat, bar->precondQrQ, mE, rankTol, bar->precondQrPivot,
                              bar->precondQrInvPerm, bar->precondQrTau, &bar->precondQrRank, bar->precondQrWork,
                              qrWorkLen(mE));
  if (status < 0) {
    ulm_printf(ctx, "***** Dense QR in preconditioner projection failed with status %d\n", status);
    ulm_raise_fatal(ctx, UM_RC_INTERNAL_ERROR);
  }
}

int barrierAWsolveQR(UM_context* ctx, double* vector) {
  BarrierState* bar = ctx->bar;
  const int32_t mE = bar->precondNumEq;
  double* b = bar->precondEqVec2;
  const double* cs = bar->precondCScale;
  // C = S^-1 Cs S^-1 with Cs the factored matrix: C y = v is Cs (S^-1 y) = S v.
  for (int32_t i = 0; i < mE; ++i) b[i] = cs[i] * vector[i];
  const int status = QRminNormSolve(ctx, mE, mE, bar->precondQrRank, bar->precondCMat, bar->precondQrQ, mE,
                                    bar->precondQrInvPerm, bar->precondQrTau, bar->precondQrWork, qrWorkLen(mE), b,
                                    vector);
  for (int32_t i = 0; i < mE; ++i) vector[i] *= cs[i];
  if (status < 0) {
    ulm_printf(ctx, "***** Dense QR solve returned error %d\n", status);
    ulm_raise_fatal(ctx, UM_RC_INTERNAL_ERROR);
  }
  return 0;
}

void precondProject(UM_context* ctx, const double* r, double* s) {
  BarrierState* bar = ctx->bar;
  const BarrierDims dims = barrierDims(ctx, bar);
  const nnzint nnzI = bar->precondNnzIneq;
  const double* W = bar->precondIneqWeights;
  double* q = bar->precondXVec1;

  // q = r_x + W^T r_s + M_c^T r_c on the free variables (the cone slacks
  // take absolute steps: their row is M_c x - s_c).
  const int32_t coneAt = dims.nX + bar->barNumIneq, nC = bar->socTotalDim;
  const nnzint* coordStart = bar->precondConeCoordStart;
  std::copy(r, r + dims.nX, q);
  for (nnzint e = 0; e < nnzI; ++e)
    q[bar->precondIneqCols[e]] += W[e] * r[precondSlackPos(ctx, bar->precondIneqRows[e])];
  for (int32_t c = 0; c < nC; ++c)
    for (nnzint p = coordStart[c]; p < coordStart[c + 1]; ++p)
      q[bar->precondConeCols[p]] += bar->barJacVals[bar->precondConeJacPos[p]] * r[coneAt + c];
  for (int32_t j = 0; j < dims.nX; ++j)
    if (bar->precondFixed[j]) q[j] = 0.0;

  const nnzint* lc = bar->precondLColStart;
  const int32_t* lr = bar->precondLRowIdx;
  const double* lv = bar->precondLVals;
  const double* ld = bar->precondLDiag;
  icholSolve(dims.nX, lc, lr, lv, ld, q, 1);
  if (bar->precondEqProject) {
    // z = (L L^T)^-1 q; y = C^-1 A_E z; q = L^-T (L^-1 q - D^T y).
    const int32_t mE = bar->precondNumEq;
    double* half = bar->precondXVec2;
    std::copy(q, q + dims.nX, half);
    icholSolve(dims.nX, lc, lr, lv, ld, q, 2);
    double* y = bar->precondEqVec1;
    std::fill(y, y + mE, 0.0);
    for (nnzint e = 0; e < bar->precondNnzEq; ++e)
      y[bar->precondEqRows[e]] += bar->barJacVals[bar->precondEqJacPos[e]] * q[bar->precondEqCols[e]];
    barrierAWsolveQR(ctx, y);
    const double minusOne = -1.0, one = 1.0;
    const int inc = 1;
    cdgemv(ctx, ULM_BLAS_NOTRANS, &dims.nX, &mE, &minusOne, bar->precondEqDense, &dims.nX, y, &inc, &one, half, &inc);
    std::copy(half, half + dims.nX, q);
  }
  icholSolve(dims.nX, lc, lr, lv, ld, q, 2);
  if (bar->precondEqProject) refineEqualityRows(ctx, q);

  std::copy(q, q + dims.nX, s);
  std::fill(s + dims.nX, s + dims.P, 0.0);
  for (nnzint e = 0; e < nnzI; ++e)
    s[precondSlackPos(ctx, bar->precondIneqRows[e])] += W[e] * q[bar->precondIneqCols[e]];
  for (int32_t c = 0; c < nC; ++c)
    for (nnzint p = coordStart[c]; p < coordStart[c + 1]; ++p)
      s[coneAt + c] += bar->barJacVals[bar->precondConeJacPos[p]] * q[bar->precondConeCols[p]];
}
