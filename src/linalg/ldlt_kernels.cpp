// Packed dense update for the LDL^T's fronts. A tile of C takes, for each
// piece of the inner dimension, a packed block of A's rows and of B's rows
// (slivers of kMr and kNr with zero padding) and runs the inner kernel over
// them; the AVX2/FMA kernel is chosen where the processor has it.
#include "linalg/ldlt_kernels.h"

#include <omp.h>

#include <algorithm>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ULM_LDLT_X86 1
#endif

namespace {

constexpr int kMr = 8;    // rows of the inner kernel's tile
constexpr int kNr = 6;    // its columns
constexpr int kKc = 256;  // inner dimension per packed piece
constexpr int kMc = 120;  // rows of a tile (packed A: kMc x kKc, kept in L2)
constexpr int kNc = 96;   // columns of a team member's tile (packed B: kKc x kNc)
constexpr int kNcWide = 480;  // columns of a panel of a caller alone
static_assert(kMc % kMr == 0 && kNc % kNr == 0 && kNcWide % kNr == 0, "tiles are whole slivers");
static_assert(kLdltTeamPackDoubles >= kMc * kKc + kKc * kNc, "pack holds one tile's panels");
// Below this many multiply-adds plain loops beat packing.
constexpr double kPackMinWork = 24.0 * 24.0 * 16.0;
// Below this many multiply-adds per thread a team costs more than it saves.
constexpr double kTeamMinWork = 5.0e5;

// rows x kc of A (column-major) as slivers of kMr rows: sliver s holds, for
// each p, its kMr entries together, zero past the last row. Read a column
// at a time, the way A lies in memory.
void packA(const double* A, int64_t lda, int rows, int kc, double* out) {
  const int full = rows / kMr, rest = rows - full * kMr;
  const int64_t sliver = static_cast<int64_t>(kc) * kMr;
  for (int p = 0; p < kc; ++p) {
    const double* a = A + static_cast<int64_t>(p) * lda;
    double* o = out + static_cast<int64_t>(p) * kMr;
    for (int s = 0; s < full; ++s, a += kMr, o += sliver)
      for (int i = 0; i < kMr; ++i) o[i] = a[i];
    if (rest > 0) {
      int i = 0;
      for (; i < rest; ++i) o[i] = a[i];
      for (; i < kMr; ++i) o[i] = 0.0;
    }
  }
}

void packB(const double* B, int64_t ldb, int cols, int kc, double* out) {
  const int full = cols / kNr, rest = cols - full * kNr;
  const int64_t sliver = static_cast<int64_t>(kc) * kNr;
  for (int p = 0; p < kc; ++p) {
    const double* b = B + static_cast<int64_t>(p) * ldb;
    double* o = out + static_cast<int64_t>(p) * kNr;
    for (int s = 0; s < full; ++s, b += kNr, o += sliver)
      for (int j = 0; j < kNr; ++j) o[j] = b[j];
    if (rest > 0) {
      int j = 0;
      for (; j < rest; ++j) o[j] = b[j];
      for (; j < kNr; ++j) o[j] = 0.0;
    }
  }
}

// Subtracts the kernel's sums acc (kMr x kNr, by column) from the mr x nr
// corner of C; with shift >= 0 only where row + shift >= column.
inline void storeTile(const double* acc, double* C, int64_t ldc, int mr, int nr, bool masked, int shift) {
  for (int j = 0; j < nr; ++j) {
    double* c = C + static_cast<int64_t>(j) * ldc;
    const double* t = acc + j * kMr;
    const int i0 = masked ? std::max(0, j - shift) : 0;
    for (int i = i0; i < mr; ++i) c[i] -= t[i];
  }
}

void kernelPlain(int kc, const double* a, const double* b, double* C, int64_t ldc, int mr, int nr, bool masked,
                 int shift) {
  double acc[kNr * kMr] = {};
  for (int p = 0; p < kc; ++p) {
    for (int j = 0; j < kNr; ++j) {
      const double bj = b[j];
      for (int i = 0; i < kMr; ++i) acc[j * kMr + i] += a[i] * bj;
    }
    a += kMr;
    b += kNr;
  }
  storeTile(acc, C, ldc, mr, nr, masked, shift);
}

#ifdef ULM_LDLT_X86
__attribute__((target("avx2,fma"))) void kernelAvx2(int kc, const double* a, const double* b, double* C,
                                                     int64_t ldc, int mr, int nr, bool masked, int shift) {
  __m256d c00 = _mm256_setzero_pd(), c01 = _mm256_setzero_pd(), c10 = _mm256_setzero_pd(),
          c11 = _mm256_setzero_pd(), c20 = _mm256_setzero_pd(), c21 = _mm256_setzero_pd(),
          c30 = _mm256_setzero_pd(), c31 = _mm256_setzero_pd(), c40 = _mm256_setzero_pd(),
          c41 = _mm256_setzero_pd(), c50 = _mm256_setzero_pd(), c51 = _mm256_setzero_pd();
  for (int j = 0; j < nr; ++j) _mm_prefetch(reinterpret_cast<const char*>(C + j * ldc), _MM_HINT_T0);
#pragma GCC unroll 4
  for (int p = 0; p < kc; ++p) {
    _mm_prefetch(reinterpret_cast<const char*>(a + 8 * kMr), _MM_HINT_T0);
    const __m256d a0 = _mm256_loadu_pd(a), a1 = _mm256_loadu_pd(a + 4);
    __m256d x = _mm256_broadcast_sd(b);
    c00 = _mm256_fmadd_pd(a0, x, c00);
    c01 = _mm256_fmadd_pd(a1, x, c01);
    x = _mm256_broadcast_sd(b + 1);
    c10 = _mm256_fmadd_pd(a0, x, c10);
    c11 = _mm256_fmadd_pd(a1, x, c11);
    x = _mm256_broadcast_sd(b + 2);
    c20 = _mm256_fmadd_pd(a0, x, c20);
    c21 = _mm256_fmadd_pd(a1, x, c21);
    x = _mm256_broadcast_sd(b + 3);
    c30 = _mm256_fmadd_pd(a0, x, c30);
    c31 = _mm256_fmadd_pd(a1, x, c31);
    x = _mm256_broadcast_sd(b + 4);
    c40 = _mm256_fmadd_pd(a0, x, c40);
    c41 = _mm256_fmadd_pd(a1, x, c41);
    x = _mm256_broadcast_sd(b + 5);
    c50 = _mm256_fmadd_pd(a0, x, c50);
    c51 = _mm256_fmadd_pd(a1, x, c51);
    a += kMr;
    b += kNr;
  }
  if (mr == kMr && nr == kNr && !masked) {
    double* c = C;
#define ULM_LDLT_SUB(lo, hi)                                              \
  _mm256_storeu_pd(c, _mm256_sub_pd(_mm256_loadu_pd(c), lo));             \
  _mm256_storeu_pd(c + 4, _mm256_sub_pd(_mm256_loadu_pd(c + 4), hi));     \
  c += ldc;
    ULM_LDLT_SUB(c00, c01)
    ULM_LDLT_SUB(c10, c11)
    ULM_LDLT_SUB(c20, c21)
    ULM_LDLT_SUB(c30, c31)
    ULM_LDLT_SUB(c40, c41)
    ULM_LDLT_SUB(c50, c51)
#undef ULM_LDLT_SUB
    return;
  }
  alignas(32) double acc[kNr * kMr];
  _mm256_store_pd(acc, c00);
  _mm256_store_pd(acc + 4, c01);
  _mm256_store_pd(acc + 8, c10);
  _mm256_store_pd(acc + 12, c11);
  _mm256_store_pd(acc + 16, c20);
  _mm256_store_pd(acc + 20, c21);
  _mm256_store_pd(acc + 24, c30);
  _mm256_store_pd(acc + 28, c31);
  _mm256_store_pd(acc + 32, c40);
  _mm256_store_pd(acc + 36, c41);
  _mm256_store_pd(acc + 40, c50);
  _mm256_store_pd(acc + 44, c51);
  storeTile(acc, C, ldc, mr, nr, masked, shift);
}

bool haveAvx2() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }
#else
bool haveAvx2() { return false; }
#endif

using Kernel = void (*)(int, const double*, const double*, double*, int64_t, int, int, bool, int);

struct Problem {
  int m, n, k;
  const double* A;
  int64_t lda;
  const double* B;
  int64_t ldb;
  double* C;
  int64_t ldc;
  bool lower;
  int mc, nc;  // tile size
  Kernel kernel;
  int64_t bOffset;  // packed B's place in the pack, after the largest packed A
};

inline int roundUp(int x, int q) { return (x + q - 1) / q * q; }

// Columns j0 .. j0+nc-1 of C over its rows r0 .. r1-1: per piece of the
// inner dimension B's columns are packed once and A's rows a block of mc
// at a time.
void runPanel(const Problem& P, int j0, int nc, int r0, int r1, double* pack) {
  double* pa = pack;
  double* pb = pack + P.bOffset;
  for (int p0 = 0; p0 < P.k; p0 += kKc) {
    const int kc = std::min(kKc, P.k - p0);
    bool packed = false;
    for (int ib = r0; ib < r1; ib += P.mc) {
      const int iEnd = std::min(r1, ib + P.mc);
      const int i0 = P.lower ? std::max(ib, j0) : ib;
      if (i0 >= iEnd) continue;
      if (!packed) {
        packB(P.B + j0 + static_cast<int64_t>(p0) * P.ldb, P.ldb, nc, kc, pb);
        packed = true;
      }
      const int rows = iEnd - i0;
      packA(P.A + i0 + static_cast<int64_t>(p0) * P.lda, P.lda, rows, kc, pa);
      for (int js = 0; js < nc; js += kNr) {
        const int jj = j0 + js, nr = std::min(kNr, nc - js);
        const double* b = pb + static_cast<int64_t>(js / kNr) * kc * kNr;
        for (int is = 0; is < rows; is += kMr) {
          const int ii = i0 + is, mr = std::min(kMr, rows - is);
          // Whole kernel tile above the diagonal: nothing to do; across it: masked.
          if (P.lower && ii + mr - 1 < jj) continue;
          const bool masked = P.lower && ii < jj + nr - 1;
          P.kernel(kc, pa + static_cast<int64_t>(is / kMr) * kc * kMr, b,
                   P.C + ii + static_cast<int64_t>(jj) * P.ldc, P.ldc, mr, nr, masked, ii - jj);
        }
      }
    }
  }
}

void columnPlain(int len, int nc, const double* L, int64_t ldl, const double* w, int64_t ldw, double* out) {
  int c = 0;
  for (; c + 4 <= nc; c += 4) {
    const double w0 = w[c * ldw], w1 = w[(c + 1) * ldw], w2 = w[(c + 2) * ldw], w3 = w[(c + 3) * ldw];
    const double* l0 = L + c * ldl;
    const double *l1 = l0 + ldl, *l2 = l1 + ldl, *l3 = l2 + ldl;
    for (int r = 0; r < len; ++r) out[r] = out[r] - l0[r] * w0 - l1[r] * w1 - l2[r] * w2 - l3[r] * w3;
  }
  for (; c < nc; ++c) {
    const double wc = w[c * ldw];
    const double* l = L + c * ldl;
    for (int r = 0; r < len; ++r) out[r] -= l[r] * wc;
  }
}

#ifdef ULM_LDLT_X86
// The plain loops four rows at a time, multiply and subtract kept apart:
// bit for bit what the plain loops give (no fused multiply-add here, where
// it would buy little and move the pivots of small systems).
__attribute__((target("avx2"))) void columnAvx2(int len, int nc, const double* L, int64_t ldl, const double* w,
                                                int64_t ldw, double* out) {
  const int len4 = len & ~3;
  int c = 0;
  for (; c + 4 <= nc; c += 4) {
    const double w0 = w[c * ldw], w1 = w[(c + 1) * ldw], w2 = w[(c + 2) * ldw], w3 = w[(c + 3) * ldw];
    const __m256d v0 = _mm256_set1_pd(w0), v1 = _mm256_set1_pd(w1), v2 = _mm256_set1_pd(w2),
                  v3 = _mm256_set1_pd(w3);
    const double* l0 = L + c * ldl;
    const double *l1 = l0 + ldl, *l2 = l1 + ldl, *l3 = l2 + ldl;
    int r = 0;
    for (; r < len4; r += 4) {
      __m256d x = _mm256_loadu_pd(out + r);
      x = _mm256_sub_pd(x, _mm256_mul_pd(_mm256_loadu_pd(l0 + r), v0));
      x = _mm256_sub_pd(x, _mm256_mul_pd(_mm256_loadu_pd(l1 + r), v1));
      x = _mm256_sub_pd(x, _mm256_mul_pd(_mm256_loadu_pd(l2 + r), v2));
      x = _mm256_sub_pd(x, _mm256_mul_pd(_mm256_loadu_pd(l3 + r), v3));
      _mm256_storeu_pd(out + r, x);
    }
    for (; r < len; ++r) out[r] = out[r] - l0[r] * w0 - l1[r] * w1 - l2[r] * w2 - l3[r] * w3;
  }
  for (; c < nc; ++c) {
    const double wc = w[c * ldw];
    const __m256d v = _mm256_set1_pd(wc);
    const double* l = L + c * ldl;
    int r = 0;
    for (; r < len4; r += 4)
      _mm256_storeu_pd(out + r, _mm256_sub_pd(_mm256_loadu_pd(out + r), _mm256_mul_pd(_mm256_loadu_pd(l + r), v)));
    for (; r < len; ++r) out[r] -= l[r] * wc;
  }
}
#endif

using ColumnKernel = void (*)(int, int, const double*, int64_t, const double*, int64_t, double*);

ColumnKernel columnKernel() {
#ifdef ULM_LDLT_X86
  if (haveAvx2()) return columnAvx2;
#endif
  return columnPlain;
}

// Small updates: a column at a time.
void plainUpdate(int m, int n, int k, const double* A, int64_t lda, const double* B, int64_t ldb, double* C,
                 int64_t ldc, bool lower) {
  if (k < 4) {
    // The few pivots of a small front: the column kernels' operations in
    // their order, without a call per column.
    for (int j = 0; j < n; ++j) {
      const int r0 = lower ? j : 0;
      if (r0 >= m) break;
      double* out = C + r0 + static_cast<int64_t>(j) * ldc;
      for (int c = 0; c < k; ++c) {
        const double wc = B[j + c * ldb];
        const double* l = A + r0 + c * lda;
        for (int r = 0; r < m - r0; ++r) out[r] -= l[r] * wc;
      }
    }
    return;
  }
  const ColumnKernel col = columnKernel();
  for (int j = 0; j < n; ++j) {
    const int r0 = lower ? j : 0;
    if (r0 >= m) break;
    col(m - r0, k, A + r0, lda, B + j, ldb, C + r0 + static_cast<int64_t>(j) * ldc);
  }
}

}  // namespace

void ldltUpdate(int m, int n, int k, const double* A, int64_t lda, const double* B, int64_t ldb, double* C,
                int64_t ldc, bool lower, int threads, double* pack) {
  if (m <= 0 || n <= 0 || k <= 0) return;
  const double work = static_cast<double>(lower ? m - n / 2 : m) * n * k;
  if (work < kPackMinWork) {
    plainUpdate(m, n, k, A, lda, B, ldb, C, ldc, lower);
    return;
  }
  Problem P{m, n, k, A, lda, B, ldb, C, ldc, lower, kMc, kNc, haveAvx2() ? kernelAvx2 : kernelPlain, 0};
  const int team = threads > 1 ? static_cast<int>(std::min<double>(threads, work / kTeamMinWork)) : 1;
  if (team > 1) {
    // Smaller tiles until every member has a few: the entries come out the
    // same whatever the tiling.
    auto tiles = [&]() {
      return static_cast<double>((m + P.mc - 1) / P.mc) * ((n + P.nc - 1) / P.nc) / (lower ? 2.0 : 1.0);
    };
    while (tiles() < 3.0 * team && (P.mc > 4 * kMr || P.nc > 4 * kNr)) {
      if (P.mc > 4 * kMr) P.mc /= 2;
      if (P.nc > 4 * kNr) P.nc /= 2;
    }
  }
  P.bOffset = static_cast<int64_t>(roundUp(std::min(P.mc, m), kMr)) * std::min(kKc, k);
  if (team <= 1) {
    // Alone: wide panels, B packed once for many row blocks (narrow ones in
    // a team's pack, whose members hold less).
    const int wide = threads > 1 ? kNc : kNcWide;
    for (int j0 = 0; j0 < n; j0 += wide) runPanel(P, j0, std::min(wide, n - j0), 0, m, pack);
    return;
  }
  const int tr = (m + P.mc - 1) / P.mc, tc = (n + P.nc - 1) / P.nc;
  const int total = tr * tc;
#pragma omp parallel for num_threads(team) schedule(dynamic, 1)
  for (int t = 0; t < total; ++t) {
    const int ti = t % tr, tj = t / tr, j0 = tj * P.nc;
    runPanel(P, j0, std::min(P.nc, n - j0), ti * P.mc, std::min(m, (ti + 1) * P.mc),
             pack + omp_get_thread_num() * kLdltTeamPackDoubles);
  }
}

int64_t ldltPackDoubles(int m, int n, int k) {
  const int64_t kc = std::min(kKc, k);
  return kc * (roundUp(std::min(kMc, m), kMr) + roundUp(std::min(kNcWide, n), kNr));
}

void ldltColumnUpdate(int len, int nc, const double* L, int64_t ldl, const double* w, int64_t ldw, double* out) {
  if (len > 0 && nc > 0) columnKernel()(len, nc, L, ldl, w, ldw, out);
}
