// Scale factors of the presolved problem, their application and removal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/context.h"
#include "eval/eval_model.h"
#include "eval/scaling.h"

namespace {


// A context whose presolved problem the tests fill by hand.
struct Presolved {
  // The destructor body frees the context while out is still alive, because members are destroyed
  // only after that body ends. The capture attached to the context therefore outlives it.
  UM_context* ctx = nullptr;
  PrintCapture out;
  // lo and up must hold no more than n entries, since the copies below run over the whole vectors
  // without checking the allocated length.
  Presolved(int n, int m, std::vector<double> lo, std::vector<double> up) {
    EXPECT_EQ(UM_new(&ctx), 0);
    out.attach(ctx);
    ctx->pre_n = n;
    ctx->pre_m = m;
    ulm_malloc_double(ctx, &ctx->pre_xLoBnds, static_cast<uint64_t>(n));
    ulm_malloc_double(ctx, &ctx->pre_xUpBnds, static_cast<uint64_t>(n));
    std::copy(lo.begin(), lo.end(), ctx->pre_xLoBnds);
    std::copy(up.begin(), up.end(), ctx->pre_xUpBnds);
    // Tests that need another Hessian option overwrite this after construction, as the cases with
    // 5 and 7 do.
    ctx->eff.hessopt = 1;
  }
  ~Presolved() { EXPECT_EQ(UM_free(&ctx), 0); }
};

TEST(Scaling, ConstraintAndObjectiveFactors) {
  // Largest magnitudes by row: 1000, below 2^-51, none, 1e12, 50; the
  // objective gradient's is 400.
  const std::vector<double> jac = {1000.0, -3.0, 1e-17, 1e12, -50.0, 20.0};
  const std::vector<int32_t> cons = {0, 0, 1, 3, 4, 4};
  const std::vector<double> grad = {-400.0, 1.0};
  struct Case {
    const char* name;
    int scale;
    std::vector<double> userCon;  // empty: none
    double userObj;               // 0: none
    int hessopt;
    std::vector<double> expected;  // five constraints, then the objective
  };
  // A factor is 100 divided by the row's largest magnitude when that exceeds 100: 100/1000 = 0.1
  // for row 0 and 100/400 = 0.25 for the objective. Row 4 with 50 stays at 1, so small rows are
  // not scaled up. Row 3 would get 100/1e12 = 1e-10 but is held at 1e-8. A user factor of 0 means
  // none: the internal factor stands in under scale 1, and 1.0 under scale 2.
  const Case cases[] = {
      {"internal", 1, {}, 0.0, 1, {0.1, 1.0, 1.0, 1e-8, 1.0, 0.25}},
      {"internal with the user's objective factor", 1, {}, 0.5, 1, {0.1, 1.0, 1.0, 1e-8, 1.0, 0.5}},
      {"user factors replace internal ones", 1, {3.0, 0.0, 0.0, 0.0, 0.0}, 0.0, 1, {3.0, 1.0, 1.0, 1e-8, 1.0, 0.25}},
      {"internal only ignores the user", 3, {3.0, 0.0, 0.0, 0.0, 0.0}, 0.5, 1, {0.1, 1.0, 1.0, 1e-8, 1.0, 0.25}},
      {"user only", 2, {0.0, 2.0, 0.0, 0.0, 0.0}, 0.5, 1, {1.0, 2.0, 1.0, 1.0, 1.0, 0.5}},
      {"Gauss-Newton keeps the objective", 1, {}, 0.5, 7, {0.1, 1.0, 1.0, 1e-8, 1.0, 1.0}},
      {"no scaling writes nothing", 0, {}, 0.5, 1, {-1.0, -1.0, -1.0, -1.0, -1.0, -1.0}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Presolved p(2, 5, {-1, -1}, {1, 1});
    UM_context* ctx = p.ctx;
    ctx->scale = tc.scale;
    ctx->eff.hessopt = tc.hessopt;
    // The objective factor counts as given by this flag, so it has to agree with the userObj
    // passed below.
    ctx->modelHdr.objScalingSet = tc.userObj != 0.0 ? 1 : 0;
    // Slots 0 to 4 are the constraints and slot 5 is the objective. The fill of -1 is no valid
    // factor, so it shows which entries the call left alone, as the case without scaling requires.
    std::vector<double> conScale(6, -1.0);
    computeScalingMatrix(ctx, conScale.data(), 5, 6, jac.data(), cons.data(), tc.userObj, 2, grad.data(),
                         tc.userCon.empty() ? nullptr : tc.userCon.data());
    EXPECT_EQ(conScale, tc.expected);
  }
}

TEST(Scaling, VariableFactorsFromBounds) {
  const std::vector<double> lo = {5000.0, -1e7, 0.0, -1.0, 2e9};
  const std::vector<double> up = {1e20, -2000.0, 0.0005, 1.0, 3e9};
  struct Case {
    const char* name;
    int scale;
    int scaleVars;
    int hessopt;
    bool userFactors;
    std::vector<double> expected;  // empty: no factors
    std::string text;
  };
  // For an interval away from zero the factor is the magnitude of the bound nearest to zero: 5000
  // for [5000, 1e20] and 2000 for [-1e7, -2000]. The last variable would get 2e9 but is held at
  // 1e6, and the narrow [0, 0.0005] gets 0.001.
  const std::vector<double> byBounds = {5000.0, 2000.0, 0.001, 1.0, 1e6};
  const std::string counted =
      "Scaling: 0 scaled constraints, objective scaling: 1\n"
      "Ulmora applying internal scaling to 3 variables.\n";
  const Case cases[] = {
      {"by bounds", 1, 1, 1, false, byBounds, counted},
      {"switched off", 1, 0, 1, false, {}, "Scaling: 0 scaled constraints, objective scaling: 1\n"},
      {"the user's factors stay", 1, 1, 1, true, {7.0, 7.0, 7.0, 7.0, 7.0},
       "Scaling: 0 scaled constraints, objective scaling: 1\n"},
      {"internal scaling replaces the user's", 3, 1, 1, true, byBounds, counted},
      {"never with Hessian products", 3, 1, 5, false, {}, "Scaling: 0 scaled constraints, objective scaling: 1\n"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Presolved p(5, 0, lo, up);
    UM_context* ctx = p.ctx;
    ctx->scale = tc.scale;
    ctx->scale_vars = tc.scaleVars;
    ctx->eff.hessopt = tc.hessopt;
    // Level 1 prints the summary lines compared at the end of the loop; level 2, used in the
    // message test, adds the section on constraints.
    ctx->presolve_debug = 1;
    // User factors are put in place before the call. Scale 1 must leave the sevens alone and print
    // no line about variables, while scale 3 must overwrite them.
    if (tc.userFactors) {
      ulm_malloc_double(ctx, &ctx->pre_xScaleFactors, 5);
      std::fill(ctx->pre_xScaleFactors, ctx->pre_xScaleFactors + 5, 7.0);
    }
    // Without constraints the objective's factor is the only slot, at index 0.
    double conScale[1] = {0.0};
    computeScalingMatrix(ctx, conScale, 0, 0, nullptr, nullptr, 0.0, 0, nullptr, nullptr);
    if (tc.expected.empty()) {
      EXPECT_EQ(ctx->pre_xScaleFactors, nullptr);
    } else {
      // This must be an assertion that stops the test, because the next line reads five values
      // through the pointer.
      ASSERT_NE(ctx->pre_xScaleFactors, nullptr);
      EXPECT_EQ(std::vector<double>(ctx->pre_xScaleFactors, ctx->pre_xScaleFactors + 5), tc.expected);
    }
    EXPECT_EQ(p.out.text, tc.text);
  }
}

// The largest magnitudes, 20, 0.5 and 1, all lie below 100, so each factor is 1 and the text
// reports no constraint scaling. The scale option is not set here, so the test relies on the
// context's default.
TEST(Scaling, ConstraintFactorMessages) {
  Presolved p(1, 2, {-1}, {1});
  UM_context* ctx = p.ctx;
  ctx->presolve_debug = 2;
  const double jac[] = {20.0, 0.5};
  const int32_t cons[] = {0, 1};
  const double grad[] = {1.0};
  double conScale[3];
  computeScalingMatrix(ctx, conScale, 2, 2, jac, cons, 0.0, 1, grad, nullptr);
  EXPECT_EQ(p.out.text,
            "Constraints scaling:\n"
            "  ->No constraint scaling.\n"
            "Scaling: 0 scaled constraints, objective scaling: 1\n");
}

// x0 in [5000, 1e20] (factor 5000), x1 in [-1, 1] (1), x2 in [0, 5e-4]
// (0.001). Jacobian (0,0) 2000, (0,1) 3, (1,1) 0.5, (1,2) -40: factors 0.05
// and 1; objective gradient (200, 1, 0): factor 0.5.
TEST(Scaling, ScaleAllAndUnscaleAll) {
  Presolved p(3, 2, {5000.0, -1.0, 0.0}, {1e20, 1.0, 0.0005});
  UM_context* ctx = p.ctx;
  ctx->scale = 1;
  ctx->scale_vars = 1;
  ulm_malloc_int(ctx, &ctx->pre_jacIndexVars, 4);
  const int32_t vars[] = {0, 1, 1, 2};
  std::copy(vars, vars + 4, ctx->pre_jacIndexVars);
  const int32_t cons[] = {0, 0, 1, 1};
  // Two constraint factors followed by the objective's, the same layout as conScale in the tests
  // above.
  ulm_malloc_double(ctx, &ctx->pre_cScaleFactors, 3);
  double* s = ctx->pre_cScaleFactors;

  double obj = 7.0;
  std::vector<double> x = {6000.0, 0.5, 0.0002};
  std::vector<double> c = {4.0, -2.0};
  std::vector<double> cLo = {-1e20, 2.0};
  std::vector<double> cUp = {10.0, 1e20};
  std::vector<double> jac = {2000.0, 3.0, 0.5, -40.0};
  std::vector<double> grad = {200.0, 1.0, 0.0};
  // The two constraint multipliers come first, then one for each of the three variables.
  std::vector<double> lambda = {1.0, 2.0, 3.0, 4.0, 5.0};
  const std::vector<double> x0 = x;
  const std::vector<double> lambda0 = lambda;
  ctx->requestCode = 2;
  scaleAll(ctx, s, 2, 3, &obj, x.data(), c.data(), cLo.data(), cUp.data(), 4, jac.data(), cons, 0, nullptr,
           lambda.data(), nullptr, 1, grad.data());

  EXPECT_EQ(ctx->scalingDone, 1);
  EXPECT_EQ((std::vector<double>{s[0], s[1], s[2]}), (std::vector<double>{0.05, 1.0, 0.5}));
  // Products such as 3 * 0.05 do not round to the same double as the literal 0.15, so values are
  // compared with a tiny tolerance instead of ==. The size assertion leaves only this lambda, not
  // the test.
  auto expectAll = [](const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k) EXPECT_TRUE(near(got[k], want[k], 0.0, 1e-15)) << k << ": " << got[k];
  };
  EXPECT_EQ(obj, 3.5);
  // Variables are divided by their factors: 6000/5000 = 1.2 and 0.0002/0.001 = 0.2.
  expectAll(x, {1.2, 0.5, 0.2});
  expectAll(c, {0.2, -2.0});
  expectAll(cLo, {-1e20, 2.0});  // bounds at bndrange stay
  expectAll(cUp, {0.5, 1e20});
  // The braces build a vector from a pointer range, here the three bounds held by the context,
  // which scaleAll changes in place.
  expectAll({ctx->pre_xLoBnds, ctx->pre_xLoBnds + 3}, {1.0, -1.0, 0.0});
  expectAll({ctx->pre_xUpBnds, ctx->pre_xUpBnds + 3}, {1e20, 1.0, 0.5});
  // Derivatives are multiplied by the variable's factor as well as the row's: 200 * 5000 * 0.5 =
  // 500000 here, and 2000 * 5000 * 0.05 = 500000 for the first Jacobian entry. The row factors
  // themselves come from the unscaled values, as 100/2000 = 0.05 shows.
  expectAll(grad, {500000.0, 0.5, 0.0});
  expectAll(jac, {500000.0, 0.15, 0.5, -0.04});
  // A constraint multiplier is multiplied by the objective factor and divided by its row's: 1 *
  // 0.5 / 0.05 = 10.
  expectAll(lambda, {10.0, 1.0, 1.5, 2.0, 2.5});

  unscaleAll(ctx, s, 2, 3, x.data(), lambda.data());
  expectAll(x, x0);
  expectAll(lambda, lambda0);

  // Later calls keep the factors and the bounds; Jacobian entries presolve
  // made keep their values.
  ulm_malloc_nnzint(ctx, &ctx->pre_jacAppPos, 4);
  // The -1 marks the second entry as made by presolve, so it stays 3.0 where the first call gave
  // 0.15.
  const nnzint appPos[] = {0, -1, 2, 3};
  std::copy(appPos, appPos + 4, ctx->pre_jacAppPos);
  jac = {2000.0, 3.0, 0.5, -40.0};
  scaleAll(ctx, s, 2, 3, nullptr, nullptr, nullptr, cLo.data(), cUp.data(), 4, jac.data(), cons, 0, nullptr, nullptr,
           nullptr, 1, nullptr);
  expectAll(jac, {500000.0, 3.0, 0.5, -0.04});
  // Scaling the bounds a second time would turn 0.5 into 0.025.
  expectAll(cUp, {0.5, 1e20});

  // Hessian values: d_i d_j and the objective factor.
  ulm_malloc_int(ctx, &ctx->pre_hessIndexVars1, 2);
  ulm_malloc_int(ctx, &ctx->pre_hessIndexVars2, 2);
  ctx->pre_hessIndexVars1[0] = 0;
  ctx->pre_hessIndexVars2[0] = 0;
  ctx->pre_hessIndexVars1[1] = 1;
  ctx->pre_hessIndexVars2[1] = 2;
  std::vector<double> hess = {1.0, 2.0};
  ctx->requestCode = 3;
  scaleAll(ctx, s, 2, 3, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, cons, 2, hess.data(), nullptr,
           nullptr, 1, nullptr);
  // The first entry is 1 * 5000 * 5000 * 0.5 = 12.5e6, the second 2 * 1 * 0.001 * 0.5 = 0.001.
  expectAll(hess, {12.5e6, 0.001});
}

// Scale 0 wins over scale_vars 1, although the lower bound of 5000 would otherwise give a factor.
// The -1 entries in conScale would flip signs if either call used them.
TEST(Scaling, NoScalingChangesNothing) {
  Presolved p(2, 1, {5000.0, -1.0}, {1e20, 1.0});
  UM_context* ctx = p.ctx;
  ctx->scale = 0;
  ctx->scale_vars = 1;
  double conScale[2] = {-1.0, -1.0};
  double obj = 3.0;
  std::vector<double> x = {6000.0, 0.5};
  std::vector<double> lambda = {2.0, 3.0, 4.0};
  std::vector<double> jac = {10.0, 20.0};
  const int32_t cons[] = {0, 0};
  ctx->requestCode = 2;
  scaleAll(ctx, conScale, 1, 2, &obj, x.data(), nullptr, nullptr, nullptr, 2, jac.data(), cons, 0, nullptr,
           lambda.data(), nullptr, 1, nullptr);
  unscaleAll(ctx, conScale, 1, 2, x.data(), lambda.data());
  EXPECT_EQ(conScale[0], -1.0);
  EXPECT_EQ(obj, 3.0);
  EXPECT_EQ(x, (std::vector<double>{6000.0, 0.5}));
  EXPECT_EQ(lambda, (std::vector<double>{2.0, 3.0, 4.0}));
  EXPECT_EQ(jac, (std::vector<double>{10.0, 20.0}));
  EXPECT_EQ(ctx->pre_xScaleFactors, nullptr);
}

// A point is scaled as (x - centre) / factor, so 5 becomes (5 - 1) / 2 = 2, and null factors leave
// only the shift. The factors are powers of two, which keeps the results exact and allows ==.
TEST(Scaling, PointAndBoundHelpers) {
  Presolved p(3, 0, {0, 0, 0}, {0, 0, 0});
  UM_context* ctx = p.ctx;
  const double factors[] = {2.0, 4.0, 0.5};
  const double centres[] = {1.0, -1.0, 0.0};
  std::vector<double> x = {5.0, 3.0, 1.0};
  scaleX(ctx, 3, factors, centres, x.data());
  EXPECT_EQ(x, (std::vector<double>{2.0, 1.0, 2.0}));
  unscaleX(ctx, 3, factors, centres, x.data());
  EXPECT_EQ(x, (std::vector<double>{5.0, 3.0, 1.0}));
  scaleX(ctx, 3, nullptr, centres, x.data());
  EXPECT_EQ(x, (std::vector<double>{4.0, 4.0, 1.0}));

  std::vector<double> lo = {-1e20, 3.0, -2.0};
  std::vector<double> up = {9.0, 1e20, 3e20};
  // Finite bounds move like points, (9 - 1) / 2 = 4, while magnitudes of 1e20 and above stay as
  // they are.
  scaleVariableBounds(ctx, 3, factors, centres, lo.data(), up.data());
  EXPECT_EQ(lo, (std::vector<double>{-1e20, 1.0, -4.0}));
  EXPECT_EQ(up, (std::vector<double>{4.0, 1e20, 3e20}));

  const int32_t i1[] = {0, 1};
  const int32_t i2[] = {2, 1};
  const double conScale[] = {0.5, 2.0};
  std::vector<double> hess = {1.0, 1.0};
  // With one constraint the objective factor is conScale[1] = 2, giving 1 * 2 * 0.5 * 2 = 2 and 1
  // * 4 * 4 * 2 = 32. The constraint's own 0.5 has no part in it.
  scaleH(ctx, factors, 1, conScale, 2, hess.data(), i1, i2);
  EXPECT_EQ(hess, (std::vector<double>{2.0, 32.0}));
  const double unitObj[] = {0.5, 1.0};
  scaleH(ctx, nullptr, 1, unitObj, 2, hess.data(), i1, i2);
  EXPECT_EQ(hess, (std::vector<double>{2.0, 32.0}));
}

TEST(Scaling, DebugChecksumFollowsTheContext) {
  Presolved p(2, 0, {0.0, 0.0}, {1.0, 1.0});
  UM_context* ctx = p.ctx;
  const int before = computeDebugCheckSum(ctx);
  EXPECT_GT(before, -256);
  EXPECT_LT(before, 256);
  EXPECT_EQ(computeDebugCheckSum(ctx), before);
  ctx->pre_xLoBnds[1] = 3.0;
  // The sum has at most 511 possible values, so different contexts can share one; the test only
  // requires that this particular change shows.
  EXPECT_NE(computeDebugCheckSum(ctx), before);
}

}  // namespace
