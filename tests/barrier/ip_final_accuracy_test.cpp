// What the interior point may call optimal, judged by the user's model:
// - a degenerate LP with thousands of complementarity pairs, each of them
//   within the tolerance, while together they held the objective far above
//   the optimum;
// - the only feasible point of a box forced by a row, where multipliers of
//   the far bound's sign passed as complementary to the near one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/solution_check.h"
#include "ulmora.h"

namespace {

struct Context {
  UM_context* ctx = nullptr;
  Context() { UM_new(&ctx); }
  ~Context() { UM_free(&ctx); }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
};

// A small generator of its own, the same on every platform.
struct Lcg {
  uint64_t s;
  double next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(s >> 11) / 9007199254740992.0;
  }
  int below(int k) { return static_cast<int>(next() * k); }
};

struct Lp {
  int n = 0;
  int m = 0;
  std::vector<double> cost, rhs;
  std::vector<check::Entry> rows;
  bool maximise = false;
  double fstar = 0.0;
};

// min c^T x s.t. A x = b, x >= 0, built from a chosen optimum: half the
// columns at positive values, the others at 0 with reduced costs >= 0.5, and
// small row multipliers y, so that f* = y^T b is of order one while the
// optimal face is wide (many more positive columns than rows).
Lp degenerateLp(int n, int m, bool maximise) {
  Lcg r{12345};
  Lp lp;
  lp.n = n;
  lp.m = m;
  lp.maximise = maximise;
  for (int j = 0; j < n; ++j)
    for (int k = 0; k < 3; ++k) lp.rows.push_back({r.below(m), j, 1.0 + r.below(4)});
  std::vector<double> x(n), z(n), y(m);
  for (int j = 0; j < n; ++j) {
    const bool positive = r.next() < 0.5;
    x[j] = positive ? 1.0 + r.below(3) : 0.0;
    z[j] = positive ? 0.0 : 0.5 + 0.5 * r.below(3);
  }
  for (int i = 0; i < m; ++i) y[i] = 1e-3 * (r.below(5) - 2);
  lp.cost = z;
  lp.rhs.assign(m, 0.0);
  for (const check::Entry& e : lp.rows) {
    lp.cost[e.var] += e.val * y[e.row];
    lp.rhs[e.row] += e.val * x[e.var];
  }
  for (int i = 0; i < m; ++i) lp.fstar += y[i] * lp.rhs[i];
  if (maximise) {
    for (double& c : lp.cost) c = -c;
    lp.fstar = -lp.fstar;
  }
  return lp;
}

void load(UM_context* ctx, const Lp& lp) {
  ASSERT_EQ(UM_add_vars(ctx, lp.n, nullptr), 0);
  for (int j = 0; j < lp.n; ++j) ASSERT_EQ(UM_set_var_lobnd(ctx, j, 0.0), 0);
  ASSERT_EQ(UM_add_cons(ctx, lp.m, nullptr), 0);
  for (int i = 0; i < lp.m; ++i) {
    ASSERT_EQ(UM_set_con_lobnd(ctx, i, lp.rhs[i]), 0);
    ASSERT_EQ(UM_set_con_upbnd(ctx, i, lp.rhs[i]), 0);
  }
  for (const check::Entry& e : lp.rows) ASSERT_EQ(UM_add_con_linear_term(ctx, e.row, e.var, e.val), 0);
  for (int j = 0; j < lp.n; ++j) ASSERT_EQ(UM_add_obj_linear_term(ctx, j, lp.cost[j]), 0);
  if (lp.maximise) {
    ASSERT_EQ(UM_set_obj_goal(ctx, 1), 0);
  }
}

TEST(InteriorPointAccuracy, SummedComplementarityBoundsTheObjective) {
  for (const bool maximise : {false, true}) {
    SCOPED_TRACE(maximise ? "maximised" : "minimised");
    const Lp lp = degenerateLp(2000, 400, maximise);
    Context c;
    ASSERT_NE(c.ctx, nullptr);
    UM_set_int_param_by_name(c.ctx, "outlev", 0);
    load(c.ctx, lp);
    ASSERT_EQ(UM_set_int_param_by_name(c.ctx, "algorithm", 1), 0);
    ASSERT_EQ(UM_solve(c.ctx), 0);
    const std::vector<double> xlo(lp.n, 0.0), xup(lp.n, check::kInf);
    const check::Problem pb =
        check::fromTerms(lp.n, xlo, xup, lp.rhs, lp.rhs, 0.0, lp.cost, {}, lp.rows, {}, lp.maximise);
    // The default opttol: the objective within it of the optimum.
    EXPECT_TRUE(check::answerIsOptimal(pb, check::readAnswer(c.ctx, lp.n, lp.m), lp.fstar, 1e-6));
  }
}

// x0 + x1 >= 2 (or = 2) over [0, 1]^2 holds at (1, 1) only; no multiplier of
// the lower bounds, which are 1 away, may be nonzero.
TEST(InteriorPointAccuracy, ForcedPointGetsMultipliersOfItsActiveBounds) {
  struct Case {
    const char* name;
    bool equality;
    double c1;
    int goal;  // 1: maximise -(x0 + c1 x1)
    double fstar;
  };
  for (const Case& k : {Case{"row at its lower bound", false, 1.0, 0, 2.0},
                        Case{"equality, mixed objective signs", true, -1.0, 0, 0.0},
                        Case{"row at its lower bound, maximised", false, 1.0, 1, -2.0}}) {
    for (const int presolve : {0, 1}) {
      SCOPED_TRACE(std::string(k.name) + (presolve ? ", presolve" : ", no presolve"));
      Context c;
      ASSERT_NE(c.ctx, nullptr);
      UM_context* ctx = c.ctx;
      UM_set_int_param_by_name(ctx, "outlev", 0);
      ASSERT_EQ(UM_add_vars(ctx, 2, nullptr), 0);
      for (int j = 0; j < 2; ++j) {
        ASSERT_EQ(UM_set_var_lobnd(ctx, j, 0.0), 0);
        ASSERT_EQ(UM_set_var_upbnd(ctx, j, 1.0), 0);
      }
      ASSERT_EQ(UM_add_cons(ctx, 1, nullptr), 0);
      ASSERT_EQ(UM_set_con_lobnd(ctx, 0, 2.0), 0);
      if (k.equality) {
        ASSERT_EQ(UM_set_con_upbnd(ctx, 0, 2.0), 0);
      }
      ASSERT_EQ(UM_add_con_linear_term(ctx, 0, 0, 1.0), 0);
      ASSERT_EQ(UM_add_con_linear_term(ctx, 0, 1, 1.0), 0);
      const double s = k.goal == 1 ? -1.0 : 1.0;
      ASSERT_EQ(UM_add_obj_linear_term(ctx, 0, s), 0);
      ASSERT_EQ(UM_add_obj_linear_term(ctx, 1, s * k.c1), 0);
      if (k.goal == 1) {
        ASSERT_EQ(UM_set_obj_goal(ctx, 1), 0);
      }
      ASSERT_EQ(UM_set_int_param_by_name(ctx, "algorithm", 1), 0);
      ASSERT_EQ(UM_set_int_param_by_name(ctx, "presolve", presolve), 0);
      ASSERT_EQ(UM_solve(ctx), 0);
      const check::Problem pb = check::fromTerms(2, {0.0, 0.0}, {1.0, 1.0}, {2.0},
                                                 {k.equality ? 2.0 : check::kInf}, 0.0, {s, s * k.c1}, {},
                                                 {{0, 0, 1.0}, {0, 1, 1.0}}, {}, k.goal == 1);
      EXPECT_TRUE(check::answerIsOptimal(pb, check::readAnswer(ctx, 2, 1), k.fstar, 1e-6));
    }
  }
}

}  // namespace
