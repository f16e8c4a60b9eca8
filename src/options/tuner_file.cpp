// Tuner files: which options the tuner varies and over which values.
#include "options/tuner_file.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "core/alloc.h"
#include "core/fatal.h"
#include "core/print.h"
#include "options/option_checks.h"
#include "options/option_file_reader.h"

namespace {

template <class T>
void allocateEntries(UM_context* ctx, T** p) {
  // Keeps an array that already exists, so a repeated reset reuses the memory instead of leaking
  // it.
  if (*p != nullptr) return;
  void* v = nullptr;
  ulm_malloc_sized(ctx, &v, ULM_TUNER_MAX_OPTIONS, sizeof(T));
  *p = static_cast<T*>(v);
}

// The product of the value counts; -1 once it no longer fits, which the
// tuner reports as an overflow.
int64_t timesCount(int64_t product, int64_t count) {
  // A product of -1 stays -1 through all later calls, so one overflow is remembered to the end of
  // the file.
  if (product < 0 || count <= 0) return -1;
  // Divides before multiplying, because signed overflow is undefined behavior. The product fits
  // exactly when it is no larger than the rounded-down quotient.
  if (product > std::numeric_limits<int64_t>::max() / count) return -1;
  return product * count;
}

bool isListed(const UM_context* ctx, const char* name) {
  for (int32_t j = 0; j < ctx->tunerNumOptions; ++j)
    if (ulmOptionNameEquals(ctx->tunerOptionName[j], name)) return true;
  return false;
}

void appendEntry(UM_context* ctx, const char* name, int64_t kind, const double* values, int32_t count) {
  // The arrays have ULM_TUNER_MAX_OPTIONS entries, so this test keeps j in range for all the
  // writes below.
  if (ctx->tunerNumOptions >= ULM_TUNER_MAX_OPTIONS) {
    ulm_printf(ctx, "Ulmora Tuner ignoring option '%s': at most %d options can be tuned.\n", name,
               ULM_TUNER_MAX_OPTIONS);
    return;
  }
  const int32_t j = ctx->tunerNumOptions;
  std::snprintf(ctx->tunerOptionName[j], ULM_TUNER_NAME_LEN, "%s", name);
  ctx->tunerValueType[j] = kind;
  ctx->tunerNumValues[j] = count;
  // The stride is the number of combinations of the entries before this one, so it must be taken
  // before the product is updated. Entries with 3, 4 and 2 values get strides 1, 3 and 12, and the
  // total becomes 24.
  ctx->tunerStride[j] = ctx->tunerNumCombinations;
  for (int32_t k = 0; k < count; ++k) {
    ctx->tunerValues[j][k] = TunerValue{};
    ctx->tunerValues[j][k].value = values[k];
  }
  ctx->tunerNumCombinations = timesCount(ctx->tunerNumCombinations, count);
  ctx->tunerNumOptions = j + 1;
}

}  // namespace

void ulmTunerListReset(UM_context* ctx) {
  allocateEntries(ctx, &ctx->tunerNumValues);
  allocateEntries(ctx, &ctx->tunerStride);
  allocateEntries(ctx, &ctx->tunerValueType);
  allocateEntries(ctx, &ctx->tunerOptionName);
  allocateEntries(ctx, &ctx->tunerValues);
  // Old entries are not cleared; with a count of 0 they are out of use and appendEntry overwrites
  // them. The number of combinations starts at 1, since 0 would not work as the start of a
  // product.
  ctx->tunerNumOptions = 0;
  ctx->tunerNumCombinations = 1;
  ctx->tunerAlgorithmTuned = 0;
}

void ulmTunerReadBegin(UM_context* ctx, UlmTunerRead* read) {
  // Only makes up for a missing list. When the arrays exist, the list is kept as it stands, so
  // starting afresh takes a call of ulmTunerListReset beforehand.
  if (ctx->tunerNumValues == nullptr || ctx->tunerValues == nullptr) ulmTunerListReset(ctx);
  read->hessoptAtStart = ctx->hessopt;
  // -1 means no algorithm line has been seen; ulmTunerReadEnd adds an entry only for a positive
  // count.
  read->numAlgorithmValues = -1;
}

void ulmTunerReadLine(UM_context* ctx, UlmTunerRead* read, int ntokens, const char* const* tokens, int kind) {
  const char* name = tokens[0];
  const int numGiven = ntokens - 1;
  if (kind == 3) {
    ulm_printf(ctx, "Character type option '%s' defined in Tuner options file will be ignored.\n", name);
    return;
  }
  int32_t lo = -1;
  int32_t hi = -1;
  // A result of 0 refuses the option. Only 2 allows a line without values, and then lo to hi
  // supplies the candidates.
  const int tunable = isValidTunerOption(ctx, name, &lo, &hi);
  // An algorithm line is not caught here, because it joins the list only in ulmTunerReadEnd.
  if (ctx->tunerOptionName != nullptr && isListed(ctx, name)) {
    ulm_printf(ctx, "Tuning option '%s' has been set multiple times in the Tuner options file.\n", name);
    ulm_printf(ctx, "Only the first setting will be used.\n");
    return;
  }
  if (tunable == 0) {
    ulm_printf(ctx, "Ulmora Tuner ignoring option '%s', which is not a valid tuning option.\n", name);
    return;
  }
  if (numGiven == 0 && tunable != 2) {
    ulm_printf(ctx, "Ulmora Tuner ignoring option '%s', which has no tuning value settings.\n", name);
    return;
  }
  // Compares with hessopt as it was when the read began.
  if (ulmOptionNameEquals(name, "lmsize") && read->hessoptAtStart != 6) {
    ulm_printf(ctx, "Ulmora Tuner ignoring option '%s', which is only valid for the LBFGS Hessian option.\n", name);
    return;
  }

  // The candidates: the line's values, read as the line was checked, or
  // every value of the option's tuning range.
  double values[ULM_TUNER_MAX_VALUES];
  int32_t count = 0;
  if (numGiven > 0) {
    UlmFileName entry{};
    if (!ulmFindFileName(name, &entry)) return;
    // Values beyond ULM_TUNER_LINE_VALUES are left out. A value that cannot be read drops the
    // whole line, and as nothing has been appended yet, no partial entry remains.
    for (int i = 1; i < ntokens && count < ULM_TUNER_LINE_VALUES; ++i) {
      double v = 0.0;
      if (ulmFileCandidateValue(entry, tokens[i], &v) != 0) return;
      values[count++] = v;
    }
  } else {
    // The 64-bit counter can step past hi even when hi is the largest 32-bit integer. A range of
    // -1 to 2 gives the four candidates -1, 0, 1 and 2.
    for (int64_t v = lo; v <= hi && count < ULM_TUNER_MAX_VALUES; ++v) values[count++] = static_cast<double>(v);
  }

  if (ulmOptionNameEquals(name, "algorithm")) {
    // Kept aside: algorithm is always the last entry; a later line replaces it.
    read->numAlgorithmValues = 0;
    for (int32_t k = 0; k < count && k < ULM_TUNER_LINE_VALUES; ++k)
      read->algorithmValues[read->numAlgorithmValues++] = values[k];
    return;
  }
  appendEntry(ctx, name, kind, values, count);
}

void ulmTunerReadEnd(UM_context* ctx, UlmTunerRead* read) {
  if (read->numAlgorithmValues <= 0) return;
  const int32_t before = ctx->tunerNumOptions;
  appendEntry(ctx, "algorithm", 1, read->algorithmValues, read->numAlgorithmValues);
  // appendEntry refuses the entry when the list is full, so the flag is set only if the count
  // really grew.
  if (ctx->tunerNumOptions > before) ctx->tunerAlgorithmTuned = 1;
}

int ULM_load_tuner_file(UM_context* ctx, const char* path) {
  if (ulm_magic_check(ctx, 0, "ULM_load_tuner_file") != 0) return UM_RC_BAD_KCPTR;
  if (ctx->illegalCallLatch) return UM_RC_ILLEGAL_CALL;
  if (ctx->solving == 1) {
    ulm_printf(ctx, "WARNING: Cannot call ULM_load_tuner_file while solving.\n");
    return UM_RC_ILLEGAL_CALL;
  }
  if (path == nullptr) {
    ulm_printf(ctx, "ERROR: Parameter path passed to ULM_load_tuner_file() is NULL.\n");
    return UM_RC_NULL_POINTER;
  }
  FILE* fp = std::fopen(path, "r");
  if (fp == nullptr) {
    ulm_printf(ctx, "WARNING: Ulmora could not open file '%s' for input.\n", path);
    return UM_RC_OPEN_FILE_ERR;
  }
  // The list is emptied only after the file has opened, so a wrong path leaves an earlier list in
  // place.
  int rc = ulm_call_locked(ctx, [&] {
    ulmTunerListReset(ctx);
    return 0;
  });
  // The read checks each line as an options file would but stores no
  // option value, so the context's options stay as they were.
  if (rc == 0) rc = ULM_load_param_filep(ctx, fp, 1, nullptr);
  // Closed before the result is examined, so both the early return and the normal path release the
  // file.
  std::fclose(fp);
  // A result below -1 ends the load before it is marked as loaded. Any other nonzero result keeps
  // the entries that were read and marks the file as loaded, yet still returns
  // UM_RC_BAD_PARAMINPUT at the end.
  if (rc < -1) return rc;
  const int keep = ulm_call_locked(ctx, [&] {
    // Fills in the path only when no name is set; one that is already there stays.
    if (ctx->tuner_optionsfile == nullptr) ctx->tuner_optionsfile = ulm_strdup(ctx, path);
    ctx->tunerFileLoaded = 1;
    return 0;
  });
  if (keep != 0) return keep;
  return rc != 0 ? UM_RC_BAD_PARAMINPUT : 0;
}
