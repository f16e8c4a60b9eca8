// Sparse symmetric indefinite solver layer: analyse, LDL^T factorise with
// the inertia, solve, release. Every linear-solver code of the library
// (MA27 1 and 4, MA57 5, PARDISO 6, MA97 7, MA86 8) routes through here; the
// code only selects how results are expressed for the caller (see
// symindefKitStatus).
//
// One SymIndefSolver record per factorisation; no shared state between
// records. The back end behind it is chosen at construction: MUMPS
// (sequential), whose calls are serialised process-wide because that library
// is not thread-safe, or the library's own LDL^T, which needs no lock.
//
// A matrix is given by one triangle (either, or a mixture): an off-diagonal
// entry (i, j) stands for both (i, j) and (j, i); entries repeating a
// position (or its mirror) add up; entries outside 0..n-1 are skipped.
//
// Statuses and what becomes of the kits' own codes:
//
//  layer status           MA27 INFO(1) MA57 INFO(1) PARDISO error   MA97 flag MA86 flag
//  OK                     0            0            0               0         0
//  WARN_IGNORED           1            1            0               1         1
//  WARN_SINGULAR          3            4            0 (iparm[13]>0) 4         2
//  ERR_ARGUMENT           -1           -1           -1              -1        -2
//  ERR_MEMORY             -8           -8           -2              -16       -1
//  ERR_BACKEND            -7           -9           -3              -99       -99
//
// The negative kit values avoid the kits' retry and no-pivoting codes, so a
// caller written against a kit never loops on them.
// rank < order marks a singular factorisation for every kit, as do the null
// pivots. Codes the back end can never produce, so callers never see them:
//  - MA27 INFO(1) -3/-4 and MA57 -3, 10, -4, 11 (workspace short): the layer
//    grows the back end's workspace itself and retries; nothing to move with
//    ma57ed.
//  - MA27/MA57 -5 and MA57 -6 (singular / sign change without pivoting):
//    factorisations always use threshold pivoting, so singularity shows as
//    WARN_SINGULAR with the null pivots.
//  - PARDISO -4 and -7 (zero pivot, singular) as errors: also reported as
//    WARN_SINGULAR; iparm[29] (zero or negative pivot of a definite matrix)
//    stays 0.
//  - MA97 flags 6/7 and MA86 flag 3: never set; WARN_SINGULAR carries rank.
//  - Early stop at a negative-pivot limit (MA57 via ma57NegPivotLimit): the
//    back end always completes; numNeg is the full count, which answers the
//    same question.
// Inertia: numNeg + numNull + numPos = order, read from the LDL^T pivots.
//
// Where the kits' result entries are found:
//  - negative eigenvalues (MA27 INFO(15), MA57 INFO(24), PARDISO iparm[22],
//    MA97/MA86 num_neg): numNeg; PARDISO iparm[21]: numPos;
//  - rank (MA57 INFO(25), MA97/MA86 matrix_rank): rank;
//  - zero pivots in the pivot sequence (MA57 IFACT): nullPivots;
//  - perturbed pivots (PARDISO iparm[13]): numNull + numPerturbed;
//  - flop forecast (PARDISO iparm[18], MA97/MA86 num_flops): flopsForecast;
//  - storage forecasts (MA27 INFO(5)/(6), MA57 INFO(9)/(10)) have no use:
//    the caller owns no factor arrays.
#pragma once

#include <cstdint>

#include "core/context.h"

enum SymIndefStatus {
  SYMINDEF_OK = 0,
  SYMINDEF_WARN_IGNORED = 1,   // analysis skipped out-of-range entries
  SYMINDEF_WARN_SINGULAR = 2,  // factorised with null pivots (rank < order)
  SYMINDEF_ERR_ARGUMENT = -1,  // bad order or counts, non-finite values, call out of order
  SYMINDEF_ERR_MEMORY = -2,    // the back end could not get memory
  SYMINDEF_ERR_BACKEND = -3    // any other failure of the back end
};

// Factorisation behind a record, fixed at construction.
enum SymIndefBackend {
  SYMINDEF_BACKEND_MUMPS = 0,  // sequential MUMPS (calls serialised process-wide)
  SYMINDEF_BACKEND_LDLT = 1    // the library's own multifrontal LDL^T (no shared state)
};

enum SymIndefOrdering {
  SYMINDEF_ORDERING_AUTO = -1,  // MUMPS: nested dissection (METIS); own LDL^T: minimum degree, nested
                                //   dissection as well where minimum degree's forecast is so high that
                                //   the saving may repay its cost, the cheaper kept; chosen once per record
  SYMINDEF_ORDERING_BEST = 0,   // analyse with both, keep the smaller flop forecast
  SYMINDEF_ORDERING_AMD = 1,    // approximate minimum degree
  SYMINDEF_ORDERING_METIS = 2   // nested dissection
};

// Pivoting of the kits that can switch it off. The layer always pivots; the
// setting only tells the caller to regularise while pivoting is off and to
// switch it on when a matrix turns out singular.
enum SymIndefPivoting {
  SYMINDEF_PIVOTING_ON = 1,
  SYMINDEF_PIVOTING_OFF = 2,
  SYMINDEF_PIVOTING_OFF_START = 3  // off from the start (LPs and QPs)
};

// Settings of one record; the caller may change them between calls (they
// take effect at the next analysis or factorisation).
struct SymIndefControl {
  int32_t linsolver;      // linear-solver code the caller works with (for symindefKitStatus)
  int32_t ordering;       // SYMINDEF_ORDERING_*
  double pivotTol;        // relative threshold of partial pivoting; < 0: back end default (0.01)
  double zeroPivotTol;    // pivots below this times the scaled matrix norm are null; <= 0: back end default
  double staticPivotTol;  // >= 0: replace tiny pivots (static pivoting) at this threshold; < 0: off
  int32_t exactNullPivots;  // 1: own LDL^T: only exactly zero pivots are null (no floor, no cancellation test)
  int32_t scaling;        // 0 none, otherwise the back end's scaling at factorisation
  int32_t refineSteps;    // iterative refinement steps inside a solve (0 none)
  int32_t negPivotLimit;  // accepted for the kits that stop early; the back end never does
  int32_t pivotControl;   // SYMINDEF_PIVOTING_*: whether the caller runs a kit that can switch pivoting off without it
  int32_t inexact;        // 1: the kit factors and solves inexactly (no refinement by the caller)
  int32_t backend;        // SYMINDEF_BACKEND_*; read at construction only
  int32_t numThreads;     // threads a back end may use inside one call (own LDL^T subtrees, MUMPS BLAS; 1: none)
};

// Pattern of one triangle as the caller holds it. Coordinate form: rows and
// cols (int32, or rows64 and cols64). Compressed rows: rowStart (n+1, int64;
// or rowStart32) and cols or cols64. base 0 or 1 applies to every index and,
// for compressed rows, to the row starts too.
struct SymIndefPattern {
  int32_t n;                   // order
  int64_t nnz;                 // entries given
  int32_t base;                // 0 or 1
  const int32_t* rows;         // coordinate rows, int32
  const int64_t* rows64;       // coordinate rows, int64
  const int32_t* cols;         // columns, int32
  const int64_t* cols64;       // columns, int64
  const int64_t* rowStart;     // compressed-row starts, int64
  const int32_t* rowStart32;   // compressed-row starts, int32
};

struct SymIndefInfo {
  int32_t status;            // SYMINDEF_* of the last call
  int32_t backendStatus;     // the back end's own code of the last call (for messages)
  int32_t backendDetail;     // its detail value
  int64_t numIgnored;        // out-of-range entries skipped at analysis
  int32_t orderingUsed;      // SYMINDEF_ORDERING_AMD or _METIS
  double flopsForecast;      // analysis: operations of the factorisation
  int64_t factorNnzForecast; // analysis: entries of the factors
  double flops;              // factorisation: operations done
  int64_t factorNnz;         // factorisation: entries of the factors
  int32_t numNeg;            // negative pivots (negative eigenvalues)
  int32_t numPos;            // positive pivots
  int32_t numNull;           // null pivots
  int32_t rank;              // order - numNull
  int32_t numPerturbed;      // pivots replaced by static pivoting
  int32_t numRounding;       // own LDL^T with exactNullPivots: kept pivots within the rounding of zero
  int64_t memoryBytes;       // factorisation: storage of the factors and the work the back end kept
};

struct SymIndefBackendOps;

struct SymIndefSolver {
  SymIndefControl control;          // settings, caller-changeable
  SymIndefInfo info;                // results of the last call
  const SymIndefBackendOps* ops;    // the back end; not owned
  void* backend;                    // the back end's state; owned
  int32_t n;                        // order of the analysed pattern
  int64_t nnzGiven;                 // entries of the caller's pattern
  int64_t nnz;                      // entries kept (in range)
  int32_t* irn;                     // nnz 1-based rows of kept entries (row <= column); owned; null after
                                    //   the analysis where the back end holds the pattern (own LDL^T
                                    //   without refinement) and gives it back when it is read
  int32_t* jcn;                     // nnz 1-based columns of kept entries; owned; as irn
  int64_t* keep;                    // nnz caller positions of kept entries, null when all kept; owned
  double* values;                   // nnz values of kept entries, held only where a back end reads them
                                    //   after the factorisation (symindefFactorise); owned
  const double* factorValues;       // nnz values a factorisation in progress reads: values or the
                                    //   caller's array; null outside a factorisation; not owned
  int32_t* nullPivots;              // numNull 0-based indices of the null pivots; owned
  int32_t* roundingPivots;          // numRounding 0-based indices of the pivots within rounding of zero; owned
  double* roundingLevels;           // numRounding: the rounding level of each of those pivots; owned
  int32_t* perm;                    // n 1-based pivot position of each variable from the analysis; owned
  const SymIndefSolver* orderingDonor;  // record whose ordering is reused where its pattern contains ours; not owned
  int32_t analysedOrdering;         // control.ordering the current analysis was made with
  int32_t autoOrderingChosen;       // SYMINDEF_ORDERING_AMD or _METIS once the automatic ordering chose; 0 before
  int32_t analysesDone;             // symbolic analyses run (a pattern kept from before runs none)
  int32_t orderingsShared;          // of those, the ones that took the donor's ordering
  int32_t analysed;                 // 1 once a pattern is analysed
  int32_t factorised;               // 1 while factors for the current values exist
};

// Defaults: ordering auto, pivotTol 0.01, zeroPivotTol, staticPivotTol and
// exactNullPivots off, scaling on, no refinement, pivoting on, exact, MUMPS; linsolver as
// given.
void symindefDefaultControl(SymIndefControl* control, int linsolver);

// control may be null for the defaults of code 5.
SymIndefSolver* symindefConstruct(UM_context* ctx, const SymIndefControl* control);
// Releases the back end and every array; clears *solver. NULL is fine.
void symindefDestruct(SymIndefSolver** solver);
// New settings for an existing record when the caller rebuilds its matrix
// storage: a record of the same back end keeps its pattern, ordering and
// symbolic analysis (an analysis of the same pattern then runs none) but
// no factors. Returns 0 when kept, -1 when the back end differs (the caller
// then builds a new record).
int symindefReconfigure(SymIndefSolver* solver, const SymIndefControl* control);

// Releases the back end (symbolic analysis and factors) and the value copy
// of a record that is not needed for a while. Settings, pattern and ordering
// stay, so the record still serves as an orderingDonor; the next analysis
// runs in full. NULL is fine; ctx takes the pattern the back end held.
void symindefReleaseFactors(UM_context* ctx, SymIndefSolver* solver);
// 1 while a record holds a released back end (null: no).
int symindefReleased(const SymIndefSolver* solver);

// An analysis of the pattern already analysed (same order and entries, same
// ordering setting) keeps the existing ordering and symbolic analysis. A
// record with an orderingDonor of the same order whose analysed pattern
// contains the new one takes the donor's ordering instead of computing one.
// Analysis and factorisation return the status also left in
// solver->info.status; a solve only returns its own. Allocation failures of
// the layer's own arrays leave through the fatal path (-503).
int symindefAnalyse(UM_context* ctx, SymIndefSolver* solver, const SymIndefPattern* pattern);
// values: one per entry of the analysed pattern, in its order. The record
// keeps a copy only where the back end reads the values again after the
// factorisation (MUMPS, and the own LDL^T when it refines inside its solves,
// refineSteps > 0 at this call) or the pattern skipped entries; otherwise
// the factorisation reads the caller's array in place, and the caller may
// change it afterwards either way.
int symindefFactorise(UM_context* ctx, SymIndefSolver* solver, const double* values);
// Solves in place for nrhs right-hand sides stored by columns, leading
// dimension ldb >= order. On a singular factorisation it returns one
// solution of a consistent system.
int symindefSolve(UM_context* ctx, SymIndefSolver* solver, int nrhs, double* rhs, int64_t ldb);

// 1 while a record (null: none) runs with pivoting off.
int symindefPivotingOff(const SymIndefSolver* solver);
// Switches pivoting back on; a null record is fine.
void symindefPivotingOn(SymIndefSolver* solver);

// Pivot data of the current factors, per row in the caller's order (as
// MA57 reports them): invPivot[i] the diagonal entry of the inverse of the
// pivot block holding row i (of the scaled matrix when scaling is on), 0
// for a null pivot; nullMark[i] 1 for a row of a null pivot, that is beyond
// the rank. 0 done, -1 no factors or a back end that does not expose them.
int symindefInversePivots(const SymIndefSolver* solver, double* invPivot, int8_t* nullMark);

// 1 for a factorisation with null pivots or rank below the order.
int symindefIsSingular(const SymIndefInfo* info);
// The status expressed in the convention of a linear-solver code (table
// above); codes other than 1, 4, 5, 6, 7, 8 get the layer status.
int symindefKitStatus(int linsolver, const SymIndefInfo* info);
// Name of the back end a record of these settings gets (null: the defaults).
const char* symindefBackendName(const SymIndefControl* control = nullptr);
