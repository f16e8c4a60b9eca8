/*
 * Prints the text a solve shows its user: banner, problem summary, iteration table, closing report
 * and profile listings. The problem summary also fills count fields in UM_context, so it does work
 * even when it prints nothing. Closing messages come from a table keyed by return code, where the
 * entry's predicate looks at the context to choose between several wordings of one code. The
 * summary, iteration rows and closing report go through ulm_printf with the context, while the
 * profile functions write to a FILE the caller passes in.
 */
#include "core/run_report.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "core/alloc.h"
#include "core/cpu_info.h"
#include "core/newpoint_csv.h"
#include "core/print.h"
#include "core/problem_checks.h"
#include "core/timers.h"

// Fills the %s of the internal-error and unknown-code exit lines, through ExitArg::email.
const char* const ulmSupportEmail = "support@ulmora.example";

namespace {

// --- problem characteristics -------------------------------------------------

struct VarCounts {
  // Every counter starts at zero, so a count that is skipped for lack of bounds reads as zeros.
  // Otherwise each variable lands in exactly one counter and the five add up to n.
  int32_t lowerOnly = 0, upperOnly = 0, boxed = 0, fixed = 0, free = 0;
};

struct ConCounts {
  // Index 0 linear, 1 quadratic, 2 general.
  int32_t eq[3] = {0, 0, 0};
  // Holds every constraint that is not an equality, the two-sided ones included.
  int32_t ineq[3] = {0, 0, 0};
  // A subset of ineq, not a separate class: the one-sided count is ineq minus twoSided. With ineq
  // 5 and twoSided 2, three are one-sided.
  int32_t twoSided[3] = {0, 0, 0};
};

// Classifies each variable with boundKind, which gets limit along with the two bounds. Missing
// bound arrays give all zeros rather than n free variables.
VarCounts countVariables(int32_t n, const double* lo, const double* up, double limit) {
  VarCounts v;
  if (lo == nullptr || up == nullptr) return v;
  for (int32_t j = 0; j < n; ++j) {
    switch (boundKind(lo[j], up[j], limit)) {
      case ULM_BND_LOWER: ++v.lowerOnly; break;
      case ULM_BND_UPPER: ++v.upperOnly; break;
      case ULM_BND_RANGED: ++v.boxed; break;
      case ULM_BND_EQUAL: ++v.fixed; break;
      // Any kind not named above counts as free, which keeps the sum of the counters equal to n.
      default: ++v.free; break;
    }
  }
  return v;
}

// Maps a constraint type to the index used in ConCounts: 1 and -1 are both linear, 2 is quadratic,
// and every other value falls into general.
int conKindIndex(int32_t type) {
  if (type == 1 || type == -1) return 0;
  if (type == 2) return 1;
  return 2;
}

// Sorts each constraint twice, by type into an index and by bounds into equality or inequality. A
// quadratic row with two different finite bounds, if boundKind calls it ranged, raises both
// ineq[1] and twoSided[1]. If any of the three arrays is missing, the result is all zeros.
ConCounts countConstraints(int32_t m, const int32_t* types, const double* lo, const double* up, double limit) {
  ConCounts k;
  if (types == nullptr || lo == nullptr || up == nullptr) return k;
  for (int32_t i = 0; i < m; ++i) {
    const int kind = conKindIndex(types[i]);
    switch (boundKind(lo[i], up[i], limit)) {
      case ULM_BND_EQUAL: ++k.eq[kind]; break;
      case ULM_BND_RANGED:
        ++k.ineq[kind];
        ++k.twoSided[kind];
        break;
      // Lower-only and upper-only rows end here, and so does a row without bounds, so eq plus ineq
      // over the three types always totals m.
      default: ++k.ineq[kind]; break;
    }
  }
  return k;
}

// Decides whether the summary gets its second column. Presolve must be on, and a mixed-integer
// problem shows the column only under the Bb and Misqp methods.
bool presolvedColumnShown(const UM_context* ctx) {
  return ctx->presolve != opt::presolve::No &&
         (ctx->isMip == 0 || ctx->mip_method == opt::mip_method::Bb || ctx->mip_method == opt::mip_method::Misqp);
}

// Prints a count line: the label, the value and, with the presolved column,
// the presolved value in parentheses.
void countLine(UM_context* ctx, bool pre, const char* label, long long value, long long preValue, bool wide) {
  // The label becomes part of the format string, so it must not contain a percent sign. The
  // conversion has to match the argument passed below: wide keeps the long long, otherwise the
  // value is narrowed to int. Use wide for counts that may exceed the int range, as the callers do
  // for nonzeros.
  std::string fmt = std::string(label) + (wide ? "%12lld" : "%12d");
  if (pre) {
    // With value 10 and preValue 8 this yields the 10 right-aligned in twelve places, then the 8
    // in twelve places inside parentheses, which lines up under the "Presolved" heading.
    fmt += wide ? " (%12lld)" : " (%12d)";
    fmt += "\n";
    if (wide)
      ulm_printf(ctx, fmt.c_str(), value, preValue);
    else
      ulm_printf(ctx, fmt.c_str(), static_cast<int>(value), static_cast<int>(preValue));
  } else {
    // Without the column, preValue is ignored, so callers may pass whatever the presolved fields
    // hold.
    fmt += "\n";
    if (wide)
      ulm_printf(ctx, fmt.c_str(), value);
    else
      ulm_printf(ctx, fmt.c_str(), static_cast<int>(value));
  }
}

// --- final report -----------------------------------------------------------------

UM_context* csvOwner(UM_context* ctx) {
  // For a multistart, multi-algorithm or tuner subproblem, finds the context whose CSV file takes
  // the line. It climbs one level only, and falls back to ctx itself when there is no parent.
  if ((ctx->isMultistartSubproblem || ctx->isMultiAlgSubproblem || ctx->isTunerSubproblem) &&
      ctx->parentUserData != nullptr) {
    // parentUserData must point at an object that begins with a UM_context pointer, because it is
    // read here through that cast.
    UM_context* parent = *static_cast<UM_context**>(ctx->parentUserData);
    if (parent != nullptr) return parent;
  }
  return ctx;
}

double relative(double value, double scale) { return value / scale; }

// --- EXIT lines ---------------------------------------------------------------------

// What a line of the table prints besides its text.
enum class ExitArg { none, fstopval, xtolIters, ftolPair, code, email };

// The text is a printf format unless arg is none, and arg must name the value that fits its
// conversions. A null text marks the end of an entry's lines.
struct ExitLine {
  const char* text;
  ExitArg arg;
};

// One wording for a range of return codes. Codes are negative and run downwards, so codeHigh is
// the numerically larger end: the fatal-error entry has codeHigh -505 and codeLow -521.
struct ExitEntry {
  int codeHigh;  // first code of the entry's range (codes run downwards)
  int codeLow;   // last code of the range
  bool (*applies)(const UM_context* ctx);
  ExitLine lines[3];
};

// Serves as the catch-all for a code. It has to be the last entry of that code, since nothing
// after it would be reached.
bool always(const UM_context*) { return true; }
// Holds for a multistart run when fstopval lies strictly inside plus or minus objrange. printFinal
// makes the same comparison for its MULTISTART line, so the two should change together.
bool msOptimal(const UM_context* c) {
  return c->ms_enable == opt::ms_enable::Yes && c->objrange > std::fabs(c->fstopval);
}
// This and fstopMax split one event by objective goal, because the message needs "<=" when
// minimizing and ">=" when maximizing. At most one of them holds.
bool fstopMin(const UM_context* c) { return c->fstopvalReached != 0 && c->modelHdr.objGoal != 1; }
bool fstopMax(const UM_context* c) { return c->fstopvalReached != 0 && c->modelHdr.objGoal == 1; }
// Tests the algorithm option itself, whereas lpActiveSet tests the value in ctx->eff.
bool presolveOnly(const UM_context* c) { return c->algorithm == opt::algorithm::PresolveOnly; }
bool convex(const UM_context* c) { return c->pclass.convexity == 1; }
// Picks the plain infeasibility message for code -200. It stands before the wordings that speak of
// convergence to a point, which suit a problem that was analyzed.
bool notAnalyzed(const UM_context* c) { return c->problemAnalyzed == 0; }
// Selects the singular wording, so that a limit of one does not print "for 1 consecutive
// iterations".
bool xtolOnce(const UM_context* c) { return c->xtol_iters == 1; }
// For a linear problem under these two algorithms, code -300 prints the short message, without the
// remark about a feasible iterate and objrange.
bool lpActiveSet(const UM_context* c) {
  return c->pclass.isLP != 0 && (c->eff.algorithm == opt::algorithm::Active || c->eff.algorithm == opt::algorithm::Sqp);
}

// Fills the unused slots of an entry. An entry that uses all three lines has no terminator, and
// the loop in printExitLines then stops at the array's end.
constexpr ExitLine kEnd = {nullptr, ExitArg::none};

// Entries of one code are tried in order; the first that applies prints.
const ExitEntry kExitTable[] = {
    {0, 0, msOptimal, {{"EXIT: Optimal or satisfactory solution found.\n", ExitArg::none}, kEnd, kEnd}},
    {0, 0, fstopMin,
     {{"EXIT: Satisfactory solution found.\n", ExitArg::none},
      {"      The solution estimate is feasible with objective <= %e\n", ExitArg::fstopval},
      kEnd}},
    {0, 0, fstopMax,
     {{"EXIT: Satisfactory solution found.\n", ExitArg::none},
      {"      The solution estimate is feasible with objective >= %e\n", ExitArg::fstopval},
      kEnd}},
    {0, 0, presolveOnly, {{"EXIT: Termination after presolve.\n", ExitArg::none}, kEnd, kEnd}},
    {0, 0, convex, {{"EXIT: Optimal solution found.\n", ExitArg::none}, kEnd, kEnd}},
    {0, 0, always, {{"EXIT: Locally optimal solution found.\n", ExitArg::none}, kEnd, kEnd}},
    {-100, -100, always,
     {{"EXIT: Primal feasible solution estimate cannot be improved. It appears to be\n", ExitArg::none},
      {"      optimal, but desired accuracy in dual feasibility could not be achieved.\n", ExitArg::none},
      kEnd}},
    {-101, -101, xtolOnce,
     {{"EXIT: Primal feasible solution; terminate because the relative change in\n", ExitArg::none},
      {"      solution estimate < xtol.\n", ExitArg::none},
      kEnd}},
    {-101, -101, always,
     {{"EXIT: Primal feasible solution; terminate because the relative change in\n", ExitArg::none},
      {"      solution estimate < xtol for %d consecutive iterations.\n", ExitArg::xtolIters},
      kEnd}},
    {-102, -102, always,
     {{"EXIT: Primal feasible solution estimate cannot be improved; desired accuracy\n", ExitArg::none},
      {"      in dual feasibility could not be achieved.\n", ExitArg::none},
      kEnd}},
    {-103, -103, always,
     {{"EXIT: Primal feasible solution; terminate because the relative change in\n", ExitArg::none},
      {"      the objective function < %e for %d consecutive feasible iterations.\n", ExitArg::ftolPair},
      {"      Decrease ftol or increase ftol_iters to try for more accuracy.\n", ExitArg::none}}},
    {-200, -200, notAnalyzed, {{"EXIT: The problem is determined to be infeasible.\n", ExitArg::none}, kEnd, kEnd}},
    {-200, -200, convex,
     {{"EXIT: Convergence to an infeasible point. The problem is determined\n", ExitArg::none},
      {"      to be infeasible.\n", ExitArg::none},
      kEnd}},
    {-200, -200, always,
     {{"EXIT: Convergence to an infeasible point. Problem appears to be locally\n", ExitArg::none},
      {"      infeasible. If problem is believed to be feasible, try multistart \n", ExitArg::none},
      {"      to search for feasible points, or decrease infeastol.\n", ExitArg::none}}},
    {-201, -201, xtolOnce,
     {{"EXIT: Terminate at infeasible point because the relative change in solution\n", ExitArg::none},
      {"      estimate < xtol.\n", ExitArg::none},
      kEnd}},
    {-201, -201, always,
     {{"EXIT: Terminate at infeasible point because the relative change in solution\n", ExitArg::none},
      {"      estimate < xtol for %d consecutive iterations.\n", ExitArg::xtolIters},
      kEnd}},
    {-202, -202, convex,
     {{"EXIT: Current infeasible solution estimate cannot be improved.\n", ExitArg::none}, kEnd, kEnd}},
    {-202, -202, always,
     {{"EXIT: Current infeasible solution estimate cannot be improved. Problem may\n", ExitArg::none},
      {"      be locally infeasible. If problem is believed to be feasible, try\n", ExitArg::none},
      {"      multistart to search for feasible points.\n", ExitArg::none}}},
    {-203, -203, always, {{"MULTISTART: No primal feasible point found.\n", ExitArg::none}, kEnd, kEnd}},
    {-204, -204, always,
     {{"EXIT: Problem determined to be infeasible with respect to constraint bounds.\n", ExitArg::none}, kEnd, kEnd}},
    {-205, -205, always,
     {{"EXIT: Problem determined to be infeasible with respect to variable bounds.\n", ExitArg::none}, kEnd, kEnd}},
    {-300, -300, lpActiveSet, {{"EXIT: Problem appears to be unbounded.\n", ExitArg::none}, kEnd, kEnd}},
    {-300, -300, always,
     {{"EXIT: Problem appears to be unbounded. Iterate is feasible and objective\n", ExitArg::none},
      {"      magnitude > objrange.\n", ExitArg::none},
      kEnd}},
    {-301, -301, always, {{"EXIT: Problem is unbounded or infeasible.\n", ExitArg::none}, kEnd, kEnd}},
    {-400, -400, always,
     {{"EXIT: Iteration limit reached. Current point is feasible.\n", ExitArg::none}, kEnd, kEnd}},
    {-401, -401, always, {{"EXIT: Time limit reached. Current point is feasible.\n", ExitArg::none}, kEnd, kEnd}},
    {-402, -402, always,
     {{"EXIT: Function evaluation limit reached. Current point is feasible.\n", ExitArg::none}, kEnd, kEnd}},
    {-410, -410, always,
     {{"EXIT: Iteration limit reached. Current point is infeasible.\n", ExitArg::none}, kEnd, kEnd}},
    {-411, -411, always,
     {{"EXIT: Time limit reached. Current point is infeasible.\n", ExitArg::none}, kEnd, kEnd}},
    {-412, -412, always,
     {{"EXIT: Function evaluation limit reached. Current point is infeasible.\n", ExitArg::none}, kEnd, kEnd}},
    {-500, -500, always, {{"EXIT: Callback function error.\n", ExitArg::none}, kEnd, kEnd}},
    {-501, -501, always, {{"EXIT: LP solver error.\n", ExitArg::none}, kEnd, kEnd}},
    {-502, -502, always, {{"EXIT: Evaluation error.\n", ExitArg::none}, kEnd, kEnd}},
    {-503, -503, always, {{"EXIT: Not enough memory available to solve problem.\n", ExitArg::none}, kEnd, kEnd}},
    {-504, -504, always, {{"EXIT: Termination by user.\n", ExitArg::none}, kEnd, kEnd}},
    {-505, -521, always,
     {{"EXIT: Fatal Error, ULM_RC = %d.  Please check the User Manual.\n", ExitArg::code}, kEnd, kEnd}},
    {-600, -600, always, {{"EXIT: Internal Error.  Please notify %s.\n", ExitArg::email}, kEnd, kEnd}},
};

// Used when no table entry matches. Its range and predicate are never consulted, because
// printExitLines starts from this entry instead of searching for it.
const ExitEntry kUnknownCode = {0, 0, always,
                                {{"EXIT: Unknown termination code %d.\n", ExitArg::code},
                                 {"      Please notify %s.\n", ExitArg::email},
                                 kEnd}};

// Supplies the values a line's format asks for. A new ExitArg needs a case here, and its argument
// types must match the conversions: ftolPair, for example, expects %e and then %d.
void printExitLine(UM_context* ctx, const ExitLine& line, int rc) {
  switch (line.arg) {
    // Printed through "%s", so a percent sign in a plain text would come out as it stands.
    case ExitArg::none: ulm_printf(ctx, "%s", line.text); break;
    case ExitArg::fstopval: ulm_printf(ctx, line.text, ctx->fstopval); break;
    case ExitArg::xtolIters: ulm_printf(ctx, line.text, ctx->xtol_iters); break;
    case ExitArg::ftolPair: ulm_printf(ctx, line.text, ctx->ftol, ctx->ftol_iters); break;
    case ExitArg::code: ulm_printf(ctx, line.text, rc); break;
    case ExitArg::email: ulm_printf(ctx, line.text, ulmSupportEmail); break;
  }
}

// --- profile ---------------------------------------------------------------------------

double percentOf(double t, double total) { return total > 0.0 ? 100.0 * t / total : 0.0; }

}  // namespace

// Turns an internal objective value into the user's: first the scaling is undone, then the sign is
// flipped for a maximization. The objective's factor sits at index pre_m, behind the indices 0 to
// pre_m - 1. With factor 0.5 and goal maximize, -3 becomes -6 and then 6. The iteration printers
// call this themselves, while printFinal prints the obj it is given.
double reportUserObjective(const UM_context* ctx, double obj) {
  if (ctx->scale != opt::scale::No && ctx->pre_cScaleFactors != nullptr) obj /= ctx->pre_cScaleFactors[ctx->pre_m];
  if (ctx->modelHdr.objGoal == 1) obj = -obj;
  return obj;
}

void printBanner(UM_context* ctx) {
  // The text is printed with %s and so has to be terminated. Keep the buffer larger than the
  // length passed to ULM_get_release.
  char release[16];
  ULM_get_release(14, release);
  ulm_printf(ctx, "\n");
  ulm_printf(ctx, "=======================================\n");
  ulm_printf(ctx, "         Brovell %s\n", release);
  ulm_printf(ctx, "=======================================\n");
  ulm_printf(ctx, "\n");
}

// Works in two phases: it counts the user's problem and stores the results in ctx, then prints
// them if output is wanted. Code that reads the app_num and num fields relies on the first phase
// having run.
void printHead(UM_context* ctx) {
  const double limit = ctx->bndrange;
  const int32_t n = ctx->n;
  const int32_t m = ctx->m;

  // 1-2: the integer counts, only for a mixed-integer problem.
  int32_t preIntVars = 0, preBinVars = 0;
  // The loop below increments these fields in place, so they must be cleared for a second call on
  // the same context. They stay zero for a continuous problem.
  ctx->app_numIntVars = 0;
  ctx->app_numBinVars = 0;
  if (ctx->isMip == 1 && ctx->xTypes != nullptr) {
    for (int32_t j = 0; j < n; ++j) {
      // Without an xRemoved array nothing counts as removed. With three integer variables and
      // flags 0, 1, 0, app_numIntVars becomes 3 and preIntVars 2.
      const bool kept = ctx->xRemoved == nullptr || ctx->xRemoved[j] == 0;
      if (ctx->xTypes[j] == 1) {
        ++ctx->app_numIntVars;
        if (kept) ++preIntVars;
      } else if (ctx->xTypes[j] == 2) {
        // Type 2 is counted as binary only, so the integer count does not include the binaries.
        ++ctx->app_numBinVars;
        if (kept) ++preBinVars;
      }
    }
  }

  // 3-5: variables and constraints of the user's problem.
  const VarCounts v = countVariables(n, ctx->xLoBnds, ctx->xUpBnds, limit);
  // These fields describe the user's problem and not the presolved one, whose counts stay in local
  // variables further down.
  ctx->numVarsLowerOnly = v.lowerOnly;
  ctx->numVarsUpperOnly = v.upperOnly;
  ctx->numVarsBoxed = v.boxed;
  ctx->app_numVarsFixed = v.fixed;
  ctx->app_numVarsFree = v.free;
  const ConCounts k = countConstraints(m, ctx->cTypes, ctx->cLoBnds, ctx->cUpBnds, limit);
  ctx->app_numLinEq = k.eq[0];
  ctx->numQuadEq = k.eq[1];
  ctx->numGenEq = k.eq[2];
  ctx->app_numLinIneq = k.ineq[0];
  ctx->numQuadIneq = k.ineq[1];
  ctx->numGenIneq = k.ineq[2];
  // Nonlinear here means quadratic plus general, so this total overlaps the two separate fields
  // and must not be added to them.
  ctx->app_numNonlinEq = ctx->numQuadEq + ctx->numGenEq;
  ctx->app_numNonlinIneq = ctx->numQuadIneq + ctx->numGenIneq;
  ctx->app_numEq = ctx->app_numLinEq + ctx->numQuadEq + ctx->numGenEq;
  // Two-sided rows are already contained in the inequality fields. With twoSided of 2, 1 and 3,
  // numTwoSided is 6 and numNonlinTwoSided is 4.
  ctx->numTwoSided = k.twoSided[0] + k.twoSided[1] + k.twoSided[2];
  ctx->numNonlinTwoSided = k.twoSided[1] + k.twoSided[2];

  // Must stay below the assignments above: a silent run or a quiet subsolve still needs its counts
  // stored, only the printing is skipped.
  if (ctx->quietSubsolve || ctx->outlev == opt::outlev::None) return;

  // 6: the presolved column, counted by the same rules and not stored.
  const bool pre = presolvedColumnShown(ctx);
  // Left at zero when the column is off. countLine still receives these values but then does not
  // print them.
  VarCounts pv;
  ConCounts pk;
  if (pre) {
    pv = countVariables(ctx->pre_n, ctx->pre_xLoBnds, ctx->pre_xUpBnds, limit);
    pk = countConstraints(ctx->pre_m, ctx->pre_cTypes, ctx->pre_cLoBnds, ctx->pre_cUpBnds, limit);
  }

  // 7: the summary.
  ulm_printf(ctx, "\n");
  // The same flag drives the heading and every countLine call, which keeps the parenthesised
  // values under their title.
  ulm_printf(ctx, pre ? "Problem Characteristics                                 (   Presolved)\n"
                      : "Problem Characteristics\n");
  ulm_printf(ctx, "-----------------------\n");
  ulm_printf(ctx, ctx->modelHdr.objGoal == 1 ? "Objective goal:  Maximize\n" : "Objective goal:  Minimize\n");
  switch (ctx->modelHdr.objType) {
    case -1: ulm_printf(ctx, "Objective type:  constant\n"); break;
    case 1: ulm_printf(ctx, "Objective type:  linear\n"); break;
    case 2: ulm_printf(ctx, "Objective type:  quadratic\n"); break;
    // Any objType other than -1, 1 and 2 is reported as general.
    default: ulm_printf(ctx, "Objective type:  general\n"); break;
  }
  countLine(ctx, pre, "Number of variables:                       ", n, ctx->pre_n, false);
  countLine(ctx, pre, "    bounded below only:                    ", v.lowerOnly, pv.lowerOnly, false);
  countLine(ctx, pre, "    bounded above only:                    ", v.upperOnly, pv.upperOnly, false);
  countLine(ctx, pre, "    bounded below and above:               ", v.boxed, pv.boxed, false);
  countLine(ctx, pre, "    fixed:                                 ", v.fixed, pv.fixed, false);
  countLine(ctx, pre, "    free:                                  ", v.free, pv.free, false);
  if (ctx->isMip == 1) {
    countLine(ctx, pre, "Number of binary variables:                ", ctx->app_numBinVars, preBinVars, false);
    countLine(ctx, pre, "Number of integer variables:               ", ctx->app_numIntVars, preIntVars, false);
  }
  // A least-squares problem reports residuals and the residual Jacobian in place of the whole
  // constraint block.
  if (ctx->isLeastSquares == 1) {
    countLine(ctx, pre, "Number of residuals:                       ", ctx->nR, ctx->pre_nR, false);
    countLine(ctx, pre, "Number of nonzeros in Jacobian:            ", ctx->rsd_nnzJ, ctx->pre_rsd_nnzJ, true);
  } else {
    countLine(ctx, pre, "Number of constraints:                     ", m, ctx->pre_m, false);
    countLine(ctx, pre, "    linear equalities:                     ", k.eq[0], pk.eq[0], false);
    countLine(ctx, pre, "    quadratic equalities:                  ", k.eq[1], pk.eq[1], false);
    countLine(ctx, pre, "    gen. nonlinear equalities:             ", k.eq[2], pk.eq[2], false);
    // Since ineq includes the two-sided rows, they are subtracted here and listed on their own
    // lines below. Linear counts of ineq 5 and twoSided 2 print as 3 and 2, so no row is shown
    // twice.
    countLine(ctx, pre, "    linear one-sided inequalities:         ", k.ineq[0] - k.twoSided[0],
              pk.ineq[0] - pk.twoSided[0], false);
    countLine(ctx, pre, "    quadratic one-sided inequalities:      ", k.ineq[1] - k.twoSided[1],
              pk.ineq[1] - pk.twoSided[1], false);
    countLine(ctx, pre, "    gen. nonlinear one-sided inequalities: ", k.ineq[2] - k.twoSided[2],
              pk.ineq[2] - pk.twoSided[2], false);
    countLine(ctx, pre, "    linear two-sided inequalities:         ", k.twoSided[0], pk.twoSided[0], false);
    countLine(ctx, pre, "    quadratic two-sided inequalities:      ", k.twoSided[1], pk.twoSided[1], false);
    countLine(ctx, pre, "    gen. nonlinear two-sided inequalities: ", k.twoSided[2], pk.twoSided[2], false);
    // The line appears if either printed column would be nonzero. The presolved count matters only
    // when its column is shown.
    if (ctx->modelHdr.numCompCons > 0 || (pre && ctx->pre_numCompCons > 0))
      countLine(ctx, pre, "Number of complementarities:               ", ctx->modelHdr.numCompCons,
                ctx->pre_numCompCons, false);
    countLine(ctx, pre, "Number of nonzeros in Jacobian:            ", ctx->app_nnzJ, ctx->pre_nnzJ, true);
  }
  // A linear problem with no Hessian entries after presolve prints a literal zero and ignores
  // app_nnzH. Any other problem prints the stored counts.
  if (ctx->pclass.isLP != 0 && ctx->pre_nnzH < 1)
    countLine(ctx, pre, "Number of nonzeros in Hessian:             ", 0, 0, false);
  else
    countLine(ctx, pre, "Number of nonzeros in Hessian:             ", ctx->app_nnzH, ctx->pre_nnzH, true);
  // A fixed variable acts as one more equality. With n = 3, one fixed variable and three equality
  // constraints, 4 > 3 triggers the warning. The counts are those of the user's problem, so
  // presolve does not affect it.
  if (ctx->app_numVarsFixed + ctx->app_numEq > n)
    ulm_printf(ctx, "\nWARNING: Problem has more equality constraints than variables.\n");
}

// Prints the column titles and the row of the starting point. That row stops after FeasError,
// leaving the optimality, step and CG columns blank.
void printIterHead(UM_context* ctx, int outlev, int iter, double obj, double feasError) {
  obj = reportUserObjective(ctx, obj);
  ulm_printf(ctx, "\n");
  // printIter uses the same threshold to decide on the fCount column. Change both together, or the
  // rows no longer line up with their titles.
  if (outlev > opt::outlev::Iter) {
    ulm_printf(ctx, "  Iter     fCount     Objective      FeasError   OptError    ||Step||    CGits \n");
    ulm_printf(ctx, "--------  --------  --------------  ----------  ----------  ----------  -------\n");
    ulm_printf(ctx, "%8d  %8d  %14.6e %11.3e\n", iter, ctx->stats.numFCevals, obj, feasError);
  } else {
    ulm_printf(ctx, "  Iter      Objective      FeasError   OptError    ||Step||    CGits \n");
    ulm_printf(ctx, "--------  --------------  ----------  ----------  ----------  -------\n");
    ulm_printf(ctx, "%8d  %14.6e %11.3e\n", iter, obj, feasError);
  }
}

// Prints one row of the table that printIterHead opens. counters must hold at least two entries,
// the iteration number and then the function evaluation count.
void printIter(UM_context* ctx, int outlev, const int* counters, int cgIters, int kind, double obj, double feasError,
               double optError, double stepNorm) {
  obj = reportUserObjective(ctx, obj);
  // The rows print these with %u conversions, which require unsigned arguments.
  const unsigned iter = static_cast<unsigned>(counters[0]);
  const unsigned fCount = static_cast<unsigned>(counters[1]);
  const unsigned cg = static_cast<unsigned>(cgIters);
  // Kinds 1 and 4 always print a row. Any other kind prints only at level Iter10 once requestCode
  // says the solve is finished, and otherwise the call has no output.
  if (kind == 1 || kind == 4) {
    if (outlev > opt::outlev::Iter)
      ulm_printf(ctx, "%8u  %8u  %14.6e %11.3e %11.3e %11.3e  %7u\n", iter, fCount, obj, feasError, optError, stepNorm,
                 cg);
    else
      ulm_printf(ctx, "%8u  %14.6e %11.3e %11.3e %11.3e  %7u\n", iter, obj, feasError, optError, stepNorm, cg);
  } else if (outlev == opt::outlev::Iter10 && ctx->requestCode == ULM_REQ_FINISHED) {
    // At this level only the last iterate is shown once the solve is over.
    ulm_printf(ctx, "%8u  %14.6e %11.3e %11.3e %11.3e  %7u\n", iter, obj, feasError, optError, stepNorm, cg);
  }
}

// Takes the first table entry whose range contains rc and whose predicate accepts the context, so
// the order within a code decides the wording. A feasible code 0 on a convex problem prints
// "Optimal solution found" only if none of the entries ahead of it applied.
void printExitLines(UM_context* ctx, int rc) {
  const ExitEntry* found = &kUnknownCode;
  for (const ExitEntry& e : kExitTable) {
    // For rc = -510 the entry -505 to -521 passes, as -510 is neither above -505 nor below -521. A
    // positive rc, or one in a gap such as -104, matches nothing and keeps kUnknownCode.
    if (rc > e.codeHigh || rc < e.codeLow || !e.applies(ctx)) continue;
    found = &e;
    break;
  }
  for (const ExitLine& line : found->lines) {
    if (line.text == nullptr) break;
    printExitLine(ctx, line, rc);
  }
}

// Runs from the CSV line through the multistart message and exit lines to statistics and vectors,
// with early returns in between. The order matters, because each return cuts off everything after
// it.
void printFinal(UM_context* ctx, int writeCsv, int rc, int n, int m, const double* x, double obj, double feasError,
                double feasScale, double optError, double optScale, const double* c, const double* lambda,
                int printStatistics) {
  // 1: the CSV line, whatever the output level; children write into their
  // parent's file one line at a time.
  if (writeCsv != 0) {
    UM_context* owner = csvOwner(ctx);
    // The owner's option decides, not the child's, so a subproblem writes a line whenever its
    // parent has CSV output enabled.
    if (owner->out_csvinfo != opt::out_csvinfo::No) {
#pragma omp critical(csvprint)
      // The named critical section admits one thread at a time, so lines of subproblems solved in
      // parallel cannot interleave in the shared file.
      printCSVsolveInfo(owner, ctx, rc, obj, feasError, relative(feasError, feasScale), optError,
                        relative(optError, optScale));
    }
  }
  if (ctx->outlev == opt::outlev::None) return;

  ulm_printf(ctx, "\n");
  if (ctx->ms_enable == opt::ms_enable::Yes) {
    // Code 0 chooses between the two "best solution" texts. For every other code the text depends
    // only on whether a feasible point was found, whatever the reason for stopping.
    if (rc == 0)
      ulm_printf(ctx, ctx->objrange > std::fabs(ctx->fstopval)
                          ? "MULTISTART: Best optimal or satisfactory solution is returned.\n"
                          : "MULTISTART: Best locally optimal solution is returned.\n");
    else
      ulm_printf(ctx, ctx->msFeasibleFound ? "MULTISTART: Best feasible solution estimate is returned.\n"
                                           : "MULTISTART: Least infeasible point is returned.\n");
  }
  // A mixed-integer problem gets no exit lines, hints, statistics or closing rule from this
  // function.
  if (ctx->isMip) return;

  printExitLines(ctx, rc);
  if (ctx->out_hints == opt::out_hints::Yes) printHints(ctx);

  // Governs the solution and constraint vectors too: without statistics neither is printed, at any
  // output level.
  if (printStatistics != 0) {
    ulm_printf(ctx, "\n");
    ulm_printf(ctx, "Final Statistics\n");
    ulm_printf(ctx, "----------------\n");
    ulm_printf(ctx, "Final objective value               = %22.14e\n", obj);
    ulm_printf(ctx, "Final feasibility error (abs / rel) =   %8.2e / %8.2e\n", feasError,
               relative(feasError, feasScale));
    ulm_printf(ctx, "Final optimality error  (abs / rel) =   %8.2e / %8.2e\n", optError, relative(optError, optScale));
    ulm_printf(ctx, "# of iterations                     = %10d \n", ctx->stats.numIters);
    ulm_printf(ctx, "# of CG iterations                  = %10d \n", ctx->stats.numCGiters);
    // The counters are the same in both branches, and only the wording changes for least squares.
    if (ctx->isLeastSquares == 1) {
      ulm_printf(ctx, "# of residual evaluations           = %10d\n", ctx->stats.numFCevals);
      ulm_printf(ctx, "# of Jacobian evaluations           = %10d\n", ctx->stats.numGAevals);
    } else {
      ulm_printf(ctx, "# of function evaluations           = %10d\n", ctx->stats.numFCevals);
      ulm_printf(ctx, "# of gradient evaluations           = %10d\n", ctx->stats.numGAevals);
    }
    // Exact and Product each bring their own line. Under any other hessopt neither Hessian count
    // is shown.
    if (ctx->eff.hessopt == opt::hessopt::Exact)
      ulm_printf(ctx, "# of Hessian evaluations            = %10d\n", ctx->stats.numHevals);
    if (ctx->eff.hessopt == opt::hessopt::Product)
      ulm_printf(ctx, "# of Hessian-vector product evals   = %10d\n", ctx->stats.numHVevals);
    if (ctx->timers != nullptr) {
      const UMTimerSet* t = ctx->timers;
      // Shared by the three branches below. It needs two floating-point arguments, wall-clock time
      // first and CPU time second.
      const char* timeLine = "Total program time (secs)           =  %12.5f (%10.3f CPU time)\n";
      // The outermost run decides which timer is reported, so multistart is tested before the
      // multi-algorithm case. The evaluation time is added only for a single solve.
      if (ctx->ms_enable == opt::ms_enable::Yes) {
        ulm_printf(ctx, timeLine, getElapsedTime(t, ULM_WT_MULTISTART), getElapsedTimeCPU(t, ULM_CT_MULTISTART));
      } else if (ctx->eff.algorithm == opt::algorithm::Multi) {
        ulm_printf(ctx, timeLine, getElapsedTime(t, ULM_WT_MULTI_ALGORITHM),
                   getElapsedTimeCPU(t, ULM_CT_MULTI_ALGORITHM));
      } else {
        ulm_printf(ctx, timeLine, getElapsedTime(t, ULM_WT_SOLVE), getElapsedTimeCPU(t, ULM_CT_SOLVE));
        ulm_printf(ctx, "Time spent in evaluations (secs)    =  %12.5f\n", t->wallTotal[ULM_WT_EVAL_ALL]);
      }
    }

    const bool xNamed = ctx->xNames != nullptr;
    const bool cNamed = ctx->cNames != nullptr;
    // Exactly at level IterX the solution is printed without multipliers. The block below, from
    // level All upwards, prints it with them.
    if (ctx->outlev == opt::outlev::IterX && x != nullptr) {
      ulm_printf(ctx, "\n");
      ulm_printf(ctx, "Solution Vector\n");
      ulm_printf(ctx, "---------------\n");
      for (int j = 0; j < n; ++j) {
        // Names are checked one by one: an array may exist and still have null entries, and those
        // fall back to the index form.
        if (xNamed && ctx->xNames[j] != nullptr)
          ulm_printf(ctx, "%15s = %19.11e\n", ctx->xNames[j], x[j]);
        else
          ulm_printf(ctx, "x[%8d] = %19.11e\n", j, x[j]);
      }
    }
    // lambda holds m + n values, the constraints' multipliers first and the variables' after them.
    // With m = 2, x[0] is paired with lambda[2].
    if (ctx->outlev >= opt::outlev::All && x != nullptr && lambda != nullptr) {
      // Without constraints, or without their values, only this table is left out and the solution
      // vector still follows.
      if (m > 0 && c != nullptr) {
        ulm_printf(ctx, "\n");
        ulm_printf(ctx, "Constraint Vector \t\t     Lagrange Multipliers\n");
        ulm_printf(ctx, "----------------- \t\t     ---------------------\n");
        for (int i = 0; i < m; ++i) {
          if (cNamed && ctx->cNames[i] != nullptr)
            ulm_printf(ctx, "%15s = %19.11e,  lambda[%8d] = %19.11e\n", ctx->cNames[i], c[i], i, lambda[i]);
          else
            ulm_printf(ctx, "c[%8d] = %19.11e,   lambda[%8d] = %19.11e\n", i, c[i], i, lambda[i]);
        }
      }
      ulm_printf(ctx, "\n");
      ulm_printf(ctx, "Solution Vector\n");
      ulm_printf(ctx, "---------------\n");
      for (int j = 0; j < n; ++j) {
        if (xNamed && ctx->xNames[j] != nullptr)
          ulm_printf(ctx, "%15s = %19.11e,  lambda[%8d] = %19.11e\n", ctx->xNames[j], x[j], m + j, lambda[m + j]);
        else
          ulm_printf(ctx, "x[%8d] = %19.11e,   lambda[%8d] = %19.11e\n", j, x[j], m + j, lambda[m + j]);
      }
    }
  }

  ulm_printf(ctx, "\n");
  ulm_printf(ctx, "===============================================================================\n");
  ulm_printf(ctx, "\n");
}

// Writes the detected processor features and the chosen code branch to file. A missing file or
// info makes the call do nothing.
void printProfileCPUinfo(UM_context* /*ctx*/, const CpuInfo* info, FILE* file) {
  if (file == nullptr || info == nullptr) return;
  std::fprintf(file, "CPU information\n");
  std::fprintf(file, "---------------------------------------\n");
  std::fprintf(file, "vendor: %s\n", info->vendor);
  std::fprintf(file, "model:  %s\n", info->brand);
  // The vendor flags are listed only when set, unlike the instruction-set flags below, which are
  // printed even when zero.
  if (info->isIntel != 0) std::fprintf(file, "isIntel: %d\n", info->isIntel);
  if (info->isAMD != 0) std::fprintf(file, "isAMD:   %d\n", info->isAMD);
  std::fprintf(file, "Number of processors = %d\n", info->numProcs);
  std::fprintf(file, "Hyper threaded: %d\n", info->hyperThreaded);
  std::fprintf(file, "SSE:    %d\n", info->sse);
  std::fprintf(file, "SSE2:   %d\n", info->sse2);
  std::fprintf(file, "SSE3:   %d\n", info->sse3);
  std::fprintf(file, "SSE41:  %d\n", info->sse41);
  std::fprintf(file, "SSE42:  %d\n", info->sse42);
  std::fprintf(file, "AVX:    %d\n", info->avx);
  std::fprintf(file, "AVX2:   %d\n", info->avx2);
  // Indexed directly by the branch number, which starts at 1, so entry 0 is a placeholder. Branch
  // 10 prints as "AVX2 (10)".
  static const char* const kBranchNames[] = {nullptr,   "off",        "auto", "compatible", "SSE2",
                                             "SSE3",    "SSSE3",      "SSE41", "SSE42",     "AVX",
                                             "AVX2",    "AVX512_MIC", "AVX512", "AVX512_MIC_E1", "AVX512_E1"};
  const int b = info->autoBranch;
  // The bounds must follow the table's length: they keep out the null entry at 0 and anything past
  // the last name. Other numbers are printed without a name.
  if (b >= 1 && b <= 14)
    std::fprintf(file, "branch: %s (%d)\n", kBranchNames[b], b);
  else
    std::fprintf(file, "branch: %d\n", b);
  std::fprintf(file, "\n");
}

// Lists times, counts and shares of the solve time. It needs both the file and the context's
// timers, and returns silently if either is missing.
void printProfileCommonTimes(UM_context* ctx, FILE* file) {
  if (file == nullptr || ctx->timers == nullptr) return;
  const UMTimerSet* t = ctx->timers;
  // The base of every percentage below. If it is zero, percentOf returns 0 instead of dividing.
  const double total = getElapsedTime(t, ULM_WT_SOLVE);
  auto acc = [&](int k) { return static_cast<double>(t->wallTotal[k]); };
  const double hessTime = acc(ULM_WT_EVAL_H);
  // Hessian and Hessian-vector evaluations share one timer, and the counts decide which line shows
  // it. With 12 Hessians and no products, the first line gets the whole time and the second gets
  // 0. If both counts are positive, each line shows the full total, so the two must not be added.
  const double hTime = ctx->stats.numHevals > 0 ? hessTime : 0.0;
  const double hvTime = ctx->stats.numHVevals > 0 ? hessTime : 0.0;
  std::fprintf(file, "Total solution time (real) ............ %12.5f  (CPU time = %8.3f)\n", total,
               static_cast<double>(getElapsedTimeCPU(t, ULM_CT_SOLVE)));
  std::fprintf(file, "Total evaluation time ................. %12.5f           (%4.1f%% real time)\n",
               acc(ULM_WT_EVAL_ALL), percentOf(acc(ULM_WT_EVAL_ALL), total));
  std::fprintf(file, "  Function/constraint eval time/count . %12.5f /%7d  (%4.1f%% )\n", acc(ULM_WT_EVAL_FC),
               ctx->stats.numFCevals, percentOf(acc(ULM_WT_EVAL_FC), total));
  std::fprintf(file, "  Gradient/Jacobian eval time/count ... %12.5f / %6d  (%4.1f%% )\n", acc(ULM_WT_EVAL_GA),
               ctx->stats.numGAevals, percentOf(acc(ULM_WT_EVAL_GA), total));
  std::fprintf(file, "  Hessian evaluation time/count ....... %12.5f / %6d  (%4.1f%% )\n", hTime, ctx->stats.numHevals,
               percentOf(hTime, total));
  std::fprintf(file, "  Hessian-vector eval time/count ...... %12.5f / %6d  (%4.1f%% )\n", hvTime,
               ctx->stats.numHVevals, percentOf(hvTime, total));
  std::fprintf(file, "Internal evaluation time .............. %12.5f\n", acc(ULM_WT_INTERNAL_EVAL));
  std::fprintf(file, "Total BLAS time ....................... %12.5f           (%4.1f%% )\n", acc(ULM_WT_BLAS),
               percentOf(acc(ULM_WT_BLAS), total));
  std::fprintf(file, "Total LAPACK calls time/count . ....... %12.5f /%7d  (%4.1f%% )\n", acc(ULM_WT_LAPACK),
               ctx->lapackCallCount, percentOf(acc(ULM_WT_LAPACK), total));
  std::fprintf(file, "Presolve time ......................... %12.5f           (%4.1f%% )\n", acc(ULM_WT_PRESOLVE),
               percentOf(acc(ULM_WT_PRESOLVE), total));
  std::fprintf(file, "Load time ............................. %12.5f\n", acc(ULM_WT_MODEL_LOAD));
  std::fprintf(file, "Setup time ............................ %12.5f\n", acc(ULM_WT_SETUP));
  // Pushes the listing out of the stream's buffer at once, so it is in the file even if the
  // program ends abnormally later.
  std::fflush(file);
}
