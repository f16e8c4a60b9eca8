/* Black-box test of the run-time search for the Gorvat library: run from a
 * private directory holding a copy of the shared solver library and, in its
 * "gorvatdeps" sub-directory, the fake Gorvat library under its bare name
 * "libgrvt.so". With no library name set, the active-set solve of a small LP
 * through the Gorvat engine finds it there. */
#include <dlfcn.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "ulmora.h"

static int failures = 0;

#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                              \
    }                                                                          \
  } while (0)

typedef const char* (*FakeControl)(const char*, const char*, int);

int main(void) {
  /* min -x - y s.t. x + 2y <= 4, 3x + y <= 6, x, y >= 0: (1.6, 1.2), -2.8. */
  const double lo[2] = {0.0, 0.0}, cUp[2] = {4.0, 6.0};
  const int rows[4] = {0, 0, 1, 1}, cols[4] = {0, 1, 0, 1}, objIdx[2] = {0, 1};
  const double coefs[4] = {1.0, 2.0, 3.0, 1.0}, objCoefs[2] = {-1.0, -1.0};
  double obj = 0.0, x[2] = {0.0, 0.0}, lambda[4];
  int status = 0;
  UM_context* ctx = NULL;
  void* fake;

  CHECK(UM_new(&ctx) == 0);
  CHECK(UM_add_vars(ctx, 2, NULL) == 0);
  CHECK(UM_set_var_lobnds_all(ctx, lo) == 0);
  CHECK(UM_add_cons(ctx, 2, NULL) == 0);
  CHECK(UM_set_con_upbnds_all(ctx, cUp) == 0);
  CHECK(UM_add_con_linear_struct(ctx, 4, rows, cols, coefs) == 0);
  CHECK(UM_add_obj_linear_struct(ctx, 2, objIdx, objCoefs) == 0);
  CHECK(UM_set_int_param_by_name(ctx, "outlev", 0) == 0);
  CHECK(UM_set_int_param_by_name(ctx, "algorithm", 3) == 0);
  CHECK(UM_set_int_param_by_name(ctx, "act_lpsolver", 3) == 0);
  CHECK(UM_solve(ctx) == 0);
  CHECK(UM_get_solution(ctx, &status, &obj, x, lambda) == 0);
  CHECK(fabs(obj + 2.8) <= 1e-9);
  CHECK(fabs(x[0] - 1.6) <= 1e-8 && fabs(x[1] - 1.2) <= 1e-8);
  CHECK(UM_free(&ctx) == 0);

  /* The library the solve used is the fake in the private directory, and
   * it answered the LP. */
  fake = dlopen(GORVAT_DEPS_FAKE, RTLD_LAZY | RTLD_NOLOAD);
  CHECK(fake != NULL);
  if (fake != NULL) {
    FakeControl control = (FakeControl)dlsym(fake, "fakelp_test");
    CHECK(control != NULL);
    if (control != NULL) CHECK(strstr(control("log", "", 0), "GRVTlpoptimize") != NULL);
  }
  return failures == 0 ? 0 : 1;
}
