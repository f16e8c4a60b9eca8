/* Creates a context, sets options by name, prints the release string and
 * frees the context. */
#include <stdio.h>

#include "ulmora.h"

int main(void) {
  char release[64];
  int outlev = 0;
  UM_context* ctx = ULM_new();
  if (ctx == NULL) return 1;

  ULM_get_release((int)sizeof release, release);
  printf("%s\n", release);

  /* outlev 4 (iter_verbose): verbosity of the log; algorithm 1 (direct): interior point, direct step */
  if (ULM_set_int_param_by_name(ctx, "outlev", 4) != 0 || ULM_set_int_param_by_name(ctx, "algorithm", 1) != 0) {
    ULM_free(&ctx);
    return 1;
  }
  ULM_get_int_param_by_name(ctx, "outlev", &outlev);
  printf("outlev is now %d\n", outlev);

  ULM_free(&ctx);
  return 0;
}
