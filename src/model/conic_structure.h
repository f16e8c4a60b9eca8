// L2-norm terms || A x + b ||_2 of constraints: one record per added norm,
// kept by the model store in the order of the calls.
#pragma once

#include <cstdint>

#include "model/structure_stores.h"
#include "core/context.h"

struct UMCONIC {
  UM_context* ctx;       // owning context; arrays come from its allocators
  UMMOD* model;          // owning model store
  int32_t nCoords;       // coordinates: rows of A, length of b
  int64_t nnz;           // entries of A
  int32_t indexCon;      // constraint carrying the norm
  int32_t* indexCoords;  // nnz rows of the entries of A, owned
  int32_t* indexVars;    // nnz columns (variables) of the entries of A, owned
  double* coefs;         // nnz values of the entries of A, owned
  double* constants;     // nCoords values of b (zeros when none were given), owned
};

// Adds the norm of every record into its constraint's value; obj is not
// touched. Takes a work vector as long as the longest record per call.
void UMCONICevalFC(UM_context* ctx, const double* x, double* obj, double* c);
