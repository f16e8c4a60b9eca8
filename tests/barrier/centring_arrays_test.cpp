// The direct step's centring search works on arrays that a run makes only
// when its rule may search: runs with those rules still reach the optimum,
// and a new run's layout never keeps arrays of the previous run's size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "barrier/barrier_state.h"
#include "barrier_fixture.h"
#include "models/model_table.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace {

struct RuleCase {
  const char* name;
  const char* option;
  int value;
};

check::Answer solveDirect(const models::Model& md, const RuleCase& rc, int* code) {
  UM_context* ctx = nullptr;
  EXPECT_EQ(UM_new(&ctx), 0);
  models::CallbackData data;
  EXPECT_EQ(models::buildModel(ctx, md, false, &data), 0);
  EXPECT_EQ(UM_set_int_param_by_name(ctx, "outlev", 0), 0);
  EXPECT_EQ(UM_set_int_param_by_name(ctx, "algorithm", 1), 0);
  EXPECT_EQ(UM_set_int_param_by_name(ctx, rc.option, rc.value), 0);
  *code = UM_solve(ctx);
  check::Answer ans = check::readAnswer(ctx, md.n, md.m());
  EXPECT_EQ(UM_free(&ctx), 0);
  return ans;
}

}  // namespace

TEST(CentringArrays, RulesThatSearchReachTheOptimum) {
  const RuleCase rules[] = {
      {"quality rule", "bar_murule", 6},
      {"quality rule, variant", "bar_murule", 7},
      {"warm-start strategy", "strat_warm_start", 1},
      {"probing rule (no search)", "bar_murule", 3},
  };
  const char* names[] = {"HS71", "HS21", "QPSmall", "LPTransport", "HS76"};
  for (const RuleCase& rule : rules)
    for (const char* name : names) {
      SCOPED_TRACE(std::string(rule.name) + " " + name);
      const models::Model md = models::findModel(name);
      int code = -1;
      const check::Answer ans = solveDirect(md, rule, &code);
      EXPECT_EQ(code, 0);
      EXPECT_TRUE(check::answerIsOptimal(check::fromModel(md), ans, md.fstar, 1e-6));
    }
}

TEST(CentringArrays, MadeOnDemandAndReleasedByTheNextLayout) {
  BarrierFixture f(mixedRows());
  UM_context* ctx = f.ctx;
  BarrierState* bar = f.bar;
  EXPECT_EQ(bar->barAffStepX, nullptr);
  EXPECT_EQ(bar->barGradResid, nullptr);
  barrierCentringArrays(ctx);
  ASSERT_NE(bar->barAffStepX, nullptr);
  const double* all[] = {bar->barAffStepX, bar->barAffStepLambda, bar->barCentStepX, bar->barCentStepLambda,
                         bar->barQualAff,  bar->barQualCent,      bar->barQualWork,  bar->barGradResid};
  for (const double* p : all) EXPECT_NE(p, nullptr);
  // Cleared, as every array of the layout.
  for (int i = 0; i < ctx->barNumPrimal; ++i) EXPECT_EQ(bar->barGradResid[i], 0.0);
  // A second layout may have other sizes: the set goes and is made again
  // at the next search.
  ulmMallocForBarrier(ctx, 1, 1);
  EXPECT_EQ(bar->barAffStepX, nullptr);
  EXPECT_EQ(bar->barCentStepLambda, nullptr);
  EXPECT_EQ(bar->barGradResid, nullptr);
}
