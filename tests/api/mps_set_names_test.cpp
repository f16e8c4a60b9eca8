// MPS lines that leave the set name out (RHS, RANGES, BOUNDS), as files laid
// out in fixed columns with a blank set-name field read in free format;
// lines with the set name and malformed lines read as before.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/context.h"
#include "model/model_store.h"
#include "options/temp_files.h"
#include "support/capture.h"
#include "ulmora.h"

namespace {

// Checks how the reader treats RHS, RANGES and BOUNDS lines that lack the set name, seen through
// the bounds, types and objective constant of the loaded model. Each case appends its sections to
// a shared ROWS and COLUMNS head, loads the text into a new context and inspects either the values
// or the printed message. The printed text is cleared and the capture attached again per case,
// because the context is a new one. A last test sends number tokens through UP bounds and compares
// the bits with strtod.
constexpr double inf = UM_INFBOUND;

// Row arrays follow the order of ROWS without the objective, so E1 is 0 and 66 is 4; column arrays
// follow first appearance in COLUMNS. bounds() leaves objConstant at 0, and the test that needs it
// fills it in.
struct Bounds {
  std::vector<double> xlo, xup, clo, cup;
  std::vector<int> xtypes;
  double objConstant = 0.0;
};

struct MpsSetNames : CapturedContextTest {
  TempDir dir;

  int read(const std::string& text) {
    const std::string path = dir.write("model.mps", text);
    return UM_load_mps_file(ctx, path.c_str());
  }
  // The arrays are sized from the model's counts first, because the getters write one value per
  // variable or constraint into them.
  Bounds bounds() {
    Bounds b;
    int n = 0, m = 0;
    UM_get_number_vars(ctx, &n);
    UM_get_number_cons(ctx, &m);
    b.xlo.resize(n);
    b.xup.resize(n);
    b.xtypes.resize(n);
    b.clo.resize(m);
    b.cup.resize(m);
    EXPECT_EQ(UM_get_var_lobnds_all(ctx, b.xlo.data()), 0);
    EXPECT_EQ(UM_get_var_upbnds_all(ctx, b.xup.data()), 0);
    EXPECT_EQ(UM_get_var_types_all(ctx, b.xtypes.data()), 0);
    EXPECT_EQ(UM_get_con_lobnds_all(ctx, b.clo.data()), 0);
    EXPECT_EQ(UM_get_con_upbnds_all(ctx, b.cup.data()), 0);
    return b;
  }
};

// Rows E1 (E), L1 (L), G1 (G), 65 and 66 (L, named as numbers like blend's
// rows); columns X, Y, Z.
const std::string kHead =
    "NAME          SETNAMES\n"
    "ROWS\n"
    " N  COST\n"
    " E  E1\n"
    " L  L1\n"
    " G  G1\n"
    " L  65\n"
    " L  66\n"
    "COLUMNS\n"
    "    X         COST         1.   E1           1.\n"
    "    X         65           1.   66           1.\n"
    "    Y         L1           1.   G1           1.\n"
    "    Z         E1           1.\n";

TEST_F(MpsSetNames, LinesWithoutASetNameInEverySection) {
  struct Case {
    const char* name;
    std::string sections;
    void (*check)(const Bounds& b);
  };
  // Worked values: RHS 3 with range 2 on E1 gives [3, 5], RHS 4 with range 1 on L1 gives [3, 4],
  // and RHS 1 with range 2 on G1 gives [1, 3]. The rows 65 and 66 make a line of four fields that
  // look like numbers, so the look of a field cannot tell a name from a value.
  const Case cases[] = {
      {"RHS: one pair", "RHS\n              E1              3.\n",
       [](const Bounds& b) { EXPECT_EQ(b.clo[0], 3.0); EXPECT_EQ(b.cup[0], 3.0); }},
      {"RHS: two pairs on rows named as numbers (blend's layout)",
       "RHS\n              65               23.26   66                5.25\n",
       [](const Bounds& b) { EXPECT_EQ(b.cup[3], 23.26); EXPECT_EQ(b.cup[4], 5.25); }},
      {"RHS: a pair on the objective row", "RHS\n              COST            -7.113\n",
       [](const Bounds& b) { EXPECT_EQ(b.objConstant, 7.113); }},
      {"RHS: lines with and without a set name mixed",
       "RHS\n    RHS       E1        3\n              L1        4         G1        -2\n",
       [](const Bounds& b) { EXPECT_EQ(b.cup[0], 3.0); EXPECT_EQ(b.cup[1], 4.0); EXPECT_EQ(b.clo[2], -2.0); }},
      {"RANGES: one pair", "RHS\n    E1  3\nRANGES\n              E1              2.\n",
       [](const Bounds& b) { EXPECT_EQ(b.clo[0], 3.0); EXPECT_EQ(b.cup[0], 5.0); }},
      {"RANGES: two pairs", "RHS\n    L1  4  G1  1\nRANGES\n              L1   1.   G1   2.\n",
       [](const Bounds& b) {
         EXPECT_EQ(b.clo[1], 3.0); EXPECT_EQ(b.cup[1], 4.0);
         EXPECT_EQ(b.clo[2], 1.0); EXPECT_EQ(b.cup[2], 3.0);
       }},
      {"BOUNDS: UP, LO and FX with a value", "BOUNDS\n UP           X                10.\n"
                                             " LO           Y                -2.\n FX           Z       1.5\n",
       [](const Bounds& b) {
         EXPECT_EQ(b.xlo[0], 0.0); EXPECT_EQ(b.xup[0], 10.0);
         EXPECT_EQ(b.xlo[1], -2.0); EXPECT_EQ(b.xup[1], inf);
         EXPECT_EQ(b.xlo[2], 1.5); EXPECT_EQ(b.xup[2], 1.5);
       }},
      {"BOUNDS: FR, MI and BV without a value", "BOUNDS\n FR           X\n MI           Y\n BV           Z\n",
       [](const Bounds& b) {
         EXPECT_EQ(b.xlo[0], -inf); EXPECT_EQ(b.xup[0], inf);
         // MI without an upper bound leaves the column at [-inf, 0], not free.
         EXPECT_EQ(b.xlo[1], -inf); EXPECT_EQ(b.xup[1], 0.0);
         EXPECT_EQ(b.xlo[2], 0.0); EXPECT_EQ(b.xup[2], 1.0); EXPECT_EQ(b.xtypes[2], 1);
       }},
      {"BOUNDS: LI and UI with a value", "BOUNDS\n LI  X  2\n UI  X  7\n",
       [](const Bounds& b) { EXPECT_EQ(b.xtypes[0], 1); EXPECT_EQ(b.xlo[0], 0.0); EXPECT_EQ(b.xup[0], 7.0); }},
      {"BOUNDS: with a set name beside lines without", "BOUNDS\n UP BND X 4\n UP Y 5\n PL BND Z\n",
       [](const Bounds& b) {
         EXPECT_EQ(b.xup[0], 4.0); EXPECT_EQ(b.xup[1], 5.0);
         EXPECT_EQ(b.xlo[2], 0.0); EXPECT_EQ(b.xup[2], inf);
       }},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // A load needs an empty model, so the context of the previous case is replaced.
    UM_free(&ctx);
    ASSERT_EQ(UM_new(&ctx), 0);
    cap.text.clear();
    cap.attach(ctx);
    ASSERT_EQ(read(kHead + tc.sections + "ENDATA\n"), 0) << cap.text;
    Bounds b = bounds();
    const UMMOD* mod = ctx->model;
    // The constant is the stored base, or 0 when it is marked deleted, plus the delta. An RHS of
    // -7.113 on COST arrives here as 7.113 because the sign is turned.
    b.objConstant = (mod->objConstantDeleted[0] ? 0.0 : mod->objConstant[0]) + mod->objConstantDelta[0];
    tc.check(b);
  }
}

// A line that is neither form is refused: a set name and a row without its
// value, or a bound line whose value is missing.
TEST_F(MpsSetNames, IncompleteLinesAreRefused) {
  struct Case {
    const char* name;
    std::string sections;
    std::string message;
  };
  // The messages quote the input line with its own newline, which is why some texts end in two
  // newlines or have the full stop on a line of its own. UP BND X is reported as incomplete, while
  // UP X fails as an invalid bound identifier.
  const Case cases[] = {
      {"RHS: set name and a pair without its value", "RHS\n    RHS       E1        3         L1\n",
       "ERROR: Incorrect RHS in MPS file:     RHS       E1        3         L1\n\n"},
      {"RHS: one field", "RHS\n    E1\n", "ERROR: Incorrect RHS in MPS file:     E1\n\n"},
      {"RANGES: set name and a row", "RANGES\n    RNG       E1\n",
       "ERROR: Uncorrect RANGE in MPS file     RNG       E1\n.\n"},
      {"RANGES: a pair on an unknown row", "RANGES\n    E9        1\n",
       "ERROR: Uncorrect RANGE in MPS file     E9        1\n.\n"},
      {"BOUNDS: UP with a set name and no value", "BOUNDS\n UP BND       X\n",
       "ERROR: Incomplete BOUNDS line in MPS file:  UP BND       X\n"},
      {"BOUNDS: UP with a column alone", "BOUNDS\n UP           X\n",
       "ERROR: parsing MPS file: UP is not a valid identifier for bounds"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    UM_free(&ctx);
    ASSERT_EQ(UM_new(&ctx), 0);
    cap.text.clear();
    cap.attach(ctx);
    EXPECT_EQ(read(kHead + tc.sections + "ENDATA\n"), 32);
    EXPECT_NE(cap.text.find(tc.message), std::string::npos) << cap.text;
  }
}

}  // namespace

namespace {

// Numbers read to the same double as strtod gives, on both sides of the
// digit counts and powers of ten where an exact shortcut stops.
TEST_F(MpsSetNames, NumbersReadAsStrtodReadsThem) {
  // 1e22 is the largest power of ten a double holds exactly, 9007199254740993 is 2^53 + 1 and
  // needs rounding, and 1.7976931348623157e308 is the largest finite double. The tokens -0 and
  // 0x1p-3 cover the sign of zero and hexadecimal input, here 0.125.
  const std::vector<std::string> tokens = {
      "1.",  ".225416", "-0.5", "+3e2", "0.1", "23.26", "1e22", "1e23", "1e-22", "1e-23", "123456789012345",
      "1234567890123456", "9007199254740993", "0.000000000000000000000123", "4.35e-10", "-7.113",
      "1.7976931348623157e308", "2.2250738585072014e-308", "0.30000000000000004", "100000000000000000000000",
      "3.14159265358979323846", "-0", "0x1p-3", "5E+5"};
  std::string text = "ROWS\n N  COST\n L  R\nCOLUMNS\n";
  // Column Ck is declared at position k, so its bounds sit at index k.
  for (size_t k = 0; k < tokens.size(); ++k) text += "    C" + std::to_string(k) + "  R  1\n";
  text += "BOUNDS\n";
  for (size_t k = 0; k < tokens.size(); ++k) text += " UP BND C" + std::to_string(k) + " " + tokens[k] + "\n";
  UM_free(&ctx);
  ASSERT_EQ(UM_new(&ctx), 0);
  cap.attach(ctx);
  ASSERT_EQ(read(text + "ENDATA\n"), 0) << cap.text;
  const Bounds b = bounds();
  for (size_t k = 0; k < tokens.size(); ++k) {
    SCOPED_TRACE(tokens[k]);
    const double expected = std::strtod(tokens[k].c_str(), nullptr);
    // Bits are compared because == would accept 0 for -0.
    EXPECT_EQ(std::memcmp(&b.xup[k], &expected, sizeof expected), 0) << b.xup[k] << " against " << expected;
  }
}

}  // namespace
