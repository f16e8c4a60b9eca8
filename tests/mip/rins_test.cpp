// The RINS neighbourhood: which integer variables the child's values and the
// incumbent agree on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lns_support.h"
#include "mip/rins_task.h"

using lns_test::VarContext;

TEST(Rins, FixesWhereChildAndIncumbentAgree) {
  struct Case {
    const char* name;
    int type;
    double child_value, incumbent;
    bool fixed;
    double at;
  };
  const std::vector<Case> cases = {
      {"3.004 and 3.0: fixed even in [0, 10]", 1, 3.004, 3.0, true, 3},
      {"3.3 and 3.0: too far from 3", 1, 3.3, 3.0, false, 0},
      {"2.995 and 3.0", 1, 2.995, 3.0, true, 3},
      {"4.0 and 5.0 disagree", 1, 4.0, 5.0, false, 0},
      {"incumbent 2.5 rounds to 3", 1, 3.0, 2.5, true, 3},
      {"incumbent -2.5 rounds to -3", 1, -3.0, -2.5, true, -3},
      {"binary at 1", 2, 0.995, 1.0, true, 1},
      {"continuous never", 0, 3.0, 3.0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double lo = c.type == 2 ? 0 : -10;
    const double up = c.type == 2 ? 1 : 10;
    VarContext v({lo}, {up}, {c.type});
    const double start = c.child_value;
    ASSERT_EQ(UM_set_var_primal_init_values_all(v.ctx, &start), 0);
    ASSERT_EQ(v.ctx->x[0], c.child_value);
    ulmora::rins_fix_variables(v.ctx, v.ctx, &c.incumbent);
    EXPECT_EQ(v.lo(0), c.fixed ? c.at : lo);
    EXPECT_EQ(v.up(0), c.fixed ? c.at : up);
  }
}
