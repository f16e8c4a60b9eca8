/*
 * Runs the BLAS wrappers on a DenseContext built for a chosen back end and checks results,
 * captured warning text and the profiling counters. Generated cases carry a call and an expected
 * vector, so one loop can drive them all. Two hand-written tables do the same for calls that must
 * return early and for calls with an illegal parameter, where the output has to keep its exact
 * bits. A context is made at the start of a test and shared by its table rows, so captured text
 * and counters carry over from row to row unless the loop resets or re-reads them. The last test
 * bypasses the context and drives the chunked vendor scaling directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "linalg/blas.h"
#include "linalg/blas_cases.h"
#include "linalg/dense_helpers.h"

namespace {

using blascases::Vec;

// The parameter is the back end. The fixture holds no state: a test body builds its own
// DenseContext from GetParam(), so nothing passes from one back end's run to the next.
class BlasBackends : public testing::TestWithParam<Backend> {};

// A back end added to this list runs through all the TEST_P bodies below. It also needs a name in
// the switch, because GoogleTest requires the generated names to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllBackends, BlasBackends,
                         testing::Values(Backend::Own, Backend::Vendor, Backend::Dynamic),
                         [](const testing::TestParamInfo<Backend>& info) {
                           switch (info.param) {
                             case Backend::Own:
                               return std::string("Own");
                             case Backend::Vendor:
                               return std::string("OpenBLAS");
                             case Backend::Dynamic:
                               return std::string("Dynamic");
                           }
                           // Reached only for a value outside the three cases. It keeps a return
                           // on every path of the lambda.
                           return std::string("Unknown");
                         });

// Compares each generated case with the expected vector stored beside it, so a back end is judged
// against a reference and not against another back end.
TEST_P(BlasBackends, EveryWrapperMatchesNaiveReference) {
  DenseContext dc(GetParam());
  // The argument is a constant, so the runs for the three back ends build their cases from the
  // same input and a failure in one can be compared with the others.
  const auto cases = blascases::CaseBuilder(20240611u).all();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectAllNear(c.run(dc), c.expected, 0.0, 1e-13);
  }
  // Checked once after the loop: valid calls must print nothing, and a warning from an earlier
  // case would still fail here if it stays in the captured text.
  EXPECT_EQ(dc.cap.text, "");
}

// Needs no reference result: the same case object is run on both contexts and the two answers are
// compared, within a bound ten times tighter than the 1e-13 used against the reference.
TEST(BlasBackendsAgree, OwnLoopsAndOpenBlasAgreeTo1e14) {
  DenseContext own(Backend::Own), vendor(Backend::Vendor);
  const auto cases = blascases::CaseBuilder(77u).all();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectAllNear(c.run(own), c.run(vendor), 0.0, 1e-14);
  }
}

// Bitwise equality, NaN included.
bool sameBits(const Vec& a, const Vec& b) {
  // The size test comes first so that memcmp cannot read past the shorter vector. Comparing bytes
  // differs from == in two ways that matter here: a NaN equals an identical NaN, and 0.0 differs
  // from -0.0.
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// One early-return call. Wrappers without a return value are wrapped in a lambda that returns 0.0,
// so the loop can compare a result for each row without special cases.
struct QuickCase {
  const char* name;
  std::function<double(UM_context*, Vec&)> call;  // returns the wrapper's result (or 0)
  double result;
};

// An early return has to leave four things alone: the output bits, the call counter, the warning
// text and the BLAS timer. Rows combine an empty size, a zero stride or a neutral alpha and beta
// with operands that would spoil the result if used.
TEST_P(BlasBackends, QuickReturnsTouchNothingAndAreNotTimed) {
  DenseContext dc(GetParam());
  // Must be set before the calls, since the counter and timer checks below are meant for a context
  // with debug at 1. The Cholesky profile test uses the same setting and expects a non-zero LAPACK
  // time under it.
  dc.ctx->debug = 1;
  const double nan = std::nan("");
  const int zero = 0, three = 3, one = 1, bad = -7;
  const double dzero = 0.0, done = 1.0, dtwo = 2.0;
  // Operands full of NaN: a quick return must not read them either.
  const Vec in(64, nan);
  // The lambdas capture the scalars and the input by reference, so those locals must stay alive as
  // long as the table. Two rows also fix the order of checks: a zero m wins over the leading
  // dimension -7 in dgemv and over the transpose code 9 in dgemm.
  const QuickCase cases[] = {
      {"dasum n=0", [&](UM_context* c, Vec& o) { return cdasum(c, 0, o.data(), 1); }, 0.0},
      {"dasum incx=0", [&](UM_context* c, Vec& o) { return cdasum(c, 3, o.data(), 0); }, 0.0},
      {"daxpy n=0", [&](UM_context* c, Vec& o) { cdaxpy(c, 0, in.data(), 1, o.data(), 1, 2.0); return 0.0; }, 0.0},
      {"daxpy alpha=0", [&](UM_context* c, Vec& o) { cdaxpy(c, 5, in.data(), 1, o.data(), 1, 0.0); return 0.0; }, 0.0},
      {"dcopy n=0", [&](UM_context* c, Vec& o) { cdcopy(c, 0, in.data(), 1, o.data(), 1); return 0.0; }, 0.0},
      {"ddot n=0", [&](UM_context* c, Vec& o) { return cddot(c, 0, in.data(), 1, o.data(), 1); }, 0.0},
      {"dnrm2 incx=0", [&](UM_context* c, Vec& o) { return cdnrm2(c, 4, o.data(), 0); }, 0.0},
      {"dnrm2 incx<0", [&](UM_context* c, Vec& o) { return cdnrm2(c, 4, o.data(), -1); }, 0.0},
      {"dscal incx=0", [&](UM_context* c, Vec& o) { cdscal(c, 4, o.data(), 0, 2.0); return 0.0; }, 0.0},
      {"dscal_nnzint n=0", [&](UM_context* c, Vec& o) { cdscal_nnzint(c, 0, o.data(), 1, 2.0); return 0.0; }, 0.0},
      {"dswap n=0", [&](UM_context* c, Vec& o) { cdswap(c, 0, o.data(), 1, o.data() + 8, 1); return 0.0; }, 0.0},
      {"idamax n=1", [&](UM_context* c, Vec& o) { return double(cidamax(c, 1, o.data(), 1)); }, 0.0},
      {"idamax incx=0", [&](UM_context* c, Vec& o) { return double(cidamax(c, 5, o.data(), 0)); }, 0.0},
      // m = 0 returns before the bad leading dimension is noticed.
      {"dgemv m=0", [&](UM_context* c, Vec& o) { cdgemv(c, 1, &zero, &three, &done, in.data(), &bad, in.data(), &one, &dtwo, o.data(), &one); return 0.0; }, 0.0},
      {"dgemv alpha=0 beta=1", [&](UM_context* c, Vec& o) { cdgemv(c, 1, &three, &three, &dzero, in.data(), &three, in.data(), &one, &done, o.data(), &one); return 0.0; }, 0.0},
      {"dgemv_rowwise n=0", [&](UM_context* c, Vec& o) { cdgemv_rowwise(c, 1, 3, 0, in.data(), 3, 1.0, 0.0, 3, in.data(), 1, o.data(), 1); return 0.0; }, 0.0},
      {"dtpsv n=0", [&](UM_context* c, Vec& o) { cdtpsv(c, 1, 1, 2, &zero, in.data(), o.data(), &one); return 0.0; }, 0.0},
      {"dtrmv n=0", [&](UM_context* c, Vec& o) { cdtrmv(c, 1, 1, 2, &zero, in.data(), &one, o.data(), &one); return 0.0; }, 0.0},
      {"dger alpha=0", [&](UM_context* c, Vec& o) { cdger(c, &three, &three, &dzero, in.data(), &one, in.data(), &one, o.data(), &three); return 0.0; }, 0.0},
      {"dspmv alpha=0 beta=1", [&](UM_context* c, Vec& o) { cdspmv(c, 1, &three, &dzero, in.data(), in.data(), &one, &done, o.data(), &one); return 0.0; }, 0.0},
      {"dsbmv n=0", [&](UM_context* c, Vec& o) { cdsbmv(c, 2, &zero, &zero, &done, in.data(), &one, in.data(), &one, &dzero, o.data(), &one); return 0.0; }, 0.0},
      // m = 0 returns before the illegal transpose code is noticed.
      {"dgemm m=0", [&](UM_context* c, Vec& o) { cdgemm(c, 9, 1, &zero, &three, &three, &done, in.data(), &three, in.data(), &three, &dzero, o.data(), &three); return 0.0; }, 0.0},
      {"dgemm k=0 beta=1", [&](UM_context* c, Vec& o) { cdgemm(c, 1, 1, &three, &three, &zero, &done, in.data(), &three, in.data(), &one, &done, o.data(), &three); return 0.0; }, 0.0},
      {"dtrmm n=0", [&](UM_context* c, Vec& o) { cdtrmm(c, 1, 1, 1, 2, &three, &zero, &done, in.data(), &three, o.data(), &three); return 0.0; }, 0.0},
      {"dtrsm m=0", [&](UM_context* c, Vec& o) { cdtrsm(c, 1, 1, 1, 2, &zero, &three, &done, in.data(), &one, o.data(), &one); return 0.0; }, 0.0},
      {"dsyrk alpha=0 beta=1", [&](UM_context* c, Vec& o) { cdsyrk(c, 1, 1, &three, &three, &dzero, in.data(), &three, &done, o.data(), &three); return 0.0; }, 0.0},
  };
  for (const auto& qc : cases) {
    SCOPED_TRACE(qc.name);
    Vec out(16);
    // Puts NaN at positions 0, 3, 6, 9, 12 and 15 and distinct finite values between them, such as
    // 1.5 and 2.5 at positions 1 and 2. As position 0 is NaN, a sum or norm that reads the first
    // entry cannot return the expected 0.0.
    for (size_t i = 0; i < out.size(); ++i) out[i] = (i % 3 == 0) ? nan : 0.5 + double(i);
    const Vec before = out;
    // Read anew for each row, so the check is on this call's change and one failing row does not
    // make the later ones fail too.
    const int32_t counted = dc.ctx->blasCallCounts;
    // Plain equality is intended: a NaN that leaks into the result compares unequal to any
    // expected value.
    EXPECT_EQ(qc.call(dc, out), qc.result);
    EXPECT_TRUE(sameBits(out, before));
    EXPECT_EQ(dc.ctx->blasCallCounts, counted);
  }
  EXPECT_EQ(dc.cap.text, "");
  // The timer is a running total, so one exact comparison with zero after the loop covers all the
  // rows.
  EXPECT_EQ(dc.ctx->timers->wallTotal[ULM_BLAS_TIMER], 0.0f);
}

// The message is the complete expected text, newline included. Its number is the 1-based position
// of the bad parameter in the BLAS argument list, for example 6 for lda in dgemv.
struct BadCase {
  const char* name;
  std::function<void(UM_context*, Vec&)> call;
  const char* message;
};

// A rejected call must do two things: print exactly one message naming the routine and the
// parameter position, and write nothing to its output.
TEST_P(BlasBackends, BadParametersWarnAndLeaveOutputsUntouched) {
  DenseContext dc(GetParam());
  const Vec in(64, 0.25);
  // The valid sizes are 3, 3 and 2, so a leading dimension of 2 is too short wherever 3 rows are
  // stored, while 5 is long enough throughout. In the dgemm ldb row, transb 2 makes B hold n = 3
  // rows, so 2 is rejected; with transb 1 it would hold k = 2 rows and 2 would be legal.
  const int m = 3, n = 3, k = 2, one = 1, zero = 0, neg = -1, two = 2, big = 5;
  // Neither value is 0 or 1, so no row can slip out through the alpha = 0, beta = 1 early return
  // before its parameter is checked.
  const double alpha = 1.5, beta = 0.5;
  // A row breaks one parameter and keeps the others legal, which makes the reported number
  // unambiguous. The row-wise wrapper reports under the name dgemv and with dgemv's numbering: its
  // lda is the fifth argument after the context, yet 6 is expected. It also refuses transpose code
  // 3, which cdgemv itself accepts, as the incy=0 row shows by getting as far as parameter 11.
  const BadCase cases[] = {
      {"dgemv trans", [&](UM_context* c, Vec& o) { cdgemv(c, 7, &m, &n, &alpha, in.data(), &m, in.data(), &one, &beta, o.data(), &one); }, "WARNING:  Bad parameter for dgemv: 1\n"},
      {"dgemv m<0", [&](UM_context* c, Vec& o) { cdgemv(c, 1, &neg, &n, &alpha, in.data(), &m, in.data(), &one, &beta, o.data(), &one); }, "WARNING:  Bad parameter for dgemv: 2\n"},
      {"dgemv n<0", [&](UM_context* c, Vec& o) { cdgemv(c, 1, &m, &neg, &alpha, in.data(), &m, in.data(), &one, &beta, o.data(), &one); }, "WARNING:  Bad parameter for dgemv: 3\n"},
      {"dgemv lda<m", [&](UM_context* c, Vec& o) { cdgemv(c, 1, &m, &n, &alpha, in.data(), &two, in.data(), &one, &beta, o.data(), &one); }, "WARNING:  Bad parameter for dgemv: 6\n"},
      {"dgemv incx=0", [&](UM_context* c, Vec& o) { cdgemv(c, 2, &m, &n, &alpha, in.data(), &m, in.data(), &zero, &beta, o.data(), &one); }, "WARNING:  Bad parameter for dgemv: 8\n"},
      {"dgemv incy=0", [&](UM_context* c, Vec& o) { cdgemv(c, 3, &m, &n, &alpha, in.data(), &m, in.data(), &one, &beta, o.data(), &zero); }, "WARNING:  Bad parameter for dgemv: 11\n"},
      {"dgemv_rowwise trans 3", [&](UM_context* c, Vec& o) { cdgemv_rowwise(c, 3, 3, 3, in.data(), 3, alpha, beta, 3, in.data(), 1, o.data(), 1); }, "WARNING:  Bad parameter for dgemv: 1\n"},
      {"dgemv_rowwise checked lda", [&](UM_context* c, Vec& o) { cdgemv_rowwise(c, 1, 3, 3, in.data(), 2, alpha, beta, 3, in.data(), 1, o.data(), 1); }, "WARNING:  Bad parameter for dgemv: 6\n"},
      {"dtpsv uplo", [&](UM_context* c, Vec& o) { cdtpsv(c, 3, 1, 2, &n, in.data(), o.data(), &one); }, "WARNING:  Bad parameter for dtpsv: 1\n"},
      {"dtpsv trans", [&](UM_context* c, Vec& o) { cdtpsv(c, 1, 0, 2, &n, in.data(), o.data(), &one); }, "WARNING:  Bad parameter for dtpsv: 2\n"},
      {"dtpsv diag", [&](UM_context* c, Vec& o) { cdtpsv(c, 1, 1, 5, &n, in.data(), o.data(), &one); }, "WARNING:  Bad parameter for dtpsv: 3\n"},
      {"dtpsv n<0", [&](UM_context* c, Vec& o) { cdtpsv(c, 1, 1, 2, &neg, in.data(), o.data(), &one); }, "WARNING:  Bad parameter for dtpsv: 4\n"},
      {"dtpsv incx=0", [&](UM_context* c, Vec& o) { cdtpsv(c, 2, 2, 1, &n, in.data(), o.data(), &zero); }, "WARNING:  Bad parameter for dtpsv: 7\n"},
      {"dtrmv lda<n", [&](UM_context* c, Vec& o) { cdtrmv(c, 1, 1, 2, &n, in.data(), &two, o.data(), &one); }, "WARNING:  Bad parameter for dtrmv: 6\n"},
      {"dtrmv incx=0", [&](UM_context* c, Vec& o) { cdtrmv(c, 2, 3, 2, &n, in.data(), &n, o.data(), &zero); }, "WARNING:  Bad parameter for dtrmv: 8\n"},
      {"dger m<0", [&](UM_context* c, Vec& o) { cdger(c, &neg, &n, &alpha, in.data(), &one, in.data(), &one, o.data(), &m); }, "WARNING:  Bad parameter for dger: 1\n"},
      {"dger incy=0", [&](UM_context* c, Vec& o) { cdger(c, &m, &n, &alpha, in.data(), &one, in.data(), &zero, o.data(), &m); }, "WARNING:  Bad parameter for dger: 7\n"},
      {"dger lda<m", [&](UM_context* c, Vec& o) { cdger(c, &m, &n, &alpha, in.data(), &one, in.data(), &one, o.data(), &two); }, "WARNING:  Bad parameter for dger: 9\n"},
      {"dspmv uplo", [&](UM_context* c, Vec& o) { cdspmv(c, 0, &n, &alpha, in.data(), in.data(), &one, &beta, o.data(), &one); }, "WARNING:  Bad parameter for dspmv: 1\n"},
      {"dspmv incy=0", [&](UM_context* c, Vec& o) { cdspmv(c, 1, &n, &alpha, in.data(), in.data(), &one, &beta, o.data(), &zero); }, "WARNING:  Bad parameter for dspmv: 9\n"},
      {"dsbmv k<0", [&](UM_context* c, Vec& o) { cdsbmv(c, 1, &n, &neg, &alpha, in.data(), &one, in.data(), &one, &beta, o.data(), &one); }, "WARNING:  Bad parameter for dsbmv: 3\n"},
      {"dsbmv lda<k+1", [&](UM_context* c, Vec& o) { cdsbmv(c, 2, &n, &k, &alpha, in.data(), &two, in.data(), &one, &beta, o.data(), &one); }, "WARNING:  Bad parameter for dsbmv: 6\n"},
      {"dgemm transa 3", [&](UM_context* c, Vec& o) { cdgemm(c, 3, 1, &m, &n, &k, &alpha, in.data(), &big, in.data(), &big, &beta, o.data(), &m); }, "WARNING:  Bad parameter for dgemm: 1\n"},
      {"dgemm transb", [&](UM_context* c, Vec& o) { cdgemm(c, 1, 0, &m, &n, &k, &alpha, in.data(), &big, in.data(), &big, &beta, o.data(), &m); }, "WARNING:  Bad parameter for dgemm: 2\n"},
      {"dgemm k<0", [&](UM_context* c, Vec& o) { cdgemm(c, 1, 1, &m, &n, &neg, &alpha, in.data(), &big, in.data(), &big, &beta, o.data(), &m); }, "WARNING:  Bad parameter for dgemm: 5\n"},
      {"dgemm lda", [&](UM_context* c, Vec& o) { cdgemm(c, 1, 1, &m, &n, &k, &alpha, in.data(), &two, in.data(), &big, &beta, o.data(), &m); }, "WARNING:  Bad parameter for dgemm: 8\n"},
      {"dgemm ldb", [&](UM_context* c, Vec& o) { cdgemm(c, 1, 2, &m, &n, &k, &alpha, in.data(), &big, in.data(), &two, &beta, o.data(), &m); }, "WARNING:  Bad parameter for dgemm: 10\n"},
      {"dgemm ldc", [&](UM_context* c, Vec& o) { cdgemm(c, 2, 1, &m, &n, &k, &alpha, in.data(), &big, in.data(), &big, &beta, o.data(), &two); }, "WARNING:  Bad parameter for dgemm: 13\n"},
      {"dtrmm side", [&](UM_context* c, Vec& o) { cdtrmm(c, 3, 1, 1, 2, &m, &n, &alpha, in.data(), &m, o.data(), &m); }, "WARNING:  Bad parameter for dtrmm: 1\n"},
      {"dtrmm diag", [&](UM_context* c, Vec& o) { cdtrmm(c, 1, 1, 1, 0, &m, &n, &alpha, in.data(), &m, o.data(), &m); }, "WARNING:  Bad parameter for dtrmm: 4\n"},
      {"dtrmm ldb", [&](UM_context* c, Vec& o) { cdtrmm(c, 2, 2, 3, 1, &m, &n, &alpha, in.data(), &n, o.data(), &two); }, "WARNING:  Bad parameter for dtrmm: 11\n"},
      {"dtrsm uplo", [&](UM_context* c, Vec& o) { cdtrsm(c, 1, 0, 1, 2, &m, &n, &alpha, in.data(), &m, o.data(), &m); }, "WARNING:  Bad parameter for dtrsm: 2\n"},
      {"dtrsm trans", [&](UM_context* c, Vec& o) { cdtrsm(c, 1, 1, 4, 2, &m, &n, &alpha, in.data(), &m, o.data(), &m); }, "WARNING:  Bad parameter for dtrsm: 3\n"},
      {"dtrsm lda", [&](UM_context* c, Vec& o) { cdtrsm(c, 1, 1, 1, 2, &m, &n, &alpha, in.data(), &two, o.data(), &m); }, "WARNING:  Bad parameter for dtrsm: 9\n"},
      {"dsyrk trans", [&](UM_context* c, Vec& o) { cdsyrk(c, 1, 4, &n, &k, &alpha, in.data(), &n, &beta, o.data(), &n); }, "WARNING:  Bad parameter for dsyrk: 2\n"},
      {"dsyrk lda", [&](UM_context* c, Vec& o) { cdsyrk(c, 1, 1, &n, &k, &alpha, in.data(), &two, &beta, o.data(), &n); }, "WARNING:  Bad parameter for dsyrk: 7\n"},
      {"dsyrk ldc", [&](UM_context* c, Vec& o) { cdsyrk(c, 2, 2, &n, &k, &alpha, in.data(), &k, &beta, o.data(), &two); }, "WARNING:  Bad parameter for dsyrk: 10\n"},
  };
  for (const auto& bc : cases) {
    SCOPED_TRACE(bc.name);
    Vec out(32);
    for (size_t i = 0; i < out.size(); ++i) out[i] = 1.0 + 0.125 * double(i);
    const Vec before = out;
    // Without this, text left by the previous row could mix with this row's message or hide that
    // the call printed nothing.
    dc.cap.text.clear();
    bc.call(dc, out);
    EXPECT_EQ(dc.cap.text, bc.message);
    EXPECT_TRUE(sameBits(out, before));
  }
}

// Scales n entries in pieces of at most chunk entries. Expected splits are 4+4+4 for 12 by 4,
// 5+5+3 for 13 by 5 and 3+3+3+1 for 10 by 3. Between pieces the pointer has to advance by chunk
// times incx, which is 9 positions in the strided row.
TEST(BlasVendorChunks, LongScalingRunsInPiecesWithoutTruncation) {
  // A small piece size stands in for the 32-bit limit of the vendor library.
  const struct {
    const char* name;
    // Counts the entries to scale, not the length of the array, which is n times incx.
    nnzint n;
    int incx;
    nnzint chunk;
  } cases[] = {{"exact pieces", 12, 1, 4}, {"remainder", 13, 1, 5}, {"strided", 10, 3, 3},
               {"one piece", 7, 2, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Includes the gap after the last scaled entry: with n = 10 and stride 3 there are 30
    // positions, the last scaled one is 27, and 28 and 29 would reveal a write beyond it.
    Vec x(static_cast<size_t>(c.n * c.incx), 1.0);
    blasVendorDscalChunked(c.n, -2.0, x.data(), c.incx, c.chunk);
    for (size_t i = 0; i < x.size(); ++i) {
      // The factor -2 on a start value of 1 tells the possible errors apart: an entry missed at a
      // piece boundary stays 1, and one scaled twice becomes 4. Positions between strides must
      // still be 1.
      EXPECT_EQ(x[i], i % c.incx == 0 ? -2.0 : 1.0) << "position " << i;
    }
  }
}

}  // namespace
