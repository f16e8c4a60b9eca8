// A steep square beside unit slopes, bounded: min 1e8 (x0 + 0.7)^2 - 9e6
// - 0.5 x1 + 3 x2 with x0 <= -1, x1 in [-2.5, 1.5], x2 in [1, 1.5], f* = 2.25
// at (-1, 1.5, 1). The start gradient (some 1e8) scales the objective down
// by as much, the bound multipliers 0.5 and 3 fell below the scaled
// tolerance, and the gap they leave went uncounted: the interior point
// ended 0 with f 2.4e-6 above the optimum. The answer is checked with its
// multipliers against the model.
#include <gtest/gtest.h>

#include <vector>

#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace {

constexpr double kInf = check::kInf;

struct Square {
  int var;
  double centre, weight;
};

struct Shape {
  std::vector<double> lo, up, cost;
  std::vector<Square> squares;
  double konst = 0.0;
  double fstar = 0.0;
};

const Shape kBoundSlopes = {{-kInf, -2.5, 1.0}, {-1.0, 1.5, 1.5}, {0.0, -0.5, 3.0}, {{0, -0.7, 1e8}}, -9e6, 2.25};

// The shape the callback evaluates: set by the test before its solve.
const Shape* current = nullptr;

double objective(const Shape& sh, const double* x) {
  double f = sh.konst;
  for (size_t j = 0; j < sh.cost.size(); ++j) f += sh.cost[j] * x[j];
  for (const Square& s : sh.squares) f += s.weight * (x[s.var] - s.centre) * (x[s.var] - s.centre);
  return f;
}

void gradient(const Shape& sh, const double* x, double* g) {
  for (size_t j = 0; j < sh.cost.size(); ++j) g[j] = sh.cost[j];
  for (const Square& s : sh.squares) g[s.var] += 2.0 * s.weight * (x[s.var] - s.centre);
}

int evaluate(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void*) {
  const Shape& sh = *current;
  const int n = static_cast<int>(sh.cost.size());
  if (rs->obj != nullptr) *rs->obj = objective(sh, rq->x);
  if (rs->objGrad != nullptr) gradient(sh, rq->x, rs->objGrad);
  if (rs->hess != nullptr) {
    const double sigma = rq->sigma != nullptr ? *rq->sigma : 1.0;
    for (int j = 0; j < n; ++j) rs->hess[j] = 0.0;
    for (const Square& s : sh.squares) rs->hess[s.var] += sigma * 2.0 * s.weight;
  }
  return 0;
}

check::Problem problem(const Shape& sh) {
  check::Problem pb;
  pb.n = static_cast<int>(sh.cost.size());
  pb.xlo = sh.lo;
  pb.xup = sh.up;
  pb.values = [sh](const double* x, double* f, double*) { *f = objective(sh, x); };
  pb.derivatives = [sh](const double* x, double* g, std::vector<check::Entry>*) { gradient(sh, x, g); };
  return pb;
}

TEST(SteepStop, InteriorPointCountsTheBoundMultipliersTheScaledToleranceHides) {
  const Shape& sh = kBoundSlopes;
  const int n = static_cast<int>(sh.cost.size());
  current = &sh;
  ModelFixture f(n, 0);
  std::vector<int> diag(n);
  for (int j = 0; j < n; ++j) {
    diag[j] = j;
    if (sh.lo[j] > -kInf) EXPECT_EQ(UM_set_var_lobnd(f, j, sh.lo[j]), 0);
    if (sh.up[j] < kInf) EXPECT_EQ(UM_set_var_upbnd(f, j, sh.up[j]), 0);
  }
  UMCB* cb = nullptr;
  ASSERT_EQ(UM_add_eval_callback_all(f, &evaluate, &cb), 0);
  ASSERT_EQ(UM_set_cb_grad(f, cb, -1, nullptr, -2, nullptr, nullptr, &evaluate), 0);
  ASSERT_EQ(UM_set_cb_hess(f, cb, n, diag.data(), diag.data(), &evaluate), 0);
  EXPECT_EQ(UM_set_int_param_by_name(f, "algorithm", 1), 0);
  EXPECT_EQ(UM_set_int_param_by_name(f, "hessopt", 1), 0);
  EXPECT_EQ(UM_set_int_param_by_name(f, "presolve", 0), 0);
  EXPECT_EQ(UM_set_int_param_by_name(f, "numthreads", 1), 0);
  EXPECT_EQ(UM_solve(f), 0) << f.out.text;
  // The objective's terms of 9e6 round by some 1e-9: 1e-6 is no rounding.
  EXPECT_TRUE(check::answerIsOptimal(problem(sh), check::readAnswer(f, n, 0), sh.fstar, 1e-6));
}

}  // namespace
