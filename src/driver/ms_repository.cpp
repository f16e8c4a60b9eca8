// The multistart repository: distinct feasible points, best first in the
// points file, the worst replaced when a better one arrives.
#include <cfloat>
#include <cstdlib>
#include <cstring>

#include "core/alloc.h"
#include "core/array_utils.h"
#include "core/fatal.h"
#include "core/owner.h"
#include "core/print.h"
#include "driver/multistart.h"

namespace {

// Keeps distinct feasible points of a multistart run in parallel arrays indexed by slot, and
// writes them to a text file. MSREPaddPoint drops duplicates, fills the next slot while there is
// room, and then lets a new point compete with the worst one held. Slots are not kept sorted; the
// ranking is worked out when the file is written, which with writeFile set to 1 happens after each
// accepted point. Nothing here takes a lock, so callers must serialise access.
constexpr const char* kPointsFile = "ulmora_mspoints.log";

// a better than b in the objective (never for a goal without ordering).
bool objBetter(const MSREP* rep, double a, double b) {
  if (rep->objGoal == 0) return a < b;
  if (rep->objGoal == 1) return a > b;
  return false;
}

// With no tolerance the values must be exactly equal; MSREPaddPoint passes 0 for a saveTol of zero
// or less.
bool sameValue(double a, double b, double tol) { return tol > 0.0 ? equalFloatsLarge(a, b, tol) != 0 : a == b; }

// The objective, the variables and the multipliers must all agree, so two solves that reach the
// same x with different multipliers are both kept. The objective goes first because it can settle
// the matter without scanning the vectors.
bool isDuplicate(const MSREP* rep, int32_t k, const double* x, const double* lambda, double obj, double tol) {
  if (!sameValue(rep->pointObj[k], obj, tol)) return false;
  for (int32_t j = 0; j < rep->numVars; ++j)
    if (!sameValue(rep->pointX[k][j], x[j], tol)) return false;
  for (int32_t j = 0; j < rep->numLambda; ++j)
    if (!sameValue(rep->pointLambda[k][j], lambda[j], tol)) return false;
  return true;
}

// Slot k is worse than slot w when looking for the point to replace.
bool worseThan(const MSREP* rep, int32_t k, int32_t w) {
  // Feasibility errors count only when neither objective is better. For a goal other than 0 or 1,
  // objBetter is false both ways, so the errors alone decide.
  if (objBetter(rep, rep->pointObj[w], rep->pointObj[k])) return true;
  if (objBetter(rep, rep->pointObj[k], rep->pointObj[w])) return false;
  if (rep->pointAbsFeasError[k] != rep->pointAbsFeasError[w])
    return rep->pointAbsFeasError[k] > rep->pointAbsFeasError[w];
  if (rep->pointRelFeasError[k] != rep->pointRelFeasError[w])
    return rep->pointRelFeasError[k] > rep->pointRelFeasError[w];
  return rep->pointAbsOptError[k] > rep->pointAbsOptError[w] || rep->pointRelOptError[k] > rep->pointRelOptError[w];
}

// The new point (obj and errors) replaces slot w.
bool replaces(const MSREP* rep, int32_t w, double obj, double absFeas, double relFeas, double absOpt, double relOpt) {
  // A newcomer with the same objective and the same errors takes the slot, since the last test is
  // then true.
  if (objBetter(rep, obj, rep->pointObj[w])) return true;
  if (objBetter(rep, rep->pointObj[w], obj)) return false;
  if (absFeas != rep->pointAbsFeasError[w]) return absFeas < rep->pointAbsFeasError[w];
  if (relFeas != rep->pointRelFeasError[w]) return relFeas < rep->pointRelFeasError[w];
  if (absOpt < rep->pointAbsOptError[w]) return true;
  return !(relOpt > rep->pointRelOptError[w]);
}

// Slot k is written before the current choice w.
bool writtenBefore(const MSREP* rep, int32_t k, int32_t w) {
  if (objBetter(rep, rep->pointObj[k], rep->pointObj[w])) return true;
  if (objBetter(rep, rep->pointObj[w], rep->pointObj[k])) return false;
  if (rep->pointAbsFeasError[k] != rep->pointAbsFeasError[w])
    return rep->pointAbsFeasError[k] < rep->pointAbsFeasError[w];
  if (rep->pointRelFeasError[k] != rep->pointRelFeasError[w])
    return rep->pointRelFeasError[k] < rep->pointRelFeasError[w];
  return rep->pointAbsOptError[k] <= rep->pointAbsOptError[w] && rep->pointRelOptError[k] < rep->pointRelOptError[w];
}

// Vectors of a later slot: plain allocations, so that running out of memory
// only stops the repository from growing.
bool allocateSlot(MSREP* rep, int32_t k) {
  auto* x = static_cast<double*>(std::calloc(static_cast<size_t>(rep->numVars), sizeof(double)));
  auto* l = static_cast<double*>(std::calloc(static_cast<size_t>(rep->numLambda > 0 ? rep->numLambda : 1),
                                             sizeof(double)));
  // A slot gets both vectors or neither. free accepts null, so a half-finished pair is released
  // here and the slot's entries stay untouched.
  if (x == nullptr || l == nullptr) {
    std::free(x);
    std::free(l);
    return false;
  }
  rep->pointX[k] = x;
  rep->pointLambda[k] = l;
  return true;
}

void writeBlock(const MSREP* rep, UM_context* ctx, FILE* f, int32_t k) {
  std::fprintf(f, "\n// Next feasible point.\n");
  std::fprintf(f, "numVars = %d\n", rep->numVars);
  std::fprintf(f, "numCons = %d\n", rep->numCons);
  std::fprintf(f, "%s", rep->objGoal == 0   ? "objGoal = MINIMIZE\n"
                        : rep->objGoal == 1 ? "objGoal = MAXIMIZE\n"
                                            : "objGoal = FEASIBLE\n");
  std::fprintf(f, "obj = %24.16e\n", rep->pointObj[k]);
  std::fprintf(f, "ulmoraStatus = %d\n", rep->pointStatus[k]);
  std::fprintf(f, "localSolveNumber = %d\n", rep->pointSolveNumber[k]);
  std::fprintf(f, "feasibleErrorAbsolute = %10.2e\n", rep->pointAbsFeasError[k]);
  std::fprintf(f, "feasibleErrorRelative = %10.2e\n", rep->pointRelFeasError[k]);
  std::fprintf(f, "optimalityErrorAbsolute = %10.2e\n", rep->pointAbsOptError[k]);
  std::fprintf(f, "optimalityErrorRelative = %10.2e\n", rep->pointRelOptError[k]);
  for (int32_t j = 0; j < rep->numVars; ++j) {
    // A variable without a name, or with an index beyond ctx->n, is written by its index instead.
    const char* name = ctx->xNames != nullptr && j < ctx->n ? ctx->xNames[j] : nullptr;
    if (name != nullptr)
      std::fprintf(f, "%15s = %24.16e\n", name, rep->pointX[k][j]);
    else
      std::fprintf(f, "x[%d] = %24.16e\n", j, rep->pointX[k][j]);
  }
  for (int32_t j = 0; j < rep->numLambda; ++j) std::fprintf(f, "lambda[%d] = %24.16e\n", j, rep->pointLambda[k][j]);
}

// The arrays of a repository of capacity above 0.
void fillRepository(UM_context* ctx, MSREP* rep, int32_t writeFile) {
  const uint64_t cap = static_cast<uint64_t>(rep->capacity);
  ulm_malloc_double(ctx, &rep->pointObj, cap);
  ulm_malloc_double(ctx, &rep->pointAbsFeasError, cap);
  ulm_malloc_double(ctx, &rep->pointRelFeasError, cap);
  ulm_malloc_double(ctx, &rep->pointAbsOptError, cap);
  ulm_malloc_double(ctx, &rep->pointRelOptError, cap);
  ulm_malloc_int(ctx, &rep->pointStatus, cap);
  ulm_malloc_int(ctx, &rep->pointSolveNumber, cap);
  ulm_malloc_int(ctx, &rep->pointWritten, cap);
  ulm_malloc(ctx, reinterpret_cast<void**>(&rep->pointX), cap * sizeof(double*));
  ulm_malloc(ctx, reinterpret_cast<void**>(&rep->pointLambda), cap * sizeof(double*));
  // Only slot 0 gets its vectors now, so the first point can be stored without allocating. Later
  // slots get theirs when first filled, which keeps a large capacity cheap until it is used.
  if (!allocateSlot(rep, 0)) throwAllocError(ctx);
  // No point is held yet, so this writes just the header lines.
  if (writeFile == 1) MSREPwriteToFile(rep, ctx);
}

}  // namespace

MSREP* MSREPconstruct(UM_context* ctx, int32_t capacity, int32_t writeFile, int32_t objGoal, int32_t numVars,
                      int32_t numCons, double saveTol) {
  // A model without variables gets null here; MSREPaddPoint accepts a null repository and does
  // nothing.
  if (capacity < 0 || numVars < 1 || numCons < 0) return nullptr;
  MSREP* rep = nullptr;
  ulm_malloc(ctx, reinterpret_cast<void**>(&rep), sizeof(MSREP));
  rep->capacity = capacity;
  rep->saveTol = saveTol;
  rep->writeFile = writeFile;
  rep->objGoal = objGoal;
  rep->numVars = numVars;
  rep->numCons = numCons;
  const bool lsq = ctx->isLeastSquares != 0 && ctx->nR > 0;
  // Must agree with numLambda in initMultiStartMemory, because MSREPaddPoint copies this many
  // values from the solve's multipliers.
  rep->numLambda = lsq ? numVars : numVars + numCons;
  rep->count = 0;
  // Capacity 0 is a valid repository that keeps nothing: it has no arrays and writes no file.
  if (capacity == 0) return rep;
  // A failed allocation below releases the part already built.
  UmOwner owner(rep, &MSREPdestruct);
  fillRepository(ctx, rep, writeFile);
  return owner.release();
}


// Also serves a partly built repository, whose slot tables may still be null. Slots never filled
// must hold null pointers, which free accepts. The vectors go before the tables, since only the
// tables know where they are.
void MSREPdestruct(MSREP** handle) {
  MSREP* rep = *handle;
  if (rep == nullptr) return;
  for (int32_t k = 0; k < rep->capacity; ++k) {
    if (rep->pointX != nullptr) std::free(rep->pointX[k]);
    if (rep->pointLambda != nullptr) std::free(rep->pointLambda[k]);
  }
  ulm_free_any(&rep->pointLambda);
  ulm_free_any(&rep->pointX);
  ulm_free_int(&rep->pointWritten);
  ulm_free_int(&rep->pointSolveNumber);
  ulm_free_int(&rep->pointStatus);
  ulm_free_double(&rep->pointRelOptError);
  ulm_free_double(&rep->pointAbsOptError);
  ulm_free_double(&rep->pointRelFeasError);
  ulm_free_double(&rep->pointAbsFeasError);
  ulm_free_double(&rep->pointObj);
  ulm_free_any(handle);
}

void MSREPaddPoint(MSREP* rep, UM_context* ctx, const double* x, const double* lambda, int32_t status,
                   int32_t solveNumber, double obj, double absFeasError, double relFeasError, double absOptError,
                   double relOptError) {
  if (rep == nullptr || rep->capacity == 0) return;
  const double tol = rep->saveTol > 0.0 ? rep->saveTol : 0.0;
  for (int32_t k = 0; k < rep->count; ++k)
    if (isDuplicate(rep, k, x, lambda, obj, tol)) return;

  int32_t slot = -1;
  if (rep->count == 0) {
    slot = 0;
  } else if (rep->count < rep->capacity) {
    // Slots freed by a lowered capacity keep their vectors until the end.
    if (rep->pointX[rep->count] != nullptr || allocateSlot(rep, rep->count)) {
      slot = rep->count;
    } else {
      // With the capacity cut to what is held, new points compete for the existing slots from now
      // on and the allocation is not tried again.
      rep->capacity = rep->count;
      ulm_printf(ctx, "WARNING: cannot allocate more memory for multi-start repository\n");
    }
  }
  if (slot < 0) {
    // Here the repository is full and holds at least one point, so slot 0 is a valid first
    // candidate.
    int32_t worst = 0;
    for (int32_t k = 1; k < rep->count; ++k)
      if (worseThan(rep, k, worst)) worst = k;
    if (!replaces(rep, worst, obj, absFeasError, relFeasError, absOptError, relOptError)) return;
    slot = worst;
  }

  rep->pointObj[slot] = obj;
  rep->pointAbsFeasError[slot] = absFeasError;
  rep->pointRelFeasError[slot] = relFeasError;
  rep->pointAbsOptError[slot] = absOptError;
  rep->pointRelOptError[slot] = relOptError;
  rep->pointStatus[slot] = status;
  rep->pointSolveNumber[slot] = solveNumber;
  std::memcpy(rep->pointX[slot], x, static_cast<size_t>(rep->numVars) * sizeof(double));
  std::memcpy(rep->pointLambda[slot], lambda, static_cast<size_t>(rep->numLambda) * sizeof(double));
  // A free slot was filled only if count is still below capacity; a replacement happens with the
  // two equal. With capacity 5 and count 3, slot 3 was filled and count becomes 4, while at 5 of 5
  // it stays.
  if (rep->count < rep->capacity) ++rep->count;
  if (rep->writeFile == 1) MSREPwriteToFile(rep, ctx);
}

// Works as a selection sort that leaves the slots in place: each round scans for the best slot not
// yet written, so the work grows with the square of the count. pointWritten is scratch for one
// call and is reset first. If the file cannot be opened, the call returns quietly and the points
// in memory are unaffected.
void MSREPwriteToFile(MSREP* rep, UM_context* ctx) {
  FILE* f = openOutputFile(ctx, kPointsFile, 0, 0);
  if (f == nullptr) return;
  char release[15];
  ULM_get_release(14, release);
  std::fprintf(f, "// %s Multi-start Repository for feasible points.\n", release);
  std::fprintf(f, "// Each point contains information about the problem and the point.\n");
  std::fprintf(f, "// Points are sorted by objective value, from best to worst.\n\n");
  for (int32_t k = 0; k < rep->count; ++k) rep->pointWritten[k] = 0;
  for (int32_t done = 0; done < rep->count; ++done) {
    int32_t pick = -1;
    for (int32_t k = 0; k < rep->count; ++k) {
      if (rep->pointWritten[k] != 0) continue;
      // In a full tie writtenBefore is false, so the lower slot is written first.
      if (pick < 0 || writtenBefore(rep, k, pick)) pick = k;
    }
    writeBlock(rep, ctx, f, pick);
    // Flushing after each block hands finished points to the system even if the program ends
    // before the file is closed.
    std::fflush(f);
    rep->pointWritten[pick] = 1;
  }
  std::fclose(f);
}
