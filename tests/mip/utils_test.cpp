// Return-code predicates, integrality measures and the table number format.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "hs71_fixture.h"
#include "mip/utils.h"
#include "support/tolerance.h"

TEST(MipPredicates, ReturnCodes) {
  // Throws is a third outcome beside the two truth values, for codes that the predicates do not
  // know.
  enum Verdict { False, True, Throws };
  struct Case {
    int code;
    Verdict feasible, valid;
  };
  // Neither predicate implies the other: -401 is feasible but not valid, -200 is valid but not
  // feasible, and -410 is neither. Unknown codes throw even beside known ones, such as -104 next
  // to -103.
  const std::vector<Case> cases = {
      {0, True, True},         {-100, True, True},      {-103, True, True},     {-401, True, False},
      {-402, True, False},     {-200, False, True},     {-205, False, True},    {-300, False, True},
      {-301, False, True},     {-410, False, False},    {-412, False, False},   {-500, False, False},
      {-518, False, False},    {-520, False, False},    {-532, False, False},   {-600, False, False},
      {-403, Throws, Throws},  {-519, Throws, Throws},  {1, Throws, Throws},    {-104, Throws, Throws},
  };
  // Takes either predicate as a function pointer. An exception of another type than logic_error is
  // not caught here and fails the test.
  auto check = [](bool (*predicate)(int), int code, Verdict expected) {
    if (expected == Throws) {
      try {
        predicate(code);
        ADD_FAILURE() << "no exception";
      } catch (const std::logic_error& e) {
        EXPECT_EQ(std::string(e.what()), "Unhandled return code after relaxation: '" + std::to_string(code) + "'.");
      }
      // After a throw there is no truth value left to compare.
      return;
    }
    EXPECT_EQ(predicate(code), expected == True);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code));
    check(ulmora::is_feasible, c.code, c.feasible);
    check(ulmora::is_valid, c.code, c.valid);
  }
}

TEST(MipPredicates, IntegralityMeasures) {
  Hs71Fixture f;
  UM_context* ctx = f.ctx;
  ASSERT_EQ(ctx->n, 4);
  ctx->mip_integer_tol = 1e-8;
  // Binary at 0.3, integer at 1.9, integer at 3 + 1e-9, continuous at 0.5.
  const int32_t types[4] = {2, 1, 1, 0};
  for (int i = 0; i < 4; ++i) ctx->xTypes[i] = types[i];
  const double x[4] = {0.3, 1.9, 3.0 + 1e-9, 0.5};
  // 0.3 and 1.9 count. The third entry is off by 1e-9, within the tolerance of 1e-8, and the
  // continuous one is not looked at.
  EXPECT_EQ(ulmora::compute_number_of_integer_infeasibilities(ctx, x), 2);
  // The sum of distances to the nearest integer: 0.3 + 0.1. The 1e-9 of the third entry must not
  // be added, as it would exceed the allowed 1e-12.
  EXPECT_PRED_FORMAT4(isNear, ulmora::compute_fractionality(ctx, x), 0.4, 1e-12, 0.0);
  // Halves round away from zero: 2.5 and -2.5 are both 0.5 away.
  const double halves[4] = {0.0, 2.5, -2.5, 0.5};
  EXPECT_EQ(ulmora::compute_number_of_integer_infeasibilities(ctx, halves), 2);
  EXPECT_PRED_FORMAT4(isNear, ulmora::compute_fractionality(ctx, halves), 1.0, 1e-15, 0.0);
  const double nan_point[4] = {0.0, std::nan(""), 1.0, 0.5};
  // A NaN in an integer variable counts as one infeasibility, although comparisons with NaN are
  // false.
  EXPECT_EQ(ulmora::compute_number_of_integer_infeasibilities(ctx, nan_point), 1);

  // An LP skips integer variables with equal bounds, and only then.
  ctx->xLoBnds[1] = ctx->xUpBnds[1] = 0.5;
  const double fixed_half[4] = {0.0, 0.5, 1.0, 0.5};
  ctx->pclass.isLP = 0;
  EXPECT_EQ(ulmora::compute_number_of_integer_infeasibilities(ctx, fixed_half), 1);
  ctx->pclass.isLP = 1;
  EXPECT_EQ(ulmora::compute_number_of_integer_infeasibilities(ctx, fixed_half), 0);
  ctx->pclass.isLP = 0;

  // integer_equal: exact on integer and binary entries only; NaN differs.
  EXPECT_TRUE(ulmora::integer_equal(ctx, {1, 2, 3, 0.5}, {1, 2, 3, 0.7}));
  // A gap of 1e-12 is far below mip_integer_tol, yet it counts: no tolerance is applied here.
  EXPECT_FALSE(ulmora::integer_equal(ctx, {1, 2, 3, 0.5}, {1, 2, 3 + 1e-12, 0.5}));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(ulmora::integer_equal(ctx, {nan, 2, 3, 0}, {nan, 2, 3, 0}));
}

TEST(MipPredicates, IsFixed) {
  Hs71Fixture f;
  UM_context* ctx = f.ctx;
  ctx->mip_integer_tol = 1e-8;
  struct Case {
    const char* name;
    int32_t type;
    double lo, up;
    bool fixed;
  };
  // An integer variable is fixed when only one integer fits its bounds up to the tolerance, so [1
  // - 1e-9, 1] leaves only 1. A continuous one needs exactly equal bounds; a width of 1e-12 is
  // already too much.
  const std::vector<Case> cases = {
      {"integer in [0.5, 1.2] admits only 1", 1, 0.5, 1.2, true},
      {"integer in [0, 1] admits two", 1, 0.0, 1.0, false},
      {"binary in [1 - 1e-9, 1]", 2, 1.0 - 1e-9, 1.0, true},
      {"continuous in [1, 1]", 0, 1.0, 1.0, true},
      {"continuous in [1, 1 + 1e-12]", 0, 1.0, 1.0 + 1e-12, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites type and both bounds of variable 0, so nothing carries over from the
    // one before.
    ctx->xTypes[0] = c.type;
    ctx->xLoBnds[0] = c.lo;
    ctx->xUpBnds[0] = c.up;
    EXPECT_EQ(ulmora::is_fixed(ctx, 0), c.fixed);
  }
}

TEST(MipPredicates, TypesAndFixing) {
  Hs71Fixture f;
  UM_context* ctx = f.ctx;
  const int32_t orig[4] = {1, 0, 2, 0};
  // Both arrays get the types: the switch to continuous changes xTypes, and the way back reads
  // xTypesOrig.
  for (int i = 0; i < 4; ++i) ctx->xTypes[i] = ctx->xTypesOrig[i] = orig[i];
  ulmora::set_variables_type_continuous(ctx);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ctx->xTypes[i], 0);
  ulmora::set_variables_type_orig(ctx);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ctx->xTypes[i], orig[i]);

  const double x[4] = {2.0, 3.5, 1.0, 4.25};
  // Both bounds of variables 0 and 2 move to their value in x, here 2 and 1.
  ulmora::fix_binary_and_integer_variable_bounds(ctx, x);
  double lo[4], up[4];
  ASSERT_EQ(UM_get_var_lobnds_all(ctx, lo), 0);
  ASSERT_EQ(UM_get_var_upbnds_all(ctx, up), 0);
  EXPECT_EQ(lo[0], 2.0);
  EXPECT_EQ(up[0], 2.0);
  EXPECT_EQ(lo[2], 1.0);
  EXPECT_EQ(up[2], 1.0);
  // Continuous variables keep HS71's bounds [1, 5].
  EXPECT_EQ(lo[1], 1.0);
  EXPECT_EQ(up[1], 5.0);
  EXPECT_EQ(lo[3], 1.0);
  EXPECT_EQ(up[3], 5.0);
}

TEST(MipPredicates, CopyAndNumberFormat) {
  Hs71Fixture f;
  // A null source gives null back, even with a length of 3.
  EXPECT_EQ(ulmora::copy(f.ctx, nullptr, 3), nullptr);
  const std::vector<double> v = {1.5, -2.0, 7.25};
  auto copied = copy(f.ctx, v);
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied[0], 1.5);
  EXPECT_EQ(copied[1], -2.0);
  EXPECT_EQ(copied[2], 7.25);

  struct Case {
    double v;
    const char* text;
  };
  // Six significant digits, with the decimal point kept, as in "999999.". The exponent form starts
  // at 1e6, and is also used for 0.1 and for zero, while 0.5 is still written plainly.
  const std::vector<Case> cases = {
      {1e6, "1.00000e+06"},  {999999.0, "999999."},   {0.1, "1.00000e-01"},
      {0.5, "0.500000"},     {-2.5, "-2.50000"},      {0.0, "0.00000e+00"},
      {-1234.5678, "-1234.57"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char buffer[100];
    // Passed as a pointer to the whole array, so the length of 100 is part of the parameter's
    // type.
    ulmora::get_buffer(c.v, &buffer);
    EXPECT_STREQ(buffer, c.text);
  }
}
