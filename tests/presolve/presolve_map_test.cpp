// Crossing between the user's numbering and the presolved, minimisation-form,
// scaled problem: transform then untransform gives the user's values back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "presolve/presolve.h"
#include "presolve/presolve_models.h"
#include "presolve/presolve_shared.h"
#include "support/tolerance.h"

namespace {


struct RoundTrip {
  const char* name;
  ApiModel model;
  int scale;                     // the option
  std::vector<double> xScale;    // user variable scalings, empty for none
  int preN;
  int preM;
};

// x0 + x1 + x2/2 in [1, 5] (split), x0 + x1 - x2 >= -3, x2 fixed at 2
// (removed).
ApiModel mixedModel() {
  ApiModel d;
  d.xLo = {-10, 0, 2};
  d.xUp = {10, 8, 2};
  d.cLo = {1, -3};
  d.cUp = {5, kInf};
  d.lin = {{0, 0, 1.0}, {0, 1, 1.0}, {0, 2, 0.5}, {1, 0, 1.0}, {1, 1, 1.0}, {1, 2, -1.0}};
  d.obj = {{0, 3.0}, {1, -2.0}, {2, 1.0}};
  return d;
}

// The same with magnitudes that scaling acts on.
ApiModel largeModel() {
  ApiModel d = mixedModel();
  d.lin[1] = {0, 1, 400.0};
  d.obj[0] = {0, 3000.0};
  return d;
}

TEST(PresolveMap, TransformThenUntransformRestoresUserValues) {
  ApiModel maximise = mixedModel();
  maximise.goal = 1;
  ApiModel largeMaximise = largeModel();
  largeMaximise.goal = 1;
  ApiModel ranged;
  ranged.xLo = {0, 0};
  ranged.xUp = {4, 4};
  ranged.cLo = {-2, 1};
  ranged.cUp = {2, 6};
  ranged.lin = {{0, 0, 1.0}, {0, 1, -1.0}, {1, 0, 1.0}, {1, 1, 1.0}};
  ranged.obj = {{0, 1.0}};
  const RoundTrip cases[] = {
      {"ranged rows and a fixed variable", mixedModel(), 0, {}, 2, 3},
      {"maximisation", maximise, 0, {}, 2, 3},
      {"scaled", largeModel(), 1, {}, 2, 3},
      {"scaled maximisation with user variable scalings", largeMaximise, 1, {4.0, 0.5, 1.0}, 2, 3},
      {"two ranged rows", ranged, 0, {}, 2, 4},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.name);
    PrintCapture out;
    UM_context* ctx = loadApiModel(c.model, &out);
    ctx->scale = c.scale;
    if (!c.xScale.empty()) {
      ASSERT_EQ(UM_set_var_scalings_all(ctx, c.xScale.data(), nullptr), 0);
    }
    prepareAnalysis(ctx);
    ASSERT_EQ(presolveAnalyze(ctx), 1);
    ASSERT_EQ(ctx->pre_n, c.preN);
    ASSERT_EQ(ctx->pre_m, c.preM);
    const int n = ctx->n;
    const int m = ctx->m;
    // A point and multipliers of the user's problem, removed items at their
    // presolve values.
    std::vector<double> x(n), lambda(m + n);
    for (int j = 0; j < n; ++j) x[j] = ctx->xRemoved[j] ? ctx->xLoBndsPresolve[j] : 0.25 + 0.5 * j;
    for (int i = 0; i < m; ++i) lambda[i] = ctx->cRemoved[i] ? 0.0 : -0.75 + i;
    for (int j = 0; j < n; ++j) lambda[m + j] = ctx->xRemoved[j] ? 0.0 : 0.125 * (j + 1);
    std::copy(x.begin(), x.end(), ctx->x);
    std::copy(lambda.begin(), lambda.end(), ctx->lambda);
    for (int i = 0; i < m; ++i) ctx->c[i] = 1.5 - i;
    ctx->obj = 7.0;
    ctx->requestCode = 4;
    UMPresolve* rec = presolveRecord(ctx);
    presolveTransform(ctx, rec);

    const double sign = c.model.goal == 1 ? -1.0 : 1.0;
    if (c.scale != 0) {
      ASSERT_NE(ctx->pre_cScaleFactors, nullptr);
      EXPECT_LT(ctx->pre_cScaleFactors[ctx->pre_m], 1.0);  // the objective was scaled
    }
    EXPECT_TRUE(near(presolveObjPreToApp(ctx, ctx->pre_obj), 7.0));
    EXPECT_TRUE(near(ctx->pre_obj, presolveObjAppToPre(ctx, 7.0)));
    if (c.scale == 0) {
      EXPECT_EQ(ctx->pre_obj, sign * 7.0);
      EXPECT_EQ(ctx->pre_objGrad[0], sign * ctx->objGrad[0]);
    }
    // Both rows of a split constraint carry its value.
    std::vector<double> cBack(m);
    presolveCPreToApp(ctx, ctx->pre_c, cBack.data());
    for (int i = 0; i < m; ++i) EXPECT_TRUE(near(cBack[i], ctx->c[i])) << i;
    for (int r = 0; r < ctx->pre_m; ++r) {
      const int d = ctx->pre_rangedPartner[r];
      if (d >= 0) {
        EXPECT_EQ(ctx->pre_c[r], ctx->pre_c[d]);
      }
    }

    std::fill(ctx->x, ctx->x + n, -99.0);
    std::fill(ctx->lambda, ctx->lambda + m + n, -99.0);
    presolveUntransform(ctx, rec);
    for (int j = 0; j < n; ++j) EXPECT_TRUE(near(ctx->x[j], x[j])) << "x" << j << " " << ctx->x[j];
    for (int k = 0; k < m + n; ++k) {
      EXPECT_TRUE(near(ctx->lambda[k], lambda[k])) << "lambda" << k << " " << ctx->lambda[k];
    }

    // The single-vector converters agree with the transforms.
    std::vector<double> xPre(ctx->pre_n), xApp(n);
    presolveXAppToPre(ctx, x.data(), xPre.data());
    presolveXPreToApp(ctx, xPre.data(), xApp.data());
    for (int j = 0; j < n; ++j) EXPECT_TRUE(near(xApp[j], x[j])) << "x" << j;
    UM_free(&ctx);
  }
}

// The transform writes the Jacobian of kept entries, copies split rows and
// leaves coefficients presolve owns alone.
TEST(PresolveMap, JacobianValuesFollowTheirUserNonzero) {
  PrintCapture out;
  UM_context* ctx = loadApiModel(mixedModel(), &out);
  ctx->scale = 0;
  prepareAnalysis(ctx);
  ASSERT_EQ(presolveAnalyze(ctx), 1);
  for (nnzint k = 0; k < ctx->app_nnzJ; ++k) ctx->jac[k] = 10.0 + static_cast<double>(k);
  ctx->requestCode = EVALGA;
  presolveTransform(ctx, presolveRecord(ctx));
  for (nnzint k = 0; k < ctx->app_nnzJ; ++k) {
    const nnzint p = ctx->jacAppToPre[k];
    if (ctx->xRemoved[ctx->jacIndexVars[k]]) {
      EXPECT_EQ(p, -1);
      continue;
    }
    ASSERT_GE(p, 0);
    EXPECT_EQ(ctx->pre_jac[p], ctx->jac[k]);
    if (ctx->pre_rangedPartner[ctx->pre_jacIndexCons[p]] >= 0) {
      EXPECT_EQ(ctx->pre_jac[ctx->jacRangedCopy[p]], ctx->jac[k]);
    }
  }
  // A function-value request leaves the Jacobian as it was.
  ctx->jac[0] = -1.0;
  ctx->requestCode = EVALFC;
  presolveTransform(ctx, presolveRecord(ctx));
  EXPECT_EQ(ctx->pre_jac[ctx->jacAppToPre[0]], 10.0);
  UM_free(&ctx);
}

// A variable that an operation rebuilds must never be read off its presolve
// bound (which may be minus infinity): without that operation the mapping
// refuses instead of inventing a value.
TEST(PresolveMap, EliminatedVariableIsNeverGivenItsBound) {
  PrintCapture out;
  UM_context* ctx = loadApiModel(mixedModel(), &out);
  prepareAnalysis(ctx);
  ASSERT_EQ(presolveAnalyze(ctx), 1);
  ctx->xRemoved[0] = 1;
  ctx->xRemovedKind[0] = XREM_SIMPLE_SUBST;
  ctx->xLoBndsPresolve[0] = -DBL_MAX;
  std::vector<double> xPre(ctx->pre_n, 1.0), xApp(ctx->n, 123.0);
  out.text.clear();
  const int rc = ulm_call_unlocked(ctx, [&] {
    presolveXPreToApp(ctx, xPre.data(), xApp.data());
    return 0;
  });
  EXPECT_EQ(rc, UM_RC_INTERNAL_ERROR);
  EXPECT_EQ(out.text, "ERROR: Presolve cannot rebuild the value of eliminated variable 0.\n");
  EXPECT_NE(xApp[0], -DBL_MAX);
  UM_free(&ctx);
}

}  // namespace
