/* A small binary program loaded in one call through the older interface:
 *
 *   maximise   5 x1 + 4 x2 + 3 x3
 *   subject to 2 x1 + 3 x2 +   x3 <= 5
 *              4 x1 +   x2 + 2 x3 <= 11
 *              3 x1 + 4 x2 + 2 x3 <= 8,   x1, x2, x3 binary.
 *
 * Enumerating the 8 points gives the optimum 9 at (1, 1, 0). The routine
 * computes the linear functions; the results come back through the
 * ULM_get_mip_* getters. */
#include <stdio.h>

#include "ulmora.h"

static const double kA[3][3] = {{2, 3, 1}, {4, 1, 2}, {3, 4, 2}};
static const double kCost[3] = {5, 4, 3};

static int evaluate(const int request, const int n, const int m, const int nnzJ, const int nnzH, const double* x,
                    const double* lambda, double* obj, double* c, double* objGrad, double* jac, double* hessian,
                    double* hessVector, void* user) {
  int i, j;
  (void)n, (void)m, (void)nnzJ, (void)nnzH, (void)lambda, (void)hessian, (void)hessVector, (void)user;
  if (request == EVALFC) {
    *obj = 0.0;
    for (j = 0; j < 3; ++j) *obj += kCost[j] * x[j];
    for (i = 0; i < 3; ++i) {
      c[i] = 0.0;
      for (j = 0; j < 3; ++j) c[i] += kA[i][j] * x[j];
    }
    return 0;
  }
  if (request == EVALGA) {
    for (j = 0; j < 3; ++j) objGrad[j] = kCost[j];
    for (i = 0; i < 3; ++i)
      for (j = 0; j < 3; ++j) jac[3 * i + j] = kA[i][j]; /* pattern by rows */
    return 0;
  }
  return -1;
}

int main(void) {
  const int xType[3] = {2, 2, 2}, cType[3] = {1, 1, 1}, cFnType[3] = {0, 0, 0};
  const double xLo[3] = {0, 0, 0}, xUp[3] = {1, 1, 1};
  const double cLo[3] = {-1e20, -1e20, -1e20}, cUp[3] = {5, 11, 8};
  int jacVars[9], jacCons[9], k, rc;
  double x[3] = {0, 0, 0}, lambda[6], obj = 0.0, incumbent[3] = {0, 0, 0};
  UM_context* ctx = ULM_new();

  if (ctx == NULL) return 1;
  for (k = 0; k < 9; ++k) {
    jacCons[k] = k / 3;
    jacVars[k] = k % 3;
  }
  ULM_set_func_callback(ctx, evaluate);
  ULM_set_grad_callback(ctx, evaluate);
  /* objective goal 1 (maximise), type 1 (linear), function type 0 (convex) */
  ULM_mip_init_problem(ctx, 3, 1, 1, 0, xType, xLo, xUp, 3, cType, cFnType, cLo, cUp, 9, jacVars, jacCons, 0, NULL,
                       NULL, NULL, NULL);
  ULM_set_int_param_by_name(ctx, "outlev", 0);
  ULM_set_int_param_by_name(ctx, "mip_outlevel", 0);
  /* The classic branch and bound: the tree search, chosen by default for a
   * linear model, cannot run its cutting planes in this build yet. */
  ULM_set_int_param_by_name(ctx, "mip_method", 4);
  rc = ULM_mip_solve(ctx, x, lambda, 0, &obj, NULL, NULL, NULL, NULL, NULL, NULL);
  ULM_get_mip_incumbent_x(ctx, incumbent);
  printf("binary program: return code %d, incumbent %.6g (optimum 9), relaxation bound %.6g\n", rc,
         ULM_get_mip_incumbent_obj(ctx), ULM_get_mip_relaxation_bnd(ctx));
  printf("  gaps %.3g (absolute) %.3g (relative), %d nodes, %d sub-solves\n", ULM_get_mip_abs_gap(ctx),
         ULM_get_mip_rel_gap(ctx), ULM_get_mip_num_nodes(ctx), ULM_get_mip_num_solves(ctx));
  printf("  incumbent x = (%.0f, %.0f, %.0f)\n", incumbent[0], incumbent[1], incumbent[2]);
  ULM_free(&ctx);
  return rc == 0 ? 0 : 1;
}
