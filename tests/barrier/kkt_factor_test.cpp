// KKT factorisation: regularisation of singular matrices, inertia reports,
// failures returned to the caller, and the user's linear-solver routine.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "barrier/kkt_fixture.h"

namespace {

TEST(KktFactor, SingularMatrixIsRegularisedDualFirstThenPrimalFloor) {
  struct Case {
    const char* name;
    bool zeroXRow;  // a free variable with no Hessian and no Jacobian entries
    int rounds;     // barKktSingularRounds after the call
    double deltaW;
  } cases[] = {{"dependent equality: dual regularisation suffices", false, 0, 0.0},
               {"empty x row: the Hessian floor follows", true, 1, 1e-15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KktFixture f(21);
    // The equality row loses its entries: a zero dual row with a zero diagonal.
    for (nnzint k = 0; k < f.d.nJ; ++k)
      if (f.bar->barJacRowIdx[k] == 0) f.bar->barJacVals[k] = 0.0;
    if (c.zeroXRow) {
      for (nnzint k = 0; k < f.d.nJ; ++k)
        if (f.bar->barJacVarIdx[k] == 4) f.bar->barJacVals[k] = 0.0;
      for (nnzint k = 0; k < f.ctx->pre_nnzH; ++k)
        if (f.ctx->pre_hessIndexVars1[k] == 4 || f.ctx->pre_hessIndexVars2[k] == 4) f.ctx->pre_hess[k] = 0.0;
    }
    f.ctx->absFeasError = 1.0;  // g = min(0.01, mu) = 0.01, so delta_c = 1e-8
    f.build(1, 5);
    barrierKKTform(f.ctx, 1);
    EXPECT_EQ(f.bar->barDeltaC, 0.0);
    ASSERT_EQ(barrierKKTfactor(f.ctx, barrierKKTexpectedNegEig(f.ctx)), 0);
    EXPECT_EQ(f.bar->regularizeKKT, 1);
    EXPECT_EQ(f.bar->barKktSingularRounds, c.rounds);
    EXPECT_EQ(f.bar->barKktReg, 1e-8);
    EXPECT_EQ(f.bar->barDeltaC, 1e-8);
    EXPECT_EQ(f.bar->barDeltaW, c.deltaW);
    EXPECT_EQ(f.bar->barKktSingularFlag, 0);
    if (!c.zeroXRow) {
      // The regularised matrix is non-singular with the inertia of a KKT matrix.
      EXPECT_EQ(f.bar->barKktNegEig, barrierKKTexpectedNegEig(f.ctx));
      EXPECT_FALSE(symindefIsSingular(&f.bar->kktSolver->info));
    }
    // A later factorisation of the same singular matrix does not start over.
    const int before = f.bar->regularizeKKT;
    ASSERT_EQ(barrierKKTfactor(f.ctx, barrierKKTexpectedNegEig(f.ctx)), 0);
    EXPECT_LE(f.bar->regularizeKKT - before, 1);
  }
}

TEST(KktFactor, WrongInertiaIsReportedUntilTheHessianShiftIsLargeEnough) {
  KktFixture f(22);
  // x4 gets strong negative curvature.
  for (nnzint k = 0; k < f.ctx->pre_nnzH; ++k)
    if (f.ctx->pre_hessIndexVars1[k] == 4 && f.ctx->pre_hessIndexVars2[k] == 4) f.ctx->pre_hess[k] = -50.0;
  f.build(1, 5);
  const int expected = barrierKKTexpectedNegEig(f.ctx);
  std::vector<double> shifts;
  double dw = 0.0;
  for (int attempt = 0; attempt < 20; ++attempt) {
    f.bar->barDeltaW = dw;
    barrierKKTform(f.ctx, 0);
    ASSERT_EQ(barrierKKTfactor(f.ctx, expected), 0);
    shifts.push_back(dw);
    if (f.bar->barKktNegEig == expected) break;
    EXPECT_GT(f.bar->barKktNegEig, expected);
    dw = dw == 0.0 ? 1e-4 : 8.0 * dw;
  }
  ASSERT_EQ(f.bar->barKktNegEig, expected);
  EXPECT_GT(shifts.size(), 1u);
  // The shift in force is part of the matrix the solve uses.
  const std::vector<double> rhs = f.randomRhs(5);
  const std::vector<double> ref = f.denseSolve(f.denseFull(), rhs);
  const std::vector<double> sol = f.solve(rhs);
  for (size_t i = 0; i < ref.size(); ++i) ASSERT_TRUE(near(sol[i], ref[i], 1e-9, 1e-9)) << i;
}

TEST(KktFactor, FailedFactorisationReachesTheCallerAndClearsTheInertia) {
  struct Case {
    const char* name;
    int code;
    int expected;  // the kit's own code for an argument failure
  } cases[] = {{"MA27", 4, -1}, {"MA57", 5, -1}, {"MA97", 7, -1}, {"MA86", 8, -2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KktFixture f(23);
    f.build(1, c.code);
    barrierKKTform(f.ctx, 0);
    ASSERT_EQ(barrierKKTfactor(f.ctx, barrierKKTexpectedNegEig(f.ctx)), 0);
    ASSERT_EQ(f.bar->barKktNegEig, barrierKKTexpectedNegEig(f.ctx));
    f.ctx->pre_hess[0] = std::nan("");
    barrierKKTform(f.ctx, 0);
    EXPECT_EQ(barrierKKTfactor(f.ctx, barrierKKTexpectedNegEig(f.ctx)), c.expected);
    EXPECT_EQ(f.bar->barKktNegEig, -1);
    EXPECT_EQ(f.bar->kktFactorStatus, c.expected);
    EXPECT_TRUE(f.cap.text.empty());  // reported by code, not printed outside debug mode
  }
}

TEST(KktFactor, PardisoFailureIsFatal) {
  KktFixture f(24);
  f.build(1, 6);
  f.ctx->pre_hess[0] = std::nan("");
  barrierKKTform(f.ctx, 0);
  try {
    barrierKKTfactor(f.ctx, barrierKKTexpectedNegEig(f.ctx));
    FAIL() << "no fatal exit";
  } catch (const UlmFatal& e) {
    EXPECT_EQ(e.code, -522);
  }
  EXPECT_EQ(f.ctx->returnCode, -522);
}

// A dense LDL^T linear solver given as the user's routine.
struct DenseUser {
  int phases[5] = {0, 0, 0, 0, 0};
  int refuseAnalysis = 0;  // return -522 at phase 1
  int negativeNegeig = 0;  // report -1 negative eigenvalues
  bool patternOk = true;
  int n = 0;
  std::vector<double> L, D;

  static int call(UM_context*, UMLINSOLrequest* req, UMLINSOLresult* res, void* user) {
    auto* self = static_cast<DenseUser*>(user);
    ++self->phases[req->phase];
    if (req->phase == 1) {
      if (self->refuseAnalysis) return -522;
      self->checkPattern(req);
    }
    if (req->phase == 2) {
      self->checkPattern(req);
      self->factor(req);
      res->negeig = 0;
      for (double v : self->D) res->negeig += v < 0.0;
      if (self->negativeNegeig) res->negeig = -1;
    }
    if (req->phase == 3) self->solve(req->rhs, res->solution);
    return 0;
  }
  void checkPattern(const UMLINSOLrequest* req) {
    if (req->matStarts[0] != 0) patternOk = false;
    for (int i = 0; i < req->n; ++i)
      for (int64_t p = req->matStarts[i]; p < req->matStarts[i + 1]; ++p)
        if (req->matIndex[p] < i || req->matIndex[p] >= req->n) patternOk = false;
  }
  void factor(const UMLINSOLrequest* req) {
    n = req->n;
    std::vector<double> A(static_cast<size_t>(n) * n, 0.0);
    for (int i = 0; i < n; ++i)
      for (int64_t p = req->matStarts[i]; p < req->matStarts[i + 1]; ++p) {
        A[static_cast<size_t>(i) * n + req->matIndex[p]] += req->matValues[p];
        if (req->matIndex[p] != i) A[static_cast<size_t>(req->matIndex[p]) * n + i] += req->matValues[p];
      }
    L.assign(static_cast<size_t>(n) * n, 0.0);
    D.assign(static_cast<size_t>(n), 0.0);
    for (int j = 0; j < n; ++j) {
      double dj = A[static_cast<size_t>(j) * n + j];
      for (int k = 0; k < j; ++k) dj -= L[static_cast<size_t>(j) * n + k] * L[static_cast<size_t>(j) * n + k] * D[k];
      D[j] = dj;
      L[static_cast<size_t>(j) * n + j] = 1.0;
      for (int i = j + 1; i < n; ++i) {
        double v = A[static_cast<size_t>(i) * n + j];
        for (int k = 0; k < j; ++k) v -= L[static_cast<size_t>(i) * n + k] * L[static_cast<size_t>(j) * n + k] * D[k];
        L[static_cast<size_t>(i) * n + j] = v / dj;
      }
    }
  }
  void solve(const double* b, double* x) const {
    std::vector<double> y(b, b + n);
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < i; ++k) y[i] -= L[static_cast<size_t>(i) * n + k] * y[k];
    for (int i = 0; i < n; ++i) y[i] /= D[i];
    for (int i = n - 1; i >= 0; --i)
      for (int k = i + 1; k < n; ++k) y[i] -= L[static_cast<size_t>(k) * n + i] * y[k];
    for (int i = 0; i < n; ++i) x[i] = y[i];
  }
};

// Regularised so that the matrix is quasi-definite and LDL^T needs no
// pivoting; the dual shift is kept tiny because form 3 folds its eliminated
// rows without it.
void quasiDefinite(KktFixture& f) {
  f.ctx->absFeasError = 1e-10;
  f.bar->regularizeKKT = 3;
  f.bar->barDeltaW = 1.0;
}

TEST(KktFactor, UserRoutineSeesEachPhaseAndItsSolutionsAreUsed) {
  for (int form = 0; form < 4; ++form) {
    SCOPED_TRACE(form);
    // The routine's data outlives the fixture, which calls it on release.
    DenseUser user;
    KktFixture f(31);
    f.ctx->linsolverCallback = &DenseUser::call;
    f.ctx->linsolverUserData = &user;
    f.ctx->eff.linsolver = 5;
    quasiDefinite(f);
    f.build(form, -1);
    EXPECT_EQ(user.phases[0], 1);
    barrierKKTform(f.ctx, 1);
    for (int round = 0; round < 2; ++round) {
      barrierKKTform(f.ctx, 1);
      ASSERT_EQ(barrierKKTfactor(f.ctx, barrierKKTexpectedNegEig(f.ctx)), 0);
      EXPECT_EQ(f.bar->barKktNegEig, barrierKKTexpectedNegEig(f.ctx));
      const std::vector<double> rhs = f.randomRhs(40 + round);
      const std::vector<double> ref = f.denseSolve(f.denseFull(), rhs);
      const std::vector<double> sol = f.solve(rhs);
      for (size_t i = 0; i < ref.size(); ++i) ASSERT_TRUE(near(sol[i], ref[i], 1e-9, 1e-9)) << i;
    }
    EXPECT_EQ(user.phases[0], 1);
    EXPECT_EQ(user.phases[1], 1);
    EXPECT_EQ(user.phases[2], 2);
    EXPECT_GE(user.phases[3], 2);
    EXPECT_TRUE(user.patternOk);
    // The library's own 1-based arrays are back after the calls.
    EXPECT_EQ(f.bar->barKktRowStart[0], 1);
    EXPECT_EQ(f.bar->kktLinsolver, -1);
  }
}

TEST(KktFactor, UserRoutineDecliningTheAnalysisHandsTheSystemToTheInternalSolver) {
  // The routine's data outlives the fixture, which calls it on release.
  DenseUser user;
  KktFixture f(32);
  user.refuseAnalysis = 1;
  f.ctx->linsolverCallback = &DenseUser::call;
  f.ctx->linsolverUserData = &user;
  f.ctx->eff.linsolver = 2;  // hybrid: MA57 for the KKT system
  f.ctx->outlev = 2;
  f.build(1, -1);
  barrierKKTform(f.ctx, 1);
  ASSERT_EQ(barrierKKTfactor(f.ctx, barrierKKTexpectedNegEig(f.ctx)), 0);
  EXPECT_EQ(f.bar->kktLinsolver, 5);
  EXPECT_EQ(user.phases[1], 1);
  EXPECT_EQ(user.phases[2], 0);
  EXPECT_NE(f.cap.text.find("WARNING: User routine for linsolver_callback returned -522."), std::string::npos);
  EXPECT_NE(f.cap.text.find("Using Ulmora internal linear solver for this system."), std::string::npos);
  const std::vector<double> rhs = f.randomRhs(3);
  const std::vector<double> ref = f.denseSolve(f.denseFull(), rhs);
  const std::vector<double> sol = f.solve(rhs);
  for (size_t i = 0; i < ref.size(); ++i) ASSERT_TRUE(near(sol[i], ref[i], 1e-10, 1e-10)) << i;
  // A new pattern is offered to the routine again.
  user.refuseAnalysis = 0;
  barrierKKTswitchForm(f.ctx, 2);
  barrierKKTform(f.ctx, 1);
  ASSERT_EQ(barrierKKTfactor(f.ctx, barrierKKTexpectedNegEig(f.ctx)), 0);
  EXPECT_EQ(f.bar->kktLinsolver, -1);
  EXPECT_EQ(user.phases[1], 2);
}

TEST(KktFactor, NegativeNegeigUnderTheDirectAlgorithmEndsWith522) {
  // The routine's data outlives the fixture, which calls it on release.
  DenseUser user;
  KktFixture f(33);
  user.negativeNegeig = 1;
  f.ctx->linsolverCallback = &DenseUser::call;
  f.ctx->linsolverUserData = &user;
  f.ctx->eff.linsolver = 5;
  f.ctx->outlev = 2;
  quasiDefinite(f);
  f.build(1, -1);
  barrierKKTform(f.ctx, 1);
  try {
    barrierKKTfactor(f.ctx, barrierKKTexpectedNegEig(f.ctx));
    FAIL() << "no fatal exit";
  } catch (const UlmFatal& e) {
    EXPECT_EQ(e.code, -522);
  }
  EXPECT_EQ(f.ctx->returnCode, -522);
  EXPECT_NE(f.cap.text.find("ERROR: User routine for linsolver callback requires\n"
                            "       non-negative 'negeig' value for factorization phase\n"
                            "       when using algorithm=1.\n"),
            std::string::npos);
}

}  // namespace
