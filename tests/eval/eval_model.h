// Small models for the evaluation-layer tests: built through the public
// API, loaded into the solver arrays with UM_update, and evaluated through
// the layer's internal entries. User routines are C++ lambdas.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "model/eval_callbacks.h"
#include "model/model_store.h"
#include "core/context.h"
#include "support/capture.h"
#include "support/model_fixture.h"
#include "ulmora.h"
#include "support/tolerance.h"

namespace evaltest {


// What one block's routines compute, in the block's own orders.
struct Routines {
  // Values: obj (when the block has the objective) and the block's
  // constraints (or residuals) in the order they were given.
  std::function<int(const double* x, double* obj, double* c)> values;
  // First derivatives: objective-gradient pattern order, Jacobian pattern order.
  std::function<int(const double* x, double* objGrad, double* jac)> grad;
  // Hessian values in pattern order, or the product with vec.
  std::function<int(const UMCBrequest* rq, UMCBresult* rs)> hess;
  // Residual Jacobian in pattern order.
  std::function<int(const double* x, double* rsdJac)> rsdJac;

  std::atomic<int> valueCalls{0};
  std::atomic<int> gradCalls{0};
  std::atomic<int> hessCalls{0};
  std::vector<int> requests;  // request codes seen (serial paths only)
  std::mutex seenLock;
  std::vector<std::vector<double>> pointsSeen;  // every point of a value call, when recording
  bool record = false;
  int numVars = 0;
};

inline int dispatch(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void* user) {
  auto* r = static_cast<Routines*>(user);
  switch (rq->type) {
    case EVALFC:
    case EVALR:
    case EVALFCGA: {
      ++r->valueCalls;
      if (r->record) {
        std::lock_guard<std::mutex> lock(r->seenLock);
        r->pointsSeen.emplace_back(rq->x, rq->x + r->numVars);
      }
      int rc = r->values(rq->x, rs->obj, rq->type == EVALR ? rs->rsd : rs->c);
      if (rq->type == EVALFCGA && rc >= 0) rc = r->grad(rq->x, rs->objGrad, rs->jac);
      return rc;
    }
    case EVALGA:
      ++r->gradCalls;
      return r->grad(rq->x, rs->objGrad, rs->jac);
    case EVALRJ:
      ++r->gradCalls;
      return r->rsdJac(rq->x, rs->rsdJac);
    default:
      ++r->hessCalls;
      return r->hess(rq, rs);
  }
}

inline int requestLogger(UM_context* ctx, UMCB* cb, const UMCBrequest* rq, UMCBresult* rs, void* user) {
  auto* r = static_cast<Routines*>(user);
  {
    std::lock_guard<std::mutex> lock(r->seenLock);
    r->requests.push_back(rq->type);
  }
  return dispatch(ctx, cb, rq, rs, user);
}

struct EvalModel : ModelFixture {
  std::vector<std::unique_ptr<Routines>> routines;

  EvalModel(int n, int m, int nR = 0) : ModelFixture(n, m, nR) {
    // Finite constraint bounds (an L2-norm row needs a finite upper one).
    for (int i = 0; i < m; ++i) {
      EXPECT_EQ(UM_set_con_upbnd(ctx, i, 1e6), 0);
    }
  }

  // A block over the given constraints (residuals when lsq) whose routines
  // are r; gradopt 0 leaves the choice to the load.
  UMCB* block(int evalObj, std::vector<int> items, Routines* r, int gradopt = 0, bool lsq = false) {
    UMCB* cb = nullptr;
    r->numVars = ctx->n;
    const int count = static_cast<int>(items.size());
    const int rc = lsq ? UM_add_lsq_eval_callback(ctx, count, items.data(), requestLogger, &cb)
                       : UM_add_eval_callback(ctx, evalObj, count, items.data(), requestLogger, &cb);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(UM_set_cb_user_params(ctx, cb, r), 0);
    if (gradopt != 0) {
      EXPECT_EQ(UM_set_cb_gradopt(ctx, cb, gradopt), 0);
    }
    return cb;
  }
  Routines* newRoutines() {
    routines.push_back(std::make_unique<Routines>());
    return routines.back().get();
  }

  // Loads the model and sets what a solve sets before its first evaluation.
  void load() {
    ASSERT_EQ(UM_update(ctx), 0) << out.text;
    ctx->findiffErrBound = 2.220446049250313e-16;
    ctx->findiffCurvFactor = 1.0;
    ctx->requestCode = 4;
    ctx->returnCode = 0;
  }

  void setX(std::vector<double> x) { std::copy(x.begin(), x.end(), ctx->x); }

  // The Jacobian by (constraint, variable) from the loaded arrays.
  std::map<std::pair<int, int>, double> jacobian(const double* jac) const {
    std::map<std::pair<int, int>, double> dense;
    for (nnzint k = 0; k < ctx->app_nnzJ; ++k) dense[{ctx->jacIndexCons[k], ctx->jacIndexVars[k]}] += jac[k];
    return dense;
  }
  std::map<std::pair<int, int>, double> rsdJacobian(const double* rj) const {
    std::map<std::pair<int, int>, double> dense;
    for (nnzint k = 0; k < ctx->rsd_nnzJ; ++k)
      dense[{static_cast<int>(ctx->rsdJacIndexRsds[k]), static_cast<int>(ctx->rsdJacIndexVars[k])}] += rj[k];
    return dense;
  }
};

}  // namespace evaltest
