// The simplex engine's adapter on a small LP with a known optimum:
//   min -x - y  s.t.  x + 2y <= 4,  3x + y <= 6,  0 <= x, y <= 10,
// optimum x = (1.6, 1.2), objective -2.8, row duals (-0.4, -0.2).
#include "activeset/clp_adapter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/tolerance.h"

// libClp's own C interface, declared here by hand: the program links both
// families and neither may shadow the other.
extern "C" {
// Only the last test calls these four. They give the release of the libClp that was really linked,
// as the yardstick for the ulmClp_ version functions.
const char* Clp_Version(void);
int Clp_VersionMajor(void);
int Clp_VersionMinor(void);
int Clp_VersionRelease(void);
}

namespace {

// Serves as a missing lower side of a row. With nonnegative coefficients and x, y >= 0 the row
// activities never fall below 0, so a lower side of -1e30 cannot bind.
const double inf = 1e30;

// Column-ordered matrix: the entries of column j lie at positions start[j] up to start[j + 1].
// Column 0 holds 1 in row 0 and 3 in row 1, column 1 holds 2 and 1, which gives the rows x + 2y
// and 3x + y.
struct SmallLp {
  std::vector<int> start{0, 2, 4};
  std::vector<int> index{0, 1, 0, 1};
  std::vector<double> value{1.0, 3.0, 2.0, 1.0};
  std::vector<double> collb{0.0, 0.0};
  std::vector<double> colub{10.0, 10.0};
  std::vector<double> obj{-1.0, -1.0};
  std::vector<double> rowlb{-inf, -inf};
  std::vector<double> rowub{4.0, 6.0};
};

// The caller owns the model and must delete it. The arrays of lp die on return, so the tests
// depend on the model not pointing into them. The checks are EXPECT because gtest's ASSERT macros
// need a function that returns void.
ulmClp_Simplex* loadSmallLp() {
  SmallLp lp;
  ulmClp_Simplex* m = ulmClp_newModel();
  EXPECT_NE(m, nullptr);
  ulmClp_setLogLevel(m, 0);
  EXPECT_EQ(ulmClp_loadProblem(m, 2, 2, lp.start.data(), lp.index.data(), lp.value.data(), lp.collb.data(),
                               lp.colub.data(), lp.obj.data(), lp.rowlb.data(), lp.rowub.data()),
            0);
  return m;
}

void expectOptimum(ulmClp_Simplex* m, double x0, double x1, double y0, double y1) {
  EXPECT_EQ(ulmClp_status(m), 0);
  EXPECT_PRED_FORMAT4(isNear, ulmClp_objectiveValue(m), -2.8, 1e-9, 1e-9);
  const double* x = ulmClp_primalColumnSolution(m);
  const double* y = ulmClp_dualRowSolution(m);
  EXPECT_PRED_FORMAT4(isNear, x[0], x0, 1e-9, 1e-9);
  EXPECT_PRED_FORMAT4(isNear, x[1], x1, 1e-9, 1e-9);
  EXPECT_PRED_FORMAT4(isNear, y[0], y0, 1e-9, 1e-9);
  EXPECT_PRED_FORMAT4(isNear, y[1], y1, 1e-9, 1e-9);
}

TEST(ClpAdapter, InitialSolvesReachTheKnownOptimum) {
  struct Case {
    const char* name;
    int (*solve)(ulmClp_Simplex*);
  } cases[] = {{"dual", ulmClp_initialDualSolve}, {"primal", ulmClp_initialPrimalSolve}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh model for each method, so that the primal solve cannot start from the basis the dual
    // solve ended with.
    ulmClp_Simplex* m = loadSmallLp();
    EXPECT_EQ(c.solve(m), 0);
    expectOptimum(m, 1.6, 1.2, -0.4, -0.2);
    ulmClp_deleteModel(m);
  }
}

TEST(ClpAdapter, KeptFactorisationGivesBasicsAndTableauRows) {
  ulmClp_Simplex* m = loadSmallLp();
  ASSERT_EQ(ulmClp_initialDualSolve(m), 0);
  // The option has to be set before the solve whose factorisation is wanted. The initial solve
  // above ran without it, so the ulmClp_dual call below is the one that leaves a factorisation
  // behind.
  ulmClp_setStartFinishOption(m, 1);
  ASSERT_EQ(ulmClp_dual(m, 0), 0);
  std::vector<int> basics(2, -1);
  ASSERT_EQ(ulmClp_getBasics(m, basics.data()), 1);
  // Both structurals are basic at this vertex.
  std::vector<int> sorted = basics;
  // Which row a basic column belongs to is up to the engine, so only the set is compared. The
  // unsorted order is still needed below to find the basic column of each row.
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<int>{0, 1}));
  for (int r = 0; r < 2; ++r) {
    std::vector<double> z(2), slack(2);
    ASSERT_EQ(ulmClp_getBInvARow(m, r, z.data(), slack.data()), 1);
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE("row " + std::to_string(r) + ", basic of row " + std::to_string(k));
      // In row r of the tableau the basic columns form a unit vector. If basics is {1, 0}, row 0
      // must have z[1] = 1 and z[0] = 0; a mismatch means the two calls disagree on the row order.
      EXPECT_PRED_FORMAT4(isNear, z[basics[k]], r == k ? 1.0 : 0.0, 1e-12, 0.0);
    }
  }
  ulmClp_setStartFinishOption(m, 0);
  ulmClp_deleteModel(m);
}

// Without the start/finish option the engine keeps no factorisation; asking
// for basis data then must answer 0, not end the process.
TEST(ClpAdapter, BasisDataWithoutAKeptFactorisationIsRefused) {
  ulmClp_Simplex* m = loadSmallLp();
  std::vector<int> basics(2, -1);
  std::vector<double> z(2), slack(2);
  // Asked once before any solve and again after one. These calls answer 1 for success and 0 for
  // refusal, the reverse of the solve calls, where 0 is success.
  EXPECT_EQ(ulmClp_getBasics(m, basics.data()), 0);
  ASSERT_EQ(ulmClp_initialDualSolve(m), 0);
  EXPECT_EQ(ulmClp_getBasics(m, basics.data()), 0);
  EXPECT_EQ(ulmClp_getBInvARow(m, 0, z.data(), slack.data()), 0);
  ulmClp_deleteModel(m);
}

TEST(ClpAdapter, StatusSettersKeepOrMoveValues) {
  ulmClp_Simplex* m = loadSmallLp();
  ASSERT_EQ(ulmClp_initialDualSolve(m), 0);
  const int rowStatus = ulmClp_getRowStatus(m, 0);
  const double activity = ulmClp_primalRowSolution(m)[0];
  // 7 lies outside Clp's status codes 0 to 5, so the setter must leave both the status and the
  // activity as they were.
  ulmClp_setRowStatus(m, 0, 7);
  EXPECT_EQ(ulmClp_getRowStatus(m, 0), rowStatus);
  EXPECT_EQ(ulmClp_primalRowSolution(m)[0], activity);

  // Status 2 is "at upper bound" and 3 "at lower bound". Setting one moves the value onto that
  // bound without a solve: y goes from 1.2 to 10 and x from 1.6 to 0, although x + 2y = 20 then
  // breaks the first row. The values are bounds taken over unchanged, hence the exact comparisons.
  ulmClp_setColumnStatus(m, 1, 2);
  EXPECT_EQ(ulmClp_getColumnStatus(m, 1), 2);
  EXPECT_EQ(ulmClp_primalColumnSolution(m)[1], 10.0);
  ulmClp_setColumnStatus(m, 0, 3);
  EXPECT_EQ(ulmClp_getColumnStatus(m, 0), 3);
  EXPECT_EQ(ulmClp_primalColumnSolution(m)[0], 0.0);
  ulmClp_deleteModel(m);
}

TEST(ClpAdapter, MatrixChangeKeepsBoundsAndBasis) {
  ulmClp_Simplex* m = loadSmallLp();
  ASSERT_EQ(ulmClp_initialDualSolve(m), 0);
  // One status byte per column and row, 2 + 2 = 4. It is copied before the change because the
  // array belongs to the model.
  std::vector<unsigned char> basis(ulmClp_statusArray(m), ulmClp_statusArray(m) + 4);
  // Rows 2x + y <= 4 and x + 3y <= 6: the mirror image, optimum (1.2, 1.6).
  std::vector<int> start{0, 2, 4}, index{0, 1, 0, 1};
  std::vector<double> value{2.0, 1.0, 1.0, 3.0};
  ASSERT_EQ(ulmClp_chgMatrix(m, 2, 2, start.data(), index.data(), value.data()), 0);
  EXPECT_EQ(std::vector<unsigned char>(ulmClp_statusArray(m), ulmClp_statusArray(m) + 4), basis);
  EXPECT_EQ(ulmClp_columnUpper(m)[0], 10.0);
  EXPECT_EQ(ulmClp_rowUpper(m)[1], 6.0);
  EXPECT_EQ(ulmClp_getElements(m)[0], 2.0);
  // Starts from the kept basis, in which both structurals are basic. That basis suits the new
  // matrix as well: 2 * 1.2 + 1.6 = 4 and 1.2 + 3 * 1.6 = 6.
  EXPECT_EQ(ulmClp_dual(m, 0), 0);
  expectOptimum(m, 1.2, 1.6, -0.4, -0.2);
  ulmClp_deleteModel(m);
}

// The two vectors grow together, so reals[i] holds the numbers that came with message numbers[i].
struct Received {
  std::vector<int> numbers;
  std::vector<std::vector<double>> reals;
  ulmClp_Simplex* model = nullptr;
};
// The callback has no argument for user data, so it finds its record through this pointer. It must
// be set before a model with the callback registered emits a message.
Received* received = nullptr;

void recordMessage(ulmClp_Simplex* model, int msgno, int ndouble, const double* dvec, int /*nint*/,
                   const int* /*ivec*/, int nchar, char** cvec) {
  received->model = model;
  received->numbers.push_back(msgno);
  received->reals.emplace_back(dvec, dvec + ndouble);
  for (int i = 0; i < nchar; ++i) EXPECT_NE(cvec[i], nullptr);
}

TEST(ClpAdapter, CallbackReceivesEngineMessagesAndLogLevelCarriesOver) {
  Received got;
  received = &got;
  ulmClp_Simplex* m = loadSmallLp();
  ulmClp_setLogLevel(m, 1);
  ulmClp_registerCallBack(m, recordMessage);
  EXPECT_EQ(ulmClp_logLevel(m), 1);
  ASSERT_EQ(ulmClp_initialDualSolve(m), 0);
  // The callback must be handed the adapter's own handle, the one the caller registered on.
  EXPECT_EQ(got.model, m);
  // Clp0000 "Optimal - objective value" carries the objective; the
  // presolve's Coin0506 comes from another source and is shifted.
  bool sawOptimal = false;
  bool sawCoin = false;
  for (size_t i = 0; i < got.numbers.size(); ++i) {
    if (got.numbers[i] == 0) {
      sawOptimal = true;
      ASSERT_FALSE(got.reals[i].empty());
      EXPECT_PRED_FORMAT4(isNear, got.reals[i][0], -2.8, 1e-9, 1e-9);
    }
    // Messages from other sources are shifted by 1000000, so 506 arrives as 1000506 and cannot be
    // taken for a message 506 of Clp itself.
    sawCoin = sawCoin || got.numbers[i] == 1000506;
  }
  EXPECT_TRUE(sawOptimal);
  EXPECT_TRUE(sawCoin);

  // A second registration replaces the handler; clearing it leaves the
  // engine a handler of its own with the same level.
  ulmClp_registerCallBack(m, recordMessage);
  // Copied while the callback is still registered, the case in which a handler shared between the
  // two models would show up.
  ulmClp_Simplex* copy = ulmClp_copyModel(m);
  ASSERT_NE(copy, nullptr);
  ulmClp_clearCallBack(m);
  EXPECT_EQ(ulmClp_logLevel(m), 1);
  // Counted after the callback is cleared, so a message that still reached the recorder from
  // either model would raise it.
  const size_t before = got.numbers.size();
  ulmClp_setLogLevel(m, 0);
  ASSERT_EQ(ulmClp_initialPrimalSolve(m), 0);
  ulmClp_deleteModel(m);
  // The copy got no callback and outlives the original's handler.
  ulmClp_setLogLevel(copy, 0);
  ASSERT_EQ(ulmClp_initialDualSolve(copy), 0);
  expectOptimum(copy, 1.6, 1.2, -0.4, -0.2);
  EXPECT_EQ(got.numbers.size(), before);
  ulmClp_deleteModel(copy);
  // got is a local of this test; the pointer must not outlive it.
  received = nullptr;
}

TEST(ClpAdapter, CopiedModelSolvesToTheSameResult) {
  ulmClp_Simplex* m = loadSmallLp();
  ASSERT_EQ(ulmClp_initialDualSolve(m), 0);
  ulmClp_Simplex* copy = ulmClp_copyModel(m);
  ASSERT_NE(copy, nullptr);
  // Deleting the original first shows that the copy holds its own problem data.
  ulmClp_deleteModel(m);
  ASSERT_EQ(ulmClp_initialPrimalSolve(copy), 0);
  expectOptimum(copy, 1.6, 1.2, -0.4, -0.2);
  ulmClp_deleteModel(copy);
}

TEST(ClpAdapter, EngineFailuresBecomeReturnCodes) {
  ulmClp_Simplex* m = loadSmallLp();
  ulmClp_Simplex* other = loadSmallLp();
  // The second argument picks the failure: 1 comes back as -100, 2 as -99. The other model is
  // solved first, since a switch shared by all models would be used up there and show as a
  // failure.
  ulmClp_testFailNextCall(m, 1);
  // Only the armed model fails.
  EXPECT_EQ(ulmClp_initialDualSolve(other), 0);
  EXPECT_EQ(ulmClp_initialDualSolve(m), -100);
  ulmClp_testFailNextCall(m, 2);
  EXPECT_EQ(ulmClp_dual(m, 0), -99);
  ulmClp_deleteModel(m);
  ulmClp_deleteModel(other);

  SmallLp lp;
  m = ulmClp_newModel();
  // Armed on an empty model because here the load itself has to fail; loadSmallLp would already
  // have used the load up.
  ulmClp_testFailNextCall(m, 2);
  EXPECT_EQ(ulmClp_loadProblem(m, 2, 2, lp.start.data(), lp.index.data(), lp.value.data(), lp.collb.data(),
                               lp.colub.data(), lp.obj.data(), lp.rowlb.data(), lp.rowub.data()),
            -99);
  ulmClp_deleteModel(m);

  // The switch fires once.
  m = loadSmallLp();
  ulmClp_testFailNextCall(m, 1);
  EXPECT_EQ(ulmClp_initialPrimalSolve(m), -100);
  // The same model, without a new load, still solves to the optimum, so a reported failure leaves
  // its problem data usable.
  EXPECT_EQ(ulmClp_initialPrimalSolve(m), 0);
  expectOptimum(m, 1.6, 1.2, -0.4, -0.2);
  ulmClp_deleteModel(m);
}

TEST(ClpAdapter, BothInterfacesReportTheLinkedRelease) {
  EXPECT_STREQ(ulmClp_Version(), Clp_Version());
  EXPECT_EQ(ulmClp_VersionMajor(), Clp_VersionMajor());
  EXPECT_EQ(ulmClp_VersionMinor(), Clp_VersionMinor());
  EXPECT_EQ(ulmClp_VersionRelease(), Clp_VersionRelease());
  // Ties the three numbers to the string, which must read major.minor.release with nothing added.
  EXPECT_EQ(std::to_string(ulmClp_VersionMajor()) + "." + std::to_string(ulmClp_VersionMinor()) + "." +
                std::to_string(ulmClp_VersionRelease()),
            std::string(ulmClp_Version()));
}

}  // namespace
