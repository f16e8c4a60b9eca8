/*
 * Checks that storing a set of totals overwrites the fields the caller assigned and leaves the
 * others as they were. Each test fills the context with known values, stores one part of the
 * fields, compares the whole record, then stores a second part on top. The second round shows that
 * later stores add to earlier ones and do not reset them.
 */
#include "core/run_totals.h"

#include <gtest/gtest.h>

#include "core/context.h"
#include "support/capture.h"

namespace {

using RunTotals = CapturedContextTest;

// Each counter distinct, so a total stored into the wrong field shows.
void numberCounters(UM_context* ctx) {
  UMRunStats& s = ctx->stats;
  s.numFCevals = 1;
  s.numGAevals = 2;
  s.numHevals = 3;
  s.numHVevals = 4;
  s.numIters = 5;
  s.numMinorIters = 6;
  s.numCGiters = 7;
  s.mipNumNodes = 8;
  s.mipNumSolves = 9;
  s.numLPSubproblems = 10;
  s.numLPIters = 11;
}

}  // namespace

TEST_F(RunTotals, GivenCountersReplaceTheOthersStay) {
  numberCounters(ctx);
  UmRunTotals t;
  t.numGAevals = 20;
  t.numHVevals = 40;
  t.numMinorIters = 0;  // a zero is a value, not an empty field
  t.mipNumSolves = 90;
  t.numLPIters = 110;
  ulm_store_run_totals(ctx, t);
  const UMRunStats& s = ctx->stats;
  EXPECT_EQ(s.numFCevals, 1);
  EXPECT_EQ(s.numGAevals, 20);
  EXPECT_EQ(s.numHevals, 3);
  EXPECT_EQ(s.numHVevals, 40);
  EXPECT_EQ(s.numIters, 5);
  EXPECT_EQ(s.numMinorIters, 0);
  EXPECT_EQ(s.numCGiters, 7);
  EXPECT_EQ(s.mipNumNodes, 8);
  EXPECT_EQ(s.mipNumSolves, 90);
  EXPECT_EQ(s.numLPSubproblems, 10);
  EXPECT_EQ(s.numLPIters, 110);

  // These six fields are the ones the first store left out, so the two stores together cover all
  // eleven counters. numGAevals must still read 20 afterwards, not its starting 2.
  UmRunTotals rest;
  rest.numFCevals = 100;
  rest.numHevals = 300;
  rest.numIters = 500;
  rest.numCGiters = 700;
  rest.mipNumNodes = 800;
  rest.numLPSubproblems = 1000;
  ulm_store_run_totals(ctx, rest);
  EXPECT_EQ(s.numFCevals, 100);
  EXPECT_EQ(s.numGAevals, 20);
  EXPECT_EQ(s.numHevals, 300);
  EXPECT_EQ(s.numIters, 500);
  EXPECT_EQ(s.numCGiters, 700);
  EXPECT_EQ(s.mipNumNodes, 800);
  EXPECT_EQ(s.numLPSubproblems, 1000);
}

TEST_F(RunTotals, MipResultsGivenReplaceTheOthersStay) {
  UMMipResult& r = ctx->mipResult;
  // Distinct values again, except solveFlag, which repeats the 1 of incumbentExists; neither store
  // below assigns it, so it must stay 1.
  r = UMMipResult{1, 2.0, 3.0, 4.0, 5.0, 6.0, 1};
  UmMipTotals t;
  t.incumbentExists = 0;
  t.relGap = 30.0;
  t.relaxationBnd = 50.0;
  ulm_store_mip_totals(ctx, t);
  EXPECT_EQ(r.incumbentExists, 0);
  EXPECT_EQ(r.absGap, 2.0);
  EXPECT_EQ(r.relGap, 30.0);
  EXPECT_EQ(r.incumbentObj, 4.0);
  EXPECT_EQ(r.relaxationBnd, 50.0);
  EXPECT_EQ(r.lastNodeObj, 6.0);
  EXPECT_EQ(r.solveFlag, 1);

  UmMipTotals rest;
  rest.absGap = 20.0;
  rest.incumbentObj = 40.0;
  rest.lastNodeObj = 60.0;
  ulm_store_mip_totals(ctx, rest);
  EXPECT_EQ(r.absGap, 20.0);
  EXPECT_EQ(r.relGap, 30.0);
  EXPECT_EQ(r.incumbentObj, 40.0);
  EXPECT_EQ(r.lastNodeObj, 60.0);
}
