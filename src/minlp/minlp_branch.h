// Branching of the classic searches: how a node with a fractional relaxation
// solution is split (a GUB split, the user's priorities, then the branching
// rule) and the children it gets in the node store.
#pragma once

struct MinlpType;
struct MinlpNodeType;

// The dive's rule: a three-way split closest to the guide solutions.
constexpr int MINLP_BRANCHRULE_GUIDE = 4;

// Creates the children of the node; always 0.
int MINLPBmakeNewBranch(MinlpType* rec, const double* x, MinlpNodeType* node);
// 1 when it created two GUB children, else 0.
int testAndBranchGUB(MinlpType* rec, const double* x, MinlpNodeType* node);
// The one-variable children of the node on variable j around the value v.
void branchAndCreate1VChildren(MinlpType* rec, int j, MinlpNodeType* node, double v);
