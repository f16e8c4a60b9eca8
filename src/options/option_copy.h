// Copying options into child contexts, and option snapshots.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "options/option_table.h"

// A snapshot of the option values of a context, one field per option.
// String fields refer to the context's strings (the snapshot owns no
// copies), so a snapshot can be written back only while those strings are
// unchanged. Options marked ULM_IO_NOSNAP are not taken and keep 0.
struct TunerOptions {
#define ULM_SNAP_INT int32_t
#define ULM_SNAP_DBL double
#define ULM_SNAP_STR char*
#define ULM_OPTION(type, field, ...) ULM_SNAP_##type field;
#include "core/option_table.def"
#undef ULM_OPTION
#undef ULM_SNAP_INT
#undef ULM_SNAP_DBL
#undef ULM_SNAP_STR
};

// True for the options of the mixed-integer solve.
bool ulmIsMipOption(int32_t row);
// The default of an option in ctx: the table's, except feastolabs, whose
// default is tighter in a node sub-problem of a MIP solve.
double ulmOptionDefault(const UM_context* ctx, int32_t row);
// True when a double differs from its default beyond rounding (relative
// 2^-52), or at all when exact is set.
bool ulmDoubleDiffers(double value, double def, bool exact);

// Sets on child, through the typed setters, every option of parent that
// differs from its default, then the mixed-integer options.
void copyNondefaultOptions(UM_context* parent, UM_context* child);
// The same for the mixed-integer options only.
void copyNondefaultMipOptions(UM_context* parent, UM_context* child);
// The same for the thread options.
void copyNondefaultParallelOptions(UM_context* parent, UM_context* child);

// Stores a value in the field of an int or double option row as it is,
// without the public setter's checks and side effects: for settings a
// solver puts on a child it builds, from values the parent already holds.
void ulmStoreIntOption(UM_context* ctx, UlmOptRowIndex row, int32_t value);
void ulmStoreDoubleOption(UM_context* ctx, UlmOptRowIndex row, double value);

// Copies the option fields of ctx into *snapshot (allocated through ctx
// when null; the caller frees it with ulm_free_any).
void storeOptions(UM_context* ctx, TunerOptions** snapshot);
// Writes the fields of a snapshot back into ctx.
void copyOptions(UM_context* ctx, const TunerOptions* snapshot);

// The snapshot field of a row; null pointers when the snapshot has none.
struct UlmSnapField {
  int32_t TunerOptions::*intField;
  double TunerOptions::*dblField;
  char* TunerOptions::*strField;
};
UlmSnapField ulmSnapField(int32_t row);
