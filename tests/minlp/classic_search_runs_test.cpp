// Whole runs of the classic branch and bound (mip_method 4) through
// UM_solve for behaviour that only shows over many nodes or in the node
// log: distrusted infeasibility, the dive every thousand nodes, a bound
// proved by strong branching, the root pump's report, and repeatability
// with tree cuts on several threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "minlp/mip_test_models.h"
#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "support/tolerance.h"
#include "ulmora.h"

namespace {

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

void setInt(ModelFixture& m, const char* name, int value) { ASSERT_EQ(UM_set_int_param_by_name(m, name, value), 0); }

void classic(ModelFixture& m) {
  setInt(m, "mip_method", 4);
  setInt(m, "mip_heuristic_feaspump", 0);
  setInt(m, "mip_heuristic_mpec", 0);
}

// Everything that would settle a small model before or around the search.
void bare(ModelFixture& m) {
  setInt(m, "mip_knapsack", 0);
  setInt(m, "mip_gomory", 0);
  setInt(m, "mip_cut_probing", 0);
  setInt(m, "presolve", 0);
}

void everyNodeLogged(ModelFixture& m) {
  setInt(m, "mip_outlevel", 1);
  setInt(m, "mip_outinterval", 1);
}

// The answer of m, by UM_get_solution and by the incumbent getters, at the
// optimum fstar of pb (NaN: only a point of the model).
void expectAnswer(ModelFixture& m, check::Problem pb, std::vector<int> types, double fstar) {
  pb.types = std::move(types);
  for (const check::Answer& a : {check::readAnswer(m, pb.n, pb.m, false), check::readIncumbent(m, pb.n, pb.m)}) {
    if (std::isnan(fstar)) {
      EXPECT_TRUE(check::answerIsRight(pb, a));
    } else {
      EXPECT_TRUE(check::answerIsOptimal(pb, a, fstar, 1e-8));
    }
  }
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST(ClassicSearchRuns, NearlyFeasibleInfeasibilityIsBranchedNotPruned) {
  // x0 - x1 >= eps over integers in [0, 3], min x0 + 0.5 x1: the root
  // relaxation is (eps, 0); below x0 = 0 the relaxation misses by eps. A
  // miss under 1e-4 is not trusted: the node is branched and its line shows
  // INFEASIBLE without the pruned marker. Optimum 1 at (1, 0) either way.
  const struct {
    double eps;
    bool distrusted;
  } cases[] = {{5e-5, true}, {1e-3, false}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.eps);
    ModelFixture m;
    ASSERT_EQ(UM_add_vars(m, 2, nullptr), 0);
    const double lo[2] = {0, 0}, up[2] = {3, 3};
    const int types[2] = {1, 1};
    ASSERT_EQ(UM_set_var_lobnds_all(m, lo), 0);
    ASSERT_EQ(UM_set_var_upbnds_all(m, up), 0);
    ASSERT_EQ(UM_set_var_types_all(m, types), 0);
    const int c = m.addCon(tc.eps, 1e20);
    ASSERT_EQ(UM_add_con_linear_term(m, c, 0, 1.0), 0);
    ASSERT_EQ(UM_add_con_linear_term(m, c, 1, -1.0), 0);
    ASSERT_EQ(UM_add_obj_linear_term(m, 0, 1.0), 0);
    ASSERT_EQ(UM_add_obj_linear_term(m, 1, 0.5), 0);
    classic(m);
    bare(m);
    everyNodeLogged(m);
    setInt(m, "mip_integer_tol", 0);
    const int rc = UM_solve(m);
    EXPECT_TRUE(rc == 0 || rc == -403) << rc;
    expectAnswer(m,
                 check::fromTerms(2, {0, 0}, {3, 3}, {tc.eps}, {check::kInf}, 0.0, {1.0, 0.5}, {},
                                  {{0, 0, 1.0}, {0, 1, -1.0}}, {}),
                 {1, 1}, 1.0);
    double obj = 0.0;
    std::vector<double> x(2, 0.0);
    ASSERT_EQ(UM_get_mip_incumbent_obj(m, &obj), 0);
    ASSERT_EQ(UM_get_mip_incumbent_x(m, x.data()), 0);
    EXPECT_PRED_FORMAT4(isNear, obj, 1.0, 1e-8, 1e-8);
    expectAllNear(x, {1.0, 0.0}, 1e-8, 0.0);
    EXPECT_EQ(has(m.out.text, "INFEASIBLE    "), tc.distrusted) << m.out.text;
    EXPECT_TRUE(has(m.out.text, "INFEASIBLE  pr")) << m.out.text;
  }
}

TEST(ClassicSearchRuns, DivesOnlyAtEveryThousandthNodeWithoutIncumbent) {
  // 2 (x0 + ... + x10) = 11 over binaries has no integer point but feasible
  // relaxations deep into the tree. Besides the root's, every dive follows
  // the line of a node whose count plus one is a multiple of 1000.
  ModelFixture m;
  const int n = 11;
  ASSERT_EQ(UM_add_vars(m, n, nullptr), 0);
  const int c = m.addCon(11.0, 11.0);
  for (int j = 0; j < n; ++j) {
    ASSERT_EQ(UM_set_var_type(m, j, 2), 0);
    ASSERT_EQ(UM_set_var_lobnd(m, j, 0.0), 0);
    ASSERT_EQ(UM_set_var_upbnd(m, j, 1.0), 0);
    ASSERT_EQ(UM_add_con_linear_term(m, c, j, 2.0), 0);
    ASSERT_EQ(UM_add_obj_linear_term(m, j, 1.0 + 0.01 * j), 0);
  }
  classic(m);
  bare(m);
  everyNodeLogged(m);
  setInt(m, "mip_heuristic_diving", 1);
  EXPECT_EQ(UM_solve(m), -413);
  int nodes = 0;
  ASSERT_EQ(UM_get_mip_number_nodes(m, &nodes), 0);
  const std::vector<std::string> log = lines(m.out.text);
  int rootDives = 0, treeDives = 0;
  bool searching = false;
  for (size_t i = 0; i < log.size(); ++i) {
    if (has(log[i], "Ulmora using Branch and Bound method.")) searching = true;
    if (log[i] != "Ulmora running diving heuristic") continue;
    if (!searching) {
      ++rootDives;
      continue;
    }
    ++treeDives;
    ASSERT_GT(i, 0u);
    const int count = std::atoi(log[i - 1].c_str() + 1);  // the line's first field, after C
    EXPECT_EQ((count + 1) % 1000, 0) << log[i - 1];
  }
  EXPECT_EQ(rootDives, 1);
  EXPECT_GE(treeDives, 1);
  EXPECT_LE(treeDives, (nodes + 1) / 1000);
}

TEST(ClassicSearchRuns, InfeasibleDownDirectionRaisesTheNodeBound) {
  // min x0 + x1^2 s.t. x0 + x1 >= 2.4, x1 <= 0, x0 integer in [0, 10]:
  // the root relaxation has x0 = 2.4. Strong branching finds x0 <= 2
  // infeasible, so the root gets x0 >= 3 and is solved again instead of
  // branched: fewer nodes than the most-fractional rule, the same optimum 3.
  int nodes[2] = {0, 0};
  const int rules[2] = {1, 3};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(rules[k]);
    ModelFixture m;
    ASSERT_EQ(UM_add_vars(m, 2, nullptr), 0);
    const double lo[2] = {0, 0}, up[2] = {10, 1};
    ASSERT_EQ(UM_set_var_lobnds_all(m, lo), 0);
    ASSERT_EQ(UM_set_var_upbnds_all(m, up), 0);
    ASSERT_EQ(UM_set_var_type(m, 0, 1), 0);
    const int c = m.addCon(2.4, 1e20);
    ASSERT_EQ(UM_add_con_linear_term(m, c, 0, 1.0), 0);
    ASSERT_EQ(UM_add_con_linear_term(m, c, 1, 1.0), 0);
    const int d = m.addCon(-1e20, 0.0);
    ASSERT_EQ(UM_add_con_linear_term(m, d, 1, 1.0), 0);
    ASSERT_EQ(UM_add_obj_linear_term(m, 0, 1.0), 0);
    ASSERT_EQ(UM_add_obj_quadratic_term(m, 1, 1, 1.0), 0);
    classic(m);
    bare(m);
    setInt(m, "mip_branchrule", rules[k]);
    EXPECT_EQ(UM_solve(m), 0);
    expectAnswer(m,
                 check::fromTerms(2, {0, 0}, {10, 1}, {2.4, -check::kInf}, {check::kInf, 0.0}, 0.0, {1.0, 0.0},
                                  {{0, 1, 1, 1.0}}, {{0, 0, 1.0}, {0, 1, 1.0}, {1, 1, 1.0}}, {}),
                 {1, 0}, 3.0);
    double obj = 0.0;
    std::vector<double> x(2, 0.0);
    ASSERT_EQ(UM_get_mip_incumbent_obj(m, &obj), 0);
    ASSERT_EQ(UM_get_mip_incumbent_x(m, x.data()), 0);
    EXPECT_PRED_FORMAT4(isNear, obj, 3.0, 1e-7, 1e-7);
    expectAllNear(x, {3.0, 0.0}, 1e-7, 0.0);
    double bound = 0.0;
    ASSERT_EQ(UM_get_mip_relaxation_bnd(m, &bound), 0);
    EXPECT_PRED_FORMAT4(isNear, bound, 3.0, 1e-7, 1e-7);
    ASSERT_EQ(UM_get_mip_number_nodes(m, &nodes[k]), 0);
  }
  EXPECT_LT(nodes[1], nodes[0]);
}

TEST(ClassicSearchRuns, RootPumpReportsItsPointAndTheOptimumStays) {
  ModelFixture m;
  mipmodels::buildBinaryMilp(m);
  classic(m);
  setInt(m, "mip_knapsack", 0);
  setInt(m, "mip_gomory", 0);
  setInt(m, "mip_heuristic_feaspump", 1);
  setInt(m, "mip_heuristic_terminate", 2);
  EXPECT_EQ(UM_solve(m), 0);
  EXPECT_TRUE(has(m.out.text, "Ulmora heuristic found an integer feasible point.\n")) << m.out.text;
  expectAnswer(m, mipmodels::binaryMilpProblem(), {2, 2, 2}, mipmodels::kMilpOpt);
  double obj = 0.0;
  std::vector<double> x(3, 0.0);
  ASSERT_EQ(UM_get_mip_incumbent_obj(m, &obj), 0);
  ASSERT_EQ(UM_get_mip_incumbent_x(m, x.data()), 0);
  EXPECT_PRED_FORMAT4(isNear, obj, mipmodels::kMilpOpt, 1e-8, 1e-8);
  expectAllNear(x, {1, 1, 0}, 1e-8, 0.0);
}

TEST(ClassicSearchRuns, RepeatsBitForBitWithTreeCutsOnFourThreads) {
  // A 30-item binary knapsack with a cardinality row: a few hundred nodes,
  // with knapsack and zero-half cuts separated in the tree.
  constexpr int n = 30;
  const auto weight = [](int j) { return 20.0 + (j * 37) % 61; };
  const auto value = [&](int j) { return weight(j) + 10.0 + (j * 53) % 23; };
  struct Run {
    int rc = 1, nodes = 0;
    double obj = 0.0;
    std::vector<double> x;
    std::string log;
  };
  const auto run = [&] {
    ModelFixture m;
    Run r;
    EXPECT_EQ(UM_add_vars(m, n, nullptr), 0);
    const int cap = m.addCon(-1e20, 10.5 * n);
    const int card = m.addCon(-1e20, n / 3);
    for (int j = 0; j < n; ++j) {
      EXPECT_EQ(UM_set_var_type(m, j, 2), 0);
      EXPECT_EQ(UM_set_var_lobnd(m, j, 0.0), 0);
      EXPECT_EQ(UM_set_var_upbnd(m, j, 1.0), 0);
      EXPECT_EQ(UM_add_obj_linear_term(m, j, value(j)), 0);
      EXPECT_EQ(UM_add_con_linear_term(m, cap, j, weight(j)), 0);
      EXPECT_EQ(UM_add_con_linear_term(m, card, j, 1.0), 0);
    }
    EXPECT_EQ(UM_set_obj_goal(m, 1), 0);
    classic(m);
    setInt(m, "mip_knapsack", 2);
    setInt(m, "mip_zerohalf", 2);
    setInt(m, "numthreads", 4);
    everyNodeLogged(m);
    r.x.assign(n, 0.0);
    r.rc = UM_solve(m);
    EXPECT_EQ(UM_get_mip_number_nodes(m, &r.nodes), 0);
    EXPECT_EQ(UM_get_mip_incumbent_obj(m, &r.obj), 0);
    EXPECT_EQ(UM_get_mip_incumbent_x(m, r.x.data()), 0);
    // No known optimum: a point of the model.
    std::vector<check::Entry> rows;
    std::vector<double> value30(n);
    for (int j = 0; j < n; ++j) {
      rows.push_back({0, j, weight(j)});
      rows.push_back({1, j, 1.0});
      value30[j] = value(j);
    }
    expectAnswer(m,
                 check::fromTerms(n, std::vector<double>(n, 0.0), std::vector<double>(n, 1.0),
                                  {-check::kInf, -check::kInf}, {10.5 * n, n / 3}, 0.0, value30, {}, rows, {}, true),
                 std::vector<int>(n, 2), NAN);
    const size_t at = m.out.text.find("   Node ");
    r.log = at == std::string::npos ? std::string() : m.out.text.substr(at, m.out.text.find("EXIT") - at);
    return r;
  };
  const Run a = run(), b = run();
  EXPECT_EQ(a.rc, 0);
  EXPECT_GE(a.nodes, 100);
  double load = 0.0, count = 0.0;
  for (int j = 0; j < n; ++j) {
    EXPECT_NEAR(a.x[static_cast<size_t>(j)], std::round(a.x[static_cast<size_t>(j)]), 1e-9);
    load += weight(j) * a.x[static_cast<size_t>(j)];
    count += a.x[static_cast<size_t>(j)];
  }
  EXPECT_LE(load, 10.5 * n + 1e-6);
  EXPECT_LE(count, n / 3 + 1e-9);
  EXPECT_EQ(a.nodes, b.nodes);
  EXPECT_EQ(a.obj, b.obj);
  EXPECT_EQ(a.x, b.x);
  EXPECT_FALSE(a.log.empty());
  EXPECT_EQ(a.log, b.log);
}

}  // namespace
