// Penalty-barrier set-up, reset and weight update; relaxation set-up; the
// second-order correction against a dense solve; trust-region updates,
// watchdog save/restore and the restart test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "barrier/barrier_rules.h"
#include "barrier/kkt_fixture.h"
#include "barrier/penalty_relax.h"
#include "linalg/qr_solver.h"
#include "linalg/sparse_products.h"

namespace {

// Machine epsilon of double, 2^-52. The weight tests expect it twice over: as the value piObj
// drops to when the feasibility phase is forced, and as the threshold at or below which that phase
// counts as entered.
constexpr double kEps = 2.220446049250313e-16;

// One row of each bound kind: c0 >= 1 (lower), c1 <= 3 (upper), -1 <= c2 <= 2
// (ranged), c3 = 0.5 (equality), c4 free.
TestProblem allKinds() {
  // The jac entries are {row, variable, value}. Each row holds a single 1 and the rows alternate
  // between x0 and x1, so with unit coefficients a row value is just one variable. x0 lies in [0,
  // 4] and x1 is free.
  TestProblem s;
  s.xLo = {0, -kInf};
  s.xUp = {4, kInf};
  s.cLo = {1, -kInf, -1, 0.5, -kInf};
  s.cUp = {kInf, 3, 2, 0.5, kInf};
  s.jac = {{0, 0, 1}, {1, 1, 1}, {2, 0, 1}, {3, 1, 1}, {4, 0, 1}};
  return s;
}

// One variable with 1 <= x0 in the first row and x0 <= 3 in the second. There is no equality row,
// so a rule that picks equalities finds nothing, and penalising everything gives exactly two
// penalty variables.
TestProblem inequalitiesOnly() {
  TestProblem s;
  s.xLo = {0};
  s.xUp = {kInf};
  s.cLo = {1, -kInf};
  s.cUp = {kInf, 3};
  s.jac = {{0, 0, 1}, {1, 0, 1}};
  return s;
}

// Overwrites the row values the set-up reads. Only c.size() entries are written, so c must not be
// longer than the problem's row count.
void setPreC(UM_context* ctx, const std::vector<double>& c) { std::copy(c.begin(), c.end(), ctx->pre_c); }

}  // namespace

// ---- penalty set-up --------------------------------------------------------------------------

TEST(PenaltySoc, SetupChoosesThePenalisedConstraints) {
  // The input is the rule, the algorithm and the row values; list, eq and ineq are the expected
  // outcome, with list in ascending row order.
  struct Case {
    const char* name;
    TestProblem prob;
    int rule, algorithm;
    std::vector<double> c;  // row values at the start point
    std::vector<int> list;
    int eq, ineq;
  };
  // Satisfies all the rows of allKinds: 1.5 >= 1, 2 <= 3, 0 in [-1, 2], 0.5 = 0.5, and the free
  // row may take any value. Rules that still select rows here do so by kind, not by violation.
  const std::vector<double> inside = {1.5, 2.0, 0.0, 0.5, 7.0};
  // Rule 0 selects nothing, 2 the four bounded rows, 3 the equalities and 4 the violated rows.
  // Under rule 4 a violation of 5e-7 is still within tolerance while 0.1 is not. The free row 4
  // never appears in a list, even with the value 9, and algorithm 3 gives an empty list although
  // rule 2 would pick four rows.
  const std::vector<Case> cases = {
      {"none", allKinds(), 0, 1, inside, {}, 0, 0},
      {"all general rows", allKinds(), 2, 1, inside, {0, 1, 2, 3}, 1, 3},
      {"equalities only", allKinds(), 3, 2, inside, {3}, 1, 0},
      {"equalities only without equalities", inequalitiesOnly(), 3, 1, {1.5, 2.0}, {}, 0, 0},
      {"violated only, all satisfied within tolerance", allKinds(), 4, 1, {1.0 - 5e-7, 3.0 + 5e-7, 0.0, 0.5 + 5e-7, 9},
       {}, 0, 0},
      {"violated only", allKinds(), 4, 1, {0.9, 3.5, -2.0, 0.6, 9}, {0, 1, 2, 3}, 1, 3},
      {"violated lower and equality", allKinds(), 4, 1, {0.9, 2.0, 0.0, 0.4, 9}, {0, 3}, 1, 1},
      {"active-set algorithm", allKinds(), 2, 3, inside, {}, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    BarrierFixture f(k.prob);
    f.ctx->eff.bar_penaltycons = k.rule;
    f.ctx->eff.algorithm = k.algorithm;
    setPreC(f.ctx, k.c);
    // Stale values on purpose: the cases with an empty list pass only if the set-up writes 0 over
    // both the switch and the count of 99.
    f.bar->barPenaltyOn = 1;
    f.bar->barNumPenalty = 99;
    penaltyBarSetup(f.ctx);
    // An assertion rather than an expectation, because the loop below indexes barPenConList by the
    // expected size.
    ASSERT_EQ(f.bar->barNumPenCons, static_cast<int>(k.list.size()));
    for (size_t i = 0; i < k.list.size(); ++i) EXPECT_EQ(f.bar->barPenConList[i], k.list[i]);
    EXPECT_EQ(f.bar->barNumPenEq, k.eq);
    EXPECT_EQ(f.bar->barNumPenIneq, k.ineq);
    // An inequality takes one penalty variable, an equality two (p+ and p-), since it can be
    // violated on either side. With all rows of allKinds penalised that is 3 + 2 * 1 = 5.
    EXPECT_EQ(f.bar->barNumPenaltyVars, k.ineq + 2 * k.eq);
    EXPECT_EQ(f.bar->barNumPenalty, k.ineq + 2 * k.eq);
    EXPECT_EQ(f.bar->barPenaltyOn, k.list.empty() ? 0 : 1);
    EXPECT_EQ(f.bar->barPenaltyVarsHonored, 1);
  }
}

TEST(PenaltySoc, RelaxationOnlyForEqualitiesUnderTheBarrierAlgorithms) {
  struct Case {
    const char* name;
    int relaxcons, algorithm, num, on;
  };
  // allKinds has one equality, so the count is 1 wherever relaxation applies. Option 3 also gives
  // 1, not 4, because inequalities get no relaxation variable, and algorithm 3 switches relaxation
  // off altogether.
  const Case cases[] = {
      {"none", 0, 1, 0, 0},  {"eqs", 1, 1, 1, 1},  {"ineqs relaxes nothing", 2, 1, 0, 0},
      {"all", 3, 2, 1, 1},   {"active set", 1, 3, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    BarrierFixture f(allKinds());
    f.ctx->bar_relaxcons = k.relaxcons;
    f.ctx->eff.algorithm = k.algorithm;
    barrierRelaxSetup(f.ctx);
    EXPECT_EQ(f.bar->barNumRelax, k.num);
    EXPECT_EQ(f.bar->barRelaxOn, k.on);
  }
}

TEST(PenaltySoc, InitialValuesOfPenaltyAndRelaxationVariables) {
  TestProblem prob = allKinds();
  prob.penalty = true;
  prob.relax = true;
  BarrierFixture f(prob);
  // x0 x1 | five penalty variables | one relaxation variable | slacks...
  ASSERT_EQ(f.bar->barNumPenalty, 5);
  // 2 original variables + 5 penalty variables + 1 relaxation variable = 8; the slacks start at
  // index 8.
  ASSERT_EQ(f.bar->barNumX, 8);
  // The 7.0 marks entries that the two init calls must leave alone: the original variables in
  // front of the block and the slacks after it.
  std::fill(f.ctx->barX, f.ctx->barX + f.P(), 7.0);
  penaltyBarInitVars(f.ctx);
  barrierRelaxInitVars(f.ctx);
  const std::vector<double> expect = {7, 7, 0.1, 0.1, 0.1, 0.1, 0.1, 0.0, 7.0};
  for (size_t i = 0; i < expect.size(); ++i) EXPECT_EQ(f.ctx->barX[i], expect[i]) << i;
}

// ---- penalty reset at restoration entry -------------------------------------------------------

TEST(PenaltySoc, ResetSplitsTheViolationBetweenPenaltyAndSlack) {
  TestProblem prob = allKinds();
  prob.penalty = true;
  // s and p are the expected slack and penalty of row 0. In each case they satisfy c0 + p - s = 1,
  // so the relaxed row holds exactly after the reset: 0.5 + 0.7 - 0.2 = 1 in the first case.
  struct Case {
    const char* name;
    double c0, s0;  // lower row c0 >= 1 and its slack saved at restoration entry
    double s, p;
  };
  // The slack starts as the larger of the saved slack and c0 - 1, and the penalty takes up what is
  // left. For c0 = 1.5 the slack rises from 0.2 to 0.5 and nothing is left for the penalty. A
  // penalty of zero would sit on its bound, so 1e-8 is then added to both, which keeps the row's
  // balance.
  const Case cases[] = {
      {"penalty absorbs the violation", 0.5, 0.2, 0.2, 0.7},
      {"zero penalty gets a margin", 1.2, 0.2, 0.2 + 1e-8, 1e-8},
      {"slack follows a satisfied row", 1.5, 0.2, 0.5 + 1e-8, 1e-8},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    BarrierFixture f(prob);
    BarrierState* bar = f.bar;
    // nX is 2 + 5 = 7, as penalty variables count as variables in the current layout. Barrier rows
    // put the equalities first, so the slack of an inequality row is found at row - nE after the
    // variables.
    const int nX = bar->barNumX, nE = bar->barNumEq;
    // The saved point has the main-mode layout: no penalty variables there.
    bar->barXbarRestorationPen = 0;
    bar->barXbarRestorationRelax = 0;
    bar->barXbarRestorationLen = f.P();
    bar->barXbarLength = f.P();
    ulm_malloc_double(f.ctx, &bar->barXbarRestoration, static_cast<uint64_t>(f.P()));
    const int row0 = bar->barRowOfCon[0], row1 = bar->barRowOfCon[1];
    // In the saved layout the slacks follow the pre_n original variables directly, whereas the
    // result is read at nX + row - nE. The reset has to translate between the two offsets; reading
    // the saved point with the current one would land five entries too far.
    bar->barXbarRestoration[f.ctx->pre_n + row0 - nE] = k.s0;
    bar->barXbarRestoration[f.ctx->pre_n + row1 - nE] = 1.0;
    // Upper row: up - c = 1 equals its saved slack; equality: c - b = 0.3.
    const std::vector<double> c = {k.c0, 2.0, 0.0, 0.8, 0.0};
    std::vector<double> x(static_cast<size_t>(f.P()), 3.0);
    // The last argument, 0.4, acts on the equality pair. Of all p+ and p- that differ by 0.3, the
    // values 0.6 and 0.3 minimise p+ + p- - 0.4 (ln p+ + ln p-): the condition 0.4/p+ + 0.4/p- = 2
    // gives 2/3 + 4/3 = 2.
    penaltyBarResetVars(f.ctx, c.data(), f.ctx->pre_cLoBnds, f.ctx->pre_cUpBnds, x.data(), 0.4);
    // Penalty variables follow the list: row 0, row 1, row 2, then p+ and p- of row 3.
    EXPECT_TRUE(near(x[nX + row0 - nE], k.s, 1e-15));
    EXPECT_TRUE(near(x[2], k.p, 1e-15));
    EXPECT_TRUE(near(x[nX + row1 - nE], 1.0 + 1e-8, 1e-15));
    EXPECT_TRUE(near(x[3], 1e-8, 1e-15));
    // Indices 5 and 6 are p+ and p- of row 3: two original variables come first, then one penalty
    // for each of the three inequalities at 2, 3 and 4.
    EXPECT_TRUE(near(x[5], 0.6, 1e-15));
    EXPECT_TRUE(near(x[6], 0.3, 1e-15));
    EXPECT_TRUE(near(x[5] - x[6], 0.3, 1e-15));
  }
}

// ---- weight update ----------------------------------------------------------------------------

struct PiFixture {
  // Must be built before the constructor body runs, because x takes its length from f.P().
  // withPenalty is static, so it can be called in the initialiser list before the object is
  // complete.
  BarrierFixture f;
  std::vector<double> x;
  PiFixture() : f(withPenalty()) {
    x.assign(static_cast<size_t>(f.P()), 0.0);
    // Two ceilings for piCon: 1e6 in ordinary solves and 1000 as the base of the limit for MIP
    // node subproblems.
    f.bar->barPiMax = 1e6;
    f.bar->barPiMaxNode = 1000.0;
    f.bar->barSubTol = 1e-6;
    f.bar->barSwitchMode = 2;
    f.bar->mu = 0.01;
    f.ctx->penaltyParam = 3.0;
    f.ctx->run.feasErrorScale = 1.0;
    // Both counters stand at 5 so that the special treatment of a first iteration stays out of the
    // way; tests that want it set numIters to 0.
    f.ctx->stats.numIters = 5;
    f.bar->itersSinceRestart = 5;
    f.ctx->eff.bar_feasible = 0;
    f.ctx->eff.bar_murule = 2;
  }
  static TestProblem withPenalty() {
    TestProblem p = inequalitiesOnly();
    p.penalty = true;
    return p;
  }
  // The problem has one variable and two penalised inequalities, so x[1] and x[2] are the whole
  // penalty block.
  void setPenalties(double a, double b) {
    x[1] = a;
    x[2] = b;
  }
  // Passes the addresses of the state's own weights, so the updated values are read back from
  // barPiCon and barPiObj.
  void update() { penaltyBarUpdatePi(f.ctx, x.data(), &f.bar->barPiCon, &f.bar->barPiObj); }
};

TEST(PenaltySoc, RepeatedIncreasesRaisePiConThenLowerPiObjIntoTheFeasibilityPhase) {
  PiFixture p;
  BarrierState* bar = p.f.bar;
  // The penalties never change during the loop, so their sum stays at 1.5, far above barSubTol =
  // 1e-6, and every update sees infeasibility that is not shrinking.
  p.setPenalties(1.0, 0.5);
  bar->barPiCon = 10.0;
  bar->barPiObj = 1.0;
  double piCon = 10.0, piObj = 1.0;
  for (int k = 1; k <= 20; ++k) {
    SCOPED_TRACE(k);
    // Has to be set again on each pass: an update that changes the weights clears the flag, which
    // is checked below.
    bar->barMuDecreaseOK = 1;
    p.update();
    // The second test uses the piCon just raised, so the step that reaches the cap also lowers
    // piObj. Starting from 10, the fifth update gives piCon = 1e6 and piObj = 0.1 together. From
    // then on only piObj moves, reaching 1e-15 at the nineteenth update, still above kEps, and
    // 1e-16 at the twentieth.
    if (piCon < 1e6) piCon *= 10.0;
    if (piCon >= 1e6) piObj *= 0.1;
    EXPECT_TRUE(near(bar->barPiCon, piCon, 0.0, 1e-12));
    EXPECT_TRUE(near(bar->barPiObj, piObj, 0.0, 1e-12));
    EXPECT_EQ(bar->barMuDecreaseOK, 0);
    EXPECT_EQ(bar->inFeasibilityPhase, piObj <= kEps ? 1 : 0);
  }
  // Entered at the twentieth update (piObj 1e-16): mu and the merit penalty
  // are saved, the mu rule becomes monotone.
  EXPECT_EQ(bar->barFeasPhaseCount, 1);
  EXPECT_EQ(bar->barSavedMuFeas, 0.01);
  EXPECT_EQ(bar->barSavedPenaltyParam, 3.0);
  EXPECT_EQ(p.f.ctx->eff.bar_murule, 1);
  EXPECT_TRUE(near(bar->barPenHistory[0], 1.5, 1e-15));
}

TEST(PenaltySoc, SingleUpdateRules) {
  // Input flags first, then the expected weights and phase. One update is made per case from a
  // fresh fixture, so no penalty history carries over.
  struct Case {
    const char* name;
    double piCon, piObj;
    int feasible, force, getFeasible, firstIter, switchMode;
    double penalty;  // value of both penalty variables
    double expCon, expObj;
    int expPhase;
  };
  // Pulling back keeps piCon / piObj: 5e7 / 0.5 = 1e8 = 1e6 / 0.01. A feasible point resets a tiny
  // piObj to 1, except in switch mode 3. Forced updates and a get-feasible start skip the gradual
  // tenfold steps and go straight to piCon = 1e6 and piObj = kEps, even with zero penalties in the
  // forced case. An ordinary first iteration changes nothing despite penalties of 1.
  const Case cases[] = {
      // No increase (the penalties are within tolerance): the limit pulls
      // piCon back keeping the ratio.
      {"weight above ten times the limit", 5e7, 0.5, 0, 0, 0, 0, 2, 0.0, 1e6, 0.01, 0},
      {"restore the objective weight", 1e6, 1e-10, 1, 0, 0, 0, 2, 0.0, 1e6, 1.0, 0},
      {"no restore in the restoration mode", 1e6, 1e-10, 1, 0, 0, 0, 3, 0.0, 1e6, 1e-10, 0},
      {"forced update jumps to the limits", 10.0, 1.0, 0, 1, 0, 0, 2, 0.0, 1e6, kEps, 1},
      {"start of a run in get-feasible mode", 10.0, 1.0, 0, 0, 1, 1, 2, 1.0, 1e6, kEps, 1},
      {"first iteration: no increase", 10.0, 1.0, 0, 0, 0, 1, 2, 1.0, 10.0, 1.0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    PiFixture p;
    BarrierState* bar = p.f.bar;
    p.setPenalties(k.penalty, k.penalty);
    bar->barPiCon = k.piCon;
    bar->barPiObj = k.piObj;
    bar->barMuDecreaseOK = 1;
    bar->barForceParamUpdate = k.force;
    bar->barGetFeasible = k.getFeasible;
    bar->barSwitchMode = k.switchMode;
    bar->barRestorationIters = 5;
    p.f.ctx->curPointFeasible = k.feasible;
    // The fixture already put numIters at 5, so only the cases about a first iteration need to
    // overwrite it.
    if (k.firstIter) p.f.ctx->stats.numIters = 0;
    p.update();
    EXPECT_TRUE(near(bar->barPiCon, k.expCon, 0.0, 1e-12));
    EXPECT_TRUE(near(bar->barPiObj, k.expObj, 0.0, 1e-12));
    EXPECT_EQ(bar->inFeasibilityPhase, k.expPhase);
    // The force request is used up by one update. If it stayed set, the next update would jump to
    // the limits again.
    EXPECT_EQ(bar->barForceParamUpdate, 0);
  }
}

// Leaving the feasibility phase brings back the saved mu together with its
// subproblem tolerance. Penalties then resting at their barrier optimum
// mu/piCon count as within tolerance and do not push the weights again.
TEST(PenaltySoc, LeavingTheFeasibilityPhaseRestoresMuWithItsTolerance) {
  PiFixture p;
  BarrierState* bar = p.f.bar;
  UM_context* ctx = p.f.ctx;
  ctx->eff.bar_feasible = 3;  // get and stay feasible: the mu rule stays as it is
  bar->barGetFeasible = 1;
  bar->barPiCon = 1e6;
  bar->barPiObj = kEps;
  bar->inFeasibilityPhase = 1;
  bar->barSavedMuFeas = 0.1;
  bar->barSavedPenaltyParam = 7.0;
  // A state deep inside the phase: mu, the subproblem tolerance and the KKT error are all 1e-9,
  // and the fraction to the boundary is 1 - mu. Each of mu's dependants has to move when mu goes
  // back to 0.1, or the next subproblem would run with mismatched settings.
  bar->mu = 1e-9;
  bar->barSubTol = 1e-9;
  bar->barFracToBoundary = 1.0 - 1e-9;
  bar->barKKTError = 1e-9;
  bar->barMuDecreaseOK = 0;
  p.setPenalties(1e-7, 1e-7);  // 0.1 / 1e6 each
  ctx->curPointFeasible = 1;
  p.update();
  EXPECT_EQ(bar->inFeasibilityPhase, 0);
  EXPECT_TRUE(near(bar->barPiObj, 1.0, 0.0, 1e-15));
  EXPECT_EQ(bar->mu, 0.1);
  EXPECT_EQ(ctx->penaltyParam, 7.0);
  // This is what protects the weights: the penalties sum to 2e-7, which is below the restored 0.1
  // but above the old 1e-9. With the old tolerance they would count as infeasibility and trigger
  // another increase.
  EXPECT_EQ(bar->barSubTol, 0.1);
  EXPECT_TRUE(near(bar->barMuPow, std::pow(0.1, 0.4), 0.0, 1e-15));
  // With mu = 0.1, 1 - mu would be only 0.9, so the floor of 0.995 applies.
  EXPECT_TRUE(near(bar->barFracToBoundary, 0.995, 0.0, 1e-15));

  // The next iterates are infeasible with the penalties unchanged: a stalled
  // penalty sum within the restored tolerance leaves both weights alone.
  ctx->curPointFeasible = 0;
  for (int k = 1; k <= 5; ++k) {
    SCOPED_TRACE(k);
    // Both counters advance, as they would in a real run, so that each call is seen as a new
    // iteration and the unchanged penalty sum can count as a stall.
    ctx->stats.numIters += 1;
    bar->itersSinceRestart += 1;
    p.update();
    EXPECT_EQ(bar->barPiCon, 1e6);
    EXPECT_TRUE(near(bar->barPiObj, 1.0, 0.0, 1e-15));
    EXPECT_EQ(bar->inFeasibilityPhase, 0);
  }
}

TEST(PenaltySoc, StalledInfeasibleMipNodeEndsAsInfeasible) {
  // The same stalled state is run twice. Only a node that is not the root may be given up; the
  // root must go on.
  for (int root = 0; root <= 1; ++root) {
    SCOPED_TRACE(root ? "root relaxation keeps going" : "node stops");
    PiFixture p;
    BarrierState* bar = p.f.bar;
    UM_context* ctx = p.f.ctx;
    ctx->isMipNodeSubproblem = 1;
    ctx->isMipRootSubproblem = root;
    bar->mu = 1e-9;  // node limit max(1000, 1e10 mu) = 1000
    // The weights already stand at their limits, piCon at the node ceiling and piObj at kEps, so
    // neither can push harder. Each further update only adds to barFeasPhaseCount.
    bar->barPiCon = 1000.0;
    bar->barPiObj = kEps;
    p.setPenalties(1.0, 0.0);
    ctx->stats.numIters = 200;
    for (int k = 1; k <= 101; ++k) {
      // Cleared before every update so that the code seen afterwards comes from that update alone.
      // Updates 1 to 100 must leave it at 0, and the 101st reports -200 for a node.
      ctx->returnCode = 0;
      p.update();
      ASSERT_EQ(bar->barFeasPhaseCount, k);
      if (k <= 100) {
        ASSERT_EQ(ctx->returnCode, 0) << k;
      }
    }
    EXPECT_EQ(ctx->returnCode, root ? 0 : -200);
    if (!root) {
      EXPECT_EQ(bar->barIterResult, 3);
    }
  }
}

// ---- second-order correction ------------------------------------------------------------------

TEST(PenaltySoc, CorrectionDecision) {
  // The last column is the expected barSOCTaken. The ared and objective columns matter to direct
  // steps, the norms and the radius to CG steps.
  struct Case {
    const char* name;
    int soc, linear, evalOk, direct;
    double ared, obj, objTrial;
    double tangNorm, normalSq, radius;
    bool tall;  // fewer primal than dual entries
    int expect;
  };
  // With soc = 1 a direct step is corrected only if the merit function got worse (ared < 0) while
  // the barrier objective did not grow, which points to the constraints as the cause. soc = 2
  // drops that test, but linear constraints and a failed evaluation still rule a correction out.
  // For CG steps the normal step has length sqrt(0.01) = 0.1: small beside a tangential step of 2,
  // too large beside 0.5 unless the problem is tall and the radius allows it.
  const Case cases[] = {
      {"merit grew, barrier objective did not", 1, 0, 1, 1, -1.0, 2.0, 1.0, 0, 0, 0, false, 1},
      {"barrier objective grew", 1, 0, 1, 1, -1.0, 1.0, 2.0, 0, 0, 0, false, 0},
      {"merit fell", 1, 0, 1, 1, 0.5, 2.0, 1.0, 0, 0, 0, false, 0},
      {"yes always tries", 2, 0, 1, 1, 0.5, 1.0, 2.0, 0, 0, 0, false, 1},
      {"linear constraints never", 2, 1, 1, 1, -1.0, 2.0, 1.0, 0, 0, 0, false, 0},
      {"failed evaluation never", 2, 0, 0, 1, -1.0, 2.0, 1.0, 0, 0, 0, false, 0},
      {"CG: small normal step", 1, 0, 1, 0, 0, 0, 0, 2.0, 0.01, 0, false, 1},
      {"CG: large normal step", 1, 0, 1, 0, 0, 0, 0, 0.5, 0.01, 1.0, false, 0},
      {"CG: tall problem within the radius", 1, 0, 1, 0, 0, 0, 0, 0.5, 0.01, 1.0, true, 1},
      {"CG: tall problem beyond the radius", 1, 0, 1, 0, 0, 0, 0, 0.5, 0.01, 0.1, true, 0},
  };
  // One free variable and two equality rows, so there are no slacks and P = 1 is below S = 2. The
  // rows x = 1 and x = 2 contradict each other, which does no harm as nothing is solved here and
  // only the shape counts.
  TestProblem tall;
  tall.xLo = {-kInf};
  tall.xUp = {kInf};
  tall.cLo = {1, 2};
  tall.cUp = {1, 2};
  tall.jac = {{0, 0, 1}, {1, 0, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    BarrierFixture f(k.tall ? tall : allKinds());
    BarrierState* bar = f.bar;
    // Confirms the premise of the case: the tall branch depends on the comparison of P and S, so a
    // changed fixture layout would otherwise test the wrong branch unnoticed.
    ASSERT_EQ(f.P() <= f.S(), k.tall);
    f.ctx->eff.soc = k.soc;
    f.ctx->pclass.allConsLinear = k.linear;
    bar->lastEvalOk = k.evalOk;
    bar->barDirectStep = k.direct;
    bar->barAred = k.ared;
    bar->barObj = k.obj;
    bar->barObjTrial = k.objTrial;
    ulm_malloc_double(f.ctx, &bar->barTangStep, static_cast<uint64_t>(f.P()));
    bar->barTangStep[0] = k.tangNorm;
    bar->barNormalStepSq = k.normalSq;
    bar->barTrustRadius = k.radius;
    // Preset to the opposite of the expected answer, so a decision that fails to write the flag
    // cannot pass.
    bar->barSOCTaken = 1 - k.expect;
    barrierTestForSOC(f.ctx);
    EXPECT_EQ(bar->barSOCTaken, k.expect);
  }
}

namespace {

// A direct-step state on the KKT fixture: factored full KKT matrix, a first
// step d, trial multipliers and residuals; the primal right-hand side of the
// correction is zero by construction so that it stays short.
struct SocFixture : KktFixture {
  // Copies of the first primal and dual step. The tests compare with these, since barStep itself
  // may be altered by a test or, wrongly, by the correction.
  std::vector<double> d, dz;
  SocFixture() : KktFixture(11) {
    build(0, 5);
    // The factorisation is needed for its effect as well as its result: the correction solves with
    // these factors, so it has to come after build and before any call to barrierComputeSOC.
    EXPECT_EQ(barrierKKTfactor(ctx, barrierKKTexpectedNegEig(ctx)), 0);
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const int P = this->P(), S = this->S();
    d.resize(static_cast<size_t>(P));
    dz.resize(static_cast<size_t>(S));
    // One random number goes to both the copy and the state. Entries stay within 0.05, far from
    // the 0.995 fraction to the boundary, so the first step alone never forces a cut.
    for (int i = 0; i < P; ++i) d[static_cast<size_t>(i)] = bar->barStep[i] = 0.05 * u(gen);
    for (int r = 0; r < S; ++r) dz[static_cast<size_t>(r)] = bar->barDualStep[r] = 0.05 * u(gen);
    for (int r = 0; r < S; ++r) bar->barZTrial[r] = bar->barLambda[r] + bar->barDualStep[r];
    for (int r = 0; r < S; ++r) bar->barConsTrial[r] = 1e-3 * u(gen);
    for (int i = 0; i < P; ++i) bar->barHStep[i] = u(gen);
    std::vector<double> jtz(static_cast<size_t>(P));
    multiplyATv(ctx, 0, P, S, bar->barNnzJ, bar->barJacVals, bar->barJacRowIdx, bar->barJacVarIdx, bar->barZTrial,
                jtz.data());
    // Chosen so that objGrad + HStep - J^T zTrial is the last term only, at most 1e-3 in size.
    // Together with the equally small trial residuals this gives a small right-hand side.
    for (int i = 0; i < P; ++i) bar->barObjGrad[i] = jtz[static_cast<size_t>(i)] - bar->barHStep[i] + 1e-3 * u(gen);
    bar->barDirectStep = 1;
    bar->barFracToBoundary = 0.995;
    ctx->eff.honorbnds = 0;
  }
};

}  // namespace

TEST(PenaltySoc, DirectCorrectionMatchesADenseSolve) {
  SocFixture f;
  BarrierState* bar = f.bar;
  const int P = f.P(), S = f.S(), nX = bar->barNumX;
  f.ctx->pre_honorBnds[3] = 1;  // x3 is fixed: it must take no step

  std::vector<double> jtz(static_cast<size_t>(P));
  multiplyATv(f.ctx, 0, P, S, bar->barNnzJ, bar->barJacVals, bar->barJacRowIdx, bar->barJacVarIdx, bar->barZTrial,
              jtz.data());
  std::vector<double> rhs(static_cast<size_t>(P + S));
  // Rebuilds the right-hand side independently: minus the dual residual at the trial multipliers,
  // then minus the constraint residual at the trial point. It has to be formed before the
  // correction runs, because that overwrites barZTrial.
  for (int i = 0; i < P; ++i) rhs[i] = -(bar->barObjGrad[i] + bar->barHStep[i] - jtz[static_cast<size_t>(i)]);
  for (int r = 0; r < S; ++r) rhs[P + r] = -bar->barConsTrial[r];
  const std::vector<double> sol = f.denseSolve(f.denseFull(), rhs);

  barrierComputeSOC(f.ctx);
  ASSERT_EQ(bar->barSOCFailed, 0);
  EXPECT_EQ(bar->barSOCAlphaP, 1.0);
  EXPECT_EQ(bar->barSOCAlphaD, 1.0);
  for (int i = 0; i < P; ++i) {
    SCOPED_TRACE(i);
    // The correction is added to the first step and does not replace it. The fixed variable is
    // zeroed only after the solve, so the other entries still match the solution of the full
    // system, with x3 included.
    const double step = i == 3 ? 0.0 : sol[i] + f.d[i];
    EXPECT_TRUE(near(bar->barStep2[i], step, 1e-10, 1e-8));
    const double x = f.ctx->barX[i];
    // Slack steps are relative to the slack: a slack of 2 with step 0.05 moves to 2.1, not 2.05.
    // Original variables take the step as it is.
    const double trial = i < nX ? x + step : x * (1.0 + step);
    EXPECT_TRUE(near(bar->barXTrial[i], trial, 1e-10, 1e-8));
  }
  for (int r = 0; r < S; ++r) {
    SCOPED_TRACE(r);
    // The KKT solve returns the multiplier part with the opposite sign, hence the minus before the
    // first dual step is added.
    const double dual = -sol[P + r] + f.dz[r];
    EXPECT_TRUE(near(bar->barDualStep2[r], dual, 1e-10, 1e-8));
    EXPECT_TRUE(near(bar->barZTrial[r], bar->barLambda[r] + dual, 1e-10, 1e-8));
  }
  // The first step is left as it was.
  for (int i = 0; i < P; ++i) EXPECT_EQ(bar->barStep[i], f.d[i]);
}

TEST(PenaltySoc, LongCorrectionIsRejectedBeforeAnyPointIsFormed) {
  SocFixture f;
  BarrierState* bar = f.bar;
  // The correction is judged by its length relative to the first step. Shrinking that step a
  // millionfold leaves the residuals, and so the correction, about as large as before, and the
  // correction becomes the longer one by far.
  for (int i = 0; i < f.P(); ++i) bar->barStep[i] *= 1e-6;
  // A marker value: finding it intact shows that the rejection came before the trial point was
  // written.
  std::fill(bar->barXTrial, bar->barXTrial + f.P(), -5.0);
  barrierComputeSOC(f.ctx);
  EXPECT_EQ(bar->barSOCFailed, 1);
  for (int i = 0; i < f.P(); ++i) EXPECT_EQ(bar->barXTrial[i], -5.0);
}

TEST(PenaltySoc, CorrectedTrialOutsideAnHonouredBoundIsRejected) {
  for (int honour = 0; honour <= 1; ++honour) {
    SCOPED_TRACE(honour ? "bound must hold" : "bound may be left");
    SocFixture f;
    BarrierState* bar = f.bar;
    // x0 >= 0: start just inside and step well outside.
    f.ctx->barX[0] = 0.001;
    bar->barStep[0] = -0.05;
    // Both the option and the flag of the variable are switched together; with both at 0 the same
    // negative trial value is accepted.
    f.ctx->eff.honorbnds = honour;
    f.ctx->pre_honorBnds[0] = honour;
    // Starts at 1 so that the drop to 0 for the honoured bound can be seen.
    bar->barTrialBoundsOK = 1;
    barrierComputeSOC(f.ctx);
    // Holds in both runs, so here the point is formed first and rejected afterwards, unlike a
    // correction that is too long. It also makes sure that adding the correction to the step of
    // -0.05 did not bring x0 back inside.
    ASSERT_LT(bar->barXTrial[0], 0.0);
    EXPECT_EQ(bar->barSOCFailed, honour);
    EXPECT_EQ(bar->barTrialBoundsOK, 1 - honour);
  }
}

// ---- trust region -------------------------------------------------------------------------------

TEST(PenaltySoc, TrustRadiusAfterAnAcceptedStep) {
  struct Case {
    const char* name;
    int direct;
    double ratio, s, radius;
    int keptBefore;
    double expRadius;
    int expKept;
  };
  // A direct step sets the radius to twice the step length whatever the ratio (2 * 0.1 = 0.2) and
  // leaves the counter at 7. For CG steps the radius only grows: to 7 s at ratio 0.95 and to 2 s
  // from ratio 0.3 on, if that exceeds the present value. Growth clears the counter and keeping
  // the radius adds one; below 0.3 neither changes.
  const Case cases[] = {
      {"direct step", 1, -5.0, 0.1, 42.0, 7, 0.2, 7},
      {"very good CG step enlarges", 0, 0.95, 1.0, 3.0, 1, 7.0, 0},
      {"very good CG step keeps a larger radius", 0, 0.95, 1.0, 10.0, 0, 10.0, 1},
      {"good CG step enlarges", 0, 0.5, 1.0, 1.0, 1, 2.0, 0},
      {"good CG step keeps", 0, 0.3, 1.0, 3.0, 0, 3.0, 1},
      {"poor CG step", 0, 0.29, 1.0, 3.0, 5, 3.0, 5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    double ratio = k.ratio, radius = k.radius;
    int32_t kept = k.keptBefore, direct = k.direct;
    barrierUpdateTRaccept(&ratio, &radius, &kept, &direct, k.s);
    EXPECT_TRUE(near(radius, k.expRadius, 1e-15));
    EXPECT_EQ(kept, k.expKept);
  }
}

TEST(PenaltySoc, TrustRadiusAfterARejectedStep) {
  struct Case {
    const char* name;
    int kind, rejects;
    double expRadius;
  };
  // Radius used 4, step length 2.
  const Case cases[] = {
      {"first CG rejection", 1, 1, 1.0},         {"sixth", 3, 6, 1.0}, {"seventh", 1, 7, 0.5},
      {"eighth", 1, 8, 0.25},                    {"direct step keeps the radius", 2, 8, 9.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    double radius = 9.0;
    int32_t kept = 1;
    barrierUpdateTRreject(&radius, &kept, k.kind, k.rejects, 4.0, 2.0);
    EXPECT_EQ(radius, k.expRadius);
    EXPECT_EQ(kept, 0);
  }
}

// ---- watchdog ---------------------------------------------------------------------------------

TEST(PenaltySoc, WatchdogConditions) {
  struct Case {
    const char* name;
    int linear, direct, nonFull, taken, iters, expect;
  };
  // The first case sits on the edge of each condition: five non-full steps suffice where four do
  // not, and nine earlier watchdogs still permit a tenth. The others break one condition each.
  const Case cases[] = {
      {"taken", 0, 1, 5, 9, 3, 1},        {"linear constraints", 1, 1, 5, 0, 3, 0},
      {"CG step", 0, 0, 5, 0, 3, 0},      {"too soon after the last", 0, 1, 4, 0, 3, 0},
      {"ten already", 0, 1, 9, 10, 3, 0}, {"first iteration", 0, 1, 9, 0, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    BarrierFixture f(allKinds());
    BarrierState* bar = f.bar;
    f.ctx->pclass.allConsLinear = k.linear;
    bar->barDirectStep = k.direct;
    bar->barNumNonFullSteps = k.nonFull;
    bar->barNumWatchdogs = k.taken;
    f.ctx->stats.numIters = k.iters;
    EXPECT_EQ(barrierWatchdogCheck(f.ctx), k.expect);
    EXPECT_EQ(bar->barNumWatchdogs, k.taken + k.expect);
    // Starting a watchdog clears the count of non-full steps, which enforces the waiting time
    // before the next; a refusal must leave the count as it was.
    EXPECT_EQ(bar->barNumNonFullSteps, k.expect ? 0 : k.nonFull);
  }
}

TEST(PenaltySoc, WatchdogRestoresTheSavedPoint) {
  BarrierFixture f(allKinds());
  BarrierState* bar = f.bar;
  UM_context* ctx = f.ctx;
  const int P = f.P(), S = f.S();
  // Gives each array its own offset of 100 and each scalar its own small number, so a value saved
  // from or restored to the wrong place is noticed.
  auto fill = [&](double base) {
    for (int i = 0; i < P; ++i) {
      ctx->barX[i] = base + i;
      bar->barObjGrad[i] = base + 100 + i;
      bar->barHStep[i] = base + 200 + i;
      bar->barStep[i] = base + 300 + i;
    }
    for (int r = 0; r < S; ++r) {
      bar->barLambda[r] = base + 400 + r;
      bar->barConsResid[r] = base + 500 + r;
      bar->barDualStep[r] = base + 600 + r;
    }
    bar->barObj = base + 1;
    bar->barConNorm = base + 2;
    bar->barHonorStepMax = base + 3;
    bar->barTrustRadius = base + 4;
    bar->barNu = base + 5;
    bar->barLastPertH = base + 6;
    bar->barStepNorm = base + 7;
  };
  fill(0.0);
  bar->barStepKind = 2;
  bar->barDirectStep = 1;
  bar->barNumNonFullSteps = 6;
  ctx->stats.numIters = 4;
  // The check also does the saving when it returns 1, so the state must be complete before this
  // call.
  ASSERT_EQ(barrierWatchdogCheck(ctx), 1);
  EXPECT_EQ(bar->barSavedObj, 1.0);
  EXPECT_EQ(bar->barSavedConNorm, 2.0);

  // Overwrites everything with values 1000 higher, so the old numbers can only come back through
  // the restore.
  fill(1000.0);
  bar->barStepKind = 1;
  bar->barDirectStep = 0;
  bar->barAlphaLS = 0.25;
  barrierWatchdogRestore(ctx);
  for (int i = 0; i < P; ++i) {
    EXPECT_EQ(ctx->barX[i], i);
    EXPECT_EQ(bar->barObjGrad[i], 100 + i);
    EXPECT_EQ(bar->barHStep[i], 200 + i);
    EXPECT_EQ(bar->barStep[i], 300 + i);
  }
  for (int r = 0; r < S; ++r) {
    EXPECT_EQ(bar->barLambda[r], 400 + r);
    EXPECT_EQ(bar->barConsResid[r], 500 + r);
    EXPECT_EQ(bar->barDualStep[r], 600 + r);
  }
  const double scalars[] = {bar->barObj,  bar->barConNorm,   bar->barHonorStepMax, bar->barTrustRadius,
                            bar->barNu,   bar->barLastPertH, bar->barStepNorm};
  // The scalars are listed in the order fill assigns them, base + 1 to base + 7, with base 0 at
  // the time of saving.
  for (int k = 0; k < 7; ++k) EXPECT_EQ(scalars[k], k + 1.0) << k;
  EXPECT_EQ(bar->barStepKind, 2);
  EXPECT_EQ(bar->barDirectStep, 1);
  // The step length is not left at the 0.25 of the abandoned line search: the restored step is to
  // be tried at full length.
  EXPECT_EQ(bar->barAlphaLS, 1.0);
}

// ---- restarts ---------------------------------------------------------------------------------

TEST(PenaltySoc, RestartRules) {
  struct Case {
    const char* name;
    int effRestarts, restarts, maxit, sinceRestart, rc, convexity, nonlinear, madeBefore;
    int expect;
  };
  // The iteration budget is met at 5 of 5 but not at 4. A maxit of 0 means no budget, otherwise
  // the convex case with 0 iterations since the last restart would restart. An infeasible end
  // leads to a restart only for a nonlinear, nonconvex problem, where another start may find a
  // feasible point.
  const Case cases[] = {
      {"no restarts at all", 0, 0, 5, 10, 0, 0, 1, 0, 0},
      {"iteration budget", 2, 2, 5, 5, 0, 0, 1, 0, 1},
      {"budget not reached", 2, 2, 5, 4, 0, 0, 1, 0, 0},
      {"limit reached", 1, 1, 5, 9, 0, 0, 1, 1, 0},
      {"infeasible end of a nonconvex problem", 2, 2, 0, 0, -201, 0, 1, 0, 1},
      {"infeasible end of a convex problem", 2, 2, 0, 0, -201, 1, 1, 0, 0},
      {"infeasible end with linear constraints", 2, 2, 0, 0, -200, 0, 0, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    BarrierFixture f(allKinds());
    BarrierState* bar = f.bar;
    UM_context* ctx = f.ctx;
    ctx->eff.restarts = k.effRestarts;
    ctx->restarts = k.restarts;
    ctx->restarts_maxit = k.maxit;
    bar->itersSinceRestart = k.sinceRestart;
    bar->barRestartCount = k.madeBefore;
    const int countBefore = k.madeBefore;
    ctx->returnCode = k.rc;
    ctx->pclass.convexity = k.convexity;
    ctx->app_numNonlinIneq = k.nonlinear;
    ctx->absFeasError = 1e-2;
    ctx->stats.numIters = 3;
    bar->barIterResult = 2;  // not accepted: no stall test
    EXPECT_EQ(barrierRestartCheck(ctx), k.expect);
    EXPECT_EQ(bar->barRerun, k.expect);
    EXPECT_EQ(bar->barRestartRequested, k.expect);
    EXPECT_EQ(bar->barRestartCount, countBefore + k.expect);
    if (k.expect) {
      // The infeasible code must be cleared, or the rerun would begin with a final status already
      // set.
      EXPECT_EQ(ctx->returnCode, 0);
      EXPECT_EQ(bar->itersSinceRestart, 0);
    } else {
      EXPECT_EQ(ctx->returnCode, k.rc);
    }
  }
}

TEST(PenaltySoc, StallRestartReadsTheOptionItself) {
  for (int option : {-1, 2}) {
    SCOPED_TRACE(option);
    BarrierFixture f(allKinds());
    BarrierState* bar = f.bar;
    UM_context* ctx = f.ctx;
    // The effective value is 2 in both runs, so only the user's setting can make the difference:
    // -1 must give no stall restart at all.
    ctx->restarts = option;
    ctx->eff.restarts = 2;
    ctx->outlev = 2;
    ctx->debug = 1;
    // Complementarity has vanished (zero multipliers) while the errors stay large.
    std::fill(bar->barLambda, bar->barLambda + f.S(), 0.0);
    std::fill(ctx->barX, ctx->barX + f.P(), 1.0);
    bar->barPrimErr = 1e-2;
    bar->barDualFeasErr = 1e-3;
    bar->barCompErr = 1e-9;
    ctx->absFeasError = 1e-2;
    ctx->run.optErrorScale = 1.0;
    ctx->stats.numIters = 3;
    for (int k = 1; k <= 5; ++k) {
      bar->barIterResult = 1;
      const int rc = barrierRestartCheck(ctx);
      // The stall has to last: four checks in a row return 0 and the fifth asks for the restart.
      EXPECT_EQ(rc, option >= 1 && k == 5 ? 1 : 0) << k;
    }
    EXPECT_EQ(f.cap.text.find("Performing restart 1 of 2...\n") != std::string::npos, option >= 1);
  }
}

TEST(PenaltySoc, ComplementarityHeuristicFixesTheSmallerMemberOnce) {
  TestProblem prob;
  prob.xLo = {0, 0};
  prob.xUp = {kInf, kInf};
  prob.cLo = {1};
  prob.cUp = {kInf};
  prob.jac = {{0, 0, 1}, {0, 1, 1}};
  BarrierFixture f(prob);
  BarrierState* bar = f.bar;
  UM_context* ctx = f.ctx;
  ctx->pre_numCompCons = 1;
  BarrierFixture::copyInto(ctx, &ctx->pre_indexComps1, std::vector<int>{0});
  BarrierFixture::copyInto(ctx, &ctx->pre_indexComps2, std::vector<int>{1});
  // x1 = 0.1 is the smaller member of the pair and so the one to be fixed at zero; x0 = 0.3 must
  // stay as it is.
  ctx->pre_x[0] = 0.3;
  ctx->pre_x[1] = 0.1;
  ctx->barX[1] = 0.1;
  ctx->bar_mpec_heuristic = 1;
  ctx->eff.restarts = 3;
  ctx->restarts = 3;
  ctx->outlev = 2;
  ctx->debug = 1;
  ctx->stats.numIters = 11;
  ctx->absFeasError = 1e-6;
  bar->barIterResult = 2;
  bar->barSwitchMode = 2;
  ASSERT_EQ(barrierRestartCheck(ctx), 1);
  EXPECT_EQ(ctx->pre_xLoBnds[1], 0.0);
  // The lower bound was 0 already, so bringing the upper one down from infinity is what fixes the
  // variable. The point has to follow in both pre_x and barX, or the warm start would begin off
  // the fixed value.
  EXPECT_EQ(ctx->pre_xUpBnds[1], 0.0);
  EXPECT_EQ(ctx->pre_x[1], 0.0);
  EXPECT_EQ(ctx->barX[1], 0.0);
  EXPECT_EQ(ctx->pre_honorBnds[1], 1);
  EXPECT_EQ(ctx->pre_xBndTypes[1], 4);
  EXPECT_EQ(ctx->pre_x[0], 0.3);
  EXPECT_EQ(ctx->strat_warm_start, 1);
  EXPECT_EQ(bar->barSwitchMode, 1);
  // The output settings match those of the stall test, where the message does appear, so its
  // absence shows that this rerun is not announced as an ordinary restart.
  EXPECT_EQ(f.cap.text.find("Performing restart"), std::string::npos);
  // Never again once a restart was made.
  ctx->pre_x[0] = 0.05;
  EXPECT_EQ(barrierRestartCheck(ctx), 0);
  EXPECT_EQ(ctx->pre_xUpBnds[0], kInf);
}

TEST(PenaltySoc, CGCorrectionIsTheLeastNormStepThatRemovesTheTrialResidual) {
  TestProblem prob = allKinds();
  prob.algorithm = 2;
  prob.linsolver = 3;
  BarrierFixture f(prob);
  BarrierState* bar = f.bar;
  UM_context* ctx = f.ctx;
  const int P = f.P(), S = f.S(), nX = bar->barNumX;
  // With fewer rows than unknowns many steps remove the residual, which is what makes the
  // least-norm choice meaningful.
  ASSERT_LT(S, P);
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0), pos(0.5, 2.0);
  for (nnzint k = 0; k < bar->barNnzJ; ++k) bar->barJacVals[k] = u(gen) + (u(gen) > 0 ? 0.5 : -0.5);
  // Slacks are drawn from [0.5, 2) because they must be positive; original variables may have
  // either sign.
  for (int i = 0; i < P; ++i) ctx->barX[i] = i < nX ? u(gen) : pos(gen);
  std::vector<double> J(static_cast<size_t>(S) * P, 0.0);  // row-major S x P
  for (nnzint k = 0; k < bar->barNnzJ; ++k) {
    J[static_cast<size_t>(bar->barJacRowIdx[k]) * P + bar->barJacVarIdx[k]] = bar->barJacVals[k];
    // Stored with the variable index running fastest, so each column of length P is one row of J.
    // The QR below therefore factors J^T, whose range contains the least-norm step.
    bar->barJacDense[bar->barJacVarIdx[k] + static_cast<int64_t>(bar->barJacRowIdx[k]) * P] = bar->barJacVals[k];
  }
  ASSERT_EQ(QRfactor(ctx, P, S, bar->barJacDense, bar->barQrQ, P, 1e-12, bar->barQrPivot, bar->barQrInvPerm,
                     bar->barQrTau, &bar->barJacRank, bar->barQrWork, bar->barQrWorkLen),
            0);
  // Full rank is needed by the reference too: J J^T is invertible only if the rows are
  // independent.
  ASSERT_EQ(bar->barJacRank, S);

  std::vector<double> c(static_cast<size_t>(S)), d(static_cast<size_t>(P)), dz(static_cast<size_t>(S));
  for (int r = 0; r < S; ++r) c[r] = bar->barConsTrial[r] = 0.01 * u(gen);
  for (int i = 0; i < P; ++i) d[i] = bar->barStep[i] = 0.2 * u(gen);
  // For a relative step of -1.5 the cut would be 0.995 / 1.5, about 0.66, before the correction
  // shifts it a little. The other first-step entries are at most 0.2 in size.
  d[nX] = bar->barStep[nX] = -1.5;  // this slack alone limits the combined step
  for (int r = 0; r < S; ++r) dz[r] = bar->barDualStep[r] = u(gen);
  bar->barDirectStep = 0;
  bar->barDualsFromStep = 1;
  bar->barFracToBoundary = 0.995;

  // Reference: delta = J^T y with (J J^T) y = -c, by Gaussian elimination.
  std::vector<double> M(static_cast<size_t>(S) * S, 0.0), y(c.size());
  for (int a = 0; a < S; ++a) {
    y[a] = -c[a];
    for (int b = 0; b < S; ++b)
      for (int i = 0; i < P; ++i) M[a * S + b] += J[a * P + i] * J[b * P + i];
  }
  for (int k = 0; k < S; ++k) {
    // Partial pivoting: the largest entry of the column is brought up before dividing, which keeps
    // the reference accurate. The right-hand side has to be swapped along with the rows.
    int piv = k;
    for (int a = k + 1; a < S; ++a)
      if (std::fabs(M[a * S + k]) > std::fabs(M[piv * S + k])) piv = a;
    for (int b = 0; b < S; ++b) std::swap(M[k * S + b], M[piv * S + b]);
    std::swap(y[k], y[piv]);
    for (int a = k + 1; a < S; ++a) {
      const double l = M[a * S + k] / M[k * S + k];
      for (int b = k; b < S; ++b) M[a * S + b] -= l * M[k * S + b];
      y[a] -= l * y[k];
    }
  }
  for (int k = S - 1; k >= 0; --k) {
    for (int b = k + 1; b < S; ++b) y[k] -= M[k * S + b] * y[b];
    y[k] /= M[k * S + k];
  }
  std::vector<double> step(static_cast<size_t>(P));
  double alpha = 1.0;
  for (int i = 0; i < P; ++i) {
    double delta = 0.0;
    for (int a = 0; a < S; ++a) delta += J[a * P + i] * y[a];
    step[i] = delta + d[i];
    // Slack steps are relative, so step[i] < -0.995 would take the slack below 0.005 of its value.
    // The cut applies to the sum of both steps, not to the correction alone.
    if (i >= nX && step[i] < -0.995) alpha = std::min(alpha, -0.995 / step[i]);
  }
  // Makes sure the cut really happens; with alpha = 1 the checks below could not tell whether it
  // is applied.
  ASSERT_LT(alpha, 1.0);

  barrierComputeSOC(ctx);
  ASSERT_EQ(bar->barSOCFailed, 0);
  EXPECT_TRUE(near(bar->barSOCAlphaP, alpha, 1e-12, 1e-10));
  EXPECT_EQ(bar->barSOCAlphaD, 1.0);
  for (int i = 0; i < P; ++i) {
    SCOPED_TRACE(i);
    // barStep2 already contains the cut, so the trial point is formed from it without a second
    // factor.
    EXPECT_TRUE(near(bar->barStep2[i], alpha * step[i], 1e-10, 1e-8));
    const double x = ctx->barX[i];
    const double trial = i < nX ? x + alpha * step[i] : x * (1.0 + alpha * step[i]);
    EXPECT_TRUE(near(bar->barXTrial[i], trial, 1e-10, 1e-8));
  }
  // The multipliers take the first step's dual part unchanged and at full length, while the primal
  // step is cut.
  for (int r = 0; r < S; ++r) EXPECT_TRUE(near(bar->barZTrial[r], bar->barLambda[r] + dz[r], 1e-14));
}
