// Sparse matrix-vector products over the coordinate, compressed-row and
// triangle forms, and two debugging printers.
//
// Forms: coordinate triplets (nnz entries, int32 or int64 row and column
// index), compressed rows (nnzint row starts of m+1 entries, int32 or int64
// columns). A base flag of 0 means indices count from 0, any other value from
// 1; with base 1 the compressed row starts count positions from 1 as well.
// Repeated coordinate positions add up. A triangle form holds one triangle of
// a symmetric matrix: an off-diagonal entry stands for (i, j) and (j, i).
//
// Every product clears its result first (except multiplyHvAdd). There is no
// error return: indices are the caller's contract, except that the
// coordinate A*x and A^T*x skip entries whose row lies outside 0..m-1.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/types.h"

// y[m] = A*x over a coordinate matrix (n is not read).
void multiplyAv(UM_context* ctx, int base, int n, int m, nnzint nnz, const double* values, const int32_t* rows,
                const int32_t* cols, const double* x, double* y);
// y[n] = A^T*x, x of length m.
void multiplyATv(UM_context* ctx, int base, int n, int m, nnzint nnz, const double* values, const int32_t* rows,
                 const int32_t* cols, const double* x, double* y);
void multiplyATv64(UM_context* ctx, int base, int n, int m, nnzint nnz, const double* values, const int64_t* rows,
                   const int64_t* cols, const double* x, double* y);
// y[n] = H*x for a triangle in coordinate form; multiplyHvAdd adds H*x to y.
void multiplyHv(UM_context* ctx, int base, int n, nnzint nnz, const double* values, const int32_t* first,
                const int32_t* second, const double* x, double* y);
void multiplyHvAdd(UM_context* ctx, int base, int n, nnzint nnz, const double* values, const int32_t* first,
                   const int32_t* second, const double* x, double* y);
// multiplyHv of the triangle whose coordinate rows are the compressed rows
// rowStart (n + 1) over cols: the same operations in the same order, for a
// caller that keeps no row index per entry.
void multiplyHv_rows(UM_context* ctx, int base, int n, const double* values, const nnzint* rowStart,
                     const int32_t* cols, const double* x, double* y);

// Compressed-row products (n and nnz not read where the form does not need them).
void multiplyAv_csr(UM_context* ctx, int base, int n, int m, nnzint nnz, const double* values,
                    const nnzint* rowStart, const int32_t* cols, const double* x, double* y);
void multiplyATv_csr(UM_context* ctx, int base, int n, int m, nnzint nnz, const double* values,
                     const nnzint* rowStart, const int32_t* cols, const double* x, double* y);
void multiplyHv_csr(UM_context* ctx, int base, int n, const double* values, const nnzint* rowStart,
                    const int32_t* cols, const double* x, double* y);

// Wide compressed-row products. makeHandle and handle stand for a cached
// matrix handle of a vendor sparse kit; no such kit is linked, so the
// internal loops always run and a handle is neither made nor read.
void multiplyAv_csr64(UM_context* ctx, int base, int makeHandle, int n, int m, nnzint nnz, void** handle,
                      const double* values, const nnzint* rowStart, const int64_t* cols, const double* x, double* y);
void multiplyATv_csr64(UM_context* ctx, int base, int makeHandle, int n, int m, nnzint nnz, void** handle,
                       const double* values, const nnzint* rowStart, const int64_t* cols, const double* x,
                       double* y);
void multiplyHv_csr64(UM_context* ctx, int base, int makeHandle, int n, void** handle, const double* values,
                      const nnzint* rowStart, const int64_t* cols, const double* x, double* y);

// Debug printers through ulm_printf.
void displayCooMat(UM_context* ctx, nnzint nnz, const double* values, const int32_t* rows, const int32_t* cols);
void displayCooMatBis(UM_context* ctx, nnzint total, int rowLength, const double* values);

// g[rsd_n] = J^T r from the context's residual Jacobian (0-based wide
// coordinates rsdJacIndexRsds / rsdJacIndexVars / rsdJac) and residuals rsd;
// entries whose residual lies outside 0..nR-1 are skipped.
void computeGradLSQ(UM_context* ctx, double* g);
