// A model-API context for tests that look inside it: its messages land in
// `out`, and it starts with the given numbers of variables, constraints
// and residuals.
#pragma once

#include <gtest/gtest.h>

#include "core/context.h"
#include "support/capture.h"
#include "ulmora.h"

struct InternalModel {
  UM_context* ctx = nullptr;
  PrintCapture out;

  InternalModel(int nV, int nC, int nR = 0) {
    EXPECT_EQ(UM_new(&ctx), 0);
    out.attach(ctx);
    if (nV > 0) {
      EXPECT_EQ(UM_add_vars(ctx, nV, nullptr), 0);
    }
    if (nC > 0) {
      EXPECT_EQ(UM_add_cons(ctx, nC, nullptr), 0);
    }
    if (nR > 0) {
      EXPECT_EQ(UM_add_rsds(ctx, nR, nullptr), 0);
    }
  }
  ~InternalModel() { EXPECT_EQ(UM_free(&ctx), 0); }
  InternalModel(const InternalModel&) = delete;
  InternalModel& operator=(const InternalModel&) = delete;
};
