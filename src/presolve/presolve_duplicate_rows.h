// Parallel linear rows: duplicate equalities and one-sided inequalities that
// bound the same linear form from the same side are removed (the tightest
// inequality stays); two one-sided rows that bound it from opposite sides at
// the same value become one equality, whose multiplier post-solve hands to
// the dropped row when its sign belongs to that row's side.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "presolve/presolve_record.h"

struct PSVImpliedEq {
  int32_t dropCon;      // the constraint removed
  int32_t keepCon;      // the constraint turned into an equality
  int32_t dropKind;     // bound kind (1 lower only, 2 upper only) of the removed row
  int32_t keepKind;     // bound kind of the kept row
  int32_t sameSign;     // 1 when the first live coefficients of the two rows have a product >= 0
  double keepOverDrop;  // kept row / dropped row, as the ratio of those coefficients
};

// Duplicate removal over equalities, then one-sided inequalities; returns the
// second count.
int detectDuplicateLinearCons(UM_context* ctx, UMPresolve* presolve, int arg);
int detectDuplicateLinearRows(UM_context* ctx, UMPresolve* presolve, int eqMode, int ineqMode, int arg);
// Number of implied equalities recorded, or -204 for inconsistent bounds.
int detectImpliedLinearEqs(UM_context* ctx, UMPresolve* presolve);
// Bounds of the linear part of every constraint (kind 1 lower only, 2 upper
// only, 4 equality, -1 otherwise).
void updateBounds(UM_context* ctx, UMPresolve* presolve, double* upper, double* lower, int32_t* kind);
// Labels rows of proportional coefficients (test 1 duplicates, 2 implied
// equalities); returns a bound on the labels, or -1 with *badCon set when
// test 2 met inconsistent bounds.
int groupDuplicateLinearRows(UM_context* ctx, int eqMode, int ineqMode, int R, int C, const int64_t* colStarts,
                             const int32_t* rowOfNz, const int32_t* conOfRow, const double* valOfNz,
                             const double* upper, const double* lower, int32_t* labels, int test,
                             const int32_t* kind, int32_t* badCon);
void markTightestForDuplicateRows(UM_context* ctx, int R, int labelBound, const int32_t* groupSize,
                                  const int32_t* conOfRow, const SparseStorage* rows, const int32_t* kind,
                                  const double* upper, const double* lower, const int32_t* labels, int32_t* keep);

void postProcessImpliedEqs(UM_context* ctx, const PSVImpliedEq* record, double* dualResidual, double* lambda);
void PSVImpliedEq_destruct(PSVImpliedEq** block);
int detectLinearDependenciesViaSparseQR();
