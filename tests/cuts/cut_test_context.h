// A bare context carrying a small mixed-integer problem in the loaded
// arrays the cut code reads (types, bounds, linear rows by constraint, a
// point and its row values), made by ULM_new and released by ULM_free.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "core/alloc.h"
#include "core/context.h"
#include "core/timers.h"
#include "cuts/cut_pool.h"
#include "cuts/cut_validity.h"
#include "support/capture.h"
#include "ulmora.h"

// Owns a cut pool made by poolInit: frees its arrays and the record.
struct PoolHolder {
  MinlpCutPoolType* pool;
  explicit PoolHolder(MinlpCutPoolType* p) : pool(p) {}
  ~PoolHolder() {
    poolFree(pool);
    ulm_free_any(&pool);
  }
  PoolHolder(const PoolHolder&) = delete;
  PoolHolder& operator=(const PoolHolder&) = delete;
};

// Switches every separator off, so a test runs only the one it turns on.
inline void allSeparatorsOff(UM_context* ctx) {
  ctx->mip_knapsack = opt::mip_knapsack::None;
  ctx->mip_zerohalf = opt::mip_zerohalf::None;
  ctx->mip_mir = opt::mip_mir::None;
  ctx->mip_clique = opt::mip_clique::None;
  ctx->mip_gomory = opt::mip_gomory::None;
  ctx->mip_liftproject = opt::mip_liftproject::None;
}

struct CutTestRow {
  std::vector<int> vars;
  std::vector<double> vals;
  double lo, up;
  int type = 1;  // 1 linear
};

struct CutTestContext {
  UM_context* ctx = nullptr;
  PrintCapture out;

  CutTestContext(std::vector<int> types, std::vector<double> lo, std::vector<double> up,
                 const std::vector<CutTestRow>& rows = {}) {
    ctx = ULM_new();
    EXPECT_NE(ctx, nullptr);
    out.attach(ctx);
    const int n = static_cast<int>(types.size()), m = static_cast<int>(rows.size());
    ctx->n = n;
    ctx->m = m;
    ulm_malloc_int(ctx, &ctx->xTypes, n);
    ulm_malloc_double(ctx, &ctx->xLoBnds, n);
    ulm_malloc_double(ctx, &ctx->xUpBnds, n);
    ulm_malloc_double(ctx, &ctx->x, n);
    for (int j = 0; j < n; ++j) {
      ctx->xTypes[j] = types[j];
      ctx->xLoBnds[j] = lo[j];
      ctx->xUpBnds[j] = up[j];
    }
    int64_t nnz = 0;
    for (const auto& r : rows) nnz += static_cast<int64_t>(r.vars.size());
    ulm_malloc_int(ctx, &ctx->cTypes, m);
    ulm_malloc_double(ctx, &ctx->cLoBnds, m);
    ulm_malloc_double(ctx, &ctx->cUpBnds, m);
    ulm_malloc_double(ctx, &ctx->c, m);
    ulm_malloc_int(ctx, &ctx->jacRowCounts, m);
    ulm_malloc_nnzint(ctx, &ctx->jacRowStarts, m + 1);
    ulm_malloc_int(ctx, &ctx->jacIndexVars, nnz);
    ulm_malloc_int(ctx, &ctx->jacIndexCons, nnz);
    ulm_malloc_double(ctx, &ctx->jac, nnz);
    int64_t e = 0;
    for (int i = 0; i < m; ++i) {
      ctx->cTypes[i] = rows[i].type;
      ctx->cLoBnds[i] = rows[i].lo;
      ctx->cUpBnds[i] = rows[i].up;
      ctx->jacRowStarts[i] = e;
      ctx->jacRowCounts[i] = static_cast<int>(rows[i].vars.size());
      for (size_t k = 0; k < rows[i].vars.size(); ++k, ++e) {
        ctx->jacIndexVars[e] = rows[i].vars[k];
        ctx->jacIndexCons[e] = i;
        ctx->jac[e] = rows[i].vals[k];
      }
    }
    if (m > 0) ctx->jacRowStarts[m] = e;
    ctx->app_nnzJ = e;
    // The separation manager reads the MIP clocks for its time limits.
    startTimer(ctx->timers, ULM_WT_MIP);
    startTimerCPU(ctx->timers, ULM_CT_MIP);
  }
  ~CutTestContext() { EXPECT_EQ(ULM_free(&ctx), 0); }
  CutTestContext(const CutTestContext&) = delete;
  CutTestContext& operator=(const CutTestContext&) = delete;

  // Sets the point and the row values there.
  void setPoint(const std::vector<double>& x) {
    for (int j = 0; j < ctx->n; ++j) ctx->x[j] = x[j];
    for (int i = 0; i < ctx->m; ++i) {
      double v = 0.0;
      for (nnzint k = ctx->jacRowStarts[i]; k < ctx->jacRowStarts[i + 1]; ++k) v += ctx->jac[k] * x[ctx->jacIndexVars[k]];
      ctx->c[i] = v;
    }
  }
};

// The Gomory cuts a node solve prepared in ctx, one dense row each.
inline std::vector<cutcheck::Cut> preparedGomoryCuts(const UM_context* ctx) {
  std::vector<cutcheck::Cut> cuts;
  for (int k = 0; k < ctx->gomoryCutCount; ++k)
    cuts.push_back({std::vector<double>(ctx->gomoryCutCoefs + k * ctx->n, ctx->gomoryCutCoefs + (k + 1) * ctx->n),
                    ctx->gomoryCutRhs[k]});
  return cuts;
}
