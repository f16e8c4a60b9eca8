// Automatic option resolution: problem class, size, Hessian option and
// context kind -> effective values; the report lines at outlev 4.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/solve_init.h"
#include "driver/auto_options.h"
#include "support/capture.h"

namespace {

// Runs the resolution of automatic solver options on hand-made problem descriptions and compares
// the effective values with fixed expectations. applySetup copies a setup into a new context,
// resolve then replaces the automatic entries of ctx->eff in place, and expectValues and
// expectAllResolved read the result. The order matters: applySetup resets the effective options,
// so a test that wants a concrete value writes it between applySetup and resolve. The user's own
// options sit directly in the context, apart from ctx->eff, and the printing tests at the end
// compare the two sets through the lines of printAutoOptions.
struct ProblemSetup {
  int isLP = 0, isQP = 0, isQCQP = 0, isMPEC = 0, isUnconstrained = 0, isBndConstrained = 0, convexity = 0;
  int numIneqCons = 0, numVarBnds = 0, preN = 10, preM = 2, hessopt = 1;
  int isMip = 0, isMipNode = 0, isMipRoot = 0, barFeasible = 0, eqOverdetermined = 0;
};

// Expected effective values; -99 means "not checked".
struct Expect {
  // The rows of cases() fill these twelve fields by position. They are all plain ints, so swapping
  // two of them changes the meaning of each row without a compile error.
  int algorithm, murule, initpt, maxcorrectors, directinterval, switchrule, penaltycons, linsolver, linesearch,
      maxit, restarts, xtolIters;
};

struct Case {
  const char* name;
  ProblemSetup s;
  Expect e;
};

void applySetup(UM_context* ctx, const ProblemSetup& s) {
  ctx->pclass.isLP = s.isLP;
  ctx->pclass.isQP = s.isQP;
  ctx->pclass.isQCQP = s.isQCQP;
  ctx->pclass.isMPEC = s.isMPEC;
  ctx->pclass.isUnconstrained = s.isUnconstrained;
  ctx->pclass.isBndConstrained = s.isBndConstrained;
  ctx->pclass.convexity = s.convexity;
  ctx->pclass.pre_numIneqCons = s.numIneqCons;
  ctx->pclass.pre_numVarBnds = s.numVarBnds;
  ctx->pre_n = s.preN;
  ctx->pre_m = s.preM;
  ctx->isMip = s.isMip;
  ctx->isMipNodeSubproblem = s.isMipNode;
  ctx->isMipRootSubproblem = s.isMipRoot;
  ctx->pclass.eqOverdetermined = s.eqOverdetermined;
  ctx->bar_feasible = s.barFeasible;
  reset_nonuser_params_to_defaults(ctx);
  // Written after the reset above, so that the setup's value is the one in force when resolve()
  // runs.
  ctx->eff.hessopt = s.hessopt;
}

// Passes the addresses of the effective options, so each one is both input and output: a concrete
// value goes in as the user's choice, an automatic one is overwritten. xtol_iters has no separate
// effective copy here and is resolved in the context itself. The arguments are matched by
// position, and neighbours of the same type can be swapped unnoticed.
void resolve(UM_context* ctx) {
  determineAutoOptions(ctx, 0, &ctx->eff.algorithm, &ctx->eff.bar_murule, &ctx->eff.bar_initpt,
                       &ctx->eff.bar_penaltyrule, &ctx->eff.bar_penaltycons, &ctx->eff.maxit, &ctx->eff.linsolver,
                       &ctx->eff.bar_switchrule, &ctx->eff.act_qpalg, &ctx->eff.linesearch, &ctx->xtol_iters,
                       &ctx->eff.bar_initmu, &ctx->eff.bar_maxcorrectors, &ctx->eff.bar_directinterval,
                       &ctx->eff.bar_slackboundpush);
}

// Every automatic value has a concrete replacement. The barrier-only
// values are checked only when an interior-point algorithm was chosen.
void expectAllResolved(const UM_context* ctx) {
  EXPECT_NE(ctx->eff.algorithm, 0);
  EXPECT_NE(ctx->eff.maxit, 0);
  // 0 is automatic and 1 is the internal solver, which must itself be turned into a concrete one,
  // hence at least 2.
  EXPECT_GE(ctx->eff.linsolver, 2);
  // The automatic mark differs between options: here it is -1, because 0 is a real switch rule
  // that several rows of cases() expect.
  EXPECT_NE(ctx->eff.bar_switchrule, -1);
  EXPECT_NE(ctx->eff.act_qpalg, 0);
  EXPECT_NE(ctx->eff.linesearch, 0);
  EXPECT_NE(ctx->xtol_iters, 0);
  EXPECT_GT(ctx->eff.bar_initmu, 0.0);
  EXPECT_GE(ctx->eff.bar_maxcorrectors, 0);
  EXPECT_GE(ctx->eff.bar_directinterval, 0);
  EXPECT_GT(ctx->eff.bar_slackboundpush, 0.0);
  EXPECT_NE(ctx->eff.blasoption, -1);
  EXPECT_NE(ctx->eff.bar_linsys, -1);
  EXPECT_GE(ctx->eff.restarts, 0);
  EXPECT_GE(ctx->eff.ncvx_qcqp_init, 0);
  if (ctx->eff.algorithm == 1 || ctx->eff.algorithm == 2) {
    EXPECT_NE(ctx->eff.bar_murule, 0);
    EXPECT_NE(ctx->eff.bar_initpt, 0);
    EXPECT_NE(ctx->eff.bar_penaltyrule, 0);
    EXPECT_NE(ctx->eff.bar_penaltycons, -1);
  }
}

void expectValues(const UM_context* ctx, const Expect& e) {
  // A wanted 0 or -1 is still compared, since both occur as option values; that is why the skip
  // mark is a number as far away as -99.
  auto check = [](int want, int got, const char* what) {
    if (want != -99) {
      EXPECT_EQ(got, want) << what;
    }
  };
  check(e.algorithm, ctx->eff.algorithm, "algorithm");
  check(e.murule, ctx->eff.bar_murule, "murule");
  check(e.initpt, ctx->eff.bar_initpt, "initpt");
  check(e.maxcorrectors, ctx->eff.bar_maxcorrectors, "maxcorrectors");
  check(e.directinterval, ctx->eff.bar_directinterval, "directinterval");
  check(e.switchrule, ctx->eff.bar_switchrule, "switchrule");
  check(e.penaltycons, ctx->eff.bar_penaltycons, "penaltycons");
  check(e.linsolver, ctx->eff.linsolver, "linsolver");
  check(e.linesearch, ctx->eff.linesearch, "linesearch");
  check(e.maxit, ctx->eff.maxit, "maxit");
  check(e.restarts, ctx->eff.restarts, "restarts");
  check(e.xtolIters, ctx->xtol_iters, "xtol_iters");
}

// Known convexity is what sets this apart from the other classes in the table: it gives initial
// point rule 1, direct interval 0 and no restarts, where general() gets 3, 10 and 2.
ProblemSetup convexQp() {
  ProblemSetup s;
  s.isQP = 1;
  s.convexity = 1;
  s.numIneqCons = 2;
  return s;
}

ProblemSetup general() {
  ProblemSetup s;
  s.numIneqCons = 2;
  return s;
}

// Takes the setup by value, so the caller's copy keeps its size and calls can be nested, as in
// mipNode(withSize(general(), 2000, 1000), 0).
ProblemSetup withSize(ProblemSetup s, int n, int m) {
  s.preN = n;
  s.preM = m;
  return s;
}

// A root relaxation carries the node flag as well; only isMipRoot tells them apart. With general()
// a node gets switch rule 3 and no restarts, the root gets 2 and 2.
ProblemSetup mipNode(ProblemSetup s, int root) {
  s.isMip = 1;
  s.isMipNode = 1;
  s.isMipRoot = root;
  return s;
}

std::vector<Case> cases() {
  ProblemSetup qpProduct = convexQp();
  // This one change to the convex QP moves the algorithm from 1 to 2, and with it the barrier rule
  // from 4 to 1, the correctors from 5 to 0 and the linear solver from 2 to 4.
  qpProduct.hessopt = 5;
  ProblemSetup lp;
  // convexity stays 0, so the expected row has the start rule, direct interval and restarts of a
  // general problem, not those of convexQp().
  lp.isLP = 1;
  lp.numIneqCons = 3;
  ProblemSetup qcqp = general();
  qcqp.isQCQP = 1;
  ProblemSetup bnd;
  bnd.isBndConstrained = 1;
  bnd.numVarBnds = 3;
  bnd.preM = 0;
  ProblemSetup unc;
  unc.isUnconstrained = 1;
  unc.preM = 0;
  ProblemSetup mpec = general();
  mpec.isMPEC = 1;
  ProblemSetup feasEmph = general();
  // Feasible emphasis takes the switch rule from 2 to 0 and the penalty treatment of constraints
  // from 0 to 2, compared with plain general().
  feasEmph.barFeasible = 2;
  ProblemSetup overdet = general();
  overdet.eqOverdetermined = 1;
  ProblemSetup mipUnc = mipNode(unc, 0);
  ProblemSetup eqOnly;
  // Three rows and no inequalities, so the rows are all equalities. The switch rule is 0 as for
  // the unconstrained setup, but the line search is 1, because 2 goes with problems that have no
  // rows.
  eqOnly.preM = 3;
  // Some rows differ only in size, to pin the choice of linear solver. Outside a MIP, 10+2 gives 2
  // and 4000+1000 gives 5. In a MIP node, 10+2 gives 4, 2000+1000 gives 2 and 5000+1000 gives 5.
  // MIP rows also have the lower iteration limit 3000 and an xtol_iters of 1.
  return {
      // name, setup, {alg, murule, initpt, maxcorr, dirint, switch, pencons, linsolver, ls, maxit, restarts, xtol}
      {"convex QP, exact Hessian", convexQp(), {1, 4, 1, 5, 0, 2, 0, 2, 1, 10000, 0, 3}},
      {"convex QP, 5000 rows+cols", withSize(convexQp(), 4000, 1000), {1, 4, 1, 5, 0, 2, 0, 5, 1, 10000, 0, 3}},
      {"convex QP, Hessian products", qpProduct, {2, 1, 3, 0, 10, 2, 0, 4, 1, 10000, 0, 3}},
      {"LP not known convex", lp, {1, 4, 3, 5, 10, 2, 0, 2, 1, 10000, 2, 3}},
      {"QCQP", qcqp, {1, 4, 3, 5, 10, 2, 0, 2, 1, 10000, 2, 3}},
      {"bound constrained", bnd, {1, 4, 3, 5, 10, 0, 0, 2, 2, 10000, 2, 3}},
      {"unconstrained", unc, {1, 4, 3, 1, 10, 0, 0, 2, 2, 10000, 2, 3}},
      {"equalities only", eqOnly, {1, 4, 3, 1, 10, 0, 0, 2, 1, 10000, 2, 3}},
      {"general with inequalities", general(), {1, 4, 3, 1, 10, 2, 0, 2, 1, 10000, 2, 3}},
      {"MPEC", mpec, {1, 4, 3, 1, 10, 2, 0, 2, 1, 10000, 2, 3}},
      {"feasible emphasis", feasEmph, {1, 4, 3, 1, 10, 0, 2, 2, 1, 10000, 2, 3}},
      {"overdetermined equalities", overdet, {1, 4, 3, 1, 10, 0, 2, 2, 1, 10000, 2, 3}},
      {"MIP node, small", mipNode(general(), 0), {1, 4, 3, 1, 10, 3, 0, 4, 1, 3000, 0, 1}},
      {"MIP node, 3000", mipNode(withSize(general(), 2000, 1000), 0), {1, 4, 3, 1, 10, 3, 0, 2, 1, 3000, 0, 1}},
      {"MIP node, 6000", mipNode(withSize(general(), 5000, 1000), 0), {1, 4, 3, 1, 10, 3, 0, 5, 1, 3000, 0, 1}},
      {"MIP root relaxation", mipNode(general(), 1), {1, 4, 3, 1, 10, 2, 0, 4, 1, 3000, 2, 1}},
      {"MIP node, unconstrained", mipUnc, {1, 4, 3, 1, 10, 0, 0, 4, 2, 3000, 0, 1}},
  };
}

TEST(AutoOptionsTable, ResolvesEachProblemClass) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    UM_context* ctx = ULM_new();
    ASSERT_NE(ctx, nullptr);
    applySetup(ctx, c.s);
    resolve(ctx);
    expectValues(ctx, c.e);
    expectAllResolved(ctx);
    // The user's own settings stay automatic; only xtol_iters is resolved in
    // the option itself.
    EXPECT_EQ(ctx->algorithm, 0);
    EXPECT_EQ(ctx->bar_murule, 0);
    EXPECT_EQ(ctx->bar_maxcorrectors, -1);
    EXPECT_EQ(ctx->linsolver, 0);
    EXPECT_EQ(ctx->linesearch, 0);
    ULM_free(&ctx);
  }
}

TEST(AutoOptionsTable, QuasiNewtonChoosesTheQpAlgorithm) {
  // want depends on both the Hessian option and the size. With option 6, 100 variables give 3 and
  // 3000 give 2; with option 2, the same sizes give 3 and 1; with exact Hessians the small problem
  // already gets 1.
  struct QpCase {
    const char* name;
    int hessopt, preN, want;
  } table[] = {{"lbfgs small", 6, 100, 3}, {"lbfgs large", 6, 3000, 2}, {"bfgs small", 2, 100, 3},
               {"bfgs large", 2, 3000, 1}, {"exact", 1, 100, 1}};
  for (const QpCase& c : table) {
    SCOPED_TRACE(c.name);
    UM_context* ctx = ULM_new();
    ProblemSetup s = general();
    s.hessopt = c.hessopt;
    s.preN = c.preN;
    applySetup(ctx, s);
    resolve(ctx);
    EXPECT_EQ(ctx->eff.act_qpalg, c.want);
    ULM_free(&ctx);
  }
}

// Everything the early exit used to look at is set by the user: the line
// search, the internal linear solver and the corrector count must still be
// resolved.
TEST(AutoOptionsTable, ConcreteAlgorithmSettingsStillResolveTheRest) {
  UM_context* ctx = ULM_new();
  applySetup(ctx, general());
  // From here on, values go straight into ctx->eff after the setup's reset, as if the user had
  // chosen them.
  ctx->eff.algorithm = 1;
  ctx->eff.bar_murule = 4;
  ctx->eff.bar_initpt = 3;
  ctx->eff.bar_penaltyrule = 2;
  ctx->eff.bar_penaltycons = 0;
  ctx->eff.maxit = 50;
  ctx->eff.bar_switchrule = 0;
  ctx->eff.act_qpalg = 1;
  ctx->eff.bar_initmu = 0.5;
  ctx->eff.linsolver = 1;  // internal
  resolve(ctx);
  EXPECT_EQ(ctx->eff.linesearch, 1);
  EXPECT_EQ(ctx->eff.linsolver, 2);
  EXPECT_EQ(ctx->eff.bar_maxcorrectors, 1);
  // A concrete limit survives: 50 is kept, although the table expects 10000 for the same problem
  // class.
  EXPECT_EQ(ctx->eff.maxit, 50);
  expectAllResolved(ctx);
  ULM_free(&ctx);
}

TEST(AutoOptionsTable, InternalLinearSolverIsResolvedWhenNothingElseIsAutomatic) {
  UM_context* ctx = ULM_new();
  applySetup(ctx, general());
  // The settings below cover each value that expectAllResolved looks at, so the internal linear
  // solver is the only thing left to resolve. Leaving one automatic would let the test pass for
  // another reason.
  ctx->eff.algorithm = 2;
  ctx->eff.bar_murule = 1;
  ctx->eff.bar_initpt = 3;
  ctx->eff.bar_penaltyrule = 2;
  ctx->eff.bar_penaltycons = 0;
  ctx->eff.maxit = 50;
  ctx->eff.bar_switchrule = 0;
  ctx->eff.act_qpalg = 1;
  ctx->eff.linesearch = 1;
  ctx->xtol_iters = 3;
  ctx->eff.bar_initmu = 0.5;
  ctx->eff.bar_maxcorrectors = 0;
  ctx->eff.bar_directinterval = 10;
  ctx->eff.bar_slackboundpush = 0.1;
  ctx->eff.blasoption = 1;
  ctx->eff.bar_linsys = 1;
  ctx->eff.restarts = 0;
  ctx->eff.ncvx_qcqp_init = 0;
  ctx->eff.linsolver = 1;
  resolve(ctx);
  // Algorithm 2 goes with solver 4 here, as in the table's Hessian product row; the test above has
  // algorithm 1 and gets 2.
  EXPECT_EQ(ctx->eff.linsolver, 4);
  ULM_free(&ctx);
}

TEST(AutoOptionsTable, SwitchRuleTwoKeepsPenaltyConsZeroUnderFeasibleEmphasis) {
  UM_context* ctx = ULM_new();
  ProblemSetup s = general();
  s.barFeasible = 2;
  applySetup(ctx, s);
  // With the switch rule left automatic, the same setup resolves to rule 0 and penaltycons 2.
  // Fixing the rule at 2 must bring penaltycons to 0.
  ctx->eff.bar_switchrule = 2;
  resolve(ctx);
  EXPECT_EQ(ctx->eff.bar_penaltycons, 0);
  ULM_free(&ctx);
}

using AutoOptionsPrint = CapturedContextTest;

TEST_F(AutoOptionsPrint, ReportsEachAutomaticChoiceInOrder) {
  applySetup(ctx, convexQp());
  ctx->outlev = 4;
  ctx->eff.honorbnds = 0;
  resolve(ctx);
  // Drops whatever was printed while resolving, so the comparison below sees the report alone.
  cap.text.clear();
  printAutoOptions(ctx, ctx->eff.algorithm, ctx->eff.bar_murule, ctx->eff.bar_initpt, ctx->eff.bar_penaltyrule,
                   ctx->eff.bar_penaltycons, ctx->eff.maxit, ctx->eff.linsolver, ctx->eff.bar_switchrule,
                   ctx->eff.act_qpalg, ctx->eff.linesearch, ctx->xtol_iters);
  // The whole text is compared, so the order and the absence of lines count too: maxit and
  // xtol_iters are passed in but not reported, and act_qpalg is left out because the algorithm is
  // 1.
  EXPECT_EQ(cap.text,
            "Ulmora changing algorithm from AUTO to 1.\n"
            "Ulmora changing blasoption from AUTO to 1.\n"
            "Ulmora changing bar_initpt from AUTO to 1.\n"
            "Ulmora changing bar_murule from AUTO to 4.\n"
            "Ulmora changing bar_penaltycons from AUTO to 0.\n"
            "Ulmora changing bar_penaltyrule from AUTO to 2.\n"
            "Ulmora changing bar_switchrule from AUTO to 2.\n"
            "Ulmora changing hessopt from AUTO to 1.\n"
            "Ulmora changing honorbnds from AUTO to 0.\n"
            "Ulmora changing linesearch from AUTO to 1.\n"
            "Ulmora changing linsolver from AUTO to 2.\n");
}

TEST_F(AutoOptionsPrint, ActiveSetLinesAndInternalSolver) {
  ctx->outlev = 4;
  // Options given a concrete value in the context itself count as the user's choice and get no
  // report line. That leaves act_qpalg, still automatic, and linsolver, whose 1 is reported as
  // INTERNAL.
  ctx->algorithm = 3;
  ctx->hessopt = 1;
  ctx->honorbnds = 0;
  ctx->blasoption = 1;
  ctx->linesearch = 1;
  ctx->linsolver = 1;
  cap.text.clear();
  // The barrier arguments are passed as automatic values; with algorithm 3 no line may mention
  // them.
  printAutoOptions(ctx, 3, 0, 0, 0, -1, 100, 4, 0, 1, 1, 3);
  EXPECT_EQ(cap.text,
            "Ulmora changing act_qpalg from AUTO to 1.\n"
            "Ulmora changing linsolver from INTERNAL to 4.\n");
}

TEST_F(AutoOptionsPrint, SilentBelowOutlevFourAndInQuietSolves) {
  applySetup(ctx, convexQp());
  resolve(ctx);
  for (int quiet = 0; quiet <= 1; ++quiet) {
    // Each pass has one reason to be silent: first an output level of 3 without the quiet flag,
    // then level 6, which would print if the flag were not set.
    ctx->outlev = quiet ? 6 : 3;
    ctx->quietSubsolve = quiet;
    cap.text.clear();
    printAutoOptions(ctx, ctx->eff.algorithm, ctx->eff.bar_murule, ctx->eff.bar_initpt, ctx->eff.bar_penaltyrule,
                     ctx->eff.bar_penaltycons, ctx->eff.maxit, ctx->eff.linsolver, ctx->eff.bar_switchrule,
                     ctx->eff.act_qpalg, ctx->eff.linesearch, ctx->xtol_iters);
    EXPECT_EQ(cap.text, "") << "quiet=" << quiet;
  }
}

}  // namespace
