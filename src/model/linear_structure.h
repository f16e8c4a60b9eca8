// The linear structure of a model: coefficient times variable terms of the
// objective, the constraints and the residuals.
//
// Constraint and residual terms are entries of the model store's Jacobian
// and residual-Jacobian term lists; the store below keeps views into them.
// After every load the first conNnz Jacobian entries are the linear ones,
// sorted by constraint and variable.
#pragma once

#include <cstdint>

#include "model/structure_stores.h"
#include "core/context.h"
#include "core/types.h"


struct UMLIN {
  UM_context* ctx;           // owning context; arrays come from its allocators
  UMMOD* model;              // owning model store
  int64_t objNnz;            // linear objective terms
  double* objCoefs;          // objNnz coefficients, owned
  int32_t* objIndexVars;     // objNnz variables, owned
  int32_t objHasLinear;      // 1 when the objective had a linear term at the last load
  int64_t objDelNnz;         // pending objective deletions
  int64_t objNnzAtLoad;      // objNnz at the last load
  int32_t* objDelIndexVars;  // objDelNnz variables of pending deletions, owned
  int64_t conNnz;            // linear constraint terms
  int64_t conNnzAtLoad;      // conNnz at the last load
  double* conCoefs;          // view: coefficient of each linear constraint entry
  int32_t* conIndexCons;     // view: constraint of each linear constraint entry
  nnzint* conRowStarts;      // m+1 starts of each constraint's linear entries (built at load), owned
  int32_t* conIndexVars;     // view: variable of each linear constraint entry
  nnzint* conNzPos;          // view: Jacobian nonzero of each linear constraint entry
  int32_t* conHasLinear;     // m flags: 1 when the constraint has a linear term, owned
  int64_t conDelNnz;         // pending constraint deletions
  int32_t* conDelIndexCons;  // conDelNnz constraints of pending deletions, owned
  int32_t* conDelIndexVars;  // conDelNnz variables of pending deletions, owned
  int64_t rsdNnz;            // linear residual terms
  double* rsdCoefs;          // view: coefficient of each linear residual entry
  int32_t* rsdIndexRsds;     // view: residual of each linear residual entry
  int32_t* rsdIndexVars;     // view: variable of each linear residual entry
  nnzint* rsdNzPos;          // view: residual-Jacobian nonzero of each linear residual entry
};

// Removes constraint i's flag (the later flags move down one place).
void UMLINupdateRem(UMLIN* lin, int32_t i);

// Re-load: applies the pending constraint deletions to the Jacobian term
// list, whose kinds the loader has rebuilt (linear entries first, then the
// quadratic and the callback entries, then the entries added since).
void UMLINprocessJac(UMLIN* lin);

// Builds conRowStarts from the sorted linear entries.
void UMLINinitJacRowPtrs(UM_context* ctx, UMLIN* lin);

// Evaluation: each routine only adds into the caller's arrays.
void UMLINevalFC(const UMLIN* lin, const double* x, double* obj, double* c);
void UMLINevalGA(const UMLIN* lin, const double* x, double* objGrad, double* jac);
void UMLINevalR(const UMLIN* lin, const double* x, double* r);
void UMLINevalRJ(const UMLIN* lin, const double* x, double* rsdJac);
