// Dispatch of the evaluation requests to the user routines of the callback
// blocks.
#include "model/callback_dispatch.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>

#include "core/alloc.h"
#include "core/print.h"

// The most result arrays one block call takes (values with derivatives).
constexpr int kArraysPerCall = 3;

// arrays[i] serves the i-th take of a call, so one buffer may hold constraint values now and
// Hessian values later. Holding busy gives sole use of the arrays and capacities, which are not
// atomic themselves.
struct UMCBScratchSlot {
  std::atomic<int32_t> busy{0};           // 1 while an evaluation holds the slot
  double* arrays[kArraysPerCall] = {};    // owned, grown on demand
  int64_t capacity[kArraysPerCall] = {};  // doubles held by each array
};

struct UMCBScratch {
  int32_t numSlots = 0;              // length of slots
  UMCBScratchSlot* slots = nullptr;  // owned
};

// The slot count is fixed here from omp_get_max_threads(); more simultaneous evaluations than that
// still work, since ResultArrays falls back to arrays of its own.
UMCBScratch* UMCBScratchConstruct() {
  auto* scratch = new (std::nothrow) UMCBScratch;
  if (scratch == nullptr) return nullptr;
  // One slot per thread the evaluations may run on.
  scratch->numSlots = std::max(1, omp_get_max_threads());
  scratch->slots = new (std::nothrow) UMCBScratchSlot[static_cast<size_t>(scratch->numSlots)];
  if (scratch->slots == nullptr) {
    delete scratch;
    return nullptr;
  }
  return scratch;
}

// No evaluation may be running: busy is not looked at, and arrays a user routine still writes to
// would be freed.
void UMCBScratchDestruct(UMCBScratch** handle) {
  UMCBScratch* scratch = *handle;
  if (scratch == nullptr) return;
  for (int32_t s = 0; s < scratch->numSlots && scratch->slots != nullptr; ++s)
    for (double*& a : scratch->slots[s].arrays) ulm_free_double(&a);
  delete[] scratch->slots;
  delete scratch;
  *handle = nullptr;
}

namespace {

// Shared by UMCBevalFC, UMCBevalGA and UMCBevalRJ so that they agree on which blocks supply
// derivatives; a block that fails the test adds nothing to their derivative arrays.
bool deliversDerivatives(const UMCB* cb) {
  return cb->gradopt == opt::gradopt::Exact || cb->gradopt == opt::gradopt::UserForward ||
         cb->gradopt == opt::gradopt::UserCentral;
}

// The combined code of the blocks of one request.
struct Outcome {
  // The flags are set but not cleared, so the combined code does not depend on block order:
  // returns of -502, 3 and -7 set evalError and failed, and code() gives -500. A positive return
  // counts as success.
  bool stop = false;
  bool failed = false;
  bool evalError = false;

  void add(int rc) {
    if (rc >= 0) return;
    if (rc == UM_RC_USER_TERMINATION)
      stop = true;
    else if (rc == UM_RC_EVAL_ERR)
      evalError = true;
    else
      failed = true;
  }
  int code() const {
    if (stop) return UM_RC_USER_TERMINATION;
    if (failed) return UM_RC_CALLBACK_ERR;
    if (evalError) return UM_RC_EVAL_ERR;
    return 0;
  }
};

// The zero-filled result arrays of one block call: those of a scratch slot
// of the model when one is free, else arrays of its own, released on every
// path. The slot is given back on every path too.
class ResultArrays {
 public:
  // Starts at the slot of its own thread number and goes round once, which usually keeps threads
  // apart: with 4 slots, thread 5 tries 1, 2, 3, 0. It does not wait when all are busy.
  explicit ResultArrays(UM_context* ctx) : ctx_(ctx) {
    UMCBScratch* scratch = ctx->model != nullptr ? ctx->model->cbScratch : nullptr;
    if (scratch == nullptr) return;
    const int32_t first = std::max(0, omp_get_thread_num()) % scratch->numSlots;
    for (int32_t k = 0; k < scratch->numSlots && slot_ == nullptr; ++k) {
      UMCBScratchSlot& s = scratch->slots[(first + k) % scratch->numSlots];
      // Set afresh for each try, because a failed exchange overwrites it with the value found. The
      // exchange is the strong form, since the weak one may fail even on a free slot.
      int32_t free = 0;
      if (s.busy.compare_exchange_strong(free, 1, std::memory_order_acquire)) slot_ = &s;
    }
  }
  ~ResultArrays() {
    // Pairs with the acquire in the constructor: the next holder sees this one's writes to the
    // arrays and capacities. used_ counts slot arrays too, for which own_ stays null.
    if (slot_ != nullptr) slot_->busy.store(0, std::memory_order_release);
    for (int i = 0; i < used_; ++i) ulm_free_double(&own_[i]);
  }
  // A copy would give back the same slot twice, the second time perhaps while another thread has
  // already claimed it.
  ResultArrays(const ResultArrays&) = delete;
  ResultArrays& operator=(const ResultArrays&) = delete;

  // The i-th call gets array i, and i is not checked, so a prepare may take at most kArraysPerCall
  // arrays.
  double* take(int64_t count) {
    const int i = used_++;
    if (slot_ == nullptr) {
      ulm_malloc_double(ctx_, &own_[i], static_cast<uint64_t>(count));
      return own_[i];
    }
    // Like a fresh block, an empty array is null.
    if (count == 0) return nullptr;
    double*& p = slot_->arrays[i];
    // Grows to the exact count and does not shrink: from empty, counts 100, 150, 120 allocate
    // twice, and the third clears just the first 120 entries. Clearing matters because scatter
    // also adds entries the routine left unwritten.
    if (p == nullptr || slot_->capacity[i] < count) {
      ulm_free_double(&p);
      slot_->capacity[i] = 0;
      ulm_malloc_double(ctx_, &p, static_cast<uint64_t>(count));
      slot_->capacity[i] = count;
    } else {
      std::fill(p, p + count, 0.0);
    }
    return p;
  }

 private:
  UM_context* ctx_;
  UMCBScratchSlot* slot_ = nullptr;
  double* own_[kArraysPerCall] = {};
  int used_ = 0;
};

UMCBrequest newRequest(int type, const double* x) {
  UMCBrequest request{};
  request.type = type;
  request.threadNum = omp_get_thread_num();
  request.x = x;
  return request;
}

// Calls one routine of a block: prepare(arrays, result) sets up the result
// record, scatter(result) adds what the routine wrote. A missing routine
// prints its message and counts as a failure.
template <class Prepare, class Scatter>
void runBlock(UM_context* ctx, const UMCB* cb, UM_eval_callback routine, const char* routineName,
              const UMCBrequest& request, Prepare&& prepare, Scatter&& scatter, Outcome& outcome) {
  if (routine == nullptr) {
    ulm_printf(ctx, "ERROR: User routine for %s undefined.\n", routineName);
    outcome.add(UM_RC_CALLBACK_ERR);
    return;
  }
  // Has to outlive scatter: the slot is given back when runBlock returns, after the results have
  // been read.
  ResultArrays arrays(ctx);
  UMCBresult result{};
  prepare(arrays, result);
  int rc = 0;
  {
    // The inner braces end the mark as soon as the routine returns, before its results are added.
    const UlmEvaluationMark mark(ctx);
    rc = routine(ctx, const_cast<UMCB*>(cb), &request, &result, cb->userParams);
  }
  // A failed block's results count as well.
  scatter(result);
  outcome.add(rc);
}

// Values of one block. Each block writes its objective value into a fresh
// zero, so every block's value is added exactly once.
void valuesOfBlock(UM_context* ctx, const UMCB* cb, const double* x, bool withDerivatives, double* obj, double* c,
                   double* objGrad, double* jac, Outcome& outcome) {
  const UMCBrequest request = newRequest(withDerivatives ? EVALFCGA : EVALFC, x);
  double objValue = 0.0;
  runBlock(
      ctx, cb, cb->funcCallback, "funcCallback", request,
      [&](ResultArrays& arrays, UMCBresult& result) {
        result.obj = &objValue;
        result.c = arrays.take(cb->nC);
        if (withDerivatives) {
          result.objGrad = arrays.take(cb->nV);
          result.jac = arrays.take(cb->nnzJ);
        }
      },
      [&](const UMCBresult& result) {
        // The routine gets a place for the objective in any case; evalObj and a non-null obj
        // decide whether its value counts.
        if (cb->evalObj && obj != nullptr) *obj += objValue;
        // Block positions map to model positions, and += lets blocks share a row: with indexCons
        // {4, 7}, result.c[1] is added to c[7].
        for (int32_t i = 0; i < cb->nC; ++i) c[cb->indexCons[i]] += result.c[i];
        // UMCBevalFC_one passes null for objGrad and jac and relies on this return.
        if (!withDerivatives) return;
        for (int64_t i = 0; i < cb->nV; ++i) objGrad[cb->objGradIndexVars[i]] += result.objGrad[i];
        for (int64_t k = 0; k < cb->nnzJ; ++k) jac[cb->jacPos[k]] += result.jac[k];
      },
      outcome);
}

void residualsOfBlock(UM_context* ctx, const UMCB* cb, const double* x, double* r, Outcome& outcome) {
  runBlock(
      ctx, cb, cb->rsdCallback, "rsdCallback", newRequest(EVALR, x),
      [&](ResultArrays& arrays, UMCBresult& result) { result.rsd = arrays.take(cb->nR); },
      [&](const UMCBresult& result) {
        for (int32_t i = 0; i < cb->nR; ++i) r[cb->indexRsds[i]] += result.rsd[i];
      },
      outcome);
}

}  // namespace

int UMCBevalFC(UM_context* ctx, const UMMOD* model, const double* x, double* obj, double* c, double* objGrad,
               double* jac) {
  if (model->numCallbacks == 0) return 0;
  Outcome outcome;
  for (int32_t b = 0; b < model->numCallbacks; ++b) {
    const UMCB* cb = model->callbacks[b];
    // Decided per block: in one pass some blocks may get EVALFCGA and others EVALFC, so objGrad
    // and jac must be valid as soon as one block qualifies.
    const bool withDerivatives = ctx->eval_fcga == opt::eval_fcga::Yes && deliversDerivatives(cb);
    valuesOfBlock(ctx, cb, x, withDerivatives, obj, c, objGrad, jac, outcome);
  }
  return outcome.code();
}

int UMCBevalFC_one(UM_context* ctx, const UMCB* cb, const double* x, double* obj, double* c) {
  Outcome outcome;
  valuesOfBlock(ctx, cb, x, false, obj, c, nullptr, nullptr, outcome);
  return outcome.code();
}

int UMCBevalGA(UM_context* ctx, const UMMOD* model, const double* x, double* objGrad, double* jac) {
  if (model->numCallbacks == 0) return 0;
  Outcome outcome;
  const UMCBrequest request = newRequest(EVALGA, x);
  for (int32_t b = 0; b < model->numCallbacks; ++b) {
    const UMCB* cb = model->callbacks[b];
    // Differenced blocks get their derivatives from finite differences.
    if (!deliversDerivatives(cb)) continue;
    runBlock(
        ctx, cb, cb->gradCallback, "gradCallback", request,
        [&](ResultArrays& arrays, UMCBresult& result) {
          result.objGrad = arrays.take(cb->nV);
          result.jac = arrays.take(cb->nnzJ);
        },
        [&](const UMCBresult& result) {
          for (int64_t i = 0; i < cb->nV; ++i) objGrad[cb->objGradIndexVars[i]] += result.objGrad[i];
          for (int64_t k = 0; k < cb->nnzJ; ++k) jac[cb->jacPos[k]] += result.jac[k];
        },
        outcome);
  }
  return outcome.code();
}

int UMCBevalH(UM_context* ctx, const UMMOD* model, int type, const double* x, const double* lambda, double sigma,
              const double* vec, double* hess, double* hessVec) {
  if (model->numCallbacks == 0) return 0;
  const bool values = type == EVALH || type == EVALH_NO_F;
  const bool product = type == EVALHV || type == EVALHV_NO_F;
  // Refused before a routine runs, so hess and hessVec stay untouched. Without blocks the return
  // above comes first and a wrong type gives 0.
  if (!values && !product) return UM_RC_CALLBACK_ERR;
  Outcome outcome;
  UMCBrequest request = newRequest(type, x);
  request.lambda = lambda;
  // Points at this function's own parameter, so the address is valid just until UMCBevalH returns.
  request.sigma = &sigma;
  if (product) request.vec = vec;
  const int32_t n = ctx->n;
  for (int32_t b = 0; b < model->numCallbacks; ++b) {
    const UMCB* cb = model->callbacks[b];
    runBlock(
        ctx, cb, cb->hessCallback, "hess_callback", request,
        [&](ResultArrays& arrays, UMCBresult& result) {
          if (values)
            result.hess = arrays.take(cb->nnzH);
          else
            result.hessVec = arrays.take(n);
        },
        [&](const UMCBresult& result) {
          // Values go through hessPos into the caller's entries, while a product is a dense vector
          // of length n that needs no map.
          if (values)
            for (int64_t k = 0; k < cb->nnzH; ++k) hess[cb->hessPos[k]] += result.hess[k];
          else
            for (int32_t i = 0; i < n; ++i) hessVec[i] += result.hessVec[i];
        },
        outcome);
  }
  return outcome.code();
}

int UMCBevalR(UM_context* ctx, const UMMOD* model, const double* x, double* r) {
  if (model->numCallbacks == 0) return 0;
  Outcome outcome;
  for (int32_t b = 0; b < model->numCallbacks; ++b) residualsOfBlock(ctx, model->callbacks[b], x, r, outcome);
  return outcome.code();
}

int UMCBevalR_one(UM_context* ctx, const UMCB* cb, const double* x, double* r) {
  Outcome outcome;
  residualsOfBlock(ctx, cb, x, r, outcome);
  return outcome.code();
}

int UMCBevalRJ(UM_context* ctx, const UMMOD* model, const double* x, double* rsdJac) {
  if (model->numCallbacks == 0) return 0;
  Outcome outcome;
  const UMCBrequest request = newRequest(EVALRJ, x);
  for (int32_t b = 0; b < model->numCallbacks; ++b) {
    const UMCB* cb = model->callbacks[b];
    // Skipped before runBlock, so a differenced block without a rsdJacCallback does not count as a
    // failure.
    if (!deliversDerivatives(cb)) continue;
    runBlock(
        ctx, cb, cb->rsdJacCallback, "rsdJacCallback", request,
        [&](ResultArrays& arrays, UMCBresult& result) { result.rsdJac = arrays.take(cb->rsdNnzJ); },
        [&](const UMCBresult& result) {
          for (int64_t k = 0; k < cb->rsdNnzJ; ++k) rsdJac[cb->rsdJacPos[k]] += result.rsdJac[k];
        },
        outcome);
  }
  return outcome.code();
}
