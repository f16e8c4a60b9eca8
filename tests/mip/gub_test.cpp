// GUB branching: which row it splits and how, and whole searches of
// set-partitioning models with and without it.
#include "mip/gub_branching.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "branching_solve.h"
#include "core/alloc.h"
#include "models/branching_fixtures.h"

namespace {

// A GUB record over test-owned arrays (rows given in decreasing size).
struct GubRows {
  // The record points into these vectors, so they must keep their storage for as long as the
  // record is used; a copied GubRows would still point into the original's arrays.
  std::vector<int32_t> inequality, con, size, order, start, vars;
  MinlpGubType record{};
  // Needs one is_inequality entry for each row. Rows of 6 and 5 variables give start = {0, 6, 11}:
  // row g owns vars[start[g]] up to but not including vars[start[g + 1]], so start has one entry
  // more than there are rows.
  GubRows(const std::vector<std::vector<int32_t>>& rows, const std::vector<int32_t>& is_inequality) {
    start.push_back(0);
    for (size_t g = 0; g < rows.size(); ++g) {
      inequality.push_back(is_inequality[g]);
      con.push_back(static_cast<int32_t>(g));
      size.push_back(static_cast<int32_t>(rows[g].size()));
      order.push_back(static_cast<int32_t>(g));
      vars.insert(vars.end(), rows[g].begin(), rows[g].end());
      start.push_back(static_cast<int32_t>(vars.size()));
    }
    // Pointers are taken only after the last push_back, because a growing vector may move its
    // storage.
    record.numGubs = static_cast<int32_t>(rows.size());
    record.isInequality = inequality.data();
    record.conNumber = con.data();
    record.size = size.data();
    record.order = order.data();
    record.start = start.data();
    record.vars = vars.data();
  }
};

using Split = std::vector<std::vector<long>>;  // {A, B}, or empty

// Turns the decisions into plain lists that can be compared with ==. The comparison is strict:
// side A must come first, and the variables within a side must be in the expected order.
Split split_of(const ulmora::BranchingDecisions& decisions) {
  Split out;
  for (const auto& d : decisions) {
    const auto* gub = dynamic_cast<const ulmora::BranchingDecisionGub*>(d.get());
    EXPECT_NE(gub, nullptr);
    // EXPECT_NE records the failure but does not leave the function, so the null pointer has to be
    // skipped here.
    if (gub == nullptr) continue;
    EXPECT_EQ(gub->priority, 0.0);
    out.push_back(gub->variables);
  }
  return out;
}

}  // namespace

// Calls branching_gub directly on hand-set points, bounds and priorities, without running a
// search. One context serves every case, so each iteration rewrites all the state it depends on.
TEST(GubBranching, EligibilityChoiceAndSplit) {
  struct Case {
    const char* name;
    std::vector<double> x;                  // values of the 12 variables (missing: 0)
    std::vector<int> fixed;                 // variables whose tight bounds are [0, 0]
    std::vector<std::vector<int32_t>> rows;  // GUB rows, largest first
    std::vector<int32_t> inequality;
    std::vector<int32_t> priorities;  // empty: none given
    // Empty when no row may be branched on.
    Split expected;
  };
  // The expected sides fit dealing out the free variables alternately, fractional ones first and
  // then those at 0, each group in row order. For values 0, .5, 0, .5, 0 the order is 1, 3, 0, 2,
  // 4, which gives A = {1, 0, 4} and B = {3, 2}, listed here by index.
  const std::vector<Case> cases = {
      {"3 free, 2 fractional: not eligible", {0.5, 0.5, 0, 0}, {3}, {{0, 1, 2, 3}}, {0}, {}, {}},
      {"4 free, 2 fractional: eligible", {0.5, 0.5, 0, 0}, {}, {{0, 1, 2, 3}}, {0}, {}, {{0, 2}, {1, 3}}},
      {"10 free, one fractional: not eligible",
       {0.5},
       {},
       {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
       {0},
       {},
       {}},
      {"split of a..e at 0, .5, 0, .5, 0", {0, 0.5, 0, 0.5, 0}, {}, {{0, 1, 2, 3, 4}}, {0}, {}, {{0, 1, 4}, {2, 3}}},
      {"fixed variables are left out of the split",
       {0, 0.5, 0, 0.5, 0, 0},
       {2},
       {{0, 1, 2, 3, 4, 5}},
       {0},
       {},
       {{0, 1, 5}, {3, 4}}},
      {"6 free beat 5 free", {0.5, 0.5, 0, 0, 0, 0, 0.5, 0.5}, {}, {{6, 7, 8, 9, 10, 11}, {0, 1, 2, 3, 4}}, {0, 0}, {}, {{6, 8, 10}, {7, 9, 11}}},
      {"equal free counts: more fractional wins",
       {0.5, 0.5, 0, 0, 0, 0, 0.3, 0.3, 0.4},
       {},
       {{0, 1, 2, 3, 4}, {6, 7, 8, 9, 10}},
       {0, 0},
       {},
       {{6, 8, 10}, {7, 9}}},
      {"full tie: the row met first", {0.5, 0.5, 0, 0, 0, 0.5, 0.5}, {}, {{0, 1, 2, 3, 4}, {5, 6, 7, 8, 9}}, {0, 0}, {}, {{0, 2, 4}, {1, 3}}},
      {"priority 3 beats a larger row of priority 1",
       {0.5, 0.5, 0, 0, 0, 0, 0.5, 0.5},
       {},
       {{0, 1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}},
       {0, 0},
       {1, 1, 1, 1, 1, 1, 3, 3, 0, 0, 0, 0},
       {{6, 8, 10}, {7, 9}}},
      {"only fractional variables raise a priority",
       {0.5, 0.5, 0, 0, 0, 0, 0.5, 0.5},
       {},
       {{0, 1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}},
       {0, 0},
       {0, 0, 1, 1, 1, 1, 0, 0, 5, 5, 5, 0},
       {{0, 2, 4}, {1, 3, 5}}},
      {"negative priorities count as 0",
       {0.5, 0.5, 0, 0, 0, 0, 0.5, 0.5},
       {},
       {{0, 1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}},
       {0, 0},
       {-4, -4, 0, 0, 0, 0, -1, -1, 0, 0, 0, 0},
       {{0, 2, 4}, {1, 3, 5}}},
      {"only inequality rows", {0.5, 0.5, 0, 0}, {}, {{0, 1, 2, 3}}, {1}, {}, {}},
  };
  branching_solve::LoadedContext lc(12);
  UM_context* c = lc.ctx;
  if (c->xLoBndsTight == nullptr) ulm_malloc_double(c, &c->xLoBndsTight, 12);
  if (c->xUpBndsTight == nullptr) ulm_malloc_double(c, &c->xUpBndsTight, 12);
  // The cases point the context at a local vector, so its own pointer and count are kept and put
  // back after the loop.
  int32_t* saved_priorities = c->xPriorities;
  const int32_t saved_set = c->modelHdr.xPrioritiesSet;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Covers all 12 variables, including those the case doesn't mention, so no value or bound
    // survives from the previous case.
    for (int i = 0; i < 12; ++i) {
      lc.set(i, 2, i < static_cast<int>(k.x.size()) ? k.x[i] : 0.0, 0, 1);
      c->xLoBndsTight[i] = 0.0;
      c->xUpBndsTight[i] = 1.0;
    }
    // Must follow the loop above, which resets every upper bound to 1.
    for (int i : k.fixed) c->xUpBndsTight[i] = 0.0;
    // A mutable copy, since the case is const and the context holds a plain pointer. It has to
    // stay alive until branching_gub returns.
    std::vector<int32_t> priorities = k.priorities;
    c->xPriorities = priorities.empty() ? nullptr : priorities.data();
    c->modelHdr.xPrioritiesSet = priorities.empty() ? 0 : 12;
    GubRows gub(k.rows, k.inequality);
    EXPECT_EQ(split_of(ulmora::branching_gub(c, &gub.record)), k.expected);
  }
  c->xPriorities = saved_priorities;
  c->modelHdr.xPrioritiesSet = saved_set;
  // A null record, meaning no GUB rows at all, gives no decisions.
  EXPECT_TRUE(ulmora::branching_gub(c, nullptr).empty());
}

// Runs 3 models x 3 branching rules x 2 GUB settings x 2 thread counts, 36 searches in all. Each
// must reach the fixture's optimum, so GUB branching may change the path of the search but not its
// answer.
TEST(GubBranching, SetPartitioningWithAndWithoutIt) {
  for (const models::MipFixture& f :
       {models::set_partitioning(2, 6, 11), models::set_partitioning(3, 8, 5), models::set_partitioning(4, 7, 23)}) {
    for (int rule : {1, 2, 3}) {
      for (int gub : {0, 1}) {
        for (int threads : {1, 4}) {
          SCOPED_TRACE(std::string(f.name) + " rule " + std::to_string(rule) + " gub " + std::to_string(gub) +
                       " threads " + std::to_string(threads));
          branching_solve::expect_optimum(f, branching_solve::solve(f, rule, threads, [gub](UM_context* c) {
            // A failed ASSERT leaves only this lambda, not the test; the failure is still
            // recorded.
            ASSERT_EQ(UM_set_int_param_by_name(c, "mip_gub_branch", gub), 0);
          }));
        }
      }
    }
  }
}

// Solves twice on one context, so the second search starts from whatever the first one left
// behind. The record must be gone after each solve, not merely once the context is freed.
TEST(GubBranching, RecordOfTheSearchIsReleasedWithIt) {
  const models::MipFixture f = models::set_partitioning(3, 8, 5);
  UM_context* ctx = nullptr;
  ASSERT_EQ(UM_new(&ctx), 0);
  ASSERT_EQ(UM_set_int_param_by_name(ctx, "outlev", 0), 0);
  ASSERT_EQ(f.build(ctx), 0);
  ASSERT_EQ(UM_set_int_param_by_name(ctx, "mip_method", 1), 0);
  ASSERT_EQ(UM_set_int_param_by_name(ctx, "mip_cut_strategy", 0), 0);
  ASSERT_EQ(UM_set_int_param_by_name(ctx, "mip_heuristic_strategy", 0), 0);
  ASSERT_EQ(UM_set_int_param_by_name(ctx, "mip_rounding", 0), 0);
  ASSERT_EQ(UM_set_int_param_by_name(ctx, "mip_restart", 0), 0);
  ASSERT_EQ(UM_set_int_param_by_name(ctx, "mip_gub_branch", 1), 0);
  for (int solve = 0; solve < 2; ++solve) {
    SCOPED_TRACE(solve);
    EXPECT_EQ(UM_solve(ctx), 0);
    double objective = 0.0;
    UM_get_obj_value(ctx, &objective);
    // The tolerance is relative to the optimum, so this check needs a fixture whose optimum is
    // positive.
    EXPECT_NEAR(objective, f.optimum, 1e-6 * f.optimum);
    const int n = f.record->md.n, m = f.record->md.m();
    const check::Problem pb = mip_test::problem(f);
    // The reported answer and the stored incumbent are read separately, and each is checked
    // against the model built from the fixture's own record.
    EXPECT_TRUE(check::answerIsOptimal(pb, check::readAnswer(ctx, n, m, false), f.optimum, 1e-6));
    EXPECT_TRUE(check::answerIsOptimal(pb, check::readIncumbent(ctx, n, m), f.optimum, 1e-6));
    EXPECT_EQ(ctx->gubRecord, nullptr);
  }
  EXPECT_EQ(UM_free(&ctx), 0);
}
