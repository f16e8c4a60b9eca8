// Allocation failures while a model is built, loaded or read from a file:
// after any of them the context either refuses the next call with -515 or
// still holds the whole model, so a solve never answers for a model that
// lost part of itself.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/context.h"
#include "models/model_table.h"
#include "models/test_model.h"
#include "options/temp_files.h"
#include "support/capture.h"
#include "support/solution_check.h"
#include "support/tolerance.h"
#include "ulmora.h"

namespace {

// A context that prints nothing, freed on every path.
struct Quiet {
  UM_context* ctx = nullptr;
  PrintCapture out;
  Quiet() {
    EXPECT_EQ(UM_new(&ctx), 0);
    EXPECT_EQ(UM_set_puts_callback(ctx, &PrintCapture::callback, &out), 0);
  }
  ~Quiet() { EXPECT_EQ(UM_free(&ctx), 0); }
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;
};

// The solve after a failure: -515, or the known optimum at the known point.
void expectRefusedOrOptimal(UM_context* ctx, const check::Problem& pb, double fstar, const std::vector<double>& xstar) {
  const int rc = UM_solve(ctx);
  if (rc == UM_RC_ILLEGAL_CALL) return;
  ASSERT_EQ(rc, 0);
  EXPECT_TRUE(check::answerIsOptimal(pb, check::readAnswer(ctx, pb.n, pb.m), fstar, 1e-7));
  double obj = 0.0;
  std::vector<double> x(xstar.size());
  ASSERT_EQ(UM_get_obj_value(ctx, &obj), 0);
  ASSERT_EQ(UM_get_var_primal_values_all(ctx, x.data()), 0);
  EXPECT_PRED_FORMAT4(isNear, obj, fstar, 1e-7, 1e-7);
  for (size_t j = 0; j < x.size(); ++j) EXPECT_PRED_FORMAT4(isNear, x[j], xstar[j], 1e-5, 1e-5) << "x" << j;
}

TEST(PartialFailure, EveryAllocationOfBuildingAndLoadingHs71) {
  const models::Model md = models::findModel("HS71");
  int failures = 0;
  for (int k = 1;; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    ASSERT_LT(k, 5000) << "the sweep does not end";
    Quiet q;
    models::CallbackData data;
    ulm_test_fail_allocation(q.ctx, k);
    int rc = models::buildModel(q.ctx, md, false, &data);
    if (rc == 0) rc = UM_update(q.ctx);
    ulm_test_fail_allocation(q.ctx, 0);
    if (rc == 0) {
      expectRefusedOrOptimal(q.ctx, check::fromModel(md), md.fstar, md.xstar);
      break;
    }
    ++failures;
    EXPECT_EQ(rc, UM_RC_OUT_OF_MEMORY);
    expectRefusedOrOptimal(q.ctx, check::fromModel(md), md.fstar, md.xstar);
  }
  EXPECT_GT(failures, 20);
}

// min x + 2y  s.t.  x + y >= 2,  0 <= x <= 1.5,  y >= 0: x = 1.5, y = 0.5.
const char* const kSmallLp =
    "NAME          SMALL\n"
    "ROWS\n"
    " N  COST\n"
    " G  C1\n"
    "COLUMNS\n"
    "    X         COST      1.0          C1        1.0\n"
    "    Y         COST      2.0          C1        1.0\n"
    "RHS\n"
    "    RHS       C1        2.0\n"
    "BOUNDS\n"
    " UP BND       X         1.5\n"
    "ENDATA\n";

check::Problem smallLp() {
  return check::fromTerms(2, {0.0, 0.0}, {1.5, check::kInf}, {2.0}, {check::kInf}, 0.0, {1.0, 2.0}, {},
                          {{0, 0, 1.0}, {0, 1, 1.0}}, {});
}

TEST(PartialFailure, EveryAllocationOfReadingAnMpsFile) {
  TempDir dir;
  const std::string path = dir.write("small.mps", kSmallLp);
  const std::vector<double> xstar = {1.5, 0.5};
  int failures = 0;
  for (int k = 1;; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    ASSERT_LT(k, 5000) << "the sweep does not end";
    Quiet q;
    ulm_test_fail_allocation(q.ctx, k);
    const int rc = UM_load_mps_file(q.ctx, path.c_str());
    ulm_test_fail_allocation(q.ctx, 0);
    if (rc == 0) {
      expectRefusedOrOptimal(q.ctx, smallLp(), 2.5, xstar);
      break;
    }
    ++failures;
    // Only the reader's own codes, and nothing of the file is left.
    EXPECT_EQ(rc, 16);
    EXPECT_EQ(q.ctx->n, 0);
    EXPECT_EQ(q.ctx->m, 0);
    EXPECT_EQ(q.ctx->illegalCallLatch, 0);
    // Empty and ready for the same file again.
    ASSERT_EQ(UM_load_mps_file(q.ctx, path.c_str()), 0);
    expectRefusedOrOptimal(q.ctx, smallLp(), 2.5, xstar);
  }
  EXPECT_GT(failures, 5);
}

TEST(PartialFailure, AFailedReadLeavesAnEmptyModelThatLoadsAgain) {
  TempDir dir;
  // The BOUNDS line names an unknown column after rows and columns exist.
  std::string bad = kSmallLp;
  bad.replace(bad.find(" UP BND       X "), 16, " UP BND       Z ");
  const std::string badPath = dir.write("bad.mps", bad);
  const std::string goodPath = dir.write("good.mps", kSmallLp);
  Quiet q;
  ASSERT_EQ(UM_set_obj_goal(q.ctx, 1), 0);
  EXPECT_EQ(UM_load_mps_file(q.ctx, badPath.c_str()), 32);
  EXPECT_EQ(q.ctx->n, 0);
  EXPECT_EQ(q.ctx->m, 0);
  EXPECT_EQ(q.ctx->modelHdr.objGoal, 1);
  EXPECT_EQ(q.ctx->illegalCallLatch, 0);
  ASSERT_EQ(UM_set_obj_goal(q.ctx, 0), 0);
  ASSERT_EQ(UM_load_mps_file(q.ctx, goodPath.c_str()), 0);
  expectRefusedOrOptimal(q.ctx, smallLp(), 2.5, {1.5, 0.5});
}

}  // namespace
