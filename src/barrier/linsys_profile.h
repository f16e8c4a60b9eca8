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
