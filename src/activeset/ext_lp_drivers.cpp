// CPLEX and Gorvat LP drivers.
#include "activeset/ext_lp_drivers.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "activeset/activeset_state.h"
#include "activeset/as_linsolver.h"
#include "activeset/ext_lp_library.h"
#include "core/alloc.h"
#include "core/print.h"
#include "core/timers.h"

namespace {

// A failed library call: reported on standard error under debug 1.
void report(UM_context* ctx, int rc, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// Silent when rc is 0. Reporting never alters control flow: the two drivers carry on after a
// failed call, so a problem there shows only through these messages and the status they finally
// derive.
void report(UM_context* ctx, int rc, const char* fmt, ...) {
  if (rc == 0 || ctx->debug != opt::debug::Problem || ctx->outlev <= 0) return;
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
}

// A positive simplex_maxit wins. Otherwise the limit is ten iterations per column with a floor of
// 1000: 50 columns give 1000, 300 columns give 3000.
int iterationLimit(const UM_context* ctx, int lpNumCols) {
  if (ctx->simplex_maxit > 0) return ctx->simplex_maxit;
  return lpNumCols * 10 > 1000 ? lpNumCols * 10 : 1000;
}

// Relies on the equality rows coming first. With five rows and two equalities the senses are E, E,
// G, G, G, and lpRowLo then serves as the right-hand side for both kinds.
void fillRowSense(ActiveSetState* as, int lpNumRows, int numEqCons) {
  for (int i = 0; i < lpNumRows; ++i) as->lpRowSense[i] = i < numEqCons ? 'E' : 'G';
}

// Writes the identity 0, 1, 2, ... up to the larger dimension, because the same list names columns
// in objective and bound changes and rows in right-hand side changes. lpIndexList must have room
// for that many entries.
void fillIndexList(ActiveSetState* as, int lpNumCols, int lpNumRows) {
  const int count = lpNumCols > lpNumRows ? lpNumCols : lpNumRows;
  for (int i = 0; i < count; ++i) as->lpIndexList[i] = i;
}

// The LP feasibility tolerance, tightened for a MIP node's subproblem.
double lpFeasTol(const UM_context* ctx) {
  const double t = ctx->act_lpfeastol;
  // The setting is only ever lowered here: at a MIP node 1e-6 becomes 1e-10, while 1e-12 stays as
  // it is.
  return ctx->isMipNodeSubproblem != 0 && t > 1e-10 ? 1e-10 : t;
}

// Both libraries report a column as 0 at lower, 1 basic, 2 at upper, 3
// free; the drivers answer 0 at lower, 1 at upper, 2 superbasic, 3 basic.
void mapColumnBasis(int* status, int count) {
  // Works in place on raw library codes and must run just once per basis read: 0, 1, 2, 3 become
  // 0, 3, 1, 2, and a second pass would turn the basic 3 into a superbasic 2. The else-if chain
  // keeps a freshly written code from being mapped again within the same pass.
  for (int j = 0; j < count; ++j) {
    int& b = status[j];
    if (b == 1)
      b = 3;
    else if (b == 2)
      b = 1;
    else if (b == 3)
      b = 2;
  }
}

// The method asked by act_lpalg; the default is primal when only the
// objective changed (the last basis stays primal feasible), dual otherwise.
bool primalDefault(int mode) { return mode == 2; }

}  // namespace

// Solves one LP on the problem kept in cpxLp. Mode 0 sets the parameters and copies the whole
// problem. The later modes edit it in place: 1 changes objective and bounds, 2 the objective only,
// 3 objective, coefficients, right-hand side and bounds. Any other mode solves again what is
// already loaded. The library's status and basis codes are then translated into the drivers' own,
// which gorvatdriver also answers with.
void cplexdriver(UM_context* ctx, int lpNumCols, int lpNumRows, int numEqCons, int* lpStatus, double* lpObjValue,
                 double* lpSol, double* lpRowDual, double* lpReducedCost, int mode, double* lpRowLo, double* lpObj,
                 nnzint* lpColStart, int* lpColCount, int* lpMatRow, double* lpMatVal, double* lpColLo,
                 double* lpColUp, double* lpExtWork, nnzint lpNnz, int* lpBasisStatus, int* iterations,
                 int* lpMatCol, int preN, double* linCWork) {
  ActiveSetState* as = ctx->as;
  void* env = as->cpxEnv;
  void* lp = as->cpxLp;
  auto setInt = cplexFn<CpxSetIntParamFn>(ctx, CPX_SETINTPARAM);
  auto setDbl = cplexFn<CpxSetDblParamFn>(ctx, CPX_SETDBLPARAM);
  int rc = 0;

  // Later modes do not repeat these settings, so they depend on an earlier mode 0 call on the same
  // environment.
  if (mode == 0) {
    rc = setInt(env, 1056, 0);
    report(ctx, rc, "Failure to turn on/off data checking, error %d.\n", rc);
    rc = setInt(env, 1030, ctx->act_lppresolve == opt::act_lppresolve::On ? 1 : 0);
    report(ctx, rc, "Failure to turn off presolve, error %d.\n", rc);
    rc = setInt(env, 1020, iterationLimit(ctx, lpNumCols));
    report(ctx, rc, "Failure to set simplex iteration limit: %d.\n", rc);
    double t = lpFeasTol(ctx);
    // The tolerance is clamped to the range 1e-9 to 1e-4, so the 1e-10 that lpFeasTol gives for a
    // MIP node reaches CPLEX as 1e-9.
    t = std::fmin(std::fmax(t, 1e-9), 1e-4);
    rc = setDbl(env, 1016, t);
    report(ctx, rc, "Failure to set feasibility tolerance: %d.\n", rc);
    rc = setDbl(env, 1014, 1e-8);
    report(ctx, rc, "Failure to set optimality tolerance:  %d.\n", rc);
  }
  if (lpNumRows >= 1) fillRowSense(as, lpNumRows, numEqCons);

  if (mode == 0) {
    rc = cplexFn<CpxCopyLpFn>(ctx, CPX_COPYLP)(env, lp, lpNumCols, lpNumRows, 1, lpObj, lpRowLo, as->lpRowSense,
                                               lpColStart, lpColCount, lpMatRow, lpMatVal, lpColLo, lpColUp,
                                               lpExtWork);
    report(ctx, rc, "Failed to copy problem. %d\n", rc);
    // The reload request is cleared only once the copy has succeeded; after a failed copy the flag
    // keeps its value.
    if (rc == 0) as->lpReload = 0;
  } else if (mode >= 1 && mode <= 3) {
    // Must precede the change calls below, which all address columns or rows through this list.
    fillIndexList(as, lpNumCols, lpNumRows);
    auto chgObj = cplexFn<CpxChgIndexedFn>(ctx, CPX_CHGOBJ);
    rc = chgObj(env, lp, lpNumCols, as->lpIndexList, lpObj);
    report(ctx, rc, "Failed to change problem objective.\n");
    if (mode == 3) {
      // Coefficients go over as lpNnz triplets of row, column and value, so lpMatCol must be
      // filled in step with lpMatRow; the column starts and counts play no part in this update.
      rc = cplexFn<CpxChgCoefListFn>(ctx, CPX_CHGCOEFLIST)(env, lp, lpNnz, lpMatRow, lpMatCol, lpMatVal);
      report(ctx, rc, "Failed to change matrix coefficients.\n");
      rc = cplexFn<CpxChgIndexedFn>(ctx, CPX_CHGRHS)(env, lp, lpNumRows, as->lpIndexList, lpRowLo);
      report(ctx, rc, "Failed to change rhs.\n");
    }
    if (mode == 1 || mode == 3) {
      auto chgBds = cplexFn<CpxChgBdsFn>(ctx, CPX_CHGBDS);
      // One type array serves both bound calls, filled with L for the lower bounds and then
      // overwritten with U for the upper ones. Only the first preN columns are touched: with 12
      // columns and preN 10, columns 10 and 11 keep the bounds they already have in the loaded
      // problem.
      for (int j = 0; j < preN; ++j) as->lpBoundType[j] = 'L';
      rc = chgBds(env, lp, preN, as->lpIndexList, as->lpBoundType, lpColLo);
      report(ctx, rc, "Failed to change lower bound.\n");
      for (int j = 0; j < preN; ++j) as->lpBoundType[j] = 'U';
      rc = chgBds(env, lp, preN, as->lpIndexList, as->lpBoundType, lpColUp);
      report(ctx, rc, "Failed to change upper bound.\n");
    }
  }

  int method = 2;
  // An explicit act_lpalg choice overrides the mode; only the default case looks at what has
  // changed since the last solve.
  switch (ctx->act_lpalg) {
    case opt::act_lpalg::Primal: method = 1; break;
    case opt::act_lpalg::Dual: method = 2; break;
    case opt::act_lpalg::Barrier: method = 4; break;
    default: method = primalDefault(mode) ? 1 : 2;
  }
  // Set on every call, not just in mode 0, because the choice can depend on the mode and because
  // the retry further down switches the environment to primal.
  rc = setInt(env, 1062, method);
  report(ctx, rc, "Failure to set LP algorithm %d.\n", rc);

  auto lpopt = cplexFn<CpxLpOptFn>(ctx, CPX_LPOPT);
  auto getStat = cplexFn<CpxGetStatFn>(ctx, CPX_GETSTAT);
  rc = lpopt(env, lp);
  report(ctx, rc, "Failed to optimize LP (status = %d).\n", rc);
  // The raw status stored in lpStatus here is temporary: the mapping below overwrites it in every
  // branch. linCWork receives the row slacks.
  rc = cplexFn<CpxSolutionFn>(ctx, CPX_SOLUTION)(env, lp, lpStatus, lpObjValue, lpSol, lpRowDual, linCWork,
                                                 lpReducedCost);
  report(ctx, rc, "CPLEX Failed to obtain solution: status=%d\n", rc);

  int s = getStat(env, lp);
  // Only a plain LP is solved a second time. The status is read again afterwards, so the mapping
  // below works on the second verdict; for other problem classes a 4 falls through to answer 1.
  if (ctx->pclass.isLP != 0 && s == 4) {
    // Infeasible or unbounded: the primal method tells which.
    rc = setInt(env, 1062, 1);
    report(ctx, rc, "Failure to set LP algorithm %d.\n", rc);
    rc = lpopt(env, lp);
    report(ctx, rc, "Failed to optimize LP (status = %d).\n", rc);
    s = getStat(env, lp);
  }
  // The answers are the drivers' own codes: 1 gives 0, 3 gives 4, 2 gives 5, 10 and 11 give 2,
  // anything from 12 up gives 3, and what remains gives 1. The test for 10 and 11 has to stay
  // ahead of the open-ended one.
  if (s == 1) {
    *lpStatus = 0;
  } else if (s == 3) {
    *lpStatus = 4;
  } else if (s == 2) {
    *lpStatus = 5;
    // The flag is only raised here, never cleared, so resetting it is up to the caller.
    if (ctx->pclass.isLP != 0) as->lpUnbounded = 1;
  } else if (s == 10 || s == 11) {
    *lpStatus = 2;
  } else if (s >= 12) {
    *lpStatus = 3;
  } else {
    *lpStatus = 1;
  }
  *iterations = cplexFn<CpxGetItCntFn>(ctx, CPX_GETITCNT)(env, lp);

  // lpBasisStatus holds the columns first and the rows from offset lpNumCols on, so it needs room
  // for both.
  rc = cplexFn<CpxGetBaseFn>(ctx, CPX_GETBASE)(env, lp, lpBasisStatus, lpBasisStatus + lpNumCols);
  report(ctx, rc, "Failed to obtain solution.\n");
  mapColumnBasis(lpBasisStatus, lpNumCols);
  // Rows need only the basic code moved from 1 to 3 to agree with the columns; other row codes
  // stay as the library gave them.
  for (int i = 0; i < as->asNumRows; ++i) {
    int& b = lpBasisStatus[lpNumCols + i];
    if (b == 1) b = 3;
  }
}

// Follows the same modes and answers the same status and basis codes as cplexdriver, on the
// problem kept in grvtProb. The main difference is sqpEnabled: mode 0 then loads the Hessian as
// well, and every other mode reloads the whole problem as an LP instead of editing it. The time
// limit is renewed before each solve.
void gorvatdriver(UM_context* ctx, int lpNumCols, int lpNumRows, int numEqCons, int* lpStatus, double* lpObjValue,
                  double* lpSol, double* lpRowDual, double* lpReducedCost, int mode, double* lpRowLo, double* lpObj,
                  nnzint* lpColStart, int* lpColCount, int* lpMatRow, double* lpMatVal, double* lpColLo,
                  double* lpColUp, double* /*lpExtWork*/, nnzint lpNnz, int* lpBasisStatus, int* iterations,
                  int* lpMatCol, int preN, double* linCWork) {
  ActiveSetState* as = ctx->as;
  void* prob = as->grvtProb;
  auto setInt = gorvatFn<GrvtSetIntControlFn>(ctx, GRVT_SETINTCONTROL);
  auto setDbl = gorvatFn<GrvtSetDblControlFn>(ctx, GRVT_SETDBLCONTROL);
  int rc = 0;

  if (mode == 0) {
    rc = gorvatFn<GrvtSetCheckedModeFn>(ctx, GRVT_SETCHECKEDMODE)(0);
    report(ctx, rc, "Failure to turn off data checking, error %d.\n", rc);
    rc = setInt(prob, 8035, 0);
    report(ctx, rc, "Failure to turn on screen indicator, error %d.\n", rc);
    rc = setInt(prob, 8011, ctx->act_lppresolve == opt::act_lppresolve::On ? 1 : 0);
    report(ctx, rc, "Failure to turn off presolve, error %d.\n", rc);
    rc = setInt(prob, 8023, 2);
    report(ctx, rc, "Failure to set LP algorithm %d.\n", rc);
    rc = setInt(prob, 8007, iterationLimit(ctx, lpNumCols));
    report(ctx, rc, "Failure to set simplex iteration limit: %d.\n", rc);
    // The tolerance is passed on without the clamp used for CPLEX, so a MIP node's 1e-10 arrives
    // unchanged.
    const double t = lpFeasTol(ctx);
    rc = setDbl(prob, 7003, t);
    report(ctx, rc, "Failure to set feasibility tolerance: %d.\n", rc);
    rc = setDbl(prob, 7006, 1e-8);
    report(ctx, rc, "Failure to set optimality tolerance:  %d.\n", rc);
  }
  // Needed in every mode, since with sqpEnabled a full load, which reads the senses, can also
  // happen outside mode 0.
  if (lpNumRows >= 1) fillRowSense(as, lpNumRows, numEqCons);

  // Full loads take the column starts in the library's integer type.
  auto loadFull = [&](bool withHessian) {
    grvtint64* starts = nullptr;
    // One entry more than there are columns, because the last start marks the end of the data:
    // starts 0, 2, 2, 5 describe three columns of 2, 0 and 3 entries.
    ulm_malloc_grvtint64(ctx, &starts, static_cast<uint64_t>(lpNumCols) + 1);
    for (int j = 0; j <= lpNumCols; ++j) starts[j] = static_cast<grvtint64>(lpColStart[j]);
    int status;
    if (withHessian) {
      // The quadratic part comes straight from ctx as pre_nnzH entries, each with two variable
      // indices and a value; the linear arguments match those of the LP load below.
      status = gorvatFn<GrvtLoadQpFn>(ctx, GRVT_LOADQP)(
          prob, "lp", lpNumCols, lpNumRows, as->lpRowSense, lpRowLo, nullptr, lpObj, starts, lpColCount, lpMatRow,
          lpMatVal, lpColLo, lpColUp, static_cast<int>(ctx->pre_nnzH), ctx->pre_hessIndexVars1,
          ctx->pre_hessIndexVars2, ctx->pre_hess);
    } else {
      status = gorvatFn<GrvtLoadLpFn>(ctx, GRVT_LOADLP)(prob, "lp", lpNumCols, lpNumRows, as->lpRowSense, lpRowLo,
                                                        nullptr, lpObj, starts, lpColCount, lpMatRow, lpMatVal,
                                                        lpColLo, lpColUp);
    }
    // Both load branches meet here, so the converted starts are released whether or not the load
    // succeeded.
    ulm_free_grvtint64(&starts);
    return status;
  };

  if (mode == 0) {
    rc = loadFull(as->sqpEnabled != 0);
    report(ctx, rc, "Failed to copy problem. %d\n", rc);
    if (rc == 0) as->lpReload = 0;
  } else if (as->sqpEnabled != 0) {
    // Replaces the loaded problem by the LP alone, without the Hessian, so none of the in-place
    // changes below are needed. lpReload is left alone on this path.
    rc = loadFull(false);
    report(ctx, rc, "Failed to load LP problem. %d\n", rc);
  } else if (mode >= 1 && mode <= 3) {
    fillIndexList(as, lpNumCols, lpNumRows);
    rc = gorvatFn<GrvtChgIndexedFn>(ctx, GRVT_CHGOBJ)(prob, lpNumCols, as->lpIndexList, lpObj);
    report(ctx, rc, "Failed to change problem objective.\n");
    if (mode == 3) {
      rc = gorvatFn<GrvtChgMCoefFn>(ctx, GRVT_CHGMCOEF)(prob, static_cast<int>(lpNnz), lpMatRow, lpMatCol, lpMatVal);
      report(ctx, rc, "Failed to change matrix coefficients.\n");
      rc = gorvatFn<GrvtChgIndexedFn>(ctx, GRVT_CHGRHS)(prob, lpNumRows, as->lpIndexList, lpRowLo);
      report(ctx, rc, "Failed to change rhs.\n");
    }
    if (mode == 1 || mode == 3) {
      auto chgBounds = gorvatFn<GrvtChgBoundsFn>(ctx, GRVT_CHGBOUNDS);
      // Same two-pass scheme as in cplexdriver: L for all preN columns, then U, with columns from
      // preN on left untouched.
      for (int j = 0; j < preN; ++j) as->lpBoundType[j] = 'L';
      rc = chgBounds(prob, preN, as->lpIndexList, as->lpBoundType, lpColLo);
      report(ctx, rc, "Failed to change lower bound.\n");
      for (int j = 0; j < preN; ++j) as->lpBoundType[j] = 'U';
      rc = chgBounds(prob, preN, as->lpIndexList, as->lpBoundType, lpColUp);
      report(ctx, rc, "Failed to change upper bound.\n");
    }
  }

  // The library takes a negative limit in whole seconds.
  const double elapsed = ctx->timers != nullptr ? getElapsedTime(ctx->timers, ULM_WT_SOLVE) : 0.0;
  // The remaining time is rounded to the nearest second and kept at 1 or more, so the negated
  // limit can never turn into 0 or a positive value. With a budget of 100, an elapsed 97.2 gives
  // -3 and an elapsed 120 gives -1. Without timers the full budget is passed.
  const double left = std::floor(ctx->maxtime_real - elapsed + 0.5);
  rc = setInt(prob, 8020, -static_cast<grvtint64>(left > 1.0 ? left : 1.0));
  report(ctx, rc, "Failure to set max time limit, error %d.\n", rc);

  const char* flags = "d";
  // The method travels as a letter with the optimize call and is picked afresh each time, so a
  // choice made for one mode does not carry over to the next.
  switch (ctx->act_lpalg) {
    case opt::act_lpalg::Primal: flags = "p"; break;
    case opt::act_lpalg::Dual: flags = "d"; break;
    case opt::act_lpalg::Barrier: flags = "b"; break;
    default: flags = primalDefault(mode) ? "p" : "d";
  }
  rc = gorvatFn<GrvtLpOptimizeFn>(ctx, GRVT_LPOPTIMIZE)(prob, flags);
  report(ctx, rc, "Failed to setLP algorithm (status = %d).\n", rc);
  report(ctx, rc, "Failed to optimize LP (status = %d).\n", rc);

  auto getInt = gorvatFn<GrvtGetIntAttribFn>(ctx, GRVT_GETINTATTRIB);
  // Starting from 0 matters: if the query fails and leaves s alone, the mapping below ends in its
  // last branch and answers 3, not success.
  grvtint64 s = 0;
  rc = getInt(prob, 1010, &s);
  report(ctx, rc, "Failed to obtain LP solution status.\n");
  rc = gorvatFn<GrvtGetDblAttribFn>(ctx, GRVT_GETDBLATTRIB)(prob, 2001, lpObjValue);
  report(ctx, rc, "Failed to obtain LP objective.\n");
  // The array order differs from the CPLEX call: linCWork comes second here, ahead of the row
  // duals.
  rc = gorvatFn<GrvtGetLpSolFn>(ctx, GRVT_GETLPSOL)(prob, lpSol, linCWork, lpRowDual, lpReducedCost);
  if (rc != 0 && ctx->debug == opt::debug::Problem && ctx->outlev > 0) {
    std::fprintf(stderr, "Failed to obtain solution. (status=%d)\n", rc);
    ulm_printf(ctx, "Failed to obtain solution. (status=%d)\n", rc);
  }
  if (ctx->debug == opt::debug::Problem && s != 1)
    ulm_printf(ctx, "GRVT LP/QP solution status = %d\n", static_cast<int>(s));

  // Gives the same answers as cplexdriver from different library codes: 1 gives 0, 2 gives 4, 5
  // gives 5, 4 gives 2. Everything else gives 3, so this driver does not answer 1.
  if (s == 1) {
    *lpStatus = 0;
  } else if (s == 2) {
    *lpStatus = 4;
  } else if (s == 5) {
    *lpStatus = 5;
    if (ctx->pclass.isLP != 0) as->lpUnbounded = 1;
  } else if (s == 4) {
    *lpStatus = 2;
  } else {
    *lpStatus = 3;
  }
  grvtint64 its = 0;
  rc = getInt(prob, 1009, &its);
  report(ctx, rc, "Failed to obtain LP iteration count.\n");
  *iterations = static_cast<int>(its);

  // This library takes the row array before the column array, the reverse of CPLEX, yet the layout
  // in lpBasisStatus stays columns first.
  rc = gorvatFn<GrvtGetBasisFn>(ctx, GRVT_GETBASIS)(prob, lpBasisStatus + lpNumCols, lpBasisStatus);
  report(ctx, rc, "Failed to obtain basis: status=%d\n", rc);
  mapColumnBasis(lpBasisStatus, lpNumCols);
  for (int i = 0; i < as->asNumRows; ++i) {
    int& b = lpBasisStatus[lpNumCols + i];
    // Row codes are still raw here, as mapColumnBasis changed only the column part. Codes 1 and 3
    // both count as basic, and the rest, including 2, become 0.
    b = (b == 1 || b == 3) ? 3 : 0;
  }
}

// Solves a second LP, all of whose rows are equalities, on its own environment and problem, so the
// problem and parameters held for cplexdriver stay as they are. Returns 0 when the status is 1, 1
// when it is another status but values could be read, and -1 when no values could be read.
int cplexSolveMultiplierLp(UM_context* ctx, int ncols, int nrows, const double* obj, const double* rhs,
                           const nnzint* colStart, const int* colCount, const int* matRow, const double* matVal,
                           const double* colLo, const double* colUp, int iterLimit, double* solution) {
  ActiveSetState* as = ctx->as;
  void* env = as->cpxEnv2;
  void* lp = as->cpxLp2;
  auto setInt = cplexFn<CpxSetIntParamFn>(ctx, CPX_SETINTPARAM);
  auto setDbl = cplexFn<CpxSetDblParamFn>(ctx, CPX_SETDBLPARAM);
  // Everything is set and loaded anew on each call, so no call depends on an earlier one having
  // prepared this environment.
  int rc = setInt(env, 1056, 1);
  report(ctx, rc, "Failure to turn on data checking, error %d.\n", rc);
  rc = setInt(env, 1062, 2);
  report(ctx, rc, "Failure to set LP algorithm %d.\n", rc);
  rc = setInt(env, 1020, iterLimit);
  report(ctx, rc, "Failure to set simplex iteration limit: %d.\n", rc);
  rc = setDbl(env, 1016, 1e-9);
  report(ctx, rc, "Failure to set feasibility tolerance: %d.\n", rc);
  rc = setDbl(env, 1014, 1e-9);
  report(ctx, rc, "Failure to set optimality tolerance:  %d.\n", rc);
  std::vector<char> sense(static_cast<size_t>(nrows), 'E');
  rc = cplexFn<CpxCopyLpFn>(ctx, CPX_COPYLP)(env, lp, ncols, nrows, 1, obj, rhs, sense.data(), colStart, colCount,
                                             matRow, matVal, colLo, colUp, nullptr);
  report(ctx, rc, "Failed to copy problem. %d\n", rc);
  rc = cplexFn<CpxLpOptFn>(ctx, CPX_LPOPT)(env, lp);
  report(ctx, rc, "Failed to optimize LP.\n");
  const int s = cplexFn<CpxGetStatFn>(ctx, CPX_GETSTAT)(env, lp);
  if (s != 1) activeSetSummLine(ctx, "Error in LP2 solve: status=%d\n", s);
  std::vector<double> x(static_cast<size_t>(ncols > 0 ? ncols : 1));
  // The last two arguments are the first and last column wanted, both included, hence ncols - 1.
  rc = cplexFn<CpxGetXFn>(ctx, CPX_GETX)(env, lp, x.data(), 0, ncols - 1);
  report(ctx, rc, "Failed to obtain solution.\n");
  // Values go through the local x, so on this return the caller's solution array has not been
  // written.
  if (rc != 0) return -1;
  std::copy(x.begin(), x.begin() + ncols, solution);
  return s == 1 ? 0 : 1;
}

// Counterpart of cplexSolveMultiplierLp with the same return values, working on grvtProb2 so that
// the LP loaded in grvtProb survives.
int gorvatSolveMultiplierLp(UM_context* ctx, int ncols, int nrows, const double* obj, const double* rhs,
                            const nnzint* colStart, const int* colCount, const int* matRow, const double* matVal,
                            const double* colLo, const double* colUp, int iterLimit, double* solution) {
  void* prob = ctx->as->grvtProb2;
  auto setInt = gorvatFn<GrvtSetIntControlFn>(ctx, GRVT_SETINTCONTROL);
  auto setDbl = gorvatFn<GrvtSetDblControlFn>(ctx, GRVT_SETDBLCONTROL);
  std::vector<grvtint64> starts(static_cast<size_t>(ncols) + 1);
  // Copies ncols + 1 starts, including the end marker, into the library's integer type.
  for (int j = 0; j <= ncols; ++j) starts[j] = static_cast<grvtint64>(colStart[j]);
  int rc = gorvatFn<GrvtSetCheckedModeFn>(ctx, GRVT_SETCHECKEDMODE)(0);
  report(ctx, rc, "Failure to turn off data checking, error %d.\n", rc);
  rc = setInt(prob, 8035, 0);
  report(ctx, rc, "Failure to turn on screen indicator, error %d.\n", rc);
  rc = setInt(prob, 8023, 2);
  report(ctx, rc, "Failure to set LP algorithm %d.\n", rc);
  rc = setInt(prob, 8007, iterLimit);
  report(ctx, rc, "Failure to set simplex iteration limit: %d.\n", rc);
  rc = setDbl(prob, 7003, 1e-10);
  report(ctx, rc, "Failure to set feasibility tolerance: %d.\n", rc);
  rc = setDbl(prob, 7006, 1e-10);
  report(ctx, rc, "Failure to set optimality tolerance:  %d.\n", rc);
  std::vector<char> sense(static_cast<size_t>(nrows), 'E');
  rc = gorvatFn<GrvtLoadLpFn>(ctx, GRVT_LOADLP)(prob, "lp2", ncols, nrows, sense.data(), rhs, nullptr, obj,
                                                starts.data(), colCount, matRow, matVal, colLo, colUp);
  report(ctx, rc, "Failed to copy problem. %d\n", rc);
  rc = gorvatFn<GrvtLpOptimizeFn>(ctx, GRVT_LPOPTIMIZE)(prob, "");
  report(ctx, rc, "Failed to optimize LP.\n");
  grvtint64 s = 0;
  // The return code is not looked at; s begins at 0, so a query that leaves it alone counts as a
  // status other than 1 and leads to the summary line below.
  gorvatFn<GrvtGetIntAttribFn>(ctx, GRVT_GETINTATTRIB)(prob, 1010, &s);
  if (s != 1) activeSetSummLine(ctx, "Error in LP2 solve: status=%d\n", static_cast<int>(s));
  std::vector<double> x(static_cast<size_t>(ncols > 0 ? ncols : 1));
  // Only the column values are wanted; the null arguments skip slacks, duals and reduced costs.
  rc = gorvatFn<GrvtGetLpSolFn>(ctx, GRVT_GETLPSOL)(prob, x.data(), nullptr, nullptr, nullptr);
  report(ctx, rc, "Failed to obtain solution.\n");
  if (rc != 0) return -1;
  std::copy(x.begin(), x.begin() + ncols, solution);
  return s == 1 ? 0 : 1;
}
