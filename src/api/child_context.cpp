// Child contexts of internal sub-solves and the copy of a parent's model.
#include "api/child_context.h"

#include <cstring>

#include "core/alloc.h"
#include "core/fatal.h"
#include "core/run_totals.h"
#include "options/option_copy.h"
#include "model/item_arrays.h"
#include "model/model_store.h"
#include "activeset/activeset_state.h"
#include "api/api_frame.h"
#include "api/context_lifecycle.h"

namespace {

// Replaces *to by a copy of count elements of from, taken through the
// parent's allocator; null when the parent has no such array.
template <class T>
void copyArray(UM_context* parent, T** to, const T* from, int64_t count) {
  // The old block goes first, so a child that is filled a second time cannot keep an array its
  // parent lacks. For the same reason from must not point into *to.
  ulm_free_any(to);
  if (from == nullptr || count <= 0) return;
  void* block = nullptr;
  ulm_malloc_sized(parent, &block, static_cast<uint64_t>(count), sizeof(T));
  *to = static_cast<T*>(block);
  // Copies raw bytes, so T has to be a plain value type, and from must hold at least count
  // elements. An array of pointers copied this way would share its targets with the parent, which
  // is why copyDivingGuides copies each guide by itself.
  std::memcpy(*to, from, static_cast<size_t>(count) * sizeof(T));
}

// Replaces *to by a zero-filled array of count elements (the child fills
// its own values).
template <class T>
void freshArray(UM_context* parent, T** to, int64_t count) {
  um_fresh_array(parent, to, count, T{});
}

void copyDivingGuides(UM_context* parent, UM_context* child) {
  if (child->divingGuides != nullptr) {
    // The guides must be freed before the array that holds their addresses.
    for (int32_t i = 0; i < child->numDivingGuides; ++i) ulm_free_double(&child->divingGuides[i]);
    ulm_free_any(&child->divingGuides);
  }
  // Cleared before the early return, so a parent without guides leaves the child with a count that
  // matches its empty list.
  child->numDivingGuides = 0;
  if (parent->divingGuides == nullptr || parent->numDivingGuides <= 0) return;
  // Zero filling leaves the entries that the loop has not reached yet as null pointers.
  freshArray(parent, &child->divingGuides, parent->numDivingGuides);
  for (int32_t i = 0; i < parent->numDivingGuides; ++i) {
    copyArray(parent, &child->divingGuides[i], parent->divingGuides[i], parent->n);
    // The count grows only after a guide is in place. If the allocation for the third guide
    // throws, the count is 2 and covers exactly the finished ones, so a later cleanup loop stays
    // within them.
    child->numDivingGuides = i + 1;
  }
}

}  // namespace

UM_context* um_new_puts_subproblem(UM_context* parent, UM_puts_callback putsCallback, void* putsUserData,
                                   void* parentUserData, int kind) {
  UM_context* child = ULM_new_puts_subproblem(putsCallback, parentUserData, kind);
  if (child == nullptr) return nullptr;
  // The root is handed down unchanged, so a child of a child points to the topmost context and not
  // to its direct parent. Without a parent the new context is its own root.
  child->rootContext = parent != nullptr ? parent->rootContext : child;
  if (um_init(child) != 0) {
    // um_init leaves a failed context allocated, so it is released here before null is returned.
    UM_free(&child);
    return nullptr;
  }
  // Creation was given parentUserData, so the callback is stored again here together with its own
  // putsUserData. With a null callback the child keeps what creation set up.
  if (putsCallback != nullptr) {
    UlmLock lock(child);
    child->putsCallback = putsCallback;
    child->putsUserData = putsUserData;
  }
  return child;
}

int um_copy_problem(UM_context* parent, UM_context* child, int copyTypes, int copySolverState) {
  // Resetting first matters because the next step, going by its name, carries over only options
  // that differ from their defaults. An option set earlier on the child but left at its default in
  // the parent would otherwise survive.
  ULM_reset_params_to_defaults(child);
  copyNondefaultOptions(parent, child);
  {
    // Taken as they are: the child evaluates the same callbacks.
    UlmLock lock(child);
    ulmStoreIntOption(child, ULM_ROW_concurrent_evals, parent->concurrent_evals);
    ulmStoreIntOption(child, ULM_ROW_gradopt, parent->gradopt);
    ulmStoreIntOption(child, ULM_ROW_hessopt, parent->hessopt);
    // The eff copy of hessopt is a field apart from the option stored above, so it is taken over
    // separately.
    child->eff.hessopt = parent->eff.hessopt;
  }
  // Called after the block above has released the child's lock, because um_init_copy takes that
  // lock itself. Its result can be dropped: it returns 0 on every path, and a failed allocation
  // leaves it by throwing.
  um_init_copy(parent, child, copyTypes, copySolverState);
  // The model records are copied only when both contexts have a model store.
  if (parent->model != nullptr && child->model != nullptr && UMMODcopy(parent, parent->model, child->model) != 0)
    return UM_RC_OUT_OF_MEMORY;
  return 0;
}

int um_init_copy(UM_context* parent, UM_context* child, int copyTypes, int copySolverState) {
  UlmLock lock(child);
  // The sizes are held in 64 bits, so sums such as m + n and m + 1 below cannot overflow 32 bits.
  const int64_t n = parent->n;
  const int64_t m = parent->m;
  const int64_t nCC = parent->modelHdr.numCompCons;

  // Names are never copied.
  um_free_names(&child->xNames, child->n);
  um_free_names(&child->cNames, child->m);
  um_free_names(&child->ccNames, child->modelHdr.numCompCons);
  ulm_free_char(&child->objName);

  child->modelHdr = parent->modelHdr;
  child->modelHdr.namesSet = 0;  // the names stayed behind
  child->n = parent->n;
  child->m = parent->m;
  child->eff.ms_seed = parent->eff.ms_seed;
  child->xInitIsDefault = parent->xInitIsDefault;
  child->lambdaInitIsDefault = parent->lambdaInitIsDefault;
  child->isLeastSquares = parent->isLeastSquares;
  child->app_nnzJ = parent->app_nnzJ;
  child->app_nnzH = parent->app_nnzH;
  child->numLinearCons = parent->numLinearCons;
  child->numRangedCons = parent->numRangedCons;
  child->rangedConsNnzJ = parent->rangedConsNnzJ;
  child->loadedN = parent->loadedN;
  child->loadedM = parent->loadedM;
  child->loadedNnzJ = parent->loadedNnzJ;
  const int64_t nnzJ = parent->app_nnzJ;
  const int64_t nnzH = parent->app_nnzH;

  // Without copyTypes the child is the continuous relaxation.
  if (copyTypes == 1)
    copyArray(parent, &child->xTypes, parent->xTypes, n);
  else
    freshArray(parent, &child->xTypes, parent->xTypes != nullptr ? n : 0);
  // Copied in both cases, so even a relaxed child still carries the parent's xTypesOrig.
  copyArray(parent, &child->xTypesOrig, parent->xTypesOrig, n);
  copyDivingGuides(parent, child);

  // An unconstrained parent has no constraint arrays: nothing to copy.
  copyArray(parent, &child->xLoBnds, parent->xLoBnds, n);
  copyArray(parent, &child->xUpBnds, parent->xUpBnds, n);
  copyArray(parent, &child->xInitGiven, parent->xInitGiven, n);
  copyArray(parent, &child->x, parent->x, n);
  copyArray(parent, &child->lambdaInitGiven, parent->lambdaInitGiven, n);
  // This array has m + n entries, not n: with 2 constraints and 3 variables, 5 values are copied.
  copyArray(parent, &child->lambda, parent->lambda, m + n);
  copyArray(parent, &child->cConstants, parent->cConstants, m);
  copyArray(parent, &child->cTypes, parent->cTypes, m);
  copyArray(parent, &child->cLoBnds, parent->cLoBnds, m);
  copyArray(parent, &child->cUpBnds, parent->cUpBnds, m);
  copyArray(parent, &child->cPresolveMarks, parent->cPresolveMarks, m);
  copyArray(parent, &child->cBndTypes, parent->cBndTypes, m);
  copyArray(parent, &child->xBndTypes, parent->xBndTypes, n);
  copyArray(parent, &child->jacIndexVars, parent->jacIndexVars, nnzJ);
  copyArray(parent, &child->jacIndexCons, parent->jacIndexCons, nnzJ);
  copyArray(parent, &child->jacRowCounts, parent->jacRowCounts, m);
  copyArray(parent, &child->jacNzKinds, parent->jacNzKinds, nnzJ);
  copyArray(parent, &child->hessIndexVars1, parent->hessIndexVars1, nnzH);
  copyArray(parent, &child->hessIndexVars2, parent->hessIndexVars2, nnzH);
  // Holds one entry more than there are rows, so m = 3 copies 4 values, and an existing array
  // still yields one entry when m is 0.
  copyArray(parent, &child->jacRowStarts, parent->jacRowStarts, parent->jacRowStarts != nullptr ? m + 1 : 0);

  // The child evaluates its own values.
  freshArray(parent, &child->objGrad, parent->objGrad != nullptr ? n : 0);
  // Only the size follows the parent; the values start at zero. Where the parent has no such array
  // the count passed is 0.
  freshArray(parent, &child->hessVec, parent->hessVec != nullptr ? n : 0);
  freshArray(parent, &child->c, parent->c != nullptr ? m : 0);
  freshArray(parent, &child->jac, parent->jac != nullptr ? nnzJ : 0);
  freshArray(parent, &child->hess, parent->hess != nullptr ? nnzH : 0);

  copyArray(parent, &child->cProperties, parent->cProperties, m);
  copyArray(parent, &child->xLoBndsSaved, parent->xLoBndsSaved, n);
  copyArray(parent, &child->fdConValues, parent->fdConValues, m);
  copyArray(parent, &child->fdConFlags, parent->fdConFlags, m);
  copyArray(parent, &child->cStatus, parent->cStatus, m);
  copyArray(parent, &child->xStatus, parent->xStatus, n);
  copyArray(parent, &child->relStepSizes, parent->relStepSizes, n);
  copyArray(parent, &child->xUpBndsSaved, parent->xUpBndsSaved, n);
  copyArray(parent, &child->linearVars, parent->linearVars, n);
  copyArray(parent, &child->honorBnds, parent->honorBnds, n);
  copyArray(parent, &child->cHonorBnds, parent->cHonorBnds, m);
  copyArray(parent, &child->cFeasTols, parent->cFeasTols, m);
  copyArray(parent, &child->xFeasTols, parent->xFeasTols, n);
  // Settings per pair are sized by nCC, unlike their neighbours, which are sized by n or m.
  copyArray(parent, &child->ccFeasTols, parent->ccFeasTols, nCC);
  copyArray(parent, &child->xScaleFactors, parent->xScaleFactors, n);
  copyArray(parent, &child->xScaleCenters, parent->xScaleCenters, n);
  copyArray(parent, &child->cScaleFactors, parent->cScaleFactors, m);
  copyArray(parent, &child->ccScaleFactors, parent->ccScaleFactors, nCC);
  copyArray(parent, &child->xMipInitVals, parent->xMipInitVals, n);
  copyArray(parent, &child->xStrategies, parent->xStrategies, n);
  copyArray(parent, &child->xPriorities, parent->xPriorities, n);
  copyArray(parent, &child->mpecSlackVars, parent->mpecSlackVars, n);
  copyArray(parent, &child->ccIndexVars1, parent->ccIndexVars1, nCC);
  copyArray(parent, &child->ccIndexVars2, parent->ccIndexVars2, nCC);
  // Sized by variables and not by pairs: with 10 variables and 3 pairs, 10 entries are copied.
  // Without pairs the count is 0 and the child gets none.
  copyArray(parent, &child->ccPartner, parent->ccPartner, nCC > 0 ? n : 0);

  // A node of the branch and bound passes its node role on; a child never
  // loses the role its own kind gave it.
  if (parent->mip_method == opt::mip_method::Bb && parent->isMipNodeSubproblem) ulm_set_kind_flag(child, 1);

  if (copyTypes == 1) {
    // With the types kept, the child also starts from the parent's incumbent: its flag, gaps,
    // objective and point are taken over together.
    child->isMip = parent->isMip;
    child->mipResult.solveFlag = parent->mipResult.solveFlag;
    UmMipTotals mip;
    mip.incumbentExists = parent->mipResult.incumbentExists;
    mip.absGap = parent->mipResult.absGap;
    mip.relGap = parent->mipResult.relGap;
    mip.incumbentObj = parent->mipResult.incumbentObj;
    ulm_store_mip_totals(child, mip);
    copyArray(parent, &child->mipIncumbentX, parent->mipIncumbentX, n);
  } else {
    child->isMip = 0;
    child->mipResult.solveFlag = 0;
    UmMipTotals mip;
    mip.incumbentExists = 0;
    // With no incumbent there is no gap to measure, so both gaps are set to UM_INFBOUND.
    mip.absGap = UM_INFBOUND;
    mip.relGap = UM_INFBOUND;
    ulm_store_mip_totals(child, mip);
    // Removes a point left from an earlier copy, which would contradict the cleared incumbent
    // flag.
    ulm_free_double(&child->mipIncumbentX);
  }

  // The second test also covers a parent that has residuals without being marked as least squares.
  if (parent->isLeastSquares == 1 || parent->nR > 0) {
    const int64_t nR = parent->nR;
    const int64_t rsdNnz = parent->rsd_nnzJ;
    child->nR = parent->nR;
    child->rsdNumVars = parent->rsdNumVars;
    child->rsd_nnzJ = parent->rsd_nnzJ;
    copyArray(parent, &child->rsdTypes, parent->rsdTypes, nR);
    copyArray(parent, &child->rsdConstants, parent->rsdConstants, nR);
    copyArray(parent, &child->fdRsdValues, parent->fdRsdValues, nR);
    copyArray(parent, &child->fdRsdFlags, parent->fdRsdFlags, nR);
    copyArray(parent, &child->rsdJacIndexRsds, parent->rsdJacIndexRsds, rsdNnz);
    copyArray(parent, &child->rsdJacIndexVars, parent->rsdJacIndexVars, rsdNnz);
    // The same split as for the constraints: structure and constants are copied, while the
    // residual and Jacobian values start at zero.
    freshArray(parent, &child->rsd, parent->rsd != nullptr ? nR : 0);
    freshArray(parent, &child->rsdJac, parent->rsdJac != nullptr ? rsdNnz : 0);
  }

  // Only the pointers are copied, so parent and child share the user data, which must stay valid
  // for as long as the child may call back.
  child->newptCallback = parent->newptCallback;
  child->newptUserData = parent->newptUserData;
  child->linsolverCallback = parent->linsolverCallback;
  child->linsolverUserData = parent->linsolverUserData;

  if (copySolverState == 1) {
    // Any nonzero value makes um_restart_check refuse structural changes and um_restart_only let
    // constant changes through. Without copySolverState 1 the child keeps its own state, which is
    // 0 after um_init.
    child->solveState = -1;
    child->pre_n = parent->pre_n;
    child->pre_m = parent->pre_m;
    // These bounds are sized by pre_n, which may differ from n, so n must not be used here.
    copyArray(parent, &child->pre_xLoBnds, parent->pre_xLoBnds, parent->pre_n);
    copyArray(parent, &child->pre_xUpBnds, parent->pre_xUpBnds, parent->pre_n);
    activeSetCopyModel(parent, child);
  }
  return 0;
}
