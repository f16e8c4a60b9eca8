// A node subproblem whose own solve fails with an internal error: the search
// ends with -600 and says so, naming the failure, not a part missing from
// the build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/fatal.h"
#include "minlp/minlp_node.h"
#include "minlp/minlp_node_builders.h"
#include "minlp/minlp_node_solve.h"
#include "support/model_fixture.h"
#include "ulmora.h"

namespace {

TEST(NodeSolveFailure, AChildsInternalErrorIsReportedAsSuch) {
  // y continuous in [0, 1], x integer fixed at 0, x + y in [3, 5]: the
  // fixed-integer feasibility form is an LP, solved by the simplex engine.
  ModelFixture m;
  const int types[2] = {1, 0};
  const double lo[2] = {0, 0}, up[2] = {10, 1};
  ASSERT_EQ(UM_add_vars(m, 2, nullptr), 0);
  ASSERT_EQ(UM_set_var_lobnds_all(m, lo), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(m, up), 0);
  ASSERT_EQ(UM_set_var_types_all(m, types), 0);
  const int c = m.addCon(3.0, 5.0);
  ASSERT_EQ(UM_add_con_linear_term(m, c, 0, 1.0), 0);
  ASSERT_EQ(UM_add_con_linear_term(m, c, 1, 1.0), 0);
  ASSERT_EQ(UM_add_obj_linear_term(m, 0, 1.0), 0);
  ASSERT_EQ(UM_update(m), 0);
  MinlpNodeType* root = NODEconstruct(m.ctx, -1, 0, nullptr, 0);
  NODEallocateForUse(m.ctx, root, nullptr, 0, 0, 1);
  const int32_t values[2] = {0, 0};
  ASSERT_EQ(NODEinitFeasFixedInt(m.ctx, nullptr, lo, up, values, root), 1);
  UM_context* uc = NODEgetUConly(root);
  ASSERT_NE(uc, nullptr);
  // A child put together without the Gomory-cut preparation it is asked
  // to run fails inside its own solve with -600.
  uc->algorithm = 3;
  uc->useGomoryCuts = 1;
  uc->isLpRelaxationChild = 1;
  uc->layerCalls.simplexPostprocessGGMI = nullptr;
  m.out.text.clear();

  double x[2] = {}, obj = 0, absFeas = 0, relFeas = 0, absOpt = 0, relOpt = 0;
  int32_t lpIters = 0;
  float evalTime = 0;
  int code = 0;
  try {
    NODEsolveRelaxation(root, x, nullptr, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &lpIters,
                        &absFeas, &relFeas, &absOpt, &relOpt, &evalTime);
  } catch (const UlmFatal& f) {
    code = f.code;
  }
  EXPECT_EQ(code, UM_RC_INTERNAL_ERROR);
  EXPECT_NE(m.out.text.find("ERROR: Internal error: the solve of a node subproblem ended with code -600.\n"),
            std::string::npos)
      << m.out.text;
  EXPECT_EQ(m.out.text.find("not available in this build"), std::string::npos) << m.out.text;
  NODEdestruct(&root, 1, 1);
}

}  // namespace
