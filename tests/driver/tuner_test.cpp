// The option tuner: its built-in candidate lists and the numbering of the
// combinations, and runs through UM_solve on models with known optima (the
// built-in list, tuner files, summary files, time limits, a user's stop,
// the overflowing combination count and repeatable trial sets), and the
// result lines of the final report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/context.h"
#include "driver/subsolve_test_model.h"
#include "driver/tuner.h"
#include "models/model_table.h"
#include "options/temp_files.h"
#include "support/capture.h"
#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "support/tolerance.h"
#include "ulmora.h"

namespace {

using models::Model;

// Text that runTableRows searches for to find the result table of a continuous run. The spacing is
// part of the match: the mixed-integer table puts four blanks between Status and Objective, so it
// is not found with this key and its test passes its own heading.
const char* const kTableHead = "  Solve   Status   Objective";

// --- the list ------------------------------------------------------------------

std::vector<std::string> entryNames(const UM_context* ctx) {
  // The names keep the order of the list, and callers compare it as a vector, because an entry's
  // place decides how fast its value changes from trial to trial.
  std::vector<std::string> names;
  for (int32_t i = 0; i < ctx->tunerNumOptions; ++i) names.push_back(ctx->tunerOptionName[i]);
  return names;
}

// Returns the option values that a trial runs with, in list order. Trials are numbered from 1 but
// tunerValueIndex counts from 0, hence the trial - 1. With strides 1, 4 and 16, trial 5 has index
// 4: the second entry moves to its second value and the others stay at their first, which gives
// {1, 4, 1}.
std::vector<double> combination(const UM_context* ctx, int64_t trial) {
  std::vector<double> v;
  for (int32_t i = 0; i < ctx->tunerNumOptions; ++i) v.push_back(ctx->tunerValues[i][tunerValueIndex(ctx, i, trial - 1)].value);
  return v;
}

struct TunerList : CapturedContextTest {};

// Pins the numbering that the run tests below rely on when they expect certain trial numbers.
// Three entries of four values each make 4 x 4 x 4 = 64 combinations, with the first entry
// changing fastest.
TEST_F(TunerList, DefaultContinuousListAndItsNumbering) {
  tunerPrepareList(ctx);
  EXPECT_EQ(entryNames(ctx), (std::vector<std::string>{"bar_murule", "linsolver", "algorithm"}));
  // An entry's stride is the product of the value counts of the entries before it, that is, the
  // number of trials for which its value stays the same.
  EXPECT_EQ(ctx->tunerStride[0], 1);
  EXPECT_EQ(ctx->tunerStride[1], 4);
  EXPECT_EQ(ctx->tunerStride[2], 16);
  EXPECT_EQ(ctx->tunerNumCombinations, 64);
  EXPECT_EQ(ctx->tunerAlgorithmTuned, 1);
  // The first and last trial, and the first trial at which each entry takes its second value: 2, 5
  // and 17 are 1 plus the strides 1, 4 and 16.
  const struct {
    int64_t trial;
    std::vector<double> values;  // bar_murule, linsolver, algorithm
  } trials[] = {{1, {1, 2, 1}}, {2, {4, 2, 1}}, {5, {1, 4, 1}}, {17, {1, 2, 2}}, {64, {6, 6, 4}}};
  for (const auto& t : trials) {
    SCOPED_TRACE("trial " + std::to_string(t.trial));
    EXPECT_EQ(combination(ctx, t.trial), t.values);
  }
}

// An option the caller has chosen drops out of the list or narrows it, while some choices bring in
// further entries. A fixed algorithm stays in the list with a single value, so it adds a factor of
// one: under active set only the four linsolver values count, giving 4.
TEST_F(TunerList, BuiltInListsFollowTheCallersOptions) {
  const struct {
    const char* name;
    void (*set)(UM_context*);
    std::vector<std::string> names;
    int64_t combinations;
  } cases[] = {
      {"algorithm fixed to active set", [](UM_context* c) { c->algorithm = 3; }, {"linsolver", "algorithm"}, 4},
      {"multi-algorithm tunes all four",
       [](UM_context* c) { c->algorithm = 5; },
       {"bar_murule", "linsolver", "algorithm"},
       64},
      {"interior/CG",
       [](UM_context* c) { c->algorithm = 2; },
       {"bar_murule", "bar_feasible", "bar_penaltycons", "bar_switchrule", "linsolver", "algorithm"},
       96},
      {"resolved direct interval of an earlier solve",
       [](UM_context* c) { c->eff.bar_directinterval = 10; },
       {"bar_directinterval", "bar_murule", "linsolver", "algorithm"},
       128},
      {"finite-difference gradients",
       [](UM_context* c) { c->gradopt = 2; },
       {"bar_murule", "linsolver", "findiff_relstepsize", "algorithm"},
       128},
      {"linear solver chosen", [](UM_context* c) { c->linsolver = 4; }, {"bar_murule", "algorithm"}, 16},
      {"interior/direct honouring bounds from the start point",
       [](UM_context* c) {
         // The product expected below is 576. The list has seven names but the product only six
         // factors, since the fixed algorithm contributes one.
         c->algorithm = 1;
         c->honorbnds = 2;
       },
       {"bar_murule", "bar_feasible", "bar_penaltycons", "bar_switchrule", "linsolver", "honorbnds", "algorithm"},
       4 * 3 * 2 * 2 * 4 * 3},
      {"mixed-integer model",
       [](UM_context* c) { c->isMip = 1; },
       {"mip_clique", "mip_heuristic_strategy", "mip_mir", "mip_nodealg", "mip_rootalg"},
       32},
      {"mixed-integer LP with its options set",
       [](UM_context* c) {
         // The four options set here leave the list of the previous case, and mip_nodealg, which
         // is not set, is gone as well on an LP. An empty list still counts one combination, the
         // empty product, not zero.
         c->isMip = 1;
         c->pclass.isLP = 1;
         c->mip_clique = 0;
         c->mip_heuristic_strategy = 1;
         c->mip_mir = 0;
         c->mip_rootalg = 1;
       },
       {},
       1},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Each case needs a context of its own, because its setter changes options that would
    // otherwise carry over into the next list.
    UM_context* c = ULM_new();
    ASSERT_NE(c, nullptr);
    cap.attach(c);
    tc.set(c);
    tunerPrepareList(c);
    EXPECT_EQ(entryNames(c), tc.names);
    EXPECT_EQ(c->tunerNumCombinations, tc.combinations);
    EXPECT_EQ(ULM_free(&c), 0);
  }
}

// INT64_MAX is odd, so half of it rounds down and twice that is INT64_MAX - 1, the largest even
// value that fits. One more in the factor would give 2^63, which is reported as -1. A factor of -1
// stays -1, so an overflow in a chain of products is not lost at a later step.
TEST(TunerCount, CheckedProduct) {
  EXPECT_EQ(tunerCheckedProduct(3, 4), 12);
  EXPECT_EQ(tunerCheckedProduct(INT64_MAX / 2, 2), INT64_MAX - 1);
  EXPECT_EQ(tunerCheckedProduct(INT64_MAX / 2 + 1, 2), -1);
  EXPECT_EQ(tunerCheckedProduct(-1, 3), -1);
}

// --- runs through UM_solve ---------------------------------------------------------

std::set<long long> trialSet(const std::string& log) {
  // A set, because with several threads the rows may come in any order. It is empty when the log
  // has no table, and a trial listed twice would not show.
  std::set<long long> s;
  for (const RunRow& r : runTableRows(log, kTableHead)) s.insert(r.id);
  return s;
}

// Reads the number that follows key in the log. Trials count from 1, so 0 can stand for a log
// without that line.
long long chosenTrial(const std::string& log, const std::string& key) {
  const size_t at = log.find(key);
  if (at == std::string::npos) return 0;
  return std::atoll(log.c_str() + at + key.size());
}

// Ends right before the trial number, which chosenTrial reads from the end of the key. The line
// for a trial that is merely feasible is worded differently and gives 0 here.
const char* const kFastest = "The fastest locally optimal solution was found by Solve ";

// With the default list (bar_murule, linsolver, algorithm) the active-set
// algorithms skip bar_murule, so of trials 33 to 64 only every fourth runs.
std::set<long long> defaultListTrials() {
  std::set<long long> s;
  for (long long k = 1; k <= 32; ++k) s.insert(k);
  // The step of 4 is the stride of linsolver, so bar_murule stays at its first value. Trials 33,
  // 37, 41 and 45 are algorithm 3 with the four linear solvers, and 49, 53, 57 and 61 are
  // algorithm 4. With the first 32 that makes 40 runs out of 64 combinations.
  for (long long k = 33; k <= 61; k += 4) s.insert(k);
  return s;
}

TEST(Tuner, DefaultListRunsEveryDistinctCombinationAndReturnsTheOptimum) {
  TempDir dir;
  SubsolveModel m(0.2, false);
  m.setInt("tuner", 1);
  m.setInt("numthreads", 2);
  m.setInt("tuner_outsub", 1);
  ASSERT_EQ(UM_set_char_param_by_name(m.ctx, "outdir", dir.path.c_str()), 0);
  ASSERT_EQ(UM_solve(m.ctx), 0) << m.out;
  // Runs per candidate value: bar_murule counts only under algorithms 1
  // and 2 (2 x 4 linsolver values), linsolver also once under 3 and 4.
  const std::string csv = TempDir::read(dir.file("ulmora_tuner_summary.csv"));
  const size_t stats = csv.find("Summary Statistics\n");
  ASSERT_NE(stats, std::string::npos) << csv;
  std::istringstream in(csv.substr(stats));
  std::string line;
  // Two lines are read past, the section heading and the line below it, before the lines with
  // counts begin.
  std::getline(in, line);
  std::getline(in, line);
  std::vector<std::string> runs;
  while (std::getline(in, line)) {
    char name[64] = {0};
    int value = 0, count = 0;
    double percent = 0.0;
    // The loop runs to the end of the file, so whatever follows the statistics must have this form
    // too, or the test stops. The width 63 leaves room for the terminating zero in name.
    ASSERT_EQ(std::sscanf(line.c_str(), "%63[^,],%d,%d,%lf,", name, &value, &count, &percent), 4) << line;
    EXPECT_EQ(percent, 100.0) << line;
    runs.push_back(std::string(name) + " " + std::to_string(value) + ":" + std::to_string(count));
  }
  // The counts can be checked against the 40 trials run: those of linsolver and of algorithm each
  // add up to 40, those of bar_murule only to 32, as the 8 active-set trials do not count for it.
  EXPECT_EQ(runs, (std::vector<std::string>{"bar_murule 1:8", "bar_murule 4:8", "bar_murule 5:8", "bar_murule 6:8",
                                            "linsolver 2:10", "linsolver 4:10", "linsolver 5:10", "linsolver 6:10",
                                            "algorithm 1:16", "algorithm 2:16", "algorithm 3:4", "algorithm 4:4"}));
  EXPECT_TRUE(m.solvedToOptimum());
  double x = 0.0;
  ASSERT_EQ(UM_get_var_primal_values_all(m.ctx, &x), 0);
  // The point is checked on its own because the objective is flat at its minimum: an error of 1e-9
  // in f would still allow x to be some 3e-5 away.
  EXPECT_PRED_FORMAT4(isNear, x, 0.7, 1e-7, 0.0);
  EXPECT_EQ(trialSet(m.out), defaultListTrials());
  EXPECT_TRUE(m.printed("Ulmora Tuner using default tuning options.\n"));
  // The announced number is the full product, taken before repeated combinations are skipped,
  // hence "up to" 64 although 40 run.
  EXPECT_TRUE(m.printed("Ulmora Tuner will explore up to 64 option combinations.\n"));
  EXPECT_TRUE(m.printed("Tuner stopping, all solves have completed.\n")) << m.out;
  const long long best = chosenTrial(m.out, kFastest);
  bool bestOptimal = false;
  // Which trial is fastest depends on timing, so no number is expected here. The chosen one must
  // only appear in the table with status 0.
  for (const RunRow& r : runTableRows(m.out, kTableHead)) bestOptimal |= r.id == best && r.status == 0;
  EXPECT_TRUE(bestOptimal) << "chosen trial " << best;
}

TEST(Tuner, TrialSetIsTheSameOnEveryRunWithAFixedThreadCount) {
  // Thread scheduling can differ between runs, so the order of the rows and the fastest trial may
  // change. Only the set of trial numbers has to repeat.
  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    SubsolveModel m(0.2, false);
    m.setInt("tuner", 1);
    m.setInt("numthreads", 3);
    ASSERT_EQ(UM_solve(m.ctx), 0) << m.out;
    EXPECT_TRUE(m.solvedToOptimum());
    EXPECT_EQ(trialSet(m.out), defaultListTrials());
  }
}

// Only the active-set trial can evaluate the model, so whichever thread
// finishes first, the same trial is chosen on every run.
TEST(Tuner, ChosenTrialIsTheSameOnEveryRun) {
  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    TempDir dir;
    SubsolveModel m(0.2, false);
    // The objective callback fails every evaluation made by a child context whose algorithm is not
    // 3, so trials 1, 2 and 4 cannot win, however quickly they end.
    m.onlyAlgorithm = 3;
    // A single option with four values makes the trial number equal to the algorithm number. The
    // failing trials still get their rows in the table.
    ASSERT_EQ(ULM_load_tuner_file(m.ctx, dir.write("alg.opt", "algorithm 1 2 3 4\n").c_str()), 0);
    m.setInt("tuner", 1);
    m.setInt("numthreads", 4);
    ASSERT_EQ(UM_solve(m.ctx), 0) << m.out;
    EXPECT_EQ(trialSet(m.out), (std::set<long long>{1, 2, 3, 4}));
    EXPECT_EQ(chosenTrial(m.out, kFastest), 3) << m.out;
    EXPECT_TRUE(m.solvedToOptimum());
    double x = 0.0;
    ASSERT_EQ(UM_get_var_primal_values_all(m.ctx, &x), 0);
    EXPECT_PRED_FORMAT4(isNear, x, 0.7, 1e-7, 0.0);
  }
}

// A tuner file of two options with three values each on models with known
// optima: all nine combinations run, the summary files list them, each
// trial writes its own log, and the returned point is the optimum.
TEST(Tuner, TunerFileCombinationsAndSummaryFiles) {
  for (const char* name : {"HS71", "LPWyndor"}) {
    SCOPED_TRACE(name);
    const Model md = models::findModel(name);
    TempDir dir;
    // Each line holds an option and its candidate values. Three times three gives nine
    // combinations, with bar_murule, listed first, changing fastest.
    const std::string file = dir.write("tune.opt", "bar_murule 1 4 5\nbar_feasible 0 1 2\n");
    ModelFixture f;
    models::CallbackData data;
    ASSERT_EQ(models::buildModel(f.ctx, md, false, &data), 0);
    // Under this algorithm both options take effect, so no combination is skipped as a repeat and
    // all nine trials must appear.
    ASSERT_EQ(UM_set_int_param_by_name(f.ctx, "algorithm", 1), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f.ctx, "tuner", 1), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f.ctx, "tuner_outsub", 2), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f.ctx, "numthreads", 2), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f.ctx, "outlev", 2), 0);
    ASSERT_EQ(UM_set_char_param_by_name(f.ctx, "outdir", dir.path.c_str()), 0);
    ASSERT_EQ(UM_set_char_param_by_name(f.ctx, "tuner_optionsfile", file.c_str()), 0);
    ASSERT_EQ(UM_solve(f.ctx), 0) << f.out.text;
    const std::string& log = f.out.text;
    EXPECT_TRUE(log.find("Ulmora Tuner will explore up to 9 option combinations.\n") != std::string::npos) << log;
    EXPECT_EQ(trialSet(log), (std::set<long long>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_GT(chosenTrial(log, kFastest), 0);

    double obj = 0.0;
    std::vector<double> x(md.n);
    ASSERT_EQ(UM_get_obj_value(f.ctx, &obj), 0);
    ASSERT_EQ(UM_get_var_primal_values_all(f.ctx, x.data()), 0);
    EXPECT_PRED_FORMAT4(isNear, obj, md.fstar, 0.0, 1e-6);
    for (int j = 0; j < md.n; ++j) EXPECT_PRED_FORMAT4(isNear, x[j], md.xstar[j], 1e-5, 1e-5) << j;
    EXPECT_TRUE(check::answerIsOptimal(check::fromModel(md), check::readAnswer(f.ctx, md.n, md.m()), md.fstar, 1e-6));

    // The CSV: title, head with the entry names, one row per trial whose
    // last cells are its values (bar_murule fastest), then the statistics.
    std::istringstream csv(TempDir::read(dir.file("ulmora_tuner_summary.csv")));
    std::string line;
    std::getline(csv, line);
    EXPECT_EQ(line, "Ulmora Tuner Summary");
    // The line between the title and the column heads is read past unchecked.
    std::getline(csv, line);
    std::getline(csv, line);
    EXPECT_EQ(line, "Solve,Status,Objective,FeasError,OptError,#FuncEvals,Real Time,bar_murule,bar_feasible,");
    std::set<std::string> rows;
    // The blank line that ends the rows is consumed here, so the next line read is the heading of
    // the statistics.
    while (std::getline(csv, line) && !line.empty()) {
      long long trial = 0;
      int status = 0;
      ASSERT_EQ(std::sscanf(line.c_str(), "%lld,%d,", &trial, &status), 2) << line;
      const int murule[] = {1, 4, 5}, feasible[] = {0, 1, 2};
      // Undoes the trial numbering by hand. Trial 5 has index 4: 4 % 3 = 1 picks bar_murule 4 and
      // 4 / 3 = 1 picks bar_feasible 1, so its row must end in ",4,1,". The leading comma keeps a
      // longer number that ends in the same digit from matching.
      const std::string tail = "," + std::to_string(murule[(trial - 1) % 3]) + "," +
                               std::to_string(feasible[(trial - 1) / 3]) + ",";
      EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
      EXPECT_EQ(status, 0) << line;
      rows.insert(line);
    }
    // Each row begins with its trial number, so nine different lines are needed; a repeated
    // identical row would leave the set short.
    EXPECT_EQ(rows.size(), 9u);
    std::getline(csv, line);
    EXPECT_EQ(line, "Summary Statistics");
    const std::string summary = TempDir::read(dir.file("ulmora_tuner_summary.log"));
    // A search from the back limited to position 0 finds the text only at the very start of the
    // file.
    EXPECT_EQ(summary.rfind("Ulmora Tuner Summary\n--------------------\n\n", 0), 0u) << summary;
    EXPECT_NE(summary.find("  bar_murule bar_feasible \n"), std::string::npos) << summary;
    // Each trial's own log.
    for (int trial : {1, 9}) {
      const std::string own = TempDir::read(dir.file("ulmora_tuner_" + std::to_string(trial) + ".log"));
      EXPECT_NE(own.find("Solving with Tuner option settings " + std::to_string(trial) + " <tuner>.\n"),
                std::string::npos)
          << trial;
    }
  }
}

struct TimeLimitCase {
  const char* name;
  bool constraint;
  int rc;
};
// The start point 0.5 lies within [0, 1] but misses the row x >= 0.9 by 0.4, so the same stop must
// report a feasible point without the row and an infeasible one with it.
const TimeLimitCase kTimeLimitCases[] = {
    {"feasible start", false, UM_RC_TIME_LIMIT_FEAS},
    {"infeasible start", true, UM_RC_TIME_LIMIT_INFEAS},
};

// Expects a model started at 0.5, where the objective is (0.5 - 0.7)^2 = 0.04. With the row the
// optimum at 0.9 has the value 0.04 too, so the objective alone could not tell the two points
// apart. The exact comparison of x does.
void expectStartPointKept(SubsolveModel& m) {
  double x = 0.0, obj = 0.0;
  ASSERT_EQ(UM_get_var_primal_values_all(m.ctx, &x), 0);
  ASSERT_EQ(UM_get_obj_value(m.ctx, &obj), 0);
  EXPECT_EQ(x, 0.5);
  EXPECT_PRED_FORMAT4(isNear, obj, 0.04, 1e-15, 1e-12);
}

TEST(Tuner, TimeLimitUsedUpAtTheStartKeepsTheStartPoint) {
  for (const TimeLimitCase& tc : kTimeLimitCases) {
    SCOPED_TRACE(tc.name);
    SubsolveModel m(0.5, tc.constraint);
    m.setInt("tuner", 1);
    m.setDouble("tuner_maxtime_real", 0.0);
    EXPECT_EQ(UM_solve(m.ctx), tc.rc) << m.out;
    expectStartPointKept(m);
    // No trial got as far as an objective call. The counter leaves out calls from the caller's own
    // context, so evaluating the start point there does not show.
    EXPECT_EQ(m.childCalls, 0);
    EXPECT_TRUE(m.printed("Tuner stopping, reached time limit.\n")) << m.out;
  }
}

// The limit strikes inside the first trial, before any trial is recorded:
// the time-limit code, and the start point rather than zeros.
TEST(Tuner, TimeLimitBeforeAnyRecordedTrialKeepsTheStartPoint) {
  SubsolveModel m(0.5, true);
  m.setInt("tuner", 1);
  m.setInt("numthreads", 1);
  m.setDouble("tuner_maxtime_real", 0.5);
  // The first objective call of the only running trial sleeps 1.2 s against a limit of 0.5 s, so
  // time is up before that trial can finish. A second thread could record a trial in the meantime,
  // which is why the run has one.
  m.holdAtChildCall = 1;
  m.holdSeconds = 1.2;
  EXPECT_EQ(UM_solve(m.ctx), UM_RC_TIME_LIMIT_INFEAS) << m.out;
  expectStartPointKept(m);
  EXPECT_TRUE(trialSet(m.out).empty()) << m.out;
}

TEST(Tuner, UserStopEndsTheRun) {
  SubsolveModel m(0.2, false);
  m.setInt("tuner", 1);
  m.setInt("numthreads", 1);
  // Child calls are counted over all trials together. With one thread the second call still
  // belongs to trial 1, so that trial gets the only row and no other is started after the stop.
  m.stopAtChildCall = 2;
  EXPECT_EQ(UM_solve(m.ctx), UM_RC_USER_TERMINATION) << m.out;
  const std::vector<RunRow> rows = runTableRows(m.out, kTableHead);
  ASSERT_EQ(rows.size(), 1u) << m.out;
  EXPECT_EQ(rows[0].id, 1);
  EXPECT_EQ(rows[0].status, UM_RC_USER_TERMINATION);
  EXPECT_TRUE(m.printed("Tuner stopping, user callback termination.\n")) << m.out;
}

// A mixed-integer model goes through the mixed-integer entry with its own
// built-in list (five entries, 32 combinations) and trial lines; each trial
// either solves or stops at a part of the search not built yet.
TEST(Tuner, MixedIntegerModelRunsItsListThroughTheMixedIntegerEntry) {
  SubsolveModel m(0.2, false);
  // The new variable has index 1. The callbacks read only x[0], so it enters neither the objective
  // nor the gradient, and only its type turns the model into a mixed-integer one.
  ASSERT_EQ(UM_add_vars(m.ctx, 1, nullptr), 0);
  ASSERT_EQ(UM_set_var_type(m.ctx, 1, 2), 0);
  m.setInt("tuner", 1);
  const int rc = UM_solve(m.ctx);
  EXPECT_TRUE(m.printed("Ulmora Tuner will explore up to 32 option combinations.\n")) << m.out;
  const std::vector<RunRow> rows =
      runTableRows(m.out, "  Solve   Status    Objective       Relaxation    Obj. gap    #Nodes    Real Time");
  // All 32 rows must be there even if some trials fail: an internal error ends its own trial but
  // not the run, unlike a stop by the user.
  ASSERT_EQ(rows.size(), 32u) << m.out;
  bool solved = false;
  for (const RunRow& r : rows) {
    EXPECT_TRUE(r.status == 0 || r.status == UM_RC_INTERNAL_ERROR) << r.id << ": " << r.status;
    solved = solved || r.status == 0;
  }
  // One solved trial is enough for code 0; the error comes back only when none solved.
  EXPECT_EQ(rc, solved ? 0 : UM_RC_INTERNAL_ERROR);
  if (rc == 0) {
    // x1 is in no term: the optimum 0 at x0 = 0.7, x1 either value.
    check::Problem pb = check::fromTerms(2, {0.0, 0.0}, {1.0, 1.0}, {}, {}, 0.49, {-1.4, 0.0}, {{0, 0, 0, 1.0}},
                                         {}, {});
    // One type code per variable, with the same 2 for x1 that UM_set_var_type was given above, so
    // that the check also holds x1 to its type.
    pb.types = {0, 2};
    EXPECT_TRUE(check::answerIsOptimal(pb, check::readAnswer(m.ctx, 2, 0, false), 0.0, 1e-9));
  }
}

TEST(Tuner, OverflowingCombinationCountIsRefused) {
  TempDir dir;
  std::string text;
  for (const char* name : {"bar_murule", "linsolver", "cpuplatform", "mip_nodealg", "hessopt", "bar_initpt",
                           "bar_penaltycons", "bar_switchrule", "act_lppenalty", "act_lpsolver", "act_qpalg",
                           "mip_branchrule", "mip_lpalg", "mip_selectrule", "bar_linsys", "bar_feasible",
                           "bar_relaxcons", "act_lpalg", "linesearch", "mip_heuristic_strategy",
                           "mip_heuristic_lns", "presolveop_tighten", "blasoption", "mip_heuristic", "mip_rounding",
                           "ncvx_qcqp_init", "mip_rootalg", "findiff_estnoise", "bar_switchobj", "act_parametric",
                           "honorbnds", "soc", "mip_clique", "mip_gomory", "mip_mir", "mip_zerohalf"})
    text += std::string(name) + "\n";
  // The file names 36 options without values, so the tuner has to supply the candidates itself. An
  // average of four values each would already give 2^72 combinations, far above the limit of 2^63
  // - 1.
  SubsolveModel m(0.2, false);
  ASSERT_EQ(ULM_load_tuner_file(m.ctx, dir.write("many.opt", text).c_str()), 0);
  m.setInt("tuner", 1);
  EXPECT_EQ(UM_solve(m.ctx), UM_RC_OVERFLOW);
  EXPECT_TRUE(m.printed("\nERROR: The number of tuner option combinations exceeds LONG_MAX=9223372036854775807.\n"
                        "       Please decrease the number of options for tuning.\n\n"))
      << m.out;
  // The run is refused while counting, before any trial has evaluated the model. Loading the file
  // succeeds; only the solve fails.
  EXPECT_EQ(m.childCalls, 0);
}

// --- the result lines ------------------------------------------------------------

struct TunerReport : CapturedContextTest {};

// A feasible trial of a mixed-integer run stopped by the feasible rule: the
// line names the trial whose results went back, not the unable line.
TEST_F(TunerReport, FeasibleRuleOnAMixedIntegerRunNamesTheTrialReturned) {
  // No solve runs here: the state of a finished run is filled in by hand and passed to
  // tunerComplete, which makes the outcome independent of the mixed-integer search.
  ctx->outlev = 2;
  ctx->tuner_terminate = 2;
  TunerState st;
  st.sz = subsolveSizes(ctx);
  st.mipBookkeeping = true;
  // Needs the sizes set just above, and must come before best.status is filled in below.
  initSubsolveBest(ctx, st.sz, &st.best);
  storeOptions(ctx, &st.bestOptions);
  // One completed trial that is feasible but not optimal. Its number 3 differs from the count of
  // 1, so a report that printed the count instead of the trial would be noticed.
  st.numCompleted = 1;
  st.feasibleFound = 1;
  st.bestTrial = 3;
  st.best.status = UM_RC_MIP_NODE_LIMIT_FEAS;
  st.status = 2;
  EXPECT_EQ(tunerComplete(ctx, &st), 1);
  // The stored options belong to the test's own state, so the test releases them once the report
  // is done.
  ulm_free_any(&st.bestOptions);
  // The run must return the code of the best trial, here a node limit with a feasible point, and
  // not 0.
  EXPECT_EQ(ctx->returnCode, UM_RC_MIP_NODE_LIMIT_FEAS);
  EXPECT_NE(cap.text.find("Tuner stopping, found feasible solution estimate.\n"), std::string::npos) << cap.text;
  EXPECT_NE(cap.text.find("\nThe first feasible solution estimate was found by Solve 3\n"), std::string::npos)
      << cap.text;
  EXPECT_EQ(cap.text.find("unable"), std::string::npos) << cap.text;
}

}  // namespace
