/* synthes1, a process synthesis problem of Duran and Grossmann (1986) from
 * the MINLPLib collection, solved as a mixed-integer nonlinear program:
 *
 *   minimise   10 x1 - 7 x3 - 18 log(x2 + 1) - 19.2 log(x1 - x2 + 1)
 *              + 10 + 5 b4 + 6 b5 + 8 b6
 *   subject to 0.8 log(x2 + 1) + 0.96 log(x1 - x2 + 1) - 0.8 x3 >= 0
 *              log(x2 + 1) + 1.2 log(x1 - x2 + 1) - x3 - 2 b6 >= -2
 *              x2 - x1 <= 0,  x2 - 2 b4 <= 0,  x1 - x2 - 2 b5 <= 0,
 *              b4 + b5 <= 1,
 *              x1, x2 in [0, 2],  x3 in [0, 1],  b4, b5, b6 binary.
 *
 * Published optimum 6.00976 (x1 = 1.30098, x2 = 0, x3 = 1, b5 = 1). The
 * logarithms are one callback block (objective and the first two rows); the
 * linear parts are given as structure.
 *
 * Usage: ulmora_example_synthes1 [mip_method [numthreads]]
 *   mip_method 1 (the parallel tree search with its cuts, branching rules
 *   and heuristics), 2 (hybrid Quesada-Grossman), 3 (mixed-integer SQP) or
 *   4 (classic branch and bound, the default). Every method but 3 proves
 *   the optimum; the mixed-integer SQP is a heuristic that ends, keeping the
 *   integer point it found, once it cannot improve it (-101, -102 or -403). */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "ulmora.h"

/* The nonlinear part of the objective and of rows 0 and 1; a = x1 - x2 + 1
 * and b = x2 + 1 (x[0], x[1] here). */
static int evalFC(UM_context* ctx, UMCB* cb, const UMCBrequest* rq, UMCBresult* rs, void* user) {
  const double* x = rq->x;
  const double a = x[0] - x[1] + 1.0, b = x[1] + 1.0;
  (void)ctx, (void)cb, (void)user;
  if (rq->type != EVALFC) return -1;
  if (a <= 0.0 || b <= 0.0) return -502; /* outside the logarithms' domain */
  *rs->obj = 10.0 * x[0] - 7.0 * x[2] - 18.0 * log(b) - 19.2 * log(a);
  rs->c[0] = 0.8 * log(b) + 0.96 * log(a) - 0.8 * x[2];
  rs->c[1] = log(b) + 1.2 * log(a) - x[2];
  return 0;
}

/* Gradient over x1, x2, x3; Jacobian by rows over the same variables. */
static int evalGA(UM_context* ctx, UMCB* cb, const UMCBrequest* rq, UMCBresult* rs, void* user) {
  const double* x = rq->x;
  const double a = x[0] - x[1] + 1.0, b = x[1] + 1.0;
  (void)ctx, (void)cb, (void)user;
  if (rq->type != EVALGA) return -1;
  if (a <= 0.0 || b <= 0.0) return -502;
  rs->objGrad[0] = 10.0 - 19.2 / a;
  rs->objGrad[1] = -18.0 / b + 19.2 / a;
  rs->objGrad[2] = -7.0;
  rs->jac[0] = 0.96 / a;
  rs->jac[1] = 0.8 / b - 0.96 / a;
  rs->jac[2] = -0.8;
  rs->jac[3] = 1.2 / a;
  rs->jac[4] = 1.0 / b - 1.2 / a;
  rs->jac[5] = -1.0;
  return 0;
}

/* Hessian entries (x1,x1), (x1,x2), (x2,x2) of sigma f + lambda0 c0 + lambda1 c1. */
static int evalH(UM_context* ctx, UMCB* cb, const UMCBrequest* rq, UMCBresult* rs, void* user) {
  const double* x = rq->x;
  const double* l = rq->lambda;
  const double s = rq->type == EVALH ? *rq->sigma : 0.0;
  const double a = x[0] - x[1] + 1.0, b = x[1] + 1.0;
  const double ia2 = 1.0 / (a * a), ib2 = 1.0 / (b * b);
  const double wa = 19.2 * s - 0.96 * l[0] - 1.2 * l[1]; /* weight of -log(a) */
  const double wb = 18.0 * s - 0.8 * l[0] - 1.0 * l[1];  /* weight of -log(b) */
  (void)ctx, (void)cb, (void)user;
  if (rq->type != EVALH && rq->type != EVALH_NO_F) return -1;
  if (a <= 0.0 || b <= 0.0) return -502;
  rs->hess[0] = wa * ia2;
  rs->hess[1] = -wa * ia2;
  rs->hess[2] = wa * ia2 + wb * ib2;
  return 0;
}

static void linearRow(UM_context* ctx, double lo, double up, int nnz, const int* vars, const double* coefs) {
  int row = -1, k;
  UM_add_con(ctx, &row);
  if (lo > -1e20) UM_set_con_lobnd(ctx, row, lo);
  if (up < 1e20) UM_set_con_upbnd(ctx, row, up);
  for (k = 0; k < nnz; ++k) UM_add_con_linear_term(ctx, row, vars[k], coefs[k]);
}

int main(int argc, char** argv) {
  const double lo[6] = {0, 0, 0, 0, 0, 0}, up[6] = {2, 2, 1, 1, 1, 1};
  const int types[6] = {0, 0, 0, 2, 2, 2};
  const int cbCons[2] = {0, 1}, gradVars[3] = {0, 1, 2};
  const int jacCons[6] = {0, 0, 0, 1, 1, 1}, jacVars[6] = {0, 1, 2, 0, 1, 2};
  const int h1[3] = {0, 0, 1}, h2[3] = {0, 1, 1};
  const int method = argc > 1 ? atoi(argv[1]) : 4;
  const int threads = argc > 2 ? atoi(argv[2]) : 1;
  int rc, nodes = 0, found;
  double obj = 0.0, x[6] = {0};
  UM_context* ctx = NULL;
  UMCB* cb = NULL;

  if (method < 1 || method > 4 || threads < 1) {
    fprintf(stderr, "usage: %s [mip_method 1-4 [numthreads]]\n", argv[0]);
    return 2;
  }
  if (UM_new(&ctx) != 0) return 1;
  UM_add_vars(ctx, 6, NULL);
  UM_set_var_lobnds_all(ctx, lo);
  UM_set_var_upbnds_all(ctx, up);
  UM_set_var_types_all(ctx, types);

  /* Rows 0 and 1 hold the logarithms; row 1 also has -2 b6. */
  linearRow(ctx, 0.0, 1e20, 0, NULL, NULL);
  {
    const int v[1] = {5};
    const double c[1] = {-2.0};
    linearRow(ctx, -2.0, 1e20, 1, v, c);
  }
  {
    const int v[2] = {1, 0};
    const double c[2] = {1.0, -1.0};
    linearRow(ctx, -1e20, 0.0, 2, v, c);
  }
  {
    const int v[2] = {1, 3};
    const double c[2] = {1.0, -2.0};
    linearRow(ctx, -1e20, 0.0, 2, v, c);
  }
  {
    const int v[3] = {0, 1, 4};
    const double c[3] = {1.0, -1.0, -2.0};
    linearRow(ctx, -1e20, 0.0, 3, v, c);
  }
  {
    const int v[2] = {3, 4};
    const double c[2] = {1.0, 1.0};
    linearRow(ctx, -1e20, 1.0, 2, v, c);
  }
  UM_add_obj_constant(ctx, 10.0);
  UM_add_obj_linear_term(ctx, 3, 5.0);
  UM_add_obj_linear_term(ctx, 4, 6.0);
  UM_add_obj_linear_term(ctx, 5, 8.0);

  UM_add_eval_callback(ctx, 1, 2, cbCons, evalFC, &cb);
  UM_set_cb_grad(ctx, cb, 3, gradVars, 6, jacCons, jacVars, evalGA);
  UM_set_cb_hess(ctx, cb, 3, h1, h2, evalH);

  UM_set_int_param_by_name(ctx, "mip_method", method);
  UM_set_int_param_by_name(ctx, "numthreads", threads);
  UM_set_int_param_by_name(ctx, "mip_outlevel", 0);
  UM_set_int_param_by_name(ctx, "outlev", 0);
  rc = UM_solve(ctx);
  UM_get_mip_incumbent_obj(ctx, &obj);
  found = UM_get_mip_incumbent_x(ctx, x) == 0;
  UM_get_mip_number_nodes(ctx, &nodes);
  printf("synthes1, mip_method %d, %d thread(s): return code %d, objective %.8g (published 6.00976), %d nodes\n",
         method, threads, rc, obj, nodes);
  /* + 0.0 prints a binary at -0 as 0 */
  printf("  incumbent x1 %.5f  x2 %.5f  x3 %.5f  b4 %.0f  b5 %.0f  b6 %.0f\n", x[0], x[1], x[2], x[3] + 0.0,
         x[4] + 0.0, x[5] + 0.0);
  UM_free(&ctx);
  if (method == 3) return found && (rc == -101 || rc == -102 || rc == -403) ? 0 : 1;
  return rc == 0 ? 0 : 1;
}
