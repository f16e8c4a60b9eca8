// Variable branching with the most-fractional rule: which variable a node
// branches on.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "hs71_fixture.h"
#include "mip/most_fractional.h"

// Each case writes types, values and bounds for four variables into a new fixture's context, calls
// branching_variable with the most-fractional rule, and checks the chosen index or the logic_error
// thrown when there is no candidate.
TEST(MostFractional, ChoiceOfTheBranchingVariable) {
  struct Var {
    int32_t type;
    double x, lo, up;
  };
  struct Case {
    const char* name;
    std::vector<Var> vars;       // four variables
    std::vector<int32_t> priorities;  // empty: none
    int32_t is_lp;
    long chosen;  // -1: throws
  };
  const Var cont{0, 2.5, 1, 5};
  const Var whole{1, 3.0, 1, 5};
  // Where several integers compete, the distance to the nearest integer decides: 2.1 lies 0.1
  // away, 3.4 and 3.6 both 0.4, so index 1 wins as the first of the tie. In the case outside its
  // bounds, 1.5 in [0, 1] would win on both type and distance, yet index 1 is expected.
  const std::vector<Case> cases = {
      {"priority beats fractionality", {{2, 0.1, 0, 1}, {2, 0.5, 0, 1}, cont, whole}, {5, 1, 0, 0}, 0, 0},
      {"binary beats integer", {{1, 2.5, 1, 5}, {2, 0.1, 0, 1}, cont, whole}, {}, 0, 1},
      {"equal distance keeps the lower index", {cont, {2, 0.4, 0, 1}, {2, 0.6, 0, 1}, whole}, {}, 0, 1},
      {"outside its bounds loses", {{2, 1.5, 0, 1}, {1, 2.3, 1, 5}, cont, whole}, {}, 0, 1},
      {"more fractional integer", {{1, 2.1, 1, 5}, {1, 3.4, 1, 5}, {1, 3.6, 1, 5}, cont}, {}, 0, 1},
      {"fixed integer in an LP is no candidate", {{1, 2.5, 2, 2}, cont, cont, whole}, {}, 1, -1},
      {"fixed integer elsewhere is one", {{1, 2.5, 2, 2}, cont, cont, whole}, {}, 0, 0},
      {"only continuous values are fractional", {cont, whole, cont, {2, 1.0, 0, 1}}, {}, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hs71Fixture f;
    UM_context* ctx = f.ctx;
    ctx->mip_integer_tol = 1e-8;
    // Only the two fixed-integer cases depend on this flag: their variables are identical, and 2.5
    // in [2, 2] is chosen with 0 but refused with 1.
    ctx->pclass.isLP = c.is_lp;
    for (int i = 0; i < 4; ++i) {
      ctx->xTypes[i] = c.vars[i].type;
      ctx->x[i] = c.vars[i].x;
      ctx->xLoBnds[i] = c.vars[i].lo;
      ctx->xUpBnds[i] = c.vars[i].up;
    }
    std::vector<int32_t> priorities = c.priorities;
    int32_t* saved = ctx->xPriorities;
    // The context borrows the local vector's storage, so the old pointer must go back before the
    // vector dies at the end of the pass.
    ctx->xPriorities = priorities.empty() ? nullptr : priorities.data();
    if (c.chosen < 0) {
      try {
        ulmora::branching_variable(ctx, ulmora::branching_most_fractional_strictly_better);
        ADD_FAILURE() << "no exception";
      } catch (const std::logic_error& e) {
        EXPECT_EQ(std::string(e.what()), "No variable found to branch on in variable branching.");
      }
    } else {
      const ulmora::BranchingDecisions d =
          ulmora::branching_variable(ctx, ulmora::branching_most_fractional_strictly_better);
      ASSERT_EQ(d.size(), 2u);
      // The cast is to a reference, so a decision of another type throws and fails the test.
      const auto& up = dynamic_cast<const ulmora::BranchingDecisionVariable&>(*d[0]);
      EXPECT_EQ(up.variable_index, c.chosen);
      EXPECT_EQ(up.value, c.vars[c.chosen].x);
    }
    ctx->xPriorities = saved;
  }
}
