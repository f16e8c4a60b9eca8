/*
 * Carries a fatal failure from deep inside a call to its boundary: the code is stored in the
 * context, thrown as UlmFatal and turned back into a return value there.
 */
#include "core/fatal.h"

#include "core/alloc.h"
#include "core/print.h"

void ulm_raise_fatal(UM_context* ctx, int code) {
  if (ctx != nullptr) {
    ctx->returnCode = code;
    ctx->requestCode = ULM_REQ_FINISHED;
  }
  throw UlmFatal{code};
}

void ulm_unavailable(UM_context* ctx, const char* what) {
  ulm_printf(ctx, "ERROR: %s is not available in this build.\n", what);
  ulm_raise_fatal(ctx, UM_RC_INTERNAL_ERROR);
}

void ulm_internal_error(UM_context* ctx, const char* what) {
  ulm_printf(ctx, "ERROR: Internal error: %s.\n", what);
  ulm_raise_fatal(ctx, UM_RC_INTERNAL_ERROR);
}

int ulm_boundary_code(UM_context* ctx) noexcept {
  try {
    // Rethrows the exception being handled to sort it by type, so this must run inside a catch
    // block; elsewhere it would terminate the process.
    throw;
  } catch (const UlmFatal& f) {
    ctx->returnCode = f.code;
    ctx->requestCode = ULM_REQ_FINISHED;
  } catch (const std::bad_alloc&) {
    // Memory taken outside the wrappers (standard containers): report it as
    // the wrappers do.
    ctx->returnCode = UM_RC_OUT_OF_MEMORY;
    ctx->requestCode = ULM_REQ_FINISHED;
    // Printing may throw too, and an exception leaving this noexcept function would terminate.
    try {
      ulm_print_memory_advice(ctx);
    } catch (...) {
    }
  } catch (...) {
    ctx->returnCode = UM_RC_INTERNAL_ERROR;
    ctx->requestCode = ULM_REQ_FINISHED;
  }
  return ctx->returnCode;
}
