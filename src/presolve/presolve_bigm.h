// Big-M strengthening: a binary y that switches nonnegative variables off
// through rows x_j <= u_j*y lets a constraint g(x) + M*y <= M (or its mirror
// with >=) over y and those variables alone lower M, coefficient and bound,
// to g(0).
#pragma once

#include <cstdint>

#include "core/context.h"
#include "presolve/presolve_record.h"

void presolveStructuredBigMCoefficients(UM_context* ctx, UMPresolve* presolve);
// Marks the variable-bound rows; the number of binaries that switch at least
// one variable off.
int mark_positive_vars_upbounded_by_binary(UM_context* ctx, UMPresolve* presolve, int32_t* varMark,
                                           int32_t* conMark, const int32_t* kind, const double* upper,
                                           const double* lower, const double* xLower);
// Number of constraints changed.
int compute_bigM_for_marked_constraints(UM_context* ctx, UMPresolve* presolve, const int32_t* varMark,
                                        const int32_t* conMark, const int32_t* kind);
