// The parallel tree search's entry for a mixed-integer solve: threads and
// machine parameters, the run, the return code, the best solution, the
// "NLPBB" record and the final report. Whatever the search throws ends here
// as a return code with an ERROR and an EXIT line; the best solution found is
// kept either way.
#include <cjson/cJSON.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "core/alloc.h"
#include "core/fatal.h"
#include "core/option_values.h"
#include "core/print.h"
#include "core/run_totals.h"
#include "core/thread_controls.h"
#include "core/threading.h"
#include "core/timers.h"
#include "minlp/minlp_gub.h"
#include "minlp/mip_final_stats.h"
#include "treesearch/file_open_error.h"
#include "treesearch/sigint.h"
#include "mip/diving_rule.h"
#include "mip/initial_task.h"
#include "mip/machine_global_data.h"
#include "mip/nlpbb.h"
#include "mip/solution.h"
#include "ulmora.h"

using ulmora::CutType;
using ulmora::MachineGlobalData;

namespace {

// The first failure recorded in a solve. Later ones still print their ERROR line but leave code
// alone, so a follow-on error cannot hide the one that came first.
struct Failure {
  bool happened = false;
  int code = 0;
};

// The code of the exception being handled, with its one ERROR line. A fatal
// failure printed its own message when it was raised.
void record_current_exception(UM_context* ctx, const char* what_failed, Failure* failure) {
  // Stays in force for the general handlers at the end, which print a message but bring no code of
  // their own.
  int code = UM_RC_INTERNAL_ERROR;
  try {
    // Throws the exception in flight once more so that the handlers below can sort it by type.
    // This works only while a catch block is active: called from anywhere else, a bare throw ends
    // the program.
    throw;
  } catch (const UlmFatal& fatal) {
    code = fatal.code;
  } catch (const std::bad_alloc&) {
    // std::bad_alloc is itself a std::exception, so this handler has to stand before the general
    // one, which would report an internal error instead.
    code = UM_RC_OUT_OF_MEMORY;
    ulm_printf(ctx, "ERROR: Not enough memory.\n");
  } catch (const treesearch::FileOpenError& e) {
    code = UM_RC_OPEN_FILE_ERR;
    ulm_printf(ctx, "ERROR: %s failed: %s\n", what_failed, e.what());
  } catch (const std::exception& e) {
    ulm_printf(ctx, "ERROR: %s failed: %s\n", what_failed, e.what());
  } catch (...) {
    ulm_printf(ctx, "ERROR: %s failed.\n", what_failed);
  }
  // If the search runs out of memory and storing its result then fails too, the code stays the
  // out-of-memory one.
  if (!failure->happened) {
    failure->happened = true;
    failure->code = code;
  }
}

// Every nonzero value counts as on, negative ones included.
bool switched_on(int32_t option) { return option != 0; }

// Without timers the elapsed time reads as 0, so a positive time limit never counts as reached.
double cpu_seconds(const UM_context* ctx) {
  return ctx->timers != nullptr ? getElapsedTimeCPU(ctx->timers, ULM_CT_MIP) : 0.0;
}
double wall_seconds(const UM_context* ctx) {
  return ctx->timers != nullptr ? getElapsedTime(ctx->timers, ULM_WT_MIP) : 0.0;
}
double timer_total(const UM_context* ctx, int timer) {
  return ctx->timers != nullptr ? static_cast<double>(ctx->timers->wallTotal[timer]) : 0.0;
}

// Sums over all trees of the search, since a multistart run keeps one record per root: trees with
// 40, 25 and 10 nodes give 75, and it is this sum that the node limit is held against.
int64_t processed_nodes(const MachineGlobalData::TimeStampData& d) {
  int64_t n = 0;
  for (const auto& info : d.branch_and_bound_infos) n += info.processed_nodes;
  return n;
}

// The code of a search that ran to its end without proving anything.
constexpr int kNothingProved = -1;

// The code of a search that ran to its end (steps after a recorded failure
// of a task come after the out-of-memory row).
int end_code(UM_context* ctx, const MachineGlobalData& data, const MachineGlobalData::TimeStampData& d) {
  // The order of the returns below is the ranking of the reasons: an interrupt outranks a recorded
  // failure, which outranks whatever the gap, the bound or the limits say. Moving a test changes
  // the code of runs that meet several conditions at once.
  const bool minimise = ctx->modelHdr.objGoal == 0;
  const bool incumbent = ctx->mipResult.incumbentExists == 1;
  const double bound = ctx->mipResult.relaxationBnd;
  // The bound at its worst end means no node is left that could hold a point: +DBL_MAX when
  // minimising, -DBL_MAX when maximising.
  const bool bound_infinite = minimise ? bound == DBL_MAX : bound == -DBL_MAX;
  const int64_t n = processed_nodes(d);
  // A mip_maxnodes below 1 sets no limit. With 1000, the limit counts as reached from the 1000th
  // processed node on.
  const bool node_limit = ctx->mip_maxnodes >= 1 && n >= ctx->mip_maxnodes;
  // Either clock is enough, so a run on many threads can meet the CPU limit long before the
  // wall-clock one.
  const bool time_limit = cpu_seconds(ctx) >= ctx->mip_maxtimecpu || wall_seconds(ctx) >= ctx->mip_maxtimereal;
  if (MachineGlobalData::terminated_by_sigint()) return UM_RC_USER_TERMINATION;
  if (data.return_code != 0) return data.return_code;
  if (d.out_of_memory) return UM_RC_OUT_OF_MEMORY;
  if (data.get_failure_code() != 0) return data.get_failure_code();
  if (incumbent) {
    // When the user asked to stop at a feasible point, every incumbent gets this code, even one
    // whose gap happens to be closed.
    if (ctx->mip_terminate == opt::mip_terminate::Feasible) return UM_RC_MIP_TERM_FEAS;
    // A tree that proved itself infeasible beside a feasible point proved
    // nothing; "all nodes explored" would read as the incumbent's optimality.
    if (bound_infinite) return d.evaluation_failed ? UM_RC_EVAL_ERR : kNothingProved;
    // One closed gap is enough: with mip_opt_gap_rel at 1e-4 a relGap of 5e-5 returns 0 whatever
    // absGap is. The test stands before the limits, so a search that closes its gap on the last
    // permitted node is reported as solved and not as stopped.
    if (ctx->mip_opt_gap_rel >= ctx->mipResult.relGap || ctx->mip_opt_gap_abs >= ctx->mipResult.absGap) return 0;
    if (node_limit) return UM_RC_MIP_NODE_LIMIT_FEAS;
    if (time_limit) return UM_RC_TIME_LIMIT_FEAS;
    // For a model declared nonconvex, a finished search with an open gap has a code of its own;
    // for other models it falls through to the unproved result.
    if (ctx->convex == opt::convex::No) return UM_RC_MIP_EXH_FEAS;
    return d.evaluation_failed ? UM_RC_EVAL_ERR : kNothingProved;
  }
  // Without an incumbent an infinite bound settles the matter, so infeasibility is reported even
  // if a limit was reached at the same moment.
  if (bound_infinite) return UM_RC_INFEASIBLE;
  if (node_limit) return UM_RC_MIP_NODE_LIMIT_INFEAS;
  if (time_limit) return UM_RC_TIME_LIMIT_INFEAS;
  // Without a cutoff of the user's, a finite bound and no point means nodes
  // ended without a proof (limits, stops short of an optimum): the model is
  // not shown infeasible; where functions could not be evaluated, that is
  // the reason.
  if (ctx->objrange <= ctx->mip_cutoff) return d.evaluation_failed ? UM_RC_EVAL_ERR : kNothingProved;
  // Reached only with a cutoff below objrange, say 50 against 1e20: the tree may then be empty
  // just because nothing beats the cutoff, which is weaker than infeasibility of the model.
  return UM_RC_MIP_EXH_INFEAS;
}

// Cut families of the report and of "NLPBB", with their options.
struct CutFamily {
  CutType type;
  // A pointer to member, so that one table serves any context: ctx->*option reads the switch of
  // the context at hand.
  const int32_t UM_context::*option;
  // Null in the report's table, whose rows take their names from to_string(type) instead.
  const char* json_name;
};
// Zero-half stands before Gomory here and after it in the report's table. The order is that of the
// output, so folding the two tables into one would change one of the outputs.
const CutFamily kJsonCutFamilies[] = {
    {CutType::Knapsack, &UM_context::mip_knapsack, "Knapsack"},
    {CutType::Clique, &UM_context::mip_clique, "Clique"},
    {CutType::MixedIntegerRounding, &UM_context::mip_mir, "MIR"},
    {CutType::ZeroHalf, &UM_context::mip_zerohalf, "ZeroHalf"},
    {CutType::Gomory, &UM_context::mip_gomory, "Gomory"},
    {CutType::LiftAndProject, &UM_context::mip_liftproject, "LiftAndProject"},
    {CutType::FlowCover, &UM_context::mip_cut_flowcover, "FlowCover"},
    {CutType::Probing, &UM_context::mip_cut_probing, "Probing"},
};
const CutFamily kReportCutFamilies[] = {
    {CutType::Knapsack, &UM_context::mip_knapsack, nullptr},
    {CutType::Clique, &UM_context::mip_clique, nullptr},
    {CutType::MixedIntegerRounding, &UM_context::mip_mir, nullptr},
    {CutType::Gomory, &UM_context::mip_gomory, nullptr},
    {CutType::ZeroHalf, &UM_context::mip_zerohalf, nullptr},
    {CutType::LiftAndProject, &UM_context::mip_liftproject, nullptr},
    {CutType::FlowCover, &UM_context::mip_cut_flowcover, nullptr},
    {CutType::Probing, &UM_context::mip_cut_probing, nullptr},
};

// Adds nothing when the context has no JSON root. The objects created here are attached to their
// parent at once and belong to it, so there is nothing to delete on the early returns.
void add_nlpbb_record(UM_context* ctx, int code, int64_t restarts, const MachineGlobalData::TimeStampData& d) {
  auto* root = static_cast<cJSON*>(ctx->jsonRoot);
  if (root == nullptr) return;
  cJSON* record = cJSON_AddObjectToObject(root, "NLPBB");
  // cJSON returns null when it cannot allocate. The record is then left out or cut short, while
  // the solve and its return code go on unaffected.
  if (record == nullptr) return;
  cJSON_AddNumberToObject(record, "Status", code);
  cJSON_AddNumberToObject(record, "NumberOfNodes", ctx->stats.mipNumNodes);
  cJSON_AddNumberToObject(record, "HighestNodeDepth", static_cast<double>(d.maximum_statistic));
  cJSON_AddNumberToObject(record, "NumberOfRestarts", static_cast<double>(restarts));
  cJSON* cuts = cJSON_AddObjectToObject(record, "Cuts");
  if (cuts == nullptr) return;
  for (const CutFamily& family : kJsonCutFamilies) {
    // A family that is switched off has no entry at all, so a reader of the JSON has to tell a
    // missing key from zero counts.
    if (!switched_on(ctx->*family.option)) continue;
    cJSON* entry = cJSON_AddObjectToObject(cuts, family.json_name);
    if (entry != nullptr) d.cut_infos[family.type].to_json(entry);
  }
}

// Node processing's initial task, or the one of the context's test hook.
std::function<std::unique_ptr<treesearch::AbstractTask>(MachineGlobalData&)> initial_task_of(UM_context* ctx) {
  // The hook's lambda keeps the ctx pointer and reads the hook and its data only when the machine
  // calls it, so both must stay in place until then.
  if (ctx->mipInitialTask == nullptr) return &ulmora::make_initial_task;
  return [ctx](MachineGlobalData& machine) { return ctx->mipInitialTask(machine, ctx->mipInitialTaskData); };
}

// Average per relaxation solve; 0 when there was none.
double per_solve(int64_t count, int64_t solves) {
  // The guard matters for runs without cut rounds, where the division would print nan. For
  // example, 30 cuts over 4 solves give 7.5.
  return solves != 0 ? static_cast<double>(count) / static_cast<double>(solves) : 0.0;
}

void print_heuristic_lines(UM_context* ctx, const MachineGlobalData::TimeStampData& d) {
  using H = MachineGlobalData::Heuristic;
  // Each format passed in must take two ints and a double, in that order; the casts make the
  // counters fit %i whatever their own width.
  auto line = [&](const char* format, H h) {
    const auto& s = d.heuristic_statistics[h];
    ulm_printf(ctx, format, static_cast<int>(s.calls), static_cast<int>(s.successes), s.time);
  };
  if (ctx->mip_heuristic_feaspump == opt::mip_heuristic_feaspump::On)
    line("Feasibility pump                    =  %i / %i / %.3fs\n", H::FeasibilityPump);
  if (ctx->mip_rounding != opt::mip_rounding::None) line("Rounding heuristic                  =  %i / %i / %.3fs\n", H::Rounding);
  if (ctx->mip_heuristic_mpec == opt::mip_heuristic_mpec::On)
    line("MPEC heuristic                      =  %i / %i / %.3fs\n", H::Mpec);
  if (ctx->mip_heuristic_misqp == opt::mip_heuristic_misqp::On)
    line("MISQP heuristic                     =  %i / %i / %.3fs\n", H::Misqp);
  // A bit mask, one bit per diving rule: 5 is 1 + 4 and prints the fractional and the coefficient
  // line.
  const int32_t diving = ctx->mip_heuristic_diving;
  if (diving & 1) line("Fractional diving heuristic         =  %i / %i / %.3fs\n", H::FractionalDiving);
  if (diving & 2) line("Vectorlength diving heuristic       =  %i / %i / %.3fs\n", H::VectorlengthDiving);
  if (diving & 4) line("Coefficient diving heuristic        =  %i / %i / %.3fs\n", H::CoefficientDiving);
  if (diving & 8) line("Guided diving heuristic             =  %i / %i / %.3fs\n", H::GuidedDiving);
  if (diving & 16) line("Line search diving heuristic        =  %i / %i / %.3fs\n", H::LineSearchDiving);
  // A bit mask as well: 18 is 2 + 16 and prints the RINS and the Crossover line.
  const int32_t lns = ctx->mip_heuristic_lns;
  if (lns & 1) line("RENS heuristic                      =  %i / %i / %.3fs\n", H::Rens);
  if (lns & 2) line("RINS heuristic                      =  %i / %i / %.3fs\n", H::Rins);
  if (lns & 4) line("Local Branching heuristic           =  %i / %i / %.3fs\n", H::LocalBranching);
  if (lns & 8) line("Mutation heuristic                  =  %i / %i / %.3fs\n", H::Mutation);
  if (lns & 16) line("Crossover heuristic                 =  %i / %i / %.3fs\n", H::Crossover);
  if (ctx->mip_heuristic_localsearch == opt::mip_heuristic_localsearch::On)
    line("Local search heuristic              =  %i / %i / %.3fs\n", H::LocalSearch);
}

void print_vectors(UM_context* ctx) {
  // Constraint values appear at the highest level only, whereas the variables below are printed at
  // IterX too.
  if (ctx->outlev == opt::outlev::All && ctx->m > 0) {
    ulm_printf(ctx, "Constraint Vector\n-----------------\n");
    for (int32_t i = 0; i < ctx->m; ++i) {
      // Both the table of names and a single entry in it may be null; such rows fall back to the
      // index.
      if (ctx->cNames != nullptr && ctx->cNames[i] != nullptr)
        ulm_printf(ctx, "%25s = %19.11e\n", ctx->cNames[i], ctx->c[i]);
      else
        ulm_printf(ctx, "c[%8d] = %19.11e\n", i, ctx->c[i]);
    }
    ulm_printf(ctx, "\n");
  }
  if (ctx->outlev == opt::outlev::IterX || ctx->outlev == opt::outlev::All) {
    ulm_printf(ctx, "Solution Vector\n---------------\n");
    for (int32_t j = 0; j < ctx->n; ++j) {
      const int32_t type = ctx->xTypes[j];
      // Type 1 is a general integer and 2 a binary; any other type is printed without a tag.
      const char* tag = type == 1 ? "  (integer variable)" : type == 2 ? "  (binary variable)" : "";
      if (ctx->xNames != nullptr && ctx->xNames[j] != nullptr)
        ulm_printf(ctx, "%25s = %19.11e%s\n", ctx->xNames[j], ctx->x[j], tag);
      else
        ulm_printf(ctx, "x[%8d] = %19.11e%s\n", j, ctx->x[j], tag);
    }
    ulm_printf(ctx, "\n");
  }
}

void print_report(UM_context* ctx, int code, int64_t restarts, const MachineGlobalData::TimeStampData* d) {
  ulm_printf(ctx, "\n");
  // Printed before the check on d, so a solve that failed during its set-up still gets its exit
  // message.
  minlpPrintExitMessage(ctx, code, false);
  if (ctx->out_hints == opt::out_hints::Yes) printHints(ctx);
  if (d == nullptr) return;  // the search never ran: there is nothing to report
  const bool incumbent = ctx->mipResult.incumbentExists == 1;
  ulm_printf(ctx, "\nFinal Statistics for MIP\n------------------------\n");
  ulm_printf(ctx, "Final objective value               =");
  // Without an incumbent ctx->obj holds no objective of a feasible point, so the value is left
  // blank.
  if (incumbent)
    ulm_printf(ctx, "  %.14e\n", ctx->obj);
  else
    ulm_printf(ctx, "\n");
  ulm_printf(ctx, "Final bound value                   =  %.14e\n", ctx->mipResult.relaxationBnd);
  ulm_printf(ctx, "Final optimality gap (abs / rel)    =");
  if (incumbent) {
    ulm_printf(ctx, "  %.2e / %.2e", ctx->mipResult.absGap, ctx->mipResult.relGap);
    const double percent = 100.0 * ctx->mipResult.relGap;
    // Large gaps switch to exponent form to keep the line short: a relGap of 0.05 prints as
    // (5.00%), one of 3e7 as (3.00e+09%).
    if (std::fabs(ctx->mipResult.relGap) <= 1e6)
      ulm_printf(ctx, " (%.2f%%)\n", percent);
    else
      ulm_printf(ctx, " (%.2e%%)\n", percent);
  } else {
    ulm_printf(ctx, "  Infinity\n");
  }
  ulm_printf(ctx, "# of root cutting plane rounds      =  %d\n", static_cast<int>(d->root_cut_rounds));
  ulm_printf(ctx, "# of restarts                       =  %d\n", static_cast<int>(restarts));
  ulm_printf(ctx, "# of nodes processed                =  %d (%.3fs)\n", ctx->stats.mipNumNodes, d->node_time);
  // The line appears only under the two branching rules named here, whatever the counter holds.
  if (ctx->mip_branchrule == opt::mip_branchrule::Pseudocost || ctx->mip_branchrule == opt::mip_branchrule::Strong)
    ulm_printf(ctx, "# of strong branching evaluations   =  %d (%.3fs)\n",
               static_cast<int>(d->strong_branching_evaluations), d->strong_branching_time);
  if (ctx->lazyCallback != nullptr)
    ulm_printf(ctx, "# of lazy constraints               =  %d (%.3fs)\n", static_cast<int>(d->lazy_constraints.size()),
               d->lazy_constraint_time);
  ulm_printf(ctx, "# of function evaluations           =  %d (%.3fs)\n", ctx->stats.numFCevals,
             timer_total(ctx, ULM_WT_EVAL_FC));
  ulm_printf(ctx, "# of gradient evaluations           =  %d (%.3fs)\n", ctx->stats.numGAevals,
             timer_total(ctx, ULM_WT_EVAL_GA));
  ulm_printf(ctx, "# of hessian evaluations            =  %d (%.3fs)\n", ctx->stats.numHevals,
             timer_total(ctx, ULM_WT_EVAL_H));
  ulm_printf(ctx, "# of hessian-vector evaluations     =  %d\n", ctx->stats.numHVevals);
  ulm_printf(ctx, "# of subproblems processed          =  %d (%.3fs)\n",
             ctx->stats.mipNumSolves + ctx->stats.numLPSubproblems, timer_total(ctx, ULM_WT_MIP_NODES));
  ulm_printf(ctx, "Total program time (secs)           =  %.5f (%.3f CPU time)\n", wall_seconds(ctx),
             cpu_seconds(ctx));
  ulm_printf(ctx, "Time spent in evaluations (secs)    =  %.5f\n", timer_total(ctx, ULM_WT_EVAL_ALL));
  ulm_printf(ctx, "\n");

  // The legend has to match the rows of display_cut_statistics, which makes the same test on
  // outlev to choose between its long and its short form.
  if (ctx->outlev > opt::outlev::Iter)
    ulm_printf(ctx, "Cuts statistics   - root: gen / add / in / act / end\n"
                    "---------------   - tree: gen / add / in / act \n\n");
  else
    ulm_printf(ctx, "Cuts statistics (gen / add)\n---------------------------\n");
  for (const CutFamily& family : kReportCutFamilies) {
    if (switched_on(ctx->*family.option)) display_cut_statistics(ctx, family.type, *d);
  }
  // User cuts have no option to switch them on; the presence of the callback decides.
  if (ctx->usercutsCallback != nullptr) display_cut_statistics(ctx, CutType::User, *d);

  ulm_printf(ctx, "\nHeuristics statistics (calls / successes / time)\n"
                  "------------------------------------------------\n");
  print_heuristic_lines(ctx, *d);
  ulm_printf(ctx, "\n");
  print_vectors(ctx);
  ulm_printf(ctx, "===========================================================================\n\n");
}

}  // namespace

void display_cut_statistics(const UM_context* ctx, CutType type, const MachineGlobalData::TimeStampData& d) {
  // ulm_printf takes a context that is not const, and the cast serves nothing but printing.
  auto* out = const_cast<UM_context*>(ctx);
  const ulmora::CutInfo& c = d.cut_infos[type];
  const std::string name = std::string(ulmora::to_string(type)) + " cuts";
  char root[256];
  char tree[256];
  // In the long form generated and added are totals, while in and act are averages per cut LP
  // solve, with root and tree each divided by its own number of solves.
  if (ctx->outlev > opt::outlev::Iter) {
    std::snprintf(root, sizeof(root), "%ld / %ld / %f / %f / %ld", static_cast<long>(c.root_generated),
                  static_cast<long>(c.root_added), per_solve(c.root_in, d.root_cut_lp_solves),
                  per_solve(c.root_active, d.root_cut_lp_solves), static_cast<long>(c.root_active_end));
    std::snprintf(tree, sizeof(tree), "%ld / %ld / %f / %f", static_cast<long>(c.tree_generated),
                  static_cast<long>(c.tree_added), per_solve(c.tree_in, d.tree_cut_lp_solves),
                  per_solve(c.tree_active, d.tree_cut_lp_solves));
    ulm_printf(out, "%-35s =  %s\n                                       %s\n", name.c_str(), root, tree);
  } else {
    std::snprintf(tree, sizeof(tree), "%ld / %ld", static_cast<long>(c.tree_generated),
                  static_cast<long>(c.tree_added));
    ulm_printf(out, "%-35s =  %s\n", name.c_str(), tree);
  }
}

// Runs in fixed stages: check the branching rule, set up parameters and threads, find the GUB
// rows, build the machine, run it, derive the code and store the best point, then report and
// release. Each stage that can throw has its own try block, so a failure skips only what depends
// on it and the report and the release are still reached.
int UM_mip_solve(UM_context* ctx) {
  // A SIGINT of an earlier solve must not end this one.
  treesearch::clear_sigint_flag_of_earlier_runs();
  // Guided and line-search diving follow a guide point that only a dive's
  // sub-search is given.
  const int rule = ctx->mip_branchrule;
  // This return comes before anything is allocated, so it has nothing to release.
  if ((rule == ulmora::kGuidedDivingRule || rule == ulmora::kLineSearchDivingRule) &&
      (ctx->numDivingGuides < 1 || ctx->divingGuides == nullptr)) {
    ulm_printf(ctx, "ERROR: mip_branchrule=%d needs a guide point, which only a diving sub-search has.\n", rule);
    return UM_RC_BAD_PARAMINPUT;
  }

  MachineGlobalData::Parameters parameters;
  if (ctx->mip_debug == opt::mip_debug::All) {
    // A null outdir becomes an empty string, since std::string must not be built from a null
    // pointer.
    parameters.gantt_chart_prefix = std::string(ctx->outdir != nullptr ? ctx->outdir : "") + "udbg_mip_gantt";
  }
  // The machine gets what is left of the limit, not the limit itself: with 100 s allowed and 12 s
  // already on the clock it may run for 88 s.
  parameters.time_limit = ctx->mip_maxtimereal - wall_seconds(ctx);
  parameters.initial_task = initial_task_of(ctx);
  // The default count, held between 1 and 8: a processor count of 0 gives 1 and one of 64 gives 8.
  // Counts the user asks for go through usable instead and do not meet this cap.
  const int64_t processors = std::min(std::max(ulm_processor_count(ctx), 1), 8);
  // The thread set-up told of counts beyond the machine already.
  auto usable = [ctx](const char* option, int requested) {
    return static_cast<int64_t>(threadingUsableCount(ctx, option, requested, false));
  };
  // mip_numthreads comes first. Failing that, a multistart run puts its threads into the starts
  // and leaves one for the tree, and any other run gives them all to the tree.
  if (ctx->mip_numthreads >= 1) {
    parameters.number_of_threads = usable("mip_numthreads", ctx->mip_numthreads);
  } else if (ctx->ms_enable == opt::ms_enable::Yes) {
    parameters.number_of_threads = 1;
    // The more specific option wins: ms_numthreads, then numthreads, then the default.
    parameters.number_of_multistart_threads = ctx->ms_numthreads >= 1 ? usable("ms_numthreads", ctx->ms_numthreads)
                                              : ctx->numthreads >= 1  ? usable("numthreads", ctx->numthreads)
                                                                      : processors;
  } else {
    parameters.number_of_threads = ctx->numthreads >= 1 ? usable("numthreads", ctx->numthreads) : processors;
  }
  parameters.maximum_number_of_tasks_per_time_stamp = parameters.number_of_threads;
  // The larger of the two counts is the one worth telling: a multistart run with 1 tree thread and
  // 6 start threads reports 6.
  const int64_t shown = std::max(parameters.number_of_threads, parameters.number_of_multistart_threads);
  if (shown == 1)
    ulm_printf(ctx, "Ulmora using Branch and Bound method with 1 thread.\n");
  else
    ulm_printf(ctx, "Ulmora using Branch and Bound method with %i threads.\n", static_cast<int>(shown));

  Failure failure;
  // GUB branching needs the GUB rows of the user's model: found for this
  // search only and released at its end.
  MinlpGubType* own_gub = nullptr;
  // A record that is already in the context belongs to someone else: it is used as it is, and
  // own_gub stays null so that the end of this function does not release it.
  if (ctx->mip_gub_branch == opt::mip_gub_branch::Yes && ctx->gubRecord == nullptr) {
    try {
      own_gub = GUBconstruct(ctx);
      // Set only after the construction succeeded, so an exception leaves gubRecord null.
      ctx->gubRecord = own_gub;
    } catch (...) {
      record_current_exception(ctx, "Detecting the GUB rows", &failure);
    }
  }
  std::unique_ptr<MachineGlobalData> data;
  if (!failure.happened) {
    try {
      data = std::make_unique<MachineGlobalData>(ctx, parameters);
    } catch (...) {
      record_current_exception(ctx, "Setting up the tree search", &failure);
    }
  }
  if (data) {
    UmMipTotals mip;
    mip.incumbentExists = 0;
    // Clears the incumbent flag before the search, so that a point of an earlier solve on this
    // context is not taken for a result of this one.
    ulm_store_mip_totals(ctx, mip);
    try {
      data->run();
    } catch (...) {
      // The machine is kept after an exception: its last stamp may hold solutions, and the best of
      // them is stored further down.
      record_current_exception(ctx, "The tree search", &failure);
    }
    // Failures inside tasks are recorded in the machine and do not arrive as exceptions, so they
    // need their own ERROR line. A code without a message prints nothing here.
    if (data->get_failure_code() != 0 && !data->get_failure_message().empty()) {
      if (data->get_failure_code() == UM_RC_OUT_OF_MEMORY)
        ulm_printf(ctx, "ERROR: Not enough memory.\n");
      else
        ulm_printf(ctx, "ERROR: The tree search failed: %s\n", data->get_failure_message().c_str());
    }
  }

  // Stays null when there is no stamp to report from. Otherwise it points into data, which
  // therefore has to outlive the report.
  const MachineGlobalData::TimeStampData* d = nullptr;
  int code = 0;
  int64_t restarts = 0;
  try {
    if (data) {
      try {
        d = &data->get_current_time_stamp_data();
      } catch (const std::out_of_range&) {
        // A machine that failed before its first stamp has none: its
        // failure is the answer.
        if (data->get_failure_code() == 0) throw;
      }
    }
    if (d != nullptr) {
      code = end_code(ctx, *data, *d);
      const auto best = d->solution_pool->get_best_solution();
      // The pool hands out its general solution type; the cast relies on every entry being an
      // ulmora::Solution, as the heuristic tasks here add them.
      if (best) static_cast<const ulmora::Solution&>(*best).store(ctx, true);
      // With restarts off a tree's record starts at stage 1, so summing the stages would count a
      // restart for each tree that never had one.
      if (ctx->mip_restart == opt::mip_restart::On) {
        for (const auto& info : d->branch_and_bound_infos) restarts += info.restart_stage;
      }
    }
  } catch (...) {
    // d may be set by now, in which case the full statistics are still printed, under the code of
    // this failure.
    record_current_exception(ctx, "Storing the result of the tree search", &failure);
  }
  // An exception recorded at any stage overrides the code that end_code worked out.
  if (failure.happened) code = failure.code;
  // No stamp and no exception: the machine's own failure code is the answer if it has one, and an
  // internal error otherwise.
  if (d == nullptr && !failure.happened)
    code = data && data->get_failure_code() != 0 ? data->get_failure_code() : UM_RC_INTERNAL_ERROR;

  if (d != nullptr && ctx->out_jsoninfo == opt::out_jsoninfo::Yes) add_nlpbb_record(ctx, code, restarts, *d);
  print_report(ctx, code, restarts, d);
  // Comes after the last use of d, which points into the machine, and before the GUB record that
  // the machine was built with is taken away.
  data.reset();
  if (own_gub != nullptr) {
    GUBdestruct(own_gub);
    // Clearing the pointer avoids a dangling record and lets the next solve on this context detect
    // its rows afresh, as detection runs only while it is null.
    ctx->gubRecord = nullptr;
  }
  return code;
}
