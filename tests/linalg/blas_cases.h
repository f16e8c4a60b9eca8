// A table of calls of every BLAS wrapper on seeded random data, each with
// the answer of a naive reference computed in long double. Vectors are laid
// out at their strides with a sentinel in the gaps, matrices with padding
// rows, so the comparison also proves that nothing outside the operands was
// written.
#pragma once

#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/context.h"
#include "linalg/blas.h"

namespace blascases {

using Vec = std::vector<double>;
using LVec = std::vector<long double>;

// Filler for cells that belong to no operand: stride gaps, the padding row of the dgemm output and
// the padding column of the row-stored matrix. Random data stays within [-1, 1] and stored
// diagonals do not exceed 3, so 777 cannot pass for an element, and it is exact in double, so an
// untouched cell compares equal.
constexpr double kGap = 777.0;

// One wrapper call paired with its answer, which is worked out while the table is built. The
// lambda in run holds its inputs by value and copies each array the wrapper writes, so a case
// outlives its builder and can run again, on another context or back end, from the same starting
// data.
struct OpCase {
  std::string name;
  std::function<Vec(UM_context*)> run;  // every output array, concatenated
  Vec expected;                         // the same arrays from the reference
};

// Position of logical element k of an n-vector at stride inc.
inline size_t pos(int k, int n, int inc) {
  // With a negative stride logical element 0 lies at the far end, as in the BLAS convention, and
  // the caller still passes the start of the array. For n = 3 and inc = -2, element 0 is in cell
  // (3 - 1 - 0) * 2 = 4 and element 2 in cell 0.
  return inc >= 0 ? static_cast<size_t>(k) * inc : static_cast<size_t>(n - 1 - k) * (-inc);
}

inline Vec layout(const Vec& v, int inc) {
  const int n = static_cast<int>(v.size());
  const int a = std::abs(inc);
  // The array ends on its last element: 6 values at stride 3 or -3 take 5 * 3 + 1 = 16 cells. An
  // empty vector gets one filler cell, because n - 1 = -1 would wrap in size_t to a huge size once
  // the stride exceeds 1.
  Vec s(n == 0 ? 1 : static_cast<size_t>(n - 1) * a + 1, kGap);
  for (int k = 0; k < n; ++k) s[pos(k, n, inc)] = v[k];
  return s;
}

// Inverse of layout: collects the n logical values and drops the gaps. n has to be the length that
// was laid out, since a negative stride counts its cells back from n - 1.
inline Vec unlayout(const Vec& s, int n, int inc) {
  Vec v(n);
  for (int k = 0; k < n; ++k) v[k] = s[pos(k, n, inc)];
  return v;
}

inline Vec concat(Vec a, const Vec& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Writes logical values into a copy of the laid-out array.
inline Vec scatter(Vec s, const LVec& v, int inc) {
  const int n = static_cast<int>(v.size());
  // Only element cells are overwritten. The gaps keep what the laid-out array had, so the expected
  // result demands that the wrapper leave them alone.
  for (int k = 0; k < n; ++k) s[pos(k, n, inc)] = static_cast<double>(v[k]);
  return s;
}

// Dense solve with partial pivoting in long double (reference only).
inline LVec solveDense(std::vector<LVec> M, LVec b) {
  // M and b come in by value and are destroyed by the elimination, so a caller can go on using its
  // matrix. There is no test for a zero pivot: M must be nonsingular. The matrices passed in this
  // header are triangular with a diagonal of 1 or at least 2, which ensures that.
  const int n = static_cast<int>(b.size());
  for (int c = 0; c < n; ++c) {
    int p = c;
    for (int r = c + 1; r < n; ++r) {
      if (std::fabs(M[r][c]) > std::fabs(M[p][c])) p = r;
    }
    std::swap(M[p], M[c]);
    std::swap(b[p], b[c]);
    for (int r = c + 1; r < n; ++r) {
      const long double f = M[r][c] / M[c][c];
      for (int q = c; q < n; ++q) M[r][q] -= f * M[c][q];
      b[r] -= f * b[c];
    }
  }
  LVec x(n);
  // Back substitution from the last row up: x[q] for q > r is already known when row r is reached.
  for (int r = n - 1; r >= 0; --r) {
    long double s = b[r];
    for (int q = r + 1; q < n; ++q) s -= M[r][q] * x[q];
    x[r] = s / M[r][r];
  }
  return x;
}

// The triangle of a full column-major array as a dense row-indexed matrix.
inline std::vector<LVec> triangle(const Vec& a, int lda, int n, int uplo, int diag) {
  std::vector<LVec> T(n, LVec(n, 0.0L));
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      // uplo 1 selects the upper triangle and any other value the lower one. Cells outside it stay
      // 0 in T while the array holds random numbers there, so a wrapper that reads the wrong
      // triangle gives a different answer.
      const bool inside = uplo == 1 ? i <= j : i >= j;
      if (!inside) continue;
      // diag 1 means a unit diagonal: 1 is used and the stored entry ignored. squareArray stores
      // at least 2 there, so a wrapper that reads the stored diagonal misses the expected result.
      T[i][j] = (i == j && diag == 1) ? 1.0L : a[i + static_cast<size_t>(j) * lda];
    }
  }
  return T;
}

// Square matrices only, since the row count sizes both dimensions of the result.
inline std::vector<LVec> transposed(const std::vector<LVec>& M) {
  const size_t n = M.size();
  std::vector<LVec> T(n, LVec(n));
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) T[i][j] = M[j][i];
  }
  return T;
}

// Draws operands, computes the reference answer from their logical values and stores both in a
// case. One generator serves all levels in turn, so the numbers in a case depend on the seed and
// on every draw before it: adding, removing or reordering cases can change the data of those that
// follow.
class CaseBuilder {
 public:
  explicit CaseBuilder(unsigned seed) : gen_(seed) {}

  // The generator keeps its state between calls, so a second call on the same builder yields the
  // same cases with other numbers; equal tables need a new builder with the same seed.
  std::vector<OpCase> all() {
    std::vector<OpCase> cases;
    levelOne(cases);
    levelTwo(cases);
    levelThree(cases);
    return cases;
  }

 private:
  std::mt19937 gen_;

  Vec rnd(size_t n, double lo = -1.0, double hi = 1.0) {
    std::uniform_real_distribution<double> d(lo, hi);
    Vec v(n);
    for (double& x : v) x = d(gen_);
    return v;
  }
  // A triangular-friendly square array: a strong diagonal keeps solves tame.
  Vec squareArray(int n, int ld) {
    Vec a = rnd(static_cast<size_t>(ld) * n);
    // Diagonal entries lie between 2 and 3, the others are at most 1 in size. The padding rows
    // hold random values too, not the filler.
    for (int i = 0; i < n; ++i) a[i + static_cast<size_t>(i) * ld] = 2.0 + rnd(1, 0.0, 1.0)[0];
    return a;
  }
  // Initial output: NaN when beta is 0 (it must never be read).
  Vec outputFor(size_t n, double beta) {
    Vec y = rnd(n);
    if (beta == 0.0) {
      // 0 * NaN is NaN: a wrapper that multiplies by beta where it should overwrite leaves NaN in
      // its output.
      for (double& v : y) v = std::nan("");
    }
    return y;
  }

  static std::string tag(const char* routine, const std::string& detail) {
    return std::string(routine) + " " + detail;
  }

  void levelOne(std::vector<OpCase>& cases) {
    const int sizes[] = {1, 6, 13};
    const int incPairs[][2] = {{1, 1}, {-1, 1}, {3, -2}, {-3, 3}, {1, -1}};
    for (int n : sizes) {
      for (const auto& ip : incPairs) {
        const int incx = ip[0], incy = ip[1];
        const std::string d = "n=" + std::to_string(n) + " incx=" + std::to_string(incx) +
                              " incy=" + std::to_string(incy);
        const Vec x = rnd(n), y = rnd(n);
        const Vec xs = layout(x, incx), ys = layout(y, incy);
        const double alpha = -0.75;

        {  // daxpy
          LVec r(n);
          for (int k = 0; k < n; ++k) r[k] = static_cast<long double>(y[k]) + alpha * x[k];
          cases.push_back({tag("daxpy", d),
                           [=](UM_context* c) {
                             Vec yy = ys;
                             cdaxpy(c, n, xs.data(), incx, yy.data(), incy, alpha);
                             return yy;
                           },
                           scatter(ys, r, incy)});
        }
        {  // dcopy
          LVec r(x.begin(), x.end());
          cases.push_back({tag("dcopy", d),
                           [=](UM_context* c) {
                             Vec yy = ys;
                             cdcopy(c, n, xs.data(), incx, yy.data(), incy);
                             return yy;
                           },
                           scatter(ys, r, incy)});
        }
        {  // ddot
          long double s = 0.0L;
          for (int k = 0; k < n; ++k) s += static_cast<long double>(x[k]) * y[k];
          cases.push_back({tag("ddot", d),
                           [=](UM_context* c) {
                             return Vec{cddot(c, n, xs.data(), incx, ys.data(), incy)};
                           },
                           Vec{static_cast<double>(s)}});
        }
        {  // dswap
          // The reference just trades the values. They land in each array at that array's own
          // stride, so y's numbers must appear at incx and x's at incy, with both sets of gaps
          // intact.
          LVec rx(y.begin(), y.end()), ry(x.begin(), x.end());
          cases.push_back({tag("dswap", d),
                           [=](UM_context* c) {
                             Vec xx = xs, yy = ys;
                             cdswap(c, n, xx.data(), incx, yy.data(), incy);
                             return concat(xx, yy);
                           },
                           concat(scatter(xs, rx, incx), scatter(ys, ry, incy))});
        }
        // These routines take one vector and are called with positive strides only, which leaves
        // three of the five pairs. Two of them have incx = 1; incy is not passed to the wrapper
        // but stays in the name and tells those cases apart.
        if (incx >= 1) {
          long double sa = 0.0L, sq = 0.0L;
          int best = 0;
          for (int k = 0; k < n; ++k) {
            sa += std::fabs(static_cast<long double>(x[k]));
            sq += static_cast<long double>(x[k]) * x[k];
            // Strictly greater keeps the first of equal magnitudes, and best counts logical
            // elements from 0, not cells: at incx 3 a maximum in cell 6 is answered with 2.
            if (std::fabs(x[k]) > std::fabs(x[best])) best = k;
          }
          cases.push_back({tag("dasum", d),
                           [=](UM_context* c) { return Vec{cdasum(c, n, xs.data(), incx)}; },
                           Vec{static_cast<double>(sa)}});
          cases.push_back({tag("dnrm2", d),
                           [=](UM_context* c) { return Vec{cdnrm2(c, n, xs.data(), incx)}; },
                           Vec{static_cast<double>(std::sqrt(sq))}});
          cases.push_back({tag("idamax", d),
                           [=](UM_context* c) {
                             return Vec{static_cast<double>(cidamax(c, n, xs.data(), incx))};
                           },
                           Vec{static_cast<double>(n < 2 ? 0 : best)}});
          LVec r(n);
          for (int k = 0; k < n; ++k) r[k] = static_cast<long double>(alpha) * x[k];
          cases.push_back({tag("dscal", d),
                           [=](UM_context* c) {
                             Vec xx = xs;
                             cdscal(c, n, xx.data(), incx, alpha);
                             return xx;
                           },
                           scatter(xs, r, incx)});
          cases.push_back({tag("dscal_nnzint", d),
                           [=](UM_context* c) {
                             Vec xx = xs;
                             cdscal_nnzint(c, n, xx.data(), incx, alpha);
                             return xx;
                           },
                           scatter(xs, r, incx)});
        }
      }
    }
  }

  void levelTwo(std::vector<OpCase>& cases) {
    const int incPairs[][2] = {{1, 1}, {-2, 3}, {3, -1}};
    const double betas[] = {0.0, 1.0, -0.4};
    // dgemv and dgemv_rowwise
    for (int trans : {1, 2, 3}) {
      for (const auto& ip : incPairs) {
        for (double beta : betas) {
          const int m = 5, n = 4, lda = m + 2;
          const int incx = ip[0], incy = ip[1];
          // op(A) is 5 x 4 for trans 1, so x has 4 elements and y 5; for the other codes x has 5
          // and y 4. The reference treats 2 and 3 alike, since the conjugate transpose of a real
          // matrix is its transpose.
          const int lenx = trans == 1 ? n : m, leny = trans == 1 ? m : n;
          const double alpha = 0.7;
          const Vec A = rnd(static_cast<size_t>(lda) * n);
          const Vec x = rnd(lenx), y = outputFor(leny, beta);
          const Vec xs = layout(x, incx), ys = layout(y, incy);
          LVec r(leny);
          for (int i = 0; i < leny; ++i) {
            long double s = 0.0L;
            for (int l = 0; l < lenx; ++l) {
              const double aij = trans == 1 ? A[i + l * lda] : A[l + i * lda];
              s += static_cast<long double>(aij) * x[l];
            }
            // y is NaN when beta is 0, so its term is left out, not multiplied by 0, which would
            // make the reference NaN too.
            r[i] = alpha * s + (beta == 0.0 ? 0.0L : static_cast<long double>(beta) * y[i]);
          }
          const std::string d = "trans=" + std::to_string(trans) + " incx=" +
                                std::to_string(incx) + " incy=" + std::to_string(incy) +
                                " beta=" + std::to_string(beta);
          cases.push_back({tag("dgemv", d),
                           [=](UM_context* c) {
                             Vec yy = ys;
                             cdgemv(c, trans, &m, &n, &alpha, A.data(), &lda, xs.data(), &incx,
                                    &beta, yy.data(), &incy);
                             return yy;
                           },
                           scatter(ys, r, incy)});
          if (trans != 3) {
            // The same logical matrix stored by rows with row stride n + 1.
            const int rs = n + 1;
            // Column n of each row keeps the filler, so reading past the row's 4 entries spoils
            // the sum. Entry (2, 1) moves from A[2 + 1 * 7] = A[9] to R[2 * 5 + 1] = R[11]; as the
            // matrix is the same, the dgemv answer r serves again.
            Vec R(static_cast<size_t>(m) * rs, kGap);
            for (int i = 0; i < m; ++i) {
              for (int j = 0; j < n; ++j) R[i * rs + j] = A[i + j * lda];
            }
            cases.push_back({tag("dgemv_rowwise", d),
                             [=](UM_context* c) {
                               Vec yy = ys;
                               cdgemv_rowwise(c, trans, m, n, R.data(), m, alpha, beta, rs,
                                              xs.data(), incx, yy.data(), incy);
                               return yy;
                             },
                             scatter(ys, r, incy)});
          }
        }
      }
    }
    // dtpsv and dtrmv
    for (int uplo : {1, 2}) {
      for (int trans : {1, 2, 3}) {
        for (int diag : {1, 2}) {
          for (int incx : {1, -2}) {
            const int n = 6, lda = n + 1;
            const Vec A = squareArray(n, lda);
            std::vector<LVec> T = triangle(A, lda, n, uplo, diag);
            // uplo names the triangle stored in A, so it is cut out first and transposed
            // afterwards; the other order would pick the wrong entries.
            if (trans != 1) T = transposed(T);
            Vec AP;
            for (int j = 0; j < n; ++j) {
              // Packed storage goes column by column: rows 0 to j for the upper triangle, j to n -
              // 1 for the lower, 21 numbers for n = 6. Upper (1, 2) comes after columns of 1 and 2
              // numbers and its own row 0, at AP[4]; lower (2, 1) comes after the 6 of column 0
              // and a diagonal entry, at AP[7]. The diagonal keeps its place even for diag 1.
              const int i0 = uplo == 1 ? 0 : j, i1 = uplo == 1 ? j : n - 1;
              for (int i = i0; i <= i1; ++i) AP.push_back(A[i + j * lda]);
            }
            const Vec x = rnd(n);
            const Vec xs = layout(x, incx);
            const std::string d = "uplo=" + std::to_string(uplo) + " trans=" +
                                  std::to_string(trans) + " diag=" + std::to_string(diag) +
                                  " incx=" + std::to_string(incx);
            cases.push_back({tag("dtpsv", d),
                             [=](UM_context* c) {
                               Vec xx = xs;
                               cdtpsv(c, uplo, trans, diag, &n, AP.data(), xx.data(), &incx);
                               return xx;
                             },
                             scatter(xs, solveDense(T, LVec(x.begin(), x.end())), incx)});
            LVec p(n, 0.0L);
            for (int i = 0; i < n; ++i) {
              for (int j = 0; j < n; ++j) p[i] += T[i][j] * x[j];
            }
            cases.push_back({tag("dtrmv", d),
                             [=](UM_context* c) {
                               Vec xx = xs;
                               cdtrmv(c, uplo, trans, diag, &n, A.data(), &lda, xx.data(), &incx);
                               return xx;
                             },
                             scatter(xs, p, incx)});
          }
        }
      }
    }
    // dger
    for (const auto& ip : incPairs) {
      const int m = 5, n = 4, lda = m + 1, incx = ip[0], incy = ip[1];
      const double alpha = 0.7;
      const Vec A = rnd(static_cast<size_t>(lda) * n), x = rnd(m), y = rnd(n);
      const Vec xs = layout(x, incx), ys = layout(y, incy);
      // Starting from a copy of A makes the padding row part of the expected result, unchanged.
      Vec r = A;
      for (int j = 0; j < n; ++j) {
        for (int i = 0; i < m; ++i) {
          r[i + j * lda] = static_cast<double>(A[i + j * lda] +
                                               static_cast<long double>(alpha) * x[i] * y[j]);
        }
      }
      cases.push_back({tag("dger", "incx=" + std::to_string(incx) + " incy=" + std::to_string(incy)),
                       [=](UM_context* c) {
                         Vec AA = A;
                         cdger(c, &m, &n, &alpha, xs.data(), &incx, ys.data(), &incy, AA.data(),
                               &lda);
                         return AA;
                       },
                       r});
    }
    // dspmv and dsbmv
    for (int uplo : {1, 2}) {
      for (const auto& ip : incPairs) {
        for (double beta : {0.0, -0.4}) {
          const int incx = ip[0], incy = ip[1];
          const double alpha = 0.7;
          const std::string d = "uplo=" + std::to_string(uplo) + " incx=" + std::to_string(incx) +
                                " incy=" + std::to_string(incy) + " beta=" + std::to_string(beta);
          {
            const int n = 6;
            std::vector<LVec> S(n, LVec(n));
            Vec AP;
            for (int j = 0; j < n; ++j) {
              const int i0 = uplo == 1 ? 0 : j, i1 = uplo == 1 ? j : n - 1;
              for (int i = i0; i <= i1; ++i) {
                const double v = rnd(1)[0];
                AP.push_back(v);
                // One draw per stored entry goes to AP and to both halves of S, so the packed
                // triangle and the full symmetric matrix describe the same numbers.
                S[i][j] = S[j][i] = v;
              }
            }
            const Vec x = rnd(n), y = outputFor(n, beta);
            const Vec xs = layout(x, incx), ys = layout(y, incy);
            LVec r(n);
            for (int i = 0; i < n; ++i) {
              long double s = 0.0L;
              for (int j = 0; j < n; ++j) s += S[i][j] * x[j];
              r[i] = alpha * s + (beta == 0.0 ? 0.0L : static_cast<long double>(beta) * y[i]);
            }
            cases.push_back({tag("dspmv", d),
                             [=](UM_context* c) {
                               Vec yy = ys;
                               cdspmv(c, uplo, &n, &alpha, AP.data(), xs.data(), &incx, &beta,
                                      yy.data(), &incy);
                               return yy;
                             },
                             scatter(ys, r, incy)});
          }
          for (int k : {0, 2}) {
            // Band storage needs k + 1 rows; the extra one is padding. With k = 0 the matrix is
            // just its diagonal.
            const int n = 7, lda = k + 2;
            const Vec A = rnd(static_cast<size_t>(lda) * n);
            std::vector<LVec> S(n, LVec(n, 0.0L));
            for (int j = 0; j < n; ++j) {
              for (int i = 0; i < n; ++i) {
                // A band column keeps the diagonal in row k for the upper form and in row 0 for
                // the lower. With k = 2 and lda 4, upper (1, 3) is A[(2 + 1 - 3) + 3 * 4] = A[12]
                // and lower (3, 1) is A[2 + 1 * 4] = A[6]. Unused cells hold random numbers, so
                // reading one into the sum changes the result.
                if (uplo == 1 && i <= j && j - i <= k) S[i][j] = S[j][i] = A[(k + i - j) + j * lda];
                if (uplo == 2 && i >= j && i - j <= k) S[i][j] = S[j][i] = A[(i - j) + j * lda];
              }
            }
            const Vec x = rnd(n), y = outputFor(n, beta);
            const Vec xs = layout(x, incx), ys = layout(y, incy);
            LVec r(n);
            for (int i = 0; i < n; ++i) {
              long double s = 0.0L;
              for (int j = 0; j < n; ++j) s += S[i][j] * x[j];
              r[i] = alpha * s + (beta == 0.0 ? 0.0L : static_cast<long double>(beta) * y[i]);
            }
            cases.push_back({tag("dsbmv", d + " k=" + std::to_string(k)),
                             [=](UM_context* c) {
                               Vec yy = ys;
                               cdsbmv(c, uplo, &n, &k, &alpha, A.data(), &lda, xs.data(), &incx,
                                      &beta, yy.data(), &incy);
                               return yy;
                             },
                             scatter(ys, r, incy)});
          }
        }
      }
    }
  }

  void levelThree(std::vector<OpCase>& cases) {
    // dgemm
    for (int ta : {1, 2}) {
      for (int tb : {1, 2}) {
        for (double beta : {0.0, 1.0, -0.4}) {
          for (double alpha : {0.7, 0.0}) {
            // alpha 0 with beta 1 would leave C as it is. The other alpha 0 cases stay: they check
            // that C is only scaled, or set to 0 over its NaN when beta is 0.
            if (alpha == 0.0 && beta == 1.0) continue;
            const int m = 5, n = 4, k = 3;
            // Leading dimensions follow the matrix as stored, not op(A): A is 5 x 3 with lda 6 for
            // ta 1 and 3 x 5 with lda 4 otherwise; B is 3 x 4 with ldb 5 or 4 x 3 with ldb 6.
            const int lda = (ta == 1 ? m : k) + 1, ldb = (tb == 1 ? k : n) + 2, ldc = m + 1;
            const Vec A = rnd(static_cast<size_t>(lda) * (ta == 1 ? k : m));
            const Vec B = rnd(static_cast<size_t>(ldb) * (tb == 1 ? n : k));
            Vec C = outputFor(static_cast<size_t>(ldc) * n, beta);
            // Comes after outputFor, which for beta 0 fills this row with NaN too; NaN is not
            // equal to itself, so an untouched row could not be compared.
            for (int j = 0; j < n; ++j) C[m + j * ldc] = kGap;  // padding row
            Vec r = C;
            for (int j = 0; j < n; ++j) {
              for (int i = 0; i < m; ++i) {
                long double s = 0.0L;
                for (int l = 0; l < k; ++l) {
                  const double a = ta == 1 ? A[i + l * lda] : A[l + i * lda];
                  const double b = tb == 1 ? B[l + j * ldb] : B[j + l * ldb];
                  s += static_cast<long double>(a) * b;
                }
                const long double old = beta == 0.0 ? 0.0L : static_cast<long double>(beta) * C[i + j * ldc];
                r[i + j * ldc] = static_cast<double>(alpha * s + old);
              }
            }
            const std::string d = "transa=" + std::to_string(ta) + " transb=" + std::to_string(tb) +
                                  " alpha=" + std::to_string(alpha) + " beta=" + std::to_string(beta);
            cases.push_back({tag("dgemm", d),
                             [=](UM_context* c) {
                               Vec CC = C;
                               cdgemm(c, ta, tb, &m, &n, &k, &alpha, A.data(), &lda, B.data(), &ldb,
                                      &beta, CC.data(), &ldc);
                               return CC;
                             },
                             r});
          }
        }
      }
    }
    // dtrmm and dtrsm
    for (int side : {1, 2}) {
      for (int uplo : {1, 2}) {
        for (int ta : {1, 2, 3}) {
          for (int diag : {1, 2}) {
            for (double alpha : {1.0, -0.6}) {
              const int m = 5, n = 4, na = side == 1 ? m : n;
              const int lda = na + 1, ldb = m + 2;
              const Vec A = squareArray(na, lda);
              std::vector<LVec> T = triangle(A, lda, na, uplo, diag);
              if (ta != 1) T = transposed(T);
              const Vec B = rnd(static_cast<size_t>(ldb) * n);
              // Both results start as copies of B, so its two padding rows are expected back
              // unchanged. rm receives the product for dtrmm, rs the solution for dtrsm.
              Vec rm = B, rs = B;
              if (side == 1) {
                for (int j = 0; j < n; ++j) {
                  LVec col(m);
                  for (int i = 0; i < m; ++i) col[i] = B[i + j * ldb];
                  // Solving for the unscaled column and multiplying by alpha afterwards equals
                  // solving with alpha * B, because the system is linear.
                  const LVec sol = solveDense(T, col);
                  for (int i = 0; i < m; ++i) {
                    long double p = 0.0L;
                    for (int l = 0; l < m; ++l) p += T[i][l] * col[l];
                    rm[i + j * ldb] = static_cast<double>(alpha * p);
                    rs[i + j * ldb] = static_cast<double>(alpha * sol[i]);
                  }
                }
              } else {
                // X op(A) = alpha B  <=>  op(A)^T X^T = alpha B^T, row by row.
                const std::vector<LVec> Tt = transposed(T);
                for (int i = 0; i < m; ++i) {
                  LVec row(n);
                  for (int j = 0; j < n; ++j) row[j] = B[i + j * ldb];
                  const LVec sol = solveDense(Tt, row);
                  for (int j = 0; j < n; ++j) {
                    long double p = 0.0L;
                    // The product B op(A) pairs row i of B with column j of T, so it takes T
                    // itself; only the solve needs Tt.
                    for (int l = 0; l < n; ++l) p += row[l] * T[l][j];
                    rm[i + j * ldb] = static_cast<double>(alpha * p);
                    rs[i + j * ldb] = static_cast<double>(alpha * sol[j]);
                  }
                }
              }
              const std::string d = "side=" + std::to_string(side) + " uplo=" + std::to_string(uplo) +
                                    " transa=" + std::to_string(ta) + " diag=" + std::to_string(diag) +
                                    " alpha=" + std::to_string(alpha);
              cases.push_back({tag("dtrmm", d),
                               [=](UM_context* c) {
                                 Vec BB = B;
                                 cdtrmm(c, side, uplo, ta, diag, &m, &n, &alpha, A.data(), &lda,
                                        BB.data(), &ldb);
                                 return BB;
                               },
                               rm});
              cases.push_back({tag("dtrsm", d),
                               [=](UM_context* c) {
                                 Vec BB = B;
                                 cdtrsm(c, side, uplo, ta, diag, &m, &n, &alpha, A.data(), &lda,
                                        BB.data(), &ldb);
                                 return BB;
                               },
                               rs});
            }
          }
        }
      }
    }
    // dsyrk
    for (int uplo : {1, 2}) {
      for (int trans : {1, 2, 3}) {
        for (double beta : {0.0, -0.4}) {
          const int n = 5, k = 3;
          // trans 1 forms A A^T from a 5 x 3 array with lda 6, the other codes A^T A from a 3 x 5
          // array with lda 4; C is 5 x 5 either way.
          const int lda = (trans == 1 ? n : k) + 1, ldc = n + 1;
          const double alpha = 0.7;
          const Vec A = rnd(static_cast<size_t>(lda) * (trans == 1 ? k : n));
          Vec C = rnd(static_cast<size_t>(ldc) * n);
          for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
              const bool inside = uplo == 1 ? i <= j : i >= j;
              // NaN goes only into the triangle that uplo names. The opposite triangle and the
              // padding row keep their random numbers, which the reference carries over unchanged,
              // so a write to either shows.
              if (inside && beta == 0.0) C[i + j * ldc] = std::nan("");
            }
          }
          Vec r = C;
          for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
              const bool inside = uplo == 1 ? i <= j : i >= j;
              if (!inside) continue;
              long double s = 0.0L;
              for (int l = 0; l < k; ++l) {
                const double ai = trans == 1 ? A[i + l * lda] : A[l + i * lda];
                const double aj = trans == 1 ? A[j + l * lda] : A[l + j * lda];
                s += static_cast<long double>(ai) * aj;
              }
              const long double old = beta == 0.0 ? 0.0L : static_cast<long double>(beta) * C[i + j * ldc];
              r[i + j * ldc] = static_cast<double>(alpha * s + old);
            }
          }
          const std::string d = "uplo=" + std::to_string(uplo) + " trans=" + std::to_string(trans) +
                                " beta=" + std::to_string(beta);
          cases.push_back({tag("dsyrk", d),
                           [=](UM_context* c) {
                             Vec CC = C;
                             cdsyrk(c, uplo, trans, &n, &k, &alpha, A.data(), &lda, &beta,
                                    CC.data(), &ldc);
                             return CC;
                           },
                           r});
        }
      }
    }
  }
};

}  // namespace blascases
