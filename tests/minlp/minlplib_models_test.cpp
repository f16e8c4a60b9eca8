// Two published mixed-integer nonlinear test problems (MINLPLib) with their
// optima, solved by the classic branch and bound and the hybrid search;
// each returned point is checked against an evaluation of the model
// independent of the library.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "models/test_model.h"
#include "support/model_fixture.h"
#include "support/tolerance.h"
#include "ulmora.h"

namespace {

// synthes1 (Duran and Grossmann's process synthesis example): x1, x2, x3
// continuous, b4, b5, b6 binary; f* = 6.00976 (x1 = 1.30098, x2 = 0,
// x3 = 1, b5 = 1). The logarithms are the callback block.
template <class T>
void synthes1Fn(const T* x, T* f, T* c) {
  using std::log;
  *f = 10.0 * x[0] - 7.0 * x[2] - 18.0 * log(x[1] + 1.0) - 19.2 * log(x[0] - x[1] + 1.0);
  c[0] = 0.8 * log(x[1] + 1.0) + 0.96 * log(x[0] - x[1] + 1.0) - 0.8 * x[2];
  c[1] = log(x[1] + 1.0) + 1.2 * log(x[0] - x[1] + 1.0) - x[2];
}

models::Model synthes1() {
  using models::kInf;
  models::Model md("synthes1", "MINLPLib", 6.00976, 6);
  md.xlo = {0, 0, 0, 0, 0, 0};
  md.xup = {2, 2, 1, 1, 1, 1};
  md.objConst = 10.0;
  md.objLin = {{0, 3, 5.0}, {0, 4, 6.0}, {0, 5, 8.0}};
  md.cbObj = true;
  const int e2 = md.addCon(0.0, kInf);
  const int e3 = md.addCon(-2.0, kInf);
  md.conLin.push_back({e3, 5, -2.0});
  const int e4 = md.addCon(-kInf, 0.0);  // x2 - x1 <= 0
  md.conLin.push_back({e4, 1, 1.0});
  md.conLin.push_back({e4, 0, -1.0});
  const int e5 = md.addCon(-kInf, 0.0);  // x2 - 2 b4 <= 0
  md.conLin.push_back({e5, 1, 1.0});
  md.conLin.push_back({e5, 3, -2.0});
  const int e6 = md.addCon(-kInf, 0.0);  // x1 - x2 - 2 b5 <= 0
  md.conLin.push_back({e6, 0, 1.0});
  md.conLin.push_back({e6, 1, -1.0});
  md.conLin.push_back({e6, 4, -2.0});
  const int e7 = md.addCon(-kInf, 1.0);  // b4 + b5 <= 1
  md.conLin.push_back({e7, 3, 1.0});
  md.conLin.push_back({e7, 4, 1.0});
  md.cbCons = {e2, e3};
  md.evalD = &synthes1Fn<double>;
  md.evalHD = &synthes1Fn<models::HD>;
  return md;
}

// ex1221 (Kocis and Grossmann): x2, x3 continuous, b4, b5, b6 binary;
// f* = 7.66718 at b = (0, 1, 1), x2 = sqrt(1.25), x3 = 1.5^(2/3). The
// other assignments give 7.93, 8.24 and 8.48 by hand. Not convex.
template <class T>
void ex1221Fn(const T* x, T*, T* c) {
  using std::pow;
  c[0] = pow(x[1], 1.5);
}

models::Model ex1221() {
  using models::kInf;
  models::Model md("ex1221", "MINLPLib", 7.66718, 5);
  md.xlo = {0, 0, 0, 0, 0};
  md.xup = {10, 10, 1, 1, 1};
  md.objLin = {{0, 0, 2.0}, {0, 1, 3.0}, {0, 2, 1.5}, {0, 3, 2.0}, {0, 4, -0.5}};
  const int r1 = md.addCon(1.25, 1.25);  // x2^2 + b4 = 1.25
  md.conQuad.push_back({r1, 0, 0, 1.0});
  md.conLin.push_back({r1, 2, 1.0});
  const int r2 = md.addCon(3.0, 3.0);  // x3^1.5 + 1.5 b5 = 3
  md.conLin.push_back({r2, 3, 1.5});
  const int r3 = md.addCon(-kInf, 1.6);  // x2 + b4 <= 1.6
  md.conLin.push_back({r3, 0, 1.0});
  md.conLin.push_back({r3, 2, 1.0});
  const int r4 = md.addCon(-kInf, 3.0);  // 1.333 x3 + b5 <= 3
  md.conLin.push_back({r4, 1, 1.333});
  md.conLin.push_back({r4, 3, 1.0});
  const int r5 = md.addCon(-kInf, 0.0);  // b6 <= b4 + b5
  md.conLin.push_back({r5, 2, -1.0});
  md.conLin.push_back({r5, 3, -1.0});
  md.conLin.push_back({r5, 4, 1.0});
  md.cbCons = {r2};
  md.evalD = &ex1221Fn<double>;
  md.evalHD = &ex1221Fn<models::HD>;
  return md;
}

TEST(MinlpLibModels, PublishedOptimaWithFeasibleIntegralPoints) {
  struct Case {
    models::Model md;
    int firstBinary;
    int method;
    bool searches;  // false: the root relaxation is integral already
  };
  const Case cases[] = {{synthes1(), 3, 4, true}, {synthes1(), 3, 2, true}, {ex1221(), 2, 4, false}};
  for (const Case& tc : cases) {
    const models::Model& md = tc.md;
    SCOPED_TRACE(md.name + ", mip_method " + std::to_string(tc.method));
    ModelFixture m;
    models::CallbackData data;
    ASSERT_EQ(models::buildModel(m, md, false, &data), 0);
    for (int j = tc.firstBinary; j < md.n; ++j) ASSERT_EQ(UM_set_var_type(m, j, 2), 0);
    ASSERT_EQ(UM_set_int_param_by_name(m, "mip_method", tc.method), 0);
    EXPECT_EQ(UM_solve(m), 0);
    const std::string line =
        tc.method == 2 ? "Ulmora using Hybrid QG method.\n" : "Ulmora using Branch and Bound method.\n";
    EXPECT_EQ(m.out.text.find(line) != std::string::npos, tc.searches) << m.out.text;
    EXPECT_NE(m.out.text.find("Final Statistics for MIP\n"), std::string::npos);
    double obj = 0.0;
    std::vector<double> x(static_cast<size_t>(md.n), 0.0);
    ASSERT_EQ(UM_get_mip_incumbent_obj(m, &obj), 0);
    ASSERT_EQ(UM_get_mip_incumbent_x(m, x.data()), 0);
    EXPECT_PRED_FORMAT4(isNear, obj, md.fstar, 0.0, 1e-5);
    double f = 0.0;
    std::vector<double> c;
    models::evalModel(md, x.data(), &f, c);
    EXPECT_PRED_FORMAT4(isNear, f, obj, 1e-8, 1e-8);
    for (int j = 0; j < md.n; ++j) {
      EXPECT_GE(x[static_cast<size_t>(j)], md.xlo[static_cast<size_t>(j)] - 1e-8) << j;
      EXPECT_LE(x[static_cast<size_t>(j)], md.xup[static_cast<size_t>(j)] + 1e-8) << j;
      if (j >= tc.firstBinary) {
        EXPECT_NEAR(x[static_cast<size_t>(j)], std::round(x[static_cast<size_t>(j)]), 1e-8) << j;
      }
    }
    for (int i = 0; i < md.m(); ++i) {
      EXPECT_GE(c[static_cast<size_t>(i)], md.clo[static_cast<size_t>(i)] - 1e-6) << i;
      EXPECT_LE(c[static_cast<size_t>(i)], md.cup[static_cast<size_t>(i)] + 1e-6) << i;
    }
  }
}

}  // namespace
