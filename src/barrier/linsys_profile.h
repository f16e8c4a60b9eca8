// Times and counts one form, analysis, factorisation or solve of the
// augmented or KKT system for the run report's profile (debug output only,
// as the other profile timers).
#pragma once

#include "core/context.h"
#include "core/debug_files.h"
#include "core/option_values.h"
#include "core/timers.h"

class LinsysProfile {
 public:
  LinsysProfile(UM_context* ctx, int timer, int32_t UMBarDebugState::*count)
      : ctx_(ctx->debug == opt::debug::Problem ? ctx : nullptr), timer_(timer) {
    if (ctx_ == nullptr) return;
    if (ctx_->barrierDebugFiles != nullptr) ++(ctx_->barrierDebugFiles->state.*count);
    if (ctx_->timers != nullptr) startTimer(ctx_->timers, timer_);
  }
  ~LinsysProfile() {
    if (ctx_ != nullptr && ctx_->timers != nullptr) stopTimer(ctx_->timers, timer_);
  }
  LinsysProfile(const LinsysProfile&) = delete;
  LinsysProfile& operator=(const LinsysProfile&) = delete;

 private:
  UM_context* ctx_;  // null while debug output is off
  int timer_;
};

// Times one stretch of interior-point work into slot for the run report's
// profile, less whatever the listed timers (evaluations, products, the
// linear systems, the other stretches) took inside it, so that no time is
// counted twice. Debug output only, as the other profile timers.
class BarrierPhase {
 public:
  BarrierPhase(UM_context* ctx, int slot)
      : timers_(ctx->debug == opt::debug::Problem ? ctx->timers : nullptr), slot_(slot) {
    if (timers_ == nullptr) return;
    nested_ = listedSum(timers_);
    start_ = ulm_wall_now();
  }
  ~BarrierPhase() {
    if (timers_ == nullptr) return;
    const double own = ulm_mark_difference(ulm_wall_now(), start_) - (listedSum(timers_) - nested_);
    if (own > 0.0) timers_->wallTotal[slot_] += static_cast<float>(own);
  }
  BarrierPhase(const BarrierPhase&) = delete;
  BarrierPhase& operator=(const BarrierPhase&) = delete;

 private:
  static double listedSum(const UMTimerSet* t) {
    static const int kListed[] = {ULM_WT_EVAL_FC,     ULM_WT_EVAL_GA,         ULM_WT_EVAL_H,
                                  ULM_WT_INTERNAL_EVAL, ULM_WT_NORMAL_STEP,   ULM_WT_TANGENTIAL_STEP,
                                  ULM_WT_LSQ_MULTIPLIERS, ULM_WT_AV,          ULM_WT_ATV,
                                  ULM_WT_ATA_PRODUCT, ULM_WT_HV,              ULM_WT_AUG_FORM,
                                  ULM_WT_AUG_ANALYSIS, ULM_WT_AUG_FACTOR,     ULM_WT_AUG_SOLVE,
                                  ULM_WT_KKT_FORM,    ULM_WT_KKT_ANALYSIS,    ULM_WT_KKT_FACTOR,
                                  ULM_WT_KKT_SOLVE,   ULM_WT_BAR_SETUP,       ULM_WT_BAR_DIRECT_STEP,
                                  ULM_WT_BAR_LINE_SEARCH, ULM_WT_BAR_ITERATION};
    double sum = 0.0;
    for (const int k : kListed) sum += t->wallTotal[k];
    return sum;
  }

  UMTimerSet* timers_;  // null while debug output is off
  int slot_;
  UMTimeMark start_{};
  double nested_ = 0.0;  // listed timers' total at the start
};
