// Node subproblems of the classic search built by hand on a loaded model:
// the relaxation with its path bounds and cut rows, the cut pools of a node,
// the fixed-integer feasibility form, the master LP, the feasibility-pump and
// complementarity forms, and the user's node callback.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "core/array_utils.h"
#include "cuts/cut_pool.h"
#include "cuts/lincons_list.h"
#include "eval/eval_layer.h"
#include "minlp/minlp_node.h"
#include "minlp/minlp_node_builders.h"
#include "minlp/minlp_node_pools.h"
#include "minlp/minlp_node_solve.h"
#include "support/model_fixture.h"
#include "support/tolerance.h"
#include "ulmora.h"

namespace {

// A linear row lo <= sum of coefs[k] * x[vars[k]] <= up. vars and coefs run in parallel and must
// have the same length; the tests write -1e20 or 1e20 for a side without a bound.
struct Row {
  std::vector<int> vars;
  std::vector<double> coefs;
  double lo, up;
};

// A model loaded into its arrays, and nodes made on it by hand; the nodes
// are released before the context.
struct NodeModel {
  ModelFixture m;
  std::vector<MinlpNodeType*> nodes;
  // Passed both when a node is allocated and when it is destructed, so it stays fixed for the life
  // of the model.
  int usePools;

  // The checks here are EXPECT rather than ASSERT because a fatal gtest assertion returns from the
  // function, which a constructor does not allow. A failed step is therefore recorded and the
  // set-up goes on.
  NodeModel(const std::vector<int>& types, const std::vector<double>& lo, const std::vector<double>& up,
            const std::vector<Row>& rows, int pools = 1)
      : usePools(pools) {
    const int n = static_cast<int>(types.size());
    EXPECT_EQ(UM_add_vars(m, n, nullptr), 0);
    EXPECT_EQ(UM_set_var_lobnds_all(m, lo.data()), 0);
    EXPECT_EQ(UM_set_var_upbnds_all(m, up.data()), 0);
    EXPECT_EQ(UM_set_var_types_all(m, types.data()), 0);
    for (const Row& r : rows) {
      const int c = m.addCon(r.lo, r.up);
      for (size_t k = 0; k < r.vars.size(); ++k) EXPECT_EQ(UM_add_con_linear_term(m, c, r.vars[k], r.coefs[k]), 0);
    }
    for (int j = 0; j < n; ++j) EXPECT_EQ(UM_add_obj_linear_term(m, j, 1.0), 0);
    // The update comes after all variables, rows and objective terms are added, and before lo(),
    // up() or a node reads the context.
    EXPECT_EQ(UM_update(m), 0);
  }
  ~NodeModel() {
    // The destructor body runs before the members are destroyed, so the context in m still exists
    // here. Going backwards releases a child before its parent, since a parent must exist before
    // node() can be given it.
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) NODEdestruct(&*it, 1, usePools);
  }
  UM_context* ctx() const { return m.ctx; }

  // Makes a root when parent is null, passing -1, and otherwise passes the number of nodes made so
  // far: 1 for the first child, 2 for the grandchild. A new node is linked through the parent's
  // child1, so the tests build single chains and never two children of one node.
  MinlpNodeType* node(MinlpNodeType* parent) {
    MinlpNodeType* nd = NODEconstruct(m.ctx, parent == nullptr ? -1 : static_cast<int>(nodes.size()), 0, nullptr, 0);
    NODEallocateForUse(m.ctx, nd, parent, 0, 0, usePools);
    if (parent != nullptr) NODEsetChild1(nd, parent);
    nodes.push_back(nd);
    return nd;
  }
  // Returns a copy, so the pointer in a call such as f(nm.lo().data()) is valid until that full
  // expression ends. A test that needs the bounds for longer keeps the vector in a variable.
  std::vector<double> lo() const { return std::vector<double>(m.ctx->xLoBnds, m.ctx->xLoBnds + m.ctx->n); }
  std::vector<double> up() const { return std::vector<double>(m.ctx->xUpBnds, m.ctx->xUpBnds + m.ctx->n); }
};

// Adds the one-sided cut sum <= ub. The key is computed from the variables and coefficients alone,
// so two cuts with the same terms but different ub get the same key. The pool hands back the index
// i, which the scope and the linear terms then need, so the hash goes in first.
void addCut(UM_context* ctx, MinlpCutPoolType* pool, std::vector<int> vars, std::vector<double> coefs, double ub,
            int scope) {
  const int len = static_cast<int>(vars.size());
  uint64_t key = 0;
  computeConstrHashKeyVal(ctx, len, vars.data(), coefs.data(), &key);
  int i = -1;
  ASSERT_EQ(poolAddCutOneHash(pool, key, &i), 0);
  poolSetCutScope(pool, i, scope);
  ASSERT_EQ(poolAddCutLinStructOne(pool, len, i, vars.data(), coefs.data(), -DBL_MAX, ub), 0);
}

int count(UM_context* uc, int (*getter)(UM_context*, int*)) {
  int k = -1;
  EXPECT_EQ(getter(uc, &k), 0);
  return k;
}

std::vector<double> varBounds(UM_context* uc, bool lower) {
  // Sized by the subproblem's own count, which can exceed the model's when a form adds slacks or
  // other variables.
  std::vector<double> v(static_cast<size_t>(count(uc, UM_get_number_vars)));
  EXPECT_EQ(lower ? UM_get_var_lobnds_all(uc, v.data()) : UM_get_var_upbnds_all(uc, v.data()), 0);
  return v;
}

std::vector<double> conUpBounds(UM_context* uc) {
  std::vector<double> v(static_cast<size_t>(count(uc, UM_get_number_cons)));
  EXPECT_EQ(UM_get_con_upbnds_all(uc, v.data()), 0);
  return v;
}

// x0 integer in [0, 10], x1 binary, x2 continuous in [-5, 5]; two rows.
NodeModel smallModel(int pools = 1) {
  // The rows are 1 <= x0 + x1 <= 8 and 2 x1 - x2 <= 4. Returning a temporary builds the object
  // directly in the caller's variable under C++17, so the destructor that releases the nodes runs
  // once.
  return NodeModel({1, 2, 0}, {0, 0, -5}, {10, 1, 5},
                   {{{0, 1}, {1.0, 1.0}, 1.0, 8.0}, {{1, 2}, {2.0, -1.0}, -1e20, 4.0}}, pools);
}

}  // namespace

TEST(NodeSubproblems, RelaxationWithoutGubOrCutsHasTheModelRowsAndPathBounds) {
  NodeModel nm = smallModel(0);
  UM_context* ctx = nm.ctx();
  const std::vector<double> lo = nm.lo(), up = nm.up();
  MinlpNodeType* root = nm.node(nullptr);
  MinlpNodeType* child = nm.node(root);
  // The two decisions sit on different levels of the path: x0 in [4, 10] on the child, x2 in [-5,
  // 1] on the grandchild. Only a build that collects the ancestors' decisions as well as the
  // node's own gives both in the grandchild's bounds.
  NODEsetBranchDec1V(child, ctx, 0, 1, lo.data(), up.data(), 4.0, 10.0, nullptr);
  MinlpNodeType* grandchild = nm.node(child);
  NODEsetBranchDec1V(grandchild, ctx, 2, 0, lo.data(), up.data(), -5.0, 1.0, nullptr);
  ASSERT_EQ(NODEinitAppRelaxation(ctx, nullptr, lo.data(), up.data(), grandchild, 0), 1);
  UM_context* uc = NODEgetUConly(grandchild);
  ASSERT_NE(uc, nullptr);
  EXPECT_EQ(count(uc, UM_get_number_vars), 3);
  EXPECT_EQ(count(uc, UM_get_number_cons), 2);
  EXPECT_EQ(varBounds(uc, true), (std::vector<double>{4.0, 0.0, -5.0}));
  EXPECT_EQ(varBounds(uc, false), (std::vector<double>{10.0, 1.0, 1.0}));
  EXPECT_EQ(conUpBounds(uc), (std::vector<double>{8.0, 4.0}));
  // The child solves the continuous relaxation; the types reach it apart.
  std::vector<int> types(3, -1);
  EXPECT_EQ(UM_get_var_types_all(uc, types.data()), 0);
  EXPECT_EQ(types, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ((std::vector<int>(uc->xTypesOrig, uc->xTypesOrig + 3)), (std::vector<int>{1, 2, 0}));
  // Branching on a single variable is carried by the variable bounds, so it adds no row.
  EXPECT_EQ(NODEgetEvalWrapper(grandchild)->numBranchRows, 0);
}

TEST(NodeSubproblems, SingleCoefficientCutsFoldIntoTheBounds) {
  const struct {
    const char* name;
    double coef, ub;
    double lo, up;  // bounds of x2 in the subproblem
  } cases[] = {
      {"2 x <= 6 lowers the upper bound 5 to 3", 2.0, 6.0, -5.0, 3.0},
      {"-x <= -2 raises the lower bound -5 to 2", -1.0, -2.0, 2.0, 5.0},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    NodeModel nm = smallModel();
    UM_context* ctx = nm.ctx();
    MinlpNodeType* root = nm.node(nullptr);
    // The sign of the coefficient decides the side. 2 x2 <= 6 divides to x2 <= 3, while -x2 <= -2
    // flips to x2 >= 2; the other bound keeps the model's value. Both quotients are exact, so the
    // bounds can be compared without a tolerance.
    addCut(ctx, NODEgetGenCutPool(root), {2}, {tc.coef}, tc.ub, ULM_CUT_GLOBAL);
    ASSERT_EQ(NODEinitAppRelaxation(ctx, nullptr, nm.lo().data(), nm.up().data(), root, 1), 1);
    UM_context* uc = NODEgetUConly(root);
    EXPECT_EQ(count(uc, UM_get_number_cons), 2);  // a bound, not a row
    EXPECT_EQ(varBounds(uc, true)[2], tc.lo);
    EXPECT_EQ(varBounds(uc, false)[2], tc.up);
  }
}

TEST(NodeSubproblems, CutFactorLimitsTheCutRowsGlobalCutsFirst) {
  std::vector<Row> rows;
  for (int i = 0; i < 10; ++i) rows.push_back({{0, 2}, {1.0, 1.0 + i}, -1e20, 50.0});
  NodeModel nm({1, 2, 0}, {0, 0, -5}, {10, 1, 5}, rows);
  UM_context* ctx = nm.ctx();
  // With ten model rows the factor 0.5 leaves room for 0.5 * 10 = 5 cut rows.
  ctx->mip_cutfactor = 0.5;
  MinlpNodeType* root = nm.node(nullptr);
  MinlpCutPoolType* pool = NODEgetGenCutPool(root);
  // The upper bounds serve as labels: 101 to 104 mark global cuts, 201 to 204 local ones. The
  // second coefficient changes with k so that the cuts have different terms and none counts as a
  // duplicate.
  for (int k = 0; k < 4; ++k) addCut(ctx, pool, {0, 1}, {1.0, 1.0 + k}, 101.0 + k, ULM_CUT_GLOBAL);
  for (int k = 0; k < 4; ++k) addCut(ctx, pool, {1, 2}, {1.0, 1.0 + k}, 201.0 + k, ULM_CUT_LOCAL);
  MinlpNodeType* child = nm.node(root);
  ASSERT_EQ(NODEinitAppRelaxation(ctx, nullptr, nm.lo().data(), nm.up().data(), child, 1), 1);
  const std::vector<double> ub = conUpBounds(NODEgetUConly(child));
  ASSERT_EQ(ub.size(), 15u);
  // Cut rows follow the ten model rows. The four global cuts take the first places and leave the
  // fifth for one local cut, 201.
  EXPECT_EQ(std::vector<double>(ub.begin() + 10, ub.end()), (std::vector<double>{101, 102, 103, 104, 201}));
  EXPECT_EQ(NODEgetNumPooledCuts(child), 4);  // the local cuts, loaded whole
}

TEST(NodeSubproblems, LoadPoolTakesACutOnceAndNoGlobalCut) {
  NodeModel nm = smallModel();
  UM_context* ctx = nm.ctx();
  MinlpNodeType* root = nm.node(nullptr);
  MinlpNodeType* a = nm.node(root);
  MinlpNodeType* b = nm.node(a);
  addCut(ctx, NODEgetGenCutPool(root), {0, 1}, {1.0, 2.0}, 5.0, ULM_CUT_LOCAL);
  addCut(ctx, NODEgetGenCutPool(root), {0, 2}, {1.0, 1.0}, 7.0, ULM_CUT_GLOBAL);
  // The root's generated pool is used straight after allocation, but this node's pool is set up
  // here before cuts go into it.
  NODEinitGenPool(ctx, a, 10);
  // Repeats the root's local cut exactly. Across the two pools there are three local entries but
  // two different cuts, which is the count expected below.
  addCut(ctx, NODEgetGenCutPool(a), {0, 1}, {1.0, 2.0}, 5.0, ULM_CUT_LOCAL);
  addCut(ctx, NODEgetGenCutPool(a), {1, 2}, {1.0, 3.0}, 6.0, ULM_CUT_LOCAL);
  addCut(ctx, NODEgetGenCutPool(a), {0, 1, 2}, {1.0, 1.0, 1.0}, 9.0, ULM_CUT_GLOBAL);
  MinlpCutPoolType* dest = NODEinitLoadPool(ctx, b, 10);
  NODEloadCutPoolFromAncestorsList(ctx, dest, b, nullptr);
  EXPECT_EQ(poolGetNumCuts(dest), 2);
  EXPECT_EQ(poolGetNumGlobalCuts(dest), 0);
  EXPECT_EQ(poolGetNumLocalCuts(dest), 2);
  const double* ubs = poolGetCutUbs(dest);
  // The order 5, 6 does not show which ancestor is read first: from the root down, or from a
  // upwards, the shared cut precedes the one with bound 6.
  EXPECT_EQ(std::vector<double>(ubs, ubs + 2), (std::vector<double>{5.0, 6.0}));

  // Below the root only the root's generated pool is read.
  MinlpCutPoolType* direct = NODEinitLoadPool(ctx, a, 10);
  NODEloadCutPoolFromAncestorsList(ctx, direct, a, nullptr);
  // The root holds one local cut. Had a's own generated pool been read too, its cut with bound 6
  // would make this 2.
  EXPECT_EQ(poolGetNumCuts(direct), 1);
}

TEST(NodeSubproblems, FeasibilityFormSlacksFollowEachRowsOwnBounds) {
  // y continuous in [0, 1], x integer fixed at 0; one row x + y in [lo, up]
  // that needs a violation of 2 in each case.
  const struct {
    const char* name;
    double lo, up;
    // One slack for each finite side of the row, so equality and ranged rows get two.
    int slacks;
  } cases[] = {
      {"equality: two slacks", 3.0, 3.0, 2},
      {"lower bound: one slack with +1", 3.0, 1e20, 1},
      {"upper bound: one slack with -1", -1e20, -2.0, 1},
      {"ranged: two slacks", 3.0, 5.0, 2},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    NodeModel nm({1, 0}, {0, 0}, {10, 1}, {{{0, 1}, {1.0, 1.0}, tc.lo, tc.up}});
    UM_context* ctx = nm.ctx();
    MinlpNodeType* root = nm.node(nullptr);
    // The entry for the continuous y is not used to fix it. With x at 0, y can rise to 1, so x + y
    // >= 3 is missed by 2; holding y at 0 as well would make the least slack 3.
    const int32_t values[2] = {0, 0};
    ASSERT_EQ(NODEinitFeasFixedInt(ctx, nullptr, nm.lo().data(), nm.up().data(), values, root), 1);
    UM_context* uc = NODEgetUConly(root);
    EXPECT_EQ(count(uc, UM_get_number_vars), 2 + tc.slacks);
    EXPECT_EQ(count(uc, UM_get_number_cons), 1);
    // Holds the two model variables only, although the subproblem has up to four with its slacks.
    double x[2] = {}, obj = 0, absFeas = 0, relFeas = 0, absOpt = 0, relOpt = 0;
    int32_t lpIters = 0;
    float evalTime = 0;
    const int rc = NODEsolveRelaxation(root, x, nullptr, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, &lpIters, &absFeas, &relFeas, &absOpt, &relOpt, &evalTime);
    EXPECT_EQ(rc, 0);
    EXPECT_PRED_FORMAT4(isNear, obj, 2.0, 1e-6, 1e-6);  // the least total slack
    EXPECT_EQ(x[0], 0.0);
    // The slacks take up the violation, so the form itself ends feasible even though the model's
    // row is missed by 2.
    EXPECT_LE(absFeas, 1e-6);
  }
}

TEST(NodeSubproblems, MasterLpNeedsRows) {
  NodeModel nm = smallModel();
  UM_context* ctx = nm.ctx();
  MinlpNodeType* root = nm.node(nullptr);
  MinlpLinConsType* first = MIPLCconstruct(3, 2, ctx);
  MinlpLinConsType* second = MIPLCconstruct(3, 2, ctx);
  // With both lists empty the call returns -600 instead of throwing, and the same node can be
  // built afterwards. A row in one list is enough.
  EXPECT_EQ(NODEinitHQGRelaxation(ctx, first, second, nm.lo().data(), nm.up().data(), root), -600);
  const double lb[1] = {-1e20}, ub[1] = {4.0}, vals[2] = {1.0, 1.0};
  const int32_t rows[2] = {0, 0}, vars[2] = {0, 2};
  MIPLCaddConstraints(1, lb, ub, 2, rows, vars, vals, first);
  EXPECT_EQ(NODEinitHQGRelaxation(ctx, first, second, nm.lo().data(), nm.up().data(), root), 1);
  UM_context* uc = NODEgetUConly(root);
  EXPECT_EQ(count(uc, UM_get_number_vars), 4);  // and the objective variable
  // Only the list's row x0 + x2 <= 4 is present; the model's own rows, with upper bounds 8 and 4,
  // are not copied in.
  EXPECT_EQ(conUpBounds(uc), (std::vector<double>{4.0}));
  EXPECT_EQ(varBounds(uc, true)[3], -DBL_MAX);
  // The test owns both lists and releases them itself, while the node is left to the NodeModel
  // destructor.
  MIPLCdestruct(&first, ctx);
  MIPLCdestruct(&second, ctx);
}

TEST(NodeSubproblems, FeasibilityPumpMeasuresTheDistanceToTheTarget) {
  // x0 integer, x1 and x2 binary, x3 continuous.
  NodeModel nm({1, 2, 2, 0}, {0, 0, 0, 0}, {10, 1, 1, 4}, {{{0, 3}, {1.0, 1.0}, -1e20, 9.0}});
  UM_context* ctx = nm.ctx();
  MinlpNodeType* root = nm.node(nullptr);
  // The target for the continuous x3 differs from its start on purpose: x3 must add nothing to the
  // distance.
  const double start[4] = {2.5, 0.5, 0.5, 1.0}, target[4] = {3.0, 0.0, 1.0, 0.0};
  ASSERT_EQ(NODEinitFeasPump(ctx, nullptr, nm.lo().data(), nm.up().data(), start, target, root), 1);
  UM_context* uc = NODEgetUConly(root);
  EXPECT_EQ(count(uc, UM_get_number_vars), 6);  // two distance variables for x0
  ASSERT_EQ(count(uc, UM_get_number_cons), 2);  // one distance row
  double lo = 0, up = 0;
  EXPECT_EQ(UM_get_con_lobnd(uc, 1, &lo), 0);
  EXPECT_EQ(UM_get_con_upbnd(uc, 1, &up), 0);
  EXPECT_EQ(lo, 3.0);
  EXPECT_EQ(up, 3.0);
  ASSERT_EQ(UM_update(uc), 0);
  // x0 = 2.5 is 0.5 away from its target 3, and the first distance variable carries that 0.5.
  const double x[6] = {2.5, 0.25, 0.5, 1.0, 0.5, 0.0};
  // Filled with 9 so that an entry the callback fails to write, even one that should be 0, shows
  // up in the comparison.
  std::vector<double> grad(6, 9.0);
  ASSERT_EQ(callbackForGA(uc, x, nullptr, nullptr, nullptr, grad.data(), uc->jac, nullptr, nullptr,
                          uc->parentUserData),
            1);
  // A binary with target 0 contributes x, slope 1, and one with target 1 contributes 1 - x, slope
  // -1. The integer x0 has slope 0 because its distance is counted through the two added
  // variables.
  EXPECT_EQ(grad, (std::vector<double>{0.0, 1.0, -1.0, 0.0, 1.0, 1.0}));
  double obj = 0;
  ASSERT_EQ(callbackForFC(uc, 1, x, nullptr, &obj, uc->c, nullptr, nullptr, nullptr, nullptr, uc->parentUserData), 0);
  // x1 gives 0.25, x2 gives 0.5 and the distance variables 0.5 and 0, in total 1.25.
  EXPECT_EQ(obj, 0.25 + (1.0 - 0.5) + 0.5 + 0.0);
}

TEST(NodeSubproblems, ComplementarityPairsOnePerBinary) {
  const struct {
    const char* name;
    std::vector<int> types;
    std::vector<double> up;
    int pairs;
  } cases[] = {
      {"no binaries: the model alone, no pairs", {1, 1, 0}, {5, 5, 1}, 0},
      {"two binaries: two pairs", {2, 1, 2}, {1, 5, 1}, 2},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    NodeModel nm(tc.types, {0, 0, 0}, tc.up, {{{0, 1, 2}, {1.0, 1.0, 1.0}, 1.0, 4.0}});
    UM_context* ctx = nm.ctx();
    MinlpNodeType* root = nm.node(nullptr);
    ASSERT_EQ(NODEinitMPEC(ctx, nullptr, nm.lo().data(), nm.up().data(), root), 1);
    UM_context* uc = NODEgetUConly(root);
    // Each binary brings one variable, one row and one pair; a general integer brings none. Types
    // 2, 1, 2 thus give 5 variables, 3 rows and 2 pairs.
    EXPECT_EQ(count(uc, UM_get_number_vars), 3 + tc.pairs);
    EXPECT_EQ(count(uc, UM_get_number_cons), 1 + tc.pairs);
    EXPECT_EQ(count(uc, UM_get_number_compcons), tc.pairs);
  }
}

TEST(NodeSubproblems, SubproblemWithoutRowsHasNoConstraintArray) {
  NodeModel nm({1, 0}, {0, 0}, {3, 2}, {});
  UM_context* ctx = nm.ctx();
  MinlpNodeType* root = nm.node(nullptr);
  ASSERT_EQ(NODEinitAppRelaxation(ctx, nullptr, nm.lo().data(), nm.up().data(), root, 0), 1);
  double *x = nullptr, *y = nullptr, *c = nullptr;
  ASSERT_NE(NODEgetUC(root, nullptr, &x, &y, &c, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_NE(x, nullptr);
  EXPECT_NE(y, nullptr);
  EXPECT_EQ(c, nullptr);
}

TEST(NodeSubproblems, HandedOverInstanceKeepsItsRowsAndTakesNewBounds) {
  NodeModel nm = smallModel(0);
  UM_context* ctx = nm.ctx();
  MinlpNodeType* root = nm.node(nullptr);
  ASSERT_EQ(NODEinitAppRelaxation(ctx, nullptr, nm.lo().data(), nm.up().data(), root, 0), 1);
  UM_context* uc = NODEgetUConly(root);
  double* x = nullptr;
  NODEgetUC(root, nullptr, &x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  // A root list row that a fresh build would add.
  MinlpLinConsType* list = MIPLCconstruct(3, 2, ctx);
  const double lb[1] = {-1e20}, ub[1] = {9.0}, vals[2] = {1.0, 1.0};
  const int32_t rows[2] = {0, 0}, vars[2] = {0, 2};
  MIPLCaddConstraints(1, lb, ub, 2, rows, vars, vals, list);
  // The mark makes the next build keep the existing instance instead of making a new one, so it
  // must be set before that call.
  NODEsetWarmStarted(root, 1);
  // x0 and x1 are fixed at 3 and 1. The 0 for the continuous x2 is ignored, and x2 keeps [-5, 5].
  const int32_t values[3] = {3, 1, 0};
  EXPECT_EQ(NODEinitAppFixedInt(ctx, list, nm.lo().data(), nm.up().data(), values, root), 1);
  EXPECT_EQ(NODEgetUConly(root), uc);
  double* sameX = nullptr;
  NODEgetUC(root, nullptr, &sameX, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(sameX, x);
  // Still the two model rows; the list's row would have made three.
  EXPECT_EQ(count(uc, UM_get_number_cons), 2);
  EXPECT_EQ(varBounds(uc, true), (std::vector<double>{3.0, 1.0, -5.0}));
  EXPECT_EQ(varBounds(uc, false), (std::vector<double>{3.0, 1.0, 5.0}));
  EXPECT_EQ(uc->warmStart, 2);
  MIPLCdestruct(&list, ctx);
}

namespace {
// The callback's result and call count are shared through these globals, so each case must set
// both before it runs the callback.
int nodeResult = 0;
int nodeCalls = 0;
int recordNode(UM_context*, const double* x, const double*, void*) {
  ++nodeCalls;
  // -99 stands for a missing point. It matches no case, so a null x fails the expected code or
  // text whichever case is running.
  return x != nullptr ? nodeResult : -99;
}
}  // namespace

TEST(NodeCallback, TheUsersResultDecidesWhetherTheSearchGoesOn) {
  const struct {
    const char* name;
    int result, rc;
    const char* text;
  } cases[] = {
      {"a positive result goes on", 1, 0, ""},
      {"-504 stops", -504, -504, "\nEXIT: User routine for node_callback returned -504.\n"},
      {"another negative result fails", -3, -500,
       "\nERROR: User routine for node_callback returned -3.\n       User's node operation apparently failed.\n"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    NodeModel nm = smallModel(0);
    UM_context* ctx = nm.ctx();
    MinlpNodeType* root = nm.node(nullptr);
    EXPECT_EQ(NODEcallback(ctx, root), 0);  // no callback yet
    // The relaxation is built before the callback runs so that the node has a point to hand to it.
    ASSERT_EQ(NODEinitAppRelaxation(ctx, nullptr, nm.lo().data(), nm.up().data(), root, 0), 1);
    ASSERT_EQ(UM_set_mip_node_callback(ctx, recordNode, nullptr), 0);
    nodeResult = tc.result;
    nodeCalls = 0;
    // Drops output from the set-up, because the text is compared whole.
    nm.m.out.text.clear();
    EXPECT_EQ(NODEcallback(ctx, root), tc.rc);
    EXPECT_EQ(nodeCalls, 1);
    EXPECT_EQ(nm.m.out.text, tc.text);
    if (tc.rc != 0) {
      // Checked only for a stop: the code is then both returned and stored in the context, with
      // -504 passed on unchanged and -3 turned into -500.
      EXPECT_EQ(ctx->returnCode, tc.rc);
    }
  }
}
