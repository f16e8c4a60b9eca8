// Slack reset, the strict-feasibility tests and the Cauchy right-hand side.
#include <cmath>
#include <string>
#include <vector>

#include "barrier/barrier_fixture.h"

namespace {

struct ResetCase {
  std::string name;
  std::vector<double> point;  // trial point: x0, x1, slacks of rows 1-3, bound slacks
  std::vector<double> cPre;
  std::vector<double> stepBound;  // per inequality and bound slack
  int stay, inFeasibleMode, secondPass;
  bool honorX0;
  double nu;
  // Left empty when the exact result is not fixed by hand; the test then checks that the first
  // slack grew and the second kept its value.
  std::vector<double> slacksAfter;  // expected point[2..7)
};

// After a reset the barrier objective and the residual norm kept by the
// routine equal a full recomputation at the new point.
TEST(BarrierSlacks, ResetKeepsObjectiveAndResidualNormConsistent) {
  const double mu = 0.1;
  const std::vector<double> ones(5, 1.0);
  // At this point the targets are c0 - 1 = 2, 3 - c1 = 1 and 2 for the rows, then x0 - 0 = 1 and 4
  // - x0 = 3 for the bounds. A first pass raises slacks to their targets but does not lower them;
  // a second pass may lower them, except where stepBound 0.5 marks a slack that limited the step.
  // Feasible mode takes the constraint value even when negative: 0.5 - 1 = -0.5.
  std::vector<ResetCase> cases = {
      {"slacks below their targets are raised", {1, 2, 1.5, 0.5, 2.0, 0.5, 3.0}, {3, 2, -1, 4}, ones, 0, 0, 0,
       false, 10.0, {2.0, 1.0, 2.0, 1.0, 3.0}},
      {"first pass keeps slacks above their targets", {1, 2, 3.0, 1.5, 2.0, 1.5, 3.5}, {3, 2, -1, 4}, ones, 0, 0,
       0, false, 10.0, {3.0, 1.5, 2.0, 1.5, 3.5}},
      {"second pass lowers them when the merit function allows", {1, 2, 3.0, 1.5, 2.0, 1.5, 3.5}, {3, 2, -1, 4},
       ones, 0, 0, 1, false, 10.0, {2.0, 1.0, 2.0, 1.0, 3.0}},
      {"a slack that limited the step keeps it on the second pass", {1, 2, 3.0, 1.5, 2.0, 1.5, 3.5},
       {3, 2, -1, 4}, {0.5, 1, 1, 1, 1}, 0, 0, 1, false, 10.0, {3.0, 1.0, 2.0, 1.0, 3.0}},
      {"a slack that blocked the step is enlarged", {1, 2, 3.0, 1.5, 2.0, 1.5, 3.5}, {3, 2, -1, 4},
       {0.001, 1, 1, 1, 1}, 0, 0, 0, false, 1e-3, {}},
      {"feasible mode puts every slack on its value", {1, 2, 3.0, 1.5, 2.0, 1.5, 3.5}, {0.5, 2, -1, 4}, ones, 1, 1,
       0, false, 10.0, {-0.5, 1.0, 2.0, 1.0, 3.0}},
      {"honoured bounds force the bound slacks", {1, 2, 3.0, 1.5, 2.0, 1.5, 3.5}, {3, 2, -1, 4}, ones, 0, 0, 0,
       true, 10.0, {3.0, 1.5, 2.0, 1.0, 3.0}},
  };
  for (const ResetCase& c : cases) {
    SCOPED_TRACE(c.name);
    BarrierFixture fx(mixedRows());
    BarrierState* b = fx.bar;
    UM_context* ctx = fx.ctx;
    const int S = fx.S();
    std::vector<double> point = c.point;
    for (int i = 0; i < fx.P(); ++i) ctx->barX[i] = point[i];
    for (int k = 0; k < 5; ++k) b->barSlackStepBound[k] = c.stepBound[k];
    b->barNu = c.nu;
    b->barFracToBoundary = 0.995;
    ctx->pre_honorBnds[0] = c.honorX0 ? 1 : 0;

    double objNoBarrier, obj;
    int atBound;
    // Supplies what resetSlacks starts from: the residuals, the row values relative to their
    // bounds and the barrier objective, all taken at the same point and mu. Mixing points here
    // would make the later comparison meaningless.
    barrierFormFC(ctx, point.data(), c.cPre.data(), &objNoBarrier, &obj, b->barConsResid, mu, 0.0, b->barRowMinusBnd,
                  &atBound);
    // The squared residuals and their sum are built by hand, since the check after the reset
    // expects this running sum to match the new residuals.
    b->barResidNormSq = 0.0;
    for (int r = 0; r < S; ++r) {
      b->barResidSq[r] = b->barConsResid[r] * b->barConsResid[r];
      b->barResidNormSq += b->barResidSq[r];
    }

    resetSlacks(ctx, fx.P(), S, point.data(), &obj, b->barConsResid, mu, b->barRowMinusBnd, b->barRowLoBnds,
                b->barRowUpBnds, b->barNumFixed, b->barNumEq, b->barNumBndSlacks, b->barBoundIsLower, b->barNumX,
                b->barNumRows, b->barBoundVal, b->barBoundVar, c.stay, c.inFeasibleMode, c.secondPass);

    std::vector<double> resid(S), rmb(S);
    double objAgain;
    // Recomputes into separate arrays, so the values resetSlacks updated in place can be compared
    // with fresh ones at the changed point.
    barrierFormFC(ctx, point.data(), c.cPre.data(), &objNoBarrier, &objAgain, resid.data(), mu, 0.0, rmb.data(),
                  &atBound);
    EXPECT_TRUE(near(obj, objAgain, 1e-12, 1e-12)) << obj << " vs " << objAgain;
    double normSq = 0.0;
    for (int r = 0; r < S; ++r) {
      SCOPED_TRACE(r);
      EXPECT_TRUE(near(b->barConsResid[r], resid[r], 1e-12, 1e-12)) << b->barConsResid[r] << " vs " << resid[r];
      normSq += resid[r] * resid[r];
    }
    EXPECT_TRUE(near(std::sqrt(b->barResidNormSq), std::sqrt(normSq), 1e-12, 1e-12));
    if (c.slacksAfter.empty()) {
      // Growing past the target 2 adds residual but lowers -mu ln s; the small nu of 1e-3 in this
      // case gives the residual little weight.
      EXPECT_GT(point[2], c.point[2]);  // enlarged
      EXPECT_EQ(point[3], c.point[3]);
    } else {
      for (int k = 0; k < 5; ++k) EXPECT_DOUBLE_EQ(point[2 + k], c.slacksAfter[k]) << k;
    }
  }
}

TEST(BarrierSlacks, NothingToResetWithoutSlacks) {
  TestProblem s;
  s.xLo = {-kInf, -kInf};
  s.xUp = {kInf, kInf};
  s.cLo = {1};
  s.cUp = {1};
  s.jac = {{0, 0, 1}, {0, 1, 1}};
  BarrierFixture fx(s);
  std::vector<double> point = {1, 2};
  double obj = 7.0;
  std::vector<double> resid = {0.5};
  std::vector<double> conVals = {2.5};
  // With one equality and free variables the slack counts are 0, so the null bound arrays are not
  // read. The three mode flags are all on to show that none of them changes the objective, the
  // residual or the point.
  resetSlacks(fx.ctx, 2, 1, point.data(), &obj, resid.data(), 0.1, conVals.data(), fx.bar->barRowLoBnds,
              fx.bar->barRowUpBnds, 0, 1, 0, nullptr, 2, 1, nullptr, nullptr, 1, 1, 1);
  EXPECT_EQ(obj, 7.0);
  EXPECT_EQ(resid[0], 0.5);
  EXPECT_EQ(point[0], 1.0);
}

struct FeasCase {
  std::string name;
  std::vector<double> x;
  std::vector<double> conVals;  // presolved constraint values
  double bndTol, conTol;
  // Feasible mode appears twice because it reaches checkFeasibility both as an argument and
  // through the barrier state, and the cases set the two separately.
  int stay, inFeasibleModeArg, inFeasibleModeField, anyConHonor;
  std::vector<int> honorX, honorC;
  bool fixX0;
  int feasible, bounds, honorBnds, honorCons;
};

TEST(BarrierSlacks, FeasibilityTestCases) {
  const std::vector<int> noX = {0, 0}, noC = {0, 0, 0, 0};
  // The tests are strict: x0 = 0 on its bound fails even with a zero margin, and c1 = 2.9 fails
  // against 3 with a margin of 0.2. In the two cases with c0 = 0.5 and c1 = 3.5, c0 already
  // violates its bound 1. The scan ends there unless anyConHonorBnds is set; then it goes on and
  // finds that the honoured c1 is violated too.
  std::vector<FeasCase> cases = {
      {"interior point", {1, 2}, {3, 2, 0.5, 0}, 0, 0, 0, 0, 0, 0, noX, noC, false, 1, 1, 1, 1},
      {"variable on its bound", {0, 2}, {3, 2, 0.5, 0}, 0, 0, 0, 0, 0, 0, noX, noC, false, 0, 0, 1, 1},
      {"variable within the margin", {0.5, 2}, {3, 2, 0.5, 0}, 1.0, 0, 0, 0, 0, 0, noX, noC, false, 0, 0, 1, 1},
      {"honoured variable on its bound", {0, 2}, {3, 2, 0.5, 0}, 0, 0, 0, 0, 0, 0, {1, 0}, noC, false, 0, 0, 0, 1},
      {"feasible mode skips the variables", {0, 2}, {3, 2, 0.5, 0}, 0, 0, 1, 1, 1, 0, noX, noC, false, 1, 1, 1, 1},
      {"fixed variables are not tested", {0, 2}, {3, 2, 0.5, 0}, 0, 0, 0, 0, 0, 0, noX, noC, true, 1, 1, 1, 1},
      {"violated lower row", {1, 2}, {0.5, 2, 0.5, 0}, 0, 0, 0, 0, 0, 0, noX, noC, false, 0, 1, 1, 1},
      {"row within the constraint margin", {1, 2}, {3, 2.9, 0.5, 0}, 0, 0.2, 0, 0, 0, 0, noX, noC, false, 0, 1, 1, 1},
      {"scan stops at the first violation", {1, 2}, {0.5, 3.5, 0.5, 0}, 0, 0, 0, 0, 0, 0, noX, {0, 1, 0, 0}, false,
       0, 1, 1, 1},
      {"honoured row after an ordinary violation", {1, 2}, {0.5, 3.5, 0.5, 0}, 0, 0, 0, 0, 0, 1, noX, {0, 1, 0, 0},
       false, 0, 1, 1, 0},
      {"feasible mode honours every row", {1, 2}, {0.5, 2, 0.5, 0}, 0, 0, 1, 0, 1, 0, noX, noC, false, 0, 1, 1, 0},
  };
  for (const FeasCase& c : cases) {
    SCOPED_TRACE(c.name);
    BarrierFixture fx(mixedRows());
    BarrierState* b = fx.bar;
    UM_context* ctx = fx.ctx;
    for (int i = 0; i < 2; ++i) ctx->pre_honorBnds[i] = c.honorX[i];
    for (int i = 0; i < 4; ++i) ctx->pre_cHonorBnds[i] = c.honorC[i];
    // Type 4 marks x0 as fixed, which takes it out of the bound test although it sits at 0.
    if (c.fixX0) ctx->pre_xBndTypes[0] = 4;
    b->barStayFeasible = c.stay;
    b->barInFeasibleMode = c.inFeasibleModeField;
    b->anyConHonorBnds = c.anyConHonor;
    int feasible = -1, bounds = -1;
    checkFeasibility(ctx, c.x.data(), ctx->pre_xLoBnds, ctx->pre_xUpBnds, c.conVals.data(), ctx->pre_cLoBnds,
                     c.bndTol, c.conTol, ctx->pre_cUpBnds, 0, c.inFeasibleModeArg, &feasible, &bounds);
    EXPECT_EQ(feasible, c.feasible);
    EXPECT_EQ(bounds, c.bounds);
    // These two results come back through the barrier state, not through the output arguments, and
    // can differ from them: an ordinary violation leaves both at 1.
    EXPECT_EQ(b->barHonorBndsInterior, c.honorBnds);
    EXPECT_EQ(b->barHonorConsInterior, c.honorCons);
  }
}

TEST(BarrierSlacks, BoundTestCoversPenaltyVariables) {
  TestProblem s = mixedRows();
  s.penalty = true;
  BarrierFixture fx(s);
  UM_context* ctx = fx.ctx;
  const BarrierState* b = fx.bar;
  ASSERT_GT(b->barRelaxStart, ctx->pre_n);
  std::vector<double> x(b->barNumX, 0.5);
  x[0] = 1.0;
  int interior = -1, bounds = -1;
  checkBounds(ctx, ctx->pre_n, b->barRelaxStart, x.data(), b->barXLoBnds, b->barXUpBnds, 0.0, ctx->pre_xBndTypes,
              &interior, &bounds);
  EXPECT_EQ(interior, 1);
  EXPECT_EQ(bounds, 1);
  EXPECT_EQ(b->barHonorBndsInterior, 1);
  // Puts the second penalty variable on its lower bound. The honour flag drops as well, although
  // no honour setting was made for it, so penalty variables count as honoured.
  x[ctx->pre_n + 1] = 0.0;
  checkBounds(ctx, ctx->pre_n, b->barRelaxStart, x.data(), b->barXLoBnds, b->barXUpBnds, 0.0, ctx->pre_xBndTypes,
              &interior, &bounds);
  EXPECT_EQ(interior, 0);
  EXPECT_EQ(bounds, 0);
  EXPECT_EQ(b->barHonorBndsInterior, 0);
}

// rowOut = -(A A^T r) with the rows that must not move set to 0.
TEST(BarrierSlacks, CauchyRightHandSideFreezesRowsThatMustHold) {
  struct CauchyCase {
    std::string name;
    int stay, inFeasibleMode;
    bool honorX0;
    std::vector<int> frozen;  // rows expected at 0
  };
  // Row 0 is the equality and keeps moving in feasible mode. Rows 1 to 3 are the inequalities, and
  // rows 4 and 5 are the two bounds of x0, which freeze together when x0 is honoured.
  std::vector<CauchyCase> cases = {
      {"nothing frozen", 0, 0, false, {}},
      {"feasible mode freezes inequality and bound rows", 1, 1, false, {1, 2, 3, 4, 5}},
      {"honoured variable freezes its bound rows", 0, 0, true, {4, 5}},
  };
  for (const CauchyCase& c : cases) {
    SCOPED_TRACE(c.name);
    BarrierFixture fx(mixedRows());
    BarrierState* b = fx.bar;
    UM_context* ctx = fx.ctx;
    ctx->pre_honorBnds[0] = c.honorX0 ? 1 : 0;
    const int P = fx.P(), S = fx.S();
    std::vector<double> x = {1, 2, 1.5, 0.5, 2.0, 0.5, 3.0};
    std::vector<double> grad(P), jac(b->barNnzJ);
    double norm;
    // The temporary gradient vector lives until the call has returned, so passing its data pointer
    // is valid. The Jacobian values written here feed both the dense check and formCauchyRHS.
    ASSERT_EQ(barrierFormGA(ctx, x.data(), std::vector<double>{0, 0}.data(), ctx->pre_jac, grad.data(), jac.data(),
                            0.1, &norm),
              0);
    std::vector<double> A(static_cast<size_t>(S) * P, 0.0);
    // Expands the triplets into a row-major S by P matrix, adding up entries that share a
    // position.
    for (nnzint k = 0; k < b->barNnzJ; ++k) A[b->barJacRowIdx[k] * P + b->barJacVarIdx[k]] += jac[k];
    std::vector<double> r = {0.3, -1.0, 2.0, 0.7, -0.4, 1.1};
    std::vector<double> ATr(P, 0.0), expect(S, 0.0);
    for (int i = 0; i < S; ++i)
      for (int j = 0; j < P; ++j) ATr[j] += A[i * P + j] * r[i];
    for (int i = 0; i < S; ++i)
      for (int j = 0; j < P; ++j) expect[i] -= A[i * P + j] * ATr[j];
    // Freezing acts on the row result alone. ATr was formed from the complete r, and primalOut is
    // compared with it unchanged, so frozen rows still contribute to the primal part.
    for (int row : c.frozen) expect[row] = 0.0;

    // The fill value 99.0 is no valid result here, so an entry that is skipped instead of set to 0
    // fails the comparison.
    std::vector<double> rowOut(S, 99.0), primalOut(P, 99.0);
    formCauchyRHS(ctx, b->barNumRows, P, S, r.data(), rowOut.data(), primalOut.data(), b->barNnzJ, jac.data(),
                  b->barJacRowIdx, b->barJacVarIdx, b->barNumEq, b->barNumFixed, 0, c.stay, c.inFeasibleMode);
    for (int j = 0; j < P; ++j) EXPECT_TRUE(near(primalOut[j], ATr[j], 1e-13, 1e-13)) << j;
    for (int i = 0; i < S; ++i) EXPECT_TRUE(near(rowOut[i], expect[i], 1e-13, 1e-13)) << i;
  }
}

}  // namespace
