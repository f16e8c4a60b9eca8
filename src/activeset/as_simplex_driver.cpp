// The internal simplex driver of the LP subproblem and the LP dump.
#include "activeset/as_simplex_driver.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "activeset/activeset_state.h"
#include "activeset/as_lp_layer.h"
#include "activeset/as_working_set.h"
#include "activeset/clp_adapter.h"
#include "core/debug_files.h"
#include "core/fatal.h"
#include "core/option_values.h"
#include "core/print.h"
#include "core/timers.h"

namespace {

constexpr double kTiny = 5e-16;

// Engine status codes of columns and rows.
enum : int { CLP_FREE = 0, CLP_BASIC = 1, CLP_AT_UPPER = 2, CLP_AT_LOWER = 3, CLP_SUPERBASIC = 4, CLP_FIXED = 5 };

double cleaned(double v) { return std::fabs(v) < kTiny ? 0.0 : v; }

// Zeroes tiny values and raises an upper bound below its lower bound.
void cleanBounds(double* lo, double* up, int count) {
  for (int i = 0; i < count; ++i) {
    lo[i] = cleaned(lo[i]);
    up[i] = cleaned(up[i]);
    if (up[i] < lo[i]) up[i] = lo[i];
  }
}

double cpuSecondsUsed(const UM_context* ctx) {
  return ctx->timers != nullptr ? static_cast<double>(getElapsedTimeCPU(ctx->timers, ULM_CT_SOLVE)) : 0.0;
}

double realSecondsUsed(const UM_context* ctx) {
  return ctx->timers != nullptr ? static_cast<double>(getElapsedTime(ctx->timers, ULM_WT_SOLVE)) : 0.0;
}

// Gomory cut preparation of the cutting-plane code, handed down by the
// context's creator.
int simplexPostprocessGGMI(UM_context* ctx, ulmClp_Simplex* model, int numEqCons) {
  if (ctx->layerCalls.simplexPostprocessGGMI == nullptr)
    ulm_internal_error(ctx, "the context has no Gomory-cut preparation");
  return ctx->layerCalls.simplexPostprocessGGMI(ctx, model, numEqCons);
}

int toEngineStatus(int32_t s) {
  switch (s) {
    case 0: return CLP_AT_LOWER;
    case 1: return CLP_AT_UPPER;
    case 3: return CLP_BASIC;
    default: return -1;
  }
}

// Largest cost or matrix entry handed to the engine.
constexpr double kLpDataLimit = 1e24;

bool lpDataUsable(const double* obj, int numCols, const double* mat, nnzint nnz) {
  for (int j = 0; j < numCols; ++j)
    if (!(std::fabs(obj[j]) < kLpDataLimit)) return false;
  for (nnzint k = 0; k < nnz; ++k)
    if (!(std::fabs(mat[k]) < kLpDataLimit)) return false;
  return true;
}

// The basis statuses of the LP (0 at lower, 1 at upper, 3 basic) handed
// to the engine as its starting basis: nonbasic items at a finite bound,
// and, where the statuses give fewer basic items than rows, the slacks of
// nonbasic rows made basic, last rows first (rows added since the basis
// was found come last), and where they give more, basic slacks made
// nonbasic in the same order. False, with nothing set, when the statuses
// give no basic item at all or the rows cannot take the excess.
bool setCarriedBasis(ulmClp_Simplex* model, int cols, int rows, const double* colLo, const double* colUp,
                     const double* rowLo, const double* rowUp, const int32_t* status, double* sol) {
  if (rows <= 0) return false;
  auto finite = [](double v) { return std::fabs(v) < 1e30; };
  int basic = 0;
  for (int k = 0; k < cols + rows; ++k)
    if (status[k] == 3) ++basic;
  if (basic == 0) return false;
  std::vector<int32_t> rowStatus(status + cols, status + cols + rows);
  // Too many basic items (the presolve of this LP removed a row that was
  // tight in the solve the statuses come from): the last rows with a bound
  // leave the basis at it, as a cut row that no longer binds would.
  for (int i = rows - 1; i >= 0 && basic > rows; --i) {
    if (rowStatus[i] == 3 && (finite(rowLo[i]) || finite(rowUp[i]))) {
      rowStatus[i] = finite(rowUp[i]) ? 1 : 0;
      --basic;
    }
  }
  if (basic > rows) return false;
  for (int i = rows - 1; i >= 0 && basic < rows; --i) {
    if (rowStatus[i] != 3) {
      rowStatus[i] = 3;
      ++basic;
    }
  }
  auto nonbasic = [&](int32_t s, double lo, double up, double* value) {
    const bool atUpper = (s == 1 && finite(up)) || (!finite(lo) && finite(up));
    if (atUpper) {
      if (value != nullptr) *value = up;
      return CLP_AT_UPPER;
    }
    if (finite(lo)) {
      if (value != nullptr) *value = lo;
      return finite(up) && lo == up ? CLP_FIXED : CLP_AT_LOWER;
    }
    if (value != nullptr) *value = 0.0;
    return CLP_FREE;
  };
  for (int j = 0; j < cols; ++j) {
    if (status[j] == 3) {
      ulmClp_setColumnStatus(model, j, CLP_BASIC);
    } else {
      ulmClp_setColumnStatus(model, j, nonbasic(status[j], colLo[j], colUp[j], &sol[j]));
    }
  }
  ulmClp_setColSolution(model, sol);
  for (int i = 0; i < rows; ++i) {
    ulmClp_setRowStatus(model, i, rowStatus[i] == 3 ? CLP_BASIC : nonbasic(rowStatus[i], rowLo[i], rowUp[i], nullptr));
  }
  return true;
}

}  // namespace

void asLpOutOfMemory(UM_context* ctx) {
  if (ctx->outlev > 0) ulm_printf(ctx, "Not enough memory (LP solver).\n");
  ulm_raise_fatal(ctx, UM_RC_OUT_OF_MEMORY);
}

std::vector<int> asLpStarts32(UM_context* ctx, const nnzint* starts, int count) {
  std::vector<int> out(static_cast<size_t>(count) + 1);
  for (int j = 0; j <= count; ++j) {
    if (starts[j] > std::numeric_limits<int32_t>::max()) asLpOutOfMemory(ctx);
    out[j] = static_cast<int>(starts[j]);
  }
  return out;
}

FILE* asDebugFile(UM_context* ctx, int slot) {
  if (ctx->debug != opt::debug::Problem || ctx->slqpDebugFiles == nullptr) return nullptr;
  return ctx->slqpDebugFiles->files[slot];
}

namespace {

// The LP as clpdriver receives it; the caller owns the arrays.
struct LpData {
  int cols;               // columns
  int rows;               // rows
  double* obj;            // cols: costs
  const int32_t* matRow;  // nnz: row of each matrix entry, by columns
  double* matVal;         // nnz: matrix entries
  nnzint nnz;             // matrix entries
  double* colLo;          // cols: column lower bounds
  double* colUp;          // cols: column upper bounds
  double* rowLo;          // rows: row lower bounds
  double* rowUp;          // rows: row upper bounds
};

// Zeroes tiny costs, coefficients and bounds; raises an upper bound below
// its lower bound.
void cleanLp(const LpData& lp) {
  for (int j = 0; j < lp.cols; ++j) lp.obj[j] = cleaned(lp.obj[j]);
  for (nnzint k = 0; k < lp.nnz; ++k) lp.matVal[k] = cleaned(lp.matVal[k]);
  cleanBounds(lp.colLo, lp.colUp, lp.cols);
  cleanBounds(lp.rowLo, lp.rowUp, lp.rows);
}

// An LP that failed before or in the engine: status 3, a zero point, and
// the engine model to be loaded afresh.
void failLp(UM_context* ctx, int lpNumCols, int32_t* lpStatus, double* lpObjValue, int32_t* iterations, double* lpSol,
            const char* text) {
  ActiveSetState* as = ctx->as;
  *lpStatus = 3;
  *lpObjValue = 0.0;
  *iterations = 0;
  std::fill(lpSol, lpSol + lpNumCols + as->asNumRows + 1, 0.0);
  as->lpReload = 1;
  if (ctx->outlev > 0)
    if (FILE* f = asDebugFile(ctx, ULM_DBG_AS_LP)) std::fputs(text, f);
}

// Rows added to the presolved problem since the engine model was loaded.
struct AddedRows {
  int oldRows = 0;             // rows of the engine model
  int newRows = 0;             // rows of the LP beyond them
  nnzint oldNnz = 0;           // matrix entries of the engine model
  std::vector<int> rowStarts;  // newRows + 1: starts of the new rows' entries
};

AddedRows rowsAddedSinceLoad(UM_context* ctx, ulmClp_Simplex* model, int lpNumRows) {
  AddedRows added;
  if (ctx->warmStart != 2 || ctx->modelChangedAfterSolve <= 0) return added;
  added.oldRows = ulmClp_numberRows(model);
  added.oldNnz = ulmClp_getNumElements(model);
  if (added.oldRows >= lpNumRows) return added;
  added.newRows = lpNumRows - added.oldRows;
  std::vector<int> counts(static_cast<size_t>(added.newRows), 0);
  for (nnzint k = added.oldNnz; k < ctx->pre_nnzJ; ++k) {
    const int con = ctx->pre_jacIndexCons[k];
    if (con >= added.oldRows)
      ++counts[con - added.oldRows];
    else if (ctx->debug == opt::debug::Problem)
      ulm_printf(ctx, "ERROR: Bad row value in LP subproblem!\n");
  }
  added.rowStarts.assign(static_cast<size_t>(added.newRows) + 1, 0);
  for (int r = 0; r < added.newRows; ++r) added.rowStarts[r + 1] = added.rowStarts[r] + counts[r];
  return added;
}

// Iteration and time limits and tolerances of the engine.
void setEngineLimits(UM_context* ctx, ulmClp_Simplex* model, int lpNumCols) {
  ulmClp_setLogLevel(model, -1);
  ulmClp_setMaximumIterations(model, ctx->simplex_maxit > 0 ? ctx->simplex_maxit : std::max(1000, 10 * lpNumCols));
  ulmClp_setMaximumSeconds(model, std::max(0.01, std::min(ctx->maxtime_real, ctx->maxtimecpu) - cpuSecondsUsed(ctx)));
  // The engine counts processor time; on a loaded machine the real time
  // runs ahead of it, so the real-time limit is given in its own measure.
  ulmClp_setMaximumWallSeconds(model, std::max(0.01, ctx->maxtime_real - realSecondsUsed(ctx)));
  ulmClp_setPrimalTolerance(model, ctx->isMipNodeSubproblem ? 1e-10 : ctx->act_lpfeastol);
  ulmClp_setDualTolerance(model, ctx->isMipNodeSubproblem ? 1e-8 : (ctx->pclass.isLP ? 1e-7 : 1e-8));
}

// The statuses of the previous solve (crossover, or a warm-started LP) as
// the engine's starting statuses and point.
void setWarmStatuses(UM_context* ctx, ulmClp_Simplex* model, const LpData& lp, const int32_t* lpBasisStatus,
                     double* lpSol) {
  for (int j = 0; j < lp.cols; ++j) {
    const int s = toEngineStatus(lpBasisStatus[j]);
    if (s < 0) continue;
    ulmClp_setColumnStatus(model, j, s);
    if (lpBasisStatus[j] == 0) lpSol[j] = lp.colLo[j];
    if (lpBasisStatus[j] == 1) lpSol[j] = lp.colUp[j];
  }
  ulmClp_setColSolution(model, lpSol);
  for (int i = 0; i < ctx->as->asNumRows; ++i) {
    const int s = toEngineStatus(lpBasisStatus[lp.cols + i]);
    if (s >= 0) ulmClp_setRowStatus(model, i, s);
  }
}

// Loads or updates the engine model as mode says; true when the engine
// starts from a given basis.
bool loadLp(UM_context* ctx, ulmClp_Simplex* model, int mode, const LpData& lp, const std::vector<int>& starts,
            const AddedRows& added, int32_t* lpBasisStatus, double* lpSol) {
  ActiveSetState* as = ctx->as;
  auto load = [&] {
    if (ulmClp_loadProblem(model, lp.cols, lp.rows, starts.data(), lp.matRow, lp.matVal, lp.colLo, lp.colUp, lp.obj,
                           lp.rowLo, lp.rowUp) != 0)
      asLpOutOfMemory(ctx);
  };
  switch (mode) {
    case LP_UPDATE_LOAD: {
      load();
      if (ctx->pclass.isLP && ctx->run.warmBasis != 0 && as->numLPSolves == 0 && lp.rows == as->asNumRows)
        return setCarriedBasis(model, lp.cols, lp.rows, lp.colLo, lp.colUp, lp.rowLo, lp.rowUp, lpBasisStatus, lpSol);
      const bool warm = ctx->run.inCrossover ||
                        (ctx->pclass.isLP && ctx->strat_warm_start == opt::strat_warm_start::Yes &&
                         ctx->xInitIsDefault == 0 && warmStartLP(ctx) >= lp.cols);
      if (warm) setWarmStatuses(ctx, model, lp, lpBasisStatus, lpSol);
      break;
    }
    case LP_UPDATE_OBJ_COLS:
      ulmClp_chgObjCoefficients(model, lp.obj);
      ulmClp_chgColumnLower(model, lp.colLo);
      ulmClp_chgColumnUpper(model, lp.colUp);
      break;
    case LP_UPDATE_OBJ:
      ulmClp_chgObjCoefficients(model, lp.obj);
      break;
    case LP_UPDATE_ALL:
      if (added.newRows > 0)
        ulmClp_addRows(model, added.newRows, lp.rowLo + added.oldRows, lp.rowUp + added.oldRows, added.rowStarts.data(),
                       ctx->pre_jacIndexVars + added.oldNnz, ctx->pre_jac + added.oldNnz);
      ulmClp_chgObjCoefficients(model, lp.obj);
      ulmClp_chgRowLower(model, lp.rowLo);
      ulmClp_chgRowUpper(model, lp.rowUp);
      ulmClp_chgColumnLower(model, lp.colLo);
      ulmClp_chgColumnUpper(model, lp.colUp);
      if (ulmClp_chgMatrix(model, lp.cols, lp.rows, starts.data(), lp.matRow, lp.matVal) != 0) asLpOutOfMemory(ctx);
      break;
    default:
      load();
      break;
  }
  return false;
}

// After a fresh load, the engine's unbounded and infeasible claims checked
// again; the engine's code of the last solve.
int recheckLoadedLp(UM_context* ctx, ulmClp_Simplex* model, const LpData& lp, bool primal, int rc) {
  ActiveSetState* as = ctx->as;
  // Dual infeasible may be a dual-simplex artefact: the primal method decides.
  if (rc != ulmClp_outOfMemory && rc != ulmClp_engineFailure && ctx->pclass.isLP && ulmClp_status(model) == 2) {
    rc = ulmClp_initialPrimalSolve(model);
    if (rc != ulmClp_outOfMemory && rc != ulmClp_engineFailure && ulmClp_status(model) == 2) as->lpUnbounded = 1;
  }
  // From a cold start the engine may call an unbounded LP infeasible: the
  // claim stands only if the rows and bounds alone admit no point. From a
  // feasible basis the LP is solved again, and ends optimal or unbounded.
  if (rc != ulmClp_outOfMemory && rc != ulmClp_engineFailure && ulmClp_status(model) == 1) {
    const std::vector<double> zero(static_cast<size_t>(lp.cols), 0.0);
    const auto solved = [&] { return rc != ulmClp_outOfMemory && rc != ulmClp_engineFailure; };
    ulmClp_chgObjCoefficients(model, zero.data());
    rc = ulmClp_primal(model, 0);
    const bool feasible = solved() && ulmClp_status(model) == 0;
    ulmClp_chgObjCoefficients(model, lp.obj);
    if (solved()) {
      if (feasible)
        rc = ulmClp_primal(model, 0);
      else
        rc = primal ? ulmClp_initialPrimalSolve(model) : ulmClp_initialDualSolve(model);
    }
    if (feasible && ctx->pclass.isLP && solved() && ulmClp_status(model) == 2) as->lpUnbounded = 1;
  }
  as->lpReload = 0;
  return rc;
}

// Runs the simplex method chosen; the engine's code.
int solveLp(UM_context* ctx, ulmClp_Simplex* model, int mode, const LpData& lp, bool fromBasis, bool gomory) {
  const bool primal = ctx->act_lpalg == opt::act_lpalg::Primal;
  int rc = 0;
  if (mode != LP_UPDATE_LOAD || fromBasis || (gomory && ctx->bar_maxcrossit > 0)) {
    rc = primal ? ulmClp_primal(model, 0) : ulmClp_dual(model, 0);
  } else {
    rc = primal ? ulmClp_initialPrimalSolve(model) : ulmClp_initialDualSolve(model);
  }
  if (mode == LP_UPDATE_LOAD) rc = recheckLoadedLp(ctx, model, lp, primal, rc);
  return rc;
}

// The engine may call its scaled LP optimal while the LP itself keeps
// primal or dual infeasibilities (secondary status 2 to 4): that point is
// not the LP's optimum, and a dual infeasible one can even be an ascent
// step. The primal method finishes it from that basis on the LP unscaled;
// the caller gives the engine its scaling back after reading the answer.
struct UnscaledFinish {
  int scalingKept = -1;  // the engine's scaling before the finish, or -1: none ran
  int earlierIterations = 0;
};

UnscaledFinish finishUnscaled(ulmClp_Simplex* model, int& rc) {
  UnscaledFinish finish;
  if (rc != ulmClp_outOfMemory && rc != ulmClp_engineFailure && ulmClp_status(model) == 0 &&
      ulmClp_secondaryStatus(model) >= 2 && ulmClp_secondaryStatus(model) <= 4) {
    finish.earlierIterations = ulmClp_getIterationCount(model);
    finish.scalingKept = ulmClp_scalingFlag(model);
    ulmClp_scaling(model, 0);
    rc = ulmClp_primal(model, 0);
  }
  return finish;
}

// The driver's status of the engine's: 0 optimal, 1 unbounded, 2 limit
// reached, 3 engine error, 4 infeasible.
int32_t driverStatus(UM_context* ctx, ulmClp_Simplex* model) {
  int32_t status = 3;
  switch (ulmClp_status(model)) {
    case 0:
      status = 0;
      break;
    case 1:
      status = 4;
      if (FILE* f = asDebugFile(ctx, ULM_DBG_AS_SUMM)) std::fprintf(f, "***LP subproblem is infeasible!\n");
      break;
    case 2:
      status = 1;
      break;
    case 3:
      status = 2;
      break;
    default:
      break;
  }
  if (status != 0 && ctx->outlev > 0)
    if (FILE* f = asDebugFile(ctx, ULM_DBG_AS_LP)) std::fprintf(f, "Error in LP solve: status=%d\n", status);
  return status;
}

// The engine's point, multipliers and basis statuses in the driver's arrays.
void readSolution(UM_context* ctx, ulmClp_Simplex* model, int lpNumCols, double* lpSol, double* lpRowDual,
                  double* lpReducedCost, int32_t* lpBasisStatus) {
  ActiveSetState* as = ctx->as;
  const double* colSol = ulmClp_primalColumnSolution(model);
  const double* colDual = ulmClp_dualColumnSolution(model);
  const double* rowDual = ulmClp_dualRowSolution(model);
  for (int j = 0; j < lpNumCols; ++j) {
    lpSol[j] = colSol[j];
    lpReducedCost[j] = colDual[j];
  }
  for (int i = 0; i < as->asNumRows; ++i) lpRowDual[i] = rowDual[i];

  const double* colLo = ulmClp_columnLower(model);
  const double* colUp = ulmClp_columnUpper(model);
  for (int j = 0; j < lpNumCols; ++j) {
    switch (ulmClp_getColumnStatus(model, j)) {
      case CLP_FREE:
      case CLP_BASIC: lpBasisStatus[j] = 3; break;
      case CLP_AT_UPPER:
      case CLP_AT_LOWER:
      case CLP_FIXED:
        // The engine may name the other side of a narrow box (the trust
        // region shrunk onto a bound); the working set needs the bound the
        // column sits at.
        lpBasisStatus[j] = std::fabs(colSol[j] - colUp[j]) < std::fabs(colSol[j] - colLo[j]) ? 1 : 0;
        break;
      case CLP_SUPERBASIC: lpBasisStatus[j] = 2; break;
      default: break;
    }
  }
  for (int i = 0; i < as->asNumRows; ++i) {
    const int r = ulmClp_getRowStatus(model, i);
    lpBasisStatus[lpNumCols + i] = (r == CLP_FREE || r == CLP_BASIC || r == CLP_SUPERBASIC) ? 3 : 0;
  }
}

// The LP in the engine's units: a trust box wider than the engine's range
// is divided by lpBoxScale, and so are the other bounds and the start point
// (the costs stay, so the multipliers do not change).
struct EngineUnits {
  double scale = 1.0;
  std::vector<double> bounds;
  LpData lp;
  EngineUnits(const LpData& given, double s, double* lpSol) : scale(s), lp(given) {
    if (s == 1.0) return;
    const size_t cols = static_cast<size_t>(given.cols), rows = static_cast<size_t>(given.rows);
    bounds.resize(2 * cols + 2 * rows);
    double* at = bounds.data();
    const auto divided = [&](const double* from, size_t k) {
      double* to = at;
      for (size_t i = 0; i < k; ++i) to[i] = std::fabs(from[i]) < DBL_MAX ? from[i] / s : from[i];
      at += k;
      return to;
    };
    lp.colLo = divided(given.colLo, cols);
    lp.colUp = divided(given.colUp, cols);
    lp.rowLo = divided(given.rowLo, rows);
    lp.rowUp = divided(given.rowUp, rows);
    cleanBounds(lp.colLo, lp.colUp, lp.cols);
    cleanBounds(lp.rowLo, lp.rowUp, lp.rows);
    for (size_t j = 0; j < cols; ++j) lpSol[j] /= s;
  }
  void restore(int cols, double* lpSol, double* lpObjValue) const {
    if (scale == 1.0) return;
    for (int j = 0; j < cols; ++j) lpSol[j] *= scale;
    *lpObjValue *= scale;
  }
};

}  // namespace

void clpdriver(UM_context* ctx, int lpNumCols, int lpNumRows, int numEqCons, int32_t* lpStatus, double* lpObjValue,
               double* lpSol, double* lpRowDual, double* lpReducedCost, int mode, double* lpRowLo, double* lpObj,
               const nnzint* lpColStart, const int32_t* lpMatRow, double* lpMatVal, double* lpColLo, double* lpColUp,
               double* lpRowUp, nnzint lpNnz, int32_t* lpBasisStatus, int32_t* iterations) {
  ActiveSetState* as = ctx->as;
  ulmClp_Simplex* model = as->clpModel;
  const LpData lp{lpNumCols, lpNumRows, lpObj, lpMatRow, lpMatVal, lpNnz, lpColLo, lpColUp, lpRowLo, lpRowUp};

  cleanLp(lp);
  // The engine aborts the process on costs or coefficients it cannot scale
  // (a quasi-Newton model gone astray can produce them): such an LP fails
  // here like an engine error and the step module handles it.
  if (!lpDataUsable(lpObj, lpNumCols, lpMatVal, lpNnz)) {
    failLp(ctx, lpNumCols, lpStatus, lpObjValue, iterations, lpSol, "ERROR: LP data out of range.\n");
    return;
  }

  const AddedRows added = rowsAddedSinceLoad(ctx, model, lpNumRows);
  const std::vector<int> starts = asLpStarts32(ctx, lpColStart, lpNumCols);
  if (ctx->lpSolveHook != nullptr) ctx->lpSolveHook(ctx, nullptr, nullptr, ctx->lpSolveHookUserData);
  setEngineLimits(ctx, model, lpNumCols);
  const EngineUnits units(lp, lpEngineDivisor(as->lpBoxScale), lpSol);
  // An update of the costs alone would keep bounds of another scale.
  if (units.scale != lpEngineDivisor(as->lpEngineScale) && (mode == LP_UPDATE_OBJ || mode == LP_UPDATE_OBJ_COLS))
    mode = LP_UPDATE_ALL;
  const bool fromBasis = loadLp(ctx, model, mode, units.lp, starts, added, lpBasisStatus, lpSol);
  as->lpEngineScale = units.scale;

  // A tree-search node's LP is a relaxation child as well: its tableau feeds
  // the Gomory cuts that the node task switched on.
  const bool gomory = ctx->useGomoryCuts && (ctx->isLpRelaxationChild || ctx->isMipNodeSubproblem) && ctx->pclass.isLP;
  if (gomory) ulmClp_setStartFinishOption(model, 1);
  int rc = solveLp(ctx, model, mode, units.lp, fromBasis, gomory);

  const UnscaledFinish finish = finishUnscaled(model, rc);

  if (rc == ulmClp_outOfMemory) asLpOutOfMemory(ctx);
  if (rc == ulmClp_engineFailure) {
    ulmClp_deleteModel(model);
    as->clpModel = nullptr;
    as->clpModel = ulmClp_newModel();
    if (as->clpModel == nullptr) asLpOutOfMemory(ctx);
    failLp(ctx, lpNumCols, lpStatus, lpObjValue, iterations, lpSol, "ERROR: Exception in LP solve.\n");
    return;
  }

  *lpStatus = driverStatus(ctx, model);
  *iterations = finish.earlierIterations + ulmClp_getIterationCount(model);
  *lpObjValue = ulmClp_objectiveValue(model);
  readSolution(ctx, model, lpNumCols, lpSol, lpRowDual, lpReducedCost, lpBasisStatus);
  units.restore(lpNumCols, lpSol, lpObjValue);

  if (gomory && *lpStatus == 0 && as->asNumRows > 0) {
    ctx->run.gomoryCutsTaken = simplexPostprocessGGMI(ctx, model, numEqCons);
    ulmClp_setStartFinishOption(model, 0);
  }
  if (finish.scalingKept >= 0) ulmClp_scaling(model, finish.scalingKept);
}

namespace {

// "X"/"C" and the number, then blanks so that names of up to six digits
// fill ten characters (at least three blanks follow a longer one).
std::string padded(char letter, long number) {
  std::string s = letter + std::to_string(number);
  const int digits = static_cast<int>(s.size()) - 1;
  s.append(static_cast<size_t>(std::max(3, 9 - digits)), ' ');
  return s;
}

}  // namespace

void dumpMPS(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  char name[96];
  std::snprintf(name, sizeof name, "LP_%d_%d_%d.mps", ctx->stats.numIters + 1, as->lpSolveCount + 1,
                as->parametricState);
  FILE* f = openOutputFile(ctx, name, 1, -1);
  if (f == nullptr) {
    ulm_printf(ctx, "*** Could not open '%s' for output.\n", name);
    return;
  }
  const int n = ctx->pre_n;
  const int cols = as->lpNumCols;
  const int rows = as->lpNumRows;
  std::fprintf(f, "*   DUMP LP SUBPROBLEM IN MPS FORMAT\n");
  std::fprintf(f, "*   5         15        25             40        50\n");
  std::fprintf(f, "NAME          %s\n", name);
  std::fprintf(f, "ROWS\n");
  std::fprintf(f, " N  OBJ\n");
  for (int i = 0; i < rows; ++i) std::fprintf(f, i < ctx->pclass.pre_numEqCons ? " E  C%d\n" : " G  C%d\n", i);
  std::fprintf(f, "COLUMNS\n");
  for (int j = 0; j < cols; ++j) {
    const std::string xName = padded('X', j);
    std::fprintf(f, "    %sOBJ       %12g", xName.c_str(), as->lpObj[j]);
    nnzint e = 0;
    for (nnzint k = as->lpColStart[j]; k < as->lpColStart[j + 1]; ++k, ++e) {
      const std::string cName = padded('C', as->lpMatRow[k]);
      if (e == 0 || e % 2 == 0)
        std::fprintf(f, "   %s%12g\n", cName.c_str(), as->lpMatVal[k]);
      else
        std::fprintf(f, "    %s%s%12g", xName.c_str(), cName.c_str(), as->lpMatVal[k]);
    }
    if (e % 2 == 0) std::fprintf(f, "\n");  // the objective line or an unfinished pair
  }
  std::fprintf(f, "RHS\n");
  for (int i = 0; i < rows; ++i) {
    const std::string cName = padded('C', i);
    if (i % 2 == 0)
      std::fprintf(f, "    RHS       %s%12g", cName.c_str(), as->lpRowLo[i]);
    else
      std::fprintf(f, "   %s%12g\n", cName.c_str(), as->lpRowLo[i]);
  }
  if (rows % 2 == 1) std::fprintf(f, "\n");
  std::fprintf(f, "BOUNDS\n");
  for (int j = 0; j < cols; ++j) {
    const std::string xName = padded('X', j);
    std::fprintf(f, " LO BND       %s%12g\n", xName.c_str(), as->lpColLo[j]);
    if (j < n) std::fprintf(f, " UP BND       %s%12g\n", xName.c_str(), as->lpColUp[j]);
  }
  std::fprintf(f, "ENDATA\n");
  std::fclose(f);
}
