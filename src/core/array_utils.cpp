/*
 * Supplies small numeric and array helpers: strided copies and fills, index checks, tolerant
 * comparisons, a random sequence, an int stack, line-search steps, hashing, block rotation, path
 * suffixes, a constraint map and CSV dumps. Several typed public functions forward to one template
 * or helper, so counts, strides and index bases are checked in one place per family. Nothing is
 * kept here between calls: the random state, the stack and the output buffers belong to the
 * caller. Functions that need memory use the context's allocator, which throws instead of
 * returning null.
 */
#include "core/array_utils.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/alloc.h"
#include "core/fatal.h"
#include "core/numeric_constants.h"
#include "core/owner.h"
#include "core/print.h"
#include "core/timers.h"

namespace {

// N follows the caller's count type, so an nnzint count is not narrowed on the way. A count below
// 1 returns before either array is touched, which allows null arrays for empty vectors.
template <class T, class N>
void copyCounted(UM_context* ctx, N n, const T* x, int incx, T* y, int incy) {
  if (n < 1) return;
  BlasDebugScope scope(ctx);
  stridedCopy(n, x, incx, y, incy);
}

// Fill of n strided elements; isZero selects the block clear for stride 1.
template <class T, class N>
void fillCounted(UM_context* ctx, N n, T value, bool isZero, T* x, int incx) {
  if (n < 1) return;
  BlasDebugScope scope(ctx);
  if (incx == 1) {
    if (isZero) {
      // Clearing bytes works because all-zero bits are the zero of integers and of IEEE doubles. A
      // fill value of -0.0 also compares equal to 0 and is stored as +0.0 here.
      std::memset(static_cast<void*>(x), 0, static_cast<size_t>(n) * sizeof(T));
    } else {
      for (N k = 0; k < n; ++k) x[k] = value;
    }
    return;
  }
  // A zero or negative stride writes nothing. The loop below counts in 64 bits so that k * incx
  // does not overflow int.
  if (incx < 1) return;
  for (int64_t k = 0; k < n; ++k) x[k * incx] = value;
}

// Swaps two adjacent blocks in place by rotating them left by the first block's length. Only the
// lengths come from first1, last1 and last2; the data moved begins at start. With first1=0,
// last1=1, last2=5 and start=0, a b c d e f becomes c d e f a b.
template <class T>
void juggleExchange(T* values, nnzint first1, nnzint last1, nnzint last2, nnzint start) {
  if (last1 < first1 || last2 <= last1) return;
  const nnzint l1 = last1 - first1 + 1;
  const nnzint len = last2 - first1 + 1;
  nnzint a = l1;
  nnzint b = len;
  // Greatest common divisor by repeated subtraction: 2 and 6 become 2 and 4, then 2 and 2. It
  // equals the number of separate cycles in the rotation, so here two passes move all six
  // elements.
  while (a != b) {
    if (a > b) {
      a -= b;
    } else {
      b -= a;
    }
  }
  const nnzint cycles = a;
  T* w = values + start;
  for (nnzint k = 0; k < cycles; ++k) {
    const T held = w[k];
    nnzint pos = k;
    for (;;) {
      // Both terms are below len, so one subtraction is enough to wrap. Each hole is filled from
      // l1 places ahead until the cycle returns to k, and held closes it.
      nnzint next = pos + l1;
      if (next >= len) next -= len;
      if (next == k) break;
      w[pos] = w[next];
      pos = next;
    }
    w[pos] = held;
  }
}

// Builds path with suffix inserted before its extension into a new string;
// the old *out is released only afterwards, so path may alias it.
void insertSuffix(UM_context* ctx, const char* path, const char* suffix, char** out) {
  const size_t len = std::strlen(path);
  const size_t slen = std::strlen(suffix);
  const size_t pos = static_cast<size_t>(getFileExtensionIndex(path));
  char* result = nullptr;
  // For run/a.lp with suffix _2, pos is 5 and 11 bytes are taken; the last copy moves 4 bytes, .lp
  // and the terminator, giving run/a_2.lp.
  ulm_malloc_char(ctx, &result, len + slen + 1);
  std::memcpy(result, path, pos);
  std::memcpy(result + pos, suffix, slen);
  std::memcpy(result + pos + slen, path + pos, len - pos + 1);
  ulm_free_char(out);
  *out = result;
}

FILE* openCsv(const char* path) {
  FILE* f = std::fopen(path, "w");
  if (f == nullptr) std::fprintf(stderr, "Error opening %s.\n", path);
  return f;
}

// Rows (or columns) of a compressed matrix: starts has major+1 entries,
// minorIdx the minor index of each entry.
void exportCompressed(const char* label, int major, const double* values, const int* starts, const int* minorIdx,
                      const char* path, int base) {
  FILE* f = openCsv(path);
  if (f == nullptr) return;
  // Other bases leave the opened file empty. Subtracting the base turns the starts into direct
  // positions in values and makes the printed indices 0-based.
  if (base == 0 || base == 1) {
    for (int r = 0; r < major; ++r) {
      const int begin = starts[r] - base;
      const int end = starts[r + 1] - base;
      std::fprintf(f, "%s %d, (%d, %d), \n", label, r, begin, end);
      for (int k = begin; k < end; ++k) {
        // The last entry ends the line; a row without entries leaves just its header line.
        if (k == end - 1) {
          std::fprintf(f, "(%d, %1.12f)\n", minorIdx[k] - base, values[k]);
        } else {
          std::fprintf(f, " (%d, %1.12f) ; ", minorIdx[k] - base, values[k]);
        }
      }
    }
  }
  std::fclose(f);
}

}  // namespace

// ---- copies -----------------------------------------------------------------

void cicopy(UM_context* ctx, int n, const int* x, int incx, int* y, int incy) { copyCounted(ctx, n, x, incx, y, incy); }

void cicopy_nnzn(UM_context* ctx, nnzint n, const int* x, int incx, int* y, int incy) {
  copyCounted(ctx, n, x, incx, y, incy);
}

void cicopy64(UM_context* ctx, nnzint n, const int64_t* x, int incx, int64_t* y, int incy) {
  copyCounted(ctx, n, x, incx, y, incy);
}

void cicopy_nnzint(UM_context* ctx, nnzint n, const nnzint* x, int incx, nnzint* y, int incy) {
  copyCounted(ctx, n, x, incx, y, incy);
}

void cicopy_hslint(UM_context* ctx, nnzint n, const hslint* x, int incx, hslint* y, int incy) {
  copyCounted(ctx, n, x, incx, y, incy);
}

// ---- fills --------------------------------------------------------------------

void cdset(UM_context* ctx, int n, double* x, int incx, double value) {
  fillCounted(ctx, n, value, value == 0.0, x, incx);
}

void cdset_nnzint(UM_context* ctx, nnzint n, double* x, int incx, double value) {
  fillCounted(ctx, n, value, value == 0.0, x, incx);
}

void ciset(UM_context* ctx, int n, int value, int* x, int incx) { fillCounted(ctx, n, value, value == 0, x, incx); }

void ciset_nnzint(UM_context* ctx, nnzint n, int64_t value, int64_t* x, int incx) {
  fillCounted(ctx, n, value, value == 0, x, incx);
}

void ccharset(UM_context* ctx, int n, char value, char* x, int incx) {
  fillCounted(ctx, n, value, value == 0, x, incx);
}

void cuvalset(UM_context* ctx, nnzint n, UValue value, UValue* x, int incx) {
  fillCounted(ctx, n, value, value.i == 0, x, incx);
}

// ---- scaling and norms ------------------------------------------------------------

void cdscal2(UM_context* ctx, int n, const double* x, int inc, double* y, double alpha) {
  // There is no shortcut for alpha 0, so NaN and infinite entries give NaN. x and y may be the
  // same array, since each element is read before its own slot is written.
  if (n < 1 || inc < 1) return;
  BlasDebugScope scope(ctx);
  for (int64_t k = 0; k < n; ++k) y[k * inc] = alpha * x[k * inc];
}

// ---- index arrays --------------------------------------------------------------------

int indicesAreOrdered(int n, const int* idx) {
  // Equal neighbours count as ordered, and arrays of length 0 or 1 pass without a comparison.
  for (int i = 1; i < n; ++i) {
    if (idx[i - 1] > idx[i]) return 0;
  }
  return 1;
}

int indicesAreOrdered64(nnzint n, const int64_t* idx) {
  for (nnzint i = 1; i < n; ++i) {
    if (idx[i - 1] > idx[i]) return 0;
  }
  return 1;
}

// Covers the half-open range [first, last) and leaves an index equal to the threshold alone: 1, 4,
// 7 with threshold 4 becomes 1, 4, 6.
void decrementIndicesInterval(nnzint first, nnzint last, int threshold, int* idx) {
  for (nnzint i = first; i < last; ++i) {
    if (idx[i] > threshold) --idx[i];
  }
}

// ---- scalars ----------------------------------------------------------------------------

namespace {

constexpr double kMachEps = kMachineEpsilon;

// max(tol, 2^-52), with a NaN tolerance read as 2^-52.
double effectiveTol(double tol) { return tol > kMachEps ? tol : kMachEps; }

// Clamping comes first because converting an out-of-range double to int is undefined. NaN fails
// both comparisons and would reach the cast, so callers must keep it out.
int saturateToInt(double v) {
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace

// Counts how many operands accept the difference under their own relative tolerance, giving 0, 1
// or 2. For 100 and 110 with tol 0.095 the difference 10 exceeds 9.5 but not 10.45, so the result
// is 1. Two zeros give 2; two equal infinities give 0, since their difference is NaN.
int equalFloats(double a, double b, double tol) {
  const double t = effectiveTol(tol);
  const double diff = std::fabs(a - b);
  return (diff <= std::fabs(a) * t ? 1 : 0) + (diff <= std::fabs(b) * t ? 1 : 0);
}

// Scales below 1 are raised to 1, which makes the test absolute near zero: 0 and 1e-9 with tol
// 1e-8 give 2 here but 0 in equalFloats.
int equalFloatsLarge(double a, double b, double tol) {
  const double t = effectiveTol(tol);
  const double diff = std::fabs(a - b);
  const double sa = std::fmax(1.0, std::fabs(a));
  const double sb = std::fmax(1.0, std::fabs(b));
  return (diff <= sa * t ? 1 : 0) + (diff <= sb * t ? 1 : 0);
}

int isNumberIntegral(int* out, double tol, double x) {
  const double lo = std::floor(x);
  if (x - lo <= tol) {
    *out = saturateToInt(lo);
    return 1;
  }
  const double hi = std::ceil(x);
  if (hi - x <= tol) {
    *out = saturateToInt(hi);
    return 1;
  }
  return 0;
}

int roundToInteger(double x) {
  // saturateToInt cannot take NaN. nearbyint follows the current rounding mode, by default ties to
  // even, so 2.5 gives 2 and 3.5 gives 4.
  if (std::isnan(x)) return 0;
  return saturateToInt(std::nearbyint(x));
}

// One linear congruential step on the caller's state, returned as a fraction. The sequence depends
// on the state alone: 0 leads to 1, then to 31415822, returned as 0.31415822.
double genRanNum(int* state) {
  constexpr int kMod = 100000000;
  constexpr int kHalf = 10000;
  // Reduce a seed outside [0, 10^8) first so that the result stays in [0, 1).
  int x = *state % kMod;
  if (x < 0) x += kMod;
  // With x = x1*10^4 + x0 and the multiplier 3141*10^4 + 5821, the x1*3141 term is a multiple of
  // 10^8 and drops out. Reducing the middle sum modulo 10^4 before scaling keeps the total below
  // 1.6*10^8.
  const int x1 = x / kHalf;
  const int x0 = x % kHalf;
  // x*31415821 mod 10^8 on four-digit halves, never leaving 32 bits.
  const int p = (x0 * 5821 + ((x1 * 5821 + x0 * 3141) % kHalf) * kHalf) % kMod;
  const int next = (p + 1) % kMod;
  *state = next;
  return static_cast<double>(next) / static_cast<double>(kMod);
}

// ---- stack --------------------------------------------------------------------------------

Stack* StackConstruct(UM_context* ctx, int capacity) {
  // The owner releases the struct through StackDestruct if the data allocation throws.
  UmOwner stack(static_cast<Stack*>(nullptr), &StackDestruct);
  ulm_malloc_typed(ctx, stack.slot(), 1);
  stack->context = ctx;
  stack->capacity = capacity > 0 ? capacity : 0;
  stack->top = -1;
  // Must be null before the allocation, which would otherwise try to resize it. Capacity 0 leaves
  // it null, and a push then returns -1.
  stack->data = nullptr;
  ulm_malloc_int(ctx, &stack->data, static_cast<uint64_t>(stack->capacity));
  return stack.release();
}

void StackDestruct(Stack** stack) {
  if (stack == nullptr || *stack == nullptr) return;
  // The data block goes first because its pointer lives in the struct freed next.
  ulm_free_int(&(*stack)->data);
  ulm_free_any(stack);
}

int StackPush(int value, Stack* stack) {
  if (stack == nullptr) return -2;
  if (stack->top >= stack->capacity - 1) return -1;
  stack->data[++stack->top] = value;
  return 0;
}

// The codes -1 for empty and -2 for a null stack share the int with the popped value, so a caller
// that stores negative numbers must ask StackGetSize first.
int StackPop(Stack* stack) {
  if (stack == nullptr) return -2;
  if (stack->top < 0) return -1;
  return stack->data[stack->top--];
}

int StackGetSize(const Stack* stack) { return stack == nullptr ? 0 : stack->top + 1; }

// ---- line-search interpolation ---------------------------------------------------------------

namespace {

// The interpolated step unless it leaves [0.01*s1, 0.9*s1] (NaN included).
double safeguardStep(double alpha, double s1) {
  // For s1 = 1 a step of 0.25 is kept, while 0.95 and 0.005 both become 0.5.
  if (alpha > 0.0 && alpha >= 0.01 * s1 && alpha <= 0.9 * s1) return alpha;
  return 0.5 * s1;
}

}  // namespace

// Fits a parabola with value m0 and slope g at 0 and value m1 at s1, then safeguards its
// minimiser. With g=-1, m0=0, m1=1, s1=1, c is 4 and the step 0.25. Without positive curvature
// there is no minimiser and the step is halved.
double quadInterpAlpha(double g, double m0, double m1, double s1) {
  const double c = 2.0 * (m1 - m0 - g * s1);
  if (c <= 0.0) return 0.5 * s1;
  return safeguardStep(-g * s1 * s1 / c, s1);
}

// Fits a*t^3 + b*t^2 + g*t + m0 through the values at s1 and s2; r1 and r2 are what the linear
// part leaves over there. For g=-1, m0=0, s1=1, m1=0, s2=2, m2=6 it finds a=1, b=0 and a step of
// about 0.577.
double cubicInterpAlpha(double g, double m0, double m1, double s1, double m2, double s2) {
  const double s1sq = s1 * s1;
  const double s2sq = s2 * s2;
  const double den = s1sq * s2sq * (s1 - s2);
  // Zero when the two steps coincide or one of them is 0; a and b are then not determined.
  if (den == 0.0) return 0.5 * s1;
  const double r1 = m1 - m0 - g * s1;
  const double r2 = m2 - m0 - g * s2;
  const double a = (s2sq * r1 - s1sq * r2) / den;
  const double b = (s1sq * s1 * r2 - s2sq * s2 * r1) / den;
  const double disc = b * b - 3.0 * a * g;
  if (disc < 0.0) return 0.5 * s1;
  double alpha;
  if (a != 0.0) {
    // This root is the minimum of the two: the second derivative there is 2*sqrt(disc), which is
    // not negative.
    alpha = (-b + std::sqrt(disc)) / (3.0 * a);
  } else {
    // The model is the quadratic b*t^2 + g*t + m0: its minimiser when convex.
    alpha = b > 0.0 ? -g / (2.0 * b) : 0.5 * s1;
  }
  return safeguardStep(alpha, s1);
}

// ---- hashing -------------------------------------------------------------------------------------

int32_t UMrealHashCode(double x) {
  double f = 0.0;
  int e = 0;
  if (std::isfinite(x)) {
    f = std::frexp(x, &e);
  } else {
    // frexp leaves the exponent unspecified here; give each kind a fixed code.
    f = std::isnan(x) ? 0.0 : (x > 0.0 ? 0.5 : -0.5);
    // Finite doubles have exponents from -1073 to 1024 here, so this marker cannot coincide with
    // theirs.
    e = 0x7fff;
  }
  const int32_t mant = static_cast<int32_t>(f * 32768.0);  // |f| < 1: fits 16 bits
  const uint32_t high = static_cast<uint32_t>(mant) << 16;
  return static_cast<int32_t>(high | (static_cast<uint32_t>(e) & 0xFFFFu));
}

// Divides the row by its largest value before hashing, so rows that differ by a positive factor
// get the same key up to rounding: 2, 4 and 1, 2 both become 0.5, 1. The terms are summed, so
// entry order does not matter. Different rows can still share a key.
bool computeConstrHashKeyVal(UM_context* ctx, int n, const int* idx, const double* val, uint64_t* key) {
  if (n <= 0) {
    *key = static_cast<uint64_t>(static_cast<int64_t>(n));
    return true;
  }
  double maxVal = -ULM_INFINITY;
  for (int j = 0; j < n; ++j) {
    if (val[j] > maxVal) maxVal = val[j];
  }
  // A largest value of 0 has no reciprocal. *key stays unwritten on this path, so callers must
  // check the result first.
  if (maxVal == 0.0) {
    if (ctx != nullptr) ulm_printf(ctx, "ERROR : Max value in cut data is 0.\n");
    return false;
  }
  const double inv = 1.0 / maxVal;
  uint64_t k = static_cast<uint64_t>(n);
  for (int j = 0; j < n; ++j) {
    // Going through 32 unsigned bits keeps a negative code from being sign-extended.
    const uint64_t h = static_cast<uint32_t>(UMrealHashCode(val[j] * inv));
    const uint64_t u = h + 0xd37e9a1ce2148403ULL;
    const uint64_t v = static_cast<uint64_t>(static_cast<int64_t>(idx[j])) + 0xe5fcc163aef32782ULL;
    k += (u * v) >> 32;
  }
  *key = k;
  return true;
}

// ---- block moves -----------------------------------------------------------------------------------

void block_int_exchange_juggling_Bentley(int* values, nnzint first1, nnzint last1, nnzint last2, nnzint start) {
  juggleExchange(values, first1, last1, last2, start);
}

void block_dbl_exchange_juggling_Bentley(double* values, nnzint first1, nnzint last1, nnzint last2, nnzint start) {
  juggleExchange(values, first1, last1, last2, start);
}

// Here last is inclusive: a b c d with first=0 and last=3 becomes d a b c. The ranges overlap,
// hence memmove.
void moveBunchCoefsByOneBack(nnzint first, nnzint last, double* values) {
  if (first >= last) return;
  const double moved = values[last];
  std::memmove(values + first + 1, values + first, static_cast<size_t>(last - first) * sizeof(double));
  values[first] = moved;
}

// Here last is exclusive and first must be at least 1, since the element before the range moves to
// its end: a b c d with first=1 and last=4 becomes b c d a.
void moveBunchCoefsByOneForw(nnzint first, nnzint last, double* values) {
  if (first >= last) return;
  const double moved = values[first - 1];
  std::memmove(values + first - 1, values + first, static_cast<size_t>(last - first) * sizeof(double));
  values[last - 1] = moved;
}

// ---- file paths ---------------------------------------------------------------------------------------

int getFileExtensionIndex(const char* path) {
  const int len = static_cast<int>(std::strlen(path));
  for (int i = len; i >= 1; --i) {
    const char c = path[i];
    if (c == '/' || c == '\\') return len;
    if (c == '.') {
      const char before = path[i - 1];
      return (before == '/' || before == '\\') ? len : i;
    }
  }
  return len;
}

void addSuffixToFilePath(UM_context* ctx, const char* path, const char* suffix, char** out) {
  insertSuffix(ctx, path, suffix, out);
}

void addIntSuffixToFilePath(UM_context* ctx, const char* path, int k, char** out) {
  char suffix[112];
  std::snprintf(suffix, sizeof suffix, "_%d", k);
  insertSuffix(ctx, path, suffix, out);
}

// ---- presolved-to-user constraint map --------------------------------------------------------------------

void buildPreAppConIndex(UM_context* ctx, int appM, int preM, const int* cBndTypes, const int* appToPreCon,
                         const int* preConTwin, int** map) {
  // Released first so that the allocation below is fresh; with no presolved constraints *map stays
  // null.
  ulm_free_int(map);
  const int count = preM > 0 ? preM : 0;
  ulm_malloc_int(ctx, map, static_cast<uint64_t>(count));
  // Presolved constraints that no user constraint maps to keep -1.
  ciset(ctx, count, -1, *map, 1);
  for (int i = 0; i < appM; ++i) {
    const int p = appToPreCon[i];
    if (p < 0) continue;
    (*map)[p] = i;
    // Both halves of a ranged constraint that presolve split belong to it.
    if (cBndTypes[i] == 3) {
      // With appToPreCon 2, -1, 0, type 3 for the first constraint only, a twin of 1 for index 2,
      // and preM=3, the map becomes 2, 0, 0.
      const int q = preConTwin[p];
      if (q >= 0) (*map)[q] = i;
    }
  }
}

void getPreAppConIndex(UM_context* ctx, int** map) {
  buildPreAppConIndex(ctx, ctx->m, ctx->pre_m, ctx->cBndTypes, ctx->cAppToPre, ctx->pre_rangedPartner, map);
}

// ---- debug output ------------------------------------------------------------------------------------------

void displayVec(UM_context* ctx, const double* v, int n) {
  ulm_printf(ctx, "v=\n");
  for (int i = 0; i < n; ++i) ulm_printf(ctx, "%1.6f\n", v[i]);
}

void exportCOOmatrixToCsv(UM_context* /*ctx*/, nnzint nnz, int /*m*/, int /*n*/, const double* values,
                          const int* rowArray, const int* colArray, const char* path, int base) {
  FILE* f = openCsv(path);
  if (f == nullptr) return;
  if (base == 0 || base == 1) {
    for (nnzint k = 0; k < nnz; ++k) {
      std::fprintf(f, "%d ; %d ; %1.12f\n", rowArray[k] - base, colArray[k] - base, values[k]);
    }
  }
  std::fclose(f);
}

void exportCSRmatrixToCsv(UM_context* /*ctx*/, nnzint /*nnz*/, int m, int /*n*/, const double* values,
                          const int* rowArray, const int* colArray, const char* path, int base) {
  exportCompressed("Row", m, values, rowArray, colArray, path, base);
}

// The array roles swap against the row export: colArray holds the n+1 starts and rowArray the
// index of each entry.
void exportCCSmatrixToCsv(UM_context* /*ctx*/, nnzint /*nnz*/, int /*m*/, int n, const double* values,
                          const int* rowArray, const int* colArray, const char* path, int base) {
  exportCompressed("Column", n, values, colArray, rowArray, path, base);
}

void exportDblVectorToCsv(UM_context* /*ctx*/, int n, const double* values, const char* path) {
  FILE* f = openCsv(path);
  if (f == nullptr) return;
  for (int i = 0; i < n; ++i) std::fprintf(f, "%d ; %1.12f\n", i, values[i]);
  std::fclose(f);
}
