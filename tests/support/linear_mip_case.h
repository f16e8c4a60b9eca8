// A small linear mixed-integer model with a known optimum, loaded by
// structure and solved with a given method, judged by the independent check.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/solution_check.h"
#include "ulmora.h"

namespace linmip {

struct Case {
  std::string name;
  std::vector<double> xlo, xup;
  std::vector<int> types;  // 0 continuous, 1 integer, 2 binary
  std::vector<double> cost;
  std::vector<double> clo, cup;  // infinite: beyond check::kInf
  std::vector<check::Entry> rows;
  std::vector<double> start;  // empty: none
  double fstar = 0.0;
  int algorithm = 0;  // 0: the default
  int presolve = 1;
  int mipMethod = 1;
  int threads = 1;
};

inline check::Problem problem(const Case& k) {
  check::Problem pb = check::fromTerms(static_cast<int>(k.xlo.size()), k.xlo, k.xup, k.clo, k.cup, 0.0, k.cost, {},
                                       k.rows, {});
  pb.types = k.types;
  return pb;
}

// Solves the case on a fresh context: the return code and the answer.
inline int solve(const Case& k, check::Answer* answer) {
  const int n = static_cast<int>(k.xlo.size()), m = static_cast<int>(k.clo.size());
  UM_context* ctx = nullptr;
  EXPECT_EQ(UM_new(&ctx), 0);
  if (ctx == nullptr) return -1;
  UM_set_int_param_by_name(ctx, "outlev", 0);
  UM_set_int_param_by_name(ctx, "mip_outlevel", 0);
  if (k.algorithm != 0) UM_set_int_param_by_name(ctx, "algorithm", k.algorithm);
  UM_set_int_param_by_name(ctx, "presolve", k.presolve);
  UM_set_int_param_by_name(ctx, "mip_method", k.mipMethod);
  UM_set_int_param_by_name(ctx, "numthreads", k.threads);
  EXPECT_EQ(UM_add_vars(ctx, n, nullptr), 0);
  for (int j = 0; j < n; ++j) {
    UM_set_var_lobnd(ctx, j, k.xlo[j]);
    UM_set_var_upbnd(ctx, j, k.xup[j]);
    UM_set_var_type(ctx, j, k.types[j]);
    if (k.cost[j] != 0.0) UM_add_obj_linear_term(ctx, j, k.cost[j]);
  }
  if (!k.start.empty()) UM_set_var_primal_init_values_all(ctx, k.start.data());
  if (m > 0) {
    EXPECT_EQ(UM_add_cons(ctx, m, nullptr), 0);
  }
  for (int i = 0; i < m; ++i) {
    if (k.clo[i] > -check::kInf) UM_set_con_lobnd(ctx, i, k.clo[i]);
    if (k.cup[i] < check::kInf) UM_set_con_upbnd(ctx, i, k.cup[i]);
  }
  for (const check::Entry& e : k.rows) UM_add_con_linear_term(ctx, e.row, e.var, e.val);
  const int rc = UM_solve(ctx);
  *answer = check::readAnswer(ctx, n, m, false);
  UM_free(&ctx);
  return rc;
}

}  // namespace linmip
