// What the structure stores keep and compute: stored terms, the layout a
// load relies on, evaluation against hand-computed values, deletions applied
// at a re-load, and the refusals after a solve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/conic_structure.h"
#include "model/eval_callbacks.h"
#include "model/linear_structure.h"
#include "model/model_store.h"
#include "model/quadratic_structure.h"
#include "model/term_lists.h"
#include "core/alloc.h"
#include "core/context.h"
#include "support/model_fixture.h"
#include "support/capture.h"
#include "ulmora.h"
#include "support/tolerance.h"

namespace {


// Short access to the model's internal stores. Each accessor reads through ctx on every call, so a
// test sees the current store and keeps no pointer of its own.
struct Model : ModelFixture {
  using ModelFixture::ModelFixture;
  UMMOD* mod() const { return ctx->model; }
  UMLIN* lin() const { return ctx->model->lin; }
  UMQUAD* quad() const { return ctx->model->quad; }
};

// Lays out linear and quadratic terms the way a load leaves them: quadratic
// terms ordered by constraint with the objective first, the quadratic
// Jacobian entries right behind the linear ones, every term-list entry its
// own nonzero, and the counts at load recorded.
void loadTerms(UM_context* ctx) {
  UMMOD* mod = ctx->model;
  const int64_t h = mod->hessTermCount;
  std::vector<int64_t> order(static_cast<size_t>(h));
  std::iota(order.begin(), order.end(), 0);
  // The objective's terms carry constraint index -1, so an ascending sort puts them first. The
  // sort must be stable because the order of first occurrence within a constraint decides the
  // order of its Jacobian entries. For terms with constraints 0, 0, 1, 1, -1 the order becomes 4,
  // 0, 1, 2, 3.
  std::stable_sort(order.begin(), order.end(),
                   [&](int64_t a, int64_t b) { return mod->hessTermCons[a] < mod->hessTermCons[b]; });
  // Works from a full copy, since writing in place would overwrite values that later positions
  // still need. The same order has to be applied to all four arrays below, or a term's constraint,
  // variables and coefficient would no longer belong together.
  auto permute = [&](auto* p) {
    std::vector<std::remove_pointer_t<decltype(p)>> copy(p, p + h);
    for (int64_t t = 0; t < h; ++t) p[t] = copy[static_cast<size_t>(order[static_cast<size_t>(t)])];
  };
  if (h > 0) {
    permute(mod->hessTermCons);
    permute(mod->hessTermVars1);
    permute(mod->hessTermVars2);
    permute(mod->hessTermValues);
  }
  um_point_term_views(mod);
  // The ranges describe each constraint's terms as one contiguous block, so they can only be set
  // up once the arrays are sorted.
  UMQUADinitTermRanges(mod->quad);
  UMQUADprocessJac(mod->quad);
  UMQUADinitJacRowPtrs(ctx, mod->quad);
  UMLINinitJacRowPtrs(ctx, mod->lin);
  // With identity positions, slot k of an evaluator's output belongs to term k. The tests rely on
  // this when they size their result arrays by the term counts and read the variables of slot k
  // from the term list.
  for (int64_t k = 0; k < mod->jacTermCount; ++k) mod->jacTermPos[k] = k;
  for (int64_t t = 0; t < h; ++t) mod->hessTermPos[t] = t;
  for (int64_t k = 0; k < mod->rsdJacTermCount; ++k) mod->rsdJacTermPos[k] = k;
  // The counts at load separate loaded terms from those added later. In the deletion test five
  // linear constraint terms are loaded, and a coefficient change then raises conNnz to 6 while
  // this count stays at 5.
  mod->lin->conNnzAtLoad = mod->lin->conNnz;
  mod->lin->objNnzAtLoad = mod->lin->objNnz;
  mod->jacTermsLoaded = mod->jacTermCount;
}

// The Jacobian values by (constraint, variable), summed over the term list.
std::map<std::pair<int, int>, double> denseJacobian(const UMMOD* mod, const std::vector<double>& jac) {
  // A new key starts at 0.0, so repeated pairs add up, while a pair without a term stays absent
  // and can be tested for. In the example at (1, 2, 3), pair (0, 0) receives 1 from the linear
  // term and 2 * x1 = 4 from the quadratic one, giving 5.
  std::map<std::pair<int, int>, double> dense;
  for (int64_t k = 0; k < mod->jacTermCount; ++k) dense[{mod->jacTermCons[k], mod->jacTermVars[k]}] += jac[k];
  return dense;
}

// Three variables, two constraints:
//   objective  2 x0 - x2 + 3 x1^2 + 1.5 x0 x2
//   c0         x0 + 4 x1 + 2 x0 x1 - x2^2
//   c1         || (x0 - 1, 2 x1 + x2 + 0.5) ||
void buildExample(UM_context* ctx) {
  const int objVars[] = {0, 2};
  const double objCoefs[] = {2.0, -1.0};
  ASSERT_EQ(UM_add_obj_linear_struct(ctx, 2, objVars, objCoefs), 0);
  // The second pair is given as (2, 0) on purpose: the store keeps the smaller index first, and
  // the second-derivative test looks the term up as (0, 2).
  const int q1[] = {1, 2};
  const int q2[] = {1, 0};
  const double qCoefs[] = {3.0, 1.5};
  ASSERT_EQ(UM_add_obj_quadratic_struct(ctx, 2, q1, q2, qCoefs), 0);
  const int cons[] = {0, 0};
  const int vars[] = {0, 1};
  const double coefs[] = {1.0, 4.0};
  ASSERT_EQ(UM_add_con_linear_struct(ctx, 2, cons, vars, coefs), 0);
  const int c1[] = {0, 2};
  const int c2[] = {1, 2};
  const double cCoefs[] = {2.0, -1.0};
  ASSERT_EQ(UM_add_con_quadratic_struct_one(ctx, 2, 0, c1, c2, cCoefs), 0);
  // Each entry names a coordinate of the norm, a variable and a coefficient. Coordinate 1 appears
  // twice and so becomes 2 x1 + x2; the constants in b are then added per coordinate.
  const int coords[] = {0, 1, 1};
  const int normVars[] = {0, 1, 2};
  const double normCoefs[] = {1.0, 2.0, 1.0};
  const double b[] = {-1.0, 0.5};
  ASSERT_EQ(UM_add_con_L2norm(ctx, 1, 2, 3, coords, normVars, normCoefs, b), 0);
}

// Coefficients are kept as second derivatives. A diagonal term is doubled (3 x2^2 becomes 6, 4
// x3^2 becomes 8), and an off-diagonal one keeps its value but has its indices put in ascending
// order, so (5, 1) becomes (1, 5). The store keeps the order of the calls until loadTerms sorts
// it.
TEST(StructureStores, QuadraticStorageConvention) {
  Model model(8, 2);
  const int cons[] = {0, 0, 1, 1, 1};
  const int v1[] = {2, 5, 3, 7, 3};
  const int v2[] = {2, 1, 7, 7, 3};
  const double coefs[] = {3.0, -2.0, 1.0, 0.0, 4.0};
  ASSERT_EQ(UM_add_con_quadratic_struct(model.ctx, 5, cons, v1, v2, coefs), 0);
  const int ov[] = {4};
  const double zero[] = {0.0};
  ASSERT_EQ(UM_add_obj_quadratic_struct(model.ctx, 1, ov, ov, zero), 0);
  const UMMOD* mod = model.mod();
  // The zero constraint coefficient is dropped, the zero objective one kept.
  ASSERT_EQ(mod->hessTermCount, 5);
  EXPECT_EQ(model.quad()->termNnz, 5);
  EXPECT_EQ(model.quad()->conTermNnz, 4);
  EXPECT_EQ(model.quad()->objTermNnz, 1);
  const int expCons[] = {0, 0, 1, 1, -1};
  const int expV1[] = {2, 1, 3, 3, 4};
  const int expV2[] = {2, 5, 7, 3, 4};
  const double expCoef[] = {6.0, -2.0, 1.0, 8.0, 0.0};
  for (int t = 0; t < 5; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(mod->hessTermCons[t], expCons[t]);
    EXPECT_EQ(mod->hessTermVars1[t], expV1[t]);
    EXPECT_EQ(mod->hessTermVars2[t], expV2[t]);
    EXPECT_EQ(mod->hessTermValues[t], expCoef[t]);
    EXPECT_EQ(mod->hessTermKinds[t], 2);
  }
  // The objective counts as quadratic even though its only term has coefficient zero.
  EXPECT_EQ(model.ctx->modelHdr.objType, 2);

  // Constraint 0 brings variables 2, 1, 5 in order of first occurrence;
  // constraint 1 uses variables 3 and 7 in three terms: two entries.
  loadTerms(model.ctx);
  const UMQUAD* quad = model.quad();
  ASSERT_EQ(quad->jacEntryNnz, 5);
  EXPECT_EQ(quad->jacEntryStarts[1], 3);
  EXPECT_EQ(quad->jacEntryStarts[2], 5);
  const int entryVars[] = {2, 1, 5, 3, 7};
  for (int e = 0; e < 5; ++e) EXPECT_EQ(quad->jacEntryVars[e], entryVars[e]);
  // After sorting, the objective's single term fills positions 0 to 1 (end excluded) and the two
  // terms of constraint 0 follow, so constraint 1 starts at 3.
  EXPECT_EQ(quad->objTermRange[0], 0);
  EXPECT_EQ(quad->objTermRange[1], 1);
  EXPECT_EQ(quad->conTermStarts[1], 3);
}

TEST(StructureStores, DiagonalTermValueAndGradient) {
  // 3 x2^2 is stored as 6 and evaluates to 3 x2^2 with gradient 6 x2.
  Model model(3, 1);
  ASSERT_EQ(UM_add_con_quadratic_term(model.ctx, 0, 2, 2, 3.0), 0);
  loadTerms(model.ctx);
  const double x[] = {0.0, 0.0, 1.5};
  double c = 0.0;
  UMQUADevalFC(model.quad(), x, nullptr, &c);
  // Half the stored coefficient times the square: 0.5 * 6 * 1.5 * 1.5 = 6.75. The gradient below
  // uses the stored value as it is: 6 * 1.5 = 9.
  EXPECT_TRUE(near(c, 6.75));
  std::vector<double> jac(static_cast<size_t>(model.mod()->jacTermCount), 0.0);
  UMQUADevalGA(model.quad(), x, nullptr, jac.data());
  // Both indices of a diagonal term are the same variable, so it brings one Jacobian entry and not
  // two.
  ASSERT_EQ(jac.size(), 1u);
  EXPECT_TRUE(near(jac[0], 9.0));
}

// The expected numbers follow from the formulas above buildExample. At (1, 2, 3) the objective is
// 2 - 3 + 12 + 4.5 = 15.5, c0 is 1 + 8 + 4 - 9 = 4, and c1 is the length of (0, 7.5).
TEST(StructureStores, ValuesAndDerivativesOfTheExample) {
  struct Case {
    const char* name;
    double x[3];
    double obj;
    double grad[3];
    double c[2];
    double jac0[3];
  };
  const Case cases[] = {
      {"(1, 2, 3)", {1, 2, 3}, 15.5, {6.5, 12, 0.5}, {4, 7.5}, {5, 6, -6}},
      {"origin", {0, 0, 0}, 0.0, {2, 0, -1}, {0, 1.118033988749895}, {1, 4, 0}},
      {"(-1, 0.5, 2)", {-1, 0.5, 2}, -6.25, {5, 3, -2.5}, {-4, 4.031128874149275}, {2, 2, -4}},
  };
  Model model(3, 2);
  buildExample(model.ctx);
  loadTerms(model.ctx);
  const UMMOD* mod = model.mod();
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // The evaluation layer's order: linear, quadratic, then the norms.
    double obj = 0.0;
    // The evaluators add to what they find, so the results have to start at zero and the three
    // parts sum up to the full value.
    double c[2] = {0.0, 0.0};
    UMLINevalFC(model.lin(), tc.x, &obj, c);
    UMQUADevalFC(model.quad(), tc.x, &obj, c);
    UMCONICevalFC(model.ctx, tc.x, &obj, c);
    EXPECT_TRUE(near(obj, tc.obj));
    EXPECT_TRUE(near(c[0], tc.c[0]));
    EXPECT_TRUE(near(c[1], tc.c[1]));

    double grad[3] = {0.0, 0.0, 0.0};
    std::vector<double> jac(static_cast<size_t>(mod->jacTermCount), 0.0);
    // The linear and quadratic parts write to one shared array: the linear terms' slots come first
    // and the quadratic entries' slots follow. Only the sum per pair is the derivative, hence
    // denseJacobian.
    UMLINevalGA(model.lin(), tc.x, grad, jac.data());
    UMQUADevalGA(model.quad(), tc.x, grad, jac.data());
    const auto dense = denseJacobian(mod, jac);
    for (int j = 0; j < 3; ++j) {
      SCOPED_TRACE(j);
      EXPECT_TRUE(near(grad[j], tc.grad[j]));
      const auto it = dense.find({0, j});
      // A pair without any term counts as a zero derivative.
      EXPECT_TRUE(near(it == dense.end() ? 0.0 : it->second, tc.jac0[j]));
    }
    EXPECT_EQ(dense.count({1, 0}), 0u);  // the norm brings no Jacobian entries
  }
}

// The second derivatives are the objective's plus each constraint's weighted by its lambda. Entry
// (0,1) is 0.5 * 2 = 1 and (2,2) is 0.5 * -2 = -1. With the vector (1, -2, 3), the first component
// of the product is 1 * -2 + 1.5 * 3 = 2.5, and without the objective it is -2.
TEST(StructureStores, QuadraticSecondDerivatives) {
  struct Case {
    const char* name;
    int type;
    // Left empty for the product cases, so the loop over it checks nothing there.
    std::map<std::pair<int, int>, double> hess;  // upper triangle
    // Checked in every case: a request for the matrix has to leave the product array at zero.
    double hessVec[3];
  };
  // lambda = (0.5, 7): the objective's H has (1,1) 6 and (0,2) 1.5, c0's
  // H has (0,1) 2 and (2,2) -2; c1 has no quadratic part.
  const Case cases[] = {
      {"with the objective", EVALH, {{{0, 1}, 1.0}, {{0, 2}, 1.5}, {{1, 1}, 6.0}, {{2, 2}, -1.0}}, {0, 0, 0}},
      {"without the objective", EVALH_NO_F, {{{0, 1}, 1.0}, {{0, 2}, 0.0}, {{1, 1}, 0.0}, {{2, 2}, -1.0}}, {0, 0, 0}},
      {"product", EVALHV, {}, {2.5, -11.0, -1.5}},
      {"product without the objective", EVALHV_NO_F, {}, {-2.0, 1.0, -3.0}},
  };
  Model model(3, 2);
  buildExample(model.ctx);
  loadTerms(model.ctx);
  const UMMOD* mod = model.mod();
  // The point has no influence on the expected values, because second derivatives of quadratic
  // terms are constant.
  const double x[] = {1.0, 2.0, 3.0};
  const double lambda[] = {0.5, 7.0};
  const double vec[] = {1.0, -2.0, 3.0};
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    std::vector<double> hess(static_cast<size_t>(mod->hessTermCount), 0.0);
    double hv[3] = {0.0, 0.0, 0.0};
    UMQUADevalH(model.quad(), tc.type, x, lambda, 1.0, vec, hess.data(), hv);
    std::map<std::pair<int, int>, double> dense;
    for (int64_t t = 0; t < mod->hessTermCount; ++t)
      dense[{mod->hessTermVars1[t], mod->hessTermVars2[t]}] += hess[static_cast<size_t>(t)];
    for (const auto& entry : tc.hess) EXPECT_TRUE(near(dense[entry.first], entry.second));
    for (int j = 0; j < 3; ++j) EXPECT_TRUE(near(hv[j], tc.hessVec[j]));
  }
}

TEST(StructureStores, NormRecordsOnOneConstraintAddUp) {
  Model model(2, 1);
  const int coord[] = {0, 0};
  const int vars[] = {0, 1};
  const double coefs[] = {3.0, 1.0};
  // || 3 x0 + x1 ||: the repeated coordinate adds both entries.
  ASSERT_EQ(UM_add_con_L2norm(model.ctx, 0, 1, 2, coord, vars, coefs, nullptr), 0);
  // The second coordinate has a constant but no coefficient entry, so it is 4 at every point.
  const double b[] = {0.0, 4.0};
  const int zero = 0;
  const double one = 1.0;
  // || (x0, 4) ||
  ASSERT_EQ(UM_add_con_L2norm(model.ctx, 0, 2, 1, &zero, &zero, &one, b), 0);
  ASSERT_EQ(model.mod()->numCones, 2);
  const double x[] = {1.0, -5.0};
  // Starts at 10 to show that the norms are added to the value already there. The first is |3 - 5|
  // = 2 and the second is sqrt(1 + 16).
  double c = 10.0;
  UMCONICevalFC(model.ctx, x, nullptr, &c);
  EXPECT_TRUE(near(c, 10.0 + 2.0 + std::sqrt(17.0)));
}

TEST(StructureStores, RefusedNormLeavesNoRecord) {
  Model model(2, 1);
  // Coordinate 3 lies outside the norm's dimension of 2. The entry before it is valid, so a check
  // that stored entries as it went would leave something behind.
  const int coords[] = {0, 3};
  const int vars[] = {0, 1};
  const double coefs[] = {1.0, 1.0};
  EXPECT_EQ(UM_add_con_L2norm(model.ctx, 0, 2, 2, coords, vars, coefs, nullptr), UM_RC_BAD_CON_INDEX);
  EXPECT_EQ(model.mod()->numCones, 0);
  EXPECT_EQ(model.ctx->cTypes[0], -1);
  double c = 0.0;
  // coefs merely serves as a point here. With no record stored, the value has to stay exactly
  // zero.
  UMCONICevalFC(model.ctx, coefs, nullptr, &c);
  EXPECT_EQ(c, 0.0);
}

TEST(StructureStores, BadTermAddsNothingOfTheCall) {
  Model model(3, 2);
  ASSERT_EQ(UM_add_con_linear_term(model.ctx, 0, 0, 1.0), 0);
  std::vector<int> cons(10, 1), vars(10, 2);
  std::vector<double> coefs(10, 1.0);
  // Only the last of ten entries is bad, with variable 3 in a model of three. The nine valid ones
  // before it must not be stored either, while the term from the earlier call stays.
  vars[9] = 3;
  EXPECT_EQ(UM_add_con_linear_struct(model.ctx, 10, cons.data(), vars.data(), coefs.data()), UM_RC_BAD_VAR_INDEX);
  EXPECT_EQ(model.mod()->jacTermCount, 1);
  EXPECT_EQ(model.lin()->conNnz, 1);
  EXPECT_EQ(model.ctx->cTypes[1], -1);
  EXPECT_EQ(model.ctx->illegalCallLatch, 1);
}

TEST(StructureStores, FailedLinearPartStopsTheQuadraticCall) {
  Model model(3, 1);
  const int cons[] = {0, 0, 0};
  const int v1[] = {0, 1, 2};
  // The -1 makes the middle entry a linear term, so this one call has work for both stores.
  const int v2[] = {0, -1, 2};
  const double coefs[] = {1.0, 2.0, 3.0};
  // The first allocation of the call is the linear part's.
  ulm_test_fail_allocation(model.ctx, 1);
  EXPECT_EQ(UM_add_con_quadratic_struct(model.ctx, 3, cons, v1, v2, coefs), UM_RC_OUT_OF_MEMORY);
  // Switches the forced failure off again, so the refusal of the repeated call below cannot come
  // from an allocation.
  ulm_test_fail_allocation(model.ctx, 0);
  EXPECT_EQ(model.mod()->hessTermCount, 0);
  EXPECT_EQ(model.quad()->termNnz, 0);
  EXPECT_EQ(model.lin()->conNnz, 0);
  EXPECT_EQ(model.ctx->cTypes[0], -1);
  EXPECT_EQ(UM_add_con_quadratic_struct(model.ctx, 3, cons, v1, v2, coefs), UM_RC_ILLEGAL_CALL);
}

TEST(StructureStores, ZeroObjectiveTermsAreStored) {
  Model model(2, 0);
  const int vars[] = {1, 0};
  const double coefs[] = {0.0, 2.0};
  ASSERT_EQ(UM_add_obj_linear_struct(model.ctx, 2, vars, coefs), 0);
  EXPECT_EQ(model.lin()->objNnz, 2);
  // The linear part alone gives type 1, the zero coefficient included.
  EXPECT_EQ(model.ctx->modelHdr.objType, 1);
  EXPECT_EQ(model.mod()->objAdded, 1);
  // A quadratic term with second index -1 lands here too.
  const int v1 = 1, v2 = -1;
  const double coef = 5.0;
  ASSERT_EQ(UM_add_obj_quadratic_struct(model.ctx, 1, &v1, &v2, &coef), 0);
  EXPECT_EQ(model.lin()->objNnz, 3);
  EXPECT_EQ(model.quad()->termNnz, 0);
  const double x[] = {3.0, -1.0};
  double obj = 0.0;
  double grad[2] = {0.0, 0.0};
  UMLINevalFC(model.lin(), x, &obj, nullptr);
  UMLINevalGA(model.lin(), x, grad, nullptr);
  // 0 * -1 + 2 * 3 + 5 * -1 = 1. Variable 1 has two terms, the stored zero and the 5, and its
  // gradient is their sum.
  EXPECT_EQ(obj, 1.0);
  EXPECT_EQ(grad[0], 2.0);
  EXPECT_EQ(grad[1], 5.0);
}

TEST(StructureStores, ResidualTerms) {
  Model model(2, 0, 2);
  const int rsds[] = {1, 0, 1};
  const int vars[] = {0, 1, 1};
  const double coefs[] = {2.0, 0.0, -1.0};
  ASSERT_EQ(UM_add_rsd_linear_struct(model.ctx, 3, rsds, vars, coefs), 0);
  EXPECT_EQ(model.lin()->rsdNnz, 3);
  EXPECT_EQ(model.ctx->rsdTypes[0], 1);
  // Residual 0 gets the linear type as well, although its only coefficient is zero.
  EXPECT_EQ(model.ctx->rsdTypes[1], 1);
  loadTerms(model.ctx);
  const double x[] = {1.5, 4.0};
  double r[2] = {0.0, 0.0};
  UMLINevalR(model.lin(), x, r);
  EXPECT_EQ(r[0], 0.0);
  // 2 * 1.5 - 1 * 4 = -1. The Jacobian below is simply the coefficients in the order of the call,
  // the zero included.
  EXPECT_EQ(r[1], -1.0);
  std::vector<double> rj(3, 0.0);
  UMLINevalRJ(model.lin(), x, rj.data());
  EXPECT_EQ(rj, (std::vector<double>{2.0, 0.0, -1.0}));
}

// Splits the structure calls into those refused once a solve has run and those accepted as a
// change. The indices used are valid for the model of the loop, so a refusal is due to the solve
// state. The messages name the _struct function even when the single-term form was called.
TEST(StructureStores, StructureCallsAfterASolve) {
  struct Case {
    const char* name;
    int (*call)(UM_context*);
    int rc;
    const char* firstLine;  // null: accepted
  };
  const Case cases[] = {
      {"residual terms", [](UM_context* c) { return UM_add_rsd_linear_term(c, 0, 0, 1.0); }, UM_RC_ILLEGAL_CALL,
       "ERROR: UM_add_rsd_linear_struct() cannot be called to modify the existing problem\n"},
      {"quadratic terms", [](UM_context* c) { return UM_add_con_quadratic_term(c, 0, 0, 1, 1.0); }, UM_RC_ILLEGAL_CALL,
       "ERROR: UM_add_con_quadratic_struct() cannot be called to modify the existing problem\n"},
      {"objective quadratic terms", [](UM_context* c) { return UM_add_obj_quadratic_term(c, 0, 1, 1.0); },
       UM_RC_ILLEGAL_CALL, "ERROR: UM_add_obj_quadratic_struct() cannot be called to modify the existing problem\n"},
      {"L2 norm",
       [](UM_context* c) {
         const int zero = 0;
         const double one = 1.0;
         return UM_add_con_L2norm(c, 0, 1, 1, &zero, &zero, &one, nullptr);
       },
       UM_RC_ILLEGAL_CALL, "ERROR: UM_add_con_L2norm() cannot be called to modify the existing problem\n"},
      {"callback block", [](UM_context* c) { return UM_add_eval_callback_all(c, nullptr, nullptr); },
       UM_RC_ILLEGAL_CALL, "ERROR: UM_add_eval_callback_all() cannot be called to modify the existing problem\n"},
      {"linear constraint term", [](UM_context* c) { return UM_add_con_linear_term(c, 0, 1, 1.0); }, 0, nullptr},
      {"deleting a constraint term", [](UM_context* c) { return UM_del_con_linear_term(c, 0, 1); }, 0, nullptr},
      {"changing an objective term", [](UM_context* c) { return UM_chg_obj_linear_term(c, 1, 3.0); }, 0, nullptr},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Every case needs a fresh model, because an accepted call changes solveState and would alter
    // the start of the next case.
    Model model(2, 1, 1);
    model.ctx->solveState = -1;  // as a solve leaves it
    model.out.text.clear();
    EXPECT_EQ(tc.call(model.ctx), tc.rc);
    if (tc.firstLine == nullptr) {
      EXPECT_EQ(model.out.text, "");
      EXPECT_EQ(model.ctx->solveState, 1);  // changed since the solve
    } else {
      // All refusals share this second line, so the table holds only the first.
      EXPECT_EQ(model.out.text, std::string(tc.firstLine) + "       after a solve.\n");
      // A refused call must not mark the model as changed.
      EXPECT_EQ(model.ctx->solveState, -1);
    }
  }
}

TEST(StructureStores, DeletionsApplyAtTheReload) {
  // c0: x0 + 2 x1 + 3 x1 (a repeated pair) + 9 x2, c1: 5 x2, c2: x0^2.
  Model model(3, 3);
  const int cons[] = {0, 0, 0, 0, 1};
  const int vars[] = {0, 1, 1, 2, 2};
  const double coefs[] = {1.0, 2.0, 3.0, 9.0, 5.0};
  ASSERT_EQ(UM_add_con_linear_struct(model.ctx, 5, cons, vars, coefs), 0);
  ASSERT_EQ(UM_add_con_quadratic_term(model.ctx, 2, 0, 0, 1.0), 0);
  loadTerms(model.ctx);
  model.ctx->solveState = -1;

  // Delete both (0, 1) terms and the only term of c1; change x0's coefficient
  // in c0 to 7; a pair without a term is ignored.
  const int delCons[] = {1, 0, 2};
  const int delVars[] = {2, 1, 1};
  ASSERT_EQ(UM_del_con_linear_struct(model.ctx, 3, delCons, delVars), 0);
  // A change drops the loaded term at the re-load and appends a new one with the new value, which
  // is why the count below is 6 and not 5.
  ASSERT_EQ(UM_chg_con_linear_term(model.ctx, 0, 0, 7.0), 0);
  EXPECT_EQ(model.ctx->solveState, 1);
  // Nothing is removed before the load.
  EXPECT_EQ(model.lin()->conNnz, 6);

  UMMOD* mod = model.mod();
  // Cleared so that the kinds checked below can only have been written by UMLINprocessJac.
  for (int64_t k = 0; k < mod->jacTermCount; ++k) mod->jacTermKinds[k] = 0;
  UMLINprocessJac(model.lin());
  // Of six linear terms, four go: both (0, 1) terms, (1, 2) and the old (0, 0). That leaves 9 x2
  // and the new 7 x0 in c0, and the quadratic entry of c2 makes three in the list.
  ASSERT_EQ(model.lin()->conNnz, 2);
  ASSERT_EQ(mod->jacTermCount, 3);
  // The kept term, the quadratic entry moved down behind it, then the term
  // added since the load.
  const int expCons[] = {0, 2, 0};
  const int expVars[] = {2, 0, 0};
  const int expKinds[] = {1, 2, 1};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(mod->jacTermCons[k], expCons[k]);
    EXPECT_EQ(mod->jacTermVars[k], expVars[k]);
    EXPECT_EQ(mod->jacTermKinds[k], expKinds[k]);
  }
  EXPECT_EQ(mod->jacTermValues[0], 9.0);
  EXPECT_EQ(mod->jacTermValues[2], 7.0);
  EXPECT_EQ(model.lin()->conHasLinear[0], 1);
  EXPECT_EQ(model.lin()->conHasLinear[1], 0);
  EXPECT_EQ(model.ctx->cTypes[0], 1);
  // Having lost its only term, c1 falls back to the type of a constraint without structure, while
  // c2 keeps its quadratic type.
  EXPECT_EQ(model.ctx->cTypes[1], -1);
  EXPECT_EQ(model.ctx->cTypes[2], 2);
}

TEST(StructureStores, CopyIntoAnotherStore) {
  Model parent(3, 2);
  buildExample(parent.ctx);
  loadTerms(parent.ctx);
  UMCB* cb = nullptr;
  ASSERT_EQ(UM_add_eval_callback_one(
                parent.ctx, -1, [](UM_context*, UMCB*, const UMCBrequest*, UMCBresult*, void*) { return 0; }, &cb),
            0);
  ASSERT_EQ(UM_set_cb_hess(parent.ctx, cb, -2, nullptr, nullptr, nullptr), 0);

  // Starts empty, so everything found in it afterwards comes from the copy.
  Model child(0, 0);
  ASSERT_EQ(UMMODcopy(parent.ctx, parent.mod(), child.mod()), 0);
  const UMMOD* mod = child.mod();
  ASSERT_EQ(mod->numCones, 1);
  EXPECT_EQ(mod->cones[0]->indexCon, 1);
  EXPECT_EQ(mod->cones[0]->nnz, 3);
  EXPECT_EQ(mod->cones[0]->constants[0], -1.0);
  ASSERT_EQ(mod->numCallbacks, 1);
  // Six is the number of entries in one triangle of a 3 x 3 matrix: 3 * 4 / 2.
  EXPECT_EQ(mod->callbacks[0]->nnzH, 6);
  EXPECT_EQ(mod->lin->objNnz, 2);
  EXPECT_EQ(mod->lin->conNnz, 2);
  // Compares addresses, not values: the copied stores have to point into the child's own arrays
  // and not into the parent's.
  EXPECT_EQ(mod->lin->conCoefs, mod->jacTermValues);
  EXPECT_EQ(mod->quad->termNnz, 4);
  EXPECT_EQ(mod->quad->termCoefs, mod->hessTermValues);
  // The quadratic Jacobian entries start right behind the two linear constraint terms, hence the
  // offset of 2.
  EXPECT_EQ(mod->quad->jacEntryVars, mod->jacTermVars + 2);
}

}  // namespace
