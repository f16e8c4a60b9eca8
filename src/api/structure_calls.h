// Small pieces shared by the exported structure and callback calls.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "api/api_frame.h"

struct UMCB;

// A call that only prepares arguments for list forms but, unlike an _all
// form, answers -515 on a latched context itself.
inline UmCall umForwardLatched(const char* name, unsigned needs, UmState state = UmState::any) {
  UmCall call = umForward(name, needs, state);
  call.testLatch = true;
  return call;
}

// The checks of a term list before the lock: the count of nonzero elements
// (0 ends the call with 0), then each array in order. UM_GO to go on.
inline int um_check_terms(UM_context* ctx, const UmCall& call, int64_t nnz,
                          std::initializer_list<std::pair<const void*, const char*>> arrays) noexcept {
  int rc = um_check_count(ctx, call, nnz, "nonzero elements");
  if (rc != UM_GO) return rc;
  for (const auto& array : arrays) {
    rc = um_check_null(ctx, call, array.first, array.second);
    if (rc != UM_GO) return rc;
  }
  return UM_GO;
}

// Calls list(index) with an index list of nnz copies of one index,
// taken from the context's allocator and released on every path.
template <class List>
int um_with_repeated_index(UM_context* ctx, int64_t nnz, int32_t index, List&& list) {
  struct Owned {
    int32_t* p = nullptr;
    ~Owned() { ulm_free_int(&p); }
  } owned;
  ulm_malloc_int(ctx, &owned.p, static_cast<uint64_t>(nnz));
  for (int64_t k = 0; k < nnz; ++k) owned.p[k] = index;
  return list(static_cast<const int32_t*>(owned.p));
}

// The work of the add list forms, run under the context mutex: checks every
// term first (reporting the first bad one against call), then stores them.
// Returns 0 or the code of the reported failure.
int um_lin_add_con_terms(UM_context* ctx, const UmCall& call, int64_t nnz, const int32_t* indexCons,
                         const int32_t* indexVars, const double* coefs);
int um_lin_add_obj_terms(UM_context* ctx, const UmCall& call, int64_t nnz, const int32_t* indexVars,
                         const double* coefs);

// Pattern setters behind the exported calls, under the context mutex. Each
// checks its pattern, appends its entries to the term list and returns 0, or
// prints the failure and returns its code (nothing stored then).
int um_set_cb_obj_grad_pattern(UM_context* ctx, UMCB* cb, int nV, const int32_t* vars);
int um_set_cb_jac_pattern(UM_context* ctx, UMCB* cb, int64_t nnzJ, const int32_t* cons, const int32_t* vars);
int um_set_cb_rsd_jac_pattern(UM_context* ctx, UMCB* cb, int64_t nnzJ, const int32_t* rsds, const int32_t* vars);
int um_set_cb_hess_pattern(UM_context* ctx, UMCB* cb, int64_t nnzH, const int32_t* vars1, const int32_t* vars2);
