// Putting every option back to its default.
#include "core/alloc.h"
#include "core/fatal.h"
#include "core/print.h"
#include "options/option_params.h"
#include "options/option_table.h"

namespace {

void resetParamsLocked(UM_context* ctx) {
#define ULM_OPTION(type, field, id, tid, def, range, flags, ...) ULM_RESET_##type(field, def, flags)
#define ULM_RESET_INT(field, def, flags) \
  if (((flags)&ULM_OPTF_NORESET) == 0) ctx->field = (def);
#define ULM_RESET_DBL(field, def, flags) \
  if (((flags)&ULM_OPTF_NORESET) == 0) ctx->field = (def);
#define ULM_RESET_STR(field, def, flags) ulm_free_char(&ctx->field);
#include "core/option_table.def"
#undef ULM_OPTION
#undef ULM_RESET_INT
#undef ULM_RESET_DBL
#undef ULM_RESET_STR
  // A node sub-problem of a MIP solve works to a tighter absolute tolerance.
  if (ctx->isMipNodeSubproblem) ctx->feastolabs = 1.0e-6;
}

}  // namespace

int ULM_reset_params_to_defaults(UM_context* ctx) {
  if (ulm_magic_check(ctx, 0, "ULM_reset_params_to_defaults") != 0) return UM_RC_BAD_KCPTR;
  // The running solve holds the lock: a reset from one of its callbacks
  // would wait forever.
  if (ulmOptionsRefusedWhileSolving(ctx, "ULM_reset_params_to_defaults")) return UM_RC_ILLEGAL_CALL;
  return ulm_call_locked(ctx, [&] {
    resetParamsLocked(ctx);
    return 0;
  });
}
