// Answers of the older interface, judged by the independent check: convex
// QPs loaded in one call (continuous and mixed-integer), solved under the
// grid of algorithms and presolve settings, re-solved after new variable
// bounds, and the derivative values handed back in the caller's order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/solution_check.h"
#include "ulmora.h"

namespace {

constexpr double kBig = 1e20;
// The stop tests at the default tolerances (1e-6) leave the objective within
// a few multiplier-times-distance products of the optimum: an interior point
// stops about 1e-6 inside its active bounds.
constexpr double kObjRtol = 1e-5;

// A model of linear and quadratic terms as the caller of the older loader
// writes it, evaluated by one routine from this data. The Jacobian pattern
// is the order of `rows` (which holds an entry, maybe 0, for every variable
// of a row's quadratic terms), the Hessian pattern the order of `objQuad`
// and then of `rowQuad` (each term with var1 <= var2); neither is sorted.
struct OlderQp {
  std::string name;
  int n = 0;
  std::vector<double> xlo, xup;
  std::vector<int> types;  // empty: continuous
  double objConst = 0.0;
  std::vector<double> objLin;
  std::vector<check::QuadTerm> objQuad;
  std::vector<check::Entry> rows;
  std::vector<check::QuadTerm> rowQuad;  // terms of rows of type 2
  std::vector<double> clo, cup;
  bool maximise = false;
  int objType = 2;  // the objective's own type: 1 linear, 2 quadratic
  double fstar = 0.0;

  int m() const { return static_cast<int>(clo.size()); }
  // The Hessian value of term t: the coefficient, doubled on the diagonal.
  double hessValue(const check::QuadTerm& t) const { return t.var1 == t.var2 ? 2.0 * t.coef : t.coef; }
  check::Problem problem() const {
    check::Problem pb = check::fromTerms(n, xlo, xup, clo, cup, objConst, objLin, objQuad, rows, rowQuad, maximise);
    pb.types = types;
    return pb;
  }
};

// What every routine of one solve receives as its data pointer: the model,
// and what the new-point routine saw.
struct UserData {
  const OlderQp* q = nullptr;
  int points = 0;
  int wrongJacobians = 0;  // new-point Jacobian values unlike the loaded order's
};

// The Hessian pattern: the objective's terms in their order, then the
// pairs that only rows bring.
std::vector<check::QuadTerm> hessianPattern(const OlderQp& q) {
  std::vector<check::QuadTerm> pattern = q.objQuad;
  for (const check::QuadTerm& t : q.rowQuad) {
    bool known = false;
    for (const check::QuadTerm& p : pattern) known = known || (p.var1 == t.var1 && p.var2 == t.var2);
    if (!known) pattern.push_back({0, t.var1, t.var2, 0.0});
  }
  return pattern;
}

// The Hessian of sigma f + sum lambda_i c_i at each entry of the pattern.
std::vector<double> hessianValues(const OlderQp& q, double sigma, const double* lambda) {
  const std::vector<check::QuadTerm> pattern = hessianPattern(q);
  std::vector<double> h(pattern.size(), 0.0);
  for (size_t k = 0; k < pattern.size(); ++k) {
    for (const check::QuadTerm& t : q.objQuad)
      if (t.var1 == pattern[k].var1 && t.var2 == pattern[k].var2) h[k] += sigma * q.hessValue(t);
    for (const check::QuadTerm& t : q.rowQuad)
      if (t.var1 == pattern[k].var1 && t.var2 == pattern[k].var2) h[k] += lambda[t.row] * q.hessValue(t);
  }
  return h;
}

int qpRoutine(const int request, const int n, const int m, const int, const int, const double* x, const double* lambda,
              double* obj, double* c, double* objGrad, double* jac, double* hess, double* hessVector, void* user) {
  const OlderQp& q = *static_cast<UserData*>(user)->q;
  if (request == EVALFC || request == EVALFCGA) {
    double f = q.objConst;
    for (int j = 0; j < n; ++j) f += q.objLin[j] * x[j];
    for (const check::QuadTerm& t : q.objQuad) f += t.coef * x[t.var1] * x[t.var2];
    *obj = f;
    for (int i = 0; i < m; ++i) c[i] = 0.0;
    for (const check::Entry& e : q.rows) c[e.row] += e.val * x[e.var];
    for (const check::QuadTerm& t : q.rowQuad) c[t.row] += t.coef * x[t.var1] * x[t.var2];
  }
  if (request == EVALGA || request == EVALFCGA) {
    for (int j = 0; j < n; ++j) objGrad[j] = q.objLin[j];
    for (const check::QuadTerm& t : q.objQuad) {
      objGrad[t.var1] += t.coef * x[t.var2];
      objGrad[t.var2] += t.coef * x[t.var1];
    }
    // Every variable of a row's quadratic term has its entry in `rows`.
    for (size_t k = 0; k < q.rows.size(); ++k) {
      const check::Entry& e = q.rows[k];
      jac[k] = e.val;
      for (const check::QuadTerm& t : q.rowQuad) {
        if (t.row != e.row) continue;
        if (t.var1 == e.var) jac[k] += t.coef * x[t.var2];
        if (t.var2 == e.var) jac[k] += t.coef * x[t.var1];
      }
    }
  }
  const double sigma = request == EVALH || request == EVALHV ? 1.0 : 0.0;
  if (request == EVALH || request == EVALH_NO_F) {
    const std::vector<double> h = hessianValues(q, sigma, lambda);
    std::copy(h.begin(), h.end(), hess);
  }
  if (request == EVALHV || request == EVALHV_NO_F) {
    const std::vector<check::QuadTerm> pattern = hessianPattern(q);
    const std::vector<double> h = hessianValues(q, sigma, lambda);
    std::vector<double> v(hessVector, hessVector + n), hv(static_cast<size_t>(n), 0.0);
    for (size_t k = 0; k < pattern.size(); ++k) {
      hv[pattern[k].var1] += h[k] * v[pattern[k].var2];
      if (pattern[k].var1 != pattern[k].var2) hv[pattern[k].var2] += h[k] * v[pattern[k].var1];
    }
    std::copy(hv.begin(), hv.end(), hessVector);
  }
  return 0;
}

// The model of the report: min (x0-1)^2 + (x1-2)^2 s.t. 2 x0 + x1 <= 2,
// optimum 0.8 at (0.2, 1.6); with rows = false the unconstrained optimum 0
// at (1, 2); with x1 integer the optimum 1 at (0, 2).
OlderQp shiftedDistance(bool rows, bool integer) {
  OlderQp q;
  q.name = std::string(rows ? "one row" : "no rows") + (integer ? ", x1 integer" : "");
  q.n = 2;
  q.xlo = {-kBig, -kBig};
  q.xup = {kBig, kBig};
  if (integer) q.types = {0, 1};
  q.objConst = 5.0;
  q.objLin = {-2.0, -4.0};
  q.objQuad = {{0, 1, 1, 1.0}, {0, 0, 0, 1.0}};
  if (rows) {
    q.rows = {{0, 1, 1.0}, {0, 0, 2.0}};
    q.clo = {-kBig};
    q.cup = {2.0};
  }
  q.fstar = rows ? (integer ? 1.0 : 0.8) : 0.0;
  return q;
}

// A linear objective and one quadratic row (type 2): min x0 + x1 s.t.
// x0^2 + x1^2 <= 2, optimum -2 at (-1, -1).
OlderQp diskRow() {
  OlderQp q;
  q.name = "quadratic row";
  q.n = 2;
  q.xlo = {-kBig, -kBig};
  q.xup = {kBig, kBig};
  q.objType = 1;
  q.objLin = {1.0, 1.0};
  q.rows = {{0, 1, 0.0}, {0, 0, 0.0}};
  q.rowQuad = {{0, 0, 0, 1.0}, {0, 1, 1, 1.0}};
  q.clo = {-kBig};
  q.cup = {2.0};
  q.fstar = -2.0;
  return q;
}

// A quadratic row with a column that occurs only there and linearly:
// min -x0 s.t. x0^2 + x1 <= 1, x1 >= 0, optimum -1 at (1, 0); with x1
// integer the same.
OlderQp parabolaRow(bool integer) {
  OlderQp q;
  q.name = std::string("quadratic row with a singleton column") + (integer ? ", x1 integer" : "");
  q.n = 2;
  q.xlo = {-kBig, 0.0};
  q.xup = {kBig, kBig};
  if (integer) q.types = {0, 1};
  q.objType = 1;
  q.objLin = {-1.0, 0.0};
  q.rows = {{0, 1, 1.0}, {0, 0, 0.0}};
  q.rowQuad = {{0, 0, 0, 1.0}};
  q.clo = {-kBig};
  q.cup = {1.0};
  q.fstar = -1.0;
  return q;
}

// The report's model as a maximisation of its negative: optimum -0.8.
OlderQp maximised() {
  OlderQp q = shiftedDistance(true, false);
  q.name = "one row, maximised";
  q.maximise = true;
  q.objConst = -q.objConst;
  for (double& v : q.objLin) v = -v;
  for (check::QuadTerm& t : q.objQuad) t.coef = -t.coef;
  q.fstar = -0.8;
  return q;
}

struct Older {
  UM_context* ctx = ULM_new();
  ~Older() { ULM_free(&ctx); }
  void option(const char* name, int value) { ASSERT_EQ(ULM_set_int_param_by_name(ctx, name, value), 0) << name; }
};

// Loads q with the continuous loader, or with the mixed-integer one when q
// has integer variables; the objective declared with its own type, or as
// general (0). Rows are declared with their own types.
int load(UM_context* ctx, const OlderQp& q, bool declared) {
  const int objType = declared ? q.objType : 0;
  std::vector<int> jv, jc, hr, hc;
  for (const check::Entry& e : q.rows) jv.push_back(e.var), jc.push_back(e.row);
  for (const check::QuadTerm& t : hessianPattern(q)) hr.push_back(t.var1), hc.push_back(t.var2);
  std::vector<int> cType(static_cast<size_t>(q.m()), 1);
  for (const check::QuadTerm& t : q.rowQuad) cType[static_cast<size_t>(t.row)] = 2;
  const int nnzJ = static_cast<int>(jv.size()), nnzH = static_cast<int>(hr.size());
  if (ULM_set_func_callback(ctx, qpRoutine) != 0 || ULM_set_grad_callback(ctx, qpRoutine) != 0 ||
      ULM_set_hess_callback(ctx, qpRoutine) != 0)
    return -1;
  if (q.types.empty())
    return ULM_init_problem(ctx, q.n, q.maximise ? 1 : 0, objType, q.xlo.data(), q.xup.data(), q.m(), cType.data(),
                            q.clo.data(), q.cup.data(), nnzJ, jv.data(), jc.data(), nnzH, hr.data(), hc.data(), nullptr,
                            nullptr);
  // Function type 1: convex.
  const std::vector<int> convex(static_cast<size_t>(q.m()), 1);
  return ULM_mip_init_problem(ctx, q.n, q.maximise ? 1 : 0, objType, 1, q.types.data(), q.xlo.data(), q.xup.data(),
                              q.m(), cType.data(), convex.data(), q.clo.data(), q.cup.data(), nnzJ, jv.data(),
                              jc.data(), nnzH, hr.data(), hc.data(), nullptr, nullptr);
}

int solve(UM_context* ctx, const OlderQp& q, UserData* seen = nullptr) {
  std::vector<double> x(static_cast<size_t>(q.n)), lambda(static_cast<size_t>(q.n + q.m()));
  double obj = 0.0;
  UserData own;
  UserData* user = seen != nullptr ? seen : &own;
  user->q = &q;
  if (!q.types.empty()) {
    return ULM_mip_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, user);
  }
  return ULM_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, user);
}

// The answer through the older getters; a mixed-integer answer carries no
// multipliers to judge.
check::Answer answer(UM_context* ctx, const OlderQp& q) {
  check::Answer a;
  a.x.assign(static_cast<size_t>(q.n), 0.0);
  std::vector<double> lambda(static_cast<size_t>(q.n + q.m()), 0.0);
  int status = 0;
  EXPECT_EQ(ULM_get_solution(ctx, &status, &a.obj, a.x.data(), lambda.data()), 0);
  if (q.types.empty()) a.lambda = lambda;
  if (q.m() > 0) {
    a.c.assign(static_cast<size_t>(q.m()), 0.0);
    EXPECT_EQ(ULM_get_constraint_values(ctx, a.c.data()), 0);
  }
  return a;
}

struct Setting {
  bool declared;  // the objective's own type, else general
  int presolve;
  int method;  // algorithm (continuous) or mip_method (mixed-integer)
  std::string name() const {
    return std::string(declared ? "objType declared" : "objType general") + ", presolve " + std::to_string(presolve) +
           ", method " + std::to_string(method);
  }
};

std::vector<Setting> grid(bool mip) {
  std::vector<Setting> all;
  const std::vector<int> methods = mip ? std::vector<int>{1, 2, 4} : std::vector<int>{1, 2, 3, 4};
  for (const bool declared : {false, true})
    for (const int presolve : {0, 1})
      for (const int method : methods) all.push_back({declared, presolve, method});
  return all;
}

void apply(Older& o, const OlderQp& q, const Setting& s) {
  o.option("outlev", 0);
  o.option("presolve", s.presolve);
  o.option(q.types.empty() ? "algorithm" : "mip_method", s.method);
}

// Quadratic parts declared as such (objective type 2, rows of type 2) are
// computed by the caller's routine, so presolve and the quasi-Newton
// Hessians must not take their variables for linear ones.
TEST(OlderRoadAnswers, DeclaredQuadraticPartsSolveToTheirOptimum) {
  const OlderQp models[] = {shiftedDistance(true, false), shiftedDistance(false, false), maximised(),      diskRow(),
                            parabolaRow(false),           shiftedDistance(true, true),   parabolaRow(true)};
  for (const OlderQp& q : models) {
    const bool mip = !q.types.empty();
    for (const Setting& s : grid(mip)) {
      // Exact, dense quasi-Newton and limited-memory Hessians.
      for (const int hessopt : mip ? std::vector<int>{1} : std::vector<int>{1, 2, 6}) {
        SCOPED_TRACE(q.name + ", " + s.name() + ", hessopt " + std::to_string(hessopt));
        Older o;
        apply(o, q, s);
        o.option("hessopt", hessopt);
        ASSERT_EQ(load(o.ctx, q, s.declared), 0);
        EXPECT_EQ(solve(o.ctx, q), 0);
        EXPECT_TRUE(check::answerIsOptimal(q.problem(), answer(o.ctx, q), q.fstar, kObjRtol));
      }
    }
  }
}

// The new lower bound x0 >= 1 cuts the first optimum off: the changed model
// has its optimum 4 at (1, 0), with and without integer x1.
TEST(OlderRoadAnswers, ResolveAfterNewBoundsSolvesTheChangedModel) {
  for (const bool integer : {false, true}) {
    for (const bool restart : {true, false}) {
      for (const Setting& s : grid(integer)) {
        OlderQp q = shiftedDistance(true, integer);
        SCOPED_TRACE(q.name + (restart ? ", restart, " : ", no restart, ") + s.name());
        Older o;
        apply(o, q, s);
        ASSERT_EQ(load(o.ctx, q, s.declared), 0);
        ASSERT_EQ(solve(o.ctx, q), 0);
        ASSERT_TRUE(check::answerIsOptimal(q.problem(), answer(o.ctx, q), q.fstar, kObjRtol));

        q.xlo[0] = 1.0;
        q.fstar = 4.0;
        ASSERT_EQ(ULM_chgvarbnds(o.ctx, q.xlo.data(), q.xup.data()), 0);
        if (restart) {
          ASSERT_EQ(ULM_restart(o.ctx, nullptr, nullptr), 0);
        }
        EXPECT_EQ(solve(o.ctx, q), 0);
        EXPECT_TRUE(check::answerIsOptimal(q.problem(), answer(o.ctx, q), q.fstar, kObjRtol));
      }
    }
  }
}

// Two rows and a Hessian of three entries, each pattern in an order unlike
// the solver's: min (x0-1)^2 + 2 (x1-2)^2 + x0 x1 s.t. x0 + 2 x1 >= 1
// (inactive), 3 x0 - x1 <= -3 (active, multiplier 7/44); optimum 95/88 at
// (-13/44, 93/44).
OlderQp twoRows() {
  OlderQp q;
  q.name = "two rows";
  q.n = 2;
  q.xlo = {-kBig, -kBig};
  q.xup = {kBig, kBig};
  q.objConst = 9.0;
  q.objLin = {-2.0, -8.0};
  q.objQuad = {{0, 1, 1, 2.0}, {0, 0, 1, 1.0}, {0, 0, 0, 1.0}};
  q.rows = {{1, 1, -1.0}, {0, 0, 1.0}, {1, 0, 3.0}, {0, 1, 2.0}};
  q.clo = {1.0, -kBig};
  q.cup = {kBig, -3.0};
  q.fstar = 95.0 / 88.0;
  return q;
}

int pointRoutine(UM_context*, const int, const int, const int nnzJ, const double*, const double*, const double,
                 const double*, const double*, const double* jac, void* user) {
  auto* seen = static_cast<UserData*>(user);
  ++seen->points;
  for (int k = 0; k < nnzJ; ++k)
    if (jac[k] != seen->q->rows[static_cast<size_t>(k)].val) ++seen->wrongJacobians;
  return 0;
}

// The getters and the new-point routine hand the derivative values back in
// the order of the patterns the caller loaded.
TEST(OlderRoadAnswers, DerivativeValuesFollowTheLoadedPatterns) {
  const OlderQp q = twoRows();
  for (const int presolve : {0, 1}) {
    for (const int algorithm : {1, 3}) {
      SCOPED_TRACE("presolve " + std::to_string(presolve) + ", algorithm " + std::to_string(algorithm));
      Older o;
      o.option("outlev", 0);
      o.option("presolve", presolve);
      o.option("algorithm", algorithm);
      ASSERT_EQ(load(o.ctx, q, true), 0);
      ASSERT_EQ(ULM_set_newpt_callback(o.ctx, pointRoutine), 0);
      UserData seen;
      ASSERT_EQ(solve(o.ctx, q, &seen), 0);
      EXPECT_TRUE(check::answerIsOptimal(q.problem(), answer(o.ctx, q), q.fstar, kObjRtol));
      EXPECT_GT(seen.points, 0);
      EXPECT_EQ(seen.wrongJacobians, 0);

      std::vector<double> jac(q.rows.size(), 0.0), hess(q.objQuad.size(), 0.0);
      ASSERT_EQ(ULM_get_jacobian_values(o.ctx, jac.data()), 0);
      for (size_t k = 0; k < q.rows.size(); ++k) EXPECT_EQ(jac[k], q.rows[k].val) << "Jacobian entry " << k;
      ASSERT_EQ(ULM_get_hessian_values(o.ctx, hess.data()), 0);
      for (size_t k = 0; k < q.objQuad.size(); ++k)
        EXPECT_EQ(hess[k], q.hessValue(q.objQuad[k])) << "Hessian entry " << k;
    }
  }
}

}  // namespace
