// Heuristic task that bisects the rounding threshold of the root's
// relaxation point in one direction: the integer variables within the
// threshold of an integer go to it, the others are rounded up (or down);
// each rounded point is judged by a solve with the integers fixed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "mip/ulmora_task.h"

namespace ulmora {

// Rounding direction; any non-zero value rounds down.
enum class Direction : int32_t { Up = 0, Down = 1 };

// The point rounded in direction with threshold t, by the bounds, types
// and mip_integer_tol of ctx.
std::vector<double> round_in_direction(const UM_context* ctx, const double* x, Direction direction, double t);

class DichotomicRoundingTask : public UlmoraTask {
 public:
  // context: the node's solved relaxation; its point is copied.
  DichotomicRoundingTask(const UlmoraTask& parent, const std::shared_ptr<treesearch::AbstractNode>& node,
                         long cutting_plane_round, UM_context* context, Direction direction);

  // Whether the task is worth creating: false only when the problem with the
  // integers fixed at context's point rounded with threshold 0 is found
  // infeasible (-200, -204, -205) by a presolve-only solve. Records nothing.
  static bool check(UlmoraTask::DynamicData& results, UM_context* context, Direction direction);

  std::vector<double> get_priority() const override;
  int64_t get_targeted_time_stamp() const override { return 2; }
  std::string get_string_id() const override;
  std::string get_extra_info(const treesearch::TaskDynamicData& data) const override;
  void run() override;

  // Solves the problem with the integers fixed at rounded; records the
  // solution and answers true when it is feasible.
  bool solve(UlmoraTask::DynamicData& results, const std::vector<double>& rounded);
  // Hands the results to the targeted stamp.
  void finish(UlmoraTask::DynamicData& results);
  const char* tag() const { return direction == Direction::Up ? "DURD" : "DDRD"; }

  std::vector<double> point;  // the relaxation point, one value per variable
  Direction direction;
};

}  // namespace ulmora
