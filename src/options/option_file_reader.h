// Options files: the names and value names that option files, the by-name
// calls, the writer and the printers share (the io column of the option
// table), the line interpreter and the options-file reader.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/context.h"
#include "options/option_table.h"

// Bits of the io column of option_table.def.
constexpr int32_t ULM_IO_NOWRITE = 1 << 0;         // the writer leaves the option out
constexpr int32_t ULM_IO_PRINT2 = 1 << 1;          // printed in two columns ("%2d")
constexpr int32_t ULM_IO_NOCOLON = 1 << 2;         // printed without a colon after the name
constexpr int32_t ULM_IO_PRINT_EXACT = 1 << 3;     // printed unless exactly the default
constexpr int32_t ULM_IO_NOPRINT = 1 << 4;         // not printed by printOptions / printMinlpOptions
constexpr int32_t ULM_IO_GRP_MS = 1 << 5;          // printed and copied only while ms_enable is 1
constexpr int32_t ULM_IO_ALWAYS = 1 << 6;          // inside its group, printed and copied whatever its value
constexpr int32_t ULM_IO_GRP_TUNER = 1 << 7;       // printed only while tuner is 1
constexpr int32_t ULM_IO_GRP_FINDIFF = 1 << 8;     // printed only while gradopt is 2 or 3
constexpr int32_t ULM_IO_NOCOPY = 1 << 9;          // never copied into a child context
constexpr int32_t ULM_IO_THREAD = 1 << 10;         // copied only with the thread options
constexpr int32_t ULM_IO_SETLAST = 1 << 11;        // copied after the others: setting it reads other options
constexpr int32_t ULM_IO_NOSNAP = 1 << 12;         // left out of TunerOptions snapshots
constexpr int32_t ULM_IO_NOTUNERPRINT = 1 << 13;   // left out by printTunerOptions
constexpr int32_t ULM_IO_TUNER_F5 = 1 << 14;       // printTunerOptions: "%.5f", unless exactly the default
constexpr int32_t ULM_IO_NODISPATCH = 1 << 15;     // unknown to ULM_set_param_by_name
constexpr int32_t ULM_IO_NOGETNAME = 1 << 16;      // unknown to ULM_get_int_param_by_name
constexpr int32_t ULM_IO_QUIETBYNAME = 1 << 17;    // deprecated in files only; the name tables stay silent

// Kinds of value-name lists.
constexpr int32_t ULM_FV_NONE = 0;   // numbers only
constexpr int32_t ULM_FV_TABLE = 1;  // the value names of the option table
constexpr int32_t ULM_FV_OWN = 2;    // an alias: those of the option it sets
constexpr int32_t ULM_FV_LIST = 3;   // a list of its own

constexpr int32_t ULM_FILE_MAX_VALUE_NAMES = 12;

struct UlmFileValues {
  int32_t kind;                                  // ULM_FV_*
  int32_t first;                                 // value named by entry 0 of a list
  const char* names[ULM_FILE_MAX_VALUE_NAMES];   // list entries ("a|b": both read, a written)
};

// The io column of one row of the option table.
struct UlmOptIo {
  const char* file;       // name in files: null for the row's own name, "" for none
  int32_t max;            // largest number a value may give, 0 for no limit
  UlmFileValues values;   // value names of files
  int32_t flags;          // ULM_IO_* bits
  const char* note;       // writer's comment line for an option without documentation, or null
};

// Indexed like ulmOptionRows.
extern const UlmOptIo ulmOptionIo[ULM_NUM_OPTION_ROWS];

// One name that option files and the by-name calls accept.
struct UlmFileName {
  const char* name;              // the accepted spelling; messages use it
  int32_t row;                   // ulmOptionRows index of the option it sets, -1 for a retired name
  int32_t kind;                  // ULM_OPTN_ALIAS, ULM_OPTN_DEPRECATED or ULM_OPTN_RETIRED
  int32_t max;                   // largest number a value may give, 0 for no limit
  const UlmFileValues* values;   // value names, with ULM_FV_OWN resolved
  int32_t flags;                 // ULM_IO_* bits of the name
  const UlmOptName* retired;     // warning entry of a retired name, else null
};

// Finds a name of files (case ignored); false when unknown.
bool ulmFindFileName(const char* name, UlmFileName* out);
// The name of a row in files, or null when files do not know it.
const char* ulmOptionFileName(int32_t row);
// Prints the deprecation warning of a deprecated file name.
void ulmWarnDeprecatedFileName(UM_context* ctx, const UlmFileName& entry);

// Reads one value token of an integer or double option as files do:
// 0 and *value; -1 when the token is neither a number nor a value name, or
// a number above the maximum. Prints nothing.
int ulmFileCandidateValue(const UlmFileName& entry, const char* token, double* value);
// The name that files write for value of a row: the first spelling of its
// list entry, when reading that spelling gives value back. False when the
// value is written as a number.
bool ulmFileWriteName(int32_t row, int32_t value, std::string* name);

// Rows in the order the writer and the printers list them: algorithm
// first, then by file name.
const std::vector<int32_t>& ulmOptionsInFileOrder();

// Line interpreter: applies an option name and its value tokens. line -1
// marks a by-name call; mode 0 options file, 1 tuner file (which checks
// every value and stores nothing). 1 accepted, -1 value rejected, -3
// unknown name; *kind 1 integer, 2 double, 3 string, 0 unknown.
int do_parsed_line(UM_context* ctx, int line, int ntokens, const char* const* tokens, int mode, int* kind);

// Splits a line in place into at most 11 tokens; returns their number.
int ulmSplitOptionLine(char* line, char** tokens);

// Reads an open stream: mode 0 an options file, 1 a tuner file. *tunerFlag
// (may be null) tells whether an accepted tuner_optionsfile line names a
// tuner file to read while tuner is on. 0, -1 when a line was rejected,
// -516 bad handle, -503 out of memory.
int ULM_load_param_filep(UM_context* ctx, FILE* fp, int mode, int* tunerFlag);
