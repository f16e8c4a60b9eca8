/*
 * Walks the option table and checks it against the calls that publish it: names, types,
 * documentation and value names. The main test visits each row and counts what it finds; the
 * others take chosen ids and compare exact results. A recurring pattern is the buffer or variable
 * filled with a marker beforehand, which shows whether a failing call wrote to it. Ids matter
 * throughout, because a row has both an id for the typed calls and a tableId for the descriptive
 * ones, and the two can differ.
 */
#include "options/option_table.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>

#include "core/context.h"
#include "support/capture.h"

namespace {

struct OptionTable : CapturedContextTest {
};

// Uniqueness is judged without regard to case, as name lookup ignores it. The cast to unsigned
// char is needed because tolower is undefined for negative char values.
std::string lower(const char* s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Table rows the table publishes without documentation text.
bool undocumented(int32_t tableId) {
  static const std::set<int32_t> ids = {1045, 1048, 1069, 1071, 3007, 3008, 3009, 3010, 3011};
  return ids.count(tableId) != 0;
}

}  // namespace

// One walk over every option: its default reads back, lies in its range,
// its name is unique and the table documents it.
TEST_F(OptionTable, EveryOption) {
  // Two name spaces are kept apart: names the table publishes, and names a lookup accepts. A row
  // can belong to one and not the other.
  std::set<std::string> tableNames;
  std::set<std::string> lookupNames;
  std::set<int32_t> ids;
  int tableRows = 0;
  int mappedRows = 0;
  for (const UlmOptRow& row : ulmOptionRows) {
    SCOPED_TRACE(row.name);
    // Default, type and range for the value checks come from the target row, while name, flags and
    // field pointers come from the row itself.
    const UlmOptRow* target = ulmOptionTarget(&row);
    // insert().second is false for a value already present, so a duplicate id fails here.
    EXPECT_TRUE(ids.insert(row.id).second);

    // The non-null member pointer tells the type of the option. Rows flagged NOGET have no working
    // getter and are read through that pointer instead.
    if (row.intField != nullptr && (row.flags & ULM_OPTF_NOGET) == 0) {
      int32_t v = -12345;
      EXPECT_EQ(ULM_get_int_param(ctx, row.id, &v), 0);
      // Int and double defaults share one table field, hence the cast for an integer option.
      EXPECT_EQ(v, static_cast<int32_t>(target->defaultValue));
    } else if (row.intField != nullptr) {
      EXPECT_EQ(ctx->*(row.intField), static_cast<int32_t>(target->defaultValue));
    } else if (row.dblField != nullptr) {
      double v = -12345.0;
      EXPECT_EQ(ULM_get_double_param(ctx, row.id, &v), 0);
      EXPECT_EQ(v, target->defaultValue);
    } else if (row.strField != nullptr) {
      EXPECT_EQ(ctx->*(row.strField), nullptr);
    }

    // String options have no numeric range to compare with.
    if (target->type != ULM_OPT_STR) {
      EXPECT_GE(target->defaultValue, target->range.lo);
      EXPECT_LE(target->defaultValue, target->range.hi);
    }

    if ((row.flags & ULM_OPTF_NOLOOKUP) == 0) {
      EXPECT_TRUE(lookupNames.insert(lower(row.name)).second);
    }
    // Placed after the lookup check, which must still cover rows that the table does not publish.
    if ((row.flags & ULM_OPTF_NOTABLE) != 0) continue;
    ++tableRows;
    EXPECT_TRUE(tableNames.insert(lower(row.name)).second);

    // These rows count as published, but calls by table id refuse them. They account for the gap
    // between the two totals at the end: 213 - 207 = 6.
    if ((row.flags & ULM_OPTF_NOMAP) != 0) {
      int32_t type = -1;
      EXPECT_EQ(ULM_get_param_type(ctx, row.tableId, &type), UM_RC_BAD_PARAMINPUT);
      continue;
    }
    ++mappedRows;
    char name[64];
    ASSERT_EQ(ULM_get_param_name(ctx, row.tableId, name, sizeof name), 0);
    EXPECT_STREQ(name, row.name);
    int32_t type = -1;
    ASSERT_EQ(ULM_get_param_type(ctx, row.tableId, &type), 0);
    EXPECT_EQ(type, row.type);

    char doc[4096];
    const int rc = ULM_get_param_doc(ctx, row.tableId, doc, sizeof doc);
    if (undocumented(row.tableId)) {
      EXPECT_EQ(rc, UM_RC_BAD_PARAMINPUT);
      continue;
    }
    ASSERT_EQ(rc, 0);
    // One or more lines, each beginning with '#' and ending with a newline.
    const size_t len = std::strlen(doc);
    ASSERT_GT(len, 2u);
    EXPECT_EQ(doc[len - 1], '\n');
    // Steps from one line to the next and relies on the closing newline, since strchr has to find
    // one in each line.
    for (const char* line = doc; *line != '\0'; line = std::strchr(line, '\n') + 1) EXPECT_EQ(*line, '#');
  }
  for (int32_t k = 0; k < ulmNumOptionNames; ++k) {
    const UlmOptName& e = ulmOptionNames[k];
    SCOPED_TRACE(e.name);
    // Extra names share the set with the row names. If an entry repeats a row's name, that row
    // must carry NOLOOKUP, or this insert fails.
    EXPECT_TRUE(lookupNames.insert(lower(e.name)).second);
  }
  EXPECT_EQ(tableRows, 213);
  EXPECT_EQ(mappedRows, 207);
  EXPECT_TRUE(cap.text.empty()) << cap.text;
}

TEST_F(OptionTable, DocumentationShowsSummaryAndValueLines) {
  char doc[4096];
  ASSERT_EQ(ULM_get_param_doc(ctx, 1015, doc, sizeof doc), 0);
  const std::string text(doc);
  // rfind with position 0 can match only at the start, which makes it a prefix test.
  EXPECT_EQ(text.rfind("# Specifies the verbosity of output.\n", 0), 0u) << text;
  EXPECT_NE(text.find("#   none         = 0 = nothing\n"), std::string::npos) << text;
  EXPECT_NE(text.find("#   iter_verbose = 4 = "), std::string::npos) << text;

  // A row that fits exactly: the text's length must be below the buffer's.
  const uint64_t len = text.size();
  char exact[4096];
  std::memset(exact, 'x', sizeof exact);
  // A buffer of exactly the text's length is refused untouched, because the terminator needs one
  // more byte.
  EXPECT_EQ(ULM_get_param_doc(ctx, 1015, exact, len), UM_RC_BAD_PARAMINPUT);
  EXPECT_EQ(exact[0], 'x');
  EXPECT_EQ(ULM_get_param_doc(ctx, 1015, exact, len + 1), 0);
  EXPECT_STREQ(exact, doc);
}

TEST_F(OptionTable, LookupByName) {
  struct Case {
    const char* name;
    int rc;
    int32_t id;
    const char* printed;
  };
  // Lookup returns the id for the typed calls, so mip_cut_strategy gives 4007 here, although the
  // table lists it under 3007. It also has its own spelling: "bar_initshifttol" is found, while
  // the table's "bar_initshiftol" is not. Deprecated names print a warning and still yield an id;
  // retired ones print a warning and yield none.
  const Case cases[] = {
      {"OutLev", 0, 1015, ""},
      {"blasoption", UM_RC_BAD_PARAMINPUT, -7, ""},
      {"bar_initshifttol", 0, 1132, ""},
      {"bar_initshiftol", UM_RC_BAD_PARAMINPUT, -7, ""},
      {"mip_cut_strategy", 0, 4007, ""},
      {"presolveop_bigm", 0, 4012, ""},
      {"DEBUGOPTIONSNAME", 0, 4011, ""},
      {"presolveop_substitution_zero_tol", 0, 1148, ""},
      {"mip_heuristic_maxtimereal", 0, 2025, ""},
      {"presolve_dbg", 0, 1053, ""},
      {"presolve_debug", 0, 1053, ""},
      {"linsolver_inexacttol", 0, 1084, ""},
      {"par_numthreads", 0, 3001, ""},
      {"maxcgit", 0, 1013, ""},
      {"Pivot", 0, 1029, ""},
      {"simplex_maxit", UM_RC_BAD_PARAMINPUT, -7, ""},
      {"nosuchoption", UM_RC_BAD_PARAMINPUT, -7, ""},
      {"mip_heuristic", 0, 2022, "WARNING:  Option 'mip_heuristic' deprecated, please use 'mip_heuristic_strategy'.\n"},
      {"mip_integral_gap_rel", 0, 2005,
       "WARNING:  Option 'mip_integral_gap_rel' deprecated, please use 'mip_opt_gap_rel'.\n"},
      {"direct", UM_RC_BAD_PARAMINPUT, -7, "WARNING:  Option 'direct' deprecated, please use 'algorithm'.\n"},
      {"SHIFTINIT", UM_RC_BAD_PARAMINPUT, -7, "WARNING:  Option 'shiftinit' deprecated, please use 'honorbnds'.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cap.text.clear();
    // A marker that no option uses, so an id written by a failed lookup would show.
    int32_t id = -7;
    EXPECT_EQ(ULM_get_param_id(ctx, c.name, &id), c.rc);
    EXPECT_EQ(id, c.id);  // written only on success
    EXPECT_EQ(cap.text, c.printed);
  }
  int32_t id = 0;
  EXPECT_EQ(ULM_get_param_id(nullptr, "outlev", &id), UM_RC_BAD_KCPTR);
  EXPECT_EQ(ULM_get_param_id(ctx, nullptr, &id), UM_RC_NULL_POINTER);
}

TEST_F(OptionTable, NamesAndTypesById) {
  struct Case {
    int id;
    uint64_t length;
    int rc;
    const char* name;
  };
  // Table ids are expected here, so the typed ids 4007 and 1148 find nothing.
  const Case cases[] = {
      {1015, 6, UM_RC_BAD_PARAMINPUT, nullptr},  // "outlev" needs room for its terminator
      {1015, 7, 0, "outlev"},
      {1132, 64, 0, "bar_initshiftol"},
      {1024, 64, 0, "maxtimecpu"},
      {3001, 64, 0, "par_numthreads"},
      {3007, 64, 0, "mip_cut_strategy"},
      {3011, 64, 0, "presolveop_bigm"},
      {4007, 64, UM_RC_BAD_PARAMINPUT, nullptr},
      {1148, 64, UM_RC_BAD_PARAMINPUT, nullptr},
      {2024, 64, UM_RC_BAD_PARAMINPUT, nullptr},
      {999, 64, UM_RC_BAD_PARAMINPUT, nullptr},
      {1018, 64, UM_RC_BAD_PARAMINPUT, nullptr},
      {1000, 64, UM_RC_BAD_PARAMINPUT, nullptr},
      {3012, 64, UM_RC_BAD_PARAMINPUT, nullptr},
      {-5, 64, UM_RC_BAD_PARAMINPUT, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    char buf[64];
    std::memset(buf, 'x', sizeof buf);
    // The length passed can be smaller than the real 64 bytes, which lets the size check be tested
    // without risk to the buffer.
    EXPECT_EQ(ULM_get_param_name(ctx, c.id, buf, c.length), c.rc);
    if (c.name != nullptr) {
      EXPECT_STREQ(buf, c.name);
    } else {
      EXPECT_EQ(buf[0], 'x');
    }
  }

  struct TypeCase {
    int id;
    int rc;
    int32_t type;
  };
  // The type codes are 0 for int, 1 for double and 2 for string; a failed call leaves the -1 in
  // place.
  const TypeCase types[] = {{3007, 0, 0}, {1022, 0, 1}, {1105, 0, 2}, {3009, 0, 2}, {1148, UM_RC_BAD_PARAMINPUT, -1}};
  for (const TypeCase& c : types) {
    SCOPED_TRACE(c.id);
    int32_t type = -1;
    EXPECT_EQ(ULM_get_param_type(ctx, c.id, &type), c.rc);
    EXPECT_EQ(type, c.type);
  }
  char buf[8];
  EXPECT_EQ(ULM_get_param_name(nullptr, 1015, buf, sizeof buf), UM_RC_BAD_KCPTR);
  EXPECT_EQ(ULM_get_param_name(ctx, 1015, nullptr, 8), UM_RC_NULL_POINTER);
  EXPECT_EQ(ULM_get_param_type(ctx, 1015, nullptr), UM_RC_NULL_POINTER);
}

TEST_F(OptionTable, ValueNames) {
  struct Case {
    int id;
    int32_t count;  // -1: not checked
    int index;
    int rc;
    const char* text;
  };
  // An index counts from the option's first name and is not always the option's value: index 0 of
  // honorbnds stands for -1, and index 0 of derivcheck_type for 1. Options 1007 and 2033 answer
  // index 0 with a sentence about the valid range instead. The reported count is no strict bound
  // either: blasoption reports 5 and still names index 5.
  const Case cases[] = {
      {1014, 0, 0, 0, ""},  // maxit has no value names
      {1014, 0, 1, UM_RC_BAD_PARAMINPUT, nullptr},
      {1002, 4, 0, 0, "auto"},  // honorbnds names -1 first
      {1015, 7, 6, 0, "all"},
      {1007, 6, 0, 0, "valid option values are 1-5, option 0 is invalid."},
      {1007, 6, 5, 0, "user_central"},
      {1081, 2, 0, 0, "forward"},  // derivcheck_type starts at 1
      {1008, 8, 6, 0, "lbfgs"},
      {1008, 8, 7, UM_RC_BAD_PARAMINPUT, nullptr},
      {1042, 5, 5, 0, "apple"},  // blasoption reports 5 of its 6 names
      {2002, 5, 4, UM_RC_BAD_PARAMINPUT, nullptr},
      {2022, 5, 2, 0, "none"},
      {1088, 2, 2, 0, "always"},
      {2033, 2, 0, 0, "valid option values are 1-2, option 0 is invalid."},
      {1120, 7, 1, 0, ""},  // cpuplatform 0 has no name
      {1092, 6, 4, 0, ""},
      {1092, 6, 5, 0, "multi"},
      {3002, 2, 1, 0, "yes"},
      {1015, -1, -1, UM_RC_BAD_PARAMINPUT, nullptr},
      {1015, -1, 213, UM_RC_BAD_PARAMINPUT, nullptr},
      {1148, -1, 0, UM_RC_BAD_PARAMINPUT, nullptr},
  };
  for (const Case& c : cases) {
    // The same id appears in several cases, so the trace needs the index as well.
    SCOPED_TRACE(std::to_string(c.id) + "/" + std::to_string(c.index));
    if (c.count >= 0) {
      int32_t count = -1;
      EXPECT_EQ(ULM_get_num_param_values(ctx, c.id, &count), 0);
      EXPECT_EQ(count, c.count);
    }
    char buf[128];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(ULM_get_param_value_doc(ctx, c.id, c.index, buf, sizeof buf), c.rc);
    if (c.text != nullptr) {
      EXPECT_STREQ(buf, c.text);
    }
  }
  int32_t count = 0;
  EXPECT_EQ(ULM_get_num_param_values(ctx, 1148, &count), UM_RC_BAD_PARAMINPUT);
}

TEST(OptionRelease, BufferLengthRules) {
  struct Case {
    int length;
    const char* expected;
    int umRc;
  };
  // The full text has 13 characters, so 6 cuts it to "Ulmora" and 20 leaves room for padding.
  const Case cases[] = {
      {6, "Ulmora", 0},
      {13, "Ulmora 14.0.0", 0},
      {20, "Ulmora 14.0.0", 0},
      {0, "", UM_RC_BAD_PARAMINPUT},
      {-3, "", UM_RC_BAD_PARAMINPUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    char buf[32];
    std::memset(buf, 'x', sizeof buf);
    // Writes up to length + 1 bytes, so the caller's buffer must be one larger than the length it
    // passes.
    ULM_get_release(c.length, buf);
    EXPECT_STREQ(buf, c.expected);
    // Zero-padded up to length, terminated at [length]; nothing beyond.
    const int end = c.length > 0 ? c.length : 0;
    for (int i = static_cast<int>(std::strlen(c.expected)); i <= end; ++i) EXPECT_EQ(buf[i], '\0') << i;
    // For 0 and -3 this is buf[1]: just the terminator at buf[0] is written.
    EXPECT_EQ(buf[end + 1], 'x');

    std::memset(buf, 'x', sizeof buf);
    // Follows the same rules but also reports a length below 1 as an error, and even then leaves
    // an empty string.
    EXPECT_EQ(UM_get_release(c.length, buf), c.umRc);
    EXPECT_STREQ(buf, c.expected);
  }
}
