// Node records on their own: bounds along the path, GUB implications of a
// branching decision, bound propagation and release for reuse.
#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "minlp/minlp_gub.h"
#include "minlp/minlp_node.h"
#include "support/model_fixture.h"

namespace {

// Nodes on one context, destroyed with the fixture (without pools).
struct Tree {
  ModelFixture m;
  std::vector<MinlpNodeType*> nodes;
  // The constructor index is one less than the node's position, so the first node gets -1 and the
  // second 0. The parent is given to the node, but its child slots are left to the tests, which
  // call NODEsetChild1 to NODEsetChild3 where propagation or release needs the link.
  MinlpNodeType* add(MinlpNodeType* parent, int objGoal = 0) {
    MinlpNodeType* node = NODEconstruct(m.ctx, static_cast<int>(nodes.size()) - 1, 0, nullptr, 0);
    NODEallocateForUse(m.ctx, node, parent, objGoal, 0, 0);
    nodes.push_back(node);
    return node;
  }
  ~Tree() {
    // This body runs before the members are destroyed, so the context in m still exists while the
    // nodes are destructed.
    for (MinlpNodeType*& node : nodes) NODEdestruct(&node, 0, 0);
  }
};

// One GUB over variables 0..size-1, built by hand.
struct OneGub {
  // The braces matter: size{n} is one entry holding n, and start{0, n} is the two offsets that
  // enclose the only row. Parentheses on size would give n zeros instead.
  std::vector<int32_t> isInequality, conNumber, size, order{0}, start, vars;
  MinlpGubType gub{};
  OneGub(int n, bool equality) : isInequality{equality ? 0 : 1}, conNumber{0}, size{n}, start{0, n} {
    for (int j = 0; j < n; ++j) vars.push_back(j);
    // Pointers are taken only after vars is filled, because push_back may move its storage. The
    // gub points into this object's own vectors, so it must not outlive them, and a copied OneGub
    // would still point at the original's arrays.
    gub = MinlpGubType{1, isInequality.data(), conNumber.data(), size.data(), order.data(), start.data(), vars.data()};
  }
};

// Bounds of four binary variables, shared by the GUB tests.
const double kLo[4] = {0, 0, 0, 0}, kUp[4] = {1, 1, 1, 1};

// Pairs of variable index and value in stored order, so comparisons with an expected list also
// check the order of the fixings.
std::vector<std::pair<int, double>> fixings(const MinlpNodeType* node) {
  std::vector<std::pair<int, double>> out;
  for (int k = 0; k < node->numFixedVars; ++k) out.emplace_back(node->fixedVarIndex[k], node->fixedVarValue[k]);
  return out;
}

TEST(MinlpNode, AddedBoundsCountOnlyUnderADecision) {
  Tree t;
  MinlpNodeType* root = t.add(nullptr);
  MinlpNodeType* node = t.add(root);
  const double lo[2] = {0, -5}, up[2] = {10, 10};
  // Both bounds are stored at once, but until the node has a decision the path queries still
  // return the original 10 and -5, and the query for this node alone returns DBL_MAX, meaning no
  // bound here.
  NODEaddVarBound(node, t.m.ctx, 0, NODE_BOUND_UPPER, 3.0);
  NODEaddVarBound(node, t.m.ctx, 1, NODE_BOUND_LOWER, -2.0);
  EXPECT_EQ(NODEgetVarUpBnd(node, up, 0), 10.0);
  EXPECT_EQ(NODEgetVarLoBnd(node, lo, 1), -5.0);
  EXPECT_EQ(getVarUpBndHere(node, 0), DBL_MAX);
  // Setting the decision is what makes the two stored bounds count. Variable 0 was given only an
  // upper bound, so its lower bound stays at the original 0.
  NODEsetBranchDecSB(node);
  EXPECT_EQ(NODEgetVarUpBnd(node, up, 0), 3.0);
  EXPECT_EQ(NODEgetVarLoBnd(node, lo, 1), -2.0);
  EXPECT_EQ(NODEgetVarLoBnd(node, lo, 0), 0.0);
  // A deeper one-variable decision tightens the path further; a looser one does not.
  MinlpNodeType* child = t.add(node);
  // The result is the intersection along the path: the decision says [1, 5], the parent already
  // has an upper bound of 3, so x0 lies in [1, 3]. That range is still open, hence not fully
  // branched.
  NODEsetBranchDec1V(child, t.m.ctx, 0, 1, lo, up, 1.0, 5.0, nullptr);
  EXPECT_EQ(NODEgetVarLoBnd(child, lo, 0), 1.0);
  EXPECT_EQ(NODEgetVarUpBnd(child, up, 0), 3.0);
  EXPECT_EQ(NODEisVarFullyBranched(child, 0), 0);
  EXPECT_EQ(NODEgetBranchDec1V(child), 0);
  // Only a one-variable decision reports a variable; the parent's decision is of another kind, so
  // the queries answer -1 and -DBL_MAX.
  EXPECT_EQ(NODEgetBranchDec1V(node), -1);
  EXPECT_EQ(NODEgetBranchLoBnd1V(node), -DBL_MAX);
  // Nine added bounds grow the arrays past their first eight entries.
  for (int k = 0; k < 9; ++k) NODEaddVarBound(child, t.m.ctx, 1, NODE_BOUND_UPPER, 9.0 - k);
  // The capacity doubles from 8 to 16. The added upper bounds run 9, 8, ..., 1, and the tightest
  // of them, the last, is the one in force.
  EXPECT_EQ(child->capVarBnds, 16);
  EXPECT_EQ(NODEgetVarUpBnd(child, up, 1), 1.0);
}

TEST(MinlpNode, FixingToOneClearsTheRestOfItsGub) {
  Tree t;
  OneGub g(4, true);
  MinlpNodeType* root = t.add(nullptr);
  MinlpNodeType* a = t.add(root);
  NODEsetBranchDec1V(a, t.m.ctx, 3, 0, kLo, kUp, 0.0, 0.0, &g.gub);  // three candidates left: no fixing
  EXPECT_TRUE(fixings(a).empty());
  MinlpNodeType* b = t.add(a);
  // With x0 at one the row's sum is used up, so x1 and x2 go to zero. x3 is not listed because the
  // decision in a already holds it at zero.
  NODEsetBranchDec1V(b, t.m.ctx, 0, 1, kLo, kUp, 1.0, 1.0, &g.gub);
  EXPECT_EQ(fixings(b), (std::vector<std::pair<int, double>>{{1, 0.0}, {2, 0.0}}));
  EXPECT_EQ(NODEgetVarUpBnd(b, kUp, 2), 0.0);
  EXPECT_EQ(NODEisVarFullyBranched(b, 1), 1);

  // The same decision as in b, on a sibling, must yield no fixings once implications are switched
  // off.
  t.m.ctx->mip_implications = 0;
  MinlpNodeType* c = t.add(a);
  NODEsetBranchDec1V(c, t.m.ctx, 0, 1, kLo, kUp, 1.0, 1.0, &g.gub);
  EXPECT_TRUE(fixings(c).empty());
}

TEST(MinlpNode, FixingToZeroLeavesTheLastCandidateTheWholeSum) {
  Tree t;
  MinlpNodeType* root = t.add(nullptr);
  MinlpNodeType* a = t.add(root);
  MinlpNodeType* b = t.add(a);
  const struct {
    const char* name;
    bool equality;
    std::vector<std::pair<int, double>> expected;
  } cases[] = {
      {"equality row", true, {{1, 1.0}}},
      {"inequality row", false, {}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    OneGub g(4, tc.equality);
    // Nodes a and b are given their decisions again in each pass, now with this pass's row. Only c
    // is new, so its list starts empty.
    NODEsetBranchDec1V(a, t.m.ctx, 3, 0, kLo, kUp, 0.0, 0.0, &g.gub);
    NODEsetBranchDec1V(b, t.m.ctx, 2, 0, kLo, kUp, 0.0, 0.0, &g.gub);  // two candidates: nothing
    EXPECT_TRUE(fixings(b).empty());
    MinlpNodeType* c = t.add(b);
    // x3, x2 and x0 are now zero, which leaves x1. An equality row needs a sum of one, so x1 must
    // be 1; an inequality row also allows a sum of zero, so nothing follows.
    NODEsetBranchDec1V(c, t.m.ctx, 0, 0, kLo, kUp, 0.0, 0.0, &g.gub);
    EXPECT_EQ(fixings(c), tc.expected);
  }
  // Upper bound below 1 on the path: the candidate cannot take the sum.
  OneGub g(4, true);
  // a and b still hold x3 and x2 at zero from the last pass, so x1 is again the only candidate,
  // this time with an upper bound of 0.5.
  const double up[4] = {1, 0.5, 1, 1};
  MinlpNodeType* c = t.add(b);
  NODEsetBranchDec1V(c, t.m.ctx, 0, 0, kLo, up, 0.0, 0.0, &g.gub);
  EXPECT_TRUE(fixings(c).empty());
}

TEST(MinlpNode, GubDecisionSetsDecideMembership) {
  Tree t;
  OneGub g(4, true);
  MinlpNodeType* root = t.add(nullptr);
  MinlpNodeType* a = t.add(root);
  const int zero[2] = {0, 1}, one[2] = {2, 3};
  NODEsetBranchDecGub(a, t.m.ctx, 0, 0, 2, zero, 2, one);
  MinlpNodeType* b = t.add(a);
  // b has no decision yet, so the answer comes from its parent: 0 for the zero set, 1 for the one
  // set, and -1 for GUB 1, on which nothing on the path has branched.
  EXPECT_EQ(NODEgetVarsGubSetMembership(b, 0, 1), 0);
  EXPECT_EQ(NODEgetVarsGubSetMembership(b, 0, 3), 1);
  EXPECT_EQ(NODEgetVarsGubSetMembership(b, 1, 3), -1);
  // Fixing 2 to one: 3 goes to zero, the zero set is left alone.
  NODEsetBranchDec1V(b, t.m.ctx, 2, 1, kLo, kUp, 1.0, 1.0, &g.gub);
  EXPECT_EQ(fixings(b), (std::vector<std::pair<int, double>>{{3, 0.0}}));
  // Fixing 2 to zero: 3 is the one-set's last candidate.
  MinlpNodeType* c = t.add(a);
  NODEsetBranchDec1V(c, t.m.ctx, 2, 0, kLo, kUp, 0.0, 0.0, &g.gub);
  // x0 and x1 are excluded by the zero set in a, not by fixings of their own, and the equality row
  // then forces x3 to one.
  EXPECT_EQ(fixings(c), (std::vector<std::pair<int, double>>{{3, 1.0}}));
}

TEST(MinlpNode, BoundRisesOnlyWhenNoChildIsOpen) {
  const struct {
    const char* name;
    int goal;
    // DBL_MAX in b2 means that the second child exists but is given no bound.
    double parentBound, b1, b2;
    bool third;       // a third child exists
    bool thirdOpen;   // it has no bound yet
    double b3;
    // Expected return value: 1 exactly in the cases where the root's bound changes.
    int rc;
    double after;
  } cases[] = {
      {"minimise, sibling open", 0, 1.0, 3.0, DBL_MAX, false, false, 0, 0, 1.0},
      {"minimise, both bounded", 0, 1.0, 3.0, 2.0, false, false, 0, 1, 2.0},
      {"maximise, both bounded", 1, 9.0, 7.0, 8.0, false, false, 0, 1, 8.0},
      {"minimise, third child open", 0, 1.0, 3.0, 4.0, true, true, 0, 0, 1.0},
      {"minimise, third child bounded", 0, 1.0, 3.0, 4.0, true, false, 2.5, 1, 2.5},
      {"maximise, third child open", 1, 9.0, 7.0, 8.0, true, true, 0, 0, 9.0},
      {"minimise, children worse than the parent", 0, 5.0, 3.0, 4.0, false, false, 0, 0, 5.0},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Tree t;
    MinlpNodeType* root = t.add(nullptr, tc.goal);
    NODEsetRelaxationBound(root, tc.parentBound);
    MinlpNodeType* c1 = t.add(root, tc.goal);
    MinlpNodeType* c2 = t.add(root, tc.goal);
    NODEsetChild1(c1, root);
    NODEsetChild2(c2, root);
    NODEsetRelaxationBound(c1, tc.b1);
    if (tc.b2 != DBL_MAX) NODEsetRelaxationBound(c2, tc.b2);
    if (tc.third) {
      MinlpNodeType* c3 = t.add(root, tc.goal);
      NODEsetChild3(c3, root);
      if (!tc.thirdOpen) NODEsetRelaxationBound(c3, tc.b3);
    }
    // The parent takes the weakest child bound, the smallest when minimising and the largest when
    // maximising, and only if that tightens its own. For example 3, 4 and 2.5 lift a root at 1 to
    // 2.5, while 3 and 4 leave a root at 5 alone.
    EXPECT_EQ(NODEpropagateBoundUpTheTree(nullptr, c1), tc.rc);
    EXPECT_EQ(NODEgetRelaxationBound(root), tc.after);
  }
}

TEST(MinlpNode, FinishedChildrenPassTheirBoundsUp) {
  Tree t;
  MinlpNodeType* root = t.add(nullptr);
  NODEsetRelaxationBound(root, 1.0);
  MinlpNodeType* a = t.add(root);
  NODEsetChild1(a, root);
  NODEsetRelaxationBound(a, 2.0);
  MinlpNodeType* a1 = t.add(a);
  MinlpNodeType* a2 = t.add(a);
  NODEsetChild1(a1, a);
  NODEsetChild2(a2, a);
  NODEsetRelaxationBound(a1, 4.0);
  NODEsetRelaxationBoundImpossible(a2);
  NODEsetTreeStatus(NODE_STATUS_INFEASIBLE, a2, 0);
  // A final status unlinks the child, and the parent keeps its status and bound in childStatus and
  // childBound. Propagation can therefore still count a2 after its record is released: the smaller
  // of 4 and DBL_MAX gives a the bound 4.
  EXPECT_EQ(a->child2, nullptr);
  EXPECT_EQ(a->childStatus[1], NODE_STATUS_INFEASIBLE);
  EXPECT_EQ(a->childBound[1], DBL_MAX);
  // a rises to 4; the root's second child was never made, so it stays open.
  EXPECT_EQ(NODEpropagateBoundUpTheTree(nullptr, a1), 0);
  EXPECT_EQ(NODEgetRelaxationBound(a), 4.0);
  EXPECT_EQ(NODEgetRelaxationBound(root), 1.0);
  // The root's two children both infeasible: the root keeps its bound.
  MinlpNodeType* b = t.add(root);
  NODEsetChild2(b, root);
  NODEsetRelaxationBoundImpossible(b);
  NODEsetTreeStatus(NODE_STATUS_INFEASIBLE, b, 0);
  NODEsetRelaxationBoundImpossible(a);
  NODEsetTreeStatus(NODE_STATUS_INFEASIBLE, a, 0);
  // Both linked children are gone by now, so a spare node that is never linked serves as the
  // starting point below the root.
  EXPECT_EQ(NODEpropagateBoundUpTheTree(nullptr, t.add(root)), 0);
  EXPECT_EQ(NODEgetRelaxationBound(root), 1.0);
}

TEST(MinlpNode, ReleaseKeepsConstructionDataAndInstance) {
  Tree t;
  MinlpNodeType* root = t.add(nullptr);
  MinlpNodeType* node = t.add(root);
  NODEsetChild1(node, root);
  UM_context* instance = t.m.ctx;  // stands for the node's sub-solver instance
  double x[2] = {0, 0};
  NODEinitForWarmStart(instance, nullptr, x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       node);
  NODEsetBranchDec1V(node, t.m.ctx, 0, 1, kLo, kUp, 1.0, 1.0, nullptr);
  NODEaddVarBound(node, t.m.ctx, 1, NODE_BOUND_UPPER, 0.0);
  NODEsetRelaxationBound(node, 3.0);
  NODEsetNumGenCuts(node, 4);
  // Read before the release, to compare with the value afterwards.
  const int slot = NODEgetMemRefNum(node);
  // The final status releases the record: the root drops its link but keeps the bound 3, and the
  // decision, added bounds, cut count and warm start mark are reset. The slot number and the
  // instance stay for the next use.
  NODEsetTreeStatus(NODE_STATUS_INTEGER_FEASIBLE, node, 0);
  EXPECT_EQ(root->child1, nullptr);
  EXPECT_EQ(root->childBound[0], 3.0);
  EXPECT_EQ(NODEisUnused(node), 1);
  EXPECT_EQ(node->nBranchDecType, NODE_DEC_NONE);
  EXPECT_EQ(node->capVarBnds, 0);
  EXPECT_EQ(node->varBndIndex, nullptr);
  EXPECT_EQ(NODEgetNumGenCuts(node), 0);
  EXPECT_EQ(node->warmStarted, 0);
  EXPECT_EQ(NODEgetMemRefNum(node), slot);
  EXPECT_EQ(NODEgetUConly(node), instance);
  // The same record is used again without a new NODEconstruct call, and its level is 1 because its
  // parent is the root.
  NODEallocateForUse(t.m.ctx, node, root, 0, 0, 0);
  EXPECT_EQ(NODEisUnused(node), 0);
  EXPECT_EQ(NODEgetTreeLevel(node), 1);
  double* gotX = nullptr;
  EXPECT_EQ(NODEgetUC(node, nullptr, &gotX, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            instance);
  // This compares pointers: the array handed over before the release is still the one returned
  // after reuse.
  EXPECT_EQ(gotX, x);
  // Null arguments replace the stored pointers, so the node no longer refers to the fixture's
  // context or to x when the Tree destructor runs. x is declared after t and is gone by then.
  NODEinitForWarmStart(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, node);
  // A non-final status is only stored.
  NODEsetTreeStatus(NODE_STATUS_BRANCHED, node, 0);
  EXPECT_EQ(NODEisUnused(node), 0);
  EXPECT_EQ(NODEgetTreeStatus(node), NODE_STATUS_BRANCHED);
}

TEST(MinlpNode, RelaxationResultsBeforeAnySolve) {
  Tree t;
  MinlpNodeType* root = t.add(nullptr, 1);
  double dest[2] = {7, 8};
  // Without a solution the call returns 0 and leaves the destination untouched, which the values 7
  // and 8 make visible.
  EXPECT_EQ(NODEgetRelaxationSol(root, dest), 0);
  EXPECT_EQ(dest[0], 7.0);
  EXPECT_EQ(dest[1], 8.0);
  // The goal is maximise, so the signs are the reverse of minimising: no objective yet is
  // -DBL_MAX, an unknown bound is DBL_MAX, and an impossible node has the bound -DBL_MAX.
  EXPECT_EQ(NODEgetRelaxationObj(root), -DBL_MAX);
  EXPECT_EQ(NODEgetRelaxationBound(root), DBL_MAX);
  NODEsetRelaxationBoundImpossible(root);
  EXPECT_EQ(NODEgetRelaxationBound(root), -DBL_MAX);
  EXPECT_EQ(NODEgetRootNode(t.add(t.add(root, 1), 1)), root);
}

TEST(MinlpNode, DumpNamesDecisionAndFixings) {
  Tree t;
  OneGub g(3, false);
  MinlpNodeType* root = t.add(nullptr);
  MinlpNodeType* node = t.add(root);
  NODEsetChild1(node, root);
  // An inequality row is enough here: x0 at one still forces x1 and x2 to zero, the two fixings
  // expected in the dump.
  NODEsetBranchDec1V(node, t.m.ctx, 0, 1, kLo, kUp, 1.0, 1.0, &g.gub);
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  NODEdump(f, node, "after branching");
  // A null node must write nothing, not even its title, which the last check confirms.
  NODEdump(f, nullptr, "nothing");
  // The stream was just written, and it must be repositioned before it can be read.
  std::rewind(f);
  std::string text;
  for (int ch = std::fgetc(f); ch != EOF; ch = std::fgetc(f)) text.push_back(static_cast<char>(ch));
  std::fclose(f);
  // Each piece is searched for separately, so their order is not checked, and the parent bound
  // line is matched only up to its value.
  for (const char* line :
       {"--- BEGIN DUMP of MINLP node -------------------------\nafter branching\n", "  Node is unused = 0.\n",
        "    Child 1 is NULL, status =  NONE (not defined yet)\n", "  Node status = NONE (not finished yet)\n",
        "  Node level = 1\n", "  Objective: MINIMIZE.\n", "  Relaxed subproblem solution not found yet.\n",
        "  No relaxation bound yet, parent bound = ", "  Branching on var    1.0 <= x[0] <=    1.0\n",
        "  Additional fixed variables: (allocated space for 8)\n", "           0.  x[1] =    0.0\n",
        "           1.  x[2] =    0.0\n", "---   END DUMP of MINLP node -------------------------\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  EXPECT_EQ(text.find("nothing"), std::string::npos);
}

}  // namespace
