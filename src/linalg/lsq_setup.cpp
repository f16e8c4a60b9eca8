/*
 * Converts the coordinate residual Jacobian to compressed rows and derives the Gauss-Newton
 * Hessian arrays from that copy, all held in the context. LSQinitialize first frees the previous
 * copy, then either returns early or has the pattern built: compress, count the product's entries,
 * allocate, fill. The count must come before the allocation, since it sets the length of the three
 * Hessian arrays.
 */
#include "linalg/lsq_setup.h"

#include "core/alloc.h"
#include "core/owner.h"
#include "linalg/sparse_convert.h"
#include "linalg/sparse_sums.h"

namespace {

constexpr int kGaussNewtonHessopt = 7;
constexpr int kAlgorithmCg = 2;
constexpr int kAlgorithmActive = 3;

// A residual variable count of zero or less falls back to the problem's full n.
int residualColumns(const UM_context* ctx) { return ctx->rsdNumVars > 0 ? ctx->rsdNumVars : ctx->n; }

// A count must never outlive its arrays: a half-made Hessian is dropped.
void dropHessian(UM_context* ctx) {
  ulm_free_double(&ctx->hess);
  ulm_free_int(&ctx->hessIndexVars2);
  ulm_free_int(&ctx->hessIndexVars1);
  ctx->app_nnzH = 0;
}

int buildGaussNewtonPattern(UM_context* ctx) {
  const int32_t nR = ctx->nR;
  const int n = residualColumns(ctx);
  const nnzint nnz = ctx->rsd_nnzJ;

  // Unit values: the pattern must not depend on cancellations in J.
  for (nnzint k = 0; k < nnz; ++k) ctx->rsdJac[k] = 1.0;

  ulm_malloc_nnzint(ctx, &ctx->rsdJacCsrRowStart, static_cast<uint64_t>(nR) + 1);
  ulm_malloc_int(ctx, &ctx->rsdJacCsrCols, static_cast<uint64_t>(nnz));
  ulm_malloc_long(ctx, &ctx->rsdJacCsrCols64, static_cast<uint64_t>(nnz));
  ulm_malloc_double(ctx, &ctx->rsdJacCsrVals, static_cast<uint64_t>(nnz));
  ulm_malloc_nnzint(ctx, &ctx->rsdJacCsrPerm, static_cast<uint64_t>(nnz));
  nnzint count = 0;
  coordinateToCRSLowMem(ctx, 1, 0, nR, n, nnz, ctx->rsdJacIndexRsds, ctx->rsdJacIndexVars, &count,
                        ctx->rsdJacCsrRowStart, ctx->rsdJacCsrCols, ctx->rsdJacCsrPerm);
  // rsdJacCsrPerm[p] is the coordinate index of compressed entry p, so values can be carried over
  // without sorting again. The column indices are also widened, because the A^T A kernels take
  // both widths.
  for (nnzint p = 0; p < nnz; ++p) {
    ctx->rsdJacCsrVals[p] = ctx->rsdJac[ctx->rsdJacCsrPerm[p]];
    ctx->rsdJacCsrCols64[p] = ctx->rsdJacCsrCols[p];
  }

  nnzint nnzH = 0;
  int rc = getNnzATA_CSR(ctx, nR, n, nnz, ctx->rsdJacCsrRowStart, ctx->rsdJacCsrCols, ctx->rsdJacCsrCols64, &nnzH);
  if (rc != 0) return rc;
  // The old Hessian goes only after counting has succeeded, and before app_nnzH takes the new
  // length.
  dropHessian(ctx);
  ctx->app_nnzH = nnzH;
  ulm_malloc_int(ctx, &ctx->hessIndexVars1, static_cast<uint64_t>(nnzH));
  ulm_malloc_int(ctx, &ctx->hessIndexVars2, static_cast<uint64_t>(nnzH));
  ulm_malloc_double(ctx, &ctx->hess, static_cast<uint64_t>(nnzH));
  return multiplyATA_CSR(ctx, 0, nR, n, nnz, ctx->rsdJacCsrVals, ctx->rsdJacCsrRowStart, ctx->rsdJacCsrCols,
                         ctx->rsdJacCsrCols64, nullptr, nnzH, ctx->hessIndexVars1, ctx->hessIndexVars2, ctx->hess);
}

}  // namespace

int LSQinitialize(UM_context* ctx, int32_t* lsqHessByProducts) {
  // Runs before any early return, so no compressed copy from an earlier Jacobian survives, even
  // when none is needed now.
  LSQfree(ctx);
  *lsqHessByProducts = 0;
  if (ctx->eff.hessopt != kGaussNewtonHessopt) return 0;
  // The user's choice, not its automatic resolution: only these two are
  // known to work with products alone.
  if (ctx->algorithm == kAlgorithmCg || ctx->algorithm == kAlgorithmActive) {
    *lsqHessByProducts = 1;
    return 0;
  }
  int rc = 0;
  {
    // Out of memory: leave nothing half built behind for the caller's
    // recovery.
    const UmOnUnwind undo([ctx] {
      LSQfree(ctx);
      dropHessian(ctx);
    });
    rc = buildGaussNewtonPattern(ctx);
  }
  // An error code returns normally and does not trigger the unwind guard, so the compressed copy
  // is freed here as well.
  if (rc != 0) LSQfree(ctx);
  return rc;
}

void LSQfree(UM_context* ctx) {
  ulm_free_nnzint(&ctx->rsdJacCsrRowStart);
  ulm_free_int(&ctx->rsdJacCsrCols);
  ulm_free_long(&ctx->rsdJacCsrCols64);
  ulm_free_double(&ctx->rsdJacCsrVals);
  ulm_free_nnzint(&ctx->rsdJacCsrPerm);
}
