// Complementarity constraints through UM_solve: small MPECs with known
// optima reach them at complementary stationary points, and bad pairs are
// refused clearly without spoiling the model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "model/older_loader.h"
#include "models/mpec_models.h"
#include "support/capture.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace {

using models::Model;
using models::MpecModel;

constexpr double kTol = 1e-8;
constexpr double kMargin = 100.0;

struct Options {
  const char* name;
  int presolve;
  int hessopt;  // 0: the library's choice
  int algorithm;
};

struct Solution {
  int rc = 1;
  double obj = 0.0;
  std::vector<double> x, lambda;
};

int addPairs(UM_context* ctx, const std::vector<std::pair<int, int>>& pairs) {
  std::vector<int> types(pairs.size(), UM_CCTYPE_VAR), a, b;
  for (const auto& [i, j] : pairs) {
    a.push_back(i);
    b.push_back(j);
  }
  return UM_set_compcons(ctx, static_cast<int>(a.size()), types.data(), a.data(), b.data());
}

int setOptions(UM_context* ctx, const Options& o) {
  int rc = UM_set_int_param_by_name(ctx, "outlev", 0);
  rc |= UM_set_int_param_by_name(ctx, "algorithm", o.algorithm);
  rc |= UM_set_int_param_by_name(ctx, "presolve", o.presolve);
  if (o.hessopt != 0) rc |= UM_set_int_param_by_name(ctx, "hessopt", o.hessopt);
  rc |= UM_set_double_param_by_name(ctx, "opttol", kTol);
  rc |= UM_set_double_param_by_name(ctx, "feastol", kTol);
  return rc;
}

Solution solveMpec(const MpecModel& mp, const Options& o) {
  Solution s;
  UM_context* ctx = nullptr;
  EXPECT_EQ(UM_new(&ctx), 0);
  models::CallbackData data;
  EXPECT_EQ(models::buildModel(ctx, mp.md, false, &data), 0);
  EXPECT_EQ(addPairs(ctx, mp.pairs), 0);
  EXPECT_EQ(setOptions(ctx, o), 0);
  s.rc = UM_solve(ctx);
  s.x.assign(mp.md.n, 0.0);
  s.lambda.assign(mp.md.n + mp.md.m(), 0.0);
  int status = 0;
  EXPECT_EQ(UM_get_solution(ctx, &status, &s.obj, s.x.data(), s.lambda.data()), 0);
  UM_free(&ctx);
  return s;
}

// Feasibility and the sign and complementarity of multiplier g of an item
// with value v and bounds [lo, up] (lower bound <= 0, upper bound >= 0).
void checkItem(const char* kind, int i, double v, double lo, double up, double g, double feasTol, double dualTol) {
  const bool hasLo = lo > -models::kInf, hasUp = up < models::kInf;
  if (hasLo) {
    EXPECT_GE(v, lo - feasTol * std::max(1.0, std::fabs(lo))) << kind << " " << i;
  }
  if (hasUp) {
    EXPECT_LE(v, up + feasTol * std::max(1.0, std::fabs(up))) << kind << " " << i;
  }
  if (hasLo && hasUp && lo == up) return;
  if (g < 0.0) {
    EXPECT_LE(hasLo ? -g * std::fabs(v - lo) : -g, dualTol) << kind << " " << i << " lower side";
  }
  if (g > 0.0) {
    EXPECT_LE(hasUp ? g * std::fabs(up - v) : g, dualTol) << kind << " " << i << " upper side";
  }
}

void checkSolution(const MpecModel& mp, const Solution& s) {
  const Model& md = mp.md;
  const int n = md.n, m = md.m();
  EXPECT_EQ(s.rc, 0);
  // The independent check knows no complementarity pairs: the point, its
  // objective and the optimum there; the pairs and the multipliers below.
  EXPECT_TRUE(check::answerIsOptimal(check::fromModel(md), {s.obj, s.x, {}, {}}, md.fstar, 1e-6));
  EXPECT_LE(std::fabs(s.obj - md.fstar), 1e-6 * std::max(1.0, std::fabs(md.fstar))) << "objective " << s.obj;
  for (const auto& [a, b] : mp.pairs) {
    EXPECT_LE(std::min(s.x[a], s.x[b]), 1e-6) << "pair " << a << ", " << b;
    EXPECT_LE(std::fabs(s.x[a] * s.x[b]), 1e-6) << "pair " << a << ", " << b;
  }
  double f;
  std::vector<double> c, g, J;
  models::evalModel(md, s.x.data(), &f, c);
  models::evalModelGradient(md, s.x.data(), g, J);
  EXPECT_LE(std::fabs(f - s.obj), 1e-8 * std::max(1.0, std::fabs(f)));
  double scale = 1.0;
  for (double v : g) scale = std::max(scale, std::fabs(v));
  const double dualTol = 1e-6 * scale, feasTol = kMargin * kTol;
  // Stationarity of the user's problem, grad f + J^T lambda_c + lambda_x =
  // 0, except at a pair member at 0, whose residual is the pair's
  // multiplier (free in sign); at a pair with both members at 0 both are.
  std::vector<char> pairMultiplier(static_cast<size_t>(n), 0);
  for (const auto& [a, b] : mp.pairs) {
    const int zero = s.x[a] <= s.x[b] ? a : b;
    pairMultiplier[static_cast<size_t>(zero)] = 1;
    if (std::max(s.x[a], s.x[b]) <= 1e-6) pairMultiplier[static_cast<size_t>(a + b - zero)] = 1;
  }
  for (int j = 0; j < n; ++j) {
    if (pairMultiplier[static_cast<size_t>(j)]) continue;
    double r = g[j] + s.lambda[m + j];
    for (int i = 0; i < m; ++i) r += J[static_cast<size_t>(i) * n + j] * s.lambda[i];
    EXPECT_LE(std::fabs(r), dualTol) << "stationarity, variable " << j;
  }
  for (int i = 0; i < m; ++i) checkItem("constraint", i, c[i], md.clo[i], md.cup[i], s.lambda[i], feasTol, dualTol);
  // The multiplier of a pair member at 0 may carry the pair's part.
  for (int j = 0; j < n; ++j) {
    const double g = pairMultiplier[static_cast<size_t>(j)] ? 0.0 : s.lambda[m + j];
    checkItem("variable", j, s.x[j], md.xlo[j], md.xup[j], g, feasTol, dualTol);
  }
}

TEST(MpecSolve, ReachesTheKnownOptimaAtComplementaryKktPoints) {
  const std::vector<MpecModel> table = models::mpecTable();
  const Options variants[] = {{"default", 1, 0, 1},    {"presolve off", 0, 0, 1}, {"bfgs", 1, 2, 1},
                              {"lbfgs", 1, 6, 1},      {"cg", 1, 0, 2},           {"cg lbfgs", 1, 6, 2}};
  for (const Options& o : variants) {
    for (const MpecModel& mp : table) {
      // dempe's stationary point is reached from its start with exact
      // second derivatives; quasi-Newton paths head for its infimum.
      if (mp.md.name == "dempe" && (o.hessopt != 0 || o.algorithm != 1)) continue;
      SCOPED_TRACE(mp.md.name + " / " + o.name + " (" + mp.md.source + ")");
      checkSolution(mp, solveMpec(mp, o));
    }
  }
}

// min (x-1)^2 + (y-2)^2 over x, y >= 0 with q x y <= 0 (q > 0) or q x y >= 0
// (q < 0): presolve turns the constraint into the pair (x, y); the answer
// x = 0, y = 2, f = 1 must not depend on it, and the multiplier rebuilt for
// the constraint must make the user's problem stationary.
TEST(MpecSolve, ImpliedComplementarityGivesTheSameSolutionAsWithoutPresolve) {
  for (const double q : {1.0, 2.0, -1.0}) {
    SCOPED_TRACE("q = " + std::to_string(q));
    Model md("bilinear", "by hand", 1.0, 2);
    md.xlo = {0.0, 0.0};
    md.objConst = 5.0;
    md.objQuad = {{0, 0, 0, 1.0}, {0, 1, 1, 1.0}};
    md.objLin = {{0, 0, -2.0}, {0, 1, -4.0}};
    if (q > 0)
      md.addCon(-models::kInf, 0.0);
    else
      md.addCon(0.0, models::kInf);
    md.conQuad = {{0, 0, 1, q}};
    md.x0 = {0.5, 1.0};
    const MpecModel mp{md, {}};
    Solution with, without;
    for (const int presolve : {1, 0}) {
      UM_context* ctx = nullptr;
      ASSERT_EQ(UM_new(&ctx), 0);
      PrintCapture out;
      out.attach(ctx);
      models::CallbackData data;
      ASSERT_EQ(models::buildModel(ctx, md, false, &data), 0);
      ASSERT_EQ(setOptions(ctx, {"", presolve, 0, 1}), 0);
      ASSERT_EQ(UM_set_int_param_by_name(ctx, "outlev", 1), 0);
      Solution& s = presolve ? with : without;
      s.rc = UM_solve(ctx);
      s.x.assign(2, 0.0);
      s.lambda.assign(3, 0.0);
      int status = 0;
      EXPECT_EQ(UM_get_solution(ctx, &status, &s.obj, s.x.data(), s.lambda.data()), 0);
      UM_free(&ctx);
      const bool said = out.text.find("Ulmora presolve detected 1 implied complementarity constraint.\n") !=
                        std::string::npos;
      EXPECT_EQ(said, presolve == 1) << out.text;
      if (presolve) {
        EXPECT_NE(out.text.find("Ulmora presolve eliminated 0 variables and 1 constraint."), std::string::npos);
      }
      SCOPED_TRACE(presolve ? "presolve on" : "presolve off");
      checkSolution(mp, s);
    }
    EXPECT_NEAR(with.x[0], without.x[0], 1e-6);
    EXPECT_NEAR(with.x[1], without.x[1], 1e-6);
    EXPECT_NEAR(with.x[1], 2.0, 1e-6);
  }
}

// A context holding scholtes3 (0 <= x0 _|_ x1 >= 0) whose output the test reads.
struct PairModel : ::testing::Test {
  UM_context* ctx = nullptr;
  PrintCapture out;
  models::CallbackData data;
  MpecModel mp = models::mpecTable()[7];
  void SetUp() override {
    ASSERT_EQ(mp.md.name, "scholtes3");
    ASSERT_EQ(UM_new(&ctx), 0);
    out.attach(ctx);
    ASSERT_EQ(models::buildModel(ctx, mp.md, false, &data), 0);
    ASSERT_EQ(setOptions(ctx, {"default", 1, 0, 1}), 0);
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "outlev", 1), 0);  // the messages are under test
  }
  void TearDown() override { UM_free(&ctx); }
  double solvedObjective() {
    int status = 0;
    double obj = 0.0;
    std::vector<double> x(2), lambda(2);
    EXPECT_EQ(UM_get_solution(ctx, &status, &obj, x.data(), lambda.data()), 0);
    EXPECT_LE(std::min(x[0], x[1]), 1e-6);
    return obj;
  }
};

TEST_F(PairModel, BadPairsAreRefusedAndTheModelStaysUsable) {
  struct Bad {
    const char* name;
    int a, b;
    int code;
    const char* line;
  };
  const Bad cases[] = {
      {"same variable twice", 1, 1, UM_RC_BAD_CON_INDEX, "Variable 1 appears more than once."},
      {"index out of range", 0, 2, UM_RC_BAD_CON_INDEX, "indexComps2[0]=2 (must be less than 2)."},
      {"negative index", -1, 0, UM_RC_BAD_CON_INDEX, "indexComps1[0]=-1."},
  };
  const int type = UM_CCTYPE_VAR;
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name);
    out.text.clear();
    EXPECT_EQ(UM_set_compcons(ctx, 1, &type, &c.a, &c.b), c.code);
    EXPECT_NE(out.text.find("ERROR: "), std::string::npos);
    EXPECT_NE(out.text.find(c.line), std::string::npos) << out.text;
    int count = -1;
    EXPECT_EQ(UM_get_number_compcons(ctx, &count), 0);
    EXPECT_EQ(count, 0);
  }
  ASSERT_EQ(addPairs(ctx, mp.pairs), 0);
  EXPECT_EQ(UM_solve(ctx), 0);
  EXPECT_NEAR(solvedObjective(), 0.5, 1e-6);
}

TEST_F(PairModel, NegativeUpperBoundOfAPairedVariableIsInfeasibleAndCanBeMended) {
  ASSERT_EQ(UM_set_var_names_all(ctx, std::vector<const char*>{"p", "q"}.data()), 0);
  ASSERT_EQ(addPairs(ctx, mp.pairs), 0);
  ASSERT_EQ(UM_set_var_lobnd(ctx, 1, -1.0), 0);  // bounds in order: only the pair makes them infeasible
  ASSERT_EQ(UM_set_var_upbnd(ctx, 1, -0.5), 0);
  EXPECT_EQ(UM_solve(ctx), UM_RC_INFEAS_VAR_BOUNDS);
  EXPECT_NE(out.text.find("ERROR: Infeasible problem specification."), std::string::npos);
  EXPECT_NE(out.text.find("Variable q is complementary but has the negative"), std::string::npos) << out.text;
  ASSERT_EQ(UM_set_var_upbnd(ctx, 1, 10.0), 0);
  EXPECT_EQ(UM_solve(ctx), 0);
  EXPECT_NEAR(solvedObjective(), 0.5, 1e-6);
}

TEST_F(PairModel, NegativeLowerBoundsAreRaisedForTheSolverOnly) {
  ASSERT_EQ(addPairs(ctx, mp.pairs), 0);
  ASSERT_EQ(UM_set_var_lobnd(ctx, 0, -5.0), 0);
  EXPECT_EQ(UM_solve(ctx), 0);
  EXPECT_NE(out.text.find("Ulmora modified bounds for complementarity constraints."), std::string::npos);
  EXPECT_NEAR(solvedObjective(), 0.5, 1e-6);
  double lo = 0.0;
  ASSERT_EQ(UM_get_var_lobnd(ctx, 0, &lo), 0);
  EXPECT_EQ(lo, -5.0);
}

TEST(MpecSolve, PairMemberFixedByItsBoundsLeavesItsPartnerAtZero) {
  // scholtes3 with x0 fixed at 0.7: x1 = 0, f = ((0.7-1)^2 + 1) / 2 = 0.545,
  // whether presolve removes the pair or the solver keeps it.
  MpecModel mp = models::mpecTable()[7];
  mp.md.xlo[0] = mp.md.xup[0] = 0.7;
  mp.md.fstar = 0.545;
  for (const int presolve : {1, 0}) {
    SCOPED_TRACE(presolve ? "presolve on" : "presolve off");
    checkSolution(mp, solveMpec(mp, {"", presolve, 0, 1}));
  }
}

TEST_F(PairModel, ActiveSetAlgorithmsReachTheKnownOptimum) {
  ASSERT_EQ(addPairs(ctx, mp.pairs), 0);
  for (const int algorithm : {3, 4}) {
    SCOPED_TRACE(algorithm);
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "algorithm", algorithm), 0);
    Solution s;
    s.rc = UM_solve(ctx);
    s.x.assign(mp.md.n, 0.0);
    s.lambda.assign(mp.md.n + mp.md.m(), 0.0);
    int status = 0;
    EXPECT_EQ(UM_get_solution(ctx, &status, &s.obj, s.x.data(), s.lambda.data()), 0);
    checkSolution(mp, s);
  }
}

TEST_F(PairModel, BothLowerBoundsPositiveIsRefused) {
  ASSERT_EQ(addPairs(ctx, mp.pairs), 0);
  ASSERT_EQ(UM_set_var_lobnd(ctx, 0, 1.0), 0);
  ASSERT_EQ(UM_set_var_lobnd(ctx, 1, 3.0), 0);
  EXPECT_EQ(UM_solve(ctx), UM_RC_BAD_VAR_BOUNDS);
  EXPECT_NE(out.text.find("Variables x[0] and x[1] are complementary but"), std::string::npos) << out.text;
}

// min (x-3)^2 + (y+1)^2 with s = x - 1 (the row x - s = 1), s >= 0, y >= 0
// and the pair (s, y): s is a column singleton in a two-variable equality
// and stays in the problem as the pair's complementarity singleton. The
// optimum is x = 3, s = 2, y = 0, f = 1. A complementarity slack is set from
// its row once presolve has marked it: from x = 5 the solver starts its
// iterations (the first second-derivative request) at s = 4, whereas an
// ordinary variable keeps its given 0.5. The objective comes from a callback
// over x and y only, so the test sees that point; s is declared linear.
struct SlackRecorder {
  bool seen = false;
  std::vector<double> first;
};

int slackObjective(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void* user) {
  auto* rec = static_cast<SlackRecorder*>(user);
  const double x = rq->x[1], y = rq->x[2];
  const bool second = rq->type == EVALH || rq->type == EVALHV || rq->type == EVALH_NO_F || rq->type == EVALHV_NO_F;
  if (second && !rec->seen) {
    rec->seen = true;
    rec->first.assign(rq->x, rq->x + 3);
  }
  switch (rq->type) {
    case EVALFC:
    case EVALFCGA:
      if (rs->obj != nullptr) *rs->obj = (x - 3.0) * (x - 3.0) + (y + 1.0) * (y + 1.0);
      if (rq->type == EVALFC) return 0;
      [[fallthrough]];
    case EVALGA:
      rs->objGrad[0] = 2.0 * (x - 3.0);
      rs->objGrad[1] = 2.0 * (y + 1.0);
      return 0;
    case EVALH:
      rs->hess[0] = rs->hess[1] = 2.0 * *rq->sigma;
      return 0;
    case EVALH_NO_F:
      rs->hess[0] = rs->hess[1] = 0.0;
      return 0;
    case EVALHV:
      rs->hessVec[0] = 0.0;
      rs->hessVec[1] = 2.0 * *rq->sigma * rq->vec[1];
      rs->hessVec[2] = 2.0 * *rq->sigma * rq->vec[2];
      return 0;
    case EVALHV_NO_F:
      for (int j = 0; j < 3; ++j) rs->hessVec[j] = 0.0;
      return 0;
    default:
      return -1;
  }
}

TEST(MpecSolve, ComplementaritySlackSingletonStartsFromItsRowAndKeepsTheOptimum) {
  Model md("slack singleton", "by hand", 1.0, 3);  // s, x, y
  md.xlo[0] = md.xlo[2] = 0.0;
  md.objConst = 10.0;
  md.objQuad = {{0, 1, 1, 1.0}, {0, 2, 2, 1.0}};
  md.objLin = {{0, 1, -6.0}, {0, 2, 2.0}};
  md.addCon(1.0, 1.0);
  md.conLin = {{0, 1, 1.0}, {0, 0, -1.0}};
  md.x0 = {0.5, 5.0, 0.5};
  const MpecModel mp{md, {{0, 2}}};
  for (const int presolve : {1, 0}) {
    for (const int slack : {1, 0}) {
      SCOPED_TRACE(std::string(presolve ? "presolve on" : "presolve off") + (slack ? ", slack" : ", not a slack"));
      UM_context* ctx = nullptr;
      ASSERT_EQ(UM_new(&ctx), 0);
      ASSERT_EQ(UM_add_vars(ctx, 3, nullptr), 0);
      ASSERT_EQ(UM_set_var_lobnd(ctx, 0, 0.0), 0);
      ASSERT_EQ(UM_set_var_lobnd(ctx, 2, 0.0), 0);
      ASSERT_EQ(UM_set_var_primal_init_values_all(ctx, md.x0.data()), 0);
      ASSERT_EQ(UM_add_cons(ctx, 1, nullptr), 0);
      ASSERT_EQ(UM_set_con_eqbnd(ctx, 0, 1.0), 0);
      ASSERT_EQ(UM_add_con_linear_term(ctx, 0, 1, 1.0), 0);
      ASSERT_EQ(UM_add_con_linear_term(ctx, 0, 0, -1.0), 0);
      SlackRecorder rec;
      UMCB* cb = nullptr;
      ASSERT_EQ(UM_add_eval_callback(ctx, 1, 0, nullptr, slackObjective, &cb), 0);
      const int gradVars[] = {1, 2};
      ASSERT_EQ(UM_set_cb_grad(ctx, cb, 2, gradVars, 0, nullptr, nullptr, slackObjective), 0);
      ASSERT_EQ(UM_set_cb_hess(ctx, cb, 2, gradVars, gradVars, slackObjective), 0);
      ASSERT_EQ(UM_set_cb_user_params(ctx, cb, &rec), 0);
      const int sIndex = 0, linear = 1;  // a general objective leaves linearity to the caller
      ASSERT_EQ(UM_set_var_properties(ctx, 1, &sIndex, &linear), 0);
      ASSERT_EQ(addPairs(ctx, mp.pairs), 0);
      ASSERT_EQ(setOptions(ctx, {"", presolve, 0, 1}), 0);
      ASSERT_EQ(ULM_set_mpecslackvar(ctx, 0, slack), 0);
      Solution s;
      s.rc = UM_solve(ctx);
      s.x.assign(3, 0.0);
      s.lambda.assign(4, 0.0);
      int status = 0;
      EXPECT_EQ(UM_get_solution(ctx, &status, &s.obj, s.x.data(), s.lambda.data()), 0);
      UM_free(&ctx);
      ASSERT_TRUE(rec.seen);
      EXPECT_NEAR(rec.first[0], slack ? 4.0 : 0.5, 1e-9);
      EXPECT_NEAR(rec.first[1], 5.0, 1e-9);
      checkSolution(mp, s);
      EXPECT_NEAR(s.x[0], 2.0, 1e-6);
      EXPECT_NEAR(s.x[1], 3.0, 1e-6);
    }
  }
}

}  // namespace
