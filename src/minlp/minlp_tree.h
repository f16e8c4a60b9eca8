// The node store of one classic tree search: the root, every other node
// record in chunks of 10000 that are reused as nodes finish, the list of
// open nodes with the node selection that reads it, and the sub-solver
// instance that warm-started node subproblems share.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/context.h"
#include "minlp/minlp_node.h"

// Node records per chunk, chunks at most, records built at a time.
constexpr int32_t TREE_CHUNK_SIZE = 10000;
constexpr int32_t TREE_MAX_CHUNKS = 100000;
constexpr int32_t TREE_BATCH = 100;

struct MinlpTreeType {
  UM_context* ctx;                    // owning context; every allocation goes through it; not owned
  UM_context* storedUc;               // instance kept for warm-started node subproblems; owned with the root
  EvalWrapperType* storedEvalWrapper; // its record
  double* storedX;                    // the kept instance's arrays (a node's x, y, c, g, jac, hess,
  double* storedY;                    //   hessVec, appClbkX, appClbkY); owned by the instance
  double* storedC;
  double* storedG;
  double* storedJac;
  double* storedHess;
  double* storedHessVec;
  double* storedAppClbkX;
  double* storedAppClbkY;
  int32_t haveStoredUc;               // 1 once TREEstoreNodeUC filled the members above
  int32_t useWarmStarts;              // 1: one instance passes from node to node
  int32_t selectRule;                 // 1 depth first, 2 best bound, 3 combination
  int32_t mipDebug;                   // 1: pruning lines go to debugFile
  FILE* debugFile;                    // MIP debug log "udbg_mip.log" or null; not owned
  int32_t mipOutsub;                  // mip_outsub, handed to every node
  int32_t objGoal;                    // 0 minimise, 1 maximise
  int32_t isMilp;                     // 1 for a linear mixed-integer problem, handed to every node
  MinlpNodeType* root;                // the root node (slot -1); owned
  MinlpNodeType*** chunks;            // chunkCapacity chunk pointers; chunk k holds slots k*10000 ..; owned
  int32_t chunkCapacity;              // entries of chunks
  int32_t numChunks;                  // chunks allocated so far
  int32_t numInLastChunk;             // records built in the last chunk; -1 before the first chunk
  int32_t numActive;                  // nodes in the active list
  int32_t* activeList;                // activeCapacity: slot numbers of the open nodes in insertion order; owned
  int32_t* activeLink;                // activeCapacity: entry i holds i - 1; owned
  int32_t activeNext;                 // used entries of activeList
  int32_t activeCapacity;             // allocated length of both active-list arrays
};

MinlpTreeType* TREEconstruct(UM_context* ctx, int selectRule, int mipDebug, FILE* debugFile, int objGoal, int outSub,
                             int useWarmStarts, int isMilp, int useCuts);
// Frees every record (their instances only without warm starts; the shared
// one goes with the root), the chunks, the lists and the store; null: nothing.
void TREEdestruct(MinlpTreeType* tree, int useCuts);
MinlpNodeType* TREEgetRootNode(const MinlpTreeType* tree);
// A record of the last chunk made ready for use under parent.
MinlpNodeType* TREEgetNewNode(MinlpTreeType* tree, MinlpNodeType* parent, int useCuts);
// The node with memory slot number m (-1: the root).
MinlpNodeType* TREEgetNodeBySlot(const MinlpTreeType* tree, int m);
void TREEstoreNodeUC(MinlpTreeType* tree, MinlpNodeType* node);
UM_context* TREEgetNodeUC(const MinlpTreeType* tree);
EvalWrapperType* TREEgetNodeEW(const MinlpTreeType* tree);
double* TREEgetNodeX(const MinlpTreeType* tree);
double* TREEgetNodeY(const MinlpTreeType* tree);
double* TREEgetNodeC(const MinlpTreeType* tree);
double* TREEgetNodeG(const MinlpTreeType* tree);
double* TREEgetNodeJ(const MinlpTreeType* tree);
double* TREEgetNodeH(const MinlpTreeType* tree);
double* TREEgetNodeHV(const MinlpTreeType* tree);
double* TREEgetNodeAppClbkX(const MinlpTreeType* tree);
double* TREEgetNodeAppClbkY(const MinlpTreeType* tree);
void TREEaddToActiveList(MinlpTreeType* tree, MinlpNodeType* node);
// Takes the next node to process off the active list, dropping those whose
// bound cannot beat the cutoff; null ends the search.
MinlpNodeType* TREEselectNode(MinlpNodeType* last, MinlpTreeType* tree, double cutoff);
int TREEgetNumberActiveNodes(const MinlpTreeType* tree);
// The bound by which a node is selected: its own, weakened by its parent's.
double TREEselectionBound(const MinlpNodeType* node);
void TREEdump(FILE* f, const MinlpTreeType* tree, const char* title);
