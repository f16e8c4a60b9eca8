#include "core/context.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "core/alloc.h"
#include "core/debug_files.h"
#include "core/print.h"
#include "core/timers.h"

namespace {

constexpr const char* kNoMemory = "Out of memory -- cannot create Ulmora solver instance.";

}  // namespace

void ulm_report_creation_failure(UM_puts_callback putsCallback, void* userData) {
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
UM_context* ulm_allocate_context(UM_puts_callback putsCallback, void* putsUserData, void* parentUserData) {
  auto* ctx = static_cast<UM_context*>(std::calloc(1, sizeof(UM_context)));
  if (ctx == nullptr) return nullptr;
  ctx->magic = ULM_MAGIC;
  ctx->putsCallback = putsCallback;
  ctx->putsUserData = putsUserData;
  ctx->parentUserData = parentUserData;
  pthread_mutex_init(&ctx->mutex, nullptr);
  pthread_mutex_init(&ctx->cutSeparationMutex, nullptr);
  ctx->timers = static_cast<UMTimerSet*>(std::calloc(1, sizeof(UMTimerSet)));
  if (ctx->timers == nullptr) {
    pthread_mutex_destroy(&ctx->cutSeparationMutex);
    pthread_mutex_destroy(&ctx->mutex);
    std::free(ctx);
    return nullptr;
  }
  return ctx;
}

namespace {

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

}  // namespace

void ulm_set_kind_flag(UM_context* ctx, int kind) {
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

void ulm_store_checksum(UM_context* ctx) { ctx->checksum = ulm_compute_checksum(ctx); }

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
  // The owned blocks (bar, barX, the diving guides, the JSON summary) live
  // outside the run record; the caller releases what a cold start drops.
  ctx->run = UMSolveRun{};
  // Cuts prepared by an earlier solve do not carry over into this one.
  ctx->gomoryCutCount = 0;
  ctx->liftProjectCutCount = 0;
  ctx->returnCode = 0;
  ctx->requestCode = 0;
  ctx->checksum = 0;
}

UMKitFacts ulm_kit_facts(const UM_context* ctx, int32_t kit) {
  if (ctx->layerCalls.kitFacts != nullptr) return ctx->layerCalls.kitFacts(kit);
  UMKitFacts f{};
  f.availableHere = 1;
  f.activeSet = 1;
  return f;
}

void ulm_release_context(UM_context* ctx) {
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

  ulm_free_any(&ctx->timers);
  // Every string option the table holds.
#define ULM_OPTION(type, field, ...) ULM_FREE_OPT_##type(field)
#define ULM_FREE_OPT_INT(field)
#define ULM_FREE_OPT_DBL(field)
#define ULM_FREE_OPT_STR(field) ulm_free_char(&ctx->field);
#include "core/option_table.def"
#undef ULM_OPTION
#undef ULM_FREE_OPT_INT
#undef ULM_FREE_OPT_DBL
#undef ULM_FREE_OPT_STR

  ctx->magic = 0;
  pthread_mutex_unlock(&ctx->mutex);
  pthread_mutex_destroy(&ctx->mutex);
  pthread_mutex_destroy(&ctx->cutSeparationMutex);
  std::free(ctx);
}
