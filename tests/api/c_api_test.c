/* Black-box test of the exported C interface: compiled as C against the
 * public header only and linked to the shared library. */
#include <stdio.h>
#include <stdlib.h>

#include "ulmora.h"

static int failures = 0;

#define CHECK(cond)                                               \
  do {                                                            \
    if (!(cond)) {                                                \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                 \
    }                                                             \
  } while (0)

static int captured = 0;
static int count_text(const char* text, void* user) {
  (void)text;
  (void)user;
  ++captured;
  return 0;
}

int main(void) {
  UM_context* ctx = ULM_new();
  CHECK(ctx != NULL);
  CHECK(ULM_set_puts_callback(ctx, count_text) == 0);
  CHECK(ULM_set_puts_callback(NULL, count_text) == UM_RC_BAD_KCPTR);
  CHECK(ULM_free(&ctx) == 0);
  CHECK(ctx == NULL);
  CHECK(ULM_free(&ctx) == UM_RC_BAD_KCPTR);
  printf("%d passed, %d failed\n", failures == 0 ? 1 : 0, failures == 0 ? 0 : 1);
  return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
