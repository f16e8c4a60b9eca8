/*
 * Turns rows of a solved LP's simplex tableau into mixed-integer rounding cuts, and later moves
 * prepared cuts into a node's pool. simplexPostprocessLp_GGMI picks the basic integer columns with
 * fractional values; each of their rows is rounded, freed of slacks, stripped of tiny entries,
 * mapped to the variables as given and stored in the context's gomoryCut buffers. The callbacks
 * read such buffers from the node context, so preparation has to come first; there isCutSafe
 * screens each cut at the node's point. The interior-point preparation reuses the rounding and
 * stripping steps and fills the same buffers.
 */
#include "cuts/gomory_cuts.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/alloc.h"
#include "core/numeric_constants.h"
#include "core/print.h"
#include "cuts/cut_separation.h"
#include "cuts/separators.h"

namespace {

constexpr double kEps = kMachineEpsilon;
constexpr double kFracTol = 0.01;

// Types other than 1 and 2 are rounded as continuous, among them the 0 given to columns without an
// original variable.
bool isIntegerType(int32_t t) { return t == 1 || t == 2; }

// Both neighbouring integers must be more than 0.01 away: 2.5 qualifies, 2.005 and 2.995 do not.
bool isFractional(double v) { return v - std::floor(v) > kFracTol && std::ceil(v) - v > kFracTol; }

// Presolved index -> variable as given (identity without presolve).
std::vector<int> preToAppMap(const UM_context* ctx, int N) {
  // A column that no given variable maps to keeps -1; callers must test for it before indexing.
  std::vector<int> map(static_cast<size_t>(N), -1);
  if (ctx->xAppToPre == nullptr) {
    for (int j = 0; j < N && j < ctx->n; ++j) map[j] = j;
    return map;
  }
  for (int i = 0; i < ctx->n; ++i) {
    const int p = ctx->xAppToPre[i];
    if (p >= 0 && p < N) map[p] = i;
  }
  return map;
}

}  // namespace

// Variables that presolve removed (negative map entry) get 0, so app must have room for all ctx->n
// entries.
void preToApp_GGMI(UM_context* ctx, const double* pre, double* app) {
  for (int i = 0; i < ctx->n; ++i) app[i] = 0.0;
  if (ctx->xAppToPre == nullptr) {
    for (int i = 0; i < ctx->n; ++i) app[i] = pre[i];
    return;
  }
  for (int i = 0; i < ctx->n; ++i)
    if (ctx->xAppToPre[i] >= 0) app[i] = pre[ctx->xAppToPre[i]];
}

// Example: d_i = -1e-9 with upper bound 100 is dropped and raises rhs by 1e-7, which only weakens
// the cut.
int sparsify_GGMI(UM_context* ctx, int N, double* d, double* rhs, const double* xLo, const double* xUp) {
  const double B = ctx->bndrange;
  for (int i = 0; i < N; ++i) {
    const double a = std::fabs(d[i]);
    // Entries of magnitude kEps or less stay in d; isCutSafe and addPreparedCuts pass over them by
    // the same threshold.
    if (!(a > kEps && a < 1e-8)) continue;
    // The dropped term d_i x_i is bounded below by d_i times a finite bound;
    // that bound moves into the rhs so that the cut stays valid.
    if (d[i] < 0.0 && xUp[i] < B) {
      *rhs -= d[i] * xUp[i];
      d[i] = 0.0;
    } else if (d[i] > 0.0 && xLo[i] > -B) {
      *rhs -= d[i] * xLo[i];
      d[i] = 0.0;
    } else {
      // The bound on the needed side is infinite. Earlier entries may already have changed d and
      // rhs, so the caller must discard both.
      return 1;
    }
  }
  return 0;
}

// Example with two integer columns at lower bound 0, alpha = (1, -0.3) and beta = 2.4: f0 = 0.4, c
// = (-0.4, 0) and rhs = -3 * 0.4 = -1.2, which says x1 >= 3.
int gomoryRoundRow(double bndrange, int N, int M, const int32_t* types, const double* xLo, const double* xUp,
                   double* alpha, double beta, double* c, double* d, double* rhs) {
  const double B = bndrange;
  std::vector<char> mark(static_cast<size_t>(N), 0);
  for (int i = 0; i < N; ++i) {
    // A column the row does not hold needs no finite bound: a free basic
    // column elsewhere in the basis must not void every row's cut.
    if (xLo[i] == 0.0 || alpha[i] == 0.0) continue;
    // Substitutes x = lower + x' with x' >= 0, because the rounding holds only for nonnegative
    // columns. A lower bound of 0 needs no shift and leaves mark at 0.
    if (xLo[i] > -B) {
      beta -= alpha[i] * xLo[i];
      mark[i] = 1;
    } else if (xUp[i] < B) {
      // Substitutes x = upper - x', which flips the sign of the column's coefficient; mark 2 has
      // the flip undone below.
      beta -= alpha[i] * xUp[i];
      alpha[i] = -alpha[i];
      mark[i] = 2;
    } else {
      return 1;
    }
  }
  // Taken only after all the shifts, since they change beta. With an integral beta, f0 is 0 and
  // the cut becomes trivial.
  const double f0 = beta - std::floor(beta);
  bool anyInteger = false;
  for (int j = 0; j < N + M; ++j) {
    // The rounded row reads "sum >= f0 * ceil(beta)"; c and r hold its negative to give the "<="
    // form. Slack columns, j >= N, count as continuous, and the test on N also keeps types[j] in
    // range.
    if (j >= N || !isIntegerType(types[j])) {
      c[j] = -std::max(alpha[j], 0.0);
    } else {
      anyInteger = true;
      const double fj = alpha[j] - std::floor(alpha[j]);
      c[j] = -(std::min(fj, f0) + std::floor(alpha[j]) * f0);
    }
  }
  if (!anyInteger) return 1;
  double r = -std::ceil(beta) * f0;
  // Returns from x' to x: c (x - lower) <= r moves c * lower to the right, and c (upper - x) <= r
  // negates the coefficient and takes c * upper off.
  for (int i = 0; i < N; ++i) {
    if (mark[i] == 1) {
      d[i] = c[i];
      r += c[i] * xLo[i];
    } else if (mark[i] == 2) {
      d[i] = -c[i];
      r -= c[i] * xUp[i];
    } else {
      d[i] = c[i];
    }
  }
  *rhs = r;
  return 0;
}

int generateCutPre_GGMI(UM_context* ctx, const double* alphaIn, int N, int M, const int32_t* types, const double* xLo,
                        const double* xUp, double beta, double* d, double* rhs, ulmClp_Simplex* lp, int numEqCons) {
  const double B = ctx->bndrange;
  // gomoryRoundRow overwrites its row, so it works on a copy and the caller's row survives.
  std::vector<double> alpha(alphaIn, alphaIn + N + M);
  std::vector<double> c(static_cast<size_t>(N + M), 0.0);
  double r = 0.0;
  if (gomoryRoundRow(B, N, M, types, xLo, xUp, alpha.data(), beta, c.data(), d, &r) != 0) return 1;
  // Slack substitution: s_r = a_r.x - L_r.
  const double* rowLo = ulmClp_getRowLower(lp);
  const double* rowUp = ulmClp_getRowUpper(lp);
  const int* starts = ulmClp_getVectorStarts(lp);
  const int* lengths = ulmClp_getVectorLengths(lp);
  const int* rowsOf = ulmClp_getIndices(lp);
  const double* elements = ulmClp_getElements(lp);
  // Equality rows are left out here and in the loop below: their slack is zero at every feasible
  // point.
  for (int row = numEqCons; row < M; ++row) {
    const double cr = c[N + row];
    if (cr == 0.0) continue;
    if (rowLo[row] > -B) {
      // The term c_r (a_r.x - L_r) sends its constant to the right-hand side; its a_r.x part is
      // added to d below, column by column as the matrix is stored.
      r += cr * rowLo[row];
    } else if (rowUp[row] < B) {
      ulm_printf(ctx, "<= constraint in active set LP!!");
    }
  }
  for (int j = 0; j < N; ++j) {
    for (int k = starts[j]; k < starts[j] + lengths[j]; ++k) {
      const int row = rowsOf[k];
      if (row < numEqCons) continue;
      d[j] += elements[k] * c[N + row];
    }
  }
  *rhs = r;
  return 0;
}

int simplexPostprocessLp_GGMI(UM_context* ctx, ulmClp_Simplex* lp, int numEqCons) {
  if (ctx->pclass.isLP == 0 || ctx->act_lpsolver != opt::act_lpsolver::Internal || lp == nullptr ||
      ulmClp_status(lp) != 0)
    return 2;
  const int N = ulmClp_getNumCols(lp), M = ulmClp_getNumRows(lp);
  std::vector<int> basics(static_cast<size_t>(M), -1);
  if (M > 0 && ulmClp_getBasics(lp, basics.data()) != 1) return 2;
  const double* xs = ulmClp_getColSolution(lp);
  const double* act = ulmClp_getRowActivity(lp);
  const double* rowLo = ulmClp_getRowLower(lp);
  std::vector<double> values(static_cast<size_t>(N + M), 0.0);
  for (int j = 0; j < N; ++j) values[j] = xs[j];
  // Slack values follow the same convention s_r = a_r.x - L_r that generateCutPre_GGMI
  // substitutes, so both must change together.
  for (int r = 0; r < M; ++r) values[N + r] = act[r] - rowLo[r];
  if (ctx->pre_xScaleFactors != nullptr || ctx->pre_xScaleCenters != nullptr) return -1;

  const std::vector<int> app = preToAppMap(ctx, N);
  const int32_t* typesGiven = ctx->xTypesOrig != nullptr ? ctx->xTypesOrig : ctx->xTypes;
  std::vector<int32_t> types(static_cast<size_t>(N), 0);
  for (int j = 0; j < N; ++j) types[j] = app[j] >= 0 && typesGiven != nullptr ? typesGiven[app[j]] : 0;
  const double* xLo = ctx->pre_xLoBnds != nullptr ? ctx->pre_xLoBnds : ulmClp_getColLower(lp);
  const double* xUp = ctx->pre_xUpBnds != nullptr ? ctx->pre_xUpBnds : ulmClp_getColUpper(lp);

  int candidates = 0;
  for (int j = 0; j < N; ++j)
    if (isIntegerType(types[j]) && isFractional(values[j])) ++candidates;
  if (candidates == 0) return -1;

  const int n = ctx->n;
  // One slot per candidate is enough, since a column is basic in at most one row and the loop
  // below applies the same test.
  ulm_malloc_double(ctx, &ctx->gomoryCutRhs, static_cast<uint64_t>(candidates));
  ulm_malloc_double(ctx, &ctx->gomoryCutCoefs, static_cast<uint64_t>(candidates) * static_cast<uint64_t>(n));
  ctx->gomoryCutCount = 0;
  std::vector<double> z(static_cast<size_t>(N + M)), d(static_cast<size_t>(N));
  for (int w = 0; w < M; ++w) {
    const int col = basics[w];
    if (col < 0 || col >= N || !isIntegerType(types[col]) || !isFractional(values[col])) continue;
    if (ulmClp_getBInvARow(lp, w, z.data(), z.data() + N) != 1) continue;
    double beta = 0.0;
    // Row r reads a_r.x - s_r = L_r, so its slack enters with -1 and the engine's slack part has
    // to change sign.
    for (int r = 0; r < M; ++r) z[N + r] = -z[N + r];
    // The row's value is computed from the solution itself, nonbasic columns at nonzero bounds
    // included.
    for (int j = 0; j < N + M; ++j) beta += z[j] * values[j];
    double rhs = 0.0;
    if (generateCutPre_GGMI(ctx, z.data(), N, M, types.data(), xLo, xUp, beta, d.data(), &rhs, lp, numEqCons) != 0)
      continue;
    if (sparsify_GGMI(ctx, N, d.data(), &rhs, xLo, xUp) != 0) continue;
    // The count moves only after a cut is complete, so a rejected row leaves no gap in the
    // buffers.
    const int k = ctx->gomoryCutCount;
    preToApp_GGMI(ctx, d.data(), ctx->gomoryCutCoefs + static_cast<int64_t>(k) * n);
    ctx->gomoryCutRhs[k] = rhs;
    ctx->gomoryCutCount = k + 1;
  }
  return 0;
}

int simplexPostprocess_GGMI(UM_context* ctx, void* lpModel, int numEqCons) {
  return simplexPostprocessLp_GGMI(ctx, static_cast<ulmClp_Simplex*>(lpModel), numEqCons);
}

// nz is set even when the cut is rejected. From level 2 on, an all-zero vector fails too, as 0 >=
// 1e6 * 0 holds.
int isCutSafe(int n, const double* coefs, const double* x, int* nz, int level, double rhs, double tol) {
  int count = 0;
  double v = 0.0;
  double amax = n > 0 ? std::fabs(coefs[0]) : 0.0;
  for (int j = 0; j < n; ++j) {
    const double a = std::fabs(coefs[j]);
    if (!(a > kEps)) continue;
    ++count;
    v += coefs[j] * x[j];
    amax = std::max(amax, a);
  }
  // The smallest magnitude among the nonzeros, starting from the largest.
  double amin = amax;
  for (int j = 0; j < n; ++j) {
    const double a = std::fabs(coefs[j]);
    if (a > kEps) amin = std::min(amin, a);
  }
  *nz = count;
  // The violation must exceed tol relative to the right-hand side: rhs = 200 with tol = 1e-6 asks
  // for more than 2e-4.
  if (level >= 1 && std::max(1.0, std::fabs(rhs)) * tol >= v - rhs) return 0;
  if (level >= 2 && amax >= 1e6 * amin) return 0;
  // With n = 30 the limit is 10.5, so 10 nonzeros pass and 11 do not; below 10 variables density
  // is ignored.
  if (level >= 3 && n >= 10 && count > 0.35 * n) return 0;
  return 1;
}

int addPreparedCuts(UM_context* nodeCtx, MinlpCutPoolType* pool, int count, const double* rhs, const double* coefs,
                    int family) {
  const int n = nodeCtx->n;
  std::vector<int> idx;
  std::vector<double> val;
  int added = 0;
  for (int k = 0; k < count; ++k) {
    // Widened to 64 bits because k * n can overflow an int.
    const double* a = coefs + static_cast<int64_t>(k) * n;
    int nz = 0;
    if (isCutSafe(n, a, nodeCtx->x, &nz, 3, rhs[k], nodeCtx->feastolabs) == 0) continue;
    idx.clear();
    val.clear();
    for (int j = 0; j < n; ++j) {
      if (!(std::fabs(a[j]) > kEps)) continue;
      idx.push_back(j);
      val.push_back(a[j]);
    }
    int i = -1;
    // Supplies the index i that the following calls need, so it has to come first.
    poolAddCutOne(pool, &i);
    poolSetCutScope(pool, i, ULM_CUT_GLOBAL);
    poolSetCutFamily(pool, i, family);
    // -DBL_MAX leaves the cut without a lower side.
    poolAddCutLinStructOne(pool, static_cast<int>(idx.size()), i, idx.data(), val.data(), -DBL_MAX, rhs[k]);
    ++added;
  }
  return added;
}

void UM_cuts_callback_GGMI(UM_context* ctx, UM_context* nodeCtx, MinlpCutPoolType* pool) {
  const int added =
      addPreparedCuts(nodeCtx, pool, nodeCtx->gomoryCutCount, nodeCtx->gomoryCutRhs, nodeCtx->gomoryCutCoefs,
                      ULM_CUT_GOMORY);
  // The pool work is done before this update, so a shared mutex is held just for two counters. The
  // call counts even when no cut was added.
  separationUpdate(ctx, nodeCtx, [&](MinlpSeparationDataType* rec) {
    ++rec[ULM_SEP_GOMORY].calls;
    rec[ULM_SEP_GOMORY].treeCuts += added;
  });
  // Replaces the preparation's return code, which prepareInteriorNodeCuts stores in this same
  // field.
  nodeCtx->run.gomoryCutsTaken = 1;
}

// Takes the same path as the Gomory callback, with its own buffers, family, record and flag.
void UM_cuts_callback_LiftProjectF(UM_context* ctx, UM_context* nodeCtx, MinlpCutPoolType* pool) {
  const int added = addPreparedCuts(nodeCtx, pool, nodeCtx->liftProjectCutCount, nodeCtx->liftProjectCutRhs,
                                    nodeCtx->liftProjectCutCoefs, ULM_CUT_LIFTPROJECT);
  separationUpdate(ctx, nodeCtx, [&](MinlpSeparationDataType* rec) {
    ++rec[ULM_SEP_LIFTPROJECT].calls;
    rec[ULM_SEP_LIFTPROJECT].treeCuts += added;
  });
  nodeCtx->run.liftProjectCutsTaken = 1;
}
