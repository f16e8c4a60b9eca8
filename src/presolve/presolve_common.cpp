// Shared ground of the substitution reductions.
#include "presolve/presolve_common.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "core/alloc.h"
#include "core/print.h"
#include "linalg/measures.h"
#include "presolve/objective_sense.h"
#include "presolve/presolve_activity.h"
#include "presolve/presolve_shared.h"
#include "presolve/presolve_simple_subst.h"
#include "presolve/presolve_subst.h"

namespace {

// True for the removal kinds whose variable keeps a known value; evalAppLinearConstraint and
// presolveSubstitutionRhs read that value from xLoBndsPresolve.
bool removedAtValue(const UM_context* ctx, int32_t v) {
  const int32_t kind = ctx->xRemovedKind[v];
  return kind == XREM_FIXED || kind == XREM_DOUBLETON_FIXED || kind == XREM_FORCING;
}

// Copies the live entries of one storage row; removed flags the other index.
SparseVector copyLive(UM_context* ctx, const SparseStorage* s, int32_t row, int32_t excluded, const int32_t* removed) {
  // Counts first to size the vector, then fills it. Both loops must apply the same test, or the
  // second could write past the counted length.
  int32_t count = 0;
  for (int64_t p = s->rows[row].begin; p < s->rows[row].end; ++p) {
    const int32_t c = s->columns[p];
    if (c >= 0 && c != excluded && !removed[c]) ++count;
  }
  SparseVector v = constructSparseVector(ctx, count);
  int32_t q = 0;
  for (int64_t p = s->rows[row].begin; p < s->rows[row].end; ++p) {
    const int32_t c = s->columns[p];
    if (c < 0 || c == excluded || removed[c]) continue;
    v.indices[q] = c;
    v.values[q] = s->values[p];
    ++q;
  }
  return v;
}

int32_t countLive(const SparseStorage* s, int32_t row, int32_t excluded, const int32_t* removed) {
  int32_t count = 0;
  for (int64_t p = s->rows[row].begin; p < s->rows[row].end; ++p) {
    const int32_t c = s->columns[p];
    if (c >= 0 && c != excluded && !removed[c]) ++count;
  }
  return count;
}

// Indices of the ascending list idx[0..count) (skipping skip and removed
// ones) that storage row `row` lacks; stops counting past limit.
int32_t countMissing(const SparseStorage* s, int32_t row, const int32_t* idx, int32_t count, int32_t skip,
                     const int32_t* removed) {
  // One merge pass: p only moves forward, so the live entries of the row must be ascending like
  // idx. Negative columns are stepped over because they are below every valid c. For idx 1, 4, 7
  // and a row with 1, 5, 7, only 4 is missing and the result is 1.
  int64_t p = s->rows[row].begin;
  const int64_t end = s->rows[row].end;
  int32_t missing = 0;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t c = idx[k];
    if (c == skip || removed[c]) continue;
    while (p < end && s->columns[p] < c) ++p;
    if (p >= end || s->columns[p] > c) ++missing;
  }
  return missing;
}

// Live column of s (constraints other than e) as a list of constraints.
std::vector<int32_t> liveConstraints(const UM_context* ctx, const SparseStorage* cols, int32_t s, int32_t e) {
  std::vector<int32_t> out;
  for (int64_t p = cols->rows[s].begin; p < cols->rows[s].end; ++p) {
    const int32_t j = cols->columns[p];
    if (j >= 0 && j != e && !ctx->cRemoved[j]) out.push_back(j);
  }
  return out;
}

// The fill-in a substitution of list position c would make in the other rows
// of its column stays within the limit.
bool fillInPasses(const UM_context* ctx, const UMPresolve* rec, int32_t e, const SparseVector* list, int32_t c) {
  const int32_t s = list->indices[c];
  const SparseStorage* cols = rec->colStorage;
  // Summed over all rows of the column, not per row. The entry of s that vanishes from each row
  // isn't credited.
  int32_t total = 0;
  for (int64_t p = cols->rows[s].begin; p < cols->rows[s].end; ++p) {
    const int32_t j = cols->columns[p];
    if (j < 0 || j == e || ctx->cRemoved[j]) continue;
    total += countMissing(rec->rowStorage, j, list->indices, list->count, s, ctx->xRemoved);
    if (total > PSV_SUBST_FILLIN_MAX) return false;
  }
  return true;
}

int32_t liveColumnCount(const UM_context* ctx, const SparseStorage* cols, int32_t v) {
  return countLive(cols, v, -1, ctx->cRemoved);
}

// d replaces c as the variable to substitute (list positions).
bool better(UM_context* ctx, const UMPresolve* rec, int32_t e, const SparseVector* list, int32_t c, int32_t d) {
  // The criteria apply in order and the first difference decides; on a full tie c stays.
  const int32_t vc = list->indices[c];
  const int32_t vd = list->indices[d];
  const double ac = list->values[c];
  const double ad = list->values[d];
  const bool ic = appIsIntegerVariable(ctx, vc) != 0;
  const bool id = appIsIntegerVariable(ctx, vd) != 0;
  // A continuous variable wins over an integer one, whose integrality the row would have to
  // guarantee after the substitution.
  if (ic != id) return ic;
  if (ic && id) {
    // Among integer variables the smaller pivot wins: dividing integer coefficients by 1 keeps
    // them integer, dividing by 3 may not.
    if (std::fabs(ad) < std::fabs(ac)) return true;
    if (std::fabs(ad) > std::fabs(ac)) return false;
  } else {
    const bool sc = checkNumericalStabilityCondition(ctx, e, list, vc, ac, rec->colStorage) != 0;
    const bool sd = checkNumericalStabilityCondition(ctx, e, list, vd, ad, rec->colStorage) != 0;
    if (sc != sd) return sd;
  }
  const int32_t nc = liveColumnCount(ctx, rec->colStorage, vc);
  const int32_t nd = liveColumnCount(ctx, rec->colStorage, vd);
  if (nd != nc) return nd < nc;
  return rec->objCoefs[vc] != 0.0 && rec->objCoefs[vd] == 0.0;
}

}  // namespace

SparseVector presolveGetRow(UM_context* ctx, const SparseStorage* rows, int32_t row, int32_t excluded) {
  return copyLive(ctx, rows, row, excluded, ctx->xRemoved);
}

// In the column storage a row is a variable and its entries are constraints, so the constraint
// flags decide what is live.
SparseVector presolveGetCol(UM_context* ctx, const SparseStorage* cols, int32_t var, int32_t excluded) {
  return copyLive(ctx, cols, var, excluded, ctx->cRemoved);
}

int32_t getConNbVariables(const UM_context* ctx, const SparseStorage* rows, int32_t con, int32_t excluded) {
  return countLive(rows, con, excluded, ctx->xRemoved);
}

int32_t getVarNbConstraints(const UM_context* ctx, const SparseStorage* cols, int32_t var, int32_t excluded) {
  return countLive(cols, var, excluded, ctx->cRemoved);
}

// Counts the live rows other than e that hold s but not t: column t needs that many new entries
// once s is replaced by an expression containing t.
int32_t getVariableNbOtherRows(const UM_context* ctx, int32_t e, int32_t s, int32_t t, const SparseStorage* cols) {
  const std::vector<int32_t> mine = liveConstraints(ctx, cols, s, e);
  return countMissing(cols, t, mine.data(), static_cast<int32_t>(mine.size()), -1, ctx->cRemoved);
}

int32_t getRowNbOtherVariables(const UM_context* ctx, int32_t r, int32_t s, const SparseVector* list,
                               const SparseStorage* rows) {
  return countMissing(rows, r, list->indices, list->count, s, ctx->xRemoved);
}

int checkCWBufferConditions(UM_context* ctx, UMPresolve* rec, int32_t e, int32_t t, int32_t s,
                            const SparseStorage* cols, int record) {
  const int32_t n = getVariableNbOtherRows(ctx, e, s, t, cols);
  if (getBufferSize(cols, t) >= n) return 1;
  if (record) setMissingColBuffer(ctx, rec, t, n);
  return 0;
}

int checkRWBufferConditions(UM_context* ctx, UMPresolve* rec, int32_t r, int32_t s, const SparseVector* list,
                            const SparseStorage* rows, int record) {
  const int32_t n = getRowNbOtherVariables(ctx, r, s, list, rows);
  if (getBufferSize(rows, r) >= n) return 1;
  if (record) setMissingRowBuffer(ctx, rec, r, n);
  return 0;
}

// A row short of space only sets the result to 0, so one call can record the shortages of several
// rows; exceeding the total fill-in limit returns at once. With record off, space isn't checked at
// all.
int checkRWBufferFillInConditions(UM_context* ctx, UMPresolve* rec, int32_t e, int32_t s, const SparseVector* list,
                                  int record) {
  const SparseStorage* cols = rec->colStorage;
  const SparseStorage* rows = rec->rowStorage;
  int result = 1;
  int32_t total = 0;
  for (int64_t p = cols->rows[s].begin; p < cols->rows[s].end; ++p) {
    const int32_t j = cols->columns[p];
    if (j < 0 || j == e || ctx->cRemoved[j]) continue;
    const int32_t nj = getRowNbOtherVariables(ctx, j, s, list, rows);
    // Room for every new entry, although the pivot's entry leaves the row.
    if (record && getBufferSize(rows, j) < nj) {
      setMissingRowBuffer(ctx, rec, j, nj);
      result = 0;
    }
    total += nj;
    if (total > PSV_SUBST_FILLIN_MAX) return 0;
  }
  return result;
}

int checkNumericalStabilityCondition(const UM_context* ctx, int32_t e, const SparseVector* list, int32_t s,
                                     double pivot, const SparseStorage* cols) {
  const double a = std::fabs(pivot);
  if (a > PSV_SUBST_COEF_LIMIT) return 0;
  double rowMax = 0.0;
  for (int32_t k = 0; k < list->count; ++k) {
    if (list->indices[k] != s) rowMax = std::max(rowMax, std::fabs(list->values[k]));
  }
  double colMax = 0.0;
  for (int64_t p = cols->rows[s].begin; p < cols->rows[s].end; ++p) {
    const int32_t j = cols->columns[p];
    if (j < 0 || j == e || ctx->cRemoved[j]) continue;
    colMax = std::max(colMax, std::fabs(cols->values[p]));
  }
  if (rowMax > PSV_SUBST_COEF_LIMIT || colMax > PSV_SUBST_COEF_LIMIT) return 0;
  // Substitution changes an entry by a row coefficient times a column coefficient over the pivot,
  // so this quotient bounds the change: 6 * 4 / 2 = 12. The pivot must be nonzero.
  if (std::fabs(rowMax * colMax / pivot) > PSV_SUBST_COEF_LIMIT) return 0;
  const double tol = ctx->presolveop_substitution_tol;
  return a >= tol * rowMax || a >= tol * colMax ? 1 : 0;
}

// Finds the tightest bounds on v that the linear rows imply, given the tight bounds of the other
// variables. rec->activities must be filled and match those bounds. A side without an implied
// bound keeps -bndrange or bndrange and row -1.
void getLinVarImpliedBounds(UM_context* ctx, UMPresolve* rec, int32_t v, double* impliedLo, double* impliedUp,
                            int32_t* loRow, int32_t* loSense, int32_t* upRow, int32_t* upSense) {
  const double B = ctx->bndrange;
  double lo = -B;
  double up = B;
  int32_t lr = -1, ls = 0, ur = -1, us = 0;
  const SparseStorage* cols = rec->colStorage;
  const double* xl = ctx->xLoBndsTight;
  const double* xu = ctx->xUpBndsTight;
  // An implied bound h from row j: a > 0 with fromUpper bounds v above.
  auto offer = [&](double h, int32_t j, int32_t sense, bool upper) {
    if (upper) {
      // The strict test keeps the first row on ties.
      if (h < up) {
        up = h;
        ur = j;
        us = sense;
      }
    } else if (h > lo) {
      lo = h;
      lr = j;
      ls = sense;
    }
  };
  for (int64_t p = cols->rows[v].begin; p < cols->rows[v].end; ++p) {
    const int32_t j = cols->columns[p];
    const double a = cols->values[p];
    if (j < 0 || ctx->cRemoved[j] || ctx->cTypes[j] != 1 || a == 0.0) continue;
    const PSVRowActivity& act = rec->activities[j];
    const double U = ctx->cUpBndsPresolve[j];
    const double L = ctx->cLoBndsPresolve[j];
    if (U < B) {
      double m = -DBL_MAX;
      if (act.minActivity > -B) {
        // Takes v's own share out of the minimum. For 2v + w <= 10 with v >= 0 and w >= 1 the
        // minimum is 1, v's share is 0, and v <= (10 - 1) / 2 = 4.5.
        m = act.minActivity - a * (a > 0.0 ? xl[v] : xu[v]);
      } else if (act.minInfVar == v) {
        // v alone makes the sum infinite, so its share can't be subtracted and the sum is rebuilt
        // without v. If another variable is infinite too, m stays infinite and the row gives
        // nothing.
        m = presolveComputeMinActivity(ctx, j, v, xl, xu, rec->rowStorage, nullptr, nullptr);
      }
      if (m > -B) offer((U - m) / a, j, -1, a > 0.0);
    }
    if (L > -B) {
      double M = DBL_MAX;
      if (act.maxActivity < B) {
        M = act.maxActivity - a * (a > 0.0 ? xu[v] : xl[v]);
      } else if (act.maxInfVar == v) {
        M = presolveComputeMaxActivity(ctx, j, v, xl, xu, rec->rowStorage, nullptr, nullptr);
      }
      if (M < B) offer((L - M) / a, j, 1, a < 0.0);
    }
  }
  *impliedLo = lo;
  *impliedUp = up;
  if (loRow != nullptr) *loRow = lr;
  if (loSense != nullptr) *loSense = ls;
  if (upRow != nullptr) *upRow = ur;
  if (upSense != nullptr) *upSense = us;
}

// v counts as free when each of its finite bounds is implied by the rows at least as tightly,
// compared without tolerance. The implied bounds rest on deduced bounds of other variables, which
// forceImpactingTightBounds makes explicit.
int isLinVarImpliedFree(UM_context* ctx, UMPresolve* rec, int32_t v) {
  const double B = ctx->bndrange;
  const double lo = ctx->xLoBndsPresolve[v];
  const double up = ctx->xUpBndsPresolve[v];
  if (lo <= -B && up >= B) return 1;
  double il = 0.0;
  double iu = 0.0;
  getLinVarImpliedBounds(ctx, rec, v, &il, &iu, nullptr, nullptr, nullptr, nullptr);
  if (lo > -B && il < lo) return 0;
  if (up < B && iu > up) return 0;
  return 1;
}

void forceImpactingTightBoundOneRow(UM_context* ctx, UMPresolve* rec, int32_t v, int32_t r, int32_t sense) {
  const SparseStorage* rows = rec->rowStorage;
  for (int64_t p = rows->rows[r].begin; p < rows->rows[r].end; ++p) {
    const int32_t w = rows->columns[p];
    const double c = rows->values[p];
    if (w < 0 || w == v || ctx->xRemoved[w] || c == 0.0) continue;
    // The upper side (sense -1) used the row's minimum activity, where a positive coefficient
    // brings in the lower bound and a negative one the upper; the lower side is the reverse. This
    // must match the choice of bound in the activity computation.
    const bool raiseLower = (sense < 0) == (c > 0.0);
    if (raiseLower) {
      const double t = ctx->xLoBndsTight[w];
      if (t > ctx->xLoBndsPresolve[w]) {
        if (ctx->presolve_debug >= 2) {
          ulm_printf(ctx, "      Inf raised: %s: %g -> %g (from previous deduction)\n", presolveVarName(ctx, w).text,
                     ctx->xLoBndsPresolve[w], t);
        }
        ctx->xLoBndsPresolve[w] = t;
      }
    } else {
      const double t = ctx->xUpBndsTight[w];
      if (t < ctx->xUpBndsPresolve[w]) {
        if (ctx->presolve_debug >= 2) {
          ulm_printf(ctx, "      Sup lowered: %s: %g -> %g (from previous deduction)\n",
                     presolveVarName(ctx, w).text, ctx->xUpBndsPresolve[w], t);
        }
        ctx->xUpBndsPresolve[w] = t;
      }
    }
  }
}

// Once v's own bounds are dropped, they hold only through rows combined with deduced bounds of
// other variables. Those deductions may in turn depend on v, so the ones used are written into the
// presolve bounds.
void forceImpactingTightBounds(UM_context* ctx, UMPresolve* rec, int32_t v) {
  const double B = ctx->bndrange;
  const bool loFinite = ctx->xLoBndsPresolve[v] > -B;
  const bool upFinite = ctx->xUpBndsPresolve[v] < B;
  if (!loFinite && !upFinite) return;
  double il = 0.0, iu = 0.0;
  int32_t lr = -1, ls = 0, ur = -1, us = 0;
  getLinVarImpliedBounds(ctx, rec, v, &il, &iu, &lr, &ls, &ur, &us);
  if (loFinite && lr >= 0) forceImpactingTightBoundOneRow(ctx, rec, v, lr, ls);
  if (upFinite && ur >= 0) forceImpactingTightBoundOneRow(ctx, rec, v, ur, us);
}

// Returns a position in list, not a variable index, or -1. The first loop finds the first
// candidate that passes the requested tests; the second lets later ones replace it through better.
// Numerical stability only affects that ranking and excludes no candidate.
int chooseSubstitutedVar(UM_context* ctx, UMPresolve* rec, int32_t e, const SparseVector* list,
                         const SparseStorage* /*cols*/, int impliedFreeTest, int fillInTest, int32_t* cache) {
  int32_t choice = -1;
  bool anyFree = false;
  int32_t k = 0;
  for (; k < list->count; ++k) {
    const int32_t v = list->indices[k];
    bool free = true;
    if (impliedFreeTest) {
      // A nonzero entry records an earlier failed test and saves repeating it. Entries are never
      // cleared here, so a verdict lasts until the caller resets it.
      if (cache != nullptr && cache[v]) {
        free = false;
      } else if (!isLinVarImpliedFree(ctx, rec, v)) {
        free = false;
        if (cache != nullptr) cache[v] = 1;
      }
    }
    if (!free) continue;
    anyFree = true;
    if (fillInTest && !fillInPasses(ctx, rec, e, list, k)) continue;
    choice = k;
    break;
  }
  if (choice < 0) {
    // Separates two failures: some variable was free but made too much fill-in, or none was free.
    // An empty list counts as the latter.
    if (anyFree) {
      ++rec->nSubstTooLargeFillin;
    } else {
      ++rec->nSubstNoImpliedFree;
    }
    return -1;
  }
  for (int32_t d = choice + 1; d < list->count; ++d) {
    if (impliedFreeTest && !isLinVarImpliedFree(ctx, rec, list->indices[d])) continue;
    if (fillInTest && !fillInPasses(ctx, rec, e, list, d)) continue;
    if (better(ctx, rec, e, list, choice, d)) choice = d;
  }
  return choice;
}

double evalAppLinearConstraint(const UM_context* ctx, const UMPresolve* rec, int32_t con) {
  double value = ctx->cConstants != nullptr ? ctx->cConstants[con] : 0.0;
  const SparseStorage* rows = rec->rowStorage;
  for (int64_t p = rows->rows[con].begin; p < rows->rows[con].end; ++p) {
    const int32_t v = rows->columns[p];
    if (v < 0) continue;
    // A variable removed at a value still contributes; one removed in another way adds nothing
    // here.
    if (!ctx->xRemoved[v]) {
      value += rows->values[p] * ctx->x[v];
    } else if (removedAtValue(ctx, v)) {
      value += rows->values[p] * ctx->xLoBndsPresolve[v];
    }
  }
  return value;
}

// Right-hand side left for the live variables. The lower bound serves as the row's value, so the
// row must be an equality. For 2x + 3y + 4z + 1 = 10 with z removed at 1, it is 10 - 1 - 4 = 5.
double presolveSubstitutionRhs(const UM_context* ctx, const UMPresolve* rec, int32_t con) {
  double rhs = ctx->cLoBndsPresolve[con] - (ctx->cConstants != nullptr ? ctx->cConstants[con] : 0.0);
  const SparseStorage* rows = rec->rowStorage;
  for (int64_t p = rows->rows[con].begin; p < rows->rows[con].end; ++p) {
    const int32_t v = rows->columns[p];
    if (v >= 0 && ctx->xRemoved[v] && removedAtValue(ctx, v)) rhs -= rows->values[p] * ctx->xLoBndsPresolve[v];
  }
  return rhs;
}

int presolveSubstitutionHoldsAtStart(UM_context* ctx, const UMPresolve* rec, int32_t con, const SparseVector* row) {
  if (ctx->xInitIsDefault != 0 || ctx->eff.presolve_initpt != 0 || ctx->xInitGiven == nullptr) return 1;
  for (int32_t k = 0; k < row->count; ++k) {
    // One variable without a given start value is enough to skip the test, as the user then gave
    // no complete point for this row.
    if (!ctx->xInitGiven[row->indices[k]]) return 1;
  }
  const double gap = std::fabs(evalAppLinearConstraint(ctx, rec, con) - ctx->cLoBndsPresolve[con]);
  return gap <= getConFeasTol(ctx, con) ? 1 : 0;
}

// Solves the row for s: with 2s + 3t = 10 and t = 2, s becomes (10 - 6) / 2 = 2. The other
// variables must have their final values first, which fixes the order of chained substitutions.
// The change test is exact.
int presolveLinSubstiUpdateApp(UM_context* /*ctx*/, double* x, int32_t s, int32_t count, const int32_t* vars,
                               const double* coefs, double pivot, double rhs) {
  double sum = rhs;
  for (int32_t k = 0; k < count; ++k) {
    if (vars[k] != s) sum -= coefs[k] * x[vars[k]];
  }
  const double value = sum / pivot;
  const bool changed = value != x[s];
  x[s] = value;
  return changed ? 1 : 0;
}

// Adds the contribution of s to the objective and constraint values, or takes it away when remove
// is set. jacPos holds positions in ctx->jac, the kind of list presolveFinalizeSubstitutions
// builds.
void presolveResetLinSubstiConObjValues(UM_context* ctx, int32_t s, int32_t nJacPos, const nnzint* jacPos,
                                        int32_t count, const int32_t* vars, double pivot, const double* coefs,
                                        const SparseVector* substCol, int remove) {
  const double sign = remove ? -1.0 : 1.0;
  const double* x = ctx->x;
  const double xs = x[s];
  if (ctx->objGrad != nullptr) ctx->obj += sign * xs * ctx->objGrad[s];
  double* c = ctx->c;
  for (int32_t k = 0; k < nJacPos; ++k) {
    const nnzint p = jacPos[k];
    c[ctx->jacIndexCons[p]] += sign * xs * ctx->jac[p];
  }
  if (substCol == nullptr) return;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t v = vars[k];
    if (v == s || ctx->xRemoved[v]) continue;
    // Cancels the terms the substitution put into these rows. If x[s] satisfies its row, both
    // parts together add rhs / pivot times the column coefficient: with 2s + 3t = 10, t = 2, s = 2
    // and coefficient 4, 8 + 12 = 4 * 10 / 2.
    const double f = x[v] * coefs[k] / pivot;
    for (int32_t q = 0; q < substCol->count; ++q) c[substCol->indices[q]] += sign * f * substCol->values[q];
  }
}

// Applies the chain rule for s = (rhs - sum) / pivot: objective coefficient 4 on s, pivot 2 and
// row coefficient 3 lower that variable's gradient by 6. Without a gradient it returns 0 before
// touching conValues.
int presolveLinSubstiUpdatePre(UM_context* /*ctx*/, int32_t s, int32_t count, const int32_t* vars,
                               const double* coefs, const SparseVector* substCol, double pivot, double objCoef,
                               double rhs, double* gradient, double* conValues) {
  if (gradient == nullptr) return 0;
  for (int32_t k = 0; k < count; ++k) {
    if (vars[k] != s) gradient[vars[k]] -= objCoef / pivot * coefs[k];
  }
  if (conValues != nullptr && substCol != nullptr) {
    for (int32_t q = 0; q < substCol->count; ++q) conValues[substCol->indices[q]] -= rhs / pivot * substCol->values[q];
  }
  return 1;
}

// Collects the Jacobian positions of each substituted variable in two passes: count and allocate,
// then fill.
void presolveFinalizeSubstitutions(UM_context* ctx, UMPresolve* rec) {
  if (rec->nSimpleSubsts == 0 && rec->nSubsts == 0) return;
  const int32_t n = ctx->n;
  // Which record substituted each variable: simple ones as k, n-ary as -(k + 2).
  std::vector<int32_t> owner(static_cast<size_t>(n), -1);
  for (int32_t k = 0; k < rec->nSimpleSubsts; ++k) owner[rec->simpleSubsts[k].substVar] = k;
  for (int32_t k = 0; k < rec->nSubsts; ++k) {
    const PSVSubstitution& r = rec->substs[k];
    // The shift by 2 keeps n-ary record 0, stored as -2, apart from -1 for no record.
    owner[r.row.indices[r.pivotPos]] = -(k + 2);
  }
  std::vector<int32_t> entries(static_cast<size_t>(n), 0);
  for (nnzint p = 0; p < ctx->app_nnzJ; ++p) ++entries[ctx->jacIndexVars[p]];
  auto slot = [&](int32_t v) -> std::pair<int32_t*, nnzint**> {
    const int32_t o = owner[v];
    if (o >= 0) return {&rec->simpleSubsts[o].nJacPos, &rec->simpleSubsts[o].jacPos};
    return {&rec->substs[-o - 2].nJacPos, &rec->substs[-o - 2].jacPos};
  };
  for (int32_t v = 0; v < n; ++v) {
    if (owner[v] == -1) continue;
    auto [count, pos] = slot(v);
    *count = 0;
    // At least one element is requested even for a variable with no Jacobian entry. The counter
    // was reset just before because the last loop uses it as write index.
    ulm_malloc_nnzint(ctx, pos, static_cast<uint64_t>(std::max(entries[v], 1)));
  }
  for (nnzint p = 0; p < ctx->app_nnzJ; ++p) {
    const int32_t v = ctx->jacIndexVars[p];
    if (owner[v] == -1) continue;
    auto [count, pos] = slot(v);
    (*pos)[(*count)++] = p;
  }
}
