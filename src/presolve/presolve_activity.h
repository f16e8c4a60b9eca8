// Row activities: the smallest and largest value the linear part of a
// constraint can take with every variable inside its deduced bounds.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "presolve/presolve_record.h"

struct PSVRowActivity {
  double minActivity;  // constant plus the smallest linear value; -DBL_MAX for minus infinity
  double maxActivity;  // constant plus the largest linear value; DBL_MAX for plus infinity
  int32_t minInfVar;   // the one variable that makes the minimum infinite, else -1
  int32_t maxInfVar;   // the same for the maximum
};

// Every constraint's record (the array is made on first use).
void presolveComputeAllActivities(UM_context* ctx, UMPresolve* presolve);
void presolveComputeRowActivities(UM_context* ctx, UMPresolve* presolve, int32_t con);

// Activity of row con of rows with the bounds lo/up, leaving out skipVar
// (negative: nothing). marks (may be null) gets 1 where a lower bound
// entered the sum, 2 where an upper bound did, 0 otherwise; infVar (may be
// null, used only without skipVar) the single variable with an infinite
// contribution, or -1.
double presolveComputeMinActivity(const UM_context* ctx, int32_t con, int32_t skipVar, const double* lo,
                                  const double* up, const SparseStorage* rows, int32_t* marks, int32_t* infVar);
double presolveComputeMaxActivity(const UM_context* ctx, int32_t con, int32_t skipVar, const double* lo,
                                  const double* up, const SparseStorage* rows, int32_t* marks, int32_t* infVar);
