// Mixed-integer models unbounded along a continuous variable, given by one
// callback block, where node solves run far out along the ray.
//
// Classic search: the only integer assignment a feasible point has makes a
// node relaxation that is unbounded; the heuristic found an incumbent far out
// (its integer values integral to about 3e-7), and the node with every
// integer fixed to them claimed infeasibility. The test of whether that node
// holds the incumbent compared the unrounded values with the node's bounds,
// so the node was closed as infeasible and the search ended -403, "all nodes
// explored", as if its incumbent at x4 = -4e17 were the answer.
//
// Hybrid search: the root relaxation stopped at an iteration limit where an
// exponential had overflowed, and the linearization of the objective there
// had an infinite right-hand side; the first master could not be built and
// the search ended -600.
//
// Hybrid search, steep start: a start gradient of 2e9 gives the scaled
// objective a factor that hides the unit slope along the ray, so node solves
// stall far out with an error that looks small, and such stalls were taken
// as bounds: "optimal" at f = -1.8e16.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "support/steep_ray_model.h"
#include "ulmora.h"

namespace {

constexpr double kInf = UM_INFBOUND;

bool infeasibleClaim(int rc) { return (rc <= -200 && rc >= -205) || rc == -413; }
bool unboundedCode(int rc) { return rc == -300 || rc == -301; }

// min -5 x0 + 4 x1 + 2 x4 + 2 (x3 + x0 - 2 x1 + 1)^2 s.t. 8 <= 4 x0 - 2 x1 <= 10;
// x0 + x1 - x2 <= -0.5; 4 x0 - 3 x2 = 1; -4.5 <= -3 x0 + x1 + 3 x2 <= -2.5;
// x0 binary, x1 in [-3, 0] integer, x2 in [-1.5, 1], x3 in [-0.5, 0.5],
// x4 <= -1. Only x0 = 1, x1 = -3 (x2 = 1) is feasible; x4 falls without end.
int rayEval(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void*) {
  const double* x = rq->x;
  // Sums in this order: far out along the ray the search's path depends on
  // their last bits.
  const double q = 1.0 + x[3] + x[0] - 2.0 * x[1];
  if (rq->type == EVALFC || rq->type == EVALFCGA) {
    *rs->obj = -5.0 * x[0] + 4.0 * x[1] + 2.0 * x[4] + 2.0 * q * q;
    rs->c[0] = 4.0 * x[0] - 2.0 * x[1];
    rs->c[1] = x[0] + x[1] - x[2];
    rs->c[2] = 4.0 * x[0] - 3.0 * x[2];
    rs->c[3] = -3.0 * x[0] + x[1] + 3.0 * x[2];
  }
  if (rq->type == EVALGA || rq->type == EVALFCGA) {
    rs->objGrad[0] = -5.0 + 4.0 * q;
    rs->objGrad[1] = 4.0 - 8.0 * q;
    rs->objGrad[2] = 4.0 * q;
    rs->objGrad[3] = 2.0;
    const double jac[10] = {4, -2, 1, 1, -1, 4, -3, -3, 1, 3};
    for (int k = 0; k < 10; ++k) rs->jac[k] = jac[k];
  }
  if (rq->type == EVALH || rq->type == EVALH_NO_F) {
    // 4 sigma a a^T with a = (1, -2, 0, 1, 0) on (0,0) (0,1) (0,3) (1,1) (1,3) (3,3).
    const double sigma = rq->type == EVALH && rq->sigma != nullptr ? *rq->sigma : 0.0;
    const double h[6] = {4, -8, 4, 16, -8, 4};
    for (int k = 0; k < 6; ++k) rs->hess[k] = sigma * h[k];
  }
  return 0;
}

void buildRay(ModelFixture& mf) {
  const double lo[5] = {0, -3, -1.5, -0.5, -kInf}, up[5] = {1, 0, 1, 0.5, -1};
  const int types[5] = {2, 1, 0, 0, 0};
  const double x0[5] = {0.0, -0.25, -1.5, -0.5, -2.0};
  ASSERT_EQ(UM_add_vars(mf, 5, nullptr), 0);
  ASSERT_EQ(UM_set_var_lobnds_all(mf, lo), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(mf, up), 0);
  ASSERT_EQ(UM_set_var_types_all(mf, types), 0);
  ASSERT_EQ(UM_set_var_primal_init_values_all(mf, x0), 0);
  ASSERT_EQ(UM_add_cons(mf, 4, nullptr), 0);
  const double clo[4] = {8.0, -kInf, 1.0, -4.5}, cup[4] = {10.0, -0.5, 1.0, -2.5};
  ASSERT_EQ(UM_set_con_lobnds_all(mf, clo), 0);
  ASSERT_EQ(UM_set_con_upbnds_all(mf, cup), 0);
  const int rows[4] = {0, 1, 2, 3};
  UMCB* cb = nullptr;
  ASSERT_EQ(UM_add_eval_callback(mf, 1, 4, rows, rayEval, &cb), 0);
  const int gradVars[4] = {0, 1, 3, 4};
  const int jacRows[10] = {0, 0, 1, 1, 1, 2, 2, 3, 3, 3};
  const int jacVars[10] = {0, 1, 0, 1, 2, 0, 2, 0, 1, 2};
  ASSERT_EQ(UM_set_cb_grad(mf, cb, 4, gradVars, 10, jacRows, jacVars, rayEval), 0);
  const int hessI[6] = {0, 0, 0, 1, 1, 3}, hessJ[6] = {0, 1, 3, 1, 3, 3};
  ASSERT_EQ(UM_set_cb_hess(mf, cb, 6, hessI, hessJ, rayEval), 0);
}

check::Problem rayProblem() {
  // 2 q^2 expanded: 2 + 4 x0 - 8 x1 + 4 x3 + 2 x0^2 + 8 x1^2 + 2 x3^2 - 8 x0 x1 + 4 x0 x3 - 8 x1 x3.
  check::Problem pb = check::fromTerms(
      5, {0, -3, -1.5, -0.5, -kInf}, {1, 0, 1, 0.5, -1}, {8, -kInf, 1, -4.5}, {10, -0.5, 1, -2.5}, 2.0,
      {-1, -4, 0, 4, 2}, {{0, 0, 0, 2}, {0, 1, 1, 8}, {0, 3, 3, 2}, {0, 0, 1, -8}, {0, 0, 3, 4}, {0, 1, 3, -8}},
      {{0, 0, 4},
       {0, 1, -2},
       {1, 0, 1},
       {1, 1, 1},
       {1, 2, -1},
       {2, 0, 4},
       {2, 2, -3},
       {3, 0, -3},
       {3, 1, 1},
       {3, 2, 3}},
      {});
  pb.types = {2, 1, 0, 0, 0};
  return pb;
}

TEST(MipRayIncumbent, ClassicSearchClaimsNoExhaustedSearchOnARay) {
  ModelFixture mf;
  ASSERT_EQ(UM_set_int_param_by_name(mf, "outlev", 1), 0);
  ASSERT_EQ(UM_set_int_param_by_name(mf, "algorithm", 1), 0);
  ASSERT_EQ(UM_set_int_param_by_name(mf, "presolve", 0), 0);
  ASSERT_EQ(UM_set_int_param_by_name(mf, "hessopt", 6), 0);
  ASSERT_EQ(UM_set_int_param_by_name(mf, "numthreads", 1), 0);
  ASSERT_EQ(UM_set_int_param_by_name(mf, "mip_method", 4), 0);
  ASSERT_EQ(UM_set_int_param_by_name(mf, "mip_outlevel", 0), 0);
  buildRay(mf);
  const int rc = UM_solve(mf);
  // Unbounded, or undecided: never optimal, exhausted or infeasible.
  EXPECT_TRUE(rc != 0 && rc != -403) << rc;
  EXPECT_FALSE(infeasibleClaim(rc)) << rc;
  EXPECT_TRUE(rc == -1 || (rc <= -300 && rc >= -301)) << rc;
  double incumbentObj = 0.0;
  if (UM_get_mip_incumbent_obj(mf, &incumbentObj) == 0) {
    // The incumbent it kept is a point of the model, but no optimum of it:
    // there are points below any objective value.
    EXPECT_TRUE(check::answerIsRight(rayProblem(), check::readIncumbent(mf, 5, 4)));
  }
}

// min -3 x0 + x1 + 5 x2 + x3 + x4 - x5 - 2.5 x6 - x8 + (x5 - 2 x1 - 1.5)^2
// + 2 (x7 + 2 x0 - x1 + 1.5)^2 s.t. -4 x1 - 2 x2 + 3 x5 >= -13;
// x0 - 4 x1 + x3 - 2 x8 <= -11; 8 <= -2 x1 + 3 x2 - x3 <= 11;
// 7 <= -3 x0 + 2 x1 - 4 x3 <= 11; -11 <= -3 x2 + 2 x3 - 3 x7 <= -7; x0 binary,
// x1 in [1, 3], x2 in [2, 5], x3 in [-3, 0], x4 in [-1, 3] integer,
// x5 >= -0.5, x6 in [-0.5, 1.5], x7 in [-3.5, 0], x8 >= 1: unbounded in x8.
// The heuristic's incumbent lies far out (x8 = 1e20); the relaxation of the
// node x2 in [3, 5], which holds it, stopped "optimal" at -3.8e15, above the
// incumbent, and the node was pruned on that value: -403 again.
constexpr int kN = 9, kM = 5;
const double kLin[kN] = {-3.0, 1.0, 5.0, 1.0, 1.0, -1.0, -2.5, 0.0, -1.0};
struct Square {
  double w, b;
  int nt;
  int var[3];
  double coef[3];
};
const Square kSquares[2] = {{1.0, -1.5, 2, {5, 1, 0}, {1.0, -2.0, 0.0}}, {2.0, 1.5, 3, {7, 0, 1}, {1.0, 2.0, -1.0}}};
const int kRowStart[kM + 1] = {0, 3, 7, 10, 13, 16};
const int kRowVar[16] = {1, 2, 5, 0, 1, 3, 8, 1, 2, 3, 0, 1, 3, 2, 3, 7};
const double kRowCoef[16] = {-4, -2, 3, 1, -4, 1, -2, -2, 3, -1, -3, 2, -4, -3, 2, -3};

// Every Jacobian and Hessian entry is in the pattern (dense, row by row).
int denseEval(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void*) {
  const double* x = rq->x;
  double z[2];
  for (int k = 0; k < 2; ++k) {
    z[k] = kSquares[k].b;
    for (int t = 0; t < kSquares[k].nt; ++t) z[k] += kSquares[k].coef[t] * x[kSquares[k].var[t]];
  }
  if (rq->type == EVALFC || rq->type == EVALFCGA) {
    double f = 0.0;
    for (int j = 0; j < kN; ++j) f += kLin[j] * x[j];
    for (int k = 0; k < 2; ++k) f += kSquares[k].w * z[k] * z[k];
    *rs->obj = f;
    for (int r = 0; r < kM; ++r) {
      double c = 0.0;
      for (int p = kRowStart[r]; p < kRowStart[r + 1]; ++p) c += kRowCoef[p] * x[kRowVar[p]];
      rs->c[r] = c;
    }
  }
  if (rq->type == EVALGA || rq->type == EVALFCGA) {
    for (int j = 0; j < kN; ++j) rs->objGrad[j] = kLin[j];
    for (int k = 0; k < 2; ++k)
      for (int t = 0; t < kSquares[k].nt; ++t)
        rs->objGrad[kSquares[k].var[t]] += kSquares[k].w * (2.0 * z[k]) * kSquares[k].coef[t];
    for (int r = 0; r < kM; ++r) {
      double* row = rs->jac + r * kN;
      for (int j = 0; j < kN; ++j) row[j] = 0.0;
      for (int p = kRowStart[r]; p < kRowStart[r + 1]; ++p) row[kRowVar[p]] += kRowCoef[p];
    }
  }
  if (rq->type == EVALH || rq->type == EVALH_NO_F) {
    const double sigma = rq->type == EVALH && rq->sigma != nullptr ? *rq->sigma : 0.0;
    double h[kN][kN] = {};
    for (const Square& q : kSquares)
      for (int t = 0; t < q.nt; ++t)
        for (int v = 0; v < q.nt; ++v) h[q.var[t]][q.var[v]] += sigma * q.w * 2.0 * q.coef[t] * q.coef[v];
    int k = 0;
    for (int i = 0; i < kN; ++i)
      for (int j = i; j < kN; ++j) rs->hess[k++] = h[i][j];
  }
  return 0;
}

TEST(MipRayIncumbent, ClassicSearchPrunesNoNodeOnABoundItsIncumbentRefutes) {
  ModelFixture mf;
  ASSERT_EQ(UM_set_int_param_by_name(mf, "outlev", 1), 0);
  ASSERT_EQ(UM_set_int_param_by_name(mf, "algorithm", 1), 0);
  ASSERT_EQ(UM_set_int_param_by_name(mf, "presolve", 0), 0);
  ASSERT_EQ(UM_set_int_param_by_name(mf, "hessopt", 2), 0);
  ASSERT_EQ(UM_set_int_param_by_name(mf, "numthreads", 1), 0);
  ASSERT_EQ(UM_set_int_param_by_name(mf, "mip_method", 4), 0);
  ASSERT_EQ(UM_set_int_param_by_name(mf, "mip_outlevel", 0), 0);
  const double lo[kN] = {0, 1, 2, -3, -1, -0.5, -0.5, -3.5, 1};
  const double up[kN] = {1, 3, 5, 0, 3, kInf, 1.5, 0, kInf};
  const int types[kN] = {2, 1, 1, 1, 1, 0, 0, 0, 0};
  const double x0[kN] = {1.0, 1.0, 2.0, -2.25, 0.75, 0.75, -0.5, -0.75, 2.0};
  ASSERT_EQ(UM_add_vars(mf, kN, nullptr), 0);
  ASSERT_EQ(UM_set_var_lobnds_all(mf, lo), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(mf, up), 0);
  ASSERT_EQ(UM_set_var_types_all(mf, types), 0);
  ASSERT_EQ(UM_set_var_primal_init_values_all(mf, x0), 0);
  ASSERT_EQ(UM_add_cons(mf, kM, nullptr), 0);
  const double clo[kM] = {-13, -kInf, 8, 7, -11}, cup[kM] = {kInf, -11, 11, 11, -7};
  ASSERT_EQ(UM_set_con_lobnds_all(mf, clo), 0);
  ASSERT_EQ(UM_set_con_upbnds_all(mf, cup), 0);
  const int rows[kM] = {0, 1, 2, 3, 4};
  UMCB* cb = nullptr;
  ASSERT_EQ(UM_add_eval_callback(mf, 1, kM, rows, denseEval, &cb), 0);
  int gradVars[kN], jacRows[kN * kM], jacVars[kN * kM], hessI[kN * (kN + 1) / 2], hessJ[kN * (kN + 1) / 2];
  for (int j = 0; j < kN; ++j) gradVars[j] = j;
  for (int k = 0; k < kN * kM; ++k) {
    jacRows[k] = k / kN;
    jacVars[k] = k % kN;
  }
  int k = 0;
  for (int i = 0; i < kN; ++i)
    for (int j = i; j < kN; ++j, ++k) {
      hessI[k] = i;
      hessJ[k] = j;
    }
  ASSERT_EQ(UM_set_cb_grad(mf, cb, kN, gradVars, kN * kM, jacRows, jacVars, denseEval), 0);
  ASSERT_EQ(UM_set_cb_hess(mf, cb, k, hessI, hessJ, denseEval), 0);
  const int rc = UM_solve(mf);
  EXPECT_TRUE(unboundedCode(rc)) << rc;
}

// min -4 x0 + 4 x1 - 4 x2 - 2 x3 + 3 x4 - 3 x6 + 2 (x5 + x4 - 2)^2 + exp(-0.5 x0 + 0.5 x2)
// s.t. x1 + 2 x5 + 2 exp(-0.5 x0 - 0.5) <= 11.5; 2 x3 + 2 (2 x1 + 1)^2 <= 19;
// -4 x0 - x2 + 2 x4 <= 6; x1 + x5 - 0.5 exp(-0.5 x1 - 0.5 x2 + 0.5) >= 4.5;
// x0 in [-3, 0] and x2 in [0, 4] integer, x1, x3, x4 binary, x5 in [-1.5, 4.5],
// x6 >= 0: unbounded in x6.
int expEval(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void*) {
  const double* x = rq->x;
  const double s = -2.0 + x[5] + x[4];
  const double e0 = std::exp(-0.5 * x[0] + 0.5 * x[2]);
  const double e1 = std::exp(-0.5 * x[0] - 0.5);
  const double t = 2.0 * x[1] + 1.0;
  const double e3 = std::exp(0.5 - 0.5 * x[1] - 0.5 * x[2]);
  if (rq->type == EVALFC || rq->type == EVALFCGA) {
    *rs->obj = -4 * x[0] + 4 * x[1] - 4 * x[2] - 2 * x[3] + 3 * x[4] - 3 * x[6] + 2 * s * s + e0;
    rs->c[0] = x[1] + 2 * x[5] + 2 * e1;
    rs->c[1] = 2 * x[3] + 2 * t * t;
    rs->c[2] = -4 * x[0] - x[2] + 2 * x[4];
    rs->c[3] = x[1] + x[5] - 0.5 * e3;
  }
  if (rq->type == EVALGA || rq->type == EVALFCGA) {
    double* g = rs->objGrad;
    g[0] = -4 - 0.5 * e0;
    g[1] = 4;
    g[2] = -4 + 0.5 * e0;
    g[3] = -2;
    g[4] = 3 + 4 * s;
    g[5] = 4 * s;
    g[6] = -3;
    // Rows 0: x0 x1 x5; 1: x1 x3; 2: x0 x2 x4; 3: x1 x2 x5.
    double* j = rs->jac;
    j[0] = -e1;
    j[1] = 1;
    j[2] = 2;
    j[3] = 8 * t;
    j[4] = 2;
    j[5] = -4;
    j[6] = -1;
    j[7] = 2;
    j[8] = 1 + 0.25 * e3;
    j[9] = 0.25 * e3;
    j[10] = 1;
  }
  if (rq->type == EVALH || rq->type == EVALH_NO_F) {
    // On (0,0) (0,2) (1,1) (1,2) (2,2) (4,4) (4,5) (5,5).
    const double sigma = rq->type == EVALH && rq->sigma != nullptr ? *rq->sigma : 0.0;
    const double* l = rq->lambda;
    double* h = rs->hess;
    h[0] = sigma * 0.25 * e0 + l[0] * 0.5 * e1;
    h[1] = -sigma * 0.25 * e0;
    h[2] = l[1] * 16.0 - l[3] * 0.125 * e3;
    h[3] = -l[3] * 0.125 * e3;
    h[4] = sigma * 0.25 * e0 - l[3] * 0.125 * e3;
    h[5] = sigma * 4.0;
    h[6] = sigma * 4.0;
    h[7] = sigma * 4.0;
  }
  return 0;
}

TEST(MipRayIncumbent, HybridSearchBuildsItsMasterFromOverflowedValues) {
  for (const int threads : {1, 4}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    ModelFixture mf;
    const double lo[7] = {-3, 0, 0, 0, 0, -1.5, 0}, up[7] = {0, 1, 4, 1, 1, 4.5, kInf};
    const int types[7] = {1, 2, 1, 2, 2, 0, 0};
    const double x0[7] = {0, 1, 1.75, 0, -0.75, 1.25, 1};
    ASSERT_EQ(UM_add_vars(mf, 7, nullptr), 0);
    ASSERT_EQ(UM_set_var_lobnds_all(mf, lo), 0);
    ASSERT_EQ(UM_set_var_upbnds_all(mf, up), 0);
    ASSERT_EQ(UM_set_var_types_all(mf, types), 0);
    ASSERT_EQ(UM_set_var_primal_init_values_all(mf, x0), 0);
    mf.addCon(-kInf, 11.5);
    mf.addCon(-kInf, 19.0);
    mf.addCon(-kInf, 6.0);
    mf.addCon(4.5, kInf);
    const int rows[4] = {0, 1, 2, 3};
    UMCB* cb = nullptr;
    ASSERT_EQ(UM_add_eval_callback(mf, 1, 4, rows, expEval, &cb), 0);
    const int gradVars[7] = {0, 1, 2, 3, 4, 5, 6};
    const int jacRows[11] = {0, 0, 0, 1, 1, 2, 2, 2, 3, 3, 3};
    const int jacVars[11] = {0, 1, 5, 1, 3, 0, 2, 4, 1, 2, 5};
    ASSERT_EQ(UM_set_cb_grad(mf, cb, 7, gradVars, 11, jacRows, jacVars, expEval), 0);
    const int hessI[8] = {0, 0, 1, 1, 2, 4, 4, 5}, hessJ[8] = {0, 2, 1, 2, 2, 4, 5, 5};
    ASSERT_EQ(UM_set_cb_hess(mf, cb, 8, hessI, hessJ, expEval), 0);
    ASSERT_EQ(UM_set_int_param_by_name(mf, "mip_method", 2), 0);
    ASSERT_EQ(UM_set_int_param_by_name(mf, "hessopt", 6), 0);
    ASSERT_EQ(UM_set_int_param_by_name(mf, "presolve", 0), 0);
    ASSERT_EQ(UM_set_int_param_by_name(mf, "numthreads", threads), 0);
    const int rc = UM_solve(mf);
    EXPECT_TRUE(unboundedCode(rc));
  }
}

// The steep ray model (support/steep_ray_model.h), under one method.
struct Steep {
  const char* name;
  double w, s;
  int hessopt;
  bool proved;  // the search proves the ray (-300); else -1 is allowed too
};

// The root relaxation stalled far out with an integral point, and the
// fixed-integer solve stalled the same way; with the optimum between two
// integers, node relaxations did, and their stalls closed nodes as bounds
// (the search ended -1 where the masters prove the ray).
TEST(MipRayIncumbent, HybridSearchTakesNoFarOutStallForABound) {
  const Steep cases[] = {{"integral relaxation, exact Hessian", 1e8, 1.0, 1, false},
                         {"fractional relaxation, BFGS", 1e6, 1.5, 2, true},
                         {"fractional relaxation, L-BFGS", 1e6, 1.5, 6, true}};
  for (const Steep& c : cases)
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      const steepray::Shape shape{c.w, c.s};
      const check::Problem pb = steepray::problem(shape);
      ModelFixture mf;
      steepray::build(mf, shape);
      ASSERT_EQ(UM_set_int_param_by_name(mf, "mip_method", 2), 0);
      ASSERT_EQ(UM_set_int_param_by_name(mf, "hessopt", c.hessopt), 0);
      ASSERT_EQ(UM_set_int_param_by_name(mf, "presolve", 0), 0);
      ASSERT_EQ(UM_set_int_param_by_name(mf, "numthreads", threads), 0);
      const int rc = UM_solve(mf);
      // Unbounded, or undecided: never optimal, exhausted or infeasible.
      if (c.proved) {
        EXPECT_EQ(rc, UM_RC_UNBOUNDED);
      } else {
        EXPECT_TRUE(rc == -1 || unboundedCode(rc)) << rc;
      }
      double incumbentObj = 0.0;
      if (UM_get_mip_incumbent_obj(mf, &incumbentObj) == 0) {
        EXPECT_TRUE(check::answerIsRight(pb, check::readIncumbent(mf, 2, 0)));
      }
    }
}

// Classic search: node relaxations of the steep ray model that end with
// code 0 or a stall far out (x1 of 1e8 to 1e16) were taken as bounds, and
// the search ended 0 with such a point as "optimal".
TEST(MipRayIncumbent, ClassicSearchTakesNoFarOutNodeSolveForABound) {
  const Steep cases[] = {{"code 0 far out, BFGS, s = 1.3, w = 1e10", 1e10, 1.3, 2, false},
                         {"code 0 far out, BFGS, s = 1.3, w = 1e8", 1e8, 1.3, 2, false},
                         {"code 0 at 1.2e8, L-BFGS, s = 1, w = 1e8", 1e8, 1.0, 6, false}};
  for (const Steep& c : cases) {
    SCOPED_TRACE(c.name);
    const steepray::Shape shape{c.w, c.s};
    ModelFixture mf;
    steepray::build(mf, shape);
    ASSERT_EQ(UM_set_int_param_by_name(mf, "mip_method", 4), 0);
    ASSERT_EQ(UM_set_int_param_by_name(mf, "hessopt", c.hessopt), 0);
    ASSERT_EQ(UM_set_int_param_by_name(mf, "presolve", 1), 0);
    ASSERT_EQ(UM_set_int_param_by_name(mf, "numthreads", 1), 0);
    const int rc = UM_solve(mf);
    // Unbounded, or undecided: never optimal, exhausted or infeasible.
    EXPECT_TRUE(rc == -1 || unboundedCode(rc)) << rc;
    double incumbentObj = 0.0;
    if (UM_get_mip_incumbent_obj(mf, &incumbentObj) == 0) {
      EXPECT_TRUE(check::answerIsRight(steepray::problem(shape), check::readIncumbent(mf, 2, 0)));
    }
  }
}

}  // namespace
