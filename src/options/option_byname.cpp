// Setting and reading options by name.
//
// The text setters go through the line interpreter and so accept every name
// and value name of option files; the numeric calls look names up in the
// same vocabulary, restricted by the name tables of each call.
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/fatal.h"
#include "core/print.h"
#include "options/option_file_reader.h"
#include "options/option_params.h"
#include "options/option_table.h"

namespace {

int nullArgument(UM_context* ctx, const char* param, const char* fnName) {
  ulm_printf(ctx, "ERROR: Parameter %s passed to %s() is NULL.\n", param, fnName);
  return UM_RC_NULL_POINTER;
}

// The checks every setter makes first: handle, error latch, running solve.
// 0 to go on, else the code.
int setterChecks(UM_context* ctx, const char* fnName) {
  if (ulm_magic_check(ctx, 0, fnName) != 0) return UM_RC_BAD_KCPTR;
  if (ctx->illegalCallLatch) return UM_RC_ILLEGAL_CALL;
  if (ulmOptionsRefusedWhileSolving(ctx, fnName)) return UM_RC_ILLEGAL_CALL;
  return 0;
}

int rowType(const UlmFileName& e) { return e.row >= 0 ? ulmOptionRows[e.row].type : -1; }

// Deprecation warnings of the name tables (not of names deprecated in files
// only).
void warnByName(UM_context* ctx, const UlmFileName& e) {
  if (e.kind == ULM_OPTN_DEPRECATED && (e.flags & ULM_IO_QUIETBYNAME) == 0) {
    ulmWarnDeprecatedFileName(ctx, e);
  } else if (e.kind == ULM_OPTN_ALIAS && e.row >= 0) {
    if (const UlmOptName* own = ulmDeprecatedOwnName(&ulmOptionRows[e.row])) ulmWarnDeprecatedOption(ctx, own);
  }
}

// The double table: every double option under its names of files.
bool findDoubleName(const char* name, UlmFileName* e) { return ulmFindFileName(name, e) && rowType(*e) == ULM_OPT_DBL; }

// The text route after the checks.
int setByText(UM_context* ctx, const char* name, const char* value) {
  if (ulmOptionNameEquals(name, "tuner_optionsfile")) return ULM_load_tuner_file(ctx, value);
  const char* tokens[2] = {name, value};
  int accepted = 0;
  const int rc = ulm_call_locked(ctx, [&] {
    int kind = 0;
    accepted = do_parsed_line(ctx, -1, 2, tokens, 0, &kind) == 1;
    return 0;
  });
  if (rc != 0) return rc;
  return accepted ? 0 : 1;
}

}  // namespace

int ULM_set_char_param_by_name(UM_context* ctx, const char* name, const char* value) {
  const char* fn = "ULM_set_char_param_by_name";
  if (const int rc = setterChecks(ctx, fn)) return rc;
  if (name == nullptr) return nullArgument(ctx, "name", fn);
  if (value == nullptr) return nullArgument(ctx, "value", fn);
  return setByText(ctx, name, value);
}

int ULM_set_int_param_by_name(UM_context* ctx, const char* name, int value) {
  const char* fn = "ULM_set_int_param_by_name";
  if (const int rc = setterChecks(ctx, fn)) return rc;
  if (name == nullptr) return nullArgument(ctx, "name", fn);
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  return setByText(ctx, name, text);
}

int ULM_set_double_param_by_name(UM_context* ctx, const char* name, double value) {
  const char* fn = "ULM_set_double_param_by_name";
  if (const int rc = setterChecks(ctx, fn)) return rc;
  if (name == nullptr) return nullArgument(ctx, "name", fn);
  UlmFileName e{};
  if (!findDoubleName(name, &e)) return UM_RC_BAD_KCPTR;
  warnByName(ctx, e);
  // Stored as given: the range check before the solve reports bad values.
  return ulm_call_locked(ctx, [&] {
    ctx->*(ulmOptionRows[e.row].dblField) = value;
    return 0;
  });
}

int ULM_set_param_by_name(UM_context* ctx, const char* name, double value) {
  const char* fn = "ULM_set_param_by_name";
  if (ulm_magic_check(ctx, 0, fn) != 0) return UM_RC_BAD_KCPTR;
  if (ctx->illegalCallLatch) return UM_RC_ILLEGAL_CALL;
  if (name == nullptr) return nullArgument(ctx, "name", fn);
  UlmFileName e{};
  if (!ulmFindFileName(name, &e)) return UM_RC_BAD_PARAMINPUT;
  if (e.kind == ULM_OPTN_RETIRED) {
    ulmWarnDeprecatedOption(ctx, e.retired);
    return UM_RC_BAD_KCPTR;
  }
  const int type = rowType(e);
  if ((e.flags & ULM_IO_NODISPATCH) != 0 || (type != ULM_OPT_INT && type != ULM_OPT_DBL))
    return UM_RC_BAD_PARAMINPUT;
  warnByName(ctx, e);
  // A deprecated name goes on under the option's own name, so that its
  // warning is printed once.
  const char* passName = e.kind == ULM_OPTN_DEPRECATED ? ulmOptionFileName(e.row) : name;
  if (type == ULM_OPT_DBL) return ULM_set_double_param_by_name(ctx, passName, value);
  // Truncated toward zero; values beyond the int range saturate.
  int ivalue = 0;
  if (std::isnan(value))
    ivalue = 0;
  else if (value >= static_cast<double>(std::numeric_limits<int>::max()))
    ivalue = std::numeric_limits<int>::max();
  else if (value <= static_cast<double>(std::numeric_limits<int>::min()))
    ivalue = std::numeric_limits<int>::min();
  else
    ivalue = static_cast<int>(value);
  return ULM_set_int_param_by_name(ctx, passName, ivalue);
}

int ULM_get_int_param_by_name(UM_context* ctx, const char* name, int32_t* value) {
  const char* fn = "ULM_get_int_param_by_name";
  if (value != nullptr) *value = 0;
  if (ulm_magic_check(ctx, 0, fn) != 0) return UM_RC_BAD_KCPTR;
  if (name == nullptr) return nullArgument(ctx, "name", fn);
  if (value == nullptr) return nullArgument(ctx, "value", fn);
  UlmFileName e{};
  if (!ulmFindFileName(name, &e)) return UM_RC_BAD_PARAMINPUT;
  if (e.kind == ULM_OPTN_RETIRED) {
    ulmWarnDeprecatedOption(ctx, e.retired);
    return UM_RC_BAD_KCPTR;
  }
  if (rowType(e) != ULM_OPT_INT || (e.flags & ULM_IO_NOGETNAME) != 0) return UM_RC_BAD_PARAMINPUT;
  warnByName(ctx, e);
  *value = ctx->*(ulmOptionRows[e.row].intField);
  return 0;
}

int ULM_get_double_param_by_name(UM_context* ctx, const char* name, double* value) {
  const char* fn = "ULM_get_double_param_by_name";
  if (value != nullptr) *value = 0.0;
  if (ulm_magic_check(ctx, 0, fn) != 0) return UM_RC_BAD_KCPTR;
  if (name == nullptr) return nullArgument(ctx, "name", fn);
  if (value == nullptr) return nullArgument(ctx, "value", fn);
  UlmFileName e{};
  if (!findDoubleName(name, &e)) return UM_RC_BAD_KCPTR;
  warnByName(ctx, e);
  *value = ctx->*(ulmOptionRows[e.row].dblField);
  return 0;
}
