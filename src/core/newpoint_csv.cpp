/*
 * Writes two text reports from a context: a dump of the current point or incumbent, opened and
 * closed within each call, and a ';'-separated summary whose stream stays in the context between
 * calls. For the summary, the file is opened first, then the header and the solve rows are
 * written, and closing ends it; the printing functions do nothing without a stream. The fixed
 * header names and the row's writes must follow the same order, while the option columns of both
 * come from the same scan of ids.
 */
#include "core/newpoint_csv.h"

#include <cstdio>
#include <cstring>

#include "core/print.h"
#include "core/timers.h"

namespace {

constexpr const char* kNewPointName = "ulmora_newpoint.log";
constexpr const char* kCsvDefaultName = "ulmora_solve.csv";
// Both ends are included. The scan tries every id between them, and ids that are no option simply
// get no column.
constexpr int32_t kFirstOptionId = 1001;
constexpr int32_t kLastOptionId = 3005;

// Each name pairs by position with a field written in printCSVsolveInfo. Adding, removing or
// moving one here needs the same change there, or later values land under the wrong names.
constexpr const char* kCsvFixedHeader =
    "ulm_version;os;minimize;pb_type;pb_obj;pb_n;pb_m;pb_nbb;pb_nba;pb_nbba;pb_nfixed;pb_nfree;pb_bin;pb_int;"
    "pb_mleq;pb_mqeq;pb_mnleq;pb_mlineq;pb_qineq;pb_mnlineq;pb_mrange;pb_mcomps;pb_nnzJ;pb_nnzH;pb_nres;"
    "pb_nnzResJ;pb_size;pb_densJ;pb_densH;slv_rc;slv_obj;slv_feas;slv_absfeas;slv_relfeas;slv_absopt;"
    "slv_relopt;slv_niter;slv_ncg;slv_feval;slv_gradeval;slv_hesseval;slv_hessveceval;slv_nodes;"
    "slv_realtime;slv_cputime;slv_evaltime;";

// Option ids that get a column: name, id by name and type all found, and the
// type integer or double. Returns the type, or -1 for no column.
int32_t optionColumnType(UM_context* ctx, int32_t id, char* name, uint64_t nameLen) {
  if (ULM_get_param_name(ctx, id, name, nameLen) != 0) return -1;
  int32_t byName = 0;
  // No deprecation warnings: the summary is written at every solve and must
  // not fill the log with them.
  if (ctx->layerCalls.lookupOptionId(ctx, name, &byName, false) != 0) return -1;
  int32_t type = -1;
  if (ULM_get_param_type(ctx, id, &type) != 0) return -1;
  return type == ULM_OPT_INT || type == ULM_OPT_DBL ? type : -1;
}

// The value shown for an integer option: the effective value chosen for
// the solve where there is one.
int32_t intOptionValue(UM_context* ctx, int32_t id) {
  // These ids bypass the plain option lookup: 1014, for example, prints eff.maxit, the limit in
  // effect, which can differ from the option as set.
  switch (id) {
    case 1003:
      return ctx->eff.algorithm;
    case 1004:
      return ctx->eff.bar_murule;
    case 1009:
      return ctx->eff.bar_initpt;
    case 1014:
      return ctx->eff.maxit;
    case 1049:
      return ctx->eff.bar_penaltyrule;
    case 1050:
      return ctx->eff.bar_penaltycons;
    case 1057:
      return ctx->eff.linsolver;
    case 1061:
      return ctx->eff.bar_switchrule;
    case 1092:
      return ctx->eff.act_qpalg;
    case 1094: return ctx->xtol_iters;
    case 1095:
      return ctx->eff.linesearch;
    default: break;
  }
  int32_t value = 0;
  ULM_get_int_param(ctx, id, &value);
  return value;
}

// The first match wins, so a linear problem with integer variables is reported as "lp;" and not
// "minlp;". Each string brings its own separator.
const char* problemType(const UM_context* ctx) {
  if (ctx->isLeastSquares == 1) return "lsq;";
  if (ctx->pclass.isLP) return "lp;";
  if (ctx->pclass.isQP) return "qp;";
  if (ctx->pclass.isQCQP) return "qcqp;";
  if (ctx->app_numBinVars + ctx->app_numIntVars > 0) return "minlp;";
  return "nlp;";
}

// The version part of the release string ("14.0.0").
void releaseVersion(char* out, size_t len) {
  char release[32];
  ULM_get_release(14, release);
  // Keeps what follows the last space, or the whole string when it has none.
  const char* space = std::strrchr(release, ' ');
  std::snprintf(out, len, "%s", space != nullptr ? space + 1 : release);
}

}  // namespace

void writeNewPoint(UM_context* ctx, int fromMipIncumbent) {
  // Under Saveall the last argument asks for appending, so points accumulate; otherwise each call
  // replaces the previous point.
  FILE* f = openOutputFile(ctx, kNewPointName, 0, ctx->newpoint == opt::newpoint::Saveall ? 1 : 0);
  if (f == nullptr) {
    // Warns only at iteration 0, so a file that cannot be opened does not repeat the message at
    // every later iterate.
    if (ctx->stats.numIters == 0) ulm_printf(ctx, "WARNING: Could not open '%s' for writing\n", kNewPointName);
    return;
  }
  const int32_t n = ctx->n;
  const int32_t m = ctx->m;
  if (ctx->newpoint == opt::newpoint::Saveall && ctx->stats.numIters == 0) {
    char release[16];
    ULM_get_release(14, release);
    std::fprintf(f, "%s, n=%d, m=%d\n", release, n, m);
  }
  // One flag selects both the objective and the point, so the two written values belong together.
  const bool incumbent = fromMipIncumbent != 0;
  std::fprintf(f, "Iter=%d, obj=%19.11e\n", ctx->stats.numIters, incumbent ? ctx->mipResult.incumbentObj : ctx->obj);
  const double* x = incumbent ? ctx->mipIncumbentX : ctx->x;
  if (x != nullptr) {
    for (int32_t j = 0; j < n; ++j) {
      if (ctx->xNames != nullptr && ctx->xNames[j] != nullptr)
        std::fprintf(f, "%15s=%19.11e\n", ctx->xNames[j], x[j]);
      else
        std::fprintf(f, "X[%d]=%19.11e\n", j, x[j]);
    }
  }
  // The multipliers belong to the current iterate, not to the incumbent, and are left out for the
  // latter.
  if (!incumbent && ctx->lambda != nullptr) {
    // Summed in 64 bits because m + n may exceed the int32 range. With m = 2 and n = 3 the lines
    // run from L[0] to L[4].
    const int64_t total = static_cast<int64_t>(m) + n;
    for (int64_t i = 0; i < total; ++i) std::fprintf(f, "L[%lld]=%19.11e\n", static_cast<long long>(i), ctx->lambda[i]);
  }
  std::fclose(f);
}

void openCSVfile(UM_context* ctx) {
  // A file that is already open is kept, so a repeated call neither leaks the stream nor disturbs
  // the rows written so far.
  if (ctx->out_csvinfo == opt::out_csvinfo::No || ctx->csvFile != nullptr) return;
  const char* name = ctx->out_csvname != nullptr ? ctx->out_csvname : kCsvDefaultName;
  ctx->csvFile = openOutputFile(ctx, name, 1, -1);
  if (ctx->csvFile == nullptr) ulm_printf(ctx, "*** Could not open '%s' for output.\n", name);
}

void printCSVheader(UM_context* ctx) {
  FILE* f = ctx->csvFile;
  if (f == nullptr) return;
  std::fputs(kCsvFixedHeader, f);
  char name[200];
  for (int32_t id = kFirstOptionId; id <= kLastOptionId; ++id)
    if (optionColumnType(ctx, id, name, sizeof name) >= 0) std::fprintf(f, "opt_%s;", name);
  std::fputs("\n", f);
  // Flushed so that the header reaches the file even if the solve later ends abnormally.
  std::fflush(f);
}

void printCSVsolveInfo(UM_context* owner, UM_context* ctx, int rc, double obj, double feasAbs, double feasRel,
                       double optAbs, double optRel) {
  // The owner supplies only the stream; the figures come from ctx or the arguments. A child solve
  // can thus add its row to its parent's file.
  FILE* f = owner->csvFile;
  if (f == nullptr) return;
  const int32_t n = ctx->n;
  const int32_t m = ctx->m;
  const bool integers = ctx->app_numBinVars + ctx->app_numIntVars > 0;

  char version[32];
  releaseVersion(version, sizeof version);
  std::fprintf(f, "%s;", version);
  std::fputs("linux;", f);
  // The minimize column holds 1, or -1 when objGoal is 1.
  std::fputs(ctx->modelHdr.objGoal == 1 ? "-1;" : "1;", f);
  std::fputs(problemType(ctx), f);
  std::fprintf(f, "%d;", ctx->modelHdr.objType);
  std::fprintf(f, "%d;%d;", n, m);
  std::fprintf(f, "%d;%d;%d;%d;%d;%d;%d;", ctx->numVarsLowerOnly, ctx->numVarsUpperOnly, ctx->numVarsBoxed,
               ctx->app_numVarsFixed, ctx->app_numVarsFree, ctx->app_numBinVars, ctx->app_numIntVars);
  std::fprintf(f, "%d;%d;%d;%d;%d;%d;%d;%d;", ctx->app_numLinEq, ctx->numQuadEq, ctx->numGenEq, ctx->app_numLinIneq,
               ctx->numQuadIneq, ctx->numGenIneq, ctx->numTwoSided, ctx->modelHdr.numCompCons);
  std::fprintf(f, "%lld;%lld;", static_cast<long long>(ctx->app_nnzJ), static_cast<long long>(ctx->app_nnzH));
  // The zeros hold the two residual columns in place for other problems; without them every later
  // field would shift.
  if (ctx->isLeastSquares == 1)
    std::fprintf(f, "%d;%lld;", ctx->nR, static_cast<long long>(ctx->rsd_nnzJ));
  else
    std::fputs("0;0;", f);
  std::fprintf(f, "%d;", n + m);
  // Densities from single-precision sizes; an empty matrix has density 0.
  const double fn = static_cast<float>(n);
  const double fm = static_cast<float>(m);
  const double fJ = static_cast<float>(ctx->app_nnzJ);
  const double fH = static_cast<float>(ctx->app_nnzH);
  const double jacCells = fm * fn;
  // Counts one triangle with its diagonal: n = 4 gives 0.5 * 4 * 5 = 10 cells, so 5 Hessian
  // nonzeros print as 0.50000. The Jacobian is measured against the full m by n.
  const double hessCells = 0.5 * fn * (fn + 1.0);
  std::fprintf(f, "%12.5f;", jacCells > 0.0 ? fJ / jacCells : 0.0);
  std::fprintf(f, "%12.5f;", hessCells > 0.0 ? fH / hessCells : 0.0);
  std::fprintf(f, "%d;", rc);
  std::fprintf(f, "%22.14e;", obj);
  // With integer variables, feasible means that an incumbent exists; the current point may be just
  // a node's relaxation.
  const int feasible = integers ? (ctx->mipResult.incumbentExists != 0 ? 1 : 0) : ctx->curPointFeasible;
  std::fprintf(f, "%d;", feasible);
  std::fprintf(f, "%8.2e;%8.2e;", feasAbs, feasRel);
  std::fprintf(f, "%8.2e;%8.2e;", optAbs, optRel);
  std::fprintf(f, "%d;%d;%d;%d;%d;%d;", ctx->stats.numIters, ctx->stats.numCGiters, ctx->stats.numFCevals,
               ctx->stats.numGAevals, ctx->stats.numHevals, ctx->stats.numHVevals);
  std::fprintf(f, "%d;", integers ? ctx->stats.mipNumNodes : 0);
  // Without timers, three zeros keep the column count.
  if (ctx->timers != nullptr)
    std::fprintf(f, "%12.5f;%10.3f;%12.5f;", static_cast<double>(getElapsedTime(ctx->timers, ULM_WT_SOLVE)),
                 static_cast<double>(getElapsedTimeCPU(ctx->timers, ULM_CT_SOLVE)),
                 static_cast<double>(ctx->timers->wallTotal[ULM_WT_EVAL_ALL]));
  else
    std::fprintf(f, "%12.5f;%10.3f;%12.5f;", 0.0, 0.0, 0.0);

  char name[200];
  // Same ids and same test as in the header, so each option column gets exactly one field.
  for (int32_t id = kFirstOptionId; id <= kLastOptionId; ++id) {
    const int32_t type = optionColumnType(ctx, id, name, sizeof name);
    if (type == ULM_OPT_INT) {
      std::fprintf(f, "%d;", intOptionValue(ctx, id));
    } else if (type == ULM_OPT_DBL) {
      double value = 0.0;
      ULM_get_double_param(ctx, id, &value);
      std::fprintf(f, "%e;", value);
    }
  }
  std::fputs("\n", f);
  std::fflush(f);
}

void closeCSVfile(UM_context* ctx) {
  if (ctx->csvFile != nullptr) {
    std::fclose(ctx->csvFile);
    // The null pointer turns later prints into no-ops and lets openCSVfile open a file again.
    ctx->csvFile = nullptr;
  }
}
