// The linear-solver kit traits: hybrid resolution, the layer settings each
// kit gets from the options, and the facts handed to the lower layers.
#include "linalg/solver_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/context.h"
#include "linalg/symindef_solver.h"
#include "ulmora.h"

namespace {

constexpr double kEps = 2.220446049250313e-16;

TEST(SolverKit, HybridResolvesBySystemSize) {
  EXPECT_EQ(solverKitForAugmented(SOLVER_KIT_HYBRID, 9999), SOLVER_KIT_MA27);
  EXPECT_EQ(solverKitForAugmented(SOLVER_KIT_HYBRID, 10000), SOLVER_KIT_MA57);
  EXPECT_EQ(solverKitForKkt(SOLVER_KIT_HYBRID), SOLVER_KIT_MA57);
  for (int kit : {SOLVER_KIT_CALLBACK, SOLVER_KIT_QR, SOLVER_KIT_MA27, SOLVER_KIT_PARDISO, SOLVER_KIT_MA86}) {
    SCOPED_TRACE(kit);
    EXPECT_EQ(solverKitForAugmented(kit, 5), kit);
    EXPECT_EQ(solverKitForKkt(kit), kit);
  }
}

TEST(SolverKit, LayerSettingsFollowTheOptions) {
  struct Case {
    const char* name;
    int kit;
    int isLP;
    double pivottol;
    int ordering;
    int inexact;
    double pivotTol;  // expected
    int scaling;
    int orderingSet;
    int pivotControl;
    int refineSteps;
    int inexactSet;
    int backend;
  };
  const Case cases[] = {
      {"MA27 keeps a pivot tolerance and no scaling", SOLVER_KIT_MA27, 0, 0.0, -1, 0, kEps, 0, SYMINDEF_ORDERING_AUTO,
       SYMINDEF_PIVOTING_ON, 0, 0, SYMINDEF_BACKEND_LDLT},
      {"MA57 on an LP starts without pivoting", SOLVER_KIT_MA57, 1, 1e-6, -1, 0, 1e-6, 1, SYMINDEF_ORDERING_AUTO,
       SYMINDEF_PIVOTING_OFF_START, 0, 0, SYMINDEF_BACKEND_LDLT},
      {"MA57 on a nonlinear problem pivots", SOLVER_KIT_MA57, 0, 1e-6, -1, 0, 1e-6, 1, SYMINDEF_ORDERING_AUTO,
       SYMINDEF_PIVOTING_ON, 0, 0, SYMINDEF_BACKEND_LDLT},
      {"PARDISO inexact drops refinement", SOLVER_KIT_PARDISO, 0, 1e-6, 1, 1, 1e-8, 1, SYMINDEF_ORDERING_AMD,
       SYMINDEF_PIVOTING_ON, 0, 1, SYMINDEF_BACKEND_MUMPS},
      {"PARDISO exact refines twice", SOLVER_KIT_PARDISO, 1, 1e-6, 0, 0, 1e-8, 1, SYMINDEF_ORDERING_BEST,
       SYMINDEF_PIVOTING_ON, 2, 0, SYMINDEF_BACKEND_MUMPS},
      {"PARDISO maps the automatic ordering to METIS", SOLVER_KIT_PARDISO, 0, 0.5, -1, 0, 1e-8, 1,
       SYMINDEF_ORDERING_METIS, SYMINDEF_PIVOTING_ON, 2, 0, SYMINDEF_BACKEND_MUMPS},
      {"MA86 maps the automatic ordering to METIS", SOLVER_KIT_MA86, 1, 1e-4, -1, 1, 1e-4, 1, SYMINDEF_ORDERING_METIS,
       SYMINDEF_PIVOTING_ON, 0, 0, SYMINDEF_BACKEND_LDLT},
      {"MA97 runs on the own LDL^T", SOLVER_KIT_MA97, 0, 1e-4, 1, 0, 1e-4, 1, SYMINDEF_ORDERING_AMD,
       SYMINDEF_PIVOTING_ON, 0, 0, SYMINDEF_BACKEND_LDLT},
      {"MA97 keeps the own automatic ordering", SOLVER_KIT_MA97, 0, 1e-4, -1, 0, 1e-4, 1, SYMINDEF_ORDERING_AUTO,
       SYMINDEF_PIVOTING_ON, 0, 0, SYMINDEF_BACKEND_LDLT},
      {"MA57 takes nested dissection", SOLVER_KIT_MA57, 0, 1e-6, 2, 0, 1e-6, 1, SYMINDEF_ORDERING_METIS,
       SYMINDEF_PIVOTING_ON, 0, 0, SYMINDEF_BACKEND_LDLT},
      {"MA57 takes minimum degree", SOLVER_KIT_MA57, 1, 1e-6, 1, 0, 1e-6, 1, SYMINDEF_ORDERING_AMD,
       SYMINDEF_PIVOTING_OFF_START, 0, 0, SYMINDEF_BACKEND_LDLT},
      {"MA27 takes the best of both", SOLVER_KIT_MA27, 0, 1e-6, 0, 0, 1e-6, 0, SYMINDEF_ORDERING_BEST,
       SYMINDEF_PIVOTING_ON, 0, 0, SYMINDEF_BACKEND_LDLT},
  };
  UM_context* ctx = ULM_new();
  ctx->linsolver_scaling = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctx->pclass.isLP = c.isLP;
    ctx->linsolver_pivottol = c.pivottol;
    ctx->linsolver_ordering = c.ordering;
    ctx->linsolver_inexact = c.inexact;
    SymIndefControl control;
    solverKitControl(ctx, c.kit, &control);
    EXPECT_EQ(control.linsolver, c.kit);
    EXPECT_EQ(control.pivotTol, c.pivotTol);
    EXPECT_EQ(control.scaling, c.scaling);
    EXPECT_EQ(control.ordering, c.orderingSet);
    EXPECT_EQ(control.pivotControl, c.pivotControl);
    EXPECT_EQ(control.refineSteps, c.refineSteps);
    EXPECT_EQ(control.inexact, c.inexactSet);
    EXPECT_EQ(control.backend, c.backend);
  }
  ULM_free(&ctx);
}

// The own LDL^T and MUMPS (which spends them in the BLAS) get the same
// thread count: linsolver_numthreads, else the solve's count.
TEST(SolverKit, ThreadCountReachesEveryBackEnd) {
  struct Case {
    int numthreads, linsolverThreads, threadCount, expected;
  };
  const Case cases[] = {{1, 0, 1, 1}, {4, 0, 4, 4}, {1, 3, 1, 3}};
  UM_context* ctx = ULM_new();
  for (const int kit : {SOLVER_KIT_MA57, SOLVER_KIT_PARDISO})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(kit) + ": numthreads " + std::to_string(c.numthreads) + ", linsolver_numthreads " +
                   std::to_string(c.linsolverThreads));
      ctx->numthreads = c.numthreads;
      ctx->linsolver_numthreads = c.linsolverThreads;
      ctx->threadCount = c.threadCount;
      SymIndefControl control;
      solverKitControl(ctx, kit, &control);
      EXPECT_EQ(control.numThreads, c.expected);
    }
  ULM_free(&ctx);
}

// PARDISO perturbs small pivots instead of delaying them, and its weighted
// matching scales: MUMPS in its place gets a small threshold, static
// pivoting and scaling whatever linsolver_pivottol and linsolver_scaling say.
// The other kits keep static pivoting off.
TEST(SolverKit, PardisoSettingPerturbsInsteadOfDelaying) {
  UM_context* ctx = ULM_new();
  for (const double pivottol : {0.5, 1e-8, 0.0}) {
    SCOPED_TRACE(pivottol);
    ctx->linsolver_pivottol = pivottol;
    ctx->linsolver_scaling = 0;
    SymIndefControl control;
    solverKitControlBarrier(ctx, SOLVER_KIT_PARDISO, &control);
    EXPECT_EQ(control.pivotTol, 1e-8);
    EXPECT_EQ(control.staticPivotTol, 1e-8);
    EXPECT_EQ(control.scaling, 1);
    for (int kit : {SOLVER_KIT_MA27, SOLVER_KIT_MA57, SOLVER_KIT_MA97}) {
      solverKitControlBarrier(ctx, kit, &control);
      EXPECT_LT(control.staticPivotTol, 0.0);
    }
  }
  ULM_free(&ctx);
}

// A barrier KKT matrix spans the barrier terms' range: here a variable
// pressed against its bound (1e19) beside one with a small term and a small
// Jacobian entry. Inertia (2, 1, 0); every pivot is genuine, and the
// barrier's settings of every own-LDL^T kit keep them all.
TEST(SolverKit, BarrierSettingsKeepThePivotsOfAWideRangeKktMatrix) {
  const int32_t rows[] = {0, 1, 0, 1};
  const int32_t cols[] = {0, 1, 2, 2};
  const double vals[] = {1e19, 1e-3, 1.0, 1e-2};
  UM_context* ctx = ULM_new();
  for (int kit : {SOLVER_KIT_MA27, SOLVER_KIT_MA57, SOLVER_KIT_MA97}) {
    SCOPED_TRACE(kit);
    SymIndefControl control;
    solverKitControlBarrier(ctx, kit, &control);
    SymIndefSolver* s = symindefConstruct(ctx, &control);
    SymIndefPattern p{};
    p.n = 3;
    p.nnz = 4;
    p.rows = rows;
    p.cols = cols;
    ASSERT_EQ(symindefAnalyse(ctx, s, &p), SYMINDEF_OK);
    EXPECT_EQ(symindefFactorise(ctx, s, vals), SYMINDEF_OK);
    EXPECT_EQ(s->info.numNull, 0);
    EXPECT_EQ(s->info.numNeg, 1);
    // A x = b for x = (1e-19, 1, -2): b = (1 - 2, 1e-3 - 2e-2, 1e-19 + 1e-2).
    double b[3] = {1e19 * 1e-19 - 2.0, 1e-3 - 2.0 * 1e-2, 1e-19 + 1e-2};
    ASSERT_EQ(symindefSolve(ctx, s, 1, b, 3), SYMINDEF_OK);
    EXPECT_NEAR(b[0], 1e-19, 1e-12 * 1e-19);
    EXPECT_NEAR(b[1], 1.0, 1e-12);
    EXPECT_NEAR(b[2], -2.0, 1e-12);
    symindefDestruct(&s);
  }
  ULM_free(&ctx);
}

// The KKT matrix of an LP far along an unbounded ray: the barrier terms
// (1e-32) are the only curvature and lie far below the constraint entries.
// Inertia (2, 1, 0); the LP settings keep the small pivot, and the solve
// follows the ray: A x = (1, 1, 0) for x = (1e32, 1e32, 0).
TEST(SolverKit, BarrierSettingsOfAnLpKeepTheCurvatureOfARay) {
  const int32_t rows[] = {0, 1, 0, 1};
  const int32_t cols[] = {0, 1, 2, 2};
  const double vals[] = {1e-32, 1e-32, 1.0, -1.0};
  UM_context* ctx = ULM_new();
  ctx->pclass.isLP = 1;
  SymIndefControl control;
  solverKitControlBarrier(ctx, SOLVER_KIT_MA27, &control);
  SymIndefSolver* s = symindefConstruct(ctx, &control);
  SymIndefPattern p{};
  p.n = 3;
  p.nnz = 4;
  p.rows = rows;
  p.cols = cols;
  ASSERT_EQ(symindefAnalyse(ctx, s, &p), SYMINDEF_OK);
  EXPECT_EQ(symindefFactorise(ctx, s, vals), SYMINDEF_OK);
  EXPECT_EQ(s->info.numNull, 0);
  EXPECT_EQ(s->info.numNeg, 1);
  double b[3] = {1.0, 1.0, 0.0};
  ASSERT_EQ(symindefSolve(ctx, s, 1, b, 3), SYMINDEF_OK);
  EXPECT_NEAR(b[0], 1e32, 1e-10 * 1e32);
  EXPECT_NEAR(b[1], 1e32, 1e-10 * 1e32);
  EXPECT_NEAR(b[2], 0.0, 1e-10);
  symindefDestruct(&s);
  ULM_free(&ctx);
}

TEST(SolverKit, FactsOfTheLowerLayers) {
  UM_context* older = ULM_new();
  UM_context* modelApi = nullptr;
  ASSERT_EQ(UM_new(&modelApi), 0);
  for (UM_context* ctx : {older, modelApi}) {
    ASSERT_NE(ctx->layerCalls.kitFacts, nullptr);
    EXPECT_EQ(ulm_kit_facts(ctx, SOLVER_KIT_QR).denseQr, 1);
    EXPECT_EQ(ulm_kit_facts(ctx, SOLVER_KIT_MA57).denseQr, 0);
    EXPECT_EQ(ulm_kit_facts(ctx, SOLVER_KIT_MA57).parallel, 0);
    EXPECT_EQ(ulm_kit_facts(ctx, SOLVER_KIT_PARDISO).parallel, 1);
    EXPECT_EQ(ulm_kit_facts(ctx, SOLVER_KIT_PARDISO).inexactSolves, 1);
    EXPECT_EQ(ulm_kit_facts(ctx, SOLVER_KIT_MA97).activeSet, 0);
    EXPECT_EQ(ulm_kit_facts(ctx, SOLVER_KIT_MA27).activeSet, 1);
    EXPECT_EQ(ulm_kit_facts(ctx, SOLVER_KIT_APPLE).availableHere, 0);
    EXPECT_EQ(ulm_kit_facts(ctx, SOLVER_KIT_MA86).availableHere, 1);
  }
  ULM_free(&older);
  UM_free(&modelApi);
}

// The ordering asked for is the one the barrier's kits analyse with, on the
// kits the automatic choice resolves to (MA27 and MA57, the own LDL^T):
// a KKT matrix of a 20 x 20 grid Laplacian and 100 rows on disjoint pairs.
TEST(SolverKit, OrderingOptionDecidesTheOrderingOfTheDefaultKits) {
  const int g = 20, nx = g * g, m = nx / 4, n = nx + m;
  std::vector<int32_t> rows, cols;
  std::vector<double> vals;
  auto add = [&](int i, int j, double v) {
    rows.push_back(std::min(i, j));
    cols.push_back(std::max(i, j));
    vals.push_back(v);
  };
  for (int p = 0; p < nx; ++p) {
    add(p, p, 4.5);
    if (p % g + 1 < g) add(p, p + 1, -1.0);
    if (p + g < nx) add(p, p + g, -1.0);
  }
  for (int r = 0; r < m; ++r) {
    add(nx + r, 4 * r, 1.0);
    add(nx + r, 4 * r + 1, 1.0);
  }
  SymIndefPattern pattern{};
  pattern.n = n;
  pattern.nnz = static_cast<int64_t>(vals.size());
  pattern.rows = rows.data();
  pattern.cols = cols.data();
  struct Case {
    int option;
    int used;  // SYMINDEF_ORDERING_*; BEST: the one of the smaller forecast
  };
  const Case cases[] = {{-1, SYMINDEF_ORDERING_AMD},
                        {1, SYMINDEF_ORDERING_AMD},
                        {2, SYMINDEF_ORDERING_METIS},
                        {0, SYMINDEF_ORDERING_BEST}};
  UM_context* ctx = ULM_new();
  for (const int kit : {SOLVER_KIT_MA27, SOLVER_KIT_MA57}) {
    double forecast[3] = {};  // by SYMINDEF_ORDERING_*: best, minimum degree, dissection
    for (const Case& c : cases) {
      SCOPED_TRACE("kit " + std::to_string(kit) + ", linsolver_ordering " + std::to_string(c.option));
      ctx->linsolver_ordering = c.option;
      SymIndefControl control;
      solverKitControlBarrier(ctx, kit, &control);
      ASSERT_EQ(control.backend, SYMINDEF_BACKEND_LDLT);
      SymIndefSolver* s = symindefConstruct(ctx, &control);
      ASSERT_EQ(symindefAnalyse(ctx, s, &pattern), SYMINDEF_OK);
      if (c.used == SYMINDEF_ORDERING_BEST) {
        const double best = std::min(forecast[SYMINDEF_ORDERING_AMD], forecast[SYMINDEF_ORDERING_METIS]);
        EXPECT_EQ(s->info.flopsForecast, best);
        EXPECT_EQ(s->info.orderingUsed, forecast[SYMINDEF_ORDERING_AMD] < forecast[SYMINDEF_ORDERING_METIS]
                                            ? SYMINDEF_ORDERING_AMD
                                            : SYMINDEF_ORDERING_METIS);
      } else {
        EXPECT_EQ(s->info.orderingUsed, c.used);
        forecast[c.used] = s->info.flopsForecast;
      }
      ASSERT_EQ(symindefFactorise(ctx, s, vals.data()), SYMINDEF_OK);
      EXPECT_EQ(s->info.numNeg, m);
      EXPECT_EQ(s->info.numNull, 0);
      symindefDestruct(&s);
    }
    EXPECT_NE(forecast[SYMINDEF_ORDERING_AMD], forecast[SYMINDEF_ORDERING_METIS]);
  }
  ULM_free(&ctx);
}

TEST(SolverKit, OnlyAutoAndInternalAreReplacedAutomatically) {
  EXPECT_STREQ(solverKitTraits(SOLVER_KIT_AUTO).autoLabel, "AUTO");
  EXPECT_STREQ(solverKitTraits(SOLVER_KIT_INTERNAL).autoLabel, "INTERNAL");
  for (int kit :
       {-7, int{SOLVER_KIT_CALLBACK}, int{SOLVER_KIT_HYBRID}, int{SOLVER_KIT_MA57}, int{SOLVER_KIT_APPLE}, 10}) {
    SCOPED_TRACE(kit);
    EXPECT_EQ(solverKitTraits(kit).autoLabel, nullptr);
  }
}

}  // namespace
