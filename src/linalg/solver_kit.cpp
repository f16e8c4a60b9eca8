// The traits table of the linear-solver kits.
#include "linalg/solver_kit.h"

#include <algorithm>
#include <cmath>

#include "core/numeric_constants.h"
#include "core/thread_controls.h"

namespace {

constexpr double kEps = kMachineEpsilon;

// Augmented systems below this n + m go to MA27 under the hybrid choice.
constexpr int64_t kHybridSmallSystem = 10000;

constexpr SolverKitStorage kNone = SOLVER_KIT_STORAGE_NONE;
constexpr SolverKitStorage kTriplets = SOLVER_KIT_STORAGE_TRIPLETS;
constexpr SolverKitStorage kSorted64 = SOLVER_KIT_STORAGE_SORTED64;
constexpr SolverKitStorage kRows32 = SOLVER_KIT_STORAGE_ROWS32;
constexpr SolverKitStorage kRows = SOLVER_KIT_STORAGE_ROWS;
constexpr SolverKitRefinement kAsked = SOLVER_KIT_REFINE_ASKED;
constexpr SolverKitRefinement kOption = SOLVER_KIT_REFINE_OPTION;
constexpr SolverKitRefinement kInside = SOLVER_KIT_REFINE_INSIDE;
constexpr SolverKitMessages kPlain = SOLVER_KIT_MESSAGES_PLAIN;
constexpr SolverKitMessages kPardiso = SOLVER_KIT_MESSAGES_PARDISO;
constexpr int32_t kAutoOrd = SYMINDEF_ORDERING_AUTO;
constexpr int32_t kMetis = SYMINDEF_ORDERING_METIS;

// A kit that perturbs small pivots instead of delaying them (PARDISO) runs
// on MUMPS with a small relative threshold, so that pivots are delayed only
// where they would be plainly unstable, and with static pivoting: a pivot
// below 1e-8 of the scaled matrix is raised to it, as PARDISO's perturbation
// of the KKT system does. The layer's 0.01 there delayed most pivots of a
// barrier KKT matrix and made MUMPS redo half its factorisations for want
// of workspace.
constexpr double kPerturbingPivotTol = 1e-8;
constexpr double kPerturbingStaticTol = 1e-8;

// clang-format off
// kit, autoLabel, callback, qr, hybrid, storage, pivSwitch, pivEps, threshold, perturb, scalesReg,
// condensed, inexact, refinement, messages, parallel, available, activeSet,
// ownLdlt (the HSL-style kits; PARDISO keeps MUMPS available), pivotData, autoOrdering
constexpr SolverKitTraits kTraits[] = {
  {SOLVER_KIT_CALLBACK, nullptr,    1, 0, 0, kRows,     0, 0, 1, 0, 0, 1, 0, kOption, kPlain,   0, 1, 1, 0, 0, kAutoOrd},
  {SOLVER_KIT_AUTO,     "AUTO",     0, 0, 0, kNone,     0, 0, 1, 0, 0, 1, 0, kOption, kPlain,   0, 1, 1, 0, 0, kAutoOrd},
  {SOLVER_KIT_INTERNAL, "INTERNAL", 0, 0, 0, kTriplets, 0, 1, 1, 0, 0, 1, 0, kOption, kPlain,   0, 1, 1, 0, 0, kAutoOrd},
  {SOLVER_KIT_HYBRID,   nullptr,    0, 0, 1, kTriplets, 0, 0, 1, 0, 0, 1, 0, kOption, kPlain,   0, 1, 1, 1, 0, kAutoOrd},
  {SOLVER_KIT_QR,       nullptr,    0, 1, 0, kNone,     0, 0, 1, 0, 0, 1, 0, kOption, kPlain,   0, 1, 1, 0, 0, kAutoOrd},
  {SOLVER_KIT_MA27,     nullptr,    0, 0, 0, kTriplets, 0, 1, 1, 0, 0, 1, 0, kAsked,  kPlain,   0, 1, 1, 1, 0, kAutoOrd},
  {SOLVER_KIT_MA57,     nullptr,    0, 0, 0, kTriplets, 1, 0, 1, 0, 0, 1, 0, kOption, kPlain,   0, 1, 1, 1, 1, kAutoOrd},
  {SOLVER_KIT_PARDISO,  nullptr,    0, 0, 0, kSorted64, 0, 0, 0, 1, 0, 1, 1, kInside, kPardiso, 1, 1, 1, 0, 0, kMetis},
  {SOLVER_KIT_MA97,     nullptr,    0, 0, 0, kRows32,   0, 0, 1, 0, 1, 0, 0, kOption, kPlain,   1, 1, 0, 1, 0, kAutoOrd},
  {SOLVER_KIT_MA86,     nullptr,    0, 0, 0, kRows32,   0, 0, 1, 0, 0, 0, 0, kOption, kPlain,   1, 1, 0, 1, 0, kMetis},
  {SOLVER_KIT_APPLE,    nullptr,    0, 0, 0, kNone,     0, 0, 1, 0, 0, 1, 0, kOption, kPlain,   1, 0, 0, 0, 0, kAutoOrd},
};
// A code outside the table: no kit behind it, nothing special.
constexpr SolverKitTraits kUnknown =
    {SOLVER_KIT_AUTO,     nullptr,    0, 0, 0, kNone,     0, 0, 1, 0, 0, 1, 0, kOption, kPlain,   0, 1, 1, 0, 0, kAutoOrd};
// clang-format on

constexpr int kFirst = SOLVER_KIT_CALLBACK;
constexpr int kCount = static_cast<int>(sizeof kTraits / sizeof kTraits[0]);

}  // namespace

const SolverKitTraits& solverKitTraits(int kit) {
  const int slot = kit - kFirst;
  if (slot < 0 || slot >= kCount) return kUnknown;
  return kTraits[slot];
}

int solverKitForAugmented(int kit, int64_t size) {
  if (!solverKitTraits(kit).hybrid) return kit;
  return size < kHybridSmallSystem ? SOLVER_KIT_MA27 : SOLVER_KIT_MA57;
}

int solverKitForKkt(int kit) { return solverKitTraits(kit).hybrid ? SOLVER_KIT_MA57 : kit; }

void solverKitControl(const UM_context* ctx, int kit, SymIndefControl* c) {
  const SolverKitTraits& t = solverKitTraits(kit);
  symindefDefaultControl(c, kit);
  c->backend = t.ownLdlt ? SYMINDEF_BACKEND_LDLT : SYMINDEF_BACKEND_MUMPS;
  // The own LDL^T spends the solve's threads on independent subtrees, MUMPS
  // in the BLAS. An automatic count takes only the processors other work
  // leaves free: each fork and join of a larger team waits for members the
  // system has not scheduled. The factors are the same for every count.
  int threads = ctx->linsolver_numthreads > 0 ? ctx->linsolver_numthreads : ctx->threadCount;
  if (ctx->linsolver_numthreads <= 0 && ctx->numthreads < 0) threads = std::min(threads, ulm_idle_processor_count(ctx));
  c->numThreads = std::max(1, threads);
  // Every kit that orders takes the ordering asked for.
  switch (ctx->linsolver_ordering) {
    case opt::linsolver_ordering::Amd: c->ordering = SYMINDEF_ORDERING_AMD; break;
    case opt::linsolver_ordering::Metis: c->ordering = SYMINDEF_ORDERING_METIS; break;
    case opt::linsolver_ordering::Best: c->ordering = SYMINDEF_ORDERING_BEST; break;
    default: c->ordering = t.autoOrdering; break;
  }
  const int scaling = ctx->linsolver_scaling == opt::linsolver_scaling::Always ? 1 : 0;
  if (t.pivotTolAtLeastEps) {
    c->pivotTol = std::fmax(ctx->linsolver_pivottol, kEps);
    c->scaling = 0;
    return;
  }
  c->scaling = scaling;
  if (t.thresholdPivoting) c->pivotTol = ctx->linsolver_pivottol;
  if (t.perturbsSmallPivots) {
    // Its weighted matching scales the matrix whatever linsolver_scaling says.
    c->pivotTol = kPerturbingPivotTol;
    c->staticPivotTol = kPerturbingStaticTol;
    c->scaling = 1;
  }
  if (t.pivotingSwitchable && (ctx->pclass.isLP || ctx->pclass.isQP)) c->pivotControl = SYMINDEF_PIVOTING_OFF_START;
  if (t.inexactSolves) {
    c->inexact = ctx->linsolver_inexact == 1 ? 1 : 0;
    c->refineSteps = c->inexact ? 0 : 2;
  }
}

void solverKitControlBarrier(const UM_context* ctx, int kit, SymIndefControl* c) {
  solverKitControl(ctx, kit, c);
  if (c->backend != SYMINDEF_BACKEND_LDLT) return;
  c->scaling = 1;
  c->exactNullPivots = ctx->pclass.isLP ? 1 : 0;
}

UMKitFacts solverKitFacts(int32_t kit) {
  const SolverKitTraits& t = solverKitTraits(kit);
  UMKitFacts f{};
  f.denseQr = t.denseQr;
  f.parallel = t.parallel;
  f.availableHere = t.availableHere;
  f.activeSet = t.activeSet;
  f.inexactSolves = t.inexactSolves;
  return f;
}
