#include "core/context.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/alloc.h"
#include "core/debug_files.h"
#include "core/print.h"
#include "core/subsystems.h"
#include "core/timers.h"

namespace {

constexpr const char* kNoMemory = "Out of memory -- cannot create Ulmora solver instance.";

void reportCreationFailure(UM_puts_callback putsCallback, void* userData) {
  if (putsCallback != nullptr) {
    char text[128];
    std::snprintf(text, sizeof text, "%s\n", kNoMemory);
    putsCallback(text, userData);
  } else {
    std::puts(kNoMemory);
  }
}

// Steps shared by application and child contexts: the zero-filled record,
// its signature, callbacks, mutex and timer set. Null when out of memory.
UM_context* allocateRecord(UM_puts_callback putsCallback, void* putsUserData, void* parentUserData) {
  auto* ctx = static_cast<UM_context*>(std::calloc(1, sizeof(UM_context)));
  if (ctx == nullptr) return nullptr;
  ctx->magic = ULM_MAGIC;
  ctx->putsCallback = putsCallback;
  ctx->putsUserData = putsUserData;
  ctx->parentUserData = parentUserData;
  pthread_mutex_init(&ctx->mutex, nullptr);
  ctx->timers = static_cast<UMTimerSet*>(std::calloc(1, sizeof(UMTimerSet)));
  if (ctx->timers == nullptr) {
    pthread_mutex_destroy(&ctx->mutex);
    std::free(ctx);
    return nullptr;
  }
  return ctx;
}

// Adds the bytes of [p, p+len) to the running checksum sum.
void addBytes(int64_t& sum, const unsigned char* p, size_t len) {
  for (size_t i = 0; i < len; ++i) {
    sum += static_cast<signed char>(p[i]);
    sum %= 65536;
  }
}

// Truncates v to a 32-bit integer; infinite bounds (+-DBL_MAX) and values
// beyond the int range saturate, NaN counts 0.
void addValue(int64_t& sum, double v) {
  int32_t t = 0;
  if (v >= 2147483647.0)
    t = INT32_MAX;
  else if (v <= -2147483648.0)
    t = INT32_MIN;
  else if (v == v)
    t = static_cast<int32_t>(v);
  sum += t;
  sum %= 65536;
}

void setKindFlag(UM_context* ctx, int kind) {
  switch (kind) {
    case 1:
    case 8:
    case 9:
      ctx->isMipNodeSubproblem = 1;
      break;
    case 2:
      ctx->isMultistartSubproblem = 1;
      break;
    case 3:
      ctx->isMultiAlgSubproblem = 1;
      break;
    case 4:
      ctx->isTunerSubproblem = 1;
      break;
    case 5:
      ctx->isQpSubproblem = 1;
      break;
    case 6:
      ctx->isModelSubproblem = 1;
      break;
    case 7:
      ctx->isNcvxqpSubproblem = 1;
      break;
    default:
      break;
  }
}

}  // namespace

// Options at their defaults, then the effective copies and the root under
// the lock, as every application context starts.
static void finishApplicationContext(UM_context* ctx) {
  ULM_reset_params_to_defaults(ctx);
  pthread_mutex_lock(&ctx->mutex);
  reset_nonuser_params_to_defaults(ctx);
  ctx->requestCode = 0;
  ctx->isTopLevel = 1;
  ctx->rootContext = ctx;
  pthread_mutex_unlock(&ctx->mutex);
}

UM_context* ulm_new_basic(UM_puts_callback putsCallback, void* putsUserData, int* rc) {
  UM_context* ctx = allocateRecord(putsCallback, putsUserData, nullptr);
  if (ctx == nullptr) {
    reportCreationFailure(putsCallback, putsUserData);
    if (rc != nullptr) *rc = UM_RC_OUT_OF_MEMORY;
    return nullptr;
  }
  finishApplicationContext(ctx);
  if (rc != nullptr) *rc = 0;
  return ctx;
}

UM_context* ULM_new(void) {
  UM_context* ctx = allocateRecord(nullptr, nullptr, nullptr);
  if (ctx == nullptr) {
    std::puts(kNoMemory);
    return nullptr;
  }
  finishApplicationContext(ctx);
  return ctx;
}

UM_context* ULM_new_puts_subproblem(UM_puts_callback putsCallback, void* parentUserData, int kind) {
  UM_context* ctx = allocateRecord(putsCallback, nullptr, parentUserData);
  if (ctx == nullptr) {
    reportCreationFailure(putsCallback, parentUserData);
    return nullptr;
  }
  pthread_mutex_lock(&ctx->mutex);
  ctx->subproblemType = kind;
  setKindFlag(ctx, kind);
  pthread_mutex_unlock(&ctx->mutex);
  // Defaults after the kind flags: some defaults depend on the kind.
  ULM_reset_params_to_defaults(ctx);
  pthread_mutex_lock(&ctx->mutex);
  reset_nonuser_params_to_defaults(ctx);
  ctx->requestCode = 0;
  pthread_mutex_unlock(&ctx->mutex);
  return ctx;
}

int ulm_compute_checksum(const UM_context* ctx) {
  const auto* base = reinterpret_cast<const unsigned char*>(ctx);
  const size_t mutexAt = offsetof(UM_context, mutex);
  const size_t mutexEnd = mutexAt + sizeof(pthread_mutex_t);
  const size_t checksumAt = offsetof(UM_context, checksum);
  int64_t sum = 0;
  addBytes(sum, base, mutexAt);
  addBytes(sum, base + mutexEnd, checksumAt - mutexEnd);
  if (ctx->pre_xLoBnds != nullptr)
    for (int32_t i = 0; i < ctx->pre_n; ++i) addValue(sum, ctx->pre_xLoBnds[i]);
  if (ctx->barX != nullptr)
    for (int32_t i = 0; i < ctx->barNumPrimal; ++i) addValue(sum, ctx->barX[i]);
  return static_cast<int>(sum % 256);
}

int ulm_magic_check(UM_context* ctx, int quiet, const char* fnName) {
  if (ctx == nullptr) {
    if (!quiet) std::fprintf(stderr, "Fatal: %s() passed NULL for ulmora context pointer.\n", fnName);
    return 1;
  }
  if (ctx->magic != ULM_MAGIC) {
    std::fprintf(stderr, "Fatal: %s() passed ulmora context pointer with bad magic number.\n", fnName);
    return 1;
  }
  if (ctx->debug == opt::debug::Execution) {
    ulm_printf(ctx, "--- Debug: entered %s, status=%d\n", fnName, ctx->requestCode);
    if (ctx->solving == 1) {
      int now = ulm_compute_checksum(ctx);
      if (ctx->checksum != 0 && ctx->checksum != now)
        ulm_printf(ctx, "---   WARNING: ULM_context corrupted by application!\n");
    }
  }
  return 0;
}

void ulm_zero_all_but_params(UM_context* ctx) {
  // The owned pointers of the tail survive: clearing them would lose the
  // blocks they own.
  const int32_t numGuides = ctx->numDivingGuides;
  double** guides = ctx->divingGuides;
  void* json = ctx->jsonRoot;
  auto* start = reinterpret_cast<unsigned char*>(&ctx->absFeasError);
  auto* end = reinterpret_cast<unsigned char*>(ctx) + sizeof(UM_context);
  std::memset(start, 0, static_cast<size_t>(end - start));
  ctx->numDivingGuides = numGuides;
  ctx->divingGuides = guides;
  ctx->jsonRoot = json;
}

int ULM_free(UM_context** handle) {
  if (handle == nullptr) {
    std::puts("WARNING: UM_free()/ULM_free() was passed a NULL handle (pointer to pointer).");
    return UM_RC_BAD_KCPTR;
  }
  UM_context* ctx = *handle;
  if (ulm_magic_check(ctx, 1, "ULM_free") != 0) return UM_RC_BAD_KCPTR;
  // Called back from a running solve, which holds the mutex and still uses
  // everything this would release.
  if (ctx->solving == 1) {
    ulm_printf(ctx, "ERROR: Cannot call ULM_free while solving.\n");
    return UM_RC_ILLEGAL_CALL;
  }

  pthread_mutex_lock(&ctx->mutex);
  try {
    ulm_free_tempwork_locked(ctx);
  } catch (...) {
    // Releasing never allocates; nothing to recover.
  }
  closeCSVfile(ctx);
  // Debug files of a solve that was cut short are still open. Release
  // cannot report a failure, so nothing may escape from here.
  try {
    closeBarrierDebugFiles(ctx);
    closeSlqpDebugFiles(ctx);
  } catch (...) {
  }
  closePrintFile(ctx);

  endBlasLapack(ctx->blasLoaded, &ctx->blasRoutineTable);
  ctx->blasLoaded = 0;
  ulm_free_any(&ctx->cpuInfo);

  if (ctx->presolveRec != nullptr) PresolveDestruct(ctx, &ctx->presolveRec);

  um_free_model(ctx);

  // Every owned array, whatever state the context is in: a partly loaded
  // problem must not leak.
#define ULM_CTX_ARRAY(type, field) ulm_free_any(&ctx->field);
#include "core/context_arrays.def"
#undef ULM_CTX_ARRAY

  if (ctx->divingGuides != nullptr) {
    for (int32_t i = 0; i < ctx->numDivingGuides; ++i) ulm_free_double(&ctx->divingGuides[i]);
    ulm_free_any(&ctx->divingGuides);
  }
  ctx->numDivingGuides = 0;

  if (ctx->isLeastSquares == 1) LSQfree(ctx);
  // The OpenBLAS back end keeps no per-process buffers to release for a
  // top-level context.

  ulm_free_any(&ctx->timers);
  // Every string option the table holds.
#define ULM_OPTION(type, field, ...) ULM_FREE_OPT_##type(field)
#define ULM_FREE_OPT_INT(field)
#define ULM_FREE_OPT_DBL(field)
#define ULM_FREE_OPT_STR(field) ulm_free_char(&ctx->field);
#include "options/option_table.def"
#undef ULM_OPTION
#undef ULM_FREE_OPT_INT
#undef ULM_FREE_OPT_DBL
#undef ULM_FREE_OPT_STR

  ctx->magic = 0;
  pthread_mutex_unlock(&ctx->mutex);
  pthread_mutex_destroy(&ctx->mutex);
  std::free(ctx);
  *handle = nullptr;
  return 0;
}
