// The nested solver instance of a node.
#include "minlp/minlp_node_instance.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/alloc.h"
#include "core/fatal.h"
#include "core/print.h"
#include "core/timers.h"
#include "eval/eval_layer.h"
#include "minlp/minlp_node.h"
#include "options/option_copy.h"
#include "ulmora.h"

namespace {

// Allocates count elements of T. The pointer goes through a local void* because a T** does not
// convert to void**. Its current value is passed in, so *p must be initialised before the call.
template <class T>
void allocBlock(UM_context* ctx, T** p, int64_t count) {
  void* v = *p;
  ulm_malloc_sized(ctx, &v, static_cast<uint64_t>(count), sizeof(T));
  *p = static_cast<T*>(v);
}

// The root relaxation: the root's subproblem on a model copy that fixes
// nothing and replaces no objective.
bool isRootRelaxation(const MinlpNodeType* node) {
  // A non-null parent or any one of the special forms rules a node out. nodeOptions relies on this
  // to hand restarts, act_lpdumpmps and the louder output to a single kind of subproblem.
  return node->parent == nullptr && node->isAppProblem == 1 && node->isFixedInt == 0 && node->isFeasPump == 0 &&
         node->isFeasProblem == 0;
}

// Seconds left of a limit of the mixed-integer solve that has used `used`;
// never above the parent's own limit. A limit already passed gives 0, the
// shortest limit the option accepts (a negative one would be read as unset).
double remaining(double parentLimit, double mipLimit, double used) {
  // With a parent limit of 100 and a mixed-integer limit of 60, 45 seconds used gives min(100, 15)
  // = 15, while 70 used gives -10, raised to 0.
  return std::max(0.0, std::min(parentLimit, mipLimit - used));
}

// Overwrites node->evalWrapper, so an earlier record must already be released; createNewUlmora
// calls NODEfreeUC first. The flags and sizes are a snapshot: a node handed over with its instance
// keeps this record, and later changes to the node's flags do not reach it.
void freshRecord(UM_context* parent, int n, int m, int64_t nnzJ, int64_t nnzH, int printRoot, MinlpNodeType* node) {
  EvalWrapperType* rec = nullptr;
  allocBlock(parent, &rec, 1);
  // Held by the node at once, so that a failure below leaves it to NODEfreeUC.
  node->evalWrapper = rec;
  // Single-slot holders. Only nodeRef is filled here; the two list slots are just allocated.
  allocBlock(parent, &rec->nodeRef, 1);
  allocBlock(parent, &rec->masterListRef, 1);
  allocBlock(parent, &rec->rootListRef, 1);
  rec->isAppProblem = node->isAppProblem;
  rec->isFeasProblem = node->isFeasProblem;
  rec->isFixedInt = node->isFixedInt;
  rec->isFeasPump = node->isFeasPump;
  rec->isMpec = node->isMpec;
  // The app sizes are those of the parent's model, the sub sizes those of the subproblem, and the
  // two may differ.
  rec->appN = parent->n;
  rec->appM = parent->m;
  rec->appNnzJ = parent->app_nnzJ;
  rec->appNnzH = parent->app_nnzH;
  rec->subN = n;
  rec->subM = m;
  rec->subNnzJ = nnzJ;
  rec->subNnzH = nnzH;
  rec->mipDebug = node->mipDebug;
  rec->mipOutsub = node->mipOutsub;
  rec->debugFile = node->debugFile;
  rec->mipOutlevel = parent->mip_outlevel;
  rec->printRoot = printRoot;
  *rec->nodeRef = node;
}

// Runs once per new instance, before nodeOptions, so that the node's own settings override
// whatever is copied here.
void freshOptions(UM_context* parent, UM_context* child, MinlpNodeType* node) {
  if (node->isAppProblem == 0) copyNondefaultOptions(parent, child);
  copyNondefaultParallelOptions(parent, child);
  // The fixed-integer NLP still gets the types; the feasibility, pump and complementarity forms do
  // not. The child gets its own array, independent of the parent's.
  if (node->isFeasPump == 0 && node->isMpec == 0 && node->isFeasProblem == 0 && parent->xTypes != nullptr) {
    allocBlock(parent, &child->xTypesOrig, parent->n);
    std::memcpy(child->xTypesOrig, parent->xTypes, static_cast<size_t>(parent->n) * sizeof(int32_t));
  }
  // Below the root both cut options are set to 0 whatever the parent asks for.
  const bool cutsHere = node->parent == nullptr && node->isFeasPump == 0 && node->isMpec == 0;
  child->useGomoryCuts = cutsHere ? parent->useGomoryCuts : 0;
  child->useLiftProjectCuts = cutsHere ? parent->useLiftProjectCuts : 0;
}

// Runs before every solve, on new and handed-over instances alike. The order matters: later stores
// override earlier ones, as the complementarity form does with convex and the pump with presolve.
void nodeOptions(UM_context* parent, UM_context* child, int n, int m, bool handedOver, MinlpNodeType* node) {
  const bool root = node->parent == nullptr;
  const bool milp = node->isMilp != 0;
  const bool rootRelax = isRootRelaxation(node);
  ulmStoreIntOption(child, ULM_ROW_convex, parent->pclass.convexity == 1 ? opt::convex::Yes : opt::convex::No);
  if (node->isFixedInt != 0 && node->isFeasProblem == 0)
    ulmStoreIntOption(child, ULM_ROW_strat_warm_start, opt::strat_warm_start::Yes);
  ulmStoreIntOption(child, ULM_ROW_restarts, rootRelax ? parent->restarts : 0);
  ulmStoreIntOption(child, ULM_ROW_act_lpdumpmps, rootRelax ? parent->act_lpdumpmps : opt::act_lpdumpmps::No);
  // A root that is not linear qualifies only when small: n = 1000 and m = 1999 pass, m = 2000 does
  // not. The option is raised to at least 5, so a parent value of 2 becomes 5 and 8 stays 8.
  if (milp || (root && n + m < 3000))
    ulmStoreIntOption(child, ULM_ROW_bar_maxcrossit, std::max(5, parent->bar_maxcrossit));
  if (milp && (root || handedOver)) child->isLpRelaxationChild = 1;
  if (node->isMpec != 0) {
    ulmStoreIntOption(child, ULM_ROW_convex, opt::convex::No);
    ulmStoreIntOption(child, ULM_ROW_bar_penaltycons, opt::bar_penaltycons::None);
    ulmStoreIntOption(child, ULM_ROW_ms_enable, opt::ms_enable::Yes);
    ulmStoreIntOption(child, ULM_ROW_ms_maxsolves, 1);
    ulmStoreIntOption(child, ULM_ROW_ms_terminate, opt::ms_terminate::Feasible);
    ulmStoreIntOption(child, ULM_ROW_maxit, 1000);
    child->isLpRelaxationChild = 0;
  }
  // Strong branching caps the work by mip_strong_maxit, at least 1: a linear node through the
  // simplex limit, with maxit held at 10, any other node through maxit itself.
  if (node->isStrongBranch != 0) {
    if (milp) {
      ulmStoreIntOption(child, ULM_ROW_simplex_maxit, std::max(1, parent->mip_strong_maxit));
      ulmStoreIntOption(child, ULM_ROW_maxit, 10);
    } else {
      ulmStoreIntOption(child, ULM_ROW_simplex_maxit, 0);
      ulmStoreIntOption(child, ULM_ROW_maxit, std::max(1, parent->mip_strong_maxit));
    }
  } else {
    // Resets the simplex limit, so that one left by strong branching on a handed-over instance
    // does not carry into an ordinary solve.
    ulmStoreIntOption(child, ULM_ROW_simplex_maxit, 0);
  }
  ulmStoreIntOption(child, ULM_ROW_bar_refinement, opt::bar_refinement::Yes);
  ulmStoreIntOption(child, ULM_ROW_datacheck, opt::datacheck::No);
  ulmStoreIntOption(child, ULM_ROW_derivcheck, opt::derivcheck::None);
  ulmStoreIntOption(child, ULM_ROW_out_csvinfo, opt::out_csvinfo::No);
  ulmStoreIntOption(child, ULM_ROW_presolve,
                    (milp && handedOver && node->isFeasPump == 0) ? opt::presolve::No : parent->presolve);
  // Must follow the assignment above that sets the flag: a linear pump node at the root would
  // otherwise keep it at 1.
  if (!milp || node->isFeasPump != 0) child->isLpRelaxationChild = 0;
  // A subproblem with isAppProblem 0 takes mip_lpalg even at the root; mip_rootalg is for the
  // root's model copy only.
  if (root && node->isAppProblem == 1)
    ulmStoreIntOption(child, ULM_ROW_algorithm, parent->mip_rootalg);
  else if (node->isAppProblem == 0)
    ulmStoreIntOption(child, ULM_ROW_algorithm, parent->mip_lpalg);
  else
    ulmStoreIntOption(child, ULM_ROW_algorithm, parent->mip_nodealg);

  // With mipOutsub 0 only a loud root relaxation prints. Any other value passes on the parent's
  // levels, but the child stays marked quiet unless mipOutsub is 2 or this is the loud root.
  const bool loudRoot = rootRelax && parent->mip_outlevel >= 3;
  if (node->mipOutsub == 0) {
    ulmStoreIntOption(child, ULM_ROW_outlev, loudRoot ? parent->outlev : opt::outlev::None);
    ulmStoreIntOption(child, ULM_ROW_debug, opt::debug::None);
    child->quietSubsolve = loudRoot ? 0 : 1;
  } else {
    ulmStoreIntOption(child, ULM_ROW_outlev, parent->outlev);
    ulmStoreIntOption(child, ULM_ROW_debug, parent->debug);
    child->quietSubsolve = (node->mipOutsub == 2 || loudRoot) ? 0 : 1;
  }

  // Without timers nothing counts as used and the full limits apply. The limits are recomputed for
  // each solve, so a reused instance gets only the time still left.
  const UMTimerSet* timers = parent->timers;
  const double cpuUsed = timers != nullptr ? getElapsedTimeCPU(timers, ULM_CT_MIP) : 0.0;
  const double wallUsed = timers != nullptr ? getElapsedTime(timers, ULM_WT_MIP) : 0.0;
  ulmStoreDoubleOption(child, ULM_ROW_maxtimecpu, remaining(parent->maxtimecpu, parent->mip_maxtimecpu, cpuUsed));
  ulmStoreDoubleOption(child, ULM_ROW_ms_maxtime_cpu,
                       remaining(parent->ms_maxtime_cpu, parent->mip_maxtimecpu, cpuUsed));
  ulmStoreDoubleOption(child, ULM_ROW_maxtime_real, remaining(parent->maxtime_real, parent->mip_maxtimereal, wallUsed));
  ulmStoreDoubleOption(child, ULM_ROW_ms_maxtime_real,
                       remaining(parent->ms_maxtime_real, parent->mip_maxtimereal, wallUsed));
  child->isMipRootSubproblem = root ? 1 : 0;
  if (node->isFeasPump != 0) {
    ulmStoreIntOption(child, ULM_ROW_honorbnds, opt::honorbnds::Always);
    ulmStoreIntOption(child, ULM_ROW_presolve, opt::presolve::Yes);
  }
}

// Called only for a new instance. The app arrays take the parent's sizes, because the subproblem
// may have other dimensions; y holds n + m entries, one per variable and constraint.
void freshArrays(UM_context* parent, int n, int m, int64_t nnzJ, int64_t nnzH, MinlpNodeType* node) {
  allocBlock(parent, &node->x, n);
  allocBlock(parent, &node->y, static_cast<int64_t>(n) + m);
  if (m > 0) allocBlock(parent, &node->c, m);
  allocBlock(parent, &node->g, n);
  if (nnzJ > 0) allocBlock(parent, &node->jac, nnzJ);
  if (nnzH > 0) allocBlock(parent, &node->hess, nnzH);
  allocBlock(parent, &node->hessVec, n);
  allocBlock(parent, &node->appClbkX, parent->n);
  allocBlock(parent, &node->appClbkY, static_cast<int64_t>(parent->n) + parent->m);
  if (node->isFeasPump != 0) allocBlock(parent, &node->feasPumpX, parent->n);
}

}  // namespace

// Returns 1 when the instance is ready and 0 when no child could be created; a failed model copy
// throws instead. A handed-over instance keeps its record and arrays, which are not resized, so
// its dimensions must not have changed.
int createNewUlmora(UM_context* parent, int n, int m, int64_t nnzJ, int64_t nnzH, int printRoot,
                    MinlpNodeType* node) {
  const bool handedOver = node->warmStarted == 1 && node->uc != nullptr;
  if (!handedOver) {
    // A node can still hold an old instance without being warm started. The record is then built
    // before the child, which takes it as the argument of its output callback.
    NODEfreeUC(node);
    freshRecord(parent, n, m, nnzJ, nnzH, printRoot, node);
    UM_context* child = nullptr;
    if (parent->layerCalls.newPutsSubproblem != nullptr)
      child = parent->layerCalls.newPutsSubproblem(parent, minlpPuts, node->evalWrapper, node->evalWrapper, 1);
    if (child == nullptr) return 0;
    node->uc = child;
    // The copy leaves every variable continuous: the child solves the
    // continuous relaxation, and the types reach it only as xTypesOrig.
    if (node->isAppProblem != 0 && parent->layerCalls.copyProblem(parent, child, 0, 0) != 0) throwAllocError(parent);
    freshOptions(parent, child, node);
  }
  UM_context* child = node->uc;
  nodeOptions(parent, child, n, m, handedOver, node);
  ulm_printf(child, "\n");
  ulm_printf(child, "*************************************************************************\n");
  ulm_printf(child, "**  Beginning solve of a continuous subproblem\n");
  ulm_printf(child, "*************************************************************************\n");
  ulm_printf(child, "\n");
  if (!handedOver) freshArrays(parent, n, m, nnzJ, nnzH, node);
  return 1;
}

// Output callback of the child. One text may go to the parent's output, to the debug file, to both
// or to neither, and the result is 0 in each case.
int minlpPuts(const char* text, void* record) {
  const auto* rec = static_cast<const EvalWrapperType*>(record);
  if (rec == nullptr || text == nullptr) return 0;
  // The text is passed as an argument, not as the format, so percent signs in it print unchanged.
  if (rec->mipOutlevel == 3 && rec->printRoot != 0 && rec->parentUc != nullptr) ulm_printf(rec->parentUc, "%s", text);
  if (rec->mipDebug != 0 && rec->debugFile != nullptr && rec->mipOutsub != 0) {
    std::fputs(text, rec->debugFile);
    // Flushed after each text, so the file is current even if the solve stops abruptly.
    std::fflush(rec->debugFile);
  }
  return 0;
}

// One owner: the arrays were taken for the instance and are released here
// once; freeing the child context never touches them.
void NODEfreeUC(MinlpNodeType* node) {
  if (node == nullptr) return;
  // The child goes before the record, since its output callback was given that record. A
  // half-built node with a record but no child is accepted too.
  if (node->uc != nullptr) UM_free(&node->uc);
  node->uc = nullptr;
  EvalWrapperType* rec = node->evalWrapper;
  if (rec != nullptr) {
    ulm_free_any(&rec->nodeRef);
    ulm_free_any(&rec->masterListRef);
    ulm_free_any(&rec->rootListRef);
    // This clears at most the local pointer, so the node's own is set to null separately.
    ulm_free_any(&rec);
    node->evalWrapper = nullptr;
  }
  ulm_free_double(&node->x);
  ulm_free_double(&node->y);
  ulm_free_double(&node->c);
  ulm_free_double(&node->g);
  ulm_free_double(&node->jac);
  ulm_free_double(&node->hess);
  ulm_free_double(&node->hessVec);
  ulm_free_double(&node->appClbkX);
  ulm_free_double(&node->appClbkY);
}
