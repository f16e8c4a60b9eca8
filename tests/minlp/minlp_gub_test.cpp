// GUB rows found in models loaded by a classic mixed-integer solve, the
// iterators over them, and the driver's report of them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "minlp/minlp_gub.h"
#include "options/temp_files.h"
#include "support/model_fixture.h"
#include "ulmora.h"

namespace {

// Each test hands a row set to load, which builds and solves a model so that its context holds the
// rows. The GUB tests then construct a record from that context and query it through the
// iterators, while the report tests read the solver's printed output or its debug log instead. The
// order matters: the model must be loaded before a record is constructed. Iterator positions are
// held by the caller, start at -1, and a negative result ends the walk.
struct Row {
  std::vector<int> vars;
  std::vector<double> coefs;
  double lo, up, constant;
};

// Variables of the given types in [0, 1] (integers in [0, 3]), the rows, and
// the objective sum of the variables; loaded by a solve under mip_method
// (which stops at a part of the search not built yet or solves the model).
void load(ModelFixture& m, const std::vector<int>& types, const std::vector<Row>& rows, int mipMethod = 4) {
  // The ASSERT macros return only from this helper, so after a failed setup call the calling test
  // still runs on.
  const int n = static_cast<int>(types.size());
  ASSERT_EQ(UM_add_vars(m, n, nullptr), 0);
  std::vector<double> lo(types.size(), 0.0), up;
  // Type 1 gets the upper bound 3, so an integer variable differs from a binary in its range as
  // well as its type.
  for (int t : types) up.push_back(t == 1 ? 3.0 : 1.0);
  ASSERT_EQ(UM_set_var_lobnds_all(m, lo.data()), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(m, up.data()), 0);
  ASSERT_EQ(UM_set_var_types_all(m, types.data()), 0);
  for (const Row& r : rows) {
    const int c = m.addCon(r.lo, r.up);
    for (size_t k = 0; k < r.vars.size(); ++k) ASSERT_EQ(UM_add_con_linear_term(m, c, r.vars[k], r.coefs[k]), 0);
    if (r.constant != 0.0) {
      ASSERT_EQ(UM_add_con_constant(m, c, r.constant), 0);
    }
  }
  for (int j = 0; j < n; ++j) ASSERT_EQ(UM_add_obj_linear_term(m, j, 1.0), 0);
  ASSERT_EQ(UM_set_int_param_by_name(m, "mip_method", mipMethod), 0);
  // The return code is dropped because the callers examine only the rows left in the context or
  // the text written.
  UM_solve(m);
}

// Owns one GUB record for a scope. Declared after the ModelFixture, it is destroyed first, while
// the context still exists.
struct GubRecord {
  MinlpGubType* gub;
  explicit GubRecord(UM_context* ctx) : gub(GUBconstruct(ctx)) {}
  ~GubRecord() { GUBdestruct(gub); }
};

std::vector<int> varsOf(const MinlpGubType* gub, int g) {
  std::vector<int> out;
  int pos = -1;
  for (int j = GUBiterNextVar(gub, g, &pos); j >= 0; j = GUBiterNextVar(gub, g, &pos)) out.push_back(j);
  return out;
}

// Stands for an absent side of a row, as in -kInf <= x1 + x2 <= 1.
constexpr double kInf = 1e20;

// Each case has a single row, so a row that qualifies must be both constraint 0 and GUB 0. Negated
// rows count too: -x1 - x2 >= -1 is x1 + x2 <= 1. A constant shifts the bound: x1 + x2 + 5 <= 6
// leaves 1 on the right.
TEST(MinlpGub, RowsQualifyByTypesCoefficientsSignsAndBounds) {
  const struct {
    const char* name;
    std::vector<int> types;
    Row row;
    int numGubs;
    int isEquality;
    std::vector<int> vars;
  } cases[] = {
      {"x1 + x2 + x3 <= 1", {2, 2, 2}, {{0, 1, 2}, {1, 1, 1}, -kInf, 1, 0}, 1, 0, {0, 1, 2}},
      {"x1 + x2 = 1", {2, 2}, {{0, 1}, {1, 1}, 1, 1, 0}, 1, 1, {0, 1}},
      {"0 <= x1 + x2 <= 1", {2, 2}, {{1, 0}, {1, 1}, 0, 1, 0}, 1, 0, {0, 1}},
      {"-x1 - x2 >= -1", {2, 2}, {{0, 1}, {-1, -1}, -1, kInf, 0}, 1, 0, {0, 1}},
      {"-x1 - x2 = -1", {2, 2}, {{0, 1}, {-1, -1}, -1, -1, 0}, 1, 1, {0, 1}},
      {"x1 + x2 + 5 <= 6, constant apart", {2, 2}, {{0, 1}, {1, 1}, -kInf, 6, 5}, 1, 0, {0, 1}},
      {"x2 integer", {2, 1}, {{0, 1}, {1, 1}, -kInf, 1, 0}, 0, 0, {}},
      {"coefficient 2", {2, 2}, {{0, 1}, {1, 2}, -kInf, 1, 0}, 0, 0, {}},
      {"mixed signs", {2, 2}, {{0, 1}, {1, -1}, -kInf, 1, 0}, 0, 0, {}},
      {"a single binary", {2, 2}, {{0}, {1}, -kInf, 1, 0}, 0, 0, {}},
      {"x1 + x2 <= 2", {2, 2}, {{0, 1}, {1, 1}, -kInf, 2, 0}, 0, 0, {}},
      {"1 <= x1 + x2 <= 2", {2, 2}, {{0, 1}, {1, 1}, 1, 2, 0}, 0, 0, {}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    ModelFixture m;
    load(m, tc.types, {tc.row});
    GubRecord r(m.ctx);
    ASSERT_EQ(GUBgetNumberGubs(r.gub), tc.numGubs);
    // With no GUB found there is no index 0 to query.
    if (tc.numGubs == 0) continue;
    EXPECT_EQ(GUBisEquality(r.gub, 0), tc.isEquality);
    EXPECT_EQ(GUBgetConNumber(r.gub, 0), 0);
    EXPECT_EQ(GUBgetGubNumber(r.gub, 0), 0);
    // The case with variables given as {1, 0} expects {0, 1}, so the order of entry must not show.
    EXPECT_EQ(varsOf(r.gub, 0), tc.vars);
  }
}

// GUB numbers and walk order are separate things, so the checks translate through constraint
// numbers: sizes 5, 3, 2 belong to rows 2, 3, 1.
TEST(MinlpGub, IteratorsWalkByDecreasingSize) {
  ModelFixture m;
  // Sizes 2, 5, 3 over rows 1, 2, 3; row 0 is no GUB; x0 lies in all three.
  load(m, std::vector<int>(8, 2),
       {{{0, 1}, {1, 2}, -kInf, 1, 0},
        {{0, 1}, {1, 1}, -kInf, 1, 0},
        {{0, 2, 3, 4, 5}, {1, 1, 1, 1, 1}, 1, 1, 0},
        {{6, 7, 0}, {1, 1, 1}, -kInf, 1, 0}});
  GubRecord r(m.ctx);
  ASSERT_EQ(GUBgetNumberGubs(r.gub), 3);
  std::vector<int> sizes;
  int pos = -1;
  for (int g = GUBiterNextGub(r.gub, &pos); g >= 0; g = GUBiterNextGub(r.gub, &pos))
    sizes.push_back(static_cast<int>(varsOf(r.gub, g).size()));
  EXPECT_EQ(sizes, (std::vector<int>{5, 3, 2}));
  // Asking again after the end must keep returning -1 rather than restart the walk.
  EXPECT_EQ(GUBiterNextGub(r.gub, &pos), -1);

  std::vector<int> withVar;
  pos = -1;
  for (int g = GUBiterNextGubWithVar(r.gub, 0, &pos); g >= 0; g = GUBiterNextGubWithVar(r.gub, 0, &pos))
    withVar.push_back(GUBgetConNumber(r.gub, g));
  EXPECT_EQ(withVar, (std::vector<int>{2, 3, 1}));
  // A finished walk leaves the position at 3, the number of GUBs.
  EXPECT_EQ(pos, 3);
  pos = -1;
  EXPECT_EQ(GUBiterNextGubWithVar(r.gub, 6, &pos), GUBgetGubNumber(r.gub, 3));
  EXPECT_EQ(GUBiterNextGubWithVar(r.gub, 6, &pos), -1);
  // Row 0 has a coefficient 2, so it maps to no GUB.
  EXPECT_EQ(GUBgetGubNumber(r.gub, 0), -1);
  EXPECT_EQ(varsOf(r.gub, GUBgetGubNumber(r.gub, 3)), (std::vector<int>{0, 6, 7}));
}

// The larger row comes first, so the order by size equals the row order, which the expected dump
// relies on.
const std::vector<Row> kTwoGubs = {{{0, 1, 2}, {1, 1, 1}, -kInf, 1, 0}, {{3, 4}, {1, 1}, 1, 1, 0}};

TEST(MinlpGub, ClassicMethodReportsTheGubRowsAndTheParallelSearchDoesNot) {
  {
    ModelFixture m;
    load(m, std::vector<int>(5, 2), kTwoGubs, 4);
    EXPECT_NE(m.out.text.find("Ulmora detected 2 GUB constraints\n"), std::string::npos) << m.out.text;
  }
  {
    ModelFixture m;
    load(m, std::vector<int>(5, 2), kTwoGubs, 1);
    EXPECT_EQ(m.out.text.find("GUB"), std::string::npos) << m.out.text;
  }
}

TEST(MinlpGub, DumpGoesToTheMipDebugLog) {
  TempDir dir;
  {
    // The inner scope destroys the model before the log is read, while the directory outlives
    // both.
    ModelFixture m;
    ASSERT_EQ(UM_set_char_param_by_name(m, "outdir", dir.path.c_str()), 0);
    ASSERT_EQ(UM_set_int_param_by_name(m, "mip_debug", 1), 0);
    load(m, std::vector<int>(5, 2), kTwoGubs, 4);
  }
  std::ifstream in(dir.file("udbg_mip.log"));
  std::stringstream s;
  s << in.rdbuf();
  const std::string log = s.str();
  // Members of all GUBs share one running index: the first row takes 0 to 2, so the second starts
  // at 3.
  const std::string dump =
      "--- BEGIN DUMP of MINLP GUB -------------------------\n"
      "GUBs in the application\n"
      "  Number of GUB constraints = 2\n"
      "  [ 0] (ordered as [ 0]) is constraint 0, INEQ\n"
      "    num vars = 3, stored internally from 0 thru 2\n"
      "    [ 0] contains var    0\n"
      "    [ 1] contains var    1\n"
      "    [ 2] contains var    2\n"
      "  [ 1] (ordered as [ 1]) is constraint 1, EQ\n"
      "    num vars = 2, stored internally from 3 thru 4\n"
      "    [ 3] contains var    3\n"
      "    [ 4] contains var    4\n"
      "---   END DUMP of MINLP GUB -------------------------\n";
  EXPECT_NE(log.find(dump), std::string::npos) << log;
}

}  // namespace
