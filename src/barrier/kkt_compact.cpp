// Compact right-hand side of the reduced KKT forms and recovery of the full
// solution: the exact inverses of the eliminations of the assembly.
#include <algorithm>
#include <vector>

#include "barrier/barrier_state.h"
#include "barrier/kkt_internal.h"
#include "barrier/kkt_system.h"
#include "linalg/sparse_products.h"

// Folds the eliminated slack rows, and in forms 2 and 3 some dual rows too, into a shorter
// right-hand side, then expands the solved vector back to all primal and dual entries.
// formCompactRHS leaves the right-hand sides of the eliminated dual rows in barKktElimRhs, and
// recoverFullSolution reads them after the solve together with the same barX, barSlackLambda and
// barKktElimDiag. The two must therefore run as a pair, with no other right-hand side formed and
// none of these values changed in between.
void formCompactRHS(UM_context* ctx, const double* r, double* c) {
  BarrierState* bar = ctx->bar;
  const KktDims d = kktDims(ctx);
  const bool aug = bar->barLowMemForm == 1;
  const double* s = ctx->barX;
  // The eliminations are worked out over x and every dual row, which is
  // longer than the compact vector in forms 2 and 3.
  std::vector<double> full(static_cast<size_t>(std::max(d.nx + d.nz, d.dim)), 0.0);
  for (int i = 0; i < d.nx; ++i) full[static_cast<size_t>(i)] = r[i];
  for (int i = 0; i < d.nz; ++i) full[static_cast<size_t>(d.nx + i)] = r[d.np + i];

  // Scaled slack residuals, added to their rows.
  for (int i = 0; i < d.nI; ++i) {
    // The slack equation gives ds = (r + s dy) / lambda, so its constant part s r / lambda moves
    // to the dual row; the augmented system has weight 1 in place of lambda. With s = 3, lambda =
    // 2 and r = 4, the row gains 6.
    const double t = aug ? r[d.nx + i] : r[d.nx + i] / bar->barSlackLambda[i];
    full[static_cast<size_t>(d.nx + d.nE + i)] += s[d.nx + i] * t;
  }
  if (d.nC > 0) {
    std::vector<double> tc(static_cast<size_t>(d.nC));
    if (aug)
      for (int l = 0; l < d.nC; ++l) tc[static_cast<size_t>(l)] = r[d.nx + d.nI + l];
    else
      SOConeMultiplyToP2Inv(ctx, r + d.nx + d.nI, tc.data());
    for (int l = 0; l < d.nC; ++l) full[static_cast<size_t>(d.nx + d.nE + d.nI + l)] += tc[static_cast<size_t>(l)];
  }
  for (int j = 0; j < d.nB; ++j) {
    const int at = d.nx + d.nI + d.nC + j;
    const double t = aug ? r[at] : r[at] / bar->barSlackLambda[d.nI + j];
    full[static_cast<size_t>(d.nx + d.nR + d.nF + j)] += s[at] * t;
  }

  if (d.form == 2) {
    for (int k = 0; k < d.nB; ++k) {
      // Saved before the row is cleared, because the recovery needs it. With Jacobian entry 1,
      // diagonal 4 and row value 0.5, the x row gains 2.
      bar->barKktElimRhs[k] = full[static_cast<size_t>(d.nx + d.nR + d.nF + k)];
      full[static_cast<size_t>(d.nx + d.nR + d.nF + k)] = 0.0;
      const nnzint e = kktBoundXEntry(d, k);
      full[static_cast<size_t>(bar->barJacVarIdx[e])] +=
          bar->barKktElimRhs[k] * bar->barKktElimDiag[k] * bar->barJacVals[e];
    }
  } else if (d.form == 3) {
    std::vector<double> o(static_cast<size_t>(bar->agNumRows), 0.0);
    for (int i = d.nE; i < d.nz; ++i) {
      const double v = full[static_cast<size_t>(d.nx + i)];
      if (bar->agElimRow[i]) {
        bar->barKktElimRhs[i - d.nE] = v;
        o[static_cast<size_t>(bar->agElimPos[i])] = bar->barKktElimDiag[i - d.nE] * v;
      } else {
        // Kept rows store zero, so no value of an earlier right-hand side stays behind.
        bar->barKktElimRhs[i - d.nE] = 0.0;
      }
    }
    std::vector<double> jt(static_cast<size_t>(d.nx), 0.0);
    if (bar->agNumRows > 0)
      multiplyATv_csr64(ctx, 0, 0, d.nx, bar->agNumRows, bar->agNnz, nullptr, bar->agVals, bar->agRowStart,
                        bar->agColIdx, o.data(), jt.data());
    for (int i = 0; i < d.nx; ++i) full[static_cast<size_t>(i)] = jt[static_cast<size_t>(i)] + r[i];
    // Closes the gaps left by eliminated rows. For a kept row agElimPos is the downward shift, so
    // the ascending order reads each entry before a later row's move can land on it.
    for (int i = d.nE; i < d.nz; ++i)
      if (!bar->agElimRow[i]) full[static_cast<size_t>(d.nx + i - bar->agElimPos[i])] = full[static_cast<size_t>(d.nx + i)];
  }
  for (int i = 0; i < d.dim; ++i) c[i] = full[static_cast<size_t>(i)];
  if (d.sparseCone && (d.form == 1 || d.form == 2))
    for (int i = d.dim - 2 * d.nK; i < d.dim; ++i) c[i] = 0.0;
}

// Expands d in place from the compact layout to np primal entries followed by nz dual ones, so d
// needs room for both. First the eliminated dual rows are rebuilt from the x part, then the slacks
// from rSlack, the slack part of the original right-hand side, and the duals. p is working storage
// here; the complete result is in d.
void recoverFullSolution(UM_context* ctx, double* p, const double* rSlack, double* d) {
  BarrierState* bar = ctx->bar;
  const KktDims k = kktDims(ctx);
  const bool aug = bar->barLowMemForm == 1;
  const double* s = ctx->barX;
  const int nx = k.nx;

  if (k.form == 2) {
    for (int b = 0; b < k.nB; ++b) {
      const nnzint e = kktBoundXEntry(k, b);
      const double a = bar->barJacVals[e];
      // Inverse of the form 2 elimination: with entry 1, diagonal 4, saved value 0.5 and an x step
      // of 0.75, the dual is (0.75 - 0.5) * 4 = 1.
      d[nx + k.nR + k.nF + b] = (a * d[bar->barJacVarIdx[e]] - bar->barKktElimRhs[b]) * bar->barKktElimDiag[b];
    }
  } else if (k.form == 3) {
    // Reopens the gaps from the top down, since going upwards would overwrite compact entries not
    // yet moved. It also has to come before the eliminated rows are written into those slots.
    for (int i = k.nz - 1; i >= k.nE; --i)
      if (!bar->agElimRow[i]) d[nx + i] = d[nx + i - bar->agElimPos[i]];
    std::vector<double> y(static_cast<size_t>(bar->agNumRows), 0.0);
    if (bar->agNumRows > 0)
      multiplyAv_csr64(ctx, 0, 0, nx, bar->agNumRows, bar->agNnz, nullptr, bar->agVals, bar->agRowStart,
                       bar->agColIdx, d, y.data());
    for (int i = k.nE; i < k.nz; ++i)
      if (bar->agElimRow[i])
        d[nx + i] = -bar->barKktElimDiag[i - k.nE] *
                    (bar->barKktElimRhs[i - k.nE] - y[static_cast<size_t>(bar->agElimPos[i])]);
  }
  if (k.nS + k.nC == 0) return;

  for (int i = 0; i < nx; ++i) p[i] = d[i];
  for (int i = nx; i < k.np; ++i) p[i] = rSlack[i - nx];
  for (int i = 0; i < k.nI; ++i) p[nx + i] += s[nx + i] * d[nx + k.nE + i];
  for (int l = 0; l < k.nC; ++l) p[nx + k.nI + l] += d[nx + k.nE + k.nI + l];
  for (int j = 0; j < k.nB; ++j) {
    const int at = nx + k.nI + k.nC + j;
    p[at] += s[at] * d[nx + k.nR + k.nF + j];
  }
  // The slack sums above read the duals at their old place, and the primal copy below overwrites
  // that place, so the move belongs between them. It runs backwards because the ranges can
  // overlap: with nx = 2, np = 4 and nz = 3, moving d[2] to d[4] first would lose the last dual.
  for (int q = k.nz - 1; q >= 0; --q) d[k.np + q] = d[nx + q];
  if (aug) {
    for (int i = 0; i < k.np; ++i) d[i] = p[i];
    return;
  }
  for (int i = 0; i < k.nI; ++i) p[nx + i] /= bar->barSlackLambda[i];
  for (int j = 0; j < k.nB; ++j) p[nx + k.nI + k.nC + j] /= bar->barSlackLambda[k.nI + j];
  for (int i = 0; i < nx + k.nI; ++i) d[i] = p[i];
  // Cone blocks take the P2Inv product where the other slacks divide by lambda. The product goes
  // straight to d, so the cone part of p keeps the unmultiplied sum.
  if (k.nC > 0) SOConeMultiplyToP2Inv(ctx, p + nx + k.nI, d + nx + k.nI);
  for (int j = 0; j < k.nB; ++j) d[nx + k.nI + k.nC + j] = p[nx + k.nI + k.nC + j];
}
