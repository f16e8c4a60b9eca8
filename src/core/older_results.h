// Result getters of the older interface (the value itself as the result)
// and the per-item basis statuses used as an LP warm start.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/types.h"

// Which Hessian the getters can hand out after the last solve. Both the
// count getter and the value getters read this one view, so the number of
// entries copied is always the number reported.
struct HessianView {
  int unavailable;       // 1: the mode keeps no explicit Hessian (the value getters return 1)
  nnzint count;          // entries that are copied (0 when there are none)
  const int32_t* vars1;  // count first variables
  const int32_t* vars2;  // count second variables
  const double* values;  // count values
};
HessianView ulmHessianView(const UM_context* ctx);

// Basis statuses: entry index of cStatus or xStatus. A missing array reads
// as 0 and is not written; an index out of range gives -510 (constraints)
// or -528 (variables); a bad handle -516.
int ULM_getConStatus(UM_context* ctx, int index);
int ULM_getVarStatus(UM_context* ctx, int index);
int ULM_setConStatus(UM_context* ctx, int index, int value);
int ULM_setVarStatus(UM_context* ctx, int index, int value);
