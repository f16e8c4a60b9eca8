/* A convex QP given by structure only, no callbacks:
 *
 *   minimise   0.5 x0^2 + x1^2 - x0 x1 - 2 x0 - 6 x1
 *   subject to x0 + x1 <= 2,  -x0 + 2 x1 <= 2,  2 x0 + x1 <= 3,  x >= 0
 *
 * Optimum -74/9 = -8.2222222 at (2/3, 4/3). */
#include <stdio.h>

#include "ulmora.h"

int main(void) {
  const double zero[2] = {0, 0}, rowUp[3] = {2, 2, 3};
  const int linVars[2] = {0, 1};
  const double linCoefs[2] = {-2, -6};
  const int qv1[3] = {0, 1, 0}, qv2[3] = {0, 1, 1};
  const double qc[3] = {0.5, 1.0, -1.0};
  const int jc[6] = {0, 0, 1, 1, 2, 2}, jv[6] = {0, 1, 0, 1, 0, 1};
  const double jx[6] = {1, 1, -1, 2, 2, 1};
  int rc, status;
  double obj, x[2];
  UM_context* ctx = NULL;

  if (UM_new(&ctx) != 0) return 1;
  UM_add_vars(ctx, 2, NULL);
  UM_set_var_lobnds_all(ctx, zero);
  UM_add_cons(ctx, 3, NULL);
  UM_set_con_upbnds_all(ctx, rowUp);
  UM_add_con_linear_struct(ctx, 6, jc, jv, jx);
  UM_add_obj_linear_struct(ctx, 2, linVars, linCoefs);
  UM_add_obj_quadratic_struct(ctx, 3, qv1, qv2, qc);

  UM_set_int_param_by_name(ctx, "algorithm", 1);
  UM_set_int_param_by_name(ctx, "outlev", 0);
  rc = UM_solve(ctx);
  UM_get_solution(ctx, &status, &obj, x, NULL);
  printf("QP: return code %d, objective %.7f (optimum %.7f) at (%.6f, %.6f)\n", rc, obj, -74.0 / 9.0, x[0], x[1]);
  UM_free(&ctx);
  return rc == 0 ? 0 : 1;
}
