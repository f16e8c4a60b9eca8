// Contexts filled by hand with a small linear model, for the presolve tests
// that reach internals without going through the model loader.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <string>
#include <tuple>
#include <vector>

#include "core/alloc.h"
#include "core/context.h"
#include "support/capture.h"
#include "ulmora.h"

struct HandModel {
  int n = 0;
  int m = 0;
  std::vector<double> xLo, xUp, x;        // n each; x defaults to 0
  std::vector<double> objGrad;            // n; defaults to 0
  std::vector<double> cLo, cUp;           // m each
  std::vector<int> cTypes;                // m; defaults to 1 (linear)
  std::vector<std::tuple<int, int, double>> jac;  // (constraint, variable, coefficient)
  std::vector<std::string> xNames, cNames;        // empty: no names
  int objGoal = 0;
  int objType = 1;
};

inline int handBoundKind(double lo, double up) {
  const bool l = lo > -1e20;
  const bool u = up < 1e20;
  if (l && u) return lo == up ? 4 : 3;
  return l ? 1 : (u ? 2 : 0);
}

// Makes *field (fresh or resized) a copy of v.
template <class T>
void handCopy(UM_context* ctx, T** field, const std::vector<T>& v) {
  void* p = *field;
  ulm_malloc_sized(ctx, &p, std::max<size_t>(v.size(), 1), sizeof(T));
  *field = static_cast<T*>(p);
  std::copy(v.begin(), v.end(), *field);
}

inline void handNames(UM_context* ctx, char*** field, const std::vector<std::string>& names) {
  if (names.empty()) return;
  void* p = nullptr;
  ulm_malloc_sized(ctx, &p, names.size(), sizeof(char*));
  *field = static_cast<char**>(p);
  for (size_t k = 0; k < names.size(); ++k) (*field)[k] = ulm_strdup(ctx, names[k].c_str());
}

// Puts the model into the context's user-problem arrays.
inline void loadHandModel(UM_context* ctx, HandModel h) {
  const int n = h.n;
  const int m = h.m;
  ctx->n = n;
  ctx->m = m;
  if (h.x.empty()) h.x.assign(n, 0.0);
  if (h.objGrad.empty()) h.objGrad.assign(n, 0.0);
  if (h.cTypes.empty()) h.cTypes.assign(m, 1);
  std::sort(h.jac.begin(), h.jac.end());
  handCopy(ctx, &ctx->xLoBnds, h.xLo);
  handCopy(ctx, &ctx->xUpBnds, h.xUp);
  handCopy(ctx, &ctx->x, h.x);
  handCopy(ctx, &ctx->objGrad, h.objGrad);
  handCopy(ctx, &ctx->lambda, std::vector<double>(m + n, 0.0));
  handCopy(ctx, &ctx->c, std::vector<double>(m, 0.0));
  handCopy(ctx, &ctx->cLoBnds, h.cLo);
  handCopy(ctx, &ctx->cUpBnds, h.cUp);
  handCopy(ctx, &ctx->cTypes, std::vector<int32_t>(h.cTypes.begin(), h.cTypes.end()));
  handCopy(ctx, &ctx->cConstants, std::vector<double>(m, 0.0));
  handCopy(ctx, &ctx->xInitGiven, std::vector<int32_t>(n, 0));
  std::vector<int32_t> cb(m), xb(n), rowCounts(m, 0);
  for (int i = 0; i < m; ++i) cb[i] = handBoundKind(h.cLo[i], h.cUp[i]);
  for (int j = 0; j < n; ++j) xb[j] = handBoundKind(h.xLo[j], h.xUp[j]);
  handCopy(ctx, &ctx->cBndTypes, cb);
  handCopy(ctx, &ctx->xBndTypes, xb);
  std::vector<int32_t> cons, vars;
  std::vector<double> vals;
  std::vector<nnzint> starts(m + 1, 0);
  for (const auto& [i, j, a] : h.jac) {
    cons.push_back(i);
    vars.push_back(j);
    vals.push_back(a);
    ++rowCounts[i];
  }
  for (int i = 0; i < m; ++i) starts[i + 1] = starts[i] + rowCounts[i];
  ctx->app_nnzJ = static_cast<nnzint>(vals.size());
  handCopy(ctx, &ctx->jacIndexCons, cons);
  handCopy(ctx, &ctx->jacIndexVars, vars);
  handCopy(ctx, &ctx->jac, vals);
  handCopy(ctx, &ctx->jacRowStarts, starts);
  handCopy(ctx, &ctx->jacRowCounts, rowCounts);
  handCopy(ctx, &ctx->jacNzKinds, std::vector<char>(vals.size(), 1));
  handNames(ctx, &ctx->xNames, h.xNames);
  handNames(ctx, &ctx->cNames, h.cNames);
  ctx->modelHdr.objGoal = h.objGoal;
  ctx->modelHdr.objType = h.objType;
  ctx->numLinearCons = static_cast<int32_t>(std::count(h.cTypes.begin(), h.cTypes.end(), 1));
}

// A fresh context whose output goes to `out`, freed at the end of the test.
class PresolveContext : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(UM_new(&ctx), 0);
    out.attach(ctx);
  }
  void TearDown() override { UM_free(&ctx); }

  UM_context* ctx = nullptr;
  PrintCapture out;
};
