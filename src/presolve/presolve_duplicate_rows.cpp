// Duplicate rows and implied equalities among parallel linear rows.
#include "presolve/presolve_duplicate_rows.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "core/alloc.h"
#include "core/array_utils.h"
#include "core/numeric_constants.h"
#include "core/print.h"
#include "core/timers.h"
#include "presolve/presolve_shared.h"
#include "ulmora.h"

namespace {

// Finds linear rows whose live coefficients are proportional, removes the redundant ones and
// merges opposing one-sided pairs into equalities. Both detectors follow the same path:
// buildSelection gathers eligible rows by column, updateBounds computes their effective bounds,
// and groupDuplicateLinearRows labels parallel rows whose bounds fit the requested test. The
// detectors then act on the groups by changing the shared removal flags and bounds in ctx. Two
// index spaces run throughout: constraint numbers in ctx and compact row numbers in the selection,
// linked by conOfRow. Each merged pair is pushed on the presolve stack so that
// postProcessImpliedEqs can later divide the multiplier between the two rows.
constexpr double kTinyCoef = 1e-6;   // coefficients at most this never match
constexpr double kSameRatio = 1e-10; // ratios and normalised bounds closer than this are equal
constexpr double kEqualBounds = kMachineEpsilon;

// The selected rows in column-compressed form.
struct Selection {
  int R = 0;
  int C = 0;
  std::vector<int32_t> conOfRow;  // R constraints
  std::vector<int32_t> rowOfCon;  // m row numbers, -1 when not selected
  // Column c owns the entries from colStarts[c] up to but excluding colStarts[c + 1], in both
  // rowOfNz and valOfNz.
  std::vector<int64_t> colStarts; // C + 1
  std::vector<int32_t> rowOfNz;   // row number of each nonzero
  std::vector<double> valOfNz;    // its coefficient
};

// Kinds 1 and 2 are one-sided rows and kind 4 is an equality, so ranged and free rows stay out.
// The kind read here is the one stored in ctx; grouping checks it again against the kinds
// updateBounds derives.
bool selected(const UM_context* ctx, int32_t i, int eqMode, int ineqMode) {
  if (ctx->cTypes[i] != 1 || ctx->cRemoved[i]) return false;
  const int kind = ctx->cBndTypes[i];
  return (eqMode && kind == 4) || (ineqMode && (kind == 1 || kind == 2));
}

// false when fewer than two rows or two columns are selected.
bool buildSelection(const UM_context* ctx, const UMPresolve* rec, int eqMode, int ineqMode, Selection* s) {
  const SparseStorage* rows = rec->rowStorage;
  s->rowOfCon.assign(static_cast<size_t>(ctx->m), -1);
  for (int32_t i = 0; i < ctx->m; ++i) {
    if (!selected(ctx, i, eqMode, ineqMode)) continue;
    s->rowOfCon[i] = static_cast<int32_t>(s->conOfRow.size());
    s->conOfRow.push_back(i);
  }
  s->R = static_cast<int>(s->conOfRow.size());
  if (s->R < 2) return false;
  // Columns are numbered in the order the selected rows first mention them, so variables without a
  // live entry in those rows take no column.
  std::vector<int32_t> colOfVar(static_cast<size_t>(ctx->n), -1);
  std::vector<int64_t> counts;
  for (const int32_t i : s->conOfRow) {
    for (int64_t p = rows->rows[i].begin; p < rows->rows[i].end; ++p) {
      const int32_t v = rows->columns[p];
      // Negative column indices and removed variables are skipped. The fill pass below must apply
      // the same test, or its cursors would no longer agree with the counts.
      if (v < 0 || ctx->xRemoved[v]) continue;
      if (colOfVar[v] < 0) {
        colOfVar[v] = static_cast<int32_t>(counts.size());
        counts.push_back(0);
      }
      ++counts[colOfVar[v]];
    }
  }
  s->C = static_cast<int>(counts.size());
  if (s->C < 2) return false;
  s->colStarts.assign(static_cast<size_t>(s->C) + 1, 0);
  for (int c = 0; c < s->C; ++c) s->colStarts[c + 1] = s->colStarts[c] + counts[c];
  // Each cursor starts at its column's first slot and advances with every entry placed. Since rows
  // are visited in ascending order, each column lists its rows ascending, which the stable sorts
  // in grouping then preserve.
  std::vector<int64_t> fill(s->colStarts.begin(), s->colStarts.end() - 1);
  s->rowOfNz.resize(static_cast<size_t>(s->colStarts[s->C]));
  s->valOfNz.resize(s->rowOfNz.size());
  for (int r = 0; r < s->R; ++r) {
    const int32_t i = s->conOfRow[r];
    for (int64_t p = rows->rows[i].begin; p < rows->rows[i].end; ++p) {
      const int32_t v = rows->columns[p];
      if (v < 0 || ctx->xRemoved[v]) continue;
      const int64_t q = fill[colOfVar[v]]++;
      s->rowOfNz[q] = r;
      s->valOfNz[q] = rows->values[p];
    }
  }
  return true;
}

// With row = f * y this gives the bound on y, so f must not be zero. Equalities use the upper
// value, which matches the lower one within kEqualBounds.
double normalisedBound(int kind, double upper, double lower, double f) { return (kind == 1 ? lower : upper) / f; }

// The row bounds y = row / f from below.
bool boundsFromBelow(int kind, double f) { return (kind == 1 && f > 0.0) || (kind == 2 && f < 0.0); }

// Equalities match only each other. One-sided rows match when both limit y from below or both from
// above, whatever their own kinds: y >= 3 and -y <= -4 are on the same side.
bool sameSide(int kr, double fr, int ks, double fs) {
  if (kr == 4 && ks == 4) return true;
  if (kr == 4 || ks == 4) return false;
  return boundsFromBelow(kr, fr) == boundsFromBelow(ks, fs);
}

// Returns 0.0 when no live entry exists. The quotient of two parallel rows' results is their scale
// factor only if both rows store their live columns in the same order.
double firstLiveCoef(const UM_context* ctx, const SparseStorage* rows, int32_t i) {
  for (int64_t p = rows->rows[i].begin; p < rows->rows[i].end; ++p) {
    const int32_t v = rows->columns[p];
    if (v >= 0 && !ctx->xRemoved[v]) return rows->values[p];
  }
  return 0.0;
}

void printRemoval(UM_context* ctx, int32_t i) {
  if (ctx->presolve_debug > 1) {
    ulm_printf(ctx, "      ->Removing duplicate constraint %s\n", presolveConName(ctx, i).text);
  }
}

}  // namespace

void updateBounds(UM_context* ctx, UMPresolve* presolve, double* upper, double* lower, int32_t* kind) {
  const double B = ctx->bndrange;
  const SparseStorage* rows = presolve->rowStorage;
  for (int32_t i = 0; i < ctx->m; ++i) {
    upper[i] = ctx->cUpBndsPresolve[i];
    lower[i] = ctx->cLoBndsPresolve[i];
    // Kind -1 remains for removed, free and ranged rows, so later steps leave them ungrouped. The
    // kind is chosen from the bounds before any shift, since shifting moves both sides equally.
    kind[i] = -1;
    if (ctx->cRemoved[i]) continue;
    const double U = upper[i];
    const double L = lower[i];
    const double constant = ctx->cConstants != nullptr ? ctx->cConstants[i] : 0.0;
    if (U < B) {
      if (L <= -B) {
        kind[i] = 2;
      } else if (equalFloats(L, U, kEqualBounds)) {
        kind[i] = 4;
      }
      // The constant moves to the bound side, leaving limits on the linear terms alone. Infinite
      // sides are not touched.
      upper[i] = U - constant;
    }
    if (L > -B) {
      if (U >= B) kind[i] = 1;
      lower[i] = L - constant;
    }
    for (int64_t p = rows->rows[i].begin; p < rows->rows[i].end; ++p) {
      const int32_t j = rows->columns[p];
      if (j < 0 || !ctx->xRemoved[j]) continue;
      const int32_t k = ctx->xRemovedKind[j];
      if (k != XREM_FIXED && k != XREM_DOUBLETON_FIXED && k != XREM_FORCING) continue;
      // A variable removed at a fixed value still contributes to the row, so its share moves into
      // the bounds. With 2x + y <= 10, constant 1 and x fixed at 3, the upper bound becomes 10 - 1
      // - 6 = 3, a limit on y alone.
      const double shift = ctx->xLoBndsPresolve[j] * rows->values[p];
      // The guards keep an infinite side infinite; shifting it could bring it inside bndrange and
      // make it look finite.
      if (upper[i] < B) upper[i] -= shift;
      if (lower[i] > -B) lower[i] -= shift;
    }
  }
}

int groupDuplicateLinearRows(UM_context* ctx, int eqMode, int /*ineqMode*/, int R, int C, const int64_t* colStarts,
                             const int32_t* rowOfNz, const int32_t* conOfRow, const double* valOfNz,
                             const double* upper, const double* lower, int32_t* labels, int test,
                             const int32_t* kind, int32_t* badCon) {
  // f[r] is the row's coefficient in the first column where it appears. Rows of one class first
  // appear in the same column, so dividing by f puts them on a common scale.
  std::vector<double> f(static_cast<size_t>(R), 0.0);
  std::fill(labels, labels + R, 0);
  // Label 0 means not seen yet, -1 means no partner, and positive values name a class. During a
  // column, k labels the rows first seen there and n is the next label for a class split off from
  // an older one.
  int32_t k = 1;
  int32_t n = 2;
  auto usable = [](double a) { return std::fabs(a) > kTinyCoef; };
  // Phase 1: rows of one class share their columns and coefficient ratios.
  // Rows are only compared with the rows of their own class, so each
  // column's entries are bucketed by class first (stable, so row order holds).
  std::vector<int64_t> bucket;
  for (int c = 0; c < C; ++c) {
    bucket.clear();
    for (int64_t q = colStarts[c]; q < colStarts[c + 1]; ++q) {
      const int32_t r = rowOfNz[q];
      // A new row joins the provisional class of all rows starting in this column. Later columns
      // split it; a row with no further entries keeps the label.
      if (labels[r] == 0) {
        labels[r] = k;
        f[r] = valOfNz[q];
      } else if (labels[r] > 0 && labels[r] < k) {
        bucket.push_back(q);
      }
    }
    std::stable_sort(bucket.begin(), bucket.end(),
                     [&](int64_t a, int64_t b) { return labels[rowOfNz[a]] < labels[rowOfNz[b]]; });
    // Labels change while the bucket is scanned, so the old ones are copied first. The copy marks
    // where each old class ends even after its rows have been relabelled.
    const std::vector<int32_t> classOf = [&] {
      std::vector<int32_t> out;
      for (const int64_t q : bucket) out.push_back(labels[rowOfNz[q]]);
      return out;
    }();
    for (size_t x = 0; x < bucket.size(); ++x) {
      const int32_t r = rowOfNz[bucket[x]];
      const int32_t l = classOf[x];
      if (labels[r] != l) continue;  // joined a class formed in this column
      const double v = valOfNz[bucket[x]];
      bool joined = false;
      for (size_t y = x + 1; y < bucket.size() && classOf[y] == l; ++y) {
        const int32_t s = rowOfNz[bucket[y]];
        const double w = valOfNz[bucket[y]];
        if (labels[s] != l) continue;
        if (!usable(f[s]) || !usable(f[r]) || !usable(w) || !usable(v)) continue;
        // Ratios are compared with the leading row r. For 2x + 4y and 3x + 6y, f is 2 and 3, and
        // the second column gives 4 / 2 = 6 / 3 = 2, so the rows stay together under a new label.
        // Rows of the old class with no entry in this column keep the old label and are thereby
        // separated.
        if (std::fabs(w / f[s] - v / f[r]) < kSameRatio) {
          labels[s] = n;
          joined = true;
        }
      }
      if (joined) {
        labels[r] = n;
        ++n;
      } else {
        // This is final: a row at -1 is neither new nor in a class, so later columns ignore it.
        labels[r] = -1;
      }
    }
    // Everything handed out so far is now below k, so the next column's new rows cannot collide
    // with an existing class.
    k = n;
    n = k + 1;
  }
  // Phase 2: the bounds decide, again only inside each class.
  auto comparable = [&](int32_t r) {
    const int kr = kind[conOfRow[r]];
    return eqMode ? kr == 4 : (kr == 1 || kr == 2);
  };
  std::vector<int32_t> order;
  for (int32_t r = 0; r < R; ++r) {
    // Rows still at 0 had no live entry and have nothing to compare.
    if (labels[r] == 0) labels[r] = -1;
    if (labels[r] > 0 && labels[r] < k) order.push_back(r);
  }
  // Sorting by label makes each class one contiguous run with rows ascending, so the scan for r
  // begins just after its own position and stops at the end of the run.
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return labels[a] < labels[b]; });
  std::vector<int32_t> classStart(static_cast<size_t>(R), 0);  // position in order of each row
  for (size_t x = 0; x < order.size(); ++x) classStart[order[x]] = static_cast<int32_t>(x);
  const std::vector<int32_t> classOf = [&] {
    std::vector<int32_t> out;
    for (const int32_t r : order) out.push_back(labels[r]);
    return out;
  }();
  for (int32_t r = 0; r < R; ++r) {
    const int32_t l = labels[r];
    if (l <= 0 || l >= k) continue;
    bool joined = false;
    const int32_t cr = conOfRow[r];
    for (size_t y = static_cast<size_t>(classStart[r]) + 1; y < order.size() && classOf[y] == l; ++y) {
      const int32_t s = order[y];
      // Rows already moved to a final group no longer carry l and are passed over. The coefficient
      // check also protects the divisions by f below.
      if (labels[s] != l || !usable(f[s]) || !usable(f[r])) continue;
      if (!comparable(r) || !comparable(s)) continue;
      const int32_t cs = conOfRow[s];
      const int kr = kind[cr];
      const int ks = kind[cs];
      const double e = normalisedBound(kr, upper[cr], lower[cr], f[r]);
      const double d = normalisedBound(ks, upper[cs], lower[cs], f[s]);
      const bool same = sameSide(kr, f[r], ks, f[s]);
      if (test == 1) {
        if (!same) continue;
        // Same-sided inequalities group whatever their values, because the tightest is picked
        // later. Equalities must also agree in value: y = 3 and y = 4 do not group.
        if (std::fabs(d - e) < kSameRatio || (kr != 4 && ks != 4)) {
          labels[s] = n;
          joined = true;
        }
      } else {
        if (same) continue;
        // Opposite sides meeting at one value pin y, as y >= 3 and y <= 3 do.
        if (std::fabs(d - e) < kSameRatio) {
          labels[s] = n;
          joined = true;
        }
        const double below = boundsFromBelow(kr, f[r]) ? e : d;
        const double above = boundsFromBelow(kr, f[r]) ? d : e;
        // The lower limit on y exceeds the upper one by at least the tolerance, so no point
        // satisfies both rows. For example y >= 3 with y <= 2 stops the grouping and reports the
        // row s.
        if (below >= above + ctx->presolve_tol) {
          ulm_printf(ctx, "ERROR: Inconsistent constraint bounds deduced from presolve.\n");
          *badCon = cs;
          return -1;
        }
      }
    }
    if (joined) {
      labels[r] = n;
      ++n;
    } else {
      // Without a partner under the bounds test the row leaves its class, so every positive label
      // at the end belongs to at least two rows.
      labels[r] = -1;
    }
  }
  // Final labels are all below n, so arrays of the returned size can be indexed by any of them.
  return n + 1;
}

// Sets keep to 1 for one row in each group of two or more, comparing bounds divided by the first
// live coefficient. Expects the groups of test 1, where members limit the form from the same side.
void markTightestForDuplicateRows(UM_context* ctx, int R, int labelBound, const int32_t* groupSize,
                                  const int32_t* conOfRow, const SparseStorage* rows, const int32_t* kind,
                                  const double* upper, const double* lower, const int32_t* labels, int32_t* keep) {
  std::fill(keep, keep + R, 0);
  // Rows of each label, ascending.
  std::vector<std::vector<int32_t>> members(static_cast<size_t>(labelBound));
  for (int32_t r = 0; r < R; ++r) {
    if (labels[r] > 0 && labels[r] < labelBound) members[labels[r]].push_back(r);
  }
  // These repeat the side test with a margin, so a coefficient smaller than kTinyCoef never
  // decides the winner.
  auto below = [](int k, double v) { return (k == 1 && v >= kTinyCoef) || (k == 2 && v <= -kTinyCoef); };
  auto above = [](int k, double v) { return (k == 1 && v <= -kTinyCoef) || (k == 2 && v >= kTinyCoef); };
  for (int g = 0; g < labelBound; ++g) {
    if (groupSize[g] < 2 || members[g].empty()) continue;
    int32_t best = members[g][0];
    for (size_t q = 1; q < members[g].size(); ++q) {
      const int32_t r = members[g][q];
      const int32_t cb = conOfRow[best];
      const int32_t cr = conOfRow[r];
      const int kb = kind[cb];
      const int kr = kind[cr];
      if ((kb != 1 && kb != 2) || (kr != 1 && kr != 2)) continue;
      const double t = kb == 1 ? lower[cb] : upper[cb];
      const double w = firstLiveCoef(ctx, rows, cb);
      const double u = kr == 1 ? lower[cr] : upper[cr];
      const double v = firstLiveCoef(ctx, rows, cr);
      // From below the largest normalised bound is tightest: 2y >= 6 gives 3 and y >= 4 gives 4,
      // so the second row wins. From above the smallest wins. The comparisons are strict, so the
      // earlier row stays on a tie.
      if (below(kb, w) && below(kr, v) && u / v > t / w) best = r;
      if (above(kb, w) && above(kr, v) && u / v < t / w) best = r;
    }
    keep[best] = 1;
  }
}

int detectDuplicateLinearRows(UM_context* ctx, UMPresolve* presolve, int eqMode, int ineqMode, int /*arg*/) {
  Selection s;
  if (!buildSelection(ctx, presolve, eqMode, ineqMode, &s)) return 0;
  const int32_t m = ctx->m;
  std::vector<double> upper(static_cast<size_t>(m)), lower(static_cast<size_t>(m));
  std::vector<int32_t> kind(static_cast<size_t>(m));
  updateBounds(ctx, presolve, upper.data(), lower.data(), kind.data());
  std::vector<int32_t> labels(static_cast<size_t>(s.R));
  int32_t bad = -1;
  const int bound = groupDuplicateLinearRows(ctx, eqMode, ineqMode, s.R, s.C, s.colStarts.data(), s.rowOfNz.data(),
                                             s.conOfRow.data(), s.valOfNz.data(), upper.data(), lower.data(),
                                             labels.data(), 1, kind.data(), &bad);
  if (bound <= 0) return 0;
  std::vector<int32_t> size(static_cast<size_t>(bound), 0);
  for (const int32_t l : labels) {
    if (l > 0) ++size[l];
  }
  // In equality mode this stays all zero and is not consulted, since grouped equalities agree and
  // any one of them may remain.
  std::vector<int32_t> keep(static_cast<size_t>(s.R), 0);
  if (ineqMode) {
    markTightestForDuplicateRows(ctx, s.R, bound, size.data(), s.conOfRow.data(), presolve->rowStorage, kind.data(),
                                 upper.data(), lower.data(), labels.data(), keep.data());
  }
  int removed = 0;
  for (int32_t r = 0; r < s.R; ++r) {
    const int32_t g = labels[r];
    // The size counts down with each removal, so a group never loses its last row. Three equal
    // equalities lose the first two and keep the highest row number; inequalities keep the row
    // marked above.
    if (g < 0 || size[g] <= 1) continue;
    if (!eqMode && keep[r]) continue;
    const int32_t i = s.conOfRow[r];
    printRemoval(ctx, i);
    ctx->cRemoved[i] = 1;
    --size[g];
    ++presolve->nDuplicateCons;
    ++removed;
  }
  return removed;
}

int detectDuplicateLinearCons(UM_context* ctx, UMPresolve* presolve, int arg) {
  startTimer(ctx->timers, ULM_WT_PSV_DUP_CONS);
  const bool debug = ctx->presolve_debug > 1;
  if (debug) ulm_printf(ctx, "  ->Entering duplicate rows check.\n");
  const int eq = detectDuplicateLinearRows(ctx, presolve, 1, 0, arg);
  if (debug) ulm_printf(ctx, "    ->Number of duplicate rows (linear equality) removed = %d\n", eq);
  const int ineq = detectDuplicateLinearRows(ctx, presolve, 0, 1, arg);
  if (debug) ulm_printf(ctx, "    ->Number of duplicate rows (linear inequality) removed = %d\n", ineq);
  stopTimer(ctx->timers, ULM_WT_PSV_DUP_CONS);
  return ineq;
}

// Pairs one-sided rows that meet at the same value, drops one and turns the other into an
// equality. Every exit must stop the timer started here.
int detectImpliedLinearEqs(UM_context* ctx, UMPresolve* presolve) {
  startTimer(ctx->timers, ULM_WT_PSV_IMPLIED_EQS);
  const bool debug = ctx->presolve_debug > 1;
  if (debug) ulm_printf(ctx, "  ->Entering implied equalities check.\n");
  Selection s;
  if (!buildSelection(ctx, presolve, 0, 1, &s)) {
    stopTimer(ctx->timers, ULM_WT_PSV_IMPLIED_EQS);
    return 0;
  }
  const int32_t m = ctx->m;
  std::vector<double> upper(static_cast<size_t>(m)), lower(static_cast<size_t>(m));
  std::vector<int32_t> kind(static_cast<size_t>(m));
  updateBounds(ctx, presolve, upper.data(), lower.data(), kind.data());
  std::vector<int32_t> labels(static_cast<size_t>(s.R));
  int32_t bad = -1;
  const int bound = groupDuplicateLinearRows(ctx, 0, 1, s.R, s.C, s.colStarts.data(), s.rowOfNz.data(),
                                             s.conOfRow.data(), s.valOfNz.data(), upper.data(), lower.data(),
                                             labels.data(), 2, kind.data(), &bad);
  if (bound < 0) {
    // The conflicting constraint is recorded before returning, and its code takes the place of the
    // count.
    presolveRecordDeduction(presolve, 3, bad, UM_RC_INFEAS_CON_BOUNDS, 0.0);
    stopTimer(ctx->timers, ULM_WT_PSV_IMPLIED_EQS);
    return UM_RC_INFEAS_CON_BOUNDS;
  }
  std::vector<int32_t> size(static_cast<size_t>(bound), 0);
  for (const int32_t l : labels) {
    if (l > 0) ++size[l];
  }
  if (presolve->impliedEqs == nullptr) {
    void* p = nullptr;
    ulm_malloc_sized(ctx, &p, static_cast<uint64_t>(s.R), sizeof(PSVImpliedEq));
    presolve->impliedEqs = static_cast<PSVImpliedEq*>(p);
  }
  // Rows of each label, ascending, for the partner look-up.
  std::vector<std::vector<int32_t>> members(static_cast<size_t>(bound));
  for (int32_t r = 0; r < s.R; ++r) {
    if (labels[r] > 0) members[labels[r]].push_back(r);
  }
  // One cursor per group moves only forward. The rows it passes are the current one or already
  // paired, so no candidate is lost and the look-up stays linear in the group size.
  std::vector<size_t> next(static_cast<size_t>(bound), 0);
  int32_t k = 0;
  for (int32_t r = 0; r < s.R; ++r) {
    const int32_t g = labels[r];
    if (g < 0 || size[g] < 2) continue;
    int32_t other = -1;
    std::vector<int32_t>& rowsOfG = members[g];
    while (next[g] < rowsOfG.size() && (rowsOfG[next[g]] == r || labels[rowsOfG[next[g]]] != g)) ++next[g];
    if (next[g] < rowsOfG.size()) other = rowsOfG[next[g]];
    if (other < 0) continue;
    const int32_t w = s.conOfRow[r];
    const int32_t a = s.conOfRow[other];
    if (debug) {
      ulm_printf(ctx, "    ->Grouping implied equality: drop %s, set %s as equality\n", presolveConName(ctx, w).text,
                 presolveConName(ctx, a).text);
    }
    // Both rows leave the group at once, so neither can be paired again when the loop or the
    // cursor reaches it.
    labels[r] = -1;
    labels[other] = -1;
    const double fw = firstLiveCoef(ctx, presolve->rowStorage, w);
    const double fa = firstLiveCoef(ctx, presolve->rowStorage, a);
    presolveRemoveConstraint(ctx, w, CREM_IMPLIED_EQ);
    ctx->cRemovedKind[a] = CREM_IMPLIED_EQ_KEPT;
    // The kept row is fixed at its own finite side, using the stored bounds rather than the
    // shifted copies. With 2x + 4y >= 6 dropped and x + 2y <= 3 kept, the lower bound becomes 3
    // and the row reads x + 2y = 3.
    if (kind[a] == 1) {
      ctx->cUpBndsPresolve[a] = ctx->cLoBndsPresolve[a];
    } else {
      ctx->cLoBndsPresolve[a] = ctx->cUpBndsPresolve[a];
    }
    size[g] -= 2;
    PSVImpliedEq* rec = &presolve->impliedEqs[k];
    rec->dropCon = w;
    rec->keepCon = a;
    // The kinds come from the local array, which still describes the rows as one-sided. Post-solve
    // needs that side to judge the multiplier's sign.
    rec->dropKind = kind[w];
    rec->keepKind = kind[a];
    rec->sameSign = fw * fa >= 0.0 ? 1 : 0;
    // In the example above this is 1 / 2, the factor that turns the dropped row into the kept one.
    rec->keepOverDrop = fa / fw;
    if (PSVStackAddOperation(presolve->stack, PSV_OP_IMPLIED_EQS, k, rec) == 0) {
      // The index advances only after a successful push, so k equals the number of operations on
      // the stack.
      ++k;
      ++presolve->nImpliedEqs;
    } else if (debug) {
      ulm_printf(ctx, "    !ERROR in adding detected implied equalities to the presolve stack");
    }
  }
  if (debug) ulm_printf(ctx, "    ->Number of implied (linear) equalities = %d\n", k);
  stopTimer(ctx->timers, ULM_WT_PSV_IMPLIED_EQS);
  return k;
}

// Chooses which of the two original rows carries the equality's multiplier. Goals other than 0 and
// 1 leave both multipliers as they are.
void postProcessImpliedEqs(UM_context* ctx, const PSVImpliedEq* r, double* dualResidual, double* lambda) {
  const double x = lambda[r->keepCon];
  bool accepted;
  if (ctx->modelHdr.objGoal == 0) {
    // An equality's multiplier may have either sign, but a one-sided row allows just one. Goal 0
    // accepts x >= 0 for an upper-bounded row and x <= 0 for a lower-bounded one; goal 1 reverses
    // both. Zero is accepted in every case.
    accepted = r->keepKind == 2 ? x >= 0.0 : x <= 0.0;
  } else if (ctx->modelHdr.objGoal == 1) {
    accepted = r->keepKind == 2 ? x <= 0.0 : x >= 0.0;
  } else {
    return;
  }
  if (accepted) {
    postsolveSetConMultiplier(ctx, dualResidual, lambda, r->dropCon, 0.0);
    return;
  }
  // The two rows differ by the factor keepOverDrop, not only by its sign: the
  // dropped row carries the same force, so its multiplier scales with it.
  postsolveSetConMultiplier(ctx, dualResidual, lambda, r->dropCon, x * r->keepOverDrop);
  postsolveSetConMultiplier(ctx, dualResidual, lambda, r->keepCon, 0.0);
}

void PSVImpliedEq_destruct(PSVImpliedEq** block) { ulm_free_any(block); }

int detectLinearDependenciesViaSparseQR() { return 0; }
