/* Hock & Schittkowski problem 71 through evaluation callbacks:
 *
 *   minimise   x0 x3 (x0 + x1 + x2) + x2
 *   subject to x0 x1 x2 x3 >= 25
 *              x0^2 + x1^2 + x2^2 + x3^2 = 40
 *              1 <= xi <= 5,   start (1, 5, 5, 1)
 *
 * Optimum 17.0140173 (Hock & Schittkowski 1981). One callback block computes
 * the objective and both constraints, their first derivatives and the
 * Hessian of the Lagrangian.
 *
 * Usage: ulmora_example_hs71 [algorithm [crossover-limit]]
 *   algorithm 1 (interior point, the default), 3 (active set) or 4 (SQP);
 *   a crossover limit > 0 moves an interior-point solution to a vertex. */
#include <stdio.h>
#include <stdlib.h>

#include "ulmora.h"

static int evalFC(UM_context* ctx, UMCB* cb, const UMCBrequest* rq, UMCBresult* rs, void* user) {
  const double* x = rq->x;
  (void)ctx, (void)cb, (void)user;
  if (rq->type != EVALFC) return -1;
  *rs->obj = x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2];
  rs->c[0] = x[0] * x[1] * x[2] * x[3];
  rs->c[1] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3];
  return 0;
}

/* Dense gradient, dense Jacobian by rows (constraint 0, then 1). */
static int evalGA(UM_context* ctx, UMCB* cb, const UMCBrequest* rq, UMCBresult* rs, void* user) {
  const double* x = rq->x;
  int j;
  (void)ctx, (void)cb, (void)user;
  if (rq->type != EVALGA) return -1;
  rs->objGrad[0] = x[3] * (2.0 * x[0] + x[1] + x[2]);
  rs->objGrad[1] = x[0] * x[3];
  rs->objGrad[2] = x[0] * x[3] + 1.0;
  rs->objGrad[3] = x[0] * (x[0] + x[1] + x[2]);
  rs->jac[0] = x[1] * x[2] * x[3];
  rs->jac[1] = x[0] * x[2] * x[3];
  rs->jac[2] = x[0] * x[1] * x[3];
  rs->jac[3] = x[0] * x[1] * x[2];
  for (j = 0; j < 4; ++j) rs->jac[4 + j] = 2.0 * x[j];
  return 0;
}

/* Upper triangle by rows: (0,0) (0,1) (0,2) (0,3) (1,1) (1,2) (1,3) (2,2) (2,3) (3,3). */
static int evalH(UM_context* ctx, UMCB* cb, const UMCBrequest* rq, UMCBresult* rs, void* user) {
  const double* x = rq->x;
  const double* l = rq->lambda;
  const double s = rq->type == EVALH ? *rq->sigma : 0.0;
  double* h = rs->hess;
  (void)ctx, (void)cb, (void)user;
  if (rq->type != EVALH && rq->type != EVALH_NO_F) return -1;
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

int main(int argc, char** argv) {
  const double lo[4] = {1, 1, 1, 1}, up[4] = {5, 5, 5, 5}, x0[4] = {1, 5, 5, 1};
  int cons[2] = {0, 1}, jacCons[8], jacVars[8], h1[10], h2[10];
  int i, j, k, rc, status;
  double obj, x[4], lambda[6];
  UM_context* ctx = NULL;
  UMCB* cb = NULL;
  const int algorithm = argc > 1 ? atoi(argv[1]) : 1;
  const int crossover = argc > 2 ? atoi(argv[2]) : 0;

  if (algorithm != 1 && algorithm != 3 && algorithm != 4) {
    fprintf(stderr, "usage: %s [algorithm 1|3|4 [crossover-limit]]\n", argv[0]);
    return 2;
  }

  if (UM_new(&ctx) != 0) return 1;
  UM_add_vars(ctx, 4, NULL);
  UM_set_var_lobnds_all(ctx, lo);
  UM_set_var_upbnds_all(ctx, up);
  UM_set_var_primal_init_values_all(ctx, x0);
  UM_add_cons(ctx, 2, NULL);
  UM_set_con_lobnd(ctx, 0, 25.0);
  UM_set_con_eqbnd(ctx, 1, 40.0);

  for (k = 0; k < 8; ++k) {
    jacCons[k] = k / 4;
    jacVars[k] = k % 4;
  }
  for (i = 0, k = 0; i < 4; ++i)
    for (j = i; j < 4; ++j, ++k) {
      h1[k] = i;
      h2[k] = j;
    }
  UM_add_eval_callback(ctx, 1, 2, cons, evalFC, &cb);
  UM_set_cb_grad(ctx, cb, -1, NULL, 8, jacCons, jacVars, evalGA);
  UM_set_cb_hess(ctx, cb, 10, h1, h2, evalH);

  UM_set_int_param_by_name(ctx, "algorithm", algorithm);
  UM_set_int_param_by_name(ctx, "bar_maxcrossit", crossover);
  UM_set_int_param_by_name(ctx, "outlev", 0);
  rc = UM_solve(ctx);
  UM_get_solution(ctx, &status, &obj, x, lambda);
  printf("HS71, algorithm %d, crossover limit %d: return code %d, objective %.7f (published 17.0140173)\n",
         algorithm, crossover, rc, obj);
  for (j = 0; j < 4; ++j) printf("  x[%d] = %.7f   bound multiplier %.3e\n", j, x[j], lambda[2 + j]);
  printf("  constraint multipliers %.6f %.6f\n", lambda[0], lambda[1]);
  UM_free(&ctx);
  return rc == 0 ? 0 : 1;
}
