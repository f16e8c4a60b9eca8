// The presolve analysis: starting operations, passes of reductions, final
// operations, then the presolved problem and its classification.
#include <algorithm>
#include <cfloat>

#include "model/conic_structure.h"
#include "model/model_store.h"
#include "core/alloc.h"
#include "core/print.h"
#include "core/timers.h"
#include "presolve/presolve.h"
#include "presolve/presolve_bigm.h"
#include "presolve/presolve_doubleton.h"
#include "presolve/presolve_duplicate_rows.h"
#include "presolve/presolve_fixed_var.h"
#include "presolve/presolve_forcing.h"
#include "presolve/presolve_implied_comp.h"
#include "presolve/presolve_lin_dependency.h"
#include "presolve/presolve_redundant.h"
#include "presolve/presolve_shared.h"
#include "presolve/presolve_simple_subst.h"
#include "presolve/presolve_sing_con.h"
#include "presolve/presolve_sing_var.h"
#include "presolve/presolve_streng_var_bnd.h"
#include "presolve/presolve_streng_var_coef.h"
#include "presolve/presolve_subst.h"

namespace {

// Work arrays of one analysis, released on every way out.
struct AnalysisWork {
  int32_t* coneMarks = nullptr;    // n: 1 for a variable of an L2-norm term
  int32_t* cTermCounts = nullptr;  // m: live terms per constraint
  int32_t* varWork = nullptr;      // n: work of the singleton-variable reduction
  double* actLo = nullptr;         // m: implied lower activities of the forcing reduction
  double* actUp = nullptr;         // m: implied upper activities
  // Early returns leave some or all of these pointers null, so the frees must accept null. The
  // struct owns its arrays and is handed around by pointer; a copy would free them twice.
  ~AnalysisWork() {
    ulm_free_double(&actUp);
    ulm_free_double(&actLo);
    ulm_free_int(&varWork);
    ulm_free_int(&cTermCounts);
    ulm_free_int(&coneMarks);
  }
};

// Writes only ones, so the caller has to zero the n marks first. Without a model no variable is
// marked.
void markConeVariables(UM_context* ctx, int32_t* marks) {
  const UMMOD* mod = ctx->model;
  if (mod == nullptr) return;
  for (int32_t k = 0; k < mod->numCones; ++k) {
    const UMCONIC* cone = mod->cones[k];
    for (int64_t e = 0; e < cone->nnz; ++e) marks[cone->indexVars[e]] = 1;
  }
}

// Runs once, after the starting operations have shown that passes are worthwhile. The activities
// start at infinities, which are neutral in presolveMergeImpliedActivities; cTermCounts is filled
// separately by the caller.
void allocatePassWork(UM_context* ctx, AnalysisWork* w) {
  const int32_t n = ctx->n;
  const int32_t m = ctx->m;
  ulm_malloc_int(ctx, &w->cTermCounts, static_cast<uint64_t>(m));
  ulm_malloc_int(ctx, &w->varWork, static_cast<uint64_t>(n));
  ulm_malloc_double(ctx, &w->actLo, static_cast<uint64_t>(m));
  ulm_malloc_double(ctx, &w->actUp, static_cast<uint64_t>(m));
  std::fill(w->actLo, w->actLo + m, -DBL_MAX);
  std::fill(w->actUp, w->actUp + m, DBL_MAX);
}

// The difference between two of these totals tells runReductions whether a pass achieved anything.
// Doubletons are left out because each elimination also raises nSingVars and would count twice.
int32_t passTotal(const UMPresolve* rec) {
  return rec->nFixedVars + rec->nSingCons + rec->nForcingCons + rec->nSingVars + rec->nVarBndStrengthenings +
         rec->nSimpleSubsts + rec->nSubsts;
}

// Must come after the last reduction, since a reduction needs its store to write to;
// presolveDoubletonCons, for one, does nothing when it is null. Where a capacity is kept beside a
// store it drops to zero too, so that it never describes a freed array.
void releaseUnusedStores(UMPresolve* rec) {
  if (rec->nFixedVars == 0) PSVFixedDestruct(&rec->fixedVars);
  if (rec->nSingCons == 0) PSVSingConDestruct(&rec->singCons);
  if (rec->nForcingCons == 0) PSVForcingDestruct(&rec->forcingCons);
  if (rec->nDoubletons == 0) PSVDoubletonDestruct(&rec->doubletons);
  if (rec->nSingVars == 0) PSVSingVarDestruct(rec, &rec->singVars);
  if (rec->nVarBndStrengthenings == 0) {
    PSVStrengthenVarBndDestruct(&rec->varBndStrengthenings);
    rec->varBndCapacity = 0;
  }
  if (rec->nCoefStrengthenings == 0) PSVStrengthenVarCoeffDestruct(rec, &rec->coefStrengthenings);
  if (rec->nImpliedComps == 0) PSVImpliedCompDestruct(&rec->impliedComps);
  // Room for one record per constraint each, most often unused: nothing
  // reads an empty store after the reductions.
  if (rec->nSimpleSubsts == 0) PSVSimpleSubstitutionDestruct(rec, &rec->simpleSubsts);
  if (rec->nSubsts == 0) PSVSubstitutionDestruct(rec, &rec->substs);
  if (rec->nRedundantCons == 0) {
    PSVRedundantConstraintDestruct(rec, &rec->redundantCons);
    rec->redundantCapacity = 0;
  }
}

// Any nonzero mark counts once, whatever its value: marks 0, 2, 1 give 2.
int32_t removedCount(const int32_t* removed, int32_t count) {
  int32_t total = 0;
  for (int32_t k = 0; k < count; ++k) total += removed[k] ? 1 : 0;
  return total;
}

void printSummary(UM_context* ctx, const UMPresolve* rec) {
  const int32_t vars = ctx->n - ctx->pre_n;
  // Count the constraints that were eliminated, not the rows that are
  // missing: a ranged constraint that lost one side is one row short
  // without being eliminated.
  const int32_t cons = removedCount(ctx->cRemoved, ctx->m);
  if (vars == 1) {
    ulm_printf(ctx, "Ulmora presolve eliminated 1 variable ");
  } else {
    ulm_printf(ctx, "Ulmora presolve eliminated %d variables ", vars);
  }
  if (cons == 1) {
    ulm_printf(ctx, "and 1 constraint.\n");
  } else {
    ulm_printf(ctx, "and %d constraints.\n", cons);
  }
  if (rec != nullptr && rec->nImpliedComps > 0) {
    if (rec->nImpliedComps == 1) {
      ulm_printf(ctx, "Ulmora presolve detected %d implied complementarity constraint.\n", rec->nImpliedComps);
    } else {
      ulm_printf(ctx, "Ulmora presolve detected %d implied complementarity constraints.\n", rec->nImpliedComps);
    }
  }
  ulm_printf(ctx, "\n");
}

// The presolved problem is built: sizes of the last arrays, the Hessian and
// residual patterns and the classification.
int finishAnalysis(UM_context* ctx, bool full) {
  // The Hessian and residual patterns come before presolveAnalyzeClean, which releases the row and
  // column storages; nothing after that call may use them.
  presolveHess(ctx);
  if (ctx->isLeastSquares) presolveLSQ(ctx);
  if (full && ctx->presolve_debug >= 2) {
    ulm_printf(ctx, "  app_n=%d, pre_n=%d\n", ctx->n, ctx->pre_n);
    ulm_printf(ctx, "  app_m=%d, pre_m=%d\n", ctx->m, ctx->pre_m);
    ulm_printf(ctx, "  app_nnzJ=%d, pre_nnzJ=%d\n", static_cast<int>(ctx->app_nnzJ), static_cast<int>(ctx->pre_nnzJ));
    ulm_printf(ctx, "  app_nnzH=%d, pre_nnzH=%d\n", static_cast<int>(ctx->app_nnzH), static_cast<int>(ctx->pre_nnzH));
  }
  presolveAnalyzeClean(presolveRecord(ctx));
  ulm_malloc_int(ctx, &ctx->pre_xBndTypes, static_cast<uint64_t>(std::max(ctx->pre_n, 1)));
  ulm_malloc_int(ctx, &ctx->pre_cBndTypes, static_cast<uint64_t>(std::max(ctx->pre_m, 1)));
  presolveSetProblemInfo(ctx);
  if (ctx->scale != opt::scale::No) {
    ulm_malloc_double(ctx, &ctx->pre_cScaleFactors, static_cast<uint64_t>(ctx->pre_m) + 1);
    std::fill(ctx->pre_cScaleFactors, ctx->pre_cScaleFactors + ctx->pre_m + 1, 1.0);
  }
  // The extra minimum of one keeps the size nonzero when all constraints were removed. The
  // multiplier array below holds the constraints first and then the variables.
  ulm_malloc_double(ctx, &ctx->pre_cSaved, static_cast<uint64_t>(std::max(ctx->pre_m, 1)));
  ulm_malloc_double(ctx, &ctx->pre_lambdaSaved, static_cast<uint64_t>(ctx->pre_m) + ctx->pre_n);
  // These flags close the analysis: with presolveDone at 1 and problemReloaded at 0, the next
  // presolveAnalyze returns without doing the work again.
  ctx->problemReloaded = 0;
  ctx->presolveDone = 1;
  ctx->run.presolveAnalysisDone = 1;
  ctx->problemAnalyzed = 1;
  return 1;
}

// Starting operations and passes; 0, or the code of a deduction.
int runReductions(UM_context* ctx, UMPresolve* rec, AnalysisWork* w) {
  const int level = ctx->eff.presolve_level;
  const bool mip = ctx->isMip != 0;
  const bool lpChild = ctx->isLpRelaxationChild != 0;
  if (ctx->presolve_debug >= 1) ulm_printf(ctx, "Presolve starting operations:\n");
  // Variables fixed from the outset go first, under pass number -1, so the counts and passes below
  // start from the smaller problem.
  int rc = presolveFixedVars(ctx, rec, -1, w->coneMarks);
  if (rc != 0) return rc;
  if (ctx->m == 0) {
    rc = checkUnbounded(ctx, rec);
    if (rc < 0) return rc;
  }
  const int singletonVars = presolveCountSingletonVars(ctx);
  // With neither a linear constraint nor a singleton variable the passes are skipped, along with
  // their work arrays.
  if (ctx->numLinearCons == 0 && singletonVars == 0) return 0;

  allocatePassWork(ctx, w);
  if (ctx->m > 0) presolveCountCTerms(ctx, rec, w->cTermCounts);
  namespace tv = opt::presolveop_tighten;
  // The structured big-M step runs once, ahead of the passes, and only under the tightening
  // settings None and Varbnd.
  const int tighten = ctx->eff.presolveop_tighten;
  if (ctx->presolveop_bigm == opt::presolveop_bigm::Yes && (tighten == tv::None || tighten == tv::Varbnd))
    presolveStructuredBigMCoefficients(ctx, rec);

  // Starting from zero credits the starting operations to pass 0. If they fixed 3 variables and
  // pass 0 made 2 reductions, its count is 5, so even an idle pass 0 can be followed by another.
  int32_t previousTotal = 0;
  for (rec->passIndex = 0; rec->passIndex < ctx->presolve_passes; ++rec->passIndex) {
    const int pass = rec->passIndex;
    if (ctx->presolve_debug >= 1) {
      ulm_printf(ctx, "Presolve pass %d/%d starting (n=%d, m=%d)\n", pass, ctx->presolve_passes, ctx->pre_n,
                 ctx->pre_m);
    }
    resetPresolvePassStats(rec);
    if (level > opt::presolve_level::Level1) {
      rc = presolveSingletonCons(ctx, rec, w->cTermCounts, w->coneMarks);
      if (rc < 0) return rc;
    }
    // Forcing, singleton-variable and substitution steps are withheld from integer problems and
    // from relaxation children, whereas singleton constraints depend on the level alone.
    if (level > opt::presolve_level::Level1 && !mip && !lpChild) {
      rc = presolveForcingCons(ctx, rec, w->coneMarks, w->cTermCounts, w->actLo, w->actUp);
      if (rc < 0) return rc;
      // What the activities imply about each constraint body is kept in the
      // tightest constraint bounds.
      presolveMergeImpliedActivities(ctx, w->actLo, w->actUp);
    }
    // Called even when the forcing step was skipped, so the singleton step that follows works with
    // bounds the singleton constraints may just have tightened.
    updateTightFromPresolveBounds(ctx);
    if (level > opt::presolve_level::Level1 && !mip && !lpChild) {
      // The pass number handed over counts from 1, as in presolveDoubletonCons, where
      // complementarity singletons are marked in the first pass only.
      rc = presolveSingletonVars(ctx, rec, pass + 1, w->coneMarks, w->varWork);
      if (rc < 0) return rc;
    } else if (pass == 0 && ctx->modelHdr.numCompCons > 0 && ctx->numLinearCons > 0 && !mip) {
      // When the full singleton step is off, complementarity models still get this detection,
      // once, in the first pass.
      rc = detectMpecSingletonVars(ctx, rec, 1, w->coneMarks, w->varWork);
      if (rc < 0) return rc;
    }
    if (ctx->eff.presolveop_tighten == opt::presolveop_tighten::Multipass) {
      updateTightFromPresolveBounds(ctx);
      // With drop set to Final both flags are false here, so the passes tighten without dropping,
      // and dropping waits for runFinalOperations.
      const int drop = ctx->presolveop_varbnd_drop_redundant;
      rc = presolveStrengthenVarBound(ctx, rec, drop == opt::presolveop_varbnd_drop_redundant::Always,
                                      drop == opt::presolveop_varbnd_drop_redundant::Tight);
      if (rc < 0) return rc;
    }
    if (level > opt::presolve_level::Level1) {
      // Looks again for variables whose bounds met during this pass, before the substitutions
      // choose theirs.
      rc = presolveFixedVars(ctx, rec, pass, w->coneMarks);
      if (rc != 0) return rc;
      const int subst = ctx->eff.presolveop_substitution;
      // Any setting above None enables the simple form; the n-ary one needs All or higher and
      // comes second, on what the simple form left.
      if (subst > opt::presolveop_substitution::None && !mip && !lpChild) {
        presolveSimpleSubstitution(ctx, rec);
        if (subst >= opt::presolveop_substitution::All) presolveSubstitution(ctx, rec);
      }
    }
    const int32_t total = passTotal(rec);
    const int32_t passOps = total - previousTotal;
    previousTotal = total;
    if (ctx->presolve_debug >= 1) {
      ulm_printf(ctx, "Presolve pass %d/%d: Total Ops = %d / Pass Ops = %d\n", pass, ctx->presolve_passes, total,
                 passOps);
    }
    printPresolveStats(ctx, 1);
    // A zero result means room was made for requests that had been refused, so another pass is
    // worth running even if this one reduced nothing. Otherwise the loop goes on only after a
    // productive pass, with presolve on and no integer variables.
    const bool repacked = checkMissingBuffers(ctx, rec) == 0;
    if (!repacked && !(passOps != 0 && ctx->presolve > opt::presolve::No && !mip)) break;
  }
  // Done once, after the loop, because further passes could still add substitutions.
  if (rec->nSingVars > 0 || rec->nSimpleSubsts > 0 || rec->nSubsts > 0) presolveFinalizeSingletonVars(ctx, rec);
  return 0;
}

// Final operations; 0, or the code of a deduction.
int runFinalOperations(UM_context* ctx, UMPresolve* rec, AnalysisWork* w) {
  if (ctx->presolve_debug >= 1) ulm_printf(ctx, "Presolve final operations:\n");
  updateTightFromPresolveBounds(ctx);
  namespace tv = opt::presolveop_tighten;
  namespace dr = opt::presolveop_varbnd_drop_redundant;
  const int tighten = ctx->eff.presolveop_tighten;
  const int drop = ctx->presolveop_varbnd_drop_redundant;
  // Duplicate rows are looked for first, then implied equalities, and the dependency test, which
  // has its own higher setting, comes last.
  if (ctx->eff.presolve_level > opt::presolve_level::Level1 &&
      ctx->presolveop_redundant > opt::presolveop_redundant::None) {
    detectDuplicateLinearCons(ctx, rec, 0);
    const int rc = detectImpliedLinearEqs(ctx, rec);
    if (rc < 0) return rc;
    if (ctx->presolveop_redundant >= opt::presolveop_redundant::Depcon) detectLinearDependenciesViaLDL(ctx, rec, nullptr, 0);
  }
  // Multipass has already tightened during the passes, so it returns here only for drop setting
  // Final, to do the dropping it had put off.
  if (ctx->isMip == 0 &&
      (tighten == tv::Varbnd || tighten == tv::All || (tighten == tv::Multipass && drop == dr::Final))) {
    const int rc = presolveStrengthenVarBound(ctx, rec, drop == dr::Final || drop == dr::Always, drop == dr::Tight);
    if (rc < 0) return rc;
  }
  if (ctx->eff.presolve_level > opt::presolve_level::Level1) {
    if (ctx->isMip == 0 && ctx->isLpRelaxationChild == 0 && ctx->model != nullptr)
      presolveImpliedComps(ctx, rec, ctx->model->quad, ctx->model->lin);
    // The tightening above may have made bounds meet, so fixed variables are collected one last
    // time before the stores are trimmed.
    const int rc = presolveFixedVars(ctx, rec, 1, w->coneMarks);
    if (rc != 0) return rc;
  }
  if (ctx->presolve_debug >= 1) ulm_printf(ctx, "Presolve Summary:\n");
  printPresolveStats(ctx, 0);
  releaseUnusedStores(rec);
  rec->nTotalOps = rec->nFixedVars + rec->nSingCons + rec->nForcingCons + rec->nDoubletons + rec->nSingVars +
                   rec->nVarBndStrengthenings + rec->nCoefStrengthenings + rec->nImpliedComps + rec->nSimpleSubsts +
                   rec->nSubsts;
  return 0;
}

}  // namespace

// Takes the tightest of three sources per side, so the tight bounds can only shrink. Tight [0,
// 10], presolve [2, 9] and activities [1, 7] give [2, 7]. Crossed results are not tested here.
void presolveMergeImpliedActivities(UM_context* ctx, const double* actLo, const double* actUp) {
  for (int32_t i = 0; i < ctx->m; ++i) {
    ctx->cLoBndsTight[i] = std::max({ctx->cLoBndsTight[i], ctx->cLoBndsPresolve[i], actLo[i]});
    ctx->cUpBndsTight[i] = std::min({ctx->cUpBndsTight[i], ctx->cUpBndsPresolve[i], actUp[i]});
  }
}

// Frees what only the reductions need and leaves the operation records for postsolve. It serves
// success and failure alike, accepts a null record, and meets the same record again when a node
// re-solve keeps it.
void presolveAnalyzeClean(UMPresolve* rec) {
  if (rec == nullptr) return;
  SparseStorageDestruct(&rec->colStorage);
  SparseStorageDestruct(&rec->rowStorage);
  ulm_free_int(&rec->missingColBuffer);
  ulm_free_int(&rec->missingRowBuffer);
  ulm_free_int(&rec->conModified);
  ulm_free_any(&rec->rowLiveEntry);
  ulm_free_any(&rec->activities);
}

// Only these four counters restart with each pass. The operation totals must keep growing, since
// runReductions subtracts successive totals.
void resetPresolvePassStats(UMPresolve* rec) {
  rec->nSubstNoImpliedFree = 0;
  rec->nSubstTooLargeFillin = 0;
  rec->nVarBndRedundant = 0;
  rec->nVarBndTightened = 0;
}

void initializePresolveArrays(UM_context* ctx) {
  const int32_t n = ctx->n;
  const int32_t m = ctx->m;
  if (ctx->warmStart == 2 && ctx->presolveDone == 1 && ctx->xLoBndsPresolve != nullptr) {
    // Only the constraints added since the previous solve are new.
    const int32_t first = std::max(0, std::min(ctx->prevSolveNumCons, m));
    // The resized arrays must keep their old entries, because only rows from first onward are
    // filled. With 5 constraints before and 7 now, rows 5 and 6 are copied; if the count fell,
    // first equals m and nothing is.
    for (double** field : {&ctx->cLoBndsPresolve, &ctx->cUpBndsPresolve}) {
      ulm_malloc_double(ctx, field, static_cast<uint64_t>(std::max(m, 1)));
    }
    for (int32_t i = first; i < m; ++i) {
      ctx->cLoBndsPresolve[i] = ctx->cLoBnds[i];
      ctx->cUpBndsPresolve[i] = ctx->cUpBnds[i];
    }
    return;
  }
  auto copy = [&](double** field, const double* from, int32_t count) {
    ulm_malloc_double(ctx, field, static_cast<uint64_t>(std::max(count, 1)));
    std::copy(from, from + count, *field);
  };
  copy(&ctx->xLoBndsPresolve, ctx->xLoBnds, n);
  copy(&ctx->xUpBndsPresolve, ctx->xUpBnds, n);
  copy(&ctx->cLoBndsPresolve, ctx->cLoBnds, m);
  copy(&ctx->cUpBndsPresolve, ctx->cUpBnds, m);
  copy(&ctx->cLoBndsTight, ctx->cLoBnds, m);
  copy(&ctx->cUpBndsTight, ctx->cUpBnds, m);
  for (int32_t** field : {&ctx->xLoBndStatus, &ctx->xUpBndStatus}) {
    ulm_malloc_int(ctx, field, static_cast<uint64_t>(std::max(n, 1)));
    std::fill(*field, *field + n, 0);
  }
}

// With perPass set, lines whose count is zero are left out. The main counts and times are running
// totals even then, while the figures cleared by resetPresolvePassStats date from the start of the
// latest pass.
void printPresolveStats(UM_context* ctx, int perPass) {
  const UMPresolve* rec = presolveRecord(ctx);
  if (ctx->presolve_debug < 1 || rec == nullptr) return;
  // Accumulated seconds of each reduction's timer.
  const UMTimerSet* t = ctx->timers;
  auto seconds = [&](int timer) { return static_cast<double>(t->wallTotal[timer]); };
  const bool all = perPass == 0;
  if (all || rec->nFixedVars > 0) {
    ulm_printf(ctx, "  Fixed variables:         %d (%.2fs)\n", rec->nFixedVars, seconds(ULM_WT_PSV_FIXED_VARS));
  }
  if (all || rec->nSingCons > 0) {
    ulm_printf(ctx, "  Singleton constraints:   %d (%.2fs)\n", rec->nSingCons, seconds(ULM_WT_PSV_SINGLETON_CONS));
  }
  if (all || rec->nForcingCons > 0) {
    ulm_printf(ctx, "  Forcing:                 %d (%.2fs)\n", rec->nForcingCons, seconds(ULM_WT_PSV_FORCING_CONS));
  }
  if (all || rec->nSingVars + rec->nDoubletons > 0) {
    ulm_printf(ctx, "  Singleton variables:     %d (%.2fs) (doubleton: %d)\n", rec->nSingVars,
               seconds(ULM_WT_PSV_SINGLETON_VARS), rec->nDoubletons);
  }
  if (all || rec->nVarBndStrengthenings > 0) {
    ulm_printf(ctx, "  Var bound strengthening: %d (%.2fs) (Redundant: %d / Tightened: %d)\n",
               rec->nVarBndStrengthenings, seconds(ULM_WT_PSV_VAR_BOUNDS), rec->nVarBndRedundant,
               rec->nVarBndTightened);
  }
  if (all || rec->nCoefStrengthenings > 0) {
    ulm_printf(ctx, "  Var coeff strengthening: %d (%.2fs)\n", rec->nCoefStrengthenings, seconds(ULM_WT_PSV_COEFS));
  }
  if (all || rec->nImpliedComps > 0) {
    ulm_printf(ctx, "  Implied comp:            %d (%.2fs)\n", rec->nImpliedComps, seconds(ULM_WT_PSV_IMPLIED_COMPL));
  }
  if (all || rec->nSimpleSubsts > 0) {
    ulm_printf(ctx, "  Simple substitution:     %d (%.2fs)\n", rec->nSimpleSubsts, seconds(ULM_WT_PSV_SIMPLE_SUBST));
  }
  if (all || rec->nSubsts > 0) {
    ulm_printf(ctx, "  N-ary substitution:      %d (%.2fs) (No implied-free: %d / Too large fillin: %d)\n",
               rec->nSubsts, seconds(ULM_WT_PSV_SUBST), rec->nSubstNoImpliedFree, rec->nSubstTooLargeFillin);
  }
  if (all || rec->nDuplicateCons > 0) {
    ulm_printf(ctx, "  Duplicate constraints:   %d (%.2fs)\n", rec->nDuplicateCons, seconds(ULM_WT_PSV_DUP_CONS));
  }
  if (all || rec->nImpliedEqs > 0) {
    ulm_printf(ctx, "  Implied equalities:      %d (%.2fs)\n", rec->nImpliedEqs, seconds(ULM_WT_PSV_IMPLIED_EQS));
  }
}

// Returns 1 once a presolved problem is ready, or the code of a deduction that ended the analysis.
// Two shortcuts reuse earlier work; otherwise the bounds are copied, the reductions run on the
// copies, and the result becomes the presolved problem.
int presolveAnalyze(UM_context* ctx) {
  if (ctx->debug == opt::debug::Execution && ctx->presolve_debug >= 2)
    ulm_printf(ctx, "--- Debug: entered presolveAnalyze\n");
  const int nNewCons = std::max(0, ctx->m - ctx->prevSolveNumCons);

  // A warm start on an unchanged model keeps the presolved structure and refreshes only the
  // variable information and the classification.
  if (ctx->warmStart == 2 && !(ctx->modelChangedAfterSolve > 0) && ctx->presolveDone == 1) {
    presolveUpdateVarInfo(ctx);
    presolveSetProblemInfo(ctx);
    ctx->presolveDone = 1;
    return 1;
  }
  if (ctx->presolveDone == 1 && ctx->problemReloaded == 0) return 1;

  ulm_malloc_int(ctx, &ctx->xRemovedBefore, static_cast<uint64_t>(std::max(ctx->n, 1)));
  ulm_malloc_int(ctx, &ctx->cRemovedBefore, static_cast<uint64_t>(std::max(ctx->m, 1)));
  std::fill(ctx->xRemovedBefore, ctx->xRemovedBefore + ctx->n, 0);
  std::fill(ctx->cRemovedBefore, ctx->cRemovedBefore + ctx->m, 0);
  if (ctx->xLoBndsTight == nullptr) add_var_apptightbounds(ctx);
  // The presolve bound copies are refreshed before anything reads them, so
  // that no copy from an earlier, smaller problem is ever read.
  initializePresolveArrays(ctx);
  presolveInitialize(ctx, nNewCons);
  presolveFreeConstraints(ctx);

  // Complementarity models with linear constraints go through the passes even with presolve off,
  // because the slack marks are set there.
  const bool full = ctx->presolve != opt::presolve::No ||
                    (ctx->modelHdr.numCompCons > 0 && ctx->numLinearCons > 0 && ctx->isMip == 0);
  if (!full) {
    // No reduction ran on this route, so the structure is built from the user's own constraint
    // bounds.
    presolveSetStructure(ctx, ctx->xRemovedBefore, ctx->cRemovedBefore, ctx->cLoBnds, ctx->cUpBnds);
    return finishAnalysis(ctx, false);
  }

  AnalysisWork work;
  UMPresolve* rec = presolveRecord(ctx);
  if (ctx->warmStart == 2 && rec != nullptr) {
    // A node re-solve keeps the previous reductions.
    if (ctx->presolve_debug >= 1) ulm_printf(ctx, "Presolve final operations:\n");
  } else {
    ulm_malloc_int(ctx, &work.coneMarks, static_cast<uint64_t>(std::max(ctx->n, 1)));
    std::fill(work.coneMarks, work.coneMarks + ctx->n, 0);
    markConeVariables(ctx, work.coneMarks);
    PresolveDestructRecord(ctx, &rec);
    // The context lets go of the destroyed record before a new one is built. The new one is stored
    // before the reductions start, since printPresolveStats fetches it from the context.
    ctx->presolveRec = nullptr;
    rec = PresolveConstruct(ctx);
    ctx->presolveRec = rec;

    int rc = runReductions(ctx, rec, &work);
    if (rc == 0) rc = runFinalOperations(ctx, rec, &work);
    // A deduction leaves no presolved problem to build. The storages are released, the record
    // stays in the context, and the work arrays go with the scope.
    if (rc != 0) {
      presolveAnalyzeClean(rec);
      return rc;
    }
  }

  // The presolve bounds are used here because the reductions may have tightened them; a re-solve
  // that kept its record arrives with its earlier ones.
  presolveSetStructure(ctx, ctx->xRemovedBefore, ctx->cRemovedBefore, ctx->cLoBndsPresolve, ctx->cUpBndsPresolve);
  if (ctx->presolve != opt::presolve::No) printSummary(ctx, rec);
  return finishAnalysis(ctx, true);
}
