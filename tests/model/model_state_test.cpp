// Model-API behaviour that the public header cannot show: the rules after a
// solve (no solve runs here; the state is set as a solve leaves it), stored
// values, array growth and allocation failures.
#include <gtest/gtest.h>

#include <string>

#include "model/model_store.h"
#include "core/alloc.h"
#include "core/context.h"
#include "support/model_fixture.h"
#include "support/capture.h"
#include "ulmora.h"

namespace {

// Stands in for a finished solve by changing the state alone: no solution is computed, so tests
// may look at stored model data but not at results.
struct Model : ModelFixture {
  Model(int nV, int nC) : ModelFixture(nV, nC) {}
  void solved() { ctx->solveState = -1; }
};

// Calls that change the structure are refused after a solve, while bounds, added items and deleted
// constants are accepted without a message.
TEST(ApiModelState, StructureCallsAfterASolve) {
  struct Case {
    const char* name;
    // The lambdas capture nothing and so convert to a plain function pointer, which lets one table
    // hold calls with different arguments.
    int (*call)(UM_context*);
    const char* message;  // null: accepted
  };
  const Case cases[] = {
      {"variable property", [](UM_context* c) { return UM_set_var_property(c, 0, 1); },
       "ERROR: UM_set_var_properties() cannot be called to modify the existing problem\n"},
      {"residuals", [](UM_context* c) { return UM_add_rsds(c, 1, nullptr); },
       "ERROR: UM_add_rsds() cannot be called to modify the existing problem\n"},
      {"pairs",
       [](UM_context* c) {
         // A valid pair of two different variables, so the refusal can come from the solved state
         // alone.
         const int t = 0, a = 0, b = 1;
         return UM_set_compcons(c, 1, &t, &a, &b);
       },
       "ERROR: UM_set_compcons() cannot be called to modify the existing problem\n"},
      {"objective property", [](UM_context* c) { return UM_set_obj_property(c, 1); },
       "ERROR: UM_set_obj_property() cannot be called to modify the existing problem\n"},
      {"constraint property all form",
       [](UM_context* c) {
         const int p[] = {1, 1};
         return UM_set_con_properties_all(c, p);
       },
       "ERROR: UM_set_con_properties_all() cannot be called to modify the existing problem\n"},
      {"bounds", [](UM_context* c) { return UM_set_var_lobnd(c, 0, 1.0); }, nullptr},
      {"more variables", [](UM_context* c) { return UM_add_vars(c, 2, nullptr); }, nullptr},
      {"more constraints", [](UM_context* c) { return UM_add_cons(c, 2, nullptr); }, nullptr},
      {"deleting the objective constant", [](UM_context* c) { return UM_del_obj_constant(c); }, nullptr},
      {"deleting all constraint constants", [](UM_context* c) { return UM_del_con_constants_all(c); }, nullptr},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Each case needs a fresh model, since a refused call latches the context and would spoil the
    // next case.
    Model model(2, 2);
    model.solved();
    // Drops whatever was printed while the model was built, because the text is compared as a
    // whole.
    model.out.text.clear();
    const int rc = tc.call(model.ctx);
    if (tc.message == nullptr) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(model.out.text, "");
    } else {
      EXPECT_EQ(rc, UM_RC_ILLEGAL_CALL);
      // The second line is the same for every refusal. The first names the function that does the
      // work, so the single-item UM_set_var_property is reported under the name of its list form.
      EXPECT_EQ(model.out.text, std::string(tc.message) + "       after a solve.\n");
      EXPECT_EQ(model.ctx->illegalCallLatch, 1);
    }
  }
}

// Before a solve constants go straight into the loaded arrays. Afterwards the loaded values stay
// as they are and the changes are collected beside them.
TEST(ApiModelState, ConstantsBeforeAndAfterASolve) {
  Model model(1, 2);
  UM_context* ctx = model.ctx;
  ASSERT_EQ(UM_add_con_constant(ctx, 0, 2.0), 0);
  // The same call twice adds up, 2 + 2 = 4, instead of replacing the first value.
  ASSERT_EQ(UM_add_con_constant(ctx, 0, 2.0), 0);
  ASSERT_EQ(UM_add_obj_constant(ctx, 1.5), 0);
  ASSERT_EQ(UM_add_obj_constant(ctx, 1.5), 0);
  EXPECT_EQ(ctx->cConstants[0], 4.0);
  EXPECT_EQ(ctx->model->objConstant[0], 3.0);

  model.solved();
  ASSERT_EQ(UM_add_con_constant(ctx, 0, 2.0), 0);
  // The loaded 4.0 must not move here; the new 2.0 waits in conConstDelta.
  EXPECT_EQ(ctx->cConstants[0], 4.0);
  EXPECT_EQ(ctx->model->conConstDelta[0], 2.0);
  const double changes[] = {7.0, -1.0};
  // A change marks the loaded constant as deleted and adds its value to what is pending.
  // Constraint 0 already had 2 waiting, so it shows 2 + 7 = 9, and constraint 1 shows 0 - 1 = -1.
  ASSERT_EQ(UM_chg_con_constants_all(ctx, changes), 0);
  EXPECT_EQ(ctx->model->conConstDeleted[0], 1);
  EXPECT_EQ(ctx->model->conConstDeleted[1], 1);
  EXPECT_EQ(ctx->model->conConstDelta[0], 9.0);
  EXPECT_EQ(ctx->model->conConstDelta[1], -1.0);

  ASSERT_EQ(UM_chg_obj_constant(ctx, 7.0), 0);
  // The objective follows the same scheme: the loaded 3.0 stays, the deleted flag is set and 7.0
  // is pending.
  EXPECT_EQ(ctx->model->objConstant[0], 3.0);
  EXPECT_EQ(ctx->model->objConstantDeleted[0], 1);
  EXPECT_EQ(ctx->model->objConstantDelta[0], 7.0);
  // Changing constants does not take the model out of its solved state.
  EXPECT_EQ(ctx->solveState, -1);
}

TEST(ApiModelState, DeclaredCurvature) {
  struct Case {
    const char* name;
    int value;
    int expected;  // starting from 5 (an unchanged entry keeps it)
  };
  // The value is read as bits. 3 has bits 0 and 1 set, and bit 0 decides, giving 1; 2 has bit 1
  // alone and gives -1; 4 has neither, so the stored entry is left untouched.
  const Case cases[] = {{"bit 0 wins", 3, 1}, {"bit 1", 2, -1}, {"neither bit", 4, 5}, {"127", 127, 1}};
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Model model(1, 1);
    // Starts from 5, which differs from both 1 and -1, so an entry that was left alone can be told
    // from one that was written.
    model.ctx->cProperties[0] = 5;
    model.ctx->modelHdr.objProperty = 5;
    EXPECT_EQ(UM_set_con_property(model.ctx, 0, tc.value), 0);
    EXPECT_EQ(UM_set_obj_property(model.ctx, tc.value), 0);
    EXPECT_EQ(model.ctx->cProperties[0], tc.expected);
    EXPECT_EQ(model.ctx->modelHdr.objProperty, tc.expected);
  }
}

// A list is applied element by element, with no rollback when an index is refused.
TEST(ApiModelState, FailingListKeepsEarlierElements) {
  Model model(5, 0);
  // With 5 variables, index 0 is stored, 7 stops the call, and index 1 is never reached and keeps
  // its default.
  const int idx[] = {0, 7, 1};
  const double lo[] = {-1.0, -2.0, -3.0};
  EXPECT_EQ(UM_set_var_lobnds(model.ctx, 3, idx, lo), UM_RC_BAD_VAR_INDEX);
  EXPECT_EQ(model.ctx->xLoBnds[0], -1.0);
  EXPECT_EQ(model.ctx->xLoBnds[1], -ULM_INFINITY);
  EXPECT_EQ(model.ctx->returnCode, UM_RC_BAD_VAR_INDEX);
  // A failing setter leaves a request code and sets the latch as well as the return code. The
  // failing getter in the next test leaves both at 0.
  EXPECT_EQ(model.ctx->requestCode, 5);
  EXPECT_EQ(model.ctx->illegalCallLatch, 1);
}

TEST(ApiModelState, GetterFailureStoresOnlyItsCode) {
  Model model(2, 0);
  double v;
  EXPECT_EQ(UM_get_var_lobnd(model.ctx, 9, &v), UM_RC_BAD_VAR_INDEX);
  EXPECT_EQ(model.ctx->returnCode, UM_RC_BAD_VAR_INDEX);
  EXPECT_EQ(model.ctx->requestCode, 0);
  EXPECT_EQ(model.ctx->illegalCallLatch, 0);
}

// Fills the optional arrays first, then adds items, so that each array has to grow, keep its old
// values and give the new items their defaults.
TEST(ApiModelState, GrowthAfterASolveKeepsEveryArrayInStep) {
  Model model(2, 1);
  UM_context* ctx = model.ctx;
  ASSERT_EQ(UM_set_var_scaling(ctx, 1, 4.0, 2.0), 0);
  // With 1 constraint this multiplier sits at index 1 + 1 = 2 of lambda. Once there are 3
  // constraints it must be found at 3 + 1 = 4.
  ASSERT_EQ(UM_set_var_dual_init_value(ctx, 1, 8.0), 0);
  ASSERT_EQ(UM_set_con_dual_init_value(ctx, 0, 3.0), 0);
  ASSERT_EQ(UM_set_con_scaling(ctx, 0, 5.0), 0);
  ASSERT_EQ(UM_set_mip_intvar_strategy(ctx, 0, 1), 0);  // continuous: creates the array only
  const int t = 0, a = 0, b = 1;
  ASSERT_EQ(UM_set_compcons(ctx, 1, &t, &a, &b), 0);
  model.solved();
  ASSERT_EQ(UM_add_con_constant(ctx, 0, 1.0), 0);  // creates the pending additions

  // Adding constraints is the harder case, because it opens a gap in the middle of lambda and the
  // bound multipliers have to move up by two.
  ASSERT_EQ(UM_add_cons(ctx, 2, nullptr), 0);
  ASSERT_EQ(UM_add_vars(ctx, 2, nullptr), 0);
  ASSERT_EQ(ctx->n, 4);
  ASSERT_EQ(ctx->m, 3);
  EXPECT_EQ(ctx->model->numVars, 4);
  EXPECT_EQ(ctx->model->numCons, 3);
  // Constraint multipliers first, each variable keeps its bound multiplier.
  const double lambda[] = {3.0, 0.0, 0.0, 0.0, 8.0, 0.0, 0.0};
  // Seven entries for 3 constraints and 4 variables: 3.0 stays at index 0 and 8.0 has moved to
  // index 4.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(ctx->lambda[i], lambda[i]) << "lambda " << i;
  EXPECT_EQ(ctx->xScaleFactors[1], 4.0);
  EXPECT_EQ(ctx->xScaleFactors[3], 1.0);
  EXPECT_EQ(ctx->xScaleCenters[3], 0.0);
  // The default is -1, not 0, so a newly grown slot cannot be left merely zeroed. The same holds
  // for the partner index and the constraint type below.
  EXPECT_EQ(ctx->xStrategies[3], -1);
  EXPECT_EQ(ctx->ccPartner[0], 1);
  EXPECT_EQ(ctx->ccPartner[3], -1);
  EXPECT_EQ(ctx->cScaleFactors[0], 5.0);
  EXPECT_EQ(ctx->cScaleFactors[2], 1.0);
  EXPECT_EQ(ctx->cTypes[2], -1);
  EXPECT_EQ(ctx->cUpBnds[2], ULM_INFINITY);
  // The array of pending constants was created while there was one constraint, so it has to grow
  // too.
  EXPECT_EQ(ctx->model->conConstDelta[2], 0.0);
  EXPECT_EQ(ctx->xLoBnds[3], -ULM_INFINITY);
  // The new items take settings like the old ones.
  EXPECT_EQ(UM_set_var_scaling(ctx, 3, 2.0, 1.0), 0);
  EXPECT_EQ(UM_add_con_constant(ctx, 2, 1.0), 0);
  EXPECT_EQ(ctx->model->conConstDelta[2], 1.0);
}

TEST(ApiModelState, PrioritiesAndStrategyCounts) {
  Model model(3, 0);
  UM_context* ctx = model.ctx;
  // Variable 0 becomes integer and variable 2 binary, while variable 1 stays continuous and takes
  // no branching settings.
  ASSERT_EQ(UM_set_var_type(ctx, 0, 1), 0);
  ASSERT_EQ(UM_set_var_type(ctx, 2, 2), 0);
  const int idx[] = {0, 1, 2};
  // 5 is stored for variable 0, 4 is dropped because variable 1 is continuous, and -2 is raised to
  // 0.
  const int prio[] = {5, 4, -2};
  ASSERT_EQ(UM_set_mip_branching_priorities(ctx, 3, idx, prio), 0);
  EXPECT_EQ(ctx->xPriorities[0], 5);
  EXPECT_EQ(ctx->xPriorities[1], 0);
  EXPECT_EQ(ctx->xPriorities[2], 0);
  EXPECT_EQ(ctx->modelHdr.xPrioritiesSet, 1);
  ASSERT_EQ(UM_set_mip_intvar_strategy(ctx, 0, 1), 0);
  ASSERT_EQ(UM_set_mip_intvar_strategy(ctx, 0, 1), 0);
  ASSERT_EQ(UM_set_mip_intvar_strategy(ctx, 2, 2), 0);
  ASSERT_EQ(UM_set_mip_intvar_strategy(ctx, 1, 2), 0);  // continuous: ignored
  // The count goes up with each accepted call, not with each variable: variable 0 was set twice
  // and counts as 2.
  EXPECT_EQ(ctx->modelHdr.xStrategyRelaxCount, 2);
  EXPECT_EQ(ctx->modelHdr.xStrategyMpecCount, 1);
  // The ignored call still leaves the array in place, with -1 for the continuous variable.
  EXPECT_EQ(ctx->xStrategies[1], -1);
}

TEST(ApiModelState, ScalingsAndFlags) {
  Model model(2, 0);
  UM_context* ctx = model.ctx;
  const int idx[] = {0, 1};
  const double centres[] = {3.0, 4.0};
  // Null factors are allowed and mean 1.0 for each listed variable, while the centres are still
  // taken.
  ASSERT_EQ(UM_set_var_scalings(ctx, 2, idx, nullptr, centres), 0);
  EXPECT_EQ(ctx->modelHdr.xScalingsSet, 1);
  EXPECT_EQ(ctx->xScaleFactors[0], 1.0);
  EXPECT_EQ(ctx->xScaleCenters[1], 4.0);
  ASSERT_EQ(UM_set_var_scaling(ctx, 0, 5.0, 0.0), 0);
  // A factor that is not positive is accepted but stored as 1.0, so it also wipes out the 5.0 set
  // just before.
  ASSERT_EQ(UM_set_var_scaling(ctx, 0, -1.0, 0.0), 0);
  EXPECT_EQ(ctx->xScaleFactors[0], 1.0);
  ASSERT_EQ(UM_set_obj_scaling(ctx, 0.0), 0);
  EXPECT_EQ(ctx->modelHdr.objScaleFactor, 1.0);
  // A zero objective factor counts as no scaling: the flag stays 0 and the factor stays 1.0.
  EXPECT_EQ(ctx->modelHdr.objScalingSet, 0);
  ASSERT_EQ(UM_set_obj_scaling(ctx, 2.5), 0);
  EXPECT_EQ(ctx->modelHdr.objScaleFactor, 2.5);
  EXPECT_EQ(ctx->modelHdr.objScalingSet, 1);
  ASSERT_EQ(UM_set_var_primal_init_value(ctx, 1, 0.5), 0);
  EXPECT_EQ(ctx->x[1], 0.5);
  EXPECT_EQ(ctx->xInitGiven[1], 1);
  EXPECT_EQ(ctx->xInitGiven[0], 0);
  // One given start value ends the default start for x as a whole, while xInitGiven still tells
  // which variables were set. The multipliers are not affected.
  EXPECT_EQ(ctx->xInitIsDefault, 0);
  EXPECT_EQ(ctx->lambdaInitIsDefault, 1);
}

TEST(ApiModelState, NameBuffersFitTheLongestNameOfTheCall) {
  Model model(2, 0);
  UM_context* ctx = model.ctx;
  const int idx[] = {0, 1};
  const char* names[] = {"a", "abcdef"};
  ASSERT_EQ(UM_set_var_names(ctx, 2, idx, names), 0);
  EXPECT_STREQ(ctx->xNames[0], "a");
  EXPECT_STREQ(ctx->xNames[1], "abcdef");
  // The new name is longer than the "a" stored before, so it must not be written into a buffer
  // that fits that first name alone.
  ASSERT_EQ(UM_set_var_name(ctx, 0, "ab"), 0);
  EXPECT_STREQ(ctx->xNames[0], "ab");
  ASSERT_EQ(UM_set_obj_name(ctx, "profit"), 0);
  EXPECT_STREQ(ctx->objName, "profit");
  EXPECT_EQ(ctx->modelHdr.namesSet, 1);
}

TEST(ApiModelState, OutOfMemoryReturnsThroughTheCall) {
  struct Case {
    const char* name;
    int (*call)(UM_context*);
  };
  // Every call that changes the model latches on a failed allocation, so a
  // caller that ignores the code cannot solve a model short of that call.
  const Case cases[] = {
      {"adding variables", [](UM_context* c) { return UM_add_vars(c, 3, nullptr); }},
      {"adding constraints", [](UM_context* c) { return UM_add_cons(c, 3, nullptr); }},
      {"names", [](UM_context* c) { return UM_set_var_name(c, 0, "x0"); }},
      {"all form's index list",
       [](UM_context* c) {
         const double v[] = {1.0, 1.0};
         return UM_set_var_feastols_all(c, v);
       }},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Model model(2, 0);
    // Armed after the model was built, so the first allocation made by the call under test is the
    // one that fails.
    ulm_test_fail_allocation(model.ctx, 1);
    EXPECT_EQ(tc.call(model.ctx), UM_RC_OUT_OF_MEMORY);
    EXPECT_EQ(model.ctx->returnCode, UM_RC_OUT_OF_MEMORY);
    EXPECT_EQ(model.ctx->illegalCallLatch, 1);
    // The mutex was released: this would block otherwise.
    EXPECT_EQ(pthread_mutex_trylock(&model.ctx->mutex), 0);
    // Gives back the lock just taken, so that the context is released with its mutex free.
    pthread_mutex_unlock(&model.ctx->mutex);
  }
}

TEST(ApiModelState, OutOfMemoryInAGetterDoesNotLatch) {
  Model model(2, 0);
  double lo[2] = {0.0, 0.0};
  ulm_test_fail_allocation(model.ctx, 1);
  // The form for all variables needs an index list, and building it is the allocation that fails.
  // A getter changes nothing in the model, so the context stays usable.
  EXPECT_EQ(UM_get_var_lobnds_all(model.ctx, lo), UM_RC_OUT_OF_MEMORY);
  ulm_test_fail_allocation(model.ctx, 0);
  EXPECT_EQ(model.ctx->illegalCallLatch, 0);
  // The same call now succeeds, and it replaces the zeros in lo with the default lower bound.
  EXPECT_EQ(UM_get_var_lobnds_all(model.ctx, lo), 0);
  EXPECT_EQ(lo[0], -ULM_INFINITY);
}

TEST(ApiModelState, CopyOfAnEmptyStore) {
  Model parent(2, 1);
  Model child(2, 1);
  ASSERT_EQ(UM_add_obj_constant(parent.ctx, 2.0), 0);
  ASSERT_EQ(UMMODcopy(parent.ctx, parent.ctx->model, child.ctx->model), 0);
  const UMMOD* to = child.ctx->model;
  EXPECT_EQ(to->numVars, 2);
  EXPECT_EQ(to->numCons, 1);
  EXPECT_EQ(to->varsAdded, 1);
  EXPECT_EQ(to->objConstant[0], 2.0);
  // No terms does not mean no arrays: the copy still has its value and index arrays, while
  // jacTermKinds stays null. Code that works on a copied store has to expect both.
  EXPECT_EQ(to->jacTermCount, 0);
  EXPECT_NE(to->jacTermValues, nullptr);
  EXPECT_NE(to->hessTermVars1, nullptr);
  EXPECT_EQ(to->jacTermKinds, nullptr);
}

}  // namespace
