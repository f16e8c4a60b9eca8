// The option table: one constant row per option, generated from
// option_table.def, and the lookups every part of the option layer shares.
#pragma once

#include <cstdint>
#include <string>

#include "core/context.h"

// Row flags of option_table.def.
constexpr int32_t ULM_OPTF_NORESET = 1;   // the reset leaves the field as it is
constexpr int32_t ULM_OPTF_NOTABLE = 2;   // known to the typed calls only: no table row
constexpr int32_t ULM_OPTF_NOMAP = 4;     // a table row the id map does not reach
constexpr int32_t ULM_OPTF_NOLOOKUP = 8;  // the name lookup does not accept the row's name
constexpr int32_t ULM_OPTF_NOGET = 16;    // the typed getters answer the id as unknown

// Kinds of the further names of the lookup.
constexpr int32_t ULM_OPTN_ALIAS = 0;       // an older name, accepted silently
constexpr int32_t ULM_OPTN_DEPRECATED = 1;  // accepted with a warning
constexpr int32_t ULM_OPTN_RETIRED = 2;     // refused with a warning

// Ids 1000 .. ULM_OPT_MAP_LAST_ID are covered by the id map.
constexpr int32_t ULM_OPT_MAP_FIRST_ID = 1000;
constexpr int32_t ULM_OPT_MAP_LAST_ID = 3011;
// Rows of the option table.
constexpr int32_t ULM_OPT_TABLE_ROWS = 213;
// Most value-name entries of one row.
constexpr int32_t ULM_OPT_MAX_VALUES = 11;

// Legal range of an option; a NaN replacement stands for the default.
struct UlmOptRange {
  double lo;     // smallest legal value, -inf for none
  double hi;     // largest legal value, +inf for none
  double below;  // value put back below lo, NaN: the default
  double above;  // value put back above hi, NaN: the default
};

struct UlmOptValue {
  const char* name;     // value name, "" for a value without one, null when absent
  const char* meaning;  // its line of the documentation, or null for none
};

struct UlmOptValues {
  int32_t base;                           // option value named by entry 0
  int32_t count;                          // count reported, -1: the entries present
  UlmOptValue entry[ULM_OPT_MAX_VALUES];  // value names; absent entries have a null name
};

struct UlmOptRow {
  const char* name;               // name of the row (the field name for own fields)
  int32_t id;                     // id of the typed calls and of the lookup
  int32_t tableId;                // id under which the table calls answer, 0 without a table row
  int32_t type;                   // ULM_OPT_INT, ULM_OPT_DBL or ULM_OPT_STR
  int32_t flags;                  // ULM_OPTF_* bits
  int32_t aliasRow;               // row whose field an alias row shares, else -1
  int32_t UM_context::*intField;  // field of an integer option, else null
  double UM_context::*dblField;   // field of a double option, else null
  char* UM_context::*strField;    // field of a string option, else null
  double defaultValue;            // default of a numeric option (0 for strings and aliases)
  UlmOptRange range;              // legal range (aliases: unlimited; see aliasRow)
  UlmOptValues values;            // value names (the table calls' answers)
  const char* doc;                // summary lines of the documentation, or null
};

struct UlmOptName {
  const char* name;         // the name as the lookup accepts it
  int32_t id;               // id it stands for (0 for a retired name without id)
  int32_t kind;             // ULM_OPTN_*
  const char* replacement;  // option named in the warning, or null
};

// Index of each row in ulmOptionRows: ULM_ROW_<field> for rows with their
// own field or none, ULM_ROW_ALIAS_<id> for alias rows.
enum UlmOptRowIndex : int32_t {
#define ULM_OPTION(type, field, ...) ULM_ROW_##field,
#define ULM_OPTION_ALIAS(type, field, id, ...) ULM_ROW_ALIAS_##id,
#define ULM_OPTION_NOFIELD(type, name, ...) ULM_ROW_##name,
#include "core/option_table.def"
#undef ULM_OPTION
#undef ULM_OPTION_ALIAS
#undef ULM_OPTION_NOFIELD
  ULM_NUM_OPTION_ROWS
};

extern const UlmOptRow ulmOptionRows[ULM_NUM_OPTION_ROWS];

// ASCII comparison ignoring case, as option names are matched.
bool ulmOptionNameEquals(const char* a, const char* b);
// Row of a typed-call id (including alias ids), or null.
const UlmOptRow* ulmOptionRowById(int32_t id);
// Row that answers the table calls for a table id, or null: the id map.
const UlmOptRow* ulmOptionTableRow(int32_t tableId);
// The row whose field an alias row shares; the row itself otherwise.
const UlmOptRow* ulmOptionTarget(const UlmOptRow* row);
// Number of value names the table calls report for a row.
int32_t ulmOptionNumValues(const UlmOptRow* row);
// Value-name entry k of a row: "" for entry 0 of a row without names, null
// for an absent entry or an index outside the row.
const char* ulmOptionValueName(const UlmOptRow* row, int32_t k);
// The documentation text of a row ('#' lines, each ending in a newline);
// false when the row has none.
bool ulmOptionDocText(const UlmOptRow* row, std::string* out);

// The further names of the lookup, in the order they are tried.
extern const UlmOptName ulmOptionNames[];
extern const int32_t ulmNumOptionNames;
// The name entry of a retired id the typed calls still know, or null.
const UlmOptName* ulmRetiredOptionName(int32_t id);
// The deprecation entry of a row whose own name is deprecated, or null.
const UlmOptName* ulmDeprecatedOwnName(const UlmOptRow* row);

// Prints "WARNING:  Option '%s' deprecated, please use '%s'.\n".
void ulmWarnDeprecatedOption(UM_context* ctx, const UlmOptName* entry);

// Name lookup: 0 and *id on success, -521 for an unknown name, -516 for a
// retired name (after its warning). *id is written only on success.
// warn false leaves out the deprecation warnings.
int ulmLookupOptionId(UM_context* ctx, const char* name, int32_t* id, bool warn = true);
