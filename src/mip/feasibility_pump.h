// The feasibility pump of the mixed-integer search: alternates a solve with
// every integer variable fixed at a rounded point and a continuous solve
// that finds the relaxation point nearest to that rounded point, until the
// fixed solve is feasible or the rounded points cycle.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/context.h"
#include "eval/eval_layer.h"
#include "mip/build_context.h"
#include "mip/ulmora_task.h"

namespace ulmora {

class FeasibilityPumpTask : public UlmoraTask {
 public:
  // A pump from point (n values of the user's problem; may be null) at node
  // (empty when a repair starts it); index goes to the UlmoraTask part.
  FeasibilityPumpTask(const UlmoraTask& parent, std::shared_ptr<treesearch::AbstractNode> node, int64_t index,
                      const double* point);
  ~FeasibilityPumpTask() override = default;

  int64_t get_targeted_time_stamp() const override { return 2; }
  std::vector<double> get_priority() const override;
  std::string get_string_id() const override;
  std::string get_extra_info(const treesearch::TaskDynamicData& data) const override;
  void run() override;

  // The user's model with every integer and binary variable fixed at
  // rounded, relaxed to continuous and started from relaxation_point.
  UcPtr build_fixed_context(DynamicData& data, const std::vector<double>& rounded) const;
  // The continuous relaxation whose objective is the distance to rounded;
  // fills record, which the child keeps as its parentUserData and which
  // must outlive every solve of the child.
  UcPtr build_continuous_context(DynamicData& data, const std::vector<double>& rounded,
                                 EvalWrapperType& record) const;

  // Moves at most one integer or binary entry of point one unit toward the
  // distance child's value: a binary candidate before any integer one, then
  // the largest distance, ties to the lowest index.
  void flip(const UM_context* distance, std::vector<double>& point) const;
  // Whether point equals a visited point on every integer and binary entry.
  bool is_cycling(const std::vector<std::vector<double>>& visited, const std::vector<double>& point) const;
  // Perturbs point: every movable entry that differs from the distance
  // child's value draws one output r of generator and moves one unit toward
  // that value when max(r / 2^64 - 0.3, 0) + |difference| > 0.5.
  void generate_new_integral_point(const UM_context* distance, std::mt19937_64& generator,
                                   std::vector<double>& point) const;

  std::string string_id;                       // parent's id + "_feaspump"
  int64_t maximum_number_of_iterations = 100;  // iteration limit of a run
  std::vector<double> relaxation_point;        // the point to pump from, n values or empty
  int64_t number_of_iterations = 0;            // iterations started by the run
};

// Text of the std::runtime_error thrown when the model call named call fails
// while a sub-problem is built: j the integer variable being linked, rc the
// call's return code (both unused in the short form of the fixed child).
std::string feasibility_pump_failure_text(const std::string& call, long j, int rc);

}  // namespace ulmora
