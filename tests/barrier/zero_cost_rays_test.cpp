// Zero-cost rays of an LP: two columns that are each other's negatives in
// the rows and the objective, each bounded below only, and a column in no
// row without cost. Their bound slacks, grown far beyond what the ray holds
// or past the size where the rows' rounding shows, are brought back without
// moving a row or the objective, and the bounds' multipliers grow so that
// their products with the slacks stay; columns that only look alike are left
// where they are.
#include <cmath>
#include <string>
#include <vector>

#include "barrier/barrier_fixture.h"

namespace {

// x0 >= 0, p >= 0, q >= 0, e >= 0, w >= 0, 0 <= v <= 1e15 (two bounds: no
// ray), u >= 0. Rows: r0: x0 + p - q + w - v = 4, r1: 2p - 2q + 3w - 3v + u >= 1.
// Costs 1, 0.5, -0.5, 0, 2, -2, 1: p, q form a ray, e is one, w, v are
// opposite but v's upper bound stops the ray.
TestProblem rays() {
  TestProblem s;
  s.xLo = {0, 0, 0, 0, 0, 0, 0};
  s.xUp = {kInf, kInf, kInf, kInf, kInf, 1e15, kInf};
  s.cLo = {4, 1};
  s.cUp = {4, kInf};
  s.cLinear = {1, 1};
  s.jac = {{0, 0, 1}, {0, 1, 1},  {0, 2, -1}, {0, 4, 1},  {0, 5, -1},
           {1, 1, 2}, {1, 2, -2}, {1, 4, 3},  {1, 5, -3}, {1, 6, 1}};
  return s;
}

TEST(ZeroCostRays, FarSlacksComeBackAlongTheRayOnly) {
  struct Case {
    std::string name;
    double far;   // bound slack of q, e, w, v, u
    double hold;  // p's slack less q's
    bool shortened;
  };
  const std::vector<Case> cases = {
      {"slacks 1e12: the rays come back", 1e12, 3.0, true},
      {"slacks 1e9, a pair holding 1e3: past the rounding limit, the rays come back", 1e9, 1e3, true},
      {"slacks 100: nothing moves", 100.0, 3.0, false},
  };
  const TestProblem prob = rays();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarrierFixture fx(prob);
    UM_context* ctx = fx.ctx;
    BarrierState* b = fx.bar;
    ctx->pclass.isLP = 1;
    const std::vector<double> cost = {1, 0.5, -0.5, 0, 2, -2, 1};
    for (int j = 0; j < 7; ++j) ctx->pre_objGrad[j] = cost[static_cast<size_t>(j)];
    // The general rows' Jacobian values from the problem, in the layout's order.
    for (nnzint e = 0; e < b->barNnzJ; ++e) {
      const int row = b->barJacRowIdx[e];
      if (row >= b->barNumRows) continue;
      const int con = b->barConOfRow[row];
      for (const JacEntry& je : prob.jac)
        if (je.con == con && je.var == b->barJacVarIdx[e]) b->barJacVals[e] = je.value;
    }
    // x = lower bound + slack; p holds c.hold more than q.
    std::vector<double> x = {1, c.far + c.hold, c.far, c.far, c.far, c.far, 2};
    std::vector<double> point(static_cast<size_t>(fx.P()), 1.0);
    for (int j = 0; j < 7; ++j) point[static_cast<size_t>(j)] = x[static_cast<size_t>(j)];
    const int slack0 = b->barNumX + b->barNumIneq + b->socTotalDim;
    for (int k = 0; k < b->barNumBndSlacks; ++k) {
      const int j = b->barBoundVar[k];
      point[static_cast<size_t>(slack0 + k)] = b->barBoundIsLower[k] ? x[static_cast<size_t>(j)]
                                                                     : 1e15 - x[static_cast<size_t>(j)];
    }
    const std::vector<double> before = point;
    // Bound multipliers on the central path of mu = 1e-3.
    const int dual0 = b->barNumSlacks - b->barNumBndSlacks;
    std::vector<double> duals(static_cast<size_t>(b->barNumSlacks), 0.5);
    for (int k = 0; k < b->barNumBndSlacks; ++k)
      duals[static_cast<size_t>(dual0 + k)] = 1e-3 / point[static_cast<size_t>(slack0 + k)];
    const std::vector<double> dualsBefore = duals;
    const bool moved = barrierShortenZeroCostRays(ctx, point.data(), duals.data());
    EXPECT_EQ(moved, c.shortened);
    const auto at = [&](int j) { return point[static_cast<size_t>(j)]; };
    if (c.shortened) {
      EXPECT_NEAR(at(1) - at(2), c.hold, 1e-15 * c.far);
      EXPECT_LE(std::fmin(at(1), at(2)), 1e6);
      EXPECT_LE(at(3), 1e5);
    }
    for (int k = 0; k < b->barNumBndSlacks; ++k) {
      const size_t d = static_cast<size_t>(dual0 + k);
      EXPECT_TRUE(near(point[static_cast<size_t>(slack0 + k)] * duals[d], 1e-3, 1e-12, 0.0)) << "bound row " << k;
    }
    for (int i = 0; i < dual0; ++i) EXPECT_EQ(duals[static_cast<size_t>(i)], dualsBefore[static_cast<size_t>(i)]);
    EXPECT_EQ(at(0), 1.0);
    EXPECT_EQ(at(4), c.far);
    EXPECT_EQ(at(5), c.far);
    EXPECT_EQ(at(6), 2.0);
    // Each bound slack still equals its column's distance to the bound.
    for (int k = 0; k < b->barNumBndSlacks; ++k) {
      const int j = b->barBoundVar[k];
      const double s = b->barBoundIsLower[k] ? at(j) : 1e15 - at(j);
      EXPECT_TRUE(near(point[static_cast<size_t>(slack0 + k)], s, 1e-12, 1e-12)) << "bound row " << k;
    }
    // Rows and objective hold their values (the far ones up to their rounding).
    const auto rowsAndCost = [&](const std::vector<double>& v) {
      std::vector<double> out(3, 0.0);
      for (const JacEntry& je : prob.jac) out[static_cast<size_t>(je.con)] += je.value * v[static_cast<size_t>(je.var)];
      for (int j = 0; j < 7; ++j) out[2] += cost[static_cast<size_t>(j)] * v[static_cast<size_t>(j)];
      return out;
    };
    const std::vector<double> r0 = rowsAndCost(before), r1 = rowsAndCost(point);
    for (int i = 0; i < 3; ++i)
      EXPECT_TRUE(near(r1[static_cast<size_t>(i)], r0[static_cast<size_t>(i)], 1e-3, 1e-12)) << "row " << i;
  }
}

}  // namespace
