// The nested QP sub-solver of the SQP step: the LP subproblem plus the
// Hessian of the Lagrangian, solved by a child context (kind 5) built
// through the model API, solved once and freed.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/types.h"
#include "ulmora.h"

// Feasibility tolerance of the child's QP solve.
constexpr double kQpChildFeasTol = 1e-8;

// One QP subproblem, handed to the child's callbacks as user data.
struct QPRecord {
  UM_context* parent;     // the active-set context, not owned
  int32_t parentDebug;    // the parent's debug
  int32_t parentOutlev;   // the parent's outlev
  int32_t numVars;        // QP variables (LP columns)
  int32_t numCons;        // QP constraints (LP rows)
  double* linObj;         // linear objective c, numVars, not owned
  int64_t numLinNz;       // constraint matrix entries
  int32_t* linVar;        // 0-based variable of each entry, not owned
  int32_t* linCon;        // 0-based constraint of each entry, not owned
  double* linVal;         // entry values, not owned
  int64_t numHessNz;      // Hessian entries (0 when none)
  int32_t* hessRow;       // 0-based row of each Hessian entry (upper triangle), not owned
  int32_t* hessCol;       // 0-based column of each Hessian entry, not owned
  double* hessVal;        // Hessian values, not owned; the shift changes its diagonal
};

// Solver 1: solves the QP on a child context and returns its solve result
// (0 optimal, negative otherwise), -600 when no child could be made, or the
// first failing model-API result. x, rowDual, colDual and status (numVars
// + numCons statuses, all 3) receive the solution.
int QPsolve(UM_context* ctx, int solver, int updateMode, int numVars, const double* c, const double* colLo,
            const double* colUp, int numCons, const double* rowLo, const double* rowUp, int64_t numLinNz,
            int32_t* linVar, int32_t* linCon, const nnzint* colStart, double* linVal, int64_t numHessNz,
            int32_t* hessRow, int32_t* hessCol, const nnzint* hessStart, double* hessVal, int32_t* status,
            int32_t* iterations, double* x, double* rowDual, double* colDual);

// 1 with the record and the child made and their options set, else 0.
int createNewUlmoraQP(UM_context* ctx, QPRecord** record, UM_context** child, int numVars, int numCons,
                      double* c, int64_t numLinNz, int32_t* linVar, int32_t* linCon, double* linVal,
                      int64_t numHessNz, int32_t* hessRow, int32_t* hessCol, double* hessVal);

// Loads the QP into the child: 0 or the first failing model-API result.
int loadUlmoraQP(UM_context* ctx, UM_context* child, QPRecord* record, int objType, int numVars, const double* c,
                 const double* colLo, const double* colUp, int numCons, const double* rowLo, const double* rowUp,
                 int64_t numLinNz, const int32_t* linVar, const int32_t* linCon, int64_t numHessNz,
                 const int32_t* hessRow, const int32_t* hessCol, const double* x0);

// Form 1: the first numBlockNz entries of the KKT Hessian block (columns
// from cols64 under the PARDISO kit), then 1e-8 on the diagonal of every
// column from n to numVars - 1. Returns the entries written.
int64_t QPformHess(UM_context* ctx, int form, int n, int64_t numBlockNz, const int32_t* rows, const int32_t* cols,
                   const nnzint* cols64, const double* vals, int numVars, int64_t total, int32_t* outRows,
                   int32_t* outCols, nnzint* outStart, double* outVals);

int qpCallbackFC(UM_context* child, UMCB* cb, const UMCBrequest* request, UMCBresult* result, void* user);
int qpCallbackGA(UM_context* child, UMCB* cb, const UMCBrequest* request, UMCBresult* result, void* user);
int qpCallbackH(UM_context* child, UMCB* cb, const UMCBrequest* request, UMCBresult* result, void* user);
int qpCallbackNP(UM_context* child, const double* x, const double* lambda, void* user);
int qpPuts(const char* text, void* user);

int QPinitialize(UM_context* ctx);

// Anti-degeneracy QP entry: not available on the nested solver.
int QPdegSolve(UM_context* ctx, int solver);
