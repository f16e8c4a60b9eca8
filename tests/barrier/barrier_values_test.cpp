// Barrier objective and row values at hand-computed points.
#include <cmath>
#include <string>
#include <vector>

#include "barrier/barrier_fixture.h"

namespace {

struct FormCase {
  std::string name;
  std::vector<double> x;     // full primal vector
  std::vector<double> cPre;  // presolved row values
  double f;
  double mu;
  std::vector<double> resid;        // expected rows 0..6
  std::vector<double> rowMinusBnd;  // expected rows 1..6 (row 0 not written)
  int atBound;
  double obj;
};

TEST(BarrierValues, ObjectiveResidualsAndAtBoundCount) {
  const double mu = 0.1;
  std::vector<FormCase> cases = {
      {"interior point",
       {1, 2, 1.5, 0.5, 2.0, 0.5, 3.0},
       {3, 2, -1, 4},
       5.0,
       mu,
       {-1.5, 0.5, 0.5, 0.0, 0.5, 0.0},
       {2.0, -1.0, 0.0, 1.0, -3.0},
       0,
       5.0 - mu * (std::log(1.5) + std::log(0.5) + std::log(2.0) + std::log(0.5) + std::log(3.0))},
      {"values on their bounds",
       {0, 1, 0.25, 1.0, 7.0, 0.125, 4.0},
       {1, 3, 0.5, -9},
       -2.0,
       mu,
       {0.0, -0.25, -1.0, 0.0, -0.125, 0.0},
       {0.0, 0.0, 0.0, 0.0, -4.0},
       3,
       -2.0 - mu * (std::log(0.25) + std::log(1.0) + std::log(7.0) + std::log(0.125) + std::log(4.0))},
      {"non-positive slacks leave their log terms out",
       {1, 2, -1.0, 0.0, 2.0, 0.5, 3.0},
       {3, 2, -1, 4},
       1.0,
       mu,
       {-1.5, 3.0, 1.0, 0.0, 0.5, 0.0},
       {2.0, -1.0, 0.0, 1.0, -3.0},
       0,
       1.0 - mu * (std::log(2.0) + std::log(0.5) + std::log(3.0))},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.name);
    BarrierFixture fx(mixedRows());
    ASSERT_EQ(fx.P(), 7);
    ASSERT_EQ(fx.S(), 6);
    std::vector<double> cOut(fx.S(), 99.0), rmb(fx.S(), 99.0);
    double objNoBarrier = 0, obj = 0;
    int atBound = -1;
    barrierFormFC(fx.ctx, c.x.data(), c.cPre.data(), &objNoBarrier, &obj, cOut.data(), c.mu, c.f, rmb.data(),
                  &atBound);
    EXPECT_EQ(objNoBarrier, c.f);
    EXPECT_TRUE(near(obj, c.obj, 1e-14, 1e-14)) << obj << " vs " << c.obj;
    EXPECT_EQ(atBound, c.atBound);
    for (int r = 0; r < 6; ++r) {
      SCOPED_TRACE(r);
      EXPECT_TRUE(near(cOut[r], c.resid[r], 1e-15, 1e-15)) << cOut[r];
      if (r > 0) {
        EXPECT_TRUE(near(rmb[r], c.rowMinusBnd[r - 1], 1e-15, 1e-15)) << rmb[r];
      }
    }
  }
}

// A row without a finite bound never constrains: its residual is 0 for any
// value, and its Jacobian row carries only the slack.
TEST(BarrierValues, FreeRowHasNoResidualAndNoDerivative) {
  BarrierFixture fx(mixedRows());
  std::vector<double> x = {1, 2, 1.5, 0.5, 2.0, 0.5, 3.0};
  std::vector<double> cOut(fx.S()), rmb(fx.S());
  double objNoBarrier, obj;
  int atBound;
  for (double value : {-1e6, -3.0, 0.0, 7.0}) {
    std::vector<double> cPre = {3, 2, -1, value};
    barrierFormFC(fx.ctx, x.data(), cPre.data(), &objNoBarrier, &obj, cOut.data(), 0.1, 0.0, rmb.data(), &atBound);
    EXPECT_EQ(cOut[3], 0.0) << value;
  }
  std::vector<double> grad(fx.P()), jac(fx.bar->barNnzJ);
  double norm;
  std::vector<double> objGrad = {1, 1};
  ASSERT_EQ(barrierFormGA(fx.ctx, x.data(), objGrad.data(), fx.ctx->pre_jac, grad.data(), jac.data(), 0.1, &norm), 0);
  for (nnzint k = 0; k < fx.bar->barNnzJ; ++k) {
    if (fx.bar->barJacRowIdx[k] != 3) continue;
    const double expect = fx.bar->barJacVarIdx[k] < fx.bar->barNumX ? 0.0 : -x[fx.bar->barJacVarIdx[k]];
    EXPECT_EQ(jac[k], expect);
  }
}

// Penalty variables enter their rows in the order of the list: an equality
// takes two (-p, +p), a lower row +p, an upper row -p.
TEST(BarrierValues, PenaltyAndRelaxationVariablesInTheirRows) {
  TestProblem s;
  s.xLo = {-kInf, -kInf};
  s.xUp = {kInf, kInf};
  s.cLo = {1, 0.5, -kInf};
  s.cUp = {1, kInf, 2};
  s.jac = {{0, 0, 1}, {1, 0, 1}, {2, 1, 1}};
  s.penalty = true;
  s.relax = true;
  BarrierFixture fx(s);
  const BarrierState* b = fx.bar;
  // x: x0, x1, p0+, p0-, p1, p2, relax; slacks of rows 1, 2; bound slacks:
  // p0+, p0-, p1, p2, relax lower, relax upper.
  ASSERT_EQ(b->barNumX, 7);
  ASSERT_EQ(b->barRelaxStart, 6);
  std::vector<double> x = {1, 2, 0.3, 0.1, 0.2, 0.4, 0.05, 0.7, 0.9, 0.3, 0.1, 0.2, 0.4, 0.01, 0.02};
  ASSERT_EQ(static_cast<int>(x.size()), fx.P());
  std::vector<double> cPre = {1.5, 0.25, 2.5};
  std::vector<double> cOut(fx.S()), rmb(fx.S());
  double objNoBarrier, obj;
  int atBound;
  fx.bar->barPiCon = 10.0;
  fx.bar->barPiObj = 0.5;
  barrierFormFC(fx.ctx, x.data(), cPre.data(), &objNoBarrier, &obj, cOut.data(), 0.0, 4.0, rmb.data(), &atBound);
  EXPECT_DOUBLE_EQ(objNoBarrier, 0.5 * 4.0 + 10.0 * (0.3 + 0.1 + 0.2 + 0.4));
  EXPECT_DOUBLE_EQ(cOut[0], 1.5 - 0.3 + 0.1 - 0.05 - 1.0);       // equality row
  EXPECT_DOUBLE_EQ(cOut[1], (0.25 + 0.2 - 0.5) - 0.7);            // lower row
  EXPECT_DOUBLE_EQ(cOut[2], (2.0 - (2.5 - 0.4)) - 0.9);           // upper row
  // Bound rows of the relaxation variable: [-r, r] around 0.05.
  const double r = b->relaxAmountEq;
  EXPECT_DOUBLE_EQ(cOut[3 + 4], (0.05 + r) - 0.01);
  EXPECT_DOUBLE_EQ(cOut[3 + 5], (r - 0.05) - 0.02);
}

}  // namespace
