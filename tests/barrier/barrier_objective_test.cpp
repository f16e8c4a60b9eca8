// Barrier objective and gradient at hand-computed points.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "barrier/barrier_fixture.h"
#include "barrier/direct_step.h"

namespace {

// 0 <= x0 <= 4, x1 free; rows c0 >= 1 and c1 <= 3 (slacks after x), then the
// bound slacks of x0 (and of the penalty variables when they exist).
TestProblem twoInequalities(bool penalty) {
  TestProblem s;
  s.xLo = {0, -kInf};
  s.xUp = {4, kInf};
  s.cLo = {1, -kInf};
  s.cUp = {kInf, 3};
  // Entries are row, column, value, so c0 = x0 + x1 and c1 = 2 x0 + x1.
  s.jac = {{0, 0, 1}, {0, 1, 1}, {1, 0, 2}, {1, 1, 1}};
  s.penalty = penalty;
  return s;
}

struct FGCase {
  std::string name;
  bool penalty;
  std::function<void(BarrierFixture&)> setup;
  int debug;
  std::vector<double> x;  // full primal vector
  double f;
  std::vector<double> objGrad;
  double mu;
  double penObj;              // objective without the log terms
  double obj;                 // barrier objective
  // A slack entry is -mu and not -mu / s, because slack components are scaled by the slack itself.
  // That is why a zero slack still has a finite gradient.
  std::vector<double> grad;   // full gradient
  std::string message;        // expected output, empty for none
};

TEST(BarrierObjective, ObjectiveAndGradient) {
  const double mu = 0.1;
  const auto none = [](BarrierFixture&) {};
  const auto weighted = [](BarrierFixture& fx) { fx.bar->barPiObj = 0.5; };
  const auto feasPhase = [](BarrierFixture& fx) {
    fx.bar->barPiObj = 0.5;
    fx.bar->inFeasibilityPhase = 1;
    fx.bar->barSwitchMode = 2;
  };
  // Adds a proximal term around the reference point (0, 4) to the feasibility phase. The reference
  // vector and the work array are allocated here, before barrierUpdateFG runs; just the two x
  // entries of the reference are filled.
  const auto restoration = [](BarrierFixture& fx) {
    fx.bar->barPiObj = 0.5;
    fx.bar->inFeasibilityPhase = 1;
    fx.bar->barSwitchMode = 3;
    fx.ctx->bar_switchobj = 1;
    fx.bar->barProxWeight = 2.0;
    fx.bar->barProxScalarWeight = 0.5;
    ulm_malloc_double(fx.ctx, &fx.bar->barXbarRestoration, fx.P());
    ulm_malloc_double(fx.ctx, &fx.bar->barProxWork, fx.ctx->pre_n);
    fx.bar->barXbarLength = fx.P();
    fx.bar->barXbarRestoration[0] = 0.0;
    fx.bar->barXbarRestoration[1] = 4.0;
  };
  // Penalty layout: x0, x1, p0, p1 | s0, s1 | x0 >= 0, x0 <= 4, p0 >= 0, p1 >= 0.
  const std::vector<double> penX = {1, 2, 0.25, 0.5, 0.5, 2, 1, 3, 0.25, 0.5};
  const double penLogs = std::log(0.375);  // ln(0.5*2*1*3*0.25*0.5)
  // With penalties the objective is 0.5 * 5 + 10 * (0.25 + 0.5) = 10: the weighted objective plus
  // the penalty sum, whose weight 10 also shows in the gradient. The feasibility phase drops the
  // first part and leaves 7.5; restoration adds 1.25 and gives 8.75. In the zero-slack cases ln(0)
  // is skipped, so the result stays finite, and the message names primal index 3.
  std::vector<FGCase> cases = {
      {"plain barrier problem", false, none, 1,
       {1, 2, 0.5, 2.0, 1.0, 3.0}, 5.0, {3, -1}, mu,
       5.0, 5.0 - mu * std::log(3.0),
       {3, -1, -mu, -mu, -mu, -mu}, ""},
      {"penalty formulation weights the objective", true, weighted, 0,
       penX, 5.0, {3, -1}, mu,
       10.0, 10.0 - mu * penLogs,
       {1.5, -0.5, 10, 10, -mu, -mu, -mu, -mu, -mu, -mu}, ""},
      {"feasibility phase keeps only the penalty terms", true, feasPhase, 0,
       penX, 5.0, {3, -1}, mu,
       7.5, 7.5 - mu * penLogs,
       {0, 0, 10, 10, -mu, -mu, -mu, -mu, -mu, -mu}, ""},
      // x - xbar = (1, -2): 0.5 * 2 * 0.25 * 5 = 1.25, gradient 0.5 * (1, -2).
      {"restoration mode uses the scalar proximal term", true, restoration, 0,
       penX, 5.0, {3, -1}, mu,
       8.75, 8.75 - mu * penLogs,
       {0.5, -1.0, 10, 10, -mu, -mu, -mu, -mu, -mu, -mu}, ""},
      {"zero slack adds no log term but keeps its gradient", false, none, 1,
       {1, 2, 0.5, 0.0, 1.0, 3.0}, 5.0, {3, -1}, mu,
       5.0, 5.0 - mu * (std::log(0.5) + std::log(3.0)),
       {3, -1, -mu, -mu, -mu, -mu}, "ERROR: non-positive slack: 3, 0 <updatefg>\n"},
      {"zero slack is silent without debug", false, none, 0,
       {1, 2, 0.5, 0.0, 1.0, 3.0}, 5.0, {3, -1}, mu,
       5.0, 5.0 - mu * (std::log(0.5) + std::log(3.0)),
       {3, -1, -mu, -mu, -mu, -mu}, ""},
  };
  for (const FGCase& c : cases) {
    SCOPED_TRACE(c.name);
    BarrierFixture fx(twoInequalities(c.penalty));
    ASSERT_EQ(fx.P(), static_cast<int>(c.x.size()));
    // The penalty form adds one variable per row, p0 and p1, and each brings a bound slack, which
    // takes the primal vector from 6 to 10 entries.
    ASSERT_EQ(fx.bar->barNumX, c.penalty ? 4 : 2);
    ASSERT_EQ(fx.bar->barNumIneq, 2);
    c.setup(fx);
    fx.ctx->outlev = 1;
    fx.ctx->debug = c.debug;
    // The objective and its gradient are planted directly in the presolved problem's fields, so
    // the test controls what barrierUpdateFG combines and no user function has to be evaluated.
    fx.ctx->pre_obj = c.f;
    for (int i = 0; i < fx.ctx->pre_n; ++i) fx.ctx->pre_objGrad[i] = c.objGrad[i];
    for (int i = 0; i < fx.P(); ++i) {
      fx.ctx->barX[i] = c.x[i];
      fx.bar->barObjGrad[i] = 99.0;  // every entry must be written
    }
    fx.bar->mu = c.mu;
    // Text captured while the fixture was built is dropped, so the comparison below sees the
    // output of barrierUpdateFG alone.
    fx.cap.text.clear();

    barrierUpdateFG(fx.ctx);

    EXPECT_TRUE(near(fx.bar->barObjNoBarrier, c.penObj, 1e-14, 1e-14)) << fx.bar->barObjNoBarrier;
    EXPECT_TRUE(near(fx.bar->barObj, c.obj, 1e-14, 1e-14)) << fx.bar->barObj << " vs " << c.obj;
    for (int i = 0; i < fx.P(); ++i)
      EXPECT_TRUE(near(fx.bar->barObjGrad[i], c.grad[i], 1e-14, 1e-14))
          << "entry " << i << ": " << fx.bar->barObjGrad[i] << " vs " << c.grad[i];
    EXPECT_EQ(fx.cap.text, c.message);
  }
}

}  // namespace
