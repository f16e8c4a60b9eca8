// Residuals of a least-squares model and their constant terms.
#include <cstdint>
#include <limits>

#include "api/api_frame.h"
#include "model/item_arrays.h"
#include "model/model_store.h"
#include "core/print.h"

// The first lambda decides whether there is work: UM_GO leads on to the second one, while any
// other value ends the call with that code.
int UM_add_rsds(UM_context* ctx, int nR, int* indexRsds) {
  const UmCall call = umSetter("UM_add_rsds", UM_NEED_NONE, UmState::unsolved);
  return um_call(
      ctx, call,
      [&]() -> int {
        // A request for zero residuals succeeds and still marks residuals as added; indexRsds is
        // not written.
        if (nR == 0) {
          ctx->model->rsdsAdded = 1;
          return 0;
        }
        // The limit is compared by subtraction, so the test itself cannot overflow. With 10
        // residuals present, the largest accepted nR is 2147483637.
        if (nR < 0 || nR > std::numeric_limits<int32_t>::max() - ctx->nR) {
          ulm_printf(ctx, "ERROR: UM_add_rsds given a bad problem size.\n");
          return um_fail(ctx, call, UM_RC_BAD_SIZE);
        }
        return UM_GO;
      },
      [&]() -> int {
        UMMOD* mod = ctx->model;
        const int64_t k = ctx->nR;
        const int64_t total = k + nR;
        mod->rsdsAdded = 1;
        // A failed growth may have lost an array: nothing may use this model.
        um_latch_on_fatal(ctx, [&] {
          // Old entries occupy 0 to k - 1. The new ones start with value 0, constant 0 and type
          // -1.
          um_grow(ctx, &ctx->rsd, k, total, 0.0);
          um_grow(ctx, &ctx->rsdConstants, k, total, 0.0);
          um_grow(ctx, &ctx->rsdTypes, k, total, -1);
        });
        // Both counts are raised only after all three arrays have grown, so neither names a
        // residual without storage.
        mod->numRsds = static_cast<int32_t>(total);
        ctx->nR = static_cast<int32_t>(total);
        // The index output is optional. With 4 residuals present and nR 2, it receives 4 and 5.
        if (indexRsds != nullptr)
          for (int32_t j = 0; j < nR; ++j) indexRsds[j] = static_cast<int32_t>(k) + j;
        return 0;
      });
}

int UM_add_rsd(UM_context* ctx, int* indexRsd) { return UM_add_rsds(ctx, 1, indexRsd); }

// The count is an argument and is evaluated before the call, hence the null test on ctx here.
int UM_get_number_rsds(UM_context* ctx, int* nR) {
  return um_get_count(ctx, "UM_get_number_rsds", "nR", ctx != nullptr ? ctx->nR : 0, nR);
}

int UM_add_rsd_constants(UM_context* ctx, int nR, const int* indexRsds, const double* constants) {
  const UmCall call = umSetter("UM_add_rsd_constants", UM_NEED_RSDS);
  return um_list_call(
      ctx, call, umResiduals, nR, indexRsds, {{constants, "constants"}}, [] {},
      [&](int32_t i, int32_t j) -> int {
        if (!um_finite(constants[i])) {
          ulm_printf(ctx, "ERROR: constants[%d] corresponding to residual %d is undefined.\n", i, j);
          return UM_RC_BAD_RSD;
        }
        // Constants accumulate, so a residual listed twice, or set by an earlier call, receives
        // the sum. In the lambda i is the list position and j the residual.
        ctx->rsdConstants[j] += constants[i];
        return 0;
      });
}
// An index list covering the residuals is supplied to the list form, so constants is read in
// residual order.
int UM_add_rsd_constants_all(UM_context* ctx, const double* constants) {
  return um_all_call(ctx, umForward("UM_add_rsd_constants_all", UM_NEED_RSDS), umResiduals,
                     [&](int32_t n, const int32_t* idx) { return UM_add_rsd_constants(ctx, n, idx, constants); });
}
int UM_add_rsd_constant(UM_context* ctx, int indexRsd, double constant) {
  return UM_add_rsd_constants(ctx, 1, &indexRsd, &constant);
}
