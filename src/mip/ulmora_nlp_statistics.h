// Work of the continuous and LP sub-solves of a mixed-integer search.
#pragma once

#include <cstdint>

#include "core/context.h"

namespace ulmora {

class UlmoraNlpStatistics {
 public:
  UlmoraNlpStatistics() = default;
  // The last solve of ctx (a child context); throws std::runtime_error when a
  // getter fails.
  explicit UlmoraNlpStatistics(UM_context* ctx);

  UlmoraNlpStatistics& operator+=(const UlmoraNlpStatistics& other);
  // Writes the totals into the user's context.
  void write(UM_context* ctx) const;

  int64_t number_of_nlp_solves = 0;
  int64_t number_of_iterations = 0;
  int64_t number_of_lp_solves = 0;
  int64_t number_of_lp_iterations = 0;
  double real_time = 0.0;  // seconds
  int64_t number_of_fc_evals = 0;
  double fc_time = 0.0;
  int64_t number_of_ga_evals = 0;
  double ga_time = 0.0;
  int64_t number_of_h_evals = 0;
  double h_time = 0.0;
  int64_t number_of_hv_evals = 0;
};

}  // namespace ulmora
