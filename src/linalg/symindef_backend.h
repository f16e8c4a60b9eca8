// What a back end of the symmetric indefinite solver layer provides. The
// layer hands it a normalised pattern (1-based coordinate entries of the
// upper triangle in solver->irn, solver->jcn, at the analysis and, unless
// the back end gives the pattern back itself, after it; during a factorisation the
// values in solver->factorValues, after it in solver->values where the
// layer keeps a copy) and reads the results from solver->info and
// solver->nullPivots.
#pragma once

#include <cstdint>

#include "linalg/symindef_solver.h"

struct SymIndefBackendOps {
  const char* name;
  // New state for a record in *state; returns a layer status.
  int (*create)(UM_context* ctx, void** state);
  // Symbolic analysis of solver's pattern. perm: 1-based pivot position of
  // every variable, or null for the back end's minimum-degree ordering.
  // Fills flopsForecast, factorNnzForecast and solver->perm (the ordering
  // used, n entries, allocated by the layer); returns a layer status.
  int (*analyse)(UM_context* ctx, SymIndefSolver* solver, void* state, const int32_t* perm);
  // Numeric factorisation of solver->factorValues; fills the inertia, rank,
  // flops, factorNnz, numPerturbed and solver->nullPivots.
  int (*factorise)(UM_context* ctx, SymIndefSolver* solver, void* state);
  int (*solve)(UM_context* ctx, SymIndefSolver* solver, void* state, int nrhs, double* rhs, int64_t ldb);
  // Releases the state and clears *state; null is fine.
  void (*release)(void** state);
  // Per row in the caller's order: the inverse-pivot diagonal entry of the
  // factors and a null-pivot mark. Null where the back end does not expose
  // its pivots.
  void (*inversePivots)(const SymIndefSolver* solver, const void* state, double* invPivot, int8_t* nullMark);
  // The analysed pattern in the layer's form and order (solver->nnz entries
  // of 1-based irn, jcn), where the analysis keeps it and the factorisations
  // read it from there: the layer then drops its copy. Null where the back
  // end reads the layer's copy.
  void (*patternEntries)(const void* state, int32_t* irn, int32_t* jcn);
};

// The sequential MUMPS back end.
extern const SymIndefBackendOps symindefMumpsOps;
// The library's own multifrontal LDL^T.
extern const SymIndefBackendOps symindefLdltOps;
