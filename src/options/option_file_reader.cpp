// The vocabulary of option files, the line interpreter and the reader of
// options files.
#include "options/option_file_reader.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/alloc.h"
#include "core/fatal.h"
#include "core/print.h"
#include "options/tuner_file.h"

// Syntax of the io column and of the file-name rows of option_table.def.
#define FN_ROW nullptr
#define FN_NONE ""
#define FV_NONE \
  UlmFileValues { ULM_FV_NONE, 0, {} }
#define FV_TABLE \
  UlmFileValues { ULM_FV_TABLE, 0, {} }
#define FV_OWN \
  UlmFileValues { ULM_FV_OWN, 0, {} }
// The first argument is the number that the first name stands for, and each further name counts
// one up: FVALS(2, "low", "high") reads "low" as 2 and "high" as 3. Slots left over are null, and
// the first null ends the list in forEachValueName.
#define FVALS(first, ...) \
  UlmFileValues { ULM_FV_LIST, first, { __VA_ARGS__ } }
#define IO(file, max, fvals, flags, note) \
  UlmOptIo { file, max, fvals, flags, note }

namespace {

constexpr UlmOptIo kNoIo = IO(FN_NONE, 0, FV_NONE, 0, nullptr);

struct FileAlias {
  const char* name;      // the further name
  int32_t row;           // option it sets
  int32_t kind;          // ULM_OPTN_ALIAS or ULM_OPTN_DEPRECATED
  int32_t max;           // largest number a value may give, 0 for no limit
  UlmFileValues values;  // its value names
  int32_t flags;         // ULM_IO_* bits
};

// ULM_OPTION expands to nothing here, so only the file-name rows of the table make elements, each
// tied to its option through ULM_ROW_ and the field name. Table order is search order in
// ulmFindFileName, where the first match wins.
constexpr FileAlias kFileAliases[] = {
#define ULM_OPTION(...)
#define ULM_OPTION_FILE_NAME(name, field, kind, max, fvals, flags) {name, ULM_ROW_##field, kind, max, fvals, flags},
#include "core/option_table.def"
#undef ULM_OPTION
#undef ULM_OPTION_FILE_NAME
};

}  // namespace

// Alias rows and rows without a field still produce an element, kNoIo. Dropping one would shift
// the rows behind it, and an index would no longer mean the same option here and in ulmOptionRows.
const UlmOptIo ulmOptionIo[ULM_NUM_OPTION_ROWS] = {
#define ULM_OPTION(type, field, id, tid, def, range, flags, values, doc, io) io,
#define ULM_OPTION_ALIAS(...) kNoIo,
#define ULM_OPTION_NOFIELD(...) kNoIo,
#include "core/option_table.def"
#undef ULM_OPTION
#undef ULM_OPTION_ALIAS
#undef ULM_OPTION_NOFIELD
};

#undef FN_ROW
#undef FN_NONE
#undef FV_NONE
#undef FV_TABLE
#undef FV_OWN
#undef FVALS
#undef IO

namespace {

// One option name and up to ten values. ulmSplitOptionLine is not told the size of its output
// array, so a caller's array must have room for this many pointers.
constexpr int kMaxTokens = 11;
constexpr size_t kLineBuffer = 1024;

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// True when token equals one of the '|'-separated spellings of entry.
bool spellingMatches(const char* entry, const char* token) {
  // Lengths are compared before letters, so a prefix is no match: for the token "on" and the entry
  // "one|on", the first spelling has length 3 and is skipped, and the second one matches. Empty
  // spellings are passed over, so an empty token matches nothing.
  const size_t tokenLen = std::strlen(token);
  for (const char* p = entry;;) {
    const char* bar = std::strchr(p, '|');
    const size_t len = bar != nullptr ? static_cast<size_t>(bar - p) : std::strlen(p);
    if (len > 0 && len == tokenLen) {
      size_t i = 0;
      // The casts matter for characters above 127: tolower is undefined for the negative values a
      // signed char would give it.
      while (i < len && std::tolower(static_cast<unsigned char>(p[i])) ==
                            std::tolower(static_cast<unsigned char>(token[i])))
        ++i;
      if (i == len) return true;
    }
    if (bar == nullptr) return false;
    p = bar + 1;
  }
}

// Calls visit(spelling entry, value) for every entry of a value-name list in
// order, until visit returns true.
template <class Visit>
bool forEachValueName(int32_t row, const UlmFileValues* values, Visit&& visit) {
  // The result tells whether some visit returned true, which lets callers use this as a search.
  // Null values, as a retired name has, give false. So does ULM_FV_OWN: it must be replaced by the
  // real list first, as ulmFindFileName does.
  if (values == nullptr) return false;
  if (values->kind == ULM_FV_LIST) {
    for (int32_t k = 0; k < ULM_FILE_MAX_VALUE_NAMES && values->names[k] != nullptr; ++k)
      if (visit(values->names[k], values->first + k)) return true;
    return false;
  }
  if (values->kind == ULM_FV_TABLE && row >= 0) {
    // Entries without a meaning are sentences or placeholders, not names.
    const UlmOptValues& v = ulmOptionRows[row].values;
    for (int32_t k = 0; k < ULM_OPT_MAX_VALUES; ++k) {
      const UlmOptValue& e = v.entry[k];
      // A skipped entry still uses up its number: with base 0 and entry 1 skipped, entry 2 is
      // visited with value 2.
      if (e.name == nullptr || e.meaning == nullptr) continue;
      if (visit(e.name, v.base + k)) return true;
    }
  }
  return false;
}

// Empty entries do not count as names. The answer decides whether readIntValue reports a bad
// number or an unknown name.
bool hasValueNames(int32_t row, const UlmFileValues* values) {
  return forEachValueName(row, values, [](const char* entry, int32_t) { return entry[0] != '\0'; });
}

// The first entry that matches wins, so a spelling shared by two entries reads as the smaller
// value, and *value stays untouched when nothing matches. ulmFileWriteName depends on this order.
bool valueOfName(int32_t row, const UlmFileValues* values, const char* token, int32_t* value) {
  return forEachValueName(row, values, [&](const char* entry, int32_t v) {
    if (!spellingMatches(entry, token)) return false;
    *value = v;
    return true;
  });
}

enum ValueRead { kValueOk, kValueAboveMax, kValueUnknownName, kValueNotNumber };

// An integer value token: a number (decimal, 0x hexadecimal or leading-0
// octal, trailing characters ignored) or a value name.
ValueRead readIntValue(const UlmFileName& e, const char* token, int32_t* value) {
  char* end = nullptr;
  // Base 0 makes strtoll recognise the prefixes: "0x10" reads as 16 and "010" as 8. The number is
  // tried before the names, so a value name that begins with a digit would be read as that number.
  const long long n = std::strtoll(token, &end, 0);
  if (end != token) {
    // Values outside 32 bits are clamped, not wrapped: 3000000000 becomes 2147483647 and is then
    // held against the maximum.
    const long long lo = std::numeric_limits<int32_t>::min();
    const long long hi = std::numeric_limits<int32_t>::max();
    *value = static_cast<int32_t>(std::min(hi, std::max(lo, n)));
    // The value is stored even when it is too large, because the caller's message prints it. Only
    // the upper end is checked here; a negative number passes.
    return e.max == 0 || *value <= e.max ? kValueOk : kValueAboveMax;
  }
  if (!hasValueNames(e.row, e.values)) return kValueNotNumber;
  return valueOfName(e.row, e.values, token, value) ? kValueOk : kValueUnknownName;
}

// Succeeds when strtod can use at least the start of the token, so "1e-6x" reads as 1e-6. On
// failure *value is left as it was.
bool readDoubleValue(const char* token, double* value) {
  char* end = nullptr;
  const double v = std::strtod(token, &end);
  if (end == token) return false;
  *value = v;
  return true;
}

const char* readerName(int mode) { return mode == 1 ? "ULM_load_tuner_file" : "ULM_load_param_file"; }

// Side effects of an integer option once its value is stored.
void afterIntStored(UM_context* ctx, int32_t row, int32_t previous) {
  // The new value must already be in the context when this runs, while previous holds the one it
  // replaced. Setting outmode opens the print file on each call, even when the value did not
  // change.
  if (row == ULM_ROW_outmode) {
    openPrintFile(ctx);
  } else if (row == ULM_ROW_outlev) {
    // Only the step from 0 to a positive level opens the file. Going from 2 to 4 leaves it alone.
    if (previous == 0 && ctx->outlev > opt::outlev::None) openPrintFile(ctx);
  } else if (row == ULM_ROW_blasoption) {
    // The library is loaded again at the next solve.
    if (ctx->blasoption == opt::blasoption::Dynamic) ctx->blasLoaded = 0;
  }
}

// Here n counts the name as well as the values, so n == 1 means that no value was given. A
// negative line marks a by-name call and only changes the wording of messages. The result is 1 for
// an accepted line and -1 for a rejected one, and a rejected line leaves the option unchanged.
int intCommand(UM_context* ctx, const UlmFileName& e, int line, int n, const char* const* tokens, int mode) {
  const char* reader = readerName(mode);
  const bool byName = line < 0;
  if (n == 1) {
    // A tuner line may consist of the option name alone; readStream then hands it to
    // ulmTunerReadLine like other accepted lines.
    if (mode == 1) return 1;
    if (byName)
      ulm_printf(ctx, "ULM_set_param missing argument for '%s'\n", e.name);
    else
      ulm_printf(ctx, "%s missing argument for '%s', line %d\n", reader, e.name, line);
    return -1;
  }
  if (n > 2 && mode == 0) {
    if (byName)
      ulm_printf(ctx, "ULM_set_param found extra tokens for '%s'\n", e.name);
    else
      ulm_printf(ctx, "%s found extra tokens for '%s', line %d\n", reader, e.name, line);
    return -1;
  }
  // A tuner line's candidates are all values the tuner will set: each is
  // checked, not only the first.
  const int last = mode == 1 ? n - 1 : 1;
  int32_t value = 0;
  for (int i = 1; i <= last; ++i) {
    int32_t v = 0;
    switch (readIntValue(e, tokens[i], &v)) {
      case kValueOk:
        break;
      case kValueAboveMax:
        if (byName)
          ulm_printf(ctx, "ULM_set_param finds value %d for '%s' out of range (maximum is %d)\n", v, e.name, e.max);
        else
          ulm_printf(ctx, "%s finds value %d for '%s' out of range (maximum is %d), line %d\n", reader, v, e.name,
                     e.max, line);
        return -1;
      case kValueUnknownName:
        if (byName)
          ulm_printf(ctx, "ULM_set_param detects syntax error for '%s'\n", e.name);
        else
          ulm_printf(ctx, "%s detects syntax error for '%s', line %d\n", reader, e.name, line);
        return -1;
      case kValueNotNumber:
        ulm_printf(ctx, "%s detects bad option value '%s' for option '%s'.\n", byName ? "ULM_set_param" : reader,
                   tokens[i], e.name);
        ulm_printf(ctx, "The value for this option setting should be a simple number.\n");
        return -1;
    }
    if (i == 1) value = v;
  }
  // For a tuner file the work ends with the checks. The context keeps its value, and neither the
  // print file nor blasLoaded is touched.
  if (mode == 1) return 1;
  int32_t& field = ctx->*(ulmOptionRows[e.row].intField);
  // Has to be read before the store below: field is a reference into the context, and
  // afterIntStored needs the old value to notice output being switched on.
  const int32_t previous = field;
  field = value;
  afterIntStored(ctx, e.row, previous);
  return 1;
}

// Follows the same steps as intCommand, but value names and the entry's maximum play no part for a
// double, and storing has no side effects.
int floatCommand(UM_context* ctx, const UlmFileName& e, int line, int n, const char* const* tokens, int mode) {
  if (n == 1) {
    if (mode == 1) return 1;
    ulm_printf(ctx, "Argument for %s missing, line %d\n", e.name, line);
    return -1;
  }
  if (n > 2 && mode == 0) {
    ulm_printf(ctx, "Extra tokens for %s, line %d\n", e.name, line);
    return -1;
  }
  const int last = mode == 1 ? n - 1 : 1;
  double value = 0.0;
  for (int i = 1; i <= last; ++i) {
    double v = 0.0;
    if (!readDoubleValue(tokens[i], &v)) {
      ulm_printf(ctx, "Required numerical parameter not understood for %s, line %d\n", e.name, line);
      return -1;
    }
    if (i == 1) value = v;
  }
  if (mode == 1) return 1;
  ctx->*(ulmOptionRows[e.row].dblField) = value;
  return 1;
}

// The value may span several tokens, so extra tokens are no error here. Unlike a number option, a
// string option without a value is rejected in a tuner file too.
int charCommand(UM_context* ctx, const UlmFileName& e, int line, int n, const char* const* tokens, int mode) {
  if (n == 1) {
    ulm_printf(ctx, "Argument for %s missing, line %d\n", e.name, line);
    return -1;
  }
  // A tuner file never sets a string option; the tuner reports the line.
  if (mode == 1) return 1;
  // Tokens are joined with one blank between them, whatever separated them in the line. For "my"
  // and "dir" the length is 2 + 1 + 3 = 6, and 7 bytes are allocated to hold the terminator.
  size_t len = 0;
  for (int i = 1; i < n; ++i) len += std::strlen(tokens[i]) + (i > 1 ? 1 : 0);
  char*& field = ctx->*(ulmOptionRows[e.row].strField);
  // Freed first, so a failed allocation leaves the option unset.
  ulm_free_char(&field);
  ulm_malloc_char(ctx, &field, len + 1);
  char* p = field;
  for (int i = 1; i < n; ++i) {
    if (i > 1) *p++ = ' ';
    const size_t l = std::strlen(tokens[i]);
    std::memcpy(p, tokens[i], l);
    p += l;
  }
  *p = '\0';
  // These follow the copy because they concern the string just stored: a new library name makes
  // the next solve load again, and validateOutDir looks at the context.
  if (e.row == ULM_ROW_blasoptionlib)
    ctx->blasLoaded = 0;
  else if (e.row == ULM_ROW_outdir)
    validateOutDir(ctx);
  return 1;
}

// Reads an open stream line by line under the context mutex.
int readStream(UM_context* ctx, FILE* fp, int mode, int* tunerFlag) {
  char buffer[kLineBuffer];
  int line = 0;
  bool failed = false;
  bool namesTunerFile = false;
  UlmTunerRead tunerRead{};
  if (mode == 1) ulmTunerReadBegin(ctx, &tunerRead);
  while (std::fgets(buffer, sizeof buffer, fp) != nullptr) {
    ++line;
    char* tokens[kMaxTokens];
    // The tokens point into buffer, which is cut up in place, so they last only until the next
    // fgets.
    const int n = ulmSplitOptionLine(buffer, tokens);
    if (n == 0) continue;
    int kind = 0;
    // A bad line does not stop the reading: values from earlier lines stay set, later lines are
    // still applied, and the failure shows only in the final -1.
    if (do_parsed_line(ctx, line, n, tokens, mode, &kind) != 1) {
      ulm_printf(ctx, "ERROR: Ulmora option '%s', was not set correctly.\n", tokens[0]);
      ulm_printf(ctx, "       This option will be ignored if the optimization continues.\n");
      failed = true;
      continue;
    }
    if (mode == 1)
      ulmTunerReadLine(ctx, &tunerRead, n, tokens, kind);
    else if (ulmOptionNameEquals(tokens[0], "tuner_optionsfile"))
      namesTunerFile = true;
  }
  // Runs even when lines were rejected, so that a begun tuner read is also ended.
  if (mode == 1) ulmTunerReadEnd(ctx, &tunerRead);
  // The tuner option is tested after the last line, so it does not matter whether the file
  // switches the tuner on before or after it names the tuner file.
  if (namesTunerFile && ctx->tuner == opt::tuner::On && tunerFlag != nullptr) *tunerFlag = 1;
  return failed ? -1 : 0;
}

}  // namespace

const char* ulmOptionFileName(int32_t row) {
  // The range check lets a caller pass the row -1 of a retired name and get null.
  if (row < 0 || row >= ULM_NUM_OPTION_ROWS) return nullptr;
  const UlmOptRow& r = ulmOptionRows[row];
  // Alias rows and rows without a field store nothing of their own, so files do not know them by
  // their row.
  if (r.aliasRow >= 0 || (r.intField == nullptr && r.dblField == nullptr && r.strField == nullptr)) return nullptr;
  const char* file = ulmOptionIo[row].file;
  if (file == nullptr) return r.name;
  return file[0] == '\0' ? nullptr : file;
}

// Searches the options' own file names, then the further names, then the retired ones, and the
// first match wins. On failure *out is not written. The pointers put into *out lead into static
// tables, so the entry can be kept.
bool ulmFindFileName(const char* name, UlmFileName* out) {
  if (name == nullptr) return false;
  for (int32_t r = 0; r < ULM_NUM_OPTION_ROWS; ++r) {
    const char* fileName = ulmOptionFileName(r);
    if (fileName == nullptr || !ulmOptionNameEquals(name, fileName)) continue;
    const UlmOptIo& io = ulmOptionIo[r];
    *out = UlmFileName{fileName, r, ULM_OPTN_ALIAS, io.max, &io.values, io.flags, nullptr};
    return true;
  }
  for (const FileAlias& a : kFileAliases) {
    if (!ulmOptionNameEquals(name, a.name)) continue;
    // An alias marked ULM_FV_OWN gets the list of the option it sets. Left unresolved, it would
    // look like an option without value names, and every name would be refused.
    const UlmFileValues* values = a.values.kind == ULM_FV_OWN ? &ulmOptionIo[a.row].values : &a.values;
    *out = UlmFileName{a.name, a.row, a.kind, a.max, values, a.flags, nullptr};
    return true;
  }
  for (int32_t i = 0; i < ulmNumOptionNames; ++i) {
    const UlmOptName& e = ulmOptionNames[i];
    // A retired entry has row -1, so its kind or row must be tested before ulmOptionRows is
    // indexed with it, as do_parsed_line and ulmFileCandidateValue do.
    if (e.kind != ULM_OPTN_RETIRED || !ulmOptionNameEquals(name, e.name)) continue;
    *out = UlmFileName{e.name, -1, ULM_OPTN_RETIRED, 0, nullptr, 0, &e};
    return true;
  }
  return false;
}

// Needs an entry with a real row. A retired one has no file name to suggest and goes through
// ulmWarnDeprecatedOption instead.
void ulmWarnDeprecatedFileName(UM_context* ctx, const UlmFileName& entry) {
  ulm_printf(ctx, "WARNING:  Option '%s' deprecated, please use '%s'.\n", entry.name, ulmOptionFileName(entry.row));
}

int ulmFileCandidateValue(const UlmFileName& entry, const char* token, double* value) {
  if (entry.row < 0) return -1;
  if (ulmOptionRows[entry.row].type == ULM_OPT_DBL) return readDoubleValue(token, value) ? 0 : -1;
  if (ulmOptionRows[entry.row].type != ULM_OPT_INT) return -1;
  int32_t v = 0;
  // A number above the maximum fails here like an unknown name, and *value is then untouched. An
  // accepted integer fits a double exactly.
  if (readIntValue(entry, token, &v) != kValueOk) return -1;
  *value = v;
  return 0;
}

// The row must be a valid index, as it is not checked here. Use *name only after true: a spelling
// that failed the read-back test may be left in it.
bool ulmFileWriteName(int32_t row, int32_t value, std::string* name) {
  const UlmFileValues* values = &ulmOptionIo[row].values;
  return forEachValueName(row, values, [&](const char* entry, int32_t v) {
    if (v != value) return false;
    // The first spelling that reads back as value: a name shared with an
    // earlier value would read back as that value.
    for (const char* p = entry;;) {
      const char* bar = std::strchr(p, '|');
      const size_t len = bar != nullptr ? static_cast<size_t>(bar - p) : std::strlen(p);
      if (len > 0) {
        name->assign(p, len);
        int32_t readBack = 0;
        // With the entries "auto|none" for 0 and "none|off" for 1, value 1 first tries "none",
        // which reads back as 0, and then "off", which reads back as 1 and is chosen.
        if (valueOfName(row, values, name->c_str(), &readBack) && readBack == value) return true;
      }
      if (bar == nullptr) return false;
      p = bar + 1;
    }
  });
}

const std::vector<int32_t>& ulmOptionsInFileOrder() {
  // Built once, at the first call, and shared afterwards. Rows without a file name are dropped
  // before sorting, so strcmp never gets a null pointer.
  static const std::vector<int32_t> order = [] {
    std::vector<int32_t> rows;
    for (int32_t r = 0; r < ULM_NUM_OPTION_ROWS; ++r)
      if (ulmOptionFileName(r) != nullptr) rows.push_back(r);
    std::stable_sort(rows.begin(), rows.end(), [](int32_t a, int32_t b) {
      // Decides only when exactly one of the two rows is algorithm. The comparison by name is
      // case-sensitive, although looking a name up ignores case.
      if ((a == ULM_ROW_algorithm) != (b == ULM_ROW_algorithm)) return a == ULM_ROW_algorithm;
      return std::strcmp(ulmOptionFileName(a), ulmOptionFileName(b)) < 0;
    });
    return rows;
  }();
  return order;
}

int ulmSplitOptionLine(char* line, char** tokens) {
  int n = 0;
  char* p = line;
  while (n < kMaxTokens) {
    while (isSeparator(*p)) ++p;
    // A '#' starts a comment only where a token would begin: "maxit 10 # note" gives two tokens,
    // while "10#note" stays one.
    if (*p == '\0' || *p == '#') break;
    tokens[n++] = p;
    if (n == kMaxTokens) {
      // The last token takes the rest of the line; only its line end goes.
      char* end = p + std::strlen(p);
      while (end > p && isSeparator(end[-1])) *--end = '\0';
      break;
    }
    while (*p != '\0' && !isSeparator(*p)) ++p;
    // The token ended with the line. Stepping over the terminator here would carry on reading
    // behind the string.
    if (*p == '\0') break;
    *p++ = '\0';
  }
  return n;
}

// Looks the name up, deals with retired and deprecated names, and passes the line to the command
// for the option's type. It takes no lock itself; readStream calls it with the lock held.
int do_parsed_line(UM_context* ctx, int line, int ntokens, const char* const* tokens, int mode, int* kind) {
  int unused = 0;
  // Pointing at a local lets the code below set *kind without testing for null.
  if (kind == nullptr) kind = &unused;
  *kind = 1;
  if (ntokens < 1 || tokens == nullptr || tokens[0] == nullptr) {
    *kind = 0;
    return -3;
  }
  UlmFileName e{};
  if (!ulmFindFileName(tokens[0], &e)) {
    if (line < 0)
      ulm_printf(ctx, "UM_set_param found unknown token '%s'\n", tokens[0]);
    else
      ulm_printf(ctx, "UM_load_param_file found unknown token '%s', line %d\n", tokens[0], line);
    *kind = 0;
    return -3;
  }
  // Must come before ulmOptionRows is indexed, as the row is -1. The line counts as accepted
  // although nothing is stored, so old files still load with a warning.
  if (e.kind == ULM_OPTN_RETIRED) {
    ulmWarnDeprecatedOption(ctx, e.retired);
    return 1;
  }
  // A deprecated name only warns; the option is still set below.
  if (e.kind == ULM_OPTN_DEPRECATED) ulmWarnDeprecatedFileName(ctx, e);
  switch (ulmOptionRows[e.row].type) {
    case ULM_OPT_INT:
      return intCommand(ctx, e, line, ntokens, tokens, mode);
    case ULM_OPT_STR:
      *kind = 3;
      return charCommand(ctx, e, line, ntokens, tokens, mode);
    default:
      *kind = 2;
      return floatCommand(ctx, e, line, ntokens, tokens, mode);
  }
}

// The stream stays open and belongs to the caller. *tunerFlag is cleared before anything is read,
// so it is defined even when fp is null.
int ULM_load_param_filep(UM_context* ctx, FILE* fp, int mode, int* tunerFlag) {
  if (ulm_magic_check(ctx, 0, "ULM_load_param_filep") != 0) return UM_RC_BAD_KCPTR;
  if (tunerFlag != nullptr) *tunerFlag = 0;
  if (fp == nullptr) return UM_RC_NULL_POINTER;
  return ulm_call_locked(ctx, [&] { return readStream(ctx, fp, mode, tunerFlag); });
}

int ULM_load_param_file(UM_context* ctx, const char* path) {
  if (ulm_magic_check(ctx, 0, "ULM_load_param_file") != 0) return UM_RC_BAD_KCPTR;
  if (ctx->illegalCallLatch) return UM_RC_ILLEGAL_CALL;
  // Stricter than the setters by id: a sub-solve context gets no exception here.
  if (ctx->solving == 1) {
    ulm_printf(ctx, "ERROR: Cannot call ULM_load_param_file while solving.\n");
    return UM_RC_ILLEGAL_CALL;
  }
  if (path == nullptr) {
    ulm_printf(ctx, "ERROR: Parameter path passed to ULM_load_param_file() is NULL.\n");
    return UM_RC_NULL_POINTER;
  }
  FILE* fp = std::fopen(path, "r");
  if (fp == nullptr) {
    ulm_printf(ctx, "ERROR: Ulmora could not open file '%s' for input.\n", path);
    return UM_RC_OPEN_FILE_ERR;
  }
  int tunerFlag = 0;
  const int rc = ULM_load_param_filep(ctx, fp, 0, &tunerFlag);
  std::fclose(fp);
  // A result of -1 means only that some lines were rejected, and a tuner file named by an accepted
  // line is still loaded. Lower codes end the call at once.
  if (rc < -1) return rc;
  int tunerRc = 0;
  // Comes after the locked read has returned and the stream is closed, because the loader is a
  // call of its own on the same context.
  if (tunerFlag) tunerRc = ULM_load_tuner_file(ctx, ctx->tuner_optionsfile);
  if (tunerRc == UM_RC_OUT_OF_MEMORY) return tunerRc;
  // Rejected lines and a failed tuner file give the same code; only running out of memory is
  // passed on unchanged above.
  return rc != 0 || tunerRc < 0 ? UM_RC_BAD_PARAMINPUT : 0;
}
