// Convexity detection: the semidefiniteness test on small matrices with
// known inertia, the model check on QPs and QCQPs built through the API, and
// the class message of a solve.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/context.h"
#include "presolve/convexity.h"
#include "support/capture.h"
#include "support/solution_check.h"
#include "support/tolerance.h"
#include "ulmora.h"

namespace {

struct Entry {
  int32_t i, j;
  double v;
};

struct MatrixCase {
  const char* name;
  int32_t n;
  std::vector<Entry> entries;
  int negate;
  int isQP;
  int expected;
};

using ConvexityTest = CapturedContextTest;

TEST_F(ConvexityTest, SemidefiniteTestKnownInertia) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<MatrixCase> cases = {
      {"empty", 3, {}, 0, 1, 1},
      {"nonnegative diagonal", 2, {{0, 0, 1.0}, {1, 1, 0.0}}, 0, 1, 1},
      {"one negative diagonal", 2, {{0, 0, 1.0}, {1, 1, -1.0}}, 0, 1, 0},
      {"one negative diagonal negated", 2, {{0, 0, -1.0}, {1, 1, -3.0}}, 1, 1, 1},
      {"definite", 2, {{0, 0, 2.0}, {0, 1, 1.0}, {1, 1, 2.0}}, 0, 1, 1},
      {"singular semidefinite", 2, {{0, 0, 1.0}, {0, 1, 1.0}, {1, 1, 1.0}}, 0, 1, 1},
      {"indefinite", 2, {{0, 0, 1.0}, {0, 1, 2.0}, {1, 1, 1.0}}, 0, 1, 0},
      {"definite negated", 2, {{0, 0, 2.0}, {0, 1, 1.0}, {1, 1, 2.0}}, 1, 1, 0},
      {"concave negated", 2, {{0, 0, -2.0}, {0, 1, 1.0}, {1, 1, -2.0}}, 1, 1, 1},
      // A pure off-diagonal pair: the absent diagonal still gets its shift.
      {"zero diagonal", 2, {{0, 1, 1.0}}, 0, 1, 0},
      {"zero diagonal, variable not in any entry", 3, {{0, 0, 1.0}, {0, 1, 1.0}, {1, 1, 1.0}}, 0, 1, 1},
      // Outside a QP only occurring variables take part (rows 1 and 3 of 5).
      {"compacted semidefinite", 5, {{1, 1, 1.0}, {1, 3, -1.0}, {3, 3, 1.0}}, 0, 0, 1},
      {"compacted indefinite", 5, {{1, 1, 1.0}, {1, 3, -2.0}, {3, 3, 1.0}}, 0, 0, 0},
      {"3x3 semidefinite rank one", 3,
       {{0, 0, 1.0}, {0, 1, 2.0}, {0, 2, 3.0}, {1, 1, 4.0}, {1, 2, 6.0}, {2, 2, 9.0}}, 0, 1, 1},
      {"3x3 one negative eigenvalue", 3,
       {{0, 0, 2.0}, {0, 1, -1.0}, {1, 1, 2.0}, {1, 2, 3.0}, {2, 2, 2.0}}, 0, 1, 0},
  };
  for (const MatrixCase& c : cases) {
    SCOPED_TRACE(c.name);
    ctx->pclass.isQP = c.isQP;
    std::vector<int32_t> i1, i2, w1(static_cast<size_t>(c.n)), w2(static_cast<size_t>(c.n));
    std::vector<double> v;
    for (const Entry& e : c.entries) {
      i1.push_back(e.i);
      i2.push_back(e.j);
      v.push_back(e.v);
    }
    EXPECT_EQ(isPosSemiDef(ctx, c.negate, c.n, static_cast<int64_t>(v.size()), v.data(), nullptr, i1.data(),
                           i2.data(), w1.data(), w2.data()),
              c.expected);
  }
  EXPECT_EQ(cap.text.find("WARNING"), std::string::npos);

  // A factorisation that cannot run never certifies the matrix.
  ctx->pclass.isQP = 1;
  std::vector<int32_t> i1 = {0, 0}, i2 = {0, 1}, w1(2), w2(2);
  std::vector<double> v = {1.0, nan};
  EXPECT_EQ(isPosSemiDef(ctx, 0, 2, 2, v.data(), nullptr, i1.data(), i2.data(), w1.data(), w2.data()), 0);
  EXPECT_NE(cap.text.find("WARNING: Error in automatic convexity detection.\n"
                          "         The model will be treated as non-convex.\n"
                          "         If your model is convex, set option 'convex=1'.\n"),
            std::string::npos);
}

// Models whose curvature the quadratic store does not hold are never
// certified: the older interface declares a QP or QCQP by type and leaves
// its forms to the callbacks, so the store is empty.
TEST_F(ConvexityTest, ModelsTheStoreCannotShowAreUndecided) {
  struct Case {
    const char* name;
    int isQP, isQCQP, objFnType;
  } cases[] = {
      {"neither QP nor QCQP", 0, 0, 1},
      {"general objective in a QCQP", 0, 1, 0},
      {"QP declared by type, no terms", 1, 0, 2},
      {"QCQP declared by type, no terms", 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctx->pclass.isQP = c.isQP;
    ctx->pclass.isQCQP = c.isQCQP;
    ctx->pclass.objFnType = c.objFnType;
    int32_t consConvex = 1;
    EXPECT_EQ(convexCheck(ctx, 0, &consConvex), 0);
    EXPECT_EQ(consConvex, 0);
  }
}

// Two variables in [-5, 5], objective sum of linear terms plus the given
// quadratic terms; one constraint x0 + x1 + q(x) with the given bounds.
struct ModelCase {
  const char* name;
  std::vector<Entry> objQuad;  // user coefficients c * x_i * x_j
  std::vector<Entry> conQuad;
  double conLo, conUp;
  int maximise;
  int hessopt;    // 0 leaves the default
  int convexOpt;  // -1 auto
  int expectedConvexity;
  int expectedCertified;
  int expectedObjResult;  // -1 not tested
  int expectedConResult;  // -1 not tested
};

UM_context* buildModel(const ModelCase& c, PrintCapture* cap) {
  UM_context* m = nullptr;
  if (UM_new(&m) != 0) return nullptr;
  cap->attach(m);
  std::vector<int> vars(2);
  UM_add_vars(m, 2, vars.data());
  const double lo[2] = {-5.0, -5.0}, up[2] = {5.0, 5.0};
  UM_set_var_lobnds_all(m, lo);
  UM_set_var_upbnds_all(m, up);
  const int idx[2] = {0, 1};
  const double lin[2] = {-1.0, -1.0};
  UM_add_obj_linear_struct(m, 2, idx, lin);
  std::vector<int> i1, i2;
  std::vector<double> v;
  for (const Entry& e : c.objQuad) {
    i1.push_back(e.i);
    i2.push_back(e.j);
    v.push_back(e.v);
  }
  if (!v.empty()) UM_add_obj_quadratic_struct(m, static_cast<int64_t>(v.size()), i1.data(), i2.data(), v.data());
  int con = 0;
  UM_add_cons(m, 1, &con);
  const double ones[2] = {1.0, 1.0};
  UM_add_con_linear_struct_one(m, 2, 0, idx, ones);
  i1.clear();
  i2.clear();
  v.clear();
  for (const Entry& e : c.conQuad) {
    i1.push_back(e.i);
    i2.push_back(e.j);
    v.push_back(e.v);
  }
  if (!v.empty())
    UM_add_con_quadratic_struct_one(m, static_cast<int64_t>(v.size()), 0, i1.data(), i2.data(), v.data());
  UM_set_con_lobnds_all(m, &c.conLo);
  UM_set_con_upbnds_all(m, &c.conUp);
  if (c.maximise) UM_set_obj_goal(m, 1);
  if (c.hessopt != 0) UM_set_int_param_by_name(m, "hessopt", c.hessopt);
  UM_set_int_param_by_name(m, "convex", c.convexOpt);
  UM_set_int_param_by_name(m, "outlev", 0);
  UM_set_int_param_by_name(m, "maxit", 50);
  return m;
}

TEST(ConvexityModel, QuadraticModelsKnownAnswers) {
  const double inf = 1e30;
  // x0^2 + x1^2 + x0 x1: Hessian [[2,1],[1,2]]; 0.5 x0^2 + 0.5 x1^2 + x0 x1: [[1,1],[1,1]];
  // 0.5 x0^2 - 0.5 x1^2: [[1,0],[0,-1]].
  const std::vector<Entry> pd = {{0, 0, 1.0}, {1, 1, 1.0}, {0, 1, 1.0}};
  const std::vector<Entry> psd = {{0, 0, 0.5}, {1, 1, 0.5}, {0, 1, 1.0}};
  const std::vector<Entry> indef = {{0, 0, 0.5}, {1, 1, -0.5}};
  const std::vector<Entry> concave = {{0, 0, -1.0}, {1, 1, -1.0}, {0, 1, 1.0}};
  const std::vector<Entry> circle = {{0, 0, 1.0}, {1, 1, 1.0}};
  const std::vector<Entry> negCircle = {{0, 0, -1.0}, {1, 1, -1.0}};
  const std::vector<ModelCase> cases = {
      {"QP positive definite", pd, {}, 1.0, inf, 0, 0, -1, 1, 1, -1, -1},
      {"QP positive semidefinite", psd, {}, 1.0, inf, 0, 0, -1, 1, 1, -1, -1},
      {"QP indefinite", indef, {}, 1.0, inf, 0, 0, -1, 0, 1, -1, -1},
      {"QP maximise concave", concave, {}, 1.0, inf, 1, 0, -1, 1, 1, -1, -1},
      {"QP maximise convex", pd, {}, 1.0, inf, 1, 0, -1, 0, 1, -1, -1},
      {"QP quasi-Newton: objective from the store", indef, {}, 1.0, inf, 0, 2, -1, 0, 0, 0, -1},
      {"QP quasi-Newton definite", pd, {}, 1.0, inf, 0, 2, -1, 1, 1, 1, -1},
      {"QCQP convex <= ", pd, circle, -inf, 1.0, 0, 0, -1, 1, 1, 1, 1},
      {"QCQP >= convex form", pd, circle, -1.0, inf, 0, 0, -1, 0, 0, 1, 0},
      {"QCQP >= concave form", {}, negCircle, -1.0, inf, 0, 0, -1, 1, 1, -1, 1},
      {"QCQP equality", pd, circle, 1.0, 1.0, 0, 0, -1, 0, 0, 1, -1},
      {"QCQP indefinite objective", indef, circle, -inf, 1.0, 0, 0, -1, 0, 0, 0, -1},
      {"option convex=1 overrides", indef, {}, 1.0, inf, 0, 0, 1, 1, 1, -1, -1},
      {"option convex=0 skips the check", pd, circle, -inf, 1.0, 0, 0, 0, 0, 0, -1, -1},
  };
  for (const ModelCase& c : cases) {
    SCOPED_TRACE(c.name);
    PrintCapture cap;
    UM_context* m = buildModel(c, &cap);
    ASSERT_NE(m, nullptr);
    UM_solve(m);
    EXPECT_EQ(m->pclass.convexity, c.expectedConvexity);
    EXPECT_EQ(m->pclass.convexityCertified, c.expectedCertified);
    EXPECT_EQ(m->pclass.objConvexResult, c.expectedObjResult);
    const int conResult = m->conConvexResults != nullptr ? m->conConvexResults[0] : -1;
    EXPECT_EQ(conResult, c.expectedConResult);
    EXPECT_EQ(cap.text.find("WARNING: Error in automatic convexity"), std::string::npos);
    UM_free(&m);
  }
}

// A quadratic constraint that presolve took out carries a form the check
// cannot see any more: neither the model nor its constraints are certified.
TEST(ConvexityModel, RemovedQuadraticConstraintIsNotCertified) {
  ModelCase c{"convex QCQP", {{0, 0, 1.0}, {1, 1, 1.0}}, {{0, 0, 1.0}, {1, 1, 1.0}}, -1e30, 1.0, 0, 0, -1, 1, 1, 1,
              1};
  PrintCapture cap;
  UM_context* m = buildModel(c, &cap);
  ASSERT_NE(m, nullptr);
  UM_solve(m);
  ASSERT_EQ(m->pclass.isQCQP, 1);
  ASSERT_NE(m->cRemoved, nullptr);
  int32_t consConvex = -1;
  EXPECT_EQ(convexCheck(m, 0, &consConvex), 1);
  EXPECT_EQ(consConvex, 1);
  m->cRemoved[0] = 1;
  EXPECT_EQ(convexCheck(m, 0, &consConvex), 0);
  EXPECT_EQ(consConvex, 0);
  m->cRemoved[0] = 0;
  UM_free(&m);
}

// min x0^2 + x1^2 + x0 x1 - x0 - x1 s.t. x0 + x1 >= 1: the free minimiser
// (1/3, 1/3) is infeasible, so the constraint is active; on x0 = x1 = 1/2 the
// gradient (1/2, 1/2) is 1/2 times the constraint normal: f* = -1/4.
TEST(ConvexityModel, ConvexQpIsAnnouncedAndSolved) {
  ModelCase c{"convex QP", {{0, 0, 1.0}, {1, 1, 1.0}, {0, 1, 1.0}}, {}, 1.0, 1e30, 0, 0, -1, 1, 1, -1, -1};
  PrintCapture cap;
  UM_context* m = buildModel(c, &cap);
  ASSERT_NE(m, nullptr);
  UM_set_int_param_by_name(m, "outlev", 2);
  EXPECT_EQ(UM_solve(m), 0);
  EXPECT_NE(cap.text.find("The problem is identified as a convex QP.\n"), std::string::npos);
  int status = -1;
  double obj = 0.0, x[2] = {0.0, 0.0}, lambda[3] = {0.0, 0.0, 0.0};
  EXPECT_EQ(UM_get_solution(m, &status, &obj, x, lambda), 0);
  EXPECT_EQ(status, 0);
  const check::Problem pb = check::fromTerms(2, {-5.0, -5.0}, {5.0, 5.0}, {1.0}, {check::kInf}, 0.0, {-1.0, -1.0},
                                             {{0, 0, 0, 1.0}, {0, 1, 1, 1.0}, {0, 0, 1, 1.0}},
                                             {{0, 0, 1.0}, {0, 1, 1.0}}, {});
  EXPECT_TRUE(check::answerIsOptimal(pb, check::readAnswer(m, 2, 1), -0.25, 2e-6));
  // The default stopping tolerances are 1e-6: an infeasibility of that size
  // moves f by about lambda times as much.
  EXPECT_TRUE(near(obj, -0.25, 2e-6, 0.0)) << obj;
  EXPECT_TRUE(near(x[0], 0.5, 1e-6, 1e-6)) << x[0];
  EXPECT_TRUE(near(x[1], 0.5, 1e-6, 1e-6)) << x[1];
  // Stationarity: grad f = (2x0 + x1 - 1, 2x1 + x0 - 1) balanced by the
  // constraint multiplier, whatever its sign convention.
  const double g0 = 2 * x[0] + x[1] - 1.0, g1 = 2 * x[1] + x[0] - 1.0;
  EXPECT_TRUE(near(std::fabs(lambda[0]), 0.5, 1e-6, 1e-6)) << lambda[0];
  EXPECT_TRUE(near(g0, g1, 1e-6, 0.0));
  UM_free(&m);
}

}  // namespace
