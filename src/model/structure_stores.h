// Record operations of the structure stores that the model store and the
// item calls use: linear and quadratic stores, L2-norm cones, callback
// blocks. The records themselves are in linear_structure.h,
// quadratic_structure.h, conic_structure.h and eval_callbacks.h.
#pragma once

#include <cstdint>

#include "core/context.h"

struct UMMOD;
struct UMLIN;
struct UMQUAD;
struct UMCONIC;
struct UMCB;

// Linear store: built with the C allocator (null when out of memory) and
// recorded in model->lin.
UMLIN* UMLINconstruct(UM_context* ctx, UMMOD* model);
void UMLINdestruct(UMLIN** lin);
// Copy for a child; the child's term lists must already hold their copies.
void UMLINcopy(UM_context* ctx, UMMOD* dstModel, const UMLIN* src, UMLIN* dst);
// Called when nNewCons constraints are added, before m grows.
void UMLINupdate(UMLIN* lin, int32_t nNewCons);
// Linear constraint and residual entries at the front of the term lists.
int64_t UMLINconTermCount(const UMLIN* lin);
int64_t UMLINrsdTermCount(const UMLIN* lin);

// Quadratic store: as the linear store, recorded in model->quad; null when
// out of memory.
UMQUAD* UMQUADconstruct(UM_context* ctx, UMMOD* model);
void UMQUADdestruct(UMQUAD** quad);
void UMQUADcopy(UM_context* ctx, UMMOD* dstModel, const UMQUAD* src, UMQUAD* dst);
// Called when nNewCons constraints are added, before m grows.
void UMQUADupdate(UMQUAD* quad, int32_t nNewCons);
// Quadratic terms (Hessian term list) and their Jacobian entries.
int64_t UMQUADtermCount(const UMQUAD* quad);
int64_t UMQUADjacEntryCount(const UMQUAD* quad);

// L2-norm cone records, from the context's allocator (a failure goes to the
// call boundary). The copy sizes the destination's arrays itself.
UMCONIC* UMCONICconstruct(UM_context* ctx, UMMOD* model, int32_t nCoords, int64_t nnz);
void UMCONICdestruct(UMCONIC** cone);
void UMCONICcopy(UM_context* ctx, const UMCONIC* src, UMCONIC* dst);

// Callback blocks, from the context's allocator.
UMCB* UMCBconstruct(UM_context* ctx, UMMOD* model);
void UMCBdestruct(UMCB** cb);
void UMCBcopy(UM_context* ctx, const UMCB* src, UMCB* dst);
// Grows the block's per-variable arrays that exist from oldN to newN
// variables (pattern marks 1, step sizes 0).
void UMCBaddVars(UM_context* ctx, UMCB* cb, int32_t oldN, int32_t newN);
