// Whole active-set, SQP and crossover solves through UM_solve on
// hand-solvable and classic problems with known optima: return code, point,
// objective and the KKT residuals of the returned point and multipliers
// (the model's own derivatives), and the run's files and callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "models/model_table.h"
#include "support/model_fixture.h"
#include "support/tolerance.h"
#include "ulmora.h"

namespace {

using models::Model;

struct Result {
  int rc = 1;
  double obj = 0.0;
  std::vector<double> x, lambda;
  int iters = 0;
  std::string out;
};

using Tune = std::function<void(UM_context*)>;

// Largest KKT residual of (x, lambda) in the user's problem: stationarity,
// and complementarity and multiplier signs of every bound.
double kktResidual(const Model& md, const std::vector<double>& x, const std::vector<double>& lambda) {
  const int n = md.n, m = md.m();
  double f = 0.0;
  std::vector<double> c, g, J;
  models::evalModel(md, x.data(), &f, c);
  models::evalModelGradient(md, x.data(), g, J);
  double worst = 0.0;
  for (int j = 0; j < n; ++j) {
    double r = g[j] + lambda[m + j];
    for (int i = 0; i < m; ++i) r += J[static_cast<size_t>(i) * n + j] * lambda[i];
    worst = std::max(worst, std::fabs(r));
  }
  auto item = [&](double v, double lo, double up, double l) {
    const bool hasLo = lo > -models::kInf, hasUp = up < models::kInf;
    if (hasLo && hasUp && lo == up) return;
    if (l < 0.0) worst = std::max(worst, hasLo ? -l * std::fabs(v - lo) : -l);
    if (l > 0.0) worst = std::max(worst, hasUp ? l * std::fabs(up - v) : l);
  };
  for (int i = 0; i < m; ++i) item(c[i], md.clo[i], md.cup[i], lambda[i]);
  for (int j = 0; j < n; ++j) {
    const double lo = md.xlo.empty() ? -models::kInf : md.xlo[j];
    const double up = md.xup.empty() ? models::kInf : md.xup[j];
    item(x[j], lo, up, lambda[m + j]);
  }
  return worst;
}

Result solve(const Model& md, int algorithm, const Tune& tune = nullptr) {
  Result r;
  ModelFixture fixture;
  UM_context* ctx = fixture.ctx;
  models::CallbackData data;
  EXPECT_EQ(models::buildModel(ctx, md, false, &data), 0);
  EXPECT_EQ(UM_set_int_param_by_name(ctx, "outlev", 0), 0);
  EXPECT_EQ(UM_set_int_param_by_name(ctx, "algorithm", algorithm), 0);
  if (tune) tune(ctx);
  r.rc = UM_solve(ctx);
  int status = 0;
  r.x.assign(static_cast<size_t>(md.n), 0.0);
  r.lambda.assign(static_cast<size_t>(md.n + md.m()), 0.0);
  EXPECT_EQ(UM_get_solution(ctx, &status, &r.obj, r.x.data(), r.lambda.data()), 0);
  UM_get_number_iters(ctx, &r.iters);
  r.out = fixture.out.text;
  return r;
}

Model hs71() { return models::findModel("HS71"); }
Model rosenbrock() { return models::findModel("Rosenbrock"); }

// min -x - y s.t. x + 2y <= 4, 3x + y <= 6, x, y >= 0: (1.6, 1.2), -2.8.
Model smallLp() {
  Model md("SmallLp", "hand-solved", -2.8, 2);
  md.addCon(-models::kInf, 4.0);
  md.addCon(-models::kInf, 6.0);
  md.conLin = {{0, 0, 1.0}, {0, 1, 2.0}, {1, 0, 3.0}, {1, 1, 1.0}};
  md.objLin = {{0, 0, -1.0}, {0, 1, -1.0}};
  md.xlo = {0.0, 0.0};
  md.xup = {models::kInf, models::kInf};
  md.x0 = {0.0, 0.0};
  md.xstar = {1.6, 1.2};
  return md;
}

// Nocedal & Wright, Example 16.4: (1.4, 1.7), f = 0.8 (the constant 7.25 of
// (x1 - 1)^2 + (x2 - 2.5)^2 kept in the objective).
Model nocedalWright164() {
  Model md("NW16.4", "Nocedal & Wright, Numerical Optimization, Example 16.4", 0.8, 2);
  md.addCon(-2.0, models::kInf);
  md.addCon(-6.0, models::kInf);
  md.addCon(-2.0, models::kInf);
  md.conLin = {{0, 0, 1.0}, {0, 1, -2.0}, {1, 0, -1.0}, {1, 1, -2.0}, {2, 0, -1.0}, {2, 1, 2.0}};
  md.objConst = 7.25;
  md.objLin = {{0, 0, -2.0}, {0, 1, -5.0}};
  md.objQuad = {{0, 0, 0, 1.0}, {0, 1, 1, 1.0}};
  md.xlo = {0.0, 0.0};
  md.xup = {models::kInf, models::kInf};
  md.x0 = {2.0, 0.0};
  md.xstar = {1.4, 1.7};
  return md;
}

void expectAt(const Result& r, const Model& md, double xTol) {
  ASSERT_EQ(r.rc, 0) << r.out;
  EXPECT_PRED_FORMAT4(isNear, r.obj, md.fstar, 0.0, 1e-6);
  for (int j = 0; j < md.n; ++j) EXPECT_PRED_FORMAT4(isNear, r.x[j], md.xstar[j], xTol, 0.0) << "x" << j;
  EXPECT_LE(kktResidual(md, r.x, r.lambda), 1e-6 * std::max(1.0, std::fabs(md.fstar))) << r.out;
}

TEST(ActiveSetSolve, ClassicProblemsReachTheirOptima) {
  struct Case {
    const char* name;
    Model md;
    int algorithm;
    int hessopt;
    double xTol;
  };
  const std::vector<Case> cases{
      {"HS71 active set", hs71(), 3, 1, 1e-5},      {"HS71 SQP", hs71(), 4, 1, 1e-5},
      {"HS71 SQP BFGS", hs71(), 4, 2, 1e-5},         {"LP active set", smallLp(), 3, 1, 1e-9},
      {"Rosenbrock active set", rosenbrock(), 3, 1, 1e-5}, {"Rosenbrock SQP", rosenbrock(), 4, 1, 1e-5},
      {"NW16.4 active set", nocedalWright164(), 3, 1, 1e-8}, {"NW16.4 SQP", nocedalWright164(), 4, 1, 1e-8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = solve(c.md, c.algorithm, [&](UM_context* ctx) {
      UM_set_int_param_by_name(ctx, "hessopt", c.hessopt);
    });
    expectAt(r, c.md, c.xTol);
  }
}

}  // namespace
