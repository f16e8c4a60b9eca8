// Complementarity pairs of a model and their per-pair settings.
#include <cstdint>
#include <utility>

#include "api/api_frame.h"
#include "model/item_arrays.h"
#include "model/model_store.h"
#include "core/print.h"

namespace {

// Checks the pairs before they are handed to the loader. These refusals
// leave the context usable: nothing is stored and nothing latched.
int checkPairs(UM_context* ctx, const char* name, int32_t nCC, const int32_t* ccTypes, const int32_t* index1,
               const int32_t* index2) {
  // Pairs can be declared once per model. An earlier call with an empty list does not count, since
  // it leaves numCompCons at 0.
  if (ctx->modelHdr.numCompCons > 0) {
    ulm_printf(ctx, "ERROR: Can only call UM_set_compcons once to set all complementarities.\n");
    return UM_RC_ILLEGAL_CALL;
  }
  const int32_t n = ctx->n;
  // The whole list is checked before the loader sees any of it, so a bad last pair means that none
  // is stored. Within a pair the type comes first, then both signs, then both upper limits. With n
  // = 4 and the pair (7, -1), the message is about the negative second index, not about the 7.
  for (int32_t i = 0; i < nCC; ++i) {
    if (ccTypes[i] != UM_CCTYPE_VAR) {
      ulm_printf(ctx, "ERROR: The current version of Ulmora only supports complementarity constraints\n");
      ulm_printf(ctx, "       of type UM_CCTYPE_VAR (two non-negative variables). ccTypes[%d] is\n", i);
      ulm_printf(ctx, "       marked as an invalid type.\n");
      return UM_RC_ILLEGAL_CALL;
    }
    if (index1[i] < 0) {
      ulm_printf(ctx, "ERROR: A negative variable index was passed to %s().\n", name);
      ulm_printf(ctx, "       indexComps1[%d]=%d.\n", i, index1[i]);
      return UM_RC_BAD_CON_INDEX;
    }
    if (index2[i] < 0) {
      ulm_printf(ctx, "ERROR: A negative variable index was passed to %s().\n", name);
      ulm_printf(ctx, "       indexComps2[%d]=%d.\n", i, index2[i]);
      return UM_RC_BAD_CON_INDEX;
    }
    if (index1[i] >= n) {
      ulm_printf(ctx, "ERROR: Variable index passed to %s() is out of bounds.\n", name);
      ulm_printf(ctx, "       indexComps1[%d]=%d (must be less than %d).\n", i, index1[i], n);
      return UM_RC_BAD_CON_INDEX;
    }
    if (index2[i] >= n) {
      ulm_printf(ctx, "ERROR: Variable index passed to %s() is out of bounds.\n", name);
      ulm_printf(ctx, "       indexComps2[%d]=%d (must be less than %d).\n", i, index2[i], n);
      return UM_RC_BAD_CON_INDEX;
    }
  }
  return 0;
}

template <class List>
int pairsAll(UM_context* ctx, const char* name, List&& list) {
  // The forward call tests neither the latch nor for declared pairs. The list form behind it tests
  // the latch; with no pairs it receives count 0 and returns 0 without a message.
  return um_all_call(ctx, umForward(name, UM_NEED_NONE), umCompCons, std::forward<List>(list));
}

}  // namespace

int UM_set_compcons(UM_context* ctx, int nCC, const int* ccTypes, const int* indexComps1, const int* indexComps2) {
  const UmCall call = umSetter("UM_set_compcons", UM_NEED_VARS, UmState::unsolved);
  // The guard is called directly instead of through um_call, which would run a setter's work under
  // the mutex that the loader wants to take.
  const int rc = um_guard(ctx, call);
  if (rc != 0) return rc;
  // No lock here: the loader takes it.
  return ulm_call_unlocked(ctx, [&] { return um_latch_on_fatal(ctx, [&]() -> int {
    // The results of um_check_count and um_check_null are compared with UM_GO, so an empty list
    // leaves here with 0. Failures in these four checks latch the context through um_fail, unlike
    // the refusals of checkPairs below.
    int r = um_check_count(ctx, call, nCC, umCompCons.plural);
    if (r != UM_GO) return r;
    r = um_check_null(ctx, call, ccTypes, "ccTypes");
    if (r != UM_GO) return r;
    r = um_check_null(ctx, call, indexComps1, "indexComps1");
    if (r != UM_GO) return r;
    r = um_check_null(ctx, call, indexComps2, "indexComps2");
    if (r != UM_GO) return r;
    // From here on 0 means go on, not UM_GO, because checkPairs follows the other convention.
    r = checkPairs(ctx, call.name, nCC, ccTypes, indexComps1, indexComps2);
    if (r != 0) return r;
    return ULM_addcompcons(ctx, nCC, indexComps1, indexComps2);
  }); });
}

int UM_get_number_compcons(UM_context* ctx, int* nCC) {
  // The argument is evaluated before um_get_count can check the handle, so a null ctx must not be
  // dereferenced here.
  return um_get_count(ctx, "UM_get_number_compcons", "nCC", ctx != nullptr ? ctx->modelHdr.numCompCons : 0, nCC);
}

int UM_set_compcon_feastols(UM_context* ctx, int nCC, const int* indexCompCons, const double* ccFeasTols) {
  const UmCall call = umSetter("UM_set_compcon_feastols", UM_NEED_NONE);
  return um_list_call(
      ctx, call, umCompCons, nCC, indexCompCons, {{ccFeasTols, "ccFeasTols"}},
      [&] {
        // The flag and the array are set up before the first element is checked. They remain even
        // if that element then fails.
        ctx->modelHdr.feasTolsSet = 1;
        um_create_optional(ctx, &ctx->ccFeasTols, ctx->modelHdr.numCompCons, 0.0);
      },
      [&](int32_t i, int32_t j) -> int {
        // Refuses NaN and both infinities. The code goes to um_fail in um_list_call, which latches
        // the context; tolerances written for earlier positions stay.
        if (!um_finite(ccFeasTols[i])) {
          ulm_printf(ctx, "ERROR: The feasibility tolerance ccFeasTols[%d] of complementarity constraint %d is undefined.\n", i, j);
          return UM_RC_BAD_PARAMINPUT;
        }
        ctx->ccFeasTols[j] = ccFeasTols[i];
        return 0;
      });
}
int UM_set_compcon_feastols_all(UM_context* ctx, const double* ccFeasTols) {
  // The caller's array needs one value per declared pair: with 3 pairs the list form gets n = 3
  // and the indices 0, 1, 2.
  return pairsAll(ctx, "UM_set_compcon_feastols_all",
                  [&](int32_t n, const int32_t* idx) { return UM_set_compcon_feastols(ctx, n, idx, ccFeasTols); });
}
int UM_set_compcon_feastol(UM_context* ctx, int indexCompCon, double ccFeasTol) {
  // The parameters serve as arrays of one element, valid until the call returns. Messages carry
  // the name of the list form and position 0.
  return UM_set_compcon_feastols(ctx, 1, &indexCompCon, &ccFeasTol);
}

int UM_set_compcon_scalings(UM_context* ctx, int nCC, const int* indexCompCons, const double* ccScaleFactors) {
  const UmCall call = umSetter("UM_set_compcon_scalings", UM_NEED_NONE);
  return um_list_call(
      ctx, call, umCompCons, nCC, indexCompCons, {{ccScaleFactors, "ccScaleFactors"}},
      [&] {
        ctx->modelHdr.cScalingsSet = 1;
        // Must run before the elements are handled, because they write straight into
        // ccScaleFactors[j].
        um_create_optional(ctx, &ctx->ccScaleFactors, ctx->modelHdr.numCompCons, 1.0);
      },
      [&](int32_t i, int32_t j) -> int {
        double factor = ccScaleFactors[i];
        // Written as a negation so that NaN, for which every comparison is false, is caught too;
        // um_finite catches infinity. Unlike a bad tolerance, a bad factor is no failure: {2.0,
        // -1.0, NaN} is stored as 2.0, 1.0, 1.0 with two warnings, and the call returns 0.
        if (!(factor > 0.0) || !um_finite(factor)) {
          ulm_printf(ctx, "WARNING: ccScaleFactors[%d] corresponding to complementarity constraint %d\n", i, j);
          ulm_printf(ctx, "         is non-positive.  The default scaling will be used.\n");
          factor = 1.0;
        }
        ctx->ccScaleFactors[j] = factor;
        return 0;
      });
}
int UM_set_compcon_scalings_all(UM_context* ctx, const double* ccScaleFactors) {
  return pairsAll(ctx, "UM_set_compcon_scalings_all", [&](int32_t n, const int32_t* idx) {
    return UM_set_compcon_scalings(ctx, n, idx, ccScaleFactors);
  });
}
int UM_set_compcon_scaling(UM_context* ctx, int indexCompCon, double ccScaleFactor) {
  return UM_set_compcon_scalings(ctx, 1, &indexCompCon, &ccScaleFactor);
}

int UM_set_compcon_names(UM_context* ctx, int nCC, const int* indexCompCons, const char* const* ccNames) {
  // The address of the list is formed before um_set_names can look at the handle, so a null ctx
  // passes a null list instead of being dereferenced.
  return um_set_names(ctx, umSetter("UM_set_compcon_names", UM_NEED_NONE), umCompCons, nCC, indexCompCons, ccNames,
                      ctx != nullptr ? &ctx->ccNames : nullptr, "ccNames");
}
int UM_set_compcon_names_all(UM_context* ctx, const char* const* ccNames) {
  // ccNames is read by position, so it needs one entry for each declared pair.
  return pairsAll(ctx, "UM_set_compcon_names_all",
                  [&](int32_t n, const int32_t* idx) { return UM_set_compcon_names(ctx, n, idx, ccNames); });
}
int UM_set_compcon_name(UM_context* ctx, int indexCompCon, const char* ccName) {
  return UM_set_compcon_names(ctx, 1, &indexCompCon, &ccName);
}
