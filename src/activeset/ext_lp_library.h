// The optional external LP libraries (CPLEX, Gorvat): opened with the
// dynamic loader the first time a context needs one, bound symbol by symbol
// into the context's function tables (UM_context.cplexFns/gorvatFns), and
// their problem handles created, copied and released with the active-set
// work.
//
// No vendor header exists here: the prototypes below are the calls the
// solver makes, with the argument lists it passes.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/types.h"

// --- CPLEX --------------------------------------------------------------------
typedef int (*CpxCloseFn)(void** env);
typedef int (*CpxFreeProbFn)(void* env, void** lp);
typedef void* (*CpxOpenFn)(int* status);
typedef const char* (*CpxErrorStringFn)(void* env, int status, char* buffer);
typedef void* (*CpxCreateProbFn)(void* env, int* status, const char* name);
typedef int (*CpxSetIntParamFn)(void* env, int param, int value);
typedef int (*CpxSetDblParamFn)(void* env, int param, double value);
typedef int (*CpxLpOptFn)(void* env, void* lp);
typedef int (*CpxSolutionFn)(void* env, void* lp, int* stat, double* obj, double* x, double* pi, double* slack,
                             double* dj);
typedef int (*CpxGetItCntFn)(void* env, void* lp);
typedef int (*CpxGetBaseFn)(void* env, void* lp, int* cstat, int* rstat);
typedef int (*CpxGetStatFn)(void* env, void* lp);
typedef int (*CpxCopyLpFn)(void* env, void* lp, int ncols, int nrows, int objsense, const double* obj,
                           const double* rhs, const char* sense, const int64_t* matbeg, const int* matcnt,
                           const int* matind, const double* matval, const double* lb, const double* ub,
                           const double* rngval);
typedef int (*CpxChgCoefListFn)(void* env, void* lp, int64_t count, const int* rows, const int* cols,
                                const double* vals);
typedef int (*CpxChgIndexedFn)(void* env, void* lp, int count, const int* indices, const double* values);
typedef int (*CpxChgBdsFn)(void* env, void* lp, int count, const int* indices, const char* lu, const double* bd);
typedef int (*CpxGetXFn)(void* env, void* lp, double* x, int begin, int end);
typedef int (*CpxDelSetColsFn)(void* env, void* lp, int* delstat);

// Entries of UM_context.cplexFns, in binding order.
enum CplexFnIndex : int {
  CPX_CLOSE, CPX_FREEPROB, CPX_OPEN, CPX_ERRORSTRING, CPX_CREATEPROB, CPX_SETINTPARAM, CPX_SETDBLPARAM,
  CPX_LPOPT, CPX_SOLUTION, CPX_GETITCNT, CPX_GETBASE, CPX_GETSTAT, CPX_COPYLP, CPX_CHGCOEFLIST, CPX_CHGOBJ,
  CPX_CHGRHS, CPX_CHGBDS, CPX_GETX, CPX_DELSETCOLS, CPX_NUM_FNS
};
static_assert(CPX_NUM_FNS == ULM_CPLEX_NUM_FNS, "one table entry per CPLEX symbol");

// --- Gorvat ---------------------------------------------------------------------
typedef int (*GrvtLoadLpFn)(void* prob, const char* name, int ncols, int nrows, const char* rowtype,
                            const double* rhs, const double* range, const double* obj, const grvtint64* start,
                            const int* collen, const int* rowind, const double* rowcoef, const double* lb,
                            const double* ub);
typedef int (*GrvtLoadQpFn)(void* prob, const char* name, int ncols, int nrows, const char* rowtype,
                            const double* rhs, const double* range, const double* obj, const grvtint64* start,
                            const int* collen, const int* rowind, const double* rowcoef, const double* lb,
                            const double* ub, int nqtr, const int* qcol1, const int* qcol2, const double* qval);
typedef int (*GrvtSetIntControlFn)(void* prob, int control, grvtint64 value);
typedef int (*GrvtGetIntAttribFn)(void* prob, int attrib, grvtint64* value);
typedef int (*GrvtCreateProbFn)(void** prob);
typedef int (*GrvtDestroyProbFn)(void* prob);
typedef int (*GrvtInitFn)(const char* path);
typedef int (*GrvtFreeFn)(void);
typedef int (*GrvtCopyProbFn)(void* dest, void* src, const char* name);
typedef int (*GrvtCopyControlsFn)(void* dest, void* src);
typedef int (*GrvtLpOptimizeFn)(void* prob, const char* flags);
typedef int (*GrvtGetDblAttribFn)(void* prob, int attrib, double* value);
typedef int (*GrvtGetLpSolFn)(void* prob, double* x, double* slack, double* duals, double* dj);
typedef int (*GrvtSetDblControlFn)(void* prob, int control, double value);
typedef int (*GrvtSetCheckedModeFn)(int mode);
typedef int (*GrvtGetBasisFn)(void* prob, int* rstatus, int* cstatus);
typedef int (*GrvtChgIndexedFn)(void* prob, int count, const int* indices, const double* values);
typedef int (*GrvtChgBoundsFn)(void* prob, int count, const int* indices, const char* type, const double* bnd);
typedef int (*GrvtChgMCoefFn)(void* prob, int count, const int* rows, const int* cols, const double* vals);
typedef int (*GrvtDelColsFn)(void* prob, int count, const int* indices);

// Entries of UM_context.gorvatFns. GRVTchgmcoef64 and GRVTchgmcoef share
// GRVT_CHGMCOEF, which holds GRVTchgmcoef once the table is bound; the
// 64-bit forms, GRVTloadbasis and GRVTgetqobj are bound but never called.
enum GorvatFnIndex : int {
  GRVT_LOADLP, GRVT_LOADQP, GRVT_CHGMCOEF, GRVT_SETINTCONTROL, GRVT_GETINTATTRIB, GRVT_CHGMQOBJ,
  GRVT_CREATEPROB, GRVT_DESTROYPROB, GRVT_INIT, GRVT_FREE, GRVT_COPYPROB, GRVT_COPYCONTROLS, GRVT_LPOPTIMIZE,
  GRVT_GETDBLATTRIB, GRVT_GETLPSOL, GRVT_SETDBLCONTROL, GRVT_SETCHECKEDMODE, GRVT_GETBASIS, GRVT_LOADBASIS,
  GRVT_CHGOBJ, GRVT_CHGBOUNDS, GRVT_CHGRHS, GRVT_GETQOBJ, GRVT_DELCOLS, GRVT_NUM_FNS
};
static_assert(GRVT_NUM_FNS <= ULM_GORVAT_NUM_FNS, "one table entry per Gorvat routine");

// Typed entry of a bound table.
template <class Fn>
inline Fn cplexFn(const UM_context* ctx, CplexFnIndex i) {
  return reinterpret_cast<Fn>(ctx->cplexFns[i]);
}
template <class Fn>
inline Fn gorvatFn(const UM_context* ctx, GorvatFnIndex i) {
  return reinterpret_cast<Fn>(ctx->gorvatFns[i]);
}

// Binds the CPLEX (Gorvat) table once per context: opens the library named by
// cplexlibname (gorvatlibname) or one of the fixed names and looks up every
// symbol. Returns at once when the table is bound. A library that does not
// open or lacks a symbol prints its lines, leaves the table empty (a later
// call tries again) and raises -501.
void cplex_bind_check(UM_context* ctx);
void gorvat_bind_check(UM_context* ctx);

// GRVTinit and GRVTfree paired over the whole process: the library is set up
// by its first user and released by its last one. grvtAcquire returns
// GRVTinit's code (0 ready); a failed init counts no user.
int grvtAcquire(UM_context* ctx);
void grvtRelease(UM_context* ctx);

// The external part of the active-set initialisation for act_lpsolver 2 or
// 3: binds the library, opens both environments (CPLEX) or sets up the
// library (Gorvat), creates both problems and allocates lpIndexList,
// lpRowSense and lpBoundType. warmStartRequest 2 keeps an existing Gorvat
// problem. Returns 1, or 0 after a failure with returnCode -501 and
// requestCode 5 (a binding failure raises -501 instead). Needs ctx->as with
// its dimensions set.
int extLpInitialize(UM_context* ctx, int warmStartRequest);

// Frees the three index arrays and releases both CPLEX problem/environment
// pairs or both Gorvat problems (the second first) and this context's use of
// the Gorvat library; every handle is cleared. Safe to call twice.
void extLpRelease(UM_context* ctx);

// The context copy: when from holds a Gorvat problem, binds the Gorvat table
// on to, sets the library up for it and gives it a copy of the problem and
// its controls.
void extLpCopyProblem(UM_context* from, UM_context* to);

// Removes LP columns from the external problem (the switch of lpPenaltyMode
// to 2): deleteFlags holds one int per column of the library's problem, 1 to
// delete. Returns 0, or -1 with returnCode -501 and requestCode 5 when the
// library's problem does not exist. No effect for act_lpsolver 1.
int extLpDeleteColumns(UM_context* ctx, int numCols, int* deleteFlags);
