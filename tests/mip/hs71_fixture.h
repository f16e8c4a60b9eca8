// HS71 (Hock & Schittkowski 1981, problem 71; f* = 17.0140173) solved once
// as a continuous model: a user context with loaded arrays on which the
// mixed-integer helpers and solutions are tried.
#pragma once

#include <gtest/gtest.h>

#include "core/alloc.h"
#include "core/context.h"
#include "mip/machine_global_data.h"
#include "models/model_table.h"
#include "support/capture.h"
#include "ulmora.h"

struct Hs71Fixture {
  models::Model md = models::findModel("HS71");
  models::CallbackData data;
  UM_context* ctx = nullptr;
  PrintCapture out;
  int solve_rc = -1;

  Hs71Fixture() {
    EXPECT_EQ(UM_new(&ctx), 0);
    EXPECT_EQ(UM_set_puts_callback(ctx, &PrintCapture::callback, &out), 0);
    EXPECT_EQ(models::buildModel(ctx, md, false, &data), 0);
    solve_rc = UM_solve(ctx);
    // Arrays that only a mixed-integer solve makes.
    if (ctx->mipIncumbentX == nullptr) ulm_malloc_double(ctx, &ctx->mipIncumbentX, static_cast<uint64_t>(ctx->n));
    if (ctx->xTypesOrig == nullptr) ulm_malloc_int(ctx, &ctx->xTypesOrig, static_cast<uint64_t>(ctx->n));
  }
  ~Hs71Fixture() { EXPECT_EQ(UM_free(&ctx), 0); }
  Hs71Fixture(const Hs71Fixture&) = delete;
  Hs71Fixture& operator=(const Hs71Fixture&) = delete;

  ulmora::MachineGlobalData::Parameters parameters(int64_t threads = 1, int64_t quota = 1) const {
    ulmora::MachineGlobalData::Parameters p;
    p.maximum_number_of_tasks_per_time_stamp = quota;
    p.number_of_threads = threads;
    return p;
  }
};

// The search machine without the progress print of the base machine.
class QuietMachine : public ulmora::MachineGlobalData {
 public:
  using MachineGlobalData::MachineGlobalData;
  void time_stamp_change_callback() override {}
};
