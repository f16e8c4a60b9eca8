// The CPLEX and Gorvat LP drivers on the fake libraries: a known LP with its
// KKT point, the library calls of each update mode, parameters, status and
// basis codes, the primal re-run of an undecided CPLEX status, failures that
// let the run go on, and the deletion of elastic columns.
#include "activeset/ext_lp_drivers.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "activeset/activeset_state.h"
#include "activeset/ext_lp_library.h"
#include "core/fatal.h"
#include "core/timers.h"
#include "fake_lp_access.h"
#include "support/tolerance.h"

namespace {

// An LP in the LP layer's form: rows "activity >= rhs", column-ordered.
struct LpData {
  int cols = 0, rows = 0;
  // Column j occupies colCount[j] entries from colStart[j] on. matCol repeats the column of each
  // entry, so matRow, matCol and matVal run in parallel.
  std::vector<nnzint> colStart;
  std::vector<int> colCount, matRow, matCol;
  std::vector<double> matVal, rowLo, obj, colLo, colUp;
  // results
  int status = -1, iterations = -1;
  double objValue = 0;
  std::vector<double> sol, dual, dj, slack, ext;
  // Columns first, then rows: entry cols + i belongs to row i.
  std::vector<int> basis;

  // The drivers get bare pointers, so the sizes are settled here. For two columns and two rows
  // that is 3 duals, 2 slacks, 5 entries in ext and 4 in basis. The -1 in basis differs from the
  // codes 3 and 0 that the tests expect, so an entry left unwritten is noticed.
  void sizeResults() {
    sol.assign(cols, 0.0);
    dj.assign(cols, 0.0);
    dual.assign(rows + 1, 0.0);
    slack.assign(rows > cols ? rows : cols, 0.0);
    ext.assign(cols + rows + 1, 0.0);
    basis.assign(cols + rows, -1);
  }
};

// sizeResults comes last because it reads cols and rows.
LpData makeLp(int cols, int rows, std::vector<nnzint> colStart, std::vector<int> colCount, std::vector<int> matRow,
              std::vector<int> matCol, std::vector<double> matVal, std::vector<double> rowLo, std::vector<double> obj,
              std::vector<double> colLo, std::vector<double> colUp) {
  LpData d;
  d.cols = cols;
  d.rows = rows;
  d.colStart = std::move(colStart);
  d.colCount = std::move(colCount);
  d.matRow = std::move(matRow);
  d.matCol = std::move(matCol);
  d.matVal = std::move(matVal);
  d.rowLo = std::move(rowLo);
  d.obj = std::move(obj);
  d.colLo = std::move(colLo);
  d.colUp = std::move(colUp);
  d.sizeResults();
  return d;
}

// min -x - y s.t. x + 2y <= 4, 3x + y <= 6, x, y >= 0: optimum (1.6, 1.2),
// objective -2.8, multipliers 0.4 and 0.2.
LpData smallLp() {
  // The layer knows only ">=" rows, so both rows are negated: x + 2y <= 4 becomes -x - 2y >= -4.
  // This also makes the multipliers positive. An upper bound of 1e20 means none.
  return makeLp(2, 2, {0, 2, 4}, {2, 2}, {0, 1, 0, 1}, {0, 0, 1, 1}, {-1, -3, -2, -1}, {-4, -6}, {-1, -1}, {0, 0},
                {1e20, 1e20});
}

// cols columns in [0, 1] with zero costs and no rows.
LpData emptyLp(int cols) {
  // Every point of the box is optimal, so tests on this LP look at the status and the parameter
  // calls and not at the solution.
  return makeLp(cols, 0, std::vector<nnzint>(cols + 1, 0), std::vector<int>(cols, 0), {}, {}, {}, {},
                std::vector<double>(cols, 0.0), std::vector<double>(cols, 0.0), std::vector<double>(cols, 1.0));
}

struct Engine {
  const char* name;
  int lpsolver;
  // Names the fake library to load and also selects whose log, scripted status or scripted failure
  // the fakeLp functions work on.
  const char* lib;
};
// Some tests pick an engine by position, so the order matters: 0 is CPLEX, 1 is Gorvat.
const Engine kEngines[] = {{"CPLEX", 2, ULMORA_FAKE_CPLEX}, {"Gorvat", 3, ULMORA_FAKE_GRVT}};

// Follows the engine chosen in the context, which must come from engineContext. Mode 0 loads the
// LP; the other modes build on a problem loaded earlier in the same context. Results are written
// into d.
void runDriver(UM_context* ctx, LpData& d, int mode) {
  auto driver = ctx->act_lpsolver == 2 ? cplexdriver : gorvatdriver;
  driver(ctx, d.cols, d.rows, 0, &d.status, &d.objValue, d.sol.data(), d.dual.data(), d.dj.data(), mode,
         d.rowLo.data(), d.obj.data(), d.colStart.data(), d.colCount.data(), d.matRow.data(), d.matVal.data(),
         d.colLo.data(), d.colUp.data(), d.ext.data(), static_cast<nnzint>(d.matVal.size()), d.basis.data(),
         &d.iterations, d.matCol.data(), d.cols, d.slack.data());
}

// A context with the engine set up for d (problem created, arrays sized).
UM_context* engineContext(const Engine& e, const LpData& d) {
  // The caller frees the context with ULM_free.
  UM_context* ctx = extLpContext(d.cols, d.rows, e.lpsolver, e.lib);
  ctx->pclass.isLP = 1;
  // The limit of 100 and the solve timer started next give the -100 that the expected Gorvat calls
  // contain.
  ctx->maxtime_real = 100;
  startTimer(ctx->timers, ULM_WT_SOLVE);
  // extLpInitialize reports success as 1, while the wrapper's result is compared with 0, so the
  // lambda translates.
  EXPECT_EQ(ulm_call_unlocked(ctx, [&] { return extLpInitialize(ctx, 0) == 1 ? 0 : -1; }), 0);
  return ctx;
}

// scale is the factor on the right-hand sides. The point and the objective grow with it, to (3.2,
// 2.4) and -5.6 for 2, while the multipliers and the basis stay the same.
void expectSmallLpOptimum(const LpData& d, double scale) {
  EXPECT_EQ(d.status, 0);
  EXPECT_PRED_FORMAT4(isNear, d.sol[0], 1.6 * scale, 1e-9, 1e-9);
  EXPECT_PRED_FORMAT4(isNear, d.sol[1], 1.2 * scale, 1e-9, 1e-9);
  EXPECT_PRED_FORMAT4(isNear, d.objValue, -2.8 * scale, 1e-9, 1e-9);
  // KKT: c - A^T y - dj = 0, y >= 0, rows hold with zero slack at a vertex
  // where both are active.
  for (int j = 0; j < d.cols; ++j) {
    // For column 0 with a zero reduced cost: -1 - (-1 * 0.4 - 3 * 0.2) = 0. A wrong sign in the
    // duals or in dj leaves a residual here.
    double r = d.obj[j] - d.dj[j];
    for (nnzint k = d.colStart[j]; k < d.colStart[j] + d.colCount[j]; ++k) r -= d.matVal[k] * d.dual[d.matRow[k]];
    EXPECT_PRED_FORMAT4(isNear, r, 0.0, 1e-9, 0.0);
  }
  EXPECT_PRED_FORMAT4(isNear, d.dual[0], 0.4, 1e-9, 1e-9);
  EXPECT_PRED_FORMAT4(isNear, d.dual[1], 0.2, 1e-9, 1e-9);
  EXPECT_PRED_FORMAT4(isNear, d.slack[0], 0.0, 1e-9, 0.0);
  EXPECT_PRED_FORMAT4(isNear, d.slack[1], 0.0, 1e-9, 0.0);
  // Both columns basic, both rows at their bound.
  EXPECT_EQ(d.basis, (std::vector<int>{3, 3, 0, 0}));
}

TEST(ExtLpDrivers, KnownLpAndTheCallsOfEachMode) {
  for (const Engine& e : kEngines) {
    SCOPED_TRACE(e.name);
    fakeLpReset(e.lib);
    LpData d = smallLp();
    UM_context* ctx = engineContext(e, d);
    runDriver(ctx, d, 0);
    expectSmallLpOptimum(d, 1.0);
    // A load that succeeded clears the reload mark; the failure test below expects it to stay 1.
    EXPECT_EQ(ctx->as->lpReload, 0);
    const bool cplex = e.lpsolver == 2;
    EXPECT_NE(fakeLpLog(e.lib).find(cplex ? "CPXLcopylp 2 2 sense 1 ranges\n" : "GRVTloadlp64 lp 2 2\n"),
              std::string::npos);

    // Mode 3 with doubled right-hand sides: every change reaches the library.
    struct ModeCase {
      // Mode 3 sends objective, coefficients, right-hand sides and bounds, mode 1 objective and
      // bounds, mode 2 the objective alone, mode 4 nothing. Mode 2 is the one that expects the
      // primal method, as a new objective leaves the old vertex feasible; the others expect the
      // dual.
      int mode;
      // The order of the cases matters. Only mode 3 sends right-hand sides, so modes 1, 2 and 4
      // reach the doubled optimum because the library still holds those of the mode 3 run.
      double rhsScale;
      const char* cplexCalls;
      const char* gorvatCalls;
    } modes[] = {
        {3, 2.0,
         "CPXLchgobj 2\nCPXLchgcoeflist 4\nCPXLchgrhs 2\nCPXLchgbds L 2\nCPXLchgbds U 2\n"
         "CPXLsetintparam 1062 2\nCPXLlpopt method 2\n",
         "GRVTchgobj 2\nGRVTchgmcoef 4\nGRVTchgrhs 2\nGRVTchgbounds L 2\nGRVTchgbounds U 2\n"
         "GRVTsetintcontrol64 8020 -100\nGRVTlpoptimize 'd'\n"},
        {1, 2.0,
         "CPXLchgobj 2\nCPXLchgbds L 2\nCPXLchgbds U 2\nCPXLsetintparam 1062 2\nCPXLlpopt method 2\n",
         "GRVTchgobj 2\nGRVTchgbounds L 2\nGRVTchgbounds U 2\nGRVTsetintcontrol64 8020 -100\nGRVTlpoptimize 'd'\n"},
        {2, 2.0, "CPXLchgobj 2\nCPXLsetintparam 1062 1\nCPXLlpopt method 1\n",
         "GRVTchgobj 2\nGRVTsetintcontrol64 8020 -100\nGRVTlpoptimize 'p'\n"},
        {4, 2.0, "CPXLsetintparam 1062 2\nCPXLlpopt method 2\n",
         "GRVTsetintcontrol64 8020 -100\nGRVTlpoptimize 'd'\n"},
    };
    for (const ModeCase& mc : modes) {
      SCOPED_TRACE(mc.mode);
      // Emptied before each run so that the log begins with the calls of this mode.
      fakeLpReset(e.lib);
      d.rowLo = {-4 * mc.rhsScale, -6 * mc.rhsScale};
      runDriver(ctx, d, mc.mode);
      expectSmallLpOptimum(d, mc.rhsScale);
      // rfind with position 0 tests for a prefix: the update and solve calls must come first and
      // in this order, while the calls that follow, such as reading the solution, are left open.
      EXPECT_EQ(fakeLpLog(e.lib).rfind(cplex ? mc.cplexCalls : mc.gorvatCalls, 0), 0u) << fakeLpLog(e.lib);
    }
    ULM_free(&ctx);
  }
}

TEST(ExtLpDrivers, ParametersOfANewLp) {
  struct Case {
    const char* name;
    int cols;
    double feastol;
    const char* cplexLines[2];
    const char* gorvatLines[2];
  } cases[] = {
      {"50 columns", 50, 1e-8, {"CPXLsetintparam 1020 1000", "CPXLsetdblparam 1016 1e-08"},
       {"GRVTsetintcontrol64 8007 1000", "GRVTsetdblcontrol 7003 1e-08"}},
      {"400 columns, loose tolerance", 400, 1e-3, {"CPXLsetintparam 1020 4000", "CPXLsetdblparam 1016 0.0001"},
       {"GRVTsetintcontrol64 8007 4000", "GRVTsetdblcontrol 7003 0.001"}},
  };
  for (const Case& c : cases) {
    for (const Engine& e : kEngines) {
      SCOPED_TRACE(std::string(c.name) + ", " + e.name);
      fakeLpReset(e.lib);
      LpData d = emptyLp(c.cols);
      UM_context* ctx = engineContext(e, d);
      // With 0 the driver picks the iteration limit itself, and the expected lines make it depend
      // on the column count: 1000 for 50 columns, 4000 for 400.
      ctx->simplex_maxit = 0;
      // 1e-8 reaches both libraries unchanged. 1e-3 is cut to 1e-4 for CPLEX, while Gorvat
      // receives it as it is.
      ctx->act_lpfeastol = c.feastol;
      runDriver(ctx, d, 0);
      EXPECT_EQ(d.status, 0);
      const std::string log = fakeLpLog(e.lib);
      for (const char* line : e.lpsolver == 2 ? c.cplexLines : c.gorvatLines)
        EXPECT_EQ(countLines(log, line), 1) << log;
      ULM_free(&ctx);
    }
  }
}

TEST(ExtLpDrivers, GorvatTimeLimitIsNegativeWholeSecondsLeft) {
  for (double maxtime : {100.0, 0.0}) {
    fakeLpReset(ULMORA_FAKE_GRVT);
    LpData d = smallLp();
    UM_context* ctx = engineContext(kEngines[1], d);
    // Replaces the 100 set by engineContext. With a limit of 0 no time is left, and the driver
    // must still pass -1 and not 0.
    ctx->maxtime_real = maxtime;
    runDriver(ctx, d, 0);
    EXPECT_EQ(countLines(fakeLpLog(ULMORA_FAKE_GRVT), maxtime > 0 ? "GRVTsetintcontrol64 8020 -100"
                                                                   : "GRVTsetintcontrol64 8020 -1"),
              1);
    ULM_free(&ctx);
  }
}

TEST(ExtLpDrivers, LibraryStatusesInTheLayersCodes) {
  struct Case {
    int engine;  // index into kEngines
    int libraryStatus;
    int lpStatus;
    // The flag goes up together with the layer's code 5 and with no other code in the table.
    int unbounded;
  } cases[] = {{1, 2, 4, 0}, {1, 5, 5, 1}, {1, 4, 2, 0}, {1, 7, 3, 0}, {0, 3, 4, 0}, {0, 2, 5, 1},
               {0, 10, 2, 0}, {0, 11, 2, 0}, {0, 12, 3, 0}, {0, 5, 1, 0}};
  for (const Case& c : cases) {
    const Engine& e = kEngines[c.engine];
    SCOPED_TRACE(std::string(e.name) + " status " + std::to_string(c.libraryStatus));
    LpData d = smallLp();
    // A new context for each case, so that an unbounded flag from the case before cannot carry
    // over.
    UM_context* ctx = engineContext(e, d);
    // The small LP has an optimum, so the codes expected below can come only from the scripted
    // status.
    fakeLpScriptStatus(e.lib, c.libraryStatus);
    runDriver(ctx, d, 0);
    EXPECT_EQ(d.status, c.lpStatus);
    EXPECT_EQ(ctx->as->lpUnbounded, c.unbounded);
    ULM_free(&ctx);
  }
}

// CPLEX's "infeasible or unbounded" is settled by a primal re-run.
TEST(ExtLpDrivers, CplexUndecidedStatusIsSettledByThePrimalMethod) {
  struct Case {
    const char* name;
    LpData lp;
    int lpStatus;
  } cases[] = {
      // x + y >= 5 over [0, 1]^2
      {"infeasible", makeLp(2, 1, {0, 1, 2}, {1, 1}, {0, 0}, {0, 1}, {1, 1}, {5}, {1, 1}, {0, 0}, {1, 1}), 4},
      // min -x s.t. x >= 0, x unbounded above
      {"unbounded", makeLp(1, 1, {0, 1}, {1}, {0}, {0}, {1}, {0}, {-1}, {0}, {1e20}), 5},
  };
  // Not const, because the driver writes its results into the LP of the case.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakeLpReset(ULMORA_FAKE_CPLEX);
    UM_context* ctx = engineContext(kEngines[0], c.lp);
    // Both cases get the same undecided status, so the different answers 4 and 5 must come from
    // solving the real LP again. In the first x + y reaches at most 2 and never 5; in the second
    // -x falls without limit.
    fakeLpScriptStatus(ULMORA_FAKE_CPLEX, 4);
    runDriver(ctx, c.lp, 0);
    EXPECT_EQ(c.lp.status, c.lpStatus);
    const std::string log = fakeLpLog(ULMORA_FAKE_CPLEX);
    // The order is checked too: the undecided solution is read, the method is set to primal, then
    // the LP is solved again.
    EXPECT_NE(log.find("CPXLsolution\nCPXLsetintparam 1062 1\nCPXLlpopt method 1\n"), std::string::npos) << log;
    ULM_free(&ctx);
  }
}

TEST(ExtLpDrivers, FailedCallsAreReportedUnderDebugAndTheRunGoesOn) {
  for (int debug : {1, 0}) {
    SCOPED_TRACE(debug);
    LpData d = smallLp();
    UM_context* ctx = engineContext(kEngines[1], d);
    ctx->debug = debug;
    ctx->outlev = 1;
    // The load has to come first, because the objective change that is made to fail is issued only
    // when a loaded problem is updated.
    runDriver(ctx, d, 0);
    fakeLpScriptFailure(ULMORA_FAKE_GRVT, "GRVTchgobj", 17);
    testing::internal::CaptureStderr();
    runDriver(ctx, d, 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), debug == 1 ? "Failed to change problem objective.\n" : "");
    // The objective in d is the one already loaded, so the lost change does not alter the LP and
    // the solve still ends optimal.
    EXPECT_EQ(d.status, 0);
    ULM_free(&ctx);
  }
  // A load that fails leaves the reload mark for the next solve.
  LpData d = smallLp();
  UM_context* ctx = engineContext(kEngines[0], d);
  // Here the load fails and not an update, so the library has no valid problem to build on; the
  // mark tells the next solve to load again.
  fakeLpScriptFailure(ULMORA_FAKE_CPLEX, "CPXLcopylp", 1001);
  runDriver(ctx, d, 0);
  EXPECT_EQ(ctx->as->lpReload, 1);
  ULM_free(&ctx);
}

TEST(ExtLpDrivers, GorvatLoadsTheHessianOnlyOnAFullSqpLoad) {
  fakeLpReset(ULMORA_FAKE_GRVT);
  LpData d = smallLp();
  UM_context* ctx = engineContext(kEngines[1], d);
  // A nonzero count and the SQP switch together call for a Hessian; 3 is also the number the fake
  // prints in its log line.
  ctx->pre_nnzH = 3;
  ctx->as->sqpEnabled = 1;
  runDriver(ctx, d, 0);
  // Mode 1 would normally send changes to objective and bounds. After a load with a Hessian the
  // problem is loaded again as a plain LP instead, which is why no GRVTchg call may appear in the
  // log.
  runDriver(ctx, d, 1);
  const std::string log = fakeLpLog(ULMORA_FAKE_GRVT);
  EXPECT_EQ(countLines(log, "GRVTloadqp64 lp 2 2 hessian 3"), 1) << log;
  EXPECT_EQ(countLines(log, "GRVTloadlp64 lp 2 2"), 1) << log;
  EXPECT_EQ(log.find("GRVTchg"), std::string::npos) << log;
  ULM_free(&ctx);
}

// The switch to penalty mode 2 drops the elastic columns of linear rows from
// the library's problem: its column count then matches the layer's.
TEST(ExtLpDrivers, DeletedElasticColumnsLeaveTheLayersColumnCount) {
  for (const Engine& e : kEngines) {
    SCOPED_TRACE(e.name);
    fakeLpReset(e.lib);
    // The small LP with one elastic column per row (columns 2 and 3).
    LpData d = makeLp(4, 2, {0, 2, 4, 5, 6}, {2, 2, 1, 1}, {0, 1, 0, 1, 0, 1}, {0, 0, 1, 1, 2, 3},
                      {-1, -3, -2, -1, 1, 1}, {-4, -6}, {-1, -1, 10, 10}, {0, 0, 0, 0}, {1e20, 1e20, 1e20, 1e20});
    UM_context* ctx = engineContext(e, d);
    // The columns must exist in the library's problem before they can be deleted from it.
    runDriver(ctx, d, 0);
    // One flag per column, 1 meaning delete. Column 2 is the elastic column of row 0 and goes;
    // column 3 belongs to row 1 and stays.
    std::vector<int> mask = {0, 0, 1, 0};  // row 0 is linear
    EXPECT_EQ(extLpDeleteColumns(ctx, 4, mask.data()), 0);
    const int lpNumColsAfter = 3;
    // The fake logs how many columns were deleted and how many are left: 1 of 4, so 3.
    EXPECT_EQ(countLines(fakeLpLog(e.lib), std::string(e.lpsolver == 2 ? "CPXLdelsetcols" : "GRVTdelcols") +
                                               " 1 cols " + std::to_string(lpNumColsAfter)),
              1)
        << fakeLpLog(e.lib);
    ULM_free(&ctx);
  }
}

// The multiplier LP on the second problem: x0 + x1 = 3, x0 - x1 = 1 has the
// one point (2, 1); a solution that cannot be read leaves the caller's
// values alone.
TEST(ExtLpDrivers, MultiplierLpOnTheSecondProblem) {
  for (const Engine& e : kEngines) {
    for (bool readFails : {false, true}) {
      SCOPED_TRACE(std::string(e.name) + (readFails ? ", read fails" : ""));
      fakeLpReset(e.lib);
      // Only gives the context its sizes. It is never loaded, so the single CPLEX load counted at
      // the end must be that of the multiplier LP.
      LpData d = smallLp();
      UM_context* ctx = engineContext(e, d);
      const std::vector<nnzint> start = {0, 2, 4};
      const std::vector<int> count = {2, 2}, rows = {0, 1, 0, 1};
      // By columns, the matrix has (1, 1) for x0 and (1, -1) for x1. As the equalities leave one
      // point, the costs 1 and 2 have no influence on the answer, and the bounds 0 and 10 do not
      // cut it off.
      const std::vector<double> vals = {1, 1, 1, -1}, rhs = {3, 1}, obj = {1, 2}, lo = {0, 0}, up = {10, 10};
      // -7 lies outside the bounds [0, 10], so no solve could produce it and an overwritten entry
      // is noticed.
      std::vector<double> solution = {-7, -7};
      const bool cplex = e.lpsolver == 2;
      // The solve itself succeeds and just the reading of the solution fails, so the driver has to
      // report -1 before it touches the caller's array.
      if (readFails) fakeLpScriptFailure(e.lib, cplex ? "CPXLgetx" : "GRVTgetlpsol", 5);
      auto solve = cplex ? cplexSolveMultiplierLp : gorvatSolveMultiplierLp;
      const int rc = solve(ctx, 2, 2, obj.data(), rhs.data(), start.data(), count.data(), rows.data(), vals.data(),
                           lo.data(), up.data(), 100, solution.data());
      if (readFails) {
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(solution, (std::vector<double>{-7, -7}));
      } else {
        EXPECT_EQ(rc, 0);
        EXPECT_PRED_FORMAT4(isNear, solution[0], 2.0, 1e-9, 1e-9);
        EXPECT_PRED_FORMAT4(isNear, solution[1], 1.0, 1e-9, 1e-9);
      }
      const std::string log = fakeLpLog(e.lib);
      // Holds in both cases: a failed read must not lead to a second load. For Gorvat the name lp2
      // shows that the second problem was used.
      EXPECT_EQ(countLines(log, cplex ? "CPXLcopylp 2 2 sense 1" : "GRVTloadlp64 lp2 2 2"), 1) << log;
      ULM_free(&ctx);
    }
  }
}

}  // namespace
