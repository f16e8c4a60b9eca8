// The node cutting-plane rounds of the classic search, through their
// internal entry on the root of a loaded model: the node is classified by
// the last round's own solve, and a round whose solve fails leaves the node
// with its last successful relaxation.
#include <gtest/gtest.h>

#include <vector>

#include "minlp/minlp_bb.h"
#include "minlp/minlp_record.h"
#include "minlp/minlp_tree.h"
#include "support/model_fixture.h"
#include "support/tolerance.h"
#include "ulmora.h"

namespace {

// min (x0 - 2.6)^2 + (x1 - 1.3)^2 + 10, x0 integer in [0, 5], x1 in [0, 5],
// x0 + x1 <= 5: the relaxation's optimum is (2.6, 1.3) with objective 10
// (large enough for the rounds to run). No cut families are on.
struct CutRounds {
  ModelFixture m;
  MinlpType* rec = nullptr;
  MinlpBBType* bb = nullptr;
  CutRounds() {
    EXPECT_EQ(UM_add_vars(m, 2, nullptr), 0);
    const double lo[2] = {0, 0}, up[2] = {5, 5};
    EXPECT_EQ(UM_set_var_lobnds_all(m, lo), 0);
    EXPECT_EQ(UM_set_var_upbnds_all(m, up), 0);
    EXPECT_EQ(UM_set_var_type(m, 0, 1), 0);
    const int c = m.addCon(-1e20, 5.0);
    EXPECT_EQ(UM_add_con_linear_term(m, c, 0, 1.0), 0);
    EXPECT_EQ(UM_add_con_linear_term(m, c, 1, 1.0), 0);
    EXPECT_EQ(UM_add_obj_quadratic_term(m, 0, 0, 1.0), 0);
    EXPECT_EQ(UM_add_obj_quadratic_term(m, 1, 1, 1.0), 0);
    EXPECT_EQ(UM_add_obj_linear_term(m, 0, -5.2), 0);
    EXPECT_EQ(UM_add_obj_linear_term(m, 1, -2.6), 0);
    EXPECT_EQ(UM_add_obj_constant(m, 10.0 + 2.6 * 2.6 + 1.3 * 1.3), 0);
    EXPECT_EQ(UM_set_int_param_by_name(m, "mip_maxsolves", 1), 0);
    UM_solve(m);  // loads the model; how the solve ends does not matter here
    UM_context* ctx = m.ctx;
    ctx->mip_maxsolves = 0;
    ctx->mip_knapsack = opt::mip_knapsack::None;
    ctx->mip_zerohalf = opt::mip_zerohalf::None;
    ctx->mip_mir = opt::mip_mir::None;
    ctx->mip_clique = opt::mip_clique::None;
    ctx->mip_liftproject = opt::mip_liftproject::None;
    ctx->mip_gomory = opt::mip_gomory::None;
    rec = MINLPconstruct(ctx, 0, 1);
    for (int j = 0; j < 2; ++j) {
      rec->varLoBnds[j] = lo[j];
      rec->varUpBnds[j] = up[j];
    }
    rec->tree = TREEconstruct(ctx, opt::mip_selectrule::DepthFirst, 0, nullptr, 0, 0, 0, 0, 0);
    bb = BBconstruct(ctx, 0, nullptr, rec, rec->tree, nullptr, nullptr, rec->varLoBnds, rec->varUpBnds);
    bb->node = TREEgetRootNode(rec->tree);
  }
  ~CutRounds() { MINLPdestruct(rec); }  // frees bb and the tree with it
  // The rounds after a solve that gave code rc at x with objective obj.
  int rounds(int rc, std::vector<double>* x, double* obj) {
    std::vector<double> lambda(3, 0.0), c(1, 0.0), g(2, 0.0), jac(2, 0.0), hv(2, 0.0);
    int32_t iters = 0;
    double e[4] = {0, 0, 0, 0};
    float t = 0.0f;
    return NODEperformCuttingPlane2(bb, rc, x->data(), lambda.data(), 0, obj, c.data(), g.data(), jac.data(), nullptr,
                                    hv.data(), nullptr, &iters, &e[0], &e[1], &e[2], &e[3], &t);
  }
};

TEST(NodeCutRounds, ClassifiedByTheLastRoundsOwnSolve) {
  CutRounds t;
  std::vector<double> x = {2.0, 1.0};
  double obj = 10.52;  // an earlier, weaker relaxation
  EXPECT_EQ(t.rounds(0, &x, &obj), 0);
  expectAllNear(x, {2.6, 1.3}, 1e-5, 0.0);
  EXPECT_PRED_FORMAT4(isNear, obj, 10.0, 1e-6, 1e-6);
}

TEST(NodeCutRounds, FailedRoundKeepsTheLastSuccessfulRelaxation) {
  CutRounds t;
  // No time is left, so the round's solve ends at its limit.
  t.m.ctx->maxtime_real = 0.0;
  t.m.ctx->maxtimecpu = 0.0;
  std::vector<double> x = {2.0, 1.0};
  double obj = 10.52;
  EXPECT_EQ(t.rounds(-101, &x, &obj), -101);
  EXPECT_EQ(x, (std::vector<double>{2.0, 1.0}));
  EXPECT_EQ(obj, 10.52);
}

TEST(NodeCutRounds, NoRoundsBelowAnObjectiveOfOneOrAfterAFailure) {
  const struct {
    const char* name;
    int rc;
    double obj;
  } cases[] = {{"objective below one", 0, 0.75}, {"infeasible solve", -200, 12.0}, {"failed solve", -400, 12.0}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    CutRounds t;
    std::vector<double> x = {2.0, 1.0};
    double obj = tc.obj;
    EXPECT_EQ(t.rounds(tc.rc, &x, &obj), tc.rc);
    EXPECT_EQ(x, (std::vector<double>{2.0, 1.0}));
    EXPECT_EQ(obj, tc.obj);
  }
}

}  // namespace
