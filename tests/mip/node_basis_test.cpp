// A node LP of the tree search starts from the final basis of the LP solved
// before it on its branch (its father's, or its own last cut round's), with
// rows matched by where they come from: a cut keeps its status wherever it
// sits in the new LP, a cut the new LP lacks is passed over and a new cut
// starts with its slack basic. From that start the node LP still reaches
// its own optimum.
#include "mip/node_basis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "api/child_context.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace {

constexpr int kBasic = 3;

// min -x0 - 2 x1 - x2 s.t. x0 + x1 + x2 <= 4, x0 + 3 x1 <= 6, 2 x1 + x2 <= 5,
// 0 <= x <= 3: optimum -5.75 at (0.75, 1.75, 1.5). Cuts: A x0 + x1 <= 3
// (slack there), B x1 + x2 <= 3.25 (tight there), C x0 + x2 <= 10 (slack).
// Branched on x1 either way the optimum is -5, at (3, 1, 0) and (0, 2, 1),
// with A, B and C satisfied (rows of the model bound the objective by
// -4 - x1 and x1 <= 2).
const std::vector<double> kCost = {-1, -2, -1};
const std::vector<check::Entry> kModelRows = {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {1, 0, 1},
                                              {1, 1, 3}, {2, 1, 2}, {2, 2, 1}};
const std::vector<double> kModelUp = {4, 6, 5};

struct CutRow {
  std::vector<double> coef;  // on x0, x1, x2
  double up;
};
const CutRow kA = {{1, 1, 0}, 3.0};
const CutRow kB = {{0, 1, 1}, 3.25};
const CutRow kC = {{1, 0, 1}, 10.0};

struct Context {
  UM_context* ctx = nullptr;
  Context() = default;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  ~Context() { UM_free(&ctx); }
};

void buildModel(UM_context* ctx) {
  UM_set_int_param_by_name(ctx, "outlev", 0);
  int idx[3];
  ASSERT_EQ(UM_add_vars(ctx, 3, idx), 0);
  for (int j = 0; j < 3; ++j) {
    UM_set_var_lobnd(ctx, j, 0.0);
    UM_set_var_upbnd(ctx, j, 3.0);
    UM_add_obj_linear_term(ctx, j, kCost[j]);
  }
  for (int r = 0; r < 3; ++r) {
    int row = -1;
    ASSERT_EQ(UM_add_con(ctx, &row), 0);
    UM_set_con_upbnd(ctx, row, kModelUp[r]);
  }
  for (const check::Entry& e : kModelRows) UM_add_con_linear_term(ctx, e.row, e.var, e.val);
  UM_set_int_param_by_name(ctx, "algorithm", 3);
}

void addCut(UM_context* ctx, const CutRow& cut) {
  int row = -1;
  ASSERT_EQ(UM_add_con(ctx, &row), 0);
  for (int j = 0; j < 3; ++j)
    if (cut.coef[j] != 0.0) UM_add_con_linear_term(ctx, row, j, cut.coef[j]);
  UM_set_con_upbnd(ctx, row, cut.up);
}

// A warm copy of the solved root, as the tree search builds its node LPs.
void nodeCopy(UM_context* root, Context& node) {
  node.ctx = um_new_puts_subproblem(root, nullptr, nullptr, nullptr, 1);
  ASSERT_NE(node.ctx, nullptr);
  ASSERT_EQ(um_copy_problem(root, node.ctx, 1, 0), 0);
  UM_set_int_param_by_name(node.ctx, "outlev", 0);
  UM_set_int_param_by_name(node.ctx, "algorithm", 3);
  node.ctx->warmStart = 2;
}

ulmora::RowOrigins originsOf(const UM_context* root, const std::vector<const CutRow*>& cuts) {
  ulmora::RowOrigins origins;
  ulmora::append_rows(origins, root, 0, root->m);
  for (const CutRow* cut : cuts) ulmora::append_rows(origins, cut, 0, 1);
  return origins;
}

check::Problem problem(const std::vector<const CutRow*>& cuts, std::vector<double> xlo, std::vector<double> xup) {
  std::vector<check::Entry> rows = kModelRows;
  std::vector<double> up = kModelUp;
  for (const CutRow* cut : cuts) {
    const int row = static_cast<int>(up.size());
    for (int j = 0; j < 3; ++j)
      if (cut->coef[j] != 0.0) rows.push_back({row, j, cut->coef[j]});
    up.push_back(cut->up);
  }
  const std::vector<double> lo(up.size(), -INFINITY);
  return check::fromTerms(3, std::move(xlo), std::move(xup), lo, up, 0.0, kCost, {}, rows, {});
}

}  // namespace

TEST(NodeBasis, ChildStartsFromItsFathersBasisAndReachesItsOptimum) {
  Context root;
  ASSERT_EQ(UM_new(&root.ctx), 0);
  buildModel(root.ctx);
  ASSERT_EQ(UM_solve(root.ctx), 0);

  // The father: the root with cuts A and B, solved from the root's basis.
  const std::vector<const CutRow*> fatherCuts = {&kA, &kB};
  Context father;
  nodeCopy(root.ctx, father);
  for (const CutRow* cut : fatherCuts) addCut(father.ctx, *cut);
  ASSERT_EQ(UM_solve(father.ctx), 0);
  ASSERT_TRUE(check::answerIsOptimal(problem(fatherCuts, {0, 0, 0}, {3, 3, 3}), check::readAnswer(father.ctx, 3, 5),
                                     -5.75, 1e-8));
  const std::shared_ptr<const ulmora::NodeBasis> basis = ulmora::capture_basis(father.ctx,
                                                                               originsOf(root.ctx, fatherCuts));
  ASSERT_NE(basis, nullptr);

  struct Case {
    std::string name;
    std::vector<const CutRow*> cuts;  // the child's cuts, in its order
    double lo, up;                    // the child's bounds of x1
  };
  const std::vector<Case> cases = {
      {"same cuts, down branch", {&kA, &kB}, 0.0, 1.0},
      {"same cuts, up branch", {&kA, &kB}, 2.0, 3.0},
      {"cuts swapped", {&kB, &kA}, 0.0, 1.0},
      {"one cut dropped, one new", {&kB, &kC}, 2.0, 3.0},
      {"every cut new", {&kC}, 0.0, 1.0},
      // The tight cut missing: more basic items than rows.
      {"tight cut dropped", {&kA}, 2.0, 3.0},
      {"tight cut dropped, one new", {&kC, &kA}, 0.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Context child;
    nodeCopy(root.ctx, child);
    for (const CutRow* cut : c.cuts) addCut(child.ctx, *cut);
    UM_set_var_lobnd(child.ctx, 1, c.lo);
    UM_set_var_upbnd(child.ctx, 1, c.up);
    ASSERT_TRUE(ulmora::apply_basis(*basis, originsOf(root.ctx, c.cuts), child.ctx));
    for (int j = 0; j < 3; ++j) EXPECT_EQ(child.ctx->xStatus[j], father.ctx->xStatus[j]) << "variable " << j;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(child.ctx->cStatus[i], father.ctx->cStatus[i]) << "model row " << i;
    for (size_t k = 0; k < c.cuts.size(); ++k) {
      const int row = 3 + static_cast<int>(k);
      int expected = kBasic;
      for (size_t f = 0; f < fatherCuts.size(); ++f)
        if (fatherCuts[f] == c.cuts[k]) expected = father.ctx->cStatus[3 + f];
      EXPECT_EQ(child.ctx->cStatus[row], expected) << "cut row " << row;
    }
    ASSERT_EQ(UM_solve(child.ctx), 0);
    const int m = 3 + static_cast<int>(c.cuts.size());
    std::vector<double> lo = {0, 0, 0}, up = {3, 3, 3};
    lo[1] = c.lo;
    up[1] = c.up;
    // The up branch's presolve fixes every variable, and such a copy then
    // returns wrong multipliers from any start: there the point only.
    const bool duals = c.lo == 0.0;
    EXPECT_TRUE(check::answerIsOptimal(problem(c.cuts, lo, up), check::readAnswer(child.ctx, 3, m, duals), -5.0, 1e-8));
  }
}

TEST(NodeBasis, NoBasisWithoutStatusesOrWithOtherRows) {
  Context root;
  ASSERT_EQ(UM_new(&root.ctx), 0);
  buildModel(root.ctx);
  // Not solved: no LP wrote statuses.
  EXPECT_EQ(ulmora::capture_basis(root.ctx, originsOf(root.ctx, {})), nullptr);
  ASSERT_EQ(UM_solve(root.ctx), 0);
  // Origins that describe another number of rows than the context has.
  EXPECT_EQ(ulmora::capture_basis(root.ctx, originsOf(root.ctx, {&kA})), nullptr);
  const auto basis = ulmora::capture_basis(root.ctx, originsOf(root.ctx, {}));
  ASSERT_NE(basis, nullptr);
  Context child;
  nodeCopy(root.ctx, child);
  addCut(child.ctx, kA);
  EXPECT_FALSE(ulmora::apply_basis(*basis, originsOf(root.ctx, {}), child.ctx));
  EXPECT_EQ(child.ctx->cStatus[3], kBasic);
}
