// Shared operations of the classic searches on the MINLP record: the
// incumbent, the sub-solve budget and bookkeeping, integrality, the node
// log's heading and root line, and the JSON progress records.
#include <cjson/cJSON.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "core/array_utils.h"
#include "core/older_results.h"
#include "core/print.h"
#include "core/timers.h"
#include "linalg/measures.h"
#include "minlp/minlp_node_solve.h"
#include "minlp/minlp_record.h"

namespace {

// The counts, the rounding and the assignment test below share this one test, so they agree on
// which variables are integer; a type other than 1 or 2 counts as continuous.
bool isIntegerType(int32_t t) { return t == 1 || t == 2; }

// A null pointer on either side or a count below one copies nothing and leaves the destination as
// it was, so optional arrays can be passed straight through.
void copyValues(double* to, const double* from, int64_t count) {
  if (to != nullptr && from != nullptr && count > 0) std::memcpy(to, from, static_cast<size_t>(count) * sizeof(double));
}

// Writes text into the debug log framed by two rules and the log heading.
void logFramed(MinlpType* rec, const char* text) {
  if (rec->mipDebug <= 0 || rec->debugFile == nullptr) return;
  FILE* f = rec->debugFile;
  const std::string rule(76, '-');
  std::fprintf(f, "%s\n", rule.c_str());
  std::fprintf(f, "   Node    Left    Iinf     Objective         Best relaxatn  Best incumbent\n");
  std::fprintf(f, "  ------  ------  ------  --------------     --------------  --------------\n");
  std::fprintf(f, "%s", text);
  std::fprintf(f, "%s\n", rule.c_str());
  // Flushed so that the block is out of the stdio buffer even if the run ends abnormally later.
  std::fflush(f);
}

}  // namespace

// Hangs an object with a value and a time under the JSON root, which then owns it, so nothing is
// freed here. A non-null valueText wins over value. Without a root, or when the object cannot be
// created, the record is dropped silently.
void minlpAddJsonRecord(UM_context* ctx, const char* name, double value, const char* valueText) {
  auto* root = static_cast<cJSON*>(ctx->jsonRoot);
  if (root == nullptr) return;
  cJSON* item = cJSON_AddObjectToObject(root, name);
  if (item == nullptr) return;
  if (valueText != nullptr)
    cJSON_AddStringToObject(item, "Value", valueText);
  else
    cJSON_AddNumberToObject(item, "Value", value);
  const float t = ctx->timers != nullptr ? getElapsedTime(ctx->timers, ULM_WT_SOLVE) : 0.0f;
  cJSON_AddNumberToObject(item, "Time", static_cast<double>(t));
}

int MINLPBhaveIncumbent(const MinlpType* rec) { return rec->haveIncumbent; }

// Returns 0 without touching the outputs when there is no incumbent. The obj pointer must be
// valid, while x, lambda and c may each be null. The lambda array needs room for n + m values, the
// other two for n and m.
int MINLPBgetIncumbent(const MinlpType* rec, double* obj, double* x, double* lambda, double* c) {
  if (!rec->haveIncumbent) return 0;
  const UM_context* ctx = rec->context;
  *obj = rec->incumbentObj;
  copyValues(x, rec->incumbentX, ctx->n);
  copyValues(lambda, rec->incumbentLambda, static_cast<int64_t>(ctx->n) + ctx->m);
  copyValues(c, rec->incumbentC, ctx->m);
  return 1;
}

// Without an incumbent the answer is the worst value of the goal, DBL_MAX when minimising and
// -DBL_MAX when maximising, so an ordinary objective compares as better.
double MINLPBgetIncumbentObj(const MinlpType* rec) {
  if (rec->haveIncumbent) return rec->incumbentObj;
  return rec->context->modelHdr.objGoal == 1 ? -DBL_MAX : DBL_MAX;
}

// A point beats the incumbent only by a margin. Minimising with incumbent 100, an improvement
// tolerance of 0.001 relative asks for 0.1, but an optimality gap of 0.01 caps it: f = 99.95 is
// accepted because it is below 99.99, where the uncapped margin would have refused it. Without an
// incumbent the answer is 1 for any f.
int MINLPBisBetterThanIncumbent(const MinlpType* rec, double f) {
  if (!rec->haveIncumbent) return 1;
  const UM_context* ctx = rec->context;
  const double incumbent = rec->incumbentObj;
  const double scale = std::fmax(1.0, std::fmax(std::fabs(f), std::fabs(incumbent)));
  // Never looser than the optimality gap the search must close: a node cut
  // off, or a point turned away, within a wider margin would hold the bound
  // outside the gap, and an exhausted search would end short of its proof.
  const double gap = std::fmax(ctx->mip_opt_gap_abs, ctx->mip_opt_gap_rel * std::fmax(1.0, std::fabs(incumbent)));
  // The smaller of improvement tolerance and gap, floored at zero: a negative option would
  // otherwise let a worse point replace the incumbent.
  const double tol =
      std::fmax(0.0, std::fmin(std::fmax(ctx->mipImproveTolAbs, ctx->mipImproveTolRel * scale), gap));
  // The comparison includes equality, so with a margin of zero a point of the same objective
  // counts as better.
  return (ctx->modelHdr.objGoal == 1 ? f >= incumbent + tol : f <= incumbent - tol) ? 1 : 0;
}

// Runs the improvement test itself, so a caller may offer any feasible point and a weaker one is
// ignored. Only the record and the context change: no tree node is visited here. A null x, lambda
// or c leaves the stored array as it was.
void MINLPBupdateIncumbentAndTree(MinlpType* rec, const double* x, const double* lambda, const double* c, double f,
                                  double absFeas, double relFeas, double absOpt, double relOpt) {
  if (!MINLPBisBetterThanIncumbent(rec, f)) return;
  UM_context* ctx = rec->context;
  rec->haveIncumbent = 1;
  rec->incumbentObj = f;
  copyValues(rec->incumbentX, x, ctx->n);
  copyValues(rec->incumbentLambda, lambda, static_cast<int64_t>(ctx->n) + ctx->m);
  copyValues(rec->incumbentC, c, ctx->m);
  // The context keeps one absolute feasibility error; the relative one is
  // its quotient by the scale, and the optimality errors live in the run.
  ctx->absFeasError = absFeas;
  // An absolute error of 1e-6 with a relative one of 1e-8 gives a scale of 100. If either is zero
  // the quotient tells nothing, and 1 is used.
  ctx->run.feasErrorScale = (absFeas > 0.0 && relFeas > 0.0) ? absFeas / relFeas : 1.0;
  ctx->run.absOptError = absOpt;
  // isInitPtFeasible reports DBL_MAX for an optimality error it does not know; dividing an
  // ordinary error by that would give a scale of practically zero.
  ctx->run.optErrorScale = (absOpt > 0.0 && relOpt > 0.0 && relOpt < DBL_MAX) ? absOpt / relOpt : 1.0;
  if (rec->mipDebug == 1 && rec->debugFile != nullptr)
    std::fprintf(rec->debugFile, "Making this integer feasible point the new incumbent.\n");
  if (ctx->out_jsoninfo != opt::out_jsoninfo::No) {
    // Counted before use, so the records are named Solution1, Solution2 and so on and do not
    // collide under the root.
    ++rec->numSolutionRecords;
    char name[100];
    std::snprintf(name, sizeof name, "Solution%d", rec->numSolutionRecords);
    minlpAddJsonRecord(ctx, name, rec->incumbentObj, nullptr);
  }
}

// Both getters lend the record's own array, not a copy: a write through the pointer changes the
// bounds the record holds.
double* MINLPBgetVarLoBnds(const MinlpType* rec) { return rec->varLoBnds; }
double* MINLPBgetVarUpBnds(const MinlpType* rec) { return rec->varUpBnds; }

// Call once before each sub-solve: 0 means go ahead and has already counted the solve, any other
// value is the code to stop with. The limit is tested before counting, so mip_maxsolves = 3 lets
// counts 0, 1 and 2 through and refuses the fourth request. A limit of zero or less means none.
int MINLPBcheckBeforeNewUlmora(MinlpType* rec, const char* label) {
  const UM_context* ctx = rec->context;
  if (ctx->mip_maxsolves > 0 && rec->numSubSolves >= ctx->mip_maxsolves) {
    if (rec->mipDebug == 1 && rec->debugFile != nullptr)
      std::fprintf(rec->debugFile, "Maximum number of NLP solves reached.\n");
    return rec->haveIncumbent ? UM_RC_MIP_SOLVE_LIMIT_FEAS : UM_RC_MIP_SOLVE_LIMIT_INFEAS;
  }
  ++rec->numSubSolves;
  if (rec->mipDebug == 1 && rec->debugFile != nullptr) {
    std::fprintf(rec->debugFile, "\n[%5d] Initializing new Ulmora to solve %s\n", rec->numSubSolves, label);
    std::fflush(rec->debugFile);
  }
  return 0;
}

// The counterpart of MINLPBcheckBeforeNewUlmora, for after the solve. Iterations and time are
// added to running totals, whereas lastNodeObj holds just the latest objective.
void MINLPBupdateUlmoraInfo(int code, MinlpType* rec, MinlpNodeType* node, int iterations, double obj, float cpu) {
  UM_context* ctx = rec->context;
  rec->numLPIters += iterations;
  if (ctx->timers != nullptr) ctx->timers->wallTotal[ULM_WT_EVAL_ALL] += cpu;
  ctx->mipResult.lastNodeObj = obj;
  if (rec->mipDebug != 0 && rec->debugFile != nullptr) {
    std::fprintf(rec->debugFile, "Ulmora finished with status %d\n", code);
    std::fprintf(rec->debugFile, "  Final objective = %24.16e\n", obj);
    NODEprintUlmoraResults(node, rec->debugFile);
    std::fprintf(rec->debugFile, "\n");
    std::fflush(rec->debugFile);
  }
}

void MINLPBupdateBoundJSON(MinlpType* rec) {
  UM_context* ctx = rec->context;
  // No bound is recorded unless convexity is 1, since a local solution of a nonconvex relaxation
  // proves no bound on the optimum.
  if (ctx->out_jsoninfo == opt::out_jsoninfo::No || ctx->pclass.convexity != 1) return;
  ++rec->numBoundRecords;
  char name[100];
  std::snprintf(name, sizeof name, "Bound%d", rec->numBoundRecords);
  minlpAddJsonRecord(ctx, name, MINLProotBound(rec), nullptr);
}

int MINLPBcountIntVars(const UM_context* ctx) {
  int count = 0;
  for (int32_t j = 0; j < ctx->n; ++j)
    if (isIntegerType(ctx->xTypes[j])) ++count;
  return count;
}

namespace {

// An integral value the fixed-integer subproblems can take: one beyond the
// 32-bit range would be fixed at a saturated value, a different point.
bool integralValue(const UM_context* ctx, double v, int* rounded) {
  // The magnitude test comes first so that only a value that fits an int reaches the rounding. A
  // value of 3e9 is whole but fails here, and so does a NaN, because its comparison is false.
  return std::fabs(v) < 2147483647.0 && isNumberIntegral(rounded, ctx->mip_integer_tol, v) != 0;
}

}  // namespace

// Zero means that x meets all integrality requirements; bounds and constraints are not looked at.
int MINLPBcountIntInfeasVars(const UM_context* ctx, const double* x) {
  int count = 0;
  for (int32_t j = 0; j < ctx->n; ++j) {
    int rounded = 0;
    if (isIntegerType(ctx->xTypes[j]) && !integralValue(ctx, x[j], &rounded)) ++count;
  }
  return count;
}

// Turns a point into its integer assignment. With types 0, 1, 1 and x = (0.5, 2.0, 1.5) the result
// is 0, 2 and MINLP_FRACTIONAL_VALUE. Continuous entries are always 0, so points that differ only
// there give equal assignments.
void MINLPBgetIntegerValues(const UM_context* ctx, const double* x, int32_t* out) {
  for (int32_t j = 0; j < ctx->n; ++j) {
    out[j] = 0;
    if (!isIntegerType(ctx->xTypes[j])) continue;
    int rounded = 0;
    out[j] = integralValue(ctx, x[j], &rounded) ? rounded : MINLP_FRACTIONAL_VALUE;
  }
}

// Expects values filled by MINLPBgetIntegerValues; one fractional marker on an integer variable is
// enough to refuse it.
bool MINLPBisIntegerAssignment(const UM_context* ctx, const int32_t* values) {
  for (int32_t j = 0; j < ctx->n; ++j)
    if (isIntegerType(ctx->xTypes[j]) && values[j] == MINLP_FRACTIONAL_VALUE) return false;
  return true;
}

// The text goes through a "%s" format, so a percent sign in it is printed and not interpreted.
void MINLPBprintfM(MinlpType* rec, const char* text) {
  ulm_printf(rec->context, "%s", text);
  logFramed(rec, text);
}

// Level 0 prints nothing, level 1 the wide columns without time, and any other level the narrow
// ones with time. The widths have to stay in step with the formats in printNodeFirstIter, or the
// rows no longer sit under their headings.
void printNodeIterHeading(UM_context* ctx, int level) {
  if (level == 0) return;
  ulm_printf(ctx, "\n");
  if (ctx->mip_method == opt::mip_method::Misqp) {
    if (level == 1) {
      ulm_printf(ctx, "                                              Best\n");
      ulm_printf(ctx, "   Iter    fCount    Objective  FeasError   Incumbent  ||Step||  ||StepI||\n");
      ulm_printf(ctx, "  ------  --------  ----------  ---------  ----------  --------  ---------\n");
    } else {
      ulm_printf(ctx, "                                              Best                          Cumulative\n");
      ulm_printf(ctx, "   Iter    fCount    Objective  FeasError   Incumbent  ||Step||  ||StepI||   Real Time\n");
      ulm_printf(ctx, "  ------  --------  ----------  ---------  ----------  --------  ---------  ----------\n");
    }
    return;
  }
  if (level == 1) {
    ulm_printf(ctx, "   Node    Left    Iinf     Objective         Best Relaxatn  Best Incumbent\n");
    ulm_printf(ctx, "  ------  ------  ------  --------------     --------------  --------------\n");
  } else {
    ulm_printf(ctx, "                                            Best        Best     Cumulative\n");
    ulm_printf(ctx, "   Node    Left    Iinf    Objective     Relaxation   Incumbent   Real Time\n");
    ulm_printf(ctx, "  ------  ------  ------  ----------     ----------  ----------  ----------\n");
  }
}

void printNodeFirstIter(MinlpType* rec, int level, int nFrac, double obj) {
  if (level == 0) return;
  UM_context* ctx = rec->context;
  const double bound = MINLProotBound(rec);
  char a[64], b[96], line[256];
  // The second number is the column of nodes left, fixed at zero for this first line.
  std::snprintf(a, sizeof a, "%6d  %6d", rec->numNodesProcessed, 0);
  const char* s = "  ";
  if (level == 1) {
    if (rec->haveIncumbent)
      std::snprintf(b, sizeof b, "%14.6e  %14.6e", bound, rec->incumbentObj);
    else
      std::snprintf(b, sizeof b, "%14.6e                ", bound);
  } else {
    // Without an incumbent, blanks of the same width take its place, so the time column stays
    // aligned.
    if (rec->haveIncumbent)
      std::snprintf(b, sizeof b, "%10.2e  %10.2e ", bound, rec->incumbentObj);
    else
      std::snprintf(b, sizeof b, "%10.2e             ", bound);
  }
  // The star marks a relaxation whose integer variables are all integral already.
  const char marker = nFrac == 0 ? '*' : ' ';
  if (level == 1) {
    std::snprintf(line, sizeof line, "%c %s  %6d  %14.6e %s  %s\n", marker, a, nFrac, obj, s, b);
  } else {
    const double t = ctx->timers != nullptr ? static_cast<double>(getElapsedTime(ctx->timers, ULM_WT_MIP)) : 0.0;
    std::snprintf(line, sizeof line, "%c %s  %6d  %10.2e %s  %s %10.3f\n", marker, a, nFrac, obj, s, b, t);
  }
  ulm_printf(ctx, "%s", line);
  logFramed(rec, line);
  // A gap below -mip_opt_gap_abs cannot occur with a non-negative option:
  // the gap is an absolute difference.
  const double gap = rec->haveIncumbent ? std::fabs(rec->incumbentObj - bound) : DBL_MAX;
  if (gap < -ctx->mip_opt_gap_abs) {
    ulm_printf(ctx, "  WARNING -- optimality gap is negative\n");
    logFramed(rec, "  WARNING -- optimality gap is negative\n");
  }
}

void printNodeFirstIterIntegral(MinlpType* rec, int level, double obj) { printNodeFirstIter(rec, level, 0, obj); }

// Decides whether the starting point can serve as first incumbent. The constraint values in c must
// already belong to x, as nothing is evaluated here. The four error outputs are written only when
// the answer is 1.
int isInitPtFeasible(MinlpType* rec, const double* x, double /*obj*/, const double* c, double* absFeas,
                     double* relFeas, double* absOpt, double* relOpt) {
  UM_context* ctx = rec->context;
  if (MINLPBcountIntInfeasVars(ctx, x) > 0) return 0;
  double varErr = 0.0, conErr = 0.0;
  const double e = getFeaserr(ctx, ctx->n, ctx->m, x, ctx->xLoBnds, ctx->xUpBnds, c, ctx->cLoBnds, ctx->cUpBnds,
                              &varErr, &conErr);
  // The limit is a fixed 1e-8, not the user's feasibility tolerance. The relative error of zero
  // and the DBL_MAX optimality errors set below make both scales 1 in
  // MINLPBupdateIncumbentAndTree.
  if (e > 1e-8) return 0;
  *absFeas = e;
  *relFeas = 0.0;
  *absOpt = DBL_MAX;
  *relOpt = DBL_MAX;
  return 1;
}
