// The printers of non-default options: one line per option, the name and a
// colon padded to a fixed width, then the value.
#include "options/option_print.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/print.h"
#include "options/option_file_reader.h"
#include "options/option_table.h"

namespace {

// The column at which a value starts. "ms_enable:" has 10 characters and is followed by 15 blanks.
constexpr int kWidth = 25;
constexpr int kTunerWidth = 22;

// Leaves out alias rows, whose option would otherwise be listed a second time, and rows with
// nothing to read.
bool hasOwnField(const UlmOptRow& row) {
  return row.aliasRow < 0 && (row.intField != nullptr || row.dblField != nullptr || row.strField != nullptr);
}

// The name a line shows: the option's name in files, else the row's.
const char* printName(int32_t r) {
  const char* name = ulmOptionFileName(r);
  return name != nullptr ? name : ulmOptionRows[r].name;
}

// Every option row, algorithm first and then by name.
const std::vector<int32_t>& printOrder() {
  // Sorted like ulmOptionsInFileOrder, but options that files do not know are kept, under the name
  // of their row.
  static const std::vector<int32_t> order = [] {
    std::vector<int32_t> rows;
    for (int32_t r = 0; r < ULM_NUM_OPTION_ROWS; ++r)
      if (hasOwnField(ulmOptionRows[r])) rows.push_back(r);
    std::stable_sort(rows.begin(), rows.end(), [](int32_t a, int32_t b) {
      if ((a == ULM_ROW_algorithm) != (b == ULM_ROW_algorithm)) return a == ULM_ROW_algorithm;
      return std::strcmp(printName(a), printName(b)) < 0;
    });
    return rows;
  }();
  return order;
}

// Option values read from a context or from a snapshot.
struct Source {
  // Needed with a snapshot too: the defaults, the model and the chosen algorithm are taken from
  // the context.
  const UM_context* ctx;
  const TunerOptions* snap;  // null: read the context

  // Must be true before a value is read: for an option the snapshot lacks, the member pointer is
  // null and cannot be used.
  bool has(int32_t r) const {
    if (snap == nullptr) return true;
    const UlmSnapField f = ulmSnapField(r);
    return f.intField != nullptr || f.dblField != nullptr || f.strField != nullptr;
  }
  int32_t intValue(int32_t r) const {
    return snap != nullptr ? snap->*(ulmSnapField(r).intField) : ctx->*(ulmOptionRows[r].intField);
  }
  double dblValue(int32_t r) const {
    return snap != nullptr ? snap->*(ulmSnapField(r).dblField) : ctx->*(ulmOptionRows[r].dblField);
  }
  const char* strValue(int32_t r) const {
    return snap != nullptr ? snap->*(ulmSnapField(r).strField) : ctx->*(ulmOptionRows[r].strField);
  }
};

// Whether the condition of the option's group holds.
bool groupShown(const Source& src, int32_t r, bool tuner) {
  const int32_t flags = ulmOptionIo[r].flags;
  // The conditions add up, and one that fails hides the option. The controlling options are read
  // without asking has(), so a snapshot needs fields for those that its rows depend on.
  if ((flags & ULM_IO_GRP_MS) != 0 && src.intValue(ULM_ROW_ms_enable) != opt::ms_enable::Yes) return false;
  if ((flags & ULM_IO_GRP_TUNER) != 0 && src.intValue(ULM_ROW_tuner) != opt::tuner::On) return false;
  if ((flags & ULM_IO_GRP_FINDIFF) != 0) {
    const int32_t gradopt = src.intValue(ULM_ROW_gradopt);
    if (gradopt != opt::gradopt::Forward && gradopt != opt::gradopt::Central) return false;
  }
  if (r == ULM_ROW_cplexlibname && src.intValue(ULM_ROW_act_lpsolver) != opt::act_lpsolver::Cplex) return false;
  if (r == ULM_ROW_gorvatlibname && src.intValue(ULM_ROW_act_lpsolver) != opt::act_lpsolver::Gorvat) return false;
  if (tuner && r == ULM_ROW_bar_conic_enable) {
    // The model is tested first, so modelFacts is asked only when there is one.
    if (src.ctx->model == nullptr || src.ctx->eff.algorithm != opt::algorithm::Direct) return false;
    // Only the number of cones decides; the other two variables just receive what the call also
    // reports.
    int32_t numCones = 0, hasExactDerivs = 1, fdMode = 0;
    src.ctx->layerCalls.modelFacts(src.ctx, &numCones, &hasExactDerivs, &fdMode);
    if (numCones <= 0) return false;
  }
  return true;
}

void printLine(UM_context* ctx, const char* name, bool colon, int width, bool twoColumns, const std::string& value) {
  std::string line = name;
  if (colon) line += ':';
  // A two-column value starts one column earlier, so that values line up.
  const size_t w = static_cast<size_t>(twoColumns ? width - 1 : width);
  if (line.size() < w)
    line.append(w - line.size(), ' ');
  else if (line.size() > w)
    line += ' ';
  ulm_printf(ctx, "%s%s\n", line.c_str(), value.c_str());
}

void printRow(UM_context* ctx, const Source& src, int32_t r, int width, bool tuner) {
  // The order matters: has() guards the reads of this option's value further down.
  if (!src.has(r) || !groupShown(src, r, tuner)) return;
  const UlmOptRow& row = ulmOptionRows[r];
  const int32_t flags = ulmOptionIo[r].flags;
  const bool colon = tuner || (flags & ULM_IO_NOCOLON) == 0;
  const bool always = (flags & ULM_IO_ALWAYS) != 0;
  char text[64];
  if (row.intField != nullptr) {
    const int32_t v = src.intValue(r);
    // ULM_IO_ALWAYS lifts this test but not the group condition above. The default is asked for
    // with the context, also when the value comes from a snapshot.
    if (!always && v == static_cast<int32_t>(ulmOptionDefault(src.ctx, r))) return;
    const bool twoColumns = (flags & ULM_IO_PRINT2) != 0;
    std::snprintf(text, sizeof text, twoColumns ? "%2d" : "%d", v);
    printLine(ctx, printName(r), colon, width, twoColumns, text);
  } else if (row.dblField != nullptr) {
    const double v = src.dblValue(r);
    const bool fixed5 = tuner && (flags & ULM_IO_TUNER_F5) != 0;
    // This option is judged by its sign alone; neither its default nor ULM_IO_ALWAYS is looked at.
    if (r == ULM_ROW_bar_initmu) {
      // 0 or less is the automatic choice.
      if (!(v > 0.0)) return;
    } else if (!always) {
      // A value printed with five decimals is compared exactly, as is one marked
      // ULM_IO_PRINT_EXACT. For the others ulmDoubleDiffers is told that an exact comparison is
      // not wanted.
      const bool exact = fixed5 || (flags & ULM_IO_PRINT_EXACT) != 0;
      if (!ulmDoubleDiffers(v, ulmOptionDefault(src.ctx, r), exact)) return;
    }
    // For 0.25 the first format gives "0.25000" and the second "0.25".
    std::snprintf(text, sizeof text, fixed5 ? "%.5f" : "%g", v);
    printLine(ctx, printName(r), colon, width, false, text);
  } else {
    const char* v = src.strValue(r);
    // A null string means the option is not set. Strings are not compared with a default.
    if (v == nullptr) return;
    printLine(ctx, printName(r), colon, width, false, v);
  }
}

}  // namespace

// Covers the options that are not MIP options; printMinlpOptions lists the rest in the same order
// and width.
void printOptions(UM_context* ctx) {
  if (ctx->textDiscarded != 0) return;
  const Source src{ctx, nullptr};
  for (int32_t r : printOrder())
    if (!ulmIsMipOption(r) && (ulmOptionIo[r].flags & ULM_IO_NOPRINT) == 0) printRow(ctx, src, r, kWidth, false);
}

void printMinlpOptions(UM_context* ctx) {
  const Source src{ctx, nullptr};
  for (int32_t r : printOrder())
    if (ulmIsMipOption(r) && (ulmOptionIo[r].flags & ULM_IO_NOPRINT) == 0) printRow(ctx, src, r, kWidth, false);
}

// Values come from the snapshot, and a null one prints nothing. ULM_IO_NOTUNERPRINT decides what
// is left out here, while ULM_IO_NOPRINT has no effect.
void printTunerOptions(UM_context* ctx, const TunerOptions* snapshot) {
  if (snapshot == nullptr) return;
  const Source src{ctx, snapshot};
  // The first pass prints the other options at width 22, the second the MIP options at width 25,
  // so each group keeps its own alphabetical order.
  for (int pass = 0; pass < 2; ++pass) {
    const bool mip = pass == 1;
    for (int32_t r : printOrder()) {
      if (ulmIsMipOption(r) != mip || (ulmOptionIo[r].flags & ULM_IO_NOTUNERPRINT) != 0) continue;
      printRow(ctx, src, r, mip ? kWidth : kTunerWidth, true);
    }
  }
}
