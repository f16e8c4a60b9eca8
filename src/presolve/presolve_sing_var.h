// Singleton variables: the record shared by column singletons, doubleton
// equalities and the complementarity singletons, and the re-initialisation
// of complementarity slack variables before a solve.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/types.h"
#include "presolve/presolve_record.h"

struct PSVSingVar {
  int32_t conIndex;        // the constraint the variable was substituted from
  int32_t varIndex;        // the substituted variable
  double objCoef;          // its working objective coefficient at the time
  double jacCoef;          // its coefficient in the constraint
  double rhs;              // the constraint's presolve upper bound (upper-only rows), else its lower bound
  int32_t doubletonIndex;  // -1 for a plain column singleton, else the doubleton record
  int32_t numJacPos;       // entries of jacPos
  nnzint* jacPos;          // the variable's positions in the user's Jacobian; owned or null
};

// Store of count zeroed records.
PSVSingVar* PSVSingVarConstruct(UM_context* ctx, int32_t count);
// Frees each used record's position list, then the store.
void PSVSingVarDestruct(UMPresolve* rec, PSVSingVar** store);

// Re-initialises the complementarity slack variables that the doubleton
// step marked (removal kind 7) from their constraint at the point x, last
// record first: x_v := (lower bound of k - constant - the other terms) / jacCoef,
// moved inside the user's bounds of v by margin when shift is 1. Runs only
// with apply 1. Returns the number of values changed.
int presolveResetMPECSingletonVar(UM_context* ctx, UMPresolve* rec, int apply, int shift, double margin, double* x);
