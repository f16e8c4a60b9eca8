// A small interior-point problem with every kind of row (equality, lower,
// ranged and upper inequalities, a fixed variable, lower, upper and doubly
// bounded variables), its iterate filled by hand with random values, and a
// dense reference solve of the full KKT system.
#pragma once

#include <random>
#include <vector>

#include "barrier/kkt_internal.h"
#include "barrier/kkt_system.h"
#include "barrier/barrier_fixture.h"
#include "core/fatal.h"
#include "linalg/qr_solver.h"

inline TestProblem kktProblem() {
  TestProblem s;
  s.xLo = {0.0, -kInf, -1.0, 1.0, -kInf};
  s.xUp = {kInf, 2.0, 1.0, 1.0, kInf};
  s.cLo = {0.0, -1.0, -1.0, -kInf};
  s.cUp = {0.0, kInf, 2.0, 3.0};
  s.jac = {{0, 0, 1.0}, {0, 1, 1.0}, {0, 4, 1.0}, {1, 1, 1.0}, {1, 2, 1.0},
           {2, 0, 1.0}, {2, 2, 1.0}, {2, 4, 1.0}, {3, 0, 1.0}, {3, 4, 1.0}};
  s.hess = {{0, 0, 1.0}, {0, 1, 0.0}, {1, 1, 1.0}, {2, 2, 1.0}, {2, 4, 0.0}, {4, 4, 1.0}};
  s.linsolver = 5;
  return s;
}

struct KktFixture : BarrierFixture {
  KktDims d{};

  explicit KktFixture(unsigned seed, const TestProblem& problem = kktProblem()) : BarrierFixture(problem) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0), pos(0.5, 2.0);
    bar->kktLinsolver = problem.linsolver;
    bar->barKktForm = 0;
    d = kktDims(ctx);
    const nnzint bx = kktBoundXEntry(d, 0);
    for (nnzint k = 0; k < bx; ++k) bar->barJacVals[k] = u(gen) + (u(gen) > 0 ? 0.5 : -0.5);
    for (int k = 0; k < d.nB; ++k) bar->barJacVals[bx + k] = bar->barBoundIsLower[k] ? 1.0 : -1.0;
    for (int i = 0; i < d.nx; ++i) ctx->barX[i] = u(gen);
    for (int i = d.nx; i < d.np; ++i) ctx->barX[i] = pos(gen);
    for (int r = 0; r < d.nz; ++r) bar->barLambda[r] = pos(gen);
    for (int i = 0; i < d.nI; ++i) setSlack(i, d.nx + i, d.nE + i, kktSlackEntry(d, d.nE + i));
    for (int k = 0; k < d.nB; ++k)
      setSlack(d.nI + k, d.nx + d.nI + d.nC + k, d.nR + d.nF + k, kktBoundSlackEntry(d, k));
    for (nnzint k = 0; k < ctx->pre_nnzH; ++k) {
      const bool diag = ctx->pre_hessIndexVars1[k] == ctx->pre_hessIndexVars2[k];
      ctx->pre_hess[k] = diag ? 2.0 + pos(gen) : 0.5 * u(gen);
    }
    ulm_malloc_int(ctx, &bar->barHessMissingDiag, static_cast<uint64_t>(d.nx));
    std::vector<int> hasDiag(static_cast<size_t>(d.nx), 0);
    for (nnzint k = 0; k < ctx->pre_nnzH; ++k)
      if (ctx->pre_hessIndexVars1[k] == ctx->pre_hessIndexVars2[k]) hasDiag[ctx->pre_hessIndexVars1[k]] = 1;
    for (int j = 0; j < d.nx; ++j) bar->barHessMissingDiag[j] = hasDiag[static_cast<size_t>(j)] ? 0 : 1;
    bar->mu = 0.1;
  }

  // Slack entry k of the slack diagonal: s at primal index at, z at dual row r.
  void setSlack(int k, int at, int r, nnzint jacEntry) {
    const double s = ctx->barX[at], z = bar->barLambda[r];
    bar->barSlackLambda[k] = z * s;
    bar->barSlackOverLambda[k] = s / z;
    bar->barJacVals[jacEntry] = -s;  // slack steps are relative
  }

  // Builds the storage of a form for a code (form 3 with its elimination set-up).
  void build(int form, int code) {
    barrierKKTfree(ctx);
    bar->kktLinsolver = code;
    bar->barKktForm = form;
    if (form == 3 && bar->agElimRow == nullptr) barrierAgTAgInit(ctx);
    barrierKKTalloc(ctx);
    barrierKKTinit(ctx);
    bar->barKktNeedsAnalysis = 1;
    d = kktDims(ctx);
  }

  // Dense full KKT matrix (row-major, np + nz) with the regularisation in force.
  std::vector<double> denseFull() const {
    const int N = d.np + d.nz;
    std::vector<double> K(static_cast<size_t>(N) * N, 0.0);
    auto at = [&](int i, int j) -> double& { return K[static_cast<size_t>(i) * N + j]; };
    for (nnzint k = 0; k < ctx->pre_nnzH; ++k) {
      const int i = ctx->pre_hessIndexVars1[k], j = ctx->pre_hessIndexVars2[k];
      at(i, j) += ctx->pre_hess[k];
      if (i != j) at(j, i) += ctx->pre_hess[k];
    }
    for (int j = 0; j < d.nx; ++j) at(j, j) += bar->barDeltaW;
    for (int k = 0; k < d.nS; ++k) {
      const int row = k < d.nI ? d.nx + k : d.nx + d.nC + k;
      at(row, row) = bar->barSlackLambda[k];
    }
    for (nnzint k = 0; k < d.nJ; ++k) {
      const int r = d.np + bar->barJacRowIdx[k], v = bar->barJacVarIdx[k];
      at(r, v) += bar->barJacVals[k];
      at(v, r) += bar->barJacVals[k];
    }
    for (int r = 0; r < d.nz; ++r) at(d.np + r, d.np + r) = kktIsEqRow(d, r) ? -bar->barKktReg : -bar->barDeltaC;
    return K;
  }

  // x solves K x = b by the library's dense pivoted QR.
  std::vector<double> denseSolve(std::vector<double> K, const std::vector<double>& b) const {
    const int N = static_cast<int>(b.size());
    std::vector<double> A(static_cast<size_t>(N) * N);
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j) A[static_cast<size_t>(j) * N + i] = K[static_cast<size_t>(i) * N + j];
    std::vector<double> Q(static_cast<size_t>(N) * N), tau(N), work(64 * N + 64), x(N);
    std::vector<int> jpvt(N), inv(N);
    int rank = 0;
    QRfactor(ctx, N, N, A.data(), Q.data(), N, 1e-14, jpvt.data(), inv.data(), tau.data(), &rank, work.data(),
             static_cast<int>(work.size()));
    QRleastSquaresSolve(ctx, N, N, rank, A.data(), N, jpvt.data(), tau.data(), work.data(),
                        static_cast<int>(work.size()), b.data(), x.data());
    return x;
  }

  std::vector<double> randomRhs(unsigned seed) const {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> r(static_cast<size_t>(d.np + d.nz));
    for (double& v : r) v = u(gen);
    return r;
  }

  // Solves for rhs with the current factorisation; returns the full solution
  // (primal, then the dual part as the solve has it).
  std::vector<double> solve(const std::vector<double>& rhs, int minRefine = 0, int* rc = nullptr) {
    std::vector<double> r = rhs, dx(static_cast<size_t>(d.np)), dz(static_cast<size_t>(d.nz));
    const int n = bar->barKktDim;
    std::vector<double> c(static_cast<size_t>(n)), b(static_cast<size_t>(n)), w(static_cast<size_t>(n));
    const int code = barrierKKTsolve(ctx, dx.data(), dz.data(), r.data(), c.data(), b.data(), w.data(), minRefine, 0);
    if (rc != nullptr) *rc = code;
    for (int i = 0; i < d.np; ++i) EXPECT_EQ(dx[static_cast<size_t>(i)], r[static_cast<size_t>(i)]);
    for (int i = 0; i < d.nz; ++i) EXPECT_EQ(dz[static_cast<size_t>(i)], -r[static_cast<size_t>(d.np + i)]);
    return r;
  }
};
