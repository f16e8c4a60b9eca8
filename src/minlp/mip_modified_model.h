// The modified model of the integer-variable strategy: a child context
// (kind 6) holding a copy of the model with integer variables relaxed and
// binaries replaced by complementarity pairs, solved in place of the model.
#pragma once

#include "core/context.h"

// Shared with the child as the user data of its print callback.
struct MinlpModelData {
  int32_t n, m;           // the parent's variables and constraints
  int64_t nnzJ, nnzH;     // the parent's Jacobian and Hessian nonzeros
  int32_t childN, childM; // the child's variables and constraints
  int64_t childNnzJ;      // the child's Jacobian nonzeros
  UM_context* parent;     // the user's context; not owned
  void* userParams;       // the caller's user parameters of the solve
};

struct MinlpModelType {
  UM_context* context;        // the parent context; not owned
  MinlpModelData* modelData;  // owned
  UM_context* child;          // the modified model; owned (UM_free)
  double* work;               // childN + childM + childN scratch values; owned
  int32_t* varMarks;          // n: 0 unchanged, 1 relaxed, 2 replaced by a pair; owned
};

// The record, zero-filled, with its parent; an allocation failure throws.
MinlpModelType* MODELconstruct(UM_context* ctx);
// Builds the child and the modified model; 0, -600 or -503.
int MODELinit(MinlpModelType* model);
// Solves the child and copies its results back into the parent; the
// child's code.
int MODELsolve(MinlpModelType* model, double* x, double* lambda, double* obj, void* userParams);
// Frees the child, the shared data and the work arrays (null allowed).
void MODELfree(MinlpModelType* model);
// Frees the record (null allowed).
void MODELdestruct(MinlpModelType* model);
// Print callback of the child: the text unchanged through the parent.
int modelPuts(const char* text, void* modelData);
