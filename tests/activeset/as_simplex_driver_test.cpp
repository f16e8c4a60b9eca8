// The internal simplex driver on small LPs: data cleaning, engine settings,
// status mapping, recovery from engine failures, update modes and the MPS
// dump of the LP.
#include "activeset/as_simplex_driver.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "activeset/as_lp_solve.h"
#include "activeset/lp_context.h"
#include "core/debug_files.h"
#include "options/temp_files.h"
#include "support/capture.h"
#include "support/tolerance.h"

namespace {

// A file that cannot be opened yields an empty string, so a missing file shows up as a failed
// search in the caller.
std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SimplexDriver, SolvesTheSmallLpAsAPoint) {
  LpContext f(smallLp(true));
  ASSERT_EQ(f.guarded([&] { LPinitialize(f.ctx, 0); }), 0);
  ASSERT_EQ(f.solve(LP_UPDATE_LOAD), 0);
  EXPECT_EQ(f.as->lpStatus, 0);
  // Both rows are tight at the optimum: 1.6 + 2 * 1.2 = 4 and 3 * 1.6 + 1.2 = 6, and -1.6 - 1.2 =
  // -2.8.
  EXPECT_PRED_FORMAT4(isNear, f.as->lpObjValue, -2.8, 1e-12, 1e-12);
  EXPECT_PRED_FORMAT4(isNear, f.as->lpSol[0], 1.6, 1e-12, 1e-12);
  EXPECT_PRED_FORMAT4(isNear, f.as->lpSol[1], 1.2, 1e-12, 1e-12);
  // Rows -x - 2y >= -4 and -3x - y >= -6 at their bounds: duals 0.4, 0.2.
  EXPECT_PRED_FORMAT4(isNear, f.as->lpRowDual[0], 0.4, 1e-12, 1e-12);
  // The duals reproduce the costs: -1 * 0.4 - 3 * 0.2 = -1 for x and -2 * 0.4 - 1 * 0.2 = -1 for
  // y.
  EXPECT_PRED_FORMAT4(isNear, f.as->lpRowDual[1], 0.2, 1e-12, 1e-12);
  // Columns come first, then rows. Both variables lie off their bounds and are basic (3); both
  // rows sit at their limits (0).
  EXPECT_EQ((std::vector<int32_t>(f.as->lpBasisStatus, f.as->lpBasisStatus + 4)),
            (std::vector<int32_t>{3, 3, 0, 0}));
  // After a good solve the engine's model stays usable, so the next call may send updates and need
  // not load again.
  EXPECT_EQ(f.as->lpReload, 0);
}

TEST(SimplexDriver, TinyValuesAndCrossedBoundsAreCleanedBeforeTheEngine) {
  LpContext f(smallLp(true));
  ASSERT_EQ(f.guarded([&] { LPinitialize(f.ctx, 0); }), 0);
  f.as->lpMatVal[0] = 1e-17;  // column 0, row 0
  f.as->lpColLo[1] = 1.0;
  f.as->lpColUp[1] = 0.5;
  ASSERT_EQ(f.solve(LP_UPDATE_LOAD), 0);
  ulmClp_Simplex* m = f.as->clpModel;
  EXPECT_EQ(ulmClp_getColLower(m)[1], 1.0);
  // The crossed pair (1.0, 0.5) becomes the fixed value 1.0: the upper bound is raised to the
  // lower one.
  EXPECT_EQ(ulmClp_getColUpper(m)[1], 1.0);
  const int* starts = ulmClp_getVectorStarts(m);
  const int* lengths = ulmClp_getVectorLengths(m);
  const int* rows = ulmClp_getIndices(m);
  const double* vals = ulmClp_getElements(m);
  // The column is walked by start and length, as the engine's storage may leave gaps between
  // columns. The tiny entry passes either as a stored zero or as no entry at all.
  for (int k = starts[0]; k < starts[0] + lengths[0]; ++k)
    if (rows[k] == 0) {
      EXPECT_EQ(vals[k], 0.0);
    }
}

TEST(SimplexDriver, IterationAndTimeLimits) {
  struct Case {
    int cols;
    int maxit;
    int want;
  };
  // A maxit of 0 means a default that grows with the LP: 250 columns give 2500, while 80 columns
  // would give 800 and are lifted to 1000. A positive setting such as 7 is taken as it is.
  for (const Case& tc : {Case{80, 0, 1000}, Case{250, 0, 2500}, Case{80, 7, 7}}) {
    SCOPED_TRACE(tc.cols);
    LpModelSpec s;
    s.n = tc.cols;
    s.lo.assign(tc.cols, 0.0);
    s.up.assign(tc.cols, 1.0);
    s.kinds.assign(tc.cols, 3);
    s.x.assign(tc.cols, 0.0);
    s.g.assign(tc.cols, 1.0);
    LpContext f(s);
    f.ctx->simplex_maxit = tc.maxit;
    // With no time left the engine still gets the small floor of 0.01 s instead of a zero limit.
    f.ctx->maxtimecpu = 0.0;  // used up
    f.ctx->maxtime_real = 0.0;
    ASSERT_EQ(f.guarded([&] { LPinitialize(f.ctx, 0); }), 0);
    ASSERT_EQ(f.solve(LP_UPDATE_LOAD), 0);
    EXPECT_EQ(ulmClp_maximumIterations(f.as->clpModel), tc.want);
    // The engine keeps its limit as an end time: 0.01 s past the CPU time at
    // the start of its solve.
    const double cpuNow = static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
    EXPECT_GE(ulmClp_maximumSeconds(f.as->clpModel), 0.01);
    // The clock is read after the solve, so cpuNow is at or past the solve's start and bounds the
    // end time from above.
    EXPECT_LE(ulmClp_maximumSeconds(f.as->clpModel), 0.01 + cpuNow + 1e-3);
  }
}

TEST(SimplexDriver, InfeasibleLpGivesStatus4AndTheDebugLine) {
  TempDir dir;
  LpModelSpec s = smallLp(false);
  s.c = {-40.0, 6.0};  // -x - 2y >= 40 cannot hold inside the box
  LpContext f(s);
  f.ctx->debug = opt::debug::Problem;
  f.ctx->outlev = 1;
  PrintCapture cap;
  cap.attach(f.ctx);
  // The output directory has to be set before the debug files are opened, since they are created
  // there.
  ASSERT_EQ(UM_set_char_param_by_name(f.ctx, "outdir", (dir.path + "/").c_str()), 0);
  ASSERT_EQ(openSlqpDebugFiles(f.ctx), 1);
  ASSERT_EQ(f.guarded([&] { LPinitialize(f.ctx, 0); }), 0);
  ASSERT_EQ(f.solve(LP_UPDATE_LOAD), 0);
  EXPECT_EQ(f.as->lpStatus, 4);
  // Closing first makes sure that buffered lines are on disk before they are read.
  closeSlqpDebugFiles(f.ctx);
  EXPECT_NE(readAll(dir.file("udbg_summAS.log")).find("***LP subproblem is infeasible!\n"), std::string::npos);
  EXPECT_NE(readAll(dir.file("udbg_lpAS.log")).find("Error in LP solve: status=4\n"), std::string::npos);
}

TEST(SimplexDriver, DualInfeasibleLpIsSolvedAgainAndFlaggedUnbounded) {
  LpModelSpec s = smallLp(true);
  // Along (1, 1) row 0 does not change and y only grows, while the objective falls by 2 per unit
  // step.
  s.A = {{1.0, -1.0}, {0.0, 1.0}};  // x - y >= -1, y >= 0: min -x - y unbounded
  s.c = {1.0, 0.0};
  LpContext f(s);
  ASSERT_EQ(f.guarded([&] { LPinitialize(f.ctx, 0); }), 0);
  ASSERT_EQ(f.solve(LP_UPDATE_LOAD), 0);
  // The call itself returned 0: an unbounded LP is an outcome reported through lpStatus and
  // lpUnbounded, not a failed run.
  EXPECT_EQ(f.as->lpStatus, 1);
  EXPECT_EQ(f.as->lpUnbounded, 1);
}

// Arms the model the driver is about to solve.
struct EngineFailure {
  // Keeps the state and not the model pointer, because the driver may replace the model; the hook
  // reads the current one when it fires.
  const ActiveSetState* as;
  int kind;
};

// Runs as the context's LP solve hook and makes the engine's next call fail in the given way: kind
// 1 is an engine error, kind 2 running out of memory.
void failNextEngineCall(UM_context*, void*, void*, void* data) {
  const auto* failure = static_cast<const EngineFailure*>(data);
  ulmClp_testFailNextCall(failure->as->clpModel, failure->kind);
}

TEST(SimplexDriver, EngineErrorGivesStatus3AndAFreshModel) {
  LpContext f(smallLp(true));
  ASSERT_EQ(f.guarded([&] { LPinitialize(f.ctx, 0); }), 0);
  ASSERT_EQ(f.solve(LP_UPDATE_LOAD), 0);
  EngineFailure failure{f.as, 1};
  f.ctx->lpSolveHook = failNextEngineCall;
  f.ctx->lpSolveHookUserData = &failure;
  // Only an objective update, so the failure hits a model that was already loaded and solved.
  ASSERT_EQ(f.solve(LP_UPDATE_OBJ), 0);
  EXPECT_EQ(f.as->lpStatus, 3);
  // The replacement model is empty (0 rows below), so the flag demands a full load before the next
  // solve. Objective, iterations and point are reset, so no stale result survives.
  EXPECT_EQ(f.as->lpReload, 1);
  EXPECT_EQ(f.as->lpObjValue, 0.0);
  EXPECT_EQ(f.iterations, 0);
  EXPECT_EQ(f.as->lpSol[0], 0.0);
  ASSERT_NE(f.as->clpModel, nullptr);
  EXPECT_EQ(ulmClp_getNumRows(f.as->clpModel), 0);
  // Left in place, the hook would arm the same failure again for the recovery solve.
  f.ctx->lpSolveHook = nullptr;
  ASSERT_EQ(f.solve(LP_UPDATE_LOAD), 0);
  EXPECT_EQ(f.as->lpStatus, 0);
  EXPECT_PRED_FORMAT4(isNear, f.as->lpSol[0], 1.6, 1e-12, 1e-12);
}

// The engine aborts the process on costs or entries it cannot scale: such an
// LP fails like an engine error, and a later LP in range solves.
TEST(SimplexDriver, OutOfRangeDataFailsTheLpInsteadOfReachingTheEngine) {
  const struct {
    const char* name;
    bool cost;
    double value;
  } cases[] = {{"cost 1e30", true, 1e30},
               {"cost infinite", true, HUGE_VAL},
               {"cost NaN", true, NAN},
               {"matrix 1e30", false, 1e30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LpContext f(smallLp(true));
    ASSERT_EQ(f.guarded([&] { LPinitialize(f.ctx, 0); }), 0);
    // The original value is kept so that the same context can solve the repaired LP afterwards.
    const double saved = c.cost ? f.as->lpObj[0] : f.as->lpMatVal[0];
    (c.cost ? f.as->lpObj[0] : f.as->lpMatVal[0]) = c.value;
    ASSERT_EQ(f.solve(LP_UPDATE_LOAD), 0);
    EXPECT_EQ(f.as->lpStatus, 3);
    // As after an engine error, the next solve must load everything again, which the
    // LP_UPDATE_LOAD below does.
    EXPECT_EQ(f.as->lpReload, 1);
    EXPECT_EQ(f.as->lpSol[0], 0.0);
    (c.cost ? f.as->lpObj[0] : f.as->lpMatVal[0]) = saved;
    ASSERT_EQ(f.solve(LP_UPDATE_LOAD), 0);
    EXPECT_EQ(f.as->lpStatus, 0);
    EXPECT_PRED_FORMAT4(isNear, f.as->lpSol[0], 1.6, 1e-12, 1e-12);
  }
}

TEST(SimplexDriver, EngineOutOfMemoryEndsWith503) {
  LpContext f(smallLp(true));
  PrintCapture cap;
  cap.attach(f.ctx);
  f.ctx->outlev = 1;
  ASSERT_EQ(f.guarded([&] { LPinitialize(f.ctx, 0); }), 0);
  EngineFailure failure{f.as, 2};
  f.ctx->lpSolveHook = failNextEngineCall;
  f.ctx->lpSolveHookUserData = &failure;
  // Unlike an engine error, which only marks the LP as failed, this ends the run: the code comes
  // out of the guarded call and is also stored in the context.
  EXPECT_EQ(f.solve(LP_UPDATE_LOAD), UM_RC_OUT_OF_MEMORY);
  EXPECT_EQ(f.ctx->returnCode, UM_RC_OUT_OF_MEMORY);
  EXPECT_NE(cap.text.find("Not enough memory (LP solver).\n"), std::string::npos);
}

TEST(SimplexDriver, UpdateModesChangeTheirPiecesOnly) {
  LpContext f(smallLp(true));
  ASSERT_EQ(f.guarded([&] { LPinitialize(f.ctx, 0); }), 0);
  ASSERT_EQ(f.solve(LP_UPDATE_LOAD), 0);
  ulmClp_Simplex* m = f.as->clpModel;
  // Edits one value in each of four pieces (objective, column bounds, row bounds, matrix). It is
  // called once; the three solves below then pass on more and more of the same edits.
  auto change = [&] {
    f.as->lpObj[0] = -2.0;
    f.as->lpColUp[0] = 1.0;
    f.as->lpRowLo[0] = -5.0;
    f.as->lpMatVal[0] = -1.5;  // column 0, row 0
  };
  // Looks up the engine's entry for column 0, row 0 on each call, so it sees the matrix as it
  // stands after the latest solve.
  auto element00 = [&] {
    const int* rows = ulmClp_getIndices(f.as->clpModel);
    const double* vals = ulmClp_getElements(f.as->clpModel);
    const int start = ulmClp_getVectorStarts(f.as->clpModel)[0];
    for (int k = start; k < start + ulmClp_getVectorLengths(f.as->clpModel)[0]; ++k)
      if (rows[k] == 0) return vals[k];
    return 0.0;
  };
  change();
  ASSERT_EQ(f.solve(LP_UPDATE_OBJ), 0);
  EXPECT_EQ(ulmClp_getObjCoefficients(m)[0], -2.0);
  // Still the old infinite upper bound, old row limit and old matrix entry: an objective update
  // must not leak the other edits.
  EXPECT_GT(ulmClp_getColUpper(m)[0], 1e30);
  EXPECT_EQ(ulmClp_getRowLower(m)[0], -4.0);
  EXPECT_EQ(element00(), -1.0);

  // No new edit is needed: the column bound changed earlier is still waiting in the LP arrays.
  ASSERT_EQ(f.solve(LP_UPDATE_OBJ_COLS), 0);
  EXPECT_EQ(ulmClp_getColUpper(m)[0], 1.0);
  EXPECT_EQ(ulmClp_getRowLower(m)[0], -4.0);
  EXPECT_EQ(element00(), -1.0);

  ASSERT_EQ(f.solve(LP_UPDATE_ALL), 0);
  EXPECT_EQ(ulmClp_getRowLower(m)[0], -5.0);
  EXPECT_EQ(element00(), -1.5);
  // min -2x - y, x <= 1, 1.5x + 2y <= 5, 3x + y <= 6: optimum (1, 1.75).
  EXPECT_EQ(f.as->lpStatus, 0);
  // x stops at its new bound and the first row is tight, 1.5 + 2 * 1.75 = 5, while the second has
  // room: 3 + 1.75 = 4.75 <= 6.
  EXPECT_PRED_FORMAT4(isNear, f.as->lpSol[0], 1.0, 1e-12, 1e-12);
  EXPECT_PRED_FORMAT4(isNear, f.as->lpSol[1], 1.75, 1e-12, 1e-12);
}

// 12 columns: names X0 .. X11, the objective field in column 15 for both
// one- and two-digit names; column 0 has three entries.
LpModelSpec twelveColumns() {
  LpModelSpec s;
  s.n = 12;
  s.lo.assign(12, 0.0);
  s.up.assign(12, 1.0);
  s.kinds.assign(12, 3);
  s.x.assign(12, 0.0);
  s.g.assign(12, 0.0);
  for (int j = 0; j < 12; ++j) s.g[j] = j + 1;
  // Makes the first row an equality, which the dump has to write as E, the other two as G.
  s.numEq = 1;
  s.A = {std::vector<double>(12, 0.0), std::vector<double>(12, 0.0), std::vector<double>(12, 0.0)};
  s.A[0][0] = 1.0;
  s.A[1][0] = 2.0;
  s.A[2][0] = 3.0;
  // Columns 9 and 10 straddle the change from one-digit to two-digit names and each has a matrix
  // entry besides its objective.
  s.A[0][9] = 1.0;
  s.A[2][10] = -1.0;
  s.c = {0.5, 1.0, 2.0};
  s.linear = {1, 1, 1};
  return s;
}

TEST(SimplexDriver, MpsDumpLayoutAndReadBack) {
  TempDir dir;
  LpContext f(twelveColumns());
  ASSERT_EQ(UM_set_char_param_by_name(f.ctx, "outdir", (dir.path + "/").c_str()), 0);
  ASSERT_EQ(f.guarded([&] { LPinitialize(f.ctx, 1); }), 0);
  dumpMPS(f.ctx);
  const std::string text = readAll(dir.file("LP_1_1_1.mps"));
  ASSERT_FALSE(text.empty());
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_EQ(lines[0], "*   DUMP LP SUBPROBLEM IN MPS FORMAT");
  EXPECT_EQ(lines[1], "*   5         15        25             40        50");
  EXPECT_EQ(lines[2], "NAME          LP_1_1_1.mps");
  EXPECT_EQ(lines[5], " E  C0");
  EXPECT_EQ(lines[6], " G  C1");
  EXPECT_EQ(lines[7], " G  C2");
  EXPECT_EQ(lines[8], "COLUMNS");
  // Column 0: objective and the first entry, then the second and third.
  EXPECT_EQ(lines[9], "    X0        OBJ                  1   C0                   1");
  EXPECT_EQ(lines[10], "    X0        C1                   2   C2                   3");
  bool saw9 = false, saw10 = false;
  for (const std::string& l : lines) {
    // rfind at position 0 is a prefix test. One blank fewer follows X10 than X9, so OBJ starts in
    // the same column.
    if (l.rfind("    X9        OBJ", 0) == 0) saw9 = true;
    if (l.rfind("    X10       OBJ", 0) == 0) saw10 = true;
  }
  EXPECT_TRUE(saw9);
  EXPECT_TRUE(saw10);
  EXPECT_EQ(lines.back(), "ENDATA");

  // Reading the dump into a second context shows that the layout is not just as expected but also
  // accepted by the MPS reader.
  UM_context* back = nullptr;
  ASSERT_EQ(UM_new(&back), 0);
  PrintCapture backCap;
  backCap.attach(back);
  ASSERT_EQ(UM_load_mps_file(back, dir.file("LP_1_1_1.mps").c_str()), 0) << backCap.text << text;
  int nv = 0, nc = 0;
  ASSERT_EQ(UM_get_number_vars(back, &nv), 0);
  ASSERT_EQ(UM_get_number_cons(back, &nc), 0);
  EXPECT_EQ(nv, f.as->lpNumCols);
  EXPECT_EQ(nc, f.as->lpNumRows);
  UM_free(&back);
}

TEST(SimplexDriver, MpsDumpToAnUnopenableDirectoryIsSkipped) {
  LpContext f(smallLp(true));
  PrintCapture cap;
  cap.attach(f.ctx);
  f.ctx->outlev = 1;
  // A directory that went away after the option was set.
  ulm_free_char(&f.ctx->outdir);
  // Written into the context directly, past the option setter, and allocated with ulm_strdup like
  // the string it replaces.
  f.ctx->outdir = ulm_strdup(f.ctx, "/nonexistent/ulmora/dir/");
  f.ctx->act_lpdumpmps = opt::act_lpdumpmps::Yes;
  ASSERT_EQ(f.guarded([&] {
              LPinitialize(f.ctx, 0);
              f.as->lpReload = 1;
              LPsolve(f.ctx);
            }),
            0);
  // A dump that cannot be written costs one message; the LP is solved as usual, which the status
  // and point below confirm.
  EXPECT_NE(cap.text.find("*** Could not open 'LP_1_1_1.mps' for output.\n"), std::string::npos);
  EXPECT_EQ(f.as->lpStatus, 0);
  EXPECT_PRED_FORMAT4(isNear, f.as->lpSol[0], 1.6, 1e-12, 1e-12);
}

}  // namespace
