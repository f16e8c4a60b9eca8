// Operator new failing inside the continuous solve of a search node (this
// program replaces it, failing_new.cpp): every allocation of a node solve's
// first iterations, its factorisations included, is failed in turn. The
// search must end out of memory whenever the failure came, and otherwise
// with the optimum of the user's model; never success with a point nobody
// checked.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "api/failing_new.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace {

UM_context* mainContext = nullptr;
// Allocation counts at the evaluations made on the first node context.
UM_context* firstNode = nullptr;
std::vector<int64_t> nodeEvaluations;

void noteEvaluation(UM_context* ctx) {
  if (ctx == mainContext) return;
  if (firstNode == nullptr) firstNode = ctx;
  if (ctx == firstNode) nodeEvaluations.push_back(failing_new::taken());
}

// min (x0 - 1.4)^2 + (x1 - 2.6)^2 + y, x0 + x1 + y >= 3.2, x0, x1 integer in
// [0, 3], y in [0, 5]: 0.32 at (1, 3, 0).
int valueFC(UM_context* ctx, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void*) {
  const double* x = rq->x;
  *rs->obj = (x[0] - 1.4) * (x[0] - 1.4) + (x[1] - 2.6) * (x[1] - 2.6) + x[2];
  noteEvaluation(ctx);
  return 0;
}
int gradientGA(UM_context* ctx, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void*) {
  const double* x = rq->x;
  rs->objGrad[0] = 2.0 * (x[0] - 1.4);
  rs->objGrad[1] = 2.0 * (x[1] - 2.6);
  rs->objGrad[2] = 1.0;
  noteEvaluation(ctx);
  return 0;
}
int hessianH(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void*) {
  const double s = rq->type == EVALH ? *rq->sigma : 0.0;
  rs->hess[0] = 2.0 * s;
  rs->hess[1] = 2.0 * s;
  return 0;
}
int quietPuts(const char*, void*) { return 0; }

check::Problem problem() {
  check::Problem pb;
  pb.n = 3;
  pb.m = 1;
  pb.xlo = {0, 0, 0};
  pb.xup = {3, 3, 5};
  pb.clo = {3.2};
  pb.cup = {check::kInf};
  pb.types = {1, 1, 0};
  pb.values = [](const double* x, double* f, double* c) {
    *f = (x[0] - 1.4) * (x[0] - 1.4) + (x[1] - 2.6) * (x[1] - 2.6) + x[2];
    c[0] = x[0] + x[1] + x[2];
  };
  return pb;
}

// Builds and solves with mip_method `method`, the k-th allocation of the
// solve failing (0: none). Checks the code and, on success, the answer.
void solveFailingAt(int method, int64_t k) {
  UM_context* ctx = nullptr;
  ASSERT_EQ(UM_new(&ctx), 0);
  ASSERT_EQ(UM_set_puts_callback(ctx, quietPuts, nullptr), 0);
  const double lo[3] = {0, 0, 0}, up[3] = {3, 3, 5};
  const int types[3] = {1, 1, 0}, vars[3] = {0, 1, 2}, diag[2] = {0, 1};
  const double ones[3] = {1, 1, 1};
  ASSERT_EQ(UM_add_vars(ctx, 3, nullptr), 0);
  ASSERT_EQ(UM_set_var_lobnds_all(ctx, lo), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(ctx, up), 0);
  ASSERT_EQ(UM_set_var_types_all(ctx, types), 0);
  ASSERT_EQ(UM_add_con(ctx, nullptr), 0);
  ASSERT_EQ(UM_add_con_linear_struct_one(ctx, 3, 0, vars, ones), 0);
  ASSERT_EQ(UM_set_con_lobnd(ctx, 0, 3.2), 0);
  UMCB* cb = nullptr;
  ASSERT_EQ(UM_add_eval_callback(ctx, 1, 0, nullptr, valueFC, &cb), 0);
  ASSERT_EQ(UM_set_cb_grad(ctx, cb, -1, nullptr, 0, nullptr, nullptr, gradientGA), 0);
  ASSERT_EQ(UM_set_cb_hess(ctx, cb, 2, diag, diag, hessianH), 0);
  ASSERT_EQ(UM_set_int_param_by_name(ctx, "mip_method", method), 0);
  ASSERT_EQ(UM_set_int_param_by_name(ctx, "mip_numthreads", 1), 0);
  ASSERT_EQ(UM_set_int_param_by_name(ctx, "numthreads", 1), 0);
  mainContext = ctx;
  firstNode = nullptr;
  nodeEvaluations.clear();
  nodeEvaluations.reserve(4096);
  const int64_t start = failing_new::taken();
  failing_new::arm(k);
  const int rc = UM_solve(ctx);
  failing_new::arm(0);
  for (int64_t& at : nodeEvaluations) at -= start;
  mainContext = nullptr;
  // arm(0) keeps what an earlier solve fired.
  const bool fired = k > 0 && failing_new::fired();
  if (fired) {
    EXPECT_EQ(rc, UM_RC_OUT_OF_MEMORY);
  } else {
    EXPECT_EQ(rc, 0);
    if (rc == 0) {
      const check::Answer answer = check::readAnswer(ctx, 3, 1, false);
      EXPECT_TRUE(check::answerIsOptimal(problem(), answer, 0.32, 1e-6));
    }
  }
  EXPECT_EQ(UM_free(&ctx), 0);
}

TEST(NodeSolveOutOfMemory, AnyAllocationOfANodeSolveEndsTheSearchOutOfMemory) {
  for (int method : {2, 4}) {
    SCOPED_TRACE("mip_method " + std::to_string(method));
    // A clean solve, twice: the first settles what a process allocates once;
    // the second finds where the first node's solve allocates.
    solveFailingAt(method, 0);
    solveFailingAt(method, 0);
    ASSERT_GE(nodeEvaluations.size(), 3u) << "the first node made too few evaluations";
    const std::vector<int64_t> at = nodeEvaluations;
    // From the node's first evaluation to its third: the start of its
    // continuous solve and its first factorisations.
    for (int64_t k = at[0]; k <= at[2]; ++k) {
      SCOPED_TRACE("allocation " + std::to_string(k));
      solveFailingAt(method, k);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
