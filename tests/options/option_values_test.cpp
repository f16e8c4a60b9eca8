// The named option values stand for the values the table names, and the
// identifier-only entries leave the table calls' answers as they were.
#include <gtest/gtest.h>

#include "core/option_values.h"
#include "options/option_table.h"

namespace {

struct NamedValue {
  const char* name;
  UlmOptRowIndex row;
  int32_t value;
  const char* tableName;  // the table's name of that value; null: none reported
};

const NamedValue kNamedValues[] = {
    {"algorithm direct", ULM_ROW_algorithm, opt::algorithm::Direct, "direct"},
    {"algorithm multi", ULM_ROW_algorithm, opt::algorithm::Multi, "multi"},
    {"honorbnds base -1", ULM_ROW_honorbnds, opt::honorbnds::Auto, "auto"},
    {"honorbnds initpt", ULM_ROW_honorbnds, opt::honorbnds::Initpt, "initpt"},
    {"outlev iter_verbose", ULM_ROW_outlev, opt::outlev::IterVerbose, "iter_verbose"},
    {"gradopt after the invalid 0", ULM_ROW_gradopt, opt::gradopt::UserCentral, "user_central"},
    {"blasoption past the count", ULM_ROW_blasoption, opt::blasoption::Apple, "apple"},
    {"penaltycons after an older name", ULM_ROW_bar_penaltycons, opt::bar_penaltycons::All, "all"},
    {"act_qpalg unnamed 4", ULM_ROW_act_qpalg, opt::act_qpalg::Sqp, ""},
    {"act_qpalg after the gap", ULM_ROW_act_qpalg, opt::act_qpalg::Multi, "multi"},
    {"hessopt file-only value", ULM_ROW_hessopt, opt::hessopt::GaussNewton, nullptr},
    {"bar_murule value without a name", ULM_ROW_bar_murule, opt::bar_murule::Unnamed7, nullptr},
};

}  // namespace

TEST(OptionValues, NamesMatchTheTable) {
  for (const NamedValue& c : kNamedValues) {
    SCOPED_TRACE(c.name);
    const UlmOptRow* row = &ulmOptionRows[c.row];
    const char* got = ulmOptionValueName(row, c.value - row->values.base);
    if (c.tableName == nullptr) {
      EXPECT_EQ(got, nullptr);
    } else {
      ASSERT_NE(got, nullptr);
      EXPECT_STREQ(got, c.tableName);
    }
  }
  EXPECT_EQ(opt::hessopt::GaussNewton, 7);
  EXPECT_EQ(opt::algorithm::PresolveOnly, -1);
}

// Identifier-only entries are absent entries: the counts the table calls
// report stay those of the names present (or the row's own count).
TEST(OptionValues, IdentifierOnlyEntriesKeepTheCounts) {
  EXPECT_EQ(ulmOptionNumValues(&ulmOptionRows[ULM_ROW_hessopt]), 8);
  EXPECT_EQ(ulmOptionNumValues(&ulmOptionRows[ULM_ROW_linsolver]), 9);
  EXPECT_EQ(ulmOptionNumValues(&ulmOptionRows[ULM_ROW_presolve]), 2);
  EXPECT_EQ(ulmOptionNumValues(&ulmOptionRows[ULM_ROW_bar_murule]), 7);
  EXPECT_EQ(ulmOptionNumValues(&ulmOptionRows[ULM_ROW_bar_feasible]), 4);
}
