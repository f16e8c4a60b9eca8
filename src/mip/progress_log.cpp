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
#include "core/run_totals.h"
#include "core/timers.h"
#include "mip/machine_global_data.h"
#include "mip/solution.h"
#include "mip/utils.h"

namespace ulmora {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Values of table_section. A single-start search moves from kRootRelaxation through
// kRootCuttingPlanes, if there are cut rounds, to kTreeSearch; a multistart one uses only
// kRootsRelaxation and kTreeSearchAfterMultistart. section_of picks the value.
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

// Adds one object named prefix plus count, such as "Bound3", to the user's JSON tree, which then
// owns it. A non-null text replaces value, because JSON has no number for infinity. Without a
// tree, or when the object cannot be created, nothing is recorded.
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

// The best bound over the roots, never moving backwards, and held at the
// incumbent.
double best_bound(const MachineGlobalData& m, const MachineGlobalData::TimeStampData& d, bool minimise,
                  const Solution* incumbent) {
  // Without any tree nothing is proved yet, so the bound starts at the weakest value and only
  // last_bound can improve it.
  double bound = minimise ? -kInfinity : kInfinity;
  if (!d.branch_and_bound_infos.empty()) {
    // The weakest root decides, so the fold starts from the opposite infinity. Minimising with
    // root bounds 3 and 5 gives 3.
    bound = minimise ? kInfinity : -kInfinity;
    for (size_t r = 0; r < d.branch_and_bound_infos.size(); ++r) {
      const int64_t stage = d.branch_and_bound_infos[r].restart_stage;
      double root_bound = minimise ? -kInfinity : kInfinity;
      // Takes the strongest bound among the root's restart stages: minimising, 4 from stage 0 and
      // 3 from stage 1 give 4. The size checks keep the indices inside m.roots; a root with no
      // usable node keeps the weakest value.
      for (int64_t k = 0; k <= stage && r < m.roots.size() && static_cast<size_t>(k) < m.roots[r].size(); ++k) {
        const auto* node = dynamic_cast<const NodeNLPBB*>(m.get_root(static_cast<long>(r), static_cast<long>(k)).get());
        if (node == nullptr) continue;
        root_bound = minimise ? std::max(root_bound, node->bound) : std::min(root_bound, node->bound);
      }
      bound = minimise ? std::min(bound, root_bound) : std::max(bound, root_bound);
    }
  }
  // Applied before the incumbent is considered, so the incumbent has the last word: minimising
  // with last_bound 10 and a new incumbent of 8, the result is 8.
  bound = minimise ? std::max(bound, m.last_bound) : std::min(bound, m.last_bound);
  // The incumbent is itself a bound on the optimum: roots whose nodes were all
  // cut off by it (the restarted tree's among them) may report a value past it.
  // Not so a tree proved infeasible: a feasible point beside that proof shows
  // the proof wrong, and the search has proved nothing.
  const bool proved_infeasible = minimise ? bound == kInfinity : bound == -kInfinity;
  if (incumbent != nullptr && !proved_infeasible) {
    bound = minimise ? std::min(bound, incumbent->objective) : std::max(bound, incumbent->objective);
  }
  return bound;
}

// The defaults describe a search without an incumbent: an absolute gap of DBL_MAX, which no
// smaller tolerance meets, and a blank text that leaves the table column empty.
struct Gaps {
  double absolute = DBL_MAX;
  double relative = 0.0;
  char text[100] = "         ";
};

// The order of the cases matters: a bound that proves infeasibility is handled first, then the
// missing incumbent, so the later branches may read incumbent without a test.
Gaps gaps_of(bool minimise, double bound, const Solution* incumbent) {
  Gaps g;
  if (incumbent != nullptr) g.absolute = minimise ? incumbent->objective - bound : bound - incumbent->objective;
  if ((minimise && bound == kInfinity) || (!minimise && bound == -kInfinity)) {
    // A tree proved infeasible leaves nothing to search. The relative gap of 0 lets end_reached
    // stop with any non-negative tolerance, while the text stays blank because there is no
    // percentage to show.
    g.relative = 0.0;
  } else if (incumbent == nullptr || (incumbent->objective != bound && std::fabs(bound) == DBL_MAX)) {
    g.relative = kInfinity;
  } else if (incumbent->objective == bound) {
    g.relative = 0.0;
    std::snprintf(g.text, sizeof(g.text), "%7.2f%%", 0.0);
  } else {
    // The divisor is at least 1, so an objective near zero neither divides by zero nor inflates
    // the gap. Minimising with incumbent 200 and bound 190 gives 10 / 200, shown as 5.00%;
    // incumbent 0.5 and bound 0.4 give 0.1 / 1, shown as 10.00%.
    g.relative = g.absolute / std::max(std::fabs(incumbent->objective), 1.0);
    std::snprintf(g.text, sizeof(g.text), "%7.2f%%", 100.0 * g.relative);
  }
  return g;
}

// Bound, gaps, node count, last node value and statistics into the user's
// context; the caller holds the evaluation lock.
void publish(UM_context* ctx, MachineGlobalData::TimeStampData& d, double bound, const Gaps& g, int64_t processed) {
  UmMipTotals mip;
  // An infinite bound goes out as plus or minus DBL_MAX, so the published bound is finite;
  // best_bound and the tables keep working with the true infinity.
  mip.relaxationBnd = bound == kInfinity ? DBL_MAX : bound == -kInfinity ? -DBL_MAX : bound;
  mip.absGap = g.absolute;
  mip.relGap = g.relative;
  // Until a node has delivered a value, lastNodeObj keeps the default of UmMipTotals.
  if (d.has_last_node_value) mip.lastNodeObj = d.last_node_value;
  ulm_store_mip_totals(ctx, mip);
  UmRunTotals counts;
  counts.mipNumNodes = static_cast<int32_t>(processed);
  ulm_store_run_totals(ctx, counts);
  ctx->stats.mipChildSetupTime = d.child_setup_time;
  ctx->stats.mipCutRoundTime = d.cut_round_time;
  if (ctx->timers != nullptr) {
    ctx->timers->wallTotal[ULM_WT_STRONG_BRANCHING] = static_cast<float>(d.strong_branching_time);
    d.statistics.write(ctx);
  }
}

// Once nodes were processed: a warning when evaluations take a large share
// of the sub-solves' time while concurrent evaluations are off.
void warn_expensive_evaluations(MachineGlobalData& m, UM_context* ctx, int64_t processed) {
  // The flag is set at the first advance with processed nodes, whether or not a warning follows,
  // so the shares are judged once, on the times known at that moment.
  if (processed <= 0 || m.evaluation_warning_checked) return;
  m.evaluation_warning_checked = true;
  const double evaluations = ctx->timers != nullptr ? ctx->timers->wallTotal[ULM_WT_EVAL_ALL] : 0.0;
  const double subsolves = ctx->timers != nullptr ? ctx->timers->wallTotal[ULM_WT_MIP_NODES] : 0.0;
  const int64_t threads = m.parameters.number_of_threads;
  if (threads > 1 && ctx->concurrent_evals == opt::concurrent_evals::No &&
      evaluations > 0.5 * subsolves / static_cast<double>(threads)) {
    // With 8 threads, 240 s of sub-solves and 30 s of evaluations, the threshold is 0.5 * 240 / 8
    // = 15 s, so the warning appears and recommends floor(0.5 * 240 / 30) = 4. The threshold test
    // also ensures that the divisor is positive and the recommendation lies below the current
    // thread count.
    const int recommended = std::max(1, static_cast<int>(std::floor(0.5 * subsolves / evaluations)));
    ulm_printf(ctx,
               "\nWARNING: Evaluations seem expensive and concurrent evaluations are disabled,\n"
               "         please consider reducing the number of threads for the branch-and-bound\n"
               "         using option 'mip_numthreads'.\n"
               "         Recommended value: 'mip_numthreads=%i'\n\n",
               recommended);
  }
}

// The JSON series and the saved points of a new incumbent.
void record_series(MachineGlobalData& m, UM_context* ctx, double bound, bool new_incumbent, const Solution* incumbent,
                   double real) {
  if (ctx->out_jsoninfo == opt::out_jsoninfo::Yes) {
    // Compares with the bound of the previous advance, so the caller must update last_bound only
    // after this function has run.
    if (bound != m.last_bound) {
      ++m.bound_record_count;
      const char* text = bound == kInfinity ? "+inf" : bound == -kInfinity ? "-inf" : nullptr;
      add_json_record(ctx, "Bound", static_cast<long>(m.bound_record_count), bound, text, real);
    }
    // new_incumbent implies a non-null incumbent, which is why it is read here without a test.
    if (new_incumbent) {
      ++m.solution_record_count;
      add_json_record(ctx, "Solution", static_cast<long>(m.solution_record_count), incumbent->objective, nullptr, real);
    }
  }
  if (new_incumbent && (ctx->newpoint == opt::newpoint::Saveone || ctx->newpoint == opt::newpoint::Saveall)) {
    writeNewPoint(ctx, 1);
  }
}

// The user's node callback: 0, or the code that ends the search (-504 when
// the routine asks to stop, -500 when it failed).
int call_node_callback(UM_context* ctx) {
  const int rc = ctx->nodeCallback(ctx, nullptr, nullptr, ctx->nodeUserData);
  // Tested before the general negative case, which would otherwise report a requested stop as a
  // failure. Positive return values count as success.
  if (rc == UM_RC_USER_TERMINATION) return UM_RC_USER_TERMINATION;
  if (rc < 0) {
    ulm_printf(ctx, "\nERROR: User routine for node_callback returned %d.\n", rc);
    ulm_printf(ctx, "       User's node operation apparently failed.\n");
    return UM_RC_CALLBACK_ERR;
  }
  return 0;
}

// The progress table the search has reached.
int32_t section_of(const UM_context* ctx, const MachineGlobalData::TimeStampData& d, int32_t previous,
                   int64_t processed, int64_t unexplored) {
  if (ctx->mip_multistart == opt::mip_multistart::On)
    return processed > 0 ? kTreeSearchAfterMultistart : kRootsRelaxation;
  if (d.branch_and_bound_infos.empty()) return kNothing;
  // Tree search is final: when the open nodes later fall back to one, the tests below must not
  // reopen a root table.
  if (previous == kTreeSearch) return kTreeSearch;
  // One open node and no cut round yet means the root is still at its relaxation; once cut rounds
  // are counted and no node is processed, the next test selects the cutting-plane table.
  if (unexplored == 1 && d.root_cut_rounds == 0) return kRootRelaxation;
  if (unexplored == 1 && processed == 0) return kRootCuttingPlanes;
  return kTreeSearch;
}

// A regular line of the tree-search tables: every line_interval nodes with
// one thread, every line_interval clock advances with more.
bool regular_line_due(MachineGlobalData& m, int32_t target, int64_t processed) {
  // A true result also moves the next threshold, so this is to be called once per clock advance.
  if (target != kTreeSearch && target != kTreeSearchAfterMultistart) return false;
  if (m.parameters.number_of_threads == 1) {
    if (processed < m.next_line_node_count) return false;
    // Moves by one interval only, even after a jump. With an interval of 10, a threshold of 10 and
    // 35 processed nodes, this call and the next two each give a line, until the threshold reaches
    // 40.
    m.next_line_node_count += m.line_interval;
    return true;
  }
  if (m.next_line_stamp_count > m.stamp_change_count) return false;
  m.next_line_stamp_count += m.line_interval;
  return true;
}

// The end tests: cutoff reached by the incumbent, time limits, node limit,
// gap.
bool end_reached(const UM_context* ctx, bool minimise, const Solution* incumbent, double cpu, double real,
                 int64_t processed, const Gaps& g) {
  bool end = false;
  // With mip_terminate at 1 or 2, an incumbent strictly better than mip_cutoff ends the search; if
  // mip_cutoff is at least objrange, any incumbent does.
  if ((ctx->mip_terminate == 1 || ctx->mip_terminate == 2) && incumbent != nullptr &&
      (ctx->mip_cutoff >= ctx->objrange || (minimise && ctx->mip_cutoff > incumbent->objective) ||
       (!minimise && incumbent->objective > ctx->mip_cutoff))) {
    end = true;
  }
  if (cpu >= ctx->mip_maxtimecpu) end = true;
  if (real >= ctx->mip_maxtimereal) end = true;
  // A mip_maxnodes below 1 means no node limit.
  if (ctx->mip_maxnodes >= 1 && processed >= ctx->mip_maxnodes) end = true;
  // Either tolerance is enough. With an incumbent of 200, a bound of 190 and a relative tolerance
  // of 0.05, the search ends whatever the absolute tolerance is.
  if (ctx->mip_opt_gap_rel >= g.relative || ctx->mip_opt_gap_abs >= g.absolute) end = true;
  return end;
}

// One line of the cutting-plane or tree-search table.
void print_line(MachineGlobalData& m, UM_context* ctx, const MachineGlobalData::TimeStampData& d, int32_t target,
                int64_t processed, int64_t unexplored, const char* best_text, const std::string& tag,
                const char* bound_text, const char* gap_text, double real) {
  if (target == kRootCuttingPlanes) {
    // The cut count printed here was read while the previous row was printed; the code below reads
    // the count for the next row. Rounds are shown counting from 0.
    ulm_printf(ctx, "  %3d    %5d", static_cast<int>(d.root_cut_rounds - 1), static_cast<int>(m.last_cut_count));
    ulm_printf(ctx, "  %12s %4s %12s %10s", best_text, tag.c_str(), bound_text, gap_text);
    // Cleared first, so that a root without a reached cut round shows 0 on the next row instead of
    // an old count.
    m.last_cut_count = 0;
    if (!d.branch_and_bound_infos.empty() && !m.roots.empty()) {
      const int64_t stage = d.branch_and_bound_infos[0].restart_stage;
      if (stage >= 0 && static_cast<size_t>(stage) < m.roots[0].size()) {
        const auto* q = dynamic_cast<const NodeNLPBB*>(m.get_root(0, static_cast<long>(stage)).get());
        // The last round whose task the clock has reached: a running round
        // task appends to the list at a moment chosen by timing.
        std::vector<std::shared_ptr<const Cut>> last;
        if (q != nullptr && q->reached_cut_rounds > 0 &&
            q->get_cut_round(static_cast<size_t>(q->reached_cut_rounds - 1), &last)) {
          m.last_cut_count = static_cast<int64_t>(last.size());
        }
      }
    }
  } else if (target == kTreeSearch || target == kTreeSearchAfterMultistart) {
    ulm_printf(ctx, "%7d %7d", static_cast<int>(processed), static_cast<int>(unexplored));
    ulm_printf(ctx, " %12s %4s %12s %10s", best_text, tag.c_str(), bound_text, gap_text);
  }
  // The relaxation sections get no row from here, so they must not get a time or a line break
  // either.
  if (target == kRootCuttingPlanes || target == kTreeSearch || target == kTreeSearchAfterMultistart) {
    if (prints_time(ctx)) ulm_printf(ctx, "%10.3f", real);
    ulm_printf(ctx, "\n");
  }
}

}  // namespace

void MachineGlobalData::print_headers(int32_t section) {
  UM_context* ctx = ctx_;
  // The test sits here so that callers may ask for a header at any print level; table_section
  // moves on even when nothing is printed.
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
    // Shared by both tree-search sections, with and without multistart.
    default:
      ulm_printf(ctx, "\nTree search\n-----------\n\n");
      ulm_printf(ctx, "%s%s\n", "       Nodes        Best solution   Best bound      Gap  ", t ? "     Time " : "");
      ulm_printf(ctx, "%s%s\n", "   Expl  |  Unexpl      value         value              ", t ? "    (secs)" : "");
      ulm_printf(ctx, "%s%s\n", "   ---------------  -------------   ----------      ---  ", t ? "    ------" : "");
      break;
  }
}

// Works in a fixed order: take over the pool's best solution, compute bound and gaps, publish them
// under the evaluation lock, write the series, call the user, then choose the table and test for
// the end. Later steps use the values computed earlier, and last_bound and table_section hold the
// previous advance's state until they are replaced.
void MachineGlobalData::time_stamp_change_callback() {
  UM_context* ctx = ctx_;
  const bool minimise = ctx->modelHdr.objGoal == 0;
  TimeStampData& d = get_current_time_stamp_data();
  ++stamp_change_count;
  const double real = ctx->timers != nullptr ? getElapsedTime(ctx->timers, ULM_WT_MIP) : 0.0;
  const double cpu = ctx->timers != nullptr ? getElapsedTimeCPU(ctx->timers, ULM_CT_MIP) : 0.0;

  // Incumbent.
  bool new_incumbent = false;
  const std::shared_ptr<treesearch::AbstractSolution> pool_best = d.solution_pool->get_best_solution();
  // Compares the objects, not their objectives: the same solution returned again by the pool is
  // not a new incumbent, and a null pool result keeps the old one.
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
    // A root in restart stage 1 counts one extra open node, so with a single open node section_of
    // sees 2 and moves on to the tree search.
    if (ctx->mip_restart == opt::mip_restart::On && info.restart_stage == 1) ++unexplored;
  }

  // Bound and gaps.
  const double bound = best_bound(*this, d, minimise, incumbent);
  char bound_text[100];
  get_buffer(bound, &bound_text);
  const Gaps gaps = gaps_of(minimise, bound, incumbent);

  // Stops before anything is published, so the user's context, last_bound and the tables stay as
  // the previous advance left them, and the node callback is not called.
  if (d.out_of_memory) {
    end_.store(true);
    return;
  }
  // Workers may be evaluating on the user's context meanwhile (solutions
  // from bare points): its counters and timers change under this lock only.
  std::unique_lock<std::mutex> evaluation_lock(evaluation_mutex_);
  if (incumbent != nullptr) incumbent->store(ctx, false);
  publish(ctx, d, bound, gaps, processed);
  warn_expensive_evaluations(*this, ctx, processed);
  // Released before the series, the user's callback and the printing, so that workers waiting to
  // evaluate are not held up by them.
  evaluation_lock.unlock();

  record_series(*this, ctx, bound, new_incumbent, incumbent, real);

  bool line = new_incumbent;
  const std::string tag = new_incumbent ? incumbent->name : std::string();
  // The first change away from an infinite bound earns a line even without a new incumbent.
  if (std::isinf(last_bound) && bound != last_bound) line = true;
  last_bound = bound;

  // Once a return code is set, the callback is not called again. A code returned here ends the
  // search, but the rest of this advance still runs and can print its line.
  if (ctx->nodeCallback != nullptr && return_code == 0) {
    const int rc = call_node_callback(ctx);
    if (rc != 0) {
      return_code = rc;
      end_.store(true);
    }
  }

  // Section.
  const int32_t previous = table_section;
  const int32_t target = section_of(ctx, d, previous, processed, unexplored);
  switch (target) {
    case kRootRelaxation:
    case kRootsRelaxation:
      // The header is printed only on entering the section; later advances find previous equal to
      // target.
      if (previous == kNothing) print_headers(target);
      break;
    case kRootCuttingPlanes:
      if (previous == kRootRelaxation) print_headers(target);
      // Each advance spent in the cutting-plane section gets a row, without waiting for a new
      // incumbent.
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
  // Stored after the switch, which needs the old value to recognise a change of table.
  table_section = target;
  // Called even when a line is already due, because the call also moves the threshold for the next
  // regular line.
  if (regular_line_due(*this, target, processed)) line = true;

  // Tested last, so that the advance that ends the search still prints its final state, in the
  // table chosen above.
  if (end_reached(ctx, minimise, incumbent, cpu, real, processed, gaps)) {
    end_.store(true);
    line = true;
  }
  if (line && prints_tables(ctx))
    print_line(*this, ctx, d, target, processed, unexplored, best_text, tag, bound_text, gaps.text, real);
}

}  // namespace ulmora
