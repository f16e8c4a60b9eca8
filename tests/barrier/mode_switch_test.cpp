// Switching between the main and the restoration mode, and the proximal term
// of restoration, on small hand-made states.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "barrier/barrier_fixture.h"
#include "barrier/barrier_init.h"
#include "barrier/barrier_rules.h"
#include "barrier/mode_switch.h"

namespace {

// mixedRows with x0 = 1, x1 = 2 and row values c0 = 3.5, c1 = 2.5, c2 = 0.75,
// c3 = 7 (equality first: rows are c2 | c0 c1 c3 | x0 >= 0, x0 <= 4).
void setRowValues(BarrierFixture& f) {
  // The values are typed in, not evaluated, so they fit only a point with x0 = 1 and x1 = 2. They
  // are in the order of the model's rows, while the residuals put the equality first: c2 = 0.75
  // gives residual 0, as 0.75 - 0.5 = 0.25.
  f.ctx->pre_c[0] = 3.5;
  f.ctx->pre_c[1] = 2.5;
  f.ctx->pre_c[2] = 0.75;
  f.ctx->pre_c[3] = 7.0;
}

void formResiduals(BarrierFixture& f) {
  // The residuals are formed from barX and pre_c as they stand, so setX and setRowValues must have
  // run before. The objective values and the at-bound result are not used by the tests.
  double objNoBarrier = 0.0, obj = 0.0;
  int atBnd = 0;
  barrierFormFC(f.ctx, f.ctx->barX, f.ctx->pre_c, &objNoBarrier, &obj, f.bar->barConsResid, 0.1, 0.0,
                f.bar->barRowMinusBnd, &atBnd);
}

void setX(BarrierFixture& f, const std::vector<double>& x) {
  // A failed ASSERT leaves only this helper, not the test that called it. The vector must cover
  // the whole primal vector, slacks included.
  ASSERT_EQ(static_cast<int>(x.size()), f.P());
  for (int i = 0; i < f.P(); ++i) f.ctx->barX[i] = x[i];
}

// Unrelaxed residuals of mixedRows at x0 = 1 with slacks s = (2, 0.25, 1) and
// bound slacks (0.5, 2.5): c2 - 0.5, c0 - 1 - s0, 3 - c1 - s1, free row 0,
// x0 - b0, 4 - x0 - b1.
const std::vector<double> kCbarOrig = {0.25, 0.5, 0.25, 0.0, 0.5, 0.5};

// Penalty layout: x0 x1 | p0 (c0) p1 (c1) p+ p- (c2) | s0 s1 s2 | b(x0>=0)
// b(x0<=4) b(p0) b(p1) b(p+) b(p-).
const std::vector<double> kPenX = {1, 2, 0.3, 0.2, 0.4, 0.1, 2, 0.25, 1, 0.5, 2.5, 0.3, 0.2, 0.4, 0.1};

// With the penalty the primal vector grows from 7 to 15 entries: four penalty variables in front
// of the slacks and four slacks for their bounds at the end.
TestProblem penalised() {
  TestProblem p = mixedRows();
  p.penalty = true;
  return p;
}

// Modes 1, 4 and 5 are pending and turn into the running modes 2, 3 and 2. Only the move into
// restoration raises the restoration count, and only a move into the main mode clears the switch
// count; modes 2 and 3 stay and change neither.
TEST(ModeSwitch, InitializeMovesPendingModes) {
  struct Case {
    std::string name;
    int mode, restorations, count;
    int wantMode, wantRestorations, wantCount;
  };
  const std::vector<Case> cases = {
      {"first run start", 1, 0, 2, 2, 0, 0},
      {"restoration requested", 4, 2, 2, 3, 3, 2},
      {"main mode requested", 5, 1, 2, 2, 1, 0},
      {"main mode running stays", 2, 0, 2, 2, 0, 2},
      {"restoration running stays", 3, 1, 2, 3, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarrierFixture f(mixedRows());
    f.bar->barSwitchMode = c.mode;
    f.bar->barNumRestorations = c.restorations;
    f.bar->barSwitchCount = c.count;
    // The flags and counters start at nonzero values, so the zeros expected below show a real
    // reset in every mode, also where the mode itself stays.
    f.bar->barRerun = f.bar->barSwitchBack = 1;
    f.bar->barMainModeIters = f.bar->barRestorationIters = f.bar->barSwitchStallCount = 7;
    switchInitialize(f.ctx);
    EXPECT_EQ(f.bar->barSwitchMode, c.wantMode);
    EXPECT_EQ(f.bar->barNumRestorations, c.wantRestorations);
    EXPECT_EQ(f.bar->barSwitchCount, c.wantCount);
    EXPECT_EQ(f.bar->barRerun, 0);
    EXPECT_EQ(f.bar->barSwitchBack, 0);
    EXPECT_EQ(f.bar->barMainModeIters, 0);
    EXPECT_EQ(f.bar->barRestorationIters, 0);
    EXPECT_EQ(f.bar->barSwitchStallCount, 0);
  }
}

// A state in which every condition of the entry check holds: infeasible,
// the step's model reduces infeasibility by less than 10 %, the trial point
// is no better.
void switchableState(BarrierFixture& f) {
  // The values sit close to their limits, so that a case can break one condition with a small
  // change: 4 iterations where 3 are too few, and a model residual of 0.95 against a limit of 0.9
  // times the norm of 1.
  f.ctx->eff.bar_switchrule = 3;
  f.bar->barSwitchingOn = 1;
  f.bar->barSwitchCountLimit = 1;
  f.bar->barSwitchMode = 2;
  f.ctx->stats.numIters = 4;
  f.bar->barMainModeIters = 3;
  f.ctx->absFeasError = 1.0;
  f.ctx->curPointFeasible = 0;
  f.bar->barConNorm = 1.0;
  f.bar->barLinResNorm = 0.95;
  f.bar->barConNormTrial = 1.0;
  f.bar->barIterResult = 1;
  f.bar->barDirectStep = 0;
}

TEST(ModeSwitch, EntryCheck) {
  struct Case {
    std::string name;
    std::function<void(BarrierFixture&)> change;
    int calls;
    int want;       // result of the last call
    int wantCount;  // barSwitchCount after it
  };
  // The unchanged state must pass, otherwise the cases that expect 0 would prove nothing. Most
  // cases then change one condition; wantCount tells a check that merely waits for more iterations
  // from one that has dropped its count.
  const auto none = [](BarrierFixture&) {};
  const std::vector<Case> cases = {
      {"all conditions met", none, 1, 1, 1},
      {"limit 2 needs two iterations", [](BarrierFixture& f) { f.bar->barSwitchCountLimit = 2; }, 2, 1, 2},
      {"limit 2, one iteration", [](BarrierFixture& f) { f.bar->barSwitchCountLimit = 2; }, 1, 0, 1},
      {"first three iterations", [](BarrierFixture& f) { f.ctx->stats.numIters = 3; }, 1, 0, 0},
      {"only two main-mode iterations", [](BarrierFixture& f) { f.bar->barMainModeIters = 2; }, 1, 0, 0},
      {"model promises more than 10 %", [](BarrierFixture& f) { f.bar->barLinResNorm = 0.89; }, 1, 0, 0},
      {"trial point feasible", [](BarrierFixture& f) { f.bar->barConNormTrial = 1e-8; }, 1, 0, 0},
      {"trial point better, step accepted", [](BarrierFixture& f) { f.bar->barConNormTrial = 0.98; }, 1, 0, 0},
      {"rejected step that raised infeasibility",
       [](BarrierFixture& f) {
         // A trial norm of 0.98 alone blocks the switch, as the case before shows. Together with a
         // rejected step and a negative barAredCon it counts all the same.
         f.bar->barConNormTrial = 0.98;
         f.bar->barIterResult = 2;
         f.bar->barAredCon = -0.1;
       },
       1, 1, 1},
      {"nearly feasible and marked feasible",
       [](BarrierFixture& f) {
         // Both changes are needed: the next case has the same small error without the feasible
         // mark and still switches.
         f.ctx->absFeasError = 1e-5;
         f.ctx->curPointFeasible = 1;
       },
       1, 0, 0},
      {"nearly feasible but not marked feasible", [](BarrierFixture& f) { f.ctx->absFeasError = 1e-5; }, 1, 1, 1},
      {"already in restoration", [](BarrierFixture& f) { f.bar->barSwitchMode = 3; }, 1, 0, 0},
      {"ten restorations done", [](BarrierFixture& f) { f.bar->barNumRestorations = 10; }, 1, 0, 0},
      {"nine restorations done", [](BarrierFixture& f) { f.bar->barNumRestorations = 9; }, 1, 1, 1},
      {"no constraints", [](BarrierFixture& f) { f.ctx->pre_m = 0; }, 1, 0, 0},
      {"penalty variables present", [](BarrierFixture& f) { f.bar->barNumPenalty = 1; }, 1, 0, 0},
      {"switching off", [](BarrierFixture& f) { f.bar->barSwitchingOn = 0; }, 1, 0, 0},
      {"moderate rule ignores direct steps",
       [](BarrierFixture& f) {
         f.ctx->eff.bar_switchrule = 2;
         f.bar->barDirectStep = 1;
         // The count starts at 1, so the expected 0 shows that the check clears it and does not
         // just leave it alone.
         f.bar->barSwitchCount = 1;
       },
       1, 0, 0},
      {"moderate rule, nonlinear rows, direct step whose model removes the residual",
       [](BarrierFixture& f) {
         f.ctx->eff.bar_switchrule = 2;
         f.ctx->pclass.pre_numNonlinIneqCons = 1;
         f.bar->barDirectStep = 1;
         f.bar->barSwitchCount = 1;
         // With a zero step and zero residuals the linearised residual is 0, far below 0.9 times
         // barConNorm, so the model promises enough progress and the check must refuse.
         for (int i = 0; i < f.P(); ++i) f.bar->barStep[i] = 0.0;
         for (int r = 0; r < f.S(); ++r) f.bar->barConsResid[r] = 0.0;
       },
       1, 0, 0},
      {"moderate rule, nonlinear rows, direct step whose model keeps the residual",
       [](BarrierFixture& f) {
         f.ctx->eff.bar_switchrule = 2;
         f.ctx->pclass.pre_numNonlinIneqCons = 1;
         f.bar->barDirectStep = 1;
         f.bar->barSwitchCount = 1;
         // The count starts at 1 and the limit is 2, so a single call reaches the limit and the
         // check returns 1.
         f.bar->barSwitchCountLimit = 2;
         for (int i = 0; i < f.P(); ++i) f.bar->barStep[i] = 0.0;
         for (int r = 0; r < f.S(); ++r) f.bar->barConsResid[r] = 0.0;
         // The step is zero, so the linearised residual is this one entry. Its norm of 1 is above
         // 0.9 and the condition holds.
         f.bar->barConsResid[0] = 1.0;  // ||A d + c|| = 1 = barConNorm
       },
       1, 1, 2},
      {"node subproblem infeasible after 100 iterations",
       [](BarrierFixture& f) {
         f.ctx->isMipNodeSubproblem = 1;
         f.ctx->stats.numIters = 100;
         // The expected result is 1 with a count of 0: after 100 iterations a node subproblem goes
         // into restoration without the count being reached.
         f.bar->barLinResNorm = 0.1;  // the count condition fails
       },
       1, 1, 0},
      {"root relaxation is exempt",
       [](BarrierFixture& f) {
         f.ctx->isMipNodeSubproblem = 1;
         // Everything else equals the case before, so the root flag alone turns the result from 1
         // into 0.
         f.ctx->isMipRootSubproblem = 1;
         f.ctx->stats.numIters = 100;
         f.bar->barLinResNorm = 0.1;
       },
       1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own fixture, because the check changes the switch count and would carry
    // it into the next case.
    BarrierFixture f(mixedRows());
    switchableState(f);
    c.change(f);
    // The start value -1 is not a result of the check, so a case that made no call would fail.
    int got = -1;
    for (int k = 0; k < c.calls; ++k) got = switchToRestorationCheck(f.ctx);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(f.bar->barSwitchCount, c.wantCount);
  }
}

TEST(ModeSwitch, EntryCheckDirectStepUsesLinearisedResidual) {
  // Aggressive rule, direct step: a = ||A d + c|| over every row.
  BarrierFixture f(mixedRows());
  switchableState(f);
  // The row values and the point must be in place before the residuals are formed, and the
  // Jacobian is formed at the same point. The check then combines both with the step.
  setRowValues(f);
  setX(f, {1, 2, 2, 0.25, 1, 0.5, 2.5});
  formResiduals(f);
  std::vector<double> g(f.P());
  double gn = 0.0;
  ASSERT_EQ(barrierFormGA(f.ctx, f.ctx->barX, f.ctx->pre_objGrad, f.ctx->pre_jac, g.data(), f.bar->barJacVals, 0.1,
                          &gn),
            0);
  // The order is x0, x1, three row slacks, two bound slacks. Slack steps are relative to the
  // slack: 0.5 for s0 = 2 moves that slack by 1, which is the -1.0 in the expected residual of c0.
  const std::vector<double> d = {0.1, -0.2, 0.5, -0.4, 0.0, 0.2, -0.1};
  for (int i = 0; i < f.P(); ++i) f.bar->barStep[i] = d[i];
  f.bar->barDirectStep = 1;
  // These two norms are set again after the residuals, because the limit is a share of barConNorm
  // and the trial point must still look no better.
  f.bar->barConNorm = 1.0;
  f.bar->barConNormTrial = 1.0;
  // Rows: c2: 0.25 + d0 - d1; c0: 0.5 + d0 + d1 - 2*0.5; c1 (upper): 0.25 -
  // (2 d0 + d1) - 0.25*(-0.4); free row: -1*0; bounds: 0.5 + d0 - 0.5*0.2,
  // 0.5 - d0 - 2.5*(-0.1).
  const std::vector<double> r = {0.25 + 0.3, 0.5 - 0.1 - 1.0, 0.25 - 0.0 + 0.1, 0.0, 0.5 + 0.1 - 0.1,
                                 0.5 - 0.1 + 0.25};
  // The entries are 0.55, -0.6, 0.35, 0, 0.5 and 0.35. Their squares add up to 1.1575, so the norm
  // is about 1.076, above the limit of 0.9, and the check is expected to return 1.
  double sq = 0.0;
  for (double v : r) sq += v * v;
  const int got = switchToRestorationCheck(f.ctx);
  // switchableState left 0.95 in barLinResNorm. Finding the norm of the rows here shows that the
  // check computed it anew for the direct step.
  EXPECT_TRUE(near(f.bar->barLinResNorm, std::sqrt(sq)));
  EXPECT_EQ(got, std::sqrt(sq) >= 0.9 ? 1 : 0);
}

TEST(ModeSwitch, CbarOrigTakesPenaltyVariablesOut) {
  BarrierFixture f(penalised());
  // The test allocates the array itself, because the function only fills it. It has one entry per
  // original row; the four bound rows of the penalty variables have no place in it.
  ulm_malloc_double(f.ctx, &f.bar->barCbarOrig, f.bar->barNumOrigRows);
  ASSERT_EQ(f.bar->barNumOrigRows, 6);
  setRowValues(f);
  setX(f, kPenX);
  // The residuals formed here contain the penalty values 0.3, 0.2, 0.4 and 0.1. The function has
  // to undo them, so the result must equal that of the model without penalty further down.
  formResiduals(f);
  switchComputeCbarOrig(f.ctx, f.bar->barConsResid, f.ctx->barX);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(near(f.bar->barCbarOrig[i], kCbarOrig[i]));
  }
  // Without penalty variables the residuals are taken as they are.
  BarrierFixture g(mixedRows());
  ulm_malloc_double(g.ctx, &g.bar->barCbarOrig, g.bar->barNumOrigRows);
  setRowValues(g);
  setX(g, {1, 2, 2, 0.25, 1, 0.5, 2.5});
  formResiduals(g);
  switchComputeCbarOrig(g.ctx, g.bar->barConsResid, g.ctx->barX);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(near(g.bar->barCbarOrig[i], kCbarOrig[i]));
}

TEST(ModeSwitch, LinearisedCbarOrigIgnoresPenaltyColumns) {
  BarrierFixture f(penalised());
  ulm_malloc_double(f.ctx, &f.bar->barCbarOrig, f.bar->barNumOrigRows);
  setRowValues(f);
  setX(f, kPenX);
  formResiduals(f);
  std::vector<double> g(f.P());
  double gn = 0.0;
  // The Jacobian values must be formed before the linearised residual, which is built from them
  // and the step.
  ASSERT_EQ(barrierFormGA(f.ctx, f.ctx->barX, f.ctx->pre_objGrad, f.ctx->pre_jac, g.data(), f.bar->barJacVals, 0.1,
                          &gn),
            0);
  // switchComputeLinCbarOrig is given the step alone, so the unrelaxed residuals it starts from
  // have to be stored by this call first.
  switchComputeCbarOrig(f.ctx, f.bar->barConsResid, f.ctx->barX);
  // Steps of the penalty variables and of their bound slacks must not count.
  const std::vector<double> d = {0.1, -0.2, 9, 9, 9, 9, 0.5, -0.4, 0.0, 0.2, -0.1, 9, 9, 9, 9};
  // A norm cannot be negative, so this value shows up if the function fails to store its result.
  f.bar->barLinCbarOrigNorm = -1.0;
  switchComputeLinCbarOrig(f.ctx, d.data());
  // Dense reference: unrelaxed Jacobian times the step plus the residuals.
  const std::vector<double> r = {0.25 + 0.3, 0.5 - 0.1 - 1.0, 0.25 + 0.1, 0.0, 0.5 + 0.1 - 0.1, 0.5 - 0.1 + 0.25};
  double sq = 0.0;
  for (double v : r) sq += v * v;
  EXPECT_TRUE(near(f.bar->barLinCbarOrigNorm, std::sqrt(sq)));
}

TEST(ModeSwitch, RestorationInitSavesAndChangesSettings) {
  // Each case gives the settings before restoration and those expected in it. A barrier rule of 6
  // becomes 4 only with quality variant 3; with variant 2 it stays. The feasible option turns from
  // 0 into 2, from 1 into 3, from 4 into 2, and 3 stays.
  struct Case {
    std::string name;
    int feasible, murule, variant, switchobj, proxOn;
    int wantFeasible, wantMurule;
    double wantRho, wantScalar;
    std::vector<double> wantDiag;
  };
  // The square root of 1e-6 is 1e-3, below the cap of 0.01, so half of it gives the weight 5e-4.
  const double mu = 1e-6;  // rho = min(1e-3, 0.01) / 2
  const std::vector<Case> cases = {
      {"scalar proximal term", 1, 6, 3, 1, 1, 3, 4, 5e-4, 0.25, {}},
      {"diagonal proximal term", 0, 7, 2, 2, 1, 2, 7, 5e-4, 0.0, {1.0, 1.0 / 16}},
      {"constant objective: no proximal weight", 3, 2, 3, 1, 0, 3, 2, 0.0, 0.25, {}},
      {"no proximal term", 4, 6, 2, 0, 1, 2, 6, -1.0, 0.0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarrierFixture f(mixedRows());
    // The proximal weights come from the sizes of x0 and x1. The scalar is 1/4, from the larger
    // size 4. The diagonal has 1 for x0, whose size 0.5 is below 1, and 1/4 squared = 1/16 for x1.
    const std::vector<double> x = {0.5, -4, 2, 0.25, 1, 0.5, 2.5};
    setX(f, x);
    f.ctx->eff.bar_feasible = c.feasible;
    f.ctx->eff.bar_murule = c.murule;
    f.ctx->eff.bar_penaltycons = 0;
    f.ctx->eff.honorbnds = 1;
    f.ctx->bar_relaxcons = 1;
    f.ctx->bar_switchobj = c.switchobj;
    f.ctx->absFeasError = 0.7;
    f.bar->barQualityVariant = c.variant;
    f.bar->barProxTermOn = c.proxOn;
    // The value -1 marks the weight as untouched: without a proximal term it must still be there
    // after the call.
    f.bar->barProxWeight = -1.0;
    f.bar->mu = mu;
    f.bar->augForm = 2;
    f.bar->barKktForm = 2;
    switchRestorationInit(f.ctx);

    // The mode is 4, still pending. It becomes the running mode 3 only when switchInitialize is
    // called at the start of the rerun, as below.
    EXPECT_EQ(f.bar->barSwitchMode, 4);
    EXPECT_EQ(f.bar->barRerun, 1);
    EXPECT_EQ(f.ctx->requestCode, 5);
    EXPECT_EQ(f.bar->barIterResult, 2);
    EXPECT_EQ(f.bar->inFeasibilityPhase, 1);
    EXPECT_EQ(f.bar->barForceParamUpdate, 1);
    EXPECT_EQ(f.bar->barSwitchArraysAllocated, 1);
    EXPECT_EQ(f.bar->barRestorationStartFeasError, 0.7);
    EXPECT_EQ(f.ctx->eff.bar_feasible, c.wantFeasible);
    EXPECT_EQ(f.ctx->eff.bar_murule, c.wantMurule);
    EXPECT_EQ(f.ctx->eff.bar_penaltycons, 2);
    EXPECT_EQ(f.ctx->bar_relaxcons, 0);
    // The length is asserted before the saved point is read, since a shorter array would be read
    // past its end. The whole primal vector is saved, slacks included.
    ASSERT_GE(f.bar->barXbarLength, f.P());
    for (int i = 0; i < f.P(); ++i) EXPECT_EQ(f.bar->barXbarRestoration[i], x[i]);
    EXPECT_TRUE(near(f.bar->barProxWeight, c.wantRho));
    if (c.switchobj == 1) {
      EXPECT_TRUE(near(f.bar->barProxScalarWeight, c.wantScalar));
    }
    // The loop runs over the expected weights, so cases without a diagonal term check nothing
    // here.
    for (size_t i = 0; i < c.wantDiag.size(); ++i) EXPECT_TRUE(near(f.bar->barProxDiagWeights[i], c.wantDiag[i]));

    // Back in the main mode, the rerun starts from the settings, the barrier
    // parameter and the system forms of before restoration, whatever the
    // restoration run did with them.
    switchInitialize(f.ctx);
    ASSERT_EQ(f.bar->barSwitchMode, 3);
    // Stands for what a restoration run may do: another barrier rule, another barrier parameter
    // and other system forms. None of these may survive the return to the main mode.
    f.ctx->eff.bar_murule = 5;
    f.bar->mu = 0.25;
    f.bar->augForm = f.bar->barKktForm = 1;
    switchMainModeInit(f.ctx);
    EXPECT_EQ(f.ctx->eff.bar_feasible, c.feasible);
    EXPECT_EQ(f.ctx->eff.bar_murule, c.murule);
    EXPECT_EQ(f.ctx->eff.bar_penaltycons, 0);
    EXPECT_EQ(f.ctx->eff.honorbnds, 1);
    EXPECT_EQ(f.ctx->bar_relaxcons, 1);
    // The saved barrier parameter is put back by initmutol and the saved forms by
    // barrierInitChooseForms, not by switchMainModeInit, so each value is checked after its own
    // call.
    initmutol(f.ctx);
    EXPECT_EQ(f.bar->mu, mu);
    barrierInitChooseForms(f.ctx);
    EXPECT_EQ(f.bar->augForm, 2);
    EXPECT_EQ(f.bar->barKktForm, 2);
  }
}

TEST(ModeSwitch, MainModeInitRestoresSettingsAndKeepsLongerPoint) {
  BarrierFixture f(mixedRows());
  setX(f, {0.5, -4, 2, 0.25, 1, 0.5, 2.5});
  f.ctx->eff.bar_feasible = 1;
  f.ctx->eff.bar_murule = 6;
  f.ctx->eff.bar_penaltycons = 0;
  f.ctx->bar_relaxcons = 3;
  f.bar->barQualityVariant = 3;
  f.bar->mu = 0.01;
  // The settings above must be in place before this call, because it is the one that saves them
  // for the return.
  switchRestorationInit(f.ctx);
  switchInitialize(f.ctx);
  ASSERT_EQ(f.bar->barSwitchMode, 3);

  // The restoration run's primal vector is longer than the saved arrays.
  const int P = f.P() + 9;
  ulm_malloc_double(f.ctx, &f.ctx->barX, P);
  // The length goes with the new array: switchMainModeInit takes from it how many entries to save.
  // Here 16 entries meet saved arrays made for 7.
  f.ctx->barNumPrimal = P;
  // Each entry has its own value, so a shifted or shortened copy would be noticed.
  for (int i = 0; i < P; ++i) f.ctx->barX[i] = 100.0 + i;
  f.bar->mu = 0.002;
  // One weight is tiny and one is large; both must return to 1, so that the main mode does not
  // start with penalty weights left by restoration.
  f.bar->barPiObj = 1e-16;
  f.bar->barPiCon = 7.0;
  f.bar->barSwitchCount = 3;
  switchMainModeInit(f.ctx);

  // Mode 5 is pending, as mode 4 was on the way in. The last lines of the test show that
  // switchInitialize turns it into the running mode 2.
  EXPECT_EQ(f.bar->barSwitchMode, 5);
  EXPECT_EQ(f.bar->barRerun, 1);
  ASSERT_GE(f.bar->barXbarLength, P);
  for (int i = 0; i < P; ++i) EXPECT_EQ(f.bar->barXbarMain[i], 100.0 + i);
  EXPECT_EQ(f.bar->barXbarRestoration[0], 0.5);  // the restoration centre survives the resize
  // The barrier parameter at the end of restoration is kept apart, although the main mode goes on
  // from the one saved at its start.
  EXPECT_EQ(f.bar->barMuAtMainSwitch, 0.002);
  EXPECT_EQ(f.ctx->eff.bar_feasible, 1);
  EXPECT_EQ(f.ctx->eff.bar_murule, 6);
  EXPECT_EQ(f.ctx->eff.bar_penaltycons, 0);
  EXPECT_EQ(f.ctx->bar_relaxcons, 3);
  EXPECT_EQ(f.bar->barPiObj, 1.0);
  EXPECT_EQ(f.bar->barPiCon, 1.0);
  EXPECT_EQ(f.bar->inFeasibilityPhase, 0);
  EXPECT_EQ(f.bar->barSwitchCount, 0);
  switchInitialize(f.ctx);
  EXPECT_EQ(f.bar->barSwitchMode, 2);
}

TEST(ModeSwitch, ReturnCheck) {
  struct Case {
    std::string name;
    std::function<void(BarrierFixture&)> change;
    int want;
  };
  // In the base case both tenfold reductions hold with equality: 0.5 is a tenth of 5 and 0.1 a
  // tenth of 1. The next two cases, with 0.51 and 0.11, go just past one limit each.
  const auto none = [](BarrierFixture&) {};
  // Base: a = ||(3, 4)|| = 5, b = 0.5, feasibility error 0.1 of a start of 1.
  const std::vector<Case> cases = {
      {"model and error both reduced tenfold", none, 1},
      {"model not reduced enough", [](BarrierFixture& f) { f.bar->barLinCbarOrigNorm = 0.51; }, 0},
      {"error not reduced enough", [](BarrierFixture& f) { f.ctx->absFeasError = 0.11; }, 0},
      {"feasible point",
       [](BarrierFixture& f) {
         f.ctx->absFeasError = 0.5;
         // An error of 0.5 is too large for the tenfold reduction, so it is the feasible mark that
         // makes the check succeed.
         f.ctx->curPointFeasible = 1;
       },
       1},
      {"feasibility error 1e-8",
       [](BarrierFixture& f) {
         // A model norm of 4 breaks the tenfold reduction from 5, so the small feasibility error
         // has to be enough alone.
         f.bar->barLinCbarOrigNorm = 4;
         f.ctx->absFeasError = 1e-8;
       },
       1},
      {"a tenth of the best error",
       [](BarrierFixture& f) {
         f.bar->barLinCbarOrigNorm = 4;
         f.ctx->absFeasError = 0.2;
         // The error 0.2 is too large against the start value of 1 but exactly a tenth of the best
         // error 2, which is enough.
         f.ctx->run.bestFeasError = 2.0;
       },
       1},
      {"unrelaxed residual 1e-8",
       [](BarrierFixture& f) {
         // The norm of the unrelaxed residuals is now 1e-8. That suffices, although neither the
         // model norm of 1 nor the error of 0.5 shows a tenfold reduction.
         f.bar->barCbarOrig[0] = 1e-8;
         f.bar->barCbarOrig[1] = 0.0;
         f.bar->barLinCbarOrigNorm = 1;
         f.ctx->absFeasError = 0.5;
       },
       1},
      {"one-norm error of a quality-rule direct step",
       [](BarrierFixture& f) {
         f.bar->barDirectStep = 1;
         f.ctx->eff.bar_murule = 6;
         f.bar->barQualityVariant = 3;
         // For this kind of step the one-norm error of 4 takes the place of the norm 5, so the
         // limit falls from 0.5 to 0.4 and the unchanged model norm of 0.5 fails.
         f.bar->feasErr1 = 4.0;  // b = 0.5 > 0.4
       },
       0},
      {"main mode", [](BarrierFixture& f) { f.bar->barSwitchMode = 2; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarrierFixture f(mixedRows());
    ulm_malloc_double(f.ctx, &f.bar->barCbarOrig, f.bar->barNumOrigRows);
    f.bar->barSwitchMode = 3;
    // Only two of the six entries are set. The norm is 5 because the allocation leaves the others
    // at zero.
    f.bar->barCbarOrig[0] = 3.0;
    f.bar->barCbarOrig[1] = 4.0;
    f.bar->barLinCbarOrigNorm = 0.5;
    f.ctx->absFeasError = 0.1;
    f.bar->barRestorationStartFeasError = 1.0;
    f.ctx->run.bestFeasError = 0.1;
    c.change(f);
    EXPECT_EQ(switchToMainModeCheck(f.ctx), c.want);
  }
}

TEST(ModeSwitch, ReturnCheckStallAsksForSmallerMu) {
  struct Case {
    std::string name;
    double barObj;  // barrier objective; the objective without barrier terms is 1
    int wantFlags;
  };
  // The objective without barrier terms is 1, so these terms amount to 2.5 in the first case and
  // 0.5 in the second. Only the first asks for a smaller barrier parameter.
  const std::vector<Case> cases = {{"barrier terms dominate", 3.5, 1}, {"barrier terms small", 1.5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarrierFixture f(mixedRows());
    ulm_malloc_double(f.ctx, &f.bar->barCbarOrig, f.bar->barNumOrigRows);
    f.bar->barSwitchMode = 3;
    // The norm equals barPrevCbarOrigNorm and the feasibility error equals the previous one, so
    // every call sees an iteration without progress. The model norm of 1 also keeps the return to
    // the main mode closed.
    f.bar->barCbarOrig[0] = 1.0;
    f.bar->barLinCbarOrigNorm = 1.0;
    f.ctx->absFeasError = 0.5;
    f.bar->prevFeasError = 0.5;
    f.bar->barRestorationStartFeasError = 1.0;
    f.ctx->run.bestFeasError = 1.0;
    f.bar->barRestorationIters = 2;
    f.bar->mu = 0.1;
    f.bar->barObj = c.barObj;
    f.bar->barObjNoBarrier = 1.0;
    f.bar->barPrevCbarOrigNorm = 1.0;
    // Four stalled calls only raise the count. The fifth one, after the loop, sets the two flags
    // if the barrier terms dominate.
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(switchToMainModeCheck(f.ctx), 0);
      EXPECT_EQ(f.bar->barMuUpdateDue, 0);
    }
    EXPECT_EQ(f.bar->barSwitchStallCount, 4);
    EXPECT_EQ(switchToMainModeCheck(f.ctx), 0);
    EXPECT_EQ(f.bar->barMuUpdateDue, c.wantFlags);
    EXPECT_EQ(f.bar->barMuDecreaseOK, c.wantFlags);
    // Progress clears the count.
    f.bar->barCbarOrig[0] = 0.5;
    // The norm has halved, which counts as progress, but the model norm is still 1, so the check
    // stays at 0. The new norm 0.5 becomes the reference for the next call.
    EXPECT_EQ(switchToMainModeCheck(f.ctx), 0);
    EXPECT_EQ(f.bar->barSwitchStallCount, 0);
    EXPECT_EQ(f.bar->barPrevCbarOrigNorm, 0.5);
  }
}

TEST(ModeSwitch, MainModeStartPointFromRestorationPoint) {
  // Main mode with a relaxed equality: x0 x1 r | s0 s1 s2 | b(x0>=0) b(x0<=4)
  // b(r>=-a) b(r<=a).
  TestProblem p = mixedRows();
  p.relax = true;
  BarrierFixture f(p);
  ASSERT_EQ(f.P(), 10);
  // The saved point has the penalty layout with 15 entries, while the run to be started has 10.
  // The length, the penalty count and the relaxation count set below tell the function where each
  // part lies in the saved vector.
  ulm_malloc_double(f.ctx, &f.bar->barXbarMain, 15);
  f.bar->barXbarLength = 15;
  for (int i = 0; i < 15; ++i) f.bar->barXbarMain[i] = kPenX[i];
  f.bar->barXbarMainLen = 15;
  f.bar->barXbarMainPen = 4;
  f.bar->barXbarMainRelax = 0;
  f.ctx->eff.bar_slackboundpush = 0.01;
  // The value 0.7 for r and the zeros for the slacks differ from what is expected, so the test
  // shows that the function replaces them.
  setX(f, {1, 2, 0.7, 0, 0, 0, 0, 0, 0, 0});
  switchMainModeXbarInit(f.ctx);
  const double a = f.bar->relaxAmountEq;
  // Entries 2 to 5 of the saved point, the penalty variables, are left out. The slacks come from
  // entries 6 to 10. r starts at 0, in the middle of its range from -a to a, so both its bound
  // slacks are a, but at least the push of 0.01.
  const std::vector<double> want = {1, 2, 0, 2, 0.25, 1, 0.5, 2.5, std::max(0.01, a), std::max(0.01, a)};
  for (int i = 0; i < f.P(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(f.ctx->barX[i], want[i]);
  }
}

TEST(ModeSwitch, RestorationStartPoint) {
  // Saved main-mode point (no penalty): x0 x1 | s0 s1 s2 | b0 b1.
  BarrierFixture f(penalised());
  setRowValues(f);
  const std::vector<double> saved = {1, 2, 2, 0.25, 1, 0.5, 2.5};
  ulm_malloc_double(f.ctx, &f.bar->barXbarRestoration, 15);
  ulm_malloc_double(f.ctx, &f.bar->barXbarMain, 15);
  f.bar->barXbarLength = 15;
  for (int i = 0; i < 7; ++i) f.bar->barXbarRestoration[i] = saved[i];
  // The three numbers describe the saved point: 7 entries, no penalty variables, no relaxation
  // variables. The function needs them to spread it over the 15 entries of the restoration layout.
  f.bar->barXbarRestorationLen = 7;
  f.bar->barXbarRestorationPen = 0;
  f.bar->barXbarRestorationRelax = 0;
  f.bar->barSavedMu = 0.5;
  f.bar->barSwitchMode = 4;
  // Main-mode iterations have taken place since the last switch, so the start point is built from
  // the point saved on entering restoration. The second half of the test sets this to 0 to take
  // the other way.
  f.bar->barMainModeIters = 5;
  std::vector<double> x(15, 0.0);
  x[0] = 1;
  x[1] = 2;
  setX(f, x);
  switchRestorationXbarInit(f.ctx);
  const double* v = f.ctx->barX;
  // Unpenalised rows keep a positive slack, variable-bound slacks come back,
  // each penalty bound slack equals its variable.
  EXPECT_EQ(v[8], 1.0);  // free row c3
  EXPECT_EQ(v[9], 0.5);
  EXPECT_EQ(v[10], 2.5);
  // Penalty variables take entries 2 to 5 and their bound slacks entries 11 to 14. They must be
  // strictly positive for the barrier terms, and equal slacks make the residuals of these bounds
  // zero.
  for (int i = 0; i < 4; ++i) {
    EXPECT_GT(v[2 + i], 0.0);
    EXPECT_EQ(v[11 + i], v[2 + i]);
  }
  // The equality pair splits d = 0.25 around nu: p+ - p- = d.
  EXPECT_TRUE(near(v[4] - v[5], 0.25));

  // Straight back into restoration without a main-mode iteration: the point
  // where the last restoration ended is taken whole.
  for (int i = 0; i < 15; ++i) f.bar->barXbarMain[i] = 50.0 + i;
  f.bar->barXbarMainLen = 15;
  f.bar->barMainModeIters = 0;
  f.bar->barNumRestorations = 1;
  switchRestorationXbarInit(f.ctx);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(f.ctx->barX[i], 50.0 + i);
}

// ---- proximal term ----------------------------------------------------------------

TEST(Proximal, DiagScale) {
  BarrierFixture f(mixedRows());
  const std::vector<double> w = {2, -1, 0.5}, x = {1, 3, -4};
  std::vector<double> y = {1, 1, 1};
  // Forms y = 2 w x + 0.5 y entry by entry: 2 * 2 * 1 + 0.5 = 4.5, 2 * (-1) * 3 + 0.5 = -5.5 and 2
  // * 0.5 * (-4) + 0.5 = -3.5.
  proximalityDiagScale(f.ctx, 3, w.data(), x.data(), y.data(), 2.0, 0.5);
  EXPECT_TRUE(near(y[0], 4.5));
  EXPECT_TRUE(near(y[1], -5.5));
  EXPECT_TRUE(near(y[2], -3.5));
}

// The field acts says whether the function under test adds the proximal term for this Hessian
// option. The product and the KKT matrix have separate tables, because their answers differ for
// hessopt 5.
struct ProxCase {
  std::string name;
  int switchobj;
  int hessopt;
  bool acts;
};

// rho = 0.5, scalar w = 0.5 (W = 0.25 I), diagonal w = (0.25, 2).
void proximalState(BarrierFixture& f, int switchobj, int hessopt) {
  f.ctx->bar_switchobj = switchobj;
  f.ctx->eff.hessopt = hessopt;
  f.bar->barProxWeight = 0.5;
  // The scalar weight enters squared, 0.5 giving 0.25, while the diagonal weights enter as they
  // are. denseProxHessDiag relies on this difference.
  f.bar->barProxScalarWeight = 0.5;
  ulm_malloc_double(f.ctx, &f.bar->barProxDiagWeights, 2);
  f.bar->barProxDiagWeights[0] = 0.25;
  f.bar->barProxDiagWeights[1] = 2.0;
}

// Dense Hessian of rho/2 (x - xbar)^T W (x - xbar): rho W.
std::vector<double> denseProxHessDiag(int switchobj) {
  // Gives 0.125 twice for the scalar term, 0.125 and 1 for the diagonal one, and zeros without a
  // term.
  if (switchobj == 1) return {0.5 * 0.25, 0.5 * 0.25};
  if (switchobj == 2) return {0.5 * 0.25, 0.5 * 2.0};
  return {0.0, 0.0};
}

TEST(Proximal, HessianVectorProduct) {
  const std::vector<ProxCase> cases = {
      {"scalar, exact Hessian", 1, 1, true},      {"diagonal, exact Hessian", 2, 1, true},
      {"diagonal, products", 2, 5, true},         {"scalar, hessopt 7", 1, 7, true},
      {"BFGS", 2, 2, false},                      {"SR1", 1, 3, false},
      {"finite differences", 2, 4, false},        {"L-BFGS", 1, 6, false},
      {"no proximal term", 0, 1, false},
  };
  for (const ProxCase& c : cases) {
    SCOPED_TRACE(c.name);
    BarrierFixture f(mixedRows());
    proximalState(f, c.switchobj, c.hessopt);
    const std::vector<double> v = {2.0, -3.0};
    // The product starts from ones, because the term must be added and not assigned. With v = (2,
    // -3) the scalar term gives 1.25 and 0.625, the diagonal one 1.25 and -2.
    std::vector<double> hv = {1.0, 1.0, 5.0};
    proximalityUpdateWv(f.ctx, v.data(), hv.data());
    const std::vector<double> h = denseProxHessDiag(c.switchobj);
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(near(hv[i], 1.0 + (c.acts ? h[i] * v[i] : 0.0)));
    EXPECT_EQ(hv[2], 5.0);  // entries past the presolved variables are untouched
  }
}

TEST(Proximal, KKTDiagonal) {
  // With hessopt 5 nothing is added here, although the product of the test before does get the
  // term.
  const std::vector<ProxCase> cases = {
      {"scalar, exact Hessian", 1, 1, true}, {"diagonal, hessopt 7", 2, 7, true},
      {"diagonal, products", 2, 5, false},   {"BFGS", 1, 2, false},
      {"SR1", 2, 3, false},                  {"finite differences", 1, 4, false},
      {"L-BFGS", 2, 6, false},               {"no proximal term", 0, 1, false},
  };
  for (const ProxCase& c : cases) {
    SCOPED_TRACE(c.name);
    BarrierFixture f(mixedRows());
    proximalState(f, c.switchobj, c.hessopt);
    // Five stored entries; the diagonals of x0 and x1 sit at 0 and 3.
    ulm_malloc_double(f.ctx, &f.bar->barKktValues, 5);
    ulm_malloc_nnzint(f.ctx, &f.bar->barKktDiagPos, 2);
    // The five entries all differ and only two are diagonals, so an addition at a wrong position
    // shows. The scalar term turns 1 and 4 into 1.125 and 4.125, the diagonal one into 1.125 and
    // 5.
    for (int k = 0; k < 5; ++k) f.bar->barKktValues[k] = 1.0 + k;
    f.bar->barKktDiagPos[0] = 0;
    f.bar->barKktDiagPos[1] = 3;
    proximalityUpdateKKT(f.ctx);
    const std::vector<double> h = denseProxHessDiag(c.switchobj);
    std::vector<double> want = {1, 2, 3, 4, 5};
    if (c.acts) {
      want[0] += h[0];
      want[3] += h[1];
    }
    for (int k = 0; k < 5; ++k) EXPECT_TRUE(near(f.bar->barKktValues[k], want[k]));
  }
  // The low-memory form holds the augmented system: nothing is added.
  BarrierFixture f(mixedRows());
  proximalState(f, 1, 1);
  ulm_malloc_double(f.ctx, &f.bar->barKktValues, 5);
  ulm_malloc_nnzint(f.ctx, &f.bar->barKktDiagPos, 2);
  f.bar->barLowMemForm = 1;
  proximalityUpdateKKT(f.ctx);
  // The entry still has the zero of its allocation, although the same weights and Hessian option
  // do change the matrix when the flag is clear.
  EXPECT_EQ(f.bar->barKktValues[0], 0.0);
}

TEST(Proximal, Weight) {
  BarrierFixture f(mixedRows());
  f.bar->barProxTermOn = 1;
  f.bar->mu = 0.04;  // sqrt 0.2, capped at 0.01
  EXPECT_TRUE(near(proximalityWeight(f.ctx), 0.005));
  // The square root is now 1e-4, below the cap, and half of it is the expected 5e-5.
  f.bar->mu = 1e-8;
  EXPECT_TRUE(near(proximalityWeight(f.ctx), 5e-5));
  f.bar->barProxTermOn = 0;
  EXPECT_EQ(proximalityWeight(f.ctx), 0.0);
}

}  // namespace
