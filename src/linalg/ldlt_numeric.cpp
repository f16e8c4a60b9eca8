// Numeric multifrontal LDL^T and the solves with its factors.
//
// Each front is a dense lower triangle (column-major, leading dimension its
// order): the delayed pivots of its children first, then its own columns,
// then the rows below. Its fully summed columns are eliminated in blocks;
// a candidate column is brought up to date on demand, tested against the
// threshold as a 1x1 pivot or with its largest fully summed entry as a 2x2
// pivot, and swapped into place. After each block the rest of the fully
// summed columns is brought up to date; the contribution block waits for all
// the front's pivots and takes them in one update, whose long inner
// dimension keeps the packed kernel busy. Columns that find no stable pivot
// are delayed to the parent; a root front, having no parent, falls back to
// Bunch-Kaufman pivoting on what is left.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "linalg/ldlt.h"
#include "linalg/ldlt_kernels.h"

namespace {

// Offset of pivot column c's kept rows (c+1 .. m-1) in a front of m rows
// whose pivot columns are stored lower part only.
inline int64_t lowerColumnStart(int m, int c) {
  return static_cast<int64_t>(c) * m - static_cast<int64_t>(c) * (c + 1) / 2;
}

// Offset of column c in a lower triangle of order m packed by columns
// (column c holds rows c .. m-1).
inline int64_t packedColumnStart(int m, int c) {
  return static_cast<int64_t>(c) * m - static_cast<int64_t>(c) * (c - 1) / 2;
}

constexpr int kBlock = 64;                   // pivots per block update
constexpr double kBkAlpha = 0.6403882032022076;  // (1 + sqrt(17)) / 8
// A solve gathers a front's rows into contiguous work from this many
// pivots on; below it, the few pivot columns are applied in place.
constexpr int kSolveGatherPivots = 4;

// Room for need entries. Factor storage grows by a quarter rather than
// doubling: its size is forecast exactly, and only delayed pivots take it
// past the forecast, so doubling would mostly hold memory never used.
// The checks are inlined, the growth is not: every front asks, few grow.
template <class V>
__attribute__((noinline)) void growTo(V& v, size_t want) {
  v.reserve(std::max(want, v.capacity() + v.capacity() / 4));
}

template <class V>
inline void reserveFor(V& v, int64_t need) {
  const size_t want = static_cast<size_t>(need);
  if (want > v.capacity()) growTo(v, want);
}

// Work whose contents need not survive growth: freed before the larger one
// is taken, and taken at the exact size.
template <class T, class A>
__attribute__((noinline)) void replaceBy(std::vector<T, A>& v, size_t want) {
  std::vector<T, A>().swap(v);
  v.resize(want);
}

template <class T, class A>
inline void workFor(std::vector<T, A>& v, int64_t need) {
  const size_t want = static_cast<size_t>(need);
  if (want > v.size()) replaceBy(v, want);
}

// Work of this size is not held between factorisations: the solves and the
// caller's steps in between reuse its pages, and taking it again costs
// little beside the fronts that fill it.
constexpr size_t kHeldWorkBytes = size_t{1} << 20;

template <class T, class A>
void releaseLargeWork(std::vector<T, A>& v) {
  if (v.capacity() * sizeof(T) >= kHeldWorkBytes) std::vector<T, A>().swap(v);
}

// The fronts' work is rewritten before it is read and the stacks are empty
// after a factorisation: none of it need wait for the next one.
void releaseFactorisationWork(LdltFactor& f) {
  for (LdltFactor::Store& S : f.stores) {
    S.stackHeld = S.stack.capacity();
    S.stackIdxHeld = S.stackIdx.capacity();
    releaseLargeWork(S.stack);
    releaseLargeWork(S.stackIdx);
    releaseLargeWork(S.front);
    releaseLargeWork(S.wWork);
    releaseLargeWork(S.wcbWork);
    releaseLargeWork(S.pack);
    releaseLargeWork(S.colWork);
    releaseLargeWork(S.rowMap);
  }
  releaseLargeWork(f.teamPack);
}

// Storage of the factors of a set of supernodes, from the analysis, taken
// by a store at once before it factorises them.
struct StoreForecast {
  int64_t lval = 0, idx = 0, piv = 0;
  void add(const LdltFactor& f, int s) {
    const int64_t cols = f.first[s + 1] - f.first[s];
    const int64_t m = cols + f.rowStart[s + 1] - f.rowStart[s];
    lval += cols * m - cols * (cols + 1) / 2;
    idx += m;
    piv += cols;
  }
  void reserveIn(LdltFactor::Store& S) const {
    reserveFor(S.lval, lval);
    reserveFor(S.idx, idx);
    reserveFor(S.d, 2 * piv + 2);
    reserveFor(S.pivType, piv);
  }
};

struct Front {
  double* F;       // m x m, lower triangle used
  int m;
  int nfs;         // fully summed columns
  int32_t* idx;    // positions of the rows; swapped along with them
  double* W;       // m x kBlock: L D of the current block
  double* Wcb;     // (m - nfs) x nfs: rows nfs.. of L D for the contribution block; null for a root
  int32_t* swaps;  // 2 per swap of the current block, for the finished columns
  int numSwaps;
  double* colA;    // m
  double* colB;    // m
  double* d;       // 2 per pivot
  int8_t* type;    // per pivot
  const double* colMax;  // by position: largest original entry of the column
  int threads;     // team for the dense updates (1: none)
  double* pack;    // packing work: ldltPackDoubles(m, m, nfs), or kLdltTeamPackDoubles per member of a team
};

// Scaled value of the t-th entry in assembly order.
inline double asmValue(const LdltFactor& f, int64_t t) {
  double v = f.asmValues[f.asmEntry[t]];
  if (!f.asmScale.empty()) v *= f.asmScale[f.asmRow[t]] * f.asmScale[f.asmCol[t]];
  return v;
}

inline double& at(const Front& f, int r, int c) { return f.F[r + static_cast<int64_t>(c) * f.m]; }

// Swaps rows and columns a < b (both >= k) of the front and of W. The rows
// of the columns finished in earlier blocks follow at the block's end, a
// column at a time, rather than across the whole front at every swap.
void swapRows(Front& f, int k, int kb, int a, int b) {
  if (a == b) return;
  const int m = f.m;
  for (int c = kb; c < a; ++c) std::swap(at(f, a, c), at(f, b, c));
  std::swap(at(f, a, a), at(f, b, b));
  for (int c = a + 1; c < b; ++c) std::swap(at(f, c, a), at(f, b, c));
  for (int r = b + 1; r < m; ++r) std::swap(at(f, r, a), at(f, r, b));
  for (int c = 0; c < k - kb; ++c) std::swap(f.W[a + static_cast<int64_t>(c) * m], f.W[b + static_cast<int64_t>(c) * m]);
  std::swap(f.idx[a], f.idx[b]);
  f.swaps[2 * f.numSwaps] = a;
  f.swaps[2 * f.numSwaps + 1] = b;
  ++f.numSwaps;
}

// The same swap on an updated column held apart (rows k..m-1).
inline void swapEntries(double* col, int a, int b) { std::swap(col[a], col[b]); }

// Column j (rows k..m-1) brought up to date with the pivots kb..k-1 of the
// current block.
void updatedColumn(const Front& f, int k, int kb, int j, double* out) {
  const int m = f.m;
  for (int r = k; r < j; ++r) out[r] = at(f, j, r);
  for (int r = j; r < m; ++r) out[r] = at(f, r, j);
  ldltColumnUpdate(m - k, k - kb, &at(f, k, kb), m, f.W + j, m, out + k);
}

double maxExcept(const double* col, int lo, int hi, int skip1, int skip2) {
  double v = 0.0;
  for (int r = lo; r < hi; ++r)
    if (r != skip1 && r != skip2) v = std::max(v, std::fabs(col[r]));
  return v;
}

int argmaxExcept(const double* col, int lo, int hi, int skip) {
  int best = -1;
  double v = -1.0;
  for (int r = lo; r < hi; ++r)
    if (r != skip && std::fabs(col[r]) > v) {
      v = std::fabs(col[r]);
      best = r;
    }
  return best;
}

struct Counts {
  int32_t neg = 0, null = 0, perturbed = 0, twoByTwo = 0;
  double flops = 0.0;
};

// Stores the 1x1 pivot at k (updated column in col) with value dk.
void store1x1(const Front& f, int k, int kb, const double* col, double dk, int8_t type) {
  const int m = f.m;
  double* w = f.W + static_cast<int64_t>(k - kb) * m;
  w[k] = dk;
  const double inv = dk != 0.0 ? 1.0 / dk : 0.0;
  for (int r = k + 1; r < m; ++r) {
    w[r] = dk != 0.0 ? col[r] : 0.0;
    at(f, r, k) = col[r] * inv;
  }
  at(f, k, k) = 1.0;
  f.d[2 * k] = dk;
  f.d[2 * k + 1] = 0.0;
  f.type[k] = type;
}

void store2x2(const Front& f, int k, int kb, const double* colK, const double* colK1) {
  const int m = f.m;
  const double a = colK[k], b = colK[k + 1], c = colK1[k + 1];
  const double det = a * c - b * b;
  double* w1 = f.W + static_cast<int64_t>(k - kb) * m;
  double* w2 = w1 + m;
  w1[k] = a;
  w1[k + 1] = b;
  w2[k] = b;
  w2[k + 1] = c;
  for (int r = k + 2; r < m; ++r) {
    const double x = colK[r], y = colK1[r];
    w1[r] = x;
    w2[r] = y;
    at(f, r, k) = (c * x - b * y) / det;
    at(f, r, k + 1) = (a * y - b * x) / det;
  }
  at(f, k, k) = 1.0;
  at(f, k + 1, k) = 0.0;
  at(f, k + 1, k + 1) = 1.0;
  f.d[2 * k] = a;
  f.d[2 * k + 1] = b;
  f.d[2 * k + 2] = c;
  f.d[2 * k + 3] = 0.0;
  f.type[k] = 2;
  f.type[k + 1] = 3;
}

// After the block of pivots kb..k-1: its swaps reach the columns finished
// before it, the fully summed columns k..nfs-1 take its update, and its
// rows of L D below the fully summed ones are kept for the contribution
// block.
void blockEnd(Front& f, int k, int kb) {
  const int m = f.m, nfs = f.nfs, nb = k - kb;
  if (f.numSwaps > 0) {
    for (int c = 0; c < kb; ++c) {
      double* col = &at(f, 0, c);
      for (int t = 0; t < f.numSwaps; ++t) std::swap(col[f.swaps[2 * t]], col[f.swaps[2 * t + 1]]);
    }
    f.numSwaps = 0;
  }
  if (nb == 0) return;
  if (k < nfs)
    ldltUpdate(m - k, nfs - k, nb, &at(f, k, kb), m, f.W + k, m, &at(f, k, k), m, true, f.threads, f.pack);
  if (f.Wcb != nullptr && m > nfs)
    for (int c = 0; c < nb; ++c)
      std::copy(f.W + nfs + static_cast<int64_t>(c) * m, f.W + static_cast<int64_t>(c + 1) * m,
                f.Wcb + static_cast<int64_t>(kb + c) * (m - nfs));
}

// Eliminates what it can of the fully summed columns; returns the pivots done.
int factorFront(Front& f, bool forced, const LdltControl& ctl, Counts& cnt) {
  const int m = f.m, nfs = f.nfs;
  const double u = ctl.pivotTol;
  const bool staticOn = ctl.staticTol > 0.0;
  int k = 0;
  bool stuck = false;
  // The scan for a pivot resumes after the last one found, so columns that
  // just failed are not tested again at every step.
  int next = 0;
  while (k < nfs && !stuck) {
    const int kb = k;
    while (k < nfs && k - kb <= kBlock - 2) {
      // 1: 1x1 at j; 2: 2x2 at (j, r); 0: nothing stable.
      int kind = 0, j = -1, r = -1;
      bool jInB = false;  // a 1x1 pivot's updated column is in colB, not colA
      double dk = 0.0;
      int8_t type = 1;
      // A root front has no parent to delay to: Bunch-Kaufman below.
      const int left = forced ? 0 : nfs - k;
      if (next < k || next >= nfs) next = k;
      for (int step = 0; step < left && kind == 0; ++step) {
        const int cand = k + (next - k + step) % left;
        updatedColumn(f, k, kb, cand, f.colA);
        const double diag = std::fabs(f.colA[cand]);
        const double amax = maxExcept(f.colA, k, m, cand, -1);
        const double nullTol = std::max(ctl.nullTol, ctl.nullRel * f.colMax[f.idx[cand]]);
        if (std::max(diag, amax) <= nullTol) {
          kind = 1, j = cand, type = 0, dk = 0.0;
          if (staticOn) type = 1, dk = ctl.staticTol;
          break;
        }
        if (diag > 0.0 && diag >= u * amax && (!staticOn || diag >= ctl.staticTol)) {
          kind = 1, j = cand, dk = f.colA[cand];
          break;
        }
        const int rr = argmaxExcept(f.colA, k, nfs, cand);
        if (rr < 0 || f.colA[rr] == 0.0) continue;
        updatedColumn(f, k, kb, rr, f.colB);
        const double a = f.colA[cand], b = f.colA[rr], c = f.colB[rr];
        const double det = std::fabs(a * c - b * b);
        if (det == 0.0) continue;
        const double gj = maxExcept(f.colA, k, m, cand, rr), gr = maxExcept(f.colB, k, m, cand, rr);
        if ((std::fabs(c) * gj + std::fabs(b) * gr) * u <= det && (std::fabs(b) * gj + std::fabs(a) * gr) * u <= det) {
          kind = 2, j = cand, r = rr;
        }
      }
      if (kind == 0 && (forced || staticOn)) {
        // Bunch-Kaufman on column k: always finds a pivot.
        j = k;
        updatedColumn(f, k, kb, k, f.colA);
        const double akk = std::fabs(f.colA[k]);
        const int rr = argmaxExcept(f.colA, k, nfs, k);
        const double lambda = maxExcept(f.colA, k, m, k, -1);
        const double nullTol = std::max(ctl.nullTol, ctl.nullRel * f.colMax[f.idx[k]]);
        if (std::max(akk, lambda) <= nullTol || staticOn || rr < 0 || akk >= kBkAlpha * lambda) {
          kind = 1, dk = f.colA[k];
          if (std::max(akk, lambda) <= nullTol) type = 0, dk = 0.0;
          if (staticOn && std::fabs(dk) < ctl.staticTol) {
            dk = dk < 0.0 ? -ctl.staticTol : ctl.staticTol;
            type = 1;
            ++cnt.perturbed;
          }
        } else {
          updatedColumn(f, k, kb, rr, f.colB);
          const double sigma = maxExcept(f.colB, k, m, rr, -1);
          if (akk * sigma >= kBkAlpha * lambda * lambda) {
            kind = 1, dk = f.colA[k];
          } else if (std::fabs(f.colB[rr]) >= kBkAlpha * sigma) {
            kind = 1, j = rr, dk = f.colB[rr];
            jInB = true;
          } else {
            kind = 2, r = rr;
          }
        }
      } else if (kind == 1 && type == 1 && staticOn && dk == ctl.staticTol && std::fabs(f.colA[j]) < ctl.staticTol) {
        ++cnt.perturbed;
      }
      if (kind == 0) {
        stuck = true;
        break;
      }
      if (kind == 1) {
        // The updated column moves with the swap: no need to compute it again.
        double* col = jInB ? f.colB : f.colA;
        swapRows(f, k, kb, k, j);
        swapEntries(col, k, j);
        store1x1(f, k, kb, col, dk, type);
        if (type == 0) ++cnt.null; else if (dk < 0.0) ++cnt.neg;
        const double len = m - k - 1;
        cnt.flops += len * len + len;
        next = j + 1;
        k += 1;
      } else {
        // Bring j to k and r to k + 1.
        swapRows(f, k, kb, k, j);
        swapEntries(f.colA, k, j);
        swapEntries(f.colB, k, j);
        if (r == k) r = j;
        swapRows(f, k, kb, k + 1, r);
        swapEntries(f.colA, k + 1, r);
        swapEntries(f.colB, k + 1, r);
        store2x2(f, k, kb, f.colA, f.colB);
        const double a = f.d[2 * k], b = f.d[2 * k + 1], c = f.d[2 * k + 2];
        const double det = a * c - b * b;
        if (det < 0.0) ++cnt.neg; else if (a < 0.0) cnt.neg += 2;
        ++cnt.twoByTwo;
        const double len = m - k - 2;
        cnt.flops += 2.0 * (len * len + len) + 4.0;
        next = j + 1;
        k += 2;
      }
    }
    blockEnd(f, k, kb);
  }
  // The contribution block: all the front's pivots at once.
  if (f.Wcb != nullptr && m > nfs && k > 0)
    ldltUpdate(m - nfs, m - nfs, k, &at(f, nfs, 0), m, f.Wcb, m - nfs, &at(f, nfs, nfs), m, true, f.threads, f.pack);
  return k;
}

// A front of one fully summed column below a parent, when its diagonal is a
// stable 1x1 pivot without static pivoting: the pivot, its column of L and
// the contribution block, as factorFront makes them, without its search
// and block bookkeeping (the same operations on the same values). False,
// with the front untouched, in every other case.
bool singlePivot(Front& f, const LdltControl& ctl, Counts& cnt) {
  const int m = f.m;
  double* col = f.F;  // column 0: nothing before it to update it with
  if (ctl.staticTol > 0.0) return false;
  const double diag = std::fabs(col[0]);
  const double amax = maxExcept(col, 0, m, 0, -1);
  const double nullTol = std::max(ctl.nullTol, ctl.nullRel * f.colMax[f.idx[0]]);
  if (std::max(diag, amax) <= nullTol) return false;
  if (!(diag > 0.0 && diag >= ctl.pivotTol * amax)) return false;
  const double dk = col[0];
  double* w = f.W;
  w[0] = dk;
  const double inv = 1.0 / dk;
  for (int r = 1; r < m; ++r) {
    w[r] = col[r];
    col[r] = col[r] * inv;
  }
  col[0] = 1.0;
  f.d[0] = dk;
  f.d[1] = 0.0;
  f.type[0] = 1;
  if (dk < 0.0) ++cnt.neg;
  const double len = m - 1;
  cnt.flops += len * len + len;
  if (f.Wcb != nullptr && m > 1)
    ldltUpdate(m - 1, m - 1, 1, &at(f, 1, 0), m, w + 1, m, &at(f, 1, 1), m, true, f.threads, f.pack);
  return true;
}

// Below this many forecast operations a factorisation runs serially:
// starting a team costs more than it saves.
constexpr double kParallelMinFlops = 2.0e7;
// Fronts below this many operations gain little from a team on their updates.
constexpr double kTeamFrontMinFlops = 5.0e7;

// Picks the subtrees that workers factorise independently: the largest
// subtrees whose work is at most a share of the total, so that there are
// several per worker to balance.
void chooseSubtrees(LdltFactor& f, int threads) {
  const int ns = f.numSuper;
  f.subThreads = threads;
  f.subFirst.clear();
  f.subRoot.clear();
  f.inSubtree.assign(ns, 0);
  f.cbSlot.assign(ns, -1);
  f.frontWorker.assign(ns, -1);
  f.slotVal.clear();
  f.slotIdx.clear();
  if (threads <= 1) return;
  std::vector<double> work(f.snFlops);
  std::vector<int32_t> size(ns, 1);
  for (int s = 0; s < ns; ++s)
    if (f.parent[s] >= 0) {
      work[f.parent[s]] += work[s];
      size[f.parent[s]] += size[s];
    }
  double total = 0.0;
  for (int s = 0; s < ns; ++s)
    if (f.parent[s] < 0) total += work[s];
  const double share = total / (4.0 * threads);
  std::vector<int32_t> roots;
  for (int s = 0; s < ns; ++s) {
    const bool small = work[s] <= share;
    const bool parentBig = f.parent[s] < 0 || work[f.parent[s]] > share;
    if (small && parentBig && f.parent[s] >= 0) {
      roots.push_back(s);
      for (int t = s - size[s] + 1; t <= s; ++t) f.inSubtree[t] = 1;
    }
  }
  f.topOrder.clear();
  f.levelStart.clear();
  f.levelShared.clear();
  if (roots.size() < 2) {
    f.inSubtree.assign(ns, 0);
    f.workStart.clear();
    f.workSub.clear();
    return;
  }
  // Heaviest subtrees first, each onto the least loaded worker (lowest index
  // on a tie); a worker then takes its subtrees in that order.
  std::stable_sort(roots.begin(), roots.end(), [&](int32_t a, int32_t b) { return work[a] > work[b]; });
  for (int32_t s : roots) {
    f.subFirst.push_back(s - size[s] + 1);
    f.subRoot.push_back(s);
  }
  {
    const int numSub = static_cast<int>(f.subRoot.size());
    std::vector<double> load(threads, 0.0);
    std::vector<int32_t> workerOf(numSub, 0);
    for (int k = 0; k < numSub; ++k) {
      const int w = static_cast<int>(std::min_element(load.begin(), load.end()) - load.begin());
      workerOf[k] = w;
      load[w] += work[f.subRoot[k]];
    }
    f.workStart.assign(static_cast<size_t>(threads) + 1, 0);
    for (int k = 0; k < numSub; ++k) ++f.workStart[workerOf[k] + 1];
    for (int w = 0; w < threads; ++w) f.workStart[w + 1] += f.workStart[w];
    f.workSub.resize(numSub);
    std::vector<int32_t> fill(f.workStart.begin(), f.workStart.end() - 1);
    for (int k = 0; k < numSub; ++k) f.workSub[fill[workerOf[k]]++] = k;
  }
  // Levels of the top: a front comes one level after its latest child.
  std::vector<int32_t> level(ns, 0);
  int32_t numLevels = 0;
  for (int s = 0; s < ns; ++s)
    if (!f.inSubtree[s]) {
      numLevels = std::max(numLevels, level[s] + 1);
      if (f.parent[s] >= 0) level[f.parent[s]] = std::max(level[f.parent[s]], level[s] + 1);
    }
  f.levelStart.assign(static_cast<size_t>(numLevels) + 1, 0);
  for (int s = 0; s < ns; ++s)
    if (!f.inSubtree[s]) ++f.levelStart[level[s] + 1];
  for (int l = 0; l < numLevels; ++l) f.levelStart[l + 1] += f.levelStart[l];
  f.topOrder.resize(f.levelStart[numLevels]);
  {
    std::vector<int32_t> fill(f.levelStart.begin(), f.levelStart.end() - 1);
    for (int s = 0; s < ns; ++s)
      if (!f.inSubtree[s]) f.topOrder[fill[level[s]]++] = s;
  }
  f.levelShared.assign(numLevels, 0);
  for (int l = 0; l < numLevels; ++l) {
    auto b = f.topOrder.begin() + f.levelStart[l], e = f.topOrder.begin() + f.levelStart[l + 1];
    std::stable_sort(b, e, [&](int32_t x, int32_t y) { return f.snFlops[x] > f.snFlops[y]; });
    // A few large fronts go faster one after another with the whole team
    // on each one's updates.
    const bool few = e - b < std::max(2, threads / 2);
    f.levelShared[l] = e - b >= 2 && (!few || f.snFlops[*b] < kTeamFrontMinFlops) ? 1 : 0;
    if (!f.levelShared[l]) continue;
    // Largest front first onto the least loaded worker, as the subtrees.
    std::vector<double> load(threads, 0.0);
    for (auto q = b; q != e; ++q) {
      const int w = static_cast<int>(std::min_element(load.begin(), load.end()) - load.begin());
      f.frontWorker[*q] = w;
      load[w] += f.snFlops[*q];
    }
  }
  // Every front above the subtrees puts its contribution block in a slot.
  // A block lives from its front's level to the end of its parent's, and
  // levels end one after another, so slots whose blocks never live at once
  // share storage: the blocks held at once take memory, not all of them.
  // The sharing is fixed here, so each factorisation reuses the storage of
  // the last one, whatever order the workers run in.
  std::vector<int32_t> freeSlots;
  std::vector<int64_t> slotSize;  // forecast doubles of the largest block a slot has held
  std::vector<std::vector<int32_t>> freedAt(static_cast<size_t>(numLevels) + 1);
  for (int l = 0; l < numLevels; ++l) {
    if (l > 0)
      for (const int32_t slot : freedAt[l - 1]) freeSlots.push_back(slot);
    std::vector<int32_t> fronts(f.topOrder.begin() + f.levelStart[l], f.topOrder.begin() + f.levelStart[l + 1]);
    const auto block = [&](int32_t s) {
      const int64_t r = f.rowStart[s + 1] - f.rowStart[s];
      return r * (r + 1) / 2;
    };
    std::stable_sort(fronts.begin(), fronts.end(), [&](int32_t x, int32_t y) { return block(x) > block(y); });
    // Largest blocks first, each into the largest free slot.
    std::stable_sort(freeSlots.begin(), freeSlots.end(),
                     [&](int32_t x, int32_t y) { return slotSize[x] < slotSize[y]; });
    for (const int32_t s : fronts) {
      if (f.parent[s] < 0) continue;
      int32_t slot;
      if (!freeSlots.empty()) {
        slot = freeSlots.back();
        freeSlots.pop_back();
      } else {
        slot = static_cast<int32_t>(slotSize.size());
        slotSize.push_back(0);
      }
      slotSize[slot] = std::max(slotSize[slot], block(s));
      f.cbSlot[s] = slot;
      freedAt[level[f.parent[s]]].push_back(slot);
    }
  }
  f.slotVal.resize(slotSize.size());
  f.slotIdx.resize(slotSize.size());
}

// The contribution block of a finished front c and its rows.
const double* cbValues(const LdltFactor& f, int c) {
  return f.cbSlot[c] >= 0 ? f.slotVal[f.cbSlot[c]].data() : f.stores[f.storeOf[c]].stack.data() + f.cbVal[c];
}

const int32_t* cbRows(const LdltFactor& f, int c) {
  return f.cbSlot[c] >= 0 ? f.slotIdx[f.cbSlot[c]].data() : f.stores[f.storeOf[c]].stackIdx.data() + f.cbIdx[c];
}

// Assembles, factorises and stores the front of supernode s in store st.
// pop: the children's blocks on this store's stack are its top and are
// dropped; off where fronts of several stores interleave.
void processFront(LdltFactor& f, int s, int st, const LdltControl& ctl, int team, bool pop) {
  LdltFactor::Store& S = f.stores[st];
  const int32_t k0 = f.kidStart[s], k1 = f.kidStart[s + 1];
  int ndel = 0;
  for (int32_t q = k0; q < k1; ++q) ndel += f.cbDelayed[f.kids[q]];
  const int lo = f.first[s], ncol = f.first[s + 1] - lo;
  const int nrest = static_cast<int>(f.rowStart[s + 1] - f.rowStart[s]);
  const int nfs = ndel + ncol, m = nfs + nrest;

  const int64_t io = static_cast<int64_t>(S.idx.size());
  reserveFor(S.idx, io + m);
  S.idx.resize(io + m);
  int32_t* idx = S.idx.data() + io;
  int p = 0;
  for (int32_t q = k0; q < k1; ++q) {
    const int c = f.kids[q];
    const int32_t* ci = cbRows(f, c);
    for (int t = 0; t < f.cbDelayed[c]; ++t) idx[p++] = ci[t];
  }
  for (int c = 0; c < ncol; ++c) idx[p++] = lo + c;
  for (int64_t t = f.rowStart[s]; t < f.rowStart[s + 1]; ++t) idx[p++] = f.rows[t];
  if (S.map.size() != static_cast<size_t>(f.n)) S.map.assign(f.n, -1);
  for (int t = 0; t < m; ++t) S.map[idx[t]] = t;

  const int64_t mm = static_cast<int64_t>(m) * m;
  workFor(S.front, mm);
  double* F = S.front.data();
  // Only the lower triangle is ever read.
  for (int c = 0; c < m; ++c) std::fill(F + c + static_cast<int64_t>(c) * m, F + static_cast<int64_t>(c + 1) * m, 0.0);
  for (int64_t t = f.asmStart[s]; t < f.asmStart[s + 1]; ++t) {
    const int32_t a = S.map[f.asmRow[t]], b = S.map[f.asmCol[t]];
    F[std::max(a, b) + static_cast<int64_t>(std::min(a, b)) * m] += asmValue(f, t);
  }
  int64_t popVal = -1, popIdx = -1;  // lowest blocks of this store's stack that the children leave
  for (int32_t q = k0; q < k1; ++q) {
    const int c = f.kids[q];
    const int sz = f.cbSize[c];
    const double* cb = cbValues(f, c);
    const int32_t* ci = cbRows(f, c);
    // A child's rows keep their order in the parent's front (its delayed
    // pivots lead both, the rest are sorted by position in both), so its
    // lower triangle lands in the parent's.
    // Rows that land on consecutive rows of the parent are added as runs.
    workFor(S.rowMap, 2 * static_cast<int64_t>(sz));
    int32_t* rm = S.rowMap.data();
    int32_t* runEnd = rm + sz;
    for (int a = 0; a < sz; ++a) rm[a] = S.map[ci[a]];
    for (int a = sz - 1; a >= 0; --a) runEnd[a] = a + 1 < sz && rm[a + 1] == rm[a] + 1 ? runEnd[a + 1] : a + 1;
    for (int b = 0; b < sz; ++b) {
      double* dst = F + static_cast<int64_t>(rm[b]) * m;
      const double* col = cb + packedColumnStart(sz, b) - b;  // entries b .. sz-1
      for (int a = b; a < sz;) {
        const int e = runEnd[a];
        double* d = dst + rm[a] - a;
        for (int r = a; r < e; ++r) d[r] += col[r];
        a = e;
      }
    }
    if (pop && f.cbSlot[c] < 0 && f.storeOf[c] == st && (popVal < 0 || f.cbVal[c] < popVal)) {
      popVal = f.cbVal[c];
      popIdx = f.cbIdx[c];
    }
  }
  // Children factorised in this store sit on top of its stack.
  if (popVal >= 0) {
    S.stack.resize(popVal);
    S.stackIdx.resize(popIdx);
  }

  const int64_t dOff = static_cast<int64_t>(S.pivType.size());
  reserveFor(S.d, 2 * (dOff + nfs) + 2);
  reserveFor(S.pivType, dOff + nfs);
  S.d.resize(2 * (dOff + nfs) + 2);
  S.pivType.resize(dOff + nfs);
  const int64_t needWork = static_cast<int64_t>(m) * kBlock;
  workFor(S.wWork, needWork);
  workFor(S.colWork, 2 * static_cast<int64_t>(m));
  workFor(S.swapWork, 2 * kBlock);
  const bool hasCb = f.parent[s] >= 0 && m > nfs;
  if (hasCb) workFor(S.wcbWork, static_cast<int64_t>(m - nfs) * nfs);
  double* pack;
  if (team > 1) {
    pack = f.teamPack.data();
  } else {
    workFor(S.pack, ldltPackDoubles(m, m, nfs));
    pack = S.pack.data();
  }
  Front fr{F, m, nfs, idx, S.wWork.data(), hasCb ? S.wcbWork.data() : nullptr, S.swapWork.data(), 0,
           S.colWork.data(), S.colWork.data() + m, S.d.data() + 2 * dOff, S.pivType.data() + dOff, f.colMax.data(),
           team, pack};
  Counts cnt;
  const int npiv = nfs == 1 && f.parent[s] >= 0 && singlePivot(fr, ctl, cnt)
                       ? 1
                       : factorFront(fr, f.parent[s] < 0, ctl, cnt);
  S.pivType.resize(dOff + npiv);
  S.d.resize(2 * (dOff + npiv));
  S.neg += cnt.neg;
  S.null += cnt.null;
  S.perturbed += cnt.perturbed;
  S.twoByTwo += cnt.twoByTwo;
  S.flops += cnt.flops;

  f.storeOf[s] = st;
  f.frontSize[s] = m;
  f.numPiv[s] = npiv;
  f.idxStart[s] = io;
  f.dStart[s] = dOff;
  // Only the strictly lower part of each pivot column is kept: the unit
  // diagonal and the rows above it carry nothing.
  const int64_t lo2 = static_cast<int64_t>(S.lval.size());
  reserveFor(S.lval, lo2 + lowerColumnStart(m, npiv));
  for (int c = 0; c < npiv; ++c)
    S.lval.append(F + static_cast<int64_t>(c) * m + c + 1, F + static_cast<int64_t>(c + 1) * m);
  f.lStart[s] = lo2;
  S.factorNnz += static_cast<int64_t>(npiv) * (npiv + 1) / 2 + static_cast<int64_t>(npiv) * (m - npiv);
  if (f.parent[s] >= 0) S.delayed += nfs - npiv;

  const int mc = m - npiv;
  f.cbSize[s] = 0;
  f.cbDelayed[s] = 0;
  if (mc > 0 && f.parent[s] >= 0 && f.cbSlot[s] >= 0) {
    f.cbSize[s] = mc;
    f.cbDelayed[s] = nfs - npiv;
    std::vector<double>& V = f.slotVal[f.cbSlot[s]];
    std::vector<int32_t>& I = f.slotIdx[f.cbSlot[s]];
    V.clear();
    I.clear();
    reserveFor(V, packedColumnStart(mc, mc));
    reserveFor(I, mc);
    for (int c = 0; c < mc; ++c)
      V.insert(V.end(), F + npiv + c + static_cast<int64_t>(npiv + c) * m, F + static_cast<int64_t>(npiv + c + 1) * m);
    I.insert(I.end(), idx + npiv, idx + m);
  } else if (mc > 0 && f.parent[s] >= 0) {
    f.cbVal[s] = static_cast<int64_t>(S.stack.size());
    f.cbIdx[s] = static_cast<int64_t>(S.stackIdx.size());
    f.cbSize[s] = mc;
    f.cbDelayed[s] = nfs - npiv;
    reserveFor(S.stack, f.cbVal[s] + packedColumnStart(mc, mc));
    reserveFor(S.stackIdx, f.cbIdx[s] + mc);
    // The lower triangle, packed by columns: the parent reads no more.
    for (int c = 0; c < mc; ++c)
      S.stack.insert(S.stack.end(), F + npiv + c + static_cast<int64_t>(npiv + c) * m,
                     F + static_cast<int64_t>(npiv + c + 1) * m);
    S.stackIdx.insert(S.stackIdx.end(), idx + npiv, idx + m);
  }
}

}  // namespace

namespace {

// fmax without the library call in the loop over the factors: the same
// value, a NaN giving way to the other operand.
inline double largerOf(double a, double b) { return std::isnan(a) || b > a ? b : a; }

// Member p of a 2x2 pivot [own b; b other] as the 1x1 pivot it would be
// after its partner q (none where q's entry is 0), against its uncertainty.
void pairMemberAtRounding(int32_t p, double own, double other, double b, double eb, const std::vector<double>& bound,
                          int32_t q, std::vector<std::pair<int32_t, double>>* found) {
  if (other == 0.0) return;
  const double level = bound[static_cast<size_t>(p)] + (2.0 * std::fabs(b) * eb + eb * eb) / std::fabs(other) +
                       b * b / (other * other) * bound[static_cast<size_t>(q)];
  if (std::fabs(own - b * b / other) <= level) found->emplace_back(p, level);
}

// The 1x1 pivots the factorisation cannot tell from zero. A pivot is
// d_p = a_pp - sum_q t_pq^2 / d_q over the pivots q before it, t_pq the
// entry (p, q) as pivot q found it. Each t_pq is known only to within
// e_pq = gamma_k max(|a_pq|, |t_pq|) (gamma_k = k u / (1 - k u), u the
// unit roundoff, k the terms of p's elimination): the rounding of the sums
// that formed it, whose scale is at least the entry it started from, so an
// entry that cancelled keeps the uncertainty of its original size. Through
// them d_p is uncertain by gamma_k |a_pp| + sum_q (2 |t_pq| e_pq + e_pq^2)
// / |d_q|, and a pivot within that of zero is zero for a matrix as close to
// the given one as the rounding: what a row that depends on others leaves,
// or a free column whose entries the rows cancel. A pivot that is small
// only against its off-diagonal entries (a ray's vanishing curvature, kept
// as an entry of its own) is not counted.
//
// A 2x2 pivot [a b; b g] can hide such a zero: a free column whose entry
// in the row it pairs with cancelled leaves b at rounding, and the block's
// inverse then holds 1/b. Each member counts as the 1x1 pivot it would be
// after the other, a - b^2 / g, uncertain through a, g and b (b known to
// within e_b = gamma_k max(|a_pq|, |b|), as an entry t_pq above).
int32_t countRoundingPivots(LdltFactor& f) {
  const size_t n = static_cast<size_t>(f.n);
  // The original entries by column, both triangles, and the diagonal.
  std::vector<int64_t> start(n + 1, 0);
  std::vector<double> diag(n, 0.0);
  const int64_t nnz = static_cast<int64_t>(f.asmEntry.size());
  for (int64_t t = 0; t < nnz; ++t) {
    const int32_t a = f.asmRow[t], b = f.asmCol[t];
    if (a == b) continue;
    ++start[static_cast<size_t>(a) + 1];
    ++start[static_cast<size_t>(b) + 1];
  }
  for (size_t i = 0; i < n; ++i) start[i + 1] += start[i];
  std::vector<int32_t> partner(static_cast<size_t>(start[n]));
  std::vector<double> entry(static_cast<size_t>(start[n]));
  {
    std::vector<int64_t> fill(start.begin(), start.end() - 1);
    for (int64_t t = 0; t < nnz; ++t) {
      const int32_t a = f.asmRow[t], b = f.asmCol[t];
      const double v = std::fabs(asmValue(f, t));
      if (a == b) {
        diag[static_cast<size_t>(a)] += v;
        continue;
      }
      partner[static_cast<size_t>(fill[a])] = b;
      entry[static_cast<size_t>(fill[a]++)] = v;
      partner[static_cast<size_t>(fill[b])] = a;
      entry[static_cast<size_t>(fill[b]++)] = v;
    }
  }
  // Row r of a front is a term of each of its pivots before r.
  std::vector<int32_t> terms(n, 0);
  for (int s = 0; s < f.numSuper; ++s) {
    const LdltFactor::Store& S = f.stores[f.storeOf[s]];
    const int32_t* id = S.idx.data() + f.idxStart[s];
    const int np = f.numPiv[s];
    for (int r = 1; r < f.frontSize[s]; ++r) terms[static_cast<size_t>(id[r])] += std::min(r, np);
  }
  // gamma_k once per variable, not once per entry of the factors.
  constexpr double u = 0.5 * std::numeric_limits<double>::epsilon();
  std::vector<double> gammaOf(n);
  for (size_t i = 0; i < n; ++i) {
    const double ku = (terms[i] + 2) * u;
    gammaOf[i] = ku / (1.0 - ku);
  }
  const auto gamma = [&](int32_t p) { return gammaOf[static_cast<size_t>(p)]; };
  std::vector<double> bound(n, 0.0), orig(n, 0.0), o1;  // o1: the first column's entries of a 2x2 pivot
  std::vector<std::pair<int32_t, double>> pairFound;    // members of 2x2 pivots within rounding of zero
  for (size_t i = 0; i < n; ++i) bound[i] = gamma(static_cast<int32_t>(i)) * diag[i];
  const auto scatter = [&](int32_t q, double sign) {
    for (int64_t t = start[static_cast<size_t>(q)]; t < start[static_cast<size_t>(q) + 1]; ++t)
      orig[static_cast<size_t>(partner[static_cast<size_t>(t)])] += sign * entry[static_cast<size_t>(t)];
  };
  for (int s = 0; s < f.numSuper; ++s) {
    const LdltFactor::Store& S = f.stores[f.storeOf[s]];
    const int m = f.frontSize[s], np = f.numPiv[s];
    const int32_t* id = S.idx.data() + f.idxStart[s];
    const double* L = S.lval.data() + f.lStart[s];
    const double* d = S.d.data() + 2 * f.dStart[s];
    const int8_t* type = S.pivType.data() + f.dStart[s];
    for (int c = 0; c < np; ++c) {
      const double* l = L + lowerColumnStart(m, c);  // rows c+1 .. m-1
      if (type[c] == 1) {
        const double dq = d[2 * c];
        scatter(id[c], 1.0);
        for (int r = c + 1; r < m; ++r) {
          const size_t p = static_cast<size_t>(id[r]);
          const double t = std::fabs(l[r - c - 1] * dq);
          const double e = gamma(id[r]) * largerOf(orig[p], t);
          bound[p] += (2.0 * t * e + e * e) / std::fabs(dq);
        }
        scatter(id[c], -1.0);
      } else if (type[c] == 2) {
        // [a b; b g]^-1 = [g -b; -b a] / det
        const double a = d[2 * c], b = d[2 * c + 1], g = d[2 * c + 2];
        const double det = std::fabs(a * g - b * b);
        const double* l2 = L + lowerColumnStart(m, c + 1);  // rows c+2 .. m-1
        if (o1.size() < static_cast<size_t>(m)) o1.resize(static_cast<size_t>(m));
        scatter(id[c], 1.0);
        for (int r = c + 2; r < m; ++r) o1[static_cast<size_t>(r)] = orig[static_cast<size_t>(id[r])];
        const double eb = std::fmax(gamma(id[c]), gamma(id[c + 1])) *
                          largerOf(orig[static_cast<size_t>(id[c + 1])], std::fabs(b));
        scatter(id[c], -1.0);
        pairMemberAtRounding(id[c], a, g, b, eb, bound, id[c + 1], &pairFound);
        pairMemberAtRounding(id[c + 1], g, a, b, eb, bound, id[c], &pairFound);
        scatter(id[c + 1], 1.0);
        const double ia = std::fabs(g) / det, ib = std::fabs(b) / det, ig = std::fabs(a) / det;
        for (int r = c + 2; r < m; ++r) {
          const size_t p = static_cast<size_t>(id[r]);
          const double x = l[r - c - 1], y = l2[r - c - 2];
          const double t1 = std::fabs(x * a + y * b), t2 = std::fabs(x * b + y * g);
          const double e1 = gamma(id[r]) * largerOf(o1[static_cast<size_t>(r)], t1);
          const double e2 = gamma(id[r]) * largerOf(orig[p], t2);
          bound[p] += 2.0 * (t1 * (ia * e1 + ib * e2) + t2 * (ib * e1 + ig * e2)) +
                      (ia * e1 * e1 + 2.0 * ib * e1 * e2 + ig * e2 * e2);
        }
        scatter(id[c + 1], -1.0);
        ++c;
      }
    }
  }
  std::vector<std::pair<int32_t, double>> found;
  for (int s = 0; s < f.numSuper; ++s) {
    const LdltFactor::Store& S = f.stores[f.storeOf[s]];
    const int32_t* id = S.idx.data() + f.idxStart[s];
    const double* d = S.d.data() + 2 * f.dStart[s];
    const int8_t* type = S.pivType.data() + f.dStart[s];
    for (int c = 0; c < f.numPiv[s]; ++c) {
      if (type[c] != 1) continue;
      if (std::fabs(d[2 * c]) <= bound[static_cast<size_t>(id[c])]) found.emplace_back(f.order[id[c]], bound[id[c]]);
    }
  }
  for (const auto& [p, level] : pairFound) found.emplace_back(f.order[p], level);
  std::sort(found.begin(), found.end());
  for (const auto& [v, level] : found) {
    f.roundingPivots.push_back(v);
    f.roundingLevels.push_back(level);
  }
  return static_cast<int32_t>(f.roundingPivots.size());
}

}  // namespace

void ldltFactorise(LdltFactor& f, const double* values, const double* scale, const LdltControl& ctl, LdltStats& stats) {
  stats = LdltStats{};
  const int ns = f.numSuper;
  const int threads = ctl.threads > 1 && f.flopsForecast >= kParallelMinFlops ? ctl.threads : 1;
  if (f.subThreads != threads) chooseSubtrees(f, threads);
  const bool parallel = !f.subRoot.empty();
  const size_t numStores = parallel ? static_cast<size_t>(threads) + 1 : 1;
  if (f.stores.size() < numStores) f.stores.resize(numStores);
  for (LdltFactor::Store& S : f.stores) {
    S.idx.clear();
    S.lval.clear();
    S.d.clear();
    S.pivType.clear();
    S.stack.clear();
    S.stackIdx.clear();
    // The stacks come back at the room the last factorisation took, in one
    // piece rather than by growth.
    S.stack.reserve(S.stackHeld);
    S.stackIdx.reserve(S.stackIdxHeld);
    S.flops = 0.0;
    S.neg = S.null = S.perturbed = S.twoByTwo = S.delayed = 0;
    S.factorNnz = 0;
  }
  // The factors of one pattern go into the storage of the previous
  // factorisation; the first one takes the forecast at once (each worker's
  // share below, as it starts).
  {
    StoreForecast serial{f.lvalForecast, f.idxForecast, f.n};
    if (parallel) {
      serial = StoreForecast{};
      for (size_t l = 0; l + 1 < f.levelStart.size(); ++l)
        if (!f.levelShared[l])
          for (int q = f.levelStart[l]; q < f.levelStart[l + 1]; ++q) serial.add(f, f.topOrder[q]);
    }
    LdltFactor::Store& S0 = f.stores[0];
    serial.reserveIn(S0);
    workFor(S0.front, static_cast<int64_t>(f.maxFront) * f.maxFront);
  }
  // The top of the tree shares its large fronts' updates among the team.
  if (threads > 1) workFor(f.teamPack, threads * kLdltTeamPackDoubles);
  f.frontSize.assign(ns, 0);
  f.numPiv.assign(ns, 0);
  f.storeOf.assign(ns, 0);
  f.idxStart.assign(ns, 0);
  f.lStart.assign(ns, 0);
  f.dStart.assign(ns, 0);
  f.cbVal.assign(ns, 0);
  f.cbIdx.assign(ns, 0);
  f.cbSize.assign(ns, 0);
  f.cbDelayed.assign(ns, 0);
  f.nullPivots.clear();
  f.roundingPivots.clear();
  f.roundingLevels.clear();
  // The fronts read the caller's entries through the assembly map, scaled
  // as they are read.
  struct Bound {
    LdltFactor& fac;
    ~Bound() { fac.asmValues = nullptr; }
  } bound{f};
  f.asmValues = values;
  f.asmScale.clear();
  if (scale != nullptr) {
    f.asmScale.resize(static_cast<size_t>(f.n));
    for (int32_t p = 0; p < f.n; ++p) f.asmScale[p] = scale[f.order[p]];
  }
  const int64_t nnz = static_cast<int64_t>(f.asmEntry.size());
  f.colMax.assign(f.n, 0.0);
  for (int64_t t = 0; t < nnz; ++t) {
    const double v = std::fabs(asmValue(f, t));
    const int32_t a = f.asmRow[t], b = f.asmCol[t];
    f.colMax[a] = std::max(f.colMax[a], v);
    f.colMax[b] = std::max(f.colMax[b], v);
  }

  if (parallel) {
    // Independent subtrees on the workers, each worker in its own store;
    // nothing thrown leaves the team.
    std::atomic<bool> failed{false};
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
    for (int w = 0; w < threads; ++w) {
      if (failed.load()) continue;
      LdltFactor::Store& S = f.stores[1 + w];
      try {
        StoreForecast mine;
        for (int32_t t = f.workStart[w]; t < f.workStart[w + 1]; ++t)
          for (int s = f.subFirst[f.workSub[t]]; s <= f.subRoot[f.workSub[t]]; ++s) mine.add(f, s);
        for (const int32_t s : f.topOrder)
          if (f.frontWorker[s] == w) mine.add(f, s);
        mine.reserveIn(S);
        for (int32_t t = f.workStart[w]; t < f.workStart[w + 1]; ++t) {
          const int k = f.workSub[t];
          for (int s = f.subFirst[k]; s <= f.subRoot[k]; ++s) processFront(f, s, 1 + w, ctl, 1, true);
        }
      } catch (...) {
        failed = true;
      }
    }
    if (failed) throw std::bad_alloc();
  }
  if (!parallel) {
    for (int s = 0; s < ns; ++s) processFront(f, s, 0, ctl, threads, true);
  } else {
    for (size_t l = 0; l + 1 < f.levelStart.size(); ++l) {
      const int b = f.levelStart[l], e = f.levelStart[l + 1];
      if (!f.levelShared[l]) {
        for (int q = b; q < e; ++q) processFront(f, f.topOrder[q], 0, ctl, threads, false);
        continue;
      }
      std::atomic<bool> failed{false};
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
      for (int w = 0; w < threads; ++w) {
        if (failed.load()) continue;
        try {
          for (int q = b; q < e; ++q)
            if (f.frontWorker[f.topOrder[q]] == w) processFront(f, f.topOrder[q], 1 + w, ctl, 1, false);
        } catch (...) {
          failed = true;
        }
      }
      if (failed) throw std::bad_alloc();
    }
  }

  for (size_t t = 0; t < numStores; ++t) {
    const LdltFactor::Store& S = f.stores[t];
    stats.numNeg += S.neg;
    stats.numNull += S.null;
    stats.numPerturbed += S.perturbed;
    stats.num2x2 += S.twoByTwo;
    stats.numDelayed += S.delayed;
    stats.flops += S.flops;
    stats.factorNnz += S.factorNnz;
  }
  for (int s = 0; s < ns; ++s) {
    const LdltFactor::Store& S = f.stores[f.storeOf[s]];
    for (int t = 0; t < f.numPiv[s]; ++t)
      if (S.pivType[f.dStart[s] + t] == 0) f.nullPivots.push_back(f.order[S.idx[f.idxStart[s] + t]]);
  }
  std::sort(f.nullPivots.begin(), f.nullPivots.end());
  if (ctl.countRounding) stats.numRounding = countRoundingPivots(f);
  releaseFactorisationWork(f);
}

void ldltInversePivots(const LdltFactor& f, double* invPivot, int8_t* nullMark) {
  for (size_t s = 0; s < f.numPiv.size(); ++s) {
    const LdltFactor::Store& S = f.stores[f.storeOf[s]];
    const double* d = S.d.data() + 2 * f.dStart[s];
    const int8_t* type = S.pivType.data() + f.dStart[s];
    const int32_t* id = S.idx.data() + f.idxStart[s];
    for (int t = 0; t < f.numPiv[s]; ++t) {
      const int32_t v = f.order[id[t]];
      double inv = 0.0;
      if (type[t] == 1) {
        inv = 1.0 / d[2 * t];
      } else if (type[t] == 2 || type[t] == 3) {
        // [a b; b c]^-1 = [c -b; -b a] / (ac - b^2)
        const int p = type[t] == 2 ? t : t - 1;
        const double a = d[2 * p], b = d[2 * p + 1], c = d[2 * p + 2];
        inv = (type[t] == 2 ? c : a) / (a * c - b * b);
      }
      invPivot[v] = inv;
      nullMark[v] = type[t] == 0 ? 1 : 0;
    }
  }
}

namespace {

// The pivots' part of D^-1 on their values, held in t: 1x1, 2x2 and null
// pivots alike.
void applyPivots(const double* d, const int8_t* type, int np, double* t) {
  for (int p = 0; p < np; ++p) {
    if (type[p] == 0) {
      t[p] = 0.0;
    } else if (type[p] == 1) {
      t[p] /= d[2 * p];
    } else if (type[p] == 2) {
      const double a = d[2 * p], b = d[2 * p + 1], c = d[2 * p + 2];
      const double det = a * c - b * b;
      const double u = t[p], v = t[p + 1];
      t[p] = (c * u - b * v) / det;
      t[p + 1] = (a * v - b * u) / det;
      ++p;
    }
  }
}

}  // namespace

void ldltSolve(LdltFactor& f, double* x) {
  const int n = f.n, ns = f.numSuper;
  int maxM = 0;
  for (int s = 0; s < ns; ++s) maxM = std::max(maxM, f.frontSize[s]);
  workFor(f.solveWork, static_cast<int64_t>(n) + maxM);
  double* y = f.solveWork.data();
  double* t = y + n;
  for (int k = 0; k < n; ++k) y[k] = x[f.order[k]];
  // Forward with L, then D^-1 on the front's pivots, which no later front
  // changes.
  for (int s = 0; s < ns; ++s) {
    const LdltFactor::Store& S = f.stores[f.storeOf[s]];
    const int m = f.frontSize[s], np = f.numPiv[s];
    const int32_t* id = S.idx.data() + f.idxStart[s];
    const double* L = S.lval.data() + f.lStart[s];
    const double* d = S.d.data() + 2 * f.dStart[s];
    const int8_t* type = S.pivType.data() + f.dStart[s];
    if (np == 1 && type[0] != 2) {
      // The common front of one pivot, as below without the work vector.
      double v = y[id[0]];
      if (v != 0.0)
        for (int r = 1; r < m; ++r) y[id[r]] -= L[r - 1] * v;
      if (type[0] == 0)
        v = 0.0;
      else if (type[0] == 1)
        v /= d[0];
      y[id[0]] = v;
      continue;
    }
    if (np < kSolveGatherPivots) {
      // Few pivots: the rows below are updated in place, not gathered and
      // scattered (the same operations in the same order).
      for (int c = 0; c < np; ++c) t[c] = y[id[c]];
      for (int c = 0; c < np; ++c) {
        const double v = t[c];
        if (v == 0.0) continue;
        const double* l = L + lowerColumnStart(m, c);  // rows c+1 .. m-1
        for (int r = c + 1; r < np; ++r) t[r] -= l[r - c - 1] * v;
        for (int r = np; r < m; ++r) y[id[r]] -= l[r - c - 1] * v;
      }
      applyPivots(d, type, np, t);
      for (int c = 0; c < np; ++c) y[id[c]] = t[c];
      continue;
    }
    for (int p = 0; p < m; ++p) t[p] = y[id[p]];
    for (int c = 0; c < np; ++c) {
      const double v = t[c];
      if (v == 0.0) continue;
      const double* l = L + lowerColumnStart(m, c);  // rows c+1 .. m-1
      for (int r = c + 1; r < m; ++r) t[r] -= l[r - c - 1] * v;
    }
    applyPivots(d, type, np, t);
    for (int p = 0; p < m; ++p) y[id[p]] = t[p];
  }
  for (int s = ns - 1; s >= 0; --s) {
    const int m = f.frontSize[s], np = f.numPiv[s];
    if (np == 0) continue;
    const LdltFactor::Store& S = f.stores[f.storeOf[s]];
    const int32_t* id = S.idx.data() + f.idxStart[s];
    const double* L = S.lval.data() + f.lStart[s];
    if (np == 1) {
      double v = y[id[0]];
      for (int r = 1; r < m; ++r) v -= L[r - 1] * y[id[r]];
      y[id[0]] = v;
      continue;
    }
    if (np < kSolveGatherPivots) {
      for (int c = 0; c < np; ++c) t[c] = y[id[c]];
      for (int c = np - 1; c >= 0; --c) {
        const double* l = L + lowerColumnStart(m, c);
        double v = t[c];
        for (int r = c + 1; r < np; ++r) v -= l[r - c - 1] * t[r];
        for (int r = np; r < m; ++r) v -= l[r - c - 1] * y[id[r]];
        t[c] = v;
      }
      for (int p = 0; p < np; ++p) y[id[p]] = t[p];
      continue;
    }
    for (int p = 0; p < m; ++p) t[p] = y[id[p]];
    for (int c = np - 1; c >= 0; --c) {
      const double* l = L + lowerColumnStart(m, c);
      double v = t[c];
      for (int r = c + 1; r < m; ++r) v -= l[r - c - 1] * t[r];
      t[c] = v;
    }
    for (int p = 0; p < np; ++p) y[id[p]] = t[p];
  }
  for (int k = 0; k < n; ++k) x[f.order[k]] = y[k];
}

namespace {

template <class T, class A>
int64_t bytes(const std::vector<T, A>& v) {
  return static_cast<int64_t>(v.capacity() * sizeof(T));
}

int64_t bytes(const LdltValues& v) { return static_cast<int64_t>(v.capacity() * sizeof(double)); }

}  // namespace

void ldltPatternEntries(const LdltFactor& f, int32_t* irn, int32_t* jcn) {
  const int64_t nnz = static_cast<int64_t>(f.asmEntry.size());
  for (int64_t t = 0; t < nnz; ++t) {
    const int64_t q = f.asmEntry[t];
    irn[q] = f.order[f.asmRow[t]] + 1;
    jcn[q] = f.order[f.asmCol[t]] + 1;
  }
}

int64_t ldltMemoryBytes(const LdltFactor& f) {
  int64_t b = bytes(f.order) + bytes(f.position) + bytes(f.first) + bytes(f.parent) + bytes(f.rowStart) +
              bytes(f.rows) + bytes(f.asmStart) + bytes(f.asmEntry) + bytes(f.asmRow) + bytes(f.asmCol) +
              bytes(f.asmScale) + bytes(f.snFlops) + bytes(f.kidStart) + bytes(f.kids) + bytes(f.subFirst) +
              bytes(f.subRoot) + bytes(f.workStart) + bytes(f.workSub) + bytes(f.inSubtree) + bytes(f.topOrder) +
              bytes(f.levelStart) + bytes(f.levelShared) + bytes(f.cbSlot) + bytes(f.frontWorker) + bytes(f.frontSize) +
              bytes(f.numPiv) + bytes(f.storeOf) + bytes(f.idxStart) + bytes(f.lStart) + bytes(f.dStart) +
              bytes(f.cbVal) + bytes(f.cbIdx) + bytes(f.cbSize) + bytes(f.cbDelayed) + bytes(f.nullPivots) +
              bytes(f.roundingPivots) + bytes(f.roundingLevels) + bytes(f.solveWork) + bytes(f.colMax) +
              bytes(f.teamPack);
  for (size_t q = 0; q < f.slotVal.size(); ++q) b += bytes(f.slotVal[q]) + bytes(f.slotIdx[q]);
  for (const LdltFactor::Store& S : f.stores)
    b += bytes(S.idx) + bytes(S.lval) + bytes(S.d) + bytes(S.pivType) + bytes(S.front) + bytes(S.stack) +
         bytes(S.stackIdx) + bytes(S.map) + bytes(S.colWork) + bytes(S.wWork) + bytes(S.wcbWork) +
         bytes(S.swapWork) + bytes(S.rowMap) + bytes(S.pack);
  return b;
}
