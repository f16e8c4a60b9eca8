// Putting every option back to its default.
#include "core/alloc.h"
#include "core/subsystems.h"

void ULM_reset_params_to_defaults(UM_context* ctx) {
#define ULM_OPTION(type, field, id, def, ...) ULM_RESET_##type(field, def)
#define ULM_RESET_INT(field, def) ctx->field = (def);
#define ULM_RESET_DBL(field, def) ctx->field = (def);
#define ULM_RESET_STR(field, def) ulm_free_char(&ctx->field);
#include "options/option_table.def"
#undef ULM_OPTION
#undef ULM_RESET_INT
#undef ULM_RESET_DBL
#undef ULM_RESET_STR
  // A node sub-problem of a MIP solve works to a tighter absolute tolerance.
  if (ctx->isMipNodeSubproblem) ctx->feastolabs = 1.0e-6;
}
