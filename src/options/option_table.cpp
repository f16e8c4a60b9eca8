// The constant option rows, the id map and the name lookup.
#include "options/option_table.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

#include "core/print.h"

namespace {

// The R_* macros below use infinity for a side without a limit and NaN for "put the default back".
// NaN equals nothing, itself included, so a reader of below or above has to test it with isnan
// rather than ==.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kUseDefault = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// Row syntax of option_table.def, for the one place that builds the rows.
#define R_ANY \
  UlmOptRange { -kInf, kInf, kUseDefault, kUseDefault }
#define R_GE(lo) \
  UlmOptRange { lo, kInf, kUseDefault, kUseDefault }
// The suffix tells which replacement the row supplies: _B sets below, _A sets above, _BA sets
// both. A side not named stays NaN and so falls back to the default.
#define R_GE_B(lo, b) \
  UlmOptRange { lo, kInf, b, kUseDefault }
#define R_IN(lo, hi) \
  UlmOptRange { lo, hi, kUseDefault, kUseDefault }
#define R_IN_B(lo, hi, b) \
  UlmOptRange { lo, hi, b, kUseDefault }
#define R_IN_A(lo, hi, a) \
  UlmOptRange { lo, hi, kUseDefault, a }
#define R_IN_BA(lo, hi, b, a) \
  UlmOptRange { lo, hi, b, a }
// The count is a fixed 0 here, not -1, so ulmOptionNumValues answers 0 without looking at the
// entries.
#define NOVALS   \
  UlmOptValues { \
    0, 0, {}     \
  }
// Count -1 asks ulmOptionNumValues to count the entries itself, up to the first null name. VALSN
// states the count instead, for rows whose reported count must not depend on where a gap lies.
#define VALS(base, ...)       \
  UlmOptValues {              \
    base, -1, { __VA_ARGS__ } \
  }
#define VALSN(count, base, ...)  \
  UlmOptValues {                 \
    base, count, { __VA_ARGS__ } \
  }
#define V(ident, name, meaning) \
  UlmOptValue { name, meaning }
// Holds a place without naming it. Entry k stands for option value base + k, so dropping an absent
// entry would shift every later name to the wrong value.
#define VX(ident) \
  UlmOptValue { nullptr, nullptr }

// ULM_OPTION pastes its type token (INT, DBL or STR) onto these prefixes, so a new option type
// needs one macro in each group. The FIELDS group sets one of the three member pointers and leaves
// the other two null, which is how other code tells the types apart.
#define ULM_ROW_TYPE_INT ULM_OPT_INT
#define ULM_ROW_TYPE_DBL ULM_OPT_DBL
#define ULM_ROW_TYPE_STR ULM_OPT_STR
#define ULM_ROW_FIELDS_INT(field) &UM_context::field, nullptr, nullptr
#define ULM_ROW_FIELDS_DBL(field) nullptr, &UM_context::field, nullptr
#define ULM_ROW_FIELDS_STR(field) nullptr, nullptr, &UM_context::field
// Defaults of both numeric types share one double, which holds each 32-bit integer exactly. A
// string's def is dropped and 0.0 stored.
#define ULM_ROW_DEFAULT_INT(def) static_cast<double>(def)
#define ULM_ROW_DEFAULT_DBL(def) (def)
#define ULM_ROW_DEFAULT_STR(def) 0.0
// ULM_OPTF_NOTABLE wins over an explicit tid. With id 1005, tid 0 gives 1005 and tid 2005 gives
// 2005, but either gives 0 once the flag is set.
#define ULM_ROW_TABLE_ID(id, tid, flags) (((flags)&ULM_OPTF_NOTABLE) != 0 ? 0 : ((tid) != 0 ? (tid) : (id)))

// The enum UlmOptRowIndex expands the same .def file, so ULM_ROW_<field> is the position of that
// row here; both expansions must keep one entry per macro call. An alias row points at the shared
// field directly but carries an unlimited range and no value names, so range and names have to be
// read through ulmOptionTarget. The extern declaration in the header gives this constexpr array
// external linkage.
constexpr UlmOptRow ulmOptionRows[ULM_NUM_OPTION_ROWS] = {
#define ULM_OPTION(type, field, id, tid, def, range, flags, values, doc, ...) \
  {#field,                                                               \
   id,                                                                   \
   ULM_ROW_TABLE_ID(id, tid, flags),                                     \
   ULM_ROW_TYPE_##type,                                                  \
   flags,                                                                \
   -1,                                                                   \
   ULM_ROW_FIELDS_##type(field),                                         \
   ULM_ROW_DEFAULT_##type(def),                                          \
   range,                                                                \
   values,                                                               \
   doc},
#define ULM_OPTION_ALIAS(type, field, id, name, doc) \
  {name, id, id, ULM_ROW_TYPE_##type, 0, ULM_ROW_##field, ULM_ROW_FIELDS_##type(field), 0.0, R_ANY, NOVALS, doc},
#define ULM_OPTION_NOFIELD(type, name, id, flags, doc) \
  {#name, id, id, ULM_ROW_TYPE_##type, flags, -1, nullptr, nullptr, nullptr, 0.0, R_ANY, NOVALS, doc},
#include "core/option_table.def"
#undef ULM_OPTION
#undef ULM_OPTION_ALIAS
#undef ULM_OPTION_NOFIELD
};

// The order of entries matters: ulmLookupOptionId takes the first name that matches, and the id
// indexes keep the lowest position for an id.
constexpr UlmOptName ulmOptionNames[] = {
#define ULM_OPTION(...)
#define ULM_OPTION_NAME(name, id, kind, replacement) {name, id, kind, replacement},
#include "core/option_table.def"
#undef ULM_OPTION
#undef ULM_OPTION_NAME
};
constexpr int32_t ulmNumOptionNames = static_cast<int32_t>(sizeof ulmOptionNames / sizeof ulmOptionNames[0]);

#undef R_ANY
#undef R_GE
#undef R_GE_B
#undef R_IN
#undef R_IN_B
#undef R_IN_A
#undef R_IN_BA
#undef NOVALS
#undef VALS
#undef VALSN
#undef V
#undef VX

namespace {

// Both ends are included: 3011 - 1000 + 1 = 2012 slots.
constexpr int32_t kMapSize = ULM_OPT_MAP_LAST_ID - ULM_OPT_MAP_FIRST_ID + 1;

// Index into ulmOptionRows of each row of the option table, in table order.
constexpr std::array<int16_t, ULM_OPT_TABLE_ROWS> buildTableRows() {
  std::array<int16_t, ULM_OPT_TABLE_ROWS> rows{};
  int32_t r = 0;
  for (int32_t i = 0; i < ULM_NUM_OPTION_ROWS; ++i) {
    // A skipped row uses up no table position. If rows 0 and 2 are in the table and row 1 is not,
    // the result starts 0, 2.
    if ((ulmOptionRows[i].flags & ULM_OPTF_NOTABLE) != 0) continue;
    rows[r++] = static_cast<int16_t>(i);
  }
  return rows;
}

constexpr int32_t countTableRows() {
  int32_t r = 0;
  for (int32_t i = 0; i < ULM_NUM_OPTION_ROWS; ++i)
    if ((ulmOptionRows[i].flags & ULM_OPTF_NOTABLE) == 0) ++r;
  return r;
}

// nPARAM_ID_MAP: table row of id 1000+i, -1 where the id has no row.
constexpr std::array<int16_t, kMapSize> buildIdMap() {
  std::array<int16_t, kMapSize> map{};
  // Filled before the loop below because 0 is a valid table position and could not mark an empty
  // slot.
  for (int32_t i = 0; i < kMapSize; ++i) map[i] = -1;
  int32_t r = 0;
  for (int32_t i = 0; i < ULM_NUM_OPTION_ROWS; ++i) {
    const UlmOptRow& row = ulmOptionRows[i];
    if ((row.flags & ULM_OPTF_NOTABLE) != 0) continue;
    // The value stored is the position in the table, not in ulmOptionRows; kTableRows makes the
    // second step. A table id below 1000 needs ULM_OPTF_NOMAP, since its negative index would stop
    // the constant evaluation and with it the build.
    if ((row.flags & ULM_OPTF_NOMAP) == 0) map[row.tableId - ULM_OPT_MAP_FIRST_ID] = static_cast<int16_t>(r);
    // Counts ULM_OPTF_NOMAP rows too, so that r stays in step with the positions given out by
    // buildTableRows.
    ++r;
  }
  return map;
}

constexpr bool tableIdsAscend() {
  int32_t last = 0;
  for (int32_t i = 0; i < ULM_NUM_OPTION_ROWS; ++i) {
    const UlmOptRow& row = ulmOptionRows[i];
    if ((row.flags & ULM_OPTF_NOTABLE) != 0) continue;
    // The comparison is strict, so two table rows with the same id fail as well; otherwise the
    // later one would silently overwrite the earlier in the id map.
    if (row.tableId <= last || row.tableId > ULM_OPT_MAP_LAST_ID) return false;
    last = row.tableId;
  }
  return true;
}

// Too few rows would leave zero entries at the end of kTableRows, each pointing at row 0. Adding
// or removing a table row therefore means changing ULM_OPT_TABLE_ROWS too.
static_assert(countTableRows() == ULM_OPT_TABLE_ROWS, "the option table has 213 rows");
static_assert(tableIdsAscend(), "table rows must stay in ascending table-id order");

constexpr std::array<int16_t, ULM_OPT_TABLE_ROWS> kTableRows = buildTableRows();
constexpr std::array<int16_t, kMapSize> nPARAM_ID_MAP = buildIdMap();

// The attribute lets the compiler check the arguments from the third on against the format string,
// as it does for printf.
void appendFormatted(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendFormatted(std::string* out, const char* format, ...) {
  // One call adds at most 511 characters; vsnprintf cuts off the rest.
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  out->append(line);
}

void appendNumber(std::string* out, const UlmOptRow* row, double v) {
  // Limits are held as doubles even for integer options. Printed with %g, a limit of 2147483647
  // would come out as 2.14748e+09, hence the cast.
  if (row->type == ULM_OPT_INT)
    appendFormatted(out, "%d", static_cast<int>(v));
  else
    appendFormatted(out, "%g", v);
}

}  // namespace

bool ulmOptionNameEquals(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char ca = static_cast<unsigned char>(*a);
    unsigned char cb = static_cast<unsigned char>(*b);
    // Folds A to Z by hand, so the result does not depend on the C locale.
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
    if (ca != cb) return false;
    // Reached only when both characters are equal, so both strings end here. A shorter string
    // already differs at its terminator, which keeps the loop from reading past either end.
    if (ca == '\0') return true;
  }
}

namespace {

// (id, position) pairs sorted by id, positions ascending within an id: the
// setters look an id up for every option a child context takes, and a scan
// of the whole table each time was a share of every node's set-up.
template <class Entry, class Keep>
std::vector<std::pair<int32_t, int32_t>> sortedIds(const Entry* entries, size_t count, Keep keep) {
  std::vector<std::pair<int32_t, int32_t>> ids;
  for (size_t i = 0; i < count; ++i)
    if (keep(entries[i])) ids.emplace_back(entries[i].id, static_cast<int32_t>(i));
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Position of the first entry with the id, or -1.
int32_t firstWithId(const std::vector<std::pair<int32_t, int32_t>>& ids, int32_t id) {
  // The smallest possible position makes the search land on the first pair of the id. With pairs
  // (1003,4), (1003,9), (1010,2), looking up 1003 gives 4, and 1005 stops at (1010,2) and gives
  // -1.
  const auto it = std::lower_bound(ids.begin(), ids.end(), std::make_pair(id, std::numeric_limits<int32_t>::min()));
  return it != ids.end() && it->first == id ? it->second : -1;
}

}  // namespace

const UlmOptRow* ulmOptionRowById(int32_t id) {
  // Built on the first call and kept; C++ makes the initialization of a local static thread-safe.
  // The index stays valid because the rows are constant. Where rows share an id, the first in
  // table order answers.
  static const std::vector<std::pair<int32_t, int32_t>> ids = sortedIds(
      ulmOptionRows, static_cast<size_t>(ULM_NUM_OPTION_ROWS), [](const UlmOptRow&) { return true; });
  const int32_t r = firstWithId(ids, id);
  return r >= 0 ? &ulmOptionRows[r] : nullptr;
}

const UlmOptRow* ulmOptionTableRow(int32_t tableId) {
  if (tableId < ULM_OPT_MAP_FIRST_ID || tableId > ULM_OPT_MAP_LAST_ID) return nullptr;
  // Takes two steps: id to table position, then position to index in ulmOptionRows. Ids without a
  // row and rows flagged ULM_OPTF_NOMAP both hold -1 and give null. An alias row is returned as
  // itself, not as its target.
  const int32_t r = nPARAM_ID_MAP[tableId - ULM_OPT_MAP_FIRST_ID];
  return r < 0 ? nullptr : &ulmOptionRows[kTableRows[r]];
}

const UlmOptRow* ulmOptionTarget(const UlmOptRow* row) {
  // One step is enough, because aliasRow holds the index of a row with its own field or none, and
  // such rows have aliasRow -1.
  return row->aliasRow >= 0 ? &ulmOptionRows[row->aliasRow] : row;
}

int32_t ulmOptionNumValues(const UlmOptRow* row) {
  const UlmOptValues& v = ulmOptionTarget(row)->values;
  // A stated count wins even if it differs from the entries present. Otherwise counting stops at
  // the first gap: names at 0, 1 and 3 count as 2, though ulmOptionValueName still answers for
  // entry 3.
  if (v.count >= 0) return v.count;
  int32_t present = 0;
  while (present < ULM_OPT_MAX_VALUES && v.entry[present].name != nullptr) ++present;
  return present;
}

const char* ulmOptionValueName(const UlmOptRow* row, int32_t k) {
  const UlmOptValues& v = ulmOptionTarget(row)->values;
  if (k < 0 || k >= ULM_OPT_MAX_VALUES) return nullptr;
  // A row without value names still answers entry 0, with an empty name.
  if (k == 0 && v.entry[0].name == nullptr) return "";
  return v.entry[k].name;
}

bool ulmOptionDocText(const UlmOptRow* row, std::string* out) {
  // Checked before out is cleared, so a false result leaves the caller's string untouched.
  if (row->doc == nullptr) return false;
  out->clear();
  // Puts "# " before each line: "a\nb" becomes "# a\n# b\n". A newline at the very end of doc adds
  // no empty line, because the loop then meets the terminator.
  for (const char* line = row->doc; *line != '\0';) {
    const char* end = std::strchr(line, '\n');
    const size_t len = end != nullptr ? static_cast<size_t>(end - line) : std::strlen(line);
    out->append("# ").append(line, len).append("\n");
    line += len;
    if (*line == '\n') ++line;
  }

  // The summary above is the row's own, but values and limits come from the target, as an alias
  // row has none.
  const UlmOptRow* target = ulmOptionTarget(row);
  const UlmOptValues& v = target->values;
  int width = 0;
  bool anyValueLine = false;
  // A first pass finds the longest name so that the second can align the equals signs. Both must
  // skip the same entries, or a name that is not printed could widen the column.
  for (const UlmOptValue& e : v.entry) {
    if (e.name == nullptr || e.meaning == nullptr) continue;
    anyValueLine = true;
    width = std::max(width, static_cast<int>(std::strlen(e.name)));
  }
  if (anyValueLine) {
    // Runs over all slots instead of stopping at a gap, so names behind one are still documented.
    // The number shown is base + k: with base -1, entry 2 prints as 1.
    for (int32_t k = 0; k < ULM_OPT_MAX_VALUES; ++k) {
      const UlmOptValue& e = v.entry[k];
      if (e.name == nullptr || e.meaning == nullptr) continue;
      appendFormatted(out, "#   %-*s = %d = %s\n", width, e.name, v.base + k, e.meaning);
    }
    return true;
  }

  // Numeric options without value names state their legal range.
  const UlmOptRange& r = target->range;
  // Strings have no numeric range, and a row open on both sides has nothing to state; the summary
  // alone is still a success.
  if (target->type == ULM_OPT_STR || (std::isinf(r.lo) && std::isinf(r.hi))) return true;
  out->append("# Range: ");
  // Only one side can be infinite at this point. Limits 0 and infinity give "# Range: >= 0.",
  // limits 0 and 1 give "# Range: 0 to 1."
  if (std::isinf(r.hi)) {
    out->append(">= ");
    appendNumber(out, target, r.lo);
  } else if (std::isinf(r.lo)) {
    out->append("<= ");
    appendNumber(out, target, r.hi);
  } else {
    appendNumber(out, target, r.lo);
    out->append(" to ");
    appendNumber(out, target, r.hi);
  }
  out->append(".\n");
  return true;
}

const UlmOptName* ulmRetiredOptionName(int32_t id) {
  // Retired names without an id all carry 0, so 0 cannot pick out one of them.
  if (id == 0) return nullptr;
  static const std::vector<std::pair<int32_t, int32_t>> ids = sortedIds(
      ulmOptionNames, std::size(ulmOptionNames), [](const UlmOptName& e) { return e.kind == ULM_OPTN_RETIRED; });
  const int32_t k = firstWithId(ids, id);
  return k >= 0 ? &ulmOptionNames[k] : nullptr;
}

const UlmOptName* ulmDeprecatedOwnName(const UlmOptRow* row) {
  static const std::vector<std::pair<int32_t, int32_t>> ids = sortedIds(
      ulmOptionNames, std::size(ulmOptionNames), [](const UlmOptName& e) { return e.kind == ULM_OPTN_DEPRECATED; });
  const auto from = std::lower_bound(ids.begin(), ids.end(),
                                     std::make_pair(row->id, std::numeric_limits<int32_t>::min()));
  // Several deprecated names can share an id, so each is compared with the row's own name. A
  // deprecated older spelling of a row whose own name is current gives null.
  for (auto it = from; it != ids.end() && it->first == row->id; ++it) {
    const UlmOptName& e = ulmOptionNames[it->second];
    if (std::strcmp(e.name, row->name) == 0) return &e;
  }
  return nullptr;
}

void ulmWarnDeprecatedOption(UM_context* ctx, const UlmOptName* entry) {
  ulm_printf(ctx, "WARNING:  Option '%s' deprecated, please use '%s'.\n", entry->name, entry->replacement);
}

int ulmLookupOptionId(UM_context* ctx, const char* name, int32_t* id, bool warn) {
  // Row names come first, then the alias and deprecated names, then the retired ones, so a row's
  // own name wins over an equal entry in the name list. A row flagged ULM_OPTF_NOLOOKUP can still
  // be reached through an entry in that list.
  for (const UlmOptRow& row : ulmOptionRows) {
    if ((row.flags & ULM_OPTF_NOLOOKUP) != 0 || !ulmOptionNameEquals(name, row.name)) continue;
    *id = row.id;
    return 0;
  }
  for (const UlmOptName& e : ulmOptionNames) {
    if (e.kind == ULM_OPTN_RETIRED || !ulmOptionNameEquals(name, e.name)) continue;
    // A deprecated name is still accepted: the warning is printed and the id is returned as for an
    // alias.
    if (warn && e.kind == ULM_OPTN_DEPRECATED) ulmWarnDeprecatedOption(ctx, &e);
    *id = e.id;
    return 0;
  }
  // Retired names only when nothing else matched.
  for (const UlmOptName& e : ulmOptionNames) {
    if (e.kind != ULM_OPTN_RETIRED || !ulmOptionNameEquals(name, e.name)) continue;
    if (warn) ulmWarnDeprecatedOption(ctx, &e);
    return UM_RC_BAD_PARAMINPUT;
  }
  return UM_RC_BAD_PARAMINPUT;
}
