// The root heuristic driven through its own entry on small loaded models
// whose integer-feasible points are known by hand, its cycle breaking, and
// one run through UM_solve that stops at its first point.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "minlp/minlp_heuristic.h"
#include "minlp/minlp_node.h"
#include "minlp/minlp_record.h"
#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "support/tolerance.h"
#include "ulmora.h"

namespace {

struct Row {
  std::vector<int> vars;
  std::vector<double> coefs;
  double lo, up;
};

// A model loaded by a solve that ends before any search, a fresh mixed-
// integer record on it and one heuristic record.
struct HeurModel {
  ModelFixture m;
  MinlpType* rec = nullptr;
  MinlpHeuristicType* heur = nullptr;
  std::vector<Row> rows;

  HeurModel(const std::vector<int>& types, const std::vector<double>& lo, const std::vector<double>& up,
            const std::vector<Row>& rs, const std::vector<double>& obj, const char* pump, const char* mpec)
      : rows(rs) {
    const int n = static_cast<int>(types.size());
    EXPECT_EQ(UM_add_vars(m, n, nullptr), 0);
    EXPECT_EQ(UM_set_var_lobnds_all(m, lo.data()), 0);
    EXPECT_EQ(UM_set_var_upbnds_all(m, up.data()), 0);
    EXPECT_EQ(UM_set_var_types_all(m, types.data()), 0);
    for (const Row& r : rows) {
      const int c = m.addCon(r.lo, r.up);
      for (size_t k = 0; k < r.vars.size(); ++k) EXPECT_EQ(UM_add_con_linear_term(m, c, r.vars[k], r.coefs[k]), 0);
    }
    for (int j = 0; j < n; ++j) EXPECT_EQ(UM_add_obj_linear_term(m, j, obj[j]), 0);
    EXPECT_EQ(UM_set_int_param_by_name(m, "mip_maxsolves", 1), 0);
    UM_solve(m);
    EXPECT_EQ(UM_set_int_param_by_name(m, "mip_maxsolves", 0), 0);
    EXPECT_EQ(UM_set_char_param_by_name(m, "mip_heuristic_feaspump", pump), 0);
    EXPECT_EQ(UM_set_char_param_by_name(m, "mip_heuristic_mpec", mpec), 0);
    EXPECT_EQ(UM_set_int_param_by_name(m, "mip_heuristic_terminate", 1), 0);
    rec = MINLPconstruct(m.ctx, 1, 1);
    heur = HEURconstruct(m.ctx, 0, nullptr, 0, 0, 0, 0, 1, rec->numIntegerVars, rec->numBinaryVars, 0);
    m.out.text.clear();
  }
  ~HeurModel() {
    HEURdestruct(heur);
    MINLPdestruct(rec);
  }
  int n() const { return m.ctx->n; }

  // Runs HEURnext from the relaxed point until it returns 0 or -2, or
  // maxIter iterations have started.
  int run(std::vector<double>* x, double* obj, int maxIter) {
    const int n = this->n(), mm = m.ctx->m;
    std::vector<double> lambda(static_cast<size_t>(n + mm)), c(static_cast<size_t>(mm)), g(static_cast<size_t>(n));
    std::vector<double> jac(1000), hess(1000), hv(static_cast<size_t>(n));
    double e[4] = {0, 0, 0, 0};
    int h = -1;
    while (h == -1 && HEURgetIterCount(heur) < maxIter)
      h = HEURnext(heur, HEURgetNode(heur), nullptr, x->data(), lambda.data(), obj, c.data(), g.data(), jac.data(),
                   hess.data(), hv.data(), nullptr, &e[0], &e[1], &e[2], &e[3]);
    return h;
  }

  void expectIntegerFeasible(const std::vector<double>& x, double obj, const std::vector<double>& objCoefs) {
    double f = 0.0;
    for (int j = 0; j < n(); ++j) {
      f += objCoefs[j] * x[j];
      if (m.ctx->xTypes[j] != 0) {
        EXPECT_EQ(x[j], std::round(x[j])) << "variable " << j;
      }
      EXPECT_GE(x[j], m.ctx->xLoBnds[j] - 1e-9);
      EXPECT_LE(x[j], m.ctx->xUpBnds[j] + 1e-9);
    }
    for (const Row& r : rows) {
      double a = 0.0;
      for (size_t k = 0; k < r.vars.size(); ++k) a += r.coefs[k] * x[r.vars[k]];
      EXPECT_GE(a, r.lo - 1e-7);
      EXPECT_LE(a, r.up + 1e-7);
    }
    EXPECT_TRUE(near(obj, f, 1e-7, 1e-7));
  }
};

// x0, x1 integer in [0, 10], x0 + x1 <= 3.5, x0 - x1 >= -0.5, minimise
// -x0 - 2 x1: the relaxed point (1.5, 2) rounds to (1, 2), which violates
// the second row by 0.5. Integer optimum -4 at (2, 1).
const std::vector<Row> kRows = {{{0, 1}, {1.0, 1.0}, -1e20, 3.5}, {{0, 1}, {1.0, -1.0}, -0.5, 1e20}};
const std::vector<double> kObj = {-1.0, -2.0};

HeurModel integerModel(const char* pump) { return HeurModel({1, 1}, {0, 0}, {10, 10}, kRows, kObj, pump, "off"); }

}  // namespace

TEST(RootHeuristic, FeasibleRoundingGoesStraightToTheFixedIntegerNlp) {
  // Rows loosened so that (1, 2) is feasible: no subproblem is needed, not
  // even when neither subproblem applies.
  HeurModel hm({1, 1}, {0, 0}, {10, 10}, {{{0, 1}, {1.0, 1.0}, -1e20, 3.5}}, kObj, "off", "off");
  std::vector<double> x = {1.4, 2.1};
  double obj = 0.0;
  EXPECT_EQ(hm.run(&x, &obj, 1), 0);
  EXPECT_EQ(HEURgetIterCount(hm.heur), 1);
  EXPECT_EQ(x, (std::vector<double>{1.0, 2.0}));
  EXPECT_TRUE(near(obj, -5.0, 1e-8, 1e-8));
  EXPECT_NE(hm.m.out.text.find("Ulmora found integer feasible point in 1 heuristic iteration\n"), std::string::npos);
}

TEST(RootHeuristic, InfeasibleRoundingWithoutASubproblemCannotGoOn) {
  HeurModel hm = integerModel("off");
  std::vector<double> x = {1.5, 2.0};
  double obj = 0.0;
  EXPECT_EQ(hm.run(&x, &obj, 10), -2);
  EXPECT_EQ(HEURgetIterCount(hm.heur), 1);
}

TEST(RootHeuristic, FeasibilityPumpReachesAnIntegerFeasiblePoint) {
  HeurModel hm = integerModel("on");
  std::vector<double> x = {1.5, 2.0};
  double obj = 0.0;
  ASSERT_EQ(hm.run(&x, &obj, 20), 0);
  hm.expectIntegerFeasible(x, obj, kObj);
}

TEST(RootHeuristic, ComplementarityFormMakesBinariesIntegral) {
  // Exactly one of three binaries, minimise -x0 - 2 x1 - 3 x2:
  // the relaxed point (1/3, 1/3, 1/3) rounds to 0, which breaks the row.
  const std::vector<Row> rows = {{{0, 1, 2}, {1.0, 1.0, 1.0}, 1.0, 1.0}};
  const std::vector<double> obj = {-1.0, -2.0, -3.0};
  HeurModel hm({2, 2, 2}, {0, 0, 0}, {1, 1, 1}, rows, obj, "off", "on");
  std::vector<double> x = {1.0 / 3, 1.0 / 3, 1.0 / 3};
  double f = 0.0;
  ASSERT_EQ(hm.run(&x, &f, 20), 0);
  hm.expectIntegerFeasible(x, f, obj);
}

TEST(RootHeuristic, FlipsMoveOneIntegerVariableTowardsTheRelaxedPoint) {
  // x0, x1 integer in [0, 10], x2 integer fixed at 1, x3 continuous.
  HeurModel hm({1, 1, 1, 0}, {0, 0, 1, 0}, {10, 10, 1, 10}, {}, {1, 1, 1, 1}, "off", "off");
  MinlpHeuristicType* h = hm.heur;
  ulm_malloc_double(hm.m.ctx, &h->history[0], 4);
  const double rounded[4] = {1.0, 2.0, 1.0, 4.0};
  std::copy(rounded, rounded + 4, h->history[0]);
  h->historyPos = 0;
  auto slot = [h] { return std::vector<double>(h->history[0], h->history[0] + 4); };
  const double relaxed[4] = {1.4, 2.3, 1.0, 4.95};
  std::copy(relaxed, relaxed + 4, h->relaxedX);
  int cursor = 0;
  // x3 is nearest its neighbour but continuous; x0 (0.6 from 2) goes first.
  flipRoundedElements(h, &cursor);
  EXPECT_EQ(slot(), (std::vector<double>{2.0, 2.0, 1.0, 4.0}));
  // Now x0 is nearest (0.4 from 1), but the walk goes on after it: x1 to 3.
  flipRoundedElements(h, &cursor);
  EXPECT_EQ(slot(), (std::vector<double>{2.0, 3.0, 1.0, 4.0}));
  // The fixed x2 has no neighbour: the list runs out, nothing moves.
  flipRoundedElements(h, &cursor);
  flipRoundedElements(h, &cursor);
  EXPECT_EQ(slot(), (std::vector<double>{2.0, 3.0, 1.0, 4.0}));
  EXPECT_EQ(cursor, 4);
}

TEST(RootHeuristic, RoundedPointSeenTwiceBeforeIsFlippedTwice) {
  // No subproblem: the flipped point (2, 2) breaks x0 + x1 <= 3.5, so the
  // iteration ends with -2 after the test, the ring holding the point.
  HeurModel hm = integerModel("off");
  MinlpHeuristicType* h = hm.heur;
  for (int k = 0; k < 2; ++k) {
    ulm_malloc_double(hm.m.ctx, &h->history[k], 2);
    h->history[k][0] = 1.0;
    h->history[k][1] = 2.0;
  }
  h->historyPos = 1;
  h->iter = 2;
  h->state = 0;
  std::vector<double> x = {1.4, 2.3};
  double obj = 0.0;
  EXPECT_EQ(hm.run(&x, &obj, 10), -2);
  EXPECT_EQ(h->historyPos, 2);
  EXPECT_EQ((std::vector<double>(h->history[2], h->history[2] + 2)), (std::vector<double>{2.0, 3.0}));
  EXPECT_EQ(x, (std::vector<double>{2.0, 3.0}));
}

TEST(RootHeuristic, AFlipOntoAStoredPointIsPerturbedToANewOne) {
  // The pump's cycle: (1, 2) was sent, its flip (2, 2) too, and the
  // relaxed point (1.5, 2) rounds to (1, 2) again, whose flip is (2, 2).
  // Sending a stored point again would repeat the cycle for good.
  HeurModel hm = integerModel("off");
  MinlpHeuristicType* h = hm.heur;
  const double stored[2][2] = {{1.0, 2.0}, {2.0, 2.0}};
  for (int k = 0; k < 2; ++k) {
    ulm_malloc_double(hm.m.ctx, &h->history[k], 2);
    std::copy(stored[k], stored[k] + 2, h->history[k]);
  }
  h->historyPos = 1;
  h->iter = 2;
  h->state = 0;
  std::vector<double> x = {1.5, 2.0};
  double obj = 0.0;
  const int rc = hm.run(&x, &obj, 10);
  const std::vector<double> sent(h->history[2], h->history[2] + 2);
  for (const auto& p : stored) EXPECT_NE(sent, (std::vector<double>{p[0], p[1]}));
  for (int j = 0; j < 2; ++j) {
    EXPECT_EQ(sent[j], std::round(sent[j]));
    EXPECT_GE(sent[j], 0.0);
    EXPECT_LE(sent[j], 10.0);
  }
  // One unit at most from the rounding (1, 2).
  EXPECT_LE(std::fabs(sent[0] - 1.0), 1.0);
  EXPECT_LE(std::fabs(sent[1] - 2.0), 1.0);
  // Without a subproblem the run ends at the test, or at the fixed-integer
  // solve when the new point satisfies the rows.
  if (rc == 0)
    hm.expectIntegerFeasible(x, obj, kObj);
  else
    EXPECT_EQ(rc, -2);
}

TEST(RootHeuristic, FirstHeuristicPointEndsASolveThatStopsAtTheFirstPoint) {
  ModelFixture m;
  ASSERT_EQ(UM_add_vars(m, 2, nullptr), 0);
  const double lo[2] = {0, 0}, up[2] = {10, 10};
  const int types[2] = {1, 1};
  ASSERT_EQ(UM_set_var_lobnds_all(m, lo), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(m, up), 0);
  ASSERT_EQ(UM_set_var_types_all(m, types), 0);
  for (const Row& r : kRows) {
    const int c = m.addCon(r.lo, r.up);
    for (size_t k = 0; k < r.vars.size(); ++k) ASSERT_EQ(UM_add_con_linear_term(m, c, r.vars[k], r.coefs[k]), 0);
  }
  for (int j = 0; j < 2; ++j) ASSERT_EQ(UM_add_obj_linear_term(m, j, kObj[j]), 0);
  ASSERT_EQ(UM_set_int_param_by_name(m, "mip_method", 4), 0);
  ASSERT_EQ(UM_set_char_param_by_name(m, "mip_heuristic_feaspump", "on"), 0);
  ASSERT_EQ(UM_set_int_param_by_name(m, "mip_terminate", 1), 0);
  // Only what is needed to reach the heuristic: no pseudo-costs, no cuts.
  ASSERT_EQ(UM_set_int_param_by_name(m, "mip_branchrule", 1), 0);
  ASSERT_EQ(UM_set_int_param_by_name(m, "mip_cutting_plane", 0), 0);
  ASSERT_EQ(UM_set_int_param_by_name(m, "mip_knapsack", 0), 0);
  EXPECT_EQ(UM_solve(m), UM_RC_MIP_TERM_FEAS) << m.out.text;
  EXPECT_NE(m.out.text.find("Ulmora searching for integer feasible point using heuristic\n"), std::string::npos);
  std::vector<double> clo, cup;
  std::vector<check::Entry> rows;
  for (const Row& r : kRows) {
    for (size_t k = 0; k < r.vars.size(); ++k) rows.push_back({static_cast<int>(clo.size()), r.vars[k], r.coefs[k]});
    clo.push_back(r.lo);
    cup.push_back(r.up);
  }
  check::Problem pb = check::fromTerms(2, {0, 0}, {10, 10}, clo, cup, 0.0, kObj, {}, rows, {});
  pb.types = {1, 1};
  EXPECT_TRUE(check::answerIsRight(pb, check::readAnswer(m, 2, 2, false)));
  double x[2] = {0, 0}, f = 0.0;
  int status = 0;
  ASSERT_EQ(UM_get_solution(m, &status, &f, x, nullptr), 0);
  EXPECT_TRUE(near(f, kObj[0] * x[0] + kObj[1] * x[1], 1e-7, 1e-7));
  EXPECT_EQ(x[0], std::round(x[0]));
  EXPECT_EQ(x[1], std::round(x[1]));
  EXPECT_LE(x[0] + x[1], 3.5);
  EXPECT_GE(x[0] - x[1], -0.5);
}
