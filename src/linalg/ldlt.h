// Sparse symmetric indefinite LDL^T: approximate minimum degree ordering,
// elimination tree and supernodes, multifrontal numeric factorisation with
// dense fronts, threshold partial pivoting with 1x1 and 2x2 pivots and
// delayed pivots, exact inertia and null pivots.
//
// Everything a factorisation needs lives in its LdltFactor record; nothing
// is shared between records, so any number of them can work at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

// Doubles that grow through realloc: a large block is moved by remapping its
// pages, so growing the factor past its forecast does not hold the old and
// the new storage at once (a vector's copy would, at up to twice the size).
class LdltValues {
 public:
  LdltValues() = default;
  LdltValues(const LdltValues& o) { append(o.data_, o.data_ + o.size_); }
  LdltValues(LdltValues&& o) noexcept { swap(o); }
  LdltValues& operator=(LdltValues o) noexcept {
    swap(o);
    return *this;
  }
  ~LdltValues() { std::free(data_); }
  void swap(LdltValues& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    std::swap(capacity_, o.capacity_);
  }

  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  double* data() { return data_; }
  const double* data() const { return data_; }
  void clear() { size_ = 0; }
  void reserve(size_t want) {
    if (want <= capacity_) return;
    void* grown = std::realloc(data_, want * sizeof(double));
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<double*>(grown);
    capacity_ = want;
  }
  void append(const double* first, const double* last) {
    const size_t count = static_cast<size_t>(last - first);
    if (count == 0) return;
    reserve(size_ + count);
    std::memcpy(data_ + size_, first, count * sizeof(double));
    size_ += count;
  }

 private:
  double* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Allocates without clearing: a vector of doubles on it takes its size
// without writing it, so the pages a front never reaches (the upper
// triangle of the largest) are never made resident.
template <class T>
struct LdltUnclearedAlloc : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = LdltUnclearedAlloc<U>;
  };
  LdltUnclearedAlloc() = default;
  template <class U>
  LdltUnclearedAlloc(const LdltUnclearedAlloc<U>&) noexcept {}  // NOLINT(google-explicit-constructor)
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// Approximate minimum degree ordering of the symmetric pattern given by its
// adjacency lists (0-based, no diagonal, no repeats: neighbours of i are
// adj[start[i] .. start[i+1])). order receives the variables in elimination
// order.
void ldltAmdOrder(int n, const std::vector<int64_t>& start, const std::vector<int32_t>& adj,
                  std::vector<int32_t>& order);

struct LdltControl {
  double pivotTol;   // relative threshold of partial pivoting, in (0, 0.5]
  double nullTol;    // a column whose entries are all at most this is a null pivot
  double nullRel;    // ... as is one whose entries fell to this times its largest original entry
  double staticTol;  // > 0: pivots below this are raised to it and nothing is delayed; <= 0 off
  int threads;       // workers for independent subtrees (1: serial)
  bool countRounding = false;  // count the pivots within the factorisation's rounding of zero
};

struct LdltStats {
  int32_t numNeg;        // negative pivots
  int32_t numNull;       // null pivots
  int32_t numPerturbed;  // pivots raised by static pivoting
  int32_t numRounding;   // kept pivots (1x1, or 2x2 members) within the rounding of zero (countRounding)
  int32_t numDelayed;    // pivots passed from a front to its parent
  int32_t num2x2;        // 2x2 pivot blocks
  double flops;          // operations of the factorisation
  int64_t factorNnz;     // entries of L (including the block diagonals)
};

struct LdltFactor {
  // Pattern, kept by analysis.
  int32_t n = 0;
  std::vector<int32_t> order;     // n: variable at each pivot position
  std::vector<int32_t> position;  // n: pivot position of each variable
  // Supernodes in postorder: columns first[s] .. first[s+1]-1 (positions).
  int32_t numSuper = 0;
  std::vector<int32_t> first;     // numSuper + 1
  std::vector<int32_t> parent;    // numSuper: parent supernode, -1 for a root
  std::vector<int64_t> rowStart;  // numSuper + 1: rows below each supernode's block
  std::vector<int32_t> rows;      // positions of those rows
  // Original entries assembled into each supernode; their places in the
  // front come from its row map at assembly.
  std::vector<int64_t> asmStart;  // numSuper + 1
  std::vector<int64_t> asmEntry;  // nnz
  std::vector<int32_t> asmRow;    // nnz: pivot position of each assembled entry's row, in asmEntry order
  std::vector<int32_t> asmCol;    // nnz: and of its column
  double flopsForecast = 0.0;
  int64_t nnzForecast = 0;
  int32_t maxFront = 0;           // largest front without delays
  int64_t lvalForecast = 0;       // entries of the pivot columns' strictly lower parts without delays
  int64_t idxForecast = 0;        // front rows over all supernodes without delays
  std::vector<double> snFlops;     // numSuper: forecast operations of each front
  std::vector<int32_t> kidStart;   // numSuper + 1: children of each supernode
  std::vector<int32_t> kids;
  // Subtrees factorised in parallel: supernodes subFirst[k] .. subRoot[k];
  // the others (the top of the tree) follow serially. Chosen per thread
  // count at the first factorisation with that count.
  int32_t subThreads = 0;
  std::vector<int32_t> subFirst, subRoot;  // heaviest first
  std::vector<int8_t> inSubtree;   // numSuper
  // The supernodes above the subtrees by level (a level's children all in
  // earlier levels); a level of many fronts is shared out front by front,
  // a level of few takes them in turn with the team on each front's updates.
  // The fronts of a shared level go to the workers by a fixed balance, so
  // each worker's store takes its whole forecast once.
  std::vector<int32_t> topOrder;
  std::vector<int32_t> levelStart;
  std::vector<int8_t> levelShared;
  // A front above the subtrees keeps its contribution block apart from the
  // stores' stacks, which other workers read meanwhile: cbSlot[s] >= 0 names
  // its block in slotVal / slotIdx (-1: on the stack of its store). Fronts
  // whose blocks never live at once share a slot.
  std::vector<int32_t> cbSlot;     // numSuper
  std::vector<int32_t> frontWorker;  // numSuper: the worker of a front of a shared level, else -1
  std::vector<std::vector<double>> slotVal;
  std::vector<std::vector<int32_t>> slotIdx;
  // Worker w factorises subtrees workSub[workStart[w] .. workStart[w+1]),
  // the same ones at every factorisation, so its store's first one can
  // take their forecast at once and later ones fit in it.
  std::vector<int32_t> workStart;  // subThreads + 1
  std::vector<int32_t> workSub;
  // Numeric factors: per supernode its front's row order, pivot count and
  // the pivot columns (column-major, each from the row below its pivot),
  // kept in the store of the worker that factorised it.
  std::vector<int32_t> frontSize;  // numSuper: rows of the front as factorised
  std::vector<int32_t> numPiv;     // numSuper
  std::vector<int32_t> storeOf;    // numSuper: store holding the factors and the contribution block
  std::vector<int64_t> idxStart;   // numSuper: offsets in the store
  std::vector<int64_t> lStart;
  std::vector<int64_t> dStart;
  std::vector<int64_t> cbVal;      // numSuper: contribution block in the store's stack
  std::vector<int64_t> cbIdx;
  std::vector<int32_t> cbSize;     // order of the block
  std::vector<int32_t> cbDelayed;  // its leading rows that are delayed pivots
  struct Store {
    std::vector<int32_t> idx;        // positions of the front rows, pivots first
    LdltValues lval;                 // unit lower pivot columns
    std::vector<double> d;           // per pivot: diagonal and the 2x2 partner's off-diagonal (or 0)
    std::vector<int8_t> pivType;     // per pivot: 1 one-by-one, 2 first of a pair, 3 second, 0 null
    std::vector<double, LdltUnclearedAlloc<double>> front;  // m x m work of the front being factorised
    std::vector<double> stack;       // contribution blocks of finished fronts, lower triangles packed by columns
    std::vector<int32_t> stackIdx;
    size_t stackHeld = 0, stackIdxHeld = 0;  // their room at the end of the last factorisation
    std::vector<int32_t> map;        // n
    std::vector<double> colWork;
    std::vector<double> wWork;
    std::vector<double> wcbWork;     // L D of a front's pivots below its fully summed rows
    std::vector<int32_t> swapWork;   // swaps of the current block
    std::vector<int32_t> rowMap;     // a child's contribution rows in its parent's front
    std::vector<double> pack;        // packed panels of the dense updates
    double flops = 0.0;
    int32_t neg = 0, null = 0, perturbed = 0, twoByTwo = 0, delayed = 0;
    int64_t factorNnz = 0;
  };
  std::vector<Store> stores;       // 0: the serial part; 1 + t: worker t
  std::vector<double> teamPack;    // threads x packed panels: the serial part's fronts share their updates
  std::vector<int32_t> nullPivots; // variables of the null pivots, ascending
  std::vector<int32_t> roundingPivots;  // variables of the pivots within rounding of zero, ascending (countRounding)
  std::vector<double> roundingLevels;   // the rounding level of each (the scaled matrix's units)
  std::vector<double> solveWork;
  std::vector<double> colMax;      // n: largest original entry of each pivot position's column
  // During a factorisation: the caller's values (by entry) and the scaling
  // by pivot position (empty: none), which the fronts read through asmEntry
  // instead of a scaled copy of the matrix.
  const double* asmValues = nullptr;
  std::vector<double> asmScale;
};

// Analysis of the pattern of nnz entries (1-based irn, jcn, one triangle;
// repeats allowed). perm: 1-based pivot position of every variable, or null
// for the approximate minimum degree ordering. Throws std::bad_alloc.
void ldltAnalyse(LdltFactor& f, int n, int64_t nnz, const int32_t* irn, const int32_t* jcn, const int32_t* perm);

// Numeric factorisation of the analysed pattern's values (one per entry, in
// the order analysed) scaled as scale[i] * a_ij * scale[j] (scale null:
// none). The pattern comes from the analysis. Throws std::bad_alloc.
void ldltFactorise(LdltFactor& f, const double* values, const double* scale, const LdltControl& control,
                   LdltStats& stats);

// The analysed entries as the analysis took them: entry q is (irn[q],
// jcn[q]), 1-based, nnz of each.
void ldltPatternEntries(const LdltFactor& f, int32_t* irn, int32_t* jcn);

// Bytes held by the record: pattern, factors and kept work.
int64_t ldltMemoryBytes(const LdltFactor& f);

// Per variable: the inverse-pivot entry on its diagonal (1/d of a 1x1
// pivot, the matching diagonal entry of the inverse of a 2x2 block) and 0
// for a null pivot, with nullMark[i] 1 there (0 otherwise).
void ldltInversePivots(const LdltFactor& f, double* invPivot, int8_t* nullMark);

// Solves with the factors in place for one right-hand side in pivot-free
// variable order (x: n values; the scaled system). Null pivots give zero.
void ldltSolve(LdltFactor& f, double* x);
