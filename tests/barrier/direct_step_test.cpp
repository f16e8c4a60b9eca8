// Direct step: Hessian perturbation sequence of the inertia correction,
// tolerated wrong inertia, acceptance rule; corrector right-hand side and
// quality function.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "barrier/corrector.h"
#include "barrier/direct_step.h"
#include "barrier/kkt_fixture.h"
#include "support/tolerance.h"

namespace {

// Each stored entry at (4, 4) gets the value, so a pattern that repeats the position would hold it
// more than once. Only the Hessian data changes: the KKT matrix has to be formed again before the
// new curvature counts.
void setCurvature(KktFixture& f, double h44) {
  for (nnzint k = 0; k < f.ctx->pre_nnzH; ++k)
    if (f.ctx->pre_hessIndexVars1[k] == 4 && f.ctx->pre_hessIndexVars2[k] == 4) f.ctx->pre_hess[k] = h44;
}

// Negative eigenvalues of the KKT matrix with the Hessian shift dw.
int negEigWith(KktFixture& f, double dw) {
  // Leaves the shift dw, its factorization and its eigenvalue count behind in the fixture, so read
  // whatever an earlier factorization reported before calling this.
  f.bar->barDeltaW = dw;
  barrierKKTform(f.ctx, 1);
  EXPECT_EQ(barrierKKTfactor(f.ctx, barrierKKTexpectedNegEig(f.ctx)), 0);
  return static_cast<int>(f.bar->barKktNegEig);
}

TEST(DirectStep, PerturbationOfEachAttempt) {
  // k is the attempt number, last the shift kept from an earlier factorization (0 means no
  // history) and prev the shift of the attempt before. The limits act after the scaling: 0.4 *
  // 1.5e-15 = 6e-16 is raised to 1e-15, and 100 * 1e19 = 1e21 is cut to 1e20.
  struct Case {
    const char* name;
    int k;
    double last, prev;
    int lastOk;
    double kktError;
    double expected;
  } cases[] = {{"first attempt unperturbed", 0, 5.0, 0.0, 0, 1.0, 0.0},
               {"no history: 1e-4", 1, 0.0, 0.0, 0, 1.0, 1e-4},
               {"history: 0.4 times the last", 1, 2.0, 0.0, 1, 1.0, 0.8},
               {"never below 1e-15", 1, 1e-15 * 1.5, 0.0, 0, 1.0, 1e-15},
               {"small KKT error after success lowers it", 1, 2.0, 0.0, 1, 1e-5, 1e-5},
               {"small KKT error after failure does not", 1, 2.0, 0.0, 0, 1e-5, 0.8},
               {"no history: x100", 2, 0.0, 1e-4, 0, 1.0, 1e-2},
               {"history: x8", 3, 2.0, 0.8, 1, 1.0, 6.4},
               {"capped at 1e20", 2, 0.0, 1e19, 0, 1.0, 1e20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KktFixture f(41);
    f.bar->barLastFactorOk = c.lastOk;
    f.bar->barKKTError = c.kktError;
    // The tolerance is purely relative because the expected shifts run from 1e-15 to 1e20; an
    // expected 0 must therefore be met exactly.
    EXPECT_TRUE(near(directStepPerturbation(f.ctx, c.k, c.last, c.prev), c.expected, 0.0, 1e-15));
  }
}

TEST(DirectStep, NonconvexProblemFollowsThePerturbationSequence) {
  KktFixture f(22);
  setCurvature(f, -50.0);
  f.build(1, 5);
  f.ctx->bar_maxrefactor = 10;
  // An error this large keeps the small-error rule out of play. With 1e-5 the second
  // factorization, which follows a success, would start from 1e-5 and not from 0.4 times the last
  // shift.
  f.bar->barKKTError = 1.0;
  const int expected = barrierKKTexpectedNegEig(f.ctx);

  // No history: 0, 1e-4, 1e-2, 1, 100, ...
  ASSERT_EQ(directStepFactorize(f.ctx), 1);
  EXPECT_EQ(f.bar->barLastFactorOk, 1);
  const double first = f.bar->barLastPertH;
  // Solves first = 1e-4 * 100^j for j, which must come out whole if the shift lies on the
  // sequence. A final shift of 100 gives j = 3, reached by the four perturbed attempts 1e-4, 1e-2,
  // 1 and 100; the unperturbed one is not counted.
  const double j = std::log(first / 1e-4) / std::log(100.0);
  EXPECT_PRED_FORMAT4(isNear, j, std::round(j), 1e-9, 0.0);
  EXPECT_EQ(f.bar->barNumPertFactors, static_cast<int>(std::round(j)) + 1);
  EXPECT_EQ(f.bar->barKktNegEig, expected);
  // Must follow the check of barKktNegEig above, since this refactorizes and overwrites it. Too
  // many negative eigenvalues at a hundredth of the shift show that the loop did not go further
  // than needed.
  EXPECT_GT(negEigWith(f, first / 100.0), expected);  // the attempt before failed

  // With history: 0, 0.4 last, then x8 up to the first that works.
  setCurvature(f, -5000.0);
  // The counter runs on across calls, so the second factorization is measured as a difference.
  const int before = f.bar->barNumPertFactors;
  ASSERT_EQ(directStepFactorize(f.ctx), 1);
  const double second = f.bar->barLastPertH;
  // The same inversion for second = 0.4 * first * 8^i. With first = 100 the sequence is 40, 320,
  // 2560, ..., so a final 2560 gives i = 2 and three perturbed attempts.
  const double i = std::log(second / (0.4 * first)) / std::log(8.0);
  EXPECT_PRED_FORMAT4(isNear, i, std::round(i), 1e-9, 0.0);
  EXPECT_GE(i, 0.0);
  EXPECT_EQ(f.bar->barNumPertFactors - before, static_cast<int>(std::round(i)) + 1);
  EXPECT_EQ(negEigWith(f, second), expected);
  EXPECT_GT(negEigWith(f, second / 8.0), expected);
}

TEST(DirectStep, WrongInertiaTheLimitCannotCorrect) {
  // With no perturbed attempt allowed, the negative curvature leaves the inertia wrong, and the
  // problem class alone decides the result. Even where the step goes on, barLastFactorOk stays 0,
  // so the next perturbation is chosen as after a failure.
  struct Case {
    const char* name;
    int isLP, isQP, convex;
    int result;
  } cases[] = {{"NLP refuses the step", 0, 0, 0, 0},
               {"LP goes on", 1, 0, 0, 1},
               {"convex QP at the first iteration goes on", 0, 1, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KktFixture f(22);
    setCurvature(f, -50.0);
    f.build(1, 5);
    f.ctx->bar_maxrefactor = 0;  // the unperturbed attempt only
    f.ctx->pclass.isLP = c.isLP;
    f.ctx->pclass.isQP = c.isQP;
    f.ctx->pclass.convexity = c.convex;
    EXPECT_EQ(directStepFactorize(f.ctx), c.result);
    EXPECT_EQ(f.bar->barLastFactorOk, 0);
    EXPECT_EQ(f.bar->barNumPertFactors, 0);
  }
}

TEST(DirectStep, AttemptLimit) {
  // An option of -1 means automatic. A run of CG steps that reaches the interval raises a set
  // limit, here from 2 to 5. In automatic mode a last shift of 1e7 drops the limit from 3 to 0,
  // but convexity takes precedence and gives 5. With interval -1 even 100 CG steps do not count as
  // a run.
  struct Case {
    const char* name;
    int option, interval, cgSteps, convex;
    double lastPertH;
    int expected;
  } cases[] = {{"option", 2, -1, 0, 0, 0.0, 2},
               {"option raised by the CG run", 2, 3, 3, 0, 0.0, 5},
               {"auto", -1, -1, 0, 0, 0.0, 3},
               {"auto after a huge perturbation", -1, -1, 0, 0, 1e7, 0},
               {"auto convex", -1, -1, 0, 1, 1e7, 5},
               {"disabled interval is no CG run", -1, -1, 100, 0, 1e7, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KktFixture f(42);
    f.ctx->bar_maxrefactor = c.option;
    f.ctx->eff.bar_directinterval = c.interval;
    f.bar->barNumCGSteps = c.cgSteps;
    f.ctx->pclass.convexity = c.convex;
    f.bar->barLastPertH = c.lastPertH;
    EXPECT_EQ(directStepMaxRefactor(f.ctx), c.expected);
  }
}

TEST(DirectStep, AcceptanceRule) {
  // A set option or a completed CG run lowers the bar to a step that is not vanishing: 1e-9
  // passes, 1e-11 does not. Otherwise the last perturbation decides: after 1.0 a step of 1e-3 is
  // refused and 0.02 accepted, while after 1e-7 even 1e-9 will do.
  struct Case {
    const char* name;
    int option, interval, cgSteps;
    double lastPertH, alphaMin;
    bool accepted;
  } cases[] = {{"option set, any real step", 2, -1, 0, 1.0, 1e-9, true},
               {"option set, vanishing step", 2, -1, 0, 1.0, 1e-11, false},
               {"CG run reached", -1, 3, 3, 1.0, 1e-3, true},
               {"disabled interval forces nothing", -1, -1, 0, 1.0, 1e-3, false},
               {"small perturbation, short step", -1, -1, 0, 1e-7, 1e-9, true},
               {"large perturbation needs 0.01", -1, -1, 0, 1.0, 0.02, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KktFixture f(43);
    f.ctx->bar_maxrefactor = c.option;
    f.ctx->eff.bar_directinterval = c.interval;
    f.bar->barNumCGSteps = c.cgSteps;
    f.bar->barLastPertH = c.lastPertH;
    EXPECT_EQ(directStepAccepts(f.ctx, c.alphaMin), c.accepted);
  }
}

// ---- corrector right-hand side ------------------------------------------------------

struct CorrectorCase {
  const char* name;
  // force makes a first corrector take the path of the later ones, which work from the trial
  // product.
  int rule, corrIndex, force;
  double product;  // dl * s * d~ (first corrector) or the trial product (later)
  double expected;
  int stop;
};

TEST(Corrector, SlackEntriesByRule) {
  // With muT = 0.5 the band of the later correctors runs from 0.1 muT = 0.05 to 10 muT = 5. A
  // product of 1 lies inside and gives 0; 0.01 is pulled up by 0.04 and 8 pulled down by 3. On the
  // edge 0.05 the entry is 0 too, but no stop is signalled.
  const double muT = 0.5, aP = 0.5, aD = 0.8;
  const CorrectorCase cases[] = {
      {"rule 4 first: muT - p aP aD", 4, 1, 0, 0.3, muT - 0.3 * aP * aD, 0},
      {"rule 5 first: muT - p", 5, 1, 0, 0.3, muT - 0.3, 0},
      {"rule 6: muT", 6, 1, 0, 0.3, muT, 0},
      {"rule 3 later: muT, no stop", 3, 2, 0, 0.3, muT, 0},
      {"rule 2 forced: p", 2, 1, 1, 0.3, -1.0, 1},
      {"later, inside the band: 0", 4, 2, 0, 1.0, 0.0, 1},
      {"later, below the band", 5, 2, 0, 0.01, 0.1 * muT - 0.01, 0},
      {"later, on the band edge", 5, 2, 0, 0.05, 0.0, 0},
      {"later, above the band", 4, 2, 0, 8.0, 10 * muT - 8.0, 0}};
  for (const CorrectorCase& c : cases) {
    SCOPED_TRACE(c.name);
    KktFixture f(44);
    BarrierState* bar = f.bar;
    const int nX = bar->barNumX, nP = f.ctx->barNumPrimal, nS = bar->barNumSlacks, nE = bar->barNumEq;
    // The right-hand side starts at 7 so that an entry the routine fails to write cannot pass for
    // one of the zeros expected below.
    std::vector<double> d(nP, 0.0), dl(nS, 0.0), rhs(nP + nS, 7.0);
    // Inequality slack 0 (row nE): s = 1, its product set to c.product.
    f.ctx->barX[nX] = 1.0;
    const double s = 1.0;
    // Selects which inputs carry the product: the affine steps d and dl for a plain first
    // corrector, the current multiplier and slack for a later or forced one.
    const bool sec = c.corrIndex >= 2 || c.force;
    double expected = c.expected;
    if (!sec) {
      d[nX] = 0.5;
      // Chosen so that dl * s * d~ gives back the product: 0.3 / (1 * 0.5) = 0.6, and 0.6 * 1 *
      // 0.5 = 0.3.
      dl[nE] = c.product / (s * 0.5);
    } else {
      // (l + aD' dl) s (1 + aP' d~) with aP' = aD' = 1 and d~ = dl = 0.
      bar->barLambda[nE] = c.product;
    }
    // Rule 2 puts the trial product itself into the entry, so the expected value follows the
    // product and not the table's column.
    if (c.rule == 2) expected = c.product;
    // Everything else stays far inside the band of later correctors.
    int stop = -1;
    // Unit step lengths with zero d and dl make the trial product exactly multiplier times slack.
    // For a plain first corrector this result is overwritten by the second call.
    rhs2ndsystem(f.ctx, c.corrIndex, c.force, nX, bar->barNumRows, nP, nS, bar->barNumIneqSlacks, bar->barNumFixed,
                 nE, f.ctx->barX, bar->barLambda, d.data(), dl.data(), rhs.data(), c.rule, &stop, muT, 1.0, 1.0);
    if (!sec) {
      // The first corrector's aP and aD are those passed in.
      rhs2ndsystem(f.ctx, c.corrIndex, c.force, nX, bar->barNumRows, nP, nS, bar->barNumIneqSlacks,
                   bar->barNumFixed, nE, f.ctx->barX, bar->barLambda, d.data(), dl.data(), rhs.data(), c.rule, &stop,
                   muT, aP, aD);
    }
    EXPECT_TRUE(near(rhs[nX], expected, 1e-14, 1e-14)) << rhs[nX] << " vs " << expected;
    for (int i = 0; i < nX; ++i) EXPECT_EQ(rhs[i], 0.0);
    for (int r = 0; r < nS; ++r) EXPECT_EQ(rhs[nP + r], 0.0);
    // stop was preset to -1, so the routine has to write it in every case. A plain first corrector
    // and rules 3, 6 and 7 must leave it at 0.
    EXPECT_EQ(stop, sec && c.rule != 3 && c.rule != 6 && c.rule != 7 ? c.stop : 0);
  }
}

TEST(Corrector, QualityFunction) {
  KktFixture f(45);
  BarrierState* bar = f.bar;
  double u = 0, v = 0, avg = 0, ratio = 0;
  std::vector<double> work(f.ctx->barNumPrimal), zero(f.ctx->barNumPrimal, 0.0);
  {
    SCOPED_TRACE("plain: 1 - min(aP, aD)");
    EXPECT_EQ(qualityFunction(f.ctx, 1, &u, &v, &avg, work.data(), 0.5, 0.7, 0.9, zero.data(), zero.data(),
                              zero.data(), &ratio),
              1.0 - 0.7);
  }
  {
    SCOPED_TRACE("merit kind 3: curvature dropped for an LP");
    bar->meritKind = 3;
    // The infeasibility term is then 2 * 0.6 * 0.25 = 0.3, subtracted from the linear model 0.6 *
    // gd.
    bar->barNu = 2.0;
    bar->feasErr1 = 0.25;
    const int nX = bar->barNumX;
    double gd = 0.0;
    for (int i = 0; i < nX; ++i) {
      bar->barStep[i] = 0.1 * (i + 1);
      gd += bar->barObjGrad[i] * bar->barStep[i];
    }
    std::vector<double> qa(f.ctx->barNumPrimal, 1.0);
    f.ctx->pclass.isLP = 1;
    const double q = qualityFunction(f.ctx, 0, &u, &v, &avg, work.data(), 0.5, 0.6, 0.9, zero.data(), qa.data(),
                                     qa.data(), &ratio);
    EXPECT_TRUE(near(q, 0.6 * gd - 2.0 * 0.6 * 0.25, 1e-14, 1e-14));
    // The predicted change is stored with the opposite sign, so a descent step gives a positive
    // value, and it leaves out the infeasibility term.
    EXPECT_TRUE(near(bar->barPredObjChange, -0.6 * gd, 1e-14, 1e-14));
    EXPECT_EQ(u, 1.0);
    EXPECT_EQ(ratio, 1.0);
    // Same step and gradient with only the LP flag cleared, so the difference between q2 and q is
    // the curvature term.
    f.ctx->pclass.isLP = 0;
    double e = 0.0;
    for (int i = 0; i < nX; ++i) e += bar->barStep[i] * 1.5;
    const double q2 = qualityFunction(f.ctx, 0, &u, &v, &avg, work.data(), 0.5, 0.6, 0.9, zero.data(), qa.data(),
                                      qa.data(), &ratio);
    // Curvature enters as half the squared step length, 0.6^2 = 0.36, times e, and only when e is
    // positive. The steps set above are all positive, so that is the branch exercised here.
    const double m = e > 0 ? 0.6 * gd + 0.5 * 0.36 * e : 0.6 * gd;
    EXPECT_TRUE(near(q2, m - 2.0 * 0.6 * 0.25, 1e-14, 1e-14));
  }
}

}  // namespace

namespace {

TEST(DirectStep, PlainStepSolvesTheNewtonSystem) {
  KktFixture f(46);
  UM_context* ctx = f.ctx;
  BarrierState* bar = f.bar;
  f.build(1, 5);
  ctx->eff.bar_murule = 1;
  ctx->bar_murule = 0;
  // No correctors: they would change the right-hand side, and the step would no longer solve the
  // plain Newton system rebuilt below.
  ctx->eff.bar_maxcorrectors = 0;
  ctx->bar_maxrefactor = 5;
  bar->barFracToBoundary = 0.995;
  const int nP = ctx->barNumPrimal, nS = bar->barNumSlacks;
  // Uneven values of both signs, so that a swapped index or a lost sign shows up in the
  // comparison.
  for (int i = 0; i < nP; ++i) bar->barObjGrad[i] = std::sin(1.0 + i);
  for (int r = 0; r < nS; ++r) bar->barConsResid[r] = 0.1 * std::cos(2.0 + r);
  computeDirectStep(ctx, 0);
  EXPECT_EQ(bar->barLastFactorOk, 1);
  EXPECT_EQ(bar->barNumCorrectors, 0);
  ASSERT_GT(bar->barAlphaP, 0.0);
  ASSERT_GT(bar->barAlphaD, 0.0);
  // The shorter of the two step lengths decides acceptance. The call reads the perturbation and CG
  // state that computeDirectStep left behind.
  EXPECT_EQ(bar->barDirectStepTaken, directStepAccepts(ctx, std::fmin(bar->barAlphaP, bar->barAlphaD)) ? 1 : 0);
  // Undo the step lengths of an accepted step.
  std::vector<double> sol(static_cast<size_t>(nP + nS));
  // An accepted step is stored already multiplied by its step length, primal and dual separately;
  // a refused one, or a length of 1, is stored unscaled. The assertions above keep these divisors
  // away from zero.
  const double sP = bar->barDirectStepTaken && bar->barAlphaP < 1.0 ? bar->barAlphaP : 1.0;
  const double sD = bar->barDirectStepTaken && bar->barAlphaD < 1.0 ? bar->barAlphaD : 1.0;
  for (int i = 0; i < nP; ++i) sol[i] = bar->barStep[i] / sP;
  for (int r = 0; r < nS; ++r) sol[nP + r] = -bar->barDualStep[r] / sD;  // the solve returns the dual part negated
  // K (dx, y) = -(g - J^T lambda, c) with the matrix in force.
  std::vector<double> rhs(static_cast<size_t>(nP + nS)), jtl(static_cast<size_t>(nP), 0.0);
  // Accumulates J^T lambda from the triplets; adding, not assigning, sums the contributions of
  // several rows to one variable.
  for (nnzint k = 0; k < bar->barNnzJ; ++k)
    jtl[bar->barJacVarIdx[k]] += bar->barJacVals[k] * bar->barLambda[bar->barJacRowIdx[k]];
  for (int i = 0; i < nP; ++i) rhs[i] = -(bar->barObjGrad[i] - jtl[i]);
  for (int r = 0; r < nS; ++r) rhs[nP + r] = -bar->barConsResid[r];
  // The dense solve serves as a reference that does not go through the factorization under test.
  // It must come after computeDirectStep, so that the matrix includes any shift that step settled
  // on.
  const std::vector<double> ref = f.denseSolve(f.denseFull(), rhs);
  for (int i = 0; i < nP + nS; ++i) EXPECT_TRUE(near(sol[i], ref[i], 1e-8, 1e-8)) << i << ": " << sol[i] << " vs " << ref[i];
}

}  // namespace
