// Barrier gradient, Jacobian values and the structures built on the
// Jacobian pattern.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "barrier/barrier_fixture.h"

namespace {

// Slack columns are scaled by the slack value: the barrier gradient -mu/s becomes -mu, and a slack
// coefficient of -1 becomes -s, such as -1.5 for the first slack.
TEST(BarrierDerivs, GradientAndJacobianValuesInBlockOrder) {
  BarrierFixture fx(mixedRows());
  const std::vector<double> x = {1, 2, 1.5, 0.5, 2.0, 0.5, 3.0};
  const std::vector<double> objGrad = {-3.0, 0.5};
  const double mu = 0.2;
  std::vector<double> grad(fx.P()), jac(fx.bar->barNnzJ);
  double norm = -1;
  ASSERT_EQ(barrierFormGA(fx.ctx, x.data(), objGrad.data(), fx.ctx->pre_jac, grad.data(), jac.data(), mu, &norm), 0);
  const std::vector<double> expectGrad = {-3.0, 0.5, -mu, -mu, -mu, -mu, -mu};
  for (int j = 0; j < fx.P(); ++j) EXPECT_EQ(grad[j], expectGrad[j]) << j;
  // The norm is the largest objective gradient entry in size, max(3, 0.5) = 3.
  EXPECT_EQ(norm, 3.0);
  // Equality c2; c0 (lower); c1 (upper: negated); c3 (free: no derivative);
  // bound rows of x0; inequality slacks; bound slacks.
  const std::vector<double> expectJac = {1, -1, 1, 1, -2, -1, 0, 1, -1, -1.5, -0.5, -2.0, -0.5, -3.0};
  // Seven constraint entries, two bound rows and five slacks make 14; the entry of the free row c3
  // keeps its place as a zero.
  ASSERT_EQ(fx.bar->barNnzJ, static_cast<nnzint>(expectJac.size()));
  for (size_t k = 0; k < expectJac.size(); ++k) EXPECT_EQ(jac[k], expectJac[k]) << k;
}

TEST(BarrierDerivs, PenaltyAndFeasibilityPhaseGradients) {
  TestProblem s = mixedRows();
  s.penalty = true;
  BarrierFixture fx(s);
  BarrierState* b = fx.bar;
  const int P = fx.P();
  std::vector<double> x(P, 0.5);
  const std::vector<double> objGrad = {2.0, -4.0};
  std::vector<double> grad(P);
  double norm;
  // The objective weight scales the gradient, 0.25 * 2 = 0.5 and 0.25 * -4 = -1, while each
  // penalty variable has barPiCon as its derivative.
  b->barPiObj = 0.25;
  b->barPiCon = 7.0;
  ASSERT_EQ(barrierFormGA(fx.ctx, x.data(), objGrad.data(), fx.ctx->pre_jac, grad.data(), nullptr, 0.1, &norm), 0);
  EXPECT_EQ(grad[0], 0.5);
  EXPECT_EQ(grad[1], -1.0);
  for (int i = 2; i < b->barRelaxStart; ++i) EXPECT_EQ(grad[i], 7.0);
  EXPECT_EQ(norm, 4.0);  // taken before the weight
  // The feasibility phase drops the objective part, so the same inputs now give zeros for x0 and
  // x1.
  b->inFeasibilityPhase = 1;
  ASSERT_EQ(barrierFormGA(fx.ctx, x.data(), objGrad.data(), fx.ctx->pre_jac, grad.data(), nullptr, 0.1, &norm), 0);
  EXPECT_EQ(grad[0], 0.0);
  EXPECT_EQ(grad[1], 0.0);
}

TEST(BarrierDerivs, NonFinitePresolvedDerivativesEndWithEvalError) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string name;
    bool inGradient;
    const char* message;
  };
  for (const Case& c : {Case{"gradient", true, "\nERROR: Objective gradient undefined at current point.\n"},
                        Case{"Jacobian", false, "\nERROR: Jacobian undefined at current point.\n"}}) {
    SCOPED_TRACE(c.name);
    BarrierFixture fx(mixedRows());
    // The fixture turns output off, and the message checks below need it on.
    fx.ctx->outlev = 1;
    const std::vector<double> x = {1, 2, 1.5, 0.5, 2.0, 0.5, 3.0};
    std::vector<double> objGrad = {1.0, 1.0};
    // The NaN goes into a copy handed over as an argument, so the context's own pre_jac stays
    // finite.
    std::vector<double> jacIn(fx.ctx->pre_jac, fx.ctx->pre_jac + fx.ctx->pre_nnzJ);
    if (c.inGradient)
      objGrad[1] = nan;
    else
      jacIn[3] = nan;
    std::vector<double> grad(fx.P()), jac(fx.bar->barNnzJ);
    double norm;
    EXPECT_EQ(barrierFormGA(fx.ctx, x.data(), objGrad.data(), jacIn.data(), grad.data(), jac.data(), 0.1, &norm),
              UM_RC_EVAL_ERR);
    EXPECT_NE(fx.cap.text.find(c.message), std::string::npos) << fx.cap.text;
    EXPECT_NE(fx.cap.text.find("       No further progress can be made.\n"), std::string::npos);
  }
}

TEST(BarrierDerivs, EqualityColumnsOfThePreconditioner) {
  TestProblem s;
  s.xLo = {-kInf, -kInf, 2};
  s.xUp = {kInf, kInf, 2};
  s.cLo = {1, 0, 0.5};
  s.cUp = {1, 0, kInf};
  s.jac = {{0, 0, 1}, {0, 1, 1}, {1, 1, 3}, {2, 0, 1}};
  s.penalty = true;
  BarrierFixture fx(s);
  const BarrierState* b = fx.bar;
  // x: x0, x1, x2 (fixed), penalty pairs of rows 0 and 1, penalty of row 2.
  ASSERT_EQ(b->barNumX, 8);
  std::vector<int> count(b->barNumX), start(b->barNumX + 1);
  // The index arrays are null here; the counts and column starts are still filled.
  barrierJacInitPrEq(fx.ctx, nullptr, nullptr, count.data(), start.data());
  // Only equality rows count. x0 is in row 0 (its entry in inequality row 2 is left out), x1 in
  // rows 0 and 1, and fixed x2 has one row of its own. The four paired penalty columns have one
  // entry each and the penalty of row 2 has none: 1 + 2 + 1 + 4 + 0 = 8.
  const std::vector<int> expect = {1, 2, 1, 1, 1, 1, 1, 0};
  for (int j = 0; j < b->barNumX; ++j) EXPECT_EQ(count[j], expect[j]) << j;
  EXPECT_EQ(start[0], 0);
  EXPECT_EQ(start[b->barNumX], 8);
}

// Inequality rows with at most h entries are eliminated, h = max(100.1,
// min(0.1 nX, 1.2 * average)); every bound row is.
TEST(BarrierDerivs, RowsEliminatedInTheCondensedForm) {
  // The two inequality rows differ by one entry to straddle the limit, where 0.1 * 2000 = 200 wins
  // over 1.2 * 200.5 = 240.6.
  TestProblem s;
  const int n = 2000;
  s.xLo.assign(n, -kInf);
  s.xUp.assign(n, kInf);
  s.xLo[5] = 0.0;  // one bound row
  s.cLo = {0, 0};
  s.cUp = {kInf, kInf};
  for (int j = 0; j < 200; ++j) s.jac.push_back({0, j, 1.0});
  for (int j = 0; j < 201; ++j) s.jac.push_back({1, j, 1.0});
  BarrierFixture fx(s);
  BarrierState* b = fx.bar;
  barrierAgTAgInit(fx.ctx);
  // h = min(200, 1.2 * 200.5) = 200: the row of 200 entries goes, 201 stays.
  EXPECT_EQ(b->agElimRow[0], 1);
  EXPECT_EQ(b->agElimRow[1], 0);
  EXPECT_EQ(b->agElimRow[2], 1);
  EXPECT_EQ(b->agNumRows, 2);
  EXPECT_EQ(b->agNnz, 201);
  // Eliminated rows are renumbered without gaps: rows 0 and 2 become positions 0 and 1, so the
  // bound row occupies the single entry from 200 to 201.
  EXPECT_EQ(b->agElimPos[2], 1);
  EXPECT_EQ(b->agRowStart[1], 200);
  EXPECT_EQ(b->agRowStart[2], 201);
  for (nnzint p = 0; p < b->agNnz; ++p) {
    // agPerm leads from a position in the condensed rows back to its Jacobian entry, so column and
    // row must agree through it.
    const nnzint k = b->agPerm[p];
    EXPECT_EQ(b->agColIdx[p], b->barJacVarIdx[k]);
    EXPECT_EQ(b->agElimPos[b->barJacRowIdx[k]], p < 200 ? 0 : 1);
  }
  // Upper triangle of A^T A: a dense 200 x 200 block, x5 already inside it.
  EXPECT_EQ(b->agtagNnz, 200 * 201 / 2);
}

}  // namespace
