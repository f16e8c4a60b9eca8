/*
 * Counts the work of continuous and LP sub-solves and reports the sum as the run's totals. The
 * constructor reads one solved child context, operator+= adds such records together, and write
 * stores the sum in the user's context. Times pass through the contexts' wall-clock timers, the
 * counts through getters, statistics fields and the run totals. A child must be read after its
 * solve and before it is solved again.
 */
#include "mip/ulmora_nlp_statistics.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "core/option_values.h"
#include "core/run_totals.h"
#include "core/timers.h"
#include "ulmora.h"

namespace ulmora {

namespace {

void check(int rc, const char* getter) {
  if (rc != 0) {
    char code[32];
    std::snprintf(code, sizeof(code), "%d", rc);
    throw std::runtime_error(std::string("Error in UlmoraNlpStatistics; function: '") + getter +
                             "'; ulmora_return_code: '" + code + "'.'");
  }
}

double timer_seconds(const UM_context* ctx, int timer) {
  return static_cast<double>(ctx->timers->wallTotal[timer]);
}

}  // namespace

UlmoraNlpStatistics::UlmoraNlpStatistics(UM_context* ctx) {
  // The node timer is preferred. When it holds nothing positive, the solve time of the context is
  // used; the negated test also catches a NaN.
  real_time = timer_seconds(ctx, ULM_WT_MIP_NODES);
  if (!(real_time > 0.0)) {
    check(UM_get_solve_time_real(ctx, &real_time), "UM_get_solve_time_real");
  }
  // Each record counts exactly one solve, as LP or as NLP. An LP solved by another algorithm than
  // Active goes to the NLP side, iterations included.
  if (ctx->pclass.isLP == 1 && ctx->eff.algorithm == opt::algorithm::Active) {
    number_of_lp_iterations = ctx->stats.numLPIters;
    number_of_lp_solves = 1;
  } else {
    int iterations = 0;
    UM_get_number_iters(ctx, &iterations);
    number_of_iterations = iterations;
    number_of_nlp_solves = 1;
  }
  // One variable serves all four getters, so each value must be stored before the next call
  // overwrites it.
  int count = 0;
  check(UM_get_number_FC_evals(ctx, &count), "UM_get_number_FC_evals");
  number_of_fc_evals = count;
  fc_time = timer_seconds(ctx, ULM_WT_EVAL_FC);
  check(UM_get_number_GA_evals(ctx, &count), "UM_get_number_GA_evals");
  number_of_ga_evals = count;
  ga_time = timer_seconds(ctx, ULM_WT_EVAL_GA);
  check(UM_get_number_H_evals(ctx, &count), "UM_get_number_H_evals");
  number_of_h_evals = count;
  h_time = timer_seconds(ctx, ULM_WT_EVAL_H);
  check(UM_get_number_HV_evals(ctx, &count), "UM_get_number_HV_evals");
  number_of_hv_evals = count;
}

// A default-constructed object is the neutral start of a sum. Adding an LP solve of 40 iterations
// raises the LP counters by 1 and 40 and leaves the NLP solves and iterations as they were.
UlmoraNlpStatistics& UlmoraNlpStatistics::operator+=(const UlmoraNlpStatistics& other) {
  number_of_nlp_solves += other.number_of_nlp_solves;
  number_of_iterations += other.number_of_iterations;
  number_of_lp_solves += other.number_of_lp_solves;
  number_of_lp_iterations += other.number_of_lp_iterations;
  real_time += other.real_time;
  number_of_fc_evals += other.number_of_fc_evals;
  fc_time += other.fc_time;
  number_of_ga_evals += other.number_of_ga_evals;
  ga_time += other.ga_time;
  number_of_h_evals += other.number_of_h_evals;
  h_time += other.h_time;
  number_of_hv_evals += other.number_of_hv_evals;
  return *this;
}

void UlmoraNlpStatistics::write(UM_context* ctx) const {
  UmRunTotals counts;
  counts.mipNumSolves = static_cast<int32_t>(number_of_nlp_solves);
  counts.numIters = static_cast<int32_t>(number_of_iterations);
  counts.numLPSubproblems = static_cast<int32_t>(number_of_lp_solves);
  counts.numLPIters = static_cast<int32_t>(number_of_lp_iterations);
  // This is the sum of the solve times of the records added, not the time the search took from
  // start to end.
  ctx->timers->wallTotal[ULM_WT_MIP_NODES] = static_cast<float>(real_time);
  counts.numFCevals = static_cast<int32_t>(number_of_fc_evals);
  ctx->timers->wallTotal[ULM_WT_EVAL_FC] = static_cast<float>(fc_time);
  counts.numGAevals = static_cast<int32_t>(number_of_ga_evals);
  ctx->timers->wallTotal[ULM_WT_EVAL_GA] = static_cast<float>(ga_time);
  counts.numHevals = static_cast<int32_t>(number_of_h_evals);
  ctx->timers->wallTotal[ULM_WT_EVAL_H] = static_cast<float>(h_time);
  counts.numHVevals = static_cast<int32_t>(number_of_hv_evals);
  // The minor-iteration total carries the number of evaluations of the four kinds: 10, 8, 3 and 2
  // give 23.
  counts.numMinorIters = static_cast<int32_t>(number_of_fc_evals + number_of_ga_evals + number_of_h_evals +
                                              number_of_hv_evals);
  ulm_store_run_totals(ctx, counts);
  // Hessian-vector products are counted but have no time of their own in this class, so three
  // times make up the total.
  ctx->timers->wallTotal[ULM_WT_EVAL_ALL] = static_cast<float>(fc_time + ga_time + h_time);
}

}  // namespace ulmora
