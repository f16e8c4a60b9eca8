// Interior/CG on a model with as many equality rows as variables, all of
// them dependent (two empty rows 0 = 0): the null space of the Jacobian is
// the whole space, but the CG's iteration limit, counted from the rows,
// allowed one CG iteration per step, and the run crawled to the iteration
// limit short of the optimum.
#include <gtest/gtest.h>

#include <cmath>

#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace {

constexpr double kInf = check::kInf;
const double kC = 1.5 * std::exp(-0.5);

// The objective's nonlinear part 1.5 exp(x1 + 1.5) by callback.
int expPart(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void*) {
  const double e = 1.5 * std::exp(rq->x[1] + 1.5);
  if (rq->type == EVALFC) {
    *rs->obj = e;
  } else if (rq->type == EVALGA) {
    rs->objGrad[0] = e;
  } else if (rq->type == EVALH) {
    rs->hess[0] = *rq->sigma * e;
  } else {
    return -1;
  }
  return 0;
}

// min -1.5 x0 - c x1 + 1.5 exp(x1 + 1.5) s.t. 0 = 0, 0 = 0, x0 <= -3.5 with
// c = 1.5 exp(-0.5); optimum 5.25 + 3c at (-3.5, -2).
check::Problem problem() {
  check::Problem pb;
  pb.n = 2;
  pb.m = 2;
  pb.xlo = {-kInf, -kInf};
  pb.xup = {-3.5, kInf};
  pb.clo = {0.0, 0.0};
  pb.cup = {0.0, 0.0};
  pb.values = [](const double* x, double* f, double* c) {
    *f = -1.5 * x[0] - kC * x[1] + 1.5 * std::exp(x[1] + 1.5);
    c[0] = c[1] = 0.0;
  };
  pb.derivatives = [](const double* x, double* g, std::vector<check::Entry>* jac) {
    g[0] = -1.5;
    g[1] = -kC + 1.5 * std::exp(x[1] + 1.5);
    jac->clear();
  };
  return pb;
}

TEST(CgDependentRowsLimit, InteriorCgReachesTheOptimum) {
  struct Setting {
    const char* name;
    int hessopt;
    int presolve;
  };
  for (const Setting& s : {Setting{"exact", 1, 0}, Setting{"L-BFGS", 6, 0}, Setting{"exact, presolve", 1, 1}}) {
    SCOPED_TRACE(s.name);
    ModelFixture f;
    ASSERT_EQ(UM_add_vars(f, 2, nullptr), 0);
    ASSERT_EQ(UM_set_var_upbnd(f, 0, -3.5), 0);
    ASSERT_EQ(UM_add_cons(f, 2, nullptr), 0);
    ASSERT_EQ(UM_set_con_eqbnd(f, 0, 0.0), 0);
    ASSERT_EQ(UM_set_con_eqbnd(f, 1, 0.0), 0);
    ASSERT_EQ(UM_add_obj_linear_term(f, 0, -1.5), 0);
    ASSERT_EQ(UM_add_obj_linear_term(f, 1, -kC), 0);
    UMCB* cb = nullptr;
    ASSERT_EQ(UM_add_eval_callback(f, 1, 0, nullptr, expPart, &cb), 0);
    const int gradVar[1] = {1}, hessI[1] = {1}, hessJ[1] = {1};
    ASSERT_EQ(UM_set_cb_grad(f, cb, 1, gradVar, 0, nullptr, nullptr, expPart), 0);
    ASSERT_EQ(UM_set_cb_hess(f, cb, 1, hessI, hessJ, expPart), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f, "algorithm", 2), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f, "presolve", s.presolve), 0);
    ASSERT_EQ(UM_set_int_param_by_name(f, "hessopt", s.hessopt), 0);
    ASSERT_EQ(UM_solve(f), 0) << f.out.text;
    EXPECT_TRUE(check::answerIsOptimal(problem(), check::readAnswer(f, 2, 2), 5.25 + 3.0 * kC, 1e-7));
  }
}

}  // namespace
