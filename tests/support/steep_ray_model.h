// The steep two-variable model of the mixed-integer ray tests:
// min w (x0 - s)^2 + slope x1, x0 in [-10, 10] integer starting at -10,
// x1 in [0, x1Up]. With slope -1 and x1Up infinite it is unbounded along x1,
// while the start gradient of about 2e1 w gives the scaled objective a tiny
// factor; bounded otherwise, with its optimum at the integer nearest s.
#pragma once

#include <gtest/gtest.h>

#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace steepray {

struct Shape {
  double w = 1.0;
  double s = 1.0;
  double slope = -1.0;
  double x1Up = UM_INFBOUND;
};

// The shape the callback evaluates: set by build, read (only) by solves.
inline Shape current;

inline int eval(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void*) {
  const double* x = rq->x;
  const double d = x[0] - current.s;
  if (rq->type == EVALFC || rq->type == EVALFCGA) *rs->obj = current.w * d * d + current.slope * x[1];
  if (rq->type == EVALGA || rq->type == EVALFCGA) {
    rs->objGrad[0] = 2.0 * current.w * d;
    rs->objGrad[1] = current.slope;
  }
  if (rq->type == EVALH || rq->type == EVALH_NO_F) {
    const double sigma = rq->type == EVALH && rq->sigma != nullptr ? *rq->sigma : 0.0;
    rs->hess[0] = sigma * 2.0 * current.w;
  }
  return 0;
}

inline void build(ModelFixture& mf, const Shape& sh) {
  current = sh;
  const double lo[2] = {-10, 0}, up[2] = {10, sh.x1Up};
  const int types[2] = {1, 0};
  ASSERT_EQ(UM_add_vars(mf, 2, nullptr), 0);
  ASSERT_EQ(UM_set_var_lobnds_all(mf, lo), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(mf, up), 0);
  ASSERT_EQ(UM_set_var_types_all(mf, types), 0);
  ASSERT_EQ(UM_set_var_primal_init_value(mf, 0, -10.0), 0);
  UMCB* cb = nullptr;
  ASSERT_EQ(UM_add_eval_callback(mf, 1, 0, nullptr, eval, &cb), 0);
  const int gradVars[2] = {0, 1};
  ASSERT_EQ(UM_set_cb_grad(mf, cb, 2, gradVars, 0, nullptr, nullptr, eval), 0);
  const int hessI[1] = {0}, hessJ[1] = {0};
  ASSERT_EQ(UM_set_cb_hess(mf, cb, 1, hessI, hessJ, eval), 0);
}

// The model for the independent check: w x0^2 - 2 w s x0 + slope x1 + w s^2.
inline check::Problem problem(const Shape& sh) {
  check::Problem pb = check::fromTerms(2, {-10, 0}, {10, sh.x1Up}, {}, {}, sh.w * sh.s * sh.s,
                                       {-2.0 * sh.w * sh.s, sh.slope}, {{0, 0, 0, sh.w}}, {}, {});
  pb.types = {1, 0};
  return pb;
}

}  // namespace steepray
