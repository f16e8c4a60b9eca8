// L2-norm terms of constraints: the records, the call that adds one and the
// evaluation of the norms.
#include "model/conic_structure.h"

#include <cmath>

#include "api/api_frame.h"
#include "model/model_store.h"
#include "api/structure_calls.h"
#include "model/term_lists.h"
#include "core/alloc.h"
#include "core/print.h"

// --- exported call ----------------------------------------------------------------

int UM_add_con_L2norm(UM_context* ctx, int indexCon, int nCoords, int64_t nnz, const int* indexCoords,
                      const int* indexVars, const double* coefs, const double* constants) {
  // The descriptor is shared by both lambdas below, so every message and failure code is tied to
  // the same call name.
  const UmCall call = umSetter("UM_add_con_L2norm", UM_NEED_VARS | UM_NEED_CONS, UmState::unsolved);
  // Both stages need this failure: the first one for an empty matrix, the second one before a
  // record is built.
  auto undefinedConstant = [&](int32_t i) {
    ulm_printf(ctx, "ERROR: L2 norm value constants[%d] is undefined.\n", i);
    return um_fail(ctx, call, UM_RC_BAD_CONSTRAINT);
  };
  // The first lambda decides whether the second runs: UM_GO continues, and any other value, 0
  // included, is already the result.
  return um_call(
      ctx, call,
      [&]() -> int {
        // This case comes before the other checks because no norm record results from it. Without
        // constants there is nothing to add either, and the call succeeds without having looked at
        // indexCon.
        if (nnz == 0) {
          // An empty matrix leaves the constant norm ||b||.
          if (nCoords < 1 || constants == nullptr) return 0;
          ulm_printf(ctx, "WARNING: The matrix passed to %s() is empty.  Adding constant structure.\n", call.name);
          // With no variables the norm is a plain number: constants {3, 4} give sum 25, and 5 is
          // added to the constraint.
          double sum = 0.0;
          for (int32_t i = 0; i < nCoords; ++i) {
            if (!um_finite(constants[i])) return undefinedConstant(i);
            sum += constants[i] * constants[i];
          }
          // The forwarded call checks indexCon itself. It leaves cTypes alone, so the constraint
          // does not become type 3 here.
          return UM_add_con_constant(ctx, indexCon, std::sqrt(sum));
        }
        int rc = um_check_count(ctx, call, nnz, "nonzero elements");
        if (rc != UM_GO) return rc;
        // With entries present, a count below 1 would make every coordinate index fail the range
        // test later on.
        if (nCoords < 1) {
          ulm_printf(ctx, "ERROR: The number of coordinates nCoords passed to %s() must be positive.\n", call.name);
          return um_fail(ctx, call, UM_RC_BAD_SIZE);
        }
        // This test must come before cTypes[indexCon] is read below. With m = 4 the indices 0 to 3
        // pass, while -1 and 4 are refused.
        if (indexCon < 0 || indexCon >= ctx->m) {
          ulm_printf(ctx, "ERROR: Constraint index %d passed to %s() outside of range.\n", indexCon, call.name);
          ulm_printf(ctx, "       The index should be less than %d and non-negative.\n", ctx->m);
          return um_fail(ctx, call, UM_RC_BAD_CON_INDEX);
        }
        // The constants array is missing from this list because it is optional; the code below
        // tests it for null instead.
        for (const auto& array : {std::pair<const void*, const char*>{indexCoords, "indexCoords"},
                                  {indexVars, "indexVars"},
                                  {coefs, "coefs"}}) {
          rc = um_check_null(ctx, call, array.first, array.second);
          if (rc != UM_GO) return rc;
        }
        // Further norms may join a constraint that already has one.
        const int32_t type = ctx->cTypes[indexCon];
        // A new constraint starts at -1 (see addConstraints), and 3 is what this call itself
        // stores.
        if (type != -1 && type != 1 && type != 3) {
          ulm_printf(ctx, "ERROR: Currently L2 norm structure may only be added to constraints\n");
          ulm_printf(ctx, "       with linear or constant structure.\n");
          return um_fail(ctx, call, UM_RC_BAD_CONSTRAINT);
        }
        return UM_GO;
      },
      [&]() -> int {
        // Everything is checked before the record exists, so a refused call
        // leaves no half-filled record behind.
        if (constants != nullptr)
          for (int32_t i = 0; i < nCoords; ++i)
            if (!um_finite(constants[i])) return undefinedConstant(i);
        // Repeated pairs of coordinate and variable are not merged: each entry keeps its own place
        // in the record.
        for (int64_t k = 0; k < nnz; ++k) {
          const long long pos = static_cast<long long>(k);
          if (indexCoords[k] < 0 || indexCoords[k] >= nCoords) {
            ulm_printf(ctx, "ERROR: L2 norm matrix row/coordinate index %d in indexCoords[%lld] outside of range.\n",
                       indexCoords[k], pos);
            ulm_printf(ctx, "       The index should be less than %d and non-negative.\n", nCoords);
            return um_fail(ctx, call, UM_RC_BAD_CON_INDEX);
          }
          if (indexVars[k] < 0 || indexVars[k] >= ctx->n) {
            ulm_printf(ctx, "ERROR: L2 norm matrix column/variable index %d in indexVars[%lld] outside of range.\n",
                       indexVars[k], pos);
            ulm_printf(ctx, "       The index should be less than %d and non-negative.\n", ctx->n);
            return um_fail(ctx, call, UM_RC_BAD_VAR_INDEX);
          }
          if (!um_finite(coefs[k])) {
            ulm_printf(ctx, "ERROR: L2 norm matrix coefficient %lld corresponding to\n", pos);
            ulm_printf(ctx, "       coordinate index=%d, variable index=%d, is undefined.\n", indexCoords[k],
                       indexVars[k]);
            return um_fail(ctx, call, UM_RC_BAD_CONSTRAINT);
          }
        }
        UMMOD* mod = ctx->model;
        // The array gets its extra slot first and numCones rises only when the pointer is stored,
        // so the count never covers an unset slot. With two cones the array grows to three and the
        // new one takes slot 2.
        um_resize_latched(ctx, &mod->cones, static_cast<int64_t>(mod->numCones) + 1);
        UMCONIC* cone = UMCONICconstruct(ctx, mod, nCoords, nnz);
        mod->cones[mod->numCones++] = cone;
        if (constants != nullptr)
          for (int32_t i = 0; i < nCoords; ++i) cone->constants[i] = constants[i];
        // The entries are copied, so the caller may release its arrays after the call.
        for (int64_t k = 0; k < nnz; ++k) {
          cone->indexCoords[k] = indexCoords[k];
          cone->indexVars[k] = indexVars[k];
          cone->coefs[k] = coefs[k];
        }
        cone->nCoords = nCoords;
        cone->nnz = nnz;
        cone->indexCon = indexCon;
        // Type 3 passes the type test above, which is how a second norm can join the same
        // constraint.
        ctx->cTypes[indexCon] = 3;
        return 0;
      });
}
