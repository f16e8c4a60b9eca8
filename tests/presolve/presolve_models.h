// Small linear models built through the public model API and loaded with
// UM_update, ready for the presolve analysis.
#pragma once

#include <gtest/gtest.h>

#include <cfloat>
#include <regex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/context.h"
#include "presolve/presolve.h"
#include "support/capture.h"
#include "support/solution_check.h"
#include "ulmora.h"

constexpr double kInf = UM_INFBOUND;

struct ApiModel {
  std::vector<double> xLo, xUp;
  std::vector<double> cLo, cUp;
  std::vector<std::tuple<int, int, double>> lin;  // (constraint, variable, coefficient)
  std::vector<std::pair<int, double>> obj;        // (variable, coefficient)
  std::vector<std::tuple<int, int, double>> quad;  // objective terms (variable, variable, coefficient)
  std::vector<std::tuple<int, int, int, double>> conQuad;  // (constraint, variable, variable, coefficient)
  int goal = 0;                                    // 0 minimise, 1 maximise
  std::vector<int> types;                          // empty: all continuous
  std::vector<std::string> xNames;                 // empty: no names
  std::vector<std::string> cNames;                 // empty: no names
  std::vector<std::pair<int, int>> pairs;          // complementarity pairs
  std::vector<double> xInit;                       // empty: none given
};

// The same model for the independent check (no complementarity pairs).
inline check::Problem checkProblem(const ApiModel& d) {
  const int n = static_cast<int>(d.xLo.size());
  std::vector<double> lin(n, 0.0);
  for (const auto& [j, c] : d.obj) lin[j] += c;
  std::vector<check::QuadTerm> quad, rowQuad;
  for (const auto& [a, b, q] : d.quad) quad.push_back({0, a, b, q});
  for (const auto& [i, a, b, q] : d.conQuad) rowQuad.push_back({i, a, b, q});
  std::vector<check::Entry> rows;
  for (const auto& [i, j, a] : d.lin) rows.push_back({i, j, a});
  check::Problem pb = check::fromTerms(n, d.xLo, d.xUp, d.cLo, d.cUp, 0.0, lin, quad, rows, rowQuad, d.goal == 1);
  pb.types = d.types;
  return pb;
}

// A loaded context for the model; output goes to out (cleared after the load).
inline UM_context* loadApiModel(const ApiModel& d, PrintCapture* out) {
  UM_context* ctx = nullptr;
  EXPECT_EQ(UM_new(&ctx), 0);
  out->attach(ctx);
  const int n = static_cast<int>(d.xLo.size());
  const int m = static_cast<int>(d.cLo.size());
  EXPECT_EQ(UM_add_vars(ctx, n, nullptr), 0);
  EXPECT_EQ(UM_set_var_lobnds_all(ctx, d.xLo.data()), 0);
  EXPECT_EQ(UM_set_var_upbnds_all(ctx, d.xUp.data()), 0);
  if (!d.types.empty()) {
    EXPECT_EQ(UM_set_var_types_all(ctx, d.types.data()), 0);
  }
  if (!d.xInit.empty()) {
    EXPECT_EQ(UM_set_var_primal_init_values_all(ctx, d.xInit.data()), 0);
  }
  if (!d.xNames.empty()) {
    std::vector<const char*> names;
    for (const std::string& s : d.xNames) names.push_back(s.c_str());
    EXPECT_EQ(UM_set_var_names_all(ctx, names.data()), 0);
  }
  if (m > 0) {
    EXPECT_EQ(UM_add_cons(ctx, m, nullptr), 0);
    EXPECT_EQ(UM_set_con_lobnds_all(ctx, d.cLo.data()), 0);
    EXPECT_EQ(UM_set_con_upbnds_all(ctx, d.cUp.data()), 0);
  }
  if (!d.cNames.empty()) {
    std::vector<const char*> names;
    for (const std::string& s : d.cNames) names.push_back(s.c_str());
    EXPECT_EQ(UM_set_con_names_all(ctx, names.data()), 0);
  }
  if (!d.lin.empty()) {
    std::vector<int> cons, vars;
    std::vector<double> vals;
    for (const auto& [i, j, a] : d.lin) {
      cons.push_back(i);
      vars.push_back(j);
      vals.push_back(a);
    }
    EXPECT_EQ(UM_add_con_linear_struct(ctx, static_cast<int64_t>(vals.size()), cons.data(), vars.data(), vals.data()),
              0);
  }
  if (!d.obj.empty()) {
    std::vector<int> vars;
    std::vector<double> vals;
    for (const auto& [j, a] : d.obj) {
      vars.push_back(j);
      vals.push_back(a);
    }
    EXPECT_EQ(UM_add_obj_linear_struct(ctx, static_cast<int>(vals.size()), vars.data(), vals.data()), 0);
  }
  if (!d.quad.empty()) {
    std::vector<int> v1, v2;
    std::vector<double> vals;
    for (const auto& [a, b, c] : d.quad) {
      v1.push_back(a);
      v2.push_back(b);
      vals.push_back(c);
    }
    EXPECT_EQ(UM_add_obj_quadratic_struct(ctx, static_cast<int64_t>(vals.size()), v1.data(), v2.data(), vals.data()),
              0);
  }
  for (const auto& [i, j, k, a] : d.conQuad) EXPECT_EQ(UM_add_con_quadratic_term(ctx, i, j, k, a), 0);
  if (!d.pairs.empty()) {
    std::vector<int> types(d.pairs.size(), 0), a, b;
    for (const auto& [p, q] : d.pairs) {
      a.push_back(p);
      b.push_back(q);
    }
    EXPECT_EQ(UM_set_compcons(ctx, static_cast<int>(a.size()), types.data(), a.data(), b.data()), 0);
  }
  EXPECT_EQ(UM_set_obj_goal(ctx, d.goal), 0);
  EXPECT_EQ(UM_update(ctx), 0);
  out->text.clear();
  return ctx;
}

// What the solve entry resolves before it runs the analysis.
inline void prepareAnalysis(UM_context* ctx) {
  ctx->eff.presolve_level = ctx->presolve != 0 ? 2 : 0;
  ctx->eff.presolve_initpt = ctx->presolve_initpt < 0 ? 2 : ctx->presolve_initpt;
  ctx->problemReloaded = 1;
  add_var_apptightbounds(ctx);
  set_var_apptightbounds_conicRHS(ctx);
}

// A model loaded through the API and prepared for the analysis; freed after each test.
class PreparedModelTest : public ::testing::Test {
 protected:
  void load(const ApiModel& d) {
    ctx = loadApiModel(d, &out);
    prepareAnalysis(ctx);
  }
  void TearDown() override { UM_free(&ctx); }

  UM_context* ctx = nullptr;
  PrintCapture out;
};

// Accumulated timer seconds vary from run to run.
inline std::string withoutSeconds(const std::string& text) {
  return std::regex_replace(text, std::regex(R"(\(\d+\.\d\ds\))"), "(T)");
}

// x in [2, 2], y in [0, 10], minimise y subject to x + y >= 3.
inline ApiModel fixedAndSingleton() {
  ApiModel d;
  d.xLo = {2, 0};
  d.xUp = {2, 10};
  d.cLo = {3};
  d.cUp = {kInf};
  d.lin = {{0, 0, 1.0}, {0, 1, 1.0}};
  d.obj = {{1, 1.0}};
  return d;
}
