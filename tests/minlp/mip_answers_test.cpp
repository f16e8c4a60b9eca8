// Mixed-integer models the searches used to answer wrongly, each solved by
// the tree search, the hybrid search and the classic branch and bound on one
// and four threads: an optimum must pass the independent check of the
// model, and an unbounded model must never end as solved.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace {

constexpr double kInf = 1e30;

// w exp(u . x)
struct ExpTerm {
  int row;  // unused in the objective
  double w;
  std::vector<double> u;
};

enum class Expect {
  Optimal,     // code 0 at fstar
  Unbounded,   // -300 or -301
  NotSolved,   // unbounded, but not provably so: no claim of an optimum or of infeasibility
};

struct Case {
  const char* name = "";
  std::vector<double> xlo, xup;
  std::vector<int> types;
  std::vector<double> clo, cup;
  double objConst = 0.0;
  std::vector<double> objLin;
  std::vector<check::QuadTerm> objQuad;  // coef x_a x_b
  std::vector<ExpTerm> objExp;
  std::vector<check::Entry> rowLin;
  std::vector<check::QuadTerm> rowQuad;
  std::vector<ExpTerm> rowExp;
  bool callbacks = false;
  std::vector<std::pair<const char*, int>> options;
  Expect expect = Expect::Optimal;
  double fstar = 0.0;
};

int n(const Case& c) { return static_cast<int>(c.xlo.size()); }
int m(const Case& c) { return static_cast<int>(c.clo.size()); }

double expValue(const ExpTerm& t, const double* x) {
  double s = 0.0;
  for (size_t j = 0; j < t.u.size(); ++j) s += t.u[j] * x[j];
  return t.w * std::exp(s);
}

// One callback block for the whole model: dense Jacobian by rows, dense
// upper triangle of the Hessian by rows.
int evaluate(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void* user) {
  const Case& c = *static_cast<const Case*>(user);
  const int nv = n(c), nc = m(c);
  const double* x = rq->x;
  if (rq->type == EVALFC || rq->type == EVALFCGA) {
    double f = c.objConst;
    for (int j = 0; j < nv; ++j) f += c.objLin[j] * x[j];
    for (const auto& t : c.objQuad) f += t.coef * x[t.var1] * x[t.var2];
    for (const auto& t : c.objExp) f += expValue(t, x);
    *rs->obj = f;
    for (int i = 0; i < nc; ++i) rs->c[i] = 0.0;
    for (const auto& e : c.rowLin) rs->c[e.row] += e.val * x[e.var];
    for (const auto& t : c.rowQuad) rs->c[t.row] += t.coef * x[t.var1] * x[t.var2];
    for (const auto& t : c.rowExp) rs->c[t.row] += expValue(t, x);
  }
  if (rq->type == EVALGA || rq->type == EVALFCGA) {
    for (int j = 0; j < nv; ++j) rs->objGrad[j] = c.objLin[j];
    for (const auto& t : c.objQuad) {
      rs->objGrad[t.var1] += t.coef * x[t.var2];
      rs->objGrad[t.var2] += t.coef * x[t.var1];
    }
    for (const auto& t : c.objExp)
      for (int j = 0; j < nv; ++j) rs->objGrad[j] += t.u[j] * expValue(t, x);
    for (int k = 0; k < nv * nc; ++k) rs->jac[k] = 0.0;
    for (const auto& e : c.rowLin) rs->jac[e.row * nv + e.var] += e.val;
    for (const auto& t : c.rowQuad) {
      rs->jac[t.row * nv + t.var1] += t.coef * x[t.var2];
      rs->jac[t.row * nv + t.var2] += t.coef * x[t.var1];
    }
    for (const auto& t : c.rowExp)
      for (int j = 0; j < nv; ++j) rs->jac[t.row * nv + j] += t.u[j] * expValue(t, x);
  }
  if (rq->type == EVALH || rq->type == EVALH_NO_F || rq->type == EVALHV || rq->type == EVALHV_NO_F) {
    const bool withObj = rq->type == EVALH || rq->type == EVALHV;
    const double sigma = withObj ? *rq->sigma : 0.0;
    std::vector<double> h(static_cast<size_t>(nv * nv), 0.0);  // full matrix
    auto add = [&](int a, int b, double v) {
      h[a * nv + b] += v;
      if (a != b) h[b * nv + a] += v;
    };
    for (const auto& t : c.objQuad) add(t.var1, t.var2, sigma * t.coef * (t.var1 == t.var2 ? 2.0 : 1.0));
    for (const auto& t : c.objExp) {
      const double e = sigma * expValue(t, x);
      for (int a = 0; a < nv; ++a)
        for (int b = a; b < nv; ++b) add(a, b, e * t.u[a] * t.u[b]);
    }
    for (const auto& t : c.rowQuad) add(t.var1, t.var2, rq->lambda[t.row] * t.coef * (t.var1 == t.var2 ? 2.0 : 1.0));
    for (const auto& t : c.rowExp) {
      const double e = rq->lambda[t.row] * expValue(t, x);
      for (int a = 0; a < nv; ++a)
        for (int b = a; b < nv; ++b) add(a, b, e * t.u[a] * t.u[b]);
    }
    if (rq->type == EVALH || rq->type == EVALH_NO_F) {
      int k = 0;
      for (int a = 0; a < nv; ++a)
        for (int b = a; b < nv; ++b) rs->hess[k++] = h[a * nv + b];
    } else {
      for (int a = 0; a < nv; ++a) {
        rs->hessVec[a] = 0.0;
        for (int b = 0; b < nv; ++b) rs->hessVec[a] += h[a * nv + b] * rq->vec[b];
      }
    }
  }
  return 0;
}

bool nonlinear(const Case& c) {
  return !c.objQuad.empty() || !c.objExp.empty() || !c.rowQuad.empty() || !c.rowExp.empty();
}

void build(ModelFixture& mf, const Case& c) {
  UM_context* ctx = mf.ctx;
  ASSERT_EQ(UM_add_vars(ctx, n(c), nullptr), 0);
  ASSERT_EQ(UM_set_var_lobnds_all(ctx, c.xlo.data()), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(ctx, c.xup.data()), 0);
  ASSERT_EQ(UM_set_var_types_all(ctx, c.types.data()), 0);
  for (int i = 0; i < m(c); ++i) mf.addCon(c.clo[i], c.cup[i]);
  if (c.callbacks) {
    UMCB* cb = nullptr;
    ASSERT_EQ(UM_add_eval_callback_all(ctx, evaluate, &cb), 0);
    ASSERT_EQ(UM_set_cb_user_params(ctx, cb, const_cast<Case*>(&c)), 0);
    ASSERT_EQ(UM_set_cb_grad(ctx, cb, -1, nullptr, m(c) > 0 ? -2 : 0, nullptr, nullptr, evaluate), 0);
    if (nonlinear(c)) {
      ASSERT_EQ(UM_set_cb_hess(ctx, cb, -2, nullptr, nullptr, evaluate), 0);
    }
  } else {
    ASSERT_FALSE(nonlinear(c));
    for (int j = 0; j < n(c); ++j) {
      if (c.objLin[j] != 0.0) {
        ASSERT_EQ(UM_add_obj_linear_term(ctx, j, c.objLin[j]), 0);
      }
    }
    for (const auto& e : c.rowLin) ASSERT_EQ(UM_add_con_linear_term(ctx, e.row, e.var, e.val), 0);
  }
}

check::Problem problem(const Case& c) {
  check::Problem pb = check::fromTerms(n(c), c.xlo, c.xup, c.clo, c.cup, c.objConst, c.objLin, c.objQuad, c.rowLin,
                                       c.rowQuad);
  pb.types = c.types;
  const auto base = pb.values;
  const std::vector<ExpTerm> objExp = c.objExp, rowExp = c.rowExp;
  pb.values = [base, objExp, rowExp](const double* x, double* f, double* cv) {
    base(x, f, cv);
    for (const auto& t : objExp) *f += expValue(t, x);
    for (const auto& t : rowExp) cv[t.row] += expValue(t, x);
  };
  return pb;
}

bool infeasibleClaim(int rc) { return (rc <= -200 && rc >= -205) || rc == -413; }

std::vector<Case> cases() {
  std::vector<Case> out;
  // min -x1, x0 in {1, ..., 4}, x1 >= 0, no rows: unbounded, which node
  // solves through callbacks cannot prove.
  Case ray;
  ray.name = "unbounded relaxation through callbacks";
  ray.xlo = {1, 0};
  ray.xup = {4, kInf};
  ray.types = {1, 0};
  ray.objLin = {0, -1};
  ray.callbacks = true;
  ray.expect = Expect::NotSolved;
  out.push_back(ray);
  ray.name = "unbounded relaxation through callbacks, no presolve";
  ray.options = {{"presolve", 0}};
  out.push_back(ray);

  // min 4 x1 - x2 s.t. -4 x0 - 4 x1 <= -19, x0 in {1, 2, 3}, -1 <= x1 <= 3,
  // x2 >= 0: unbounded in x2.
  Case milpRay;
  milpRay.name = "unbounded MILP by structure";
  milpRay.xlo = {1, -1, 0};
  milpRay.xup = {3, 3, kInf};
  milpRay.types = {1, 0, 0};
  milpRay.clo = {-kInf};
  milpRay.cup = {-19};
  milpRay.objLin = {0, 4, -1};
  milpRay.rowLin = {{0, 0, -4}, {0, 1, -4}};
  milpRay.expect = Expect::Unbounded;
  out.push_back(milpRay);
  milpRay.name = "unbounded MILP through callbacks";
  milpRay.callbacks = true;
  milpRay.expect = Expect::NotSolved;
  out.push_back(milpRay);

  // Feasibility NLPs on a model given through callbacks, in the hybrid
  // search (which used to create nodes without end); f* = -2 at
  // (-1, 1, -1, -2, 1).
  Case feasNlp;
  feasNlp.name = "integer assignments cut off by feasibility NLPs";
  feasNlp.xlo = {-1, 0, -2, -2, -1};
  feasNlp.xup = {0, 3, 1, 1, 1};
  feasNlp.types = {1, 1, 1, 1, 0};
  feasNlp.clo = {3, -0.5, -3, -2};
  feasNlp.cup = {3, kInf, kInf, kInf};
  feasNlp.objLin = {4, 4, -3, 1, -3};
  feasNlp.rowLin = {{0, 1, 1},  {0, 3, -1}, {1, 0, 3},  {1, 2, -3}, {1, 4, 1},
                    {2, 1, -2}, {2, 2, -1}, {3, 1, -4}, {3, 2, -2}, {3, 3, -1}};
  feasNlp.callbacks = true;
  feasNlp.options = {{"presolve", 0}, {"mip_maxnodes", 2000}};
  feasNlp.fstar = -2.0;
  out.push_back(feasNlp);

  // 3 x0 + 2 x1 = 4, x0 binary, -1 <= x1 <= 2 integer, no objective:
  // x = (0, 2).
  Case constant;
  constant.name = "pure-integer system without objective";
  constant.xlo = {0, -1};
  constant.xup = {1, 2};
  constant.types = {2, 1};
  constant.clo = {4};
  constant.cup = {4};
  constant.objLin = {0, 0};
  constant.rowLin = {{0, 0, 3}, {0, 1, 2}};
  constant.fstar = 0.0;
  out.push_back(constant);

  // Three integers and z: sum w_j exp(a_j y_j) + 0.8 z + 0.19 z^2 s.t.
  // (y0 - 1.9)^2 + (z + 0.3)^2 + 0.25 y1^2 <= 2.7 and
  // -2 y0 + 2 y1 - y2 - 2 z >= 0.5. f* at y = (1, 0, 0) on the quadratic
  // row (enumerated, each assignment's z in closed form).
  Case convex;
  convex.name = "convex MINLP with exp terms and a quadratic row";
  convex.xlo = {0, 0, 0, -5};
  convex.xup = {1, 2, 4, 5};
  convex.types = {1, 1, 1, 0};
  convex.clo = {-kInf, 0.5};
  convex.cup = {2.7 - 1.9 * 1.9 - 0.3 * 0.3, kInf};
  convex.objLin = {0, 0, 0, 0.8};
  convex.objQuad = {{0, 3, 3, 0.19}};
  convex.objExp = {{0, 0.56, {0.97, 0, 0, 0}}, {0, 1.5, {0, 0.65, 0, 0}}, {0, 0.47, {0, 0, -0.94, 0}}};
  convex.rowLin = {{0, 0, -3.8}, {0, 3, 0.6}, {1, 0, -2}, {1, 1, 2}, {1, 2, -1}, {1, 3, -2}};
  convex.rowQuad = {{0, 0, 0, 1.0}, {0, 3, 3, 1.0}, {0, 1, 1, 0.25}};
  convex.callbacks = true;
  convex.fstar = 2.6403548192164132;
  out.push_back(convex);

  // x4 >= -2.5 without upper bound: the first master's linearization of the
  // objective falls without end along x4, though the model is bounded.
  // min -3 x1 - 3 x2 + 0.5 x3 - 2 x4 + 1.5 (x4 + x2 - 0.5)^2 + 2 (x2/2 + 1)^2
  // s.t. x1 + 2 x2 + exp(0.5 x2 + 0.5) <= 0.14872127070012819; f* = 55/12
  // at (-2, -2, 0, -3.5, 7/6).
  Case openMaster;
  openMaster.name = "convex MINLP whose first master is unbounded";
  openMaster.xlo = {-2, -3, 0, -3.5, -2.5};
  openMaster.xup = {-1, 0, 1, 1, kInf};
  openMaster.types = {1, 1, 2, 0, 0};
  openMaster.clo = {-kInf};
  openMaster.cup = {0.14872127070012819};
  openMaster.objConst = 2.375;
  openMaster.objLin = {0, -3, -2.5, 0.5, -3.5};
  openMaster.objQuad = {{0, 4, 4, 1.5}, {0, 2, 2, 2.0}, {0, 2, 4, 3.0}};
  openMaster.rowLin = {{0, 1, 1}, {0, 2, 2}};
  openMaster.rowExp = {{0, std::exp(0.5), {0, 0, 0.5, 0, 0}}};
  openMaster.callbacks = true;
  openMaster.fstar = 55.0 / 12.0;
  out.push_back(openMaster);
  return out;
}

TEST(MipAnswers, EveryMethodAnswersRightOrClaimsNothing) {
  for (const Case& c : cases()) {
    for (const int method : {1, 2, 4}) {
      for (const int threads : {1, 4}) {
        SCOPED_TRACE(std::string(c.name) + ", mip_method " + std::to_string(method) + ", " +
                     std::to_string(threads) + " threads");
        ModelFixture mf;
        build(mf, c);
        ASSERT_EQ(UM_set_int_param_by_name(mf, "mip_method", method), 0);
        ASSERT_EQ(UM_set_int_param_by_name(mf, "mip_numthreads", threads), 0);
        for (const auto& [name, value] : c.options) ASSERT_EQ(UM_set_int_param_by_name(mf, name, value), 0);
        const int rc = UM_solve(mf);
        switch (c.expect) {
          case Expect::Optimal:
            EXPECT_EQ(rc, 0);
            EXPECT_TRUE(check::answerIsOptimal(problem(c), check::readAnswer(mf, n(c), m(c), false), c.fstar, 1e-6));
            break;
          case Expect::Unbounded:
            EXPECT_TRUE(rc == -300 || rc == -301) << rc;
            break;
          case Expect::NotSolved:
            // Neither solved (0, or "all nodes explored" with a point) nor
            // infeasible.
            EXPECT_TRUE(rc != 0 && rc != -403) << rc;
            EXPECT_FALSE(infeasibleClaim(rc)) << rc;
            break;
        }
      }
    }
  }
}

}  // namespace
