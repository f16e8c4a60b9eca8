// Sparse matrix-vector products and the coordinate printers.
#include "linalg/sparse_products.h"

#include <algorithm>

#include "core/print.h"
#include "core/timers.h"

namespace {

constexpr int kTimerAv = ULM_WT_AV;
constexpr int kTimerATv = ULM_WT_ATV;
constexpr int kTimerHv = ULM_WT_HV;

// Times one product and counts it, only while debug is 1.
class ProductTimer {
 public:
  // A null ctx_ means that timing is off. The decision is taken once here, so the destructor stops
  // exactly the timer that was started even if the debug option changes in between.
  ProductTimer(UM_context* ctx, int timer, int32_t* counter)
      : ctx_(ctx->debug == opt::debug::Problem && ctx->timers != nullptr ? ctx : nullptr),
        timer_(timer),
        counter_(counter) {
    if (ctx_ != nullptr) startTimer(ctx_->timers, timer_);
  }
  // Running in the destructor covers the products that return early. The counter moves only while
  // timing is on, so it is no general count of products.
  ~ProductTimer() {
    if (ctx_ != nullptr) {
      stopTimer(ctx_->timers, timer_);
      ++*counter_;
    }
  }
  // A copy would stop the timer and raise the counter a second time.
  ProductTimer(const ProductTimer&) = delete;
  ProductTimer& operator=(const ProductTimer&) = delete;

 private:
  UM_context* ctx_;
  int timer_;
  int32_t* counter_;
};

// With a length of zero or less y is not touched, so it may then be null.
void clear(double* y, int64_t n) {
  if (n > 0) std::fill(y, y + n, 0.0);
}

template <class Index>
void cooAv(int base, int m, nnzint nnz, const double* values, const Index* rows, const Index* cols, const double* x,
           double* y) {
  const int64_t off = base != 0 ? 1 : 0;
  for (nnzint k = 0; k < nnz; ++k) {
    // The index is widened before the base is subtracted, so one template serves 32-bit and 64-bit
    // indices. Only the row is checked against the range; a column outside x would be read as it
    // stands.
    const int64_t r = static_cast<int64_t>(rows[k]) - off;
    if (r < 0 || r >= m) continue;
    y[r] += values[k] * x[static_cast<int64_t>(cols[k]) - off];
  }
}

template <class Index>
void cooATv(int base, int m, nnzint nnz, const double* values, const Index* rows, const Index* cols, const double* x,
            double* y) {
  const int64_t off = base != 0 ? 1 : 0;
  for (nnzint k = 0; k < nnz; ++k) {
    const int64_t r = static_cast<int64_t>(rows[k]) - off;
    if (r < 0 || r >= m) continue;
    // The row now selects from x, which has length m, and the column selects the result, so the
    // row check guards the read of x and not the write.
    y[static_cast<int64_t>(cols[k]) - off] += values[k] * x[r];
  }
}

// Each stored entry acts for itself and its mirror image, so it does not matter which triangle is
// given. A value 2 at (0, 1) with x = {1, 3} adds 6 to y[0] and 2 to y[1].
void cooHv(int base, nnzint nnz, const double* values, const int32_t* first, const int32_t* second, const double* x,
           double* y) {
  const int off = base != 0 ? 1 : 0;
  for (nnzint k = 0; k < nnz; ++k) {
    const int a = first[k] - off;
    const int b = second[k] - off;
    y[a] += values[k] * x[b];
    // Without this test a diagonal entry would be added twice.
    if (a != b) y[b] += values[k] * x[a];
  }
}

// With base 1 both the row starts and the columns count from 1; positions
// are shifted once so the loops below read 0-based arrays.
template <class Index>
void csrAv(int base, int m, const double* values, const nnzint* rowStart, const Index* cols, const double* x,
           double* y) {
  const int64_t off = base != 0 ? 1 : 0;
  for (int i = 0; i < m; ++i) {
    double sum = 0.0;
    // With base 1 and row starts {1, 3, 4}, row 0 covers places 0 and 1 and row 1 covers place 2.
    // Equal starts make an empty row whose sum is 0.
    for (nnzint p = rowStart[i] - off; p < rowStart[i + 1] - off; ++p) {
      sum += values[p] * x[static_cast<int64_t>(cols[p]) - off];
    }
    y[i] += sum;
  }
}

template <class Index>
void csrATv(int base, int m, const double* values, const nnzint* rowStart, const Index* cols, const double* x,
            double* y) {
  const int64_t off = base != 0 ? 1 : 0;
  for (int i = 0; i < m; ++i) {
    const double xi = x[i];
    for (nnzint p = rowStart[i] - off; p < rowStart[i + 1] - off; ++p) {
      // The transpose is applied without building it: each row scatters its entries, scaled by
      // x[i], over the result. Different rows may write to the same y, so the row loop cannot
      // simply be split among threads.
      y[static_cast<int64_t>(cols[p]) - off] += values[p] * xi;
    }
  }
}

template <class Index>
void csrHv(int base, int n, const double* values, const nnzint* rowStart, const Index* cols, const double* x,
           double* y) {
  const int64_t off = base != 0 ? 1 : 0;
  for (int i = 0; i < n; ++i) {
    const double xi = x[i];
    double sum = 0.0;
    for (nnzint p = rowStart[i] - off; p < rowStart[i + 1] - off; ++p) {
      const int64_t c = static_cast<int64_t>(cols[p]) - off;
      sum += values[p] * x[c];
      // The mirrored part goes straight to y[c]. As c differs from i, it never touches the y[i]
      // whose sum is still being gathered.
      if (c != i) y[c] += values[p] * xi;
    }
    // Added rather than assigned, because earlier rows may already have put mirrored parts into
    // y[i]. The row is summed on its own first, so rounding can differ slightly from
    // multiplyHv_rows.
    y[i] += sum;
  }
}

}  // namespace

void multiplyAv(UM_context* ctx, int base, int /*n*/, int m, nnzint nnz, const double* values, const int32_t* rows,
                const int32_t* cols, const double* x, double* y) {
  ProductTimer t(ctx, kTimerAv, &ctx->avProductCount);
  // y is cleared before x is read, so the two must not overlap; this holds for the other clearing
  // products too.
  clear(y, m);
  cooAv(base, m, nnz, values, rows, cols, x, y);
}

void multiplyATv(UM_context* ctx, int base, int n, int m, nnzint nnz, const double* values, const int32_t* rows,
                 const int32_t* cols, const double* x, double* y) {
  ProductTimer t(ctx, kTimerATv, &ctx->atvProductCount);
  clear(y, n);
  cooATv(base, m, nnz, values, rows, cols, x, y);
}

void multiplyATv64(UM_context* ctx, int base, int n, int m, nnzint nnz, const double* values, const int64_t* rows,
                   const int64_t* cols, const double* x, double* y) {
  ProductTimer t(ctx, kTimerATv, &ctx->atvProductCount);
  clear(y, n);
  cooATv(base, m, nnz, values, rows, cols, x, y);
}

void multiplyHv(UM_context* ctx, int base, int n, nnzint nnz, const double* values, const int32_t* first,
                const int32_t* second, const double* x, double* y) {
  // Clearing comes before the timer starts, so it is not part of the measured time here, unlike in
  // multiplyAv.
  clear(y, n);
  ProductTimer t(ctx, kTimerHv, &ctx->hvProductCount);
  cooHv(base, nnz, values, first, second, x, y);
}

void multiplyHvAdd(UM_context* ctx, int base, int /*n*/, nnzint nnz, const double* values, const int32_t* first,
                   const int32_t* second, const double* x, double* y) {
  // y is not cleared, so the caller must have set it; the product is added to what it holds.
  ProductTimer t(ctx, kTimerHv, &ctx->hvProductCount);
  cooHv(base, nnz, values, first, second, x, y);
}

void multiplyHv_rows(UM_context* ctx, int base, int n, const double* values, const nnzint* rowStart,
                     const int32_t* cols, const double* x, double* y) {
  clear(y, n);
  ProductTimer t(ctx, kTimerHv, &ctx->hvProductCount);
  const int off = base != 0 ? 1 : 0;
  // Row a's own sum stays in a register: the other updates of the row never
  // reach y[a] (the same sums in the same order).
  for (int a = 0; a < n; ++a) {
    // Starts from what earlier rows have mirrored into y[a] and adds to it term by term, which
    // gives the same rounding as cooHv over the same entries.
    double ya = y[a];
    const double xa = x[a];
    for (nnzint k = rowStart[a] - off; k < rowStart[a + 1] - off; ++k) {
      const int b = cols[k] - off;
      ya += values[k] * x[b];
      if (a != b) y[b] += values[k] * xa;
    }
    y[a] = ya;
  }
}

void multiplyAv_csr(UM_context* ctx, int base, int /*n*/, int m, nnzint /*nnz*/, const double* values,
                    const nnzint* rowStart, const int32_t* cols, const double* x, double* y) {
  ProductTimer t(ctx, kTimerAv, &ctx->avProductCount);
  clear(y, m);
  csrAv(base, m, values, rowStart, cols, x, y);
}

void multiplyATv_csr(UM_context* ctx, int base, int n, int m, nnzint /*nnz*/, const double* values,
                     const nnzint* rowStart, const int32_t* cols, const double* x, double* y) {
  ProductTimer t(ctx, kTimerATv, &ctx->atvProductCount);
  clear(y, n);
  csrATv(base, m, values, rowStart, cols, x, y);
}

void multiplyHv_csr(UM_context* ctx, int base, int n, const double* values, const nnzint* rowStart,
                    const int32_t* cols, const double* x, double* y) {
  ProductTimer t(ctx, kTimerHv, &ctx->hvProductCount);
  clear(y, n);
  csrHv(base, n, values, rowStart, cols, x, y);
}

void multiplyAv_csr64(UM_context* ctx, int base, int /*makeHandle*/, int n, int m, nnzint nnz, void** /*handle*/,
                      const double* values, const nnzint* rowStart, const int64_t* cols, const double* x,
                      double* y) {
  ProductTimer t(ctx, kTimerAv, &ctx->avProductCount);
  clear(y, m);
  // The return comes after clearing, so an empty matrix still gives a zero result. The row starts
  // are not read in that case, and the product is still counted while timing is on.
  if (n == 0 || m == 0 || nnz == 0) return;
  csrAv(base, m, values, rowStart, cols, x, y);
}

void multiplyATv_csr64(UM_context* ctx, int base, int /*makeHandle*/, int n, int m, nnzint nnz, void** /*handle*/,
                       const double* values, const nnzint* rowStart, const int64_t* cols, const double* x,
                       double* y) {
  ProductTimer t(ctx, kTimerATv, &ctx->atvProductCount);
  clear(y, n);
  if (n == 0 || m == 0 || nnz == 0) return;
  csrATv(base, m, values, rowStart, cols, x, y);
}

void multiplyHv_csr64(UM_context* ctx, int base, int /*makeHandle*/, int n, void** /*handle*/, const double* values,
                      const nnzint* rowStart, const int64_t* cols, const double* x, double* y) {
  ProductTimer t(ctx, kTimerHv, &ctx->hvProductCount);
  clear(y, n);
  // The test on n comes first because rowStart[n] may only be read for a valid n. An empty matrix
  // with base 1 ends in 1 rather than 0 and passes this test, but its loops then find no entries.
  if (n <= 0 || rowStart[n] == 0) return;
  csrHv(base, n, values, rowStart, cols, x, y);
}

void displayCooMat(UM_context* ctx, nnzint nnz, const double* values, const int32_t* rows, const int32_t* cols) {
  ulm_printf(ctx, "========================================\n");
  for (nnzint k = 0; k < nnz; ++k) ulm_printf(ctx, "row=%d, col=%d, val=%1.6f\n", rows[k], cols[k], values[k]);
  ulm_printf(ctx, "========================================\n");
}

void displayCooMatBis(UM_context* ctx, nnzint total, int rowLength, const double* values) {
  ulm_printf(ctx, "========================================\n");
  // Protects the remainder below from a division by zero; with a row length of zero or less only
  // the two rulers are printed.
  if (rowLength > 0) {
    for (nnzint k = 0; k < total; ++k) {
      ulm_printf(ctx, "%1.6f ", values[k]);
      // Breaks the line after each full row. With total 5 and rowLength 2 that is after the second
      // and fourth value, and the closing ruler follows the fifth on the same line.
      if ((k + 1) % rowLength == 0) ulm_printf(ctx, "\n");
    }
  }
  ulm_printf(ctx, "========================================\n");
}

void computeGradLSQ(UM_context* ctx, double* g) {
  ProductTimer t(ctx, kTimerATv, &ctx->atvProductCount);
  // The residual Jacobian spans rsdNumVars columns once a model is loaded.
  const int n = ctx->rsdNumVars > 0 ? ctx->rsdNumVars : ctx->n;
  clear(g, n);
  // The residuals play the part of x and the variables index g, so each entry adds its Jacobian
  // value times its residual: 2 with a residual of 3 adds 6.
  cooATv(0, ctx->nR, ctx->rsd_nnzJ, ctx->rsdJac, ctx->rsdJacIndexRsds, ctx->rsdJacIndexVars, ctx->rsd, g);
}
