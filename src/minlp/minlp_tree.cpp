/*
 * Keeps the node records of a branch-and-bound tree and decides which open node is processed next.
 * A node gets its record from TREEgetNewNode, enters the active list through TREEaddToActiveList
 * and leaves it when TREEselectNode hands it out or depth-first selection prunes it. The list
 * stores slot numbers, which TREEgetNodeBySlot turns back into records. Both selection methods
 * rank nodes by TREEselectionBound and apply the same cutoff test. TREEconstruct has to come
 * first, since it also builds the root, and TREEdestruct ends the tree's life.
 */
#include "minlp/minlp_tree.h"

#include <cfloat>

#include "core/alloc.h"
#include "core/fatal.h"
#include "core/owner.h"
#include "core/print.h"

namespace {

constexpr int32_t kActiveStep = 1000;
constexpr int32_t kChunkPointerStep = 16;

// Last step of both ways TREEgetNewNode finds a record, so a reused record and a newly built one
// get the same set-up.
MinlpNodeType* prepare(MinlpTreeType* tree, MinlpNodeType* node, MinlpNodeType* parent, int usePools) {
  NODEallocateForUse(tree->ctx, node, parent, tree->objGoal, tree->mipOutsub, usePools);
  return node;
}

// Adds an empty chunk of record pointers and makes it the last one. The count goes up only once
// the chunk's memory is in place, so a failed allocation leaves no counted chunk without memory.
void openChunk(MinlpTreeType* tree) {
  UM_context* ctx = tree->ctx;
  if (tree->numChunks >= TREE_MAX_CHUNKS) {
    // The product is 1,000,000,000, which still fits a 32-bit int; larger limits would need a
    // wider type here and for the slot numbers.
    ulm_printf(ctx, "ERROR: Too many nodes created, maximum number is %d.\n", TREE_MAX_CHUNKS * TREE_CHUNK_SIZE);
    throwAllocError(ctx);
  }
  if (tree->numChunks == tree->chunkCapacity) {
    tree->chunkCapacity += kChunkPointerStep;
    // The current table goes in through v and the new one comes back through it. Only entries from
    // numChunks on are cleared below, so the code counts on the earlier chunk pointers surviving
    // the growth.
    void* v = tree->chunks;
    ulm_malloc(ctx, &v, static_cast<uint64_t>(tree->chunkCapacity) * sizeof(MinlpNodeType**));
    tree->chunks = static_cast<MinlpNodeType***>(v);
    for (int k = tree->numChunks; k < tree->chunkCapacity; ++k) tree->chunks[k] = nullptr;
  }
  void* v = nullptr;
  ulm_malloc(ctx, &v, static_cast<uint64_t>(TREE_CHUNK_SIZE) * sizeof(MinlpNodeType*));
  tree->chunks[tree->numChunks] = static_cast<MinlpNodeType**>(v);
  ++tree->numChunks;
  tree->numInLastChunk = 0;
}

// The comparison is strict: when minimising with cutoff 10, a bound of 9.5 passes, but a bound of
// exactly 10 is pruned.
bool beatsCutoff(const MinlpTreeType* tree, double b, double cutoff) {
  return tree->objGoal == 1 ? b > cutoff : b < cutoff;
}

// Removes entry p of the active list; later entries move down one place.
void takeEntry(MinlpTreeType* tree, int p) {
  // The link drops by one along with the move, which keeps entry i holding i - 1: taking entry 1
  // out of four moves old entry 2 to place 1, and its link goes from 1 to 0. For the last entry
  // the loop does nothing.
  for (int i = p; i + 1 < tree->activeNext; ++i) {
    tree->activeList[i] = tree->activeList[i + 1];
    tree->activeLink[i] = tree->activeLink[i + 1] - 1;
  }
  --tree->activeNext;
  --tree->numActive;
}

// Works as a stack: the entry added last is tried first. Each one is taken off before its bound is
// tested, so a pruned node is not looked at again, and null means the list has run empty.
MinlpNodeType* selectDepthFirst(MinlpTreeType* tree, double cutoff) {
  while (tree->activeNext > 0) {
    MinlpNodeType* node = TREEgetNodeBySlot(tree, tree->activeList[tree->activeNext - 1]);
    takeEntry(tree, tree->activeNext - 1);
    const double b = TREEselectionBound(node);
    if (beatsCutoff(tree, b, cutoff)) return node;
    if (tree->mipDebug == 1 && tree->debugFile != nullptr) {
      std::fprintf(tree->debugFile, "Select is pruning node %p, relax bound = %24.16e.\n", static_cast<void*>(node), b);
      std::fflush(tree->debugFile);
    }
  }
  return nullptr;
}

MinlpNodeType* selectBestBound(MinlpTreeType* tree, double cutoff) {
  const bool maximise = tree->objGoal == 1;
  double best = maximise ? -DBL_MAX : DBL_MAX;
  int kept = -1;
  // Runs from the newest entry to the oldest with a strict comparison, so among equal bounds the
  // newest node wins.
  for (int i = tree->activeNext - 1; i >= 0; --i) {
    const double b = TREEselectionBound(TREEgetNodeBySlot(tree, tree->activeList[i]));
    if (maximise ? b > best : b < best) {
      best = b;
      kept = i;
    }
  }
  if (kept < 0) return nullptr;
  // If the best bound fails the cutoff, so does every other one, and a single test settles the
  // whole list. The entries stay in the list here and numActive keeps its value, unlike in the
  // depth-first case.
  if (!beatsCutoff(tree, best, cutoff)) {
    if (tree->mipDebug == 1 && tree->debugFile != nullptr) {
      std::fprintf(tree->debugFile, "Select is pruning remaining nodes, best relax bound = %24.16e.\n", best);
      std::fflush(tree->debugFile);
    }
    return nullptr;
  }
  MinlpNodeType* node = TREEgetNodeBySlot(tree, tree->activeList[kept]);
  takeEntry(tree, kept);
  return node;
}

}  // namespace

MinlpTreeType* TREEconstruct(UM_context* ctx, int selectRule, int mipDebug, FILE* debugFile, int objGoal, int outSub,
                             int useWarmStarts, int isMilp, int useCuts) {
  // Until release() the owner destroys the tree if a later step throws, with the same useCuts
  // value the root is set up with.
  UmOwner owner(static_cast<MinlpTreeType*>(nullptr), [useCuts](MinlpTreeType* t) { TREEdestruct(t, useCuts); });
  ulm_malloc_typed(ctx, owner.slot(), 1);
  // The chunk table, the active list and their counts are not set below, so the code relies on the
  // allocation being zeroed.
  MinlpTreeType* tree = owner.get();
  tree->ctx = ctx;
  tree->useWarmStarts = useWarmStarts;
  tree->selectRule = selectRule;
  tree->mipDebug = mipDebug;
  tree->debugFile = debugFile;
  tree->mipOutsub = outSub;
  tree->objGoal = objGoal;
  tree->isMilp = isMilp;
  tree->numInLastChunk = -1;
  tree->root = NODEconstruct(ctx, -1, mipDebug, debugFile, isMilp);
  NODEallocateForUse(ctx, tree->root, nullptr, objGoal, outSub, useCuts);
  return owner.release();
}

// Must cope with a half-built tree, as the owner in TREEconstruct may call it before the root
// exists or any chunk is opened.
void TREEdestruct(MinlpTreeType* tree, int useCuts) {
  if (tree == nullptr) return;
  NODEdestruct(&tree->root, 1, useCuts);
  const int freeInstances = tree->useWarmStarts == 0 ? 1 : 0;
  for (int k = 0; k < tree->numChunks; ++k) {
    MinlpNodeType** chunk = tree->chunks[k];
    if (chunk == nullptr) continue;
    for (int i = 0; i < TREE_CHUNK_SIZE; ++i) NODEdestruct(&chunk[i], freeInstances, useCuts);
    ulm_free_any(&tree->chunks[k]);
  }
  ulm_free_any(&tree->chunks);
  ulm_free_int(&tree->activeLink);
  ulm_free_int(&tree->activeList);
  ulm_free_any(&tree);
}

MinlpNodeType* TREEgetRootNode(const MinlpTreeType* tree) { return tree != nullptr ? tree->root : nullptr; }

MinlpNodeType* TREEgetNewNode(MinlpTreeType* tree, MinlpNodeType* parent, int useCuts) {
  if (tree->numChunks > 0 && tree->numInLastChunk > 0) {
    // Only the last chunk is searched for a free record; those that fall free in earlier chunks
    // are not picked up again.
    MinlpNodeType** last = tree->chunks[tree->numChunks - 1];
    for (int i = 0; i < tree->numInLastChunk; ++i)
      if (NODEisUnused(last[i]) == 1) return prepare(tree, last[i], parent, useCuts);
  }
  if (tree->numChunks == 0 || tree->numInLastChunk >= TREE_CHUNK_SIZE) openChunk(tree);
  MinlpNodeType** last = tree->chunks[tree->numChunks - 1];
  const int first = tree->numInLastChunk;
  // With two chunks and 300 records in the last, all in use, first is 300, end 400 and base 10000:
  // slots 10300 to 10399 are built and 10300 is returned. The rest of the batch is left to the
  // search in later calls. The cap at the chunk size matters when a batch broke off early and the
  // count is no multiple of 100.
  const int end = first + TREE_BATCH < TREE_CHUNK_SIZE ? first + TREE_BATCH : TREE_CHUNK_SIZE;
  const int base = (tree->numChunks - 1) * TREE_CHUNK_SIZE;
  for (int i = first; i < end; ++i) {
    last[i] = NODEconstruct(tree->ctx, base + i, tree->mipDebug, tree->debugFile, tree->isMilp);
    tree->numInLastChunk = i + 1;  // a record built before a failure is still freed with the store
  }
  return prepare(tree, last[first], parent, useCuts);
}

MinlpNodeType* TREEgetNodeBySlot(const MinlpTreeType* tree, int m) {
  if (m == -1) return tree->root;
  // Slot 23456 is entry 3456 of chunk 2. There is no range check, so m must belong to a record
  // already built.
  return tree->chunks[m / TREE_CHUNK_SIZE][m % TREE_CHUNK_SIZE];
}

// Keeps pointers only. A second call replaces them and frees nothing.
void TREEstoreNodeUC(MinlpTreeType* tree, MinlpNodeType* node) {
  tree->storedUc = NODEgetUC(node, &tree->storedEvalWrapper, &tree->storedX, &tree->storedY, &tree->storedC,
                             &tree->storedG, &tree->storedJac, &tree->storedHess, &tree->storedHessVec,
                             &tree->storedAppClbkX, &tree->storedAppClbkY);
  tree->haveStoredUc = 1;
}

// These getters return whatever was stored last and do not look at haveStoredUc.
UM_context* TREEgetNodeUC(const MinlpTreeType* tree) { return tree->storedUc; }
EvalWrapperType* TREEgetNodeEW(const MinlpTreeType* tree) { return tree->storedEvalWrapper; }
double* TREEgetNodeX(const MinlpTreeType* tree) { return tree->storedX; }
double* TREEgetNodeY(const MinlpTreeType* tree) { return tree->storedY; }
double* TREEgetNodeC(const MinlpTreeType* tree) { return tree->storedC; }
double* TREEgetNodeG(const MinlpTreeType* tree) { return tree->storedG; }
double* TREEgetNodeJ(const MinlpTreeType* tree) { return tree->storedJac; }
double* TREEgetNodeH(const MinlpTreeType* tree) { return tree->storedHess; }
double* TREEgetNodeHV(const MinlpTreeType* tree) { return tree->storedHessVec; }
double* TREEgetNodeAppClbkX(const MinlpTreeType* tree) { return tree->storedAppClbkX; }
double* TREEgetNodeAppClbkY(const MinlpTreeType* tree) { return tree->storedAppClbkY; }

void TREEaddToActiveList(MinlpTreeType* tree, MinlpNodeType* node) {
  if (tree->activeNext == tree->activeCapacity) {
    // Both arrays grow to the same length, and activeCapacity follows only after both calls, so it
    // never claims room that one of them lacks.
    const uint64_t cap = static_cast<uint64_t>(tree->activeCapacity) + kActiveStep;
    ulm_malloc_int(tree->ctx, &tree->activeList, cap);
    ulm_malloc_int(tree->ctx, &tree->activeLink, cap);
    tree->activeCapacity = static_cast<int32_t>(cap);
  }
  // The root is stored as -1, which TREEgetNodeBySlot understands. Duplicates are not checked: a
  // node added twice can be selected twice.
  tree->activeList[tree->activeNext] = NODEgetMemRefNum(node);
  tree->activeLink[tree->activeNext] = tree->activeNext - 1;
  ++tree->activeNext;
  ++tree->numActive;
}

double TREEselectionBound(const MinlpNodeType* node) {
  double b = NODEgetRelaxationBound(node);
  const MinlpNodeType* parent = NODEgetParent(node);
  if (parent == nullptr) return b;
  const double pb = NODEgetRelaxationBound(parent);
  // A bound still at either extreme is replaced by the parent's. Otherwise a minimising node at
  // -DBL_MAX would rank ahead of every node with a finite bound.
  if (b == DBL_MAX || b == -DBL_MAX) return pb;
  if (node->objGoal == 1) return b > pb ? b : pb;
  // When minimising, an own bound of 12 under a parent at 10 counts as 10. Only the direct parent
  // is consulted, with its own bound.
  return b < pb ? b : pb;
}

MinlpNodeType* TREEselectNode(MinlpNodeType* last, MinlpTreeType* tree, double cutoff) {
  switch (tree->selectRule) {
    case 1:
      return selectDepthFirst(tree, cutoff);
    case 2:
      return selectBestBound(tree, cutoff);
    case 3: {
      const MinlpNodeType* p = last != nullptr ? NODEgetParent(last) : nullptr;
      const auto branched = [](const MinlpNodeType* c) {
        return c != nullptr && NODEgetTreeStatus(c) == NODE_STATUS_BRANCHED;
      };
      // Best bound takes over once all three children of the last node's parent have been branched
      // on. A missing child counts as not branched, and so does a root or null as last node; the
      // search then stays depth first.
      if (p != nullptr && branched(p->child1) && branched(p->child2) && branched(p->child3))
        return selectBestBound(tree, cutoff);
      return selectDepthFirst(tree, cutoff);
    }
    default:
      // An unresolved automatic rule (0) ends up here and looks like a finished search, so the
      // rule must be resolved before the tree is built.
      return nullptr;
  }
}

int TREEgetNumberActiveNodes(const MinlpTreeType* tree) { return tree->numActive; }

void TREEdump(FILE* f, const MinlpTreeType* tree, const char* title) {
  if (f == nullptr || tree == nullptr) return;
  std::fprintf(f, "--- BEGIN DUMP of MINLP tree -------------------------\n");
  if (title != nullptr && title[0] != '\0') std::fprintf(f, "%s\n", title);
  static const char* const rules[] = {"AUTO", "DEPTH FIRST", "BEST BOUND", "COMBINATION_1"};
  std::fprintf(f, "  Select rule: %s (%d)\n",
               tree->selectRule >= 0 && tree->selectRule <= 3 ? rules[tree->selectRule] : "UNKNOWN!",
               tree->selectRule);
  if (tree->objGoal == 0)
    std::fprintf(f, "  Objective: MINIMIZE.\n");
  else if (tree->objGoal == 1)
    std::fprintf(f, "  Objective: MAXIMIZE.\n");
  else
    std::fprintf(f, "  Objective: UNKNOWN! (%d)\n", tree->objGoal);
  int inUse = 0;
  if (tree->numInLastChunk == -1) {
    std::fprintf(f, "  Number of allocated nodes = 0 + root\n");
  } else {
    // Every chunk but the last counts as full: three chunks with 300 records in the last give 300
    // + 30000 - 10000 = 20300.
    std::fprintf(f, "  Number of allocated nodes = %d + root\n",
                 tree->numInLastChunk + tree->numChunks * TREE_CHUNK_SIZE - TREE_CHUNK_SIZE);
    for (int k = 0; k < tree->numChunks; ++k) {
      const int count = k + 1 < tree->numChunks ? TREE_CHUNK_SIZE : tree->numInLastChunk;
      for (int i = 0; i < count; ++i)
        if (tree->chunks[k][i] != nullptr && NODEisUnused(tree->chunks[k][i]) == 0) ++inUse;
    }
  }
  std::fprintf(f, "    Number allocated still in use = %d + root\n", inUse);
  std::fprintf(f, "  Number active nodes = %d\n", tree->numActive);
  std::fprintf(f, "  Depth-first active list:\n");
  std::fprintf(f, "    Number slots allocated = %d\n", tree->activeCapacity);
  std::fprintf(f, "    Next free slot         = %d\n", tree->activeNext);
  std::fprintf(f, "---   END DUMP of MINLP tree -------------------------\n");
  std::fflush(f);
}
