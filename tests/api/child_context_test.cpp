// Child contexts of internal sub-solves: creation and the copy of the
// parent's options and model.
#include "api/child_context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "model/model_store.h"
#include "core/alloc.h"
#include "core/fatal.h"
#include "core/context.h"
#include "support/model_fixture.h"
#include "support/capture.h"
#include "ulmora.h"

namespace {

using Parent = ModelFixture;

// Owns one child context for the length of a test. `out` is built before the constructor body
// passes its address as the print target, and it is destroyed only after the destructor body has
// freed the context, so the callback has a live buffer throughout. Declare a Child after its
// parent: locals are destroyed in reverse order, and the child keeps a pointer to the root
// context. The EXPECT in the constructor does not stop the test, so a test that dereferences ctx
// may want its own ASSERT.
struct Child {
  UM_context* ctx = nullptr;
  PrintCapture out;
  Child(UM_context* parent, int kind) {
    ctx = um_new_puts_subproblem(parent, &PrintCapture::callback, &out, nullptr, kind);
    EXPECT_NE(ctx, nullptr);
  }
  ~Child() { EXPECT_EQ(UM_free(&ctx), 0); }
};

// The copy runs inside a call on the parent.
int copy(UM_context* parent, UM_context* child, int copyTypes, int copySolverState) {
  // The result of um_copy_problem comes back through ulm_call_unlocked, and a failure is also
  // recorded in the parent's returnCode, as the out-of-memory test below relies on.
  return ulm_call_unlocked(parent, [&] { return um_copy_problem(parent, child, copyTypes, copySolverState); });
}

}  // namespace

TEST(ApiChildContext, CreationPrintsThroughItsOwnCallback) {
  Parent parent(1, 0);
  Child child(parent.ctx, 2);
  ASSERT_NE(child.ctx, nullptr);
  EXPECT_EQ(child.ctx->rootContext, parent.ctx);
  EXPECT_EQ(child.ctx->isTopLevel, 0);
  EXPECT_EQ(child.ctx->isMultistartSubproblem, 1);
  EXPECT_EQ(child.ctx->modelApi, 1);
  // A count of -1 is refused. The message has to land in the child's buffer, and the parent's
  // buffer must stay empty.
  EXPECT_EQ(UM_add_vars(child.ctx, -1, nullptr), UM_RC_BAD_SIZE);
  EXPECT_EQ(child.out.text, "ERROR: UM_add_vars given a bad problem size.\n");
  EXPECT_EQ(parent.out.text, "");

  // A child of a child shares the top-level root.
  Child grandchild(child.ctx, 1);
  EXPECT_EQ(grandchild.ctx->rootContext, parent.ctx);
  // Nothing was copied into the grandchild, so this is the value a newly created child starts
  // with.
  EXPECT_EQ(grandchild.ctx->feastolabs, 1e-6);
}

// Gives the parent non-default options, bounds, names and types, copies it with types kept and
// solver state left out, then checks both what arrived and that later edits of the child leave the
// parent alone.
TEST(ApiChildContext, CopyOfOptionsAndModel) {
  Parent parent(3, 2);
  UM_context* p = parent.ctx;
  ASSERT_EQ(UM_set_int_param(p, 1014, 77), 0);      // maxit
  ASSERT_EQ(UM_set_double_param(p, 1022, 1e-5), 0);  // feastol
  ASSERT_EQ(UM_set_int_param(p, 1007, 2), 0);        // gradopt: copied as it is
  const double lo[] = {-1, -2, -3};
  const double up[] = {1, 2, 3};
  ASSERT_EQ(UM_set_var_lobnds_all(p, lo), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(p, up), 0);
  ASSERT_EQ(UM_set_con_lobnd(p, 1, 4.0), 0);
  ASSERT_EQ(UM_set_var_name(p, 0, "x0"), 0);
  ASSERT_EQ(UM_set_con_name(p, 1, "c1"), 0);
  const int types[] = {0, 1, 1};
  ASSERT_EQ(UM_set_var_types_all(p, types), 0);

  int marker = 0;
  p->newptUserData = &marker;  // callbacks go with the model

  Child child(p, 2);
  child.ctx->maxit = 5;  // the copy resets the child's options first
  ASSERT_EQ(copy(p, child.ctx, 1, 0), 0);
  UM_context* c = child.ctx;
  EXPECT_EQ(c->maxit, 77);
  EXPECT_EQ(c->feastol, 1e-5);
  // The parent never set this one, so the child must hold the default beside the two changed
  // tolerances and limits.
  EXPECT_EQ(c->opttol, 1e-6);
  EXPECT_EQ(c->gradopt, 2);
  ASSERT_EQ(c->n, 3);
  ASSERT_EQ(c->m, 2);
  EXPECT_EQ(c->model->numVars, 3);
  EXPECT_EQ(c->model->numCons, 2);
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(c->xLoBnds[j], lo[j]);
    EXPECT_EQ(c->xUpBnds[j], up[j]);
    EXPECT_EQ(c->xTypes[j], types[j]);
  }
  EXPECT_EQ(c->cLoBnds[1], 4.0);
  // Equal values are not enough: the arrays must be separate storage, or the bound change further
  // down would write into the parent.
  EXPECT_NE(c->xLoBnds, p->xLoBnds);
  EXPECT_EQ(c->solveState, 0);
  EXPECT_EQ(c->newptUserData, &marker);

  // Names are never copied.
  EXPECT_EQ(c->modelHdr.namesSet, 0);
  EXPECT_EQ(c->xNames, nullptr);
  EXPECT_EQ(c->cNames, nullptr);

  // The child is a model of its own.
  EXPECT_EQ(UM_set_var_lobnd(c, 0, -10.0), 0);
  // The child's bound is now -10 while the parent keeps the -1 it was given.
  EXPECT_EQ(p->xLoBnds[0], -1.0);
  EXPECT_EQ(UM_add_vars(c, 1, nullptr), 0);
  EXPECT_EQ(c->n, 4);
  EXPECT_EQ(p->n, 3);
}

// With copyTypes 0 the integer and binary variables (types 1 and 2) both arrive as continuous
// (type 0), and everything that marks the child as a mixed-integer problem is cleared.
TEST(ApiChildContext, ContinuousRelaxation) {
  Parent parent(2, 1);
  UM_context* p = parent.ctx;
  const int types[] = {1, 2};
  ASSERT_EQ(UM_set_var_types_all(p, types), 0);
  // Set by hand to imitate a parent in the middle of a tree search that already has an incumbent,
  // so the copy has something to reset.
  p->isMip = 1;
  p->mipResult.incumbentExists = 1;
  Child child(p, 1);
  ASSERT_EQ(copy(p, child.ctx, 0, 0), 0);
  EXPECT_EQ(child.ctx->xTypes[0], 0);
  EXPECT_EQ(child.ctx->xTypes[1], 0);
  EXPECT_EQ(child.ctx->isMip, 0);
  EXPECT_EQ(child.ctx->mipResult.incumbentExists, 0);
  EXPECT_EQ(child.ctx->mipIncumbentX, nullptr);
  EXPECT_EQ(child.ctx->mipResult.absGap, UM_INFBOUND);
}

// With copySolverState 1 the child reports solveState -1. Changing a constraint constant is then
// accepted while setting a variable property is refused, and the parent's own state stays at 0.
TEST(ApiChildContext, SolverStateAllowsOnlyCoefficientChanges) {
  Parent parent(2, 1);
  Child child(parent.ctx, 1);
  ASSERT_EQ(copy(parent.ctx, child.ctx, 1, 1), 0);
  EXPECT_EQ(child.ctx->solveState, -1);
  EXPECT_EQ(UM_chg_con_constant(child.ctx, 0, 2.5), 0);
  EXPECT_EQ(UM_set_var_property(child.ctx, 0, 1), UM_RC_ILLEGAL_CALL);
  EXPECT_EQ(parent.ctx->solveState, 0);
}

TEST(ApiChildContext, ModelsWithoutSomeParts) {
  struct Case {
    const char* name;
    int nV;
    int nC;
  };
  const Case cases[] = {{"no model yet", 0, 0}, {"unconstrained", 4, 0}, {"bound constrained", 2, 0}, {"with constraints", 2, 3}};
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Parent parent(tc.nV, tc.nC);
    // Only the "bound constrained" case matches. It gives variable 1 a lower bound of 0.5 that
    // must survive a copy in which no constraint arrays exist.
    if (tc.nV == 2 && tc.nC == 0) {
      ASSERT_EQ(UM_set_var_lobnd(parent.ctx, 1, 0.5), 0);
    }
    Child child(parent.ctx, 3);
    ASSERT_EQ(copy(parent.ctx, child.ctx, 1, 1), 0);
    EXPECT_EQ(child.ctx->n, tc.nV);
    EXPECT_EQ(child.ctx->m, tc.nC);
    if (tc.nC == 0) {
      EXPECT_EQ(child.ctx->cLoBnds, nullptr);
    }
    if (tc.nV == 2 && tc.nC == 0) {
      EXPECT_EQ(child.ctx->xLoBnds[1], 0.5);
    }
    // The copy is a working model: it grows like any other.
    EXPECT_EQ(UM_add_cons(child.ctx, 1, nullptr), 0);
    // For "no model yet" this means one row and no variables; for "with constraints" it goes from
    // 3 to 4.
    EXPECT_EQ(child.ctx->m, tc.nC + 1);
  }
}

TEST(ApiChildContext, CopyFailsCleanlyWithoutMemory) {
  Parent parent(3, 2);
  Child child(parent.ctx, 2);
  // Armed after both contexts exist, so the failure strikes inside the copy and not during
  // creation.
  ulm_test_fail_allocation(parent.ctx, 3);
  EXPECT_EQ(copy(parent.ctx, child.ctx, 1, 0), UM_RC_OUT_OF_MEMORY);
  EXPECT_EQ(parent.ctx->returnCode, UM_RC_OUT_OF_MEMORY);
  // The half-made child is still released completely.
}
