// The multi-algorithm mode through UM_solve: the optimum of the interior
// point on models with known optima, the stop at the first optimal solve,
// the order of the solves on one thread, the mode's time limit before and
// during a solve, and a user's stop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/subsolve_test_model.h"
#include "models/model_table.h"
#include "options/temp_files.h"
#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "support/tolerance.h"
#include "ulmora.h"

namespace {

using models::Model;

const char* const kTableHead = "   Alg      Status";

struct Result {
  int rc = 0;
  double obj = 0.0;
  std::vector<double> x;
  check::Answer ans;
};

Result solveModel(const Model& md, int algorithm, int threads, int terminate, std::string* log) {
  ModelFixture f;
  models::CallbackData data;
  EXPECT_EQ(models::buildModel(f.ctx, md, false, &data), 0);
  EXPECT_EQ(UM_set_int_param_by_name(f.ctx, "algorithm", algorithm), 0);
  EXPECT_EQ(UM_set_int_param_by_name(f.ctx, "numthreads", threads), 0);
  EXPECT_EQ(UM_set_int_param_by_name(f.ctx, "ma_terminate", terminate), 0);
  EXPECT_EQ(UM_set_int_param_by_name(f.ctx, "outlev", 2), 0);
  Result r;
  r.rc = UM_solve(f.ctx);
  r.x.assign(md.n, 0.0);
  std::vector<double> lambda(md.n + md.m());
  int status = 0;
  EXPECT_EQ(UM_get_solution(f.ctx, &status, &r.obj, r.x.data(), lambda.data()), 0);
  r.ans = check::readAnswer(f.ctx, md.n, md.m());
  if (log != nullptr) *log = f.out.text;
  return r;
}

int returnedAlgorithm(const std::string& log) {
  const std::string key = "Multiple algorithms returning the solution of algorithm ";
  const size_t at = log.find(key);
  if (at == std::string::npos) return 0;
  return std::atoi(log.c_str() + at + key.size());
}

TEST(MultiAlgorithm, AllFourInParallelReturnTheInteriorPointOptimum) {
  for (const char* name : {"HS71", "LPWyndor", "QPSmall", "HS65", "LSQLine"}) {
    SCOPED_TRACE(name);
    const Model md = models::findModel(name);
    const Result single = solveModel(md, 1, 1, 1, nullptr);
    ASSERT_EQ(single.rc, 0);
    EXPECT_TRUE(check::answerIsOptimal(check::fromModel(md), single.ans, md.fstar, 1e-6));
    std::string log;
    const Result multi = solveModel(md, 5, 4, 0, &log);
    EXPECT_EQ(multi.rc, 0) << log;
    EXPECT_TRUE(check::answerIsOptimal(check::fromModel(md), multi.ans, md.fstar, 1e-6));
    EXPECT_PRED_FORMAT4(isNear, multi.obj, md.fstar, 0.0, 1e-6);
    EXPECT_PRED_FORMAT4(isNear, multi.obj, single.obj, 0.0, 1e-6);
    for (int j = 0; j < md.n; ++j) EXPECT_PRED_FORMAT4(isNear, multi.x[j], single.x[j], 1e-5, 1e-5) << j;
    // Every algorithm ran once and was recorded.
    const std::vector<RunRow> rows = runTableRows(log, kTableHead);
    ASSERT_EQ(rows.size(), 4u) << log;
    std::vector<int> seen(5, 0);
    for (const RunRow& r : rows) ++seen[static_cast<size_t>(r.id)];
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 1, 1, 1}));
    EXPECT_TRUE(log.find("Multiple algorithms stopping, all solves have completed.\n") != std::string::npos);
    const int winner = returnedAlgorithm(log);
    ASSERT_GE(winner, 1);
    for (const RunRow& r : rows)
      if (r.id == winner) {
        EXPECT_EQ(r.status, 0);
      }
  }
}

TEST(MultiAlgorithm, StopAtTheFirstOptimumReturnsAnAlgorithmThatConverged) {
  const Model md = models::findModel("HS71");
  std::string log;
  const Result r = solveModel(md, 5, 4, 1, &log);
  ASSERT_EQ(r.rc, 0) << log;
  EXPECT_TRUE(check::answerIsOptimal(check::fromModel(md), r.ans, md.fstar, 1e-6));
  EXPECT_PRED_FORMAT4(isNear, r.obj, md.fstar, 0.0, 1e-6);
  EXPECT_TRUE(log.find("Multiple algorithms stopping, found local optimal solution.\n") != std::string::npos) << log;
  const int winner = returnedAlgorithm(log);
  bool converged = false;
  for (const RunRow& row : runTableRows(log, kTableHead)) converged |= row.id == winner && row.status == 0;
  EXPECT_TRUE(converged) << "algorithm " << winner << "\n" << log;
}

TEST(MultiAlgorithm, OneThreadStopsAfterTheInteriorPointOptimum) {
  TempDir dir;
  SubsolveModel m(0.2, false);
  m.setInt("algorithm", 5);
  m.setInt("numthreads", 1);
  m.setInt("ma_outsub", 1);
  ASSERT_EQ(UM_set_char_param_by_name(m.ctx, "outdir", dir.path.c_str()), 0);
  ASSERT_EQ(UM_solve(m.ctx), 0) << m.out;
  EXPECT_TRUE(m.solvedToOptimum());
  const std::string own = TempDir::read(dir.file("ulmora_ma_1.log"));
  EXPECT_NE(own.find("Solving with algorithm 1 <multi algorithms>.\n"), std::string::npos) << own;
  double x = 0.0;
  ASSERT_EQ(UM_get_var_primal_values_all(m.ctx, &x), 0);
  EXPECT_PRED_FORMAT4(isNear, x, 0.7, 1e-7, 0.0);
  const std::vector<RunRow> rows = runTableRows(m.out, kTableHead);
  ASSERT_EQ(rows.size(), 1u) << m.out;
  EXPECT_EQ(rows[0].id, 1);
  EXPECT_EQ(rows[0].status, 0);
  EXPECT_TRUE(m.printed("Ulmora running multiple algorithms with 1 thread.\n"));
}

// The mode's time limit ends the run with the time-limit code of the start
// point, which the caller keeps: a feasible one (-401) and one that misses
// x >= 0.9 (-411).
struct TimeLimitCase {
  const char* name;
  bool constraint;
  int rc;
};
const TimeLimitCase kTimeLimitCases[] = {
    {"feasible start", false, UM_RC_TIME_LIMIT_FEAS},
    {"infeasible start", true, UM_RC_TIME_LIMIT_INFEAS},
};

void expectStartPointKept(SubsolveModel& m) {
  double x = 0.0, obj = 0.0;
  ASSERT_EQ(UM_get_var_primal_values_all(m.ctx, &x), 0);
  ASSERT_EQ(UM_get_obj_value(m.ctx, &obj), 0);
  EXPECT_EQ(x, 0.5);
  EXPECT_PRED_FORMAT4(isNear, obj, 0.04, 1e-15, 1e-12);
}

TEST(MultiAlgorithm, TimeLimitUsedUpAtTheStartKeepsTheStartPoint) {
  for (const TimeLimitCase& tc : kTimeLimitCases) {
    SCOPED_TRACE(tc.name);
    SubsolveModel m(0.5, tc.constraint);
    m.setInt("algorithm", 5);
    m.setDouble("ma_maxtime_real", 0.0);
    EXPECT_EQ(UM_solve(m.ctx), tc.rc) << m.out;
    expectStartPointKept(m);
    EXPECT_EQ(m.childCalls, 0);
    EXPECT_TRUE(m.printed("Multiple algorithms stopping, reached time limit.\n")) << m.out;
  }
}

// The run's limit strikes while the first solve waits in an evaluation: the
// solve ends stopped by the run, its values unread, and nothing is recorded.
TEST(MultiAlgorithm, TimeLimitInsideASolveRecordsNothingItDidNotRead) {
  SubsolveModel m(0.5, true);
  m.setInt("algorithm", 5);
  m.setInt("numthreads", 1);
  m.setDouble("ma_maxtime_real", 0.5);
  m.holdAtChildCall = 1;
  m.holdSeconds = 1.2;
  EXPECT_EQ(UM_solve(m.ctx), UM_RC_TIME_LIMIT_INFEAS) << m.out;
  expectStartPointKept(m);
  EXPECT_TRUE(runTableRows(m.out, kTableHead).empty()) << m.out;
}

TEST(MultiAlgorithm, UserStopEndsTheRun) {
  SubsolveModel m(0.2, false);
  m.setInt("algorithm", 5);
  m.setInt("numthreads", 1);
  m.stopAtChildCall = 2;
  EXPECT_EQ(UM_solve(m.ctx), UM_RC_USER_TERMINATION) << m.out;
  const std::vector<RunRow> rows = runTableRows(m.out, kTableHead);
  ASSERT_EQ(rows.size(), 1u) << m.out;
  EXPECT_EQ(rows[0].status, UM_RC_USER_TERMINATION);
  EXPECT_TRUE(m.printed("Multiple algorithms stopping, user callback termination.\n")) << m.out;
}

// min x1 + 1.5 x2 + x3 s.t. 0.5 (x1 + 2)^2 + 0.5 (x3 + 0.5)^2 <= 1,
// -x1 - x3 >= 6, -3 <= 2 x0 - x2 + x3 <= -2, x0 free, x1 >= -5, x2 <= 2.5,
// x3 >= -2: infeasible, while x2 = 2 x0 - t falls without end along the
// third row. Every method claims infeasibility in the end, SQP once its
// penalty has grown enough to hold the rows against that line; at a limit
// of 35 iterations Interior/CG and the active set have claimed it while
// Interior/Direct and SQP are still at it.
TEST(MultiAlgorithm, AClaimOfInfeasibilityGoesBeforeARunAtItsLimit) {
  // The rows' data prove it: over the ball (x1 + 2)^2 + (x3 + 0.5)^2 <= 2
  // the largest -x1 - x3 is 2.5 + sqrt(2) |(1, 1)| = 4.5, short of 6.
  const double centre1 = -2.0, centre3 = -0.5, radius = std::sqrt(1.0 / 0.5);
  EXPECT_LT(-centre1 - centre3 + radius * std::sqrt(2.0), 6.0);

  ModelFixture f;
  ASSERT_EQ(UM_add_vars(f, 4, nullptr), 0);
  ASSERT_EQ(UM_add_cons(f, 3, nullptr), 0);
  ASSERT_EQ(UM_set_var_lobnd(f, 1, -5.0), 0);
  ASSERT_EQ(UM_set_var_upbnd(f, 2, 2.5), 0);
  ASSERT_EQ(UM_set_var_lobnd(f, 3, -2.0), 0);
  ASSERT_EQ(UM_add_obj_linear_term(f, 1, 1.0), 0);
  ASSERT_EQ(UM_add_obj_linear_term(f, 2, 1.5), 0);
  ASSERT_EQ(UM_add_obj_linear_term(f, 3, 1.0), 0);
  // 0.5 x1^2 + 2 x1 + 0.5 x3^2 + 0.5 x3 <= 1 - 2 - 0.125
  ASSERT_EQ(UM_add_con_quadratic_term(f, 0, 1, 1, 0.5), 0);
  ASSERT_EQ(UM_add_con_quadratic_term(f, 0, 3, 3, 0.5), 0);
  ASSERT_EQ(UM_add_con_linear_term(f, 0, 1, 2.0), 0);
  ASSERT_EQ(UM_add_con_linear_term(f, 0, 3, 0.5), 0);
  ASSERT_EQ(UM_set_con_upbnd(f, 0, -1.125), 0);
  ASSERT_EQ(UM_add_con_linear_term(f, 1, 1, -1.0), 0);
  ASSERT_EQ(UM_add_con_linear_term(f, 1, 3, -1.0), 0);
  ASSERT_EQ(UM_set_con_lobnd(f, 1, 6.0), 0);
  ASSERT_EQ(UM_add_con_linear_term(f, 2, 0, 2.0), 0);
  ASSERT_EQ(UM_add_con_linear_term(f, 2, 2, -1.0), 0);
  ASSERT_EQ(UM_add_con_linear_term(f, 2, 3, 1.0), 0);
  ASSERT_EQ(UM_set_con_lobnd(f, 2, -3.0), 0);
  ASSERT_EQ(UM_set_con_upbnd(f, 2, -2.0), 0);
  const double x0[] = {2.75, -2.25, 2.25, -1.75};
  ASSERT_EQ(UM_set_var_primal_init_values_all(f, x0), 0);
  ASSERT_EQ(UM_set_int_param_by_name(f, "algorithm", 5), 0);
  ASSERT_EQ(UM_set_int_param_by_name(f, "numthreads", 1), 0);
  ASSERT_EQ(UM_set_int_param_by_name(f, "hessopt", 3), 0);
  ASSERT_EQ(UM_set_int_param_by_name(f, "maxit", 35), 0);
  ASSERT_EQ(UM_set_int_param_by_name(f, "outlev", 2), 0);
  const int rc = UM_solve(f);
  const std::vector<RunRow> rows = runTableRows(f.out.text, kTableHead);
  ASSERT_EQ(rows.size(), 4u) << f.out.text;
  bool limitRun = false;
  for (const RunRow& r : rows) limitRun = limitRun || r.status == UM_RC_ITER_LIMIT_INFEAS;
  EXPECT_TRUE(limitRun) << f.out.text;
  EXPECT_TRUE(rc <= UM_RC_INFEASIBLE && rc >= UM_RC_INFEAS_VAR_BOUNDS) << rc << "\n" << f.out.text;
  const int winner = returnedAlgorithm(f.out.text);
  ASSERT_GE(winner, 1);
  EXPECT_EQ(rows[winner - 1].status, rc) << f.out.text;
}

}  // namespace
