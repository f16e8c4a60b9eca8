// Mixed-integer models unbounded along a variable, where solves run far out
// along the ray and claim infeasibility from rows rounded past their bounds.
// The hybrid search on a linear model given by one callback block: nothing
// tells it the functions are linear, each node's master is unbounded, its
// NLP relaxation ends without an answer a little further out, and the node
// was split there. Deep down, near 1e10, the master claimed infeasibility,
// the search closed that side and ended 0, "optimal", at x3 = -1.2e10. The
// bounded twin must still be solved to its optimum.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace {

constexpr double kInf = UM_INFBOUND;

// max 3 x0 - 2.5 x1 + x2 - 3 x3 s.t. -x0 + x1 = 0.5,
// x0 in [1, 4] and x3 <= 2 integer, x1 in [-0.5, 3], x2 in [-1, 4.5].
const double kObj[4] = {3.0, -2.5, 1.0, -3.0};

int evaluate(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void*) {
  const double* x = rq->x;
  if (rq->type == EVALFC || rq->type == EVALFCGA) {
    *rs->obj = kObj[0] * x[0] + kObj[1] * x[1] + kObj[2] * x[2] + kObj[3] * x[3];
    rs->c[0] = -x[0] + x[1];
  }
  if (rq->type == EVALGA || rq->type == EVALFCGA) {
    for (int j = 0; j < 4; ++j) rs->objGrad[j] = kObj[j];
    rs->jac[0] = -1.0;
    rs->jac[1] = 1.0;
  }
  return 0;
}

check::Problem problem(double x3lo) {
  check::Problem pb = check::fromTerms(4, {1, -0.5, -1, x3lo}, {4, 3, 4.5, 2}, {0.5}, {0.5}, 0.0,
                                       {kObj[0], kObj[1], kObj[2], kObj[3]}, {}, {{0, 0, -1.0}, {0, 1, 1.0}}, {}, true);
  pb.types = {1, 0, 0, 1};
  return pb;
}

void build(ModelFixture& mf, double x3lo) {
  const double lo[4] = {1, -0.5, -1, x3lo}, up[4] = {4, 3, 4.5, 2};
  const int types[4] = {1, 0, 0, 1};
  ASSERT_EQ(UM_add_vars(mf, 4, nullptr), 0);
  ASSERT_EQ(UM_set_var_lobnds_all(mf, lo), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(mf, up), 0);
  ASSERT_EQ(UM_set_var_types_all(mf, types), 0);
  mf.addCon(0.5, 0.5);
  ASSERT_EQ(UM_set_obj_goal(mf, 1), 0);
  const int rows[1] = {0};
  UMCB* cb = nullptr;
  ASSERT_EQ(UM_add_eval_callback(mf, 1, 1, rows, evaluate, &cb), 0);
  const int gradVars[4] = {0, 1, 2, 3};
  const int jacRows[2] = {0, 0}, jacVars[2] = {0, 1};
  ASSERT_EQ(UM_set_cb_grad(mf, cb, 4, gradVars, 2, jacRows, jacVars, evaluate), 0);
  ASSERT_EQ(UM_set_cb_hess(mf, cb, 0, nullptr, nullptr, evaluate), 0);
}

bool infeasibleClaim(int rc) { return (rc <= -200 && rc >= -205) || rc == -413; }

TEST(HybridFarOut, UnboundedIntegerRayIsNeverOptimalOrInfeasible) {
  for (const int alg : {1, 3, 4}) {
    SCOPED_TRACE("algorithm " + std::to_string(alg));
    ModelFixture mf;
    build(mf, -kInf);
    ASSERT_EQ(UM_set_int_param_by_name(mf, "mip_method", 2), 0);
    ASSERT_EQ(UM_set_int_param_by_name(mf, "algorithm", alg), 0);
    ASSERT_EQ(UM_set_int_param_by_name(mf, "hessopt", 2), 0);
    ASSERT_EQ(UM_set_int_param_by_name(mf, "presolve", 0), 0);
    ASSERT_EQ(UM_set_int_param_by_name(mf, "numthreads", 1), 0);
    const int rc = UM_solve(mf);
    EXPECT_TRUE(rc != 0 && rc != -403) << rc;
    EXPECT_FALSE(infeasibleClaim(rc)) << rc;
    // Whatever it ends with, the incumbent it kept is a point of the model.
    EXPECT_TRUE(check::answerIsRight(problem(-kInf), check::readIncumbent(mf, 4, 1)));
  }
}

TEST(HybridFarOut, BoundedTwinIsSolved) {
  // With x3 >= -5: x = (2, 2.5, 4.5, -5), f* = 19.25.
  for (const int alg : {1, 3, 4}) {
    SCOPED_TRACE("algorithm " + std::to_string(alg));
    ModelFixture mf;
    build(mf, -5.0);
    ASSERT_EQ(UM_set_int_param_by_name(mf, "mip_method", 2), 0);
    ASSERT_EQ(UM_set_int_param_by_name(mf, "algorithm", alg), 0);
    ASSERT_EQ(UM_set_int_param_by_name(mf, "hessopt", 2), 0);
    ASSERT_EQ(UM_set_int_param_by_name(mf, "presolve", 0), 0);
    ASSERT_EQ(UM_set_int_param_by_name(mf, "numthreads", 1), 0);
    ASSERT_EQ(UM_solve(mf), 0);
    EXPECT_TRUE(check::answerIsOptimal(problem(-5.0), check::readAnswer(mf, 4, 1, false), 19.25, 1e-6));
  }
}

// A node's NLP relaxation that claims infeasibility far out along the ray:
// min -x0 + 1.5 x1 + 0.5 x2 + x3 s.t. 3 x0 = 3, x0 in [-1, 3] and x3 <= 0
// integer, by callbacks. The hybrid and the classic search ended -413 ("no
// integer feasible point").
const double kObj2[4] = {-1.0, 1.5, 0.5, 1.0};

int evaluate2(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void*) {
  const double* x = rq->x;
  if (rq->type == EVALFC || rq->type == EVALFCGA) {
    *rs->obj = kObj2[0] * x[0] + kObj2[1] * x[1] + kObj2[2] * x[2] + kObj2[3] * x[3];
    rs->c[0] = 3.0 * x[0];
  }
  if (rq->type == EVALGA || rq->type == EVALFCGA) {
    for (int j = 0; j < 4; ++j) rs->objGrad[j] = kObj2[j];
    rs->jac[0] = 3.0;
  }
  return 0;
}

TEST(HybridFarOut, RelaxationInfeasibleFarOutIsNoProof) {
  for (const auto& [method, threads] : {std::pair{2, 1}, std::pair{2, 4}, std::pair{4, 1}}) {
    SCOPED_TRACE("mip_method " + std::to_string(method) + ", threads " + std::to_string(threads));
    ModelFixture mf;
    const double lo[4] = {-1, -3.5, -1, -kInf}, up[4] = {3, 0.5, 1.5, 0};
    const int types[4] = {1, 0, 0, 1};
    ASSERT_EQ(UM_add_vars(mf, 4, nullptr), 0);
    ASSERT_EQ(UM_set_var_lobnds_all(mf, lo), 0);
    ASSERT_EQ(UM_set_var_upbnds_all(mf, up), 0);
    ASSERT_EQ(UM_set_var_types_all(mf, types), 0);
    mf.addCon(3, 3);
    const int rows[1] = {0};
    UMCB* cb = nullptr;
    ASSERT_EQ(UM_add_eval_callback(mf, 1, 1, rows, evaluate2, &cb), 0);
    const int gradVars[4] = {0, 1, 2, 3};
    const int jacRows[1] = {0}, jacVars[1] = {0};
    ASSERT_EQ(UM_set_cb_grad(mf, cb, 4, gradVars, 1, jacRows, jacVars, evaluate2), 0);
    ASSERT_EQ(UM_set_cb_hess(mf, cb, 0, nullptr, nullptr, evaluate2), 0);
    ASSERT_EQ(UM_set_int_param_by_name(mf, "mip_method", method), 0);
    ASSERT_EQ(UM_set_int_param_by_name(mf, "algorithm", 4), 0);
    ASSERT_EQ(UM_set_int_param_by_name(mf, "numthreads", threads), 0);
    const int rc = UM_solve(mf);
    EXPECT_TRUE(rc != 0 && rc != -403) << rc;
    EXPECT_FALSE(infeasibleClaim(rc)) << rc;
  }
}

// By structure: min -5 x0 - 2 x1 + 2 x2 - x3 s.t. -3 x0 + x1 <= -9,
// -x0 - x1 + 2 x2 = -5, 9.5 <= 2 x0 + 2 x1 - 2 x2 <= 11, x0 in [1, 5]
// integer, x1 binary, x2 in [-2.5, 0], x3 >= 1 integer (x = (5, 0, 0, 1)
// is feasible; x3 grows without end). The presolved root relaxation under
// the active set stopped at x3 = 3e19 and claimed infeasibility (-202),
// which ended the hybrid and the classic search.
TEST(HybridFarOut, RootRelaxationRayByStructure) {
  for (const int method : {2, 4}) {
    SCOPED_TRACE("mip_method " + std::to_string(method));
    ModelFixture mf;
    const double lo[4] = {1, 0, -2.5, 1}, up[4] = {5, 1, 0, kInf};
    const int types[4] = {1, 2, 0, 1};
    ASSERT_EQ(UM_add_vars(mf, 4, nullptr), 0);
    ASSERT_EQ(UM_set_var_lobnds_all(mf, lo), 0);
    ASSERT_EQ(UM_set_var_upbnds_all(mf, up), 0);
    ASSERT_EQ(UM_set_var_types_all(mf, types), 0);
    mf.addCon(-kInf, -9);
    mf.addCon(-5, -5);
    mf.addCon(9.5, 11);
    const int rows[8] = {0, 0, 1, 1, 1, 2, 2, 2};
    const int vars[8] = {0, 1, 0, 1, 2, 0, 1, 2};
    const double vals[8] = {-3, 1, -1, -1, 2, 2, 2, -2};
    ASSERT_EQ(UM_add_con_linear_struct(mf, 8, rows, vars, vals), 0);
    const int objVars[4] = {0, 1, 2, 3};
    const double objCoefs[4] = {-5, -2, 2, -1};
    ASSERT_EQ(UM_add_obj_linear_struct(mf, 4, objVars, objCoefs), 0);
    ASSERT_EQ(UM_set_int_param_by_name(mf, "mip_method", method), 0);
    ASSERT_EQ(UM_set_int_param_by_name(mf, "algorithm", 3), 0);
    ASSERT_EQ(UM_set_int_param_by_name(mf, "numthreads", 1), 0);
    const int rc = UM_solve(mf);
    EXPECT_TRUE(rc == -300 || rc == -301) << rc;
  }
}

// An infeasible model whose master and relaxations run far out along the
// free x2: min -2 x0 - 5 x1 + (x2 - 2 x0 + 2 x1 - 1)^2 + (x3 - x1 - 2)^2
// s.t. 7.5 <= 6 x0 + 6 x1 <= 10.5 (no integer x0 + x1 in [1.25, 1.75]),
// 4 x0 + 2 x1 - 3 x3 <= 12, x0 binary, x1 in [0, 2] integer, x2 <= 4,
// x3 in [-1.5, -0.5]. A node with every integer fixed has only its solve's
// verdict, far out or not: the search still proves the model infeasible.
TEST(HybridFarOut, InfeasibleModelStaysProved) {
  ModelFixture mf;
  const double lo[4] = {0, 0, -kInf, -1.5}, up[4] = {1, 2, 4, -0.5};
  const int types[4] = {2, 1, 0, 0};
  ASSERT_EQ(UM_add_vars(mf, 4, nullptr), 0);
  ASSERT_EQ(UM_set_var_lobnds_all(mf, lo), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(mf, up), 0);
  ASSERT_EQ(UM_set_var_types_all(mf, types), 0);
  mf.addCon(7.5, 10.5);
  mf.addCon(-kInf, 12);
  const int rows[5] = {0, 0, 1, 1, 1};
  const int vars[5] = {0, 1, 0, 1, 3};
  const double vals[5] = {6, 6, 4, 2, -3};
  ASSERT_EQ(UM_add_con_linear_struct(mf, 5, rows, vars, vals), 0);
  const int linVars[4] = {0, 1, 2, 3};
  const double linCoefs[4] = {2, -5, -2, -4};
  ASSERT_EQ(UM_add_obj_linear_struct(mf, 4, linVars, linCoefs), 0);
  const int q1[8] = {0, 1, 2, 3, 0, 1, 0, 1}, q2[8] = {0, 1, 2, 3, 2, 2, 1, 3};
  const double qc[8] = {4, 5, 1, 1, -4, 4, -8, -2};
  ASSERT_EQ(UM_add_obj_quadratic_struct(mf, 8, q1, q2, qc), 0);
  ASSERT_EQ(UM_add_obj_constant(mf, 5.0), 0);
  const double x0[4] = {1, 0, -1.25, -1.5};
  ASSERT_EQ(UM_set_var_primal_init_values_all(mf, x0), 0);
  ASSERT_EQ(UM_set_int_param_by_name(mf, "mip_method", 2), 0);
  ASSERT_EQ(UM_set_int_param_by_name(mf, "algorithm", 4), 0);
  ASSERT_EQ(UM_set_int_param_by_name(mf, "presolve", 0), 0);
  ASSERT_EQ(UM_set_int_param_by_name(mf, "numthreads", 1), 0);
  const int rc = UM_solve(mf);
  EXPECT_TRUE(infeasibleClaim(rc)) << rc;
}

}  // namespace
