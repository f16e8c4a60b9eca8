// Small building blocks on arrays and numbers: strided copies and fills,
// index-array tests, tolerant comparisons, the random generator, an integer
// stack, line-search interpolation, hash keys, in-place block moves, file
// path suffixes, the presolved-to-user constraint map and debug dumps.
#pragma once

#include <cstdint>

#include <cstring>

#include "core/context.h"
#include "core/timers.h"
#include "core/types.h"

// ---- strided copies (BLAS index rules; n < 1 does nothing) ----------------
void cicopy(UM_context* ctx, int n, const int* x, int incx, int* y, int incy);
void cicopy_nnzn(UM_context* ctx, nnzint n, const int* x, int incx, int* y, int incy);
void cicopy64(UM_context* ctx, nnzint n, const int64_t* x, int incx, int64_t* y, int incy);
void cicopy_nnzint(UM_context* ctx, nnzint n, const nnzint* x, int incx, nnzint* y, int incy);
void cicopy_hslint(UM_context* ctx, nnzint n, const hslint* x, int incx, hslint* y, int incy);

// ---- strided fills (a stride below 1 sets nothing) ----------------------
void cdset(UM_context* ctx, int n, double* x, int incx, double value);
void cdset_nnzint(UM_context* ctx, nnzint n, double* x, int incx, double value);
void ciset(UM_context* ctx, int n, int value, int* x, int incx);
void ciset_nnzint(UM_context* ctx, nnzint n, int64_t value, int64_t* x, int incx);
void ccharset(UM_context* ctx, int n, char value, char* x, int incx);
void cuvalset(UM_context* ctx, nnzint n, UValue value, UValue* x, int incx);

// ---- scaling and norms ------------------------------------------------------
// y[k*inc] = alpha*x[k*inc]; nothing when n < 1 or inc < 1.
void cdscal2(UM_context* ctx, int n, const double* x, int inc, double* y, double alpha);

// ---- index arrays -------------------------------------------------------------
int indicesAreOrdered(int n, const int* idx);
int indicesAreOrdered64(nnzint n, const int64_t* idx);
// idx[i] -= 1 for every i in first..last-1 with idx[i] > threshold.
void decrementIndicesInterval(nnzint first, nnzint last, int threshold, int* idx);

// ---- scalars ------------------------------------------------------------------------
// Number (0, 1 or 2) of |a-b| <= |a|*t and |a-b| <= |b|*t that hold,
// t = max(tol, 2^-52); nonzero means equal.
int equalFloats(double a, double b, double tol);
// The same with max(1,|a|) and max(1,|b|): small values compare absolutely.
int equalFloatsLarge(double a, double b, double tol);
// 1 and the integer in *out when x is within tol of one; 0 and *out untouched
// otherwise. An integer beyond the int range is written saturated.
int isNumberIntegral(int* out, double tol, double x);
// Nearest integer in the current rounding mode (saturated to the int range,
// 0 for NaN).
int roundToInteger(double x);
// Linear congruential generator on a caller-held state; result in [0, 1).
double genRanNum(int* state);

// ---- fixed-capacity integer stack ------------------------------------------------
struct Stack {
  UM_context* context;  // context whose allocators made the stack; not owned
  int* data;            // capacity slots; owned
  int capacity;         // number of slots, fixed at construction
  int top;              // index of the top element, -1 when empty
};

Stack* StackConstruct(UM_context* ctx, int capacity);
// Frees the data and the record and clears *stack; nothing for NULL.
void StackDestruct(Stack** stack);
// 0 pushed, -1 full (stack unchanged), -2 no stack.
int StackPush(int value, Stack* stack);
// The removed top value; -1 when empty, -2 for no stack.
int StackPop(Stack* stack);
int StackGetSize(const Stack* stack);

// ---- line-search interpolation ----------------------------------------------------
// g: slope of the merit function at step 0, m0: its value there, m1: its value
// at the trial step s1. Both return a step in [0.01*s1, 0.9*s1] or 0.5*s1.
double quadInterpAlpha(double g, double m0, double m1, double s1);
double cubicInterpAlpha(double g, double m0, double m1, double s1, double m2, double s2);

// ---- hashing ---------------------------------------------------------------------------
int32_t UMrealHashCode(double x);
// Key of a sparse row, equal for rows that are positive multiples of each
// other. Returns false, prints "ERROR : Max value in cut data is 0." and
// leaves *key untouched when the largest value is 0 (no key exists then);
// true with the key otherwise. ctx may be null (no message).
bool computeConstrHashKeyVal(UM_context* ctx, int n, const int* idx, const double* val, uint64_t* key);

// ---- in-place block moves ---------------------------------------------------------------
// Exchanges the adjacent blocks [first1..last1] and [last1+1..last2] of the
// window that starts at values[start] (indices relative to first1).
void block_int_exchange_juggling_Bentley(int* values, nnzint first1, nnzint last1, nnzint last2, nnzint start);
void block_dbl_exchange_juggling_Bentley(double* values, nnzint first1, nnzint last1, nnzint last2, nnzint start);
// values[last] moves to first; first..last-1 move up one place.
void moveBunchCoefsByOneBack(nnzint first, nnzint last, double* values);
// values[first-1] moves to last-1; first..last-1 move down one place.
void moveBunchCoefsByOneForw(nnzint first, nnzint last, double* values);

// ---- file paths ------------------------------------------------------------------------------
// Position of the extension's dot, or strlen(path) when there is none.
int getFileExtensionIndex(const char* path);
// *out = path with suffix before its extension; an old *out is freed.
void addSuffixToFilePath(UM_context* ctx, const char* path, const char* suffix, char** out);
void addIntSuffixToFilePath(UM_context* ctx, const char* path, int k, char** out);

// ---- presolved-to-user constraint map --------------------------------------------------
// (Re)allocates *map with pre_m entries: the user constraint of each
// presolved constraint, -1 for none.
void getPreAppConIndex(UM_context* ctx, int** map);
// The same from explicit constraint maps.
void buildPreAppConIndex(UM_context* ctx, int appM, int preM, const int* cBndTypes, const int* appToPreCon,
                         const int* preConTwin, int** map);

// ---- debug output ---------------------------------------------------------------------------
void displayVec(UM_context* ctx, const double* v, int n);
// base 0: 0-based input indices; base 1: 1-based, written 0-based; any
// other base writes an empty file.
void exportCOOmatrixToCsv(UM_context* ctx, nnzint nnz, int m, int n, const double* values, const int* rowArray,
                          const int* colArray, const char* path, int base);
void exportCSRmatrixToCsv(UM_context* ctx, nnzint nnz, int m, int n, const double* values, const int* rowArray,
                          const int* colArray, const char* path, int base);
void exportCCSmatrixToCsv(UM_context* ctx, nnzint nnz, int m, int n, const double* values, const int* rowArray,
                          const int* colArray, const char* path, int base);
void exportDblVectorToCsv(UM_context* ctx, int n, const double* values, const char* path);

// ---- shared by the copy and fill routines here and in linalg ----------------
// Counts one call in the context's counter and times it in the given timer
// while debug is 1 (the timer stops on every way out); costs one test
// otherwise.
class DebugCallScope {
 public:
  DebugCallScope(UM_context* ctx, int32_t UM_context::*counter, int timer)
      : timers_(ctx != nullptr && ctx->debug == opt::debug::Problem ? ctx->timers : nullptr), timer_(timer) {
    if (timers_ != nullptr) {
      ++(ctx->*counter);
      startTimer(timers_, timer_);
    }
  }
  ~DebugCallScope() {
    if (timers_ != nullptr) stopTimer(timers_, timer_);
  }
  DebugCallScope(const DebugCallScope&) = delete;
  DebugCallScope& operator=(const DebugCallScope&) = delete;

 private:
  UMTimerSet* timers_;
  int timer_;
};

// One BLAS-style call.
class BlasDebugScope : public DebugCallScope {
 public:
  explicit BlasDebugScope(UM_context* ctx) : DebugCallScope(ctx, &UM_context::blasCallCounts, ULM_BLAS_TIMER) {}
};

// One LAPACK or LINPACK call.
class LapackDebugScope : public DebugCallScope {
 public:
  explicit LapackDebugScope(UM_context* ctx) : DebugCallScope(ctx, &UM_context::lapackCallCount, ULM_WT_LAPACK) {}
};

// Copy under the BLAS index rules: a negative stride walks its array from
// the far end, a zero stride repeats one element.
template <class T>
inline void stridedCopy(int64_t n, const T* x, int incx, T* y, int incy) {
  if (incx == 1 && incy == 1) {
    std::memcpy(y, x, static_cast<size_t>(n) * sizeof(T));
    return;
  }
  int64_t ix = incx >= 0 ? 0 : (1 - n) * incx;
  int64_t iy = incy >= 0 ? 0 : (1 - n) * incy;
  for (int64_t k = 0; k < n; ++k) {
    y[iy] = x[ix];
    ix += incx;
    iy += incy;
  }
}
