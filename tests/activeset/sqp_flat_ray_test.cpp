// SQP on a model that decreases without end along a direction of no
// curvature. The QP step along it is as long as the Hessian's
// regularization lets it be, and the same step came back at every
// iteration: the method must widen it, as it widens a trust region after
// very successful steps, and prove the ray within the iteration limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "differential/dt_model.h"
#include "differential/generators.h"
#include "differential/judge.h"
#include "differential/runner.h"
#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "support/terms_model.h"
#include "ulmora.h"

namespace {

constexpr double kInf = check::kInf;

// min -x1 + x0^2 s.t. x0 + x1 >= -1, x free: along x1 the objective falls
// linearly and the Hessian has no curvature.
terms::Model flatRay() {
  terms::Model md;
  md.n = 2;
  md.xlo = {-kInf, -kInf};
  md.xup = {kInf, kInf};
  md.clo = {-1.0};
  md.cup = {kInf};
  md.objLin = {0.0, -1.0};
  md.objQuad = {{0, 0, 0, 1.0}};
  md.rowLin = {{0, 0, 1.0}, {0, 1, 1.0}};
  return md;
}

struct Case {
  const char* name;
  int hessopt;
  int presolve;
};

TEST(SqpFlatRay, RepeatedRegularizedStepsProveTheRay) {
  const terms::Model md = flatRay();
  // With the exact Hessian the QP has no curvature along x1 but the
  // regularization's; quasi-Newton matrices may keep some of their own.
  for (const Case& c : {Case{"exact Hessian", 1, 0}, Case{"exact Hessian, presolve", 1, 1}}) {
    SCOPED_TRACE(c.name);
    ModelFixture f;
    // Through callbacks: no ray test of the model's terms can prove it.
    md.load(f, true);
    const double x0[] = {0.5, 0.0};
    ASSERT_EQ(UM_set_var_primal_init_values_all(f, x0), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f, "algorithm", 4), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f, "hessopt", c.hessopt), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f, "presolve", c.presolve), 0);
    // Steps of |g|/1e-8 would need about 1e12 iterations to pass objrange.
    ASSERT_EQ(UM_set_int_param_by_name(f, "maxit", 1000), 0);
    EXPECT_EQ(UM_solve(f), UM_RC_UNBOUNDED) << f.out.text;
    const check::Report r = check::checkAnswer(md.problem(), check::readAnswer(f, md.n, md.m(), false));
    EXPECT_LE(r.primal, 1e-6) << r.summary();
    EXPECT_LT(r.f, -1e20);
  }
}

// Twelve variables, fourteen rows with exp terms, through callbacks:
// unbounded along x10 = -x3 = t, where the objective falls by 2 per unit.
// The direction couples variables with curvature elsewhere, and the child
// QP at an ever smaller regularization was solved ever less accurately: the
// repeats broke off after five to nine doublings and started again from
// steps of 1.4e8, to the iteration limit (25 s; 30 s in the multi-algorithm
// mode, past the tester's limit).
const char* const kCoupledRay =
    "kind unbounded\n"
    "var -1.5 1.5 0 -3 -0.25\n"
    "var -inf inf 0 0 -1.25\n"
    "var -3 1 0 2.5 1\n"
    "var -inf inf 0 -1 -1.25\n"
    "var -5 -1.5 0 -2.5 -0.25\n"
    "var 2.5 3.5 0 -1.5 -1.75\n"
    "var -inf inf 0 -1 0.25\n"
    "var -inf 5 0 0.5 -1.25\n"
    "var 1 2 0 1.5 2\n"
    "var -inf inf 0 0 0.25\n"
    "var 0.5 inf 0 -3 2.75\n"
    "var -5 -2.5 0 -2 -2.5\n"
    "objatom sq 1.5 | -1 5:-1 6:2 8:2\n"
    "objatom sq 1.5 | 1 7:2\n"
    "objatom sq 1 | -6.5 3:-3 10:-3\n"
    "objatom sq 1 | -1.5 2:-0.5 5:2 9:-1\n"
    "objatom sq 2 | 8 8:-1 11:3\n"
    "objatom sq 1 | 0.5 6:2\n"
    "objatom sq 1 | -2 2:2 6:1.5\n"
    "objatom sq 0.5 | -1.5 3:1 5:2 8:3 10:1\n"
    "objatom sq 1 | 0 8:2\n"
    "objatom sq 1.5 | 0.5 5:1 6:-1 11:2\n"
    "objatom sq 1.5 | 0.5 5:3 11:1\n"
    "objatom exp 1.5 | 1.25 0:-0.5 2:1 10:-1\n"
    "row -inf 10 0 1 7:4\n"
    "row -inf -1 0 1 0:-2 3:2\n"
    "row -0.5 0 0 1 2:1 7:1\n"
    "row -inf -3.7025574585997436 0 1 1:-3 2:2 3:3\n"
    "rowatom 3 exp 2 | 2 4:1\n"
    "row -inf -4.3512787292998718 0 1 0:4\n"
    "rowatom 4 exp 1 | 4 0:1 3:1\n"
    "row -inf -6.5 0 1 1:0.5 4:4 7:-1\n"
    "rowatom 5 exp 2 | 1.5 4:1\n"
    "row -inf 7.7974425414002564 0 1 7:1\n"
    "rowatom 6 exp 2 | -1.5 7:1 10:-1\n"
    "row 11.25 14.25 0 1 0:-1.5 6:-4 9:3\n"
    "row -inf inf 0 1 6:2 7:1\n"
    "row 5 inf 0 1 0:-4 1:1\n"
    "row -inf 6.0774227426885679 0 1 6:1 8:2\n"
    "rowatom 10 exp 1.5 | 5.5 0:1 2:1\n"
    "row 6 6 0 1 4:-4\n"
    "row -inf 1.4857588823428847 0 1 0:-1.5 8:-2\n"
    "rowatom 12 exp 2 | -2.5 11:-0.5\n"
    "row -inf -2.5 0 1 3:2 10:-1\n"
    "xstar -1.5 -1 -3 -2 -1.5 2.5 -2 2.5 1 1 0.5 -3\n"
    "dir 0 0 0 -1 0 0 0 0 0 0 1 0\n";

TEST(SqpFlatRay, RepeatsAlongACoupledRayKeepDoubling) {
  dt::Model md;
  std::string err;
  ASSERT_TRUE(dt::parse(kCoupledRay, &md, &err)) << err;
  // From the model's data: xstar is feasible and dir a ray of the model.
  ASSERT_EQ(dt::verifyAnswer(md), "");
  for (const char* setting : {"alg=4 presolve=0 start=0 form=cb pattern=sparse hessopt=1 threads=1 goal=min",
                              "alg=5 presolve=0 start=0 form=cb pattern=sparse hessopt=1 threads=1 goal=min"}) {
    SCOPED_TRACE(setting);
    dt::Setting st;
    ASSERT_TRUE(dt::parseSetting(setting, &st, &err)) << err;
    const dt::Outcome o = dt::solveHere(md, st, false);
    EXPECT_EQ(o.rc, UM_RC_UNBOUNDED) << o.exitLine;
    // The point returned is feasible and past objrange (1e20) in the
    // model's own values, to the size of the absolute tolerance the claim
    // "Iterate is feasible" is made to (feastol_abs, 1e-3): near the ray a
    // row with an exp term may be off by a few 1e-4; the rows' rounding far
    // out, which this must not pass, is off by far more.
    const check::Report r = check::checkAnswer(dt::toProblem(md, false), check::Answer{o.obj, o.x, {}, {}});
    EXPECT_LE(r.primal, 1e-3) << r.summary();
    EXPECT_LT(dt::objValue(md, o.x.data()), -1e20);
    EXPECT_EQ(dt::judge(md, st, o).verdict, dt::Verdict::Right);
  }
}

// Six variables, nine rows with exp terms, through callbacks: unbounded
// along -e0, where the objective falls by 2 per unit and every exp term
// underflows, so the Lagrangian's gradient stops changing at all. Under the
// limited-memory Hessian the update dropped those pairs, the model kept its
// curvature along the ray and the child QP, warm-started at the last step,
// stopped there: steps of 2.9e15 to the iteration limit, 34 s.
const char* const kUnchangedGradientRay =
    "kind unbounded\n"
    "var -inf inf 0 2 2.75\n"
    "var 1 3 0 -2 1.25\n"
    "var -0.5 0 0 0 -0.5\n"
    "var -inf -2 0 -0.5 -2\n"
    "var 3 3 0 1 3\n"
    "var -3.5 -1 0 0 -1\n"
    "objatom sq 1.5 | 1.5 1:1 2:3 4:-3\n"
    "objatom sq 1 | 1.5 1:-3\n"
    "objatom sq 1 | -3 5:-1\n"
    "objatom exp 1 | -2 4:1 5:1 0:1\n"
    "row 2 inf 0 1 5:-2\n"
    "row -inf 1.3018191617571635 0 1 3:0.5\n"
    "rowatom 1 exp 1.5 | 1.75 1:-1 2:-0.5\n"
    "row -3.5 inf 0 1 1:-1.5 2:-2\n"
    "row -inf -15 0 1 1:-2 4:-3\n"
    "row -inf -6.0537396797031402 0 1 0:3 5:2\n"
    "rowatom 4 exp 2 | -0.5 2:-1 0:1\n"
    "row 7 inf 0 1 2:-2 3:-4 5:3\n"
    "row -3 inf 0 1 3:-3 4:-2 5:2\n"
    "row 5 5 0 1 3:-2\n"
    "row -inf -0.5 0 1 0:3 1:1.5 3:1\n"
    "xstar -1.5 3 -0.5 -2.5 3 -1\n"
    "dir -1 0 0 0 0 0\n";

TEST(SqpFlatRay, LimitedMemoryModelGivesUpItsCurvatureAlongARay) {
  dt::Model md;
  std::string err;
  ASSERT_TRUE(dt::parse(kUnchangedGradientRay, &md, &err)) << err;
  ASSERT_EQ(dt::verifyAnswer(md), "");
  for (const char* setting : {"alg=4 presolve=1 start=1 form=cb pattern=sparse hessopt=6 threads=1 goal=min",
                              "alg=4 presolve=0 start=0 form=struct hessopt=6 threads=1 goal=min"}) {
    SCOPED_TRACE(setting);
    dt::Setting st;
    ASSERT_TRUE(dt::parseSetting(setting, &st, &err)) << err;
    const dt::Outcome o = dt::solveHere(md, st, false);
    EXPECT_EQ(o.rc, UM_RC_UNBOUNDED) << o.exitLine;
    // Within rounding of the rows' terms far out, as above.
    const check::Report r = check::checkAnswer(dt::toProblem(md, false), check::Answer{o.obj, o.x, {}, {}});
    EXPECT_LE(r.primal, 1e-3) << r.summary();
    EXPECT_LT(dt::objValue(md, o.x.data()), -1e20);
    EXPECT_EQ(dt::judge(md, st, o).verdict, dt::Verdict::Right);
  }
}

// A model given through one callback block with a dense Jacobian: values
// and first derivatives only, for the limited-memory Hessian.
struct CallbackModel {
  check::Problem pb;
  void (*derivatives)(const double* x, double* g, double* jac) = nullptr;

  static int callback(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void* user) {
    const CallbackModel& md = *static_cast<const CallbackModel*>(user);
    const int n = md.pb.n, m = md.pb.m;
    std::vector<double> c(static_cast<size_t>(m) + 1), g(static_cast<size_t>(n)), jac(static_cast<size_t>(n) * m + 1);
    double f = 0.0;
    md.pb.values(rq->x, &f, c.data());
    md.derivatives(rq->x, g.data(), jac.data());
    if (rs->obj != nullptr) *rs->obj = f;
    if (rs->c != nullptr) std::copy(c.begin(), c.begin() + m, rs->c);
    if (rs->objGrad != nullptr) std::copy(g.begin(), g.end(), rs->objGrad);
    if (rs->jac != nullptr) std::copy(jac.begin(), jac.begin() + static_cast<size_t>(n) * m, rs->jac);
    return 0;
  }

  // Loads the model and the settings of a limited-memory SQP run.
  void load(ModelFixture& f) const {
    ASSERT_EQ(UM_add_vars(f, pb.n, nullptr), 0);
    ASSERT_EQ(UM_add_cons(f, pb.m, nullptr), 0);
    for (int j = 0; j < pb.n; ++j) {
      if (pb.xlo[j] > -kInf) {
        ASSERT_EQ(UM_set_var_lobnd(f, j, pb.xlo[j]), 0);
      }
      if (pb.xup[j] < kInf) {
        ASSERT_EQ(UM_set_var_upbnd(f, j, pb.xup[j]), 0);
      }
    }
    for (int i = 0; i < pb.m; ++i) {
      if (pb.clo[i] > -kInf) {
        ASSERT_EQ(UM_set_con_lobnd(f, i, pb.clo[i]), 0);
      }
      if (pb.cup[i] < kInf) {
        ASSERT_EQ(UM_set_con_upbnd(f, i, pb.cup[i]), 0);
      }
    }
    UMCB* cb = nullptr;
    ASSERT_EQ(UM_add_eval_callback_all(f, &CallbackModel::callback, &cb), 0);
    ASSERT_EQ(UM_set_cb_grad(f, cb, -1, nullptr, -2, nullptr, nullptr, &CallbackModel::callback), 0);
    ASSERT_EQ(UM_set_cb_user_params(f, cb, const_cast<CallbackModel*>(this)), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f, "algorithm", 4), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f, "hessopt", 6), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f, "presolve", 1), 0);
    // The fault ran 10,000 iterations in 15 to 35 s; a time limit ends it
    // with its own code.
    ASSERT_EQ(UM_set_double_param_by_name(f, "maxtime_real", 10.0), 0);
  }
};

// max -(0.5 x0 + 1.5 x1 - x2 + 1.5 x3 + 0.5 exp(x2 + x3 - 2)) s.t.
// (x0 - 2)^2 + (x2 - 1.5)^2 <= 3, 3 x0 + 3 x2 >= 19, -x0 + 1.5 (2 - 3 x3)^2 <= 4.5,
// x2 >= -0.5: the ball and the half-space miss each other, and x1, in no
// row, lets the objective improve without end.
namespace infeasibleray {
void values(const double* x, double* f, double* c) {
  *f = -(0.5 * x[0] + 1.5 * x[1] - x[2] + 1.5 * x[3] + 0.5 * std::exp(x[2] + x[3] - 2));
  c[0] = (x[0] - 2) * (x[0] - 2) + (x[2] - 1.5) * (x[2] - 1.5);
  c[1] = 3 * x[0] + 3 * x[2];
  c[2] = -x[0] + 1.5 * (2 - 3 * x[3]) * (2 - 3 * x[3]);
}
void derivatives(const double* x, double* g, double* jac) {
  const double eo = 0.5 * std::exp(x[2] + x[3] - 2);
  g[0] = -0.5;
  g[1] = -1.5;
  g[2] = 1 - eo;
  g[3] = -1.5 - eo;
  std::fill(jac, jac + 12, 0.0);
  jac[0] = 2 * (x[0] - 2), jac[2] = 2 * (x[2] - 1.5);
  jac[4] = 3, jac[6] = 3;
  jac[8] = -1, jac[11] = -9 * (2 - 3 * x[3]);
}
CallbackModel model() {
  CallbackModel md;
  md.pb.n = 4;
  md.pb.m = 3;
  md.pb.xlo = {-kInf, -kInf, -0.5, -kInf};
  md.pb.xup = {kInf, kInf, kInf, kInf};
  md.pb.clo = {-kInf, 19.0, -kInf};
  md.pb.cup = {3.0, kInf, 4.5};
  md.pb.values = values;
  md.derivatives = derivatives;
  return md;
}
}  // namespace infeasibleray

TEST(SqpFlatRay, RefusedQpStepsDoNotRepeatToTheIterationLimit) {
  // Near the least infeasible point the child QP was unbounded or
  // unsolved at every iteration, each time after a whole nested solve, and
  // an LP step went on along x1: 10,000 of them.
  const CallbackModel md = infeasibleray::model();
  ModelFixture f;
  md.load(f);
  ASSERT_EQ(UM_set_obj_goal(f, 1), 0);
  // It ends infeasible, by a proof where the kernel's rounding lets the
  // run converge to the least infeasible point, else by its limit. A
  // sanitizer build on a loaded machine may reach the time limit first;
  // the fault is told by the iteration count, not by the clock.
  const int rc = UM_solve(f);
  int iters = 0;
  ASSERT_EQ(UM_get_number_iters(f, &iters), 0);
  const bool timedOutEarly = rc == UM_RC_TIME_LIMIT_INFEAS && iters < 1000;
  EXPECT_TRUE(rc == UM_RC_ITER_LIMIT_INFEAS || (rc <= -200 && rc >= -205) || timedOutEarly)
      << rc << " after " << iters << " iterations\n"
      << f.out.text;
  // The model has no feasible point: the one returned misses the ball by
  // about the least infeasibility, 1.
  const check::Report r = check::checkAnswer(md.pb, check::readAnswer(f, md.pb.n, md.pb.m, false));
  EXPECT_GT(r.primal, 0.1) << r.summary();
}

}  // namespace
