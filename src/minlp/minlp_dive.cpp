/*
 * Looks for an integer-feasible point by a restricted mixed-integer solve on a copy of a node's
 * subproblem, and decides which nodes of such a solve skip their relaxation. NODEdivingHeuristic
 * copies the problem and options, overrides the options through restrictDive, installs the
 * relaxation point as guide and start, solves, and maps a usable result back to model size. The
 * termination value set there is what makes NODEnoRelax active, and NODEinitNoRelax then strips
 * the skipped nodes of their instance references.
 */
#include "minlp/minlp_dive.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/alloc.h"
#include "core/fatal.h"
#include "core/owner.h"
#include "core/print.h"
#include "core/timers.h"
#include "options/option_copy.h"
#include "eval/eval_layer.h"
#include "minlp/minlp_node.h"
#include "minlp/minlp_node_pools.h"
#include "minlp/minlp_record.h"
#include "ulmora.h"

namespace {

// mip_terminate's third value, which lets a node be branched unsolved.
constexpr int32_t kTerminateAfterFirstEvent = 2;
// Must equal MINLP_BRANCHRULE_GUIDE, which the branching code tests for the three-way split.
constexpr int32_t kBranchRuleGuide = 4;

bool isIntegerType(int32_t t) { return t == 1 || t == 2; }

void restrictDive(const UM_context* ctx, UM_context* dive) {
  ulmStoreIntOption(dive, ULM_ROW_mip_terminate, kTerminateAfterFirstEvent);
  ulmStoreIntOption(dive, ULM_ROW_mip_maxnodes, 0);
  ulmStoreIntOption(dive, ULM_ROW_mip_selectrule, opt::mip_selectrule::DepthFirst);
  ulmStoreIntOption(dive, ULM_ROW_mip_branchrule, kBranchRuleGuide);
  ulmStoreIntOption(dive, ULM_ROW_mip_mir, opt::mip_mir::None);
  ulmStoreIntOption(dive, ULM_ROW_mip_knapsack, opt::mip_knapsack::None);
  ulmStoreIntOption(dive, ULM_ROW_mip_rounding, opt::mip_rounding::None);
  ulmStoreIntOption(dive, ULM_ROW_mip_heuristic_feaspump, opt::mip_heuristic_feaspump::Off);
  ulmStoreIntOption(dive, ULM_ROW_mip_heuristic_mpec, opt::mip_heuristic_mpec::Off);
  // Keeps the dive from starting dives of its own.
  ulmStoreIntOption(dive, ULM_ROW_mip_heuristic_diving, 0);
  // Passed on from the outer context because NODEnoRelax reads it to decide how often a relaxation
  // is solved.
  ulmStoreIntOption(dive, ULM_ROW_mip_heuristic_strategy, ctx->mip_heuristic_strategy);
  ulmStoreIntOption(dive, ULM_ROW_mip_rootalg, opt::mip_rootalg::Active);
  ulmStoreIntOption(dive, ULM_ROW_mip_nodealg, opt::mip_nodealg::Active);
}

// The dive ended with a usable point: optimal, a solution within the
// 100s feasible codes, or a node limit reached with an incumbent.
bool usable(int status) {
  return status == 0 || (status >= 100 && status <= 109) || status == UM_RC_MIP_NODE_LIMIT_FEAS;
}

}  // namespace

// Works on a child context, so the node's own instance keeps its options and variable types. A
// return of 0 covers both a dive that could not start and one without a usable point; failed
// allocations go to throwAllocError instead.
int NODEdivingHeuristic(MinlpType* rec, MinlpNodeType* node, double* x, double* lambda, double* obj, double* c,
                        double* absFeas, double* relFeas, double* absOpt, double* relOpt, float* evalTime) {
  UM_context* ctx = rec->context;
  ulm_printf(ctx, "Ulmora running diving heuristic\n");
  EvalWrapperType* ew = node->evalWrapper;
  UM_context* instance = node->uc;
  // Nodes prepared by NODEinitNoRelax have neither instance nor wrapper, so no dive starts from
  // them.
  if (instance == nullptr || ew == nullptr || ctx->layerCalls.newPutsSubproblem == nullptr) return 0;
  UmChildContext dive(ctx->layerCalls.newPutsSubproblem(ctx, nullptr, ew, ew, 1));
  if (dive == nullptr) throwAllocError(ctx);
  if (ctx->layerCalls.copyProblem(instance, dive.get(), 1, 0) != 0) throwAllocError(ctx);
  copyNondefaultOptions(instance, dive.get());
  copyNondefaultParallelOptions(instance, dive.get());
  for (int j = 0; j < ctx->n && j < dive->n; ++j)
    if (isIntegerType(ctx->xTypes[j])) UM_set_var_type(dive.get(), j, ctx->xTypes[j]);
  // Has to follow both option copies, which could otherwise overwrite the restrictions.
  restrictDive(ctx, dive.get());

  // The node's relaxation point guides the dive and starts it.
  const int subN = dive->n;
  int status = 0;
  double relaxObj = 0.0;
  UM_get_solution(instance, &status, &relaxObj, node->x, node->y);
  void* list = nullptr;
  ulm_malloc_sized(ctx, &list, 1, sizeof(double*));
  dive->divingGuides = static_cast<double**>(list);
  dive->divingGuides[0] = nullptr;
  ulm_malloc_double(ctx, &dive->divingGuides[0], static_cast<uint64_t>(subN));
  dive->numDivingGuides = 1;
  // The guide is a separate copy with one entry per subproblem variable, and it serves as the
  // starting point too.
  std::memcpy(dive->divingGuides[0], node->x, static_cast<size_t>(subN) * sizeof(double));
  UM_set_var_primal_init_values_all(dive.get(), dive->divingGuides[0]);

  status = UM_solve(dive.get());
  // Released before the status is examined, so that no exit below leaks the guide; the array goes
  // before the list that holds its pointer.
  ulm_free_double(&dive->divingGuides[0]);
  ulm_free_any(&dive->divingGuides);
  dive->numDivingGuides = 0;
  // Out of memory inside the dive is out of memory for the whole solve.
  if (status == UM_RC_OUT_OF_MEMORY) throwAllocError(ctx);
  int diveStatus = 0;
  UM_get_solution(dive.get(), &diveStatus, obj, node->x, node->y);
  if (!usable(status)) return 0;

  *absFeas = ULM_get_abs_feas_error(dive.get());
  *relFeas = ULM_get_rel_feas_error(dive.get());
  *absOpt = ULM_get_abs_opt_error(dive.get());
  *relOpt = ULM_get_rel_opt_error(dive.get());
  *evalTime = dive->timers != nullptr ? dive->timers->wallTotal[ULM_WT_EVAL_ALL] : 0.0f;
  const int appN = ew->appN, appM = ew->appM;
  std::memcpy(x, node->x, static_cast<size_t>(appN) * sizeof(double));
  if (ew->isAppProblem == 1) {
    if (lambda != nullptr) {
      std::memcpy(lambda, node->y, static_cast<size_t>(appM) * sizeof(double));
      // Variable multipliers follow all subM rows in the subproblem but only appM rows in the
      // caller's array. With appM = 2, subM = 5 and appN = 3, entries 5 to 7 of y land in entries
      // 2 to 4 of lambda.
      std::memcpy(lambda + appM, node->y + ew->subM, static_cast<size_t>(appN) * sizeof(double));
    }
    if (node->c != nullptr && c != nullptr) {
      // The values are fetched into the node's buffer first, because the subproblem can have more
      // rows than the caller's c holds.
      UM_get_con_values_all(dive.get(), node->c);
      std::memcpy(c, node->c, static_cast<size_t>(appM) * sizeof(double));
    }
  }
  return 1;
}

// The first open integer variable settles the answer, since each case of the switch returns. With
// none left open the result is 0, so the relaxation, then continuous in effect, is solved.
int NODEnoRelax(const UM_context* ctx, MinlpNodeType* node) {
  if (ctx->mip_terminate != kTerminateAfterFirstEvent) return 0;
  for (int j = 0; j < ctx->n; ++j) {
    if (!isIntegerType(ctx->xTypes[j]) || NODEisVarFullyBranched(node, j) != 0) continue;
    switch (ctx->mip_heuristic_strategy) {
      case opt::mip_heuristic_strategy::Basic:
        return 1;
      case opt::mip_heuristic_strategy::Advanced:
        // The guide value is the distance accumulated by the three-way splits. Steps of 0.3 and
        // 0.2 from a base of 0 give 0.5: this strategy still skips the relaxation, while Extensive
        // solves it.
        return NODEgetGuide(node) < 2.0 ? 1 : 0;
      case opt::mip_heuristic_strategy::Extensive:
        return NODEgetGuide(node) < 0.33 ? 1 : 0;
      default:
        // The relaxation is solved here, and children start accumulating distance from 0 again.
        NODEsetGuide(node, 0.0);
        return 0;
    }
  }
  return 0;
}

int NODEinitNoRelax(UM_context* ctx, MinlpNodeType* node, int usePools) {
  // The references go without freeing: a handed-over instance belongs to
  // the node store, and a node's own is released when it was last selected.
  node->uc = nullptr;
  node->evalWrapper = nullptr;
  node->x = nullptr;
  node->y = nullptr;
  node->c = nullptr;
  node->g = nullptr;
  node->jac = nullptr;
  node->hess = nullptr;
  node->hessVec = nullptr;
  node->appClbkX = nullptr;
  node->appClbkY = nullptr;
  // The root has no parent to size a pool from, and a pool that already exists is kept.
  if (usePools != 0 && node->parent != nullptr && NODEgetGenCutPool(node) == nullptr)
    NODEinitGenPool(ctx, node, NODEgetNumLocalCuts(node->parent));
  return 0;
}
