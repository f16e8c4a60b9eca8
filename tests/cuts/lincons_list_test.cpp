// The linear-constraint list of the classic search: rows appended after
// the model's rows, cut records chained newest first, and the debug dump.
#include "cuts/lincons_list.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <string>
#include <vector>

#include "cuts/cut_test_context.h"

namespace {

// Exercises the list that stores appended rows as triplets and keeps a linked record for each cut.
// recordCut creates the record, appends the row and then sets its hash; later calls copy a
// recorded cut into problem arrays or erase it from them. The tests follow that path from an empty
// list through chaining, growth and row numbering to removal from a loaded problem. ListHolder
// owns the list and needs the context to destroy it, so the context must be declared first and
// outlive it. Copying is disabled because two holders would destroy the same list.
struct ListHolder {
  MinlpLinConsType* list;
  UM_context* ctx;
  ListHolder(int n, int m, UM_context* c) : list(MIPLCconstruct(n, m, c)), ctx(c) {}
  ~ListHolder() { MIPLCdestruct(&list, ctx); }
  ListHolder(const ListHolder&) = delete;
  ListHolder& operator=(const ListHolder&) = delete;
};

// Records a cut of length L and appends its row, as the root separation does.
int recordCut(MinlpLinConsType* list, int family, std::vector<int> vars, std::vector<double> vals, double rhs) {
  const int L = static_cast<int>(vars.size());
  // The record comes first because its id is what ties the hash, set after the row is appended, to
  // this cut.
  const int id = MIPupdateCutsManager(list, family, L);
  // Row indices are relative to the block being added, so a single row uses 0 for every entry.
  std::vector<int32_t> rows(vars.size(), 0);
  const double lb = -DBL_MAX;
  MIPLCaddConstraints(1, &lb, &rhs, L, rows.data(), vars.data(), vals.data(), list);
  MIPsetHashKeyVal(list, id, L, vars.data(), vals.data());
  return id;
}

// Follows the chain from its head. Links are ids rather than pointers, looked up in the list at
// each step, and a negative id ends the walk.
std::vector<int> unappliedChain(MinlpLinConsType* list) {
  std::vector<int> ids;
  for (MinlpCutType* c = MINLPLCgetUnappliedCuts(list); c != nullptr;
       c = MINLPCutIdNext(c) >= 0 ? MINLPLCgetCutFromId(list, MINLPCutIdNext(c)) : nullptr)
    ids.push_back(MINLPCutIdPool(c));
  return ids;
}

}  // namespace

TEST(LinConsList, NewListIsEmpty) {
  CutTestContext t({1, 1}, {0, 0}, {1, 1});
  ListHolder h(2, 3, t.ctx);
  EXPECT_EQ(MIPLCgetM(h.list), 0);
  EXPECT_EQ(MIPLCgetNNZ(h.list), 0);
  EXPECT_EQ(MINLPLCgetNumCuts(h.list), 0);
  EXPECT_EQ(MINLPLCgetUnappliedCuts(h.list), nullptr);
  EXPECT_EQ(MINLPLCgetAppliedCuts(h.list), nullptr);
  // The model's row count is remembered separately: it is 3 here while the list itself holds no
  // rows.
  EXPECT_EQ(MINLPLCgetNumConsOrig(h.list), 3);
  EXPECT_EQ(MINLPLCgetCutCapacity(h.list), 100);
}

TEST(LinConsList, RecordsChainNewestFirst) {
  CutTestContext t({1, 1, 1}, {0, 0, 0}, {5, 5, 5});
  ListHolder h(3, 0, t.ctx);
  const int a = recordCut(h.list, 2, {0, 1}, {1, 1}, 1);
  const int b = recordCut(h.list, 3, {1, 2}, {1, 2}, 2);
  const int c = recordCut(h.list, 2, {0, 2}, {3, 1}, 3);
  EXPECT_EQ(unappliedChain(h.list), (std::vector<int>{c, b, a}));
  EXPECT_EQ(MINLPCutIdNext(MINLPLCgetCutFromId(h.list, a)), -1);
  EXPECT_EQ(MINLPCutGetIdc(MINLPLCgetCutFromId(h.list, c)), 2);
  // The entries of the third cut start at 4, after two cuts of two entries each.
  EXPECT_EQ(MINLPCutGetStrVarId(MINLPLCgetCutFromId(h.list, c)), 4);
  EXPECT_NE(MINLPCutGetHashKey(MINLPLCgetCutFromId(h.list, b)), -1);

  // Appending cut b into a node problem takes it off the unapplied chain.
  std::vector<int32_t> types(1), rowsOf(2), vars(2);
  std::vector<double> lbs(1), ubs(1), values(2);
  // Copies type, bounds and indices to row 0, entry 0 of the target arrays. The coefficients need
  // the separate call that follows.
  MIPLCappendOneCut(h.list, b, 0, 0, types.data(), lbs.data(), ubs.data(), rowsOf.data(), vars.data());
  MIPLCappendCutJacValues(h.list, b, 0, values.data());
  EXPECT_EQ(vars, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(values, (std::vector<double>{1, 2}));
  EXPECT_EQ(ubs[0], 2.0);
  // The cut taken out sits in the middle of the chain, so c must be relinked to a for both to
  // remain reachable.
  EXPECT_EQ(unappliedChain(h.list), (std::vector<int>{c, a}));
  EXPECT_EQ(MINLPLCgetNumAppliedCuts(h.list), 1);
  EXPECT_EQ(MINLPLCgetNumUnAppliedCuts(h.list), 2);
  // An appended cut counts as applied and also as removed from the waiting ones, so both counters
  // rise by one.
  EXPECT_EQ(MINLPLCgetNumRemovedCuts(h.list), 1);
  EXPECT_EQ(MINLPCutToApply(MINLPLCgetCutFromId(h.list, b)), 1);
}

TEST(LinConsList, RecordArrayGrowsBeforeItFills) {
  CutTestContext t({1, 1}, {0, 0}, {5, 5});
  ListHolder h(2, 0, t.ctx);
  int last = -1;
  // The second coefficient changes with k, so the 99 rows differ from each other.
  for (int k = 0; k < 99; ++k) last = recordCut(h.list, 2, {0, 1}, {1.0, 1.0 + k}, k);
  EXPECT_EQ(MINLPLCgetCutCapacity(h.list), 100);
  // The 100th record finds 99 in use and grows the array first.
  const int newest = recordCut(h.list, 2, {0, 1}, {2.0, 1.0}, 0);
  EXPECT_EQ(MINLPLCgetCutCapacity(h.list), 200);
  // Growing may move the record array, so the chain head must lead to the same address as a fresh
  // lookup by id.
  EXPECT_EQ(MINLPLCgetUnappliedCuts(h.list), MINLPLCgetCutFromId(h.list, newest));
  EXPECT_EQ(MINLPCutIdNext(MINLPLCgetUnappliedCuts(h.list)), last);
  EXPECT_EQ(unappliedChain(h.list).size(), 100u);
}

TEST(LinConsList, AppendedEntriesCarryListRows) {
  CutTestContext t({1, 1, 1}, {0, 0, 0}, {5, 5, 5});
  ListHolder h(3, 0, t.ctx);
  const std::vector<double> lo(5, 0.0), up(5, 1.0);
  const std::vector<int32_t> rows5 = {0, 1, 2, 3, 4};
  const std::vector<int32_t> vars5 = {0, 1, 2, 0, 1};
  const std::vector<double> vals5 = {1, 1, 1, 1, 1};
  MIPLCaddConstraints(5, lo.data(), up.data(), 5, rows5.data(), vars5.data(), vals5.data(), h.list);
  ASSERT_EQ(MIPLCgetM(h.list), 5);
  const std::vector<int32_t> rows3 = {0, 0, 0};
  const std::vector<int32_t> vars3 = {0, 1, 2};
  const std::vector<double> vals3 = {2, 3, 4};
  const double lb = 1.0, ub = 2.0;
  MIPLCaddConstraints(1, &lb, &ub, 3, rows3.data(), vars3.data(), vals3.data(), h.list);
  const int32_t* rowsOf = MINLPLCgetJacRows(h.list);
  // The block's row index 0 has been shifted by the five rows already present, giving 5.
  EXPECT_EQ(std::vector<int32_t>(rowsOf + 5, rowsOf + 8), (std::vector<int32_t>{5, 5, 5}));
  std::vector<double> c(6);
  const double x[3] = {1, 2, 3};
  MIPLCevalC(h.list, x, c.data());
  // Row 5 is 2 * 1 + 3 * 2 + 4 * 3 = 20. Row 3 holds the single entry x[0], which gives 1.
  EXPECT_EQ(c[5], 2 + 6 + 12);
  EXPECT_EQ(c[3], 1.0);
}

TEST(LinConsList, DumpWritesUpperOnlyRows) {
  CutTestContext t({1}, {0}, {5});
  // The lower bound below lies at this range in magnitude, and the dump then shows the upper side
  // alone.
  t.ctx->bndrange = 1e20;
  ListHolder h(1, 0, t.ctx);
  const double lb = -1e20, ub = 4.0;
  const int32_t row = 0, var = 0;
  const double val = 1.5;
  MIPLCaddConstraints(1, &lb, &ub, 1, &row, &var, &val, h.list);
  char* buf = nullptr;
  size_t len = 0;
  // The stream allocates and resizes the buffer itself. Pointer and length are dependable after a
  // flush or close, so the text is copied after fclose, and the caller frees the buffer.
  FILE* f = open_memstream(&buf, &len);
  ASSERT_NE(f, nullptr);
  MIPLCdump(f, h.list, "root");
  std::fclose(f);
  const std::string text(buf, len);
  std::free(buf);
  EXPECT_EQ(text,
            "--- BEGIN DUMP of MINLP linear constraints -----------\n"
            "root\n"
            "  Number of variables   = 1\n"
            "  Number of constraints = 1\n"
            "                              c[0] <=   4.0000000000000000e+00\n"
            "  Number of nonzeroes = 1\n"
            "  jac[   0,   0] =   1.5000000000000000e+00\n"
            "---   END DUMP of MINLP linear constraints -----------\n");
}

// Three cuts appended after one model row of a loaded problem; erasing one
// leaves the others in order with their rows renumbered.
TEST(LinConsList, EraseOneCutFromLoadedProblem) {
  struct Case {
    const char* name;
    int erased;                       // 0, 1 or 2: which cut
    std::vector<int32_t> cons, vars;  // entries left
    std::vector<double> vals, up;
    std::vector<int32_t> starts, counts;
  };
  // Every row starts as a model row of 2 entries plus cuts of 2, 3 and 1 entries. Erasing the
  // middle cut drops entries 4 to 6: the last cut moves from row 3 to row 2, its entry from
  // position 7 to 4, and the starts become 0, 2, 4, 5.
  const Case cases[] = {
      {"first", 0, {0, 0, 1, 1, 1, 2}, {0, 1, 0, 1, 2, 2}, {1, 1, 4, 5, 6, 7}, {9, 20, 30},
       {0, 2, 5, 6}, {2, 3, 1}},
      {"middle", 1, {0, 0, 1, 1, 2}, {0, 1, 1, 2, 2}, {1, 1, 2, 3, 7}, {9, 10, 30}, {0, 2, 4, 5},
       {2, 2, 1}},
      {"last", 2, {0, 0, 1, 1, 2, 2, 2}, {0, 1, 1, 2, 0, 1, 2}, {1, 1, 2, 3, 4, 5, 6}, {9, 10, 20},
       {0, 2, 4, 7}, {2, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CutTestContext t({1, 1, 1}, {0, 0, 0}, {5, 5, 5}, {{{0, 1}, {1, 1}, 0, 9}});
    ListHolder h(3, 1, t.ctx);
    // Braced initialisers are evaluated left to right, so the cuts are recorded in the order
    // written. Coefficients 2 to 7 are all different, so a misplaced value shows up.
    const int ids[3] = {recordCut(h.list, 2, {1, 2}, {2, 3}, 10), recordCut(h.list, 2, {0, 1, 2}, {4, 5, 6}, 20),
                        recordCut(h.list, 2, {2}, {7}, 30)};
    // Grow the loaded arrays and append the cuts after the model row.
    UM_context* ctx = t.ctx;
    // One model row plus three cuts gives m = 4, and 2 + 6 entries give nnz = 8. The model row's
    // data must survive the resizing, since it is expected again at the end.
    const int m0 = ctx->m, m = m0 + 3;
    const int64_t e00 = ctx->app_nnzJ, nnz = e00 + MIPLCgetNNZ(h.list);
    ulm_malloc_int(ctx, &ctx->cTypes, m);
    ulm_malloc_double(ctx, &ctx->cLoBnds, m);
    ulm_malloc_double(ctx, &ctx->cUpBnds, m);
    ulm_malloc_int(ctx, &ctx->jacRowCounts, m);
    ulm_malloc_nnzint(ctx, &ctx->jacRowStarts, m + 1);
    ulm_malloc_int(ctx, &ctx->jacIndexCons, nnz);
    ulm_malloc_int(ctx, &ctx->jacIndexVars, nnz);
    ulm_malloc_double(ctx, &ctx->jac, nnz);
    int r = m0;
    int64_t e = e00, firstEntry[3];
    for (int k = 0; k < 3; ++k) {
      // The erase calls need the position where a cut's entries begin in the loaded arrays; here
      // these are 2, 4 and 7.
      firstEntry[k] = e;
      MIPLCappendOneCut(h.list, ids[k], r, e, ctx->cTypes, ctx->cLoBnds, ctx->cUpBnds, ctx->jacIndexCons,
                        ctx->jacIndexVars);
      MIPLCappendCutJacValues(h.list, ids[k], e, ctx->jac);
      const int len = MINLPCutGetNnz(MINLPLCgetCutFromId(h.list, ids[k]));
      ctx->jacRowStarts[r] = e;
      ctx->jacRowCounts[r] = len;
      ++r;
      e += len;
    }
    // The closing start, one past the last row, marks the end of that row's entries.
    ctx->jacRowStarts[m] = nnz;
    ctx->m = m;
    ctx->app_nnzJ = nnz;

    const int row = m0 + c.erased;
    // Values, then indices, then bounds are taken out for the same cut. The checks wait until the
    // third call has finished, when the sizes and all arrays should agree again.
    MIPLCeraseCutJacValues(ctx, h.list, ids[c.erased], firstEntry[c.erased]);
    MIPLCeraseOneCut(ctx, h.list, ids[c.erased], row, firstEntry[c.erased]);
    MIPLCeraseBounds(ctx, h.list, ids[c.erased], row);

    // Both sizes are fatal checks because the ranges compared below are built from them.
    ASSERT_EQ(ctx->m, m - 1);
    ASSERT_EQ(ctx->app_nnzJ, static_cast<int64_t>(c.cons.size()));
    const auto left = static_cast<size_t>(ctx->app_nnzJ);
    EXPECT_EQ(std::vector<int32_t>(ctx->jacIndexCons, ctx->jacIndexCons + left), c.cons);
    EXPECT_EQ(std::vector<int32_t>(ctx->jacIndexVars, ctx->jacIndexVars + left), c.vars);
    EXPECT_EQ(std::vector<double>(ctx->jac, ctx->jac + left), c.vals);
    EXPECT_EQ(std::vector<double>(ctx->cUpBnds, ctx->cUpBnds + ctx->m), c.up);
    EXPECT_EQ(std::vector<double>(ctx->cLoBnds, ctx->cLoBnds + ctx->m), (std::vector<double>{0, -DBL_MAX, -DBL_MAX}));
    EXPECT_EQ(std::vector<int32_t>(ctx->cTypes, ctx->cTypes + ctx->m), (std::vector<int32_t>{1, 1, 1}));
    EXPECT_EQ(std::vector<nnzint>(ctx->jacRowStarts, ctx->jacRowStarts + ctx->m + 1),
              std::vector<nnzint>(c.starts.begin(), c.starts.end()));
    EXPECT_EQ(std::vector<int32_t>(ctx->jacRowCounts, ctx->jacRowCounts + ctx->m), c.counts);
    // Later cuts must have been renumbered downwards, so no kept entry may point past the reduced
    // row count.
    for (size_t k = 0; k < left; ++k) EXPECT_LT(ctx->jacIndexCons[k], ctx->m);
    // The erased block now sits after the kept entries and rows.
    const MinlpCutType* cut = MINLPLCgetCutFromId(h.list, ids[c.erased]);
    // The list still holds the erased cut's coefficients, which serve as the reference for the
    // block moved behind the kept entries.
    const double* cutVals = MINLPLCgetJacValues(h.list) + MINLPCutGetStrCoefId(cut);
    EXPECT_EQ(std::vector<double>(ctx->jac + left, ctx->jac + nnz),
              std::vector<double>(cutVals, cutVals + MINLPCutGetNnz(cut)));
    // The right sides are 10, 20 and 30, so cut k has 10 * (k + 1). The erased one is found in the
    // first slot after the kept rows.
    EXPECT_EQ(ctx->cUpBnds[ctx->m], 10.0 * (c.erased + 1));
  }
}
