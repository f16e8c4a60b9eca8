// Linear, quadratic and L2-norm structure and callback blocks through the
// public header: function types, refusals with their messages, pattern
// counts and the routine setters.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/model_fixture.h"
#include "ulmora.h"

namespace {

// Checks how a model takes in structure: each call's return code, the exact text it prints, the
// type code it leaves on a constraint and the pattern counts a block reports. Table-driven tests
// build a fresh model per case, because terms, printed text and the latch that follows a refusal
// all accumulate in one context. Blocks must be registered before patterns or options are attached
// to them through the returned handle. Nothing here solves, so the routines passed in are
// placeholders that only have to match the signature and be non-null.
int noop(UM_context*, UMCB*, const UMCBrequest*, UMCBresult*, void*) { return 0; }

// A model with nV variables, nC constraints and nR residuals whose messages
// land in out.
struct Model : ModelFixture {
  using ModelFixture::ModelFixture;

  // Reads one type code per constraint into a vector sized by the model's own count. Entries start
  // at 99, which no test expects, so a constraint the getter skips shows up as a mismatch instead
  // of passing by chance.
  std::vector<int> types() {
    int m = 0;
    EXPECT_EQ(UM_get_number_cons(ctx, &m), 0);
    std::vector<int> t(static_cast<size_t>(m), 99);
    EXPECT_EQ(UM_get_con_types_all(ctx, t.data()), 0);
    return t;
  }
  // Probes the latch by trying an ordinary setter and looking for the refusal code. The probe is
  // not neutral: on a context that is not latched it really sets the goal to 0. The tests compare
  // the printed text first, so nothing the probe might print can disturb that comparison.
  bool latched() { return UM_set_obj_goal(ctx, 0) == UM_RC_ILLEGAL_CALL; }
};

// Kept at namespace scope so that lambdas without captures can use it too. NaN compares unequal
// even to itself, so it serves only as an input to be refused, not as an expected value.
const double kNaN = std::nan("");

// The expected vectors hold one code per constraint: -1 for no structure, 0 for a callback, 1 for
// linear, 2 for quadratic and 3 for an L2 norm. Cases that mix kinds on one constraint pin down
// which code wins.
TEST(ApiStructure, ConstraintTypesFollowTheStructure) {
  struct Case {
    const char* name;
    std::function<void(UM_context*)> build;
    std::vector<int> types;
  };
  // The list forms take pointers, so single indices need names whose address can be passed. The
  // lambdas capture them by reference, which holds because the loop below runs while they are
  // still in scope.
  const int con0 = 0, con1 = 1, var0 = 0, var1 = 1, minusOne = -1;
  const Case cases[] = {
      {"nothing yet", [](UM_context*) {}, {-1, -1, -1}},
      {"linear term", [&](UM_context* c) { EXPECT_EQ(UM_add_con_linear_term(c, 1, 0, 2.0), 0); }, {-1, 1, -1}},
      {"only zero coefficients store nothing",
       [&](UM_context* c) {
         // Both entries name valid constraints, yet neither becomes type 1: a zero coefficient
         // leaves the constraint as if the call had not been made.
         const int cons[] = {0, 2};
         const int vars[] = {0, 1};
         const double coefs[] = {0.0, 0.0};
         EXPECT_EQ(UM_add_con_linear_struct(c, 2, cons, vars, coefs), 0);
       },
       {-1, -1, -1}},
      {"quadratic term", [&](UM_context* c) { EXPECT_EQ(UM_add_con_quadratic_term(c, 0, 1, 1, 1.0), 0); }, {2, -1, -1}},
      {"quadratic after linear",
       [&](UM_context* c) {
         // Order matters to what is tested: constraint 2 is first linear (1), and the product x0
         // x1 must then raise it to quadratic (2).
         EXPECT_EQ(UM_add_con_linear_term(c, 2, 1, 1.0), 0);
         EXPECT_EQ(UM_add_con_quadratic_term(c, 2, 0, 1, 1.0), 0);
       },
       {-1, -1, 2}},
      {"second index -1 is linear",
       [&](UM_context* c) {
         // With -1 as the second variable the entry means 4 x0 rather than a product, so
         // constraint 1 reads 1 and not 2. The temporary vector lives until the end of the full
         // expression, hence its pointer is valid for the duration of the call.
         EXPECT_EQ(UM_add_con_quadratic_struct(c, 1, &con1, &var0, &minusOne, std::vector<double>{4.0}.data()), 0);
       },
       {-1, 1, -1}},
      {"callback block",
       [&](UM_context* c) {
         // The block leaves out the objective (second argument 0) and constraint 1, so only
         // constraints 0 and 2 turn to 0 while the one between them stays at -1. The handle is not
         // needed, hence the null last argument.
         const int cons[] = {0, 2};
         EXPECT_EQ(UM_add_eval_callback(c, 0, 2, cons, noop, nullptr), 0);
       },
       {0, -1, 0}},
      {"quadratic term on a callback constraint stays general",
       [&](UM_context* c) {
         // The callback comes first, so the quadratic term meets a constraint that is already
         // general. The term is accepted, but the code must stay 0 and not become 2.
         EXPECT_EQ(UM_add_eval_callback_one(c, 1, noop, nullptr), 0);
         EXPECT_EQ(UM_add_con_quadratic_term(c, 1, 0, 0, 1.0), 0);
       },
       {-1, 0, -1}},
      {"L2 norm on a constant constraint",
       [&](UM_context* c) {
         // One coordinate with one matrix entry. Here con0 is passed as the coordinate index
         // within the norm, not as a constraint; the constraint is the plain 0 before the two
         // counts.
         const double coef = 1.0;
         EXPECT_EQ(UM_add_con_L2norm(c, 0, 1, 1, &con0, &var1, &coef, nullptr), 0);
       },
       {3, -1, -1}},
      {"L2 norm on a linear constraint",
       [&](UM_context* c) {
         // A linear constraint may still take a norm, and its code goes from 1 to 3. A quadratic
         // one may not, as the refusal table further down checks.
         const double coef = 1.0;
         EXPECT_EQ(UM_add_con_linear_term(c, 2, 0, 1.0), 0);
         EXPECT_EQ(UM_add_con_L2norm(c, 2, 1, 1, &con0, &var1, &coef, nullptr), 0);
       },
       {-1, -1, 3}},
      {"two L2 norms on one constraint",
       [&](UM_context* c) {
         // The second norm has to be accepted next to the first, so having type 3 already must not
         // count as a conflict.
         const double coef = 1.0;
         EXPECT_EQ(UM_add_con_L2norm(c, 1, 1, 1, &con0, &var0, &coef, nullptr), 0);
         EXPECT_EQ(UM_add_con_L2norm(c, 1, 1, 1, &con0, &var1, &coef, nullptr), 0);
       },
       {-1, 3, -1}},
      {"one-term forms",
       [&](UM_context* c) {
         // In these forms the count comes before the constraint index. Passing vars as both index
         // lists gives the squares x0^2 + 2 x1^2 on constraint 2, while constraint 0 gets x0 + 2
         // x1 and constraint 1 stays untouched.
         const int vars[] = {0, 1};
         const double coefs[] = {1.0, 2.0};
         EXPECT_EQ(UM_add_con_linear_struct_one(c, 2, 0, vars, coefs), 0);
         EXPECT_EQ(UM_add_con_quadratic_struct_one(c, 2, 2, vars, vars, coefs), 0);
       },
       {1, -1, 2}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Two variables and three constraints: the sizes behind the indices used in the table and the
    // three codes in each expected vector.
    Model model(2, 3);
    tc.build(model.ctx);
    EXPECT_EQ(model.types(), tc.types);
    EXPECT_FALSE(model.latched());
  }
}

// Every case makes one refused call and checks three things together: the return code, the full
// message and the latch. The messages quote sizes and positions, so they depend on the model's
// dimensions in the loop as well as on the arguments.
TEST(ApiStructure, RefusalsPrintTheirMessageAndLatch) {
  struct Case {
    const char* name;
    std::function<int(UM_context*)> call;
    int rc;
    const char* message;
  };
  // Several names share a value and differ in role only: c0, v0 and zero are all 0, used as
  // constraint, variable and coordinate. v1 doubles as a bad coordinate index, since a norm with a
  // single coordinate admits only 0.
  const int c0 = 0, c5 = 5, v0 = 0, v1 = 1, v9 = 9, zero = 0;
  // A local copy, so that the cases can pass either the value or its address through the same
  // capture as the other arguments.
  const double one = 1.0, nan = kNaN;
  const Case cases[] = {
      {"negative count", [&](UM_context* c) { return UM_add_con_linear_struct(c, -1, &c0, &v0, &one); }, UM_RC_BAD_SIZE,
       "ERROR: The number of nonzero elements passed to UM_add_con_linear_struct() must be non-negative.\n"},
      {"null constraint list", [&](UM_context* c) { return UM_add_con_linear_struct(c, 1, nullptr, &v0, &one); },
       UM_RC_NULL_POINTER, "ERROR: Parameter indexCons passed to UM_add_con_linear_struct() is NULL.\n"},
      {"one-term form reports the list form's null",
       [&](UM_context* c) { return UM_add_con_linear_struct_one(c, 2, 0, nullptr, &one); }, UM_RC_NULL_POINTER,
       "ERROR: Parameter indexVars passed to UM_add_con_linear_struct() is NULL.\n"},
      {"variable out of range", [&](UM_context* c) { return UM_add_con_linear_term(c, 0, 9, 1.0); },
       UM_RC_BAD_VAR_INDEX,
       "ERROR: Variable index 9 outside of range.\n"
       "       The index should be less than 2 and non-negative.\n"},
      {"constraint out of range", [&](UM_context* c) { return UM_add_con_linear_term(c, 5, 1, 1.0); },
       UM_RC_BAD_CON_INDEX,
       "ERROR: Constraint index 5 outside of range.\n"
       "       The index should be less than 3 and non-negative.\n"},
      {"undefined coefficient",
       [&](UM_context* c) {
         // The first entry is good and the second is not, so the message must report position 1
         // with its own constraint 1 and variable 1; a check that stopped at entry 0 would miss
         // it.
         const int cons[] = {0, 1};
         const int vars[] = {0, 1};
         const double coefs[] = {1.0, kNaN};
         return UM_add_con_linear_struct(c, 2, cons, vars, coefs);
       },
       UM_RC_BAD_CONSTRAINT,
       "ERROR: Coefficient 1 corresponding to constraint 1 and variable 1.\n"
       "       is undefined.\n"},
      {"deleting before a solve", [&](UM_context* c) { return UM_del_con_linear_term(c, 0, 0); }, UM_RC_ILLEGAL_CALL,
       "ERROR: UM_del_con_linear_struct() can only be called to modify the existing problem\n"
       "       after an initial solve has been performed.\n"},
      {"changing before a solve", [&](UM_context* c) { return UM_chg_obj_linear_term(c, 0, 2.0); }, UM_RC_ILLEGAL_CALL,
       "ERROR: UM_chg_obj_linear_struct() can only be called to modify the existing problem\n"
       "       after an initial solve has been performed.\n"},
      {"undefined objective coefficient", [&](UM_context* c) { return UM_add_obj_linear_term(c, 1, HUGE_VAL); },
       UM_RC_BAD_OBJECTIVE,
       "ERROR: Objective coefficient 0 corresponding to variable 1.\n"
       "       is undefined.\n"},
      {"residual out of range", [&](UM_context* c) { return UM_add_rsd_linear_term(c, 4, 0, 1.0); },
       UM_RC_BAD_RSD_INDEX,
       "ERROR: Residual index 4 outside of range.\n"
       "       The index should be less than 2 and non-negative.\n"},
      {"undefined residual coefficient", [&](UM_context* c) { return UM_add_rsd_linear_term(c, 1, 0, nan); },
       UM_RC_BAD_RSD,
       "ERROR: Coefficient 0 corresponding to residual 1 and variable 0.\n"
       "       is undefined.\n"},
      {"quadratic constraint out of range",
       [&](UM_context* c) { return UM_add_con_quadratic_struct(c, 1, &c5, &v0, &v1, &one); }, UM_RC_BAD_CON_INDEX,
       "ERROR: Constraint index 5 in indexCons[0] outside of range.\n"
       "       The index should be less than 3 and non-negative.\n"},
      {"quadratic second variable out of range", [&](UM_context* c) { return UM_add_obj_quadratic_term(c, 0, 9, 1.0); },
       UM_RC_BAD_VAR_INDEX,
       "ERROR: Variable index 9 in indexVars2[i] outside of range.\n"
       "       The index should be less than 2.\n"},
      {"undefined quadratic constraint coefficient",
       [&](UM_context* c) { return UM_add_con_quadratic_term(c, 2, 1, 0, nan); }, UM_RC_BAD_CONSTRAINT,
       "ERROR: Constraint quadratic coefficient 0 corresponding to\n"
       "       constraint index=2, variable1 index=1, variable2 index=0 is undefined.\n"},
      {"undefined quadratic objective coefficient",
       [&](UM_context* c) { return UM_add_obj_quadratic_term(c, 1, 1, -HUGE_VAL); }, UM_RC_BAD_OBJECTIVE,
       "ERROR: Objective quadratic coefficient 0 corresponding to\n"
       "       variable1 index=1, variable2 index=1 is undefined.\n"},
      {"L2 norm without coordinates",
       [&](UM_context* c) { return UM_add_con_L2norm(c, 0, 0, 1, &zero, &v0, &one, nullptr); }, UM_RC_BAD_SIZE,
       "ERROR: The number of coordinates nCoords passed to UM_add_con_L2norm() must be positive.\n"},
      {"L2 norm on a missing constraint",
       [&](UM_context* c) { return UM_add_con_L2norm(c, 3, 1, 1, &zero, &v0, &one, nullptr); }, UM_RC_BAD_CON_INDEX,
       "ERROR: Constraint index 3 passed to UM_add_con_L2norm() outside of range.\n"
       "       The index should be less than 3 and non-negative.\n"},
      {"L2 norm on a quadratic constraint",
       [&](UM_context* c) {
         // Setup for the refusal: constraint 0 must first become quadratic. This call has to
         // succeed without printing, because the text compared later may hold the norm's message
         // and nothing else.
         EXPECT_EQ(UM_add_con_quadratic_term(c, 0, 0, 0, 1.0), 0);
         return UM_add_con_L2norm(c, 0, 1, 1, &zero, &v0, &one, nullptr);
       },
       UM_RC_BAD_CONSTRAINT,
       "ERROR: Currently L2 norm structure may only be added to constraints\n"
       "       with linear or constant structure.\n"},
      {"L2 norm coordinate out of range",
       [&](UM_context* c) { return UM_add_con_L2norm(c, 0, 1, 1, &v1, &v0, &one, nullptr); }, UM_RC_BAD_CON_INDEX,
       "ERROR: L2 norm matrix row/coordinate index 1 in indexCoords[0] outside of range.\n"
       "       The index should be less than 1 and non-negative.\n"},
      {"L2 norm variable out of range",
       [&](UM_context* c) { return UM_add_con_L2norm(c, 0, 1, 1, &zero, &v9, &one, nullptr); }, UM_RC_BAD_VAR_INDEX,
       "ERROR: L2 norm matrix column/variable index 9 in indexVars[0] outside of range.\n"
       "       The index should be less than 2 and non-negative.\n"},
      {"undefined L2 norm constant",
       [&](UM_context* c) { return UM_add_con_L2norm(c, 0, 1, 1, &zero, &v0, &one, &nan); }, UM_RC_BAD_CONSTRAINT,
       "ERROR: L2 norm value constants[0] is undefined.\n"},
      {"undefined L2 norm coefficient",
       [&](UM_context* c) { return UM_add_con_L2norm(c, 0, 1, 1, &zero, &v1, &nan, nullptr); }, UM_RC_BAD_CONSTRAINT,
       "ERROR: L2 norm matrix coefficient 0 corresponding to\n"
       "       coordinate index=0, variable index=1, is undefined.\n"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // The limits quoted in the messages come from here: variable indices below 2, constraint
    // indices below 3, residual indices below 2. Changing a size means changing those texts.
    Model model(2, 3, 2);
    EXPECT_EQ(tc.call(model.ctx), tc.rc);
    // Compares the whole captured text, so a second message or a stray warning fails the case just
    // as a wrong wording does.
    EXPECT_EQ(model.out.text, tc.message);
    EXPECT_TRUE(model.latched());
  }
}

// A call with nothing to store returns 0 before it looks at its other arguments, which is why null
// lists and even constraint 7 of a one-constraint model pass. It must also stay silent, leave the
// context usable and leave the constraint without a type.
TEST(ApiStructure, EmptyListsReturnAtOnce) {
  struct Case {
    const char* name;
    std::function<int(UM_context*)> call;
  };
  const Case cases[] = {
      {"linear constraint terms",
       [](UM_context* c) { return UM_add_con_linear_struct(c, 0, nullptr, nullptr, nullptr); }},
      {"linear objective terms", [](UM_context* c) { return UM_add_obj_linear_struct(c, 0, nullptr, nullptr); }},
      {"linear residual terms",
       [](UM_context* c) { return UM_add_rsd_linear_struct(c, 0, nullptr, nullptr, nullptr); }},
      {"one-constraint form", [](UM_context* c) { return UM_add_con_linear_struct_one(c, 0, 7, nullptr, nullptr); }},
      {"quadratic constraint terms",
       [](UM_context* c) { return UM_add_con_quadratic_struct(c, 0, nullptr, nullptr, nullptr, nullptr); }},
      {"quadratic objective terms",
       [](UM_context* c) { return UM_add_obj_quadratic_struct(c, 0, nullptr, nullptr, nullptr); }},
      {"L2 norm without matrix or constants",
       [](UM_context* c) { return UM_add_con_L2norm(c, 0, 2, 0, nullptr, nullptr, nullptr, nullptr); }},
      {"zero coefficients skip the index checks",
       [](UM_context* c) {
         // Both indices are out of range for variables and constraints alike, but with zero
         // coefficients the call succeeds. The same kind of index with a nonzero coefficient is
         // refused in the test above.
         const int bad[] = {-4, 99};
         const double zeros[] = {0.0, 0.0};
         return UM_add_con_linear_struct(c, 2, bad, bad, zeros);
       }},
      {"step sizes", [](UM_context* c) { return UM_set_cb_relstepsizes(c, nullptr, 0, nullptr, nullptr); }},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Model model(2, 1, 1);
    EXPECT_EQ(tc.call(model.ctx), 0);
    EXPECT_EQ(model.out.text, "");
    EXPECT_FALSE(model.latched());
    // The model has one constraint, so a single -1 shows that no case slipped any structure onto
    // it.
    EXPECT_EQ(model.types(), std::vector<int>{-1});
  }
}

// With no matrix entries, only the norm of the constants is left: for (3, 4) that is the fixed
// value 5. The call succeeds with a warning, unlike the same call without constants, which the
// empty-list test expects to be silent.
TEST(ApiStructure, EmptyNormMatrixAddsTheConstantNorm) {
  Model model(2, 1);
  const double b[] = {3.0, 4.0};
  EXPECT_EQ(UM_add_con_L2norm(model.ctx, 0, 2, 0, nullptr, nullptr, nullptr, b), 0);
  EXPECT_EQ(model.out.text, "WARNING: The matrix passed to UM_add_con_L2norm() is empty.  Adding constant structure.\n");
  // A constant only: the constraint keeps no function structure.
  EXPECT_EQ(model.types(), std::vector<int>{-1});
}

// Covers refusals while registering a block and while attaching patterns or options to it. Where a
// case needs a block, its lambda registers one first, and that step must succeed silently for the
// final text comparison to hold.
TEST(ApiStructure, CallbackRegistrationRefusals) {
  struct Case {
    const char* name;
    std::function<int(UM_context*)> call;
    int rc;
    const char* message;
  };
  const Case cases[] = {
      {"repeated constraint",
       [](UM_context* c) {
         // Index 1 is within range both times, so only the repetition can be refused.
         const int cons[] = {0, 1, 1};
         return UM_add_eval_callback(c, 1, 3, cons, noop, nullptr);
       },
       UM_RC_BAD_CON_INDEX,
       "ERROR: Constraint index 1 is specified more than once\n"
       "       in the array indexCons passed to UM_add_eval_callback().\n"},
      {"more constraints than the model has",
       [](UM_context* c) {
         // Four entries cannot fit three constraints. Index 0 is repeated as well, so the expected
         // message also fixes the order of the checks: the size is tested before duplicates.
         const int cons[] = {0, 1, 2, 0};
         return UM_add_eval_callback(c, 0, 4, cons, noop, nullptr);
       },
       UM_RC_BAD_SIZE, "ERROR: The number of elements nC passed to UM_add_eval_callback() cannot be greater than 3.\n"},
      {"no routine", [](UM_context* c) { return UM_add_eval_callback_all(c, nullptr, nullptr); }, UM_RC_NULL_POINTER,
       "ERROR: Function callback pointer funcCallback passed to UM_add_eval_callback() is NULL.\n"},
      {"index below -1", [](UM_context* c) { return UM_add_eval_callback_one(c, -2, noop, nullptr); },
       UM_RC_BAD_CON_INDEX,
       "ERROR: Index -2 passed to UM_add_eval_callback_one() outside of range.\n"
       "       The index should be less than 3 and greater than or equal to -1.\n"},
      {"repeated residual",
       [](UM_context* c) {
         const int rsds[] = {1, 1};
         return UM_add_lsq_eval_callback(c, 2, rsds, noop, nullptr);
       },
       UM_RC_BAD_RSD_INDEX,
       "ERROR: Residual index 1 is specified more than once\n"
       "       in the array indexRsds passed to UM_add_lsq_eval_callback().\n"},
      {"pattern without a block",
       [](UM_context* c) { return UM_set_cb_grad(c, nullptr, -1, nullptr, 0, nullptr, nullptr, noop); },
       UM_RC_NULL_POINTER,
       "ERROR: Callback structure cb passed to UM_set_cb_grad() is NULL.\n"
       "       First call UM_add_eval_callback() to define a callback structure.\n"},
      {"repeated gradient variable",
       [](UM_context* c) {
         // Index -1 registers the objective alone, so a gradient pattern is meaningful for this
         // block. The pattern then fails on its repeated variable, and the message names
         // UM_add_eval_callback() although the refusing call is UM_set_cb_grad().
         UMCB* cb = nullptr;
         EXPECT_EQ(UM_add_eval_callback_one(c, -1, noop, &cb), 0);
         const int vars[] = {1, 1};
         return UM_set_cb_grad(c, cb, 2, vars, 0, nullptr, nullptr, noop);
       },
       UM_RC_BAD_VAR_INDEX,
       "ERROR: Variable index 1 is specified more than once\n"
       "       in the array objGradIndexVars passed to UM_add_eval_callback().\n"},
      {"Jacobian entry outside the block",
       [](UM_context* c) {
         // Constraint 2 exists in the model but not in this block, which holds constraint 0 only.
         // The Jacobian is therefore checked against the block's own list and not just the model's
         // range; entry 0 passes and entry 1 is reported.
         UMCB* cb = nullptr;
         EXPECT_EQ(UM_add_eval_callback_one(c, 0, noop, &cb), 0);
         const int cons[] = {0, 2};
         const int vars[] = {0, 1};
         return UM_set_cb_grad(c, cb, 0, nullptr, 2, cons, vars, noop);
       },
       UM_RC_BAD_CON_INDEX,
       "ERROR: Constraint index 2 for sparse Jacobian element 1 was not set\n"
       "       as part of the callback through parameter indexCons passed to UM_add_eval_callback().\n"},
      {"second gradient pattern",
       [](UM_context* c) {
         // The first call sets dense patterns and must succeed. The second still gives a pattern
         // through nV = -1, so it counts as a repeat and is refused; zero counts would have been
         // allowed, as PatternsWithoutCountsReplaceOnlyTheRoutine shows.
         UMCB* cb = nullptr;
         EXPECT_EQ(UM_add_eval_callback_all(c, noop, &cb), 0);
         EXPECT_EQ(UM_set_cb_grad(c, cb, -1, nullptr, -2, nullptr, nullptr, noop), 0);
         return UM_set_cb_grad(c, cb, -1, nullptr, 0, nullptr, nullptr, noop);
       },
       UM_RC_ILLEGAL_CALL,
       "ERROR: UM_set_cb_grad() has already been called for this callback structure,\n"
       "       and should only be called once.\n"},
      {"Hessian variable out of range",
       [](UM_context* c) {
         // Only the second variable of the second pair is bad (4 with two variables), so the
         // message must name both the right list and position 1. No gradient pattern is needed
         // before the Hessian call.
         UMCB* cb = nullptr;
         EXPECT_EQ(UM_add_eval_callback_all(c, noop, &cb), 0);
         const int v1[] = {0, 1};
         const int v2[] = {1, 4};
         return UM_set_cb_hess(c, cb, 2, v1, v2, noop);
       },
       UM_RC_BAD_VAR_INDEX,
       "ERROR: Variable index 4 in hessIndexVars2[1] outside of range.\n"
       "       The index should be less than 2 and non-negative.\n"},
      {"gradopt 6",
       [](UM_context* c) {
         // 6 and -1 are refused here, while BlockSettingsAfterRegistration has 3 accepted.
         UMCB* cb = nullptr;
         EXPECT_EQ(UM_add_eval_callback_all(c, noop, &cb), 0);
         return UM_set_cb_gradopt(c, cb, 6);
       },
       UM_RC_BAD_PARAMINPUT, "ERROR: Value gradopt=6 passed to UM_set_cb_gradopt() is invalid.\n"},
      {"gradopt -1",
       [](UM_context* c) {
         UMCB* cb = nullptr;
         EXPECT_EQ(UM_add_eval_callback_all(c, noop, &cb), 0);
         return UM_set_cb_gradopt(c, cb, -1);
       },
       UM_RC_BAD_PARAMINPUT, "ERROR: Value gradopt=-1 passed to UM_set_cb_gradopt() is invalid.\n"},
      {"repeated step-size variable",
       [](UM_context* c) {
         UMCB* cb = nullptr;
         EXPECT_EQ(UM_add_eval_callback_all(c, noop, &cb), 0);
         const int vars[] = {0, 0};
         const double steps[] = {1e-6, 1e-6};
         return UM_set_cb_relstepsizes(c, cb, 2, vars, steps);
       },
       UM_RC_BAD_VAR_INDEX,
       "ERROR: Variable index 0 is specified more than once\n"
       "       in the array indexVars passed to UM_set_cb_relstepsizes().\n"},
      {"undefined step size",
       [](UM_context* c) {
         // The one-variable form reports its value as entry 0 of a list, hence xRelStepSizes[0] in
         // the message next to variable 1.
         UMCB* cb = nullptr;
         EXPECT_EQ(UM_add_eval_callback_all(c, noop, &cb), 0);
         return UM_set_cb_relstepsize(c, cb, 1, kNaN);
       },
       UM_RC_BAD_PARAMINPUT,
       "ERROR: Parameter xRelStepSizes[0] corresponding to variable 1.\n"
       "       is undefined.\n"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Model model(2, 3, 2);
    EXPECT_EQ(tc.call(model.ctx), tc.rc);
    EXPECT_EQ(model.out.text, tc.message);
    EXPECT_TRUE(model.latched());
  }
}

// Negative counts ask for dense patterns, and the getters must return the resulting sizes, not the
// codes. With four variables and three constraints that is 4 gradient entries, 3 * 4 = 12 Jacobian
// entries and 4 * 5 / 2 = 10 Hessian entries, one triangle with its diagonal. Row and column order
// give the same counts.
TEST(ApiStructure, PatternCodesAndGetters) {
  struct Case {
    const char* name;
    int nV;
    int64_t nnzJ;
    int64_t nnzH;
    int objGrad;
    int64_t jacobian;
    int64_t hessian;
  };
  // Four variables, a block with the objective and three constraints.
  const Case cases[] = {
      {"dense by rows", -1, -2, -2, 4, 12, 10},
      {"dense by columns", -1, -3, -3, 4, 12, 10},
      {"no patterns", 0, 0, 0, 0, 0, 0},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Model model(4, 3);
    UMCB* cb = nullptr;
    // Listed out of order on purpose of coverage: a block accepts its constraints in any sequence,
    // and the counts depend only on how many there are.
    const int cons[] = {2, 0, 1};
    ASSERT_EQ(UM_add_eval_callback(model.ctx, 1, 3, cons, noop, &cb), 0);
    ASSERT_EQ(UM_set_cb_grad(model.ctx, cb, tc.nV, nullptr, tc.nnzJ, nullptr, nullptr, noop), 0);
    ASSERT_EQ(UM_set_cb_hess(model.ctx, cb, tc.nnzH, nullptr, nullptr, noop), 0);
    // Each variable starts at a value other than the one expected, so a getter that returns 0
    // without writing its result fails the checks below.
    int nC = 0, nV = -1, nR = -1;
    int64_t nnzJ = -1, nnzH = -1, rsdNnzJ = -1;
    EXPECT_EQ(UM_get_cb_number_cons(model.ctx, cb, &nC), 0);
    EXPECT_EQ(UM_get_cb_number_rsds(model.ctx, cb, &nR), 0);
    EXPECT_EQ(UM_get_cb_objgrad_nnz(model.ctx, cb, &nV), 0);
    EXPECT_EQ(UM_get_cb_jacobian_nnz(model.ctx, cb, &nnzJ), 0);
    EXPECT_EQ(UM_get_cb_rsd_jacobian_nnz(model.ctx, cb, &rsdNnzJ), 0);
    EXPECT_EQ(UM_get_cb_hessian_nnz(model.ctx, cb, &nnzH), 0);
    EXPECT_EQ(nC, 3);
    EXPECT_EQ(nR, 0);
    EXPECT_EQ(nV, tc.objGrad);
    EXPECT_EQ(nnzJ, tc.jacobian);
    // The block was registered with constraints, so its residual counts stay 0 even when the
    // constraint Jacobian is dense.
    EXPECT_EQ(rsdNnzJ, 0);
    EXPECT_EQ(nnzH, tc.hessian);
    EXPECT_EQ(model.out.text, "");
  }
}

// One triangle of a 3 by 3 matrix with its diagonal: 3 * 4 / 2 = 6 entries. The block holds only
// the objective and the model has no constraints, so the dense Hessian size depends on the
// variables alone.
TEST(ApiStructure, DenseHessianOfThreeVariables) {
  Model model(3, 0);
  UMCB* cb = nullptr;
  ASSERT_EQ(UM_add_eval_callback_one(model.ctx, -1, noop, &cb), 0);
  ASSERT_EQ(UM_set_cb_hess(model.ctx, cb, -2, nullptr, nullptr, noop), 0);
  int64_t nnzH = 0;
  EXPECT_EQ(UM_get_cb_hessian_nnz(model.ctx, cb, &nnzH), 0);
  EXPECT_EQ(nnzH, 6);
}

// A later UM_set_cb_grad() with both counts 0 is not a second pattern, so it is accepted where a
// nonzero count would be refused.
TEST(ApiStructure, PatternsWithoutCountsReplaceOnlyTheRoutine) {
  Model model(2, 1);
  UMCB* cb = nullptr;
  ASSERT_EQ(UM_add_eval_callback_all(model.ctx, noop, &cb), 0);
  ASSERT_EQ(UM_set_cb_grad(model.ctx, cb, -1, nullptr, -2, nullptr, nullptr, noop), 0);
  // Two rounds, so that the zero-count call is shown to be repeatable and not merely allowed once.
  // The routine passed is null, which must be accepted as well.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(UM_set_cb_grad(model.ctx, cb, 0, nullptr, 0, nullptr, nullptr, nullptr), 0);
  }
  int64_t nnzJ = 0;
  EXPECT_EQ(UM_get_cb_jacobian_nnz(model.ctx, cb, &nnzJ), 0);
  // One constraint times two variables from the first, dense call. A 0 here would mean the zero
  // counts had overwritten the stored pattern.
  EXPECT_EQ(nnzJ, 2);
}

TEST(ApiStructure, PatternsOutsideTheBlockAreIgnoredWithAWarning) {
  struct Case {
    const char* name;
    int evalObj;
    int nC;
    const char* message;
  };
  const Case cases[] = {
      {"objective gradient of a constraint block", 0, 1,
       "WARNING: The objective function is not part of the callback in UM_set_cb_grad() (evalObj is FALSE),\n"
       "         however nV is positive.  The objective gradient sparsity pattern will be ignored.\n"},
      {"Jacobian of an objective block", 1, 0,
       "WARNING: The constraints are not part of the callback in UM_set_cb_grad() (nC <= 0),\n"
       "         however nnzJ is positive.  The Jacobian sparsity pattern will be ignored.\n"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Model model(2, 1);
    UMCB* cb = nullptr;
    // Its address is passed in both cases, but with nC = 0 the block takes no constraint from it.
    const int con = 0;
    ASSERT_EQ(UM_add_eval_callback(model.ctx, tc.evalObj, tc.nC, &con, noop, &cb), 0);
    const int vars[] = {0};
    const int cons[] = {0};
    // Each case passes only the pattern its block cannot hold: a constraint block gets nV = 1 and
    // nnzJ = 0, an objective block nV = 0 and nnzJ = 1. That yields exactly one warning per case.
    EXPECT_EQ(UM_set_cb_grad(model.ctx, cb, tc.evalObj ? 0 : 1, vars, tc.nC ? 0 : 1, cons, vars, noop), 0);
    EXPECT_EQ(model.out.text, tc.message);
    int nV = -1;
    int64_t nnzJ = -1;
    EXPECT_EQ(UM_get_cb_objgrad_nnz(model.ctx, cb, &nV), 0);
    EXPECT_EQ(UM_get_cb_jacobian_nnz(model.ctx, cb, &nnzJ), 0);
    // The mismatched pattern is dropped, not stored, so both counts read 0, and the call still
    // counts as a success that leaves the context usable.
    EXPECT_EQ(nV, 0);
    EXPECT_EQ(nnzJ, 0);
    EXPECT_FALSE(model.latched());
  }
}

// A getter given no block returns an error and prints it, but does not latch, in contrast to
// UM_set_cb_grad() with a null block. The two messages appear together because the captured text
// keeps growing between calls.
TEST(ApiStructure, GettersWithoutABlockSpareTheContext) {
  Model model(1, 1);
  int count = 0;
  int64_t nnz = 0;
  EXPECT_EQ(UM_get_cb_number_cons(model.ctx, nullptr, &count), UM_RC_NULL_POINTER);
  EXPECT_EQ(UM_get_cb_hessian_nnz(model.ctx, nullptr, &nnz), UM_RC_NULL_POINTER);
  EXPECT_EQ(model.out.text,
            "ERROR: Callback structure cb passed to UM_get_cb_number_cons() is NULL.\n"
            "ERROR: Callback structure cb passed to UM_get_cb_hessian_nnz() is NULL.\n");
  EXPECT_FALSE(model.latched());
}

TEST(ApiStructure, BlockSettingsAfterRegistration) {
  Model model(3, 1);
  UMCB* cb = nullptr;
  ASSERT_EQ(UM_add_eval_callback_all(model.ctx, noop, &cb), 0);
  EXPECT_EQ(UM_set_cb_gradopt(model.ctx, cb, 3), 0);
  // One step per variable, as the form without an index list needs. The zero in the middle is
  // accepted without a message.
  const double steps[] = {1e-6, 0.0, 1e-4};
  EXPECT_EQ(UM_set_cb_relstepsizes_all(model.ctx, cb, steps), 0);
  int data = 0;
  EXPECT_EQ(UM_set_cb_user_params(model.ctx, cb, &data), 0);
  // Must be checked before the next call, whose warning goes into the same text.
  EXPECT_EQ(model.out.text, "");
  // Null user data is allowed: the call returns 0 and only warns.
  EXPECT_EQ(UM_set_cb_user_params(model.ctx, cb, nullptr), 0);
  EXPECT_EQ(model.out.text, "WARNING: userParams structure passed to UM_set_cb_user_params() is NULL.\n");
  EXPECT_FALSE(model.latched());
}

// One routine serves the new-point, node, cut, lazy-constraint and multistart setters below, as
// they accept the same signature.
int newpt(UM_context*, const double*, const double*, void*) { return 0; }
int linsolver(UM_context*, UMLINSOLrequest*, UMLINSOLresult*, void*) { return 0; }

TEST(ApiStructure, RoutineSettersAnswerAnyTimeUntilLatched) {
  // Neither variables nor constraints: the routine setters must not depend on a model being there,
  // and the linear term further down has nothing to attach to and is refused.
  Model model(0, 0);
  int data = 0;
  EXPECT_EQ(UM_set_newpt_callback(model.ctx, newpt, &data), 0);
  EXPECT_EQ(UM_set_newpt_callback(model.ctx, nullptr, nullptr), 0);
  EXPECT_EQ(UM_set_mip_node_callback(model.ctx, newpt, nullptr), 0);
  EXPECT_EQ(UM_set_mip_usercuts_callback(model.ctx, newpt, nullptr), 0);
  EXPECT_EQ(UM_set_mip_lazyconstraints_callback(model.ctx, newpt, nullptr), 0);
  EXPECT_EQ(UM_set_ms_process_callback(model.ctx, newpt, nullptr), 0);
  EXPECT_EQ(UM_set_ms_initpt_callback(model.ctx, nullptr, nullptr), 0);
  EXPECT_EQ(UM_set_linsolver_callback(model.ctx, linsolver, &data), 0);
  EXPECT_EQ(model.out.text, "");

  // With a null context there is no print callback to catch output, so anything written to stderr
  // is captured and dropped; only the return code is checked.
  testing::internal::CaptureStderr();
  EXPECT_EQ(UM_set_linsolver_callback(nullptr, linsolver, nullptr), UM_RC_BAD_KCPTR);
  testing::internal::GetCapturedStderr();

  // A refused structure call latches the context; the setters then refuse too.
  EXPECT_EQ(UM_add_con_linear_term(model.ctx, 0, 0, 1.0), UM_RC_ILLEGAL_CALL);
  // Removes the message of the refused term, so that the final check shows the two refused setters
  // print nothing themselves.
  model.out.text.clear();
  EXPECT_EQ(UM_set_newpt_callback(model.ctx, newpt, nullptr), UM_RC_ILLEGAL_CALL);
  EXPECT_EQ(UM_set_puts_callback(model.ctx, &PrintCapture::callback, &model.out), UM_RC_ILLEGAL_CALL);
  EXPECT_EQ(model.out.text, "");
}

}  // namespace
