// Calls a careless caller makes: handles and blocks of the wrong context,
// calls back into a running solve, getters before a solve, non-finite
// values and unknown names. Each is refused with a documented code.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "models/model_table.h"
#include "models/test_model.h"
#include "support/model_fixture.h"
#include "support/tolerance.h"
#include "ulmora.h"

namespace {

int noCallback(UM_context*, UMCB*, const UMCBrequest*, UMCBresult*, void*) { return 0; }

TEST(Misuse, ABlockOfAnotherContextIsRefusedByEveryCallTakingABlock) {
  // The foreign block has more variables in its pattern than ctx2 has.
  ModelFixture one(4, 2);
  ModelFixture two(2, 1);
  UMCB* cb1 = nullptr;
  const int cons[] = {0, 1};
  ASSERT_EQ(UM_add_eval_callback(one, 1, 2, cons, noCallback, &cb1), 0);
  UMCB* cb2 = nullptr;
  ASSERT_EQ(UM_add_eval_callback(two, 1, 0, nullptr, noCallback, &cb2), 0);

  struct Case {
    const char* name;  // the call whose message names the block
    std::function<int(UM_context*, UMCB*)> call;
  };
  const int vars[] = {0, 1, 2, 3};
  const double steps[] = {1e-6, 1e-6, 1e-6, 1e-6};
  int i32 = 0;
  int64_t i64 = 0;
  const std::vector<Case> cases = {
      {"UM_set_cb_grad", [&](UM_context* c, UMCB* b) { return UM_set_cb_grad(c, b, -1, nullptr, 0, nullptr, nullptr, noCallback); }},
      {"UM_set_cb_hess", [&](UM_context* c, UMCB* b) { return UM_set_cb_hess(c, b, -2, nullptr, nullptr, noCallback); }},
      {"UM_set_cb_rsd_jac", [&](UM_context* c, UMCB* b) { return UM_set_cb_rsd_jac(c, b, 0, nullptr, nullptr, noCallback); }},
      {"UM_set_cb_user_params", [&](UM_context* c, UMCB* b) { return UM_set_cb_user_params(c, b, &i32); }},
      {"UM_set_cb_gradopt", [&](UM_context* c, UMCB* b) { return UM_set_cb_gradopt(c, b, 2); }},
      {"UM_set_cb_relstepsizes", [&](UM_context* c, UMCB* b) { return UM_set_cb_relstepsizes(c, b, 1, vars, steps); }},
      {"UM_set_cb_relstepsizes" /* _all */, [&](UM_context* c, UMCB* b) { return UM_set_cb_relstepsizes_all(c, b, steps); }},
      {"UM_set_cb_relstepsizes" /* one */, [&](UM_context* c, UMCB* b) { return UM_set_cb_relstepsize(c, b, 0, 1e-6); }},
      {"UM_get_cb_number_cons", [&](UM_context* c, UMCB* b) { return UM_get_cb_number_cons(c, b, &i32); }},
      {"UM_get_cb_number_rsds", [&](UM_context* c, UMCB* b) { return UM_get_cb_number_rsds(c, b, &i32); }},
      {"UM_get_cb_objgrad_nnz", [&](UM_context* c, UMCB* b) { return UM_get_cb_objgrad_nnz(c, b, &i32); }},
      {"UM_get_cb_jacobian_nnz", [&](UM_context* c, UMCB* b) { return UM_get_cb_jacobian_nnz(c, b, &i64); }},
      {"UM_get_cb_rsd_jacobian_nnz", [&](UM_context* c, UMCB* b) { return UM_get_cb_rsd_jacobian_nnz(c, b, &i64); }},
      {"UM_get_cb_hessian_nnz", [&](UM_context* c, UMCB* b) { return UM_get_cb_hessian_nnz(c, b, &i64); }},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    ModelFixture fresh(2, 1, 1);
    EXPECT_EQ(tc.call(fresh, cb1), UM_RC_BAD_PARAMINPUT);
    EXPECT_NE(fresh.out.text.find(std::string("Callback structure cb passed to ") + tc.name +
                                  "() does not belong to this context"),
              std::string::npos)
        << fresh.out.text;
  }
  // The refusal changed nothing in the owner's block, and a context's own
  // block is still accepted.
  EXPECT_EQ(UM_get_cb_number_cons(one, cb1, &i32), 0);
  EXPECT_EQ(i32, 2);
  EXPECT_EQ(UM_set_cb_grad(two, cb2, -1, nullptr, 0, nullptr, nullptr, noCallback), 0);
  EXPECT_EQ(UM_get_cb_objgrad_nnz(two, cb2, &i32), 0);
  EXPECT_EQ(i32, 2);
}

}  // namespace
