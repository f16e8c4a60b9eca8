// Eigen-decomposition of a dense symmetric matrix through the linked LAPACK.
#pragma once

#include "core/context.h"

// Eigenvalues (ascending, into w, n values) and orthonormal eigenvectors
// (over a, column-major, order n, upper triangle read) of the symmetric
// matrix in a. work holds at least 3n doubles. Returns LAPACK's INFO: 0 on
// success.
int symEigen(UM_context* ctx, int n, double* a, double* w, double* work);
