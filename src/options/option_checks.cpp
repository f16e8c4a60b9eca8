// Range and dependency checks of the options before a solve, and the table
// of options the tuner may vary.
#include "options/option_checks.h"

#include <cmath>

#include "core/print.h"
#include "options/option_table.h"

namespace {

// First of the two lines that a rejected value prints. The four bound tests call it just before
// the line that names the option and shows the old and new values, so the two calls have to stay
// together and in this order.
void reportIllegal(UM_context* ctx) { ulm_printf(ctx, "WARNING:  Detected an illegal value for a user option.\n"); }

// Checks one option against the range of its row, under the name the
// messages use. A value outside goes back to the row's replacement or
// default.
void checkRow(UM_context* ctx, const char* name, const UlmOptRow& row) {
  // Three special values steer the checks below: an infinite lo or hi means that side has no
  // bound, and a NaN below or above means that no replacement is given, so the row's default is
  // put back.
  const UlmOptRange& r = row.range;
  // The integer field is tried first and the double field second. A row that has neither is passed
  // over without a message, since there is no stored number to compare.
  if (row.intField != nullptr) {
    // The row holds a pointer to a member, not an address, so the same table serves every context.
    // The address taken here lets the test routine overwrite the option in place.
    int32_t* field = &(ctx->*(row.intField));
    const int32_t def = static_cast<int32_t>(row.defaultValue);
    // The infinity test must come before the cast: converting an infinite double to int32_t is
    // undefined behaviour in C++. The same holds for the upper bound below.
    if (!std::isinf(r.lo))
      testMinIntValue(ctx, name, field, static_cast<int32_t>(r.lo),
                      std::isnan(r.below) ? def : static_cast<int32_t>(r.below));
    // The upper test reads the field again, so it sees the value the lower test may have put back.
    // A below replacement greater than hi would therefore be reported and changed a second time.
    if (!std::isinf(r.hi))
      testMaxIntValue(ctx, name, field, static_cast<int32_t>(r.hi),
                      std::isnan(r.above) ? def : static_cast<int32_t>(r.above));
  } else if (row.dblField != nullptr) {
    // No casts are needed here, but a NaN option value behaves differently from a number: both
    // double tests let it through unchanged, so it is neither reported nor replaced.
    double* field = &(ctx->*(row.dblField));
    if (!std::isinf(r.lo)) testMinDblValue(ctx, name, field, r.lo, std::isnan(r.below) ? row.defaultValue : r.below);
    if (!std::isinf(r.hi)) testMaxDblValue(ctx, name, field, r.hi, std::isnan(r.above) ? row.defaultValue : r.above);
  }
}

// The per-solve time limits never exceed a whole-run limit; silent because
// testMaxDblValue does not report these two names.
void capSolveTimes(UM_context* ctx, double cpuLimit, double realLimit) {
  // The limit is passed both as the bound and as the value to put back, which turns the range test
  // into a minimum. With a limit of 600, a stored 3600 becomes 600 and a stored 300 stays. The
  // result is written to the option itself, so successive calls with different limits leave the
  // smallest one.
  testMaxDblValue(ctx, "maxtime_cpu", &ctx->maxtimecpu, cpuLimit, cpuLimit);
  testMaxDblValue(ctx, "maxtime_real", &ctx->maxtime_real, realLimit, realLimit);
}

// What the dependency rules need to know about the model. A context without
// a model store has, like a store without callback blocks, exact
// derivatives, no finite differences and no cones.
struct ModelFacts {
  // Any count above zero brings the L2-norm rules of chkspecdependencies into play; the exact
  // number does not matter there.
  int32_t numCones;
  // Zero marks finite-difference gradients: the rules then give up the ProductFindiff Hessian and
  // the first-derivative check, and warn about the barrier's feasible modes.
  int32_t hasExactDerivs;
  // Reduced to 0 or 1 from a single bit of the mode that the model layer reports.
  int32_t usesCentralDiffs;
};

// Collects the facts once, at the start of the dependency rules, so all of them work from the same
// picture of the model.
ModelFacts modelFacts(const UM_context* ctx) {
  // This return has to come before the call through layerCalls, which is made for contexts that
  // have a model store. The values are those of a model with no cones and exact derivatives, so
  // none of the model-dependent rules fires.
  if (ctx->model == nullptr) return ModelFacts{0, 1, 0};
  // The starting values match the answer for a context without a model, so a fact that the call
  // does not write keeps its harmless value.
  int32_t numCones = 0, hasExactDerivs = 1, fdMode = 0;
  ctx->layerCalls.modelFacts(ctx, &numCones, &hasExactDerivs, &fdMode);
  // Bit 2 of the mode is tested by itself, so other bits may be set beside it: a mode of 3 or 2
  // gives 1, while 1 or 0 gives 0.
  return ModelFacts{numCones, hasExactDerivs, (fdMode & 2) != 0 ? 1 : 0};
}

// Defaults are stored as doubles for integer options too, so a caller comparing with an integer
// field casts the result first.
double defaultOf(UlmOptRowIndex index) { return ulmOptionRows[index].defaultValue; }

// One name the tuner file may use. Its range is kept apart from the ranges in ulmOptionRows that
// checkRow applies, so a change to one of them does not carry over to the other.
struct TunerEntry {
  // Matched as a name and not through an option row, which is why options with two names have two
  // entries, for example par_numthreads and numthreads, or act_lpsolver and lpsolver.
  const char* name;  // option name as the tuner file gives it
  // Returned unchanged by isValidTunerOption, where 0 means that the name was not found; an entry
  // must therefore not use 0 as its kind.
  int32_t kind;      // 1 values listed in the file, 2 values low..high
  // Meaningful for kind 2; entries of kind 1 hold -1 in both bounds, the same pair that
  // isValidTunerOption hands out when it has no range to give.
  int32_t low;
  int32_t high;
};

// The search stops at the first matching name, so a second entry for the same name would have no
// effect. The order is otherwise free; the entries are grouped by kind and then by range.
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

// An option whose range check chkspecs runs, under the name its messages use.
struct CheckedOption {
  // The text printed in the warnings. It can differ from the row's identifier, as with maxtime_cpu
  // and ULM_ROW_maxtimecpu, and for the two overall time limits it also decides whether the upper
  // test prints anything.
  const char* name;
  // Two entries may share a row, as linsolver_pivottol and pivot do. The earlier entry corrects
  // the value, so a bad one is reported under the earlier name and the later check finds it in
  // range, provided the replacement is in range itself.
  UlmOptRowIndex row;
};

// Takes the table by reference to an array so that its length is deduced; entries can be added to
// a table without keeping a count anywhere.
template <size_t N>
void checkRows(UM_context* ctx, const CheckedOption (&options)[N]) {
  // Table order is also the order of the warnings and of the corrections, which matters where a
  // later step of chkspecs reads a value that an entry has just corrected.
  for (const CheckedOption& o : options) checkRow(ctx, o.name, ulmOptionRows[o.row]);
}

// The solve, output, tolerances, barrier, active-set, linear-solver and
// multi-algorithm options.
constexpr CheckedOption kSolveOptions[] = {
    {"algorithm", ULM_ROW_algorithm},
    {"ma_terminate", ULM_ROW_ma_terminate},
    {"ma_outsub", ULM_ROW_ma_outsub},
    {"maxit", ULM_ROW_maxit},
    {"outmode", ULM_ROW_outmode},
    {"outlev", ULM_ROW_outlev},
    {"outappend", ULM_ROW_outappend},
    {"hessopt", ULM_ROW_hessopt},
    {"hessian_no_f", ULM_ROW_hessian_no_f},
    {"gradopt", ULM_ROW_gradopt},
    {"bar_initpt", ULM_ROW_bar_initpt},
    {"bar_initshifttol", ULM_ROW_bar_initshiftol},
    {"soc", ULM_ROW_soc},
    {"bar_feasible", ULM_ROW_bar_feasible},
    {"opttol", ULM_ROW_opttol},
    {"feastol", ULM_ROW_feastol},
    {"opttol_abs", ULM_ROW_opttolabs},
    {"feastol_abs", ULM_ROW_feastolabs},
    {"infeastol", ULM_ROW_infeastol},
    {"infeastol_iters", ULM_ROW_infeastol_iters},
    {"delta", ULM_ROW_delta},
    {"linsolver_pivottol", ULM_ROW_linsolver_pivottol},
    {"pivot", ULM_ROW_linsolver_pivottol},
    {"bar_initpi_mpec", ULM_ROW_bar_initpi_mpec},
    {"newpoint", ULM_ROW_newpoint},
    {"honorbnds", ULM_ROW_honorbnds},
    {"scale", ULM_ROW_scale},
    {"cg_maxit", ULM_ROW_cg_maxit},
    {"initpenalty", ULM_ROW_initpenalty},
    {"act_lpfeastol", ULM_ROW_act_lpfeastol},
    {"cg_stoptol", ULM_ROW_cg_stoptol},
    {"xtol", ULM_ROW_xtol},
    {"xtol_iters", ULM_ROW_xtol_iters},
    {"linesearch", ULM_ROW_linesearch},
    {"objrange", ULM_ROW_objrange},
    {"bndrange", ULM_ROW_bndrange},
    {"bar_feasmodetol", ULM_ROW_bar_feasmodetol},
    {"maxtime_cpu", ULM_ROW_maxtimecpu},
    {"maxtime_real", ULM_ROW_maxtime_real},
    {"bar_murule", ULM_ROW_bar_murule},
    {"act_lpsolver", ULM_ROW_act_lpsolver},
    {"lpsolver", ULM_ROW_act_lpsolver},
    {"act_qpalg", ULM_ROW_act_qpalg},
    {"lmsize", ULM_ROW_lmsize},
    {"restarts", ULM_ROW_restarts},
    {"restarts_maxit", ULM_ROW_restarts_maxit},
    {"linsolver", ULM_ROW_linsolver},
    {"blasoption", ULM_ROW_blasoption},
    {"linsolver_inexact", ULM_ROW_linsolver_inexact},
    {"linsolver_inexacttol", ULM_ROW_linsolver_inexacttol},
    {"linsolver_maxitref", ULM_ROW_linsolver_maxitref},
    {"linsolver_ooc", ULM_ROW_linsolver_ooc},
    {"linsolver_nodeamalg", ULM_ROW_linsolver_nodeamalg},
    {"linsolver_ordering", ULM_ROW_linsolver_ordering},
    {"linsolver_scaling", ULM_ROW_linsolver_scaling},
    {"ma_maxtime_cpu", ULM_ROW_ma_maxtime_cpu},
    {"ma_maxtime_real", ULM_ROW_ma_maxtime_real},
};

// The tuner's time limits.
constexpr CheckedOption kTunerTimes[] = {
    {"tuner_maxtime_cpu", ULM_ROW_tuner_maxtime_cpu},
    {"tuner_maxtime_real", ULM_ROW_tuner_maxtime_real},
};

// The MPEC heuristic, finite differences, correctors, crossover and multistart switch.
constexpr CheckedOption kDerivativeAndCrossoverOptions[] = {
    {"bar_mpec_heuristic", ULM_ROW_bar_mpec_heuristic},
    {"findiff_estnoise", ULM_ROW_findiff_estnoise},
    {"findiff_numthreads", ULM_ROW_findiff_numthreads},
    {"findiff_terminate", ULM_ROW_findiff_terminate},
    {"bar_maxcorrectors", ULM_ROW_bar_maxcorrectors},
    {"bar_maxcrossit", ULM_ROW_bar_maxcrossit},
    {"maxcrossit", ULM_ROW_bar_maxcrossit},
    {"ms_enable", ULM_ROW_ms_enable},
};

// Multistart: count, ranges, seed and time limits.
constexpr CheckedOption kMultistartOptions[] = {
    {"ms_maxsolves", ULM_ROW_ms_maxsolves},       {"ms_maxbndrange", ULM_ROW_ms_maxbndrange},
    {"ms_startptrange", ULM_ROW_ms_startptrange}, {"ms_seed", ULM_ROW_ms_seed},
    {"ms_maxtime_cpu", ULM_ROW_ms_maxtime_cpu},   {"ms_maxtime_real", ULM_ROW_ms_maxtime_real},
};

// Multistart: saved points, end, output and clustering.
constexpr CheckedOption kMultistartSaveOptions[] = {
    {"ms_num_to_save", ULM_ROW_ms_num_to_save}, {"ms_savetol", ULM_ROW_ms_savetol},
    {"ms_terminate", ULM_ROW_ms_terminate},     {"ms_deterministic", ULM_ROW_ms_deterministic},
    {"ms_outsub", ULM_ROW_ms_outsub},           {"ms_initpt_cluster", ULM_ROW_ms_initpt_cluster},
};

// Presolve, checks, output files, barrier and active-set strategies, tuner and
// the mixed-integer method and heuristics.
constexpr CheckedOption kPresolveCheckAndMipOptions[] = {
    {"presolve", ULM_ROW_presolve},
    {"presolve_debug", ULM_ROW_presolve_debug},
    {"presolve_initpt", ULM_ROW_presolve_initpt},
    {"presolve_level", ULM_ROW_presolve_level},
    {"presolve_passes", ULM_ROW_presolve_passes},
    {"presolve_tol", ULM_ROW_presolve_tol},
    {"ftol", ULM_ROW_ftol},
    {"ftol_iters", ULM_ROW_ftol_iters},
    {"datacheck", ULM_ROW_datacheck},
    {"out_csvinfo", ULM_ROW_out_csvinfo},
    {"out_jsoninfo", ULM_ROW_out_jsoninfo},
    {"derivcheck", ULM_ROW_derivcheck},
    {"derivcheck_terminate", ULM_ROW_derivcheck_terminate},
    {"derivcheck_type", ULM_ROW_derivcheck_type},
    {"derivcheck_tol", ULM_ROW_derivcheck_tol},
    {"bar_directinterval", ULM_ROW_bar_directinterval},
    {"bar_maxrefactor", ULM_ROW_bar_maxrefactor},
    {"linesearch_maxtrials", ULM_ROW_linesearch_maxtrials},
    {"bar_penaltyrule", ULM_ROW_bar_penaltyrule},
    {"bar_penaltycons", ULM_ROW_bar_penaltycons},
    {"bar_switchrule", ULM_ROW_bar_switchrule},
    {"bar_switchobj", ULM_ROW_bar_switchobj},
    {"act_parametric", ULM_ROW_act_parametric},
    {"act_lpdumpmps", ULM_ROW_act_lpdumpmps},
    {"act_lpalg", ULM_ROW_act_lpalg},
    {"act_lppresolve", ULM_ROW_act_lppresolve},
    {"act_lppenalty", ULM_ROW_act_lppenalty},
    {"act_qppenalty", ULM_ROW_act_qppenalty},
    {"bar_conic_enable", ULM_ROW_bar_conic_enable},
    {"convex", ULM_ROW_convex},
    {"out_hints", ULM_ROW_out_hints},
    {"eval_fcga", ULM_ROW_eval_fcga},
    {"strat_warm_start", ULM_ROW_strat_warm_start},
    {"cpuplatform", ULM_ROW_cpuplatform},
    {"bar_watchdog", ULM_ROW_bar_watchdog},
    {"simplex_maxit", ULM_ROW_simplex_maxit},
    {"cg_precond", ULM_ROW_cg_precond},
    {"debug", ULM_ROW_debug},
    {"tuner", ULM_ROW_tuner},
    {"tuner_outsub", ULM_ROW_tuner_outsub},
    {"tuner_terminate", ULM_ROW_tuner_terminate},
    {"bar_refinement", ULM_ROW_bar_refinement},
    {"bar_relaxcons", ULM_ROW_bar_relaxcons},
    {"mip_method", ULM_ROW_mip_method},
    {"mip_nodealg", ULM_ROW_mip_nodealg},
    {"mip_rootalg", ULM_ROW_mip_rootalg},
    {"mip_heuristic", ULM_ROW_mip_heuristic},
    {"mip_heuristic_maxit", ULM_ROW_mip_heuristic_maxit},
    {"mip_heuristic_terminate", ULM_ROW_mip_heuristic_terminate},
    {"mip_heuristic_strategy", ULM_ROW_mip_heuristic_strategy},
    {"mip_heuristic_feaspump", ULM_ROW_mip_heuristic_feaspump},
    {"mip_heuristic_mpec", ULM_ROW_mip_heuristic_mpec},
    {"mip_heuristic_misqp", ULM_ROW_mip_heuristic_misqp},
    {"mip_heuristic_diving", ULM_ROW_mip_heuristic_diving},
    {"mip_heuristic_lns", ULM_ROW_mip_heuristic_lns},
    {"mip_heuristic_localsearch", ULM_ROW_mip_heuristic_localsearch},
    {"mip_lpalg", ULM_ROW_mip_lpalg},
    {"mip_branchrule", ULM_ROW_mip_branchrule},
    {"mip_selectrule", ULM_ROW_mip_selectrule},
    {"mip_skipfactor", ULM_ROW_mip_skipfactor},
    {"mip_selectdir", ULM_ROW_mip_selectdir},
    {"mip_rounding", ULM_ROW_mip_rounding},
    {"mip_maxsepcons", ULM_ROW_mip_maxsepcons},
    {"mip_maxtime_cpu", ULM_ROW_mip_maxtimecpu},
    {"mip_maxtime_real", ULM_ROW_mip_maxtimereal},
    {"mip_maxnodes", ULM_ROW_mip_maxnodes},
    {"mip_maxsolves", ULM_ROW_mip_maxsolves},
    {"mip_integer_tol", ULM_ROW_mip_integer_tol},
};

// The rest of the mixed-integer options.
constexpr CheckedOption kMipTreeOptions[] = {
    {"mip_opt_gap_abs", ULM_ROW_mip_opt_gap_abs},
    {"mip_opt_gap_rel", ULM_ROW_mip_opt_gap_rel},
    {"mip_outinterval", ULM_ROW_mip_outinterval},
    {"mip_outlevel", ULM_ROW_mip_outlevel},
    {"mip_outsub", ULM_ROW_mip_outsub},
    {"mip_debug", ULM_ROW_mip_debug},
    {"mip_implications", ULM_ROW_mip_implications},
    {"mip_gub_branch", ULM_ROW_mip_gub_branch},
    {"mip_knapsack", ULM_ROW_mip_knapsack},
    {"mip_zerohalf", ULM_ROW_mip_zerohalf},
    {"mip_mir", ULM_ROW_mip_mir},
    {"mip_clique", ULM_ROW_mip_clique},
    {"mip_multistart", ULM_ROW_mip_multistart},
    {"mip_restart", ULM_ROW_mip_restart},
    {"mip_liftproject", ULM_ROW_mip_liftproject},
    {"mip_gomory", ULM_ROW_mip_gomory},
    {"mip_cut_probing", ULM_ROW_mip_cut_probing},
    {"mip_cut_flowcover", ULM_ROW_mip_cut_flowcover},
    {"mip_cutting_plane", ULM_ROW_mip_cutting_plane},
    {"mip_cutfactor", ULM_ROW_mip_cutfactor},
    {"mip_terminate", ULM_ROW_mip_terminate},
    {"mip_strong_maxit", ULM_ROW_mip_strong_maxit},
    {"mip_strong_candlim", ULM_ROW_mip_strong_candlim},
    {"mip_strong_level", ULM_ROW_mip_strong_level},
    {"mip_pseudoinit", ULM_ROW_mip_pseudoinit},
    {"mip_intvar_strategy", ULM_ROW_mip_intvar_strategy},
    {"mip_relaxable", ULM_ROW_mip_relaxable},
};

// Threads (the older names first), presolve operations and the later options.
constexpr CheckedOption kThreadAndMoreOptions[] = {
    {"par_concurrent_evals", ULM_ROW_concurrent_evals},
    {"par_numthreads", ULM_ROW_numthreads},
    {"par_blasnumthreads", ULM_ROW_blas_numthreads},
    {"par_lsnumthreads", ULM_ROW_linsolver_numthreads},
    {"par_msnumthreads", ULM_ROW_ms_numthreads},
    {"par_conicnumthreads", ULM_ROW_conic_numthreads},
    {"mip_numthreads", ULM_ROW_mip_numthreads},
    {"concurrent_evals", ULM_ROW_concurrent_evals},
    {"numthreads", ULM_ROW_numthreads},
    {"blas_numthreads", ULM_ROW_blas_numthreads},
    {"linsolver_numthreads", ULM_ROW_linsolver_numthreads},
    {"ms_numthreads", ULM_ROW_ms_numthreads},
    {"conic_numthreads", ULM_ROW_conic_numthreads},
    {"cg_pmem", ULM_ROW_cg_pmem},
    {"presolveop_redundant", ULM_ROW_presolveop_redundant},
    {"presolveop_tighten", ULM_ROW_presolveop_tighten},
    {"presolveop_substitution", ULM_ROW_presolveop_substitution},
    {"presolveop_substitution_tol", ULM_ROW_presolveop_substitution_tol},
    {"presolveop_substitution_zero_tol", ULM_ROW_presolveop_substitution_zero_tol},
    {"presolveop_bigm", ULM_ROW_presolveop_bigm},
    {"presolveop_varbnd_rel_min_change", ULM_ROW_presolveop_varbnd_rel_min_change},
    {"presolveop_varbnd_abs_max_val", ULM_ROW_presolveop_varbnd_abs_max_val},
    {"presolveop_varbnd_drop_redundant", ULM_ROW_presolveop_varbnd_drop_redundant},
    {"mip_cut_strategy", ULM_ROW_mip_cut_strategy},
    {"bar_linsys", ULM_ROW_bar_linsys},
    {"bar_linsys_storage", ULM_ROW_bar_linsys_storage},
    {"bfgs_scaling", ULM_ROW_bfgs_scaling},
    {"ncvx_qcqp_init", ULM_ROW_ncvx_qcqp_init},
    {"scale_vars", ULM_ROW_scale_vars},
    {"bar_maxmu", ULM_ROW_bar_maxmu},
    {"bar_globalize", ULM_ROW_bar_globalize},
};

}  // namespace


// The bound itself is legal: with a bound of 0, a value of 0 stays and -1 is replaced. The value
// put back is stored as it comes, without a test of its own, so the caller must supply a legal
// one.
void testMinIntValue(UM_context* ctx, const char* name, int32_t* field, int32_t bound, int32_t putBack) {
  if (*field >= bound) return;
  reportIllegal(ctx);
  // Printed before the assignment because the message needs the old value, which is lost once the
  // field is overwritten.
  ulm_printf(ctx, "          Changing '%s' from %d to %d.\n", name, *field, putBack);
  *field = putBack;
}

// Mirror image of testMinIntValue, with the bound again legal: for an upper bound of 3, a value of
// 3 stays and 4 is replaced by putBack, which need not equal the bound.
void testMaxIntValue(UM_context* ctx, const char* name, int32_t* field, int32_t bound, int32_t putBack) {
  if (*field <= bound) return;
  reportIllegal(ctx);
  // The old value is read from the field here, so this line too has to stay ahead of the
  // assignment.
  ulm_printf(ctx, "          Changing '%s' from %d to %d.\n", name, *field, putBack);
  *field = putBack;
}

void testMinDblValue(UM_context* ctx, const char* name, double* field, double bound, double putBack) {
  // Written so that NaN, which compares false with anything, passes.
  if (!(*field < bound)) return;
  reportIllegal(ctx);
  // The %g format shows six significant digits, so an old value very close to the bound can look
  // the same as the bound in the message although the comparison told them apart.
  ulm_printf(ctx, "          Changing '%s' from %g to %g.\n", name, *field, putBack);
  *field = putBack;
}

// Serves the range checks of checkRow, the time caps of capSolveTimes and the tighter integrality
// bound in chkspecs. Unlike the other three tests it can change a value without printing anything.
void testMaxDblValue(UM_context* ctx, const char* name, double* field, double bound, double putBack) {
  // The negated comparison lets NaN through, as in testMinDblValue. Rewriting it as *field <=
  // bound would send NaN on to be replaced.
  if (!(*field > bound)) return;
  // The silence goes by name, so it covers the ordinary upper range check of these two options as
  // well as the caps. Values below their minimum are still reported, by testMinDblValue, and the
  // longer names such as ma_maxtime_cpu are reported on both sides.
  if (!ulmOptionNameEquals(name, "maxtime_cpu") && !ulmOptionNameEquals(name, "maxtime_real")) {
    reportIllegal(ctx);
    ulm_printf(ctx, "          Changing '%s' from %g to %g.\n", name, *field, putBack);
  }
  *field = putBack;
}

// Brings each option back into its own range, one at a time, and changes the user's settings in
// the context directly. Rules that involve several options are left to the three dependency
// routines further down, which compare values without checking ranges again.
void chkspecs(UM_context* ctx) {
  // This table holds both the per-solve limits and the ma_ limits, so all four have been through
  // their range checks before the cap below compares them.
  checkRows(ctx, kSolveOptions);
  capSolveTimes(ctx, ctx->ma_maxtime_cpu, ctx->ma_maxtime_real);
  checkRows(ctx, kTunerTimes);
  // The tuner limits are checked first so that an illegal one is not used as a cap. This cap acts
  // on the result of the previous one: 1000 seconds with an ma_ limit of 600 and a tuner limit of
  // 200 ends at 200.
  capSolveTimes(ctx, ctx->tuner_maxtime_cpu, ctx->tuner_maxtime_real);
  // Must run before the multistart test below, because ms_enable is among these options and the
  // branch should see its corrected value.
  checkRows(ctx, kDerivativeAndCrossoverOptions);
  // With multistart off its options are not range-checked, so bad values stay in place unreported
  // and the ms_ time limits do not shorten the solve.
  if (ctx->ms_enable == opt::ms_enable::Yes) {
    checkRows(ctx, kMultistartOptions);
    capSolveTimes(ctx, ctx->ms_maxtime_cpu, ctx->ms_maxtime_real);
    checkRows(ctx, kMultistartSaveOptions);
  }
  // Includes the ordinary range check of mip_integer_tol, so the stricter bound that follows works
  // on a value that has already passed its row.
  checkRows(ctx, kPresolveCheckAndMipOptions);
  // Every value lies within one half of an integer: from 0.5 on the
  // integrality test accepts any point, and a search would answer with its
  // relaxation's.
  testMaxDblValue(ctx, "mip_integer_tol", &ctx->mip_integer_tol, std::nextafter(0.5, 0.0),
                  defaultOf(ULM_ROW_mip_integer_tol));
  checkRows(ctx, kMipTreeOptions);
  // The thread options first under their older names: only that check can
  // fire, so an illegal count is reported under the par_ name.
  checkRows(ctx, kThreadAndMoreOptions);
}

// Resolves combinations of options that do not work together. Most rules read and rewrite the
// working values in ctx->eff, which must be filled in before the call; linsolver_ooc, derivcheck
// and debug are changed in the context itself. The rules run in sequence and later ones see what
// earlier ones changed, so moving one can alter the final settings.
void chkspecdependencies(UM_context* ctx) {
  const ModelFacts model = modelFacts(ctx);

  // Comes before the algorithm rules on purpose of effect: with Direct and ProductFindiff,
  // eval_fcga=yes turns the Hessian option into LBFGS here and Direct survives, while without it
  // the rule further down moves the solve to Cg instead.
  if (ctx->eval_fcga == opt::eval_fcga::Yes && ctx->eff.hessopt == opt::hessopt::ProductFindiff) {
    ulm_printf(ctx, "WARNING: Option hessopt=%d not valid when eval_fcga=%d.\n", ctx->eff.hessopt, ctx->eval_fcga);
    ulm_printf(ctx, "         Changing hessopt to %d (LBFGS).\n", opt::hessopt::Lbfgs);
    ctx->eff.hessopt = opt::hessopt::Lbfgs;
  }

  // Settled before any other use of the solver's facts, so the active-set and inexact-solve rules
  // below look up the replacement and not a solver that cannot run on this platform.
  if (!ulm_kit_facts(ctx, ctx->eff.linsolver).availableHere) {
    ulm_printf(ctx, "WARNING: Option linsolver=%d is only available for the Apple Silicon platform MacOS 13+.\n",
               ctx->eff.linsolver);
    ulm_printf(ctx, "         Changing to linsolver=%d.\n", 0);
    ctx->eff.linsolver = 0;
  }

  // Has to precede the two rules on Hessian products. It leaves neither an active-set algorithm
  // nor a product Hessian, so for a cone model those rules find nothing to do and cannot move a
  // Direct solve to Cg.
  if (model.numCones > 0) {
    if (ctx->eff.algorithm == opt::algorithm::Active || ctx->eff.algorithm == opt::algorithm::Sqp) {
      ulm_printf(ctx, "WARNING: This model has L2 norm (e.g. conic) structure.\n");
      ulm_printf(ctx, "         Switching to Interior/Direct algorithm.\n");
      ctx->eff.algorithm = opt::algorithm::Direct;
    }
    // Tested whatever the algorithm is, so a Cg solve of a cone model also loses its product
    // Hessian, although Cg accepts one for other models.
    if (ctx->eff.hessopt == opt::hessopt::ProductFindiff || ctx->eff.hessopt == opt::hessopt::Product) {
      ulm_printf(ctx, "WARNING: Option hessopt=%d not valid for model with L2 norm structure.\n", ctx->eff.hessopt);
      ulm_printf(ctx, "         Changing hessopt to %d (LBFGS).\n", opt::hessopt::Lbfgs);
      ctx->eff.hessopt = opt::hessopt::Lbfgs;
    }
  }

  // Here the Hessian choice wins and the algorithm gives way: Direct becomes Cg, and the product
  // option is kept.
  if (ctx->eff.algorithm == opt::algorithm::Direct &&
      (ctx->eff.hessopt == opt::hessopt::ProductFindiff || ctx->eff.hessopt == opt::hessopt::Product)) {
    ulm_printf(ctx, "WARNING: Option hessopt=%d not valid for Interior/Direct algorithm.\n", ctx->eff.hessopt);
    ulm_printf(ctx, "         Switching to Interior/CG algorithm.\n");
    ctx->eff.algorithm = opt::algorithm::Cg;
  }
  // The same trade within the active-set family. Sqp becomes Active, so the solve still falls
  // under the active-set restrictions that follow.
  if (ctx->eff.algorithm == opt::algorithm::Sqp &&
      (ctx->eff.hessopt == opt::hessopt::ProductFindiff || ctx->eff.hessopt == opt::hessopt::Product)) {
    ulm_printf(ctx, "WARNING: Option hessopt=%d not valid for Active-Set/SQP algorithm.\n", ctx->eff.hessopt);
    ulm_printf(ctx, "         Switching to Active-Set/CG algorithm.\n");
    ctx->eff.algorithm = opt::algorithm::Active;
  }

  // Runs after every rule that can change the algorithm, so these restrictions apply to the final
  // choice.
  if (ctx->eff.algorithm == opt::algorithm::Active || ctx->eff.algorithm == opt::algorithm::Sqp) {
    // The option is reset and not just reported, which also keeps the later linsolver_ooc warning
    // quiet for active-set solves.
    if (ctx->linsolver_ooc != opt::linsolver_ooc::No) {
      ulm_printf(ctx, "WARNING: Option linsolver_ooc=%d not valid for Active-Set algorithms.\n", ctx->linsolver_ooc);
      ulm_printf(ctx, "         Setting linsolver_ooc=%d.\n", opt::linsolver_ooc::No);
      ctx->linsolver_ooc = opt::linsolver_ooc::No;
    }
    // A warning without a change: the value can stay because the later bar_feasible rules test for
    // Direct or Cg and so pass over it.
    if (ctx->eff.bar_feasible != opt::bar_feasible::No)
      ulm_printf(ctx, "WARNING: Option bar_feasible not valid for Active-Set algorithms.\n");
    // The solver falls back to 0, the value the message calls AUTO. Solvers rejected for the
    // platform were already set to 0, so this lookup may be asking about 0 itself.
    if (!ulm_kit_facts(ctx, ctx->eff.linsolver).activeSet) {
      ulm_printf(ctx, "WARNING: Option linsolver=%d not available for Active-Set algorithms.\n", ctx->eff.linsolver);
      ulm_printf(ctx, "         Switching to linsolver=AUTO.\n");
      ctx->eff.linsolver = 0;
    }
  }

  // Looked up afresh because the solver may have been replaced twice above; a result taken earlier
  // could describe a solver no longer in use. The two warnings that use it leave the options as
  // they are.
  const bool inexactKit = ulm_kit_facts(ctx, ctx->eff.linsolver).inexactSolves != 0;
  if (ctx->linsolver_inexact > 0 && !inexactKit)
    ulm_printf(ctx, "WARNING: Option linsolver_inexact=%d is not active for linsolver=%d.\n", ctx->linsolver_inexact,
               ctx->eff.linsolver);
  if (ctx->linsolver_ooc > opt::linsolver_ooc::No && !inexactKit)
    ulm_printf(ctx, "WARNING: Option linsolver_ooc=%d is not active for linsolver=%d.\n", ctx->linsolver_ooc,
               ctx->eff.linsolver);

  // Both conditions are needed: central differences with another honorbnds setting, or Always
  // without central differences, give no warning.
  const bool centralHonor = model.usesCentralDiffs && ctx->eff.honorbnds == opt::honorbnds::Always;
  if (!model.hasExactDerivs) {
    // Stay and GetStay are the modes the warning is about; Get passes without it. The choice is
    // kept, since the message speaks of a missing guarantee and not of an invalid setting.
    if ((ctx->eff.algorithm == opt::algorithm::Direct || ctx->eff.algorithm == opt::algorithm::Cg) &&
        (ctx->eff.bar_feasible == opt::bar_feasible::Stay || ctx->eff.bar_feasible == opt::bar_feasible::GetStay)) {
      ulm_printf(ctx, "WARNING: Option bar_feasible=%d not guaranteed when using finite difference gradients.\n",
                 ctx->eff.bar_feasible);
      ulm_printf(ctx, "         Use exact gradients to ensure feasibility stays satisfied.\n");
    }
  }
  if (centralHonor) {
    ulm_printf(ctx, "WARNING: Option honorbnds not guaranteed when using central difference gradients.\n");
    ulm_printf(ctx, "         Use exact gradients or forward differences to ensure feasibility.\n");
  }
  if (!model.hasExactDerivs) {
    // Product is left alone here. A solve that was moved from Direct to Cg because of
    // ProductFindiff stays on Cg even though its Hessian option now becomes LBFGS.
    if (ctx->eff.hessopt == opt::hessopt::ProductFindiff) {
      ulm_printf(ctx, "WARNING: Option hessopt=%d not valid when using finite difference gradients.\n",
                 ctx->eff.hessopt);
      ulm_printf(ctx, "         Changing hessopt to %d (LBFGS).\n", opt::hessopt::Lbfgs);
      ctx->eff.hessopt = opt::hessopt::Lbfgs;
    }
    // Covers the value First alone; other settings of derivcheck go on unchanged.
    if (ctx->derivcheck == opt::derivcheck::First) {
      ulm_printf(ctx, "WARNING: Unable to perform a derivative check when using finite difference gradients.\n");
      ulm_printf(ctx, "         No derivative check will be performed.\n");
      ctx->derivcheck = opt::derivcheck::None;
    }
  }

  // Both values must match: another debug level is kept with output off, and debug=Problem is kept
  // at any other output level.
  if (ctx->outlev == opt::outlev::None && ctx->debug == opt::debug::Problem) {
    ulm_printf(ctx, "WARNING: Option debug=%d not valid when outlev=%d (debugging turned off).\n", ctx->debug,
               ctx->outlev);
    ctx->debug = opt::debug::None;
  }

  // Tells the user about multistart settings that will have no effect. A setting counts as made
  // when its value differs from the default, so one set explicitly to its default gives no
  // warning.
  if (ctx->ms_enable == opt::ms_enable::No) {
    // The default is cast so that two integers are compared; ms_seed below is treated alike, while
    // the two ranges between them are doubles and are compared exactly.
    if (ctx->ms_maxsolves != static_cast<int32_t>(defaultOf(ULM_ROW_ms_maxsolves)))
      ulm_printf(ctx, "WARNING: Option ms_maxsolves was set, but option ms_enable='no'.\n");
    if (ctx->ms_maxbndrange != defaultOf(ULM_ROW_ms_maxbndrange))
      ulm_printf(ctx, "WARNING: Option ms_maxbndrange was set, but option ms_enable='no'.\n");
    if (ctx->ms_startptrange != defaultOf(ULM_ROW_ms_startptrange))
      ulm_printf(ctx, "WARNING: Option ms_startptrange was set, but option ms_enable='no'.\n");
    if (ctx->ms_seed != static_cast<int32_t>(defaultOf(ULM_ROW_ms_seed)))
      ulm_printf(ctx, "WARNING: Option ms_seed was set, but option ms_enable='no'.\n");
  }

  // Changes the penalty option and keeps bar_feasible, the reverse of how the finite-difference
  // rule above leaves both. GetStay can trigger both rules, Stay alone does not trigger this one,
  // and a bar_penaltycons other than None is respected.
  if (ctx->eff.bar_penaltycons == opt::bar_penaltycons::None &&
      (ctx->eff.algorithm == opt::algorithm::Direct || ctx->eff.algorithm == opt::algorithm::Cg) &&
      (ctx->eff.bar_feasible == opt::bar_feasible::Get || ctx->eff.bar_feasible == opt::bar_feasible::GetStay)) {
    ulm_printf(ctx, "WARNING: Option bar_feasible=%d requires bar_penaltycons=%d (all).\n", ctx->eff.bar_feasible,
               opt::bar_penaltycons::All);
    ulm_printf(ctx, "         Changing bar_penaltycons to %d.\n", opt::bar_penaltycons::All);
    ctx->eff.bar_penaltycons = opt::bar_penaltycons::All;
  }
}

void chkMSspecdependencies(UM_context* ctx) {
  // The promise of a repeatable run is the one thing this routine can withdraw; the settings that
  // conflict with it are kept as the user chose them.
  if (ctx->ms_deterministic != opt::ms_deterministic::Yes) return;
  const int32_t terminate = ctx->ms_terminate;
  const int32_t cluster = ctx->ms_initpt_cluster;
  if (terminate != opt::ms_terminate::Maxsolves) {
    ulm_printf(ctx, "WARNING: Option ms_deterministic not guaranteed with ms_terminate=%d.\n", terminate);
    ctx->ms_deterministic = opt::ms_deterministic::No;
  }
  // Tested even when the previous rule has already cleared ms_deterministic, so a user with both
  // conflicts sees both warnings in one run and not one after the other.
  if (cluster != opt::ms_initpt_cluster::None) {
    ulm_printf(ctx, "WARNING: Option ms_deterministic not guaranteed with ms_initpt_cluster=%d.\n", cluster);
    ctx->ms_deterministic = opt::ms_deterministic::No;
  }
}

void chkMIPspecdependencies(UM_context* ctx, int flag) {
  // A nonzero flag switches the rule off entirely, leaving mip_gomory as set.
  if (flag != 0) return;
  // The last comparison relies on the order of the option values: Root and everything above it
  // count as Gomory cuts being on. The message names the root algorithm the cuts need, but the
  // rule keeps mip_rootalg and turns the cuts off.
  if ((ctx->mip_rootalg == opt::mip_rootalg::Cg || ctx->mip_rootalg == opt::mip_rootalg::Active ||
       ctx->mip_rootalg == opt::mip_rootalg::Sqp) &&
      ctx->mip_gomory >= opt::mip_gomory::Root) {
    ulm_printf(ctx, "WARNING: For MINLP, option mip_gomory=%d requires mip_rootalg=%d.\n", ctx->mip_gomory,
               opt::mip_rootalg::Direct);
    ulm_printf(ctx, "         Changing mip_gomory to %d.\n", opt::mip_gomory::None);
    ctx->mip_gomory = opt::mip_gomory::None;
  }
}

// Answers whether the tuner may vary an option and how its values are given. The result is the
// entry's kind, or 0 for an unknown or null name. For example, lmsize gives 2 with low 1 and high
// 100, delta gives 1 with both bounds -1, and outlev gives 0.
int isValidTunerOption(UM_context* /*ctx*/, const char* name, int32_t* low, int32_t* high) {
  *low = -1;
  *high = -1;
  // Tested after the two outputs are written, so they hold -1 for a null name too; low and high
  // themselves must point to valid storage.
  if (name == nullptr) return 0;
  for (const TunerEntry& e : kTunerOptions) {
    if (!ulmOptionNameEquals(name, e.name)) continue;
    // For kind 1 the outputs keep their -1. Callers should go by the returned kind, not by the
    // bounds, to tell a listed option from an unknown one.
    if (e.kind == 2) {
      *low = e.low;
      *high = e.high;
    }
    return e.kind;
  }
  return 0;
}
