// Settings and result reading of the active-set systems' factorisations.
#include "activeset/as_linsolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "activeset/activeset_state.h"
#include "core/fatal.h"
#include "linalg/solver_kit.h"
#include "ulmora.h"

namespace {

// The raised tolerances are compared exactly, as 2^-52 is a power of two. One context serves all
// cases, since the tolerance is set anew in each.
TEST(ActiveSetLinsolver, PivotToleranceByKit) {
  UM_context* ctx = ULM_new();
  struct Case {
    const char* name;
    int code;
    double pivottol, want;
  } cases[] = {
      {"MA27, tiny tolerance raised to eps", SOLVER_KIT_MA27, 1e-20, std::ldexp(1.0, -52)},
      {"internal, tiny tolerance raised to eps", SOLVER_KIT_INTERNAL, 0.0, std::ldexp(1.0, -52)},
      {"MA27, tolerance kept", SOLVER_KIT_MA27, 0.1, 0.1},
      {"MA57, tolerance as given", SOLVER_KIT_MA57, 1e-20, 1e-20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctx->linsolver_pivottol = c.pivottol;
    ctx->pclass.isLP = 1;  // an LP does not switch pivoting off here
    // Zeroed for each case, so a tolerance the call failed to set would show up as 0, which no
    // case expects.
    SymIndefControl control{};
    activeSetLinsolverControl(ctx, c.code, &control);
    EXPECT_EQ(control.pivotTol, c.want);
    EXPECT_EQ(control.pivotControl, SYMINDEF_PIVOTING_ON);
  }
  ULM_free(&ctx);
}

// One record per system; the singular flag and the inertia of small
// matrices given by their upper triangles (1-based coordinates).
TEST(ActiveSetLinsolver, SingularFlagAndInertia) {
  struct Case {
    const char* name;
    int n;
    std::vector<int32_t> rows, cols;
    std::vector<double> vals;
    // For singular cases negEig is a filler and is not compared.
    int singular, negEig;
  } cases[] = {
      {"indefinite 2x2", 2, {1, 2}, {1, 2}, {1.0, -1.0}, 0, 1},
      {"saddle point [[2,1],[1,0]]", 2, {1, 1}, {1, 2}, {2.0, 1.0}, 0, 1},
      {"rank one [[1,1],[1,1]]", 2, {1, 1, 2}, {1, 2, 2}, {1.0, 1.0, 1.0}, 1, 0},
      {"augmented, one working row", 3, {1, 2, 1, 2}, {1, 2, 3, 3}, {1.0, 1.0, 1.0, 1.0}, 0, 1},
      {"augmented, two identical working rows", 4, {1, 2, 1, 2, 1, 2}, {1, 2, 3, 3, 4, 4},
       {1.0, 1.0, 1.0, 1.0, 1.0, 1.0}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UM_context* ctx = ULM_new();
    ctx->outlev = 0;
    ctx->pre_n = c.n;
    ActiveSetState* as = activeSetDims(ctx);
    as->actLinsolver = SOLVER_KIT_MA27;
    SymIndefSolver* aug = activeSetLinsolver(ctx, AS_SYSTEM_AUG);
    // Asking again for the same system must return the same record, while the KKT system has its
    // own, so factorising one does not replace the other.
    EXPECT_EQ(activeSetLinsolver(ctx, AS_SYSTEM_AUG), aug);
    EXPECT_NE(activeSetLinsolver(ctx, AS_SYSTEM_KKT), aug);
    // The pattern only points into the case's vectors, which must outlive its use. Values are
    // passed later in the same order as these coordinates.
    SymIndefPattern p{};
    p.n = c.n;
    p.nnz = static_cast<int64_t>(c.rows.size());
    p.base = 1;
    p.rows = c.rows.data();
    p.cols = c.cols.data();
    // The analysis of the pattern comes before the factorisation that uses it. Only a negative
    // result counts as failure: the rank-one matrix must pass here and be reported through the
    // singular flag.
    const int rc = ulm_call_unlocked(ctx, [&] {
      symindefAnalyse(ctx, aug, &p);
      return symindefFactorise(ctx, aug, c.vals.data()) < 0 ? -1 : 0;
    });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(activeSetFactorSingular(aug), c.singular);
    // The one-row augmented matrix has eigenvalues 2, 1 and -1, hence one negative.
    if (!c.singular) {
      EXPECT_EQ(activeSetNegEig(aug), c.negEig);
    }
    ULM_free(&ctx);
  }
}

}  // namespace
