/*
 * Solves a child of the user's model with the mixed-integer SQP method and adds its incumbent to
 * the task's solutions if it proves feasible. The constructor copies the start point, so run no
 * longer needs the context it came from. run hands the set-up and a judge of the result to
 * solve_child_with_lazy_rows, reads the child afterwards and frees it last.
 */
#include "mip/misqp_task.h"

#include "core/option_values.h"
#include "mip/build_context.h"
#include "mip/heuristic_schedule.h"
#include "mip/solution.h"
#include "mip/utils.h"
#include "ulmora.h"

namespace ulmora {

namespace {

constexpr int kMipMethodId = 2001;
constexpr int kMipHeuristicMisqpId = 2049;

}  // namespace

MisqpTask::MisqpTask(const UlmoraTask& parent, std::shared_ptr<treesearch::AbstractNode> node_in, int64_t index,
                     UM_context* context)
    : UlmoraTask(parent, std::move(node_in), index), string_id(parent.get_string_id() + "_misqp") {
  if (context != nullptr) initial_point.assign(context->x, context->x + context->n);
}

std::string MisqpTask::get_extra_info(const treesearch::TaskDynamicData& data) const {
  return heuristic_extra_info(*this, data, "MISQP");
}

void MisqpTask::run() {
  auto& d = static_cast<DynamicData&>(machine.get_task_dynamic_data(*this));
  UM_context* user = get_global_data().get_context();
  UcPtr child;
  solve_child_with_lazy_rows(
      user, d, child,
      [&](UM_context* c) {
        c->warmStart = 1;
        // With an empty initial_point the child keeps the start it was built with.
        if (!initial_point.empty()) rethrow_out_of_memory(UM_set_var_primal_init_values_all(c, initial_point.data()));
        UM_set_int_param(c, kMipMethodId, opt::mip_method::Misqp);
        // The nested solve starts no MISQP heuristic of its own.
        UM_set_int_param(c, kMipHeuristicMisqpId, opt::mip_heuristic_misqp::Off);
      },
      // The child ends with a mixed-integer code, which the relaxation
      // predicates do not know: judge it by its incumbent.
      [](UM_context* c, int) { return c->mipResult.incumbentExists != 0 ? 0 : UM_RC_INFEASIBLE; });
  if (child->mipResult.incumbentExists != 0) {
    auto s = std::make_shared<Solution>(get_global_data(), child.get(), "MISQ");
    // An incumbent of the child counts only if Solution finds it feasible as well.
    if (s->feasible) d.solutions.push_back(std::move(s));
  }
  finish_heuristic_task(*this, d, MachineGlobalData::Misqp);
  free_child(child);
}

}  // namespace ulmora
