// Cutting-plane rounds at a node and the upkeep of a node's cuts: the
// selection of a round, the counting and dropping of cuts by their
// multipliers and the reference-solution check in tables; whole searches
// with every cut family, the user cut callback and reference solutions
// through UM_solve.
#include "mip/cutting_plane_round.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "mip/cut.h"
#include "mip/machine_global_data.h"
#include "mip/search_run.h"
#include "differential/dt_model.h"
#include "differential/generators.h"
#include "differential/judge.h"
#include "differential/runner.h"
#include "models/mip_fixtures.h"
#include "support/capture.h"
#include "ulmora.h"

namespace {

using CutPtr = std::shared_ptr<const ulmora::Cut>;

CutPtr row(ulmora::CutType type, std::vector<int> indices, std::vector<double> values, double upper) {
  return std::make_shared<const ulmora::Cut>(type, -DBL_MAX, upper, indices, values);
}

// min x + y + z s.t. x >= 1, y >= 1, z >= 1, all in [0, 10], solved: a
// context with three rows and multipliers the tests overwrite.
struct ThreeRowContext {
  ThreeRowContext() {
    EXPECT_EQ(UM_new(&ctx), 0);
    UM_set_puts_callback(ctx, &PrintCapture::callback, &out);
    EXPECT_EQ(UM_add_vars(ctx, 3, nullptr), 0);
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(UM_set_var_lobnd(ctx, j, 0.0), 0);
      EXPECT_EQ(UM_set_var_upbnd(ctx, j, 10.0), 0);
      EXPECT_EQ(UM_add_obj_linear_term(ctx, j, 1.0), 0);
      int index = -1;
      EXPECT_EQ(UM_add_con(ctx, &index), 0);
      EXPECT_EQ(UM_add_con_linear_term(ctx, index, j, 1.0), 0);
      EXPECT_EQ(UM_set_con_lobnd(ctx, index, 1.0), 0);
    }
    EXPECT_EQ(UM_solve(ctx), 0);
  }
  ~ThreeRowContext() { UM_free(&ctx); }
  UM_context* ctx = nullptr;
  PrintCapture out;
};

}  // namespace

TEST(CutUpkeep, CountsAndDropsByMultiplier) {
  struct Case {
    const char* name;
    std::vector<double> multipliers;  // of the three rows, the cuts' rows
    bool root;
    std::vector<size_t> kept;  // entries of [a, b, c] left by remove_inactive_cuts
  };
  const std::vector<Case> cases = {
      {"b at +0.01 is present but not active", {1.0, 0.01, -2.0}, true, {0, 2}},
      {"b at -0.01 likewise", {1.0, -0.01, -2.0}, false, {0, 2}},
      {"just above 0.01 is active", {0.0100001, -0.0100001, 0.5}, true, {0, 1, 2}},
      {"none binds", {0.0, 0.0, 0.0}, false, {}},
  };
  const std::vector<CutPtr> abc = {row(ulmora::Knapsack, {0}, {1.0}, 5.0), row(ulmora::Clique, {1}, {1.0}, 5.0),
                                   row(ulmora::Knapsack, {2}, {1.0}, 5.0)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ThreeRowContext k;
    for (int i = 0; i < 3; ++i) k.ctx->lambda[i] = c.multipliers[static_cast<size_t>(i)];
    std::array<ulmora::CutInfo, ulmora::kNumberOfCutTypes> infos{};
    int64_t root_countings = 0, countings = 0;
    ulmora::count_cuts(infos, root_countings, countings, k.ctx, abc, c.root);
    EXPECT_EQ(root_countings, c.root ? 1 : 0);
    EXPECT_EQ(countings, 1);
    int64_t active_knapsack = 0, active_clique = 0;
    for (size_t i = 0; i < 3; ++i) {
      const bool active = std::fabs(c.multipliers[i]) > 0.01;
      if (active && abc[i]->type == ulmora::Knapsack) ++active_knapsack;
      if (active && abc[i]->type == ulmora::Clique) ++active_clique;
    }
    const ulmora::CutInfo& knapsack = infos[ulmora::Knapsack];
    const ulmora::CutInfo& clique = infos[ulmora::Clique];
    EXPECT_EQ(knapsack.tree_in, 2);
    EXPECT_EQ(clique.tree_in, 1);
    EXPECT_EQ(knapsack.tree_active, active_knapsack);
    EXPECT_EQ(clique.tree_active, active_clique);
    // Away from a root the root slots stay as they were.
    EXPECT_EQ(knapsack.root_in, c.root ? 2 : 0);
    EXPECT_EQ(knapsack.root_active, c.root ? active_knapsack : 0);
    EXPECT_EQ(clique.root_active, c.root ? active_clique : 0);

    std::vector<CutPtr> list = abc;
    ulmora::remove_inactive_cuts(k.ctx, list);
    std::vector<CutPtr> expected;
    for (size_t i : c.kept) expected.push_back(abc[i]);
    EXPECT_EQ(list, expected);
  }

  // An empty list only counts the call.
  ThreeRowContext k;
  std::array<ulmora::CutInfo, ulmora::kNumberOfCutTypes> infos{};
  int64_t root_countings = 0, countings = 0;
  std::vector<CutPtr> none;
  ulmora::count_cuts(infos, root_countings, countings, k.ctx, none, true);
  EXPECT_EQ(root_countings, 1);
  EXPECT_EQ(countings, 1);
  for (const ulmora::CutInfo& info : infos) EXPECT_EQ(info.tree_in, 0);
  ulmora::remove_inactive_cuts(k.ctx, none);
  EXPECT_TRUE(none.empty());
}

TEST(CutUpkeep, ReferenceSolutionCheck) {
  struct Case {
    const char* name;
    double x0;  // reference value of x0 for the row x0 <= 0
    bool throws;
  };
  const std::vector<Case> cases = {
      {"satisfied", -1.0, false},
      {"violated by exactly 1e-6", 1e-6, false},
      {"violated by 2e-6", 2e-6, true},
  };
  const CutPtr cut = row(ulmora::Gomory, {0}, {1.0}, 0.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double reference[2] = {c.x0, 5.0};
    EXPECT_NO_THROW(ulmora::check_cut(nullptr, *cut));
    if (!c.throws) {
      EXPECT_NO_THROW(ulmora::check_cut(reference, *cut));
      continue;
    }
    try {
      ulmora::check_cut(reference, *cut);
      ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& e) {
      EXPECT_EQ(std::string(e.what()), "Type: Gomory\nLower bound -1.79769e+308 Upper bound 0\nIndices: 0\nValues: 1\n"
                                       "\nViolation: 2e-06\n");
    }
  }
}

TEST(CutRound, SelectionByViolationAndParallelism) {
  // Angle 0.95 with (1, 0, 0, 0, 0): (19, 6, 1, 1, 1) of norm 20; angle
  // exactly 0.9: (9, 3, 3, 1, 0) of norm 10.
  const std::vector<int> five = {0, 1, 2, 3, 4};
  const CutPtr axis = row(ulmora::User, five, {1, 0, 0, 0, 0}, 0.0);
  const CutPtr close = row(ulmora::User, five, {19, 6, 1, 1, 1}, 0.0);
  const CutPtr apart = row(ulmora::User, five, {9, 3, 3, 1, 0}, 0.0);
  const CutPtr other = row(ulmora::User, {5}, {1.0}, 0.0);
  // close with a zero entry on x5 more; and close with its entries stored
  // in reverse, which the merge walk of the angle matches as stored: only
  // x4 meets x4, so it reads as orthogonal to axis.
  const CutPtr close_wider = row(ulmora::User, {0, 1, 2, 3, 4, 5}, {19, 6, 1, 1, 1, 0}, 0.0);
  const CutPtr close_reversed = row(ulmora::User, {4, 3, 2, 1, 0}, {1, 1, 1, 6, 19}, 0.0);
  // Point: x0 = 1 and the rest 0, so axis is violated by 1 (normalised 1),
  // close by 19/20, apart by 9/10; other by x5 = 0.5.
  const double x[6] = {1, 0, 0, 0, 0, 0.5};
  struct Case {
    const char* name;
    std::vector<CutPtr> kept, candidates;
    int64_t budget;
    std::vector<CutPtr> accepted;
  };
  const std::vector<Case> cases = {
      {"of two at angle 0.95 the more violated", {}, {close, axis}, 100, {axis}},
      {"angle 0.9 exactly keeps both", {}, {apart, axis}, 100, {axis, apart}},
      {"a cut already kept is skipped", {axis}, {axis, other}, 100, {other}},
      {"parallel to a kept cut", {axis}, {close}, 100, {}},
      {"budget 0 still takes the first", {}, {other, axis}, 0, {axis}},
      {"the cut crossing the budget is taken", {}, {apart, other, axis}, 5, {axis, apart}},
      {"at the budget a parallel cut is skipped, the next taken", {}, {other, close, apart, axis}, 5, {axis, apart}},
      {"parallel to a kept cut with more entries", {close_wider}, {axis, other}, 100, {other}},
      {"entries out of order are matched as stored", {close_reversed}, {axis}, 100, {axis}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CutPtr> list = c.kept;
    const std::vector<CutPtr> accepted = ulmora::select_cuts(c.candidates, x, c.budget, list);
    EXPECT_EQ(accepted, c.accepted);
    std::vector<CutPtr> expected = c.kept;
    expected.insert(expected.end(), c.accepted.begin(), c.accepted.end());
    EXPECT_EQ(list, expected);
  }
}

TEST(CutRound, SourceSwitches) {
  struct Case {
    int option;
    bool root, other;
  };
  for (const Case& c : std::vector<Case>{{-1, false, false}, {0, false, false}, {1, true, false}, {2, true, true}}) {
    SCOPED_TRACE(c.option);
    EXPECT_EQ(ulmora::cut_source_runs(c.option, true), c.root);
    EXPECT_EQ(ulmora::cut_source_runs(c.option, false), c.other);
  }
}

namespace {

using SolveRun = mip_test::SearchRun;

const char* const kFamilies[] = {"mip_knapsack", "mip_clique",        "mip_mir",        "mip_zerohalf",
                                 "mip_gomory",   "mip_cut_flowcover", "mip_cut_probing"};

// Rounds at every node, most-fractional branching, no heuristics, every
// cut family off unless setup switches it on.
SolveRun solve(const models::MipFixture& f, int threads, const std::function<void(UM_context*)>& setup) {
  return mip_test::run_search(f, [&](UM_context* ctx) {
    mip_test::set_int_options(ctx, {{"mip_method", 1},
                                    {"mip_branchrule", 1},
                                    {"mip_heuristic_strategy", 0},
                                    {"mip_cut_strategy", 0},
                                    {"mip_rounding", 0},
                                    {"mip_numthreads", threads}});
    for (const char* family : kFamilies) UM_set_int_param_by_name(ctx, family, 0);
    UM_set_int_param_by_name(ctx, "mip_liftproject", 0);
    // The option's checked range ends at 1, so the solve takes 2 back to 1:
    // follow-up rounds stay at roots, first rounds run at every node.
    UM_set_int_param_by_name(ctx, "mip_cutting_plane", 2);
    if (setup) setup(ctx);
  });
}

// The report's line of a cut family ("Knapsack cuts  =  gen / add ..."),
// empty when it is not printed.
std::string cut_line(const std::string& out, const std::string& family) {
  const size_t at = out.find(family + " cuts ");
  if (at == std::string::npos) return "";
  const size_t end = out.find('\n', at);
  return out.substr(at, end - at);
}

// The first count of a cut line: cuts generated (at the root in the long form).
long generated(const std::string& line) {
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return -1;
  return std::strtol(line.c_str() + eq + 1, nullptr, 10);
}

// The twenty-item knapsack with its optimal point.
models::MipFixture twenty_item_knapsack() {
  models::MipFixture f = mip_test::knapsack20();
  f.point = mip_test::knapsack20_optimal_point();
  return f;
}

// The fixtures whose optima the cut families must keep, with the convex
// MINLPs declared convex.
struct KeptOptimum {
  models::MipFixture fixture;
  bool convex;
};
std::vector<KeptOptimum> cut_fixtures() {
  std::vector<KeptOptimum> all;
  for (const models::MipFixture& f : models::mip_fixtures()) {
    const char tag = f.name[0];
    if (tag == 'a' || tag == 'f') all.push_back({f, false});
    if (tag == 'b' || tag == 'e') all.push_back({f, true});
  }
  all.push_back({twenty_item_knapsack(), false});
  return all;
}

// A reference-solution file in the solver's format (three header tokens,
// then name and value of every variable in order) and the debug-options
// file naming it.
std::string reference_options(const std::string& stem, const std::vector<double>& point) {
  const std::string sol = ::testing::TempDir() + stem + ".sol";
  std::ofstream file(sol);
  file << "reference solution file\n";
  char value[64];
  for (size_t j = 0; j < point.size(); ++j) {
    std::snprintf(value, sizeof(value), "%.17g", point[j]);
    file << "x" << j << " " << value << "\n";
  }
  const std::string json = ::testing::TempDir() + stem + ".json";
  std::ofstream(json) << "{\"MIP\": {\"SolutionPathUlmora\": \"" << sol << "\"}}";
  return json;
}

void expect_optimum(const SolveRun& run, const KeptOptimum& k) {
  ASSERT_EQ(run.rc, 0) << run.out;
  EXPECT_NEAR(run.objective, k.fixture.optimum, 1e-6 * std::max(1.0, std::fabs(k.fixture.optimum)));
  EXPECT_TRUE(mip_test::answer_is_optimal(k.fixture, run));
}

}  // namespace

TEST(CutRoundSolve, CutFamiliesKeepOptima) {
  struct Setting {
    std::string name;
    std::vector<const char*> families;
    int value;
  };
  std::vector<Setting> settings;
  for (int value : {1, 2}) {
    for (const char* family : kFamilies) settings.push_back({std::string(family) + " " + std::to_string(value), {family}, value});
  }
  settings.push_back({"all at 2 with lift-and-project", {std::begin(kFamilies), std::end(kFamilies)}, 2});
  const char* const names[] = {"Knapsack", "Clique", "Mixed-integer rounding", "Zero-half", "Gomory", "Flow-cover",
                               "Probing"};
  for (const KeptOptimum& k : cut_fixtures()) {
    SCOPED_TRACE(k.fixture.name);
    const std::string json = reference_options(std::string("cut_reference_") + k.fixture.name[0], k.fixture.point);
    for (const Setting& s : settings) {
      SCOPED_TRACE(s.name);
      for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        const SolveRun run = solve(k.fixture, threads, [&](UM_context* ctx) {
          for (const char* family : s.families) UM_set_int_param_by_name(ctx, family, s.value);
          if (s.families.size() > 1) UM_set_int_param_by_name(ctx, "mip_liftproject", 1);
          if (k.convex) UM_set_int_param_by_name(ctx, "convex", 1);
          // No cut may violate the optimum: each is checked against it.
          UM_set_char_param_by_name(ctx, "debugoptionsname", json.c_str());
        });
        expect_optimum(run, k);
        EXPECT_NE(run.out.find("Read Ulmora solution file..."), std::string::npos);
        for (size_t f = 0; f < std::size(kFamilies); ++f) {
          bool on = false;
          for (const char* family : s.families) on = on || std::string(family) == kFamilies[f];
          EXPECT_EQ(!cut_line(run.out, names[f]).empty(), on) << names[f];
        }
      }
    }
  }
}

TEST(CutRoundSolve, KnapsackCoverAtTheRoot) {
  const models::MipFixture a = models::mip_fixtures()[0];
  // The root point (1, 0.5, 1, 0) violates the cover a + b + c <= 2.
  const SolveRun run = solve(a, 1, [](UM_context* ctx) { UM_set_int_param_by_name(ctx, "mip_knapsack", 1); });
  ASSERT_EQ(run.rc, 0) << run.out;
  EXPECT_TRUE(mip_test::answer_is_optimal(a, run));
  EXPECT_NEAR(run.objective, 23.0, 1e-6);
  EXPECT_GE(generated(cut_line(run.out, "Knapsack")), 1) << run.out;
}

// Gomory cuts come from the simplex tableau of a node's LP relaxation, so
// the tree search's node contexts must hand their solved LP to them: with
// Gomory cuts alone switched on and the root solved by the simplex method,
// the root of the two-row integer program (a fractional vertex) yields
// some, on one and four threads.
TEST(CutRoundSolve, GomoryCutsFromTheNodeLp) {
  for (const models::MipFixture& f : models::mip_fixtures()) {
    if (f.name[0] != 'f') continue;
    const KeptOptimum k{f, false};
    for (int threads : {1, 4}) {
      SCOPED_TRACE(threads);
      const SolveRun run = solve(k.fixture, threads, [](UM_context* ctx) {
        UM_set_int_param_by_name(ctx, "mip_gomory", 1);
        UM_set_int_param_by_name(ctx, "mip_rootalg", 3);
      });
      expect_optimum(run, k);
      EXPECT_GE(generated(cut_line(run.out, "Gomory")), 1) << run.out;
    }
  }
}

// A node of this MINLP branches x0 in [-1, 2] to [-1, 0]; its linear
// relaxation then holds x0 = -2.5e-29, below the upper bound 0, beside
// the row 2 x0 - 3 x3 >= 0 with x3 binary. The flow-cover generator
// aborted the process there (an assertion of its own); such relaxations
// now get no flow covers, and the search reaches the optimum.
const char* const kNonpositiveFlowColumn =
    "kind optimal\n"
    "var -1 2 1 -3 0.75\n"
    "var 0 1 1 -5 0\n"
    "var 1 4 1 -5 -2.75\n"
    "var 0 1 2 4 1\n"
    "objatom sq 0.5 | -1 0:-1 3:2\n"
    "objatom exp 2 | -1 2:0.5\n"
    "row -7 -7 0 1 0:3 1:-4 2:-1\n"
    "row -1 2 0 1 0:4 3:3\n"
    "row -2 inf 0 1 0:4\n"
    "row -inf 5.2974425414002564 0 1 0:-4\n"
    "rowatom 3 exp 2 | 0 0:-0.5 1:0.5\n"
    "row -inf -3.8934693402873668 0 1 2:-2 3:3\n"
    "rowatom 4 exp 2 | -0.5 1:0.5 3:-0.5\n"
    "row 0 inf 0 1 0:2 3:-3\n"
    "fstar -16.202557458599742\n"
    "xstar 0 1 3 0\n";

TEST(CutRoundSolve, FlowCoversSkipAColumnBoundedAboveByZero) {
  dt::Model md;
  std::string err;
  ASSERT_TRUE(dt::parse(kNonpositiveFlowColumn, &md, &err)) << err;
  ASSERT_EQ(dt::verifyAnswer(md), "");
  for (const char* setting : {"alg=0 presolve=0 start=1 form=struct hessopt=1 mip=1 threads=1 goal=min",
                              "alg=0 presolve=0 start=1 form=struct hessopt=1 mip=1 threads=4 goal=min"}) {
    SCOPED_TRACE(setting);
    dt::Setting st;
    ASSERT_TRUE(dt::parseSetting(setting, &st, &err)) << err;
    const dt::Outcome o = dt::solveHere(md, st, false);
    EXPECT_EQ(o.rc, 0) << o.exitLine;
    const dt::Judgement j = dt::judge(md, st, o);
    EXPECT_EQ(j.verdict, dt::Verdict::Right) << j.message << "\n" << j.detail;
  }
}

TEST(CutRoundSolve, CutViolatingTheReferenceStopsTheSearch) {
  const models::MipFixture a = models::mip_fixtures()[0];
  // (1, 1, 1, 0) breaks the capacity row, and the cover a + b + c <= 2 excludes it.
  const std::string json = reference_options("cut_reference_violated", {1, 1, 1, 0});
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    const SolveRun run = solve(a, threads, [&](UM_context* ctx) {
      UM_set_int_param_by_name(ctx, "mip_knapsack", 1);
      UM_set_char_param_by_name(ctx, "debugoptionsname", json.c_str());
    });
    EXPECT_LT(run.rc, 0);
    const size_t error = run.out.find("ERROR: ");
    ASSERT_NE(error, std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Type: Knapsack\n", error), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Violation: ", error), std::string::npos) << run.out;
  }
}

namespace {

// What the user cut callback saw and what it adds: 0 the valid row
// a + b + c <= 2, 1 a row without terms, 2 a NaN coefficient.
struct UserCuts {
  int mode = 0;
  int calls = 0;
  bool saw_user = false;
  UM_context* user = nullptr;
};

int add_user_cut(UM_context* ctx, const double*, const double*, void* data) {
  auto* u = static_cast<UserCuts*>(data);
  ++u->calls;
  if (ctx == u->user) u->saw_user = true;
  int index = -1;
  UM_add_con(ctx, &index);
  if (u->mode == 0) {
    for (int j = 0; j < 3; ++j) UM_add_con_linear_term(ctx, index, j, 1.0);
  } else if (u->mode == 2) {
    UM_add_con_linear_term(ctx, index, 0, NAN);
  }
  UM_set_con_upbnd(ctx, index, 2.0);
  return 0;
}

}  // namespace

TEST(CutRoundSolve, UserCutCallback) {
  const models::MipFixture a = models::mip_fixtures()[0];
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    UserCuts u;
    u.mode = mode;
    const SolveRun run = solve(a, 1, [&](UM_context* ctx) {
      u.user = ctx;
      ASSERT_EQ(UM_set_mip_usercuts_callback(ctx, add_user_cut, &u), 0);
    });
    EXPECT_GE(u.calls, 1);
    EXPECT_FALSE(u.saw_user);
    if (mode == 2) {
      EXPECT_LT(run.rc, 0);
      EXPECT_NE(run.out.find("ERROR: "), std::string::npos) << run.out;
      continue;
    }
    ASSERT_EQ(run.rc, 0) << run.out;
    EXPECT_TRUE(mip_test::answer_is_optimal(a, run));
    EXPECT_NEAR(run.objective, 23.0, 1e-6);
    EXPECT_EQ(run.out.find("ERROR"), std::string::npos);
    const long user_generated = generated(cut_line(run.out, "User"));
    if (mode == 0) {
      EXPECT_GE(user_generated, 1) << run.out;
    }
    if (mode == 1) {
      EXPECT_EQ(user_generated, 0) << run.out;
    }
  }
  // The process goes on after the failed solve.
  const SolveRun next = solve(a, 1, nullptr);
  EXPECT_EQ(next.rc, 0);
  EXPECT_TRUE(mip_test::answer_is_optimal(a, next));
  EXPECT_NEAR(next.objective, 23.0, 1e-6);
}

TEST(CutRoundSolve, EveryFamilyRepeatsItsSearch) {
  const models::MipFixture knapsack = twenty_item_knapsack();
  auto all_families = [](UM_context* ctx) {
    for (const char* family : kFamilies) UM_set_int_param_by_name(ctx, family, 2);
    UM_set_int_param_by_name(ctx, "mip_liftproject", 1);
  };
  const char* const names[] = {"Knapsack", "Clique", "Mixed-integer rounding", "Zero-half", "Gomory", "Flow-cover",
                               "Probing", "Lift-and-project"};
  for (int threads : {4, 1}) {
    SCOPED_TRACE(threads);
    const SolveRun first = solve(knapsack, threads, all_families);
    ASSERT_EQ(first.rc, 0) << first.out;
    EXPECT_TRUE(mip_test::answer_is_optimal(knapsack, first));
    EXPECT_NEAR(first.objective, knapsack.optimum, 1e-6 * knapsack.optimum);
    const SolveRun again = solve(knapsack, threads, all_families);
    EXPECT_EQ(again.x, first.x);
    EXPECT_EQ(again.nodes, first.nodes);
    for (const char* name : names) {
      SCOPED_TRACE(name);
      EXPECT_FALSE(cut_line(first.out, name).empty());
      EXPECT_EQ(cut_line(again.out, name), cut_line(first.out, name));
    }
  }
}
