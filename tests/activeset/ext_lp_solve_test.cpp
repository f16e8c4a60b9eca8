// Whole active-set solves (algorithm 3) through UM_solve with the external
// LP engines: the libraries missing, the fake CPLEX and Gorvat libraries the
// test suite builds answering a hand-solved LP and Hock-Schittkowski 71, and
// bindings that fail part-way.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fake_lp_access.h"
#include "models/model_table.h"
#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "support/tolerance.h"
#include "ulmora.h"

namespace {

using models::Model;

struct SolveRun {
  int rc = 1;
  double obj = 0.0;
  std::vector<double> x;
  std::string out;
  check::Answer ans;  // the answer with its multipliers and row values
};

// One solve of md in a fresh context with the given LP engine and library
// name (nullptr: the name option is left unset).
SolveRun solveWith(const Model& md, int lpsolver, const char* lib, int outlev = 0, double lpfeastol = 0.0,
                   const std::function<void(UM_context*)>& tune = nullptr) {
  SolveRun r;
  ModelFixture fixture;
  UM_context* ctx = fixture.ctx;
  models::CallbackData data;
  EXPECT_EQ(models::buildModel(ctx, md, false, &data), 0);
  EXPECT_EQ(UM_set_int_param_by_name(ctx, "outlev", outlev), 0);
  EXPECT_EQ(UM_set_int_param_by_name(ctx, "algorithm", 3), 0);
  EXPECT_EQ(UM_set_int_param_by_name(ctx, "act_lpsolver", lpsolver), 0);
  if (lpfeastol > 0.0) {
    EXPECT_EQ(UM_set_double_param_by_name(ctx, "act_lpfeastol", lpfeastol), 0);
  }
  if (lib != nullptr) {
    EXPECT_EQ(UM_set_char_param_by_name(ctx, lpsolver == 2 ? "cplexlibname" : "gorvatlibname", lib), 0);
  }
  if (tune) tune(ctx);
  r.rc = UM_solve(ctx);
  r.x.assign(static_cast<size_t>(md.n), 0.0);
  if (r.rc == 0) {
    int status = 0;
    std::vector<double> lambda(static_cast<size_t>(md.n + md.m()), 0.0);
    EXPECT_EQ(UM_get_solution(ctx, &status, &r.obj, r.x.data(), lambda.data()), 0);
    r.ans = check::readAnswer(ctx, md.n, md.m());
  }
  r.out = fixture.out.text;
  return r;
}

// min -x - y s.t. x + 2y <= 4, 3x + y <= 6, x, y >= 0: (1.6, 1.2), -2.8.
Model smallLp() {
  Model md("SmallLp", "hand-solved", -2.8, 2);
  md.addCon(-models::kInf, 4.0);
  md.addCon(-models::kInf, 6.0);
  md.conLin = {{0, 0, 1.0}, {0, 1, 2.0}, {1, 0, 3.0}, {1, 1, 1.0}};
  md.objLin = {{0, 0, -1.0}, {0, 1, -1.0}};
  md.xlo = {0.0, 0.0};
  md.xup = {models::kInf, models::kInf};
  md.x0 = {0.0, 0.0};
  md.xstar = {1.6, 1.2};
  return md;
}

TEST(ExtLpSolve, MissingLibrariesEndTheSolveWithTheirLines) {
  struct Case {
    const char* name;
    int lpsolver;
    const char* lib;
    std::string start;  // up to the loader's own text
    std::string end;    // after it
  } cases[] = {
      {"CPLEX by its fixed names", 2, nullptr, "ERROR: Failed to load CPLEX library, error '",
       "'.\n"
       "       Tried libcplex12100.so, \n"
       "             libcplex1290.so, libcplex1280.so, libcplex1271.so, libcplex1270.so, \n"
       "             libcplex1263.so, libcplex1262.so, libcplex1261.so, libcplex1260.so, \n"
       "             libcplex125.so,  libcplex124.so,  libcplex123.so, \n"
       "             libcplex122.so,  libcplex121.so,  libcplex120.so,  libcplex112.so, \n"
       "             libcplex111.so,  libcplex110.so,  libcplex102.so,  libcplex101.so, \n"
       "             libcplex100.so,  libcplex91.so,   libcplex90.so,   libcplex80.so\n"},
      {"CPLEX by a missing named file", 2, "/nonexistent/libcplexnamed.so",
       "ERROR: Failed to load CPLEX library '/nonexistent/libcplexnamed.so', error "
       "'/nonexistent/libcplexnamed.so: cannot open shared object file",
       "'.\n"},
      {"Gorvat by its fixed name", 3, nullptr, "ERROR: Failed to load GORVAT library, error '",
       "'.\n       Tried libgrvt.so\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SolveRun r = solveWith(smallLp(), c.lpsolver, c.lib, 1);
    EXPECT_EQ(r.rc, -501) << r.out;
    const size_t at = r.out.find(c.start);
    ASSERT_NE(at, std::string::npos) << r.out;
    const size_t endAt = r.out.find(c.end, at + c.start.size());
    ASSERT_NE(endAt, std::string::npos) << r.out;
    // The loader's text is one line between the two parts.
    EXPECT_EQ(r.out.substr(at, endAt - at).find('\n'), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("ERROR", at + 1), std::string::npos) << "one ERROR line\n" << r.out;
  }
}

TEST(ExtLpSolve, InternalEngineOpensNoLibrary) {
  fakeLpReset(ULMORA_FAKE_CPLEX);
  fakeLpReset(ULMORA_FAKE_GRVT);
  const Model md = smallLp();
  for (const char* lib : {ULMORA_FAKE_CPLEX, ULMORA_FAKE_GRVT}) {
    // The library name is set but the engine is the internal simplex.
    {
      ModelFixture fixture;
      models::CallbackData data;
      ASSERT_EQ(models::buildModel(fixture.ctx, md, false, &data), 0);
      UM_set_int_param_by_name(fixture.ctx, "outlev", 0);
      UM_set_int_param_by_name(fixture.ctx, "algorithm", 3);
      UM_set_int_param_by_name(fixture.ctx, "act_lpsolver", 1);
      UM_set_char_param_by_name(fixture.ctx, lib == std::string(ULMORA_FAKE_CPLEX) ? "cplexlibname" : "gorvatlibname",
                                lib);
      EXPECT_EQ(UM_solve(fixture.ctx), 0);
    }
  }
  EXPECT_EQ(fakeLpLog(ULMORA_FAKE_CPLEX), "");
  EXPECT_EQ(fakeLpLog(ULMORA_FAKE_GRVT), "");
}

TEST(ExtLpSolve, FakeLibrariesReachTheKnownOptima) {
  struct Engine {
    const char* name;
    int lpsolver;
    const char* lib;
    const char* firstLoad;
  } engines[] = {{"CPLEX", 2, ULMORA_FAKE_CPLEX, "CPXLcopylp 2 2 sense 1"},
                 {"Gorvat", 3, ULMORA_FAKE_GRVT, "GRVTloadlp64 lp 2 2"}};
  for (const Engine& e : engines) {
    SCOPED_TRACE(e.name);
    fakeLpReset(e.lib);
    const SolveRun lp = solveWith(smallLp(), e.lpsolver, e.lib);
    ASSERT_EQ(lp.rc, 0) << lp.out;
    EXPECT_TRUE(check::answerIsOptimal(check::fromModel(smallLp()), lp.ans, -2.8, 1e-9));
    EXPECT_PRED_FORMAT4(isNear, lp.obj, -2.8, 1e-9, 1e-9);
    EXPECT_PRED_FORMAT4(isNear, lp.x[0], 1.6, 1e-8, 0.0);
    EXPECT_PRED_FORMAT4(isNear, lp.x[1], 1.2, 1e-8, 0.0);
    const std::string log = fakeLpLog(e.lib);
    EXPECT_NE(log.find(e.firstLoad), std::string::npos) << log;
    // A library that was used is released at the end of the solve.
    EXPECT_EQ(countLines(log, e.lpsolver == 3 ? "GRVTfree" : "CPXLcloseCPLEX"), e.lpsolver == 3 ? 1 : 2) << log;

    fakeLpReset(e.lib);
    const SolveRun hs = solveWith(models::findModel("HS71"), e.lpsolver, e.lib);
    ASSERT_EQ(hs.rc, 0) << hs.out;
    const models::Model hs71 = models::findModel("HS71");
    EXPECT_TRUE(check::answerIsOptimal(check::fromModel(hs71), hs.ans, hs71.fstar, 1e-6));
    EXPECT_PRED_FORMAT4(isNear, hs.obj, 17.0140173, 0.0, 1e-6);
    // A nonlinear solve loads its LP once and then changes it.
    const std::string hsLog = fakeLpLog(e.lib);
    const size_t load = hsLog.find(e.lpsolver == 2 ? "CPXLcopylp" : "GRVTloadlp64");
    ASSERT_NE(load, std::string::npos) << hsLog;
    EXPECT_NE(hsLog.find(e.lpsolver == 2 ? "CPXLchgobj" : "GRVTchgobj", load), std::string::npos) << hsLog;
  }
}

// The calls of one LP: the loads and changes before its optimisation, with
// their bound kinds but without counts, and the optimisation with its method.
std::vector<std::vector<std::string>> lpCallBlocks(const std::string& log, std::vector<std::string>* timeLimits) {
  std::vector<std::vector<std::string>> blocks(1);
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    std::string name = line.substr(0, line.find(' '));
    if (name == "CPXLlpopt" || name == "GRVTlpoptimize") {
      blocks.back().push_back(line);  // with its method
      blocks.emplace_back();
    } else if (name == "CPXLchgbds" || name == "GRVTchgbounds") {
      blocks.back().push_back(name + " " + line.substr(name.size() + 1, 1));
    } else if (line.rfind("GRVTsetintcontrol64 8020 ", 0) == 0) {
      timeLimits->push_back(line.substr(25));
    } else if (name.find("chg") != std::string::npos || name == "CPXLcopylp" || name == "GRVTloadlp64") {
      blocks.back().push_back(name);
    }
  }
  blocks.pop_back();  // the calls after the last optimisation
  return blocks;
}

// HS71: the first LP is loaded whole, every later one changes exactly what
// its update mode says, in order (objective, matrix, right-hand sides, lower
// and upper bounds), and runs its mode's method; the Gorvat time limit is the
// negative whole seconds left.
TEST(ExtLpSolve, LaterLpsChangeWhatTheirModeSays) {
  struct Engine {
    const char* name;
    int lpsolver;
    const char* lib;
    // Modes 0 to 4; with the default dual algorithm only mode 2 (objective
    // changed) runs the primal method.
    std::vector<std::vector<std::string>> modes;
  } engines[] = {
      {"CPLEX", 2, ULMORA_FAKE_CPLEX,
       {{"CPXLcopylp", "CPXLlpopt method 2"},
        {"CPXLchgobj", "CPXLchgbds L", "CPXLchgbds U", "CPXLlpopt method 2"},
        {"CPXLchgobj", "CPXLlpopt method 1"},
        {"CPXLchgobj", "CPXLchgcoeflist", "CPXLchgrhs", "CPXLchgbds L", "CPXLchgbds U", "CPXLlpopt method 2"},
        {"CPXLlpopt method 2"}}},
      {"Gorvat", 3, ULMORA_FAKE_GRVT,
       {{"GRVTloadlp64", "GRVTlpoptimize 'd'"},
        {"GRVTchgobj", "GRVTchgbounds L", "GRVTchgbounds U", "GRVTlpoptimize 'd'"},
        {"GRVTchgobj", "GRVTlpoptimize 'p'"},
        {"GRVTchgobj", "GRVTchgmcoef", "GRVTchgrhs", "GRVTchgbounds L", "GRVTchgbounds U", "GRVTlpoptimize 'd'"},
        {"GRVTlpoptimize 'd'"}}},
  };
  for (const Engine& e : engines) {
    SCOPED_TRACE(e.name);
    fakeLpReset(e.lib);
    const SolveRun r = solveWith(models::findModel("HS71"), e.lpsolver, e.lib, 0, 0.0, [](UM_context* ctx) {
      UM_set_double_param_by_name(ctx, "maxtime_real", 50.0);
    });
    ASSERT_EQ(r.rc, 0) << r.out;
    std::vector<std::string> timeLimits;
    const std::string log = fakeLpLog(e.lib);
    const auto blocks = lpCallBlocks(log, &timeLimits);
    ASSERT_GE(blocks.size(), 2u) << log;
    EXPECT_EQ(blocks[0], e.modes[0]) << log;
    bool sawMode3 = false;
    for (size_t b = 1; b < blocks.size(); ++b) {
      SCOPED_TRACE(b);
      bool known = false;
      for (int mode = 1; mode <= 4; ++mode) known = known || blocks[b] == e.modes[mode];
      EXPECT_TRUE(known) << log;
      sawMode3 = sawMode3 || blocks[b] == e.modes[3];
    }
    EXPECT_TRUE(sawMode3) << log;
    if (e.lpsolver == 3) {
      // A fast solve: 50 seconds less a few milliseconds round to 50.
      EXPECT_EQ(timeLimits.size(), blocks.size()) << log;
      for (const std::string& t : timeLimits) EXPECT_EQ(t, "-50");
    }
  }
}

// Two solves on two threads share the one Gorvat library: the second starts
// and finishes while the first is held at its first new point, and the
// library is released once, when the first ends.
TEST(ExtLpSolve, GorvatReleasedOnceByTheLastSolve) {
  struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    int stage = 0;
    bool held = false;  // the first solve's thread only
    void waitFor(int s) {
      std::unique_lock<std::mutex> lock(mu);
      cv.wait(lock, [&] { return stage >= s; });
    }
    void advance(int s) {
      std::lock_guard<std::mutex> lock(mu);
      stage = std::max(stage, s);
      cv.notify_all();
    }
    static int hold(UM_context*, const double*, const double*, void* user) {
      auto* g = static_cast<Gate*>(user);
      if (!g->held) {
        g->held = true;
        g->advance(1);
        g->waitFor(2);
      }
      return 0;
    }
  } gate;
  fakeLpReset(ULMORA_FAKE_GRVT);
  SolveRun first, second;
  std::string logWhileFirstHolds;
  std::thread ta([&] {
    first = solveWith(models::findModel("HS71"), 3, ULMORA_FAKE_GRVT, 0, 0.0,
                      [&](UM_context* ctx) { UM_set_newpt_callback(ctx, &Gate::hold, &gate); });
    gate.advance(2);  // never leave the other thread waiting
  });
  std::thread tb([&] {
    gate.waitFor(1);
    second = solveWith(smallLp(), 3, ULMORA_FAKE_GRVT);
    logWhileFirstHolds = fakeLpLog(ULMORA_FAKE_GRVT);
    gate.advance(2);
  });
  ta.join();
  tb.join();
  EXPECT_EQ(first.rc, 0) << first.out;
  EXPECT_EQ(second.rc, 0) << second.out;
  EXPECT_PRED_FORMAT4(isNear, first.obj, 17.0140173, 0.0, 1e-6);
  EXPECT_PRED_FORMAT4(isNear, second.obj, -2.8, 1e-9, 1e-9);
  const models::Model hs71 = models::findModel("HS71");
  EXPECT_TRUE(check::answerIsOptimal(check::fromModel(hs71), first.ans, hs71.fstar, 1e-6));
  EXPECT_TRUE(check::answerIsOptimal(check::fromModel(smallLp()), second.ans, -2.8, 1e-9));
  EXPECT_EQ(countLines(logWhileFirstHolds, "GRVTfree"), 0) << logWhileFirstHolds;
  const std::string log = fakeLpLog(ULMORA_FAKE_GRVT);
  EXPECT_EQ(countLines(log, "GRVTfree"), 1) << log;
  EXPECT_EQ(log.substr(log.size() - 9), "GRVTfree\n");
}

TEST(ExtLpSolve, FeasibilityToleranceReachesEachLibrary) {
  struct Case {
    int lpsolver;
    const char* lib;
    const char* line;
  } cases[] = {{2, ULMORA_FAKE_CPLEX, "CPXLsetdblparam 1016 0.0001"},
               {3, ULMORA_FAKE_GRVT, "GRVTsetdblcontrol 7003 0.001"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    fakeLpReset(c.lib);
    const SolveRun r = solveWith(smallLp(), c.lpsolver, c.lib, 0, 1e-3);
    EXPECT_EQ(r.rc, 0) << r.out;
    EXPECT_GE(countLines(fakeLpLog(c.lib), c.line), 1) << fakeLpLog(c.lib);
  }
}

TEST(ExtLpSolve, BindingThatFailsPartWayFailsAgainCleanly) {
  struct Case {
    const char* lib;
    int lpsolver;
    const char* symbol;
  } cases[] = {{ULMORA_FAKE_GRVT_NODELCOLS, 3, "GRVTdelcols"}, {ULMORA_FAKE_CPLEX_NOGETBASE, 2, "CPXLgetbase"}};
  const Model md = smallLp();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbol);
    ModelFixture fixture;
    models::CallbackData data;
    ASSERT_EQ(models::buildModel(fixture.ctx, md, false, &data), 0);
    UM_set_int_param_by_name(fixture.ctx, "outlev", 1);
    UM_set_int_param_by_name(fixture.ctx, "algorithm", 3);
    UM_set_int_param_by_name(fixture.ctx, "act_lpsolver", c.lpsolver);
    UM_set_char_param_by_name(fixture.ctx, c.lpsolver == 2 ? "cplexlibname" : "gorvatlibname", c.lib);
    // Twice in one context: the second solve binds again and fails the same
    // way instead of calling through a half-filled table.
    for (int attempt = 0; attempt < 2; ++attempt) {
      SCOPED_TRACE(attempt);
      fixture.out.text.clear();
      EXPECT_EQ(UM_solve(fixture.ctx), -501);
      EXPECT_NE(fixture.out.text.find(std::string("undefined symbol: ") + c.symbol + "\n"), std::string::npos)
          << fixture.out.text;
    }
  }
}

TEST(ExtLpSolve, CplexEnvironmentThatDoesNotOpenEndsTheSolve) {
  testing::internal::CaptureStderr();
  const SolveRun r = solveWith(smallLp(), 2, ULMORA_FAKE_CPLEX_OPENFAILS, 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.rc, -501) << r.out;
  EXPECT_NE(err.find("\nCould not open CPLEX environment.\nCPLEX Error 32201: fake environment failure.\n"),
            std::string::npos)
      << err;
}

}  // namespace
