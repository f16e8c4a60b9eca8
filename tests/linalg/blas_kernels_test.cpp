// Edge behaviour of the library's own BLAS loops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "linalg/blas.h"
#include "linalg/dense_helpers.h"

namespace {

using Vec = std::vector<double>;
const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

TEST(BlasOwnLoops, Nrm2EdgeTable) {
  DenseContext dc(Backend::Own);
  const struct {
    const char* name;
    Vec x;
    double want;
  } cases[] = {
      {"3 4", {3.0, 4.0}, 5.0},
      {"all zero", {0.0, 0.0, 0.0}, 0.0},
      {"NaN inside", {1.0, kNan, 2.0}, 1e100},
      {"NaN first", {kNan, 1.0}, 1e100},
      {"one infinity", {kInf, 1.0}, kInf},
      {"infinity after finite", {1.0, -kInf, 2.0}, kInf},
      {"two infinities", {kInf, kInf}, 1e100},
      {"single element", {-7.5}, 7.5},
      {"tiny without underflow", {3e-300, 4e-300}, 5e-300},
      {"huge without overflow", {3e300, 4e300}, 5e300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double got = cdnrm2(dc, static_cast<int>(c.x.size()), c.x.data(), 1);
    EXPECT_TRUE(near(got, c.want, 0.0, 1e-15)) << got;
  }
  // Stride 2 skips the odd positions (which hold a NaN here).
  const Vec strided = {3.0, kNan, 4.0};
  EXPECT_EQ(cdnrm2(dc, 2, strided.data(), 2), 5.0);
}

TEST(BlasOwnLoops, IdamaxTiesAndNaN) {
  DenseContext dc(Backend::Own);
  const struct {
    const char* name;
    Vec x;
    int incx;
    int want;
  } cases[] = {
      {"tie goes to the first", {1.0, -3.0, 3.0}, 1, 1},
      {"NaN first", {kNan, 5.0}, 1, 0},
      {"NaN never wins", {2.0, kNan, 5.0}, 1, 2},
      {"strided", {1.0, 100.0, -4.0, 100.0, 2.0}, 2, 1},
      {"single element", {9.0}, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>((c.x.size() + c.incx - 1) / c.incx);
    EXPECT_EQ(cidamax(dc, n, c.x.data(), c.incx), c.want);
  }
}

TEST(BlasOwnLoops, ZeroStrides) {
  DenseContext dc(Backend::Own);
  // A zero destination stride leaves the last element in the first place.
  const Vec x = {1.0, 2.0, 3.0};
  Vec y = {9.0, 9.0, 9.0};
  cdcopy(dc, 3, x.data(), 1, y.data(), 0);
  EXPECT_EQ(y, (Vec{3.0, 9.0, 9.0}));
  // A zero stride in a dot product repeats the first entry.
  const Vec one = {2.0, 100.0};
  EXPECT_EQ(cddot(dc, 3, one.data(), 0, x.data(), 1), 12.0);
  // A zero source stride in axpy adds the first entry everywhere.
  Vec z = {1.0, 1.0, 1.0};
  cdaxpy(dc, 3, one.data(), 0, z.data(), 1, 0.5);
  EXPECT_EQ(z, (Vec{2.0, 2.0, 2.0}));
}

TEST(BlasOwnLoops, ZeroEntriesDoNotSpreadInfinitiesOrNaN) {
  DenseContext dc(Backend::Own);
  const int m = 2, n = 2, k = 2, one = 1;
  const double a1 = 1.0, b0 = 0.0;
  {  // dgemv, trans 1: a NaN column meets a zero x entry.
    const Vec A = {kNan, kNan, 1.0, 2.0};
    const Vec x = {0.0, 3.0};
    Vec y = {kNan, kNan};
    cdgemv(dc, 1, &m, &n, &a1, A.data(), &m, x.data(), &one, &b0, y.data(), &one);
    EXPECT_EQ(y, (Vec{3.0, 6.0}));
  }
  {  // dgemm, transa 1: an infinite column of A meets a zero entry of B.
    const Vec A = {kInf, -kInf, 1.0, 1.0};
    const Vec B = {0.0, 2.0, 0.0, 1.0};
    Vec C(4, kNan);
    cdgemm(dc, 1, 1, &m, &n, &k, &a1, A.data(), &m, B.data(), &k, &b0, C.data(), &m);
    EXPECT_EQ(C, (Vec{2.0, 2.0, 1.0, 1.0}));
  }
  {  // dger leaves a column bit-for-bit alone when its y entry is 0.
    Vec A = {-0.0, kNan, 1.0, 1.0};
    const Vec x = {kInf, 1.0};
    const Vec y = {0.0, 1.0};
    const Vec before = A;
    cdger(dc, &m, &n, &a1, x.data(), &one, y.data(), &one, A.data(), &m);
    EXPECT_EQ(std::memcmp(A.data(), before.data(), 2 * sizeof(double)), 0);
    EXPECT_EQ(A[2], kInf);
    EXPECT_EQ(A[3], 2.0);
  }
  {  // dtpsv, no transpose: a zero component stays 0 over a zero diagonal.
    const int nn = 2;
    const Vec AP = {0.0, 5.0, 2.0};  // upper packed: a11=0, a12=5, a22=2
    Vec x = {0.0, 0.0};
    cdtpsv(dc, 1, 1, 2, &nn, AP.data(), x.data(), &one);
    EXPECT_EQ(x, (Vec{0.0, 0.0}));
  }
}

TEST(BlasOwnLoops, SmallCasesOfTheLevelThreeLoops) {
  DenseContext dc(Backend::Own);
  const int two = 2, zero = 0;
  const double a1 = 1.0, a0 = 0.0, b2 = 2.0;
  {  // k = 0 with beta 2 doubles C.
    Vec C = {1.0, 2.0, 3.0, 4.0};
    cdgemm(dc, 1, 1, &two, &two, &zero, &a1, nullptr, &two, nullptr, &two, &b2, C.data(), &two);
    EXPECT_EQ(C, (Vec{2.0, 4.0, 6.0, 8.0}));
  }
  {  // alpha = 0: B := 0 without reading A.
    const Vec A(4, kNan);
    Vec B = {1.0, kInf, 3.0, 4.0};
    cdtrsm(dc, 1, 1, 1, 2, &two, &two, &a0, A.data(), &two, B.data(), &two);
    EXPECT_EQ(B, (Vec{0.0, 0.0, 0.0, 0.0}));
  }
  {  // dsyrk writes one triangle; the other stays bitwise.
    const Vec A = {1.0, 2.0};  // 2 x 1
    const int one = 1;
    Vec C = {kNan, -0.0, 7.0, kNan};
    cdsyrk(dc, 1, 1, &two, &one, &a1, A.data(), &two, &a0, C.data(), &two);
    EXPECT_EQ(C[0], 1.0);
    EXPECT_EQ(C[2], 2.0);
    EXPECT_EQ(C[3], 4.0);
    EXPECT_TRUE(std::signbit(C[1]));
  }
  {  // dsbmv with band width 0 multiplies element-wise.
    const int n = 3, k = 0, one = 1;
    const Vec d = {2.0, -1.0, 0.5}, x = {3.0, 4.0, 8.0};
    Vec y(3, kNan);
    cdsbmv(dc, 2, &n, &k, &a1, d.data(), &one, x.data(), &one, &a0, y.data(), &one);
    EXPECT_EQ(y, (Vec{6.0, -4.0, 4.0}));
  }
}

TEST(BlasOwnLoops, FreshContextRunsOwnLoopsWhateverTheOption) {
  // Before any set-up the context's option asks for the vendor library, but
  // nothing external may run: the own norm turns (inf, inf) into 1e100.
  DenseContext dc;
  dc.ctx->blasoption = 1;
  dc.ctx->eff.blasoption = 1;
  const Vec x = {kInf, kInf};
  EXPECT_EQ(cdnrm2(dc, 2, x.data(), 1), 1e100);
}

}  // namespace
