// The projected-CG iteration on small quadratics whose answers are known by
// hand: each exit, the point it leaves and what it tells its caller.
#include "linalg/projected_cg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace {

// min g.x + 0.5 x.Hx (H diagonal) on the null space of the one row a (empty:
// no row), with an operations object that records what the iteration told it.
struct Quadratic {
  std::vector<double> h, g, a;
  std::vector<double> r, v;
  int inaccurate = 0, negativeCurvatures = 0, products = 0;
  int failProduct = 0;  // > 0: that product fails
  int timeUpAfter = 0;  // > 0: the time is up after that many iterations
  int iterations = 0;

  int hessianTimes(const double* w, double* Hw) {
    if (++products == failProduct) return 1;
    for (size_t i = 0; i < h.size(); ++i) Hw[i] = h[i] * w[i];
    return 0;
  }
  // v = P r, the orthogonal projection onto a.x = 0.
  void project() {
    v = r;
    if (a.empty()) return;
    double ra = 0.0, aa = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
      ra += r[i] * a[i];
      aa += a[i] * a[i];
    }
    for (size_t i = 0; i < a.size(); ++i) v[i] -= ra / aa * a[i];
  }
  void inaccurate_() { ++inaccurate; }
  void startResidual(double) {}
  double stopTolerance(double rho) { return 1e-12 * std::sqrt(rho); }
  void negativeCurvature() { ++negativeCurvatures; }
  void negativeDiscriminant() {}
  bool stopAfterStep() { return false; }
  bool timeUp() { return timeUpAfter > 0 && ++iterations >= timeUpAfter; }
};

// The names the iteration calls.
struct Ops {
  Quadratic& q;
  int hessianTimes(const double* w, double* Hw) { return q.hessianTimes(w, Hw); }
  void project() { q.project(); }
  void inaccurate() { q.inaccurate_(); }
  void startResidual(double rho) { q.startResidual(rho); }
  double stopTolerance(double rho) { return q.stopTolerance(rho); }
  void negativeCurvature() { q.negativeCurvature(); }
  void negativeDiscriminant() { q.negativeDiscriminant(); }
  bool stopAfterStep() { return q.stopAfterStep(); }
  bool timeUp() { return q.timeUp(); }
};

Quadratic quadratic(std::vector<double> h, std::vector<double> g, std::vector<double> a = {}) {
  Quadratic q;
  q.h = std::move(h);
  q.g = std::move(g);
  q.a = std::move(a);
  return q;
}

struct CgRun {
  int result, status, count;
  std::vector<double> x, x1;
};

CgRun run(Quadratic& q, double radiusSq, int limit = 10, bool toBoundary = true) {
  const int n = static_cast<int>(q.g.size());
  q.r.assign(q.g.size(), 0.0);
  for (size_t i = 0; i < q.g.size(); ++i) q.r[i] = -q.g[i];
  q.project();
  CgRun out{-9, -9, -9, std::vector<double>(q.g.size(), 0.0), std::vector<double>(q.g.size(), 0.0)};
  Ops ops{q};
  const ProjectedCgParams p{n, n - (q.a.empty() ? 0 : 1), limit, radiusSq, toBoundary, true};
  double rho = 0.0, rhoPrev = 0.0;
  out.result = projectedCgIterate(ops, p, q.r.data(), q.v.data(), out.x.data(), out.x1.data(), &rho, &rhoPrev,
                                  &out.status, &out.count);
  return out;
}

double normSq(const std::vector<double>& x) {
  double s = 0.0;
  for (double e : x) s += e * e;
  return s;
}

}  // namespace

TEST(ProjectedCg, EachExitLeavesTheKnownPoint) {
  const double inf = 1e300;
  struct Case {
    const char* name;
    Quadratic q;
    double radiusSq;
    int limit;
    bool toBoundary;
    int result, status;
    std::vector<double> x;  // the point left
  };
  const std::vector<Case> cases = {
      // H = diag(2, 4), g = (-2, -4): x* = (1, 1), reached in two steps.
      {"unconstrained minimiser inside the region",
       quadratic({2, 4}, {-2, -4}),
       100.0,
       10,
       true,
       kCgDone,
       kCgConverged,
       {1, 1}},
      // On x1 + x2 = 0 with H = I, g = (-1, 1): x* = -P g = (1, -1).
      {"minimiser in the null space of the row",
       quadratic({1, 1}, {-1, 1}, {1, 1}),
       100.0,
       10,
       true,
       kCgDone,
       kCgConverged,
       {1, -1}},
      // The first step x = (1, 0) of H = I, g = (-1, 0) leaves ||x||^2 <= 0.25.
      {"step through the boundary stops on it",
       quadratic({1, 1}, {-1, 0}),
       0.25,
       10,
       true,
       kCgDone,
       kCgBoundary,
       {0.5, 0}},
      // H = diag(-1, 1), g = (1, 0): w = (-1, 0) has curvature -1.
      {"negative curvature moves to the boundary",
       quadratic({-1, 1}, {1, 0}),
       4.0,
       10,
       true,
       kCgDone,
       kCgNegativeCurvature,
       {-2, 0}},
      {"negative curvature without the move stays at 0",
       quadratic({-1, 1}, {1, 0}),
       4.0,
       10,
       false,
       kCgDone,
       kCgNegativeCurvature,
       {0, 0}},
      {"zero gradient: no step", quadratic({1, 1}, {0, 0}), 4.0, 10, true, kCgDone, kCgNoStep, {0, 0}},
      // One step on H = diag(1, 10), g = (-1, -1), then the limit of 0 ends it.
      {"iteration limit keeps the last iterate",
       quadratic({1, 10}, {-1, -1}),
       inf,
       0,
       true,
       kCgDone,
       kCgIterationLimit,
       {}},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    const CgRun r = run(c.q, c.radiusSq, c.limit, c.toBoundary);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.status, c.status);
    for (size_t i = 0; i < c.x.size(); ++i) EXPECT_NEAR(r.x[i], c.x[i], 1e-12) << i;
    if (c.status == kCgBoundary || (c.status == kCgNegativeCurvature && c.toBoundary)) {
      EXPECT_NEAR(normSq(r.x), c.radiusSq, 1e-12);
    }
    if (!c.q.a.empty()) {
      EXPECT_NEAR(r.x[0] * c.q.a[0] + r.x[1] * c.q.a[1], 0.0, 1e-12);
    }
    if (c.status == kCgIterationLimit) {
      // The Cauchy step along -g: alpha = g.g / g.Hg = 2 / 11.
      EXPECT_EQ(r.count, 1);
      EXPECT_NEAR(r.x[0], 2.0 / 11.0, 1e-15);
      EXPECT_NEAR(r.x[1], 2.0 / 11.0, 1e-15);
      EXPECT_EQ(c.q.inaccurate, 0);  // one step is within the null space's dimension
    }
    if (c.status == kCgNegativeCurvature) {
      EXPECT_EQ(c.q.negativeCurvatures, 1);
    }
    if (r.count >= 1 && c.status != kCgNegativeCurvature) {
      // x1 is the first iterate: along -g from 0.
      EXPECT_GT(normSq(r.x1), 0.0);
    }
  }
}

TEST(ProjectedCg, FailuresAndTheTimeLimitEndTheRun) {
  struct Case {
    const char* name;
    int failProduct, timeUpAfter;
    int result, status;
  };
  const Case cases[] = {
      {"the first Hessian product fails", 1, 0, kCgProductFailed, kCgRunning},
      {"a later Hessian product fails", 2, 0, kCgProductFailed, kCgRunning},
      {"time up after the first iteration", 0, 1, kCgOutOfTime, kCgTimeLimit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Quadratic q = quadratic({1, 10, 100}, {-1, -1, -1});
    q.failProduct = c.failProduct;
    q.timeUpAfter = c.timeUpAfter;
    const CgRun r = run(q, 1e300);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.status, c.status);
  }
}

TEST(ProjectedCg, AResidualThatBlowsUpFallsBackToTheFirstIterate) {
  // The projection turns unstable after the first step: its residual r.Pr
  // jumps past the blow-up mark, and x returns to the first iterate.
  Quadratic q = quadratic({1, 10}, {-1, -1});
  struct BlowUpOps : Ops {
    int calls = 0;
    void project() {
      q.project();
      if (++calls == 1) q.v[0] = 1e30;  // r[0] = 9/11 there: r.Pr is about 8e29
    }
  };
  const int n = 2;
  q.r = {1, 1};
  q.project();
  BlowUpOps ops{{q}};
  const ProjectedCgParams p{n, n, 10, 1e300, true, true};
  std::vector<double> x(2, 0.0), x1(2, 0.0);
  double rho = 0.0, rhoPrev = 0.0;
  int status = -9, count = -9;
  EXPECT_EQ(projectedCgIterate(ops, p, q.r.data(), q.v.data(), x.data(), x1.data(), &rho, &rhoPrev, &status, &count),
            kCgDone);
  EXPECT_EQ(status, kCgResidualBlowUp);
  EXPECT_EQ(count, 1);
  EXPECT_NEAR(x[0], 2.0 / 11.0, 1e-15);
  EXPECT_NEAR(x[1], 2.0 / 11.0, 1e-15);
  EXPECT_EQ(x, x1);
  EXPECT_GE(q.inaccurate, 1);
}
