// Analyses of the symmetric indefinite layer while operator new fails (this
// program replaces it, failing_new.cpp): a failure on the way, in an ordering
// taken from a donor or in one of two orderings weighed, is reported as out
// of memory, never hidden behind an analysis done another way.
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "api/failing_new.h"
#include "core/context.h"
#include "linalg/sparse_test_helpers.h"
#include "linalg/symindef_solver.h"
#include "ulmora.h"

namespace {

// [H A^T; A 0]: H a 6 x 6 grid Laplacian, A ten sparse rows.
Sym kkt() {
  const int g = 6, nx = g * g, m = 10;
  Sym s(nx + m);
  for (int i = 0; i < g; ++i)
    for (int j = 0; j < g; ++j) {
      const int k = i * g + j;
      s.set(k, k, 4.5);
      if (j + 1 < g) s.set(k, k + 1, -1.0);
      if (i + 1 < g) s.set(k, k + g, -1.0);
    }
  for (int r = 0; r < m; ++r) {
    s.set(nx + r, (r * 7) % nx, 2.0);
    s.set(nx + r, (r * 11 + 3) % nx, 0.5);
  }
  return s;
}

SymIndefPattern patternOf(const Sym& a) {
  SymIndefPattern p{};
  p.n = a.t.n;
  p.nnz = a.t.nnz();
  p.rows = a.t.r.data();
  p.cols = a.t.c.data();
  return p;
}

}  // namespace

TEST(SymIndefOutOfMemory, EveryFailedAllocationOfAnAnalysisIsReported) {
  UM_context* ctx = ULM_new();
  ASSERT_NE(ctx, nullptr);
  const Sym a = kkt();
  const SymIndefPattern p = patternOf(a);
  SymIndefControl c;
  symindefDefaultControl(&c, 7);
  c.backend = SYMINDEF_BACKEND_LDLT;
  c.ordering = SYMINDEF_ORDERING_AMD;
  SymIndefSolver* donor = symindefConstruct(ctx, &c);
  ASSERT_EQ(symindefAnalyse(ctx, donor, &p), SYMINDEF_OK);

  struct Way {
    const char* name;
    int ordering;
    bool fromDonor;
  };
  for (const Way& way : {Way{"ordering of a donor", SYMINDEF_ORDERING_AMD, true},
                         Way{"both orderings weighed", SYMINDEF_ORDERING_BEST, false}}) {
    SCOPED_TRACE(way.name);
    bool completed = false;
    for (int k = 1; k <= 100000 && !completed; ++k) {
      SCOPED_TRACE("allocation " + std::to_string(k));
      SymIndefControl wc = c;
      wc.ordering = way.ordering;
      SymIndefSolver* s = symindefConstruct(ctx, &wc);
      if (way.fromDonor) s->orderingDonor = donor;
      int status = SYMINDEF_OK;
      bool threw = false;
      failing_new::arm(k);
      try {
        status = symindefAnalyse(ctx, s, &p);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      failing_new::arm(0);
      if (failing_new::fired()) {
        EXPECT_TRUE(threw || status == SYMINDEF_ERR_MEMORY) << "status " << status;
      } else {
        EXPECT_EQ(status, SYMINDEF_OK);
        if (way.fromDonor) {
          EXPECT_EQ(s->orderingsShared, 1);
        }
        completed = true;
      }
      symindefDestruct(&s);
      if (::testing::Test::HasFailure()) break;
    }
    EXPECT_TRUE(completed);
  }
  symindefDestruct(&donor);
  EXPECT_EQ(ULM_free(&ctx), 0);
}
