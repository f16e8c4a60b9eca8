// Calls from a lower layer into the one above it that owns the code. The
// context's creator (api/context_lifecycle.cpp) fills the record, so core,
// options, linalg and eval reach the option table, the model store and the
// driver without including their folders.
#pragma once

#include <cstdint>

struct UM_context;

// What the layers below linear algebra ask about a linear-solver kit (a
// linsolver value). The kit traits live in linalg/solver_kit.h; the layer
// that creates a context hands their answers down through UmLayerCalls::kitFacts.
struct UMKitFacts {
  int32_t denseQr;        // 1: dense QR of the Jacobian (memory grows with n times m)
  int32_t parallel;       // 1: a parallel kit (linsolver_numthreads applies)
  int32_t availableHere;  // 0: not available on this platform
  int32_t activeSet;      // 1: the active-set algorithms can use it
  int32_t inexactSolves;  // 1: linsolver_inexact and linsolver_ooc apply
};

// The simplex engine's adapter (activeset/clp_adapter.h), as presolve's LP
// tests use it: one model, columns and two rows at a time.
struct ulmClp_Simplex;
struct UmLpEngineCalls {
  ulmClp_Simplex* (*newModel)(void);
  void (*deleteModel)(ulmClp_Simplex* model);
  void (*setMaximumSeconds)(ulmClp_Simplex* model, double value);
  void (*setObjSense)(ulmClp_Simplex* model, double objsen);
  void (*setLogLevel)(ulmClp_Simplex* model, int value);
  void (*addColumns)(ulmClp_Simplex* model, int number, const double* columnLower, const double* columnUpper,
                     const double* objective, const int* columnStarts, const int* rows, const double* elements);
  void (*chgColumnLower)(ulmClp_Simplex* model, const double* columnLower);
  void (*chgColumnUpper)(ulmClp_Simplex* model, const double* columnUpper);
  void (*addRows)(ulmClp_Simplex* model, int number, const double* rowLower, const double* rowUpper,
                  const int* rowStarts, const int* columns, const double* elements);
  int (*primal)(ulmClp_Simplex* model, int ifValuesPass);
  int (*status)(ulmClp_Simplex* model);
  void (*deleteRows)(ulmClp_Simplex* model, int number, const int* which);
};

struct UmLayerCalls {
  // Options: the id of an option name (warn: report deprecated names).
  int (*lookupOptionId)(UM_context* ctx, const char* name, int32_t* id, bool warn);
  // Model store: cones, 1 when every block supplies exact derivatives, and
  // the finite-difference mode bits (the store must exist).
  void (*modelFacts)(const UM_context* ctx, int32_t* numCones, int32_t* hasExactDerivs, int32_t* fdMode);
  // Time limits of the tuner, multistart and multi-algorithm runs whose
  // child a context is: 0 to go on.
  int (*checkTimeLimitTuner)(UM_context* run);
  int (*checkTimeLimitMS)(UM_context* run);
  int (*checkTimeLimitMA)(UM_context* run);
  // Linear algebra: the facts of a linear-solver kit (a linsolver value).
  UMKitFacts (*kitFacts)(int32_t kit);
  // Model API: at each solve of a problem of the older loader, the store
  // through which its routines are evaluated (built at the first; 0 or the
  // stored failure code); and the start point from the convex relaxation of
  // a nonconvex QP or QCQP (1 when it wrote xOut).
  int (*buildOlderModel)(UM_context* ctx, void* userParams);
  int (*ncvxqpRelaxation)(UM_context* ctx, double* xOut);
  // Child contexts of the runs of several solves: a new child of a kind,
  // printing through putsCallback (null when out of memory), and the copy of
  // the parent's options and model into it (0, or -503).
  UM_context* (*newPutsSubproblem)(UM_context* parent, int (*putsCallback)(const char*, void*), void* putsUserData,
                                   void* parentUserData, int kind);
  int (*copyProblem)(UM_context* parent, UM_context* child, int copyTypes, int copySolverState);
  // Mixed-integer solve: the parallel tree search on the context (its code).
  int (*mipTreeSearch)(UM_context* ctx);
  // Cuts: Gomory cuts from the tableau of a node LP the simplex engine has
  // just solved (its engine model, whose first numEqCons rows are
  // equalities); the result goes to the context's gomoryCutsTaken.
  int (*simplexPostprocessGGMI)(UM_context* ctx, void* lpModel, int numEqCons);
  // Active set: the simplex engine's adapter for presolve's LP tests.
  const UmLpEngineCalls* lpEngine;
};
