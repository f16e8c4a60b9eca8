// The master problem of the hybrid search built on a loaded model by hand:
// the exact linear rows, the objective row and the linearizations of a
// quadratic constraint at given points.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "cuts/lincons_list.h"
#include "minlp/minlp_hqg.h"
#include "minlp/minlp_node.h"
#include "minlp/minlp_record.h"
#include "minlp/minlp_tree.h"
#include "support/model_fixture.h"
#include "ulmora.h"

namespace {

// x0 integer in [0, 5], x1 in [0, 5]; row 0: x0 + 2 x1 + 1 <= 7 (linear),
// row 1: x0^2 + x1^2 <= 9. Objective -x0 - x1, or with quadratic x0^2 added.
struct Master {
  ModelFixture m;
  MinlpType* rec = nullptr;
  MinlpHQGType* hqg = nullptr;
  explicit Master(bool quadraticObjective, int goal = 0) {
    EXPECT_EQ(UM_add_vars(m, 2, nullptr), 0);
    const double lo[2] = {0, 0}, up[2] = {5, 5};
    const int types[2] = {1, 0};
    EXPECT_EQ(UM_set_var_lobnds_all(m, lo), 0);
    EXPECT_EQ(UM_set_var_upbnds_all(m, up), 0);
    EXPECT_EQ(UM_set_var_types_all(m, types), 0);
    const int r0 = m.addCon(-1e20, 7.0);
    EXPECT_EQ(UM_add_con_linear_term(m, r0, 0, 1.0), 0);
    EXPECT_EQ(UM_add_con_linear_term(m, r0, 1, 2.0), 0);
    EXPECT_EQ(UM_add_con_constant(m, r0, 1.0), 0);
    const int r1 = m.addCon(-1e20, 9.0);
    EXPECT_EQ(UM_add_con_quadratic_term(m, r1, 0, 0, 1.0), 0);
    EXPECT_EQ(UM_add_con_quadratic_term(m, r1, 1, 1, 1.0), 0);
    EXPECT_EQ(UM_add_obj_linear_term(m, 0, -1.0), 0);
    EXPECT_EQ(UM_add_obj_linear_term(m, 1, -1.0), 0);
    if (quadraticObjective) {
      EXPECT_EQ(UM_add_obj_quadratic_term(m, 0, 0, 1.0), 0);
    }
    EXPECT_EQ(UM_set_obj_goal(m, goal), 0);
    EXPECT_EQ(UM_set_int_param_by_name(m, "mip_maxsolves", 1), 0);
    UM_solve(m);  // loads the model; how the solve ends does not matter here
    rec = MINLPconstruct(m.ctx, 0, 1);
    hqg = HQGconstruct(m.ctx, 0, nullptr, rec, nullptr, nullptr, nullptr, rec->varLoBnds, rec->varUpBnds);
  }
  ~Master() { MINLPdestruct(rec); }  // frees hqg with it
  // Jacobian values at x in the context's entry order.
  std::vector<double> jac(const std::vector<double>& x) const {
    const UM_context* ctx = m.ctx;
    std::vector<double> v(static_cast<size_t>(ctx->app_nnzJ));
    for (size_t k = 0; k < v.size(); ++k) {
      const int j = ctx->jacIndexVars[k];
      v[k] = ctx->jacIndexCons[k] == 0 ? (j == 0 ? 1.0 : 2.0) : 2.0 * x[static_cast<size_t>(j)];
    }
    return v;
  }
};

// Row r of a list as dense coefficients over n + 1 columns and its bounds.
struct DenseRow {
  std::vector<double> a;
  double lo, up;
};
DenseRow row(const MinlpLinConsType* list, int r) {
  DenseRow d{std::vector<double>(static_cast<size_t>(list->n), 0.0), list->cLoBnds[r], list->cUpBnds[r]};
  for (int64_t k = 0; k < list->nnz; ++k)
    if (list->jacRows[k] == r) d.a[static_cast<size_t>(list->jacVars[k])] += list->jacValues[k];
  return d;
}

}  // namespace

TEST(HybridMaster, InitialMasterHoldsTheObjectiveRowAndTheLinearRowsExactly) {
  Master mm(false);
  UM_context* ctx = mm.m.ctx;
  const std::vector<double> x = {1.0, 2.0}, g = {-1.0, -1.0};
  MinlpLinConsType* master = initializeHQGM(ctx, mm.hqg, x.data(), g.data(), mm.jac(x).data(), -3.0);
  mm.hqg->master = master;
  ASSERT_EQ(MIPLCgetM(master), 2);
  EXPECT_EQ(master->n, 3);
  // -x0 - x1 - eta <= g.x - f = 0.
  const DenseRow obj = row(master, 0);
  EXPECT_EQ(obj.a, (std::vector<double>{-1.0, -1.0, -1.0}));
  EXPECT_EQ(obj.lo, -DBL_MAX);
  EXPECT_EQ(obj.up, 0.0);
  // x0 + 2 x1 <= 7 - 1; the infinite lower bound is copied unchanged.
  const DenseRow lin = row(master, 1);
  EXPECT_EQ(lin.a, (std::vector<double>{1.0, 2.0, 0.0}));
  EXPECT_EQ(lin.lo, -1e20);
  EXPECT_EQ(lin.up, 6.0);
  EXPECT_EQ(mm.hqg->numNonlinCons, 1);
  EXPECT_EQ(mm.hqg->numNonlinJacEntries, 2);
}

TEST(HybridMaster, LinearizationsFollowTheKindAndTheObjectiveType) {
  const struct {
    const char* name;
    bool quadraticObjective;
    int goal;
    int kind;
    std::vector<double> x;
    double lambda1;
    std::vector<DenseRow> rows;  // rows appended, in order
  } cases[] = {
      // Linear objective: the objective row was added once, at the start.
      {"active quadratic row at (1, 2)", false, 0, 0, {1, 2}, 0.5, {{{2, 4, 0}, -DBL_MAX, 14}}},
      {"inactive quadratic row adds nothing", false, 0, 0, {1, 2}, 0.0, {}},
      // x0^2 - x0 - x1 at (1, 2) is -2 with gradient (1, -1): x0 - x1 - eta <= 1.
      {"quadratic objective adds its row", true, 0, 0, {1, 2}, 0.0, {{{1, -1, -1}, -DBL_MAX, 1}}},
      {"maximising bounds eta from below", true, 1, 0, {1, 2}, 0.0, {{{1, -1, -1}, 1, DBL_MAX}}},
      // (3, 2) violates row 1 (13 > 9): 6 x0 + 4 x1 <= 9 - 13 + 26.
      {"violated row after a feasibility NLP", true, 0, 1, {3, 2}, 0.0, {{{6, 4, 0}, -DBL_MAX, 22}}},
      {"satisfied row after a feasibility NLP", false, 0, 1, {1, 2}, 0.0, {}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Master mm(tc.quadraticObjective, tc.goal);
    UM_context* ctx = mm.m.ctx;
    const std::vector<double> g0 = {-1.0, -1.0};
    mm.hqg->master = initializeHQGM(ctx, mm.hqg, tc.x.data(), g0.data(), mm.jac(tc.x).data(), -3.0);
    const int before = MIPLCgetM(mm.hqg->master);
    EXPECT_EQ(before, tc.quadraticObjective ? 1 : 2);
    const double x0 = tc.x[0], x1 = tc.x[1];
    const double f = (tc.quadraticObjective ? x0 * x0 : 0.0) - x0 - x1;
    const std::vector<double> g = {(tc.quadraticObjective ? 2.0 * x0 : 0.0) - 1.0, -1.0};
    const std::vector<double> lambda = {0.0, tc.lambda1, 0.0, 0.0};
    const std::vector<double> c = {x0 + 2 * x1 + 1, x0 * x0 + x1 * x1};
    addValidIneqs(ctx, mm.hqg, tc.kind, tc.x.data(), lambda.data(), c.data(), f, g.data(), mm.jac(tc.x).data(),
                  mm.hqg->master);
    ASSERT_EQ(MIPLCgetM(mm.hqg->master), before + static_cast<int>(tc.rows.size()));
    for (size_t k = 0; k < tc.rows.size(); ++k) {
      const DenseRow got = row(mm.hqg->master, before + static_cast<int>(k));
      EXPECT_EQ(got.a, tc.rows[k].a);
      EXPECT_EQ(got.lo, tc.rows[k].lo);
      EXPECT_EQ(got.up, tc.rows[k].up);
    }
  }
}

TEST(HybridMaster, RepeatedAssignmentIsClosedOnlyByItsProof) {
  // The loop resumed right after the root's fixed-integer NLP (which did
  // not improve the incumbent) or its feasibility NLP, at x = (1, 2). A root
  // last re-solved at another integer value goes back to the active list
  // ("re"). At the same value the master cannot separate the assignment: the
  // root is fathomed (" f") only when its master bound already meets the
  // incumbent, is split when other values of x0 may still be better, and a
  // root whose x0 is fixed and whose NLP was infeasible is infeasible. The
  // node limit then ends the search.
  const struct {
    const char* name;
    int state;
    double recordedX0;
    double rootBound;  // the master's bound at the root; NaN: none
    bool fixedX0;
    int active, status, newRows, code;
    const char* marker;
  } cases[] = {
      // The root then closes the gap before the node limit.
      {"NLP, same integer value, bound at the incumbent", HQG_EVAL_NLP_GA, 1.0, -2.0, false, 0,
       NODE_STATUS_INTEGER_FEASIBLE, 1, 0, "  f  "},
      {"NLP, same integer value, bound below the incumbent", HQG_EVAL_NLP_GA, 1.0, -3.0, false, 2,
       NODE_STATUS_BRANCHED, 1, -406, "-2.000000e+00     "},
      {"NLP, another integer value", HQG_EVAL_NLP_GA, 2.0, -3.0, false, 1, NODE_STATUS_NONE, 1, -406, " re  "},
      // (1, 2) satisfies the quadratic row: a feasibility NLP adds nothing.
      {"feasibility NLP, same integer value", HQG_EVAL_FEAS_GA, 1.0, std::nan(""), false, 2, NODE_STATUS_BRANCHED, 0,
       -416, " re  "},
      {"feasibility NLP, same integer value, x0 fixed", HQG_EVAL_FEAS_GA, 1.0, std::nan(""), true, 0,
       NODE_STATUS_INFEASIBLE, 0, -416, " re  "},
      {"feasibility NLP, another integer value", HQG_EVAL_FEAS_GA, 2.0, std::nan(""), false, 1, NODE_STATUS_NONE, 0,
       -416, " re  "},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Master mm(true);
    UM_context* ctx = mm.m.ctx;
    mm.rec->tree = TREEconstruct(ctx, opt::mip_selectrule::DepthFirst, 0, nullptr, 0, 0, 0, 0, 0);
    mm.hqg->tree = mm.rec->tree;
    MinlpNodeType* root = TREEgetRootNode(mm.rec->tree);
    mm.hqg->node = root;
    std::vector<double> x = {1.0, 2.0}, lambda(4, 0.0), c = {6.0, 5.0}, g = {1.0, -1.0}, hv(2, 0.0);
    std::vector<double> jac = mm.jac(x);
    double obj = -2.0;  // x0^2 - x0 - x1 at (1, 2)
    mm.hqg->master = initializeHQGM(ctx, mm.hqg, x.data(), g.data(), jac.data(), obj);
    const std::vector<double> recorded = {tc.recordedX0, 0.5};
    NODEsetIsResolvingHQG(recorded.data(), ctx, root);
    // What the states before left: the master's assignment under trial,
    // the master's bound at the root and, after a solved NLP, the incumbent.
    mm.hqg->masterX[0] = x[0];
    mm.hqg->masterX[1] = x[1];
    if (!std::isnan(tc.rootBound)) NODEsetRelaxationBound(root, tc.rootBound);
    if (tc.state == HQG_EVAL_NLP_GA) {
      mm.rec->haveIncumbent = 1;
      mm.rec->incumbentObj = obj;
    }
    if (tc.fixedX0) mm.rec->varLoBnds[0] = mm.rec->varUpBnds[0] = 1.0;
    mm.hqg->nlpBetter = 0;
    mm.hqg->nlpOptimal = 1;
    mm.hqg->numIntInfeas = 0;
    mm.hqg->state = tc.state;
    mm.rec->numNodesProcessed = 1;
    ctx->mip_maxnodes = 1;
    ctx->mip_outlevel = opt::mip_outlevel::Iters;
    ctx->mip_outinterval = 1;
    const int rows = MIPLCgetM(mm.hqg->master);
    mm.m.out.text.clear();
    const std::vector<double> point = x;
    EXPECT_EQ(HQGsolve(mm.hqg, x.data(), lambda.data(), 0, &obj, c.data(), g.data(), jac.data(), nullptr, hv.data(),
                       nullptr),
              tc.code);
    EXPECT_EQ(MIPLCgetM(mm.hqg->master), rows + tc.newRows);
    EXPECT_EQ(TREEgetNumberActiveNodes(mm.rec->tree), tc.active);
    EXPECT_EQ(NODEgetTreeStatus(root), tc.status);
    EXPECT_EQ(NODEisResolvingSameHQG(point.data(), ctx, root), 1);  // recorded before, or now
    EXPECT_NE(mm.m.out.text.find(tc.marker), std::string::npos) << mm.m.out.text;
  }
}
