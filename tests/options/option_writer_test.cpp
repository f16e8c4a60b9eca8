/*
 * Checks that options saved to a text file come back unchanged when loaded, and that the text has
 * the expected form. The tests set fields directly on the context, call ULM_save_param_file, then
 * search the text or load it and compare fields. The broad round trip is driven by ulmOptionRows
 * and ulmOptionIo, so rows in those tables are covered without being named here. PrintCapture
 * attached to a second context supplies the loader's messages when a load fails.
 */
#include "options/option_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "core/context.h"
#include "options/option_file_reader.h"
#include "options/option_table.h"
#include "options/temp_files.h"
#include "support/capture.h"

namespace {

struct OptionsWriter : CapturedContextTest {
  TempDir dir;

  // A failed save is recorded without stopping the test, so the text returned may then be empty.
  std::string save() {
    const std::string path = dir.file("saved.opt");
    EXPECT_EQ(ULM_save_param_file(ctx, path.c_str()), 0);
    return TempDir::read(path);
  }
};

// Whether the writer puts the row out for a context whose strings are set.
bool written(int32_t r) {
  const UlmOptRow& row = ulmOptionRows[r];
  const UlmOptIo& io = ulmOptionIo[r];
  // A row needs a name in files and must not carry the no-write flag, whatever its type.
  if (ulmOptionFileName(r) == nullptr || (io.flags & ULM_IO_NOWRITE) != 0) return false;
  std::string doc;
  // Numeric rows pass here at once. A string row also needs documentation text or a note in its io
  // entry.
  return row.strField == nullptr || ulmOptionDocText(&row, &doc) || io.note != nullptr;
}

// A value other than the default that files can express.
int32_t otherInt(int32_t r) {
  const int32_t def = static_cast<int32_t>(ulmOptionRows[r].defaultValue);
  const int32_t max = ulmOptionIo[r].max;
  // A max of 0 counts as no upper limit. With default 3 and max 3 the result is 2; with default 3
  // and max 0 it is 4.
  return max != 0 && def + 1 > max ? def - 1 : def + 1;
}

// The added constant moves a default of 0 as well, giving 0.1234567890123. Infinite or huge
// defaults get a fixed value instead, since scaling them could overflow or leave them unchanged.
double otherDouble(int32_t r) {
  const double def = ulmOptionRows[r].defaultValue;
  // Digits that %g alone would round away.
  return std::isfinite(def) && std::fabs(def) < 1e300 ? def * 1.2345678901234567 + 0.1234567890123 : 12345.678901234;
}

}  // namespace

TEST_F(OptionsWriter, EveryWrittenOptionReadsBackEqual) {
  // An empty file is enough, because the load only has to find and read it.
  const std::string tunerFile = dir.write("tuner.txt", "");
  int count = 0;
  for (int32_t r : ulmOptionsInFileOrder()) {
    if (!written(r)) continue;
    ++count;
    const UlmOptRow& row = ulmOptionRows[r];
    if (row.intField != nullptr) ctx->*(row.intField) = otherInt(r);
    if (row.dblField != nullptr) ctx->*(row.dblField) = otherDouble(r);
    if (row.strField != nullptr) {
      // outdir must exist, and the tuner file is read back since tuner is 1.
      std::string value = std::string("value of ") + row.name;
      if (r == ULM_ROW_outdir) value = dir.path + "/";
      if (r == ULM_ROW_tuner_optionsfile) value = tunerFile;
      // The field gets its own heap copy, since value is destroyed at the end of this block.
      ctx->*(row.strField) = strdup(value.c_str());
    }
  }
  // Pins the number of rows covered, so a filter that skips too much cannot let the comparison
  // below pass on few or no options. It has to change when a written option is added or removed.
  EXPECT_EQ(count, 196);  // 192 value lines and four blocks of library and file names
  const std::string path = dir.file("all.opt");
  ASSERT_EQ(ULM_save_param_file(ctx, path.c_str()), 0);

  // A new context starts without the values set above, so a match below has to come from the file.
  UM_context* fresh = ULM_new();
  ASSERT_NE(fresh, nullptr);
  PrintCapture freshCap;
  freshCap.attach(fresh);
  EXPECT_EQ(ULM_load_param_file(fresh, path.c_str()), 0) << freshCap.text;
  for (int32_t r : ulmOptionsInFileOrder()) {
    if (!written(r)) continue;
    const UlmOptRow& row = ulmOptionRows[r];
    SCOPED_TRACE(row.name);
    if (row.intField != nullptr) {
      EXPECT_EQ(fresh->*(row.intField), ctx->*(row.intField));
    }
    if (row.dblField != nullptr) {
      // Compared exactly, with no tolerance: the writer must print enough digits to restore the
      // same double.
      EXPECT_EQ(fresh->*(row.dblField), ctx->*(row.dblField));
    }
    if (row.strField != nullptr) {
      EXPECT_STREQ(fresh->*(row.strField), ctx->*(row.strField));
    }
  }
  EXPECT_EQ(ULM_free(&fresh), 0);
}

TEST_F(OptionsWriter, DefaultsReadBackAndTheHeader) {
  const std::string text = save();
  // Searching backwards from position 0 can match only at the start, so this tests that the text
  // begins with the header.
  EXPECT_EQ(text.rfind("\n# Brovell Ulmora 14.0.0 Options file\n", 0), 0u);
  EXPECT_NE(text.find("\n#outdir       .\n"), std::string::npos);
  EXPECT_NE(text.find("\n#outname      .\n"), std::string::npos);
  EXPECT_NE(text.find("\n#out_csvname  .\n"), std::string::npos);
  // The leading newline limits the search to a line that starts with the name. The next two
  // searches have none, so those names may not appear even inside a comment.
  EXPECT_EQ(text.find("\nblasoptionlib"), std::string::npos);
  EXPECT_EQ(text.find("presolveop_substitution_tol"), std::string::npos);
  EXPECT_EQ(text.find("mip_cut_strategy"), std::string::npos);
  EXPECT_NE(text.find("\n# Specifies the verbosity of output.\n"), std::string::npos);

  // Every value of a default context reads back without a message,
  // fstopval's largest double included.
  ctx->fstopval = 0.0;
  // Both fields are moved away from what a new context holds: the load must put fstopval back and
  // must leave outdir as set here.
  ctx->outdir = strdup("/tmp/");
  EXPECT_EQ(ULM_load_param_file(ctx, dir.write("defaults.opt", text).c_str()), 0);
  EXPECT_EQ(cap.text, "");
  EXPECT_EQ(ctx->fstopval, std::numeric_limits<double>::max());
  EXPECT_STREQ(ctx->outdir, "/tmp/");  // the commented line leaves it alone
}

TEST_F(OptionsWriter, ValueLines) {
  struct Case {
    const char* name;
    int32_t UM_context::*field;
    int32_t value;
    const char* line;
  };
  // Each line is the full text expected, name padding and newline included. A value gets its name
  // only if that name reads back as the same value: bar_switchrule 0 is written as never, while 1
  // shares its name and stays a number.
  const Case cases[] = {
      {"a shared name is written as a number", &UM_context::bar_switchrule, 1, "bar_switchrule            1\n"},
      {"first of a shared name", &UM_context::bar_switchrule, 0, "bar_switchrule            never\n"},
      {"mip_heuristic 1", &UM_context::mip_heuristic, 1, "mip_heuristic             1\n"},
      {"files name more linsolvers", &UM_context::linsolver, 10, "linsolver                 klu\n"},
      {"hessopt 7", &UM_context::hessopt, 7, "hessopt                   gauss_newton\n"},
      {"cpuplatform 0 has no name", &UM_context::cpuplatform, 0, "cpuplatform               0\n"},
      {"cpuplatform 5", &UM_context::cpuplatform, 5, "cpuplatform               avx512\n"},
      {"presolve 2 by its second list", &UM_context::presolve, 2, "presolve                  expanded\n"},
      {"bar_linsys_storage 0", &UM_context::bar_linsys_storage, 0, "bar_linsys_storage        0\n"},
      {"out_csvinfo", &UM_context::out_csvinfo, 1, "out_csvinfo               yes\n"},
      {"no value names", &UM_context::maxit, 77, "maxit                     77\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from the defaults, so the value of the case before does not reach this
    // file.
    ULM_reset_params_to_defaults(ctx);
    ctx->*(c.field) = c.value;
    const std::string text = save();
    // The newline put in front, with the one ending c.line, makes this match a whole line and not
    // part of one.
    EXPECT_NE(text.find(std::string("\n") + c.line), std::string::npos);
    UM_context* fresh = ULM_new();
    PrintCapture freshCap;
    freshCap.attach(fresh);
    EXPECT_EQ(ULM_load_param_file(fresh, dir.write("line.opt", text).c_str()), 0) << freshCap.text;
    EXPECT_EQ(fresh->*(c.field), c.value);
    ULM_free(&fresh);
  }
}

TEST_F(OptionsWriter, LibraryNamesFollowTheirOption) {
  ctx->blasoptionlib = strdup("/opt/lib/libblas.so");
  const std::string text = save();
  // The space after the name keeps this from matching the blasoptionlib line.
  const size_t option = text.find("\nblasoption ");
  const size_t comment = text.find("\n# Location of the dynamic BLAS/LAPACK library.\nblasoptionlib");
  ASSERT_NE(option, std::string::npos);
  ASSERT_NE(comment, std::string::npos);
  // Order in the file: the option, then the comment and line of its library, then the next option,
  // bndrange.
  EXPECT_LT(option, comment);
  EXPECT_LT(comment, text.find("\nbndrange "));
}

TEST_F(OptionsWriter, FailuresOfTheCall) {
  // The parent directories do not exist, so the file cannot be created.
  const std::string bad = dir.file("no/such/dir.opt");
  EXPECT_EQ(ULM_save_param_file(ctx, bad.c_str()), UM_RC_OPEN_FILE_ERR);
  EXPECT_EQ(cap.text, "WARNING: Ulmora could not open file '" + bad + "' for output.\n");
  EXPECT_EQ(ULM_save_param_file(ctx, nullptr), UM_RC_NULL_POINTER);
  EXPECT_EQ(ULM_save_param_file(nullptr, bad.c_str()), UM_RC_BAD_KCPTR);
  // No failed-state or solving check: writing reads the options only.
  ctx->illegalCallLatch = 1;
  ctx->solving = 1;
  EXPECT_EQ(ULM_save_param_file(ctx, dir.file("x.opt").c_str()), 0);
  ctx->illegalCallLatch = 0;
  ctx->solving = 0;
}
