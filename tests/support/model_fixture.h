// A model-API context for one test: made by UM_new, freed by UM_free when
// the fixture goes out of scope (also after a failed ASSERT), its messages
// collected in `out`. It starts with nV variables, nC constraints and nR
// residuals; `out` holds only what comes after that.
#pragma once

#include <gtest/gtest.h>

#include "support/capture.h"
#include "ulmora.h"

struct ModelFixture {
  UM_context* ctx = nullptr;
  PrintCapture out;

  explicit ModelFixture(int nV = 0, int nC = 0, int nR = 0) {
    EXPECT_EQ(UM_new(&ctx), 0);
    EXPECT_EQ(UM_set_puts_callback(ctx, &PrintCapture::callback, &out), 0);
    if (nV > 0) {
      EXPECT_EQ(UM_add_vars(ctx, nV, nullptr), 0);
    }
    if (nC > 0) {
      EXPECT_EQ(UM_add_cons(ctx, nC, nullptr), 0);
    }
    if (nR > 0) {
      EXPECT_EQ(UM_add_rsds(ctx, nR, nullptr), 0);
    }
    out.text.clear();
  }
  ~ModelFixture() { EXPECT_EQ(UM_free(&ctx), 0); }
  ModelFixture(const ModelFixture&) = delete;
  ModelFixture& operator=(const ModelFixture&) = delete;

  operator UM_context*() const { return ctx; }

  // One more constraint with bounds [lo, up]; returns its index.
  int addCon(double lo, double up) {
    int i = -1;
    EXPECT_EQ(UM_add_con(ctx, &i), 0);
    EXPECT_EQ(UM_set_con_lobnd(ctx, i, lo), 0);
    EXPECT_EQ(UM_set_con_upbnd(ctx, i, up), 0);
    return i;
  }
};
