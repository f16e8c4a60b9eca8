// The working set read off an LP solution, its working matrix, warm-start
// bases, violated sets, step lengths to the boundary and blocking
// constraints, on small problems written by hand.
#include "activeset/as_working_set.h"

#include <gtest/gtest.h>

#include <vector>

#include "activeset/as_small_problem.h"

namespace {

using I32 = std::vector<int32_t>;

I32 rowPositions(const SmallProblem& f) { return I32(f.as->workRowPos, f.as->workRowPos + f.as->asNumRows); }
I32 bounds(const SmallProblem& f) { return I32(f.as->boundStatus, f.as->boundStatus + f.n); }

// Every row nonbasic at its lower bound, every variable at its lower bound
// 0 with a zero LP step: more candidates than variables.
TEST(ActiveSetWorkingSet, CandidatesBeyondTheVariableCount) {
  struct Case {
    const char* name;
    int n;
    I32 kinds;
    I32 wantRows, wantBounds;
  } cases[] = {
      // Rows: the equality row (constraint 1) first, then constraints 0, 2.
      {"equality rows win", 2, {1, 4, 1}, {1, 2, 0}, {0, 0}},
      {"inequality rows before bounds", 2, {1}, {1}, {-1, 0}},
      {"inequality rows in row order, then bounds in variable order", 3, {1, 1}, {1, 2}, {-1, 0, 0}},
      {"bounds only", 2, {}, {}, {-1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmallProblem f(c.n, c.kinds);
    f.setBounds(std::vector<double>(c.n, 0.0), std::vector<double>(c.n, 1e20));
    f.setRows(std::vector<std::vector<double>>(f.rows(), std::vector<double>(c.n, 1.0)),
              std::vector<double>(f.rows(), 0.0));
    f.as->lpTrustRadius = 1.0;
    EXPECT_EQ(workingset(f.ctx), c.n);
    EXPECT_EQ(rowPositions(f), c.wantRows);
    EXPECT_EQ(bounds(f), c.wantBounds);
    EXPECT_EQ(f.as->numWorkingRows, c.n);
    // One working-matrix row per working row and bound.
    int32_t maxRow = 0;
    for (nnzint k = 0; k < f.as->wJacNnz; ++k) maxRow = std::max(maxRow, f.as->wJacRows[k]);
    EXPECT_EQ(maxRow, c.n);
  }
}

TEST(ActiveSetWorkingSet, FixedVariableBoundHasItsOwnStatusAndRow) {
  struct Case {
    const char* name;
    int32_t columnStatus;
    int32_t wantStatus;
    double wantValue;
  } cases[] = {
      {"nonbasic at lower", 0, -2, 1.0},
      {"nonbasic at upper", 1, 2, -1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmallProblem f(2, {});
    f.setBounds({1.0, -1e20}, {1.0, 1e20});
    f.as->asX[0] = 1.0;
    f.as->lpBasisStatus[0] = c.columnStatus;
    f.as->lpBasisStatus[1] = 3;
    f.as->lpTrustRadius = 1.0;
    EXPECT_EQ(workingset(f.ctx), 1);
    EXPECT_EQ(bounds(f), (I32{c.wantStatus, 0}));
    ASSERT_EQ(f.as->wJacNnz, 1);
    EXPECT_EQ(f.as->wJacRows[0], 1);
    EXPECT_EQ(f.as->wJacVars[0], 1);
    EXPECT_EQ(f.as->wJacVals[0], c.wantValue);
  }
}

// A bound within the LP radius of the point enters when its LP column is
// nonbasic there, though the LP step stops inside the box.
TEST(ActiveSetWorkingSet, NearbyBoundWithNonbasicColumnEnters) {
  SmallProblem f(1, {});
  f.setBounds({0.0}, {1e20});
  f.as->asX[0] = 0.5;
  f.as->lpSol[0] = -0.2;  // stops at 0.3
  f.as->lpTrustRadius = 0.8;
  f.as->lpBasisStatus[0] = 0;
  EXPECT_EQ(workingset(f.ctx), 1);
  EXPECT_EQ(f.as->boundStatus[0], -1);
  f.as->lpTrustRadius = 0.4;  // the bound lies beyond the radius
  EXPECT_EQ(workingset(f.ctx), 0);
  EXPECT_EQ(f.as->boundStatus[0], 0);
}

// In QP mode the LP statuses are ignored: a row is active when its
// linearized value is below 1e-4 max(1, |c|).
TEST(ActiveSetWorkingSet, QpModeJudgesByTheLinearizedValue) {
  SmallProblem f(2, {1, 1});
  f.setRows({{1.0, 0.0}, {0.0, 1.0}}, {100.0, 0.5});
  f.as->lpSol[0] = -99.995;
  f.as->lpSol[1] = -0.495;  // both rows end at 0.005
  for (int k = 0; k < 4; ++k) f.as->lpBasisStatus[k] = 3;
  f.as->qpStepMode = 1;
  EXPECT_EQ(workingset(f.ctx), 1);
  EXPECT_EQ(rowPositions(f), (I32{1, 0}));
}

TEST(ActiveSetWorkingSet, FirstVertexCrossoverIterationKeepsTheSeededSet) {
  SmallProblem f(2, {1, 1});
  f.setBounds({-1e20, -1e20}, {3.0, 1e20});
  f.setRows({{1.0, 2.0}, {3.0, 4.0}}, {0.0, 0.0});
  f.ctx->run.inCrossover = 1;
  f.as->vertexMode = 1;
  f.as->workRowPos[1] = 1;
  f.as->numWorkIneq = 1;
  f.as->boundStatus[0] = 1;
  for (int k = 0; k < 4; ++k) f.as->lpBasisStatus[k] = 3;  // would empty W
  EXPECT_EQ(workingset(f.ctx), 2);
  EXPECT_EQ(rowPositions(f), (I32{0, 1}));
  EXPECT_EQ(bounds(f), (I32{1, 0}));
  EXPECT_EQ(f.as->wJacNnz, 3);
  // After the first minor iteration the LP decides.
  f.as->numCrossoverMinorIters = 1;
  EXPECT_EQ(workingset(f.ctx), 0);
}

// Constraints: 0 equality (row 0), 1 ranged (rows 1, 2), 2 lower (row 3).
TEST(ActiveSetWorkingSet, WarmStartFromTheCurrentPoint) {
  struct Case {
    const char* name;
    std::vector<double> c, x;
    I32 wantRows, wantBounds, wantStatus;
    int32_t wantCount;
  } cases[] = {
      {"nearby rows and bounds until W is full",
       {0.3, 2.0, 5e-5, 0.5},
       {5e-5, 2.0, 1.0, 0.5, 0.0},
       {1, 0, 2, 0},
       {-1, -2, 1, 0, 0},
       {0, 0, 1, 3, 3, 0, 3, 0, 3},
       5},
      {"far rows, the nearer of two bounds",
       {0.3, 2.0, 3.0, 0.5},
       {3.0, 2.0, 0.0, 0.99995, 0.0},
       {1, 0, 0, 0},
       {0, -2, 0, 1, 0},
       {3, 0, 3, 1, 3, 0, 3, 3, 3},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmallProblem f(5, {4, 3, 1});
    f.setBounds({0.0, 2.0, -1e20, 0.0, -1e20}, {1e20, 2.0, 1.0, 1.0, 1e20});
    std::copy(c.c.begin(), c.c.end(), f.as->asC);
    std::copy(c.x.begin(), c.x.end(), f.as->asX);
    EXPECT_EQ(warmStartLP(f.ctx), c.wantCount);
    EXPECT_EQ(rowPositions(f), c.wantRows);
    EXPECT_EQ(bounds(f), c.wantBounds);
    EXPECT_EQ(I32(f.as->lpBasisStatus, f.as->lpBasisStatus + 9), c.wantStatus);
  }
}

TEST(ActiveSetWorkingSet, ViolatedSetMarksAndChanges) {
  SmallProblem f(2, {4, 1, 1});
  f.as->workRowPos[2] = 1;
  const std::vector<double> v{-0.5, -1e-9, -3.0};
  violatedSetCompute(1, 2, f.as->workRowPos, f.as->violatedSet, v.data(), 1e-8);
  EXPECT_EQ(I32(f.as->violatedSet, f.as->violatedSet + 3), (I32{-1, 0, 0}));
  f.as->asFeasTol = 1e-8;
  // The equality row is repaired, the first inequality row becomes
  // violated; the working row does not count.
  const std::vector<double> w{0.5, -1.0, -3.0};
  EXPECT_EQ(violatedSetDiff(f.ctx, f.as->violatedSet, w.data()), 2);
  EXPECT_EQ(violatedSetDiff(f.ctx, f.as->violatedSet, v.data()), 0);
}

// Row (1, 1) with linearized value -3 at the LP step, p = (1, 1): t = 1.5;
// x0 <= 0.5 gives 0.5 and x1 <= 2 gives 2.
TEST(ActiveSetWorkingSet, StepLengthsSortedWithTheirPermutation) {
  SmallProblem f(2, {1});
  f.setBounds({-1e20, -0.25}, {0.5, 2.0});
  f.setRows({{1.0, 1.0}}, {1.0});
  f.as->lpLinC[0] = -3.0;
  f.as->cauchyAlpha = 1.0;
  const std::vector<double> p{1.0, 1.0}, base{0.0, 0.0};
  steplengthsToBoundary(f.ctx, base.data(), p.data(), 0.0);
  EXPECT_EQ(std::vector<double>(f.as->stepLengths, f.as->stepLengths + 3), (std::vector<double>{0.5, 1.5, 2.0}));
  EXPECT_EQ(I32(f.as->stepSortIndex, f.as->stepSortIndex + 3), (I32{1, 0, 2}));
}

// Three inequality rows, row 2 in W; sorted blocking list: row 0 (violated),
// row 1, variable 0 (lower bound), variable 1 beyond alpha.
TEST(ActiveSetWorkingSet, AddActivitiesSkipsViolatedRowsAndShiftsPositions) {
  SmallProblem f(3, {1, 1, 1});
  f.setBounds({0.0, 0.0, 0.0}, {1e20, 1e20, 1e20});
  f.as->workRowPos[2] = 1;
  f.as->numWorkIneq = 1;
  f.as->numWorkingRows = 1;
  f.as->violatedSet[0] = 1;
  const std::vector<double> t{0.1, 0.2, 0.3, 0.6, 1.0, 1.0};
  const I32 order{0, 1, 3, 4, 2, 5};
  std::copy(t.begin(), t.end(), f.as->stepLengths);
  std::copy(order.begin(), order.end(), f.as->stepSortIndex);
  const std::vector<double> p{-1.0, -1.0, -1.0};
  addActivities(f.ctx, 0.5, p.data());
  EXPECT_EQ(rowPositions(f), (I32{0, 1, 2}));
  EXPECT_EQ(bounds(f), (I32{-1, 0, 0}));
  EXPECT_EQ(f.as->numWorkIneq, 2);
  EXPECT_EQ(f.as->numWorkingRows, 3);
  EXPECT_EQ(f.as->wsChanges, 2);
}

TEST(ActiveSetWorkingSet, BasisAdjustmentByDirection) {
  I32 status{0, 1, 3, 0};
  const I32 flag{0, 0, 0, 1};
  const std::vector<double> v{-1.0, 2.0, -1.0, -1.0}, lo{0.0, 0.0, 0.0, 0.0}, up{1.0, 1.0, 1.0, 1.0};
  warmStartBasis(4, status.data(), flag.data(), v.data(), lo.data(), up.data(), 1);
  EXPECT_EQ(status, (I32{1, 0, 3, 0}));
}

}  // namespace
