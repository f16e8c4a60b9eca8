// The active-set and SQP methods stop only at a point that meets the
// feasibility tolerance in the user's units: each row within feastol of its
// own size, however far off the start point was.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "support/terms_model.h"
#include "ulmora.h"

namespace {

constexpr double kInf = check::kInf;

struct Setting {
  const char* name;
  int algorithm;
  int presolve;
  bool byCallbacks;
};

void setOptions(UM_context* ctx, const Setting& s) {
  ASSERT_EQ(UM_set_int_param_by_name(ctx, "algorithm", s.algorithm), 0);
  ASSERT_EQ(UM_set_int_param_by_name(ctx, "presolve", s.presolve), 0);
  ASSERT_EQ(UM_set_int_param_by_name(ctx, "hessopt", 2), 0);
  ASSERT_EQ(UM_set_int_param_by_name(ctx, "numthreads", 1), 0);
}

// min 0 s.t. 4.5 x^2 - 19.5 x <= -21 (feasible for x in [2, 7/3]) from
// x = -2.25, where the row is violated by 87.7: a violation of the start
// point's size must not pass for the row's tolerance near its bound 21.
TEST(ActiveSetUserTolerances, RowFeasibleAgainstItsOwnSize) {
  terms::Model md;
  md.n = 1;
  md.xlo = {-kInf};
  md.xup = {kInf};
  md.clo = {-kInf};
  md.cup = {-21.0};
  md.objLin = {0.0};
  md.rowLin = {{0, 0, -19.5}};
  md.rowQuad = {{0, 0, 0, 4.5}};
  // The row's size is that of its one Jacobian entry: |(9 x - 19.5) x| = 3
  // near x = 2, so the bound 21 sets its scale.
  check::Problem rowProblem = md.problem();
  rowProblem.derivatives = [](const double* x, double* g, std::vector<check::Entry>* jac) {
    g[0] = 0.0;
    *jac = {{0, 0, 9.0 * x[0] - 19.5}};
  };
  for (const Setting& s : {Setting{"SQP, structure", 4, 0, false}, Setting{"SQP, structure, presolve", 4, 1, false},
                           Setting{"SQP, callbacks", 4, 0, true}, Setting{"active set, structure", 3, 0, false}}) {
    SCOPED_TRACE(s.name);
    ModelFixture f;
    md.load(f, s.byCallbacks);
    setOptions(f, s);
    ASSERT_EQ(UM_set_var_primal_init_value(f, 0, -2.25), 0);
    ASSERT_EQ(UM_solve(f), 0) << f.out.text;
    EXPECT_TRUE(check::answerIsOptimal(rowProblem, check::readAnswer(f, md.n, md.m()), 0.0, 1e-6));
  }
}

}  // namespace
