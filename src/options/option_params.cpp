// Setting and reading options by id.
#include "options/option_params.h"

#include <cstring>

#include "core/alloc.h"
#include "core/fatal.h"
#include "core/print.h"
#include "options/tuner_file.h"
#include "options/option_table.h"

namespace {

constexpr int32_t kLastOutlev = 6;
constexpr int32_t kLastOutmode = 2;

// Rows are recognised by address: the setters compare the pointer found for an id with the address
// of a known row in ulmOptionRows.
const UlmOptRow& rowOf(UlmOptRowIndex index) { return ulmOptionRows[index]; }

// Also the answer for an id that exists but belongs to an option of another type, since the row
// then lacks the field asked for.
int unknownParameter(UM_context* ctx, const char* fnName, int id) {
  ulm_printf(ctx, "%s() Unknown parameter %d\n", fnName, id);
  return UM_RC_BAD_PARAMINPUT;
}

// The int setter's work under the lock.
int setIntLocked(UM_context* ctx, int id, int value) {
  // A retired id is refused with an error, whereas a retired name in an options file is accepted
  // with a warning.
  if (const UlmOptName* retired = ulmRetiredOptionName(id)) {
    ulmWarnDeprecatedOption(ctx, retired);
    return UM_RC_BAD_PARAMINPUT;
  }
  const UlmOptRow* row = ulmOptionRowById(id);
  if (row == nullptr || row->intField == nullptr) return unknownParameter(ctx, "ULM_set_int_param", id);

  if (row == &rowOf(ULM_ROW_outmode)) {
    // Clamped to 0..2, so -1 is stored as 0 and 5 as 2. The print file is opened after the store
    // and on each call, even when the mode stays the same.
    ctx->outmode = value < 0 ? 0 : (value > kLastOutmode ? kLastOutmode : value);
    openPrintFile(ctx);
  } else if (row == &rowOf(ULM_ROW_outlev)) {
    if (value < 0) {
      ctx->outlev = opt::outlev::None;
    } else if (ctx->outlev == opt::outlev::None && value > 0) {
      // Switching output on: the log file opens now, at the level given.
      ctx->outlev = value;
      openPrintFile(ctx);
    } else {
      // Reached when output was already on or the value is 0. No file is opened, and a value of 9
      // is stored as 6.
      ctx->outlev = value > kLastOutlev ? kLastOutlev : value;
    }
  } else {
    // The deprecated option still works: the warning is printed and the value stored.
    if (const UlmOptName* deprecated = ulmDeprecatedOwnName(row)) ulmWarnDeprecatedOption(ctx, deprecated);
    ctx->*(row->intField) = value;
  }
  return 0;
}

int setDoubleLocked(UM_context* ctx, int id, double value) {
  const UlmOptRow* row = ulmOptionRowById(id);
  if (row == nullptr || row->dblField == nullptr) return unknownParameter(ctx, "ULM_set_double_param", id);
  ctx->*(row->dblField) = value;
  return 0;
}

// The option gets its own copy, so the caller's buffer is free again after the call. The value
// must not point into the option's present string, which is freed before the copy is made.
int setStringLocked(UM_context* ctx, const UlmOptRow* row, const char* value) {
  char*& field = ctx->*(row->strField);
  // Freed first, so a failed allocation leaves the option unset.
  ulm_free_char(&field);
  const size_t len = std::strlen(value);
  ulm_malloc_char(ctx, &field, len + 1);
  // One byte more than the length, so that the terminator is copied too.
  std::memcpy(field, value, len + 1);
  if (row == &rowOf(ULM_ROW_blasoptionlib)) {
    // The next solve sets the back end up again with the new library.
    ctx->blasLoaded = 0;
  } else if (row == &rowOf(ULM_ROW_outdir)) {
    validateOutDir(ctx);
  }
  return 0;
}

}  // namespace

bool ulmOptionsRefusedWhileSolving(UM_context* ctx, const char* fnName) {
  if (ctx->solving != 1 || ctx->isMultistartSubproblem || ctx->isMultiAlgSubproblem || ctx->isTunerSubproblem)
    return false;
  ulm_printf(ctx, "WARNING: Cannot call %s while solving.\n", fnName);
  return true;
}

// The handle is checked before any field of ctx is read, and the test for a running solve comes
// before the lock, which that solve holds.
int ULM_set_int_param(UM_context* ctx, int id, int value) {
  if (ulm_magic_check(ctx, 0, "ULM_set_int_param") != 0) return UM_RC_BAD_KCPTR;
  if (ctx->illegalCallLatch) return UM_RC_ILLEGAL_CALL;
  if (ulmOptionsRefusedWhileSolving(ctx, "ULM_set_int_param")) return UM_RC_ILLEGAL_CALL;
  return ulm_call_locked(ctx, [&] { return setIntLocked(ctx, id, value); });
}

int ULM_set_double_param(UM_context* ctx, int id, double value) {
  if (ulm_magic_check(ctx, 0, "ULM_set_double_param") != 0) return UM_RC_BAD_KCPTR;
  if (ctx->illegalCallLatch) return UM_RC_ILLEGAL_CALL;
  if (ulmOptionsRefusedWhileSolving(ctx, "ULM_set_double_param")) return UM_RC_ILLEGAL_CALL;
  return ulm_call_locked(ctx, [&] { return setDoubleLocked(ctx, id, value); });
}

// Reading takes neither the lock nor the test for a running solve, unlike the setters, so a
// callback can ask for a value in the middle of a solve.
int ULM_get_int_param(UM_context* ctx, int id, int32_t* value) {
  if (ulm_magic_check(ctx, 0, "ULM_get_int_param") != 0) return UM_RC_BAD_KCPTR;
  return ulm_call_unlocked(ctx, [&] {
    if (const UlmOptName* retired = ulmRetiredOptionName(id)) {
      ulmWarnDeprecatedOption(ctx, retired);
      if (value != nullptr) *value = -1;
      return UM_RC_BAD_PARAMINPUT;
    }
    const UlmOptRow* row = ulmOptionRowById(id);
    // An option marked ULM_OPTF_NOGET is reported as unknown, although the setter accepts its id.
    if (row == nullptr || row->intField == nullptr || (row->flags & ULM_OPTF_NOGET) != 0)
      return unknownParameter(ctx, "ULM_get_int_param", id);
    // Tested after the id, so a wrong id is reported as such even when the pointer is null.
    if (value == nullptr) return UM_RC_NULL_POINTER;
    *value = ctx->*(row->intField);
    return 0;
  });
}

int ULM_get_double_param(UM_context* ctx, int id, double* value) {
  if (ulm_magic_check(ctx, 0, "ULM_get_double_param") != 0) return UM_RC_BAD_KCPTR;
  return ulm_call_unlocked(ctx, [&] {
    const UlmOptRow* row = ulmOptionRowById(id);
    if (row == nullptr || row->dblField == nullptr) return unknownParameter(ctx, "ULM_get_double_param", id);
    if (value == nullptr) return UM_RC_NULL_POINTER;
    *value = ctx->*(row->dblField);
    return 0;
  });
}

int ULM_set_char_param(UM_context* ctx, int id, const char* value) {
  // The same guards as the int and double setters: a null or foreign handle,
  // a latched context or a running solve must not reach the lock.
  if (ulm_magic_check(ctx, 0, "ULM_set_char_param") != 0) return UM_RC_BAD_KCPTR;
  if (ctx->illegalCallLatch) return UM_RC_ILLEGAL_CALL;
  if (ulmOptionsRefusedWhileSolving(ctx, "ULM_set_char_param")) return UM_RC_ILLEGAL_CALL;
  // Null and empty strings are refused before the id is looked at, so this call cannot clear a
  // string option.
  if (value == nullptr || value[0] == '\0') return -1;

  const UlmOptRow* row = ulmOptionRowById(id);
  // Setting this option loads the tuner file at once, and the loader's code is the result. It is
  // called outside ulm_call_locked, as it is an entry point of its own.
  if (row == &rowOf(ULM_ROW_tuner_optionsfile)) return ULM_load_tuner_file(ctx, value);
  if (row == nullptr || row->strField == nullptr) return -2;
  return ulm_call_locked(ctx, [&] { return setStringLocked(ctx, row, value); });
}
