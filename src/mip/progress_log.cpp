// The view of the parallel search from outside, after each run of clock
// advances: incumbent, best bound and gaps published into the user's
// context, the JSON series, the user's node callback, the end tests and the
// progress tables.
#include <cjson/cJSON.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

#include "core/newpoint_csv.h"
#include "core/option_values.h"
#include "core/print.h"
#include "core/timers.h"
#include "mip/machine_global_data.h"
#include "mip/solution.h"
#include "mip/utils.h"

namespace ulmora {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

enum Section : int32_t {
  kNothing = 0,
  kRootRelaxation = 1,
  kRootCuttingPlanes = 2,
  kTreeSearch = 3,
  kRootsRelaxation = 4,
  kTreeSearchAfterMultistart = 5,
};

bool prints_tables(const UM_context* ctx) { return ctx->mip_outlevel >= opt::mip_outlevel::Iters; }
bool prints_time(const UM_context* ctx) { return ctx->mip_outlevel >= opt::mip_outlevel::Iterstime; }

void print_relaxation_columns(UM_context* ctx) {
  const bool t = prints_time(ctx);
  ulm_printf(ctx, "%s%s\n", " Iter      Objective      Feasibility        Optimality", t ? "       Time " : "");
  ulm_printf(ctx, "%s%s\n", "                             error              error   ", t ? "     (secs)" : "");
  ulm_printf(ctx, "%s%s\n", " ----      ---------      -----------        ----------", t ? "      ------" : "");
}

void add_json_record(UM_context* ctx, const char* prefix, long count, double value, const char* text, double time) {
  auto* root = static_cast<cJSON*>(ctx->jsonRoot);
  if (root == nullptr) return;
  char name[64];
  std::snprintf(name, sizeof(name), "%s%ld", prefix, count);
  cJSON* record = cJSON_AddObjectToObject(root, name);
  if (record == nullptr) return;
  if (text != nullptr) {
    cJSON_AddStringToObject(record, "Value", text);
  } else {
    cJSON_AddNumberToObject(record, "Value", value);
  }
  cJSON_AddNumberToObject(record, "Time", time);
}

}  // namespace

void MachineGlobalData::print_headers(int32_t section) {
  UM_context* ctx = ctx_;
  if (!prints_tables(ctx)) return;
  const bool t = prints_time(ctx);
  switch (section) {
    case kRootRelaxation:
      ulm_printf(ctx, "\nRoot node relaxation\n--------------------\n\n");
      print_relaxation_columns(ctx);
      break;
    case kRootsRelaxation:
      ulm_printf(ctx, "\nRoot nodes relaxation\n---------------------\n\n");
      print_relaxation_columns(ctx);
      break;
    case kRootCuttingPlanes:
      ulm_printf(ctx, "\nRoot node cutting planes\n------------------------\n\n");
      ulm_printf(ctx, "%s%s\n", " Iter     Cuts      Best solution   Best bound      Gap  ", t ? "     Time " : "");
      ulm_printf(ctx, "%s%s\n", "                        value         value              ", t ? "    (secs)" : "");
      ulm_printf(ctx, "%s%s\n", " ----     ----      -------------   ----------      ---  ", t ? "    ------" : "");
      break;
    default:
      ulm_printf(ctx, "\nTree search\n-----------\n\n");
      ulm_printf(ctx, "%s%s\n", "       Nodes        Best solution   Best bound      Gap  ", t ? "     Time " : "");
      ulm_printf(ctx, "%s%s\n", "   Expl  |  Unexpl      value         value              ", t ? "    (secs)" : "");
      ulm_printf(ctx, "%s%s\n", "   ---------------  -------------   ----------      ---  ", t ? "    ------" : "");
      break;
  }
}

void MachineGlobalData::time_stamp_change_callback() {
  UM_context* ctx = ctx_;
  const bool minimise = ctx->objGoal == 0;
  TimeStampData& d = get_current_time_stamp_data();
  ++stamp_change_count;
  const double real = ctx->timers != nullptr ? getElapsedTime(ctx->timers, ULM_WT_MIP) : 0.0;
  const double cpu = ctx->timers != nullptr ? getElapsedTimeCPU(ctx->timers, ULM_CT_MIP) : 0.0;

  // Incumbent.
  bool new_incumbent = false;
  const std::shared_ptr<treesearch::AbstractSolution> pool_best = d.solution_pool->get_best_solution();
  if (pool_best && pool_best != best_solution) {
    best_solution = pool_best;
    new_incumbent = true;
  }
  const auto* incumbent = static_cast<const Solution*>(best_solution.get());
  char best_text[100] = " ";
  if (incumbent != nullptr) get_buffer(incumbent->objective, &best_text);

  // Node counts.
  int64_t processed = 0;
  int64_t unexplored = 0;
  for (const BranchAndBoundInfo& info : d.branch_and_bound_infos) {
    processed += info.processed_nodes;
    unexplored += info.open_nodes;
    if (ctx->mip_restart == opt::mip_restart::On && info.restart_stage == 1) ++unexplored;
  }

  // Best bound over the roots; never moves backwards.
  double bound = minimise ? -kInfinity : kInfinity;
  if (!d.branch_and_bound_infos.empty()) {
    bound = minimise ? kInfinity : -kInfinity;
    for (size_t r = 0; r < d.branch_and_bound_infos.size(); ++r) {
      const int64_t stage = d.branch_and_bound_infos[r].restart_stage;
      double root_bound = minimise ? -kInfinity : kInfinity;
      for (int64_t k = 0; k <= stage && r < roots.size() && static_cast<size_t>(k) < roots[r].size(); ++k) {
        const auto* node = dynamic_cast<const NodeNLPBB*>(get_root(static_cast<long>(r), static_cast<long>(k)).get());
        if (node == nullptr) continue;
        root_bound = minimise ? std::max(root_bound, node->bound) : std::min(root_bound, node->bound);
      }
      bound = minimise ? std::min(bound, root_bound) : std::max(bound, root_bound);
    }
  }
  bound = minimise ? std::max(bound, last_bound) : std::min(bound, last_bound);
  // The incumbent is itself a bound on the optimum: roots whose nodes were all
  // cut off by it (the restarted tree's among them) may report a value past it.
  // Not so a tree proved infeasible: a feasible point beside that proof shows
  // the proof wrong, and the search has proved nothing.
  const bool proved_infeasible = minimise ? bound == kInfinity : bound == -kInfinity;
  if (incumbent != nullptr && !proved_infeasible) {
    bound = minimise ? std::min(bound, incumbent->objective) : std::max(bound, incumbent->objective);
  }
  char bound_text[100];
  get_buffer(bound, &bound_text);

  // Gaps.
  double absolute_gap = DBL_MAX;
  if (incumbent != nullptr) absolute_gap = minimise ? incumbent->objective - bound : bound - incumbent->objective;
  double relative_gap = 0.0;
  char gap_text[100] = "         ";
  if ((minimise && bound == kInfinity) || (!minimise && bound == -kInfinity)) {
    relative_gap = 0.0;
  } else if (incumbent == nullptr) {
    relative_gap = kInfinity;
  } else if (incumbent->objective == bound) {
    relative_gap = 0.0;
    std::snprintf(gap_text, sizeof(gap_text), "%7.2f%%", 0.0);
  } else if (std::fabs(bound) == DBL_MAX) {
    relative_gap = kInfinity;
  } else {
    relative_gap = absolute_gap / std::max(std::fabs(incumbent->objective), 1.0);
    std::snprintf(gap_text, sizeof(gap_text), "%7.2f%%", 100.0 * relative_gap);
  }

  if (d.out_of_memory) {
    end_.store(true);
    return;
  }
  // Workers may be evaluating on the user's context meanwhile (solutions
  // from bare points): its counters and timers change under this lock only.
  std::unique_lock<std::mutex> evaluation_lock(evaluation_mutex_);
  if (incumbent != nullptr) incumbent->store(ctx, false);

  // Publish.
  ctx->mipRelaxationBnd = bound == kInfinity ? DBL_MAX : bound == -kInfinity ? -DBL_MAX : bound;
  ctx->mipAbsGap = absolute_gap;
  ctx->mipRelGap = relative_gap;
  if (d.has_last_node_value) ctx->mipLastNodeObj = d.last_node_value;
  ctx->mipNumNodes = static_cast<int32_t>(processed);
  if (ctx->timers != nullptr) {
    ctx->timers->wallTotal[ULM_WT_STRONG_BRANCHING] = static_cast<float>(d.strong_branching_time);
    d.statistics.write(ctx);
  }

  if (processed > 0 && !evaluation_warning_checked) {
    evaluation_warning_checked = true;
    const double evaluations = ctx->timers != nullptr ? ctx->timers->wallTotal[ULM_WT_EVAL_ALL] : 0.0;
    const double subsolves = ctx->timers != nullptr ? ctx->timers->wallTotal[ULM_WT_MIP_NODES] : 0.0;
    const int64_t threads = parameters.number_of_threads;
    if (threads > 1 && ctx->concurrent_evals == opt::concurrent_evals::No &&
        evaluations > 0.5 * subsolves / static_cast<double>(threads)) {
      const int recommended = std::max(1, static_cast<int>(std::floor(0.5 * subsolves / evaluations)));
      ulm_printf(ctx,
                 "\nWARNING: Evaluations seem expensive and concurrent evaluations are disabled,\n"
                 "         please consider reducing the number of threads for the branch-and-bound\n"
                 "         using option 'mip_numthreads'.\n"
                 "         Recommended value: 'mip_numthreads=%i'\n\n",
                 recommended);
    }
  }

  evaluation_lock.unlock();

  if (ctx->out_jsoninfo == opt::out_jsoninfo::Yes) {
    if (bound != last_bound) {
      ++bound_record_count;
      const char* text = bound == kInfinity ? "+inf" : bound == -kInfinity ? "-inf" : nullptr;
      add_json_record(ctx, "Bound", static_cast<long>(bound_record_count), bound, text, real);
    }
    if (new_incumbent) {
      ++solution_record_count;
      add_json_record(ctx, "Solution", static_cast<long>(solution_record_count), incumbent->objective, nullptr,
                      real);
    }
  }
  if (new_incumbent && (ctx->newpoint == opt::newpoint::Saveone || ctx->newpoint == opt::newpoint::Saveall)) {
    writeNewPoint(ctx, 1);
  }

  bool line = new_incumbent;
  const std::string tag = new_incumbent ? incumbent->name : std::string();
  if (std::isinf(last_bound) && bound != last_bound) line = true;
  last_bound = bound;

  // -504 stops the search; another negative value is the routine's failure.
  if (ctx->nodeCallback != nullptr && return_code == 0) {
    const int rc = ctx->nodeCallback(ctx, nullptr, nullptr, ctx->nodeUserData);
    if (rc == UM_RC_USER_TERMINATION) {
      return_code = UM_RC_USER_TERMINATION;
      end_.store(true);
    } else if (rc < 0) {
      ulm_printf(ctx, "\nERROR: User routine for node_callback returned %d.\n", rc);
      ulm_printf(ctx, "       User's node operation apparently failed.\n");
      return_code = UM_RC_CALLBACK_ERR;
      end_.store(true);
    }
  }

  // Section.
  int32_t target = kNothing;
  if (ctx->mip_multistart == opt::mip_multistart::On) {
    target = processed > 0 ? kTreeSearchAfterMultistart : kRootsRelaxation;
  } else if (d.branch_and_bound_infos.empty()) {
    target = kNothing;
  } else if (table_section == kTreeSearch) {
    target = kTreeSearch;
  } else if (unexplored == 1 && d.root_cut_rounds == 0) {
    target = kRootRelaxation;
  } else if (unexplored == 1 && processed == 0) {
    target = kRootCuttingPlanes;
  } else {
    target = kTreeSearch;
  }
  const int32_t previous = table_section;
  switch (target) {
    case kRootRelaxation:
    case kRootsRelaxation:
      if (previous == kNothing) print_headers(target);
      break;
    case kRootCuttingPlanes:
      if (previous == kRootRelaxation) print_headers(target);
      line = true;
      break;
    case kTreeSearch:
      if (previous == kRootRelaxation || previous == kRootCuttingPlanes) {
        print_headers(target);
        line = true;
      }
      break;
    case kTreeSearchAfterMultistart:
      if (previous == kRootsRelaxation) {
        print_headers(target);
        line = true;
      }
      break;
    default:
      break;
  }
  table_section = target;

  if (target == kTreeSearch || target == kTreeSearchAfterMultistart) {
    if (parameters.number_of_threads == 1) {
      if (processed >= next_line_node_count) {
        next_line_node_count += line_interval;
        line = true;
      }
    } else if (next_line_stamp_count <= stamp_change_count) {
      next_line_stamp_count += line_interval;
      line = true;
    }
  }

  // End tests.
  auto end_here = [this, &line] {
    end_.store(true);
    line = true;
  };
  if ((ctx->mip_terminate == 1 || ctx->mip_terminate == 2) && incumbent != nullptr &&
      (ctx->mip_cutoff >= ctx->objrange || (minimise && ctx->mip_cutoff > incumbent->objective) ||
       (!minimise && incumbent->objective > ctx->mip_cutoff))) {
    end_here();
  }
  if (cpu >= ctx->mip_maxtimecpu) end_here();
  if (real >= ctx->mip_maxtimereal) end_here();
  if (ctx->mip_maxnodes >= 1 && processed >= ctx->mip_maxnodes) end_here();
  if (ctx->mip_opt_gap_rel >= relative_gap || ctx->mip_opt_gap_abs >= absolute_gap) end_here();

  if (line && prints_tables(ctx)) {
    if (target == kRootCuttingPlanes) {
      ulm_printf(ctx, "  %3d    %5d", static_cast<int>(d.root_cut_rounds - 1), static_cast<int>(last_cut_count));
      ulm_printf(ctx, "  %12s %4s %12s %10s", best_text, tag.c_str(), bound_text, gap_text);
      last_cut_count = 0;
      if (!d.branch_and_bound_infos.empty() && !roots.empty()) {
        const int64_t stage = d.branch_and_bound_infos[0].restart_stage;
        if (stage >= 0 && static_cast<size_t>(stage) < roots[0].size()) {
          const auto* q = dynamic_cast<const NodeNLPBB*>(get_root(0, static_cast<long>(stage)).get());
          // The last round whose task the clock has reached: a running round
          // task appends to the list at a moment chosen by timing.
          std::vector<std::shared_ptr<const Cut>> last;
          if (q != nullptr && q->reached_cut_rounds > 0 &&
              q->get_cut_round(static_cast<size_t>(q->reached_cut_rounds - 1), &last)) {
            last_cut_count = static_cast<int64_t>(last.size());
          }
        }
      }
    } else if (target == kTreeSearch || target == kTreeSearchAfterMultistart) {
      ulm_printf(ctx, "%7d %7d", static_cast<int>(processed), static_cast<int>(unexplored));
      ulm_printf(ctx, " %12s %4s %12s %10s", best_text, tag.c_str(), bound_text, gap_text);
    }
    if (target == kRootCuttingPlanes || target == kTreeSearch || target == kTreeSearchAfterMultistart) {
      if (prints_time(ctx)) ulm_printf(ctx, "%10.3f", real);
      ulm_printf(ctx, "\n");
    }
  }
}

}  // namespace ulmora
