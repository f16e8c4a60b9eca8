// The reductions of forcing constraints, singleton columns, doubleton
// equalities and variable-bound strengthening through UM_solve: each small
// model gives the same optimum with presolve on and off, and with presolve
// on the returned multipliers make the Lagrangian gradient vanish at the
// returned point. Then the messages and deductions of these reductions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "presolve/presolve.h"
#include "presolve/presolve_activity.h"
#include "presolve/presolve_fixture.h"
#include "presolve/presolve_forcing.h"
#include "presolve/presolve_models.h"
#include "presolve/presolve_record.h"
#include "presolve/presolve_shared.h"
#include "presolve/presolve_sing_var.h"
#include "presolve/presolve_streng_var_bnd.h"
#include "presolve/presolve_streng_var_coef.h"
#include "support/tolerance.h"

namespace {

using PresolveAnalyze2 = PreparedModelTest;

struct Solved {
  int rc = 1;
  double obj = 0.0;
  std::vector<double> x, lambda;
  std::string out;
  check::Answer ans;  // the same with the row values, for the check
};

// An option by name, or by id for the ones without a public name.
struct Setting {
  const char* name;
  int value;
  int id = 0;
};

constexpr int kPresolveDebug = 1053;
constexpr int kNoSubstitution = opt::presolveop_substitution::None;

Solved solve(const ApiModel& d, int presolve, int substitution, const std::vector<Setting>& extra = {}) {
  PrintCapture out;
  UM_context* ctx = loadApiModel(d, &out);
  EXPECT_EQ(UM_set_int_param_by_name(ctx, "presolve", presolve), 0);
  EXPECT_EQ(UM_set_int_param_by_name(ctx, "presolveop_substitution", substitution), 0);
  for (const Setting& s : extra) {
    const int rc = s.id > 0 ? UM_set_int_param(ctx, s.id, s.value) : UM_set_int_param_by_name(ctx, s.name, s.value);
    EXPECT_EQ(rc, 0) << s.name;
  }
  Solved r;
  r.rc = UM_solve(ctx);
  const size_t n = d.xLo.size();
  const size_t m = d.cLo.size();
  r.x.assign(n, 0.0);
  r.lambda.assign(m + n, 0.0);
  int status = 0;
  EXPECT_EQ(UM_get_solution(ctx, &status, &r.obj, r.x.data(), r.lambda.data()), 0);
  r.ans = check::readAnswer(ctx, static_cast<int>(n), static_cast<int>(m));
  r.out = out.text;
  UM_free(&ctx);
  return r;
}

// |grad f + J^T lambda + z|_inf at the returned point, in the library's sign
// convention for both goals.
double dualResidual(const ApiModel& d, const Solved& s) {
  const size_t n = d.xLo.size();
  const size_t m = d.cLo.size();
  std::vector<double> r(n, 0.0);
  for (const auto& [j, c] : d.obj) r[j] += c;
  for (const auto& [a, b, q] : d.quad) {
    if (a == b) {
      r[a] += 2.0 * q * s.x[a];
    } else {
      r[a] += q * s.x[b];
      r[b] += q * s.x[a];
    }
  }
  for (const auto& [i, j, a] : d.lin) r[j] += a * s.lambda[i];
  double norm = 0.0;
  for (size_t j = 0; j < n; ++j) norm = std::max(norm, std::fabs(r[j] + s.lambda[m + j]));
  return norm;
}

struct Case {
  const char* name;
  ApiModel model;
  double fstar;  // the known optimum
  int substitution;
  std::vector<Setting> extra;
};

ApiModel lp(std::vector<double> xLo, std::vector<double> xUp, std::vector<double> cLo, std::vector<double> cUp,
            std::vector<std::tuple<int, int, double>> lin, std::vector<std::pair<int, double>> obj, int goal = 0) {
  ApiModel d;
  d.xLo = std::move(xLo);
  d.xUp = std::move(xUp);
  d.cLo = std::move(cLo);
  d.cUp = std::move(cUp);
  d.lin = std::move(lin);
  d.obj = std::move(obj);
  d.goal = goal;
  return d;
}

ApiModel maximised(ApiModel d) {
  for (auto& [j, c] : d.obj) c = -c;
  d.goal = 1;
  return d;
}

// x + y = 3, x + z >= 1, y + z >= 2 over [0, 10]^3, min 2x + y + 3z: with
// y = 3 - x the objective is x + 3 + 3z with z >= |x - 1|, least at x = 1,
// z = 0: f* = 4.
ApiModel simpleSubstitutionModel() {
  return lp({0, 0, 0}, {10, 10, 10}, {3, 1, 2}, {3, kInf, kInf},
            {{0, 0, 1.0}, {0, 1, 1.0}, {1, 0, 1.0}, {1, 2, 1.0}, {2, 1, 1.0}, {2, 2, 1.0}},
            {{0, 2.0}, {1, 1.0}, {2, 3.0}});
}

// x + y + z = 4 with z free, z + w >= 1, z - w <= 3, min x + 2y + w + z over
// x, y, w in [0, 10]: z = 4 - x - y leaves y + w + 4 with w >= x + y - 3 and
// x + y + w >= 1, least at y = w = 0, x in [1, 3]: f* = 4.
ApiModel naryModel() {
  return lp({0, 0, -kInf, 0}, {10, 10, kInf, 10}, {4, 1, -kInf}, {4, kInf, 3},
            {{0, 0, 1.0}, {0, 1, 1.0}, {0, 2, 1.0}, {1, 2, 1.0}, {1, 3, 1.0}, {2, 2, 1.0}, {2, 3, -1.0}},
            {{0, 1.0}, {1, 2.0}, {2, 1.0}, {3, 1.0}});
}

// x + y + z = 6 with x, y in [0, 3] and z in [0, 10], z + w >= 4,
// x - y + w <= 2, min x + 2y + 3z + w: z's bounds are implied by the
// equality, so z goes; 18 - 2x - y + w with w >= x + y - 2 and x <= 2 is
// least at x = 2, w = y: f* = 14.
ApiModel naryBoundedModel() {
  return lp({0, 0, 0, 0}, {3, 3, 10, 10}, {6, 4, -kInf}, {6, kInf, 2},
            {{0, 0, 1.0}, {0, 1, 1.0}, {0, 2, 1.0}, {1, 2, 1.0}, {1, 3, 1.0}, {2, 0, 1.0}, {2, 1, -1.0},
             {2, 3, 1.0}},
            {{0, 1.0}, {1, 2.0}, {2, 3.0}, {3, 1.0}});
}

// x + 2y = 4 and 2x + 4y = 8 over x, y >= 0, min x + y: x = 0, y = 2.
ApiModel duplicateRows() {
  return lp({0, 0}, {kInf, kInf}, {4, 8}, {4, 8}, {{0, 0, 1.0}, {0, 1, 2.0}, {1, 0, 2.0}, {1, 1, 4.0}},
            {{0, 1.0}, {1, 1.0}});
}

// x + y <= 4, 2x + 2y <= 6, -x - y >= -5 over [0, 10]^2, min -x - 2y: the
// second row binds, x = 0, y = 3.
ApiModel duplicateInequalities() {
  return lp({0, 0}, {10, 10}, {-kInf, -kInf, -5}, {4, 6, kInf},
            {{0, 0, 1.0}, {0, 1, 1.0}, {1, 0, 2.0}, {1, 1, 2.0}, {2, 0, -1.0}, {2, 1, -1.0}},
            {{0, -1.0}, {1, -2.0}});
}

// s*(x + y) >= 2s and -x - y >= -2 over [0, 10]^2, min x + 2y: x = 2, y = 0.
ApiModel impliedEquality(double s) {
  return lp({0, 0}, {10, 10}, {2 * s, -2}, {kInf, kInf}, {{0, 0, s}, {0, 1, s}, {1, 0, -1.0}, {1, 1, -1.0}},
            {{0, 1.0}, {1, 2.0}});
}

// x + y = 1, y + z = 1, x + 2y + z = 2 over x, y, z >= 0, min x + y + z:
// the third row is the sum of the first two; y = 1, x = z = 0.
ApiModel dependentEqualities() {
  return lp({0, 0, 0}, {kInf, kInf, kInf}, {1, 1, 2}, {1, 1, 2},
            {{0, 0, 1.0}, {0, 1, 1.0}, {1, 1, 1.0}, {1, 2, 1.0}, {2, 0, 1.0}, {2, 1, 2.0}, {2, 2, 1.0}},
            {{0, 1.0}, {1, 1.0}, {2, 1.0}});
}

std::vector<Case> cases() {
  std::vector<Case> t;
  t.push_back({"fixed variable then singleton constraint", fixedAndSingleton(), 1.0, kNoSubstitution, {}});
  t.push_back({"forcing at the lower bound",
               lp({0, 0}, {1, 1}, {2}, {kInf}, {{0, 0, 1.0}, {0, 1, 1.0}}, {{0, 1.0}, {1, 1.0}}),
               2.0,
               kNoSubstitution,
               {}});
  t.push_back({"forcing at the upper bound, maximised",
               lp({0, 0}, {1, 1}, {-kInf}, {0}, {{0, 0, 1.0}, {0, 1, 1.0}}, {{0, 1.0}, {1, 2.0}}, 1),
               0.0,
               kNoSubstitution,
               {}});
  t.push_back({"forcing equality with mixed objective signs",
               lp({0, 0}, {1, 1}, {2}, {2}, {{0, 0, 1.0}, {0, 1, 1.0}}, {{0, 1.0}, {1, -1.0}}),
               0.0,
               opt::presolveop_substitution::All,
               {}});
  t.push_back({"forcing with a negative coefficient and a second row",
               lp({0, 0, 0}, {1, 1, 4}, {1, 1}, {kInf, kInf}, {{0, 0, 1.0}, {0, 1, -1.0}, {1, 1, 1.0}, {1, 2, 1.0}},
                  {{0, 1.0}, {1, 3.0}, {2, 1.0}}),
               2.0,
               kNoSubstitution,
               {}});
  t.push_back({"ranged row loses its implied side",
               lp({0, 0}, {1, 1}, {1}, {10}, {{0, 0, 1.0}, {0, 1, 1.0}}, {{0, 1.0}, {1, 1.0}}),
               1.0,
               kNoSubstitution,
               {}});
  t.push_back({"ranged implied free row, maximised",
               lp({0, 0}, {1, 1}, {0}, {2}, {{0, 0, 1.0}, {0, 1, 1.0}}, {{0, 1.0}, {1, 1.0}}, 1),
               2.0,
               opt::presolveop_substitution::Simple,
               {}});
  t.push_back({"singleton column",
               lp({0, 0}, {1, kInf}, {4}, {kInf}, {{0, 0, 1.0}, {0, 1, 2.0}}, {{0, 1.0}, {1, 1.0}}),
               2.0,
               kNoSubstitution,
               {}});
  t.push_back({"singleton column, maximised",
               lp({0, 0}, {1, kInf}, {4}, {kInf}, {{0, 0, 1.0}, {0, 1, 2.0}}, {{0, -1.0}, {1, -1.0}}, 1),
               -2.0,
               0,
               {}});
  t.push_back({"singleton column in a ranged equality chain",
               lp({0, 0, 0}, {10, kInf, 10}, {4, 1}, {4, 5}, {{0, 0, 1.0}, {0, 1, 2.0}, {1, 0, 1.0}, {1, 2, 1.0}},
                  {{0, 1.0}, {1, 1.0}, {2, 1.0}}),
               2.5,
               kNoSubstitution,
               {}});
  t.push_back({"doubleton equality, transferred bound active",
               lp({0, 0, 0}, {1, 10, 5}, {4, 1}, {4, kInf}, {{0, 0, 2.0}, {0, 1, 1.0}, {1, 1, 1.0}, {1, 2, 1.0}},
                  {{0, 1.0}, {1, 3.0}, {2, 1.0}}),
               7.0,
               kNoSubstitution,
               {}});
  t.push_back({"doubleton equality, inside the transferred bounds",
               lp({0, 0, 0}, {1, 10, 5}, {4, 3}, {4, kInf}, {{0, 0, 2.0}, {0, 1, 1.0}, {1, 1, 1.0}, {1, 2, 1.0}},
                  {{0, 1.0}, {1, 1.0}, {2, 2.0}}),
               3.5,
               kNoSubstitution,
               {}});
  t.push_back({"doubleton equality, maximised",
               lp({0, 0, 0}, {1, 10, 5}, {4, 1}, {4, kInf}, {{0, 0, 2.0}, {0, 1, 1.0}, {1, 1, 1.0}, {1, 2, 1.0}},
                  {{0, -1.0}, {1, -3.0}, {2, -1.0}}, 1),
               -7.0,
               kNoSubstitution,
               {}});
  t.push_back({"bound strengthening drops implied bounds",
               lp({0, 0}, {10, 10}, {-kInf, -kInf}, {4, 100}, {{0, 0, 1.0}, {0, 1, 1.0}, {1, 0, 1.0}, {1, 1, -1.0}},
                  {{0, -1.0}, {1, -2.0}}),
               -8.0,
               kNoSubstitution,
               {{"presolveop_tighten", opt::presolveop_tighten::Varbnd}}});
  t.push_back({"bound strengthening in every pass",
               lp({0, 0}, {10, 10}, {-kInf, 1}, {4, kInf}, {{0, 0, 1.0}, {0, 1, 1.0}, {1, 0, 1.0}, {1, 1, -1.0}},
                  {{0, -1.0}, {1, -2.0}}),
               -5.5,
               kNoSubstitution,
               {{"presolveop_tighten", opt::presolveop_tighten::Multipass},
                {"presolveop_varbnd_drop_redundant", opt::presolveop_varbnd_drop_redundant::Always}}});
  // x = 2 - y, z = 3 - y: 2y^2 - 7y + 3 is least at y = 1.75.
  ApiModel qp = lp({0, 0, 0}, {10, 10, 10}, {2, 3}, {2, 3}, {{0, 0, 1.0}, {0, 1, 1.0}, {1, 1, 1.0}, {1, 2, 1.0}},
                   {{0, -2.0}, {1, -4.0}, {2, 1.0}});
  qp.quad = {{0, 0, 1.0}, {1, 1, 1.0}};
  t.push_back({"doubleton equality in a QP", qp, -3.125, kNoSubstitution, {}});
  t.push_back({"simple substitution", simpleSubstitutionModel(), 4.0, opt::presolveop_substitution::Simple, {}});
  t.push_back({"simple substitution, maximised", maximised(simpleSubstitutionModel()), -4.0,
               opt::presolveop_substitution::Simple, {}});
  t.push_back({"n-ary substitution of a free variable", naryModel(), 4.0, opt::presolveop_substitution::All, {}});
  t.push_back({"n-ary substitution of an implied-free variable", naryBoundedModel(), 14.0,
               opt::presolveop_substitution::All, {}});
  t.push_back({"duplicate equalities", duplicateRows(), 2.0, kNoSubstitution, {}});
  t.push_back({"duplicate inequalities keep the tightest", duplicateInequalities(), -6.0, kNoSubstitution, {}});
  t.push_back({"implied equality", impliedEquality(1.0), 2.0, kNoSubstitution, {}});
  t.push_back({"implied equality of rows twice apart", impliedEquality(2.0), 2.0, kNoSubstitution, {}});
  t.push_back({"implied equality, maximised", maximised(impliedEquality(2.0)), -2.0, kNoSubstitution, {}});
  t.push_back({"linear dependency", dependentEqualities(), 1.0, kNoSubstitution,
               {{"presolveop_redundant", opt::presolveop_redundant::Depcon}}});
  return t;
}

TEST(PresolveReductions, SameOptimumWithPresolveOnAndOffAndDualFeasible) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    std::vector<Setting> extra = c.extra;
    const Solved on = solve(c.model, opt::presolve::Yes, c.substitution, extra);
    const Solved off = solve(c.model, opt::presolve::No, c.substitution, extra);
    ASSERT_EQ(on.rc, 0) << on.out;
    ASSERT_EQ(off.rc, 0) << off.out;
    EXPECT_PRED_FORMAT4(isNear, on.obj, c.fstar, 1e-6, 1e-6);
    EXPECT_PRED_FORMAT4(isNear, off.obj, c.fstar, 1e-6, 1e-6);
    EXPECT_LE(std::fabs(on.obj - off.obj), 1e-6);
    EXPECT_LE(dualResidual(c.model, on), 1e-6) << on.out;
    for (double v : on.lambda) EXPECT_TRUE(std::isfinite(v));
    EXPECT_TRUE(check::answerIsOptimal(checkProblem(c.model), on.ans, c.fstar, 1e-6)) << "presolve on";
    EXPECT_TRUE(check::answerIsOptimal(checkProblem(c.model), off.ans, c.fstar, 1e-6)) << "presolve off";
  }
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(PresolveReductions, KnownAnswersThroughTheSolve) {
  {
    SCOPED_TRACE("x fixed at 2, then x + y >= 3 bounds y");
    const Solved s = solve(fixedAndSingleton(), opt::presolve::Yes, kNoSubstitution);
    ASSERT_EQ(s.rc, 0);
    EXPECT_PRED_FORMAT4(isNear, s.x[1], 1.0, 1e-7, 1e-7);
    EXPECT_PRED_FORMAT4(isNear, s.obj, 1.0, 1e-7, 1e-7);
    EXPECT_TRUE(has(s.out, "Ulmora presolve eliminated 1 variable and 1 constraint.\n")) << s.out;
  }
  {
    SCOPED_TRACE("x + y >= 2 forces both variables to 1");
    const ApiModel d = lp({0, 0}, {1, 1}, {2}, {kInf}, {{0, 0, 1.0}, {0, 1, 1.0}}, {{0, 1.0}, {1, 1.0}});
    const Solved s = solve(d, opt::presolve::Yes, kNoSubstitution);
    ASSERT_EQ(s.rc, 0);
    EXPECT_PRED_FORMAT4(isNear, s.x[0], 1.0, 1e-9, 0.0);
    EXPECT_PRED_FORMAT4(isNear, s.x[1], 1.0, 1e-9, 0.0);
    EXPECT_PRED_FORMAT4(isNear, s.obj, 2.0, 1e-9, 0.0);
    EXPECT_PRED_FORMAT4(isNear, s.lambda[0], -1.0, 1e-9, 0.0);
    EXPECT_PRED_FORMAT4(isNear, s.lambda[1], 0.0, 1e-9, 0.0);
    EXPECT_PRED_FORMAT4(isNear, s.lambda[2], 0.0, 1e-9, 0.0);
  }
  {
    SCOPED_TRACE("x + 2y >= 4 with x in [0, 1]: y and the row are substituted out");
    const ApiModel d = lp({0, 0}, {1, kInf}, {4}, {kInf}, {{0, 0, 1.0}, {0, 1, 2.0}}, {{0, 1.0}, {1, 1.0}});
    const Solved s = solve(d, opt::presolve::Yes, kNoSubstitution);
    ASSERT_EQ(s.rc, 0);
    EXPECT_PRED_FORMAT4(isNear, s.x[0], 0.0, 1e-7, 0.0);
    EXPECT_PRED_FORMAT4(isNear, s.x[1], 2.0, 1e-7, 1e-7);
    EXPECT_PRED_FORMAT4(isNear, s.obj, 2.0, 1e-7, 1e-7);
    EXPECT_PRED_FORMAT4(isNear, s.lambda[0], -0.5, 1e-9, 0.0);
  }
  {
    SCOPED_TRACE("1 <= x + y <= 10 over [0, 1]^2 loses a side, not the constraint");
    const ApiModel d = lp({0, 0}, {1, 1}, {1}, {10}, {{0, 0, 1.0}, {0, 1, 1.0}}, {{0, 1.0}, {1, 1.0}});
    const Solved s = solve(d, opt::presolve::Yes, kNoSubstitution);
    ASSERT_EQ(s.rc, 0);
    EXPECT_TRUE(has(s.out, "Ulmora presolve eliminated 0 variables and 0 constraints.\n")) << s.out;
  }
}

TEST(PresolveReductions, DeductionsThroughTheSolve) {
  {
    SCOPED_TRACE("x + y >= 3 over [0, 1]^2, named");
    ApiModel d = lp({0, 0}, {1, 1}, {3}, {kInf}, {{0, 0, 1.0}, {0, 1, 1.0}}, {{0, 1.0}, {1, 1.0}});
    d.cNames = {"capacity"};
    const Solved s = solve(d, opt::presolve::Yes, kNoSubstitution);
    EXPECT_EQ(s.rc, UM_RC_INFEAS_CON_BOUNDS);
    EXPECT_TRUE(has(s.out, "ERROR: Ulmora presolver has deduced that constraint capacity cannot be satisfied.\n"))
        << s.out;
  }
  {
    SCOPED_TRACE("the same without names");
    const ApiModel d = lp({0, 0}, {1, 1}, {3}, {kInf}, {{0, 0, 1.0}, {0, 1, 1.0}}, {{0, 1.0}, {1, 1.0}});
    const Solved s = solve(d, opt::presolve::Yes, kNoSubstitution);
    EXPECT_EQ(s.rc, UM_RC_INFEAS_CON_BOUNDS);
    EXPECT_TRUE(has(s.out, "ERROR: Ulmora presolver has deduced that constraint c[0] cannot be satisfied.\n")) << s.out;
  }
  {
    SCOPED_TRACE("a free linear variable in no constraint");
    const ApiModel d =
        lp({0, 0, -kInf}, {1, 1, kInf}, {1}, {kInf}, {{0, 0, 1.0}, {0, 1, 1.0}}, {{0, 1.0}, {1, 1.0}, {2, 1.0}});
    const Solved s = solve(d, opt::presolve::Yes, kNoSubstitution);
    EXPECT_EQ(s.rc, UM_RC_UNBOUNDED_OR_INFEAS);
    EXPECT_TRUE(has(s.out,
                    "ERROR: Unbounded variable deduced from presolve.\n"
                    "       Variable x[2] appearing linearly in the objective is unbounded.\n"
                    "       Problem is unbounded if feasible.\n"))
        << s.out;
  }
}

// presolve_debug 1: the pass lines, the summary with all eleven statistics
// lines and the analysis time; with varbnd the two bounds x + y <= 4 gives
// (the objective is quadratic, so that no singleton column takes them first).
TEST(PresolveReductions, DebugOneLinesOfBoundStrengthening) {
  ApiModel d = lp({0, 0}, {10, 10}, {-kInf, -kInf}, {4, 100}, {{0, 0, 1.0}, {0, 1, 1.0}, {1, 0, 1.0}, {1, 1, -1.0}},
                  {{0, -6.0}, {1, -8.0}});
  d.quad = {{0, 0, 1.0}, {1, 1, 1.0}};
  const Solved s =
      solve(d, opt::presolve::Yes, kNoSubstitution,
            {{"presolveop_tighten", opt::presolveop_tighten::Varbnd}, {"presolve_debug", 1, kPresolveDebug}});
  ASSERT_EQ(s.rc, 0);
  EXPECT_PRED_FORMAT4(isNear, s.obj, -20.5, 1e-7, 1e-7);  // at (1.5, 2.5)
  EXPECT_LE(dualResidual(d, s), 1e-6);
  EXPECT_TRUE(check::answerIsOptimal(checkProblem(d), s.ans, -20.5, 1e-7));
  const std::string text = withoutSeconds(s.out);
  for (const char* line :
       {"Presolve pass 0/10 starting (n=2, m=2)\n", "Presolve Summary:\n", "  Fixed variables:         0 (T)\n",
        "  Singleton constraints:   0 (T)\n", "  Forcing:                 1 (T)\n",
        "  Singleton variables:     0 (T) (doubleton: 0)\n",
        "  Var bound strengthening: 2 (T) (Redundant: 2 / Tightened: 2)\n", "  Var coeff strengthening: 0 (T)\n",
        "  Implied comp:            0 (T)\n", "  Simple substitution:     0 (T)\n",
        "  N-ary substitution:      0 (T) (No implied-free: 0 / Too large fillin: 0)\n",
        "  Duplicate constraints:   0 (T)\n", "  Implied equalities:      0 (T)\n", "Presolve time: "}) {
    EXPECT_TRUE(has(text, line)) << line << "\n" << text;
  }
}

// 2x + y <= 5 over [0, 10]^2 with x integer: x <= 2.5 becomes x <= 2 on the
// presolved problem's bound; y <= 5 only on the tightest known bound.
TEST_F(PresolveAnalyze2, BoundStrengtheningRoundsIntegerBounds) {
  ApiModel d;
  d.xLo = {0, 0};
  d.xUp = {10, 10};
  d.cLo = {-kInf};
  d.cUp = {5};
  d.lin = {{0, 0, 2.0}, {0, 1, 1.0}};
  d.obj = {{0, -1.0}, {1, -1.0}};
  load(d);
  ulm_malloc_int(ctx, &ctx->xTypesOrig, 2);  // as the mixed-integer entry keeps them
  ctx->xTypesOrig[0] = 1;
  ctx->isMip = 1;  // no singleton columns: the multipass strengthening alone
  ctx->eff.presolveop_tighten = opt::presolveop_tighten::Multipass;
  ASSERT_EQ(presolveAnalyze(ctx), 1);
  EXPECT_EQ(ctx->xUpBndsPresolve[0], 2.0);  // 2.5 rounded down
  EXPECT_EQ(ctx->xUpBndsTight[0], 2.0);
  EXPECT_EQ(ctx->xUpBndsTight[1], 5.0);  // continuous: the tight bound only
  EXPECT_EQ(ctx->xUpBndsPresolve[1], 10.0);
  const UMPresolve* rec = presolveRecord(ctx);
  ASSERT_EQ(rec->nVarBndStrengthenings, 2);
  EXPECT_EQ(rec->varBndStrengthenings[0].varIndex, 0);
  EXPECT_EQ(rec->varBndStrengthenings[0].boundSide, 1);
  EXPECT_EQ(rec->varBndStrengthenings[0].value, 2.0);
  // Both records share the one stored row.
  EXPECT_EQ(rec->varBndStrengthenings[0].storageIndex, rec->varBndStrengthenings[1].storageIndex);
}

// min x + y, x + 2y >= 4, y >= 0 in no other row: with x in [0, 1] the row
// implies y >= 1.5, so y's own bound goes and y leaves with the row, x's
// working objective coefficient becomes 0.5 and the row's multiplier during
// the solve is -0.5 (0 for a Hessian without the objective); with x in
// [0, 10] the row implies only y >= -3 and y stays.
TEST_F(PresolveAnalyze2, SingletonColumnLeavesOnlyWhenItsBoundsAreImplied) {
  for (const double xUp : {1.0, 10.0}) {
    SCOPED_TRACE(xUp);
    load(lp({0, 0}, {xUp, kInf}, {4}, {kInf}, {{0, 0, 1.0}, {0, 1, 2.0}}, {{0, 1.0}, {1, 1.0}}));
    ctx->eff.hessopt = opt::hessopt::Exact;
    ASSERT_EQ(presolveAnalyze(ctx), 1);
    UMPresolve* rec = presolveRecord(ctx);
    if (xUp == 10.0) {
      EXPECT_EQ(ctx->xRemoved[1], 0);
      EXPECT_EQ(ctx->xLoBndsPresolve[1], 0.0);
      EXPECT_EQ(rec->nSingVars, 0);
      UM_free(&ctx);
      continue;
    }
    EXPECT_EQ(ctx->xRemovedKind[1], XREM_SINGLETON);
    EXPECT_EQ(ctx->cRemovedKind[0], CREM_DEFINING);
    EXPECT_EQ(ctx->xLoBndsPresolve[1], -DBL_MAX);
    EXPECT_EQ(ctx->xLoBndsTight[1], 1.5);
    EXPECT_EQ(rec->objCoefs[0], 0.5);
    std::vector<double> lambda(3, 7.0);
    presolveSingVarGetLambda(ctx, rec, EVALH, lambda.data());
    EXPECT_EQ(lambda[0], -0.5);
    EXPECT_EQ(lambda[2], 0.0);
    presolveSingVarGetLambda(ctx, rec, EVALH_NO_F, lambda.data());
    EXPECT_EQ(lambda[0], 0.0);
    UM_free(&ctx);
  }
}

// Presolve off with a complementarity pair: u + w = 3 with u >= 0 in the
// pair and only in this row, w in [3, 3] (kept by the start-point rule): the
// one pass fixes u at 0 and marks u and the row, which stays; with
// coefficient 2 on w nothing happens.
TEST_F(PresolveAnalyze2, ComplementaritySingletonOfADoubletonIsMarked) {
  for (const double aw : {1.0, 2.0}) {
    SCOPED_TRACE(aw);
    ApiModel d;
    d.xLo = {0, 0, 3};
    d.xUp = {kInf, kInf, 3};
    d.cLo = {3};
    d.cUp = {3};
    d.lin = {{0, 0, 1.0}, {0, 2, aw}};
    d.obj = {{1, 1.0}};
    d.pairs = {{0, 1}};
    d.xInit = {1, 1, 0};
    load(d);
    ctx->presolve_initpt = opt::presolve_initpt::Noshift;
    ctx->presolve = opt::presolve::No;
    prepareAnalysis(ctx);
    ASSERT_EQ(presolveAnalyze(ctx), 1);
    const UMPresolve* rec = presolveRecord(ctx);
    EXPECT_EQ(ctx->cRemoved[0], 0);
    if (aw == 1.0) {
      EXPECT_EQ(ctx->xRemoved[0], 1);
      EXPECT_EQ(ctx->xRemovedKind[0], XREM_COMP_SINGLETON);
      EXPECT_EQ(ctx->cRemovedKind[0], CREM_COMP_SINGLETON);
      EXPECT_EQ(ctx->xLoBndsPresolve[0], 0.0);
      EXPECT_EQ(ctx->xUpBndsPresolve[0], 0.0);
      ASSERT_EQ(rec->nSingVars, 1);
      EXPECT_EQ(rec->singVars[0].varIndex, 0);
      EXPECT_EQ(rec->singVars[0].doubletonIndex, -1);
      EXPECT_EQ(rec->stack->entries[rec->stack->top]->type, PSV_OP_DOUBLETON);
    } else {
      EXPECT_EQ(ctx->xRemovedKind[0], 0);
      EXPECT_EQ(ctx->cRemovedKind[0], 0);
    }
    UM_free(&ctx);
  }
}

// Substitutions through the solve: the summary counts each kind, and the
// substituted variable comes back with the value its equality gives.
TEST(PresolveReductions, SubstitutionsThroughTheSolve) {
  const std::vector<Setting> debugOne = {{"presolve_debug", 1, kPresolveDebug}};
  {
    SCOPED_TRACE("simple substitution of y = 3 - x");
    const Solved s = solve(simpleSubstitutionModel(), opt::presolve::Yes, opt::presolveop_substitution::All, debugOne);
    ASSERT_EQ(s.rc, 0) << s.out;
    EXPECT_TRUE(has(s.out, "  Simple substitution:     1 (")) << s.out;
    EXPECT_TRUE(has(s.out, "  N-ary substitution:      0 (")) << s.out;
    EXPECT_TRUE(has(s.out, "Ulmora presolve eliminated 1 variable and 1 constraint.\n")) << s.out;
    EXPECT_PRED_FORMAT4(isNear, s.x[0], 1.0, 1e-6, 1e-6);
    EXPECT_PRED_FORMAT4(isNear, s.x[1], 2.0, 1e-6, 1e-6);
  }
  {
    SCOPED_TRACE("n-ary substitution of the free z = 4 - x - y");
    const Solved s = solve(naryModel(), opt::presolve::Yes, opt::presolveop_substitution::All, debugOne);
    ASSERT_EQ(s.rc, 0) << s.out;
    EXPECT_TRUE(has(s.out, "  N-ary substitution:      1 (")) << s.out;
    EXPECT_PRED_FORMAT4(isNear, s.x[0] + s.x[1] + s.x[2], 4.0, 1e-9, 1e-9);
  }
  {
    SCOPED_TRACE("the same with simple substitutions only");
    const Solved s = solve(naryModel(), opt::presolve::Yes, opt::presolveop_substitution::Simple, debugOne);
    ASSERT_EQ(s.rc, 0) << s.out;
    EXPECT_TRUE(has(s.out, "  N-ary substitution:      0 (")) << s.out;
  }
}

TEST(PresolveReductions, DuplicateRowsAndImpliedEqualities) {
  {
    SCOPED_TRACE("x + 2y = 4 and 2x + 4y = 8: the first goes, the second carries the multiplier");
    const Solved s = solve(duplicateRows(), opt::presolve::Yes, kNoSubstitution);
    ASSERT_EQ(s.rc, 0) << s.out;
    EXPECT_TRUE(has(s.out, "Ulmora presolve eliminated 0 variables and 1 constraint.\n")) << s.out;
    EXPECT_EQ(s.lambda[0], 0.0);
    EXPECT_PRED_FORMAT4(isNear, s.lambda[1], -0.25, 1e-8, 1e-8);
    EXPECT_PRED_FORMAT4(isNear, s.x[1], 2.0, 1e-6, 1e-6);
  }
  {
    SCOPED_TRACE("2x + 4y = 9 is not a duplicate of x + 2y = 4");
    ApiModel d = duplicateRows();
    d.cLo[1] = d.cUp[1] = 9.0;
    const Solved s = solve(d, opt::presolve::Yes, kNoSubstitution);
    EXPECT_TRUE(has(s.out, "Ulmora presolve eliminated 0 variables and 0 constraints.\n")) << s.out;
  }
  {
    SCOPED_TRACE("x + y >= 2 and -x - y >= -2 make one equality");
    const Solved s = solve(impliedEquality(1.0), opt::presolve::Yes, kNoSubstitution);
    ASSERT_EQ(s.rc, 0) << s.out;
    EXPECT_TRUE(has(s.out, "Ulmora presolve eliminated 0 variables and 1 constraint.\n")) << s.out;
    EXPECT_LE(dualResidual(impliedEquality(1.0), s), 1e-6);
    EXPECT_TRUE(check::answerIsOptimal(checkProblem(impliedEquality(1.0)), s.ans, 2.0, 1e-6));
  }
  {
    SCOPED_TRACE("x + y >= 3 and x + y <= 2 are inconsistent");
    const ApiModel d = lp({0, 0}, {kInf, kInf}, {3, -kInf}, {kInf, 2}, {{0, 0, 1.0}, {0, 1, 1.0}, {1, 0, 1.0}, {1, 1, 1.0}},
                          {{0, 1.0}, {1, 1.0}});
    const Solved s = solve(d, opt::presolve::Yes, kNoSubstitution);
    EXPECT_EQ(s.rc, UM_RC_INFEAS_CON_BOUNDS);
    EXPECT_TRUE(has(s.out, "ERROR: Inconsistent constraint bounds deduced from presolve.\n")) << s.out;
  }
}

// The dependency test decides from the linear-solver option alone: a second
// solve of the same context finds what the first found, also with a solver
// setting under which it does not run.
TEST(PresolveReductions, LinearDependencyAlikeOnEverySolve) {
  struct Row {
    const char* name;
    int redundant;
    int linsolver;  // -1: the default
    const char* summary;
  };
  const Row rows[] = {
      {"depcon", opt::presolveop_redundant::Depcon, -1, "Ulmora presolve eliminated 0 variables and 1 constraint.\n"},
      {"dupcon", opt::presolveop_redundant::Dupcon, -1, "Ulmora presolve eliminated 0 variables and 0 constraints.\n"},
      {"depcon under ma97", opt::presolveop_redundant::Depcon, 7,
       "Ulmora presolve eliminated 0 variables and 0 constraints.\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    PrintCapture out;
    UM_context* ctx = loadApiModel(dependentEqualities(), &out);
    EXPECT_EQ(UM_set_int_param_by_name(ctx, "presolveop_substitution", kNoSubstitution), 0);
    EXPECT_EQ(UM_set_int_param_by_name(ctx, "presolveop_redundant", r.redundant), 0);
    if (r.linsolver >= 0) {
      EXPECT_EQ(UM_set_int_param_by_name(ctx, "linsolver", r.linsolver), 0);
    }
    for (int solveNo = 1; solveNo <= 2; ++solveNo) {
      SCOPED_TRACE(solveNo);
      out.text.clear();
      ASSERT_EQ(UM_solve(ctx), 0) << out.text;
      EXPECT_TRUE(has(out.text, r.summary)) << out.text;
      double obj = 0.0;
      int status = 0;
      std::vector<double> x(3), lambda(6);
      EXPECT_EQ(UM_get_solution(ctx, &status, &obj, x.data(), lambda.data()), 0);
      EXPECT_PRED_FORMAT4(isNear, obj, 1.0, 1e-6, 1e-6);
    }
    UM_free(&ctx);
  }
}

// x1 - 10y <= 0, x2 - 5y <= 0 and x1 + x2 + 1000y <= 1000 with x1, x2 >= 0
// and y binary: y switches both off, so M = 1000 falls to the row's value at
// the origin, 0, and the bound with it. Solved as its continuous relaxation,
// min -x1 - x2 + y then reaches the mixed-integer optimum 0 (y = 0), where
// the plain relaxation only bounds it by -14 * 1000 / 1015 (y = 1000 / 1015).
TEST(PresolveReductions, BigMTightensTheRelaxation) {
  const ApiModel d =
      lp({0, 0, 0}, {100, 100, 1}, {-kInf, -kInf, -kInf}, {0, 0, 1000},
         {{0, 0, 1.0}, {0, 2, -10.0}, {1, 1, 1.0}, {1, 2, -5.0}, {2, 0, 1.0}, {2, 1, 1.0}, {2, 2, 1000.0}},
         {{0, -1.0}, {1, -1.0}, {2, 1.0}});
  for (const int presolve : {opt::presolve::Yes, opt::presolve::No}) {
    SCOPED_TRACE(presolve);
    PrintCapture out;
    UM_context* ctx = loadApiModel(d, &out);
    ulm_malloc_int(ctx, &ctx->xTypesOrig, 3);  // as the mixed-integer entry keeps them
    ctx->xTypesOrig[2] = 2;
    EXPECT_EQ(UM_set_int_param_by_name(ctx, "presolve", presolve), 0);
    EXPECT_EQ(UM_set_int_param(ctx, kPresolveDebug, 1), 0);
    ASSERT_EQ(UM_solve(ctx), 0) << out.text;
    double obj = 0.0;
    int status = 0;
    std::vector<double> x(3), lambda(6);
    EXPECT_EQ(UM_get_solution(ctx, &status, &obj, x.data(), lambda.data()), 0);
    if (presolve == opt::presolve::Yes) {
      const UMPresolve* rec = presolveRecord(ctx);
      ASSERT_NE(rec, nullptr);
      ASSERT_EQ(rec->nCoefStrengthenings, 1);
      EXPECT_EQ(rec->coefStrengthenings[0].coefChange, 1000.0);
      EXPECT_EQ(rec->coefStrengthenings[0].conIndex, 2);
      EXPECT_EQ(rec->coefStrengthenings[0].varIndex, 2);
      EXPECT_TRUE(has(out.text, "  Var coeff strengthening: 1 (0.00s)\n")) << out.text;
      EXPECT_PRED_FORMAT4(isNear, obj, 0.0, 1e-6, 1e-6);
      EXPECT_PRED_FORMAT4(isNear, x[2], 0.0, 1e-6, 1e-6);
    } else {
      EXPECT_PRED_FORMAT4(isNear, obj, -14.0 * 1000.0 / 1015.0, 1e-6, 1e-6);
    }
    UM_free(&ctx);
  }
}

// Rows x1 - 10y <= 0, x2 - 5y <= 0 and x1 + x3 + 1000y <= 1000 (x3 not
// switched off), or x1 + x2 + 1000y + 3 <= 1000 (a constant): no change.
TEST_F(PresolveAnalyze2, BigMLeavesRowsNotSwitchedOff) {
  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant == 0 ? "x3 not switched off" : "constant term 3");
    ApiModel d = lp({0, 0, 0, 0}, {100, 100, 1, 100}, {-kInf, -kInf, -kInf}, {0, 0, 1000},
                    {{0, 0, 1.0}, {0, 2, -10.0}, {1, 1, 1.0}, {1, 2, -5.0}, {2, 0, 1.0}, {2, 2, 1000.0}},
                    {{0, -1.0}, {1, -1.0}, {2, 1.0}, {3, 1.0}});
    d.lin.push_back(variant == 0 ? std::make_tuple(2, 3, 1.0) : std::make_tuple(2, 1, 1.0));
    load(d);
    if (variant == 1) ctx->cConstants[2] = 3.0;
    ulm_malloc_int(ctx, &ctx->xTypesOrig, 4);
    ctx->xTypesOrig[2] = 2;
    ctx->isMip = 1;
    ctx->eff.presolveop_tighten = opt::presolveop_tighten::None;
    ASSERT_EQ(presolveAnalyze(ctx), 1);
    EXPECT_EQ(presolveRecord(ctx)->nCoefStrengthenings, 0);
    UM_free(&ctx);
  }
}

}  // namespace
