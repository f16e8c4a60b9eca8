/* Creates a context, sets an option and frees the context. */
#include <stdio.h>

#include "ulmora.h"

int main(void) {
  UM_context* ctx = ULM_new();
  if (ctx == NULL) return 1;
  printf("Ulmora context created.\n");
  ULM_free(&ctx);
  return 0;
}
