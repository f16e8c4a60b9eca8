// Dimensions, bounds, index maps and the Jacobian pattern of the
// interior-point problem.
#include <string>
#include <utility>
#include <vector>

#include "barrier/barrier_fixture.h"
#include "core/fatal.h"

namespace {

// Expected sizes. In each case nR = nE + nI, P = nX + nI + nB (variables, row slacks, bound
// slacks) and S = nE + nI + nF + nB (constraint, fixed and bound rows).
struct Dims {
  int nE, nI, nF, nB, nX, nR, P, S;
  // Row entries, one entry per penalty, relaxation and fixed variable, one slack entry per
  // inequality row, and two per bound row: the variable and its slack.
  long long nnzJ;
};

struct LayoutCase {
  std::string name;
  TestProblem prob;
  Dims expect;
};

// Other tests pick problems from this list by position, such as [3] for the fixed variables, so a
// new case belongs at the end.
std::vector<LayoutCase> layoutCases() {
  std::vector<LayoutCase> cases;
  {
    TestProblem s;  // x0 >= 0, x1 <= 5, -1 <= x2 <= 1
    s.xLo = {0, -kInf, -1};
    s.xUp = {kInf, 5, 1};
    // x0 and x1 have one finite bound each and x2 has two, which makes 4 bound rows with 2 entries
    // each: 8 entries and P = 3 + 4.
    cases.push_back({"bounds only", s, {0, 0, 0, 4, 3, 0, 7, 4, 8}});
  }
  {
    TestProblem s;  // x0 + x1 = 1, x0 x1 = 2
    s.xLo = {-kInf, -kInf};
    s.xUp = {kInf, kInf};
    s.cLo = {1, 2};
    s.cUp = {1, 2};
    s.cLinear = {1, 0};
    s.jac = {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}};
    cases.push_back({"equalities", s, {2, 0, 0, 0, 2, 2, 2, 2, 4}});
  }
  {
    TestProblem s;  // lower, upper, ranged and free rows
    s.xLo = {-kInf, -kInf};
    s.xUp = {kInf, kInf};
    s.cLo = {0, -kInf, -1, -kInf};
    s.cUp = {kInf, 3, 1, kInf};
    s.jac = {{0, 0, 1}, {0, 1, 1}, {1, 1, 2}, {2, 0, 1}, {2, 1, -1}, {3, 0, 4}};
    // A ranged row takes a single slack, and a free row is counted among the inequalities as well:
    // 4 slacks and 6 + 4 = 10 entries.
    cases.push_back({"lower, upper, ranged and free rows", s, {0, 4, 0, 0, 2, 4, 6, 4, 10}});
  }
  {
    TestProblem s;  // two fixed variables, one boxed; x0 + x2 >= 0.5
    s.xLo = {1, 1, 0};
    s.xUp = {1, 1 + std::ldexp(1.0, -53), 2};
    s.cLo = {0.5};
    s.cUp = {kInf};
    s.jac = {{0, 0, 1}, {0, 2, 1}};
    // A fixed variable gets one row and no bound slack, so only x2 adds bound rows. Entries: 2 for
    // the row, 2 fixed, 2 bound, 1 row slack and 2 bound slacks make 9.
    cases.push_back({"fixed variables", s, {0, 1, 2, 2, 3, 1, 6, 5, 9}});
  }
  {
    TestProblem s;  // penalty on x0 + x1 = 1 (two) and x0 >= 0.5 (one); free row unpenalised
    s.xLo = {-kInf, -kInf};
    s.xUp = {kInf, kInf};
    s.cLo = {1, 0.5, -kInf};
    s.cUp = {1, kInf, kInf};
    s.jac = {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {2, 1, 1}};
    s.penalty = true;
    // The three penalty variables raise nX to 5, and each brings a lower bound with its own slack.
    // Entries: 4 + 3 + 3 + 2 + 3 = 15.
    cases.push_back({"penalty variables", s, {1, 2, 0, 3, 5, 3, 10, 6, 15}});
  }
  {
    TestProblem s;  // relaxed equalities x0 + x1 = 1, x0 - x1 = 0
    s.xLo = {-kInf, -kInf};
    s.xUp = {kInf, kInf};
    s.cLo = {1, 0};
    s.cUp = {1, 0};
    s.jac = {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, -1}};
    s.relax = true;
    s.algorithm = 1;
    // Each relaxed equality gets one variable with a lower and an upper bound, hence 4 bound rows.
    // Entries: 4 + 2 + 4 + 4 = 14.
    cases.push_back({"relaxation variables", s, {2, 0, 0, 4, 4, 2, 8, 6, 14}});
  }
  {
    TestProblem s;  // nothing but a free variable
    s.xLo = {-kInf};
    s.xUp = {kInf};
    // With S = 0 and no Jacobian entries the loops of the tests below run zero times, which checks
    // the empty layout.
    cases.push_back({"no rows and no bounds", s, {0, 0, 0, 0, 1, 0, 1, 0, 0}});
  }
  return cases;
}

TEST(BarrierLayout, DimensionsFollowTheProblem) {
  for (const LayoutCase& c : layoutCases()) {
    SCOPED_TRACE(c.name);
    BarrierFixture f(c.prob);
    const BarrierState* b = f.bar;
    EXPECT_EQ(b->barNumEq, c.expect.nE);
    EXPECT_EQ(b->barNumIneq, c.expect.nI);
    EXPECT_EQ(b->barNumFixed, c.expect.nF);
    EXPECT_EQ(b->barNumBndSlacks, c.expect.nB);
    EXPECT_EQ(b->barNumIneqSlacks, c.expect.nI + c.expect.nB);
    EXPECT_EQ(b->barNumX, c.expect.nX);
    EXPECT_EQ(b->barNumRows, c.expect.nR);
    EXPECT_EQ(f.P(), c.expect.P);
    EXPECT_EQ(f.S(), c.expect.S);
    EXPECT_EQ(b->barNnzJ, c.expect.nnzJ);
    // The relaxation variables follow the presolved and the penalty variables.
    EXPECT_EQ(b->barRelaxStart, f.ctx->pre_n + b->barNumPenalty);
  }
}

// Entries per block in the order the pattern writes them.
TEST(BarrierLayout, JacobianHoldsExactlyTheAllocatedEntriesInBlockOrder) {
  for (const LayoutCase& c : layoutCases()) {
    SCOPED_TRACE(c.name);
    BarrierFixture f(c.prob);
    const BarrierState* b = f.bar;
    const nnzint nnz = b->barNnzJ;
    ASSERT_EQ(b->barJacColStart[f.P()], nnz);
    std::vector<int> count(f.P(), 0);
    for (nnzint k = 0; k < nnz; ++k) {
      // These checks are fatal because the variable index addresses count a few lines below; a
      // value out of range would write outside it.
      ASSERT_GE(b->barJacRowIdx[k], 0);
      ASSERT_LT(b->barJacRowIdx[k], f.S());
      ASSERT_GE(b->barJacVarIdx[k], 0);
      ASSERT_LT(b->barJacVarIdx[k], f.P());
      ++count[b->barJacVarIdx[k]];
    }
    // Compares the real number of entries per column with the counts the layout recorded for it.
    for (int j = 0; j < f.P(); ++j) EXPECT_EQ(count[j], b->barJacColCount[j]);

    // Equality block, other constraint rows, then (here) penalty,
    // relaxation, fixed, bound and slack blocks.
    nnzint k = 0;
    // The cursor k runs on from block to block and is not reset, so every loop also depends on the
    // length of the blocks before it.
    for (; k < b->barNnzJEq; ++k) EXPECT_LT(b->barJacRowIdx[k], b->barNumEq);
    for (; k < b->barNnzJEq + b->barNnzJIneq; ++k) {
      EXPECT_GE(b->barJacRowIdx[k], b->barNumEq);
      EXPECT_LT(b->barJacRowIdx[k], b->barNumEq + b->barNumIneq);
      EXPECT_LT(b->barJacVarIdx[k], f.ctx->pre_n);
    }
    for (int i = 0; i < b->barNumPenaltyVars; ++i, ++k) EXPECT_EQ(b->barJacVarIdx[k], f.ctx->pre_n + i);
    // Equality rows come first in the row order, so relaxation variable i belongs to row i.
    for (int i = 0; i < b->barNumRelax; ++i, ++k) {
      EXPECT_EQ(b->barJacRowIdx[k], i);
      EXPECT_EQ(b->barJacVarIdx[k], b->barRelaxStart + i);
    }
    for (int i = 0; i < b->barNumFixed; ++i, ++k) EXPECT_EQ(b->barJacRowIdx[k], b->barNumRows + i);
    for (int i = 0; i < b->barNumBndSlacks; ++i, ++k) {
      EXPECT_EQ(b->barJacRowIdx[k], b->barNumRows + b->barNumFixed + i);
      EXPECT_EQ(b->barJacVarIdx[k], b->barBoundVar[i]);
    }
    // Equality rows have no slack: row barNumEq + t pairs with variable barNumX + t.
    for (int r = b->barNumEq; r < b->barNumRows; ++r, ++k) {
      EXPECT_EQ(b->barJacRowIdx[k], r);
      EXPECT_EQ(b->barJacVarIdx[k], b->barNumX + r - b->barNumEq);
    }
    for (int i = 0; i < b->barNumBndSlacks; ++i, ++k) {
      EXPECT_EQ(b->barJacRowIdx[k], b->barNumRows + b->barNumFixed + i);
      EXPECT_EQ(b->barJacVarIdx[k], b->barNumX + b->barNumIneq + i);
    }
    // The cursor has to end exactly at the allocated size. For the fixed-variable case that is 2 +
    // 2 + 2 + 1 + 2 = 9.
    EXPECT_EQ(k, nnz);
  }
}

TEST(BarrierLayout, RowAndConstraintMapsInvertEachOther) {
  for (const LayoutCase& c : layoutCases()) {
    SCOPED_TRACE(c.name);
    BarrierFixture f(c.prob);
    const BarrierState* b = f.bar;
    std::vector<int> seen(f.S(), 0);
    for (int i = 0; i < f.ctx->pre_m; ++i) {
      const int r = b->barRowOfCon[i];
      ASSERT_GE(r, 0);
      ASSERT_LT(r, b->barNumRows);
      EXPECT_EQ(b->barConOfRow[r], i);
      // The old value must be 0, so a second constraint mapped to the same row is reported.
      EXPECT_EQ(seen[r]++, 0);
      // Constraints of type 4 are the equalities, and exactly these occupy the rows before
      // barNumEq.
      EXPECT_EQ(f.ctx->pre_cBndTypes[i] == 4, r < b->barNumEq);
    }
    for (int r = 0; r < f.S(); ++r) {
      if (b->barConOfRow[r] >= 0) {
        EXPECT_EQ(b->barRowOfCon[b->barConOfRow[r]], r);
      }
    }
    // Rows for fixed variables and bounds come from no constraint and are marked with -1.
    for (int r = b->barNumRows; r < f.S(); ++r) EXPECT_EQ(b->barConOfRow[r], -1);
  }
}

// The full pattern of a small problem, written out: x0, x1 fixed (the second
// only within 2^-53), 0 <= x2 <= 2, x0 + x2 >= 0.5.
TEST(BarrierLayout, PatternOfAProblemWithFixedVariables) {
  TestProblem s = layoutCases()[3].prob;
  BarrierFixture f(s);
  const BarrierState* b = f.bar;
  const std::vector<std::pair<int, int>> expect = {
      {0, 0}, {0, 2},          // the constraint row
      {1, 0}, {2, 1},          // fixed variables
      {3, 2}, {4, 2},          // lower and upper bound rows of x2
      {0, 3},                  // slack of the constraint row
      {3, 4}, {4, 5}};         // bound slacks
  // Fatal, because the loop below reads as many entries as the expected pattern has.
  ASSERT_EQ(b->barNnzJ, static_cast<nnzint>(expect.size()));
  for (size_t k = 0; k < expect.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(b->barJacRowIdx[k], expect[k].first);
    EXPECT_EQ(b->barJacVarIdx[k], expect[k].second);
  }
  EXPECT_EQ(b->barFixedVars[0], 0);
  EXPECT_EQ(b->barFixedVars[1], 1);
  EXPECT_EQ(b->barFixedVals[1], 1 + std::ldexp(1.0, -53));
  EXPECT_EQ(b->barBoundIsLower[0], 1);
  EXPECT_EQ(b->barBoundIsLower[1], 0);
  // This flag is indexed by row of the whole system, unlike barBoundIsLower, which is indexed by
  // bound: bounds 0 and 1 are rows 3 and 4 here.
  EXPECT_EQ(b->barRowIsUpper[3], 0);
  EXPECT_EQ(b->barRowIsUpper[4], 1);
}

// Row bounds, x bounds and the side of each row, with relaxation and penalty.
TEST(BarrierLayout, BoundsAndRowSides) {
  {
    TestProblem s = layoutCases()[2].prob;  // lower, upper, ranged, free
    BarrierFixture f(s);
    const BarrierState* b = f.bar;
    EXPECT_EQ(b->barRowIsUpper[0], 0);
    EXPECT_EQ(b->barRowIsUpper[1], 1);
    // Only a row with nothing but an upper bound counts as an upper row. The ranged and the free
    // row are both treated as lower rows, and the ranged row keeps its two bounds.
    EXPECT_EQ(b->barRowIsUpper[2], 0);
    EXPECT_EQ(b->barRowIsUpper[3], 0);
    EXPECT_EQ(b->barRowLoBnds[2], -1.0);
    EXPECT_EQ(b->barRowUpBnds[2], 1.0);
  }
  {
    TestProblem s = layoutCases()[5].prob;  // relaxation
    BarrierFixture f(s);
    const BarrierState* b = f.bar;
    const double r = b->relaxAmountEq;
    EXPECT_GT(r, 0.0);
    EXPECT_LE(r, 1e-10);
    // Variables 2 and 3 are the relaxation variables, behind the two of the problem. Each may move
    // by r to either side of zero.
    EXPECT_EQ(b->barXLoBnds[2], -r);
    EXPECT_EQ(b->barXUpBnds[3], r);
    // Two bound rows per relaxation variable: lower, then upper.
    EXPECT_EQ(b->barBoundVar[0], 2);
    EXPECT_EQ(b->barBoundIsLower[0], 1);
    EXPECT_EQ(b->barBoundVal[0], -r);
    EXPECT_EQ(b->barBoundIsLower[1], 0);
    EXPECT_EQ(b->barBoundVal[1], r);
  }
  {
    TestProblem s = layoutCases()[4].prob;  // penalty
    BarrierFixture f(s);
    const BarrierState* b = f.bar;
    // x0 and x1 are free and add no bound rows, so penalty variable i owns bound i - 2.
    for (int i = 2; i < 5; ++i) {
      EXPECT_EQ(b->barXLoBnds[i], 0.0);
      EXPECT_EQ(b->barBoundVar[i - 2], i);
      EXPECT_EQ(b->barBoundIsLower[i - 2], 1);
    }
  }
}

// A free row keeps its Jacobian entries in the pattern, and the size counts
// them: nothing is written beyond the arrays.
TEST(BarrierLayout, FreeRowEntriesAreCountedAndWritten) {
  TestProblem s;
  s.xLo = {-kInf, -kInf, -kInf};
  s.xUp = {kInf, kInf, kInf};
  s.cLo = {-kInf, 0};
  s.cUp = {kInf, kInf};
  s.jac = {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {1, 2, 1}};
  BarrierFixture f(s);
  EXPECT_EQ(f.bar->barNnzJIneq, 4);
  // Three entries of the free row and one of the other row, plus a slack for each of the two rows.
  EXPECT_EQ(f.bar->barNnzJ, 4 + 2);
  EXPECT_EQ(f.bar->barJacColStart[f.P()], 6);
  // Entry 2 is the last one of the free row, at (0, 2), which shows that its entries were really
  // written.
  EXPECT_EQ(f.bar->barJacRowIdx[2], 0);
  EXPECT_EQ(f.bar->barJacVarIdx[2], 2);
}

// Counts that do not match the bound kinds stop with an internal error
// instead of writing past the arrays.
TEST(BarrierLayout, InconsistentCountsAreRefused) {
  TestProblem s;
  s.xLo = {0, 0};
  s.xUp = {kInf, kInf};
  BarrierFixture f(s);
  // The problem has two finite lower bounds but the count now says one. Dimensions, entry counts
  // and arrays are then redone in this order, so the arrays are sized for the false count.
  f.ctx->pclass.pre_numVarBnds = 1;
  barrierComputeDims(f.ctx);
  barrierCountJacobian(f.ctx);
  ulmMallocForBarrier(f.ctx, 1, 1);
  BarrierState* b = f.bar;
  // The wrapper turns the internal error raised inside into a return code; the 0 would come back
  // only if the bounds were accepted.
  const int rc = ulm_call_unlocked(f.ctx, [&] {
    initchar(f.ctx, f.ctx->pre_xLoBnds, f.ctx->pre_xUpBnds, f.ctx->pre_cLoBnds, f.ctx->pre_cUpBnds, b->barFixedVars,
             b->barFixedVals, b->barBoundVar, b->barBoundVal, b->barBoundIsLower, b->barRowIsUpper, b->barRowOfCon,
             f.ctx->pre_cBndTypes, b->barRowLoBnds, b->barRowUpBnds, b->barXLoBnds, b->barXUpBnds);
    return 0;
  });
  EXPECT_EQ(rc, UM_RC_INTERNAL_ERROR);
}

TEST(BarrierLayout, ScalarStateOfAFreshRun) {
  TestProblem s = layoutCases()[0].prob;
  BarrierFixture f(s);
  const BarrierState* b = f.bar;
  // The radius is scaled by the root of the number of x-variables, 3 here, and not by P, which is
  // 7.
  EXPECT_DOUBLE_EQ(b->barTrustRadius, f.ctx->delta * std::sqrt(3.0));
  EXPECT_EQ(b->barInitTrustRadius, b->barTrustRadius);
  EXPECT_EQ(b->barNu, f.ctx->initpenalty);
  EXPECT_EQ(f.ctx->penaltyParam, b->barNu);
  EXPECT_EQ(b->barStepKind, 2);
  EXPECT_EQ(b->barFreeNormalStep, 0);
  EXPECT_EQ(b->barIterResult, 1);
  EXPECT_EQ(b->barMeritDescent, 1);
  EXPECT_EQ(b->augNeedAnalysis, 1);
  EXPECT_EQ(b->mpecPiErrRef, 1e300);
  EXPECT_EQ(b->barTinyTol2, 5e-16);
}

// The work memory goes with the solve work release and with the context.
TEST(BarrierLayout, WorkReleaseFreesTheRecord) {
  TestProblem s = layoutCases()[2].prob;
  BarrierFixture f(s);
  ASSERT_NE(f.ctx->bar, nullptr);
  // The first release frees the arrays and resets their pointers and the primal size but keeps the
  // record itself; only barrierFreeWork removes the record.
  barrierFreeRunWork(f.ctx);
  ASSERT_NE(f.ctx->bar, nullptr);
  EXPECT_EQ(f.ctx->bar->barLambda, nullptr);
  EXPECT_EQ(f.ctx->barX, nullptr);
  EXPECT_EQ(f.ctx->barNumPrimal, 0);
  barrierFreeWork(f.ctx);
  EXPECT_EQ(f.ctx->bar, nullptr);
}

TEST(BarrierLayout, AllocationFailureLeavesAUsableContext) {
  TestProblem s = layoutCases()[4].prob;
  int failures = 0;
  for (int k = 1; k <= 40; k += 3) {
    SCOPED_TRACE(k);
    BarrierFixture f(s);
    // Releases what the fixture had already set up, so that the allocation under test starts from
    // a new record.
    barrierFreeWork(f.ctx);
    BarrierState* b = barrierState(f.ctx);
    b->barNumPenalty = 0;
    barrierComputeDims(f.ctx);
    barrierCountJacobian(f.ctx);
    // Armed only after the sizes are computed, so k refers to the allocations of
    // ulmMallocForBarrier. It is disarmed again before the fixture is torn down.
    ulm_test_fail_allocation(f.ctx, k);
    const int rc = ulm_call_unlocked(f.ctx, [&] {
      ulmMallocForBarrier(f.ctx, 1, 1);
      return 0;
    });
    ulm_test_fail_allocation(f.ctx, 0);
    // Success is accepted too, since a large k may lie beyond the last allocation. The final count
    // of failures makes sure that the loop did hit some.
    EXPECT_TRUE(rc == 0 || rc == UM_RC_OUT_OF_MEMORY);
    if (rc == UM_RC_OUT_OF_MEMORY) ++failures;
  }
  EXPECT_GT(failures, 0);
}

// The debug checksum truncates bounds and primal values to 32-bit integers:
// infinite bounds saturate instead of overflowing, NaN counts 0.
TEST(BarrierLayout, ChecksumSaturatesHugeValues) {
  TestProblem s = layoutCases()[0].prob;
  BarrierFixture f(s);
  UM_context* ctx = f.ctx;
  // Two values that must give the same checksum.
  struct Pair {
    double value, same;
  };
  // Both 1e300 and 4e9 exceed 2147483647 and saturate to the same integer, and -7.9 is cut towards
  // zero to -7, not rounded down to -8.
  for (const Pair& p : {Pair{DBL_MAX, 2147483647.0}, Pair{-DBL_MAX, -2147483648.0}, Pair{1e300, 4e9},
                        Pair{std::nan(""), 0.0}, Pair{-7.9, -7.0}}) {
    SCOPED_TRACE(p.value);
    // One bound and one primal value are replaced together, so both conversions contribute to the
    // compared sums.
    ctx->pre_xLoBnds[1] = p.value;
    ctx->barX[2] = p.value;
    const int a = ulm_compute_checksum(ctx);
    ctx->pre_xLoBnds[1] = p.same;
    ctx->barX[2] = p.same;
    EXPECT_EQ(a, ulm_compute_checksum(ctx));
  }
}

}  // namespace
