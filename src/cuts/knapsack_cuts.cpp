/*
 * Turns rows that hold binaries into 0-1 knapsacks and derives cover inequalities from them along
 * two routes. Both begin with makeCanonicalKnapsack, which sorts the weights and complements
 * variables so that the later steps see positive weights only. The root route reads cardinality
 * covers straight off the sorted weights into a constraint list. The node route solves a small
 * knapsack for a cover near the point x, strengthens it by exact lifting, maps it back to the
 * model variables and passes it to the cut pool. Rows of one separation call share a RowIndex and
 * a solver workspace, and the index must be cleared between rows. Two exceptions steer the node
 * route: RowGiveUp ends one row, SeparationTimeUp ends the call.
 */
#include "cuts/knapsack_cuts.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "core/alloc.h"
#include "core/array_utils.h"
#include "core/numeric_constants.h"
#include "core/owner.h"
#include "core/print.h"
#include "core/timers.h"
#include "cuts/cut_separation.h"
#include "cuts/separators.h"

namespace {

// Relative rounding unit, used to widen a capacity and to test whether a row already implies its
// cover.
constexpr double kEps = kMachineEpsilon;
// Bounds the root work by the number of candidate rows; rows with binaries after this many are not
// looked at.
constexpr int kMaxRootRows = 10000;

// One row of the root list with entries of row number 0 within the block.
void addListRow(MinlpLinConsType* list, int L, const int32_t* vars, const double* coefs, double lb, double ub) {
  const int id = MIPupdateCutsManager(list, ULM_CUT_KNAPSACK, L);
  std::vector<int32_t> rows(static_cast<size_t>(L), 0);
  MIPLCaddConstraints(1, &lb, &ub, L, rows.data(), vars, coefs, list);
  MIPsetHashKeyVal(list, id, L, vars, coefs);
}

// sum over items [s, n) of y <= K in the variables: -1 for complemented ones.
void addCardinalityRow(MinlpLinConsType* list, int s, int n, const int32_t* vars, const int32_t* flags, int K) {
  // A complemented y is 1 - x, so its constant 1 moves to the right side. For example y1 + y2 + y3
  // <= 1 with y2 complemented becomes x1 - x2 + x3 <= 0, which is K - complemented = 1 - 1.
  std::vector<double> coefs;
  int complemented = 0;
  for (int i = s; i < n; ++i) {
    coefs.push_back(flags[i] != 0 ? -1.0 : 1.0);
    complemented += flags[i] != 0;
  }
  addListRow(list, n - s, vars + s, coefs.data(), -DBL_MAX, static_cast<double>(K - complemented));
}

// Both integers are passed whatever the format uses, since fprintf ignores surplus arguments. A
// format may therefore hold at most two conversions, both for int.
void debugLine(int print, FILE* file, const char* fmt, int a = 0, int b = 0) {
  if (print == 1 && file != nullptr) std::fprintf(file, fmt, a, b);
}

// Processor time and elapsed time are separate limits, and reaching either one counts. Code that
// may run without timers has to test ctx->timers before calling this.
bool rootTimeUp(UM_context* ctx) {
  return cpuTimeReached(ctx->timers, ULM_CT_MIP, ctx->mip_maxtimecpu) ||
         getElapsedTime(ctx->timers, ULM_WT_MIP) >= ctx->mip_maxtimereal;
}

// The solver gave up on an instance for lack of room: that row yields no cut.
struct RowGiveUp {};
// The MIP time limit passed: the separator stops.
struct SeparationTimeUp {};

// A cut sum alpha_k y_k <= rhs over canonical variables.
struct CanonCut {
  // vars and coefs run in parallel. The coefficients start at 1 and grow by integer solver values,
  // so they and rhs stay whole numbers.
  std::vector<int32_t> vars;
  std::vector<double> coefs;
  double rhs = 0.0;
};

// A canonical knapsack: items by position.
struct Canon {
  // The three arrays are parallel and ordered by nondecreasing weight; a nonzero flag means that y
  // is 1 minus the variable.
  std::vector<int32_t> vars;
  std::vector<double> weights;
  std::vector<int32_t> flags;
  double capacity = 0.0;
};


// Where each variable of the row's canonical knapsack sits among its items
// (-1 elsewhere), and a mark per variable: one pair of model-size arrays per
// separation call, so that no step searches the items for a variable.
struct RowIndex {
  std::vector<int32_t> pos;  // n entries
  std::vector<char> mark;    // n entries, all 0 between uses
  const Canon* row = nullptr;  // the row's full canonical knapsack

  // v must be an item of the current row: elsewhere pos is -1 and row may be null, and neither is
  // tested. The weights come from the full row even while a restricted knapsack is being lifted,
  // so the item taken out of it can still be looked up.
  double weight(int32_t v) const { return row->weights[static_cast<size_t>(pos[static_cast<size_t>(v)])]; }
  int32_t flag(int32_t v) const { return row->flags[static_cast<size_t>(pos[static_cast<size_t>(v)])]; }
};

void throwIfTimeUp(UM_context* ctx) {
  if (ctx->timers != nullptr && rootTimeUp(ctx)) throw SeparationTimeUp{};
}

// max{cut value : weight <= C} by the exact solver; -1 for no answer.
int64_t maxCutValue(UM_context* ctx, const RowIndex& index, const CanonCut& cut, double C, KnapsackWorkspace* ws) {
  // The cut's coefficients serve as profits and the row's weights as weights. Only the value is
  // wanted, so no solution is asked for. The solver cuts its result to an integer, which loses
  // nothing while the coefficients are integers.
  std::vector<KnapsackItemType> items;
  items.reserve(cut.vars.size());
  for (size_t k = 0; k < cut.vars.size(); ++k)
    items.push_back(KnapsackItemType{cut.coefs[k], index.weight(cut.vars[k]), -1, cut.vars[k]});
  const int64_t v = combo_wrapped(ctx, items.data(), static_cast<int>(items.size()), 0, 1, C, -1.0, 1e10, ws);
  // -2 means the solver ran out of states or intervals. It must not be taken for a value, or a
  // lifting coefficient would come out too large.
  if (v == -2) throw RowGiveUp{};
  return v;
}

double liftOneUp(UM_context* ctx, const RowIndex& index, const CanonCut& cut, double capacity, double weight,
                 KnapsackWorkspace* ws) {
  // Each lifting coefficient is an exact solve: a long row must not outlast
  // the time limit.
  throwIfTimeUp(ctx);
  // With the new item at 1, capacity - weight is left for the cut's items, and the coefficient is
  // what rhs still allows. For weights 3, 4, 5, 6, capacity 10 and cut y1 + y2 + y3 <= 2, item 4
  // leaves 4, which holds one item, so its coefficient is 2 - 1 = 1. No answer gives -1, which
  // leaves the item out; the cut stays valid without it.
  const int64_t v = maxCutValue(ctx, index, cut, capacity - weight, ws);
  return v == -1 ? -1.0 : cut.rhs - static_cast<double>(v);
}

// Sequential up-lifting of cut over the items of kn outside it.
CanonCut knapsack_lifting_heuristic(UM_context* ctx, const Canon& kn, const CanonCut& cut, const double* xStar,
                                    RowIndex& index, KnapsackWorkspace* ws) {
  CanonCut out = cut;
  std::vector<int> cand;
  // The marks single out the cut's own variables while the candidates are collected. They are
  // cleared before the first solve, because a solve can throw and the next user expects all marks
  // to be 0.
  for (int32_t v : cut.vars) index.mark[static_cast<size_t>(v)] = 1;
  for (size_t k = 0; k < kn.vars.size(); ++k)
    if (index.mark[static_cast<size_t>(kn.vars[k])] == 0) cand.push_back(static_cast<int>(k));
  for (int32_t v : cut.vars) index.mark[static_cast<size_t>(v)] = 0;
  std::vector<char> active(cand.size(), 1);
  std::vector<double> alpha(cand.size(), 0.0);
  // Each round recomputes the coefficients of the remaining candidates, since every item added can
  // raise the cut's best value. Coefficients can therefore only shrink, which is why a candidate
  // that reaches 0 is dropped for good.
  for (;;) {
    bool any = false;
    for (size_t q = 0; q < cand.size(); ++q) {
      if (!active[q]) continue;
      alpha[q] = liftOneUp(ctx, index, out, kn.capacity, kn.weights[static_cast<size_t>(cand[q])], ws);
      if (alpha[q] <= 0.0)
        active[q] = 0;
      else
        any = true;
    }
    if (!any) break;
    // The candidate adding most to the cut's left side at the point is taken first, as the order
    // of lifting decides the coefficients. Starting at -1 still lets a candidate with score 0 be
    // picked, so items at 0 in the point are lifted too.
    double best = -1.0;
    int pick = -1;
    for (size_t q = 0; q < cand.size(); ++q) {
      if (!active[q]) continue;
      const double score = xStar[kn.vars[static_cast<size_t>(cand[q])]] * alpha[q];
      if (score > best) {
        best = score;
        pick = static_cast<int>(q);
      }
    }
    if (pick < 0) break;
    out.vars.push_back(kn.vars[static_cast<size_t>(cand[static_cast<size_t>(pick)])]);
    out.coefs.push_back(alpha[static_cast<size_t>(pick)]);
    active[static_cast<size_t>(pick)] = 0;
  }
  return out;
}

// Fix the heaviest-weighted cut variable at 1, re-lift the rest, down-lift it.
int knapsack_separation_algo(UM_context* ctx, const Canon& kn, const CanonCut& cut, const double* xStar,
                             RowIndex& index, KnapsackWorkspace* ws, CanonCut* out) {
  double best = -1.0;
  int f = -1;
  // The score is the item's value at the point times its weight, so the item that uses most of the
  // capacity there is the one fixed at 1.
  for (size_t k = 0; k < cut.vars.size(); ++k) {
    const double score = xStar[cut.vars[k]] * index.weight(cut.vars[k]);
    if (score > best) {
      best = score;
      f = static_cast<int>(k);
    }
  }
  if (f < 0) return -1;
  const int32_t fv = cut.vars[static_cast<size_t>(f)];
  const double fw = index.weight(fv);
  // Fixing the item at 1 uses up its weight and its share of the right side. It must also leave
  // the item list, or the lifting would see it as a candidate outside the cut and add it back.
  Canon restricted;
  for (size_t k = 0; k < kn.vars.size(); ++k) {
    if (kn.vars[k] == fv) continue;
    restricted.vars.push_back(kn.vars[k]);
    restricted.weights.push_back(kn.weights[k]);
    restricted.flags.push_back(kn.flags[k]);
  }
  restricted.capacity = std::max(0.0, kn.capacity - fw);
  CanonCut rcut;
  for (size_t k = 0; k < cut.vars.size(); ++k) {
    if (static_cast<int>(k) == f) continue;
    rcut.vars.push_back(cut.vars[k]);
    rcut.coefs.push_back(cut.coefs[k]);
  }
  rcut.rhs = std::max(0.0, cut.rhs - cut.coefs[static_cast<size_t>(f)]);
  *out = knapsack_lifting_heuristic(ctx, restricted, rcut, xStar, index, ws);
  throwIfTimeUp(ctx);
  // The re-lifted cut is proven only for the fixed item at 1. Solving at full capacity without
  // that item gives the largest value v the left side can reach when it is 0, and v - rhs is the
  // coefficient that covers this case.
  const int64_t v = maxCutValue(ctx, index, *out, kn.capacity, ws);
  const double alpha = v == -1 ? -1.0 : static_cast<double>(v) - out->rhs;
  // The coefficient goes on both sides: at 1 the cut keeps its old right side, at 0 it relaxes to
  // v. With weights 3, 4, 5, 6 and capacity 10, fixing item 4 in y1 + y2 + y3 + y4 <= 2 leaves y1
  // + y2 + y3 <= 1; v is 2, so y4 returns with coefficient 1 and the right side is 2 again.
  if (alpha > 0.0) {
    out->vars.push_back(fv);
    out->coefs.push_back(alpha);
    out->rhs += alpha;
  }
  return 0;
}

}  // namespace

// Works on both sides of the row at once, moves everything but free binaries into them, then keeps
// the side with the smaller capacity. The capacity returned is widened by count * kEps relative,
// so that rounding in a sum of weights does not make a set that just fits look too heavy.
int makeCanonicalKnapsack(UM_context* ctx, int n, const int32_t* vars, const double* coefs, const int32_t* xTypes,
                          const double* xLo, double rowLo, double rowUp, const double* xUp, double* capacity,
                          int* count, int32_t* outVars, double* outWeights, int32_t* outFlags, int32_t* kindWork,
                          double* coefWork, int32_t* flagWork) {
  const double B = ctx->bndrange;
  *count = 0;
  // Plus or minus DBL_MAX stands for a missing side from here on; each later step tests for it
  // before doing arithmetic on a side.
  double lo = rowLo > -B ? rowLo : -DBL_MAX, up = rowUp < B ? rowUp : DBL_MAX;
  // Non-binary entries go to the bound that makes each side loosest.
  for (int k = 0; k < n; ++k) {
    const int v = vars[k];
    if (xTypes[v] == 2) continue;
    const double a = coefs[k];
    // In 2x + 3z <= 10 with z in [1, 4] the upper side becomes 10 - 3 * 1 = 7, while a lower side
    // would lose 3 * 4. An infinite bound on the needed end removes that side alone; the other may
    // still give a knapsack.
    const double forUp = a > 0.0 ? xLo[v] : xUp[v], forLo = a > 0.0 ? xUp[v] : xLo[v];
    if (up != DBL_MAX) up = (forUp <= -B || forUp >= B) ? DBL_MAX : up - a * forUp;
    if (lo != -DBL_MAX) lo = (forLo <= -B || forLo >= B) ? -DBL_MAX : lo - a * forLo;
  }
  if (up == DBL_MAX && lo == -DBL_MAX) return 0;
  // kindWork sorts the entries: a variable number for a free binary, -2 for one fixed at 1, and -1
  // for entries that need nothing more, such as binaries fixed at 0 and the non-binary ones
  // already moved into the sides.
  for (int k = 0; k < n; ++k) {
    const int v = vars[k];
    kindWork[k] = -1;
    coefWork[k] = coefs[k];
    flagWork[k] = 0;
    if (xTypes[v] != 2) continue;
    if (xLo[v] != xUp[v])
      kindWork[k] = v;
    else if (equalFloats(xLo[v], 1.0, kEps) != 0 && equalFloats(xUp[v], 1.0, kEps) != 0)
      kindWork[k] = -2;
  }
  for (int k = 0; k < n; ++k) {
    // Each side complements its own set of variables. For -1 <= 3x1 - 2x2 <= 4 the upper side
    // becomes 4 + 2 = 6, for 3x1 + 2(1 - x2) <= 6, and the lower one -1 - 3 = -4, for 3(1 - x1) +
    // 2x2 <= 4.
    const double a = coefWork[k];
    if (kindWork[k] == -2) {
      if (up != DBL_MAX) up -= a;
      if (lo != -DBL_MAX) lo -= a;
    } else if (kindWork[k] >= 0) {
      if (a < 0.0 && up != DBL_MAX) up += -a;
      if (a > 0.0 && lo != -DBL_MAX) lo -= a;
    }
  }
  if (up == DBL_MAX && lo == -DBL_MAX) return 0;
  const bool upF = up != DBL_MAX, loF = lo != -DBL_MAX;
  if ((!loF && up < 0.0) || (!upF && lo > 0.0) || (upF && loF && up < 0.0 && lo > 0.0)) {
    *capacity = -1.0;
    return 1;
  }
  // A two-sided row gives one knapsack, from the tighter side. With up = 6 and lo = -4 the lower
  // side is used with capacity 4; on a tie the upper side wins.
  const bool useUpper = upF && up >= 0.0 && (lo >= 0.0 || up <= std::fabs(lo));
  double cap = useUpper ? up : -lo;
  std::vector<double> w(static_cast<size_t>(n), 0.0);
  for (int k = 0; k < n; ++k) {
    if (kindWork[k] < 0) continue;
    const double a = coefWork[k];
    if (useUpper) {
      flagWork[k] = a < 0.0 ? 1 : 0;
      w[static_cast<size_t>(k)] = a < 0.0 ? -a : a;
    } else {
      flagWork[k] = a > 0.0 ? 1 : 0;
      w[static_cast<size_t>(k)] = a > 0.0 ? a : -a;
    }
  }
  // Nondecreasing weights, row order among equal ones. A stable sort: rows of
  // tens of thousands of binaries occur, and a selection pass over them is
  // quadratic in the row length.
  std::vector<int> order;
  order.reserve(static_cast<size_t>(n));
  // Zero weights are left out: such items never restrict anything, and the root scan divides by
  // the first weight.
  for (int k = 0; k < n; ++k)
    if (kindWork[k] >= 0 && w[static_cast<size_t>(k)] != 0.0) order.push_back(k);
  std::stable_sort(order.begin(), order.end(),
                   [&w](int a, int b) { return w[static_cast<size_t>(a)] < w[static_cast<size_t>(b)]; });
  for (const int pick : order) {
    outVars[*count] = kindWork[pick];
    outWeights[*count] = w[static_cast<size_t>(pick)];
    outFlags[*count] = flagWork[pick];
    ++*count;
  }
  *capacity = cap * (1.0 + *count * kEps);
  return 1;
}

// Relies on nondecreasing weights: if the lightest k + 1 items are too heavy together, so are any
// k + 1 items, and at most k can be 1. The same argument on the items from position s onward gives
// covers that are shorter but have a smaller right side.
void addDepSetCuts_noredcuts(UM_context*, int n, const double* weights, const int32_t* vars, const int32_t* flags,
                             int print, double capacity, FILE* file, MinlpLinConsType* list, int64_t entryLimit) {
  const double c = capacity;
  int k = -1;
  double sum = 0.0;
  // k counts the lightest items that fit. For weights 3, 4, 5, 6 and capacity 10 the sums are 3,
  // 7, 12, so k = 2 and the first cover is y1 + y2 + y3 + y4 <= 2.
  for (int i = 0; i < n; ++i) {
    sum += weights[i];
    if (sum > c) {
      k = i;
      break;
    }
  }
  if (k < 0) {
    debugLine(print, file, "  -- No useful knapsack cuts exist.\n");
    return;
  }
  // All weights are at least weights[0], so the row itself gives sum y <= c / weights[0]. When
  // that quotient equals k up to rounding, as for weights 2, 2, 3 and capacity 4, the cover would
  // add nothing.
  const double r = c / weights[0];
  if (std::floor(r) == k && r - std::floor(r) <= n * kEps * r) {  // the row implies the cover
    debugLine(print, file, "  -- No useful knapsack cuts exist.\n");
    return;
  }
  addCardinalityRow(list, 0, n, vars, flags, k);
  debugLine(print, file, "  -- Added an extended dependent set cover inequality. NumNnz = %i\n", n);
  if (k <= 1) {
    debugLine(print, file, "  -- Added another %d dependent set covers. NumNnz = %i\n", 0, 0);
    return;
  }
  // K is the right side of the latest cover, and a suffix is worth a row only if K of its items
  // cannot fit. The newest cover is held back until the next start position shows whether it is
  // dominated.
  int K = k, heldStart = -1, added = 0, entries = 0, heldK = 0;
  auto addHeld = [&] {
    addCardinalityRow(list, heldStart, n, vars, flags, heldK);
    ++added;
    entries += n - heldStart;
    heldStart = -1;
  };
  for (int s = 1; s < n; ++s) {
    // A long row has as many covers as its cover size, each about as long
    // as the row: past the list's budget the scan stops, the held cover
    // dropped.
    if (list->nnz > entryLimit) {
      heldStart = -1;
      break;
    }
    double part = 0.0;
    int taken = 0;
    bool exceeded = false;
    // Adds up the K lightest items from s on. With weights 3, 4, 5, 6, capacity 10 and K = 2, s =
    // 1 gives 4 + 5 = 9, which fits, and s = 2 gives 5 + 6 = 11, so y3 + y4 <= 1.
    for (int i = s; i < n && taken < K; ++i) {
      part += weights[i];
      ++taken;
      if (part > c) {
        exceeded = true;
        break;
      }
    }
    if (!exceeded) {
      if (taken == K) continue;
      break;  // fewer than K items were left and they fit
    }
    // A held cover that began one place earlier follows from the new one plus y <= 1 for the extra
    // item. With a gap of two or more places this no longer holds, so the held cover is written
    // out first.
    if (heldStart >= 0 && heldStart != s - 1) addHeld();
    heldStart = -1;  // one held from s - 1 is dominated by the new one
    --K;
    heldStart = s;
    heldK = K;
    // A right side of 1 is the last useful one, so the cover is written at once and the scan ends.
    if (K <= 1) {
      addHeld();
      break;
    }
  }
  if (heldStart >= 0) addHeld();
  debugLine(print, file, "  -- Added another %d dependent set covers. NumNnz = %i\n", added, entries);
}

int CUTSaddKnapsack(UM_context* ctx, const double* jacValues, int print, FILE* file, MinlpLinConsType* list,
                    int* examined, int* derived) {
  *examined = 0;
  *derived = 0;
  const int m = ctx->m, n = ctx->n;
  if (m <= 0) return 0;
  const double B = ctx->bndrange;
  // A count of -1 rules a row out for good, as an entry free in both directions leaves neither
  // side finite. One finite bound is enough to stay a candidate, because one side may still be
  // usable.
  std::vector<int> binCount(static_cast<size_t>(m), 0), entryCount(static_cast<size_t>(m), 0);
  const nnzint nnz = ctx->app_nnzJ;
  for (nnzint j = 0; j < nnz; ++j) {
    if (rootTimeUp(ctx)) return 0;
    const int r = ctx->jacIndexCons[j];
    if (ctx->cTypes[r] != 1 || binCount[static_cast<size_t>(r)] < 0) continue;
    const int v = ctx->jacIndexVars[j];
    if (ctx->xTypes[v] == 2) {
      ++binCount[static_cast<size_t>(r)];
      ++entryCount[static_cast<size_t>(r)];
    } else if (ctx->xLoBnds[v] > -B || ctx->xUpBnds[v] < B) {
      ++entryCount[static_cast<size_t>(r)];
    } else {
      binCount[static_cast<size_t>(r)] = -1;
    }
  }
  std::vector<int> cand, pos(static_cast<size_t>(m), -1);
  for (int r = 0; r < m && static_cast<int>(cand.size()) < kMaxRootRows; ++r)
    if (binCount[static_cast<size_t>(r)] > 0) {
      pos[static_cast<size_t>(r)] = static_cast<int>(cand.size());
      cand.push_back(r);
    }
  if (cand.empty()) return 0;
  // The matrix entries come in no assumed order, so the candidates' entries are gathered row by
  // row: entry counts become start offsets, and a second pass over the matrix drops each entry
  // into its row's next free slot.
  std::vector<int64_t> start(cand.size() + 1, 0);
  for (size_t q = 0; q < cand.size(); ++q) start[q + 1] = start[q] + entryCount[static_cast<size_t>(cand[q])];
  std::vector<int32_t> rowVars(static_cast<size_t>(start.back()));
  std::vector<double> rowVals(static_cast<size_t>(start.back()));
  std::vector<int64_t> fill(start.begin(), start.end() - 1);
  for (nnzint j = 0; j < nnz; ++j) {
    if (rootTimeUp(ctx)) return 0;
    const int p = pos[static_cast<size_t>(ctx->jacIndexCons[j])];
    if (p < 0) continue;
    const int64_t at = fill[static_cast<size_t>(p)]++;
    rowVars[static_cast<size_t>(at)] = ctx->jacIndexVars[j];
    rowVals[static_cast<size_t>(at)] = jacValues[j];
  }
  *examined = static_cast<int>(cand.size());
  debugLine(print, file, "CUTSaddKnapsack is considering %d candidate constraints.\n", *examined);

  std::vector<int32_t> kv(static_cast<size_t>(n) + 1), kf(static_cast<size_t>(n) + 1), kind(static_cast<size_t>(n) + 1),
      flagW(static_cast<size_t>(n) + 1);
  std::vector<double> kw(static_cast<size_t>(n) + 1), coefW(static_cast<size_t>(n) + 1);
  // The covers of a long row are about as long as the row, and a row yields
  // as many as its cover size: the covers may carry at most as many entries
  // as the model itself, or every node problem that takes them grows by a
  // multiple of the model.
  const int64_t firstEntry = list->nnz;
  const int64_t budget = std::max<int64_t>(ctx->app_nnzJ, 1);
  for (size_t q = 0; q < cand.size(); ++q) {
    if (rootTimeUp(ctx)) break;
    // Counts only entries added by this call, since the list may not have been empty. The cover
    // scan gets the same limit as an absolute size, firstEntry + budget.
    if (list->nnz - firstEntry > budget) break;
    const int r = cand[q];
    const double cst = ctx->cConstants != nullptr ? ctx->cConstants[r] : 0.0;
    // The row's constant term belongs to its left side, so it is taken off the finite bounds;
    // infinite ones stay as they are, to be recognised as missing.
    const double lo = ctx->cLoBnds[r] > -B ? ctx->cLoBnds[r] - cst : ctx->cLoBnds[r];
    const double up = ctx->cUpBnds[r] < B ? ctx->cUpBnds[r] - cst : ctx->cUpBnds[r];
    const int len = static_cast<int>(start[q + 1] - start[q]);
    double cap = 0.0;
    int count = 0;
    const int rc = makeCanonicalKnapsack(ctx, len, rowVars.data() + start[q], rowVals.data() + start[q], ctx->xTypes,
                                         ctx->xLoBnds, lo, up, ctx->xUpBnds, &cap, &count, kv.data(), kw.data(),
                                         kf.data(), kind.data(), coefW.data(), flagW.data());
    if (rc == 0) {
      debugLine(print, file, "  -- Candidate is not a knapsack constraint.\n");
      continue;
    }
    // A negative capacity means that no 0-1 point satisfies the row. The loop over the remaining
    // rows ends too, while covers already in the list stay and are counted.
    if (cap < 0.0) {
      ulm_printf(ctx, "WARNING -- constraint %d may be unsatisfiable, continuing.\n", r);
      ulm_printf(ctx, "  Knapsack cut analysis detected infeasibility.\n");
      break;
    }
    if (cap == 0.0) continue;
    if (count < 2) {
      debugLine(print, file, "  -- Candidate ignored, too short.\n");
      continue;
    }
    const int before = MIPLCgetM(list);
    // An item heavier than the capacity must be 0 in y: fix it.
    while (count > 0 && kw[static_cast<size_t>(count - 1)] > cap) {
      --count;
      const double b = kf[static_cast<size_t>(count)] != 0 ? 1.0 : 0.0, one = 1.0;
      addListRow(list, 1, &kv[static_cast<size_t>(count)], &one, b, b);
    }
    addDepSetCuts_noredcuts(ctx, count, kw.data(), kv.data(), kf.data(), print, cap, file, list, firstEntry + budget);
    *derived += MIPLCgetM(list) - before;
  }
  separationUpdate(ctx, [&](MinlpSeparationDataType* rec) { rec[ULM_SEP_KNAPSACK].rootCuts = *derived; });
  return 0;
}

namespace {

// The pipeline of one row with the call's row index; SeparationTimeUp passes
// through.
int deriveCoverCuts(UM_context* ctx, UM_context* nodeCtx, int r, const double* x, FILE* debugFile,
                    MinlpCutPoolType* pool, KnapsackWorkspace* ws, RowIndex& index) {
  // The row's entries and all bounds come from the node problem, while the variable types and the
  // count n come from the model context.
  const int n = ctx->n;
  const int len = nodeCtx->jacRowCounts[r];
  const int32_t* vars = nodeCtx->jacIndexVars + nodeCtx->jacRowStarts[r];
  const double* coefs = nodeCtx->jac + nodeCtx->jacRowStarts[r];
  Canon kn;
  kn.vars.resize(static_cast<size_t>(len) + 1);
  kn.weights.resize(static_cast<size_t>(len) + 1);
  kn.flags.resize(static_cast<size_t>(len) + 1);
  std::vector<int32_t> kind(static_cast<size_t>(len) + 1), flagW(static_cast<size_t>(len) + 1);
  std::vector<double> coefW(static_cast<size_t>(len) + 1);
  int count = 0;
  if (makeCanonicalKnapsack(nodeCtx, len, vars, coefs, ctx->xTypes, nodeCtx->xLoBnds, nodeCtx->cLoBnds[r],
                            nodeCtx->cUpBnds[r], nodeCtx->xUpBnds, &kn.capacity, &count, kn.vars.data(),
                            kn.weights.data(), kn.flags.data(), kind.data(), coefW.data(), flagW.data()) != 1)
    return -1;
  kn.vars.resize(static_cast<size_t>(count));
  kn.weights.resize(static_cast<size_t>(count));
  kn.flags.resize(static_cast<size_t>(count));
  if (count == 0 || kn.capacity < 0.0) return 0;
  // The row's positions, cleared again on every way out.
  index.row = &kn;
  for (int k = 0; k < count; ++k) index.pos[static_cast<size_t>(kn.vars[static_cast<size_t>(k)])] = k;
  // The destructor also runs when SeparationTimeUp leaves this function. Declared after kn, it is
  // destroyed first, so the item list it walks still exists.
  struct Clear {
    RowIndex& index;
    const Canon& kn;
    ~Clear() {
      for (int32_t v : kn.vars) index.pos[static_cast<size_t>(v)] = -1;
      index.row = nullptr;
    }
  } clear{index, kn};
  // From here on the point is in terms of y: complemented items hold 1 - x. The original x is kept
  // for addCuts, which gets the cut in model variables.
  std::vector<double> xStar(x, x + n);
  for (int k = 0; k < count; ++k)
    if (kn.flags[static_cast<size_t>(k)] != 0) xStar[static_cast<size_t>(kn.vars[static_cast<size_t>(k)])] = 1.0 - x[kn.vars[static_cast<size_t>(k)]];
  try {
    // Cover: the complement of the best set within W - ceil(b) - 1.
    std::vector<KnapsackItemType> items;
    // Items left out form the cover, so the solver packs those with the largest 1 - y, scaled by a
    // million and rounded down. An item at y = 1 has profit 0, is never packed and joins the
    // cover. With weights 3, 4, 5, 6 and capacity 9.5 the packed set may weigh 18 - 10 - 1 = 7, so
    // the cover weighs at least 11.
    double W = 0.0;
    for (int k = 0; k < count; ++k) {
      const int32_t v = kn.vars[static_cast<size_t>(k)];
      items.push_back(KnapsackItemType{std::floor((1.0 - xStar[static_cast<size_t>(v)]) * 1000000.0),
                                       kn.weights[static_cast<size_t>(k)], -1, v});
      W += kn.weights[static_cast<size_t>(k)];
    }
    if (combo_wrapped(ctx, items.data(), count, 1, 1, W - std::ceil(kn.capacity) - 1.0, -1.0, 1e10, ws) == -2)
      throw RowGiveUp{};
    // The solver may reorder the items; the cover keeps the row's order.
    std::unordered_map<int32_t, int> left;
    for (const KnapsackItemType& it : items)
      if (it.chosen == 0) ++left[it.tag];
    CanonCut cover;
    for (int k = 0; k < count; ++k) {
      const int32_t v = kn.vars[static_cast<size_t>(k)];
      const auto hit = left.find(v);
      if (hit == left.end()) continue;
      for (int t = 0; t < hit->second; ++t) {
        cover.vars.push_back(v);
        cover.coefs.push_back(1.0);
      }
    }
    // When the packing capacity is not positive, the solver returns before marking items. They
    // keep chosen at -1, none counts as left out, and the row ends here without a cut.
    if (cover.vars.empty()) return 0;
    // The cover's items do not all fit together, so at least one of them must be 0.
    cover.rhs = static_cast<double>(cover.vars.size()) - 1.0;
    const CanonCut lifted = knapsack_lifting_heuristic(ctx, kn, cover, xStar.data(), index, ws);
    if (lifted.vars.empty()) return 0;
    CanonCut sep;
    if (knapsack_separation_algo(ctx, kn, lifted, xStar.data(), index, ws, &sep) != 0 || sep.vars.empty()) return 0;
    // Back to the original variables.
    double rhs = sep.rhs;
    std::vector<double> outCoefs(sep.vars.size());
    // a * (1 - x) is a - a * x: the coefficient changes sign and a leaves the right side. For
    // example 2 y1 + y2 <= 2 with y1 complemented becomes -2 x1 + x2 <= 0.
    for (size_t k = 0; k < sep.vars.size(); ++k) {
      if (index.flag(sep.vars[k]) != 0) {
        outCoefs[k] = -sep.coefs[k];
        rhs -= sep.coefs[k];
      } else {
        outCoefs[k] = sep.coefs[k];
      }
    }
    MinlpConstraintsArrayType set;
    initConstraintsArrayPointers(&set);
    const UmOwner release(&set, &freeConstraintsArrayPointers);
    const int L = static_cast<int>(sep.vars.size());
    allocConstraintsArrayPointers(ctx, &set, 1, L, 0);
    set.lengths[0] = L;
    set.starts[0] = 0;
    set.rhs[0] = rhs;
    for (int k = 0; k < L; ++k) {
      set.indices[k] = sep.vars[static_cast<size_t>(k)];
      set.coefs[k] = outCoefs[static_cast<size_t>(k)];
    }
    addCuts(ctx, nodeCtx, pool, ULM_CUT_KNAPSACK, &set, x);
  } catch (const RowGiveUp&) {
    if (debugFile != nullptr)
      std::fprintf(debugFile, "Knapsack cover of row %d skipped: the exact knapsack outgrew its work space.\n", r);
  }
  return 0;
}

RowIndex makeRowIndex(const UM_context* ctx) {
  RowIndex index;
  index.pos.assign(static_cast<size_t>(std::max(ctx->n, 0)), -1);
  index.mark.assign(static_cast<size_t>(std::max(ctx->n, 0)), 0);
  return index;
}

}  // namespace

int CUTS_derive_knapsack_covercuts(UM_context* ctx, UM_context* nodeCtx, int r, const double* x, FILE* debugFile,
                                   MinlpCutPoolType* pool, KnapsackWorkspace* ws) {
  // Builds two model-size arrays for this one row; the callback for all rows builds them once and
  // shares them.
  RowIndex index = makeRowIndex(ctx);
  try {
    return deriveCoverCuts(ctx, nodeCtx, r, x, debugFile, pool, ws, index);
  } catch (const SeparationTimeUp&) {
    return 0;
  }
}

int UM_cuts_callback_knapsack(UM_context* ctx, UM_context* nodeCtx, const double* x, const double*, FILE* debugFile,
                              MinlpCutPoolType* pool, MinlpConstraintsMatrixType*, int force) {
  bool run = true;
  int before = 0;
  separationUpdate(ctx, nodeCtx, [&](MinlpSeparationDataType* rec) {
    MinlpSeparationDataType& r = rec[ULM_SEP_KNAPSACK];
    // With skipFactor 2, two unforced calls are counted and skipped and the third one runs. A
    // forced call also resets the counter.
    if (force == 0 && r.skipCounter < r.skipFactor) {
      ++r.skipCounter;
      run = false;
      return;
    }
    r.skipCounter = 0;
    before = r.treeCuts;
  });
  if (!run) return 0;
  RowIndex index = makeRowIndex(ctx);
  {
    // Starts empty. The solver fills in its blocks at the first row that needs a real search, and
    // later rows reuse them.
    KnapsackWorkspace ws{nullptr, nullptr};
    const UmOwner release(&ws, &knapsackWorkspaceRelease);
    try {
      for (int r = 0; r < ctx->m; ++r) {
        // Equality is judged on the node's row bounds; such rows are passed over.
        if (ctx->cTypes[r] != 1 || nodeCtx->cLoBnds[r] == nodeCtx->cUpBnds[r]) continue;
        if (ctx->timers != nullptr && rootTimeUp(ctx)) break;
        deriveCoverCuts(ctx, nodeCtx, r, x, debugFile, pool, &ws, index);
      }
    } catch (const SeparationTimeUp&) {
      // The search stops at its next time test; the cuts found so far stay.
    }
  }
  // Only a setting of -1 adapts the frequency. A call after which treeCuts has not grown sets the
  // factor to 32, so the next 32 unforced calls are skipped; otherwise computeSkipFactor decides.
  if (ctx->mip_skipfactor == -1) {
    int after = before;
    separationUpdate(ctx, nodeCtx, [&](MinlpSeparationDataType* rec) { after = rec[ULM_SEP_KNAPSACK].treeCuts; });
    const bool grew = after > before;
    const int factor = grew ? computeSkipFactor(ctx, pool, x) : 32;
    separationUpdate(ctx, nodeCtx, [&](MinlpSeparationDataType* rec) { rec[ULM_SEP_KNAPSACK].skipFactor = factor; });
  }
  return 0;
}

namespace {

void printRow(UM_context* ctx, int n, const double* coefs, const int32_t* vars, const int32_t* flags, double lower,
              double upper) {
  ulm_printf(ctx, "    * nnz = %i\n", n);
  ulm_printf(ctx, "    * Lower bound = %16.8e <=\n", lower);
  for (int k = 0; k < n; ++k) {
    if (flags != nullptr)
      ulm_printf(ctx, "    + (%16.8e * x[%3d])  <Flipped=%d>\n", coefs[k], vars[k], flags[k]);
    else
      ulm_printf(ctx, "    + (%16.8e * x[%3d])\n", coefs[k], vars[k]);
  }
  ulm_printf(ctx, "    * <= Upper bound = %16.8e\n", upper);
}

}  // namespace

void print_ctr(UM_context* ctx, int n, const double* coefs, const int32_t* vars, double lower, double upper) {
  printRow(ctx, n, coefs, vars, nullptr, lower, upper);
}

void print_ctr_flipped(UM_context* ctx, int n, const double* coefs, const int32_t* vars, const int32_t* flags,
                       double lower, double upper) {
  printRow(ctx, n, coefs, vars, flags, lower, upper);
}

// x is indexed by variable number, not by position in vars, so it must reach the largest variable
// listed.
void print_point(UM_context* ctx, int n, const int32_t* vars, const double* x) {
  for (int k = 0; k < n; ++k) ulm_printf(ctx, "x[var %3i] = % e\n", vars[k], x[vars[k]]);
}
