// Lookups by id: the row, the retired name and the deprecated own name of an
// id are the first table entries that match, as a scan in table order finds
// them, and an id the table lacks finds nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "options/option_table.h"

namespace {

const UlmOptRow* first_row_scanned(int32_t id) {
  for (int32_t r = 0; r < ULM_NUM_OPTION_ROWS; ++r)
    if (ulmOptionRows[r].id == id) return &ulmOptionRows[r];
  return nullptr;
}

const UlmOptName* first_name_scanned(int32_t id, int32_t kind, const char* name) {
  for (int32_t k = 0; k < ulmNumOptionNames; ++k) {
    const UlmOptName& e = ulmOptionNames[k];
    if (e.kind == kind && e.id == id && (name == nullptr || std::strcmp(e.name, name) == 0)) return &e;
  }
  return nullptr;
}

}  // namespace

TEST(OptionIdLookup, EveryRowIdFindsItsFirstRow) {
  std::set<int32_t> ids;
  for (int32_t r = 0; r < ULM_NUM_OPTION_ROWS; ++r) {
    const UlmOptRow& row = ulmOptionRows[r];
    SCOPED_TRACE(row.name);
    ids.insert(row.id);
    EXPECT_EQ(ulmOptionRowById(row.id), first_row_scanned(row.id));
    EXPECT_EQ(ulmDeprecatedOwnName(&row), first_name_scanned(row.id, ULM_OPTN_DEPRECATED, row.name));
  }
  // Ids next to the table's and far outside it.
  for (int32_t id : {-1, 0, 1, 999, 99999, *ids.begin() - 1, *ids.rbegin() + 1}) {
    SCOPED_TRACE(id);
    if (ids.count(id) != 0) continue;
    EXPECT_EQ(ulmOptionRowById(id), nullptr);
  }
}

TEST(OptionIdLookup, RetiredIdsFindTheirFirstEntry) {
  int retired = 0;
  for (int32_t k = 0; k < ulmNumOptionNames; ++k) {
    const UlmOptName& e = ulmOptionNames[k];
    // Id 0 marks a retired name that no typed call can reach.
    if (e.kind != ULM_OPTN_RETIRED || e.id == 0) continue;
    SCOPED_TRACE(e.name);
    ++retired;
    EXPECT_EQ(ulmRetiredOptionName(e.id), first_name_scanned(e.id, ULM_OPTN_RETIRED, nullptr));
  }
  EXPECT_GT(retired, 0);
  EXPECT_EQ(ulmRetiredOptionName(0), nullptr);
  EXPECT_EQ(ulmRetiredOptionName(ulmOptionRows[0].id),
            first_name_scanned(ulmOptionRows[0].id, ULM_OPTN_RETIRED, nullptr));
}
