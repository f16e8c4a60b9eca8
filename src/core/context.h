// The solver context record: everything about one model and its solves.
#pragma once

#include <pthread.h>
#include <cstdint>
#include <cstdio>

#include "core/types.h"
#include "ulmora.h"

struct UMTimerSet;
struct CpuInfo;

// Signature word of a live context.
constexpr int32_t ULM_MAGIC = 0x4aec329a;

// Option field types of the option table.
#define ULM_OPTTYPE_INT int32_t
#define ULM_OPTTYPE_DBL double
#define ULM_OPTTYPE_STR char*

struct UM_context {
  // --- header and kind flags ---------------------------------------------
  int32_t magic;                  // ULM_MAGIC while the context is live
  UM_context* rootContext;        // the top-level context (itself for an application context)
  int32_t isTopLevel;             // 1 for an application context, 0 for a child
  int32_t isMip;                  // 1 when the model has an integer or binary variable
  int32_t isMipNodeSubproblem;    // kind 1, 8, 9: node, dive or task sub-problem
  int32_t isModelSubproblem;      // kind 6: modified model of the integer strategy
  int32_t isMultistartSubproblem; // kind 2: one multistart solve
  int32_t isMultiAlgSubproblem;   // kind 3: one multi-algorithm solve
  int32_t isTunerSubproblem;      // kind 4: one tuner trial
  int32_t isQpSubproblem;         // kind 5: QP sub-problem of the active-set solver
  int32_t isNcvxqpSubproblem;     // kind 7: nonconvex QP relaxation
  int32_t subproblemType;         // kind given at creation (0 application, -1 regression)
  int32_t problemInitialized;     // 1 once a problem is defined
  int32_t isLeastSquares;         // 1 for a model with residuals
  int32_t xInitIsDefault;         // 1 until the user gives primal initial values
  int32_t lambdaInitIsDefault;    // 1 until the user gives dual initial values
  int32_t solving;                // 1 while a solve runs
  int32_t illegalCallLatch;       // the error latch: once 1, calls answer -515
  int32_t quietSubsolve;          // 1 while a nested heuristic solve runs quietly
  int32_t warmStart;              // 0 cold, 1 normal, 2 re-solve with unchanged structure
  int32_t solveState;             // 0 never solved, -1 solved and unchanged, 1 linear terms changed
  int32_t updateOnly;             // 1 while UM_update loads without solving

  // --- options: one typed field per option, generated from the table ------
#define ULM_OPTION(type, field, ...) ULM_OPTTYPE_##type field;
#include "options/option_table.def"
#undef ULM_OPTION

  // --- effective copies resolved per solve from the automatic values -----
  int32_t eff_algorithm;          // algorithm in force for this solve
  int32_t eff_hessopt;            // Hessian option in force for this solve
  int32_t eff_linsolver;          // linear solver in force for this solve
  int32_t eff_blasoption;         // BLAS back end in force
  int32_t eff_ncvx_qcqp_init;     // nonconvex QCQP initialisation in force

  // --- lock -----------------------------------------------------------------
  pthread_mutex_t mutex;          // serialises calls that change the context

  // --- debug settings -----------------------------------------------------
  int32_t debugCompanion;         // companion setting of the debug option

  // --- callbacks ------------------------------------------------------------
  UM_puts_callback putsCallback;  // the user's print callback, or null
  void* putsUserData;             // user pointer given back to putsCallback
  void* parentUserData;           // user pointer given to a child at creation

  // --- log ------------------------------------------------------------------
  FILE* logFile;                  // open log file or null; owned
  FILE* csvFile;                  // open CSV summary file or null; owned

  // --- model links ----------------------------------------------------------
  void* minlpRecord;              // mixed-integer record of the running MIP solve
  int32_t modelApi;               // 1 once the model API initialised the context
  void* model;                    // the model store

  // --- the user's and the presolved problem -------------------------------
  int32_t n;                      // number of variables
  int32_t m;                      // number of constraints
  int32_t pre_n;                  // variables of the presolved problem
  int32_t pre_m;                  // constraints of the presolved problem
#define ULM_CTX_ARRAY(type, field) type* field;
#include "core/context_arrays.def"
#undef ULM_CTX_ARRAY

  // --- problem classification (presolved problem) ---------------------------
  int32_t isLP;                   // 1 for a linear program
  int32_t isQP;                   // 1 for a quadratic program
  int32_t isQCQP;                 // 1 for a quadratically constrained QP
  int32_t isMPEC;                 // 1 when complementarity constraints are present
  int32_t objFnType;              // -1 constant, 0 general, 1 linear, 2 quadratic
  int32_t numEqCons;              // equality constraints
  int32_t numIneqCons;            // inequality constraints
  int32_t convexity;              // 1 once convexity is established

  // --- presolve and MIP results --------------------------------------------
  void* presolveRec;              // presolve record, owned
  int32_t mipIncumbentExists;     // 1 once an integer-feasible point was found
  double mipAbsGap;               // absolute gap of the last MIP solve
  double mipRelGap;               // relative gap of the last MIP solve
  double mipIncumbentObj;         // objective of the incumbent
  double mipRelaxationBnd;        // bound from the relaxations

  // --- statistics -------------------------------------------------------------
  UMTimerSet* timers;             // timer set, owned
  CpuInfo* cpuInfo;               // processor description, owned
  int32_t threadingDone;          // 1 once the thread set-up ran for this model
  int32_t threadCount;            // threads of the solver's own parallel work
  int32_t mipThreadCount;         // threads of the tree search (1 otherwise)
  int32_t blasLoaded;             // 1 while a run-time BLAS library is bound
  void* blasRoutineTable;         // routines of the run-time BLAS library

  int64_t testAllocFailCountdown; // tests only: >0 makes the allocation at which it reaches 0 fail

  // --- per-solve state (cleared by ulm_zero_all_but_params) ----------------
  double absFeasError;            // absolute feasibility error
  double feasErrorScale;          // scale of the feasibility error
  double absOptError;             // absolute optimality error
  double optErrorScale;           // scale of the optimality error
  int32_t findiffErrorStop;       // 1 when the finite-difference error stopped the solve

  // --- codes ------------------------------------------------------------------
  int32_t returnCode;             // code of the last failure or solve
  int32_t requestCode;            // solve stage and evaluation request

  // --- algorithm work -----------------------------------------------------------
  int32_t barNumPrimal;           // length of barPrimal
  int32_t barLowMemLinsys;        // interior-point low-memory storage mode
  int32_t numCones;               // identified cone constraints

  // --- options: fields of the option layer beyond the table --------------

  // --- model API: model store and per-item user settings ----------------

  // --- tail -------------------------------------------------------------------
  int32_t numDivingGuides;        // number of diving guide solutions
  double** divingGuides;          // numDivingGuides owned vectors of n doubles
  void* jsonRoot;                 // JSON summary being built
  int32_t checksum;               // integrity checksum while debug is 2
};

// Creation and checks used inside the library.
UM_context* ulm_new_basic(UM_puts_callback putsCallback, void* putsUserData, int* rc);
UM_context* ULM_new_puts_subproblem(UM_puts_callback putsCallback, void* parentUserData, int kind);
int ulm_magic_check(UM_context* ctx, int quiet, const char* fnName);
void ulm_zero_all_but_params(UM_context* ctx);
int ulm_compute_checksum(const UM_context* ctx);
