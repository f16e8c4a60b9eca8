// Multistart through UM_solve: problems whose default start reaches a worse
// local minimum, with one and four threads; determinism; the stop rules
// and their codes; the points file; the process callback; and the records
// behind the run (repository, clustering) on their own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/array_utils.h"
#include "core/context.h"
#include "core/timers.h"
#include "driver/continuous_solve.h"
#include "driver/multistart.h"
#include "models/model_table.h"
#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "support/tolerance.h"
#include "ulmora.h"

namespace {

using models::Model;

// The six-hump camel function on [-3, 3] x [-2, 2]: six local minima, the
// two global ones at (0.0898, -0.7126) and (-0.0898, 0.7126), f* = -1.0316284535.
template <class T>
void camelFn(const T* x, T* f, T*) {
  const T a = x[0], b = x[1];
  const T a2 = a * a, b2 = b * b;
  *f = 4.0 * a2 - 2.1 * a2 * a2 + a2 * a2 * a2 / 3.0 + a * b - 4.0 * b2 + 4.0 * b2 * b2;
}

Model camel() {
  Model md("SixHumpCamel", "Dixon & Szegő 1978", -1.0316284534898774, 2);
  md.xlo = {-3.0, -2.0};
  md.xup = {3.0, 2.0};
  md.x0 = {-1.6, -0.6};  // in the basin of the local minimum f = 2.1042503
  md.xstar = {0.0898420131, -0.7126564032};
  models::setCallback(md, true, {}, UM_MODEL_EVAL(camelFn));
  return md;
}

// What the process callback sees: every final point, and a code to return.
struct ProcessLog {
  std::vector<std::vector<double>> points;
  std::vector<double> objectives;
  int answer = 0;
  int calls = 0;
};

int processCallback(UM_context* child, const double* x, const double*, void* user) {
  auto* log = static_cast<ProcessLog*>(user);
  int n = 0;
  UM_get_number_vars(child, &n);
  double obj = 0.0;
  UM_get_obj_value(child, &obj);
  log->points.emplace_back(x, x + n);
  log->objectives.push_back(obj);
  ++log->calls;
  return log->answer;
}

struct SolveResult {
  int rc = 0;
  int status = 0;
  double obj = 0.0;
  std::vector<double> x, lambda;
  check::Answer ans;  // the same, with the row values, for the check
};

// A model of the table in a fixture with multistart on.
struct MultistartModel {
  ModelFixture fixture;
  Model md;
  models::CallbackData data;
  ProcessLog log;

  explicit MultistartModel(const Model& model, int threads, int maxSolves = 10) : md(model) {
    EXPECT_EQ(models::buildModel(fixture.ctx, md, false, &data), 0);
    setInt("ms_enable", 1);
    setInt("ms_maxsolves", maxSolves);
    setInt("ms_numthreads", threads);
    setInt("ms_seed", 17);
    setInt("outlev", 2);
    EXPECT_EQ(UM_set_ms_process_callback(fixture.ctx, processCallback, &log), 0);
  }
  void setInt(const char* name, int v) { EXPECT_EQ(UM_set_int_param_by_name(fixture.ctx, name, v), 0) << name; }
  void setDouble(const char* name, double v) {
    EXPECT_EQ(UM_set_double_param_by_name(fixture.ctx, name, v), 0) << name;
  }
  int getInt(const char* name) {
    int32_t v = -1;
    EXPECT_EQ(ULM_get_int_param_by_name(fixture.ctx, name, &v), 0);
    return v;
  }
  SolveResult solve() {
    SolveResult r;
    r.rc = UM_solve(fixture.ctx);
    r.x.assign(md.n, 0.0);
    r.lambda.assign(md.n + md.m(), 0.0);
    EXPECT_EQ(UM_get_solution(fixture.ctx, &r.status, &r.obj, r.x.data(), r.lambda.data()), 0);
    r.ans = check::readAnswer(fixture.ctx, md.n, md.m());
    return r;
  }
  // A KKT point of the model, or the global minimum, by the check.
  ::testing::AssertionResult right(const SolveResult& r) const { return check::answerIsRight(check::fromModel(md), r.ans); }
  ::testing::AssertionResult global(const SolveResult& r) const {
    return check::answerIsOptimal(check::fromModel(md), r.ans, md.fstar, 1e-7);
  }
  bool printed(const std::string& s) const { return fixture.out.text.find(s) != std::string::npos; }
};

// KKT conditions of a bound-constrained minimisation at the returned point:
// g + lambda = 0, bounds kept, each multiplier of its bound's sign and zero
// away from it.
void expectBoundKkt(const Model& md, const SolveResult& r) {
  double f = 0.0;
  std::vector<double> c, g, J;
  models::evalModel(md, r.x.data(), &f, c);
  models::evalModelGradient(md, r.x.data(), g, J);
  EXPECT_PRED_FORMAT4(isNear, r.obj, f, 1e-10, 1e-10);
  for (int j = 0; j < md.n; ++j) {
    SCOPED_TRACE("variable " + std::to_string(j));
    const double l = r.lambda[static_cast<size_t>(j)];
    EXPECT_LE(std::fabs(g[static_cast<size_t>(j)] + l), 1e-6);
    EXPECT_GE(r.x[static_cast<size_t>(j)], md.xlo[static_cast<size_t>(j)] - 1e-8);
    EXPECT_LE(r.x[static_cast<size_t>(j)], md.xup[static_cast<size_t>(j)] + 1e-8);
    const double gapLo = r.x[static_cast<size_t>(j)] - md.xlo[static_cast<size_t>(j)];
    const double gapUp = md.xup[static_cast<size_t>(j)] - r.x[static_cast<size_t>(j)];
    if (l < 0.0) {
      EXPECT_LE(-l * gapLo, 1e-6);
    }
    if (l > 0.0) {
      EXPECT_LE(l * gapUp, 1e-6);
    }
  }
}

TEST(Multistart, ReachesTheGlobalMinimumWhereTheStartPointLeadsToALocalOne) {
  const Model models[] = {camel(), models::findModel("HS2")};
  for (const Model& md : models) {
    // A single solve from the published start stops at a worse minimum.
    {
      ModelFixture single;
      models::CallbackData data;
      ASSERT_EQ(models::buildModel(single.ctx, md, false, &data), 0);
      ASSERT_EQ(UM_solve(single.ctx), 0);
      double obj = 0.0;
      ASSERT_EQ(UM_get_obj_value(single.ctx, &obj), 0);
      ASSERT_GT(obj, md.fstar + 1e-3) << md.name << ": the plain solve already finds the global minimum";
    }
    for (int threads : {1, 4}) {
      SCOPED_TRACE(md.name + ", threads " + std::to_string(threads));
      MultistartModel ms(md, threads);
      const SolveResult r = ms.solve();
      ASSERT_EQ(r.rc, 0);
      EXPECT_EQ(r.status, 0);
      EXPECT_TRUE(ms.global(r));
      EXPECT_PRED_FORMAT4(isNear, r.obj, md.fstar, 1e-7, 1e-7);
      expectBoundKkt(md, r);
      EXPECT_EQ(ms.log.calls, 10);
      EXPECT_TRUE(ms.printed("Multistart stopping, reached ms_maxsolves limit.\n"));
      // The best of the solves the callback saw is the one returned.
      EXPECT_EQ(*std::min_element(ms.log.objectives.begin(), ms.log.objectives.end()), r.obj);
    }
  }
}

TEST(Multistart, LeastSquaresRunReturnsTheResidualsOfItsBestPoint) {
  const Model md = models::findModel("LSQLine");
  MultistartModel ms(md, 2, 4);
  const SolveResult r = ms.solve();
  ASSERT_EQ(r.rc, 0);
  EXPECT_TRUE(ms.global(r));
  EXPECT_PRED_FORMAT4(isNear, r.obj, md.fstar, 1e-8, 1e-8);
  std::vector<double> got(static_cast<size_t>(md.nR), 0.0);
  ASSERT_EQ(UM_get_rsd_values_all(ms.fixture.ctx, got.data()), 0);
  expectAllNear(got, models::residuals(md, r.x.data()), 1e-10, 1e-10);
}

TEST(Multistart, DeterministicRunsRepeatBitForBitWhateverTheThreadCount) {
  // Solve results sorted, so that the completion order does not matter.
  auto sortedPoints = [](const ProcessLog& log) {
    std::vector<std::vector<double>> p = log.points;
    std::sort(p.begin(), p.end());
    return p;
  };
  MultistartModel one(camel(), 1, 12);
  const SolveResult reference = one.solve();
  ASSERT_EQ(reference.rc, 0);
  EXPECT_TRUE(one.right(reference));
  const auto referencePoints = sortedPoints(one.log);
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE("run " + std::to_string(k));
    MultistartModel four(camel(), 4, 12);
    const SolveResult r = four.solve();
    EXPECT_EQ(r.rc, reference.rc);
    EXPECT_EQ(std::memcmp(&r.obj, &reference.obj, sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(r.x.data(), reference.x.data(), r.x.size() * sizeof(double)), 0);
    EXPECT_EQ(sortedPoints(four.log), referencePoints);
  }
}

TEST(Multistart, StopRulesEndTheRunWithTheirCodes) {
  const struct {
    const char* name;
    int terminate;
    int maxSolves;
    double maxTimeReal;
    int code;
    int solves;  // results processed; -1: not checked
    const char* message;
  } cases[] = {
      {"maxsolves", 0, 6, 1e8, 0, 6, "Multistart stopping, reached ms_maxsolves limit.\n"},
      {"optimal", 1, 6, 1e8, 0, 1, "Multistart stopping, found local optimal solution.\n"},
      {"feasible", 2, 6, 1e8, 0, 1, "Multistart stopping, found feasible solution estimate.\n"},
      {"any", 3, 6, 1e8, 0, 1, "Multistart stopping after first completed solve.\n"},
      // The limit has passed before the first solve: nothing is solved.
      {"time limit", 0, 6, 0.0, UM_RC_TIME_LIMIT_FEAS, 0, "Multistart stopping, reached time limit.\n"},
  };
  for (const auto& tc : cases) {
    for (int threads : {1, 4}) {
      SCOPED_TRACE(std::string(tc.name) + ", threads " + std::to_string(threads));
      MultistartModel ms(camel(), threads, tc.maxSolves);
      ms.setInt("ms_terminate", tc.terminate);
      ms.setDouble("ms_maxtime_real", tc.maxTimeReal);
      const SolveResult r = ms.solve();
      EXPECT_EQ(r.rc, tc.code) << ms.fixture.out.text;
      if (r.rc == 0) {
        EXPECT_TRUE(ms.right(r));
      }
      EXPECT_EQ(ms.log.calls, tc.solves);
      EXPECT_TRUE(ms.printed(tc.message)) << ms.fixture.out.text;
    }
  }
}

TEST(Multistart, TimeLimitBeforeAnySolveLeavesTheCallersPoint) {
  MultistartModel ms(camel(), 1, 5);
  ms.setDouble("ms_maxtime_real", 0.0);
  const SolveResult r = ms.solve();
  EXPECT_EQ(r.rc, UM_RC_TIME_LIMIT_FEAS);
  EXPECT_EQ(ms.log.calls, 0);
  // The start point and its objective, not zeros and objrange.
  EXPECT_EQ(r.x, ms.md.x0);
  double f = 0.0;
  std::vector<double> c;
  models::evalModel(ms.md, ms.md.x0.data(), &f, c);
  EXPECT_PRED_FORMAT4(isNear, r.obj, f, 1e-12, 1e-12);
}

TEST(Multistart, ProcessCallbackStopsTheRun) {
  const struct {
    const char* name;
    int answer;
    int terminate;
    int code;
    std::vector<std::string> messages;
  } cases[] = {
      {"user stop", UM_RC_USER_TERMINATION, 0, UM_RC_USER_TERMINATION,
       {"\nEXIT: User routine for ms_process_callback returned -504.\n",
        "Multistart stopping, user callback termination.\n"}},
      {"failure", -7, 0, UM_RC_CALLBACK_ERR,
       {"\nERROR: User routine for ms_process_callback returned -7.\n",
        "       User's operation apparently failed.\n"}},
      // The run is complete by its stop rule, and the failure still wins
      // over the best solve's code.
      {"failure on a completed run", -7, 3, UM_RC_CALLBACK_ERR,
       {"\nERROR: User routine for ms_process_callback returned -7.\n",
        "Multistart stopping after first completed solve.\n"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    MultistartModel ms(camel(), 1, 6);
    ms.setInt("ms_terminate", tc.terminate);
    ms.log.answer = tc.answer;
    const SolveResult r = ms.solve();
    EXPECT_EQ(r.rc, tc.code);
    EXPECT_EQ(ms.log.calls, 1);
    for (const std::string& m : tc.messages) EXPECT_TRUE(ms.printed(m)) << m << "\n" << ms.fixture.out.text;
  }
}

// A fresh directory for the run's files, removed with what is in it.
struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/ulmora_ms_XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
  std::string file(const std::string& name) const { return path + "/" + name; }
};

std::string readFile(const std::string& name) {
  std::ifstream in(name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Multistart, PointsFileListsTheStoredOptimaBestFirstUnderOutdir) {
  TempDir dir;
  std::remove("ulmora_mspoints.log");
  MultistartModel ms(camel(), 4, 12);
  ms.setInt("ms_num_to_save", 3);
  ASSERT_EQ(UM_set_char_param_by_name(ms.fixture.ctx, "outdir", dir.path.c_str()), 0);
  const SolveResult r = ms.solve();
  ASSERT_EQ(r.rc, 0);
  EXPECT_TRUE(ms.global(r));
  const std::string text = readFile(dir.file("ulmora_mspoints.log"));
  char release[15];
  ULM_get_release(14, release);
  EXPECT_EQ(text.rfind(std::string("// ") + release + " Multi-start Repository for feasible points.\n" +
                           "// Each point contains information about the problem and the point.\n" +
                           "// Points are sorted by objective value, from best to worst.\n\n",
                       0),
            0u)
      << text;
  // Three distinct local minima found by twelve solves, best first; each
  // block names its sizes, goal, status and the point.
  std::vector<double> objs;
  for (size_t at = text.find("\n// Next feasible point.\n"); at != std::string::npos;
       at = text.find("\n// Next feasible point.\n", at + 1)) {
    const std::string block = text.substr(at, text.find("\n// Next", at + 1) - at);
    EXPECT_NE(block.find("numVars = 2\nnumCons = 0\nobjGoal = MINIMIZE\nobj = "), std::string::npos) << block;
    EXPECT_NE(block.find("\nulmoraStatus = 0\n"), std::string::npos) << block;
    EXPECT_NE(block.find("\nx[1] = "), std::string::npos) << block;
    EXPECT_NE(block.find("\nlambda[1] = "), std::string::npos) << block;
    objs.push_back(std::stod(block.substr(block.find("obj = ") + 6)));
  }
  ASSERT_EQ(objs.size(), 3u) << text;
  EXPECT_TRUE(std::is_sorted(objs.begin(), objs.end()));
  EXPECT_PRED_FORMAT4(isNear, objs[0], camel().fstar, 1e-7, 1e-7);
  // The working directory got nothing.
  EXPECT_NE(access("ulmora_mspoints.log", F_OK), 0);
}

TEST(Multistart, PerSolveLogsAreNumberedUnderOutdir) {
  TempDir dir;
  MultistartModel ms(camel(), 2, 3);
  ms.setInt("ms_outsub", 1);
  ASSERT_EQ(UM_set_char_param_by_name(ms.fixture.ctx, "outdir", dir.path.c_str()), 0);
  ASSERT_EQ(UM_set_char_param_by_name(ms.fixture.ctx, "outname", "run.txt"), 0);
  const SolveResult r = ms.solve();
  ASSERT_EQ(r.rc, 0);
  EXPECT_TRUE(ms.right(r));
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE("solve " + std::to_string(k));
    const std::string log = readFile(dir.file("run_" + std::to_string(k) + ".txt"));
    EXPECT_NE(log.find("Solving from new start point (number " + std::to_string(k) + " of 3) <multistart>.\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("EXIT: "), std::string::npos) << log;
  }
  EXPECT_NE(access(dir.file("run_4.txt").c_str(), F_OK), 0);
}

TEST(Multistart, ResolvedSettingsStayOutOfTheCallersOptions) {
  TempDir dir;
  MultistartModel ms(camel(), 1, 0);
  ms.setInt("ms_initpt_cluster", 1);
  ms.setInt("ms_outsub", 1);
  // The per-solve logs cannot be opened: a directory that does not exist.
  ASSERT_EQ(UM_set_char_param_by_name(ms.fixture.ctx, "outname", "missing/run.txt"), 0);
  ASSERT_EQ(UM_set_char_param_by_name(ms.fixture.ctx, "outdir", dir.path.c_str()), 0);
  const SolveResult r = ms.solve();
  EXPECT_EQ(r.rc, 0);
  EXPECT_TRUE(ms.right(r));
  // ms_maxsolves 0 means min(10 n, 100) solves; clustering saves them all.
  EXPECT_TRUE(ms.printed("Multistart will generate 20 start points as follows:\n"));
  EXPECT_TRUE(ms.printed("*** Could not open 'ulmora_ms.log' for output.\n"));
  EXPECT_EQ(access(dir.file("ulmora_mspoints.log").c_str(), F_OK), 0);
  EXPECT_EQ(ms.getInt("ms_maxsolves"), 0);
  EXPECT_EQ(ms.getInt("ms_num_to_save"), 0);
  EXPECT_EQ(ms.getInt("ms_outsub"), 1);
}

TEST(Multistart, OlderInterfaceStartsTheRunClock) {
  // Multistart switched on after the model was loaded, so the public solve
  // never started the run's clock: the older solve call must.
  MultistartModel ms(camel(), 1, 6);
  ms.setInt("ms_enable", 0);
  ASSERT_EQ(UM_update(ms.fixture.ctx), 0);
  ms.setInt("ms_enable", 1);
  ms.setDouble("ms_maxtime_real", 1000.0);
  std::vector<double> x(ms.md.x0), lambda(2, 0.0);
  double obj = 0.0;
  const int rc =
      ULM_solve(ms.fixture.ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(ms.log.calls, 6);
  EXPECT_TRUE(check::answerIsOptimal(check::fromModel(ms.md), {obj, x, lambda, {}}, camel().fstar, 1e-7));
  EXPECT_PRED_FORMAT4(isNear, obj, camel().fstar, 1e-7, 1e-7);
}

TEST(Multistart, ClusteringRunsOnFourThreads) {
  // Distance and model tests, refits by whichever thread sees their turn,
  // and the rule-based stop, all under four threads.
  TempDir dir;
  MultistartModel ms(camel(), 4, 40);
  ASSERT_EQ(UM_set_char_param_by_name(ms.fixture.ctx, "outdir", dir.path.c_str()), 0);
  ms.setInt("ms_initpt_cluster", 3);
  ms.setInt("ms_terminate", 4);
  const SolveResult r = ms.solve();
  EXPECT_EQ(r.rc, 0);
  EXPECT_TRUE(ms.global(r));
  EXPECT_PRED_FORMAT4(isNear, r.obj, camel().fstar, 1e-7, 1e-7);
  expectBoundKkt(ms.md, r);
  EXPECT_GE(ms.log.calls, 2);
  EXPECT_LE(ms.log.calls, 40);
}

TEST(MultistartAllocation, FailureInsideTheRunEndsTheCallCleanly) {
  // The k-th allocation of the caller's context fails, for every k up to
  // the first run that needs no more: the call returns -503 (never a crash
  // or a thread's exception) and the context can still be freed.
  TempDir dir;
  bool completed = false;
  for (int64_t k = 1; k < 2000 && !completed; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    MultistartModel ms(camel(), 4, 6);
    ASSERT_EQ(UM_set_char_param_by_name(ms.fixture.ctx, "outdir", dir.path.c_str()), 0);
    ms.setInt("outlev", 0);
    ms.setInt("ms_initpt_cluster", 1);
    ulm_test_fail_allocation(ms.fixture.ctx, k);
    const int rc = UM_solve(ms.fixture.ctx);
    completed = ms.fixture.ctx->testAllocFailCountdown > 0;
    if (completed) {
      EXPECT_EQ(rc, 0);
    } else {
      EXPECT_EQ(rc, UM_RC_OUT_OF_MEMORY);
    }
  }
  EXPECT_TRUE(completed);
}

// --- the records on their own -------------------------------------------------

// A context with n variables in [-10, 10], the caller's point at the origin.
struct RecordContext {
  UM_context* ctx = nullptr;
  explicit RecordContext(int n) {
    EXPECT_EQ(UM_new(&ctx), 0);
    ctx->n = n;
    ulm_malloc_double(ctx, &ctx->x, static_cast<uint64_t>(n));
    ulm_malloc_double(ctx, &ctx->xLoBnds, static_cast<uint64_t>(n));
    ulm_malloc_double(ctx, &ctx->xUpBnds, static_cast<uint64_t>(n));
    for (int j = 0; j < n; ++j) {
      ctx->xLoBnds[j] = -10.0;
      ctx->xUpBnds[j] = 10.0;
    }
  }
  ~RecordContext() { UM_free(&ctx); }
};

TEST(MultistartRepository, KeepsTheBestDistinctPoints) {
  RecordContext rc(1);
  MSREP* rep = MSREPconstruct(rc.ctx, 2, 0, 0, 1, 0, 1e-6);
  ASSERT_NE(rep, nullptr);
  const double lambda = 0.0;
  auto offer = [&](double x, double obj) { MSREPaddPoint(rep, rc.ctx, &x, &lambda, 0, 1, obj, 0, 0, 0, 0); };
  offer(5.0, 5.0);
  offer(3.0, 3.0);
  offer(3.0 + 1e-9, 3.0);  // a duplicate within the tolerance
  EXPECT_EQ(rep->count, 2);
  offer(4.0, 4.0);  // replaces the worst, 5
  offer(6.0, 6.0);  // worse than both: dropped
  std::vector<double> kept = {rep->pointObj[0], rep->pointObj[1]};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<double>{3.0, 4.0}));
  MSREPdestruct(&rep);
  EXPECT_EQ(rep, nullptr);
  // No variables: no repository at all.
  EXPECT_EQ(MSREPconstruct(rc.ctx, 2, 0, 0, 0, 0, 1e-6), nullptr);
}

TEST(MultistartCluster, RadiusStartsFromThePointsAlreadyKnown) {
  // Two solutions are stored before the first test: the radius is the
  // distance from the caller's point to the nearer one, not left unset.
  RecordContext rc(2);
  rc.ctx->ms_initpt_cluster = 1;
  MSREP* rep = MSREPconstruct(rc.ctx, 5, 0, 0, 2, 0, 1e-6);
  ASSERT_NE(rep, nullptr);
  const double lambda[2] = {0.0, 0.0};
  const double far[2] = {6.0, 8.0}, near[2] = {3.0, 4.0};
  MSREPaddPoint(rep, rc.ctx, far, lambda, 0, 1, 1.0, 0, 0, 0, 0);
  MSREPaddPoint(rep, rc.ctx, near, lambda, 0, 2, 2.0, 0, 0, 0, 0);
  MSCluster* cl = MSCluster_construct(rc.ctx, rep, 20);
  const double start[2] = {9.0, 9.0};
  const double c = 0.0;
  EXPECT_EQ(MSCluster_isPointClustered(rc.ctx, cl, start, &c, 0.5), 0);
  EXPECT_EQ(cl->radius, 5.0);
  // Within the radius of the stored point with objective 2 and no better:
  // rejected.
  const double close[2] = {3.5, 4.0};
  EXPECT_EQ(MSCluster_isPointClustered(rc.ctx, cl, close, &c, 2.5), 1);
  MSCluster_destruct(&cl);
  MSREPdestruct(&rep);
}

TEST(MultistartCluster, WithoutVariablesNothingIsClustered) {
  RecordContext rc(0);
  rc.ctx->ms_initpt_cluster = 3;
  rc.ctx->ms_terminate = 4;
  MSCluster* cl = MSCluster_construct(rc.ctx, nullptr, 10);
  EXPECT_EQ(cl->enabled, 0);
  EXPECT_EQ(MSCluster_storeStartingPointInfo(rc.ctx, cl, nullptr, nullptr, 0.0), -1);
  EXPECT_EQ(MSCluster_isPointClustered(rc.ctx, cl, nullptr, nullptr, 0.0), 0);
  EXPECT_EQ(MSCluster_checkTerminationRule(rc.ctx, cl, 5, 0.2), 0);
  MSCluster_updateRegressionModels(rc.ctx, cl);
  MSCluster_destruct(&cl);
}

TEST(MultistartCluster, RegressionModelsUseTheRepositorysCoordinates) {
  // Start points with x0 < 0 led to the solution with objective 1, the
  // others to objective 2. The presolved size is smaller than the
  // repository's: the features still use all three coordinates.
  const int n = 3;
  RecordContext rc(n);
  rc.ctx->ms_initpt_cluster = 2;
  rc.ctx->pre_n = 1;
  MSREP* rep = MSREPconstruct(rc.ctx, 40, 0, 0, n, 0, 1e-6);
  MSCluster* cl = MSCluster_construct(rc.ctx, rep, 40);
  ASSERT_EQ(cl->maxModels, 40);
  const double c = 0.0;
  for (int k = 0; k < 24; ++k) {
    const double s = k % 2 == 0 ? -1.0 : 1.0;
    const double x[3] = {s * (1.0 + 0.1 * k), 0.3 * (k % 5), -0.2 * (k % 3)};
    const int32_t slot = MSCluster_storeStartingPointInfo(rc.ctx, cl, x, &c, 10.0);
    MSCluster_storeFinalPointInfo(rc.ctx, cl, slot, x, s < 0 ? 1.0 : 2.0, 0.0);
  }
  EXPECT_EQ(cl->numLocal, 2);
  const int32_t seed = rc.ctx->eff.ms_seed;
  MSCluster_updateRegressionModels(rc.ctx, cl);
  ASSERT_EQ(cl->numModels, 2);
  EXPECT_EQ(cl->models[0].numCoefs, 2 * n + 2);
  // The model of label 1 separates by the sign of x0.
  EXPECT_LT(cl->models[0].coefs[0], 0.0);
  // A point deep in label 1's region is rejected by its model; the draws
  // come from the record's own generator, not the start points' one.
  const double probe[3] = {-2.0, 0.0, 0.0}, lambda[3] = {0.0, 0.0, 0.0};
  MSREPaddPoint(rep, rc.ctx, probe, lambda, 0, 1, 1.0, 0, 0, 0, 0);
  int rejected = 0;
  for (int t = 0; t < 20; ++t) rejected += MSCluster_isPointClustered(rc.ctx, cl, probe, &c, 10.0);
  EXPECT_GT(rejected, 10);
  EXPECT_EQ(rc.ctx->eff.ms_seed, seed);
  MSCluster_destruct(&cl);
  MSREPdestruct(&rep);
}

// The camel function by callback; after `after` evaluations it raises the
// run's stop for the children, as the run's time-limit hook does.
struct RaiseStop {
  UM_context* run = nullptr;
  int calls = 0;
  int after = 0;
};

int camelRaisingStop(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void* user) {
  auto* r = static_cast<RaiseStop*>(user);
  if (++r->calls == r->after) r->run->stopChildSolves = 1;
  const double a = rq->x[0], b = rq->x[1];
  if (rq->type == EVALFC) {
    camelFn(rq->x, rs->obj, static_cast<double*>(nullptr));
    return 0;
  }
  if (rq->type != EVALGA) return -1;
  rs->objGrad[0] = 8.0 * a - 8.4 * a * a * a + 2.0 * a * a * a * a * a + b;
  rs->objGrad[1] = a - 8.0 * b + 16.0 * b * b * b;
  return 0;
}

TEST(MultistartPass, ResultOfASolveTheRunStoppedIsNotRecorded) {
  // The stop for the children is raised while the pass's solve runs, the
  // run's own stop flag is not: the child's values are never read, so its
  // result must not reach the run record. With no stop the same pass
  // records its result.
  for (int after : {3, 1000000}) {
    SCOPED_TRACE("stop after " + std::to_string(after) + " evaluations");
    ModelFixture f(2);
    const double lo[2] = {-3.0, -2.0}, up[2] = {3.0, 2.0}, x0[2] = {-1.6, -0.6};
    ASSERT_EQ(UM_set_var_lobnds_all(f.ctx, lo), 0);
    ASSERT_EQ(UM_set_var_upbnds_all(f.ctx, up), 0);
    ASSERT_EQ(UM_set_var_primal_init_values_all(f.ctx, x0), 0);
    RaiseStop raise{f.ctx, 0, after};
    UMCB* cb = nullptr;
    ASSERT_EQ(UM_add_eval_callback(f.ctx, 1, 0, nullptr, camelRaisingStop, &cb), 0);
    ASSERT_EQ(UM_set_cb_user_params(f.ctx, cb, &raise), 0);
    ASSERT_EQ(UM_set_cb_grad(f.ctx, cb, -1, nullptr, 0, nullptr, nullptr, camelRaisingStop), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f.ctx, "hessopt", 6), 0);
    ASSERT_EQ(UM_update(f.ctx), 0);
    startTimer(f.ctx->timers, ULM_WT_MULTISTART);
    startTimerCPU(f.ctx->timers, ULM_CT_MULTISTART);

    MultiStartMemory* rec = nullptr;
    initMultiStartMemory(f.ctx, &rec);
    MSPutsData puts{f.ctx, nullptr, rec};
    UM_context* child = f.ctx->layerCalls.newPutsSubproblem(f.ctx, msPuts, &puts, &puts, 2);
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(f.ctx->layerCalls.copyProblem(f.ctx, child, 0, 0), 0);
    UMTimerSet timers{};
    std::vector<double> x(x0, x0 + 2), lambda(2, 0.0), c(1, 0.0);
    MSThreadState ts{0, 1, 0, 0, 0, x.data(), lambda.data(), c.data(), &puts, &timers, child};
    multiStartOnePass(f.ctx, 0, 1, 0.0, rec, &ts);
    EXPECT_EQ(ts.solves, 1);
    if (after == 3) {
      EXPECT_EQ(rec->numCompleted, 0);
      EXPECT_EQ(rec->bestReturnCode, UM_RC_INFEAS_MULTISTART);
    } else {
      EXPECT_EQ(rec->numCompleted, 1);
      EXPECT_EQ(rec->bestReturnCode, 0);
      EXPECT_PRED_FORMAT4(isNear, rec->bestObj, 2.1042503103, 1e-8, 1e-8);
    }
    UM_free(&child);
    freeMultiStartMemory(f.ctx, &rec);
  }
}

TEST(MultistartStartPoints, DrawsFollowTheBoundsAndSkipFixedVariables) {
  // Bounds [0, 10] (uniform), a free variable around base 5 (within
  // +-500), [0, inf) around base 1, and a fixed variable.
  RecordContext rc(4);
  UM_context* ctx = rc.ctx;
  ctx->xLoBnds[1] = -1e20;
  ctx->xUpBnds[1] = 1e20;
  ctx->xLoBnds[0] = 0.0;
  ctx->xUpBnds[0] = 10.0;
  ctx->xLoBnds[2] = 0.0;
  ctx->xUpBnds[2] = 1e20;
  ctx->xLoBnds[3] = ctx->xUpBnds[3] = 3.0;
  ctx->x[0] = 2.0;
  ctx->x[1] = 5.0;
  ctx->x[2] = 1.0;
  ctx->x[3] = 3.0;
  ctx->ms_maxsolves = 10;
  MultiStartMemory* rec = nullptr;
  initMultiStartMemory(ctx, &rec);
  EXPECT_EQ(rec->failureLimit, 3);
  int state = 11, mirror = 11;
  for (int k = 0; k < 200; ++k) {
    double x[4];
    generateNewStartPoint(ctx, rec, 0, &state, x);
    EXPECT_GE(x[0], 0.0);
    EXPECT_LT(x[0], 10.0);
    EXPECT_GE(x[1], -495.0);
    EXPECT_LT(x[1], 505.0);
    EXPECT_GE(x[2], 0.0);
    EXPECT_EQ(x[3], 3.0);
    // Three draws per point: the fixed variable takes none.
    const double r0 = genRanNum(&mirror);
    genRanNum(&mirror);
    const double r2 = genRanNum(&mirror);
    EXPECT_EQ(x[0], 10.0 * r0);
    if (r2 < 0.5) {
      EXPECT_LT(x[2], 1.0);
    }
  }
  EXPECT_EQ(state, mirror);
  freeMultiStartMemory(ctx, &rec);
}

}  // namespace
