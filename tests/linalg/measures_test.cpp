// Feasibility, stationarity and complementarity measures, the multiplier
// sign rules and the best-point store, on hand-computed cases.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/alloc.h"
#include "core/context.h"
#include "linalg/measures.h"
#include "ulmora.h"
#include "support/tolerance.h"

namespace {

constexpr double kInf = 1e20;

// Owns one context for the length of a test. It must not be copied, since both copies would free
// the same pointer.
struct Ctx {
  UM_context* ctx = ULM_new();
  ~Ctx() { ULM_free(&ctx); }
};

TEST(Measures, FeasibilityErrors) {
  Ctx c;
  // c = 5 with no lower bound and U = 3; x = -1 with L = 0 and no upper
  // bound. Bounds of exactly +-1e20 are infinite.
  const double x[] = {-1.0};
  const double xLo[] = {0.0};
  const double xUp[] = {kInf};
  const double con[] = {5.0};
  const double cLo[] = {-kInf};
  const double cUp[] = {3.0};
  double varErr = -1, conErr = -1;
  // The variable misses its lower bound by 0 - (-1) = 1 and the constraint its upper bound by 5 -
  // 3 = 2. getFeaserr returns the larger, 2, and getFeaserr1 the sum, 3.
  EXPECT_EQ(getFeaserr(c.ctx, 1, 1, x, xLo, xUp, con, cLo, cUp, &varErr, &conErr), 2.0);
  EXPECT_EQ(varErr, 1.0);
  EXPECT_EQ(conErr, 2.0);
  EXPECT_EQ(getFeaserr1(c.ctx, 1, 1, x, xLo, xUp, con, cLo, cUp, &varErr, &conErr), 3.0);

  // An equality counts both ways; satisfied bounds count nothing.
  const double eqLo[] = {1.0}, eqUp[] = {1.0}, low[] = {0.25};
  // With no variables their arrays may be null. The value 0.25 is 0.75 below the equality's 1.0.
  EXPECT_EQ(getFeaserr(c.ctx, 0, 1, nullptr, nullptr, nullptr, low, eqLo, eqUp, &varErr, &conErr), 0.75);
  const double inside[] = {0.5};
  const double zero[] = {0.0}, one[] = {1.0};
  EXPECT_EQ(getFeaserr(c.ctx, 1, 0, inside, zero, one, nullptr, nullptr, nullptr, &varErr, &conErr), 0.0);
}

TEST(Measures, FeasibilityTestWithItemTolerances) {
  Ctx c;
  const double x[] = {0.0};
  const double lo[] = {-kInf}, up[] = {kInf};
  // The constraint exceeds its upper bound by 0.05, which is also the error passed in by the first
  // two calls.
  const double con[] = {1.05};
  const double cLo[] = {-kInf}, cUp[] = {1.0};
  // Without per-item tolerances only the error is compared.
  EXPECT_EQ(isFeasible(c.ctx, 1, 1, x, lo, up, 0.05, 0.1, con, cLo, cUp), 1);
  EXPECT_EQ(isFeasible(c.ctx, 1, 1, x, lo, up, 0.05, 0.01, con, cLo, cUp), 0);

  // Once item tolerances are set, the passed error no longer decides: 99.0 is accepted because the
  // recomputed 0.05 is within 0.1, and 0.0 is refused because 0.05 exceeds 0.01.
  c.ctx->modelHdr.feasTolsSet = 1;
  ulm_malloc_double(c.ctx, &c.ctx->cFeasTols, 1);
  c.ctx->cFeasTols[0] = 0.0;  // no own tolerance: the global one applies
  EXPECT_EQ(isFeasible(c.ctx, 1, 1, x, lo, up, 99.0, 0.1, con, cLo, cUp), 1);
  EXPECT_EQ(isFeasible(c.ctx, 1, 1, x, lo, up, 0.0, 0.01, con, cLo, cUp), 0);
  // An item's own tolerance replaces the global one, so 0.05 passes under 0.2 although the global
  // tolerance is 0.01.
  c.ctx->cFeasTols[0] = 0.2;
  EXPECT_EQ(isFeasible(c.ctx, 1, 1, x, lo, up, 0.0, 0.01, con, cLo, cUp), 1);

  // Without an own tolerance the result is feastol times the error scale, capped by feastolabs:
  // 1e-6 * 10 = 1e-5, while 1e-6 * 1e6 = 1 is cut to 1e-3.
  c.ctx->feastolabs = 1e-3;
  c.ctx->feastol = 1e-6;
  c.ctx->run.feasErrorScale = 10.0;
  c.ctx->cFeasTols[0] = 0.0;
  EXPECT_DOUBLE_EQ(getConFeasTol(c.ctx, 0), 1e-5);
  c.ctx->run.feasErrorScale = 1e6;
  EXPECT_DOUBLE_EQ(getConFeasTol(c.ctx, 0), 1e-3);
  // The own tolerance is returned as it is, neither scaled nor capped: 0.2 is far above
  // feastolabs.
  c.ctx->cFeasTols[0] = 0.2;
  EXPECT_EQ(getConFeasTol(c.ctx, 0), 0.2);
}

TEST(Measures, ComplementarityError) {
  Ctx c;
  // A negative multiplier belongs to the lower bound and a positive one to the upper. With d the
  // distance to that bound, the expected error is the smallest of |lambda|, d and |lambda| d: 0.5
  // at d = 2 gives 0.5, 0.5 at d = 0.1 gives 0.05, and 3 at d = 0.1 gives 0.1. A missing bound
  // counts as infinitely far, which leaves |lambda|.
  struct Case {
    const char* name;
    double v, lo, up, lambda, expected;
  } cases[] = {
      {"lower bound at distance 2", 2.0, 0.0, kInf, -0.5, 0.5},
      {"lower bound at distance 0.1", 0.1, 0.0, kInf, -0.5, 0.05},
      {"sign of a missing bound", 0.0, 0.0, kInf, 0.5, 0.5},
      {"ranged: multiplier of the nearer bound", 0.9, 0.0, 1.0, 3.0, 0.1},
      {"ranged: multiplier of the far bound", 0.0, 0.0, 1.0, 3.0, 1.0},
      {"ranged: lower side", 0.9, 0.0, 1.0, -0.5, 0.45},
      {"ranged: far bound, lower side", 0.9, 0.0, 1.0, -3.0, 0.9},
      {"upper bound only", -4.0, -kInf, 0.0, 0.01, 0.01},
      {"free", 3.0, -kInf, kInf, 7.0, 0.0},
      {"equality skipped", 3.0, 1.0, 1.0, 7.0, 0.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Kind 4 marks an equality and is skipped. The other cases pass 0 even where bounds are
    // finite, so their results must come from the bounds themselves.
    const int kind = k.lo == k.up ? 4 : 0;
    const double lambda[] = {k.lambda};
    const double got =
        getCompError(c.ctx, 0, 1, 0, lambda, nullptr, nullptr, nullptr, &kind, &k.lo, &k.up, &k.v, nullptr);
    EXPECT_PRED_FORMAT4(isNear, got, k.expected, 1e-15, 0.0);
  }
}

TEST(Measures, DualFeasibility) {
  Ctx c;
  // f grad (1, 1); c0 = x0 + 2 x1 with multiplier 0.5; bound multipliers
  // (0, -1): gradient (1.5, 1).
  const int jacCon[] = {0, 0};
  const int jacVar[] = {0, 1};
  const double jac[] = {1.0, 2.0};
  const double g[] = {1.0, 1.0};
  // Constraint multipliers come first, then those of the variable bounds. Component 0 is 1 + 0.5*1
  // + 0 = 1.5 and component 1 is 1 + 0.5*2 - 1 = 1; the result is the largest magnitude, and work
  // receives the components.
  const double lambda[] = {0.5, 0.0, -1.0};
  double work[2];
  EXPECT_EQ(getDualFeas(c.ctx, 2, 1, 2, jacCon, jacVar, jac, g, lambda, nullptr, work), 1.5);
  EXPECT_EQ(work[0], 1.5);
  EXPECT_EQ(work[1], 1.0);
}

TEST(Measures, OptimalityErrorAdjustsBoundMultipliers) {
  Ctx c;
  // For a bounded variable at distance d from its bound, the adjusted multiplier is -h / (1 + d):
  // with h = 2 that is -2 at d = 0, -2/1.5 at d = 0.5 and -0.5 at d = 3. It becomes 0 if the sign
  // does not fit the bound. The dual error is what remains of |h + lambda|. Maximising swaps the
  // signs.
  struct Case {
    const char* name;
    int maximise, kind;
    double x, lo, up, h, lambda;
    double lambdaAfter, dual;
  } cases[] = {
      {"lower, multiplier too large", 0, 1, 0.0, 0.0, kInf, 2.0, -5.0, -2.0, 0.0},
      {"lower, wrong side", 0, 1, 0.0, 0.0, kInf, -2.0, -1.0, 0.0, 2.0},
      {"lower, far from the bound", 0, 1, 3.0, 0.0, kInf, 2.0, -0.5, -0.5, 1.5},
      {"lower, at the bound", 0, 1, 0.0, 0.0, kInf, 2.0, -0.5, -2.0, 0.0},
      {"lower, damped", 0, 1, 0.5, 0.0, kInf, 2.0, -0.6, -2.0 / 1.5, 2.0 - 2.0 / 1.5},
      {"upper, absorbed", 0, 2, 1.0, -kInf, 1.0, -3.0, 4.0, 3.0, 0.0},
      {"maximise, lower", 1, 1, 0.0, 0.0, kInf, -2.0, 5.0, 2.0, 0.0},
      {"free keeps its multiplier", 0, 0, 0.0, -kInf, kInf, 2.0, 1.0, 1.0, 3.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const double g[] = {k.h};
    double lambda[] = {k.lambda};
    double work[1];
    double dual = -1, comp = -1;
    const double err = getOpterr(c.ctx, k.maximise, 1, 0, 0, lambda, nullptr, nullptr, nullptr, g, nullptr, nullptr,
                                 nullptr, &k.kind, &k.lo, &k.up, &k.x, nullptr, work, &dual, &comp);
    EXPECT_PRED_FORMAT4(isNear, lambda[0], k.lambdaAfter, 1e-15, 0.0);
    EXPECT_PRED_FORMAT4(isNear, dual, k.dual, 1e-15, 0.0);
    // The complementarity part has no hand value here; the check is that the result is the larger
    // of the two parts.
    EXPECT_EQ(err, std::max(dual, comp));
  }
}

TEST(Measures, SignProjection) {
  Ctx c;
  struct Case {
    const char* name;
    int kind;
    // A lower bound admits multipliers up to 0 and an upper bound those from 0. A ranged item
    // follows its nearer bound, so 3 survives at 0.9 but not at the midpoint, and an equality
    // keeps either sign.
    double v, lo, up, lambda, expected;
  } cases[] = {
      {"free", 0, 0.0, -kInf, kInf, 3.0, 0.0},
      {"lower", 1, 0.0, 0.0, kInf, 3.0, 0.0},
      {"upper", 2, 0.0, -kInf, 0.0, -3.0, 0.0},
      {"ranged halfway", 3, 0.5, 0.0, 1.0, 3.0, 0.0},
      {"ranged near upper", 3, 0.9, 0.0, 1.0, 3.0, 3.0},
      {"equality", 4, 1.0, 1.0, 1.0, -3.0, -3.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The same rule for a constraint and a variable.
    double lambda[] = {k.lambda, k.lambda};
    // The multipliers are projected in place.
    checkLambdaSign(c.ctx, 1, &k.kind, &k.lo, &k.up, &k.v, 1, &k.kind, &k.lo, &k.up, &k.v, lambda);
    EXPECT_EQ(lambda[0], k.expected);
    EXPECT_EQ(lambda[1], k.expected);
  }
}

TEST(Measures, WrongSignCount) {
  Ctx c;
  c.ctx->feastol = 1e-6;
  const int lower = 1;
  const double x = 0.0, lo = 0.0, up = kInf;
  // At a lower bound a positive multiplier is wrong when minimising and a negative one when
  // maximising. It counts only beyond feastol: 1e-3 does, 1e-7 does not.
  struct Case {
    int maximise;
    double lambda;
    int count;
  } cases[] = {{0, 1e-3, 1}, {0, 1e-7, 0}, {0, -1.0, 0}, {1, -1e-3, 1}, {1, 1e-3, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.lambda);
    EXPECT_EQ(getNbViolatedDualsSigns(c.ctx, k.maximise, 1, 0, &k.lambda, nullptr, nullptr, nullptr, &lower, &lo, &up,
                                      &x, nullptr),
              k.count);
  }
  // A narrow ranged item lies at both bounds; the sign decides which counts.
  const int ranged = 3;
  // Both bounds are 1e-6 away, which equals feastol. A multiplier of 1 suits the upper bound but
  // has the wrong sign for the lower one, and it is counted.
  const double tlo = 0.0, tup = 2e-6, mid = 1e-6, big = 1.0;
  EXPECT_EQ(getNbViolatedDualsSigns(c.ctx, 0, 1, 0, &big, nullptr, nullptr, nullptr, &ranged, &tlo, &tup, &mid, nullptr),
            1);
}

TEST(Measures, BestPointStore) {
  Ctx c;
  // No model is loaded, so the sizes are set by hand and must match the arrays: n = 2 for x, m + n
  // = 3 for the multipliers and 1 for the Jacobian.
  c.ctx->n = 2;
  c.ctx->m = 1;
  c.ctx->app_nnzJ = 1;
  ulm_malloc_double(c.ctx, &c.ctx->bestX, 2);
  ulm_malloc_double(c.ctx, &c.ctx->bestLambda, 3);
  ulm_malloc_double(c.ctx, &c.ctx->bestJac, 1);
  const double x[] = {1.0, 2.0};
  const double lambda[] = {3.0, 4.0, 5.0};
  const double jac[] = {6.0};
  storeBestSolution(c.ctx, x, lambda, nullptr, nullptr, jac, 0.1, 0.2, 7.0);
  double feas = 0, opt = 0, obj = 0;
  double xo[2] = {0, 0};
  // Null array arguments are skipped, so the three scalars can be read back alone.
  restoreBestSolution(c.ctx, &feas, &opt, &obj, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(feas, 0.1);
  EXPECT_EQ(opt, 0.2);
  EXPECT_EQ(obj, 7.0);
  restoreBestSolution(c.ctx, &feas, &opt, &obj, xo, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(xo[1], 2.0);
}

}  // namespace
