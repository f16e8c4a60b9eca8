// The node store: records built in batches inside chunks and reused, the
// active list, node selection with pruning, and the dump.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "core/alloc.h"
#include "minlp/minlp_tree.h"
#include "support/model_fixture.h"

namespace {

// A tree with its context and log. Rule 1 selects depth first, 2 by best bound and 3 by the
// combination of both; objGoal 0 minimises and 1 maximises.
struct Store {
  ModelFixture m;
  FILE* log = std::tmpfile();  // before tree: the store is built with it
  // Kept because TREEdestruct has to be given the same setting with which the tree was built.
  int useCuts;
  MinlpTreeType* tree = nullptr;
  explicit Store(int selectRule = 1, int objGoal = 0, int useCuts = 0)
      : useCuts(useCuts), tree(TREEconstruct(m.ctx, selectRule, 1, log, objGoal, 0, 0, 0, useCuts)) {
    // A child's selection bound is the weaker of its own and its parent's:
    // the root's strongest bound lets the children's own bounds decide.
    NODEsetRelaxationBoundImpossible(tree->root);
  }
  ~Store() {
    // The tree goes first, while its log is still open, and the context in m outlives both. The
    // store closes the log itself.
    TREEdestruct(tree, useCuts);
    if (log != nullptr) std::fclose(log);
  }
  // A new child of parent (the root by default) on the active list.
  MinlpNodeType* open(double bound, MinlpNodeType* parent = nullptr) {
    MinlpNodeType* node = TREEgetNewNode(tree, parent != nullptr ? parent : tree->root, useCuts);
    // DBL_MAX stands for no bound of its own: the node is left as created and is then selected by
    // its parent's bound.
    if (bound != DBL_MAX) NODEsetRelaxationBound(node, bound);
    TREEaddToActiveList(tree, node);
    return node;
  }
  std::string logText() {
    std::string text;
    // A stream open for both needs repositioning between writing and reading. Reading then runs to
    // the end of the file, after which the tree may write again.
    std::rewind(log);
    // ch is an int so that EOF stays distinct from every byte value.
    for (int ch = std::fgetc(log); ch != EOF; ch = std::fgetc(log)) text.push_back(static_cast<char>(ch));
    return text;
  }
};

int count(const std::string& text, const std::string& what) {
  int k = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++k;
  return k;
}

TEST(MinlpTree, RecordsAreBuiltAHundredAtATime) {
  Store s;
  // -1 means that no chunk exists yet. The root lives outside the chunks, which is why its
  // reference number is -1 as well.
  EXPECT_EQ(s.tree->numInLastChunk, -1);
  EXPECT_EQ(NODEgetMemRefNum(TREEgetRootNode(s.tree)), -1);
  MinlpNodeType* first = TREEgetNewNode(s.tree, s.tree->root, 0);
  EXPECT_EQ(NODEgetMemRefNum(first), 0);
  EXPECT_EQ(s.tree->numChunks, 1);
  // Counts the records built in the last chunk, used or not: one request builds slots 0 to 99 and
  // hands out slot 0.
  EXPECT_EQ(s.tree->numInLastChunk, 100);
  EXPECT_NE(s.tree->chunks[0][99], nullptr);
  EXPECT_EQ(s.tree->chunks[0][100], nullptr);
  EXPECT_EQ(NODEisUnused(s.tree->chunks[0][99]), 1);
  EXPECT_EQ(NODEgetMemRefNum(s.tree->chunks[0][99]), 99);
  MinlpNodeType* node = nullptr;
  // Rounds 1 to 99 take the rest of the first batch. Round 100 finds nothing unused and builds the
  // second, so its node is number 100 and the count becomes 200.
  for (int k = 1; k <= 100; ++k) node = TREEgetNewNode(s.tree, first, 0);
  EXPECT_EQ(NODEgetMemRefNum(node), 100);
  // The root is at level 0 and first at level 1, so the children of first are at level 2.
  EXPECT_EQ(NODEgetTreeLevel(node), 2);
  EXPECT_EQ(s.tree->numInLastChunk, 200);
  EXPECT_EQ(TREEgetNodeBySlot(s.tree, 100), node);
  // A finished record of the last chunk is handed out again before any new one.
  NODEsetTreeStatus(NODE_STATUS_INFEASIBLE, s.tree->chunks[0][42], 0);
  EXPECT_EQ(NODEgetMemRefNum(TREEgetNewNode(s.tree, first, 0)), 42);
  EXPECT_EQ(s.tree->numInLastChunk, 200);
}

TEST(MinlpTree, AFullLastChunkOpensANewOne) {
  Store s;
  for (int k = 0; k < TREE_CHUNK_SIZE; ++k) TREEgetNewNode(s.tree, s.tree->root, 0);
  EXPECT_EQ(s.tree->numInLastChunk, TREE_CHUNK_SIZE);
  NODEsetTreeStatus(NODE_STATUS_INFEASIBLE, s.tree->chunks[0][7], 0);  // unused, but not in the last chunk later
  MinlpNodeType* node = TREEgetNewNode(s.tree, s.tree->root, 0);
  EXPECT_EQ(NODEgetMemRefNum(node), 7);  // still the last chunk
  MinlpNodeType* next = TREEgetNewNode(s.tree, s.tree->root, 0);
  // Numbers run on across chunks: slot 0 of the second chunk is TREE_CHUNK_SIZE, while
  // numInLastChunk starts again with a batch of 100.
  EXPECT_EQ(NODEgetMemRefNum(next), TREE_CHUNK_SIZE);
  EXPECT_EQ(s.tree->numChunks, 2);
  EXPECT_EQ(s.tree->numInLastChunk, 100);
  NODEsetTreeStatus(NODE_STATUS_INFEASIBLE, s.tree->chunks[0][8], 0);
  // Only the last chunk is searched for unused records. Slot 8 of the first chunk is free but is
  // passed over for the next record of the second.
  EXPECT_EQ(NODEgetMemRefNum(TREEgetNewNode(s.tree, s.tree->root, 0)), TREE_CHUNK_SIZE + 1);
}

TEST(MinlpTree, DepthFirstTakesTheLastAndPrunesWhatCannotBeatTheCutoff) {
  Store s(1);
  MinlpNodeType* a = s.open(1.0);
  s.open(5.0);
  MinlpNodeType* c = s.open(2.0);
  s.open(6.0);
  EXPECT_EQ(TREEgetNumberActiveNodes(s.tree), 4);
  EXPECT_EQ(TREEselectNode(nullptr, s.tree, 4.0), c);  // the last one, 6.0, is pruned on the way
  // The list was 1, 5, 2, 6. With 6 pruned and 2 taken, 1 and 5 remain. The next call prunes 5 and
  // returns 1, which makes the two pruning lines counted below.
  EXPECT_EQ(TREEgetNumberActiveNodes(s.tree), 2);
  EXPECT_EQ(TREEselectNode(nullptr, s.tree, 4.0), a);
  EXPECT_EQ(TREEselectNode(nullptr, s.tree, 4.0), nullptr);
  EXPECT_EQ(TREEgetNumberActiveNodes(s.tree), 0);
  EXPECT_EQ(count(s.logText(), "Select is pruning node "), 2);
  EXPECT_EQ(count(s.logText(), ", relax bound =   6.0000000000000000e+00.\n"), 1);
}

// In each case one bound equals the cutoff, and it is pruned too: a node has to be strictly better
// to be kept.
TEST(MinlpTree, DepthFirstWithEveryNodePrunedEmptiesTheList) {
  const struct {
    const char* name;
    int goal;
    double bounds[3];
    double cutoff;
  } cases[] = {
      {"minimise", 0, {5.0, 6.0, 4.0}, 4.0},
      {"maximise", 1, {3.0, 1.0, 2.0}, 3.0},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Store s(1, tc.goal);
    for (double b : tc.bounds) s.open(b);
    EXPECT_EQ(TREEselectNode(nullptr, s.tree, tc.cutoff), nullptr);
    EXPECT_EQ(TREEgetNumberActiveNodes(s.tree), 0);
    // The next free slot is back at 0, so pruned entries leave no gaps behind.
    EXPECT_EQ(s.tree->activeNext, 0);
    EXPECT_EQ(count(s.logText(), "Select is pruning node "), 3);
  }
}

TEST(MinlpTree, BestBoundPrefersTheLaterOfEqualBounds) {
  Store s(2);
  s.open(3.0);
  MinlpNodeType* b = s.open(2.0);
  MinlpNodeType* c = s.open(2.0);
  s.open(4.0);
  EXPECT_EQ(TREEselectNode(nullptr, s.tree, DBL_MAX), c);
  // The entries after the one taken moved down with their links.
  EXPECT_EQ(s.tree->activeNext, 3);
  // A link holds the index of the entry before. The node with bound 4 moved from slot 3 to slot 2,
  // so its link had to change from 2 to 1.
  EXPECT_EQ(s.tree->activeLink[2], 1);
  EXPECT_EQ(TREEselectNode(nullptr, s.tree, DBL_MAX), b);
  EXPECT_EQ(TREEgetNumberActiveNodes(s.tree), 2);
}

TEST(MinlpTree, BestBoundThatCannotBeatTheCutoffLeavesTheList) {
  Store s(2);
  s.open(3.0);
  s.open(4.0);
  EXPECT_EQ(TREEselectNode(nullptr, s.tree, 3.0), nullptr);
  // Unlike depth first, this rule takes nothing off the list when the best bound fails: both nodes
  // still count as active, whatever the log line says.
  EXPECT_EQ(TREEgetNumberActiveNodes(s.tree), 2);
  EXPECT_EQ(count(s.logText(), "Select is pruning remaining nodes, best relax bound =   3.0000000000000000e+00.\n"), 1);
  // Maximising: the largest bound must exceed the cutoff.
  Store t(2, 1);
  MinlpNodeType* a = t.open(3.0);
  t.open(2.0);
  EXPECT_EQ(TREEselectNode(nullptr, t.tree, 3.0), nullptr);
  // The failed call left the list intact, so a looser cutoff can still select a: 3.0 exceeds 2.5.
  EXPECT_EQ(TREEselectNode(nullptr, t.tree, 2.5), a);
}

TEST(MinlpTree, ANodeWithoutBoundIsSelectedByItsParents) {
  Store s(2);
  MinlpNodeType* p = s.open(1.5);
  ASSERT_EQ(TREEselectNode(nullptr, s.tree, DBL_MAX), p);
  MinlpNodeType* child = s.open(DBL_MAX, p);
  EXPECT_EQ(TREEselectionBound(child), 1.5);
  s.open(2.0);
  EXPECT_EQ(TREEselectNode(nullptr, s.tree, DBL_MAX), child);
  // A child's own bound is weakened by its parent's.
  MinlpNodeType* weak = s.open(1.0, p);
  EXPECT_EQ(TREEselectionBound(weak), 1.0);
  NODEsetRelaxationBound(weak, 3.0);
  // When minimising, the weaker bound is the smaller: min(1.0, 1.5) = 1.0 before the change and
  // min(3.0, 1.5) = 1.5 after it. The result follows a bound changed while the node is on the
  // list.
  EXPECT_EQ(TREEselectionBound(weak), 1.5);
}

TEST(MinlpTree, CombinationGoesBestBoundOnlyAfterAThreeWayBranchedFamily) {
  Store s(3);
  MinlpNodeType* p = s.open(10.0);  // above its children's: their own bounds decide
  ASSERT_EQ(TREEselectNode(nullptr, s.tree, DBL_MAX), p);
  MinlpNodeType* best = s.open(1.0, p);
  MinlpNodeType* last = s.open(2.0, p);
  // The family is read from the child links of the parent, which open() does not set, so the test
  // sets them by hand.
  NODEsetChild1(best, p);
  NODEsetChild2(last, p);
  NODEsetTreeStatus(NODE_STATUS_BRANCHED, best, 0);
  NODEsetTreeStatus(NODE_STATUS_BRANCHED, last, 0);
  // The first argument names the family through its parent. With only two children linked, the
  // rule takes the last entry, 2.0, although best has the lower bound of 1.0.
  EXPECT_EQ(TREEselectNode(best, s.tree, DBL_MAX), last);  // two children: depth first
  s.open(2.0, p);
  MinlpNodeType* third = s.open(3.0, p);
  NODEsetChild3(third, p);
  NODEsetTreeStatus(NODE_STATUS_BRANCHED, third, 0);
  EXPECT_EQ(TREEselectNode(best, s.tree, DBL_MAX), best);  // all three branched: best bound
  // Without a node there is no family to look at, so the rule falls back to depth first and takes
  // the last entry.
  EXPECT_EQ(TREEselectNode(nullptr, s.tree, DBL_MAX), third);
}

TEST(MinlpTree, TheActiveListGrowsInSteps) {
  Store s(1);
  // The same node is added each time: the list does not look for duplicates, and the count is of
  // entries. The first 1000 fill the initial capacity and the next one raises it to 2000.
  for (int k = 0; k < 1001; ++k) TREEaddToActiveList(s.tree, s.tree->root);
  EXPECT_EQ(s.tree->activeCapacity, 2000);
  EXPECT_EQ(s.tree->activeLink[1000], 999);
  EXPECT_EQ(TREEgetNumberActiveNodes(s.tree), 1001);
}

TEST(MinlpTree, DumpCountsRecordsAndTheActiveList) {
  Store s(2);
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  TREEdump(f, s.tree, "empty");
  s.open(1.0);
  s.open(2.0);
  // Slot 1 is finished but stays on the active list, so the second dump shows 100 allocated, 1 in
  // use and 2 active.
  NODEsetTreeStatus(NODE_STATUS_INFEASIBLE, s.tree->chunks[0][1], 0);
  TREEdump(f, s.tree, nullptr);
  std::rewind(f);
  std::string text;
  for (int ch = std::fgetc(f); ch != EOF; ch = std::fgetc(f)) text.push_back(static_cast<char>(ch));
  std::fclose(f);
  const std::string empty =
      "--- BEGIN DUMP of MINLP tree -------------------------\n"
      "empty\n"
      "  Select rule: BEST BOUND (2)\n"
      "  Objective: MINIMIZE.\n"
      "  Number of allocated nodes = 0 + root\n"
      "    Number allocated still in use = 0 + root\n"
      "  Number active nodes = 0\n"
      "  Depth-first active list:\n"
      "    Number slots allocated = 0\n"
      "    Next free slot         = 0\n"
      "---   END DUMP of MINLP tree -------------------------\n";
  // Only the start is compared, because the second dump follows in the same file.
  EXPECT_EQ(text.substr(0, empty.size()), empty);
  for (const char* line : {"  Number of allocated nodes = 100 + root\n", "    Number allocated still in use = 1 + root\n",
                           "  Number active nodes = 2\n", "    Number slots allocated = 1000\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

TEST(MinlpTree, WithPoolsTheRootHasAGeneratedPool) {
  Store s(1, 0, 1);
  const MinlpNodeType* root = TREEgetRootNode(s.tree);
  ASSERT_NE(root->genCutPool, nullptr);
  EXPECT_EQ(root->genCutPool->kind, ULM_POOL_GENERATED);
  EXPECT_EQ(root->cutPool, nullptr);
  MinlpNodeType* child = s.open(1.0);
  // Only the root gets a generated pool when it is created; a child starts without one.
  EXPECT_EQ(child->genCutPool, nullptr);
  NODEsetTreeStatus(NODE_STATUS_INFEASIBLE, child, 1);
  EXPECT_EQ(child->xTypes, nullptr);
}

// Each node's instance: a fresh context with one array on it.
void giveInstance(MinlpNodeType* node) {
  UM_context* uc = nullptr;
  // A failure here leaves only this helper, and the calling test goes on.
  ASSERT_EQ(UM_new(&uc), 0);
  double* x = nullptr;
  // The array is allocated on the new context, so it belongs to the instance that the node
  // receives.
  ulm_malloc_double(uc, &x, 3);
  NODEinitForWarmStart(uc, nullptr, x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, node);
}

// Released records keep their instances; the store frees each instance once:
// the shared one with the root under warm starts, each node's own otherwise.
TEST(MinlpTree, TheStoreFreesEveryInstanceOnce) {
  for (int warm : {1, 0}) {
    SCOPED_TRACE(warm == 1 ? "warm starts" : "no warm starts");
    ModelFixture m;
    MinlpTreeType* tree = TREEconstruct(m.ctx, 1, 0, nullptr, 0, 0, warm, 0, 1);
    MinlpNodeType* root = TREEgetRootNode(tree);
    giveInstance(root);
    // The children below fetch the shared instance from the tree, so the root's has to be stored
    // there first.
    if (warm == 1) TREEstoreNodeUC(tree, root);
    EXPECT_EQ(TREEgetNodeUC(tree), warm == 1 ? NODEgetUConly(root) : nullptr);
    for (int k = 0; k < 3; ++k) {
      MinlpNodeType* node = TREEgetNewNode(tree, root, 1);
      if (warm == 1)
        NODEinitForWarmStart(TREEgetNodeUC(tree), TREEgetNodeEW(tree), TREEgetNodeX(tree), TREEgetNodeY(tree),
                             TREEgetNodeC(tree), TREEgetNodeG(tree), TREEgetNodeJ(tree), TREEgetNodeH(tree),
                             TREEgetNodeHV(tree), TREEgetNodeAppClbkX(tree), TREEgetNodeAppClbkY(tree), node);
      else
        giveInstance(node);
      EXPECT_EQ(NODEgetMemRefNum(node), 0);  // the finished record is reused
      UM_context* instance = NODEgetUConly(node);
      // Marking the node finished makes its record available again, so each round gets slot 0.
      NODEsetTreeStatus(NODE_STATUS_INFEASIBLE, node, 1);
      EXPECT_EQ(NODEgetUConly(node), instance);
      // Without warm starts the next giveInstance would overwrite the pointer, so rounds 0 and 1
      // free theirs here. The instance of round 2 is left for TREEdestruct. Under warm starts the
      // node only shares the root's, which must not be freed here.
      if (warm == 0 && k < 2) NODEfreeUC(node);  // a rebuilt instance replaces the old one
    }
    TREEdestruct(tree, 1);
  }
}

}  // namespace
