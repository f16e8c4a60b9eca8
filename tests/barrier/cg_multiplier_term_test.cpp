// Interior/CG on a model whose optimum has dependent active rows on one
// variable (-3 x0 = 7.5, -3 x0 <= 7.5 and x0 <= -2.5). Their multipliers are
// large and hardly determined; with them in the CG's first residual, a
// projection error of rounding size made the tangential step raise the very
// model it was to lower, the penalty grew to match and the run stalled at
// the optimum without certifying it.
#include <gtest/gtest.h>

#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "support/terms_model.h"
#include "ulmora.h"

namespace {

constexpr double kInf = check::kInf;

// min 3 x0 + 1.5 x1 s.t. -3 x0 = 7.5, -12 <= 3 x1 <= -8, -3 x0 <= 7.5,
// x0 <= -2.5; optimum -13.5 at (-2.5, -4).
terms::Model dependentActiveRows() {
  terms::Model md;
  md.n = 2;
  md.xlo = {-kInf, -kInf};
  md.xup = {-2.5, kInf};
  md.clo = {7.5, -12.0, -kInf};
  md.cup = {7.5, -8.0, 7.5};
  md.objLin = {3.0, 1.5};
  md.rowLin = {{0, 0, -3.0}, {1, 1, 3.0}, {2, 0, -3.0}};
  return md;
}

TEST(CgMultiplierTerm, InteriorCgCertifiesTheOptimum) {
  const terms::Model md = dependentActiveRows();
  struct Setting {
    const char* name;
    int hessopt;
  };
  for (const Setting& s : {Setting{"exact", 1}, Setting{"SR1", 3}}) {
    SCOPED_TRACE(s.name);
    ModelFixture f;
    md.load(f, false);
    ASSERT_EQ(UM_set_int_param_by_name(f, "algorithm", 2), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f, "presolve", 0), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f, "hessopt", s.hessopt), 0);
    ASSERT_EQ(UM_solve(f), 0) << f.out.text;
    EXPECT_TRUE(check::answerIsOptimal(md.problem(), check::readAnswer(f, md.n, md.m()), -13.5, 1e-7));
  }
}

}  // namespace
