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

/* min (x0 - 1)^2 + (x1 - 2)^2 subject to x0 + x1 <= 2: x = (0.5, 1.5), f = 0.5. */
static int older_routine(const int request, const int n, const int m, const int nnzJ, const int nnzH,
                         const double* x, const double* lambda, double* obj, double* c, double* objGrad,
                         double* jac, double* hessian, double* hessVector, void* user) {
  (void)n, (void)m, (void)nnzJ, (void)nnzH, (void)hessVector, (void)user;
  if (request == EVALFC) {
    *obj = (x[0] - 1.0) * (x[0] - 1.0) + (x[1] - 2.0) * (x[1] - 2.0);
    c[0] = x[0] + x[1];
    return 0;
  }
  if (request == EVALGA) {
    objGrad[0] = 2.0 * (x[0] - 1.0);
    objGrad[1] = 2.0 * (x[1] - 2.0);
    jac[0] = 1.0;
    jac[1] = 1.0;
    return 0;
  }
  if (request == EVALH || request == EVALH_NO_F) {
    const double sigma = request == EVALH ? 1.0 : 0.0;
    (void)lambda;
    hessian[0] = 2.0 * sigma;
    hessian[1] = 2.0 * sigma;
    return 0;
  }
  return -1;
}

static void older_road(void) {
  const int cType[1] = {0}, jacVars[2] = {0, 1}, jacCons[2] = {0, 0}, hessRows[2] = {0, 1}, hessCols[2] = {0, 1};
  const double cLo[1] = {-1e20}, cUp[1] = {2.0};
  double x[2] = {0.0, 0.0}, lambda[3] = {0.0, 0.0, 0.0}, obj = 0.0;
  UM_context* ctx = ULM_new();
  CHECK(ctx != NULL);
  CHECK(ULM_set_puts_callback(ctx, count_text) == 0);
  CHECK(ULM_set_func_callback(ctx, older_routine) == 0);
  CHECK(ULM_set_grad_callback(ctx, older_routine) == 0);
  CHECK(ULM_set_hess_callback(ctx, older_routine) == 0);
  CHECK(ULM_init_problem(ctx, 2, 0, 0, NULL, NULL, 1, cType, cLo, cUp, 2, jacVars, jacCons, 2, hessRows, hessCols,
                         NULL, NULL) == 0);
  CHECK(ULM_solve(ctx, x, lambda, 0, &obj, NULL, NULL, NULL, NULL, NULL, NULL) == 0);
  CHECK(obj > 0.5 - 1e-7 && obj < 0.5 + 1e-7);
  CHECK(x[0] > 0.5 - 1e-6 && x[0] < 0.5 + 1e-6);
  CHECK(x[1] > 1.5 - 1e-6 && x[1] < 1.5 + 1e-6);
  CHECK(ULM_free(&ctx) == 0);
}

int main(void) {
  older_road();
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
