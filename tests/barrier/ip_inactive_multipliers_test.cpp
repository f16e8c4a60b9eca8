// The interior point with CG steps stopped with multipliers on items that do
// not lie at their bounds: its least-squares estimate laid the part of the
// gradient the point had not zeroed on a bound 2 away (a 1e-6 multiplier), or
// kept a bound's full multiplier while the point stood 4e-6 inside it. The
// answer must pass the complementarity check from the model data.
#include <gtest/gtest.h>

#include <vector>

#include "support/solution_check.h"
#include "ulmora.h"

namespace {

// min 30 x0 + 0.5 x1 + (x0 + 4)^4 + 0.5 (2 - 3 x0)^2 s.t. x0 >= -3 (a row),
// x1 = 1.5: f* = -27.75 at x0 = -3, the row active with multiplier -1.
double quarticObjective(const double* x) {
  const double a = x[0] + 4.0, b = 2.0 - 3.0 * x[0];
  return 30.0 * x[0] + 0.5 * x[1] + a * a * a * a + 0.5 * b * b;
}

double quarticGradient(const double* x) {
  const double a = x[0] + 4.0;
  return 30.0 + 4.0 * a * a * a - 3.0 * (2.0 - 3.0 * x[0]);
}

int quarticRoutine(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void*) {
  const double* x = rq->x;
  switch (rq->type) {
    case EVALFC:
      *rs->obj = quarticObjective(x);
      rs->c[0] = x[0];
      return 0;
    case EVALGA:
      rs->objGrad[0] = quarticGradient(x);
      rs->objGrad[1] = 0.5;
      rs->jac[0] = 1.0;
      return 0;
    default:
      return -1;
  }
}

check::Problem quarticProblem() {
  check::Problem pb;
  pb.n = 2;
  pb.m = 1;
  pb.xlo = {-check::kInf, 1.5};
  pb.xup = {check::kInf, 1.5};
  pb.clo = {-3.0};
  pb.cup = {check::kInf};
  pb.values = [](const double* x, double* f, double* c) {
    *f = quarticObjective(x);
    c[0] = x[0];
  };
  pb.derivatives = [](const double* x, double* g, std::vector<check::Entry>* jac) {
    g[0] = quarticGradient(x);
    g[1] = 0.5;
    *jac = {{0, 0, 1.0}};
  };
  return pb;
}

// max 108 x0 + 36 x1 - 1.5 (3 x0 + x1)^2 - 1.5 s.t. -x0 + 4 x1 = -4,
// x0 <= 6.5, x1 >= -2, x2 in [-4.5, 0.5], x3 in [4, 8] (x2, x3 in no term):
// f* = 214.5 at x0 = 4, x1 = 0, no bound active.
void buildQp(UM_context* ctx) {
  ASSERT_EQ(UM_add_vars(ctx, 4, nullptr), 0);
  const double lo[4] = {-UM_INFBOUND, -2.0, -4.5, 4.0}, up[4] = {6.5, UM_INFBOUND, 0.5, 8.0};
  ASSERT_EQ(UM_set_var_lobnds_all(ctx, lo), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(ctx, up), 0);
  ASSERT_EQ(UM_add_cons(ctx, 1, nullptr), 0);
  ASSERT_EQ(UM_set_con_eqbnd(ctx, 0, -4.0), 0);
  ASSERT_EQ(UM_set_obj_goal(ctx, 1), 0);
  ASSERT_EQ(UM_add_obj_constant(ctx, -1.5), 0);
  ASSERT_EQ(UM_add_obj_linear_term(ctx, 0, 108.0), 0);
  ASSERT_EQ(UM_add_obj_linear_term(ctx, 1, 36.0), 0);
  ASSERT_EQ(UM_add_obj_quadratic_term(ctx, 0, 0, -13.5), 0);
  ASSERT_EQ(UM_add_obj_quadratic_term(ctx, 0, 1, -9.0), 0);
  ASSERT_EQ(UM_add_obj_quadratic_term(ctx, 1, 1, -1.5), 0);
  ASSERT_EQ(UM_add_con_linear_term(ctx, 0, 0, -1.0), 0);
  ASSERT_EQ(UM_add_con_linear_term(ctx, 0, 1, 4.0), 0);
}

check::Problem qpProblem() {
  const double inf = check::kInf;
  return check::fromTerms(4, {-inf, -2.0, -4.5, 4.0}, {6.5, inf, 0.5, 8.0}, {-4.0}, {-4.0}, -1.5,
                          {108.0, 36.0, 0.0, 0.0}, {{0, 0, 0, -13.5}, {0, 0, 1, -9.0}, {0, 1, 1, -1.5}},
                          {{0, 0, -1.0}, {0, 1, 4.0}}, {}, true);
}

struct Case {
  const char* name;
  bool qp;  // the QP by structure, else the quartic by callbacks
  int presolve;
  int hessopt;
  int threads;
};

TEST(IpInactiveMultipliers, NoMultiplierOnAnItemAwayFromItsBound) {
  const Case cases[] = {
      {"QP, far bounds, presolve, 4 threads", true, 1, 1, 4},
      {"QP, far bounds, presolve", true, 1, 1, 1},
      {"quartic, bound row, quasi-Newton", false, 0, 6, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UM_context* ctx = nullptr;
    ASSERT_EQ(UM_new(&ctx), 0);
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "outlev", 0), 0);
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "algorithm", 2), 0);
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "presolve", c.presolve), 0);
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "hessopt", c.hessopt), 0);
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "numthreads", c.threads), 0);
    int n = 4, m = 1;
    if (c.qp) {
      buildQp(ctx);
    } else {
      n = 2;
      ASSERT_EQ(UM_add_vars(ctx, 2, nullptr), 0);
      const double lo[2] = {-UM_INFBOUND, 1.5}, up[2] = {UM_INFBOUND, 1.5}, x0[2] = {1.25, 1.5};
      ASSERT_EQ(UM_set_var_lobnds_all(ctx, lo), 0);
      ASSERT_EQ(UM_set_var_upbnds_all(ctx, up), 0);
      ASSERT_EQ(UM_set_var_primal_init_values_all(ctx, x0), 0);
      ASSERT_EQ(UM_add_cons(ctx, 1, nullptr), 0);
      ASSERT_EQ(UM_set_con_lobnd(ctx, 0, -3.0), 0);
      UMCB* cb = nullptr;
      const int cons[1] = {0};
      ASSERT_EQ(UM_add_eval_callback(ctx, 1, 1, cons, quarticRoutine, &cb), 0);
      const int jacCons[1] = {0}, jacVars[1] = {0};
      ASSERT_EQ(UM_set_cb_grad(ctx, cb, -1, nullptr, 1, jacCons, jacVars, quarticRoutine), 0);
    }
    ASSERT_EQ(UM_solve(ctx), 0);
    const double fstar = c.qp ? 214.5 : -27.75;
    EXPECT_TRUE(
        check::answerIsOptimal(c.qp ? qpProblem() : quarticProblem(), check::readAnswer(ctx, n, m), fstar, 1e-6));
    UM_free(&ctx);
  }
}

}  // namespace
