// L2-norm terms of constraints: the records and the evaluation of the norms.
#include "model/conic_structure.h"

#include <cmath>

#include "core/alloc.h"
#include "core/owner.h"
#include "core/print.h"
#include "model/model_store.h"
#include "model/term_lists.h"

// --- record ------------------------------------------------------------------

UMCONIC* UMCONICconstruct(UM_context* ctx, UMMOD* model, int32_t nCoords, int64_t nnz) {
  // The owner runs UMCONICdestruct on the half-built record if a later step leaves the function
  // early; release hands the finished record to the caller.
  UmOwner cone(static_cast<UMCONIC*>(nullptr), &UMCONICdestruct);
  ulm_malloc_typed(ctx, cone.slot(), 1);
  cone->ctx = ctx;
  cone->model = model;
  cone->indexCon = -1;  // incomplete until every entry is in
  um_resize(ctx, &cone->indexCoords, nnz);
  um_resize(ctx, &cone->indexVars, nnz);
  um_resize(ctx, &cone->coefs, nnz);
  um_resize(ctx, &cone->constants, nCoords);
  return cone.release();
}

void UMCONICdestruct(UMCONIC** handle) {
  UMCONIC* cone = *handle;
  if (cone == nullptr) return;
  ulm_free_double(&cone->constants);
  ulm_free_double(&cone->coefs);
  ulm_free_int(&cone->indexVars);
  ulm_free_int(&cone->indexCoords);
  ulm_free_any(handle);
}

void UMCONICcopy(UM_context* ctx, const UMCONIC* src, UMCONIC* dst) {
  // The arrays are copied with the counts of src. The ctx and model of dst stay as they are, so
  // the copy keeps belonging to its own store.
  um_copy_array(ctx, &dst->indexCoords, src->indexCoords, src->nnz);
  um_copy_array(ctx, &dst->indexVars, src->indexVars, src->nnz);
  um_copy_array(ctx, &dst->coefs, src->coefs, src->nnz);
  um_copy_array(ctx, &dst->constants, src->constants, src->nCoords);
  dst->nCoords = src->nCoords;
  dst->nnz = src->nnz;
  dst->indexCon = src->indexCon;
}

// --- evaluation ------------------------------------------------------------------

void UMCONICevalFC(UM_context* ctx, const double* x, double* /*obj*/, double* c) {
  const UMMOD* mod = ctx->model;
  if (mod == nullptr || mod->numCones == 0) return;
  // One work vector, sized for the longest record, serves all records, so a call allocates once.
  int32_t longest = 0;
  for (int32_t r = 0; r < mod->numCones; ++r)
    if (mod->cones[r]->nCoords > longest) longest = mod->cones[r]->nCoords;
  struct Work {
    double* p = nullptr;
    ~Work() { ulm_free_double(&p); }
  } work;
  ulm_malloc_double(ctx, &work.p, static_cast<uint64_t>(longest));
  for (int32_t r = 0; r < mod->numCones; ++r) {
    const UMCONIC* cone = mod->cones[r];
    // A negative indexCon marks a record still being filled; using it would write in front of c.
    if (cone->indexCon < 0) continue;
    // Forms A x + b in place: coordinates start at b and entries add to them, so repeated entries
    // sum up. With b = (1, 0), entries 2*x0 in row 0 and 1*x1 in row 1, and x = (1, 4), work is
    // (3, 4) and the norm is 5.
    for (int32_t i = 0; i < cone->nCoords; ++i) work.p[i] = cone->constants[i];
    for (int64_t k = 0; k < cone->nnz; ++k) work.p[cone->indexCoords[k]] += cone->coefs[k] * x[cone->indexVars[k]];
    double sum = 0.0;
    for (int32_t i = 0; i < cone->nCoords; ++i) sum += work.p[i] * work.p[i];
    c[cone->indexCon] += std::sqrt(sum);
  }
}

