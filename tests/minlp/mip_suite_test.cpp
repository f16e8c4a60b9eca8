// End to end: every mixed-integer model with a known optimum under every
// search (the tree search at 1 and 4 threads, the classic branch and bound,
// the hybrid search on the convex models, the mixed-integer SQP for a
// feasible point), cuts on and off; each returned point is checked against
// an evaluation of the model independent of the library. Then the codes of
// infeasible and limited searches, and the repeatability of the threaded
// searches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "core/option_values.h"
#include "models/branching_fixtures.h"
#include "models/model_table_minlp.h"
#include "support/capture.h"
#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "support/tolerance.h"
#include "ulmora.h"

namespace {

struct SuiteModel {
  models::Model md;   // minimisation form; checks use it
  bool maximise;      // build the twin max -f
  bool convex;        // the hybrid search applies
  bool lazyLastRow;   // the record's last row is given as a lazy constraint
};

std::vector<SuiteModel> suiteModels() {
  return {{models::binaryMilp(), true, true, false},     {models::binaryMilpLazy(), true, true, true},
          {models::miqp(), false, true, false},           {models::fourIntQp(), false, true, false},
          {models::tenIntQp(), false, true, false},       {models::synthes1(), false, true, false},
          {models::ex1221(), false, false, false}};
}

// Adds x1 + x2 <= 1 when the point violates it (and only then).
int lazyPair(UM_context* ctx, const double* x, const double*, void*) {
  if (x[0] + x[1] <= 1.0 + 1e-6) return 0;
  int row = -1;
  int rc = UM_add_con(ctx, &row);
  if (rc == 0) rc = UM_add_con_linear_term(ctx, row, 0, 1.0);
  if (rc == 0) rc = UM_add_con_linear_term(ctx, row, 1, 1.0);
  if (rc == 0) rc = UM_set_con_upbnd(ctx, row, 1.0);
  return rc;
}

// Builds sm into m: the lazy variant without its last row, which the
// callback supplies.
int build(ModelFixture& m, const SuiteModel& sm, models::Model& built, models::CallbackData* data) {
  built = sm.md;
  if (sm.lazyLastRow) {
    const int last = built.m() - 1;
    built.clo.pop_back();
    built.cup.pop_back();
    built.conLin.erase(std::remove_if(built.conLin.begin(), built.conLin.end(),
                                      [&](const models::LinTerm& t) { return t.row == last; }),
                       built.conLin.end());
  }
  int rc = models::buildModel(m, built, sm.maximise, data);
  if (rc == 0 && sm.lazyLastRow) rc = UM_set_mip_lazyconstraints_callback(m, &lazyPair, nullptr);
  m.out.text.clear();
  return rc;
}

void setInt(UM_context* ctx, const char* name, int value) {
  ASSERT_EQ(UM_set_int_param_by_name(ctx, name, value), 0) << name;
}

// The parallel tree search still refuses the automatic branching rule,
// rounding and the node heuristics (-600): run it without them.
void restrictTreeSearch(UM_context* ctx) {
  setInt(ctx, "mip_branchrule", opt::mip_branchrule::MostFrac);
  setInt(ctx, "mip_rounding", opt::mip_rounding::None);
  setInt(ctx, "mip_heuristic_strategy", opt::mip_heuristic_strategy::None);
}

struct SuiteRun {
  const char* name;
  int method;
  int threads;
  int cuts;
};

const SuiteRun kRuns[] = {
    {"tree search, 1 thread, cuts", opt::mip_method::Bb, 1, opt::mip_cut_strategy::Tree},
    {"tree search, 1 thread, no cuts", opt::mip_method::Bb, 1, opt::mip_cut_strategy::None},
    {"tree search, 4 threads, cuts", opt::mip_method::Bb, 4, opt::mip_cut_strategy::Tree},
    {"tree search, 4 threads, no cuts", opt::mip_method::Bb, 4, opt::mip_cut_strategy::None},
    {"classic, cuts", opt::mip_method::ClassicBb, 1, opt::mip_cut_strategy::Tree},
    {"classic, no cuts", opt::mip_method::ClassicBb, 1, opt::mip_cut_strategy::None},
    {"hybrid, cuts", opt::mip_method::Hqg, 1, opt::mip_cut_strategy::Tree},
    {"hybrid, no cuts", opt::mip_method::Hqg, 1, opt::mip_cut_strategy::None},
    {"MISQP", opt::mip_method::Misqp, 1, opt::mip_cut_strategy::Auto},
};

// Runs known to fail: the code they return and why. They still run, and the
// suite asserts the recorded code so that a fix shows up.
struct KnownFailure {
  const char* model;
  const char* run;  // nullptr: every run of the method
  int method;
  int rc;
  double obj;  // the incumbent's objective (NaN: none checked)
  const char* why;
};
// The optimality test of the continuous problem cannot pass at an integer
// point where the objective still slopes along an integer variable, so MISQP
// stops on its step test holding the integer optimum.
const char* const kMisqpStalls =
    "MISQP ends -101 at the integer optimum: \"MISQP converged to a feasible solution estimate; terminate because the\"";
// An LP problem steps to the LP relaxation's vertex (1, 2/3, 1), rounded to
// the infeasible (1, 1, 1); the LP stop rules end at the start point.
const char* const kMisqpLp =
    "MISQP keeps its start x = 0: \"MISQP feasible solution estimate cannot be improved.\"";
const KnownFailure kKnownFailures[] = {
    {"ex1221", "tree search, 1 thread, no cuts", 0, 0, 7.93111209,
     "not convex: the tree search keeps the local optimum of b = (1, 0, 0)"},
    {"ex1221", "tree search, 4 threads, no cuts", 0, 0, 7.93111209,
     "not convex: the tree search keeps the local optimum of b = (1, 0, 0)"},
    {"binary MILP", nullptr, opt::mip_method::Misqp, -102, 0.0, kMisqpLp},
    {"binary MILP, lazy row", nullptr, opt::mip_method::Misqp, -102, 0.0, kMisqpLp},
    {"MIQP", nullptr, opt::mip_method::Misqp, -101, 0.36, kMisqpStalls},
    {"four-integer QP", nullptr, opt::mip_method::Misqp, -101, -1.3, kMisqpStalls},
    {"ten-integer QP", nullptr, opt::mip_method::Misqp, -101, models::tenIntQpOptimum(), kMisqpStalls},
    {"synthes1", nullptr, opt::mip_method::Misqp, -101, 6.00976, kMisqpStalls},
};

const KnownFailure* knownFailure(const std::string& model, const SuiteRun& run) {
  for (const KnownFailure& k : kKnownFailures)
    if (model == k.model && (k.run != nullptr ? std::strcmp(k.run, run.name) == 0 : k.method == run.method))
      return &k;
  return nullptr;
}

double param(UM_context* ctx, const char* name) {
  double v = 0.0;
  EXPECT_EQ(UM_get_double_param_by_name(ctx, name, &v), 0) << name;
  return v;
}

// The solve's feasibility and integrality tolerances for the check.
check::Tolerances solveTolerances(UM_context* ctx) {
  check::Tolerances tol;
  tol.feas = param(ctx, "feastol");
  tol.integer = param(ctx, "mip_integer_tol");
  return tol;
}

// What the solve of md (rows of the context: rows) answers, by
// UM_get_solution and by the incumbent getters, at the optimum fstar of the
// user's objective; or, with fstar NaN, only a point of the model.
void expectAnswer(UM_context* ctx, const check::Problem& pb, int rows, double fstar, double rtol) {
  const check::Tolerances tol = solveTolerances(ctx);
  const check::Answer solution = check::readAnswer(ctx, pb.n, rows, false);
  const check::Answer incumbent = check::readIncumbent(ctx, pb.n, rows);
  if (std::isnan(fstar)) {
    EXPECT_TRUE(check::answerIsRight(pb, solution, tol)) << "UM_get_solution";
    EXPECT_TRUE(check::answerIsRight(pb, incumbent, tol)) << "the incumbent getters";
    return;
  }
  EXPECT_TRUE(check::answerIsOptimal(pb, solution, fstar, rtol, tol)) << "UM_get_solution";
  EXPECT_TRUE(check::answerIsOptimal(pb, incumbent, fstar, rtol, tol)) << "the incumbent getters";
}

void solveAndCheck(const SuiteModel& sm, const SuiteRun& run) {
  ModelFixture m;
  models::Model built("", "", 0.0, 0);
  models::CallbackData data;
  ASSERT_EQ(build(m, sm, built, &data), 0);
  setInt(m, "mip_method", run.method);
  setInt(m, "numthreads", run.threads);
  setInt(m, "mip_outlevel", 0);
  if (run.method == opt::mip_method::Bb) restrictTreeSearch(m);
  setInt(m, "mip_cut_strategy", run.cuts);
  const int rc = UM_solve(m);
  const check::Problem pb = check::fromModel(sm.md, sm.maximise);
  const double sign = sm.maximise ? -1.0 : 1.0;
  // The lazy row is the callback's: the context has no value of it.
  const int rows = sm.lazyLastRow ? 0 : sm.md.m();
  const KnownFailure* known = knownFailure(sm.md.name, run);
  if (known != nullptr) {
    EXPECT_EQ(rc, known->rc) << "known failure (" << known->why << ") changed:\n" << m.out.text;
    if (!std::isnan(known->obj)) {
      double obj = 0.0;
      ASSERT_EQ(UM_get_mip_incumbent_obj(m, &obj), 0);
      EXPECT_PRED_FORMAT4(isNear, obj, known->obj, 1e-6, 1e-5) << "known failure (" << known->why << ") changed";
    }
    // Whatever the code, the incumbent is a point of the model.
    expectAnswer(m, pb, rows, NAN, 0.0);
    return;
  }
  const bool misqp = run.method == opt::mip_method::Misqp;
  if (misqp) {
    ASSERT_EQ(rc, -403) << m.out.text;
    EXPECT_NE(m.out.text.find("EXIT: MISQP algorithm completed. Integer feasible point found."), std::string::npos);
  } else {
    ASSERT_EQ(rc, 0) << m.out.text;
  }
  if (misqp) {
    // A feasible point, with no claim of optimality: never below f*.
    expectAnswer(m, pb, rows, NAN, 0.0);
    std::vector<double> x(static_cast<size_t>(sm.md.n), 0.0);
    ASSERT_EQ(UM_get_mip_incumbent_x(m, x.data()), 0);
    double f = 0.0;
    std::vector<double> c;
    models::evalModel(sm.md, x.data(), &f, c);
    EXPECT_GE(f, sm.md.fstar - 1e-6 - 1e-5 * std::fabs(sm.md.fstar));
  } else {
    expectAnswer(m, pb, rows, sign * sm.md.fstar, 1e-5);
  }
}

// Counts the calls, and those at the point `watched`, then adds the row as
// lazyPair does, or as x1 + x2 + 1 <= 2 with withConstant.
struct LazyCalls {
  std::vector<double> watched;
  bool withConstant = false;
  int calls = 0;
  int atWatched = 0;
};
int countedLazyPair(UM_context* ctx, const double* x, const double* lambda, void* user) {
  auto* seen = static_cast<LazyCalls*>(user);
  ++seen->calls;
  double d = 0.0;
  for (size_t j = 0; j < seen->watched.size(); ++j) d += std::fabs(x[j] - seen->watched[j]);
  if (d < 1e-9) ++seen->atWatched;
  if (!seen->withConstant) return lazyPair(ctx, x, lambda, nullptr);
  if (x[0] + x[1] <= 1.0 + 1e-6) return 0;
  int row = -1;
  int rc = UM_add_con(ctx, &row);
  if (rc == 0) rc = UM_add_con_linear_term(ctx, row, 0, 1.0);
  if (rc == 0) rc = UM_add_con_linear_term(ctx, row, 1, 1.0);
  if (rc == 0) rc = UM_add_con_constant(ctx, row, 1.0);
  if (rc == 0) rc = UM_set_con_upbnd(ctx, row, 2.0);
  return rc;
}

// Routines that break the contract: x1 + x2 <= 5, which every point of the
// box satisfies, and x1^2 + x2 <= 1, which is not linear.
int addSatisfiedRow(UM_context* ctx, const double*, const double*, void*) {
  int row = -1;
  int rc = UM_add_con(ctx, &row);
  if (rc == 0) rc = UM_add_con_linear_term(ctx, row, 0, 1.0);
  if (rc == 0) rc = UM_add_con_linear_term(ctx, row, 1, 1.0);
  if (rc == 0) rc = UM_set_con_upbnd(ctx, row, 5.0);
  return rc;
}
int addQuadraticRow(UM_context* ctx, const double*, const double*, void*) {
  int row = -1;
  int rc = UM_add_con(ctx, &row);
  if (rc == 0) rc = UM_add_con_quadratic_term(ctx, row, 0, 0, 1.0);
  if (rc == 0) rc = UM_add_con_linear_term(ctx, row, 1, 1.0);
  if (rc == 0) rc = UM_set_con_upbnd(ctx, row, 1.0);
  return rc;
}

// max 5x1 + 4x2 + 3x3 s.t. x1 + x2 + x3 <= 3, x1 + x2 <= 1, x binary: 8 at
// (1, 0, 1) by enumeration; without the second row the relaxation's optimum
// is the integral point (1, 1, 1).
models::Model threeBinariesLazy() {
  models::Model md("three binaries, lazy row", "enumeration of the 8 points", -8.0, 3);
  md.xlo = {0, 0, 0};
  md.xup = {1, 1, 1};
  md.types = {2, 2, 2};
  md.xstar = {1, 0, 1};
  md.objLin = {{0, 0, -5.0}, {0, 1, -4.0}, {0, 2, -3.0}};
  const int all = md.addCon(-models::kInf, 3.0);
  for (int j = 0; j < 3; ++j) md.conLin.push_back({all, j, 1.0});
  const int pair = md.addCon(-models::kInf, 1.0);
  md.conLin.push_back({pair, 0, 1.0});
  md.conLin.push_back({pair, 1, 1.0});
  return md;
}

// The classic and hybrid searches show every integer-feasible point to the
// lazy routine: a start point, or a root relaxation, that is integral and
// meets the model's own rows but not the lazy row x1 + x2 <= 1 is seen by
// the routine and the search still ends at the optimum with the row. A
// routine that adds only rows the point satisfies, or a row that is not
// linear, ends the solve with -500.
TEST(MipSuite, ClassicSearchesCheckCandidatesWithTheLazyRoutine) {
  struct Case {
    const char* name;
    models::Model md;
    std::vector<double> start;    // empty: the default start point
    std::vector<double> watched;  // integral, violates only the lazy row
    bool withConstant;            // the row comes as x1 + x2 + 1 <= 2
  };
  const Case cases[] = {
      {"start point (1, 1, 0) of objective 9", models::binaryMilpLazy(), {1.0, 1.0, 0.0}, {1.0, 1.0, 0.0}, false},
      {"the row with a constant term", models::binaryMilpLazy(), {1.0, 1.0, 0.0}, {1.0, 1.0, 0.0}, true},
      {"integral root relaxation (1, 1, 1)", threeBinariesLazy(), {}, {1.0, 1.0, 1.0}, false},
  };
  struct Broken {
    UM_mip_lazyconstraints_callback routine;
    const char* text;
  };
  const Broken broken[] = {
      {&addSatisfiedRow, "The lazy-constraint callback added only constraints that the point satisfies."},
      {&addQuadraticRow, "The lazy-constraint callback added a constraint that is not linear."},
  };
  for (const Case& k : cases) {
    const SuiteModel sm{k.md, true, true, true};
    for (const int method : {opt::mip_method::ClassicBb, opt::mip_method::Hqg}) {
      for (const int cuts : {opt::mip_cut_strategy::Tree, opt::mip_cut_strategy::None}) {
        SCOPED_TRACE(std::string(k.name) + ", method " + std::to_string(method) + ", cuts " + std::to_string(cuts));
        ModelFixture m;
        models::Model built("", "", 0.0, 0);
        models::CallbackData data;
        ASSERT_EQ(build(m, sm, built, &data), 0);
        LazyCalls seen;
        seen.watched = k.watched;
        seen.withConstant = k.withConstant;
        ASSERT_EQ(UM_set_mip_lazyconstraints_callback(m, &countedLazyPair, &seen), 0);
        if (!k.start.empty()) {
          ASSERT_EQ(UM_set_var_primal_init_values_all(m, k.start.data()), 0);
        }
        setInt(m, "mip_method", method);
        setInt(m, "mip_cut_strategy", cuts);
        setInt(m, "mip_outlevel", 0);
        ASSERT_EQ(UM_solve(m), 0) << m.out.text;
        expectAnswer(m, check::fromModel(sm.md, true), 0, 8.0, 1e-8);
        double obj = 0.0;
        std::vector<double> x(3, 0.0);
        ASSERT_EQ(UM_get_mip_incumbent_obj(m, &obj), 0);
        ASSERT_EQ(UM_get_mip_incumbent_x(m, x.data()), 0);
        EXPECT_PRED_FORMAT4(isNear, obj, 8.0, 1e-6, 1e-8);
        for (size_t j = 0; j < 3; ++j) EXPECT_PRED_FORMAT4(isNear, x[j], sm.md.xstar[j], 1e-6, 0.0) << "x" << j;
        EXPECT_GE(seen.atWatched, 1);
        EXPECT_GT(seen.calls, seen.atWatched);

        for (const Broken& b : broken) {
          ModelFixture bad;
          models::Model builtBad("", "", 0.0, 0);
          models::CallbackData dataBad;
          ASSERT_EQ(build(bad, sm, builtBad, &dataBad), 0);
          ASSERT_EQ(UM_set_mip_lazyconstraints_callback(bad, b.routine, nullptr), 0);
          setInt(bad, "mip_method", method);
          setInt(bad, "mip_cut_strategy", cuts);
          setInt(bad, "mip_outlevel", 0);
          EXPECT_EQ(UM_solve(bad), -500);
          EXPECT_NE(bad.out.text.find(b.text), std::string::npos) << bad.out.text;
        }
      }
    }
  }
}

TEST(MipSuite, KnownOptimaUnderEverySearch) {
  for (const SuiteModel& sm : suiteModels()) {
    for (const SuiteRun& run : kRuns) {
      if (run.method == opt::mip_method::Hqg && !sm.convex) continue;
      SCOPED_TRACE(sm.md.name + ", " + run.name);
      solveAndCheck(sm, run);
    }
  }
}

// The classic search on the ten-integer QP reaches the enumerated optimum
// whatever the branching and node selection rules.
TEST(MipSuite, TenIntegerQpUnderEveryBranchAndSelectRule) {
  const SuiteModel sm{models::tenIntQp(), false, true, false};
  for (const int branch : {1, 2, 3}) {
    for (const int select : {1, 2, 3}) {
      SCOPED_TRACE("branchrule " + std::to_string(branch) + " selectrule " + std::to_string(select));
      ModelFixture m;
      models::Model built("", "", 0.0, 0);
      models::CallbackData data;
      ASSERT_EQ(build(m, sm, built, &data), 0);
      setInt(m, "mip_method", opt::mip_method::ClassicBb);
      setInt(m, "mip_branchrule", branch);
      setInt(m, "mip_selectrule", select);
      ASSERT_EQ(UM_solve(m), 0) << m.out.text;
      expectAnswer(m, check::fromModel(sm.md), sm.md.m(), sm.md.fstar, 1e-5);
    }
  }
}

// Generated models with known optima (the knapsack by enumeration, the
// partitionings by dynamic programming) under the tree search at 1 and 4
// threads and the classic branch and bound, with presolve at its default
// level, at level 1 and off, cuts on and off. Level-1 presolve of a node's
// relaxation once read its rows as all-zero coefficients, so a row emptied
// by fixed variables looked violated and a feasible node was cut off: the
// tree search ended the 12x8 partitioning of seed 5 at 365 (optimum 366),
// the classic search with cuts the 6x5 one at -413.
TEST(MipSuite, GeneratedModelsWithEnumeratedOptima) {
  const models::MipFixture fixtures[] = {models::two_row_knapsack(20, 11u), models::set_partitioning(6, 5, 3u),
                                         models::set_partitioning(12, 8, 5u), models::set_partitioning(12, 8, 3u),
                                         models::set_partitioning(12, 8, 7u)};
  struct Case {
    int method, threads, cuts;
    int presolve, level;  // presolve on (1) or off (0); presolve_level (-1: default)
  };
  const Case cases[] = {{opt::mip_method::Bb, 1, opt::mip_cut_strategy::None, 1, -1},
                        {opt::mip_method::Bb, 4, opt::mip_cut_strategy::None, 1, -1},
                        {opt::mip_method::Bb, 1, opt::mip_cut_strategy::None, 1, 1},
                        {opt::mip_method::Bb, 4, opt::mip_cut_strategy::None, 1, 1},
                        {opt::mip_method::Bb, 1, opt::mip_cut_strategy::None, 0, -1},
                        {opt::mip_method::Bb, 4, opt::mip_cut_strategy::None, 0, -1},
                        {opt::mip_method::ClassicBb, 1, opt::mip_cut_strategy::None, 1, -1},
                        {opt::mip_method::ClassicBb, 1, opt::mip_cut_strategy::Tree, 1, -1},
                        {opt::mip_method::ClassicBb, 1, opt::mip_cut_strategy::Tree, 1, 1},
                        {opt::mip_method::ClassicBb, 1, opt::mip_cut_strategy::Tree, 0, -1}};
  for (const models::MipFixture& f : fixtures) {
    ASSERT_FALSE(std::isnan(f.optimum));
    for (const Case& tc : cases) {
      SCOPED_TRACE(std::string(f.name) + ", mip_method " + std::to_string(tc.method) + ", threads " +
                   std::to_string(tc.threads) + ", cuts " + std::to_string(tc.cuts) + ", presolve " +
                   std::to_string(tc.presolve) + ", presolve_level " + std::to_string(tc.level));
      ModelFixture m;
      ASSERT_EQ(f.build(m), 0);
      setInt(m, "mip_method", tc.method);
      setInt(m, "numthreads", tc.threads);
      if (tc.method == opt::mip_method::Bb) restrictTreeSearch(m);
      setInt(m, "mip_cut_strategy", tc.cuts);
      setInt(m, "presolve", tc.presolve);
      setInt(m, "presolve_level", tc.level);
      const int rc = UM_solve(m);
      EXPECT_EQ(rc, 0) << m.out.text;
      if (rc != 0) continue;  // the other cases still run
      ASSERT_NE(f.record, nullptr);
      expectAnswer(m, check::fromModel(f.record->md, f.record->maximise), f.record->md.m(), f.optimum, 1e-5);
      // The proven bound never lies on the wrong side of the incumbent.
      double gap = -1.0;
      ASSERT_EQ(UM_get_mip_rel_gap(m, &gap), 0);
      EXPECT_GE(gap, -1e-9);
    }
  }
}

// 2 (x0 + ... + x4) = 5 over binaries: no integer point, feasible relaxations.
void buildOddSum(ModelFixture& m) {
  ASSERT_EQ(UM_add_vars(m, 5, nullptr), 0);
  const int c = m.addCon(5.0, 5.0);
  for (int j = 0; j < 5; ++j) {
    ASSERT_EQ(UM_set_var_type(m, j, 2), 0);
    ASSERT_EQ(UM_set_var_lobnd(m, j, 0.0), 0);
    ASSERT_EQ(UM_set_var_upbnd(m, j, 1.0), 0);
    ASSERT_EQ(UM_add_con_linear_term(m, c, j, 2.0), 0);
    ASSERT_EQ(UM_add_obj_linear_term(m, j, 1.0 + 0.1 * j), 0);
  }
  m.out.text.clear();
}

TEST(MipSuite, InfeasibleAndLimitedSearchesReturnTheirCodes) {
  struct Case {
    const char* name;
    bool infeasible;     // the odd-sum model; else the four-integer QP
    const char* option;  // integer option set to value, or nullptr
    int value;
    std::vector<int> codes;
  };
  const Case cases[] = {
      {"infeasible", true, nullptr, 0, {-413, -200}},
      {"node limit", false, "mip_maxnodes", 1, {-406, -416}},
      {"first integer point", false, "mip_terminate", 1, {-404}},
  };
  const int methods[] = {opt::mip_method::Bb, opt::mip_method::ClassicBb, opt::mip_method::Hqg};
  for (const Case& tc : cases) {
    for (int method : methods) {
      for (int threads : {1, 4}) {
        if (threads > 1 && method != opt::mip_method::Bb) continue;
        SCOPED_TRACE(std::string(tc.name) + ", mip_method " + std::to_string(method) + ", threads " +
                     std::to_string(threads));
        ModelFixture m;
        models::Model built("", "", 0.0, 0);
        models::CallbackData data;
        if (tc.infeasible) {
          buildOddSum(m);
        } else {
          ASSERT_EQ(build(m, {models::fourIntQp(), false, true, false}, built, &data), 0);
        }
        setInt(m, "mip_method", method);
        setInt(m, "numthreads", threads);
        restrictTreeSearch(m);
        setInt(m, "mip_cut_strategy", opt::mip_cut_strategy::None);
        if (tc.option != nullptr) setInt(m, tc.option, tc.value);
        const int rc = UM_solve(m);
        EXPECT_NE(std::find(tc.codes.begin(), tc.codes.end(), rc), tc.codes.end()) << rc << "\n" << m.out.text;
      }
    }
  }
}

// The lines of a log without its times: lines that report a time are left
// out, and times in parentheses, "(0.002s)", are blanked.
std::vector<std::string> untimedLines(const std::string& text) {
  static const std::regex seconds("\\([0-9.]+s\\)");
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    // The convexity-check hint appears only when that check took 1% of the
    // run's wall time; its lines (and the blank line before it) go with the
    // timed ones.
    const bool timed = line.empty() || line.find("time") != std::string::npos || line.find("Time") != std::string::npos ||
                       line.find("automatic convexity checker") != std::string::npos ||
                       line.find("explicity set the user option convex") != std::string::npos;
    if (!timed) out.push_back(std::regex_replace(line, seconds, "(s)"));
    start = end + 1;
  }
  return out;
}

TEST(MipSuite, ThreadedSearchesRepeatBitForBit) {
  static const models::Model fourIntQp = models::fourIntQp(), synthes1 = models::synthes1(),
                             tenIntQp = models::tenIntQp();
  static const models::MipFixture knapsack22 = models::two_row_knapsack(22, 7u);
  struct Model {
    const char* name;
    std::function<void(ModelFixture&, models::Model&, models::CallbackData*)> build;
    std::function<check::Problem()> problem;  // the same for the check, and its optimum
    double fstar;
  };
  const Model mdls[] = {
      {"four-integer QP",
       [](ModelFixture& m, models::Model& b, models::CallbackData* d) {
         ASSERT_EQ(build(m, {models::fourIntQp(), false, true, false}, b, d), 0);
       },
       [] { return check::fromModel(fourIntQp); }, fourIntQp.fstar},
      {"synthes1",
       [](ModelFixture& m, models::Model& b, models::CallbackData* d) {
         ASSERT_EQ(build(m, {models::synthes1(), false, true, false}, b, d), 0);
       },
       [] { return check::fromModel(synthes1); }, synthes1.fstar},
      {"ten-integer QP",
       [](ModelFixture& m, models::Model& b, models::CallbackData* d) {
         ASSERT_EQ(build(m, {models::tenIntQp(), false, true, false}, b, d), 0);
       },
       [] { return check::fromModel(tenIntQp); }, tenIntQp.fstar},
      {"two-row knapsack of 22",
       [](ModelFixture& m, models::Model&, models::CallbackData*) {
         ASSERT_EQ(models::two_row_knapsack(22, 7u).build(m), 0);
         m.out.text.clear();
       },
       [] { return check::fromModel(knapsack22.record->md, knapsack22.record->maximise); }, knapsack22.optimum},
  };
  for (const Model& mdl : mdls) {
    for (int method : {int(opt::mip_method::Bb), int(opt::mip_method::ClassicBb)}) {
      SCOPED_TRACE(std::string(mdl.name) + ", mip_method " + std::to_string(method));
      struct Result {
        int rc = 1, nodes = -1;
        double obj = 0.0;
        std::vector<double> x;
        std::vector<std::string> log;
      } r[2];
      for (Result& res : r) {
        ModelFixture m;
        models::Model built("", "", 0.0, 0);
        models::CallbackData data;
        mdl.build(m, built, &data);
        int n = 0;
        ASSERT_EQ(UM_get_number_vars(m, &n), 0);
        setInt(m, "mip_method", method);
        setInt(m, "numthreads", 4);
        setInt(m, "mip_outlevel", 1);
        if (method == opt::mip_method::Bb) restrictTreeSearch(m);
        setInt(m, "mip_cut_strategy", opt::mip_cut_strategy::None);
        res.rc = UM_solve(m);
        ASSERT_EQ(UM_get_mip_number_nodes(m, &res.nodes), 0);
        ASSERT_EQ(UM_get_mip_incumbent_obj(m, &res.obj), 0);
        res.x.assign(static_cast<size_t>(n), 0.0);
        ASSERT_EQ(UM_get_mip_incumbent_x(m, res.x.data()), 0);
        res.log = untimedLines(m.out.text);
        int rows = 0;
        ASSERT_EQ(UM_get_number_cons(m, &rows), 0);
        if (&res == &r[0]) expectAnswer(m, mdl.problem(), rows, mdl.fstar, 1e-5);
      }
      EXPECT_EQ(r[0].rc, 0);
      EXPECT_EQ(r[1].rc, r[0].rc);
      EXPECT_EQ(r[1].nodes, r[0].nodes);
      EXPECT_EQ(std::memcmp(&r[1].obj, &r[0].obj, sizeof(double)), 0) << r[0].obj << " " << r[1].obj;
      ASSERT_EQ(r[1].x.size(), r[0].x.size());
      EXPECT_EQ(std::memcmp(r[1].x.data(), r[0].x.data(), r[0].x.size() * sizeof(double)), 0);
      EXPECT_EQ(r[1].log, r[0].log);
    }
  }
}

}  // namespace

namespace {

// The binary MILP through the older one-call loader, with no dual start
// values: every node's child solve used to read the missing bound
// multipliers and crash.
const double kMilpRows[3][3] = {{2, 3, 1}, {4, 1, 2}, {3, 4, 2}};
const double kMilpCost[3] = {5, 4, 3};
int milpRoutine(const int request, const int, const int, const int, const int, const double* x, const double*,
                double* obj, double* c, double* objGrad, double* jac, double*, double*, void*) {
  if (request == EVALFC) {
    *obj = 0.0;
    for (int j = 0; j < 3; ++j) *obj += kMilpCost[j] * x[j];
    for (int i = 0; i < 3; ++i) c[i] = kMilpRows[i][0] * x[0] + kMilpRows[i][1] * x[1] + kMilpRows[i][2] * x[2];
    return 0;
  }
  if (request == EVALGA) {
    for (int j = 0; j < 3; ++j) objGrad[j] = kMilpCost[j];
    for (int k = 0; k < 9; ++k) jac[k] = kMilpRows[k / 3][k % 3];
    return 0;
  }
  return -1;
}

TEST(MipSuite, OlderLoaderWithoutDualStartValues) {
  for (int method : {int(opt::mip_method::ClassicBb), int(opt::mip_method::Bb), int(opt::mip_method::Hqg)}) {
    SCOPED_TRACE("mip_method " + std::to_string(method));
    UM_context* ctx = ULM_new();
    ASSERT_NE(ctx, nullptr);
    PrintCapture cap;
    cap.attach(ctx);
    const int xType[3] = {2, 2, 2}, cType[3] = {1, 1, 1}, cFnType[3] = {0, 0, 0};
    const double xLo[3] = {0, 0, 0}, xUp[3] = {1, 1, 1}, cLo[3] = {-1e20, -1e20, -1e20}, cUp[3] = {5, 11, 8};
    int jacVars[9], jacCons[9];
    for (int k = 0; k < 9; ++k) {
      jacCons[k] = k / 3;
      jacVars[k] = k % 3;
    }
    EXPECT_EQ(ULM_set_func_callback(ctx, milpRoutine), 0);
    EXPECT_EQ(ULM_set_grad_callback(ctx, milpRoutine), 0);
    EXPECT_EQ(ULM_mip_init_problem(ctx, 3, 1, 1, 0, xType, xLo, xUp, 3, cType, cFnType, cLo, cUp, 9, jacVars,
                                   jacCons, 0, nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(ULM_set_int_param_by_name(ctx, "mip_method", method), 0);
    if (method == opt::mip_method::Bb) {
      restrictTreeSearch(ctx);
      EXPECT_EQ(ULM_set_int_param_by_name(ctx, "mip_cut_strategy", opt::mip_cut_strategy::None), 0);
    }
    double x[3] = {}, lambda[6] = {}, obj = 0.0, incumbent[3] = {};
    EXPECT_EQ(ULM_mip_solve(ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0)
        << cap.text;
    const models::Model milp = models::binaryMilp();
    EXPECT_TRUE(check::answerIsOptimal(check::fromModel(milp, true), {obj, {x, x + 3}, {}, {}}, 9.0, 1e-6));
    expectAnswer(ctx, check::fromModel(milp, true), 3, 9.0, 1e-6);
    EXPECT_PRED_FORMAT4(isNear, ULM_get_mip_incumbent_obj(ctx), 9.0, 1e-6, 0.0);
    EXPECT_PRED_FORMAT4(isNear, obj, 9.0, 1e-6, 0.0);
    EXPECT_EQ(ULM_get_mip_incumbent_x(ctx, incumbent), 1);
    expectAllNear(std::vector<double>(incumbent, incumbent + 3), {1, 1, 0}, 1e-8, 0.0);
    EXPECT_GE(ULM_get_mip_num_nodes(ctx), 1);
    // Maximising: the bound lies at or above the incumbent.
    EXPECT_GE(ULM_get_mip_relaxation_bnd(ctx), 9.0 - 1e-6);
    EXPECT_EQ(ULM_free(&ctx), 0);
  }
}

}  // namespace
