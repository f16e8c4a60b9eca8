// Dense BLAS wrappers of a context. Every dense vector and matrix operation
// of the solver goes through these; each call picks its back end from the
// context: the library's own loops, the linked vendor CBLAS (OpenBLAS), or a
// BLAS library the user names and that is loaded at run time.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/timers.h"
#include "core/types.h"

// Option codes of the dense kernels.
constexpr int ULM_BLAS_NOTRANS = 1;
constexpr int ULM_BLAS_TRANS = 2;
constexpr int ULM_BLAS_CONJTRANS = 3;  // a transpose as well (real data)
constexpr int ULM_BLAS_UPPER = 1;
constexpr int ULM_BLAS_LOWER = 2;
constexpr int ULM_BLAS_UNIT = 1;
constexpr int ULM_BLAS_NONUNIT = 2;
constexpr int ULM_BLAS_LEFT = 1;
constexpr int ULM_BLAS_RIGHT = 2;

// Routines of a BLAS library loaded at run time: CBLAS argument order with
// 32-bit integers; level-2 and level-3 routines take the storage-order code
// first. A null routine was not found and runs on the own loops.
using UmDasumFn = double (*)(int, const double*, int);
using UmDaxpyFn = void (*)(int, double, const double*, int, double*, int);
using UmDcopyFn = void (*)(int, const double*, int, double*, int);
using UmDdotFn = double (*)(int, const double*, int, const double*, int);
using UmDnrm2Fn = double (*)(int, const double*, int);
using UmDscalFn = void (*)(int, double, double*, int);
using UmDswapFn = void (*)(int, double*, int, double*, int);
using UmIdamaxFn = int (*)(int, const double*, int);
using UmDgemvFn = void (*)(int, int, int, int, double, const double*, int, const double*, int,
                           double, double*, int);
using UmDtpsvFn = void (*)(int, int, int, int, int, const double*, double*, int);
using UmDtrmvFn = void (*)(int, int, int, int, int, const double*, int, double*, int);
using UmDgerFn = void (*)(int, int, int, double, const double*, int, const double*, int, double*,
                          int);
using UmDspmvFn = void (*)(int, int, int, double, const double*, const double*, int, double,
                           double*, int);
using UmDsbmvFn = void (*)(int, int, int, int, double, const double*, int, const double*, int,
                           double, double*, int);
using UmDgemmFn = void (*)(int, int, int, int, int, int, double, const double*, int,
                           const double*, int, double, double*, int);
using UmDtrsmFn = void (*)(int, int, int, int, int, int, int, double, const double*, int, double*,
                           int);
using UmDsyrkFn = void (*)(int, int, int, int, int, double, const double*, int, double, double*,
                           int);

// Owned by the context (blasRoutineTable); nineteen pointer-sized fields.
struct BlasRoutineTable {
  void* handle;        // library handle from dlopen, or null
  UmDasumFn dasum;     // "UM_dasum"
  UmDaxpyFn daxpy;     // "UM_daxpy"
  UmDcopyFn dcopy;     // "UM_dcopy"
  UmDdotFn ddot;       // "UM_ddot"
  UmDnrm2Fn dnrm2;     // "UM_dnrm2"
  UmDscalFn dscal;     // "UM_dscal"
  UmDswapFn dswap;     // "UM_dswap"
  UmIdamaxFn idamax;   // "UM_idamax" (looked up, never called)
  UmDgemvFn dgemv;     // "UM_dgemv"
  UmDtpsvFn dtpsv;     // "UM_dtpsv"
  UmDtrmvFn dtrmv;     // "UM_dtrmv"
  UmDgerFn dger;       // "UM_dger"
  UmDspmvFn dspmv;     // "UM_dspmv"
  UmDsbmvFn dsbmv;     // "UM_dsbmv"
  UmDgemmFn dgemm;     // "UM_dgemm"
  UmDtrsmFn dtrmm;     // "UM_dtrmm" (same argument list as dtrsm)
  UmDtrsmFn dtrsm;     // "UM_dtrsm"
  UmDsyrkFn dsyrk;     // "UM_dsyrk"
};

// Sets the back end up once per context (while *blasLoaded is 0): may lower
// *effBlasoption and loads the library named by blasoptionlib for option 2.
void initBlasLapack(UM_context* ctx, int32_t* effBlasoption, const char* blasoptionlib,
                    int32_t* blasLoaded, void** blasRoutineTable);
// Looks every routine up in the library whose handle the table holds; 1 when
// all but idamax were found.
int loadDynFnPtrs(UM_context* ctx, int type, const char* libName, BlasRoutineTable* table);
// Shuts the back end down: closes a run-time library and frees the table.
void endBlasLapack(int blasLoaded, void** blasRoutineTable);
// The same for a context's own back end: the set-up works from this solve's
// options; what it settles on (the vendor library for automatic, the own
// loops after a failed load) stays the effective choice until the options
// change.
void startContextBlas(UM_context* ctx);
void endContextBlas(UM_context* ctx);

// ---- copies, scaling and norms beyond the reference BLAS (blas_extensions.cpp)
// Double copies with a 64-bit count; an external BLAS copy is used when one
// is set up and the count fits its 32-bit interface.
void cdcopy_nnzint(UM_context* ctx, nnzint n, const double* x, int incx, double* y, int incy);
void cdcopy_hslint(UM_context* ctx, hslint n, const double* x, int incx, double* y, int incy);
// y[i] = d[i]*x[i], through the diagonal band product.
void cdscalvec(UM_context* ctx, int n, const double* d, const double* x, double* y);
// Largest magnitude among n strided entries (0 for n < 1).
double cdnrminf(UM_context* ctx, int n, const double* x, int incx);

// Level 1: sizes, strides and scalars by value.
double cdasum(UM_context* ctx, int n, const double* x, int incx);
void cdaxpy(UM_context* ctx, int n, const double* x, int incx, double* y, int incy,
            double alpha);
void cdcopy(UM_context* ctx, int n, const double* x, int incx, double* y, int incy);
double cddot(UM_context* ctx, int n, const double* x, int incx, const double* y, int incy);
double cdnrm2(UM_context* ctx, int n, const double* x, int incx);
void cdscal(UM_context* ctx, int n, double* x, int incx, double alpha);
void cdscal_nnzint(UM_context* ctx, nnzint n, double* x, int incx, double alpha);
// The vendor scaling of cdscal_nnzint: pieces of at most chunk elements, as
// the vendor library takes 32-bit counts.
void blasVendorDscalChunked(nnzint n, double alpha, double* x, int incx, nnzint chunk);
void cdswap(UM_context* ctx, int n, double* x, int incx, double* y, int incy);
// 0-based position of the first entry of largest magnitude (0 for n < 2).
int cidamax(UM_context* ctx, int n, const double* x, int incx);

// Level 2: option codes by value, sizes and scalars through pointers.
void cdgemv(UM_context* ctx, int trans, const int* m, const int* n, const double* alpha,
            const double* A, const int* lda, const double* x, const int* incx,
            const double* beta, double* y, const int* incy);
// A stored by rows with row stride lda; ldaChecked (callers pass m) is only
// validated.
void cdgemv_rowwise(UM_context* ctx, int trans, int m, int n, const double* A, int ldaChecked,
                    double alpha, double beta, int lda, const double* x, int incx, double* y,
                    int incy);
void cdtpsv(UM_context* ctx, int uplo, int trans, int diag, const int* n, const double* AP,
            double* x, const int* incx);
void cdtrmv(UM_context* ctx, int uplo, int trans, int diag, const int* n, const double* A,
            const int* lda, double* x, const int* incx);
void cdger(UM_context* ctx, const int* m, const int* n, const double* alpha, const double* x,
           const int* incx, const double* y, const int* incy, double* A, const int* lda);
void cdspmv(UM_context* ctx, int uplo, const int* n, const double* alpha, const double* AP,
            const double* x, const int* incx, const double* beta, double* y, const int* incy);
void cdsbmv(UM_context* ctx, int uplo, const int* n, const int* k, const double* alpha,
            const double* A, const int* lda, const double* x, const int* incx,
            const double* beta, double* y, const int* incy);

// Level 3.
void cdgemm(UM_context* ctx, int transa, int transb, const int* m, const int* n, const int* k,
            const double* alpha, const double* A, const int* lda, const double* B,
            const int* ldb, const double* beta, double* C, const int* ldc);
void cdtrmm(UM_context* ctx, int side, int uplo, int transa, int diag, const int* m,
            const int* n, const double* alpha, const double* A, const int* lda, double* B,
            const int* ldb);
void cdtrsm(UM_context* ctx, int side, int uplo, int transa, int diag, const int* m,
            const int* n, const double* alpha, const double* A, const int* lda, double* B,
            const int* ldb);
void cdsyrk(UM_context* ctx, int uplo, int trans, const int* n, const int* k,
            const double* alpha, const double* A, const int* lda, const double* beta, double* C,
            const int* ldc);
