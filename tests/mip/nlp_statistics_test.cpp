// Statistics of the sub-solves of a mixed-integer search.
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/option_values.h"
#include "core/timers.h"
#include "hs71_fixture.h"
#include "mip/ulmora_nlp_statistics.h"

using ulmora::UlmoraNlpStatistics;

// One solved context serves every case. Only the two fields that classify the child are
// overwritten between cases, so the evaluation counts expected from each record stay those the
// public getters returned after the solve.
TEST(MipNlpStatistics, OneRecordPerSolvedChild) {
  Hs71Fixture f;
  ASSERT_EQ(f.solve_rc, 0);
  UM_context* ctx = f.ctx;
  int iterations = 0, fc = 0, ga = 0, h = 0, hv = 0;
  ASSERT_EQ(UM_get_number_iters(ctx, &iterations), 0);
  ASSERT_EQ(UM_get_number_FC_evals(ctx, &fc), 0);
  ASSERT_EQ(UM_get_number_GA_evals(ctx, &ga), 0);
  ASSERT_EQ(UM_get_number_H_evals(ctx, &h), 0);
  ASSERT_EQ(UM_get_number_HV_evals(ctx, &hv), 0);
  // With a zero count the comparison of fc in the loop would also hold for a record that never
  // read it.
  ASSERT_GT(fc, 0);

  struct Case {
    const char* name;
    int32_t is_lp;
    int32_t algorithm;
    int64_t nlp_solves, lp_solves, lp_iterations;
  };
  const Case cases[] = {
      {"a nonlinear child is one NLP solve", 0, opt::algorithm::Direct, 1, 0, 0},
      {"an LP child of the active set is one LP solve", 1, opt::algorithm::Active, 0, 1, 17},
      {"an LP child of the interior point is one NLP solve", 1, opt::algorithm::Direct, 1, 0, 0},
  };
  // A planted value that only the active-set LP case may report; the other two cases expect 0 LP
  // iterations although the context still holds 17.
  ctx->stats.numLPIters = 17;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctx->pclass.isLP = c.is_lp;
    ctx->eff.algorithm = c.algorithm;
    const UlmoraNlpStatistics s(ctx);
    EXPECT_EQ(s.number_of_nlp_solves, c.nlp_solves);
    // Iterations belong to NLP solves: a child counted as an LP solve reports 0 here, and its work
    // shows up in number_of_lp_iterations instead.
    EXPECT_EQ(s.number_of_iterations, c.nlp_solves == 1 ? iterations : 0);
    EXPECT_EQ(s.number_of_lp_solves, c.lp_solves);
    EXPECT_EQ(s.number_of_lp_iterations, c.lp_iterations);
    EXPECT_EQ(s.number_of_fc_evals, fc);
    EXPECT_EQ(s.number_of_ga_evals, ga);
    EXPECT_EQ(s.number_of_h_evals, h);
    EXPECT_EQ(s.number_of_hv_evals, hv);
    EXPECT_EQ(s.fc_time, static_cast<double>(ctx->timers->wallTotal[ULM_WT_EVAL_FC]));
  }

  // Real time: timer 24 when it ran, the solve time otherwise.
  ctx->timers->wallTotal[ULM_WT_MIP_NODES] = 2.5f;
  // 2.5 is exact in binary, so the float timer compares equal to the double.
  EXPECT_EQ(UlmoraNlpStatistics(ctx).real_time, 2.5);
  ctx->timers->wallTotal[ULM_WT_MIP_NODES] = 0.0f;
  double solve_time = -1.0;
  ASSERT_EQ(UM_get_solve_time_real(ctx, &solve_time), 0);
  EXPECT_EQ(UlmoraNlpStatistics(ctx).real_time, solve_time);
}

TEST(MipNlpStatistics, FailingGetterNamesItselfAndItsCode) {
  Hs71Fixture f;
  // The getter hands the stored negative count back as its return code, which is why -7 reappears
  // in the expected message.
  f.ctx->stats.numFCevals = -7;
  try {
    UlmoraNlpStatistics s(f.ctx);
    // Without this line a constructor that does not throw would let the test pass.
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "Error in UlmoraNlpStatistics; function: 'UM_get_number_FC_evals'; ulmora_return_code: '-7'.'");
  }
}

TEST(MipNlpStatistics, SumsAndWritesIntoTheUserContext) {
  Hs71Fixture f;
  // Default records start from zero: a never sets its LP counts, yet the sum must end at exactly
  // b's 2 and 11.
  UlmoraNlpStatistics a, b;
  a.number_of_nlp_solves = 3;
  a.number_of_iterations = 30;
  a.number_of_fc_evals = 5;
  a.number_of_ga_evals = 4;
  a.fc_time = 0.25;
  a.ga_time = 0.5;
  b.number_of_nlp_solves = 4;
  b.number_of_lp_solves = 2;
  b.number_of_lp_iterations = 11;
  b.number_of_h_evals = 3;
  b.number_of_hv_evals = 6;
  b.h_time = 0.125;
  b.real_time = 1.5;
  a += b;
  EXPECT_EQ(a.number_of_nlp_solves, 7);
  a.write(f.ctx);
  EXPECT_EQ(f.ctx->stats.mipNumSolves, 7);
  EXPECT_EQ(f.ctx->stats.numIters, 30);
  EXPECT_EQ(f.ctx->stats.numLPSubproblems, 2);
  EXPECT_EQ(f.ctx->stats.numLPIters, 11);
  EXPECT_EQ(f.ctx->stats.numFCevals, 5);
  EXPECT_EQ(f.ctx->stats.numGAevals, 4);
  EXPECT_EQ(f.ctx->stats.numHevals, 3);
  EXPECT_EQ(f.ctx->stats.numHVevals, 6);
  EXPECT_EQ(f.ctx->stats.numMinorIters, 18);
  // The same timer that the constructor reads real time from, so a written total can be read back
  // as a record.
  EXPECT_EQ(f.ctx->timers->wallTotal[ULM_WT_MIP_NODES], 1.5f);
  // The evaluation times of both records add up: 0.25 + 0.5 from a and 0.125 from b give 0.875,
  // exact in float.
  EXPECT_EQ(f.ctx->timers->wallTotal[ULM_WT_EVAL_ALL], 0.875f);
}
