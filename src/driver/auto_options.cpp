// Automatic option values. The rules run in a fixed order and a later rule
// sees what an earlier one chose; every automatic value leaves with a
// concrete one on every path.
#include "driver/auto_options.h"

#include "model/model_store.h"
#include "core/print.h"
#include "linalg/solver_kit.h"

namespace {

// Problem-size limits of the linear-solver choice (presolved variables plus
// constraints) and of the QP sub-problem algorithm (presolved variables).
constexpr int kSmallNodeSystem = 2000;
constexpr int kSmallSystem = 5000;
constexpr int kSmallQpVars = 2000;

// The two product-type hessopt values lead to Cg, all others to Direct. It reads the effective
// hessopt, which determineAutoOptions does not set, so that value has to be settled beforehand.
int defaultAlgorithm(const UM_context* ctx) {
  return ctx->eff.hessopt == opt::hessopt::ProductFindiff || ctx->eff.hessopt == opt::hessopt::Product
             ? opt::algorithm::Cg
             : opt::algorithm::Direct;
}

int numL2Cones(const UM_context* ctx) { return ctx->model != nullptr ? ctx->model->numCones : 0; }

}  // namespace

// Each pointer is both input and output: a rule fills in a value still marked automatic, and an
// explicit choice influences the rules after it. The marks differ: an Auto constant, 0 for maxit
// and xtolIters, a negative number for maxcorrectors and directinterval, zero or less for initmu
// and slackboundpush. Some results go straight into ctx->eff. The problem class and presolved
// sizes must already be in ctx.
void determineAutoOptions(UM_context* ctx, int /*unused*/, int* algorithm, int* murule, int* initpt,
                          int* penaltyrule, int* penaltycons, int* maxit, int* linsolver, int* switchrule,
                          int* actQpalg, int* linesearch, int* xtolIters, double* initmu, int* maxcorrectors,
                          int* directinterval, double* slackboundpush) {
  // "Internal" (1) is not a solver either: it is resolved like automatic.
  const bool anyAuto = *algorithm == opt::algorithm::Auto || *murule == opt::bar_murule::Auto ||
                       *initpt == opt::bar_initpt::Auto || *penaltyrule == opt::bar_penaltyrule::Auto ||
                       *penaltycons == opt::bar_penaltycons::Auto || *maxit == 0 ||
                       solverKitTraits(*linsolver).autoLabel != nullptr || *switchrule == opt::bar_switchrule::Auto ||
                       *actQpalg == opt::act_qpalg::Auto || *linesearch == opt::linesearch::Auto || *xtolIters == 0 ||
                       *initmu <= 0.0 || *maxcorrectors < 0 || *directinterval < 0 || *slackboundpush <= 0.0 ||
                       ctx->eff.blasoption == opt::blasoption::Auto || ctx->eff.bar_linsys == opt::bar_linsys::Auto ||
                       ctx->eff.restarts < 0 || ctx->eff.ncvx_qcqp_init < opt::ncvx_qcqp_init::None;
  if (!anyAuto) return;

  const bool mipNode = ctx->isMipNodeSubproblem != 0;
  // Variable bounds count as inequalities, so a problem with bounds alone has ineqPresent set.
  const bool ineqPresent = ctx->pclass.pre_numIneqCons + ctx->pclass.pre_numVarBnds > 0;
  const bool lpOrQp = ctx->pclass.isLP != 0 || ctx->pclass.isQP != 0;
  const bool convex = ctx->pclass.convexity == 1;
  const bool unconstrained = ctx->pclass.isUnconstrained != 0;
  const bool bndConstrained = ctx->pclass.isBndConstrained != 0;
  const int defaultAlg = defaultAlgorithm(ctx);
  const bool feasibleEmphasis = ctx->eff.bar_feasible == opt::bar_feasible::Get ||
                                ctx->eff.bar_feasible == opt::bar_feasible::GetStay;

  if (ctx->eff.blasoption == opt::blasoption::Auto) ctx->eff.blasoption = opt::blasoption::Intel;
  // Comes before every use of defaultAlg, so a model with cones gets Direct even when hessopt
  // would have led to Cg.
  if (numL2Cones(ctx) > 0 && *algorithm == opt::algorithm::Auto) *algorithm = opt::algorithm::Direct;
  if (*xtolIters == 0) *xtolIters = ctx->isMip != 0 ? 1 : 3;

  // Iteration limit and switching rule.
  if (mipNode) {
    if (*maxit == 0) *maxit = 3000;
    // Settles the algorithm for a node early; the defaultAlg assignments below then find nothing
    // left to do, whatever hessopt says.
    if (*algorithm == opt::algorithm::Auto) *algorithm = opt::algorithm::Direct;
    if (*switchrule == opt::bar_switchrule::Auto) {
      if (unconstrained || *penaltycons >= opt::bar_penaltycons::All)
        *switchrule = opt::bar_switchrule::Never;
      else
        *switchrule = ctx->isMipRootSubproblem != 0 ? opt::bar_switchrule::Moderate : opt::bar_switchrule::Aggressive;
    }
  } else {
    if (*maxit == 0) *maxit = 10000;
    // Must run before the penaltycons default, which reads switchrule. An overdetermined equality
    // system with penaltycons still Auto gets Never here; for Direct or Cg that later turns
    // penaltycons into All. With Moderate it becomes None instead.
    if (*switchrule == opt::bar_switchrule::Auto) {
      const bool noSwitching = unconstrained || !ineqPresent || bndConstrained ||
                               (ctx->pclass.eqOverdetermined != 0 && *penaltycons == opt::bar_penaltycons::Auto) ||
                               feasibleEmphasis || *penaltycons == opt::bar_penaltycons::All ||
                               *penaltycons == opt::bar_penaltycons::Equalities;
      *switchrule = noSwitching ? opt::bar_switchrule::Never : opt::bar_switchrule::Moderate;
    }
  }

  // Runs ahead of the class rules, so its choices win for a convex LP or QP.
  if (convex) {
    if (*algorithm == opt::algorithm::Auto) *algorithm = defaultAlg;
    if (*algorithm == opt::algorithm::Direct) {
      if (*initpt == opt::bar_initpt::Auto)
        *initpt = lpOrQp && ineqPresent ? opt::bar_initpt::Convex : opt::bar_initpt::Central;
      if (*murule == opt::bar_murule::Auto) *murule = opt::bar_murule::Dampmpc;
      // Only a convex LP or QP under Direct gets 0; the numeric defaults give every other
      // automatic value 10.
      if (*directinterval < 0 && lpOrQp) *directinterval = 0;
      // Without inequalities the count stays negative and is settled after the barrier rule is
      // known: Dampmpc then gives 1.
      if (*maxcorrectors < 0 && ineqPresent) *maxcorrectors = 5;
    }
  }

  if (bndConstrained) {
    if (*algorithm == opt::algorithm::Auto) *algorithm = defaultAlg;
    if (*algorithm == opt::algorithm::Direct && *maxcorrectors < 0 && ineqPresent) *maxcorrectors = 5;
  }

  // The first problem class that applies.
  if (lpOrQp) {
    if (*algorithm == opt::algorithm::Auto) *algorithm = defaultAlg;
    if (*algorithm == opt::algorithm::Direct || *algorithm == opt::algorithm::Cg) {
      if (*murule == opt::bar_murule::Auto)
        *murule = *algorithm == opt::algorithm::Direct ? opt::bar_murule::Dampmpc : opt::bar_murule::Monotone;
      if (*initpt == opt::bar_initpt::Auto)
        *initpt = *algorithm == opt::algorithm::Direct && ineqPresent && convex ? opt::bar_initpt::Convex
                                                                                : opt::bar_initpt::Central;
      // A nonconvex QP sub-problem is left out. Unless it has only bounds, its automatic count
      // comes from the later rule: 1 with Dampmpc, 0 with Monotone.
      if (*algorithm == opt::algorithm::Direct && ctx->isQpSubproblem == 0 && *maxcorrectors < 0 && ineqPresent)
        *maxcorrectors = 5;
    }
  } else if (ctx->pclass.isQCQP != 0) {
    if (*algorithm == opt::algorithm::Auto) *algorithm = defaultAlg;
    if (*algorithm == opt::algorithm::Direct && *maxcorrectors < 0 && ineqPresent) *maxcorrectors = 5;
  } else if (ctx->pclass.isMPEC != 0) {
    // This branch leaves the corrector count to the later rule, which gives 1 with Dampmpc.
    if (*algorithm == opt::algorithm::Auto) *algorithm = defaultAlg;
    if (*algorithm == opt::algorithm::Direct || *algorithm == opt::algorithm::Cg) {
      if (*murule == opt::bar_murule::Auto)
        *murule = *algorithm == opt::algorithm::Direct ? opt::bar_murule::Dampmpc : opt::bar_murule::Monotone;
      if (*initpt == opt::bar_initpt::Auto) *initpt = opt::bar_initpt::Central;
    }
  }

  // Numeric defaults.
  if (*initmu <= 0.0) *initmu = 0.1;
  if (*slackboundpush <= 0.0) *slackboundpush = 0.1;
  if (*directinterval < 0) *directinterval = 10;
  if (ctx->eff.bar_linsys == opt::bar_linsys::Auto) ctx->eff.bar_linsys = opt::bar_linsys::Slacks;
  // No restarts for a convex problem or for a node below the root; a root sub-problem not marked
  // convex gets 2, as does such a problem outside a MIP node.
  if (ctx->eff.restarts < 0) ctx->eff.restarts = (mipNode && ctx->isMipRootSubproblem == 0) || convex ? 0 : 2;
  if (ctx->eff.ncvx_qcqp_init < opt::ncvx_qcqp_init::None) ctx->eff.ncvx_qcqp_init = opt::ncvx_qcqp_init::None;

  // A general nonlinear problem can arrive here still on Auto. The tests below compare algorithm
  // values, so it must be settled first.
  if (*algorithm == opt::algorithm::Auto) *algorithm = defaultAlg;
  // No early return here: the corrector count, the linear solver and the
  // line search below may still be automatic.

  if (*algorithm == opt::algorithm::Direct || *algorithm == opt::algorithm::Cg) {
    if (*murule == opt::bar_murule::Auto)
      *murule = *algorithm == opt::algorithm::Direct ? opt::bar_murule::Dampmpc : opt::bar_murule::Monotone;
    if (*initpt == opt::bar_initpt::Auto) *initpt = opt::bar_initpt::Central;
    if (*penaltyrule == opt::bar_penaltyrule::Auto) *penaltyrule = opt::bar_penaltyrule::Flex;
    if (*penaltycons == opt::bar_penaltycons::Auto) {
      if (*switchrule == opt::bar_switchrule::Moderate || *switchrule == opt::bar_switchrule::Aggressive)
        *penaltycons = opt::bar_penaltycons::None;
      else
        *penaltycons = feasibleEmphasis || ctx->pclass.eqOverdetermined != 0 ? opt::bar_penaltycons::All
                                                                             : opt::bar_penaltycons::None;
    }
  }

  // The context field shows what was requested, while the argument may already hold 5 from a class
  // rule. For a convex QP with inequalities under Direct and an explicit Monotone rule, that 5
  // becomes 0 here unless a count was requested. Other barrier rules keep the 5, and a count still
  // negative becomes 1.
  if (*maxcorrectors < 0 || ctx->bar_maxcorrectors < 0) {
    const bool noCorrectors = *murule == opt::bar_murule::Monotone || *murule == opt::bar_murule::Adaptive ||
                              *murule == opt::bar_murule::Quality || *murule == opt::bar_murule::Unnamed7;
    if (ctx->bar_maxcorrectors < 0 && noCorrectors)
      *maxcorrectors = 0;
    else if (*maxcorrectors < 0)
      *maxcorrectors = 1;
  }

  // Only warns; the solver choice that follows does not look at the callback. It has to wait until
  // the algorithm is final.
  if (ctx->linsolverCallback != nullptr && *algorithm != opt::algorithm::Direct && *algorithm != opt::algorithm::Cg) {
    ulm_printf(ctx, "WARNING: linear solver callback option not yet available for this algorithm choice.\n");
    ulm_printf(ctx, "         Using internal linear solver.\n");
  }

  if (solverKitTraits(*linsolver).autoLabel != nullptr) {
    // For Direct the limits are strict. A MIP node of size 1500 gets MA27 and one of 3000 HYBRID;
    // outside a MIP node 1500 also gets HYBRID; from 5000 on the choice is MA57.
    const int size = ctx->pre_n + ctx->pre_m;
    if (*algorithm == opt::algorithm::Direct) {
      if (mipNode && size < kSmallNodeSystem)
        *linsolver = SOLVER_KIT_MA27;
      else
        *linsolver = size < kSmallSystem ? SOLVER_KIT_HYBRID : SOLVER_KIT_MA57;
    } else if (*algorithm == opt::algorithm::Cg || *algorithm == opt::algorithm::Active ||
               *algorithm == opt::algorithm::Sqp) {
      *linsolver = SOLVER_KIT_MA27;
    } else {
      *linsolver = SOLVER_KIT_MA57;
    }
  }

  // Chosen for every algorithm, though printAutoOptions reports it only for the active-set ones.
  // At 1999 presolved variables both Lbfgs and Bfgs give Active; at 2000 Lbfgs gives Cg and Bfgs
  // gives Direct.
  if (*actQpalg == opt::act_qpalg::Auto) {
    if (ctx->eff.hessopt == opt::hessopt::Lbfgs)
      *actQpalg = ctx->pre_n < kSmallQpVars ? opt::act_qpalg::Active : opt::act_qpalg::Cg;
    else if (ctx->eff.hessopt == opt::hessopt::Bfgs)
      *actQpalg = ctx->pre_n < kSmallQpVars ? opt::act_qpalg::Active : opt::act_qpalg::Direct;
    else
      *actQpalg = opt::act_qpalg::Direct;
  }

  if (*linesearch == opt::linesearch::Auto)
    *linesearch = unconstrained || bndConstrained ? opt::linesearch::Interpolate : opt::linesearch::Backtrack;
}

// Tells which values were automatic by looking at the options in ctx itself, which
// determineAutoOptions leaves as requested, and prints the chosen ones from the arguments or
// ctx->eff. It therefore belongs after determineAutoOptions.
void printAutoOptions(UM_context* ctx, int algorithm, int murule, int initpt, int penaltyrule, int penaltycons,
                      int /*maxit*/, int linsolver, int switchrule, int actQpalg, int linesearch, int /*xtolIters*/) {
  if (ctx->quietSubsolve == 1 || ctx->outlev < opt::outlev::IterVerbose) return;
  const bool interior = algorithm == opt::algorithm::Direct || algorithm == opt::algorithm::Cg;
  const bool activeSet = algorithm == opt::algorithm::Active || algorithm == opt::algorithm::Sqp;
  if (ctx->algorithm == opt::algorithm::Auto)
    ulm_printf(ctx, "Ulmora changing algorithm from AUTO to %d.\n", algorithm);
  if (activeSet && ctx->act_qpalg == opt::act_qpalg::Auto)
    ulm_printf(ctx, "Ulmora changing act_qpalg from AUTO to %d.\n", actQpalg);
  if (ctx->blasoption == opt::blasoption::Auto)
    ulm_printf(ctx, "Ulmora changing blasoption from AUTO to %d.\n", ctx->eff.blasoption);
  // These five values are reported only for Direct and Cg, the algorithms for which the general
  // block above settles them.
  if (interior) {
    if (ctx->bar_initpt == opt::bar_initpt::Auto)
      ulm_printf(ctx, "Ulmora changing bar_initpt from AUTO to %d.\n", initpt);
    if (ctx->bar_murule == opt::bar_murule::Auto)
      ulm_printf(ctx, "Ulmora changing bar_murule from AUTO to %d.\n", murule);
    if (ctx->bar_penaltycons == opt::bar_penaltycons::Auto)
      ulm_printf(ctx, "Ulmora changing bar_penaltycons from AUTO to %d.\n", penaltycons);
    if (ctx->bar_penaltyrule == opt::bar_penaltyrule::Auto)
      ulm_printf(ctx, "Ulmora changing bar_penaltyrule from AUTO to %d.\n", penaltyrule);
    if (ctx->bar_switchrule == opt::bar_switchrule::Auto)
      ulm_printf(ctx, "Ulmora changing bar_switchrule from AUTO to %d.\n", switchrule);
  }
  // hessopt and honorbnds are reported from ctx->eff although determineAutoOptions does not choose
  // them; they must be concrete before this call.
  if (ctx->hessopt == opt::hessopt::Auto)
    ulm_printf(ctx, "Ulmora changing hessopt from AUTO to %d.\n", ctx->eff.hessopt);
  if (ctx->honorbnds == opt::honorbnds::Auto)
    ulm_printf(ctx, "Ulmora changing honorbnds from AUTO to %d.\n", ctx->eff.honorbnds);
  if (ctx->linesearch == opt::linesearch::Auto)
    ulm_printf(ctx, "Ulmora changing linesearch from AUTO to %d.\n", linesearch);
  // The label comes from the requested solver, not the chosen one, so it can name either setting
  // that is resolved automatically; a null label means an explicit solver and prints nothing.
  if (const char* label = solverKitTraits(ctx->linsolver).autoLabel)
    ulm_printf(ctx, "Ulmora changing linsolver from %s to %d.\n", label, linsolver);
}
