// Big-M strengthening of constraints switched off by a binary variable.
#include "presolve/presolve_bigm.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/array_utils.h"
#include "core/numeric_constants.h"
#include "eval/eval_layer.h"
#include "presolve/presolve_shared.h"
#include "presolve/presolve_streng_var_coef.h"

namespace {

constexpr double kEqualBounds = kMachineEpsilon;
constexpr int32_t kBinary = 2;

bool isBinary(const UM_context* ctx, int32_t v) { return ctx->xTypesOrig[v] == kBinary; }

// The user's Jacobian holds v in row i as a purely linear term.
bool linearEntry(const UM_context* ctx, int32_t i, int32_t v) {
  // Without the Jacobian kinds linearity can't be shown, so the answer is no.
  if (ctx->jacNzKinds == nullptr || ctx->jacRowStarts == nullptr) return false;
  for (nnzint p = ctx->jacRowStarts[i]; p < ctx->jacRowStarts[i + 1]; ++p) {
    if (ctx->jacIndexVars[p] == v) return ctx->jacNzKinds[p] == 1;
  }
  return false;
}

}  // namespace

// varMark ends as k > 0 for a binary that switches k variables off, -(y + 1) for a variable
// switched off by binary y, and 0 for the rest. conMark gets -2 for the bound rows themselves,
// which keeps them out of the later candidate search.
int mark_positive_vars_upbounded_by_binary(UM_context* ctx, UMPresolve* presolve, int32_t* varMark,
                                           int32_t* conMark, const int32_t* kind, const double* upper,
                                           const double* lower, const double* xLower) {
  const SparseStorage* rows = presolve->rowStorage;
  int count = 0;
  for (int32_t i = 0; i < ctx->m; ++i) {
    if (ctx->cTypes[i] != 1 || ctx->cRemoved[i] || kind[i] == 4) continue;
    int32_t vars[2] = {-1, -1};
    double coefs[2] = {0.0, 0.0};
    int entries = 0;
    bool ok = true;
    for (int64_t p = rows->rows[i].begin; p < rows->rows[i].end && ok; ++p) {
      const int32_t v = rows->columns[p];
      if (v < 0) continue;
      // A third entry or an already removed variable disqualifies the row.
      if (entries == 2 || ctx->xRemoved[v]) {
        ok = false;
        continue;
      }
      vars[entries] = v;
      coefs[entries] = rows->values[p];
      ++entries;
    }
    if (!ok || entries != 2 || isBinary(ctx, vars[0]) == isBinary(ctx, vars[1])) continue;
    const int b = isBinary(ctx, vars[0]) ? 0 : 1;
    const int32_t y = vars[b];
    const int32_t x = vars[1 - b];
    const double aY = coefs[b];
    const double aX = coefs[1 - b];
    if (xLower[x] != 0.0) continue;
    // With x >= 0, the row 2x - 10y <= 0 means x <= 5y, so y = 0 forces x to 0. The mirrored form
    // -2x + 10y >= 0 is accepted as well.
    const bool upperRow = kind[i] == 2 && upper[i] == 0.0 && aY < 0.0 && aX > 0.0;
    const bool lowerRow = kind[i] == 1 && lower[i] == 0.0 && aY > 0.0 && aX < 0.0;
    if (!upperRow && !lowerRow) continue;
    conMark[i] = -2;
    if (varMark[x] == 0 && varMark[y] >= 0) {
      // The offset of 1 keeps binary 0 apart from the unmarked value 0. The first binary found for
      // x stays its owner; later bound rows on x are only excluded.
      varMark[x] = -(y + 1);
      if (varMark[y] == 0) ++count;
      ++varMark[y];
    }
  }
  return count;
}

// Evaluates the constraints at the origin to get g(0) and puts it in place of M. For y = 1 the row
// still says g(x) <= 0, and y = 0 forces the other variables to zero, where g(0) <= g(0) holds.
int compute_bigM_for_marked_constraints(UM_context* ctx, UMPresolve* presolve, const int32_t* varMark,
                                        const int32_t* conMark, const int32_t* kind) {
  const int32_t n = ctx->n;
  const int32_t m = ctx->m;
  std::vector<double> origin(static_cast<size_t>(std::max(n, 1)), 0.0);
  std::vector<double> c0(static_cast<size_t>(std::max(m, 1)), 0.0);
  double obj = 0.0;
  if (callbackForFC(ctx, 1, origin.data(), nullptr, &obj, c0.data(), nullptr, nullptr, nullptr, nullptr,
                    ctx->parentUserData) < 0)
    return 0;
  SparseStorage* rows = presolve->rowStorage;
  SparseStorage* cols = presolve->colStorage;
  const int64_t capacity = presolveCoefStrengtheningCapacity(ctx);
  const double tol = ctx->presolve_tol;
  int changed = 0;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t b = conMark[i];
    if (b < 0) continue;
    int64_t pos = -1;
    // The caller accepts variables switched off by any binary; here each one must belong to b, or
    // y = 0 wouldn't bring the row to the origin.
    bool ok = true;
    for (int64_t p = rows->rows[i].begin; p < rows->rows[i].end; ++p) {
      const int32_t v = rows->columns[p];
      if (v < 0) continue;
      if (v == b) {
        pos = p;
      } else if (varMark[v] != -(b + 1)) {
        ok = false;
      }
    }
    if (!ok || pos < 0) continue;
    // Each change needs its own record, so a missing or full array ends the loop and leaves the
    // remaining rows as they are.
    if (presolve->coefStrengthenings == nullptr || presolve->nCoefStrengthenings >= capacity) break;
    const double M = rows->values[pos];
    if (kind[i] == 2) {
      // With M = 100 and g(0) = 5, bound and coefficient both become 5 and coefChange is 95. The
      // negated test also rejects a NaN in g(0).
      if (!(c0[i] <= M - tol)) continue;
      ctx->cUpBndsPresolve[i] = c0[i];
    } else if (kind[i] == 1) {
      if (!(c0[i] >= M + tol)) continue;
      ctx->cLoBndsPresolve[i] = c0[i];
    } else {
      continue;
    }
    // Bound and coefficient must change together: with only one of them replaced, y = 1 would no
    // longer give g(x) <= 0.
    rows->values[pos] = c0[i];
    // The column copy keeps the same coefficient.
    for (int64_t p = cols->rows[b].begin; p < cols->rows[b].end; ++p) {
      if (cols->columns[p] == i) cols->values[p] = c0[i];
    }
    presolve->conModified[i] = 1;
    PSVStrengthenVarCoeff& r = presolve->coefStrengthenings[presolve->nCoefStrengthenings];
    r.position = pos;
    r.coefChange = M - c0[i];
    r.upChange = 0.0;
    r.loChange = 0.0;
    r.conIndex = i;
    r.varIndex = b;
    ++presolve->nCoefStrengthenings;
    ++changed;
  }
  return changed;
}

void presolveStructuredBigMCoefficients(UM_context* ctx, UMPresolve* presolve) {
  if (ctx->xTypesOrig == nullptr) return;
  bool anyBinary = false;
  for (int32_t j = 0; j < ctx->n && !anyBinary; ++j) anyBinary = isBinary(ctx, j);
  if (!anyBinary) return;
  const int32_t m = ctx->m;
  const double B = ctx->bndrange;
  // 1 means only a lower bound, 2 only an upper one, 3 two different bounds, 4 an equality; -1 is
  // for removed or unbounded rows.
  std::vector<int32_t> kind(static_cast<size_t>(m), -1);
  for (int32_t i = 0; i < m; ++i) {
    if (ctx->cRemoved[i]) continue;
    const double lo = ctx->cLoBndsPresolve[i];
    const double up = ctx->cUpBndsPresolve[i];
    const bool l = lo > -B;
    const bool u = up < B;
    if (l && u) {
      kind[i] = equalFloats(lo, up, kEqualBounds) ? 4 : 3;
    } else if (u) {
      kind[i] = 2;
    } else if (l) {
      kind[i] = 1;
    }
  }
  std::vector<int32_t> varMark(static_cast<size_t>(ctx->n), 0);
  std::vector<int32_t> conMark(static_cast<size_t>(m), -1);
  if (mark_positive_vars_upbounded_by_binary(ctx, presolve, varMark.data(), conMark.data(), kind.data(),
                                             ctx->cUpBndsPresolve, ctx->cLoBndsPresolve, ctx->xLoBnds) == 0)
    return;
  const SparseStorage* rows = presolve->rowStorage;
  bool anyCandidate = false;
  for (int32_t i = 0; i < m; ++i) {
    if (conMark[i] != -1 || ctx->cRemoved[i] || kind[i] == 4 || kind[i] < 0) continue;
    const double constant = ctx->cConstants != nullptr ? ctx->cConstants[i] : 0.0;
    // The bound is compared with the coefficient directly below, so the row's constant has to
    // vanish.
    if (!(std::fabs(constant) < PSV_EXACT_TOL)) {
      conMark[i] = -2;
      continue;
    }
    int32_t binary = -1;
    bool rejected = false;
    for (int64_t p = rows->rows[i].begin; p < rows->rows[i].end && !rejected; ++p) {
      const int32_t v = rows->columns[p];
      if (v < 0) continue;
      const double a = rows->values[p];
      // No binary switches this variable off, so it could be nonzero at y = 0.
      if (varMark[v] == 0) {
        rejected = true;
      } else if (varMark[v] > 0) {
        // The row may hold one switching binary, and its coefficient must equal the row's bound: x
        // + 100y <= 100 qualifies, x + 100y <= 120 doesn't.
        if (binary >= 0) {
          rejected = true;
        } else if (kind[i] == 2 && a > 0.0 && equalFloats(ctx->cUpBndsPresolve[i], a, PSV_EXACT_TOL) &&
                   linearEntry(ctx, i, v)) {
          binary = v;
        } else if (kind[i] == 1 && a < 0.0 && equalFloats(ctx->cLoBndsPresolve[i], a, PSV_EXACT_TOL) &&
                   linearEntry(ctx, i, v)) {
          binary = v;
        } else {
          rejected = true;
        }
      }
    }
    if (rejected || binary < 0) {
      conMark[i] = -2;
      continue;
    }
    conMark[i] = binary;
    anyCandidate = true;
  }
  if (anyCandidate) compute_bigM_for_marked_constraints(ctx, presolve, varMark.data(), conMark.data(), kind.data());
}
