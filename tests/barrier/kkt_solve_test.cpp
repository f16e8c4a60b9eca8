// KKT solve: iterative refinement against the stored matrix, the rounds it
// is allowed, and the sign convention of the returned dual part.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "barrier/kkt_fixture.h"
#include "linalg/symindef_solver.h"

namespace {

// The compact (form 1) vector of a full solution: x, then the dual rows.
std::vector<double> compactOf(const KktFixture& f, const std::vector<double>& full) {
  // Copies the first d.nx entries, skips those from d.nx up to d.np, and appends everything from
  // d.np on. The result has the length and order of barKktDim in form 1 only; for another form it
  // would not line up with the compact vectors.
  std::vector<double> c(full.begin(), full.begin() + f.d.nx);
  c.insert(c.end(), full.begin() + f.d.np, full.end());
  return c;
}

double norm(const std::vector<double>& v) {
  double s = 0.0;
  for (double x : v) s += x * x;
  return std::sqrt(s);
}

// Slack ratios spread over ten orders of magnitude.
void illCondition(KktFixture& f) {
  // Both arrays are scaled by opposite factors, so the product of the two entries of each slack
  // stays as it was. The seven factors repeat when there are more than seven slacks.
  const double spread[] = {1e-5, 1e5, 1e-4, 1e4, 1e-5, 1e5, 1e-3};
  for (int k = 0; k < f.d.nS; ++k) {
    f.bar->barSlackOverLambda[k] *= spread[k % 7];
    f.bar->barSlackLambda[k] /= spread[k % 7];
  }
}

TEST(KktSolve, RefinementReachesTheResidualTargetOnAnIllConditionedSystem) {
  const int codes[] = {5, 7, 8};
  for (int code : codes) {
    SCOPED_TRACE(code);
    KktFixture f(41);
    illCondition(f);
    f.ctx->linsolver_maxitref = 5;
    f.build(1, code);
    barrierKKTform(f.ctx, 1);
    ASSERT_EQ(barrierKKTfactor(f.ctx, barrierKKTexpectedNegEig(f.ctx)), 0);
    const std::vector<double> rhs = f.randomRhs(9);
    const std::vector<double> sol = f.solve(rhs);
    std::vector<double> c(static_cast<size_t>(f.bar->barKktDim)), r(c.size());
    // The compact right-hand side is rebuilt from the same full vector, because the residual has
    // to be measured in the compact system that was factorised, not in the full one.
    formCompactRHS(f.ctx, rhs.data(), c.data());
    const std::vector<double> d = compactOf(f, sol);
    computeResidual(f.ctx, 0, f.bar->barKktDim, c.data(), d.data(), r.data());
    // The bound is relative for large right-hand sides and absolute for small ones: a norm of 1000
    // allows 1e-3, a norm of 0.1 still allows 1e-6.
    EXPECT_LE(norm(r), 1e-6 * std::fmax(1.0, norm(c)));
  }
}

TEST(KktSolve, WithoutRefinementTheFirstSolveIsReturned) {
  struct Case {
    const char* name;
    int code;
    int maxitref;
  } cases[] = {{"MA57 with linsolver_maxitref 0", 5, 0}, {"MA27 ignores linsolver_maxitref", 4, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KktFixture f(42);
    illCondition(f);
    f.ctx->linsolver_maxitref = c.maxitref;
    f.build(1, c.code);
    barrierKKTform(f.ctx, 1);
    ASSERT_EQ(barrierKKTfactor(f.ctx, barrierKKTexpectedNegEig(f.ctx)), 0);
    const std::vector<double> rhs = f.randomRhs(10);
    std::vector<double> raw(static_cast<size_t>(f.bar->barKktDim));
    formCompactRHS(f.ctx, rhs.data(), raw.data());
    // The solver works in place: raw goes in as the compact right-hand side and comes out as the
    // unrefined solution.
    ASSERT_EQ(symindefSolve(f.ctx, f.bar->kktSolver, 1, raw.data(), f.bar->barKktDim), 0);
    const std::vector<double> d = compactOf(f, f.solve(rhs));
    // Equality is exact on purpose. A single refinement round on this badly scaled system would
    // change some last bits, which a tolerance could hide.
    for (size_t i = 0; i < raw.size(); ++i) EXPECT_EQ(d[i], raw[i]) << i;
    EXPECT_EQ(f.bar->regularizeKKT, 0);
  }
}

TEST(KktSolve, DualPartIsReturnedNegatedAndTheCompactFlagStaysClear) {
  KktFixture f(43);
  f.build(2, 5);
  barrierKKTform(f.ctx, 1);
  ASSERT_EQ(barrierKKTfactor(f.ctx, barrierKKTexpectedNegEig(f.ctx)), 0);
  const std::vector<double> rhs = f.randomRhs(11);
  const std::vector<double> ref = f.denseSolve(f.denseFull(), rhs);
  // The residual goes in as a non-const pointer, so a copy is passed and rhs stays intact for the
  // reference.
  std::vector<double> r = rhs, dx(static_cast<size_t>(f.d.np)), dz(static_cast<size_t>(f.d.nz));
  std::vector<double> w1(static_cast<size_t>(f.bar->barKktDim)), w2(w1.size()), w3(w1.size());
  ASSERT_EQ(barrierKKTsolve(f.ctx, dx.data(), dz.data(), r.data(), w1.data(), w2.data(), w3.data(), 2, 0), 0);
  // The reference holds the dual rows from index d.np on, with the sign they have in the dense
  // system, hence the minus.
  for (int i = 0; i < f.d.nz; ++i) EXPECT_TRUE(near(dz[i], -ref[f.d.np + i], 1e-10, 1e-10)) << i;
  EXPECT_EQ(f.bar->barKktCompactInaccurate, 0);
}

}  // namespace
