#include "cuts/knapsack_solver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "core/fatal.h"
#include "core/owner.h"

namespace {

constexpr double kRelTol = 1e-10;  // relative tolerance of every ordering
constexpr double kGap = 1e-10;     // improvement a state must promise over z

// Working record of one solver call.
struct KnapsackSolverType {
  UM_context* ctx;
  KnapsackWorkspace* ws;
  KnapsackItemType* a;
  int fitem, litem;       // item range
  double c;               // capacity
  int b;                  // break item
  double psb, wsb;        // profit and weight of the break solution
  double ub;              // upper bound in use
  double z, zwsum, lb;    // incumbent value and weight, caller's lower bound
  int s, t;               // next left and right item
  int fsort, lsort;       // limits of the sorted region
  KnapsackStateType* blk; // state block
  int64_t first, count;   // state list
  int dtab[64];           // decision table: item position per bit
  int pos;                // last position written in the table
  int ztab[64];           // table, bits and core range of the incumbent
  uint64_t zbits;
  int zs, zt;
  int nleft, nright;      // intervals on the left and right stack
  int32_t* iv;            // interval block: left stack from the front, right from the back
  int relaxed;            // not 0: no surrogate relaxation
  bool heuristicDone;     // the one-time steps have run
  bool surrelaxDone;
  bool complete;          // the incumbent is the saved item copy, not the table
  std::vector<KnapsackItemType> saved;  // items fitem..litem of a complete incumbent
};

double ratioDet(const KnapsackItemType& x, const KnapsackItemType& y, int* sign) {
  const double l = x.profit * y.weight, r = y.profit * x.weight;
  *sign = definitelyGreaterThan(l, r) ? 1 : (definitelyLessThan(l, r) ? -1 : 0);
  return l - r;
}

// 1 when x has the definitely larger profit/weight ratio, -1 when smaller.
int ratioCmp(const KnapsackItemType& x, const KnapsackItemType& y) {
  int sign;
  ratioDet(x, y, &sign);
  return sign;
}

int32_t* leftSlot(KnapsackSolverType* S, int k) { return S->iv + 2 * k; }
int32_t* rightSlot(KnapsackSolverType* S, int k) { return S->iv + 2 * (ULM_KNAP_MAX_INTERVALS - 1 - k); }

void pushInterval(KnapsackSolverType* S, int f, int l, bool left) {
  if (f > l) return;
  if (S->nleft + S->nright >= ULM_KNAP_MAX_INTERVALS) throw KnapsackCapacityFailure{"interval stack full"};
  int32_t* slot = left ? leftSlot(S, S->nleft++) : rightSlot(S, S->nright++);
  slot[0] = f;
  slot[1] = l;
}

// Orders items[f..l] by decreasing ratio. Partial mode keeps partitioning
// only the part that holds the break item (ws = weight before f) and stacks
// the other parts; it leaves the last, directly ordered, interval in
// fsort..lsort and returns the weight before it.
double partsort(KnapsackSolverType* S, int f, int l, double ws, bool partial) {
  KnapsackItemType* a = S->a;
  for (;;) {
    const int d = l - f + 1;
    if (d > 1) {
      const int m = f + d / 2;
      if (ratioCmp(a[f], a[m]) < 0) std::swap(a[f], a[m]);
      if (d > 2 && ratioCmp(a[m], a[l]) < 0) {
        std::swap(a[m], a[l]);
        if (ratioCmp(a[f], a[m]) < 0) std::swap(a[f], a[m]);
      }
    }
    if (d <= 3) {
      if (partial) {
        S->fsort = f;
        S->lsort = l;
      }
      return ws;
    }
    const KnapsackItemType pivot = a[f + d / 2];
    int i = f, j = l;
    for (;;) {
      while (i <= j && ratioCmp(a[i], pivot) > 0) ++i;
      while (i <= j && ratioCmp(a[j], pivot) < 0) --j;
      if (i >= j) break;
      std::swap(a[i], a[j]);
      ++i;
      --j;
    }
    const int k = (i > j) ? i : i + 1;  // a[f..k-1] >= pivot >= a[k..l]
    if (partial) {
      double wl = 0.0;
      for (int q = f; q < k; ++q) wl += a[q].weight;
      if (definitelyGreaterThan(ws + wl, S->c)) {
        pushInterval(S, k, l, false);
        l = k - 1;
      } else {
        pushInterval(S, f, k - 1, true);
        ws += wl;
        f = k;
      }
    } else if (k - f < l - k + 1) {
      partsort(S, f, k - 1, 0.0, false);
      f = k;
    } else {
      partsort(S, k, l, 0.0, false);
      l = k - 1;
    }
  }
}

void dropEmptyIntervals(KnapsackSolverType* S, bool left) {
  int& cnt = left ? S->nleft : S->nright;
  int out = 0;
  for (int k = 0; k < cnt; ++k) {
    int32_t* in = left ? leftSlot(S, k) : rightSlot(S, k);
    if (in[0] > in[1]) continue;
    int32_t* to = left ? leftSlot(S, out) : rightSlot(S, out);
    to[0] = in[0];
    to[1] = in[1];
    ++out;
  }
  cnt = out;
}

// Moves the unsorted item at position k next to the core, keeping every
// other unsorted item inside its own interval.
void swapout(KnapsackSolverType* S, int k, bool left) {
  KnapsackItemType* a = S->a;
  const KnapsackItemType x = a[k];
  if (left) {
    std::memmove(a + k, a + k + 1, sizeof(KnapsackItemType) * static_cast<size_t>(S->fsort - 1 - k));
    a[--S->fsort] = x;
    for (int q = 0; q < S->nleft; ++q) {
      int32_t* in = leftSlot(S, q);
      if (in[0] > k) {
        --in[0];
        --in[1];
      } else if (in[1] >= k) {
        --in[1];
      }
    }
  } else {
    std::memmove(a + S->lsort + 2, a + S->lsort + 1, sizeof(KnapsackItemType) * static_cast<size_t>(k - S->lsort - 1));
    a[++S->lsort] = x;
    for (int q = 0; q < S->nright; ++q) {
      int32_t* in = rightSlot(S, q);
      if (in[1] < k) {
        ++in[0];
        ++in[1];
      } else if (in[0] <= k) {
        ++in[0];
      }
    }
  }
  dropEmptyIntervals(S, left);
}

// Unsorted item on one side chosen by best(candidate, incumbent); -1 for none.
template <class Fits, class Better>
int pickUnsorted(KnapsackSolverType* S, bool left, Fits fits, Better better) {
  const int lo = left ? S->fitem : S->lsort + 1, hi = left ? S->fsort - 1 : S->litem;
  int best = -1;
  for (int k = lo; k <= hi; ++k)
    if (fits(S->a[k]) && (best < 0 || better(S->a[k], S->a[best]))) best = k;
  return best;
}

// Index of the last state of weight at most cap, -1 for none. States are
// ordered by weight and profit alike, so it is also the most profitable one.
int64_t lastStateWithin(const KnapsackSolverType* S, double cap) {
  int64_t lo = S->first, hi = S->first + S->count - 1;
  while (hi - lo > 5) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (definitelyGreaterThan(S->blk[mid].weightSum, cap))
      hi = mid - 1;
    else
      lo = mid;
  }
  for (int64_t k = hi; k >= lo; --k)
    if (!definitelyGreaterThan(S->blk[k].weightSum, cap)) return k;
  return -1;
}

int64_t lastFeasibleState(const KnapsackSolverType* S) { return lastStateWithin(S, S->c); }

void improveIncumbent(KnapsackSolverType* S) {
  if (S->count == 0) return;
  const int64_t k = lastFeasibleState(S);
  if (k < 0 || !definitelyGreaterThan(S->blk[k].profitSum, S->z)) return;
  if (definitelyGreaterThan(S->blk[k].weightSum, S->c)) ulm_raise_fatal(S->ctx, -600);  // wrong improvesol
  S->z = S->blk[k].profitSum;
  S->zwsum = S->blk[k].weightSum;
  S->complete = false;
  S->zbits = S->blk[k].decisionBits;
  std::memcpy(S->ztab, S->dtab, sizeof S->dtab);
  S->zs = S->s;
  S->zt = S->t;
}

// Merges item k into the state list, added (right items) or removed.
void multiply(KnapsackSolverType* S, int k, bool add) {
  S->pos = (S->pos + 1) & 63;
  S->dtab[S->pos] = k;
  const uint64_t mask = uint64_t{1} << S->pos;
  const double dp = add ? S->a[k].profit : -S->a[k].profit;
  const double dw = add ? S->a[k].weight : -S->a[k].weight;
  KnapsackStateType* blk = S->blk;
  const int64_t f = S->first, n = S->count;
  const bool atFront = (f == 0);
  int64_t out, limit;
  if (atFront) {
    out = std::max(n, ULM_KNAP_MAX_STATES - 2 * n);
    limit = ULM_KNAP_MAX_STATES;
  } else {
    out = 0;
    limit = f;  // tightened below to the lowest unread state
  }
  const int64_t start = out;
  int64_t i = 0, j = 0;
  while (i < n || j < n) {
    KnapsackStateType cand;
    const bool takeOld =
        j >= n || (i < n && !definitelyGreaterThan(blk[f + i].weightSum, blk[f + j].weightSum + dw));
    if (takeOld) {
      cand = blk[f + i++];
      cand.decisionBits &= ~mask;
    } else {
      cand.profitSum = blk[f + j].profitSum + dp;
      cand.weightSum = blk[f + j].weightSum + dw;
      cand.decisionBits = blk[f + j].decisionBits | mask;
      ++j;
    }
    if (out > start) {
      KnapsackStateType& last = blk[out - 1];
      if (!definitelyGreaterThan(cand.profitSum, last.profitSum)) continue;
      if (!definitelyGreaterThan(cand.weightSum, last.weightSum) && !definitelyLessThan(cand.weightSum, last.weightSum)) {
        last = cand;
        continue;
      }
    }
    const int64_t unread = atFront ? limit : f + std::min(i, j);
    if (out >= unread) throw KnapsackCapacityFailure{"multiply, no space"};
    blk[out++] = cand;
  }
  S->first = start;
  S->count = out - start;
}

bool rightWorthAdding(const KnapsackSolverType* S, const KnapsackItemType& it) {
  const KnapsackItemType& br = S->a[S->b];
  return (S->psb - kGap - S->z + it.profit) * br.weight - (S->wsb - S->c + it.weight) * br.profit >= 0.0;
}

bool leftWorthRemoving(const KnapsackSolverType* S, const KnapsackItemType& it) {
  const KnapsackItemType& br = S->a[S->b];
  return (S->psb - kGap - S->z - it.profit) * br.weight - (S->wsb - S->c - it.weight) * br.profit >= 0.0;
}

// Incumbent, expansion of the sorted region, and bounding of the states.
void reduceset(KnapsackSolverType* S) {
  improveIncumbent(S);
  KnapsackItemType* a = S->a;
  while (S->t > S->lsort && S->nright > 0) {
    const int32_t* in = rightSlot(S, --S->nright);
    const int f = in[0], l = in[1];
    int kept = f;  // items worth adding first, the rest keep their break value
    for (int q = f; q <= l; ++q)
      if (rightWorthAdding(S, a[q])) std::swap(a[q], a[kept++]);
    if (kept > f) partsort(S, f, kept - 1, 0.0, false);
    S->t = (kept > f) ? f : l + 1;
    S->lsort = (kept > f) ? kept - 1 : l;
  }
  while (S->s < S->fsort && S->nleft > 0) {
    const int32_t* in = leftSlot(S, --S->nleft);
    const int f = in[0], l = in[1];
    int kept = l;
    for (int q = l; q >= f; --q)
      if (leftWorthRemoving(S, a[q])) std::swap(a[q], a[kept--]);
    if (kept < l) partsort(S, kept + 1, l, 0.0, false);
    S->s = (kept < l) ? l : f - 1;
    S->fsort = (kept < l) ? kept + 1 : f;
  }
  const bool rightDone = S->t > S->lsort, leftDone = S->s < S->fsort;
  const double pl = leftDone ? 0.0 : a[S->s].profit, wl = leftDone ? 0.0 : a[S->s].weight;
  const double pr = rightDone ? 0.0 : a[S->t].profit, wr = rightDone ? 0.0 : a[S->t].weight;
  int64_t out = S->first;
  for (int64_t k = S->first; k < S->first + S->count; ++k) {
    const KnapsackStateType& st = S->blk[k];
    bool keep;
    if (definitelyGreaterThan(st.weightSum, S->c))
      keep = !leftDone && (st.profitSum - S->z - kGap) * wl - (st.weightSum - S->c) * pl >= 0.0;
    else
      keep = !rightDone && (st.profitSum - S->z - kGap) * wr - (st.weightSum - S->c) * pr >= 0.0;
    if (keep) S->blk[out++] = st;
  }
  S->count = out - S->first;
}

// Break item, the core around it and the first states.
void findcore(KnapsackSolverType* S, double wsBefore) {
  KnapsackItemType* a = S->a;
  double ws = wsBefore;
  int b = S->fsort;
  while (b < S->lsort && !definitelyGreaterThan(ws + a[b].weight, S->c)) ws += a[b++].weight;
  S->b = b;
  S->wsb = ws;
  S->psb = 0.0;
  for (int q = S->fitem; q < b; ++q) S->psb += a[q].profit;
  pushInterval(S, S->fsort, b - 1, true);
  pushInterval(S, b + 1, S->lsort, false);
  S->fsort = S->lsort = b;
  if (b - 1 >= S->fitem) swapout(S, b - 1, true);
  if (b + 1 <= S->litem) swapout(S, b + 1, false);

  auto moreProfit = [](const KnapsackItemType& x, const KnapsackItemType& y) { return definitelyGreaterThan(x.profit, y.profit); };
  auto lessProfit = [](const KnapsackItemType& x, const KnapsackItemType& y) { return definitelyLessThan(x.profit, y.profit); };
  const double room = S->c - S->wsb;
  if (b - 1 >= S->fitem) {
    const double r1 = room + a[b - 1].weight;
    const int k = pickUnsorted(S, false, [&](const KnapsackItemType& it) { return !definitelyGreaterThan(it.weight, r1); }, moreProfit);
    if (k >= 0) swapout(S, k, false);
  }
  int k = pickUnsorted(S, false, [&](const KnapsackItemType& it) { return !definitelyGreaterThan(it.weight, room); }, moreProfit);
  if (k >= 0) swapout(S, k, false);
  const double need1 = a[b].weight - room;
  k = pickUnsorted(S, true, [&](const KnapsackItemType& it) { return !definitelyLessThan(it.weight, need1); }, lessProfit);
  if (k >= 0) swapout(S, k, true);
  if (b + 1 <= S->litem) {
    const double need2 = need1 + a[b + 1].weight;
    k = pickUnsorted(S, true, [&](const KnapsackItemType& it) { return !definitelyLessThan(it.weight, need2); }, lessProfit);
    if (k >= 0) swapout(S, k, true);
  }
  if (S->fitem < S->fsort) swapout(S, S->fitem, true);
  if (S->litem > S->lsort) swapout(S, S->litem, false);

  S->first = 0;
  S->count = 1;
  S->blk[0] = KnapsackStateType{S->psb, S->wsb, 0};
  S->s = b - 1;
  S->t = b;
  improveIncumbent(S);
  // The core items are merged whole: their order says nothing about bounds.
  while (S->t <= S->lsort || S->s >= S->fsort) {
    if (S->t <= S->lsort) {
      multiply(S, S->t, true);
      ++S->t;
      improveIncumbent(S);
    }
    if (S->s >= S->fsort) {
      multiply(S, S->s, false);
      --S->s;
      improveIncumbent(S);
    }
  }
  reduceset(S);
}

// Moves the unsorted item at position k into the sorted region as the next
// item to examine on its side (position t on the right, s on the left), so
// that it is merged outside every item merged so far. The items in between
// shift by one; no merged item moves.
void bringToCore(KnapsackSolverType* S, int k, bool left) {
  KnapsackItemType* a = S->a;
  const KnapsackItemType x = a[k];
  if (left) {
    std::memmove(a + k, a + k + 1, sizeof(KnapsackItemType) * static_cast<size_t>(S->s - k));
    a[S->s] = x;
    --S->fsort;
    for (int q = 0; q < S->nleft; ++q) {
      int32_t* in = leftSlot(S, q);
      if (in[0] > k) {
        --in[0];
        --in[1];
      } else if (in[1] >= k) {
        --in[1];
      }
    }
  } else {
    std::memmove(a + S->t + 1, a + S->t, sizeof(KnapsackItemType) * static_cast<size_t>(k - S->t));
    a[S->t] = x;
    ++S->lsort;
    for (int q = 0; q < S->nright; ++q) {
      int32_t* in = rightSlot(S, q);
      if (in[1] < k) {
        ++in[0];
        ++in[1];
      } else if (in[0] <= k) {
        ++in[0];
      }
    }
  }
  dropEmptyIntervals(S, left);
}

bool equalRel(double a, double b) { return !definitelyGreaterThan(a, b) && !definitelyLessThan(a, b); }

// Once, when the list is long: the unsorted item on each side that combined
// with the best fitting state gives the largest profit above z is merged
// at once, which may raise z early and prune the list.
void heuristic(KnapsackSolverType* S) {
  S->heuristicDone = true;
  KnapsackItemType* a = S->a;
  if (S->count > 0 && S->nright > 0) {
    const int lo = rightSlot(S, S->nright - 1)[0];
    const double lightest = S->blk[S->first].weightSum;
    double best = S->z;
    int pick = -1;
    for (int k = lo; k <= S->litem; ++k) {
      if (definitelyGreaterThan(lightest + a[k].weight, S->c)) continue;
      const int64_t q = lastStateWithin(S, S->c - a[k].weight);
      if (q < 0) continue;
      const double v = S->blk[q].profitSum + a[k].profit;
      if (!definitelyGreaterThan(v, best)) continue;
      best = v;
      pick = k;
      if (equalRel(v, S->ub)) break;
    }
    if (pick >= 0) {
      bringToCore(S, pick, false);
      multiply(S, S->t, true);
      ++S->t;
      reduceset(S);
    }
  }
  if (S->count > 0 && S->nleft > 0) {
    const int hi = leftSlot(S, S->nleft - 1)[1];
    double best = S->z;
    int pick = -1;
    for (int k = S->fitem; k <= hi; ++k) {
      const int64_t q = lastStateWithin(S, S->c + a[k].weight);
      if (q < 0) continue;
      const double v = S->blk[q].profitSum - a[k].profit;
      if (!definitelyGreaterThan(v, best)) continue;
      best = v;
      pick = k;
      if (equalRel(v, S->ub)) break;
    }
    if (pick >= 0) {
      bringToCore(S, pick, true);
      multiply(S, S->s, false);
      --S->s;
      reduceset(S);
    }
  }
}

// Number of the lightest items that fit together into the capacity: no
// feasible solution has more items.
int minweights(const KnapsackSolverType* S) {
  std::vector<double> w;
  for (int q = S->fitem; q <= S->litem; ++q) w.push_back(S->a[q].weight);
  std::sort(w.begin(), w.end());
  double sum = 0.0;
  int k = 0;
  for (double v : w) {
    if (definitelyGreaterThan(sum + v, S->c)) break;
    sum += v;
    ++k;
  }
  return k;
}

// Number of the most profitable items needed to exceed z: a solution with
// fewer items cannot improve on the incumbent. n + 1 when no set does.
int maxprofits(const KnapsackSolverType* S) {
  std::vector<double> p;
  for (int q = S->fitem; q <= S->litem; ++q) p.push_back(S->a[q].profit);
  std::sort(p.begin(), p.end(), [](double x, double y) { return x > y; });
  double sum = 0.0;
  int k = 0;
  for (double v : p) {
    if (definitelyGreaterThan(sum, S->z)) return k;
    sum += v;
    ++k;
  }
  return definitelyGreaterThan(sum, S->z) ? k : k + 1;
}

// Surrogate items ordered by decreasing ratio profit / (weight + lambda),
// closed by a sentinel of profit 0 and weight 1 that ends every scan.
void sursort(const KnapsackSolverType* S, double lambda, std::vector<KnapsackItemType>* out) {
  out->clear();
  for (int q = S->fitem; q <= S->litem; ++q)
    out->push_back(KnapsackItemType{S->a[q].profit, S->a[q].weight + lambda, 0, q});
  // Sorted on the ratio itself: a strict order, which the relative test is not.
  std::sort(out->begin(), out->end(), [](const KnapsackItemType& x, const KnapsackItemType& y) {
    const double rx = x.profit / x.weight, ry = y.profit / y.weight;
    return rx > ry || (rx == ry && x.tag < y.tag);
  });
  out->push_back(KnapsackItemType{0.0, 1.0, 0, -1});
}

// Cardinality k joined to the capacity with multiplier lambda: sum (w + lambda) y <= c + k lambda.
// With lambda >= 0 every solution of at most k items satisfies it, with
// lambda <= 0 every solution of at least k items; [lo, hi] keeps to the
// sides that are valid for the cardinalities an improvement can have. The
// multiplier is bisected on the item count of the surrogate's linear
// optimum; the exact surrogate solve at the best one bounds the problem.
void solvesur(KnapsackSolverType* S, int k, double lo, double hi) {
  std::vector<KnapsackItemType> sur;
  double bestBound = HUGE_VAL, bestLambda = 0.0;
  for (int it = 0; it < 40 && hi - lo > kRelTol * std::fmax(1.0, std::fabs(hi)); ++it) {
    const double lambda = 0.5 * (lo + hi);
    sursort(S, lambda, &sur);
    const double cap = S->c + k * lambda;
    double ps = 0.0, ws = 0.0;
    size_t j = 0;
    while (sur[j].tag >= 0 && !definitelyGreaterThan(ws + sur[j].weight, cap)) {
      ps += sur[j].profit;
      ws += sur[j].weight;
      ++j;
    }
    const double bound = ps + (cap - ws) * sur[j].profit / sur[j].weight;
    if (bound < bestBound) {
      bestBound = bound;
      bestLambda = lambda;
    }
    if (static_cast<int>(j) >= k)
      lo = lambda;
    else
      hi = lambda;
  }
  if (!definitelyLessThan(bestBound, S->ub)) return;

  const double cap = S->c + k * bestLambda;
  if (cap <= 0.0) return;
  sursort(S, bestLambda, &sur);
  sur.pop_back();
  // Items that cannot be taken in the surrogate are left out of its solve.
  size_t m = 0;
  double tw = 0.0, tp = 0.0;
  for (const KnapsackItemType& x : sur)
    if (!definitelyGreaterThan(x.weight, cap)) {
      sur[m++] = x;
      tw += x.weight;
      tp += x.profit;
    }
  sur.resize(m);
  double v;
  if (m == 0) {
    v = std::fmax(0.0, S->z);
  } else if (!definitelyGreaterThan(tw, cap)) {
    v = std::fmax(tp, S->z);
    for (auto& x : sur) x.chosen = 1;
  } else {
    KnapsackWorkspace own{nullptr, nullptr};
    const UmOwner release(&own, &knapsackWorkspaceRelease);
    try {
      v = combo(S->ctx, sur.data(), 0, static_cast<int>(m) - 1, 1, 1, cap, S->z, 0.0, &own);
    } catch (const KnapsackCapacityFailure&) {
      return;  // the bound is optional: the exact search goes on without it
    }
  }
  if (definitelyGreaterThan(v, S->z)) {
    int count = 0;
    double w = 0.0;
    for (const auto& x : sur)
      if (x.chosen == 1) {
        ++count;
        w += S->a[x.tag].weight;
      }
    if (count == k && !definitelyGreaterThan(w, S->c)) {
      S->saved.assign(S->a + S->fitem, S->a + S->litem + 1);
      for (auto& x : S->saved) x.chosen = 0;
      for (const auto& x : sur)
        if (x.chosen == 1) S->saved[static_cast<size_t>(x.tag - S->fitem)].chosen = 1;
      S->z = v;
      S->zwsum = w;
      S->complete = true;
    }
  }
  if (definitelyLessThan(v, S->ub)) S->ub = v;
}

// Once, when the list is long and relaxation is allowed: a surrogate bound
// from the cardinalities an improving solution can have.
void surrelax(KnapsackSolverType* S) {
  S->surrelaxDone = true;
  const int kmax = minweights(S);
  const int kmin = maxprofits(S);
  const int inBreak = S->b - S->fitem;
  if (kmin > kmax) {  // no item count allows an improvement
    S->ub = S->z;
    return;
  }
  double wmin = HUGE_VAL;
  for (int q = S->fitem; q <= S->litem; ++q) wmin = std::fmin(wmin, S->a[q].weight);
  const double down = -0.999999 * wmin;  // keeps every surrogate weight positive
  const double up = 2.0 * S->c + 1.0;    // no more than k items fit beyond c
  // The linear optimum holds inBreak whole items: the cardinality limit
  // cuts it only when it is inBreak from above or more than inBreak from below.
  if (kmax <= inBreak && kmax >= 1) solvesur(S, kmax, kmin == kmax ? down : 0.0, up);
  if (kmin >= inBreak + 1 && kmin < kmax && definitelyGreaterThan(S->ub, S->z)) solvesur(S, kmin, down, 0.0);
}

// Rebuilds the incumbent's 0-1 vector from the break solution, the saved
// decision table and, for items that left the table, a solve of the
// undecided middle range.
void definesolution(KnapsackSolverType* S) {
  KnapsackItemType* a = S->a;
  if (S->complete) {
    std::copy(S->saved.begin(), S->saved.end(), a + S->fitem);
    return;
  }
  for (int q = S->fitem; q <= S->litem; ++q) a[q].chosen = (q < S->b) ? 1 : 0;
  double psum = S->z - S->psb, wsum = S->zwsum - S->wsb;
  int f = S->zs, l = S->zt;
  for (int k = 0; k < 64; ++k) {
    const int q = S->ztab[k];
    if (q < 0) continue;
    if ((S->zbits >> k) & 1) {
      const double sign = (q >= S->b) ? -1.0 : 1.0;
      psum += sign * a[q].profit;
      wsum += sign * a[q].weight;
      a[q].chosen ^= 1;
    }
    if (q < S->b && q > f) f = q;
    if (q >= S->b && q < l) l = q;
  }
  // The differences are sums in another order: compare at the sums' scale.
  const double pscale = std::fmax(1.0, std::fabs(S->z)), wscale = std::fmax(1.0, std::fabs(S->zwsum));
  if (std::fabs(psum) <= kRelTol * pscale && std::fabs(wsum) <= kRelTol * wscale) return;
  if (f + 1 > l - 1) ulm_raise_fatal(S->ctx, -600);  // wrong backtrack
  double rc = S->zwsum, rp = S->z, tw = 0.0;
  for (int q = S->fitem; q <= S->litem; ++q) {
    if (q > f && q < l)
      tw += a[q].weight;
    else if (a[q].chosen == 1) {
      rc -= a[q].weight;
      rp -= a[q].profit;
    }
  }
  if (!definitelyGreaterThan(tw, rc)) {
    for (int q = f + 1; q < l; ++q) a[q].chosen = 1;
    return;
  }
  const double v = combo(S->ctx, a, f + 1, l - 1, 1, 1, rc, rp - 1.0, rp, S->ws);
  if (!definitelyGreaterThan(v, rp - 1.0)) ulm_raise_fatal(S->ctx, -600);  // not improved solution
}

struct LocalWorkspace {
  KnapsackWorkspace ws{nullptr, nullptr};
  ~LocalWorkspace() { knapsackWorkspaceRelease(&ws); }
};

}  // namespace

int definitelyGreaterThan(double a, double b) { return (a - b) > kRelTol * std::fmax(std::fabs(a), std::fabs(b)); }
int definitelyLessThan(double a, double b) { return (b - a) > kRelTol * std::fmax(std::fabs(a), std::fabs(b)); }

void knapsackWorkspaceReserve(UM_context* ctx, KnapsackWorkspace* ws) {
  if (ws->states == nullptr) {
    // Not zero-filled: every state is written before it is read.
    ws->states = new (std::nothrow) KnapsackStateType[ULM_KNAP_MAX_STATES];
    if (ws->states == nullptr) throwAllocError(ctx);
  }
  if (ws->intervals == nullptr) {
    ws->intervals = new (std::nothrow) int32_t[2 * ULM_KNAP_MAX_INTERVALS];
    if (ws->intervals == nullptr) throwAllocError(ctx);
  }
}

void knapsackWorkspaceRelease(KnapsackWorkspace* ws) {
  delete[] ws->states;
  delete[] ws->intervals;
  ws->states = nullptr;
  ws->intervals = nullptr;
}

double combo(UM_context* ctx, KnapsackItemType* items, int first, int last, int defineSolution, int relaxed,
             double capacity, double lowerBound, double upperBound, KnapsackWorkspace* ws) {
  if (upperBound != 0.0 && !definitelyGreaterThan(upperBound, lowerBound) && !definitelyLessThan(upperBound, lowerBound))
    return lowerBound;
  double tw = 0.0, tp = 0.0;
  for (int q = first; q <= last; ++q) {
    tw += items[q].weight;
    tp += items[q].profit;
  }
  if (!definitelyGreaterThan(tw, capacity)) {  // no break item: everything fits
    if (!definitelyGreaterThan(tp, lowerBound)) return lowerBound;
    if (defineSolution != 0)
      for (int q = first; q <= last; ++q) items[q].chosen = 1;
    return tp;
  }
  knapsackWorkspaceReserve(ctx, ws);
  KnapsackSolverType S{};
  S.ctx = ctx;
  S.ws = ws;
  S.a = items;
  S.fitem = first;
  S.litem = last;
  S.c = capacity;
  S.z = S.lb = lowerBound;
  S.blk = ws->states;
  S.iv = ws->intervals;
  S.relaxed = relaxed;
  S.pos = 63;
  std::fill(S.dtab, S.dtab + 64, -1);
  std::fill(S.ztab, S.ztab + 64, -1);
  S.zs = S.zt = -1;

  const double wsBefore = partsort(&S, first, last, 0.0, true);
  findcore(&S, wsBefore);
  const KnapsackItemType& br = items[S.b];
  const double dantzig = S.psb + (capacity - S.wsb) * br.profit / br.weight;
  S.ub = (upperBound != 0.0) ? upperBound : dantzig;

  while (S.count > 0 && definitelyGreaterThan(S.ub, S.z)) {
    if (S.t <= S.lsort) {
      if (rightWorthAdding(&S, items[S.t])) multiply(&S, S.t, true);
      ++S.t;
      reduceset(&S);
    }
    if (S.s >= S.fsort && S.count > 0) {
      if (leftWorthRemoving(&S, items[S.s])) multiply(&S, S.s, false);
      --S.s;
      reduceset(&S);
    }
    if (!S.heuristicDone && S.count > 10000) heuristic(&S);
    if (!S.surrelaxDone && S.relaxed == 0 && S.count > 2000) surrelax(&S);
  }
  if (defineSolution != 0 && definitelyGreaterThan(S.z, S.lb)) definesolution(&S);
  return S.z;
}

int64_t combo_wrapped(UM_context* ctx, KnapsackItemType* items, int n, int defineSolution, int relaxed,
                      double capacity, double lowerBound, double upperBound, KnapsackWorkspace* ws) {
  if (capacity <= 0.0) return -1;
  int k = 0, end = n;
  while (k < end) {
    const KnapsackItemType& it = items[k];
    if (definitelyLessThan(it.weight, 0.0) || definitelyLessThan(it.profit, 0.0)) return -1;
    int fixed = -1;
    if (it.profit == 0.0)
      fixed = 0;
    else if (definitelyGreaterThan(it.weight, capacity))
      fixed = 0;
    else if (it.weight == 0.0)
      fixed = 1;
    if (fixed < 0) {
      ++k;
      continue;
    }
    items[k].chosen = fixed;
    std::swap(items[k], items[--end]);
  }
  if (end == 0) return 0;
  double tw = 0.0, tp = 0.0;
  for (int q = 0; q < end; ++q) {
    tw += items[q].weight;
    tp += items[q].profit;
  }
  if (!definitelyGreaterThan(tw, capacity)) {
    for (int q = 0; q < end; ++q) items[q].chosen = 1;
    return static_cast<int64_t>(std::trunc(tp));
  }
  LocalWorkspace local;
  double v;
  try {
    v = combo(ctx, items, 0, end - 1, defineSolution, relaxed, capacity, lowerBound, upperBound,
              ws != nullptr ? ws : &local.ws);
  } catch (const KnapsackCapacityFailure&) {
    return -2;
  }
  double sum = 0.0;
  for (int q = 0; q < n; ++q)
    if (items[q].chosen == 1) sum += items[q].weight;
  if (sum - capacity > std::ldexp(1.0, -52) * std::fmax(std::fabs(capacity), std::fabs(sum))) {
    for (int q = 0; q < n; ++q) items[q].chosen = 1;
    return -1;
  }
  return static_cast<int64_t>(std::trunc(v));
}
