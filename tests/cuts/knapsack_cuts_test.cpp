// Knapsack rows: canonical form, root cardinality covers, and lifted covers
// separated at a node.
#include "cuts/knapsack_cuts.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "cut_validity.h"
#include "cuts/cut_separation.h"
#include "cuts/cut_test_context.h"
#include "cuts/separators.h"

namespace {

// Drives knapsack cut separation through its root and node entry points and compares the outcome
// with small examples worked out by hand. The root tests build a constraint list, run
// minlpCallRootCutSeparation and read back the appended rows, the printed summary and the debug
// log. The node tests go through NodeFixture, which owns a context and a pool that
// UM_cuts_callback_knapsack fills at a chosen point. A random test hands the pooled cuts to
// cutcheck, and the closing tests cover the clique and MIR entries. The constant marks an open
// side of a row.
constexpr double B = 1e20;

struct ListRow {
  std::vector<int> vars;
  std::vector<double> coefs;
  double lb, ub;
  // Exact floating-point comparison works here because the expected coefficients are small
  // integers and an open lower side is stored as exactly -DBL_MAX, not as -B.
  bool operator==(const ListRow& o) const {
    return vars == o.vars && coefs == o.coefs && lb == o.lb && ub == o.ub;
  }
};

// Scatters the list's (row, variable, value) triplets into one record per row. Entries need not be
// grouped by row, but their order within a row is kept, and operator== depends on that order.
std::vector<ListRow> listRows(MinlpLinConsType* list) {
  std::vector<ListRow> out(static_cast<size_t>(MIPLCgetM(list)));
  for (int64_t e = 0; e < MIPLCgetNNZ(list); ++e) {
    ListRow& r = out[static_cast<size_t>(MINLPLCgetJacRows(list)[e])];
    r.vars.push_back(MINLPLCgetJacVars(list)[e]);
    r.coefs.push_back(MINLPLCgetJacValues(list)[e]);
  }
  for (size_t r = 0; r < out.size(); ++r) {
    out[r].lb = MINLPLCgetCLoBnds(list)[r];
    out[r].ub = MINLPLCgetCUpBnds(list)[r];
  }
  return out;
}

// Rewinding first lets the log be read from its start right after it was written, and read again
// for a failure message. Lines longer than the buffer arrive in pieces and are joined.
std::string readAll(FILE* f) {
  std::rewind(f);
  std::string s;
  char buf[256];
  while (std::fgets(buf, sizeof buf, f) != nullptr) s += buf;
  return s;
}

// In the first case all three weights sum to 12 > 8, so at most two variables can be 1; 4 + 5 = 9
// > 8 gives x2 + x3 <= 1, while 3 + 4 and 3 + 5 still fit. With 2, 2, 2 and capacity 4, the cover
// x1 + x2 + x3 <= 2 is just the row halved. In the third case 5 > 4 forces x1 = 0, and the
// remaining 2 + 2 fits exactly.
TEST(KnapsackRoot, CoversAndFixingRows) {
  struct Case {
    const char* name;
    std::vector<CutTestRow> rows;
    std::vector<ListRow> want;
    // The first string must equal the whole printed output, the second need only occur somewhere
    // in the debug log.
    std::string line, debugHas;
  };
  const std::vector<Case> cases = {
      {"3x1 + 4x2 + 5x3 <= 8",
       {{{0, 1, 2}, {3, 4, 5}, -B, 8}},
       {{{0, 1, 2}, {1, 1, 1}, -DBL_MAX, 2}, {{1, 2}, {1, 1}, -DBL_MAX, 1}},
       "Ulmora derived 2 knapsack covers after examining 1 constraint\n",
       "  -- Added an extended dependent set cover inequality. NumNnz = 3\n"
       "  -- Added another 1 dependent set covers. NumNnz = 2\n"},
      {"2x1 + 2x2 + 2x3 <= 4: implied by the row",
       {{{0, 1, 2}, {2, 2, 2}, -B, 4}},
       {},
       "Ulmora derived 0 knapsack covers after examining 1 constraint\n",
       "  -- No useful knapsack cuts exist.\n"},
      {"5x1 + 2x2 + 2x3 <= 4: x1 fixed at 0, no cover",
       {{{0, 1, 2}, {5, 2, 2}, -B, 4}},
       {{{0}, {1}, 0, 0}},
       "Ulmora derived 1 knapsack cover after examining 1 constraint\n",
       "  -- No useful knapsack cuts exist.\n"},
      {"x1 + x2 <= -1 ends the pass",
       {{{0, 1}, {1, 1}, -B, -1}, {{0, 1, 2}, {3, 4, 5}, -B, 8}},
       {},
       "WARNING -- constraint 0 may be unsatisfiable, continuing.\n"
       "  Knapsack cut analysis detected infeasibility.\n"
       "Ulmora derived 0 knapsack covers after examining 2 constraints\n",
       "CUTSaddKnapsack is considering 2 candidate constraints.\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CutTestContext t({2, 2, 2}, {0, 0, 0}, {1, 1, 1}, k.rows);
    // Knapsack is enabled after the general switch-off, so the rows and text compared below come
    // from this separator alone.
    allSeparatorsOff(t.ctx);
    t.ctx->mip_knapsack = opt::mip_knapsack::Root;
    MinlpLinConsType* list = MIPLCconstruct(3, t.ctx->m, t.ctx);
    FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    int flag = 0;
    minlpCallRootCutSeparation(3, t.ctx->m, t.ctx, t.ctx->x, list, 1, log, &flag);
    EXPECT_EQ(t.out.text, k.line);
    EXPECT_NE(readAll(log).find(k.debugHas), std::string::npos) << readAll(log);
    // Row order counts too: the cover over all three variables comes before the pair. In the
    // infeasible case the second row, which yields two covers on its own in the first case, must
    // add nothing.
    EXPECT_EQ(listRows(list), k.want);
    // The row fixing x1 at 0 counts as a root cut, even though the debug log for that case reports
    // no useful cuts.
    EXPECT_EQ(t.ctx->cutSeparationData[ULM_SEP_KNAPSACK].rootCuts, static_cast<int>(k.want.size()));
    std::fclose(log);
    MIPLCdestruct(&list, t.ctx);
  }
}

// The debug log's lines for candidates that give nothing: a continuous
// variable bounded only above makes both sides infinite; one binary with a
// bounded continuous variable leaves a single item.
TEST(KnapsackRoot, DebugLinesForCandidatesWithoutCovers) {
  struct Case {
    const char* name;
    double yLo, yUp;
    std::vector<double> coefs;
    const char* debugHas;
  };
  // With y >= 0, the second row implies 2x1 <= 3, which has one binary and so cannot form a cover
  // of two or more items.
  const std::vector<Case> cases = {
      {"x1 + y <= 3, y <= 5", -B, 5, {1, 1}, "  -- Candidate is not a knapsack constraint.\n"},
      {"2x1 + y <= 3, 0 <= y <= 1", 0, 1, {2, 1}, "  -- Candidate ignored, too short.\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CutTestContext t({2, 0}, {0, k.yLo}, {1, k.yUp}, {{{0, 1}, k.coefs, -B, 3}});
    allSeparatorsOff(t.ctx);
    t.ctx->mip_knapsack = opt::mip_knapsack::Root;
    MinlpLinConsType* list = MIPLCconstruct(2, t.ctx->m, t.ctx);
    FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    int flag = 0;
    minlpCallRootCutSeparation(2, t.ctx->m, t.ctx, t.ctx->x, list, 1, log, &flag);
    // The whole log is compared here, so an extra line for either candidate would fail the test.
    EXPECT_EQ(readAll(log), std::string("CUTSaddKnapsack is considering 1 candidate constraints.\n") + k.debugHas);
    EXPECT_EQ(MIPLCgetM(list), 0);
    std::fclose(log);
    MIPLCdestruct(&list, t.ctx);
  }
}

TEST(KnapsackDebugPrints, RowsAndPoints) {
  CutTestContext t({2, 2}, {0, 0}, {1, 1});
  const double coefs[] = {3.0, -4.5};
  const int32_t vars[] = {7, 12}, flags[] = {0, 1};
  // The point is indexed by variable number, not by position in vars, so it needs 13 entries for
  // x[12] to exist. The context has just two variables, which does not limit the indices printed.
  const double x[13] = {0, 0, 0, 0, 0, 0, 0, 0.25, 0, 0, 0, 0, -1.5};
  print_ctr(t.ctx, 2, coefs, vars, -1.0, 8.0);
  const std::string head = "    * nnz = 2\n    * Lower bound =  -1.00000000e+00 <=\n";
  const std::string tail = "    * <= Upper bound =   8.00000000e+00\n";
  EXPECT_EQ(t.out.text, head + "    + (  3.00000000e+00 * x[  7])\n    + ( -4.50000000e+00 * x[ 12])\n" + tail);
  t.out.text.clear();
  print_ctr_flipped(t.ctx, 2, coefs, vars, flags, -1.0, 8.0);
  // The flag is appended to the term and the coefficient is printed as passed: -4.5 stays -4.5
  // with Flipped=1.
  EXPECT_EQ(t.out.text, head + "    + (  3.00000000e+00 * x[  7])  <Flipped=0>\n" +
                            "    + ( -4.50000000e+00 * x[ 12])  <Flipped=1>\n" + tail);
  t.out.text.clear();
  print_point(t.ctx, 2, vars, x);
  EXPECT_EQ(t.out.text, "x[var   7] =  2.500000e-01\nx[var  12] = -1.500000e+00\n");
}

// A lower side is turned into an upper one by negation. -x1 - x2 - x3 >= -1 becomes x1 + x2 + x3
// <= 1 directly. x1 + x2 >= 1 becomes -x1 - x2 <= -1, and replacing each x by 1 - x' gives x1' +
// x2' <= 1, hence both flags are 1.
TEST(KnapsackRoot, CanonicalFormOfLowerSides) {
  CutTestContext t({2, 2, 2}, {0, 0, 0}, {1, 1, 1});
  struct Case {
    const char* name;
    std::vector<double> coefs;
    double lo;
    std::vector<int> flags;
  };
  for (const Case& k : {Case{"-x1 - x2 - x3 >= -1", {-1, -1, -1}, -1, {0, 0, 0}},
                        Case{"x1 + x2 >= 1: both complemented", {1, 1}, 1, {1, 1}}}) {
    SCOPED_TRACE(k.name);
    const int n = static_cast<int>(k.coefs.size());
    // Sized for the longer case; the two-variable case passes n = 2 and uses the first two
    // entries.
    const std::vector<int32_t> vars = {0, 1, 2};
    std::vector<int32_t> ov(3), of(3), kind(3), fw(3);
    std::vector<double> ow(3), cw(3);
    double cap = 0.0;
    int count = 0;
    ASSERT_EQ(makeCanonicalKnapsack(t.ctx, n, vars.data(), k.coefs.data(), t.ctx->xTypes, t.ctx->xLoBnds, k.lo, B,
                                    t.ctx->xUpBnds, &cap, &count, ov.data(), ow.data(), of.data(), kind.data(),
                                    cw.data(), fw.data()),
              1);
    // Fatal on mismatch, because the loop below reads n entries of the output arrays.
    ASSERT_EQ(count, n);
    EXPECT_NEAR(cap, 1.0, 1e-14);
    for (int q = 0; q < n; ++q) {
      EXPECT_EQ(ow[q], 1.0);
      EXPECT_EQ(of[q], k.flags[static_cast<size_t>(q)]);
    }
  }
}

struct NodeFixture {
  CutTestContext main;
  MinlpCutPoolType* pool;
  NodeFixture(int n, const std::vector<CutTestRow>& rows)
      : main(std::vector<int>(static_cast<size_t>(n), 2), std::vector<double>(static_cast<size_t>(n), 0.0),
             std::vector<double>(static_cast<size_t>(n), 1.0), rows) {
    allSeparatorsOff(main.ctx);
    main.ctx->mip_knapsack = opt::mip_knapsack::Tree;
    pool = poolInit(main.ctx, nullptr, ULM_POOL_GENERATED, 1024);
  }
  // poolFree is followed by ulm_free_any on the pool pointer itself. The context is a member, so
  // it is destroyed after this body and is still alive while the pool is released.
  ~NodeFixture() {
    poolFree(pool);
    ulm_free_any(&pool);
  }
  // Expands each sparse pool cut into a dense vector over the context's n variables, with entries
  // ptr[i] up to ptr[i + 1] belonging to cut i. Just the upper side is carried over, so the result
  // reads a * x <= rhs.
  std::vector<cutcheck::Cut> cuts() {
    std::vector<cutcheck::Cut> out;
    const int64_t* ptr = poolGetCutPtrs(pool);
    for (int i = 0; i < poolGetNumCuts(pool); ++i) {
      cutcheck::Cut c{std::vector<double>(static_cast<size_t>(main.ctx->n), 0.0), poolGetCutUb(pool, i)};
      for (int64_t e = ptr[i]; e < ptr[i + 1]; ++e)
        c.a[static_cast<size_t>(poolGetCutVars(pool)[e])] = poolGetCutValues(pool)[e];
      out.push_back(c);
    }
    return out;
  }
};

// The point satisfies the row with equality, 3 + 4 + 5 * 0.2 = 8, but has x1 + x2 + x3 = 2.2 > 2.
// The pair x2 + x3 <= 1 is violated by the same 0.2, yet exactly one cut is expected.
TEST(KnapsackTree, LiftedCoverReachesThePool) {
  NodeFixture f(3, {{{0, 1, 2}, {3, 4, 5}, -B, 8}});
  f.main.setPoint({1, 1, 0.2});
  f.main.ctx->mip_skipfactor = -1;
  EXPECT_EQ(UM_cuts_callback_knapsack(f.main.ctx, f.main.ctx, f.main.ctx->x, nullptr, nullptr, f.pool, nullptr, 1), 0);
  ASSERT_EQ(poolGetNumCuts(f.pool), 1);
  const auto cuts = f.cuts();
  EXPECT_EQ(cuts[0].a, (std::vector<double>{1, 1, 1}));
  EXPECT_EQ(cuts[0].rhs, 2.0);
  EXPECT_EQ(poolGetCutFamily(f.pool, 0), ULM_CUT_KNAPSACK);
  EXPECT_EQ(poolGetCutScope(f.pool, 0), ULM_CUT_LOCAL);
  EXPECT_EQ(f.main.ctx->cutSeparationData[ULM_SEP_KNAPSACK].treeCuts, 1);
}

// Coefficients and point match the previous test, and the point meets the equality as well
// (activity 8). The finite lower side is the one difference, so it must be what keeps the pool
// empty.
TEST(KnapsackTree, EqualityRowsAreNotExamined) {
  NodeFixture f(3, {{{0, 1, 2}, {3, 4, 5}, 8, 8}});
  f.main.setPoint({1, 1, 0.2});
  UM_cuts_callback_knapsack(f.main.ctx, f.main.ctx, f.main.ctx->x, nullptr, nullptr, f.pool, nullptr, 1);
  EXPECT_EQ(poolGetNumCuts(f.pool), 0);
}

TEST(KnapsackTree, RandomRowsGiveValidCutsThatCutOffThePoint) {
  // The fixed seed makes a failing instance number reproducible.
  std::mt19937 gen(4);
  int withCuts = 0;
  for (int inst = 0; inst < 300; ++inst) {
    SCOPED_TRACE(inst);
    const int n = 3 + static_cast<int>(gen() % 5);
    CutTestRow row{{}, {}, -B, 0};
    std::vector<double> x(static_cast<size_t>(n));
    double act = 0.0;
    for (int j = 0; j < n; ++j) {
      // Coefficients run from -5 to 10 with 0 replaced by 7, so every variable appears in the row
      // and negative entries occur as well.
      int a = static_cast<int>(gen() % 16) - 5;
      if (a == 0) a = 7;
      row.vars.push_back(j);
      row.vals.push_back(a);
      // About a third of the entries sit at 0 or 1 and the rest are strictly fractional, mixing
      // fixed and undecided variables as a node solution does.
      x[static_cast<size_t>(j)] = (gen() % 3 == 0) ? static_cast<double>(gen() % 2)
                                                    : std::uniform_real_distribution<double>(0.05, 0.95)(gen);
      act += a * x[static_cast<size_t>(j)];
    }
    // Rounding the activity up keeps the point feasible for the row: 7.3 gives an upper side of 8
    // or 9. A cut that removes the point therefore has to use integrality.
    row.up = std::ceil(act) + static_cast<double>(gen() % 2);
    NodeFixture f(n, {row});
    f.main.setPoint(x);
    UM_cuts_callback_knapsack(f.main.ctx, f.main.ctx, f.main.ctx->x, nullptr, nullptr, f.pool, nullptr, 1);
    const auto cuts = f.cuts();
    if (cuts.empty()) continue;
    ++withCuts;
    cutcheck::IntegerFixture fx;
    fx.lo.assign(static_cast<size_t>(n), 0);
    fx.up.assign(static_cast<size_t>(n), 1);
    cutcheck::LinearRow lr{std::vector<double>(static_cast<size_t>(n), 0.0), -HUGE_VAL, row.up};
    for (int j = 0; j < n; ++j) lr.a[static_cast<size_t>(j)] = row.vals[static_cast<size_t>(j)];
    fx.rows.push_back(lr);
    EXPECT_TRUE(cutcheck::cutsAreValid(fx, cuts, &x));
  }
  // Instances without a cut are skipped above, so this guards against the loop passing without
  // having checked anything.
  EXPECT_GT(withCuts, 10);
}

}  // namespace

namespace {

TEST(CliqueAndMir, RootCountsIntegerRowsAndDerivesNothing) {
  // Rows 0 and 2 are over integer and binary variables; row 1 holds a
  // continuous one.
  CutTestContext t({1, 2, 0}, {0, 0, 0}, {4, 1, 1},
                   {{{0, 1}, {1, 2}, -B, 3}, {{0, 2}, {1, 1}, -B, 1}, {{1}, {1}, -B, 1}});
  allSeparatorsOff(t.ctx);
  t.ctx->mip_clique = opt::mip_clique::Root;
  MinlpLinConsType* list = MIPLCconstruct(3, 3, t.ctx);
  int flag = 0;
  minlpCallRootCutSeparation(3, 3, t.ctx, t.ctx->x, list, 0, nullptr, &flag);
  // The count of 2 leaves out the row containing variable 2, whose type is 0.
  EXPECT_EQ(t.out.text, "Ulmora derived 0 clique cuts after examining 2 constraints\n");
  EXPECT_EQ(MIPLCgetM(list), 0);
  MIPLCdestruct(&list, t.ctx);
}

// A call that runs raises calls and resets skipCounter, while a skipped one raises skipCounter
// alone. With a factor of 32, call 1 runs, calls 2 to 33 are skipped and call 34 runs again.
TEST(CliqueAndMir, TreeEntriesKeepTheirSkipBookkeeping) {
  for (const int record : {ULM_SEP_CLIQUE, ULM_SEP_MIR}) {
    SCOPED_TRACE(record);
    CutTestContext t({2, 2}, {0, 0}, {1, 1}, {{{0, 1}, {1, 1}, -B, 1}});
    t.setPoint({0.5, 0.5});
    t.ctx->mip_skipfactor = -1;
    MinlpConstraintsMatrixType rows;
    initConstraintsMatrixPointers(&rows);
    // The rows are collected once and shared by every call in this iteration; they are released at
    // its end.
    ASSERT_EQ(getConstraintsAndCuts(t.ctx, t.ctx, &rows, nullptr, t.ctx->x, 1), 0);
    MinlpCutPoolType* pool = poolInit(t.ctx, nullptr, ULM_POOL_GENERATED, 1024);
    auto call = [&](int force) {
      return record == ULM_SEP_CLIQUE
                 ? UM_cuts_callback_clique(t.ctx, t.ctx, t.ctx->x, nullptr, nullptr, pool, &rows, force)
                 : UM_cuts_callback_mir(t.ctx, t.ctx, t.ctx->x, nullptr, nullptr, pool, &rows, force);
    };
    // A reference into the context, so the checks below see the counters as each call leaves them.
    MinlpSeparationDataType& rec = t.ctx->cutSeparationData[record];
    EXPECT_EQ(call(0), 0);  // first node: runs
    EXPECT_EQ(rec.calls, 1);
    EXPECT_EQ(rec.skipFactor, 32);
    for (int k = 0; k < 32; ++k) call(0);
    EXPECT_EQ(rec.calls, 1);
    EXPECT_EQ(rec.skipCounter, 32);
    call(0);
    EXPECT_EQ(rec.calls, 2);
    EXPECT_EQ(rec.skipCounter, 0);
    EXPECT_EQ(poolGetNumCuts(pool), 0);
    poolFree(pool);
    ulm_free_any(&pool);
    freeConstraintsMatrixPointers(&rows);
  }
}

}  // namespace
