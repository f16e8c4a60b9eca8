// The options-file writer.
#include "options/option_writer.h"

#include <cstdlib>
#include <string>

#include "core/print.h"
#include "options/option_file_reader.h"
#include "options/option_table.h"

namespace {

// Shortest %g form that reads back as the same double, so that a saved
// file restores the value exactly (1e-06 stays 1e-06).
std::string formatDouble(double v) {
  char text[40];
  // Seventeen significant digits are enough for any finite double, so the loop ends with an exact
  // form. 0.1 passes at precision 6, while 1.0/3 needs 16 digits. A NaN never equals itself and
  // simply keeps the last text.
  for (int precision = 6; precision <= 17; ++precision) {
    std::snprintf(text, sizeof text, "%.*g", precision, v);
    if (std::strtod(text, nullptr) == v) break;
  }
  return text;
}

void writeValueLine(FILE* fp, const char* name, const std::string& value) {
  // Pads the name to 25 columns; a longer one is not cut, and the space after it still separates
  // the value.
  std::fprintf(fp, "%-25s %s\n", name, value.c_str());
}

void writeOption(UM_context* ctx, FILE* fp, int32_t r) {
  const UlmOptRow& row = ulmOptionRows[r];
  // The same index is used for ulmOptionIo and ulmOptionRows, so the two arrays must keep the same
  // order.
  const UlmOptIo& io = ulmOptionIo[r];
  const char* name = ulmOptionFileName(r);
  if ((io.flags & ULM_IO_NOWRITE) != 0) return;

  std::string doc;
  const bool documented = ulmOptionDocText(&row, &doc);
  if (row.strField != nullptr) {
    // A string that is not set has no value to read back, so a documented one leaves only a
    // commented-out name. An undocumented one is written only if it has both a note and a value.
    const char* value = ctx->*(row.strField);
    if (documented) {
      std::fprintf(fp, "\n%s", doc.c_str());
      if (value != nullptr)
        writeValueLine(fp, name, value);
      else
        std::fprintf(fp, "#%-13s.\n", name);
    } else if (io.note != nullptr && value != nullptr) {
      std::fprintf(fp, "\n# %s\n", io.note);
      writeValueLine(fp, name, value);
    }
    return;
  }
  std::fprintf(fp, "\n%s", documented ? doc.c_str() : "");
  if (row.dblField != nullptr) {
    writeValueLine(fp, name, formatDouble(ctx->*(row.dblField)));
    return;
  }
  // Reached when the other two field pointers are null, so intField must be set. A row without any
  // field has to be kept away by ULM_IO_NOWRITE or by the file order.
  const int32_t value = ctx->*(row.intField);
  std::string text;
  // Prefers the name the options file uses for this value; a value without one is written as a
  // plain number.
  if (!ulmFileWriteName(r, value, &text)) text = std::to_string(value);
  writeValueLine(fp, name, text);
}

}  // namespace

int ULM_save_param_filep(UM_context* ctx, FILE* fp) {
  if (ulm_magic_check(ctx, 0, "ULM_save_param_filep") != 0) return UM_RC_BAD_KCPTR;
  if (fp == nullptr) return UM_RC_NULL_POINTER;
  // The call below fills 14 characters and puts a terminator at index 14, so 15 bytes are needed.
  char release[16] = {};
  ULM_get_release(14, release);
  std::fprintf(fp, "\n# Brovell %s Options file\n", release);
  std::fprintf(fp, "# The option documentation describes every option and its values.\n");
  for (int32_t r : ulmOptionsInFileOrder()) writeOption(ctx, fp, r);
  return 0;
}

int ULM_save_param_file(UM_context* ctx, const char* path) {
  if (ulm_magic_check(ctx, 0, "ULM_save_param_file") != 0) return UM_RC_BAD_KCPTR;
  if (path == nullptr) {
    ulm_printf(ctx, "ERROR: Parameter path passed to ULM_save_param_file() is NULL.\n");
    return UM_RC_NULL_POINTER;
  }
  // Mode "w" empties an existing file at once, which is why ctx and path are checked before this
  // point.
  FILE* fp = std::fopen(path, "w");
  if (fp == nullptr) {
    ulm_printf(ctx, "WARNING: Ulmora could not open file '%s' for output.\n", path);
    return UM_RC_OPEN_FILE_ERR;
  }
  ULM_save_param_filep(ctx, fp);
  std::fclose(fp);
  return 0;
}
