// What the rounding heuristic does with its rounded point under each
// mip_rounding value: accept it, refuse it, or solve the NLP with its
// integers fixed, on a loaded model whose rounded point misses one row by a
// chosen amount.
#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "minlp/minlp_record.h"
#include "minlp/minlp_round.h"
#include "minlp/minlp_tree.h"
#include "support/model_fixture.h"
#include "support/tolerance.h"
#include "ulmora.h"

namespace {

// x0 integer in [0, 10], x1 in [0, 1]; min x1 s.t. 5 x0 + x1 >= 10 + miss.
// At the relaxation point (2.4, 0) the row has slack 2 - miss, far from
// nearly active, so x0 rounds to the nearer 2 and the rounded point (2, 0)
// misses the row by miss (a negative miss: it is feasible). With x0 = 2 fixed the NLP's
// optimum is x1 = max(0, miss).
struct Rounder {
  ModelFixture m;
  MinlpType* rec = nullptr;
  MinlpRoundType* round = nullptr;
  explicit Rounder(double miss, int mode) {
    EXPECT_EQ(UM_add_vars(m, 2, nullptr), 0);
    const double lo[2] = {0, 0}, up[2] = {10, 1};
    EXPECT_EQ(UM_set_var_lobnds_all(m, lo), 0);
    EXPECT_EQ(UM_set_var_upbnds_all(m, up), 0);
    EXPECT_EQ(UM_set_var_type(m, 0, 1), 0);
    const int c = m.addCon(10.0 + miss, 1e20);
    EXPECT_EQ(UM_add_con_linear_term(m, c, 0, 5.0), 0);
    EXPECT_EQ(UM_add_con_linear_term(m, c, 1, 1.0), 0);
    EXPECT_EQ(UM_add_obj_linear_term(m, 1, 1.0), 0);
    EXPECT_EQ(UM_set_int_param_by_name(m, "mip_maxsolves", 1), 0);
    UM_solve(m);  // loads the model; how the solve ends does not matter here
    m.ctx->mip_rounding = mode;
    m.ctx->mip_maxsolves = 0;
    rec = MINLPconstruct(m.ctx, 1, 1);
    for (int j = 0; j < 2; ++j) {
      rec->varLoBnds[j] = lo[j];
      rec->varUpBnds[j] = up[j];
    }
    rec->tree = TREEconstruct(m.ctx, opt::mip_selectrule::DepthFirst, 0, nullptr, 0, 0, 0, 1, 0);
    round = ROUNDconstruct(m.ctx, 0, nullptr);
  }
  ~Rounder() {
    ROUNDdestruct(round);
    MINLPdestruct(rec);  // frees the tree with it
  }
  // One attempt from (2.4, 0): its result, the sub-solves it started and
  // the point it leaves.
  int attempt(int* solves, std::vector<double>* x, double* obj) {
    x->assign({2.4, 0.0});
    std::vector<double> lambda(3, 0.0), c(1, 0.0), g(2, 0.0), jac(2, 0.0), hv(2, 0.0);
    double e[4] = {0, 0, 0, 0};
    ROUNDstart(x->data(), round);
    const int before = rec->numSubSolves;
    const int rc = ROUNDnext(round, rec, TREEgetRootNode(rec->tree), nullptr, x->data(), lambda.data(), 0, obj,
                             c.data(), g.data(), jac.data(), nullptr, hv.data(), nullptr, &e[0], &e[1], &e[2], &e[3]);
    *solves = rec->numSubSolves - before;
    return rc;
  }
};

TEST(RoundingDecision, AcceptRefuseOrSolveTheFixedIntegerNlp) {
  struct Case {
    const char* name;
    double miss;
    int mode;
    int rc;      // 0: an integer-feasible point
    int solves;  // fixed-integer NLPs started
  };
  const Case cases[] = {
      {"heuristic only refuses a miss of 1e-6", 1e-6, opt::mip_rounding::HeurOnly, -1, 0},
      {"sometimes solves the NLP at a miss of 1e-6", 1e-6, opt::mip_rounding::NlpSometimes, 0, 1},
      {"sometimes refuses a miss of 1", 1.0, opt::mip_rounding::NlpSometimes, -1, 0},
      {"always solves the NLP at a miss of 1", 1.0, opt::mip_rounding::NlpAlways, 0, 1},
      {"heuristic only accepts a feasible point", -0.5, opt::mip_rounding::HeurOnly, 0, 0},
      {"the first value solves the NLP even for a feasible point", -0.5, 1, 0, 1},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Rounder r(tc.miss, tc.mode);
    int solves = -1;
    std::vector<double> x;
    double obj = DBL_MAX;
    EXPECT_EQ(r.attempt(&solves, &x, &obj), tc.rc);
    EXPECT_EQ(solves, tc.solves);
    if (tc.rc != 0) continue;
    // The point found: x0 rounded to 2 and, after an NLP, x1 = max(0, miss).
    const double x1 = tc.solves > 0 && tc.miss > 0 ? tc.miss : 0.0;
    expectAllNear(x, {2.0, x1}, 1e-7, 0.0);
    EXPECT_PRED_FORMAT4(isNear, obj, x1, 1e-7, 0.0);
  }
}

}  // namespace
