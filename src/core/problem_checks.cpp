/*
 * Validates a problem's patterns and bounds, classifies its constraints, and settles the
 * honour-bounds rule and the start point. The checks stop at the first error, print it through
 * ulm_printf and return its code. Index ranges must be checked before checkForDuplicateEntries,
 * which uses the indices as array positions. The bound kinds from setConstraintBndType are what
 * getRangeConsInfo counts. checkProblemDefinition does more than check: for a mixed-integer
 * problem it rewrites bounds and types in the context.
 */
#include "core/problem_checks.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/alloc.h"
#include "core/array_utils.h"
#include "core/print.h"

namespace {

void printCrossedBounds(UM_context* ctx, const char* what, const char* label, const char* symbol, int index,
                        double lo, double up) {
  ulm_printf(ctx, "ERROR: Infeasible %s bound specified.\n", what);
  ulm_printf(ctx, "       %s: %s[%d]\n", label, symbol, index);
  ulm_printf(ctx, "       upper bound = %24.14e is less than\n", up);
  ulm_printf(ctx, "       lower bound = %24.14e\n", lo);
}

// Integral bounds this far from zero are left alone.
constexpr double kIntegralBoundLimit = 1e9;

// Inclusive at both ends. A bound of 2.5 is a candidate for rounding, while 1e20 or an infinity is
// not.
bool withinIntegralLimit(double v) { return v >= -kIntegralBoundLimit && v <= kIntegralBoundLimit; }

}  // namespace

// The comparisons are strict, so a bound exactly at the limit counts as infinite: with limit 1e20,
// the pair 0 and 1e20 is ULM_BND_LOWER. The tolerance test comes last because it makes sense for
// two finite bounds alone.
int32_t boundKind(double lo, double up, double limit) {
  const bool hasLo = lo > -limit;
  const bool hasUp = up < limit;
  if (!hasLo && !hasUp) return ULM_BND_FREE;
  if (hasLo && !hasUp) return ULM_BND_LOWER;
  if (!hasLo) return ULM_BND_UPPER;
  return equalFloats(lo, up, ULM_EQUAL_BOUNDS_TOL) != 0 ? ULM_BND_EQUAL : ULM_BND_RANGED;
}

int checkSparseJacobianRange(UM_context* ctx, int n, int m, nnzint nnz, const int* jacIndexCons,
                             const int* jacIndexVars) {
  for (nnzint k = 0; k < nnz; ++k) {
    // The variable is tested first, so an entry with both indices bad is reported by its variable.
    if (jacIndexVars[k] < 0 || jacIndexVars[k] >= n) {
      ulm_printf(ctx, "ERROR: Illegal value for Jacobian index.\n");
      ulm_printf(ctx, "       jacIndexVars[%lld] = %d is out of range.\n", static_cast<long long>(k), jacIndexVars[k]);
      return UM_RC_BAD_JAC_INDEX;
    }
    if (jacIndexCons[k] < 0 || jacIndexCons[k] >= m) {
      ulm_printf(ctx, "ERROR: Illegal value for Jacobian index.\n");
      ulm_printf(ctx, "       jacIndexCons[%lld] = %d is out of range.\n", static_cast<long long>(k), jacIndexCons[k]);
      return UM_RC_BAD_JAC_INDEX;
    }
  }
  return 0;
}

int checkSparseHessianRange(UM_context* ctx, int n, nnzint nnz, const int* rows, const int* cols) {
  for (nnzint k = 0; k < nnz; ++k) {
    const long long at = static_cast<long long>(k);
    if (rows[k] < 0 || rows[k] >= n) {
      ulm_printf(ctx, "ERROR: Illegal value for Hessian index.\n");
      ulm_printf(ctx, "       hessIndexRows[%lld] = %d is out of range.\n", at, rows[k]);
      return UM_RC_BAD_HESS_INDEX;
    }
    if (cols[k] < 0 || cols[k] >= n) {
      ulm_printf(ctx, "ERROR: Illegal value for Hessian index.\n");
      ulm_printf(ctx, "       hessIndexCols[%lld] = %d is out of range.\n", at, cols[k]);
      return UM_RC_BAD_HESS_INDEX;
    }
    // Diagonal entries pass. Row 1 with column 3 is accepted, row 3 with column 1 is rejected.
    if (cols[k] < rows[k]) {
      ulm_printf(ctx, "ERROR: Illegal value for Hessian index.\n");
      ulm_printf(ctx, "       hessIndexCols,Rows[%lld] = (%d,%d) is in the lower triangle.\n", at, cols[k], rows[k]);
      return UM_RC_BAD_HESS_INDEX;
    }
  }
  return 0;
}

// Groups the columns by row in work, then scans each row with one mark per column. For rows {1, 0,
// 1} and columns {2, 0, 2}, starts becomes {0, 1, 3} and work {0, 2, 2}; row 1 meets column 2
// twice, so the pair (1, 2) is reported. Time grows with nnz plus the dimensions, and the input
// arrays stay unchanged.
int checkForDuplicateEntries(UM_context* ctx, int nCols, int nRows, nnzint nnz, const int* rowIdx, const int* colIdx,
                             int* work, int* outRow, int* outCol) {
  *outRow = -1;
  *outCol = -1;
  if (nnz <= 0 || nRows <= 0) return 0;
  nnzint* starts = nullptr;
  int* marks = nullptr;
  // Declared ahead of the allocations, so both blocks are given back on each later return and also
  // when an allocation throws.
  struct Release {
    nnzint** s;
    int** m;
    ~Release() {
      ulm_free_nnzint(s);
      ulm_free_int(m);
    }
  } release{&starts, &marks};
  // The code below counts in starts and tests marks without clearing them first, so it relies on
  // zeroed blocks from these calls.
  ulm_malloc_nnzint(ctx, &starts, static_cast<uint64_t>(nRows) + 1);
  ulm_malloc_int(ctx, &marks, static_cast<uint64_t>(std::max(nCols, nRows)));

  // Stable bucket sort of the column indices by row.
  for (nnzint k = 0; k < nnz; ++k) ++starts[rowIdx[k] + 1];
  for (int r = 0; r < nRows; ++r) starts[r + 1] += starts[r];
  // A moving copy of the row starts, since starts itself is needed unchanged as the row limits in
  // the scan.
  std::vector<nnzint> next(starts, starts + nRows);
  for (nnzint k = 0; k < nnz; ++k) work[next[rowIdx[k]]++] = colIdx[k];

  for (int r = 0; r < nRows; ++r) {
    int repeated = -1;
    for (nnzint k = starts[r]; k < starts[r + 1]; ++k) {
      if (marks[work[k]] != 0) {
        repeated = work[k];
        break;
      }
      marks[work[k]] = 1;
    }
    // Clearing by the row's own entries leaves marks all zero for the next row without a pass over
    // all columns.
    for (nnzint k = starts[r]; k < starts[r + 1]; ++k) marks[work[k]] = 0;
    if (repeated >= 0) {
      *outRow = r;
      *outCol = repeated;
      return -1;
    }
  }
  return 0;
}

int checkVariableBounds(UM_context* ctx) {
  for (int j = 0; j < ctx->n; ++j) {
    // Equal bounds pass, as they fix the variable.
    if (ctx->xLoBnds[j] > ctx->xUpBnds[j]) {
      printCrossedBounds(ctx, "variable", "Variable", "x", j, ctx->xLoBnds[j], ctx->xUpBnds[j]);
      return UM_RC_INFEAS_VAR_BOUNDS;
    }
  }
  return 0;
}

// The crossed-bounds tests run on the bounds as given, before rounding. Rounding then comes before
// the type pass, which compares the rounded bounds with 0 and 1.
int checkProblemDefinition(UM_context* ctx, int isMip) {
  const int n = ctx->n;
  const int m = ctx->m;
  const int rc = checkVariableBounds(ctx);
  if (rc != 0) return rc;
  for (int i = 0; i < m; ++i) {
    if (ctx->cLoBnds[i] > ctx->cUpBnds[i]) {
      printCrossedBounds(ctx, "constraint", "Constraint", "c", i, ctx->cLoBnds[i], ctx->cUpBnds[i]);
      return UM_RC_INFEAS_CON_BOUNDS;
    }
  }
  if (isMip == 0 || ctx->xTypes == nullptr) return 0;

  for (int j = 0; j < n; ++j) {
    if (ctx->xTypes[j] == 0) continue;
    // References into the context, so the rounding below changes the problem itself: bounds 0.5
    // and 3.7 become 1 and 3.
    double& lo = ctx->xLoBnds[j];
    double& up = ctx->xUpBnds[j];
    if (withinIntegralLimit(lo) && lo != std::floor(lo)) {
      ulm_printf(ctx, "WARNING: Variable x[%d] lower bound is not an integer.\n", j);
      ulm_printf(ctx, "         Tightening from %24.16e to %24.16e\n", lo, std::ceil(lo));
      lo = std::ceil(lo);
    }
    if (withinIntegralLimit(up) && up != std::floor(up)) {
      ulm_printf(ctx, "WARNING: Variable x[%d] upper bound is not an integer.\n", j);
      ulm_printf(ctx, "         Tightening from %24.16e to %24.16e\n", up, std::floor(up));
      up = std::floor(up);
    }
  }
  auto zeroOrOne = [](double v) { return v == 0.0 || v == 1.0; };
  for (int j = 0; j < n; ++j) {
    const double lo = ctx->xLoBnds[j];
    const double up = ctx->xUpBnds[j];
    // Type 2 needs each bound to be 0 or 1, so a binary fixed at 1 stays binary, while one with
    // upper bound 5 becomes type 1. The other way round, an integer with bounds -0.5 and 1.4 has
    // been rounded to 0 and 1 and becomes type 2.
    if (ctx->xTypes[j] == 2 && (!zeroOrOne(lo) || !zeroOrOne(up))) {
      ulm_printf(ctx, "WARNING: Variable x[%d] passed with the wrong type.\n", j);
      ulm_printf(ctx, "         Changing from ULM_VARTYPE_BINARY to ULM_VARTYPE_INTEGER\n");
      ctx->xTypes[j] = 1;
    } else if (ctx->xTypes[j] == 1 && lo == 0.0 && up == 1.0) {
      ctx->xTypes[j] = 2;
    }
  }
  return 0;
}

void setConstraintBndType(UM_context* ctx, int n, int m, const double* xLo, const double* xUp, const double* cLo,
                          const double* cUp, int32_t* cBndTypes, int32_t* xBndTypes) {
  const double limit = ctx->bndrange;
  for (int i = 0; i < m; ++i) cBndTypes[i] = boundKind(cLo[i], cUp[i], limit);
  for (int j = 0; j < n; ++j) xBndTypes[j] = boundKind(xLo[j], xUp[j], limit);
}

void getRangeConsInfo(UM_context* /*ctx*/, int m, const int32_t* cBndTypes, nnzint nnzJ, const int* /*jacIndexVars*/,
                      const int* jacIndexCons, int32_t* numRanged, nnzint* rangedNnz) {
  int32_t ranged = 0;
  for (int i = 0; i < m; ++i)
    if (cBndTypes[i] == ULM_BND_RANGED) ++ranged;
  nnzint nnz = 0;
  // The Jacobian is scanned only when there is a ranged row to find; without a pattern the nonzero
  // count is 0.
  if (ranged > 0 && jacIndexCons != nullptr)
    for (nnzint k = 0; k < nnzJ; ++k)
      if (cBndTypes[jacIndexCons[k]] == ULM_BND_RANGED) ++nnz;
  *numRanged = ranged;
  *rangedNnz = nnz;
}

int32_t getNumLinearCons(UM_context* /*ctx*/, int m, const int32_t* cTypes) {
  int32_t count = 0;
  for (int i = 0; i < m; ++i)
    if (cTypes[i] == 1) ++count;
  return count;
}

void setHonorBnds(UM_context* ctx) {
  int32_t rule = ctx->honorbnds;
  if (rule < opt::honorbnds::Auto || rule > opt::honorbnds::Initpt) rule = 0;
  // Without per-variable requests the array is rebuilt for the present n and filled with the
  // option's rule.
  if (ctx->modelHdr.honorBndsSet == 0 || ctx->honorBnds == nullptr) {
    ulm_free_int(&ctx->honorBnds);
    ulm_malloc_int(ctx, &ctx->honorBnds, static_cast<uint64_t>(ctx->n));
    for (int j = 0; j < ctx->n; ++j) ctx->honorBnds[j] = rule;
    ctx->eff.honorbnds = rule;
    return;
  }
  // The strongest per-variable request raises the rule: auto < no < initpt <
  // always.
  for (int j = 0; j < ctx->n && rule != opt::honorbnds::Always; ++j) {
    // The numbers do not follow the strength, since 1 outranks 2, so a plain maximum would not do.
    // From Auto, the requests 0, 2, 1 move the rule to 0, then 2, then 1, where the loop stops.
    // The array itself is not changed.
    const int32_t v = ctx->honorBnds[j];
    if (rule == opt::honorbnds::Auto && v >= 0 && v <= 2)
      rule = v;
    else if (rule == opt::honorbnds::No && (v == 1 || v == 2))
      rule = v;
    else if (rule == opt::honorbnds::Initpt && v == 1)
      rule = 1;
  }
  ctx->eff.honorbnds = rule;
}

void chooseInitialX(UM_context* ctx, int* seedState, int fresh, int retry, int mode, const double* lo,
                    const double* up, double* x) {
  const double big = ctx->bndrange;
  // For these algorithms a first try may start on a bound; a retry is moved inside like the
  // others.
  const bool activeSet = (ctx->eff.algorithm == opt::algorithm::Active || ctx->eff.algorithm == opt::algorithm::Sqp) &&
                         retry == 0;
  // Masking out the 2 maps modes 1 and 3 to 1, while 0 and 2 give 0.
  const bool keepSide = (mode & ~2) == 1;  // modes 1 and 3
  for (int j = 0; j < ctx->n; ++j) {
    // Drawn even where the value goes unused, so that a variable's number does not depend on the
    // bounds of those before it.
    const double r = genRanNum(seedState);
    double v;
    if (fresh)
      v = mode == 2 ? (r - 0.5) * 2e-6 : r;
    else
      v = x[j] + r + (mode == 2 ? (r - 0.5) * 2e-6 : 0.0);
    const double l = lo[j];
    const double u = up[j];
    const bool hasLo = l > -big;
    const bool hasUp = u < big;
    // Away from active-set starts the point keeps 2 - r from its single bound, and for modes
    // without keepSide at least a tenth of a bound of size 1 or more. With r = 0.5, u = 5 gives
    // min(4.5, 3.5) = 3.5 and u = 100 gives min(90, 98.5) = 90. The lower-bound branch mirrors
    // this.
    if (hasUp && !hasLo) {
      if (activeSet)
        v = keepSide ? std::min(v, u) : u;
      else if (keepSide)
        v = std::min(v, u - 2.0 + r);
      else if (u >= 1.0)
        v = std::min(0.9 * u, u - 2.0 + r);
      else if (u <= -1.0)
        v = std::min(1.1 * u, u - 2.0 + r);
      else
        v = u - 2.0 + r;
    } else if (hasLo && !hasUp) {
      if (activeSet)
        v = keepSide ? std::max(v, l) : l;
      else if (keepSide)
        v = std::max(v, l + 2.0 - r);
      else if (l >= 1.0)
        v = std::max(1.1 * l, l + 2.0 - r);
      else if (l <= -1.0)
        v = std::max(0.9 * l, l + 2.0 - r);
      else
        v = l + 2.0 - r;
    } else if (hasLo && hasUp) {
      // A fixed variable has no interior, so it takes its lower bound.
      if (l >= u) {
        v = l;
      } else if (activeSet) {
        v = std::min(std::max(v, l), u);
      } else {
        const double w = u - l;
        const double mid = 0.5 * (u + l);
        if (w <= 10.0) {
          // The spread around the middle is 2 at most, or three quarters of a narrow range: bounds
          // 0 and 1 with r = 0.9 give 0.5 + 0.4 * 0.75 = 0.8.
          v = 0.75 * w >= 2.0 ? mid + (r - 0.5) * 2.0 : mid + (r - 0.5) * 0.75 * w;
        } else {
          v = std::max(std::min(v, u - 2.0 + r), l + 2.0 - r);
          if (mode != 1) {
            // The middle is preferred unless it is huge beside the clamped value. With r = 0.5 and
            // a fresh start in mode 0, bounds 0 and 100 give 50.5, but 0 and 1e6 keep 1.5, as
            // 500000.5 exceeds both 10000 and ten times 1.5.
            const double t = r + mid;
            if (!(std::fabs(t) > 10000.0 && std::fabs(t) > 10.0 * std::fabs(v))) v = t;
          }
        }
      }
    }
    x[j] = v;
  }
}
