// A presolved problem written by hand with the active-set work allocated on
// it: n variables with bounds, one row per constraint of bound kind 1
// (lower) or 4 (equality), two for kind 3 (ranged), a dense Jacobian set by the test and a diagonal
// Hessian held by the fixture. No evaluations.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "activeset/activeset_state.h"
#include "activeset/as_eval.h"
#include "activeset/as_merit.h"
#include "core/alloc.h"
#include "core/fatal.h"
#include "core/option_values.h"
#include "linalg/solver_kit.h"
#include "ulmora.h"

// n variables, constraints of the given bound kinds (one row each, 1 lower
// or 4 equality), a dense Jacobian and a diagonal Hessian.
struct SmallProblem {
  UM_context* ctx = nullptr;
  ActiveSetState* as = nullptr;
  int n;
  std::vector<double> hess;
  std::vector<int32_t> hessIdx;

  SmallProblem(int nVars, const std::vector<int32_t>& kinds) : n(nVars) {
    ctx = ULM_new();
    ctx->outlev = 0;
    const int m = static_cast<int>(kinds.size());
    ctx->pre_n = n;
    ctx->pre_m = m;
    for (int32_t k : kinds) {
      (k == 4 ? ctx->pclass.pre_numEqCons : ctx->pclass.pre_numIneqCons) += 1;
      if (k == 3) ++ctx->pclass.pre_numRangedCons;
    }
    ctx->pre_nnzJ = static_cast<nnzint>(n) * m;
    ctx->eff.algorithm = opt::algorithm::Active;
    ctx->eff.hessopt = opt::hessopt::Exact;
    ctx->eff.linsolver = SOLVER_KIT_MA27;
    fillInt(&ctx->pre_cBndTypes, kinds);
    std::vector<int32_t> cons, vars;
    for (int k = 0; k < m; ++k)
      for (int j = 0; j < n; ++j) {
        cons.push_back(k);
        vars.push_back(j);
      }
    fillInt(&ctx->pre_jacIndexCons, cons);
    fillInt(&ctx->pre_jacIndexVars, vars);
    ulm_malloc_double(ctx, &ctx->pre_xLoBnds, n);
    ulm_malloc_double(ctx, &ctx->pre_xUpBnds, n);
    for (int j = 0; j < n; ++j) {
      ctx->pre_xLoBnds[j] = -1e20;
      ctx->pre_xUpBnds[j] = 1e20;
    }
    fillInt(&ctx->pre_xBndTypes, std::vector<int32_t>(n, 0));
    as = activeSetDims(ctx);
    as->actLinsolver = SOLVER_KIT_MA27;
    activeSetDims(ctx);
    EXPECT_EQ(ulm_call_unlocked(ctx, [&] {
                ulmMallocForActive(ctx, n, m);
                return 0;
              }),
              0);
    slqpPermuteC(ctx, m, as->asNumRows, ctx->pclass.pre_numEqCons, ctx->pre_cBndTypes, as->conToRow, as->rowToCon);
    as->maxPenalty = 1e20;
    as->maxPenaltyDecreases = 3;
    as->eqpTruncAlpha = 1.0;
    hess.assign(n, 0.0);
    for (int j = 0; j < n; ++j) hessIdx.push_back(j);
  }
  ~SmallProblem() { ULM_free(&ctx); }
  SmallProblem(const SmallProblem&) = delete;
  SmallProblem& operator=(const SmallProblem&) = delete;

  void fillInt(int32_t** p, const std::vector<int32_t>& v) {
    ulm_malloc_int(ctx, p, v.size());
    std::copy(v.begin(), v.end(), *p);
  }
  // Rows of the Jacobian, dense, and the row values.
  void setRows(const std::vector<std::vector<double>>& A, const std::vector<double>& c) {
    nnzint k = 0;
    for (size_t r = 0; r < A.size(); ++r)
      for (int j = 0; j < n; ++j) {
        as->asJacRow[k] = static_cast<int32_t>(r) + 1;
        as->asJacCol[k] = j + 1;
        as->asJacVal[k] = A[r][j];
        ++k;
      }
    as->asJacNnzUsed = k;
    std::copy(c.begin(), c.end(), as->asC);
  }
  // Variable bounds and their kinds (0 free, 1 lower, 2 upper, 3 both, 4
  // fixed).
  void setBounds(const std::vector<double>& lo, const std::vector<double>& up) {
    for (int j = 0; j < n; ++j) {
      ctx->pre_xLoBnds[j] = lo[j];
      ctx->pre_xUpBnds[j] = up[j];
      const bool l = lo[j] > -ctx->bndrange;
      const bool u = up[j] < ctx->bndrange;
      ctx->pre_xBndTypes[j] = (l && u) ? (lo[j] == up[j] ? 4 : 3) : (l ? 1 : (u ? 2 : 0));
    }
  }
  int rows() const { return as->asNumRows; }
  int mE() const { return ctx->pclass.pre_numEqCons; }
  int mI() const { return as->asNumIneqRows; }

  // Predicted reduction along d with gradient g.
  int pred(double nu, const std::vector<double>& d, const std::vector<double>& g, double* out, int32_t* linFeas) {
    std::vector<double> hd(n), cd(rows() + 1);
    return slqpMeritPred(ctx, n, rows(), n, as->asJacNnzUsed, nu, d.data(), g.data(), hess.data(), hessIdx.data(),
                         nullptr, hessIdx.data(), as->asJacVal, as->asJacRow, as->asJacCol, as->asC, mE(), mI(),
                         out, hd.data(), cd.data(), linFeas);
  }
};

