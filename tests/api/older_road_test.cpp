// The older interface end to end: a problem from the one-call loader with
// its routines set one by one is solved like the same model built through
// the UM_ calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eval/hs71_hand.h"
#include "support/capture.h"
#include "support/solution_check.h"
#include "support/tolerance.h"
#include "ulmora.h"

namespace {

// Small models are loaded in one call, given their routines by separate setters, and then solved
// or put through the first-derivative check. Return codes, printed text and an independent
// optimality check judge the outcome. The fixture owns one context per case, catches its output
// and holds the buffers a solve fills, so answer() belongs after solve(). HS71 serves as the
// general problem, with faulty derivatives where a check has to notice them, and Rosenbrock as the
// least-squares one.
struct Older {
  UM_context* ctx = ULM_new();
  PrintCapture cap;
  // Sized for HS71 with its four variables and two rows: lambda has one entry for each of them, 4
  // + 2 = 6.
  double x[4] = {};
  double lambda[6] = {};
  double obj = 0.0;
  Older() {
    EXPECT_NE(ctx, nullptr);
    EXPECT_EQ(ULM_set_puts_callback(ctx, PrintCapture::callback), 0);
    // The setter takes no data pointer, so the capture object is written into the context
    // directly. The context then depends on the address of this object, and a copy would also free
    // it twice, so an Older must stay where it was made.
    ctx->putsUserData = &cap;
  }
  // The destructor body runs before the members are destroyed, so cap still exists should freeing
  // the context print something.
  ~Older() { EXPECT_EQ(ULM_free(&ctx), 0); }
  // The problem travels as the last argument, the data pointer for the routines, so p must outlive
  // the call.
  int solve(hs71::Problem& p) {
    return ULM_solve(ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &p);
  }
  // What the solve handed back, with the row values.
  check::Answer answer() {
    // The pointer pairs are begin and end of the arrays, whose contents are copied; a later solve
    // does not change an answer already taken.
    check::Answer a{obj, {x, x + 4}, {lambda, lambda + 6}, std::vector<double>(2, 0.0)};
    EXPECT_EQ(ULM_get_constraint_values(ctx, a.c.data()), 0);
    return a;
  }
};

TEST(OlderRoad, Hs71ThroughTheLoaderAndTheSetters) {
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "64-bit routines" : "32-bit routines");
    hs71::Problem p(hs71::kNone, hs71::kNone);
    Older o;
    // Routines may be set before the load.
    if (wide) {
      ASSERT_EQ(ULM_set_func_callback64(o.ctx, hs71::Problem::olderRoutine64), 0);
      ASSERT_EQ(ULM_set_grad_callback64(o.ctx, hs71::Problem::olderRoutine64), 0);
      ASSERT_EQ(ULM_set_hess_callback64(o.ctx, hs71::Problem::olderRoutine64), 0);
    } else {
      ASSERT_EQ(ULM_set_func_callback(o.ctx, hs71::Problem::olderRoutine), 0);
      ASSERT_EQ(ULM_set_grad_callback(o.ctx, hs71::Problem::olderRoutine), 0);
      ASSERT_EQ(ULM_set_hess_callback(o.ctx, hs71::Problem::olderRoutine), 0);
    }
    ASSERT_EQ(p.load(o.ctx), 0);
    ASSERT_EQ(ULM_set_newpt_callback(o.ctx, hs71::Problem::olderNewPoint), 0);
    ASSERT_EQ(ULM_set_newpt_callback(o.ctx, nullptr), 0);  // keeps the routine
    ASSERT_EQ(o.solve(p), 0) << o.cap.text;
    EXPECT_TRUE(check::answerIsOptimal(hs71::checkProblem(), o.answer(), hs71::kFstar, 1e-6));
    EXPECT_TRUE(near(o.obj, hs71::kFstar, 0.0, 1e-6)) << o.obj;
    // A good objective value says nothing about the multipliers, so the optimality conditions are
    // measured on x and lambda together.
    EXPECT_LE(hs71::kktResidual(o.x, o.lambda), 1e-6);
    // HS71 has its solution at the lower bound of x[0], which is 1.
    EXPECT_TRUE(near(o.x[0], 1.0, 1e-6, 0.0));
    // A count above zero shows that the null passed to the setter did not remove the new-point
    // routine.
    EXPECT_GT(p.newPoints, 0);
  }
}

TEST(OlderRoad, DerivativeCheckRunsOnTheOlderRoutines) {
  const struct {
    const char* name;
    hs71::Fault grad;
    int rc;
    const char* line;
  } cases[] = {{"correct", hs71::kNone, 0, "Derivative check passed.\n"},
               {"wrong sign", hs71::kSign, UM_RC_DERIV_CHECK_FAILED, "     corresponding to variable x[1],\n"}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    hs71::Problem p(tc.grad, hs71::kNone);
    Older o;
    ASSERT_EQ(ULM_set_func_callback(o.ctx, hs71::Problem::olderRoutine), 0);
    ASSERT_EQ(ULM_set_grad_callback(o.ctx, hs71::Problem::olderRoutine), 0);
    ASSERT_EQ(ULM_set_hess_callback(o.ctx, hs71::Problem::olderRoutine), 0);
    // With this option the solve itself reports a wrong derivative through its return code,
    // whereas ULM_check_first_ders() only prints it and returns 0.
    ASSERT_EQ(ULM_set_int_param_by_name(o.ctx, "derivcheck", 3), 0);
    ASSERT_EQ(p.load(o.ctx), 0);
    EXPECT_EQ(o.solve(p), tc.rc);
    // The solve prints other text too, so the line is searched for and not compared with the whole
    // output.
    EXPECT_NE(o.cap.text.find(tc.line), std::string::npos) << o.cap.text;
  }
}

// Setters and loader accept an incomplete set of routines; a gap shows only when the solve needs
// the missing one. That is why the load is asserted to succeed in the failing cases too.
TEST(OlderRoad, MissingRoutines) {
  {
    SCOPED_TRACE("no gradient routine with exact gradients");
    hs71::Problem p(hs71::kNone, hs71::kNone);
    Older o;
    ASSERT_EQ(ULM_set_func_callback(o.ctx, hs71::Problem::olderRoutine), 0);
    ASSERT_EQ(ULM_set_hess_callback(o.ctx, hs71::Problem::olderRoutine), 0);
    ASSERT_EQ(p.load(o.ctx), 0);
    EXPECT_EQ(o.solve(p), UM_RC_BAD_PARAMINPUT);
    EXPECT_NE(o.cap.text.find("ERROR: A callback was added with gradopt=1, but user routine gradCallback is "
                              "undefined.\n"),
              std::string::npos)
        << o.cap.text;
  }
  {
    SCOPED_TRACE("function routine cleared again");
    hs71::Problem p(hs71::kNone, hs71::kNone);
    Older o;
    ASSERT_EQ(ULM_set_func_callback(o.ctx, hs71::Problem::olderRoutine), 0);
    // Null clears the function routine, unlike in the new-point setter, where it keeps the old
    // one.
    ASSERT_EQ(ULM_set_func_callback(o.ctx, nullptr), 0);
    ASSERT_EQ(p.load(o.ctx), 0);
    EXPECT_EQ(o.solve(p), UM_RC_CALLBACK_ERR);
    EXPECT_NE(o.cap.text.find("ERROR: Callback structure undefined.\n"), std::string::npos) << o.cap.text;
  }
  {
    SCOPED_TRACE("gradient by finite differences");
    hs71::Problem p(hs71::kNone, hs71::kNone);
    Older o;
    ASSERT_EQ(ULM_set_func_callback(o.ctx, hs71::Problem::olderRoutine), 0);
    ASSERT_EQ(ULM_set_hess_callback(o.ctx, hs71::Problem::olderRoutine), 0);
    // Without this setting gradopt stays at 1 and the missing gradient routine is refused, as in
    // the first case.
    ASSERT_EQ(ULM_set_int_param_by_name(o.ctx, "gradopt", 3), 0);
    ASSERT_EQ(p.load(o.ctx), 0);
    ASSERT_EQ(o.solve(p), 0) << o.cap.text;
    // Finite-difference gradients: the multipliers to their accuracy.
    check::Tolerances tol;
    tol.dual = 1e-5;
    EXPECT_TRUE(check::answerIsOptimal(hs71::checkProblem(), o.answer(), hs71::kFstar, 1e-6, tol));
    EXPECT_TRUE(near(o.obj, hs71::kFstar, 0.0, 1e-6)) << o.obj;
    EXPECT_LE(hs71::kktResidual(o.x, o.lambda), 1e-5);
  }
}

TEST(OlderRoad, SettersRefuseABadHandle) {
  // The bad handle must be reported whether a routine is given or, as in the second call, is null
  // as well.
  EXPECT_EQ(ULM_set_func_callback(nullptr, hs71::Problem::olderRoutine), UM_RC_BAD_KCPTR);
  EXPECT_EQ(ULM_lsq_set_jac_callback(nullptr, nullptr), UM_RC_BAD_KCPTR);
}

// The caller evaluates where the check asks: 1 values, 2 derivatives.
TEST(OlderFirstDersCheck, ReverseCommunicationSequence) {
  const struct {
    const char* name;
    int method;
    hs71::Fault grad;
  } cases[] = {{"forward", 1, hs71::kNone}, {"central", 2, hs71::kNone}, {"forward, wrong sign", 1, hs71::kSign},
               {"central, wrong value", 2, hs71::kValue}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    hs71::Problem p(tc.grad, hs71::kNone);
    Older o;
    // No routines are set, so the check cannot evaluate anything itself and hands its requests
    // back to the caller.
    ASSERT_EQ(p.load(o.ctx), 0);
    double x[4] = {1.0, 5.0, 5.0, 1.0};
    double obj = 0.0, c[2] = {}, g[4] = {}, jac[8] = {};
    std::string seq;
    // The first call has no values to deliver yet, hence the null pointers. A positive result is
    // the next request; anything else ends the loop.
    int rc = ULM_check_first_ders(o.ctx, x, tc.method, 1e-6, 1e-6, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
    // The limit stops a check that never finishes; the longest expected sequence has nine
    // requests.
    for (int calls = 0; rc > 0 && calls < 100; ++calls) {
      seq += std::to_string(rc);
      if (rc == 1)
        hs71::Problem::values(x, &obj, c);
      else
        p.gradient(x, g, jac);
      // The check moves x between calls, so each request is answered at the current x. All four
      // results are passed every time, though only some were just refreshed.
      rc = ULM_check_first_ders(o.ctx, x, tc.method, 1e-6, 1e-6, 0, &obj, c, g, jac, nullptr);
    }
    // Faulty gradients also end with 0 here, so they can be recognised only by the printed
    // warning.
    EXPECT_EQ(rc, 0);
    // With four variables, forward differences ask for values and derivatives at the start and
    // then one value per variable, 2 + 4 requests. Central differences need no value at the start
    // but two per variable, 1 + 8 requests.
    EXPECT_EQ(seq, tc.method == 1 ? "121111" : "211111111");
    const double x0[4] = {1.0, 5.0, 5.0, 1.0};
    for (int j = 0; j < 4; ++j) EXPECT_EQ(x[j], x0[j]);  // every perturbation undone
    const size_t warned = o.cap.text.find("WARNING: The discrepancy");
    if (tc.grad == hs71::kNone) {
      EXPECT_EQ(warned, std::string::npos) << o.cap.text;
    } else {
      // The message must name the faulty entry itself; a warning about another one would not do.
      const char* line = tc.grad == hs71::kSign ? "     corresponding to variable x[1],\n"
                                                : "     Constraint        0,  Variable          2,\n";
      EXPECT_NE(o.cap.text.find(line), std::string::npos) << o.cap.text;
    }
  }
}

TEST(OlderFirstDersCheck, ThroughTheRoutinesAndItsRefusals) {
  {
    SCOPED_TRACE("routines set: discrepancies are printed, the result is 0");
    hs71::Problem p(hs71::kSign, hs71::kNone);
    Older o;
    ASSERT_EQ(ULM_set_func_callback(o.ctx, hs71::Problem::olderRoutine), 0);
    ASSERT_EQ(ULM_set_grad_callback(o.ctx, hs71::Problem::olderRoutine), 0);
    ASSERT_EQ(p.load(o.ctx), 0);
    double x[4] = {1.0, 5.0, 5.0, 1.0};
    // With both routines set, one call runs the whole check without handing back requests, and p
    // reaches the routines through the last argument.
    EXPECT_EQ(ULM_check_first_ders(o.ctx, x, 2, 1e-6, 1e-6, 0, nullptr, nullptr, nullptr, nullptr, &p), 0);
    EXPECT_NE(o.cap.text.find("     corresponding to variable x[1],\n"), std::string::npos) << o.cap.text;
    EXPECT_EQ(x[1], 5.0);
  }
  {
    SCOPED_TRACE("function routine alone");
    hs71::Problem p(hs71::kNone, hs71::kNone);
    Older o;
    ASSERT_EQ(ULM_set_func_callback(o.ctx, hs71::Problem::olderRoutine), 0);
    ASSERT_EQ(p.load(o.ctx), 0);
    double x[4] = {1.0, 5.0, 5.0, 1.0};
    // One routine without the other fits neither way of running the check, so the call is refused
    // before it makes any request.
    EXPECT_EQ(ULM_check_first_ders(o.ctx, x, 1, 1e-6, 1e-6, 0, nullptr, nullptr, nullptr, nullptr, &p),
              UM_RC_CALLBACK_ERR);
    EXPECT_NE(o.cap.text.find("ERROR: ULM_check_first_ders cannot run with partial callbacks.\n"
                              "       Must set both func_callback and grad_callback, or neither.\n"),
              std::string::npos);
  }
  {
    SCOPED_TRACE("bad method, failed evaluation");
    hs71::Problem p(hs71::kNone, hs71::kNone);
    Older o;
    ASSERT_EQ(p.load(o.ctx), 0);
    double x[4] = {1.0, 5.0, 5.0, 1.0};
    EXPECT_EQ(ULM_check_first_ders(o.ctx, x, 3, 1e-6, 1e-6, 0, nullptr, nullptr, nullptr, nullptr, nullptr),
              UM_RC_ILLEGAL_CALL);
    EXPECT_NE(o.cap.text.find("ERROR: Bad value 3 for 'finiteDiffMethod' in ULM_check_first_ders.\n"),
              std::string::npos);
    EXPECT_EQ(ULM_check_first_ders(o.ctx, x, 1, 1e-6, 1e-6, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    // The 1 after the two tolerances tells the check that the requested evaluation failed, so no
    // values need to come with it.
    EXPECT_EQ(ULM_check_first_ders(o.ctx, x, 1, 1e-6, 1e-6, 1, nullptr, nullptr, nullptr, nullptr, nullptr),
              UM_RC_EVAL_ERR);
    // The check starts over after a failure.
    EXPECT_EQ(ULM_check_first_ders(o.ctx, x, 2, 1e-6, 1e-6, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 2);
  }
}

// Rosenbrock as residuals r = (10 (x1 - x0^2), 1 - x0): minimum 0 at (1, 1).
// Jacobian pattern (residual, variable): (0, 0), (0, 1), (1, 0).
int rosenbrockRes(const double* x, double* r, double*, void*) {
  r[0] = 10.0 * (x[1] - x[0] * x[0]);
  r[1] = 1.0 - x[0];
  return 0;
}
// The values follow the pattern order that the test loads through vars and rsds. The second
// residual does not depend on x1, so there is no fourth entry. At x0 = -1.2 the first value is 24.
int rosenbrockJac(const double* x, double*, double* J, void*) {
  J[0] = -20.0 * x[0];
  J[1] = 10.0;
  J[2] = -1.0;
  return 0;
}
// The residual and Jacobian wrappers drop the three leading integers, because the sizes are fixed,
// so both forms run the same arithmetic.
int rosenbrockRes32(const int, const int, const int, const double* x, double* r, double* J, void* u) {
  return rosenbrockRes(x, r, J, u);
}
int rosenbrockJac32(const int, const int, const int, const double* x, double* r, double* J, void* u) {
  return rosenbrockJac(x, r, J, u);
}

// The same as 0.5 |r|^2 for the independent check.
check::Problem rosenbrockProblem() {
  check::Problem pb;
  pb.n = 2;
  pb.values = [](const double* x, double* f, double*) {
    double r[2];
    rosenbrockRes(x, r, nullptr, nullptr);
    *f = 0.5 * (r[0] * r[0] + r[1] * r[1]);
  };
  pb.derivatives = [](const double* x, double* g, std::vector<check::Entry>*) {
    double r[2], J[3];
    rosenbrockRes(x, r, nullptr, nullptr);
    rosenbrockJac(x, nullptr, J, nullptr);
    // The gradient of 0.5 |r|^2 is the transposed Jacobian times r. At (-1.2, 1) r is (-4.4, 2.2)
    // and J is (24, 10, -1), which gives g = (-107.8, -44).
    g[0] = J[0] * r[0] + J[2] * r[1];
    g[1] = J[1] * r[0];
  };
  return pb;
}

TEST(OlderRoad, LeastSquaresThroughTheResidualRoutines) {
  for (const bool vectorForm : {false, true}) {
    SCOPED_TRACE(vectorForm ? "vector form" : "32-bit form");
    Older o;
    if (vectorForm) {
      ASSERT_EQ(ULM_lsq_set_res_callback_nvec(o.ctx, rosenbrockRes), 0);
      ASSERT_EQ(ULM_lsq_set_jac_callback_nvec(o.ctx, rosenbrockJac), 0);
    } else {
      ASSERT_EQ(ULM_lsq_set_res_callback(o.ctx, rosenbrockRes32), 0);
      ASSERT_EQ(ULM_lsq_set_jac_callback(o.ctx, rosenbrockJac32), 0);
    }
    // Entry k pairs residual rsds[k] with variable vars[k], and the Jacobian routine must fill J
    // in this same order.
    const int vars[3] = {0, 1, 0}, rsds[3] = {0, 0, 1};
    const double x0[2] = {-1.2, 1.0};
    ASSERT_EQ(ULM_lsq_init_problem(o.ctx, 2, nullptr, nullptr, 2, nullptr, 3, vars, rsds, x0, nullptr), 0);
    // Local buffers replace those of the fixture, as this model has two variables and no rows.
    // Starting obj at 1 ensures that a 0 comes from the solve.
    double x[2] = {}, lambda[2] = {}, obj = 1.0;
    ASSERT_EQ(ULM_solve(o.ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0)
        << o.cap.text;
    EXPECT_TRUE(check::answerIsOptimal(rosenbrockProblem(), {obj, {x, x + 2}, {lambda, lambda + 2}, {}}, 0.0, 1e-10));
    EXPECT_TRUE(near(obj, 0.0, 1e-10, 0.0)) << obj;
    // The objective is flat near its minimum: a value of 1e-10 still allows x0 to be off by about
    // 1.4e-5, so the point gets its own limit.
    EXPECT_TRUE(near(x[0], 1.0, 1e-5, 0.0)) << x[0];
    EXPECT_TRUE(near(x[1], 1.0, 1e-5, 0.0)) << x[1];
  }
}

}  // namespace
