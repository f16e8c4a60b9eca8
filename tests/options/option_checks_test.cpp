/*
 * Checks how option values are validated: the range check, the rules between options, the
 * multistart and MIP rules, and the lookup of options for the tuner. Most tests run a table whose
 * rows write fields directly, because a setter could refuse the very values needed, then call one
 * check and compare its text and the resulting fields. The range check repairs the user's fields
 * in place. The dependency rules mostly adjust the effective copies in ctx->eff, so the user's
 * choice stays readable, though a few of them change user fields such as linsolver_ooc, debug and
 * derivcheck.
 */
#include "options/option_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "model/model_store.h"
#include "core/context.h"
#include "support/capture.h"

namespace {

struct OptionChecks : CapturedContextTest {
  // The base version isn't called from this override, so ctx is freed here. The model pointer has
  // to be cleared before that, or ULM_free would be handed a pointer into a stack frame that is
  // gone.
  void TearDown() override {
    ctx->model = nullptr;  // a test's stand-in store lives on its stack
    EXPECT_EQ(ULM_free(&ctx), 0);
  }
};

// Builds the text that the range check prints for one replaced option. The values are passed as
// strings because their printed form is part of the check: 1e8, for instance, must appear as
// 1e+08.
std::string changed(const char* name, const char* from, const char* to) {
  return std::string("WARNING:  Detected an illegal value for a user option.\n") + "          Changing '" + name +
         "' from " + from + " to " + to + ".\n";
}

// One row for runCases: set prepares a fresh context, printed is all the text the check may
// produce, and after tests the fields once the check has run.
struct Case {
  const char* name;
  std::function<void(UM_context*)> set;
  // A std::string, unlike the name, because changed() returns a temporary and rows join several
  // such texts with +.
  std::string printed;
  std::function<bool(const UM_context*)> after;
};

// Runs each case on a context of its own, so a value repaired in one row can't affect the next.
// ctx is taken by reference because it is freed and replaced here; the fixture's teardown then
// frees the last one.
void runCases(UM_context*& ctx, PrintCapture& cap, const std::vector<Case>& cases,
              const std::function<void(UM_context*)>& check) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ULM_free(&ctx);
    ctx = ULM_new();
    ASSERT_NE(ctx, nullptr);
    // The capture was tied to the context just freed, so each new one has to be attached again or
    // its text would be lost.
    cap.attach(ctx);
    c.set(ctx);
    // Cleared after set and before the check, so only the output of the check is compared.
    cap.text.clear();
    check(ctx);
    EXPECT_EQ(cap.text, c.printed);
    EXPECT_TRUE(c.after(ctx));
  }
}

}  // namespace

// Shows that the replacement depends on the option. Some values move to the nearest bound, as
// lmsize does from 500 to 100 and from 0 to 1. Others go to a fixed value: outlev 9 becomes 2, not
// its maximum of 6, and bar_maxmu becomes 1e16 whether it was too small or too large. The reported
// name can also differ from the field's, as with numthreads and par_numthreads.
TEST_F(OptionChecks, RangeCheckReportsAndReplaces) {
  // Ordered comparisons with NaN are false, so a test such as value < low or value > high doesn't
  // catch it. The NaN row expects opttol to stay NaN with nothing printed.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {"defaults pass", [](UM_context*) {}, "", [](const UM_context*) { return true; }},
      {"outlev 9 goes back to its default", [](UM_context* c) { c->outlev = 9; }, changed("outlev", "9", "2"),
       [](const UM_context* c) { return c->outlev == 2; }},
      {"feastolabs below 0 becomes 0", [](UM_context* c) { c->feastolabs = -1; }, changed("feastol_abs", "-1", "0"),
       [](const UM_context* c) { return c->feastolabs == 0.0; }},
      {"delta 0 becomes its bound", [](UM_context* c) { c->delta = 0; }, changed("delta", "0", "1e-14"),
       [](const UM_context* c) { return c->delta == 1e-14; }},
      {"lmsize 0 becomes 1", [](UM_context* c) { c->lmsize = 0; }, changed("lmsize", "0", "1"),
       [](const UM_context* c) { return c->lmsize == 1; }},
      {"lmsize 500 becomes 100", [](UM_context* c) { c->lmsize = 500; }, changed("lmsize", "500", "100"),
       [](const UM_context* c) { return c->lmsize == 100; }},
      {"pivot tolerance above 0.5", [](UM_context* c) { c->linsolver_pivottol = 0.9; },
       changed("linsolver_pivottol", "0.9", "0.5"), [](const UM_context* c) { return c->linsolver_pivottol == 0.5; }},
      {"thread counts report under the par_ name", [](UM_context* c) { c->numthreads = -7; },
       changed("par_numthreads", "-7", "-1"), [](const UM_context* c) { return c->numthreads == -1; }},
      {"bar_initshiftol under its check name", [](UM_context* c) { c->bar_initshiftol = -2; },
       changed("bar_initshifttol", "-2", "0"), [](const UM_context* c) { return c->bar_initshiftol == 0.0; }},
      {"mip time limit", [](UM_context* c) { c->mip_maxtimecpu = -1; }, changed("mip_maxtime_cpu", "-1", "1e+08"),
       [](const UM_context* c) { return c->mip_maxtimecpu == 1e8; }},
      {"bfgs_scaling 3", [](UM_context* c) { c->bfgs_scaling = 3; }, changed("bfgs_scaling", "3", "0"),
       [](const UM_context* c) { return c->bfgs_scaling == 0; }},
      {"bfgs_scaling -1", [](UM_context* c) { c->bfgs_scaling = -1; }, changed("bfgs_scaling", "-1", "0"),
       [](const UM_context* c) { return c->bfgs_scaling == 0; }},
      {"bar_maxcorrectors below -1 becomes 0", [](UM_context* c) { c->bar_maxcorrectors = -2; },
       changed("bar_maxcorrectors", "-2", "0"), [](const UM_context* c) { return c->bar_maxcorrectors == 0; }},
      {"bar_maxmu below its minimum", [](UM_context* c) { c->bar_maxmu = 1e-20; },
       changed("bar_maxmu", "1e-20", "1e+16"), [](const UM_context* c) { return c->bar_maxmu == 1e16; }},
      {"bar_maxmu above its maximum", [](UM_context* c) { c->bar_maxmu = 1e17; },
       changed("bar_maxmu", "1e+17", "1e+16"), [](const UM_context* c) { return c->bar_maxmu == 1e16; }},
      {"act_qpalg 5 is outside the checked range", [](UM_context* c) { c->act_qpalg = 5; },
       changed("act_qpalg", "5", "0"), [](const UM_context* c) { return c->act_qpalg == 0; }},
      {"NaN passes unchanged", [nan](UM_context* c) { c->opttol = nan; }, "",
       [](const UM_context* c) { return std::isnan(c->opttol); }},
      {"multi-algorithm limit caps the solve limit silently", [](UM_context* c) { c->ma_maxtime_cpu = 10; }, "",
       [](const UM_context* c) { return c->maxtimecpu == 10 && c->maxtime_real == 1e8; }},
      {"tuner limit caps the wall-clock limit", [](UM_context* c) { c->tuner_maxtime_real = 5; }, "",
       [](const UM_context* c) { return c->maxtime_real == 5 && c->maxtimecpu == 1e8; }},
      {"multistart limits cap only with multistart", [](UM_context* c) { c->ms_maxtime_cpu = 3; }, "",
       [](const UM_context* c) { return c->maxtimecpu == 1e8; }},
      {"multistart limits cap with multistart on",
       [](UM_context* c) {
         // With multistart on, its limit of 3 lowers maxtimecpu from 1e8 to 3. The row before sets
         // the same limit with multistart off and expects 1e8 to stay.
         c->ms_enable = 1;
         c->ms_maxtime_cpu = 3;
       },
       "", [](const UM_context* c) { return c->maxtimecpu == 3; }},
      {"multistart options are not checked without multistart", [](UM_context* c) { c->ms_seed = -1; }, "",
       [](const UM_context* c) { return c->ms_seed == -1; }},
      {"multistart options are checked with multistart",
       [](UM_context* c) {
         // This switch is what brings ms_seed into the check; the row before leaves it off and
         // keeps -1.
         c->ms_enable = 1;
         c->ms_seed = -1;
       },
       changed("ms_seed", "-1", "0"), [](const UM_context* c) { return c->ms_seed == 0; }},
      {"two options in check order",
       [](UM_context* c) {
         // The fields are set in the opposite order to the expected messages, which shows that the
         // report follows the order of the checks and not of the assignments.
         c->mip_gomory = 7;
         c->algorithm = 9;
       },
       changed("algorithm", "9", "0") + changed("mip_gomory", "7", "-1"),
       [](const UM_context* c) { return c->algorithm == 0 && c->mip_gomory == -1; }},
  };
  runCases(ctx, cap, cases, [](UM_context* c) { chkspecs(c); });
}

// Covers the rules that need no model. The messages show how the algorithm numbers read: 1 is
// Interior/Direct, 2 Interior/CG, 3 Active-Set/CG and 4 Active-Set/SQP. With a product Hessian,
// where hessopt is 4 or 5, 1 is switched to 2 and 4 to 3, while the Hessian choice itself is kept.
TEST_F(OptionChecks, DependencyRules) {
  // Effective copies as the solve initialisation leaves them before the rules.
  auto effective = [](UM_context* c, int algorithm, int hessopt) {
    // Rows call this first and then override single fields. The other way round, an override such
    // as eff.linsolver = 9 would be reset to 0 before the rules saw it.
    c->eff.algorithm = algorithm;
    c->eff.hessopt = hessopt;
    c->eff.linsolver = 0;
    c->eff.honorbnds = 0;
    c->eff.bar_feasible = 0;
    c->eff.bar_penaltycons = -1;
  };
  const std::vector<Case> cases = {
      {"nothing to say", [effective](UM_context* c) { effective(c, 1, 1); }, "",
       [](const UM_context* c) { return c->eff.algorithm == 1 && c->eff.hessopt == 1; }},
      {"eval_fcga excludes finite-difference products",
       [effective](UM_context* c) {
         // Only the effective choice moves from 4 to 6; the user's hessopt keeps its default of 0.
         effective(c, 2, 4);
         c->eval_fcga = 1;
       },
       "WARNING: Option hessopt=4 not valid when eval_fcga=1.\n"
       "         Changing hessopt to 6 (LBFGS).\n",
       [](const UM_context* c) { return c->eff.hessopt == 6 && c->hessopt == 0; }},
      {"linsolver 9 is another platform's",
       [effective](UM_context* c) {
         effective(c, 1, 1);
         c->eff.linsolver = 9;
       },
       "WARNING: Option linsolver=9 is only available for the Apple Silicon platform MacOS 13+.\n"
       "         Changing to linsolver=0.\n",
       [](const UM_context* c) { return c->eff.linsolver == 0; }},
      {"product Hessian with Interior/Direct", [effective](UM_context* c) { effective(c, 1, 5); },
       "WARNING: Option hessopt=5 not valid for Interior/Direct algorithm.\n"
       "         Switching to Interior/CG algorithm.\n",
       [](const UM_context* c) { return c->eff.algorithm == 2 && c->eff.hessopt == 5; }},
      {"product Hessian with SQP", [effective](UM_context* c) { effective(c, 4, 4); },
       "WARNING: Option hessopt=4 not valid for Active-Set/SQP algorithm.\n"
       "         Switching to Active-Set/CG algorithm.\n",
       [](const UM_context* c) { return c->eff.algorithm == 3; }},
      {"active set rejects barrier-only settings",
       [effective](UM_context* c) {
         // The three settings are treated differently. linsolver_ooc is reset in the user's field,
         // the effective linsolver goes from 7 to 0, which the text calls AUTO, and bar_feasible
         // is only warned about and stays 1.
         effective(c, 3, 1);
         c->linsolver_ooc = 1;
         c->eff.bar_feasible = 1;
         c->eff.linsolver = 7;
       },
       "WARNING: Option linsolver_ooc=1 not valid for Active-Set algorithms.\n"
       "         Setting linsolver_ooc=0.\n"
       "WARNING: Option bar_feasible not valid for Active-Set algorithms.\n"
       "WARNING: Option linsolver=7 not available for Active-Set algorithms.\n"
       "         Switching to linsolver=AUTO.\n",
       [](const UM_context* c) { return c->linsolver_ooc == 0 && c->eff.linsolver == 0 && c->eff.bar_feasible == 1; }},
      {"PARDISO-only options",
       [effective](UM_context* c) {
         // Here the unsuitable settings are reported but not changed: linsolver_ooc stays 2,
         // whereas the active-set rule above sets it to 0.
         effective(c, 1, 1);
         c->eff.linsolver = 5;
         c->linsolver_inexact = 1;
         c->linsolver_ooc = 2;
       },
       "WARNING: Option linsolver_inexact=1 is not active for linsolver=5.\n"
       "WARNING: Option linsolver_ooc=2 is not active for linsolver=5.\n",
       [](const UM_context* c) { return c->linsolver_ooc == 2; }},
      {"debug needs output",
       [effective](UM_context* c) {
         // With outlev at 0, debug is switched off in the user's field without a message.
         effective(c, 1, 1);
         c->outlev = 0;
         c->debug = 1;
       },
       "", [](const UM_context* c) { return c->debug == 0; }},
      {"multistart options set without multistart",
       [effective](UM_context* c) {
         // A value counts as set even if it is out of range: ms_seed = -1 gets its warning and
         // stays -1, since this check doesn't repair ranges.
         effective(c, 1, 1);
         c->ms_maxsolves = 3;
         c->ms_maxbndrange = 5;
         c->ms_startptrange = 1;
         c->ms_seed = -1;
       },
       "WARNING: Option ms_maxsolves was set, but option ms_enable='no'.\n"
       "WARNING: Option ms_maxbndrange was set, but option ms_enable='no'.\n"
       "WARNING: Option ms_startptrange was set, but option ms_enable='no'.\n"
       "WARNING: Option ms_seed was set, but option ms_enable='no'.\n",
       [](const UM_context* c) { return c->ms_seed == -1; }},
      {"getting feasible needs penalised constraints",
       [effective](UM_context* c) {
         // The effective bar_penaltycons goes from 0 to 2 while the user's field keeps -1.
         effective(c, 2, 1);
         c->eff.bar_feasible = 3;
         c->eff.bar_penaltycons = 0;
       },
       "WARNING: Option bar_feasible=3 requires bar_penaltycons=2 (all).\n"
       "         Changing bar_penaltycons to 2.\n",
       [](const UM_context* c) { return c->eff.bar_penaltycons == 2 && c->bar_penaltycons == -1; }},
  };
  runCases(ctx, cap, cases, [](UM_context* c) { chkspecdependencies(c); });
}

TEST_F(OptionChecks, DependencyRulesReadTheModel) {
  struct ModelCase {
    const char* name;
    int32_t numCones, hasExactDerivs, fdMode;
    int algorithm, hessopt, honorbnds, barFeasible, derivcheck;
    const char* printed;
    int effAlgorithm, effHessopt, derivcheckAfter;
  };
  // In the cone row the algorithm goes from 3 to 1 and hessopt from 5 to 6. Both changes matter:
  // algorithm 1 with hessopt still 5 would meet the product-Hessian rule, which switches to
  // algorithm 2.
  const ModelCase cases[] = {
      {"finite differences", 0, 0, 1, 2, 4, 0, 1, 1,
       "WARNING: Option bar_feasible=1 not guaranteed when using finite difference gradients.\n"
       "         Use exact gradients to ensure feasibility stays satisfied.\n"
       "WARNING: Option hessopt=4 not valid when using finite difference gradients.\n"
       "         Changing hessopt to 6 (LBFGS).\n"
       "WARNING: Unable to perform a derivative check when using finite difference gradients.\n"
       "         No derivative check will be performed.\n",
       2, 6, 0},
      {"central differences and honorbnds", 0, 0, 2, 3, 1, 1, 0, 0,
       "WARNING: Option honorbnds not guaranteed when using central difference gradients.\n"
       "         Use exact gradients or forward differences to ensure feasibility.\n",
       3, 1, 0},
      {"exact derivatives keep only the honorbnds rule", 0, 1, 2, 2, 4, 1, 1, 1,
       "WARNING: Option honorbnds not guaranteed when using central difference gradients.\n"
       "         Use exact gradients or forward differences to ensure feasibility.\n",
       2, 4, 1},
      {"cones switch the algorithm and the Hessian", 2, 1, 0, 3, 5, 0, 0, 0,
       "WARNING: This model has L2 norm (e.g. conic) structure.\n"
       "         Switching to Interior/Direct algorithm.\n"
       "WARNING: Option hessopt=5 not valid for model with L2 norm structure.\n"
       "         Changing hessopt to 6 (LBFGS).\n",
       1, 6, 0},
  };
  for (const ModelCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The empty braces keep the fields that aren't set below from holding indeterminate values.
    UMMOD model{};
    model.numCones = c.numCones;
    model.hasExactDerivs = c.hasExactDerivs;
    model.fdMode = c.fdMode;
    ctx->model = &model;
    // The context is shared by the rows and the check changes these fields, so each row has to
    // write them all again. The first row, for instance, leaves derivcheck at 0 and hessopt at 6.
    ctx->eff.algorithm = c.algorithm;
    ctx->eff.hessopt = c.hessopt;
    ctx->eff.linsolver = 0;
    ctx->eff.honorbnds = c.honorbnds;
    ctx->eff.bar_feasible = c.barFeasible;
    ctx->eff.bar_penaltycons = -1;
    ctx->derivcheck = c.derivcheck;
    cap.text.clear();
    chkspecdependencies(ctx);
    // model goes out of scope at the end of this pass, so the context must not keep its address.
    ctx->model = nullptr;
    EXPECT_EQ(cap.text, c.printed);
    EXPECT_EQ(ctx->eff.algorithm, c.effAlgorithm);
    EXPECT_EQ(ctx->eff.hessopt, c.effHessopt);
    EXPECT_EQ(ctx->derivcheck, c.derivcheckAfter);
  }
}

TEST_F(OptionChecks, MultistartAndMipRules) {
  ctx->ms_terminate = 1;
  ctx->ms_initpt_cluster = 1;
  // ms_deterministic is on without being set here. Both conflicts are reported in one call, so the
  // first one doesn't end the check by switching the flag off.
  chkMSspecdependencies(ctx);
  EXPECT_EQ(cap.text,
            "WARNING: Option ms_deterministic not guaranteed with ms_terminate=1.\n"
            "WARNING: Option ms_deterministic not guaranteed with ms_initpt_cluster=1.\n");
  EXPECT_EQ(ctx->ms_deterministic, 0);
  cap.text.clear();
  chkMSspecdependencies(ctx);  // only a deterministic run is checked
  EXPECT_EQ(cap.text, "");

  ctx->mip_rootalg = 2;
  ctx->mip_gomory = 2;
  // With 1 as the second argument the MINLP rule doesn't apply. The text isn't cleared before the
  // next call, so the comparison below also proves that this call printed nothing.
  chkMIPspecdependencies(ctx, 1);
  EXPECT_EQ(ctx->mip_gomory, 2);
  chkMIPspecdependencies(ctx, 0);
  EXPECT_EQ(cap.text,
            "WARNING: For MINLP, option mip_gomory=2 requires mip_rootalg=1.\n"
            "         Changing mip_gomory to 0.\n");
  EXPECT_EQ(ctx->mip_gomory, 0);
  // With mip_rootalg at 1 the requirement is met, so mip_gomory keeps its value.
  ctx->mip_rootalg = 1;
  ctx->mip_gomory = 1;
  cap.text.clear();
  chkMIPspecdependencies(ctx, 0);
  EXPECT_EQ(ctx->mip_gomory, 1);
  EXPECT_EQ(cap.text, "");
}

// Only the rows with kind 2 come with a range; kinds 0 and 1 give -1 for both ends. The range can
// be narrower than what a user may set: algorithm starts at 1, although 0 is a valid setting. The
// upper-case name shows that letter case is ignored.
TEST_F(OptionChecks, TunerTable) {
  struct TunerCase {
    const char* name;
    int kind;
    int32_t low, high;
  };
  const TunerCase cases[] = {
      {"ALGORITHM", 2, 1, 4},          {"outlev", 0, -1, -1}, {"feastol_abs", 1, -1, -1},     {"linsolver", 2, 2, 8},
      {"mip_heuristic_rins", 2, 0, 1}, {"lmsize", 2, 1, 100}, {"bar_initshiftol", 0, -1, -1},
  };
  for (const TunerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // 99 is no expected bound, so the checks also prove that both outputs are written for options
    // without a range.
    int32_t low = 99, high = 99;
    EXPECT_EQ(isValidTunerOption(ctx, c.name, &low, &high), c.kind);
    EXPECT_EQ(low, c.low);
    EXPECT_EQ(high, c.high);
  }
}
