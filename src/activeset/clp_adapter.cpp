// The simplex engine's adapter: guards, handle life cycle, message callback
// and the plain forwards. Nothing here prints except ulmClp_printModel.
#include "activeset/clp_adapter.h"

#include <ClpConfig.h>
#include <ClpEventHandler.hpp>
#include <ClpPackedMatrix.hpp>
#include <ClpSimplex.hpp>
#include <ClpSolve.hpp>
#include <CoinError.hpp>
#include <CoinMessageHandler.hpp>
#include <CoinPackedMatrix.hpp>
#include <Idiot.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "core/sigint_keep.h"

// Puts a C interface over the Clp simplex engine: callers hold a handle that owns one engine
// model, an optional message handler and the state left by failures. Loading, matrix changes, the
// main dual and primal solves and the basis queries run through a guard that turns exceptions into
// return codes and can mark the handle damaged. Deletion reads that mark and sets a damaged engine
// model aside instead of freeing it. A basis query needs an earlier solve whose start/finish
// option made the engine keep its factorization. Most other functions forward straight to the
// engine, passing int column starts unconverted, hence this assertion.
static_assert(std::is_same<CoinBigIndex, int>::value, "the adapter passes 32-bit column starts to the engine");

namespace {

// Forwards engine messages to a C callback, then prints them as the base
// handler does.
class ulmClpMessageHandler : public CoinMessageHandler {
 public:
  // Field copies handed to the callback; further fields are cut.
  static constexpr int maxFields = 10;

  ulmClpMessageHandler() = default;
  ulmClpMessageHandler(ulmClp_Simplex* model, FILE* userPointer) : CoinMessageHandler(userPointer), model_(model) {}
  ulmClpMessageHandler(const ulmClpMessageHandler& rhs) = default;
  // Takes over the settings of whatever handler the engine uses now, such as its log level. The
  // argument counts as a plain base handler even when it is one of ours, so model_ and callback_
  // start null and must be set afterwards.
  explicit ulmClpMessageHandler(const CoinMessageHandler& rhs) : CoinMessageHandler(rhs) {}
  ulmClpMessageHandler& operator=(const ulmClpMessageHandler& rhs) = default;
  ~ulmClpMessageHandler() override = default;

  // Called by the engine once a message is complete. The fields are gathered into local arrays for
  // the callback, and the base class still prints, so registering a callback adds to the normal
  // output and does not replace it.
  int print() override {
    if (callback_ != nullptr) {
      int number = currentMessage().externalNumber();
      // Messages from other sources may reuse Clp's numbers; the offset keeps them apart for the
      // callback. Message 5 of another source arrives as 1000005, message 5 of Clp as 5.
      if (currentSource() != "Clp") number += 1000000;
      double dvec[maxFields];
      int ivec[maxFields];
      char* cvec[maxFields];
      // The counts are cut together with the copies, so the callback never reads past the arrays:
      // a message with 14 doubles is passed on as nd = 10.
      const int nd = std::min(numberDoubleFields(), maxFields);
      const int ni = std::min(numberIntFields(), maxFields);
      const int nc = std::min(numberStringFields(), maxFields);
      for (int i = 0; i < nd; ++i) dvec[i] = doubleValue(i);
      for (int i = 0; i < ni; ++i) ivec[i] = static_cast<int>(intValue(i));
      // Counts the strings really copied, not those the message has. If malloc fails at the third
      // string, the callback gets 2 strings, and the loop after it frees exactly those 2.
      int copied = 0;
      for (; copied < nc; ++copied) {
        const std::string s = stringValue(copied);
        cvec[copied] = static_cast<char*>(std::malloc(s.size() + 1));
        if (cvec[copied] == nullptr) break;
        std::memcpy(cvec[copied], s.c_str(), s.size() + 1);
      }
      // The arrays and strings live only for this call: a callback that wants to keep a text must
      // copy it. It must neither free the strings nor change the pointers in cvec, since they are
      // freed from there next.
      callback_(model_, number, nd, dvec, ni, ivec, copied, cvec);
      for (int i = 0; i < copied; ++i) std::free(cvec[i]);
    }
    return CoinMessageHandler::print();
  }

  // The copy keeps model_ and callback_, so a clone reports to the same callback for the same
  // handle. The caller owns the result.
  CoinMessageHandler* clone() const override { return new ulmClpMessageHandler(*this); }

  ulmClp_Simplex* model() const { return model_; }
  void setModel(ulmClp_Simplex* model) { model_ = model; }
  void setCallBack(ulmClp_callback callback) { callback_ = callback; }

 private:
  ulmClp_Simplex* model_ = nullptr;      // the handle the messages belong to, not owned
  ulmClp_callback callback_ = nullptr;   // may be null
};

// A model's test switch (see ulmClp_testFailNextCall) as the code the call
// then ends with; 0 when unarmed. It fires once.
int injectedFailure(int* failNext) {
  // A null pointer means the call has no test switch, as when a model is being created or copied.
  if (failNext == nullptr) return 0;
  // The switch is read and cleared before it is decoded, so a kind other than 1 or 2 is used up
  // too, without effect.
  const int kind = *failNext;
  *failNext = 0;
  return kind == 1 ? ulmClp_engineFailure : kind == 2 ? ulmClp_outOfMemory : 0;
}

// Runs one engine call; failures become -99 (memory) or -100 (anything else).
// Out of memory inside the call sets *damaged: the engine does not undo
// what it had half done, and releasing its model then may free a block
// twice.
template <class F>
int guarded(F&& call, bool* damaged = nullptr, int* failNext = nullptr) {
  // An injected failure returns before the engine is touched. It therefore leaves *damaged alone
  // even when it reports out of memory, and the model can still be released in the normal way.
  if (const int injected = injectedFailure(failNext); injected != 0) return injected;
  try {
    // On success the engine's own return value passes through unchanged, so callers tell failures
    // apart only by the two reserved negative codes.
    return call();
  } catch (const std::bad_alloc&) {
    // Only bad_alloc marks the model; other exceptions end in a plain failure code and leave the
    // later release as it is. Calls that pass no flag report the code alone.
    if (damaged != nullptr) *damaged = true;
    return ulmClp_outOfMemory;
  } catch (...) {
    return ulmClp_engineFailure;
  }
}

// One engine solve, which puts a SIGINT handler of the engine's own in
// place for its duration: the caller's disposition comes back whole.
template <class F>
int guardedSolve(F&& call, bool* damaged, int* failNext) {
  // Must be constructed before the call and outlive it. Since guarded turns exceptions into codes,
  // the destructor runs after the engine has finished on the failing paths as well.
  const UlmSigintKeep keep;
  return guarded(std::forward<F>(call), damaged, failNext);
}

// Engine objects that a failure left half updated. They are never
// released, and stay listed so that the process still holds them; the list
// itself is never destroyed, or the objects would be lost at exit.
std::mutex abandonedMutex;
// A plain pointer, not a static vector object: a static vector would be destroyed at exit and take
// the only references to the listed objects with it.
std::vector<const void*>* abandoned = nullptr;

// Takes any engine object by address alone and never calls its destructor. Null is ignored, and
// the lock lets several threads give up models at the same time.
void abandon(const void* object) {
  if (object == nullptr) return;
  std::lock_guard<std::mutex> lock(abandonedMutex);
  try {
    // The list is created on first use, inside the try, because this code runs after memory has
    // already run out and the allocation may well fail.
    if (abandoned == nullptr) abandoned = new std::vector<const void*>();
    abandoned->push_back(object);
  } catch (...) {
    // Not even the list grows: the object is lost, which is still safer.
  }
}

}  // namespace

// The handle given out to callers. model is non-null in each handle that ulmClp_newModel or
// ulmClp_copyModel returns. The handler is owned here because the engine does not delete a handler
// that was passed in to it.
struct ulmClp_Simplex {
  ClpSimplex* model = nullptr;               // engine model, owned
  ulmClpMessageHandler* handler = nullptr;   // owned; null until a callback is registered
  int startFinishOption = 0;                 // passed to every ulmClp_dual / ulmClp_primal
  bool damaged = false;                      // out of memory inside an engine call left model half updated
  int failNext = 0;                          // test switch: the next guarded call on this model fails
};

// The engine model keeps a handler of its own (same log level) so it never
// uses ours once we delete it.
static void restoreOwnHandler(ClpSimplex* model) {
  // The level is read first, since the default handler that replaces the current one starts with a
  // level of its own. Afterwards the engine owns its handler again and our object is no longer
  // referenced.
  const int level = model->logLevel();
  model->setDefaultMessageHandler();
  model->setLogLevel(level);
}

extern "C" {

// Arms the test switch: kind 1 makes the next guarded call on this model end as an engine failure,
// kind 2 as out of memory, and 0 disarms it. It stays armed across calls that do not go through
// the guard.
void ulmClp_testFailNextCall(ulmClp_Simplex* model, int kind) {
  if (model != nullptr) model->failNext = kind;
}

const char* ulmClp_Version(void) { return CLP_VERSION; }
int ulmClp_VersionMajor(void) { return CLP_VERSION_MAJOR; }
int ulmClp_VersionMinor(void) { return CLP_VERSION_MINOR; }
int ulmClp_VersionRelease(void) { return CLP_VERSION_RELEASE; }

// Lends the engine model out; the handle keeps ownership, so the pointer must not be deleted and
// ends with the handle.
ClpSimplex* ulmClp_engineModel(ulmClp_Simplex* model) { return model != nullptr ? model->model : nullptr; }

// Returns null if either the handle or the engine model cannot be created. The handle is allocated
// with nothrow because that step lies outside the guard.
ulmClp_Simplex* ulmClp_newModel(void) {
  ulmClp_Simplex* handle = new (std::nothrow) ulmClp_Simplex;
  if (handle == nullptr) return nullptr;
  const int rc = guarded([&] {
    handle->model = new ClpSimplex();
    return 0;
  });
  if (rc != 0) {
    // The constructor is the only step that can fail here, so handle->model is still null and
    // deleting the handle is enough.
    delete handle;
    return nullptr;
  }
  return handle;
}

// Copies the engine model only. The new handle starts with its default fields: no callback,
// startFinishOption 0, no damage mark and no armed test switch. A caller that needs the option or
// a callback must set them again on the copy.
ulmClp_Simplex* ulmClp_copyModel(const ulmClp_Simplex* source) {
  ulmClp_Simplex* handle = new (std::nothrow) ulmClp_Simplex;
  if (handle == nullptr) return nullptr;
  const int rc = guarded([&] {
    handle->model = new ClpSimplex(*source->model);
    // A copied engine model would share the source's callback handler.
    if (source->handler != nullptr) restoreOwnHandler(handle->model);
    return 0;
  });
  if (rc != 0) {
    // The failure may come from the copy itself, leaving model null, or from the handler change
    // after it, with a complete model in place. Deleting covers both, as delete on null does
    // nothing.
    delete handle->model;
    delete handle;
    return nullptr;
  }
  return handle;
}

// Accepts null. The handle must not be used afterwards, nor any array pointer obtained from its
// engine model.
void ulmClp_deleteModel(ulmClp_Simplex* model) {
  if (model == nullptr) return;
  if (model->damaged)
    abandon(model->model);
  else
    delete model->model;
  // Comes after the engine model, which may still point to this handler while it is being
  // destroyed. Handler and handle are freed even when the engine model was set aside, as they
  // belong to the adapter.
  delete model->handler;
  delete model;
}

// Lets other code put its own half-updated engine objects on the same list; from then on nobody
// may delete them.
void ulmClp_keepUnreleased(const void* object) { abandon(object); }

// For a caller that knows of an out of memory which the handle itself did not record. Setting the
// mark first sends the engine model to the list of abandoned objects instead of its destructor.
void ulmClp_deleteModelAfterOutOfMemory(ulmClp_Simplex* model) {
  if (model != nullptr) model->damaged = true;
  ulmClp_deleteModel(model);
}

// Takes effect from the next ulmClp_dual or ulmClp_primal on. To read the basis afterwards, choose
// an option that keeps the factorization before that solve, not after it.
void ulmClp_setStartFinishOption(ulmClp_Simplex* model, int option) { model->startFinishOption = option; }

// Replaces the whole problem, given by columns: start has numcols + 1 entries, and column j
// occupies positions start[j] to start[j + 1] - 1 of index and value. Returns 0 or one of the
// guard's codes.
int ulmClp_loadProblem(ulmClp_Simplex* model, int numcols, int numrows, const int* start, const int* index,
                       const double* value, const double* collb, const double* colub, const double* obj,
                       const double* rowlb, const double* rowub) {
  return guarded(
      [&] {
        // The last argument is the engine's optional row objective, which is not used here.
        model->model->loadProblem(numcols, numrows, start, index, value, collb, colub, obj, rowlb, rowub, nullptr);
        return 0;
      },
      &model->damaged, &model->failNext);
}

// Swaps the coefficients and leaves bounds, objective and the rest of the model in place, which
// suits a sequence of LPs that differ in their matrix. The dimensions should be those of the
// loaded problem.
int ulmClp_chgMatrix(ulmClp_Simplex* model, int numcols, int numrows, const int* start, const int* index,
                     const double* value) {
  return guarded(
      [&] {
        std::vector<int> length(static_cast<size_t>(numcols));
        // The packed matrix wants a length per column besides the starts: start = {0, 2, 5} gives
        // the lengths 2 and 3, and start[numcols] = 5 is the number of entries.
        for (int j = 0; j < numcols; ++j) length[j] = start[j + 1] - start[j];
        // The matrix is column ordered (first argument true), so rows are the minor dimension and
        // come first. The engine takes ownership of the new object, and the final true makes it
        // delete the matrix it held before.
        model->model->replaceMatrix(
            new CoinPackedMatrix(true, numrows, numcols, start[numcols], value, index, start, length.data()), true);
        return 0;
      },
      &model->damaged, &model->failNext);
}

namespace {

// The engine's presolve aborts the whole process on finite bounds of this
// size (the linearised rows of an iterate that runs away on an unbounded
// relaxation reach 1e20): such an LP is solved without it.
constexpr double kPresolveBoundLimit = 1e15;

// True if presolve can take these bounds. A missing array passes, as do infinite bounds, whether
// given as COIN_DBL_MAX or as infinity; NaN does not. So 9e14 passes, 1e15 and 1e20 fail, and
// -1e20 fails as well because the size is compared.
bool boundsFitPresolve(const double* v, int count) {
  if (v == nullptr) return true;
  for (int i = 0; i < count; ++i) {
    const double a = std::fabs(v[i]);
    if (std::isnan(a) || (a >= kPresolveBoundLimit && a < COIN_DBL_MAX)) return false;
  }
  return true;
}

// Looks at all four bound arrays, since one bad entry is enough. The test runs anew at each
// initial solve because the bounds can change between two solves of the same model.
bool presolveIsSafe(ClpSimplex* m) {
  return boundsFitPresolve(m->rowLower(), m->numberRows()) && boundsFitPresolve(m->rowUpper(), m->numberRows()) &&
         boundsFitPresolve(m->columnLower(), m->numberColumns()) &&
         boundsFitPresolve(m->columnUpper(), m->numberColumns());
}

// Solves with the same simplex variant that the caller asked for, only with presolve switched off,
// so that the fallback changes the preparation and not the algorithm.
int initialSolveWithoutPresolve(ClpSimplex* m, ClpSolve::SolveType method) {
  ClpSolve options;
  options.setSolveType(method);
  options.setPresolveType(ClpSolve::presolveOff);
  return m->initialSolve(options);
}

}  // namespace

// Solves from scratch with the dual simplex. The bound test runs inside the guarded call, so an
// injected failure skips it together with the solve.
int ulmClp_initialDualSolve(ulmClp_Simplex* model) {
  return guardedSolve(
      [&] {
        ClpSimplex* m = model->model;
        return presolveIsSafe(m) ? m->initialDualSolve() : initialSolveWithoutPresolve(m, ClpSolve::useDual);
      },
      &model->damaged, &model->failNext);
}
// The primal counterpart of ulmClp_initialDualSolve, with the same choice between the engine's
// usual path and the one without presolve.
int ulmClp_initialPrimalSolve(ulmClp_Simplex* model) {
  return guardedSolve(
      [&] {
        ClpSimplex* m = model->model;
        return presolveIsSafe(m) ? m->initialPrimalSolve() : initialSolveWithoutPresolve(m, ClpSolve::usePrimal);
      },
      &model->damaged, &model->failNext);
}
// Continues from the basis and values the model holds, which makes it the call for warm starts. It
// needs no bound test because the engine's plain dual does not run presolve.
int ulmClp_dual(ulmClp_Simplex* model, int ifValuesPass) {
  return guardedSolve([&] { return model->model->dual(ifValuesPass, model->startFinishOption); }, &model->damaged,
                      &model->failNext);
}
// Like ulmClp_dual, with the primal simplex and the same stored start/finish option.
int ulmClp_primal(ulmClp_Simplex* model, int ifValuesPass) {
  return guardedSolve([&] { return model->model->primal(ifValuesPass, model->startFinishOption); }, &model->damaged,
                      &model->failNext);
}

// The engine aborts the process when asked for basis data it did not keep
// (a solve without the start/finish option): answer 0 instead.
static bool basisDataKept(const ulmClp_Simplex* model) {
  // Both must be there: the work arrays of the last solve and its factorization. The test comes
  // before the guard because an abort is not an exception and could not be caught.
  return model->model->rowArray(0) != nullptr && model->model->factorization() != nullptr;
}

// Writes one basic variable per row, so index needs numberRows entries. Returns 1 if it was filled
// and 0 otherwise.
int ulmClp_getBasics(ulmClp_Simplex* model, int* index) {
  // Leaves before the guard, so an armed test switch is not used up by a query without basis data.
  if (!basisDataKept(model)) return 0;
  // The guard's negative codes are folded into 0, so the caller sees a failure and missing basis
  // data alike. No damage flag is passed: a failed query does not change how the model is
  // released.
  return guarded(
             [&] {
               model->model->getBasics(index);
               return 1;
             },
             nullptr, &model->failNext) == 1
             ? 1
             : 0;
}

// Row of the basis inverse times the constraint matrix: z takes one entry per column, slack one
// per row. Needs the same kept basis data as ulmClp_getBasics and answers with the same 1 or 0.
int ulmClp_getBInvARow(ulmClp_Simplex* model, int row, double* z, double* slack) {
  if (!basisDataKept(model)) return 0;
  return guarded(
             [&] {
               model->model->getBInvARow(row, z, slack);
               return 1;
             },
             nullptr, &model->failNext) == 1
             ? 1
             : 0;
}

void ulmClp_registerCallBack(ulmClp_Simplex* model, ulmClp_callback callback) {
  // Copy the current handler first: it may be ours, about to go.
  ulmClpMessageHandler* handler = new ulmClpMessageHandler(*model->model->messageHandler());
  handler->setModel(model);
  handler->setCallBack(callback);
  // The engine must be switched to the new handler before the old one is deleted, otherwise it
  // would hold a dangling pointer in between. Registering again thus replaces the earlier
  // callback.
  model->model->passInMessageHandler(handler);
  delete model->handler;
  model->handler = handler;
}

void ulmClp_clearCallBack(ulmClp_Simplex* model) {
  // Without a registered callback the engine still uses its own handler, and there is nothing to
  // restore.
  if (model->handler == nullptr) return;
  restoreOwnHandler(model->model);
  delete model->handler;
  model->handler = nullptr;
}

void ulmClp_setLogLevel(ulmClp_Simplex* model, int value) { model->model->setLogLevel(value); }
int ulmClp_logLevel(ulmClp_Simplex* model) { return model->model->logLevel(); }

// Returns the engine's numbering: 0 free, 1 basic, 2 at upper bound, 3 at lower bound, 4
// superbasic, 5 fixed. The working-set code numbers its LP statuses differently (0 lower, 1 upper,
// 3 basic), so a value must be translated before it passes from one side to the other.
int ulmClp_getColumnStatus(ulmClp_Simplex* model, int sequence) {
  return static_cast<int>(model->model->getColumnStatus(sequence));
}
int ulmClp_getRowStatus(ulmClp_Simplex* model, int sequence) {
  return static_cast<int>(model->model->getRowStatus(sequence));
}

// Value kept with a status: the bound the status names.
static void setStatusValue(int value, double* x, const double* lower, const double* upper) {
  // With bounds 0 and 5, status 2 sets the value to 5 and status 3 or 5 sets it to 0. Free, basic
  // and superbasic name no bound and leave the value as it was.
  if (value == ClpSimplex::atUpperBound) *x = *upper;
  if (value == ClpSimplex::atLowerBound || value == ClpSimplex::isFixed) *x = *lower;
}

// Sets status and value together, so that a nonbasic column sits on its bound when a warm start
// begins. Values outside 0 to 5 are ignored; sequence is not checked and must be a valid column.
void ulmClp_setColumnStatus(ulmClp_Simplex* model, int sequence, int value) {
  if (value < 0 || value > 5) return;
  ClpSimplex* m = model->model;
  // A freshly loaded model may have no status array yet, and the setter below writes into it.
  if (!m->statusExists()) m->createStatus();
  m->setColumnStatus(sequence, static_cast<ClpSimplex::Status>(value));
  setStatusValue(value, m->primalColumnSolution() + sequence, m->columnLower() + sequence,
                 m->columnUpper() + sequence);
}

// The same for a row, with sequence counted from 0 among the rows. The value it moves is the row
// activity, placed on the row's lower or upper bound.
void ulmClp_setRowStatus(ulmClp_Simplex* model, int sequence, int value) {
  if (value < 0 || value > 5) return;
  ClpSimplex* m = model->model;
  if (!m->statusExists()) m->createStatus();
  m->setRowStatus(sequence, static_cast<ClpSimplex::Status>(value));
  setStatusValue(value, m->primalRowSolution() + sequence, m->rowLower() + sequence, m->rowUpper() + sequence);
}

// Overwrites the primal column values in place; input must hold numberColumns entries. Statuses
// and row activities are not updated with it.
void ulmClp_setColSolution(ulmClp_Simplex* model, const double* input) {
  double* x = model->model->primalColumnSolution();
  std::memcpy(x, input, sizeof(double) * static_cast<size_t>(model->model->numberColumns()));
}

// Copies a ray out of the engine so that it survives later solves. Returns null if there is no ray
// or no memory, and otherwise a malloc block that the caller owns.
static double* copyRay(const double* ray, int n) {
  if (ray == nullptr) return nullptr;
  // Asks for at least one element, so that a ray of length 0 still gives a non-null block and is
  // not mistaken for a missing ray.
  double* copy = static_cast<double*>(std::malloc(sizeof(double) * static_cast<size_t>(n > 0 ? n : 1)));
  if (copy != nullptr) std::memcpy(copy, ray, sizeof(double) * static_cast<size_t>(n));
  return copy;
}

// Only a model with status 1 (primal infeasible) has this ray; it holds one entry per row. Null
// can also mean that the copy failed. Release the result with ulmClp_freeRay.
double* ulmClp_infeasibilityRay(ulmClp_Simplex* model) {
  ClpSimplex* m = model->model;
  if (m->status() != 1 || !m->rayExists()) return nullptr;
  return copyRay(m->internalRay(), m->numberRows());
}

// The counterpart for status 2 (unbounded): a direction in the variables, so its length is the
// number of columns.
double* ulmClp_unboundedRay(ulmClp_Simplex* model) {
  ClpSimplex* m = model->model;
  if (m->status() != 2 || !m->rayExists()) return nullptr;
  return copyRay(m->internalRay(), m->numberColumns());
}

// Pairs with the malloc in copyRay; the rays must not be released with delete. Null is accepted.
void ulmClp_freeRay(ulmClp_Simplex* /*model*/, double* ray) { std::free(ray); }

void ulmClp_problemName(ulmClp_Simplex* model, int maxNumberCharacters, char* array) {
  if (maxNumberCharacters <= 0) return;
  const std::string& name = model->model->problemName();
  // One place is kept for the terminator: with maxNumberCharacters = 4 the name "diet" is stored
  // as "die". With 0 or less nothing is written, not even the terminator.
  const size_t n = std::min(name.size(), static_cast<size_t>(maxNumberCharacters - 1));
  std::memcpy(array, name.data(), n);
  array[n] = '\0';
}

int ulmClp_setProblemName(ulmClp_Simplex* model, int maxNumberCharacters, char* array) {
  // Reads at most maxNumberCharacters characters, so array needs no terminator if it is full. A
  // limit of 0 or less gives an empty name.
  const size_t n = strnlen(array, static_cast<size_t>(maxNumberCharacters > 0 ? maxNumberCharacters : 0));
  return model->model->setStrParam(ClpProbName, std::string(array, n)) ? 1 : 0;
}

// No size is passed, so name must have room for the whole row name and its terminator.
void ulmClp_rowName(ulmClp_Simplex* model, int iRow, char* name) {
  const std::string s = model->model->rowName(iRow);
  std::memcpy(name, s.c_str(), s.size() + 1);
}

void ulmClp_columnName(ulmClp_Simplex* model, int iColumn, char* name) {
  const std::string s = model->model->columnName(iColumn);
  std::memcpy(name, s.c_str(), s.size() + 1);
}

void ulmClp_printModel(ulmClp_Simplex* model, const char* prefix) {
  ClpSimplex* m = model->model;
  const int numcols = m->numberColumns();
  const int numrows = m->numberRows();
  CoinPackedMatrix* matrix = m->matrix();
  const int numelem = matrix->getNumElements();
  const CoinBigIndex* start = matrix->getVectorStarts();
  const int* index = matrix->getIndices();
  const double* value = matrix->getElements();
  const double* collb = m->columnLower();
  const double* colub = m->columnUpper();
  const double* obj = m->objective();
  const double* rowlb = m->rowLower();
  const double* rowub = m->rowUpper();
  std::printf("%s numcols = %i, numrows = %i, numelem = %i\n", prefix, numcols, numrows, numelem);
  std::printf("%s model = %p, start = %p, index = %p, value = %p\n", prefix, static_cast<void*>(model),
              static_cast<const void*>(start), static_cast<const void*>(index), static_cast<const void*>(value));
  // Runs to numcols inclusive, as the starts have one more entry than there are columns; the last
  // one marks the end of the last column.
  for (int i = 0; i <= numcols; ++i) std::printf("%s start[%i] = %i\n", prefix, i, start[i]);
  for (int i = 0; i < numelem; ++i) std::printf("%s index[%i] = %i, value[%i] = %g\n", prefix, i, index[i], i, value[i]);
  std::printf("%s collb = %p, colub = %p, obj = %p, rowlb = %p, rowub = %p\n", prefix,
              static_cast<const void*>(collb), static_cast<const void*>(colub), static_cast<const void*>(obj),
              static_cast<const void*>(rowlb), static_cast<const void*>(rowub));
  std::printf("%s optimization direction = %g\n", prefix, m->optimizationDirection());
  std::printf("  (1 - minimize, -1 - maximize, 0 - ignore)\n");
  for (int i = 0; i < numcols; ++i)
    std::printf("%s collb[%i] = %g, colub[%i] = %g, obj[%i] = %g\n", prefix, i, collb[i], i, colub[i], i, obj[i]);
  for (int i = 0; i < numrows; ++i) std::printf("%s rowlb[%i] = %g, rowub[%i] = %g\n", prefix, i, rowlb[i], i, rowub[i]);
}

void ulmClp_idiot(ulmClp_Simplex* model, int tryhard) {
  Idiot info(*model->model);
  // tryhard packs two settings: the low three bits choose the lightweight mode, the rest is the
  // number of passes. For example 83 = 10 * 8 + 3 means mode 3 and 10 passes.
  info.setLightweight(tryhard & 7);
  info.crash(tryhard >> 3, model->model->messageHandler(), model->model->messagesPointer());
}

// The forwards from here to the end of the file do not go through guarded: they neither use up an
// armed test switch nor set the damage mark.
void ulmClp_loadQuadraticObjective(ulmClp_Simplex* model, int numberColumns, const int* start, const int* column,
                                   const double* element) {
  model->model->loadQuadraticObjective(numberColumns, start, column, element);
}
int ulmClp_readMps(ulmClp_Simplex* model, const char* filename, int keepNames, int ignoreErrors) {
  return model->model->readMps(filename, keepNames != 0, ignoreErrors != 0);
}
void ulmClp_copyInIntegerInformation(ulmClp_Simplex* model, const char* information) {
  model->model->copyInIntegerInformation(information);
}
void ulmClp_deleteIntegerInformation(ulmClp_Simplex* model) { model->model->deleteIntegerInformation(); }
void ulmClp_resize(ulmClp_Simplex* model, int newNumberRows, int newNumberColumns) {
  model->model->resize(newNumberRows, newNumberColumns);
}
void ulmClp_deleteRows(ulmClp_Simplex* model, int number, const int* which) { model->model->deleteRows(number, which); }
void ulmClp_addRows(ulmClp_Simplex* model, int number, const double* rowLower, const double* rowUpper,
                    const int* rowStarts, const int* columns, const double* elements) {
  model->model->addRows(number, rowLower, rowUpper, rowStarts, columns, elements);
}
void ulmClp_deleteColumns(ulmClp_Simplex* model, int number, const int* which) {
  model->model->deleteColumns(number, which);
}
void ulmClp_addColumns(ulmClp_Simplex* model, int number, const double* columnLower, const double* columnUpper,
                       const double* objective, const int* columnStarts, const int* rows, const double* elements) {
  model->model->addColumns(number, columnLower, columnUpper, objective, columnStarts, rows, elements);
}
void ulmClp_chgRowLower(ulmClp_Simplex* model, const double* rowLower) { model->model->chgRowLower(rowLower); }
void ulmClp_chgRowUpper(ulmClp_Simplex* model, const double* rowUpper) { model->model->chgRowUpper(rowUpper); }
void ulmClp_chgColumnLower(ulmClp_Simplex* model, const double* columnLower) {
  model->model->chgColumnLower(columnLower);
}
void ulmClp_chgColumnUpper(ulmClp_Simplex* model, const double* columnUpper) {
  model->model->chgColumnUpper(columnUpper);
}
void ulmClp_chgObjCoefficients(ulmClp_Simplex* model, const double* objIn) { model->model->chgObjCoefficients(objIn); }
void ulmClp_dropNames(ulmClp_Simplex* model) { model->model->dropNames(); }
// The names are copied into strings, so the caller keeps its arrays. They need numberRows and
// numberColumns entries, none of them null; load the problem first, as the counts come from the
// model.
void ulmClp_copyNames(ulmClp_Simplex* model, const char* const* rowNames, const char* const* columnNames) {
  std::vector<std::string> rows;
  std::vector<std::string> columns;
  for (int i = 0; i < model->model->numberRows(); ++i) rows.emplace_back(rowNames[i]);
  for (int j = 0; j < model->model->numberColumns(); ++j) columns.emplace_back(columnNames[j]);
  model->model->copyNames(rows, columns);
}
int ulmClp_numberRows(ulmClp_Simplex* model) { return model->model->numberRows(); }
int ulmClp_numberColumns(ulmClp_Simplex* model) { return model->model->numberColumns(); }
double ulmClp_primalTolerance(ulmClp_Simplex* model) { return model->model->primalTolerance(); }
void ulmClp_setPrimalTolerance(ulmClp_Simplex* model, double value) { model->model->setPrimalTolerance(value); }
double ulmClp_dualTolerance(ulmClp_Simplex* model) { return model->model->dualTolerance(); }
void ulmClp_setDualTolerance(ulmClp_Simplex* model, double value) { model->model->setDualTolerance(value); }
double ulmClp_dualObjectiveLimit(ulmClp_Simplex* model) { return model->model->dualObjectiveLimit(); }
void ulmClp_setDualObjectiveLimit(ulmClp_Simplex* model, double value) {
  model->model->setDualObjectiveLimit(value);
}
double ulmClp_objectiveOffset(ulmClp_Simplex* model) { return model->model->objectiveOffset(); }
void ulmClp_setObjectiveOffset(ulmClp_Simplex* model, double value) { model->model->setObjectiveOffset(value); }
int ulmClp_numberIterations(ulmClp_Simplex* model) { return model->model->numberIterations(); }
void ulmClp_setNumberIterations(ulmClp_Simplex* model, int numberIterations) {
  model->model->setNumberIterations(numberIterations);
}
int ulmClp_maximumIterations(ulmClp_Simplex* model) { return model->model->maximumIterations(); }
void ulmClp_setMaximumIterations(ulmClp_Simplex* model, int value) { model->model->setMaximumIterations(value); }
double ulmClp_maximumSeconds(ulmClp_Simplex* model) { return model->model->maximumSeconds(); }
void ulmClp_setMaximumSeconds(ulmClp_Simplex* model, double value) { model->model->setMaximumSeconds(value); }
void ulmClp_setMaximumWallSeconds(ulmClp_Simplex* model, double value) {
  model->model->setMaximumWallSeconds(value);
}
int ulmClp_hitMaximumIterations(ulmClp_Simplex* model) { return model->model->hitMaximumIterations() ? 1 : 0; }
int ulmClp_status(ulmClp_Simplex* model) { return model->model->status(); }
void ulmClp_setProblemStatus(ulmClp_Simplex* model, int problemStatus) {
  model->model->setProblemStatus(problemStatus);
}
int ulmClp_secondaryStatus(ulmClp_Simplex* model) { return model->model->secondaryStatus(); }
void ulmClp_setSecondaryStatus(ulmClp_Simplex* model, int status) { model->model->setSecondaryStatus(status); }
double ulmClp_optimizationDirection(ulmClp_Simplex* model) { return model->model->optimizationDirection(); }
void ulmClp_setOptimizationDirection(ulmClp_Simplex* model, double value) {
  model->model->setOptimizationDirection(value);
}
// This getter and the array getters that follow return the engine's own storage, not copies.
// Callers must not free it, and must fetch the pointers again after loading or resizing the
// problem. Writing through the non-const ones changes the model directly.
double* ulmClp_primalRowSolution(ulmClp_Simplex* model) { return model->model->primalRowSolution(); }
double* ulmClp_primalColumnSolution(ulmClp_Simplex* model) { return model->model->primalColumnSolution(); }
double* ulmClp_dualRowSolution(ulmClp_Simplex* model) { return model->model->dualRowSolution(); }
double* ulmClp_dualColumnSolution(ulmClp_Simplex* model) { return model->model->dualColumnSolution(); }
double* ulmClp_rowLower(ulmClp_Simplex* model) { return model->model->rowLower(); }
double* ulmClp_rowUpper(ulmClp_Simplex* model) { return model->model->rowUpper(); }
double* ulmClp_objective(ulmClp_Simplex* model) { return model->model->objective(); }
double* ulmClp_columnLower(ulmClp_Simplex* model) { return model->model->columnLower(); }
double* ulmClp_columnUpper(ulmClp_Simplex* model) { return model->model->columnUpper(); }
int ulmClp_getNumElements(ulmClp_Simplex* model) { return model->model->getNumElements(); }
// Needs a loaded matrix. Column j starts at start[j] and has length[j] entries: start 4 and length
// 3 means positions 4, 5 and 6. Use the lengths rather than the next start, since a packed matrix
// may contain gaps.
const int* ulmClp_getVectorStarts(ulmClp_Simplex* model) { return model->model->matrix()->getVectorStarts(); }
const int* ulmClp_getIndices(ulmClp_Simplex* model) { return model->model->matrix()->getIndices(); }
const int* ulmClp_getVectorLengths(ulmClp_Simplex* model) { return model->model->matrix()->getVectorLengths(); }
const double* ulmClp_getElements(ulmClp_Simplex* model) { return model->model->matrix()->getElements(); }
double ulmClp_objectiveValue(ulmClp_Simplex* model) { return model->model->objectiveValue(); }
char* ulmClp_integerInformation(ulmClp_Simplex* model) { return model->model->integerInformation(); }
int ulmClp_statusExists(ulmClp_Simplex* model) { return model->model->statusExists() ? 1 : 0; }
// One byte per variable, columns first and then rows. Its content can be saved and handed back
// through ulmClp_copyinStatus for a model of the same size.
unsigned char* ulmClp_statusArray(ulmClp_Simplex* model) { return model->model->statusArray(); }
void ulmClp_copyinStatus(ulmClp_Simplex* model, const unsigned char* statusArray) {
  model->model->copyinStatus(statusArray);
}
void ulmClp_setUserPointer(ulmClp_Simplex* model, void* pointer) { model->model->setUserPointer(pointer); }
int ulmClp_passInEventHandler(ulmClp_Simplex* model, const ClpEventHandler* handler) {
  try {
    // Stands in when the caller passes null, which restores the engine's default event handling. A
    // local object is enough because the engine stores a clone, and for the same reason the caller
    // keeps ownership of its own handler.
    const ClpEventHandler plain;
    model->model->passInEventHandler(handler != nullptr ? handler : &plain);
  } catch (const std::bad_alloc&) {
    return ulmClp_outOfMemory;
  }
  return 0;
}
void* ulmClp_getUserPointer(ulmClp_Simplex* model) { return model->model->getUserPointer(); }
int ulmClp_lengthNames(ulmClp_Simplex* model) { return model->model->lengthNames(); }
// The SIGINT disposition is kept as in guardedSolve, but without its guard; the engine's result is
// returned as it is. The bound test for presolve is not made here either.
int ulmClp_initialSolve(ulmClp_Simplex* model) {
  const UlmSigintKeep keep;
  return model->model->initialSolve();
}
// The presolve and algorithm choices come from options, which must not be null and stays the
// caller's.
int ulmClp_initialSolveWithOptions(ulmClp_Simplex* model, ClpSolve* options) {
  const UlmSigintKeep keep;
  return model->model->initialSolve(*options);
}
int ulmClp_initialBarrierSolve(ulmClp_Simplex* model) {
  const UlmSigintKeep keep;
  return model->model->initialBarrierSolve();
}
// Stops after the barrier method without crossover, so the solution need not correspond to a
// basis.
int ulmClp_initialBarrierNoCrossSolve(ulmClp_Simplex* model) {
  const UlmSigintKeep keep;
  return model->model->initialBarrierNoCrossSolve();
}
void ulmClp_scaling(ulmClp_Simplex* model, int mode) { model->model->scaling(mode); }
int ulmClp_scalingFlag(ulmClp_Simplex* model) { return model->model->scalingFlag(); }
int ulmClp_crash(ulmClp_Simplex* model, double gap, int pivot) { return model->model->crash(gap, pivot); }
int ulmClp_primalFeasible(ulmClp_Simplex* model) { return model->model->primalFeasible() ? 1 : 0; }
int ulmClp_dualFeasible(ulmClp_Simplex* model) { return model->model->dualFeasible() ? 1 : 0; }
double ulmClp_dualBound(ulmClp_Simplex* model) { return model->model->dualBound(); }
void ulmClp_setDualBound(ulmClp_Simplex* model, double value) { model->model->setDualBound(value); }
double ulmClp_infeasibilityCost(ulmClp_Simplex* model) { return model->model->infeasibilityCost(); }
void ulmClp_setInfeasibilityCost(ulmClp_Simplex* model, double value) { model->model->setInfeasibilityCost(value); }
int ulmClp_perturbation(ulmClp_Simplex* model) { return model->model->perturbation(); }
void ulmClp_setPerturbation(ulmClp_Simplex* model, int value) { model->model->setPerturbation(value); }
int ulmClp_algorithm(ulmClp_Simplex* model) { return model->model->algorithm(); }
void ulmClp_setAlgorithm(ulmClp_Simplex* model, int value) { model->model->setAlgorithm(value); }
double ulmClp_sumDualInfeasibilities(ulmClp_Simplex* model) { return model->model->sumDualInfeasibilities(); }
int ulmClp_numberDualInfeasibilities(ulmClp_Simplex* model) { return model->model->numberDualInfeasibilities(); }
double ulmClp_sumPrimalInfeasibilities(ulmClp_Simplex* model) { return model->model->sumPrimalInfeasibilities(); }
int ulmClp_numberPrimalInfeasibilities(ulmClp_Simplex* model) {
  return model->model->numberPrimalInfeasibilities();
}
int ulmClp_saveModel(ulmClp_Simplex* model, const char* fileName) { return model->model->saveModel(fileName); }
int ulmClp_restoreModel(ulmClp_Simplex* model, const char* fileName) { return model->model->restoreModel(fileName); }
void ulmClp_checkSolution(ulmClp_Simplex* model) { model->model->checkSolution(); }
int ulmClp_getNumRows(ulmClp_Simplex* model) { return model->model->getNumRows(); }
int ulmClp_getNumCols(ulmClp_Simplex* model) { return model->model->getNumCols(); }
int ulmClp_getIterationCount(ulmClp_Simplex* model) { return model->model->getIterationCount(); }
int ulmClp_isAbandoned(ulmClp_Simplex* model) { return model->model->isAbandoned() ? 1 : 0; }
int ulmClp_isProvenOptimal(ulmClp_Simplex* model) { return model->model->isProvenOptimal() ? 1 : 0; }
int ulmClp_isProvenPrimalInfeasible(ulmClp_Simplex* model) {
  return model->model->isProvenPrimalInfeasible() ? 1 : 0;
}
int ulmClp_isProvenDualInfeasible(ulmClp_Simplex* model) { return model->model->isProvenDualInfeasible() ? 1 : 0; }
int ulmClp_isPrimalObjectiveLimitReached(ulmClp_Simplex* model) {
  return model->model->isPrimalObjectiveLimitReached() ? 1 : 0;
}
int ulmClp_isDualObjectiveLimitReached(ulmClp_Simplex* model) {
  return model->model->isDualObjectiveLimitReached() ? 1 : 0;
}
int ulmClp_isIterationLimitReached(ulmClp_Simplex* model) { return model->model->isIterationLimitReached() ? 1 : 0; }
double ulmClp_getObjSense(ulmClp_Simplex* model) { return model->model->getObjSense(); }
// Another name for ulmClp_setOptimizationDirection, acting on the same value: 1 minimizes, -1
// maximizes, 0 ignores the objective.
void ulmClp_setObjSense(ulmClp_Simplex* model, double objsen) { model->model->setOptimizationDirection(objsen); }
const double* ulmClp_getRowActivity(ulmClp_Simplex* model) { return model->model->getRowActivity(); }
const double* ulmClp_getColSolution(ulmClp_Simplex* model) { return model->model->getColSolution(); }
const double* ulmClp_getRowPrice(ulmClp_Simplex* model) { return model->model->getRowPrice(); }
const double* ulmClp_getReducedCost(ulmClp_Simplex* model) { return model->model->getReducedCost(); }
const double* ulmClp_getRowLower(ulmClp_Simplex* model) { return model->model->getRowLower(); }
const double* ulmClp_getRowUpper(ulmClp_Simplex* model) { return model->model->getRowUpper(); }
const double* ulmClp_getObjCoefficients(ulmClp_Simplex* model) { return model->model->getObjCoefficients(); }
const double* ulmClp_getColLower(ulmClp_Simplex* model) { return model->model->getColLower(); }
const double* ulmClp_getColUpper(ulmClp_Simplex* model) { return model->model->getColUpper(); }
double ulmClp_getObjValue(ulmClp_Simplex* model) { return model->model->getObjValue(); }
double ulmClp_getSmallElementValue(ulmClp_Simplex* model) { return model->model->getSmallElementValue(); }
void ulmClp_setSmallElementValue(ulmClp_Simplex* model, double value) {
  model->model->setSmallElementValue(value);
}

// Returns null when memory is short. The object belongs to the caller, independent of any model,
// and is released with ulmClpSolve_delete, which accepts null.
ClpSolve* ulmClpSolve_new(void) { return new (std::nothrow) ClpSolve(); }
void ulmClpSolve_delete(ClpSolve* solve) { delete solve; }
void ulmClpSolve_setSpecialOption(ClpSolve* solve, int which, int value, int extraInfo) {
  solve->setSpecialOption(which, value, extraInfo);
}
int ulmClpSolve_getSpecialOption(ClpSolve* solve, int which) { return solve->getSpecialOption(which); }
// The number is cast without a check, so it must be one of the engine's SolveType values. The same
// goes for amount and PresolveType in ulmClpSolve_setPresolveType.
void ulmClpSolve_setSolveType(ClpSolve* solve, int method, int extraInfo) {
  solve->setSolveType(static_cast<ClpSolve::SolveType>(method), extraInfo);
}
int ulmClpSolve_getSolveType(ClpSolve* solve) { return static_cast<int>(solve->getSolveType()); }
void ulmClpSolve_setPresolveType(ClpSolve* solve, int amount, int extraInfo) {
  solve->setPresolveType(static_cast<ClpSolve::PresolveType>(amount), extraInfo);
}
int ulmClpSolve_getPresolveType(ClpSolve* solve) { return static_cast<int>(solve->getPresolveType()); }
int ulmClpSolve_getPresolvePasses(ClpSolve* solve) { return solve->getPresolvePasses(); }
int ulmClpSolve_getExtraInfo(ClpSolve* solve, int which) { return solve->getExtraInfo(which); }
void ulmClpSolve_setInfeasibleReturn(ClpSolve* solve, int trueFalse) { solve->setInfeasibleReturn(trueFalse != 0); }
int ulmClpSolve_infeasibleReturn(ClpSolve* solve) { return solve->infeasibleReturn() ? 1 : 0; }
// These switches for single presolve reductions are stored in the ClpSolve object alone. Of the
// solves here, only ulmClp_initialSolveWithOptions reads them. Setters take any nonzero value as
// on, and getters answer 0 or 1.
int ulmClpSolve_doDual(ClpSolve* solve) { return solve->doDual() ? 1 : 0; }
void ulmClpSolve_setDoDual(ClpSolve* solve, int doDual) { solve->setDoDual(doDual != 0); }
int ulmClpSolve_doSingleton(ClpSolve* solve) { return solve->doSingleton() ? 1 : 0; }
void ulmClpSolve_setDoSingleton(ClpSolve* solve, int doSingleton) { solve->setDoSingleton(doSingleton != 0); }
int ulmClpSolve_doDoubleton(ClpSolve* solve) { return solve->doDoubleton() ? 1 : 0; }
void ulmClpSolve_setDoDoubleton(ClpSolve* solve, int doDoubleton) { solve->setDoDoubleton(doDoubleton != 0); }
int ulmClpSolve_doTripleton(ClpSolve* solve) { return solve->doTripleton() ? 1 : 0; }
void ulmClpSolve_setDoTripleton(ClpSolve* solve, int doTripleton) { solve->setDoTripleton(doTripleton != 0); }
int ulmClpSolve_doTighten(ClpSolve* solve) { return solve->doTighten() ? 1 : 0; }
void ulmClpSolve_setDoTighten(ClpSolve* solve, int doTighten) { solve->setDoTighten(doTighten != 0); }
int ulmClpSolve_doForcing(ClpSolve* solve) { return solve->doForcing() ? 1 : 0; }
void ulmClpSolve_setDoForcing(ClpSolve* solve, int doForcing) { solve->setDoForcing(doForcing != 0); }
int ulmClpSolve_doImpliedFree(ClpSolve* solve) { return solve->doImpliedFree() ? 1 : 0; }
void ulmClpSolve_setDoImpliedFree(ClpSolve* solve, int doImpliedFree) {
  solve->setDoImpliedFree(doImpliedFree != 0);
}
int ulmClpSolve_doDupcol(ClpSolve* solve) { return solve->doDupcol() ? 1 : 0; }
void ulmClpSolve_setDoDupcol(ClpSolve* solve, int doDupcol) { solve->setDoDupcol(doDupcol != 0); }
int ulmClpSolve_doDuprow(ClpSolve* solve) { return solve->doDuprow() ? 1 : 0; }
void ulmClpSolve_setDoDuprow(ClpSolve* solve, int doDuprow) { solve->setDoDuprow(doDuprow != 0); }
int ulmClpSolve_doSingletonColumn(ClpSolve* solve) { return solve->doSingletonColumn() ? 1 : 0; }
void ulmClpSolve_setDoSingletonColumn(ClpSolve* solve, int doSingleton) {
  solve->setDoSingletonColumn(doSingleton != 0);
}
int ulmClpSolve_presolveActions(ClpSolve* solve) { return solve->presolveActions(); }
void ulmClpSolve_setPresolveActions(ClpSolve* solve, int action) { solve->setPresolveActions(action); }
int ulmClpSolve_substitution(ClpSolve* solve) { return solve->substitution(); }
void ulmClpSolve_setSubstitution(ClpSolve* solve, int value) { solve->setSubstitution(value); }

}  // extern "C"

