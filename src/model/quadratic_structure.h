// The quadratic structure of a model: terms coefficient * x_i * x_j of the
// objective and the constraints.
//
// A term is stored once, as the pair (i, j) with i <= j, and its stored
// coefficient is the term's Hessian entry: the user's coefficient off the
// diagonal, twice the user's coefficient on it. The terms are entries of the
// model store's Hessian term list (constraint -1: the objective); from the
// first load on they are ordered by constraint, objective first, and the
// store below keeps views into them.
#pragma once

#include <cstdint>

#include "model/structure_stores.h"
#include "core/context.h"
#include "core/types.h"

struct UMQUAD {
  UM_context* ctx;          // owning context; arrays come from its allocators
  UMMOD* model;             // owning model store
  int64_t termNnz;          // quadratic terms, objective and constraints
  int64_t objTermNnz;       // objective terms
  int64_t conTermNnz;       // constraint terms
  double* termCoefs;        // view: stored coefficient of each term
  int32_t* termIndexCons;   // view: constraint of each term, -1 for the objective
  int32_t* termIndexVars1;  // view: smaller variable of each term
  int32_t* termIndexVars2;  // view: larger variable of each term
  nnzint* termHessPos;      // view: Hessian nonzero of each term
  int64_t objTermRange[2];  // first and one-past-last objective term (set at load)
  nnzint* conTermStarts;    // m+1: constraint k's terms are conTermStarts[k] .. [k+1]-1, owned
  int64_t jacEntryNnz;      // Jacobian entries of quadratic constraints
  nnzint* jacEntryStarts;   // m+1 starts of each constraint's quadratic Jacobian entries, owned
  int32_t* jacEntryCons;    // view: constraint of each quadratic Jacobian entry
  int32_t* jacEntryVars;    // view: variable of each quadratic Jacobian entry
  nnzint* jacEntryPos;      // view: Jacobian nonzero of each quadratic Jacobian entry
  int32_t* conHasQuad;      // m flags: 1 for a constraint with a quadratic term, owned
};

// Removes constraint i's flag (the later flags move down one place).
void UMQUADupdateRem(UMQUAD* quad, int32_t i);

// First load, after the loader has ordered the Hessian term list by
// constraint (objective first): sets objTermRange and conTermStarts.
void UMQUADinitTermRanges(UMQUAD* quad);

// First load: appends one Jacobian entry per distinct variable of each
// quadratic constraint, in order of first occurrence.
void UMQUADprocessJac(UMQUAD* quad);

// Builds jacEntryStarts from the quadratic Jacobian entries.
void UMQUADinitJacRowPtrs(UM_context* ctx, UMQUAD* quad);

// Evaluation: each routine only adds into the caller's arrays. evalGA and
// the product requests of evalH take a work vector of n values per call.
void UMQUADevalFC(const UMQUAD* quad, const double* x, double* obj, double* c);
void UMQUADevalGA(const UMQUAD* quad, const double* x, double* objGrad, double* jac);
// type: EVALH or EVALH_NO_F adds into hess (by nonzero position), EVALHV or
// EVALHV_NO_F adds the product with vec into hessVec; the _NO_F requests
// leave the objective out. sigma is not read.
void UMQUADevalH(const UMQUAD* quad, int type, const double* x, const double* lambda, double sigma, const double* vec,
                 double* hess, double* hessVec);
