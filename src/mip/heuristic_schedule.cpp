/*
 * Decides which primal heuristics follow a solved node relaxation and creates their tasks.
 * NodeTask::run_heuristics gathers options, position and counts into a ScheduleInput,
 * plan_heuristics turns that into an ordered list without touching the solver, and a switch maps
 * each entry to a task through the factories below. Keeping the plan free of contexts means a
 * decision depends on the input alone. The remaining functions serve running heuristics: they
 * rebuild and solve a child until no lazy row is added, free it, and report the result to the
 * machine.
 */
#include "mip/heuristic_schedule.h"

#include <cstdio>
#include <stdexcept>

#include "mip/dichotomic_rounding.h"
#include "mip/diving_task.h"
#include "mip/feasibility_pump.h"
#include "mip/improvement_heuristics.h"
#include "mip/local_search/local_search_task.h"
#include "mip/mpec_task.h"
#include "mip/node.h"
#include "mip/node_task.h"
#include "mip/rens_task.h"
#include "mip/rins_task.h"
#include "mip/rounding.h"
#include "mip/utils.h"

namespace ulmora {

namespace {

// Spacing, in task positions, of the launches away from the full schedule.
constexpr int64_t kPumpModulus = 503;
constexpr int64_t kMpecModulus = 53;

// One row per dive: bit is tested against the diving option, and modulus spaces the launches away
// from the full schedule. The table order is also the creation order of the dives.
struct DiveRule {
  int bit;
  int diver;
  int64_t modulus;
};
// The moduli are distinct primes, as are the two above, so two spaced launches share a position
// only at multiples of their product, for example 503 * 1009 = 507527. Position 0 satisfies every
// modulus.
constexpr DiveRule kDiveRules[] = {
    {1, FractionalDiver, 1009}, {2, VectorLengthDiver, 1409}, {4, CoefficientDiver, 1201},
    {8, GuidedDiver, 1117},     {16, LineSearchDiver, 1301},
};

}  // namespace

ScheduleCounts count_schedule_variables(const UM_context* user, const UM_context* c, const double* incumbent,
                                        const double* start) {
  ScheduleCounts k;
  for (long i = 0; i < c->n; ++i) {
    if (!is_binary_or_integer(user, i)) continue;
    ++k.integers;
    if (user->xTypes[i] == 1) k.general = true;
    const double frac = fractionality(c, i);
    // Tested before the fixed check below, so fixed variables count toward start_agree. This
    // matches integers, its yardstick in the plan, which counts them as well.
    if (start != nullptr && frac <= user->mip_integer_tol && um_round(start[i]) == um_round(c->x[i])) ++k.start_agree;
    if (is_fixed(c, i)) continue;
    ++k.free;
    // From here the counts are nested: agree is at most near, and near is at most free.
    if (frac > 0.01) continue;
    ++k.near;
    if (incumbent != nullptr && um_round(incumbent[i]) == um_round(c->x[i])) ++k.agree;
  }
  return k;
}

std::vector<ScheduledTask> plan_heuristics(const ScheduleInput& in) {
  std::vector<ScheduledTask> plan;
  // A restart-0 tree runs its heuristics at its root alone.
  if (in.restart_id == 0 && in.has_parent) return plan;
  // The full schedule belongs to a root, in round 0 or when the caller sets flag. Elsewhere a task
  // position must hit a modulus.
  bool full = !in.has_parent && (in.round == 0 || in.flag);
  // With restarts on, the restart-0 root already gets the full schedule in its round 0, so the
  // restart-1 root falls back to the moduli in that round.
  if (in.restart == 1 && in.round == 0 && in.restart_id == 1) full = false;
  const int64_t p = in.position;
  auto every = [p](int64_t modulus) { return p % modulus == 0; };
  const ScheduleCounts& k = in.counts;

  if (in.rounding == opt::mip_rounding::NlpSometimes && !in.has_parent) {
    plan.push_back({HeuristicTaskKind::DichotomicUp, 0});
    plan.push_back({HeuristicTaskKind::DichotomicDown, 0});
  }
  if (in.feaspump == opt::mip_heuristic_feaspump::On && (full || every(kPumpModulus))) {
    plan.push_back({HeuristicTaskKind::FeasibilityPump, 0});
  }
  // One general integer variable is enough to rule this task out, whatever the position.
  if (in.mpec == opt::mip_heuristic_mpec::On && !k.general && (full || every(kMpecModulus))) {
    plan.push_back({HeuristicTaskKind::Mpec, 0});
  }
  // There is no modulus here: outside the full schedule this task is not planned at all.
  if (in.localsearch == opt::mip_heuristic_localsearch::On && in.is_lp && full) {
    plan.push_back({HeuristicTaskKind::LocalSearch, 0});
  }
  for (const DiveRule& rule : kDiveRules) {
    if ((in.diving & rule.bit) == 0) continue;
    bool launch = full || every(rule.modulus);
    // The guided dive needs the incumbent's point as its guide, so without one it is dropped even
    // from the full schedule.
    if (rule.diver == GuidedDiver) launch = launch && in.has_incumbent;
    // The line-search dive follows the root's point: never at the root.
    if (rule.diver == LineSearchDiver) launch = in.has_parent && every(rule.modulus);
    if (launch) plan.push_back({HeuristicTaskKind::Dive, rule.diver});
  }
  // Integer division makes this a strict majority test: 5 free variables need 3 near ones, and 4
  // also need 3. With none free, 0 < 0 fails and nothing is planned. These neighbourhood tests
  // ignore both full and the moduli.
  if ((in.lns & 1) != 0 && k.free / 2 < k.near) plan.push_back({HeuristicTaskKind::Rens, 0});
  if ((in.lns & 2) != 0) {
    if (in.has_incumbent && k.free / 2 < k.agree) plan.push_back({HeuristicTaskKind::RinsIncumbent, 0});
    // The majority here is over all integer variables, fixed ones included, unlike the two tests
    // above that compare with the free ones.
    if (in.has_mip_start && k.start_agree > k.integers / 2) plan.push_back({HeuristicTaskKind::RinsStart, 0});
  }
  return plan;
}

void NodeTask::run_heuristics(NodeTaskDynamicData& data, UM_context* c, Solution*& incumbent, bool flag) {
  UM_context* user = get_global_data().get_context();
  const NodeNLPBB* n = get_node();
  ScheduleInput in;
  in.restart_id = get_task_info().restart_id;
  in.has_parent = n->father != nullptr;
  // plan_heuristics would return an empty plan for this case too; leaving here saves the position
  // lookup and the pass over the variables.
  if (in.restart_id == 0 && in.has_parent) return;
  in.position = machine.get_task_position(*this);
  in.round = cutting_plane_round + 1;
  in.flag = flag;
  in.has_incumbent = incumbent != nullptr;
  in.has_mip_start = user->xMipInitVals != nullptr;
  in.is_lp = user->pclass.isLP == 1;
  in.rounding = user->mip_rounding;
  in.feaspump = user->mip_heuristic_feaspump;
  in.mpec = user->mip_heuristic_mpec;
  in.localsearch = user->mip_heuristic_localsearch;
  in.diving = user->mip_heuristic_diving;
  in.lns = user->mip_heuristic_lns;
  in.restart = user->mip_restart;
  // A borrowed pointer into the incumbent, null without one. The plan asks for GuidedDiver and
  // RinsIncumbent only when has_incumbent is set, so those two get a real point.
  const double* incumbent_x = incumbent != nullptr ? incumbent->x.data() : nullptr;
  in.counts = count_schedule_variables(user, c, incumbent_x, user->xMipInitVals);

  const int64_t r = in.round;
  const std::shared_ptr<treesearch::AbstractNode>& abstract_node = get_abstract_node();
  for (const ScheduledTask& t : plan_heuristics(in)) {
    switch (t.kind) {
      case HeuristicTaskKind::DichotomicUp:
      case HeuristicTaskKind::DichotomicDown: {
        const Direction direction = t.kind == HeuristicTaskKind::DichotomicUp ? Direction::Up : Direction::Down;
        // The plan proposes both directions blindly; this check has the last word, so a planned
        // entry may yield no task.
        if (DichotomicRoundingTask::check(data, c, direction)) {
          add_task(std::make_unique<DichotomicRoundingTask>(*this, abstract_node, r, c, direction));
        }
        break;
      }
      case HeuristicTaskKind::FeasibilityPump:
        add_task(make_feasibility_pump_task(*this, abstract_node, r, c->x));
        break;
      case HeuristicTaskKind::Mpec:
        add_task(std::make_unique<MpecTask>(*this, abstract_node, r, c));
        break;
      case HeuristicTaskKind::LocalSearch:
        add_task(make_local_search_task(*this, c));
        break;
      case HeuristicTaskKind::Dive: {
        const double* guide = nullptr;
        if (t.diver == GuidedDiver) guide = incumbent_x;
        if (t.diver == LineSearchDiver) {
          // The root may have no saved context, in which case the dive is still created, with a
          // null guide.
          const UM_context* root = get_root_node()->saved_context;
          guide = root != nullptr ? root->x : nullptr;
        }
        add_task(make_diving_task(*this, abstract_node, r, c, t.diver, guide));
        break;
      }
      case HeuristicTaskKind::Rens:
        add_task(make_rens_task(*this, abstract_node, r, c));
        break;
      case HeuristicTaskKind::RinsIncumbent:
        add_task(make_rins_task(*this, abstract_node, r, c, incumbent_x));
        break;
      case HeuristicTaskKind::RinsStart:
        add_task(make_rins_task(*this, abstract_node, r, c, user->xMipInitVals));
        break;
    }
  }
}

std::unique_ptr<UlmoraTask> make_feasibility_pump_task(const UlmoraTask& parent,
                                                       const std::shared_ptr<treesearch::AbstractNode>& node,
                                                       int64_t index, const double* point) {
  return std::make_unique<FeasibilityPumpTask>(parent, node, index, point);
}

std::unique_ptr<UlmoraTask> make_local_search_task(const UlmoraTask& parent, UM_context* relaxation) {
  LocalSearchParameters parameters;
  parameters.initialPoint = round_point_fractional(relaxation, relaxation->x);
  return std::make_unique<LocalSearchTask>(parent, std::move(parameters));
}

std::unique_ptr<UlmoraTask> make_diving_task(const UlmoraTask& parent,
                                             const std::shared_ptr<treesearch::AbstractNode>& node, int64_t index,
                                             UM_context* relaxation, int diver, const double* guide) {
  return std::make_unique<DivingTask>(parent, node, static_cast<long>(index), relaxation, diver, guide);
}

std::unique_ptr<UlmoraTask> make_rens_task(const UlmoraTask& parent,
                                           const std::shared_ptr<treesearch::AbstractNode>& node, int64_t index,
                                           UM_context* relaxation) {
  return std::make_unique<RensTask>(parent, node, index, relaxation);
}

std::unique_ptr<UlmoraTask> make_rins_task(const UlmoraTask& parent,
                                           const std::shared_ptr<treesearch::AbstractNode>& node, int64_t index,
                                           UM_context* relaxation, const double* point) {
  return std::make_unique<RinsTask>(parent, node, index, relaxation, point);
}

// Ownership leaves the smart pointer before UM_free runs, so child is empty afterwards even when
// the call fails and this throws, and its deleter cannot free the context a second time.
void free_child(UcPtr& child) {
  UM_context* raw = child.release();
  if (raw != nullptr && UM_free(&raw) != 0) throw std::runtime_error("Failed in UM_free");
}

int solve_child_with_lazy_rows(UM_context* user, UlmoraTask::DynamicData& data, UcPtr& child,
                               const std::function<void(UM_context*)>& prepare,
                               const std::function<int(UM_context*, int)>& judge) {
  int code = 0;
  bool again = true;
  while (again) {
    // The new child is built while the old one still exists. If building throws, the caller's
    // child still owns the old context; on the first pass child may be empty and free_child does
    // nothing.
    UcPtr fresh = build_context(data);
    free_child(child);
    // Handed to the caller's pointer before prepare and the solve, so an exception from either
    // leaves the context owned.
    child = std::move(fresh);
    UM_context* c = child.get();
    prepare(c);
    const int rc = rethrow_out_of_memory(UM_solve(c));
    data.update_from(c);
    // The judged code, not the raw one, goes both to the lazy check and to the caller, so judge
    // can change whether the loop stops.
    code = judge ? judge(c, rc) : rc;
    again = !check_lazy_constraints(user, c, code, data);
  }
  return code;
}

void finish_heuristic_task(const UlmoraTask& task, UlmoraTask::DynamicData& data,
                           MachineGlobalData::Heuristic heuristic) {
  // The merge comes first and happens for every task. NumberOfHeuristics names no statistics line,
  // so the function must return before it is used as an index.
  task.get_machine().update_next_targeted_time_stamp_data(task, [&](treesearch::AbstractTimeStampData& stamp) {
    auto& w = static_cast<MachineGlobalData::TimeStampData&>(stamp);
    data.merge_into(w);
    if (heuristic == MachineGlobalData::NumberOfHeuristics) return;
    auto& line = w.heuristic_statistics[heuristic];
    line.calls += 1;
    line.time += data.get_elapsed_time();
    if (data.has_improved_best_solution()) line.successes += 1;
  });
}

// The value is quoted because %f prints an infinite one as a word, which bare would not be valid
// JSON. name is inserted unescaped and so must hold no quote or backslash.
std::string heuristic_extra_info(const UlmoraTask& task, const treesearch::TaskDynamicData& data,
                                 const std::string& name) {
  char value[64];
  std::snprintf(value, sizeof(value), "%f", static_cast<const UlmoraTask::DynamicData&>(data).get_best_solution_value());
  return "{\"ROOT_ID\": " + std::to_string(task.get_task_info().root_id) +
         ", \"RESTART_ID\": " + std::to_string(task.get_task_info().restart_id) + ", \"SOLUTION_VALUE\": \"" + value +
         "\", \"TYPE\": \"HEURISTIC\", \"NAME\": \"" + name + "\"}";
}

}  // namespace ulmora
