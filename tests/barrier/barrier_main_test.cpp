// The interior-point iteration: state dispatch after a processed step, the
// quasi-Newton bookkeeping of the loop and the linear-solver failure code.
#include "barrier/barrier_main.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "barrier_fixture.h"
#include "linalg/quasi_newton.h"
#include "models/model_table.h"
#include "models/test_model.h"
#include "support/solution_check.h"
#include "ulmora.h"

// Checks single decisions of the interior-point loop first, then whole solves through the public
// interface. The first group sets fields of a BarrierFixture by hand and calls one function of the
// loop. The second goes through solveModel, which builds a table model, solves it and copies the
// results out before the context is freed. kktResiduals then measures the answer again from the
// model's own functions, so a solve is not judged by the solver's error figures alone.
TEST(BarrierMain, ProcessedStepGoesToTheStateOfItsResult) {
  struct Case {
    const char* name;
    int result;
    int next;
  };
  const Case cases[] = {
      {"accepted", 1, BAR_STATE_ACCEPTED},
      {"rejected", 2, BAR_STATE_REJECTED},
      {"failed", 3, BAR_STATE_STOP_TEST},
      {"reset by the stop test", 4, BAR_STATE_STOP_TEST},
      {"best point restored", 5, BAR_STATE_STOP_TEST},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(barrierStateAfterProcessing(tc.result), tc.next);
  }
}

TEST(BarrierMain, QuasiNewtonCopiesTheGradientsOfTheCurrentPoint) {
  TestProblem prob = mixedRows();
  prob.hessopt = 2;
  BarrierFixture fx(prob);
  UM_context* ctx = fx.ctx;
  const int n = ctx->pre_n;
  const nnzint nnzJ = ctx->pre_nnzJ;
  // The source gradient and both destinations must exist before the copy; pre_jac is already there
  // from the fixture.
  ulm_malloc_double(ctx, &ctx->pre_objGrad, n);
  ulm_malloc_double(ctx, &ctx->qnPrevObjGrad, n);
  ulm_malloc_double(ctx, &ctx->qnPrevJac, nnzJ);
  // Each entry gets its own value, and the two arrays differ in sign, so a shifted or swapped copy
  // would show.
  for (int i = 0; i < n; ++i) ctx->pre_objGrad[i] = 3.0 + i;
  for (nnzint k = 0; k < nnzJ; ++k) ctx->pre_jac[k] = -1.0 - static_cast<double>(k);
  barrierSaveQuasiNewtonGradients(ctx);
  for (int i = 0; i < n; ++i) EXPECT_EQ(ctx->qnPrevObjGrad[i], 3.0 + i);
  for (nnzint k = 0; k < nnzJ; ++k) EXPECT_EQ(ctx->qnPrevJac[k], -1.0 - static_cast<double>(k));
}

// The three general counters rise by one in every mode. Mode 2 also counts in barMainModeIters and
// mode 3 in barRestorationIters, while mode 1 counts in neither.
TEST(BarrierMain, AcceptedStepsCountInTheModeThatRuns) {
  struct Case {
    const char* name;
    int mode;
    int mainIters;
    int restorationIters;
  };
  const Case cases[] = {
      {"main mode", 2, 1, 0},
      {"restoration mode", 3, 0, 1},
      {"switching off", 1, 0, 0},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    BarrierFixture fx(mixedRows());
    UM_context* ctx = fx.ctx;
    BarrierState* bar = fx.bar;
    bar->barSwitchMode = tc.mode;
    bar->barMainModeIters = 0;
    bar->barRestorationIters = 0;
    // Only the mode counters are zeroed above; the general ones are compared with their values
    // before the call.
    const int iters = ctx->stats.numIters, accepted = bar->barNumStepsAccepted, since = bar->itersSinceRestart;
    barrierCountAcceptedStep(ctx);
    EXPECT_EQ(ctx->stats.numIters, iters + 1);
    EXPECT_EQ(bar->barNumStepsAccepted, accepted + 1);
    EXPECT_EQ(bar->itersSinceRestart, since + 1);
    EXPECT_EQ(bar->barMainModeIters, tc.mainIters);
    EXPECT_EQ(bar->barRestorationIters, tc.restorationIters);
  }
}

// The first iteration of a mode (its counter still 0) restarts the dense
// approximation even though the run has iterated before.
TEST(BarrierMain, FirstIterationOfAModeRestartsTheQuasiNewtonMatrix) {
  TestProblem prob = equalityOnly();
  prob.hessopt = 2;
  BarrierFixture fx(prob);
  UM_context* ctx = fx.ctx;
  BarrierState* bar = fx.bar;
  const int n = ctx->pre_n;
  ulm_malloc_double(ctx, &ctx->pre_objGrad, n);
  ulm_malloc_double(ctx, &ctx->pre_lambda, n + ctx->pre_m);
  ulm_malloc_double(ctx, &ctx->qnPrevObjGrad, n);
  ulm_malloc_double(ctx, &ctx->qnPrevJac, ctx->pre_nnzJ);
  ulm_malloc_double(ctx, &ctx->qnGradL, n);
  ulm_malloc_double(ctx, &ctx->qnGradLPrev, n);
  // The matrix is stored as one packed triangle, n * (n + 1) / 2 entries: three for n = 2.
  ulm_malloc_double(ctx, &ctx->pre_hess, n * (n + 1) / 2);
  // 7 is neither 0 nor 1, so an untouched matrix cannot pass for the identity.
  for (int k = 0; k < n * (n + 1) / 2; ++k) ctx->pre_hess[k] = 7.0;
  std::vector<double> s(n, 0.5), w1(n), w2(n), w3(n);
  int numUpdates = 0;
  double sigma = 1.0;
  // With five iterations on record, the restart below cannot come from the run's own counter being
  // 0.
  ctx->stats.numIters = 5;

  // Restoration mode asked, its first iteration: H := I.
  bar->barSwitchMode = 3;
  bar->barRestorationIters = 0;
  formQN(ctx, n, ctx->qnGradL, ctx->qnGradLPrev, s.data(), ctx->pre_hess, &ctx->stats.numIters, w1.data(), w2.data(),
         w3.data(), 1, nullptr, nullptr, nullptr, 1, 2, &sigma, &numUpdates);
  EXPECT_EQ(ctx->pre_hess[0], 1.0);  // (0,0)
  EXPECT_EQ(ctx->pre_hess[1], 0.0);  // (0,1)
  EXPECT_EQ(ctx->pre_hess[2], 1.0);  // (1,1)

  // After one accepted restoration step the same call updates instead.
  for (int k = 0; k < n * (n + 1) / 2; ++k) ctx->pre_hess[k] = 7.0;
  // In mode 3 this moves barRestorationIters from 0 to 1, which ends the restart condition.
  barrierCountAcceptedStep(ctx);
  formQN(ctx, n, ctx->qnGradL, ctx->qnGradLPrev, s.data(), ctx->pre_hess, &ctx->stats.numIters, w1.data(), w2.data(),
         w3.data(), 1, nullptr, nullptr, nullptr, 1, 2, &sigma, &numUpdates);
  // Shows that the matrix was not reset to the identity; the updated value itself is left open.
  EXPECT_NE(ctx->pre_hess[0], 1.0);
}

// A negative status sets both the flag and the return code, and -100 is treated like -3. Status 0
// must leave both at the zeros written before the call.
TEST(BarrierMain, LinearSolverFailureEndsWithItsOwnCode) {
  struct Case {
    const char* name;
    int status;
    int failed;
    int returnCode;
  };
  const Case cases[] = {
      {"success", 0, 0, 0},
      {"kit failure", -3, 1, UM_RC_LINEAR_SOLVER_ERR},
      {"out of range status", -100, 1, UM_RC_LINEAR_SOLVER_ERR},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    BarrierFixture fx(mixedRows());
    UM_context* ctx = fx.ctx;
    ctx->returnCode = 0;
    fx.bar->barLinsolverFailed = 0;
    EXPECT_EQ(barrierLinsolverFailed(ctx, tc.status), tc.failed);
    EXPECT_EQ(ctx->returnCode, tc.returnCode);
    EXPECT_EQ(fx.bar->barLinsolverFailed, tc.failed);
  }
}

// ---- whole solves through the public entry ----------------------------------------

namespace {

using models::findModel;

// lambda holds the m row multipliers first, then the n bound multipliers.
struct SolveResult {
  int rc = 0;
  int iters = 0;
  double obj = 0.0, optError = 0.0, feasError = 0.0;
  std::vector<double> x, lambda;
  std::string log;
  check::Answer ans;  // the same with the row values, for the check
};

// Solves md in a context of its own and returns copies, so the result stays valid after UM_free. A
// maxit of 0 keeps the solver's default limit, and a null newpt registers no callback. The return
// code is handed back without a check, because some callers expect a limit or a stop.
SolveResult solveModel(const models::Model& md, int hessopt, int maxit, UM_newpt_callback newpt = nullptr,
                       void* newptData = nullptr, int outlev = 0) {
  SolveResult out;
  UM_context* ctx = nullptr;
  EXPECT_EQ(UM_new(&ctx), 0);
  PrintCapture cap;
  // Attached before the model is built, so that output from the setup can be captured as well.
  cap.attach(ctx);
  models::CallbackData data;
  EXPECT_EQ(models::buildModel(ctx, md, false, &data), 0);
  EXPECT_EQ(UM_set_int_param_by_name(ctx, "algorithm", 1), 0);
  EXPECT_EQ(UM_set_int_param_by_name(ctx, "hessopt", hessopt), 0);
  EXPECT_EQ(UM_set_int_param_by_name(ctx, "outlev", outlev), 0);
  // Far tighter than the 1e-6 and 1e-5 the tests ask for, which leaves room for the difference
  // between the solver's measure and theirs.
  EXPECT_EQ(UM_set_double_param_by_name(ctx, "feastol", 1e-10), 0);
  EXPECT_EQ(UM_set_double_param_by_name(ctx, "opttol", 1e-10), 0);
  // Rejected direct steps would go on with the conjugate-gradient step;
  // enough backtracks keep these solves on the direct step.
  EXPECT_EQ(UM_set_int_param_by_name(ctx, "linesearch_maxtrials", 40), 0);
  if (maxit > 0) {
    EXPECT_EQ(UM_set_int_param_by_name(ctx, "maxit", maxit), 0);
  }
  if (newpt != nullptr) {
    EXPECT_EQ(UM_set_newpt_callback(ctx, newpt, newptData), 0);
  }
  out.rc = UM_solve(ctx);
  out.log = cap.text;
  out.x.assign(md.n, 0.0);
  out.lambda.assign(md.n + md.m(), 0.0);
  int status = 0;
  EXPECT_EQ(UM_get_solution(ctx, &status, &out.obj, out.x.data(), out.lambda.data()), 0);
  // The stored status must agree with what UM_solve returned, also after a limit or a user stop.
  EXPECT_EQ(status, out.rc);
  out.ans = check::readAnswer(ctx, md.n, md.m());
  EXPECT_EQ(UM_get_number_iters(ctx, &out.iters), 0);
  EXPECT_EQ(UM_get_abs_opt_error(ctx, &out.optError), 0);
  EXPECT_EQ(UM_get_abs_feas_error(ctx, &out.feasError), 0);
  EXPECT_EQ(UM_free(&ctx), 0);
  return out;
}

// Largest violation of bounds and constraints, and of stationarity
// grad f + J^T lambda_c + lambda_x = 0.
void kktResiduals(const models::Model& md, const SolveResult& r, double* feas, double* stat) {
  const int n = md.n, m = md.m();
  double f = 0.0;
  std::vector<double> c, g, J;
  models::evalModel(md, r.x.data(), &f, c);
  models::evalModelGradient(md, r.x.data(), g, J);
  *feas = 0.0;
  // Starting from 0, a bound or row that holds adds nothing: its differences are zero or negative.
  for (int j = 0; j < n; ++j)
    *feas = std::max({*feas, md.xlo[j] - r.x[j], r.x[j] - md.xup[j]});
  for (int i = 0; i < m; ++i) *feas = std::max({*feas, md.clo[i] - c[i], c[i] - md.cup[i]});
  *stat = 0.0;
  for (int j = 0; j < n; ++j) {
    // Bound multipliers start at index m, behind those of the rows.
    double d = g[j] + r.lambda[m + j];
    // J is dense and stored by rows, so entry (i, j) is at i * n + j.
    for (int i = 0; i < m; ++i) d += J[static_cast<size_t>(i) * n + j] * r.lambda[i];
    *stat = std::max(*stat, std::fabs(d));
  }
}

}  // namespace

TEST(BarrierMainSolve, ClassicModelsReachTheirOptimaWithEveryHessian) {
  struct Case {
    const char* model;
    int hessopt;
  };
  const Case cases[] = {
      {"HS71", 1}, {"HS71", 2}, {"HS71", 6}, {"Rosenbrock", 1}, {"Rosenbrock", 2}, {"Rosenbrock", 6},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(std::string(tc.model) + " hessopt " + std::to_string(tc.hessopt));
    const models::Model md = findModel(tc.model);
    const SolveResult r = solveModel(md, tc.hessopt, 0);
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(near(r.obj, md.fstar, 1e-6, 1e-6)) << r.obj;
    for (int j = 0; j < md.n; ++j) EXPECT_TRUE(near(r.x[j], md.xstar[j], 1e-4, 1e-4)) << j;
    double feas = 0.0, stat = 0.0;
    // Recomputed from the returned x and lambda. A wrong sign or order of the multipliers would
    // show here even if the objective were right.
    kktResiduals(md, r, &feas, &stat);
    EXPECT_LE(feas, 1e-6);
    EXPECT_LE(stat, 1e-5) << "solver's optimality error " << r.optError;
    // Quasi-Newton runs: the multipliers to 1e-5, as above.
    check::Tolerances tol;
    tol.dual = tol.comp = 1e-5;
    EXPECT_TRUE(check::answerIsOptimal(check::fromModel(md), r.ans, md.fstar, 1e-6, tol));
  }
}

TEST(BarrierMainSolve, IterationLimitEndsWithTheLimitCode) {
  const models::Model md = findModel("HS71");
  const SolveResult r = solveModel(md, 1, 2);
  // Which of the two codes comes back depends on whether the point after two iterations counts as
  // feasible.
  EXPECT_TRUE(r.rc == UM_RC_ITER_LIMIT_FEAS || r.rc == UM_RC_ITER_LIMIT_INFEAS) << r.rc;
}

// The callback captures nothing, so it converts to a plain function pointer, and its counters
// travel through the user pointer.
TEST(BarrierMainSolve, NewPointCallbackRunsOncePerIterationAndMayStop) {
  struct Probe {
    int calls = 0;
    int stopAt = 0;
  };
  const auto callback = [](UM_context*, const double*, const double*, void* user) {
    auto* p = static_cast<Probe*>(user);
    ++p->calls;
    // calls is at least 1 here, so the default stopAt = 0 never stops the run.
    return p->calls == p->stopAt ? UM_RC_USER_TERMINATION : 0;
  };
  const models::Model md = findModel("HS71");
  Probe stop;
  stop.stopAt = 2;
  const SolveResult stopped = solveModel(md, 1, 0, callback, &stop);
  EXPECT_EQ(stopped.rc, UM_RC_USER_TERMINATION);
  // No further call may follow the one that asked to stop.
  EXPECT_EQ(stop.calls, 2);

  Probe count;
  const SolveResult full = solveModel(md, 1, 0, callback, &count);
  EXPECT_EQ(full.rc, 0);
  // Equality also means that the starting point is not reported as a new point.
  EXPECT_EQ(count.calls, full.iters);
}

TEST(BarrierMainSolve, StartAtAMinimiserWarnsThatOnlyFirstOrderConditionsHold) {
  const std::string warning =
      "\nWARNING: The initial point is a stationary point and only the first order\n"
      "         optimality conditions have been verified.\n";
  models::Model md = findModel("Rosenbrock");
  // md is a copy, so moving its start leaves the model table as it was.
  md.x0 = md.xstar;
  // The output level is raised to 1 here because the warning is looked up in the captured log.
  const SolveResult r = solveModel(md, 1, 0, nullptr, nullptr, 1);
  EXPECT_EQ(r.rc, 0);
  // The start already passes the stop test, so no step is taken and x must come back almost
  // unchanged.
  EXPECT_EQ(r.iters, 0);
  EXPECT_NE(r.log.find(warning), std::string::npos) << r.log;
  for (int j = 0; j < md.n; ++j) EXPECT_TRUE(near(r.x[j], md.xstar[j], 1e-12, 1e-12)) << j;
}
