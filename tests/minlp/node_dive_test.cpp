// The classic search's diving heuristic and the nodes it branches without
// a relaxation: the decision on hand-built nodes, and the dive and the
// unsolved nodes through UM_solve on models with known optima.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "minlp/minlp_branch.h"
#include "minlp/minlp_dive.h"
#include "minlp/minlp_node.h"
#include "minlp/minlp_node_pools.h"
#include "minlp/minlp_record.h"
#include "minlp/minlp_tree.h"
#include "minlp/mip_test_models.h"
#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "support/tolerance.h"

namespace {

constexpr int kMipTerminateId = 2020;  // mip_terminate, whose value 2 has no name

// Variable 0 binary, variable 1 integer in [0, 10] (when n is 2); a root
// whose first child fixes variable 0 to 0.
struct Tree {
  ModelFixture m;
  MinlpTreeType* tree = nullptr;
  std::vector<double> lo, up, relax;
  MinlpType rec{};
  int usePools = 0;  // as the nodes' pools were made
  explicit Tree(int n) : m(n), lo(static_cast<size_t>(n), 0.0), up{1.0, 10.0}, relax(static_cast<size_t>(n), 0.0) {
    up.resize(static_cast<size_t>(n));
    const int types[2] = {2, 1};
    EXPECT_EQ(UM_set_var_types_all(m, types), 0);
    m.ctx->mip_branchrule = opt::mip_branchrule::MostFrac;
    tree = TREEconstruct(m.ctx, opt::mip_selectrule::DepthFirst, 0, nullptr, 0, 0, 0, 0, 0);
    rec.context = m.ctx;
    rec.tree = tree;
    rec.varLoBnds = lo.data();
    rec.varUpBnds = up.data();
    rec.relaxationX = relax.data();
    branchAndCreate1VChildren(&rec, 0, TREEgetRootNode(tree), 0.5);
  }
  ~Tree() { TREEdestruct(tree, usePools); }
  MinlpNodeType* fixedChild() { return NODEgetChild1(TREEgetRootNode(tree)); }
};

TEST(NodeNoRelax, DecidesByTerminationStrategyAndGuide) {
  struct Case {
    const char* name;
    int n;             // 1: the child fixes every integer variable
    int terminate;
    int strategy;
    double guide;
    int expected;
    double guideAfter;
  };
  const Case cases[] = {
      {"optimal search solves every node", 2, 0, 1, 0.0, 0, 0.0},
      {"first-solution search solves every node", 2, 1, 1, 0.0, 0, 0.0},
      {"basic strategy skips an unfixed node", 2, 2, 1, 5.0, 1, 5.0},
      {"advanced below 2", 2, 2, 2, 1.9, 1, 1.9},
      {"advanced at 2", 2, 2, 2, 2.0, 0, 2.0},
      {"extensive below 0.33", 2, 2, 3, 0.3, 1, 0.3},
      {"extensive at 0.5", 2, 2, 3, 0.5, 0, 0.5},
      {"no strategy resets the guide", 2, 2, 0, 0.7, 0, 0.0},
      {"automatic strategy resets the guide", 2, 2, -1, 0.7, 0, 0.0},
      {"every integer fixed on the path: solved, guide kept", 1, 2, 1, 0.7, 0, 0.7},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Tree t(tc.n);
    MinlpNodeType* node = t.fixedChild();
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(NODEisVarFullyBranched(node, 0), 1);
    t.m.ctx->mip_terminate = tc.terminate;
    t.m.ctx->mip_heuristic_strategy = tc.strategy;
    NODEsetGuide(node, tc.guide);
    EXPECT_EQ(NODEnoRelax(t.m.ctx, node), tc.expected);
    EXPECT_EQ(NODEgetGuide(node), tc.guideAfter);
  }
}

TEST(NodeNoRelax, PreparedNodeHasNoInstanceAndAPoolSizedByItsParent) {
  for (const int usePools : {0, 1}) {
    SCOPED_TRACE(usePools);
    Tree t(2);
    t.usePools = usePools;
    MinlpNodeType* node = t.fixedChild();
    EXPECT_EQ(NODEinitNoRelax(t.m.ctx, node, usePools), 0);
    EXPECT_EQ(NODEgetUConly(node), nullptr);
    EXPECT_EQ(node->evalWrapper, nullptr);
    EXPECT_EQ(node->x, nullptr);
    EXPECT_EQ(node->appClbkY, nullptr);
    EXPECT_EQ(NODEgetGenCutPool(node) != nullptr, usePools == 1);
  }
}

void setInt(ModelFixture& m, const char* name, int value) { ASSERT_EQ(UM_set_int_param_by_name(m, name, value), 0); }

void classic(ModelFixture& m) {
  setInt(m, "mip_method", 4);
  setInt(m, "mip_knapsack", 0);
  setInt(m, "mip_gomory", 0);
  setInt(m, "mip_heuristic_feaspump", 0);
  setInt(m, "mip_heuristic_mpec", 0);
}

struct Model {
  const char* name;
  std::function<void(ModelFixture&)> build;
  int n;
  double opt;
  std::function<check::Problem()> problem;  // the same model for the check
};

std::vector<Model> models() {
  return {
      {"integer QP", mipmodels::buildMiqp, 2, mipmodels::kMiqpOpt, [] { return mipmodels::miqpProblem(); }},
      {"quadratic row", mipmodels::buildConvexRow, 2, mipmodels::kConvexRowOpt, mipmodels::convexRowProblem},
      {"four integers", mipmodels::buildFourVar, 4, mipmodels::fourVarOptimum(), mipmodels::fourVarProblem},
  };
}

struct Outcome {
  int rc = 1;
  double obj = 0.0;
  std::vector<double> x;
  check::Answer answer, incumbent;  // UM_get_solution and the incumbent getters
};

Outcome run(ModelFixture& m, int n) {
  Outcome o;
  o.x.assign(static_cast<size_t>(n), 0.0);
  o.rc = UM_solve(m);
  EXPECT_EQ(UM_get_mip_incumbent_obj(m, &o.obj), 0);
  EXPECT_EQ(UM_get_mip_incumbent_x(m, o.x.data()), 0);
  int rows = 0;
  EXPECT_EQ(UM_get_number_cons(m, &rows), 0);
  o.answer = check::readAnswer(m, n, rows, false);
  o.incumbent = check::readIncumbent(m, n, rows);
  return o;
}

// A point of the model never below the optimum, both ways; at the optimum
// when asked.
void expectIntegerFeasible(const Model& md, const Outcome& o, bool optimal = false) {
  const check::Problem pb = md.problem();
  for (const check::Answer* a : {&o.answer, &o.incumbent}) {
    if (optimal) {
      EXPECT_TRUE(check::answerIsOptimal(pb, *a, md.opt, 1e-5));
    } else {
      EXPECT_TRUE(check::answerIsRight(pb, *a));
    }
  }
  EXPECT_GE(o.obj, md.opt - 1e-6);
}

TEST(NodeDive, RootDiveReturnsAnIntegerFeasiblePointAndKeepsTheOptimum) {
  for (const Model& md : models()) {
    SCOPED_TRACE(md.name);
    {
      SCOPED_TRACE("stop at the dive's point");
      ModelFixture m;
      md.build(m);
      classic(m);
      setInt(m, "mip_heuristic_diving", 1);
      setInt(m, "mip_terminate", 1);
      const Outcome o = run(m, md.n);
      EXPECT_EQ(o.rc, -404);
      EXPECT_NE(m.out.text.find("Ulmora running diving heuristic\n"), std::string::npos) << m.out.text;
      expectIntegerFeasible(md, o);
    }
    {
      SCOPED_TRACE("search on to the optimum");
      ModelFixture m;
      md.build(m);
      classic(m);
      setInt(m, "mip_heuristic_diving", 1);
      const Outcome o = run(m, md.n);
      EXPECT_EQ(o.rc, 0);
      EXPECT_PRED_FORMAT4(isNear, o.obj, md.opt, 1e-6, 1e-5);
      expectIntegerFeasible(md, o, true);
    }
  }
}

TEST(NodeDive, UnsolvedNodesStillLeadToIntegerFeasiblePoints) {
  // mip_terminate 2 with the basic strategy branches every node that has an
  // unfixed integer variable without solving it, and stops at twice the
  // node count of the first integral relaxation.
  for (const Model& md : models()) {
    SCOPED_TRACE(md.name);
    ModelFixture m;
    md.build(m);
    classic(m);
    setInt(m, "mip_heuristic_strategy", 1);
    ASSERT_EQ(UM_set_int_param(m, kMipTerminateId, 2), 0);
    const Outcome o = run(m, md.n);
    EXPECT_EQ(o.rc, -406);
    expectIntegerFeasible(md, o);
  }
}

TEST(NodeDive, AllocationFailureInsideTheDiveEndsTheWholeSolve) {
  // The root dive is the first thing after the root relaxation and the
  // search stops at its point, so every failing allocation from the start
  // on lands in the set-up, the root, or the dive's own solve.
  int failures = 0, inDive = 0;
  int rc = 1;
  for (int k = 1; rc != -404; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    ASSERT_LT(k, 50000) << "the sweep does not end";
    ModelFixture m;
    mipmodels::buildMiqp(m);
    classic(m);
    setInt(m, "mip_heuristic_diving", 1);
    setInt(m, "mip_terminate", 1);
    ulm_test_fail_allocation(m.ctx, k);
    rc = UM_solve(m);
    ulm_test_fail_allocation(m.ctx, 0);
    if (rc == -404) break;
    ++failures;
    if (m.out.text.find("Ulmora running diving heuristic") != std::string::npos) ++inDive;
    ASSERT_EQ(rc, UM_RC_OUT_OF_MEMORY);
    EXPECT_EQ(m.ctx->solving, 0);
    EXPECT_EQ(m.ctx->minlpRecord, nullptr);
  }
  EXPECT_GT(failures, 20);
  EXPECT_GT(inDive, 0);  // some failures hit the dive's copy of the node and its guide
}

}  // namespace
