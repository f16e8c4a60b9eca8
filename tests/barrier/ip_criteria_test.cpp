// Whole interior-point solves through UM_solve: Hessian modes and barrier
// options on HS71, bound honouring, LP / infeasible / unbounded outcomes and
// the limit codes. Each optimum is checked against its known answer and the
// KKT conditions of the returned point and multipliers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/option_values.h"
#include "models/model_table.h"
#include "models/test_model.h"
#include "support/model_fixture.h"
#include "support/tolerance.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace {

using models::kInf;
using models::findModel;
using models::Model;

constexpr double kOptTol = 1e-8;
constexpr double kFeasTol = 1e-8;

struct Result {
  int rc = 0;
  int iters = 0;
  int fcEvals = 0;
  double obj = 0.0;
  std::vector<double> x, lambda;
  check::Answer ans;  // the same with the row values, for the check
};

using Build = std::function<int(UM_context*)>;
using IntOpts = std::vector<std::pair<const char*, int>>;

// Builds a model, applies the suite's options, then intOpts and setup, and
// solves.
Result solve(const Model& md, const Build& build, const IntOpts& intOpts,
             const std::function<void(UM_context*)>& setup = nullptr) {
  Result out;
  UM_context* ctx = nullptr;
  EXPECT_EQ(UM_new(&ctx), 0);
  EXPECT_EQ(build(ctx), 0);
  EXPECT_EQ(UM_set_int_param_by_name(ctx, "outlev", 0), 0);
  EXPECT_EQ(UM_set_int_param_by_name(ctx, "algorithm", 1), 0);
  EXPECT_EQ(UM_set_double_param_by_name(ctx, "opttol", kOptTol), 0);
  EXPECT_EQ(UM_set_double_param_by_name(ctx, "feastol", kFeasTol), 0);
  for (const auto& o : intOpts) EXPECT_EQ(UM_set_int_param_by_name(ctx, o.first, o.second), 0) << o.first;
  if (setup) setup(ctx);
  out.rc = UM_solve(ctx);
  out.x.assign(md.n, 0.0);
  out.lambda.assign(md.n + md.m(), 0.0);
  int status = 0;
  EXPECT_EQ(UM_get_solution(ctx, &status, &out.obj, out.x.data(), out.lambda.data()), 0);
  EXPECT_EQ(status, out.rc);
  out.ans = check::readAnswer(ctx, md.n, md.m());
  EXPECT_EQ(UM_get_number_iters(ctx, &out.iters), 0);
  EXPECT_EQ(UM_get_number_FC_evals(ctx, &out.fcEvals), 0);
  EXPECT_EQ(UM_free(&ctx), 0);
  return out;
}

Result solve(const Model& md, const IntOpts& intOpts, const std::function<void(UM_context*)>& setup = nullptr) {
  models::CallbackData data;
  return solve(
      md, [&](UM_context* ctx) { return models::buildModel(ctx, md, false, &data); }, intOpts, setup);
}

// A model whose objective and constraints all come from one callback block
// (fn, with user data), with dense patterns; the Hessian routine only when
// withHess.
int buildCallbackOnly(UM_context* ctx, const Model& md, UM_eval_callback fn, void* user, bool withHess) {
  int rc = 0;
  rc |= UM_add_vars(ctx, md.n, nullptr);
  for (int j = 0; j < md.n; ++j) {
    if (md.xlo[j] > -kInf) rc |= UM_set_var_lobnd(ctx, j, md.xlo[j]);
    if (md.xup[j] < kInf) rc |= UM_set_var_upbnd(ctx, j, md.xup[j]);
  }
  rc |= UM_set_var_primal_init_values_all(ctx, md.x0.data());
  if (md.m() > 0) rc |= UM_add_cons(ctx, md.m(), nullptr);
  for (int i = 0; i < md.m(); ++i) {
    if (md.clo[i] == md.cup[i]) {
      rc |= UM_set_con_eqbnd(ctx, i, md.clo[i]);
      continue;
    }
    if (md.clo[i] > -kInf) rc |= UM_set_con_lobnd(ctx, i, md.clo[i]);
    if (md.cup[i] < kInf) rc |= UM_set_con_upbnd(ctx, i, md.cup[i]);
  }
  UMCB* cb = nullptr;
  rc |= UM_add_eval_callback(ctx, 1, md.m(), md.m() > 0 ? md.cbCons.data() : nullptr, fn, &cb);
  std::vector<int> rows, vars, h1, h2;
  for (int r : md.cbCons)
    for (int j = 0; j < md.n; ++j) {
      rows.push_back(r);
      vars.push_back(j);
    }
  rc |= UM_set_cb_grad(ctx, cb, -1, nullptr, static_cast<int64_t>(rows.size()), rows.empty() ? nullptr : rows.data(),
                       vars.empty() ? nullptr : vars.data(), fn);
  if (withHess) {
    for (int i = 0; i < md.n; ++i)
      for (int j = i; j < md.n; ++j) {
        h1.push_back(i);
        h2.push_back(j);
      }
    rc |= UM_set_cb_hess(ctx, cb, static_cast<int64_t>(h1.size()), h1.data(), h2.data(), fn);
  }
  rc |= UM_set_cb_user_params(ctx, cb, user);
  return rc;
}

// Return code 0, the known optimum and minimiser, and the answer by the
// independent check at the solver's own tolerances: they are relative to the
// gradient and bound scales, complementarity on the distance itself.
void expectOptimal(const Model& md, const Result& r) {
  ASSERT_EQ(r.rc, 0);
  EXPECT_TRUE(near(r.obj, md.fstar, 1e-6, 1e-6)) << "objective " << r.obj << ", known " << md.fstar;
  for (int j = 0; j < md.n; ++j) EXPECT_TRUE(near(r.x[j], md.xstar[j], 1e-4, 1e-4)) << "x" << j << " " << r.x[j];
  check::Tolerances tol;
  tol.feas = kFeasTol;
  tol.dual = kOptTol;
  tol.comp = kOptTol;
  tol.compAbsoluteDistance = true;
  EXPECT_TRUE(check::answerIsOptimal(check::fromModel(md), r.ans, md.fstar, 1e-6, tol));
}

// Exact, BFGS and L-BFGS are covered by BarrierMainSolve.
TEST(IpCriteria, HS71WithSr1AndWithoutAHessianCallback) {
  const Model hs71 = findModel("HS71");
  {
    SCOPED_TRACE("hessopt sr1");
    expectOptimal(hs71, solve(hs71, {{"hessopt", 3}}));
  }
  {
    SCOPED_TRACE("no Hessian callback, hessopt auto");
    models::CallbackData data{&hs71, 1.0};
    const Build build = [&](UM_context* ctx) {
      return buildCallbackOnly(ctx, hs71, models::modelCallback, &data, false);
    };
    expectOptimal(hs71, solve(hs71, build, {}));
  }
}

// Quasi-Newton modes away from their usual steps: the dense updates inside
// CG steps, the limited-memory matrix in the null-space step of dense QR.
TEST(IpCriteria, QuasiNewtonWithOtherStepsReachesTheHS71Optimum) {
  struct Case {
    const char* name;
    IntOpts opts;
  };
  const std::vector<Case> cases = {{"cg, bfgs", {{"algorithm", 2}, {"hessopt", 2}}},
                                   {"cg, sr1", {{"algorithm", 2}, {"hessopt", 3}}},
                                   {"dense qr, lbfgs", {{"linsolver", 3}, {"hessopt", 6}}}};
  const Model hs71 = findModel("HS71");
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    expectOptimal(hs71, solve(hs71, cs.opts));
  }
}

// Finite-difference products of a least-squares model need the residuals of
// the perturbed point as well as its Jacobian.
TEST(IpCriteria, FiniteDifferenceProductsSolveLeastSquaresModels) {
  for (const char* name : {"LSQRosenbrock", "LSQLine"}) {
    SCOPED_TRACE(name);
    const Model md = findModel(name);
    expectOptimal(md, solve(md, {{"hessopt", 4}}));
  }
}

TEST(IpCriteria, EveryBarrierOptionValueReachesTheHS71Optimum) {
  struct Case {
    const char* option;
    int value;
  };
  std::vector<Case> cases;
  for (int v = 1; v <= 7; ++v) cases.push_back({"bar_murule", v});
  for (int v = 1; v <= 3; ++v) cases.push_back({"bar_initpt", v});
  for (int v = 1; v <= 3; ++v) cases.push_back({"linesearch", v});
  cases.push_back({"linesearch_maxtrials", 1});
  for (int v = 1; v <= 2; ++v) cases.push_back({"bar_penaltyrule", v});
  for (int v = 0; v <= 1; ++v) cases.push_back({"bar_watchdog", v});
  const Model hs71 = findModel("HS71");
  for (const Case& cs : cases) {
    SCOPED_TRACE(std::string(cs.option) + " " + std::to_string(cs.value));
    expectOptimal(hs71, solve(hs71, {{cs.option, cs.value}}));
  }
}

// ---- bound honouring ---------------------------------------------------------

// min x1 - 0.01 log(x1) + (x2 - 1)^2, x1 >= 0: x* = (0.01, 1). A full Newton
// step from x1 = 10 lands far below zero.
template <class T>
void logFn(const T* x, T* f, T*) {
  using std::log;
  *f = x[0] - 0.01 * log(x[0]) + models::sq(x[1] - 1.0);
}

struct LogProbe {
  models::CallbackData data;
  double minX1 = 1e300;
};

int logCallback(UM_context* ctx, UMCB* cb, const UMCBrequest* rq, UMCBresult* rs, void* user) {
  auto* p = static_cast<LogProbe*>(user);
  p->minX1 = std::min(p->minX1, rq->x[0]);
  if (rq->x[0] <= 0.0) return UM_RC_EVAL_ERR;
  return models::modelCallback(ctx, cb, rq, rs, &p->data);
}

void expectLogDomainKept(double x1Start) {
  Model md("LogBarrier", "hand-solved: 1 - 0.01 / x1 = 0", 0.01 - 0.01 * std::log(0.01), 2);
  md.xlo[0] = 0.0;
  md.x0 = {x1Start, 5.0};
  md.xstar = {0.01, 1.0};
  models::setCallback(md, true, {}, UM_MODEL_EVAL(logFn));
  LogProbe probe;
  probe.data.model = &md;
  const Build build = [&](UM_context* ctx) { return buildCallbackOnly(ctx, md, logCallback, &probe, true); };
  const Result r = solve(md, build, {{"honorbnds", 1}});
  EXPECT_GT(probe.minX1, 0.0) << "an evaluation saw x1 = " << probe.minX1;
  expectOptimal(md, r);
}

TEST(IpCriteria, HonouredBoundsKeepEvaluationsInsideTheLogDomain) {
  // Inside, barely inside, on the bound and outside it.
  for (double x1 : {10.0, 1e-12, 0.0, -5.0}) {
    SCOPED_TRACE("x1 starts at " + std::to_string(x1));
    expectLogDomainKept(x1);
  }
}

// ---- other problem classes ---------------------------------------------------

// Rosenbrock, and the convex QPs of the model table, are covered by
// BarrierMainSolve and ModelSuite.
TEST(IpCriteria, SmallLpsReachTheirKnownOptima) {
  for (const char* name : {"LPWyndor", "LPTransport", "LPRange"}) {
    SCOPED_TRACE(name);
    const Model lp = findModel(name);
    expectOptimal(lp, solve(lp, {}));
  }
}

// Option pairs that once ended short of the optimum: penalised constraints on
// an LP, and the feasible modes with the MUMPS-backed kit scaling its own
// matrices.
TEST(IpCriteria, PenalisedConstraintsAndFeasibleModesReachTheOptimum) {
  struct Case {
    const char* name;
    const char* model;
    IntOpts opts;
  };
  const std::vector<Case> cases = {
      {"penalise all rows", "LPTransport", {{"bar_penaltycons", opt::bar_penaltycons::All}}},
      {"penalise the equalities", "LPTransport", {{"bar_penaltycons", opt::bar_penaltycons::Equalities}}},
      {"get feasible, kit scaling",
       "HS71",
       {{"bar_feasible", opt::bar_feasible::Get},
        {"linsolver", opt::linsolver::Mklpardiso},
        {"linsolver_scaling", opt::linsolver_scaling::Always}}},
      {"get and stay feasible, kit scaling",
       "HS71",
       {{"bar_feasible", opt::bar_feasible::GetStay},
        {"linsolver", opt::linsolver::Mklpardiso},
        {"linsolver_scaling", opt::linsolver_scaling::Always}}},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    const Model md = findModel(cs.model);
    expectOptimal(md, solve(md, cs.opts));
  }
}

// Feasible modes with quasi-Newton Hessians. Near the optimum of HS71 the
// product constraint is almost active and curved, so full direct steps leave
// it; only the second-order correction of such a refused trial brings the
// step back inside. These runs once crept along the constraint boundary until
// the iteration or time limit (HS34 under L-BFGS too).
TEST(IpCriteria, FeasibleModesWithQuasiNewtonHessiansReachTheOptimum) {
  for (const char* name : {"HS71", "HS34"})
    for (int feasible : {opt::bar_feasible::Stay, opt::bar_feasible::Unnamed4})
      for (int hessopt : {opt::hessopt::Bfgs, opt::hessopt::Lbfgs}) {
        SCOPED_TRACE(std::string(name) + ", bar_feasible " + std::to_string(feasible) + ", hessopt " +
                     std::to_string(hessopt));
        const Model md = findModel(name);
        const Result r = solve(md, {{"bar_feasible", feasible}, {"hessopt", hessopt}, {"maxit", 300}});
        expectOptimal(md, r);
        // The iterates stay feasible: the returned point keeps every
        // inequality without the tolerance the optimality check allows.
        double f = 0.0;
        std::vector<double> c;
        models::evalModel(md, r.x.data(), &f, c);
        for (int i = 0; i < md.m(); ++i) {
          if (md.clo[i] == md.cup[i]) continue;
          EXPECT_GE(c[i], md.clo[i] - 1e-12 * std::max(1.0, std::fabs(md.clo[i]))) << "constraint " << i;
          EXPECT_LE(c[i], md.cup[i] + 1e-12 * std::max(1.0, std::fabs(md.cup[i]))) << "constraint " << i;
        }
      }
}

// The ray (1, 1) keeps x - y <= 1 and x, y >= 0 and lowers -x - y without end.
Model unboundedLp() {
  Model md("UnboundedLp", "no finite minimum along (1, 1)", 0.0, 2);
  md.addCon(-kInf, 1.0);
  md.conLin = {{0, 0, 1.0}, {0, 1, -1.0}};
  md.objLin = {{0, 0, -1.0}, {0, 1, -1.0}};
  md.xlo.assign(2, 0.0);
  return md;
}

// Convex QP: along x = y the quadratic term is 0 and -x falls.
Model unboundedQp() {
  Model md("UnboundedQp", "no finite minimum along (1, 1)", 0.0, 2);
  md.addCon(-kInf, 1.0);
  md.conLin = {{0, 0, 1.0}, {0, 1, -1.0}};
  md.objLin = {{0, 0, -1.0}};
  md.objQuad = {{0, 0, 0, 1.0}, {0, 0, 1, -2.0}, {0, 1, 1, 1.0}};
  md.xlo[0] = 0.0;
  return md;
}

TEST(IpCriteria, InfeasibleAndUnboundedModelsEndWithTheirCodes) {
  {
    SCOPED_TRACE("x^2 + y^2 <= -1");
    Model md("Infeasible", "no point satisfies the row", 0.0, 2);
    md.addCon(-kInf, -1.0);
    md.conQuad = {{0, 0, 0, 1.0}, {0, 1, 1, 1.0}};
    md.objLin = {{0, 0, 1.0}, {0, 1, 1.0}};
    md.x0 = {1.0, 2.0};
    const Result r = solve(md, {{"maxit", 500}});
    EXPECT_TRUE(r.rc <= UM_RC_INFEASIBLE && r.rc > UM_RC_UNBOUNDED) << r.rc;
  }
  {
    SCOPED_TRACE("min -x, x >= 0");
    Model md("Unbounded", "no finite minimum", 0.0, 1);
    md.xlo[0] = 0.0;
    md.objLin = {{0, 0, -1.0}};
    const Result r = solve(md, {{"maxit", 500}});
    EXPECT_EQ(r.rc, UM_RC_UNBOUNDED);
  }
  {
    SCOPED_TRACE("LP min -x - y, x - y <= 1, x, y >= 0");
    const Result r = solve(unboundedLp(), {{"maxit", 500}});
    // The ray's curvature z/s falls far below the constraint entries and
    // stays a pivot: the steps grow until the objective passes -objrange.
    EXPECT_EQ(r.rc, UM_RC_UNBOUNDED);
  }
  {
    SCOPED_TRACE("the same LP with Interior/CG");
    const Result r = solve(unboundedLp(), {{"maxit", 500}, {"algorithm", 2}});
    // The trust-region steps grow sevenfold per iteration until the
    // objective passes -objrange.
    EXPECT_EQ(r.rc, UM_RC_UNBOUNDED);
  }
}

// Unbounded QPs and LPs whose iterates outgrow double precision before the
// objective passes -objrange: the interior point's steps vanish near
// x = y = 7.6e9 (direct) or the row rounds past its bound near 1e16 (CG), the
// SQP steps reach the iteration limit and the active set once stopped there
// as optimal. A direction with Q d = 0 along which the rows and bounds allow
// any step and the objective falls proves the model unbounded when it is
// feasible: every algorithm ends with -301, minimising and maximising.
TEST(IpCriteria, UnboundedRaysEndAsUnboundedOrInfeasible) {
  // Nonconvex: along (1, 1, 0) the term x z is 0 whatever z, and -x falls.
  Model nonconvex("UnboundedNonconvexQp", "no finite minimum along (1, 1, 0)", 0.0, 3);
  nonconvex.addCon(-kInf, 1.0);
  nonconvex.addCon(-1.0, 1.0);
  nonconvex.conLin = {{0, 0, 1.0}, {0, 1, -1.0}, {1, 2, 1.0}};
  nonconvex.objLin = {{0, 0, -1.0}};
  nonconvex.objQuad = {{0, 0, 0, 1.0}, {0, 0, 1, -2.0}, {0, 1, 1, 1.0}, {0, 1, 2, 1.0}, {0, 0, 2, -1.0}};
  nonconvex.xlo = {0.0, -kInf, -1.0};
  nonconvex.xup = {kInf, kInf, 1.0};
  for (const Model& md : {unboundedQp(), nonconvex})
    for (int algorithm : {1, 2, 3, 4})
      for (bool maximise : {false, true}) {
        SCOPED_TRACE(md.name + ", algorithm " + std::to_string(algorithm) + (maximise ? ", maximising -f" : ""));
        models::CallbackData data;
        const Result r = solve(
            md, [&](UM_context* ctx) { return models::buildModel(ctx, md, maximise, &data); },
            {{"maxit", 500}, {"algorithm", algorithm}});
        EXPECT_EQ(r.rc, UM_RC_UNBOUNDED_OR_INFEAS);
      }
}

// The certificate never overrides an answer it cannot disprove: a convex QP
// whose minimiser lies far out (x = y = 1e9), an LP whose optimal face runs
// to infinity at no gain, and a bounded LP stopped by the iteration limit.
TEST(IpCriteria, BoundedModelsKeepTheirCodesBesideTheUnboundednessCertificate) {
  Model far("FarQp", "minimum at x = y = 1e9", -1e18, 2);
  far.objQuad = {{0, 0, 0, 1.0}, {0, 0, 1, -2.0}, {0, 1, 1, 2.0}};  // (x - y)^2 + y^2
  far.objLin = {{0, 1, -2e9}};                                      // - 2e9 y
  far.addCon(-kInf, 0.0);
  far.conLin = {{0, 0, 1.0}, {0, 1, -1.0}};  // x - y <= 0
  far.xstar = {1e9, 1e9};
  Model face("FlatRayLp", "minimum -1 on the whole ray x >= 1, y = 0", -1.0, 2);
  face.addCon(1.0, kInf);
  face.conLin = {{0, 0, 1.0}};
  face.objLin = {{0, 1, 1.0}};
  face.objConst = -1.0;
  face.xlo = {0.0, 0.0};
  for (int algorithm : {1, 3}) {
    SCOPED_TRACE("algorithm " + std::to_string(algorithm));
    const Result rf = solve(far, {{"algorithm", algorithm}});
    EXPECT_EQ(rf.rc, 0);
    EXPECT_TRUE(near(rf.obj, -1e18, 0.0, 1e-6)) << rf.obj;
    const Result rl = solve(face, {{"algorithm", algorithm}});
    EXPECT_EQ(rl.rc, 0);
    EXPECT_TRUE(near(rl.obj, -1.0, 1e-7, 1e-7)) << rl.obj;
  }
  const Result r = solve(findModel("LPTransport"), {{"maxit", 1}});
  EXPECT_TRUE(r.rc == UM_RC_ITER_LIMIT_FEAS || r.rc == UM_RC_ITER_LIMIT_INFEAS) << r.rc;
}

// The unboundedness rule itself, end to end: once the objective of a feasible
// iterate passes -objrange (+objrange when maximising, in the user's form),
// the constrained models above end with -300 at that point.
TEST(IpCriteria, ObjectiveBeyondObjrangeAtAFeasiblePointEndsAsUnbounded) {
  constexpr double kRange = 1e6;
  for (const Model& md : {unboundedLp(), unboundedQp()})
    for (bool maximise : {false, true}) {
      SCOPED_TRACE(md.name + (maximise ? " maximising -f" : " minimising f"));
      models::CallbackData data;
      const Result r = solve(
          md, [&](UM_context* ctx) { return models::buildModel(ctx, md, maximise, &data); }, {},
          [&](UM_context* ctx) { EXPECT_EQ(UM_set_double_param_by_name(ctx, "objrange", kRange), 0); });
      ASSERT_EQ(r.rc, UM_RC_UNBOUNDED);
      double f = 0.0;
      std::vector<double> c;
      models::evalModel(md, r.x.data(), &f, c);
      EXPECT_LT(f, -kRange);
      // Relative: x'Qx sums terms of 7e15 at this point, and rounds to about 1.
      EXPECT_TRUE(near(r.obj, maximise ? -f : f, 0.0, 1e-8)) << r.obj << " vs " << f;
      EXPECT_LE(c[0], 1.0 + kFeasTol);
      for (int j = 0; j < md.n; ++j) {
        if (md.xlo[j] > -kInf) {
          EXPECT_GE(r.x[j], md.xlo[j]) << "variable " << j;
        }
      }
    }
}

// ---- limits --------------------------------------------------------------------

// The iteration limit is covered by BarrierMainSolve.
TEST(IpCriteria, LimitsEndTheSolveWithTheirCodes) {
  const Model hs71 = findModel("HS71");
  {
    SCOPED_TRACE("maxfevals 3");
    const Result r = solve(hs71, {{"maxfevals", 3}});
    EXPECT_TRUE(r.rc == UM_RC_FEVAL_LIMIT_FEAS || r.rc == UM_RC_FEVAL_LIMIT_INFEAS) << r.rc;
    EXPECT_LE(r.fcEvals, 3);
  }
  {
    SCOPED_TRACE("maxtime_real 1e-9");
    const Result r = solve(hs71, {}, [](UM_context* ctx) {
      EXPECT_EQ(UM_set_double_param_by_name(ctx, "maxtime_real", 1e-9), 0);
    });
    EXPECT_TRUE(r.rc == UM_RC_TIME_LIMIT_FEAS || r.rc == UM_RC_TIME_LIMIT_INFEAS) << r.rc;
  }
}

// fstopval stops the solve at the first feasible iterate at or below it.
TEST(IpCriteria, FstopvalAboveTheOptimumEndsEarlyWithSuccess) {
  struct Case {
    const char* model;
    double fstopval;
    double feastol;
    bool atStart;  // the start point already meets fstopval
  };
  const Case cases[] = {
      {"Rosenbrock", 0.5, kFeasTol, false}, {"Rosenbrock", 30.0, kFeasTol, true}, {"HS71", 17.5, 1e-3, false}};
  for (const Case& cs : cases) {
    SCOPED_TRACE(std::string(cs.model) + " fstopval " + std::to_string(cs.fstopval));
    const Model md = findModel(cs.model);
    const auto setFeastol = [&](UM_context* ctx) {
      EXPECT_EQ(UM_set_double_param_by_name(ctx, "feastol", cs.feastol), 0);
    };
    const Result full = solve(md, {}, setFeastol);
    ASSERT_EQ(full.rc, 0);
    const Result r = solve(md, {}, [&](UM_context* ctx) {
      setFeastol(ctx);
      EXPECT_EQ(UM_set_double_param_by_name(ctx, "fstopval", cs.fstopval), 0);
    });
    EXPECT_EQ(r.rc, 0);
    EXPECT_LE(r.obj, cs.fstopval);
    EXPECT_GT(std::fabs(r.obj - md.fstar), 1e-6) << "it did not stop early";
    EXPECT_LT(r.iters, full.iters);
    if (cs.atStart) {
      EXPECT_EQ(r.iters, 0);
    }
    double f = 0.0;
    std::vector<double> c;
    models::evalModel(md, r.x.data(), &f, c);
    EXPECT_TRUE(near(f, r.obj, 1e-9, 1e-9));
    for (int i = 0; i < md.m(); ++i) {
      EXPECT_GE(c[i], md.clo[i] - 10.0 * cs.feastol * std::max(1.0, std::fabs(md.clo[i]))) << i;
      EXPECT_LE(c[i], md.cup[i] + 10.0 * cs.feastol * std::max(1.0, std::fabs(md.cup[i]))) << i;
    }
  }
}

// The warning itself is covered by BarrierMainSolve; here the objective of a
// solve that ends at iteration 0 must be that of the start point.
TEST(IpCriteria, StationaryStartReportsItsOwnObjective) {
  Model md = findModel("Rosenbrock");
  md.objConst = 5.0;
  md.fstar = 5.0;
  md.x0 = md.xstar;
  const Result r = solve(md, {});
  EXPECT_EQ(r.iters, 0);
  expectOptimal(md, r);
}

}  // namespace

// ---- a point the method cannot leave -------------------------------------------

// The objective is defined for the first three evaluations only: every trial
// point after that fails, the steps shrink to nothing, and the stop test's
// forced decreases of mu must end at its floor with a "no progress" code
// instead of counting empty iterations up to the limit.
int definedThreeTimes(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void* user) {
  int* calls = static_cast<int*>(user);
  const double* x = rq->x;
  if (rq->type == EVALFC) {
    ++*calls;
    *rs->obj = *calls > 3 ? std::nan("") : (x[0] - 1) * (x[0] - 1) + (x[1] - 2) * (x[1] - 2);
  } else if (rq->type == EVALGA) {
    rs->objGrad[0] = 2 * (x[0] - 1);
    rs->objGrad[1] = 2 * (x[1] - 2);
  } else if (rq->type == EVALH) {
    rs->hess[0] = rs->hess[1] = 2 * *rq->sigma;
  }
  return 0;
}

TEST(IpCriteria, StuckPointEndsWithoutRunningToTheIterationLimit) {
  ModelFixture fixture;
  UM_context* ctx = fixture.ctx;
  ASSERT_EQ(UM_add_vars(ctx, 2, nullptr), 0);
  const double lo[2] = {-10, -10}, up[2] = {10, 10}, x0[2] = {5, 5};
  ASSERT_EQ(UM_set_var_lobnds_all(ctx, lo), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(ctx, up), 0);
  ASSERT_EQ(UM_set_var_primal_init_values_all(ctx, x0), 0);
  int calls = 0;
  UMCB* cb = nullptr;
  ASSERT_EQ(UM_add_eval_callback(ctx, 1, 0, nullptr, definedThreeTimes, &cb), 0);
  ASSERT_EQ(UM_set_cb_user_params(ctx, cb, &calls), 0);
  ASSERT_EQ(UM_set_cb_grad(ctx, cb, -1, nullptr, 0, nullptr, nullptr, definedThreeTimes), 0);
  const int h[2] = {0, 1};
  ASSERT_EQ(UM_set_cb_hess(ctx, cb, 2, h, h, definedThreeTimes), 0);
  ASSERT_EQ(UM_set_int_param_by_name(ctx, "outlev", 0), 0);
  const int rc = UM_solve(ctx);
  EXPECT_TRUE(rc <= -100 && rc > -200) << rc;
  int iters = -1;
  ASSERT_EQ(UM_get_number_iters(ctx, &iters), 0);
  EXPECT_LT(iters, 50);
  EXPECT_LT(calls, 500);
}

// ---- broken callbacks with a constraint ------------------------------------------

// min (x0 - 1)^2 + (x1 - 2)^2 subject to x0 + x1 <= 1, through a callback
// that goes wrong in one of three ways. Each run can only make empty or
// useless steps; it must end with a no-progress code, not at the limit.
struct Broken {
  int mode;   // 0: NaN objective after three evaluations; 1: 1e300 gradient; 2: 1e300 objective scale
  int calls;  // objective evaluations so far
};

int brokenCallback(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void* user) {
  Broken* b = static_cast<Broken*>(user);
  const double* x = rq->x;
  const double k = b->mode == 2 ? 1e300 : 1.0;
  if (rq->type == EVALFC) {
    ++b->calls;
    *rs->obj = k * ((x[0] - 1) * (x[0] - 1) + (x[1] - 2) * (x[1] - 2));
    if (b->mode == 0 && b->calls > 3) *rs->obj = std::nan("");
  } else if (rq->type == EVALGA) {
    const double g = b->mode == 1 ? 1e300 : k;
    rs->objGrad[0] = g * 2 * (x[0] - 1);
    rs->objGrad[1] = g * 2 * (x[1] - 2);
  } else if (rq->type == EVALH) {
    rs->hess[0] = rs->hess[1] = 2 * k * *rq->sigma;
  }
  return 0;
}

TEST(IpCriteria, BrokenCallbacksEndWithANoProgressCode) {
  const char* names[] = {"NaN objective after three evaluations", "1e300 gradient", "1e300 objective scale"};
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(names[mode]);
    ModelFixture fixture;
    UM_context* ctx = fixture.ctx;
    ASSERT_EQ(UM_add_vars(ctx, 2, nullptr), 0);
    const double x0[2] = {-3, 4};
    ASSERT_EQ(UM_set_var_primal_init_values_all(ctx, x0), 0);
    ASSERT_EQ(UM_add_cons(ctx, 1, nullptr), 0);
    ASSERT_EQ(UM_set_con_upbnd(ctx, 0, 1.0), 0);
    ASSERT_EQ(UM_add_con_linear_term(ctx, 0, 0, 1.0), 0);
    ASSERT_EQ(UM_add_con_linear_term(ctx, 0, 1, 1.0), 0);
    Broken b{mode, 0};
    UMCB* cb = nullptr;
    ASSERT_EQ(UM_add_eval_callback(ctx, 1, 0, nullptr, brokenCallback, &cb), 0);
    ASSERT_EQ(UM_set_cb_user_params(ctx, cb, &b), 0);
    ASSERT_EQ(UM_set_cb_grad(ctx, cb, -1, nullptr, 0, nullptr, nullptr, brokenCallback), 0);
    const int h[2] = {0, 1};
    ASSERT_EQ(UM_set_cb_hess(ctx, cb, 2, h, h, brokenCallback), 0);
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "outlev", 0), 0);
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "algorithm", 1), 0);
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "maxit", 2000), 0);
    const int rc = UM_solve(ctx);
    EXPECT_TRUE((rc <= -100 && rc >= -103) || (rc <= -200 && rc >= -202)) << rc;
  }
}

// With a coarse xtol, steps fall below it well before the optimality test
// holds: the run ends with the short-step code at a feasible point near the
// optimum, not at the iteration limit and not as converged.
TEST(IpCriteria, StepsBelowXtolEndWithTheShortStepCode) {
  for (const char* name : {"Rosenbrock", "HS71"}) {
    SCOPED_TRACE(name);
    const Model md = findModel(name);
    const Result r = solve(md, {{"xtol_iters", 2}, {"maxit", 1000}}, [](UM_context* ctx) {
      EXPECT_EQ(UM_set_double_param_by_name(ctx, "xtol", 1e-3), 0);
      EXPECT_EQ(UM_set_double_param_by_name(ctx, "opttol", 1e-14), 0);
    });
    EXPECT_EQ(r.rc, UM_RC_FEAS_XTOL) << r.rc;
  }
}
