// An active-set run on an infeasible model whose penalty function falls
// without end along a free variable ends "unbounded or infeasible" once the
// objective passes objrange, instead of running on until the functions
// overflow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/model_fixture.h"
#include "ulmora.h"

namespace {

// min x0 + 0.5 x1 + x2 + 0.5 exp(x0 - x1 - 3)
// s.t. 0.5 (x1 + 0.5)^2 + 0.5 (x2 + 1)^2 <= 3, 3 x1 + 2 x2 >= 7,
// x0 free, x1 <= 1.5, x2 >= -5. Infeasible: on the disc 3 x1 + 2 x2 is at
// most -3.5 + sqrt(78) < 7. The objective falls without end along x0.
int block(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void*) {
  const double* x = rq->x;
  const double e = 0.5 * std::exp(x[0] - x[1] - 3.0);
  if (rq->type == EVALFC || rq->type == EVALFCGA) {
    if (rs->obj != nullptr) *rs->obj = x[0] + 0.5 * x[1] + x[2] + e;
    if (rs->c != nullptr) {
      rs->c[0] = 0.5 * (x[1] + 0.5) * (x[1] + 0.5) + 0.5 * (x[2] + 1.0) * (x[2] + 1.0);
      rs->c[1] = 3.0 * x[1] + 2.0 * x[2];
    }
    if (rq->type == EVALFC) return 0;
  }
  if (rs->objGrad != nullptr) {
    rs->objGrad[0] = 1.0 + e;
    rs->objGrad[1] = 0.5 - e;
    rs->objGrad[2] = 1.0;
  }
  if (rs->jac != nullptr) {  // dense by rows
    const double j[] = {0.0, x[1] + 0.5, x[2] + 1.0, 0.0, 3.0, 2.0};
    std::copy(j, j + 6, rs->jac);
  }
  return 0;
}

TEST(AsObjectivePastRange, InfeasibleModelFallingAlongAFreeVariable) {
  for (int alg : {3, 4}) {
    SCOPED_TRACE(alg);
    ModelFixture f(3, 2);
    ASSERT_EQ(UM_set_var_upbnd(f, 1, 1.5), 0);
    ASSERT_EQ(UM_set_var_lobnd(f, 2, -5.0), 0);
    ASSERT_EQ(UM_set_con_upbnd(f, 0, 3.0), 0);
    ASSERT_EQ(UM_set_con_lobnd(f, 1, 7.0), 0);
    UMCB* cb = nullptr;
    ASSERT_EQ(UM_add_eval_callback_all(f, &block, &cb), 0);
    ASSERT_EQ(UM_set_cb_grad(f, cb, -1, nullptr, -2, nullptr, nullptr, &block), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f, "algorithm", alg), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f, "presolve", 0), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f, "hessopt", 4), 0);
    const int rc = UM_solve(f);
    // An infeasibility verdict or "unbounded or infeasible"; never an
    // evaluation error or a limit.
    EXPECT_TRUE((rc <= UM_RC_INFEASIBLE && rc >= UM_RC_INFEAS_VAR_BOUNDS) || rc == UM_RC_UNBOUNDED_OR_INFEAS)
        << rc << "\n"
        << f.out.text;
  }
}

}  // namespace
