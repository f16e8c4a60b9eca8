/*
 * Runs a dive from a node as a sub-search. The constructor copies the points it needs, and run
 * describes the search through callbacks in a SubMipSearch that run_sub_mip carries out: one puts
 * the guide into the child, one supplies the start point and one sets the options. The callbacks
 * capture the task and locals of run by reference, so they must not be used after run returns.
 */
#include "mip/diving_task.h"

#include <algorithm>

#include "core/alloc.h"
#include "core/option_values.h"
#include "mip/sub_mip_frame.h"
#include "mip/utils.h"
#include "ulmora.h"

namespace ulmora {

namespace {

// The kinds are the numbers of the diving branching rules, which lets set_diving_options pass kind
// on unchanged.
const char* diving_tag(int kind) {
  switch (kind) {
    case 4: return "FDIV";
    case 5: return "VDIV";
    case 6: return "CDIV";
    case 7: return "GDIV";
    case 8: return "LDIV";
    default: return "";
  }
}

}  // namespace

// Both points are copied into arrays the task owns, so a later change to C's x or to the guide
// does not reach the dive.
DivingTask::DivingTask(const UlmoraTask& parent, const std::shared_ptr<treesearch::AbstractNode>& node_in, long index,
                       UM_context* C, int kind_in, const double* guide)
    : UlmoraTask(parent, node_in, index),
      tag(diving_tag(kind_in)),
      start_point(ulmora::copy(C, C->x)),
      guide_point(ulmora::copy(C, guide)),
      kind(kind_in) {}

std::vector<double> DivingTask::get_priority() const { return sub_mip_priority(*this); }

// The round and the tag keep apart the ids of dives that start from the same node in different
// rounds or with different kinds.
std::string DivingTask::get_string_id() const {
  return std::to_string(get_task_info().root_id) + "_" + std::to_string(get_task_info().restart_id) + "_" +
         get_abstract_node()->get_string_id() + "_" + std::to_string(cutting_plane_round) + "_" + tag;
}

std::string DivingTask::get_extra_info(const treesearch::TaskDynamicData& data) const {
  return heuristic_extra_info(*this, data, tag);
}

// Turning off the heuristics, diving among them, also keeps a dive from starting further dives
// inside itself.
void set_diving_options(const UM_context* user, UM_context* child, int kind) {
  UM_set_int_param(child, kOptMipMaxnodes, 10000);
  UM_set_int_param(child, kOptMipRestart, opt::mip_restart::Off);
  UM_set_int_param(child, kOptMipClique, opt::mip_clique::None);
  UM_set_int_param(child, kOptMipKnapsack, opt::mip_knapsack::None);
  UM_set_int_param(child, kOptMipMir, opt::mip_mir::None);
  UM_set_int_param(child, kOptMipZerohalf, opt::mip_zerohalf::None);
  UM_set_int_param(child, kOptMipGomory, opt::mip_gomory::None);
  UM_set_int_param(child, kOptMipHeuristicFeaspump, opt::mip_heuristic_feaspump::Off);
  UM_set_int_param(child, kOptMipHeuristicMpec, opt::mip_heuristic_mpec::Off);
  UM_set_int_param(child, kOptMipHeuristicMisqp, opt::mip_heuristic_misqp::Off);
  UM_set_int_param(child, kOptMipHeuristicLns, 0);
  UM_set_int_param(child, kOptMipHeuristicDiving, 0);
  UM_set_int_param(child, kOptMipRounding, opt::mip_rounding::NlpAlways);
  UM_set_int_param(child, kOptMipBranchrule, kind);
  UM_set_int_param(child, kOptMipSelectrule, opt::mip_selectrule::DepthFirst);
  // Never back above the deepest node processed.
  UM_set_int_param(child, kOptMipTerminate, 2);
  // The child's root is a node problem of the user's search, hence the user's node algorithm.
  UM_set_int_param(child, kOptMipRootalg, user->mip_nodealg);
}

void set_diving_guide(UM_context* child, const double* guide) {
  if (child->divingGuides != nullptr) {
    for (int32_t i = 0; i < child->numDivingGuides; ++i) ulm_free_double(&child->divingGuides[i]);
    ulm_free_any(&child->divingGuides);
  }
  // The count stays 0 while the arrays are built and becomes 1 after the copy, so it never covers
  // an unfilled entry.
  child->numDivingGuides = 0;
  // The child's own allocator: the child frees the list with itself.
  void* list = nullptr;
  ulm_malloc(child, &list, sizeof(double*));
  child->divingGuides = static_cast<double**>(list);
  child->divingGuides[0] = nullptr;
  ulm_malloc_double(child, &child->divingGuides[0], static_cast<uint64_t>(child->n));
  std::copy(guide, guide + child->n, child->divingGuides[0]);
  child->numDivingGuides = 1;
}

void DivingTask::run() {
  const UM_context* user = get_global_data().get_context();
  SubMipSearch search;
  search.tag = tag;
  search.cutoff_message = "Failed to set cutoff in Diving.";
  // Relies on the diving statistics being consecutive in the order of the kinds: kind 4 maps to
  // FractionalDiving itself, kind 7 to the third entry after it.
  search.statistic = static_cast<MachineGlobalData::Heuristic>(MachineGlobalData::FractionalDiving + (kind - 4));
  search.best_every_pass = true;
  search.neighbourhood = [&](UM_context* child) {
    if ((kind == 7 || kind == 8) && guide_point) set_diving_guide(child, guide_point.get());
  };
  search.initial_point = [&]() -> const double* { return start_point.get(); };
  search.options = [&](UM_context* child) { set_diving_options(user, child, kind); };
  run_sub_mip(*this, search);
}

}  // namespace ulmora
