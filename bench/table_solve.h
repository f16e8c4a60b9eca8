// One solve of a model of the classic model table, as the benchmarks over
// the table run it: outlev 0, an algorithm and optionally a Hessian option.
#pragma once

#include <utility>
#include <vector>

#include "models/model_table.h"
#include "ulmora.h"

struct TableSolve {
  int code = 0;
  int iters = 0;
  double obj = 0.0;
  std::vector<double> x, lambda;
};

// hessopt 0 keeps the default; `more` holds further integer options by name.
// False when the model or an option could not be set up.
inline bool solveTableModel(const models::Model& md, int algorithm, int hessopt, TableSolve& out,
                            const std::vector<std::pair<const char*, int>>& more = {}) {
  UM_context* ctx = nullptr;
  if (UM_new(&ctx) != 0) return false;
  models::CallbackData data;
  int rc = models::buildModel(ctx, md, false, &data);
  rc |= UM_set_int_param_by_name(ctx, "outlev", 0);
  rc |= UM_set_int_param_by_name(ctx, "algorithm", algorithm);
  if (hessopt != 0) rc |= UM_set_int_param_by_name(ctx, "hessopt", hessopt);
  for (const auto& o : more) rc |= UM_set_int_param_by_name(ctx, o.first, o.second);
  if (rc != 0) {
    UM_free(&ctx);
    return false;
  }
  out.code = UM_solve(ctx);
  int status = 0;
  out.x.assign(md.n, 0.0);
  out.lambda.assign(md.n + md.m(), 0.0);
  UM_get_solution(ctx, &status, &out.obj, out.x.data(), out.lambda.data());
  UM_get_number_iters(ctx, &out.iters);
  UM_free(&ctx);
  return true;
}
