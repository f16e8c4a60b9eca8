// Linear constraints made redundant by one other linear constraint: exactly
// parallel rows found by hashing, dominance through per-variable ratios, and
// two-row LP feasibility tests. Rows are first grouped into small buckets of
// similar variable sets by MinHash signatures; only rows of one bucket are
// compared. The presolve driver runs no pass of it.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/layer_calls.h"
#include "presolve/presolve_record.h"

// A constraint found redundant: side 0 both sides, 1 its upper side, -1 its
// lower side is implied by another constraint.
struct PSVRedundantConstraint {
  int32_t con;   // the constraint (user's numbering)
  int32_t side;  // 0, 1 or -1
};

// n zeroed records; the destructor ignores null and clears *list.
PSVRedundantConstraint* PSVRedundantConstraintConstruct(UM_context* ctx, int32_t n);
void PSVRedundantConstraintDestruct(UMPresolve* presolve, PSVRedundantConstraint** list);

// Runs the tests of presolveop_redundant (1: hashing and ratios, 2: also the
// LP tests), removes the constraints the records allow and returns the number
// of records the tests made.
int presolveRemoveRedundantConstraints(UM_context* ctx, UMPresolve* presolve);

// The tests over one bucket (list of count constraints); flags marks
// constraints that take part in no further comparison. Each returns its
// number of records (the ratio test: of pairs that gave one).
int constraintsInHashTable(UM_context* ctx, UMPresolve* presolve, const int* list, int count, int* flags,
                           double inf);
int rhsByCoefficients(UM_context* ctx, UMPresolve* presolve, const int* list, int count, int* flags, double inf);
int redundancyDetectionByLPs(UM_context* ctx, UMPresolve* presolve, ulmClp_Simplex* model, const int* list,
                             int count, int* flags, double eps, double inf, int CL);
// 1 when the two-row LP of constraints p and q with the given row bounds is
// primal infeasible, else 0. elements/columns hold room for two rows of at
// most CL entries, rowStarts 3 and rowsToDelete 2 entries.
int checkLP(UM_context* ctx, ulmClp_Simplex* model, int p, int q, double* elements, int* columns, double loP,
            double upP, double loQ, double upQ, int* rowStarts, int* rowsToDelete, int CL);
