// Convexity of quadratic models: semidefiniteness of a symmetric matrix from
// the inertia of its shifted LDL^T factorisation, and the model check that
// presolve runs on QPs and QCQPs.
#pragma once

#include <cstdint>

#include "core/context.h"

// 1 when the symmetric matrix of order n given by nnz entries (vals, idx1,
// idx2; one triangle, off-diagonal pairs once) is positive semidefinite
// (negate 0) or negative semidefinite (negate 1), else 0. The test is on
// +-A + 1e-8 I, so a singular semidefinite matrix passes. rowStarts (n+1,
// compressed-row order of the same entries) may be null. work1 and work2
// are caller-owned scratch of n entries each.
int isPosSemiDef(UM_context* ctx, int negate, int32_t n, int64_t nnz, const double* vals,
                 const int64_t* rowStarts, const int32_t* idx1, const int32_t* idx2, int32_t* work1,
                 int32_t* work2);

// Convexity of the quadratic presolved problem: 1 convex, 0 not convex or
// undecided; *consConvexOut starts at 1 and is cleared when the check fails.
int convexCheck(UM_context* ctx, int checkAll, int32_t* consConvexOut);
