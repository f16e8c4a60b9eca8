// Linear-solver kits: what differs between the kits the linsolver option
// names, in one table. Callers ask the traits of a kit, never its number.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "linalg/symindef_solver.h"

// Kit codes; the values are those of the linsolver option, plus the user's
// callback, which the barrier records as a kit of its own.
enum SolverKit : int32_t {
  SOLVER_KIT_CALLBACK = -1,  // the user's linsolver callback
  SOLVER_KIT_AUTO = 0,
  SOLVER_KIT_INTERNAL = 1,
  SOLVER_KIT_HYBRID = 2,     // MA27 or MA57 chosen by system size
  SOLVER_KIT_QR = 3,         // dense QR of the Jacobian
  SOLVER_KIT_MA27 = 4,
  SOLVER_KIT_MA57 = 5,
  SOLVER_KIT_PARDISO = 6,
  SOLVER_KIT_MA97 = 7,
  SOLVER_KIT_MA86 = 8,
  SOLVER_KIT_APPLE = 9       // a platform kit this build does not have
};

// Pattern form a kit takes from the barrier's systems.
enum SolverKitStorage : int32_t {
  SOLVER_KIT_STORAGE_NONE = 0,      // no sparse matrix is kept
  SOLVER_KIT_STORAGE_TRIPLETS = 1,  // 1-based rows and columns of each entry
  SOLVER_KIT_STORAGE_SORTED64 = 2,  // compressed rows, ascending 64-bit columns
  SOLVER_KIT_STORAGE_ROWS32 = 3,    // compressed rows with 32-bit row starts and an order array
  SOLVER_KIT_STORAGE_ROWS = 4       // compressed rows as assembled (the user's callback)
};

// Iterative refinement of a KKT solve beyond the rounds the caller asks for.
enum SolverKitRefinement : int32_t {
  SOLVER_KIT_REFINE_ASKED = 0,   // only the caller's rounds
  SOLVER_KIT_REFINE_OPTION = 1,  // at least linsolver_maxitref rounds
  SOLVER_KIT_REFINE_INSIDE = 2   // the kit refines inside its solve; more only on signs of trouble
};

// How a kit's failures are reported.
enum SolverKitMessages : int32_t {
  SOLVER_KIT_MESSAGES_PLAIN = 0,   // debug line with the kit's status
  SOLVER_KIT_MESSAGES_PARDISO = 1  // the PARDISO error texts
};

struct SolverKitTraits {
  int32_t kit;                    // SolverKit value
  const char* autoLabel;          // "AUTO"/"INTERNAL": the automatic options replace the value; else null
  int32_t userCallback;           // 1: the user's callback factors and solves
  int32_t denseQr;                // 1: dense QR of the Jacobian instead of a sparse KKT factorisation
  int32_t hybrid;                 // 1: a sparse kit is chosen per system (solverKitForAugmented/ForKkt)
  SolverKitStorage storage;       // pattern form of the kept systems
  int32_t pivotingSwitchable;     // 1: pivoting can be switched off (LPs and QPs start without)
  int32_t pivotTolAtLeastEps;     // 1: pivot tolerance raised to machine epsilon, scaling off
  int32_t thresholdPivoting;      // 1: has a relative pivot tolerance (a singular matrix raises it)
  int32_t perturbsSmallPivots;    // 1: small Hessian-block diagonals are raised to the pivot floor
  int32_t scalesRegularised;      // 1: linsolver_scaling 2 turns scaling on for a regularised KKT matrix
  int32_t condensedForm;          // 1: takes the condensed form 3 of the systems
  int32_t inexactSolves;          // 1: linsolver_inexact and linsolver_ooc apply
  SolverKitRefinement refinement; // refinement of a KKT solve
  SolverKitMessages messages;     // how failures are reported
  int32_t parallel;               // 1: a parallel kit (linsolver_numthreads applies)
  int32_t availableHere;          // 0: not available on this platform
  int32_t activeSet;              // 1: the active-set algorithms can use it
  int32_t ownLdlt;                // 1: factorised by the library's own LDL^T, else by MUMPS
  int32_t pivotData;              // 1: its factors report per-row pivots and the rank (dependent-row choice)
  int32_t autoOrdering;           // SYMINDEF_ORDERING_* the kit takes for linsolver_ordering auto
};

// Traits of a kit code; a code outside the table gets a record with no
// special trait (and no autoLabel).
const SolverKitTraits& solverKitTraits(int kit);

// The sparse kit a hybrid choice resolves to for the augmented system of a
// problem with n + m = size; other kits stay as they are.
int solverKitForAugmented(int kit, int64_t size);
// Likewise for the KKT system.
int solverKitForKkt(int kit);

// Settings of the symmetric indefinite layer for a kit from the linsolver_*
// options. Kits that can run without pivoting start with pivoting off for LPs
// and QPs.
void solverKitControl(const UM_context* ctx, int kit, SymIndefControl* control);
// The same for the interior point's KKT and augmented systems, whose barrier
// terms put entries from about 1e-16 to 1e16 in one matrix. The own LDL^T
// then always works on an equilibrated copy: its null-pivot floor is relative
// to the largest entry and, unscaled, calls genuine pivots null, where the
// kits it stands for (an absolute zero test, or their own scaling) keep them.
// For an LP only exactly zero pivots are null: its only curvature is the
// barrier's z/s, which along an unbounded ray falls far below the constraint
// entries, and a cancellation test would erase the direction to follow.
void solverKitControlBarrier(const UM_context* ctx, int kit, SymIndefControl* control);

// The answers the layers below linear algebra read (UmLayerCalls::kitFacts).
UMKitFacts solverKitFacts(int32_t kit);
