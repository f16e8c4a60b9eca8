/* Black-box test of the exported C interface: compiled as C against the
 * public header only and linked to the shared library. Besides the context
 * calls it solves Hock-Schittkowski 71 through C callbacks and checks the
 * returned point and multipliers against the KKT conditions. */
#include <math.h>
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

/* |a - e| <= atol + rtol * max(1, |e|), as in the C++ tests. */
static int near(double a, double e, double atol, double rtol) {
  const double scale = fabs(e) > 1.0 ? fabs(e) : 1.0;
  return fabs(a - e) <= atol + rtol * scale;
}

/* ---- HS71 -----------------------------------------------------------------
 *   minimise   x0 x3 (x0 + x1 + x2) + x2
 *   subject to x0 x1 x2 x3 >= 25,  x0^2 + x1^2 + x2^2 + x3^2 = 40,
 *              1 <= xi <= 5,  start (1, 5, 5, 1);  f* = 17.0140173. */

static void hs71Gradients(const double* x, double* g, double* jac) {
  int j;
  g[0] = x[3] * (2.0 * x[0] + x[1] + x[2]);
  g[1] = x[0] * x[3];
  g[2] = x[0] * x[3] + 1.0;
  g[3] = x[0] * (x[0] + x[1] + x[2]);
  jac[0] = x[1] * x[2] * x[3];
  jac[1] = x[0] * x[2] * x[3];
  jac[2] = x[0] * x[1] * x[3];
  jac[3] = x[0] * x[1] * x[2];
  for (j = 0; j < 4; ++j) jac[4 + j] = 2.0 * x[j];
}

/* Each callback counts its calls through the user pointer. */
static int hs71FC(UM_context* ctx, UMCB* cb, const UMCBrequest* rq, UMCBresult* rs, void* user) {
  const double* x = rq->x;
  (void)ctx, (void)cb;
  if (rq->type != EVALFC) return -1;
  ++((int*)user)[0];
  *rs->obj = x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2];
  rs->c[0] = x[0] * x[1] * x[2] * x[3];
  rs->c[1] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3];
  return 0;
}

/* Dense gradient; dense Jacobian by rows. */
static int hs71GA(UM_context* ctx, UMCB* cb, const UMCBrequest* rq, UMCBresult* rs, void* user) {
  (void)ctx, (void)cb;
  if (rq->type != EVALGA) return -1;
  ++((int*)user)[1];
  hs71Gradients(rq->x, rs->objGrad, rs->jac);
  return 0;
}

/* Hessian of the Lagrangian, upper triangle by rows:
 * (0,0) (0,1) (0,2) (0,3) (1,1) (1,2) (1,3) (2,2) (2,3) (3,3). */
static int hs71H(UM_context* ctx, UMCB* cb, const UMCBrequest* rq, UMCBresult* rs, void* user) {
  const double* x = rq->x;
  const double* l = rq->lambda;
  const double s = rq->type == EVALH ? *rq->sigma : 0.0;
  double* h = rs->hess;
  (void)ctx, (void)cb;
  if (rq->type != EVALH && rq->type != EVALH_NO_F) return -1;
  ++((int*)user)[2];
  h[0] = s * 2.0 * x[3] + l[1] * 2.0;
  h[1] = s * x[3] + l[0] * x[2] * x[3];
  h[2] = s * x[3] + l[0] * x[1] * x[3];
  h[3] = s * (2.0 * x[0] + x[1] + x[2]) + l[0] * x[1] * x[2];
  h[4] = l[1] * 2.0;
  h[5] = l[0] * x[0] * x[3];
  h[6] = s * x[0] + l[0] * x[0] * x[2];
  h[7] = l[1] * 2.0;
  h[8] = s * x[0] + l[0] * x[0] * x[1];
  h[9] = l[1] * 2.0;
  return 0;
}

/* Multiplier g of an item with value v and bounds [lo, up], in the library's
 * convention (<= 0 at a lower bound, >= 0 at an upper one): its sign and
 * complementarity. */
static void checkMultiplier(double v, double lo, double up, double g, double tol) {
  if (g < 0.0) CHECK(-g * fabs(v - lo) <= tol);
  if (g > 0.0) CHECK(g * fabs(up - v) <= tol);
}

static void solveHs71(void) {
  const double lo[4] = {1, 1, 1, 1}, up[4] = {5, 5, 5, 5}, x0[4] = {1, 5, 5, 1};
  const double tol = 1e-6;
  int cons[2] = {0, 1}, jacCons[8], jacVars[8], h1[10], h2[10], calls[3] = {0, 0, 0};
  int i, j, k, status = -1;
  double obj = 0.0, x[4] = {0, 0, 0, 0}, lambda[6] = {0, 0, 0, 0, 0, 0}, g[4], jac[8], c0, c1;
  UM_context* ctx = NULL;
  UMCB* cb = NULL;

  CHECK(UM_new(&ctx) == 0);
  if (ctx == NULL) return;
  CHECK(UM_add_vars(ctx, 4, NULL) == 0);
  CHECK(UM_set_var_lobnds_all(ctx, lo) == 0);
  CHECK(UM_set_var_upbnds_all(ctx, up) == 0);
  CHECK(UM_set_var_primal_init_values_all(ctx, x0) == 0);
  CHECK(UM_add_cons(ctx, 2, NULL) == 0);
  CHECK(UM_set_con_lobnd(ctx, 0, 25.0) == 0);
  CHECK(UM_set_con_eqbnd(ctx, 1, 40.0) == 0);
  for (k = 0; k < 8; ++k) {
    jacCons[k] = k / 4;
    jacVars[k] = k % 4;
  }
  for (i = 0, k = 0; i < 4; ++i)
    for (j = i; j < 4; ++j, ++k) {
      h1[k] = i;
      h2[k] = j;
    }
  CHECK(UM_add_eval_callback(ctx, 1, 2, cons, hs71FC, &cb) == 0);
  CHECK(UM_set_cb_grad(ctx, cb, -1, NULL, 8, jacCons, jacVars, hs71GA) == 0);
  CHECK(UM_set_cb_hess(ctx, cb, 10, h1, h2, hs71H) == 0);
  CHECK(UM_set_cb_user_params(ctx, cb, calls) == 0);
  CHECK(UM_set_int_param_by_name(ctx, "algorithm", 1) == 0);
  CHECK(UM_set_int_param_by_name(ctx, "outlev", 0) == 0);

  CHECK(UM_solve(ctx) == UM_RC_OPTIMAL_OR_SATISFACTORY);
  CHECK(UM_get_solution(ctx, &status, &obj, x, lambda) == 0);
  CHECK(UM_free(&ctx) == 0);
  CHECK(status == 0);
  CHECK(near(obj, 17.0140173, 0.0, 1e-7));
  CHECK(calls[0] > 0 && calls[1] > 0 && calls[2] > 0);

  /* Primal feasibility. */
  c0 = x[0] * x[1] * x[2] * x[3];
  c1 = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3];
  CHECK(c0 >= 25.0 - tol);
  CHECK(near(c1, 40.0, tol, 1e-8));
  for (j = 0; j < 4; ++j) CHECK(x[j] >= lo[j] - 1e-8 && x[j] <= up[j] + 1e-8);
  /* Stationarity: grad f + J^T lambda_c + lambda_x = 0. */
  hs71Gradients(x, g, jac);
  for (j = 0; j < 4; ++j) {
    const double r = g[j] + jac[j] * lambda[0] + jac[4 + j] * lambda[1] + lambda[2 + j];
    if (!near(r, 0.0, tol, 0.0)) fprintf(stderr, "stationarity of x%d: %g\n", j, r);
    CHECK(near(r, 0.0, tol, 0.0));
  }
  /* Signs and complementarity; the product constraint and x0 >= 1 are active. */
  checkMultiplier(c0, 25.0, UM_INFBOUND, lambda[0], tol);
  for (j = 0; j < 4; ++j) checkMultiplier(x[j], lo[j], up[j], lambda[2 + j], tol);
  CHECK(near(c0, 25.0, tol, 1e-8));
  CHECK(lambda[0] < 0.0);
  CHECK(near(x[0], 1.0, tol, 0.0));
}

/* The older road: min (x0 - 1)^2 + (x1 - 2)^2 subject to x0 + x1 <= 2 through
 * the one-call loader and the routine setters; x = (0.5, 1.5), f = 0.5. */
static int olderRoutine(const int request, const int n, const int m, const int nnzJ, const int nnzH,
                        const double* x, const double* lambda, double* obj, double* c, double* objGrad, double* jac,
                        double* hessian, double* hessVector, void* user) {
  (void)n, (void)m, (void)nnzJ, (void)nnzH, (void)lambda, (void)hessVector, (void)user;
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
    hessian[0] = request == EVALH ? 2.0 : 0.0;
    hessian[1] = request == EVALH ? 2.0 : 0.0;
    return 0;
  }
  return -1;
}

static void solveOlderRoad(void) {
  const int cType[1] = {0}, jacVars[2] = {0, 1}, jacCons[2] = {0, 0}, hessRows[2] = {0, 1}, hessCols[2] = {0, 1};
  const double cLo[1] = {-1e20}, cUp[1] = {2.0};
  double x[2] = {0.0, 0.0}, lambda[3] = {0.0, 0.0, 0.0}, obj = 0.0;
  UM_context* ctx = ULM_new();
  CHECK(ctx != NULL);
  if (ctx == NULL) return;
  CHECK(ULM_set_puts_callback(ctx, count_text) == 0);
  CHECK(ULM_set_func_callback(ctx, olderRoutine) == 0);
  CHECK(ULM_set_grad_callback(ctx, olderRoutine) == 0);
  CHECK(ULM_set_hess_callback(ctx, olderRoutine) == 0);
  CHECK(ULM_init_problem(ctx, 2, 0, 0, NULL, NULL, 1, cType, cLo, cUp, 2, jacVars, jacCons, 2, hessRows, hessCols,
                         NULL, NULL) == 0);
  CHECK(ULM_solve(ctx, x, lambda, 0, &obj, NULL, NULL, NULL, NULL, NULL, NULL) == 0);
  CHECK(near(obj, 0.5, 0.0, 1e-7));
  CHECK(near(x[0], 0.5, 1e-6, 0.0));
  CHECK(near(x[1], 1.5, 1e-6, 0.0));
  /* Stationarity: grad f + lambda_c (1, 1) = 0, so lambda_c = 1. */
  CHECK(near(lambda[0], 1.0, 1e-6, 0.0));
  CHECK(ULM_free(&ctx) == 0);
}

int main(void) {
  UM_context* ctx = ULM_new();
  CHECK(ctx != NULL);
  CHECK(ULM_set_puts_callback(ctx, count_text) == 0);
  CHECK(ULM_set_puts_callback(NULL, count_text) == UM_RC_BAD_KCPTR);
  CHECK(ULM_free(&ctx) == 0);
  CHECK(ctx == NULL);
  CHECK(ULM_free(&ctx) == UM_RC_BAD_KCPTR);
  solveHs71();
  solveOlderRoad();
  printf("%d passed, %d failed\n", failures == 0 ? 1 : 0, failures == 0 ? 0 : 1);
  return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
