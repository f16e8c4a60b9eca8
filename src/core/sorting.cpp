#include "core/sorting.h"

#include <utility>

#include "core/alloc.h"

namespace {

// ---- quicksort --------------------------------------------------------------

// Ranges this short are finished by insertion sort.
constexpr int kInsertionCutoff = 16;

template <class K>
inline void exchange(K* keys, int* comp, int i, int j) {
  std::swap(keys[i], keys[j]);
  if (comp != nullptr) std::swap(comp[i], comp[j]);
}

// Hoare partition around keys[lo]. Both scans stop on keys equal to the
// pivot, which keeps them inside the range and splits runs of equal keys in
// the middle.
template <class K>
int hoarePartition(K* keys, int* comp, int lo, int hi) {
  if (lo >= hi) return lo;
  const K pivot = keys[lo];
  int i = hi + 1;
  int j = lo - 1;
  for (;;) {
    do {
      --i;
    } while (keys[i] > pivot);
    do {
      ++j;
    } while (keys[j] < pivot);
    if (j >= i) return i;
    exchange(keys, comp, i, j);
  }
}

template <class K>
void insertionSort(K* keys, int* comp, int lo, int hi) {
  for (int i = lo + 1; i <= hi; ++i) {
    const K key = keys[i];
    const int c = comp != nullptr ? comp[i] : 0;
    int j = i;
    while (j > lo && keys[j - 1] > key) {
      keys[j] = keys[j - 1];
      if (comp != nullptr) comp[j] = comp[j - 1];
      --j;
    }
    keys[j] = key;
    if (comp != nullptr) comp[j] = c;
  }
}

template <class K>
void siftDown(K* keys, int* comp, int lo, int root, int count) {
  for (;;) {
    int child = 2 * root + 1;
    if (child >= count) return;
    if (child + 1 < count && keys[lo + child] < keys[lo + child + 1]) ++child;
    if (!(keys[lo + root] < keys[lo + child])) return;
    exchange(keys, comp, lo + root, lo + child);
    root = child;
  }
}

// Guaranteed O(n log n) for ranges on which the pivots keep failing.
template <class K>
void heapSort(K* keys, int* comp, int lo, int hi) {
  const int count = hi - lo + 1;
  for (int root = count / 2 - 1; root >= 0; --root) siftDown(keys, comp, lo, root, count);
  for (int last = count - 1; last > 0; --last) {
    exchange(keys, comp, lo, lo + last);
    siftDown(keys, comp, lo, 0, last);
  }
}

// Moves the median of keys[lo], keys[mid], keys[hi] to lo, where the
// partition takes its pivot: sorted and reverse-sorted input then split
// evenly instead of costing quadratic time.
template <class K>
void medianOfThreeToFront(K* keys, int* comp, int lo, int hi) {
  const int mid = lo + (hi - lo) / 2;
  const K& a = keys[lo];
  const K& b = keys[mid];
  const K& c = keys[hi];
  int median;
  if (a < b) {
    median = b < c ? mid : (a < c ? hi : lo);
  } else {
    median = a < c ? lo : (b < c ? hi : mid);
  }
  if (median != lo) exchange(keys, comp, lo, median);
}

// Quicksort with median-of-three pivots, recursion on the smaller part only
// and a heapsort fallback once the depth budget is spent.
template <class K>
void introSort(K* keys, int* comp, int lo, int hi, int depthBudget) {
  while (hi - lo + 1 > kInsertionCutoff) {
    if (depthBudget-- == 0) {
      heapSort(keys, comp, lo, hi);
      return;
    }
    medianOfThreeToFront(keys, comp, lo, hi);
    const int split = hoarePartition(keys, comp, lo, hi);
    if (split - lo < hi - split) {
      introSort(keys, comp, lo, split, depthBudget);
      lo = split + 1;
    } else {
      introSort(keys, comp, split + 1, hi, depthBudget);
      hi = split;
    }
  }
  insertionSort(keys, comp, lo, hi);
}

template <class K>
void sortRange(K* keys, int* comp, int lo, int hi) {
  if (lo >= hi) return;
  int depth = 0;
  for (int64_t len = static_cast<int64_t>(hi) - lo + 1; len > 1; len >>= 1) ++depth;
  introSort(keys, comp, lo, hi, 2 * depth);
}

// ---- counting sort ------------------------------------------------------------

template <class Key, class Pos, class Count, class N>
void countingSort(const Key* keys, Key* sortedKeys, Pos* perm, Count* counts, int range, N n, Key base) {
  for (int k = 0; k < range; ++k) counts[k] = 0;
  for (N i = 0; i < n; ++i) ++counts[keys[i] - base];
  for (int k = 1; k < range; ++k) counts[k] += counts[k - 1];
  // Filling each run from its end while walking the input backwards keeps
  // equal keys in input order.
  for (N i = n - 1; i >= 0; --i) {
    const Count pos = --counts[keys[i] - base];
    sortedKeys[pos] = keys[i];
    if (perm != nullptr) perm[pos] = static_cast<Pos>(i);
  }
}

// ---- coordinate sorts -------------------------------------------------------------

// A work array taken from the context's allocators, released on every path.
template <class T>
struct WorkArray {
  T* p = nullptr;
  WorkArray() = default;
  WorkArray(const WorkArray&) = delete;
  WorkArray& operator=(const WorkArray&) = delete;
  ~WorkArray() { ulm_free_any(&p); }
};

// Sorts by major index, within a major index by minor index: a stable pass
// on the minor index, then a stable placement by major index.
void cooSort(UM_context* ctx, int merge, int numMajor, int numMinor, nnzint* nnzPtr, int* major, int* minor,
             double* values, nnzint* perm) {
  const nnzint nnz = *nnzPtr;
  if (nnz < 2) return;
  const int maxDim = numMajor > numMinor ? numMajor : numMinor;

  WorkArray<int> ibuf;
  ulm_malloc_int(ctx, &ibuf.p, static_cast<uint64_t>(nnz));
  {
    WorkArray<nnzint> order;
    WorkArray<nnzint> counts;
    WorkArray<nnzint> starts;
    ulm_malloc_nnzint(ctx, &order.p, static_cast<uint64_t>(nnz));
    ulm_malloc_nnzint(ctx, &counts.p, static_cast<uint64_t>(maxDim));
    ulm_malloc_nnzint(ctx, &starts.p, static_cast<uint64_t>(numMajor) + 1);

    // First pass: entry positions in minor-index order.
    icountingsort0_nnz(minor, ibuf.p, order.p, counts.p, numMinor, nnz);
    for (nnzint k = 0; k < nnz; ++k) perm[k] = order.p[k];

    // Second pass: place the entries by major index, keeping first-pass order.
    for (int r = 0; r < numMajor; ++r) counts.p[r] = 0;
    for (nnzint k = 0; k < nnz; ++k) ++counts.p[major[k]];
    starts.p[0] = 0;
    for (int r = 0; r < numMajor; ++r) starts.p[r + 1] = starts.p[r] + counts.p[r];
    for (nnzint k = 0; k < nnz; ++k) ibuf.p[k] = major[perm[k]];
    for (int r = 0; r < numMajor; ++r) counts.p[r] = 0;
    for (nnzint k = 0; k < nnz; ++k) {
      const int r = ibuf.p[k];
      order.p[starts.p[r] + counts.p[r]++] = perm[k];
    }
    // order[final position] = input index; invert it into perm.
    for (nnzint pos = 0; pos < nnz; ++pos) perm[order.p[pos]] = pos;
  }

  for (nnzint i = 0; i < nnz; ++i) ibuf.p[i] = minor[i];
  for (nnzint i = 0; i < nnz; ++i) minor[perm[i]] = ibuf.p[i];
  for (nnzint i = 0; i < nnz; ++i) ibuf.p[i] = major[i];
  for (nnzint i = 0; i < nnz; ++i) major[perm[i]] = ibuf.p[i];
  ulm_free_int(&ibuf.p);

  if (values != nullptr) {
    WorkArray<double> vbuf;
    ulm_malloc_double(ctx, &vbuf.p, static_cast<uint64_t>(nnz));
    for (nnzint i = 0; i < nnz; ++i) vbuf.p[i] = values[i];
    for (nnzint i = 0; i < nnz; ++i) values[perm[i]] = vbuf.p[i];
  }

  if (merge != 0) {
    nnzint last = 0;
    for (nnzint k = 1; k < nnz; ++k) {
      if (major[k] == major[last] && minor[k] == minor[last]) {
        if (values != nullptr) values[last] += values[k];
        continue;
      }
      ++last;
      major[last] = major[k];
      minor[last] = minor[k];
      if (values != nullptr) values[last] = values[k];
    }
    *nnzPtr = last + 1;
  }
}

}  // namespace

// ---- quicksorts -------------------------------------------------------------------

void quicksort(double* keys, int* companion, int lo, int hi) { sortRange(keys, companion, lo, hi); }

void iquicksort(int* keys, int* companion, int lo, int hi) { sortRange(keys, companion, lo, hi); }

void dqsort(double* keys, int lo, int hi) { sortRange<double>(keys, nullptr, lo, hi); }

void iqsort(int* keys, int lo, int hi) { sortRange<int>(keys, nullptr, lo, hi); }

int partition(double* keys, int* companion, int lo, int hi) { return hoarePartition(keys, companion, lo, hi); }

int ipartition(int* keys, int* companion, int lo, int hi) { return hoarePartition(keys, companion, lo, hi); }

int dpart(double* keys, int lo, int hi) { return hoarePartition<double>(keys, nullptr, lo, hi); }

int ipart(int* keys, int lo, int hi) { return hoarePartition<int>(keys, nullptr, lo, hi); }

// ---- counting sorts -------------------------------------------------------------------

void icountingsort0(const int* keys, int* sortedKeys, int* perm, int* counts, int range, int n) {
  countingSort(keys, sortedKeys, perm, counts, range, n, 0);
}

void icountingsort1(UM_context* /*ctx*/, const int* keys, int* sortedKeys, int* perm, int* counts, int range, int n) {
  countingSort(keys, sortedKeys, perm, counts, range, n, 1);
}

void icountingsort1_64(UM_context* /*ctx*/, const int64_t* keys, int64_t* sortedKeys, int64_t* perm, int64_t* counts,
                       int range, int64_t n) {
  countingSort(keys, sortedKeys, perm, counts, range, n, int64_t{1});
}

void icountingsort0_nnz(const int* keys, int* sortedKeys, nnzint* perm, nnzint* counts, int range, nnzint n) {
  countingSort(keys, sortedKeys, perm, counts, range, n, 0);
}

// ---- coordinate sorts ------------------------------------------------------------------

void COOsortRowOrder(UM_context* ctx, int merge, int m, int n, nnzint* nnz, int* rowIdx, int* colIdx, double* values,
                     nnzint* perm) {
  cooSort(ctx, merge, m, n, nnz, rowIdx, colIdx, values, perm);
}

void COOsortColOrder(UM_context* ctx, int merge, int m, int n, nnzint* nnz, int* rowIdx, int* colIdx, double* values,
                     nnzint* perm) {
  cooSort(ctx, merge, n, m, nnz, colIdx, rowIdx, values, perm);
}

int is_sorted_i(const int* values, int n, int strict) {
  for (int i = 1; i < n; ++i) {
    if (strict == 1 ? values[i - 1] >= values[i] : values[i - 1] > values[i]) return 0;
  }
  return 1;
}
