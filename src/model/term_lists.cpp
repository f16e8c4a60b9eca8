// The term lists of the model store and the views into them.
#include "model/term_lists.h"

#include <malloc.h>

#include <algorithm>

#include "model/linear_structure.h"
#include "model/model_store.h"
#include "model/quadratic_structure.h"

namespace {

template <class T>
void clearTail(T* p, int64_t from, int64_t to) {
  for (int64_t k = from; k < to; ++k) p[k] = T{};
}

// Rows are appended one call at a time (the cuts of a node's child): a list
// that already has room is kept, and one that has none grows by half, so that
// appending does not copy the whole list at every call.
template <class T>
void growWithRoom(UM_context* ctx, T** p, int64_t count) {
  const int64_t room = *p != nullptr ? static_cast<int64_t>(malloc_usable_size(*p) / sizeof(T)) : 0;
  if (room >= count) return;
  um_resize_latched(ctx, p, std::max(count, room + room / 2));
}

}  // namespace

void um_grow_jac_terms(UM_context* ctx, UMMOD* mod, int64_t count) {
  // The views must follow the lists even when a growth fails.
  const UmOnUnwind repoint([mod] { um_point_term_views(mod); });
  growWithRoom(ctx, &mod->jacTermCons, count);
  growWithRoom(ctx, &mod->jacTermVars, count);
  growWithRoom(ctx, &mod->jacTermValues, count);
  growWithRoom(ctx, &mod->jacTermKinds, count);
  growWithRoom(ctx, &mod->jacTermPos, count);
  clearTail(mod->jacTermPos, mod->jacTermCount, count);
  um_point_term_views(mod);
}

void um_grow_rsd_jac_terms(UM_context* ctx, UMMOD* mod, int64_t count) {
  // The views must follow the lists even when a growth fails.
  const UmOnUnwind repoint([mod] { um_point_term_views(mod); });
  um_resize_latched(ctx, &mod->rsdJacTermRsds, count);
  um_resize_latched(ctx, &mod->rsdJacTermVars, count);
  um_resize_latched(ctx, &mod->rsdJacTermValues, count);
  um_resize_latched(ctx, &mod->rsdJacTermKinds, count);
  um_resize_latched(ctx, &mod->rsdJacTermPos, count);
  clearTail(mod->rsdJacTermPos, mod->rsdJacTermCount, count);
  um_point_term_views(mod);
}

void um_grow_hess_terms(UM_context* ctx, UMMOD* mod, int64_t count) {
  // The views must follow the lists even when a growth fails.
  const UmOnUnwind repoint([mod] { um_point_term_views(mod); });
  um_resize_latched(ctx, &mod->hessTermVars1, count);
  um_resize_latched(ctx, &mod->hessTermVars2, count);
  um_resize_latched(ctx, &mod->hessTermValues, count);
  um_resize_latched(ctx, &mod->hessTermKinds, count);
  um_resize_latched(ctx, &mod->hessTermPos, count);
  um_resize_latched(ctx, &mod->hessTermCons, count);
  clearTail(mod->hessTermPos, mod->hessTermCount, count);
  um_point_term_views(mod);
}

void um_point_term_views(UMMOD* mod) {
  UMLIN* lin = mod->lin;
  if (lin != nullptr) {
    lin->conCoefs = mod->jacTermValues;
    lin->conIndexCons = mod->jacTermCons;
    lin->conIndexVars = mod->jacTermVars;
    lin->conNzPos = mod->jacTermPos;
    lin->rsdCoefs = mod->rsdJacTermValues;
    lin->rsdIndexRsds = mod->rsdJacTermRsds;
    lin->rsdIndexVars = mod->rsdJacTermVars;
    lin->rsdNzPos = mod->rsdJacTermPos;
  }
  UMQUAD* quad = mod->quad;
  if (quad != nullptr) {
    quad->termCoefs = mod->hessTermValues;
    quad->termIndexCons = mod->hessTermCons;
    quad->termIndexVars1 = mod->hessTermVars1;
    quad->termIndexVars2 = mod->hessTermVars2;
    quad->termHessPos = mod->hessTermPos;
    // The quadratic Jacobian entries sit right behind the linear ones.
    const int64_t offset = lin != nullptr ? lin->conNnz : 0;
    quad->jacEntryCons = mod->jacTermCons != nullptr ? mod->jacTermCons + offset : nullptr;
    quad->jacEntryVars = mod->jacTermVars != nullptr ? mod->jacTermVars + offset : nullptr;
    quad->jacEntryPos = mod->jacTermPos != nullptr ? mod->jacTermPos + offset : nullptr;
  }
}
