/* Loads an LP from an MPS file and solves it.
 *
 *   ulmora_example_mps [file.mps]   (default: the Wyndor Glass LP in data/)
 */
#include <stdio.h>
#include <stdlib.h>

#include "ulmora.h"

#ifndef ULMORA_EXAMPLE_MPS
/* Relative to the working directory, so the default needs a run from the directory holding data/;
   a build can define the macro itself. */
#define ULMORA_EXAMPLE_MPS "data/wyndor.mps"
#endif

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : ULMORA_EXAMPLE_MPS;
  int rc, status, n = 0, j;
  double obj, *x;
  UM_context* ctx = NULL;

  if (UM_new(&ctx) != 0) return 1;
  rc = UM_load_mps_file(ctx, path);
  if (rc != 0) {
    fprintf(stderr, "cannot load %s (code %d)\n", path, rc);
    UM_free(&ctx);
    return 1;
  }
  UM_get_number_vars(ctx, &n);
  UM_set_int_param_by_name(ctx, "algorithm", 1);
  UM_set_int_param_by_name(ctx, "outlev", 0);
  rc = UM_solve(ctx);
  /* At least one element, because malloc(0) may return NULL and an empty model would then look
     like exhausted memory. */
  x = (double*)malloc(sizeof(double) * (size_t)(n > 0 ? n : 1));
  if (x == NULL) {
    UM_free(&ctx);
    return 1;
  }
  UM_get_solution(ctx, &status, &obj, x, NULL);
  printf("%s: return code %d, objective %.7f\n", path, rc, obj);
  for (j = 0; j < n; ++j) printf("  x[%d] = %.6f\n", j, x[j]);
  free(x);
  UM_free(&ctx);
  /* Any nonzero solve code exits with 1, even near-optimal -100, though the point is still
     printed. */
  return rc == 0 ? 0 : 1;
}
