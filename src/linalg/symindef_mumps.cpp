// MUMPS (sequential) back end of the symmetric indefinite solver layer.
//
// MUMPS keeps state that is not safe to touch from two threads at once, so
// every call into it holds the process-wide lock of the solver libraries.
// Its only threads are the BLAS library's: a call runs them with the
// record's count and gives the count it found back, for the BLAS library
// otherwise runs with the library's whole processor count, whose idle
// members spin while others' work holds the processors.
#include <dmumps_c.h>

#include <climits>
#include <mutex>

#include "core/alloc.h"
#include "core/thread_controls.h"
#include "linalg/solver_library_lock.h"
#include "linalg/symindef_backend.h"

namespace {

constexpr int kUseCommWorld = -987654;  // the sequential MPI stub's communicator
constexpr int kWorkspaceRetries = 6;    // doublings of the workspace relaxation

struct MumpsState {
  DMUMPS_STRUC_C id;  // the MUMPS instance
  int32_t workRelax;  // ICNTL(14): percentage of extra workspace
};

void callMumps(DMUMPS_STRUC_C* id, int job, int threads) {
  std::lock_guard<std::mutex> lock(solverLibraryLock());
  const int found = threadControlsGetBlasLibraryThreads();
  const bool swap = found > 0 && threads > 0 && threads != found;
  if (swap) threadControlsSetBlasLibraryThreads(threads);
  id->job = job;
  dmumps_c(id);
  if (swap) threadControlsSetBlasLibraryThreads(found);
}

// MUMPS reports large counts negated, in millions.
int64_t count64(int v) { return v >= 0 ? v : -static_cast<int64_t>(v) * 1000000; }

bool workspaceShort(int code) {
  switch (code) {
    case -8: case -9: case -11: case -12: case -14: case -15: case -17: case -20: case -27:
      return true;
    default:
      return false;
  }
}

int statusOf(int code) {
  if (code >= 0) return SYMINDEF_OK;
  switch (code) {
    case -5: case -7: case -13: case -19:
      return SYMINDEF_ERR_MEMORY;
    case -16:
      return SYMINDEF_ERR_ARGUMENT;
    default:
      return SYMINDEF_ERR_BACKEND;
  }
}

void applyControl(MumpsState* st, const SymIndefControl& c) {
  DMUMPS_STRUC_C& id = st->id;
  id.icntl[0] = -1;  // no error, diagnostic or global output
  id.icntl[1] = -1;
  id.icntl[2] = -1;
  id.icntl[3] = 0;
  id.icntl[5] = 0;   // no maximum transversal: analysis reads the pattern only
  id.icntl[7] = c.scaling != 0 ? 7 : 0;  // scaling computed at factorisation
  id.icntl[9] = c.refineSteps > 0 ? c.refineSteps : 0;
  id.icntl[10] = 0;
  id.icntl[11] = 1;  // usual ordering on the whole pattern
  id.icntl[13] = st->workRelax;
  id.icntl[20] = 0;  // centralised dense solution
  id.icntl[23] = 1;  // detect null pivots
  id.cntl[0] = c.pivotTol >= 0.0 ? c.pivotTol : 0.01;
  id.cntl[2] = c.zeroPivotTol > 0.0 ? c.zeroPivotTol : 0.0;
  id.cntl[3] = c.staticPivotTol >= 0.0 ? c.staticPivotTol : -1.0;
}

void bindMatrix(SymIndefSolver* s, MumpsState* st) {
  st->id.n = s->n;
  st->id.nnz = s->nnz;
  st->id.nz = s->nnz <= INT_MAX ? static_cast<int>(s->nnz) : 0;
  st->id.irn = s->irn;
  st->id.jcn = s->jcn;
  st->id.a = s->values;
}

void recordCall(SymIndefSolver* s, const MumpsState* st) {
  s->info.backendStatus = st->id.infog[0];
  s->info.backendDetail = st->id.infog[1];
}

int mumpsCreate(UM_context* ctx, void** state) {
  void* p = nullptr;
  ulm_malloc(ctx, &p, sizeof(MumpsState));
  auto* st = static_cast<MumpsState*>(p);
  st->id.comm_fortran = kUseCommWorld;
  st->id.par = 1;
  st->id.sym = 2;  // general symmetric: LDL^T with 1x1 and 2x2 pivots
  callMumps(&st->id, -1, 1);
  if (st->id.infog[0] < 0) {
    const int status = statusOf(st->id.infog[0]);
    ulm_free(&p);
    return status == SYMINDEF_OK ? SYMINDEF_ERR_BACKEND : status;
  }
  st->workRelax = st->id.icntl[13] > 0 ? st->id.icntl[13] : 20;
  *state = st;
  return SYMINDEF_OK;
}

void mumpsRelease(void** state) {
  if (state == nullptr || *state == nullptr) return;
  auto* st = static_cast<MumpsState*>(*state);
  callMumps(&st->id, -2, 1);
  ulm_free(state);
}

int mumpsAnalyse(UM_context* /*ctx*/, SymIndefSolver* s, void* state, const int32_t* perm) {
  auto* st = static_cast<MumpsState*>(state);
  applyControl(st, s->control);
  bindMatrix(s, st);
  st->id.icntl[6] = perm != nullptr ? 1 : 0;  // given order, or approximate minimum degree
  st->id.perm_in = const_cast<int32_t*>(perm);
  callMumps(&st->id, 1, s->control.numThreads);
  st->id.perm_in = nullptr;
  recordCall(s, st);
  if (st->id.infog[0] < 0) return statusOf(st->id.infog[0]);
  s->info.flopsForecast = st->id.rinfog[0];
  s->info.factorNnzForecast = count64(st->id.infog[19]);
  if (st->id.sym_perm != nullptr)
    for (int i = 0; i < s->n; ++i) s->perm[i] = st->id.sym_perm[i];
  else if (perm != nullptr)
    for (int i = 0; i < s->n; ++i) s->perm[i] = perm[i];
  return SYMINDEF_OK;
}

int mumpsFactorise(UM_context* ctx, SymIndefSolver* s, void* state) {
  auto* st = static_cast<MumpsState*>(state);
  bindMatrix(s, st);
  for (int attempt = 0;; ++attempt) {
    applyControl(st, s->control);
    callMumps(&st->id, 2, s->control.numThreads);
    recordCall(s, st);
    if (!workspaceShort(st->id.infog[0]) || attempt == kWorkspaceRetries) break;
    // Too little workspace for the pivoting that happened: more room, again.
    st->workRelax *= 2;
  }
  const int code = st->id.infog[0];
  if (code < 0) return workspaceShort(code) ? SYMINDEF_ERR_MEMORY : statusOf(code);
  s->info.numNeg = st->id.infog[11];
  s->info.numNull = st->id.infog[27];
  s->info.numPerturbed = st->id.infog[24];
  s->info.flops = st->id.rinfog[2];
  s->info.factorNnz = count64(st->id.infog[28]);
  s->info.memoryBytes = static_cast<int64_t>(st->id.infog[21]) * 1000000;  // megabytes used by the factorisation
  if (s->info.numNull > 0) {
    ulm_malloc_int(ctx, &s->nullPivots, s->info.numNull);
    for (int k = 0; k < s->info.numNull; ++k) s->nullPivots[k] = st->id.pivnul_list[k] - 1;
  }
  return SYMINDEF_OK;
}

int mumpsSolve(UM_context* /*ctx*/, SymIndefSolver* s, void* state, int nrhs, double* rhs, int64_t ldb) {
  auto* st = static_cast<MumpsState*>(state);
  if (ldb > INT_MAX) return SYMINDEF_ERR_ARGUMENT;
  applyControl(st, s->control);
  bindMatrix(s, st);
  st->id.rhs = rhs;
  st->id.nrhs = nrhs;
  st->id.lrhs = static_cast<int>(ldb);
  callMumps(&st->id, 3, s->control.numThreads);
  st->id.rhs = nullptr;
  recordCall(s, st);
  return statusOf(st->id.infog[0]);
}

}  // namespace

const SymIndefBackendOps symindefMumpsOps = {"MUMPS",    mumpsCreate,  mumpsAnalyse, mumpsFactorise,
                                             mumpsSolve, mumpsRelease, nullptr,      nullptr};
