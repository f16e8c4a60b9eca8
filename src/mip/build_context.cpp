#include "mip/build_context.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

#include "core/alloc.h"
#include "core/fatal.h"
#include "core/print.h"
#include "core/timers.h"
#include "activeset/activeset_state.h"
#include "activeset/clp_adapter.h"
#include "mip/event_handler.h"
#include "mip/utils.h"
#include "ulmora.h"

namespace ulmora {

namespace {

// Ids of the options a sub-solve receives.
enum OptionId : int {
  kNewpoint = 1001,
  kAlgorithm = 1003,
  kCgMaxit = 1013,
  kOutlev = 1015,
  kMaxtimecpu = 1024,
  kMsEnable = 1033,
  kBarMaxcrossit = 1039,
  kMaxtimeReal = 1040,
  kBarRefinement = 1079,
  kFtol = 1090,
  kMsNumthreads = 1137,
  kMipNumthreads = 2048,
  kOutJsoninfo = 4008,
};

constexpr int kNodeSubproblemKind = 1;

void set_int(UM_context* child, int id, int value) { UM_set_int_param(child, id, value); }
void set_double(UM_context* child, int id, double value) { UM_set_double_param(child, id, value); }

double timer_wall(const UM_context* ctx, int timer) {
  return ctx->timers != nullptr ? static_cast<double>(getElapsedTime(ctx->timers, timer)) : 0.0;
}
double timer_cpu(const UM_context* ctx, int timer) {
  return ctx->timers != nullptr ? static_cast<double>(getElapsedTimeCPU(ctx->timers, timer)) : 0.0;
}

NodeNLPBB* father_of(const NodeNLPBB* node) { return static_cast<NodeNLPBB*>(node->father.get()); }

// Cuts to apply, in order, and the row each one becomes: the n-th
// application of the same cut in one child is row n of that cut. The rows
// are added together when the list is complete.
struct CutRows {
  RowOrigins* origins = nullptr;
  std::vector<std::shared_ptr<const Cut>> pending;

  void apply(const std::shared_ptr<const Cut>& cut) { pending.push_back(cut); }

  void flush(UM_context* child) {
    apply_cuts(pending, child);
    if (origins != nullptr) {
      std::map<const Cut*, int64_t> applied;
      for (const auto& cut : pending) {
        int64_t& count = applied[cut.get()];
        if (count == 0) origins->owners.push_back(cut);
        append_rows(*origins, cut.get(), count, 1);
        count += 1;
      }
    }
    pending.clear();
  }
};

// Bounds that only tighten the child's.
void apply_bound_tightenings(const std::vector<BoundTightening>& list, UM_context* child) {
  for (const BoundTightening& t : list) {
    const int i = static_cast<int>(t.variable);
    if (t.lower > child->xLoBnds[i] && UM_set_var_lobnd(child, i, t.lower) != 0) {
      throw std::runtime_error("Failed to apply a tightened bound (UM_set_var_lobnd)");
    }
    if (t.upper < child->xUpBnds[i] && UM_set_var_upbnd(child, i, t.upper) != 0) {
      throw std::runtime_error("Failed to apply a tightened bound (UM_set_var_upbnd)");
    }
  }
}

}  // namespace

UcPtr build_context(UlmoraTask::DynamicData& data, BuildContextOptionalParameters parameters) {
  UlmoraTask& task = *data.task;
  MachineGlobalData& machine = data.machine();
  UM_context* user = machine.get_context();
  NodeNLPBB* node = task.get_node();
  if (node != nullptr && task.get_cutting_plane_round() == -2) {
    throw std::runtime_error("'build_context': 'parameters.cutting_plane_round' must be set");
  }
  const bool is_lp = user->pclass.isLP != 0;

  // Nearest node at or above the task's node that keeps a solved context.
  NodeNLPBB* saved = node;
  while (saved != nullptr && saved->saved_context == nullptr) saved = father_of(saved);
  UM_context* source = saved != nullptr ? saved->saved_context : user;

  UcPtr child;
  {
    // The user's context and the saved root contexts are shared by every
    // worker; their allocators and counters are not.
    std::lock_guard<std::mutex> lock(machine.get_evaluation_mutex());
    child.reset(user->layerCalls.newPutsSubproblem(user, mipPuts, &data, parameters.parent_user_data,
                                                   kNodeSubproblemKind));
    if (!child) throw std::bad_alloc();
    // The solver state of an LP is not carried over: the copy's warm start
    // needs a solved engine model, which neither the user's context nor a
    // saved root has.
    const int rc = rethrow_out_of_memory(user->layerCalls.copyProblem(source, child.get(), 1, 0));
    if (rc != 0) throw std::runtime_error("Failed to copy the problem into a child context (" + std::to_string(rc) + ")");
  }

  // Decisions of the chain below the copied node, topmost first. Without a
  // saved context anywhere above, the chain starts below the root.
  RowOrigins* origins = parameters.row_origins;
  if (origins != nullptr) {
    *origins = RowOrigins{};
    if (saved != nullptr && number_of_rows(saved->saved_rows) == source->m)
      *origins = saved->saved_rows;
    else
      append_rows(*origins, source, 0, source->m);
  }
  std::vector<NodeNLPBB*> chain;
  for (NodeNLPBB* p = node; p != nullptr && p != saved; p = father_of(p)) chain.push_back(p);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!(*it)->decision) continue;
    const int32_t m = child->m;
    (*it)->decision->apply(child.get());
    if (origins != nullptr) append_rows(*origins, (*it)->decision.get(), 0, child->m - m);
  }
  CutRows cuts{origins, {}};
  const auto apply_cut = [&cuts](const std::shared_ptr<const Cut>& cut, UM_context*) { cuts.apply(cut); };

  const MachineGlobalData::TimeStampData& stamp = data.start_data();
  for (const auto& cut : stamp.lazy_constraints) apply_cut(cut, child.get());
  for (const auto& cut : stamp.global_cuts) {
    if (stamp.lazy_constraints.count(cut) == 0) apply_cut(cut, child.get());
  }
  for (const auto& cut : data.lazy_cuts) apply_cut(cut, child.get());
  if (node != nullptr) {
    const int64_t k = task.get_cutting_plane_round();
    std::vector<std::shared_ptr<const Cut>> round;
    if (k >= 0) {
      if (!node->get_cut_round(static_cast<size_t>(k), &round)) {
        throw std::logic_error(task.get_string_id() + ": cutting_plane_round " + std::to_string(k) +
                               " >= (Counter)node->cuts.size() " + std::to_string(node->number_of_cut_rounds()) +
                               ".");
      }
    } else {
      const NodeNLPBB* father = father_of(node);
      if (father != nullptr) father->get_last_cut_round(&round);
    }
    {
      for (const auto& cut : round) {
        apply_cut(cut, child.get());
        if (parameters.applied_cuts != nullptr) parameters.applied_cuts->push_back(cut);
      }
    }
  }
  cuts.flush(child.get());

  for (const NodeNLPBB* p = node; p != nullptr; p = father_of(p)) {
    // The bounds are proved for the node's whole subtree; the cuts whose
    // multipliers vanished because of them may be gone from the list.
    const size_t proved = p == node ? task.get_node_tightenings_seen() : p->number_of_bound_tightenings();
    apply_bound_tightenings(p->get_bound_tightenings(proved), child.get());
    // The task's own node may still get fixings from a later round's task.
    const size_t count = p == node ? task.get_node_fixings_seen() : p->number_of_reduced_cost_fixings();
    for (const auto& [variable, value] : p->get_reduced_cost_fixings(count)) {
      if (UM_set_var_lobnd(child.get(), static_cast<int>(variable), value) != 0) {
        throw std::runtime_error("Failed to apply reduced cost fixing (UM_set_var_lobnd)");
      }
      if (UM_set_var_upbnd(child.get(), static_cast<int>(variable), value) != 0) {
        throw std::runtime_error("Failed to apply reduced cost fixing (UM_set_var_upbnd)");
      }
    }
  }

  UM_context* c = child.get();
  const int n = user->n;
  // A model loaded through the older interface has no given bound
  // multipliers to copy; the child's solve reads them.
  if (c->lambdaInitGiven == nullptr) ulm_malloc_double(c, &c->lambdaInitGiven, static_cast<uint64_t>(n));
  if (c->xTypesOrig == nullptr) ulm_malloc_int(c, &c->xTypesOrig, static_cast<uint64_t>(n));
  for (int i = 0; i < n; ++i) c->xTypes[i] = c->xTypesOrig[i] = user->xTypes[i];
  if (!is_lp) {
    for (int i = 0; i < n; ++i) {
      if (is_binary_or_integer(user, i)) UM_set_var_feastol(c, i, user->mip_integer_tol);
    }
  }
  c->isMipRootSubproblem = 0;
  ulm_set_kind_flag(c, 1);

  const bool fresh_root = node == nullptr || (node->father == nullptr && node->saved_context == nullptr);
  if (!is_lp) {
    set_int(c, kAlgorithm, user->mip_nodealg);
  } else {
    set_int(c, kAlgorithm, user->mip_lpalg);
    // Below a fresh root the copy carries the basis of a solved node LP.
    if (!fresh_root) c->warmStart = 2;
    set_int(c, kMsEnable, 0);
  }
  set_int(c, kBarRefinement, 1);
  set_int(c, kBarMaxcrossit, is_lp ? 5 : 1);
  set_double(c, kFtol, 1e-8);
  if (user->xTypesOrig == nullptr && fresh_root) {
    set_double(c, kFtol, 1e-15);
    set_int(c, kAlgorithm, user->mip_rootalg);
    c->isMipRootSubproblem = 1;
  }
  set_int(c, kCgMaxit, 10);
  set_int(c, kOutJsoninfo, 0);
  set_int(c, kNewpoint, 0);
  set_int(c, kMipNumthreads, 1);
  set_int(c, kMsNumthreads, static_cast<int>(machine.parameters.number_of_multistart_threads));
  if (user->mip_maxtimereal > 0.0) {
    set_double(c, kMaxtimeReal, std::max(user->mip_maxtimereal - timer_wall(user, ULM_WT_MIP), 0.001));
  }
  if (user->mip_maxtimecpu > 0.0) {
    set_double(c, kMaxtimecpu, std::max(user->mip_maxtimecpu - timer_cpu(user, ULM_CT_MIP), 0.001));
  }
  if (user->mip_outsub == 1) {
    set_int(c, kOutlev, 6);
    UlmoraTask::TaskInfo& info = task.get_task_info();
    if (!info.log.is_open()) {
      const std::string path = std::string(user->outdir != nullptr ? user->outdir : "") + "udbg_mip_" +
                               std::to_string(machine.get_task_position(task)) + ".log";
      info.log.open(path, std::ios::out | std::ios::trunc);
    }
  }

  // An engine model copied from a saved context still holds the handler of
  // the task that solved it, whose data may be gone.
  if (c->as != nullptr && c->as->clpModel != nullptr && ulmClp_passInEventHandler(c->as->clpModel, nullptr) != 0)
    throwAllocError(c);
  if (is_lp && c->algorithm == opt::algorithm::Active) {
    c->lpSolveHook = mip_child_lp_hook;
    c->lpSolveHookUserData = &data;
    UM_set_newpt_callback(c, nullptr, nullptr);
  } else {
    UM_set_newpt_callback(c, mip_child_newpoint, &data);
    c->lpSolveHook = nullptr;
    c->lpSolveHookUserData = nullptr;
  }
  return child;
}

int mipPuts(const char* text, void* data) {
  auto* d = static_cast<UlmoraTask::DynamicData*>(data);
  if (d != nullptr && d->machine().get_context()->mip_outsub == 1) {
    std::ofstream& log = d->task->get_task_info().log;
    if (log.is_open()) log << text;
  }
  return 0;
}

int mip_child_newpoint(UM_context* child, const double*, const double*, void* data) {
  auto& d = *static_cast<UlmoraTask::DynamicData*>(data);
  MachineGlobalData& machine = d.machine();
  if (machine.needs_to_end() || treesearch::AbstractMachineGlobalData::terminated_by_sigint() ||
      d.routine_stop() != 0) {
    return UM_RC_USER_TERMINATION;
  }
  UM_context* user = machine.get_context();
  if (d.print_iterations && user->ms_enable == 0 && user->mip_outlevel >= 1 && user->mip_outlevel <= 3) {
    char obj[100], feas[100], opt[100];
    get_buffer(child->obj, &obj);
    get_buffer(child->absFeasError, &feas);
    get_buffer(child->run.absOptError, &opt);
    ulm_printf(user, "%5u   %12s     %12s      %12s", static_cast<unsigned>(child->stats.numIters), obj, feas, opt);
    if (user->mip_outlevel >= 2) ulm_printf(user, "  %10.3f", timer_wall(user, ULM_WT_MIP));
    ulm_printf(user, "\n");
  }
  d.work += static_cast<double>(child->pre_nnzJ) + 2.0 * child->pre_numCompCons;
  if (!d.ignore_work_budget) {
    const double budget = d.start_data().node_maximum;
    if (budget > 0.0) {
      while (d.work > budget) {
        d.work -= budget;
        machine.change_targeted_time_stamp(*d.task, 1);
      }
    }
  }
  if (user->newptCallback != nullptr) d.note_new_point_result(user->newptCallback(user, nullptr, nullptr, user->newptUserData));
  return d.routine_stop() != 0 ? UM_RC_USER_TERMINATION : 0;
}

}  // namespace ulmora
