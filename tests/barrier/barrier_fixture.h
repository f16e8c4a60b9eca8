// A presolved problem filled by hand and the interior-point layout built on
// it, for the barrier tests.
#pragma once

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "barrier/barrier_state.h"
#include "core/alloc.h"
#include "core/array_utils.h"
#include "core/context.h"
#include "support/capture.h"
#include "support/tolerance.h"

constexpr double kInf = 1e30;  // beyond the default bndrange of 1e20

struct JacEntry {
  int con;
  int var;
  double value;
};

struct HessEntry {
  int row;
  int col;
  double value;
};

// The presolved problem as presolve would leave it.
struct TestProblem {
  std::vector<double> xLo, xUp;
  std::vector<double> cLo, cUp;
  std::vector<int> cLinear;     // 1 for a linear row (empty: all nonlinear)
  std::vector<JacEntry> jac;    // grouped by constraint
  std::vector<HessEntry> hess;  // upper triangle, by rows
  bool penalty = false;         // penalty variables on every row of kinds 1-4
  bool relax = false;           // relaxation variables on the equalities
  int hessopt = 1;
  int algorithm = 1;
  int linsolver = 4;
};

// 0 <= x0 <= 4, x1 free; rows: c2 = 0.5 (row 0), c0 >= 1 (row 1), c1 <= 3
// (row 2), c3 free (row 3); bound rows 4 (x0 >= 0) and 5 (x0 <= 4).
// Primal: x0 x1 | s1 s2 s3 | b4 b5. Multipliers: z0 | z1 z2 z3 | z4 z5.
inline TestProblem mixedRows() {
  TestProblem s;
  s.xLo = {0, -kInf};
  s.xUp = {4, kInf};
  s.cLo = {1, -kInf, 0.5, -kInf};
  s.cUp = {kInf, 3, 0.5, kInf};
  s.jac = {{0, 0, 1}, {0, 1, 1}, {1, 0, 2}, {1, 1, 1}, {2, 0, 1}, {2, 1, -1}, {3, 1, 4}};
  return s;
}

// Only an equality row and free variables: no slacks at all.
inline TestProblem equalityOnly() {
  TestProblem s;
  s.xLo = {-kInf, -kInf};
  s.xUp = {kInf, kInf};
  s.cLo = {1};
  s.cUp = {1};
  s.jac = {{0, 0, 1}, {0, 1, 1}};
  return s;
}


// Owns a context with the presolved problem of a test problem and the interior-point
// layout on it; ULM_free releases both.
struct BarrierFixture {
  UM_context* ctx = nullptr;
  BarrierState* bar = nullptr;
  PrintCapture cap;

  explicit BarrierFixture(const TestProblem& prob) {
    ctx = ULM_new();
    cap.attach(ctx);
    ctx->outlev = 0;
    fillPresolved(prob);
    build(prob);
  }
  // Takes over a context whose presolved problem is already built (a model
  // loaded and presolved); the problem's bounds and rows are not read.
  BarrierFixture(UM_context* presolved, const TestProblem& options) : ctx(presolved) {
    cap.attach(ctx);
    build(options);
  }
  ~BarrierFixture() { ULM_free(&ctx); }
  BarrierFixture(const BarrierFixture&) = delete;
  BarrierFixture& operator=(const BarrierFixture&) = delete;

  template <class T>
  static void copyInto(UM_context* c, T** field, const std::vector<T>& v) {
    void* p = *field;
    ulm_malloc(c, &p, v.size() * sizeof(T));
    *field = static_cast<T*>(p);
    for (size_t i = 0; i < v.size(); ++i) (*field)[i] = v[i];
  }

  int boundKind(double lo, double up) const {
    const bool l = lo > -ctx->bndrange;
    const bool u = up < ctx->bndrange;
    if (l && u) return equalFloats(lo, up, 4.440892098500626e-16) ? 4 : 3;
    if (l) return 1;
    if (u) return 2;
    return 0;
  }

  void fillPresolved(const TestProblem& prob) {
    const int n = static_cast<int>(prob.xLo.size());
    const int m = static_cast<int>(prob.cLo.size());
    ctx->pre_n = n;
    ctx->pre_m = m;
    copyInto(ctx, &ctx->pre_xLoBnds, prob.xLo);
    copyInto(ctx, &ctx->pre_xUpBnds, prob.xUp);
    copyInto(ctx, &ctx->pre_cLoBnds, prob.cLo);
    copyInto(ctx, &ctx->pre_cUpBnds, prob.cUp);
    std::vector<int> xKinds(n), cKinds(m), cTypes(m, 0), honor(n, 0), cHonor(m, 0);
    for (int i = 0; i < n; ++i) {
      xKinds[i] = boundKind(prob.xLo[i], prob.xUp[i]);
      if (xKinds[i] == 4) ++ctx->pclass.pre_numFixedVars;
      if (xKinds[i] == 1 || xKinds[i] == 2) ctx->pclass.pre_numVarBnds += 1;
      if (xKinds[i] == 3) ctx->pclass.pre_numVarBnds += 2;
    }
    for (int i = 0; i < m; ++i) {
      cKinds[i] = boundKind(prob.cLo[i], prob.cUp[i]);
      if (cKinds[i] == 4)
        ++ctx->pclass.pre_numEqCons;
      else
        ++ctx->pclass.pre_numIneqCons;
      if (cKinds[i] == 3) ++ctx->pclass.pre_numRangedCons;
      if (!prob.cLinear.empty()) cTypes[i] = prob.cLinear[i] ? 1 : 0;
    }
    copyInto(ctx, &ctx->pre_xBndTypes, xKinds);
    copyInto(ctx, &ctx->pre_cBndTypes, cKinds);
    copyInto(ctx, &ctx->pre_cTypes, cTypes);
    copyInto(ctx, &ctx->pre_honorBnds, honor);
    copyInto(ctx, &ctx->pre_cHonorBnds, cHonor);
    std::vector<int> jc, jv;
    std::vector<double> jval;
    for (const JacEntry& e : prob.jac) {
      jc.push_back(e.con);
      jv.push_back(e.var);
      jval.push_back(e.value);
      if (cKinds[e.con] == 4) ++ctx->pclass.pre_nnzJEq;
    }
    ctx->pre_nnzJ = static_cast<nnzint>(prob.jac.size());
    copyInto(ctx, &ctx->pre_jacIndexCons, jc);
    copyInto(ctx, &ctx->pre_jacIndexVars, jv);
    copyInto(ctx, &ctx->pre_jac, jval);
    std::vector<int> h1, h2;
    std::vector<double> hv;
    std::vector<nnzint> rowStart(n + 1, 0);
    for (const HessEntry& e : prob.hess) {
      h1.push_back(e.row);
      h2.push_back(e.col);
      hv.push_back(e.value);
      ++rowStart[e.row + 1];
    }
    for (int i = 0; i < n; ++i) rowStart[i + 1] += rowStart[i];
    ctx->pre_nnzH = static_cast<nnzint>(prob.hess.size());
    copyInto(ctx, &ctx->pre_hessIndexVars1, h1);
    copyInto(ctx, &ctx->pre_hessIndexVars2, h2);
    copyInto(ctx, &ctx->pre_hess, hv);
    copyInto(ctx, &ctx->pre_hessRowStarts, rowStart);
    copyInto(ctx, &ctx->pre_x, std::vector<double>(n, 0.0));
    copyInto(ctx, &ctx->pre_objGrad, std::vector<double>(n, 0.0));
    copyInto(ctx, &ctx->pre_c, std::vector<double>(m, 0.0));
    copyInto(ctx, &ctx->pre_lambda, std::vector<double>(n + m, 0.0));
  }

  void build(const TestProblem& prob) {
    ctx->eff.algorithm = prob.algorithm;
    ctx->eff.hessopt = prob.hessopt;
    ctx->eff.linsolver = prob.linsolver;
    ctx->eff.bar_murule = 2;
    ctx->eff.bar_penaltyrule = 1;
    ctx->eff.maxit = 100;
    ctx->bar_relaxcons = prob.relax ? 1 : 0;
    bar = barrierState(ctx);
    if (prob.penalty) {
      std::vector<int> list;
      for (int i = 0; i < ctx->pre_m; ++i) {
        const int kind = ctx->pre_cBndTypes[i];
        if (kind == 4) {
          list.push_back(i);
          ++bar->barNumPenEq;
        } else if (kind >= 1 && kind <= 3) {
          list.push_back(i);
          ++bar->barNumPenIneq;
        }
      }
      copyInto(ctx, &bar->barPenConList, list);
      bar->barNumPenCons = static_cast<int>(list.size());
      bar->barNumPenaltyVars = bar->barNumPenIneq + 2 * bar->barNumPenEq;
      bar->barNumPenalty = bar->barNumPenaltyVars;
      bar->barPenaltyOn = bar->barNumPenalty > 0;
      bar->barPiCon = 10.0;
      bar->barPiObj = 1.0;
    }
    if (prob.relax) {
      bar->barNumRelax = ctx->pclass.pre_numEqCons;
      bar->barRelaxOn = ctx->pclass.pre_numEqCons > 0;
    }
    barrierComputeDims(ctx);
    barrierCountJacobian(ctx);
    ulmMallocForBarrier(ctx, 1, 1);
    initvals(ctx);
    initchar(ctx, ctx->pre_xLoBnds, ctx->pre_xUpBnds, ctx->pre_cLoBnds, ctx->pre_cUpBnds, bar->barFixedVars,
             bar->barFixedVals, bar->barBoundVar, bar->barBoundVal, bar->barBoundIsLower, bar->barRowIsUpper,
             bar->barRowOfCon, ctx->pre_cBndTypes, bar->barRowLoBnds, bar->barRowUpBnds, bar->barXLoBnds,
             bar->barXUpBnds);
    barrierJacInit(ctx, bar->barJacRowIdx, bar->barJacVarIdx, bar->barJacColCount, bar->barJacColStart);
  }

  int P() const { return ctx->barNumPrimal; }
  int S() const { return bar->barNumSlacks; }
};
