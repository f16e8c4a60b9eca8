/*
 * Takes a whole problem from arrays passed in one call and copies it into the context, where later
 * setters can adjust individual items. A load checks arguments and values before it touches the
 * problem arrays, then copies bounds, types and sparsity patterns, and finally derives bound
 * kinds, counts and statuses from them. A least-squares load first runs an ordinary load without
 * constraints and then attaches the residual arrays. A context takes one load only, and a failed
 * one latches it, so that later loads and guarded setters are refused. Because a load clears the
 * per-item settings, those setters have to follow it.
 */
#include "model/older_loader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core/alloc.h"
#include "core/fatal.h"
#include "core/owner.h"
#include "core/print.h"
#include "core/problem_checks.h"
#include "core/run_totals.h"
#include "options/option_checks.h"
#include "model/item_arrays.h"

namespace {

// The older interface's infinite bound when none is given.
constexpr double kOlderInfinity = 1e20;

// Largest nonzero count whose value array can be addressed in bytes.
constexpr uint64_t kMaxNnz = std::numeric_limits<uint64_t>::max() / sizeof(double);

// Shared exit for a refused load: it records the code, ends the request and sets the latch, then
// hands the code back for the caller to return. Arrays that were already loaded are not rolled
// back; the latch is what keeps the public loaders and setters away from them.
int failLoad(UM_context* ctx, int code) {
  ctx->returnCode = code;
  ctx->requestCode = ULM_REQ_FINISHED;
  ctx->illegalCallLatch = 1;
  return code;
}

// Restores the effective BLAS choice on every way out of a load.
class InternalBlasDuringLoad {
 public:
  // Saves whatever choice is in effect at construction. loadProblem builds this object only after
  // its argument checks, so a refusal there never switches the choice.
  explicit InternalBlasDuringLoad(UM_context* ctx) : ctx_(ctx), saved_(ctx->eff.blasoption) {
    ctx->eff.blasoption = opt::blasoption::Ulmora;
  }
  ~InternalBlasDuringLoad() { ctx_->eff.blasoption = saved_; }
  // A copy would restore the saved value a second time, at the end of its own lifetime.
  InternalBlasDuringLoad(const InternalBlasDuringLoad&) = delete;
  InternalBlasDuringLoad& operator=(const InternalBlasDuringLoad&) = delete;

 private:
  UM_context* ctx_;
  int32_t saved_;
};

// Fresh copy of count values (zero-filled when src is null).
template <class T>
void freshCopy(UM_context* ctx, T** dst, const T* src, int64_t count) {
  // The old block is released before src is read, so src must not point into the destination. A
  // count of 0 or less ends here and leaves the array without a block, which the setters use to
  // clear a setting.
  ulm_free_any(dst);
  if (count <= 0) return;
  um_resize(ctx, dst, count);
  if (src != nullptr) std::memcpy(*dst, src, static_cast<size_t>(count) * sizeof(T));
}

// T is deduced from both the array and the value, so a literal must have exactly the element type.
// The nnzint arrays therefore name T explicitly when they are filled with 0.
template <class T>
void freshFill(UM_context* ctx, T** dst, int64_t count, T value) {
  ulm_free_any(dst);
  if (count <= 0) return;
  um_resize(ctx, dst, count);
  for (int64_t k = 0; k < count; ++k) (*dst)[k] = value;
}

// Every per-item setting starts unset after a load.
void clearItemSettings(UM_context* ctx) {
  ulm_free_int(&ctx->linearVars);
  ctx->modelHdr.linearVarsSet = 0;
  ulm_free_int(&ctx->honorBnds);
  ctx->modelHdr.honorBndsSet = 0;
  ulm_free_double(&ctx->relStepSizes);
  ulm_free_double(&ctx->cFeasTols);
  ulm_free_double(&ctx->xFeasTols);
  ulm_free_double(&ctx->ccFeasTols);
  ctx->modelHdr.feasTolsSet = 0;
  ulm_free_char(&ctx->objName);
  um_free_names(&ctx->xNames, ctx->n);
  um_free_names(&ctx->cNames, ctx->m);
  ctx->modelHdr.namesSet = 0;
  ulm_free_double(&ctx->xScaleFactors);
  ulm_free_double(&ctx->xScaleCenters);
  ctx->modelHdr.xScalingsSet = 0;
  ulm_free_double(&ctx->cScaleFactors);
  ulm_free_double(&ctx->ccScaleFactors);
  ctx->modelHdr.cScalingsSet = 0;
  ctx->modelHdr.objScaleFactor = 1.0;
  ctx->modelHdr.objScalingSet = 0;
  ulm_free_int(&ctx->xStrategies);
  ctx->modelHdr.xStrategyRelaxCount = 0;
  ctx->modelHdr.xStrategyMpecCount = 0;
  // While this count is 0, ULM_set_feastols and ULM_set_con_scalings store no cc arrays, even when
  // given some.
  ctx->modelHdr.numCompCons = 0;
}

// The checks of the sizes, goal, types and arrays; 0 or the failure code.
int checkArguments(UM_context* ctx, int isMip, const char* loader, int n, int objGoal, int objType, int objFnType,
                   const int* xType, int m, const int* cType, const int* cFnType, const double* cLoBnds,
                   const double* cUpBnds, nnzint nnzJ, const int* jacIndexVars, const int* jacIndexCons, nnzint nnzH,
                   const int* hessIndexRows, const int* hessIndexCols) {
  // Later tests overwrite earlier ones, so n = 0 together with nnzH = -1 reports the Hessian code.
  // The m*n test runs only while no error is found, which keeps a negative m or n from being cast
  // to a huge unsigned number.
  int sizeCode = 0;
  // A negative constraint count is a bad size like n < 1.
  if (n < 1 || m < 0) sizeCode = UM_RC_BAD_N_OR_F;
  // A negative nnzJ is the request for a dense Jacobian. It is refused with exact gradients, where
  // the caller has to give the pattern.
  if (nnzJ < 0 && ctx->gradopt == opt::gradopt::Exact) sizeCode = UM_RC_BAD_JACOBIAN;
  if (nnzH < 0) sizeCode = UM_RC_BAD_HESSIAN;
  // A dense Jacobian of m*n entries must be addressable.
  if (sizeCode == 0 && nnzJ < 0 && static_cast<uint64_t>(m) * static_cast<uint64_t>(n) > kMaxNnz)
    sizeCode = UM_RC_BAD_JACOBIAN;
  if (sizeCode != 0) {
    ulm_printf(ctx, "ERROR: %s given a bad problem size.\n", loader);
    return sizeCode;
  }
  if ((objGoal != 0 && objGoal != 1) || objType < -1 || objType > 2) {
    ulm_printf(ctx, "ERROR: Bad value for objective type or goal.\n");
    return UM_RC_BAD_N_OR_F;
  }
  if (isMip && (objFnType < 0 || objFnType > 2)) {
    ulm_printf(ctx, "ERROR: Bad value for objective function type.\n");
    return UM_RC_BAD_N_OR_F;
  }
  // Arrays are required only when their count is positive, and the first one found null decides
  // the code. The Hessian index arrays matter only for exact Hessians, because the other kinds
  // build their own pattern or have none.
  int nullCode = 0;
  if (m > 0 && (cType == nullptr || cLoBnds == nullptr || cUpBnds == nullptr))
    nullCode = UM_RC_BAD_CONSTRAINT;
  else if (nnzJ > 0 && (jacIndexVars == nullptr || jacIndexCons == nullptr))
    nullCode = UM_RC_BAD_JACOBIAN;
  else if (nnzH > 0 && ctx->eff.hessopt == opt::hessopt::Exact &&
           (hessIndexRows == nullptr || hessIndexCols == nullptr))
    nullCode = UM_RC_BAD_HESSIAN;
  if (nullCode != 0) {
    ulm_printf(ctx, "ERROR: %s given a NULL pointer.\n", loader);
    return nullCode;
  }
  // A null type array is allowed and leaves every variable at type 0 in loadProblem. Plain loads
  // skip this test because their types are not used.
  if (isMip && xType != nullptr) {
    for (int j = 0; j < n; ++j) {
      if (xType[j] < 0 || xType[j] > 2) {
        ulm_printf(ctx, "ERROR: Bad value %d for variable type [%d].\n", xType[j], j);
        return UM_RC_BAD_VARIABLE;
      }
    }
  }
  // cType cannot be null here when m is positive, because the pointer test above has already
  // returned.
  for (int i = 0; i < m; ++i) {
    if (cType[i] < 0 || cType[i] > 2) {
      ulm_printf(ctx, "ERROR: Bad value %d for constraint type [%d].\n", cType[i], i);
      return UM_RC_BAD_CONSTRAINT;
    }
  }
  if (isMip && cFnType != nullptr) {
    for (int i = 0; i < m; ++i) {
      if (cFnType[i] < 0 || cFnType[i] > 2) {
        ulm_printf(ctx, "ERROR: Bad value %d for constraint function type [%d].\n", cFnType[i], i);
        return UM_RC_BAD_CONSTRAINT;
      }
    }
  }
  return 0;
}

// The first entry of values[0..count) that is NaN or infinite, or -1. The
// older interface marks an infinite bound with a large finite value.
int64_t firstNonFinite(const double* values, int64_t count) {
  // A null array passes as having no bad entry, since optional arrays get defaults later. The
  // finite value 1e20 passes too.
  for (int64_t k = 0; values != nullptr && k < count; ++k)
    if (!std::isfinite(values[k])) return k;
  return -1;
}

// Refuses a NaN or infinite bound, start value or multiplier, naming the
// array and the entry; 0 when every given value is finite.
int checkValues(UM_context* ctx, const char* loader, int n, int m, const double* xLoBnds, const double* xUpBnds,
                const double* cLoBnds, const double* cUpBnds, const double* xInitial, const double* lambdaInitial) {
  struct Array {
    const char* name;
    const double* values;
    int64_t count;
    int code;
  };
  // The order of this table decides which array is reported when several hold bad values. The
  // multiplier count is widened before the addition, because m + n can exceed the range of int.
  const Array arrays[] = {
      {"xLoBnds", xLoBnds, n, UM_RC_BAD_VAR_BOUNDS},
      {"xUpBnds", xUpBnds, n, UM_RC_BAD_VAR_BOUNDS},
      {"cLoBnds", cLoBnds, m, UM_RC_BAD_CON_BOUNDS},
      {"cUpBnds", cUpBnds, m, UM_RC_BAD_CON_BOUNDS},
      {"xInitial", xInitial, n, UM_RC_BAD_INIT_VALUE},
      {"lambdaInitial", lambdaInitial, static_cast<int64_t>(m) + n, UM_RC_BAD_INIT_VALUE},
  };
  for (const Array& a : arrays) {
    const int64_t k = firstNonFinite(a.values, a.count);
    if (k < 0) continue;
    ulm_printf(ctx, "ERROR: %s given an undefined value in %s[%lld].\n", loader, a.name, static_cast<long long>(k));
    return a.code;
  }
  return 0;
}

// Reports the first repeated pair of a pattern; 0 when there is none.
int findRepeat(UM_context* ctx, int nCols, int nRows, nnzint nnz, const int* rows, const int* cols, int* outRow,
               int* outCol) {
  // The work array needs one int per entry, so nnz must not be negative; the callers get here only
  // with a positive count. Note the argument order: the sizes go columns first, but the index
  // arrays go rows first.
  std::vector<int> work(static_cast<size_t>(nnz));
  return checkForDuplicateEntries(ctx, nCols, nRows, nnz, rows, cols, work.data(), outRow, outCol);
}

// Stores either the caller's pattern, when nnzJ is 0 or more, or the full dense pattern, when it
// is negative. In both cases app_nnzJ ends up as the length of the index arrays and of jac.
int loadJacobian(UM_context* ctx, int n, int m, nnzint nnzJ, const int* jacIndexVars, const int* jacIndexCons) {
  if (nnzJ >= 0) {
    ctx->app_nnzJ = nnzJ;
    // With datacheck set to No, neither the index range nor repeats are examined and the pattern
    // is copied as given.
    if (ctx->datacheck != opt::datacheck::No && nnzJ > 0) {
      const int rc = checkSparseJacobianRange(ctx, n, m, nnzJ, jacIndexCons, jacIndexVars);
      if (rc != 0) return rc;
      int con = -1;
      int var = -1;
      if (findRepeat(ctx, n, m, nnzJ, jacIndexCons, jacIndexVars, &con, &var) != 0) {
        ulm_printf(ctx, "ERROR: Jacobian index [%d, %d] defined multiple times.\n", con, var);
        return UM_RC_BAD_JACOBIAN;
      }
    }
    freshCopy(ctx, &ctx->jacIndexVars, jacIndexVars, nnzJ);
    freshCopy(ctx, &ctx->jacIndexCons, jacIndexCons, nnzJ);
  } else {
    // Dense: every (variable, constraint) pair, variable by variable.
    const nnzint total = static_cast<nnzint>(m) * static_cast<nnzint>(n);
    ctx->app_nnzJ = total;
    freshFill(ctx, &ctx->jacIndexVars, total, 0);
    freshFill(ctx, &ctx->jacIndexCons, total, 0);
    // The position works out as k = j*m + i. With n = 2 and m = 3 the variables are 0 0 0 1 1 1
    // and the constraints 0 1 2 0 1 2.
    nnzint k = 0;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < m; ++i, ++k) {
        ctx->jacIndexVars[k] = j;
        ctx->jacIndexCons[k] = i;
      }
  }
  // Allocated after either branch because it needs the final count. Without entries, jac has no
  // block.
  freshFill(ctx, &ctx->jac, ctx->app_nnzJ, 0.0);
  return 0;
}

// The three arrays are released first, so the default case below leaves the context without a
// Hessian pattern.
int loadHessian(UM_context* ctx, int n, nnzint nnzH, const int* rows, const int* cols) {
  ulm_free_int(&ctx->hessIndexVars1);
  ulm_free_int(&ctx->hessIndexVars2);
  ulm_free_double(&ctx->hess);
  switch (ctx->eff.hessopt) {
    case opt::hessopt::Exact:
      ctx->app_nnzH = nnzH;
      if (ctx->datacheck != opt::datacheck::No && nnzH > 0) {
        const int rc = checkSparseHessianRange(ctx, n, nnzH, rows, cols);
        if (rc != 0) return rc;
        int row = -1;
        int col = -1;
        if (findRepeat(ctx, n, n, nnzH, rows, cols, &row, &col) != 0) {
          ulm_printf(ctx, "ERROR: Hessian index [%d, %d] defined multiple times.\n", row, col);
          return UM_RC_BAD_HESSIAN;
        }
      }
      freshCopy(ctx, &ctx->hessIndexVars1, rows, nnzH);
      freshCopy(ctx, &ctx->hessIndexVars2, cols, nnzH);
      freshFill(ctx, &ctx->hess, nnzH, 0.0);
      return 0;
    case opt::hessopt::Bfgs:
    case opt::hessopt::Sr1: {
      // The dense upper triangle of the quasi-Newton approximation.
      const nnzint count = static_cast<nnzint>(n) + static_cast<nnzint>(n) * (n - 1) / 2;
      // The caller's nnzH and index arrays are ignored here. For n = 3 the count is 3 + 3*2/2 = 6,
      // and the loop writes (0,0), (0,1), (0,2), (1,1), (1,2), (2,2). The count must match the
      // loop exactly, or k would leave the arrays.
      ctx->app_nnzH = count;
      freshFill(ctx, &ctx->hessIndexVars1, count, 0);
      freshFill(ctx, &ctx->hessIndexVars2, count, 0);
      freshFill(ctx, &ctx->hess, count, 0.0);
      nnzint k = 0;
      for (int i = 0; i < n; ++i)
        for (int j = i; j < n; ++j, ++k) {
          ctx->hessIndexVars1[k] = i;
          ctx->hessIndexVars2[k] = j;
        }
      return 0;
    }
    // Kinds that keep no explicit Hessian pattern end here, among them GaussNewton, which
    // ulm_init_problem selects for least squares. A given nnzH is ignored.
    default:
      ctx->app_nnzH = 0;
      return 0;
  }
}

// The order of the steps matters: checks, then sizes and copies, then the patterns, then
// everything computed from them. Each failure leaves through failLoad, so a half-filled context is
// latched.
int loadProblem(UM_context* ctx, int isMip, const char* loader, int n, int objGoal, int objType, int objFnType,
                const int* xType, const double* xLoBnds, const double* xUpBnds, int m, const int* cType,
                const int* cFnType, const double* cLoBnds, const double* cUpBnds, nnzint nnzJ,
                const int* jacIndexVars, const int* jacIndexCons, nnzint nnzH, const int* hessIndexRows,
                const int* hessIndexCols, const double* xInitial, const double* lambdaInitial) {
  // A negative seed counts as 0, so -5 gives 0 and 7 stays 7.
  ctx->eff.ms_seed = std::max(0, ctx->ms_seed);
  chkspecs(ctx);

  // This check depends on gradopt and the effective hessopt, so the option check comes first. It
  // and checkValues run before any problem array is replaced.
  int rc = checkArguments(ctx, isMip, loader, n, objGoal, objType, objFnType, xType, m, cType, cFnType, cLoBnds,
                          cUpBnds, nnzJ, jacIndexVars, jacIndexCons, nnzH, hessIndexRows, hessIndexCols);
  if (rc != 0) return failLoad(ctx, rc);
  rc = checkValues(ctx, loader, n, m, xLoBnds, xUpBnds, cLoBnds, cUpBnds, xInitial, lambdaInitial);
  if (rc != 0) return failLoad(ctx, rc);

  InternalBlasDuringLoad internalBlas(ctx);
  ctx->modelHdr.objGoal = objGoal;
  ctx->modelHdr.objType = objType;
  ctx->n = n;
  // Types start at 0 and are overwritten only in a mixed-integer load that gives them.
  // ULM_set_mpecslackvar later accepts only variables whose type is 0.
  freshFill(ctx, &ctx->xTypes, n, 0);
  if (isMip && xType != nullptr) std::memcpy(ctx->xTypes, xType, static_cast<size_t>(n) * sizeof(int32_t));
  ctx->modelHdr.objProperty = isMip ? objFnType : 0;

  // The defaults are written first, so a null bound array means unbounded on that side for every
  // variable, stored as -1e20 or 1e20.
  freshFill(ctx, &ctx->xLoBnds, n, -kOlderInfinity);
  freshFill(ctx, &ctx->xUpBnds, n, kOlderInfinity);
  if (xLoBnds != nullptr) std::memcpy(ctx->xLoBnds, xLoBnds, static_cast<size_t>(n) * sizeof(double));
  if (xUpBnds != nullptr) std::memcpy(ctx->xUpBnds, xUpBnds, static_cast<size_t>(n) * sizeof(double));
  freshFill(ctx, &ctx->objGrad, n, 0.0);
  freshFill(ctx, &ctx->hessVec, n, 0.0);

  ctx->m = m;
  freshFill(ctx, &ctx->c, m, 0.0);
  freshFill(ctx, &ctx->cConstants, m, 0.0);
  // No defaults are needed for constraint types and bounds, because checkArguments has refused
  // null arrays when m is positive.
  freshCopy(ctx, &ctx->cTypes, cType, m);
  if (isMip) freshCopy(ctx, &ctx->cProperties, cFnType, m);
  freshCopy(ctx, &ctx->cLoBnds, cLoBnds, m);
  freshCopy(ctx, &ctx->cUpBnds, cUpBnds, m);

  rc = loadJacobian(ctx, n, m, nnzJ, jacIndexVars, jacIndexCons);
  if (rc != 0) return failLoad(ctx, rc);
  rc = loadHessian(ctx, n, nnzH, hessIndexRows, hessIndexCols);
  if (rc != 0) return failLoad(ctx, rc);

  // Works on the context, not on the arguments, so it has to wait until bounds, types and both
  // patterns are stored.
  rc = checkProblemDefinition(ctx, isMip);
  if (rc != 0) return failLoad(ctx, rc);

  // The two flags below keep the difference between a start point that was given as all zeros and
  // none given at all, which the values of x alone cannot show.
  freshCopy(ctx, &ctx->x, xInitial, n);
  freshFill(ctx, &ctx->xInitGiven, n, xInitial != nullptr ? 1 : 0);
  ctx->xInitIsDefault = xInitial == nullptr ? 1 : 0;
  // One array holds m + n multipliers, one for each constraint and each variable. The sum is
  // formed in 64 bits.
  freshCopy(ctx, &ctx->lambda, lambdaInitial, static_cast<int64_t>(m) + n);
  ctx->lambdaInitIsDefault = lambdaInitial == nullptr ? 1 : 0;

  // The kind arrays must exist before setConstraintBndType receives them. The count of ranged
  // constraints then needs those kinds as well as the loaded Jacobian pattern, so these calls
  // cannot be swapped.
  freshFill(ctx, &ctx->cBndTypes, m, 0);
  freshFill(ctx, &ctx->xBndTypes, n, 0);
  setConstraintBndType(ctx, n, m, ctx->xLoBnds, ctx->xUpBnds, ctx->cLoBnds, ctx->cUpBnds, ctx->cBndTypes,
                       ctx->xBndTypes);
  getRangeConsInfo(ctx, m, ctx->cBndTypes, ctx->app_nnzJ, ctx->jacIndexVars, ctx->jacIndexCons, &ctx->numRangedCons,
                   &ctx->rangedConsNnzJ);
  ctx->numLinearCons = getNumLinearCons(ctx, m, ctx->cTypes);
  // A second copy of the variable bounds, which ULM_setFinDiffBnds can overwrite without changing
  // the bounds of the problem.
  freshCopy(ctx, &ctx->xLoBndsSaved, ctx->xLoBnds, n);
  freshCopy(ctx, &ctx->xUpBndsSaved, ctx->xUpBnds, n);
  // The work arrays for finite differences exist only when gradopt is Forward or Central, so code
  // that uses them must test the option first.
  if (ctx->gradopt == opt::gradopt::Forward || ctx->gradopt == opt::gradopt::Central) {
    freshFill(ctx, &ctx->fdConValues, m, 0.0);
    freshFill(ctx, &ctx->fdConFlags, m, 0);
  }
  freshFill(ctx, &ctx->cStatus, m, 0);
  freshFill(ctx, &ctx->xStatus, n, 0);
  freshFill(ctx, &ctx->mpecSlackVars, n, 0);

  clearItemSettings(ctx);
  if (isMip) {
    ctx->isMip = 1;
    UmMipTotals mip;
    // A new problem starts without an incumbent, and both gaps start at the large value 1e20, not
    // at 0, which would read as solved to optimality.
    mip.incumbentExists = 0;
    mip.absGap = 1e20;
    mip.relGap = 1e20;
    ulm_store_mip_totals(ctx, mip);
    freshFill(ctx, &ctx->mipIncumbentX, n, 0.0);
  }
  return 0;
}

// Guards of the per-item setters: handle, latch, a loaded context that is
// not solving. UM_GO-like 1 to go on, else the code (nothing stored).
int setterGuard(UM_context* ctx, const char* name) {
  // The handle comes first because the other tests read the context through it. A latched context
  // is refused without a message, while the two later refusals print one.
  if (ulm_magic_check(ctx, 0, name) != 0) return UM_RC_BAD_KCPTR;
  if (ctx->illegalCallLatch == 1) return UM_RC_ILLEGAL_CALL;
  if (ctx->problemInitialized == 0) {
    ulm_printf(ctx, "ERROR: Cannot call %s before ULM_init_problem/ULM_mip_init_problem.\n", name);
    return UM_RC_ILLEGAL_CALL;
  }
  if (ctx->solving == 1) {
    ulm_printf(ctx, "ERROR: Cannot call %s while solving.\n", name);
    return UM_RC_ILLEGAL_CALL;
  }
  return 1;
}

// Runs the guard first and the work under the context's lock. The setter's result is the guard's
// code or whatever the work returns, and only the value 1 from the guard lets the work run.
template <class Work>
int olderSetter(UM_context* ctx, const char* name, Work&& work) {
  const int rc = setterGuard(ctx, name);
  if (rc != 1) return rc;
  return ulm_call_locked(ctx, std::forward<Work>(work));
}

// Replaces a whole list. Null names clears it, and a null entry is stored as an empty string so
// that every index has a name.
void storeNames(UM_context* ctx, char*** list, const char* const* names, int32_t count) {
  um_free_names(list, count);
  if (names == nullptr || count <= 0) return;
  // The longest name sets one length for all: for "a" and "abc" the value 4 is passed with both,
  // which includes the terminator.
  size_t longest = 0;
  for (int32_t k = 0; k < count; ++k)
    if (names[k] != nullptr) longest = std::max(longest, std::strlen(names[k]));
  um_grow<char*>(ctx, list, 0, count, nullptr);
  for (int32_t k = 0; k < count; ++k) um_store_name(ctx, &(*list)[k], names[k] != nullptr ? names[k] : "", longest + 1);
}

}  // namespace

int ulm_init_problem(UM_context* ctx, int isMip, int n, int objGoal, int objType, int objFnType, const int* xType,
                     const double* xLoBnds, const double* xUpBnds, int m, const int* cType, const int* cFnType,
                     const double* cLoBnds, const double* cUpBnds, nnzint nnzJ, const int* jacIndexVars,
                     const int* jacIndexCons, nnzint nnzH, const int* hessIndexRows, const int* hessIndexCols,
                     const double* xInitial, const double* lambdaInitial) {
  const char* loader = isMip ? "ULM_mip_init_problem" : "ULM_init_problem";
  // A second load is refused even when the first one succeeded, and it also latches the context,
  // so the loaded problem becomes unusable for guarded calls.
  if (ctx->problemInitialized == 1) {
    ctx->illegalCallLatch = 1;
    ulm_printf(ctx, "ERROR: %s has already been called.\n", loader);
    return UM_RC_ILLEGAL_CALL;
  }
  // Set before the load starts, so a failed load counts as well and cannot be repeated on the same
  // context.
  ctx->problemInitialized = 1;
  ctx->eff.hessopt = ctx->hessopt == opt::hessopt::Auto ? 1 : ctx->hessopt;
  // Least-squares models replace an exact or automatic Hessian by GaussNewton; other choices stay.
  // The flag isLeastSquares must therefore be set before this function runs.
  if (ctx->isLeastSquares == 1 && (ctx->eff.hessopt == opt::hessopt::Auto || ctx->eff.hessopt == opt::hessopt::Exact))
    ctx->eff.hessopt = opt::hessopt::GaussNewton;
  // A half-loaded problem must not be solved.
  const UmOnUnwind latch([ctx] { ctx->illegalCallLatch = 1; });
  return loadProblem(ctx, isMip, loader, n, objGoal, objType, objFnType, xType, xLoBnds, xUpBnds, m, cType, cFnType,
                     cLoBnds, cUpBnds, nnzJ, jacIndexVars, jacIndexCons, nnzH, hessIndexRows, hessIndexCols, xInitial,
                     lambdaInitial);
}

int ulm_lsq_init_problem(UM_context* ctx, int n, const double* xLoBnds, const double* xUpBnds, int nR,
                         const void* /*reserved*/, nnzint nnzJ, const int* jacIndexVars, const int* jacIndexRsds,
                         const double* xInitial, const double* lambdaInitial) {
  // Set ahead of the base load because ulm_init_problem picks the Hessian kind from it. The base
  // load gets m = 0 and nnzJ = 0, so no constraint pattern is stored and lambdaInitial needs only
  // n values.
  ctx->isLeastSquares = 1;
  int rc = ulm_init_problem(ctx, 0, n, 0, 0, 0, nullptr, xLoBnds, xUpBnds, 0, nullptr, nullptr, nullptr, nullptr, 0,
                            nullptr, nullptr, 0, nullptr, nullptr, xInitial, lambdaInitial);
  // A failed base load leaves nothing to attach the residuals to.
  if (rc != 0) return rc;
  const UmOnUnwind latch([ctx] { ctx->illegalCallLatch = 1; });
  // Any other combination, such as a count of 0 or less or one null index array, selects the dense
  // pattern. For nR = 3 and n = 2 that gives 6 entries.
  const bool sparse = nnzJ > 0 && jacIndexVars != nullptr && jacIndexRsds != nullptr;
  // The test for a negative nR comes first, so the cast to unsigned sees valid sizes. The base
  // load has already ensured that n is at least 1.
  if (nR < 0 || (!sparse && static_cast<uint64_t>(nR) * static_cast<uint64_t>(n) > kMaxNnz)) {
    ulm_printf(ctx, "ERROR: ULM_lsq_init_problem given a bad problem size.\n");
    return failLoad(ctx, UM_RC_BAD_SIZE);
  }
  ctx->rsdNumVars = n;
  ctx->nR = nR;
  ctx->rsd_nnzJ = sparse ? nnzJ : static_cast<nnzint>(nR) * n;
  freshFill(ctx, &ctx->rsd, nR, 0.0);
  freshFill(ctx, &ctx->rsdJac, ctx->rsd_nnzJ, 1.0);
  freshFill<nnzint>(ctx, &ctx->rsdJacIndexRsds, ctx->rsd_nnzJ, 0);
  freshFill<nnzint>(ctx, &ctx->rsdJacIndexVars, ctx->rsd_nnzJ, 0);
  if (ctx->gradopt == opt::gradopt::Forward || ctx->gradopt == opt::gradopt::Central) {
    freshFill(ctx, &ctx->fdRsdValues, nR, 0.0);
    freshFill(ctx, &ctx->fdRsdFlags, nR, 0);
  }
  if (sparse) {
    // Residuals take the place of rows here, as constraints do in loadJacobian.
    if (ctx->datacheck != opt::datacheck::No) {
      rc = checkSparseJacobianRange(ctx, n, nR, nnzJ, jacIndexRsds, jacIndexVars);
      if (rc != 0) return failLoad(ctx, rc);
      int rsdIndex = -1;
      int var = -1;
      if (findRepeat(ctx, n, nR, nnzJ, jacIndexRsds, jacIndexVars, &rsdIndex, &var) != 0) {
        ulm_printf(ctx, "ERROR: Jacobian index [%d, %d] defined multiple times.\n", rsdIndex, var);
        return failLoad(ctx, UM_RC_BAD_JACOBIAN);
      }
    }
    // Copied one by one because the stored indices are nnzint and the given ones int, so a block
    // copy would not fit.
    for (nnzint k = 0; k < nnzJ; ++k) {
      ctx->rsdJacIndexRsds[k] = jacIndexRsds[k];
      ctx->rsdJacIndexVars[k] = jacIndexVars[k];
    }
  } else {
    // Runs residual by residual, unlike the dense constraint Jacobian, which goes variable by
    // variable. With n = 3, entry k = 5 is variable 2 of residual 1.
    for (nnzint k = 0; k < ctx->rsd_nnzJ; ++k) {
      ctx->rsdJacIndexVars[k] = k % n;
      ctx->rsdJacIndexRsds[k] = k / n;
    }
  }
  return 0;
}

// Handle and latch are tested before the lock is taken; the test for an earlier load happens
// inside it. The types of variables and functions are passed as absent, since this is the plain
// loader.
int ULM_init_problem64(UM_context* ctx, int n, int objGoal, int objType, const double* xLoBnds,
                       const double* xUpBnds, int m, const int* cType, const double* cLoBnds, const double* cUpBnds,
                       int64_t nnzJ, const int* jacIndexVars, const int* jacIndexCons, int64_t nnzH,
                       const int* hessIndexRows, const int* hessIndexCols, const double* xInitial,
                       const double* lambdaInitial) {
  if (ulm_magic_check(ctx, 0, "ULM_init_problem") != 0) return UM_RC_BAD_KCPTR;
  if (ctx->illegalCallLatch == 1) return UM_RC_ILLEGAL_CALL;
  return ulm_call_locked(ctx, [&] {
    return ulm_init_problem(ctx, 0, n, objGoal, objType, 0, nullptr, xLoBnds, xUpBnds, m, cType, nullptr, cLoBnds,
                            cUpBnds, nnzJ, jacIndexVars, jacIndexCons, nnzH, hessIndexRows, hessIndexCols, xInitial,
                            lambdaInitial);
  });
}

// The int counts widen without changing sign, so a negative nnzJ still asks for the dense
// Jacobian.
int ULM_init_problem(UM_context* ctx, int n, int objGoal, int objType, const double* xLoBnds, const double* xUpBnds,
                     int m, const int* cType, const double* cLoBnds, const double* cUpBnds, int nnzJ,
                     const int* jacIndexVars, const int* jacIndexCons, int nnzH, const int* hessIndexRows,
                     const int* hessIndexCols, const double* xInitial, const double* lambdaInitial) {
  return ULM_init_problem64(ctx, n, objGoal, objType, xLoBnds, xUpBnds, m, cType, cLoBnds, cUpBnds, nnzJ,
                            jacIndexVars, jacIndexCons, nnzH, hessIndexRows, hessIndexCols, xInitial, lambdaInitial);
}

// Same gates as ULM_init_problem64. The reserved pointer is passed along but never read.
int ULM_lsq_init_problem64(UM_context* ctx, int n, const double* xLoBnds, const double* xUpBnds, int nR,
                           const void* reserved, int64_t nnzJ, const int* jacIndexVars, const int* jacIndexRsds,
                           const double* xInitial, const double* lambdaInitial) {
  if (ulm_magic_check(ctx, 0, "ULM_lsq_init_problem") != 0) return UM_RC_BAD_KCPTR;
  if (ctx->illegalCallLatch == 1) return UM_RC_ILLEGAL_CALL;
  return ulm_call_locked(ctx, [&] {
    return ulm_lsq_init_problem(ctx, n, xLoBnds, xUpBnds, nR, reserved, nnzJ, jacIndexVars, jacIndexRsds, xInitial,
                                lambdaInitial);
  });
}

int ULM_lsq_init_problem(UM_context* ctx, int n, const double* xLoBnds, const double* xUpBnds, int nR,
                         const void* reserved, int nnzJ, const int* jacIndexVars, const int* jacIndexRsds,
                         const double* xInitial, const double* lambdaInitial) {
  return ULM_lsq_init_problem64(ctx, n, xLoBnds, xUpBnds, nR, reserved, nnzJ, jacIndexVars, jacIndexRsds, xInitial,
                                lambdaInitial);
}

// Takes the lock directly and has no guard, so it works before a load and needs a valid handle.
// ULM_chgvarbnds later sets the same field to 1, whatever was chosen here.
int ULM_setWarmStart(UM_context* ctx, int value) {
  UlmLock lock(ctx);
  ctx->warmStart = value;
  return 0;
}

// A null argument keeps the current values of that side. If the saved arrays do not exist yet,
// nothing is stored and the result is still 0. Each given array must hold n values.
int ULM_setFinDiffBnds(UM_context* ctx, const double* lo, const double* up) {
  const size_t bytes = static_cast<size_t>(std::max(ctx->n, 0)) * sizeof(double);
  if (lo != nullptr && ctx->xLoBndsSaved != nullptr) std::memcpy(ctx->xLoBndsSaved, lo, bytes);
  if (up != nullptr && ctx->xUpBndsSaved != nullptr) std::memcpy(ctx->xUpBndsSaved, up, bytes);
  return 0;
}

int ULM_set_mpecslackvar(UM_context* ctx, int index, int flag) {
  // An index out of range is ignored and reported as success, so the caller cannot tell from the
  // result that nothing was marked.
  if (index < 0 || index >= ctx->n) return 0;
  return ulm_call_unlocked(ctx, [&] {
    if (ctx->mpecSlackVars == nullptr) freshFill(ctx, &ctx->mpecSlackVars, ctx->n, 0);
    // A variable with a nonzero type is skipped without a message and keeps its current mark.
    if (ctx->xTypes != nullptr && ctx->xTypes[index] != 0) return 0;
    ctx->mpecSlackVars[index] = flag != 0 ? 1 : 0;
    return 0;
  });
}

// --- per-item setters --------------------------------------------------------

int ULM_set_feastols(UM_context* ctx, const double* cFeasTols, const double* xFeasTols, const double* ccFeasTols) {
  // Each null argument becomes a count of 0, which removes the earlier array, so one call replaces
  // all three sets. The flag is raised even when all three are null.
  return olderSetter(ctx, "ULM_set_feastols", [&] {
    freshCopy(ctx, &ctx->cFeasTols, cFeasTols, cFeasTols != nullptr ? ctx->m : 0);
    freshCopy(ctx, &ctx->xFeasTols, xFeasTols, xFeasTols != nullptr ? ctx->n : 0);
    freshCopy(ctx, &ctx->ccFeasTols, ccFeasTols, ccFeasTols != nullptr ? ctx->modelHdr.numCompCons : 0);
    ctx->modelHdr.feasTolsSet = 1;
    return 0;
  });
}

int ULM_set_var_scalings(UM_context* ctx, const double* xScaleFactors, const double* xScaleCenters) {
  return olderSetter(ctx, "ULM_set_var_scalings", [&] {
    // Hessian-vector products of the user's own kind cannot be rescaled.
    const bool keepFactors = xScaleFactors != nullptr && ctx->eff.hessopt != opt::hessopt::Product;
    freshCopy(ctx, &ctx->xScaleFactors, xScaleFactors, keepFactors ? ctx->n : 0);
    // Factors that are zero or negative are replaced by 1.0, which means no scaling: 2, 0, -3 is
    // stored as 2, 1, 1.
    if (keepFactors)
      for (int j = 0; j < ctx->n; ++j)
        if (ctx->xScaleFactors[j] <= 0.0) ctx->xScaleFactors[j] = 1.0;
    // The centers do not depend on keepFactors, so they are stored even when the factors are
    // dropped.
    freshCopy(ctx, &ctx->xScaleCenters, xScaleCenters, xScaleCenters != nullptr ? ctx->n : 0);
    ctx->modelHdr.xScalingsSet = 1;
    return 0;
  });
}

int ULM_set_con_scalings(UM_context* ctx, const double* cScaleFactors, const double* ccScaleFactors) {
  return olderSetter(ctx, "ULM_set_con_scalings", [&] {
    // As with the tolerances, a null argument clears the earlier factors of its kind.
    freshCopy(ctx, &ctx->cScaleFactors, cScaleFactors, cScaleFactors != nullptr ? ctx->m : 0);
    freshCopy(ctx, &ctx->ccScaleFactors, ccScaleFactors, ccScaleFactors != nullptr ? ctx->modelHdr.numCompCons : 0);
    ctx->modelHdr.cScalingsSet = 1;
    return 0;
  });
}

int ULM_set_obj_scaling(UM_context* ctx, double objScaleFactor) {
  return olderSetter(ctx, "ULM_set_obj_scaling", [&] {
    ctx->modelHdr.objScaleFactor = objScaleFactor;
    // The flag separates a factor of 1.0 chosen by the caller from the 1.0 that a load leaves as
    // default.
    ctx->modelHdr.objScalingSet = 1;
    return 0;
  });
}

int ULM_set_names(UM_context* ctx, const char* objName, const char* const* xNames, const char* const* cNames) {
  return olderSetter(ctx, "ULM_set_names", [&] {
    // The old name goes even when objName is null, so each call replaces the objective, variable
    // and constraint names together.
    ulm_free_char(&ctx->objName);
    if (objName != nullptr) ctx->objName = ulm_strdup(ctx, objName);
    storeNames(ctx, &ctx->xNames, xNames, ctx->n);
    storeNames(ctx, &ctx->cNames, cNames, ctx->m);
    ctx->modelHdr.namesSet = 1;
    return 0;
  });
}

int ULM_set_linearvars(UM_context* ctx, const int* linearVars) {
  return olderSetter(ctx, "ULM_set_linearvars", [&] {
    ulm_free_int(&ctx->linearVars);
    // Null removes the earlier marks. The new array is zeroed before it is filled.
    if (linearVars != nullptr) {
      freshFill(ctx, &ctx->linearVars, ctx->n, 0);
      for (int j = 0; j < ctx->n; ++j) {
        int32_t v = linearVars[j];
        // A bad value does not stop the call: a 2, for example, is reported and stored as 0, and
        // the remaining variables are still processed.
        if (v != 0 && v != 1) {
          ulm_printf(ctx, "ERROR: A bad variable type value was specified for variable %d.\n", j);
          ulm_printf(ctx, "       This variable will be marked as ULM_LINEARVAR_NO.\n");
          v = 0;
        }
        // Residuals are never linear in the sense of this flag.
        ctx->linearVars[j] = ctx->isLeastSquares == 1 ? 0 : v;
      }
    }
    ctx->modelHdr.linearVarsSet = 1;
    return 0;
  });
}

int ULM_set_honorbnds(UM_context* ctx, const int* honorBnds) {
  return olderSetter(ctx, "ULM_set_honorbnds", [&] {
    ulm_free_int(&ctx->honorBnds);
    if (honorBnds != nullptr) {
      freshFill(ctx, &ctx->honorBnds, ctx->n, 0);
      for (int j = 0; j < ctx->n; ++j) {
        int32_t v = honorBnds[j];
        // The accepted range is -1 to 2. As in ULM_set_linearvars, a bad entry is reported, stored
        // as 0 and does not fail the call.
        if (v < -1 || v > 2) {
          ulm_printf(ctx, "ERROR: A bad honorbnds value was specified for variable %d.\n", j);
          ulm_printf(ctx, "       This variable will be marked as ULM_HONORBNDS_NO.\n");
          v = 0;
        }
        ctx->honorBnds[j] = v;
      }
    }
    ctx->modelHdr.honorBndsSet = 1;
    return 0;
  });
}

// Replaces all variable bounds of a loaded problem and resets the run state for a new solve. It
// has its own gate instead of olderSetter: a context that is marked as solving is accepted,
// because the mark is cleared below.
int ULM_chgvarbnds(UM_context* ctx, const double* xLoBnds, const double* xUpBnds) {
  if (ulm_magic_check(ctx, 0, "ULM_chgvarbnds") != 0) return UM_RC_BAD_KCPTR;
  if (ctx->illegalCallLatch == 1 || ctx->problemInitialized == 0) return UM_RC_ILLEGAL_CALL;
  return ulm_call_locked(ctx, [&] {
    openPrintFile(ctx);
    if (ctx->debug == opt::debug::Execution)
      ulm_printf(ctx, "--- Debug: entered ULM_chgvarbnds, status=%d\n", ctx->requestCode);
    const int n = ctx->n;
    // Checked before any bound changes.
    for (const double* b : {xLoBnds, xUpBnds}) {
      const int64_t k = firstNonFinite(b, n);
      if (k < 0) continue;
      ulm_printf(ctx, "ERROR: ULM_chgvarbnds given an undefined value in %s[%lld].\n",
                 b == xLoBnds ? "xLoBnds" : "xUpBnds", static_cast<long long>(k));
      return UM_RC_BAD_VAR_BOUNDS;
    }
    if (ctx->xBndTypes == nullptr) freshFill(ctx, &ctx->xBndTypes, n, 0);
    for (int j = 0; j < n; ++j) {
      // A null array resets that side to unbounded for all variables; it does not keep the earlier
      // bounds.
      ctx->xLoBnds[j] = xLoBnds != nullptr ? xLoBnds[j] : -kOlderInfinity;
      ctx->xUpBnds[j] = xUpBnds != nullptr ? xUpBnds[j] : kOlderInfinity;
      // Must use the same infinity as the defaults above, so that a bound of 1e20 counts as none
      // and the kinds agree with the bounds.
      ctx->xBndTypes[j] = boundKind(ctx->xLoBnds[j], ctx->xUpBnds[j], kOlderInfinity);
    }
    // The result is held back until the end, so the run state is reset and the new bounds stay
    // stored whatever this check returns.
    const int rc = checkVariableBounds(ctx);
    ctx->solving = 0;
    ctx->quietSubsolve = 0;
    ctx->run.setupStage = 0;
    ctx->run.presolveAnalysisDone = 0;
    ctx->run.infeasIsLocal = 0;
    ctx->requestCode = 0;
    ctx->warmStart = 1;
    // New bounds are a new problem: the presolved one of the last analysis
    // (its bounds, fixings and deductions) no longer stands.
    ctx->problemReloaded = 1;
    // In a mixed-integer problem the multipliers restart at zero; other problems keep theirs. All
    // m + n entries are covered, counted in 64 bits.
    if (ctx->isMip == 1 && ctx->lambda != nullptr)
      for (int64_t k = 0; k < static_cast<int64_t>(ctx->m) + n; ++k) ctx->lambda[k] = 0.0;
    return rc;
  });
}
