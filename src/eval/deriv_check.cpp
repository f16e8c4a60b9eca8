// The derivative checker of the solve drivers and of the older interface.
#include "eval/deriv_check.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "core/array_utils.h"
#include "core/numeric_constants.h"
#include "core/option_values.h"
#include "core/print.h"
#include "model/model_store.h"
#include "eval/eval_layer.h"
#include "eval/finite_diff.h"

namespace {

// The test on a quotient is absolute. A row that does not depend on the moved variable gives the
// same value at both points, so its difference is exactly 0 and the tolerance can sit this close
// to zero.
constexpr double kPatternTol = 2.220446049250313e-15;   // a quotient above this is a nonzero
// Relative closeness at which generatePoint takes two bounds as one fixed value.
constexpr double kBoundsEqualTol = 2.0 * kMachineEpsilon;
// Both steps serve the second-derivative check. The step of the first-derivative check comes from
// getFinDiffDelta instead.
constexpr double kForwardHessStep = 1.4901161193847656e-08;  // sqrt(2^-52)
constexpr double kCentralHessStep = 6.055527206397526e-06;   // (2^-52)^(1/3)

// Null means that there is no name to print, and the callers then fall back to the index. Names
// may be set for some variables and null for others, hence the test of the single entry.
const char* varName(const UM_context* ctx, int64_t j) {
  if (ctx->modelHdr.namesSet && ctx->xNames != nullptr && ctx->xNames[j] != nullptr) return ctx->xNames[j];
  return nullptr;
}

// In least-squares form the rows are residuals, to which the constraint names do not belong, so
// the caller prints the row index.
const char* conName(const UM_context* ctx, int64_t i) {
  if (evalLeastSquares(ctx)) return nullptr;
  if (ctx->modelHdr.namesSet && ctx->cNames != nullptr && ctx->cNames[i] != nullptr) return ctx->cNames[i];
  return nullptr;
}

void printVarAsElement(UM_context* ctx, int64_t j, const char* prefix, const char* suffix) {
  if (const char* name = varName(ctx, j))
    ulm_printf(ctx, "%s%s%s", prefix, name, suffix);
  else
    ulm_printf(ctx, "%sx[%d]%s", prefix, static_cast<int>(j), suffix);
}

void printValues(UM_context* ctx, double analytic, double quotient, double relDiff, double absDiff) {
  ulm_printf(ctx, "     analytic (user-supplied) value = %20.12e,\n", analytic);
  ulm_printf(ctx, "     finite-difference value        = %20.12e,\n", quotient);
  ulm_printf(ctx, "     |rel diff| = %11.4e, |abs diff| = %11.4e\n", relDiff, absDiff);
}

// The tolerance line of a failed first-derivative entry.
void printToleranceLine(UM_context* ctx, int useAbsTol, bool overAbs, bool overRel, double absTol, double relTol) {
  // Expects an entry that has already failed. With useAbsTol 0 the relative test is the one that
  // can have failed, so its tolerance is printed without a look at the flags; otherwise the flags
  // pick the tolerance or tolerances that were exceeded.
  if (useAbsTol == 0 || (overRel && !overAbs)) {
    ulm_printf(ctx, "     exceeds the derivative check relative tolerance of %e.\n", relTol);
  } else if (overAbs && overRel) {
    ulm_printf(ctx, "     exceeds the derivative check relative and absolute tolerances of %e / %e.\n", relTol,
               absTol);
  } else {
    ulm_printf(ctx, "     exceeds the derivative check absolute tolerance of %e.\n", absTol);
  }
}

// One comparison of a user value a with a quotient q.
struct Comparison {
  // Both differences are kept for the printed report, while the flags tell printToleranceLine
  // which limit to name.
  double absDiff;
  double relDiff;
  bool overAbs;
  bool overRel;
  bool failed;
};

// The difference is scaled by the user's value but never by less than 1, so for |a| below 1 the
// relative test becomes an absolute one. With a = 200, q = 200.5 and relTol = 0.001 the limit is
// 0.2: the difference 0.5 fails and relDiff is 0.0025. With a = 0.01 the limit would be 0.001.
Comparison compare(double a, double q, int useAbsTol, double absTol, double relTol) {
  Comparison r{};
  const double scale = std::max(1.0, std::fabs(a));
  r.absDiff = std::fabs(q - a);
  r.relDiff = r.absDiff / scale;
  r.overRel = r.absDiff > relTol * scale;
  r.overAbs = useAbsTol != 0 && r.absDiff > absTol;
  r.failed = r.overRel || r.overAbs;
  return r;
}

// Rows are residuals in least-squares form and constraints otherwise. This choice must agree with
// the one in jacCountOf and derivCheckPattern, since the value and Jacobian buffers are sized from
// these counts.
int rowsOf(const UM_context* ctx) { return evalLeastSquares(ctx) ? ctx->nR : ctx->m; }

nnzint jacCountOf(const UM_context* ctx) { return evalLeastSquares(ctx) ? ctx->rsd_nnzJ : ctx->app_nnzJ; }

// The failure of the evaluation at the check's base point: -502 for an
// evaluation error of the user routine, else the stored code.
int baseEvaluationFailure(UM_context* ctx) {
  // A failed evaluation that left no negative code, outside a callback, is put down to the user
  // routine. The later branches handle a code that was stored.
  if (ctx->inEvalCallback == 0 && ctx->returnCode >= 0) {
    ulm_printf(ctx, "WARNING: Evaluation error in derivative check.\n");
    ulm_printf(ctx, "         Terminating derivative check.\n");
    return UM_RC_EVAL_ERR;
  }
  if (ctx->returnCode == UM_RC_EVAL_ERR) {
    ulm_printf(ctx, "WARNING: Evaluation error in derivative check.\n");
    ulm_printf(ctx, "         Terminating derivative check.\n");
    return UM_RC_EVAL_ERR;
  }
  ulm_printf(ctx, "WARNING: Error in derivative check.\n");
  ulm_printf(ctx, "         Terminating derivative check.\n");
  // The caller takes a negative result as "could not check", so a stored code of 0 or more is
  // replaced instead of being returned as a pass or a mismatch.
  return ctx->returnCode < 0 ? ctx->returnCode : UM_RC_CALLBACK_ERR;
}

// Picks the most specific code at hand: the evaluation's own, then the one stored in the context,
// then a general callback error. Callers whose evaluation signals failure by returning 0 pass 0
// and so start at the stored code.
int failureCode(const UM_context* ctx, int rc) {
  if (rc < 0) return rc;
  return ctx->returnCode < 0 ? ctx->returnCode : UM_RC_CALLBACK_ERR;
}

// Objective and constraint (residual) values at x. 0 or a negative code.
int valuesAt(UM_context* ctx, const double* x, double* obj, double* c, void* userParams) {
  // Here failure is a negative return, unlike callbackForFCGA and callbackForH, whose callers test
  // for 0.
  const int rc = callbackForFC(ctx, 1, x, nullptr, obj, c, nullptr, nullptr, nullptr, nullptr, userParams);
  return rc < 0 ? failureCode(ctx, rc) : 0;
}

// Gradient of the Lagrangian, objective gradient + J^T lambda over the
// constraints, at x. 0 or a negative code.
struct LagrangianWork {
  // Buffers sized once by checkDer2ByCallback and overwritten by each gradient evaluation, so the
  // loop over the columns does not allocate them again. The values in c are required by the call
  // but not used afterwards.
  std::vector<double> c, objGrad, jac;
};

// Overwrites g with the objective gradient and then adds lambda[i] times each Jacobian entry of
// row i. For an objective gradient entry of 2 and one Jacobian entry 3 with multiplier 1.5, g
// becomes 6.5. Its differences between two points approximate the Hessian of the Lagrangian.
int lagrangianGradient(UM_context* ctx, const double* x, const double* lambda, LagrangianWork& w, double* g,
                       void* userParams) {
  double obj = 0.0;
  if (callbackForFCGA(ctx, x, lambda, &obj, w.c.data(), w.objGrad.data(), w.jac.data(), nullptr, nullptr,
                      userParams) == 0)
    return failureCode(ctx, 0);
  std::copy(w.objGrad.begin(), w.objGrad.end(), g);
  // In least-squares form jac holds residual derivatives, which the constraint index arrays do not
  // describe, so the objective gradient alone is the result. The multipliers past the constraints,
  // those of the bounds, are not used: bounds are linear and add no curvature.
  if (!evalLeastSquares(ctx) && lambda != nullptr)
    for (nnzint k = 0; k < ctx->app_nnzJ; ++k) g[ctx->jacIndexVars[k]] += w.jac[k] * lambda[ctx->jacIndexCons[k]];
  return 0;
}

// Compares the Hessian column j (kind 3) or the product (kind 7) with the
// quotients (gNew - gRef) / d. 1 when an entry failed.
int computeAndCompareDer2(UM_context* ctx, int j, int kind, const double* gRef, const double* gNew,
                          const double* hess, double* maxRelHess, double relTol, double d,
                          const std::vector<std::vector<nnzint>>* columns, std::vector<int32_t>* mark) {
  int failed = 0;
  // The maximum is raised for entries that pass as well, because the closing report prints the
  // largest difference seen, not just the failures.
  auto check = [&](double a, double q) {
    const Comparison r = compare(a, q, 0, 0.0, relTol);
    *maxRelHess = std::max(*maxRelHess, r.relDiff);
    return r;
  };
  // A product is one dense vector, so all n elements are compared. The arguments j, columns and
  // mark are not touched on this path, and the caller passes null for the last two.
  if (kind == 7) {
    for (int32_t i = 0; i < ctx->n; ++i) {
      const double q = (gNew[i] - gRef[i]) / d;
      const Comparison r = check(hess[i], q);
      if (!r.failed) continue;
      failed = 1;
      ulm_printf(ctx, "\nWARNING: The discrepancy for the Hessian-vector product element\n");
      ulm_printf(ctx, "     corresponding to");
      if (const char* name = varName(ctx, i))
        ulm_printf(ctx, " Variable Index  %15s,\n", name);
      else
        ulm_printf(ctx, " Variable Index  %8d,\n", i);
      ulm_printf(ctx, "     exceeds the derivative check relative tolerance of %e.\n", relTol);
      printValues(ctx, hess[i], q, r.relDiff, r.absDiff);
    }
    return failed;
  }
  for (const nnzint k : (*columns)[static_cast<size_t>(j)]) {
    // Stamping the row with j + 1 lets one mark array serve all columns without being cleared: a
    // stamp from column 3 is 4 and cannot be mistaken for column 4, whose stamp is 5. The initial
    // 0 matches no column.
    const int32_t i = ctx->hessIndexVars1[k];
    (*mark)[static_cast<size_t>(i)] = j + 1;
    const double q = (gNew[i] - gRef[i]) / d;
    const Comparison r = check(hess[k], q);
    if (!r.failed) continue;
    failed = 1;
    ulm_printf(ctx, "\nWARNING: The discrepancy for the Hessian element\n");
    ulm_printf(ctx, "     corresponding to");
    if (const char* name = varName(ctx, i))
      ulm_printf(ctx, "     Var1 Index    %15s,", name);
    else
      ulm_printf(ctx, "     Var1 Index    %8d,", i);
    if (const char* name = varName(ctx, j))
      ulm_printf(ctx, " Var2 Index  %15s,\n", name);
    else
      ulm_printf(ctx, " Var2 Index  %8d,\n", j);
    ulm_printf(ctx, "     exceeds the derivative check relative tolerance of %e.\n", relTol);
    printValues(ctx, hess[k], q, r.relDiff, r.absDiff);
  }
  bool headed = false;
  // Looks for curvature that the declared pattern leaves out. The search stops at the diagonal
  // because the Hessian is symmetric: a missing element (5,2) is the same as (2,5) and turns up in
  // column 5.
  for (int32_t i = 0; i <= j; ++i) {
    if ((*mark)[static_cast<size_t>(i)] == j + 1) continue;
    const double q = (gNew[i] - gRef[i]) / d;
    if (std::fabs(q) <= kPatternTol) continue;
    // No tolerance of the user applies here. The missing element counts as an analytic 0, for
    // which the scale of compare is 1, so |q| itself is the relative difference that enters the
    // maximum.
    failed = 1;
    *maxRelHess = std::max(*maxRelHess, std::fabs(q));
    if (!headed) {
      ulm_printf(ctx, "WARNING: Nonzero second derivative found with no Hessian element.\n");
      ulm_printf(ctx, "         Sparsity pattern of Hessian may be wrong.\n");
      headed = true;
    }
    ulm_printf(ctx, "         Hess[%d,%d] = %15.7e\n", i, j, q);
  }
  return failed;
}

// Keeps the context's codes as they were before the check: a failed
// evaluation inside the check must not leave its codes to the solve.
class CodeGuard {
 public:
  // The count of exceptions in flight is taken at construction, so the destructor can tell an
  // exception thrown inside the guarded scope from one that was already unwinding before it.
  explicit CodeGuard(UM_context* ctx)
      : ctx_(ctx), returnCode_(ctx->returnCode), requestCode_(ctx->requestCode),
        inEval_(ctx->inEvalCallback), exceptions_(std::uncaught_exceptions()) {}
  ~CodeGuard() {
    // A fatal failure keeps the code it recorded for the call's boundary.
    if (std::uncaught_exceptions() > exceptions_) return;
    ctx_->returnCode = returnCode_;
    ctx_->requestCode = requestCode_;
    ctx_->inEvalCallback = inEval_;
  }
  // A copy would restore the saved codes a second time, possibly over codes set after the first
  // guard ended.
  CodeGuard(const CodeGuard&) = delete;
  CodeGuard& operator=(const CodeGuard&) = delete;

 private:
  UM_context* ctx_;
  int32_t returnCode_;
  int32_t requestCode_;
  int32_t inEval_;
  int exceptions_;
};

void printHeader(UM_context* ctx, int which, int type, bool generatedX, double relTol) {
  ulm_printf(ctx, "-------------------------------------------------------------------------\n");
  ulm_printf(ctx, "Ulmora Derivative Check Information\n\n");
  // Any type other than Central is reported as forward, the same rule by which the two checks
  // choose their differences.
  const char* how = type == opt::derivcheck_type::Central ? "central" : "forward";
  if (which == opt::derivcheck::First)
    ulm_printf(ctx, "Checking 1st derivatives with %s finite differences.\n", how);
  else if (which == opt::derivcheck::Second)
    ulm_printf(ctx, "Checking 2nd derivatives (Hessian) with %s finite differences.\n", how);
  else
    ulm_printf(ctx, "Checking all derivatives with %s finite differences.\n", how);
  if (generatedX)
    ulm_printf(ctx, "Derivative check performed at randomly generated 'x' point.\n");
  else
    ulm_printf(ctx, "Derivative check performed at user-supplied initial 'x' point.\n");
  if (which == opt::derivcheck::Second || which == opt::derivcheck::All) {
    if (ctx->lambdaInitIsDefault == 1)
      ulm_printf(ctx, "Derivative check performed at randomly generated 'lambda'.\n");
    else
      ulm_printf(ctx, "Derivative check performed at user-supplied initial 'lambda'.\n");
  }
  if (ctx->findiff_relstepsize != 0.0)
    ulm_printf(ctx, "Using findiff_relstepsize = %e.\n", ctx->findiff_relstepsize);
  else
    ulm_printf(ctx, "Using default finite-difference stepsize.\n");
  ulm_printf(ctx, "Printing relative differences > %12.4e.\n", relTol);
}

// A point inside the bounds from the checker's own random sequence.
void generatePoint(const UM_context* ctx, double* x) {
  // The state starts at 0 on each call, so the sequence does not depend on earlier draws elsewhere
  // in the program.
  int state = 0;
  const double range = ctx->bndrange;
  for (int32_t j = 0; j < ctx->n; ++j) {
    // A number is drawn even for a fixed variable, so that fixing one variable does not shift the
    // numbers given to those after it.
    const double r = genRanNum(&state);
    const double lo = ctx->xLoBnds[j];
    const double up = ctx->xUpBnds[j];
    const bool hasLo = lo > -range;
    const bool hasUp = up < range;
    // Fixed variables come first, then the cases by which bounds are finite. With r = 0.25, bounds
    // 2 and 6 give 3; a lower bound 2 alone gives 2.25, since r lies below it, while a lower bound
    // -5 alone keeps 0.25; an upper bound -1 alone gives -1.25.
    if (equalFloats(lo, up, kBoundsEqualTol) != 0)
      x[j] = up;
    else if (hasLo && hasUp)
      x[j] = lo + r * (up - lo);
    else if (hasLo)
      x[j] = r > lo ? r : lo + r;
    else if (hasUp)
      x[j] = r < up ? r : up - r;
    else
      x[j] = r;
  }
}

}  // namespace

// Groups the Jacobian entries by variable with a counting sort, since the check moves one variable
// at a time and needs that column's entries together. Entries of variable j are entry[start[j]] up
// to, but not including, entry[start[j + 1]], and row is indexed by the original entry number.
void derivCheckPattern(const UM_context* ctx, DerivCheckPattern* p) {
  const int32_t n = ctx->n;
  const bool lsq = evalLeastSquares(ctx);
  const nnzint nJ = jacCountOf(ctx);
  p->rows = rowsOf(ctx);
  p->row.assign(static_cast<size_t>(nJ), 0);
  p->start.assign(static_cast<size_t>(n) + 1, 0);
  std::vector<int64_t> var(static_cast<size_t>(nJ));
  for (nnzint k = 0; k < nJ; ++k) {
    var[k] = lsq ? ctx->rsdJacIndexVars[k] : ctx->jacIndexVars[k];
    p->row[k] = lsq ? ctx->rsdJacIndexRsds[k] : ctx->jacIndexCons[k];
    // Counting one place ahead lets the running sum below turn counts into starts. For n = 3 and
    // entries of variables 2, 0, 2 the counts 0, 1, 0, 2 become starts 0, 1, 1, 3, and entry ends
    // as 1, 0, 2, with column 1 empty.
    ++p->start[static_cast<size_t>(var[k]) + 1];
  }
  for (int32_t j = 0; j < n; ++j) p->start[j + 1] += p->start[j];
  p->entry.assign(static_cast<size_t>(nJ), 0);
  // A separate cursor per column advances during the fill, so start keeps its values for the
  // readers.
  std::vector<nnzint> next(p->start.begin(), p->start.end() - 1);
  for (nnzint k = 0; k < nJ; ++k) p->entry[next[static_cast<size_t>(var[k])]++] = k;
  p->mark.assign(static_cast<size_t>(p->rows), 0);
  p->normRow.assign(static_cast<size_t>(p->rows), 0);
  // Rows of type 3 are exempt from the search for undeclared derivatives in computeAndCompareDer1;
  // their declared entries are still compared.
  if (!lsq && ctx->cTypes != nullptr)
    for (int32_t i = 0; i < p->rows; ++i) p->normRow[i] = ctx->cTypes[i] == 3 ? 1 : 0;
}

// Checks column j from values at two points that differ in x[j] alone, where d is the signed move
// from the reference to the new point. It returns 1 when something failed and raises the two
// maxima, which the caller must have initialised.
int computeAndCompareDer1(UM_context* ctx, DerivCheckPattern& pattern, int j, int useAbsTol,
                          const double* grad, const double* cRef, const double* cNew, double absTol, double relTol,
                          double d, double fRef, double fNew, const double* jac, double* maxRelGrad,
                          double* maxRelJac) {
  int failed = 0;
  {
    const double q = (fNew - fRef) / d;
    const Comparison r = compare(grad[j], q, useAbsTol, absTol, relTol);
    *maxRelGrad = std::max(*maxRelGrad, r.relDiff);
    if (r.failed) {
      failed = 1;
      ulm_printf(ctx, "\nWARNING: The discrepancy for the objective gradient element\n");
      printVarAsElement(ctx, j, "     corresponding to variable ", ",\n");
      printToleranceLine(ctx, useAbsTol, r.overAbs, r.overRel, absTol, relTol);
      printValues(ctx, grad[j], q, r.relDiff, r.absDiff);
    }
  }
  std::vector<int32_t>& mark = pattern.mark;
  for (nnzint e = pattern.start[j]; e < pattern.start[j + 1]; ++e) {
    const nnzint k = pattern.entry[e];
    const int64_t i = pattern.row[k];
    // Same stamping as in the Hessian comparison: rows stamped j + 1 have a declared entry in this
    // column and are passed over by the search below.
    mark[static_cast<size_t>(i)] = j + 1;
    const double q = (cNew[i] - cRef[i]) / d;
    const Comparison r = compare(jac[k], q, useAbsTol, absTol, relTol);
    *maxRelJac = std::max(*maxRelJac, r.relDiff);
    if (!r.failed) continue;
    failed = 1;
    ulm_printf(ctx, "\nWARNING: The discrepancy for the Jacobian element corresponding to:\n");
    const char* cn = conName(ctx, i);
    const char* vn = varName(ctx, j);
    // The two layouts differ in form alone: fixed-width columns when an absolute tolerance is in
    // use, the c[i] and x[j] style otherwise.
    if (useAbsTol != 0) {
      if (cn != nullptr)
        ulm_printf(ctx, "     Constraint %15s,", cn);
      else
        ulm_printf(ctx, "     Constraint %8d,", static_cast<int>(i));
      if (vn != nullptr)
        ulm_printf(ctx, "  Variable   %15s,\n", vn);
      else
        ulm_printf(ctx, "  Variable   %8d,\n", j);
    } else {
      if (cn != nullptr)
        ulm_printf(ctx, "     Constraint %s,", cn);
      else
        ulm_printf(ctx, "     Constraint c[%d],", static_cast<int>(i));
      if (vn != nullptr)
        ulm_printf(ctx, " Variable %s,\n", vn);
      else
        ulm_printf(ctx, " Variable x[%d],\n", j);
    }
    printToleranceLine(ctx, useAbsTol, r.overAbs, r.overRel, absTol, relTol);
    printValues(ctx, jac[k], q, r.relDiff, r.absDiff);
  }
  bool headed = false;
  for (int32_t i = 0; i < pattern.rows; ++i) {
    // What remains are rows without a declared entry for this variable. A quotient that is not
    // practically zero means that the row does depend on it, which is a failure whatever the
    // tolerances.
    if (mark[static_cast<size_t>(i)] == j + 1 || pattern.normRow[static_cast<size_t>(i)] != 0) continue;
    const double q = (cNew[i] - cRef[i]) / d;
    if (std::fabs(q) <= kPatternTol) continue;
    failed = 1;
    *maxRelJac = std::max(*maxRelJac, std::fabs(q));
    if (!headed) {
      ulm_printf(ctx, "WARNING: Nonzero constraint derivative found with no Jacobian element.\n");
      ulm_printf(ctx, "         Sparsity pattern of Jacobian may be wrong.\n");
      headed = true;
    }
    ulm_printf(ctx, "         @c[%d]/@x[%d] = %15.7e\n", i, j, q);
  }
  return failed;
}

// Returns 0 for a pass, 1 for at least one mismatch and a negative code when an evaluation failed.
// A mismatch does not end the loop, so one run reports all the columns; a failed evaluation ends
// it at once.
int checkDer1ByCallback(UM_context* ctx, double* x, int type, int useAbsTol, double* maxRelGrad, double* maxRelJac,
                        double absTol, double relTol, void* userParams) {
  const int32_t n = ctx->n;
  const int rows = rowsOf(ctx);
  std::vector<double> cRef(static_cast<size_t>(rows)), cNew(static_cast<size_t>(rows));
  std::vector<double> grad(static_cast<size_t>(n)), jac(static_cast<size_t>(jacCountOf(ctx)));
  double fRef = 0.0;
  // This one call supplies both the analytic derivatives under test and the reference values that
  // forward differences start from.
  if (callbackForFCGA(ctx, x, nullptr, &fRef, cRef.data(), grad.data(), jac.data(), nullptr, nullptr,
                      userParams) == 0)
    return baseEvaluationFailure(ctx);
  DerivCheckPattern pattern;
  derivCheckPattern(ctx, &pattern);

  int failed = 0;
  std::vector<double> cPlus(static_cast<size_t>(rows));
  for (int32_t j = 0; j < n; ++j) {
    const double xj = x[j];
    const bool forward = type != opt::derivcheck_type::Central;
    const double h = getFinDiffDelta(ctx, nullptr, j, x, 1, forward ? 1 : 0);
    double fNew = 0.0;
    int rc = 0;
    double d = h;
    if (forward) {
      x[j] = xj + h;
      rc = valuesAt(ctx, x, &fNew, cNew.data(), userParams);
      // The entry is put back before the code is tested, so x is whole again for the next column
      // and on an early return.
      x[j] = xj;
      if (rc != 0) return rc;
      if (computeAndCompareDer1(ctx, pattern, j, useAbsTol, grad.data(), cRef.data(), cNew.data(), absTol, relTol,
                                d, fRef, fNew, jac.data(), maxRelGrad, maxRelJac) != 0)
        failed = 1;
    } else {
      double fPlus = 0.0;
      x[j] = xj + h;
      rc = valuesAt(ctx, x, &fPlus, cPlus.data(), userParams);
      if (rc == 0) {
        x[j] = xj - h;
        rc = valuesAt(ctx, x, &fNew, cNew.data(), userParams);
      }
      x[j] = xj;
      if (rc != 0) return rc;
      // The plus point is passed as the reference and the minus point as the new one, so the move
      // is -2h and the signs cancel. For x squared at 3 with h = 0.1 the quotient is (8.41 - 9.61)
      // / -0.2 = 6, where a forward difference would give 6.1.
      d = -2.0 * h;
      if (computeAndCompareDer1(ctx, pattern, j, useAbsTol, grad.data(), cPlus.data(), cNew.data(), absTol, relTol,
                                d, fPlus, fNew, jac.data(), maxRelGrad, maxRelJac) != 0)
        failed = 1;
    }
  }
  return failed;
}

// Tests either the Hessian entries, one column at a time, or a single Hessian-vector product,
// depending on what the user supplies. Both are compared with differences of the Lagrangian
// gradient, so an error in the first derivatives can show up here too. Returns 0, 1 or a negative
// code like the first-derivative check.
int checkDer2ByCallback(UM_context* ctx, double* x, const double* lambda, int type, double* maxRelHess,
                        void* userParams, double relTol) {
  const int32_t n = ctx->n;
  const bool products = ctx->eff.hessopt == opt::hessopt::Product;
  const bool forward = type != opt::derivcheck_type::Central;
  LagrangianWork work;
  work.c.assign(static_cast<size_t>(rowsOf(ctx)), 0.0);
  work.objGrad.assign(static_cast<size_t>(n), 0.0);
  work.jac.assign(static_cast<size_t>(jacCountOf(ctx)), 0.0);

  std::vector<double> user(products ? static_cast<size_t>(n) : static_cast<size_t>(ctx->app_nnzH));
  std::vector<double> v;
  if (products) {
    int state = 0;
    v.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) v[i] = genRanNum(&state);
    // The callback takes the direction in this buffer and leaves the product in it, so v is kept
    // apart: the same direction is needed below to move x.
    std::copy(v.begin(), v.end(), user.begin());
    if (callbackForH(ctx, EVALHV, x, lambda, nullptr, nullptr, nullptr, nullptr, nullptr, user.data(), userParams) ==
        0)
      return failureCode(ctx, 0);
  } else if (callbackForH(ctx, EVALH, x, lambda, nullptr, nullptr, nullptr, nullptr, user.data(), nullptr,
                          userParams) == 0) {
    return failureCode(ctx, 0);
  }

  std::vector<double> gRef(static_cast<size_t>(n)), gNew(static_cast<size_t>(n));
  int failed = 0;
  if (products) {
    double norm = 0.0;
    for (int32_t i = 0; i < n; ++i) norm += x[i] * x[i];
    // The step grows with the size of the point, so that it is not lost in rounding. For x = (3,
    // 4) the norm is 5 and the forward step is 6 times kForwardHessStep, about 8.9e-8.
    const double eps = (1.0 + std::sqrt(norm)) * (forward ? kForwardHessStep : kCentralHessStep);
    std::vector<double> xp(x, x + n), xm(x, x + n);
    for (int32_t i = 0; i < n; ++i) {
      xp[i] += eps * v[i];
      xm[i] -= eps * v[i];
    }
    int rc = 0;
    double d = eps;
    if (forward) {
      rc = lagrangianGradient(ctx, x, lambda, work, gRef.data(), userParams);
      if (rc == 0) rc = lagrangianGradient(ctx, xp.data(), lambda, work, gNew.data(), userParams);
    } else {
      rc = lagrangianGradient(ctx, xp.data(), lambda, work, gRef.data(), userParams);
      if (rc == 0) rc = lagrangianGradient(ctx, xm.data(), lambda, work, gNew.data(), userParams);
      // As with the first derivatives, the plus point is the reference, hence the negative
      // divisor. The quotient approximates the Hessian times v because both points lie along v.
      d = -2.0 * eps;
    }
    if (rc != 0) return rc;
    return computeAndCompareDer2(ctx, 0, 7, gRef.data(), gNew.data(), user.data(), maxRelHess, relTol, d, nullptr,
                                 nullptr);
  }

  std::vector<std::vector<nnzint>> columns(static_cast<size_t>(n));
  // Entries are grouped by their second index, the variable that is moved; the first index then
  // picks the gradient element to compare.
  for (nnzint k = 0; k < ctx->app_nnzH; ++k) columns[static_cast<size_t>(ctx->hessIndexVars2[k])].push_back(k);
  std::vector<int32_t> mark(static_cast<size_t>(n), 0);
  // Forward differences share one reference gradient, computed before x is changed. Central
  // differences overwrite gRef in each column.
  if (forward) {
    const int rc = lagrangianGradient(ctx, x, lambda, work, gRef.data(), userParams);
    if (rc != 0) return rc;
  }
  for (int32_t j = 0; j < n; ++j) {
    const double xj = x[j];
    // The step is relative for large entries and absolute below 1: x[j] = -200 gives a forward
    // step of about 2.98e-6, x[j] = 0.01 gives 1.49e-8.
    const double h = (forward ? kForwardHessStep : kCentralHessStep) * std::max(1.0, std::fabs(xj));
    int rc = 0;
    double d = h;
    if (forward) {
      x[j] = xj + h;
      rc = lagrangianGradient(ctx, x, lambda, work, gNew.data(), userParams);
    } else {
      x[j] = xj + h;
      rc = lagrangianGradient(ctx, x, lambda, work, gRef.data(), userParams);
      if (rc == 0) {
        x[j] = xj - h;
        rc = lagrangianGradient(ctx, x, lambda, work, gNew.data(), userParams);
      }
      d = -2.0 * h;
    }
    x[j] = xj;
    if (rc != 0) return rc;
    if (computeAndCompareDer2(ctx, j, 3, gRef.data(), gNew.data(), user.data(), maxRelHess, relTol, d, &columns,
                              &mark) != 0)
      failed = 1;
  }
  return failed;
}

// Runs the requested checks and prints a report. The result is 0 when no mismatch was found, 1 for
// first derivatives, 2 for second, 3 for both, or a negative code when an evaluation failed.
int checkDerivsByCallback(UM_context* ctx, const double* x0, double* lambda0, int type, void* userParams,
                          double /*absTol*/, double relTol) {
  const UMMOD* model = ctx->model;
  // Without exact derivatives from the user there is nothing to compare, so the call ends before
  // printing.
  if (model == nullptr || model->hasExactDerivs == 0) return 0;
  const int which = ctx->derivcheck;
  const bool first = which == opt::derivcheck::First || which == opt::derivcheck::All;
  const bool second = which == opt::derivcheck::Second || which == opt::derivcheck::All;
  const int32_t n = ctx->n;
  const int32_t m = ctx->m;  // no constraints in least-squares form

  printHeader(ctx, which, type, x0 == nullptr, relTol);

  // The checks move entries of the point, so they work on a copy and x0 stays untouched.
  std::vector<double> x(static_cast<size_t>(n));
  if (x0 != nullptr)
    std::copy(x0, x0 + n, x.begin());
  else
    generatePoint(ctx, x.data());

  // A check that was not requested keeps its 0 and so adds nothing to the result.
  int r1 = 0;
  int r2 = 0;
  bool hessSkipped = false;
  double maxRelGrad = 0.0, maxRelJac = 0.0, maxRelHess = 0.0;
  {
    // Evaluations of the check store codes meant for a solve; the check's
    // outcome is its result, not what they left behind.
    CodeGuard guard(ctx);
    if (first) r1 = checkDer1ByCallback(ctx, x.data(), type, 0, &maxRelGrad, &maxRelJac, 0.0, relTol, userParams);
    if (second) {
      if (ctx->eff.hessopt == opt::hessopt::Exact || ctx->eff.hessopt == opt::hessopt::Product) {
        // Room for the m constraint multipliers followed by one per variable; a lambda0 that is
        // used must hold that many values.
        std::vector<double> lambda(static_cast<size_t>(m) + static_cast<size_t>(n));
        if (ctx->lambdaInitIsDefault == 1 || lambda0 == nullptr) {
          int state = 0;
          for (double& l : lambda) l = 1.0 + genRanNum(&state);
        } else {
          std::copy(lambda0, lambda0 + lambda.size(), lambda.begin());
        }
        // The second check runs whatever the first one returned, so one report can cover both.
        r2 = checkDer2ByCallback(ctx, x.data(), lambda.data(), type, &maxRelHess, userParams, relTol);
      } else {
        ulm_printf(ctx, "\nWARNING: Hessian derivative check requires user-supplied Hessian option.\n");
        ulm_printf(ctx, "         Skipping the Hessian derivative check.\n");
        r2 = -1;
        hessSkipped = true;
      }
    }
  }

  // The maxima are printed when the check ran to its end, with or without mismatches; after a
  // failed evaluation they would cover just some of the columns.
  if (first && r1 >= 0) {
    ulm_printf(ctx, "\nMaximum relative difference in the objective gradient = %12.4e.\n", maxRelGrad);
    if (rowsOf(ctx) > 0)
      ulm_printf(ctx, "Maximum relative difference in the Jacobian           = %12.4e.\n", maxRelJac);
  }
  if (second && r2 >= 0) {
    if (which == opt::derivcheck::Second) ulm_printf(ctx, "\n");
    if (ctx->eff.hessopt == opt::hessopt::Product)
      ulm_printf(ctx, "Maximum relative difference in the Hessian product    = %12.4e.\n", maxRelHess);
    else
      ulm_printf(ctx, "Maximum relative difference in the Hessian            = %12.4e.\n", maxRelHess);
  }
  // A Hessian that could not be evaluated was not checked: that must not
  // read as a passed check.
  const bool hessFailed = second && r2 < 0 && !hessSkipped;
  if (hessFailed)
    ulm_printf(ctx, "ERROR: Evaluation of second derivatives failed in derivative check (code %d).\n", r2);
  if (r1 > 0 || r2 > 0) {
    // Must stay outside the guarded block above: set inside it, this code would be overwritten
    // when the guard restores the saved one.
    ctx->returnCode = UM_RC_DERIV_CHECK_FAILED;
    ulm_printf(ctx, "Derivative check failed.\n");
  } else if (hessFailed) {
    ulm_printf(ctx, "Derivative check failed.\n");
  } else if (r1 == 0) {
    ulm_printf(ctx, "Derivative check passed.\n");
  }
  ulm_printf(ctx, "-------------------------------------------------------------------------\n");
  ulm_printf(ctx, "\n");
  // When both checks failed to evaluate, the code of the first is returned. An evaluation failure
  // also takes precedence over a mismatch found by the other check.
  if (r1 < 0) return r1;
  if (hessFailed) return r2;
  return r1 + (r2 > 0 ? 2 : 0);
}
