// Two published mixed-integer nonlinear test problems (MINLPLib) with their
// optima, solved by the classic branch and bound and the hybrid search;
// each answer goes through the independent check.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "models/model_table_minlp.h"
#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "support/tolerance.h"
#include "ulmora.h"

namespace {

using models::ex1221;
using models::synthes1;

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
    // The model as built: its binaries from firstBinary on.
    check::Problem pb = check::fromModel(md);
    pb.types.assign(static_cast<size_t>(md.n), 0);
    for (int j = tc.firstBinary; j < md.n; ++j) pb.types[static_cast<size_t>(j)] = 2;
    check::Tolerances tol;
    tol.integer = 1e-8;
    EXPECT_TRUE(check::answerIsOptimal(pb, check::readAnswer(m, md.n, md.m(), false), md.fstar, 1e-5, tol));
    EXPECT_TRUE(check::answerIsOptimal(pb, check::readIncumbent(m, md.n, md.m()), md.fstar, 1e-5, tol));
    for (int j = 0; j < md.n; ++j) {
      EXPECT_GE(x[static_cast<size_t>(j)], md.xlo[static_cast<size_t>(j)] - 1e-8) << j;
      EXPECT_LE(x[static_cast<size_t>(j)], md.xup[static_cast<size_t>(j)] + 1e-8) << j;
    }
  }
}

}  // namespace
