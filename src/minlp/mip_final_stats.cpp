// Final statistics of a classic mixed-integer solve.
#include "minlp/mip_final_stats.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "core/alloc.h"
#include "core/newpoint_csv.h"
#include "core/older_results.h"
#include "core/print.h"
#include "core/run_report.h"
#include "core/timers.h"
#include "minlp/minlp_record.h"

namespace {

// The EXIT lines of one code; misqp, when set, replaces lines for the
// mixed-integer SQP method.
struct MipExit {
  // Return code that selects the entry. The codes in the table are distinct, so the first match is
  // the only one.
  int code;
  // Up to two lines printed in order. A nullptr slot is skipped, so a one-line message fills the
  // second with nullptr.
  const char* lines[2];
  // Takes the place of both slots of `lines`, not just the first. With nullptr the SQP method
  // prints the general text as well.
  const char* misqp;
};

// Fixed texts only: 0, -101 and -103 depend on values of the context and are handled before the
// search of this table. The -40x codes end with an integer feasible point and the -41x codes
// without one, with the same last digit for the same cause: -401 and -411 are both the time limit.
// -404 has no partner, since it stops at a point found.
const MipExit kMipExits[] = {
    {-102, {"EXIT: MISQP feasible solution estimate cannot be improved.\n", nullptr}, nullptr},
    {-200, {"EXIT: Problem appears to be infeasible.\n", nullptr},
     "EXIT: MISQP algorithm completed. No integer feasible point found.\n"},
    {-201, {"EXIT: Problem appears to be infeasible.\n", nullptr},
     "EXIT: MISQP algorithm completed. No integer feasible point found.\n"},
    {-202, {"EXIT: Problem appears to be infeasible.\n", nullptr},
     "EXIT: MISQP algorithm completed. No integer feasible point found.\n"},
    {-203, {"EXIT: Problem appears to be infeasible.\n", nullptr}, nullptr},
    {-204, {"EXIT: Problem appears to be infeasible.\n", nullptr}, nullptr},
    {-205, {"EXIT: Problem appears to be infeasible.\n", nullptr}, nullptr},
    {-300, {"EXIT: Problem appears to be unbounded.\n", nullptr}, nullptr},
    {-400, {"EXIT: Iteration limit reached. Integer feasible point found.\n", nullptr}, nullptr},
    {-401, {"EXIT: Time limit reached. Integer feasible point found.\n", nullptr}, nullptr},
    {-402, {"EXIT: Function evaluation limit reached. Integer feasible point found.\n", nullptr}, nullptr},
    {-403, {"EXIT: All nodes have been explored. Integer feasible point found.\n", nullptr},
     "EXIT: MISQP algorithm completed. Integer feasible point found.\n"},
    {-404, {"EXIT: Terminating at first integer feasible point.\n", nullptr}, nullptr},
    {-405, {"EXIT: Subproblem solve limit reached. Integer feasible point found.\n", nullptr}, nullptr},
    {-406, {"EXIT: Node limit reached. Integer feasible point found.\n", nullptr}, nullptr},
    {-410, {"EXIT: Iteration limit reached. No integer feasible point found.\n", nullptr}, nullptr},
    {-411, {"EXIT: Time limit reached. No integer feasible point found.\n", nullptr}, nullptr},
    {-412, {"EXIT: Function evaluation limit reached. No integer feasible point found.\n", nullptr}, nullptr},
    {-413, {"EXIT: All nodes have been explored. No integer feasible point found.\n", nullptr},
     "EXIT: MISQP algorithm completed. No integer feasible point found.\n"},
    {-415, {"EXIT: Subproblem solve limit reached. No integer feasible point found.\n", nullptr}, nullptr},
    {-416, {"EXIT: Node limit reached. No integer feasible point found.\n", nullptr}, nullptr},
    {-500, {"EXIT: Callback function error.\n", nullptr}, nullptr},
    {-501, {"EXIT: LP solver error.\n", nullptr}, nullptr},
    {-502, {"EXIT: Evaluation error.\n", nullptr}, nullptr},
    {-503, {"EXIT: Not enough memory available to solve problem.\n", nullptr}, nullptr},
    {-504, {"EXIT: Termination by user.\n", nullptr}, nullptr},
};

// Chooses the text for code 0. solveLocked turns a 0 from the mixed-integer SQP into an exhaustion
// code unless fstopvalReached is set, so from there the misqp branch means the objective reached
// fstopval, and that is the value it prints. The other methods word their claim by how much is
// known about convexity.
void exitOfZero(UM_context* ctx, bool misqp) {
  if (misqp) {
    ulm_printf(ctx, "EXIT: Satisfactory solution found.\n");
    // The direction follows the goal: when maximising, the objective stopped at or above fstopval,
    // otherwise at or below it.
    ulm_printf(ctx,
               ctx->modelHdr.objGoal == 1 ? "      The solution estimate is feasible with objective >= %e\n"
                                          : "      The solution estimate is feasible with objective <= %e\n",
               ctx->fstopval);
  } else if (ctx->pclass.convexity == 1) {
    ulm_printf(ctx, "EXIT: Optimal solution found.\n");
  } else if (ctx->pclass.convexity == 0) {
    // Convexity 0 is neither confirmed nor refuted, so the claim of optimality carries its
    // assumption.
    ulm_printf(ctx, "EXIT: Optimal solution found (assuming convexity).\n");
  } else {
    ulm_printf(ctx, "EXIT: Satisfactory solution found.\n");
    ulm_printf(ctx, "      The solution estimate is feasible and satisfies the optimality gap\n");
    ulm_printf(ctx, "      tolerance. Optimality not verified since model is non-convex.\n");
  }
}

// Falls back per entry, not per vector: a null name array or a single null name gives the indexed
// form, such as "x[       3]", counted from zero. The tag brings its own leading blanks, so an
// empty one adds nothing to the line.
void vectorLine(UM_context* ctx, const char* const* names, char letter, int32_t i, double v, const char* tag) {
  if (names != nullptr && names[i] != nullptr)
    ulm_printf(ctx, "%25s = %19.11e%s\n", names[i], v, tag);
  else
    ulm_printf(ctx, "%c[%8d] = %19.11e%s\n", letter, i, v, tag);
}

void printVectors(UM_context* ctx, const double* x, const double* c) {
  const bool named = ctx->modelHdr.namesSet != 0;
  // The constraints need the highest output level, while the variables below are printed at both
  // levels for which printFinalStats calls this.
  if (ctx->outlev == opt::outlev::All && ctx->m > 0 && c != nullptr) {
    ulm_printf(ctx, "Constraint Vector\n");
    ulm_printf(ctx, "-----------------\n");
    for (int32_t i = 0; i < ctx->m; ++i) vectorLine(ctx, named ? ctx->cNames : nullptr, 'c', i, c[i], "");
    ulm_printf(ctx, "\n");
  }
  ulm_printf(ctx, "Solution Vector\n");
  ulm_printf(ctx, "---------------\n");
  for (int32_t j = 0; j < ctx->n; ++j) {
    // Without a type array each variable counts as type 0 and gets no tag.
    const int32_t t = ctx->xTypes != nullptr ? ctx->xTypes[j] : 0;
    const char* tag = t == 1 ? "  (integer variable)" : t == 2 ? "  (binary variable)" : "";
    vectorLine(ctx, named ? ctx->xNames : nullptr, 'x', j, x[j], tag);
  }
}

void timingLine(FILE* f, const char* label, float total, float wall) {
  // The share is taken of the whole program's wall time, also for the indented sub-items, so their
  // percentages do not refer to the heading above them. 1.5 s out of 6 s prints 25.0%; a wall time
  // of zero prints 0.0% instead of dividing by zero.
  const double share = wall > 0.0f ? 100.0 * static_cast<double>(total) / static_cast<double>(wall) : 0.0;
  std::fprintf(f, "%s%12.5f ( %4.1f%% )\n", label, static_cast<double>(total), share);
}

// Writes to the given stream and not through ulm_printf. It reads ctx->timers without a test, so
// the caller must have checked the pointer.
void printTimingBlock(UM_context* ctx, FILE* f, float wall, float cpu) {
  const float* totals = ctx->timers->wallTotal;
  std::fprintf(f, "\n");
  std::fprintf(f, "Timing information for MINLP\n");
  std::fprintf(f, "----------------------------\n");
  std::fprintf(f, "Total program time (secs)           =  %12.5f (%10.3f CPU time)\n", static_cast<double>(wall),
               static_cast<double>(cpu));
  timingLine(f, "Time spent in all node subproblems  =  ", totals[ULM_WT_MIP_NODES], wall);
  timingLine(f, "  Root node subproblem              =  ", totals[ULM_WT_MIP_ROOT], wall);
  // The breakdown depends on the method. The fixed-integer timer serves both branches under
  // different labels, and a method outside them gets only the common lines.
  if (ctx->mip_method == opt::mip_method::Bb || ctx->mip_method == opt::mip_method::ClassicBb) {
    timingLine(f, "  Relaxed subproblems               =  ", totals[ULM_WT_MIP_RELAXED], wall);
    timingLine(f, "  Fixed int subproblems             =  ", totals[ULM_WT_MIP_FIXED], wall);
  } else if (ctx->mip_method == opt::mip_method::Hqg) {
    timingLine(f, "  HQG master subproblems            =  ", totals[ULM_WT_HQG_MASTER], wall);
    timingLine(f, "  HQG fixed int subproblems         =  ", totals[ULM_WT_MIP_FIXED], wall);
    timingLine(f, "  HQG feasibility subproblems       =  ", totals[ULM_WT_HQG_FEASIBILITY], wall);
  }
  timingLine(f, "Time spent in heuristic search      =  ", totals[ULM_WT_MIP_HEURISTIC], wall);
  timingLine(f, "Time spent in rounding              =  ", totals[ULM_WT_MIP_ROUNDING], wall);
  timingLine(f, "Time spent in strong branching      =  ", totals[ULM_WT_STRONG_BRANCHING], wall);
  std::fprintf(f, "\n");
  // Pushes the block out of the stream's buffer now; the file stays open, and closing it is left
  // to others.
  std::fflush(f);
}

// Prints nothing unless at least one cut family is switched on. Four families count as on at value
// 2, Gomory cuts at 1 or 2 and lift-and-project cuts at 1.
void printCutCounts(UM_context* ctx) {
  const MinlpSeparationDataType* s = ctx->cutSeparationData;
  const auto tree = [](int32_t v) { return v == 2; };
  const bool gomory = ctx->mip_gomory == 1 || ctx->mip_gomory == 2;
  const bool liftProject = ctx->mip_liftproject == 1;
  if (!(tree(ctx->mip_knapsack) || tree(ctx->mip_zerohalf) || tree(ctx->mip_clique) || tree(ctx->mip_mir) ||
        gomory || liftProject))
    return;
  // Index order is knapsack, zero-half, clique, mixed integer rounding, lift and project, Gomory.
  // The sum ignores the options, so a family without a line of its own below still contributes.
  // With 3 root and 4 tree knapsack cuts and 2 Gomory tree cuts the total is 9.
  const int total = s[0].rootCuts + s[0].treeCuts + s[1].rootCuts + s[1].treeCuts + s[2].rootCuts +
                    s[2].treeCuts + s[3].treeCuts + s[4].treeCuts + s[5].treeCuts;
  ulm_printf(ctx, "# of cuts                           = %8d\n", total);
  if (tree(ctx->mip_knapsack))
    ulm_printf(ctx, "  # of knapsack cuts                = %8d\n", s[0].rootCuts + s[0].treeCuts);
  if (tree(ctx->mip_zerohalf))
    ulm_printf(ctx, "  # of zerohalf cuts                = %8d\n", s[1].rootCuts + s[1].treeCuts);
  if (tree(ctx->mip_clique))
    ulm_printf(ctx, "  # of clique cuts                  = %8d\n", s[2].rootCuts + s[2].treeCuts);
  if (tree(ctx->mip_mir)) ulm_printf(ctx, "  # of mixed integer rounding cuts  = %8d\n", s[3].treeCuts);
  if (liftProject) ulm_printf(ctx, "  # of lift and project cuts        = %8d\n", s[4].treeCuts);
  if (gomory) ulm_printf(ctx, "  # of gomory mixed-integer cuts        = %8d\n", s[5].treeCuts);
}

}  // namespace

// Prints exactly one message per call, trying the codes with run-time values first, then the
// table, then the codes shared with the continuous solver, then a generic text. A new code without
// an entry falls through to the last.
void minlpPrintExitMessage(UM_context* ctx, int code, bool misqp) {
  if (code == 0) {
    exitOfZero(ctx, misqp);
    return;
  }
  if (code == -101) {
    ulm_printf(ctx, "EXIT: MISQP converged to a feasible solution estimate; terminate because the\n");
    // A single iteration needs no count, so the wording changes at 1. The number is read from the
    // context at this moment, which is why solveLocked restores the options only after the report.
    if (ctx->xtol_iters == 1)
      ulm_printf(ctx, "      relative change in solution estimate < xtol.\n");
    else
      ulm_printf(ctx, "      relative change in solution estimate < xtol for %d consecutive iterations.\n",
                 ctx->xtol_iters);
    return;
  }
  if (code == -103) {
    ulm_printf(ctx, "EXIT: MISQP converged to a feasible solution estimate; terminate because the\n");
    ulm_printf(ctx, "      relative change in the objective function < %e for %d consecutive\n", ctx->ftol,
               ctx->ftol_iters);
    ulm_printf(ctx, "      feasible iterations.\n");
    return;
  }
  for (const MipExit& e : kMipExits) {
    if (e.code != code) continue;
    if (misqp && e.misqp != nullptr) {
      // Printed through "%s", so a percent sign in a table text would not be read as a format.
      ulm_printf(ctx, "%s", e.misqp);
      return;
    }
    for (const char* line : e.lines)
      if (line != nullptr) ulm_printf(ctx, "%s", line);
    return;
  }
  // Codes that mean the same in every solve keep the line the continuous
  // report gives them: an internal error or a fatal call error is not a
  // result of the search.
  if (code == -301 || code == -600 || (code <= -505 && code >= -521)) {
    // A part of the search that refuses reaches this line through runDriver, which returns its
    // -600 as an ordinary code. -500 to -504 never get here, as the table answers them.
    printExitLines(ctx, code);
    return;
  }
  // For example -414, which lies between two table codes but has no entry.
  ulm_printf(ctx, "EXIT: Termination code %d.\n", code);
  ulm_printf(ctx, "      Ulmora could not solve the problem.\n");
}

// Reads the record, the options and the timers of the solve as they stand, so it must run after
// the results and the incumbent are settled and before the record is destroyed. solveLocked keeps
// that order and skips the call for the Bb method.
void printFinalStats(UM_context* ctx, int code, const double* x, const double* /*lambda*/, const double* c,
                     double obj) {
  const auto* rec = static_cast<const MinlpType*>(ctx->minlpRecord);
  const bool misqp = ctx->mip_method == opt::mip_method::Misqp;
  ulm_printf(ctx, "\n");
  minlpPrintExitMessage(ctx, code, misqp);
  if (ctx->out_hints == opt::out_hints::Yes) printHints(ctx);
  ulm_printf(ctx, "\n");
  ulm_printf(ctx, "Final Statistics for MIP\n");
  ulm_printf(ctx, "------------------------\n");
  ulm_printf(ctx, "Final objective value               = %22.14e\n", obj);
  // DBL_MAX stands for "no gap". Both values keep it for the mixed-integer SQP and for a search
  // without incumbent, and go into the CSV row that way.
  double absGap = DBL_MAX;
  double relGap = DBL_MAX;
  // The SQP method reports feasibility and iterations in place of an optimality gap and node
  // counts.
  if (misqp) {
    ulm_printf(ctx, "Final feasibility error (abs / rel) =   %8.2e / %8.2e\n", ctx->absFeasError,
               ULM_get_rel_feas_error(ctx));
    ulm_printf(ctx, "# of iterations                     = %10d\n", ctx->stats.numIters);
    ulm_printf(ctx, "# of function evaluations           = %10d\n", ctx->stats.numFCevals);
  } else {
    ulm_printf(ctx, "Final optimality gap (abs / rel)   =");
    if (rec != nullptr && MINLPBhaveIncumbent(rec)) {
      absGap = MINLPgetOptimalityGap(rec);
      // The divisor is at least 1, so an objective near zero does not blow up the ratio. A gap of
      // 0.5 at objective 50 gives 0.01, printed as 1.00%; at objective 0.2 it stays 0.5, printed
      // as 50.00%.
      relGap = absGap / std::fmax(1.0, std::fabs(obj));
      ulm_printf(ctx, "%10.2e / %10.2e", absGap, relGap);
      // Percentages above 10000 go to exponent form.
      if (std::fabs(100.0 * relGap) <= 1e4)
        ulm_printf(ctx, " (%5.2f%%)\n", 100.0 * relGap);
      else
        ulm_printf(ctx, " (%10.2e%%)\n", 100.0 * relGap);
    } else {
      ulm_printf(ctx, "   Infinity\n");
    }
    ulm_printf(ctx, "# of nodes processed                = %8d\n", MINLPgetNumberNodesProcessed(rec));
    ulm_printf(ctx, "# of subproblems processed          = %8d\n", MINLPgetNumberUlmoras(rec));
    if (MINLPisProblemMILP(rec))
      ulm_printf(ctx, "# of LP iterations                  = %8d\n", MINLPgetNumberLPiters(rec));
    printCutCounts(ctx);
  }
  const float wall = ctx->timers != nullptr ? getElapsedTime(ctx->timers, ULM_WT_MIP) : 0.0f;
  const float cpu = ctx->timers != nullptr ? getElapsedTimeCPU(ctx->timers, ULM_CT_MIP) : 0.0f;
  // An accumulated total, unlike the two elapsed times above. Without timers all three print as
  // zero.
  const float evals = ctx->timers != nullptr ? ctx->timers->wallTotal[ULM_WT_EVAL_ALL] : 0.0f;
  ulm_printf(ctx, "Total program time (secs)           =  %12.5f (%10.3f CPU time)\n", static_cast<double>(wall),
             static_cast<double>(cpu));
  ulm_printf(ctx, "Time spent in evaluations (secs)    =  %12.5f\n", static_cast<double>(evals));
  if (ctx->outlev == opt::outlev::IterX || ctx->outlev == opt::outlev::All) {
    ulm_printf(ctx, "\n");
    printVectors(ctx, x, c);
  }
  ulm_printf(ctx, "\n");
  ulm_printf(ctx, "===========================================================================\n");
  ulm_printf(ctx, "\n");
  // Needs an open debug file as well as the option; this test also covers the timers that
  // printTimingBlock reads unchecked.
  if (ctx->mip_debug == opt::mip_debug::All && rec != nullptr && rec->debugFile != nullptr && ctx->timers != nullptr)
    printTimingBlock(ctx, rec->debugFile, wall, cpu);
  if (ctx->out_csvinfo != opt::out_csvinfo::No) {
#pragma omp critical(csvprint)
    {
      // Opening, writing and closing share one named critical section, so solves on several OpenMP
      // threads cannot mix their rows. The block must be left at its end: OpenMP does not allow a
      // return or jump out of it.
      openCSVfile(ctx);
      printCSVheader(ctx);
      printCSVsolveInfo(ctx, ctx, code, obj, DBL_MAX, DBL_MAX, absGap, relGap);
      closeCSVfile(ctx);
    }
  }
}
