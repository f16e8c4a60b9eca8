// Routines of the older interface, set one by one, and the callback block
// through which a problem of the older loader is evaluated: every
// evaluation goes through the model store, so the solve of such a problem
// gets a store with one block whose routines call the older ones.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include "model/eval_callbacks.h"
#include "model/item_arrays.h"
#include "model/model_store.h"
#include "core/alloc.h"
#include "core/fatal.h"
#include "core/option_values.h"
#include "core/print.h"
#include "core/request_codes.h"
#include "core/timers.h"

namespace {

// --- adapters: the block's routines call the owner's older routines -----------

UM_context* ownerOf(void* userParams) { return static_cast<UM_context*>(userParams); }

// One call of an older evaluation routine in its 32- or 64-bit form.
int callOlder(UM_context* owner, ULM_callback r32, ULM_callback64 r64, int request, const double* x,
              const double* lambda, double* obj, double* c, double* objGrad, double* jac, double* hess,
              double* hessVec) {
  // The sizes are read from the owner at each call, so the adapters carry no copies that could go
  // stale between solves.
  const int n = owner->n;
  const int m = owner->m;
  void* user = owner->ulmUserParams;
  // The 32-bit form wins when both are registered. It receives the nonzero counts narrowed to int,
  // so a pattern whose counts do not fit an int needs the 64-bit form alone.
  if (r32 != nullptr)
    return r32(request, n, m, static_cast<int>(owner->app_nnzJ), static_cast<int>(owner->app_nnzH), x, lambda, obj,
               c, objGrad, jac, hess, hessVec, user);
  if (r64 != nullptr)
    return r64(request, n, m, static_cast<int64_t>(owner->app_nnzJ), static_cast<int64_t>(owner->app_nnzH), x,
               lambda, obj, c, objGrad, jac, hess, hessVec, user);
  // With neither form set the caller gets an error code instead of 0, so an evaluation that wrote
  // nothing is not taken for a finished one.
  return UM_RC_CALLBACK_ERR;
}

// Passes the request type through unchanged, together with the gradient and Jacobian buffers, so
// one older routine can deliver values and first derivatives in the same call. Multipliers and
// Hessian buffers are null here, and the routine must not touch them.
int funcAdapter(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void* userParams) {
  UM_context* o = ownerOf(userParams);
  return callOlder(o, o->ulmFuncCallback, o->ulmFuncCallback64, rq->type, rq->x, nullptr, rs->obj, rs->c,
                   rs->objGrad, rs->jac, nullptr, nullptr);
}

// The request is fixed to EVALGA instead of being taken from rq. The objective and constraint
// buffers are null, so the routine may write only objGrad and jac.
int gradAdapter(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void* userParams) {
  UM_context* o = ownerOf(userParams);
  return callOlder(o, o->ulmGradCallback, o->ulmGradCallback64, EVALGA, rq->x, nullptr, nullptr, nullptr,
                   rs->objGrad, rs->jac, nullptr, nullptr);
}

// Matrix and product requests share this adapter: both buffers are handed over and rq->type tells
// the older routine which one to fill. For a product, hessVec is input and output at once, which
// is why the vector is copied into it before the call.
int hessAdapter(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void* userParams) {
  UM_context* o = ownerOf(userParams);
  // The older routine multiplies the vector it finds in hessVector.
  if (rs->hessVec != nullptr && rq->vec != nullptr)
    for (int32_t i = 0; i < o->n; ++i) rs->hessVec[i] = rq->vec[i];
  return callOlder(o, o->ulmHessCallback, o->ulmHessCallback64, rq->type, rq->x, rq->lambda, nullptr, nullptr,
                   nullptr, nullptr, rs->hess, rs->hessVec);
}

// Residuals and their Jacobian use the same signatures, so one helper serves both, and the adapter
// passes null for the buffer it does not want filled. The order of choice is the 32-bit form, the
// 64-bit form, then the form without sizes.
int callOlderLsq(UM_context* o, ULM_lsq_callback_nvec rv, ULM_lsq_callback r32, ULM_lsq_callback64 r64,
                 const double* x, double* rsd, double* rsdJac) {
  void* user = o->ulmUserParams;
  if (r32 != nullptr) return r32(o->n, o->nR, static_cast<int>(o->rsd_nnzJ), x, rsd, rsdJac, user);
  if (r64 != nullptr) return r64(o->n, o->nR, static_cast<int64_t>(o->rsd_nnzJ), x, rsd, rsdJac, user);
  // This form receives neither n, nR nor the nonzero count, so its routine has to know the
  // dimensions itself.
  if (rv != nullptr) return rv(x, rsd, rsdJac, user);
  return UM_RC_CALLBACK_ERR;
}

int rsdAdapter(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void* userParams) {
  UM_context* o = ownerOf(userParams);
  return callOlderLsq(o, o->ulmLsqResCallbackNvec, o->ulmLsqResCallback, o->ulmLsqResCallback64, rq->x, rs->rsd,
                      nullptr);
}

int rsdJacAdapter(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void* userParams) {
  UM_context* o = ownerOf(userParams);
  return callOlderLsq(o, o->ulmLsqJacCallbackNvec, o->ulmLsqJacCallback, o->ulmLsqJacCallback64, rq->x, nullptr,
                      rs->rsdJac);
}

// Serves two kinds of routine. The point routines get the objective, constraints, gradient and
// Jacobian as well. Only when neither of them is set does the simpler routine run, with just n, x
// and lambda. The arrays come from the owner in userData, while ctx is handed on as the context
// argument.
int newptAdapter(UM_context* ctx, const double* x, const double* lambda, void* userData) {
  UM_context* o = ownerOf(userData);
  void* user = o->ulmUserParams;
  if (o->ulmNewptCallback == nullptr && o->ulmNewptCallback64 == nullptr)
    return o->ulmNewpointCallback != nullptr ? o->ulmNewpointCallback(ctx, o->n, x, lambda, user) : 0;
  // The routine reads the Jacobian in the order of the pattern it loaded.
  const double* jac = o->jac;
  // Declared outside the branch because jac may point into it until the user's routine has
  // returned.
  std::vector<double> loaded;
  // jacLoadedPos[k] is the sorted slot of the k-th loaded entry. If the entries were loaded for
  // constraint 1 and then constraint 0, the positions are {1, 0}, and sorted values {5, 7} reach
  // the routine as {7, 5}. Without stored positions the array is passed as it stands.
  if (jac != nullptr && o->jacLoadedPos != nullptr) {
    loaded.resize(static_cast<size_t>(o->app_nnzJ));
    for (nnzint k = 0; k < o->app_nnzJ; ++k) loaded[static_cast<size_t>(k)] = jac[o->jacLoadedPos[k]];
    jac = loaded.data();
  }
  if (o->ulmNewptCallback != nullptr)
    return o->ulmNewptCallback(ctx, o->n, o->m, static_cast<int>(o->app_nnzJ), x, lambda, o->obj, o->c, o->objGrad,
                               jac, user);
  return o->ulmNewptCallback64(ctx, o->n, o->m, static_cast<int64_t>(o->app_nnzJ), x, lambda, o->obj, o->c,
                               o->objGrad, jac, user);
}

// --- the block ------------------------------------------------------------------

template <class T>
void identity(UM_context* ctx, T** p, int64_t count) {
  // At least one element is requested even for an empty list, while the loop still writes only
  // count entries.
  um_resize(ctx, p, count > 0 ? count : 1);
  for (int64_t k = 0; k < count; ++k) (*p)[k] = static_cast<T>(k);
}

// The has-tests accept any width of a routine, matching the choice made later by callOlder and
// callOlderLsq. A new form must be added in both places, or it would be callable but count as
// missing.
bool hasFunc(const UM_context* c) { return c->ulmFuncCallback != nullptr || c->ulmFuncCallback64 != nullptr; }
bool hasGrad(const UM_context* c) { return c->ulmGradCallback != nullptr || c->ulmGradCallback64 != nullptr; }
bool hasHess(const UM_context* c) { return c->ulmHessCallback != nullptr || c->ulmHessCallback64 != nullptr; }
bool hasRes(const UM_context* c) {
  return c->ulmLsqResCallback != nullptr || c->ulmLsqResCallback64 != nullptr || c->ulmLsqResCallbackNvec != nullptr;
}
bool hasResJac(const UM_context* c) {
  return c->ulmLsqJacCallback != nullptr || c->ulmLsqJacCallback64 != nullptr || c->ulmLsqJacCallbackNvec != nullptr;
}

// Besides returning the code, this stores it in the context and sets the latch. From then on the
// setters built on setRoutine answer UM_RC_ILLEGAL_CALL.
int refuse(UM_context* ctx, int code) {
  ctx->returnCode = code;
  ctx->requestCode = ULM_REQ_FINISHED;
  ctx->illegalCallLatch = 1;
  return code;
}

// The solver reads the Jacobian by constraint and the Hessian by row, as
// the model API loads them; the user's routines write in the loaded
// pattern's order, which the block's positions map to the sorted one.
void sortPattern(int32_t* first, int32_t* second, nnzint count, nnzint* pos) {
  std::vector<nnzint> order(static_cast<size_t>(count));
  std::iota(order.begin(), order.end(), 0);
  // The stable sort keeps duplicate pairs in their loaded order, so each duplicate keeps a slot of
  // its own and the result is reproducible.
  std::stable_sort(order.begin(), order.end(), [&](nnzint a, nnzint b) {
    return first[a] != first[b] ? first[a] < first[b] : second[a] < second[b];
  });
  // The permutation is applied from copies, since writing first and second directly would
  // overwrite entries still to be read.
  std::vector<int32_t> f(first, first + count), s(second, second + count);
  for (nnzint k = 0; k < count; ++k) {
    first[k] = f[static_cast<size_t>(order[k])];
    second[k] = s[static_cast<size_t>(order[k])];
    // order maps sorted to loaded, and pos is its inverse: order {1, 2, 0} gives pos[1] = 0,
    // pos[2] = 1, pos[0] = 2.
    pos[order[k]] = k;
  }
}

// The getters and the point routines hand values out in the order the
// caller loaded, which only these positions still know.
void keepLoadedOrder(UM_context* ctx, nnzint** field, const nnzint* pos, nnzint count) {
  // The context gets an array of its own and does not point into the block's positions.
  um_resize(ctx, field, count > 0 ? count : 1);
  std::copy(pos, pos + count, *field);
}

// Reorders the pattern first and derives the row data from the sorted result. jacPos must already
// be allocated, because sortPattern only writes into it.
void sortJacobian(UM_context* ctx, UMCB* cb) {
  const nnzint nJ = ctx->app_nnzJ;
  sortPattern(ctx->jacIndexCons, ctx->jacIndexVars, nJ, cb->jacPos);
  keepLoadedOrder(ctx, &ctx->jacLoadedPos, cb->jacPos, nJ);
  um_fresh_array(ctx, &ctx->jacRowCounts, ctx->m, 0);
  // One entry more than there are constraints, so that row i always spans jacRowStarts[i] to
  // jacRowStarts[i + 1], the last row included.
  um_fresh_array<nnzint>(ctx, &ctx->jacRowStarts, static_cast<int64_t>(ctx->m) + 1, 0);
  um_fresh_array(ctx, &ctx->jacNzKinds, nJ, static_cast<char>(3));
  for (nnzint k = 0; k < nJ; ++k) ++ctx->jacRowCounts[ctx->jacIndexCons[k]];
  // A running sum that relies on the zero in entry 0. With two constraints and sorted rows {0, 1,
  // 1}, the counts are {1, 2} and the starts {0, 1, 3}; the last start equals nJ.
  for (int32_t i = 0; i < ctx->m; ++i) ctx->jacRowStarts[i + 1] = ctx->jacRowStarts[i] + ctx->jacRowCounts[i];
}

}  // namespace

// The user pointer and the clock are renewed at each call, but the store is built only while
// ctx->model is null. The adapters read the routine slots when they run, so a routine replaced
// later is picked up. Which adapters are attached is settled at build time.
int ulmBuildOlderModel(UM_context* ctx, void* userParams) {
  ctx->ulmUserParams = userParams;
  // The solve's clock starts here, as the model API's solve starts it.
  UMTimerSet* t = ctx->timers;
  // The totals are cleared before the timers start, so time from an earlier solve is not carried
  // into this one.
  std::memset(t->cpuTotal, 0, sizeof t->cpuTotal);
  std::memset(t->wallTotal, 0, sizeof t->wallTotal);
  startTimerCPU(t, ULM_CT_SOLVE);
  startTimer(t, ULM_WT_SOLVE);
  if (ctx->model != nullptr) return 0;
  const bool lsq = ctx->isLeastSquares == 1;
  // A least-squares problem needs a residual routine and any other a function routine; having only
  // the other kind does not count. Leaving here also skips the new-point hook further down.
  if (lsq ? !hasRes(ctx) : !hasFunc(ctx)) return 0;  // nothing to evaluate with: the caller reports it

  UMMOD* mod = UMMODconstruct(ctx, ctx->putsCallback, ctx->putsUserData);
  if (mod == nullptr) throwAllocError(ctx);
  mod->numVars = ctx->n;
  mod->varsAdded = 1;
  mod->numCons = ctx->m;
  mod->consAdded = ctx->m > 0 ? 1 : 0;
  mod->numRsds = lsq ? ctx->nR : 0;
  mod->rsdsAdded = lsq ? 1 : 0;
  mod->objAdded = lsq ? 0 : 1;
  um_resize(ctx, &mod->callbacks, 1);
  UMCB* cb = UMCBconstruct(ctx, mod);
  mod->callbacks[0] = cb;
  mod->numCallbacks = 1;
  // The adapters receive the context as their user data, not the caller's pointer. They fetch that
  // pointer from ulmUserParams at each call, so a different one given at the next solve takes
  // effect without a rebuild.
  cb->userParams = ctx;

  const bool derivRoutine = lsq ? hasResJac(ctx) : hasGrad(ctx);
  if (lsq) {
    cb->nR = ctx->nR;
    identity(ctx, &cb->indexRsds, cb->nR);
    cb->rsdJacSet = 1;
    cb->rsdNnzJ = ctx->rsd_nnzJ;
    // The residual Jacobian is not sorted: its positions stay the identity, so values remain in
    // the order the pattern was loaded.
    identity(ctx, &cb->rsdJacPos, cb->rsdNnzJ);
    cb->rsdCallback = rsdAdapter;
    if (derivRoutine) cb->rsdJacCallback = rsdJacAdapter;
  } else {
    cb->evalObj = 1;
    cb->nC = ctx->m;
    identity(ctx, &cb->indexCons, cb->nC);
    cb->gradSet = 1;
    cb->nV = ctx->n;
    // The objective gradient is treated as dense, with one entry for each variable, so the older
    // routine can write objGrad[j] for variable j directly.
    identity(ctx, &cb->objGradIndexVars, cb->nV);
    cb->nnzJ = ctx->app_nnzJ;
    identity(ctx, &cb->jacListPos, cb->nnzJ);
    // This call gives jacPos its size; sortJacobian then replaces the identity with the sorted
    // positions. Swapping the two would have the sort write into an array not yet sized.
    identity(ctx, &cb->jacPos, cb->nnzJ);
    sortJacobian(ctx, cb);
    um_fresh_array(ctx, &mod->objGradKinds, ctx->n, static_cast<char>(3));
    mod->objGradNnz = ctx->n;
    cb->funcCallback = funcAdapter;
    if (derivRoutine) cb->gradCallback = gradAdapter;
    if (hasHess(ctx)) {
      cb->hessSet = 1;
      cb->nnzH = ctx->app_nnzH;
      identity(ctx, &cb->hessPos, cb->nnzH);
      // Only the exact Hessian option sorts the pattern and records the loaded order. With other
      // settings hessPos keeps the identity made just above.
      if (ctx->eff.hessopt == opt::hessopt::Exact) {
        sortPattern(ctx->hessIndexVars1, ctx->hessIndexVars2, cb->nnzH, cb->hessPos);
        keepLoadedOrder(ctx, &ctx->hessLoadedPos, cb->hessPos, cb->nnzH);
      }
      cb->hessCallback = hessAdapter;
    }
  }
  // A routine already set through UM_set_newpt_callback takes precedence, and the older ones are
  // hooked in only when that slot is empty.
  if (ctx->newptCallback == nullptr &&
      (ctx->ulmNewptCallback != nullptr || ctx->ulmNewptCallback64 != nullptr || ctx->ulmNewpointCallback != nullptr)) {
    ctx->newptCallback = newptAdapter;
    ctx->newptUserData = ctx;
  }

  // Derivative mode as the model API settles it for a block without its own.
  if (ctx->gradopt == opt::gradopt::Forward || ctx->gradopt == opt::gradopt::Central) {
    cb->gradopt = ctx->gradopt;
    mod->fdMode = ctx->gradopt == opt::gradopt::Forward ? 1 : 2;
    // Set to 1 for each variable, so none is left out of the differencing pattern.
    um_fresh_array(ctx, &cb->varInPattern, ctx->n, 1);
    // The work arrays follow the functions being differenced: one entry per residual for least
    // squares, one per constraint otherwise.
    if (lsq) {
      um_fresh_array(ctx, &ctx->fdRsdValues, ctx->nR, 0.0);
      um_fresh_array(ctx, &ctx->fdRsdFlags, ctx->nR, 0);
    } else {
      um_fresh_array(ctx, &ctx->fdConValues, ctx->m, 0.0);
      um_fresh_array(ctx, &ctx->fdConFlags, ctx->m, 0);
    }
  } else {
    cb->gradopt = ctx->gradopt;
    // A missing derivative routine is accepted only when eval_fcga is Yes and the problem is not
    // least squares, since funcAdapter then hands the gradient buffers to the function routine.
    // The residual adapter passes a null Jacobian, so least squares has no such way out.
    if (!derivRoutine && !(ctx->eval_fcga == opt::eval_fcga::Yes && !lsq)) {
      ulm_printf(ctx, "ERROR: A callback was added with gradopt=%d, but user routine %s is undefined.\n",
                 cb->gradopt, lsq ? "rsdJacCallback" : "gradCallback");
      // No half-usable store stays behind the refusal.
      UMMODdestruct(&ctx->model);
      return refuse(ctx, UM_RC_BAD_PARAMINPUT);
    }
    mod->hasExactDerivs = 1;
  }
  return 0;
}

namespace {

// Every setter: the handle check, then the slot. keepOnNull: a null
// routine leaves the slot as it was.
// The slot is named as a member, so a null handle is never dereferenced
// (not even to take a field's address) before the check.
template <class F>
int setSlot(UM_context* ctx, const char* name, F UM_context::*slot, F routine, bool keepOnNull) {
  // Must come before the slot is written, because applying the member pointer dereferences ctx.
  if (ulm_magic_check(ctx, 0, name) != 0) return UM_RC_BAD_KCPTR;
  // With keepOnNull false, a null routine clears the slot; with true, the call succeeds and
  // changes nothing.
  if (routine != nullptr || !keepOnNull) ctx->*slot = routine;
  return 0;
}

}  // namespace

// Null unregisters the routine. The 32- and 64-bit forms have separate slots and setting one does
// not clear the other, so switching to the 64-bit form also requires clearing this one.
int ULM_set_func_callback(UM_context* ctx, ULM_callback r) {
  return setSlot(ctx, "ULM_set_func_callback", &UM_context::ulmFuncCallback, r, false);
}
int ULM_set_func_callback64(UM_context* ctx, ULM_callback64 r) {
  return setSlot(ctx, "ULM_set_func_callback64", &UM_context::ulmFuncCallback64, r, false);
}
int ULM_set_grad_callback(UM_context* ctx, ULM_callback r) {
  return setSlot(ctx, "ULM_set_grad_callback", &UM_context::ulmGradCallback, r, false);
}
int ULM_set_grad_callback64(UM_context* ctx, ULM_callback64 r) {
  return setSlot(ctx, "ULM_set_grad_callback64", &UM_context::ulmGradCallback64, r, false);
}
int ULM_set_hess_callback(UM_context* ctx, ULM_callback r) {
  return setSlot(ctx, "ULM_set_hess_callback", &UM_context::ulmHessCallback, r, false);
}
int ULM_set_hess_callback64(UM_context* ctx, ULM_callback64 r) {
  return setSlot(ctx, "ULM_set_hess_callback64", &UM_context::ulmHessCallback64, r, false);
}
// From here through the multistart setters a null argument keeps the routine already registered,
// unlike the evaluation setters above.
int ULM_set_newpoint_callback(UM_context* ctx, ULM_newpoint_callback r) {
  return setSlot(ctx, "ULM_set_newpoint_callback", &UM_context::ulmNewpointCallback, r, true);
}
int ULM_set_newpt_callback(UM_context* ctx, ULM_point_callback r) {
  return setSlot(ctx, "ULM_set_newpt_callback", &UM_context::ulmNewptCallback, r, true);
}
int ULM_set_newpt_callback64(UM_context* ctx, ULM_point_callback64 r) {
  return setSlot(ctx, "ULM_set_newpt_callback64", &UM_context::ulmNewptCallback64, r, true);
}
int ULM_set_mip_node_callback(UM_context* ctx, ULM_point_callback r) {
  return setSlot(ctx, "ULM_set_mip_node_callback", &UM_context::ulmMipNodeCallback, r, true);
}
int ULM_set_mip_node_callback64(UM_context* ctx, ULM_point_callback64 r) {
  return setSlot(ctx, "ULM_set_mip_node_callback64", &UM_context::ulmMipNodeCallback64, r, true);
}
int ULM_set_ms_process_callback(UM_context* ctx, ULM_point_callback r) {
  return setSlot(ctx, "ULM_set_ms_process_callback", &UM_context::ulmMsProcessCallback, r, true);
}
int ULM_set_ms_process_callback64(UM_context* ctx, ULM_point_callback64 r) {
  return setSlot(ctx, "ULM_set_ms_process_callback64", &UM_context::ulmMsProcessCallback64, r, true);
}
int ULM_set_ms_initpt_callback(UM_context* ctx, ULM_ms_initpt_callback r) {
  return setSlot(ctx, "ULM_set_ms_initpt_callback", &UM_context::ulmMsInitptCallback, r, true);
}
// The least-squares setters clear on null again. This form comes last in callOlderLsq, so it runs
// only while the 32- and 64-bit residual slots are empty.
int ULM_lsq_set_res_callback_nvec(UM_context* ctx, ULM_lsq_callback_nvec r) {
  return setSlot(ctx, "ULM_lsq_set_res_callback_nvec", &UM_context::ulmLsqResCallbackNvec, r, false);
}
int ULM_lsq_set_jac_callback_nvec(UM_context* ctx, ULM_lsq_callback_nvec r) {
  return setSlot(ctx, "ULM_lsq_set_jac_callback_nvec", &UM_context::ulmLsqJacCallbackNvec, r, false);
}
int ULM_lsq_set_res_callback(UM_context* ctx, ULM_lsq_callback r) {
  return setSlot(ctx, "ULM_lsq_set_res_callback", &UM_context::ulmLsqResCallback, r, false);
}
int ULM_lsq_set_jac_callback(UM_context* ctx, ULM_lsq_callback r) {
  return setSlot(ctx, "ULM_lsq_set_jac_callback", &UM_context::ulmLsqJacCallback, r, false);
}
int ULM_lsq_set_res_callback64(UM_context* ctx, ULM_lsq_callback64 r) {
  return setSlot(ctx, "ULM_lsq_set_res_callback64", &UM_context::ulmLsqResCallback64, r, false);
}
int ULM_lsq_set_jac_callback64(UM_context* ctx, ULM_lsq_callback64 r) {
  return setSlot(ctx, "ULM_lsq_set_jac_callback64", &UM_context::ulmLsqJacCallback64, r, false);
}
