// Result getters through the public header: the three array forms, their
// checks and codes, violation figures, null outputs and the release text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/model_fixture.h"
#include "support/tolerance.h"
#include "ulmora.h"

namespace {

// Reads results back through the public getters and checks values, return codes and printed
// messages, mostly on models that were never solved. The fixture builds a context with the given
// numbers of variables and constraints and collects its output in out.text. Before a solve the
// primal getters answer with the initial values, which gives the tests known numbers to compare.
// Several tests use latched() to tell a failure that merely returns a code from one that blocks
// later calls.
struct Model : ModelFixture {
  using ModelFixture::ModelFixture;
  // Probes with a real call: a latched context answers -515, any other has its goal set to 0. A
  // successful probe leaves the stored return code alone, which the -528 status check in
  // ListFormChecksAndCodes relies on.
  bool latched() { return UM_set_obj_goal(ctx, 0) == -515; }
};


TEST(ApiResults, ListAllAndSingleFormsAgree) {
  Model m(3, 1);
  const double x0[] = {1.5, -2.0, 4.0};
  ASSERT_EQ(UM_set_var_primal_init_values_all(m.ctx, x0), 0);
  const double duals[] = {0.25, -0.5, 3.0};
  ASSERT_EQ(UM_set_var_dual_init_values_all(m.ctx, duals), 0);
  ASSERT_EQ(UM_add_con_linear_term(m.ctx, 0, 2, 1.0), 0);
  // The load puts the given bound multipliers in place.
  ASSERT_EQ(UM_update(m.ctx), 0);

  double all[3] = {0, 0, 0};
  ASSERT_EQ(UM_get_var_primal_values_all(m.ctx, all), 0);
  EXPECT_EQ(std::vector<double>(all, all + 3), std::vector<double>(x0, x0 + 3));
  // Listed out of order on purpose: output follows the list, so listed[0] is x2 = 4.0 and
  // listed[1] is x0 = 1.5.
  const int idx[] = {2, 0};
  double listed[2] = {0, 0};
  ASSERT_EQ(UM_get_var_primal_values(m.ctx, 2, idx, listed), 0);
  EXPECT_EQ(listed[0], 4.0);
  EXPECT_EQ(listed[1], 1.5);
  double one = 0;
  ASSERT_EQ(UM_get_var_primal_value(m.ctx, 1, &one), 0);
  EXPECT_EQ(one, -2.0);

  ASSERT_EQ(UM_get_var_dual_values_all(m.ctx, all), 0);
  EXPECT_EQ(std::vector<double>(all, all + 3), std::vector<double>(duals, duals + 3));
  ASSERT_EQ(UM_get_var_dual_value(m.ctx, 2, &one), 0);
  EXPECT_EQ(one, 3.0);

  // Needs m + n = 1 + 3 entries, the constraint's multiplier first and the variables' after it.
  // The nines show that all four are written.
  double lambda[4] = {9, 9, 9, 9};
  int status = 1;
  double obj = 1;
  ASSERT_EQ(UM_get_solution(m.ctx, &status, &obj, nullptr, lambda), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(std::vector<double>(lambda, lambda + 4), (std::vector<double>{0.0, 0.25, -0.5, 3.0}));
}

TEST(ApiResults, ListFormChecksAndCodes) {
  Model m(2, 0);
  const double x0[] = {7.0, 8.0};
  ASSERT_EQ(UM_set_var_primal_init_values_all(m.ctx, x0), 0);
  struct Case {
    const char* name;
    int n;
    std::vector<int> idx;
    bool nullValues;
    int code;
    std::string message;
  };
  // The negative count comes with valid arrays, and the count of 3 repeats valid indices, so only
  // the count can be at fault in those two cases.
  const Case cases[] = {
      {"empty list with null arrays", 0, {}, true, 0, ""},
      {"negative count", -1, {0}, false, -526,
       "ERROR: The number of variables passed to UM_get_var_primal_values() must be non-negative.\n"},
      {"count above n", 3, {0, 1, 0}, false, -526,
       "ERROR: The number of variables passed to UM_get_var_primal_values() must not exceed 2.\n"},
      {"null values", 1, {0}, true, -517, "ERROR: Parameter values passed to UM_get_var_primal_values() is NULL.\n"},
      {"index n", 2, {0, 2}, false, -528,
       "ERROR: Variable index 2 outside of range.\n       The index should be less than 2 and non-negative.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Output accumulates in the fixture, so it is cleared to compare each message alone.
    m.out.text.clear();
    double values[3] = {-1, -1, -1};
    EXPECT_EQ(UM_get_var_primal_values(m.ctx, c.n, c.idx.empty() ? nullptr : c.idx.data(),
                                       c.nullValues ? nullptr : values),
              c.code);
    EXPECT_EQ(m.out.text, c.message);
    // Getter failures store their code but leave the context usable.
    EXPECT_FALSE(m.latched());
    // Indices are handled one at a time: for {0, 2} the value 7.0 of x0 is already written when
    // index 2 fails.
    if (c.code == -528) {
      EXPECT_EQ(values[0], 7.0);
    }
  }
  int status = 0;
  double obj = 0;
  ASSERT_EQ(UM_get_solution(m.ctx, &status, &obj, nullptr, nullptr), 0);
  // The code of the last failing getter, -528, comes back as the solution status although no solve
  // took place.
  EXPECT_EQ(status, -528);
}

// Without constraints the two forms differ. The list form accepts a count of 0 and rejects 1 as
// too many without latching, while the form for all values returns -515 and latches.
TEST(ApiResults, ConstraintValuesOnAModelWithoutConstraints) {
  Model m(1, 0);
  EXPECT_EQ(UM_get_con_values(m.ctx, 0, nullptr, nullptr), 0);
  const int idx = 0;
  double c = 0;
  EXPECT_EQ(UM_get_con_values(m.ctx, 1, &idx, &c), -526);
  EXPECT_EQ(m.out.text, "ERROR: The number of constraints passed to UM_get_con_values() must not exceed 0.\n");
  EXPECT_FALSE(m.latched());
  EXPECT_EQ(UM_get_con_values_all(m.ctx, &c), -515);
  EXPECT_TRUE(m.latched());
}

// With no variables even an empty list gives -515, though the same null arguments succeed once
// variables exist.
TEST(ApiResults, CallOrderOfTheListForms) {
  Model m(0, 0);
  double v = 0;
  EXPECT_EQ(UM_get_var_primal_values(m.ctx, 0, nullptr, nullptr), -515);
  EXPECT_EQ(m.out.text, "ERROR: UM_add_var*() must be called before UM_get_var_primal_values().\n");
  EXPECT_EQ(UM_get_var_primal_value(m.ctx, 0, &v), -515);
}

TEST(ApiResults, ViolationFigures) {
  Model m(4, 1);
  // x0 integer at 2.5 in [0,10]; x1 integer at 2.3; x2 continuous below its
  // lower bound; x3 above its upper bound.
  ASSERT_EQ(UM_set_var_type(m.ctx, 0, 1), 0);
  ASSERT_EQ(UM_set_var_type(m.ctx, 1, 1), 0);
  // The largest finite double, with either sign, stands for an absent bound, so x2 can only
  // violate its lower bound and x3 only its upper one.
  const double lo[] = {0.0, 0.0, 0.0, -1.7976931348623157e308};
  const double up[] = {10.0, 10.0, 1.7976931348623157e308, 1.0};
  const double x[] = {2.5, 2.3, -1.0, 4.0};
  ASSERT_EQ(UM_set_var_lobnds_all(m.ctx, lo), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(m.ctx, up), 0);
  ASSERT_EQ(UM_set_var_primal_init_values_all(m.ctx, x), 0);
  ASSERT_EQ(UM_set_con_upbnd(m.ctx, 0, 1.0), 0);

  int bnd[4], integ[4];
  double viol[4];
  ASSERT_EQ(UM_get_var_viols_all(m.ctx, bnd, integ, viol), 0);
  // The sign tells the side: x2 = -1 lies 1 below its bound and gives -1, x3 = 4 lies 3 above and
  // gives 1. For integers the size is the distance to the nearest whole number, with -1 at 2.3 and
  // 1 at 2.5.
  const int expBnd[] = {0, 0, -1, 1};
  const int expInt[] = {1, -1, 0, 0};
  const double expViol[] = {0.5, 0.3, 1.0, 3.0};
  for (int j = 0; j < 4; ++j) {
    SCOPED_TRACE(j);
    EXPECT_EQ(bnd[j], expBnd[j]);
    EXPECT_EQ(integ[j], expInt[j]);
    // 2.3 - 2 is not exactly 0.3 in binary, so the sizes need a tolerance.
    EXPECT_PRED_FORMAT4(isNear, viol[j], expViol[j], 1e-12, 0.0);
  }
  int b1 = 9, i1 = 9;
  double v1 = 0;
  ASSERT_EQ(UM_get_var_viol(m.ctx, 0, &b1, &i1, &v1), 0);
  EXPECT_EQ(i1, 1);
  EXPECT_TRUE(near(v1, 0.5));

  // Without outputs the listed indices are not even checked.
  const int bad[] = {99};
  EXPECT_EQ(UM_get_var_viols(m.ctx, 1, bad, nullptr, nullptr, nullptr), 0);
  // A single non-null output is enough to bring the index check back.
  EXPECT_EQ(UM_get_var_viols(m.ctx, 1, bad, bnd, nullptr, nullptr), -528);

  // The constraint value c0 = 0 lies within (-inf, 1].
  int cb = 9;
  double cv = -1;
  ASSERT_EQ(UM_get_con_viol(m.ctx, 0, &cb, &cv), 0);
  EXPECT_EQ(cb, 0);
  EXPECT_EQ(cv, 0.0);
}

TEST(ApiResults, NullOutputsAreRefused) {
  Model m(1, 1);
  ASSERT_EQ(UM_update(m.ctx), 0);
  double d = 0;
  struct Case {
    const char* name;
    int (*call)(UM_context*);
  } cases[] = {
      {"obj value", [](UM_context* c) { return UM_get_obj_value(c, nullptr); }},
      {"obj type", [](UM_context* c) { return UM_get_obj_type(c, nullptr); }},
      {"iterations", [](UM_context* c) { return UM_get_number_iters(c, nullptr); }},
      {"evaluations", [](UM_context* c) { return UM_get_number_FC_evals(c, nullptr); }},
      {"feasibility error", [](UM_context* c) { return UM_get_abs_feas_error(c, nullptr); }},
      {"mip gap", [](UM_context* c) { return UM_get_mip_rel_gap(c, nullptr); }},
      {"cpu time", [](UM_context* c) { return UM_get_solve_time_cpu(c, nullptr); }},
      {"solution status", [](UM_context* c) {
         // The objective pointer is valid, so the null status alone causes the refusal.
         double o = 0;
         return UM_get_solution(c, nullptr, &o, nullptr, nullptr);
       }},
      {"jacobian nnz", [](UM_context* c) { return UM_get_jacobian_nnz(c, nullptr); }},
      {"row nnz", [](UM_context* c) { return UM_get_jacobian_nnz_one(c, 0, nullptr); }},
      {"hessian nnz", [](UM_context* c) { return UM_get_hessian_nnz(c, nullptr); }},
      {"objgrad nnz", [](UM_context* c) { return UM_get_objgrad_nnz(c, nullptr); }},
      {"incumbent", [](UM_context* c) { return UM_get_mip_incumbent_x(c, nullptr); }},
      {"presolve error", [](UM_context* c) {
         int a = 0, b = 0;
         return UM_get_presolve_error(c, &a, &b, nullptr, nullptr);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(m.ctx), -517);
  }
  EXPECT_FALSE(m.latched());
  EXPECT_EQ(UM_get_obj_value(m.ctx, &d), 0);
}

TEST(ApiResults, ValuesBeforeAnySolve) {
  Model m(2, 0);
  int i = 5;
  ASSERT_EQ(UM_get_obj_type(m.ctx, &i), 0);
  EXPECT_EQ(i, -1);
  ASSERT_EQ(UM_get_number_iters(m.ctx, &i), 0);
  EXPECT_EQ(i, 0);
  double obj = 7;
  // Having no incumbent returns 1, not a negative error code, and the objective is still
  // overwritten with 0.
  EXPECT_EQ(UM_get_mip_incumbent_obj(m.ctx, &obj), 1);
  EXPECT_EQ(obj, 0.0);
  int component = 9, index = 9, error = 9;
  double viol = 9;
  EXPECT_EQ(UM_get_presolve_error(m.ctx, &component, &index, &error, &viol), 0);
  EXPECT_EQ(component, 0);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(viol, 0.0);
  double x[2] = {0, 0};
  EXPECT_EQ(UM_get_mip_incumbent_x(m.ctx, x), 1);
}

TEST(ApiResults, ReleaseText) {
  char buffer[32];
  std::memset(buffer, 'x', sizeof buffer);
  // The length counts characters without the terminator: 6 yields all of "Ulmora", so the buffer
  // needs one byte more, and 31 is the limit for 32 bytes.
  EXPECT_EQ(UM_get_release(6, buffer), 0);
  EXPECT_EQ(std::string(buffer), "Ulmora");
  EXPECT_EQ(UM_get_release(31, buffer), 0);
  EXPECT_EQ(std::string(buffer), "Ulmora 14.0.0");
  buffer[0] = 'x';
  // A length of 0 is refused, yet the buffer is still made an empty string.
  EXPECT_EQ(UM_get_release(0, buffer), -521);
  EXPECT_EQ(buffer[0], '\0');
}

TEST(ApiResults, BadHandles) {
  double d = 0;
  int i = 0;
  EXPECT_EQ(UM_get_obj_value(nullptr, &d), -516);
  EXPECT_EQ(UM_get_number_iters(nullptr, &i), -516);
  EXPECT_EQ(UM_get_abs_opt_error(nullptr, &d), -516);
  EXPECT_EQ(UM_update(nullptr), -516);
  EXPECT_EQ(UM_solve(nullptr), -516);
  // This getter returns its value directly, so the bad-handle code arrives as a double.
  EXPECT_EQ(ULM_get_abs_opt_error(nullptr), -516.0);
}

}  // namespace
