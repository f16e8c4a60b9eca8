// The mixed-integer SQP method (mip_method 3) through UM_solve: an
// integer-feasible point, the options of the nested solve put back, the
// user's data at the callbacks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "eval/hs71_hand.h"
#include "mip_test_models.h"
#include "support/capture.h"

namespace {

int intParam(UM_context* ctx, const char* name) {
  int32_t v = -99;
  EXPECT_EQ(UM_get_int_param_by_name(ctx, name, &v), 0);
  return v;
}
double dblParam(UM_context* ctx, const char* name) {
  double v = -99;
  EXPECT_EQ(UM_get_double_param_by_name(ctx, name, &v), 0);
  return v;
}

struct MisqpCase {
  const char* name;
  void (*build)(ModelFixture&);
};
const MisqpCase kCases[] = {{"binary MILP", mipmodels::buildBinaryMilp}, {"MIQP", mipmodels::buildMiqp}};

TEST(MipMisqp, OptionsOfTheNestedSolveArePutBack) {
  for (const MisqpCase& tc : kCases) {
    SCOPED_TRACE(tc.name);
    ModelFixture m;
    tc.build(m);
    ASSERT_EQ(UM_set_int_param_by_name(m, "mip_method", 3), 0);
    ASSERT_EQ(UM_set_int_param_by_name(m, "algorithm", 1), 0);
    ASSERT_EQ(UM_set_int_param_by_name(m, "datacheck", 1), 0);
    ASSERT_EQ(UM_set_int_param_by_name(m, "derivcheck", 1), 0);
    ASSERT_EQ(UM_set_int_param_by_name(m, "presolve", 0), 0);
    ASSERT_EQ(UM_set_double_param_by_name(m, "mip_maxtime_cpu", 500.0), 0);
    ASSERT_EQ(UM_set_double_param_by_name(m, "mip_maxtime_real", 600.0), 0);
    UM_solve(m);  // whatever the nested solve returned
    EXPECT_EQ(intParam(m, "algorithm"), 1);
    EXPECT_EQ(intParam(m, "datacheck"), 1);
    EXPECT_EQ(intParam(m, "derivcheck"), 1);
    EXPECT_EQ(intParam(m, "presolve"), 0);
    EXPECT_EQ(dblParam(m, "maxtime_cpu"), 500.0);
    EXPECT_EQ(dblParam(m, "maxtime_real"), 600.0);
  }
}

// Where the method ends on the two models, with an integral feasible
// incumbent. The optimality test of the continuous problem cannot pass at an
// integer point where the objective still slopes along an integer variable:
// at (2, 1.3) the MIQP's slope in x is -1.2 and no multipliers bring the
// error below 0.3, so the method stops on its step test (-101) holding the
// integer optimum. The binary MILP is an LP problem: every step is the LP
// relaxation's vertex (1, 2/3, 1), rounded to the infeasible (1, 1, 1), and
// the LP stop rules end the solve at the start point x = 0 (-102).
TEST(MipMisqp, ReturnsAnIntegerFeasiblePoint) {
  struct EndCase {
    const char* name;
    void (*build)(ModelFixture&);
    check::Problem (*problem)();
    int rc;
    const char* exitLine;
    std::vector<double> x;  // the incumbent returned
    double obj;
  };
  const EndCase cases[] = {
      {"binary MILP", mipmodels::buildBinaryMilp, mipmodels::binaryMilpProblem, -102, "EXIT: MISQP feasible solution estimate cannot be improved.\n",
       {0, 0, 0}, 0.0},
      {"MIQP", mipmodels::buildMiqp, [] { return mipmodels::miqpProblem(); }, -101,
       "EXIT: MISQP converged to a feasible solution estimate; terminate because the\n", {2, 1.3},
       mipmodels::kMiqpOpt},
  };
  for (const EndCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    ModelFixture m;
    tc.build(m);
    ASSERT_EQ(UM_set_int_param_by_name(m, "mip_method", 3), 0);
    EXPECT_EQ(UM_solve(m), tc.rc) << m.out.text;
    EXPECT_NE(m.out.text.find(tc.exitLine), std::string::npos) << m.out.text;
    // A point of the model, by UM_get_solution and by the incumbent getters.
    const check::Problem pb = tc.problem();
    EXPECT_TRUE(check::answerIsRight(pb, check::readAnswer(m, pb.n, pb.m, false)));
    EXPECT_TRUE(check::answerIsRight(pb, check::readIncumbent(m, pb.n, pb.m)));
    std::vector<double> x(tc.x.size(), -7.0);
    ASSERT_EQ(UM_get_mip_incumbent_x(m, x.data()), 0);
    for (size_t j = 0; j < x.size(); ++j) EXPECT_NEAR(x[j], tc.x[j], 1e-6) << "x" << j;
    double obj = -7.0;
    ASSERT_EQ(UM_get_mip_incumbent_obj(m, &obj), 0);
    EXPECT_NEAR(obj, tc.obj, 1e-6);
    // The point returned is the incumbent, and so are its errors.
    double feas = -1.0;
    ASSERT_EQ(UM_get_abs_feas_error(m, &feas), 0);
    EXPECT_LE(feas, 1e-9);
  }
}

// HS71 with x1 integer through the older interface: every evaluation sees
// the user data given to the mixed-integer solve, and a null constraint
// array changes nothing of the result.
struct Seen {
  hs71::Problem p{hs71::kNone, hs71::kNone};
  int calls = 0, foreign = 0;
  static int routine(const int request, const int n, const int m, const int nnzJ, const int nnzH, const double* x,
                     const double* lambda, double* obj, double* c, double* objGrad, double* jac, double* hess,
                     double* hessVector, void* user) {
    auto* self = static_cast<Seen*>(user);
    if (self->calls < 0 || self->foreign < 0) return -1;
    ++self->calls;
    return hs71::Problem::olderRoutine(request, n, m, nnzJ, nnzH, x, lambda, obj, c, objGrad, jac, hess, hessVector,
                                       &self->p);
  }
};

TEST(MipMisqp, UserDataReachesTheCallbacksAndNullConstraintArrayChangesNothing) {
  struct Run {
    int rc;
    double x[4], obj;
  };
  auto run = [](bool withC, Run* out) {
    Seen seen;
    UM_context* ctx = ULM_new();
    PrintCapture cap;
    cap.attach(ctx);
    ASSERT_EQ(ULM_set_func_callback(ctx, Seen::routine), 0);
    ASSERT_EQ(ULM_set_grad_callback(ctx, Seen::routine), 0);
    ASSERT_EQ(ULM_set_hess_callback(ctx, Seen::routine), 0);
    const int xType[4] = {1, 0, 0, 0};
    const double lo[4] = {1, 1, 1, 1}, up[4] = {5, 5, 5, 5}, x0[4] = {1, 5, 5, 1};
    const int cType[2] = {0, 0}, cFnType[2] = {0, 0};
    const double cLo[2] = {25.0, 40.0}, cUp[2] = {1e20, 40.0};
    ASSERT_EQ(ULM_mip_init_problem(ctx, 4, 0, 0, 0, xType, lo, up, 2, cType, cFnType, cLo, cUp,
                                   static_cast<int>(seen.p.jacCons.size()), seen.p.jacVars.data(),
                                   seen.p.jacCons.data(), static_cast<int>(seen.p.hessRows.size()),
                                   seen.p.hessRows.data(), seen.p.hessCols.data(), x0, nullptr),
              0);
    ASSERT_EQ(ULM_set_int_param_by_name(ctx, "mip_method", 3), 0);
    double lambda[6] = {}, c[2] = {-1, -1};
    out->rc = ULM_mip_solve(ctx, out->x, lambda, 0, &out->obj, withC ? c : nullptr, nullptr, nullptr, nullptr,
                            nullptr, &seen);
    EXPECT_GT(seen.calls, 0);
    EXPECT_EQ(ULM_free(&ctx), 0);
  };
  Run with{}, without{};
  run(true, &with);
  run(false, &without);
  EXPECT_EQ(with.rc, without.rc);
  EXPECT_EQ(with.obj, without.obj);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(with.x[j], without.x[j]);
}

}  // namespace
