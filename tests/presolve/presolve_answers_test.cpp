// Answers after presolve: small models on which presolve, post-solve or the
// start point chosen inside the presolved bounds once gave a wrong answer
// with code 0, or a false failure. Each model is solved by structure and
// through one callback block, and every answer goes through the independent
// check.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace {

constexpr double kInf = check::kInf;

enum class Form { Structure, Callbacks };

struct Setting {
  Form form;
  int algorithm;
  int presolve;
};

// A model of linear and quadratic terms.
struct Case {
  std::string name;
  int n;
  std::vector<double> xlo, xup;
  std::vector<double> clo, cup;
  std::vector<double> objLin;
  std::vector<check::QuadTerm> objQuad;
  std::vector<check::Entry> rowLin;
  std::vector<check::QuadTerm> rowQuad;
  double fstar;
  // The settings under which the fault showed.
  std::vector<Setting> runs;
  bool maximise = false;

  int m() const { return static_cast<int>(clo.size()); }
};

// Objective, rows and their exact derivatives from the terms, for the
// callback form: dense gradient, Jacobian by rows, upper triangle of the
// Hessian of the Lagrangian by rows.
int termsCallback(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void* user) {
  const Case& k = *static_cast<const Case*>(user);
  const int n = k.n;
  const double* x = rq->x;
  const bool values = rq->type == EVALFC || rq->type == EVALFCGA;
  const bool firsts = rq->type == EVALGA || rq->type == EVALFCGA;
  if (values) {
    double f = 0.0;
    for (int j = 0; j < n; ++j) f += k.objLin[j] * x[j];
    for (const auto& t : k.objQuad) f += t.coef * x[t.var1] * x[t.var2];
    if (rs->obj != nullptr) *rs->obj = f;
    for (const auto& e : k.rowLin) rs->c[e.row] += e.val * x[e.var];
    for (const auto& t : k.rowQuad) rs->c[t.row] += t.coef * x[t.var1] * x[t.var2];
  }
  if (firsts) {
    if (rs->objGrad != nullptr) {
      for (int j = 0; j < n; ++j) rs->objGrad[j] += k.objLin[j];
      for (const auto& t : k.objQuad) {
        rs->objGrad[t.var1] += t.coef * x[t.var2];
        rs->objGrad[t.var2] += t.coef * x[t.var1];
      }
    }
    if (rs->jac != nullptr) {
      for (const auto& e : k.rowLin) rs->jac[e.row * n + e.var] += e.val;
      for (const auto& t : k.rowQuad) {
        rs->jac[t.row * n + t.var1] += t.coef * x[t.var2];
        rs->jac[t.row * n + t.var2] += t.coef * x[t.var1];
      }
    }
  }
  const bool hessian = rq->type == EVALH || rq->type == EVALH_NO_F;
  if (!values && !firsts && !hessian) return -1;  // products are not offered
  if (hessian) {
    const double sigma = rq->type == EVALH && rq->sigma != nullptr ? *rq->sigma : 0.0;
    // Position of (i, j), i <= j, in the upper triangle by rows.
    const auto at = [n](int i, int j) {
      if (i > j) std::swap(i, j);
      return i * n - i * (i - 1) / 2 + (j - i);
    };
    const auto add = [&](const check::QuadTerm& t, double w) {
      rs->hess[at(t.var1, t.var2)] += (t.var1 == t.var2 ? 2.0 : 1.0) * w * t.coef;
    };
    for (const auto& t : k.objQuad) add(t, sigma);
    for (const auto& t : k.rowQuad) add(t, rq->lambda[t.row]);
  }
  return 0;
}

void build(UM_context* ctx, const Case& k, Form form) {
  const int n = k.n;
  const int m = k.m();
  ASSERT_EQ(UM_add_vars(ctx, n, nullptr), 0);
  for (int j = 0; j < n; ++j) {
    if (k.xlo[j] > -kInf) {
      ASSERT_EQ(UM_set_var_lobnd(ctx, j, k.xlo[j]), 0);
    }
    if (k.xup[j] < kInf) {
      ASSERT_EQ(UM_set_var_upbnd(ctx, j, k.xup[j]), 0);
    }
  }
  if (m > 0) {
    ASSERT_EQ(UM_add_cons(ctx, m, nullptr), 0);
  }
  for (int i = 0; i < m; ++i) {
    if (k.clo[i] == k.cup[i]) {
      ASSERT_EQ(UM_set_con_eqbnd(ctx, i, k.clo[i]), 0);
      continue;
    }
    if (k.clo[i] > -kInf) {
      ASSERT_EQ(UM_set_con_lobnd(ctx, i, k.clo[i]), 0);
    }
    if (k.cup[i] < kInf) {
      ASSERT_EQ(UM_set_con_upbnd(ctx, i, k.cup[i]), 0);
    }
  }
  if (k.maximise) {
    ASSERT_EQ(UM_set_obj_goal(ctx, 1), 0);
  }
  if (form == Form::Structure) {
    for (int j = 0; j < n; ++j)
      if (k.objLin[j] != 0.0) {
        ASSERT_EQ(UM_add_obj_linear_term(ctx, j, k.objLin[j]), 0);
      }
    for (const auto& t : k.objQuad) ASSERT_EQ(UM_add_obj_quadratic_term(ctx, t.var1, t.var2, t.coef), 0);
    for (const auto& e : k.rowLin) ASSERT_EQ(UM_add_con_linear_term(ctx, e.row, e.var, e.val), 0);
    for (const auto& t : k.rowQuad) ASSERT_EQ(UM_add_con_quadratic_term(ctx, t.row, t.var1, t.var2, t.coef), 0);
    return;
  }
  UMCB* cb = nullptr;
  ASSERT_EQ(UM_add_eval_callback_all(ctx, termsCallback, &cb), 0);
  std::vector<int> rows, vars, h1, h2;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) rows.push_back(i), vars.push_back(j);
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j) h1.push_back(i), h2.push_back(j);
  ASSERT_EQ(UM_set_cb_grad(ctx, cb, -1, nullptr, static_cast<int64_t>(rows.size()), rows.empty() ? nullptr : rows.data(),
                           vars.empty() ? nullptr : vars.data(), termsCallback),
            0);
  ASSERT_EQ(UM_set_cb_hess(ctx, cb, static_cast<int64_t>(h1.size()), h1.data(), h2.data(), termsCallback), 0);
  ASSERT_EQ(UM_set_cb_user_params(ctx, cb, const_cast<Case*>(&k)), 0);
}

check::Problem problemOf(const Case& k) {
  return check::fromTerms(k.n, k.xlo, k.xup, k.clo, k.cup, 0.0, k.objLin, k.objQuad, k.rowLin, k.rowQuad,
                          k.maximise);
}

std::string runName(const Setting& r) {
  return std::string(r.form == Form::Structure ? "structure" : "callbacks") + ", algorithm " +
         std::to_string(r.algorithm) + ", presolve " + std::to_string(r.presolve);
}

void solveAndCheck(const Case& k, const Setting& r) {
  SCOPED_TRACE(runName(r));
  ModelFixture ctx;
  build(ctx, k, r.form);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_EQ(UM_set_int_param_by_name(ctx, "algorithm", r.algorithm), 0);
  ASSERT_EQ(UM_set_int_param_by_name(ctx, "presolve", r.presolve), 0);
  EXPECT_EQ(UM_solve(ctx), 0) << ctx.out.text;
  const check::Answer ans = check::readAnswer(ctx, k.n, k.m());
  EXPECT_TRUE(check::answerIsOptimal(problemOf(k), ans, k.fstar, 1e-6));
}

const Form S = Form::Structure;
const Form C = Form::Callbacks;

std::vector<Setting> algorithmsWithPresolve(Form form, std::vector<int> algorithms) {
  std::vector<Setting> runs;
  for (int a : algorithms) runs.push_back({form, a, 1});
  return runs;
}

// min x^2 with x >= b given as a linear row and no start point.
Case squareAboveRow(const std::string& name, double b, double fstar) {
  return {name, 1, {-kInf}, {kInf}, {b}, {kInf}, {0.0}, {{0, 0, 0, 1.0}}, {{0, 0, 1.0}}, {}, fstar,
          algorithmsWithPresolve(S, {1, 3, 4})};
}

std::vector<Case> cases() {
  std::vector<Case> all;
  // The second start point, chosen inside the bounds presolve tightened, was
  // evaluated for values only: the solvers began with the derivatives of the
  // first point.
  all.push_back(squareAboveRow("stale derivatives, x >= 1", 1.0, 1.0));
  all.push_back(squareAboveRow("stale derivatives, x >= -1", -1.0, 0.0));
  all.push_back(squareAboveRow("stale derivatives, x >= 2", 2.0, 4.0));
  // The same stale gradient gave the multiplier of the equality row.
  all.push_back({"stale gradient in the multipliers",
                 1,
                 {-4.0},
                 {kInf},
                 {-4.0},
                 {-4.0},
                 {2.0},
                 {{0, 0, 0, 1.0}},
                 {{0, 0, 2.0}},
                 {},
                 0.0,
                 algorithmsWithPresolve(S, {1, 2, 5})});
  // A variable fixed by a singleton row and its own bound: the reduced cost
  // goes to the row only when the row supplied the bound that binds.
  all.push_back({"fixed by a row and an upper bound", 1, {-kInf}, {0.0}, {0.0}, {kInf}, {-1.0}, {}, {{0, 0, 1.0}}, {},
                 0.0, algorithmsWithPresolve(S, {1, 3})});
  all.push_back({"fixed by a row and an upper bound, maximised", 1, {-kInf}, {0.0}, {0.0}, {kInf}, {1.0}, {},
                 {{0, 0, 1.0}}, {}, 0.0, algorithmsWithPresolve(S, {1, 3}), true});
  all.push_back({"fixed by a row with a negative coefficient", 1, {0.0}, {2.0}, {0.0}, {kInf}, {1.0}, {},
                 {{0, 0, -3.0}}, {}, 0.0, algorithmsWithPresolve(S, {1, 3})});
  all.push_back({"fixed by two singleton rows, one ranged",
                 1,
                 {-3.0},
                 {0.0},
                 {0.0, -4.0},
                 {kInf, 0.0},
                 {-2.0},
                 {},
                 {{0, 0, -1.0}, {1, 0, -2.0}},
                 {},
                 0.0,
                 algorithmsWithPresolve(S, {1, 3})});
  // A free variable in no term.
  all.push_back({"free variable in no term", 2, {-kInf, -2.0}, {kInf, kInf}, {}, {}, {0.0, 0.0}, {{0, 1, 1, 3.0}}, {},
                 {}, 0.0, algorithmsWithPresolve(C, {3})});
  // A convex row with a fixed variable and a singleton equality row.
  all.push_back({"convex row after fixings",
                 4,
                 {-kInf, -kInf, 0.0, 0.5},
                 {5.0, kInf, 2.0, 0.5},
                 {-0.125, 1.0},
                 {kInf, 1.0},
                 {-1.0, 2.0, 1.0, -0.5},
                 {},
                 {{0, 0, 1.0}, {0, 3, 1.0}, {1, 1, -1.0}},
                 {{0, 0, 0, -0.5}, {0, 1, 1, -0.5}, {0, 3, 3, -0.5}},
                 -4.25,
                 algorithmsWithPresolve(C, {3, 4})});
  // A piece of Netlib scorpion: a substitution changes a row, and a
  // doubleton elimination in the changed row then rebuilt its variable from
  // the user's row.
  all.push_back({"doubleton in a row a substitution changed",
                 8,
                 std::vector<double>(8, 0.0),
                 std::vector<double>(8, kInf),
                 {0.2, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
                 {kInf, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
                 {0.06, 0.06, 0.06, 0.06, 0.0, 0.0, 0.59, 0.59},
                 {},
                 {{0, 6, 1.0},
                  {1, 0, -0.48}, {1, 1, -0.48}, {1, 2, -0.48}, {1, 3, 0.52},
                  {2, 0, -0.105}, {2, 1, -0.105}, {2, 2, 0.895}, {2, 3, -0.105},
                  {3, 0, -0.4}, {3, 1, 0.6}, {3, 2, -0.4}, {3, 3, -0.4},
                  {4, 5, -1.0}, {4, 6, 1.0}, {4, 7, 1.0},
                  {5, 3, -1.0}, {5, 4, 1.0},
                  {6, 4, -0.99}, {6, 5, 1.0}},
                 {},
                 0.1432525253,
                 algorithmsWithPresolve(S, {1, 2})});
  // A doubleton row fixes its other variable at a bound the row moved over
  // from the singleton; the variable's own bound at the same value is the
  // one that binds (from Netlib seba).
  all.push_back({"doubleton fixing its other variable",
                 5,
                 {0.0, 0.0, 0.0, 0.0, 1.0},
                 {kInf, 70.6, kInf, kInf, kInf},
                 {0.0, -kInf},
                 {0.0, 0.0},
                 {0.0, 0.045, 1.0, 1.0, 1.0},
                 {},
                 {{0, 0, -1.0}, {0, 1, -1.0}, {0, 2, 1.0}, {1, 2, 1.0}, {1, 3, 1.0}},
                 {},
                 1.0,
                 algorithmsWithPresolve(S, {1, 3})});
  // Generated LPs, shrunk: post-solve moved multipliers of rows a
  // substitution had changed (a strengthened bound's, a forcing row's)
  // without keeping the user's residuals in step, and the doubleton
  // post-solve read them.
  all.push_back({"bound from a changed row, then a doubleton",
                 8,
                 {-kInf, 1.5, -kInf, 1.5, -2.0, 1.0, -kInf, 3.0},
                 {kInf, kInf, -3.5, 4.5, kInf, kInf, 0.5, kInf},
                 {-4.0, 6.0, 10.25, 0.0, -7.25, -6.5},
                 {-4.0, kInf, 10.25, 0.0, kInf, kInf},
                 {-15.0, -3.5, -3.75, 5.0, 4.0, -5.5, 7.0, -8.0},
                 {},
                 {{0, 5, 4.0}, {0, 7, -4.0}, {1, 4, -3.0}, {2, 2, 1.5}, {2, 4, -4.0}, {2, 5, 3.0}, {3, 0, -3.0},
                  {3, 3, -2.0}, {3, 5, 3.0}, {4, 0, -4.0}, {5, 1, -1.0}, {5, 2, 2.0}, {5, 6, 4.0}},
                 {},
                 -53.375,
                 algorithmsWithPresolve(S, {1, 2})});
  all.push_back({"forcing row a substitution changed, then a doubleton",
                 14,
                 {-0.5, -kInf, -kInf, -kInf, -kInf, -kInf, -1.0, 1.0, -2.0, -kInf, 2.0, 1.5, 2.0, -kInf},
                 {kInf, -3.0, 3.0, kInf, 4.0, kInf, kInf, kInf, 2.0, kInf, 4.5, 1.5, 2.0, kInf},
                 {10.5, 5.25, -12.0, -kInf, -6.5, -1.25, -6.5, 2.0, 5.0},
                 {10.5, kInf, -12.0, -9.0, -6.5, -1.25, kInf, kInf, 5.0},
                 {-12.0, 1.5, 0.5, -5.5, 14.0, -14.5, -5.0, -1.25, -8.5, -4.5, 14.0, -1.0, -23.0, -1.5},
                 {},
                 {{0, 1, -3.0}, {0, 6, 2.0}, {0, 7, 1.0}, {1, 0, -4.0}, {1, 7, 1.5}, {1, 12, -1.0}, {2, 1, 4.0},
                  {3, 3, 1.0}, {3, 9, 1.0}, {4, 5, 4.0}, {4, 7, 1.0}, {4, 10, -4.0}, {5, 0, 0.5}, {5, 3, 4.0},
                  {5, 11, -2.0}, {6, 1, 3.0}, {6, 4, 1.0}, {7, 3, 3.0}, {7, 5, 0.5}, {7, 8, -1.0}, {7, 12, 1.0},
                  {7, 13, -2.0}, {8, 2, 1.0}, {8, 13, 1.0}},
                 {},
                 74.875,
                 algorithmsWithPresolve(S, {1, 2})});
  return all;
}

TEST(PresolveAnswers, FaultsOnceSeen) {
  for (const Case& k : cases()) {
    SCOPED_TRACE(k.name);
    for (const Setting& r : k.runs) solveAndCheck(k, r);
  }
}

// The same models under the other settings. The multi-algorithm mode
// (algorithm 5) runs these four on child contexts; it is left to the rows
// that name it.
TEST(PresolveAnswers, EveryAlgorithmPresolveAndForm) {
  for (const Case& k : cases()) {
    SCOPED_TRACE(k.name);
    for (Form form : {S, C})
      for (int a = 1; a <= 4; ++a)
        for (int p = 0; p <= 1; ++p) solveAndCheck(k, {form, a, p});
  }
}

}  // namespace
