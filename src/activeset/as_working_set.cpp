// Working set, violated sets, warm-start bases and step lengths.
#include "activeset/as_working_set.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "core/numeric_constants.h"
#include "core/option_values.h"
#include "core/print.h"
#include "core/sorting.h"
#include "linalg/measures.h"
#include "linalg/sparse_products.h"
#include "activeset/activeset_state.h"

namespace {

// Codes stored in lpBasisStatus, which holds the LP columns first (the n variables, then the
// elastic columns) and the rows from index lpNumCols on.
enum Status { AT_LOWER = 0, AT_UPPER = 1, BASIC = 3 };

// Row i carries elastic LP columns.
bool rowIsElastic(const UM_context* ctx, int i) {
  // Mode 0 gives no elastic rows and mode 2 spares the linear ones; other modes make every row
  // elastic. In mode 2 a row without a constraint index, or a problem without type data, counts as
  // nonlinear and so as elastic.
  const int mode = ctx->as->lpPenaltyMode;
  if (mode == 0) return false;
  if (mode != 2) return true;
  const int32_t con = ctx->as->rowToCon[i];
  const bool linear = con >= 0 && ctx->pre_cTypes != nullptr && ctx->pre_cTypes[con] == 1;
  return !linear;
}

// Summed from the three counters because, in the loops that call this, numWorkingRows is refreshed
// only once the set is complete.
int workingCount(const ActiveSetState* as) { return as->numWorkEq + as->numWorkIneq + as->numWorkBnds; }

// Basis statuses of the current W; returns the nonbasic count.
int32_t basisFromWorkingSet(UM_context* ctx) {
  // With cols columns and R rows, a basis of R entries leaves exactly cols nonbasic. Callers
  // compare the returned count with lpNumCols to see how many nonbasic entries are still wanted.
  ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n;
  const int nE = ctx->pclass.pre_numEqCons;
  const int R = as->asNumRows;
  const int cols = as->lpNumCols;
  int32_t* st = as->lpBasisStatus;
  int32_t count = 0;
  for (int j = 0; j < n; ++j) {
    const int32_t b = as->boundStatus[j];
    st[j] = b == 0 ? BASIC : (b < 0 ? AT_LOWER : AT_UPPER);
    if (b != 0) ++count;
  }
  // Elastic columns start nonbasic at their lower limit, which is how workingset recognises a row
  // that uses no relaxation.
  if (as->lpPenaltyMode != 0)
    for (int j = n; j < cols; ++j) {
      st[j] = AT_LOWER;
      ++count;
    }
  for (int i = 0; i < R; ++i) {
    // Equality rows are nonbasic even when the cap of n kept them out of the working set.
    const bool nonbasic = i < nE || as->workRowPos[i] != 0;
    st[cols + i] = nonbasic ? AT_LOWER : BASIC;
    if (nonbasic) ++count;
  }
  return count;
}

}  // namespace

// Rebuilds the 1-based triplets of the working Jacobian from workRowPos and boundStatus. Rows are
// ordered equalities, inequalities, bounds, so the positions in workRowPos must run without gaps
// from 1 to numWorkEq + numWorkIneq. It must run after any change to either array, or the triplets
// describe the old set.
void updateAwork(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n;
  nnzint k = 0;
  for (nnzint e = 0; e < as->asJacNnzUsed; ++e) {
    const int32_t pos = as->workRowPos[as->asJacRow[e] - 1];
    if (pos == 0) continue;
    as->wJacRows[k] = pos;
    as->wJacVars[k] = as->asJacCol[e];
    as->wJacVals[k] = as->asJacVal[e];
    ++k;
  }
  int32_t bounds = 0;
  const int32_t firstBoundRow = as->numWorkEq + as->numWorkIneq;
  for (int j = 0; j < n; ++j) {
    const int32_t b = as->boundStatus[j];
    if (b == 0) continue;
    ++bounds;
    // Bound rows follow the constraint rows: with 2 equalities and 1 inequality in the set, the
    // first active bound becomes row 4.
    as->wJacRows[k] = firstBoundRow + bounds;
    as->wJacVars[k] = j + 1;
    // The sign makes the row the gradient of the bound's slack: x - lo gives +1 and up - x gives
    // -1.
    as->wJacVals[k] = b < 0 ? 1.0 : -1.0;
    ++k;
  }
  as->numWorkBnds = bounds;
  as->numWorkingRows = firstBoundRow + bounds;
  as->wJacNnz = k;
}

// Derives the working set from the LP step, by basis status in LP mode and by residual alone in QP
// mode. Equalities, inequalities and bounds are taken in that order and capped at n in total, so
// bounds are the first to lose their place. Each entry is compared with its previous state to
// count changes, then the triplets are rebuilt.
int workingset(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n;
  const int nE = ctx->pclass.pre_numEqCons;
  const int nI = as->asNumIneqRows;
  const int cols = as->lpNumCols;
  const int32_t* st = as->lpBasisStatus;
  const double* dLP = as->lpSol;
  const double* x = as->asX;
  const double* c = as->asC;
  const bool qp = as->qpStepMode != 0;
  const double tol = qp ? 1e-4 : 1e-6;

  // At the first crossover minor iteration in vertex mode the existing set is kept as it stands;
  // only the triplets, their counts and the no-change counter are refreshed, and wsChanges keeps
  // its earlier value.
  const bool seeded = ctx->run.inCrossover && as->numCrossoverMinorIters == 0 && as->vertexMode;
  if (!seeded) {
    as->numWorkEq = as->numWorkIneq = as->numWorkBnds = 0;
    as->wsChanges = 0;
    as->numDegenerateEq = as->numDegenerateIneq = as->numDegenerateBnds = 0;
    double* lin = as->lpLinC;
    if (nE + nI > 0) {
      // lin becomes c + J*dLP, the constraints linearised at the end of the LP step;
      // steplengthsToBoundary reads it later as lpLinC.
      multiplyAv(ctx, 1, n, nE + nI, as->asJacNnzUsed, as->asJacVal, as->asJacRow, as->asJacCol, dLP, lin);
      for (int i = 0; i < nE + nI; ++i) lin[i] += c[i];
    }
    const int E = as->lpNumElasticEq;
    int k = 0;
    for (int i = 0; i < nE; ++i) {
      const bool elastic = rowIsElastic(ctx, i);
      bool active;
      if (qp) {
        // The tolerance scales with the constraint value: for c = 50 a residual below 0.005 counts
        // as active.
        active = std::fabs(lin[i]) < tol * std::max(1.0, std::fabs(c[i]));
      } else {
        // An equality has two elastic columns, at n + k and n + E + k. The row is active only if
        // both rest at their lower limit; otherwise the LP satisfied it by relaxing it.
        active = st[cols + i] != BASIC && (!elastic || (st[n + k] == AT_LOWER && st[n + E + k] == AT_LOWER));
      }
      // k numbers elastic rows only and must advance for inactive ones too, or later rows would
      // look up the wrong elastic columns.
      if (elastic) ++k;
      if (active && as->numWorkEq < n) {
        if (as->workRowPos[i] == 0) ++as->wsChanges;
        as->workRowPos[i] = ++as->numWorkEq;
      } else {
        if (as->workRowPos[i] != 0) ++as->wsChanges;
        as->workRowPos[i] = 0;
        // A row that sits at zero but is left out, because it is basic or the set is full, counts
        // as degenerate.
        if (std::fabs(lin[i]) <= 1e-6) ++as->numDegenerateEq;
      }
    }
    k = 0;
    for (int i = nE; i < nE + nI; ++i) {
      const bool elastic = rowIsElastic(ctx, i);
      bool active;
      if (qp) {
        active = std::fabs(lin[i]) < tol * std::max(1.0, std::fabs(c[i]));
      } else {
        // Inequalities have one elastic column each, stored after the 2 * E columns of the
        // equalities.
        active = st[cols + i] == AT_LOWER && (!elastic || st[n + 2 * E + k] == AT_LOWER);
      }
      if (elastic) ++k;
      if (active && as->numWorkEq + as->numWorkIneq < n) {
        if (as->workRowPos[i] == 0) ++as->wsChanges;
        as->workRowPos[i] = as->numWorkEq + ++as->numWorkIneq;
      } else {
        if (as->workRowPos[i] != 0) ++as->wsChanges;
        as->workRowPos[i] = 0;
        if (std::fabs(lin[i]) <= 1e-6) ++as->numDegenerateIneq;
      }
    }

    const double radius = as->lpTrustRadius;
    const double* lo = ctx->pre_xLoBnds;
    const double* up = ctx->pre_xUpBnds;
    int32_t varCount = 0, varChanges = 0;
    for (int j = 0; j < n; ++j) {
      const int32_t kind = ctx->pre_xBndTypes[j];
      const int32_t old = as->boundStatus[j];
      int32_t status = 0;
      if (kind != 0) {
        const bool fixed = kind == 4;
        const bool room = workingCount(as) < n;
        const double rLo = std::fabs(lo[j] - x[j] - dLP[j]) / std::max(1.0, std::fabs(lo[j]));
        const double rUp = std::fabs(up[j] - x[j] - dLP[j]) / std::max(1.0, std::fabs(up[j]));
        // At-lower status may mean the variable's own bound or the edge of the trust box. When the
        // step does not end at the bound, the status is credited to the bound only if the bound
        // lies within the radius. With x = 1, lo = 0 and radius 0.5, the bound is 1 away, so the
        // variable is held by the box and stays out of the set.
        const bool atLo = (rLo < tol && (qp || st[j] == AT_LOWER)) ||
                          (rLo >= tol && !qp && lo[j] - x[j] >= -radius && st[j] == AT_LOWER);
        const bool atUp = (rUp < tol && (qp || st[j] == AT_UPPER)) ||
                          (rUp >= tol && !qp && up[j] - x[j] <= radius && st[j] == AT_UPPER);
        if (atLo && room) {
          // Magnitude 2 marks a fixed variable; the sign alone gives the side.
          status = fixed ? -2 : -1;
        } else if (atUp && room) {
          status = fixed ? 2 : 1;
        } else if (std::fabs(lo[j] - x[j] - dLP[j]) < 1e-6 || std::fabs(up[j] - x[j] - dLP[j]) < 1e-6) {
          ++as->numDegenerateBnds;
        }
        if (status != 0) ++as->numWorkBnds;
      }
      if (status != old) ++as->wsChanges;
      as->boundStatus[j] = status;
      int32_t mark = 0;
      // Records variables that are nonbasic without an active bound, such as those held by the
      // trust box, with -1 for lower and 1 for upper.
      if (status == 0 && !qp) mark = st[j] == AT_LOWER ? -1 : (st[j] == AT_UPPER ? 1 : 0);
      if (mark != as->wsVarWork[j]) ++varChanges;
      if (mark != 0) ++varCount;
      as->wsVarWork[j] = mark;
    }
    as->wsVarCount = varCount;
    as->wsVarChanges = varChanges;
    as->numDegenerate = as->numDegenerateEq + as->numDegenerateIneq + as->numDegenerateBnds;
  }

  updateAwork(ctx);
  // Counts consecutive calls without a change; a single change resets it to zero.
  as->itersWithoutWsChange = as->wsChanges == 0 ? as->itersWithoutWsChange + 1 : 0;
  if (ctx->debug == opt::debug::Problem && as->numWorkingRows > n)
    ulm_printf(ctx, "WARNING: LP solution: numActive = %d > n = %d\n", as->numWorkingRows, n);
  return as->numWorkingRows;
}

// Marks violated rows outside the working set; rows inside it get 0. The sign means different
// things: with tol = 1e-6 and v = -0.01 an equality gets -1, while an inequality, which is
// violated only below zero, gets 1.
void violatedSetCompute(int nE, int nI, const int32_t* workRowPos, int32_t* violated, const double* v, double tol) {
  for (int i = 0; i < nE; ++i)
    violated[i] = workRowPos[i] != 0 ? 0 : (v[i] > tol ? 1 : (v[i] < -tol ? -1 : 0));
  for (int i = nE; i < nE + nI; ++i) violated[i] = (workRowPos[i] == 0 && v[i] < -tol) ? 1 : 0;
}

// Counts the rows outside the working set whose stored mark no longer fits v. An equality that
// jumps from one side to the other counts once.
int32_t violatedSetDiff(UM_context* ctx, const int32_t* violated, const double* v) {
  const ActiveSetState* as = ctx->as;
  const int nE = ctx->pclass.pre_numEqCons;
  const int nI = as->asNumIneqRows;
  const double tol = as->asFeasTol;
  int32_t changes = 0;
  for (int i = 0; i < nE; ++i) {
    if (as->workRowPos[i] != 0) continue;
    const int32_t s = violated[i];
    if ((s == 0 && std::fabs(v[i]) > tol) || (s == -1 && v[i] >= -tol) || (s == 1 && v[i] <= tol)) ++changes;
  }
  for (int i = nE; i < nE + nI; ++i) {
    if (as->workRowPos[i] != 0) continue;
    const int32_t s = violated[i];
    if ((s == 0 && v[i] < -tol) || (s == 1 && v[i] >= -tol)) ++changes;
  }
  return changes;
}

// Guesses a working set from the current point alone, taking equalities, then near-active or
// violated inequalities, then near-active bounds, until n entries are in. Returns the nonbasic
// count of the matching basis. The working Jacobian triplets are not rebuilt here.
int32_t warmStartLP(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n;
  const int nE = ctx->pclass.pre_numEqCons;
  const int R = as->asNumRows;
  const double tol = 1e-4;
  const double* c = as->asC;
  const double* x = as->asX;
  const double* lo = ctx->pre_xLoBnds;
  const double* up = ctx->pre_xUpBnds;
  as->numWorkEq = as->numWorkIneq = as->numWorkBnds = 0;
  std::fill(as->workRowPos, as->workRowPos + R, 0);
  for (int i = 0; i < nE && workingCount(as) < n; ++i) as->workRowPos[i] = ++as->numWorkEq;
  for (int k = 0; k < ctx->pre_m; ++k) {
    const int32_t kind = ctx->pre_cBndTypes[k];
    if (kind == 4 || kind < 1 || kind > 4) continue;
    int r = as->conToRow[k];
    // A two-sided constraint owns rows r and r + 1, and only the side with less slack is a
    // candidate. With slacks 0.3 and 0.00005, row r + 1 enters.
    if (kind == 3 && c[r + 1] < c[r]) ++r;
    if (c[r] <= tol && workingCount(as) < n) as->workRowPos[r] = as->numWorkEq + ++as->numWorkIneq;
  }
  for (int j = 0; j < n; ++j) {
    int32_t status = 0;
    if (workingCount(as) < n) {
      const double dLo = x[j] - lo[j];
      const double dUp = up[j] - x[j];
      switch (ctx->pre_xBndTypes[j]) {
        case 1: status = dLo <= tol ? -1 : 0; break;
        case 2: status = dUp <= tol ? 1 : 0; break;
        case 3:
          // Only the nearer bound is tested, so a narrow interval cannot claim both sides.
          if (dLo <= dUp)
            status = dLo <= tol ? -1 : 0;
          else
            status = dUp <= tol ? 1 : 0;
          break;
        case 4: status = -2; break;
        default: break;
      }
    }
    as->boundStatus[j] = status;
    if (status != 0) ++as->numWorkBnds;
  }
  as->numWorkingRows = workingCount(as);
  return basisFromWorkingSet(ctx);
}

// Completes the basis of the current working set when it has fewer than lpNumCols nonbasic
// entries, by placing further variables on the edge of the trust box. The count can still end
// short if too few variables qualify.
void warmStartBasisCrossover(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n;
  int32_t count = basisFromWorkingSet(ctx);
  if (count >= as->lpNumCols || ctx->pclass.isLP) return;
  std::vector<double> r(static_cast<size_t>(n)), key(static_cast<size_t>(n));
  std::vector<int> order(static_cast<size_t>(n));
  getDualFeas(ctx, n, ctx->pre_m, ctx->pre_nnzJ, ctx->pre_jacIndexCons, ctx->pre_jacIndexVars, ctx->pre_jac,
              ctx->pre_objGrad, ctx->pre_lambda, nullptr, r.data());
  for (int j = 0; j < n; ++j) {
    order[j] = j;
    key[j] = DBL_MAX;
    if (as->boundStatus[j] != 0) continue;
    // The key is the distance along -r at which the variable meets its LP column limit: an upper
    // limit of 0.5 with r = -2 gives 0.25. Variables with r = 0 or an active bound keep DBL_MAX
    // and sort last.
    if (r[j] < 0.0) key[j] = -as->lpColUp[j] / r[j];
    if (r[j] > 0.0) key[j] = -as->lpColLo[j] / r[j];
  }
  quicksort(key.data(), order.data(), 0, n - 1);
  const double* x = as->asX;
  const double radius = as->lpTrustRadius;
  const double range = ctx->bndrange;
  for (int t = 0; t < n && count < as->lpNumCols; ++t) {
    const int j = order[t];
    if (as->boundStatus[j] != 0) continue;
    const double lo = ctx->pre_xLoBnds[j];
    const double up = ctx->pre_xUpBnds[j];
    // Only variables whose real bound lies beyond the radius qualify, so the limit they are placed
    // on is the box. A closer bound would later be read by workingset as active.
    if (r[j] < 0.0 && (up + 1e-8 - x[j] > radius || (ctx->pclass.isLP && up < range))) {
      as->lpBasisStatus[j] = AT_UPPER;
      ++count;
    } else if (r[j] > 0.0 && (lo + 1e-8 - x[j] < -radius || (ctx->pclass.isLP && lo > -range))) {
      as->lpBasisStatus[j] = AT_LOWER;
      ++count;
    }
  }
}

void warmStartBasis(int count, int32_t* status, const int32_t* flag, const double* v, const double* lo,
                    const double* up, int type) {
  // Type 1 only moves nonbasic entries to the side given by the sign of v; which entries are basic
  // does not change, and v = 0 keeps its side.
  if (type == 1) {
    for (int j = 0; j < count; ++j) {
      if (flag[j] != 0 || status[j] == BASIC) continue;
      if (v[j] < 0.0) status[j] = AT_UPPER;
      if (v[j] > 0.0) status[j] = AT_LOWER;
    }
    return;
  }
  // Other types choose anew which unflagged entries are nonbasic but keep their number, so the
  // basis size holds. With two nonbasic among keys 0.25, 4 and 1, the first and third become
  // nonbasic and the second basic.
  std::vector<double> key;
  std::vector<int> idx;
  int nonbasic = 0;
  for (int j = 0; j < count; ++j) {
    if (flag[j] != 0) continue;
    if (status[j] != BASIC) ++nonbasic;
    double k = DBL_MAX;
    if (v[j] < 0.0) k = -up[j] / v[j];
    if (v[j] > 0.0) k = -lo[j] / v[j];
    key.push_back(k);
    idx.push_back(j);
  }
  if (!idx.empty()) quicksort(key.data(), idx.data(), 0, static_cast<int>(idx.size()) - 1);
  for (size_t t = 0; t < idx.size(); ++t) {
    const int j = idx[t];
    status[j] = static_cast<int>(t) < nonbasic ? (v[j] < 0.0 ? AT_UPPER : AT_LOWER) : BASIC;
  }
}

// Fills stepLengths with one ratio per row and then per variable, and sorts them with
// stepSortIndex carrying the original index. addActivities depends on both arrays. It also stores
// the constraints linearised at normalStep + eqpStep in linCWork.
void steplengthsToBoundary(UM_context* ctx, const double* base, const double* p, double s) {
  ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n;
  const int R = as->asNumRows;
  if (R > 0) {
    std::vector<double> d(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) d[j] = as->normalStep[j] + as->eqpStep[j];
    multiplyAv(ctx, 1, n, R, as->asJacNnzUsed, as->asJacVal, as->asJacRow, as->asJacCol, d.data(), as->linCWork);
    for (int i = 0; i < R; ++i) as->linCWork[i] += as->asC[i];
  }
  const double alpha = as->cauchyAlpha;
  // For alpha up to 1, a * c - alpha * lpLinC is minus the blend (1 - alpha) * c + alpha * lpLinC,
  // the linearised constraint at alpha times the LP step. At alpha = 0.25 the weights are 0.75 and
  // 0.25. Beyond 1 the cap at zero drops the c term.
  const double a = std::min(0.0, alpha - 1.0);
  std::vector<double> q(static_cast<size_t>(R));
  if (R > 0) multiplyAv(ctx, 1, n, R, as->asJacNnzUsed, as->asJacVal, as->asJacRow, as->asJacCol, p, q.data());
  double* t = as->stepLengths;
  for (int i = 0; i < R; ++i)
    t[i] = q[i] >= 3.0 * kMachineEpsilon ? (a * as->asC[i] - alpha * as->lpLinC[i]) / q[i] : 1.0;
  const double range = ctx->bndrange;
  for (int j = 0; j < n; ++j) {
    const double lo = ctx->pre_xLoBnds[j];
    const double up = ctx->pre_xUpBnds[j];
    const double from = as->asX[j] + s * base[j];
    // 1.0, the full step, stands when no finite bound lies in the direction of p. From 1 with p =
    // 4 and an upper bound of 3, the ratio is 0.5.
    double tj = 1.0;
    if (up < range && p[j] > kMachineEpsilon) tj = (up - from) / p[j];
    if (lo > -range && p[j] < -kMachineEpsilon) tj = std::min(tj, (lo - from) / p[j]);
    t[R + j] = tj;
  }
  for (int e = 0; e < R + n; ++e) as->stepSortIndex[e] = e;
  if (R + n > 0) quicksort(t, as->stepSortIndex, 0, R + n - 1);
}

// Adds the constraints and bounds met before step alpha, nearest first, until the set holds n
// entries. It needs the sorted arrays of steplengthsToBoundary for the same p, and updateAwork
// must follow before the triplets match the set.
void addActivities(UM_context* ctx, double alpha, const double* p) {
  ActiveSetState* as = ctx->as;
  const int n = ctx->pre_n;
  const int R = as->asNumRows;
  const int nE = ctx->pclass.pre_numEqCons;
  for (int t = 0; t < R + n && as->numWorkingRows < n && as->stepLengths[t] < alpha; ++t) {
    const int e = as->stepSortIndex[t];
    if (e < R) {
      if (as->workRowPos[e] != 0 || as->violatedSet[e] != 0) continue;
      // The new row takes the position after the working rows with smaller index, and later ones
      // shift up by one, so equalities stay ahead of inequalities. With rows 0 and 3 at positions
      // 1 and 2, adding row 2 gives it position 2 and moves row 3 to 3.
      int32_t pos = 1;
      for (int i = 0; i < e; ++i)
        if (as->workRowPos[i] != 0) ++pos;
      for (int i = e + 1; i < R; ++i)
        if (as->workRowPos[i] != 0) ++as->workRowPos[i];
      as->workRowPos[e] = pos;
      if (e < nE)
        ++as->numWorkEq;
      else
        ++as->numWorkIneq;
    } else {
      const int j = e - R;
      if (as->boundStatus[j] != 0) continue;
      const int32_t kind = ctx->pre_xBndTypes[j];
      int32_t status;
      if (kind == 3 || kind == 4)
        status = p[j] > 0.0 ? 1 : -1;
      else if (kind == 1)
        status = -1;
      else if (kind == 2)
        status = 1;
      else
        continue;
      if (kind == 4) status *= 2;
      as->boundStatus[j] = status;
      ++as->numWorkBnds;
    }
    ++as->numWorkingRows;
    ++as->wsChanges;
  }
}
