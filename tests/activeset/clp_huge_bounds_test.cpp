// Initial solves of the simplex engine on an LP with finite bounds of 1e20
// and beyond: the linearised rows at an iterate that runs away on an
// unbounded relaxation. The engine's presolve aborts the process on such
// data, so the adapter's initial solves must neither crash nor hang.
#include "activeset/clp_adapter.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <vector>

namespace {

// The LP subproblem of an active-set step of a mixed-integer model whose
// relaxation is unbounded (taken from such a run): 30 columns (7 steps, 12
// penalty pairs, 11 row slacks), 12 rows; row 5 is an equality at 1.8e20.
struct RunawayLp {
  std::vector<int> start{0, 3, 7, 14, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53};
  std::vector<int> index{7, 0, 11, 6, 8, 1, 10, 6, 7, 8, 9, 2, 10, 11, 7, 9, 3, 11, 4, 6, 10, 8, 5, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  std::vector<double> value{-1, 1, 1, 4, 1, 1, -4, 1, 4, -2, -1, 1, -1, -4, -1, 1, 1, 1, 1, -1.5, 1.5, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, -1, -1, -1, -1, -1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  std::vector<double> collb, colub, obj;
  std::vector<double> rowlb{0.45000000820556352, -0.44905466221459278, 0.30496914925626584, -0.449999998676617,
                            0.14531510031409312, 1.8036261866060769e+20, -1.2575719745569494, -1.0207149085530638,
                            -999000000000000, -1.8680669087092219, -1.2424280254430506, -2.9792850914469362};
  std::vector<double> rowub{0.45000000820556352, -0.44905466221459278, 0.30496914925626584, -0.449999998676617,
                            0.14531510031409312, 1.8036261866060769e+20, DBL_MAX, DBL_MAX, DBL_MAX, DBL_MAX,
                            DBL_MAX, DBL_MAX};
  RunawayLp() {
    const double radius = 0.65641373356369426;
    collb = {-0.45524321672786283, -radius, -radius, -0.64940858670593826};
    colub = {0.54475678327213717, radius, 0.21865832200328361, 0.35059141329406174};
    for (int j = 4; j < 19; ++j) {
      collb.push_back(-radius);
      colub.push_back(radius);
    }
    for (int j = 19; j < 37; ++j) {
      collb.push_back(0.0);
      colub.push_back(DBL_MAX);
    }
    obj.assign(7, 0.0);
    obj.resize(19, 1.0);
    obj.resize(37, 977243056.42941856);
  }
};

ulmClp_Simplex* load(const RunawayLp& lp) {
  ulmClp_Simplex* m = ulmClp_newModel();
  if (m == nullptr) return nullptr;
  ulmClp_setLogLevel(m, 0);
  if (ulmClp_loadProblem(m, 37, 12, lp.start.data(), lp.index.data(), lp.value.data(), lp.collb.data(),
                         lp.colub.data(), lp.obj.data(), lp.rowlb.data(), lp.rowub.data()) != 0) {
    ulmClp_deleteModel(m);
    return nullptr;
  }
  return m;
}

// Runs one initial solve in a child process: exit code 0 when it returned
// with an engine status, whatever that status.
void solve_and_exit(bool primal) {
  const RunawayLp lp;
  ulmClp_Simplex* m = load(lp);
  if (m == nullptr) std::_Exit(2);
  const int rc = primal ? ulmClp_initialPrimalSolve(m) : ulmClp_initialDualSolve(m);
  const int status = ulmClp_status(m);
  ulmClp_deleteModel(m);
  std::_Exit(rc == ulmClp_outOfMemory || status < 0 || status > 5 ? 3 : 0);
}

}  // namespace

TEST(ClpHugeBounds, InitialSolvesReturnInsteadOfAborting) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(solve_and_exit(false), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(solve_and_exit(true), ::testing::ExitedWithCode(0), "");
}

TEST(ClpHugeBounds, OrdinaryLpsKeepTheirOptimum) {
  // min -x - y s.t. x + 2y <= 4, 3x + y <= 6, 0 <= x, y <= 10: -2.8, and
  // the same with a bound of 1e16 that no solution reaches.
  for (double far : {10.0, 1e16}) {
    SCOPED_TRACE(far);
    const std::vector<int> start{0, 2, 4}, index{0, 1, 0, 1};
    const std::vector<double> value{1.0, 3.0, 2.0, 1.0}, lo{0.0, 0.0}, up{10.0, far}, obj{-1.0, -1.0},
        rowlb{-DBL_MAX, -DBL_MAX}, rowub{4.0, 6.0};
    for (bool primal : {false, true}) {
      ulmClp_Simplex* m = ulmClp_newModel();
      ASSERT_NE(m, nullptr);
      ulmClp_setLogLevel(m, 0);
      ASSERT_EQ(ulmClp_loadProblem(m, 2, 2, start.data(), index.data(), value.data(), lo.data(), up.data(),
                                   obj.data(), rowlb.data(), rowub.data()),
                0);
      EXPECT_EQ(primal ? ulmClp_initialPrimalSolve(m) : ulmClp_initialDualSolve(m), 0);
      EXPECT_EQ(ulmClp_status(m), 0);
      EXPECT_NEAR(ulmClp_objectiveValue(m), -2.8, 1e-9);
      ulmClp_deleteModel(m);
    }
  }
}
