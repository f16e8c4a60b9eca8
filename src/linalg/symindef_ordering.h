// Fill-reducing orderings computed outside the factorisation back end.
#pragma once

#include <cstdint>

#include "core/context.h"

// Nested-dissection ordering (METIS) of the symmetric pattern given by nnz
// 1-based entries (irn, jcn) of order n. perm[i] receives the 1-based pivot
// position of variable i. Returns 0, or -1 when METIS fails (perm is then
// undefined).
int symindefMetisOrder(UM_context* ctx, int n, int64_t nnz, const int32_t* irn, const int32_t* jcn, int32_t* perm);
