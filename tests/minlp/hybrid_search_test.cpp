// The hybrid Quesada-Grossmann search (mip_method 2) end to end through
// UM_solve, beside the classic branch and bound on the same models: known
// optima, feasibility and integrality of the returned points, the empty
// tree, and the node-log markers of the master's decisions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "minlp/mip_test_models.h"
#include "options/temp_files.h"
#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "support/tolerance.h"
#include "ulmora.h"

namespace {

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

void setInt(ModelFixture& m, const char* name, int value) { ASSERT_EQ(UM_set_int_param_by_name(m, name, value), 0); }

// The method under test alone: no root cuts or root heuristics, which would
// settle some of these models before the search starts.
void method(ModelFixture& m, int value) {
  setInt(m, "mip_method", value);
  setInt(m, "mip_knapsack", 0);
  setInt(m, "mip_gomory", 0);
  setInt(m, "mip_heuristic_feaspump", 0);
  setInt(m, "mip_heuristic_mpec", 0);
}

const char* methodLine(int value) {
  return value == 2 ? "Ulmora using Hybrid QG method.\n" : "Ulmora using Branch and Bound method.\n";
}

struct Model {
  const char* name;
  std::function<void(ModelFixture&)> build;
  int n;
  double opt;                         // optimum of the model as built
  std::vector<double> xOpt;           // optimal point, empty when not unique
  std::function<check::Problem()> problem;  // the same model for the check
};

std::vector<Model> models() {
  return {
      {"binary MILP", mipmodels::buildBinaryMilp, 3, mipmodels::kMilpOpt, {1, 1, 0}, mipmodels::binaryMilpProblem},
      {"integer QP", mipmodels::buildMiqp, 2, mipmodels::kMiqpOpt, {2, 1.3}, [] { return mipmodels::miqpProblem(); }},
      {"quadratic row", mipmodels::buildConvexRow, 2, mipmodels::kConvexRowOpt, {0, 3}, mipmodels::convexRowProblem},
      {"four integers", mipmodels::buildFourVar, 4, mipmodels::fourVarOptimum(), {}, mipmodels::fourVarProblem},
  };
}

TEST(HybridSearch, ReachesTheKnownOptimaLikeTheClassicSearch) {
  for (const Model& md : models()) {
    for (const int meth : {4, 2}) {
      SCOPED_TRACE(std::string(md.name) + ", mip_method " + std::to_string(meth));
      ModelFixture m;
      md.build(m);
      method(m, meth);
      std::vector<double> x(static_cast<size_t>(md.n), 0.0), lambda(64, 0.0);
      int status = 1;
      double obj = 0.0;
      EXPECT_EQ(UM_solve(m), 0);
      ASSERT_EQ(UM_get_solution(m, &status, &obj, x.data(), lambda.data()), 0);
      EXPECT_PRED_FORMAT4(isNear, obj, md.opt, 1e-6, 1e-5);
      if (!md.xOpt.empty()) expectAllNear(x, md.xOpt, 1e-5, 1e-5);
      const check::Problem pb = md.problem();
      EXPECT_TRUE(check::answerIsOptimal(pb, check::readAnswer(m, pb.n, pb.m, false), md.opt, 1e-5));
      EXPECT_TRUE(check::answerIsOptimal(pb, check::readIncumbent(m, pb.n, pb.m), md.opt, 1e-5));
      EXPECT_TRUE(has(m.out.text, methodLine(meth))) << m.out.text;
      EXPECT_TRUE(has(m.out.text, "Final Statistics for MIP\n")) << m.out.text;
    }
  }
}

TEST(HybridSearch, NoIntegerPointExploresEveryNode) {
  // x0 + x1 = 1.5 over binaries: every relaxation is feasible until both
  // are fixed, no integer point is.
  for (const int meth : {4, 2}) {
    SCOPED_TRACE(meth);
    ModelFixture m;
    ASSERT_EQ(UM_add_vars(m, 2, nullptr), 0);
    const int types[2] = {2, 2};
    const double lo[2] = {0, 0}, up[2] = {1, 1};
    ASSERT_EQ(UM_set_var_lobnds_all(m, lo), 0);
    ASSERT_EQ(UM_set_var_upbnds_all(m, up), 0);
    ASSERT_EQ(UM_set_var_types_all(m, types), 0);
    const int c = m.addCon(1.5, 1.5);
    ASSERT_EQ(UM_add_con_linear_term(m, c, 0, 1.0), 0);
    ASSERT_EQ(UM_add_con_linear_term(m, c, 1, 1.0), 0);
    ASSERT_EQ(UM_add_obj_linear_term(m, 0, 1.0), 0);
    method(m, meth);
    setInt(m, "mip_cut_probing", 0);
    setInt(m, "presolve", 0);
    EXPECT_EQ(UM_solve(m), -413);
    EXPECT_TRUE(has(m.out.text, "EXIT: All nodes have been explored. No integer feasible point found."))
        << m.out.text;
  }
}

// The node log's lines from the heading to the EXIT line.
std::string nodeLog(const std::string& text) {
  const size_t at = text.find("   Node ");
  if (at == std::string::npos) return std::string();
  return text.substr(at, text.find("EXIT") - at);
}

TEST(HybridSearch, NodeLogMarksResolvedAndFathomedNodes) {
  // On the quadratic-row model the master's first integral point (x0 = 0)
  // is the optimum: its NLP improves the incumbent and the node goes back
  // ("re"); the re-solved master cannot beat it and is fathomed (" f").
  ModelFixture m;
  mipmodels::buildConvexRow(m);
  method(m, 2);
  setInt(m, "mip_outlevel", 1);
  setInt(m, "mip_outinterval", 1);
  ASSERT_EQ(UM_solve(m), 0);
  EXPECT_TRUE(check::answerIsOptimal(mipmodels::convexRowProblem(), check::readAnswer(m, 2, 2, false),
                                     mipmodels::kConvexRowOpt, 1e-5));
  const std::string log = nodeLog(m.out.text);
  EXPECT_TRUE(has(log, " re   ")) << log;
  EXPECT_TRUE(has(log, "  f   ")) << log;
  EXPECT_FALSE(has(log, " pr ")) << log;  // pruned masters are not marked as infeasible ones
}

std::string debugLog(const std::function<void(ModelFixture&)>& build) {
  TempDir dir;
  {
    ModelFixture m;
    EXPECT_EQ(UM_set_char_param_by_name(m, "outdir", dir.path.c_str()), 0);
    build(m);
    method(m, 2);
    setInt(m, "mip_debug", 1);
    EXPECT_EQ(UM_solve(m), 0);
  }
  std::ifstream in(dir.file("udbg_mip.log"));
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(HybridSearch, AnLpModelStartsFromTheExactRowsAlone) {
  // Only a nonlinear model is linearized at the root relaxation before the
  // first node is selected.
  const struct {
    const char* name;
    std::function<void(ModelFixture&)> build;
    bool linearizedAtRoot;
  } cases[] = {
      {"binary MILP", mipmodels::buildBinaryMilp, false},
      {"quadratic row", mipmodels::buildConvexRow, true},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const std::string log = debugLog(tc.build);
    const size_t initial = log.find("TBD here is the initial HQG master LP");
    const size_t firstSelect = log.find("Selected the next node for MINLP HQG");
    ASSERT_NE(initial, std::string::npos) << log;
    ASSERT_NE(firstSelect, std::string::npos) << log;
    EXPECT_LT(initial, firstSelect);
    const size_t root = log.find("TBD updated HQG master with MINLP-R 0");
    EXPECT_EQ(root != std::string::npos, tc.linearizedAtRoot);
    if (tc.linearizedAtRoot) {
      EXPECT_LT(root, firstSelect);
    }
  }
}

TEST(HybridSearch, LimitsAndStops) {
  struct Case {
    const char* option;
    int value;
    std::vector<int> codes;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"mip_maxnodes", 1, {-406, -416}, "EXIT: Node limit reached."},
      {"mip_terminate", 1, {-404}, "EXIT: Terminating at first integer feasible point."},
      {"mip_maxsolves", 3, {-405, -415}, nullptr},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.option);
    ModelFixture m;
    mipmodels::buildFourVar(m);
    method(m, 2);
    setInt(m, "mip_rounding", 0);
    setInt(m, tc.option, tc.value);
    const int rc = UM_solve(m);
    EXPECT_NE(std::find(tc.codes.begin(), tc.codes.end(), rc), tc.codes.end()) << rc;
    if (tc.text != nullptr) {
      EXPECT_TRUE(has(m.out.text, tc.text)) << m.out.text;
    }
  }
  {
    SCOPED_TRACE("real time limit");
    ModelFixture m;
    mipmodels::buildFourVar(m);
    method(m, 2);
    ASSERT_EQ(UM_set_double_param_by_name(m, "mip_maxtime_real", 1e-6), 0);
    const int rc = UM_solve(m);
    EXPECT_TRUE(rc == -401 || rc == -411) << rc;
  }
}

int stopNode(UM_context*, const double*, const double*, void* data) { return *static_cast<int*>(data); }

TEST(HybridSearch, NodeCallbackStopsTheSearch) {
  const struct {
    int user, rc;
    std::vector<const char*> lines;
  } cases[] = {
      {-504, -504, {"EXIT: User routine for node_callback returned -504."}},
      {-3,
       -500,
       {"ERROR: User routine for node_callback returned -3.", "       User's node operation apparently failed."}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.user);
    ModelFixture m;
    mipmodels::buildMiqp(m);
    method(m, 2);
    int value = tc.user;
    ASSERT_EQ(UM_set_mip_node_callback(m, &stopNode, &value), 0);
    EXPECT_EQ(UM_solve(m), tc.rc);
    for (const char* line : tc.lines) EXPECT_TRUE(has(m.out.text, line)) << m.out.text;
  }
}

}  // namespace
