#include "mip/mpec_task.h"

#include "core/alloc.h"
#include "core/option_values.h"
#include "mip/build_context.h"
#include "mip/heuristic_schedule.h"
#include "mip/solution.h"
#include "mip/utils.h"
#include "ulmora.h"

namespace ulmora {

namespace {

constexpr int kAlgorithmId = 1003;
constexpr int kMipIntvarStrategyId = 2030;
constexpr int kMipHeuristicMpecId = 2041;

}  // namespace

MpecTask::MpecTask(const UlmoraTask& parent, std::shared_ptr<treesearch::AbstractNode> node_in, int64_t index,
                   UM_context* relaxation)
    : UlmoraTask(parent, std::move(node_in), index),
      string_id(parent.get_string_id() + "_mpec"),
      initial_point(relaxation->x, relaxation->x + relaxation->n) {}

std::vector<double> MpecTask::get_priority() const {
  return {static_cast<double>(get_task_info().restart_id), -1.0};
}

std::string MpecTask::get_extra_info(const treesearch::TaskDynamicData& data) const {
  return heuristic_extra_info(*this, data, "MPEC");
}

void MpecTask::run() {
  auto& d = static_cast<DynamicData&>(machine.get_task_dynamic_data(*this));
  UM_context* user = get_global_data().get_context();
  UcPtr child;
  const int rc = solve_child_with_lazy_rows(user, d, child, [&](UM_context* c) {
    c->warmStart = 1;
    rethrow_out_of_memory(UM_set_var_primal_init_values_all(c, initial_point.data()));
    // Without saved types the front end keeps the binaries it reformulates.
    if (c->xTypesOrig != nullptr) ulm_free_int(&c->xTypesOrig);
    UM_set_int_param(c, kMipIntvarStrategyId, opt::mip_intvar_strategy::Mpec);
    UM_set_int_param(c, kAlgorithmId, opt::algorithm::Direct);
    // Where the front end cannot reformulate (a least-squares model), the
    // child is searched as a mixed-integer model: it must not start this
    // heuristic again, or each child would spawn the next without end.
    UM_set_int_param(c, kMipHeuristicMpecId, opt::mip_heuristic_mpec::Off);
  });
  if (is_feasible(rc)) {
    auto s = std::make_shared<Solution>(get_global_data(), child.get(), "MPEC");
    if (s->feasible) d.solutions.push_back(std::move(s));
  }
  finish_heuristic_task(*this, d, MachineGlobalData::Mpec);
  free_child(child);
}

}  // namespace ulmora
