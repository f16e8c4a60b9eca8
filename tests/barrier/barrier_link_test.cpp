// The record the interior point hands to the layers below it: present
// exactly while its state exists, and answering from that state.
#include <gtest/gtest.h>

#include <string>

#include "barrier/barrier_fixture.h"
#include "barrier/barrier_state.h"

namespace {

// Checks the record in ctx->barrierLink, through which other layers query and update the barrier
// state. The link survives barrierFreeRunWork and goes together with the state in barrierFreeWork.
// Its functions take the context and work on the fields of ctx->bar, so a change there shows in
// the next call.
TEST(BarrierLink, HandedDownWithTheStateAndWithdrawnWithIt) {
  BarrierFixture f(mixedRows());
  ASSERT_NE(f.ctx->bar, nullptr);
  ASSERT_NE(f.ctx->barrierLink, nullptr);
  barrierFreeRunWork(f.ctx);
  EXPECT_NE(f.ctx->barrierLink, nullptr);
  barrierFreeWork(f.ctx);
  EXPECT_EQ(f.ctx->bar, nullptr);
  EXPECT_EQ(f.ctx->barrierLink, nullptr);
}

// The feasibility phase matters only while the penalty is on: the first case sets the phase flag
// and still gets weight 1.
TEST(BarrierLink, ObjectiveWeightFollowsThePenaltyPhase) {
  struct Case {
    std::string name;
    int penaltyOn, feasibilityPhase;
    double piObj, weight;
  };
  const Case cases[] = {
      {"penalty off", 0, 1, 0.25, 1.0},
      {"penalty on", 1, 0, 0.25, 0.25},
      {"feasibility phase", 1, 1, 0.25, 0.0},
  };
  BarrierFixture f(mixedRows());
  BarrierState* bar = f.ctx->bar;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bar->barPenaltyOn = c.penaltyOn;
    bar->inFeasibilityPhase = c.feasibilityPhase;
    bar->barPiObj = c.piObj;
    EXPECT_EQ(f.ctx->barrierLink->objectiveWeight(f.ctx), c.weight);
  }
}

TEST(BarrierLink, FiniteDifferenceRecordsLiveInTheState) {
  BarrierFixture f(mixedRows());
  BarrierState* bar = f.ctx->bar;
  int32_t* step = nullptr;
  int32_t* obj = nullptr;
  f.ctx->barrierLink->fdStallCounters(f.ctx, &step, &obj);
  // Addresses are compared, so a caller's increments land in the state itself.
  EXPECT_EQ(step, &bar->xtolFDCount);
  EXPECT_EQ(obj, &bar->ftolFDCount);
  f.ctx->stats.numIters = 7;
  f.ctx->findiffErrBound = 3e-9;
  f.ctx->barrierLink->noteFdNoise(f.ctx);
  EXPECT_EQ(bar->findiffNoiseIter, 7);
  EXPECT_EQ(bar->findiffNoiseLevel, 3e-9);
}

}  // namespace
