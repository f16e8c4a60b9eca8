// Hessian-vector products of the interior-point Hessian against a dense
// reference, and the column structure of the KKT Hessian block.
#include <cmath>
#include <string>
#include <vector>

#include "barrier/barrier_fixture.h"

namespace {

// 0 <= x0 <= 4, x1 free, x2 free; c0 >= 1, c1 <= 3, c2 = 0.5, c3 free.
TestProblem threeVars(int hessopt, bool penalty) {
  TestProblem s;
  s.xLo = {0, -kInf, -kInf};
  s.xUp = {4, kInf, kInf};
  s.cLo = {1, -kInf, 0.5, -kInf};
  s.cUp = {kInf, 3, 0.5, kInf};
  s.jac = {{0, 0, 1}, {0, 1, 1}, {1, 0, 2}, {1, 2, 1}, {2, 0, 1}, {2, 1, -1}, {3, 1, 4}};
  // Both branches describe the same matrix. The dense one also stores (0,1) and (1,2) as explicit
  // zeros, so all 3 * 4 / 2 = 6 entries of the upper triangle are present.
  if (hessopt == 1) {
    // Sparse upper triangle of the presolved Lagrangian's Hessian.
    s.hess = {{0, 0, 2.0}, {0, 2, -1.0}, {1, 1, 3.0}, {2, 2, 0.5}};
  } else {
    // Dense upper triangle held by the quasi-Newton modes.
    s.hess = {{0, 0, 2.0}, {0, 1, 0.0}, {0, 2, -1.0}, {1, 1, 3.0}, {1, 2, 0.0}, {2, 2, 0.5}};
  }
  s.hessopt = hessopt;
  s.penalty = penalty;
  return s;
}

// Dense P x P Hessian: the presolved block, zero rows for the added
// x-variables, the slack diagonal D in slack order.
std::vector<double> denseReference(const BarrierFixture& fx, const std::vector<double>& D) {
  const BarrierState* b = fx.bar;
  const int P = fx.P();
  // Widening P before the multiplication keeps the element count out of int arithmetic. Storage is
  // row-major, and a position that receives no contribution stays 0.
  std::vector<double> H(static_cast<size_t>(P) * P, 0.0);
  for (nnzint k = 0; k < fx.ctx->pre_nnzH; ++k) {
    const int i = fx.ctx->pre_hessIndexVars1[k], j = fx.ctx->pre_hessIndexVars2[k];
    H[i * P + j] += fx.ctx->pre_hess[k];
    // The triplets hold each off-diagonal pair once, so it is mirrored here; a diagonal entry must
    // not be added twice. (0,2,-1) lands at H[0 * P + 2] and at H[2 * P + 0].
    if (i != j) H[j * P + i] += fx.ctx->pre_hess[k];
  }
  for (int i = 0; i < b->barNumIneq; ++i) H[(b->barNumX + i) * P + b->barNumX + i] = D[i];
  // The bound slacks sit behind the socTotalDim block in the primal order, while D is packed
  // without that gap. The position in H therefore includes socTotalDim and the index into D does
  // not.
  for (int k = 0; k < b->barNumBndSlacks; ++k) {
    const int at = b->barNumX + b->barNumIneq + b->socTotalDim + k;
    H[at * P + at] = D[b->barNumIneq + k];
  }
  return H;
}

TEST(BarrierHessian, ProductsMatchTheDenseHessian) {
  struct Case {
    std::string name;
    int hessopt;
    bool penalty;
  };
  const std::vector<Case> cases = {{"exact", 1, false},
                                   {"exact with penalty variables", 1, true},
                                   {"bfgs", 2, false},
                                   {"sr1", 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarrierFixture fx(threeVars(c.hessopt, c.penalty));
    BarrierState* b = fx.bar;
    UM_context* ctx = fx.ctx;
    const int P = fx.P();
    const int nIS = b->barNumIneqSlacks;
    std::vector<double> D(nIS);
    // The values 0.25, 0.75, 1.25, ... are all different, so a slack paired with the wrong
    // diagonal entry changes the product.
    for (int k = 0; k < nIS; ++k) D[k] = 0.25 + 0.5 * k;
    // Hv starts at 99 so that a component left unwritten is noticed. This matters for the penalty
    // variables, whose reference rows are zero and whose product must come back as 0.
    std::vector<double> x(P, 1.0), lambda(fx.S(), 0.3), v(P), Hv(P, 99.0);
    for (int j = 0; j < P; ++j) v[j] = std::sin(1.0 + j);
    ASSERT_EQ(barrierComputeHv(ctx, ctx->pre_n, nIS, ctx->pre_nnzH, ctx->pre_hess, ctx->pre_hessIndexVars1,
                               ctx->pre_hessRowStarts, ctx->pre_hessIndexVars2, D.data(), x.data(), lambda.data(),
                               v.data(), Hv.data()),
              0);
    // The reference is built from the same triplets and the same D as the product, so the
    // comparison tests the multiplication and not the data.
    const std::vector<double> H = denseReference(fx, D);
    for (int i = 0; i < P; ++i) {
      double e = 0.0;
      for (int j = 0; j < P; ++j) e += H[i * P + j] * v[j];
      EXPECT_TRUE(near(Hv[i], e, 1e-14, 1e-14)) << i << ": " << Hv[i] << " vs " << e;
    }
  }
}

// Gauss-Newton products J^T (J v) with the residual Jacobian in compressed
// rows.
TEST(BarrierHessian, GaussNewtonProductsOfALeastSquaresModel) {
  TestProblem s;
  s.xLo = {-kInf, -kInf, 0};
  s.xUp = {kInf, kInf, kInf};
  s.hessopt = 7;
  BarrierFixture fx(s);
  UM_context* ctx = fx.ctx;
  // The least-squares switches and the residual Jacobian are set by hand on the finished fixture,
  // because the test problem itself has no residuals.
  ctx->isLeastSquares = 1;
  ctx->lsqHessByProducts = 1;
  // J = [[1, 2, 0], [0, -1, 3]]
  ctx->pre_nR = 2;
  ctx->pre_rsd_nnzJ = 4;
  BarrierFixture::copyInto(ctx, &ctx->pre_rsdJacCsrVals, std::vector<double>{1, 2, -1, 3});
  // Row i owns the entries from start[i] up to start[i + 1]: row 0 has entries 0 and 1, row 1 has
  // entries 2 and 3.
  BarrierFixture::copyInto(ctx, &ctx->pre_rsdJacCsrRowStart, std::vector<nnzint>{0, 2, 4});
  BarrierFixture::copyInto(ctx, &ctx->pre_rsdJacCsrCols64, std::vector<int64_t>{0, 1, 1, 2});
  // Three variables plus one slack for the lower bound of x2 give P = 4; the single entry of D
  // belongs to that slack.
  const int P = fx.P();
  ASSERT_EQ(P, 4);
  std::vector<double> D = {2.0};
  std::vector<double> x(P, 1.0), lambda(fx.S(), 0.0), v = {1.0, -2.0, 0.5, 3.0}, Hv(P);
  // The Hessian arrays are null with a count of 0 and the multipliers are zero, so the x-part of
  // the result has to come from the residual Jacobian.
  ASSERT_EQ(barrierComputeHv(ctx, 3, 1, 0, nullptr, nullptr, nullptr, nullptr, D.data(), x.data(), lambda.data(),
                             v.data(), Hv.data()),
            0);
  // J v = (-3, 3.5); J^T J v = (-3, -9.5, 10.5); slack 2 * 3.
  const std::vector<double> expect = {-3.0, -9.5, 10.5, 6.0};
  for (int i = 0; i < P; ++i) EXPECT_TRUE(near(Hv[i], expect[i], 1e-15, 1e-15)) << i;
}

TEST(BarrierHessian, ColumnCountsOfTheKktHessianBlock) {
  BarrierFixture fx(threeVars(1, true));
  BarrierState* b = fx.bar;
  UM_context* ctx = fx.ctx;
  const int P = fx.P();
  // x0, x1 and x2 have a diagonal entry; the penalty variables have none.
  std::vector<int> missing(b->barNumX, 1);
  // Each x-variable starts as lacking a diagonal entry and is cleared when a triplet (j,j) is
  // found. Only x0, x1 and x2 are cleared; the flags left at 1 ask for an added diagonal entry.
  for (nnzint k = 0; k < ctx->pre_nnzH; ++k)
    if (ctx->pre_hessIndexVars1[k] == ctx->pre_hessIndexVars2[k]) missing[ctx->pre_hessIndexVars1[k]] = 0;
  barrierHessInit(ctx, ctx->pre_hessIndexVars1, ctx->pre_hessIndexVars2, nullptr, nullptr, nullptr, missing.data(),
                  b->barHessColCount, b->barHessColStart);
  // Column of the smaller index: x0 gets (0,0) and (0,2); x1 (1,1); x2 (2,2).
  EXPECT_EQ(b->barHessColCount[0], 2);
  EXPECT_EQ(b->barHessColCount[1], 1);
  EXPECT_EQ(b->barHessColCount[2], 1);
  // Penalty variables get one entry through the missing flags, and each slack has its own diagonal
  // entry.
  for (int j = ctx->pre_n; j < P; ++j) EXPECT_EQ(b->barHessColCount[j], 1) << j;
  // The last start is the total: 4 stored triplets in the first three columns plus one entry in
  // each of the other P - 3.
  EXPECT_EQ(b->barHessColStart[P], 4 + (P - 3));
}

TEST(BarrierHessian, DenseQuasiNewtonPatternIsTheUpperTriangle) {
  BarrierFixture fx(threeVars(2, false));
  UM_context* ctx = fx.ctx;
  // Here the index arrays are outputs. They are filled with -1, which is no valid index, so an
  // entry that is not written fails the comparison.
  std::vector<int> r(6, -1), c(6, -1);
  barrierHessInit(ctx, r.data(), c.data(), nullptr, nullptr, nullptr, nullptr, fx.bar->barHessColCount,
                  fx.bar->barHessColStart);
  const std::vector<int> er = {0, 0, 0, 1, 1, 2}, ec = {0, 1, 2, 1, 2, 2};
  EXPECT_EQ(r, er);
  EXPECT_EQ(c, ec);
  // Entries count for the smaller index, as in the sparse case: x0 owns (0,0), (0,1) and (0,2), x1
  // owns two and x2 one.
  EXPECT_EQ(fx.bar->barHessColCount[0], 3);
  EXPECT_EQ(fx.bar->barHessColCount[1], 2);
  EXPECT_EQ(fx.bar->barHessColCount[2], 1);
}

// The reduced Hessian grows when the null space outgrows its storage; with
// rows it is Z^T W Z over the x-variables and the slack diagonal.
TEST(BarrierHessian, ReducedHessianGrowsAndFactors) {
  TestProblem s;
  const int n = 130;
  s.xLo.assign(n, -kInf);
  s.xUp.assign(n, kInf);
  for (int i = 0; i < n; ++i) s.hess.push_back({i, i, 2.0 + i});
  s.linsolver = 3;
  BarrierFixture fx(s);
  BarrierState* b = fx.bar;
  // A capacity of 100 is below the null-space dimension of 130 that rank 0 leaves, so forming the
  // matrix has to enlarge the storage.
  b->barReducedDimMax = 100;
  b->barJacRank = 0;
  // Z is all zeros, yet the expected diagonal is 2, 3, ...: without rows the Hessian is taken over
  // directly, since a product with this Z would be zero.
  std::vector<double> Z(static_cast<size_t>(n) * n, 0.0);
  double* R = b->barRedHess;
  // R is passed by address because growth may replace the buffer. The caller's pointer must
  // afterwards equal barRedHess, or it would refer to the old storage.
  formReducedHess(fx.ctx, Z.data(), &R);
  EXPECT_EQ(b->barReducedDimMax, 130);  // min(P, 130 + 130/4)
  EXPECT_EQ(R, b->barRedHess);
  EXPECT_EQ(R[0], 2.0);
  EXPECT_EQ(R[1 + 1 * n], 3.0);
  EXPECT_EQ(R[1], 0.0);
  // Adds 1.0 to the diagonal, so R[0] goes from 2 to 3. The factorisation then overwrites R in
  // place, and its first pivot is sqrt(3).
  updateReducedHess(fx.ctx, n, R, 1.0);
  EXPECT_EQ(R[0], 3.0);
  EXPECT_EQ(factorReducedHess(fx.ctx, n, R), 0);
  EXPECT_DOUBLE_EQ(R[0], std::sqrt(3.0));
}

TEST(BarrierHessian, ReducedHessianWithRows) {
  TestProblem s;
  s.xLo = {-kInf, -kInf, -kInf};
  s.xUp = {kInf, kInf, kInf};
  s.cLo = {0};
  s.cUp = {kInf};
  s.jac = {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}};
  s.hess = {{0, 0, 2.0}, {0, 1, 1.0}, {1, 1, 4.0}, {2, 2, 1.0}};
  s.linsolver = 3;
  BarrierFixture fx(s);
  BarrierState* b = fx.bar;
  const int P = fx.P();
  ASSERT_EQ(P, 4);
  b->barSlackLambda[0] = 5.0;
  // Rank 1 in a primal space of 4 (three variables and one row slack) leaves the d = 3 columns of
  // Z.
  b->barJacRank = 1;
  const int d = 3;
  std::vector<double> Z(static_cast<size_t>(P) * d);
  // Z need not be a null-space basis, because Z^T H Z is defined for any Z. Unstructured values
  // keep errors from cancelling.
  for (size_t k = 0; k < Z.size(); ++k) Z[k] = std::cos(0.7 * k);
  double* R = b->barRedHess;
  formReducedHess(fx.ctx, Z.data(), &R);
  // The stored triangle is written out on both sides, and the last diagonal entry is the 5.0
  // placed in barSlackLambda.
  const double H[4][4] = {{2, 1, 0, 0}, {1, 4, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 5}};
  for (int i = 0; i < d; ++i)
    for (int j = 0; j < d; ++j) {
      double e = 0.0;
      // Column i of Z occupies Z[i * P] to Z[i * P + P - 1]. R is compared at all d * d positions,
      // so both triangles must be filled.
      for (int p = 0; p < P; ++p)
        for (int q = 0; q < P; ++q) e += Z[i * P + p] * H[p][q] * Z[j * P + q];
      EXPECT_TRUE(near(R[i + j * d], e, 1e-13, 1e-13)) << i << "," << j;
    }
}

}  // namespace
