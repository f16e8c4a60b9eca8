// Every way of creating a context hands the lower layers all their calls up:
// a missing one would only fail deep inside a later solve.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "api/context_lifecycle.h"
#include "core/context.h"
#include "ulmora.h"

namespace {

void expectAllLayerCalls(const UM_context* ctx) {
  const UmLayerCalls& calls = ctx->layerCalls;
  const std::pair<const char*, bool> set[] = {
      {"lookupOptionId", calls.lookupOptionId != nullptr},
      {"modelFacts", calls.modelFacts != nullptr},
      {"checkTimeLimitTuner", calls.checkTimeLimitTuner != nullptr},
      {"checkTimeLimitMS", calls.checkTimeLimitMS != nullptr},
      {"checkTimeLimitMA", calls.checkTimeLimitMA != nullptr},
      {"kitFacts", calls.kitFacts != nullptr},
      {"buildOlderModel", calls.buildOlderModel != nullptr},
      {"ncvxqpRelaxation", calls.ncvxqpRelaxation != nullptr},
  };
  for (const auto& entry : set) {
    SCOPED_TRACE(entry.first);
    EXPECT_TRUE(entry.second);
  }
}

}  // namespace

TEST(ContextLifecycle, EveryCreatorFillsTheLayerCalls) {
  struct Case {
    std::string name;
    UM_context* ctx;
  };
  int rc = -1;
  Case cases[] = {
      {"ULM_new", ULM_new()},
      {"ulm_new_basic", ulm_new_basic(nullptr, nullptr, &rc)},
      {"ULM_new_puts_subproblem", ULM_new_puts_subproblem(nullptr, nullptr, 2)},
  };
  EXPECT_EQ(rc, 0);
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.ctx, nullptr);
    expectAllLayerCalls(c.ctx);
    // The record belongs to the context, not to one solve: the per-solve
    // reset keeps it.
    ulm_zero_all_but_params(c.ctx);
    expectAllLayerCalls(c.ctx);
    EXPECT_EQ(ULM_free(&c.ctx), 0);
    EXPECT_EQ(c.ctx, nullptr);
  }
}
