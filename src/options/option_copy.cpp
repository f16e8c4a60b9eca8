// Copying the options a parent changed into its child contexts, and option
// snapshots.
#include "options/option_copy.h"

#include <array>
#include <cstring>
#include <vector>

#include "core/alloc.h"
#include "core/array_utils.h"
#include "core/fatal.h"
#include "core/numeric_constants.h"
#include "options/option_file_reader.h"

namespace {

constexpr double kMachineEps = kMachineEpsilon;

constexpr UlmSnapField kSnapFields[ULM_NUM_OPTION_ROWS] = {
#define ULM_SNAP_FIELD_INT(field) UlmSnapField{&TunerOptions::field, nullptr, nullptr},
#define ULM_SNAP_FIELD_DBL(field) UlmSnapField{nullptr, &TunerOptions::field, nullptr},
#define ULM_SNAP_FIELD_STR(field) UlmSnapField{nullptr, nullptr, &TunerOptions::field},
#define ULM_OPTION(type, field, ...) ULM_SNAP_FIELD_##type(field)
#define ULM_OPTION_ALIAS(...) UlmSnapField{nullptr, nullptr, nullptr},
#define ULM_OPTION_NOFIELD(...) UlmSnapField{nullptr, nullptr, nullptr},
#include "core/option_table.def"
#undef ULM_OPTION
#undef ULM_OPTION_ALIAS
#undef ULM_OPTION_NOFIELD
#undef ULM_SNAP_FIELD_INT
#undef ULM_SNAP_FIELD_DBL
#undef ULM_SNAP_FIELD_STR
};

bool hasOwnField(const UlmOptRow& row) {
  return row.aliasRow < 0 && (row.intField != nullptr || row.dblField != nullptr || row.strField != nullptr);
}

// The parent's value differs from the parent's own default. Comparing with
// the parent's default (and not a fixed one) keeps a node child's tighter
// feastolabs default unless the user changed the option.
bool differsFromDefault(const UM_context* parent, int32_t r) {
  const UlmOptRow& row = ulmOptionRows[r];
  if (row.intField != nullptr) return parent->*(row.intField) != static_cast<int32_t>(ulmOptionDefault(parent, r));
  if (row.dblField != nullptr) return ulmDoubleDiffers(parent->*(row.dblField), ulmOptionDefault(parent, r), false);
  return parent->*(row.strField) != nullptr;
}

// Sets the parent's value on the child through the typed setter, so that
// the setter's side effects happen on the child; the results are not
// examined.
void setOnChild(const UM_context* parent, UM_context* child, int32_t r) {
  const UlmOptRow& row = ulmOptionRows[r];
  if (row.intField != nullptr)
    ULM_set_int_param(child, row.id, parent->*(row.intField));
  else if (row.dblField != nullptr)
    ULM_set_double_param(child, row.id, parent->*(row.dblField));
  else
    ULM_set_char_param(child, row.id, parent->*(row.strField));
}

// Library names only go with the LP engine that reads them.
bool libraryNameApplies(const UM_context* parent, int32_t r) {
  if (r == ULM_ROW_cplexlibname) return parent->act_lpsolver == opt::act_lpsolver::Cplex;
  if (r == ULM_ROW_gorvatlibname) return parent->act_lpsolver == opt::act_lpsolver::Gorvat;
  return true;
}

void copyIfChanged(UM_context* parent, UM_context* child, int32_t r) {
  const int32_t flags = ulmOptionIo[r].flags;
  if ((flags & ULM_IO_GRP_MS) != 0) {
    if (parent->ms_enable != opt::ms_enable::Yes) return;
    if ((flags & ULM_IO_ALWAYS) != 0) {
      setOnChild(parent, child, r);
      return;
    }
  }
  if (r == ULM_ROW_hessopt) {
    // The Hessian choice the parent's solve resolved, not the option.
    if (parent->eff.hessopt != opt::hessopt::Auto) ULM_set_int_param(child, ulmOptionRows[r].id, parent->eff.hessopt);
    return;
  }
  if (!libraryNameApplies(parent, r)) return;
  if (differsFromDefault(parent, r)) setOnChild(parent, child, r);
}

bool copiedInGeneralList(int32_t r) {
  return hasOwnField(ulmOptionRows[r]) && !ulmIsMipOption(r) &&
         (ulmOptionIo[r].flags & (ULM_IO_NOCOPY | ULM_IO_THREAD)) == 0;
}

// The rows each copy visits, in table order. Which rows these are depends on
// the table alone, and every child context of a search copies the options:
// the table is scanned once.
struct CopiedRows {
  std::vector<int32_t> general;       // the general list, rows set last excluded
  std::vector<int32_t> general_last;  // the general list's rows set last
  std::vector<int32_t> mip;           // the mixed-integer rows
};

const CopiedRows& copiedRows() {
  static const CopiedRows rows = [] {
    CopiedRows c;
    for (int32_t r = 0; r < ULM_NUM_OPTION_ROWS; ++r) {
      if (copiedInGeneralList(r))
        ((ulmOptionIo[r].flags & ULM_IO_SETLAST) == 0 ? c.general : c.general_last).push_back(r);
      if (hasOwnField(ulmOptionRows[r]) && ulmIsMipOption(r) &&
          (ulmOptionIo[r].flags & (ULM_IO_NOCOPY | ULM_IO_THREAD)) == 0)
        c.mip.push_back(r);
    }
    return c;
  }();
  return rows;
}

}  // namespace

bool ulmIsMipOption(int32_t row) {
  // Every child context copies the options and asks this of each row: the
  // names are compared once.
  static const std::array<bool, ULM_NUM_OPTION_ROWS> mip = [] {
    std::array<bool, ULM_NUM_OPTION_ROWS> rows{};
    for (int32_t r = 0; r < ULM_NUM_OPTION_ROWS; ++r)
      rows[static_cast<size_t>(r)] = std::strncmp(ulmOptionRows[r].name, "mip_", 4) == 0;
    return rows;
  }();
  return mip[static_cast<size_t>(row)];
}

double ulmOptionDefault(const UM_context* ctx, int32_t row) {
  if (row == ULM_ROW_feastolabs && ctx->isMipNodeSubproblem) return 1.0e-6;
  return ulmOptionRows[row].defaultValue;
}

bool ulmDoubleDiffers(double value, double def, bool exact) {
  if (exact) return value != def;
  return equalFloats(value, def, kMachineEps) == 0;
}

void copyNondefaultOptions(UM_context* parent, UM_context* child) {
  const CopiedRows& rows = copiedRows();
  for (const int32_t r : rows.general) copyIfChanged(parent, child, r);
  // Their setters open the log file, which reads outdir, outname and
  // outappend: those are on the child by now.
  for (const int32_t r : rows.general_last) copyIfChanged(parent, child, r);
  copyNondefaultMipOptions(parent, child);
}

void copyNondefaultMipOptions(UM_context* parent, UM_context* child) {
  for (const int32_t r : copiedRows().mip) copyIfChanged(parent, child, r);
}

void copyNondefaultParallelOptions(UM_context* parent, UM_context* child) {
  for (int32_t r = 0; r < ULM_NUM_OPTION_ROWS; ++r)
    if (hasOwnField(ulmOptionRows[r]) && (ulmOptionIo[r].flags & ULM_IO_THREAD) != 0) copyIfChanged(parent, child, r);
}

UlmSnapField ulmSnapField(int32_t row) {
  if (row < 0 || row >= ULM_NUM_OPTION_ROWS || (ulmOptionIo[row].flags & ULM_IO_NOSNAP) != 0)
    return UlmSnapField{nullptr, nullptr, nullptr};
  return kSnapFields[row];
}

void storeOptions(UM_context* ctx, TunerOptions** snapshot) {
  if (*snapshot == nullptr) {
    void* block = nullptr;
    ulm_malloc_sized(ctx, &block, 1, sizeof(TunerOptions));
    *snapshot = static_cast<TunerOptions*>(block);
  }
  TunerOptions* snap = *snapshot;
  for (int32_t r = 0; r < ULM_NUM_OPTION_ROWS; ++r) {
    const UlmOptRow& row = ulmOptionRows[r];
    const UlmSnapField f = ulmSnapField(r);
    if (f.intField != nullptr) snap->*(f.intField) = ctx->*(row.intField);
    if (f.dblField != nullptr) snap->*(f.dblField) = ctx->*(row.dblField);
    if (f.strField != nullptr) snap->*(f.strField) = ctx->*(row.strField);
  }
}

void copyOptions(UM_context* ctx, const TunerOptions* snapshot) {
  for (int32_t r = 0; r < ULM_NUM_OPTION_ROWS; ++r) {
    const UlmOptRow& row = ulmOptionRows[r];
    const UlmSnapField f = ulmSnapField(r);
    if (f.intField != nullptr) ctx->*(row.intField) = snapshot->*(f.intField);
    if (f.dblField != nullptr) ctx->*(row.dblField) = snapshot->*(f.dblField);
    if (f.strField != nullptr) ctx->*(row.strField) = snapshot->*(f.strField);
  }
}

void ulmStoreIntOption(UM_context* ctx, UlmOptRowIndex row, int32_t value) {
  int32_t UM_context::*field = ulmOptionRows[row].intField;
  if (field == nullptr) ulm_internal_error(ctx, "an int option stored through a row without an int field");
  ctx->*field = value;
}

void ulmStoreDoubleOption(UM_context* ctx, UlmOptRowIndex row, double value) {
  double UM_context::*field = ulmOptionRows[row].dblField;
  if (field == nullptr) ulm_internal_error(ctx, "a double option stored through a row without a double field");
  ctx->*field = value;
}
