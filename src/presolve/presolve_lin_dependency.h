// Linear dependencies among linear equalities: the equalities whose row of
// [A | b] is a combination of the other rows are found as null pivots of
// the LDL^T factorisation of [[0, B^T], [B, 0]], B = [A | b], and removed.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "presolve/presolve_record.h"

// Number of constraints removed; removedOut (m flags, may be null) marks them.
int detectLinearDependenciesViaLDL(UM_context* ctx, UMPresolve* presolve, int32_t* removedOut, int ignored);
// Whether the dependency test runs under the context's linear-solver
// setting: decided from the option itself, so that every solve of a context
// decides alike.
int presolveLinDependencyKitUsable(const UM_context* ctx);
void detectLinearDependenciesViaSparseQR_MKL();
