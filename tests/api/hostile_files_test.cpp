// Files from outside the application: things that are not regular files,
// and an MPS file whose names are made to collide in a fixed hash.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "models/model_table.h"
#include "models/test_model.h"
#include "options/temp_files.h"
#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "support/tolerance.h"
#include "ulmora.h"

namespace {

TEST(HostileFiles, ADirectoryIsNoInputFile) {
  TempDir dir;
  const std::string sub = dir.file("d");
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  struct Case {
    const char* name;
    int (*call)(UM_context*, const char*);
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"MPS file", UM_load_mps_file, 32, "ERROR: file %s not found.\n"},
      {"options file", UM_load_param_file, UM_RC_OPEN_FILE_ERR, "ERROR: Ulmora could not open file '%s' for input.\n"},
      {"tuner file", UM_load_tuner_file, UM_RC_OPEN_FILE_ERR, "WARNING: Ulmora could not open file '%s' for input.\n"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    ModelFixture f;
    EXPECT_EQ(tc.call(f, sub.c_str()), tc.code);
    char expected[512];
    std::snprintf(expected, sizeof expected, tc.message, sub.c_str());
    EXPECT_NE(f.out.text.find(expected), std::string::npos) << f.out.text;
    // Nothing was loaded and the context is still usable.
    int n = -1;
    EXPECT_EQ(UM_get_number_vars(f, &n), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(UM_add_vars(f, 1, nullptr), 0);
  }
}

TEST(HostileFiles, ADirectoryAsDebugOptionsFileIsIgnoredByTheSolve) {
  TempDir dir;
  const std::string sub = dir.file("d");
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  const models::Model md = models::findModel("HS71");
  ModelFixture f;
  models::CallbackData data;
  ASSERT_EQ(models::buildModel(f, md, false, &data), 0);
  ASSERT_EQ(UM_set_char_param_by_name(f, "debugoptionsname", sub.c_str()), 0);
  ASSERT_EQ(UM_solve(f), 0) << f.out.text;
  EXPECT_TRUE(check::answerIsOptimal(check::fromModel(md), check::readAnswer(f, md.n, md.m()), md.fstar, 1e-7));
  double obj = 0.0;
  ASSERT_EQ(UM_get_obj_value(f, &obj), 0);
  EXPECT_PRED_FORMAT4(isNear, obj, md.fstar, 1e-7, 1e-7);
}

// 2^16 distinct names of 32 characters on which the multiply-by-33 string
// hash agrees: each two-character block is "Az" or "BY", whose hashes are
// equal (65 * 33 + 122 == 66 * 33 + 89).
std::string collidingName(char prefix, int k) {
  std::string s(1, prefix);
  for (int b = 0; b < 16; ++b) s += (k >> b) & 1 ? "BY" : "Az";
  return s;
}

// A model of 2^16 rows and columns whose names all collide: row k is
// x_k <= k, column k has bounds [-1, k + 0.5] and cost -1. Every name is
// looked up once (rows in COLUMNS and RHS, columns in BOUNDS). Loading it
// takes about as long as with ordinary names (a benchmark, not timed here);
// the test checks that each lookup found its own row and column.
TEST(HostileFiles, CollidingNamesLoadIntoTheRightRowsAndColumns) {
  constexpr int kCount = 1 << 16;
  std::string text = "NAME          COLLIDE\nROWS\n N  COST\n";
  text.reserve(static_cast<size_t>(kCount) * 200);
  for (int k = 0; k < kCount; ++k) text += " L  " + collidingName('R', k) + "\n";
  text += "COLUMNS\n";
  for (int k = 0; k < kCount; ++k)
    text += "    " + collidingName('C', k) + "  COST  -1  " + collidingName('R', k) + "  1\n";
  text += "RHS\n";
  for (int k = 0; k < kCount; ++k) text += "    RHS  " + collidingName('R', k) + "  " + std::to_string(k) + "\n";
  text += "BOUNDS\n";
  for (int k = 0; k < kCount; ++k)
    text += " LO BND  " + collidingName('C', k) + "  -1\n UP BND  " + collidingName('C', k) + "  " +
            std::to_string(k) + ".5\n";
  text += "ENDATA\n";
  TempDir dir;
  const std::string path = dir.write("collide.mps", text);
  text.clear();

  ModelFixture f;
  ASSERT_EQ(UM_load_mps_file(f, path.c_str()), 0) << f.out.text;
  int n = 0, m = 0;
  ASSERT_EQ(UM_get_number_vars(f, &n), 0);
  ASSERT_EQ(UM_get_number_cons(f, &m), 0);
  ASSERT_EQ(n, kCount);
  ASSERT_EQ(m, kCount);
  std::vector<double> xlo(kCount), xup(kCount), cup(kCount);
  ASSERT_EQ(UM_get_var_lobnds_all(f, xlo.data()), 0);
  ASSERT_EQ(UM_get_var_upbnds_all(f, xup.data()), 0);
  ASSERT_EQ(UM_get_con_upbnds_all(f, cup.data()), 0);
  for (int k = 0; k < kCount; ++k) {
    ASSERT_EQ(xlo[k], -1.0) << k;
    ASSERT_EQ(xup[k], k + 0.5) << k;
    ASSERT_EQ(cup[k], static_cast<double>(k)) << k;
  }
  char name[64];
  for (int k : {0, 1, 12345, kCount - 1}) {
    ASSERT_EQ(UM_get_var_name(f, k, sizeof name, name), 0);
    EXPECT_EQ(std::string(name), collidingName('C', k));
    ASSERT_EQ(UM_get_con_name(f, k, sizeof name, name), 0);
    EXPECT_EQ(std::string(name), collidingName('R', k));
  }
}

}  // namespace
