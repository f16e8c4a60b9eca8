// The presolve record: operation stack growth, the post-solve storage of rows
// and columns, and the requests for more room.
#include <gtest/gtest.h>

#include <string>

#include "presolve/presolve_fixture.h"
#include "presolve/presolve_record.h"
#include "presolve/presolve_shared.h"

namespace {

using PresolveRecord = PresolveContext;

// x0 + 2 x1 >= 1, 3 x1 - x2 <= 4, both linear; x0 also in the objective.
HandModel twoRows() {
  HandModel h;
  h.n = 3;
  h.m = 2;
  h.xLo = {0, 0, 0};
  h.xUp = {10, 10, 10};
  h.objGrad = {5, 0.5, 0};
  h.cLo = {1, -DBL_MAX};
  h.cUp = {DBL_MAX, 4};
  h.jac = {{0, 0, 1.0}, {0, 1, 2.0}, {1, 1, 3.0}, {1, 2, -1.0}};
  return h;
}

// The presolve flags the storage routines read.
void flagsFor(UM_context* ctx) {
  handCopy(ctx, &ctx->xRemoved, std::vector<int32_t>(ctx->n, 0));
  handCopy(ctx, &ctx->cRemoved, std::vector<int32_t>(ctx->m, 0));
}

TEST_F(PresolveRecord, EmptyProblemStackStartsAtZeroAndGrowsOnFirstPush) {
  UMPresolve* rec = PresolveConstruct(ctx);
  EXPECT_EQ(rec->stack->capacity, 0);
  EXPECT_EQ(rec->stack->top, -1);
  EXPECT_EQ(rec->deducedIndex, -1);
  EXPECT_EQ(PSVStackAddOperation(rec->stack, PSV_OP_FIXED_VAR, 0, nullptr), 0);
  EXPECT_EQ(rec->stack->capacity, 1000);
  EXPECT_EQ(rec->stack->top, 0);
  EXPECT_EQ(rec->stack->entries[0]->id, 0);
  EXPECT_EQ(out.text, "");  // growth is reported only at presolve_debug 2
  PresolveDestructRecord(ctx, &rec);
  EXPECT_EQ(rec, nullptr);
  PresolveDestructRecord(ctx, &rec);
}

TEST_F(PresolveRecord, StackGrowsByAThousandAfterItsLastSlot) {
  for (int debug : {1, 2}) {
    SCOPED_TRACE(debug);
    out.text.clear();
    ctx->presolve_debug = debug;
    PSVStack* s = PSVStackConstruct(ctx, 1000);
    for (int k = 0; k < 1000; ++k) ASSERT_EQ(PSVStackAddOperation(s, PSV_OP_SING_CON, k, nullptr), 0);
    EXPECT_EQ(s->top, 999);
    EXPECT_EQ(s->capacity, 1000);
    EXPECT_EQ(out.text, "");
    EXPECT_EQ(PSVStackAddOperation(s, PSV_OP_FIXED_VAR, 7, nullptr), 0);
    EXPECT_EQ(s->capacity, 2000);
    EXPECT_EQ(s->entries[1000]->id, 1000);
    EXPECT_EQ(s->entries[1000]->type, PSV_OP_FIXED_VAR);
    EXPECT_EQ(s->entries[1000]->typeIndex, 7);
    EXPECT_EQ(s->entries[999]->typeIndex, 999);
    EXPECT_EQ(out.text, debug >= 2 ? "Increasing presolve stack size from 1000 to 2000\n" : "");
    PSVStackDestruct(&s);
  }
}

TEST_F(PresolveRecord, ConstructionCopiesGradientAndBuildsBothJacobianCopies) {
  loadHandModel(ctx, twoRows());
  UMPresolve* rec = PresolveConstruct(ctx);
  EXPECT_EQ(rec->stack->capacity, 10);
  EXPECT_EQ(rec->objCoefs[0], 5.0);
  EXPECT_EQ(rec->rowStorage->nrows, 2);
  EXPECT_EQ(rec->colStorage->nrows, 3);
  EXPECT_EQ(getRowSize(rec->colStorage, 1), 2);
  EXPECT_GE(getBufferSize(rec->rowStorage, 1), 4);
  EXPECT_EQ(rec->postsolve->opStarts->size, 1);
  EXPECT_EQ(rec->postsolve->opStarts->data[0], 0);
  PresolveDestructRecord(ctx, &rec);
}

TEST_F(PresolveRecord, StoredRowAndColumnReadBack) {
  loadHandModel(ctx, twoRows());
  handCopy(ctx, &ctx->linearVars, std::vector<int32_t>{1, 1, 1});
  flagsFor(ctx);
  UMPresolve* rec = PresolveConstruct(ctx);
  PostSolveStorage* s = rec->postsolve;

  // Column 1 with both constraints live, then closed as one operation.
  postSolveStoreCol(ctx, rec, 1);
  EXPECT_EQ(postSolveFinalizeOp(ctx, s), 0);
  ASSERT_EQ(s->opStarts->size, 2);
  EXPECT_EQ(s->opStarts->data[1], 4);  // head, counts, two linear entries
  EXPECT_EQ(s->ints->data[0], 1);      // linear variable: objective coefficient stored
  EXPECT_EQ(s->values->data[0].d, 0.5);
  EXPECT_EQ(s->ints->data[1], 2);  // two linear entries
  EXPECT_EQ(s->values->data[1].i, 0);
  EXPECT_EQ(s->ints->data[2], 0);
  EXPECT_EQ(s->values->data[2].d, 2.0);
  EXPECT_EQ(s->ints->data[3], 1);
  EXPECT_EQ(s->values->data[3].d, 3.0);

  // The stored column gives the Lagrangian gradient with any multipliers.
  const double lambda[5] = {-1.5, 0.25, 0, 0, 0};
  int64_t pos = 0;
  EXPECT_DOUBLE_EQ(postsolveGetStoredColGradLag(ctx, rec, 1, &pos, lambda), 0.5 + 2.0 * -1.5 + 3.0 * 0.25);
  EXPECT_EQ(pos, 4);

  // Row 0 without its removed variable.
  ctx->xRemoved[0] = 1;
  postSolveStoreLinearRow(ctx, rec, 0);
  EXPECT_EQ(postSolveFinalizeOp(ctx, s), 1);
  EXPECT_EQ(s->ints->data[4], 0);
  EXPECT_EQ(s->values->data[4].i, 1);
  EXPECT_EQ(s->ints->data[5], 1);
  EXPECT_EQ(s->values->data[5].d, 2.0);

  // A column whose constraints are all removed keeps head and counts only.
  ctx->cRemoved[0] = ctx->cRemoved[1] = 1;
  postSolveStoreCol(ctx, rec, 1);
  EXPECT_EQ(postSolveFinalizeOp(ctx, s), 2);
  EXPECT_EQ(s->opStarts->data[3] - s->opStarts->data[2], 2);
  EXPECT_EQ(s->ints->data[7], 0);
  EXPECT_EQ(s->values->data[7].i, 0);
  PresolveDestructRecord(ctx, &rec);
}

// A nonlinear entry is stored by its position in the user's Jacobian and read
// at the values of that moment; the objective of a nonlinear variable too.
TEST_F(PresolveRecord, NonlinearEntriesReadTheCurrentJacobian) {
  HandModel h = twoRows();
  h.cTypes = {0, 1};
  loadHandModel(ctx, h);
  ctx->jacNzKinds[1] = 3;  // x1 in row 0 comes from a callback
  flagsFor(ctx);
  UMPresolve* rec = PresolveConstruct(ctx);
  postSolveStoreCol(ctx, rec, 1);
  PostSolveStorage* s = rec->postsolve;
  EXPECT_EQ(s->ints->data[0], -1);  // no model store marks: read the gradient later
  EXPECT_EQ(s->ints->data[1], 1);   // one linear entry (row 1)
  EXPECT_EQ(s->values->data[1].i, 1);
  EXPECT_EQ(s->ints->data[3], 0);  // the nonlinear entry: row 0, position 1
  EXPECT_EQ(s->values->data[3].i, 1);
  ctx->jac[1] = 7.0;
  const double lambda[5] = {2.0, 1.0, 0, 0, 0};
  int64_t pos = 0;
  EXPECT_DOUBLE_EQ(postsolveGetStoredColGradLag(ctx, rec, 1, &pos, lambda), 0.5 + 3.0 * 1.0 + 7.0 * 2.0);
  EXPECT_EQ(pos, 4);
  PresolveDestructRecord(ctx, &rec);
}

TEST_F(PresolveRecord, MissingRoomIsGrantedOnceAndReported) {
  loadHandModel(ctx, twoRows());
  ctx->presolve_debug = 2;
  UMPresolve* rec = PresolveConstruct(ctx);
  EXPECT_EQ(checkMissingBuffers(ctx, rec), 1);
  EXPECT_EQ(out.text, "");
  setMissingColBuffer(ctx, rec, 2, 20);
  setMissingColBuffer(ctx, rec, 2, 5);
  setMissingRowBuffer(ctx, rec, 0, 30);
  const int64_t colBefore = rec->colStorage->capacity;
  const int64_t rowBefore = rec->rowStorage->capacity;
  EXPECT_EQ(checkMissingBuffers(ctx, rec), 0);
  EXPECT_GE(getBufferSize(rec->colStorage, 2), 25);
  EXPECT_GE(getBufferSize(rec->rowStorage, 0), 30);
  EXPECT_EQ(rec->missingColBuffer, nullptr);
  EXPECT_EQ(rec->missingRowBuffer, nullptr);
  EXPECT_EQ(out.text, "Resetting CW-jacobian buffers: " + std::to_string(colBefore) + " -> " +
                          std::to_string(rec->colStorage->capacity) + "\nResetting RW-jacobian buffers: " +
                          std::to_string(rowBefore) + " -> " + std::to_string(rec->rowStorage->capacity) + "\n");
  EXPECT_EQ(checkMissingBuffers(ctx, rec), 1);
  PresolveDestructRecord(ctx, &rec);
}

}  // namespace
