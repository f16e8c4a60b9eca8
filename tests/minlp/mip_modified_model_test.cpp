// The modified model of the integer-variable strategy: integer variables
// relaxed, binaries replaced by complementarity pairs, solved on a child.
#include "minlp/mip_modified_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "mip_test_models.h"
#include "support/tolerance.h"

namespace {

bool has(const std::string& text, const std::string& line) { return text.find(line) != std::string::npos; }

struct Solved {
  int rc;
  double obj;
  std::vector<double> x, lambda;  // lambda: m constraint then n bound multipliers
  check::Answer ans;              // the same with the row values, for the check
};

Solved solve(ModelFixture& m) {
  Solved s{};
  s.rc = UM_solve(m);
  int n = 0;
  EXPECT_EQ(UM_get_number_vars(m, &n), 0);
  s.x.assign(static_cast<size_t>(n), 0.0);
  int mc = 0;
  EXPECT_EQ(UM_get_number_cons(m, &mc), 0);
  s.lambda.assign(static_cast<size_t>(n + mc), 0.0);
  int status = 0;
  EXPECT_EQ(UM_get_solution(m, &status, &s.obj, s.x.data(), s.lambda.data()), 0);
  EXPECT_EQ(status, s.rc);
  s.ans = check::readAnswer(m, n, mc);
  return s;
}

TEST(ModifiedModel, RelaxedIntegersGiveTheContinuousOptimum) {
  struct Case {
    const char* name;
    void (*build)(ModelFixture&);
    check::Problem (*problem)();
    bool global;  // the option, else the variable's own strategy
    double obj, x0, x1, rowMult;  // rowMult: |multiplier| of x + y <= b, the gradient's size
    std::vector<std::string> lines, absent;
  };
  const Case cases[] = {
      {"MIQP, option relax", mipmodels::buildMiqp, [] { return mipmodels::miqpProblem(); }, true, mipmodels::kMiqpRelaxedOpt, 2.4, 1.1, 0.4,
       {"\nModel with integer variables has been modified.\n", "Option 'mip_intvar_strategy' is set to 'relax'.\n",
        "Relaxing 1 integer variable.\n"},
       {}},
      {"one binary relaxed by its own strategy", mipmodels::buildOneBinaryQp, mipmodels::oneBinaryQpProblem, false,
       mipmodels::kOneBinaryRelaxedOpt, 0.45, 1.05, 0.5,
       {"\nModel with integer variables has been modified.\n", "Relaxing 1 integer variable.\n"},
       {"Option 'mip_intvar_strategy' is set to", "Transforming"}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    ModelFixture m;
    tc.build(m);
    if (tc.global)
      ASSERT_EQ(UM_set_int_param_by_name(m, "mip_intvar_strategy", 1), 0);
    else
      ASSERT_EQ(UM_set_mip_intvar_strategy(m, 0, 1), 0);
    const Solved s = solve(m);
    EXPECT_EQ(s.rc, 0) << m.out.text;
    // The continuous optimum of the relaxed model, multipliers included.
    check::Problem relaxed = tc.problem();
    relaxed.types.clear();
    EXPECT_TRUE(check::answerIsOptimal(relaxed, s.ans, tc.obj, 1e-6));
    EXPECT_PRED_FORMAT4(isNear, s.obj, tc.obj, 1e-7, 1e-6);
    EXPECT_PRED_FORMAT4(isNear, s.x[0], tc.x0, 1e-5, 1e-5);
    EXPECT_PRED_FORMAT4(isNear, s.x[1], tc.x1, 1e-5, 1e-5);
    // Stationarity: 2 (x - target) + mu (1, 1) = 0 with mu the row's
    // multiplier; no bound is active.
    ASSERT_EQ(s.lambda.size(), 3u);
    EXPECT_PRED_FORMAT4(isNear, std::fabs(s.lambda[0]), tc.rowMult, 1e-5, 1e-5);
    EXPECT_PRED_FORMAT4(isNear, s.lambda[1], 0.0, 1e-6, 0.0);
    EXPECT_PRED_FORMAT4(isNear, s.lambda[2], 0.0, 1e-6, 0.0);
    for (const std::string& line : tc.lines) EXPECT_TRUE(has(m.out.text, line)) << line << "\n" << m.out.text;
    for (const std::string& line : tc.absent) EXPECT_FALSE(has(m.out.text, line)) << line;
  }
}

// The binary becomes a complementarity pair with its slack: the solve ends
// at one of the two binary points, each a local optimum of the pair form.
TEST(ModifiedModel, MpecStrategyReachesABinaryPoint) {
  ModelFixture m;
  mipmodels::buildOneBinaryQp(m);
  ASSERT_EQ(UM_set_int_param_by_name(m, "mip_intvar_strategy", 2), 0);
  const Solved s = solve(m);
  EXPECT_EQ(s.rc, 0) << m.out.text;
  EXPECT_TRUE(has(m.out.text, "Option 'mip_intvar_strategy' is set to 'mpec'.\n")) << m.out.text;
  EXPECT_TRUE(has(m.out.text, "Transforming 1 binary variable to a complementarity constraint.\n"));
  ASSERT_EQ(s.x.size(), 2u);  // the slack stays in the child
  check::Answer primal = s.ans;
  primal.lambda.clear();
  EXPECT_TRUE(check::answerIsRight(mipmodels::oneBinaryQpProblem(), primal));
  const bool atZero = std::fabs(s.x[0]) <= 1e-6, atOne = std::fabs(s.x[0] - 1.0) <= 1e-6;
  EXPECT_TRUE(atZero || atOne) << s.x[0];
  EXPECT_PRED_FORMAT4(isNear, s.obj, atZero ? mipmodels::kOneBinaryOpt : mipmodels::kOneBinaryOther, 1e-7, 1e-6);
  EXPECT_PRED_FORMAT4(isNear, s.x[1], atZero ? 1.3 : 0.5, 1e-5, 1e-5);
}

// Three binaries: the plural message, and a point of the user's three
// variables with every binary at 0 or 1 and the rows satisfied.
TEST(ModifiedModel, MpecStrategyOnTheBinaryMilp) {
  ModelFixture m;
  mipmodels::buildBinaryMilp(m);
  ASSERT_EQ(UM_set_int_param_by_name(m, "mip_intvar_strategy", 2), 0);
  const Solved s = solve(m);
  EXPECT_EQ(s.rc, 0) << m.out.text;
  EXPECT_TRUE(has(m.out.text, "Transforming 3 binary variables to complementarity constraints.\n")) << m.out.text;
  ASSERT_EQ(s.x.size(), 3u);
  for (double v : s.x) EXPECT_TRUE(std::fabs(v) <= 1e-6 || std::fabs(v - 1.0) <= 1e-6) << v;
  check::Answer primal = s.ans;
  primal.lambda.clear();
  EXPECT_TRUE(check::answerIsRight(mipmodels::binaryMilpProblem(), primal));
  EXPECT_PRED_FORMAT4(isNear, s.obj, 5 * s.x[0] + 4 * s.x[1] + 3 * s.x[2], 1e-6, 1e-6);
  EXPECT_LE(s.obj, mipmodels::kMilpOpt + 1e-6);
}

// The child as built: sizes, types, the pair rows, the slack's start value
// and marks; general integers are never replaced.
TEST(ModifiedModel, ChildOfTheMpecStrategy) {
  {
    SCOPED_TRACE("binary started at 0.3");
    ModelFixture m;
    mipmodels::buildOneBinaryQp(m);
    const double x0[2] = {0.3, 1.0};
    ASSERT_EQ(UM_set_var_primal_init_values_all(m, x0), 0);
    ASSERT_EQ(UM_set_int_param_by_name(m, "mip_intvar_strategy", 2), 0);
    MinlpModelType* model = MODELconstruct(m.ctx);
    ASSERT_EQ(MODELinit(model), 0);
    UM_context* child = model->child;
    EXPECT_EQ(model->varMarks[0], 2);
    EXPECT_EQ(model->varMarks[1], 0);
    EXPECT_EQ(child->n, 3);
    EXPECT_EQ(child->m, 2);
    EXPECT_EQ(child->xTypes[0], 0);
    EXPECT_EQ(child->xTypes[2], 0);
    EXPECT_EQ(child->xLoBnds[2], 0.0);
    EXPECT_EQ(child->xUpBnds[2], 1.0);
    EXPECT_EQ(child->cLoBnds[1], 1.0);
    EXPECT_EQ(child->cUpBnds[1], 1.0);
    EXPECT_PRED_FORMAT4(isNear, child->x[2], 0.7, 1e-15, 0.0);
    ASSERT_EQ(child->modelHdr.numCompCons, 1);
    EXPECT_EQ(child->ccIndexVars1[0], 0);
    EXPECT_EQ(child->ccIndexVars2[0], 2);
    ASSERT_NE(child->mpecSlackVars, nullptr);
    EXPECT_EQ(child->mpecSlackVars[2], 1);
    EXPECT_EQ(child->mip_intvar_strategy, 0);
    EXPECT_EQ(child->datacheck, 0);
    MODELfree(model);
    MODELdestruct(model);
  }
  {
    SCOPED_TRACE("general integers only");
    ModelFixture m;
    mipmodels::buildMiqp(m);
    ASSERT_EQ(UM_set_int_param_by_name(m, "mip_intvar_strategy", 2), 0);
    MinlpModelType* model = MODELconstruct(m.ctx);
    ASSERT_EQ(MODELinit(model), 0);
    EXPECT_EQ(model->varMarks[0], 0);
    EXPECT_EQ(model->child->n, 2);
    EXPECT_EQ(model->child->modelHdr.numCompCons, 0);
    EXPECT_EQ(model->child->xTypes[0], 1);
    EXPECT_EQ(m.out.text, "");
    MODELfree(model);
    MODELdestruct(model);
  }
}

// Residuals r1 = x0 - 0.3, r2 = x1 - 2 with x0 binary: the mpec strategy
// does not apply to a least-squares model and nothing is modified.
TEST(ModifiedModel, LeastSquaresModelIgnoresTheMpecStrategy) {
  ModelFixture m(2, 0, 2);
  ASSERT_EQ(UM_set_var_type(m, 0, 2), 0);
  ASSERT_EQ(UM_add_rsd_linear_term(m, 0, 0, 1.0), 0);
  ASSERT_EQ(UM_add_rsd_linear_term(m, 1, 1, 1.0), 0);
  const double consts[2] = {-0.3, -2.0};
  ASSERT_EQ(UM_add_rsd_constants_all(m, consts), 0);
  ASSERT_EQ(UM_set_int_param_by_name(m, "mip_intvar_strategy", 2), 0);
  m.out.text.clear();
  UM_solve(m);  // the mixed-integer road, as without the option
  EXPECT_TRUE(has(m.out.text, "WARNING: Option mip_intvar_strategy=2 is not valid when solving a least-squares "
                              "model.\n         This option setting will be ignored.\n"))
      << m.out.text;
  EXPECT_FALSE(has(m.out.text, "Model with integer variables has been modified."));
}

TEST(ModifiedModel, ChildOutputPassesThroughUnchanged) {
  ModelFixture m;
  MinlpModelData data{};
  data.parent = m.ctx;
  EXPECT_EQ(modelPuts("100% of 5 %d %s\n", &data), 0);
  EXPECT_EQ(modelPuts("dropped\n", nullptr), 0);
  EXPECT_EQ(m.out.text, "100% of 5 %d %s\n");
}

}  // namespace

namespace {

// Every allocation of the parent failing in turn: -503 each time, or the
// solve's own result once k passes the last allocation; the context is
// released cleanly either way.
TEST(ModifiedModel, AllocationFailuresEndTheSolveCleanly) {
  bool reachedEnd = false;
  for (int64_t k = 1; k <= 400 && !reachedEnd; ++k) {
    SCOPED_TRACE(k);
    ModelFixture m;
    mipmodels::buildMiqp(m);
    ASSERT_EQ(UM_set_int_param_by_name(m, "mip_intvar_strategy", 1), 0);
    ulm_test_fail_allocation(m.ctx, k);
    const int rc = UM_solve(m);
    if (rc == 0) {
      reachedEnd = true;
    } else {
      EXPECT_EQ(rc, -503) << m.out.text;
    }
  }
  EXPECT_TRUE(reachedEnd);
}

}  // namespace
