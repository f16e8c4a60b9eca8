// Range and dependency checks of the options before a solve, and the table
// of options the tuner may vary.
#include "options/option_checks.h"

#include <cmath>

#include "core/print.h"
#include "options/option_table.h"

namespace {

void reportIllegal(UM_context* ctx) { ulm_printf(ctx, "WARNING:  Detected an illegal value for a user option.\n"); }

// Checks one option against the range of its row, under the name the
// messages use. A value outside goes back to the row's replacement or
// default.
void checkRow(UM_context* ctx, const char* name, const UlmOptRow& row) {
  const UlmOptRange& r = row.range;
  if (row.intField != nullptr) {
    int32_t* field = &(ctx->*(row.intField));
    const int32_t def = static_cast<int32_t>(row.defaultValue);
    if (!std::isinf(r.lo))
      testMinIntValue(ctx, name, field, static_cast<int32_t>(r.lo),
                      std::isnan(r.below) ? def : static_cast<int32_t>(r.below));
    if (!std::isinf(r.hi))
      testMaxIntValue(ctx, name, field, static_cast<int32_t>(r.hi),
                      std::isnan(r.above) ? def : static_cast<int32_t>(r.above));
  } else if (row.dblField != nullptr) {
    double* field = &(ctx->*(row.dblField));
    if (!std::isinf(r.lo)) testMinDblValue(ctx, name, field, r.lo, std::isnan(r.below) ? row.defaultValue : r.below);
    if (!std::isinf(r.hi)) testMaxDblValue(ctx, name, field, r.hi, std::isnan(r.above) ? row.defaultValue : r.above);
  }
}

// The per-solve time limits never exceed a whole-run limit; silent because
// testMaxDblValue does not report these two names.
void capSolveTimes(UM_context* ctx, double cpuLimit, double realLimit) {
  testMaxDblValue(ctx, "maxtime_cpu", &ctx->maxtimecpu, cpuLimit, cpuLimit);
  testMaxDblValue(ctx, "maxtime_real", &ctx->maxtime_real, realLimit, realLimit);
}

// What the dependency rules need to know about the model. A context without
// a model store has, like a store without callback blocks, exact
// derivatives, no finite differences and no cones.
struct ModelFacts {
  int32_t numCones;
  int32_t hasExactDerivs;
  int32_t usesCentralDiffs;
};

ModelFacts modelFacts(const UM_context* ctx) {
  if (ctx->model == nullptr) return ModelFacts{0, 1, 0};
  int32_t numCones = 0, hasExactDerivs = 1, fdMode = 0;
  ctx->layerCalls.modelFacts(ctx, &numCones, &hasExactDerivs, &fdMode);
  return ModelFacts{numCones, hasExactDerivs, (fdMode & 2) != 0 ? 1 : 0};
}

double defaultOf(UlmOptRowIndex index) { return ulmOptionRows[index].defaultValue; }

struct TunerEntry {
  const char* name;  // option name as the tuner file gives it
  int32_t kind;      // 1 values listed in the file, 2 values low..high
  int32_t low;
  int32_t high;
};

constexpr TunerEntry kTunerOptions[] = {
    {"findiff_numthreads", 1, -1, -1},
    {"findiff_relstepsize", 1, -1, -1},
    {"bar_initshifttol", 1, -1, -1},
    {"bar_directinterval", 1, -1, -1},
    {"bar_feasmodetol", 1, -1, -1},
    {"bar_initmu", 1, -1, -1},
    {"linesearch_maxtrials", 1, -1, -1},
    {"bar_maxcorrectors", 1, -1, -1},
    {"bar_maxcrossit", 1, -1, -1},
    {"bar_maxrefactor", 1, -1, -1},
    {"delta", 1, -1, -1},
    {"feastol", 1, -1, -1},
    {"feastol_abs", 1, -1, -1},
    {"linsolver_inexacttol", 1, -1, -1},
    {"linsolver_nodeamalg", 1, -1, -1},
    {"linsolver_maxitref", 1, -1, -1},
    {"restarts", 1, -1, -1},
    {"restarts_maxit", 1, -1, -1},
    {"cg_maxit", 1, -1, -1},
    {"cg_pmem", 1, -1, -1},
    {"cg_stoptol", 1, -1, -1},
    {"objrange", 1, -1, -1},
    {"bndrange", 1, -1, -1},
    {"opttol", 1, -1, -1},
    {"opttol_abs", 1, -1, -1},
    {"par_blasnumthreads", 1, -1, -1},
    {"par_lsnumthreads", 1, -1, -1},
    {"par_conicnumthreads", 1, -1, -1},
    {"par_concurrent_evals", 1, -1, -1},
    {"par_numthreads", 1, -1, -1},
    {"blas_numthreads", 1, -1, -1},
    {"linsolver_numthreads", 1, -1, -1},
    {"conic_numthreads", 1, -1, -1},
    {"concurrent_evals", 1, -1, -1},
    {"numthreads", 1, -1, -1},
    {"mip_numthreads", 1, -1, -1},
    {"linsolver_pivottol", 1, -1, -1},
    {"presolve_passes", 1, -1, -1},
    {"presolve_tol", 1, -1, -1},
    {"xtol", 1, -1, -1},
    {"mip_cutfactor", 1, -1, -1},
    {"mip_cutoff", 1, -1, -1},
    {"mip_heuristic_maxit", 1, -1, -1},
    {"mip_integer_tol", 1, -1, -1},
    {"mip_maxnodes", 1, -1, -1},
    {"mip_maxsolves", 1, -1, -1},
    {"bar_maxmu", 1, -1, -1},
    {"findiff_terminate", 2, 0, 1},
    {"bar_mpec_heuristic", 2, 0, 1},
    {"bar_refinement", 2, 0, 1},
    {"act_lppresolve", 2, 0, 1},
    {"act_qppenalty", 2, 0, 1},
    {"bar_conic_enable", 2, 0, 1},
    {"convex", 2, 0, 1},
    {"linsolver_inexact", 2, 0, 1},
    {"cg_precond", 2, 0, 1},
    {"presolve", 2, 0, 1},
    {"scale", 2, 0, 1},
    {"mip_multistart", 2, 0, 1},
    {"mip_restart", 2, 0, 1},
    {"mip_liftproject", 2, 0, 1},
    {"mip_cutting_plane", 2, 0, 1},
    {"mip_gub_branch", 2, 0, 1},
    {"mip_heuristic_feaspump", 2, 0, 1},
    {"mip_heuristic_mpec", 2, 0, 1},
    {"mip_heuristic_misqp", 2, 0, 1},
    {"mip_heuristic_diving", 2, 0, 1},
    {"mip_heuristic_rins", 2, 0, 1},
    {"mip_heuristic_localsearch", 2, 0, 1},
    {"mip_implications", 2, 0, 1},
    {"mip_selectdir", 2, 0, 1},
    {"scale_vars", 2, 0, 1},
    {"findiff_estnoise", 2, 0, 2},
    {"bar_switchobj", 2, 0, 2},
    {"act_parametric", 2, 0, 2},
    {"honorbnds", 2, 0, 2},
    {"linsolver_ooc", 2, 0, 2},
    {"linsolver_scaling", 2, 0, 2},
    {"presolve_initpt", 2, 0, 2},
    {"soc", 2, 0, 2},
    {"mip_clique", 2, 0, 2},
    {"mip_gomory", 2, 0, 2},
    {"mip_cut_probing", 2, 0, 2},
    {"mip_cut_flowcover", 2, 0, 2},
    {"mip_knapsack", 2, 0, 2},
    {"mip_mir", 2, 0, 2},
    {"mip_zerohalf", 2, 0, 2},
    {"presolveop_redundant", 2, 0, 2},
    {"mip_cut_strategy", 2, 0, 2},
    {"bar_globalize", 2, 0, 2},
    {"bar_feasible", 2, 0, 3},
    {"bar_relaxcons", 2, 0, 3},
    {"act_lpalg", 2, 0, 3},
    {"linesearch", 2, 0, 3},
    {"mip_heuristic_strategy", 2, 0, 3},
    {"mip_heuristic_lns", 2, 0, 3},
    {"presolveop_tighten", 2, 0, 3},
    {"blasoption", 2, 0, 4},
    {"mip_heuristic", 2, 0, 4},
    {"mip_rounding", 2, 0, 4},
    {"ncvx_qcqp_init", 2, 0, 4},
    {"bar_penaltyrule", 2, 1, 2},
    {"linsolver_ordering", 2, 1, 2},
    {"presolve_level", 2, 1, 2},
    {"mip_heuristic_terminate", 2, 1, 2},
    {"mip_method", 2, 1, 2},
    {"mip_pseudoinit", 2, 1, 2},
    {"bar_linsys_storage", 2, 1, 2},
    {"bfgs_scaling", 2, 1, 2},
    {"bar_initpt", 2, 1, 3},
    {"bar_penaltycons", 2, 1, 3},
    {"bar_switchrule", 2, 1, 3},
    {"act_lppenalty", 2, 1, 3},
    {"act_lpsolver", 2, 1, 3},
    {"lpsolver", 2, 1, 3},
    {"act_qpalg", 2, 1, 3},
    {"mip_branchrule", 2, 1, 3},
    {"mip_lpalg", 2, 1, 3},
    {"mip_selectrule", 2, 1, 3},
    {"bar_linsys", 2, 1, 3},
    {"algorithm", 2, 1, 4},
    {"mip_rootalg", 2, 1, 4},
    {"cpuplatform", 2, 1, 5},
    {"mip_nodealg", 2, 1, 5},
    {"hessopt", 2, 1, 6},
    {"bar_murule", 2, 1, 6},
    {"lmsize", 2, 1, 100},
    {"linsolver", 2, 2, 8},
};

}  // namespace

void testMinIntValue(UM_context* ctx, const char* name, int32_t* field, int32_t bound, int32_t putBack) {
  if (*field >= bound) return;
  reportIllegal(ctx);
  ulm_printf(ctx, "          Changing '%s' from %d to %d.\n", name, *field, putBack);
  *field = putBack;
}

void testMaxIntValue(UM_context* ctx, const char* name, int32_t* field, int32_t bound, int32_t putBack) {
  if (*field <= bound) return;
  reportIllegal(ctx);
  ulm_printf(ctx, "          Changing '%s' from %d to %d.\n", name, *field, putBack);
  *field = putBack;
}

void testMinDblValue(UM_context* ctx, const char* name, double* field, double bound, double putBack) {
  // Written so that NaN, which compares false with anything, passes.
  if (!(*field < bound)) return;
  reportIllegal(ctx);
  ulm_printf(ctx, "          Changing '%s' from %g to %g.\n", name, *field, putBack);
  *field = putBack;
}

void testMaxDblValue(UM_context* ctx, const char* name, double* field, double bound, double putBack) {
  if (!(*field > bound)) return;
  if (!ulmOptionNameEquals(name, "maxtime_cpu") && !ulmOptionNameEquals(name, "maxtime_real")) {
    reportIllegal(ctx);
    ulm_printf(ctx, "          Changing '%s' from %g to %g.\n", name, *field, putBack);
  }
  *field = putBack;
}

void chkspecs(UM_context* ctx) {
#define CHK(name, field) checkRow(ctx, name, ulmOptionRows[ULM_ROW_##field])
  CHK("algorithm", algorithm);
  CHK("ma_terminate", ma_terminate);
  CHK("ma_outsub", ma_outsub);
  CHK("maxit", maxit);
  CHK("outmode", outmode);
  CHK("outlev", outlev);
  CHK("outappend", outappend);
  CHK("hessopt", hessopt);
  CHK("hessian_no_f", hessian_no_f);
  CHK("gradopt", gradopt);
  CHK("bar_initpt", bar_initpt);
  CHK("bar_initshifttol", bar_initshiftol);
  CHK("soc", soc);
  CHK("bar_feasible", bar_feasible);
  CHK("opttol", opttol);
  CHK("feastol", feastol);
  CHK("opttol_abs", opttolabs);
  CHK("feastol_abs", feastolabs);
  CHK("infeastol", infeastol);
  CHK("infeastol_iters", infeastol_iters);
  CHK("delta", delta);
  CHK("linsolver_pivottol", linsolver_pivottol);
  CHK("pivot", linsolver_pivottol);
  CHK("bar_initpi_mpec", bar_initpi_mpec);
  CHK("newpoint", newpoint);
  CHK("honorbnds", honorbnds);
  CHK("scale", scale);
  CHK("cg_maxit", cg_maxit);
  CHK("initpenalty", initpenalty);
  CHK("act_lpfeastol", act_lpfeastol);
  CHK("cg_stoptol", cg_stoptol);
  CHK("xtol", xtol);
  CHK("xtol_iters", xtol_iters);
  CHK("linesearch", linesearch);
  CHK("objrange", objrange);
  CHK("bndrange", bndrange);
  CHK("bar_feasmodetol", bar_feasmodetol);
  CHK("maxtime_cpu", maxtimecpu);
  CHK("maxtime_real", maxtime_real);
  CHK("bar_murule", bar_murule);
  CHK("act_lpsolver", act_lpsolver);
  CHK("lpsolver", act_lpsolver);
  CHK("act_qpalg", act_qpalg);
  CHK("lmsize", lmsize);
  CHK("restarts", restarts);
  CHK("restarts_maxit", restarts_maxit);
  CHK("linsolver", linsolver);
  CHK("blasoption", blasoption);
  CHK("linsolver_inexact", linsolver_inexact);
  CHK("linsolver_inexacttol", linsolver_inexacttol);
  CHK("linsolver_maxitref", linsolver_maxitref);
  CHK("linsolver_ooc", linsolver_ooc);
  CHK("linsolver_nodeamalg", linsolver_nodeamalg);
  CHK("linsolver_ordering", linsolver_ordering);
  CHK("linsolver_scaling", linsolver_scaling);
  CHK("ma_maxtime_cpu", ma_maxtime_cpu);
  CHK("ma_maxtime_real", ma_maxtime_real);
  capSolveTimes(ctx, ctx->ma_maxtime_cpu, ctx->ma_maxtime_real);
  CHK("tuner_maxtime_cpu", tuner_maxtime_cpu);
  CHK("tuner_maxtime_real", tuner_maxtime_real);
  capSolveTimes(ctx, ctx->tuner_maxtime_cpu, ctx->tuner_maxtime_real);
  CHK("bar_mpec_heuristic", bar_mpec_heuristic);
  CHK("findiff_estnoise", findiff_estnoise);
  CHK("findiff_numthreads", findiff_numthreads);
  CHK("findiff_terminate", findiff_terminate);
  CHK("bar_maxcorrectors", bar_maxcorrectors);
  CHK("bar_maxcrossit", bar_maxcrossit);
  CHK("maxcrossit", bar_maxcrossit);
  CHK("ms_enable", ms_enable);
  if (ctx->ms_enable == opt::ms_enable::Yes) {
    CHK("ms_maxsolves", ms_maxsolves);
    CHK("ms_maxbndrange", ms_maxbndrange);
    CHK("ms_startptrange", ms_startptrange);
    CHK("ms_seed", ms_seed);
    CHK("ms_maxtime_cpu", ms_maxtime_cpu);
    CHK("ms_maxtime_real", ms_maxtime_real);
    capSolveTimes(ctx, ctx->ms_maxtime_cpu, ctx->ms_maxtime_real);
    CHK("ms_num_to_save", ms_num_to_save);
    CHK("ms_savetol", ms_savetol);
    CHK("ms_terminate", ms_terminate);
    CHK("ms_deterministic", ms_deterministic);
    CHK("ms_outsub", ms_outsub);
    CHK("ms_initpt_cluster", ms_initpt_cluster);
  }
  CHK("presolve", presolve);
  CHK("presolve_debug", presolve_debug);
  CHK("presolve_initpt", presolve_initpt);
  CHK("presolve_level", presolve_level);
  CHK("presolve_passes", presolve_passes);
  CHK("presolve_tol", presolve_tol);
  CHK("ftol", ftol);
  CHK("ftol_iters", ftol_iters);
  CHK("datacheck", datacheck);
  CHK("out_csvinfo", out_csvinfo);
  CHK("out_jsoninfo", out_jsoninfo);
  CHK("derivcheck", derivcheck);
  CHK("derivcheck_terminate", derivcheck_terminate);
  CHK("derivcheck_type", derivcheck_type);
  CHK("derivcheck_tol", derivcheck_tol);
  CHK("bar_directinterval", bar_directinterval);
  CHK("bar_maxrefactor", bar_maxrefactor);
  CHK("linesearch_maxtrials", linesearch_maxtrials);
  CHK("bar_penaltyrule", bar_penaltyrule);
  CHK("bar_penaltycons", bar_penaltycons);
  CHK("bar_switchrule", bar_switchrule);
  CHK("bar_switchobj", bar_switchobj);
  CHK("act_parametric", act_parametric);
  CHK("act_lpdumpmps", act_lpdumpmps);
  CHK("act_lpalg", act_lpalg);
  CHK("act_lppresolve", act_lppresolve);
  CHK("act_lppenalty", act_lppenalty);
  CHK("act_qppenalty", act_qppenalty);
  CHK("bar_conic_enable", bar_conic_enable);
  CHK("convex", convex);
  CHK("out_hints", out_hints);
  CHK("eval_fcga", eval_fcga);
  CHK("strat_warm_start", strat_warm_start);
  CHK("cpuplatform", cpuplatform);
  CHK("bar_watchdog", bar_watchdog);
  CHK("simplex_maxit", simplex_maxit);
  CHK("cg_precond", cg_precond);
  CHK("debug", debug);
  CHK("tuner", tuner);
  CHK("tuner_outsub", tuner_outsub);
  CHK("tuner_terminate", tuner_terminate);
  CHK("bar_refinement", bar_refinement);
  CHK("bar_relaxcons", bar_relaxcons);
  CHK("mip_method", mip_method);
  CHK("mip_nodealg", mip_nodealg);
  CHK("mip_rootalg", mip_rootalg);
  CHK("mip_heuristic", mip_heuristic);
  CHK("mip_heuristic_maxit", mip_heuristic_maxit);
  CHK("mip_heuristic_terminate", mip_heuristic_terminate);
  CHK("mip_heuristic_strategy", mip_heuristic_strategy);
  CHK("mip_heuristic_feaspump", mip_heuristic_feaspump);
  CHK("mip_heuristic_mpec", mip_heuristic_mpec);
  CHK("mip_heuristic_misqp", mip_heuristic_misqp);
  CHK("mip_heuristic_diving", mip_heuristic_diving);
  CHK("mip_heuristic_lns", mip_heuristic_lns);
  CHK("mip_heuristic_localsearch", mip_heuristic_localsearch);
  CHK("mip_lpalg", mip_lpalg);
  CHK("mip_branchrule", mip_branchrule);
  CHK("mip_selectrule", mip_selectrule);
  CHK("mip_skipfactor", mip_skipfactor);
  CHK("mip_selectdir", mip_selectdir);
  CHK("mip_rounding", mip_rounding);
  CHK("mip_maxsepcons", mip_maxsepcons);
  CHK("mip_maxtime_cpu", mip_maxtimecpu);
  CHK("mip_maxtime_real", mip_maxtimereal);
  CHK("mip_maxnodes", mip_maxnodes);
  CHK("mip_maxsolves", mip_maxsolves);
  CHK("mip_integer_tol", mip_integer_tol);
  // Every value lies within one half of an integer: from 0.5 on the
  // integrality test accepts any point, and a search would answer with its
  // relaxation's.
  testMaxDblValue(ctx, "mip_integer_tol", &ctx->mip_integer_tol, std::nextafter(0.5, 0.0),
                  defaultOf(ULM_ROW_mip_integer_tol));
  CHK("mip_opt_gap_abs", mip_opt_gap_abs);
  CHK("mip_opt_gap_rel", mip_opt_gap_rel);
  CHK("mip_outinterval", mip_outinterval);
  CHK("mip_outlevel", mip_outlevel);
  CHK("mip_outsub", mip_outsub);
  CHK("mip_debug", mip_debug);
  CHK("mip_implications", mip_implications);
  CHK("mip_gub_branch", mip_gub_branch);
  CHK("mip_knapsack", mip_knapsack);
  CHK("mip_zerohalf", mip_zerohalf);
  CHK("mip_mir", mip_mir);
  CHK("mip_clique", mip_clique);
  CHK("mip_multistart", mip_multistart);
  CHK("mip_restart", mip_restart);
  CHK("mip_liftproject", mip_liftproject);
  CHK("mip_gomory", mip_gomory);
  CHK("mip_cut_probing", mip_cut_probing);
  CHK("mip_cut_flowcover", mip_cut_flowcover);
  CHK("mip_cutting_plane", mip_cutting_plane);
  CHK("mip_cutfactor", mip_cutfactor);
  CHK("mip_terminate", mip_terminate);
  CHK("mip_strong_maxit", mip_strong_maxit);
  CHK("mip_strong_candlim", mip_strong_candlim);
  CHK("mip_strong_level", mip_strong_level);
  CHK("mip_pseudoinit", mip_pseudoinit);
  CHK("mip_intvar_strategy", mip_intvar_strategy);
  CHK("mip_relaxable", mip_relaxable);
  // The thread options first under their older names: only that check can
  // fire, so an illegal count is reported under the par_ name.
  CHK("par_concurrent_evals", concurrent_evals);
  CHK("par_numthreads", numthreads);
  CHK("par_blasnumthreads", blas_numthreads);
  CHK("par_lsnumthreads", linsolver_numthreads);
  CHK("par_msnumthreads", ms_numthreads);
  CHK("par_conicnumthreads", conic_numthreads);
  CHK("mip_numthreads", mip_numthreads);
  CHK("concurrent_evals", concurrent_evals);
  CHK("numthreads", numthreads);
  CHK("blas_numthreads", blas_numthreads);
  CHK("linsolver_numthreads", linsolver_numthreads);
  CHK("ms_numthreads", ms_numthreads);
  CHK("conic_numthreads", conic_numthreads);
  CHK("cg_pmem", cg_pmem);
  CHK("presolveop_redundant", presolveop_redundant);
  CHK("presolveop_tighten", presolveop_tighten);
  CHK("presolveop_substitution", presolveop_substitution);
  CHK("presolveop_substitution_tol", presolveop_substitution_tol);
  CHK("presolveop_substitution_zero_tol", presolveop_substitution_zero_tol);
  CHK("presolveop_bigm", presolveop_bigm);
  CHK("presolveop_varbnd_rel_min_change", presolveop_varbnd_rel_min_change);
  CHK("presolveop_varbnd_abs_max_val", presolveop_varbnd_abs_max_val);
  CHK("presolveop_varbnd_drop_redundant", presolveop_varbnd_drop_redundant);
  CHK("mip_cut_strategy", mip_cut_strategy);
  CHK("bar_linsys", bar_linsys);
  CHK("bar_linsys_storage", bar_linsys_storage);
  CHK("bfgs_scaling", bfgs_scaling);
  CHK("ncvx_qcqp_init", ncvx_qcqp_init);
  CHK("scale_vars", scale_vars);
  CHK("bar_maxmu", bar_maxmu);
  CHK("bar_globalize", bar_globalize);
#undef CHK
}

void chkspecdependencies(UM_context* ctx) {
  const ModelFacts model = modelFacts(ctx);

  if (ctx->eval_fcga == opt::eval_fcga::Yes && ctx->eff_hessopt == opt::hessopt::ProductFindiff) {
    ulm_printf(ctx, "WARNING: Option hessopt=%d not valid when eval_fcga=%d.\n", ctx->eff_hessopt, ctx->eval_fcga);
    ulm_printf(ctx, "         Changing hessopt to %d (LBFGS).\n", opt::hessopt::Lbfgs);
    ctx->eff_hessopt = opt::hessopt::Lbfgs;
  }

  if (!ulm_kit_facts(ctx, ctx->eff_linsolver).availableHere) {
    ulm_printf(ctx, "WARNING: Option linsolver=%d is only available for the Apple Silicon platform MacOS 13+.\n",
               ctx->eff_linsolver);
    ulm_printf(ctx, "         Changing to linsolver=%d.\n", 0);
    ctx->eff_linsolver = 0;
  }

  if (model.numCones > 0) {
    if (ctx->eff_algorithm == opt::algorithm::Active || ctx->eff_algorithm == opt::algorithm::Sqp) {
      ulm_printf(ctx, "WARNING: This model has L2 norm (e.g. conic) structure.\n");
      ulm_printf(ctx, "         Switching to Interior/Direct algorithm.\n");
      ctx->eff_algorithm = opt::algorithm::Direct;
    }
    if (ctx->eff_hessopt == opt::hessopt::ProductFindiff || ctx->eff_hessopt == opt::hessopt::Product) {
      ulm_printf(ctx, "WARNING: Option hessopt=%d not valid for model with L2 norm structure.\n", ctx->eff_hessopt);
      ulm_printf(ctx, "         Changing hessopt to %d (LBFGS).\n", opt::hessopt::Lbfgs);
      ctx->eff_hessopt = opt::hessopt::Lbfgs;
    }
  }

  if (ctx->eff_algorithm == opt::algorithm::Direct &&
      (ctx->eff_hessopt == opt::hessopt::ProductFindiff || ctx->eff_hessopt == opt::hessopt::Product)) {
    ulm_printf(ctx, "WARNING: Option hessopt=%d not valid for Interior/Direct algorithm.\n", ctx->eff_hessopt);
    ulm_printf(ctx, "         Switching to Interior/CG algorithm.\n");
    ctx->eff_algorithm = opt::algorithm::Cg;
  }
  if (ctx->eff_algorithm == opt::algorithm::Sqp &&
      (ctx->eff_hessopt == opt::hessopt::ProductFindiff || ctx->eff_hessopt == opt::hessopt::Product)) {
    ulm_printf(ctx, "WARNING: Option hessopt=%d not valid for Active-Set/SQP algorithm.\n", ctx->eff_hessopt);
    ulm_printf(ctx, "         Switching to Active-Set/CG algorithm.\n");
    ctx->eff_algorithm = opt::algorithm::Active;
  }

  if (ctx->eff_algorithm == opt::algorithm::Active || ctx->eff_algorithm == opt::algorithm::Sqp) {
    if (ctx->linsolver_ooc != opt::linsolver_ooc::No) {
      ulm_printf(ctx, "WARNING: Option linsolver_ooc=%d not valid for Active-Set algorithms.\n", ctx->linsolver_ooc);
      ulm_printf(ctx, "         Setting linsolver_ooc=%d.\n", opt::linsolver_ooc::No);
      ctx->linsolver_ooc = opt::linsolver_ooc::No;
    }
    if (ctx->eff_bar_feasible != opt::bar_feasible::No)
      ulm_printf(ctx, "WARNING: Option bar_feasible not valid for Active-Set algorithms.\n");
    if (!ulm_kit_facts(ctx, ctx->eff_linsolver).activeSet) {
      ulm_printf(ctx, "WARNING: Option linsolver=%d not available for Active-Set algorithms.\n", ctx->eff_linsolver);
      ulm_printf(ctx, "         Switching to linsolver=AUTO.\n");
      ctx->eff_linsolver = 0;
    }
  }

  const bool inexactKit = ulm_kit_facts(ctx, ctx->eff_linsolver).inexactSolves != 0;
  if (ctx->linsolver_inexact > 0 && !inexactKit)
    ulm_printf(ctx, "WARNING: Option linsolver_inexact=%d is not active for linsolver=%d.\n", ctx->linsolver_inexact,
               ctx->eff_linsolver);
  if (ctx->linsolver_ooc > opt::linsolver_ooc::No && !inexactKit)
    ulm_printf(ctx, "WARNING: Option linsolver_ooc=%d is not active for linsolver=%d.\n", ctx->linsolver_ooc,
               ctx->eff_linsolver);

  const bool centralHonor = model.usesCentralDiffs && ctx->eff_honorbnds == opt::honorbnds::Always;
  if (!model.hasExactDerivs) {
    if ((ctx->eff_algorithm == opt::algorithm::Direct || ctx->eff_algorithm == opt::algorithm::Cg) &&
        (ctx->eff_bar_feasible == opt::bar_feasible::Stay || ctx->eff_bar_feasible == opt::bar_feasible::GetStay)) {
      ulm_printf(ctx, "WARNING: Option bar_feasible=%d not guaranteed when using finite difference gradients.\n",
                 ctx->eff_bar_feasible);
      ulm_printf(ctx, "         Use exact gradients to ensure feasibility stays satisfied.\n");
    }
  }
  if (centralHonor) {
    ulm_printf(ctx, "WARNING: Option honorbnds not guaranteed when using central difference gradients.\n");
    ulm_printf(ctx, "         Use exact gradients or forward differences to ensure feasibility.\n");
  }
  if (!model.hasExactDerivs) {
    if (ctx->eff_hessopt == opt::hessopt::ProductFindiff) {
      ulm_printf(ctx, "WARNING: Option hessopt=%d not valid when using finite difference gradients.\n",
                 ctx->eff_hessopt);
      ulm_printf(ctx, "         Changing hessopt to %d (LBFGS).\n", opt::hessopt::Lbfgs);
      ctx->eff_hessopt = opt::hessopt::Lbfgs;
    }
    if (ctx->derivcheck == opt::derivcheck::First) {
      ulm_printf(ctx, "WARNING: Unable to perform a derivative check when using finite difference gradients.\n");
      ulm_printf(ctx, "         No derivative check will be performed.\n");
      ctx->derivcheck = opt::derivcheck::None;
    }
  }

  if (ctx->outlev == opt::outlev::None && ctx->debug == opt::debug::Problem) {
    ulm_printf(ctx, "WARNING: Option debug=%d not valid when outlev=%d (debugging turned off).\n", ctx->debug,
               ctx->outlev);
    ctx->debug = opt::debug::None;
  }

  if (ctx->ms_enable == opt::ms_enable::No) {
    if (ctx->ms_maxsolves != static_cast<int32_t>(defaultOf(ULM_ROW_ms_maxsolves)))
      ulm_printf(ctx, "WARNING: Option ms_maxsolves was set, but option ms_enable='no'.\n");
    if (ctx->ms_maxbndrange != defaultOf(ULM_ROW_ms_maxbndrange))
      ulm_printf(ctx, "WARNING: Option ms_maxbndrange was set, but option ms_enable='no'.\n");
    if (ctx->ms_startptrange != defaultOf(ULM_ROW_ms_startptrange))
      ulm_printf(ctx, "WARNING: Option ms_startptrange was set, but option ms_enable='no'.\n");
    if (ctx->ms_seed != static_cast<int32_t>(defaultOf(ULM_ROW_ms_seed)))
      ulm_printf(ctx, "WARNING: Option ms_seed was set, but option ms_enable='no'.\n");
  }

  if (ctx->eff_bar_penaltycons == opt::bar_penaltycons::None &&
      (ctx->eff_algorithm == opt::algorithm::Direct || ctx->eff_algorithm == opt::algorithm::Cg) &&
      (ctx->eff_bar_feasible == opt::bar_feasible::Get || ctx->eff_bar_feasible == opt::bar_feasible::GetStay)) {
    ulm_printf(ctx, "WARNING: Option bar_feasible=%d requires bar_penaltycons=%d (all).\n", ctx->eff_bar_feasible,
               opt::bar_penaltycons::All);
    ulm_printf(ctx, "         Changing bar_penaltycons to %d.\n", opt::bar_penaltycons::All);
    ctx->eff_bar_penaltycons = opt::bar_penaltycons::All;
  }
}

void chkMSspecdependencies(UM_context* ctx) {
  if (ctx->ms_deterministic != opt::ms_deterministic::Yes) return;
  const int32_t terminate = ctx->ms_terminate;
  const int32_t cluster = ctx->ms_initpt_cluster;
  if (terminate != opt::ms_terminate::Maxsolves) {
    ulm_printf(ctx, "WARNING: Option ms_deterministic not guaranteed with ms_terminate=%d.\n", terminate);
    ctx->ms_deterministic = opt::ms_deterministic::No;
  }
  if (cluster != opt::ms_initpt_cluster::None) {
    ulm_printf(ctx, "WARNING: Option ms_deterministic not guaranteed with ms_initpt_cluster=%d.\n", cluster);
    ctx->ms_deterministic = opt::ms_deterministic::No;
  }
}

void chkMIPspecdependencies(UM_context* ctx, int flag) {
  if (flag != 0) return;
  if ((ctx->mip_rootalg == opt::mip_rootalg::Cg || ctx->mip_rootalg == opt::mip_rootalg::Active ||
       ctx->mip_rootalg == opt::mip_rootalg::Sqp) &&
      ctx->mip_gomory >= opt::mip_gomory::Root) {
    ulm_printf(ctx, "WARNING: For MINLP, option mip_gomory=%d requires mip_rootalg=%d.\n", ctx->mip_gomory,
               opt::mip_rootalg::Direct);
    ulm_printf(ctx, "         Changing mip_gomory to %d.\n", opt::mip_gomory::None);
    ctx->mip_gomory = opt::mip_gomory::None;
  }
}

int isValidTunerOption(UM_context* /*ctx*/, const char* name, int32_t* low, int32_t* high) {
  *low = -1;
  *high = -1;
  if (name == nullptr) return 0;
  for (const TunerEntry& e : kTunerOptions) {
    if (!ulmOptionNameEquals(name, e.name)) continue;
    if (e.kind == 2) {
      *low = e.low;
      *high = e.high;
    }
    return e.kind;
  }
  return 0;
}
