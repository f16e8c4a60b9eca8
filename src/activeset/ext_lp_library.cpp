// Run-time binding of the external LP libraries and the life of their
// problem handles.
#include "activeset/ext_lp_library.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "activeset/activeset_state.h"
#include "core/alloc.h"
#include "core/fatal.h"
#include "core/print.h"

namespace {

// The position in this list is the table slot, because cplex_bind_check binds entry i to slot i.
// It must follow CplexFnIndex exactly: entry 2, CPXLopenCPLEX, is what CPX_OPEN calls. The
// static_assert in the header checks only the count, so two swapped names would compile and call
// the wrong routine.
const char* const kCplexSymbols[CPX_NUM_FNS] = {
    "CPXLcloseCPLEX", "CPXLfreeprob",  "CPXLopenCPLEX",   "CPXLgeterrorstring", "CPXLcreateprob",
    "CPXLsetintparam", "CPXLsetdblparam", "CPXLlpopt",     "CPXLsolution",       "CPXLgetitcnt",
    "CPXLgetbase",    "CPXLgetstat",   "CPXLcopylp",      "CPXLchgcoeflist",    "CPXLchgobj",
    "CPXLchgrhs",     "CPXLchgbds",    "CPXLgetx",        "CPXLdelsetcols"};

// Gorvat symbols in binding order with their table entries: both forms of
// the coefficient change land in one entry, the 32-bit one last.
struct GorvatSymbol {
  const char* name;
  // Entry of gorvatFns that receives the address; two rows may name the same one, and the later
  // row wins.
  GorvatFnIndex slot;
};
// Each row carries its own slot, so the order is free except for the two GRVT_CHGMCOEF rows. Row 2
// stores the 64-bit address and row 22 overwrites it, which matches GrvtChgMCoefFn and its int
// count. The 25 rows fill 24 slots.
const GorvatSymbol kGorvatSymbols[] = {
    {"GRVTloadlp64", GRVT_LOADLP},          {"GRVTloadqp64", GRVT_LOADQP},
    {"GRVTchgmcoef64", GRVT_CHGMCOEF},      {"GRVTsetintcontrol64", GRVT_SETINTCONTROL},
    {"GRVTgetintattrib64", GRVT_GETINTATTRIB}, {"GRVTchgmqobj64", GRVT_CHGMQOBJ},
    {"GRVTcreateprob", GRVT_CREATEPROB},    {"GRVTdestroyprob", GRVT_DESTROYPROB},
    {"GRVTinit", GRVT_INIT},                {"GRVTfree", GRVT_FREE},
    {"GRVTcopyprob", GRVT_COPYPROB},        {"GRVTcopycontrols", GRVT_COPYCONTROLS},
    {"GRVTlpoptimize", GRVT_LPOPTIMIZE},    {"GRVTgetdblattrib", GRVT_GETDBLATTRIB},
    {"GRVTgetlpsol", GRVT_GETLPSOL},        {"GRVTsetdblcontrol", GRVT_SETDBLCONTROL},
    {"GRVTsetcheckedmode", GRVT_SETCHECKEDMODE}, {"GRVTgetbasis", GRVT_GETBASIS},
    {"GRVTloadbasis", GRVT_LOADBASIS},      {"GRVTchgobj", GRVT_CHGOBJ},
    {"GRVTchgbounds", GRVT_CHGBOUNDS},      {"GRVTchgrhs", GRVT_CHGRHS},
    {"GRVTchgmcoef", GRVT_CHGMCOEF},        {"GRVTgetqobj", GRVT_GETQOBJ},
    {"GRVTdelcols", GRVT_DELCOLS}};

// Tried from first to last until one opens, so the newest release present is taken. The failure
// message in cplex_bind_check spells the same names out by hand; a change here needs one there.
const char* const kCplexNames[] = {
    "libcplex12100.so", "libcplex1290.so", "libcplex1280.so", "libcplex1271.so", "libcplex1270.so",
    "libcplex1263.so",  "libcplex1262.so", "libcplex1261.so", "libcplex1260.so", "libcplex125.so",
    "libcplex124.so",   "libcplex123.so",  "libcplex122.so",  "libcplex121.so",  "libcplex120.so",
    "libcplex112.so",   "libcplex111.so",  "libcplex110.so",  "libcplex102.so",  "libcplex101.so",
    "libcplex100.so",   "libcplex91.so",   "libcplex90.so",   "libcplex80.so"};

// Opens path; on failure keeps the loader's text in err.
void* openLibrary(const char* path, std::string* err) {
  // Drops any older loader error, so that the text read below belongs to this path.
  dlerror();
  // Lazy binding resolves the library's own function references at their first call, not here.
  void* handle = dlopen(path, RTLD_LAZY);
  if (handle == nullptr) {
    // The text lives in the loader's storage and a later dl call may replace it, hence the copy
    // into err.
    const char* e = dlerror();
    *err = e != nullptr ? e : "";
  }
  return handle;
}

// Looks up every symbol into a local table and fills the context's table
// only when all are found, so a table that looks bound is complete. A
// missing symbol closes the library and raises -501 with the loader's text.
template <class Name>
void bindAll(UM_context* ctx, void* handle, int numSymbols, Name nameAt, void** table, int tableSize) {
  // Sized for the larger of the two tables, since the template serves both. The null fill matters
  // for the copy at the end: a slot that no symbol names ends up null and not indeterminate.
  void* local[ULM_GORVAT_NUM_FNS > ULM_CPLEX_NUM_FNS ? ULM_GORVAT_NUM_FNS : ULM_CPLEX_NUM_FNS] = {};
  for (int i = 0; i < numSymbols; ++i) {
    int slot = 0;
    const char* name = nameAt(i, &slot);
    // A null address from dlsym is not by itself an error, so the test is dlerror, which must be
    // emptied before the lookup.
    dlerror();
    void* p = dlsym(handle, name);
    const char* e = dlerror();
    if (e != nullptr) {
      // Copied before dlclose, which may overwrite or release the loader's message.
      const std::string text = e;
      dlclose(handle);
      for (int k = 0; k < tableSize; ++k) table[k] = nullptr;
      ulm_printf(ctx, "%s\n", text.c_str());
      ulm_raise_fatal(ctx, UM_RC_LP_SOLVER_ERR);
    }
    local[slot] = p;
  }
  // The handle is neither stored nor closed on success: the library stays loaded, which keeps
  // these addresses valid.
  for (int k = 0; k < tableSize; ++k) table[k] = local[k];
}

void toStderr(UM_context* ctx, const char* text) {
  if (ctx->outlev > 0) std::fputs(text, stderr);
}

// Failure of the initialisation: -501, stage 5, and 0 for the caller.
int initFailure(UM_context* ctx) {
  // Records the failure for the caller without raising it, unlike a failed binding.
  ctx->returnCode = UM_RC_LP_SOLVER_ERR;
  ctx->requestCode = 5;
  return 0;
}

// Guards grvtUsers and is held across GRVTinit and GRVTfree themselves, so a second thread cannot
// count itself as a user while the first is still setting the library up or tearing it down.
std::mutex grvtUseMutex;
int grvtUsers = 0;  // contexts holding a use of the Gorvat library

}  // namespace

void cplex_bind_check(UM_context* ctx) {
  // One entry answers for the whole table because bindAll fills it completely or leaves it null.
  if (ctx->cplexFns[CPX_OPEN] != nullptr) return;
  std::string namedErr;
  std::string err;
  void* handle = nullptr;
  const char* named = ctx->cplexlibname;
  if (named != nullptr && named[0] != '\0') handle = openLibrary(named, &namedErr);
  // Also runs when a configured name failed to open, so a wrong cplexlibname can still end with
  // one of the fixed libraries. Each failed try overwrites err, which therefore ends with the text
  // for the last name.
  for (size_t i = 0; handle == nullptr && i < sizeof(kCplexNames) / sizeof(kCplexNames[0]); ++i)
    handle = openLibrary(kCplexNames[i], &err);
  if (handle == nullptr) {
    ulm_printf(ctx, "\n");
    // With a configured name only its own error is shown, although the fixed names were tried as
    // well.
    if (named != nullptr && named[0] != '\0') {
      ulm_printf(ctx, "ERROR: Failed to load CPLEX library '%s', error '%s'.\n", named, namedErr.c_str());
    } else {
      ulm_printf(ctx, "ERROR: Failed to load CPLEX library, error '%s'.\n", err.c_str());
      ulm_printf(ctx, "       Tried libcplex12100.so, \n");
      ulm_printf(ctx, "             libcplex1290.so, libcplex1280.so, libcplex1271.so, libcplex1270.so, \n");
      ulm_printf(ctx, "             libcplex1263.so, libcplex1262.so, libcplex1261.so, libcplex1260.so, \n");
      ulm_printf(ctx, "             libcplex125.so,  libcplex124.so,  libcplex123.so, \n");
      ulm_printf(ctx, "             libcplex122.so,  libcplex121.so,  libcplex120.so,  libcplex112.so, \n");
      ulm_printf(ctx, "             libcplex111.so,  libcplex110.so,  libcplex102.so,  libcplex101.so, \n");
      ulm_printf(ctx, "             libcplex100.so,  libcplex91.so,   libcplex90.so,   libcplex80.so\n");
    }
    ulm_raise_fatal(ctx, UM_RC_LP_SOLVER_ERR);
  }
  // The lambda maps symbol i to slot i, which is why kCplexSymbols has to keep the enum's order.
  bindAll(
      ctx, handle, CPX_NUM_FNS,
      [](int i, int* slot) {
        *slot = i;
        return kCplexSymbols[i];
      },
      ctx->cplexFns, ULM_CPLEX_NUM_FNS);
}

void gorvat_bind_check(UM_context* ctx) {
  // GRVT_INIT plays the part that CPX_OPEN plays for CPLEX; extLpRelease tests the same entry
  // before it calls into the library.
  if (ctx->gorvatFns[GRVT_INIT] != nullptr) return;
  std::string namedErr;
  std::string err;
  void* handle = nullptr;
  const char* named = ctx->gorvatlibname;
  if (named != nullptr && named[0] != '\0') handle = openLibrary(named, &namedErr);
  // Fallback for both an empty and an unusable configured name.
  if (handle == nullptr) handle = openLibrary("libgrvt.so", &err);
  if (handle == nullptr) {
    ulm_printf(ctx, "\n");
    if (named != nullptr && named[0] != '\0') {
      ulm_printf(ctx, "ERROR: Failed to load GORVAT library '%s', error '%s'.\n", named, namedErr.c_str());
    } else {
      ulm_printf(ctx, "ERROR: Failed to load GORVAT library, error '%s'.\n", err.c_str());
      ulm_printf(ctx, "       Tried libgrvt.so\n");
    }
    ulm_raise_fatal(ctx, UM_RC_LP_SOLVER_ERR);
  }
  bindAll(
      ctx, handle, static_cast<int>(sizeof(kGorvatSymbols) / sizeof(kGorvatSymbols[0])),
      [](int i, int* slot) {
        *slot = kGorvatSymbols[i].slot;
        return kGorvatSymbols[i].name;
      },
      ctx->gorvatFns, ULM_GORVAT_NUM_FNS);
}

// With two contexts the count goes 0, 1, 2 and only the first step calls GRVTinit; on release it
// goes 2, 1, 0 and only the last step calls GRVTfree. Each successful call must be matched by one
// grvtRelease.
int grvtAcquire(UM_context* ctx) {
  std::lock_guard<std::mutex> lock(grvtUseMutex);
  if (grvtUsers == 0) {
    const int rc = gorvatFn<GrvtInitFn>(ctx, GRVT_INIT)(nullptr);
    // Leaves before the count is raised, so the next caller tries the initialisation again.
    if (rc != 0) return rc;
  }
  ++grvtUsers;
  return 0;
}

void grvtRelease(UM_context* ctx) {
  std::lock_guard<std::mutex> lock(grvtUseMutex);
  if (grvtUsers <= 0) return;
  // The call goes through the table of whichever context releases last, so that table must still
  // be bound.
  if (--grvtUsers == 0) gorvatFn<GrvtFreeFn>(ctx, GRVT_FREE)();
}

namespace {

// Sized for the largest LP of the solve: the column count changes with the
// penalty mode after the set-up.
void allocIndexArrays(UM_context* ctx, ActiveSetState* as) {
  const ActiveSetSizes s = activeSetSizes(ctx, as);
  // The index list is long enough for a list of columns or of rows, now or at the largest size.
  // With 500 columns, at most 800, and 300 rows, at most 900, it gets 900 entries.
  const int64_t cols = std::max<int64_t>({as->lpNumCols, s.lpColsMax, as->lpNumRows, s.lpRowsCap});
  ulm_malloc_int(ctx, &as->lpIndexList, static_cast<uint64_t>(cols));
  ulm_malloc_char(ctx, &as->lpRowSense, static_cast<uint64_t>(std::max<int64_t>(as->lpNumRows, s.lpRowsCap)));
  ulm_malloc_char(ctx, &as->lpBoundType, static_cast<uint64_t>(ctx->pre_n));
}

// Opens one CPLEX environment and creates its problem.
int openCplexPair(UM_context* ctx, void** env, void** lp, const char* name, const char* envMsg,
                  const char* probMsg) {
  int status = 0;
  *env = cplexFn<CpxOpenFn>(ctx, CPX_OPEN)(&status);
  if (*env == nullptr) {
    if (ctx->outlev >= 1) {
      char buffer[1024] = {0};
      // No environment exists at this point, so the status is turned into text with a null one.
      cplexFn<CpxErrorStringFn>(ctx, CPX_ERRORSTRING)(nullptr, status, buffer);
      std::fputs(envMsg, stderr);
      std::fprintf(stderr, "%s", buffer);
    }
    return 0;
  }
  *lp = cplexFn<CpxCreateProbFn>(ctx, CPX_CREATEPROB)(*env, &status, name);
  if (*lp == nullptr) {
    toStderr(ctx, probMsg);
    // The environment stays open in *env; the next extLpRelease closes it.
    return 0;
  }
  return 1;
}

// The handle is cleared first and then tested along with the return code, so neither a stale
// pointer nor a success code without a problem passes as created.
int createGorvatProb(UM_context* ctx, void** prob, const char* msg) {
  *prob = nullptr;
  const int rc = gorvatFn<GrvtCreateProbFn>(ctx, GRVT_CREATEPROB)(prob);
  if (rc != 0 || *prob == nullptr) {
    toStderr(ctx, msg);
    return 0;
  }
  return 1;
}

// Sets the Gorvat library up for this record once.
int acquireGorvat(UM_context* ctx, ActiveSetState* as, const char* libName) {
  // Counts a record at most once, however often it is set up, so that the single grvtRelease in
  // extLpRelease balances it.
  if (as->grvtInUse != 0) return 1;
  const int rc = grvtAcquire(ctx);
  if (rc != 0) {
    ulm_printf(ctx, "ERROR: Failed to initialize GORVAT library %s, error %d.\n", libName, rc);
    return 0;
  }
  as->grvtInUse = 1;
  return 1;
}

const char* gorvatName(const UM_context* ctx) {
  return ctx->gorvatlibname != nullptr && ctx->gorvatlibname[0] != '\0' ? ctx->gorvatlibname : "libgrvt.so";
}

}  // namespace

int extLpInitialize(UM_context* ctx, int warmStartRequest) {
  ActiveSetState* as = ctx->as;
  // Other LP solvers need nothing from here, and that counts as success.
  if (ctx->act_lpsolver != opt::act_lpsolver::Cplex && ctx->act_lpsolver != opt::act_lpsolver::Gorvat) return 1;
  // Presolve splits ranged rows: an external model keeps the column layout
  // of the LP layer in penalty mode 2 only without them.
  if (ctx->pclass.pre_numRangedCons != 0) {
    ulm_printf(ctx, "ERROR: Internal error: ranged rows reached an external LP library.\n");
    ulm_raise_fatal(ctx, UM_RC_INTERNAL_ERROR);
  }
  if (ctx->act_lpsolver == opt::act_lpsolver::Cplex) {
    // A repeated set-up would otherwise overwrite live handles and arrays. The CPLEX path does
    // this for every warmStartRequest; only Gorvat can keep its problem.
    extLpRelease(ctx);
    cplex_bind_check(ctx);
    if (!openCplexPair(ctx, &as->cpxEnv, &as->cpxLp, "cplexlp", "\nCould not open CPLEX environment.\n",
                       "Failed to create CPLEX model.\n"))
      return initFailure(ctx);
    allocIndexArrays(ctx, as);
    if (!openCplexPair(ctx, &as->cpxEnv2, &as->cpxLp2, "cplexlp2", "\nCould not open CPLEX environment2.\n",
                       "Failed to create CPLEX model2.\n"))
      return initFailure(ctx);
    // Both problems were just created and hold no LP yet. The early return that keeps a Gorvat
    // problem leaves this flag as it is.
    as->lpReload = 1;
    return 1;
  }
  // Has to come before extLpRelease, which would destroy the problem to be kept. Without an
  // existing problem, request 2 goes through the full set-up.
  if (warmStartRequest == 2 && as->grvtProb != nullptr) return 1;
  extLpRelease(ctx);
  gorvat_bind_check(ctx);
  if (!acquireGorvat(ctx, as, gorvatName(ctx))) return initFailure(ctx);
  if (!createGorvatProb(ctx, &as->grvtProb, "Failed to create GORVAT model.\n")) return initFailure(ctx);
  allocIndexArrays(ctx, as);
  if (!createGorvatProb(ctx, &as->grvtProb2, "Failed to create GORVAT model2.\n")) return initFailure(ctx);
  as->lpReload = 1;
  return 1;
}

void extLpRelease(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  if (as == nullptr) return;
  ulm_free_int(&as->lpIndexList);
  ulm_free_char(&as->lpRowSense);
  ulm_free_char(&as->lpBoundType);
  // Handles come only from a bound table, and with an unbound one the calls below would go through
  // null pointers.
  if (ctx->cplexFns[CPX_OPEN] != nullptr) {
    auto freeProb = cplexFn<CpxFreeProbFn>(ctx, CPX_FREEPROB);
    auto closeEnv = cplexFn<CpxCloseFn>(ctx, CPX_CLOSE);
    // A CPLEX problem belongs to its environment, so it is freed before that environment is
    // closed.
    if (as->cpxLp != nullptr) freeProb(as->cpxEnv, &as->cpxLp);
    if (as->cpxEnv != nullptr) closeEnv(&as->cpxEnv);
    if (as->cpxLp2 != nullptr) freeProb(as->cpxEnv2, &as->cpxLp2);
    if (as->cpxEnv2 != nullptr) closeEnv(&as->cpxEnv2);
  }
  as->cpxLp = as->cpxEnv = as->cpxLp2 = as->cpxEnv2 = nullptr;
  if (ctx->gorvatFns[GRVT_INIT] != nullptr) {
    auto destroy = gorvatFn<GrvtDestroyProbFn>(ctx, GRVT_DESTROYPROB);
    if (as->grvtProb2 != nullptr) destroy(as->grvtProb2);
    if (as->grvtProb != nullptr) destroy(as->grvtProb);
    // Comes after both problems are destroyed, because the last release shuts the library down.
    if (as->grvtInUse != 0) grvtRelease(ctx);
  }
  as->grvtProb2 = as->grvtProb = nullptr;
  // With the flag cleared, a second call does not lower the shared count again.
  as->grvtInUse = 0;
}

void extLpCopyProblem(UM_context* from, UM_context* to) {
  // Only the main Gorvat problem is copied; a context without one, such as a CPLEX one, leaves the
  // target untouched.
  if (from->as == nullptr || from->as->grvtProb == nullptr) return;
  if (to->as == nullptr) {
    void* block = nullptr;
    // grvtProb and grvtInUse are read from this block before anything sets them, so it has to
    // arrive zeroed.
    ulm_malloc(to, &block, sizeof(ActiveSetState));
    to->as = static_cast<ActiveSetState*>(block);
  }
  ActiveSetState* as = to->as;
  if (as->grvtProb != nullptr) {
    gorvatFn<GrvtDestroyProbFn>(to, GRVT_DESTROYPROB)(as->grvtProb);
    as->grvtProb = nullptr;
  }
  gorvat_bind_check(to);
  // This function returns nothing, so failures are raised here and not handed back as in
  // extLpInitialize.
  if (!acquireGorvat(to, as, gorvatName(to))) ulm_raise_fatal(to, UM_RC_LP_SOLVER_ERR);
  if (!createGorvatProb(to, &as->grvtProb, "Failed to create GORVAT model.\n"))
    ulm_raise_fatal(to, UM_RC_LP_SOLVER_ERR);
  // The copy goes into a problem that already exists, hence the creation above; the controls need
  // a call of their own.
  gorvatFn<GrvtCopyProbFn>(to, GRVT_COPYPROB)(as->grvtProb, from->as->grvtProb, "");
  gorvatFn<GrvtCopyControlsFn>(to, GRVT_COPYCONTROLS)(as->grvtProb, from->as->grvtProb);
}

// CPLEX takes the flags as they are and ignores numCols; Gorvat needs a list of indices built from
// them. A failed deletion is only reported and still returns 0.
int extLpDeleteColumns(UM_context* ctx, int numCols, int* deleteFlags) {
  ActiveSetState* as = ctx->as;
  if (ctx->act_lpsolver == opt::act_lpsolver::Cplex) {
    if (as == nullptr || as->cpxLp == nullptr) {
      toStderr(ctx, "Failed to create CPLEX model.\n");
      ctx->returnCode = UM_RC_LP_SOLVER_ERR;
      ctx->requestCode = 5;
      return -1;
    }
    // CPXdelsetcols writes into the array: a kept column gets its new index and a deleted one -1.
    // Flags 0, 1, 1, 0 come back as 0, -1, -1, 1, whereas the Gorvat branch leaves them unchanged.
    if (cplexFn<CpxDelSetColsFn>(ctx, CPX_DELSETCOLS)(as->cpxEnv, as->cpxLp, deleteFlags) != 0)
      toStderr(ctx, "Failed to delete columns in CPLEX model.\n");
  } else if (ctx->act_lpsolver == opt::act_lpsolver::Gorvat) {
    if (as == nullptr || as->grvtProb == nullptr) {
      toStderr(ctx, "Failed to create GORVAT model.\n");
      ctx->returnCode = UM_RC_LP_SOLVER_ERR;
      ctx->requestCode = 5;
      return -1;
    }
    // Flags 0, 1, 1, 0 give the list 1, 2: ascending positions as they stand before the deletion.
    std::vector<int> list;
    for (int j = 0; j < numCols; ++j)
      if (deleteFlags[j] != 0) list.push_back(j);
    if (gorvatFn<GrvtDelColsFn>(ctx, GRVT_DELCOLS)(as->grvtProb, static_cast<int>(list.size()), list.data()) != 0)
      toStderr(ctx, "Failed to delete columns in GORVAT model.\n");
  }
  return 0;
}
