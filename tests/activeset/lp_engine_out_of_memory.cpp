// Operator new failing inside the simplex engine's solves (this program
// replaces it, failing_new.cpp): every allocation of a small LP solve by the
// active set, and of a small branch and bound whose node LPs the engine
// solves, is failed in turn. Each run must end out of memory when
// the failure came, and otherwise with the checked optimum; never a crash, a
// block freed twice or a context that cannot be freed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "api/failing_new.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace {

int quietPuts(const char*, void*) { return 0; }

// min -x0 - 2 x1, x0 + x1 <= 4, x0 + 3 x1 <= 6, 0 <= x <= 5: -5 at (3, 1),
// where both rows bind.
void buildLp(UM_context* ctx) {
  const double lo[2] = {0, 0}, up[2] = {5, 5}, cost[2] = {-1, -2};
  const int vars[2] = {0, 1};
  const double row0[2] = {1, 1}, row1[2] = {1, 3};
  ASSERT_EQ(UM_add_vars(ctx, 2, nullptr), 0);
  ASSERT_EQ(UM_set_var_lobnds_all(ctx, lo), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(ctx, up), 0);
  ASSERT_EQ(UM_add_cons(ctx, 2, nullptr), 0);
  ASSERT_EQ(UM_add_con_linear_struct_one(ctx, 2, 0, vars, row0), 0);
  ASSERT_EQ(UM_add_con_linear_struct_one(ctx, 2, 1, vars, row1), 0);
  ASSERT_EQ(UM_set_con_upbnd(ctx, 0, 4.0), 0);
  ASSERT_EQ(UM_set_con_upbnd(ctx, 1, 6.0), 0);
  ASSERT_EQ(UM_add_obj_linear_struct(ctx, 2, vars, cost), 0);
  ASSERT_EQ(UM_set_int_param_by_name(ctx, "algorithm", 3), 0);
}

check::Problem lpProblem() {
  check::Problem pb;
  pb.n = 2;
  pb.m = 2;
  pb.xlo = {0, 0};
  pb.xup = {5, 5};
  pb.clo = {-check::kInf, -check::kInf};
  pb.cup = {4, 6};
  pb.values = [](const double* x, double* f, double* c) {
    *f = -x[0] - 2 * x[1];
    c[0] = x[0] + x[1];
    c[1] = x[0] + 3 * x[1];
  };
  pb.derivatives = [](const double*, double* g, std::vector<check::Entry>* jac) {
    g[0] = -1;
    g[1] = -2;
    *jac = {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 3}};
  };
  return pb;
}

// min (x0 - 1.4)^2 + (x1 - 2.6)^2 + y, x0 + x1 + y >= 3.2, x0 + 2 x1 <= 7.5,
// x0, x1 integer in [0, 3], y in [0, 5], by structure: 0.32 at (1, 3, 0).
// The linear rows go to every node LP.
void buildMinlp(UM_context* ctx) {
  const double lo[3] = {0, 0, 0}, up[3] = {3, 3, 5}, lin[3] = {-2.8, -5.2, 1}, sq[2] = {1, 1};
  const int types[3] = {1, 1, 0}, vars[3] = {0, 1, 2}, diag[2] = {0, 1};
  const double ones[3] = {1, 1, 1}, row1[2] = {1, 2};
  ASSERT_EQ(UM_add_vars(ctx, 3, nullptr), 0);
  ASSERT_EQ(UM_set_var_lobnds_all(ctx, lo), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(ctx, up), 0);
  ASSERT_EQ(UM_set_var_types_all(ctx, types), 0);
  ASSERT_EQ(UM_add_cons(ctx, 2, nullptr), 0);
  ASSERT_EQ(UM_add_con_linear_struct_one(ctx, 3, 0, vars, ones), 0);
  ASSERT_EQ(UM_add_con_linear_struct_one(ctx, 2, 1, vars, row1), 0);
  ASSERT_EQ(UM_set_con_lobnd(ctx, 0, 3.2), 0);
  ASSERT_EQ(UM_set_con_upbnd(ctx, 1, 7.5), 0);
  ASSERT_EQ(UM_add_obj_linear_struct(ctx, 3, vars, lin), 0);
  ASSERT_EQ(UM_add_obj_quadratic_struct(ctx, 2, diag, diag, sq), 0);
  ASSERT_EQ(UM_add_obj_constant(ctx, 1.4 * 1.4 + 2.6 * 2.6), 0);
}

check::Problem minlpProblem() {
  check::Problem pb;
  pb.n = 3;
  pb.m = 2;
  pb.xlo = {0, 0, 0};
  pb.xup = {3, 3, 5};
  pb.clo = {3.2, -check::kInf};
  pb.cup = {check::kInf, 7.5};
  pb.types = {1, 1, 0};
  pb.values = [](const double* x, double* f, double* c) {
    *f = (x[0] - 1.4) * (x[0] - 1.4) + (x[1] - 2.6) * (x[1] - 2.6) + x[2];
    c[0] = x[0] + x[1] + x[2];
    c[1] = x[0] + 2 * x[1];
  };
  return pb;
}

struct Model {
  const char* name;
  void (*build)(UM_context* ctx);
  check::Problem (*problem)();
  double optimum;
  int mipMethod;  // 0: a continuous model
};

// Solves model, the k-th allocation of the solve failing (0: none); returns
// the allocations the solve made. Checks the code and, on success, the
// answer; the context must be freed either way.
int64_t solveFailingAt(const Model& model, int64_t k) {
  UM_context* ctx = nullptr;
  EXPECT_EQ(UM_new(&ctx), 0);
  if (ctx == nullptr) return 0;
  EXPECT_EQ(UM_set_puts_callback(ctx, quietPuts, nullptr), 0);
  model.build(ctx);
  if (model.mipMethod > 0) {
    EXPECT_EQ(UM_set_int_param_by_name(ctx, "mip_method", model.mipMethod), 0);
    EXPECT_EQ(UM_set_int_param_by_name(ctx, "mip_numthreads", 1), 0);
  }
  EXPECT_EQ(UM_set_int_param_by_name(ctx, "numthreads", 1), 0);
  const int64_t start = failing_new::taken();
  failing_new::arm(k);
  const int rc = UM_solve(ctx);
  failing_new::arm(0);
  const int64_t taken = failing_new::taken() - start;
  if (k > 0 && failing_new::fired()) {
    EXPECT_EQ(rc, UM_RC_OUT_OF_MEMORY);
  } else {
    EXPECT_EQ(rc, 0);
    if (rc == 0) {
      // The multipliers are checked too on the continuous model.
      const check::Answer answer = check::readAnswer(ctx, model.problem().n, model.problem().m, model.mipMethod == 0);
      EXPECT_TRUE(check::answerIsOptimal(model.problem(), answer, model.optimum, 1e-6));
    }
  }
  EXPECT_EQ(UM_free(&ctx), 0);
  return taken;
}

TEST(LpEngineOutOfMemory, AnyFailedAllocationOfASolveEndsItOutOfMemory) {
  const Model models[] = {
      {"LP by the active set", buildLp, lpProblem, -5.0, 0},
      {"MINLP, classic branch and bound", buildMinlp, minlpProblem, 0.32, 4},
  };
  for (const Model& model : models) {
    SCOPED_TRACE(model.name);
    // Twice clean: the first settles what a process allocates once.
    solveFailingAt(model, 0);
    const int64_t total = solveFailingAt(model, 0);
    ASSERT_GT(total, 0);
    for (int64_t k = 1; k <= total; ++k) {
      SCOPED_TRACE("allocation " + std::to_string(k));
      solveFailingAt(model, k);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
