// The dispatch of evaluation requests to callback blocks and the call of the
// user's linear solver, driven through their internal entries.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "model/callback_dispatch.h"
#include "model/other_callbacks.h"
#include "model/term_lists.h"
#include "core/alloc.h"
#include "core/context.h"
#include "core/fatal.h"
#include "support/model_fixture.h"
#include "support/capture.h"
#include "ulmora.h"

namespace {

// What a scripted routine writes and what it saw.
struct Script {
  // Returned only after the results have been written, so a block that reports an error still
  // delivers values.
  int rc = 0;
  bool writeObj = true;
  double obj = 0.0;
  std::vector<double> values;  // c, rsd, hess, hessVec or rsdJac, by request
  std::vector<double> grad;    // objGrad (requests 2, 12)
  std::vector<double> jac;     // jac (requests 2, 12)
  std::vector<int> types;      // requests seen
  // Only ever cleared, so one stale entry in any call remains visible at the end.
  bool zeroOnEntry = true;     // every result array arrived zero-filled
  // A shallow copy: its pointers can be compared with the caller's arrays, but those the dispatch
  // supplied itself should not be followed after the call.
  UMCBrequest last{};          // copy of the last request
  // Copied as a number during the call, because the request only holds a pointer. The start value
  // of -1 differs from the 0 and 1 that the tests pass.
  double sigma = -1.0;
};

// Writes as many entries as the script has, whatever the length of the result array, so a script
// must not be longer than its block's pattern. An empty script touches nothing.
void fill(Script* s, double* out, const std::vector<double>& v) {
  for (size_t i = 0; i < v.size(); ++i) {
    if (out[i] != 0.0) s->zeroOnEntry = false;
    out[i] = v[i];
  }
}

int scripted(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void* user) {
  auto* s = static_cast<Script*>(user);
  // The type is noted before anything else, so an empty list proves that the routine was not
  // called.
  s->types.push_back(rq->type);
  s->last = *rq;
  switch (rq->type) {
    case EVALFC:
    case EVALFCGA:
      // Plain assignment: adding to the caller's totals is left to the dispatch.
      if (s->writeObj) *rs->obj = s->obj;
      fill(s, rs->c, s->values);
      // The combined request writes the values first and then the same two derivative arrays as
      // EVALGA.
      if (rq->type == EVALFCGA) {
        fill(s, rs->objGrad, s->grad);
        fill(s, rs->jac, s->jac);
      }
      break;
    case EVALGA:
      fill(s, rs->objGrad, s->grad);
      fill(s, rs->jac, s->jac);
      break;
    case EVALH:
    case EVALH_NO_F:
      s->sigma = *rq->sigma;
      fill(s, rs->hess, s->values);
      break;
    case EVALHV:
    case EVALHV_NO_F:
      s->sigma = *rq->sigma;
      fill(s, rs->hessVec, s->values);
      break;
    case EVALR:
      fill(s, rs->rsd, s->values);
      break;
    case EVALRJ:
      fill(s, rs->rsdJac, s->values);
      break;
    default:
      break;
  }
  return s->rc;
}

// A model whose blocks run the scripted routine. The script travels as the block's user parameter,
// so it must outlive every evaluation.
struct Model : ModelFixture {
  using ModelFixture::ModelFixture;

  // The constraint list is taken by value, which gives data() a writable pointer even for a braced
  // list. Its order is the order of the block's entries in c.
  UMCB* block(int evalObj, std::vector<int> cons, Script* script, UM_eval_callback routine = scripted) {
    UMCB* cb = nullptr;
    EXPECT_EQ(UM_add_eval_callback(ctx, evalObj, static_cast<int>(cons.size()), cons.data(), routine, &cb), 0);
    EXPECT_EQ(UM_set_cb_user_params(ctx, cb, script), 0);
    return cb;
  }
  // As a load leaves it: every pattern entry its own nonzero, numbered by
  // its place in the term list.
  void load() {
    // Call this once the gradient patterns are set, since the count and the list positions are
    // copied as they stand. The tests then find each block's entries through jacPos.
    for (int32_t b = 0; b < ctx->model->numCallbacks; ++b) {
      UMCB* cb = ctx->model->callbacks[b];
      um_copy_array(ctx, &cb->jacPos, cb->jacListPos, cb->nnzJ);
    }
  }
};

TEST(CallbackDispatch, EveryBlockCountsOnce) {
  Model model(3, 3);
  Script a, b, c;
  a.obj = 1.5;
  // The results follow the block's own order {2, 0}: 10 belongs to constraint 2 and 20 to
  // constraint 0.
  a.values = {10.0, 20.0};
  b.writeObj = false;  // an objective block that leaves obj alone
  c.obj = 7.0;         // written, but the block does not compute the objective
  c.values = {5.0};
  model.block(1, {2, 0}, &a);
  model.block(1, {}, &b);
  model.block(0, {1}, &c);
  // Nonzero starting values show that results are added, not stored: 100 + 1.5 gives 101.5, and
  // the 7 from the block without an objective is left out.
  double obj = 100.0;
  double cons[3] = {1.0, 1.0, 1.0};
  const double x[3] = {0.0, 0.0, 0.0};
  EXPECT_EQ(UMCBevalFC(model.ctx, model.ctx->model, x, &obj, cons, nullptr, nullptr), 0);
  EXPECT_EQ(obj, 101.5);
  // 1 + 20 from the first block. Likewise constraint 2 gets 1 + 10, and constraint 1 gets 1 + 5
  // from the third block.
  EXPECT_EQ(cons[0], 21.0);
  EXPECT_EQ(cons[1], 6.0);
  EXPECT_EQ(cons[2], 11.0);
  for (const Script* s : {&a, &b, &c}) {
    // Without derivative arrays from the caller, each block sees exactly one plain value request.
    EXPECT_EQ(s->types, std::vector<int>{EVALFC});
    EXPECT_TRUE(s->zeroOnEntry);
  }
  // The caller's x is handed through as the same pointer, not as a copy.
  EXPECT_EQ(a.last.x, x);
  EXPECT_EQ(a.last.lambda, nullptr);
  EXPECT_EQ(a.last.threadNum, 0);
}

TEST(CallbackDispatch, CodesOfSeveralBlocksCombine) {
  struct Case {
    const char* name;
    int first;
    int second;
    int combined;
  };
  // A user stop outranks a failure, and a failure outranks an evaluation error, in whichever order
  // the blocks report them. Other negative codes are first turned into a failure, so -7 wins over
  // an evaluation error; positive codes count as success.
  const Case cases[] = {
      {"evaluation error then stop", UM_RC_EVAL_ERR, UM_RC_USER_TERMINATION, UM_RC_USER_TERMINATION},
      {"stop then failure", UM_RC_USER_TERMINATION, UM_RC_CALLBACK_ERR, UM_RC_USER_TERMINATION},
      {"evaluation error then failure", UM_RC_EVAL_ERR, UM_RC_CALLBACK_ERR, UM_RC_CALLBACK_ERR},
      {"any other negative is a failure", -7, UM_RC_EVAL_ERR, UM_RC_CALLBACK_ERR},
      {"evaluation error alone", 0, UM_RC_EVAL_ERR, UM_RC_EVAL_ERR},
      {"positive values succeed", 3, 1, 0},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Model model(1, 2);
    Script s1, s2;
    s1.rc = tc.first;
    s1.values = {1.0};
    s2.rc = tc.second;
    s2.values = {2.0};
    // Each block has a constraint of its own, so the result of one cannot hide a missing result of
    // the other.
    model.block(0, {0}, &s1);
    model.block(0, {1}, &s2);
    double cons[2] = {0.0, 0.0};
    const double x[1] = {0.5};
    // The objective may be null here, as neither block computes it.
    EXPECT_EQ(UMCBevalFC(model.ctx, model.ctx->model, x, nullptr, cons, nullptr, nullptr), tc.combined);
    // Both blocks ran and both results count.
    EXPECT_EQ(cons[0], 1.0);
    EXPECT_EQ(cons[1], 2.0);
    EXPECT_EQ(model.out.text, "");
  }
}

TEST(CallbackDispatch, NothingToDoWithoutBlocks) {
  Model model(2, 1, 1);
  const double x[2] = {1.0, 2.0};
  double obj = 0.0, c = 0.0, r = 0.0, v[2] = {0.0, 0.0};
  EXPECT_EQ(UMCBevalFC(model.ctx, model.ctx->model, x, &obj, &c, nullptr, nullptr), 0);
  EXPECT_EQ(UMCBevalGA(model.ctx, model.ctx->model, x, v, nullptr), 0);
  // With no blocks even the Hessian request succeeds; a missing routine is an error only where a
  // block exists.
  EXPECT_EQ(UMCBevalH(model.ctx, model.ctx->model, EVALH, x, &c, 1.0, nullptr, v, nullptr), 0);
  EXPECT_EQ(UMCBevalR(model.ctx, model.ctx->model, x, &r), 0);
  EXPECT_EQ(UMCBevalRJ(model.ctx, model.ctx->model, x, v), 0);
}

TEST(CallbackDispatch, HessianRequests) {
  struct Case {
    const char* name;
    int type;
    double sigma;
    bool product;
  };
  const Case cases[] = {
      {"values", EVALH, 1.0, false},
      {"values without the objective", EVALH_NO_F, 0.0, false},
      {"product", EVALHV, 1.0, true},
      {"product without the objective", EVALHV_NO_F, 0.0, true},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Model model(3, 1);
    Script s;
    UMCB* cb = model.block(1, {0}, &s);
    // Pairs (2,0) and (1,1): stored as (0,2) and (1,1).
    const int v1[] = {2, 1};
    const int v2[] = {0, 1};
    ASSERT_EQ(UM_set_cb_hess(model.ctx, cb, 2, v1, v2, scripted), 0);
    const UMMOD* mod = model.ctx->model;
    EXPECT_EQ(mod->hessTermVars1[cb->hessPos[0]], 0);
    EXPECT_EQ(mod->hessTermVars2[cb->hessPos[0]], 2);
    // A product script has one entry for each of the three variables, a value script one for each
    // of the two pairs.
    s.values = tc.product ? std::vector<double>{1.0, 2.0, 3.0} : std::vector<double>{4.0, 5.0};
    // Both result arrays start at 1, so the expected numbers show the adding: 1 + 4 = 5 for a
    // value and 1 + 3 = 4 for a product entry. The array that was not asked for has to keep its
    // ones.
    std::vector<double> hess(static_cast<size_t>(mod->hessTermCount), 1.0);
    double hv[3] = {1.0, 1.0, 1.0};
    const double x[3] = {0.0, 0.0, 0.0};
    const double lambda[1] = {2.0};
    const double vec[3] = {1.0, 1.0, 1.0};
    EXPECT_EQ(UMCBevalH(model.ctx, mod, tc.type, x, lambda, tc.sigma, vec, hess.data(), hv), 0);
    EXPECT_EQ(s.sigma, tc.sigma);
    EXPECT_EQ(s.last.lambda, lambda);
    // The vector reaches the routine only for products. The values requests get null, although the
    // caller passes a vector each time.
    EXPECT_EQ(s.last.vec, tc.product ? vec : nullptr);
    if (tc.product) {
      EXPECT_EQ(hv[0], 2.0);
      EXPECT_EQ(hv[2], 4.0);
      EXPECT_EQ(hess[0], 1.0);
    } else {
      EXPECT_EQ(hess[static_cast<size_t>(cb->hessPos[0])], 5.0);
      EXPECT_EQ(hess[static_cast<size_t>(cb->hessPos[1])], 6.0);
      EXPECT_EQ(hv[0], 1.0);
    }
  }
}

TEST(CallbackDispatch, MissingRoutinesAndBadRequests) {
  struct Case {
    const char* name;
    int type;
    const char* message;
  };
  const Case cases[] = {
      {"Hessian values", EVALH, "ERROR: User routine for hess_callback undefined.\n"},
      {"Hessian values without the objective", EVALH_NO_F, "ERROR: User routine for hess_callback undefined.\n"},
      {"product", EVALHV, "ERROR: User routine for hess_callback undefined.\n"},
      {"product without the objective", EVALHV_NO_F, "ERROR: User routine for hess_callback undefined.\n"},
      {"not a Hessian request", EVALGA, ""},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Model model(2, 1);
    Script s;
    // Registered with an evaluation routine only, so each Hessian request finds a block that it
    // cannot serve.
    model.block(1, {0}, &s);
    const double x[2] = {0.0, 0.0};
    const double lambda[1] = {1.0};
    double hess[1] = {0.0};
    double hv[2] = {0.0, 0.0};
    // Cleared after the setup, so the comparison below sees only what the request itself printed.
    model.out.text.clear();
    // All five cases fail, but a type that is no Hessian request is refused without a message.
    EXPECT_EQ(UMCBevalH(model.ctx, model.ctx->model, tc.type, x, lambda, 1.0, x, hess, hv), UM_RC_CALLBACK_ERR);
    EXPECT_EQ(model.out.text, tc.message);
    EXPECT_TRUE(s.types.empty());
    // The failed request must not leave the latch set.
    EXPECT_EQ(model.ctx->illegalCallLatch, 0);
  }
}

TEST(CallbackDispatch, FirstDerivativesOfExactBlocksOnly) {
  Model model(3, 2);
  Script exact, differenced, noRoutine;
  UMCB* a = model.block(1, {1}, &exact);
  // The order of this list governs the script: 3 goes to variable 2 and 4 to variable 0.
  const int vars[] = {2, 0};
  // Both Jacobian entries lie in constraint 1, for variables 0 and 2.
  const int jc[] = {1, 1};
  const int jv[] = {0, 2};
  ASSERT_EQ(UM_set_cb_grad(model.ctx, a, 2, vars, 2, jc, jv, scripted), 0);
  ASSERT_EQ(UM_set_cb_gradopt(model.ctx, a, 1), 0);
  UMCB* b = model.block(0, {0}, &differenced);
  // This block does have a gradient routine. It is skipped because of its gradient option alone,
  // which the empty request list below confirms.
  ASSERT_EQ(UM_set_cb_grad(model.ctx, b, 0, nullptr, -2, nullptr, nullptr, scripted), 0);
  ASSERT_EQ(UM_set_cb_gradopt(model.ctx, b, 2), 0);
  // Comes after both patterns are defined and before the first derivative request, which needs the
  // positions.
  model.load();
  exact.grad = {3.0, 4.0};
  exact.jac = {5.0, 6.0};
  const UMMOD* mod = model.ctx->model;
  // Sized once all patterns are in the term list, so each block position is a valid index.
  std::vector<double> jac(static_cast<size_t>(mod->jacTermCount), 0.0);
  double grad[3] = {0.0, 0.0, 0.0};
  const double x[3] = {0.0, 0.0, 0.0};
  EXPECT_EQ(UMCBevalGA(model.ctx, mod, x, grad, jac.data()), 0);
  EXPECT_EQ(exact.types, std::vector<int>{EVALGA});
  EXPECT_TRUE(differenced.types.empty());
  EXPECT_EQ(grad[2], 3.0);
  EXPECT_EQ(grad[0], 4.0);
  EXPECT_EQ(jac[static_cast<size_t>(a->jacPos[0])], 5.0);
  EXPECT_EQ(jac[static_cast<size_t>(a->jacPos[1])], 6.0);

  // A block that should deliver derivatives but has no routine fails.
  UMCB* c = model.block(0, {}, &noRoutine);
  // Option 4 expects derivatives from the user, yet this block never got a routine for them.
  ASSERT_EQ(UM_set_cb_gradopt(model.ctx, c, 4), 0);
  model.out.text.clear();
  EXPECT_EQ(UMCBevalGA(model.ctx, mod, x, grad, jac.data()), UM_RC_CALLBACK_ERR);
  EXPECT_EQ(model.out.text, "ERROR: User routine for gradCallback undefined.\n");
}

TEST(CallbackDispatch, ValuesWithDerivativesInOneCall) {
  Model model(2, 2);
  model.ctx->eval_fcga = 1;
  Script exact, differenced;
  UMCB* a = model.block(1, {0}, &exact);
  // No gradient routine is given: with eval_fcga set, the evaluation routine itself delivers the
  // derivatives.
  ASSERT_EQ(UM_set_cb_grad(model.ctx, a, -1, nullptr, -2, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(UM_set_cb_gradopt(model.ctx, a, 5), 0);
  UMCB* b = model.block(0, {1}, &differenced);
  ASSERT_EQ(UM_set_cb_grad(model.ctx, b, 0, nullptr, -2, nullptr, nullptr, nullptr), 0);
  // Under option 3 the block is asked for plain values, while option 5 on the first block leads to
  // the combined request. One evaluation can thus send different request types to different
  // blocks.
  ASSERT_EQ(UM_set_cb_gradopt(model.ctx, b, 3), 0);
  model.load();
  exact.obj = 2.0;
  exact.values = {3.0};
  exact.grad = {1.0, -1.0};
  exact.jac = {7.0, 8.0};
  differenced.values = {4.0};
  differenced.grad = {9.0, 9.0};  // not asked for
  const UMMOD* mod = model.ctx->model;
  std::vector<double> jac(static_cast<size_t>(mod->jacTermCount), 0.0);
  double obj = 0.0, cons[2] = {0.0, 0.0}, grad[2] = {0.0, 0.0};
  const double x[2] = {1.0, 1.0};
  EXPECT_EQ(UMCBevalFC(model.ctx, mod, x, &obj, cons, grad, jac.data()), 0);
  EXPECT_EQ(exact.types, std::vector<int>{EVALFCGA});
  EXPECT_EQ(differenced.types, std::vector<int>{EVALFC});
  EXPECT_EQ(obj, 2.0);
  EXPECT_EQ(cons[0], 3.0);
  EXPECT_EQ(cons[1], 4.0);
  EXPECT_EQ(grad[0], 1.0);
  EXPECT_EQ(grad[1], -1.0);
  EXPECT_EQ(jac[static_cast<size_t>(a->jacPos[0])], 7.0);
  EXPECT_EQ(jac[static_cast<size_t>(a->jacPos[1])], 8.0);
  // The positions of the second block keep their initial zeros, as no derivatives were requested
  // from it.
  for (int64_t k = 0; k < b->nnzJ; ++k) EXPECT_EQ(jac[static_cast<size_t>(b->jacPos[k])], 0.0);
}

TEST(CallbackDispatch, ResidualsAndOneBlock) {
  Model model(2, 1, 3);
  Script s, t;
  s.values = {1.0, 2.0};
  UMCB* cb = nullptr;
  // Block order again: the first scripted value belongs to residual 2, the second to residual 0.
  const int rsds[] = {2, 0};
  ASSERT_EQ(UM_add_lsq_eval_callback(model.ctx, 2, rsds, scripted, &cb), 0);
  ASSERT_EQ(UM_set_cb_user_params(model.ctx, cb, &s), 0);
  ASSERT_EQ(UM_set_cb_rsd_jac(model.ctx, cb, -3, nullptr, nullptr, scripted), 0);
  ASSERT_EQ(UM_set_cb_gradopt(model.ctx, cb, 1), 0);
  // The negative count with null lists stands for a full pattern: 2 residuals times 2 variables.
  EXPECT_EQ(cb->rsdNnzJ, 4);
  const UMMOD* mod = model.ctx->model;
  // Dense by columns: for each variable, every residual in block order.
  EXPECT_EQ(mod->rsdJacTermRsds[cb->rsdJacPos[1]], 0);
  EXPECT_EQ(mod->rsdJacTermVars[cb->rsdJacPos[1]], 0);
  EXPECT_EQ(mod->rsdJacTermRsds[cb->rsdJacPos[2]], 2);
  EXPECT_EQ(mod->rsdJacTermVars[cb->rsdJacPos[2]], 1);
  const double x[2] = {0.0, 0.0};
  double r[3] = {0.0, 0.0, 0.0};
  EXPECT_EQ(UMCBevalR(model.ctx, mod, x, r), 0);
  // Evaluates the same block a second time into the same array, so the results double: 2 + 2 = 4
  // for residual 0 and 1 + 1 = 2 for residual 2.
  EXPECT_EQ(UMCBevalR_one(model.ctx, cb, x, r), 0);
  EXPECT_EQ(r[0], 4.0);
  EXPECT_EQ(r[2], 2.0);
  // The script is refilled between the requests, since residuals and their Jacobian both read from
  // values.
  s.values = {1.0, 2.0, 3.0, 4.0};
  std::vector<double> rj(static_cast<size_t>(mod->rsdJacTermCount), 0.0);
  EXPECT_EQ(UMCBevalRJ(model.ctx, mod, x, rj.data()), 0);
  EXPECT_EQ(rj[static_cast<size_t>(cb->rsdJacPos[3])], 4.0);
  // The outer parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(s.types, (std::vector<int>{EVALR, EVALR, EVALRJ}));

  // One ordinary block, as finite differencing calls it.
  t.obj = 3.0;
  t.values = {5.0};
  UMCB* one = model.block(1, {0}, &t);
  // Starting from 1 shows that the call for a single block adds as well: 1 + 3 = 4 and 1 + 5 = 6.
  double obj = 1.0, c = 1.0;
  EXPECT_EQ(UMCBevalFC_one(model.ctx, one, x, &obj, &c), 0);
  EXPECT_EQ(obj, 4.0);
  EXPECT_EQ(c, 6.0);
}

// Writes x[0] + i into c[i] and the objective, then reads them back after
// other threads had time to write: a result array shared with another call
// shows up as a changed or a non-zero entry.
std::atomic<int> sharedArraySeen{0};

int ownValues(UM_context*, UMCB* cb, const UMCBrequest* rq, UMCBresult* rs, void*) {
  const int n = cb->nC;
  for (int i = 0; i < n; ++i) {
    // An entry that is already nonzero was either not cleared or is in use by another call.
    if (rs->c[i] != 0.0) sharedArraySeen = 1;
    rs->c[i] = rq->x[0] + i;
  }
  *rs->obj = rq->x[0];
  // Offers the processor to the other threads between writing and reading back, which makes an
  // overlap more likely to show.
  std::this_thread::yield();
  for (int i = 0; i < n; ++i)
    if (rs->c[i] != rq->x[0] + i) sharedArraySeen = 1;
  return 0;
}

TEST(CallbackDispatch, EvaluationsAtTheSameTimeKeepTheirOwnArrays) {
  Model model(1, 64);
  std::vector<int> cons(64);
  for (int i = 0; i < 64; ++i) cons[static_cast<size_t>(i)] = i;
  UMCB* cb = model.block(1, cons, nullptr, ownValues);
  // The flag is global, so it is reset before the threads start.
  sharedArraySeen = 0;
  constexpr int kThreads = 6, kCalls = 200;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      std::vector<double> c(64);
      for (int k = 0; k < kCalls; ++k) {
        // Thread t writes values from 1000t to at most 1000t + 199 + 63, so two threads never
        // write the same number and any mix-up is noticeable.
        const double x[1] = {1000.0 * t + k};
        double obj = 0.0;
        // Needed before each call, as the results are added to what the array holds.
        std::fill(c.begin(), c.end(), 0.0);
        // The threads only count mismatches; the assertions wait until all of them have been
        // joined.
        if (UMCBevalFC_one(model.ctx, cb, x, &obj, c.data()) != 0 || obj != x[0]) ++wrong;
        for (int i = 0; i < 64; ++i)
          if (c[static_cast<size_t>(i)] != x[0] + i) ++wrong;
      }
    });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(sharedArraySeen.load(), 0);
  // Once all calls are back, the arrays are there for the next evaluation.
  const double x[1] = {2.0};
  double obj = 0.0;
  std::vector<double> c(64, 0.0);
  EXPECT_EQ(UMCBevalFC_one(model.ctx, cb, x, &obj, c.data()), 0);
  // 2 + 63, the last of the 64 entries.
  EXPECT_EQ(c[63], 65.0);
}

// --- the user's linear solver ------------------------------------------------

struct Solver {
  int rc = 0;
  // Handed out only in the factorisation phase. The tests set it negative to provoke the check on
  // it.
  int negeig = -1;
  bool sawZeroBased = false;
  bool fieldsRight = false;
};

int userSolver(UM_context*, UMLINSOLrequest* rq, UMLINSOLresult* rs, void* user) {
  auto* s = static_cast<Solver*>(user);
  // Looks at the first start and the first index: both are 0 here, although the caller passes them
  // as 1. Phases without a matrix leave the flag alone.
  if (rq->matStarts != nullptr) s->sawZeroBased = rq->matStarts[0] == 0 && rq->matIndex[0] == 0;
  // Each comparison of two truth values demands that an array is present in exactly the right
  // phases: right-hand side and solution only in phase 3, matrix values in 2 and 3, indices in 1
  // to 3. The result fields must hold their preset values on entry.
  s->fieldsRight = rs->negeig == -1 && rs->spare1 == -1 && rs->spare2 == rq->n &&
                   (rq->phase == 3) == (rq->rhs != nullptr) && (rq->phase == 3) == (rs->solution != nullptr) &&
                   (rq->phase == 2 || rq->phase == 3) == (rq->matValues != nullptr) &&
                   (rq->phase >= 1 && rq->phase <= 3) == (rq->matIndex != nullptr);
  if (rq->phase == 2) rs->negeig = s->negeig;
  if (rq->phase == 3)
    for (int i = 0; i < rq->n; ++i) rs->solution[i] = rq->rhs[i] * 2.0;
  return s->rc;
}

TEST(LinsolverCallback, PhasesAndOutcomes) {
  struct Case {
    const char* name;
    int phase;
    int rc;
    int algorithm;
    int negeig;
    int result;
    int negeigOut;
    const char* message;
  };
  // The same refusal is a warning at analysis, where its code is passed on, but a failure at
  // factorisation. A negative count fails only under algorithm 1; under algorithm 2 the -3 is
  // reported as 0. A negeigOut of 99 means that the caller's variable was not touched.
  const Case cases[] = {
      {"initialise", 0, 0, 1, -1, 0, 99, ""},
      {"analyse", 1, 0, 1, -1, 0, 99, ""},
      {"declined at analysis", 1, UM_RC_LINEAR_SOLVER_ERR, 1, -1, UM_RC_LINEAR_SOLVER_ERR, 99,
       "WARNING: User routine for linsolver_callback returned -522.\n"
       "         Using Ulmora internal linear solver for this system.\n"},
      {"declined at factorisation", 2, UM_RC_LINEAR_SOLVER_ERR, 1, 0, UM_RC_CALLBACK_ERR, 99,
       "ERROR: User routine for linsolver_callback returned -522.\n"},
      {"negative count under interior/direct", 2, 0, 1, -3, UM_RC_CALLBACK_ERR, 99,
       "ERROR: User routine for linsolver callback requires\n"
       "       non-negative 'negeig' value for factorization phase\n"
       "       when using algorithm=1.\n"},
      {"negative count under interior/CG", 2, 0, 2, -3, 0, 0, ""},
      {"count under SQP", 2, 0, 4, 2, 0, 2, ""},
      {"solve", 3, 0, 1, -1, 0, 99, ""},
      {"failed solve", 3, -1, 1, -1, UM_RC_CALLBACK_ERR, 99,
       "ERROR: User routine for linsolver_callback returned -1.\n"},
      {"release", 4, 0, 1, -1, 0, 99, ""},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Model model(0, 0);
    Solver solver;
    solver.rc = tc.rc;
    solver.negeig = tc.negeig;
    ASSERT_EQ(UM_set_linsolver_callback(model.ctx, userSolver, &solver), 0);
    model.ctx->eff.algorithm = tc.algorithm;
    // A 2x2 matrix in 1-based compressed lines; the sentinel behind the
    // indices must stay untouched.
    int64_t starts[3] = {1, 3, 4};
    int index[4] = {1, 2, 2, 77};
    double values[3] = {4.0, 1.0, 3.0};
    double rhs[2] = {1.0, -2.0};
    double solution[2] = {0.0, 0.0};
    int negeig = 99;
    model.out.text.clear();
    EXPECT_EQ(UMCBlinsolver(model.ctx, 1, tc.phase, 2, 2, index, starts, values, rhs, &negeig, solution), tc.result);
    EXPECT_EQ(model.out.text, tc.message);
    EXPECT_EQ(negeig, tc.negeigOut);
    EXPECT_TRUE(solver.fieldsRight);
    if (tc.phase >= 1 && tc.phase <= 3) {
      EXPECT_TRUE(solver.sawZeroBased);
    }
    // The routine saw the arrays starting at 0, so they must be back in their 1-based form after
    // every outcome, failed ones included.
    EXPECT_EQ(starts[0], 1);
    EXPECT_EQ(starts[1], 3);
    EXPECT_EQ(starts[2], 4);
    EXPECT_EQ(index[0], 1);
    EXPECT_EQ(index[1], 2);
    EXPECT_EQ(index[2], 2);
    EXPECT_EQ(index[3], 77);
    if (tc.phase == 3 && tc.result == 0) {
      EXPECT_EQ(solution[0], 2.0);
      EXPECT_EQ(solution[1], -4.0);
    } else {
      // In all other phases, and after a failed solve, the caller's solution stays as it was.
      EXPECT_EQ(solution[0], 0.0);
    }
  }
}

TEST(LinsolverCallback, MissingRoutineAndFailedAllocation) {
  Model model(0, 0);
  int64_t starts[2] = {1, 2};
  // Only the first index belongs to the matrix; 55 sits behind it and must survive any shift of
  // the base.
  int index[2] = {1, 55};
  double values[1] = {2.0};
  double rhs[1] = {1.0};
  double solution[1] = {0.0};
  // No routine has been registered yet, so the call fails with a message, and the null inertia
  // pointer does no harm.
  EXPECT_EQ(UMCBlinsolver(model.ctx, 0, 1, 1, 1, index, starts, values, rhs, nullptr, solution), UM_RC_CALLBACK_ERR);
  EXPECT_EQ(model.out.text, "ERROR: User routine for linsolver callback undefined.\n");

  // A fatal failure while the indices are 0-based still gives them back.
  Solver solver;
  ASSERT_EQ(UM_set_linsolver_callback(model.ctx, userSolver, &solver), 0);
  // Makes an allocation inside the solve fail. The setting is taken back right after the throw,
  // before anything else needs memory.
  ulm_test_fail_allocation(model.ctx, 1);
  EXPECT_THROW(UMCBlinsolver(model.ctx, 0, 3, 1, 1, index, starts, values, rhs, nullptr, solution), UlmFatal);
  ulm_test_fail_allocation(model.ctx, 0);
  EXPECT_EQ(starts[0], 1);
  EXPECT_EQ(starts[1], 2);
  EXPECT_EQ(index[0], 1);
  EXPECT_EQ(index[1], 55);
}

}  // namespace
