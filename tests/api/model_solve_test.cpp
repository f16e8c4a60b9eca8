// The solve entry through the public header: the load into sorted solver
// arrays, the refusals of a whole model, retries after a refused solve and
// loads after UM_update.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "support/tolerance.h"
#include "ulmora.h"

namespace {

// Numbers of the two options these tests set through UM_set_int_param.
constexpr int kHessopt = 1008;
constexpr int kGradopt = 1007;

using Model = ModelFixture;

// Computes nothing. That is enough because the tests registering it either only load the model
// with UM_update or expect UM_solve to refuse it.
int noRoutine(UM_context*, UMCB*, const UMCBrequest*, UMCBresult*, void*) { return 0; }

// Snapshot of what a load produced: Jacobian entries with values, objective gradient entries with
// values, and the Hessian's index pairs. Two models loaded by different routes can be compared
// with one test.
struct Loaded {
  std::vector<int> cons, vars;
  std::vector<double> jac;
  std::vector<int> gradVars;
  std::vector<double> grad;
  std::vector<int> h1, h2;

  // Compares order and exact values without a tolerance, since the same terms must give the same
  // sorted arrays.
  bool operator==(const Loaded& o) const {
    return cons == o.cons && vars == o.vars && jac == o.jac && gradVars == o.gradVars && grad == o.grad &&
           h1 == o.h1 && h2 == o.h2;
  }
};

// Reads each group in two steps, the count first and then arrays of that size. Call it only after
// a successful UM_update or UM_solve, because the arrays come from the load.
Loaded loadedArrays(UM_context* ctx) {
  Loaded l;
  int64_t nnz = -1;
  EXPECT_EQ(UM_get_jacobian_nnz(ctx, &nnz), 0);
  // Filled with -1, which is no valid index, so an entry the getter skipped shows up in a
  // comparison.
  l.cons.assign(static_cast<size_t>(nnz), -1);
  l.vars.assign(static_cast<size_t>(nnz), -1);
  l.jac.assign(static_cast<size_t>(nnz), -1.0);
  // Skipped for an empty pattern, where data() may be null.
  if (nnz > 0) {
    EXPECT_EQ(UM_get_jacobian_values(ctx, l.cons.data(), l.vars.data(), l.jac.data()), 0);
  }
  int gnnz = -1;
  EXPECT_EQ(UM_get_objgrad_nnz(ctx, &gnnz), 0);
  l.gradVars.assign(static_cast<size_t>(gnnz), -1);
  l.grad.assign(static_cast<size_t>(gnnz), -1.0);
  if (gnnz > 0) {
    EXPECT_EQ(UM_get_objgrad_values(ctx, l.gradVars.data(), l.grad.data()), 0);
  }
  int64_t hnnz = -1;
  EXPECT_EQ(UM_get_hessian_nnz(ctx, &hnnz), 0);
  l.h1.assign(static_cast<size_t>(hnnz), -1);
  l.h2.assign(static_cast<size_t>(hnnz), -1);
  // The getter fills values along with the indices; they are dropped, so Loaded compares only the
  // Hessian's pattern.
  std::vector<double> h(static_cast<size_t>(hnnz));
  // With no explicit Hessian the values getter answers 1 instead of 0, so it must not be called
  // for a count of 0.
  if (hnnz > 0) {
    EXPECT_EQ(UM_get_hessian_values(ctx, l.h1.data(), l.h2.data(), h.data()), 0);
  }
  return l;
}

// The expected order is by constraint and then by variable. The two terms for (c0, x2) become one
// entry, 1.5 + 2.5 = 4.0, so five terms load as four entries.
TEST(ApiSolveEntry, LinearTermsLoadSortedAndMerged) {
  Model m(4, 2);
  // Out of order, with (c0, x2) given twice.
  const int cons[] = {1, 0, 0, 1, 0};
  const int vars[] = {3, 2, 0, 1, 2};
  const double coefs[] = {4.0, 1.5, 2.0, 5.0, 2.5};
  ASSERT_EQ(UM_add_con_linear_struct(m.ctx, 5, cons, vars, coefs), 0);
  const int objVars[] = {3, 1};
  const double objCoefs[] = {7.0, -1.0};
  ASSERT_EQ(UM_add_obj_linear_struct(m.ctx, 2, objVars, objCoefs), 0);
  // Loads the model without solving it, which is enough for the getters below.
  ASSERT_EQ(UM_update(m.ctx), 0);

  const Loaded l = loadedArrays(m.ctx);
  EXPECT_EQ(l.cons, (std::vector<int>{0, 0, 1, 1}));
  EXPECT_EQ(l.vars, (std::vector<int>{0, 2, 1, 3}));
  EXPECT_EQ(l.jac, (std::vector<double>{2.0, 4.0, 5.0, 4.0}));
  EXPECT_EQ(l.gradVars, (std::vector<int>{1, 3}));
  EXPECT_EQ(l.grad, (std::vector<double>{-1.0, 7.0}));

  // The same four entries, read one constraint at a time; the row getter returns no constraint
  // index.
  const struct {
    int con;
    std::vector<int> vars;
    std::vector<double> jac;
  } rows[] = {{0, {0, 2}, {2.0, 4.0}}, {1, {1, 3}, {5.0, 4.0}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.con);
    int64_t nnz = -1;
    ASSERT_EQ(UM_get_jacobian_nnz_one(m.ctx, row.con, &nnz), 0);
    // Must stop the test on a mismatch, because the two buffers below have room for exactly two
    // entries.
    ASSERT_EQ(nnz, 2);
    std::vector<int> v(2, -1);
    std::vector<double> j(2, -1.0);
    ASSERT_EQ(UM_get_jacobian_values_one(m.ctx, row.con, v.data(), j.data()), 0);
    EXPECT_EQ(v, row.vars);
    EXPECT_EQ(j, row.jac);
  }
  // The dense form has one slot per variable and writes 0.0 for x0 and x2, which have no objective
  // term.
  double all[4] = {-1, -1, -1, -1};
  ASSERT_EQ(UM_get_objgrad_values_all(m.ctx, all), 0);
  EXPECT_EQ(std::vector<double>(all, all + 4), (std::vector<double>{0.0, -1.0, 0.0, 7.0}));
}

// Each pair is stored once with the smaller index first. (0,1), (1,0) and the constraint's (1,0)
// all fall on (0,1), and with (2,2) that leaves two entries for four terms.
TEST(ApiSolveEntry, ExactHessianOfAQpMergesRepeatedPairs) {
  Model m(3, 1);
  // x0*x1 twice (once as x1*x0), x2^2, and x1*x0 in the constraint.
  const int v1[] = {0, 1, 2};
  const int v2[] = {1, 0, 2};
  const double q[] = {3.0, 2.0, 1.0};
  ASSERT_EQ(UM_add_obj_quadratic_struct(m.ctx, 3, v1, v2, q), 0);
  ASSERT_EQ(UM_add_con_quadratic_term(m.ctx, 0, 1, 0, 1.0), 0);
  ASSERT_EQ(UM_update(m.ctx), 0);

  const Loaded l = loadedArrays(m.ctx);
  EXPECT_EQ(l.h1, (std::vector<int>{0, 2}));
  EXPECT_EQ(l.h2, (std::vector<int>{1, 2}));
  // The constraint's gradient pattern: x0 and x1.
  EXPECT_EQ(l.cons, (std::vector<int>{0, 0}));
  EXPECT_EQ(l.vars, (std::vector<int>{0, 1}));
  // No linear objective term was added: these entries come from the variables of the quadratic
  // terms alone.
  EXPECT_EQ(l.gradVars, (std::vector<int>{0, 1, 2}));
}

// Models whose single calls are acceptable but which fail as a whole when UM_solve loads them.
// Each case fixes the code, the message, and whether the context can still be corrected.
TEST(ApiSolveEntry, WholeModelRefusals) {
  struct Case {
    const char* name;
    int nV;
    int nR;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*build)(Model&);
    int code;
    std::string message;
    // True if the next setter call must answer -515. In the case without variables x0 does not
    // even exist, but the latch answers before the index is looked at.
    bool latched;
  };
  const Case cases[] = {
      // Variables added, but none of them.
      {"no variables", 0, 0, [](Model& m) { EXPECT_EQ(UM_add_vars(m.ctx, 0, nullptr), 0); }, -515,
       "ERROR: Specify at least 1 variable before calling UM_solve.\n", true},
      {"residuals and constraints", 1, 1, [](Model& m) { UM_add_cons(m.ctx, 1, nullptr); }, -507,
       "ERROR: Both residuals and constraints have been added to the model.\n"
       "       The current version of Ulmora does not support this.\n",
       true},
      {"residuals and objective", 1, 1, [](Model& m) { UM_add_obj_linear_term(m.ctx, 0, 1.0); }, -529,
       "ERROR: Both residuals and an objective function have been added to the model.\n"
       "       The current version of Ulmora does not support this.\n",
       true},
      {"violated constant constraint", 1, 0,
       [](Model& m) {
         // The constraint has no terms, so its value is 0, which lies below the lower bound of 1.
         UM_add_cons(m.ctx, 1, nullptr);
         UM_set_con_lobnd(m.ctx, 0, 1.0);
       },
       -204,
       "ERROR: Constraint c[0] is constant and\n"
       "       violates the constraint lower bound =     1.00000000000000e+00\n",
       false},
      {"crossed variable bounds", 1, 0,
       [](Model& m) {
         // Either bound is acceptable by itself, so the conflict is only found at the load. The
         // upper bound of 5 set after the refusal removes it.
         UM_set_var_lobnd(m.ctx, 0, 2.0);
         UM_set_var_upbnd(m.ctx, 0, 1.0);
       },
       -205,
       "ERROR: Infeasible variable bound specified.\n"
       "       Variable: x[0]\n"
       "       upper bound =     1.00000000000000e+00 is less than\n"
       "       lower bound =     2.00000000000000e+00\n",
       false},
      {"gradopt 1 without a gradient routine", 1, 0,
       [](Model& m) {
         // gradopt 1 promises a gradient routine, but UM_set_cb_grad is not called for this block.
         UMCB* cb = nullptr;
         UM_add_eval_callback(m.ctx, 1, 0, nullptr, noRoutine, &cb);
         UM_set_cb_gradopt(m.ctx, cb, 1);
       },
       -521, "ERROR: A callback was added with gradopt=1, but user routine gradCallback is undefined.\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model m(c.nV, 0, c.nR);
    c.build(m);
    // Removes anything printed while building, so the message found must come from UM_solve.
    m.out.text.clear();
    EXPECT_EQ(UM_solve(m.ctx), c.code);
    EXPECT_NE(m.out.text.find(c.message), std::string::npos) << m.out.text;
    // A latched context refuses everything; the others accept a correction.
    EXPECT_EQ(UM_set_var_upbnd(m.ctx, 0, 5.0) == -515, c.latched);
  }
}

// c0 has only the constant 0.5, which satisfies its lower bound of -1; c1 has a term in x0. So
// exactly one constraint is counted in the warning.
TEST(ApiSolveEntry, ConstantConstraintInsideItsBoundsIsIgnoredWithAWarning) {
  Model m(1, 2);
  ASSERT_EQ(UM_set_con_lobnd(m.ctx, 0, -1.0), 0);
  ASSERT_EQ(UM_add_con_constant(m.ctx, 0, 0.5), 0);
  ASSERT_EQ(UM_add_con_linear_term(m.ctx, 1, 0, 1.0), 0);
  ASSERT_EQ(UM_update(m.ctx), 0);
  EXPECT_NE(m.out.text.find("WARNING: 1 constraint is constant or undefined and will be ignored.\n"), std::string::npos);
  // The ignored constraint is still part of the model, and its type can be read.
  int type = -9;
  ASSERT_EQ(UM_get_con_type(m.ctx, 0, &type), 0);
  EXPECT_EQ(type, 1);
}

// The substitute depends on the size of the model: BFGS at 1000 variables, LBFGS from 1001. The
// two cases sit on either side of that limit.
TEST(ApiSolveEntry, ExactHessianFallsBackWithoutHessianRoutines) {
  struct Case {
    int n;
    const char* line;
  } cases[] = {
      {1000, "         callbacks have been set.  Switching to hessopt=UM_HESSOPT_BFGS.\n"},
      {1001, "         callbacks have been set.  Switching to hessopt=UM_HESSOPT_LBFGS.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    Model m(c.n, 0);
    ASSERT_EQ(UM_set_int_param(m.ctx, kHessopt, 1), 0);
    UMCB* cb = nullptr;
    // The block gets no Hessian routine, so the exact Hessian asked for above cannot be formed.
    ASSERT_EQ(UM_add_eval_callback(m.ctx, 1, 0, nullptr, noRoutine, &cb), 0);
    ASSERT_EQ(UM_update(m.ctx), 0);
    EXPECT_NE(m.out.text.find(std::string("WARNING: Hessian option is hessopt=UM_HESSOPT_EXACT, but not all Hessian\n") +
                         c.line),
              std::string::npos)
        << m.out.text;
    // No explicit Hessian in either mode.
    int64_t nnz = -1;
    ASSERT_EQ(UM_get_hessian_nnz(m.ctx, &nnz), 0);
    EXPECT_EQ(nnz, 0);
    // One slot of each kind is enough: the getter answers 1 because there are no entries to write.
    int i1 = 0, i2 = 0;
    double h = 0;
    EXPECT_EQ(UM_get_hessian_values(m.ctx, &i1, &i2, &h), 1);
  }
}

// Without hessopt being set, the fallback is the solver's own choice and not a departure from the
// caller's, so no warning is expected.
TEST(ApiSolveEntry, AutomaticHessianIsSilent) {
  Model m(3, 0);
  UMCB* cb = nullptr;
  ASSERT_EQ(UM_add_eval_callback(m.ctx, 1, 0, nullptr, noRoutine, &cb), 0);
  ASSERT_EQ(UM_update(m.ctx), 0);
  EXPECT_EQ(m.out.text.find("WARNING: Hessian option"), std::string::npos);
  // The block's gradient pattern was never set: dense over every variable.
  int nnz = -1;
  ASSERT_EQ(UM_get_objgrad_nnz(m.ctx, &nnz), 0);
  EXPECT_EQ(nnz, 3);
}

// The same small model goes once through the continuous solver and once, with x1 integer, through
// the mixed-integer search. Both end with code 0 but print different exit lines.
TEST(ApiSolveEntry, SolveLoadsTheModelFirst) {
  // Both roads solve, and the load itself happened first.
  struct Case {
    const char* name;
    int type;
    int code;
    const char* message;
  } cases[] = {
      {"continuous", 0, 0, "EXIT: Locally optimal solution found."},
      {"integer", 1, 0, "EXIT: Optimal solution found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model m(2, 1);
    ASSERT_EQ(UM_set_var_type(m.ctx, 1, c.type), 0);
    ASSERT_EQ(UM_add_con_linear_term(m.ctx, 0, 1, 3.0), 0);
    EXPECT_EQ(UM_solve(m.ctx), c.code);
    EXPECT_NE(m.out.text.find(c.message), std::string::npos) << m.out.text;
    // Start at 1 because the expected status and objective are both 0; an unwritten output would
    // be noticed.
    int status = 1;
    double obj = 1.0;
    ASSERT_EQ(UM_get_solution(m.ctx, &status, &obj, nullptr, nullptr), 0);
    EXPECT_EQ(status, c.code);
    // No objective and a free row: every point is optimal, at 0.
    check::Problem pb = check::fromTerms(2, {}, {}, {-check::kInf}, {check::kInf}, 0.0, {}, {}, {{0, 1, 3.0}}, {});
    pb.types = {0, c.type};
    EXPECT_TRUE(check::answerIsOptimal(pb, check::readAnswer(m.ctx, 2, 1, c.type == 0), 0.0, 1e-9));
    int64_t nnz = -1;
    // The one linear term shows up in the solver's arrays although UM_update was not called, so
    // UM_solve did the load itself.
    ASSERT_EQ(UM_get_jacobian_nnz(m.ctx, &nnz), 0);
    EXPECT_EQ(nnz, 1);
  }
}

// Selects the defect that buildMixed puts into the model.
enum class Refusal { none, crossedBounds, constantConstraint };

// A model with linear, quadratic and callback structure and a constant
// constraint c3; crossed bounds on x0 or a violated c3 when asked.
void buildMixed(UM_context* ctx, Refusal refusal) {
  // ASSERT leaves only this helper, not the calling test; a failed step is still recorded as a
  // failure of that test.
  ASSERT_EQ(UM_add_vars(ctx, 4, nullptr), 0);
  ASSERT_EQ(UM_add_cons(ctx, 4, nullptr), 0);
  // c3 gets no terms, so its value is 0: a lower bound of 1 is violated, one of -1 is met.
  ASSERT_EQ(UM_set_con_lobnd(ctx, 3, refusal == Refusal::constantConstraint ? 1.0 : -1.0), 0);
  // Given out of order so that the load has to sort: (c2,x1), (c0,x3), (c0,x0).
  const int cons[] = {2, 0, 0};
  const int vars[] = {1, 3, 0};
  const double coefs[] = {2.0, -1.0, 4.0};
  ASSERT_EQ(UM_add_con_linear_struct(ctx, 3, cons, vars, coefs), 0);
  // Adds x3*x1 to c0 and x2 squared to c1. The first brings x1 into c0's Jacobian row and the pair
  // (1,3) into the Hessian.
  const int qc[] = {0, 1};
  const int q1[] = {3, 2};
  const int q2[] = {1, 2};
  const double qv[] = {1.0, 1.0};
  ASSERT_EQ(UM_add_con_quadratic_struct(ctx, 2, qc, q1, q2, qv), 0);
  ASSERT_EQ(UM_add_obj_quadratic_term(ctx, 0, 0, 1.0), 0);
  UMCB* cb = nullptr;
  const int cbCons[] = {1};
  ASSERT_EQ(UM_add_eval_callback(ctx, 0, 1, cbCons, noRoutine, &cb), 0);
  // The block's Jacobian entries (c1,x0) and (c1,x2); the second coincides with the entry from x2
  // squared and must be merged with it.
  const int jc[] = {1, 1};
  const int jv[] = {0, 2};
  ASSERT_EQ(UM_set_cb_grad(ctx, cb, 0, nullptr, 2, jc, jv, noRoutine), 0);
  // Of the block's pairs (0,2) and (2,2), the second is already present through x2 squared in c1.
  const int h1[] = {0, 2};
  const int h2[] = {2, 2};
  ASSERT_EQ(UM_set_cb_hess(ctx, cb, 2, h1, h2, noRoutine), 0);
  if (refusal == Refusal::crossedBounds) {
    ASSERT_EQ(UM_set_var_lobnd(ctx, 0, 3.0), 0);
    ASSERT_EQ(UM_set_var_upbnd(ctx, 0, 1.0), 0);
  }
}

// A refused load must leave nothing behind. After the correction, the arrays have to equal those
// of a model that was never refused; terms loaded twice would show as extra entries or doubled
// values.
TEST(ApiSolveEntry, RetryAfterARefusedFirstLoadLoadsAsAFirstSolve) {
  Model clean(0, 0);
  buildMixed(clean.ctx, Refusal::none);
  ASSERT_EQ(UM_update(clean.ctx), 0);
  const Loaded expected = loadedArrays(clean.ctx);
  // c0 has x0, x1, x3; c1 has x0, x2; c2 has x1; the constant c3 has no entry. The Hessian pairs
  // are (0,0) from the objective, (0,2) and (2,2) from the block, and (1,3) from c0.
  ASSERT_EQ(expected.cons, (std::vector<int>{0, 0, 0, 1, 1, 2}));
  ASSERT_EQ(expected.vars, (std::vector<int>{0, 1, 3, 0, 2, 1}));
  ASSERT_EQ(expected.h1, (std::vector<int>{0, 0, 1, 2}));
  ASSERT_EQ(expected.h2, (std::vector<int>{0, 2, 3, 2}));

  struct Case {
    const char* name;
    Refusal refusal;
    int code;
    void (*fix)(UM_context*);
  } cases[] = {
      {"crossed bounds", Refusal::crossedBounds, -205,
       [](UM_context* c) {
         // The lowest and highest finite doubles, so x0 is in effect unbounded again, as in the
         // clean model.
         UM_set_var_lobnd(c, 0, -1.7976931348623157e308);
         UM_set_var_upbnd(c, 0, 1.7976931348623157e308);
       }},
      {"violated constant constraint", Refusal::constantConstraint, -204,
       [](UM_context* c) { UM_set_con_lobnd(c, 3, -1.0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model retried(0, 0);
    buildMixed(retried.ctx, c.refusal);
    // Failing twice with the same code shows that the refusal does not latch and that a second
    // attempt meets the same model.
    for (int attempt = 0; attempt < 2; ++attempt) EXPECT_EQ(UM_update(retried.ctx), c.code);
    c.fix(retried.ctx);
    ASSERT_EQ(UM_update(retried.ctx), 0);
    EXPECT_TRUE(loadedArrays(retried.ctx) == expected);
  }
}

TEST(ApiSolveEntry, RetryAfterRefusedResolveAppliesChangesOnce) {
  // After a solve, a changed coefficient and an added term wait for the
  // next load; a refused load must consume them exactly once.
  Model m(2, 1);
  // The first solve loads a coefficient of 1 for x0. The changes made after it should give 3 for
  // x0 and 2 for x1; adding the new term twice would give 4 for x1.
  ASSERT_EQ(UM_add_con_linear_term(m.ctx, 0, 0, 1.0), 0);
  ASSERT_EQ(UM_add_con_constant(m.ctx, 0, 1.0), 0);
  ASSERT_EQ(UM_solve(m.ctx), 0);
  ASSERT_EQ(UM_chg_con_linear_term(m.ctx, 0, 0, 3.0), 0);
  ASSERT_EQ(UM_add_con_linear_term(m.ctx, 0, 1, 2.0), 0);
  // The temporary vectors live until the end of the full statement, so both pointers are valid
  // during the call.
  ASSERT_EQ(UM_add_con_constants(m.ctx, 1, std::vector<int>{0}.data(), std::vector<double>{2.0}.data()), 0);
  // Lower bound 5 above upper bound 4 makes the next load fail while the changes above are still
  // waiting.
  ASSERT_EQ(UM_set_var_lobnd(m.ctx, 1, 5.0), 0);
  ASSERT_EQ(UM_set_var_upbnd(m.ctx, 1, 4.0), 0);
  EXPECT_EQ(UM_update(m.ctx), -205);
  // Only the bound is corrected. The coefficient changes are not repeated, so the load must still
  // have them.
  ASSERT_EQ(UM_set_var_lobnd(m.ctx, 1, 0.0), 0);
  ASSERT_EQ(UM_update(m.ctx), 0);
  const Loaded l = loadedArrays(m.ctx);
  EXPECT_EQ(l.vars, (std::vector<int>{0, 1}));
  EXPECT_EQ(l.jac, (std::vector<double>{3.0, 2.0}));
}

// Building in one go and building with a load in between must give the same arrays. The second
// step adds to rows that are already loaded, so new entries have to be merged into their sorted
// places.
TEST(ApiSolveEntry, UpdateKeepsTheModelOpenForStructure) {
  // Everything at once ...
  Model once(3, 2);
  const int c1[] = {1, 0};
  const int v1[] = {2, 0};
  const double k1[] = {1.0, 2.0};
  ASSERT_EQ(UM_add_con_linear_struct(once.ctx, 2, c1, v1, k1), 0);
  ASSERT_EQ(UM_add_con_quadratic_term(once.ctx, 0, 0, 1, 1.0), 0);
  ASSERT_EQ(UM_add_con_quadratic_term(once.ctx, 1, 1, 1, 1.0), 0);
  ASSERT_EQ(UM_add_obj_quadratic_term(once.ctx, 2, 2, 1.0), 0);
  ASSERT_EQ(UM_add_con_linear_term(once.ctx, 1, 0, 5.0), 0);
  ASSERT_EQ(UM_update(once.ctx), 0);
  const Loaded expected = loadedArrays(once.ctx);

  // ... or in two steps with a load in between.
  Model twice(3, 2);
  ASSERT_EQ(UM_add_con_linear_struct(twice.ctx, 2, c1, v1, k1), 0);
  ASSERT_EQ(UM_add_con_quadratic_term(twice.ctx, 0, 0, 1, 1.0), 0);
  ASSERT_EQ(UM_update(twice.ctx), 0);
  ASSERT_EQ(UM_add_con_quadratic_term(twice.ctx, 1, 1, 1, 1.0), 0);
  ASSERT_EQ(UM_add_obj_quadratic_term(twice.ctx, 2, 2, 1.0), 0);
  // Lands in front of c1's existing entry for x2, so appending it at the end of the row would
  // break the order.
  ASSERT_EQ(UM_add_con_linear_term(twice.ctx, 1, 0, 5.0), 0);
  ASSERT_EQ(UM_update(twice.ctx), 0);
  EXPECT_TRUE(loadedArrays(twice.ctx) == expected);
  EXPECT_EQ(expected.cons, (std::vector<int>{0, 0, 1, 1, 1}));
  EXPECT_EQ(expected.vars, (std::vector<int>{0, 1, 0, 1, 2}));
  // The two 0.0 entries, (c0,x1) and (c1,x1), exist only because of the quadratic terms; no linear
  // coefficient was given for them.
  EXPECT_EQ(expected.jac, (std::vector<double>{2.0, 0.0, 5.0, 0.0, 1.0}));
}

// Solving again must neither reload terms on top of the old ones nor reorder them. The terms are
// given as x1, then x0, and have to read x0, x1 both times.
TEST(ApiSolveEntry, SecondSolveWithoutChangesKeepsThePatterns) {
  Model m(2, 1);
  ASSERT_EQ(UM_add_con_linear_term(m.ctx, 0, 1, 2.0), 0);
  ASSERT_EQ(UM_add_con_linear_term(m.ctx, 0, 0, 1.0), 0);
  // Asks for user gradients although there is no callback; with no block lacking a gradient
  // routine, the solve is not refused.
  ASSERT_EQ(UM_set_int_param(m.ctx, kGradopt, 1), 0);
  // No objective and a free row: every point is optimal, at 0.
  const check::Problem pb =
      check::fromTerms(2, {}, {}, {-check::kInf}, {check::kInf}, 0.0, {}, {}, {{0, 1, 2.0}, {0, 0, 1.0}}, {});
  ASSERT_EQ(UM_solve(m.ctx), 0);
  EXPECT_TRUE(check::answerIsOptimal(pb, check::readAnswer(m.ctx, 2, 1), 0.0, 1e-9));
  const Loaded first = loadedArrays(m.ctx);
  ASSERT_EQ(UM_solve(m.ctx), 0);
  EXPECT_TRUE(check::answerIsOptimal(pb, check::readAnswer(m.ctx, 2, 1), 0.0, 1e-9));
  EXPECT_TRUE(loadedArrays(m.ctx) == first);
  EXPECT_EQ(first.vars, (std::vector<int>{0, 1}));
}

// min (x - 2)^2 by callback; on its first call the routine makes one call
// on its own context, which a running solve holds.
struct Reentrant {
  int (*call)(UM_context*) = nullptr;
  // Starts at a value the refusal does not return, so a call that was not made cannot pass for a
  // refused one.
  int rc = 1;
  bool called = false;
  // Static, so that it fits the C function pointer; the object itself comes back through user.
  static int func(UM_context* ctx, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void* user) {
    auto* self = static_cast<Reentrant*>(user);
    if (!self->called) {
      // Set before the call: if a nested UM_solve were let through, it would evaluate this routine
      // again, which would otherwise recurse without end.
      self->called = true;
      self->rc = self->call(ctx);
    }
    *rs->obj = (rq->x[0] - 2.0) * (rq->x[0] - 2.0);
    return 0;
  }
};

// Tries four kinds of call from inside an evaluation: a solve, a change, an added variable and a
// release. Setters report their list form's name, and UM_free reports ULM_free.
TEST(ApiSolveEntry, CallsFromInsideACallbackAreRefusedAndTheSolveGoesOn) {
  const struct {
    const char* name;
    int (*call)(UM_context*);
    const char* message;
  } cases[] = {
      {"UM_solve", [](UM_context* c) { return UM_solve(c); }, "ERROR: Cannot call UM_solve while solving.\n"},
      {"UM_set_var_upbnd", [](UM_context* c) { return UM_set_var_upbnd(c, 0, 1.0); },
       "ERROR: Cannot call UM_set_var_upbnds while solving.\n"},
      {"UM_add_var", [](UM_context* c) { return UM_add_var(c, nullptr); },
       "ERROR: Cannot call UM_add_vars while solving.\n"},
      {"UM_free",
       [](UM_context* c) {
         // UM_free takes the address of a handle and clears it on success, so it is given a local
         // copy.
         UM_context* copy = c;
         return UM_free(&copy);
       },
       "ERROR: Cannot call ULM_free while solving.\n"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Model m(1, 0);
    Reentrant r;
    r.call = tc.call;
    UMCB* cb = nullptr;
    ASSERT_EQ(UM_add_eval_callback(m.ctx, 1, 0, nullptr, Reentrant::func, &cb), 0);
    // Needs the block created just above, and has to come before UM_solve because func reads the
    // pointer on its first call.
    ASSERT_EQ(UM_set_cb_user_params(m.ctx, cb, &r), 0);
    ASSERT_EQ(UM_solve(m.ctx), 0) << m.out.text;
    EXPECT_TRUE(r.called);
    EXPECT_EQ(r.rc, UM_RC_ILLEGAL_CALL);
    EXPECT_NE(m.out.text.find(tc.message), std::string::npos) << m.out.text;
    double x = 0.0;
    ASSERT_EQ(UM_get_var_primal_value(m.ctx, 0, &x), 0);
    // Also shows that the refused upper bound of 1 had no effect: with it, x could not have
    // reached 2.
    EXPECT_PRED_FORMAT4(isNear, x, 2.0, 1e-6, 0.0);
    // (x - 2)^2 written out is x^2 - 4x + 4, hence the constant 4, the linear coefficient -4 and
    // the quadratic one 1.
    const check::Problem pb = check::fromTerms(1, {}, {}, {}, {}, 4.0, {-4.0}, {{0, 0, 0, 1.0}}, {}, {});
    EXPECT_TRUE(check::answerIsOptimal(pb, check::readAnswer(m.ctx, 1, 0), 0.0, 1e-9));
    // The refusal did not latch: the model still takes changes.
    EXPECT_EQ(UM_set_var_upbnd(m.ctx, 0, 1.0), 0);
  }
}

// The check on residuals and objective together must look at what the caller added, not at
// anything an earlier solve left behind. Otherwise the second solve of a pure least-squares model
// would be refused.
TEST(ApiSolveEntry, LeastSquaresModelSolvesAgainButStillRefusesAnAddedObjective) {
  // r0 = x0 - 1, r1 = x1 + 2: the minimiser is (1, -2) with objective 0.
  Model m(2, 0, 2);
  // With unit coefficients on x0 and x1 these constants give x0 - 1 and x1 + 2. Written out, the
  // objective has the constant 0.5 * (1 + 4) = 2.5 and the linear coefficients -1 and 2.
  const double constants[2] = {-1.0, 2.0};
  ASSERT_EQ(UM_add_rsd_constants_all(m.ctx, constants), 0);
  ASSERT_EQ(UM_add_rsd_linear_term(m.ctx, 0, 0, 1.0), 0);
  ASSERT_EQ(UM_add_rsd_linear_term(m.ctx, 1, 1, 1.0), 0);
  // 0.5 ((x0 - 1)^2 + (x1 + 2)^2) for the check.
  const check::Problem pb = check::fromTerms(2, {}, {}, {}, {}, 2.5, {-1.0, 2.0}, {{0, 0, 0, 0.5}, {0, 1, 1, 0.5}},
                                             {}, {});
  // The second and third rounds solve the unchanged model again and must reach the same point.
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(UM_solve(m.ctx), 0) << m.out.text;
    EXPECT_TRUE(check::answerIsOptimal(pb, check::readAnswer(m.ctx, 2, 0), 0.0, 1e-10));
    double x[2] = {};
    int status = 1;
    double obj = 1.0;
    ASSERT_EQ(UM_get_solution(m.ctx, &status, &obj, x, nullptr), 0);
    EXPECT_PRED_FORMAT4(isNear, x[0], 1.0, 1e-6, 0.0);
    EXPECT_PRED_FORMAT4(isNear, x[1], -2.0, 1e-6, 0.0);
    EXPECT_PRED_FORMAT4(isNear, obj, 0.0, 1e-10, 0.0);
  }
  m.out.text.clear();
  // Adding the term succeeds; the conflict with the residuals is only reported by the next
  // UM_solve.
  ASSERT_EQ(UM_add_obj_linear_term(m.ctx, 0, 1.0), 0);
  EXPECT_EQ(UM_solve(m.ctx), UM_RC_BAD_OBJECTIVE);
  EXPECT_NE(m.out.text.find("ERROR: Both residuals and an objective function have been added to the model.\n"),
            std::string::npos)
      << m.out.text;
}

}  // namespace
