// A small active-set context filled by hand for the LP subproblem tests: a
// presolved problem given densely (bounds, rows, Jacobian, row values at x)
// turned into the active-set record with its work arrays.
#pragma once

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "activeset/activeset_state.h"
#include "activeset/as_lp_layer.h"
#include "activeset/as_simplex_driver.h"
#include "activeset/clp_adapter.h"
#include "core/alloc.h"
#include "core/fatal.h"
#include "core/option_values.h"
#include "core/timers.h"
#include "linalg/solver_kit.h"
#include "ulmora.h"

struct LpModelSpec {
  int n = 0;
  std::vector<double> lo, up;      // variable bounds (+-1e20 infinite)
  std::vector<int32_t> kinds;      // bound kinds 0 free, 1 lower, 2 upper, 3 both, 4 fixed
  int numEq = 0;                   // the first rows are equalities, the rest value >= 0
  std::vector<std::vector<double>> A;  // Jacobian rows of the active-set rows
  std::vector<double> c;           // row values at x
  std::vector<int> linear;         // 1 for a row of a linear constraint
  std::vector<double> x, g;        // iterate and objective gradient
  bool isLP = false;
  double radius = 10.0;            // LP and step trust radius
  bool sqp = false;                // SQP work arrays (the KKT Hessian block)
  int nnzH = 0;                    // presolved Hessian entries (for the KKT capacity)
};

template <class T>
inline void fillArray(UM_context* ctx, T** p, const std::vector<T>& v) {
  void* mem = nullptr;
  ulm_malloc_sized(ctx, &mem, v.empty() ? 1 : v.size(), sizeof(T));
  *p = static_cast<T*>(mem);
  for (size_t i = 0; i < v.size(); ++i) (*p)[i] = v[i];
}

struct LpContext {
  UM_context* ctx = nullptr;
  ActiveSetState* as = nullptr;
  LpModelSpec spec;

  explicit LpContext(const LpModelSpec& s) : spec(s) {
    ctx = ULM_new();
    ctx->outlev = 0;
    const int m = static_cast<int>(s.A.size());
    ctx->pre_n = s.n;
    ctx->pre_m = m;
    ctx->pclass.pre_numEqCons = s.numEq;
    ctx->pclass.pre_numIneqCons = m - s.numEq;
    for (int i = 0; i < m; ++i) {
      const bool lin = s.linear.empty() ? true : s.linear[i] != 0;
      if (i < s.numEq)
        ++(lin ? ctx->pclass.pre_numLinEqCons : ctx->pclass.pre_numNonlinEqCons);
      else
        ++(lin ? ctx->pclass.pre_numLinIneqCons : ctx->pclass.pre_numNonlinIneqCons);
    }
    ctx->pclass.isLP = s.isLP ? 1 : 0;
    ctx->eff.algorithm = s.sqp ? opt::algorithm::Sqp : opt::algorithm::Active;
    ctx->eff.hessopt = opt::hessopt::Exact;
    ctx->eff.act_qpalg = opt::act_qpalg::Direct;
    ctx->pre_nnzH = s.nnzH;
    ctx->eff.linsolver = SOLVER_KIT_MA27;
    ctx->opttol = 1e-6;
    std::vector<int32_t> types(m), bndTypes(m), jacCons, jacVars;
    std::vector<double> jac;
    for (int i = 0; i < m; ++i) {
      types[i] = s.linear.empty() || s.linear[i] ? 1 : 2;
      bndTypes[i] = i < s.numEq ? 4 : 1;
      for (int j = 0; j < s.n; ++j)
        if (s.A[i][j] != 0.0) {
          jacCons.push_back(i);
          jacVars.push_back(j);
          jac.push_back(s.A[i][j]);
        }
    }
    ctx->pre_nnzJ = static_cast<nnzint>(jac.size());
    fillArray(ctx, &ctx->pre_xLoBnds, s.lo);
    fillArray(ctx, &ctx->pre_xUpBnds, s.up);
    fillArray(ctx, &ctx->pre_xBndTypes, s.kinds);
    fillArray(ctx, &ctx->pre_xTypes, std::vector<int32_t>(s.n, 0));
    fillArray(ctx, &ctx->pre_cTypes, types);
    fillArray(ctx, &ctx->pre_cBndTypes, bndTypes);
    fillArray(ctx, &ctx->pre_jacIndexCons, jacCons);
    fillArray(ctx, &ctx->pre_jacIndexVars, jacVars);
    fillArray(ctx, &ctx->pre_jac, jac);
    fillArray(ctx, &ctx->pre_objGrad, s.g);
    as = activeSetDims(ctx);
    as->actLinsolver = SOLVER_KIT_MA27;
    activeSetDims(ctx);
    EXPECT_EQ(ulm_call_unlocked(ctx, [&] {
                ulmMallocForActive(ctx, s.n, m);
                return 0;
              }),
              0);
    for (int i = 0; i < m; ++i) {
      as->rowToCon[i] = i;
      as->asC[i] = s.c[i];
    }
    nnzint k = 0;
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < s.n; ++j)
        if (s.A[i][j] != 0.0) {
          as->asJacRow[k] = i + 1;
          as->asJacCol[k] = j + 1;
          as->asJacVal[k] = s.A[i][j];
          ++as->asJacColCount[j];
          ++as->asJacRowCount[i];
          ++k;
        }
    for (int j = 0; j < s.n; ++j) {
      as->asX[j] = s.x[j];
      as->asGrad[j] = s.g[j];
    }
    as->lpTrustRadius = s.radius;
    as->trustRadius = s.radius;
    as->maxPenalty = 1e20;
    as->lpSteering = 1;
    as->lpTrustRadiusMin = 1e-6;
    as->parametricMax = 5;
    as->parametricAccept = 0.1;
    lpPenaltyParam(ctx) = 1.0;
    ctx->xInitIsDefault = 1;
    startTimer(ctx->timers, ULM_WT_SOLVE);  // as a solve does
    startTimerCPU(ctx->timers, ULM_CT_SOLVE);
    as->clpModel = ulmClp_newModel();
    as->clpModel2 = ulmClp_newModel();
  }
  ~LpContext() { ULM_free(&ctx); }
  LpContext(const LpContext&) = delete;
  LpContext& operator=(const LpContext&) = delete;

  // One internal simplex solve of the current LP with update mode.
  int solve(int mode) {
    return guarded([&] {
      clpdriver(ctx, as->lpNumCols, as->lpNumRows, ctx->pclass.pre_numEqCons, &as->lpStatus, &as->lpObjValue, as->lpSol,
                as->lpRowDual, as->lpReducedCost, mode, as->lpRowLo, as->lpObj, as->lpColStart, as->lpMatRow,
                as->lpMatVal, as->lpColLo, as->lpColUp, as->lpRowUp, as->lpNnz, as->lpBasisStatus, &iterations);
    });
  }
  int32_t iterations = 0;

  // Runs body at a call boundary: its code, or the code of a fatal failure.
  template <class Body>
  int guarded(Body&& body) {
    return ulm_call_unlocked(ctx, [&] {
      body();
      return 0;
    });
  }
};

// min -x - y s.t. x + 2y <= 4, 3x + y <= 6, x, y >= 0 in active-set form
// (rows 4 - x - 2y >= 0 and 6 - 3x - y >= 0) at x = 0; optimum (1.6, 1.2).
inline LpModelSpec smallLp(bool isLP) {
  LpModelSpec s;
  s.n = 2;
  s.lo = {0.0, 0.0};
  s.up = {1e20, 1e20};
  s.kinds = {1, 1};
  s.numEq = 0;
  s.A = {{-1.0, -2.0}, {-3.0, -1.0}};
  s.c = {4.0, 6.0};
  s.linear = {1, 1};
  s.x = {0.0, 0.0};
  s.g = {-1.0, -1.0};
  s.isLP = isLP;
  return s;
}
